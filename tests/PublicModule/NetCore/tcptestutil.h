#pragma once

// Shared by the session and reactor tests: a thread-safe collector of the
// reactors' signals, a view into a reactor's sessions, and a scripted
// python3 peer on loopback.
#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <functional>

#include "tcpreactor.h"
#include "tcpsession.h"
#include "waitfor.h"

namespace tcptest {

// A record as the signals delivered it, with the thread it came on.
struct Seen
{
    QString url;
    QString uuid;
    QByteArray body;
    QJsonObject json;
    QMap<QString, QByteArray> blocks;
    QMap<QString, QString> query;
    QString peer_ip;
    int target_session = 0;
    bool stashed = false;
    QList<TcpTsk_Info> infos;
};

inline Seen seenOf(const CTask_FormData& task, bool stashed = false)
{
    Seen seen;
    seen.url = task.url;
    seen.uuid = task.uuid;
    seen.body = task.body;
    seen.json = task.json;
    seen.blocks = task.blocks;
    seen.query = task.query;
    seen.peer_ip = task.peer_ip;
    seen.target_session = task.target_session;
    seen.stashed = stashed;
    seen.infos = task.tskInfos();
    return seen;
}

// Collects sigRequest and sigResponse of a reactor on the thread that emits
// them; `onRequest` runs there too, before the record is stored.
class Collector
{
public:
    explicit Collector(QVXC::TcpReactor* reactor)
    {
        QObject::connect(reactor, &QVXC::TcpReactor::sigRequest, reactor,
                         [this](CTask_FormData obj) {
                             if (onRequest)
                                 onRequest(obj);
                             QMutexLocker locker(&_mutex);
                             _requests.append(seenOf(obj));
                         },
                         Qt::DirectConnection);
        QObject::connect(reactor, &QVXC::TcpReactor::sigResponse, reactor,
                         [this](CTask_FormData obj, bool stashed) {
                             QMutexLocker locker(&_mutex);
                             _responses.append(seenOf(obj, stashed));
                         },
                         Qt::DirectConnection);
    }

    QList<Seen> requests() const
    {
        QMutexLocker locker(&_mutex);
        return _requests;
    }
    QList<Seen> responses() const
    {
        QMutexLocker locker(&_mutex);
        return _responses;
    }
    bool waitRequests(int n, int timeoutMs = 10000) const
    {
        return qntest::waitFor([&]() { return requests().size() >= n; }, timeoutMs);
    }
    bool waitResponses(int n, int timeoutMs = 10000) const
    {
        return qntest::waitFor([&]() { return responses().size() >= n; }, timeoutMs);
    }

    std::function<void(const CTask_FormData&)> onRequest;

private:
    mutable QMutex _mutex;
    QList<Seen> _requests;
    QList<Seen> _responses;
};

// The sessions of a reactor, for checks the public operations do not show.
template <typename Reactor>
class Probe : public Reactor
{
public:
    using Reactor::Reactor;

    // Live sessions in the map.
    int liveSessions()
    {
        QMutexLocker locker(&this->_sessionMutex);
        int n = 0;
        for (const QPointer<Session>& session : this->_sessions)
            n += session ? 1 : 0;
        return n;
    }
    int mapEntries()
    {
        QMutexLocker locker(&this->_sessionMutex);
        return this->_sessions.size();
    }
    // Reactor thread only.
    Session* session(int id)
    {
        QMutexLocker locker(&this->_sessionMutex);
        return this->_sessions.value(id).data();
    }
};

// A python3 peer running a script written into a temporary folder; it is
// killed when this goes.
class PythonPeer
{
public:
    ~PythonPeer() { stop(); }

    // Starts the script with `args`; waits for it to print "ready".
    bool start(const QString& script, const QStringList& args, int timeoutMs = 10000)
    {
        if (!_dir.isValid())
            return false;
        const QString path = _dir.filePath(QStringLiteral("peer.py"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(script.toUtf8());
        file.close();
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + args);
        if (!_process.waitForStarted(timeoutMs))
            return false;
        return qntest::waitFor([&]() { return output().contains("ready\n"); }, timeoutMs);
    }

    QByteArray output()
    {
        _out += _process.readAllStandardOutput();
        return _out;
    }
    QByteArray errors() { return _process.readAllStandardError(); }
    bool waitOutput(const QByteArray& part, int timeoutMs = 10000)
    {
        return qntest::waitFor([&]() { return output().contains(part); }, timeoutMs);
    }
    void stop()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    QString dir() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _out;
};

}  // namespace tcptest
