#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>

class QLoggingCategory;

// What a full queue refused or dropped, per camera, told in one form for
// every writer of pictures: the first drop of a run at once, then at most one
// line a second summing the cameras and counts since the last line. Under a
// burst a line per drop would bury the log. Any thread.
class DropSummary
{
public:
    static constexpr int kIntervalMs = 1000;

    // `what`: the things dropped ("result pictures"); `capacity`: how many
    // the queue holds when it is full.
    DropSummary(QString what, int capacity, const QLoggingCategory& category);
    // The same for a queue with bounds of its own: `full` says what it
    // holds when it is full ("18 waiting or 153.0 MiB held").
    DropSummary(QString what, QString full, const QLoggingCategory& category);
    // What a queue of `capacity` jobs and `byteCapacity` bytes (0: no byte
    // bound) holds when full, in the form of `full`.
    static QString boundsText(int capacity, qint64 byteCapacity);

    // One dropped for `camera` (from 0; -1 when no camera is known).
    void add(int camera);
    // Logs the drops not told yet once a second has passed since the last
    // line, or at once with `now` (the queue drained, the writer stops).
    void report(bool now);

    int total() const;

private:
    void reportLocked(bool now);

    const QString _what;
    const QString _full;
    const QLoggingCategory& _category;
    mutable QMutex _mutex;
    QMap<int, int> _untold;  // camera -> drops since the last line
    int _total = 0;
    QElapsedTimer _told;     // since the last line
};
