#pragma once

// What enters the detection cycle, one per line: payload; sender. Everything
// the cycle does starts with one of these, posted to it; its own timers post
// them too. What waits, and when (see CycleBoxHold): while an event of
// the cycle runs a box, the other events wait in order; while an alarm
// action's box is open, the other alarm actions (ReCheck, ClearNG, Release,
// SkipDetection, Judge, PressReCheck, PressSkip) wait. The ends of pulses,
// the lost-camera cut and the other events that only switch outputs never
// wait.
enum class CycleEvent : int {
    PowerUp,            // none; the window's construction, once the board link is up
    Pass,               // none; the run timer, an input change of the board, a published output change
    DebounceEnd,        // input 0-8; the debounce timers
    DelayTick,          // detection 0-7; the delay timers
    ReCheck,            // none; the re-check delay timer, a re-check due in a pass
    ClearNG,            // none; the automatic clear's timer
    SafeDoorEnd,        // none; the safety-door timer
    PressReCheck,       // none; an alarm input or the safety door: the alarm bar's re-check, pressed by the machine
    PressSkip,          // none; an alarm input: every camera passes this mould, pressed by the machine
    NGPulseEnd,         // none; the product NG pulse timer
    ClosePulseEnd,      // none; the clamp pulse timer
    ThimblePulseEnd,    // none; the ejector pulse timer
    ReserveEnd,         // none; the reserve output timer
    OutputResetEnd,     // none; the output reset timer
    DelayedCut,         // none; the mode 3 re-cut timer
    DelayOutput3End,    // none; the delayed output 5 timer
    Start,              // none; the start/stop button, Modbus, start-up
    Stop,               // none; the start/stop button
    Resample,           // none; the resample button (templates are taken anew)
    ManualTrigger,      // detection; the manual trigger buttons
    Release,            // detection, 1 for a re-check; the alarm bar and the editor: the mould is let go and measured again
    SkipDetection,      // none; the alarm bar, the editor and the alarm inputs: every camera passes this mould
    Judge,              // 0 judged as the detection's own verdict, else after an alarm action (counts nothing); the editor's add-as-template
    BackTrain,          // none; the editor after retraining
    EditorOpen,         // 1 the editor or the alarm image is open over the views, 0 closed, -1 refused after a resampling; the window, the editor
    ResultShown,        // the detection whose result was on show; the window's result display
    AlarmImageShown,    // none; the editor leaves the live image during the NG alarm
    ProductAlarmReset,  // none; the product alarm box
    StopTriggerReset,   // none; the stop-trigger box
    CameraLost,         // camera; a view that lost its camera
    TempAlarm,          // none; the window's temperature check
    TempAlarmEnd,       // none; the window's temperature alarm timer
    NoInput,            // none; the window's no-input watchdog
    SkipTo,             // detection; the settings screen: the plan no longer has the current one
    MouldSide,          // 1 left, 0 right; the settings screen (modes 1 and 2)
    DetectionCount,     // detections, bit mask of those in use before; the settings screen (mode 3)
    BoxOpened,          // CycleBoxHold::Kind; a login or question box opens (CycleBoxHold)
    BoxClosed,          // CycleBoxHold::Kind; that box is gone
};
