/*
 * Turns a socket's byte stream into HTTP/1.1 messages and writes replies back. HttpStreamFramer is
 * a pull parser: append buffers bytes, and each next call yields one event (Head, a Body piece,
 * Complete) until NeedMore, or Overflow once a bound is broken. Session feeds it from readyRead,
 * builds an SCI_ExecObj_Recv per head and stamps receive timings in the reactor's registry. On
 * Complete it emits sigRequest for a message with a url and sigResponse otherwise. Framing and
 * writing count into _busy, so closeWhenIdle defers deletion until nested event loops unwind.
 */
#include "tcpsession.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QTcpSocket>

#include <cstring>

#include "tcpreactor.h"

namespace {

Q_LOGGING_CATEGORY(lcTcpSession, "quarnel.netcore.tcp.session")

const QByteArray kHeadEnd("\r\n\r\n");
const QByteArray kLineEnd("\r\n");
const QByteArray kStartMark("HTTP/1.1");

QVXC::TcpReactor* reactorOf(void* reactor)
{
    // The cast assumes the stored pointer always refers to a TcpReactor.
    return static_cast<QVXC::TcpReactor*>(reactor);
}

}  // namespace

// ---- HttpStreamFramer -------------------------------------------------------

void HttpStreamFramer::append(const QByteArray& bytes)
{
    // Once failed, the framer never recovers; later bytes are discarded.
    if (!failed())
        _buffer.append(bytes);
}

HttpStreamFramer::Step HttpStreamFramer::next()
{
    if (failed())
        return Step::Overflow;
    // Complete comes on the call after the last Body piece, or right after Head when the length is
    // 0, so each call reports exactly one event.
    if (_pendingComplete) {
        _pendingComplete = false;
        _inBody = false;
        _need = 0;
        return Step::Complete;
    }
    if (_inBody) {
        if (_buffer.isEmpty())
            return Step::NeedMore;
        // Example: with 100 bytes needed and 40 buffered, the piece is 40 and 60 remain. With 150
        // buffered, the piece is 100 and 50 stay for the next head.
        const int n = qMin(_buffer.size(), _need);
        if (n == _buffer.size()) {
            // The usual case for large bodies: hand the read over without a copy.
            _piece = QByteArray();
            _piece.swap(_buffer);
        } else {
            _piece = _buffer.left(n);
            _buffer.remove(0, n);
        }
        _need -= n;
        if (_need <= 0)
            _pendingComplete = true;
        return Step::Body;
    }

    for (;;) {
        const int end = _buffer.indexOf(kHeadEnd);
        if (end < 0) {
            // The last three bytes may still be the start of "\r\n\r\n".
            if (_buffer.size() > kMaxHeadBytes + kHeadEnd.size() - 1) {
                _error = QStringLiteral("no end of head within %1 bytes").arg(kMaxHeadBytes);
                _buffer.clear();
                return Step::Overflow;
            }
            return Step::NeedMore;
        }
        // end is the head's length, not counting the terminator.
        if (end > kMaxHeadBytes) {
            _error = QStringLiteral("head of %1 bytes, more than %2").arg(end).arg(kMaxHeadBytes);
            _buffer.clear();
            return Step::Overflow;
        }
        const QByteArray head = _buffer.left(end);
        // The terminator goes with the head, so the buffer now starts at the body.
        _buffer.remove(0, end + kHeadEnd.size());

        // The start line is the first line with "HTTP/1.1" that has a line
        // after it; what stands before it is dropped, and so is a head
        // without one.
        int pos = 0;
        int start = -1;
        for (;;) {
            const int lineEnd = head.indexOf(kLineEnd, pos);
            if (lineEnd < 0)
                break;
            // The mark may stand anywhere in the line, so both a request line and a status line
            // qualify. fromRawData avoids copying each line.
            if (QByteArray::fromRawData(head.constData() + pos, lineEnd - pos).contains(kStartMark)) {
                start = pos;
                break;
            }
            pos = lineEnd + kLineEnd.size();
        }
        // The head has already been removed from the buffer, so the loop goes on to look for the
        // next one.
        if (start < 0)
            continue;

        _head = head.mid(start);
        _contentLength = contentLengthOf(_head);
        if (_contentLength > kMaxContentLength) {
            _error = QStringLiteral("Content-Length %1, more than %2").arg(_contentLength).arg(kMaxContentLength);
            _buffer.clear();
            return Step::Overflow;
        }
        // A negative length counts as no body.
        _need = qMax(0, _contentLength);
        _inBody = true;
        _pendingComplete = _need == 0;
        return Step::Head;
    }
}

QByteArray HttpStreamFramer::takeBody()
{
    QByteArray piece;
    // The swap leaves _piece empty, so a second takeBody returns nothing.
    piece.swap(_piece);
    return piece;
}

int HttpStreamFramer::contentLengthOf(const QByteArray& head)
{
    // The framing and the reader must agree on where a message ends.
    return SCI_ExecObj_Recv::contentLengthOf(head);
}

// ---- Session ----------------------------------------------------------------

Session::Session(void* reactor_, QTcpSocket* socket_, int id)
    : QThread(nullptr)
{
    session_id = id;
    reactor = reactor_;
    running = 0;
    in_body = false;

    // A socket that is not a QAbstractSocket leaves socket null and isWorking false. Otherwise the
    // shared pointer takes ownership of it.
    if (auto* abstract = qobject_cast<QAbstractSocket*>(socket_)) {
        socket = QSharedPointer<QTcpSocket>(socket_);
        peer_address = abstract->peerAddress();
        peer_port = abstract->peerPort();
        _socketState.storeRelease(int(abstract->state()));
        connect(socket_, &QIODevice::readyRead, socket_, [this]() {
            buffer.append(socket->readAll());
            analyseBuffer_Setup1();
        });
        // Mirrors the state for isWorking, which other threads call.
        connect(socket_, &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState state) { _socketState.storeRelease(int(state)); },
                Qt::DirectConnection);
    }
    // Registration is needed for the queued invokeMethod in SlotSendAction to carry this type.
    qRegisterMetaType<SCI_ExecObj_Send>("SCI_ExecObj_Send");
}

Session::~Session()
{
    // The reactor forgets the session first, so no other thread reaches it while its members are
    // torn down.
    if (reactor)
        reactorOf(reactor)->forgetSession(session_id, this);
    if (socket) {
        // Disconnecting stops the readyRead lambda, which captures this, from running during
        // teardown.
        disconnect(socket.data(), &QIODevice::readyRead, nullptr, nullptr);
        socket.reset();
    }
    {
        QMutexLocker locker(&queue_mutex);
        queue.clear();
    }
    // run checks running on every pass, so this loop ends once the drain thread exits.
    while (isRunning()) {
        running = 0;
        wait(100);
    }
}

bool Session::isWorking() const
{
    return socket && _socketState.loadAcquire() == int(QAbstractSocket::ConnectedState);
}

void Session::analyseBuffer_Setup1()
{
    // After an overflow, incoming bytes are thrown away until the connection closes.
    if (_framer.failed()) {
        buffer.clear();
        return;
    }
    _framer.append(buffer);
    buffer.clear();
    // Re-entered from a nested event loop below a delivery (a handler that
    // streams a file, say): the outer call frames these bytes when it
    // resumes, so messages stay whole and in order.
    if (_framing)
        return;

    _framing = true;
    // Raising _busy makes a closeWhenIdle called during a delivery wait for this call to finish.
    ++_busy;
    QVXC::TcpReactor* owner = reactorOf(reactor);
    // Body bytes that follow a head framed in an earlier read count as one
    // more received piece.
    bool laterPiece = _framer.inBody();
    for (;;) {
        const HttpStreamFramer::Step step = _framer.next();
        if (step == HttpStreamFramer::Step::NeedMore)
            break;
        if (step == HttpStreamFramer::Step::Overflow) {
            dropConnection(_framer.error());
            break;
        }
        if (step == HttpStreamFramer::Step::Head) {
            in_body = true;
            current = QSharedPointer<SCI_ExecObj_Recv>::create(_framer.head(), session_id);
            current->setDuplex_Info(peer_address, peer_port);
            const QString uuid = current->task.uuid;
            if (owner) {
                // Only requests are added here. For a response, the updates below reach a record
                // only if one already exists under its uuid.
                if (!current->task.url.isEmpty())
                    owner->append_TcpTask(uuid);
                owner->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_firstrecv_timing"), {});
                owner->update_TcpTsk_ByUuid(uuid, QStringLiteral("tskup_chg_recvpacklength"),
                                            {QVariant(current->content_length)});
            }
            laterPiece = false;
        } else if (step == HttpStreamFramer::Step::Body) {
            const QByteArray piece = _framer.takeBody();
            // Body bytes with no current message (after dropConnection) are consumed and
            // discarded.
            if (!current)
                continue;
            // At most one extra receive is counted per read, however many pieces it yields.
            if (laterPiece && owner) {
                owner->update_TcpTsk_ByUuid(current->task.uuid, QStringLiteral("tskup_recv_times"), {});
                laterPiece = false;
            }
            current->addBody(piece);
        } else if (step == HttpStreamFramer::Step::Complete) {
            if (current) {
                if (owner)
                    owner->update_TcpTsk_ByUuid(current->task.uuid, QStringLiteral("tskup_finishrecv_timing"), {});
                // Delivery may spin a nested loop that re-enters analyseBuffer_Setup1. The
                // _framing guard makes that call only buffer its bytes.
                analyseBuffer_Setup2_5();
            }
            in_body = false;
            current.reset();
            laterPiece = false;
        }
    }
    _framing = false;
    // leaveBusy may schedule deleteLater, so no member is touched after it.
    leaveBusy();
}

void Session::analyseBuffer_Setup2_5()
{
    // An incomplete message is dropped without delivery.
    if (!current || !current->analysisIntegrality())
        return;
    CTask_FormData record(current->getFormData());
    QVXC::TcpReactor* owner = reactorOf(reactor);
    if (owner) {
        QSharedPointer<CVariant<TcpTsk_Info>> box = owner->getTcpTask(record.uuid);
        if (box)
            record.setTskInfos(*box);
    }
    if (!record.url.isEmpty()) {
        if (owner)
            owner->remove_TaskFromList(record.uuid);
        emit sigRequest(record);
    } else {
        emit sigResponse(record);
    }
}

void Session::analyseBuffer_Setup2()
{
    // The check keeps a second call from starting the drain thread twice.
    if (isRunning())
        return;
    running = 1;
    start(QThread::InheritPriority);
}

void Session::run()
{
    while (running) {
        QThread::msleep(1);
        queue_mutex.lock();
        if (queue.isEmpty()) {
            queue_mutex.unlock();
            // The thread ends as soon as the queue is empty, so messages queued later need another
            // analyseBuffer_Setup2.
            break;
        }
        SCI_ExecObj_Recv message = queue.takeFirst();
        queue_mutex.unlock();
        if (!message.analysisIntegrality())
            continue;
        CTask_FormData record(message.getFormData());
        if (!record.url.isEmpty())
            emit sigRequest(record);
        else
            emit sigResponse(record);
    }
    running = 0;
}

int Session::SlotSendAction(SCI_ExecObj_Send send)
{
    if (QThread::currentThread() != thread()) {
        // A call from another thread is re-posted to the thread this object lives in and returns
        // 0. A return of 1 means written or queued.
        QMetaObject::invokeMethod(this, "SlotSendAction", Qt::QueuedConnection, Q_ARG(SCI_ExecObj_Send, send));
        return 0;
    }
    // A file stream runs a nested event loop; whatever is handed over
    // meanwhile waits for its last chunk.
    if (_writing) {
        // The outer call writes queued sends in order, after its current one.
        _sendQueue.append(send);
        return 1;
    }
    ++_busy;
    _writing = true;
    writeNow(send);
    // Sends queued during these writes are drained by the same loop.
    while (!_sendQueue.isEmpty()) {
        SCI_ExecObj_Send queued = _sendQueue.takeFirst();
        writeNow(queued);
    }
    _writing = false;
    leaveBusy();
    return 1;
}

void Session::closeWhenIdle()
{
    if (_busy > 0) {
        _closeRequested = true;
        return;
    }
    _closeRequested = true;
    deleteLater();
}

void Session::writeNow(SCI_ExecObj_Send& send)
{
    // Without a socket the send is silently dropped.
    if (socket)
        send.SerializeWrite(socket.data());
}

void Session::leaveBusy()
{
    // Deletion waits for the outermost busy frame to unwind.
    if (--_busy == 0 && _closeRequested)
        deleteLater();
}

void Session::dropConnection(const QString& why)
{
    qCWarning(lcTcpSession).noquote() << QStringLiteral("session %1 (%2:%3): %4; dropping the connection")
                                             .arg(session_id)
                                             .arg(peer_address.toString())
                                             .arg(peer_port)
                                             .arg(why);
    in_body = false;
    current.reset();
    // abort closes at once and discards any unwritten data.
    if (socket)
        socket->abort();
}
