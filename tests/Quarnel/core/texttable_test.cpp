/*
 * Checks the language text table and the default channel names that main_init fills, reading
 * gaLanStr as row * kLanguages + language. The fixture saves the global gLan before each test and
 * restores it after, so tests can switch languages freely. The checks cover: lanStr follows gLan,
 * every listed row has text in all languages with the same %n placeholders, some cells read
 * exactly, pictures appear once an images folder is linked, and the CJK fonts hold a glyph for
 * every character shown.
 */
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QRawFont>

#include <gtest/gtest.h>

#include "globals.h"
#include "languagemanager.h"
#include "maininit.h"
#include "testsupport.h"

namespace {

// Collects the distinct placeholders %1 to %9 as a set, so order and repeats don't count: "%1 of
// %2" and "%2, %1, %1" both give {%1, %2}. The pattern takes one digit only, so "%12" counts as
// %1.
QSet<QString> placeholders(const QString& text)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%[1-9]")).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

class TextTableTest : public qntest::ProgramDirTest
{
protected:
    // main_init runs before every test so the tables are filled; gLan is global, so it is saved
    // here and put back in TearDown.
    void SetUp() override
    {
        main_init();
        _savedLan = gLan;
    }
    void TearDown() override { gLan = _savedLan; }
    int _savedLan = 0;
};

TEST_F(TextTableTest, ScreensReadTheCurrentLanguageColumn)
{
    // lanStr reads the column gLan names: row 42 gives the English text in column 1 and the
    // Chinese text in column 0.
    gLan = 1;
    EXPECT_EQ(lanStr(42), QString("End Set"));
    gLan = 0;
    EXPECT_EQ(lanStr(42), QString("完成设定"));
    // Cells that were never filled read as empty strings, not as garbage.
    EXPECT_TRUE(gaLanStr[578 * kLanguages + 0].isEmpty());
    EXPECT_TRUE(gaLanStr[1500 * kLanguages + 1].isEmpty());
    EXPECT_TRUE(gaLanStr[2047 * kLanguages + 6].isEmpty());
}

TEST_F(TextTableTest, EveryListedRowHasSevenTextsWithTheSamePlaceholders)
{
    int count = 0;
    // lanStrRows returns the listed rows and writes their number into count; each row must come
    // after the one before it and stay below kLanStrRows.
    const LanStrRow* rows = lanStrRows(&count);
    ASSERT_GT(count, 400);
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        const int r = rows[i].row;
        EXPECT_GT(r, previous) << "rows out of order at " << r;
        EXPECT_LT(r, kLanStrRows) << r;
        previous = r;
        // Column 0 sets the placeholders every language of the row must carry, so a translation
        // that drops or adds a %n fails here.
        const QSet<QString> expected = placeholders(gaLanStr[r * kLanguages]);
        for (int l = 0; l < kLanguages; ++l) {
            const QString& text = gaLanStr[r * kLanguages + l];
            EXPECT_FALSE(text.trimmed().isEmpty()) << "row " << r << " language " << l;
            EXPECT_EQ(placeholders(text), expected) << "row " << r << " language " << l;
        }
    }
}

TEST_F(TextTableTest, RowsOtherScreensNeedAreFilled)
{
    // Rows that screens show but that came without text; each must now read.
    const int rows[] = {162, 214, 218, 219, 222, 228, 314, 315, 316, 330, 333, 496,
                        509, 510, 557, 573, 574, 591, 592, 609, 611, 612, 669, 679};
    for (int r : rows)
        for (int l = 0; l < kLanguages; ++l)
            EXPECT_FALSE(gaLanStr[r * kLanguages + l].isEmpty()) << "row " << r << " language " << l;
}

TEST_F(TextTableTest, StartRecordAndLanguageNamesAreExact)
{
    // The recovery launcher finds start records by this prefix.
    EXPECT_TRUE(gaLanStr[150 * kLanguages].startsWith(QStringLiteral("程序启动，相机数")));
    // The start record's one placeholder takes the camera count: arg(3) appends "3" after the
    // prefix.
    EXPECT_EQ(gaLanStr[150 * kLanguages].arg(3), QString("程序启动，相机数3"));
    const QStringList names = {"简体中文", "English", "繁體中文", "日本語", "Tiếng Việt", "Русский язык", "한국어"};
    for (int l = 0; l < kLanguages; ++l)
        EXPECT_EQ(gaLanStr[317 * kLanguages + l], names[l]);
    EXPECT_EQ(gaLanStr[652 * kLanguages + 3], QString("完了"));
}

TEST_F(TextTableTest, MendedRowsReadRight)
{
    EXPECT_EQ(gaLanStr[286 * kLanguages + 1].arg("line 2"), QString("Restore the parameter group to line 2"));
    EXPECT_EQ(gaLanStr[203 * kLanguages + 1], QString("Input 4"));
    EXPECT_EQ(gaLanStr[542 * kLanguages + 1], QString("OK total"));
}

TEST_F(TextTableTest, LineBreaksAndPaddingAreKept)
{
    // The texts keep their own line breaks, "\r\n" as well as "\n", and the padding spaces in row
    // 16.
    EXPECT_EQ(gaLanStr[35 * kLanguages + 1], QString("Note: The polygon area with \r\n up to 8096 vertices!"));
    EXPECT_EQ(gaLanStr[36 * kLanguages + 0], QString("区域总个数到达上限，\n您可以先删除再添加！"));
    EXPECT_EQ(gaLanStr[16 * kLanguages + 0], QString(" 保    留 "));
    EXPECT_EQ(gaLanStr[68 * kLanguages + 0], QString("若要删除第一张模板，请按\"重新取样\"！"));
}

TEST_F(TextTableTest, DefaultChannelNames)
{
    EXPECT_STREQ(gInName[0][0], "开模到位");
    EXPECT_STREQ(gInName[15][1], "Neu C O");
    EXPECT_STREQ(gInName[1][2], "安全門關");
    EXPECT_STREQ(gOutName[13][3], "Mac mov");  // Japanese and Vietnamese repeat English
    EXPECT_STREQ(gOutName[13][4], "Mac mov");
    EXPECT_STREQ(gOutName[13][5], "Движ. манип.");
    EXPECT_STREQ(gOutName[13][6], "로봇 동작");
    // Every language names every signal: an empty cell would leave a choice
    // without text on the custom I/O panels.
    for (int l = 0; l < kLanguages; ++l) {
        for (int r = 0; r < kInNames; ++r)
            EXPECT_FALSE(QString::fromUtf8(gInName[r][l]).trimmed().isEmpty()) << "input " << r << " language " << l;
        for (int r = 0; r < kOutNames; ++r)
            EXPECT_FALSE(QString::fromUtf8(gOutName[r][l]).trimmed().isEmpty()) << "output " << r << " language " << l;
    }
}

TEST_F(TextTableTest, CustomIOCaptionsCarryTheMachineNumbersInEveryLanguage)
{
    // The machine number each custom caption must end with, one per slot k and the same in every
    // language: input slot 1 ends in " 3", output slot 2 in " 4".
    const int inputs[kCustomIONames] = {1, 3, 4, 5, 6, 7, 8, 9};
    const int outputs[kCustomIONames] = {1, 2, 4, 5, 6, 7, 8, 9};
    for (int l = 0; l < kLanguages; ++l) {
        for (int k = 0; k < kCustomIONames; ++k) {
            const QString in = QString::fromUtf8(gCustomInputName[k][l]);
            const QString out = QString::fromUtf8(gCustomOutputName[k][l]);
            // size() > 2 needs a word before " n": a caption of just " 3" is two characters and
            // fails.
            EXPECT_TRUE(in.endsWith(QStringLiteral(" %1").arg(inputs[k])) && in.size() > 2)
                << in.toStdString() << " language " << l;
            EXPECT_TRUE(out.endsWith(QStringLiteral(" %1").arg(outputs[k])) && out.size() > 2)
                << out.toStdString() << " language " << l;
        }
    }
    EXPECT_STREQ(gCustomInputName[1][0], "输入 3");
    EXPECT_STREQ(gCustomInputName[7][2], "輸入 9");
    EXPECT_STREQ(gCustomInputName[1][4], "Nhập 3");
    EXPECT_STREQ(gCustomOutputName[2][1], "Output 4");
    EXPECT_STREQ(gCustomOutputName[2][4], "Đầu ra 4");
    EXPECT_STREQ(gCustomOutputName[0][3], "出力 1");
}

TEST_F(TextTableTest, PicturesLoadFromTheImagesFolder)
{
    // The pixmaps exist as objects from the start but stay null until an images folder is linked
    // and main_init runs again.
    ASSERT_TRUE(gpPixmapBG && gpPixmapOUT[0] && gpPixmapOUT[1]);
    EXPECT_TRUE(gpPixmapBG->isNull());  // this program folder has no images yet
    ASSERT_TRUE(programDir.linkBuildFolder("images"));
    main_init();
    EXPECT_FALSE(gpPixmapBG->isNull());
    EXPECT_FALSE(gpPixmapTitle->isNull());
    EXPECT_FALSE(gpPixmapLine->isNull());
    EXPECT_FALSE(gpPixmapEdit->isNull());
    EXPECT_FALSE(gpPixmapSlideru->isNull());
    EXPECT_FALSE(gpPixmapSliderd->isNull());
    EXPECT_FALSE(gpPixmapSlidert->isNull());
    EXPECT_FALSE(gpPixmapOUT[0]->isNull());
    EXPECT_FALSE(gpPixmapOUT[1]->isNull());
    // The two output pictures must differ, so one file loaded twice would fail.
    EXPECT_NE(gpPixmapOUT[0]->toImage(), gpPixmapOUT[1]->toImage());
}

TEST_F(TextTableTest, ChineseJapaneseAndKoreanCellsHaveGlyphsInTheLanguageFont)
{
    // The station draws every text in the language font; a missing glyph is
    // an empty box on the operator's screen.
    LanguageManager languages;
    languages.initFont();
    const QFont saved = QGuiApplication::font();
    int count = 0;
    const LanStrRow* rows = lanStrRows(&count);
    // Columns 0, 2, 3 and 6 are the Simplified Chinese, Traditional Chinese, Japanese and Korean
    // columns, going by the names checked for row 317.
    for (int l : {0, 2, 3, 6}) {
        languages.setFontByIndex(l);
        const QFont font = QGuiApplication::font();
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid()) << "language " << l;
        // U+10FFFD is a private-use code point no font draws; getting false here shows
        // supportsCharacter can fail, so the passes below mean something.
        EXPECT_FALSE(raw.supportsCharacter(0x10FFFDu));  // the check can fail
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("Noto Sans CJK")) ||
                    QFontInfo(font).family() == font.family())
            << "language " << l << " draws with " << QFontInfo(font).family().toStdString();
        int checked = 0;
        for (int i = 0; i < count; ++i) {
            const QString text = gaLanStr[rows[i].row * kLanguages + l];
            const QVector<uint> codes = text.toUcs4();
            for (uint code : codes) {
                // Spaces and control characters such as "\r\n" need no glyph and are skipped.
                if (QChar::isSpace(code) || QChar::category(code) == QChar::Other_Control)
                    continue;
                ++checked;
                EXPECT_TRUE(raw.supportsCharacter(code))
                    << "row " << rows[i].row << " language " << l << " character U+" << std::hex << code;
            }
        }
        // More than 1000 characters checked per language, so an empty or unread table cannot pass.
        EXPECT_GT(checked, 1000) << "language " << l;
    }
    // setFontByIndex changes the application font, so the font saved before the loop is restored
    // for later tests.
    QGuiApplication::setFont(saved);
}

}  // namespace
