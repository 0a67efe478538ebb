#pragma once

#include <chrono>
#include <future>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QtGlobal>

#include "httpreactor_mg.h"
#include "rawhttpclient.h"

namespace mgtest {

// Collects the engine's warnings and infos while it lives.
class MessageLog
{
public:
    MessageLog() : _previous(qInstallMessageHandler(&MessageLog::handle))
    {
        QMutexLocker lock(&registry());
        current() = this;
    }
    ~MessageLog()
    {
        qInstallMessageHandler(_previous);
        // A message of another thread in progress ends before the log goes.
        QMutexLocker lock(&registry());
        current() = nullptr;
    }
    QStringList warnings() const
    {
        QMutexLocker lock(&_mutex);
        return _warnings;
    }
    bool warned(const QString& part) const
    {
        for (const QString& w : warnings())
            if (w.contains(part))
                return true;
        return false;
    }

private:
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    // Guards current(): the engine's threads log while a test ends its log.
    static QMutex& registry()
    {
        static QMutex mutex;
        return mutex;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker registered(&registry());
        if (MessageLog* log = current()) {
            if (type == QtWarningMsg) {
                QMutexLocker lock(&log->_mutex);
                log->_warnings << text;
            }
        }
    }
    QtMessageHandler _previous;
    mutable QMutex _mutex;
    QStringList _warnings;
};

// Runs the caller's event loop until `done` holds or the time is up.
template <class Done>
bool spinUntil(Done done, int timeoutMs = 10000)
{
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (!done()) {
        if (QDateTime::currentMSecsSinceEpoch() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A client exchange on its own thread, so the caller's thread can serve queued handlers.
inline std::future<qntest::RawHttpResponse> exchangeAsync(quint16 port, const QByteArray& request)
{
    return std::async(std::launch::async,
                      [port, request] { return qntest::RawHttpClient::exchange(port, request); });
}

template <class T>
bool spinFor(std::future<T>& future, int timeoutMs = 10000)
{
    return spinUntil(
        [&future] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        timeoutMs);
}

}  // namespace mgtest
