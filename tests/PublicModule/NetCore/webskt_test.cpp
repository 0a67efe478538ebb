// The WebSocket endpoint: the message form as a table, the server against
// python3 websockets clients and Qt's QWebSocket, the client against a
// python3 websockets server, one that is stopped with SIGSTOP included.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>
#include <QtWebSockets/QWebSocket>

#include "publictools.h"
#include "tcptestutil.h"
#include "testsupport.h"
#include "webskt_core.h"

namespace {

// ---- message form ----------------------------------------------------------------

struct ParseRow
{
    // Tests a WebSocket endpoint whose messages are JSON objects with url, user_agent and data.
    // Table tests exercise analyseBuffer_Setup1_Json and serialize_Setup2_Json directly, plus the
    // user agent filled on send and the client URL. Server tests run WebSkt_Server on a free
    // loopback port against python3 websockets clients, which log each text as "recv <text>", and
    // against QWebSocket. Client tests connect WebSkt_Client to a python3 server that sends four
    // texts on every connect and prints its port and pid. An Inbox records sig_recv_message
    // through a direct connection.
    const char* name;
    QString text;
    bool valid;
    QString url;
    QString userAgent;
    QJsonObject data;
};

// Returns an empty object when the text is not a JSON object; the rows use it for expected data.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

TEST(WebSktMessage, ParsesOnlyObjectsWithUrlUserAgentAndObjectData)
{
    // A data that is not an object still fills url and user_agent but marks the message invalid. A
    // missing url or user_agent, a top-level array, or unparsable text leaves every field empty. A
    // non-string url or a null user_agent still counts as present and reads as an empty string.
    const QList<ParseRow> rows = {
        {"minimal", R"({"url":"a","user_agent":"b","data":{}})", true, "a", "b", {}},
        {"data with content", R"({"url":"/x","user_agent":"u1","data":{"k":[1,2],"s":"t"}})", true, "/x", "u1",
         object(R"({"k":[1,2],"s":"t"})")},
        {"other keys ignored", R"({"url":"a","user_agent":"b","data":{"n":1},"extra":5})", true, "a", "b",
         object(R"({"n":1})")},
        {"non-string url reads empty", R"({"url":7,"user_agent":null,"data":{}})", true, "", "", {}},
        {"UTF-8 text", QStringLiteral(u"{\"url\":\"/数据\",\"user_agent\":\"b\",\"data\":{\"名\":\"值\"}}"), true,
         QStringLiteral(u"/数据"), "b", QJsonObject{{QStringLiteral(u"名"), QStringLiteral(u"值")}}},
        {"data an array", R"({"url":"a","user_agent":"b","data":[]})", false, "a", "b", {}},
        {"data a string", R"({"url":"a","user_agent":"b","data":"{}"})", false, "a", "b", {}},
        {"data missing", R"({"url":"a","user_agent":"b"})", false, "a", "b", {}},
        {"url missing", R"({"user_agent":"b","data":{}})", false, "", "", {}},
        {"user_agent missing", R"({"url":"a","data":{}})", false, "", "", {}},
        {"top-level array", R"([{"url":"a","user_agent":"b","data":{}}])", false, "", "", {}},
        {"not JSON", "hello", false, "", "", {}},
        {"cut short", R"({"url":"a","user_agent":"b","data":{)", false, "", "", {}},
        {"empty", "", false, "", "", {}},
        // Qt's parser leaks on these; they never reach it.
        {"repeated key in data", R"({"url":"a","user_agent":"b","data":{"k":[1],"k":{}}})", false, "", "", {}},
        {"repeated key written with an escape", R"({"url":"a","user_agent":"b","data":{"k":[1],"\u006b":{}}})",
         false, "", "", {}},
        {"repeated top-level key", R"({"url":"a","url":"b","user_agent":"b","data":{}})", false, "", "", {}},
        {"same key in sibling objects", R"({"url":"a","user_agent":"b","data":{"x":{"k":1},"y":{"k":2}}})", true,
         "a", "b", object(R"({"x":{"k":1},"y":{"k":2}})")},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Parsing never sets socket, so every row expects nullptr there.
        const CTask_FormData_WebSkt_Json message = WebSkt_Core::analyseBuffer_Setup1_Json(row.text);
        EXPECT_EQ(message.isValid, row.valid);
        EXPECT_EQ(message.socket, nullptr);
        EXPECT_EQ(message.url, row.url);
        EXPECT_EQ(message.user_agent, row.userAgent);
        EXPECT_EQ(message.data, row.data);
    }
}

TEST(WebSktMessage, SerialisesCompactWithSortedKeysAndReadsBack)
{
    struct Row
    {
        const char* name;
        QString url;
        QString userAgent;
        QJsonObject data;
        QString text;
    };
    // Expected texts have keys sorted at every level and no spaces, so {"b":…,"a":1} serialises
    // with "a" first. The quote inside the url comes out escaped.
    const QList<Row> rows = {
        {"empty", "", "", {}, R"({"data":{},"url":"","user_agent":""})"},
        {"nested", "/v", "ua#1", object(R"({"b":{"c":[true,null]},"a":1})"),
         R"({"data":{"a":1,"b":{"c":[true,null]}},"url":"/v","user_agent":"ua#1"})"},
        {"quotes and UTF-8", QStringLiteral(u"/q\"名"), "u", {}, QStringLiteral(u"{\"data\":{},\"url\":\"/q\\\"名\",\"user_agent\":\"u\"}")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTask_FormData_WebSkt_Json message;
        message.url = row.url;
        message.user_agent = row.userAgent;
        message.data = row.data;
        const QString text = WebSkt_Core::serialize_Setup2_Json(message);
        EXPECT_EQ(text, row.text);
        // The text is read back and must give a valid message with the same three fields.
        const CTask_FormData_WebSkt_Json back = WebSkt_Core::analyseBuffer_Setup1_Json(text);
        EXPECT_TRUE(back.isValid);
        EXPECT_EQ(back.url, row.url);
        EXPECT_EQ(back.user_agent, row.userAgent);
        EXPECT_EQ(back.data, row.data);
    }
}

TEST(WebSktMessage, SendFillsAnEmptyUserAgentOnly)
{
    WebSkt_Server endpoint;  // not started: the signal is what a send hands on
    QList<CTask_FormData_WebSkt_Json> sent;
    // The connection is direct and the send happens on this thread, so sent is filled before
    // sendTextMessage returns.
    QObject::connect(&endpoint, &WebSkt_Core::sig_send_message, &endpoint,
                     [&](CTask_FormData_WebSkt_Json m) { sent << m; }, Qt::DirectConnection);
    CTask_FormData_WebSkt_Json message;
    message.url = "/a";
    endpoint.sendTextMessage(message);
    message.user_agent = "given";
    endpoint.sendTextMessage(message);
    ASSERT_EQ(sent.size(), 2);
    // An empty user_agent is replaced with a value matching this pattern. A given one passes
    // through unchanged, and so does the url.
    EXPECT_TRUE(QRegularExpression("^sc_webskt#\\d{8}_\\d{6}_\\d{3}$").match(sent.at(0).user_agent).hasMatch())
        << qPrintable(sent.at(0).user_agent);
    EXPECT_EQ(sent.at(1).user_agent, QStringLiteral("given"));
    EXPECT_EQ(sent.at(1).url, QStringLiteral("/a"));
}

TEST(WebSktMessage, ClientUrlHasNoMappedPrefix)
{
    const struct
    {
        const char* address;
        const char* url;
    } rows[] = {
        {"127.0.0.1", "ws://127.0.0.1:8080"},
        {"::ffff:127.0.0.1", "ws://127.0.0.1:8080"},
        {"::ffff:192.168.1.20", "ws://192.168.1.20:8080"},
        {"::1", "ws://[::1]:8080"},
    };
    // As the rows show, urlFor drops the ::ffff: prefix of IPv4-mapped addresses and puts a true
    // IPv6 address in brackets.
    for (const auto& row : rows)
        EXPECT_EQ(WebSkt_Client::urlFor(QHostAddress(QString(row.address)), 8080), QString(row.url)) << row.address;
}

// ---- peers -------------------------------------------------------------------------

namespace {

// A client: connects, prints "ready", sends the texts of argv[2] (a JSON
// array), then prints "recv <text>" for every text it gets.
const char* kPyClient = R"PY(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1], ping_interval=None) as ws:
        print("ready", flush=True)
        for t in json.loads(sys.argv[2]):
            await ws.send(t)
        async for m in ws:
            print("recv", m, flush=True)
    print("closed", flush=True)
asyncio.run(main())
)PY";

// A server on a port of its own: prints "port N", "pid P" and "ready"; sends
// the texts of argv[1] to every client that connects, then prints "recv
// <text>" for every text it gets.
const char* kPyServer = R"PY(
import asyncio, json, os, sys, websockets
texts = json.loads(sys.argv[1])
async def handler(ws):
    print("conn", flush=True)
    for t in texts:
        await ws.send(t)
    async for m in ws:
        print("recv", m, flush=True)
async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None) as server:
        print("port", server.sockets[0].getsockname()[1])
        print("pid", os.getpid())
        print("ready", flush=True)
        await asyncio.Future()
asyncio.run(main())
)PY";

QString jsonTexts(const QStringList& texts)
{
    // Packs the texts into one compact JSON array, which the python scripts take as a single
    // argument.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

class Peer : public tcptest::PythonPeer
{
public:
    // Texts printed as "recv <text>", in order. Only ended lines count:
    // with PYTHONUNBUFFERED set, print() writes "recv", " " and the text
    // one by one, so a read can end inside a line.
    QStringList received()
    {
        QStringList texts;
        QByteArray ended = output();
        // For "recv a\nrecv" only "recv a\n" is kept. With no newline at all, lastIndexOf gives -1
        // and the buffer truncates to empty.
        ended.truncate(ended.lastIndexOf('\n') + 1);
        for (const QString& line : QString::fromUtf8(ended).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("recv ")))
                texts << line.mid(5);
        }
        return texts;
    }
    bool waitReceived(int n, int timeoutMs = 10000)
    {
        return qntest::waitFor([&] { return received().size() >= n; }, timeoutMs);
    }
    int number(const char* key)
    {
        // Reads the first "<key> N" line. A missing line gives 0, which SetUp checks for with the
        // port.
        const QRegularExpression line(QStringLiteral("%1 (\\d+)\n").arg(QLatin1String(key)));
        return line.match(QString::fromUtf8(output())).captured(1).toInt();
    }
};

QString wsUrl(quint16 port)
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port);
}

// What sig_recv_message delivered.
class Inbox
{
public:
    explicit Inbox(WebSkt_Core* endpoint)
    {
        // The connection is direct, so messages are appended on the emitting thread. The mutex
        // gives messages() a consistent copy for the polling test thread.
        QObject::connect(endpoint, &WebSkt_Core::sig_recv_message, endpoint,
                         [this](CTask_FormData_WebSkt_Json m) {
                             QMutexLocker locker(&_mutex);
                             _messages << m;
                         },
                         Qt::DirectConnection);
    }
    QList<CTask_FormData_WebSkt_Json> messages() const
    {
        QMutexLocker locker(&_mutex);
        return _messages;
    }
    bool wait(int n, int timeoutMs = 10000) const
    {
        // Waits for at least n messages, not exactly n. Tests that need an exact count sleep
        // briefly and then check the size.
        return qntest::waitFor([&] { return messages().size() >= n; }, timeoutMs);
    }
    // The socket of the first message with `url`.
    QWebSocket* socketOf(const QString& url) const
    {
        for (const CTask_FormData_WebSkt_Json& m : messages()) {
            if (m.url == url)
                return m.socket;
        }
        // Returned when no message with that url has arrived.
        return nullptr;
    }

private:
    mutable QMutex _mutex;
    QList<CTask_FormData_WebSkt_Json> _messages;
};

// The defaults, a null socket and an empty user agent, give a broadcast with a generated user
// agent, as the server and client tests show.
CTask_FormData_WebSkt_Json outgoing(const QString& url, const QJsonObject& data, QWebSocket* to = nullptr,
                                    const QString& userAgent = QString())
{
    CTask_FormData_WebSkt_Json m;
    m.url = url;
    m.data = data;
    m.socket = to;
    m.user_agent = userAgent;
    return m;
}

QString valid(const char* url, int n)
{
    // Builds a valid text with user_agent "py" and data {"n": n}.
    return QStringLiteral(R"({"url":"%1","user_agent":"py","data":{"n":%2}})").arg(QLatin1String(url)).arg(n);
}

}  // namespace

// ---- the server ---------------------------------------------------------------------

class WebSktServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // freeTcpPort picks a port, and reAction starts listening on it; the test stops if either
        // fails.
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
    }
    void TearDown() override { server.deinitialize(); }

    bool startClient(Peer& peer, const QStringList& texts)
    {
        // Starts a client on this server's URL, with the texts it will send.
        return peer.start(QString::fromUtf8(kPyClient), {wsUrl(port), jsonTexts(texts)});
    }

    quint16 port = 0;
    WebSkt_Server server;
    // Declared after server, so it is built from server's address and destroyed first.
    Inbox inbox{&server};
};

TEST_F(WebSktServerTest, PassesValidTextsOnAndDropsTheRest)
{
    Peer client;
    // Four of the six texts are invalid: data an array, data missing, not JSON, url missing.
    ASSERT_TRUE(startClient(client, {valid("/one", 1), R"({"url":"a","user_agent":"b","data":[]})",
                                     R"({"url":"a","user_agent":"b"})", "not json", R"({"user_agent":"b","data":{}})",
                                     valid("/two", 2)}))
        << client.errors().constData();
    ASSERT_TRUE(inbox.wait(2));
    // One connection keeps order, so the dropped ones were read by now.
    QThread::msleep(100);
    const QList<CTask_FormData_WebSkt_Json> got = inbox.messages();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).url, QStringLiteral("/one"));
    EXPECT_EQ(got.at(0).user_agent, QStringLiteral("py"));
    EXPECT_EQ(got.at(0).data.value("n").toInt(), 1);
    EXPECT_EQ(got.at(1).url, QStringLiteral("/two"));
    EXPECT_TRUE(got.at(0).isValid && got.at(1).isValid);
    EXPECT_NE(got.at(0).socket, nullptr);
    // Both messages came over one connection, so they carry the same socket pointer.
    EXPECT_EQ(got.at(0).socket, got.at(1).socket);
    EXPECT_EQ(server.isCnted(), 1);
}

TEST_F(WebSktServerTest, SendsToOneClientOrToAll)
{
    Peer a;
    Peer b;
    ASSERT_TRUE(startClient(a, {valid("A", 1)}));
    ASSERT_TRUE(startClient(b, {valid("B", 1)}));
    ASSERT_TRUE(inbox.wait(2));
    QWebSocket* toA = inbox.socketOf("A");
    QWebSocket* toB = inbox.socketOf("B");
    // Each client's first message reveals its server-side socket, and the two must differ.
    ASSERT_TRUE(toA && toB && toA != toB);
    EXPECT_EQ(server.isCnted(), 2);

    // Goes to A only with a given agent; the next, with no socket and an empty agent, goes to all.
    server.sendTextMessage(outgoing("/only", {{"n", 1}}, toA, "given"));
    server.sendTextMessage(outgoing("/all", {{"n", 2}}));
    ASSERT_TRUE(a.waitReceived(2));
    ASSERT_TRUE(b.waitReceived(1));
    // Exactly the wire form, keys sorted and compact.
    EXPECT_EQ(a.received().at(0), QStringLiteral(R"({"data":{"n":1},"url":"/only","user_agent":"given"})"));
    EXPECT_TRUE(QRegularExpression(R"(^\{"data":\{"n":2\},"url":"/all","user_agent":"sc_webskt#\d{8}_\d{6}_\d{3}"\}$)")
                    .match(a.received().at(1))
                    .hasMatch())
        << qPrintable(a.received().at(1));
    // B got the broadcast and not the message for A, which was sent before.
    EXPECT_EQ(b.received(), QStringList{a.received().at(1)});

    // A client that has gone: a message for it goes to everyone left.
    b.stop();
    ASSERT_TRUE(qntest::waitFor([&] { return server.isCnted() == 1; }));
    // toB still points at the departed client's socket. The message reaches a instead, and the
    // given agent is kept.
    server.sendTextMessage(outgoing("/was-b", {{"n", 3}}, toB, "x"));
    ASSERT_TRUE(a.waitReceived(3));
    EXPECT_EQ(a.received().at(2), QStringLiteral(R"({"data":{"n":3},"url":"/was-b","user_agent":"x"})"));
}

TEST_F(WebSktServerTest, DirectReceiverMayCountAndAnswer)
{
    // Called on the endpoint's thread, inside the text handler.
    QAtomicInt counted(-1);
    QObject::connect(&server, &WebSkt_Core::sig_recv_message, &server,
                     [&](CTask_FormData_WebSkt_Json m) {
                         // counted starts at -1, so reading 1 shows the handler ran while exactly
                         // one client was counted.
                         counted.storeRelease(server.isCnted());
                         // Answers on the sender's socket from inside the handler. The client must
                         // get the echo with the same data.
                         server.sendTextMessage(outgoing("/echo", m.data, m.socket, "echo"));
                     },
                     Qt::DirectConnection);
    Peer client;
    ASSERT_TRUE(startClient(client, {valid("/ping", 7)}));
    ASSERT_TRUE(client.waitReceived(1));
    EXPECT_EQ(client.received().at(0), QStringLiteral(R"({"data":{"n":7},"url":"/echo","user_agent":"echo"})"));
    EXPECT_EQ(counted.loadAcquire(), 1);
}

TEST_F(WebSktServerTest, RestartStartsWithAnEmptyTable)
{
    // initialize returns false while the server is already running.
    EXPECT_FALSE(server.initialize());  // already running: nothing changes
    EXPECT_TRUE(server.isRunning());

    QWebSocket one;
    QWebSocket two;
    one.open(QUrl(wsUrl(port)));
    two.open(QUrl(wsUrl(port)));
    ASSERT_TRUE(qntest::waitFor([&] { return server.isCnted() == 2; }));

    const quint16 second = qntest::freeTcpPort();
    // reAction on a new port drops both clients: the count is 0 at once, and both sockets end
    // Unconnected.
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, second));
    EXPECT_EQ(server.port(), second);
    EXPECT_EQ(server.isCnted(), 0);
    EXPECT_TRUE(qntest::waitFor([&] {
        return one.state() == QAbstractSocket::UnconnectedState && two.state() == QAbstractSocket::UnconnectedState;
    }));

    QWebSocket three;
    QStringList heard;
    QObject::connect(&three, &QWebSocket::textMessageReceived, [&](const QString& t) { heard << t; });
    three.open(QUrl(wsUrl(second)));
    ASSERT_TRUE(qntest::waitFor([&] { return server.isCnted() == 1; }));
    // A broadcast touches only the new client's socket.
    server.sendTextMessage(outgoing("/after", {{"n", 1}}, nullptr, "u"));
    ASSERT_TRUE(qntest::waitFor([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard.first(), QStringLiteral(R"({"data":{"n":1},"url":"/after","user_agent":"u"})"));

    // And a QWebSocket's text comes in like any other.
    three.sendTextMessage(valid("/from-qt", 4));
    ASSERT_TRUE(inbox.wait(1));
    EXPECT_EQ(inbox.messages().first().url, QStringLiteral("/from-qt"));
}

TEST(WebSktServer, ListenFailureIsReportedAndLeavesItStopped)
{
    qntest::LogCapture log;
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    WebSkt_Server server;
    // The occupant holds the port, so listening must fail. The server stays stopped with no
    // clients, and the failure is logged.
    EXPECT_FALSE(server.reAction(QHostAddress::LocalHost, occupant.serverPort()));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.isCnted(), 0);
    EXPECT_TRUE(log.contains("websocket listen fail")) << log.dump();
}

// ---- the client ---------------------------------------------------------------------

class WebSktClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server sends four texts on every connect, two of them valid. SetUp reads its port
        // from the output.
        ASSERT_TRUE(peer.start(QString::fromUtf8(kPyServer),
                               {jsonTexts({valid("/s1", 1), R"({"url":"x","user_agent":"y","data":[1]})", "garbage",
                                           valid("/s2", 2)})}))
            << peer.errors().constData();
        port = quint16(peer.number("port"));
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // A peer that the liveness test froze is resumed before the client is taken down.
        if (stopped)
            ::kill(pid_t(peer.number("pid")), SIGCONT);
        client.deinitialize();
    }

    // The 200 ms connect window is short for a loaded machine: a few tries.
    bool connectTo(const QHostAddress& address)
    {
        for (int i = 0; i < 3; ++i) {
            // Each attempt is a full reAction; the first success ends the loop.
            if (client.reAction(address, port))
                return true;
        }
        return false;
    }

    Peer peer;
    quint16 port = 0;
    bool stopped = false;
    WebSkt_Client client;
    Inbox inbox{&client};
};

TEST_F(WebSktClientTest, ConnectsSendsAndKeepsOnlyValidTexts)
{
    ASSERT_TRUE(connectTo(QHostAddress::LocalHost));
    EXPECT_TRUE(client.isRunning());
    EXPECT_EQ(client.isCnted(), 1);

    // Only /s1 and /s2 pass; the text with array data and the garbage are dropped.
    ASSERT_TRUE(inbox.wait(2));
    QThread::msleep(100);
    const QList<CTask_FormData_WebSkt_Json> got = inbox.messages();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).url, QStringLiteral("/s1"));
    EXPECT_EQ(got.at(1).url, QStringLiteral("/s2"));
    EXPECT_EQ(got.at(1).data.value("n").toInt(), 2);
    // Messages the client receives carry its own socket.
    EXPECT_NE(got.at(0).socket, nullptr);

    // An empty agent is generated here, while "mine" on the next message is kept as is.
    client.sendTextMessage(outgoing("/c", {{"k", "v"}}));
    client.sendTextMessage(outgoing("/d", {}, nullptr, "mine"));
    ASSERT_TRUE(peer.waitReceived(2));
    EXPECT_TRUE(QRegularExpression(R"(^\{"data":\{"k":"v"\},"url":"/c","user_agent":"sc_webskt#\d{8}_\d{6}_\d{3}"\}$)")
                    .match(peer.received().at(0))
                    .hasMatch())
        << qPrintable(peer.received().at(0));
    EXPECT_EQ(peer.received().at(1), QStringLiteral(R"({"data":{},"url":"/d","user_agent":"mine"})"));
}

TEST_F(WebSktClientTest, MappedAddressConnects)
{
    ASSERT_TRUE(connectTo(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))));
    EXPECT_EQ(client.isCnted(), 1);
    // The peer's handler prints "conn", which shows the connection reached the server side.
    EXPECT_TRUE(peer.waitOutput("conn\n"));
}

TEST_F(WebSktClientTest, NoServerFailsAfterTheConnectWindow)
{
    const quint16 nobody = qntest::freeTcpPort();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client.reAction(QHostAddress::LocalHost, nobody));
    // The refusal comes at once; the start still waits out its window.
    EXPECT_GE(timer.elapsed(), WebSkt_Client::kConnectTimeoutMs * 95 / 100);
    // A failed start leaves the client stopped with no connection.
    EXPECT_FALSE(client.isRunning());
    EXPECT_EQ(client.isCnted(), 0);
    // And it can be started again afterwards.
    EXPECT_TRUE(connectTo(QHostAddress::LocalHost));
}

TEST_F(WebSktClientTest, LivenessEndsTwoSecondsAfterTheLastPong)
{
    ASSERT_TRUE(connectTo(QHostAddress::LocalHost));
    // Pings keep it alive well past 2 s.
    QElapsedTimer alive;
    alive.start();
    // Polls every 50 ms for 3 s, longer than the 2 s liveness span.
    while (alive.elapsed() < 3000) {
        ASSERT_EQ(client.isCnted(), 1) << "after " << alive.elapsed() << " ms";
        QThread::msleep(50);
    }

    const int pid = peer.number("pid");
    ASSERT_GT(pid, 0);
    // SIGSTOP freezes the server process, so it stops answering pings while its socket stays open.
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    stopped = true;
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_TRUE(qntest::waitFor([&] { return client.isCnted() == 0; }, 5000));
    const qint64 lost = sinceStop.elapsed();
    // The last pong came at most one ping interval before the stop.
    EXPECT_GE(lost, 2000 - WebSkt_Client::kPingIntervalMs - 400);
    EXPECT_LE(lost, 2600);
    // aliveStamp stopped advancing at the last pong, so its age reaches kAliveTicks.
    EXPECT_GE(curtime_qint64_2_int() - client.aliveStamp(), WebSkt_Client::kAliveTicks);
    // Still running: there is no reconnection of its own.
    EXPECT_TRUE(client.isRunning());
}
