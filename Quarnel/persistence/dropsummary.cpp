/*
 * Counts dropped items per camera and turns them into warning lines in the given logging category,
 * held back so that lines come at most one per interval. Every public method takes the mutex;
 * `reportLocked` does the work and expects the mutex to be held already. The very first drop is
 * logged at once because `_told` is not yet valid. After that, a drop is held back until
 * `kIntervalMs` has passed since the previous line.
 */
#include "dropsummary.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>

DropSummary::DropSummary(QString what, int capacity, const QLoggingCategory& category)
    : DropSummary(std::move(what), QStringLiteral("%1 waiting").arg(capacity), category)
{
}

DropSummary::DropSummary(QString what, QString full, const QLoggingCategory& category)
    : _what(std::move(what))
    , _full(std::move(full))
    , _category(category)
{
}

QString DropSummary::boundsText(int capacity, qint64 byteCapacity)
{
    if (byteCapacity <= 0)
        return QStringLiteral("%1 waiting").arg(capacity);
    constexpr qint64 kMiB = 1024 * 1024;
    // Below 1 MiB the exact byte count is shown; otherwise MiB with one decimal, e.g. 160432128
    // gives "153.0 MiB".
    const QString bytes = byteCapacity < kMiB ? QStringLiteral("%1 bytes").arg(byteCapacity)
                                              : QStringLiteral("%1 MiB").arg(double(byteCapacity) / kMiB, 0, 'f', 1);
    return QStringLiteral("%1 waiting or %2 held").arg(capacity).arg(bytes);
}

void DropSummary::add(int camera)
{
    QMutexLocker lock(&_mutex);
    // Any negative camera is folded into -1 so all unknown cameras share one count; being the
    // smallest key, it is listed first.
    ++_untold[camera < 0 ? -1 : camera];
    ++_total;
    reportLocked(false);
}

void DropSummary::report(bool now)
{
    QMutexLocker lock(&_mutex);
    reportLocked(now);
}

int DropSummary::total() const
{
    QMutexLocker lock(&_mutex);
    return _total;
}

void DropSummary::reportLocked(bool now)
{
    // With nothing pending no line is written, even when `now` is set.
    if (_untold.isEmpty() || (!now && _told.isValid() && _told.elapsed() < kIntervalMs))
        return;
    QStringList cameras;
    int sum = 0;
    for (auto it = _untold.cbegin(); it != _untold.cend(); ++it) {
        // Camera keys count from 0 but are shown from 1, e.g. key 2 is "camera 3".
        cameras << (it.key() < 0 ? QStringLiteral("no camera: %1").arg(it.value())
                                 : QStringLiteral("camera %1: %2").arg(it.key() + 1).arg(it.value()));
        sum += it.value();
    }
    if (_category.isWarningEnabled()) {
        QMessageLogger(nullptr, 0, nullptr, _category.categoryName()).warning().noquote()
            << QStringLiteral("%1 dropped, queue full (%2): %3; %4 since the last line, %5 in all")
                   .arg(_what, _full)
                   .arg(cameras.join(QStringLiteral(", ")))
                   .arg(sum)
                   .arg(_total);
    }
    // The counts are cleared and the timer restarted even when warnings are disabled, so the
    // interval keeps running either way.
    _untold.clear();
    _told.start();
}
