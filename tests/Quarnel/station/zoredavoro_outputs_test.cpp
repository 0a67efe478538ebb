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

class WindowOutputsTest : public wintest::WindowTest
{
protected:
    void SetUp() override
    {
        wintest::WindowTest::SetUp();
        useCameras(QJsonArray{wintest::simCamera(QStringLiteral("SIMOUT0001")),
                              wintest::simCamera(QStringLiteral("SIMOUT0002"))},
                   1, {QStringLiteral("SIMOUT0001"), QStringLiteral("SIMOUT0002")});
    }

    // A window in the row's machine mode; kept while the next row has the same.
    void windowFor(const Row& r)
    {
        if (window && _mode == r.mode && _detections == r.detectNum)
            return;
        destroyWindow();
        delete manager;
        manager = nullptr;
        setMode(r.mode, 1, 0, r.detectNum);
        ASSERT_NE(build(), nullptr);
        _mode = r.mode;
        _detections = r.detectNum;
    }

    void arrange(const Row& r, unsigned word)
    {
        live = WizardPara();
        for (int& enabled : live.isCameraEnable)
            enabled = 1;
        outtable::applyOptions(live, r);
        // Every output of normal polarity, none standing in for another.
        std::fill(std::begin(live.trigOut), std::end(live.trigOut), 0);
        live.isUseBackOut = 0;
        live.isShieldAlarm = 0;
        ZoReDavoro& w = *window;
        w.alarmState = r.state.alarmStanding ? 2 : 0;
        w.runState = r.state.stopped ? ZoReDavoro::kRunStateStopped : ZoReDavoro::kRunStateDetecting;
        w.isReCheck = 0;
        std::fill(std::begin(w.reCheckLeft), std::end(w.reCheckLeft), 0);
        w.reCheckLeft[std::clamp(r.verdict.detect, 0, 7)] = r.state.reCheckLeft;
        w.curDetect = r.verdict.detect;
        w.curMultiDetect = r.verdict.column;
        w.isSafeDoorRun = r.state.safeDoorRun ? 1 : 0;
        w.detectKind = r.verdict.manual ? 2 : 0;
        ZoReDavoro::gisReTrain = r.state.reTrain;
        gFromTrain = 0;
        for (int n = 0; n < ZoReDavoro::kNGOutputs; ++n)
            w.ngOutputs[n] = (r.verdict.ngOutputs >> n) & 1u;
        for (int c = 0; c < numCamera; ++c)
            w.cammerWidgets[c]->allOK = !(c == 0 && r.verdict.ng);
        for (QTimer* t : pulseTimers())
            t->stop();
        std::fill(std::begin(w.delayedOutputDue), std::end(w.delayedOutputDue), 0);
        w.isDelayedOutput = 0;
        w.delayedOutputNo = -1;
        gpControlIO->outWord = int(word);
        gDataOut = -1;
    }

    std::vector<QTimer*> pulseTimers() const
    {
        return {window->outNGTimer, window->notAllowCloseTimer, window->notAllowThimbleTimer,
                window->outputResetTimer, window->clearNGAlarmTimer, window->sysFunc4OutputTimer};
    }

    void play(Moment moment)
    {
        ZoReDavoro& w = *window;
        switch (moment) {
        case Moment::Start: w.StartDetect(); break;
        case Moment::Stop: w.StopDetect(); break;
        case Moment::Verdict: w.CheckNG(false); break;
        case Moment::NGPulseEnd: w.OutTimerOutNG(); break;
        case Moment::ClosePulseEnd: w.OutTimerNotAllowClose(); break;
        case Moment::ThimblePulseEnd: w.OutTimerNotAllowThimble(); break;
        case Moment::ReserveEnd: w.OutTimerReserveOutput(); break;
        case Moment::OutputResetEnd: w.slotOutputReset(); break;
        case Moment::DelayOutput3End: w.SlotTimerDelayOutput3(); break;
        case Moment::CameraLost: w.LostCamera(); break;
        default: FAIL() << "no step of the window for this moment"; break;
        }
    }

    static void expectTimer(const QTimer* timer, int ms, const char* name)
    {
        if (ms < 0) {
            EXPECT_FALSE(timer->isActive()) << name;
            return;
        }
        EXPECT_TRUE(timer->isActive()) << name;
        // The delayed re-cut is armed for its due time: a little less may be left.
        EXPECT_LE(timer->interval(), ms) << name;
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
        for (const unsigned from : {0u, outtable::kAll}) {
            SCOPED_TRACE(from == 0 ? "from all off" : "from all on");
            arrange(r, from);
            const int alarmBefore = window->alarmState;
            play(r.moment);
            const unsigned expected = from == 0 ? r.on : (outtable::kAll & ~r.off);
            EXPECT_EQ(unsigned(gpControlIO->outWord) & outtable::kAll, expected);
            EXPECT_EQ(gDataOut != -1, r.publish) << "published";
            expectTimer(window->outNGTimer, r.ngPulse, "outNGTimer");
            expectTimer(window->notAllowCloseTimer, r.closePulse, "notAllowCloseTimer");
            expectTimer(window->notAllowThimbleTimer, r.thimblePulse, "notAllowThimbleTimer");
            expectTimer(window->outputResetTimer, r.resetPulse, "outputResetTimer");
            expectTimer(window->clearNGAlarmTimer, r.clearAlarm, "clearNGAlarmTimer");
            expectTimer(window->sysFunc4OutputTimer, r.delayedCut, "sysFunc4OutputTimer");
            if (r.delayedCut >= 0) {
                EXPECT_EQ(window->delayedOutputNo, r.delayedCutOutput);
            }
            switch (r.alarm) {
            case station::AlarmStep::Raise: EXPECT_EQ(window->alarmState, 2); break;
            case station::AlarmStep::ReCheck: EXPECT_EQ(window->isReCheck, 1); break;
            case station::AlarmStep::Clear: EXPECT_NE(window->alarmState, 2); break;
            case station::AlarmStep::None:
                if (r.moment == Moment::Verdict) {
                    EXPECT_EQ(window->alarmState == 2, alarmBefore == 2);
                    EXPECT_EQ(window->isReCheck, 0);
                }
                break;
            }
        }
        ++played;
    }
    EXPECT_GT(played, 40);
    for (QTimer* t : pulseTimers())
        t->stop();
    ZoReDavoro::gisReTrain = false;
}

}  // namespace
