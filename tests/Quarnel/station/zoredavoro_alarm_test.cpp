// Alarm-time paths of the detection cycle on the real window: the board
// simulator behind the real serial link, two simulated cameras with real
// recognition, the record database and the image saver. Outputs are checked
// as the board sees them, results in "DETECT_RECORD" and "RECORD".

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include <opencv2/core.hpp>

#include "alarmwarnbox.h"
#include "boardwindowtest.h"
#include "cameramanager.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "fakeroieditor.h"
#include "globals.h"
#include "ioboardsim.h"
#include "kitglobals.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "textrows.h"

namespace {

using namespace wintest;

// The camera count every test relies on: start() checks the window found this many, and the
// per-camera arrays below (the counts in the automatic-clear test, the host's record of pending
// marks) are sized by it.
constexpr int kCameras = 2;

// Qt's coarse timers fire up to 5 % early; a busy machine runs late.
constexpr int kEarlyMs = 30;

// Each test changes `live` first and only then calls start(), so the window is built with those
// options; tests that loop over rows drop the window and rebuild the plain machine between rows.
class AlarmTest : public wintest::BoardWindowTest
{
protected:
    // The order matters: the base fixture comes first, then the record database the assertions
    // read, then the default options and cameras that start() will use.
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
        plainMachine();
    }

    // Pads the number to two digits, so camera 0 is "SIMALARM01" and camera 1 is "SIMALARM02";
    // useCameras gets these same strings for both the simulated cameras and the list of cameras to
    // use.
    static QString serial(int i) { return QStringLiteral("SIMALARM%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    // The standard machine, nothing optional, no delays.
    void plainMachine()
    {
        // Both parameter sets go back to defaults, so options a scenario or table row set earlier
        // do not carry into the next window.
        live = WizardPara();
        bak = WizardPara();
        // Mode 0 is the standard machine. The trigger delays of both detections are zeroed so each
        // detection runs as soon as its input arrives.
        setMode(0);
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
        useCameras(QJsonArray{simCamera(serial(0), QJsonObject{{"color", false}, {"fps", 25}}),
                              simCamera(serial(1), QJsonObject{{"color", false}, {"fps", 25}})},
                   1, {serial(0), serial(1)});
    }

    // The window with its board thread running, at rest, every camera with
    // a frame to measure.
    void start()
    {
        // Needs the board and a window with exactly two cameras. waitAtRest then holds until the
        // window is idle and every camera has a frame, so a pulse right after is measured at once.
        ASSERT_NE(startWithBoard(), nullptr);
        ASSERT_EQ(numCamera, kCameras);
        waitAtRest();
    }

    // Each letter of `results` gives one camera's outcome, camera 0 first. The scenarios pair a
    // failing ROI {camera 1, detection 1} with detection(2, "tf"), and {0, 0} with detection(1,
    // "ft"); the row count per detection is two, as waitRows(4) follows one full cycle.
    static QStringList detection(int detect, const QString& results = QStringLiteral("tt"))
    {
        return BoardWindowTest::detection(detect, results);
    }

    // Result pictures of camera c (from 0) and detection d (from 0).
    int pictures(int c, int d, bool ok)
    {
        // resultDirs is indexed by camera, detection and then 1 for OK or 0 for NG. Only .jpg
        // files are counted.
        return QDir(window->resultDirs[c][d][ok ? 1 : 0].absolutePath())
            .entryList(QStringList{QStringLiteral("*.jpg")}, QDir::Files)
            .size();
    }
};

// ---- Scenarios of the standard machine ----

// One step of what the machine and the test do.
struct Step
{
    // What `a` and `b` mean depends on the kind: Pulse takes the input in `a`, Wait the
    // milliseconds, WaitRows the expected DETECT_RECORD row count, and Cool takes the camera in
    // `a` and the detection in `b`.
    enum Kind { Pulse, Wait, WaitRows, Cool } kind;
    int a = 0;
    int b = 0;
};
// Every builder except cool leaves `b` at 0; the loop reads `b` only for Cool.
Step pulseIn(int input) { return {Step::Pulse, input}; }
Step waitMs(int ms) { return {Step::Wait, ms}; }
Step waitRows(int count) { return {Step::WaitRows, count}; }
// The failing ROI of camera a, detection b measures good from now on.
Step cool(int cameraIndex, int detect) { return {Step::Cool, cameraIndex, detect}; }

// One table row describing a full run of the standard machine and what the board, the cycle state,
// the records and the editor must show once it has ended.
struct Scenario
{
    const char* name;
    std::function<void(WizardPara&)> options;
    std::vector<std::array<int, 2>> failing;  // {camera, detection}
    std::vector<Step> steps;
    QStringList detectRows;
    // Compared with boardShows over kMachineOutputs after the steps, so only outputs inside that
    // mask count.
    int outputsAfter;    // outputs 0-3 at the board at the end
    // Every word recorded by words() is ANDed with this mask; a mask of 0 makes the check pass for
    // any word.
    int neverSeen;       // output bits the board must never have seen on (0: not checked)
    // The loop folds every alarm state other than 2 into 0 before comparing.
    int alarmState;      // 2 alarm, else 0
    QStringList runRecords;
    QStringList editorCalls;  // notCheckcur, clickBtnReCheck and SlotSaveData, in order
    // The trigger queued behind the alarm: -1 when nothing waits, otherwise the queued input, 2 in
    // the rows that queue one.
    int pendingTrigger;
};

// Only these editor calls are compared, so any other call the window makes on the editor does not
// change a scenario's expectation.
const QStringList kEditorActions = {QStringLiteral("notCheckcur"), QStringLiteral("clickBtnReCheck"),
                                    QStringLiteral("SlotSaveData")};

// Runs each scenario on a fresh window and checks everything in one row, then makes sure the cycle
// still makes passes and polls the board after it.
TEST_F(AlarmTest, StandardMachineScenarios)
{
    // Joins row lists in order, for scenarios that chain re-check evaluations after the first
    // cycle.
    const auto concat = [](std::initializer_list<QStringList> parts) {
        QStringList out;
        for (const QStringList& p : parts)
            out += p;
        return out;
    };
    // The standard cycle with the cavity failing on camera 1: the product detection passes, then
    // the cavity detection fails. It is four rows.
    const QStringList cycle = detection(1) + detection(2, "tf");
    // The product detection failing on camera 0; the cavity detection never follows because the
    // product alarm stops the cycle.
    const QStringList productNG = detection(1, "ft");
    // Counting rows: with two re-checks each failing, the cycle's four rows plus two
    // re-evaluations of two rows each make the waitRows(8) of the first scenario. In the second
    // scenario the ROI cools after six rows, so the second re-check passes and the final count is
    // eight.
    const Scenario scenarios[] = {
        {"cavity NG, two re-checks that fail: the third evaluation raises the alarm",
         [](WizardPara& p) { p.reCheckTimes[1] = 2; p.reCheckDelay = 5; },
         {{1, 1}}, {pulseIn(0), waitRows(8)},
         concat({cycle, detection(2, "tf"), detection(2, "tf")}), kClamp | kAlarm, 0, 2, {alarmText({2})}, {}, -1},
        {"cavity NG, the second re-check passes: no alarm, the clamp is freed",
         [](WizardPara& p) { p.reCheckTimes[1] = 2; p.reCheckDelay = 5; },
         {{1, 1}}, {pulseIn(0), waitRows(6), cool(1, 1), waitRows(8)},
         concat({cycle, detection(2, "tf"), detection(2)}), 0, kAlarm, 0, {}, {}, -1},
        {"cavity NG, re-checks without delay: all run in the passes that follow",
         [](WizardPara& p) { p.reCheckTimes[1] = 1; },
         {{1, 1}}, {pulseIn(0), waitRows(6)},
         concat({cycle, detection(2, "tf")}), kClamp | kAlarm, 0, 2, {alarmText({2})}, {}, -1},
        {"automatic clear: the alarm ends after pulse3, output 4 stays on",
         [](WizardPara& p) { p.isNGAlarmPulse1 = 1; p.pulse3 = 5; },
         {{1, 1}}, {pulseIn(0), waitMs(1200)},
         cycle, kSpare, 0, 0, {alarmText({2}), lanStr(textrow::kNoCheckMould)}, {"SlotSaveData"}, -1},
        {"isAllSafeDoor: a door edge runs the cavity detection at once",
         [](WizardPara& p) { p.isAllSafeDoor = 1; },
         {}, {pulseIn(1), waitMs(300)}, detection(2), 0, 0, 0, {}, {}, -1},
        {"isAllSafeDoor: a cavity NG run by the door cuts the clamp and alarms (the open door takes the alarm output)",
         [](WizardPara& p) { p.isAllSafeDoor = 1; },
         {{1, 1}}, {pulseIn(1), waitMs(300)}, detection(2, "tf"), kClamp, 0, 2, {alarmText({2})}, {}, -1},
        {"door edge during a cavity alarm: re-check pressed at once, the door takes the alarm output",
         nullptr, {{1, 1}}, {pulseIn(0), waitRows(4), pulseIn(1), waitMs(200)},
         cycle, kClamp, 0, 2, {alarmText({2})}, {"clickBtnReCheck"}, -1},
        {"door edge during a product alarm with isSafeAlarmDetect1: the product is skipped, input 2 queued",
         [](WizardPara& p) { p.isSafeAlarmDetect1 = 1; },
         {{0, 0}}, {pulseIn(0), waitRows(2), pulseIn(1), waitMs(200)},
         productNG, kClamp | kEjector, 0, 2, {alarmText({1})}, {"notCheckcur"}, 2},
        {"isInputRecheck, product alarm: input 0 presses re-check",
         [](WizardPara& p) { p.isInputRecheck = 1; },
         {{0, 0}}, {pulseIn(0), waitRows(2), pulseIn(0), waitMs(200)},
         productNG, kClamp | kEjector | kAlarm, 0, 2, {alarmText({1})}, {"clickBtnReCheck"}, -1},
        {"isInputRecheck, cavity alarm: input 2 presses re-check, input 0 does not",
         [](WizardPara& p) { p.isInputRecheck = 1; },
         {{1, 1}}, {pulseIn(0), waitRows(4), pulseIn(0), waitMs(200), pulseIn(2), waitMs(200)},
         cycle, kClamp | kAlarm, 0, 2, {alarmText({2})}, {"clickBtnReCheck"}, -1},
        {"product alarm: input 2 is queued for after the alarm",
         nullptr, {{0, 0}}, {pulseIn(0), waitRows(2), pulseIn(2), waitMs(200)},
         productNG, kClamp | kEjector | kAlarm, 0, 2, {alarmText({1})}, {}, 2},
        {"isInput4NocheckCur: input 3 skips the alarmed detection",
         [](WizardPara& p) { p.isInput4NocheckCur = 1; },
         {{1, 1}}, {pulseIn(0), waitRows(4), pulseIn(3), waitMs(200)},
         cycle, kClamp | kAlarm, 0, 2, {alarmText({2})}, {"notCheckcur"}, -1},
    };

    // SCOPED_TRACE attaches the scenario name to every failure in this iteration.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The options go into `live` before start(), so the new window reads them.
        if (s.options)
            s.options(live);
        // A new editor for each scenario, scoped to the loop body, so its call list holds only
        // this scenario's calls.
        qntest::FakeRoiEditor editor;
        start();
        // The failing ROIs go in after start(), once the window and its cameras exist.
        for (const auto& f : s.failing)
            addFailingRoi(f[0], f[1]);
        for (const Step& step : s.steps) {
            switch (step.kind) {
            case Step::Pulse: pulse(step.a); break;
            case Step::Wait: QTest::qWait(step.a); break;
            // On timeout the message shows how many rows did arrive.
            case Step::WaitRows: EXPECT_TRUE(waitDetectRows(step.a)) << "rows " << detectRows().size(); break;
            // From this point the ROI named by the step measures good, which is how a later
            // re-check can pass.
            case Step::Cool: setHot(step.a, step.b, false); break;
            }
        }
        // After the steps, waits until the full expected row count has arrived.
        EXPECT_TRUE(waitDetectRows(s.detectRows.size()));
        // The extra wait lets a surplus row appear before the exact list is compared.
        QTest::qWait(300);  // nothing more comes
        EXPECT_EQ(detectRows(), s.detectRows);
        EXPECT_TRUE(boardShows(kMachineOutputs, s.outputsAfter)) << "board " << board.outputWord();
        for (int w : words())
            EXPECT_EQ(w & s.neverSeen, 0) << "the board saw " << w;
        // isReCheck must be 0 whether or not the scenario ended in an alarm.
        EXPECT_EQ(window->cycle->state().alarmState == 2 ? 2 : 0, s.alarmState);
        EXPECT_EQ(window->cycle->state().isReCheck, 0) << "every re-check settled";
        // The record writer writes in batches, so the test polls until at least the expected
        // number of RECORD rows is there.
        EXPECT_TRUE(qntest::waitFor([&] { return runRecords().size() >= s.runRecords.size(); }));
        EXPECT_EQ(runRecords(), s.runRecords);
        // Keeps only the actions listed in kEditorActions, in the order they were called.
        QStringList calls;
        for (const QString& call : editor.calls())
            if (kEditorActions.contains(call))
                calls << call;
        EXPECT_EQ(calls, s.editorCalls);
        EXPECT_EQ(window->cycle->state().pendingTrigger, s.pendingTrigger);
        // The passes go on and the board is still heard from.
        const quint64 passes = window->cycle->state().runCount;
        const std::uint64_t polls = board.counters().polls;
        EXPECT_TRUE(qntest::waitFor([&] { return window->cycle->state().runCount >= passes + 2; }, 1000))
            << window->cycle->state().runCount << " passes, " << passes << " before";
        EXPECT_TRUE(qntest::waitFor([&] { return board.counters().polls > polls; }, 1000));

        // Cleanup before the next scenario: drop the window, restore the defaults, empty both
        // tables, and check and reset the expected prompts.
        dropWindow();
        plainMachine();
        rows("DELETE FROM DETECT_RECORD; DELETE FROM RECORD;");
        qntest::prompts().verifyAndReset();
    }
}

// ---- Re-check timing ----

TEST_F(AlarmTest, ReChecksRunHalfASecondApartAndARequestDuringTheDelayIsIgnored)
{
    // Two re-checks for detection index 1, the cavity. A delay setting of 5 gives the 500 ms
    // spacing the assertions below measure.
    live.reCheckTimes[1] = 2;
    live.reCheckDelay = 5;
    start();
    addFailingRoi(1, 1);
    // Times at the window: the record writer only writes every 200 ms.
    QElapsedTimer clock;
    // The timestamp of each re-check delay timeout, taken at the window rather than read from
    // records. The window is the connection's context, so the slot is disconnected when the window
    // goes away.
    std::vector<qint64> reChecks;
    QObject::connect(window->cycle->state().reCheckDelayTimer, &QTimer::timeout, window,
                     [&] { reChecks.push_back(clock.elapsed()); });

    // Input 0 is held until the NG is waiting for its re-checks, and the clock starts only then,
    // so both re-check times count from the same point.
    setInput(0, true);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().isReCheck == 1; })) << "the NG waits for its re-checks";
    clock.start();
    setInput(0, false);
    // Before any re-check has run there is no alarm state 2 and no alarm output.
    EXPECT_NE(window->cycle->state().alarmState, 2);
    EXPECT_FALSE(boardSaw(kAlarm, kAlarm));

    // Passes during the delay ask again; the delay runs on untouched.
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().reCheckDelayTimer->isActive(); }, 1000));
    // While the first delay runs, one of the two re-checks is already counted off, and the timer
    // has not fired yet.
    EXPECT_EQ(window->cycle->state().reCheckLeft[1], 1);
    // At least two passes run inside 250 ms and must leave both the count and the timer untouched.
    const quint64 passes = window->cycle->state().runCount;
    QTest::qWait(250);
    EXPECT_GE(window->cycle->state().runCount, passes + 2) << "passes ran during the delay";
    EXPECT_EQ(window->cycle->state().reCheckLeft[1], 1) << "a pass during the delay used up a re-check";
    EXPECT_TRUE(reChecks.empty());

    // Up to 4 s for both delays and the final evaluation.
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }, 4000));
    ASSERT_EQ(reChecks.size(), 2u);
    // For example, with kEarlyMs at 30 the first re-check may come at 470 ms at the earliest; the
    // 2000 ms upper bound allows for a busy machine. The gap between the two re-checks is checked
    // the same way.
    EXPECT_GE(reChecks[0], 500 - kEarlyMs);
    EXPECT_LT(reChecks[0], 500 + 1500);
    EXPECT_GE(reChecks[1] - reChecks[0], 500 - kEarlyMs) << "re-checks half a second apart";
    EXPECT_LT(reChecks[1] - reChecks[0], 500 + 1500);
    EXPECT_EQ(window->cycle->state().reCheckLeft[1], 0);
    EXPECT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm));
    // Four evaluations of two rows each; the 700 ms wait after them gives a fourth evaluation time
    // to show up.
    ASSERT_TRUE(waitDetectRows(8));
    QTest::qWait(700);
    EXPECT_EQ(detectRows(), detection(1) + detection(2, "tf") + detection(2, "tf") + detection(2, "tf"))
        << "no fourth evaluation";
    EXPECT_EQ(reChecks.size(), 2u);
}

// ---- Automatic clear ----

TEST_F(AlarmTest, AutomaticClearEndsTheAlarmCountsAForcedOKAndKeepsOutput4)
{
    // Turns on the automatic clear with pulse3 at 5, which the assertions expect as a 500 ms clear
    // timer. The picture limits let the saver keep the alarm's pictures.
    live.isNGAlarmPulse1 = 1;
    live.pulse3 = 5;
    live.numPicOK = 10;
    live.numPicNG = 10;
    start();
    addFailingRoi(1, 1);
    // The clear must set gSource to -1. The per-camera gAllNum values are the baseline for the
    // count check further down.
    gSource = 1;
    int counted[kCameras];
    for (int c = 0; c < kCameras; ++c)
        counted[c] = gAllNum[c].loadRelaxed();

    setInput(0, true);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }));
    // The clear timer runs from the alarm; a loaded machine may see the
    // alarm late, so what is left of it is what must still pass.
    ASSERT_TRUE(window->cycle->state().clearNGAlarmTimer->isActive());
    EXPECT_EQ(window->cycle->state().clearNGAlarmTimer->interval(), 500);
    // The time left on the clear timer when the test first sees the alarm; that much must still
    // pass before the alarm ends.
    const int left = window->cycle->state().clearNGAlarmTimer->remainingTime();
    QElapsedTimer clock;
    clock.start();
    setInput(0, false);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != 2; }, 3000));
    EXPECT_GE(clock.elapsed(), left - kEarlyMs);
    // At some point the board showed clamp, alarm and output 4 together; now only output 4 is left
    // on.
    EXPECT_TRUE(boardSaw(kMachineOutputs, kClamp | kAlarm | kSpare)) << "the alarm with output 4";
    EXPECT_TRUE(boardShows(kMachineOutputs, kSpare)) << "clamp and alarm off, output 4 on";
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(registers.status(1), 0) << "no alarm for the PLC";
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    ASSERT_TRUE(qntest::waitFor([&] { return runRecords().size() >= 2; }));
    // First the alarm record, then the record for the cavity that was not checked.
    EXPECT_EQ(runRecords(), (QStringList{alarmText({2}), lanStr(textrow::kNoCheckMould)}));
    // Counted once more, as a good cavity of both cameras.
    for (int c = 0; c < kCameras; ++c)
        EXPECT_EQ(gAllNum[c].loadRelaxed() - counted[c], 3) << "camera " << c + 1;
    // The alarm's pictures; the forced OK has no picture of its own to save.
    EXPECT_TRUE(qntest::waitFor([&] { return pictures(1, 1, false) == 1 && pictures(0, 1, true) == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(pictures(1, 1, true), 0);
    EXPECT_EQ(pictures(0, 1, true), 1);

    // Output 4 stays on through a good cycle, until detection starts again.
    setHot(1, 1, false);
    pulse(0);
    ASSERT_TRUE(waitDetectRows(8));
    EXPECT_EQ(detectRows().mid(4), detection(1) + detection(2));
    EXPECT_TRUE(boardShows(kMachineOutputs, kSpare)) << "board " << board.outputWord();
    // Posting Start resets the machine outputs, output 4 included.
    window->cycle->post(CycleEvent::Start);
    EXPECT_TRUE(boardShows(kMachineOutputs, 0));
}

// The clear timer is still running when the operator's skip ends the alarm; after that, its
// timeout must neither count a detection nor write a record.
TEST_F(AlarmTest, AutomaticClearAfterTheOperatorEndedTheAlarmDoesNothing)
{
    live.isNGAlarmPulse1 = 1;
    live.pulse3 = 5;
    start();
    addFailingRoi(1, 1);
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }));
    ASSERT_TRUE(window->cycle->state().clearNGAlarmTimer->isActive());
    // The operator is quicker: the alarm ends by a good result.
    window->cycle->post(CycleEvent::SkipDetection);
    ASSERT_NE(window->cycle->state().alarmState, 2);
    // The baseline is taken after the skip, so only what the clear timer does afterwards could
    // change it.
    const int counted = gAllNum[0].loadRelaxed();
    // Waits until the clear timer has stopped, whether it fired or was cancelled, then allows 200
    // ms for anything it set off.
    ASSERT_TRUE(qntest::waitFor([&] { return !window->cycle->state().clearNGAlarmTimer->isActive(); }, 3000));
    QTest::qWait(200);
    EXPECT_EQ(gAllNum[0].loadRelaxed(), counted) << "a detection that never ran was counted";
    EXPECT_FALSE(runRecords().contains(lanStr(textrow::kNoCheckMould)));
}

// ---- Safety door ----

TEST_F(AlarmTest, SafetyDoorDelayRunsItsActionAfterTheDelay)
{
    // The two actions that safedoorDelay postpones: pressing re-check while an alarm stands, and
    // running the cavity detection when isAllSafeDoor is on.
    struct Row
    {
        const char* name;
        bool allSafeDoor;
        bool alarm;  // a cavity alarm stands before the door
    };
    const Row table[] = {
        {"alarm standing: re-check pressed after the delay", false, true},
        {"isAllSafeDoor: the cavity detection runs after the delay", true, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // A delay setting of 5 is expected to act 500 ms after the door edge.
        live.safedoorDelay = 5;
        live.isAllSafeDoor = row.allSafeDoor ? 1 : 0;
        qntest::FakeRoiEditor editor;
        QElapsedTimer clock;
        qint64 pressedAt = -1;
        // Records when re-check is pressed, measured on the clock that starts at the door edge.
        editor.setCallObserver([&](const QString& call) {
            if (call == QLatin1String("clickBtnReCheck"))
                pressedAt = clock.elapsed();
        });
        start();
        if (row.alarm) {
            addFailingRoi(1, 1);
            pulse(0);
            ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }));
        }
        // The row count before the door, so the door's own detection can be separated out.
        const int before = detectRows().size();
        // The door input stays high until the delay timer has started, then drops; the action must
        // still wait for the timer.
        setInput(1, true);
        clock.start();
        ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().safeDoorTimer->isActive(); }, 1000));
        setInput(1, false);
        if (row.alarm) {
            ASSERT_TRUE(qntest::waitFor([&] { return pressedAt >= 0; }, 3000));
            EXPECT_GE(pressedAt, 500 - kEarlyMs);
            EXPECT_LT(pressedAt, qntest::scaled(500 + 1500));
        } else {
            // One detection means two rows, and it must be the cavity detection, with the door-run
            // flag cleared afterwards.
            ASSERT_TRUE(waitDetectRows(before + 2, 3000));
            const qint64 ranAt = clock.elapsed();
            EXPECT_GE(ranAt, 500 - kEarlyMs);
            EXPECT_LT(ranAt, qntest::scaled(500 + 1500));
            EXPECT_EQ(detectRows().mid(before), detection(2));
            EXPECT_EQ(window->cycle->state().isSafeDoorRun, 0);
        }
        // Each row needs its own window, so the machine is rebuilt and the tables emptied between
        // rows.
        dropWindow();
        plainMachine();
        rows("DELETE FROM DETECT_RECORD; DELETE FROM RECORD;");
    }
}

TEST_F(AlarmTest, SafetyDoorDelayEndingAfterDetectionStoppedRunsNothing)
{
    // With a delay of 10 the door timer is still running when detection is stopped.
    live.safedoorDelay = 10;
    live.isAllSafeDoor = 1;
    start();
    pulse(1);
    ASSERT_TRUE(window->cycle->state().safeDoorTimer->isActive());
    // The stop question is answered yes, so SlotStartStop leaves the machine stopped.
    qntest::prompts().expectQuestion(true);
    window->SlotStartStop();
    ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    // Once the timer has ended and 300 ms more have passed, no detection row may exist.
    ASSERT_TRUE(qntest::waitFor([&] { return !window->cycle->state().safeDoorTimer->isActive(); }, 3000));
    QTest::qWait(300);
    EXPECT_TRUE(detectRows().isEmpty()) << "a detection ran while stopped";
}

// Mode 2. The alarm is set directly in the state, with no real NG, and the door edge then presses
// re-check. Holding input index 3 gives side 0, while holding index 0 or nothing gives side 1.
TEST_F(AlarmTest, TurntableDoorDuringTheAlarmChoosesTheSideByInputs1And4)
{
    struct Row
    {
        int held;  // input held while the door opens, -1 none
        int side;  // isLeftSide afterwards
    };
    setMode(2);
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    qntest::FakeRoiEditor editor;
    start();
    // The rows share one window; each row sets the alarm again, since the re-check press may have
    // ended it.
    for (const Row& row : {Row{3, 0}, Row{0, 1}, Row{-1, 1}}) {
        SCOPED_TRACE(row.held);
        wintest::setState(window->cycle).alarmState = 2;
        wintest::setState(window->cycle).curDetect = 1;
        if (row.held >= 0)
            setInput(row.held, true);
        // The held input gets 100 ms to reach the window before the door edge.
        QTest::qWait(100);
        // Cleared before the pulse, so the press is found only if this row made it.
        editor.clearCalls();
        pulse(1);
        ASSERT_TRUE(qntest::waitFor([&] { return editor.calls().contains(QStringLiteral("clickBtnReCheck")); }));
        EXPECT_EQ(window->cycle->state().isLeftSide, row.side);
        if (row.held >= 0)
            setInput(row.held, false);
        QTest::qWait(100);
    }
}

// A stop while the first re-check delay runs must cancel both re-checks, and nothing may alarm or
// cut the clamp afterwards.
TEST_F(AlarmTest, StopCancelsAPendingReCheck)
{
    live.reCheckTimes[1] = 2;
    live.reCheckDelay = 5;
    start();
    addFailingRoi(1, 1);
    pulse(0);
    // Four rows, meaning the cycle's two detections, and then the first re-check delay has begun.
    ASSERT_TRUE(waitDetectRows(4));
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().reCheckDelayTimer->isActive(); }, 1000))
        << "the first re-check waits its 500 ms";

    qntest::prompts().expectQuestion(true);
    window->SlotStartStop();
    ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    ASSERT_TRUE(boardShows(kMachineOutputs, 0)) << "the stop releases the outputs";
    // Clears the recorded words, so boardSaw below looks only at words sent after the stop.
    clearWords();
    // With two re-checks 500 ms apart, both would have run within 1500 ms.
    QTest::qWait(1500);  // both re-checks would have run by now

    EXPECT_EQ(detectRows().size(), 4) << "no re-check after the stop";
    EXPECT_FALSE(boardSaw(kClamp, kClamp)) << "the clamp was cut after the stop";
    EXPECT_EQ(board.outputWord() & kMachineOutputs, 0);
    EXPECT_NE(window->cycle->state().alarmState, 2);
    EXPECT_EQ(window->cycle->state().isReCheck, 0);
    EXPECT_TRUE(runRecords().isEmpty()) << "no alarm after the stop";
}

// ---- Releasing the mould ----

// Lends a cycle of the test's own the window's camera views and records, each
// time the cycle reaches for a view, which cameras the watched slot waits for.
class LendingHost : public DetectionCycle::Host
{
public:
    // Keeps the window so that views and channels come from its real camera widgets.
    explicit LendingHost(ZoReDavoro* window) : _window(window) {}

    // Cameras outside 0 and 1 get nullptr. When a cycle and a slot are set, each call also records
    // that slot's pending-camera bitmask at that moment, per camera.
    CammerWidget* view(int camera) const override
    {
        CammerWidget* v = camera >= 0 && camera < kCameras ? _window->cammerWidgets[camera] : nullptr;
        if (cycle && v && slot >= 0)
            pendingWhenReached[size_t(camera)].push_back(cycle->state().detectPendingCams[slot]);
        return v;
    }
    // The same bounds as view(), but nothing is recorded.
    CameraChannel* channel(int camera) const override
    {
        CammerWidget* v = camera >= 0 && camera < kCameras ? _window->cammerWidgets[camera] : nullptr;
        return v ? &v->channel() : nullptr;
    }
    // Every remaining hook does nothing or returns a fixed answer, camerasConnected always true,
    // so the borrowed cycle touches no screen, register, count or record of the window.
    unsigned pollCameras(int) override { return 0; }
    void repaintView(int) override {}
    void repaintCountdown(int) override {}
    void showProductAlarmBox(const QString&) override {}
    void hideLostCameraBox() override {}
    bool camerasConnected() const override { return true; }
    void repaint() override {}
    void showAllCameras() override {}
    void hidePagesForAlarm() override {}
    bool pageOverViews() const override { return false; }
    void showResultOnScreen(int) override {}
    void wakeScreenForMessage() override {}
    void writeStatusRegister(int, quint16) override {}
    void writeDetectResultToModbus() override {}
    void writeStatisticsToModbus() override {}
    void countDetection(int, bool, bool) override {}
    void CountWrite() override {}
    void AddStatistics() override {}
    void addSaveImage(int) override {}
    void saveOriginalFrame(int, int) override {}
    void CheckArea(bool) override {}
    void setStartStopCaption(int) override {}
    void emitRecordOperate(RECORD_ACTION, const stru_recordInfo&) override {}
    void cycleStarted() override {}
    void showStopTriggerBox(int) override {}

    // Assigned after the cycle is constructed, because DetectionCycle needs the host first.
    const DetectionCycle* cycle = nullptr;
    int slot = -1;  // none watched
    // Mutable because view() is const but must record; one list per camera.
    mutable std::array<std::vector<int>, kCameras> pendingWhenReached;

private:
    ZoReDavoro* _window;
};

// The release that answers the alarm bar's re-check measures every NG camera
// of the detection again. Each is marked pending in the detection's slot
// before it runs (its run takes its own mark), so that none is left pending
// once the release is done: a mark left over would hold the next cycle back.
TEST_F(AlarmTest, ReleaseMarksEveryCameraPendingBeforeItRunsAgain)
{
    // The standard cavity and the two-colour right cavity: different detections whose pending
    // marks share slot 1.
    struct Row
    {
        const char* name;
        int mode;
        int detect;
        int slot;
    };
    const Row rows[] = {
        {"standard, cavity", 0, 1, 1},
        {"two-colour, right cavity: the slot of its side's pair", 1, 3, 1},
    };
    // One window for both rows, with camera 1 failing on detection 1.
    start();
    addFailingRoi(1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The mode changes on the running window, and the detection plan is derived again so the
        // new cycle follows it.
        setMode(row.mode, 1, 2);
        live.deriveDetectionPlan();
        // Construction order matters: the host first, then the cycle built on it, then the host's
        // pointer back to the cycle.
        LendingHost host(window);
        DetectionCycle cycle(host);
        host.cycle = &cycle;
        wintest::setState(&cycle).curDetect = row.detect;
        wintest::setState(&cycle).alarmState = 2;
        // A camera the failed pass still waited for.
        wintest::setState(&cycle).detectPendingCams[row.slot] = 1 << 5;
        // Both channels are set to not OK and not forced OK for this detection, so the release
        // measures both cameras again.
        for (int c = 0; c < kCameras; ++c) {
            CammerWidget* v = window->cammerWidgets[c];
            v->channel().allOK = false;
            v->channel().forcedOK[row.detect] = false;
        }

        // The slot is watched only while the release runs, so only its views are recorded.
        host.slot = row.slot;
        cycle.post(CycleEvent::Release, row.detect, 1);
        host.slot = -1;

        for (int c = 0; c < kCameras; ++c) {
            const std::vector<int>& seen = host.pendingWhenReached[size_t(c)];
            // At least one recorded mask must have had camera c's bit set when the cycle reached
            // for that camera.
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [c](int pending) { return pending & (1 << c); }))
                << "camera " << c + 1 << " was never pending when the cycle reached for it";
        }
        EXPECT_EQ(cycle.state().detectPendingCams[row.slot], 0) << "a camera is left pending after the release";
        // Camera 0 measures good on the re-check and camera 1's ROI still fails.
        EXPECT_EQ(window->cammerWidgets[0]->detectType, RECHECK_OK_DETECT);
        EXPECT_EQ(window->cammerWidgets[1]->detectType, RECHECK_NG_DETECT);
    }
    // Puts back the standard mode and its plan for the rest of the fixture.
    setMode(0);
    live.deriveDetectionPlan();
}

// ---- Stopped detection ----

TEST_F(AlarmTest, StoppedMachineCyclesOpenOneStopTriggerBoxWhoseConfirmationRestarts)
{
    // The stop-trigger box opens on the third counted trigger after a stop.
    live.stopDetectCount = 3;
    start();
    qntest::prompts().expectQuestion(true);
    window->SlotStartStop();
    ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    // Finds every StopTrigDetectWarnBox that is a child of the window.
    const auto boxes = [&] { return window->findChildren<StopTrigDetectWarnBox*>(); };
    // The test runs outside an event loop: later deletions wait to be sent.
    const auto boxDeleted = [&] {
        return qntest::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return boxes().isEmpty();
        });
    };

    // Only input 0 counts: after inputs 2, 0 and 0 the count is 2, and the next input 0 makes it 3
    // and opens the box.
    pulse(2);  // no cycle-start edge: not counted
    pulse(0);
    pulse(0);
    EXPECT_TRUE(qntest::waitFor([&] { return window->cycle->state().stopTrigCount == 2; })) << window->cycle->state().stopTrigCount;
    QTest::qWait(150);
    EXPECT_EQ(window->cycle->state().stopTrigCount, 2);
    EXPECT_TRUE(boxes().isEmpty());
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return !boxes().isEmpty(); }));
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0]->isVisible());
    EXPECT_EQ(boxes()[0]->text(), QStringLiteral("停止检测后触发检测次数达到3次,\n请确认开始检测"));
    EXPECT_TRUE(window->cycle->state().isShow);

    // Further cycles while it is open: counted, no second box.
    pulse(0);
    pulse(3);
    EXPECT_TRUE(qntest::waitFor([&] { return window->cycle->state().stopTrigCount == 4; })) << window->cycle->state().stopTrigCount;
    QTest::qWait(150);
    EXPECT_EQ(window->cycle->state().stopTrigCount, 4);
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(detectRows().isEmpty()) << "no detection while stopped";

    // Accepting restarts detection, resets the count to 0 and clears isShow.
    boxes()[0]->accept();
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    EXPECT_EQ(window->cycle->state().stopTrigCount, 0);
    EXPECT_FALSE(window->cycle->state().isShow);
    ASSERT_TRUE(boxDeleted()) << "the box deletes itself";
    EXPECT_TRUE(boardShows(kMachineOutputs, 0));
    pulse(0);
    // Recognition and the record writer share a loaded machine: allow them time.
    ASSERT_TRUE(waitDetectRows(4, 15000)) << "detecting again; run state " << window->cycle->state().runState
                                          << ", camera ok " << window->cycle->state().isCameraOk;

    // Stopped again: a new box after three more cycles.
    qntest::prompts().expectQuestion(true);
    // The count starts again from 0, so the box opens after three more cycles.
    window->SlotStartStop();
    pulse(0);
    pulse(0);
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return boxes().size() == 1; }));
    EXPECT_EQ(boxes()[0]->text(), QStringLiteral("停止检测后触发检测次数达到3次,\n请确认开始检测"));
    // Closed without confirming: counted on, stopped, a box may open again.
    boxes()[0]->reject();
    EXPECT_FALSE(window->cycle->state().isShow);
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    ASSERT_TRUE(boxDeleted());
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return boxes().size() == 1; }));
    EXPECT_EQ(boxes()[0]->text(), QStringLiteral("停止检测后触发检测次数达到4次,\n请确认开始检测"));
}

TEST_F(AlarmTest, StoppedTwoColourMachineChoosesTheSideByInputs3And4)
{
    // isLeftR picks which sides are in use, `before` is the side set beforehand, and `after` is
    // the side expected once the input has arrived.
    struct Row
    {
        int isLeftR;
        int input;
        int before;
        int after;  // isLeftSide
    };
    // When both sides are in use, input index 2 selects side 1 and index 3 selects side 0. In the
    // other two rows the side stays where it was set.
    const Row table[] = {
        {2, 2, 0, 1}, {2, 3, 1, 0},  // both sides: input 3 left, input 4 right
        {1, 2, 0, 0}, {0, 3, 1, 1},  // the side not in use is never chosen
    };
    // Mode 1 is the two-colour machine; the side is chosen while detection is stopped.
    setMode(1, 1, 2);
    start();
    qntest::prompts().expectQuestion(true);
    window->SlotStartStop();
    ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    for (const Row& row : table) {
        SCOPED_TRACE(QStringLiteral("isLeftR %1, input %2").arg(row.isLeftR).arg(row.input).toStdString());
        live.isLeftR = row.isLeftR;
        // The side is set directly before each pulse, so each row shows only what that input does.
        wintest::setState(window->cycle).isLeftSide = row.before;
        pulse(row.input);
        QTest::qWait(150);
        EXPECT_EQ(window->cycle->state().isLeftSide, row.after);
    }
    // In this mode no count is kept while stopped, so no stop-trigger box ever opens.
    EXPECT_TRUE(window->findChildren<StopTrigDetectWarnBox*>().isEmpty()) << "no count outside mode 0";
}

// ---- Return from retraining ----

TEST_F(AlarmTest, BackTrainResumesDetectionAndSetsTheOutputsOfTheOptions)
{
    // BackTrain starts detection again from a stopped, retraining state; which outputs stay set
    // depends on the options.
    struct Row
    {
        const char* name;
        std::function<void(WizardPara&)> options;
        int outputsAfter;
    };
    const Row table[] = {
        {"no options: the clamp is freed", nullptr, 0},
        {"isCloseCut: the ejector is cut", [](WizardPara& p) { p.isCloseCut = 1; }, kEjector},
        {"isCloseCut with isNG0NoCut: the ejector stays free",
         [](WizardPara& p) { p.isCloseCut = 1; p.isNG0NoCut = 1; }, 0},
        // The evaluation that follows pulses the good result's outputs.
        {"isNG1OK2: the clamp stays as it was", [](WizardPara& p) { p.isNG1OK2 = 1; }, kEjector},
    };
    // The options right after start are the baseline each row starts from again.
    start();
    const WizardPara defaults = live;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        live = defaults;
        if (row.options)
            row.options(live);
        // All outputs are reset, then only output 0 is set and flushed, so the board shows the
        // clamp alone before BackTrain.
        gpControlIO->IOResetAllOut();
        gpControlIO->IOSetOut(0, 1);
        gpControlIO->IOFlashOut();
        ASSERT_TRUE(boardShows(kMachineOutputs, kClamp));
        // The state is forced to stopped, detection kind 1 and detection 1, and the retrain flag
        // is cleared, so BackTrain is what sets it.
        wintest::setState(window->cycle).runState = ZoReDavoro::kRunStateStopped;
        wintest::setState(window->cycle).detectKind = 1;
        wintest::setState(window->cycle).curDetect = 1;
        ZoReDavoro::gisReTrain = false;

        // Posting is synchronous here, since the effects are checked straight away with no wait.
        window->cycle->post(CycleEvent::BackTrain);
        // The result display clears the mark when it ends.
        EXPECT_TRUE(ZoReDavoro::gisReTrain);
        EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        EXPECT_EQ(window->cycle->state().detectKind, 0);
        EXPECT_TRUE(boardShows(kMachineOutputs, row.outputsAfter)) << "board " << board.outputWord();
    }
    // The flag is static, so it is reset to keep it from reaching later tests.
    ZoReDavoro::gisReTrain = false;
}

}  // namespace
