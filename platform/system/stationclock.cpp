#include "stationclock.h"

#include <QtCore/QMutex>

namespace {
QMutex gMutex;
QDateTime gOverride;
}

QDateTime StationClock::currentDateTime()
{
    QMutexLocker lock(&gMutex);
    return gOverride.isValid() ? gOverride : QDateTime::currentDateTime();
}

qint64 StationClock::currentMSecsSinceEpoch()
{
    // Without an override no local time is needed: the network stack stamps
    // every message with this, and local-time conversion is not cheap.
    QMutexLocker lock(&gMutex);
    return gOverride.isValid() ? gOverride.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void StationClock::setOverride(const QDateTime& now)
{
    QMutexLocker lock(&gMutex);
    gOverride = now;
}

void StationClock::advance(qint64 msecs)
{
    QMutexLocker lock(&gMutex);
    if (gOverride.isValid())
        gOverride = gOverride.addMSecs(msecs);
}

void StationClock::clearOverride()
{
    QMutexLocker lock(&gMutex);
    gOverride = QDateTime();
}

bool StationClock::hasOverride()
{
    QMutexLocker lock(&gMutex);
    return gOverride.isValid();
}
