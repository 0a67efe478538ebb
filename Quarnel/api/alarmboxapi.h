#pragma once

#include "installedrole.h"

// What the alarm boxes of the widget kit ask the main window to do once the
// operator confirms them. The main window implements it and installs itself
// at construction; tests install a double from tests/support.
class AlarmBoxApi : public InstalledRole<AlarmBoxApi>
{
public:
    virtual ~AlarmBoxApi() = default;

    // The product alarm is confirmed: its outputs (0 and 2) go off and the
    // count of good cavity results in a row starts again.
    virtual void resetProductAlarm() = 0;
    // The box about cycles while stopped is confirmed: detection starts when
    // it is stopped, and the count of those cycles starts again.
    virtual void resumeAfterStoppedCycles() = 0;
    // A power-off follows: the watchdog stops, then everything is flushed.
    // Returns when done.
    virtual void readyForPowerOff() = 0;
};
