#pragma once

#include <QtCore/QDateTime>

// Acts that end or change the whole machine. In desk mode reboot and power-off
// end this program instead: the caller has already flushed (FLushAll), so they
// quit the event loop and main returns, with the worker threads stopped before
// static teardown; without a running event loop they exit the process. The
// clock and touch calibration are only logged.
class SystemActions
{
public:
    virtual ~SystemActions() = default;

    virtual void sync();
    virtual void reboot();
    virtual void powerOff();  // "init 0"
    // "date -s" then "hwclock --systohc"; true only when both ran and exited 0.
    // "date -s" then "hwclock --systohc", both within kClockDeadlineMs.
    static constexpr int kClockDeadlineMs = 3000;
    virtual bool setClock(const QDateTime& localTime);
    virtual bool runTouchCalibration();  // "./tsc" in the program folder
    // Ends the process at once (C library exit), wherever it is called from.
    virtual void exitProcess(int code);

    // Whether a desk-mode reboot or power-off asked the program to end; main
    // does not enter its event loop once it has (a request from a dialog
    // during start-up only leaves that dialog's loop).
    static bool deskEndRequested();

    static SystemActions& instance();
    static void install(SystemActions* actions);  // not owned; nullptr restores

private:
    // Desk mode's stand-in for reboot and power-off.
    void endDeskRun(const char* what);
};
