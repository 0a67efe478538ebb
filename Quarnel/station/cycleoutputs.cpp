/*
 * Turns a moment of the detection cycle, its verdict, the machine mode and the cycle state into an
 * OutputWord: ordered output edits, a reset flag, a publish flag, an alarm step and pulse lengths,
 * with no side effects. outputsFor first returns an empty word for moments blocked by a held stop.
 * It then lets decide pick the edits per moment, and finally cuts the clamp again on a word that
 * would free it while a camera is away. OutputWord::set keeps one edit per output, and applyTo
 * replays them onto a raw word. Each pulse length is the option's tenths of a second times 100, in
 * milliseconds.
 */
#include "cycleoutputs.h"

#include <algorithm>

namespace station {

namespace {

bool inRange(int index, int count)
{
    return index >= 0 && index < count;
}

// Detection (re)starts: every output inactive, then the cuts of the options;
// mode 3 cuts the columns its rows' cut modes name.
void startCuts(OutputWord& w, const MachineMode& m)
{
    // resetAll makes applyTo clear every bit before these edits, so only the cuts below end up on.
    w.resetAll = true;
    if (m.isCloseCut)
        w.set(kOutEjector, true);
    if (m.isClosePulse && m.pulse1 > 0)
        w.set(kOutClamp, true);
    if (m.isThimblePulse && m.pulse0 > 0)
        w.set(kOutEjector, true);
    if (m.mode != 3)
        return;
    // For each detection whose stored row has a cut mode other than 2, mode 4 cuts every later
    // column that has any row, and mode 3 only later columns of the same row. For example, with 3
    // detections, outDetectNo {0,1,0}, cutMode[0] = 3 and cutMode[1] = 2, columns 0 and 2 are cut.
    const int detections = std::clamp(m.detections, 0, MachineMode::kDetections);
    for (int i = 0; i < detections; ++i) {
        const int row = m.outDetectNo[size_t(i)];
        // A row outside 0..7, such as the -1 of an unused column, is skipped.
        if (!inRange(row, MachineMode::kDetections))
            continue;
        const int cut = m.cutMode[size_t(row)];
        if (cut == 2)
            continue;
        for (int x = i; x < detections; ++x) {
            const int rowX = m.outDetectNo[size_t(x)];
            if ((cut == 4 && rowX != -1) || (cut == 3 && rowX == row))
                w.set(m.columnOutput(x), true);
        }
    }
}

void cycleStart(OutputWord& w, const Verdict& v, const MachineMode& m)
{
    // Mode 3 switches its outputs per detection instead.
    if (m.mode == 3 || m.isNG1OK2)
        return;
    // In mode 0, signal separation splits the start inputs: the clamp cut follows only input 2
    // (kInSecond) and the ejector cut only input 0.
    const bool separated = m.mode == 0 && m.isSignalSeparation;
    if (!m.preCut && !m.isNG1CutT && !m.isNG1Pulse && (!separated || v.input == kInSecond))
        w.set(kOutClamp, true);
    if (v.productPending) {
        // With a product detection pending, the pulse and timed-cut options free the ejector and
        // NG outputs 4-7. The plain setting cuts the ejector unless an option forbids it.
        if (m.isNG0Pulse || m.isNG0CutT) {
            w.set(kOutEjector, false);
            for (int n = 0; n < kNGOutputs; ++n)
                w.set(kOutNGFirst + n, false);
        } else if (!m.isNG0NoCut && !m.isOK0NotStop && (!separated || v.input == kInStart)) {
            w.set(kOutEjector, true);
        }
    }
    // publish is set even when no edit was made.
    w.publish = true;
}

// One camera's NG, before every camera is in: the cuts that cannot wait.
void cameraResult(OutputWord& w, const Verdict& v, const MachineMode& m, const CycleState& s)
{
    // publish is set before the early return, so a good camera or NG1OK2 still publishes an empty
    // word.
    w.publish = true;
    if (!v.ng || m.isNG1OK2)
        return;
    // A re-check still to come holds back the alarm and, for the cavity, the clamp cut.
    const bool reCheckToCome = s.reCheckLeft > 0;
    if (m.mode == 3) {
        if (!(v.detect == 0 && m.isNG0Pulse))
            w.set(kOutAlarm, true);
    } else if (v.detect == 1) {
        if (!m.isNG1Pulse && !reCheckToCome) {
            w.set(kOutClamp, true);
            w.set(kOutAlarm, true);
        }
    } else if (v.detect == 0) {
        if (!m.isNG0NoCut && !m.isNG0Pulse && !m.isOK0NotStop) {
            w.set(kOutEjector, true);
            // A product NG also cuts the clamp only on an automatic trigger and when no option
            // takes over the clamp timing.
            if (!v.manual && !m.preCut && !m.isNG1CutT && !m.isSignalSeparation && !m.isNG1Pulse)
                w.set(kOutClamp, true);
        }
        if (!m.isNG0Pulse && !reCheckToCome)
            w.set(kOutAlarm, true);
    }
}

void verdict(OutputWord& w, const Verdict& v, const MachineMode& m, const CycleState& s)
{
    const int d = v.detect;
    const bool ng = v.ng;

    // Outputs that follow the result at once.
    if (m.isNG1OK2) {
        // NG1OK2 drives the clamp and alarm with the NG and the ejector with a good result. For
        // example, an NG gives clamp 1, ejector 0 and alarm 1, and pulse1 = 5 gives closePulseMs
        // 500.
        w.set(kOutClamp, ng);
        w.set(kOutEjector, !ng);
        w.set(kOutAlarm, ng);
        w.publish = true;
        if (m.pulse1 > 0)
            w.closePulseMs = m.pulse1 * 100;
    } else if (m.mode == 3) {
        // The column is clamped into 0..7 and its row's cut mode decides. Mode 5 cuts the column
        // on NG. A good result frees the column, and cut modes 3 and 4 ask for a re-cut pulse1
        // tenths later.
        const int column = std::clamp(v.column, 0, MachineMode::kDetections - 1);
        const int row = m.detectRow[size_t(column)];
        const int cut = inRange(row, MachineMode::kDetections) ? m.cutMode[size_t(row)] : -1;
        const int out = m.columnOutput(column);
        if (ng) {
            if (cut == 5)  // "NG切自身"
                w.set(out, true);
        } else {
            w.set(out, false);
            if ((cut == 3 || cut == 4) && m.pulse1 != 0) {
                w.delayedCutOutput = out;
                w.delayedCutMs = m.pulse1 * 100;
            }
            w.publish = true;
        }
    } else if (!ng) {
        if (d == 1) {
            if (!s.reTrain && !m.isNG1Pulse)
                w.set(kOutClamp, false);
        } else if (d == 0) {
            // isOK0NotStop cuts the ejector on a good product and starts the reset pulse of pulse0
            // tenths.
            if (m.isOK0NotStop) {
                w.set(kOutEjector, true);
                w.resetPulseMs = m.pulse0 * 100;
            } else if (!m.isNG0NoCut && !m.isNG0Pulse) {
                w.set(kOutEjector, false);
            }
        }
        w.publish = true;
    } else if (d == 0 && m.isOK0NotStop) {
        w.resetPulseMs = m.pulse0 * 100;
    }

    // The NG alarm, or a re-check in its place.
    if (!m.isNG1OK2 && ng) {
        // Every mode 3 NG alarms, as does a product NG without NG0 pulse or isOK0NotStop and a
        // cavity NG without NG1 pulse. A standing alarm is not raised again.
        const bool alarms =
            m.mode == 3 || (d == 0 && !m.isNG0Pulse && !m.isOK0NotStop) || (d == 1 && !m.isNG1Pulse);
        if (alarms && !s.alarmStanding) {
            // When re-checks are left, a ReCheck step replaces the raise outside mode 3; in mode 3
            // the step stays None.
            if (s.reCheckLeft != 0) {
                if (m.mode != 3)
                    w.alarm = AlarmStep::ReCheck;
            } else {
                w.alarm = AlarmStep::Raise;
                if (s.safeDoorRun && m.mode != 3) {
                    w.set(kOutClamp, true);
                    w.publish = true;
                }
                // isNGAlarmPulse1 on a cavity NG also switches the spare output and schedules the
                // automatic clear after pulse3 tenths.
                if (m.isNGAlarmPulse1 && d == 1) {
                    w.set(kOutSpare, true);
                    w.publish = true;
                    w.clearAlarmMs = m.pulse3 * 100;
                }
            }
        }
    }
    // A good result clears a standing alarm, except a good product under NG0 pulse. Each mode
    // frees the outputs its NG cut.
    if (!ng && s.alarmStanding && !(d == 0 && m.isNG0Pulse)) {
        w.alarm = AlarmStep::Clear;
        if (m.mode == 3) {
            w.set(kOutAlarm, false);
        } else if (d == 0) {
            w.set(kOutEjector, false);
            w.set(kOutAlarm, false);
        } else {
            w.set(kOutClamp, false);
            w.set(kOutAlarm, false);
        }
        w.publish = true;
    }
    if (!ng && d == 1 && m.productUsed && m.isCloseCut && !m.isNG0NoCut && !m.isNG0Pulse) {
        w.set(kOutEjector, true);
        w.publish = true;
    }

    // Pulses.
    if (ng && d == 0 && m.isNG0Pulse) {
        // Bit n of ngOutputs switches output 4 + n. For example, 0b0101 switches indices 4 and 6,
        // which are user outputs 5 and 7.
        for (int n = 0; n < kNGOutputs; ++n) {
            if (v.ngOutputs & (1u << n))
                w.set(kOutNGFirst + n, true);
        }
        if (!m.isNG0NoCut)
            w.set(kOutEjector, true);
        w.publish = true;
        if (m.pulse0 > 0)
            w.ngPulseMs = m.pulse0 * 100;
    }
    if (ng && d == 1 && m.isNG1Pulse) {
        w.set(kOutClamp, true);
        w.set(kOutAlarm, true);
        w.publish = true;
        if (m.pulse1 > 0)
            w.closePulseMs = m.pulse1 * 100;
    }
    if (!ng && d == 1 && m.isClosePulse && m.pulse1 > 0)
        w.closePulseMs = m.pulse1 * 100;
    if (!ng && d == 0 && m.isThimblePulse && m.pulse0 > 0)
        w.thimblePulseMs = m.pulse0 * 100;
    // This comes last, so it overrides any earlier edit of the clamp or alarm in this verdict.
    if (v.productAlarmReached) {
        w.set(kOutClamp, true);
        w.set(kOutAlarm, true);
        w.publish = true;
    }
}

}  // namespace

int MachineMode::columnOutput(int column) const
{
    // The last detection's column takes outputNo[7]; every other column takes its own entry,
    // clamped into 0..7, minus 1. With the defaults, column 0 maps to output 2, index 1. An entry
    // of 0 gives -1, which set ignores.
    const int machineOutput =
        column == lastDetection() ? outputNo[7] : outputNo[size_t(std::clamp(column, 0, kDetections - 1))];
    return machineOutput - 1;
}

void OutputWord::set(int output, bool on)
{
    // Indices outside 0..31 have no bit and are dropped.
    if (output < 0 || output >= kMaxEdits)
        return;
    // An earlier edit of the output is dropped: this one comes last.
    int kept = 0;
    // Earlier edits of this output are removed, keeping the others in order, and this edit is
    // appended. For example, [clamp on, alarm on] followed by set(clamp, false) gives [alarm on,
    // clamp off].
    for (int i = 0; i < count; ++i) {
        if (edits[size_t(i)].output != output)
            edits[size_t(kept++)] = edits[size_t(i)];
    }
    edits[size_t(kept)] = OutputEdit{output, on};
    count = kept + 1;
}

unsigned OutputWord::applyTo(unsigned word) const
{
    // resetAll clears the word first; the edits then apply in order.
    if (resetAll)
        word = 0;
    for (int i = 0; i < count; ++i) {
        const OutputEdit& e = edits[size_t(i)];
        if (e.output < 0 || e.output >= 32)
            continue;
        if (e.on)
            word |= 1u << e.output;
        else
            word &= ~(1u << e.output);
    }
    return word;
}

namespace {

// The word of `v` as the moment alone decides it.
OutputWord decide(const Verdict& v, const MachineMode& m, const CycleState& s)
{
    OutputWord w;
    // In mode 3 with no detection in use, last is -1, so no slot matches it.
    const int last = m.lastDetection();
    switch (v.moment) {
    case Moment::Start:
        startCuts(w, m);
        // isStopCutOutput4 frees the spare output on start and cuts it on stop.
        if (m.isStopCutOutput4)
            w.set(kOutSpare, false);
        w.publish = true;
        break;
    case Moment::Stop:
        w.resetAll = true;
        if (m.isCloseAllow)
            w.set(kOutClamp, true);
        if (m.isStopNoEjector)
            w.set(kOutEjector, true);
        if (m.isStopCutOutput4)
            w.set(kOutSpare, true);
        w.publish = true;
        break;
    case Moment::ResampleDone:
        startCuts(w, m);
        // Like Start, but the clamp is also cut unless NG1OK2 is set.
        if (!m.isNG1OK2)
            w.set(kOutClamp, true);
        if (m.isStopCutOutput4)
            w.set(kOutSpare, false);
        w.publish = true;
        break;
    case Moment::CycleStart:
        cycleStart(w, v, m);
        break;
    case Moment::RearmSecond:
        if (!m.isNG1OK2 && !m.isNG1CutT && !m.isNG1Pulse && !m.preCut)
            w.set(kOutClamp, true);
        w.publish = true;
        break;
    case Moment::PreCut:
        // The clamp is cut "preCut" tenths before the last detection.
        if (v.detect == last && m.preCut >= 1 && m.preCut <= 99 && v.delayLeft * 10.0f <= float(m.preCut) + 0.01f
            && !m.isNG1OK2) {
            w.set(kOutClamp, true);
            w.publish = true;
        }
        break;
    case Moment::CameraResult:
        cameraResult(w, v, m, s);
        break;
    case Moment::Verdict:
        verdict(w, v, m, s);
        break;
    case Moment::ReCheck:
        // max(last, 0) maps mode 3's -1 to detection 0. With preCut set and re-checks left, the
        // clamp is left as it is.
        if (v.detect == std::max(last, 0) && !(m.preCut && s.reCheckLeft > 0))
            w.set(kOutClamp, true);
        if (v.detect == 0 && !m.isNG0NoCut && !m.isNG0Pulse)
            w.set(kOutEjector, true);
        w.publish = true;
        break;
    case Moment::Release:
        if (v.detect == last && !m.isNG1CutT && !m.isNG1Pulse)
            w.set(kOutClamp, true);
        else if (v.detect == 0 && !m.isNG0NoCut && !m.isNG0Pulse && !m.isNG0CutT)
            w.set(kOutEjector, true);
        w.publish = true;
        break;
    case Moment::BackTrain:
        if (!m.isNG1OK2) {
            w.set(kOutClamp, false);
            if (m.isCloseCut && m.productUsed && !m.isNG0NoCut && !m.isNG0Pulse && m.mode == 0)
                w.set(kOutEjector, true);
        }
        w.publish = true;
        break;
    case Moment::ManualAlarm:
        if (m.mode != 3 && !m.isNG1OK2) {
            if (v.detect == 1 && !m.isNG1Pulse)
                w.set(kOutClamp, true);
            else if (v.detect == 0 && !m.isNG0NoCut && !m.isNG0Pulse)
                w.set(kOutEjector, true);
        }
        w.publish = true;
        break;
    case Moment::ColumnChoice: {
        const int column = v.column;
        // A column or row out of range returns an empty word that is not published.
        const int row = inRange(column, MachineMode::kDetections) ? m.detectRow[size_t(column)] : -1;
        if (!inRange(row, MachineMode::kDetections))
            break;
        const int cut = m.cutMode[size_t(row)];
        const bool all = cut == 0 || cut == 4;     // "全切", "全切时长"
        const bool itself = cut == 1 || cut == 3;  // "切自身", "自身时长"
        const int detections = std::clamp(m.detections, 0, MachineMode::kDetections);
        // Only columns from the chosen one onward are cut.
        for (int x = column; x < detections; ++x) {
            if ((all && m.detectRow[size_t(x)] != -1) || (itself && m.detectRow[size_t(x)] == row))
                w.set(m.columnOutput(x), true);
        }
        break;
    }
    case Moment::ColumnOn:
        // No publish: the word goes out with a later one.
        w.set(m.columnOutput(v.column), true);
        break;
    case Moment::DelayedCut:
        if (v.output >= 0) {
            w.set(v.output, true);
            w.publish = true;
        }
        break;
    case Moment::PowerUp:
    case Moment::CameraCheckFailed:
        w.set(kOutClamp, true);
        w.publish = true;
        break;
    case Moment::CameraLost:
        // While detecting the mould must not close on a blind station.
        if (!s.stopped) {
            w.set(kOutClamp, true);
            w.publish = true;
        }
        break;
    case Moment::NGPulseEnd:
        if (!m.isNG0NoCut)
            w.set(kOutEjector, false);
        for (int n = 0; n < kNGOutputs; ++n)
            w.set(kOutNGFirst + n, false);
        w.publish = true;
        break;
    case Moment::ClosePulseEnd:
        // When stopped with neither option set, the break skips publish and nothing is switched.
        if (m.isNG1OK2) {
            w.set(kOutClamp, false);
            w.set(kOutEjector, false);
            w.set(kOutAlarm, false);
        } else if (m.isNG1Pulse) {
            w.set(kOutClamp, false);
            w.set(kOutAlarm, false);
        } else if (!s.stopped) {
            // The clamp is cut again until the next good cavity.
            w.set(kOutClamp, true);
        } else {
            break;
        }
        w.publish = true;
        break;
    case Moment::ThimblePulseEnd:
        if (m.isNG1OK2) {
            w.set(kOutClamp, false);
            w.set(kOutEjector, false);
        } else if (!s.stopped) {
            w.set(kOutEjector, true);
        }
        w.publish = true;
        break;
    case Moment::ReserveEnd:
        w.set(kOutSpare, false);
        w.publish = true;
        break;
    case Moment::OutputResetEnd:
        w.set(kOutEjector, false);
        w.set(kOutAlarm, false);
        w.publish = true;
        break;
    case Moment::DelayOutput3End:
        w.set(kOutDelayed, true);
        w.publish = true;
        break;
    case Moment::ProductAlarmReset:
        w.set(kOutClamp, false);
        w.set(kOutAlarm, false);
        w.publish = true;
        break;
    case Moment::TempAlarm:
        // Published at the end of the next pass.
        w.set(kOutAlarm, true);
        break;
    case Moment::TempAlarmEnd:
        // An NG alarm keeps its alarm output.
        if (!s.alarmStanding)
            w.set(kOutAlarm, false);
        break;
    case Moment::NoInput:
        w.set(kOutClamp, true);
        w.publish = true;
        break;
    case Moment::AlarmImageShown:
        w.set(kOutAlarm, false);
        w.publish = true;
        break;
    }
    return w;
}

// The word lets the mould close: it frees the clamp, or resets every output
// without cutting the clamp again.
bool freesClamp(const OutputWord& w)
{
    // set keeps one edit per output, so the first clamp edit found is the only one. With no clamp
    // edit, a reset counts as freeing.
    for (int i = 0; i < w.count; ++i) {
        if (w.edits[size_t(i)].output == kOutClamp)
            return !w.edits[size_t(i)].on;
    }
    return w.resetAll;
}

}  // namespace

bool passesStopHold(Moment moment)
{
    switch (moment) {
    case Moment::Start:
    case Moment::ResampleDone:
    case Moment::Stop:
    case Moment::TempAlarm:
    case Moment::TempAlarmEnd:
        return true;
    default:
        return false;
    }
}

OutputWord outputsFor(const Verdict& v, const MachineMode& m, const CycleState& s)
{
    // A confirmed Stop holds its levels until Start: no pulse end, delayed
    // cut, verdict or lost-camera cut moves them.
    if (s.stopHeld && !passesStopHold(v.moment))
        return OutputWord();
    OutputWord w = decide(v, m, s);
    // A blind station never lets the mould close, whatever was decided for
    // the mould before the camera went; only the Stop puts its own levels.
    if (s.cameraAway && v.moment != Moment::Stop && freesClamp(w))
        w.set(kOutClamp, true);
    return w;
}

}  // namespace station
