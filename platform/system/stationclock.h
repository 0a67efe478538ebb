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
