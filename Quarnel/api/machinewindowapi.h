#pragma once

#include "installedrole.h"

// What the machine side asks of the main window: a pass of the detection
// cycle after an input change, and readying the station for a restart or
// power-off. Outputs are the cycle's alone. The main window implements it and installs itself at
// construction; tests install a double from tests/support.
class MachineWindowApi : public InstalledRole<MachineWindowApi>
{
public:
    virtual ~MachineWindowApi() = default;

    // A pass of the detection cycle (`Run`, posted to it); the machine I/O
    // object calls it after every input change the board reports.
    virtual void Run() = 0;
    // Readies the station for a restart or power-off; returns when done.
    virtual void FLushAll() = 0;
    // Stops the watchdog (clears its run flag, then waits one second).
    virtual void StopWTD() = 0;
};
