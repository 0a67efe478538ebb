/*
 * Tests how LanguageManager switches translators and sets up fonts. The translator tests compile
 * small .qm files with lrelease inside the ProgramDirTest directory. They then switch by index or
 * by path and check the result through QCoreApplication::translate, the boolean argument of
 * languageChanged, the number of QTranslator children and whether the application font changed.
 * Each font test runs initFont in a QN_TEST_CHILD process that has its own font database. The
 * child prints tagged lines (LOG, SUBST, INFO, RAW, COVERS, FONT, GLYPHS, STRAY), and the parent
 * splits them and looks each one up by tag and family.
 */
#include <climits>
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPair>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QRawFont>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "languagefonts.h"
#include "languagemanager.h"
#include "maininit.h"
#include "testsupport.h"

namespace {

// Every generated .ts file uses this one context, and translated() looks messages up in it, so the
// messages makeQm writes are the ones found.
constexpr const char* kContext = "LanguageTest";
using qntest::kNotoCollection;
using qntest::notoRenamed;

// QCoreApplication::translate returns the source text itself when no installed translator has it,
// so "greeting" coming back as "greeting" shows that no matching translator is installed.
std::string translated(const char* source)
{
    return QCoreApplication::translate(kContext, source).toStdString();
}

// Compiles a translator file from a tiny .ts text with Qt's own lrelease.
bool makeQm(const QString& qmPath, const QList<QPair<QString, QString>>& messages)
{
    // The texts are placed into the XML by arg() without escaping, so message sources and
    // translations passed here must be plain text without markup characters.
    QString ts = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
        "<TS version=\"2.1\">\n<context>\n<name>%1</name>\n")
                     .arg(QLatin1String(kContext));
    for (const auto& m : messages) {
        ts += QStringLiteral("<message><source>%1</source><translation>%2</translation></message>\n")
                  .arg(m.first, m.second);
    }
    ts += QStringLiteral("</context>\n</TS>\n");

    // Creates the Translator folder first, since a fresh program directory may not have it and
    // QFile::open would fail.
    QDir().mkpath(QFileInfo(qmPath).path());
    const QString tsPath = qmPath + QStringLiteral(".ts");
    QFile file(tsPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(ts.toUtf8()) < 0)
        return false;
    file.close();

    // Uses lrelease from PATH and otherwise tries a fixed Qt 5 location; if neither exists, start
    // fails and the check below reports the failure.
    QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
    if (lrelease.isEmpty())
        lrelease = QStringLiteral("/usr/lib/qt5/bin/lrelease");
    QProcess process;
    // Merges stdout and stderr, so that readAll on failure shows lrelease's error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lrelease, {QStringLiteral("-silent"), tsPath, QStringLiteral("-qm"), qmPath});
    // A timeout after 30 seconds, a crash and a nonzero exit code all count as failure.
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    // The temporary .ts file is removed whether or not compiling succeeded.
    QFile::remove(tsPath);
    if (!ok)
        ADD_FAILURE() << "lrelease failed: " << process.readAll().toStdString();
    // A non-empty .qm is also required, so an lrelease that exits with 0 but writes nothing still
    // fails.
    return ok && QFileInfo(qmPath).size() > 0;
}

class LanguageManagerTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The real application font is kept so that TearDown can restore it after each test.
        _savedFont = QGuiApplication::font();
        // A font no language sets, so a change of family or weight shows.
        QFont before(QStringLiteral("Before Family"));
        before.setWeight(QFont::Bold);
        QGuiApplication::setFont(before);
        // The previous handler is returned and kept, so TearDown can put it back.
        _previousHandler = qInstallMessageHandler(&LanguageManagerTest::quiet);
    }

    void TearDown() override
    {
        qInstallMessageHandler(_previousHandler);
        QGuiApplication::setFont(_savedFont);
    }

    // Translator files under "./Translator/": file A translates "greeting" and
    // "onlyA", file B only "greeting".
    QString fileA() const { return QStringLiteral("./Translator/a.qm"); }
    QString fileB() const { return QStringLiteral("./Translator/b.qm"); }
    void makeAB()
    {
        // A failing ASSERT here returns only from makeAB itself.
        ASSERT_TRUE(makeQm(programDir.filePath(fileA()), {{"greeting", "A"}, {"onlyA", "A only"}}));
        ASSERT_TRUE(makeQm(programDir.filePath(fileB()), {{"greeting", "B"}}));
    }

    // Compares against the bold "Before Family" font from SetUp; the tests call it after
    // operations that must not change the font.
    static void expectUnchangedFont()
    {
        EXPECT_EQ(QGuiApplication::font().family().toStdString(), "Before Family");
        EXPECT_EQ(QGuiApplication::font().weight(), int(QFont::Bold));
    }

private:
    // initFont lists every installed family; keep that out of the test output.
    static void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

    // Application font saved in SetUp and restored in TearDown.
    QFont _savedFont;
    // Message handler that was active before quiet was installed.
    QtMessageHandler _previousHandler = nullptr;
};

// Indices 0 to 6 each name their own file under ./Translator; 7, -1 and INT_MIN give an empty
// name.
TEST_F(LanguageManagerTest, TranslatorFileNamesByIndex)
{
    const struct
    {
        int index;
        const char* file;
    } cases[] = {
        {0, "./Translator/trans_zh_CN.qm"}, {1, "./Translator/trans_en_US.qm"},
        {2, "./Translator/trans_zh_TW.qm"}, {3, "./Translator/trans_ja_JP.qm"},
        {4, "./Translator/trans_vi_VN.qm"}, {5, "./Translator/trans_ru_RU.qm"},
        {6, "./Translator/trans_ko_KR.qm"}, {7, ""},
        {-1, ""},                           {INT_MIN, ""},
    };
    LanguageManager manager;
    for (const auto& c : cases)
        EXPECT_EQ(manager.getTranslatorFileNameByIndex(c.index).toStdString(), c.file) << c.index;
}

// Each index gets a fresh manager and a .qm at the path the manager reports. The switch must emit
// languageChanged(true) once, install that translation and set the language's family at weight 50.
TEST_F(LanguageManagerTest, EachLanguageInstallsItsTranslatorAndFont)
{
    const struct
    {
        int index;
        const char* family;
    } cases[] = {
        {0, "Source Han Sans CN"}, {1, "Source Han Sans CN"}, {2, "Source Han Sans CN"},
        {3, "Source Han Sans CN"}, {4, "Source Han Sans CN"}, {5, "Source Han Sans CN"},
        {6, "KoPubDotum_Pro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        LanguageManager manager;
        manager.initFont();
        const QString file = manager.getTranslatorFileNameByIndex(c.index);
        const QString text = QStringLiteral("language %1").arg(c.index);
        ASSERT_TRUE(makeQm(programDir.filePath(file), {{"greeting", text}}));
        // Resets the font in every pass, because the previous pass's switch replaced it.
        QGuiApplication::setFont(QFont(QStringLiteral("Before Family"), -1, QFont::Bold));
        QSignalSpy changed(&manager, &LanguageManager::languageChanged);

        manager.switchLanguage(c.index);

        ASSERT_EQ(changed.count(), 1);
        // The first argument of the first emission is the success flag.
        EXPECT_TRUE(changed.at(0).at(0).toBool());
        EXPECT_EQ(translated("greeting"), text.toStdString());
        EXPECT_EQ(QGuiApplication::font().family().toStdString(), c.family);
        EXPECT_EQ(QGuiApplication::font().weight(), 50);
    }
}

// Starts from an installed translator A; an index without a file name must leave it and the font
// as they were, and still emit languageChanged, with false.
TEST_F(LanguageManagerTest, IndexWithoutLanguageChangesNothing)
{
    makeAB();
    for (int index : {7, -1}) {
        SCOPED_TRACE(index);
        LanguageManager manager;
        manager.initFont();
        ASSERT_TRUE(manager.switchLanguage(fileA()));
        QSignalSpy changed(&manager, &LanguageManager::languageChanged);

        manager.switchLanguage(index);

        ASSERT_EQ(changed.count(), 1);
        EXPECT_FALSE(changed.at(0).at(0).toBool());
        EXPECT_EQ(translated("greeting"), "A");
        // The manager's translators are its QObject children, so counting them shows how many it
        // holds.
        EXPECT_EQ(manager.findChildren<QTranslator*>().size(), 1);
        expectUnchangedFont();
    }
}

// Index 6 names a file that this test never creates. The switch therefore fails: it reports false,
// creates no translator and keeps the font.
TEST_F(LanguageManagerTest, MissingTranslatorFileKeepsTheDefaultFont)
{
    LanguageManager manager;
    manager.initFont();
    QSignalSpy changed(&manager, &LanguageManager::languageChanged);

    manager.switchLanguage(6);

    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(manager.findChildren<QTranslator*>().isEmpty());
    expectUnchangedFont();
}

// A second switch by path must remove the first translator, so only B's messages remain and one
// child is left.
TEST_F(LanguageManagerTest, SecondSwitchLeavesOnlyTheSecondTranslator)
{
    makeAB();
    LanguageManager manager;

    ASSERT_TRUE(manager.switchLanguage(fileA()));
    EXPECT_EQ(translated("onlyA"), "A only");
    ASSERT_TRUE(manager.switchLanguage(fileB()));

    EXPECT_EQ(translated("greeting"), "B");
    EXPECT_EQ(translated("onlyA"), "onlyA");  // A is no longer installed
    EXPECT_EQ(manager.findChildren<QTranslator*>().size(), 1);
    expectUnchangedFont();  // switching by file never touches the font
}

// An empty path, a missing file and a folder all return false without creating a translator, so A
// stays installed.
TEST_F(LanguageManagerTest, PathWithoutAFileKeepsTheInstalledTranslator)
{
    makeAB();
    LanguageManager manager;
    ASSERT_TRUE(manager.switchLanguage(fileA()));

    for (const char* path : {"", "./Translator/absent.qm", "./Translator"}) {
        EXPECT_FALSE(manager.switchLanguage(QString::fromLatin1(path))) << path;
        EXPECT_EQ(translated("greeting"), "A") << path;
        EXPECT_EQ(manager.findChildren<QTranslator*>().size(), 1) << path;
    }
}

// A file that exists but does not load still replaces A: A is removed and translations fall back
// to the source text.
TEST_F(LanguageManagerTest, UnreadableFileReplacesTheTranslatorWithNone)
{
    makeAB();
    ASSERT_TRUE(programDir.writeFile("Translator/broken.qm", "not a translation file"));
    LanguageManager manager;
    ASSERT_TRUE(manager.switchLanguage(fileA()));

    EXPECT_FALSE(manager.switchLanguage(QStringLiteral("./Translator/broken.qm")));

    EXPECT_EQ(translated("greeting"), "greeting");
    // The new, unloaded translator is kept but not installed.
    EXPECT_EQ(manager.findChildren<QTranslator*>().size(), 1);
}

// ---- Fonts: each case runs in a child process with a font database of its own.

QString notoFaceFor(const QString& family)
{
    // Picks which Noto face to rename: the KoPub family gets the KoPub substitute face, and every
    // other family gets the Han Sans one.
    return family == QLatin1String(LanguageManager::kKoPubFamily)
               ? QString::fromLatin1(LanguageManager::kKoPubSubstitute)
               : QString::fromLatin1(LanguageManager::kHanSansSubstitute);
}

void printLine(const QString& line)
{
    // Writes UTF-8 straight to stdout, which the parent reads as the child's output.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Turns each Qt log message into a LOG line, so the parent can match initFont's messages exactly.
void printMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    printLine(QStringLiteral("LOG ") + text);
}

// Arguments: the families to install first (renamed Noto faces). Prints the
// log of initFont, then per family what a font of that family resolves to.
QN_TEST_CHILD(languagemanager_fonts)
{
    // The child needs its own QGuiApplication before any font can be added to its database.
    QGuiApplication app(qntest::childArgc(), qntest::childArgv());
    for (const QString& family : args) {
        // Installs each requested family as a renamed Noto face; exit code 3 tells the parent that
        // a font could not be made or added.
        const QByteArray font = notoRenamed(notoFaceFor(family), family);
        if (font.isEmpty() || QFontDatabase::addApplicationFontFromData(font) == -1)
            return 3;
    }

    // Captures only initFont's messages; the default handler is restored before the report is
    // printed.
    qInstallMessageHandler(printMessage);
    LanguageManager manager;
    manager.initFont();
    qInstallMessageHandler(nullptr);

    for (const char* name : {LanguageManager::kHanSansFamily, LanguageManager::kKoPubFamily}) {
        const QString family = QString::fromLatin1(name);
        const QFont font(family);
        const QFontMetrics metrics(font);
        const QRawFont raw = QRawFont::fromFont(font);
        QString covered;
        // Gives one character per code point, and "1" only when both QFontMetrics and QRawFont say
        // the resolved font has the glyph.
        for (uint ch : {0x4E2Du, 0x7E41u, 0x3042u, 0xD55Cu})  // 中 繁 あ 한
            covered += QLatin1String(metrics.inFontUcs4(ch) && raw.supportsCharacter(ch) ? "1" : "0");
        // Qt keeps substitutes in lower case, so they are joined by commas and compared in lower
        // case.
        printLine(QStringLiteral("SUBST %1=%2").arg(family, QFont::substitutes(family).join(',').toLower()));
        printLine(QStringLiteral("INFO %1=%2").arg(family, QFontInfo(font).family()));
        printLine(QStringLiteral("RAW %1=%2").arg(family, raw.familyName().toLower()));
        printLine(QStringLiteral("COVERS %1=%2").arg(family, covered));
    }
    return 0;
}

// Sets each language's font as the station does and prints the family it
// resolves to, how many glyphs the language's texts take, and every text of
// which a glyph comes from a family the station does not name (one that
// fontconfig would pick, and that differs from machine to machine).
QN_TEST_CHILD(languagemanager_languages)
{
    QGuiApplication app(qntest::childArgc(), qntest::childArgv());
    qInstallMessageHandler(printMessage);
    LanguageManager manager;
    manager.initFont();
    qInstallMessageHandler(nullptr);

    // Index of the language whose texts are also checked in decomposed form.
    constexpr int kVietnamese = 4;
    int count = 0;
    // Each of the count rows holds one UTF-8 text per language index.
    const LanStrRow* rows = lanStrRows(&count);
    for (int lan = 0; lan < LanguageManager::kLanguageCount; ++lan) {
        // setFontByIndex changes the application font, so the font is read back from
        // QGuiApplication.
        manager.setFontByIndex(lan);
        const QFont font = QGuiApplication::font();
        const QStringList named = languagefonts::drawingFamilies(lan);

        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QString::fromUtf8(rows[i].text[lan]);
        // The same words typed with combining tone marks, as pasted text may be.
        if (lan == kVietnamese) {
            for (int i = 0; i < count; ++i)
                texts << QString::fromUtf8(rows[i].text[lan]).normalized(QString::NormalizationForm_D);
        }
        int glyphs = 0;
        QStringList stray;
        for (const QString& text : texts) {
            // glyphOrigins counts the glyphs of a text and names the texts that take any glyph
            // from a family outside named.
            const qntest::GlyphOrigins origins = qntest::glyphOrigins(font, text, named);
            glyphs += origins.glyphs;
            stray << origins.stray;
        }
        printLine(QStringLiteral("FONT %1=%2").arg(lan).arg(QFontInfo(font).family()));
        printLine(QStringLiteral("GLYPHS %1=%2").arg(lan).arg(glyphs));
        printLine(QStringLiteral("STRAY %1=%2").arg(lan).arg(stray.join(QStringLiteral("; "))));
    }
    return 0;
}

class LanguageFontTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // Without the Noto CJK collection the renamed faces cannot be built, so every font test
        // fails here first.
        ASSERT_TRUE(QFile::exists(kNotoCollection)) << "fonts-noto-cjk is not installed";
    }

    // Runs initFont in a child; `installed` families are there before it.
    void initFontWith(const QStringList& installed)
    {
        // Passes the family names as the child's arguments, along with the program directory path.
        const qntest::ChildResult result =
            qntest::runChild(QStringLiteral("languagemanager_fonts"), installed, programDir.path());
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
        // Splitting leaves an empty last element after the final newline; lookups ignore it.
        _output = QString::fromUtf8(result.output).split(QLatin1Char('\n'));
    }

    // Matches a whole line, so the text must be the entire log message and not just part of it.
    bool logged(const QString& text) const { return _output.contains(QStringLiteral("LOG ") + text); }
    // The value of "<key> <family>=<value>".
    // SUBST and RAW are printed in lower case: Qt keeps substitutes that way.
    std::string value(const char* key, const QString& family) const
    {
        // Takes the first line with the prefix; "<missing>" makes a lookup that finds nothing fail
        // with a readable value.
        const QString prefix = QStringLiteral("%1 %2=").arg(QLatin1String(key), family);
        for (const QString& line : _output) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).toStdString();
        }
        return "<missing>";
    }
    std::string output() const { return _output.join(QLatin1Char('\n')).toStdString(); }

    QStringList _output;
};

constexpr const char* kHanSans = LanguageManager::kHanSansFamily;
constexpr const char* kKoPub = LanguageManager::kKoPubFamily;

// With neither family installed and no font files present, initFont must log a failure for both
// families. The failure log uses the line format the next test describes, and the family list now
// includes Noto Sans CJK SC.
TEST_F(LanguageFontTest, MissingFamiliesAreDrawnWithNotoCjk)
{
    initFontWith({});

    EXPECT_TRUE(logged(QStringLiteral("Source Han Sans CN加载失败"))) << output();
    EXPECT_TRUE(logged(QStringLiteral("KoPubDotum_Pro加载失败"))) << output();
    EXPECT_TRUE(logged(QStringLiteral("Noto Sans CJK SC"))) << output();  // the family list

    // Each missing family gets its Noto CJK face first and DejaVu Sans second as substitutes.
    EXPECT_EQ(value("SUBST", kHanSans), "noto sans cjk sc,dejavu sans");
    EXPECT_EQ(value("SUBST", kKoPub), "noto sans cjk kr,dejavu sans");
    EXPECT_TRUE(logged(QStringLiteral("Font family \"Source Han Sans CN\" resolves to \"Noto Sans CJK SC\" "
                                      "with (\"Noto Sans CJK SC\", \"DejaVu Sans\")")))
        << output();
    EXPECT_EQ(value("INFO", kHanSans), "Noto Sans CJK SC");
    EXPECT_EQ(value("INFO", kKoPub), "Noto Sans CJK KR");
    EXPECT_EQ(value("RAW", kHanSans), "noto sans cjk sc");
    EXPECT_EQ(value("RAW", kKoPub), "noto sans cjk kr");
    EXPECT_EQ(value("COVERS", kHanSans), "1111");
    EXPECT_EQ(value("COVERS", kKoPub), "1111");
}

TEST_F(LanguageFontTest, InstalledFamilyIsNotLoadedFromTheFontsFolder)
{
    // Files that cannot be added: trying one shows as "加载失败".
    ASSERT_TRUE(programDir.writeFile("fonts/SourceHanSansCN-Normal.ttf", "not a font"));
    ASSERT_TRUE(programDir.writeFile("fonts/kopubheiti.otf", "not a font"));

    // Runs once with each family installed and the other one left only as a broken file in fonts.
    const struct
    {
        const char* installed;
        const char* installedNoto;
        const char* other;
        const char* otherNoto;
    } cases[] = {
        {kKoPub, "Noto Sans CJK KR", kHanSans, "Noto Sans CJK SC"},
        {kHanSans, "Noto Sans CJK SC", kKoPub, "Noto Sans CJK KR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        initFontWith({QString::fromLatin1(c.installed)});
        const QString installed = QString::fromLatin1(c.installed);
        const QString other = QString::fromLatin1(c.other);

        // An installed family must be reported as present and its file never tried, while the
        // broken file of the other family fails.
        EXPECT_TRUE(logged(installed + QStringLiteral("已在系统中，无需加载"))) << output();
        EXPECT_FALSE(logged(installed + QStringLiteral("加载失败"))) << output();
        EXPECT_TRUE(logged(other + QStringLiteral("加载失败"))) << output();
        // The stand-ins stay named: they draw what the installed face lacks.
        EXPECT_EQ(value("SUBST", c.installed), QString(c.installedNoto).toLower().toStdString() + ",dejavu sans");
        // The installed family resolves to itself even though its substitutes are still set.
        EXPECT_EQ(value("INFO", c.installed), c.installed);
        EXPECT_EQ(value("SUBST", c.other), QString(c.otherNoto).toLower().toStdString() + ",dejavu sans");
        EXPECT_EQ(value("INFO", c.other), c.otherNoto);
    }
}

// A valid font saved as kopubheiti.otf in the fonts folder must supply KoPubDotum_Pro without any
// failure or already-installed message, while Source Han Sans still falls back.
TEST_F(LanguageFontTest, FontFileInTheFontsFolderProvidesItsFamily)
{
    const QByteArray font = notoRenamed(QStringLiteral("Noto Sans CJK KR"), kKoPub);
    ASSERT_FALSE(font.isEmpty());
    ASSERT_TRUE(programDir.writeFile("fonts/kopubheiti.otf", font));

    initFontWith({});

    EXPECT_FALSE(logged(QStringLiteral("KoPubDotum_Pro加载失败"))) << output();
    EXPECT_FALSE(logged(QStringLiteral("KoPubDotum_Pro已在系统中，无需加载"))) << output();
    EXPECT_TRUE(logged(QStringLiteral("KoPubDotum_Pro"))) << output();  // now in the family list
    EXPECT_TRUE(logged(QStringLiteral("Source Han Sans CN加载失败"))) << output();
    EXPECT_EQ(value("INFO", kKoPub), "KoPubDotum_Pro");
    EXPECT_EQ(value("COVERS", kKoPub), "1111");
    EXPECT_EQ(value("INFO", kHanSans), "Noto Sans CJK SC");
}

// Checks every language at once: the font it resolves to, more than 2000 glyphs across its texts,
// and no text that takes a glyph from a family not named for that language.
TEST_F(LanguageFontTest, EveryLanguageResolvesToItsNamedFamilyAndDrawsAllItsTextsWithIt)
{
    const qntest::ChildResult result =
        qntest::runChild(QStringLiteral("languagemanager_languages"), {}, programDir.path());
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    _output = QString::fromUtf8(result.output).split(QLatin1Char('\n'));

    // The parent's family list stands for the child's, because both see the same system fonts
    // before the child adds any of its own.
    const QStringList installed = QFontDatabase().families();
    for (int lan = 0; lan < LanguageManager::kLanguageCount; ++lan) {
        SCOPED_TRACE(lan);
        const QString key = QString::number(lan);
        const QString named = LanguageManager::familyByIndex(lan);
        // Only the named family or its Noto CJK face, never what fontconfig
        // ranks first for a family it does not know.
        const QString intended = installed.contains(named)
                                     ? named
                                     : QString::fromLatin1(lan == LanguageManager::kKoreanIndex
                                                               ? "Noto Sans CJK KR"
                                                               : "Noto Sans CJK SC");
        EXPECT_EQ(value("FONT", key), intended.toStdString()) << output();
        EXPECT_GT(QString::fromStdString(value("GLYPHS", key)).toInt(), 2000) << output();
        EXPECT_EQ(value("STRAY", key), "");
    }
}

}  // namespace
