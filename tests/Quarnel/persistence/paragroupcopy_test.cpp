// Parameter groups on disk: the name check, the group list and the restore
// that copies a group whole before it replaces anything.
#include <sys/stat.h>

#include <functional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>

#include <gtest/gtest.h>

#include "paragroupcopy.h"
#include "testsupport.h"

namespace {

TEST(ParaGroupName, SafePatternTable)
{
    struct Case
    {
        const char* row;
        QString name;
        bool safe;
    };
    // The names sit on the edges of the rule. 64 characters pass and 65 fail. A dot is allowed
    // only between other characters, and non-ASCII letters, '-' and '_' pass. Any slash, blank,
    // shell character, wildcard or line break fails.
    const Case cases[] = {
        {"letters and digits", QStringLiteral("ProductA12"), true},
        {"Chinese product name", QStringLiteral("产品-外壳_2"), true},
        {"inner dot", QStringLiteral("v1.2"), true},
        {"the factory group", QStringLiteral("default"), true},
        {"64 characters", QString(64, QLatin1Char('a')), true},
        {"empty", QString(), false},
        {"65 characters", QString(65, QLatin1Char('a')), false},
        {"dot", QStringLiteral("."), false},
        {"dot dot", QStringLiteral(".."), false},
        {"hidden", QStringLiteral(".x"), false},
        {"trailing dot", QStringLiteral("x."), false},
        {"double dot inside", QStringLiteral("a..b"), false},
        {"slash", QStringLiteral("a/b"), false},
        {"climbs out", QStringLiteral("../PARAM.db"), false},
        {"blank", QStringLiteral("a b"), false},
        {"shell list", QStringLiteral("a;rm"), false},
        {"shell expansion", QStringLiteral("$(reboot)"), false},
        {"wildcard", QStringLiteral("*"), false},
        {"new line", QStringLiteral("a\nb"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paragroup::isSafeGroupName(c.name), c.safe) << c.row;
}

class ParaGroupRestore : public qntest::ProgramDirTest
{
protected:
    // SetUp is also called again for each row of AFailedCopyChangesNothing, and it overwrites the
    // same files each time.
    void SetUp() override
    {
        // The program folder in use: 2 cameras x 2 detections, the factory
        // group's settings.
        write("PARAM.db", "old settings");
        write("sysadd.txt", "-1\n");
        write("SN.db", "station cameras");
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
            write(QStringLiteral("%1/template0.bmp").arg(folder), QByteArray("old ") + folder);
        // The group: settings, two template folders (one nested), factory-like extras.
        write("paraGroup/Mould7/PARAM.db", "group settings");
        write("paraGroup/Mould7/cammer11/template0.bmp", "group 11");
        write("paraGroup/Mould7/cammer21/sub/ignorepoint.bmp", "group 21");
        write("paraGroup/Mould7/SN.db", "factory cameras");
        write("paraGroup/Mould7/notes.txt", "not part of a group");
        write("paraGroup/default/PARAM.db", "factory settings");
    }

    void write(const QString& relative, const QByteArray& content)
    {
        // Any parent folders of the relative path are made first, so nested group paths can be
        // written in one call.
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QFileInfo(relative).path()));
        ASSERT_TRUE(programDir.writeFile(relative, content));
    }
    QByteArray read(const QString& relative) const { return programDir.readFile(relative); }
    bool exists(const QString& relative) const { return QFileInfo::exists(programDir.filePath(relative)); }
    // Every file under the program folder outside "paraGroup", with its content.
    QMap<QString, QByteArray> programFiles() const
    {
        QMap<QString, QByteArray> out;
        QDir base(programDir.path());
        // The snapshot leaves out paraGroup, root and Plugins. It is a stack-based walk that
        // stores every other file with its bytes, and an entry that is neither a file nor a folder
        // as "<special>" so it is compared without being read.
        const QStringList top = base.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& name : top) {
            if (name == QLatin1String("paraGroup") || name == QLatin1String("root") || name == QLatin1String("Plugins"))
                continue;
            QFileInfo info(base.filePath(name));
            if (info.isFile()) {
                out.insert(name, read(name));
                continue;
            }
            QStringList stack{name};
            while (!stack.isEmpty()) {
                const QString folder = stack.takeLast();
                for (const QFileInfo& e : QDir(base.filePath(folder)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                                                | QDir::Hidden | QDir::System)) {
                    const QString rel = folder + QLatin1Char('/') + e.fileName();
                    if (e.isDir())
                        stack << rel;
                    else
                        out.insert(rel, e.isFile() ? read(rel) : QByteArray("<special>"));
                }
            }
        }
        return out;
    }
};

TEST_F(ParaGroupRestore, GroupFoldersAreSortedByCharacterCodeWithDefault)
{
    write("paraGroup/alpha/PARAM.db", "");
    write("paraGroup/Zeta/PARAM.db", "");
    write("paraGroup/a-file", "files are no groups");
    // The sort is by character code, so upper-case "Mould7" and "Zeta" come before "alpha".
    // "default" is listed at its sorted place, and a plain file under paraGroup is not a group.
    EXPECT_EQ(paragroup::groupFolders(programDir.path()),
              (QStringList{"Mould7", "Zeta", "alpha", "default"}));
}

TEST_F(ParaGroupRestore, ReplacesSettingsAndTemplatesOfTheLayoutAndKeepsTheRest)
{
    QString error;
    // A layout of 2 cameras by 2 detections covers cammer11, cammer12, cammer21 and cammer22.
    ASSERT_TRUE(paragroup::restoreGroup(programDir.path(), "Mould7", 2, 2, &error)) << error.toStdString();

    EXPECT_EQ(read("PARAM.db"), "group settings");
    EXPECT_EQ(read("cammer11/template0.bmp"), "group 11");
    EXPECT_EQ(read("cammer21/sub/ignorepoint.bmp"), "group 21");
    EXPECT_FALSE(exists("cammer21/template0.bmp")) << "a template folder is replaced, not merged";
    EXPECT_FALSE(exists("cammer12")) << "a detection the group lacks ends without templates";
    EXPECT_FALSE(exists("cammer22"));
    EXPECT_EQ(read("SN.db"), "station cameras") << "only settings and templates come from a group";
    EXPECT_FALSE(exists("notes.txt"));
    EXPECT_FALSE(exists(paragroup::kStagingFolder));
    EXPECT_EQ(read("paraGroup/Mould7/PARAM.db"), "group settings") << "the group itself stays";
    // The index naming the group came in with it, as the parameter set writes it.
    EXPECT_EQ(read("sysadd.txt"), paragroup::groupIndexText(paragroup::groupFolders(programDir.path()).indexOf("Mould7")));
    EXPECT_EQ(read("sysadd.txt"), "0\n");
}

TEST_F(ParaGroupRestore, TemplateFoldersOutsideTheLayoutComeWithTheGroup)
{
    write("paraGroup/Mould7/cammer38/template0.bmp", "group 38");
    write("cammer38/template0.bmp", "old 38");
    // With a 1 by 1 layout only cammer11 is in the layout. cammer38 still comes from the group
    // because the group has it, and cammer12 is kept because it is in neither.
    ASSERT_TRUE(paragroup::restoreGroup(programDir.path(), "Mould7", 1, 1));
    EXPECT_EQ(read("cammer38/template0.bmp"), "group 38");
    EXPECT_EQ(read("cammer12/template0.bmp"), "old cammer12") << "outside the layout and not in the group";
}

TEST_F(ParaGroupRestore, AFailedCopyChangesNothing)
{
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("elsewhere")));
    write("elsewhere/secret", "outside");
    struct Case
    {
        const char* row;
        std::function<void()> spoil;
        const char* group;
        const char* reason;  // part of the error text
    };
    // Each row spoils one thing and names a piece of the error text restore must give. The rows
    // cover links leading out, a pipe, a missing PARAM.db, a linked or missing group, a folder
    // where a file must go, and an unsafe name.
    const Case cases[] = {
        {"a link in a template folder leads out of the group",
         [&] {
             ASSERT_TRUE(QFile::link(programDir.filePath("elsewhere/secret"),
                                     programDir.filePath("paraGroup/Mould7/cammer21/template1.bmp")));
         },
         "Mould7", "leads out"},
        {"a template folder that is a link out of the group",
         [&] {
             ASSERT_TRUE(QFile::link(programDir.filePath("elsewhere"), programDir.filePath("paraGroup/Mould7/cammer12")));
         },
         "Mould7", "leads out"},
        {"a pipe in a template folder (no plain file)",
         [&] {
             ASSERT_EQ(::mkfifo(programDir.filePath("paraGroup/Mould7/cammer11/pipe").toLocal8Bit().constData(), 0600), 0);
         },
         "Mould7", "no file or folder"},
        {"a group without settings", [&] { write("paraGroup/Empty/cammer11/template0.bmp", "x"); }, "Empty", "has no PARAM.db"},
        {"a group folder that is a link out of paraGroup",
         [&] { ASSERT_TRUE(QFile::link(programDir.filePath("elsewhere"), programDir.filePath("paraGroup/Linked"))); },
         "Linked", "no group folder"},
        {"no such group", [] {}, "Missing", "no group folder"},
        {"a folder where the group index belongs",
         [&] {
             QFile::remove(programDir.filePath("sysadd.txt"));
             write("sysadd.txt/keep", "a folder");
         },
         "Mould7", "in the way"},
        {"a folder where the settings belong",
         [&] {
             QFile::remove(programDir.filePath("PARAM.db"));
             write("PARAM.db/keep", "a folder");
         },
         "Mould7", "in the way"},
        {"a name that climbs out", [] {}, "../elsewhere", "unsafe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Fresh group and settings for every row.
        for (const char* entry : {"paraGroup", "PARAM.db", "sysadd.txt"})
            QDir(programDir.filePath(QLatin1String(entry))).removeRecursively();
        SetUp();
        c.spoil();
        // The snapshot is taken after spoiling, so a failed restore must leave the spoiled state
        // exactly as it found it.
        const QMap<QString, QByteArray> before = programFiles();
        ASSERT_FALSE(before.isEmpty());
        QString error;
        EXPECT_FALSE(paragroup::restoreGroup(programDir.path(), c.group, 2, 2, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_EQ(programFiles(), before);
        EXPECT_FALSE(exists(paragroup::kStagingFolder));
        // The file a link points at must not be changed through the link.
        EXPECT_EQ(read("elsewhere/secret"), "outside");
    }
}

TEST_F(ParaGroupRestore, ALeftOverStagingFolderIsReplaced)
{
    write(QStringLiteral("%1/new/PARAM.db").arg(paragroup::kStagingFolder), "half a restore");
    // The leftover staging folder holds a template folder the group does not have. If any of it
    // were used, cammer99 would appear in the program folder.
    write(QStringLiteral("%1/new/cammer99/x").arg(paragroup::kStagingFolder), "junk");
    ASSERT_TRUE(paragroup::restoreGroup(programDir.path(), "Mould7", 2, 2));
    EXPECT_EQ(read("PARAM.db"), "group settings");
    EXPECT_FALSE(exists("cammer99"));
    EXPECT_FALSE(exists(paragroup::kStagingFolder));
}

TEST(ParaGroupName, NewNamesTable)
{
    using paragroup::NameCheck;
    struct Case
    {
        QString name;
        NameCheck check;
    };
    // New names are stricter than group names: "v1.2" passes isSafeGroupName but is Unsafe here.
    // "DEFAULT" shows that the factory name is matched whatever the case.
    const Case cases[] = {
        {QStringLiteral("prodA"), NameCheck::Ok},
        {QStringLiteral("产品-外壳_2"), NameCheck::Ok},
        {QString(64, QLatin1Char('a')), NameCheck::Ok},
        {QString(), NameCheck::Empty},
        {QStringLiteral("default"), NameCheck::Default},
        {QStringLiteral("DEFAULT"), NameCheck::Default},
        {QStringLiteral("v1.2"), NameCheck::Unsafe},
        {QStringLiteral(".."), NameCheck::Unsafe},
        {QStringLiteral(".h"), NameCheck::Unsafe},
        {QStringLiteral("../x"), NameCheck::Unsafe},
        {QStringLiteral("a/b"), NameCheck::Unsafe},
        {QStringLiteral("x;y"), NameCheck::Unsafe},
        {QStringLiteral("a b"), NameCheck::Unsafe},
        {QString(65, QLatin1Char('a')), NameCheck::Unsafe},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paragroup::checkNewGroupName(c.name), c.check) << c.name.toStdString();
}

TEST_F(ParaGroupRestore, SameTreeFindsEveryDifference)
{
    write("a/x/1.bin", "1234");
    write("a/2.bin", "12");
    // Each run rebuilds b with the same sizes as a but different bytes. sameTree still accepts it:
    // "abcd" against "1234" is equal, while "abc" is not.
    const auto copyA = [this] {
        QDir(programDir.filePath("b")).removeRecursively();
        write("b/x/1.bin", "abcd");
        write("b/2.bin", "ab");
    };
    copyA();
    QString error;
    EXPECT_TRUE(paragroup::sameTree(programDir.filePath("a"), programDir.filePath("b"), &error)) << error.toStdString();

    // A hidden extra entry, a missing entry and a folder where a file should be each count as a
    // difference.
    const std::pair<const char*, std::function<void()>> spoilers[] = {
        {"shorter file", [this] { write("b/x/1.bin", "abc"); }},
        {"missing entry", [this] { QFile::remove(programDir.filePath("b/2.bin")); }},
        {"extra entry", [this] { write("b/.hidden", ""); }},
        {"folder for a file", [this] {
             QFile::remove(programDir.filePath("b/2.bin"));
             write("b/2.bin/inner", "ab");
         }},
    };
    for (const auto& [row, spoil] : spoilers) {
        copyA();
        spoil();
        EXPECT_FALSE(paragroup::sameTree(programDir.filePath("a"), programDir.filePath("b"), &error)) << row;
    }
}

TEST_F(ParaGroupRestore, BackupWithALinkLeadingOutLeavesTheGroupAsItWas)
{
    write("elsewhere/secret", "outside");
    // The group is sampled before any backup, including notes.txt, which a successful backup would
    // drop.
    const QMap<QString, QByteArray> groupBefore = [this] {
        QMap<QString, QByteArray> files;
        for (const char* f : {"PARAM.db", "cammer11/template0.bmp", "notes.txt"})
            files.insert(f, read(QStringLiteral("paraGroup/Mould7/") + f));
        return files;
    }();
    const std::pair<const char*, std::function<void()>> links[] = {
        {"template folder", [this] {
             QDir(programDir.filePath("cammer12")).removeRecursively();
             // cammer12 becomes a link to a folder outside the program folder. A backup must
             // refuse it rather than copy what lies behind it.
             ASSERT_TRUE(QFile::link(programDir.filePath("elsewhere"), programDir.filePath("cammer12")));
         }},
        {"file in a template folder", [this] {
             ASSERT_TRUE(QFile::link(programDir.filePath("elsewhere/secret"), programDir.filePath("cammer21/s")));
         }},
    };
    for (const auto& [row, makeLink] : links) {
        SCOPED_TRACE(row);
        makeLink();
        QString error;
        EXPECT_FALSE(paragroup::backupGroup(programDir.path(), "Mould7", 2, 2, &error));
        EXPECT_FALSE(error.isEmpty());
        for (auto it = groupBefore.begin(); it != groupBefore.end(); ++it)
            EXPECT_EQ(read(QStringLiteral("paraGroup/Mould7/") + it.key()), it.value()) << it.key().toStdString();
        EXPECT_FALSE(exists("paraGroup/Mould7/secret"));
        EXPECT_FALSE(exists(paragroup::kBackupStagingFolder));
        // Back to plain folders for the next row.
        QFile::remove(programDir.filePath("cammer12"));
        QFile::remove(programDir.filePath("cammer21/s"));
        write("cammer12/template0.bmp", "old cammer12");
        // The links are removed and cammer12 is rebuilt. A backup under another name must then
        // succeed, which shows the program folder is usable again.
        ASSERT_TRUE(paragroup::backupGroup(programDir.path(), "Mould8", 2, 2));
    }
}

TEST_F(ParaGroupRestore, BackupReplacesTheWholeFolderAndSkipsMissingTemplates)
{
    QDir(programDir.filePath("cammer22")).removeRecursively();
    ASSERT_TRUE(paragroup::backupGroup(programDir.path(), "Mould7", 2, 2));
    // The new group holds only PARAM.db and the templates that exist. SN.db, notes.txt and the
    // group's old files are gone, and the missing cammer22 is skipped without an error.
    EXPECT_EQ(QDir(programDir.filePath("paraGroup/Mould7")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{"PARAM.db", "cammer11", "cammer12", "cammer21"}));
    EXPECT_EQ(read("paraGroup/Mould7/PARAM.db"), "old settings");
    EXPECT_EQ(read("paraGroup/Mould7/cammer12/template0.bmp"), "old cammer12");
    EXPECT_EQ(read("paraGroup/default/PARAM.db"), "factory settings");
    EXPECT_FALSE(exists(paragroup::kBackupStagingFolder));
    // No settings to save: nothing is made.
    QFile::remove(programDir.filePath("PARAM.db"));
    // A program folder without PARAM.db gives a failed backup, and no group folder is made.
    EXPECT_FALSE(paragroup::backupGroup(programDir.path(), "Mould8", 2, 2));
    EXPECT_FALSE(exists("paraGroup/Mould8"));
}

// ---------------------------------------------------------------------------
// Power cuts during a swap

class ParaGroupPowerCut : public ParaGroupRestore
{
protected:
    // The stop hook is cleared even when a test fails halfway, so it cannot stop swaps in later
    // tests.
    void TearDown() override { paragroup::setSwapStopForTest(nullptr); }

    // The program folder's settings and templates as SetUp made them.
    void putBackOldSet()
    {
        // After a cut any of these may be a file or a folder, so each one is removed both ways
        // before the old set is rewritten.
        for (const char* entry : {"PARAM.db", "sysadd.txt", "cammer11", "cammer12", "cammer21", "cammer22",
                                  paragroup::kStagingFolder, paragroup::kBackupStagingFolder}) {
            const QString path = programDir.filePath(QLatin1String(entry));
            QDir(path).removeRecursively();
            QFile::remove(path);
        }
        write("PARAM.db", "old settings");
        write("sysadd.txt", "-1\n");
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
            write(QStringLiteral("%1/template0.bmp").arg(folder), QByteArray("old ") + folder);
    }

    // Files of a group folder with their contents.
    QMap<QString, QByteArray> groupFiles(const QString& group) const
    {
        QMap<QString, QByteArray> out;
        const QString base = programDir.filePath(QStringLiteral("paraGroup/") + group);
        // The empty start entry stands for the group folder itself. Relative paths are built
        // without a leading slash.
        QStringList stack{QString()};
        while (!stack.isEmpty()) {
            const QString folder = stack.takeLast();
            const QFileInfoList entries = QDir(base + QLatin1Char('/') + folder)
                                              .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QFileInfo& e : entries) {
                const QString rel = folder.isEmpty() ? e.fileName() : folder + QLatin1Char('/') + e.fileName();
                if (e.isDir())
                    stack << rel;
                else
                    out.insert(rel, read(QStringLiteral("paraGroup/%1/%2").arg(group, rel)));
            }
        }
        return out;
    }

    // Runs `swap` stopped after step k, for k = 1, 2, ... until a run goes
    // through; after each stop the next start's recovery must leave `state`
    // equal to `before` (cut before the swap was checked and marked done) or
    // to what the full run gives. Returns the number of steps.
    template <typename Swap, typename State, typename Reset>
    int cutAtEveryStep(Swap swap, State state, Reset reset)
    {
        // A full run first gives the target state. EXPECT_NE makes sure the swap really changes
        // it, because otherwise the old-or-new check below would pass for nothing.
        reset();
        const auto before = state();
        EXPECT_TRUE(swap());
        const auto after = state();
        EXPECT_NE(before, after);

        int k = 1;
        for (;; ++k) {
            SCOPED_TRACE(testing::Message() << "cut after step " << k);
            reset();
            int last = 0;
            // The hook records the last step reached and stops at step k. If a run never reaches
            // k, the swap has fewer than k steps.
            paragroup::setSwapStopForTest([&](int step) {
                last = step;
                return step == k;
            });
            const bool ok = swap();
            paragroup::setSwapStopForTest(nullptr);
            // A run that never reached step k went through, so the step count is k minus 1. With
            // the restore's 11 steps, k = 12 is the first run to finish.
            if (last < k) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(state(), after);
                break;
            }
            EXPECT_FALSE(ok);
            EXPECT_TRUE(exists(paragroup::kStagingFolder) || exists(paragroup::kBackupStagingFolder))
                << "a cut leaves its work folder";
            EXPECT_TRUE(paragroup::recoverInterrupted(programDir.path()));
            const auto settled = state();
            // Recovery must settle on one of the two whole states, with both work folders gone. A
            // second recovery must then change nothing.
            EXPECT_TRUE(settled == before || settled == after);
            EXPECT_FALSE(exists(paragroup::kStagingFolder));
            EXPECT_FALSE(exists(paragroup::kBackupStagingFolder));
            // Recovery again changes nothing.
            EXPECT_TRUE(paragroup::recoverInterrupted(programDir.path()));
            EXPECT_EQ(state(), settled);
        }
        return k - 1;
    }
};

TEST_F(ParaGroupPowerCut, RestoreCutAtAnyStepLeavesTheOldSetOrTheGroup)
{
    const int steps = cutAtEveryStep(
        [&] { return paragroup::restoreGroup(programDir.path(), "Mould7", 2, 2); },
        [&] { return programFiles(); }, [&] { putBackOldSet(); });
    // Six entries aside, four brought in (the group index with them), the
    // done mark.
    EXPECT_EQ(steps, 11);
}

TEST_F(ParaGroupPowerCut, BackupOverAGroupCutAtAnyStepLeavesTheOldGroupOrTheNewOne)
{
    const int steps = cutAtEveryStep(
        [&] { return paragroup::backupGroup(programDir.path(), "Mould7", 2, 2); },
        [&] { return groupFiles(QStringLiteral("Mould7")); },
        [&] {
            putBackOldSet();
            // Each run starts from a small group of two files, so an old group and a new one can
            // be told apart.
            QDir(programDir.filePath("paraGroup/Mould7")).removeRecursively();
            write("paraGroup/Mould7/PARAM.db", "group settings");
            write("paraGroup/Mould7/cammer11/template0.bmp", "group 11");
        });
    EXPECT_EQ(steps, 3);
}

TEST_F(ParaGroupPowerCut, NewBackupCutAtAnyStepLeavesNoGroupOrAWholeOne)
{
    const int steps = cutAtEveryStep(
        [&] { return paragroup::backupGroup(programDir.path(), "Mould9", 2, 2); },
        [&] { return groupFiles(QStringLiteral("Mould9")); },
        [&] {
            putBackOldSet();
            // Mould9 must not exist before each run, so the old state is an empty file map.
            QDir(programDir.filePath("paraGroup/Mould9")).removeRecursively();
        });
    EXPECT_EQ(steps, 2);
}

// A cut, then something in the way where an entry must come back: nothing
// moved aside may go. The work folder stays with it, recovery says it could
// not settle, and a later recovery, with the way clear, finishes the undo.
TEST_F(ParaGroupPowerCut, AnUndoThatCannotPutEverythingBackKeepsTheWorkFolder)
{
    const auto before = programFiles();
    // Cut after the first three entries went aside, "cammer11" among them.
    paragroup::setSwapStopForTest([](int step) { return step == 3; });
    EXPECT_FALSE(paragroup::restoreGroup(programDir.path(), "Mould7", 2, 2));
    paragroup::setSwapStopForTest(nullptr);
    const QString aside = QStringLiteral("%1/old/").arg(paragroup::kStagingFolder);
    ASSERT_TRUE(exists(aside + "cammer11"));

    // A file where the folder cammer11 must return.
    write("cammer11", "in the way");
    // Recovery fails while the file blocks cammer11, yet it keeps the moved-aside copy and the
    // journal so a later run can finish.
    EXPECT_FALSE(paragroup::recoverInterrupted(programDir.path()));
    EXPECT_EQ(read(aside + "cammer11/template0.bmp"), "old cammer11");
    EXPECT_TRUE(exists(QStringLiteral("%1/journal").arg(paragroup::kStagingFolder)));
    // What could go back did.
    EXPECT_EQ(read("PARAM.db"), "old settings");
    // Recovering again changes nothing while the way is blocked.
    EXPECT_FALSE(paragroup::recoverInterrupted(programDir.path()));
    EXPECT_EQ(read("PARAM.db"), "old settings");
    EXPECT_EQ(read(aside + "cammer11/template0.bmp"), "old cammer11");

    QFile::remove(programDir.filePath("cammer11"));
    // Once the way is clear, recovery puts everything back, and the program folder equals its
    // state before the swap.
    EXPECT_TRUE(paragroup::recoverInterrupted(programDir.path()));
    EXPECT_EQ(programFiles(), before);
    EXPECT_FALSE(exists(paragroup::kStagingFolder));
}

// The swap itself fails (an entry cannot be moved aside) and its undo cannot
// put back what already went: the work folder stays with it, for the next
// start's recovery.
TEST_F(ParaGroupPowerCut, ASwapWhoseUndoFailsLeavesItsWorkFolder)
{
    const QString aside = QStringLiteral("%1/old/").arg(paragroup::kStagingFolder);
    // The hook never stops the swap. After step 1 it blocks cammer11's way back and cammer21's
    // place in old/, so the next move aside fails and so does the undo.
    paragroup::setSwapStopForTest([&](int step) {
        if (step == 1) {
            // "cammer11" went aside. Something now blocks both its way back
            // and the next entry's way aside.
            write("cammer11", "in the way");
            write(aside + "cammer21", "in the way");
        }
        return false;
    });
    QString error;
    EXPECT_FALSE(paragroup::restoreGroup(programDir.path(), "Mould7", 2, 2, &error));
    paragroup::setSwapStopForTest(nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(aside + "cammer11/template0.bmp"), "old cammer11");
    // cammer21 never moved, and PARAM.db was put back. Only cammer11 is stuck in the staging
    // folder.
    EXPECT_EQ(read("cammer21/template0.bmp"), "old cammer21");
    EXPECT_EQ(read("PARAM.db"), "old settings");
    EXPECT_FALSE(paragroup::recoverInterrupted(programDir.path()));

    QFile::remove(programDir.filePath("cammer11"));
    QFile::remove(programDir.filePath(aside + "cammer21"));
    EXPECT_TRUE(paragroup::recoverInterrupted(programDir.path()));
    EXPECT_EQ(read("cammer11/template0.bmp"), "old cammer11");
    EXPECT_FALSE(exists(paragroup::kStagingFolder));
}

// A journal nobody can read is left for a person, the program folder as it is.
TEST_F(ParaGroupPowerCut, AnUnreadableJournalIsLeftAlone)
{
    // A journal recovery will not act on, next to an entry waiting in old/. Recovery must fail and
    // touch nothing, not even the waiting PARAM.db.
    write(QStringLiteral("%1/journal").arg(paragroup::kStagingFolder), "target ../../etc\nbring passwd\n");
    write(QStringLiteral("%1/old/PARAM.db").arg(paragroup::kStagingFolder), "waiting");
    const auto before = programFiles();
    EXPECT_FALSE(paragroup::recoverInterrupted(programDir.path()));
    EXPECT_EQ(programFiles(), before);
}

}  // namespace
