// Alarm-time paths of the detection cycle: alarm inputs, re-check, safety
// door, stopped detection, clearing the NG alarm and retraining.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <climits>

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "mainio.h"
#include "recordsinkapi.h"
#include "roieditorapi.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcAlarm, "quarnel.station.alarm")

namespace {

using namespace zoredavoro_detail;

}  // namespace

// ---- Alarm actions the machine presses ----

// The alarm bar's re-check, started as if the operator had pressed it.
void DetectionCycle::pressReCheck()
{
    if (alarmState != kAlarmNG) {
        qCInfo(lcAlarm) << "re-check pressed by the machine: no NG alarm stands";
        return;
    }
    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->clickBtnReCheck();
    else
        qCDebug(lcAlarm) << "no ROI editor to re-check with";
}

// Every camera passes this mould without questions (the editor also keeps
// its records and pictures).
void DetectionCycle::pressSkip()
{
    if (alarmState != kAlarmNG) {
        qCInfo(lcAlarm) << "skip pressed by the machine: no NG alarm stands";
        return;
    }
    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->notCheckcur();
    else
        qCDebug(lcAlarm) << "no ROI editor to skip the detection with";
}

// The last detection of the cycle, run at once by the safety door.
void DetectionCycle::runLastDetectionFromDoor()
{
    const WizardPara& p = *gpWPara;
    // An index below: detection 0 when mode 3 uses none.
    const int last = std::max(p.lastDetection(), 0);
    isSafeDoorRun = 1;
    // Every door run judges a mould of its own and closes its cycle.
    detectEvaluated[last] = false;
    if (p.sysFun == 3) {
        curMultiDetect = last;
        // The last column's output.
        station::Verdict column;
        column.moment = Moment::ColumnOn;
        column.column = p.lastDetection();
        switchOutputs(column);
    }
    // At once, whatever delay the detection had left.
    detectDelayLeft[last] = 0.0f;
    TimerUp(last);
    isSafeDoorRun = 0;
    if (!_stopped)
        gpControlIO->IOFlashOut();
}

// ---- Paths of a pass ----

void DetectionCycle::alarmInputPath()
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    ControlPort& io = *gpControlIO;
    // The edges as the pass found them: the re-check below may open a box,
    // and an edge whose debounce ends in it is the next pass's.
    const bool doorEdge = inputTriggered[kInDoor];
    const bool startEdge = inputTriggered[kInStart];
    const bool secondEdge = inputTriggered[kInSecond];
    const bool rightEdge = inputTriggered[kInRight];

    if (doorEdge) {
        inputTriggered[kInDoor] = false;
        if (p.isSafeAlarmDetect1 && curDetect == 0) {
            // A bad product is taken out through the door: the cavity
            // detection follows with input 2 once the alarm is gone.
            post(CycleEvent::PressSkip);
            pendingTrigger = kInSecond;
        } else {
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                if (CameraChannel* ch = chan(c))
                    std::fill(std::begin(ch->forcedOK), std::end(ch->forcedOK), false);
            }
            if (mode == 2) {
                const bool left = io.IOState(0, kInStart) != 0;
                const bool right = io.IOState(0, kInRight) != 0;
                if (left && !right)
                    isLeftSide = 1;
                else if (right && !left)
                    isLeftSide = 0;
            }
            if (p.safedoorDelay > 0)
                safeDoorTimer->start(p.safedoorDelay * 100);
            else
                post(CycleEvent::PressReCheck);
        }
    } else if (mode == 0 && p.isInputRecheck) {
        if ((startEdge && curDetect == 0) || (secondEdge && curDetect == 1)) {
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                if (CameraChannel* ch = chan(c))
                    ch->forcedOK[std::clamp(curDetect, 0, kDetections - 1)] = false;
            }
            post(CycleEvent::PressReCheck);
        }
    }

    // Served after the alarm ends.
    if (secondEdge && curDetect == 0)
        pendingTrigger = kInSecond;
    if (rightEdge && p.isInput4NocheckCur)
        post(CycleEvent::PressSkip);
}

void DetectionCycle::reCheckPath()
{
    const int slot = gpWPara->slotOf(curDetect);
    // One re-check at a time: while the last one's delay runs or its event
    // waits for a box, no further one is taken from the budget.
    if (reCheckLeft[slot] <= 0 || reCheckDelayTimer->isActive() || waiting(CycleEvent::ReCheck))
        return;
    --reCheckLeft[slot];
    if (reCheckDelay > 0)
        reCheckDelayTimer->start(reCheckDelay * 100);
    else
        post(CycleEvent::ReCheck);
}

void DetectionCycle::safeDoorPath()
{
    const WizardPara& p = *gpWPara;
    if (inputTriggered[kInDoor] || pendingTrigger == 1) {
        inputTriggered[kInDoor] = false;
        pendingTrigger = -1;
        const bool sides = p.twoSided();
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            CameraChannel* ch = chan(c);
            if (!ch)
                continue;
            ch->forcedOK[1] = false;
            if (sides)
                ch->forcedOK[3] = false;
        }
        if (p.safedoorDelay > 0)
            safeDoorTimer->start(p.safedoorDelay * 100);
        else
            runLastDetectionFromDoor();
        return;
    }
    bool delayRunning = false;
    for (int i = 0; i < std::clamp(gDNum, 0, int(kDetections)); ++i)
        delayRunning = delayRunning || timerUpTimers[i]->isActive();
    if (p.isTimeTrig && !delayRunning)
        pendingTrigger = 0;
}

void DetectionCycle::stoppedPath()
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    bool anyInput = false;
    for (int j = kInStart; j <= kInRight; ++j) {
        if (!inputTriggered[j])
            continue;
        anyInput = true;
        if (mode == 1) {
            if (j == kInSecond && p.isLeftR != 1)
                isLeftSide = 1;
            else if (j == kInRight && p.isLeftR != 0)
                isLeftSide = 0;
        }
        if (mode == 0 && p.stopDetectCount > 0 && j == kInStart && stopTrigCount < INT_MAX)
            ++stopTrigCount;
    }
    if (mode != 0 || p.stopDetectCount <= 0 || !anyInput || stopTrigCount < p.stopDetectCount || isShow)
        return;

    isShow = true;
    _host.showStopTriggerBox(stopTrigCount);
}

// ---- Safety door ----

void DetectionCycle::slotSafeDoorTimeout()
{
    if (!gpWPara || !gpControlIO)
        return;
    if (alarmState == kAlarmNG) {
        post(CycleEvent::PressReCheck);
        return;
    }
    // Started for an alarm that ended meanwhile, or for a door run of a
    // detection that was stopped since: nothing is due.
    if (!gpWPara->isAllSafeDoor || runState == kRunStateStopped) {
        qCDebug(lcAlarm) << "safety-door delay ended with nothing to do";
        return;
    }
    runLastDetectionFromDoor();
}

// ---- Re-check, clear, retrain ----

void DetectionCycle::ReCheck()
{
    if (!gpWPara || !gpControlIO)
        return;
    // Only a pending re-check of running detection measures: after a stop,
    // once the alarm was raised or the result was final, a stray one would
    // judge the mould twice.
    if (!isReCheck || runState == kRunStateStopped) {
        qCInfo(lcAlarm) << "re-check dropped: none is pending";
        return;
    }
    const WizardPara& p = *gpWPara;
    const int slot = p.slotOf(curDetect);

    detectPendingCams[slot] = 0;
    switchOutputs(Moment::ReCheck, slot);

    const int detect = std::clamp(curDetect, 0, kDetections - 1);
    if (p.detectUsed[detect]) {
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (cam(c))
                detectPendingCams[slot] |= 1 << c;
        }
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (cam(c))
                RunAlgorithm(c, detect);
        }
    }
    CheckNG(false);
}

void DetectionCycle::SlotClearNGAlarm()
{
    if (!gpWPara || !gpControlIO)
        return;
    // The timer outlives its alarm when the operator ended it first.
    if (alarmState != kAlarmNG) {
        qCDebug(lcAlarm) << "automatic clear: no NG alarm stands";
        return;
    }
    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->SlotSaveData();
    // The save question ran a loop of its own: the station may have ended.
    if (_stopped)
        return;
    gSource = -1;
    ResetRun();
    CheckNG(false);
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(lanStr(textrow::kNoCheckMould), QStringLiteral("run"));
}

void DetectionCycle::BackTrain()
{
    if (!gpWPara || !gpControlIO)
        return;
    switchOutputs(Moment::BackTrain);
    runState = kRunStateDetecting;
    detectKind = 0;
    CheckNG(true);
    gisReTrain = true;
}

// ---- Actions of the alarm bar and the editor ----

void DetectionCycle::release(int detect, bool reCheck)
{
    if (!gpWPara || !gpControlIO)
        return;
    const WizardPara& p = *gpWPara;
    const int cur = detect >= 0 && detect < kDetections ? detect : curDetect;
    // The re-check measures anew at once, whatever delay was left.
    if (reCheck && cur >= 0 && cur < kDetections)
        detectDelayLeft[cur] = 0.0f;
    // A detection outside the tables (mode 3 using none) releases no slot.
    const int e = cur >= 0 && cur < kDetections ? p.slotOf(cur) : cur;
    switchOutputs(Moment::Release, e);
    const bool slotOK = e >= 0 && e < kDetections;
    if (slotOK)
        detectPendingCams[e] = 0;
    if (cur >= 0 && cur < kDetections && p.detectUsed[cur]) {
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            CammerWidget* view = cam(c);
            CameraChannel* ch = chan(c);
            if (!view || !ch || ch->forcedOK[cur] || ch->allOK)
                continue;
            if (slotOK)
                detectPendingCams[e] |= 1 << c;
            RunAlgorithm(c, cur);
            view->setDetectType(ch->allOK ? RECHECK_OK_DETECT : RECHECK_NG_DETECT);
        }
    }
    judgeAgain();
}

void DetectionCycle::skipDetection()
{
    ResetRun();
    judgeAgain();
}

void DetectionCycle::judgeAgain()
{
    isAlarmJustCleared = true;
    CheckNG(true);
}

void DetectionCycle::resample()
{
    alarmState = kAlarmNormal;
    if (runState == kRunStateStopped) {
        StartDetect();
        LEDOnOff(kLampDetecting, 1);
    }
    detectKind = 1;
}
