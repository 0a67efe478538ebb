/*
 * Gives the UDP classes their shared machinery: an interface table read at construction, one
 * listener thread that watches all bound sockets with select and passes each datagram to the
 * virtual AnalysisRecvMessage, and short-lived broadcast sockets for sending. The listener runs in
 * a one-thread pool, copies listenSockets under socketsMutex on each round, and stops when
 * listening is cleared or no socket is left. stopListen waits for the listener, so derived
 * destructors call it before their overrides go away. send_core either fires once or waits on a
 * worker thread for a reply that the base AnalysisRecvMessage signals through
 * sig_sync_send_core_from.
 */
#include "udp_core.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEventLoop>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>

#include <arpa/inet.h>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "publictools.h"

Q_LOGGING_CATEGORY(lcUdpCore, "quarnel.netcore.udp")

namespace {

sockaddr_in makeAddress(const std::string& ip, int port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = ::inet_addr(ip.c_str());
    return a;
}

QString dottedText(quint32 networkOrder)
{
    return QString::fromStdString(nint2string(networkOrder));
}

}  // namespace

// ---- BSU_BroadcastSocket ------------------------------------------------------

BSU_BroadcastSocket::BSU_BroadcastSocket(Udpsend_Cond c) : cond(std::move(c))
{
    // Each attempt takes a fresh socket and a random port (the low 16 bits of RandPort), so a port
    // already in use is retried with another, and a socket that fails to bind is closed. When
    // every attempt fails, no descriptor is stored.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        set_socket_nonblock(fd);
        const sockaddr_in local = makeAddress(cond.localIp, RandPort() & 0xffff);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0) {
            sock = fd;
            break;
        }
        ::close(fd);
    }
    // The target is set even when no socket was bound.
    target = makeAddress(cond.targetIp, cond.targetPort);
}

BSU_BroadcastSocket::~BSU_BroadcastSocket()
{
    // Descriptor 0 counts as no socket here, in send and in the listener.
    if (sock > 0)
        ::close(sock);
}

int BSU_BroadcastSocket::send(const std::string& data)
{
    return send(data.data(), int(data.size()));
}

int BSU_BroadcastSocket::send(const void* data, int len)
{
    // Without a bound socket nothing is sent and -1 is returned.
    if (sock <= 0)
        return -1;
    return int(::sendto(sock, data, std::size_t(len), 0, reinterpret_cast<const sockaddr*>(&target),
                        sizeof(target)));
}

// ---- UDP_Core -------------------------------------------------------------------------

UDP_Core::UDP_Core(QObject* parent) : QObject(parent)
{
    // A single thread that never expires, so the listener keeps one long-lived thread. Registering
    // sockaddr_in lets the listener queue AnalysisRecvMessage across threads.
    _listenPool.setMaxThreadCount(1);
    _listenPool.setExpiryTimeout(-1);
    qRegisterMetaType<sockaddr_in>("sockaddr_in");
    qRegisterMetaType<std::string>("std::string");

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        // Loopback is skipped, and interfaces that GetIfAddr cannot read are left out. The table
        // is keyed by MAC, so of two interfaces reporting the same MAC only the later one is kept.
        if (iface.name() == QLatin1String("lo"))
            continue;
        char addr[32] = {0};
        char mask[32] = {0};
        char gateway[32] = {0};
        char mac[32] = {0};
        const QByteArray name = iface.name().toLocal8Bit();
        if (GetIfAddr(name.constData(), addr, mask, gateway, mac) < 0)
            continue;
        DeviceNetInfo_Detail info;
        info.ifName = iface.name();
        info.ip = QString::fromLatin1(addr);
        info.mask = QString::fromLatin1(mask);
        info.mac = QString::fromLatin1(mac);
        info.gateway = QString::fromLatin1(gateway);
        interfaceTable.insert(info.mac, info);
        qCInfo(lcUdpCore) << "UDP_Core modify:" << interfaceTable.keys();
    }
    // One id per object; the device side compares force-IP commands against it.
    instanceId = new_uuid(0);
}

UDP_Core::~UDP_Core()
{
    // The listener stops first, so no select or recvfrom uses a descriptor while it is being
    // closed.
    stopListen();
    QMutexLocker lock(&socketsMutex);
    for (int fd : qAsConst(listenSockets)) {
        if (fd > 0)
            ::close(fd);
    }
    listenSockets.clear();
}

BSU_INTER_ERROR UDP_Core::addListen(std::string ip, int port)
{
    qCInfo(lcUdpCore) << "listen:" << ip.c_str() << "/" << port;
    // Set before the socket exists, so a listener started below does not stop at once.
    listening = true;

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return BSU_ERR_BROADCAST;
    }
    // select() cannot watch a descriptor this high; FD_SET would write past its set.
    if (fd >= FD_SETSIZE) {
        qCWarning(lcUdpCore) << "listen: descriptor" << fd << "is beyond FD_SETSIZE";
        ::close(fd);
        return BSU_ERR_FD_RANGE;
    }
    if (set_socket_nonblock(fd) == -1) {
        ::close(fd);
        return BSU_ERR_NONBLOCK;
    }
    const sockaddr_in local = makeAddress(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return BSU_ERR_BIND;
    }

    QMutexLocker lock(&socketsMutex);
    listenSockets.append(fd);
    // Only one listener runs; a socket added while it runs is picked up on its next round, within
    // one select timeout. After the listener ends for lack of sockets, the next addListen starts
    // it again.
    if (!listenFuture.isRunning())
        listenFuture = QtConcurrent::run(&_listenPool, this, &UDP_Core::Slot_StartListen);
    return BSU_OK;
}

void UDP_Core::stopListen()
{
    listening = false;
    // Returns once the listener notices the cleared flag, after at most one select timeout plus
    // the datagrams already in hand.
    if (listenFuture.isRunning())
        listenFuture.waitForFinished();
}

void UDP_Core::Slot_StartListen()
{
    char buffer[kRecvBufferSize];
    while (listening) {
        QList<int> sockets;
        {
            QMutexLocker lock(&socketsMutex);
            // A copy, so addListen can append while this thread sits in select.
            sockets = listenSockets;
        }
        if (sockets.isEmpty()) {
            // With no socket left, the loop ends and clears the flag itself.
            listening = false;
            break;
        }
        fd_set readSet;
        FD_ZERO(&readSet);
        int highest = 0;
        for (int fd : qAsConst(sockets)) {
            if (fd > 0 && fd < FD_SETSIZE) {
                FD_SET(fd, &readSet);
                highest = qMax(highest, fd);
            }
        }
        timeval timeout{0, kSelectTimeoutUs};
        // A timeout or error just starts another round, which is also when the flag and the socket
        // list are read again.
        if (::select(highest + 1, &readSet, nullptr, nullptr, &timeout) <= 0)
            continue;

        for (int fd : qAsConst(sockets)) {
            if (fd <= 0 || fd >= FD_SETSIZE || !FD_ISSET(fd, &readSet))
                continue;
            sockaddr_in local;
            socklen_t localLen = sizeof(local);
            std::memset(&local, 0, sizeof(local));
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen);

            std::memset(buffer, 0, sizeof(buffer));
            sockaddr_in sender;
            std::memset(&sender, 0, sizeof(sender));
            socklen_t senderLen = sizeof(sender);
            ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender),
                       &senderLen);
            // The whole zeroed buffer is passed, not just the received length; the text paths cut
            // it at the first zero byte.
            const QByteArray bytes(buffer, kRecvBufferSize);

            QString result = QStringLiteral("success");
            // Runs directly when directAnalysis is set or the listener shares the object's thread.
            // Otherwise the call is queued to the object's thread, and only the default result
            // reaches the log.
            if (directAnalysis || QThread::currentThread() == thread()) {
                result = AnalysisRecvMessage(sender, bytes);
            } else {
                QMetaObject::invokeMethod(this, "AnalysisRecvMessage", Qt::QueuedConnection,
                                          Q_ARG(sockaddr_in, sender),
                                          Q_ARG(const QByteArray&, bytes));
            }

            const QByteArray text = untilZero(QByteArray(buffer, kRecvBufferSize));
            const QString line = QStringLiteral("[UDP_RCV] %1/%2 <- %3/%4 (%5): ")
                                     .arg(dottedText(local.sin_addr.s_addr))
                                     .arg(ntohs(local.sin_port))
                                     .arg(dottedText(sender.sin_addr.s_addr))
                                     .arg(ntohs(sender.sin_port))
                                     .arg(text.size())
                                 + QString::fromLatin1(text);
            PrintRecvMsg(result, line);
        }
    }
}

QString UDP_Core::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    const QString text = QString::fromLatin1(untilZero(recvbuf));
    emit sig_sync_send_core(text);
    // Carries the sender address in network order, which send_core's reply filter compares
    // against.
    emit sig_sync_send_core_from(saclient.sin_addr.s_addr, text);
    return QStringLiteral("success");
}

void UDP_Core::PrintRecvMsg(QString result, QString line)
{
    Q_UNUSED(result);
    qCInfo(lcUdpCore).noquote() << line;
}

void UDP_Core::broadcastOnce(const QString& localIp, int port, const std::string& datagram)
{
    Udpsend_Cond cond;
    // A zero reply wait selects send_core's fire-once path: a new socket on a random port of
    // localIp sends one datagram to the limited broadcast address.
    cond.targetIp = "255.255.255.255";
    cond.targetPort = port;
    cond.localIp = localIp.toStdString();
    cond.replyWaitMs = 0;
    cond.resendIntervalMs = 0;
    std::string unused;
    send_core(cond, datagram, unused);
}

void UDP_Core::logSent(const BSU_BroadcastSocket& socket, const std::string& data)
{
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    socklen_t localLen = sizeof(local);
    if (socket.sock > 0)
        ::getsockname(socket.sock, reinterpret_cast<sockaddr*>(&local), &localLen);
    const QByteArray text = untilZero(QByteArray(data.data(), int(data.size())));
    const QString line = QStringLiteral("[UDP_SND] %1/%2 -> %3/%4 (%5): ")
                             .arg(dottedText(local.sin_addr.s_addr))
                             .arg(ntohs(local.sin_port))
                             .arg(QString::fromStdString(socket.cond.targetIp))
                             .arg(socket.cond.targetPort)
                             .arg(data.size())
                         + QString::fromLatin1(text);
    // The line is passed as both arguments because PrintRecvMsg prints only the second.
    PrintRecvMsg(line, line);
}

int UDP_Core::send_core(Udpsend_Cond cond, std::string data, std::string& reply)
{
    if (cond.replyWaitMs < 0 || cond.resendIntervalMs < 0)
        return BSU_ERR_NEGATIVE_TIME;

    // Fire once: the send result is not checked and BSU_OK is returned.
    if (cond.replyWaitMs == 0) {
        BSU_BroadcastSocket socket(cond);
        socket.send(data);
        logSent(socket, data);
        return BSU_OK;
    }

    int flag = -1;
    // The lambda captures locals by reference, which holds only because waitForFinished below
    // blocks until it ends. Its event loop lives on the pool thread, so the queued reply
    // connection is delivered there while the caller waits.
    QFuture<void> task = QtConcurrent::run([this, &cond, &data, &reply, &flag] {
        BSU_BroadcastSocket socket(cond);
        QEventLoop loop;
        const int waitMs = qBound(0, cond.replyWaitMs, kMaxReplyWaitMs);
        // Only the target may answer, unless the datagram went to everyone.
        const quint32 target = ::inet_addr(cond.targetIp.c_str());
        const bool anySender = target == INADDR_BROADCAST;

        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
            // flag leaves -1 only once: whichever of timeout and reply comes first decides the
            // result, 1 for a timeout and 0 for a reply.
            if (flag != -1)
                return;
            flag = 1;
            loop.quit();
        });
        QObject::connect(
            this, &UDP_Core::sig_sync_send_core_from, &loop,
            [&](quint32 sender, const QString& recv) {
                if (flag != -1 || (!anySender && sender != target))
                    return;
                reply = recv.toUtf8().toStdString();
                flag = 0;
                loop.quit();
            },
            Qt::QueuedConnection);

        QTimer resend;
        QObject::connect(&resend, &QTimer::timeout, &loop, [&] {
            socket.send(data);
            // The first datagram goes out when this timer first fires: at once for interval 0,
            // which then stops the timer, otherwise after one interval. Example: a 1000 ms wait
            // with a 300 ms interval sends at about 300, 600 and 900 ms before timing out.
            if (cond.resendIntervalMs == 0)
                resend.stop();
            logSent(socket, data);
        });
        resend.start(cond.resendIntervalMs);
        timeout.start(waitMs);
        loop.exec();
        timeout.stop();
        resend.stop();
    });
    task.waitForFinished();
    // Any flag other than 0 means no reply arrived in time.
    return flag != 0 ? BSU_ERR_NO_REPLY : BSU_OK;
}

DeviceNetInfo_Detail UDP_Core::foundNetBaseByIP(const QString& ip) const
{
    for (const DeviceNetInfo_Detail& info : interfaceTable) {
        if (info.ip == ip)
            return info;
    }
    return DeviceNetInfo_Detail();
}

QString UDP_Core::getSameUseNet(QString ip) const
{
    QString found;
    for (const DeviceNetInfo_Detail& info : interfaceTable) {
        const QString own = getSubNet(info.ip, info.mask);
        // Each interface's own mask is applied to both addresses. The loop does not stop at a
        // match, so the last matching interface in MAC order wins.
        if (!own.isEmpty() && own == getSubNet(ip, info.mask))
            found = info.ip;
    }
    return found;
}

DeviceNetInfo_Detail UDP_Core::interfaceForPeer(const QString& ip) const
{
    for (const DeviceNetInfo_Detail& info : interfaceTable) {
        const QString own = getSubNet(info.ip, info.mask);
        // Same test as getSameUseNet, but the first match in MAC order wins.
        if (!own.isEmpty() && own == getSubNet(ip, info.mask))
            return info;
    }
    return DeviceNetInfo_Detail();
}
