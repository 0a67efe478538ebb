/*
 * Answers the controller's broadcasts on the command port. AnalysisRecvMessage sorts each datagram
 * by kind and hands it to one handler, and every answer is broadcast to the ack port from a local
 * interface address. Discovery is answered once per interface. A force-IP command naming this
 * instance re-addresses one interface with the ip tool, reads it back into interfaceTable and
 * acknowledges with the values read. Register writes either set the clock off the calling thread
 * or announce a daemon restart through signals. Acks carry the requester's address, so the
 * controller can tell which of its interfaces was heard.
 */
#include "udp_acam_server.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <arpa/inet.h>
#include <limits>

#include "commandrunner.h"
#include "gvcp_msg.h"
#include "publictools.h"
#include "systemactions.h"

namespace {

// Prefix length of a contiguous netmask, or -1.
int prefixLength(quint32 networkOrderMask)
{
    const quint32 mask = ntohl(networkOrderMask);
    const quint32 inverted = ~mask;
    if ((inverted & (inverted + 1)) != 0)
        return -1;
    int bits = 0;
    // Counts the leading one bits; an all-ones mask shifts out all 32 and ends at 32.
    for (quint32 m = mask; m & 0x80000000u; m <<= 1)
        ++bits;
    return bits;
}

bool usableHostAddress(quint32 networkOrder)
{
    const quint32 a = ntohl(networkOrder);
    return a != 0 && a != 0xffffffffu && (a >> 28) < 0xe && (a >> 24) != 127;
}

}  // namespace

UDP_ACam_Server::UDP_ACam_Server(QObject* parent) : UDP_Core(parent)
{
    // Bound to the broadcast address on the command port, where the controller's commands arrive.
    addListen(gvcp::kBroadcast, gvcp::kCommandPort);
}

UDP_ACam_Server::~UDP_ACam_Server()
{
    // The listener must not reach this object's overrides once they are gone.
    stopListen();
}

std::string UDP_ACam_Server::gvcp_ack_discover(const char* instanceId, const char* requesterIp,
                                               const char* ip, const char* mask,
                                               const char* gateway, const char* mac)
{
    return gvcp::discoverAck(instanceId, requesterIp, ip, mask, gateway, mac);
}

std::string UDP_ACam_Server::gvcp_ack_forceip(const char* instanceId, const char* requesterIp,
                                              const char* ip, const char* mask,
                                              const char* gateway, const char* mac)
{
    return gvcp::forceIpAck(instanceId, requesterIp, ip, mask, gateway, mac);
}

std::string UDP_ACam_Server::gvcp_ack_updatetime()
{
    // Both register-write acks carry this machine's current time in milliseconds.
    return gvcp::regWriteAck(gvcp::kSetClock, QDateTime::currentMSecsSinceEpoch());
}

std::string UDP_ACam_Server::gvcp_ack_rebootdaemon()
{
    return gvcp::regWriteAck(gvcp::kRebootDaemon, QDateTime::currentMSecsSinceEpoch());
}

QString UDP_ACam_Server::AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf)
{
    const gvcp::DeviceCommand cmd = gvcp::readDeviceCommand(recvbuf);
    // The sender's dotted address is both the requester echoed in acks and the peer used to pick
    // an interface.
    const QString requester = gvcp::dotted(saclient.sin_addr.s_addr);
    switch (cmd.kind) {
    case gvcp::DeviceCommand::kNotAMessage:
        // Only datagrams the reader cannot parse report failure; foreign and unknown kinds are
        // dropped but still count as success.
        return QStringLiteral("no success");
    case gvcp::DeviceCommand::kDiscover:
        handleDiscovery(requester);
        break;
    case gvcp::DeviceCommand::kForceIp:
        handleForceIp(requester, cmd);
        break;
    case gvcp::DeviceCommand::kRegWrite:
        handleRegWrite(cmd);
        break;
    case gvcp::DeviceCommand::kForeign:
    case gvcp::DeviceCommand::kUnknown:
        break;
    }
    return QStringLiteral("success");
}

void UDP_ACam_Server::answerFrom(const QString& localIp, const std::string& datagram)
{
    broadcastOnce(localIp, gvcp::kAckPort, datagram);
}

void UDP_ACam_Server::handleDiscovery(const QString& requester)
{
    const QByteArray id = instanceId.toLatin1();
    const QByteArray from = requester.toLatin1();
    // One ack per interface, each sent from that interface and describing it, so a controller on
    // any attached segment can hear one.
    for (const DeviceNetInfo_Detail& iface : qAsConst(interfaceTable)) {
        const QByteArray ip = iface.ip.toLatin1();
        const QByteArray mask = iface.mask.toLatin1();
        const QByteArray gateway = iface.gateway.toLatin1();
        const QByteArray mac = iface.mac.toLatin1();
        answerFrom(iface.ip, gvcp_ack_discover(id.constData(), from.constData(), ip.constData(),
                                               mask.constData(), gateway.constData(),
                                               mac.constData()));
        qCInfo(lcUdpCore) << "ArmServ-Send(gvcp_ack_discover) callback from:" << instanceId
                          << iface.ip << "to" << requester;
    }
}

void UDP_ACam_Server::handleForceIp(const QString& requester, const gvcp::DeviceCommand& received)
{
    const gvcp_forceip_cmd_payload& cmd = received.forceIp;
    const QString ip = gvcp::dotted(cmd.ip);
    const QString mask = gvcp::dotted(cmd.mask);
    const QString gateway = gvcp::dotted(cmd.gateway);
    const QString id = QString::fromLatin1(received.id);
    qCInfo(lcUdpCore) << "ArmServ-Recv(gvcp_forceip_req):" << id << ip << mask << gateway;

    // Commands for another instance id, or arriving while no interface is known, are only logged;
    // no ack is sent for them.
    if (id == instanceId && !interfaceTable.isEmpty()) {
        // The interface the controller reaches us on; the first one only when
        // none shares its subnet (a device outside the controller's net).
        DeviceNetInfo_Detail iface = interfaceForPeer(requester);
        if (iface.isEmpty())
            iface = interfaceTable.first();
        // The new address must be a unicast host address, and the mask must be contiguous with at
        // least one bit.
        const bool valid = usableHostAddress(cmd.ip) && prefixLength(cmd.mask) > 0;
        if (!valid) {
            qCWarning(lcUdpCore) << "force-IP refused: not a usable address" << ip << mask;
        } else {
            // A zero gateway is passed as empty, so readdress adds no default route. The result of
            // readdress is not checked; the ack reports whatever the interface holds afterwards.
            readdress(iface, ip, mask, cmd.gateway != 0 ? gateway : QString());
            // Reads the interface back, so the ack and the table show what the interface now
            // holds.
            rereadInterface(iface);
            DeviceNetInfo_Detail now = iface;
            // The entry is looked up by name because the table is keyed by MAC; if the re-read
            // failed, the old entry is found and acknowledged.
            for (const DeviceNetInfo_Detail& info : qAsConst(interfaceTable)) {
                if (info.ifName == iface.ifName)
                    now = info;
            }
            const QByteArray idText = instanceId.toLatin1();
            const QByteArray from = requester.toLatin1();
            const QByteArray nowIp = now.ip.toLatin1();
            const QByteArray nowMask = now.mask.toLatin1();
            const QByteArray nowGateway = now.gateway.toLatin1();
            const QByteArray nowMac = now.mac.toLatin1();
            // The ack socket is bound to the interface's new address.
            answerFrom(now.ip, gvcp_ack_forceip(idText.constData(), from.constData(),
                                                nowIp.constData(), nowMask.constData(),
                                                nowGateway.constData(), nowMac.constData()));
            qCInfo(lcUdpCore) << "ArmServ-Send(gvcp_forceip_req) response new info:" << instanceId
                              << now.ip;
        }
    }
    qCInfo(lcUdpCore) << "---------------------------------";
}

bool UDP_ACam_Server::readdress(const DeviceNetInfo_Detail& iface, const QString& ip,
                                const QString& mask, const QString& gateway)
{
    const int prefix = prefixLength(::inet_addr(mask.toLatin1().constData()));
    const QString dev = iface.ifName;
    // Only this interface's addresses and routes go; the others keep theirs.
    const QList<QStringList> steps = {
        {QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), dev},
        {QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("dev"), dev},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("%1/%2").arg(ip).arg(prefix),
         QStringLiteral("broadcast"), QStringLiteral("+"), QStringLiteral("dev"), dev},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("dev"), dev,
         QStringLiteral("up")},
    };
    bool ok = true;
    CommandRunner& runner = CommandRunner::instance();
    // All four steps run even after one fails, and each failure is logged and makes the result
    // false. The flushes come first so the old address and its routes are gone before the new one
    // is added; "broadcast +" derives the broadcast address from the prefix.
    for (const QStringList& args : steps) {
        const CommandResult r = runner.run(QStringLiteral("ip"), args, kIpCommandTimeoutMs);
        if (!r.ok()) {
            ok = false;
            qCWarning(lcUdpCore) << "ip" << args.join(QLatin1Char(' ')) << "failed:" << r.exitCode
                                 << r.output.trimmed();
        }
    }
    // Added only when no other interface's default route stands in its way.
    if (!gateway.isEmpty()) {
        const QStringList args = {QStringLiteral("route"), QStringLiteral("add"),
                                  QStringLiteral("default"), QStringLiteral("via"), gateway,
                                  QStringLiteral("dev"), dev};
        // A default route that cannot be added is only logged at info level and does not change
        // the result.
        const CommandResult r = runner.run(QStringLiteral("ip"), args, kIpCommandTimeoutMs);
        if (!r.ok())
            qCInfo(lcUdpCore) << "default route via" << gateway << "not added:" << r.output.trimmed();
    }
    return ok;
}

void UDP_ACam_Server::rereadInterface(const DeviceNetInfo_Detail& iface)
{
    char addr[32] = {0};
    char mask[32] = {0};
    char gateway[32] = {0};
    char mac[32] = {0};
    const QByteArray name = iface.ifName.toLocal8Bit();
    // On failure the table is left untouched and only lastError records the code.
    const int rc = GetIfAddr(name.constData(), addr, mask, gateway, mac);
    if (rc < 0) {
        lastError = QStringLiteral("error CasterManager::GetIfAddr ") + QString::number(rc);
        return;
    }
    // Removes every entry of this interface by name, since entries are keyed by MAC rather than
    // name.
    for (auto it = interfaceTable.begin(); it != interfaceTable.end();) {
        if (it->ifName == iface.ifName)
            it = interfaceTable.erase(it);
        else
            ++it;
    }
    DeviceNetInfo_Detail info;
    info.ifName = iface.ifName;
    info.ip = QString::fromLatin1(addr);
    info.mask = QString::fromLatin1(mask);
    info.mac = QString::fromLatin1(mac);
    info.gateway = QString::fromLatin1(gateway);
    interfaceTable.insert(info.mac, info);
}

void UDP_ACam_Server::handleRegWrite(const gvcp::DeviceCommand& cmd)
{
    const quint32 sub = cmd.subCommand;
    // Taken before the clock branch; the clock ack instead reads the table when its callback runs.
    const QString firstIp = interfaceTable.isEmpty() ? QString() : interfaceTable.first().ip;

    if (sub == gvcp::kSetClock) {
        const quint64 ms = cmd.value;
        // Values beyond the qint64 range become a null QDateTime, which the validity check below
        // refuses.
        const QDateTime when = ms <= quint64(std::numeric_limits<qint64>::max())
                                   ? QDateTime::fromMSecsSinceEpoch(qint64(ms))
                                   : QDateTime();
        // The instant is given in UTC; the machine's own time zone stays.
        if (!when.isValid()) {
            qCWarning(lcUdpCore) << "set clock refused: time out of range" << ms;
            return;
        }
        // On the clock's thread: discovery goes on meanwhile. The time is
        // acknowledged once the system clock took it; a hardware clock not
        // saved only loses it at the next start, which the log says.
        SystemActions::changeClockOffThread(when, this, [this, when](SystemActions::ClockSet set) {
            const QString text = when.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
            if (set == SystemActions::ClockSet::NotSet) {
                qCWarning(lcUdpCore) << "set clock failed:" << text;
                return;
            }
            if (set == SystemActions::ClockSet::SystemOnly)
                qCWarning(lcUdpCore) << "clock set, the hardware clock not saved:" << text;
            emit sig_updatetime();
            if (!interfaceTable.isEmpty())
                answerFrom(interfaceTable.first().ip, gvcp_ack_updatetime());
        });
    } else if (sub == gvcp::kRebootDaemon) {
        // The signal goes out before the ack; with no interface the restart is still announced but
        // not acknowledged.
        emit sig_rebootdaemon();
        if (!firstIp.isEmpty())
            answerFrom(firstIp, gvcp_ack_rebootdaemon());
    }
}
