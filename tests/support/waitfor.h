#pragma once

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtGlobal>

namespace qntest {

// How many times slower this build runs than a plain one: the sanitizer
// build's factor (QUARNEL_SANITIZE_TIMEOUT_FACTOR), 1 otherwise, unless
// QUARNEL_TEST_SLOWDOWN in the environment names another. Upper bounds on
// time (deadlines, GUI gaps, elapsed limits) stretch by it; lower bounds
// stay, since nothing runs early because of it.
int slowdown();

inline int scaled(int ms)
{
    return ms * slowdown();
}

// Processes events until `condition` holds or `timeoutMs` (scaled) pass;
// returns the final value. Use with ASSERT_TRUE/EXPECT_TRUE: Qt's QTRY_* macros report
// to QtTest, not to GoogleTest, and a timeout would pass unnoticed.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(qint64(scaled(timeoutMs)));
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// What an open box does while the operator reads it: runs an event loop of
// its own, one level deeper than the caller, until `condition` holds or
// the deadline passes; returns the final value.
template <typename Condition>
bool boxLoopFor(Condition condition, QDeadlineTimer deadline)
{
    QEventLoop box;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (condition() || deadline.hasExpired())
            box.quit();
    });
    poll.start();
    if (!condition())
        box.exec();
    return condition();
}

// The same until `condition` holds, waiting at most `timeoutMs` (scaled).
template <typename Condition>
bool boxLoop(Condition condition, int timeoutMs)
{
    return boxLoopFor(condition, QDeadlineTimer(qint64(scaled(timeoutMs))));
}

// A box the operator keeps open for exactly `ms`, not stretched by the
// build's slowdown: its length is set against the station's own timers (a
// delay that must outlast it, a clear due inside it).
inline void holdBox(int ms)
{
    boxLoopFor([] { return false; }, QDeadlineTimer(qint64(ms)));
}

// waitFor that also runs deferred deletes, which processEvents leaves to the
// event loop they were asked in.
template <typename Condition>
bool settle(Condition condition, int timeoutMs = 5000)
{
    return waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        timeoutMs);
}

}  // namespace qntest
