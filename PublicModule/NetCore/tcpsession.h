#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>

#include "sci_execobj.h"
#include "tcptaskformdata.h"

class QTcpSocket;

// Splits a byte stream into HTTP/1.1 messages the way a session reads them:
// a head ends at "\r\n\r\n" and starts at its first line that holds
// "HTTP/1.1" and is followed by another line; lines in front of it are
// dropped, a head without such a line is dropped whole; the body is
// Content-Length bytes as the message reader counts them. Pure, so the
// fuzzer can drive it over any split of a stream.
class HttpStreamFramer
{
public:
    // A peer that sends this much without ending a head is not talking HTTP.
    static constexpr int kMaxHeadBytes = 64 * 1024;
    // Large enough for the biggest file the station streams (tens of MB).
    static constexpr int kMaxContentLength = 256 * 1024 * 1024;

    enum class Step
    {
        NeedMore,  // nothing complete left in the buffer
        Head,      // a head was framed: head(), contentLength()
        Body,      // body bytes of the current message: takeBody()
        Complete,  // the current message has all its body
        Overflow,  // a bound was broken: error(); the stream is unusable
    };

    void append(const QByteArray& bytes);
    // Advances by one step; call until NeedMore (or Overflow).
    Step next();

    QByteArray head() const { return _head; }
    int contentLength() const { return _contentLength; }
    QByteArray takeBody();
    QString error() const { return _error; }
    bool inBody() const { return _inBody; }
    bool failed() const { return !_error.isEmpty(); }
    // Body bytes the current message still needs.
    int needLength() const { return _need; }
    int bufferedBytes() const { return _buffer.size(); }

    // Content-Length of a head by the reader's rules
    // (SCI_ExecObj_Recv::contentLengthOf).
    static int contentLengthOf(const QByteArray& head);

private:
    QByteArray _buffer;
    QByteArray _head;
    QByteArray _piece;
    QString _error;
    int _contentLength = 0;
    int _need = 0;
    bool _inBody = false;
    bool _pendingComplete = false;
};

// One connected socket of a reactor: frames what arrives into messages and
// writes what the reactor hands over, all on the reactor's thread.
class Session : public QThread
{
    Q_OBJECT

public:
    Session(void* reactor, QTcpSocket* socket, int id);
    ~Session() override;

    bool isWorking() const;
    void analyseBuffer_Setup1();
    void analyseBuffer_Setup2_5();
    void analyseBuffer_Setup2();

    // Deletes the session now if none of its work is on the stack, else once
    // that work ends (a file stream runs a nested event loop). Reactor
    // thread only.
    Q_INVOKABLE void closeWhenIdle();
    // Some of its framing, delivery or writing is on the stack.
    bool isBusy() const { return _busy > 0; }
    const HttpStreamFramer& framer() const { return _framer; }
    // Messages waiting behind a write in progress.
    int pendingSends() const { return _sendQueue.size(); }

    int session_id = 0;
    int running = 0;
    QSharedPointer<QTcpSocket> socket;
    QHostAddress peer_address;
    quint16 peer_port = 0;
    QMutex queue_mutex;
    QByteArray buffer;
    QSharedPointer<SCI_ExecObj_Recv> current;
    QList<SCI_ExecObj_Recv> queue;
    bool in_body = false;
    void* reactor = nullptr;

public slots:
    int SlotSendAction(SCI_ExecObj_Send send);

signals:
    void sigResponse(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);

protected:
    void run() override;

private:
    void writeNow(SCI_ExecObj_Send& send);
    void leaveBusy();
    void dropConnection(const QString& why);

    HttpStreamFramer _framer;
    QList<SCI_ExecObj_Send> _sendQueue;
    QAtomicInt _socketState{0};
    int _busy = 0;
    bool _writing = false;
    bool _framing = false;
    bool _closeRequested = false;
};
