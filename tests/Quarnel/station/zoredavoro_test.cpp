// The main window: construction per machine mode, the camera rule, folders
// and the first-start date, the connections that matter, the export items,
// the flush before a restart and the screen wake-up.
#include <vector>

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "alarmboxapi.h"
#include "alarmwarnbox.h"
#include "cameramanager.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "dialog.h"
#include "editortoolsapi.h"
#include "editorwindowapi.h"
#include "flushstandin.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitwindowapi.h"
#include "mainio.h"
#include "numberinput.h"
#include "panels.h"
#include "parametermanager.h"
#include "remotewindowapi.h"
#include "saveimageworker.h"
#include "settingsapplyapi.h"
#include "settingswindowapi.h"
#include "splashframe.h"
#include "stationshutdown.h"
#include "viewcycleapi.h"
#include "viewtouchapi.h"
#include "viewzoomapi.h"
#include "windowtestsupport.h"

namespace {

using wintest::simCamera;

// Adds nothing to wintest::WindowTest; every case below relies on that base for build(),
// destroyWindow(), setMode(), useCameras() and the shared live, registers, programDir, manager and
// parameters members.
class ZoReDavoroTest : public wintest::WindowTest
{
};

// Collects each view slot's camera serial in slot order. An empty slot gives an empty string, so
// the list always has one entry per slot: with no camera open it is eight empty strings.
QStringList viewSerials(const ZoReDavoro& window)
{
    QStringList serials;
    for (CammerWidget* view : window.cammerWidgets)
        serials << (view ? QString::fromLatin1(view->cameraSn) : QString());
    return serials;
}

// ---- Construction ----

struct ModeCase
{
    // Shown by SCOPED_TRACE so a failing row can be told apart.
    const char* name;
    // This field and the next three go to setMode() in this order; the fields after them are the
    // cycle-state values expected right after build().
    int mode;
    int isUse0;
    int isLeftR;
    int detectNum;
    int curDetect;
    int curMultiDetect;
    int isLeftSide;
    // Expected index into lanStr() for the text shown after the mode prefix in modeLabel.
    int modeRow;  // text row of the mode name
};

TEST_F(ZoReDavoroTest, StartValuesFollowTheMachineMode)
{
    // Only mode, product use and side change between rows; in the one multi-detection row, five
    // detections give a start curMultiDetect of 4.
    const ModeCase cases[] = {
        {"standard, product used", 0, 1, 0, 2, 0, 0, 1, 384},
        {"standard, cavity only", 0, 0, 0, 2, 1, 0, 1, 384},
        {"two-colour, left", 1, 1, 0, 2, 0, 0, 1, 385},
        {"two-colour, right, cavity only", 1, 0, 1, 2, 3, 0, 0, 385},
        {"turntable, right, product used", 2, 1, 1, 2, 2, 0, 0, 386},
        {"multi-detection, five", 3, 1, 0, 5, 0, 4, 1, 472},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own window and tears it down before the next row is built.
        setMode(c.mode, c.isUse0, c.isLeftR, c.detectNum);
        ZoReDavoro* w = build();
        EXPECT_EQ(w->cycle->state().curDetect, c.curDetect);
        EXPECT_EQ(w->cycle->state().curMultiDetect, c.curMultiDetect);
        EXPECT_EQ(w->cycle->state().isLeftSide, c.isLeftSide);
        // Every mode starts with pendingDetect equal to the global gDNum.
        EXPECT_EQ(w->cycle->state().pendingDetect, gDNum);
        EXPECT_EQ(w->modeLabel->text(), ZoReDavoro::tr("模式: ") + lanStr(c.modeRow));
        // The manager is deleted and set to null after the window so the next row's build() does
        // not meet the previous row's camera manager.
        destroyWindow();
        delete manager;
        manager = nullptr;
    }
}

TEST_F(ZoReDavoroTest, ConstructionLeavesTheStationDetectingWithItsTimers)
{
    // pydNum is the screen-off delay in seconds: 30 here shows up as the 30000 ms lcdTimer
    // interval further down.
    live.pydNum = 30;
    // The group index is published in Modbus status register 2, and the temperature count becomes
    // gTempNum.
    live.groupIndex = 7;
    live.numTemp = 4;
    // The start time is in tenths of a second and is read on both sides of build(). The upper
    // check allows one tenth of slack past the second reading.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() / 100;
    ZoReDavoro* w = build();
    const qint64 after = QDateTime::currentMSecsSinceEpoch() / 100;

    EXPECT_EQ(gpWin, w);
    EXPECT_EQ(SettingsWindowApi::instance(), w->settingsApi());
    EXPECT_EQ(EditorWindowApi::instance(), w->editorApi());
    EXPECT_NE(AlarmBoxApi::instance(), nullptr);
    EXPECT_NE(RemoteWindowApi::instance(), nullptr);
    EXPECT_EQ(w->size(), QSize(gShowW, gShowH));
    EXPECT_EQ(QSize(gShowW, gShowH), QSize(1920, 1080));
    EXPECT_EQ(gTempNum, 4);
    EXPECT_TRUE(gisRunWTD);
    EXPECT_FALSE(gisTempAlarm);
    EXPECT_EQ(w->cycle->state().runState, 1);
    EXPECT_EQ(w->cycle->state().alarmState, 0);
    EXPECT_EQ(w->cycle->state().noDelayDetect, -1);
    EXPECT_EQ(w->cycle->state().pendingTrigger, -1);
    EXPECT_EQ(w->cycle->state().chainTrigger, -1);
    EXPECT_TRUE(w->cycle->state().isCameraOk);
    EXPECT_EQ(w->gridSize, 10);
    EXPECT_DOUBLE_EQ(w->scale, 1.0);

    // Tenths of a second since the epoch no longer fit 32 bits.
    EXPECT_GE(w->cycle->state().cycleStartTime, before);
    EXPECT_LE(w->cycle->state().cycleStartTime, after + 1);
    EXPECT_GT(w->cycle->state().cycleStartTime, qint64(INT32_MAX));

    // Entry i of the gray table is opaque gray (i, i, i): for example, index 200 gives qRgba(200,
    // 200, 200, 255).
    ASSERT_EQ(w->grayColorTable.size(), 256);
    EXPECT_EQ(w->grayColorTable.at(0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(w->grayColorTable.at(200), qRgba(200, 200, 200, 255));

    // The first pass is due at once; the pulse timers wait for the cycle.
    EXPECT_TRUE(w->cycle->state().runTimer->isSingleShot());
    EXPECT_TRUE(w->cycle->state().runTimer->isActive());
    // showTimer is a 2 s single shot that only starts once there is a result to show.
    EXPECT_TRUE(w->showTimer->isSingleShot());
    EXPECT_EQ(w->showTimer->interval(), 2000);
    EXPECT_FALSE(w->showTimer->isActive());
    EXPECT_TRUE(w->checkTempTimer->isActive());
    EXPECT_EQ(w->checkTempTimer->interval(), 5000);
    EXPECT_TRUE(w->fpsTimer->isActive());
    EXPECT_EQ(w->fpsTimer->interval(), 1000);
    EXPECT_TRUE(w->lcdTimer->isActive());
    EXPECT_EQ(w->lcdTimer->interval(), 30000);
    // These four timers each fire once per arming.
    for (QTimer* t : {w->cycle->state().clearNGAlarmTimer, w->cycle->state().safeDoorTimer, w->cycle->state().outputResetTimer, w->cycle->state().reCheckDelayTimer})
        EXPECT_TRUE(t->isSingleShot());
    // Every one of these timers stays idle until the cycle or the operator starts it.
    for (QTimer* t : {w->noInputTimer, w->logoutTimer, w->cycle->state().delayOutput3Timer, w->cycle->state().reserveOutputTimer,
                      w->cycle->state().outNGTimer, w->cycle->state().notAllowCloseTimer, w->cycle->state().notAllowThimbleTimer, w->cycle->state().sysFunc4OutputTimer})
        EXPECT_FALSE(t->isActive());

    // Modbus: started once, running, the group and the camera's state.
    EXPECT_EQ(registers.initializeCalls(), 1);
    // Register 0 set to 1 means running. Registers 20 and up hold each camera's detectState, one
    // per slot, and -1 marks a slot with no camera.
    EXPECT_EQ(registers.status(0), 1);
    EXPECT_EQ(registers.status(2), 7);
    EXPECT_EQ(registers.status(20), w->cammerWidgets[0]->detectState);
    EXPECT_EQ(registers.status(21), -1);

    // The image saver runs in its own thread.
    ASSERT_NE(w->saveImageThread, nullptr);
    EXPECT_TRUE(w->saveImageThread->isRunning());
    ASSERT_NE(w->saveImageWorker, nullptr);
    // The worker's thread affinity is the saver thread, so queued calls to it run off the GUI
    // thread.
    EXPECT_EQ(w->saveImageWorker->thread(), w->saveImageThread);

    // The shared boxes and pads belong to the window now.
    EXPECT_EQ(gpWarnBox->parentWidget(), w);
    EXPECT_FALSE(gpWarnBox->isVisible());
    EXPECT_EQ(gpChooseBox->parentWidget(), w);
    // The choose box keeps the stay-on-top flag after it is reparented to the window.
    EXPECT_TRUE(gpChooseBox->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(gpNumPad->parentWidget(), w);
    EXPECT_EQ(gpNumCharPad->parentWidget(), w);
    EXPECT_EQ(gpProductAlarmWarnBox->parentWidget(), w);
    EXPECT_NE(gpLostCameraWarnBox, nullptr);
    EXPECT_NE(gpControlIO, nullptr);
}

TEST_F(ZoReDavoroTest, ScreenOffDelayZeroLeavesTheScreenTimerStopped)
{
    // A delay of zero turns the screen-off feature off, so lcdTimer is never started.
    live.pydNum = 0;
    ZoReDavoro* w = build();
    EXPECT_FALSE(w->lcdTimer->isActive());
}

TEST_F(ZoReDavoroTest, ConstructionReportsItsStepsOnTheSplash)
{
    SplashFrame splash;
    // The global splash pointer is cleared before the local splash goes out of scope, so no later
    // code can reach a destroyed frame.
    g_splashframe = &splash;
    qntest::LogCapture log;
    build();
    g_splashframe = nullptr;

    // Progress ends at 90, the last step reported. The log holds exactly the five steps at 71, 75,
    // 78, 80 and 90, in this order.
    EXPECT_EQ(splash.progress(), 90);
    EXPECT_EQ(log.find(QtInfoMsg, QStringLiteral("splash ")),
              (QStringList{QStringLiteral("splash 71 ") + ZoReDavoro::tr("加载界面中..."),
                           QStringLiteral("splash 75 ") + ZoReDavoro::tr("加载记录..."),
                           QStringLiteral("splash 78 ") + ZoReDavoro::tr("配置通讯"),
                           QStringLiteral("splash 80 ") + lanStr(649), QStringLiteral("splash 90 ") + lanStr(650)}));
}

TEST_F(ZoReDavoroTest, ModbusThatDoesNotListenLeavesTheStationRunning)
{
    // The fake register server refuses to listen. initialize() is still called once, and
    // construction goes on with only a warning.
    registers.setListens(false);
    qntest::LogCapture log;
    ZoReDavoro* w = build();
    EXPECT_EQ(registers.initializeCalls(), 1);
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Modbus server does not listen"))) << log.dump();
    // The status bank is kept for when a client gets through.
    EXPECT_EQ(registers.status(0), 1);
    EXPECT_TRUE(w->cycle->state().runTimer->isActive());
}

TEST_F(ZoReDavoroTest, GuardedOperationsPassOnlyWithoutCheckWhileNoAccountManagerRuns)
{
    // Without an account manager, checkLogin() passes only noneAction. Each refused action logs
    // its value in hex: a value of 18 would read "operation 0x12 refused".
    struct Case
    {
        const char* name;
        OperateAction action;
        bool passes;
    };
    const Case cases[] = {
        {"no check needed", noneAction, true},
        {"stop detection", stopDetect, false},
        {"system parameters", systemParam, false},
        {"delete template", deleteTemplate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qntest::LogCapture log;
        EXPECT_EQ(AccountGuardApi::checkLogin(c.action), c.passes);
        // The action is formatted with arg(int, 0, 16), so the log text carries no leading zeros.
        const QString refused = QStringLiteral("operation 0x%1 refused").arg(int(c.action), 0, 16);
        EXPECT_EQ(log.has(QtWarningMsg, refused), !c.passes) << log.dump();
    }

    // An account manager decides for itself.
    qntest::FakeAccountGuard guard;
    guard.setLoginResult(true);
    EXPECT_TRUE(AccountGuardApi::checkLogin(stopDetect));
    guard.setLoginResult(false);
    EXPECT_FALSE(AccountGuardApi::checkLogin(systemParam));
    EXPECT_EQ(guard.loginActions(), (QList<int>{stopDetect, systemParam}));
}

// ---- Camera rule ----

TEST_F(ZoReDavoroTest, FirstOfTwoCamerasFailsAndTheSecondBecomesCameraZero)
{
    // Both serials are saved, but the first simulated camera fails to open, so only CAMERA-B comes
    // up.
    useCameras(QJsonArray{simCamera("CAMERA-A", {{"openFails", true}}), simCamera("CAMERA-B")}, 1,
               {"CAMERA-A", "CAMERA-B"});
    // One camera fewer than saved: the operator is asked and goes on.
    qntest::prompts().expectQuestion(true);
    ZoReDavoro* w = build();

    // The surviving camera moves down to slot 0 with camera index 0, and slot 1 stays empty.
    EXPECT_EQ(numCamera, 1);
    EXPECT_EQ(viewSerials(*w).mid(0, 2), (QStringList{"CAMERA-B", QString()}));
    EXPECT_EQ(w->cammerWidgets[0]->channel().cameraIndex, 0);
    EXPECT_EQ(camtest::serials(manager->cameraList), QStringList{"CAMERA-B"});
    // Going on neither saves the smaller set nor restarts.
    EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(", ").toStdString();
    EXPECT_TRUE(parameters->dbIn.isOpen());
    EXPECT_EQ(w->curCamera, 0);  // one camera: full screen
    EXPECT_EQ(registers.status(20), w->cammerWidgets[0]->detectState);
    EXPECT_EQ(registers.status(21), -1);
    // Only one CammerWidget child exists, so the empty slots hold null rather than hidden views.
    EXPECT_EQ(w->findChildren<CammerWidget*>().size(), 1);
}

TEST_F(ZoReDavoroTest, NineCamerasGiveEightViews)
{
    QJsonArray cameras;
    QStringList serials;
    // Nine simulated 64x48 cameras are named CAMERA-N1 to CAMERA-N9.
    for (int i = 1; i <= 9; ++i) {
        const QString sn = QStringLiteral("CAMERA-N%1").arg(i);
        cameras.append(simCamera(sn, {{"width", 64}, {"height", 48}}));
        serials << sn;
    }
    // The eight saved ones are the eight the station goes on with: nothing
    // to ask (a restart could never take the ninth in).
    useCameras(cameras, 1, serials.mid(0, 8));
    ZoReDavoro* w = build();

    // The camera count stops at eight, the number of view slots, and the slots keep the serials in
    // their given order.
    EXPECT_EQ(numCamera, 8);
    EXPECT_EQ(viewSerials(*w), serials.mid(0, 8));
    EXPECT_EQ(w->findChildren<CammerWidget*>().size(), 8);
    // The ninth is never opened and the manager keeps the eight.
    EXPECT_EQ(camtest::serials(manager->cameraList), serials.mid(0, 8));
    EXPECT_EQ(w->curCamera, 8);  // all tiled
    EXPECT_EQ(w->enabledCameraCount, 8);
    // Registers 20 to 27 each hold a camera state of at least 0. Register 28, one past the eighth
    // camera, stays at -1.
    for (int c = 0; c < 8; ++c)
        EXPECT_GE(registers.status(20 + c), 0) << c;
    EXPECT_EQ(registers.status(28), -1);
}

TEST_F(ZoReDavoroTest, EnabledCamerasCountOnlyThoseSwitchedOn)
{
    useCameras(QJsonArray{simCamera("CAMERA-E1", {{"width", 64}, {"height", 48}}),
                          simCamera("CAMERA-E2", {{"width", 64}, {"height", 48}})},
               1, {"CAMERA-E1", "CAMERA-E2"});
    // Camera slot 0 is switched off, so only slot 1 counts toward enabledCameraCount even though
    // both cameras open.
    live.isCameraEnable[0] = 0;
    ZoReDavoro* w = build();
    EXPECT_EQ(numCamera, 2);
    EXPECT_EQ(w->enabledCameraCount, 1);
    // The one enabled camera fills the screen from the first layout on.
    EXPECT_EQ(w->curCamera, 1);
    EXPECT_EQ(w->cammerWidgets[1]->geometry(), QRect(0, 0, gShowW, gShowH));
}

TEST_F(ZoReDavoroTest, NoCameraOpensWarnsAndRunsWithoutViews)
{
    // The only camera fails to open, so nothing opens at all.
    useCameras(QJsonArray{simCamera("CAMERA-X", {{"openFails", true}})}, 1, {"CAMERA-X"});
    // The saved camera is missing: the operator is asked and goes on.
    qntest::prompts().expectQuestion(true);
    ZoReDavoro* w = build();

    // With no camera open, the manager switches to simulation with an empty list, and all eight
    // slots are left without a view.
    EXPECT_EQ(numCamera, 0);
    EXPECT_EQ(w->curCamera, 0);
    EXPECT_EQ(viewSerials(*w), QVector<QString>(8).toList());
    EXPECT_TRUE(manager->isSimulateCamera);
    EXPECT_TRUE(manager->cameraList.isEmpty());
    // The warning was on screen during construction and is hidden at its end.
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(ZoReDavoro::tr("相机打开失败，请检查连线！")));
    EXPECT_FALSE(gpWarnBox->isVisible());
}

// ---- Folders and the first-start date ----

TEST_F(ZoReDavoroTest, CreatesResultFoldersAndWritesTheFirstStartDate)
{
    useCameras(QJsonArray{simCamera("CAMERA-F1", {{"width", 64}, {"height", 48}}),
                          simCamera("CAMERA-F2", {{"width", 64}, {"height", 48}})},
               1, {"CAMERA-F1", "CAMERA-F2"});
    // The date is written whole: at its flush there is no "time.txt" yet, so
    // a power cut leaves none, never half a date.
    qntest::WholeWriteWatch watch(programDir.filePath("time.txt"));
    ZoReDavoro* w = build();

    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // The date is today's date in yyyy-MM-dd form, both in the member and as the whole file.
    EXPECT_EQ(w->firstRunDate, today);
    EXPECT_EQ(programDir.readFile("time.txt"), today.toUtf8());
    // One flush was seen, and time.txt did not exist yet at that moment.
    EXPECT_EQ(watch.heldAtFlush(), (QVector<std::optional<QByteArray>>{std::nullopt}));
    // No hidden ".time.txt*" side file is left behind in the program folder.
    EXPECT_EQ(QDir(programDir.path()).entryList({QStringLiteral(".time.txt*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // With two cameras the tree holds alarmimage/cameraN/detectM/{NG,OK} for detections 1 to 8,
    // and the checked view folder names run from cammer11 to cammer28.
    for (const char* dir : {"alarmimage/camera1/detect1/NG", "alarmimage/camera2/detect8/OK", "cammer11",
                            "cammer28", "originalimage/cammer11", "originalimage/cammer28", "RECORD",
                            "cnt_net/workspace"})
        EXPECT_TRUE(QFileInfo(programDir.filePath(dir)).isDir()) << dir;
    // No folders are made for a camera slot beyond the two in use.
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath("alarmimage/camera3")));
    // resultDirs is indexed [camera][detection][0 for NG, 1 for OK], counting from zero: [1][7][0]
    // is camera2/detect8/NG.
    EXPECT_EQ(QDir::cleanPath(w->resultDirs[1][7][0].absolutePath()),
              QDir::cleanPath(programDir.filePath("alarmimage/camera2/detect8/NG")));
    EXPECT_EQ(QDir::cleanPath(w->resultDirs[0][0][1].absolutePath()),
              QDir::cleanPath(programDir.filePath("alarmimage/camera1/detect1/OK")));
}

TEST_F(ZoReDavoroTest, ExistingFirstStartDateIsOnlyRead)
{
    // A date followed by extra text already exists in time.txt.
    ASSERT_TRUE(programDir.writeFile("time.txt", "2021-03-04 installed by service\n"));
    ZoReDavoro* w = build();
    // Only the leading yyyy-MM-dd part becomes firstRunDate, and the file is left byte for byte as
    // it was.
    EXPECT_EQ(w->firstRunDate, "2021-03-04");
    EXPECT_EQ(programDir.readFile("time.txt"), QByteArray("2021-03-04 installed by service\n"));
}

// ---- Connections ----

TEST_F(ZoReDavoroTest, DestroyedKeypadsAreMadeAgain)
{
    build();
    NumberInput* pad = gpNumPad;
    // Deleting the shared pad replaces the global right away with a new, parentless pad.
    delete pad;
    ASSERT_NE(gpNumPad, nullptr);
    EXPECT_NE(gpNumPad, pad);
    EXPECT_EQ(gpNumPad->parentWidget(), nullptr);

    NumCharInput* charPad = gpNumCharPad;
    delete charPad;
    ASSERT_NE(gpNumCharPad, nullptr);
    EXPECT_NE(gpNumCharPad, charPad);

    // The new one is watched too.
    NumberInput* second = gpNumPad;
    delete second;
    EXPECT_NE(gpNumPad, nullptr);
    EXPECT_NE(gpNumPad, second);
}

TEST_F(ZoReDavoroTest, ExportLabelFollowsTheExports)
{
    ZoReDavoro* w = build();
    // Arguments are (total, done): 50 of 200 shows 25. Two of three shows 66, because 66.67 is
    // truncated rather than rounded.
    w->slotExportProgress(200, 50);
    EXPECT_EQ(w->exportLabel->text(), ZoReDavoro::tr("生产统计导出中%1%").arg(25));
    w->slotExportProgress(3, 2);
    EXPECT_EQ(w->exportLabel->text(), ZoReDavoro::tr("生产统计导出中%1%").arg(66));
    // Finishing clears the label. Starting shows a fixed text with no percentage.
    w->slotExportFinished();
    EXPECT_TRUE(w->exportLabel->text().isEmpty());
    w->slotExportStarted();
    EXPECT_EQ(w->exportLabel->text(), ZoReDavoro::tr("数据导出中"));
}

TEST_F(ZoReDavoroTest, LoginRecordsOnlyForRealAccountsWithPasswordsOn)
{
    struct Case
    {
        const char* name;
        int pswUsed;
        bool login;
        QString account;
        int type;
        QStringList expected;
    };
    // Texts are the account name followed by the fixed login or logout phrase.
    const QString in = ZoReDavoro::tr("成功登录");
    const QString out = ZoReDavoro::tr("成功登出");
    // "_admin" is recorded as "admin", without the underscore. An empty account, or passwords
    // switched off, records nothing.
    const Case cases[] = {
        {"built-in administrator logs in", 1, true, "_admin", 2, {"admin" + in}},
        {"operator logs out", 1, false, "op1", 1, {"op1" + out}},
        {"empty account", 1, true, "", 0, {}},
        {"passwords off", 0, true, "op1", 1, {}},
    };
    ZoReDavoro* w = build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh record sink, so only its own records are compared.
        records = std::make_unique<qntest::FakeRecordSink>();
        live.isPswUsed = c.pswUsed;
        if (c.login)
            w->slotAccountLogIn(c.account, c.type);
        else
            w->slotAccountLogOut(c.account, c.type);
        EXPECT_EQ(records->texts(), c.expected);
        // Every login or logout record has the type "info".
        for (const qntest::FakeRecordSink::Record& r : records->records())
            EXPECT_EQ(r.type, "info");
    }
}

TEST_F(ZoReDavoroTest, ImageDiskRecordsAndWarnsWhenItGoes)
{
    // With the disk-lost alarm on, both disk events are recorded, and removal also shows a warning
    // prompt.
    live.isDiskLostAlarm = 1;
    ZoReDavoro* w = build();
    records = std::make_unique<qntest::FakeRecordSink>();
    w->slotDiskStateChange(true);
    w->slotDiskStateChange(false);
    EXPECT_EQ(records->texts(),
              (QStringList{ZoReDavoro::tr("存图磁盘已经插入"), ZoReDavoro::tr("存图磁盘已拔出或是接触不良")}));
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(ZoReDavoro::tr("警告：存图磁盘已拔出或是\n接触不良，请确认！")));

    // With the alarm off, a removal adds no prompt. The count of shown texts is taken first so
    // only new prompts are compared.
    live.isDiskLostAlarm = 0;
    const int shown = qntest::prompts().shownTexts().size();
    w->slotDiskStateChange(false);
    EXPECT_EQ(qntest::prompts().shownTexts().size(), shown);
}

TEST_F(ZoReDavoroTest, PublishedOutputsAreMirroredInRegistersTenToSeventeen)
{
    ZoReDavoro* w = build();
    // Outputs 2 and 5 are set, and IOFlashOut() publishes outWord: bit i lands in register 10 + i,
    // so output 2 lands in register 12.
    gpControlIO->IOSetOut(2, 1);
    gpControlIO->IOSetOut(5, 1);
    gpControlIO->IOFlashOut();
    const int word = gpControlIO->outWord;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(registers.status(10 + i), (word >> i) & 1) << i;
    ASSERT_EQ(registers.status(12), 1);

    // Clearing output 2 and flushing again drops register 12 to 0, while register 15 still mirrors
    // bit 5.
    gpControlIO->IOSetOut(2, 0);
    gpControlIO->IOFlashOut();
    EXPECT_EQ(registers.status(12), 0);
    EXPECT_EQ(registers.status(15), (gpControlIO->outWord >> 5) & 1);
    (void)w;
}

TEST_F(ZoReDavoroTest, GridStepGrowsShrinksAndResets)
{
    ZoReDavoro* w = build();
    // A grow step takes 10 to 11. A step of -20 would give -9, but the size stops at 4.
    emit w->gridWidget->sigGridChange(1);
    EXPECT_EQ(w->gridSize, 11);
    emit w->gridWidget->sigGridChange(-20);
    EXPECT_EQ(w->gridSize, 4);
    // A step of 0 resets the size to 10, and ViewCycleApi reports the same value.
    emit w->gridWidget->sigGridChange(0);
    EXPECT_EQ(w->gridSize, 10);
    EXPECT_EQ(ViewCycleApi::instance()->gridSize(), 10);
}

// ---- Export items ----

TEST_F(ZoReDavoroTest, ExportPathsFollowTheChoice)
{
    ZoReDavoro* w = build();
    const QString test = ZoReDavoro::tr("测试图"), tmpl = ZoReDavoro::tr("模板图"), log = ZoReDavoro::tr("日志");
    // The item names come back in a fixed order of six.
    EXPECT_EQ(w->getPathContext(),
              (QList<QString>{test, tmpl, ZoReDavoro::tr("OK警报图"), ZoReDavoro::tr("NG警报图"),
                              ZoReDavoro::tr("操作记录"), log}));
    struct Case
    {
        const char* name;
        QStringList chosen;
        QList<QString> paths;
    };
    const Case cases[] = {
        {"order of the choice", {log, test}, {"./cnt_net/workspace/log", "./originalimage"}},
        {"all files wins", {log, ZoReDavoro::tr("全部文件"), test}, {"./*"}},
        {"nothing chosen", {}, {}},
        {"twice chosen, twice copied", {tmpl, tmpl}, {"./cammer_template", "./cammer_template"}},
        {"results and records",
         {ZoReDavoro::tr("NG警报图"), ZoReDavoro::tr("OK警报图"), ZoReDavoro::tr("操作记录")},
         {"./alarmimage_NG", "./alarmimage_OK", "./RECORD"}},
        {"unknown name adds nothing", {"no such item", log}, {"./cnt_net/workspace/log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w->getExportPathByContext(c.chosen), c.paths);
    }
}

// ---- Flush before a restart ----

// Regression: the saver's clean-up ran on the GUI thread while its own
// thread was still writing; now it runs there and the databases close after.
TEST_F(ZoReDavoroTest, FlushWritesWaitingImagesBeforeTheDatabasesClose)
{
    qntest::FakeTemperatureData temperatures;
    ZoReDavoro* w = build();
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString dir = programDir.filePath("alarmimage/camera1/detect1/NG");
    QStringList files;
    // Twenty 64x48 jobs are queued to the worker's "enqueue" through the event loop of the saver
    // thread. Their names carry two-digit seconds 00 to 19, and each is expected at dir/name.jpg.
    for (int i = 0; i < 20; ++i) {
        stru_saveImage job;
        job.camera = 0;
        job.index = 0;
        job.name = QStringLiteral("2024-01-01_00.00.%1.000").arg(i, 2, 10, QLatin1Char('0'));
        job.dir = dir;
        job.image = image;
        QMetaObject::invokeMethod(w->saveImageWorker, "enqueue", Qt::QueuedConnection,
                                  Q_ARG(stru_saveImage, job));
        files << dir + "/" + job.name + ".jpg";
    }
    // The count value must still reach count.ini after the flush.
    w->countSettings->setValue("AllNum", 17);

    QStringList order;
    QStringList missingAtRelease;
    // At the moment the temperature data is released, every queued image must already be on disk
    // and the parameter database must still be open.
    temperatures.setReleaseObserver([&] {
        order << "temperature";
        for (const QString& f : files)
            if (!QFileInfo::exists(f))
                missingAtRelease << f;
        if (parameters->dbIn.isOpen())
            order << "parameters still open";
    });
    QElapsedTimer timer;
    timer.start();
    w->FLushAll();

    // Release came first while the parameter database was still open. The database is closed by
    // the end of FLushAll().
    EXPECT_EQ(order, (QStringList{"temperature", "parameters still open"}));
    EXPECT_TRUE(missingAtRelease.isEmpty()) << missingAtRelease.join(", ").toStdString();
    EXPECT_EQ(temperatures.releaseCalls(), 1);
    EXPECT_FALSE(parameters->dbIn.isOpen());
    // The flush leaves no worker and a finished saver thread.
    EXPECT_EQ(w->saveImageWorker, nullptr);
    EXPECT_TRUE(w->saveImageThread->isFinished());
    EXPECT_EQ(QSettings(programDir.filePath("cnt_net/workspace/count.ini"), QSettings::IniFormat)
                  .value("AllNum").toInt(),
              17);
    // The flush also stops DiskManager.
    EXPECT_FALSE(DiskManager::getInstance()->isRunning());
    // It settles for half a second (coarse timers may end a little early).
    EXPECT_GE(timer.elapsed(), 450);

    // A second flush finds no saver and still closes what is left.
    w->FLushAll();
    EXPECT_EQ(temperatures.releaseCalls(), 2);
}

// Regression: the saver's thread quit itself at the end of its clean-up and
// could free its event dispatcher while the window's blocking call was still
// waking it (a rare crash at shutdown under load).
TEST_F(ZoReDavoroTest, ImageSaverThreadEndsOnlyWhenTheWindowEndsIt)
{
    qntest::FakeTemperatureData temperatures;
    ZoReDavoro* w = build();
    // cleanup() runs on the saver thread, and the call blocks until it returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(w->saveImageWorker, "cleanup", Qt::BlockingQueuedConnection));
    // Ample time for a thread that ends itself to end.
    QThread::msleep(300);
    // The thread still runs after cleanup(), so only FLushAll() ends it, and it then leaves no
    // worker behind.
    EXPECT_TRUE(w->saveImageThread->isRunning());
    w->FLushAll();
    EXPECT_EQ(w->saveImageWorker, nullptr);
    EXPECT_TRUE(w->saveImageThread->isFinished());
}

TEST_F(ZoReDavoroTest, OrderlyExitRunsTheFlush)
{
    ZoReDavoro* w = build();
    StationShutdown shutdown;
    // The window registers its flush as a shutdown step, so the exit request runs the flush before
    // exec() returns 0.
    w->addShutdownStep(shutdown);
    shutdown.slotRequestExit(0);
    EXPECT_EQ(shutdown.exec(), 0);
    EXPECT_TRUE(shutdown.stepsDone());
    EXPECT_FALSE(parameters->dbIn.isOpen());
    EXPECT_EQ(w->saveImageWorker, nullptr);
}

// ---- Screen ----

TEST_F(ZoReDavoroTest, MessageWakesTheDarkScreenAndRestartsItsTimer)
{
    // The parameters choose the lamp device's screen requests here; a
    // descriptor of the (fake) device makes them reach it.
    ASSERT_TRUE(live.isSupportLCD());
    // A fake LED descriptor and the request value the fake device must receive when the screen
    // turns on.
    static constexpr int kLedFd = 7;
    static constexpr unsigned long kScreenOn = 0x5A018B00;
    // A 20 s screen-off delay, seen below as a 20000 ms interval.
    live.pydNum = 20;
    ZoReDavoro* w = build();
    KitWindowApi* api = KitWindowApi::instance();
    gfLED = kLedFd;
    // Gathers the ioctl requests seen since the last reset and checks that each one went to the
    // fake descriptor.
    const auto screenRequests = [] {
        QList<unsigned long> requests;
        for (const qntest::FakeHwAccess::Ioctl& call : qntest::hw().ioctls()) {
            EXPECT_EQ(call.fd, kLedFd);
            requests << call.request;
        }
        return requests;
    };

    // Screen on: nothing to do.
    qntest::hw().reset();
    w->lcdTimer->stop();
    api->wakeScreenForMessage();
    EXPECT_TRUE(screenRequests().isEmpty());
    EXPECT_FALSE(w->lcdTimer->isActive());

    // Dark screen: on again, and dark again only after the full delay.
    LCDOnOff(0);
    ASSERT_EQ(w->isScreenOff, 1);
    qntest::hw().reset();
    // Waking sends exactly one screen-on request, clears isScreenOff and restarts lcdTimer at
    // pydNum x 1000 ms.
    api->wakeScreenForMessage();
    EXPECT_EQ(w->isScreenOff, 0);
    EXPECT_EQ(screenRequests(), QList<unsigned long>{kScreenOn});
    EXPECT_TRUE(w->lcdTimer->isActive());
    EXPECT_EQ(w->lcdTimer->interval(), 20000);

    // Without a screen-off delay the screen comes on and stays on.
    live.pydNum = 0;
    LCDOnOff(0);
    w->lcdTimer->stop();
    qntest::hw().reset();
    api->wakeScreenForMessage();
    EXPECT_EQ(w->isScreenOff, 0);
    EXPECT_EQ(screenRequests(), QList<unsigned long>{kScreenOn});
    EXPECT_FALSE(w->lcdTimer->isActive());
    // The descriptor is reset to -1 so later code finds no LED device.
    gfLED = -1;
}

TEST_F(ZoReDavoroTest, ApiReadsAndWritesTheWindowMembers)
{
    ZoReDavoro* w = build();
    // Each API singleton reads or writes the window's own members, as the checks against w show.
    SettingsApplyApi* api = SettingsApplyApi::instance();
    ASSERT_NE(api, nullptr);
    ViewZoomApi* zoom = ViewZoomApi::instance();
    ViewCycleApi* cycle = ViewCycleApi::instance();
    ASSERT_NE(zoom, nullptr);
    ASSERT_NE(cycle, nullptr);
    EditorToolsApi* tools = EditorToolsApi::instance();
    ASSERT_NE(tools, nullptr);
    api->showCamera(0);
    // Arming the copy area sets isCopyArea without leaving edit mode 0.
    tools->armCopyArea();
    EXPECT_TRUE(w->isCopyArea);
    EXPECT_EQ(w->editMode, 0);
    w->isHandDraw = true;
    // chooseShape(shape, freehand) copies the flag into isHandDraw only for shape 2. Shape 1
    // leaves it as it was.
    tools->chooseShape(1, false);
    EXPECT_TRUE(w->isHandDraw) << "only a polygon takes the freehand flag";
    tools->chooseShape(2, false);
    EXPECT_FALSE(w->isHandDraw);
    tools->chooseShape(2, true);
    EXPECT_TRUE(w->isHandDraw);
    // pressedAt() stores the drag start. pixelPointedAt() sets the zoom centre, enters edit mode 2
    // and keeps pickedColor when no pixel value is given.
    zoom->pressedAt(11, 12);
    w->pickedColor = 5;
    zoom->pixelPointedAt(13, 14, std::nullopt);
    EXPECT_EQ(w->curCamera, 0);
    EXPECT_EQ(w->editMode, 2);
    EXPECT_TRUE(w->isCopyArea);
    EXPECT_EQ(QPoint(w->dragLastX, w->dragLastY), QPoint(11, 12));
    EXPECT_EQ(QPoint(w->scaleCenterX, w->scaleCenterY), QPoint(13, 14));
    EXPECT_EQ(w->pickedColor, 5u) << "a pixel outside the image keeps the last value";
    zoom->pixelPointedAt(15, 16, 0xFF102030u);
    EXPECT_EQ(QPoint(w->scaleCenterX, w->scaleCenterY), QPoint(15, 16));
    EXPECT_EQ(w->pickedColor, 0xFF102030u);
    ViewTouchApi* touch = ViewTouchApi::instance();
    ASSERT_NE(touch, nullptr);
    // Ending drawing and copy area returns to edit mode 0 and clears isCopyArea.
    touch->endDrawing();
    touch->endCopyArea();
    EXPECT_EQ(w->editMode, 0);
    EXPECT_FALSE(w->isCopyArea);
    tools->chooseShape(2, true);
    tools->endHandDraw();
    EXPECT_EQ(w->editMode, 0);
    EXPECT_FALSE(w->isHandDraw);
    EditorWindowApi* editor = EditorWindowApi::instance();
    ASSERT_NE(editor, nullptr);
    editor->chooseDetection(3);
    EXPECT_EQ(w->editDetect, 3);
    // Closing the ROI editor puts alarmState back to 0.
    wintest::setState(w->cycle).alarmState = 3;
    editor->closeRoiEditor();
    EXPECT_EQ(w->cycle->state().alarmState, 0);
    // The cycle API reads these arrays and timers straight from the cycle state.
    wintest::setState(w->cycle).detectDelayLeft[3] = 1.5f;
    wintest::setState(w->cycle).reCheckLeft[2] = 4;
    EXPECT_FLOAT_EQ(cycle->detectDelayLeft(3), 1.5f);
    EXPECT_EQ(cycle->reCheckLeft(2), 4);
    w->cycle->state().timerUpTimers[7]->start(60000);
    EXPECT_TRUE(cycle->delayRunning(7));
    w->cycle->state().timerUpTimers[7]->stop();
    EXPECT_FALSE(cycle->delayRunning(7));
    // Timer 8 was never started, so it reports no delay running.
    EXPECT_FALSE(cycle->delayRunning(8));
    w->showTimer->start();
    // resultOnShow() is true exactly while showTimer is active.
    EXPECT_TRUE(cycle->resultOnShow());
    w->showTimer->stop();
    EXPECT_FALSE(cycle->resultOnShow());
    EXPECT_EQ(KitWindowApi::instance()->lcdTimer(), w->lcdTimer);
    EXPECT_EQ(&zoom->grayColorTable(), &w->grayColorTable);
    // A new number of detections: only what was in use counts as pending.
    for (int d = 0; d < ZoReDavoro::kDetections; ++d) {
        wintest::setState(w->cycle).detectPendingCams[d] = 0x3;
        wintest::setState(w->cycle).detectArmed[d] = 1;
    }
    for (int c = 0; c < ZoReDavoro::kCameras; ++c)
        wintest::setState(w->cycle).camNotEvaluated[c] = wintest::setState(w->cycle).camNoNGYet[c] = true;
    // Two cameras in use.
    const int cameras = numCamera;
    // numCamera is set to 2 only for this post and restored right after.
    numCamera = 2;
    // With count 3 and mask 0x5, detections 0 and 2 (bits 0 and 2) lose their pending cameras
    // while 1 and 3 keep 0x3. Only detection 3 stays armed, and curDetect becomes 2.
    api->postCycle(CycleEvent::DetectionCount, 3, 0x5);
    numCamera = cameras;
    EXPECT_EQ((std::vector<int>(w->cycle->state().detectPendingCams, w->cycle->state().detectPendingCams + 4)), (std::vector<int>{0, 3, 0, 3}));
    EXPECT_EQ((std::vector<int>(w->cycle->state().detectArmed, w->cycle->state().detectArmed + 4)), (std::vector<int>{0, 0, 0, 1}));
    // Cameras 0 and 1 are reset, and camera 2, beyond the two in use, keeps both flags.
    EXPECT_FALSE(w->cycle->state().camNotEvaluated[1] || w->cycle->state().camNoNGYet[1]);
    EXPECT_TRUE(w->cycle->state().camNotEvaluated[2] && w->cycle->state().camNoNGYet[2]) << "only the cameras in use";
    EXPECT_EQ(w->cycle->state().curDetect, 2);
    // SkipTo sets curDetect directly, and MouldSide sets isLeftSide to the posted value.
    api->postCycle(CycleEvent::SkipTo, 1);
    EXPECT_EQ(w->cycle->state().curDetect, 1);
    api->postCycle(CycleEvent::MouldSide, 0);
    EXPECT_EQ(w->cycle->state().isLeftSide, 0);
    api->postCycle(CycleEvent::MouldSide, 1);
    EXPECT_EQ(w->cycle->state().isLeftSide, 1);
    // A camera state goes to register 20 plus the camera index: camera 3 writes 64 into register
    // 23.
    cycle->writeCameraStateToModbus(3, 64);
    EXPECT_EQ(registers.status(23), 64);
}

TEST_F(ZoReDavoroTest, ConfirmedAlarmBoxesResetTheirCountsThroughTheWindow)
{
    ZoReDavoro* w = build();
    AlarmBoxApi* boxes = AlarmBoxApi::instance();
    ASSERT_NE(boxes, nullptr);
    // Resetting the product alarm zeroes okInRow and isProductAlarm.
    wintest::setState(w->cycle).okInRow = 5;
    wintest::setState(w->cycle).isProductAlarm = 1;
    wintest::setState(w->cycle).stopTrigCount = 3;
    boxes->resetProductAlarm();
    EXPECT_EQ(w->cycle->state().okInRow, 0);
    EXPECT_EQ(w->cycle->state().isProductAlarm, 0);
    EXPECT_EQ(w->cycle->state().stopTrigCount, 3) << "the product alarm leaves the stopped-cycle count";
    // Detecting already: only the count starts again.
    wintest::setState(w->cycle).runState = ZoReDavoro::kRunStateDetecting;
    // Resuming while already detecting keeps runState and only zeroes stopTrigCount.
    boxes->resumeAfterStoppedCycles();
    EXPECT_EQ(w->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    EXPECT_EQ(w->cycle->state().stopTrigCount, 0);
}

}  // namespace
