#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QAtomicPointer>
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHostAddress>

#include "sci_execobj.h"
#include "tcpsession.h"
#include "tcptaskformdata.h"

class QThread;
class QUdpSocket;

namespace QVXC {

// Frames datagrams into HTTP/1.1 messages, one byte stream per sender, so
// halves from two peers never meet in one message. Every complete message a
// datagram yields comes out at once. The table and each stream are bounded:
// a stream that breaks a bound is dropped, and the sender unheard longest
// makes room for a new one. Pure, so tests and the fuzzer drive it directly.
class UdpFramer
{
public:
    // Enough for the peers one station talks to over UDP.
    static constexpr int kMaxSenders = 32;
    // Body of one message; datagram messages are small.
    static constexpr int kMaxBodyBytes = 1024 * 1024;

    // A message framed from one sender, ready for decoding.
    using Message = QSharedPointer<SCI_ExecObj_Recv>;

    // Appends one datagram of `address`:`port` and returns every message it
    // completes, in order.
    QList<Message> addDatagram(const QHostAddress& address, quint16 port, const QByteArray& datagram);

    int senderCount() const { return _streams.size(); }
    // Bytes held for `address`:`port`: unframed bytes plus the body collected.
    int heldBytes(const QHostAddress& address, quint16 port) const;
    void clear() { _streams.clear(); }

    // One key per sender, an IPv4-mapped address counting as the IPv4 one.
    static QString senderKey(const QHostAddress& address, quint16 port);

private:
    struct Stream
    {
        HttpStreamFramer framer;
        Message message;
        quint64 lastUse = 0;
    };

    void makeRoom();

    QHash<QString, Stream> _streams;
    quint64 _uses = 0;
};

// The datagram sibling of the TCP reactor: one thread with its own event
// loop and one UDP socket. Sends byte arrays as datagrams and frames what
// comes back into records.
class UdpReactor : public QObject
{
    Q_OBJECT

public:
    explicit UdpReactor(QObject* parent = nullptr);
    ~UdpReactor() override;

    virtual bool reAction();
    virtual bool sendMsg(QByteArray const& content, QString ip, int port, bool restart = false);
    virtual bool getTimerAlived() const;
    virtual bool isRunning();
    virtual bool onStart();
    virtual void onFinish();
    virtual bool initialize();
    virtual void deinitialize();

    void analyseBuffer_Setup1(QHostAddress address, unsigned short port);
    void analyseBuffer_Setup2_5(SCI_ExecObj_Recv& message);

    // Local port of the socket; 0 while stopped or before the first send.
    quint16 localPort() const { return quint16(_localPort.loadAcquire()); }
    int aliveStamp() const { return _aliveStamp.loadAcquire(); }
    // Reactor thread only (or while stopped).
    const UdpFramer& framer() const { return _framer; }

signals:
    void sigResponse(CTask_FormData obj);
    void sigRequest(CTask_FormData obj);
    void sigSendMsg(QByteArray const& content, QString ip, int port);
    void readyToClose();

protected:
    QSharedPointer<QThreadPool> _socketThreadPool;
    QSharedPointer<QUdpSocket> _socket;
    // The datagram being framed.
    QByteArray _recvBuffer;
    QAtomicInt _aliveStamp{0};

private:
    void readPending();
    void writeDatagram(const QByteArray& content, const QString& ip, int port);

    UdpFramer _framer;
    QAtomicInt _loopUp{0};
    QAtomicInt _startOk{0};
    QAtomicInt _localPort{0};
    QAtomicPointer<QThread> _reactorThread{nullptr};
};

}  // namespace QVXC
