#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>

// Acts that end or change the whole machine. In desk mode reboot and power-off
// end this program instead (the caller has already flushed, FLushAll). Every
// end of the program goes through `exitProcess`, which hands it to the end
// handler main installed (its orderly shutdown), so no exit happens inside the
// event loop. The clock and touch calibration are only logged in desk mode.
class SystemActions
{
public:
    // How this program ends, installed by its main: `code` becomes main's
    // result; `failedAction` names a reboot or power-off that did not happen
    // ("reboot", "power-off"), empty for an asked end. Any thread may call it.
    using EndHandler = std::function<void(int code, const QString& failedAction)>;

    // Exit code of a program that ends because a reboot or power-off failed.
    static constexpr int kFailedActionExitCode = 1;

    virtual ~SystemActions() = default;

    virtual void sync();
    // Station mode: a command that fails is logged and ends the program with
    // kFailedActionExitCode, since the caller has already closed the
    // databases; without an end handler it is only logged.
    virtual void reboot();
    virtual void powerOff();  // "init 0"
    // "date -s" then "hwclock --systohc"; true only when both ran and exited 0.
    // "date -s" then "hwclock --systohc", both within kClockDeadlineMs.
    static constexpr int kClockDeadlineMs = 3000;
    virtual bool setClock(const QDateTime& localTime);
    virtual bool runTouchCalibration();  // "./tsc" in the program folder
    // Ends the program with `code` through the end handler. Without one the
    // running event loop is left (main returns), or, before any loop runs,
    // the process exits.
    virtual void exitProcess(int code);

    // Replaces the end handler; an empty one removes it.
    static void setEndHandler(EndHandler handler);

    static SystemActions& instance();
    static void install(SystemActions* actions);  // not owned; nullptr restores

private:
    // Station mode: the command behind reboot or power-off.
    void runMachineCommand(const char* what, const QString& program, const QStringList& arguments);
};
