/*
 * Serves wall-clock and boot-clock readings, each of which a test can replace with an override.
 * Both overrides live in file-level state under one shared mutex. The wall override is a QDateTime
 * that stays fixed until advance() or clearOverride() changes it. The boot override is a flag plus
 * a millisecond count. For both clocks, advance() does nothing while no override is set.
 */
#include "stationclock.h"

#include <QtCore/QMutex>

#include <time.h>

namespace {
QMutex gMutex;
QDateTime gOverride;
bool gBootOverridden = false;
qint64 gBootOverride = 0;
}

QDateTime StationClock::currentDateTime()
{
    QMutexLocker lock(&gMutex);
    // An invalid QDateTime means no override is set.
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

qint64 BootClock::msecs()
{
    {
        // The lock is scoped so that clock_gettime runs unlocked.
        QMutexLocker lock(&gMutex);
        if (gBootOverridden)
            return gBootOverride;
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // For example, 5 s and 250,000,000 ns give 5250 ms; leftover nanoseconds are truncated.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void BootClock::setOverride(qint64 msecs)
{
    QMutexLocker lock(&gMutex);
    gBootOverridden = true;
    gBootOverride = msecs;
}

void BootClock::advance(qint64 msecs)
{
    QMutexLocker lock(&gMutex);
    if (gBootOverridden)
        gBootOverride += msecs;
}

void BootClock::clearOverride()
{
    QMutexLocker lock(&gMutex);
    gBootOverridden = false;
    gBootOverride = 0;
}
