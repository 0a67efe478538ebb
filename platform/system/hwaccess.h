#pragma once

#include <QtCore/QString>

// The lamp device "/dev/led", the backlight power file and port-I/O rights.
// Lamps, screen and port I/O are driven only in station mode; a desk run logs
// what it would do, whatever its root points at.
class HwAccess
{
public:
    virtual ~HwAccess() = default;

    // Opens "<root>/dev/led" for reading and writing; the descriptor or -1.
    virtual int openLed();
    // Station mode only; false when not made.
    virtual bool ledIoctl(int fd, unsigned long request);
    // Writes "0" (on) or "1" (off) to "<root>/sys/class/backlight/intel_backlight/bl_power".
    // Station mode only; false when not written.
    virtual bool writeBacklightPower(int value);
    // iopl(level); the result of the call, or -1 where it is not made.
    virtual int requestPortIo(int level);

    static QString ledPath();
    static QString backlightPowerPath();

    static HwAccess& instance();
    static void install(HwAccess* access);  // not owned; nullptr restores
};
