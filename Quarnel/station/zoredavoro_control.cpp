// Start, stop and reset of detection and the ends of the output pulses.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QDateTime>
#include <QtCore/QTimer>

#include "accountguardapi.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "indexbutton.h"
#include "mainio.h"
#include "networkhubapi.h"
#include "prompthook.h"
#include "recordsinkapi.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

constexpr int kAlarmNG = 2;
// How early a re-cut of mode 3 may come: the timers are coarse.
constexpr int kDelayedOutputSlackMs = 60;

constexpr int kRowStartDetect = 136;   // "开始检测"
constexpr int kRowStopDetect = 127;    // "停止检测"
constexpr int kRowAskStop = 140;       // "确定要停止检测吗？"
constexpr int kRowStoppedByHand = 141; // "手动设置停止检测"
constexpr int kRowStartedByHand = 142; // "手动设置开始检测"
constexpr int kRowAlarmStands = 715;   // "NG报警未解除，请先处理报警！"

}  // namespace

// ---- Start, stop, reset ----

void ZoReDavoro::StartDetect()
{
    startDetection(Moment::Start);
}

void ZoReDavoro::startDetection(station::Moment moment)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    switchOutputs(moment);

    alarmState = 0;
    std::fill(std::begin(reCheckLeft), std::end(reCheckLeft), 0);
    isReCheck = 0;
    if (mode != 3) {
        curDetect = p.isUse0 == 1 ? 0 : 1;
        if ((mode == 1 || mode == 2) && p.isLeftR == 1)
            curDetect += 2;
    }
    ResetRun();
    runState = kRunStateDetecting;
    input2EdgeCount = 0;
    setStartStopCaption(kRowStopDetect);
}

void ZoReDavoro::SetStopDetect()
{
    const int mode = gpWPara->sysFun;
    if (mode == 0)
        detectPendingCams[curDetect != 0 ? 1 : 0] = 0;
    else if (mode == 1 || mode == 2)
        detectPendingCams[curDetect & 1] = 0;
    for (int i = 0; i < usedDetections(); ++i) {
        if (timerUpTimers[i]->isActive()) {
            timerUpTimers[i]->stop();
            detectDelayLeft[i] = 0.0f;
        }
    }
    runState = kRunStateStopped;
}

void ZoReDavoro::ResetRun()
{
    const int detections = usedDetections();
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        view->allOK = true;
        view->detectOK = true;
        view->resultValid = true;
        for (int i = 0; i < detections; ++i) {
            std::fill(std::begin(view->roiOK[i]), std::end(view->roiOK[i]), true);
            std::fill(std::begin(view->roiValue[i]), std::end(view->roiValue[i]), 0);
        }
    }
    for (int i = 0; i < detections; ++i)
        detectDelayLeft[i] = 0.0f;
    writeDetectResultToModbus();
}

// ---- Ends of the output pulses ----

void ZoReDavoro::OutTimerOutNG()
{
    outNGTimer->stop();
    switchOutputs(Moment::NGPulseEnd);
}

void ZoReDavoro::OutTimerNotAllowClose()
{
    notAllowCloseTimer->stop();
    switchOutputs(Moment::ClosePulseEnd);
}

void ZoReDavoro::OutTimerNotAllowThimble()
{
    notAllowThimbleTimer->stop();
    switchOutputs(Moment::ThimblePulseEnd);
}

void ZoReDavoro::OutTimerSysFunc4Output()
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

void ZoReDavoro::armDelayedOutputs()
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

void ZoReDavoro::OutTimerReserveOutput()
{
    reserveOutputTimer->stop();
    switchOutputs(Moment::ReserveEnd);
}

void ZoReDavoro::slotOutputReset()
{
    switchOutputs(Moment::OutputResetEnd);
}

// ---- Start and stop by the operator ----

void ZoReDavoro::SlotStartStop()
{
    if (pageOverViews())
        return;
    // The NG alarm has stopped detection too, but only its own clear ends
    // it: a start from here would free the clamp while register 1, the NG
    // lamp and the monitor agent still tell of the alarm.
    if (alarmState == kAlarmNG) {
        promptMessage(lanStr(kRowAlarmStands));
        return;
    }
    const WizardPara& p = *gpWPara;
    RecordSinkApi* records = RecordSinkApi::instance();
    if (runState == kRunStateStopped) {
        writeStatusRegister(kRegRunning, 1);
        startCycleCount = 0;
        StartDetect();
        if (records)
            records->InsertRecord(lanStr(kRowStartedByHand), QStringLiteral("operate"));
        LEDOnOff(kLampDetecting, 1);
    } else {
        if (!AccountGuardApi::checkLogin(p.isPswUsed ? stopDetect : noneAction, true))
            return;
        if (promptQuestion(lanStr(kRowAskStop)) != 1 || pageOverViews() || alarmState == kAlarmNG)
            return;
        writeStatusRegister(kRegRunning, 0);
        StopDetect();
        if (records)
            records->InsertRecord(lanStr(kRowStoppedByHand), QStringLiteral("operate"));
        LEDOnOff(kLampDetecting, 0);
    }
    update();
}

void ZoReDavoro::StopDetect()
{
    const WizardPara& p = *gpWPara;
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->clearCycleCache();

    switchOutputs(Moment::Stop);

    delayOutput3Timer->stop();
    // A re-check still due would cut the clamp after the stop.
    reCheckDelayTimer->stop();
    isReCheck = 0;
    std::fill(std::begin(reCheckLeft), std::end(reCheckLeft), 0);
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        std::fill(std::begin(view->reTrainPending), std::end(view->reTrainPending), false);
        view->setDetectState(kStateWaiting);  // also Modbus register 20 + c
    }
    // The cycle is forgotten whole: no trigger or debounce outlives the stop
    // (input 8 is the ninth trigger input of mode 3).
    for (int j = 0; j < kTrigInputs; ++j) {
        triggerFlag(j) = false;
        if (QTimer* timer = j < kInputs ? inputDebounceTimers[j] : input8DebounceTimer)
            timer->stop();
    }
    std::fill(std::begin(detectPendingCams), std::end(detectPendingCams), 0);
    if (p.sysFun == 3) {
        // The next cycle begins with the first detection.
        curDetect = gDNum - 1;
        curMultiDetect = gDNum - 1;
    }
    SetStopDetect();
    setStartStopCaption(kRowStartDetect);
}

void ZoReDavoro::SlotTimerDelayOutput3()
{
    switchOutputs(Moment::DelayOutput3End);
    delayOutput3Timer->stop();
}

// The button panel's `btnStartStop` takes this caption when the panel is
// built and from here on whenever it changes.
void ZoReDavoro::setStartStopCaption(int row)
{
    startStopCaption = lanStr(row);
    if (indexButton)
        indexButton->showStartStopCaption(startStopCaption);
}
