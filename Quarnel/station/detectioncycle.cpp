// The detection cycle's way in: its events, the guard that keeps them while
// a box of the cycle is open, the orderly end, its timers and its outputs.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "accountguardapi.h"
#include "controlport.h"
#include "cyclemode.h"
#include "globals.h"
#include "mainio.h"
#include "prompthook.h"
#include "textrows.h"
#include "wizardpara.h"

Q_DECLARE_LOGGING_CATEGORY(lcCycle)

namespace {

using namespace zoredavoro_detail;

// More than this many events never wait at once: the repeating ones are kept
// once each, so only a flood of the operator's posts could reach it.
constexpr size_t kMaxWaiting = 64;

// Events that only come through an event loop (timers, the board, the
// screen's timers): one that arrives while an event of the cycle is under
// way came through a loop run inside it.
bool fromLoop(CycleEvent event)
{
    switch (event) {
    case CycleEvent::Pass:
    case CycleEvent::DebounceEnd:
    case CycleEvent::DelayTick:
    case CycleEvent::ReCheck:
    case CycleEvent::ClearNG:
    case CycleEvent::SafeDoorEnd:
    case CycleEvent::NGPulseEnd:
    case CycleEvent::ClosePulseEnd:
    case CycleEvent::ThimblePulseEnd:
    case CycleEvent::ReserveEnd:
    case CycleEvent::OutputResetEnd:
    case CycleEvent::DelayedCut:
    case CycleEvent::DelayOutput3End:
    case CycleEvent::TempAlarm:
    case CycleEvent::TempAlarmEnd:
    case CycleEvent::NoInput:
        return true;
    default:
        return false;
    }
}

// Kept once while it waits: a second one would only repeat the first.
bool keptOnce(CycleEvent event)
{
    return fromLoop(event);
}

}  // namespace

DetectionCycle::DetectionCycle(Host& host, QObject* parent)
    : QObject(parent)
    , _host(host)
{
    pendingDetect = gDNum;
    createTimers();
}

DetectionCycle::~DetectionCycle() = default;

void DetectionCycle::createTimers()
{
    const auto make = [this](QTimer*& timer, bool singleShot) {
        timer = new QTimer(this);
        timer->setSingleShot(singleShot);
    };
    for (int i = 0; i < kInputs; ++i) {
        make(inputDebounceTimers[i], false);
        connectTimer(inputDebounceTimers[i], CycleEvent::DebounceEnd, i);
    }
    make(input8DebounceTimer, false);
    connectTimer(input8DebounceTimer, CycleEvent::DebounceEnd, kInputs);
    make(runTimer, true);
    connectTimer(runTimer, CycleEvent::Pass);
    for (int i = 0; i < kDetections; ++i) {
        make(timerUpTimers[i], false);
        connectTimer(timerUpTimers[i], CycleEvent::DelayTick, i);
    }
    make(outNGTimer, false);
    connectTimer(outNGTimer, CycleEvent::NGPulseEnd);
    make(notAllowCloseTimer, false);
    connectTimer(notAllowCloseTimer, CycleEvent::ClosePulseEnd);
    make(reserveOutputTimer, false);
    connectTimer(reserveOutputTimer, CycleEvent::ReserveEnd);
    make(notAllowThimbleTimer, false);
    connectTimer(notAllowThimbleTimer, CycleEvent::ThimblePulseEnd);
    make(delayOutput3Timer, false);
    connectTimer(delayOutput3Timer, CycleEvent::DelayOutput3End);
    make(clearNGAlarmTimer, true);
    connectTimer(clearNGAlarmTimer, CycleEvent::ClearNG);
    make(sysFunc4OutputTimer, false);
    connectTimer(sysFunc4OutputTimer, CycleEvent::DelayedCut);
    make(outputResetTimer, true);
    connectTimer(outputResetTimer, CycleEvent::OutputResetEnd);
    make(reCheckDelayTimer, true);
    connectTimer(reCheckDelayTimer, CycleEvent::ReCheck);
    make(safeDoorTimer, true);
    connectTimer(safeDoorTimer, CycleEvent::SafeDoorEnd);
}

void DetectionCycle::connectTimer(QTimer* timer, CycleEvent event, int index)
{
    connect(timer, &QTimer::timeout, this, [this, event, index] { post(event, index); });
}

void DetectionCycle::startPasses()
{
    cycleTime = 0;
    cycleStartTime = tenthsNow();
    runTimer->start(kFirstPassMs);
    // A published change of the output word brings the next pass at once.
    if (gpControlIO)
        connect(gpControlIO, &ControlPort::sigIOChange, this, [this] {
            if (!_stopped)
                runTimer->start(1);
        }, Qt::QueuedConnection);
}

// ---- The guard ----

// Inline: asked on every post, and used in this file only.
inline bool DetectionCycle::mustWait(CycleEvent event) const
{
    // The end of a debounce only takes the input's level now; the pass that
    // uses it waits like any other.
    if (event == CycleEvent::DebounceEnd)
        return false;
    // A login or question of an action on the cycle is open: whatever comes
    // meanwhile would judge the mould under the operator's hands.
    if (_boxes > 0)
        return true;
    if (_depth == 0)
        return false;
    // An event of the cycle is under way and a loop runs inside it (a box it
    // opened): nothing of the cycle runs in the middle of another. A call
    // made from inside the event itself runs as part of it.
    if (fromLoop(event))
        return true;
    return thread()->loopLevel() > _loopLevel;
}

void DetectionCycle::post(CycleEvent event, int index, int extra)
{
    if (_stopped) {
        qCDebug(lcCycle) << "event" << int(event) << "dropped: the cycle has ended";
        return;
    }
    if (event == CycleEvent::BoxOpened) {
        ++_boxes;
        return;
    }
    if (event == CycleEvent::BoxClosed) {
        _boxes = std::max(_boxes - 1, 0);
        if (_boxes == 0 && !_waiting.empty() && !_drainQueued) {
            _drainQueued = true;
            QMetaObject::invokeMethod(this, [this] { runWaiting(); }, Qt::QueuedConnection);
        }
        return;
    }
    const Posted posted{event, index, extra};
    if (mustWait(event)) {
        keep(posted);
        return;
    }
    handle(posted);
}

void DetectionCycle::keep(const Posted& posted)
{
    // The board thread's heartbeat goes on while the passes wait.
    if (posted.event == CycleEvent::Pass && gpControlIO)
        gpControlIO->updateThreadProtectTiming();
    if (keptOnce(posted.event)) {
        for (const Posted& w : _waiting) {
            if (w.event == posted.event && w.index == posted.index)
                return;
        }
    }
    if (_waiting.size() >= kMaxWaiting) {
        qCWarning(lcCycle) << "event" << int(posted.event) << "dropped: too many wait for the open box";
        return;
    }
    _waiting.push_back(posted);
}

void DetectionCycle::runWaiting()
{
    _drainQueued = false;
    while (!_waiting.empty() && !_stopped && _boxes == 0 && _depth == 0) {
        const Posted next = _waiting.front();
        _waiting.pop_front();
        handle(next);
    }
}

void DetectionCycle::handle(const Posted& posted)
{
    // The cycle lives and is posted to on the GUI thread.
    if (_depth == 0)
        _loopLevel = thread()->loopLevel();
    ++_depth;
    const int index = posted.index;
    switch (posted.event) {
    case CycleEvent::PowerUp: switchOutputs(Moment::PowerUp); break;
    case CycleEvent::Pass: Run(); break;
    case CycleEvent::DebounceEnd:
        if (QTimer* timer = debounceTimer(index))
            timer->stop();
        CheckInput(index);
        break;
    case CycleEvent::DelayTick: TimerUp(index); break;
    case CycleEvent::ReCheck: ReCheck(); break;
    case CycleEvent::ClearNG: SlotClearNGAlarm(); break;
    case CycleEvent::SafeDoorEnd: slotSafeDoorTimeout(); break;
    case CycleEvent::NGPulseEnd: OutTimerOutNG(); break;
    case CycleEvent::ClosePulseEnd: OutTimerNotAllowClose(); break;
    case CycleEvent::ThimblePulseEnd: OutTimerNotAllowThimble(); break;
    case CycleEvent::ReserveEnd: OutTimerReserveOutput(); break;
    case CycleEvent::OutputResetEnd: slotOutputReset(); break;
    case CycleEvent::DelayedCut: OutTimerSysFunc4Output(); break;
    case CycleEvent::DelayOutput3End: SlotTimerDelayOutput3(); break;
    case CycleEvent::Start:
        if (index == 1)
            startCycleCount = 0;
        StartDetect();
        break;
    case CycleEvent::Stop: StopDetect(); break;
    case CycleEvent::Resample: resample(); break;
    case CycleEvent::ManualTrigger: pendingDetect = index; break;
    case CycleEvent::Release: release(index, posted.extra == 1); break;
    case CycleEvent::SkipDetection: skipDetection(); break;
    case CycleEvent::Judge:
        if (index == 0)
            CheckNG(false);
        else
            judgeAgain();
        break;
    case CycleEvent::BackTrain: BackTrain(); break;
    case CycleEvent::EditorOpen:
        if (index >= 0) {
            alarmState = index == 1 ? 3 : 0;
        } else if (index == -1) {
            // Detection goes on without the editor, and so must counting:
            // while `detectKind` stays 1 no detection would ever be counted
            // again. The evaluation under way judged a template frame; it
            // ends uncounted first.
            runState = kRunStateDetecting;
            QMetaObject::invokeMethod(this, [this] { post(CycleEvent::EditorOpen, -2); }, Qt::QueuedConnection);
        } else if (detectKind == 1) {
            detectKind = 0;
        }
        break;
    case CycleEvent::ResultShown:
        // A result of another detection, or one shown during a re-check,
        // does not move the cycle on.
        if (alarmState != 2 && !isReCheck && index == curDetect && gDNum > 0)
            curDetect = followingDetection(curDetect);
        if (alarmState == 1)
            alarmState = 0;
        break;
    case CycleEvent::AlarmImageShown: switchOutputs(Moment::AlarmImageShown); break;
    case CycleEvent::ProductAlarmReset:
        switchOutputs(Moment::ProductAlarmReset);
        okInRow = 0;
        isProductAlarm = 0;
        break;
    case CycleEvent::StopTriggerReset:
        if (index == 1)
            stopTrigCount = 0;
        else
            isShow = false;
        break;
    case CycleEvent::CameraLost: switchOutputs(Moment::CameraLost); break;
    case CycleEvent::TempAlarm: switchOutputs(Moment::TempAlarm); break;
    case CycleEvent::TempAlarmEnd: switchOutputs(Moment::TempAlarmEnd); break;
    case CycleEvent::NoInput: switchOutputs(Moment::NoInput); break;
    case CycleEvent::SkipTo: curDetect = index; break;
    case CycleEvent::MouldSide: isLeftSide = index == 1 ? 1 : 0; break;
    case CycleEvent::DetectionCount: settingsDetectionCount(index, unsigned(posted.extra)); break;
    case CycleEvent::BoxOpened:
    case CycleEvent::BoxClosed:
        break;
    }
    // A measurement the verdict did not follow (the editor's retraining)
    // still keeps its NG frames.
    storeHistories();
    --_depth;
    if (_depth == 0 && _boxes == 0 && !_waiting.empty() && !_drainQueued && !_stopped) {
        _drainQueued = true;
        QMetaObject::invokeMethod(this, [this] { runWaiting(); }, Qt::QueuedConnection);
    }
}

// ---- The orderly end ----

void DetectionCycle::stop()
{
    if (_stopped)
        return;
    _stopped = true;
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    if (!_waiting.empty())
        qCInfo(lcCycle) << _waiting.size() << "waiting events dropped: the cycle has ended";
    _waiting.clear();
    if (gpControlIO)
        gpControlIO->disconnect(this);
    qCInfo(lcCycle) << "detection cycle stopped";
}

// ---- Settings applied ----

void DetectionCycle::settingsDetectionCount(int count, unsigned usedBefore)
{
    for (int d = 0; d < std::min(count, int(kDetections)); ++d) {
        if (usedBefore & (1u << d))
            detectPendingCams[d] = 0;
        detectArmed[d] = 0;
    }
    for (int c = 0; c < std::min(numCamera, int(kCameras)); ++c)
        camNotEvaluated[c] = camNoNGYet[c] = false;
    curDetect = count - 1;
}

bool DetectionCycle::delayRunning(int detect) const
{
    return detect >= 0 && detect < kDetections && timerUpTimers[detect]->isActive();
}

// ---- Outputs ----

station::OutputWord DetectionCycle::switchOutputs(station::Moment moment, int detect)
{
    station::Verdict v;
    v.moment = moment;
    v.detect = detect;
    return switchOutputs(v);
}

station::OutputWord DetectionCycle::switchOutputs(const station::Verdict& verdict)
{
    const station::OutputWord w = outputsOf(verdict);
    applyOutputs(w);
    return w;
}

station::OutputWord DetectionCycle::outputsOf(const station::Verdict& verdict) const
{
    station::CycleState state;
    state.alarmStanding = alarmState == 2;
    state.stopped = runState == kRunStateStopped;
    state.reCheckLeft = reCheckLeft[std::clamp(verdict.detect, 0, kDetections - 1)];
    state.reTrain = gisReTrain;
    state.safeDoorRun = isSafeDoorRun != 0;
    return station::outputsFor(verdict, station::machineModeOf(*gpWPara), state);
}

void DetectionCycle::applyOutputs(const station::OutputWord& w)
{
    ControlPort& io = *gpControlIO;
    if (w.resetAll)
        io.IOResetAllOut();
    for (int i = 0; i < w.count; ++i)
        io.IOSetOut(w.edits[size_t(i)].output, w.edits[size_t(i)].on ? 1 : 0);
    if (w.publish)
        io.IOFlashOut();

    if (w.ngPulseMs >= 0)
        outNGTimer->start(w.ngPulseMs);
    if (w.closePulseMs >= 0)
        notAllowCloseTimer->start(w.closePulseMs);
    if (w.thimblePulseMs >= 0)
        notAllowThimbleTimer->start(w.thimblePulseMs);
    if (w.resetPulseMs >= 0)
        outputResetTimer->start(w.resetPulseMs);
    if (w.clearAlarmMs >= 0)
        clearNGAlarmTimer->start(w.clearAlarmMs);
    if (w.delayedCutMs >= 0 && w.delayedCutOutput >= 0) {
        isDelayedOutput = 1;
        delayedOutputNo = w.delayedCutOutput;
        if (w.delayedCutOutput < 8)
            delayedOutputDue[w.delayedCutOutput] = QDateTime::currentMSecsSinceEpoch() + w.delayedCutMs;
        armDelayedOutputs();
    }
}


// ---- Boxes of actions on the cycle ----

CycleBox::CycleBox(DetectionCycle& cycle)
    : _cycle(cycle)
{
    _cycle.post(CycleEvent::BoxOpened);
}

CycleBox::~CycleBox()
{
    _cycle.post(CycleEvent::BoxClosed);
}

bool CycleBox::login(int action)
{
    return AccountGuardApi::checkLogin(static_cast<OperateAction>(action));
}

int CycleBox::question(const QString& text)
{
    return promptQuestion(text);
}

// ---- Where the cycle goes on ----

int DetectionCycle::followingDetection(int cur) const
{
    const WizardPara& p = *gpWPara;
    const int n = gDNum;
    const int next = (cur + 1) % n;
    if (p.sysFun == 3) {
        // One pass at most: with no detection in use the search keeps `next`
        // instead of spinning for ever on the GUI thread.
        for (int i = 0; i < n; ++i) {
            const int k = (next + i) % n;
            if (k < WizardPara::kDetections && p.detectUsed[k])
                return k;
        }
        return next;
    }
    int d = next;
    if (d % 2 == 0 && p.isUse0 == 0)
        d = (next + 1) % n;
    if (p.twoSided()) {
        if (p.isLeftR == 0)
            d = d % 2;
        else if (p.isLeftR == 1)
            d = d % 2 + 2;
    }
    return d;
}
