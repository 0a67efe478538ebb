#pragma once

#include <QtCore/QDateTime>

// The wall clock, for behaviour that depends on the date (statistics day,
// roll-over, file names). Tests set an override; nothing else does.
class StationClock
{
public:
    static QDateTime currentDateTime();
    static qint64 currentMSecsSinceEpoch();

    static void setOverride(const QDateTime& now);
    static void advance(qint64 msecs);
    static void clearOverride();
    static bool hasOverride();
};

// Milliseconds since the machine booted (CLOCK_BOOTTIME): no clock set by
// hand or by a peer moves it, either way, and it runs on through a suspend,
// so a delay measured on it lasts as long as it says. It means nothing
// across a reboot. Tests set an override; nothing else does.
class BootClock
{
public:
    static qint64 msecs();

    static void setOverride(qint64 msecs);
    static void advance(qint64 msecs);
    static void clearOverride();
};
