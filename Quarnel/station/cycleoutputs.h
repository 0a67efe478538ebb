#pragma once

// Which machine outputs the detection cycle switches, decided in one place.
// Plain values in, plain values out: no Qt, no window, no board. The cycle
// hands the result to the machine I/O object, which applies polarity, the
// back output and the alarm shield.

#include <array>

#include "detectionplan.h"

namespace station {

// Outputs by index (0-based inside, +1 for the user).
constexpr int kOutClamp = 0;    // on: the mould may not close
constexpr int kOutEjector = 1;  // on: the ejector may not move
constexpr int kOutAlarm = 2;
constexpr int kOutSpare = 3;
constexpr int kOutNGFirst = 4;  // outputs 4-7, chosen per ROI
constexpr int kNGOutputs = 4;
constexpr int kOutDelayed = 4;  // output 5 of the delayed switch

// Inputs by index.
constexpr int kInStart = 0;
constexpr int kInSecond = 2;

// When the cycle asks which outputs to switch.
enum class Moment {
    PowerUp,          // the board link is up, nothing watches the mould yet
    Start,            // detection (re)starts: every output inactive, then the start cuts
    Stop,             // the operator stops detection
    ResampleDone,     // the last resample mark was taken: detection restarts, the clamp is cut
    CycleStart,       // a cycle-start input; `input`, `productPending`
    RearmSecond,      // input 2 re-arms the second detection
    PreCut,           // a delay tick of `detect`, `delayLeft` seconds left
    CameraResult,     // one camera measured `detect` (its slot); `ng`, `manual`
    Verdict,          // every camera measured: `ng`, `detect` (slot), `column` in mode 3
    ReCheck,          // a re-check repeats the detection of slot `detect`
    Release,          // the alarm bar passes slot `detect` and measures the rest again
    BackTrain,        // back to detection after retraining from the editor
    ManualAlarm,      // a manual trigger of `detect` raised the NG alarm
    ColumnChoice,     // mode 3: `column` chosen by its input, its row's cut mode
    ColumnOn,         // mode 3: `column`'s own output on (manual trigger, door run)
    DelayedCut,       // mode 3: `output` cut again after "pulse1"
    CameraCheckFailed,// the pass found a camera that does not answer
    CameraLost,       // a view lost its camera
    NGPulseEnd,       // end of "pulse0" after a product NG (outNGTimer)
    ClosePulseEnd,    // end of "pulse1" (notAllowCloseTimer)
    ThimblePulseEnd,  // end of "pulse0" after a good product (notAllowThimbleTimer)
    ReserveEnd,       // reserveOutputTimer
    OutputResetEnd,   // outputResetTimer
    DelayOutput3End,  // delayOutput3Timer
    ProductAlarmReset,// the operator confirmed the product alarm
    TempAlarm,        // a temperature alarm stands
    TempAlarmEnd,     // its alarm output ends
    NoInput,          // the no-input watchdog
    AlarmImageShown,  // the editor leaves the live image during the NG alarm
};

// What was found, and where in the cycle.
struct Verdict
{
    Moment moment = Moment::Verdict;
    bool ng = false;
    // Detection slot (modes 0-2: 0 product, 1 cavity; mode 3 the detection).
    int detect = 0;
    // Mode 3: output column of the detection.
    int column = 0;
    // Cycle-start input; output index of a delayed cut.
    int input = 0;
    int output = -1;
    // Started by the manual trigger.
    bool manual = false;
    // Some camera runs the product detection in this cycle.
    bool productPending = false;
    // The good cavity in a row that reaches "productAlarmCount".
    bool productAlarmReached = false;
    // Outputs 4-7 marked by the failing ROIs of a product NG (bit n: output 4 + n).
    unsigned ngOutputs = 0;
    // Seconds of the detection's delay left.
    float delayLeft = 0.0f;
};

// The options of the machine mode in effect.
struct MachineMode
{
    static constexpr int kDetections = 8;

    int mode = 0;        // 0 standard, 1 two-colour, 2 turntable, 3 multi-detection
    int detections = 2;  // detections in use (mode 3)
    bool productUsed = true;
    bool isNG1OK2 = false;
    bool isNG0Pulse = false;
    bool isNG1Pulse = false;
    bool isNG0NoCut = false;
    bool isNG0CutT = false;
    bool isNG1CutT = false;
    bool isOK0NotStop = false;
    int preCut = 0;
    bool isSignalSeparation = false;
    bool isCloseCut = false;
    bool isClosePulse = false;
    bool isThimblePulse = false;
    bool isNGAlarmPulse1 = false;
    bool isStopCutOutput4 = false;
    bool isCloseAllow = false;
    bool isStopNoEjector = false;
    int pulse0 = 0;  // tenths of a second
    int pulse1 = 0;
    int pulse3 = 0;
    // Mode 3: row of each output column (-1 none), cut mode of each row, and
    // the machine output of each column (`OutputNo`, from 1).
    std::array<int, kDetections> detectRow{{-1, -1, -1, -1, -1, -1, -1, -1}};
    std::array<int, kDetections> cutMode{};
    // The rows as stored ("CurOutDetectNo"), which the start of detection reads.
    std::array<int, kDetections> outDetectNo{{-1, -1, -1, -1, -1, -1, -1, -1}};
    std::array<int, kDetections> outputNo{{2, 4, 5, 6, 7, 8, 9, 1}};

    bool twoSided() const { return detectionplan::twoSided(mode); }
    // The detection that closes a cycle (-1 when mode 3 uses none).
    int lastDetection() const { return detectionplan::lastDetection(mode, detections); }
    // Output index of mode 3's output column; the last column drives machine output 1.
    int columnOutput(int column) const;
};

// What the cycle is in.
struct CycleState
{
    bool alarmStanding = false;
    bool stopped = false;
    // Re-checks still left for the detection's slot.
    int reCheckLeft = 0;
    // Templates were retrained from the editor.
    bool reTrain = false;
    // The safety door runs the last detection.
    bool safeDoorRun = false;
    // The operator stopped detection: the stop's levels hold until Start.
    bool stopHeld = false;
    // A camera does not answer: no word lets the mould close.
    bool cameraAway = false;
};

// What the alarm does after a verdict.
enum class AlarmStep {
    None,
    Raise,    // the NG alarm is raised
    ReCheck,  // a re-check comes instead
    Clear,    // a good result ends the standing alarm
};

struct OutputEdit
{
    int output = 0;
    bool on = false;
    bool operator==(const OutputEdit& o) const { return output == o.output && on == o.on; }
};

// The outputs to switch, in order, and the pulses that follow. A pulse of
// -1 is not started; 0 starts its timer at once. Each output keeps only its
// last edit, placed where it was made last (where two outputs share a bit,
// the back output, the later of them still wins), so the word never holds
// more edits than it has outputs.
struct OutputWord
{
    static constexpr int kMaxEdits = 32;  // the bits of the word

    // Every output to its inactive level before the edits.
    bool resetAll = false;
    std::array<OutputEdit, kMaxEdits> edits{};
    int count = 0;
    // The word is published afterwards.
    bool publish = false;

    int ngPulseMs = -1;       // outNGTimer
    int closePulseMs = -1;    // notAllowCloseTimer
    int thimblePulseMs = -1;  // notAllowThimbleTimer
    int resetPulseMs = -1;    // outputResetTimer
    int clearAlarmMs = -1;    // clearNGAlarmTimer: the automatic clear
    int delayedCutMs = -1;    // mode 3: `delayedCutOutput` cut again after this
    int delayedCutOutput = -1;
    AlarmStep alarm = AlarmStep::None;

    // An output outside the word has no bit to switch (the board and
    // applyTo skip it too): it is not kept.
    void set(int output, bool on);
    // The word after the edits, from `word`, every output of normal polarity
    // (bit i = output i on); inactive is 0.
    unsigned applyTo(unsigned word) const;
};

OutputWord outputsFor(const Verdict& verdict, const MachineMode& mode, const CycleState& state);

// Whether the outputs of `moment` still switch while the operator's Stop
// holds its levels: the starts of detection, the Stop itself and the
// temperature alarm, which is no level of the stop's.
bool passesStopHold(Moment moment);

}  // namespace station
