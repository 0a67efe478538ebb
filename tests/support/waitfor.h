#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

namespace qntest {

// Processes events until `condition` holds or `timeoutMs` pass; returns the
// final value. Use with ASSERT_TRUE/EXPECT_TRUE: Qt's QTRY_* macros report
// to QtTest, not to GoogleTest, and a timeout would pass unnoticed.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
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
