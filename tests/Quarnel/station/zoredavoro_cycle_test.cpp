// The detection cycle on the real window: the board simulator behind the real
// serial link, simulated cameras, real recognition and the record database.
// Outputs are checked as the board sees them, results in "DETECT_RECORD".

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <sys/time.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutexLocker>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include <opencv2/core.hpp>

#include "alarmstate.h"
#include "alarmwarnbox.h"
#include "boardwindowtest.h"
#include "cameramanager.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "controlport.h"
#include "fakeaccountguard.h"
#include "flushstandin.h"
#include "globals.h"
#include "guiprobe.h"
#include "ioboardsim.h"
#include "kitglobals.h"
#include "logcapture.h"
#include "modbusclient.h"
#include "modbusserver.h"
#include "networkhubapi.h"
#include "parametermanager.h"
#include "qvx_netmn.h"
#include "rawhttpclient.h"
#include "recordsinkapi.h"
#include "recordtypes.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "textrows.h"

namespace {

using namespace wintest;

constexpr int kRowReconnected = 656;  // "相机通讯失败，现已重新连接"

class CycleTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
        live.CheckParamRange();
        useCameras(QJsonArray{camera(0), camera(1), camera(2)}, 1, {serial(0), serial(1), serial(2)});
        // Nothing optional: the plain standard machine.
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
    }

    static QString serial(int i) { return QStringLiteral("SIMCYCLE%1").arg(i + 1, 2, 10, QLatin1Char('0')); }
    static QJsonObject camera(int i) { return simCamera(serial(i), QJsonObject{{"color", false}, {"fps", 25}}); }

    // The window with its board thread running, at rest with outputs 0-3
    // at `restWord`. Free-running cameras have a frame to measure by then.
    void start(int restWord = 0)
    {
        ASSERT_NE(startWithBoard(), nullptr);
        ASSERT_EQ(numCamera, 3);
        waitAtRest(restWord);
    }

    // Between the rows of a table: a new window on fresh parameters and
    // empty record tables.
    void restart()
    {
        dropWindow();
        live = WizardPara();
        setMode(0);
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
        rows("DELETE FROM DETECT_RECORD; DELETE FROM RECORD;");
        qntest::prompts().verifyAndReset();
    }

    // Result pictures written so far for camera and detection (from 1).
    int resultImages(int cameraNo, int detectNo, bool ok)
    {
        return window->resultDirs[cameraNo - 1][detectNo - 1][ok ? 1 : 0]
            .entryList(QStringList{QStringLiteral("*.jpg")}, QDir::Files)
            .size();
    }

    // The three cameras' rows of one detection, in camera order.
    static QStringList detection(int detect, const QString& results = QStringLiteral("ttt"))
    {
        return BoardWindowTest::detection(detect, results);
    }
};

// ---- Scenarios of the standard machine (mode 0), three cameras ----

struct Scenario
{
    const char* name;
    std::function<void(WizardPara&)> options;
    // Failing ROIs: {camera, detection, NG output}.
    std::vector<std::array<int, 3>> failing;
    // What the machine does: inputs pulsed in order, with a pause after each.
    std::vector<std::pair<int, int>> inputs;  // {input, pause ms}
    QStringList detectRows;                   // expected, in order
    int outputsAfter;                         // outputs 0-3 at the board at the end
    int outputsSeen;                          // -1: not checked; a word (outputs 0-7) the board saw on the way
    int seenMask;
    int alarmState;
    QStringList runRecords;
};

TEST_F(CycleTest, StandardMachineScenarios)
{
    const auto concat = [](std::initializer_list<QStringList> parts) {
        QStringList out;
        for (const QStringList& p : parts)
            out += p;
        return out;
    };
    const std::vector<Scenario> scenarios = {
        {"input 0 runs the product, then the cavity detection; both OK release clamp and ejector",
         [](WizardPara& p) { p.trigInDelay[0] = 2; p.trigInDelay[1] = 4; },
         {}, {{0, 1200}}, concat({detection(1), detection(2)}), 0, kClamp | kEjector, kMachineOutputs, 0, {}},
        {"half-auto: the cavity waits for input 2",
         [](WizardPara& p) { p.isHalfAuto = 1; },
         {}, {{0, 600}, {2, 600}}, concat({detection(1), detection(2)}), 0, kClamp, kMachineOutputs, 0, {}},
        {"half-auto, ignoreInput2Times 2: the third edge of input 2 counts",
         [](WizardPara& p) { p.isHalfAuto = 1; p.ignoreInput2Times = 2; },
         {}, {{0, 400}, {2, 300}, {2, 300}, {2, 600}}, concat({detection(1), detection(2)}), 0, -1, 0, 0, {}},
        {"startDetectCount 2: the first two cycle starts run nothing",
         [](WizardPara& p) { p.startDetectCount = 2; },
         {}, {{0, 400}, {0, 400}, {0, 800}}, concat({detection(1), detection(2)}), 0, -1, 0, 0, {}},
        {"isUseBackIn 1: input 3 stands in for input 0",
         [](WizardPara& p) { p.isUseBackIn = 1; p.isSyncBackIn = 0; },
         {}, {{3, 800}}, concat({detection(1), detection(2)}), 0, -1, 0, 0, {}},
        {"minInTime 3: a 100 ms pulse triggers nothing, a 700 ms one once",
         [](WizardPara& p) { p.minInTime = 3; },
         {}, {{-100, 600}, {-700, 1000}}, concat({detection(1), detection(2)}), 0, -1, 0, 0, {}},
        {"cavity NG on camera 2: clamp and alarm stay on, NG alarm, run record",
         nullptr, {{1, 1, 0}}, {{0, 800}}, concat({detection(1), detection(2, "tft")}), kClamp | kAlarm, -1, 0, 2,
         {alarmText({2})}},
        {"product NG on cameras 1 and 3: ejector, clamp and alarm; the cavity is not run",
         nullptr, {{0, 0, 0}, {2, 0, 0}}, {{0, 800}}, detection(1, "ftf"), kClamp | kEjector | kAlarm, -1, 0, 2,
         {alarmText({1, 3})}},
        {"product NG with isNG0Pulse: the ROIs' NG outputs and the ejector pulse, no alarm",
         [](WizardPara& p) { p.isNG0Pulse = 1; p.pulse0 = 5; p.CheckParamRange(); },
         {{0, 0, 1}, {0, 0, 3}}, {{0, 1200}}, concat({detection(1, "ftt"), detection(2)}), 0,
         kEjector | 0x020 | 0x080, kEjector | kAlarm | 0x0F0, 0, {}},
        {"cavity NG with two re-checks: measured three times, then the NG alarm",
         [](WizardPara& p) { p.reCheckTimes[1] = 2; },
         {{0, 1, 0}}, {{0, 800}},
         concat({detection(1), detection(2, "ftt"), detection(2, "ftt"), detection(2, "ftt")}), kClamp | kAlarm,
         -1, 0, 2, {alarmText({1})}},
        {"productAlarmCount 2: the second good cavity cuts the clamp and sounds the alarm",
         [](WizardPara& p) { p.productAlarmCount = 2; },
         {}, {{0, 600}, {0, 800}}, concat({detection(1), detection(2), detection(1), detection(2)}), kClamp | kAlarm,
         -1, 0, 0, {}},
        {"isNG1OK2, both good: each result pulses the ejector alone, released after pulse1",
         [](WizardPara& p) { p.isNG1OK2 = 1; p.pulse1 = 5; },
         {}, {{0, 1200}}, concat({detection(1), detection(2)}), 0, kEjector, kClamp | kEjector | kAlarm, 0, {}},
        {"isNG1OK2, cavity NG: clamp and alarm pulse instead of an NG alarm",
         [](WizardPara& p) { p.isNG1OK2 = 1; p.pulse1 = 5; p.reCheckTimes[1] = 2; },
         {{1, 1, 0}}, {{0, 1200}}, concat({detection(1), detection(2, "tft")}), 0, kClamp | kAlarm,
         kClamp | kEjector | kAlarm, 0, {}},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        if (s.options)
            s.options(live);
        start();
        for (const auto& f : s.failing)
            addFailingRoi(f[0], f[1], f[2]);
        for (const auto& [input, pauseMs] : s.inputs) {
            if (input < 0)
                pulse(0, -input);  // a pulse of that length on input 0
            else
                pulse(input);
            QTest::qWait(pauseMs);
        }
        EXPECT_TRUE(waitDetectRows(s.detectRows.size()));
        QTest::qWait(300);  // nothing more comes
        EXPECT_EQ(detectRows(), s.detectRows);
        EXPECT_TRUE(boardShows(kMachineOutputs, s.outputsAfter)) << "board: " << board.outputWord();
        if (s.outputsSeen >= 0) {
            EXPECT_TRUE(boardSaw(s.seenMask, s.outputsSeen)) << "the board never showed it";
        }
        EXPECT_EQ(window->cycle->state().alarmState == 2 ? 2 : 0, s.alarmState);
        if (s.alarmState == 2) {
            EXPECT_EQ(registers.status(1), s.failing[0][1] + 1) << "the alarmed detection, from 1";
        }
        EXPECT_TRUE(qntest::waitFor([&] { return runRecords().size() >= s.runRecords.size(); }));
        EXPECT_EQ(runRecords(), s.runRecords);

        restart();
    }
}

// ---- Two-colour (1) and turntable (2) machines: left pair 1/2, right pair 3/4 ----

struct SideScenario
{
    const char* name;
    int mode;
    int isLeftR;  // 0 left, 1 right, 2 both
    std::vector<std::array<int, 3>> failing;
    std::vector<std::pair<int, int>> inputs;
    QStringList detectRows;
    int outputsAfter;
    int alarmRegister;  // 0: no alarm
    QStringList runRecords;
};

TEST_F(CycleTest, TwoSidedMachineScenarios)
{
    const std::vector<SideScenario> scenarios = {
        {"mode 1, right pair only: input 1 runs the right product, input 4 the right cavity", 1, 1, {},
         {{0, 600}, {3, 800}}, detection(3) + detection(4), 0, 0, {}},
        {"mode 1, right pair only: input 4 without a cycle runs nothing", 1, 1, {}, {{3, 600}}, {}, 0, 0, {}},
        {"mode 1, both pairs: inputs 3 and 4 choose the cavity's side, the next product follows it", 1, 2, {},
         {{0, 400}, {3, 500}, {0, 400}, {2, 600}}, detection(1) + detection(4) + detection(3) + detection(2), 0, 0,
         {}},
        {"mode 1, right cavity NG on camera 3: clamp and alarm, cavity alarm", 1, 1, {{2, 3, 0}},
         {{0, 400}, {3, 800}}, detection(3) + detection(4, "ttf"), kClamp | kAlarm, 2, {alarmText({3})}},
        {"mode 2, both pairs: input 4 runs the right pair, input 1 the left", 2, 2, {}, {{3, 600}, {0, 800}},
         detection(3) + detection(4) + detection(1) + detection(2), 0, 0, {}},
    };
    for (const SideScenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        setMode(s.mode, 1, s.isLeftR);
        live.trigInDelay[0] = 1;
        live.trigInDelay[1] = 3;
        start();
        for (const auto& f : s.failing)
            addFailingRoi(f[0], f[1], f[2]);
        for (const auto& [input, pauseMs] : s.inputs) {
            pulse(input);
            QTest::qWait(pauseMs);
        }
        EXPECT_TRUE(waitDetectRows(s.detectRows.size()));
        QTest::qWait(300);
        EXPECT_EQ(detectRows(), s.detectRows);
        EXPECT_TRUE(boardShows(kMachineOutputs, s.outputsAfter)) << "board: " << board.outputWord();
        EXPECT_EQ(window->cycle->state().alarmState == 2, s.alarmRegister != 0);
        if (s.alarmRegister != 0) {
            EXPECT_EQ(registers.status(1), s.alarmRegister) << "the alarmed detection, from 1";
        }
        EXPECT_TRUE(qntest::waitFor([&] { return runRecords().size() >= s.runRecords.size(); }));
        EXPECT_EQ(runRecords(), s.runRecords);
        restart();
    }
}

// ---- Snapshots: a detection requested by hand runs on the next pass ----

struct ManualScenario
{
    const char* name;
    int mode;
    int isUse0;
    int isLeftR;
    std::function<void(WizardPara&)> options;
    std::vector<std::array<int, 3>> failing;
    int detect;                                    // requested
    std::vector<std::pair<int, int>> inputsAfter;  // machine cycles after the snapshot
    QStringList detectRows;
    int outputsAfter;
    int alarmRegister;  // 0: no alarm
    int counted;        // detections counted on each camera
};

TEST_F(CycleTest, ManualTriggerScenarios)
{
    const auto ng0Pulse = [](WizardPara& p) {
        p.isNG0Pulse = 1;
        p.pulse0 = 3;
    };
    const std::vector<ManualScenario> scenarios = {
        {"cavity snapshot, good: judged, clamp left open, not counted", 0, 1, 0, nullptr, {}, 1, {}, detection(2), 0,
         0, 0},
        {"product snapshot NG: ejector and alarm, the clamp is left alone", 0, 1, 0, nullptr, {{0, 0, 0}}, 0, {},
         detection(1, "ftt"), kEjector | kAlarm, 1, 0},
        {"cavity snapshot NG: clamp and alarm", 0, 1, 0, nullptr, {{1, 1, 0}}, 1, {}, detection(2, "tft"),
         kClamp | kAlarm, 2, 0},
        {"product not in use: the request runs nothing", 0, 0, 0, nullptr, {}, 0, {}, {}, 0, 0, 0},
        {"isNG0Pulse, product snapshot NG raises no alarm: the next machine cycle is counted", 0, 1, 0, ng0Pulse,
         {{0, 0, 1}}, 0, {{0, 800}}, detection(1, "ftt") + detection(1, "ftt") + detection(2), 0, 0, 2},
        {"mode 2 right pair, isNG0Pulse, right product snapshot NG: the next right cycle runs both detections", 2, 1,
         1, ng0Pulse, {{0, 2, 1}}, 2, {{3, 800}}, detection(3, "ftt") + detection(3, "ftt") + detection(4), 0, 0,
         2},
    };
    for (const ManualScenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        setMode(s.mode, s.isUse0, s.isLeftR);
        if (s.options)
            s.options(live);
        start();
        for (const auto& f : s.failing)
            addFailingRoi(f[0], f[1], f[2]);
        const int countedBefore = gAllNum[0].loadAcquire();
        wintest::setState(window->cycle).pendingDetect = s.detect;
        ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().pendingDetect == gDNum; })) << "taken on the next pass";
        QTest::qWait(700);  // pulses of the snapshot end
        for (const auto& [input, pauseMs] : s.inputsAfter) {
            pulse(input);
            QTest::qWait(pauseMs);
        }
        EXPECT_TRUE(waitDetectRows(s.detectRows.size()));
        QTest::qWait(400);
        EXPECT_EQ(detectRows(), s.detectRows);
        EXPECT_TRUE(boardShows(kMachineOutputs, s.outputsAfter)) << "board: " << board.outputWord();
        EXPECT_EQ(window->cycle->state().alarmState == 2, s.alarmRegister != 0);
        if (s.alarmRegister != 0) {
            EXPECT_EQ(registers.status(1), s.alarmRegister) << "the alarmed detection, from 1";
        }
        EXPECT_EQ(gAllNum[0].loadAcquire() - countedBefore, s.counted);
        restart();
    }
}

// ---- Timing and triggered cameras ----

TEST_F(CycleTest, PreCutCutsTheClampShortlyBeforeTheCavity)
{
    // Cavity 2 s after the cycle start; the clamp 0.5 s before it, not at the start.
    live.preCut = 5;
    live.trigInDelay[1] = 20;
    start();
    QElapsedTimer clock;
    clock.start();
    setInput(0, true);
    ASSERT_TRUE(boardShows(kClamp, kClamp));
    const qint64 on = clock.elapsed();
    ASSERT_TRUE(boardShows(kClamp, 0));
    const qint64 off = clock.elapsed();
    setInput(0, false);
    EXPECT_GE(on, 15 * 95 - 20);
    EXPECT_GE(off - on, 300);
    EXPECT_LT(off - on, 2000);
    ASSERT_TRUE(waitDetectRows(6));
    EXPECT_EQ(detectRows(), detection(1) + detection(2));
    EXPECT_EQ(board.outputWord() & kMachineOutputs, 0);
}

TEST_F(CycleTest, TriggeredCamerasStartACycleOnceEveryCameraDelivered)
{
    live.sysUsage = 1;
    start();
    const auto trigger = [&](std::initializer_list<int> cameras) {
        for (int c : cameras)
            window->cammerWidgets[c]->pCamera->SoftWareTrig();
    };
    trigger({0, 1});
    QTest::qWait(600);
    EXPECT_TRUE(detectRows().isEmpty()) << "camera 3 has not delivered";
    trigger({2});
    ASSERT_TRUE(waitDetectRows(6));
    QTest::qWait(300);
    EXPECT_EQ(detectRows(), detection(1) + detection(2));

    // Frames of an earlier cycle do not count again.
    trigger({2});
    trigger({1});
    QTest::qWait(600);
    EXPECT_EQ(detectRows().size(), 6);
    trigger({0});
    ASSERT_TRUE(waitDetectRows(12));
}

// With triggered cameras a picture is a trigger. Pictures taken while the
// cycle takes no trigger (a product alarm to confirm, a re-check pending, an
// NG alarm standing, a camera away) start nothing once it takes them again,
// as an edge then would not: otherwise a cycle judges pictures of a mould
// that was judged already, or never watched whole. The next full set runs one.
struct HeldPicturesRow
{
    const char* name;
    std::function<void(WizardPara&)> options;
    // Brings the cycle where it takes no trigger and lets cameras take
    // pictures there; then brings it back, with more pictures if it needs.
    std::function<void()> hold;
    std::function<void()> release;
    int rowsHeld;   // detection rows once back
    int rowsCycle;  // rows one cycle adds
    const char* logged;
};

TEST_F(CycleTest, TriggeredCamerasStartNothingOnPicturesTakenWhileNoTriggerIsTaken)
{
    const auto trigger = [&](std::initializer_list<int> cameras) {
        std::vector<int> before;
        for (int c : cameras) {
            before.push_back(window->cycle->state().cameraFrameCount[c]);
            window->cammerWidgets[c]->pCamera->SoftWareTrig();
        }
        // Back once the passes have fetched them.
        int i = 0;
        for (int c : cameras) {
            const int was = before[size_t(i++)];
            EXPECT_TRUE(qntest::waitFor([&] { return window->cycle->state().cameraFrameCount[c] != was; }))
                << "camera " << c + 1 << " delivers";
        }
    };
    const auto all = [&] { trigger({0, 1, 2}); };
    const HeldPicturesRow rows[] = {
        {"a product alarm to confirm", [](WizardPara& p) { p.productAlarmCount = 1; },
         [&] {
             all();
             ASSERT_TRUE(waitDetectRows(6));
             ASSERT_TRUE(qntest::waitFor([&] { return gpProductAlarmWarnBox->isVisible(); }));
             all();
         },
         [&] {
             gpProductAlarmWarnBox->accept();
             ASSERT_TRUE(boardShows(kMachineOutputs, 0));
         },
         6, 6, "dropped: the product alarm stands"},
        {"a re-check of the cavity pending",
         [](WizardPara& p) {
             p.reCheckTimes[1] = 1;
             p.reCheckDelay = 20;
         },
         [&] {
             addFailingRoi(0, 1);
             all();
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().isReCheck != 0; }));
             // Good again for the re-check, which measures these pictures.
             setHot(0, 1, false);
             all();
         },
         [&] { ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().isReCheck == 0; }, 5000)); },
         9, 6, "dropped: a re-check is pending"},
        {"an NG alarm standing, pictures taken during the delay before it",
         [](WizardPara& p) {
             p.isUse0 = 0;
             p.trigInDelay[1] = 10;
         },
         [&] {
             addFailingRoi(0, 1);
             all();
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().timerUpTimers[1]->isActive(); }));
             trigger({0, 1});
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == kAlarmNG; }, 5000));
             setHot(0, 1, false);
         },
         [&] {
             window->cycle->post(CycleEvent::SkipDetection);
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != kAlarmNG; }));
             trigger({2});
         },
         3, 3, "dropped: detection stopped"},
        {"a camera away",
         [](WizardPara&) {},
         [&] {
             CammerWidget* away = window->cammerWidgets[2];
             away->pCamera->SetParams(2, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
             away->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
             ASSERT_TRUE(qntest::waitFor([&] { return !away->cameraConnected; }));
             trigger({0, 1});
         },
         [&] {
             ASSERT_TRUE(qntest::waitFor([&] { return window->cammerWidgets[2]->cameraConnected; }, 10000));
             ASSERT_TRUE(qntest::waitFor(
                 [&] { return qntest::prompts().shownTexts().contains(lanStr(kRowReconnected)); }, 5000));
             trigger({2});
         },
         0, 6, "dropped: a camera is lost"},
    };
    for (const HeldPicturesRow& row : rows) {
        SCOPED_TRACE(row.name);
        live.sysUsage = 1;
        row.options(live);
        start();
        qntest::LogCapture log;
        row.hold();
        row.release();
        QTest::qWait(800);
        EXPECT_EQ(detectRows().size(), row.rowsHeld) << "pictures taken while no trigger was taken ran a cycle";
        for (int d = 0; d < gDNum; ++d)
            EXPECT_FALSE(window->cycle->delayRunning(d)) << "or started one: detection " << d + 1;
        EXPECT_TRUE(log.contains(QLatin1String(row.logged))) << log.dump();

        all();
        EXPECT_TRUE(waitDetectRows(row.rowsHeld + row.rowsCycle));
        QTest::qWait(300);
        EXPECT_EQ(detectRows().size(), row.rowsHeld + row.rowsCycle);
        restart();
    }
}

// ---- Multi-detection (mode 3), cut with duration ----

TEST_F(CycleTest, MultiDetectionCutWithDurationCutsAGoodDetectionsOutputAgainAfterPulse1)
{
    setMode(3, 1, 0, 2);
    for (WizardPara* p : {&live, &bak}) {
        p->CurOutDetectNo[0] = 0;
        p->CurOutDetectNo[1] = 1;
        p->CurDetectTrigin[0] = 0;  // machine input 1
        p->CurDetectTrigin[1] = 2;  // machine input 4
        p->CutOutputMode[0] = 4;    // "全切时长"
        p->CutOutputMode[1] = 4;
        p->isOrderdetect = 0;
        p->pulse1 = 10;
    }
    live.CheckParamRange();
    ASSERT_EQ(live.detectTrigInput[1], 3);
    // Column 0 drives machine output 2 (the ejector's), the last column machine output 1.
    start(kClamp | kEjector);

    for (const auto& [input, output] : {std::pair<int, int>{0, kEjector}, std::pair<int, int>{3, kClamp}}) {
        SCOPED_TRACE(input);
        const auto since = IoBoardSim::Clock::now();
        setInput(input, true);
        ASSERT_TRUE(boardShows(output, 0)) << "released by the good result";
        EXPECT_EQ(board.outputWord() & (kClamp | kEjector) & ~output, (kClamp | kEjector) & ~output);
        ASSERT_TRUE(boardShows(output, output));
        setInput(input, false);
        const auto releasedAt = boardSawAt(output, 0, since);
        ASSERT_TRUE(releasedAt);
        const auto cutAt = boardSawAt(output, output, *releasedAt);
        ASSERT_TRUE(cutAt);
        const qint64 released = msBetween(*releasedAt, *cutAt);
        EXPECT_GE(released, 10 * 95 - 50);
        EXPECT_LT(released, qntest::scaled(2500));
        QTest::qWait(200);
    }
    ASSERT_TRUE(waitDetectRows(6));
    EXPECT_EQ(detectRows(), detection(1) + detection(2));
}

// Two good detections within "pulse1" of each other: each output is cut
// again on its own time, the first one too.
TEST_F(CycleTest, MultiDetectionCutWithDurationCutsBothOutputsOfTwoQuickDetectionsAgain)
{
    setMode(3, 1, 0, 2);
    for (WizardPara* p : {&live, &bak}) {
        p->CurOutDetectNo[0] = 0;
        p->CurOutDetectNo[1] = 1;
        p->CurDetectTrigin[0] = 0;
        p->CurDetectTrigin[1] = 2;
        p->CutOutputMode[0] = 4;  // "全切时长"
        p->CutOutputMode[1] = 4;
        p->isOrderdetect = 0;
        p->pulse1 = 10;
    }
    live.CheckParamRange();
    start(kClamp | kEjector);

    QElapsedTimer clock;
    clock.start();
    setInput(0, true);
    ASSERT_TRUE(boardShows(kEjector, 0)) << "the first detection's output released";
    setInput(0, false);
    setInput(3, true);
    ASSERT_TRUE(boardShows(kClamp | kEjector, 0)) << "both released before the first re-cut";
    ASSERT_LT(clock.elapsed(), 900) << "too slow to show two releases within pulse1";
    setInput(3, false);
    EXPECT_TRUE(boardShows(kClamp | kEjector, kClamp | kEjector, 3000))
        << "board " << QString::number(board.outputWord(), 16).toStdString();
    EXPECT_FALSE(window->cycle->state().sysFunc4OutputTimer->isActive());
    EXPECT_EQ(window->cycle->state().isDelayedOutput, 0);
    ASSERT_TRUE(waitDetectRows(6));
    EXPECT_EQ(detectRows(), detection(1) + detection(2));
}

// ---- The output word before what follows it ----

// In front of the station's records: notes the word the board link holds when
// each detection record is handed over, and passes every record on.
class WordAtRecord : public RecordSinkApi
{
public:
    explicit WordAtRecord(RecordSinkApi& inner) : _inner(inner) { install(this); }
    ~WordAtRecord() override { install(&_inner); }

    void InsertRecord(const QString& text, const QString& type) override { _inner.InsertRecord(text, type); }
    void InsertRecord(const QStringList& texts, const QString& type) override { _inner.InsertRecord(texts, type); }
    void InsertRecord(const stru_recordInfo& info) override { _inner.InsertRecord(info); }
    void InsertDetectRecord(const struc_cameraDetail& detail) override
    {
        QMutexLocker lock(pMutexIO);
        words.push_back({detail.detect, detail.camera, gDataOut});
        _inner.InsertDetectRecord(detail);
    }
    void createNewRecordInfo(const QString& remarks, const QString& type) override
    {
        _inner.createNewRecordInfo(remarks, type);
    }
    void updateRecordInfo(const QString& remarks, const QString& type) override
    {
        _inner.updateRecordInfo(remarks, type);
    }
    bool updateRecord(const stru_recordInfo& info) override { return _inner.updateRecord(info); }

    std::vector<std::array<int, 3>> words;  // {detection, camera, word}

private:
    RecordSinkApi& _inner;
};

TEST_F(CycleTest, NGWordIsWithTheBoardLinkBeforeTheDetectionIsRecorded)
{
    // One NG camera first, in the middle and last: whichever it is, no
    // camera's record goes before the word that carries the NG.
    for (const int ngCamera : {0, 1, 2}) {
        SCOPED_TRACE(ngCamera);
        start();
        addFailingRoi(ngCamera, 1, 0);
        ASSERT_NE(RecordSinkApi::instance(), nullptr);
        WordAtRecord sink(*RecordSinkApi::instance());
        pulse(0);
        ASSERT_TRUE(waitDetectRows(6));
        QString cavity = QStringLiteral("ttt");
        cavity[ngCamera] = QLatin1Char('f');
        EXPECT_EQ(detectRows(), detection(1) + detection(2, cavity)) << "every record still written";
        ASSERT_EQ(sink.words.size(), 6u);
        for (const auto& [detect, camera, word] : sink.words) {
            if (detect == 0)
                EXPECT_EQ(word & kAlarm, 0) << "camera " << camera << ": the product was good";
            else
                EXPECT_EQ(word & (kClamp | kAlarm), kClamp | kAlarm) << "camera " << camera << " recorded first";
        }
        EXPECT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm));
        EXPECT_EQ(window->cycle->state().alarmState, 2);
        restart();
    }
}

// A PLC on the real Modbus server and a client of the real HTTP API read the
// station at the moment the board link takes the NG word: the GUI thread
// waits in the output change meanwhile, so they see what went out before it.
TEST_F(CycleTest, NGWordFindsTheRegistersAndTheStateItStandsFor)
{
    const quint16 modbusPort = useModbusOnLoopback();
    const quint16 httpPort = useHttpApiOnLoopback();
    StationSettings settings;
    ModbusServer server;
    std::unique_ptr<QVX_NETMN> hub;
    // The window goes before the server and the hub it uses.
    const auto dropFirst = qScopeGuard([this] { dropWindow(); });
    ASSERT_NE(startWithBoard(&server), nullptr);
    ASSERT_TRUE(server.isRunning());
    // As start-up has it: the hub starts once the window is built.
    hub = std::make_unique<QVX_NETMN>(settings);
    NetworkHubApi::install(hub.get());
    hub->initStart();
    waitAtRest();
    const qntest::ModbusClient plc(modbusPort);
    ASSERT_TRUE(plc.connected());
    addFailingRoi(1, 1);

    struct Seen
    {
        bool taken = false;
        QVector<quint16> alarm;    // register 1
        QVector<quint16> results;  // registers 150-152
        int detectStatus = -1;     // get_product_infos
        int runStatus = -1;
    } seen;
    QObject::connect(gpControlIO, &ControlPort::sigOutputChange, window, [&](int word) {
        if (seen.taken || !(word & kAlarm))
            return;
        seen.taken = true;
        seen.alarm = plc.read(1, 1);
        seen.results = plc.read(150, 3);
        const qntest::RawHttpResponse r =
            qntest::RawHttpClient::exchange(httpPort, qntest::RawHttpClient::get("/v18/http/get_product_infos"), 3000);
        const QJsonObject infos = QJsonDocument::fromJson(r.body).object().value(QLatin1String("result")).toObject();
        seen.detectStatus = infos.value(QLatin1String("detect_status")).toInt(-1);
        seen.runStatus = infos.value(QLatin1String("run_status")).toInt(-1);
    });
    // In an event loop of its own: the API answers from the state published
    // while the GUI thread runs one, not by a hop to the waiting GUI thread.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        pulse(0);
        qntest::waitFor([&] { return seen.taken; });
        loop.quit();
    });
    QTimer::singleShot(qntest::scaled(20000), &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_TRUE(seen.taken) << "the NG word went out";
    EXPECT_EQ(seen.alarm, QVector<quint16>{2}) << "register 1: the cavity's NG alarm";
    EXPECT_EQ(seen.results, (QVector<quint16>{2, 2, 1})) << "registers 150-152: NG, an NG ROI";
    EXPECT_EQ(seen.detectStatus, 2) << "get_product_infos: the cavity's NG alarm";
    EXPECT_EQ(seen.runStatus, 0) << "get_product_infos: stopped by the alarm";
    EXPECT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm));
}

// The HTTP API may be up before the window is built: it reads the window's
// state while the window makes its children, and while they go.
TEST_F(CycleTest, AnHttpApiUpBeforeTheWindowReadsItOnlyWhileItsCycleExists)
{
    const quint16 httpPort = useHttpApiOnLoopback();
    StationSettings settings;
    ModbusServer server;
    auto hub = std::make_unique<QVX_NETMN>(settings);
    NetworkHubApi::install(hub.get());
    hub->initStart();
    const auto dropFirst = qScopeGuard([this] { dropWindow(); });
    ASSERT_NE(startWithBoard(&server), nullptr);
    waitAtRest();
    const qntest::RawHttpResponse r = qntest::RawHttpClient::exchangeServed(
        httpPort, qntest::RawHttpClient::get("/v18/http/get_product_infos"));
    ASSERT_EQ(r.status, 200);
    const QJsonObject infos = QJsonDocument::fromJson(r.body).object().value(QLatin1String("result")).toObject();
    EXPECT_EQ(infos.value(QLatin1String("run_status")).toInt(-1), 1) << r.body.constData();
}

// ---- Recent NG frames, result pictures, resampling ----

TEST_F(CycleTest, RecentNGRingKeepsTenFramesAndResultPicturesAreSavedOnce)
{
    live.numPicOK = 100;
    live.numPicNG = 100;
    start();
    addFailingRoi(1, 1);
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    ASSERT_EQ(window->cycle->state().alarmState, 2);
    CammerWidget* view = window->cammerWidgets[1];
    std::vector<std::vector<unsigned char>> measured{view->channel().detectBuffer};

    // One picture per camera and detection, in the folder of its result.
    const auto pictures = [&] {
        QStringList out;
        for (int c = 1; c <= 3; ++c)
            for (int d = 1; d <= 2; ++d)
                out << QStringLiteral("%1/%2: %3 OK %4 NG").arg(c).arg(d).arg(resultImages(c, d, true)).arg(
                           resultImages(c, d, false));
        return out;
    };
    const QStringList expected{"1/1: 1 OK 0 NG", "1/2: 1 OK 0 NG", "2/1: 1 OK 0 NG",
                               "2/2: 0 OK 1 NG", "3/1: 1 OK 0 NG", "3/2: 1 OK 0 NG"};
    EXPECT_TRUE(qntest::waitFor([&] { return pictures() == expected; })) << pictures().join(", ").toStdString();
    // The editor's re-evaluation of the standing alarm saves nothing again.
    window->cycle->post(CycleEvent::Judge);
    QTest::qWait(600);
    EXPECT_EQ(pictures(), expected);

    // Ten more NG frames of the cavity: the eleventh takes the first slot.
    // Each is a cycle of its own: the standing alarm is passed first, as a
    // tick while detection is stopped measures nothing.
    for (int n = 0; n < 10; ++n) {
        QTest::qWait(90);  // a new frame
        window->cycle->post(CycleEvent::SkipDetection);
        ASSERT_EQ(window->cycle->state().runState, DetectionCycle::kRunStateDetecting);
        wintest::setState(window->cycle).detectDelayLeft[1] = 0.0f;
        window->cycle->post(CycleEvent::DelayTick, 1);
        ASSERT_EQ(window->cycle->state().alarmState, 2);
        measured.push_back(view->channel().detectBuffer);
    }
    ASSERT_NE(measured[0], measured[10]) << "the frames differ";
    const size_t bytes = size_t(view->channel().frameBytes);
    const auto slot = [&](int i) {
        std::vector<unsigned char> data(bytes);
        if (!view->channel().historyFrame(1, i, data.data()))
            data.clear();
        return data;
    };
    EXPECT_EQ(view->channel().historyPos[1], 11);
    EXPECT_EQ(slot(0), measured[10]);
    EXPECT_EQ(slot(1), measured[1]);
    EXPECT_EQ(slot(9), measured[9]);
    EXPECT_FALSE(view->channel().historyTime[1][0].isEmpty());
    EXPECT_EQ(window->cammerWidgets[0]->channel().historyPos[1], 0) << "good cameras keep no NG frames";
}

TEST_F(CycleTest, ResampleMarksTakeTemplatesInsteadOfJudging)
{
    start();
    const auto templateFile = [&](int c, int d) {
        return programDir.filePath(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(d + 1));
    };
    for (int c = 0; c < 3; ++c) {
        for (int d = 0; d < 2; ++d) {
            QFile::remove(templateFile(c, d));
            window->cammerWidgets[c]->channel().reTrainPending[d] = true;
        }
    }
    wintest::setState(window->cycle).detectKind = 1;  // resampling armed
    const int countedBefore = gAllNum[0].loadAcquire();
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] {
        for (int c = 0; c < 3; ++c)
            if (window->cammerWidgets[c]->channel().reTrainPending[0] || window->cammerWidgets[c]->channel().reTrainPending[1])
                return false;
        return true;
    }));
    QTest::qWait(300);
    EXPECT_TRUE(detectRows().isEmpty()) << "marked frames are not judged";
    for (int c = 0; c < 3; ++c) {
        for (int d = 0; d < 2; ++d)
            EXPECT_TRUE(QFile::exists(templateFile(c, d))) << c << "/" << d;
    }
    EXPECT_TRUE(boardSaw(kClamp, kClamp));
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    EXPECT_EQ(gAllNum[0].loadAcquire(), countedBefore);

    // The next cycle is judged again.
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
}

TEST_F(CycleTest, DelaysRunTheDetectionsOnTheirTicks)
{
    // The product after 3 ticks, the cavity 6 ticks after the product started.
    live.trigInDelay[0] = 3;
    live.trigInDelay[1] = 6;
    live.isUse0 = 1;
    start();
    const auto since = IoBoardSim::Clock::now();
    setInput(0, true);
    ASSERT_TRUE(boardShows(kClamp | kEjector, kClamp | kEjector)) << "cut at the cycle start";
    ASSERT_TRUE(boardShows(kEjector, 0));
    ASSERT_TRUE(boardShows(kClamp, 0));
    setInput(0, false);
    const auto cutAt = boardSawAt(kClamp | kEjector, kClamp | kEjector, since);
    ASSERT_TRUE(cutAt);
    const auto productAt = boardSawAt(kEjector, 0, *cutAt);
    const auto cavityAt = boardSawAt(kClamp, 0, *cutAt);
    ASSERT_TRUE(productAt && cavityAt);
    const qint64 product = msBetween(since, *productAt);
    const qint64 cavity = msBetween(since, *cavityAt);
    // Qt's coarse timers fire up to 5 % early; a busy machine runs late.
    EXPECT_GE(product, 3 * 95 - 20);
    EXPECT_LT(product, qntest::scaled(300 + 1500));
    EXPECT_GE(cavity, 9 * 95 - 20);
    EXPECT_LT(cavity, qntest::scaled(900 + 2000));
    ASSERT_TRUE(waitDetectRows(6));
    EXPECT_EQ(detectRows(), detection(1) + detection(2));
}

TEST_F(CycleTest, CycleTimeIsMeasuredIn64BitTenths)
{
    start();
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    QTest::qWait(1000);
    pulse(0);
    ASSERT_TRUE(waitDetectRows(12));
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    const qint64 now = qint64(tv.tv_sec) * 10 + tv.tv_usec / 100000;
    // Tenths of a second since the epoch no longer fit 32 bits.
    EXPECT_GT(window->cycle->state().cycleStartTime, qint64(std::numeric_limits<qint32>::max()));
    EXPECT_LE(now - window->cycle->state().cycleStartTime, qntest::scaled(20));
    EXPECT_GE(window->cycle->state().cycleTime, 10);
    EXPECT_LE(window->cycle->state().cycleTime, qntest::scaled(30));
}

// ---- Mends ----

TEST_F(CycleTest, ProductAlarmKeepsThePassesAndTheBoardGoingForTwelveSeconds)
{
    live.productAlarmCount = 1;
    start();
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    ASSERT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm));
    ASSERT_TRUE(qntest::waitFor([&] { return gpProductAlarmWarnBox->isVisible(); }));
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(QStringLiteral("模腔连续1次合格，请确认后复位！")));

    // The operator leaves the box for 12 s while the machine goes on.
    const quint64 passesBefore = window->cycle->state().runCount;
    QElapsedTimer clock;
    clock.start();
    std::uint64_t pollsAt11s = 0;
    while (clock.elapsed() < 12000) {
        pulse(0, 200);
        QTest::qWait(800);
        if (pollsAt11s == 0 && clock.elapsed() >= 11000)
            pollsAt11s = board.counters().polls;
    }
    QTest::qWait(500);
    EXPECT_GT(board.counters().polls, pollsAt11s + 20) << "the board went silent: the heartbeat was not refreshed";
    EXPECT_GE(window->cycle->state().runCount - passesBefore, 60u) << "the passes stopped";
    EXPECT_EQ(detectRows().size(), 6) << "edges during the product alarm are ignored";
    EXPECT_EQ(board.outputWord() & kMachineOutputs, kClamp | kAlarm);

    // Confirmed: outputs released, the next edge runs a cycle.
    gpProductAlarmWarnBox->accept();
    ASSERT_TRUE(boardShows(kMachineOutputs, 0));
    pulse(0);
    ASSERT_TRUE(waitDetectRows(12));
}

TEST_F(CycleTest, LostCameraKeepsTheBoardPolledForTwelveSecondsAndIsReportedBack)
{
    start();
    CammerWidget* lost = window->cammerWidgets[1];
    lost->pCamera->SetParams(14, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
    lost->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    ASSERT_TRUE(qntest::waitFor([&] { return !lost->cameraConnected; }));
    ASSERT_TRUE(boardShows(kClamp, kClamp)) << "a blind station keeps the mould open";

    QElapsedTimer clock;
    clock.start();
    const quint64 passesAtLoss = window->cycle->state().runCount;
    pulse(0);  // no cycle while a camera is lost
    // Past the board thread's 11 s watchdog, the camera still away.
    ASSERT_TRUE(qntest::waitFor([&] { return clock.elapsed() >= 11500; }, 13000));
    const std::uint64_t pollsAt11s = board.counters().polls;
    ASSERT_TRUE(qntest::waitFor([&] { return clock.elapsed() >= 13000; }, 3000));
    ASSERT_FALSE(lost->cameraConnected) << "fourteen failed restarts, one a second";
    EXPECT_GT(board.counters().polls, pollsAt11s + 100) << "the board went silent: the heartbeat was not refreshed";
    const quint64 passesAt13s = window->cycle->state().runCount;
    ASSERT_TRUE(qntest::waitFor([&] { return lost->cameraConnected; }, 10000));
    // Slowed to one a second, not stopped.
    EXPECT_GE(passesAt13s - passesAtLoss, 9u);
    EXPECT_LE(passesAt13s - passesAtLoss, 40u);
    EXPECT_TRUE(detectRows().isEmpty());
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(lanStr(textrow::kCameraLost)));

    // Back: reported once, and the next edge runs a cycle.
    ASSERT_TRUE(qntest::waitFor([&] { return qntest::prompts().shownTexts().contains(lanStr(kRowReconnected)); }));
    ASSERT_TRUE(qntest::waitFor(
        [&] { return rows("SELECT remarks FROM RECORD WHERE recordtype = 'info';").contains(lanStr(kRowReconnected)); }));
    EXPECT_EQ(qntest::prompts().shownTexts().count(lanStr(kRowReconnected)), 1);
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    QTest::qWait(400);
    EXPECT_EQ(detectRows().size(), 6) << "one cycle: the edge seen while blind ran none";
}

TEST_F(CycleTest, EdgeSeenWhileACameraIsLostIsDroppedAndLogged)
{
    start();
    CammerWidget* lost = window->cammerWidgets[1];
    lost->pCamera->SetParams(2, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
    qntest::LogCapture log;
    lost->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    ASSERT_TRUE(qntest::waitFor([&] { return !lost->cameraConnected; }));
    ASSERT_TRUE(qntest::waitFor([&] { return qntest::prompts().shownTexts().contains(lanStr(textrow::kCameraLost)); }));
    pulse(0);  // the mould opens while the camera is away; nothing after it
    ASSERT_TRUE(qntest::waitFor([&] { return qntest::prompts().shownTexts().contains(lanStr(kRowReconnected)); },
                                10000));
    QTest::qWait(800);  // passes with the camera back
    EXPECT_EQ(detectRows().size(), 0) << "a stale edge started a detection";
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("edge dropped"))) << log.dump();

    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    QTest::qWait(400);
    EXPECT_EQ(detectRows().size(), 6);
}

// The login before the editor opens after the last template frame runs an
// event loop inside the pass that took the frame. Passes wait for it: one
// run from its loop would start and judge a cycle in the middle of the
// evaluation under way.
TEST_F(CycleTest, LoginAfterResamplingKeepsFurtherPassesOut)
{
    live.isPswUsed = 1;
    start();
    qntest::FakeAccountGuard guard;
    bool held = false;
    int depthInside = -1;
    quint64 passesDuring = 0;
    int rowsDuring = -1;
    guard.setOnLogin([&](OperateAction action) {
        if (action != adjustArea)
            return;
        held = true;
        depthInside = window->cycle->eventsUnderWay();
        const quint64 before = window->cycle->state().runCount;
        QElapsedTimer clock;
        clock.start();
        pulse(0);  // the machine goes on meanwhile
        QTest::qWait(int(1000 - clock.elapsed()));
        passesDuring = window->cycle->state().runCount - before;
        rowsDuring = detectRows().size();
    });
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 2; ++d)
            window->cammerWidgets[c]->channel().reTrainPending[d] = true;
    wintest::setState(window->cycle).detectKind = 1;
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return held; }, 5000));
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(passesDuring, 0u) << "passes ran inside the login";
    EXPECT_EQ(rowsDuring, 0) << "a cycle was judged inside the login";

    // Afterwards the passes go on and the next cycle is judged.
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().runCount > 0 && window->cycle->eventsUnderWay() == 0; }));
    const quint64 after = window->cycle->state().runCount;
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().runCount > after + 2; }));
    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    QTest::qWait(400);
    EXPECT_EQ(detectRows().size(), 6);
}

TEST_F(CycleTest, MultiDetectionTriggersOnMachineInput9AndRecordsIt)
{
    setMode(3, 1, 0, 2);
    for (WizardPara* p : {&live, &bak}) {
        p->CurOutDetectNo[0] = 0;
        p->CurOutDetectNo[1] = 1;
        p->CurDetectTrigin[0] = 7;  // machine input 9
        p->CurDetectTrigin[1] = 0;  // machine input 1
        p->CutOutputMode[0] = 2;
        p->CutOutputMode[1] = 2;
        p->isOrderdetect = 0;
    }
    live.CheckParamRange();
    ASSERT_EQ(live.detectTrigInput[0], 8);
    const QString oldName = gaName[8];
    gaName[8] = QStringLiteral("顶出到位");
    start();
    gaName[8] = oldName;
    const QString name = gpControlIO->inputInfos.value(8).name;
    ASSERT_EQ(name, QStringLiteral("顶出到位")) << "machine input 9 is one of the recorded inputs";

    pulse(8, 200);
    ASSERT_TRUE(waitDetectRows(3));
    QTest::qWait(300);
    EXPECT_EQ(detectRows(), detection(1));
    ASSERT_TRUE(qntest::waitFor([&] {
        return rows("SELECT remarks FROM IO_RECORD ORDER BY rowid;").filter(name + QStringLiteral("由")).size() >= 2;
    }));
    const QStringList io = rows("SELECT remarks FROM IO_RECORD ORDER BY rowid;").filter(name + QStringLiteral("由"));
    EXPECT_TRUE(io[0].startsWith(name + QStringLiteral("由断开转为闭合"))) << io[0].toStdString();
    EXPECT_TRUE(io[1].startsWith(name + QStringLiteral("由闭合转为断开"))) << io[1].toStdString();

    pulse(0);
    ASSERT_TRUE(waitDetectRows(6));
    EXPECT_EQ(detectRows(), detection(1) + detection(2));
}

}  // namespace

namespace {

// ---- Files written off the pass ----

// Two cameras on the standard machine; the flushes of every file the
// station writes are slowed down to a flash card under load.
class OffThePassTest : public wintest::BoardWindowTest
{
protected:
    static constexpr int kFlushMs = 150;

    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
        live.CheckParamRange();
        useCameras(QJsonArray{camera(0), camera(1)}, 1, {serial(0), serial(1)});
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
    }

    static QString serial(int i) { return QStringLiteral("SIMFLUSH%1").arg(i + 1, 2, 10, QLatin1Char('0')); }
    static QJsonObject camera(int i) { return simCamera(serial(i), QJsonObject{{"color", false}, {"fps", 25}}); }
};

// Save mode keeps every frame and the automatic update takes the good
// cavity's frame as template 0: the files are flushed, each twice (file and
// folder), but never on the screen's thread, which runs on through every
// cycle. The frames land in the order they were taken, whole, and the
// templates are taken once their files are whole.
TEST_F(OffThePassTest, SaveModeAndTemplateUpdateKeepTheScreenRunningWhileTheDiskIsSlow)
{
    live.isSaveMode = 1;
    live.isUpdateTemp = 1;
    ASSERT_NE(startWithBoard(), nullptr);
    ASSERT_EQ(numCamera, 2);
    waitAtRest();
    const QString frames = programDir.filePath(QStringLiteral("originalimage"));

    QMutex flushedMutex;
    QStringList flushed;  // the files flushed, in order, by their final names
    qntest::FlushStandIn slowDisk([&](int, const QString& path) {
        QThread::msleep(kFlushMs);
        const QFileInfo info(path);
        if (info.isFile() && info.fileName().startsWith(QLatin1Char('.'))) {
            // ".<name>.<six letters>...": the whole-file write's temporary.
            const QString name = info.fileName().mid(1).section(QLatin1Char('.'), 0, 1);
            QMutexLocker lock(&flushedMutex);
            flushed << info.absolutePath() + QLatin1Char('/') + name;
        }
        return true;
    });
    std::vector<unsigned char> template0[2];
    for (int c = 0; c < 2; ++c) {
        const CameraChannel& ch = window->cammerWidgets[c]->channel();
        template0[c].resize(size_t(ch.frameBytes));
        ASSERT_TRUE(ch.templateFrame(1, 0, template0[c].data()));
    }

    qntest::GuiProbe probe;
    constexpr int kCycles = 3;
    for (int n = 1; n <= kCycles; ++n) {
        pulse(0);
        ASSERT_TRUE(waitDetectRows(4 * n)) << "cycle " << n;
        EXPECT_NE(window->cycle->state().alarmState, 2);
    }
    probe.stop();
    EXPECT_LT(probe.longestGap(), qntest::scaled(kFlushMs)) << "the screen waited for a flush";

    ASSERT_TRUE(window->waitFileWriters(qntest::scaled(30000)));
    // Templates are taken on this thread once written.
    ASSERT_TRUE(qntest::waitFor([&] {
        for (int c = 0; c < 2; ++c) {
            const CameraChannel& ch = window->cammerWidgets[c]->channel();
            std::vector<unsigned char> now(size_t(ch.frameBytes));
            if (!ch.templateFrame(1, 0, now.data()) || now == template0[c])
                return false;
        }
        return true;
    }));
    // Every file is written: what the last of them took is on its way here.
    QCoreApplication::sendPostedEvents();

    // Two cameras, two detections, every cycle: each frame once, whole, and
    // in each folder in the order taken (the names are the times).
    QStringList saved;
    for (int c = 1; c <= 2; ++c) {
        for (int d = 1; d <= 2; ++d) {
            const QDir folder(frames + QStringLiteral("/cammer%1%2").arg(c).arg(d));
            const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
            EXPECT_EQ(names.size(), kCycles) << names.join(", ").toStdString();
            QStringList inOrder;
            {
                QMutexLocker lock(&flushedMutex);
                for (const QString& f : flushed)
                    if (f.startsWith(folder.absolutePath() + QLatin1Char('/')))
                        inOrder << f.section(QLatin1Char('/'), -1);
            }
            EXPECT_EQ(inOrder, names) << "cammer" << c << d;
            const CameraChannel& ch = window->cammerWidgets[c - 1]->channel();
            for (const QString& name : names) {
                const QImage image(folder.filePath(name));
                EXPECT_EQ(image.size(), QSize(ch.imageWidth, ch.imageHeight)) << name.toStdString();
                saved << name;
            }
        }
    }
    EXPECT_EQ(saved.size(), 4 * kCycles);
    // The cycle-end counts landed too, off the pass.
    EXPECT_TRUE(QString::fromUtf8(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")))
                    .contains(QStringLiteral("list_allcyclenum=3, 3, 0")));
    // The template files are whole and hold what was taken.
    for (int c = 0; c < 2; ++c) {
        const CameraChannel& ch = window->cammerWidgets[c]->channel();
        const QImage file(programDir.filePath(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(2)));
        ASSERT_EQ(file.size(), QSize(ch.imageWidth, ch.imageHeight));
        std::vector<unsigned char> taken(size_t(ch.frameBytes));
        ASSERT_TRUE(ch.templateFrame(1, 0, taken.data()));
        const QImage grey = file.convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(std::memcmp(grey.constScanLine(ch.imageHeight / 2),
                              taken.data() + size_t(ch.imageHeight / 2) * size_t(ch.imageWidth), size_t(ch.imageWidth)),
                  0) << "camera " << c + 1;
    }
}

// A resample mark comes due while the automatic update of the same template
// is still being written, on a disk that stalls: the screen's thread waits
// for that file a bounded time only, then leaves the template as it is, in
// memory and on disk, logs it and tells the operator. The update lands
// afterwards, and file and template agree.
TEST_F(OffThePassTest, AResampleWhileItsTemplateIsStillBeingWrittenTellsTheOperatorAndKeepsTheTemplate)
{
    live.isUpdateTemp = 1;
    ASSERT_NE(startWithBoard(), nullptr);
    waitAtRest();
    const CameraChannel& ch = window->cammerWidgets[0]->channel();
    const QString file = programDir.filePath(QStringLiteral("cammer12/template0.bmp"));
    const auto held = [&] {
        std::vector<unsigned char> frame(size_t(ch.frameBytes));
        if (!ch.templateFrame(1, 0, frame.data()))
            frame.clear();
        return frame;
    };
    const auto onDisk = [&]() -> std::vector<unsigned char> {
        QImage image(file);
        if (image.size() != QSize(ch.imageWidth, ch.imageHeight) || image.depth() != 8)
            return {};
        std::vector<unsigned char> frame(size_t(ch.frameBytes));
        for (int y = 0; y < ch.imageHeight; ++y)
            std::memcpy(frame.data() + size_t(y) * size_t(ch.imageWidth), image.constScanLine(y), size_t(ch.imageWidth));
        return frame;
    };
    const std::vector<unsigned char> before = held();
    ASSERT_FALSE(before.empty());
    const std::vector<unsigned char> fileBefore = onDisk();

    qntest::LogCapture log;
    {
        // Held well past the bound, and given up at last, so a screen that
        // waits for it for ever still lets the test end.
        qntest::HeldFlush disk({QStringLiteral("cammer12/template0.bmp")}, qntest::scaled(20 * ChannelFiles::kTemplateWaitMs));
        pulse(0);
        ASSERT_TRUE(waitDetectRows(4));
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000))) << "the update after the good cycle";

        window->cammerWidgets[0]->channel().reTrainPending[1] = true;
        pulse(0);
        ASSERT_TRUE(qntest::waitFor([&] { return !ch.reTrainPending[1]; }, 15000)) << "the mark came due";
        EXPECT_FALSE(disk.passed()) << "the screen waited for the stalled file";
        EXPECT_TRUE(qntest::prompts().shownTexts().contains(ChannelFiles::busyMessage()))
            << qntest::prompts().shownTexts().join(" | ").toStdString();
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("camera 1 detection 2 template 0 not taken: its file was "
                                                          "still being written")),
                  1)
            << log.dump();
        EXPECT_EQ(held(), before) << "the template in use stays";
        EXPECT_EQ(onDisk(), fileBefore) << "and so does its file";
        disk.open();
        ASSERT_TRUE(window->waitFileWriters(qntest::scaled(30000)));
    }
    // What the update wrote is taken; the file and the template agree.
    ASSERT_TRUE(qntest::waitFor([&] { return held() != before; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(onDisk(), held());
    qntest::prompts().verifyAndReset();
}

}  // namespace
