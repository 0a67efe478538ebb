#include "modbusserver.h"

#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "stationsettings.h"

Q_LOGGING_CATEGORY(lcModbus, "quarnel.remote.modbus")

ModbusServer::ModbusServer()
    : QObject(nullptr),
      socketThreadPool_(std::make_shared<QThreadPool>()),
      statusRegisters_(kRegisterCount, 0),
      commandRegisters_(kRegisterCount, 0)
{
    qRegisterMetaType<QList<int>>("QList<int>");
    socketThreadPool_->setMaxThreadCount(1);

    const StationSettings settings;
    const QString address = settings.modbusAddress();
    address_ = address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address);
    port_ = static_cast<quint16>(settings.modbusPort());
}

ModbusServer::~ModbusServer()
{
    if (isRunning())
        deinitialize();
    socketThreadPool_->waitForDone();
}

bool ModbusServer::reAction(const QHostAddress& address, quint16 port)
{
    deinitialize();
    address_ = address;
    port_ = port;
    return initialize();
}

bool ModbusServer::initialize()
{
    // A second loop would wait behind the first on the one-thread pool.
    if (isRunning())
        return true;
    QSemaphore started(0);
    socketThreadPool_->start([this, &started] { runLoop(&started); });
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
    if (socketThreadPool_->activeThreadCount() > 0 && !socketThreadPool_->waitForDone())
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
    statusRegisters_[index] = value;
}

void ModbusServer::writeData(int start, const QVector<quint16>& values)
{
    QMutexLocker lock(&registerLock);
    for (int i = 0; i < values.size(); ++i) {
        const qint64 index = qint64(start) + i;
        if (index >= kRegisterCount)
            break;
        if (index >= 0)
            statusRegisters_[int(index)] = values.at(i);
    }
}

void ModbusServer::readData(int index, quint16& value) const
{
    if (index < 0 || index >= kRegisterCount)
        return;
    QMutexLocker lock(&registerLock);
    value = commandRegisters_.at(index);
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
            values[i] = commandRegisters_.at(int(index));
    }
    return values;
}

void ModbusServer::runLoop(QSemaphore* started)
{
    QEventLoop loop;
    // Lives on the server thread, so readyToClose arrives here as a posted event.
    QObject context;
    connect(this, &ModbusServer::readyToClose, &context,
            [this] { onEvent(Event::Stop, nullptr); }, Qt::QueuedConnection);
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
    tcpServer_ = std::make_unique<QTcpServer>();
    connect(tcpServer_.get(), &QTcpServer::newConnection, tcpServer_.get(),
            [this] { onEvent(Event::NewConnection, nullptr); });
    if (!tcpServer_->listen(address_, port_)) {
        tcpServer_.reset();
        return false;
    }
    _running = true;
    return true;
}

void ModbusServer::onFinish()
{
    // The client sockets are children of the listening socket and go with it.
    _connections.clear();
    tcpServer_.reset();
    _running = false;
}

void ModbusServer::onEvent(Event event, QTcpSocket* socket)
{
    switch (event) {
    case Event::Stop:
        if (_loop)
            _loop->quit();
        break;
    case Event::NewConnection:
        acceptConnections();
        break;
    case Event::Readable:
        readRequests(socket);
        break;
    case Event::Disconnected:
        releaseConnection(socket);
        break;
    }
}

void ModbusServer::acceptConnections()
{
    while (QTcpSocket* socket = tcpServer_->nextPendingConnection()) {
        qCDebug(lcModbus) << QStringLiteral("connect ip: %1, port:%2")
                                 .arg(socket->peerAddress().toString())
                                 .arg(socket->peerPort());
        // Answers are small and awaited one by one: send them at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _connections.emplace(socket, ModbusFrameBuffer());
        ++_connectionCount;
        connect(socket, &QObject::destroyed, [this] { --_connectionCount; });
        connect(socket, &QTcpSocket::readyRead, socket,
                [this, socket] { onEvent(Event::Readable, socket); });
        connect(socket, &QTcpSocket::disconnected, socket,
                [this, socket] { onEvent(Event::Disconnected, socket); });
    }
}

void ModbusServer::readRequests(QTcpSocket* socket)
{
    const auto it = _connections.find(socket);
    if (it == _connections.end())
        return;
    ModbusFrameBuffer& buffer = it->second;
    buffer.append(socket->readAll());

    ModbusFrame frame;
    for (;;) {
        const ModbusFrameBuffer::Result result = buffer.next(&frame);
        if (result == ModbusFrameBuffer::Result::NeedMore)
            break;
        if (result == ModbusFrameBuffer::Result::Broken) {
            qCInfo(lcModbus) << "closing" << socket->peerAddress().toString()
                             << "after a frame length no Modbus frame has";
            releaseConnection(socket);
            return;
        }
        answer(socket, frame);
    }
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        qCInfo(lcModbus) << "closing" << socket->peerAddress().toString()
                         << "which does not read its answers";
        releaseConnection(socket);
    }
}

void ModbusServer::answer(QTcpSocket* socket, const ModbusFrame& frame)
{
    const ModbusRequest request = modbus::parseRequest(frame);
    switch (request.kind) {
    case ModbusRequest::Kind::None:
        return;
    case ModbusRequest::Kind::Read: {
        const int count = modbus::readAnswerCount(request.start, request.quantity, kRegisterCount);
        if (count < 0)
            return;
        QVector<quint16> values;
        {
            QMutexLocker lock(&registerLock);
            values = statusRegisters_.mid(request.start, count);
        }
        socket->write(modbus::readAnswer(frame, values));
        return;
    }
    case ModbusRequest::Kind::Write: {
        if (request.start >= kRegisterCount)
            return;
        QList<int> written;
        {
            QMutexLocker lock(&registerLock);
            for (int i = 0; i < request.values.size(); ++i) {
                const int index = request.start + i;
                if (index >= kRegisterCount)
                    break;
                commandRegisters_[index] = request.values.at(i);
                written.append(index);
            }
        }
        if (!written.isEmpty())
            emit sigWriteChange(written);
        socket->write(modbus::writeAnswer(frame, request.start, request.quantity));
        return;
    }
    }
}

void ModbusServer::releaseConnection(QTcpSocket* socket)
{
    if (_connections.erase(socket) == 0)
        return;
    socket->abort();
    socket->deleteLater();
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
