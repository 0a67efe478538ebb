/*
 * Runs TCP reactors. TcpReactor keeps the map of live sessions under _sessionMutex, relays their
 * request and response signals, matches responses to recorded tasks, and sends records to one
 * session or to every session. TcpCliReactor opens one outgoing connection per start and
 * reconnects when a query for live sessions finds a broken one. TcpServReactor listens and turns
 * each accepted socket into a Session. Start and stop go through the reactor-loop helpers on a
 * pool of one thread, while timers sweep old tasks and dead sessions. post_async records a task
 * and sends it; post_sync also waits in a local event loop for a matching response.
 */
#include "tcpreactor.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "publictools.h"
#include "reactorloop_p.h"
#include "sci_execobj.h"
#include "tcpsession.h"

namespace {

Q_LOGGING_CATEGORY(lcTcpReactor, "quarnel.netcore.tcp.reactor")

QString nextGeneratedTaskId()
{
    // Shared by every reactor of the process; senders on several threads.
    static QAtomicInt _increase_index_task(0);
    // Ids look like "defalut#", then a millisecond timestamp, '#', and a counter that starts at 1.
    return QStringLiteral("defalut#%1#%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")))
        .arg(_increase_index_task.fetchAndAddOrdered(1) + 1);
}

// Every field but the mutex, one after the other.
void copyRecordInto(const CTask_FormData& from, CTask_FormData& to)
{
    // Copying a record into itself returns before the locks, so the same mutex is never locked
    // twice.
    to.copyFieldsFrom(from);
    if (&to == &from)
        return;
    QMutexLocker toLock(&to.tsk_mutex);
    QMutexLocker fromLock(&from.tsk_mutex);
    to.tsk_infos = from.tsk_infos;
}

}  // namespace

namespace QVXC {

// Session ids count from 1 and are shared by every reactor, so no id is 0 or negative.
QAtomicInt TcpReactor::_increase_index_session(0);

// ---- TcpReactor -------------------------------------------------------------

TcpReactor::TcpReactor(QObject* parent)
    : QObject(parent)
    , _socketThreadPool(new QThreadPool)
{
    // One thread, so the reactor loop runs on a single pool thread.
    _socketThreadPool->setMaxThreadCount(1);
    // Registered so that queued connections can carry these types.
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");

    _taskSweepTimer.setInterval(kTaskSweepMs);
    _sessionSweepTimer.setInterval(kSessionSweepMs);
    connect(&_taskSweepTimer, &QTimer::timeout, this, [this]() { sweepTasks(); }, Qt::QueuedConnection);
    // -2 matches no session id, so this sweep only drops map entries whose session is already
    // gone.
    connect(&_sessionSweepTimer, &QTimer::timeout, this, [this]() { remove_ClientSession(-2); },
            Qt::QueuedConnection);
    _taskSweepTimer.start();
    _sessionSweepTimer.start();
}

TcpReactor::~TcpReactor()
{
    _taskSweepTimer.stop();
    _sessionSweepTimer.stop();
    // The derived destructors have stopped the thread; this only waits for
    // a thread that is still ending after a failed start.
    _socketThreadPool->waitForDone();
}

bool TcpReactor::reAction(QHostAddress const& address, unsigned short port)
{
    // The old loop stops before the new address and port are stored, then the loop starts again
    // with them.
    deinitialize();
    _address = address;
    _port = port;
    return initialize();
}

void TcpReactor::blockAllRecvSIG()
{
    // Disconnects every receiver of both signals, including post_sync's waiting slot.
    disconnect(this, &TcpReactor::sigResponse, nullptr, nullptr);
    disconnect(this, &TcpReactor::sigRequest, nullptr, nullptr);
}

bool TcpReactor::initialize()
{
    const netcore_detail::ReactorLoopState state{_loopUp, _startOk, _aliveStamp, _reactorThread};
    return netcore_detail::startReactorLoop(this, _socketThreadPool.data(), state, lcTcpReactor);
}

void TcpReactor::deinitialize()
{
    const netcore_detail::ReactorLoopState state{_loopUp, _startOk, _aliveStamp, _reactorThread};
    netcore_detail::stopReactorLoop(this, _socketThreadPool.data(), state, lcTcpReactor);
}

bool TcpReactor::onReactorThread() const
{
    // True only on the thread the loop helpers recorded as the reactor thread.
    return _reactorThread.loadAcquire() == QThread::currentThread();
}

void TcpReactor::InitSession(Session* session)
{
    if (!session)
        return;
    // DirectConnection: the relay runs on the thread that emits the session's signal, and
    // refreshes the activity stamp.
    connect(session, &Session::sigRequest, this,
            [this](CTask_FormData obj) {
                CTask_FormData task(obj);
                updateSoftCnted();
                emit sigRequest(task);
            },
            Qt::DirectConnection);
    connect(session, &Session::sigResponse, this,
            [this](CTask_FormData obj) {
                CTask_FormData task(obj);
                updateSoftCnted();
                // Taken out in one step: a sweep between a look-up and the
                // take-out would leave a "found" response without its record.
                QSharedPointer<CVariant<TcpTsk_Info>> box = remove_TaskFromList(task.uuid);
                // A response with no recorded task, or whose record has no infos, is still
                // emitted, flagged false.
                if (box && !box->values().isEmpty()) {
                    task.setTskInfos(*box);
                    emit sigResponse(task, true);
                } else {
                    emit sigResponse(task, false);
                }
            },
            Qt::DirectConnection);
    // Handled on the session's own thread, after the emission has unwound:
    // the session goes once none of its work (a file stream's nested loop)
    // is on the stack.
    if (session->socket) {
        connect(session->socket.data(), &QAbstractSocket::stateChanged, session,
                [session](QAbstractSocket::SocketState state) {
                    if (state == QAbstractSocket::ClosingState || state == QAbstractSocket::UnconnectedState)
                        session->closeWhenIdle();
                },
                Qt::QueuedConnection);
    }
}

void TcpReactor::append_ClientSession(void* session_)
{
    // A null pointer is ignored. An existing entry with the same id is replaced.
    auto* session = static_cast<Session*>(session_);
    if (!session)
        return;
    QMutexLocker locker(&_sessionMutex);
    _sessions.insert(session->session_id, QPointer<Session>(session));
}

void TcpReactor::remove_ClientSession(int id)
{
    // -1 removes every session and a positive id removes that one. Any other value only drops
    // entries whose session is gone.
    QList<QPointer<Session>> doomed;
    {
        QMutexLocker locker(&_sessionMutex);
        const QList<int> keys = _sessions.keys();
        for (int key : keys) {
            QPointer<Session> session = _sessions.value(key);
            if (!session) {
                _sessions.remove(key);
            } else if (id == -1 || id == key) {
                // Out of the map first, so no other thread reaches it while
                // it goes.
                _sessions.remove(key);
                doomed.append(session);
            }
        }
    }

    for (const QPointer<Session>& session : doomed) {
        if (!session)
            continue;
        // This loop ends when the session is destroyed.
        QEventLoop wait;
        connect(session.data(), &QObject::destroyed, &wait, [&wait]() { wait.exit(0); });
        if (session->thread() == QThread::currentThread()) {
            const bool idle = !session->isBusy();
            session->closeWhenIdle();
            // A session whose own work is below us on the stack goes when
            // that work returns; waiting here would never end.
            if (!idle)
                continue;
        } else {
            // Called by name, queued onto the thread that owns the session.
            QMetaObject::invokeMethod(session.data(), "closeWhenIdle", Qt::QueuedConnection);
        }
        // If the session is already gone, no destroyed signal can come, so the loop is not
        // entered.
        if (session)
            wait.exec();
    }
}

void TcpReactor::forgetSession(int id, Session* session)
{
    QMutexLocker locker(&_sessionMutex);
    auto it = _sessions.find(id);
    // An entry is erased only when it is empty or still holds this session. A newer session stored
    // under the same id is kept.
    if (it != _sessions.end() && (it->isNull() || it->data() == session))
        _sessions.erase(it);
}

QList<int> TcpReactor::getAliveSession()
{
    QList<int> ids;
    QMutexLocker locker(&_sessionMutex);
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        if (it.value() && it.value()->isWorking())
            ids.append(it.key());
    }
    return ids;
}

void TcpReactor::addSendQueue(CTask_FormData const& task)
{
    // One send object is built for all targets, so a missing uuid is generated only once.
    SCI_ExecObj_Send send(task);
    QList<QPointer<Session>> here;
    {
        QMutexLocker locker(&_sessionMutex);
        QList<QPointer<Session>> targets;
        // -1 sends to every session, -2 to none, and any other value to that id if it is present.
        if (task.target_session == -1) {
            targets = _sessions.values();
        } else if (task.target_session != -2) {
            auto it = _sessions.constFind(task.target_session);
            if (it != _sessions.cend())
                targets.append(it.value());
        }
        for (const QPointer<Session>& session : targets) {
            if (!session)
                continue;
            // Another thread's session only gets a queued call, which is
            // safe while the lock keeps it alive; a write on this thread may
            // stream a file, so it runs after the lock is released.
            if (session->thread() == QThread::currentThread())
                here.append(session);
            else
                session->SlotSendAction(send);
        }
    }
    for (const QPointer<Session>& session : here) {
        if (session)
            session->SlotSendAction(send);
    }
}

bool TcpReactor::post_async(CTask_FormData const& task)
{
    CTask_FormData copy(task);
    if (copy.uuid.isEmpty())
        copy.uuid = nextGeneratedTaskId();
    // Recorded before it goes out, so a fast answer always finds it.
    append_TcpTask(copy);
    addSendQueue(copy);
    // This always returns true, whether or not any session took the task.
    return true;
}

bool TcpReactor::post_sync(CTask_FormData& request, CTask_FormData& response, int timeout)
{
    // With no working session, this returns false at once instead of waiting out the time-out.
    if (getAliveSession().isEmpty())
        return false;
    // The timeout is in milliseconds and must lie between 1 and 60000.
    if (timeout < 1 || timeout > 60000)
        return false;
    // An empty id is contained in every response's id.
    if (request.uuid.isEmpty())
        request.uuid = nextGeneratedTaskId();
    const QString wanted = request.uuid;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer is used from 2 s upward and a precise one below that.
    timer.setTimerType(timeout >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, [&loop]() {
        if (loop.isRunning())
            loop.exit(0);
    });
    const QMetaObject::Connection match = connect(
        this, &TcpReactor::sigResponse, &loop,
        [&loop, &response, wanted](CTask_FormData obj, bool) {
            if (!loop.isRunning())
                return;
            // Containment, not equality: request "abc" matches a response id of "abc" and also one
            // of "xabc#1".
            if (!obj.uuid.contains(wanted))
                return;
            copyRecordInto(obj, response);
            loop.exit(1);
        },
        Qt::QueuedConnection);

    timer.start(timeout);
    // Recorded and sent only after the timer and the match connection exist, so a fast answer is
    // not missed.
    append_TcpTask(request);
    addSendQueue(request);
    const int result = loop.exec();
    timer.stop();
    disconnect(match);
    // The result is 1 only when a matching response ended the loop; a time-out exits with 0.
    return result != 0;
}

void TcpReactor::updateSoftCnted()
{
    // Millisecond stamp of the latest session activity.
    _softCnted.storeRelease(gettimeofday_ms());
}

// ---- TcpCliReactor ----------------------------------------------------------

TcpCliReactor::TcpCliReactor(QObject* parent)
    : TcpReactor(parent)
{
}

TcpCliReactor::~TcpCliReactor()
{
    deinitialize();
    // Sessions are removed after the loop has stopped.
    remove_ClientSession(-1);
}

bool TcpCliReactor::isRunning() const
{
    // Running while the single pool thread is busy, which means while the reactor loop is up.
    return _socketThreadPool->activeThreadCount() > 0;
}

QList<int> TcpCliReactor::getAliveSession()
{
    QList<int> ids;
    bool broken = false;
    {
        QMutexLocker locker(&_sessionMutex);
        for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
            if (!it.value())
                continue;
            if (it.value()->isWorking())
                ids.append(it.key());
            else
                broken = true;
        }
    }
    // The reconnection restarts the reactor thread, which takes
    // _sessionMutex itself; it cannot run on that thread.
    if (broken && !onReactorThread() && reAction(_address, _port))
        ids = TcpReactor::getAliveSession();
    return ids;
}

bool TcpCliReactor::onStart()
{
    QMutexLocker locker(&_sessionMutex);
    // waitForConnected blocks this thread for at most kConnectWaitMs.
    QPointer<CQTcpSocket> socket = new CQTcpSocket();
    socket->connectToHost(_address, _port, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectWaitMs)) {
        // No loop runs on this thread afterwards to serve a deferred delete.
        delete socket.data();
        return false;
    }
    // Released here because append_ClientSession takes _sessionMutex again.
    locker.unlock();

    updateSoftCnted();
    const int id = _increase_index_session.fetchAndAddOrdered(1) + 1;
    auto* session = new Session(this, socket.data(), id);
    InitSession(session);
    append_ClientSession(session);
    return true;
}

void TcpCliReactor::onFinish()
{
    remove_ClientSession(-1);
}

bool TcpCliReactor::hasSession()
{
    QMutexLocker locker(&_sessionMutex);
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        if (it.value())
            return true;
    }
    return false;
}

// ---- TcpServReactor ---------------------------------------------------------

TcpServReactor::TcpServReactor(QObject* parent)
    : TcpReactor(parent)
{
}

TcpServReactor::~TcpServReactor()
{
    deinitialize();
    _server.reset();
}

bool TcpServReactor::isRunning() const
{
    // Running only while listening and while the loop's alive stamp is no more than 199 behind
    // curtime_qint64_2_int.
    return _listening.loadAcquire() && curtime_qint64_2_int() - _aliveStamp.loadAcquire() <= 199;
}

bool TcpServReactor::onStart()
{
    {
        QMutexLocker locker(&_sessionMutex);
        _server.reset(new CQTcpServer());
    }
    // DirectConnection: accepting runs on the listener's thread each time it signals a new
    // connection.
    connect(_server.data(), &QTcpServer::newConnection, _server.data(), [this]() { acceptPending(); },
            Qt::DirectConnection);
    if (!_server->listen(_address, _port)) {
        // A failed listen leaves no server, and the start reports false.
        _server.reset();
        return false;
    }
    _listening.storeRelease(1);
    return true;
}

void TcpServReactor::acceptPending()
{
    // Drains every pending connection, since one signal may stand for several.
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket* socket = _server->nextPendingConnection();
        if (!socket)
            break;
        // The session owns the socket, not the listener.
        socket->setParent(nullptr);
        updateSoftCnted();
        const int id = _increase_index_session.fetchAndAddOrdered(1) + 1;
        auto* session = new Session(this, socket, id);
        InitSession(session);
        append_ClientSession(session);
    }
}

void TcpServReactor::onFinish()
{
    // Cleared first, so isRunning reports false while sessions are being closed.
    _listening.storeRelease(0);
    remove_ClientSession(-1);
    if (_server)
        _server->close();
    _server.reset();
}

}  // namespace QVXC
