// The detection cycle's way in: its events, the guard that keeps them while
// a box is open, the orderly end, its timers and its outputs.
#include "detectioncycle.h"
#include "zoredavoro_p.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "cammerwidget.h"
#include "controlport.h"
#include "cyclemode.h"
#include "globals.h"
#include "mainio.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

// What the guard needs to know of an event.
enum EventTrait : unsigned {
    // Comes only through an event loop (timers, the board, the screen's
    // timers): one that arrives while an event of the cycle is under way
    // came through a loop run inside it.
    kFromLoop = 1u << 0,
    // Kept once while it waits: a second one would only repeat the first.
    kKeptOnce = 1u << 1,
    // Switches outputs or takes an input's level, and nothing else: the
    // machine's safety may not wait for a box.
    kNeverWaits = 1u << 2,
    // Acts on the standing NG alarm or the re-check; waits while another
    // alarm action's box is open.
    kAlarmAction = 1u << 3,
    // Judges the standing alarm again: an alarm action that waited through
    // it is void.
    kJudgesAlarm = 1u << 4,
    // Measures or judges a mould: void once detection is stopped.
    kDetection = 1u << 5,
    // The cycle makes another soon: refused when too many wait.
    kRenewed = 1u << 6,
    kBoxEdge = 1u << 7,
};

constexpr unsigned traitsOf(CycleEvent event)
{
    switch (event) {
    case CycleEvent::Pass:
        return kFromLoop | kKeptOnce | kRenewed;
    case CycleEvent::DelayTick:
        return kFromLoop | kKeptOnce | kRenewed | kDetection;
    case CycleEvent::ReCheck:
        // Its timer posts it, and so does a pass when no delay is set: that
        // one runs inside the pass.
        return kKeptOnce | kAlarmAction | kDetection;
    case CycleEvent::ClearNG:
        return kFromLoop | kKeptOnce | kAlarmAction | kJudgesAlarm | kDetection;
    case CycleEvent::SafeDoorEnd:
        return kFromLoop | kKeptOnce | kDetection;
    case CycleEvent::PressReCheck:
    case CycleEvent::PressSkip:
        return kKeptOnce | kAlarmAction | kDetection;
    case CycleEvent::Release:
    case CycleEvent::SkipDetection:
    case CycleEvent::Judge:
        return kAlarmAction | kJudgesAlarm | kDetection;
    case CycleEvent::DebounceEnd:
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
        return kFromLoop | kNeverWaits;
    case CycleEvent::PowerUp:
    case CycleEvent::CameraLost:
        return kNeverWaits;
    case CycleEvent::BoxOpened:
    case CycleEvent::BoxClosed:
        return kBoxEdge;
    default:
        return 0;
    }
}

// For the log.
const char* eventName(CycleEvent event)
{
    switch (event) {
    case CycleEvent::PowerUp: return "PowerUp";
    case CycleEvent::Pass: return "Pass";
    case CycleEvent::DebounceEnd: return "DebounceEnd";
    case CycleEvent::DelayTick: return "DelayTick";
    case CycleEvent::ReCheck: return "ReCheck";
    case CycleEvent::ClearNG: return "ClearNG";
    case CycleEvent::SafeDoorEnd: return "SafeDoorEnd";
    case CycleEvent::PressReCheck: return "PressReCheck";
    case CycleEvent::PressSkip: return "PressSkip";
    case CycleEvent::NGPulseEnd: return "NGPulseEnd";
    case CycleEvent::ClosePulseEnd: return "ClosePulseEnd";
    case CycleEvent::ThimblePulseEnd: return "ThimblePulseEnd";
    case CycleEvent::ReserveEnd: return "ReserveEnd";
    case CycleEvent::OutputResetEnd: return "OutputResetEnd";
    case CycleEvent::DelayedCut: return "DelayedCut";
    case CycleEvent::DelayOutput3End: return "DelayOutput3End";
    case CycleEvent::Start: return "Start";
    case CycleEvent::Stop: return "Stop";
    case CycleEvent::Resample: return "Resample";
    case CycleEvent::ManualTrigger: return "ManualTrigger";
    case CycleEvent::Release: return "Release";
    case CycleEvent::SkipDetection: return "SkipDetection";
    case CycleEvent::Judge: return "Judge";
    case CycleEvent::BackTrain: return "BackTrain";
    case CycleEvent::EditorOpen: return "EditorOpen";
    case CycleEvent::ResultShown: return "ResultShown";
    case CycleEvent::AlarmImageShown: return "AlarmImageShown";
    case CycleEvent::ProductAlarmReset: return "ProductAlarmReset";
    case CycleEvent::StopTriggerReset: return "StopTriggerReset";
    case CycleEvent::CameraLost: return "CameraLost";
    case CycleEvent::TempAlarm: return "TempAlarm";
    case CycleEvent::TempAlarmEnd: return "TempAlarmEnd";
    case CycleEvent::NoInput: return "NoInput";
    case CycleEvent::SkipTo: return "SkipTo";
    case CycleEvent::MouldSide: return "MouldSide";
    case CycleEvent::DetectionCount: return "DetectionCount";
    case CycleEvent::BoxOpened: return "BoxOpened";
    case CycleEvent::BoxClosed: return "BoxClosed";
    }
    return "?";
}

}  // namespace

void (*DetectionCycle::eventProbe)(CycleEvent, int) = nullptr;

DetectionCycle::DetectionCycle(Host& host, QObject* parent)
    : QObject(parent)
    , _host(host)
{
    pendingDetect = gDNum;
    createTimers();
    // Where the first cycle begins: the side in use and the first detection.
    if (const WizardPara* p = gpWPara) {
        if (p->twoSided())
            isLeftSide = p->isLeftR != 1 ? 1 : 0;
        if (p->sysFun == 3) {
            curDetect = 0;
            curMultiDetect = p->lastDetection();
        } else {
            curDetect = firstDetection();
        }
    }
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

inline bool DetectionCycle::mustWait(unsigned traits) const
{
    // An event of the cycle is under way and a loop runs inside it (a box it
    // opened): nothing of the cycle runs in the middle of another. A call
    // made from inside the event itself runs as part of it.
    if (_depth > 0 && ((traits & kFromLoop) || thread()->loopLevel() > _loopLevel))
        return true;
    // An alarm action's box is open: another alarm action would judge the
    // mould under the operator's hands. The action's own steps run.
    if (_alarmBoxes > 0 && (traits & kAlarmAction)) {
        const bool own = !(traits & kFromLoop) && _depth == _alarmHoldDepth
                         && thread()->loopLevel() == _alarmHoldLevel;
        return !own;
    }
    return false;
}

// Of what waits while no event is under way, only alarm actions can be held.
bool DetectionCycle::heldByAlarmBox(const Posted& posted) const
{
    return _alarmBoxes > 0 && (traitsOf(posted.event) & kAlarmAction);
}

bool DetectionCycle::runnableWaits() const
{
    for (const Posted& w : _waiting) {
        if (!heldByAlarmBox(w))
            return true;
    }
    return false;
}

void DetectionCycle::post(CycleEvent event, int index, int extra)
{
    if (_stopped) {
        qCDebug(lcCycle) << eventName(event) << "dropped: the cycle has ended";
        return;
    }
    const unsigned traits = traitsOf(event);
    if (traits & kBoxEdge) {
        boxEdge(event == CycleEvent::BoxOpened, index);
        return;
    }
    const Posted posted{event, index, extra, (traits & kAlarmAction) && alarmState == kAlarmNG ? _alarmRound : 0u};
    if (!(traits & kNeverWaits)) {
        if (mustWait(traits)) {
            keep(posted, traits);
            return;
        }
        // What waited and may run now goes first.
        if (_depth == 0 && !_waiting.empty() && runnableWaits()) {
            keep(posted, traits);
            runWaiting();
            return;
        }
    }
    handle(posted);
}

void DetectionCycle::boxEdge(bool opened, int kind)
{
    if (kind != int(CycleBoxHold::Kind::AlarmAction)) {
        _operatorBoxes = opened ? _operatorBoxes + 1 : std::max(_operatorBoxes - 1, 0);
        return;
    }
    if (opened) {
        if (_alarmBoxes++ == 0) {
            _alarmHoldLevel = thread()->loopLevel();
            _alarmHoldDepth = _depth;
        }
        return;
    }
    _alarmBoxes = std::max(_alarmBoxes - 1, 0);
    if (_alarmBoxes == 0)
        queueDrain();
}

void DetectionCycle::keep(const Posted& posted, unsigned traits)
{
    // The board thread's heartbeat goes on while the passes wait.
    if (posted.event == CycleEvent::Pass && gpControlIO)
        gpControlIO->updateThreadProtectTiming();
    if (traits & kKeptOnce) {
        for (const Posted& w : _waiting) {
            if (w.event == posted.event && w.index == posted.index)
                return;
        }
    }
    if (_waiting.size() >= size_t(kMaxWaiting)) {
        // A pass or a tick comes again by itself; nothing else may be lost.
        if (traits & kRenewed) {
            qCWarning(lcCycle) << eventName(posted.event) << posted.index << "dropped:" << _waiting.size()
                               << "events wait";
            return;
        }
        qCWarning(lcCycle) << eventName(posted.event) << posted.index << "kept although" << _waiting.size()
                           << "events wait";
    }
    _waiting.push_back(posted);
}

void DetectionCycle::queueDrain()
{
    if (_drainQueued || _stopped || _waiting.empty() || !runnableWaits())
        return;
    _drainQueued = true;
    QMetaObject::invokeMethod(this, [this] { runWaiting(); }, Qt::QueuedConnection);
}

void DetectionCycle::runWaiting()
{
    _drainQueued = false;
    // The event under way finishes first; its end drains again.
    if (_depth > 0)
        return;
    // In order; an alarm action held by an open box keeps its place and the
    // others pass it.
    auto next = _waiting.begin();
    while (!_stopped && next != _waiting.end()) {
        if (heldByAlarmBox(*next)) {
            ++next;
            continue;
        }
        const Posted posted = *next;
        _waiting.erase(next);
        handle(posted);
        next = _waiting.begin();
    }
}

void DetectionCycle::dropWaiting(unsigned traits, const char* why)
{
    for (auto it = _waiting.begin(); it != _waiting.end();) {
        if (!(traitsOf(it->event) & traits)) {
            ++it;
            continue;
        }
        qCInfo(lcCycle) << eventName(it->event) << it->index << "dropped:" << why;
        it = _waiting.erase(it);
    }
}

bool DetectionCycle::waiting(CycleEvent event) const
{
    return std::any_of(_waiting.begin(), _waiting.end(), [event](const Posted& w) { return w.event == event; });
}

void DetectionCycle::handle(const Posted& posted)
{
    // The cycle lives and is posted to on the GUI thread.
    if (_depth == 0)
        _loopLevel = thread()->loopLevel();
    ++_depth;
    if (posted.round != 0 && (alarmState != kAlarmNG || posted.round != _alarmRound)) {
        qCInfo(lcCycle) << eventName(posted.event) << posted.index
                        << "dropped: the NG alarm it was posted for has ended or was judged again meanwhile";
    } else {
        if (alarmState == kAlarmNG && (traitsOf(posted.event) & kJudgesAlarm))
            ++_alarmRound;
        if (eventProbe)
            eventProbe(posted.event, posted.index);
        dispatch(posted);
    }
    // A measurement the verdict did not follow (the editor's retraining)
    // still keeps its NG frames.
    storeHistories();
    --_depth;
    if (_depth == 0 && !_waiting.empty())
        queueDrain();
}

void DetectionCycle::dispatch(const Posted& posted)
{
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
    case CycleEvent::PressReCheck: pressReCheck(); break;
    case CycleEvent::PressSkip: pressSkip(); break;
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
    case CycleEvent::Stop:
        // Nothing that waited measures or judges after the stop.
        dropWaiting(kDetection, "detection stopped");
        StopDetect();
        break;
    case CycleEvent::Resample: resample(); break;
    case CycleEvent::ManualTrigger:
        // Kept through a stop it would measure, and may alarm, right after Start.
        if (stopHolds())
            qCInfo(lcCycle) << "manual trigger of detection" << index + 1 << "refused: detection is stopped";
        else
            pendingDetect = index;
        break;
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
        if (index == 1 && alarmState == kAlarmNG) {
            // An NG alarm raised while the login was open keeps its state:
            // the editor is the alarm's now.
            qCInfo(lcCycle) << "editor for area adjustment not opened: an NG alarm stands";
        } else if (index >= 0) {
            alarmState = index == 1 ? kAlarmEditing : kAlarmNormal;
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
        if (alarmState != kAlarmNG && !isReCheck && index == curDetect && gDNum > 0)
            curDetect = followingDetection(curDetect);
        if (alarmState == kAlarmResult)
            alarmState = kAlarmNormal;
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
}

// ---- The orderly end ----

void DetectionCycle::stop()
{
    if (_stopped)
        return;
    _stopped = true;
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // The timers the cycle starts on the views: the software trigger of an
    // alarm and the NG blink.
    for (int c = 0; c < kCameras; ++c) {
        if (CammerWidget* view = cam(c)) {
            view->softTrigTimer.stop();
            if (view->alarmTimer)
                view->alarmTimer->stop();
        }
    }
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
    if (_stopped)
        return station::OutputWord();
    if (stopHolds() && !station::passesStopHold(verdict.moment))
        qCDebug(lcCycle) << "outputs of moment" << int(verdict.moment) << "held: detection is stopped";
    const station::OutputWord w = outputsOf(verdict);
    applyOutputs(w);
    return w;
}

station::OutputWord DetectionCycle::outputsOf(const station::Verdict& verdict) const
{
    station::CycleState state;
    state.alarmStanding = alarmState == kAlarmNG;
    state.stopped = runState == kRunStateStopped;
    state.reCheckLeft = reCheckLeft[std::clamp(verdict.detect, 0, kDetections - 1)];
    state.reTrain = gisReTrain;
    state.safeDoorRun = isSafeDoorRun != 0;
    state.stopHeld = stopHolds();
    state.cameraAway = !_host.camerasConnected();
    return station::outputsFor(verdict, station::machineModeOf(*gpWPara), state);
}

void DetectionCycle::applyOutputs(const station::OutputWord& w)
{
    // After the orderly end no word of the cycle reaches the board, whatever
    // resumes after a box.
    if (_stopped)
        return;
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
