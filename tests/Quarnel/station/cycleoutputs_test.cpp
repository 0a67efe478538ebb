// The output decision of the detection cycle, row by row: the outputs each
// moment switches, whether it publishes, the pulses it starts and what the
// alarm does.

#include <gtest/gtest.h>

#include "cyclemode.h"
#include "cycleoutputs.h"
#include "globals.h"
#include "outputtable.h"
#include "wizardpara.h"

namespace {

using station::OutputWord;

TEST(CycleOutputs, EveryRowOfTheTable)
{
    const int oldDNum = gDNum;
    for (const outtable::Row& r : outtable::rows()) {
        SCOPED_TRACE(r.name);
        WizardPara p;
        outtable::applyOptions(p, r);
        const OutputWord w = station::outputsFor(r.verdict, station::machineModeOf(p), r.state);
        EXPECT_EQ(w.applyTo(0) & outtable::kAll, r.on) << "switched on";
        EXPECT_EQ(~w.applyTo(outtable::kAll) & outtable::kAll, r.off) << "switched off";
        EXPECT_EQ(w.publish, r.publish);
        EXPECT_EQ(w.ngPulseMs, r.ngPulse);
        EXPECT_EQ(w.closePulseMs, r.closePulse);
        EXPECT_EQ(w.thimblePulseMs, r.thimblePulse);
        EXPECT_EQ(w.resetPulseMs, r.resetPulse);
        EXPECT_EQ(w.clearAlarmMs, r.clearAlarm);
        EXPECT_EQ(w.delayedCutMs, r.delayedCut);
        EXPECT_EQ(w.delayedCutOutput, r.delayedCutOutput);
        EXPECT_EQ(int(w.alarm), int(r.alarm));
    }
    gDNum = oldDNum;
}

// The order of the edits counts where two outputs share a bit (the back
// output): the last edit of a moment wins.
TEST(CycleOutputs, LaterEditOfAnOutputWins)
{
    station::MachineMode m;
    m.isNGAlarmPulse1 = true;
    m.pulse3 = 0;
    station::Verdict v;
    v.moment = station::Moment::Verdict;
    v.ng = false;
    v.detect = 1;
    v.productAlarmReached = true;
    const OutputWord w = station::outputsFor(v, m, station::CycleState{});
    // The good cavity frees the clamp, then the product alarm cuts it again:
    // the clamp keeps that last edit only, before the alarm's.
    ASSERT_EQ(w.count, 2);
    EXPECT_EQ(w.edits[0], (station::OutputEdit{station::kOutClamp, true}));
    EXPECT_EQ(w.edits[1], (station::OutputEdit{station::kOutAlarm, true}));
    EXPECT_EQ(w.applyTo(0) & 1u, 1u);
}

}  // namespace
