/*
 * Runs a WebSocket endpoint, server or client, on a private one-thread pool. initialize starts
 * taskMain there and blocks on a semaphore until onStart has succeeded or failed; taskMain then
 * runs a local event loop until readyToClose, and afterwards calls onFinish and clears the shared
 * flags. Messages are JSON objects with url, user_agent and an object data:
 * analyseBuffer_Setup1_Json decodes incoming text and serialize_Setup2_Json encodes outgoing
 * records. sendTextMessage emits sig_send_message, which each endpoint picks up in a lambda on its
 * own thread. The server keeps a locked table of clients with their last activity time; the client
 * pings on a timer and counts itself connected while pongs come back.
 */
#include "webskt_core.h"

#include <vector>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSemaphore>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include "publictools.h"

namespace {

Q_LOGGING_CATEGORY(lcWebSkt, "quarnel.netcore.websocket")

}  // namespace

// ---- WebSkt_Core ------------------------------------------------------------

WebSkt_Core::WebSkt_Core(QObject* parent)
    : QObject(parent)
    , _threadPool(new QThreadPool)
{
    // One thread, held by taskMain for the endpoint's whole life.
    _threadPool->setMaxThreadCount(1);
    // The record crosses threads in queued signals, which needs it registered.
    qRegisterMetaType<CTask_FormData_WebSkt_Json>("CTask_FormData_WebSkt_Json");
}

WebSkt_Core::~WebSkt_Core()
{
    // The derived destructors have stopped the endpoint.
    _threadPool->waitForDone();
}

bool WebSkt_Core::reAction(QHostAddress const& address, quint16 port)
{
    // Stopped before the address and port change, so the next onStart reads the new values.
    deinitialize();
    _address = address;
    _port = port;
    return initialize();
}

void WebSkt_Core::sendTextMessage(CTask_FormData_WebSkt_Json message)
{
    if (message.user_agent.isEmpty()) {
        // Fills an empty user_agent with "sc_webskt#" followed by the local time down to
        // milliseconds.
        message.user_agent = QStringLiteral("sc_webskt#")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    }
    // Received by the endpoint's lambda, queued onto the endpoint thread when emitted from another
    // thread.
    emit sig_send_message(message);
}

bool WebSkt_Core::isRunning()
{
    return _threadPool->activeThreadCount() > 0;
}

bool WebSkt_Core::initialize()
{
    // From the endpoint thread the new task would queue behind the running one, and acquire would
    // wait forever.
    if (onEndpointThread()) {
        qCWarning(lcWebSkt) << "an endpoint cannot restart itself from its own thread";
        return false;
    }
    // A second start while one runs is refused.
    if (_loopUp.loadAcquire() || isRunning())
        return false;

    // taskMain releases this exactly once, on success or on failure.
    QSemaphore started(0);
    // Cleared first so a success from an earlier run is never read.
    _startOk.storeRelease(0);
    QtConcurrent::run(_threadPool.data(), &WebSkt_Core::taskMain, this, &started);
    started.acquire(1);
    if (!_startOk.loadAcquire()) {
        // The task is ending; let it go, so a retry finds the pool idle.
        _threadPool->waitForDone();
        return false;
    }
    return true;
}

void WebSkt_Core::taskMain(WebSkt_Core* core, QSemaphore* started)
{
    QEventLoop loop;
    // Queued, so a readyToClose emitted on another thread still quits this loop; connected before
    // the semaphore is released, so no stop request is missed.
    const QMetaObject::Connection quit =
        connect(core, &WebSkt_Core::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Set before onStart, so the own-thread guards already hold during the start.
    core->_endpointThread.storeRelease(QThread::currentThread());

    // On a failed start everything is undone before initialize is released, and _loopUp is never
    // set.
    if (!core->onStart()) {
        disconnect(quit);
        core->onFinish();
        core->_endpointThread.storeRelease(nullptr);
        started->release();
        return;
    }

    // Both flags are stored before the release, so initialize reads _startOk as 1 after acquire.
    core->_loopUp.storeRelease(1);
    core->_startOk.storeRelease(1);
    started->release();

    loop.exec();

    disconnect(quit);
    core->onFinish();
    core->_endpointThread.storeRelease(nullptr);
    // Cleared last, once onFinish has torn everything down.
    core->_loopUp.storeRelease(0);
}

void WebSkt_Core::deinitialize()
{
    if (!_loopUp.loadAcquire())
        return;
    // Waiting for the pool from its own thread would wait on itself.
    if (onEndpointThread()) {
        qCWarning(lcWebSkt) << "an endpoint cannot stop itself from its own thread";
        return;
    }
    emit readyToClose();
    // Returns only after taskMain has left its loop and run onFinish.
    _threadPool->waitForDone(-1);
}

bool WebSkt_Core::onEndpointThread() const
{
    // Null while no endpoint runs, so this is false on every thread.
    return _endpointThread.loadAcquire() == QThread::currentThread();
}

CTask_FormData_WebSkt_Json WebSkt_Core::analyseBuffer_Setup1_Json(QString const& text)
{
    CTask_FormData_WebSkt_Json result;
    const QByteArray bytes = text.toUtf8();
    // Text with a repeated key yields the default record, before parsing.
    if (jsonHasRepeatedKey(bytes))
        return result;
    QJsonParseError error;
    const QJsonDocument document = parseJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    const QJsonObject top = document.object();
    // Without url or user_agent the default record comes back; with both but a data that is no
    // object, as {"url":"a","user_agent":"b","data":[1]}, the strings are filled but isValid is
    // never set true here.
    if (!top.contains(QLatin1String("url")) || !top.contains(QLatin1String("user_agent")))
        return result;
    result.url = top.value(QLatin1String("url")).toString();
    result.user_agent = top.value(QLatin1String("user_agent")).toString();
    const QJsonValue data = top.value(QLatin1String("data"));
    if (data.isObject()) {
        result.data = data.toObject();
        result.isValid = true;
    }
    return result;
}

QString WebSkt_Core::serialize_Setup2_Json(CTask_FormData_WebSkt_Json const& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("url"), message.url);
    object.insert(QStringLiteral("user_agent"), message.user_agent);
    object.insert(QStringLiteral("data"), message.data);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ---- WebSkt_Server ----------------------------------------------------------

WebSkt_Server::WebSkt_Server(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Server::~WebSkt_Server()
{
    deinitialize();
}

int WebSkt_Server::isCnted()
{
    // Counts table entries under the read lock.
    QReadLocker locker(&_lock);
    return _clients.size();
}

bool WebSkt_Server::onStart()
{
    // Created in onStart so the server lives on the endpoint thread.
    _server.reset(new QWebSocketServer(QStringLiteral("websocket"), QWebSocketServer::NonSecureMode));
    QWebSocketServer* server = _server.data();
    connect(server, &QWebSocketServer::newConnection, server, [this]() { acceptPending(); });
    // Both lambdas have the server as context, so they run on the endpoint thread and stop with
    // the server.
    connect(this, &WebSkt_Core::sig_send_message, server,
            [this](CTask_FormData_WebSkt_Json message) { sendToClients(message); });
    // A failed listen makes taskMain call onFinish, which drops this server.
    if (!server->listen(_address, _port)) {
        qCWarning(lcWebSkt) << "websocket listen fail" << _address.toString() << _port << server->errorString();
        return false;
    }
    return true;
}

void WebSkt_Server::onFinish()
{
    // Old entries point to sockets that go now; a restart starts empty.
    QList<QWebSocket*> clients;
    {
        QWriteLocker locker(&_lock);
        // Snapshot and clear under the lock; the sockets are destroyed outside it.
        clients = _clients.keys();
        _clients.clear();
    }
    for (QWebSocket* client : clients) {
        // Disconnected first, so abort cannot call onDisconnected on a socket about to be deleted.
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        client->abort();
        delete client;
    }
    _server.reset();
    // Sockets that closed during the last turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WebSkt_Server::acceptPending()
{
    if (!_server)
        return;
    // Drains every pending connection in one call.
    while (_server->hasPendingConnections()) {
        QWebSocket* client = _server->nextPendingConnection();
        if (!client)
            break;
        qCInfo(lcWebSkt) << "WebSkt_Server has new client connected!";
        {
            QWriteLocker locker(&_lock);
            // The value is the last activity time in milliseconds.
            _clients.insert(client, QDateTime::currentMSecsSinceEpoch());
        }
        connect(client, &QWebSocket::textMessageReceived, client,
                [this, client](QString const& text) { onText(client, text); });
        // With the client as context, both lambdas end with the socket.
        connect(client, &QWebSocket::disconnected, client, [this, client]() { onDisconnected(client); });
    }
}

void WebSkt_Server::onText(QWebSocket* client, QString const& text)
{
    {
        QWriteLocker locker(&_lock);
        // Each text message refreshes the client's activity time.
        _clients.insert(client, QDateTime::currentMSecsSinceEpoch());
    }
    // Outside the lock: a receiver called directly may send or count clients.
    CTask_FormData_WebSkt_Json message = analyseBuffer_Setup1_Json(text);
    if (!message.isValid)
        return;
    // Lets a reply carry this socket so sendToClients sends it to this client alone.
    message.socket = client;
    emit sig_recv_message(message);
}

void WebSkt_Server::onDisconnected(QWebSocket* client)
{
    qCInfo(lcWebSkt) << "WebSkt_Server had one client disconnected:" << client->peerAddress().toString();
    // Deferred, because this runs inside the socket's own signal.
    client->deleteLater();
    QWriteLocker locker(&_lock);
    // Out of the table, so sendToClients no longer reaches it.
    _clients.remove(client);
}

void WebSkt_Server::sendToClients(CTask_FormData_WebSkt_Json const& message)
{
    QList<QWebSocket*> clients;
    {
        QReadLocker locker(&_lock);
        // Copied so the sends run without holding the lock.
        clients = _clients.keys();
    }
    // Only a socket in the table is dereferenced; anything else goes to all.
    if (message.socket && clients.contains(message.socket))
        clients = {message.socket};
    const QString text = serialize_Setup2_Json(message);
    for (QWebSocket* client : clients) {
        // A return below 1 means nothing was sent, which is logged.
        if (client->sendTextMessage(text) < 1)
            qCWarning(lcWebSkt) << "QWebSocket send fail!";
    }
}

// ---- WebSkt_Client ----------------------------------------------------------

WebSkt_Client::WebSkt_Client(QObject* parent)
    : WebSkt_Core(parent)
{
}

WebSkt_Client::~WebSkt_Client()
{
    deinitialize();
}

int WebSkt_Client::isCnted()
{
    // Before onStart and after onFinish the client counts as unconnected.
    if (!_hasSocket.loadAcquire())
        return 0;
    // Connected while the last pong or connect stamp is less than kAliveTicks old.
    return curtime_qint64_2_int() - _aliveStamp.loadAcquire() < kAliveTicks ? 1 : 0;
}

QString WebSkt_Client::urlFor(QHostAddress const& address, quint16 port)
{
    QString host = address.toString().remove(QStringLiteral("::ffff:"));
    // An IPv6 host needs brackets in a URL.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("ws://%1:%2").arg(host).arg(port);
}

bool WebSkt_Client::onStart()
{
    _socket.reset(new QWebSocket(QString(), QWebSocketProtocol::Version13));
    QWebSocket* socket = _socket.data();
    // Created on the endpoint thread so it can start there; onFinish deletes it.
    _heartbeat = new QTimer;
    _heartbeat->setInterval(kPingIntervalMs);
    _hasSocket.storeRelease(1);

    // Pings every kPingIntervalMs once the connected lambda has started the timer.
    connect(_heartbeat, &QTimer::timeout, socket, [socket]() { socket->ping(QByteArrayLiteral("WebSkt_Client")); });
    connect(socket, &QWebSocket::pong, socket,
            [this](quint64, QByteArray const&) { _aliveStamp.storeRelease(curtime_qint64_2_int()); });
    connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](QString const& text) {
        CTask_FormData_WebSkt_Json message = analyseBuffer_Setup1_Json(text);
        if (!message.isValid)
            return;
        message.socket = socket;
        emit sig_recv_message(message);
    });
    connect(socket, &QWebSocket::connected, socket, [this, socket]() {
        qCInfo(lcWebSkt) << "WebSkt_Client connected:" << socket->peerAddress().toString();
        _aliveStamp.storeRelease(curtime_qint64_2_int());
        // The heartbeat starts only after the handshake has completed.
        _heartbeat->start();
    });
    connect(this, &WebSkt_Core::sig_send_message, socket, [socket](CTask_FormData_WebSkt_Json message) {
        if (socket->sendTextMessage(serialize_Setup2_Json(message)) < 1)
            qCWarning(lcWebSkt) << "WebSkt_Client send fail!";
    });

    // A nested loop waits for connected or for kConnectTimeoutMs, whichever comes first.
    QEventLoop startLoop;
    QTimer connectTimeout;
    connectTimeout.setSingleShot(true);
    connectTimeout.setTimerType(Qt::PreciseTimer);
    connect(&connectTimeout, &QTimer::timeout, &startLoop, &QEventLoop::quit);
    // Made after the connected lambda above, so the stamp and the heartbeat are set before this
    // loop quits.
    connect(socket, &QWebSocket::connected, &startLoop, &QEventLoop::quit);
    connectTimeout.start(kConnectTimeoutMs);
    socket->open(QUrl(urlFor(_address, _port)));
    startLoop.exec();

    // A timer that fired is inactive; one still running means connected quit the loop first.
    const bool connected = connectTimeout.isActive();
    connectTimeout.stop();
    qCInfo(lcWebSkt).noquote() << "WebSkt_Client timer_connect_timeout.isActive()"
                               << (connected ? "true" : "false");
    // False makes taskMain run onFinish and fail the start.
    return connected;
}

void WebSkt_Client::onFinish()
{
    // Cleared first, so isCnted reports 0 during teardown.
    _hasSocket.storeRelease(0);
    // No loop runs here any more, so these go now rather than later.
    delete _heartbeat;
    _heartbeat = nullptr;
    if (_socket)
        QObject::disconnect(_socket.data(), nullptr, nullptr, nullptr);
    _socket.reset();
    // Runs the deferred deletes that are still pending, such as sockets closed during the loop's
    // last turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
