#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QAtomicPointer>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHostAddress>

class QSemaphore;
class QThread;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// One message of the WebSocket endpoint: {"url", "user_agent", "data"}.
struct CTask_FormData_WebSkt_Json
{
    bool isValid = false;
    // The connection a received message came from; for a server's send, the
    // one client to send to (null or gone: every client). Not owned.
    QWebSocket* socket = nullptr;
    QString url;
    QString user_agent;
    QJsonObject data;
};
Q_DECLARE_METATYPE(CTask_FormData_WebSkt_Json)

// The endpoint's thread, loop and message form; the server and the client
// make their sockets on that thread.
class WebSkt_Core : public QObject
{
    Q_OBJECT

public:
    explicit WebSkt_Core(QObject* parent = nullptr);
    ~WebSkt_Core() override;

    virtual int isCnted() = 0;
    virtual bool reAction(QHostAddress const& address, quint16 port);
    virtual void sendTextMessage(CTask_FormData_WebSkt_Json message);
    virtual bool isRunning();
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();

    // A text as a message; not valid unless it is a JSON object with "url",
    // "user_agent" and an object "data".
    static CTask_FormData_WebSkt_Json analyseBuffer_Setup1_Json(QString const& text);
    // Compact JSON, keys "data", "url", "user_agent".
    static QString serialize_Setup2_Json(CTask_FormData_WebSkt_Json const& message);

    QHostAddress address() const { return _address; }
    quint16 port() const { return _port; }

signals:
    void readyToClose();
    void sig_send_message(CTask_FormData_WebSkt_Json message);
    void sig_recv_message(CTask_FormData_WebSkt_Json message);

protected:
    bool onEndpointThread() const;

    QHostAddress _address;
    quint16 _port = 0;
    QSharedPointer<QThreadPool> _threadPool;

private:
    static void taskMain(WebSkt_Core* core, QSemaphore* started);

    QAtomicInt _loopUp{0};
    QAtomicInt _startOk{0};
    QAtomicPointer<QThread> _endpointThread{nullptr};
};

// Accepts many clients; a send goes to one client or to all of them.
class WebSkt_Server : public WebSkt_Core
{
    Q_OBJECT

public:
    explicit WebSkt_Server(QObject* parent = nullptr);
    ~WebSkt_Server() override;

    int isCnted() override;
    bool onStart() override;
    void onFinish() override;

private:
    void acceptPending();
    void onText(QWebSocket* client, QString const& text);
    void onDisconnected(QWebSocket* client);
    void sendToClients(CTask_FormData_WebSkt_Json const& message);

    QSharedPointer<QWebSocketServer> _server;
    QReadWriteLock _lock;
    // Client to the time it connected or last sent a text (ms since the epoch).
    QMap<QWebSocket*, qint64> _clients;
};

// One connection to a server, kept alive by pings.
class WebSkt_Client : public WebSkt_Core
{
    Q_OBJECT

public:
    static constexpr int kConnectTimeoutMs = 200;
    static constexpr int kPingIntervalMs = 900;
    // In ticks of 10 ms: alive while the last pong is younger than 2 s.
    static constexpr int kAliveTicks = 200;

    explicit WebSkt_Client(QObject* parent = nullptr);
    ~WebSkt_Client() override;

    int isCnted() override;
    bool onStart() override;
    void onFinish() override;

    int aliveStamp() const { return _aliveStamp.loadAcquire(); }
    // "ws://host:port" for an address and port.
    static QString urlFor(QHostAddress const& address, quint16 port);

private:
    QSharedPointer<QWebSocket> _socket;
    QTimer* _heartbeat = nullptr;
    QAtomicInt _aliveStamp{0};
    QAtomicInt _hasSocket{0};
};
