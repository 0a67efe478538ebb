#pragma once

#include "cycleboxhold.h"
#include "installedrole.h"

// What the alarm actions of the ROI editor page see of the detection cycle
// and what they post to it (CycleInbox). The main window implements it and
// installs itself at construction; tests install a double from tests/support.
class AlarmActionApi : public CycleInbox, public InstalledRole<AlarmActionApi>
{
public:
    ~AlarmActionApi() override = default;

    // Some camera of the detection just judged was NG (`isAnyCameraNG`).
    virtual bool isAnyCameraNG() const = 0;
};
