#pragma once

#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "gvcp_msg.h"
#include "udp_core.h"

// The controller side of discovery: finds devices on every local interface,
// moves devices outside its subnet or on a taken address to free ones, sets
// their clocks and asks a segment to restart its daemon. Every operation
// broadcasts, then runs a local event loop for a fixed time, so it must be
// called on the object's thread. Nothing in the station creates one.
class UDP_ACam_Client : public UDP_Core
{
    Q_OBJECT

public:
    static constexpr int kDiscoverWaitMs = 500;
    static constexpr int kForceIpWaitMs = 1000;
    static constexpr int kCommandWaitMs = 200;
    static constexpr int kCandidates = 250;

    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    QMap<QString, gvcp_discover_ack_payload> findCamera();
    void ActForceIP();
    void ActUpdateTime();
    void ActRebootDaemon(const QString& id);

    // The force-IP commands to send for what the devices reported, in order:
    // ifName the local address to send from, ip/mask/gateway the values to
    // send, mac the device's id.
    static QList<DeviceNetInfo_Detail> planForceIp(
        const QMap<QString, gvcp_discover_ack_payload>& devices,
        const QMap<QString, DeviceNetInfo_Detail>& interfaces);

    static std::string gvcp_cmd_discover();
    static std::string gvcp_cmd_forceip(const char* ip, const char* mask, const char* gateway,
                                        const char* instanceId);
    static std::string gvcp_cmd_uptime();
    static std::string gvcp_cmd_rebootdaemon();

    QMap<QString, gvcp_discover_ack_payload> discoveredDevices;

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

private:
    void commandFrom(const QString& localIp, const std::string& datagram);
    static void waitMs(int ms);
};
