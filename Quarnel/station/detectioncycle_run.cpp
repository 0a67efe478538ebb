// Passes of the detection cycle: input edges, triggers, delays and
// recognition per camera.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "controlport.h"
#include "cyclemode.h"
#include "detectionplan.h"
#include "globals.h"
#include "mainio.h"
#include "networkhubapi.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "recordsinkapi.h"
#include "saveimageworker.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcCycle, "quarnel.station.cycle")

bool DetectionCycle::gisReTrain = false;
bool DetectionCycle::gisReShape = false;
void (*DetectionCycle::timingProbe)(DetectionCycle::TimingPoint) = nullptr;

namespace {

using namespace zoredavoro_detail;

// detectTrigInput of modes 1 and 2: the input of either side.
constexpr int kEitherSide = 255;

// Text rows.
constexpr int kRowReconnected = 656; // "相机通讯失败，现已重新连接"
constexpr int kRowTemplateNotTaken = 830;  // "模板保存失败，\r\n仍使用原模板！"

// Past this the cycle-start count restarts just above "startDetectCount".
constexpr int kMaxStartCount = 2147483645;

// Next pass in `ms`. A timer that already runs at that interval is left
// running: registering a timer anew costs a heap allocation, and a pass that
// allocates nothing is what lets the cycle run every 100 ms for years. The
// timer repeats, so a pass is never more than `ms` away; a pass that an input
// or output change brought in between only makes the next one come sooner.
void armRunTimer(QTimer* timer, int ms)
{
    if (timer->isSingleShot())
        timer->setSingleShot(false);
    if (!timer->isActive() || timer->interval() != ms)
        timer->start(ms);
}

// Mode 3: the outputs of the columns from `column` on, by its row's cut mode.
station::Verdict columnChoice(int column)
{
    station::Verdict v;
    v.moment = station::Moment::ColumnChoice;
    v.column = column;
    return v;
}

void writeRecord(const QString& text, const QString& type)
{
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(text, type);
}

// "1, 3" for cameras 0 and 2.
QString cameraNumbers(int mask)
{
    QStringList numbers;
    for (int c = 0; c < DetectionCycle::kCameras; ++c) {
        if (mask & (1 << c))
            numbers << QString::number(c + 1);
    }
    return numbers.join(QStringLiteral(", "));
}

}  // namespace

void DetectionCycle::CheckInput(int input)
{
    if (input < 0 || input >= kTrigInputs || !gpControlIO)
        return;
    triggerFlag(input) = gpControlIO->IOState(0, input) != 0;
    // Ended inside a box that a pass opened: the edge is the next pass's.
    if (_passUnderWay)
        _debouncedInPass |= 1u << input;
}

QTimer* DetectionCycle::debounceTimer(int input)
{
    if (input >= 0 && input < kInputs)
        return inputDebounceTimers[input];
    return input == kInputs ? input8DebounceTimer : nullptr;
}

// ---- Names ----

int DetectionCycle::realyDetect(int detect) const
{
    if (!gpWPara || !gpWPara->twoSided() || detectKind == 2)
        return detect;
    int d = detect > 1 ? detect - 2 : detect;
    if (isLeftSide == 0)
        d += 2;
    return d;
}

QString DetectionCycle::getDetectNameByIndex(int detect) const
{
    // Without a parameter set the names of the standard machine.
    const int row = gpWPara ? gpWPara->detectNameRow(detect) : detectionplan::nameRow(0, detect);
    const QString name = row >= 0 ? lanStr(row) : QString();
    return lanStr(textrow::kDetectionName).arg(name);
}

// ---- One pass ----

// Edges the machine gave while a camera was away belong to a mould nobody
// watched: kept, they would start a detection at whatever point of the
// machine's cycle the camera happens to come back.
void DetectionCycle::dropEdgesWhileBlind(int inputs)
{
    for (int j = 0; j < inputs; ++j) {
        QTimer* timer = j < kInputs ? inputDebounceTimers[j] : input8DebounceTimer;
        const bool debouncing = timer && timer->isActive();
        if (!triggerFlag(j) && !debouncing)
            continue;
        qCInfo(lcCycle) << "input" << j + 1 << "edge dropped: a camera is lost";
        triggerFlag(j) = false;
        if (timer)
            timer->stop();
    }
}

void DetectionCycle::dropTriggerFrames(const char* why)
{
    if (trigImageMask == 0)
        return;
    qCInfo(lcCycle).noquote() << "frames of cameras" << cameraNumbers(trigImageMask) << "dropped:" << why;
    trigImageMask = 0;
}

QStringList DetectionCycle::endTriggers()
{
    QStringList ended;
    // Input 8 is the ninth trigger input of mode 3.
    for (int j = 0; j < kTrigInputs; ++j) {
        if (triggerFlag(j))
            ended << QStringLiteral("edge of input %1").arg(j + 1);
        triggerFlag(j) = false;
        QTimer* timer = debounceTimer(j);
        if (timer && timer->isActive()) {
            timer->stop();
            ended << QStringLiteral("debounce of input %1").arg(j + 1);
        }
    }
    if (pendingDetect != gDNum)
        ended << QStringLiteral("manual trigger of detection %1").arg(pendingDetect + 1);
    pendingDetect = gDNum;
    if (pendingTrigger != -1)
        ended << QStringLiteral("trigger of input %1").arg(pendingTrigger + 1);
    pendingTrigger = -1;
    if (chainTrigger != -1)
        ended << QStringLiteral("chained trigger of input %1").arg(chainTrigger + 1);
    chainTrigger = -1;
    noDelayDetect = -1;
    if (trigImageMask != 0)
        ended << QStringLiteral("frames of cameras %1").arg(cameraNumbers(trigImageMask));
    trigImageMask = 0;
    return ended;
}

void DetectionCycle::runPass()
{
    if (!gpWPara || !gpControlIO)
        return;
    struct UnderWay
    {
        DetectionCycle& cycle;
        ~UnderWay()
        {
            cycle._passUnderWay = false;
            cycle._debouncedInPass = 0;
        }
    } underWay{*this};
    _passUnderWay = true;
    ControlPort& io = *gpControlIO;
    // A sign of life for the board thread on every pass, the early ends
    // included: a lost camera or a standing product alarm must not cut the
    // machine's inputs off.
    io.updateThreadProtectTiming();
    ++runCount;

    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    const int detections = usedDetections();
    bool busy = false;
    for (int i = 0; i < detections; ++i)
        busy = busy || timerUpTimers[i]->isActive();
    if (busy)
        pendingTrigger = -1;

    // Input edges. Every input is tested: the test also keeps the levels
    // and watches the safety door. Mode 3 also triggers on input 8.
    const int inputs = mode == 3 ? kTrigInputs : kInputs;
    for (int j = 0; j < inputs; ++j) {
        if (!io.IOInTrigger(j) || busy)
            continue;
        // While the product alarm waits for the operator, edges are
        // ignored but the passes go on.
        if (isProductAlarm)
            continue;
        if (j == kInSecond) {
            const bool ignore = input2EdgeCount < p.ignoreInput2Times;
            if (input2EdgeCount < INT_MAX)
                ++input2EdgeCount;
            if (ignore)
                continue;
        }
        if (p.minInTime > 0)
            debounceTimer(j)->start(p.minInTime * 100);
        else
            triggerFlag(j) = true;
    }

    // Input 3 stands in for another input.
    if (p.isUseBackIn > 0 && p.isUseBackIn <= kInputs) {
        const int k = p.isUseBackIn - 1;
        if (p.isSyncBackIn) {
            const bool either = inputTriggered[kInRight] || inputTriggered[k];
            inputTriggered[kInRight] = either;
            inputTriggered[k] = either;
        } else {
            inputTriggered[k] = inputTriggered[kInRight];
        }
    }

    if (const unsigned arrived = _host.pollCameras(std::min(numCamera, int(kCameras)))) {
        for (int c = 0; c < kCameras; ++c) {
            if (!(arrived & (1u << c)))
                continue;
            ++cameraFrameCount[c];
            if (p.sysUsage && alarmState != kAlarmNG)
                trigImageMask |= 1 << c;
        }
    }

    if (!_host.camerasConnected()) {
        switchOutputs(Moment::CameraCheckFailed);
        promptMessage(lanStr(textrow::kCameraLost), false);
        isCameraOk = false;
        dropEdgesWhileBlind(inputs);
        dropTriggerFrames("a camera is lost");
        armRunTimer(runTimer, kLostCameraPassMs);
        return;
    }
    if (!isCameraOk) {
        isCameraOk = true;
        if (p.isCameraDisconnect)
            _host.hideLostCameraBox();
        promptMessage(lanStr(kRowReconnected), false);
        writeRecord(lanStr(kRowReconnected), QStringLiteral("info"));
    }

    if (isProductAlarm) {
        dropTriggerFrames("the product alarm stands");
        _host.showProductAlarmBox(
            QCoreApplication::translate("ZoReDavoro", "模腔连续%1次合格，请确认后复位！").arg(p.productAlarmCount));
        finishPass();
        return;
    }

    // Alarm-time paths.
    if (alarmState == kAlarmNG) {
        alarmInputPath();
        finishPass();
        return;
    }
    if (isReCheck) {
        // The re-check measures them; a new cycle on them would judge the
        // same mould twice.
        dropTriggerFrames("a re-check is pending");
        reCheckPath();
        finishPass();
        return;
    }
    if (p.isAllSafeDoor && runState != kRunStateStopped)
        safeDoorPath();
    if (runState == kRunStateStopped) {
        dropTriggerFrames("detection is stopped");
        stoppedPath();
        finishPass();
        return;
    }

    // Timed detection.
    if (p.isTimeTrig && !busy && alarmState != kAlarmNG)
        pendingTrigger = 0;

    // Manual trigger: the requested detection runs at once.
    if (pendingDetect != gDNum) {
        const int m = pendingDetect;
        pendingDetect = gDNum;
        const bool used = m >= 0 && m < kDetections
                          && (p.detectUsed[m] || (p.twoSided() && m + 2 < kDetections && p.detectUsed[m + 2]));
        if (used) {
            stampCycleStart();
            detectKind = 2;
            if (m == 0)
                std::fill(std::begin(ngOutputs), std::end(ngOutputs), false);
            reCheckLeft[0] = 0;
            reCheckLeft[1] = 0;
            if (mode == 3) {
                curMultiDetect = m;
                station::Verdict column;
                column.moment = Moment::ColumnOn;
                column.column = m;
                switchOutputs(column);
            }
            detectDelayLeft[m] = 0.0f;
            TimerUp(m);
            // Only a standing alarm keeps the snapshot's kind (its clearing
            // and re-check need it). An NG that raised none must not leave
            // it behind: the machine's next detections would go uncounted
            // and, in modes 1 and 2, run on the wrong side or not at all.
            if (alarmState != kAlarmNG)
                detectKind = 0;
            if (alarmState == kAlarmNG) {
                switchOutputs(Moment::ManualAlarm, m);
                finishPass();
                return;
            }
        }
    }

    // Externally triggered cameras: a cycle once every camera delivered.
    if (p.sysUsage) {
        const int all = numCamera > 0 ? (1 << std::min(numCamera, int(kCameras))) - 1 : 0;
        if ((trigImageMask & all) == all) {
            trigImageMask = 0;
            pendingTrigger = 0;
        }
    }

    if (busy) {
        finishPass();
        return;
    }

    for (int j = 0; j < inputs; ++j) {
        if (!triggerFlag(j) && j != chainTrigger && j != pendingTrigger)
            continue;
        triggerFlag(j) = false;
        pendingTrigger = -1;
        if (!applyTrigger(j))
            return;
    }
    finishPass();
}

void DetectionCycle::finishPass()
{
    // A pass that resumes after a box in which the station ended.
    if (_stopped)
        return;
    gpControlIO->IOFlashOut();
    // Only the flags this pass took: an edge whose debounce ended inside a
    // box the pass opened is left for the next one.
    for (int j = 0; j < kTrigInputs; ++j) {
        if (!(_debouncedInPass & (1u << j)))
            triggerFlag(j) = false;
    }
    _debouncedInPass = 0;
    armRunTimer(runTimer, kPassMs);
    gpControlIO->updateThreadProtectTiming();
}

void DetectionCycle::stampCycleStart()
{
    const qint64 now = tenthsNow();
    cycleTime = static_cast<int>(std::clamp<qint64>(now - cycleStartTime, INT_MIN, INT_MAX));
    cycleStartTime = now;
}

// ---- Trigger step ----

bool DetectionCycle::isCycleStartInput(int input) const
{
    const WizardPara& p = *gpWPara;
    switch (p.sysFun) {
    case 0:
        return input == kInStart || (input == kInSecond && p.isSignalSeparation == 1);
    case 1:
        return input == kInStart;
    case 2:
        return (input == kInStart && p.isLeftR != 1) || (input == kInRight && p.isLeftR != 0);
    case 3: {
        if (p.isOrderdetect == 0)
            return true;
        const int last = p.lastDetection();
        return input == kInStart && chainTrigger == -1 && (last < 0 || detectPendingCams[last] == 0);
    }
    default:
        return false;
    }
}

bool DetectionCycle::applyTrigger(int input)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    bool started = false;
    if (isCycleStartInput(input)) {
        if (p.startDetectCount > 0) {
            startCycleCount = startCycleCount >= kMaxStartCount ? p.startDetectCount + 1 : startCycleCount + 1;
            // The first edges after start-up run no cycle at all.
            if (startCycleCount <= p.startDetectCount)
                return true;
        }
        startCycle(input);
        started = true;
    }

    if (mode == 3) {
        bool chosen = false;
        if (!chooseMultiDetect(input, started, &chosen))
            return false;
        return chosen ? startDueDetections(input) : true;
    }

    // No cycle in progress, or the second detection ran on every camera.
    if (detectPendingCams[1] == 0)
        return true;
    if (input == kInSecond && ((mode == 0 && p.isHalfAuto) || mode == 2))
        rearmSecondDetection();
    if (mode == 1) {
        if (input == kInSecond && p.isLeftR != 1) {
            isLeftSide = 1;
            rearmSecondDetection();
        } else if (input == kInRight && p.isLeftR != 0) {
            isLeftSide = 0;
            rearmSecondDetection();
        }
    }
    return startDueDetections(input);
}

void DetectionCycle::startCycle(int input)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    const int detections = usedDetections();

    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->start_PeriodRecord();
    std::fill(std::begin(detectEvaluated), std::end(detectEvaluated), false);
    std::fill(std::begin(cameraNGInCycle), std::end(cameraNGInCycle), false);
    stampCycleStart();
    _host.cycleStarted();

    for (int i = 0; i < detections; ++i)
        detectPendingCams[i] = 0;
    std::fill(std::begin(ngOutputs), std::end(ngOutputs), false);
    reCheckLeft[0] = 0;
    gisSafeDoorOpen = false;
    reCheckDelay = p.reCheckDelay;
    reCheckLeft[1] = (p.isNG1OK2 || p.isNG1Pulse) ? 0 : p.reCheckTimes[1];
    if (mode == 3)
        std::fill(std::begin(reCheckLeft), std::end(reCheckLeft), 0);

    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CameraChannel* ch = chan(c);
        if (!ch)
            continue;
        for (int i = 0; i < detections; ++i) {
            if (p.detectUsed[i])
                detectPendingCams[p.slotOf(i)] |= 1 << c;
            ch->forcedOK[i] = false;
            detectArmed[i] = 1;
        }
        camNotEvaluated[c] = true;
        camNoNGYet[c] = true;
    }

    station::Verdict start;
    start.moment = Moment::CycleStart;
    start.input = input;
    start.productPending = detectPendingCams[0] != 0;
    switchOutputs(start);
    if (mode == 2)
        isLeftSide = input == kInStart ? 1 : 0;
}

void DetectionCycle::rearmSecondDetection()
{
    const WizardPara& p = *gpWPara;
    const int second = p.twoSided() && isLeftSide == 0 ? 3 : 1;
    detectPendingCams[1] = 0;
    // Triggered anew, the second detection closes a cycle again when it runs.
    detectEvaluated[1] = false;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CameraChannel* ch = chan(c);
        if (!ch)
            continue;
        std::fill(std::begin(ch->forcedOK), std::end(ch->forcedOK), false);
        if (p.detectUsed[second])
            detectPendingCams[1] |= 1 << c;
    }
    switchOutputs(Moment::RearmSecond);
}

int DetectionCycle::nextTriggeredDetection(int detect) const
{
    for (int x = std::max(detect + 1, 0); x < kDetections; ++x) {
        if (gpWPara->detectTrigInput[x] != -1)
            return x;
    }
    return -1;
}

bool DetectionCycle::chooseMultiDetect(int input, bool cycleStarted, bool* chosen)
{
    const WizardPara& p = *gpWPara;
    const int detections = usedDetections();
    const int last = p.lastDetection();
    *chosen = false;
    if (detections <= 0)
        return true;

    // In order, an input that is not the next detection's waits for it.
    if (p.isOrderdetect == 1 && chainTrigger == -1 && (cycleStarted || p.startDetectCount == 0)) {
        const int next = nextTriggeredDetection(curMultiDetect);
        if (next > 0 && next < detections && p.detectTrigInput[next] != input) {
            finishPass();
            return false;
        }
    }
    // Any trigger input chooses, machine input 9 included: the input index is
    // no detection number, so it is not bounded by the number of detections.
    if (detectPendingCams[last] == 0)
        return true;

    const int current = std::clamp(curMultiDetect, 0, last);
    int k = -1;
    if (p.isOrderdetect == 1) {
        for (int x = curMultiDetect + 1; x < detections && k < 0; ++x) {
            if (p.detectRow[x] != -1)
                k = x;
        }
        if (k < 0)
            k = 0;
        const bool sameRow = p.detectRow[k] == p.detectRow[current];
        if (!(sameRow && (input != kInStart || current != last)))
            switchOutputs(columnChoice(k));
    } else {
        for (int x = chainTrigger != -1 ? curMultiDetect + 1 : 0; x < detections && k < 0; ++x) {
            if (x >= 0 && p.detectTrigInput[x] == input)
                k = x;
        }
        if (k < 0)
            return true;
        switchOutputs(columnChoice(k));
    }
    curMultiDetect = k;
    *chosen = true;
    return true;
}

bool DetectionCycle::startDueDetections(int input)
{
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;
    const int count = p.twoSided() ? 2 : usedDetections();
    int started = 0;
    for (int i = 0; i < count; ++i) {
        const int d = realyDetect(i);
        if (d < 0 || d >= kDetections || !p.detectUsed[d] || timerUpTimers[i]->isActive())
            continue;
        bool due = false;
        int delay = p.trigInDelay[i];
        switch (mode) {
        case 0:
            if (noDelayDetect == i) {
                noDelayDetect = -1;
                lastDelay = 0;
                due = true;
            } else {
                due = p.detectTrigInput[i] == input;
            }
            // The cavity's delay counts from the product detection's start.
            if (i > 0 && !p.isHalfAuto && p.isUse0)
                delay += lastDelay;
            break;
        case 1:
            due = p.detectTrigInput[i] == input
                  || (p.detectTrigInput[i] == kEitherSide && (input == kInSecond || input == kInRight));
            break;
        case 2:
            due = p.detectTrigInput[i] == input
                  || (p.detectTrigInput[i] == kEitherSide && (input == kInStart || input == kInRight));
            break;
        case 3:
            due = i == curMultiDetect && detectPendingCams[i] != 0 && started == 0;
            break;
        default:
            break;
        }
        if (!due)
            continue;
        lastDelay = delay;
        ++started;
        if (delay <= 0) {
            detectDelayLeft[i] = 0.0f;
            TimerUp(i);
            if (runState == kRunStateStopped || mode == 3) {
                finishPass();
                return false;
            }
        } else {
            detectDelayLeft[i] = float(delay) / 10.0f;
            timerUpTimers[i]->start(kTickMs);
            curDetect = d;
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                CammerWidget* view = cam(c);
                if (const CameraChannel* ch = chan(c); view && ch)
                    view->setDetectState(ch->reTrainPending[d] ? kStateDelayTemplates : kStateDelay);
            }
        }
    }
    chainTrigger = -1;
    _host.repaint();
    return true;
}

// ---- Delay ticks ----

void DetectionCycle::TimerUp(int detect)
{
    if (detect < 0 || detect >= kDetections || !gpWPara || !gpControlIO)
        return;
    // A tick that waited past a stop (or the alarm's) measures nothing.
    if (runState == kRunStateStopped) {
        timerUpTimers[detect]->stop();
        qCInfo(lcCycle) << "delay tick of detection" << detect << "dropped: detection is stopped";
        return;
    }
    const WizardPara& p = *gpWPara;
    const int last = p.lastDetection();

    // The clamp is cut "preCut" tenths before the last detection.
    station::Verdict tick;
    tick.moment = Moment::PreCut;
    tick.detect = detect;
    tick.delayLeft = detectDelayLeft[detect];
    switchOutputs(tick);
    if (detectDelayLeft[detect] > 0.11f) {
        detectDelayLeft[detect] -= 0.1f;
        // Only the countdown of each view changes.
        for (int c = 0; c < numCamera && c < kCameras; ++c)
            _host.repaintCountdown(c);
        return;
    }
    timerUpTimers[detect]->stop();

    const int d = realyDetect(detect);
    bool resampling = false;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cam(c);
        const CameraChannel* ch = chan(c);
        if (!view || !ch)
            continue;
        view->setDetectState(ch->reTrainPending[d] ? kStateRunningTemplates : kStateRunning);
        view->setDetectType(CYCLE_DETECT);
        resampling = resampling || ch->reTrainPending[d];
    }
    if (resampling) {
        // A resample restarts detection halfway through the cameras; keep
        // the cameras strictly one after the other then.
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (!cam(c))
                continue;
            RunAlgorithm(c, detect);
            // The editor's login after the last template ran a loop: the
            // station may have ended meanwhile.
            if (_stopped)
                return;
            if (detectKind == 2)
                cam(c)->setDetectType(chan(c)->allOK ? CAPTURE_OK_DETECT : CAPTURE_NG_DETECT);
        }
    } else {
        // All cameras measure at once. Once every verdict is in, the output
        // word goes out first, right behind the registers and the state it
        // stands for; the records, the pictures and the screen follow in the
        // order they always had.
        if (timingProbe)
            timingProbe(TimingPoint::FramesInHand);
        QVector<CammerRecong*> engines;
        int det[kCameras];
        int slot[kCameras];
        int toSave[kCameras];
        int measured = -1;
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            toSave[c] = -1;
            det[c] = cam(c) ? beginAlgorithm(c, detect, &slot[c], &toSave[c]) : -1;
            if (det[c] >= 0) {
                engines.append(cam(c)->pRecong);
                measured = det[c];
            }
        }
        Judged judged;
        const auto outputs = [&] {
            if (timingProbe)
                timingProbe(TimingPoint::VerdictsIn);
            // Every word decided for the cycle as it was measured; then the
            // registers and the state, then the words.
            station::OutputWord cuts[kCameras];
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                if (det[c] >= 0)
                    cuts[c] = cameraOutputs(c, det[c], slot[c]);
            }
            judged = verdictOutputs();
            if (judged.valid)
                announceVerdict(judged);
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                if (det[c] >= 0)
                    applyOutputs(cuts[c]);
            }
            if (judged.valid)
                applyOutputs(judged.out);
        };
        if (!engines.isEmpty())
            CammerRecong::RunCameras(engines, measured, outputs);
        else
            outputs();
        saveOriginalFrames(toSave);
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            if (det[c] < 0)
                continue;
            keepMeasured(c, det[c], slot[c]);
            if (detectKind == 2)
                cam(c)->setDetectType(chan(c)->allOK ? CAPTURE_OK_DETECT : CAPTURE_NG_DETECT);
        }
        if (judged.valid)
            afterVerdict(judged, false);
    }
    if (resampling)
        CheckNG(false);

    if (alarmState != kAlarmNG && detect == last && !isReCheck && p.isUpdateTemp) {
        bool allOK = true;
        for (int c = 0; c < numCamera && c < kCameras; ++c)
            allOK = allOK && (!chan(c) || chan(c)->allOK);
        if (allOK) {
            // The files are written off the pass. A view whose file could
            // not be written keeps its template (and logs it): only a
            // template taken is trained on, at the next result display.
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                if (cam(c))
                    _host.takeTemplateLater(c, curDetect, [] { gisReShape = true; });
            }
        }
    }
}

bool DetectionCycle::Host::takeTemplateLater(int camera, int detect, std::function<void()> taken)
{
    CammerWidget* v = view(camera);
    if (!v || !v->SaveReTrainImage(detect))
        return false;
    taken();
    return true;
}

// ---- Recognition per camera ----

void DetectionCycle::storeHistories()
{
    // Runs after every event: most have nothing to keep.
    if (!_historiesDue)
        return;
    _historiesDue = false;
    for (int c = 0; c < kCameras; ++c) {
        const int det = _historyDue[c] - 1;
        _historyDue[c] = 0;
        CameraChannel* ch = det >= 0 ? chan(c) : nullptr;
        if (!ch || det >= kDetections)
            continue;
        const size_t bytes = size_t(std::max(ch->frameBytes, 0));
        const int pos = ch->historyPos[det] % CameraChannel::kHistory;
        if (ch->detectBuffer.size() >= bytes && ch->storeHistory(det, pos, ch->detectBuffer.data())) {
            ch->historyTime[det][pos] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
            ++ch->historyPos[det];
        }
    }
}

void DetectionCycle::RunAlgorithm(int camera, int detect)
{
    int slot = 0;
    const int det = beginAlgorithm(camera, detect, &slot);
    if (det < 0)
        return;
    cam(camera)->pRecong->Run(det);
    endAlgorithm(camera, det, slot);
}

int DetectionCycle::beginAlgorithm(int camera, int detect, int* slot, int* frameToSave)
{
    if (camera < 0 || camera >= kCameras || !cam(camera) || !chan(camera) || !gpWPara || !gpControlIO)
        return -1;
    CammerWidget* view = cam(camera);
    CameraChannel& ch = *chan(camera);
    const WizardPara& p = *gpWPara;
    const int mode = p.sysFun;

    int det = detect;
    *slot = detect;
    if (p.twoSided()) {
        if (detectKind != 2) {
            if (det > 1)
                det -= 2;
            if (isLeftSide == 0)
                det += 2;
        }
        *slot = p.slotOf(det);
    }
    if (det < 0 || det >= kDetections || *slot < 0 || *slot >= kDetections)
        return -1;
    curDetect = det;
    detectPendingCams[*slot] &= ~(1 << camera);

    if (p.isSaveMode && frameToSave)
        *frameToSave = det;
    else if (p.isSaveMode)
        _host.saveOriginalFrame(camera, det);

    // A resample mark: this frame becomes a template instead of being judged.
    if (ch.reTrainPending[det]) {
        if (p.detectUsed[det]) {
            bool busy = false;
            if (view->SaveReTrainImage(det, &busy)) {
                // One template: the camera and the detection as numbers (the
                // editor's deletions send parallel arrays).
                if (NetworkHubApi* hub = NetworkHubApi::instance())
                    hub->syncTempList(QJsonObject{{QStringLiteral("camera"), ch.cameraIndex},
                                                  {QStringLiteral("detect"), det}});
            } else if (view->cameraEnabled) {
                // Not taken: the camera goes on with its old template 0.
                promptMessage(busy ? ChannelFiles::busyMessage() : lanStr(kRowTemplateNotTaken), false);
            }
        }
        ch.reTrainPending[det] = false;
        ch.allOK = true;
        ch.forcedOK[det] = true;

        bool waiting = false;
        const int side = isLeftSide ? 0 : 1;
        for (int c = 0; c < numCamera && c < kCameras && !waiting; ++c) {
            const CameraChannel* other = chan(c);
            for (int k = 0; other && k < usedDetections() && !waiting; ++k) {
                if (!p.detectUsed[k] || (mode == 2 && (k >> 1) != side))
                    continue;
                waiting = other->reTrainPending[k];
            }
        }
        if (!waiting) {
            startDetection(Moment::ResampleDone);
            _host.CheckArea(false);
        } else if (gSource == -1 || gSource == 1) {
            _host.repaintView(camera);
        }
        return -1;
    }

    if (!view->cameraOpened || !view->pRecong)
        return -1;
    view->pRecong->ShapeMatch(det);
    return det;
}

void DetectionCycle::saveOriginalFrames(const int det[])
{
    // The live frame as the detection took it: only a pass fetches new ones.
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (det[c] >= 0)
            _host.saveOriginalFrame(c, det[c]);
    }
}

void DetectionCycle::endAlgorithm(int camera, int det, int slot)
{
    // One camera after the other: its cuts go out at once, before the
    // others are measured and the verdict announced.
    applyOutputs(cameraOutputs(camera, det, slot));
    keepMeasured(camera, det, slot);
}

station::OutputWord DetectionCycle::cameraOutputs(int camera, int det, int slot)
{
    CameraChannel& ch = *chan(camera);
    const WizardPara& p = *gpWPara;
    const bool ng = !ch.allOK;
    const bool reCheckToCome = reCheckLeft[slot] > 0;

    if (ng) {
        if (!reCheckToCome)
            camNoNGYet[camera] = false;
        if (slot == 0 && p.isNG0Pulse && ch.pSingleton) {
            const int rois = std::clamp(ch.pSingleton->roiCount[det], 0, int(CameraChannel::kRois));
            for (int r = 0; r < rois; ++r) {
                const int out = ch.pSingleton->roiOutput[r];
                if (!ch.roiOK[det][r] && out >= 0 && out < kNGOutputs)
                    ngOutputs[out] = true;
            }
        }
    }
    camNotEvaluated[camera] = false;
    // The cuts that cannot wait for the other cameras.
    station::Verdict result;
    result.moment = Moment::CameraResult;
    result.ng = ng;
    result.detect = slot;
    result.manual = detectKind == 2;
    return outputsOf(result);
}

void DetectionCycle::keepMeasured(int camera, int det, int slot)
{
    CammerWidget* view = cam(camera);
    CameraChannel& ch = *chan(camera);
    const WizardPara& p = *gpWPara;
    const bool ng = !ch.allOK;
    const bool reCheckToCome = reCheckLeft[slot] > 0;

    // Shown: the measured frame while an alarm keeps the picture, else live.
    const bool raisesAlarm = (slot == 0 && !p.isNG0Pulse) || (slot == 1 && !p.isNG1Pulse);
    const bool keepShown = ch.simulatedCamera
                           || (ng && (gSource == -1 || gSource == 1) && p.isAlarmStopUpdate && !p.isNG1OK2
                               && raisesAlarm);
    const std::vector<unsigned char>& shown = keepShown ? ch.detectBuffer : ch.grabBuffer;
    const size_t bytes = size_t(std::max(ch.frameBytes, 0));
    if (bytes > 0 && ch.showBuffer.size() >= bytes && shown.size() >= bytes) {
        std::memcpy(ch.showBuffer.data(), shown.data(), bytes);
        ch.showHoldsGrab = !keepShown;
    }
    // The measured frame of an NG cycle goes into the ring after the verdict
    // has switched its outputs too (storeHistories): the copy costs time.
    if (ng && view->detectType == CYCLE_DETECT && !reCheckToCome) {
        _historyDue[camera] = det + 1;
        _historiesDue = true;
    }
    if (gSource == -1 || gSource == 1)
        _host.repaintView(camera);
}
