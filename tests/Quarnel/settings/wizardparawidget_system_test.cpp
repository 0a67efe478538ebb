// The settings screen's machine actions: power-off, language, exit, clock,
// touch calibration and factory reset, each against the order of questions,
// flushes and system actions it must keep.

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

#include <functional>

#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "globals.h"
#include "guiprobe.h"
#include "platformpaths.h"
#include "flushstandin.h"
#include "logcapture.h"
#include "systemactionstest.h"
#include "textrows.h"
#include "widgetprompthook.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;

QString ask(int row, const QString& suffix = QString())
{
    return QStringLiteral("ask:") + lanStr(row) + suffix;
}

QString msg(int row)
{
    return QStringLiteral("msg:") + lanStr(row);
}

class SystemSlotsTest : public qntest::SystemActionsTest
{
protected:
    QByteArray readProgramFile(const QString& relative) const
    {
        QFile file(PlatformPaths::programPath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

struct ActionCase
{
    const char* name;
    std::function<void()> script;  // answers, in order
    void (WizardParaWidget::*slot)();
    std::function<QStringList()> expectedLog;
    QStringList expectedRecords;  // rows of "operate" records
};

TEST_F(SystemSlotsTest, EachSlotKeepsItsOrderForEveryAnswer)
{
    const QString time = QStringLiteral("2031-05-06 07:08:09");
    const QList<ActionCase> cases = {
        {"power-off refused", [] { prompts().expectQuestion(false); }, &WizardParaWidget::SlotShutDown,
         [] { return QStringList{ask(291)}; }, {}},
        {"power-off, restart",
         [] {
             prompts().expectQuestion(true);
             prompts().expectQuestion(true);
         },
         &WizardParaWidget::SlotShutDown,
         [] { return QStringList{ask(291), "StopWTD", "FLushAll", ask(293), "reboot"}; }, {"292"}},
        {"power-off, no restart",
         [] {
             prompts().expectQuestion(true);
             prompts().expectQuestion(false);
         },
         &WizardParaWidget::SlotShutDown,
         [] { return QStringList{ask(291), "StopWTD", "FLushAll", ask(293), "powerOff"}; }, {"292"}},
        {"exit refused", [] { prompts().expectQuestion(false); }, &WizardParaWidget::SlotExit,
         [] { return QStringList{ask(294)}; }, {}},
        {"exit",
         [] {
             prompts().expectQuestion(true);
             prompts().expectMessage();
         },
         &WizardParaWidget::SlotExit,
         [] { return QStringList{ask(294), msg(296), "StopWTD", "FLushAll", "exit 0"}; }, {"295"}},
        {"clock box cancelled", [] { prompts().expectTime(QString()); }, &WizardParaWidget::SlotModifyTime,
         [] { return QStringList{"ask:"}; }, {}},
        {"clock not confirmed",
         [time] {
             prompts().expectTime(time);
             prompts().expectQuestion(false);
         },
         &WizardParaWidget::SlotModifyTime, [] { return QStringList{"ask:", ask(402)}; }, {}},
        {"clock set",
         [time] {
             prompts().expectTime(time);
             prompts().expectQuestion(true);
         },
         &WizardParaWidget::SlotModifyTime,
         [time] {
             return QStringList{"ask:", ask(402), "setClock " + time,
                                "StopWTD", "FLushAll", "reboot"};
         },
         {"401"}},
        {"calibration", [] {}, &WizardParaWidget::SlotCalibration,
         [] { return QStringList{"touchCalibration", "FLushAll", "reboot"}; }, {}},
        {"factory reset refused", [] { prompts().expectQuestion(false); },
         &WizardParaWidget::SlotRestoreFactorySet, [] { return QStringList{ask(551, "?")}; }, {}},
    };

    start(2);
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        clearAllCalls();
        // The reboots are faked: each case starts on a station that has
        // come back, with no reboot on its way.
        SystemActions::releaseReboot();
        c.script();
        // std::invoke, not `->*`: GCC 12's sanitizer build checks the object of a
        // fixture member's `->*` call against a value it sets only for virtual functions.
        std::invoke(c.slot, screen);
        // The clock is set off the screen's thread: its case goes on once
        // the outcome is back.
        qntest::waitFor([&] { return joined(log) == joined(c.expectedLog()); }, 5000);
        EXPECT_EQ(prompts().pending(), 0);
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log), joined(c.expectedLog()));
        QStringList records;
        for (const QString& row : c.expectedRecords)
            records << lanStr(row.toInt());
        EXPECT_EQ(joined(operateRecords()), joined(records));
        if (QString(c.name) == QLatin1String("exit")) {
            for (int camera = 0; camera < 2; ++camera) {
                const QStringList ops = SettingsScreenTest::ops(view(camera));
                const int stop = ops.indexOf("CameraStop");
                EXPECT_GE(stop, 0) << camera;
                EXPECT_GT(ops.indexOf("CameraClose", stop), stop) << camera;
            }
        }
    }
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath("newupdate.tar.gz")));
}

// Another change (a group switch, an update) has claimed the coming restart:
// leaving the program would save the live set over that start's settings,
// and a calibration would restart into it; both do nothing and say why.
TEST_F(SystemSlotsTest, ExitAndCalibrationWhileAnotherChangesRebootIsPendingDoNothing)
{
    const struct
    {
        const char* name;
        std::function<void()> script;
        void (WizardParaWidget::*slot)();
        QStringList expectedLog;
    } cases[] = {
        {"exit",
         [] {
             prompts().expectQuestion(true);
             prompts().expectMessage();
         },
         &WizardParaWidget::SlotExit, {ask(294), msg(textrow::kRebootPending)}},
        {"calibration", [] { prompts().expectMessage(); }, &WizardParaWidget::SlotCalibration,
         {msg(textrow::kRebootPending)}},
    };
    start(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        clearAllCalls();
        ASSERT_TRUE(SystemActions::claimReboot());
        c.script();
        std::invoke(c.slot, screen);
        EXPECT_EQ(prompts().pending(), 0);
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log), joined(c.expectedLog));
        EXPECT_TRUE(operateRecords().isEmpty());
        EXPECT_TRUE(SystemActions::rebootPending()) << "the other change keeps its restart";
        SystemActions::releaseReboot();
    }
}

TEST_F(SystemSlotsTest, ClockSetFromTheBoxAndFailureRebootsNothing)
{
    start(1);
    prompts().expectTime(QStringLiteral("2030-01-02 03:04:05"));
    prompts().expectQuestion(true);
    prompts().expectMessage();
    systemActions.setClockResult(false);
    screen->SlotModifyTime();
    const QStringList expected{"ask:", ask(402), "setClock 2030-01-02 03:04:05", msg(691)};
    ASSERT_TRUE(qntest::waitFor([&] { return log.size() == expected.size(); })) << joined(log);
    EXPECT_EQ(joined(log), joined(expected));
    EXPECT_TRUE(operateRecords().isEmpty());
    EXPECT_FALSE(SystemActions::rebootPending());
}

// "date" answers, "hwclock" hangs to its limit: the screen stayed live the
// whole time, and it says the system clock moved while the hardware clock
// kept the old time, restarting nothing (a restart would bring the old time
// back). Real clock steps in station mode; no command reaches the host.
TEST_F(SystemSlotsTest, ClockWithAHungHwclockKeepsTheScreenLiveAndSaysTheTimeIsNotSaved)
{
    start(1);
    qntest::StationModeActions stationMode(&systemActions);
    qntest::commands().setHandler(qntest::hungHwclock());

    // The clock button sits on the advanced page, behind its login.
    accounts.setLoginResult(true);
    qntest::tap(screen->btnToAdvance);
    ASSERT_TRUE(screen->btnModifyTime->isVisible());
    prompts().expectTime(QStringLiteral("2030-01-02 03:04:05"));
    prompts().expectQuestion(true);
    prompts().expectMessage();
    // The tap returns while "hwclock" still hangs; from then on the probe
    // watches the screen. The tap's own work, the time editor and the
    // question, stays out of the probe (on a loaded sanitizer build it alone
    // takes up to 300 ms) and is held to what it takes: 11-15 ms on a plain
    // build, up to 51 ms on two busy cores. Any wait for the commands on the
    // screen's thread, even one much shorter than their limit, shows here.
    QElapsedTimer tapped;
    tapped.start();
    qntest::tap(screen->btnModifyTime);
    EXPECT_LT(tapped.elapsed(), qntest::scaled(200));
    qntest::GuiProbe probe;
    EXPECT_FALSE(screen->btnModifyTime->isEnabled()) << "one clock change at a time";
    ASSERT_TRUE(qntest::waitFor([&] { return prompts().pending() == 0; }, 10000)) << joined(log);
    probe.stop();

    // A wait for "hwclock" holds the thread for the clock's whole limit of
    // 3 s; two busy cores alone leave gaps of up to 130 ms.
    EXPECT_LT(probe.longestGap(), qntest::scaled(250));
    EXPECT_EQ(joined(log), joined(QStringList{"ask:", ask(402), msg(textrow::kClockNotSaved)}));
    EXPECT_EQ(qntest::commands().lines(),
              (QStringList{"date -s 2030-01-02 03:04:05", "hwclock --systohc"}));
    EXPECT_EQ(joined(operateRecords()), joined(QStringList{lanStr(401)}));
    EXPECT_TRUE(screen->btnModifyTime->isEnabled());
    EXPECT_FALSE(SystemActions::rebootPending());
}

TEST_F(SystemSlotsTest, FactoryResetCopiesTheVerifiedPackageBeforeTheReboot)
{
    start(1);
    QByteArray package(300000, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 131 % 251);
    ASSERT_TRUE(programDir.writeFile("paraGroup/default/20clearsh.tar.gz", package));

    prompts().expectQuestion(true);
    screen->SlotRestoreFactorySet();
    EXPECT_EQ(joined(log), joined(QStringList{ask(551, "?"), "FLushAll", "sync", "reboot"}));
    EXPECT_EQ(readProgramFile("newupdate.tar.gz"), package);
    // Nothing else of the copy is left beside it.
    EXPECT_EQ(QDir(PlatformPaths::programDir()).entryList({QStringLiteral("*newupdate*")},
                                                          QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{"newupdate.tar.gz"});
}

// Whatever keeps the factory package from being armed, nothing restarts and
// no package armed earlier is left for the next start to install instead;
// the failure is logged.
TEST_F(SystemSlotsTest, FactoryResetWithoutAUsablePackageRebootsNothing)
{
    start(1);
    const QString outside = QDir(programDir.root()).filePath("secret.tar.gz");
    ASSERT_TRUE(programDir.writeFile("root/secret.tar.gz", "outside"));
    // The copy reads back other bytes than the package's.
    const qntest::FlushStandIn::Action spoilPackage = [](int fd, const QString& path) {
        return !path.contains(QLatin1String("newupdate.tar.gz")) || qntest::spoilByte(fd, 10);
    };
    struct Case
    {
        const char* name;
        std::function<void()> setup;
        qntest::FlushStandIn::Action flush;
    };
    const Case cases[] = {
        {"no package at all", [] {}, nullptr},
        {"a link leading out of the program folder's package place",
         [&] {
             QDir().mkpath(PlatformPaths::programPath("paraGroup/default"));
             QFile::link(outside, PlatformPaths::programPath("paraGroup/default/20clearsh.tar.gz"));
         },
         nullptr},
        {"the copy reads back other bytes",
         [&] {
             QFile::remove(PlatformPaths::programPath("paraGroup/default/20clearsh.tar.gz"));
             programDir.writeFile("paraGroup/default/20clearsh.tar.gz", QByteArray(5000, 'p'));
         },
         spoilPackage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // An update armed earlier, of another kind.
        ASSERT_TRUE(programDir.writeFile("newupdate.zip", "PK an older update"));
        log.clear();
        prompts().expectQuestion(true);
        prompts().expectMessage();
        qntest::LogCapture logged;
        {
            qntest::FlushStandIn flush(c.flush);
            screen->SlotRestoreFactorySet();
        }
        EXPECT_EQ(joined(log), joined(QStringList{ask(551, "?"), msg(691)}));
        const QStringList armed = QDir(PlatformPaths::programDir()).entryList({QStringLiteral("*newupdate*")},
                                                                              QDir::AllEntries | QDir::Hidden | QDir::System);
        EXPECT_TRUE(armed.isEmpty()) << armed.join(' ').toStdString();
        EXPECT_TRUE(logged.has(QtWarningMsg, QStringLiteral("factory reset failed"))) << logged.dump();
    }
}

TEST_F(SystemSlotsTest, LanguageChangeRecordsInTheOldLanguageAndRewritesFunctionNames)
{
    start(1);
    CammerSingleton& store = *view(0)->channel().pSingleton;
    store.roiCount[0] = 1;
    store.roiType[0][0] = CammerSingleton::kRoiRect;
    store.funcIndex[0][0] = 2;
    const QString chinese = CammerSingleton::GetFuncNameFromIndex(2);
    gLan = 1;
    const QString english = CammerSingleton::GetFuncNameFromIndex(2);
    gLan = 0;
    ASSERT_NE(chinese, english);
    ASSERT_TRUE(store.SaveDatatoDB());
    const auto storedRois = [this] {
        return sqlite(paramDb(), "select value from cameraparam").join('\n');
    };
    ASSERT_TRUE(storedRois().contains(chinese));

    ComboBox* combo = screen->comboBoxLan;
    // The language in use: nothing asked, nothing done.
    screen->SlotChangeLan(combo->currentIndex());
    EXPECT_TRUE(log.isEmpty());

    // Refused: the combo keeps the choice, nothing else changes.
    prompts().expectQuestion(false);
    combo->setCurrentIndex(combo->findData(1));
    EXPECT_EQ(joined(log), joined(QStringList{ask(318)}));
    EXPECT_EQ(combo->currentData().toInt(), 1);
    EXPECT_EQ(gLan, 0);
    EXPECT_TRUE(operateRecords().isEmpty());

    // Accepted: choose another item then language 1 again.
    log.clear();
    combo->blockSignals(true);
    combo->setCurrentIndex(combo->findData(0));
    combo->blockSignals(false);
    prompts().expectQuestion(true);
    combo->setCurrentIndex(combo->findData(1));
    EXPECT_EQ(joined(log), joined(QStringList{"ask:" + gaLanStr[318 * kLanguages + 0], "StopWTD", "FLushAll",
                                "reboot"}));
    EXPECT_EQ(gLan, 1);
    EXPECT_EQ(joined(operateRecords()), joined(QStringList{gaLanStr[319 * kLanguages + 0]}));
    EXPECT_EQ(storedParams().value("lanIndex").toInt(), 1);
    EXPECT_TRUE(storedRois().contains(english));
    EXPECT_FALSE(storedRois().contains(chinese));
}

// The stores cannot be written in the new language: the station keeps its
// language, reboots nothing and records no change.
TEST_F(SystemSlotsTest, LanguageChangeWithAnUnsavedStoreKeepsTheLanguage)
{
    start(1);
    sqlite(paramDb(), QStringLiteral("DROP TABLE cameraparam;"));
    ComboBox* combo = screen->comboBoxLan;
    ASSERT_EQ(gLan, 0);

    prompts().expectQuestion(true);
    prompts().expectMessage();
    combo->setCurrentIndex(combo->findData(1));
    EXPECT_EQ(joined(log), joined(QStringList{ask(318), msg(691)}));
    EXPECT_EQ(gLan, 0);
    EXPECT_EQ(combo->currentData().toInt(), 0);
    EXPECT_EQ(storedParams().value("lanIndex").toInt(), 0);
    EXPECT_TRUE(operateRecords().isEmpty());
}

// The new language lives in the stored "lanIndex": when the set cannot be
// stored the station keeps its language, reboots nothing, records nothing
// and the combo shows the language in use again.
TEST_F(SystemSlotsTest, LanguageChangeThatCannotBeStoredKeepsTheLanguage)
{
    start(1);
    sqlite(paramDb(), QStringLiteral("DROP TABLE sysparam;"));
    ComboBox* combo = screen->comboBoxLan;
    ASSERT_EQ(gLan, 0);

    prompts().expectQuestion(true);
    prompts().expectMessage();
    qntest::LogCapture logged;
    combo->setCurrentIndex(combo->findData(1));
    EXPECT_EQ(joined(log), joined(QStringList{ask(318), msg(691)}));
    EXPECT_EQ(gLan, 0);
    EXPECT_EQ(combo->currentData().toInt(), 0);
    EXPECT_TRUE(operateRecords().isEmpty());
    EXPECT_TRUE(logged.has(QtWarningMsg, QStringLiteral("not stored"))) << logged.dump();
}

TEST_F(SystemSlotsTest, MessagesFitTheMessageBox)
{
    // The machine actions' own messages, the update's and a failed restart's
    // or power-off's included.
    const int rows[] = {296, 668, 690, 691, 710, 711, textrow::kClockNotSaved, textrow::kRebootPending};
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        for (int row : rows) {
            WarnBox box(window.get());
            box.setText(lanStr(row));
            box.show();
            QApplication::processEvents();
            render(&box, QStringLiteral("settings_system_message%1").arg(row));
            EXPECT_EQ(textFitFailures(&box), "") << row;
            box.hide();
        }
    }
}

// The editor's and the group list's messages.
TEST_F(SystemSlotsTest, EditorAndGroupMessagesFitTheMessageBox)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        const std::pair<int, QString> texts[] = {
            {720, lanStr(720)},
            {721, lanStr(721)},
            {722, lanStr(722).arg(QStringLiteral("Mould 12 (old)"))},
            {731, lanStr(731)},  // a template not saved
            {732, lanStr(732)},  // a template file not deleted
            {733, lanStr(733)},  // ignore points not saved
        };
        for (const auto& [row, text] : texts) {
            ASSERT_FALSE(text.isEmpty()) << row;
            WarnBox box(window.get());
            box.setText(text);
            box.show();
            QApplication::processEvents();
            render(&box, QStringLiteral("settings_editor_message%1").arg(row));
            EXPECT_EQ(textFitFailures(&box), "") << row;
            box.hide();
        }
    }
}

TEST_F(SystemSlotsTest, UpdateChooserOpensOnTheStick)
{
    const QString stick = PlatformPaths::mountPoint(0);
    ASSERT_TRUE(programDir.writeFile("root/mnt0/app.tar.gz", "package"));
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        PromptRequest request;
        request.kind = PromptKind::File;
        request.title = QCoreApplication::translate("QWidget", "选择投影数据文件目录");
        request.text = QCoreApplication::translate("QWidget", "更新包(*.[r,t]ar* *.zip)");
        request.choices = QStringList{stick};
        QString shownDirectory;
        QString shownTitle;
        qntest::whenShown<QFileDialog>([&](QFileDialog* dialog) {
            shownDirectory = dialog->directory().absolutePath();
            shownTitle = dialog->windowTitle();
            EXPECT_EQ(dialog->size(), QSize(gShowW - 50, gShowH - 100));
            EXPECT_EQ(dialog->font().pixelSize(), 30);
            render(dialog, QStringLiteral("settings_update_chooser"));
            EXPECT_EQ(textFitFailures(dialog), "");
            dialog->reject();
        });
        const PromptAnswer answer = WidgetPromptHook::chooseFile(request);
        EXPECT_EQ(answer.result, 0);
        EXPECT_EQ(QDir(shownDirectory).canonicalPath(), QDir(stick).canonicalPath());
        EXPECT_EQ(shownTitle, request.title);
    }
}

}  // namespace
