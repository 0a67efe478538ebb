/*
 * Sends discovery, force-IP, clock and restart commands as broadcasts from local interface
 * addresses, and collects the answers in discoveredDevices, keyed by the id each device reports.
 * Answers arrive through the listener started in the constructor and pass through
 * AnalysisRecvMessage. Each Act and find method broadcasts, then runs a local event loop for a
 * fixed time so those answers can be handled before it returns. planForceIp takes everything it
 * needs as arguments and turns the collected acks and the interface table into the commands
 * ActForceIP sends, so findCamera must run first for anything to be sent.
 */
#include "udp_acam_client.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include "publictools.h"

UDP_ACam_Client::UDP_ACam_Client(QObject* parent) : UDP_Core(parent)
{
    // Construction starts listening, then sends a clock command from every interface and blocks
    // for kCommandWaitMs.
    addListen(gvcp::kBroadcast, gvcp::kAckPort);
    ActUpdateTime();
}

UDP_ACam_Client::~UDP_ACam_Client()
{
    // The listener must not reach this object's overrides once they are gone.
    stopListen();
}

std::string UDP_ACam_Client::gvcp_cmd_discover()
{
    return gvcp::discoverCommand();
}

std::string UDP_ACam_Client::gvcp_cmd_forceip(const char* ip, const char* mask,
                                              const char* gateway, const char* instanceId)
{
    return gvcp::forceIpCommand(ip, mask, gateway, instanceId);
}

std::string UDP_ACam_Client::gvcp_cmd_uptime()
{
    return gvcp::regWriteCommand(gvcp::kSetClock, quint64(QDateTime::currentMSecsSinceEpoch()));
}

std::string UDP_ACam_Client::gvcp_cmd_rebootdaemon()
{
    return gvcp::regWriteCommand(gvcp::kRebootDaemon, 0);
}

QString UDP_ACam_Client::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    Q_UNUSED(saclient);
    const gvcp::ControllerAck ack = gvcp::readControllerAck(recvbuf);
    // Anything the ack reader does not recognise returns here, without the separator log line.
    if (ack.kind == gvcp::ControllerAck::kNotAMessage)
        return QStringLiteral("success");

    const QString id = QString::fromLatin1(ack.id);
    if (ack.kind == gvcp::ControllerAck::kDiscoverAck) {
        const gvcp_discover_ack_payload& p = ack.discover;
        // A second ack with the same id replaces the first; the device side sends one ack per
        // interface, so whichever is handled last is kept.
        discoveredDevices.insert(id, p);
        qCInfo(lcUdpCore) << "AppCli-Recv(GVCP_DISCOVERY_ACK):"
                          << QString::fromLatin1(gvcp::fieldText(p.model)) << id
                          << gvcp::dotted(p.deviceIp) << gvcp::dotted(p.mask) << "->"
                          << gvcp::dotted(p.requesterIp);
    } else if (ack.kind == gvcp::ControllerAck::kForceIpAck) {
        const gvcp_forceip_ack_payload& p = ack.forceIp;
        // A force-IP ack only updates a device already found; for an unknown id nothing is stored.
        auto it = discoveredDevices.find(id);
        if (it != discoveredDevices.end()) {
            it->requesterIp = p.requesterIp;
            it->deviceIp = p.deviceIp;
            it->mask = p.mask;
            it->gateway = p.gateway;
            qCInfo(lcUdpCore) << "AppCli-Recv(GVCP_FORCEIP_ACK) found:" << id
                              << gvcp::dotted(p.deviceIp) << gvcp::dotted(p.mask) << "->"
                              << gvcp::dotted(p.requesterIp);
        }
    }
    qCInfo(lcUdpCore) << "-----------------------------------------------------";
    return QStringLiteral("success");
}

void UDP_ACam_Client::commandFrom(const QString& localIp, const std::string& datagram)
{
    broadcastOnce(localIp, gvcp::kCommandPort, datagram);
}

void UDP_ACam_Client::waitMs(int ms)
{
    // A local event loop rather than a sleep: analysis calls queued from the listener thread run
    // during the wait, which is how acks reach discoveredDevices before the caller reads it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QMap<QString, gvcp_discover_ack_payload> UDP_ACam_Client::findCamera()
{
    // Earlier results are dropped, so the returned map holds only devices that answered within
    // kDiscoverWaitMs.
    discoveredDevices.clear();
    for (const DeviceNetInfo_Detail& iface : qAsConst(interfaceTable))
        commandFrom(iface.ip, gvcp_cmd_discover());
    waitMs(kDiscoverWaitMs);
    return discoveredDevices;
}

void UDP_ACam_Client::ActUpdateTime()
{
    for (const DeviceNetInfo_Detail& iface : qAsConst(interfaceTable))
        commandFrom(iface.ip, gvcp_cmd_uptime());
    waitMs(kCommandWaitMs);
}

void UDP_ACam_Client::ActRebootDaemon(const QString& id)
{
    const auto it = discoveredDevices.constFind(id);
    if (it == discoveredDevices.constEnd()) {
        qCInfo(lcUdpCore) << "Reboot VenskCamera error!";
        return;
    }
    // The command goes out from the last interface in the table whose subnet holds the device;
    // with none, nothing is sent and nothing is logged.
    const QString local = getSameUseNet(gvcp::dotted(it->deviceIp));
    if (local.isEmpty())
        return;
    commandFrom(local, gvcp_cmd_rebootdaemon());
    waitMs(kCommandWaitMs);
}

QList<DeviceNetInfo_Detail> UDP_ACam_Client::planForceIp(
    const QMap<QString, gvcp_discover_ack_payload>& devices,
    const QMap<QString, DeviceNetInfo_Detail>& interfaces)
{
    auto localByIp = [&](const QString& ip) {
        for (const DeviceNetInfo_Detail& iface : interfaces) {
            if (iface.ip == ip)
                return iface;
        }
        return DeviceNetInfo_Detail();
    };
    // One plan entry: ifName base address, ip/mask proposed, mac device id,
    // gateway the gateway to send.
    QList<DeviceNetInfo_Detail> plan;
    for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
        // requesterIp is the controller address the device answered, so it names the local
        // interface that sent the discovery.
        const QString base = gvcp::dotted(it->requesterIp);
        const QString device = gvcp::dotted(it->deviceIp);
        const QString deviceMask = gvcp::dotted(it->mask);
        const DeviceNetInfo_Detail local = localByIp(base);
        if (local.isEmpty())
            continue;
        const QString deviceNet = getSubNet(device, deviceMask);
        const QString ownNet = getSubNet(base, local.mask);
        if (deviceNet.isEmpty() || ownNet.isEmpty())
            continue;
        DeviceNetInfo_Detail entry;
        entry.ifName = base;
        entry.mac = it.key();
        // The device's segment keeps the gateway it already has through us.
        // A machine gateway outside this card's subnet (the default route on
        // another card) is unreachable from the device: it gets this card's
        // own address, as when the machine has no default route.
        entry.gateway = getSubNet(local.gateway, local.mask) == ownNet ? local.gateway : base;
        if (deviceNet == ownNet) {
            entry.ip = device;
            entry.mask = deviceMask;
        } else {
            entry.ip = base;
            entry.mask = local.mask;
        }
        plan.append(entry);
    }

    // Every interface address counts as taken; plan entries then claim theirs in map order, that
    // is by device id.
    QStringList used;
    for (const DeviceNetInfo_Detail& iface : interfaces)
        used << iface.ip;

    QList<DeviceNetInfo_Detail> sends;
    for (DeviceNetInfo_Detail entry : qAsConst(plan)) {
        // A proposal that nobody holds yet is reserved but not sent, so that device keeps its
        // address; only clashing proposals become commands.
        if (!used.contains(entry.ip)) {
            used << entry.ip;
            continue;
        }
        const QStringList parts = entry.ip.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const int last = parts.at(3).toInt();
        for (int i = 0; i < kCandidates; ++i) {
            QString candidate = entry.ip;
            // Last octets from 1 to 253 are tried, starting just above the current one and
            // wrapping. For last octet 5, i = 0 gives 6 and i = 1 gives 7. A device whose 250
            // candidates are all taken, or whose address setIPLast rejects, gets no command.
            if (!setIPLast(candidate, ((last + i) % 253) + 1))
                break;
            if (!used.contains(candidate)) {
                entry.ip = candidate;
                used << candidate;
                sends.append(entry);
                break;
            }
        }
    }

    return sends;
}

void UDP_ACam_Client::ActForceIP()
{
    const QList<DeviceNetInfo_Detail> sends = planForceIp(discoveredDevices, interfaceTable);
    for (const DeviceNetInfo_Detail& entry : sends) {
        const QByteArray ip = entry.ip.toLatin1();
        const QByteArray mask = entry.mask.toLatin1();
        const QByteArray gateway = entry.gateway.toLatin1();
        const QByteArray id = entry.mac.toLatin1();
        commandFrom(entry.ifName, gvcp_cmd_forceip(ip.constData(), mask.constData(),
                                                   gateway.constData(), id.constData()));
    }
    // The wait lets the force-IP acks update discoveredDevices; it is skipped when nothing was
    // sent.
    if (!sends.isEmpty())
        waitMs(kForceIpWaitMs);
}
