#pragma once

#include <atomic>
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QThreadPool>

#include <netinet/in.h>

Q_DECLARE_LOGGING_CATEGORY(lcUdpCore)

Q_DECLARE_METATYPE(sockaddr_in)
Q_DECLARE_METATYPE(std::string)

// One local network interface, as texts.
struct DeviceNetInfo_Detail
{
    QString ifName;
    QString ip;
    QString mask;
    QString mac;      // "00:1b:2c:3d:4e:5f"
    QString gateway;

    bool isEmpty() const
    {
        return ifName.isEmpty() && ip.isEmpty() && mask.isEmpty() && mac.isEmpty()
               && gateway.isEmpty();
    }
};

// The conditions of one send.
struct Udpsend_Cond
{
    std::string targetIp = "255.255.255.255";
    int targetPort = 10411;
    std::string localIp = "0.0.0.0";  // picks the interface the datagram leaves on
    int replyWaitMs = 100;            // 0: send once, no wait; above 1000 counts as 1000
    int resendIntervalMs = 0;         // 0: send once
};

enum BSU_INTER_ERROR : int {
    BSU_OK = 0,
    BSU_ERR_BROADCAST = 2,
    BSU_ERR_BIND = 4,
    BSU_ERR_NONBLOCK = 8,
    BSU_ERR_NO_REPLY = 16,
    BSU_ERR_NEGATIVE_TIME = 32,
    // The descriptor is too high for select to watch.
    BSU_ERR_FD_RANGE = 64,
};

// A short-lived sending socket bound to the chosen local address and a random
// port; closed when it goes.
class BSU_BroadcastSocket
{
public:
    static constexpr int kBindAttempts = 1000;

    explicit BSU_BroadcastSocket(Udpsend_Cond cond);
    ~BSU_BroadcastSocket();
    BSU_BroadcastSocket(const BSU_BroadcastSocket&) = delete;
    BSU_BroadcastSocket& operator=(const BSU_BroadcastSocket&) = delete;

    int send(const std::string& data);
    int send(const void* data, int len);

    Udpsend_Cond cond;
    int sock = 0;
    sockaddr_in target;
};

// Base of the raw-socket UDP endpoints: the local interfaces, listening
// sockets served by one listener task, and send_core.
class UDP_Core : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRecvBufferSize = 2048;
    static constexpr int kSelectTimeoutUs = 200000;
    static constexpr int kMaxReplyWaitMs = 1000;

    explicit UDP_Core(QObject* parent = nullptr);
    ~UDP_Core() override;

    BSU_INTER_ERROR addListen(std::string ip, int port);
    void stopListen();
    int send_core(Udpsend_Cond cond, std::string data, std::string& reply);

    virtual void PrintRecvMsg(QString result, QString line);

    DeviceNetInfo_Detail foundNetBaseByIP(const QString& ip) const;
    QString getSameUseNet(QString ip) const;

    // The interface whose subnet holds `ip`, the first in table order.
    DeviceNetInfo_Detail interfaceForPeer(const QString& ip) const;

    QMap<QString, DeviceNetInfo_Detail> interfaceTable;
    QString instanceId;
    bool directAnalysis = false;
    QString lastError;
    QFuture<void> listenFuture;
    std::atomic<bool> listening{false};
    QList<int> listenSockets;
    QMutex socketsMutex;

signals:
    void sig_sync_send_core(const QString& recv);
    // The same reply with its sender (network order), so a waiting send can
    // tell its target's answer from other traffic.
    void sig_sync_send_core_from(quint32 sender, const QString& recv);

public slots:
    void Slot_StartListen();
    virtual QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf);

protected:
    void logSent(const BSU_BroadcastSocket& socket, const std::string& data);
    // One broadcast to `port`, leaving from `localIp`; no reply awaited.
    void broadcastOnce(const QString& localIp, int port, const std::string& datagram);

private:
    // The listener holds its thread for as long as it runs; a pool of its own
    // keeps it from waiting behind (or starving) the global pool's jobs.
    QThreadPool _listenPool;
};
