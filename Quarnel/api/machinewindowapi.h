#pragma once

#include "installedrole.h"

// What the machine side asks of the main window: a pass of the detection
// cycle after an input change, the outputs, and readying the station for a
// restart or power-off. The main window implements it and installs itself at
// construction; tests install a double from tests/support.
class MachineWindowApi : public InstalledRole<MachineWindowApi>
{
public:
    virtual ~MachineWindowApi() = default;

    // One pass of the detection cycle (`ZoReDavoro::Run`); the machine I/O
    // object calls it after every input change the board reports.
    virtual void Run() = 0;
    // `gpControlIO`: output 0 to 7 of the pending word on (1) or off (0), and
    // publishing the pending word to the I/O board.
    virtual void IOSetOut(int index, int on) = 0;
    virtual void IOFlashOut() = 0;
    // Readies the station for a restart or power-off; returns when done.
    virtual void FLushAll() = 0;
    // Stops the watchdog (clears its run flag, then waits one second).
    virtual void StopWTD() = 0;
};
