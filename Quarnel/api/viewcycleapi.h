#pragma once

#include "installedrole.h"

// What the camera views draw of the detection cycle (read only), and what
// they report to it. The main window implements it and installs itself at construction;
// tests install a double from tests/support.
class ViewCycleApi : public InstalledRole<ViewCycleApi>
{
public:
    virtual ~ViewCycleApi() = default;

    // The 2 s result display (`showTimer`) runs: a result is on show.
    virtual bool resultOnShow() const = 0;
    // The delay of detection 0-7 runs (its `timerUpTimers` tick); false for
    // another index. `detectDelayLeft`: seconds of it left.
    virtual bool delayRunning(int detect) const = 0;
    virtual float detectDelayLeft(int detect) const = 0;
    // `isReCheck`: a re-check is pending; `reCheckLeft`: re-checks left per
    // detection slot (0-7).
    virtual int isReCheck() const = 0;
    virtual int reCheckLeft(int slot) const = 0;
    // `gridSize` (lines per side of the grid) and the grid strip's toggle
    // (`gridWidget`'s `gridOn`).
    virtual int gridSize() const = 0;
    virtual bool gridOn() const = 0;
    // `isSafeDoorRun`: 1 while the safety door runs the last detection.
    virtual int isSafeDoorRun() const = 0;
    // A view lost its camera: the cycle hears of it (output 0 on unless
    // stopped) and the lost-camera warning shows. Returns at once.
    virtual void LostCamera() = 0;
    // Modbus status register 20 + camera := state.
    virtual void writeCameraStateToModbus(int camera, int state) = 0;
};
