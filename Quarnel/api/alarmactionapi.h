#pragma once

#include "cycleevents.h"
#include "installedrole.h"

// What the alarm actions of the ROI editor page see of the detection cycle
// and what they post to it. The main window implements it and installs
// itself at construction; tests install a double from tests/support.
class AlarmActionApi : public InstalledRole<AlarmActionApi>
{
public:
    virtual ~AlarmActionApi() = default;

    // Some camera of the detection just judged was NG (`isAnyCameraNG`).
    virtual bool isAnyCameraNG() const = 0;
    // Posts to the detection cycle (`DetectionCycle::post`).
    virtual void postCycle(CycleEvent event, int index = -1, int extra = 0) = 0;
};
