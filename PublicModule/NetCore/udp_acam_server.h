#pragma once

#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "gvcp_msg.h"
#include "udp_core.h"

// The device side of discovery: answers discovery commands from every
// interface, takes a new address when a force-IP command names its id, sets
// the clock and announces daemon restarts. Nothing in the station creates one.
class UDP_ACam_Server : public UDP_Core
{
    Q_OBJECT

public:
    // Time limit of each "ip" command while re-addressing.
    static constexpr int kIpCommandTimeoutMs = 5000;

    explicit UDP_ACam_Server(QObject* parent = nullptr);
    ~UDP_ACam_Server() override;

    static std::string gvcp_ack_discover(const char* instanceId, const char* requesterIp,
                                         const char* ip, const char* mask, const char* gateway,
                                         const char* mac);
    static std::string gvcp_ack_forceip(const char* instanceId, const char* requesterIp,
                                        const char* ip, const char* mask, const char* gateway,
                                        const char* mac);
    static std::string gvcp_ack_updatetime();
    static std::string gvcp_ack_rebootdaemon();

signals:
    void sig_updatetime();
    void sig_rebootdaemon();

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

private:
    void answerFrom(const QString& localIp, const std::string& datagram);
    void handleDiscovery(const QString& requester);
    void handleForceIp(const QString& requester, const gvcp::DeviceCommand& cmd);
    void handleRegWrite(const gvcp::DeviceCommand& cmd);
    // Re-addresses one interface; false when the values cannot be applied.
    bool readdress(const DeviceNetInfo_Detail& iface, const QString& ip, const QString& mask,
                   const QString& gateway);
    void rereadInterface(const DeviceNetInfo_Detail& iface);
};
