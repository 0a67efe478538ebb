#pragma once

#include <QtCore/QDateTime>

// Acts that end or change the whole machine. In desk mode reboot and power-off
// end this process cleanly instead (the caller has already flushed), and the
// clock and touch calibration are only logged.
class SystemActions
{
public:
    virtual ~SystemActions() = default;

    virtual void sync();
    virtual void reboot();
    virtual void powerOff();  // "init 0"
    // "date -s" then "hwclock --systohc"; true only when both ran and exited 0.
    virtual bool setClock(const QDateTime& localTime);
    virtual bool runTouchCalibration();  // "./tsc" in the program folder
    virtual void exitProcess(int code);

    static SystemActions& instance();
    static void install(SystemActions* actions);  // not owned; nullptr restores
};
