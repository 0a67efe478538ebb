// The raw UDP core on loopback: send results and waits, resends, whose
// answer counts as the reply, what the listener hands on and logs, and the
// interface lookups.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "testsupport.h"
#include "udp_core.h"

namespace {

sockaddr_in loopback(const char* ip, quint16 port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(ip);
    return a;
}

// Returns -1 when bind fails, for example when the port is already taken, so callers such as
// Peer::ok can tell a usable socket from a failed one.
int boundSocket(const char* ip, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = loopback(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    // A 50 ms receive timeout makes recv give up regularly, so Peer::run gets to re-check its stop
    // flag; without it the destructor's join could block for as long as no datagram arrives.
    timeval tv{0, 50000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

void sendFrom(const char* fromIp, const QByteArray& data, quint16 toPort)
{
    const int fd = boundSocket(fromIp, 0);
    const sockaddr_in to = loopback("127.0.0.1", toPort);
    ::sendto(fd, data.constData(), std::size_t(data.size()), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    ::close(fd);
}

// A peer on 127.0.0.1 that counts what it gets and, when asked to, answers
// each datagram: first a stranger from 127.0.0.2, then itself.
class Peer
{
public:
    // The worker thread starts in the body, after every field including _stop and _received has
    // been initialised, so run never sees an unset member.
    Peer(quint16 port, quint16 replyPort, bool answer)
        : _fd(boundSocket("127.0.0.1", port)), _replyPort(replyPort), _answer(answer)
    {
        _thread = std::thread([this] { run(); });
    }
    // Setting _stop before join lets run leave its loop within one 50 ms receive timeout; the
    // socket is closed only once the thread no longer uses it.
    ~Peer()
    {
        _stop = true;
        _thread.join();
        ::close(_fd);
    }
    bool ok() const { return _fd >= 0; }
    int received() const { return _received; }
    // Copies under the mutex because run replaces _last from the worker thread.
    QByteArray last() const
    {
        QMutexLocker lock(&_mutex);
        return _last;
    }

private:
    void run()
    {
        char buf[4096];
        while (!_stop) {
            const ssize_t n = ::recv(_fd, buf, sizeof(buf), 0);
            // A timed-out recv returns -1 and the loop goes round to check _stop again.
            if (n < 0)
                continue;
            {
                QMutexLocker lock(&_mutex);
                _last = QByteArray(buf, int(n));
            }
            ++_received;
            // The stranger's datagram goes out 50 ms before the genuine one, so a core that took
            // any sender as the reply would report "stranger" instead of "pong".
            if (_answer) {
                sendFrom("127.0.0.2", "stranger", _replyPort);
                QThread::msleep(50);
                sendFrom("127.0.0.1", "pong", _replyPort);
            }
        }
    }

    int _fd;
    quint16 _replyPort;
    bool _answer;
    std::atomic<bool> _stop{false};
    std::atomic<int> _received{0};
    mutable QMutex _mutex;
    QByteArray _last;
    std::thread _thread;
};

// Keeps what the listener hands on.
class RecordingCore : public UDP_Core
{
public:
    // Records each buffer and its sender before handing on to the base class, so tests see exactly
    // what the listener passed on, padding included.
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override
    {
        QMutexLocker lock(&mutex);
        buffers << recvbuf;
        // Stored in network byte order, which is why tests compare it with inet_addr results.
        senders << saclient.sin_addr.s_addr;
        return UDP_Core::AnalysisRecvMessage(saclient, recvbuf);
    }
    // Returns a copy taken under the lock, so a test can inspect it while the listener keeps
    // appending.
    QList<QByteArray> received()
    {
        QMutexLocker lock(&mutex);
        return buffers;
    }

    QMutex mutex;
    QList<QByteArray> buffers;
    QList<quint32> senders;
};

// The core lives on a thread of its own, so replies are analysed while the
// test's thread blocks in send_core.
struct CoreOnThread
{
    CoreOnThread()
    {
        thread.start();
        // moveToThread changes only the core's thread affinity; the test still calls send_core
        // directly from its own thread.
        core.moveToThread(&thread);
    }
    ~CoreOnThread()
    {
        // Listening is stopped before the event loop is told to quit, and wait blocks until the
        // thread has finished.
        core.stopListen();
        thread.quit();
        thread.wait();
    }
    QThread thread;
    RecordingCore core;
};

// replyWaitMs and resendIntervalMs come straight from the arguments; both ends of the exchange are
// on 127.0.0.1.
Udpsend_Cond to(quint16 port, int waitMs, int intervalMs)
{
    Udpsend_Cond c;
    c.targetIp = "127.0.0.1";
    c.targetPort = port;
    c.localIp = "127.0.0.1";
    c.replyWaitMs = waitMs;
    c.resendIntervalMs = intervalMs;
    return c;
}

}  // namespace

TEST(UdpCore, SendResultsAndWaits)
{
    const quint16 peerPort = qntest::freeTcpPort();
    Peer silent(peerPort, 0, false);
    ASSERT_TRUE(silent.ok());
    UDP_Core core;

    // Each row gives the expected return code, a window for the elapsed time, and how many
    // datagrams the silent peer may count for that call.
    struct Row
    {
        const char* name;
        int waitMs;
        int intervalMs;
        int result;
        int minMs;
        int maxMs;
        int minSends;
        int maxSends;
    };
    // In the resend row a 300 ms wait with a 100 ms interval sends at about 0, 100 and 200 ms,
    // three datagrams; the range 2 to 4 leaves room for timer slack. In the long-wait row, one
    // second cut 5 % early is 950 ms, and whole-millisecond rounding brings the floor to 940.
    const Row rows[] = {
        {"negative wait", -1, 0, BSU_ERR_NEGATIVE_TIME, 0, 200, 0, 0},
        {"negative interval", 100, -1, BSU_ERR_NEGATIVE_TIME, 0, 200, 0, 0},
        {"no wait sends once", 0, 0, BSU_OK, 0, 500, 1, 1},
        {"no reply within the wait", 300, 0, BSU_ERR_NO_REPLY, 280, 1500, 1, 1},
        // The wait is a coarse timer: it may end 5 % early, and the clock
        // counts whole milliseconds.
        {"a long wait is cut to a second", 5000, 0, BSU_ERR_NO_REPLY, 940, 2500, 1, 1},
        {"resends every interval", 300, 100, BSU_ERR_NO_REPLY, 280, 1500, 2, 4},
    };
    for (const Row& row : rows) {
        const int before = silent.received();
        // A sentinel value: no peer answers, so every row expects send_core to leave the reply as
        // it was.
        std::string reply = "untouched";
        QElapsedTimer clock;
        clock.start();
        const int rc = core.send_core(to(peerPort, row.waitMs, row.intervalMs), "ping", reply);
        const qint64 took = clock.elapsed();
        QThread::msleep(100);  // let the peer count the last datagram
        EXPECT_EQ(rc, row.result) << row.name;
        EXPECT_GE(took, row.minMs) << row.name;
        EXPECT_LE(took, row.maxMs) << row.name;
        EXPECT_GE(silent.received() - before, row.minSends) << row.name;
        EXPECT_LE(silent.received() - before, row.maxSends) << row.name;
        EXPECT_EQ(reply, "untouched") << row.name;
    }
    EXPECT_EQ(silent.last(), QByteArray("ping"));
}

TEST(UdpCore, OnlyTheTargetsAnswerEndsTheWait)
{
    // Declared before peer, so the peer is destroyed first and stops sending before the core stops
    // listening.
    CoreOnThread fixture;
    const quint16 listenPort = qntest::freeTcpPort();
    ASSERT_EQ(fixture.core.addListen("127.0.0.1", listenPort), BSU_OK);
    const quint16 peerPort = qntest::freeTcpPort();
    Peer peer(peerPort, listenPort, true);
    ASSERT_TRUE(peer.ok());

    std::string reply;
    const int rc = fixture.core.send_core(to(peerPort, 1000, 0), "ping", reply);
    EXPECT_EQ(rc, BSU_OK);
    // The stranger from 127.0.0.2 came first and was passed over.
    EXPECT_EQ(reply, "pong");
    // The listener still hands on the stranger's datagram, so at least two buffers arrive and the
    // first sender recorded is 127.0.0.2.
    ASSERT_TRUE(qntest::waitFor([&] { return fixture.core.received().size() >= 2; }));
    EXPECT_EQ(fixture.core.senders.first(), ::inet_addr("127.0.0.2"));
}

TEST(UdpCore, BroadcastWaitTakesAnySender)
{
    CoreOnThread fixture;
    const quint16 listenPort = qntest::freeTcpPort();
    ASSERT_EQ(fixture.core.addListen("127.0.0.1", listenPort), BSU_OK);

    // Sent to everyone, so whoever answers first is the reply.
    Udpsend_Cond broadcast;
    broadcast.targetIp = "255.255.255.255";
    broadcast.targetPort = qntest::freeTcpPort();
    broadcast.localIp = "127.0.0.1";
    broadcast.replyWaitMs = 1000;
    // The stranger is the only sender and answers 150 ms into a 1000 ms wait; with a broadcast
    // target any sender ends the wait.
    std::thread stranger([&] {
        QThread::msleep(150);
        sendFrom("127.0.0.2", "stranger", listenPort);
    });
    std::string reply;
    const int rc = fixture.core.send_core(broadcast, "ping", reply);
    // Joined after send_core returns, so the thread's captured references stay valid throughout.
    stranger.join();
    EXPECT_EQ(rc, BSU_OK);
    EXPECT_EQ(reply, "stranger");
}

TEST(UdpCore, ListenerHandsOnFixedBuffersAndLogsBothWays)
{
    // Constructed before the core so it catches the listener's log lines from the start.
    qntest::LogCapture log;
    RecordingCore core;
    const quint16 listenPort = qntest::freeTcpPort();
    ASSERT_EQ(core.addListen("127.0.0.1", listenPort), BSU_OK);

    sendFrom("127.0.0.1", "helloworld", listenPort);
    sendFrom("127.0.0.1", QByteArray(3000, 'a'), listenPort);
    ASSERT_TRUE(qntest::waitFor([&] { return core.received().size() == 2; }));
    const QList<QByteArray> got = core.received();
    // The listener hands on fixed 2048-byte buffers: 10 bytes of "helloworld" plus 2038 zero bytes
    // make 2048, and the 3000-byte datagram is cut to its first 2048 bytes.
    EXPECT_EQ(got.at(0), QByteArray("helloworld") + QByteArray(2038, '\0'));
    EXPECT_EQ(got.at(1), QByteArray(2048, 'a'));
    EXPECT_TRUE(log.has(QtInfoMsg,
                        QStringLiteral("[UDP_RCV] 127.0.0.1/%1 <- 127.0.0.1/").arg(listenPort)))
        << log.dump();
    // The logged length is the datagram's 10 bytes, not the size of the buffer.
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral(" (10): helloworld"))) << log.dump();

    const quint16 peerPort = qntest::freeTcpPort();
    std::string reply;
    // The length 7 is given explicitly so the std::string keeps the embedded NUL; a zero wait
    // sends once and returns BSU_OK although nothing listens on peerPort.
    ASSERT_EQ(core.send_core(to(peerPort, 0, 0), std::string("abc\0def", 7), reply), BSU_OK);
    const QStringList sent = log.find(QtInfoMsg, QStringLiteral("[UDP_SND] 127.0.0.1/"));
    ASSERT_EQ(sent.size(), 1) << log.dump();
    // The log gives the full length 7, but the text shown stops at "abc", before the NUL.
    EXPECT_TRUE(sent.first().endsWith(QStringLiteral(" -> 127.0.0.1/%1 (7): abc").arg(peerPort)))
        << sent.first().toStdString();
}

TEST(UdpCore, ListenFailuresLeaveListeningOn)
{
    UDP_Core core;
    // A failed bind leaves listening set and adds no socket.
    EXPECT_EQ(core.addListen("203.0.113.9", qntest::freeTcpPort()), BSU_ERR_BIND);
    EXPECT_TRUE(core.listening);
    EXPECT_TRUE(core.listenSockets.isEmpty());

    const quint16 port = qntest::freeTcpPort();
    ASSERT_EQ(core.addListen("127.0.0.1", port), BSU_OK);
    // Binding the same address and port a second time fails, and only the first socket is kept.
    EXPECT_EQ(core.addListen("127.0.0.1", port), BSU_ERR_BIND);
    EXPECT_EQ(core.listenSockets.size(), 1);
    core.stopListen();
    EXPECT_FALSE(core.listening);
    EXPECT_FALSE(core.listenFuture.isRunning());
    // A later listen serves the sockets kept from before.
    ASSERT_EQ(core.addListen("127.0.0.1", qntest::freeTcpPort()), BSU_OK);
    EXPECT_TRUE(core.listenFuture.isRunning());
    EXPECT_EQ(core.listenSockets.size(), 2);
}

TEST(UdpCore, DescriptorBeyondSelectRangeIsRefused)
{
    rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Needs room for FD_SETSIZE descriptors plus a few spare; if the hard limit is lower the test
    // is skipped.
    if (limit.rlim_max < FD_SETSIZE + 16)
        GTEST_SKIP() << "descriptor limit too low to reach FD_SETSIZE";
    limit.rlim_cur = FD_SETSIZE + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    QList<int> filler;
    // Duplicating stdin fills every descriptor below FD_SETSIZE, so the next socket the core opens
    // lands beyond what select can watch.
    for (int fd = ::dup(0); fd >= 0 && fd < FD_SETSIZE; fd = ::dup(0))
        filler << fd;
    int spare = ::dup(0);  // the lowest free one is now at or above FD_SETSIZE
    ASSERT_GE(spare, FD_SETSIZE);
    ::close(spare);

    UDP_Core core;
    const BSU_INTER_ERROR rc = core.addListen("127.0.0.1", qntest::freeTcpPort());
    // The descriptors and the limit are restored before the checks, so a failed check cannot carry
    // them into later tests.
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(rc, BSU_ERR_FD_RANGE);
    // The refused socket is not kept, and no listener is started.
    EXPECT_TRUE(core.listenSockets.isEmpty());
    EXPECT_FALSE(core.listenFuture.isRunning());
}

TEST(UdpCore, InterfaceLookups)
{
    UDP_Core core;
    // Emptied so the lookups depend only on the three entries added below, not on the host's
    // interfaces.
    core.interfaceTable.clear();
    auto add = [&](const char* mac, const char* name, const char* ip, const char* mask) {
        DeviceNetInfo_Detail d;
        d.mac = QString::fromLatin1(mac);
        d.ifName = QString::fromLatin1(name);
        d.ip = QString::fromLatin1(ip);
        d.mask = QString::fromLatin1(mask);
        core.interfaceTable.insert(d.mac, d);
    };
    // With an empty table both lookups return empty results.
    EXPECT_TRUE(core.foundNetBaseByIP(QStringLiteral("192.168.1.10")).isEmpty());
    EXPECT_TRUE(core.getSameUseNet(QStringLiteral("192.168.1.77")).isEmpty());
    add("02:00:00:00:00:02", "eth1", "192.168.1.10", "255.255.255.0");
    add("02:00:00:00:00:01", "eth0", "192.168.0.10", "255.255.0.0");
    add("02:00:00:00:00:03", "eth2", "10.0.0.10", "255.0.0.0");

    // Table order follows the MAC keys, so eth0 (ending :01) comes before eth1 (:02) although eth1
    // is added first.
    struct Row
    {
        const char* peer;
        const char* sameUseNet;  // the last match in table order
        const char* forPeer;     // the first match
    };
    const Row rows[] = {
        {"192.168.1.77", "192.168.1.10", "eth0"},
        {"192.168.5.5", "192.168.0.10", "eth0"},
        {"10.200.0.1", "10.0.0.10", "eth2"},
        {"172.16.0.1", "", ""},
        {"not an address", "", ""},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        const QString peer = QString::fromLatin1(row.peer);
        EXPECT_EQ(core.getSameUseNet(peer), QString::fromLatin1(row.sameUseNet)) << row.peer;
        EXPECT_EQ(core.interfaceForPeer(peer).ifName, QString::fromLatin1(row.forPeer)) << row.peer;
    }
    EXPECT_EQ(core.foundNetBaseByIP(QStringLiteral("10.0.0.10")).ifName, QStringLiteral("eth2"));
    EXPECT_TRUE(core.foundNetBaseByIP(QStringLiteral("10.0.0.11")).isEmpty());
}
