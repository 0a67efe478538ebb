// Framing of a byte stream into HTTP/1.1 messages: the pure framer over
// chosen splits, the session's delivery and timing reports, and the bounds
// that drop a connection.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtNetwork/QTcpSocket>

#include "tcptestutil.h"
#include "testsupport.h"

using tcptest::Collector;
using tcptest::Probe;
using tcptest::Seen;

namespace {

// One framed message and the read (piece index) that completed it.
struct Framed
{
    int piece;
    QByteArray head;
    QByteArray body;
};

struct FramerRun
{
    QList<Framed> messages;
    bool overflow = false;
};

FramerRun frame(const QList<QByteArray>& pieces)
{
    FramerRun run;
    HttpStreamFramer framer;
    QByteArray head;
    QByteArray body;
    for (int i = 0; i < pieces.size() && !run.overflow; ++i) {
        framer.append(pieces.at(i));
        for (;;) {
            const HttpStreamFramer::Step step = framer.next();
            if (step == HttpStreamFramer::Step::NeedMore)
                break;
            if (step == HttpStreamFramer::Step::Overflow) {
                run.overflow = true;
                break;
            }
            if (step == HttpStreamFramer::Step::Head) {
                head = framer.head();
                body.clear();
            } else if (step == HttpStreamFramer::Step::Body) {
                body += framer.takeBody();
            } else {
                run.messages.append({i, head, body});
            }
        }
    }
    return run;
}

QByteArray firstLine(const QByteArray& head)
{
    const int end = head.indexOf("\r\n");
    return end < 0 ? head : head.left(end);
}

struct FramerRow
{
    const char* name;
    QList<QByteArray> pieces;
    // "piece|first line|body" per message.
    QStringList expected;
    bool overflow;
};

QString describe(const Framed& m)
{
    return QStringLiteral("%1|%2|%3")
        .arg(m.piece)
        .arg(QString::fromUtf8(firstLine(m.head)))
        .arg(QString::fromUtf8(m.body));
}

const QByteArray kReq = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde";
const QByteArray kResp2 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const QByteArray kResp3 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes";

}  // namespace

TEST(HttpStreamFramer, FramesMessagesOverSplitsAndBounds)
{
    // kMaxHeadBytes counts the head without its closing blank line: the "exactly the bound" row
    // below appends "\r\n\r\n" to a head of this size and still expects it to frame.
    const int bound = HttpStreamFramer::kMaxHeadBytes;
    // A head of exactly the bound: start line, one filler header, end.
    QByteArray atBound = "POST /b HTTP/1.1\r\nX-Fill: ";
    // The filler pads the head to exactly the bound. A start line of 18 bytes plus "X-Fill: "
    // gives 26 bytes, so bound - 26 'f' bytes follow.
    atBound += QByteArray(bound - atBound.size(), 'f');
    QByteArray pastBound = atBound;
    // Inserting one byte inside the header name makes a head of bound + 1 bytes that still has the
    // same start line and header shape, so the two rows differ only in size.
    pastBound.insert(20, 'f');

    // Each byte of kReq becomes its own read, so the message completes on the last piece, whose
    // index is kReq.size() - 1.
    QList<QByteArray> byteByByte;
    for (char c : kReq)
        byteByByte.append(QByteArray(1, c));

    // Each row lists the reads handed to the framer, the messages expected as "piece|first
    // line|body", and whether framing must end in overflow. An empty expected list with overflow
    // false means the head was accepted but its body never arrived, as in the "Content-Length at
    // the bound" row.
    const QList<FramerRow> rows = {
        {"request over three reads",
         {"POST /x HTTP/1.1\r\nConte", "nt-Length: 5\r\n\r\nab", "cde"},
         {"2|POST /x HTTP/1.1|abcde"},
         false},
        {"two responses in one read", {kResp2 + kResp3}, {"0|HTTP/1.1 200 OK|ok", "0|HTTP/1.1 200 OK|yes"}, false},
        {"message and the start of the next", {kResp2 + "HTTP/1.1 2", "00 OK\r\nContent-Length: 3\r\n\r\nyes"},
         {"0|HTTP/1.1 200 OK|ok", "1|HTTP/1.1 200 OK|yes"}, false},
        {"garbage before the start line", {"garbage\r\nPOST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"},
         {"0|POST /x HTTP/1.1|ok"}, false},
        {"start line alone yields nothing", {"GET /x HTTP/1.1\r\n\r\n" + kResp2}, {"0|HTTP/1.1 200 OK|ok"}, false},
        {"head without start line dropped whole", {"Host: a\r\nX: HTTP/1.1\r\n\r\n" + kResp2},
         {"0|HTTP/1.1 200 OK|ok"}, false},
        {"no Content-Length: complete with its head", {"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n"},
         {"0|HTTP/1.1 200 OK|"}, false},
        {"Content-Length abc counts 0, the rest is the next message",
         {"POST /a HTTP/1.1\r\nContent-Length: abc\r\n\r\n" + kResp2},
         {"0|POST /a HTTP/1.1|", "0|HTTP/1.1 200 OK|ok"}, false},
        {"negative Content-Length counts as none", {"POST /a HTTP/1.1\r\nContent-Length: -4\r\n\r\n" + kResp2},
         {"0|POST /a HTTP/1.1|", "0|HTTP/1.1 200 OK|ok"}, false},
        {"short Content-Length: surplus without start line dropped",
         {"POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nokSURPLUS\r\n\r\n" + kResp3},
         {"0|POST /a HTTP/1.1|ok", "0|HTTP/1.1 200 OK|yes"}, false},
        {"a later Content-Length line wins", {"POST /a HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 1\r\n\r\nz"},
         {"0|POST /a HTTP/1.1|z"}, false},
        {"Content-Length after a NUL is not read", {QByteArray("POST /a HTTP/1.1\r\nX: \0\r\nContent-Length: 3\r\n\r\n", 45) + kResp2},
         {"0|POST /a HTTP/1.1|", "0|HTTP/1.1 200 OK|ok"}, false},
        {"every byte its own read", byteByByte, {QStringLiteral("%1|POST /x HTTP/1.1|abcde").arg(kReq.size() - 1)}, false},
        {"head of exactly the bound", {atBound + "\r\n\r\n"}, {"0|POST /b HTTP/1.1|"}, false},
        {"head past the bound", {pastBound + "\r\n\r\n"}, {}, true},
        {"no head end past the bound", {QByteArray(bound, 'x'), QByteArray(4, 'x')}, {}, true},
        {"no head end, still within reach of the bound", {QByteArray(bound + 3, 'x')}, {}, false},
        {"Content-Length at the bound is framed",
         {"POST /a HTTP/1.1\r\nContent-Length: " + QByteArray::number(HttpStreamFramer::kMaxContentLength) + "\r\n\r\n"},
         {}, false},
        {"Content-Length past the bound",
         {"POST /a HTTP/1.1\r\nContent-Length: " + QByteArray::number(HttpStreamFramer::kMaxContentLength + 1) +
          "\r\n\r\n"},
         {}, true},
        {"messages before an overflow are kept", {kResp2 + QByteArray(bound + 8, 'x')}, {"0|HTTP/1.1 200 OK|ok"}, true},
    };

    // SCOPED_TRACE tags any failure with the row name, because all rows share the two EXPECT
    // lines.
    for (const FramerRow& row : rows) {
        SCOPED_TRACE(row.name);
        const FramerRun run = frame(row.pieces);
        QStringList got;
        for (const Framed& m : run.messages)
            got.append(describe(m));
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(run.overflow, row.overflow);
    }
}

TEST(HttpStreamFramer, HeadStartsAtItsStartLineAndBodyIsNeverOverread)
{
    HttpStreamFramer framer;
    // Two junk lines come before the start line, and only 2 of the 4 body bytes are present. This
    // checks that the head is cut at its start line and that the body is handed out as it arrives.
    framer.append("junk\r\nmore junk\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n12");
    ASSERT_EQ(framer.next(), HttpStreamFramer::Step::Head);
    // head() excludes the leading junk and the blank line that ends the head.
    EXPECT_EQ(framer.head(), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4"));
    EXPECT_EQ(framer.contentLength(), 4);
    ASSERT_EQ(framer.next(), HttpStreamFramer::Step::Body);
    EXPECT_EQ(framer.takeBody(), QByteArray("12"));
    // needLength counts the body bytes still owed: 4 declared minus 2 taken.
    EXPECT_EQ(framer.needLength(), 2);
    EXPECT_EQ(framer.next(), HttpStreamFramer::Step::NeedMore);
    EXPECT_TRUE(framer.inBody());

    // "34" finishes the body. "NEXT" belongs to whatever comes after and must not be read into
    // this body.
    framer.append("34NEXT");
    ASSERT_EQ(framer.next(), HttpStreamFramer::Step::Body);
    EXPECT_EQ(framer.takeBody(), QByteArray("34"));
    EXPECT_EQ(framer.next(), HttpStreamFramer::Step::Complete);
    EXPECT_EQ(framer.next(), HttpStreamFramer::Step::NeedMore);
    EXPECT_FALSE(framer.inBody());
    // The 4 bytes of "NEXT" stay buffered for the next head search.
    EXPECT_EQ(framer.bufferedBytes(), 4);
}

// The framer and the message reader must agree on every body length, or a
// body would be cut or run into the next message.
TEST(HttpStreamFramer, ContentLengthAgreesWithTheReader)
{
    // The heads cover spacing around the value, non-digits, an empty value, a look-alike header
    // name, a value too large for an int, a sign, lower case, a repeated header, a NUL before the
    // header, and non-ASCII bytes.
    const QList<QByteArray> heads = {
        "POST /a HTTP/1.1\r\nContent-Length: 12",
        "POST /a HTTP/1.1\r\nContent-Length:12",
        "POST /a HTTP/1.1\r\nContent-Length:   7   ",
        "POST /a HTTP/1.1\r\nContent-Length: abc",
        "POST /a HTTP/1.1\r\nContent-Length: 1:2",
        "POST /a HTTP/1.1\r\nContent-Length:",
        "POST /a HTTP/1.1\r\nX-Content-Length-Note: 44",
        "POST /a HTTP/1.1\r\nContent-Length: 99999999999",
        "POST /a HTTP/1.1\r\nContent-Length: -3",
        "POST /a HTTP/1.1\r\ncontent-length: 5",
        "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6",
        QByteArray("POST /a HTTP/1.1\r\nA: \0\r\nContent-Length: 5", 42),
        "POST /a HTTP/1.1\r\nContent-Length: \xff\xfe" "5",
        "POST /a HTTP/1.1\r\nContent-Length: +5",
    };
    for (const QByteArray& head : heads) {
        SCOPED_TRACE(head.toStdString());
        // The reader parses the same head, and its content_length is the reference value the
        // framer's static parse must match.
        SCI_ExecObj_Recv reader(head, 1);
        EXPECT_EQ(HttpStreamFramer::contentLengthOf(head), reader.content_length);
    }
}

namespace {

// A session without a socket, fed read by read, with a reactor for its
// task registry.
class SessionFeed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session gets no socket and the id 7. That id later shows up as target_session and as
        // the "#7" suffix of generated uuids.
        session = new Session(&reactor, nullptr, 7);
        // Each signalled task is captured as a Seen at emit time, so tests can inspect all
        // deliveries after read() returns.
        QObject::connect(session, &Session::sigRequest, [this](CTask_FormData obj) { requests.append(tcptest::seenOf(obj)); });
        QObject::connect(session, &Session::sigResponse,
                         [this](CTask_FormData obj) { responses.append(tcptest::seenOf(obj)); });
    }
    void TearDown() override { delete session; }

    void read(const QByteArray& bytes)
    {
        // read() stands in for a socket read: it appends to the session's buffer, then runs the
        // same analysis a real arrival would trigger.
        session->buffer.append(bytes);
        session->analyseBuffer_Setup1();
    }

    QVXC::TcpCliReactor reactor;
    Session* session = nullptr;
    QList<Seen> requests;
    QList<Seen> responses;
};

}  // namespace

TEST_F(SessionFeed, RequestOverThreeReadsIsSignalledOnceWithItsTimingRecord)
{
    // This read stops mid-head, so nothing may be signalled or registered yet.
    read("POST /x?a=1 HTTP/1.1\r\nUser-Agent: r1\r\nConte");
    EXPECT_TRUE(requests.isEmpty());
    // The User-Agent value "r1" is the id the task is later registered under.
    EXPECT_FALSE(reactor.isAliveTcpTask(QStringLiteral("r1")));

    // This read completes the head and brings 3 of the 6 body bytes. The task record now exists
    // while the session still waits for the rest.
    read("nt-Length: 6\r\n\r\nabc");
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(session->in_body);
    // A request is recorded when its head arrives, under its own id.
    const TcpTsk_Info during = reactor.getTcpTask(QStringLiteral("r1"))->getValue();
    EXPECT_EQ(during.recvpacklength, 6);
    EXPECT_EQ(during.recv_times.loadAcquire(), 1);

    read("def");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(responses.isEmpty());
    const Seen& got = requests.first();
    EXPECT_EQ(got.url, QStringLiteral("/x"));
    EXPECT_EQ(got.query.value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(got.body, QByteArray("abcdef"));
    EXPECT_EQ(got.target_session, 7);
    ASSERT_EQ(got.infos.size(), 1);
    const TcpTsk_Info& info = got.infos.first();
    EXPECT_EQ(info.url, QStringLiteral("r1"));
    // The count is 2 because the read holding "abc" was counted when the head arrived, and "def"
    // added one more. The first, head-less read is not counted.
    EXPECT_EQ(info.recv_times.loadAcquire(), 2);  // the head piece and the one later piece
    EXPECT_NE(info.firstrecv_timing, -1);
    EXPECT_NE(info.finishrecv_timing, -1);
    EXPECT_EQ(info.recvpacklength, 6);
    // Taken out once delivered.
    EXPECT_FALSE(reactor.isAliveTcpTask(QStringLiteral("r1")));
    EXPECT_FALSE(session->in_body);
    EXPECT_TRUE(session->current.isNull());
}

TEST_F(SessionFeed, EveryCompleteMessageOfOneReadIsSignalledAtOnce)
{
    // One read carries two whole responses and the head of a third. Both complete ones must be
    // signalled before the call returns.
    read("HTTP/1.1 200 OK\r\nUser-Agent: a\r\nContent-Length: 2\r\n\r\nok"
         "HTTP/1.1 200 OK\r\nUser-Agent: b\r\nContent-Length: 3\r\n\r\nyes"
         "HTTP/1.1 200 OK\r\nUser-Agent: c\r\nContent-Le");
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses.at(0).uuid, QStringLiteral("a"));
    EXPECT_EQ(responses.at(0).body, QByteArray("ok"));
    EXPECT_EQ(responses.at(1).uuid, QStringLiteral("b"));
    EXPECT_EQ(responses.at(1).body, QByteArray("yes"));
    // The leftover head from the previous read is joined with this read, so the third response,
    // uuid "c", completes.
    read("ngth: 1\r\n\r\n!");
    ASSERT_EQ(responses.size(), 3);
    EXPECT_EQ(responses.at(2).uuid, QStringLiteral("c"));
}

TEST_F(SessionFeed, GarbageAndHeadlessBytesAreDroppedAroundARequest)
{
    // Around one valid request there is leading garbage, a start line with no headers, and a head
    // with no start line. Only the request may be signalled.
    read("garbage\r\nPOST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"
         "GET /alone HTTP/1.1\r\n\r\n"
         "no start line here\r\n\r\n");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().url, QStringLiteral("/x"));
    EXPECT_EQ(requests.first().body, QByteArray("ok"));
    // With no User-Agent, the uuid is generated and ends with the session id 7.
    EXPECT_TRUE(requests.first().uuid.startsWith(QStringLiteral("defalut#")));
    EXPECT_TRUE(requests.first().uuid.endsWith(QStringLiteral("#7")));
    EXPECT_TRUE(responses.isEmpty());
}

TEST_F(SessionFeed, ResponsesAreSignalledWhetherTheRegistryKnowsThemOrNot)
{
    // A sent task registered under "known" lets the matching response carry the registry's record,
    // whose url is "/asked" and not anything from the response.
    CTask_FormData sent;
    sent.url = QStringLiteral("/asked");
    sent.uuid = QStringLiteral("known");
    reactor.append_TcpTask(sent);

    // "stranger" has no record in the registry yet must still be signalled, with no timing infos
    // attached.
    read("HTTP/1.1 200 OK\r\nUser-Agent: stranger\r\nContent-Length: 0\r\n\r\n"
         "HTTP/1.1 200 OK\r\nUser-Agent: known\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
    ASSERT_EQ(responses.size(), 2);
    EXPECT_TRUE(responses.at(0).infos.isEmpty());
    ASSERT_EQ(responses.at(1).infos.size(), 1);
    EXPECT_EQ(responses.at(1).infos.first().url, QStringLiteral("/asked"));
    EXPECT_EQ(responses.at(1).infos.first().recvpacklength, 7);
    EXPECT_EQ(responses.at(1).json.value(QStringLiteral("a")).toInt(), 1);
    // The session leaves a response's record to the reactor.
    EXPECT_TRUE(reactor.isAliveTcpTask(QStringLiteral("known")));
}

TEST_F(SessionFeed, UndecodableMessageIsDroppedAndTheNextOneStillArrives)
{
    qntest::LogCapture log;
    // The first body is not valid JSON. It is dropped with a log line, and the request right after
    // it in the same read must still be framed and signalled.
    read("POST /bad HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n{bad"
         "POST /good HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().url, QStringLiteral("/good"));
    EXPECT_TRUE(log.contains(QStringLiteral("analysisIntegrality_json")));
}

namespace {

// A started server reactor and a plain client socket that writes whatever a
// test hands it.
class SessionOverLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // freeTcpPort returns 0 when it finds no port, so the assertion stops setup before the
        // server is started.
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, port));
        client.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(client.waitForConnected(5000));
        // The test waits until the server has accepted the connection, so every test starts with
        // exactly one live session.
        ASSERT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 1; }));
    }
    void TearDown() override { server.deinitialize(); }

    void send(const QByteArray& bytes)
    {
        client.write(bytes);
        ASSERT_TRUE(client.waitForBytesWritten(5000));
    }
    // waitForReadyRead(1) lets the socket process the peer's close without an event loop in this
    // thread; the loop polls until the state turns unconnected or the timeout passes.
    bool clientClosed(int timeoutMs = 5000)
    {
        return qntest::waitFor([&]() {
            client.waitForReadyRead(1);
            return client.state() == QAbstractSocket::UnconnectedState;
        }, timeoutMs);
    }

    quint16 port = 0;
    // server is declared before seen, so it is constructed first and seen can attach to it.
    Probe<QVXC::TcpServReactor> server;
    Collector seen{&server};
    QTcpSocket client;
};

}  // namespace

TEST_F(SessionOverLoopback, PeerClosingMidBodyGivesNoSignalAndTheSessionGoes)
{
    // The head declares 100 body bytes but only 10 are sent, so the session is left waiting
    // mid-body.
    send("POST /half HTTP/1.1\r\nUser-Agent: half\r\nContent-Length: 100\r\n\r\n0123456789");
    // The head is framed and the body is being collected.
    ASSERT_TRUE(qntest::waitFor([&]() { return server.isAliveTcpTask(QStringLiteral("half")); }));
    client.disconnectFromHost();
    EXPECT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 0; }));
    EXPECT_TRUE(seen.requests().isEmpty());
    // No request is signalled and no session id is left once the peer drops mid-body.
    EXPECT_TRUE(server.getAliveSession().isEmpty());
}

TEST_F(SessionOverLoopback, BoundsDropTheConnectionWithALogLine)
{
    struct Row
    {
        const char* name;
        QByteArray bytes;
        const char* logPart;
    };
    const QList<Row> rows = {
        {"no head end past 64 KiB", QByteArray(HttpStreamFramer::kMaxHeadBytes + 100, 'x'), "no end of head"},
        {"Content-Length past the bound",
         "POST /big HTTP/1.1\r\nContent-Length: " + QByteArray::number(HttpStreamFramer::kMaxContentLength + 1) +
             "\r\n\r\n",
         "Content-Length"},
    };
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows.at(i);
        SCOPED_TRACE(row.name);
        // Each earlier row ends with the server dropping the connection, so every row after the
        // first reconnects and waits again for one live session.
        if (i > 0) {
            client.abort();
            client.connectToHost(QHostAddress::LocalHost, port);
            ASSERT_TRUE(client.waitForConnected(5000));
            ASSERT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 1; }));
        }
        // A fresh capture per row keeps log lines from the previous row out of this row's checks.
        qntest::LogCapture log;
        client.write(row.bytes);
        client.flush();
        // The server, not the client, must close the connection, and it must log both the reason
        // and the drop.
        EXPECT_TRUE(clientClosed());
        EXPECT_TRUE(qntest::waitFor([&]() { return server.liveSessions() == 0; }));
        EXPECT_TRUE(qntest::waitFor([&]() { return log.has(QtWarningMsg, QString::fromLatin1(row.logPart)); }))
            << log.dump();
        EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("dropping the connection"))) << log.dump();
        EXPECT_TRUE(seen.requests().isEmpty());
    }
}

TEST_F(SessionOverLoopback, SendFromAnotherThreadIsQueuedToTheSessionThread)
{
    QThread* reactorThread = nullptr;
    Session* session = nullptr;
    // The session lives on the reactor thread, not on this one.
    const QList<int> ids = server.getAliveSession();
    ASSERT_EQ(ids.size(), 1);
    session = server.session(ids.first());
    ASSERT_NE(session, nullptr);
    reactorThread = session->thread();
    ASSERT_NE(reactorThread, QThread::currentThread());

    CTask_FormData reply;
    reply.uuid = QStringLiteral("q1");
    reply.json = QJsonObject{{"v", 1}};
    // The send is called from the test thread on a session owned by another thread. It must return
    // 0 and still put bytes on the wire.
    EXPECT_EQ(session->SlotSendAction(SCI_ExecObj_Send(reply)), 0);
    ASSERT_TRUE(qntest::waitFor([&]() {
        client.waitForReadyRead(5);
        // peek leaves the bytes in place so the status line can be checked from readAll
        // afterwards. The task's json must appear wrapped under "result" with code 0 and msg "OK".
        return client.bytesAvailable() > 0 && client.peek(4096).contains("{\"code\":0,\"msg\":\"OK\",\"result\":{\"v\":1}}");
    }));
    EXPECT_TRUE(client.readAll().startsWith("HTTP/1.1 200 OK\r\n"));
}
