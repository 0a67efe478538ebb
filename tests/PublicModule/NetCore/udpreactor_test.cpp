// The UDP reactor: its framer on its own, table-driven, and the reactor
// against a python3 peer on loopback that answers in scripted datagrams.
#include <gtest/gtest.h>

#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>

#include "publictools.h"
#include "tcptestutil.h"
#include "testsupport.h"
#include "udpreactor.h"

using UdpFramerMessage = QVXC::UdpFramer::Message;

namespace {

// Tests a UDP framer and reactor that carry HTTP-style messages inside datagrams. The framer tests
// feed addDatagram byte slices keyed by sender address and port, compare the messages each call
// returns, and then probe the sender table and the per-stream limits. The reactor tests run a
// python3 script on loopback that prints its two ports, logs each datagram's source port and url,
// and answers chosen urls with split, packed, interleaved or junk-prefixed datagrams; a Collector
// records what the reactor signals. This helper puts its uuid in the User-Agent header, which
// comes back as Seen::uuid.
QByteArray response(const QByteArray& json, const QByteArray& uuid = "r1")
{
    return "HTTP/1.1 200 OK\r\nUser-Agent: " + uuid + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// Uses the same header layout as response, so the framer reads it as a request whose url is the
// given path; Content-Length is the JSON's byte count.
QByteArray request(const QByteArray& url, const QByteArray& json)
{
    return "POST " + url + " HTTP/1.1\r\nUser-Agent: q1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// Two distinct loopback addresses, so rows can tell senders apart by address as well as by port.
const QHostAddress kA(QStringLiteral("127.0.0.1"));
const QHostAddress kB(QStringLiteral("127.0.0.2"));

// ---- the framer on its own -----------------------------------------------------

struct Datagram
{
    QHostAddress address;
    quint16 port;
    QByteArray bytes;
};

// Datagrams and expected pair up by index, which the loop asserts before feeding. An empty inner
// list means that datagram completes nothing.
struct FramingRow
{
    const char* name;
    QList<Datagram> datagrams;
    // Messages each datagram completes, in order, as "url|body".
    QList<QStringList> expected;
};

// Responses carry an empty url, so every expected response string starts with the bar.
QString describe(const UdpFramerMessage& message)
{
    return message->url + QLatin1Char('|') + QString::fromUtf8(message->body);
}

}  // namespace

TEST(UdpFramer, FramesDatagramsPerSender)
{
    const QByteArray r1 = response(R"({"n":1})");
    const QByteArray r2 = response(R"({"n":2})");
    const QByteArray q1 = request("/ask", R"({"q":1})");
    // Example from "three messages and a half": the first datagram yields three messages and keeps
    // r1's first 10 bytes, which r1.mid(10) then completes. In "head split inside the blank line"
    // the first piece ends after the first CRLF of the blank line and the second starts with the
    // other.
    const QList<FramingRow> rows = {
        {"one datagram, one response", {{kA, 5000, r1}}, {{"|{\"n\":1}"}}},
        {"response over two datagrams, emitted after the second",
         {{kA, 5000, r1.left(r1.size() - 3)}, {kA, 5000, r1.right(3)}},
         {{}, {"|{\"n\":1}"}}},
        {"head split inside the blank line",
         {{kA, 5000, r1.left(r1.indexOf("\r\n\r\n") + 2)}, {kA, 5000, r1.mid(r1.indexOf("\r\n\r\n") + 2)}},
         {{}, {"|{\"n\":1}"}}},
        {"two messages in one datagram, both at once", {{kA, 5000, r1 + q1}}, {{"|{\"n\":1}", "/ask|{\"q\":1}"}}},
        {"three messages and a half, the half completed later",
         {{kA, 5000, r1 + q1 + r2 + r1.left(10)}, {kA, 5000, r1.mid(10)}},
         {{"|{\"n\":1}", "/ask|{\"q\":1}", "|{\"n\":2}"}, {"|{\"n\":1}"}}},
        {"halves from two senders interleaved",
         {{kA, 5000, r1.left(20)}, {kB, 5000, r2.left(30)}, {kA, 5000, r1.mid(20)}, {kB, 5000, r2.mid(30)}},
         {{}, {}, {"|{\"n\":1}"}, {"|{\"n\":2}"}}},
        {"same address, two ports, framed apart",
         {{kA, 5000, r1.left(20)}, {kA, 5001, r2.left(20)}, {kA, 5001, r2.mid(20)}, {kA, 5000, r1.mid(20)}},
         {{}, {}, {"|{\"n\":2}"}, {"|{\"n\":1}"}}},
        {"garbage lines before the start line",
         {{kA, 5000, "junk\r\nmore junk\r\n" + r1}},
         {{"|{\"n\":1}"}}},
        {"head of only a start line never starts a message",
         {{kA, 5000, "HTTP/1.1 200 OK\r\n\r\n" + r1}},
         {{"|{\"n\":1}"}}},
        {"head without any start line is dropped", {{kA, 5000, "GET / HTTP/1.0\r\nX: y\r\n\r\n" + r1}},
         {{"|{\"n\":1}"}}},
        {"body without a head waits", {{kA, 5000, "no head here"}}, {{}}},
        {"a message failing to decode still frames", {{kA, 5000, response("{bad") + r2}},
         {{"|{bad", "|{\"n\":2}"}}},
    };

    for (const FramingRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh framer per row, so bytes held at the end of one row never reach the next.
        QVXC::UdpFramer framer;
        ASSERT_EQ(row.datagrams.size(), row.expected.size());
        for (int i = 0; i < row.datagrams.size(); ++i) {
            const Datagram& d = row.datagrams.at(i);
            QStringList got;
            // Every message must carry the address and port of the datagram that completed it,
            // including messages packed several to one datagram.
            for (const UdpFramerMessage& message : framer.addDatagram(d.address, d.port, d.bytes)) {
                got << describe(message);
                EXPECT_EQ(message->task.peer_ip, d.address.toString());
                EXPECT_EQ(message->task.peer_port, d.port);
            }
            EXPECT_EQ(got, row.expected.at(i)) << "datagram " << i;
        }
    }
}

TEST(UdpFramer, TableAndStreamsStayBounded)
{
    QVXC::UdpFramer framer;
    // Half messages from more senders than the table holds: the oldest go.
    const QByteArray half = response(R"({"n":1})").left(30);
    // kMaxSenders + 10 senders on ports 6000 upward each leave 30 bytes of an unfinished response.
    // After the loop the count is capped, port 6000 (the oldest) holds 0 bytes, and the last port,
    // 6000 + kMaxSenders + 9, still holds all 30.
    for (int i = 0; i < QVXC::UdpFramer::kMaxSenders + 10; ++i)
        framer.addDatagram(kA, quint16(6000 + i), half);
    EXPECT_EQ(framer.senderCount(), QVXC::UdpFramer::kMaxSenders);
    EXPECT_EQ(framer.heldBytes(kA, 6000), 0);
    EXPECT_EQ(framer.heldBytes(kA, quint16(6000 + QVXC::UdpFramer::kMaxSenders + 9)), half.size());

    // A sender whose stream is complete takes no room.
    QVXC::UdpFramer clean;
    // A whole response in one datagram leaves nothing held, so this sender is not counted.
    clean.addDatagram(kA, 7000, response(R"({"n":1})"));
    EXPECT_EQ(clean.senderCount(), 0);

    // Bytes that never end a head are cut off at the head limit.
    QVXC::UdpFramer flood;
    const QByteArray chunk(8000, 'x');
    // Twenty datagrams of 8000 'x' bytes contain no line end at all. Of the 160000 bytes sent, the
    // stream may hold at most the head limit plus one datagram.
    for (int i = 0; i < 20; ++i)
        flood.addDatagram(kA, 7001, chunk);
    EXPECT_LE(flood.heldBytes(kA, 7001), HttpStreamFramer::kMaxHeadBytes + 8000);
    // ...and the sender is heard again afterwards.
    flood.addDatagram(kA, 7001, "\r\n\r\n");
    // The blank line sent just before ends whatever was held, so this full response frames as
    // exactly one message.
    const QList<UdpFramerMessage> after = flood.addDatagram(kA, 7001, response(R"({"n":3})"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first()->body, QByteArray(R"({"n":3})"));

    // A body announced beyond the limit drops the stream, not the table.
    QVXC::UdpFramer big;
    // kB keeps 20 bytes of a half response, so the check below can show that another sender's
    // stream survives.
    big.addDatagram(kB, 7002, response(R"({"n":1})").left(20));
    const QByteArray huge = "HTTP/1.1 200 OK\r\nContent-Length: " +
                            QByteArray::number(QVXC::UdpFramer::kMaxBodyBytes + 1) + "\r\n\r\nabc";
    // The head announces one byte more than kMaxBodyBytes. Nothing is emitted and kA:7003 holds
    // nothing afterwards, while kB:7002 keeps its 20 bytes.
    EXPECT_TRUE(big.addDatagram(kA, 7003, huge).isEmpty());
    EXPECT_EQ(big.heldBytes(kA, 7003), 0);
    EXPECT_EQ(big.heldBytes(kB, 7002), 20);
}

TEST(UdpFramer, MappedAddressIsTheSameSender)
{
    QVXC::UdpFramer framer;
    const QByteArray r1 = response(R"({"n":1})");
    // The first 25 bytes come from the IPv4-mapped IPv6 form and the rest from plain 127.0.0.1.
    // Exactly one message comes out, so both forms share one stream.
    framer.addDatagram(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 5000, r1.left(25));
    const QList<UdpFramerMessage> done = framer.addDatagram(kA, 5000, r1.mid(25));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.first()->body, QByteArray(R"({"n":1})"));
}

// ---- the reactor against a python3 peer ----------------------------------------

namespace {

// Prints "port N" and "ready"; for every datagram prints "got <source port>
// <url>" and answers to the source as the url asks.
const char* kPeer = R"PY(
import socket, sys, time
def resp(body, uuid=b"r1"):
    return (b"HTTP/1.1 200 OK\r\nUser-Agent: " + uuid + b"\r\nContent-Type: application/json\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
def req(url, body):
    return (b"POST " + url + b" HTTP/1.1\r\nUser-Agent: q1\r\nContent-Type: application/json\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
main = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
main.bind(("127.0.0.1", 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.1", 0))
print("port", main.getsockname()[1])
print("other", other.getsockname()[1])
print("ready", flush=True)
while True:
    data, src = main.recvfrom(65536)
    line = data.split(b"\r\n", 1)[0].split(b" ")
    url = line[1] if len(line) > 2 else b"-"
    print("got", src[1], url.decode(), flush=True)
    if url == b"/split":
        m = resp(b'{"part":"one and two"}')
        main.sendto(m[:-8], src)
        time.sleep(0.3)
        main.sendto(m[-8:], src)
    elif url == b"/two":
        main.sendto(resp(b'{"n":1}') + req(b"/pushed", b'{"n":2}'), src)
    elif url == b"/interleave":
        a = resp(b'{"from":"main"}', b"ra")
        b = resp(b'{"from":"other"}', b"rb")
        main.sendto(a[:30], src); time.sleep(0.05)
        other.sendto(b[:40], src); time.sleep(0.05)
        main.sendto(a[30:], src); time.sleep(0.05)
        other.sendto(b[40:], src)
    elif url == b"/garbage":
        main.sendto(b"junk\r\nHTTP/1.1 but no more\r\n\r\nstray\r\n" + resp(b'{"ok":true}'), src)
)PY";

// What one reactor signal carried. peerPort is the datagram's source port, which the interleave
// test uses to tell the peer's two sockets apart.
struct Seen
{
    QString url;
    QString uuid;
    QJsonObject json;
    quint16 peerPort = 0;
};

class Collector
{
public:
    // Both connections are direct, so add runs on whichever thread emits. The mutex lets the test
    // thread poll requests() and responses() in the meantime.
    explicit Collector(QVXC::UdpReactor* reactor)
    {
        QObject::connect(reactor, &QVXC::UdpReactor::sigRequest, reactor,
                         [this](CTask_FormData obj) { add(_requests, obj); }, Qt::DirectConnection);
        QObject::connect(reactor, &QVXC::UdpReactor::sigResponse, reactor,
                         [this](CTask_FormData obj) { add(_responses, obj); }, Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so callers can read it while signals keep arriving.
    QList<Seen> requests() const
    {
        QMutexLocker locker(&_mutex);
        return _requests;
    }
    QList<Seen> responses() const
    {
        QMutexLocker locker(&_mutex);
        return _responses;
    }

private:
    void add(QList<Seen>& list, const CTask_FormData& obj)
    {
        QMutexLocker locker(&_mutex);
        list.append(Seen{obj.url, obj.uuid, obj.json, quint16(obj.peer_port)});
    }

    mutable QMutex _mutex;
    QList<Seen> _requests;
    QList<Seen> _responses;
};

class UdpPeer : public tcptest::PythonPeer
{
public:
    // If a port line is missing, the match captures an empty string that reads as 0. begin
    // therefore fails unless both ports were printed.
    bool begin()
    {
        if (!start(QString::fromUtf8(kPeer), {}))
            return false;
        const QRegularExpression portLine(QStringLiteral("port (\\d+)\n"));
        const QRegularExpression otherLine(QStringLiteral("other (\\d+)\n"));
        const QString text = QString::fromUtf8(output());
        port = quint16(portLine.match(text).captured(1).toUInt());
        other = quint16(otherLine.match(text).captured(1).toUInt());
        return port != 0 && other != 0;
    }
    // Source ports of the datagrams the peer got for `url`, in order.
    QList<quint16> sourcesOf(const QString& url)
    {
        QList<quint16> ports;
        const QRegularExpression gotLine(QStringLiteral("got (\\d+) (\\S+)\n"));
        // Scans the whole output on every call. Calling value(0) on the result gives 0 when the
        // peer never logged the url, and the tests check for that.
        auto it = gotLine.globalMatch(QString::fromUtf8(output()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2) == url)
                ports << quint16(m.captured(1).toUInt());
        }
        return ports;
    }

    quint16 port = 0;
    quint16 other = 0;
};

// Every reactor test sends the same small body; only the url picks the peer's reply.
QByteArray ask(const QByteArray& url)
{
    return request(url, R"({"ask":1})");
}

}  // namespace

class UdpReactorPeer : public ::testing::Test
{
protected:
    // Stops the test before it runs if the peer did not report both ports, and shows
    // peer.errors().
    void SetUp() override { ASSERT_TRUE(peer.begin()) << peer.errors().constData(); }
    // Stops the reactor before the members are destroyed.
    void TearDown() override { reactor.deinitialize(); }

    bool send(const QByteArray& url, bool restart = false)
    {
        // Always sends to the peer's main port; restart goes straight to sendMsg.
        return reactor.sendMsg(ask(url), QStringLiteral("127.0.0.1"), peer.port, restart);
    }

    // Declaration order matters: seen is built after reactor from its address and destroyed before
    // it.
    UdpPeer peer;
    QVXC::UdpReactor reactor;
    Collector seen{&reactor};
};

TEST_F(UdpReactorPeer, ResponseOverTwoDatagramsGivesOneSignal)
{
    ASSERT_TRUE(send("/split"));
    ASSERT_TRUE(qntest::waitFor([&] { return !seen.responses().isEmpty(); }, 10000));
    // The half alone gave nothing: the one signal carries the whole body.
    QThread::msleep(300);
    const QList<Seen> responses = seen.responses();
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.first().json.value("part").toString(), QStringLiteral("one and two"));
    EXPECT_EQ(responses.first().uuid, QStringLiteral("r1"));
    // Both halves came from the main socket, so the port is peer.port.
    EXPECT_EQ(responses.first().peerPort, peer.port);
    EXPECT_TRUE(seen.requests().isEmpty());
}

TEST_F(UdpReactorPeer, TwoMessagesInOneDatagramGiveTwoSignals)
{
    // The peer packs a response and a POST to /pushed into one datagram. The response must come
    // out on sigResponse and the request on sigRequest.
    ASSERT_TRUE(send("/two"));
    // Both without waiting for a further datagram.
    ASSERT_TRUE(qntest::waitFor([&] { return seen.responses().size() == 1 && seen.requests().size() == 1; },
                                10000));
    EXPECT_EQ(seen.responses().first().json.value("n").toInt(), 1);
    EXPECT_EQ(seen.requests().first().url, QStringLiteral("/pushed"));
    EXPECT_EQ(seen.requests().first().json.value("n").toInt(), 2);
}

TEST_F(UdpReactorPeer, InterleavedSendersAreFramedApart)
{
    ASSERT_TRUE(send("/interleave"));
    ASSERT_TRUE(qntest::waitFor([&] { return seen.responses().size() == 2; }, 10000));
    QThread::msleep(200);
    const QList<Seen> responses = seen.responses();
    ASSERT_EQ(responses.size(), 2);
    // The two responses may arrive in either order, so they are keyed by the uuid read from each
    // User-Agent header.
    QMap<QString, Seen> byUuid;
    for (const Seen& s : responses)
        byUuid.insert(s.uuid, s);
    ASSERT_TRUE(byUuid.contains("ra") && byUuid.contains("rb"));
    EXPECT_EQ(byUuid["ra"].json.value("from").toString(), QStringLiteral("main"));
    EXPECT_EQ(byUuid["ra"].peerPort, peer.port);
    EXPECT_EQ(byUuid["rb"].json.value("from").toString(), QStringLiteral("other"));
    // rb was sent from the peer's other socket, so its source port is peer.other, not peer.port.
    EXPECT_EQ(byUuid["rb"].peerPort, peer.other);
}

TEST_F(UdpReactorPeer, StrayLinesBeforeTheStartLineAreDropped)
{
    // The peer puts junk lines, a start line with an empty head and a stray line ahead of the real
    // response. Exactly one response and no request must come out.
    ASSERT_TRUE(send("/garbage"));
    ASSERT_TRUE(qntest::waitFor([&] { return !seen.responses().isEmpty(); }, 10000));
    QThread::msleep(200);
    ASSERT_EQ(seen.responses().size(), 1);
    EXPECT_TRUE(seen.responses().first().json.value("ok").toBool());
    EXPECT_TRUE(seen.requests().isEmpty());
}

TEST_F(UdpReactorPeer, SendStartsAStoppedReactorAndARestartLeavesFromANewPort)
{
    // A fresh reactor is neither running nor alive until something starts it.
    EXPECT_FALSE(reactor.isRunning());
    EXPECT_FALSE(reactor.getTimerAlived());

    ASSERT_TRUE(send("/first"));
    EXPECT_TRUE(reactor.isRunning());
    EXPECT_TRUE(reactor.getTimerAlived());
    // waitOutput matches the end of the peer's "got <port> /first" line.
    ASSERT_TRUE(peer.waitOutput(" /first\n"));
    ASSERT_TRUE(send("/again"));
    ASSERT_TRUE(peer.waitOutput(" /again\n"));
    ASSERT_TRUE(send("/restarted", true));
    ASSERT_TRUE(peer.waitOutput(" /restarted\n"));

    const quint16 first = peer.sourcesOf("/first").value(0);
    EXPECT_NE(first, 0);
    // Without restart the socket stays; with restart it is a new one.
    EXPECT_EQ(peer.sourcesOf("/again").value(0), first);
    const quint16 restarted = peer.sourcesOf("/restarted").value(0);
    EXPECT_NE(restarted, 0);
    EXPECT_NE(restarted, first);
    // localPort reports the socket that sent the restarted datagram.
    EXPECT_EQ(reactor.localPort(), restarted);

    // The new socket hears the answers too.
    ASSERT_TRUE(send("/two"));
    // The peer answers to the new source port, so the pushed request arriving proves the new
    // socket is reading.
    EXPECT_TRUE(qntest::waitFor([&] { return seen.requests().size() == 1; }, 10000));
}

TEST_F(UdpReactorPeer, LivenessEndsAboutTwoSecondsAfterTheLoopStops)
{
    ASSERT_TRUE(reactor.initialize());
    ASSERT_TRUE(reactor.isRunning());
    EXPECT_FALSE(reactor.initialize());  // already running
    EXPECT_TRUE(reactor.getTimerAlived());
    // Renewed every second: still alive well after 2 s.
    QThread::msleep(2600);
    EXPECT_TRUE(reactor.getTimerAlived());

    // The stamp is taken while the loop still runs. The later difference uses the same clock
    // function.
    const int stamp = reactor.aliveStamp();
    reactor.deinitialize();
    EXPECT_FALSE(reactor.isRunning());
    EXPECT_TRUE(qntest::waitFor([&] { return !reactor.getTimerAlived(); }, 4000));
    // Not before the stamp was two seconds old.
    EXPECT_GE(curtime_qint64_2_int() - stamp, 199);
}

TEST(UdpReactor, ShortWriteIsLogged)
{
    qntest::LogCapture log;
    QVXC::UdpReactor reactor;
    // A port out of range cannot be written to.
    EXPECT_TRUE(reactor.sendMsg("x", QStringLiteral("127.0.0.1"), 70000));
    EXPECT_TRUE(qntest::waitFor([&] { return log.contains("udp heartsend error:"); }, 5000)) << log.dump();
    reactor.deinitialize();
}
