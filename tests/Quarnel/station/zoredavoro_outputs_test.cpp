// The output table of the detection cycle played on the real main window:
// each row marked for it goes through the window's own step for that moment
// (the evaluation, the ends of the pulses, start and stop, a lost camera),
// from all outputs off and from all outputs on, and the window must switch
// what the table says, publish when it says, start its pulses and move its
// alarm the same way.

#include <algorithm>
#include <iterator>

#include <QtCore/QTimer>

#include "cameramanager.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "mainio.h"
#include "outputtable.h"
#include "windowtestsupport.h"

namespace {

using outtable::Row;
using station::Moment;

// Plays each row of the output table that is marked for the window against a real main window with
// two simulated cameras, and checks the outputs, publishing, pulse timers and alarm. For each row,
// windowFor reuses or rebuilds the window, arrange puts the cycle state, options and globals in
// the row's starting condition with a given output word, and play triggers the row's moment. The
// calls must come in that order, because arrange writes into the window that windowFor built.
// Results are read back from shared globals: gpControlIO->outWord, gDataOut and
// ZoReDavoro::gisReTrain. Those globals are reset by arrange and at the end of the test.
class WindowOutputsTest : public wintest::WindowTest
{
protected:
    void SetUp() override
    {
        wintest::WindowTest::SetUp();
        // Two cameras are needed so that index 1 exists, because arrange disconnects the second
        // camera for the camera-lost rows.
        useCameras(QJsonArray{wintest::simCamera(QStringLiteral("SIMOUT0001")),
                              wintest::simCamera(QStringLiteral("SIMOUT0002"))},
                   1, {QStringLiteral("SIMOUT0001"), QStringLiteral("SIMOUT0002")});
    }

    // A window in the row's machine mode; kept while the next row has the same.
    void windowFor(const Row& r)
    {
        if (window && _mode == r.mode && _detections == r.detectNum)
            return;
        // Both _mode and _detections start at -1, so the first row always builds a window. After
        // that, a new mode or detection count tears down the window and the manager, and build()
        // runs under the new setMode.
        destroyWindow();
        delete manager;
        manager = nullptr;
        setMode(r.mode, 1, 0, r.detectNum);
        // ASSERT_NE inside a void helper only returns from windowFor, so the test checks for a
        // null window again after the call.
        ASSERT_NE(build(), nullptr);
        _mode = r.mode;
        _detections = r.detectNum;
    }

    void arrange(const Row& r, unsigned word)
    {
        // Resetting live to defaults for every play keeps options applied for an earlier row from
        // leaking into this one.
        live = WizardPara();
        for (int& enabled : live.isCameraEnable)
            enabled = 1;
        outtable::applyOptions(live, r);
        // Every output of normal polarity, none standing in for another.
        std::fill(std::begin(live.trigOut), std::end(live.trigOut), 0);
        live.isUseBackOut = 0;
        live.isShieldAlarm = 0;
        DetectionCycleState& w = wintest::setState(window->cycle);
        // A standing alarm is encoded as alarmState 2, the same value the alarm checks in the test
        // compare against.
        w.alarmState = r.state.alarmStanding ? 2 : 0;
        w.runState = r.state.stopped ? DetectionCycle::kRunStateStopped : DetectionCycle::kRunStateDetecting;
        w.stopLevelsHeld = r.state.stopHeld;
        // The second camera stops answering; back once the row is played.
        window->cammerWidgets[1]->cameraConnected = !r.state.cameraAway;
        w.isReCheck = 0;
        std::fill(std::begin(w.reCheckLeft), std::end(w.reCheckLeft), 0);
        // The clamp keeps the index within 0..7 even when a row's detect value lies outside that
        // range. Only that one slot gets the row's recheck count.
        w.reCheckLeft[std::clamp(r.verdict.detect, 0, 7)] = r.state.reCheckLeft;
        w.curDetect = r.verdict.detect;
        w.curMultiDetect = r.verdict.column;
        w.isSafeDoorRun = r.state.safeDoorRun ? 1 : 0;
        w.detectKind = r.verdict.manual ? 2 : 0;
        ZoReDavoro::gisReTrain = r.state.reTrain;
        gFromTrain = 0;
        // Bit n of the row's mask drives output n. For example, a mask of 0b101 sets ngOutputs[0]
        // and ngOutputs[2] and clears the rest.
        for (int n = 0; n < DetectionCycle::kNGOutputs; ++n)
            w.ngOutputs[n] = (r.verdict.ngOutputs >> n) & 1u;
        // Only camera 0 reports a failure when the verdict is NG, so every other camera is all OK.
        for (int c = 0; c < numCamera; ++c)
            window->cammerWidgets[c]->channel().allOK = !(c == 0 && r.verdict.ng);
        // Timers still running from the previous play are stopped, so expectTimer only sees timers
        // started by this moment.
        for (QTimer* t : pulseTimers())
            t->stop();
        std::fill(std::begin(w.delayedOutputDue), std::end(w.delayedOutputDue), 0);
        w.isDelayedOutput = 0;
        w.delayedOutputNo = -1;
        gpControlIO->outWord = int(word);
        // gDataOut is set to -1 to mean nothing was published. The test treats any other value as
        // a publish.
        gDataOut = -1;
    }

    std::vector<QTimer*> pulseTimers() const
    {
        return {window->cycle->state().outNGTimer, window->cycle->state().notAllowCloseTimer, window->cycle->state().notAllowThimbleTimer,
                window->cycle->state().outputResetTimer, window->cycle->state().clearNGAlarmTimer, window->cycle->state().sysFunc4OutputTimer};
    }

    void play(Moment moment)
    {
        DetectionCycle& w = *window->cycle;
        switch (moment) {
        case Moment::Start: w.post(CycleEvent::Start); break;
        case Moment::Stop: w.post(CycleEvent::Stop); break;
        case Moment::Verdict: w.post(CycleEvent::Judge, 0); break;
        case Moment::NGPulseEnd: w.post(CycleEvent::NGPulseEnd); break;
        case Moment::ClosePulseEnd: w.post(CycleEvent::ClosePulseEnd); break;
        case Moment::ThimblePulseEnd: w.post(CycleEvent::ThimblePulseEnd); break;
        case Moment::ReserveEnd: w.post(CycleEvent::ReserveEnd); break;
        case Moment::OutputResetEnd: w.post(CycleEvent::OutputResetEnd); break;
        case Moment::DelayOutput3End: w.post(CycleEvent::DelayOutput3End); break;
        // A lost camera is not a posted cycle event. It goes through the window's own handler
        // instead.
        case Moment::CameraLost: window->LostCamera(); break;
        default: FAIL() << "no step of the window for this moment"; break;
        }
    }

    static void expectTimer(const QTimer* timer, int ms, const char* name)
    {
        // A negative duration in the row means the timer must not be running.
        if (ms < 0) {
            EXPECT_FALSE(timer->isActive()) << name;
            return;
        }
        EXPECT_TRUE(timer->isActive()) << name;
        // The delayed re-cut is armed for its due time: a little less may be left.
        EXPECT_LE(timer->interval(), ms) << name;
        // The interval may fall up to 100 ms below the row's value. For example, 500 accepts
        // intervals from 400 to 500.
        EXPECT_GE(timer->interval(), ms - 100) << name;
    }

private:
    int _mode = -1;
    int _detections = -1;
};

TEST_F(WindowOutputsTest, WindowSwitchesWhatTheTableSays)
{
    int played = 0;
    for (const Row& r : outtable::rows()) {
        if (!r.window)
            continue;
        SCOPED_TRACE(r.name);
        windowFor(r);
        ASSERT_NE(window, nullptr);
        // Each row is played twice, once starting from no outputs set and once starting from every
        // output in kAll set.
        for (const unsigned from : {0u, outtable::kAll}) {
            SCOPED_TRACE(from == 0 ? "from all off" : "from all on");
            arrange(r, from);
            const int alarmBefore = window->cycle->state().alarmState;
            play(r.moment);
            // The second camera is reconnected right after the moment, so a camera-lost row cannot
            // affect the next play.
            window->cammerWidgets[1]->cameraConnected = true;
            // From all off, only r.on should be set. From all on, everything except r.off should
            // be set. For example, if kAll were 0xF and r.off were 0x3, the expected word would be
            // 0xC.
            const unsigned expected = from == 0 ? r.on : (outtable::kAll & ~r.off);
            EXPECT_EQ(unsigned(gpControlIO->outWord) & outtable::kAll, expected);
            EXPECT_EQ(gDataOut != -1, r.publish) << "published";
            expectTimer(window->cycle->state().outNGTimer, r.ngPulse, "outNGTimer");
            expectTimer(window->cycle->state().notAllowCloseTimer, r.closePulse, "notAllowCloseTimer");
            expectTimer(window->cycle->state().notAllowThimbleTimer, r.thimblePulse, "notAllowThimbleTimer");
            expectTimer(window->cycle->state().outputResetTimer, r.resetPulse, "outputResetTimer");
            expectTimer(window->cycle->state().clearNGAlarmTimer, r.clearAlarm, "clearNGAlarmTimer");
            expectTimer(window->cycle->state().sysFunc4OutputTimer, r.delayedCut, "sysFunc4OutputTimer");
            if (r.delayedCut >= 0) {
                EXPECT_EQ(window->cycle->state().delayedOutputNo, r.delayedCutOutput);
            }
            switch (r.alarm) {
            case station::AlarmStep::Raise: EXPECT_EQ(window->cycle->state().alarmState, 2); break;
            case station::AlarmStep::ReCheck: EXPECT_EQ(window->cycle->state().isReCheck, 1); break;
            case station::AlarmStep::Clear: EXPECT_NE(window->cycle->state().alarmState, 2); break;
            // Without an alarm step, the alarm is only checked for the verdict moment: it must be
            // unchanged, and no recheck may have started.
            case station::AlarmStep::None:
                if (r.moment == Moment::Verdict) {
                    EXPECT_EQ(window->cycle->state().alarmState == 2, alarmBefore == 2);
                    EXPECT_EQ(window->cycle->state().isReCheck, 0);
                }
                break;
            }
        }
        ++played;
    }
    // This guards against a table in which too few rows are marked for the window, which would let
    // the loop pass while checking almost nothing.
    EXPECT_GT(played, 40);
    // Stopping the pulse timers and clearing the retrain flag keeps this test's global state from
    // reaching later tests.
    for (QTimer* t : pulseTimers())
        t->stop();
    ZoReDavoro::gisReTrain = false;
}

}  // namespace
