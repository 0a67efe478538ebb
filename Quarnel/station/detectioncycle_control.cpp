// Start, stop and reset of detection and the ends of the output pulses.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "mainio.h"
#include "networkhubapi.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

// How early a re-cut of mode 3 may come: the timers are coarse.
constexpr int kDelayedOutputSlackMs = 60;

constexpr int kRowStartDetect = 136;   // "开始检测"
constexpr int kRowStopDetect = 127;    // "停止检测"

}  // namespace

// ---- Start, stop, reset ----

void DetectionCycle::StartDetect()
{
    // Out of a stop: what the stopped station took belongs to moulds nobody
    // watched (an edge whose debounce outlived the stop, a set of frames).
    if (runState == kRunStateStopped) {
        const QStringList ended = endTriggers();
        if (!ended.isEmpty())
            qCInfo(lcCycle).noquote() << "start dropped:" << ended.join(QStringLiteral(", "));
    }
    startDetection(Moment::Start);
}

void DetectionCycle::startDetection(station::Moment moment)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    switchOutputs(moment);
    stopLevelsHeld = false;

    alarmState = kAlarmNormal;
    std::fill(std::begin(reCheckLeft), std::end(reCheckLeft), 0);
    isReCheck = 0;
    if (mode != 3)
        curDetect = firstDetection();
    ResetRun();
    runState = kRunStateDetecting;
    input2EdgeCount = 0;
    _host.setStartStopCaption(kRowStopDetect);
}

int DetectionCycle::firstDetection() const
{
    // Modes 0 to 2: the product detection when it is used, else the cavity;
    // on the right pair when only that side is used.
    const WizardPara& p = *gpWPara;
    int detect = p.isUse0 == 1 ? 0 : 1;
    if (p.twoSided() && p.isLeftR == 1)
        detect += 2;
    return detect;
}

void DetectionCycle::SetStopDetect()
{
    // An NG alarm raised now, or a stop, starts a round of its own: an alarm
    // action posted for what stood before is void.
    ++_alarmRound;
    // Only the operator's Stop holds its levels; it says so once it is done.
    stopLevelsHeld = false;
    // The frames collected towards the next cycle belong to the moulds
    // before the stop or the alarm.
    dropTriggerFrames("detection stopped");
    const WizardPara& p = *gpWPara;
    if (p.sysFun == 0)
        detectPendingCams[curDetect != 0 ? 1 : 0] = 0;
    else if (p.twoSided())
        detectPendingCams[p.slotOf(curDetect)] = 0;
    for (int i = 0; i < usedDetections(); ++i) {
        if (timerUpTimers[i]->isActive()) {
            timerUpTimers[i]->stop();
            detectDelayLeft[i] = 0.0f;
        }
    }
    runState = kRunStateStopped;
}

void DetectionCycle::ResetRun()
{
    const int detections = usedDetections();
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CameraChannel* ch = chan(c);
        if (!ch)
            continue;
        ch->allOK = true;
        ch->detectOK = true;
        ch->resultValid = true;
        for (int i = 0; i < detections; ++i) {
            std::fill(std::begin(ch->roiOK[i]), std::end(ch->roiOK[i]), true);
            std::fill(std::begin(ch->roiValue[i]), std::end(ch->roiValue[i]), 0);
        }
    }
    for (int i = 0; i < detections; ++i)
        detectDelayLeft[i] = 0.0f;
    _host.writeDetectResultToModbus();
}

// ---- Ends of the output pulses ----

void DetectionCycle::OutTimerOutNG()
{
    outNGTimer->stop();
    switchOutputs(Moment::NGPulseEnd);
}

void DetectionCycle::OutTimerNotAllowClose()
{
    notAllowCloseTimer->stop();
    switchOutputs(Moment::ClosePulseEnd);
}

void DetectionCycle::OutTimerNotAllowThimble()
{
    notAllowThimbleTimer->stop();
    switchOutputs(Moment::ThimblePulseEnd);
}

void DetectionCycle::OutTimerSysFunc4Output()
{
    sysFunc4OutputTimer->stop();
    if (gpWPara->sysFun != 3 || !isDelayedOutput) {
        std::fill(std::begin(delayedOutputDue), std::end(delayedOutputDue), 0);
        isDelayedOutput = 0;
        delayedOutputNo = -1;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A mark without a time of its own is due now.
    if (delayedOutputNo >= 0 && delayedOutputNo < 8 && delayedOutputDue[delayedOutputNo] == 0)
        delayedOutputDue[delayedOutputNo] = now;
    for (int out = 0; out < 8; ++out) {
        // Coarse timers fire a little early: what is due within that counts.
        if (delayedOutputDue[out] != 0 && delayedOutputDue[out] <= now + kDelayedOutputSlackMs) {
            delayedOutputDue[out] = 0;
            station::Verdict cut;
            cut.moment = Moment::DelayedCut;
            cut.output = out;
            switchOutputs(cut);
        }
    }
    armDelayedOutputs();
}

void DetectionCycle::armDelayedOutputs()
{
    qint64 next = 0;
    int nextOut = -1;
    for (int out = 0; out < 8; ++out) {
        if (delayedOutputDue[out] != 0 && (next == 0 || delayedOutputDue[out] < next)) {
            next = delayedOutputDue[out];
            nextOut = out;
        }
    }
    if (nextOut < 0) {
        sysFunc4OutputTimer->stop();
        isDelayedOutput = 0;
        delayedOutputNo = -1;
        return;
    }
    isDelayedOutput = 1;
    delayedOutputNo = nextOut;
    const qint64 wait = next - QDateTime::currentMSecsSinceEpoch();
    sysFunc4OutputTimer->start(int(std::max<qint64>(0, wait)));
}

void DetectionCycle::OutTimerReserveOutput()
{
    reserveOutputTimer->stop();
    switchOutputs(Moment::ReserveEnd);
}

void DetectionCycle::slotOutputReset()
{
    switchOutputs(Moment::OutputResetEnd);
}

void DetectionCycle::StopDetect()
{
    const WizardPara& p = *gpWPara;
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->clearCycleCache();

    switchOutputs(Moment::Stop);
    endPendingForStop();
    isReCheck = 0;
    std::fill(std::begin(reCheckLeft), std::end(reCheckLeft), 0);
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cam(c);
        CameraChannel* ch = chan(c);
        if (!view || !ch)
            continue;
        std::fill(std::begin(ch->reTrainPending), std::end(ch->reTrainPending), false);
        view->setDetectState(kStateWaiting);  // also Modbus register 20 + c
    }
    std::fill(std::begin(detectPendingCams), std::end(detectPendingCams), 0);
    if (p.sysFun == 3) {
        // The next cycle begins with the first detection.
        curDetect = p.lastDetection();
        curMultiDetect = p.lastDetection();
    }
    SetStopDetect();
    stopLevelsHeld = true;
    _host.setStartStopCaption(kRowStartDetect);
}

void DetectionCycle::endPendingForStop()
{
    QStringList ended;
    const auto end = [&ended](QTimer* timer, const QString& what) {
        if (timer && timer->isActive()) {
            timer->stop();
            ended << what;
        }
    };
    // The ends of the pulses and the other output timers: each would move an
    // output away from the stop's levels.
    end(outNGTimer, QStringLiteral("product NG pulse"));
    end(notAllowCloseTimer, QStringLiteral("clamp pulse"));
    end(notAllowThimbleTimer, QStringLiteral("ejector pulse"));
    end(reserveOutputTimer, QStringLiteral("reserve output"));
    end(outputResetTimer, QStringLiteral("output reset"));
    end(delayOutput3Timer, QStringLiteral("delayed output 5"));
    for (int out = 0; out < 8; ++out) {
        if (delayedOutputDue[out] != 0)
            ended << QStringLiteral("re-cut of output %1").arg(out + 1);
    }
    std::fill(std::begin(delayedOutputDue), std::end(delayedOutputDue), 0);
    sysFunc4OutputTimer->stop();
    isDelayedOutput = 0;
    delayedOutputNo = -1;
    // What would measure, judge or cut the clamp after the stop.
    end(reCheckDelayTimer, QStringLiteral("re-check delay"));
    end(safeDoorTimer, QStringLiteral("safety-door delay"));
    end(clearNGAlarmTimer, QStringLiteral("automatic clear"));
    for (int i = 0; i < usedDetections(); ++i) {
        if (timerUpTimers[i]->isActive())
            ended << QStringLiteral("delay of detection %1").arg(i + 1);
    }
    // The cycle is forgotten whole: no trigger, debounce or set of frames
    // outlives the stop.
    ended << endTriggers();
    if (!ended.isEmpty())
        qCInfo(lcCycle).noquote() << "stop ended:" << ended.join(QStringLiteral(", "));
}

void DetectionCycle::SlotTimerDelayOutput3()
{
    switchOutputs(Moment::DelayOutput3End);
    delayOutput3Timer->stop();
}
