#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>

class QObject;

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

    // What a clock change achieved.
    enum class ClockSet {
        NotSet,      // the system clock is as it was
        SystemOnly,  // the system clock moved, the hardware clock was not saved
        Saved,       // both
    };
    // "date -s" then "hwclock --systohc", both within kClockDeadlineMs; the
    // hardware clock only after the system clock took the time.
    static constexpr int kClockDeadlineMs = 3000;
    virtual ClockSet changeClock(const QDateTime& localTime);
    // True only when both clocks took the time.
    bool setClock(const QDateTime& localTime) { return changeClock(localTime) == ClockSet::Saved; }
    // changeClock (of the installed actions) on the clock's own thread, never
    // the caller's: "date" and "hwclock" may each take their whole limit.
    // Clock changes run there one at a time, in the order asked. `done` gets
    // the outcome on the thread of `context` and is dropped when `context`
    // goes first; without a context it runs on the clock's thread.
    static void changeClockOffThread(const QDateTime& localTime, QObject* context,
                                     std::function<void(ClockSet)> done);
    virtual bool runTouchCalibration();  // "./tsc" in the program folder
    // Ends the program with `code` through the end handler. Without one the
    // running event loop is left (main returns), or, before any loop runs,
    // the process exits.
    virtual void exitProcess(int code);

    // Replaces the end handler; an empty one removes it.
    static void setEndHandler(EndHandler handler);

    static SystemActions& instance();
    static void install(SystemActions* actions);  // not owned; nullptr restores

    // Station-wide: an act that changes what the next start runs and then
    // reboots or ends the program (a parameter-group swap from the API, a
    // PLC or the screen; the language, clock, calibration, camera order,
    // update, factory reset, power-off, exit) claims the coming reboot first. The first claim wins; while it stands
    // every other such act finds the reboot pending and changes nothing, so
    // the station boots the one change that was acknowledged.
    static bool claimReboot();
    // The claimed act failed before its reboot: the station runs on as it was.
    static void releaseReboot();
    static bool rebootPending();
    // Runs `then` on the thread of `context` once no act holds the claim:
    // queued at once when none does, else when the holder gives it back. A
    // claim kept for its reboot never ends; `then` is dropped when
    // `context` goes first.
    static void whenRebootReleased(QObject* context, std::function<void()> then);

private:
    // Station mode: the command behind reboot or power-off.
    void runMachineCommand(const char* what, const QString& program, const QStringList& arguments);
};

// The station's reboot claim for one act (SystemActions::claimReboot): held
// from construction when no other act holds it, given back at the end of
// scope unless the act kept it on its way to the reboot.
class RebootClaim
{
public:
    RebootClaim() : _held(SystemActions::claimReboot()) {}
    ~RebootClaim()
    {
        if (_held && !_kept)
            SystemActions::releaseReboot();
    }
    RebootClaim(const RebootClaim&) = delete;
    RebootClaim& operator=(const RebootClaim&) = delete;

    // False: another act's reboot is pending.
    explicit operator bool() const { return _held; }
    void keep() { _kept = true; }
    // The act is done with the next start before its scope ends.
    void release()
    {
        if (_held && !_kept)
            SystemActions::releaseReboot();
        _held = false;
    }

private:
    bool _held;
    bool _kept = false;
};
