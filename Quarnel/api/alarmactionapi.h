#pragma once

#include "installedrole.h"

// What the alarm actions of the ROI editor page ask of the detection cycle.
// The main window implements it and installs itself at construction; tests
// install a double from tests/support.
class AlarmActionApi : public InstalledRole<AlarmActionApi>
{
public:
    virtual ~AlarmActionApi() = default;

    // The delay of `detect` is over at once.
    virtual void endDelay(int detect) = 0;
    // The cameras of `slot` (`detectPendingCams`) are all done; then one
    // camera runs `detect` again and counts as pending in `slot` until done.
    virtual void forgetPendingCams(int slot) = 0;
    virtual void runCameraAgain(int slot, int camera, int detect) = 0;
    // An alarm-bar action changed the result: it is judged again
    // (`CheckNG(true)`), the alarm counting as just cleared.
    virtual void judgeAfterAlarmAction() = 0;
    virtual bool isAnyCameraNG() const = 0;
    virtual void ResetRun() = 0;
};
