#pragma once

#include <QtCore/QString>

// The lamp device "/dev/led", the backlight power file and port-I/O rights.
class HwAccess
{
public:
    virtual ~HwAccess() = default;

    // Opens "<root>/dev/led" for reading and writing; the descriptor or -1.
    virtual int openLed();
    virtual bool ledIoctl(int fd, unsigned long request);
    // Writes "0" (on) or "1" (off) to "<root>/sys/class/backlight/intel_backlight/bl_power".
    virtual bool writeBacklightPower(int value);
    // iopl(level); the result of the call, or -1 where it is not made.
    virtual int requestPortIo(int level);

    static QString ledPath();
    static QString backlightPowerPath();

    static HwAccess& instance();
    static void install(HwAccess* access);  // not owned; nullptr restores
};
