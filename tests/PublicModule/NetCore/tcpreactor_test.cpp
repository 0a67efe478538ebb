// The client and server reactors over loopback: with each other in one
// process, with a scripted python3 peer and with curl; the task registry
// on the test clock; sending, session ids, stopping, and 50 MB streams.
#include <gtest/gtest.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpSocket>

#include "stationclock.h"
#include "tcptestutil.h"
#include "testsupport.h"

using tcptest::Collector;
using tcptest::Probe;
using tcptest::PythonPeer;
using tcptest::Seen;

namespace {

// Builds an outgoing task from only a url, an id and a JSON body; every other field of
// CTask_FormData keeps its default.
CTask_FormData request(const QString& url, const QString& uuid, const QJsonObject& json = {})
{
    CTask_FormData task;
    task.url = url;
    task.uuid = uuid;
    task.json = json;
    return task;
}

// Builds the answer to a received request by copying its uuid and target_session, so post_async
// sends it back on the session it came in on and the asking side can match it to its record; url
// is not set.
CTask_FormData replyTo(const CTask_FormData& req, const QJsonObject& json)
{
    CTask_FormData task;
    task.uuid = req.uuid;
    task.target_session = req.target_session;
    task.json = json;
    return task;
}

// A server reactor and a client reactor connected to it.
struct Pair
{
    // started is true only if a port was found, the server listens, the client connects and the
    // server then counts exactly one live session; the && chain stops at the first failure, so
    // every test must ASSERT on started before using the pair.
    Pair()
    {
        port = qntest::freeTcpPort();
        started = port != 0 && server.reAction(QHostAddress::LocalHost, port) &&
                  client.reAction(QHostAddress::LocalHost, port) &&
                  qntest::waitFor([&]() { return server.liveSessions() == 1; });
    }
    // Both reactors are stopped explicitly, client first, before any member is destroyed.
    ~Pair()
    {
        client.deinitialize();
        server.deinitialize();
    }

    // Zero means freeTcpPort found no port, and then nothing else was started.
    quint16 port = 0;
    bool started = false;
    Probe<QVXC::TcpServReactor> server;
    Probe<QVXC::TcpCliReactor> client;
    // The collectors are declared after the reactors, so both reactors are fully constructed
    // before a Collector is given their address.
    Collector atServer{&server};
    Collector atClient{&client};
};

// A server reactor with two plain sockets connected to it.
struct TwoClients
{
    // Every early return leaves started false; each socket gets up to 5 s to connect, and the
    // server must then report two live sessions.
    TwoClients()
    {
        port = qntest::freeTcpPort();
        if (port == 0 || !server.reAction(QHostAddress::LocalHost, port))
            return;
        for (QTcpSocket* s : {&one, &two}) {
            s->connectToHost(QHostAddress::LocalHost, port);
            if (!s->waitForConnected(5000))
                return;
        }
        started = qntest::waitFor([&]() { return server.liveSessions() == 2; });
    }

    quint16 port = 0;
    bool started = false;
    Probe<QVXC::TcpServReactor> server;
    // Plain sockets, so the tests see the raw bytes the server writes to each session.
    QTcpSocket one;
    QTcpSocket two;
};

// Pseudo-random bytes, so that a shifted or repeated chunk shows.
QByteArray patternBytes(int size)
{
    // Uninitialized is enough because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes every call with the same size return identical bytes, so one test can
    // write a file from one call and compare against a copy kept in memory.
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        // One xorshift step on 32 bits; from a nonzero seed the state never becomes zero, so the
        // output never settles into a run of zero bytes.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is kept, one byte per step.
        bytes[i] = char(x & 0xff);
    }
    return bytes;
}

// A response's JSON is its whole envelope; this is what the sender gave.
QJsonObject result(const QJsonObject& envelope)
{
    // A missing or non-object "result" gives an empty object, so value() on it yields undefined
    // instead of failing.
    return envelope.value(QStringLiteral("result")).toObject();
}

// Matches an id made by post_async: the literal prefix, three digit groups of 8, 6 and 3 digits,
// and a trailing counter captured as group 1, which a test compares between two consecutive posts.
const QRegularExpression kGeneratedId(QStringLiteral("^defalut#\\d{8}_\\d{6}_\\d{3}#(\\d+)$"));

}  // namespace

TEST(TcpReactorRegistry, RecordsLiveSixtySecondsOnTheTestClock)
{
    // A fixed instant, so create_timing can be compared exactly with t0.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000);
    // The expectations below rely on the reactor reading time through StationClock, so the
    // override makes both the creation stamp and the aging deterministic.
    StationClock::setOverride(t0);
    QVXC::TcpCliReactor reactor;  // never started: the registry works anyway
    ASSERT_TRUE(reactor.post_async(request(QStringLiteral("/late"), QStringLiteral("late-1"))));
    EXPECT_EQ(reactor.getTcpTask(QStringLiteral("late-1"))->getValue().create_timing, t0.toMSecsSinceEpoch());

    // Worked ages: 59000 ms is kept; adding 1000 gives exactly 60000 ms; adding 1 more gives 60001
    // ms, which is old enough to drop but stays until the next sweep.
    StationClock::advance(59000);
    reactor.sweepTasks();
    EXPECT_TRUE(reactor.isAliveTcpTask(QStringLiteral("late-1")));
    StationClock::advance(1000);  // exactly 60 s: not older than the life
    reactor.sweepTasks();
    EXPECT_TRUE(reactor.isAliveTcpTask(QStringLiteral("late-1")));
    StationClock::advance(1);
    EXPECT_TRUE(reactor.isAliveTcpTask(QStringLiteral("late-1")));  // only a sweep drops it
    reactor.sweepTasks();
    EXPECT_FALSE(reactor.isAliveTcpTask(QStringLiteral("late-1")));
    // A missing id still yields a holder, only an empty one; the test dereferences it without a
    // null check.
    EXPECT_TRUE(reactor.getTcpTask(QStringLiteral("late-1"))->values().isEmpty());
}

TEST(TcpReactorRegistry, OperationsOnOneRecord)
{
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000000));
    QVXC::TcpCliReactor reactor;
    const QString id = QStringLiteral("t1");

    // Neither a task with an empty id nor an empty id alone is expected to leave a record behind.
    reactor.append_TcpTask(request(QString(), QString()));
    reactor.append_TcpTask(QString());
    EXPECT_FALSE(reactor.isAliveTcpTask(QString()));

    reactor.append_TcpTask(request(QStringLiteral("/u"), id));
    EXPECT_EQ(reactor.getTcpTask(id)->getValue().url, QStringLiteral("/u"));
    // A received request's record carries its id as url; same id replaces.
    reactor.append_TcpTask(id);
    EXPECT_EQ(reactor.getTcpTask(id)->getValue().url, id);

    // One update and the counters expected after it; the rows run in order on the same record, so
    // each expectation includes the rows before it.
    struct Update
    {
        const char* key;
        QList<QVariant> values;
        qint64 recvTimes;
        int packLength;
    };
    // Trace: the first-receive stamp sets recv_times to 1, two increments give 3, an int 123 sets
    // the length from -1 to 123, and a string value, no value, an unknown key and an upper-case
    // key all leave 3 and 123 unchanged.
    const QList<Update> updates = {
        {"tskup_firstrecv_timing", {}, 1, -1},
        {"tskup_recv_times", {}, 2, -1},
        {"tskup_recv_times", {}, 3, -1},
        {"tskup_chg_recvpacklength", {QVariant(123)}, 3, 123},
        {"tskup_chg_recvpacklength", {QVariant(QStringLiteral("77"))}, 3, 123},
        {"tskup_chg_recvpacklength", {}, 3, 123},
        {"tskup_unknown", {QVariant(5)}, 3, 123},
        {"TSKUP_RECV_TIMES", {}, 3, 123},
    };
    for (const Update& u : updates) {
        SCOPED_TRACE(u.key);
        reactor.update_TcpTsk_ByUuid(id, QString::fromLatin1(u.key), u.values);
        const TcpTsk_Info info = reactor.getTcpTask(id)->getValue();
        EXPECT_EQ(info.recv_times.loadAcquire(), u.recvTimes);
        EXPECT_EQ(info.recvpacklength, u.packLength);
    }
    // Updating an unknown id must not create a record for it.
    reactor.update_TcpTsk_ByUuid(QStringLiteral("nobody"), QStringLiteral("tskup_recv_times"), {});
    EXPECT_FALSE(reactor.isAliveTcpTask(QStringLiteral("nobody")));

    // Before removal the record has a first-receive stamp but no finish stamp.
    const TcpTsk_Info before = reactor.getTcpTask(id)->getValue();
    EXPECT_EQ(before.finishact_timing, -1);
    EXPECT_NE(before.firstrecv_timing, -1);
    // Removal hands back the record with its finish stamp set and its counters intact; a second
    // removal of the same id gives an empty holder.
    QSharedPointer<CVariant<TcpTsk_Info>> taken = reactor.remove_TaskFromList(id);
    ASSERT_EQ(taken->values().size(), 1);
    EXPECT_NE(taken->getValue().finishact_timing, -1);
    EXPECT_EQ(taken->getValue().recv_times.loadAcquire(), 3);
    EXPECT_FALSE(reactor.isAliveTcpTask(id));
    EXPECT_TRUE(reactor.remove_TaskFromList(id)->values().isEmpty());
}

TEST(TcpReactor, ClientAndServerExchangeThroughTheRegistry)
{
    Pair pair;
    ASSERT_TRUE(pair.started);
    // The server's handler answers every request with its "say" field echoed under "echo".
    pair.atServer.onRequest = [&](const CTask_FormData& req) {
        pair.server.post_async(replyTo(req, QJsonObject{{"echo", req.json.value("say")}}));
    };
    // Read before the exchange, so the later GE check only needs the counter not to go down.
    const qint64 before = pair.client.softCnted();

    ASSERT_TRUE(pair.client.post_async(request(QStringLiteral("/ask"), QStringLiteral("ask-1"), {{"say", "hi"}})));
    ASSERT_TRUE(pair.atClient.waitResponses(1));
    const Seen got = pair.atClient.responses().first();
    // stashed means the response matched a recorded task; that record travels with it in infos and
    // leaves the registry, as the next checks show.
    EXPECT_TRUE(got.stashed);
    EXPECT_EQ(got.uuid, QStringLiteral("ask-1"));
    EXPECT_EQ(result(got.json).value("echo").toString(), QStringLiteral("hi"));
    ASSERT_EQ(got.infos.size(), 1);
    EXPECT_EQ(got.infos.first().url, QStringLiteral("/ask"));
    EXPECT_NE(got.infos.first().finishact_timing, -1);
    EXPECT_FALSE(pair.client.isAliveTcpTask(QStringLiteral("ask-1")));
    EXPECT_GE(pair.client.softCnted(), before);

    const Seen asked = pair.atServer.requests().first();
    EXPECT_EQ(asked.url, QStringLiteral("/ask"));
    EXPECT_EQ(asked.peer_ip, QStringLiteral("127.0.0.1"));
    // The server's only live session is the one the request arrived on.
    EXPECT_EQ(pair.server.getAliveSession(), QList<int>{asked.target_session});

    // A response nobody asked for still arrives, not stashed.
    CTask_FormData stray;
    stray.uuid = QStringLiteral("stray-1");
    stray.json = QJsonObject{{"x", 1}};
    pair.server.post_async(stray);
    ASSERT_TRUE(pair.atClient.waitResponses(2));
    EXPECT_FALSE(pair.atClient.responses().at(1).stashed);
    EXPECT_TRUE(pair.atClient.responses().at(1).infos.isEmpty());
}

// Within one pair the client's session and the server's session get different ids; every id of a
// second pair is above both ids of the first.
TEST(TcpReactor, SessionIdsComeFromOneCounterAcrossReactors)
{
    Pair first;
    ASSERT_TRUE(first.started);
    const QList<int> a = first.client.getAliveSession() + first.server.getAliveSession();
    ASSERT_EQ(a.size(), 2);
    EXPECT_NE(a.at(0), a.at(1));

    Pair second;
    ASSERT_TRUE(second.started);
    const QList<int> b = second.client.getAliveSession() + second.server.getAliveSession();
    ASSERT_EQ(b.size(), 2);
    for (int id : b)
        EXPECT_GT(id, qMax(a.at(0), a.at(1)));
}

TEST(TcpReactor, PostAsyncGeneratesConsecutiveIdsAndKeepsGivenOnes)
{
    Pair pair;
    ASSERT_TRUE(pair.started);
    // Posted twice with an empty uuid, so both sends get generated ids.
    CTask_FormData blank = request(QStringLiteral("/gen"), QString());
    ASSERT_TRUE(pair.client.post_async(blank));
    ASSERT_TRUE(pair.client.post_async(blank));
    ASSERT_TRUE(pair.client.post_async(request(QStringLiteral("/gen"), QStringLiteral("mine"))));
    EXPECT_TRUE(blank.uuid.isEmpty());  // the caller's record is not changed

    ASSERT_TRUE(pair.atServer.waitRequests(3));
    const QList<Seen> got = pair.atServer.requests();
    const QRegularExpressionMatch m1 = kGeneratedId.match(got.at(0).uuid);
    const QRegularExpressionMatch m2 = kGeneratedId.match(got.at(1).uuid);
    ASSERT_TRUE(m1.hasMatch()) << got.at(0).uuid.toStdString();
    ASSERT_TRUE(m2.hasMatch()) << got.at(1).uuid.toStdString();
    // Consecutive posts take consecutive counter values, e.g. 41 then 42.
    EXPECT_EQ(m2.captured(1).toInt(), m1.captured(1).toInt() + 1);
    EXPECT_EQ(got.at(2).uuid, QStringLiteral("mine"));
    // Each sent task is recorded under the id it went out with.
    EXPECT_TRUE(pair.client.isAliveTcpTask(got.at(0).uuid));
    EXPECT_TRUE(pair.client.isAliveTcpTask(QStringLiteral("mine")));
    EXPECT_EQ(pair.client.getTcpTask(got.at(1).uuid)->getValue().url, QStringLiteral("/gen"));
}

TEST(TcpReactor, TargetSessionChoosesWhoGetsTheTask)
{
    TwoClients peers;
    ASSERT_TRUE(peers.started);
    Probe<QVXC::TcpServReactor>& server = peers.server;
    QTcpSocket& one = peers.one;
    QTcpSocket& two = peers.two;

    // Waits at most 20 ms and returns whatever has arrived, which may be empty.
    auto receivedBy = [&](QTcpSocket& s) {
        s.waitForReadyRead(20);
        return s.readAll();
    };
    struct Row
    {
        const char* name;
        int target;
        bool toOne;
        bool toTwo;
    };
    const QList<int> ids = server.getAliveSession();
    ASSERT_EQ(ids.size(), 2);
    // -2 reaches nobody, an id that no session holds reaches nobody, and -1 reaches both sessions.
    const QList<Row> rows = {
        {"no session", -2, false, false},
        {"unknown id", 999999, false, false},
        {"every session", -1, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTask_FormData task = request(QStringLiteral("/push"), QStringLiteral("push-%1").arg(row.target));
        task.target_session = row.target;
        EXPECT_TRUE(server.post_async(task));
        // Even when nobody receives it, the task is recorded on the sending side.
        EXPECT_TRUE(server.isAliveTcpTask(task.uuid));
        QByteArray atOne;
        QByteArray atTwo;
        // waitFor ends early only when both sockets saw the id, so it waits up to 5 s where
        // delivery is expected and only 300 ms where silence is expected.
        qntest::waitFor([&]() {
            atOne += receivedBy(one);
            atTwo += receivedBy(two);
            return atOne.contains(task.uuid.toUtf8()) && atTwo.contains(task.uuid.toUtf8());
        }, row.toOne ? 5000 : 300);
        EXPECT_EQ(atOne.contains(task.uuid.toUtf8()), row.toOne);
        EXPECT_EQ(atTwo.contains(task.uuid.toUtf8()), row.toTwo);
    }
    server.deinitialize();
}

TEST(TcpReactor, ScriptedPythonPeerWithSplitAndJoinedReplies)
{
    // Answers five requests: one reply in three delayed writes, two replies
    // in one write (and nothing more until the next request), one reply
    // after a garbage line; then closes.
    const QString script = QStringLiteral(R"PY(
import socket, sys, time
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', int(sys.argv[1])))
srv.listen(1)
print('ready', flush=True)
conn, _ = srv.accept()
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
buf = b''
def more():
    global buf
    data = conn.recv(65536)
    if not data:
        sys.exit(0)
    buf += data
def read_request():
    global buf
    while b'\r\n\r\n' not in buf:
        more()
    head, _, buf = buf.partition(b'\r\n\r\n')
    lines = head.split(b'\r\n')
    fields = {}
    for line in lines[1:]:
        key, _, value = line.partition(b':')
        fields[key.strip().lower()] = value.strip()
    length = int(fields.get(b'content-length', b'0'))
    while len(buf) < length:
        more()
    body, buf = buf[:length], buf[length:]
    print('request', lines[0].decode(), fields[b'user-agent'].decode(), body.decode(), flush=True)
    return fields[b'user-agent']
def reply(uuid, n):
    body = b'{"n":%d}' % n
    return (b'HTTP/1.1 200 OK\r\nUser-Agent: ' + uuid + b'\r\nContent-Type: application/json\r\n'
            b'Content-Length: ' + str(len(body)).encode() + b'\r\n\r\n' + body)
r = reply(read_request(), 1)
for piece in (r[:20], r[20:-4], r[-4:]):
    conn.sendall(piece)
    time.sleep(0.08)
r = reply(read_request(), 2) + reply(read_request(), 3)
conn.sendall(r)
u = read_request()
conn.sendall(b'some garbage\r\n' + reply(u, 4))
read_request()
conn.close()
print('closed', flush=True)
time.sleep(30)
)PY");
    // The port goes to the script as its first argument, and it binds there.
    const quint16 port = qntest::freeTcpPort();
    PythonPeer peer;
    ASSERT_TRUE(peer.start(script, {QString::number(port)})) << peer.errors().toStdString();

    Probe<QVXC::TcpCliReactor> client;
    Collector seen(&client);
    // reAction returns only once connected, so the session exists right away.
    ASSERT_TRUE(client.reAction(QHostAddress::LocalHost, port));
    EXPECT_TRUE(client.hasSession());

    client.post_async(request(QStringLiteral("/one"), QStringLiteral("u1"), {{"k", "v"}}));
    ASSERT_TRUE(seen.waitResponses(1));
    // The peer prints the request line, the User-Agent and the body, so this shows the client
    // sends the task's uuid as User-Agent and the JSON compact.
    EXPECT_TRUE(peer.output().contains("request POST /one HTTP/1.1 u1 {\"k\":\"v\"}\n")) << peer.output().toStdString();

    client.post_async(request(QStringLiteral("/two"), QStringLiteral("u2")));
    client.post_async(request(QStringLiteral("/three"), QStringLiteral("u3")));
    // Both replies came in one write and nothing follows it: both must
    // arrive from that one read.
    ASSERT_TRUE(seen.waitResponses(3)) << seen.responses().size();

    // This reply is preceded by a garbage line, which must not stop it from being parsed.
    client.post_async(request(QStringLiteral("/four"), QStringLiteral("u4")));
    ASSERT_TRUE(seen.waitResponses(4));

    const QList<Seen> got = seen.responses();
    const QStringList urls = {QStringLiteral("/one"), QStringLiteral("/two"), QStringLiteral("/three"),
                              QStringLiteral("/four")};
    // The peer's body is a bare {"n":k} without an envelope, so json is read directly instead of
    // through result().
    for (int i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.at(i).uuid, QStringLiteral("u%1").arg(i + 1));
        EXPECT_EQ(got.at(i).json.value("n").toInt(), i + 1);
        EXPECT_TRUE(got.at(i).stashed);
        ASSERT_EQ(got.at(i).infos.size(), 1);
        EXPECT_EQ(got.at(i).infos.first().url, urls.at(i));
    }

    // The peer closes: the session goes, and so does hasSession.
    client.post_async(request(QStringLiteral("/bye"), QStringLiteral("u5")));
    ASSERT_TRUE(peer.waitOutput("closed\n"));
    EXPECT_TRUE(qntest::waitFor([&]() { return !client.hasSession(); }));
    // The qualified call uses the TcpReactor version, not any override in the derived classes.
    EXPECT_TRUE(client.QVXC::TcpReactor::getAliveSession().isEmpty());
    // After the close no session entry is left in the map.
    EXPECT_EQ(client.mapEntries(), 0);
    client.deinitialize();
}

TEST(TcpReactor, CurlTalksToTheServerReactor)
{
    const quint16 port = qntest::freeTcpPort();
    QVXC::TcpServReactor server;
    Collector seen(&server);
    seen.onRequest = [&](const CTask_FormData& req) {
        // The reply echoes the body's "msg" and the query's "a".
        server.post_async(replyTo(req, QJsonObject{{"echo", req.json.value("msg")}, {"a", req.query.value("a")}}));
    };
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
    EXPECT_TRUE(server.isRunning());

    QProcess curl;
    // -i puts the response head in stdout and --data makes curl POST the body; the query "a=1&b"
    // has one pair with a value and one bare name.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("10"),
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                QStringLiteral("{\"msg\":\"hi\"}"), QStringLiteral("http://127.0.0.1:%1/hello?a=1&b").arg(port)});
    ASSERT_TRUE(curl.waitForStarted(5000));
    ASSERT_TRUE(qntest::waitFor([&]() { return curl.state() == QProcess::NotRunning; }, 15000));
    const QByteArray out = curl.readAllStandardOutput();
    EXPECT_EQ(curl.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith("HTTP/1.1 200 OK\r\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("\r\nUser-Agent: curl/")) << out.toStdString();
    // The server wraps the handler's JSON in an envelope with code and msg; QJsonObject keeps keys
    // sorted, hence "a" before "echo".
    EXPECT_TRUE(out.endsWith("\r\n\r\n{\"code\":0,\"msg\":\"OK\",\"result\":{\"a\":\"1\",\"echo\":\"hi\"}}"))
        << out.toStdString();

    ASSERT_EQ(seen.requests().size(), 1);
    const Seen req = seen.requests().first();
    EXPECT_EQ(req.url, QStringLiteral("/hello"));
    EXPECT_TRUE(req.uuid.startsWith(QStringLiteral("curl/")));
    EXPECT_EQ(req.peer_ip, QStringLiteral("127.0.0.1"));
    // Only "a=1" counts; the bare "b" adds no entry.
    EXPECT_EQ(req.query.size(), 1);
    server.deinitialize();
    EXPECT_FALSE(server.isRunning());
}

TEST(TcpReactor, ClientStartFailsWithinItsConnectWait)
{
    // A listener whose accept queue is full lets handshakes go unanswered.
    const QString silent = QStringLiteral(R"PY(
import socket, sys, time
port = int(sys.argv[1])
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', port))
srv.listen(0)
fillers = []
for i in range(3):
    c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    c.setblocking(False)
    try:
        c.connect(('127.0.0.1', port))
    except BlockingIOError:
        pass
    fillers.append(c)
time.sleep(0.3)
print('ready', flush=True)
time.sleep(60)
)PY");
    // Three queued connects fill the listen(0) backlog, so a further connect gets no handshake and
    // the client must give up on its own.
    const quint16 silentPort = qntest::freeTcpPort();
    PythonPeer peer;
    ASSERT_TRUE(peer.start(silent, {QString::number(silentPort)})) << peer.errors().toStdString();

    const quint16 goodPort = qntest::freeTcpPort();
    QVXC::TcpServReactor server;
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, goodPort));

    struct Row
    {
        const char* name;
        quint16 port;
        qint64 minMs;
        qint64 maxMs;
    };
    const QList<Row> rows = {
        {"closed port", qntest::freeTcpPort(), 0, 400},
        // The wait is 200 ms; coarse timers may fire 5 % early, busy CI late.
        {"peer that never answers", silentPort, 190, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Probe<QVXC::TcpCliReactor> client;
        QElapsedTimer clock;
        clock.start();
        // The start is expected to fail, and the elapsed time shows whether the connect wait was
        // honoured.
        EXPECT_FALSE(client.reAction(QHostAddress::LocalHost, row.port));
        const qint64 ms = clock.elapsed();
        EXPECT_GE(ms, row.minMs);
        EXPECT_LE(ms, row.maxMs);
        EXPECT_FALSE(client.hasSession());
        EXPECT_TRUE(client.QVXC::TcpReactor::getAliveSession().isEmpty());
        // Still records what it is given, and sends nothing.
        EXPECT_TRUE(client.post_async(request(QStringLiteral("/x"), QStringLiteral("nowhere"))));
        EXPECT_TRUE(client.isAliveTcpTask(QStringLiteral("nowhere")));
        // A failed start leaves nothing running: the same reactor connects
        // at once to a peer that is there.
        EXPECT_TRUE(client.reAction(QHostAddress::LocalHost, goodPort));
        EXPECT_TRUE(client.hasSession());
        client.deinitialize();
    }
    server.deinitialize();
}

TEST(TcpReactor, PostSyncWaitsForItsOwnResponse)
{
    Pair pair;
    ASSERT_TRUE(pair.started);
    // Every request first gets an answer that belongs to somebody else.
    pair.atServer.onRequest = [&](const CTask_FormData& req) {
        CTask_FormData other;
        other.uuid = QStringLiteral("unrelated");
        other.target_session = req.target_session;
        other.json = QJsonObject{{"who", "other"}};
        pair.server.post_async(other);
        pair.server.post_async(replyTo(req, QJsonObject{{"who", "me"}}));
    };

    struct Row
    {
        const char* name;
        int timeout;
    };
    // Both a zero time-out and one above 60000 ms are expected to fail at once, in under 100 ms,
    // without sending anything.
    for (const Row& row : {Row{"zero", 0}, Row{"over a minute", 60001}}) {
        SCOPED_TRACE(row.name);
        CTask_FormData req = request(QStringLiteral("/sync"), QStringLiteral("never"));
        CTask_FormData resp;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(pair.client.post_sync(req, resp, row.timeout));
        EXPECT_LT(clock.elapsed(), 100);
    }
    // Gives any stray write 200 ms and one round of events to reach the server before checking
    // that none came.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pair.atServer.requests().isEmpty());  // nothing was written

    // An empty id would match the first response whatever it answers.
    CTask_FormData req = request(QStringLiteral("/sync"), QString(), {{"q", 1}});
    CTask_FormData resp;
    ASSERT_TRUE(pair.client.post_sync(req, resp, 5000));
    // post_sync fills the caller's empty uuid with a generated id, and the response carries the
    // same id.
    EXPECT_TRUE(kGeneratedId.match(req.uuid).hasMatch()) << req.uuid.toStdString();
    EXPECT_EQ(resp.uuid, req.uuid);
    EXPECT_EQ(result(resp.json).value("who").toString(), QStringLiteral("me"));
    ASSERT_EQ(resp.tskInfos().size(), 1);
    EXPECT_EQ(resp.tskInfos().first().url, QStringLiteral("/sync"));

    // No answer at all: false after the time-out.
    pair.atServer.onRequest = nullptr;
    CTask_FormData quiet = request(QStringLiteral("/quiet"), QStringLiteral("quiet-1"));
    QElapsedTimer clock;
    clock.start();
    // 300 ms requested; 285 is 5 % early, the same allowance as for coarse timers above.
    EXPECT_FALSE(pair.client.post_sync(quiet, resp, 300));
    EXPECT_GE(clock.elapsed(), 285);

    // Without a connection nothing is sent.
    QVXC::TcpCliReactor idle;
    // A reactor that never started has no session, so post_sync fails without waiting out the 1000
    // ms.
    EXPECT_FALSE(idle.post_sync(quiet, resp, 1000));
}

TEST(TcpReactor, SessionsGoWhenClosedAndOnlyThen)
{
    TwoClients peers;
    ASSERT_TRUE(peers.started);
    Probe<QVXC::TcpServReactor>& server = peers.server;
    QTcpSocket& a = peers.one;
    QTcpSocket& b = peers.two;

    // The sweep's call leaves live sessions alone.
    server.remove_ClientSession(-2);
    EXPECT_EQ(server.liveSessions(), 2);

    // One id, from this thread: that session only, and it is gone on return.
    const QList<int> ids = server.getAliveSession();
    ASSERT_EQ(ids.size(), 2);
    server.remove_ClientSession(ids.first());
    EXPECT_EQ(server.liveSessions(), 1);
    // The map entry is removed together with the session.
    EXPECT_EQ(server.mapEntries(), 1);
    // Which socket belongs to ids.first() is unknown, so each socket gets 300 ms and exactly one
    // of them must have been closed.
    const bool aClosed = qntest::waitFor([&]() {
        a.waitForReadyRead(1);
        return a.state() == QAbstractSocket::UnconnectedState;
    }, 300);
    const bool bClosed = qntest::waitFor([&]() {
        b.waitForReadyRead(1);
        return b.state() == QAbstractSocket::UnconnectedState;
    }, 300);
    EXPECT_NE(aClosed, bClosed);

    // The peer closes the other one.
    (aClosed ? b : a).disconnectFromHost();
    EXPECT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 0; }));
    EXPECT_TRUE(server.getAliveSession().isEmpty());
    server.deinitialize();
}

TEST(TcpReactor, StoppingAStoppedReactorDoesNothing)
{
    QVXC::TcpServReactor server;
    int closes = 0;
    // Counts readyToClose, which must not fire when there is nothing to stop.
    QObject::connect(&server, &QVXC::TcpReactor::readyToClose, [&]() { ++closes; });
    QElapsedTimer clock;
    clock.start();
    server.deinitialize();
    EXPECT_EQ(closes, 0);
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_FALSE(server.isRunning());
}

TEST(TcpReactor, StopEndsAThreadWhoseStampWentStale)
{
    const quint16 port = qntest::freeTcpPort();
    QVXC::TcpServReactor server;
    Collector seen(&server);
    // Set by the handler on the reactor thread, read here with acquire ordering.
    QAtomicInt inHandler(0);
    // Holds the reactor thread longer than the two seconds of liveness.
    seen.onRequest = [&](const CTask_FormData&) {
        inHandler.storeRelease(1);
        QThread::msleep(4000);
    };
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    // A minimal request with an empty body and no User-Agent.
    client.write("POST /hold HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(client.waitForBytesWritten(5000));
    ASSERT_TRUE(qntest::waitFor([&]() { return inHandler.loadAcquire() == 1; }));

    // 2300 ms is past the two seconds of liveness while the handler is still in its 4 s sleep.
    QThread::msleep(2300);
    EXPECT_FALSE(server.isRunning());  // the stamp is stale
    server.deinitialize();             // must still stop the thread

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // After the stop the port must refuse connections within a second.
    EXPECT_FALSE(late.waitForConnected(1000)) << "still listening after the stop";
}

TEST(TcpReactor, FiftyMegabytesBothWaysWithAMessageQueuedBehindTheStream)
{
    // 50 MiB, 52428800 bytes.
    constexpr int kSize = 50 * 1024 * 1024;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    const QByteArray content = patternBytes(kSize);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), kSize);
    }

    Pair pair;
    ASSERT_TRUE(pair.started);
    // Stays 0 until the /big request is seen; the wait below treats 0 as not yet arrived.
    QAtomicInt bigTarget(0);
    // -1 until /ping is handled, then 1 if its reply was queued behind the stream and 0 otherwise.
    QAtomicInt queuedBehind(-1);
    pair.atServer.onRequest = [&](const CTask_FormData& req) {
        if (req.url == QLatin1String("/big")) {
            bigTarget.storeRelease(req.target_session);
        } else if (req.url == QLatin1String("/ping")) {
            pair.server.post_async(replyTo(req, QJsonObject{{"pong", 1}}));
            // On the reactor thread: whether the reply waits behind the file.
            Session* session = pair.server.session(req.target_session);
            // pendingSends above zero means the reply was queued, not written at once, because the
            // file still occupies the session.
            queuedBehind.storeRelease(session && session->pendingSends() > 0 ? 1 : 0);
        }
    };

    // Server to client: the file as the response to "/big"; "/ping" is asked
    // once its head has arrived, and its answer must come after the file.
    pair.client.post_async(request(QStringLiteral("/big"), QStringLiteral("big-1")));
    ASSERT_TRUE(qntest::waitFor([&]() { return bigTarget.loadAcquire() != 0; }));
    CTask_FormData file;
    file.uuid = QStringLiteral("big-1");
    file.target_session = bigTarget.loadAcquire();
    // The key is the file's path and the value is empty, so the file is sent from disk; the
    // receiver gets the body under an empty key, as the checks below read it.
    file.blocks.insert(path, QByteArray());
    pair.server.post_async(file);
    // Waits until the client has stamped its first receive for big-1, or a response has already
    // arrived in full.
    ASSERT_TRUE(qntest::waitFor([&]() {
        return pair.client.getTcpTask(QStringLiteral("big-1"))->getValue().firstrecv_timing != -1 ||
               !pair.atClient.responses().isEmpty();
    }, 20000));
    pair.client.post_async(request(QStringLiteral("/ping"), QStringLiteral("ping-1")));
    // The file and the ping reply both have to arrive, the file first, within 60 s.
    ASSERT_TRUE(pair.atClient.waitResponses(2, 60000));
    {
        const QList<Seen> got = pair.atClient.responses();
        EXPECT_EQ(got.at(0).uuid, QStringLiteral("big-1"));
        EXPECT_EQ(got.at(0).blocks.value(QString()).size(), kSize);
        EXPECT_TRUE(got.at(0).blocks.value(QString()) == content) << "file body changed on the way";
        EXPECT_EQ(got.at(1).uuid, QStringLiteral("ping-1"));
        EXPECT_EQ(result(got.at(1).json).value("pong").toInt(), 1);
        EXPECT_EQ(queuedBehind.loadAcquire(), 1) << "the reply did not meet the stream";
    }

    // Client to server: the file as a request; "/after" is handed over while
    // it streams and must arrive after it, the file intact.
    CTask_FormData upload = request(QStringLiteral("/upload"), QStringLiteral("up-1"));
    upload.blocks.insert(path, QByteArray());
    pair.client.post_async(upload);
    // /big and /ping make two requests at the server, so a count of three means the upload already
    // arrived whole; otherwise a live up-1 record means receiving has begun.
    ASSERT_TRUE(qntest::waitFor([&]() {
        return pair.server.isAliveTcpTask(QStringLiteral("up-1")) || pair.atServer.requests().size() >= 3;
    }, 20000));
    pair.client.post_async(request(QStringLiteral("/after"), QStringLiteral("after-1")));
    ASSERT_TRUE(pair.atServer.waitRequests(4, 60000));
    const QList<Seen> got = pair.atServer.requests();
    // Indices 2 and 3 follow the two requests from the first half of the test.
    EXPECT_EQ(got.at(2).url, QStringLiteral("/upload"));
    EXPECT_TRUE(got.at(2).blocks.value(QString()) == content) << "upload changed on the way";
    EXPECT_EQ(got.at(3).url, QStringLiteral("/after"));
}

TEST(TcpReactor, PeerLeavingMidStreamDoesNotPullTheSessionFromUnderTheWriter)
{
    constexpr int kSize = 50 * 1024 * 1024;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(patternBytes(kSize)), kSize);
    }
    const quint16 port = qntest::freeTcpPort();
    Probe<QVXC::TcpServReactor> server;
    Collector seen(&server);
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));

    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(reader.waitForConnected(5000));
    // The User-Agent gives the request's uuid, and the file below is answered to that id.
    reader.write("POST /big HTTP/1.1\r\nUser-Agent: big-2\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(seen.waitRequests(1));
    CTask_FormData file;
    file.uuid = QStringLiteral("big-2");
    file.target_session = seen.requests().first().target_session;
    file.blocks.insert(path, QByteArray());
    server.post_async(file);

    // Reads a little over 1 MiB, then aborts, so the socket closes in the middle of the stream.
    qint64 got = 0;
    ASSERT_TRUE(qntest::waitFor([&]() {
        reader.waitForReadyRead(5);
        got += reader.readAll().size();
        return got > 1024 * 1024;
    }, 20000));
    reader.abort();

    // The writer notices the closed socket and ends; only then the session goes.
    EXPECT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 0; }, 20000));
    EXPECT_TRUE(server.isRunning());
    server.deinitialize();
}

TEST(TcpReactor, SessionRemovedMidStreamFinishesTheFileFirst)
{
    constexpr int kSize = 50 * 1024 * 1024;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    const QByteArray content = patternBytes(kSize);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), kSize);
    }
    const quint16 port = qntest::freeTcpPort();
    Probe<QVXC::TcpServReactor> server;
    Collector seen(&server);
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));

    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(reader.waitForConnected(5000));
    reader.write("POST /big HTTP/1.1\r\nUser-Agent: big-3\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(seen.waitRequests(1));
    const int id = seen.requests().first().target_session;
    CTask_FormData file;
    file.uuid = QStringLiteral("big-3");
    file.target_session = id;
    file.blocks.insert(path, QByteArray());
    server.post_async(file);

    // Waits for more than 1 MiB in the socket's buffer without reading any of it, so the rest of
    // the stream is still to be written when the session is removed.
    ASSERT_TRUE(qntest::waitFor([&]() {
        reader.waitForReadyRead(5);
        return reader.bytesAvailable() > 1024 * 1024;
    }, 20000));
    // Asked to go while its writer streams: the file is finished first, and
    // the session is gone when the call returns.
    server.remove_ClientSession(id);
    EXPECT_EQ(server.liveSessions(), 0);
    ASSERT_TRUE(qntest::waitFor([&]() {
        reader.waitForReadyRead(5);
        return reader.state() == QAbstractSocket::UnconnectedState;
    }, 20000));
    // Bytes that arrived before the close stay readable on a socket that is now unconnected.
    const QByteArray all = reader.readAll();
    // The head ends at the first blank line; the body starts 4 bytes later.
    const int headEnd = all.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_TRUE(all.left(headEnd).contains("Content-Length: 52428800"));
    // The body must be exactly kSize bytes, the same 52428800 that Content-Length gave.
    EXPECT_EQ(all.size() - headEnd - 4, kSize);
    EXPECT_TRUE(all.mid(headEnd + 4) == content) << "file cut or changed";
    server.deinitialize();
}
