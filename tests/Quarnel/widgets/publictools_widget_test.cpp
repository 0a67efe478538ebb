// The four-field address editor and the folder listings, which read folders
// with Qt's directory API (no shell, so a path is never a command).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include "kittest.h"
#include "publictools_widget.h"
#include "testsupport.h"

namespace {

using qntest::rgbAt;

// Only direct children are searched, so just the editor's own four part fields come back; the
// tests index them 0 to 3 as the four parts.
QList<QLineEdit*> fieldsOf(IPAddressEdite& edit)
{
    return edit.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

class AddressEditor : public qntest::KitScreenTest
{
};

// Regression: empty fields were joined as empty texts, so "1" alone read
// "10.0.0.0" and an empty middle field "192..1.20".
TEST_F(AddressEditor, GetAddressReadsEachEmptyFieldAsZero)
{
    struct Row
    {
        const char* name;
        QStringList fields;
        QString expected;
    };
    const Row rows[] = {
        {"full address", {"192", "168", "1", "20"}, "192.168.1.20"},
        {"all empty", {"", "", "", ""}, "0.0.0.0"},
        {"only the first", {"1", "", "", ""}, "1.0.0.0"},
        {"only the last", {"", "", "", "5"}, "0.0.0.5"},
        {"a middle field empty", {"192", "", "1", "20"}, "192.0.1.20"},
        {"two middle fields empty", {"10", "", "", "1"}, "10.0.0.1"},
        {"the last field empty", {"192", "168", "1", ""}, "192.168.1.0"},
        {"first and third empty", {"", "168", "", "20"}, "0.168.0.20"},
        {"zeros typed stay as typed", {"0", "00", "000", "7"}, "0.00.000.7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPAddressEdite edit;
        const QList<QLineEdit*> fields = fieldsOf(edit);
        ASSERT_EQ(fields.size(), 4);
        for (int i = 0; i < 4; ++i)
            fields[i]->setText(row.fields[i]);
        EXPECT_EQ(edit.getAddress().toStdString(), row.expected.toStdString());
    }
}

TEST_F(AddressEditor, SetAddressFillsFourPartsOrZeros)
{
    struct Row
    {
        const char* name;
        QString address;
        QStringList expected;
    };
    // Any text that does not split into exactly four non-empty parts sets all four fields to "0".
    // Dots at both ends are dropped first, so ".10.0.0.1." still gives four parts.
    const QStringList zeros = {"0", "0", "0", "0"};
    // The three-character field limit cuts "1234" to "123". setAddress does not filter what it
    // sets, so letters and 300 are kept even though typing would reject them.
    const Row rows[] = {
        {"plain", "10.0.0.1", {"10", "0", "0", "1"}},
        {"dots at both ends", ".10.0.0.1.", {"10", "0", "0", "1"}},
        {"empty part", "10..0.1", zeros},
        {"three parts", "10.0.1", zeros},
        {"five parts", "1.2.3.4.5", zeros},
        {"empty text", "", zeros},
        {"long part keeps three characters", "1234.5.6.7", {"123", "5", "6", "7"}},
        {"parts are not validated", "a.b.300.d", {"a", "b", "300", "d"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPAddressEdite edit;
        edit.setAddress(row.address);
        QStringList texts;
        for (QLineEdit* f : fieldsOf(edit))
            texts << f->text();
        EXPECT_EQ(texts, row.expected);
    }
}

TEST_F(AddressEditor, ReportsTheAddressOnEveryFieldChange)
{
    IPAddressEdite edit;
    QSignalSpy changes(&edit, &IPAddressEdite::sigChangeStr);
    edit.setAddress(QStringLiteral("192.168.1.20"));
    // sigChangeStr fires once per field whose text changes, so filling four empty fields gives
    // four signals, and the last one carries the whole address.
    ASSERT_EQ(changes.count(), 4);
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("192.168.1.20"));

    changes.clear();
    edit.setAddress(QStringLiteral("192.168.1.21"));  // only the last field changes
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("192.168.1.21"));

    changes.clear();
    ASSERT_TRUE(showActive(&edit));
    QLineEdit* third = fieldsOf(edit)[2];
    third->setFocus();
    // Selecting all of the third field's "1" lets the typed "7" replace it, giving one signal with
    // the new address.
    third->selectAll();
    QTest::keyClicks(third, QStringLiteral("7"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("192.168.7.21"));
}

TEST_F(AddressEditor, FieldsTakeDigitsOnlyUpTo255AndThree)
{
    struct Row
    {
        const char* typed;
        const char* expected;
    };
    // Typing drops letters, signs, full stops and spaces, and stops a fourth digit. "2550"
    // therefore stays "255", and the full stop in "1." moves on to the next field instead of being
    // typed.
    const Row rows[] = {
        {"a1b2c", "12"}, {"2550", "255"}, {"-5", "5"}, {"1.", "1"}, {" 7", "7"},
    };
    IPAddressEdite edit;
    ASSERT_TRUE(showActive(&edit));
    QLineEdit* first = fieldsOf(edit)[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // The field is cleared and refocused for each row because a typed full stop moves the
        // focus away.
        first->clear();
        first->setFocus();
        QTest::keyClicks(first, QString::fromLatin1(row.typed));
        EXPECT_EQ(first->text(), QString::fromLatin1(row.expected));
    }
}

TEST_F(AddressEditor, FullStopMovesOnToTheNextField)
{
    IPAddressEdite edit;
    ASSERT_TRUE(showActive(&edit));
    const QList<QLineEdit*> fields = fieldsOf(edit);
    fields[0]->setFocus();
    QTest::keyClicks(fields[0], QStringLiteral("12"));
    // The full stop adds no character and moves the focus to the next field.
    QTest::keyClick(fields[0], Qt::Key_Period);
    EXPECT_EQ(fields[0]->text(), QStringLiteral("12"));
    EXPECT_TRUE(fields[1]->hasFocus());
    QTest::keyClicks(fields[1], QStringLiteral("168."));
    // The earlier "168." already moved the focus to the third field, so each keyClicks goes to the
    // field that now has it.
    QTest::keyClicks(fields[2], QStringLiteral("1."));
    QTest::keyClicks(fields[3], QStringLiteral("20"));
    EXPECT_EQ(edit.getAddress(), QStringLiteral("12.168.1.20"));
}

TEST_F(AddressEditor, ReadOnlyFieldsIgnoreTypingAndStepOneFieldPerFullStop)
{
    IPAddressEdite edit;
    edit.setAddress(QStringLiteral("10.0.0.1"));
    // setReadOnly sets all four fields at once.
    edit.setReadOnly(true);
    ASSERT_TRUE(showActive(&edit));
    const QList<QLineEdit*> fields = fieldsOf(edit);
    for (QLineEdit* f : fields)
        EXPECT_TRUE(f->isReadOnly());
    fields[0]->setFocus();
    QTest::keyClicks(fields[0], QStringLiteral("9"));
    EXPECT_EQ(fields[0]->text(), QStringLiteral("10"));
    // The read-only field passes the key on to the editor: still one step.
    QTest::keyClick(fields[0], Qt::Key_Period);
    // The focus is on the second field, not the third.
    EXPECT_TRUE(fields[1]->hasFocus());

    edit.setReadOnly(false);
    for (QLineEdit* f : fields)
        EXPECT_FALSE(f->isReadOnly());
}

TEST_F(AddressEditor, LaysOutFourCentredFieldsWithTwentyPixelDots)
{
    IPAddressEdite edit;
    edit.resize(400, 50);
    edit.setAddress(QStringLiteral("192.168.1.20"));
    ASSERT_TRUE(showActive(&edit));
    const QList<QLineEdit*> fields = fieldsOf(edit);
    // Three QLabel children hold the dots between the fields.
    const QList<QLabel*> dots = edit.findChildren<QLabel*>();
    ASSERT_EQ(dots.size(), 3);
    EXPECT_EQ(fields[0]->x(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dots[i]->text(), QStringLiteral("."));
        EXPECT_EQ(dots[i]->width(), 20);
        EXPECT_EQ(dots[i]->alignment(), Qt::AlignCenter);
        // Fields and dots touch with no gaps: each dot starts one pixel after the previous field's
        // right edge, and each field starts one pixel after the dot before it.
        EXPECT_EQ(dots[i]->x(), fields[i]->geometry().right() + 1);
        EXPECT_EQ(fields[i + 1]->x(), dots[i]->geometry().right() + 1);
        EXPECT_EQ(fontPixelSize(dots[i]), 38);
    }
    // The last field ends at x 399, so the four fields and the three 20 px dots fill the full 400
    // px width between them.
    EXPECT_EQ(fields[3]->geometry().right(), 399);
    for (QLineEdit* f : fields) {
        EXPECT_EQ(f->alignment(), Qt::AlignCenter);
        EXPECT_EQ(f->maxLength(), 3);
    }
}

class AddressEditorRendering : public qntest::KitScreenTest,
                               public ::testing::WithParamInterface<int>
{
};

TEST_P(AddressEditorRendering, DrawsWhiteDotsBetweenTheFields)
{
    setLanguage(GetParam());
    QWidget host;
    host.setObjectName(QStringLiteral("host"));
    // The dark host background lets the white dots show up in the rendered image.
    host.setStyleSheet(QStringLiteral("#host{background-color:#202020;}"));
    auto* edit = new IPAddressEdite(&host);
    edit->setGeometry(0, 0, 400, 50);
    edit->setAddress(QStringLiteral("192.168.1.20"));
    host.resize(400, 50);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage shot = render(&host, QStringLiteral("ipaddressedite"));
    EXPECT_EQ(textsWithoutGlyphs(edit), QStringList());

    // Somewhere in each dot's box the dot is drawn white.
    for (QLabel* dot : edit->findChildren<QLabel*>()) {
        // Scans every pixel of the dot's box and stops at the first pure white one.
        bool white = false;
        const QRect box = dot->geometry();
        for (int y = box.top(); y <= box.bottom() && !white; ++y) {
            for (int x = box.left(); x <= box.right() && !white; ++x)
                white = rgbAt(shot, x, y) == QColor(Qt::white);
        }
        EXPECT_TRUE(white);
    }
}

// Runs the rendering test for languages 0, 1 and 6, naming the cases lang0, lang1 and lang6.
INSTANTIATE_TEST_SUITE_P(Languages, AddressEditorRendering, ::testing::Values(0, 1, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "lang" + std::to_string(info.param);
                         });

// ---------------------------------------------------------- folder listings

class FolderListings : public qntest::ProgramDirTest
{
protected:
    // tree/ with files, folders (one empty), a hidden folder and file, a link
    // to a folder and a broken link; byte order puts capitals first.
    void makeTree(const QString& base)
    {
        QDir dir(programDir.filePath(base));
        // "with space/" tests a name with a space, B_upper stays empty, and .hidden holds a hidden
        // file.
        for (const char* folder : {"B_upper", "sub1/deep", "sub2", "with space/", ".hidden"})
            ASSERT_TRUE(dir.mkpath(QString::fromUtf8(folder)));
        // Zeta and é-acc test sort order: capitals come before lower case, and the non-ASCII name
        // comes after all of them.
        for (const char* file : {"a.txt", "b.txt", "Zeta", "é-acc", ".h", "sub1/x.dat",
                                 "sub1/deep/y", "with space/z", ".hidden/h"}) {
            ASSERT_TRUE(programDir.writeFile(base + QLatin1Char('/') + QString::fromUtf8(file),
                                             QByteArray("x")));
        }
        // The link target "sub1" is relative, so it resolves inside the tree. "nowhere" does not
        // exist, so "broken" is a dangling link.
        ASSERT_TRUE(QFile::link(QStringLiteral("sub1"), dir.filePath(QStringLiteral("link"))));
        ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), dir.filePath(QStringLiteral("broken"))));
    }
};

TEST_F(FolderListings, StrDirInfoGivesWhatLsRecursiveListsPerFolder)
{
    makeTree(QStringLiteral("tree"));
    const QString text = getStrDirInfo(programDir.filePath(QStringLiteral("tree")));
    // The JSON text is indented, with each key on its own line indented by four spaces.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n    \""))) << text.toStdString();

    // As "ls -R" prints it: headers "." and "./<path>", blocks split at blank
    // lines, the last block keeping its final line break.
    const QJsonObject expected{
        {".", "\nB_upper\nZeta\na.txt\nb.txt\nbroken\nlink\nsub1\nsub2\nwith space\né-acc"},
        {"./B_upper", ""},
        {"./sub1", "\ndeep\nx.dat"},
        {"./sub1/deep", "\ny"},
        {"./sub2", ""},
        {"./with space", "\nz\n"},
    };
    EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(), expected) << text.toStdString();
}

TEST_F(FolderListings, StrDirInfoEdgeCases)
{
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("empty")));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("colon/in:name")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("colon/plain/f"), "x"));
    // Writing colon/plain/f also creates the plain folder beside in:name.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("file.txt"), "x"));

    struct Row
    {
        const char* name;
        QString folder;
        QJsonObject expected;  // empty: no text at all
    };
    const Row rows[] = {
        {"empty folder", programDir.filePath("empty"), QJsonObject{{".", "\n"}}},
        // A name holding ":" spoils its own block and the block listing it.
        {"colon in a name", programDir.filePath("colon"), QJsonObject{{"./plain", "\nf\n"}}},
        {"missing folder", programDir.filePath("nothing-here"), QJsonObject()},
        {"a file", programDir.filePath("file.txt"), QJsonObject()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = getStrDirInfo(row.folder);
        // An empty expected object stands for the empty string.
        if (row.expected.isEmpty())
            EXPECT_EQ(text, QString());
        else
            EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(), row.expected);
    }
}

TEST_F(FolderListings, ProDirInfoNamesTheRealSubfolders)
{
    makeTree(QStringLiteral("tree"));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("flat")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("flat/only-a-file"), "x"));
    // An absolute link to tree, used by the last two rows.
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("tree")),
                            programDir.filePath(QStringLiteral("treelink"))));

    struct Row
    {
        const char* name;
        QString folder;
        QString expected;
    };
    // Only real subfolders are named, sorted and each followed by ";". Files, hidden folders and
    // both links in tree are left out. The relative path is expected to resolve inside programDir.
    const Row rows[] = {
        {"tree", programDir.filePath("tree"), "B_upper;sub1;sub2;with space;"},
        {"trailing slash", programDir.filePath("tree/"), "B_upper;sub1;sub2;with space;"},
        {"relative path", "tree/sub1", "deep;"},
        {"no subfolders", programDir.filePath("flat"), ""},
        {"missing folder", programDir.filePath("nothing-here"), ""},
        {"a file", programDir.filePath("flat/only-a-file"), ""},
        // "ls -F" names a link given to it instead of entering it, unless the
        // path ends in "/".
        {"link to a folder", programDir.filePath("treelink"), ""},
        {"link to a folder with slash", programDir.filePath("treelink/"),
         "B_upper;sub1;sub2;with space;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getProDirInfo(row.folder), row.expected);
    }
}

TEST_F(FolderListings, PathsWithShellCharactersAreOnlyPaths)
{
    // A folder name full of shell punctuation. It is created as a real folder with an inner
    // subfolder.
    const QString hostile = QStringLiteral("x; touch pwned $(touch pwned2) `touch pwned3` | cat");
    ASSERT_TRUE(QDir(programDir.path()).mkpath(hostile + QStringLiteral("/inner")));
    // Both listings must treat the name only as a path and list its inner folder.
    EXPECT_EQ(getProDirInfo(programDir.filePath(hostile)), QStringLiteral("inner;"));
    EXPECT_EQ(QJsonDocument::fromJson(getStrDirInfo(programDir.filePath(hostile)).toUtf8()).object(),
              (QJsonObject{{".", "\ninner"}, {"./inner", "\n"}}));
    // None of the files the name spells out may appear, and the harness must have recorded no
    // commands.
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(QFile::exists(programDir.filePath(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

}  // namespace
