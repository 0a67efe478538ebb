#pragma once

#include <deque>
#include <functional>

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include "alarmstate.h"
#include "cycleboxhold.h"
#include "cycleevents.h"
#include "cycleoutputs.h"
#include "recordtypes.h"

class CameraChannel;
class CammerWidget;
class QTimer;

// The detection cycle's own messages (defined in detectioncycle_run.cpp).
Q_DECLARE_LOGGING_CATEGORY(lcCycle)

// The detection cycle's published state, in the order the station has always
// named it: the screen, the editor and the registers read it through
// DetectionCycle::state(); only the cycle writes it.
struct DetectionCycleState
{
    static constexpr int kCameras = 8;
    static constexpr int kDetections = 8;
    static constexpr int kInputs = 8;
    static constexpr int kNGOutputs = 4;  // outputs 4-7
    static constexpr int kRunStateDetecting = 1;
    static constexpr int kRunStateStopped = 3;

    QTimer* runTimer = nullptr;
    QTimer* inputDebounceTimers[kInputs] = {};
    QTimer* safeDoorTimer = nullptr;
    QTimer* timerUpTimers[kDetections] = {};
    float detectDelayLeft[kDetections] = {};
    QTimer* outNGTimer = nullptr;
    QTimer* notAllowCloseTimer = nullptr;
    QTimer* notAllowThimbleTimer = nullptr;
    QTimer* reserveOutputTimer = nullptr;
    QTimer* sysFunc4OutputTimer = nullptr;
    QTimer* outputResetTimer = nullptr;
    QTimer* reCheckDelayTimer = nullptr;
    QTimer* delayOutput3Timer = nullptr;
    QTimer* clearNGAlarmTimer = nullptr;
    int cameraFrameCount[kCameras] = {};
    int pendingDetect = 0;
    int startCycleCount = 0;
    int detectPendingCams[kDetections] = {};
    bool camNotEvaluated[kCameras] = {};
    bool camNoNGYet[kCameras] = {};
    int detectArmed[kDetections] = {};
    int curDetect = 0;
    int runState = kRunStateDetecting;
    int alarmState = kAlarmNormal;
    int isLeftSide = 1;
    int noDelayDetect = -1;
    int isSafeDoorRun = 0;
    bool ngOutputs[kNGOutputs] = {};
    int reCheckLeft[kDetections] = {};
    int reCheckDelay = 0;
    int isReCheck = 0;
    int cycleTime = 0;
    qint64 cycleStartTime = 0;  // tenths of a second since the epoch
    bool detectEvaluated[kDetections] = {};
    bool cameraNGInCycle[kCameras] = {};
    int input2EdgeCount = 0;
    int pendingTrigger = -1;
    int chainTrigger = -1;
    int curMultiDetect = 0;
    int detectKind = 0;
    int isDelayedOutput = 0;
    int delayedOutputNo = -1;
    // Mode 3 cut with duration: when each released output is cut again (ms
    // since the epoch, 0 none), so that a second good detection within
    // "pulse1" does not take the first one's re-cut away.
    qint64 delayedOutputDue[8] = {};
    bool inputTriggered[kInputs] = {};
    bool isAlarmJustCleared = false;
    bool isAnyCameraNG = false;
    bool isCameraOk = true;
    int okInRow = 0;
    int isProductAlarm = 0;
    int stopTrigCount = 0;
    // The stop-trigger box is open: at most one at a time.
    bool isShow = false;
    // Passes run so far.
    quint64 runCount = 0;
    // Trigger flag and debounce timer of input 8 (the ninth input of
    // machine mode 3); inputs 0-7 use `inputTriggered` and `inputDebounceTimers`.
    bool input8Triggered = false;
    QTimer* input8DebounceTimer = nullptr;
    // Bit c: camera c delivered a frame since the last externally triggered
    // cycle, while the cycle took triggers.
    int trigImageMask = 0;
    // Delay of the last started detection, tenths of a second.
    int lastDelay = 0;
    // The operator's Stop holds its output levels until Start; they hold
    // only while detection stays stopped (stopHolds).
    bool stopLevelsHeld = false;
};

// The detection cycle: from an input edge to the verdict, the output word and
// the records. It owns the cycle's state and every timer of the cycle and its
// outputs, and is entered only by posting a `CycleEvent`; its timers post
// events too, they call nothing. The main window builds it, paints its
// published state and lends it what lives on the screen (the camera views,
// the result display, the counters and Modbus registers) through `Host`.
//
// Sources: detectioncycle.cpp (events, guard, orderly end, timers, outputs),
// detectioncycle_run.cpp (passes, triggers, delays, recognition per camera),
// detectioncycle_evaluate.cpp (the verdict, raising and clearing the NG
// alarm), detectioncycle_alarm.cpp (alarm-time paths, re-check, release,
// automatic clear, retraining), detectioncycle_control.cpp (start, stop,
// reset, ends of the pulses).
//
// The state members keep the names the whole station uses for them; they are
// the cycle's published state (DetectionCycleState): read them through
// state(), post to change them.
class DetectionCycle : public QObject, public CycleInbox, private DetectionCycleState
{
    Q_OBJECT

public:
    using DetectionCycleState::kCameras;
    using DetectionCycleState::kDetections;
    using DetectionCycleState::kInputs;
    using DetectionCycleState::kNGOutputs;
    using DetectionCycleState::kRunStateDetecting;
    using DetectionCycleState::kRunStateStopped;
    // Machine mode 3 also triggers on machine input 9 (index 8).
    static constexpr int kTrigInputs = kInputs + 1;
    // Delay ticks and the end of a pass.
    static constexpr int kTickMs = 100;
    static constexpr int kPassMs = 100;
    static constexpr int kLostCameraPassMs = 1000;
    static constexpr int kFirstPassMs = 5;

    // What the cycle needs of the screen side.
    class Host
    {
    public:
        virtual ~Host() = default;
        // `cammerWidgets`[camera]; null for none.
        virtual CammerWidget* view(int camera) const = 0;
        // What that camera measured with and found; null for none.
        virtual CameraChannel* channel(int camera) const = 0;
        // Pulls the newest frame of cameras 0 to `cameras` - 1 into their
        // channels (`UpdateImage`); bit c set: camera c delivered one. One
        // call a pass, not one per camera: the pass is on the hot path.
        virtual unsigned pollCameras(int cameras) = 0;
        // Repaints the view of `camera`, or only its countdown corner.
        virtual void repaintView(int camera) = 0;
        virtual void repaintCountdown(int camera) = 0;
        // The product alarm's box with `text`, unless already on show.
        virtual void showProductAlarmBox(const QString& text) = 0;
        // The lost-camera box goes once every camera answers again.
        virtual void hideLostCameraBox() = 0;
        // Every camera answers (`CameraCheck`).
        virtual bool camerasConnected() const = 0;
        virtual void repaint() = 0;
        // Every camera on show (`curCamera` = `numCamera`, `ChangeCammer`).
        virtual void showAllCameras() = 0;
        // Help, settings and button panels out of the way of an alarm.
        virtual void hidePagesForAlarm() = 0;
        // The settings screen or the ROI editor is on show over the views.
        virtual bool pageOverViews() const = 0;
        // The result of `detect` on show for 2 s (`showTimer`, `showDetect`).
        virtual void showResultOnScreen(int detect) = 0;
        virtual void wakeScreenForMessage() = 0;
        virtual void writeStatusRegister(int index, quint16 value) = 0;
        virtual void writeDetectResultToModbus() = 0;
        virtual void writeStatisticsToModbus() = 0;
        // Counters of the evaluated detection and, at a cycle's end, of the cycle.
        virtual void countDetection(int detect, bool ng, bool cycleEnd) = 0;
        virtual void CountWrite() = 0;
        virtual void AddStatistics() = 0;
        // The camera's result picture to the image saver; its frame as it came.
        virtual void addSaveImage(int camera) = 0;
        virtual void saveOriginalFrame(int camera, int detect) = 0;
        // The newest frame of `camera` becomes template 0 of `detect`, its
        // file written off the pass where the host can; `taken` runs on this
        // thread once the template is. False when nothing was queued.
        virtual bool takeTemplateLater(int camera, int detect, std::function<void()> taken);
        // Into the editor after the templates were taken anew.
        virtual void CheckArea(bool fromTrain) = 0;
        // The start/stop button's caption (text row).
        virtual void setStartStopCaption(int row) = 0;
        virtual void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) = 0;
        // A cycle starts: the no-input warning goes.
        virtual void cycleStarted() = 0;
        // The stop-trigger box with the count of edges since the stop.
        virtual void showStopTriggerBox(int count) = 0;
    };

    DetectionCycle(Host& host, QObject* parent = nullptr);
    ~DetectionCycle() override;

    // The one way in. Runs the event now, or keeps it, in order: while an
    // event of the cycle runs a loop of its own (a box it opened) every other
    // event waits, the ones that only switch outputs apart; while an alarm
    // action's box is open (CycleBoxHold) the other alarm actions wait.
    // Nothing runs ahead of what waits and may run. After stop() every post
    // is dropped.
    void post(CycleEvent event, int index = -1, int extra = 0);
    void postCycle(CycleEvent event, int index = -1, int extra = 0) override { post(event, index, extra); }
    bool cycleEnded() const override { return _stopped; }
    // The orderly end's step: every timer stops, what waits and what comes
    // later is dropped; nothing of the cycle runs afterwards.
    void stop();
    bool isStopped() const { return _stopped; }
    // Events of the cycle under way on the stack (a box inside one keeps
    // further ones out); events waiting; boxes of a kind open now.
    int eventsUnderWay() const { return _depth; }
    int eventsWaiting() const { return int(_waiting.size()); }
    int boxesOpen(CycleBoxHold::Kind kind) const
    {
        return kind == CycleBoxHold::Kind::AlarmAction ? _alarmBoxes : _operatorBoxes;
    }
    // More than this many waiting events refuse further passes and delay
    // ticks (logged by name); every other event is kept.
    static constexpr int kMaxWaiting = 64;
    // Starts the passes (5 ms after construction of the window).
    void startPasses();

    // The detection that follows `cur` once its result was shown.
    int followingDetection(int cur) const;
    // The detection index of the side in use (modes 1 and 2).
    int realyDetect(int detect) const;
    // Text row 46 with the detection's name for the machine mode.
    QString getDetectNameByIndex(int detect) const;
    // A delay of `detect` runs; the result display runs.
    bool delayRunning(int detect) const;

    // Where a detection run by its delay's end stands, for a bench's clock:
    // the frames are in hand, every camera's verdict is in. Null in the
    // station; called on the GUI thread.
    enum class TimingPoint { FramesInHand, VerdictsIn };
    static void (*timingProbe)(TimingPoint point);
    // Told of every event the guard lets run, as it starts. Null in the
    // station; for the tests of the guard.
    static void (*eventProbe)(CycleEvent event, int index);

    // Process-wide retraining marks read by the result display: every used
    // detection must be retrained / detection 1 must be reshaped.
    static bool gisReTrain;
    static bool gisReShape;

    // The published state, for reading; only the cycle writes it.
    const DetectionCycleState& state() const { return *this; }

private:
    struct Posted
    {
        CycleEvent event;
        int index;
        int extra;
        // An alarm action posted while an NG alarm stands: the round of that
        // alarm (0: none). It runs only in that round.
        unsigned round;
    };

    // The guard.
    bool mustWait(unsigned traits) const;
    bool heldByAlarmBox(const Posted& posted) const;
    bool runnableWaits() const;
    void keep(const Posted& posted, unsigned traits);
    void runWaiting();
    void queueDrain();
    void boxEdge(bool opened, int kind);
    void handle(const Posted& posted);
    void dispatch(const Posted& posted);
    // Drops what waits and `traits` names; the log says why.
    void dropWaiting(unsigned traits, const char* why);
    bool waiting(CycleEvent event) const;
    void createTimers();
    void connectTimer(QTimer* timer, CycleEvent event, int index = -1);

    // ---- Passes and triggers (detectioncycle_run.cpp)
    void Run() { runPass(); }
    // The levels of the operator's Stop hold now.
    bool stopHolds() const { return stopLevelsHeld && runState == kRunStateStopped; }
    void runPass();
    void finishPass();
    void CheckInput(int input);
    bool& triggerFlag(int input) { return input < kInputs ? inputTriggered[input] : input8Triggered; }
    QTimer* debounceTimer(int input);
    void dropEdgesWhileBlind(int inputs);
    // With externally triggered cameras a frame is a trigger: frames taken
    // while the cycle takes no trigger start nothing. The set collected so
    // far goes; the log says `why`.
    void dropTriggerFrames(const char* why);
    // Every trigger collected so far goes: edges and their debounces, the
    // manual request, pending and chained triggers, the set of triggered
    // frames. Returns what went, for the log.
    QStringList endTriggers();
    void stampCycleStart();
    bool applyTrigger(int input);
    bool isCycleStartInput(int input) const;
    void startCycle(int input);
    void rearmSecondDetection();
    bool chooseMultiDetect(int input, bool cycleStarted, bool* chosen);
    bool startDueDetections(int input);
    int nextTriggeredDetection(int detect) const;
    void chainNextDetection(bool movePending);
    void TimerUp(int detect);
    void RunAlgorithm(int camera, int detect);
    // With `frameToSave`, the frame as it came ("isSaveMode") is not saved
    // here: its detection is left there for saveOriginalFrames.
    int beginAlgorithm(int camera, int detect, int* slot, int* frameToSave = nullptr);
    void endAlgorithm(int camera, int det, int slot);
    // The two halves of endAlgorithm: the camera's cuts, decided (applied
    // and published by the caller); then what the screen and the recent-NG
    // ring keep of its measurement.
    station::OutputWord cameraOutputs(int camera, int det, int slot);
    void keepMeasured(int camera, int det, int slot);
    void saveOriginalFrames(const int det[]);
    // The NG frames measured since into their views' recent-NG rings.
    void storeHistories();

    // ---- Evaluation (detectioncycle_evaluate.cpp)
    // What a verdict found, from its outputs to the steps after them.
    struct Judged
    {
        bool valid = false;
        bool ng = false;
        bool productAlarm = false;
        int d = 0;
        bool cameraNG[kCameras] = {};
        station::OutputWord out;
    };
    void CheckNG(bool isClearNG);
    // CheckNG in three: the outputs of the verdict, decided; the registers,
    // the alarm's state and the state snapshot, so that whoever reads them
    // when the word changes finds what it stands for (announceVerdict); then,
    // after the word is out, the rest of the alarm, the display, the counters
    // and the pictures.
    Judged verdictOutputs();
    void announceVerdict(const Judged& judged);
    void afterVerdict(const Judged& judged, bool isClearNG);
    void raiseNGAlarm(int d, const bool cameraNG[]);
    void clearNGAlarm(int d);
    void showResult(bool ng, int d);

    // ---- Alarm-time paths (detectioncycle_alarm.cpp)
    void alarmInputPath();
    void reCheckPath();
    void safeDoorPath();
    void stoppedPath();
    void runLastDetectionFromDoor();
    void ReCheck();
    void SlotClearNGAlarm();
    void BackTrain();
    void slotSafeDoorTimeout();
    void pressReCheck();
    void pressSkip();
    void release(int detect, bool reCheck);
    void skipDetection();
    void judgeAgain();
    void resample();

    // ---- Start, stop, reset, output timers (detectioncycle_control.cpp)
    void StartDetect();
    void startDetection(station::Moment moment);
    // Modes 0 to 2: the detection a cycle begins with.
    int firstDetection() const;
    void SetStopDetect();
    void StopDetect();
    // Ends every timer and request that would move the outputs or measure
    // after the Stop; logs what it ended.
    void endPendingForStop();
    void ResetRun();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerSysFunc4Output();
    void OutTimerReserveOutput();
    void SlotTimerDelayOutput3();
    void slotOutputReset();
    void armDelayedOutputs();
    void manualTrigger(int detect);
    void settingsSkipTo(int detect);
    void settingsDetectionCount(int count, unsigned usedBefore);

    // The outputs of a moment, as the output decision has them for the live
    // options and where the cycle is: switched, published when it says, its
    // pulses started.
    station::OutputWord switchOutputs(const station::Verdict& verdict);
    station::OutputWord switchOutputs(station::Moment moment, int detect = 0);
    // switchOutputs in two: the decision, for the cycle as it is now; then
    // switching, publishing and the pulses.
    station::OutputWord outputsOf(const station::Verdict& verdict) const;
    void applyOutputs(const station::OutputWord& w);
    CammerWidget* cam(int camera) const { return _host.view(camera); }
    CameraChannel* chan(int camera) const { return _host.channel(camera); }

    // Tests set a scene's state up through it (tests/Quarnel/station).
    friend struct DetectionCycleTestPeer;

    Host& _host;
    bool _stopped = false;
    // Events under way, and the loop level the outermost one started in.
    int _depth = 0;
    int _loopLevel = 0;
    // Open boxes by kind; where the outermost alarm action's hold was taken
    // (its own posts come from there).
    int _operatorBoxes = 0;
    int _alarmBoxes = 0;
    int _alarmHoldLevel = 0;
    int _alarmHoldDepth = 0;
    // Raised when an NG alarm is raised (SetStopDetect) and each time an
    // alarm action judges it again: an alarm action that waited through that
    // runs no more.
    unsigned _alarmRound = 1;
    std::deque<Posted> _waiting;
    // Per camera: 1 + the detection whose measured NG frame waits for its ring.
    int _historyDue[kCameras] = {};
    bool _historiesDue = false;
    bool _drainQueued = false;
    // A pass is under way; bit j: input j's debounce ended during it (inside
    // a box it opened), so its flag is not the pass's to clear.
    bool _passUnderWay = false;
    unsigned _debouncedInPass = 0;
};
