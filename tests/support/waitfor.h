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

}  // namespace qntest
