// The evaluation of the main window's detection cycle: the NG decision, the
// outputs that follow it, raising and clearing the NG alarm, the result on
// show. Logic only: no painting or layout here.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <climits>

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "kitglobals.h"
#include "mainio.h"
#include "networkhubapi.h"
#include "parametermanager.h"
#include "roieditorapi.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

// Text rows.
constexpr int kRowAlarm = 152;     // " 报警"

}  // namespace

// ---- Evaluation ----

void DetectionCycle::CheckNG(bool isClearNG)
{
    // An evaluation resuming after a box in which the station ended.
    if (_stopped)
        return;
    const Judged judged = verdictOutputs();
    if (!judged.valid)
        return;
    announceVerdict(judged);
    applyOutputs(judged.out);
    afterVerdict(judged, isClearNG);
}

// Only what the output word needs, decided for the cycle as it was measured:
// nothing is switched yet, everything else waits until the word is out.
DetectionCycle::Judged DetectionCycle::verdictOutputs()
{
    Judged j;
    if (!gpWPara || !gpControlIO || gFromTrain)
        return j;
    const WizardPara& p = *gpWPara;
    j.valid = true;
    j.d = p.slotOf(curDetect);
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        const CameraChannel* ch = chan(c);
        if (cam(c) && ch && !ch->allOK) {
            j.cameraNG[c] = true;
            j.ng = true;
        }
    }
    const bool ng = j.ng;
    const int d = j.d;

    if (d == 1 && p.ignoreInput2Times && !ng)
        input2EdgeCount = 0;

    // The good cavities in a row count towards the product alarm.
    if (!ng && d == 1 && p.productAlarmCount > 0) {
        if (detectKind == 0) {
            if (okInRow < INT_MAX)
                ++okInRow;
            j.productAlarm = okInRow >= p.productAlarmCount;
        } else if (detectKind == 1) {
            okInRow = 0;
        }
    }

    // Every output that follows the result, its pulses and the alarm's step.
    station::Verdict verdict;
    verdict.moment = Moment::Verdict;
    verdict.ng = ng;
    verdict.detect = d;
    verdict.column = std::clamp(curMultiDetect, 0, kDetections - 1);
    verdict.productAlarmReached = j.productAlarm;
    for (int n = 0; n < kNGOutputs; ++n)
        verdict.ngOutputs |= ngOutputs[n] ? 1u << n : 0u;
    j.out = outputsOf(verdict);
    return j;
}

// A PLC that reads the registers, or a client the state, when the word
// changes finds the results and the alarm the word stands for. A few
// register writes and one snapshot: the word waits a fraction of a
// millisecond for them.
void DetectionCycle::announceVerdict(const Judged& judged)
{
    _host.writeDetectResultToModbus();
    switch (judged.out.alarm) {
    case station::AlarmStep::Raise:
        _host.writeStatusRegister(kRegAlarm, static_cast<quint16>(gpWPara->sysFun == 3 ? curDetect + 1
                                                                                      : (judged.d & 1) + 1));
        SetStopDetect();
        alarmState = kAlarmNG;
        break;
    case station::AlarmStep::Clear:
        _host.writeStatusRegister(kRegAlarm, 0);
        alarmState = kAlarmNormal;
        runState = kRunStateDetecting;
        break;
    case station::AlarmStep::ReCheck:
    case station::AlarmStep::None:
        break;
    }
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->publishStationState();
}

void DetectionCycle::afterVerdict(const Judged& judged, bool isClearNG)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    const int d = judged.d;
    const bool ng = judged.ng;
    const int last = p.lastDetection();
    const bool* cameraNG = judged.cameraNG;

    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cam(c);
        if (view && cameraNG[c] && view->alarmTimer)
            view->alarmTimer->start(CammerWidget::kAlarmBlinkMs);
    }
    isAnyCameraNG = ng;

    if (!p.isNG1OK2 && !ng) {
        if (mode == 3)
            chainNextDetection(true);
        isReCheck = 0;
    }
    if (judged.productAlarm)
        isProductAlarm = 1;

    switch (judged.out.alarm) {
    case station::AlarmStep::Raise:
        raiseNGAlarm(d, cameraNG);
        break;
    case station::AlarmStep::ReCheck:
        // The next pass repeats the detection instead.
        isReCheck = 1;
        break;
    case station::AlarmStep::Clear:
        clearNGAlarm(d);
        break;
    case station::AlarmStep::None:
        break;
    }
    showResult(ng, d);

    // A result that waits for its re-check is counted once, when it is final:
    // counting it now would close the cycle before its re-check.
    if (!isClearNG && detectKind == 0 && !isReCheck) {
        if (p.isUseStatistics)
            _host.AddStatistics();
        // A mould's cycle closes once: the re-check or the automatic clear of
        // its alarm counts as a detection of its own, not as a second cycle.
        const bool closes = d == last && !detectEvaluated[d];
        detectEvaluated[d] = true;
        for (int c = 0; c < kCameras; ++c)
            cameraNGInCycle[c] = cameraNGInCycle[c] || cameraNG[c];
        _host.countDetection(d, ng, closes);
        if (d == last) {
            if (closes) {
                if (NetworkHubApi* hub = NetworkHubApi::instance())
                    hub->finish_PeriodRecord();
            }
            _host.CountWrite();
            _host.writeStatisticsToModbus();
        }
    }

    // After a product NG pulse the mode 3 chain goes on.
    if (ng && d == 0 && p.isNG0Pulse && mode == 3)
        chainNextDetection(false);

    // Result images, once no re-check of this detection is left.
    if (reCheckLeft[d] == 0) {
        qCDebug(lcCycle) << "start saveImage";
        for (int c = 0; c < numCamera && c < kCameras; ++c)
            _host.addSaveImage(c);
        qCDebug(lcCycle) << "end saveImage";
    }
    if (detectKind == 2 && !ng)
        detectKind = 0;

    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->sndAlarmFinishTiming();
    // Every output of the verdict is out: the NG frames may be copied now.
    storeHistories();
}

void DetectionCycle::chainNextDetection(bool movePending)
{
    const int column = std::clamp(curMultiDetect, 0, kDetections - 1);
    const int input = gpWPara->detectTrigInput[column];
    const int next = nextTriggeredDetection(column);
    // The next detection on the same input runs without a new edge.
    if (next >= 0 && gpWPara->detectTrigInput[next] == input) {
        chainTrigger = input;
        if (movePending)
            pendingTrigger = -1;
        return;
    }
    chainTrigger = -1;
    if (movePending && pendingTrigger != -1) {
        chainTrigger = pendingTrigger;
        pendingTrigger = -1;
    }
}

// The alarm register, the stop and `alarmState` went with announceVerdict.
void DetectionCycle::raiseNGAlarm(int, const bool cameraNG[])
{
    const WizardPara& p = *gpWPara;

    if (p.isTrigContinue == 1 && p.sysUsage == 1) {
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (CammerWidget* view = cam(c)) {
                view->CameraChangeTrig(TRIG_MODE_SOFTWARE);
                view->softTrigTimer.start(CammerWidget::kSoftTrigMs);
            }
        }
    }
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->sndAlarmStartTiming(curDetect);
    _host.wakeScreenForMessage();
    _host.showAllCameras();
    _host.hidePagesForAlarm();
    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->Reset(false);
    isReCheck = 0;
    LEDOnOff(kLampOK, 0);
    LEDOnOff(kLampNG, 1);

    QString text;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (cameraNG[c])
            text += lanStr(textrow::kCameraListItem).arg(c + 1);
    }
    text.chop(1);
    text += lanStr(kRowAlarm);
    ParameterManager* records = ParameterManager::getInstance();
    records->createNewRecordInfo(text, QStringLiteral("run"));
    const stru_recordInfo record = records->recordInfo;
    records->InsertRecord(record);
    // Open the face camera and take the record's photo.
    _host.emitRecordOperate(static_cast<RECORD_ACTION>(RECORD_OPEN_CAMERA | RECORD_CAPTURE_IMAGE), record);
}

// The alarm register, `alarmState` and `runState` went with announceVerdict.
void DetectionCycle::clearNGAlarm(int d)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    if (p.isTrigContinue == 1 && p.sysUsage == 1) {
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (CammerWidget* view = cam(c)) {
                view->CameraChangeTrig(TRIG_MODE_NORMAL);
                view->softTrigTimer.stop();
            }
        }
        qCInfo(lcCycle) << "解除警报";
    }
    // The agent hears of the end at the close of this evaluation.
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->setAlarmMark(2);
    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->Restart();
    ResetRun();
    // The cavity detection follows with its own delay on the next pass.
    if (d == 0 && mode == 0 && !p.isHalfAuto) {
        pendingTrigger = 1;
        noDelayDetect = 1;
    }
}

void DetectionCycle::showResult(bool ng, int)
{
    const WizardPara& p = *gpWPara;
    if (alarmState == kAlarmNG || alarmState == kAlarmEditing || _host.pageOverViews())
        return;
    alarmState = kAlarmResult;
    _host.showResultOnScreen(curDetect);
    const bool ngLamp = p.isNG1OK2 && ng;
    LEDOnOff(kLampOK, ngLamp ? 0 : 1);
    LEDOnOff(kLampNG, ngLamp ? 1 : 0);
}
