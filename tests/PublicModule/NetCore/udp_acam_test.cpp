// Both discovery endpoints for real, in network namespaces of their own:
// the controller's child makes veth pairs and moves one end of each into a
// device child's namespace by process id. Broadcasts and "ip" changes stay
// inside; the clock is only recorded.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "gvcp_msg.h"
#include "netnamespace.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "testsupport.h"
#include "udp_acam_client.h"
#include "udp_acam_server.h"

namespace {

using qntest::ChildChecks;
using qntest::kStillInHostNamespace;

// Runs "ip" with stdout and stderr merged, allowing 5 s to start and 10 s to finish. exitCode
// stays -1 when the process did not finish. The output is read even on failure, so that ip() can
// print it.
CommandResult runIp(const QStringList& args)
{
    CommandResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    r.started = p.waitForStarted(5000);
    r.finished = r.started && p.waitForFinished(10000);
    r.exitCode = r.finished ? p.exitCode() : -1;
    r.output = p.readAll();
    return r;
}

bool ip(const QString& line)
{
    // The line is split on spaces with empty parts skipped, so no single argument can contain a
    // space.
    const CommandResult r = runIp(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!r.ok())
        std::printf("FAILED: ip %s: %s\n", qPrintable(line), r.output.constData());
    return r.ok();
}

// With -o, "ip link" prints one line per link, so counting newlines counts links. The fixture uses
// this to confirm that the host namespace gains or loses no interfaces.
int hostLinkCount()
{
    return runIp({QStringLiteral("-o"), QStringLiteral("link")}).output.count('\n');
}

// Inside a namespace: real routes and a runner that runs "ip" for real and
// only records anything else; the clock stays a recording fake.
struct NamespaceSeams
{
    // Inside a namespace, routes resolve against the real root path and station mode is on.
    // Commands named "ip" really run, while every other program only gets a default CommandResult
    // and is recorded by the fake runner.
    NamespaceSeams()
    {
        PlatformPaths::setRoot(QStringLiteral("/"));
        PlatformMode::setStationMode(true);
        commands.setHandler([](const qntest::RecordedCommand& c) {
            if (c.program == QLatin1String("ip"))
                return runIp(c.arguments);
            return CommandResult();
        });
        CommandRunner::install(&commands);
        SystemActions::install(&actions);
    }
    // The global hooks are reset before the fake members are destroyed. This runs in the
    // destructor body, which comes before member destruction, so nothing installed still points at
    // a destroyed fake.
    ~NamespaceSeams()
    {
        CommandRunner::install(nullptr);
        SystemActions::install(nullptr);
    }
    qntest::FakeCommandRunner commands;
    qntest::FakeSystemActions actions;
};

// Flushes after every line because a stdout pipe is block-buffered. Without the flush, "ready" or
// a report line could stay in the buffer while the parent waits for it in waitLine.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// ---- the device child --------------------------------------------------------------

// args: host namespace, then "name,address/prefix,mac" per interface. Talks
// over stdin/stdout: "ready" -> (links moved in) "go" -> "id", "listening";
// then "report" or "quit".
QN_TEST_CHILD(DiscoveryDevice)
{
    // No interface is touched unless inOwnNetNamespace accepts the arguments; otherwise the child
    // returns kStillInHostNamespace.
    if (!qntest::inOwnNetNamespace(args))
        return kStillInHostNamespace;
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // The parent moves the veth ends into this namespace only after seeing "ready", and says "go"
    // once that is done. The interfaces can only be configured after "go", so any other line, or
    // stdin closing, ends the child with 4.
    say(QStringLiteral("ready"));
    char line[64] = {};
    if (!std::fgets(line, sizeof(line), stdin) || std::strncmp(line, "go", 2) != 0)
        return 4;

    QStringList names;
    bool ok = ip(QStringLiteral("link set lo up"));
    for (const QString& layout : args.mid(1)) {
        const QStringList f = layout.split(QLatin1Char(','));
        names << f.at(0);
        ok = ok && ip(QStringLiteral("link set dev %1 address %2").arg(f.at(0), f.at(2)))
             && ip(QStringLiteral("addr add %1 dev %2").arg(f.at(1), f.at(0)))
             && ip(QStringLiteral("link set dev %1 up").arg(f.at(0)));
    }
    if (!ok)
        return 5;

    // The seams are installed before the server is built, so the server's commands and clock
    // actions go through the fakes.
    NamespaceSeams seams;
    UDP_ACam_Server server;
    int reboots = 0;
    QObject::connect(&server, &UDP_ACam_Server::sig_rebootdaemon, [&] { ++reboots; });
    // The id and the interface table size are printed for the parent, which checks the id's length
    // and the number of interfaces the server listens on.
    say(QStringLiteral("id ") + server.instanceId);
    say(QStringLiteral("listening %1").arg(server.interfaceTable.size()));

    // read() may return part of a line or several lines at once, so bytes wait here until a
    // newline completes a command.
    QByteArray pending;
    // stdin is watched from the event loop instead of blocking on fgets, so the server keeps
    // answering datagrams between commands.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof(buf));
        // End of input or a read error means the parent is gone or closed the pipe, so the child
        // quits.
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int end;
        // Each complete line is handled as one command, and any unfinished tail stays in pending
        // for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray cmd = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (cmd == "quit") {
                app.quit();
            } else if (cmd == "clockfails") {
                seams.actions.setClockResult(false);
                // The parent broadcasts only once the fake has taken it.
                say(QStringLiteral("clockfails set"));
            } else if (cmd == "clockhangs") {
                // The real clock steps: "date" answers, "hwclock" hangs to
                // its limit. Still no command but "ip" reaches the machine.
                seams.commands.setHandler(qntest::hungHwclock([](const qntest::RecordedCommand& c) {
                    return c.program == QLatin1String("ip") ? runIp(c.arguments) : CommandResult();
                }));
                // With the fake actions removed, later clock settings no longer appear as "action"
                // lines; the parent instead expects date and hwclock among the recorded commands.
                SystemActions::install(nullptr);
                say(QStringLiteral("clockhangs set"));
            } else if (cmd == "report") {
                // The report lists actions, recorded commands and the reboot count. For each
                // interface it then lists its IPv4 address and its routes, and it ends with "end",
                // which the parent waits for.
                for (const QString& a : seams.actions.actions())
                    say(QStringLiteral("action ") + a);
                for (const QString& c : seams.commands.lines())
                    say(QStringLiteral("cmd ") + c);
                say(QStringLiteral("reboots %1").arg(reboots));
                for (const QString& name : qAsConst(names)) {
                    const QByteArray addr =
                        runIp({QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr"),
                               QStringLiteral("show"), QStringLiteral("dev"), name})
                            .output;
                    const QList<QByteArray> words = addr.simplified().split(' ');
                    const int at = words.indexOf("inet");
                    say(QStringLiteral("addr %1 %2").arg(
                        name, at >= 0 && at + 1 < words.size() ? QString::fromLatin1(words.at(at + 1))
                                                                : QStringLiteral("-")));
                    const QByteArray routes =
                        runIp({QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                               QStringLiteral("dev"), name})
                            .output;
                    // Several routes are joined with ';' so that they fit on one reply line,
                    // because the parent splits replies at newlines.
                    say(QStringLiteral("route %1 %2").arg(
                        name, QString::fromLatin1(routes.trimmed()).replace(QLatin1Char('\n'),
                                                                             QLatin1Char(';'))));
                }
                say(QStringLiteral("end"));
            }
        }
    });
    return app.exec();
}

// One device child, seen from the controller's namespace.
class Device
{
public:
    // The output handler is connected before start, so no early line is lost. The child is this
    // same test binary, started under "unshare -n" with the host namespace and one argument per
    // interface. Its stderr is forwarded into the parent's output.
    explicit Device(const QStringList& layouts, const QString& hostNs)
    {
        // Splits the output into whole lines and keeps any partial line in _buffer until its
        // newline arrives.
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            _buffer.append(_process.readAllStandardOutput());
            int end;
            while ((end = _buffer.indexOf('\n')) >= 0) {
                _lines << QString::fromLatin1(_buffer.left(end));
                _buffer.remove(0, end + 1);
            }
        });
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("unshare"),
                       QStringList{QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                                   QStringLiteral("--qn-child"), QStringLiteral("DiscoveryDevice"),
                                   hostNs}
                           + layouts);
    }
    // The child is first asked to quit and given 5 s, and only then killed, so its event loop can
    // shut the server down.
    ~Device()
    {
        send("quit");
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    // unshare replaces itself with the child program, so this process id names the namespace that
    // "ip link set ... netns" moves interfaces into.
    qint64 pid() const { return _process.processId(); }
    void send(const char* line)
    {
        // Waits up to 2 s for the bytes to be written, so the command is on its way before the
        // caller broadcasts anything that depends on it.
        _process.write(QByteArray(line) + '\n');
        _process.waitForBytesWritten(2000);
    }
    // Waits for the first line that starts with `prefix`; `rest` gets what follows.
    bool waitLine(const QString& prefix, QString* rest = nullptr, int timeoutMs = 15000)
    {
        // A matching line is taken out of _lines, so a later wait for the same prefix needs a new
        // line. The wait ends early with false once the child has exited.
        bool found = false;
        qntest::waitFor(
            [&] {
                for (int i = 0; i < _lines.size(); ++i) {
                    if (_lines.at(i).startsWith(prefix)) {
                        const QString line = _lines.takeAt(i);
                        if (rest)
                            *rest = line.mid(prefix.size()).trimmed();
                        found = true;
                        return true;
                    }
                }
                return _process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    QString valueOf(const QString& prefix)
    {
        QString rest;
        // "<missing>" makes a later comparison fail with a readable message instead of matching an
        // empty expectation.
        return waitLine(prefix, &rest) ? rest : QStringLiteral("<missing>");
    }
    QStringList report()
    {
        // Old lines are cleared first, so only this report's lines come back. The "end" line is
        // consumed by waitLine and is not among them.
        _lines.clear();
        send("report");
        waitLine(QStringLiteral("end"));
        const QStringList lines = _lines;
        _lines.clear();
        return lines;
    }

private:
    QProcess _process;
    QByteArray _buffer;
    QStringList _lines;
};

// For lines such as "cmd ip addr ...", the prefix "cmd " yields "ip addr ...". Lines with other
// prefixes are left out, and the order is kept.
QStringList withPrefix(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines) {
        if (l.startsWith(prefix))
            out << l.mid(prefix.size());
    }
    return out;
}

QString lineFor(const QStringList& lines, const QString& prefix)
{
    const QStringList found = withPrefix(lines, prefix);
    // An empty string when no line has the prefix, so comparisons against a missing line fail
    // instead of crashing.
    return found.isEmpty() ? QString() : found.first();
}

struct Datagram
{
    QString from;
    QByteArray bytes;
};

// What arrives on 255.255.255.255:10400 during `ms`.
QList<Datagram> collect(int fd, int ms)
{
    // Non-blocking receives are repeated until the deadline, with 5 ms sleeps when nothing is
    // waiting. The whole window is always spent, so checks for "exactly one" or "none" also catch
    // late extra datagrams.
    QList<Datagram> got;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        char buf[4096];
        sockaddr_in from;
        socklen_t len = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0)
            got << Datagram{gvcp::dotted(from.sin_addr.s_addr), QByteArray(buf, int(n))};
        else
            QThread::msleep(5);
    }
    return got;
}

int ackListener()
{
    // Bound to the broadcast address on the acknowledgement port, so acknowledgements sent to
    // broadcast arrive here. When the bind fails, the socket is closed and -1 is returned.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(gvcp::kAckPort);
    a.sin_addr.s_addr = INADDR_BROADCAST;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void broadcastFrom(UDP_Core& core, const char* localIp, const std::string& datagram)
{
    // localIp picks which interface the broadcast leaves from. replyWaitMs of 0 makes send_core
    // return without waiting, because the replies are read through ackListener.
    Udpsend_Cond cond;
    cond.targetIp = gvcp::kBroadcast;
    cond.targetPort = gvcp::kCommandPort;
    cond.localIp = localIp;
    cond.replyWaitMs = 0;
    std::string unused;
    core.send_core(cond, datagram, unused);
}

// ---- a device with two interfaces --------------------------------------------------

QN_TEST_CHILD(DiscoveryTwoInterfaces)
{
    if (!qntest::inOwnNetNamespace(args))
        return kStillInHostNamespace;
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // ChildChecks collects every failed expectation, and its exitCode decides whether the parent
    // test passes.
    ChildChecks check;
    NamespaceSeams seams;
    if (!ip(QStringLiteral("link set lo up")))
        return 1;

    // d1 sorts first by hardware address; the controller reaches d2's subnet too.
    Device device({QStringLiteral("d1,192.168.1.50/24,02:00:00:00:00:01"),
                   QStringLiteral("d2,10.1.0.50/16,02:00:00:00:00:02")},
                  args.first());
    // The device must be ready, and therefore running in its own namespace, before its process id
    // can receive the veth ends.
    if (!check.expect(device.waitLine(QStringLiteral("ready")), QStringLiteral("ready")))
        return 1;
    const QString pid = QString::number(device.pid());
    // Each pair keeps its a-end in this namespace with the controller's address and moves the
    // d-end, by name, into the device. The names d1 and d2 have to match the layouts passed to the
    // device.
    const bool linked =
        ip(QStringLiteral("link add a1 type veth peer name d1"))
        && ip(QStringLiteral("link add a2 type veth peer name d2"))
        && ip(QStringLiteral("link set d1 netns %1").arg(pid))
        && ip(QStringLiteral("link set d2 netns %1").arg(pid))
        && ip(QStringLiteral("addr add 192.168.1.10/24 dev a1"))
        && ip(QStringLiteral("addr add 10.1.0.10/16 dev a2")) && ip(QStringLiteral("link set a1 up"))
        && ip(QStringLiteral("link set a2 up"));
    if (!check.expect(linked, QStringLiteral("veth pairs")))
        return 1;
    // "go" is sent only after both ends are inside, because the device configures d1 and d2 right
    // after it.
    device.send("go");
    const QString id = device.valueOf(QStringLiteral("id "));
    check.expect(device.valueOf(QStringLiteral("listening ")) == QStringLiteral("2"),
                 QStringLiteral("device table of two"));
    // Later force-IP commands are addressed by this id, so a malformed id stops the child.
    if (!check.expect(id.size() == 32, QStringLiteral("instance id '%1'").arg(id)))
        return 1;

    const int fd = ackListener();
    if (!check.expect(fd >= 0, QStringLiteral("bind 255.255.255.255:10400")))
        return 1;
    UDP_Core controller;
    // Taken before any force-IP, so the route lines of d1 can later be compared with this
    // baseline.
    const QStringList before = device.report();

    // One discovery, two acknowledgements: one from each interface.
    broadcastFrom(controller, "192.168.1.10", UDP_ACam_Client::gvcp_cmd_discover());
    QList<Datagram> got = collect(fd, 800);
    check.expect(got.size() == 2, QStringLiteral("acknowledgements: %1").arg(got.size()));
    QStringList fromAddresses;
    for (const Datagram& d : qAsConst(got)) {
        fromAddresses << d.from;
        gvcp::Header h;
        gvcp_discover_ack_payload p;
        check.expect(d.bytes.size() == 224 && gvcp::readHeader(d.bytes, &h)
                         && h.code == gvcp::kDiscoveryAck && gvcp::readPayload(d.bytes, &p),
                     QStringLiteral("224-byte acknowledgement from %1").arg(d.from));
        check.expect(gvcp::dotted(p.deviceIp) == d.from, QStringLiteral("device address ") + d.from);
        check.expect(gvcp::dotted(p.requesterIp) == QStringLiteral("192.168.1.10"),
                     QStringLiteral("requester ") + gvcp::dotted(p.requesterIp));
        check.expect(QString::fromLatin1(gvcp::fieldText(p.instanceId)) == id, QStringLiteral("id"));
        check.expect(gvcp::fieldText(p.version) == "V2.8.6 180210 143913"
                         && gvcp::fieldText(p.deviceName) == "QVX MONITOR"
                         && gvcp::fieldText(p.protocolTag) == "GEV",
                     QStringLiteral("constant texts"));
        // The sender address tells the two interfaces apart. The one on the 10.1 subnet must
        // report the /16 mask and the hardware address ending in 02.
        const bool second = d.from == QStringLiteral("10.1.0.50");
        check.expect(gvcp::dotted(p.mask) == (second ? QStringLiteral("255.255.0.0")
                                                     : QStringLiteral("255.255.255.0")),
                     QStringLiteral("mask ") + gvcp::dotted(p.mask));
        check.expect(p.mac[5] == (second ? 2 : 1), QStringLiteral("mac of ") + d.from);
    }
    // The arrival order of the two acknowledgements is not fixed, so the senders are sorted before
    // being compared.
    fromAddresses.sort();
    check.expect(fromAddresses == QStringList({QStringLiteral("10.1.0.50"), QStringLiteral("192.168.1.50")}),
                 QStringLiteral("from: ") + fromAddresses.join(','));

    // A datagram not starting with 0x42 is no command.
    std::string foreign = UDP_ACam_Client::gvcp_cmd_discover();
    foreign[0] = 0x43;
    broadcastFrom(controller, "192.168.1.10", foreign);
    check.expect(collect(fd, 500).isEmpty(), QStringLiteral("answer to 0x43"));

    // Clock: sub-command 3 does nothing, 1 sets it once and answers.
    broadcastFrom(controller, "192.168.1.10", gvcp::regWriteCommand(3, 1700000000000ull));
    check.expect(collect(fd, 500).isEmpty(), QStringLiteral("answer to sub-command 3"));
    const qint64 when = 1700000123000;
    broadcastFrom(controller, "192.168.1.10", gvcp::regWriteCommand(gvcp::kSetClock, quint64(when)));
    got = collect(fd, 800);
    // Exactly one acknowledgement for the clock, and it comes only from the interface on the
    // sender's subnet, unlike discovery, which both interfaces answered.
    check.expect(got.size() == 1 && got.first().bytes.size() == 24
                     && got.first().bytes.at(3) == char(0x83) && got.first().bytes.at(8) == 1
                     && got.first().from == QStringLiteral("192.168.1.50"),
                 QStringLiteral("clock acknowledgement"));
    broadcastFrom(controller, "10.1.0.10", UDP_ACam_Client::gvcp_cmd_rebootdaemon());
    got = collect(fd, 800);
    check.expect(got.size() == 1 && got.first().bytes.at(8) == 2,
                 QStringLiteral("daemon acknowledgement"));

    // Force-IP for another id changes nothing and is not answered.
    broadcastFrom(controller, "10.1.0.10",
                  UDP_ACam_Client::gvcp_cmd_forceip("10.1.0.77", "255.255.0.0", "10.1.0.10",
                                                    "SC_#00000000_#20000101_000000000"));
    check.expect(collect(fd, 500).isEmpty(), QStringLiteral("answer to another id"));
    // The force-IP for a foreign id must leave no recorded command. By this point exactly one
    // clock action and one reboot are expected.
    QStringList now = device.report();
    check.expect(withPrefix(now, QStringLiteral("cmd ")).isEmpty(),
                 QStringLiteral("commands for another id: ") + withPrefix(now, QStringLiteral("cmd ")).join('|'));
    const QString clock = QStringLiteral("setClock ")
                          + QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    check.expect(withPrefix(now, QStringLiteral("action ")) == QStringList{clock},
                 QStringLiteral("clock settings: ") + withPrefix(now, QStringLiteral("action ")).join('|'));
    check.expect(lineFor(now, QStringLiteral("reboots ")) == QStringLiteral("1"), QStringLiteral("reboots"));

    // A clock that could not be set is not acknowledged.
    device.send("clockfails");
    // Waiting for the confirmation ensures the fake already fails before the clock broadcast goes
    // out.
    check.expect(device.waitLine(QStringLiteral("clockfails set")), QStringLiteral("clockfails taken"));
    broadcastFrom(controller, "192.168.1.10", gvcp::regWriteCommand(gvcp::kSetClock, quint64(when)));
    check.expect(collect(fd, 500).isEmpty(), QStringLiteral("acknowledged a failed clock setting"));

    // Values that no interface can take are refused before any command.
    const QByteArray idText = id.toLatin1();
    // A non-contiguous mask in the first datagram and a multicast address in the second.
    broadcastFrom(controller, "10.1.0.10",
                  UDP_ACam_Client::gvcp_cmd_forceip("10.1.0.77", "255.0.255.0", "10.1.0.10",
                                                    idText.constData()));
    broadcastFrom(controller, "10.1.0.10",
                  UDP_ACam_Client::gvcp_cmd_forceip("224.0.0.9", "255.255.0.0", "10.1.0.10",
                                                    idText.constData()));
    check.expect(collect(fd, 500).isEmpty(), QStringLiteral("answer to unusable values"));
    check.expect(withPrefix(device.report(), QStringLiteral("cmd ")).isEmpty(),
                 QStringLiteral("commands for unusable values"));

    // Force-IP for its own id from d2's subnet: only d2 moves, though d1
    // sorts first, and d1's routes stay.
    broadcastFrom(controller, "10.1.0.10",
                  UDP_ACam_Client::gvcp_cmd_forceip("10.1.0.77", "255.255.0.0", "10.1.0.10",
                                                    idText.constData()));
    // A longer window, because this acknowledgement comes from the new address and so only after
    // the address change.
    got = collect(fd, 2000);
    check.expect(got.size() == 1, QStringLiteral("force-IP acknowledgements: %1").arg(got.size()));
    if (got.size() == 1) {
        gvcp_forceip_ack_payload p;
        gvcp::readPayload(got.first().bytes, &p);
        check.expect(got.first().bytes.size() == 64 && got.first().from == QStringLiteral("10.1.0.77")
                         && gvcp::dotted(p.deviceIp) == QStringLiteral("10.1.0.77")
                         && gvcp::dotted(p.mask) == QStringLiteral("255.255.0.0")
                         && gvcp::dotted(p.requesterIp) == QStringLiteral("10.1.0.10") && p.mac[5] == 2
                         && QString::fromLatin1(gvcp::fieldText(p.instanceId)) == id,
                     QStringLiteral("force-IP acknowledgement from ") + got.first().from);
    }
    now = device.report();
    check.expect(lineFor(now, QStringLiteral("addr d2 ")) == QStringLiteral("10.1.0.77/16"),
                 QStringLiteral("d2 now ") + lineFor(now, QStringLiteral("addr d2 ")));
    check.expect(lineFor(now, QStringLiteral("addr d1 ")) == QStringLiteral("192.168.1.50/24"),
                 QStringLiteral("d1 now ") + lineFor(now, QStringLiteral("addr d1 ")));
    // The non-empty check keeps two missing route lines from passing as equal.
    check.expect(lineFor(now, QStringLiteral("route d1 ")) == lineFor(before, QStringLiteral("route d1 "))
                     && !lineFor(before, QStringLiteral("route d1 ")).isEmpty(),
                 QStringLiteral("d1 routes before '%1' after '%2'")
                     .arg(lineFor(before, QStringLiteral("route d1 ")), lineFor(now, QStringLiteral("route d1 "))));
    // Two clock entries are expected: the accepted setting and the one the fake refused, which is
    // still recorded though not acknowledged.
    check.expect(withPrefix(now, QStringLiteral("action ")) == QStringList({clock, clock}),
                 QStringLiteral("clock settings: ") + withPrefix(now, QStringLiteral("action ")).join('|'));
    const QStringList cmds = withPrefix(now, QStringLiteral("cmd "));
    check.expect(!cmds.isEmpty(), QStringLiteral("no commands for its own id"));
    // Every command for its own id must be an ip command on d2, so nothing touched d1.
    for (const QString& c : cmds)
        check.expect(c.startsWith(QStringLiteral("ip ")) && c.contains(QStringLiteral("dev d2")),
                     QStringLiteral("command ") + c);

    // The real clock steps with a hung "hwclock": discovery is answered
    // meanwhile, and the time is acknowledged once the system clock took it
    // (the hardware clock only keeps it over a restart).
    device.send("clockhangs");
    check.expect(device.waitLine(QStringLiteral("clockhangs set")), QStringLiteral("clockhangs taken"));
    broadcastFrom(controller, "192.168.1.10", gvcp::regWriteCommand(gvcp::kSetClock, quint64(when)));
    // The pause lets the clock command arrive first, so the discovery below is answered while
    // hwclock is still hanging.
    QThread::msleep(100);
    broadcastFrom(controller, "192.168.1.10", UDP_ACam_Client::gvcp_cmd_discover());
    got = collect(fd, 1500);
    int discoveryAcks = 0;
    for (const Datagram& d : qAsConst(got)) {
        gvcp::Header h;
        discoveryAcks += gvcp::readHeader(d.bytes, &h) && h.code == gvcp::kDiscoveryAck;
    }
    check.expect(discoveryAcks == 2 && got.size() == 2,
                 QStringLiteral("while the hardware clock hangs: %1 datagrams, %2 discovery answers")
                     .arg(got.size())
                     .arg(discoveryAcks));
    // The longer second window must hold only the clock acknowledgement, which was absent from the
    // first window.
    got = collect(fd, 5000);
    check.expect(got.size() == 1 && got.first().bytes.size() == 24 && got.first().bytes.at(3) == char(0x83)
                     && got.first().bytes.at(8) == 1 && got.first().from == QStringLiteral("192.168.1.50"),
                 QStringLiteral("clock acknowledged once set: %1 datagrams").arg(got.size()));
    // Only the clock commands are kept. date must come before hwclock, with the same local-time
    // text as the earlier clock action.
    const QStringList clockCmds = withPrefix(device.report(), QStringLiteral("cmd "))
                                      .filter(QRegularExpression(QStringLiteral("^(date|hwclock) ")));
    check.expect(clockCmds == QStringList({QStringLiteral("date -s ") + QDateTime::fromMSecsSinceEpoch(when).toString(
                                                                            QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                           QStringLiteral("hwclock --systohc")}),
                 QStringLiteral("clock steps: ") + clockCmds.join('|'));
    ::close(fd);
    return check.exitCode();
}

// ---- one controller, three devices on a bridge --------------------------------------

QN_TEST_CHILD(DiscoverySegment)
{
    if (!qntest::inOwnNetNamespace(args))
        return kStillInHostNamespace;
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    ChildChecks check;
    NamespaceSeams seams;
    // Two devices share one address with different hardware addresses, and the third sits on
    // another subnet. All three interfaces are named e0, which works because each lives in its own
    // namespace.
    const QStringList layouts = {QStringLiteral("e0,192.168.1.50/24,02:00:00:00:01:01"),
                               QStringLiteral("e0,192.168.1.50/24,02:00:00:00:02:01"),
                               QStringLiteral("e0,10.0.0.5/8,02:00:00:00:03:01")};
    // forward_delay 0 lets the bridge forward on new ports at once, without the usual listening
    // and learning delay.
    bool ok = ip(QStringLiteral("link set lo up"))
              && ip(QStringLiteral("link add name br0 type bridge forward_delay 0"))
              && ip(QStringLiteral("addr add 192.168.1.10/24 dev br0")) && ip(QStringLiteral("link set br0 up"));
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; ok && i < layouts.size(); ++i) {
        devices.emplace_back(new Device({layouts.at(i)}, args.first()));
        Device& d = *devices.back();
        // Each e0 end is moved out before the next iteration creates another e0, so the name is
        // free again in this namespace.
        ok = check.expect(d.waitLine(QStringLiteral("ready")), QStringLiteral("ready"))
             && ip(QStringLiteral("link add p%1 type veth peer name e0").arg(i))
             && ip(QStringLiteral("link set e0 netns %1").arg(d.pid()))
             && ip(QStringLiteral("link set p%1 master br0").arg(i))
             && ip(QStringLiteral("link set p%1 up").arg(i));
        d.send("go");
    }
    if (!check.expect(ok, QStringLiteral("segment set up")))
        return 1;
    QStringList ids;
    for (auto& d : devices) {
        ids << d->valueOf(QStringLiteral("id "));
        check.expect(d->valueOf(QStringLiteral("listening ")) == QStringLiteral("1"),
                     QStringLiteral("device table of one"));
    }

    // Construction sets every reachable device's clock once.
    UDP_ACam_Client controller;
    // findCamera returns one entry per instance id, so two devices on the same address still count
    // as two.
    QMap<QString, gvcp_discover_ack_payload> found = controller.findCamera();
    check.expect(found.keys().size() == 3, QStringLiteral("found %1").arg(found.size()));
    for (int i = 0; i < 3; ++i) {
        check.expect(found.contains(ids.at(i)), QStringLiteral("device %1 found").arg(i));
        check.expect(gvcp::dotted(found.value(ids.at(i)).deviceIp) == layouts.at(i).section(',', 1).section('/', 0, 0),
                     QStringLiteral("device %1 address").arg(i));
        check.expect(gvcp::dotted(found.value(ids.at(i)).requesterIp) == QStringLiteral("192.168.1.10"),
                     QStringLiteral("device %1 requester").arg(i));
    }

    controller.ActForceIP();
    // The first of the two at .50 in id order keeps it; the other gets .51.
    const int keeps = ids.at(0) < ids.at(1) ? 0 : 1;
    const int moves = 1 - keeps;
    // After ActForceIP the controller's table holds the addresses it assigned, which the checks
    // compare against the devices' own reports below.
    const auto& after = controller.discoveredDevices;
    check.expect(gvcp::dotted(after.value(ids.at(keeps)).deviceIp) == QStringLiteral("192.168.1.50"),
                 QStringLiteral("kept: ") + gvcp::dotted(after.value(ids.at(keeps)).deviceIp));
    check.expect(gvcp::dotted(after.value(ids.at(moves)).deviceIp) == QStringLiteral("192.168.1.51"),
                 QStringLiteral("moved: ") + gvcp::dotted(after.value(ids.at(moves)).deviceIp));
    // The device outside the subnet is given the first free fourth octet after the controller's
    // own .10, which is .11.
    check.expect(gvcp::dotted(after.value(ids.at(2)).deviceIp) == QStringLiteral("192.168.1.11")
                     && gvcp::dotted(after.value(ids.at(2)).mask) == QStringLiteral("255.255.255.0"),
                 QStringLiteral("outsider: %1/%2")
                     .arg(gvcp::dotted(after.value(ids.at(2)).deviceIp), gvcp::dotted(after.value(ids.at(2)).mask)));
    // The gateway sent is the controller's own, not the new address.
    check.expect(gvcp::dotted(after.value(ids.at(2)).gateway) == QStringLiteral("192.168.1.10"),
                 QStringLiteral("outsider gateway ") + gvcp::dotted(after.value(ids.at(2)).gateway));

    // Together, the two calls must leave every one of the three devices with exactly one reboot,
    // as checked in the reports below.
    controller.ActRebootDaemon(QStringLiteral("SC_#ffffffff_#20000101_000000000"));
    controller.ActRebootDaemon(ids.at(2));

    const QString expectedAddr[] = {QStringLiteral("192.168.1.50/24"), QStringLiteral("192.168.1.50/24"),
                                    QStringLiteral("192.168.1.11/24")};
    for (int i = 0; i < 3; ++i) {
        const QStringList rep = devices[std::size_t(i)]->report();
        // The device that moved is expected at .51; the table holds only the two unchanged
        // addresses and the outsider's new one.
        const QString want = i == moves ? QStringLiteral("192.168.1.51/24") : expectedAddr[i];
        check.expect(lineFor(rep, QStringLiteral("addr e0 ")) == want,
                     QStringLiteral("device %1 at %2").arg(i).arg(lineFor(rep, QStringLiteral("addr e0 "))));
        const QStringList actions = withPrefix(rep, QStringLiteral("action "));
        // Exactly one clock setting per device, the one made when the controller was constructed.
        check.expect(actions.size() == 1 && actions.first().startsWith(QStringLiteral("setClock ")),
                     QStringLiteral("device %1 clock: %2").arg(i).arg(actions.join('|')));
        check.expect(lineFor(rep, QStringLiteral("reboots ")) == QStringLiteral("1"),
                     QStringLiteral("device %1 reboots %2").arg(i).arg(lineFor(rep, QStringLiteral("reboots "))));
        const QStringList cmds = withPrefix(rep, QStringLiteral("cmd "));
        // The device that kept its address gets no command at all. Each moved device also gets a
        // default route through the controller.
        check.expect(i == keeps ? cmds.isEmpty() : cmds.contains(QStringLiteral("ip route add default via 192.168.1.10 dev e0")),
                     QStringLiteral("device %1 commands: %2").arg(i).arg(cmds.join('|')));
    }
    return check.exitCode();
}

gvcp_discover_ack_payload reported(const char* requester, const char* device, const char* mask)
{
    // The braces zero every other field, so only the requester, device address and mask affect the
    // plan. inet_addr yields network byte order, the same order gvcp::dotted reads.
    gvcp_discover_ack_payload p{};
    p.requesterIp = ::inet_addr(requester);
    p.deviceIp = ::inet_addr(device);
    p.mask = ::inet_addr(mask);
    return p;
}

QStringList sendsOf(const QList<DeviceNetInfo_Detail>& plan)
{
    // Each plan entry becomes one space-joined string. The expected rows show the controller's
    // address in the ifName position and the device id in the mac position.
    QStringList out;
    for (const DeviceNetInfo_Detail& e : plan)
        out << QStringList{e.ifName, e.ip, e.mask, e.gateway, e.mac}.join(QLatin1Char(' '));
    return out;
}

class DiscoveryNamespaces : public ::testing::Test
{
protected:
    // Skips when no network namespace can be made. The link count is recorded only after that
    // check, so a skipped test leaves it at -1.
    void SetUp() override
    {
        const QString reason = qntest::netNamespaceUnavailable(true);
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        _linksBefore = hostLinkCount();
    }
    void TearDown() override
    {
        // TearDown also runs after GTEST_SKIP, so the -1 keeps a skipped test from comparing link
        // counts.
        if (_linksBefore >= 0) {
            EXPECT_EQ(hostLinkCount(), _linksBefore) << "the host's interfaces changed";
        }
    }
    qntest::ChildResult run(const char* child)
    {
        // Each child gets 90 s, enough for the hung-hwclock wait and several report round trips.
        return qntest::runInOwnNetNamespace(QString::fromLatin1(child), 90000);
    }
    int _linksBefore = -1;
};

}  // namespace

TEST_F(DiscoveryNamespaces, DeviceAnswersOnEveryInterfaceAndMovesOnlyTheAddressedOne)
{
    const qntest::ChildResult r = run("DiscoveryTwoInterfaces");
    // The child's combined output is attached to both checks, so a failed expectation inside the
    // namespace shows up here.
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST_F(DiscoveryNamespaces, ControllerMovesDuplicatesAndOutsidersIntoItsSubnet)
{
    const qntest::ChildResult r = run("DiscoverySegment");
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(DiscoveryPlan, ForceIpMovesDuplicatesAndOutsidersToFreeAddresses)
{
    QMap<QString, DeviceNetInfo_Detail> own;
    // One controller interface at .10 whose gateway is .1. That gateway appears in the fourth
    // column of every planned send for this map.
    own.insert(QStringLiteral("02:00:00:00:00:01"),
               DeviceNetInfo_Detail{QStringLiteral("br0"), QStringLiteral("192.168.1.10"),
                                    QStringLiteral("255.255.255.0"), QStringLiteral("02:00:00:00:00:01"),
                                    QStringLiteral("192.168.1.1")});
    const char* net = "255.255.255.0";
    QMap<QString, gvcp_discover_ack_payload> crowded;
    // Every fourth octet from 1 to 253 except the controller's 10 is taken. The zero-padded keys
    // keep the map in numeric order, and "zz-late" duplicates .77 and sorts last, so it has no
    // free address left.
    for (int last = 1; last <= 253; ++last) {
        if (last != 10)
            crowded.insert(QStringLiteral("id%1").arg(last, 3, 10, QLatin1Char('0')),
                           reported("192.168.1.10", qPrintable(QStringLiteral("192.168.1.%1").arg(last)), net));
    }
    crowded.insert(QStringLiteral("zz-late"), reported("192.168.1.10", "192.168.1.77", net));

    struct Row
    {
        const char* name;
        QMap<QString, gvcp_discover_ack_payload> devices;
        QStringList sends;
    };
    // Worked rows: "a" and "b" share .50, so "a", first in key order, stays and "b" goes to .51.
    // .253 wraps to .1, so .254 is never handed out. A requester address that matches no own
    // interface produces no send.
    const Row rows[] = {
        {"two on one address: the second in id order moves",
         {{QStringLiteral("b"), reported("192.168.1.10", "192.168.1.50", net)},
          {QStringLiteral("a"), reported("192.168.1.10", "192.168.1.50", net)}},
         {QStringLiteral("192.168.1.10 192.168.1.51 255.255.255.0 192.168.1.1 b")}},
        {"outside the subnet: starts from the controller's address",
         {{QStringLiteral("c"), reported("192.168.1.10", "10.0.0.5", "255.0.0.0")}},
         {QStringLiteral("192.168.1.10 192.168.1.11 255.255.255.0 192.168.1.1 c")}},
        {"on the controller's own address",
         {{QStringLiteral("d"), reported("192.168.1.10", "192.168.1.10", net)}},
         {QStringLiteral("192.168.1.10 192.168.1.11 255.255.255.0 192.168.1.1 d")}},
        {"fourth octet 253 wraps to 1",
         {{QStringLiteral("e"), reported("192.168.1.10", "192.168.1.253", net)},
          {QStringLiteral("f"), reported("192.168.1.10", "192.168.1.253", net)}},
         {QStringLiteral("192.168.1.10 192.168.1.1 255.255.255.0 192.168.1.1 f")}},
        {"answered a controller address that is not ours",
         {{QStringLiteral("g"), reported("192.168.7.10", "192.168.1.10", net)}},
         {}},
        {"every fourth octet taken", crowded, {}},
        {"nothing found", {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sendsOf(UDP_ACam_Client::planForceIp(row.devices, own)), row.sends) << row.name;

    // Two cards, the default route on the other one: a device on this card
    // gets a gateway inside its own subnet, this card's address.
    QMap<QString, DeviceNetInfo_Detail> twoCards;
    twoCards.insert(QStringLiteral("02:00:00:00:00:01"),
                    DeviceNetInfo_Detail{QStringLiteral("eth1"), QStringLiteral("192.168.1.10"),
                                         QStringLiteral("255.255.255.0"), QStringLiteral("02:00:00:00:00:01"),
                                         QStringLiteral("10.0.0.1")});
    twoCards.insert(QStringLiteral("02:00:00:00:00:02"),
                    DeviceNetInfo_Detail{QStringLiteral("eth0"), QStringLiteral("10.0.0.20"),
                                         QStringLiteral("255.255.255.0"), QStringLiteral("02:00:00:00:00:02"),
                                         QStringLiteral("10.0.0.1")});
    const QMap<QString, gvcp_discover_ack_payload> outsider{
        {QStringLiteral("h"), reported("192.168.1.10", "172.16.0.5", "255.255.0.0")},
        {QStringLiteral("i"), reported("10.0.0.20", "10.0.0.20", net)}};
    // Device "h" answered through eth1, whose entry's gateway is on the other card, so it receives
    // eth1's own address as gateway. Device "i" sits on eth0's own .20, so it moves to .21 and
    // keeps eth0's gateway.
    EXPECT_EQ(sendsOf(UDP_ACam_Client::planForceIp(outsider, twoCards)),
              (QStringList{QStringLiteral("192.168.1.10 192.168.1.11 255.255.255.0 192.168.1.10 h"),
                           QStringLiteral("10.0.0.20 10.0.0.21 255.255.255.0 10.0.0.1 i")}));
}
