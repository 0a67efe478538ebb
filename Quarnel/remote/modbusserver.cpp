#include "modbusserver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>
#include <QtCore/QSemaphore>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>

#include "stationsettings.h"

Q_LOGGING_CATEGORY(lcModbus, "quarnel.remote.modbus")

namespace {

// Read at most this much per readiness; the loop comes back for the rest.
constexpr int kReceiveChunk = 16384;
// Room for the answers to one arrival of ordinary size.
constexpr int kAnswerReserve = 4096;

// Calls its handler straight from its own event.
class Notifier : public QSocketNotifier
{
public:
    Notifier(qintptr fd, Type type, std::function<void()> handler)
        : QSocketNotifier(fd, type), _handler(std::move(handler))
    {
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::SockAct || e->type() == QEvent::SockClose) {
            _handler();
            return true;
        }
        return QSocketNotifier::event(e);
    }

private:
    std::function<void()> _handler;
};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keep-alive probes tell a peer that went away without a word (power cut,
// pulled cable) from a quiet one.
void keepAlive(int fd)
{
    const int on = 1;
    const int idle = ModbusServer::kKeepAliveIdleS;
    const int interval = ModbusServer::kKeepAliveIntervalS;
    const int probes = ModbusServer::kKeepAliveProbes;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Sends what the socket takes now: the bytes sent, or -1 when the connection
// is lost.
qint64 sendSome(qintptr fd, const char* data, qint64 size)
{
    qint64 sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(int(fd), data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return sent;
}

}  // namespace

// One client on a non-blocking socket of its own. The server thread reads and
// writes it directly: one recv per arrival and one send for its answers. A
// buffered QTcpSocket asks for the size, copies every byte once more and turns
// its write notifier on and off for each answer, which wakes the loop a second
// time; per request that is three times the system calls.
// The write notifier is only on while answers wait for room in the socket.
class ModbusServer::Connection : public QObject
{
public:
    Connection(ModbusServer* server, qintptr descriptor)
        : QObject(server->_tcpServer.get()),
          fd(descriptor),
          _server(server),
          _reader(descriptor, QSocketNotifier::Read, [server, this] { server->onEvent(Event::Readable, this); })
    {
        ::fcntl(int(fd), F_SETFL, ::fcntl(int(fd), F_GETFL) | O_NONBLOCK);
        // Answers are small and awaited one by one: send them at once.
        const int on = 1;
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        keepAlive(int(fd));
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
            peerAddress = QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
            if (peer.ss_family == AF_INET)
                peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
            else if (peer.ss_family == AF_INET6)
                peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        }
        // One host whether it came over IPv4 or as an IPv4-mapped IPv6 peer.
        bool isV4 = false;
        const quint32 v4 = peerAddress.toIPv4Address(&isV4);
        host = isV4 ? QHostAddress(v4).toString() : peerAddress.toString();
        ++server->_connectionCount;
    }

    ~Connection() override
    {
        close();
        --_server->_connectionCount;
    }

    // Stops watching the socket and closes it; the object goes later.
    void close()
    {
        _reader.setEnabled(false);
        if (_writer)
            _writer->setEnabled(false);
        if (fd >= 0)
            ::close(int(fd));
        fd = -1;
    }

    // Reads nothing while an answer waits for the station: what the client
    // sends meanwhile stays in the socket, in order.
    void pauseReading(bool pause)
    {
        if (fd >= 0)
            _reader.setEnabled(!pause);
    }

    // Whether a request came on it since `since` (its host polls).
    bool polledSince(qint64 since) const { return lastRequestMs > 0 && lastRequestMs >= since; }

    // Watches for room in the socket while answers wait in `unsent`.
    void waitForRoom(bool wait)
    {
        if (!_writer) {
            if (!wait)
                return;
            _writer = std::make_unique<Notifier>(fd, QSocketNotifier::Write,
                                                 [this] { _server->onEvent(Event::Writable, this); });
        }
        if (_writer->isEnabled() != wait)
            _writer->setEnabled(wait);
    }

    qintptr fd;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    QString host;  // the peer's address as one host
    qint64 lastActiveMs = nowMs();  // the last byte received or sent
    qint64 lastRequestMs = 0;       // the last complete request
    ModbusFrameBuffer received;
    QByteArray unsent;  // answers the socket has not taken yet
    // A write answer that waits for the station (its ticket, 0: none); the
    // frames after it wait in `received`.
    quint64 heldTicket = 0;
    QByteArray heldAnswer;
    // A write the station is asked about before it is stored (its ticket,
    // 0: none); the frames after it wait in `received` too.
    quint64 askedTicket = 0;
    ModbusFrame askedFrame;

    // Whether the connection waits for the station.
    bool waitsForStation() const { return heldTicket != 0 || askedTicket != 0; }
    // Starts or stops the bound of a wait for the station.
    void timeWait(bool start, int ms)
    {
        if (!start) {
            if (_late)
                _late->stop();
            return;
        }
        if (!_late) {
            _late = new QTimer(this);
            _late->setSingleShot(true);
            QObject::connect(_late, &QTimer::timeout, this, [this] { _server->onEvent(Event::StationLate, this); });
        }
        _late->start(ms);
    }

private:
    ModbusServer* _server;
    Notifier _reader;
    std::unique_ptr<Notifier> _writer;
    QTimer* _late = nullptr;
};

ModbusServer::ModbusServer()
    : QObject(nullptr),
      _socketThreadPool(std::make_shared<QThreadPool>()),
      _statusRegisters(kRegisterCount, 0),
      _commandRegisters(kRegisterCount, 0),
      _answeredWhenHandled(kRegisterCount, false),
      _refusedWhileBusy(kRegisterCount, false),
      _toldTicket(kRegisterCount, 0)
{
    qRegisterMetaType<QList<int>>("QList<int>");
    _socketThreadPool->setMaxThreadCount(1);

    const StationSettings settings;
    const QString address = settings.modbusAddress();
    _address = address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address);
    _port = static_cast<quint16>(settings.modbusPort());
}

ModbusServer::~ModbusServer()
{
    if (isRunning())
        deinitialize();
    _socketThreadPool->waitForDone();
}

bool ModbusServer::reAction(const QHostAddress& address, quint16 port)
{
    deinitialize();
    _address = address;
    _port = port;
    return initialize();
}

bool ModbusServer::initialize()
{
    // A second loop would wait behind the first on the one-thread pool.
    if (isRunning())
        return true;
    QSemaphore started(0);
    _socketThreadPool->start([this, &started] { runLoop(&started); });
    started.acquire();
    return isRunning();
}

void ModbusServer::deinitialize()
{
    if (!isRunning())
        return;
    emit readyToClose();
    // Called from the server thread itself the loop ends once control returns
    // to it; waiting here would never end.
    if (QThread::currentThread() == _serverThread.load())
        return;
    if (_socketThreadPool->activeThreadCount() > 0 && !_socketThreadPool->waitForDone())
        qCInfo(lcModbus) << "socketThreadPool_->waitForDone error!";
}

bool ModbusServer::isRunning() const
{
    return _running.load();
}

void ModbusServer::writeData(int index, quint16 value)
{
    if (index < 0 || index >= kRegisterCount)
        return;
    QMutexLocker lock(&registerLock);
    _statusRegisters[index] = value;
}

void ModbusServer::writeData(int start, const QVector<quint16>& values)
{
    QMutexLocker lock(&registerLock);
    for (int i = 0; i < values.size(); ++i) {
        const qint64 index = qint64(start) + i;
        if (index >= kRegisterCount)
            break;
        if (index >= 0)
            _statusRegisters[int(index)] = values.at(i);
    }
}

void ModbusServer::readData(int index, quint16& value) const
{
    if (index < 0 || index >= kRegisterCount)
        return;
    QMutexLocker lock(&registerLock);
    value = _commandRegisters.at(index);
}

QVector<quint16> ModbusServer::readData(int start, int count) const
{
    QVector<quint16> values;
    if (start >= kRegisterCount || count < 1)
        return values;
    values.resize(count);
    QMutexLocker lock(&registerLock);
    for (int i = 0; i < count; ++i) {
        const qint64 index = qint64(start) + i;
        if (index >= 0 && index < kRegisterCount)
            values[i] = _commandRegisters.at(int(index));
    }
    return values;
}

void ModbusServer::answerWhenHandled(const QVector<int>& registers)
{
    QMutexLocker lock(&registerLock);
    for (int index : registers) {
        if (index >= 0 && index < kRegisterCount)
            _answeredWhenHandled[index] = true;
    }
}

void ModbusServer::refuseWhileBusy(const QVector<int>& registers, std::function<bool()> busy,
                                   std::function<bool(int, quint16)> refuse)
{
    QMutexLocker lock(&registerLock);
    for (int index : registers) {
        if (index >= 0 && index < kRegisterCount)
            _refusedWhileBusy[index] = true;
    }
    _busy = std::move(busy);
    _refuse = std::move(refuse);
}

void ModbusServer::runLoop(QSemaphore* started)
{
    QEventLoop loop;
    // Lives on the server thread, so readyToClose arrives here as a posted event.
    QObject context;
    connect(this, &ModbusServer::readyToClose, &context,
            [this] { onEvent(Event::Stop, nullptr); }, Qt::QueuedConnection);
    connect(this, &ModbusServer::sigWriteHandled, &context, [this](quint64 ticket) { writesHandled(ticket); },
            Qt::QueuedConnection);
    connect(this, &ModbusServer::sigWriteDecided, &context, [this](quint64 ticket, bool refused) {
        for (const auto& entry : _connections) {
            if (entry.second->askedTicket == ticket) {
                onEvent(refused ? Event::WriteRefused : Event::WriteAllowed, entry.second);
                return;
            }
        }
    }, Qt::QueuedConnection);
    _loop = &loop;
    _serverThread = QThread::currentThread();
    const bool listening = onStart();
    started->release();  // `started` is gone once initialize() returns
    if (listening) {
        loop.exec();
        onFinish();
    }
    _loop = nullptr;
    _serverThread = nullptr;
}

bool ModbusServer::onStart()
{
    _tcpServer = std::make_unique<QTcpServer>();
    if (!_tcpServer->listen(_address, _port)) {
        _tcpServer.reset();
        return false;
    }
    // The listening socket is QTcpServer's; accepting is the server's own.
    // QTcpServer keeps the first error of its socket for good: once an
    // accept found nothing waiting, a later EMFILE passes for "try again"
    // and it spins on the pending client, and had it seen EMFILE first it
    // would stop accepting for good.
    _tcpServer->pauseAccepting();
    _acceptor = new Notifier(_tcpServer->socketDescriptor(), QSocketNotifier::Read,
                             [this] { onEvent(Event::NewConnection, nullptr); });
    // Goes with the listening socket.
    _idleTimer = new QTimer(_tcpServer.get());
    _idleTimer->setInterval(std::clamp(_idleLimitMs.load() / 10, 20, 60000));
    connect(_idleTimer, &QTimer::timeout, _tcpServer.get(), [this] { onEvent(Event::IdleSweep, nullptr); });
    _idleTimer->start();
    if (_answers.capacity() == 0)
        _answers.reserve(kAnswerReserve);
    _running = true;
    return true;
}

void ModbusServer::onFinish()
{
    // The client connections are children of the listening socket and go with it.
    _connections.clear();
    _idleTimer = nullptr;
    // Before the socket it watches closes.
    delete _acceptor;
    _acceptor = nullptr;
    _tcpServer.reset();
    // The station's word on writes of this loop comes to no one now: no
    // later write may wait for it.
    _handledTicket = _lastTicket;
    _running = false;
}

void ModbusServer::onEvent(Event event, Connection* connection)
{
    switch (event) {
    case Event::Stop:
        if (_loop)
            _loop->quit();
        break;
    case Event::NewConnection:
        acceptConnections();
        break;
    case Event::AcceptRetry:
        _acceptor->setEnabled(true);
        break;
    case Event::IdleSweep:
        closeIdle();
        break;
    case Event::Readable:
        readRequests(connection);
        break;
    case Event::Writable:
        send(connection);
        break;
    case Event::WriteHandled:
        releaseHeld(connection);
        break;
    case Event::WriteAllowed:
    case Event::WriteRefused:
        decided(connection, event == Event::WriteRefused, false);
        break;
    case Event::StationLate:
        if (connection->askedTicket != 0) {
            decided(connection, true, true);
        } else if (connection->heldTicket != 0) {
            // Answered now, so the client does not write it again; the
            // station still handles the write when it gets to it.
            qCInfo(lcModbus) << "answering" << connection->peerAddress.toString() << "before the station has"
                             << "handled its write: it did not within" << _stationWaitMs.load() << "ms";
            releaseHeld(connection);
        }
        break;
    }
}

void ModbusServer::releaseHeld(Connection* connection)
{
    // The held answer goes first, then what came after it.
    _answers.resize(0);
    _answers.append(connection->heldAnswer);
    connection->heldAnswer.clear();
    connection->heldTicket = 0;
    connection->timeWait(false, 0);
    connection->pauseReading(false);
    answerFrames(connection);
}

void ModbusServer::writesHandled(quint64 ticket)
{
    // Tickets are handled in the order they were given.
    _handledTicket = std::max(_handledTicket, ticket);
    std::vector<Connection*> waiting;
    for (const auto& entry : _connections) {
        if (entry.second->heldTicket != 0 && entry.second->heldTicket <= ticket)
            waiting.push_back(entry.second);
    }
    for (Connection* connection : waiting) {
        if (_connections.count(connection->fd) != 0)
            onEvent(Event::WriteHandled, connection);
    }
}

void ModbusServer::acceptConnections()
{
    const int listening = int(_tcpServer->socketDescriptor());
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS): the
            // client waits in the backlog. Accepting goes on a little
            // later, when closed connections have given theirs back.
            qCWarning(lcModbus) << "accepting paused:" << std::strerror(errno) << "- trying again in"
                                << kAcceptRetryMs << "ms";
            _acceptor->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, _tcpServer.get(), [this] { onEvent(Event::AcceptRetry, nullptr); });
            return;
        }
        auto* connection = new Connection(this, fd);
        if (int(_connections.size()) >= kMaxConnections) {
            Connection* quiet = roomFor(connection);
            if (!quiet) {
                qCWarning(lcModbus) << "refusing" << connection->peerAddress.toString() << connection->peerPort
                                    << "- all" << kMaxConnections << "connections are the last of hosts that poll";
                delete connection;
                continue;
            }
            qCInfo(lcModbus) << "closing" << quiet->peerAddress.toString() << quiet->peerPort
                             << "to make room for" << connection->peerAddress.toString();
            releaseConnection(quiet);
        }
        qCDebug(lcModbus) << QStringLiteral("connect ip: %1, port:%2")
                                 .arg(connection->peerAddress.toString())
                                 .arg(connection->peerPort);
        _connections.emplace(fd, connection);
    }
}

ModbusServer::Connection* ModbusServer::roomFor(const Connection* newcomer) const
{
    // A burst of connections from one host takes from that host's own: a
    // PLC that polls on its one connection is never cut for it.
    QHash<QString, int> perHost;
    for (const auto& entry : _connections)
        ++perHost[entry.second->host];
    ++perHost[newcomer->host];
    const qint64 pollingSince = nowMs() - kPollingWindowMs;
    Connection* chosen = nullptr;
    int chosenHostCount = 0;
    for (const auto& entry : _connections) {
        Connection* candidate = entry.second;
        const int hostCount = perHost[candidate->host];
        if (hostCount == 1 && candidate->polledSince(pollingSince))
            continue;
        if (!chosen || hostCount > chosenHostCount
            || (hostCount == chosenHostCount && candidate->lastActiveMs < chosen->lastActiveMs)) {
            chosen = candidate;
            chosenHostCount = hostCount;
        }
    }
    return chosen;
}

void ModbusServer::closeIdle()
{
    const qint64 now = nowMs();
    const qint64 limit = _idleLimitMs.load();
    std::vector<Connection*> silent;
    for (const auto& entry : _connections) {
        if (now - entry.second->lastActiveMs >= limit)
            silent.push_back(entry.second);
    }
    for (Connection* connection : silent) {
        qCInfo(lcModbus) << "closing" << connection->peerAddress.toString() << connection->peerPort
                         << "after" << limit / 1000 << "s without a byte";
        releaseConnection(connection);
    }
}

void ModbusServer::readRequests(Connection* connection)
{
    char bytes[kReceiveChunk];
    const ssize_t received = ::recv(int(connection->fd), bytes, sizeof bytes, 0);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (received <= 0) {  // the client has gone (or its keep-alive failed)
        releaseConnection(connection);
        return;
    }
    connection->lastActiveMs = nowMs();
    connection->received.append(bytes, int(received));

    // The answers to everything that arrived go out together.
    _answers.resize(0);
    answerFrames(connection);
}

void ModbusServer::answerFrames(Connection* connection)
{
    while (!connection->waitsForStation()) {
        const ModbusFrameBuffer::Result result = connection->received.next(&_frame);
        if (result == ModbusFrameBuffer::Result::NeedMore)
            break;
        if (result == ModbusFrameBuffer::Result::Broken) {
            qCInfo(lcModbus) << "closing" << connection->peerAddress.toString()
                             << "after a frame length no Modbus frame has";
            releaseConnection(connection);
            return;
        }
        connection->lastRequestMs = nowMs();
        answer(_frame, connection);
    }
    if (_answers.isEmpty())
        return;
    if (connection->unsent.isEmpty()) {
        const qint64 sent = sendSome(connection->fd, _answers.constData(), _answers.size());
        if (sent < 0) {
            releaseConnection(connection);
            return;
        }
        if (sent < _answers.size())
            connection->unsent.append(_answers.constData() + sent, _answers.size() - int(sent));
    } else {
        connection->unsent.append(_answers);
    }
    if (connection->unsent.size() > kMaxUnsentBytes) {
        qCInfo(lcModbus) << "closing" << connection->peerAddress.toString()
                         << "which does not read its answers";
        releaseConnection(connection);
        return;
    }
    if (!connection->unsent.isEmpty())
        connection->waitForRoom(true);
}

void ModbusServer::answer(const ModbusFrame& frame, Connection* connection)
{
    const ModbusRequest request = modbus::parseRequest(frame);
    switch (request.kind) {
    case ModbusRequest::Kind::None:
        return;
    case ModbusRequest::Kind::Unsupported: {
        const int at = _answers.size();
        _answers.resize(at + modbus::kExceptionAnswerSize);
        modbus::putIllegalFunctionAnswer(_answers.data() + at, frame, request.function);
        return;
    }
    case ModbusRequest::Kind::Read: {
        const int count = modbus::readAnswerCount(request.start, request.quantity, kRegisterCount);
        if (count < 0)
            return;
        const int at = _answers.size();
        _answers.resize(at + modbus::readAnswerSize(count));
        QMutexLocker lock(&registerLock);
        modbus::putReadAnswer(_answers.data() + at, frame, _statusRegisters.constData() + request.start, count);
        return;
    }
    case ModbusRequest::Kind::Write: {
        if (request.start >= kRegisterCount)
            return;
        const int end = std::min<int>(request.start + request.values.size(), kRegisterCount);
        std::function<bool()> busy;
        std::function<bool(int, quint16)> refuse;
        {
            QMutexLocker lock(&registerLock);
            for (int index = request.start; index < end && !busy; ++index) {
                if (_refusedWhileBusy.at(index)) {
                    busy = _busy;
                    refuse = _refuse;
                }
            }
        }
        if (busy && busy()) {
            // Only the station can tell whether the values change what it
            // is busy with; nothing is stored before it has.
            askStation(frame, request, connection, refuse);
            return;
        }
        applyWrite(frame, request, connection);
        return;
    }
    }
}

void ModbusServer::askStation(const ModbusFrame& frame, const ModbusRequest& request, Connection* connection,
                              const std::function<bool(int, quint16)>& refuse)
{
    QVector<QPair<int, quint16>> asked;
    {
        const int end = std::min<int>(request.start + request.values.size(), kRegisterCount);
        QMutexLocker lock(&registerLock);
        for (int index = request.start; index < end; ++index) {
            if (_refusedWhileBusy.at(index))
                asked.append({index, request.values.at(index - request.start)});
        }
    }
    connection->askedFrame = frame;
    connection->askedTicket = ++_lastTicket;
    connection->pauseReading(true);
    connection->timeWait(true, _stationWaitMs.load());
    const quint64 ticket = connection->askedTicket;
    QMetaObject::invokeMethod(
        this,
        [this, ticket, asked, refuse] {
            bool refused = !refuse;
            for (const auto& register_ : asked)
                refused = refused || refuse(register_.first, register_.second);
            emit sigWriteDecided(ticket, refused);
        },
        Qt::QueuedConnection);
}

void ModbusServer::decided(Connection* connection, bool refused, bool late)
{
    const ModbusFrame frame = std::move(connection->askedFrame);
    connection->askedFrame = ModbusFrame();
    connection->askedTicket = 0;
    connection->timeWait(false, 0);
    connection->pauseReading(false);
    _answers.resize(0);
    const ModbusRequest request = modbus::parseRequest(frame);
    if (refused) {
        if (late)
            qCInfo(lcModbus) << "write of" << request.start << "to" << request.start + request.values.size() - 1
                             << "from" << connection->peerAddress.toString()
                             << "refused: busy, the station did not decide within" << _stationWaitMs.load() << "ms";
        else
            qCInfo(lcModbus) << "write of" << request.start << "to" << request.start + request.values.size() - 1
                             << "from" << connection->peerAddress.toString() << "refused: busy";
        const int at = _answers.size();
        _answers.resize(at + modbus::kExceptionAnswerSize);
        modbus::putExceptionAnswer(_answers.data() + at, frame, modbus::kWriteMultipleRegisters,
                                   modbus::kServerDeviceBusy);
    } else {
        applyWrite(frame, request, connection);
    }
    answerFrames(connection);
}

void ModbusServer::applyWrite(const ModbusFrame& frame, const ModbusRequest& request, Connection* connection)
{
    const int end = std::min<int>(request.start + request.values.size(), kRegisterCount);
    QList<int> written;
    QVector<int> told;    // registers whose write waits to be handled
    quint64 joined = 0;   // the ticket of a write still unhandled that this one joins
    {
        QMutexLocker lock(&registerLock);
        for (int index = request.start; index < end; ++index) {
            _commandRegisters[index] = request.values.at(index - request.start);
            if (_answeredWhenHandled.at(index)) {
                if (_toldTicket.at(index) > _handledTicket) {
                    // The station reads the register when it handles the
                    // write before: it takes this value then, once.
                    joined = std::max(joined, _toldTicket.at(index));
                    continue;
                }
                told.append(index);
            }
            written.append(index);
        }
    }
    if (!written.isEmpty())
        emit sigWriteChange(written);
    const int at = _answers.size();
    _answers.resize(at + modbus::kWriteAnswerSize);
    modbus::putWriteAnswer(_answers.data() + at, frame, request.start, request.quantity);
    quint64 ticket = joined;
    if (!told.isEmpty()) {
        // Queued behind the station's handling of the write on the server
        // object's thread; the answer goes once that has run.
        ticket = ++_lastTicket;
        for (int index : told)
            _toldTicket[index] = ticket;
        QMetaObject::invokeMethod(this, [this, ticket] { emit sigWriteHandled(ticket); }, Qt::QueuedConnection);
    } else if (joined != 0) {
        qCInfo(lcModbus) << "write of" << request.start << "to" << end - 1 << "from"
                         << connection->peerAddress.toString()
                         << "joins the same write the station has not handled yet";
    }
    if (ticket == 0)
        return;
    connection->heldAnswer = _answers.mid(at);
    _answers.truncate(at);
    connection->heldTicket = ticket;
    connection->pauseReading(true);
    connection->timeWait(true, _stationWaitMs.load());
}

void ModbusServer::send(Connection* connection)
{
    QByteArray& unsent = connection->unsent;
    const qint64 sent = sendSome(connection->fd, unsent.constData(), unsent.size());
    if (sent < 0) {
        releaseConnection(connection);
        return;
    }
    if (sent > 0)
        connection->lastActiveMs = nowMs();
    unsent.remove(0, int(sent));
    connection->waitForRoom(!unsent.isEmpty());
}

void ModbusServer::releaseConnection(Connection* connection)
{
    if (_connections.erase(connection->fd) == 0)
        return;
    connection->close();
    connection->deleteLater();
}

QVariant CRC_Check(const unsigned char* data, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return QVariant::fromValue<quint16>(crc);
}
