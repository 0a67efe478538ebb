/*
 * Describes the station's output decisions as data: each Row names a moment in the detection
 * cycle, a machine mode with its option settings, a verdict and cycle state, and the outputs and
 * follow-ups expected. A Row is built by chaining its setters, each of which returns *this,
 * starting from row(), which fixes the moment. applyOptions writes a row's mode and options into a
 * WizardPara and range-checks it last. rows() collects every case in insertion order. Outputs are
 * bits of an eight-bit mask; pulse fields left at -1 mean the row sets no timer.
 */
#pragma once

// The output decision of the detection cycle as one table: machine mode and
// options, where the cycle is, what was found, and the outputs that follow.
// The pure function is checked against every row; the rows marked `window`
// are also played on the real main window through the step that makes that
// decision there.

#include <functional>
#include <string>
#include <vector>

#include "cycleoutputs.h"
#include "wizardpara.h"

namespace outtable {

using station::AlarmStep;
using station::Moment;

// Bit 0 of the output mask the table's `on` and `off` are written in. Rows also use raw bits such
// as 0x08 and 0x10 where a mode 3 column drives that output rather than its named role.
constexpr unsigned kClamp = 0x01;
constexpr unsigned kEjector = 0x02;
constexpr unsigned kAlarm = 0x04;
constexpr unsigned kSpare = 0x08;
// The four NG outputs take bits 4 to 7. In the rows below, a verdict's ngOutputs 0x5 is expected
// to switch kNG4 and kNG6, and 0x8 to switch kNG7.
constexpr unsigned kNG4 = 0x10;
constexpr unsigned kNG5 = 0x20;
constexpr unsigned kNG6 = 0x40;
constexpr unsigned kNG7 = 0x80;
// kNG4 | kNG5 | kNG6 | kNG7, i.e. 0x10 + 0x20 + 0x40 + 0x80.
constexpr unsigned kNGAll = 0xF0;
// Every one of the eight bits. switches(0, kAll) expects every output to be off, and `kAll & ~bit`
// means all but that one.
constexpr unsigned kAll = 0xFF;

// One case of the table. The defaults are the most common case: the Verdict moment, mode 0 with
// two detections, published, no alarm step and no timer expected.
struct Row
{
    // Case label in the form "situation: outcome"; row() sets it from its first argument.
    std::string name;
    // row() overwrites this and copies the same moment into verdict.moment, so the two never
    // differ for rows built through row().
    Moment moment = Moment::Verdict;
    // Written to both sysFun and sysFunNext by applyOptions. The table uses 1 and 2 for two-sided
    // cases and 3 for per-column outputs.
    int mode = 0;
    // Becomes the parameter set's detectNum; in() sets it together with mode and defaults it to 2.
    int detectNum = 2;
    // Empty unless with() is called. applyOptions runs it after its fixed defaults and before
    // CheckParamRange, so it can override those defaults.
    std::function<void(WizardPara&)> options;
    // ng and detect come from ng() or ok(); any other field is set only through at(); moment comes
    // from row().
    station::Verdict verdict;
    // Left at its defaults unless at() changes it, e.g. reCheckLeft, alarmStanding, stopped,
    // stopHeld or cameraAway.
    station::CycleState state;
    // Outputs switched on (seen from all off) and off (seen from all on).
    unsigned on = 0;
    // Bits expected to go off. switches(kEjector, kAll & ~kEjector) reads: the ejector goes on and
    // the other seven outputs go off.
    unsigned off = 0;
    // Cleared by quiet() for cases that are not expected to publish their outputs.
    bool publish = true;
    // Each of the seven pulse and timer fields stays at -1 unless timer() sets it, so -1 means
    // this row expects no such timer.
    int ngPulse = -1;
    int closePulse = -1;
    int thimblePulse = -1;
    int resetPulse = -1;
    int clearAlarm = -1;
    int delayedCut = -1;
    // Set to 0 by a mode 3 row; 0 there is a real value, distinct from the -1 default.
    int delayedCutOutput = -1;
    // Set with then(); rows that expect a raise, re-check or clear name it explicitly.
    AlarmStep alarm = AlarmStep::None;
    // Also played on the real window.
    bool window = false;

    // in(1) and in(2) keep the default two detections; mode 3 rows pass their column count, e.g.
    // in(3, 8).
    Row& in(int m, int detections = 2)
    {
        mode = m;
        detectNum = detections;
        return *this;
    }
    // Replaces any earlier options: a second with() call drops the first function rather than
    // adding to it.
    Row& with(std::function<void(WizardPara&)> f)
    {
        options = std::move(f);
        return *this;
    }
    // The table uses detect 0 for the product and 1 for the cavity in modes 0 to 2, and the
    // column's detection in mode 3.
    Row& ng(int detect)
    {
        verdict.ng = true;
        verdict.detect = detect;
        return *this;
    }
    // Same as ng() but marks the verdict good; both leave every other verdict field untouched.
    Row& ok(int detect)
    {
        verdict.ng = false;
        verdict.detect = detect;
        return *this;
    }
    // Runs f at once on this row's verdict and state, not later. Called after ng() or ok(), it can
    // still overwrite detect.
    Row& at(std::function<void(station::Verdict&, station::CycleState&)> f)
    {
        f(verdict, state);
        return *this;
    }
    // offBits defaults to 0, so a row giving only onBits expects no output to be switched off.
    Row& switches(unsigned onBits, unsigned offBits = 0)
    {
        on = onBits;
        off = offBits;
        return *this;
    }
    // Rows that call quiet() and never switches() expect neither publication nor any switched bit.
    Row& quiet()
    {
        publish = false;
        return *this;
    }
    // Without this call the row expects AlarmStep::None.
    Row& then(AlarmStep step)
    {
        alarm = step;
        return *this;
    }
    // A pulse timer started with `ms`.
    Row& timer(int Row::*field, int ms)
    {
        // One setter serves every int timer field through a pointer to member:
        // timer(&Row::resetPulse, 500) stores 500 in resetPulse. Chained calls set several, as the
        // mode 3 delayed-cut row does.
        this->*field = ms;
        return *this;
    }
    // Marks the row to be replayed on the real main window as well as checked against the pure
    // function.
    Row& onWindow()
    {
        window = true;
        return *this;
    }
};

// Every row starts here, so the Moment given is the only field besides the name that a row cannot
// leave at its default.
inline Row row(const char* name, Moment moment)
{
    Row r;
    r.name = name;
    r.moment = moment;
    // Keeps the verdict's moment equal to the row's, since the checks take both from one row.
    r.verdict.moment = moment;
    return r;
}

// The row's machine mode and options on a parameter set; the derived
// detection fields (and `gDNum`) follow.
inline void applyOptions(WizardPara& p, const Row& r)
{
    // Both mode fields get the row's mode.
    p.sysFun = r.mode;
    p.sysFunNext = r.mode;
    // Fixed for every row before the options run, so a row's options may still change them.
    p.isUse0 = 1;
    p.isLeftR = 0;
    p.detectNum = r.detectNum;
    // Rows without with() keep these defaults as they are.
    if (r.options)
        r.options(p);
    // Runs last so whatever it derives, including gDNum, sees the row's final option values.
    p.CheckParamRange();
}

// Every row of the table.
inline std::vector<Row> rows()
{
    using V = station::Verdict;
    using S = station::CycleState;
    // Rows are kept in the order they are added below.
    std::vector<Row> t;
    // Takes the chained temporary by value and moves it into the table.
    const auto add = [&t](Row r) { t.push_back(std::move(r)); };

    // ---- Start and stop of detection ----
    add(row("start: every output inactive", Moment::Start).switches(0, kAll).onWindow());
    // The ejector is the only output left on at start; the other seven are expected off.
    add(row("start, isCloseCut: the ejector is cut", Moment::Start)
            .with([](WizardPara& p) { p.isCloseCut = 1; })
            .switches(kEjector, kAll & ~kEjector)
            .onWindow());
    // The pulse1 value decides this case; the next row, with pulse1 0, cuts nothing.
    add(row("start, isClosePulse with pulse1: the clamp is cut", Moment::Start)
            .with([](WizardPara& p) { p.isClosePulse = 1; p.pulse1 = 10; })
            .switches(kClamp, kAll & ~kClamp)
            .onWindow());
    // Same option as the row above, but with pulse1 at 0 the start expects every output off.
    add(row("start, isClosePulse without pulse1: nothing is cut", Moment::Start)
            .with([](WizardPara& p) { p.isClosePulse = 1; p.pulse1 = 0; })
            .switches(0, kAll)
            .onWindow());
    // Unlike isClosePulse, which cuts the clamp, isThimblePulse with pulse0 cuts the ejector.
    add(row("start, isThimblePulse with pulse0: the ejector is cut", Moment::Start)
            .with([](WizardPara& p) { p.isThimblePulse = 1; p.pulse0 = 5; })
            .switches(kEjector, kAll & ~kEjector)
            .onWindow());
    // At start isStopCutOutput4 leaves the spare output off; at stop it turns it on.
    add(row("start, isStopCutOutput4: the spare output too is inactive", Moment::Start)
            .with([](WizardPara& p) { p.isStopCutOutput4 = 1; })
            .switches(0, kAll));
    // Mode 3, three detections on rows 0, 0 and 1; row 0 cuts itself with a duration.
    add(row("mode 3 start, rows {0,0,1}, cut 3 on row 0: columns 0 and 1 cut", Moment::Start)
            .in(3, 3)
            .with([](WizardPara& p) {
                // Columns 0 and 1 use row 0 and column 2 uses row 1; CutOutputMode is indexed by
                // row. Cut 3 on row 0 turns on columns 0 and 1, bits 1 and 3, while column 2 is
                // left off.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 0; p.CurOutDetectNo[2] = 1;
                p.CutOutputMode[0] = 3; p.CutOutputMode[1] = 2;
            })
            .switches(kEjector | 0x08, kAll & ~(kEjector | 0x08))
            .onWindow());
    add(row("mode 3 start, cut 4 on row 0: every column with a row is cut", Moment::Start)
            .in(3, 3)
            .with([](WizardPara& p) {
                // With cut 4 on row 0, column 2 on row 1 is cut as well. As the last column it is
                // the clamp, so bit 0 joins bits 1 and 3.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 0; p.CurOutDetectNo[2] = 1;
                p.CutOutputMode[0] = 4; p.CutOutputMode[1] = 2;
            })
            .switches(kEjector | 0x08 | kClamp, kAll & ~(kEjector | 0x08 | kClamp))
            .onWindow());
    // Mode 3, eight detections: columns 0-6 on row 0, the last column (the
    // clamp, machine output 1) on row 1. Row 0 cutting itself alone asks 28
    // cuts of the columns before the last one's.
    const auto eightColumns = [](int cut0, int cut1) {
        // Captures both cut modes by value, so each returned option function keeps its own pair.
        return [cut0, cut1](WizardPara& p) {
            // Columns 0 to 6 all point at row 0.
            for (int i = 0; i < 7; ++i)
                p.CurOutDetectNo[i] = 0;
            // Only the last column points at row 1.
            p.CurOutDetectNo[7] = 1;
            p.CutOutputMode[0] = cut0;
            p.CutOutputMode[1] = cut1;
        };
    };
    // Columns 0-6 drive outputs 2, 4-9 (bits 1, 3-7 within the first eight).
    constexpr unsigned kEightCut = 0xFB;
    // kEightCut is 0xFB: every bit but the alarm's, bit 0 being the last column's clamp.
    add(row("mode 3 start, 8 detections, cut 3 on both rows: the last column's clamp too", Moment::Start)
            .in(3, 8)
            .with(eightColumns(3, 3))
            .switches(kEightCut, kAll & ~kEightCut)
            .onWindow());
    // Cut 4 on row 1 leads to the same expected mask as cut 3 on both rows.
    add(row("mode 3 start, 8 detections, cut 3 and cut 4 on the last row: the clamp too", Moment::Start)
            .in(3, 8)
            .with(eightColumns(3, 4))
            .switches(kEightCut, kAll & ~kEightCut)
            .onWindow());
    // After a resample the same layout gives the same mask as at start.
    add(row("mode 3 resample done, 8 detections, cut 3 on both rows: the clamp is cut", Moment::ResampleDone)
            .in(3, 8)
            .with(eightColumns(3, 3))
            .switches(kEightCut, kAll & ~kEightCut));
    add(row("mode 3 resample done, 8 detections, cut 4 on the last row: the clamp is cut", Moment::ResampleDone)
            .in(3, 8)
            .with(eightColumns(3, 4))
            .switches(kEightCut, kAll & ~kEightCut));
    // Even with cut 2 on row 1 the clamp bit is expected on, taken from the resample rather than
    // from the column.
    add(row("mode 3 resample done, 8 detections, last row without cut: the resample's own clamp", Moment::ResampleDone)
            .in(3, 8)
            .with(eightColumns(3, 2))
            .switches(kEightCut, kAll & ~kEightCut));
    // At stop, with no options set, every output is expected off.
    add(row("stop: every output inactive", Moment::Stop).switches(0, kAll).onWindow());
    // Both options together keep clamp and ejector on; all other outputs are expected off.
    add(row("stop, isCloseAllow and isStopNoEjector: clamp and ejector stay cut", Moment::Stop)
            .with([](WizardPara& p) { p.isCloseAllow = 1; p.isStopNoEjector = 1; })
            .switches(kClamp | kEjector, kAll & ~(kClamp | kEjector))
            .onWindow());
    // The same option that keeps the spare off at start turns it on at stop.
    add(row("stop, isStopCutOutput4: the spare output goes on", Moment::Stop)
            .with([](WizardPara& p) { p.isStopCutOutput4 = 1; })
            .switches(kSpare, kAll & ~kSpare));
    // isStopCutOutput4 does not turn the spare on after a resample; only clamp and ejector are
    // expected on.
    add(row("resample done: detection restarts with the clamp cut", Moment::ResampleDone)
            .with([](WizardPara& p) { p.isStopCutOutput4 = 1; p.isCloseCut = 1; })
            .switches(kClamp | kEjector, kAll & ~(kClamp | kEjector)));
    // With isNG1OK2 a resample leaves every output off.
    add(row("resample done, isNG1OK2: the clamp stays free", Moment::ResampleDone)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .switches(0, kAll));

    // ---- Cycle start and the second detection ----
    add(row("cycle start: clamp and ejector cut", Moment::CycleStart)
            .at([](V& v, S&) { v.input = 0; v.productPending = true; })
            .switches(kClamp | kEjector));
    // Without a product to detect the ejector is dropped and only the clamp goes on.
    add(row("cycle start, no product detection: the clamp only", Moment::CycleStart)
            .at([](V& v, S&) { v.input = 0; v.productPending = false; })
            .switches(kClamp));
    // With preCut set the clamp is left for the delay ticks; only the ejector goes on.
    add(row("cycle start, preCut: the clamp waits for the delay", Moment::CycleStart)
            .with([](WizardPara& p) { p.preCut = 5; })
            .at([](V& v, S&) { v.input = 0; v.productPending = true; })
            .switches(kEjector));
    // isNG0Pulse expects ejector and every NG output off and only the clamp on.
    add(row("cycle start, isNG0Pulse: ejector and NG outputs free", Moment::CycleStart)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .at([](V& v, S&) { v.input = 0; v.productPending = true; })
            .switches(kClamp, kEjector | kNGAll));
    // With separation the input picks the output: input 0 the ejector, input 2 (next row) the
    // clamp.
    add(row("cycle start, isSignalSeparation by input 0: the ejector only", Moment::CycleStart)
            .with([](WizardPara& p) { p.isSignalSeparation = 1; })
            .at([](V& v, S&) { v.input = 0; v.productPending = true; })
            .switches(kEjector));
    add(row("cycle start, isSignalSeparation by input 2: the clamp only", Moment::CycleStart)
            .with([](WizardPara& p) { p.isSignalSeparation = 1; })
            .at([](V& v, S&) { v.input = 2; v.productPending = true; })
            .switches(kClamp));
    // isNG1OK2 expects no output switched and no publication at cycle start.
    add(row("cycle start, isNG1OK2: nothing", Moment::CycleStart)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .at([](V& v, S&) { v.input = 0; v.productPending = true; })
            .quiet());
    // Mode 3 cycle start is expected to switch nothing here.
    add(row("mode 3 cycle start: outputs per detection instead", Moment::CycleStart).in(3, 3).quiet());
    // A re-arm from input 2 expects only the clamp on.
    add(row("input 2 re-arms the cavity: the clamp is cut", Moment::RearmSecond).switches(kClamp));
    // isNG1CutT leaves the re-arm with no output switched.
    add(row("re-arm, isNG1CutT: the clamp stays free", Moment::RearmSecond)
            .with([](WizardPara& p) { p.isNG1CutT = 1; })
            .switches(0));
    // A two-sided re-arm in mode 1 behaves like mode 0's.
    add(row("two-sided re-arm: the clamp is cut", Moment::RearmSecond).in(1).switches(kClamp));

    // ---- Delay ticks ----
    add(row("preCut 5, 0.5 s of the cavity's delay left: the clamp is cut", Moment::PreCut)
            .with([](WizardPara& p) { p.preCut = 5; })
            .at([](V& v, S&) { v.detect = 1; v.delayLeft = 0.5f; })
            .switches(kClamp));
    // This pair brackets the threshold: with preCut 5, 0.5 left cuts the clamp and 0.6 does not.
    add(row("preCut 5, 0.6 s left: not yet", Moment::PreCut)
            .with([](WizardPara& p) { p.preCut = 5; })
            .at([](V& v, S&) { v.detect = 1; v.delayLeft = 0.6f; })
            .quiet());
    // The product's delay never triggers preCut, even with only 0.1 left.
    add(row("preCut on the product detection: nothing", Moment::PreCut)
            .with([](WizardPara& p) { p.preCut = 5; })
            .at([](V& v, S&) { v.detect = 0; v.delayLeft = 0.1f; })
            .quiet());
    // Four detections make index 3 the last; preCut 3 with 0.3 left cuts the clamp, the same ratio
    // as 5 against 0.5.
    add(row("mode 3 preCut: the last detection is the last in use", Moment::PreCut)
            .in(3, 4)
            .with([](WizardPara& p) { p.preCut = 3; })
            .at([](V& v, S&) { v.detect = 3; v.delayLeft = 0.3f; })
            .switches(kClamp));

    // ---- One camera's NG ----
    add(row("camera NG on the cavity: clamp and alarm at once", Moment::CameraResult).ng(1).switches(kClamp | kAlarm));
    // A pending re-check holds back the camera's NG; nothing is switched.
    add(row("camera NG on the cavity with a re-check to come: nothing yet", Moment::CameraResult)
            .ng(1)
            .at([](V&, S& s) { s.reCheckLeft = 1; })
            .switches(0));
    // isNG1Pulse holds back the NG until the verdict; nothing is switched.
    add(row("camera NG on the cavity, isNG1Pulse: nothing yet", Moment::CameraResult)
            .with([](WizardPara& p) { p.isNG1Pulse = 1; })
            .ng(1)
            .switches(0));
    // A product NG at a camera expects ejector, clamp and alarm on together.
    add(row("camera NG on the product: ejector, clamp, alarm", Moment::CameraResult)
            .ng(0)
            .switches(kEjector | kClamp | kAlarm));
    // Marked manual, the product NG leaves the clamp out.
    add(row("camera NG on the product by hand: ejector and alarm", Moment::CameraResult)
            .ng(0)
            .at([](V& v, S&) { v.manual = true; })
            .switches(kEjector | kAlarm));
    // isNG0NoCut keeps only the alarm output.
    add(row("camera NG on the product, isNG0NoCut: the alarm only", Moment::CameraResult)
            .with([](WizardPara& p) { p.isNG0NoCut = 1; })
            .ng(0)
            .switches(kAlarm));
    // isNG0Pulse holds back the product NG; nothing is switched.
    add(row("camera NG on the product, isNG0Pulse: nothing yet", Moment::CameraResult)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .ng(0)
            .switches(0));
    // A good camera result still publishes, with no bits switched.
    add(row("camera OK: nothing, published", Moment::CameraResult).ok(1).switches(0));
    // With isNG1OK2 a camera NG switches nothing; the verdict row decides.
    add(row("camera NG, isNG1OK2: the verdict decides", Moment::CameraResult)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .ng(1)
            .switches(0));
    // In mode 3 a camera NG on detection 2 expects only the alarm output.
    add(row("mode 3 camera NG: the alarm", Moment::CameraResult).in(3, 3).ng(2).switches(kAlarm));

    // ---- The verdict of all cameras ----
    add(row("cavity OK: the clamp is freed", Moment::Verdict).ok(1).switches(0, kClamp).onWindow());
    // A retrain keeps the clamp where it is: nothing is switched off.
    add(row("cavity OK after a retrain: the clamp stays", Moment::Verdict)
            .ok(1)
            .at([](V&, S& s) { s.reTrain = true; })
            .switches(0));
    // A good product expects only the ejector off.
    add(row("product OK: the ejector is freed", Moment::Verdict).ok(0).switches(0, kEjector).onWindow());
    // pulse0 5 leads to a 500 ms reset pulse here, as pulse0 4 gives 400 further down: the
    // expected timer is the option times 100.
    add(row("product OK, isOK0NotStop: the ejector pulses", Moment::Verdict)
            .with([](WizardPara& p) { p.isOK0NotStop = 1; p.pulse0 = 5; })
            .ok(0)
            .switches(kEjector)
            .timer(&Row::resetPulse, 500)
            .onWindow());
    // A cavity NG publishes nothing itself and expects AlarmStep::Raise.
    add(row("cavity NG: the NG alarm", Moment::Verdict).ng(1).quiet().then(AlarmStep::Raise).onWindow());
    // With two re-checks left the NG expects AlarmStep::ReCheck instead of a raise.
    add(row("cavity NG with re-checks left: a re-check instead", Moment::Verdict)
            .ng(1)
            .at([](V&, S& s) { s.reCheckLeft = 2; })
            .switches(0)
            .quiet()
            .then(AlarmStep::ReCheck)
            .onWindow());
    // A safety-door run still raises, but also expects the clamp on and publication.
    add(row("cavity NG run by the safety door: the clamp is cut", Moment::Verdict)
            .ng(1)
            .at([](V&, S& s) { s.safeDoorRun = true; })
            .switches(kClamp)
            .then(AlarmStep::Raise)
            .onWindow());
    // pulse3 30 gives a 3000 ms automatic clear of the alarm, with the spare output on.
    add(row("cavity NG, isNGAlarmPulse1: the spare output and the automatic clear", Moment::Verdict)
            .with([](WizardPara& p) { p.isNGAlarmPulse1 = 1; p.pulse3 = 30; })
            .ng(1)
            .switches(kSpare)
            .then(AlarmStep::Raise)
            .timer(&Row::clearAlarm, 3000)
            .onWindow());
    // With the alarm already standing a second NG expects nothing switched, published or raised.
    add(row("cavity NG while the alarm stands: nothing more", Moment::Verdict)
            .ng(1)
            .at([](V&, S& s) { s.alarmStanding = true; })
            .quiet()
            .onWindow());
    // Under a standing alarm a good cavity expects clamp and alarm off and AlarmStep::Clear.
    add(row("cavity OK while the alarm stands: the alarm ends", Moment::Verdict)
            .ok(1)
            .at([](V&, S& s) { s.alarmStanding = true; })
            .switches(0, kClamp | kAlarm)
            .then(AlarmStep::Clear)
            .onWindow());
    // The product variant expects ejector and alarm off instead.
    add(row("product OK while the alarm stands: the alarm ends", Moment::Verdict)
            .ok(0)
            .at([](V&, S& s) { s.alarmStanding = true; })
            .switches(0, kEjector | kAlarm)
            .then(AlarmStep::Clear)
            .onWindow());
    // isNG0Pulse keeps the standing alarm: no bit off and no clear step.
    add(row("product OK with isNG0Pulse while the alarm stands: it stays", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .ok(0)
            .at([](V&, S& s) { s.alarmStanding = true; })
            .switches(0)
            .onWindow());
    // ngOutputs 0x5 maps to kNG4 and kNG6, plus the ejector; pulse0 5 gives a 500 ms NG pulse and
    // no alarm step.
    add(row("product NG, isNG0Pulse: NG outputs and ejector pulse, no alarm", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; p.pulse0 = 5; })
            .ng(0)
            .at([](V& v, S&) { v.ngOutputs = 0x5; })
            .switches(kNG4 | kNG6 | kEjector)
            .timer(&Row::ngPulse, 500)
            .onWindow());
    // With pulse0 0 no NG pulse timer is expected, and isNG0NoCut drops the ejector: only kNG7
    // from ngOutputs 0x8.
    add(row("product NG, isNG0Pulse and isNG0NoCut: the NG outputs only", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; p.isNG0NoCut = 1; p.pulse0 = 0; })
            .ng(0)
            .at([](V& v, S&) { v.ngOutputs = 0x8; })
            .switches(kNG7)
            .onWindow());
    // pulse0 4 gives a 400 ms reset pulse; nothing switched, published or raised.
    add(row("product NG, isOK0NotStop: no alarm, the reset pulse", Moment::Verdict)
            .with([](WizardPara& p) { p.isOK0NotStop = 1; p.pulse0 = 4; })
            .ng(0)
            .quiet()
            .timer(&Row::resetPulse, 400)
            .onWindow());
    // pulse1 10 gives a 1000 ms clamp pulse with clamp and alarm on and no alarm step.
    add(row("cavity NG, isNG1Pulse: clamp and alarm pulse, no alarm", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG1Pulse = 1; p.pulse1 = 10; })
            .ng(1)
            .switches(kClamp | kAlarm)
            .timer(&Row::closePulse, 1000)
            .onWindow());
    // The clamp goes off now, and a 1000 ms clamp pulse from pulse1 10 is expected.
    add(row("cavity OK, isClosePulse: the clamp is cut again after pulse1", Moment::Verdict)
            .with([](WizardPara& p) { p.isClosePulse = 1; p.pulse1 = 10; })
            .ok(1)
            .switches(0, kClamp)
            .timer(&Row::closePulse, 1000)
            .onWindow());
    // pulse0 7 gives a 700 ms ejector pulse after the ejector goes off.
    add(row("product OK, isThimblePulse: the ejector is cut again after pulse0", Moment::Verdict)
            .with([](WizardPara& p) { p.isThimblePulse = 1; p.pulse0 = 7; })
            .ok(0)
            .switches(0, kEjector)
            .timer(&Row::thimblePulse, 700)
            .onWindow());
    // isCloseCut expects the ejector on while the clamp goes off.
    add(row("cavity OK, isCloseCut: the ejector is cut for the closing", Moment::Verdict)
            .with([](WizardPara& p) { p.isCloseCut = 1; })
            .ok(1)
            .switches(kEjector, kClamp)
            .onWindow());
    // pulse1 5 gives a 500 ms clamp pulse; clamp and alarm on, ejector off.
    add(row("isNG1OK2, cavity NG: clamp and alarm pulse", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; p.pulse1 = 5; })
            .ng(1)
            .switches(kClamp | kAlarm, kEjector)
            .timer(&Row::closePulse, 500)
            .onWindow());
    // The good product expects the mirror image: ejector on, clamp and alarm off, the same 500 ms
    // pulse.
    add(row("isNG1OK2, product OK: the ejector pulses", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; p.pulse1 = 5; })
            .ok(0)
            .switches(kEjector, kClamp | kAlarm)
            .timer(&Row::closePulse, 500)
            .onWindow());
    // Reaching productAlarmCount turns a good cavity into clamp and alarm on.
    add(row("good cavity that reaches productAlarmCount: clamp and alarm", Moment::Verdict)
            .ok(1)
            .at([](V& v, S&) { v.productAlarmReached = true; })
            .switches(kClamp | kAlarm));
    // Mode 2 cavity NG is expected to behave as mode 0's.
    add(row("two-sided cavity NG: the NG alarm", Moment::Verdict).in(2).ng(1).quiet().then(AlarmStep::Raise).onWindow());
    // Mode 1 cavity OK frees the clamp as mode 0 does.
    add(row("two-sided cavity OK: the clamp is freed", Moment::Verdict).in(1).ok(1).switches(0, kClamp).onWindow());
    // Column 1 on row 1 with cut 5 on that row expects only its own output, bit 3, on, plus a
    // raise.
    add(row("mode 3 NG, cut mode 5: its own output is cut", Moment::Verdict)
            .in(3, 3)
            .with([](WizardPara& p) {
                // Columns 1 and 2 share row 1; only the verdict's own column is cut.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 1; p.CurOutDetectNo[2] = 1;
                p.CutOutputMode[1] = 5;
            })
            .ng(1)
            .at([](V& v, S&) { v.column = 1; })
            .switches(0x08)
            .quiet()
            .then(AlarmStep::Raise)
            .onWindow());
    // In mode 3 a pending re-check expects no alarm step at all, unlike modes 0 to 2.
    add(row("mode 3 NG with re-checks left: neither alarm nor re-check", Moment::Verdict)
            .in(3, 3)
            .ng(2)
            .at([](V& v, S& s) { v.column = 2; s.reCheckLeft = 1; })
            .quiet()
            .onWindow());
    // pulse1 10 gives a 1000 ms delayed re-cut aimed at output 0; column 2, the last, frees the
    // clamp now.
    add(row("mode 3 OK, cut 4 with pulse1: its output freed, cut again after pulse1", Moment::Verdict)
            .in(3, 3)
            .with([](WizardPara& p) {
                // All three columns on row 0 with cut 4.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 0; p.CurOutDetectNo[2] = 0;
                p.CutOutputMode[0] = 4; p.pulse1 = 10;
            })
            .ok(2)
            .at([](V& v, S&) { v.column = 2; })
            .switches(0, kClamp)
            .timer(&Row::delayedCut, 1000)
            .timer(&Row::delayedCutOutput, 0)
            .onWindow());
    // Column 0 is the ejector, so the mode 3 clear expects ejector and alarm off.
    add(row("mode 3 OK while the alarm stands: the alarm ends", Moment::Verdict)
            .in(3, 3)
            .ok(0)
            .at([](V& v, S& s) { v.column = 0; s.alarmStanding = true; })
            .switches(0, kEjector | kAlarm)
            .then(AlarmStep::Clear)
            .onWindow());

    // ---- Re-check, release, retrain ----
    add(row("re-check of the cavity: the clamp is cut", Moment::ReCheck).at([](V& v, S&) { v.detect = 1; }).switches(kClamp));
    // preCut with re-checks left holds the clamp back on a re-check.
    add(row("re-check of the cavity with preCut and re-checks left: the clamp waits", Moment::ReCheck)
            .with([](WizardPara& p) { p.preCut = 5; })
            .at([](V& v, S& s) { v.detect = 1; s.reCheckLeft = 1; })
            .switches(0));
    // A product re-check expects the ejector on.
    add(row("re-check of the product: the ejector is cut", Moment::ReCheck)
            .at([](V& v, S&) { v.detect = 0; })
            .switches(kEjector));
    // isNG0Pulse turns the product re-check into no switch.
    add(row("re-check of the product, isNG0Pulse: nothing is cut", Moment::ReCheck)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .at([](V& v, S&) { v.detect = 0; })
            .switches(0));
    // With four detections, index 3 is the last, so its re-check expects the clamp.
    add(row("mode 3 re-check of the last detection: the clamp is cut", Moment::ReCheck)
            .in(3, 4)
            .at([](V& v, S&) { v.detect = 3; })
            .switches(kClamp));
    // A release by the alarm bar expects the same output as a re-check: the clamp for the cavity.
    add(row("alarm bar releases the cavity: the clamp is cut", Moment::Release)
            .at([](V& v, S&) { v.detect = 1; })
            .switches(kClamp));
    // isNG1CutT suppresses the cavity's cut on release.
    add(row("alarm bar releases the cavity, isNG1CutT: nothing is cut", Moment::Release)
            .with([](WizardPara& p) { p.isNG1CutT = 1; })
            .at([](V& v, S&) { v.detect = 1; })
            .switches(0));
    // The product's release expects the ejector on.
    add(row("alarm bar releases the product: the ejector is cut", Moment::Release)
            .at([](V& v, S&) { v.detect = 0; })
            .switches(kEjector));
    // isNG0CutT suppresses the product's cut on release.
    add(row("alarm bar releases the product, isNG0CutT: nothing is cut", Moment::Release)
            .with([](WizardPara& p) { p.isNG0CutT = 1; })
            .at([](V& v, S&) { v.detect = 0; })
            .switches(0));
    // The slot the cycle passes for a release: modes 1 and 2 the parity of the
    // side's detection, mode 3 the detection itself.
    add(row("two-sided release of the right cavity (slot 1, the last): the clamp is cut", Moment::Release)
            .in(1, 4)
            .at([](V& v, S&) { v.detect = 1; })
            .switches(kClamp));
    // The same slot as the row above, with isNG1CutT: nothing switched.
    add(row("two-sided release of the right cavity, isNG1CutT: nothing is cut", Moment::Release)
            .in(1, 4)
            .with([](WizardPara& p) { p.isNG1CutT = 1; })
            .at([](V& v, S&) { v.detect = 1; })
            .switches(0));
    // Detection 0 has parity 0, so the product slot: ejector on.
    add(row("two-sided release of the right product (slot 0): the ejector is cut", Moment::Release)
            .in(1, 4)
            .at([](V& v, S&) { v.detect = 0; })
            .switches(kEjector));
    // In mode 3 the first of four detections expects the ejector on.
    add(row("mode 3 release of the first of four: the ejector is cut", Moment::Release)
            .in(3, 4)
            .at([](V& v, S&) { v.detect = 0; })
            .switches(kEjector));
    // isNG0Pulse expects no switch for the first of four.
    add(row("mode 3 release of the first of four, isNG0Pulse: nothing is cut", Moment::Release)
            .in(3, 4)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .at([](V& v, S&) { v.detect = 0; })
            .switches(0));
    // A middle detection expects nothing switched on release.
    add(row("mode 3 release of the second of four: nothing is cut", Moment::Release)
            .in(3, 4)
            .at([](V& v, S&) { v.detect = 1; })
            .switches(0));
    // The last of four, index 3, expects the clamp on.
    add(row("mode 3 release of the last of four: the clamp is cut", Moment::Release)
            .in(3, 4)
            .at([](V& v, S&) { v.detect = 3; })
            .switches(kClamp));
    // Back from retraining expects the clamp off.
    add(row("back from retraining: the clamp is freed", Moment::BackTrain).switches(0, kClamp));
    // isCloseCut also expects the ejector on.
    add(row("back from retraining, isCloseCut: the ejector is cut", Moment::BackTrain)
            .with([](WizardPara& p) { p.isCloseCut = 1; })
            .switches(kEjector, kClamp));
    // isNG1OK2 expects no switch after retraining.
    add(row("back from retraining, isNG1OK2: nothing", Moment::BackTrain)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .switches(0));
    // A manual cavity alarm expects the clamp on, the product (next row) the ejector.
    add(row("manual cavity raised the alarm: the clamp is cut", Moment::ManualAlarm)
            .at([](V& v, S&) { v.detect = 1; })
            .switches(kClamp));
    add(row("manual product raised the alarm: the ejector is cut", Moment::ManualAlarm)
            .at([](V& v, S&) { v.detect = 0; })
            .switches(kEjector));
    // isNG0Pulse expects no switch for a manual product alarm.
    add(row("manual product, isNG0Pulse: nothing", Moment::ManualAlarm)
            .with([](WizardPara& p) { p.isNG0Pulse = 1; })
            .at([](V& v, S&) { v.detect = 0; })
            .switches(0));

    // ---- Mode 3 columns ----
    add(row("mode 3 choice, cut 0: every column from it with a row", Moment::ColumnChoice)
            .in(3, 4)
            .with([](WizardPara& p) {
                // Column 2 has no row (-1). Cut 0 on row 1 from column 1 takes columns 1 and 3,
                // bit 3 and the last column's clamp, and skips column 0 before it.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 1; p.CurOutDetectNo[2] = -1; p.CurOutDetectNo[3] = 1;
                // Only row 1's mode is set, the one column 1 uses.
                p.CutOutputMode[1] = 0;
            })
            .at([](V& v, S&) { v.column = 1; })
            .switches(0x08 | kClamp)
            .quiet());
    add(row("mode 3 choice, cut 1: the columns of its own row", Moment::ColumnChoice)
            .in(3, 4)
            .with([](WizardPara& p) {
                // Columns 0 and 2 on row 0, columns 1 and 3 on row 1.
                p.CurOutDetectNo[0] = 0; p.CurOutDetectNo[1] = 1; p.CurOutDetectNo[2] = 0; p.CurOutDetectNo[3] = 1;
                // Cut 1 from column 0 takes only row 0's columns: column 0 as the ejector bit and
                // column 2 as 0x10.
                p.CutOutputMode[0] = 1;
            })
            .at([](V& v, S&) { v.column = 0; })
            .switches(kEjector | 0x10)
            .quiet());
    // Cut 2 on the chosen column's row expects no output switched.
    add(row("mode 3 choice, cut 2: none", Moment::ColumnChoice)
            .in(3, 3)
            .with([](WizardPara& p) { p.CutOutputMode[0] = 2; })
            .at([](V& v, S&) { v.column = 0; })
            .quiet());
    // Column 1 switching on expects only bit 3.
    add(row("mode 3 column on: its own output", Moment::ColumnOn)
            .in(3, 3)
            .at([](V& v, S&) { v.column = 1; })
            .switches(0x08)
            .quiet());
    // output 3 corresponds to bit 0x08 here, published.
    add(row("mode 3 delayed cut: the output goes on again", Moment::DelayedCut)
            .in(3, 3)
            .at([](V& v, S&) { v.output = 3; })
            .switches(0x08));

    // ---- Ends of the pulses and other timers ----
    add(row("end of the product NG pulse: ejector and NG outputs off", Moment::NGPulseEnd)
            .switches(0, kEjector | kNGAll)
            .onWindow());
    // isNG0NoCut leaves the ejector alone at the NG pulse's end; only the NG bits go off.
    add(row("end of the product NG pulse, isNG0NoCut: the NG outputs only", Moment::NGPulseEnd)
            .with([](WizardPara& p) { p.isNG0NoCut = 1; })
            .switches(0, kNGAll)
            .onWindow());
    // After the clamp pulse the clamp is expected on again.
    add(row("end of the clamp pulse: the clamp is cut again", Moment::ClosePulseEnd).switches(kClamp).onWindow());
    // When stopped the clamp pulse's end switches and publishes nothing.
    add(row("end of the clamp pulse while stopped: nothing", Moment::ClosePulseEnd)
            .at([](V&, S& s) { s.stopped = true; })
            .quiet()
            .onWindow());
    // With isNG1Pulse the pulse end instead turns clamp and alarm off.
    add(row("end of the clamp pulse, isNG1Pulse: clamp and alarm off", Moment::ClosePulseEnd)
            .with([](WizardPara& p) { p.isNG1Pulse = 1; })
            .switches(0, kClamp | kAlarm)
            .onWindow());
    // isNG1OK2 adds the ejector to what goes off.
    add(row("end of the clamp pulse, isNG1OK2: clamp, ejector and alarm off", Moment::ClosePulseEnd)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .switches(0, kClamp | kEjector | kAlarm)
            .onWindow());
    // After the ejector pulse the ejector is expected on again.
    add(row("end of the ejector pulse: the ejector is cut again", Moment::ThimblePulseEnd).switches(kEjector).onWindow());
    // Unlike the clamp pulse, the stopped case still publishes, with no bit switched.
    add(row("end of the ejector pulse while stopped: published, nothing switched", Moment::ThimblePulseEnd)
            .at([](V&, S& s) { s.stopped = true; })
            .onWindow());
    // isNG1OK2 turns clamp and ejector off at the ejector pulse's end.
    add(row("end of the ejector pulse, isNG1OK2: clamp and ejector off", Moment::ThimblePulseEnd)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .switches(0, kClamp | kEjector)
            .onWindow());
    // Single-bit ends: the spare, ejector and alarm, and bit 0x10 for delayed output 5.
    add(row("end of the reserve output: the spare output off", Moment::ReserveEnd).switches(0, kSpare).onWindow());
    add(row("output reset: ejector and alarm off", Moment::OutputResetEnd).switches(0, kEjector | kAlarm).onWindow());
    add(row("delayed output 5 on", Moment::DelayOutput3End).switches(0x10).onWindow());
    // Power-up, a failed camera check and a lost camera each expect only the clamp on.
    add(row("power-up: the clamp is cut while nothing watches", Moment::PowerUp).switches(kClamp));
    add(row("a camera check fails: the clamp is cut", Moment::CameraCheckFailed).switches(kClamp));
    add(row("a view loses its camera while detecting: the clamp is cut", Moment::CameraLost).switches(kClamp).onWindow());
    // A lost camera while stopped expects no switch and no publication.
    add(row("a view loses its camera while stopped: nothing", Moment::CameraLost)
            .at([](V&, S& s) { s.stopped = true; })
            .quiet()
            .onWindow());
    // Confirming the product alarm expects clamp and alarm off.
    add(row("product alarm confirmed: clamp and alarm off", Moment::ProductAlarmReset).switches(0, kClamp | kAlarm));
    // The temperature alarm switches its bit without publishing; the pass publishes it.
    add(row("temperature alarm: the alarm output, published by the pass", Moment::TempAlarm).switches(kAlarm).quiet());
    add(row("temperature alarm ends: the alarm output off", Moment::TempAlarmEnd).switches(0, kAlarm).quiet());
    // A standing NG alarm keeps the alarm output on when the temperature alarm ends.
    add(row("temperature alarm ends under an NG alarm: the alarm output stays", Moment::TempAlarmEnd)
            .at([](V&, S& s) { s.alarmStanding = true; })
            .quiet());
    // No input expects the clamp on.
    add(row("no input: the clamp is cut", Moment::NoInput).switches(kClamp));
    // The alarm image leaving the live picture turns only the alarm bit off.
    add(row("the alarm image leaves the live picture: the alarm output off", Moment::AlarmImageShown)
            .switches(0, kAlarm));

    // ---- The operator's Stop holds its levels until Start ----
    const auto held = [](V&, S& s) { s.stopped = true; s.stopHeld = true; };
    // A held stop sets both stopped and stopHeld; each row here expects no switch and no
    // publication.
    add(row("stop held, isNG1Pulse: the clamp pulse's end moves nothing", Moment::ClosePulseEnd)
            .with([](WizardPara& p) { p.isNG1Pulse = 1; })
            .at(held)
            .quiet()
            .onWindow());
    // Same hold for the ejector pulse's end under isNG1OK2.
    add(row("stop held, isNG1OK2: the ejector pulse's end moves nothing", Moment::ThimblePulseEnd)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .at(held)
            .quiet()
            .onWindow());
    // NG pulse, output reset, reserve end and delayed output 5 are all frozen by the hold.
    add(row("stop held: the product NG pulse's end moves nothing", Moment::NGPulseEnd).at(held).quiet().onWindow());
    add(row("stop held: the output reset moves nothing", Moment::OutputResetEnd).at(held).quiet().onWindow());
    add(row("stop held: the reserve output's end moves nothing", Moment::ReserveEnd).at(held).quiet().onWindow());
    add(row("stop held: the delayed output 5 does not come", Moment::DelayOutput3End).at(held).quiet().onWindow());
    // Sets the same two flags as `held` inline, as the row also needs v.output.
    add(row("stop held, mode 3: the delayed re-cut does not come", Moment::DelayedCut)
            .in(3, 3)
            .at([](V& v, S& s) { v.output = 3; s.stopped = true; s.stopHeld = true; })
            .quiet());
    // Failed camera check and product alarm confirmation are frozen too.
    add(row("stop held: a failed camera check cuts nothing", Moment::CameraCheckFailed).at(held).quiet());
    add(row("stop held: the product alarm's confirmation moves nothing", Moment::ProductAlarmReset).at(held).quiet());
    // Under the hold an NG verdict expects no raise either: alarm stays None.
    add(row("stop held: an NG cavity moves nothing and raises no alarm", Moment::Verdict)
            .ng(1)
            .at(held)
            .quiet()
            .onWindow());
    // A good cavity is frozen as well.
    add(row("stop held: a good cavity moves nothing", Moment::Verdict).ok(1).at(held).quiet().onWindow());
    // Start is the exception: the hold still gets the start levels, here isCloseCut's ejector.
    add(row("stop held: a start puts the start levels", Moment::Start)
            .with([](WizardPara& p) { p.isCloseCut = 1; })
            .at(held)
            .switches(kEjector, kAll & ~kEjector)
            .onWindow());
    // The temperature alarm bit still goes on under the hold.
    add(row("stop held: the temperature alarm still sounds", Moment::TempAlarm).at(held).switches(kAlarm).quiet());

    // ---- A camera away: no word lets the mould close ----
    const auto away = [](V&, S& s) { s.cameraAway = true; };
    // A missing camera keeps the clamp on even for a good cavity.
    add(row("a camera away: a good cavity leaves the clamp cut", Moment::Verdict)
            .ok(1)
            .at(away)
            .switches(kClamp)
            .onWindow());
    // Compared with the plain isNG1OK2 good product row, the clamp stays on beside the ejector,
    // and only the alarm goes off.
    add(row("a camera away, isNG1OK2: a good cavity cuts the ejector, the clamp stays cut", Moment::Verdict)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; p.pulse1 = 5; })
            .ok(1)
            .at(away)
            .switches(kClamp | kEjector, kAlarm)
            .timer(&Row::closePulse, 500)
            .onWindow());
    // Column 2, the last, is the clamp; cut 2 on row 0 and a camera away expect it on.
    add(row("a camera away, mode 3: the last column's good result leaves the clamp cut", Moment::Verdict)
            .in(3, 3)
            .with([](WizardPara& p) { p.CurOutDetectNo[2] = 0; p.CutOutputMode[0] = 2; })
            .ok(2)
            .at([](V& v, S& s) { v.column = 2; s.cameraAway = true; })
            .switches(kClamp)
            .onWindow());
    // The clamp pulse's end turns only the alarm off; the clamp stays on.
    add(row("a camera away, isNG1Pulse: the clamp pulse's end leaves the clamp cut", Moment::ClosePulseEnd)
            .with([](WizardPara& p) { p.isNG1Pulse = 1; })
            .at(away)
            .switches(kClamp, kAlarm)
            .onWindow());
    // Under isNG1OK2 ejector and alarm go off, the clamp stays on.
    add(row("a camera away, isNG1OK2: the clamp pulse's end leaves the clamp cut", Moment::ClosePulseEnd)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .at(away)
            .switches(kClamp, kEjector | kAlarm)
            .onWindow());
    // Start expects only the clamp on and the other seven off.
    add(row("a camera away: a start cuts the clamp", Moment::Start).at(away).switches(kClamp, kAll & ~kClamp).onWindow());
    // Stop is unaffected by the missing camera: every output off.
    add(row("a camera away: the stop puts its own levels", Moment::Stop).at(away).switches(0, kAll).onWindow());
    // Back from retraining expects the clamp on instead of off.
    add(row("a camera away: back from retraining the clamp stays cut", Moment::BackTrain).at(away).switches(kClamp));
    // Confirmation turns the alarm off but keeps the clamp on.
    add(row("a camera away: the product alarm's confirmation leaves the clamp cut", Moment::ProductAlarmReset)
            .at(away)
            .switches(kClamp, kAlarm));
    // isNG1OK2 alone would leave all off after a resample; the missing camera expects the clamp
    // on.
    add(row("a camera away, resample done with isNG1OK2: the clamp is cut", Moment::ResampleDone)
            .with([](WizardPara& p) { p.isNG1OK2 = 1; })
            .at(away)
            .switches(kClamp, kAll & ~kClamp));
    // Returned by value; rows appear in the order added.
    return t;
}

}  // namespace outtable
