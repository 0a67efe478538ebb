// Parameter groups on the advanced page: a backup is a checked copy of the
// settings and templates, a restore replaces them and reboots only after a
// checked copy, a delete keeps the stored group index pointing at the group
// in use; names never leave "./paraGroup".

#include <functional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "edit.h"
#include "editbox.h"
#include "elsewhereworkingdir.h"
#include "filesizelimit.h"
#include "flushstandin.h"
#include "fakestatistics.h"
#include "globals.h"
#include "paragroupcopy.h"
#include "settingsscreentest.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textrows.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;

constexpr int kRowNameEmpty = 282;
constexpr int kRowDefaultRefused = 653;
constexpr int kRowNameRefused = 688;
constexpr int kRowGroupFailed = 689;  // "参数组操作失败，\n请检查存储后重试！"

// One log for the record, the main window's flush and the machine's acts,
// so their order shows.
struct OrderLog
{
    QStringList entries;
};

class LoggingActions : public qntest::FakeSystemActions
{
public:
    explicit LoggingActions(OrderLog& log) : _log(log) {}
    void sync() override { _log.entries << QStringLiteral("sync"); }
    void reboot() override { _log.entries << QStringLiteral("reboot"); }
    void powerOff() override { _log.entries << QStringLiteral("powerOff"); }

private:
    OrderLog& _log;
};

class LoggingSink : public qntest::FakeRecordSink
{
public:
    explicit LoggingSink(OrderLog& log) : _log(log) {}
    void InsertRecord(const QString& text, const QString& type) override
    {
        _log.entries << QStringLiteral("record %1 %2").arg(type, text);
        FakeRecordSink::InsertRecord(text, type);
    }
    using FakeRecordSink::InsertRecord;

private:
    OrderLog& _log;
};

class ParaGroups : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        SystemActions::install(&actions);
        numCamera = 2;
        gDNum = 2;
        live.isCameraEnable[0] = 1;
        live.isCameraEnable[1] = 1;
        live.isUseTempMatch = 1;

        // The program folder in use: 2 cameras x 2 detections.
        write("PARAM.db", "settings in use");
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
            write(QStringLiteral("%1/template0.bmp").arg(folder), QByteArray(300, folder[7]));
            write(QStringLiteral("%1/sub/shape.txt").arg(folder), folder);
        }
        write("cammer33/template0.bmp", "not in the layout");
        // "Alpha" sorts before "default", so list and stored positions differ.
        writeGroup("default", "factory settings");
        write("paraGroup/default/factory.ini", "factory file");
        writeGroup("Alpha", "alpha settings");
        writeGroup("zeta", "zeta settings");
        useGroup(-1);
    }

    void TearDown() override
    {
        prompts().verifyAndReset();
        window->setCallObserver(nullptr);
        SystemActions::install(&qntest::actions());
        SettingsScreenTest::TearDown();
    }

    void write(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(programDir.writeFile(relative, content)) << relative.toStdString();
    }
    void writeGroup(const QString& name, const QByteArray& settings)
    {
        write(QStringLiteral("paraGroup/%1/PARAM.db").arg(name), settings);
        write(QStringLiteral("paraGroup/%1/cammer11/template0.bmp").arg(name), name.toUtf8());
    }
    QString path(const QString& relative) const { return programDir.filePath(relative); }
    bool exists(const QString& relative) const
    {
        const QFileInfo info(path(relative));
        return info.exists() || info.isSymLink();
    }

    void useGroup(int index)
    {
        live.groupIndex = index;
        live.SaveAddFile();
        bak.groupIndex = live.groupIndex;
        bak.groupName = live.groupName.text();
    }

    void start()
    {
        accounts.setLoginResult(true);
        makeScreen();
        openScreen();
        toAdvancedPage();
        window->setCallObserver([this](const QString& call) {
            if (call == QLatin1String("FLushAll"))
                log.entries << call;
        });
    }

    // The group buttons sit on the advanced page, behind its login.
    void toAdvancedPage()
    {
        if (screen->curPage != 4)
            qntest::tap(screen->btnToAdvance);
        QApplication::processEvents();
        ASSERT_EQ(screen->curPage, 4);
        ASSERT_TRUE(screen->btnGroupBackup->isVisible());
    }

    QStringList comboItems() const
    {
        QStringList items;
        for (int i = 0; i < screen->comboBoxParaGroup->count(); ++i)
            items << screen->comboBoxParaGroup->itemText(i);
        return items;
    }
    void select(const QString& group)
    {
        const int index = screen->comboBoxParaGroup->findText(group);
        ASSERT_GE(index, 0) << group.toStdString();
        screen->comboBoxParaGroup->setCurrentIndex(index);
    }

    QByteArray storedIndexText() const { return programDir.readFile(QStringLiteral("sysadd.txt")).trimmed(); }
    // The group the stored index names, as the station reads it at start-up.
    QString storedGroup() const
    {
        WizardPara fresh;
        fresh.LoadAddFile();
        return fresh.getCurGroupName();
    }

    static int run(const QString& program, const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(20000))
            return -1;
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // `diff -r` of the group folder against the program folder's settings
    // and templates of the layout in use.
    void expectGroupHoldsLayout(const QString& group)
    {
        const QString folder = path(QStringLiteral("paraGroup/") + group);
        QStringList expected{QStringLiteral("PARAM.db")};
        for (const char* t : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
            expected << QLatin1String(t);
            QString output;
            EXPECT_EQ(run(QStringLiteral("diff"), {QStringLiteral("-r"), path(QLatin1String(t)),
                                                   folder + QLatin1Char('/') + QLatin1String(t)},
                          &output),
                      0)
                << output.toStdString();
        }
        EXPECT_EQ(run(QStringLiteral("cmp"), {path(QStringLiteral("PARAM.db")), folder + QStringLiteral("/PARAM.db")}),
                  0);
        expected.sort();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                  expected);
    }

    void backUpAs(const QString& name)
    {
        toAdvancedPage();
        screen->editGroupName->setText(name);
        qntest::tap(screen->btnGroupBackup);
        QApplication::processEvents();
    }

    OrderLog log;
    LoggingActions actions{log};
    qntest::FakeStatistics statistics;
};

TEST_F(ParaGroups, BackupCopiesTheLayoutAndStoresTheGroupByName)
{
    useGroup(0);  // "Alpha"
    start();
    EXPECT_EQ(comboItems(), (QStringList{"Alpha", "zeta"}));

    prompts().expectQuestion(true);
    backUpAs(QStringLiteral("prodA"));

    expectGroupHoldsLayout(QStringLiteral("prodA"));
    EXPECT_FALSE(exists(QLatin1String(paragroup::kBackupStagingFolder)));
    // Folder list "Alpha", "default", "prodA", "zeta": the stored index is 2
    // although the combo shows the group at 1.
    EXPECT_EQ(storedIndexText(), QByteArray("2"));
    EXPECT_EQ(storedGroup(), QStringLiteral("prodA"));
    EXPECT_EQ(live.groupName.text(), QStringLiteral("prodA"));
    EXPECT_EQ(bak.groupIndex, 2);
    EXPECT_EQ(bak.groupName.text(), QStringLiteral("prodA"));
    EXPECT_EQ(comboItems(), (QStringList{"Alpha", "prodA", "zeta"}));
    EXPECT_EQ(screen->comboBoxParaGroup->currentText(), QStringLiteral("prodA"));
    EXPECT_TRUE(statistics.calls().contains(QStringLiteral("setCurGroupName(prodA)")));
    // The backup reopened the screen after applying.
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
}

TEST_F(ParaGroups, OverwriteReplacesTheFolderUnderItsOwnSpelling)
{
    writeGroup("ProdA", "older settings");
    write("paraGroup/ProdA/stale.txt", "from an older layout");
    start();

    // Declining the overwrite leaves the group alone.
    prompts().expectQuestion(true);
    prompts().expectQuestion(false);
    backUpAs(QStringLiteral("proda"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/ProdA/PARAM.db")), QByteArray("older settings"));
    EXPECT_EQ(storedIndexText(), QByteArray("-1"));

    prompts().expectQuestion(true);
    prompts().expectQuestion(true);
    backUpAs(QStringLiteral("proda"));
    EXPECT_EQ(paragroup::groupFolders(programDir.path()), (QStringList{"Alpha", "ProdA", "default", "zeta"}));
    expectGroupHoldsLayout(QStringLiteral("ProdA"));
    EXPECT_EQ(storedGroup(), QStringLiteral("ProdA"));
    EXPECT_EQ(comboItems(), (QStringList{"Alpha", "ProdA", "zeta"}));
}

TEST_F(ParaGroups, BackupNamesOutsideThePatternAreRefused)
{
    start();
    struct Case
    {
        QString name;
        int row;
    };
    const Case cases[] = {
        {QString(), kRowNameEmpty},
        {QStringLiteral(".."), kRowNameRefused},
        {QStringLiteral("../x"), kRowNameRefused},
        {QStringLiteral("a/b"), kRowNameRefused},
        {QStringLiteral("x;y"), kRowNameRefused},
        {QStringLiteral(".h"), kRowNameRefused},
        {QStringLiteral("a b"), kRowNameRefused},
        {QStringLiteral("v1.2"), kRowNameRefused},
        {QStringLiteral("$(reboot)"), kRowNameRefused},
        {QStringLiteral("default"), kRowDefaultRefused},
        {QStringLiteral("Default"), kRowDefaultRefused},
    };
    const QStringList before = paragroup::groupFolders(programDir.path());
    const QStringList programBefore = QDir(programDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        prompts().expectMessage();
        backUpAs(c.name);
        ASSERT_FALSE(prompts().shownTexts().isEmpty());
        EXPECT_EQ(prompts().shownTexts().last(), lanStr(c.row)) << c.name.toStdString();
        EXPECT_EQ(prompts().pending(), 0) << c.name.toStdString();
    }
    EXPECT_EQ(paragroup::groupFolders(programDir.path()), before);
    EXPECT_EQ(QDir(programDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), programBefore);
    EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/default/PARAM.db")), QByteArray("factory settings"));
    EXPECT_EQ(storedIndexText(), QByteArray("-1"));
}

TEST_F(ParaGroups, NameInAnotherScriptIsKept)
{
    start();
    const QString name = QStringLiteral("产品甲-外壳_2");
    prompts().expectQuestion(true);
    backUpAs(name);
    expectGroupHoldsLayout(name);
    EXPECT_EQ(storedGroup(), name);
    EXPECT_TRUE(comboItems().contains(name));
}

TEST_F(ParaGroups, RestoreRecordsFlushesThenReboots)
{
    writeGroup("prodA", "group settings");
    useGroup(0);
    LoggingSink sink(log);
    start();
    select(QStringLiteral("prodA"));

    prompts().expectQuestion(false);
    qntest::tap(screen->btnGroupRestore);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));

    prompts().expectQuestion(true);
    qntest::tap(screen->btnGroupRestore);
    EXPECT_EQ(log.entries, (QStringList{"sync", "record operate " + lanStr(textrow::kGroupRestored).arg("prodA"), "FLushAll",
                                        "reboot"}));
    EXPECT_EQ(lanStr(textrow::kGroupRestored).arg("prodA"), QStringLiteral("参数组还原为prodA"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("group settings"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("prodA"));
    // The group has no templates for the other detections of the layout.
    for (const char* gone : {"cammer12", "cammer21", "cammer22"})
        EXPECT_FALSE(exists(QLatin1String(gone))) << gone;
    EXPECT_TRUE(exists(QStringLiteral("cammer33")));
    EXPECT_EQ(storedIndexText(), QByteArray("2"));
    EXPECT_EQ(storedGroup(), QStringLiteral("prodA"));
}

// The restore has the window settle the template writes of the group in use
// after the operator's yes and before it replaces anything. When the window
// cannot (a template file still being written past its bound) the restore
// is refused as a failed one is: the message, nothing replaced, flushed or
// rebooted, and the restart free for another change.
TEST_F(ParaGroups, RestoreSettlesTheTemplateWritesBeforeItReplacesAnything)
{
    writeGroup("prodA", "group settings");
    useGroup(0);
    LoggingSink sink(log);
    start();
    QByteArrayList settingsAtSettle;
    window->setCallObserver([&](const QString& call) {
        if (call == QLatin1String("settleTemplateWrites"))
            settingsAtSettle << programDir.readFile(QStringLiteral("PARAM.db"));
        if (call == QLatin1String("settleTemplateWrites") || call == QLatin1String("FLushAll"))
            log.entries << call;
    });
    select(QStringLiteral("prodA"));

    window->setTemplateWritesSettle(false);
    prompts().expectQuestion(true);
    prompts().expectMessage();
    qntest::tap(screen->btnGroupRestore);
    EXPECT_EQ(prompts().shownTexts().last(), lanStr(kRowGroupFailed));
    prompts().verifyAndReset();
    EXPECT_EQ(log.entries, QStringList{"settleTemplateWrites"});
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));
    for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_EQ(programDir.readFile(QStringLiteral("%1/template0.bmp").arg(folder)), QByteArray(300, folder[7]))
            << folder;
    EXPECT_EQ(storedIndexText(), QByteArray("0"));
    EXPECT_FALSE(SystemActions::rebootPending());

    window->setTemplateWritesSettle(true);
    log.entries.clear();
    prompts().expectQuestion(true);
    qntest::tap(screen->btnGroupRestore);
    EXPECT_EQ(settingsAtSettle, (QByteArrayList{"settings in use", "settings in use"}));
    EXPECT_EQ(log.entries, (QStringList{"settleTemplateWrites", "sync",
                                        "record operate " + lanStr(textrow::kGroupRestored).arg("prodA"), "FLushAll",
                                        "reboot"}));
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("group settings"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("prodA"));
}

// Started from another folder, a backup and then a restore work on the
// program folder's groups and settings; the working folder stays empty.
TEST_F(ParaGroups, BackupAndRestoreStartedElsewhereTouchOnlyTheProgramFolder)
{
    useGroup(0);
    qntest::ElsewhereWorkingDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    start();
    struct Case
    {
        const char* name;
        std::function<void()> act;
        QByteArray storedIndex;  // "sysadd.txt" in the program folder
        QString group;
        QByteArray settings;  // "PARAM.db" in the program folder
    };
    const Case cases[] = {
        {"backup", [&] { backUpAs(QStringLiteral("prodA")); }, "2", QStringLiteral("prodA"), "settings in use"},
        {"restore",
         [&] {
             select(QStringLiteral("zeta"));
             qntest::tap(screen->btnGroupRestore);
         },
         "3", QStringLiteral("zeta"), "zeta settings"},
    };
    for (const Case& c : cases) {
        prompts().expectQuestion(true);
        c.act();
        prompts().verifyAndReset();
        const QStringList left = elsewhere.leftovers();
        EXPECT_TRUE(left.isEmpty()) << c.name << ": " << left.join(' ').toStdString();
        EXPECT_EQ(storedIndexText(), c.storedIndex) << c.name;
        EXPECT_EQ(live.getCurGroupName(), c.group) << c.name;
        EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), c.settings) << c.name;
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("paraGroup/prodA/PARAM.db"))).isFile()) << c.name;
    }
    EXPECT_EQ(log.entries.filter(QStringLiteral("reboot")).size(), 1);
}

TEST_F(ParaGroups, RestoreWhoseStageCannotBeWrittenShowsItAndRebootsNothing)
{
    write("paraGroup/prodA/PARAM.db", QByteArray(256 * 1024, 'g'));
    write("paraGroup/prodA/cammer11/template0.bmp", "prodA");
    useGroup(0);
    LoggingSink sink(log);
    start();
    select(QStringLiteral("prodA"));

    prompts().expectQuestion(true);
    prompts().expectMessage();
    {
        // The staged copy of a larger group cannot be completed.
        qntest::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.isSet());
        screen->SlotParaGroupRestore();
    }
    EXPECT_EQ(prompts().shownTexts().last(), lanStr(kRowGroupFailed));
    EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
    EXPECT_TRUE(window->calls().filter(QStringLiteral("FLushAll")).isEmpty());
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));
    for (const char* kept : {"cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_TRUE(exists(QLatin1String(kept))) << kept;
    EXPECT_EQ(storedIndexText(), QByteArray("0"));
    EXPECT_FALSE(exists(QLatin1String(paragroup::kStagingFolder)));
}

// A staged copy that reads back otherwise than its source read (one byte
// changed on the medium): the swap is refused, as the operator sees with
// row 689, and the station's settings, templates and groups stay as they
// were; nothing reboots.
TEST_F(ParaGroups, StagedCopyThatReadsBackOtherwiseRefusesTheSwap)
{
    writeGroup("prodA", "group settings");
    useGroup(0);
    LoggingSink sink(log);
    start();
    struct Case
    {
        const char* name;
        const char* staging;  // the work folder whose copies are spoiled
        std::function<void()> act;
        int questions;
    };
    const Case cases[] = {
        {"restore", paragroup::kStagingFolder,
         [&] {
             select(QStringLiteral("prodA"));
             qntest::tap(screen->btnGroupRestore);
         },
         1},
        {"backup over a group", paragroup::kBackupStagingFolder, [&] { backUpAs(QStringLiteral("zeta")); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray zetaBefore = programDir.readFile(QStringLiteral("paraGroup/zeta/PARAM.db"));
        for (int i = 0; i < c.questions; ++i)
            prompts().expectQuestion(true);
        prompts().expectMessage();
        int spoiled = 0;
        {
            const QString staged = QLatin1Char('/') + QLatin1String(c.staging) + QStringLiteral("/new/");
            // The medium changes the byte; the flush itself succeeds.
            qntest::FlushStandIn flush([&](int, const QString& path) {
                if (spoiled == 0 && path.contains(staged) && QFileInfo(path).isFile()
                    && qntest::spoilByte(path, 0))
                    ++spoiled;
                return true;
            });
            c.act();
        }
        EXPECT_EQ(spoiled, 1);
        EXPECT_EQ(prompts().shownTexts().last(), lanStr(kRowGroupFailed));
        prompts().verifyAndReset();
        EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
        EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
            EXPECT_EQ(programDir.readFile(QStringLiteral("%1/template0.bmp").arg(folder)), QByteArray(300, folder[7]))
                << folder;
        EXPECT_EQ(storedIndexText(), QByteArray("0"));
        EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/zeta/PARAM.db")), zetaBefore);
        EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/zeta/cammer11/template0.bmp")), QByteArray("zeta"));
        EXPECT_FALSE(exists(QLatin1String(c.staging)));
    }
}

// Another change (the API's project switch, a PLC's group register, an
// update) has claimed the coming reboot: the screen's restore swaps nothing
// more, and a backup or a delete, which would change the group of the next
// start, does nothing either; each says why.
TEST_F(ParaGroups, GroupActsWhileAnotherChangesRebootIsPendingChangeNothing)
{
    writeGroup("prodA", "group settings");
    useGroup(0);
    LoggingSink sink(log);
    start();
    ASSERT_TRUE(SystemActions::claimReboot());

    const struct
    {
        const char* row;
        std::function<void()> act;
    } rows[] = {
        {"restore",
         [this] {
             select(QStringLiteral("prodA"));
             qntest::tap(screen->btnGroupRestore);
         }},
        {"backup", [this] { backUpAs(QStringLiteral("newGroup")); }},
        {"backup over the group in use", [this] { backUpAs(QStringLiteral("Alpha")); }},
        {"delete the group in use",
         [this] {
             select(QStringLiteral("Alpha"));
             qntest::tap(screen->btnGroupDelete);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        prompts().expectQuestion(true);
        prompts().expectMessage();
        row.act();
        EXPECT_EQ(prompts().pending(), 0);
        EXPECT_EQ(prompts().shownTexts().last(), lanStr(textrow::kRebootPending));
        prompts().verifyAndReset();
        EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
        EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));
        EXPECT_EQ(storedIndexText(), QByteArray("0"));
        EXPECT_EQ(paragroup::groupFolders(programDir.path()), (QStringList{"Alpha", "default", "prodA", "zeta"}));
        EXPECT_FALSE(exists(QStringLiteral("paraGroup/newGroup")));
        EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/Alpha/PARAM.db")), QByteArray("alpha settings"));
        EXPECT_TRUE(SystemActions::rebootPending());
    }
}

// The confirm a backup begins with refuses the edits (no algorithm, no
// camera in use): it says why and keeps the screen open with them. The
// backup used to go on regardless, copying the live set as a new group and
// making it the group in use; now it stops with the confirm.
TEST_F(ParaGroups, BackupStopsWhenItsConfirmRefusesTheEdits)
{
    start();
    const struct
    {
        const char* row;
        std::function<void()> edit;
        QString refusal;
    } rows[] = {
        {"every algorithm off", [this] { screen->cBoxUseTempMatch->setValue(0); }, lanStr(232)},
        {"every camera off",
         [this] {
             bak.isCameraEnable[0] = 0;
             bak.isCameraEnable[1] = 0;
         },
         QCoreApplication::translate("QWidget", "所有相机都未启用，\n请至少启用一个相机")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        bak = live;
        screen->WizardParaInit();
        row.edit();
        prompts().expectQuestion(true);  // "确定要进行参数组备份？"
        prompts().expectMessage();
        backUpAs(QStringLiteral("prodB"));
        EXPECT_EQ(prompts().pending(), 0);
        EXPECT_EQ(prompts().shownTexts().last(), row.refusal);
        prompts().verifyAndReset();

        EXPECT_TRUE(screen->isVisible()) << "the edits stay on the screen";
        EXPECT_FALSE(exists(QStringLiteral("paraGroup/prodB")));
        EXPECT_EQ(storedIndexText(), QByteArray("-1"));
        EXPECT_EQ(comboItems(), (QStringList{"Alpha", "zeta"}));
        EXPECT_EQ(live.isUseTempMatch, 1);
        EXPECT_EQ(live.isCameraEnable[0], 1);
    }
}

TEST_F(ParaGroups, DeletingKeepsTheStoredIndexOnTheGroupInUse)
{
    writeGroup("prodA", "group settings");
    useGroup(2);  // "Alpha", "default", "prodA", "zeta"
    start();

    // A group listed before the one in use shifts its position.
    select(QStringLiteral("Alpha"));
    prompts().expectQuestion(true);
    qntest::tap(screen->btnGroupDelete);
    EXPECT_FALSE(exists(QStringLiteral("paraGroup/Alpha")));
    EXPECT_EQ(comboItems(), (QStringList{"prodA", "zeta"}));
    EXPECT_EQ(storedIndexText(), QByteArray("1"));
    EXPECT_EQ(storedGroup(), QStringLiteral("prodA"));
    EXPECT_EQ(bak.groupIndex, 1);

    // The group in use: the station falls back to "default" at once.
    select(QStringLiteral("prodA"));
    prompts().expectQuestion(true);
    qntest::tap(screen->btnGroupDelete);
    EXPECT_FALSE(exists(QStringLiteral("paraGroup/prodA")));
    EXPECT_EQ(storedIndexText(), QByteArray("-1"));
    EXPECT_EQ(live.groupName.text(), QStringLiteral("default"));
    EXPECT_EQ(bak.groupIndex, -1);
    EXPECT_EQ(bak.groupName.text(), QStringLiteral("default"));
    EXPECT_TRUE(statistics.calls().contains(QStringLiteral("setCurGroupName(default)")));
    EXPECT_EQ(comboItems(), QStringList{"zeta"});
    EXPECT_EQ(screen->editGroupName->text(), QStringLiteral("zeta"));
    EXPECT_TRUE(exists(QStringLiteral("paraGroup/default/factory.ini")));
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST_F(ParaGroups, DeletingALinkedGroupRemovesOnlyTheLink)
{
    write("outside/keep.txt", "not a group");
    ASSERT_TRUE(QFile::link(path("outside"), path("paraGroup/linked")));
    start();
    select(QStringLiteral("linked"));
    prompts().expectQuestion(true);
    qntest::tap(screen->btnGroupDelete);
    EXPECT_FALSE(exists(QStringLiteral("paraGroup/linked")));
    EXPECT_EQ(programDir.readFile(QStringLiteral("outside/keep.txt")), QByteArray("not a group"));
}

// Folders whose names no group may have are listed and counted by the
// stored index, but restoring or deleting one says why it cannot be used,
// without a question, and leaves everything as it was.
TEST_F(ParaGroups, FoldersWithUnusableNamesAreRefusedWithTheNameRule)
{
    const QString names[] = {QStringLiteral("a b"), QStringLiteral("x..y"), QStringLiteral("semi;colon")};
    for (const QString& name : names)
        writeGroup(name, "group settings");
    useGroup(3);  // "Alpha", "a b", "default", "semi;colon", "x..y", "zeta": "semi;colon"
    LoggingSink sink(log);
    start();
    for (const QString& name : names)
        EXPECT_TRUE(comboItems().contains(name)) << name.toStdString() << " listed";

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        select(name);
        for (ColorButton* button : {screen->btnGroupRestore, screen->btnGroupDelete}) {
            prompts().expectMessage();
            qntest::tap(button);
            EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(722).arg(name)});
            prompts().verifyAndReset();
        }
        EXPECT_TRUE(exists(QStringLiteral("paraGroup/") + name));
        EXPECT_TRUE(comboItems().contains(name));
    }
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), QByteArray("settings in use"));
    EXPECT_EQ(storedIndexText(), QByteArray("3"));
    EXPECT_EQ(storedGroup(), QStringLiteral("semi;colon"));
    EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
}

// Folders whose names no group may have are greyed out in the list from the
// moment the page opens, the others not, and the list fits in every language.
TEST_F(ParaGroups, UnusableFoldersAreGreyedInTheListOnOpening)
{
    for (const char* name : {"a b", "x..y"})
        writeGroup(QLatin1String(name), "group settings");
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        start();
        FuzzyComboBox* list = screen->comboBoxParaGroup;
        ASSERT_EQ(comboItems(), (QStringList{"Alpha", "a b", "x..y", "zeta"}));
        for (int i = 0; i < list->count(); ++i) {
            const bool unusable = !paragroup::isSafeGroupName(list->itemText(i));
            EXPECT_EQ(list->isMarked(i), unusable) << list->itemText(i).toStdString();
            // What the list's delegate draws the item with.
            const QVariant colour = list->model()->index(i, 0).data(Qt::ForegroundRole);
            EXPECT_EQ(colour.isValid(), unusable) << list->itemText(i).toStdString();
        }
        list->showPopup();
        QApplication::processEvents();
        QWidget* popup = list->view()->window();
        ASSERT_TRUE(popup->isVisible());
        const QImage shot = render(popup, QStringLiteral("settings_groups_list"));
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(textFitFailures(popup), "");
        list->hidePopup();
    }
}

// The refusal and failure messages fit the message box in every language.
TEST_F(ParaGroups, MessagesFitTheMessageBox)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        for (int row : {kRowNameRefused, kRowGroupFailed}) {
            WarnBox box(window.get());
            box.setText(lanStr(row));
            box.show();
            QApplication::processEvents();
            render(&box, QStringLiteral("settings_groups_message%1").arg(row));
            EXPECT_EQ(textFitFailures(&box), "") << row;
            EXPECT_TRUE(textsWithoutGlyphs(&box).isEmpty()) << textsWithoutGlyphs(&box).join('\n').toStdString();
            box.hide();
        }
    }
}

}  // namespace
