/*
 * Frames UDP datagrams into HTTP messages per sender and runs them through a reactor that owns one
 * QUdpSocket on a private single-thread pool. UdpFramer keeps one HttpStreamFramer per sender key,
 * starts a message on each Head step, appends Body pieces and hands the message out on Complete;
 * the least recently used sender is evicted when the table is full. UdpReactor starts and stops
 * its loop through the shared netcore_detail helpers, which call onStart and onFinish on the
 * reactor thread. Outgoing data goes sigSendMsg → writeDatagram; incoming data goes readyRead →
 * readPending → the framer → sigRequest or sigResponse.
 */
#include "udpreactor.h"

#include <QtCore/QLoggingCategory>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QUdpSocket>

#include "publictools.h"
#include "reactorloop_p.h"

namespace {

Q_LOGGING_CATEGORY(lcUdpReactor, "quarnel.netcore.udp.reactor")

}  // namespace

namespace QVXC {

// ---- UdpFramer --------------------------------------------------------------

QString UdpFramer::senderKey(const QHostAddress& address, quint16 port)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QString host = isV4 ? QHostAddress(v4).toString() : address.toString();
    return host + QLatin1Char('|') + QString::number(port);
}

int UdpFramer::heldBytes(const QHostAddress& address, quint16 port) const
{
    // An unknown sender holds nothing; a known one holds its unframed bytes plus the body gathered
    // into its open message.
    const auto it = _streams.constFind(senderKey(address, port));
    if (it == _streams.constEnd())
        return 0;
    return it->framer.bufferedBytes() + (it->message ? it->message->body.size() : 0);
}

void UdpFramer::makeRoom()
{
    // Loops until the table is below kMaxSenders, so one insert always fits; the oldest is the
    // stream with the smallest lastUse.
    while (_streams.size() >= kMaxSenders) {
        auto oldest = _streams.begin();
        for (auto it = _streams.begin(); it != _streams.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        _streams.erase(oldest);
    }
}

QList<UdpFramer::Message> UdpFramer::addDatagram(const QHostAddress& address, quint16 port,
                                                 const QByteArray& datagram)
{
    QList<Message> done;
    // An empty datagram neither creates a stream nor refreshes one.
    if (datagram.isEmpty())
        return done;

    const QString key = senderKey(address, port);
    auto it = _streams.find(key);
    if (it == _streams.end()) {
        // Room is made only for a new key, so a datagram from a known sender never evicts anyone.
        makeRoom();
        it = _streams.insert(key, Stream());
    }
    Stream& stream = *it;
    // _uses only grows, so lastUse orders streams by their latest datagram.
    stream.lastUse = ++_uses;
    stream.framer.append(datagram);

    bool dropStream = false;
    // Until nothing complete is left: a datagram may carry several messages.
    for (;;) {
        const HttpStreamFramer::Step step = stream.framer.next();
        if (step == HttpStreamFramer::Step::NeedMore)
            break;
        // On overflow the whole stream goes, including any half-built message.
        if (step == HttpStreamFramer::Step::Overflow) {
            qCInfo(lcUdpReactor) << "udp framing of" << key << "dropped:" << stream.framer.error();
            dropStream = true;
            break;
        }
        if (step == HttpStreamFramer::Step::Head) {
            // Checked on the head, before any body is stored; a Content-Length above 1 MiB drops
            // the stream.
            if (stream.framer.contentLength() > kMaxBodyBytes) {
                qCInfo(lcUdpReactor) << "udp framing of" << key << "dropped: Content-Length"
                                     << stream.framer.contentLength() << "more than" << kMaxBodyBytes;
                dropStream = true;
                break;
            }
            // The message is built from the head and tagged with the sender's address and port.
            stream.message = Message::create(stream.framer.head(), -1);
            stream.message->setDuplex_Info(address, port);
        } else if (step == HttpStreamFramer::Step::Body) {
            const QByteArray piece = stream.framer.takeBody();
            // A body piece with no open message is discarded.
            if (stream.message)
                stream.message->addBody(piece);
        } else if (step == HttpStreamFramer::Step::Complete) {
            if (stream.message)
                done.append(stream.message);
            // Cleared so the next Head starts a fresh message.
            stream.message.reset();
        }
    }

    // A sender with nothing pending takes no room in the table.
    if (dropStream || (!stream.framer.inBody() && stream.framer.bufferedBytes() == 0))
        _streams.erase(it);
    return done;
}

// ---- UdpReactor -------------------------------------------------------------

UdpReactor::UdpReactor(QObject* parent)
    : QObject(parent)
    , _socketThreadPool(new QThreadPool)
{
    // One thread, held by the reactor loop for as long as it runs.
    _socketThreadPool->setMaxThreadCount(1);
    // Both types cross threads through queued signals, which needs them registered.
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
}

UdpReactor::~UdpReactor()
{
    // The pool's thread ends only on readyToClose.
    deinitialize();
    // Blocks until the loop task has returned and onFinish has run.
    _socketThreadPool->waitForDone();
}

bool UdpReactor::reAction()
{
    deinitialize();
    return initialize();
}

bool UdpReactor::sendMsg(QByteArray const& content, QString ip, int port, bool restart)
{
    // reAction stops the loop and starts it again; the signal is emitted and true returned
    // whatever the restart gave.
    if (!_loopUp.loadAcquire() || restart)
        reAction();
    emit sigSendMsg(content, ip, port);
    return true;
}

bool UdpReactor::getTimerAlived() const
{
    // Alive while the loop's stamp is at most 199 ticks old: now 1000 with stamp 850 gives 150,
    // alive; with stamp 800 it gives 200, not alive.
    return curtime_qint64_2_int() - _aliveStamp.loadAcquire() <= 199;
}

bool UdpReactor::isRunning()
{
    return _socketThreadPool->activeThreadCount() > 0;
}

bool UdpReactor::onStart()
{
    // Created here so the socket belongs to the reactor thread, where its signals are handled.
    _socket.reset(new QUdpSocket);
    QUdpSocket* socket = _socket.data();
    // Context the socket: both run on the reactor thread.
    connect(this, &UdpReactor::sigSendMsg, socket,
            [this](QByteArray const& content, QString ip, int port) { writeDatagram(content, ip, port); });
    connect(socket, &QUdpSocket::readyRead, socket, [this]() { readPending(); });
    return true;
}

void UdpReactor::onFinish()
{
    _socket.reset();
    // Reset so localPort() reads 0 while stopped.
    _localPort.storeRelease(0);
}

bool UdpReactor::initialize()
{
    // Hands the loop helpers references to the atomics they share with this object.
    const netcore_detail::ReactorLoopState state{_loopUp, _startOk, _aliveStamp, _reactorThread};
    return netcore_detail::startReactorLoop(this, _socketThreadPool.data(), state, lcUdpReactor) && isRunning();
}

void UdpReactor::deinitialize()
{
    const netcore_detail::ReactorLoopState state{_loopUp, _startOk, _aliveStamp, _reactorThread};
    netcore_detail::stopReactorLoop(this, _socketThreadPool.data(), state, lcUdpReactor);
}

void UdpReactor::writeDatagram(const QByteArray& content, const QString& ip, int port)
{
    if (!_socket)
        return;
    qint64 written = -1;
    // A port outside 0–65535 sends nothing; written stays -1 and the mismatch is logged below.
    if (port >= 0 && port <= 0xffff)
        written = _socket->writeDatagram(content, QHostAddress(ip), quint16(port));
    // Read after each write, because the first write binds the socket to a port it chooses.
    _localPort.storeRelease(_socket->localPort());
    if (written != content.size()) {
        qCInfo(lcUdpReactor) << "udp heartsend error:" << written << content.size() << _socket->localPort();
    }
}

void UdpReactor::readPending()
{
    if (!_socket)
        return;
    while (_socket->hasPendingDatagrams()) {
        // A negative size means nothing is left to read; a zero-length datagram passes and the
        // framer ignores it.
        const qint64 size = _socket->pendingDatagramSize();
        if (size < 0)
            break;
        _recvBuffer.resize(int(size));
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = _socket->readDatagram(_recvBuffer.data(), size, &sender, &senderPort);
        if (read < 0)
            break;
        // Trimmed to the bytes actually read.
        _recvBuffer.resize(int(read));
        analyseBuffer_Setup1(sender, senderPort);
    }
    _recvBuffer.clear();
}

void UdpReactor::analyseBuffer_Setup1(QHostAddress address, unsigned short port)
{
    const QList<UdpFramer::Message> messages = _framer.addDatagram(address, port, _recvBuffer);
    // Cleared once handed over, so no datagram is framed twice.
    _recvBuffer.clear();
    for (const UdpFramer::Message& message : messages)
        analyseBuffer_Setup2_5(*message);
}

void UdpReactor::analyseBuffer_Setup2_5(SCI_ExecObj_Recv& message)
{
    // A message that fails analysisIntegrality is dropped without a signal.
    if (!message.analysisIntegrality())
        return;
    const CTask_FormData record(message.getFormData());
    // A record with a url is a request from the peer; one without is taken as a response.
    if (!record.url.isEmpty())
        emit sigRequest(record);
    else
        emit sigResponse(record);
}

}  // namespace QVXC
