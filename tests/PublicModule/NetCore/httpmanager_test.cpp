/*
 * Google Test cases that run HttpManager servers and clients over loopback TCP. They check which
 * thread runs a URL handler in each reactor mode, the exact bytes of answers and refusals, how
 * responses are dispatched to the handler of their request URL, how the task registry is swept,
 * and how long a replaced reactor lives. TestManager's handlers record a Seen snapshot under a
 * mutex, and the tests read those snapshots after waiting for them. ReactorProbe hooks a reactor's
 * signals directly, so it learns the reactor's own thread and each emitted response. Raw requests
 * are sent from helper threads while the test thread keeps serving events, because modes 1 and 4
 * run handlers on the owner thread.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include "freeport.h"
#include "httpmanager.h"
#include "logcapture.h"
#include "rawhttpclient.h"
#include "stationclock.h"
#include "tcpreactor.h"
#include "waitfor.h"

namespace {

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

// What a handler saw.
struct Seen
{
    // Each field is copied from the task while the handler runs. The thread field is later
    // compared against the test thread and the reactor's probed thread.
    QString url;
    QString uuid;
    int target_session = 0;
    QJsonObject json;
    QList<TcpTsk_Info> infos;
    QThread* thread = nullptr;
};

// A business class as the derived classes are: handlers by URL, and a record
// of every call.
class TestManager : public HttpManager
{
public:
    // The kind chosen here decides whether startReactor builds anything: QVXT_SERVER and
    // QVXT_CLIENT do, and a manager built from the raw value 2 does not.
    explicit TestManager(QVXT_TYPE type) : HttpManager(type) {}
    // The handlers write to members of this class.
    ~TestManager() override { stopReactor(); }

    // Records the call, then runs `then` (if any) on the handler's thread.
    void route(const QString& url, std::function<void(const CTask_FormData&)> then = nullptr)
    {
        // The lambda captures this. The destructor's stopReactor therefore has to run before _seen
        // and _seenMutex go away, or a reactor or worker thread could still call it.
        urlHandlers_.insert(url, [this, url, then](CTask_FormData task) {
            Seen seen;
            seen.url = url;
            seen.uuid = task.uuid;
            seen.target_session = task.target_session;
            seen.json = task.json;
            seen.infos = task.tskInfos();
            // The thread recorded here is the fact most tests check: the owner thread for modes 1
            // and 4, the reactor thread for mode 2, and a worker for mode 3.
            seen.thread = QThread::currentThread();
            {
                // Handlers may run on reactor or worker threads while the test thread polls
                // seen(), so every access to _seen takes this lock.
                QMutexLocker locker(&_seenMutex);
                _seen.append(seen);
            }
            // The follow-up runs after the lock is released. A blocking follow-up, such as the
            // nested exchange in the mode 4 test, therefore never holds _seenMutex while the test
            // thread polls.
            if (then)
                then(task);
        });
    }

    // Answers `request` on its session with `result` as the envelope's result.
    void reply(const CTask_FormData& request, const QJsonObject& result)
    {
        // Copying uuid and target_session sends the answer back on the request's session under its
        // id. The tests expect the JSON to appear as the envelope's result, with code 0 and msg
        // "OK".
        CTask_FormData response;
        response.uuid = request.uuid;
        response.target_session = request.target_session;
        response.json = result;
        sendAsync(response);
    }

    // Puts a reactor of the test's own in place, as startReactor would.
    void install(QSharedPointer<QVXC::TcpReactor> reactor) { reactor_ = reactor; }

    // Returns a copy taken under the lock, so callers iterate with no lock held.
    QList<Seen> seen() const
    {
        QMutexLocker locker(&_seenMutex);
        return _seen;
    }
    // Filters by the route URL captured in route(), not by the task's own url field, and works on
    // a single snapshot.
    QList<Seen> seenFor(const QString& url) const
    {
        QList<Seen> out;
        for (const Seen& s : seen())
            if (s.url == url)
                out.append(s);
        return out;
    }

private:
    // Mutable so that the const accessors can lock it.
    mutable QMutex _seenMutex;
    QList<Seen> _seen;
};

// Where a reactor emits: its own thread.
class ReactorProbe
{
public:
    // DirectConnection makes each lambda run on the emitting thread, which is what makes _thread
    // the reactor's thread; a queued connection would report the receiver's thread instead. Using
    // the reactor as context drops both connections when the reactor dies.
    void watch(QVXC::TcpReactor* reactor)
    {
        QObject::connect(
            reactor, &QVXC::TcpReactor::sigRequest, reactor,
            [this](CTask_FormData) { _thread.store(QThread::currentThread()); }, Qt::DirectConnection);
        QObject::connect(
            reactor, &QVXC::TcpReactor::sigResponse, reactor,
            [this](CTask_FormData task, bool stashed) {
                // The test thread reads this value while the reactor thread writes it, hence the
                // atomic.
                _thread.store(QThread::currentThread());
                QMutexLocker locker(&_mutex);
                // The flag is kept next to the uuid. The sweep test expects it to be true exactly
                // when the response still reached a handler.
                _responses.append(qMakePair(task.uuid, stashed));
            },
            Qt::DirectConnection);
    }
    // Stays nullptr until the reactor has emitted at least once.
    QThread* thread() const { return _thread.load(); }
    QList<QPair<QString, bool>> responses() const
    {
        QMutexLocker locker(&_mutex);
        return _responses;
    }
    // A linear search over a copy of the response list.
    bool sawResponse(const QString& uuid) const
    {
        for (const auto& r : responses())
            if (r.first == uuid)
                return true;
        return false;
    }

private:
    // Written on the reactor thread and read on the test thread.
    std::atomic<QThread*> _thread{nullptr};
    mutable QMutex _mutex;
    QList<QPair<QString, bool>> _responses;
};

// The uuid travels in the User-Agent header, which the tests expect to be echoed back in the
// answer. Content-Length is the byte size of the compact body; an empty object serialises to "{}",
// giving Content-Length 2.
QByteArray request(const QByteArray& path, const QByteArray& uuid, const QJsonObject& json = QJsonObject())
{
    const QByteArray body = QJsonDocument(json).toJson(QJsonDocument::Compact);
    return "POST " + path + " HTTP/1.1\r\nUser-Agent: " + uuid
           + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
           + body;
}

// One exchange on a fresh connection from another thread, while this thread
// keeps serving events (handlers of modes 1 and 4 run here).
RawHttpResponse exchangeServing(quint16 port, const QByteArray& bytes)
{
    // std::launch::async forces a separate thread, so the blocking exchange never stalls this
    // thread's event loop.
    auto future = std::async(std::launch::async, [port, bytes] { return RawHttpClient::exchange(port, bytes); });
    // The zero-timeout wait_for only polls while waitFor serves events, for up to 20 s. If the
    // wait gives up, future.get() below still blocks until the exchange ends.
    qntest::waitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    return future.get();
}

using qntest::settle;

// Events for a while, for checks that something does NOT happen.
void serveFor(int ms)
{
    // The predicate is never true, so events are served for the whole ms period.
    qntest::waitFor([] { return false; }, ms);
}

// QJsonObject keeps its keys sorted, so the compact output always reads code, msg, result. For
// example, envelope(-1, "no found url") gives {"code":-1,"msg":"no found url","result":{}}.
QByteArray envelope(int code, const QString& msg, const QJsonObject& result = QJsonObject())
{
    return QJsonDocument(QJsonObject{{"code", code}, {"msg", msg}, {"result", result}}).toJson(QJsonDocument::Compact);
}

// The expected raw answer; the HOST line names the client's own port, taken
// from the answer itself.
QByteArray expectedReply(const RawHttpResponse& got, const QByteArray& firstLine, const QByteArray& uuid,
                         const QByteArray& contentTypeLine, const QByteArray& body)
{
    // Content-Length is computed from the expected body. contentTypeLine is empty for refusals and
    // callback_immediately answers, and holds the JSON type line for reply() answers.
    return firstLine + "\r\nHOST: " + got.header("HOST") + "\r\nUser-Agent: " + uuid + "\r\n" + contentTypeLine
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class HttpManagerTest : public ::testing::Test
{
protected:
    // Clears the clock override even when a test fails before reaching its own clearOverride.
    void TearDown() override { StationClock::clearOverride(); }

    // A server manager on a free port in `mode`.
    quint16 startServer(TestManager& server, int mode)
    {
        // Up to five tries, since a port reported free can be taken before the reactor binds it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const quint16 port = qntest::freeTcpPort();
            if (server.startReactor(QHostAddress(QHostAddress::LocalHost), port, mode))
                return port;
        }
        // A non-fatal failure. The returned 0 is what callers then ASSERT_NE against.
        ADD_FAILURE() << "server reactor did not start";
        return 0;
    }
};

TEST_F(HttpManagerTest, RequestHandlerRunsOnTheThreadOfItsMode)
{
    enum class Where { Owner, Reactor, Worker };
    struct Row
    {
        int mode;
        Where where;
    };
    // Modes 1 and 4 run the handler on the owner thread, mode 2 on the reactor thread, and mode 3
    // on a worker distinct from both.
    const Row rows[] = {{1, Where::Owner}, {2, Where::Reactor}, {3, Where::Worker}, {4, Where::Owner}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode);
        // A fresh server for each row. It is destroyed at the end of the iteration, which stops
        // its reactor before the next mode starts.
        TestManager server(QVXT_SERVER);
        server.route("/job", [&server, &row](const CTask_FormData& req) {
            // The reply echoes the mode and n, so the raw bytes checked below prove the right
            // handler answered the right request.
            server.reply(req, QJsonObject{{"mode", row.mode}, {"n", req.json.value("n")}});
        });
        const quint16 port = startServer(server, row.mode);
        ASSERT_NE(port, 0);
        ReactorProbe probe;
        probe.watch(server.reactor().data());

        const QByteArray uuid = "job-" + QByteArray::number(row.mode);
        // exchangeServing is needed here because in modes 1 and 4 the handler can only run while
        // this thread serves events.
        const RawHttpResponse got = exchangeServing(port, request("/job", uuid, QJsonObject{{"n", 7}}));
        ASSERT_EQ(got.status, 200) << got.raw.constData();
        EXPECT_EQ(got.raw, expectedReply(got, "HTTP/1.1 200 OK", uuid, "Content-Type: application/json\r\n",
                                         envelope(0, "OK", QJsonObject{{"mode", row.mode}, {"n", 7}})));

        const QList<Seen> seen = server.seenFor("/job");
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].uuid, QString::fromUtf8(uuid));
        EXPECT_EQ(seen[0].json.value("n").toInt(), 7);
        ASSERT_NE(probe.thread(), nullptr);
        // Without this check the Owner and Reactor cases could not be told apart.
        ASSERT_NE(probe.thread(), QThread::currentThread());
        switch (row.where) {
        case Where::Owner:
            EXPECT_EQ(seen[0].thread, QThread::currentThread());
            break;
        case Where::Reactor:
            EXPECT_EQ(seen[0].thread, probe.thread());
            break;
        case Where::Worker:
            EXPECT_NE(seen[0].thread, QThread::currentThread());
            EXPECT_NE(seen[0].thread, probe.thread());
            break;
        }
    }
}

TEST_F(HttpManagerTest, UnknownUrlIsAnswered404OnItsSessionInEveryMode)
{
    for (int mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        qntest::LogCapture log;
        TestManager server(QVXT_SERVER);
        // A known route exists, so the 404 comes from the URL lookup and not from an empty handler
        // table.
        server.route("/known");
        const quint16 port = startServer(server, mode);
        ASSERT_NE(port, 0);

        const RawHttpResponse got = exchangeServing(port, request("/nowhere", "lost-1"));
        ASSERT_EQ(got.status, 404) << got.raw.constData();
        // HOST names the loopback address of the accepted connection.
        EXPECT_TRUE(got.header("HOST").startsWith("127.0.0.1:")) << got.raw.constData();
        EXPECT_EQ(got.raw,
                  expectedReply(got, "HTTP/1.1 404 Not Found", "lost-1", "", R"({"code":-1,"msg":"no found url","result":{}})"));
        // No handler ran for the unknown URL.
        EXPECT_TRUE(server.seen().isEmpty());
        // The workers of mode 3 log the request, not the refusal.
        const char* line = mode == 3 ? "[Short_RCV] ********************************* /nowhere" : "404 Not Found";
        EXPECT_TRUE(log.has(QtInfoMsg, line)) << log.dump();
    }
}

TEST_F(HttpManagerTest, APeersLineBreakInItsNameAddsNoHeaderLineToTheAnswer)
{
    // The answer echoes the client's name; a bare line feed in it must not
    // become a header line of the peer's choosing.
    qntest::LogCapture log;
    TestManager server(QVXT_SERVER);
    server.route("/known");
    const quint16 port = startServer(server, 2);
    ASSERT_NE(port, 0);
    // The uuid contains a bare line feed followed by text shaped like a header.
    const RawHttpResponse got = exchangeServing(port, request("/nowhere", "a\nX-Evil: 1"));
    ASSERT_EQ(got.status, 404) << got.raw.constData();
    // The echoed name must not put a new header line anywhere in the raw answer, and the parsed
    // answer must show no such header.
    EXPECT_FALSE(got.raw.contains("\nX-Evil")) << got.raw.constData();
    EXPECT_TRUE(got.header("X-Evil").isEmpty());
    // The manager logs a warning when it leaves the name out.
    EXPECT_TRUE(log.has(QtWarningMsg, "left out: it holds a line break")) << log.dump();
}

TEST_F(HttpManagerTest, CallbackImmediatelyWritesStatusAndMessage)
{
    struct Row
    {
        int status;
        QString text;
        QByteArray firstLine;
        int code;
        QString msg;
    };
    // Only 404 and 503 get their own reason phrase and a fixed envelope with code -1, ignoring the
    // text. Other statuses keep the reason "OK" and code 0, and use the text as msg; empty text
    // becomes "OK".
    const Row rows[] = {
        {200, "", "HTTP/1.1 200 OK", 0, "OK"},
        {200, "done", "HTTP/1.1 200 OK", 0, "done"},
        {500, "broken", "HTTP/1.1 500 OK", 0, "broken"},
        {404, "ignored", "HTTP/1.1 404 Not Found", -1, "no found url"},
        {503, "ignored", "HTTP/1.1 503 Service Unavailable", -1, QString::fromUtf8("服务器忙碌中")},
    };
    TestManager server(QVXT_SERVER);
    server.route("/answer", [&server](const CTask_FormData& req) {
        server.callback_immediately(req, req.json.value("status").toInt(), req.json.value("text").toString());
    });
    // In mode 2 the handler runs on the reactor thread, so this thread may block in
    // RawHttpClient::exchange without serving events.
    const quint16 port = startServer(server, 2);
    ASSERT_NE(port, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.firstLine.constData());
        const RawHttpResponse got =
            RawHttpClient::exchange(port, request("/answer", "cb", QJsonObject{{"status", row.status}, {"text", row.text}}));
        ASSERT_EQ(got.status, row.status) << got.raw.constData();
        EXPECT_EQ(got.raw, expectedReply(got, row.firstLine, "cb", "", envelope(row.code, row.msg)));
    }
}

TEST_F(HttpManagerTest, Mode4RefusesASecondRequestWhileTheHandlerRuns)
{
    qntest::LogCapture log;
    TestManager server(QVXT_SERVER);
    // Declared before route() so the lambda sees, by reference, the port assigned below.
    quint16 port = 0;
    RawHttpResponse refused;
    std::atomic<int> calls{0};
    server.route("/slow", [&](const CTask_FormData& req) {
        // The second request comes while this one is still being handled.
        if (calls.fetch_add(1) == 0)
            refused = RawHttpClient::exchange(port, request("/slow", "second"));
        // The first reply carries call 1. The third request's handler finds the count at 1 and
        // replies with call 2, which matches the expected body below.
        server.reply(req, QJsonObject{{"call", calls.load()}});
    });
    port = startServer(server, 4);
    ASSERT_NE(port, 0);

    const RawHttpResponse first = exchangeServing(port, request("/slow", "first"));
    EXPECT_EQ(first.status, 200) << first.raw.constData();
    EXPECT_EQ(first.header("User-Agent"), "first");
    ASSERT_EQ(refused.status, 503) << refused.raw.constData();
    EXPECT_EQ(refused.raw, expectedReply(refused, "HTTP/1.1 503 Service Unavailable", "second", "",
                                         envelope(-1, QString::fromUtf8("服务器忙碌中"))));
    EXPECT_TRUE(log.has(QtInfoMsg, "503  Service Unavailable")) << log.dump();

    // Free again once the first handler has returned.
    const RawHttpResponse third = exchangeServing(port, request("/slow", "third"));
    EXPECT_EQ(third.status, 200) << third.raw.constData();
    EXPECT_EQ(third.raw, expectedReply(third, "HTTP/1.1 200 OK", "third", "Content-Type: application/json\r\n",
                                       envelope(0, "OK", QJsonObject{{"call", 2}})));
    // Two calls, because the refused request never reached the handler.
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(HttpManagerTest, Mode3HandlesQueuedRequestsAtMostThreeAtATime)
{
    qntest::LogCapture log;
    TestManager server(QVXT_SERVER);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    server.route("/work", [&](const CTask_FormData& req) {
        // running counts the handlers in flight. The CAS loop raises most to the highest count
        // seen; on failure, compare_exchange_weak reloads seen, and the loop ends once most is at
        // least now.
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The 300 ms sleep keeps handlers overlapping long enough for concurrency to show.
        QThread::msleep(300);
        running.fetch_sub(1);
        server.reply(req, QJsonObject{{"ok", true}});
    });
    const quint16 port = startServer(server, 3);
    ASSERT_NE(port, 0);

    std::vector<std::future<RawHttpResponse>> replies;
    for (int i = 0; i < 5; ++i)
        replies.push_back(std::async(std::launch::async, [port, i] {
            return RawHttpClient::exchange(port, request("/work", "w" + QByteArray::number(i)));
        }));
    // get() blocks this thread, which is fine because mode 3 handlers run on workers.
    for (int i = 0; i < 5; ++i) {
        const RawHttpResponse got = replies[size_t(i)].get();
        EXPECT_EQ(got.status, 200) << i;
        EXPECT_EQ(got.header("User-Agent"), "w" + QByteArray::number(i));
    }
    EXPECT_EQ(server.seenFor("/work").size(), 5);
    // At most three at once, and at least two, so the five requests really did overlap.
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2);
    QSet<QThread*> threads;
    for (const Seen& s : server.seen()) {
        EXPECT_NE(s.thread, QThread::currentThread());
        threads.insert(s.thread);
    }
    // Five requests were served by no more than three distinct threads.
    EXPECT_LE(threads.size(), 3);
    // Received requests carry their timing record: real figures.
    EXPECT_EQ(log.count(QtInfoMsg, "[Short_RCV] *********************************"), 5) << log.dump();
    // Requests that came through real connections carry timing figures, so none logs -1.
    EXPECT_EQ(log.count(QtInfoMsg, "usetime_ms: -1 packs: -1"), 0) << log.dump();
}

TEST_F(HttpManagerTest, Mode3RequestWithoutTimingRecordLogsMinusOne)
{
    qntest::LogCapture log;
    TestManager server(QVXT_SERVER);
    server.route("/bare");
    ASSERT_NE(startServer(server, 3), 0);

    CTask_FormData bare;
    bare.url = "/bare";
    bare.uuid = "bare-1";
    // Emitting the signal directly injects a task that never passed through a connection, so it
    // has no timing record.
    emit server.reactor()->sigRequest(bare);
    ASSERT_TRUE(qntest::waitFor([&] { return server.seenFor("/bare").size() == 1; }));
    EXPECT_NE(server.seen()[0].thread, QThread::currentThread());
    EXPECT_TRUE(log.has(QtInfoMsg, "[Short_RCV] ********************************* /bare usetime_ms: -1 packs: -1"))
        << log.dump();
}

TEST_F(HttpManagerTest, Mode3WorkersStopWhenStoppedRightAfterTheyStart)
{
    // A worker that had not reached its event loop when the stop came used
    // to wait for ever, and the stop with it.
    TestManager manager(QVXT_SERVER);
    std::atomic<bool> finished{false};
    std::thread cycles([&] {
        // 600 calls in all, alternating the flag off then on, on a thread of its own so that a
        // hang can be detected.
        for (int i = 0; i < 300; ++i) {
            manager.Reload_Future_Workfunc(false);
            manager.Reload_Future_Workfunc(true);
        }
        finished = true;
    });
    // A hung thread could not be joined, so the test prints a message and aborts instead of
    // hanging.
    if (!qntest::waitFor([&] { return finished.load(); }, 20000)) {
        std::fprintf(stderr, "worker loops did not stop\n");
        std::abort();
    }
    cycles.join();

    // Still serving after all that.
    manager.route("/after");
    // After the cycles, a mode 3 start followed by an injected task still reaches a handler on a
    // worker.
    ASSERT_NE(startServer(manager, 3), 0);
    CTask_FormData task;
    task.url = "/after";
    emit manager.reactor()->sigRequest(task);
    EXPECT_TRUE(qntest::waitFor([&] { return manager.seenFor("/after").size() == 1; }));
}

// A client manager sends; a server manager answers every request at once.
class ResponseDispatchTest : public HttpManagerTest
{
protected:
    void SetUp() override
    {
        for (const char* url : {"/a", "/b"})
            server.route(url, [this, url](const CTask_FormData& req) { server.reply(req, QJsonObject{{"for", url}}); });
        // Mode 2 answers on the reactor thread, so client tests may wait on their own owner
        // thread. A failed start leaves port 0, which each test asserts against.
        port = startServer(server, 2);
    }

    TestManager server{QVXT_SERVER};
    quint16 port = 0;
};

TEST_F(ResponseDispatchTest, ResponseReachesTheHandlerOfItsRequestUrl)
{
    ASSERT_NE(port, 0);
    struct Row
    {
        int mode;
        bool onOwner;  // else on the client's reactor thread
    };
    // Client modes 1 and 2 dispatch responses to handlers on the owner thread, and mode 4 on the
    // client's reactor thread. Mode 3 is tested separately.
    for (const Row& row : {Row{1, true}, Row{2, true}, Row{4, false}}) {
        SCOPED_TRACE(testing::Message() << "client mode " << row.mode);
        TestManager client(QVXT_CLIENT);
        client.route("/a");
        client.route("/b");
        ASSERT_TRUE(client.startReactor(QHostAddress(QHostAddress::LocalHost), port, row.mode));
        ReactorProbe probe;
        probe.watch(client.reactor().data());

        CTask_FormData a;
        a.url = "/a";
        a.uuid = QStringLiteral("ua-%1").arg(row.mode);
        client.sendAsync(a);
        CTask_FormData b;  // without task id: the reactor makes one
        b.url = "/b";
        client.sendAsync(b);

        // After both records arrive, events are served for another 100 ms and the count is checked
        // again, so a duplicate dispatch would show.
        ASSERT_TRUE(qntest::waitFor([&] { return client.seen().size() == 2; }));
        serveFor(100);
        ASSERT_EQ(client.seen().size(), 2);
        const Seen gotA = client.seenFor("/a").value(0);
        const Seen gotB = client.seenFor("/b").value(0);
        EXPECT_EQ(gotA.uuid, a.uuid);
        EXPECT_EQ(gotA.json.value("result").toObject().value("for").toString(), "/a");
        EXPECT_EQ(gotB.json.value("result").toObject().value("for").toString(), "/b");
        // The reactor-made id for a task sent without one starts with this prefix.
        EXPECT_TRUE(gotB.uuid.startsWith("defalut#")) << gotB.uuid.toStdString();
        for (const Seen& s : {gotA, gotB}) {
            // Each dispatched response carries one timing record, naming its URL and with a
            // positive finish time.
            ASSERT_EQ(s.infos.size(), 1);
            EXPECT_EQ(s.infos[0].url, s.url);
            EXPECT_GT(s.infos[0].finishact_timing, 0);
            EXPECT_EQ(s.thread, row.onOwner ? QThread::currentThread() : probe.thread());
        }
        EXPECT_NE(probe.thread(), QThread::currentThread());
    }
}

TEST_F(ResponseDispatchTest, Mode3DoesNotDispatchResponses)
{
    ASSERT_NE(port, 0);
    TestManager client(QVXT_CLIENT);
    client.route("/a");
    ASSERT_TRUE(client.startReactor(QHostAddress(QHostAddress::LocalHost), port, 3));
    ReactorProbe probe;
    probe.watch(client.reactor().data());

    CTask_FormData a;
    a.url = "/a";
    a.uuid = "m3";
    client.sendAsync(a);
    // The probe shows the response was emitted. The 200 ms of events that follow prove no handler
    // ran for it in mode 3.
    ASSERT_TRUE(qntest::waitFor([&] { return probe.sawResponse("m3"); }));
    serveFor(200);
    EXPECT_TRUE(client.seen().isEmpty());
}

TEST_F(HttpManagerTest, ResponseAfterTheSweepReachesNoHandler)
{
    // The server holds the request back until the client's registry was swept.
    struct Row
    {
        qint64 advanceMs;
        bool reaches;
    };
    // The rows straddle the sweep's age limit: 59 s after sending, the response still reaches its
    // handler; 61 s after, it does not.
    for (const Row& row : {Row{59000, true}, Row{61000, false}}) {
        SCOPED_TRACE(testing::Message() << "after " << row.advanceMs << " ms");
        // The clock is frozen at now, so advance() moves it by exactly the given amount.
        StationClock::setOverride(QDateTime::currentDateTime());
        TestManager server(QVXT_SERVER);
        QMutex heldMutex;
        QList<CTask_FormData> held;
        // The server keeps the request instead of answering, so the answer can be sent after the
        // sweep.
        server.route("/late", [&](const CTask_FormData& req) {
            QMutexLocker locker(&heldMutex);
            held.append(req);
        });
        server.route("/ctl", [&server](const CTask_FormData& req) { server.reply(req, QJsonObject{{"ctl", 1}}); });
        const quint16 port = startServer(server, 2);
        ASSERT_NE(port, 0);

        TestManager client(QVXT_CLIENT);
        client.route("/late");
        client.route("/ctl");
        ASSERT_TRUE(client.startReactor(QHostAddress(QHostAddress::LocalHost), port, 1));
        ReactorProbe probe;
        probe.watch(client.reactor().data());

        CTask_FormData late;
        late.url = "/late";
        late.uuid = "late-1";
        client.sendAsync(late);
        ASSERT_TRUE(qntest::waitFor([&] {
            QMutexLocker locker(&heldMutex);
            return held.size() == 1;
        }));

        // The clock is advanced and the sweep run explicitly before the held answer is sent.
        StationClock::advance(row.advanceMs);
        client.reactor()->sweepTasks();
        {
            QMutexLocker locker(&heldMutex);
            // held is filled on the server's reactor thread, so it is read under the same mutex.
            server.reply(held[0], QJsonObject{{"late", true}});
        }
        // A later exchange on the same connection: once it is back, the held
        // answer has been handled too.
        CTask_FormData ctl;
        ctl.url = "/ctl";
        ctl.uuid = "ctl-1";
        // ctl is answered on the same connection after the late answer, so once ctl is seen, the
        // late response has been emitted too.
        client.sendAsync(ctl);
        ASSERT_TRUE(qntest::waitFor([&] { return client.seenFor("/ctl").size() == 1; }));
        serveFor(50);

        ASSERT_TRUE(probe.sawResponse("late-1"));
        // The late response is the first one emitted, and its stashed flag equals whether it
        // reached a handler.
        EXPECT_EQ(probe.responses().first(), qMakePair(QStringLiteral("late-1"), row.reaches));
        EXPECT_EQ(client.seenFor("/late").size(), row.reaches ? 1 : 0);
        // Cleared inside the loop so the next row sets a fresh override; TearDown is the fallback.
        StationClock::clearOverride();
    }
}

TEST_F(HttpManagerTest, KindWithoutReactorStartsNothingAndSendsNothing)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost)));
    TestManager manager(static_cast<QVXT_TYPE>(2));
    // Every mode fails for this kind, and no reactor is kept.
    for (int mode : {1, 2, 3, 4})
        EXPECT_FALSE(manager.startReactor(QHostAddress(QHostAddress::LocalHost), listener.serverPort(), mode));
    EXPECT_TRUE(manager.reactor().isNull());

    CTask_FormData task;
    task.url = "/x";
    manager.sendAsync(task);
    manager.callback_immediately(task, 404, QString());
    // After 300 ms of events the listener has had no connection, so neither call sent anything.
    serveFor(300);
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST_F(HttpManagerTest, FailedStartKeepsTheStoppedReactorAndSendsOnlyRecord)
{
    // Nothing listens on this port, so the connect fails.
    const quint16 closed = qntest::freeTcpPort();
    TestManager client(QVXT_CLIENT);
    EXPECT_FALSE(client.startReactor(QHostAddress(QHostAddress::LocalHost), closed, 1));
    const QSharedPointer<QVXC::TcpReactor> reactor = client.reactor();
    // The failed reactor stays in place.
    ASSERT_FALSE(reactor.isNull());
    // Its thread may take a moment to end after the failed connect.
    EXPECT_TRUE(qntest::waitFor([&] { return !reactor->isRunning(); }, 2000));

    CTask_FormData task;
    task.url = "/x";
    task.uuid = "kept-1";
    // The send still records the task in the stopped reactor's registry under its uuid, even
    // though nothing can go out.
    client.sendAsync(task);
    EXPECT_TRUE(reactor->isAliveTcpTask("kept-1"));
    EXPECT_EQ(reactor->getTcpTask("kept-1")->getValue().url, "/x");
}

TEST_F(HttpManagerTest, StartReactorTwiceClosesTheFirstConnectionBeforeTheSecond)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost)));
    TestManager client(QVXT_CLIENT);
    // The manager's name property is copied to each reactor it starts, including the replacement.
    client.setProperty("name", "agent-link");
    const QHostAddress local(QHostAddress::LocalHost);

    ASSERT_TRUE(client.startReactor(local, listener.serverPort(), 1));
    QPointer<QVXC::TcpReactor> first = client.reactor().data();
    EXPECT_EQ(first->property("name").toString(), "agent-link");
    ASSERT_TRUE(qntest::waitFor([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* one = listener.nextPendingConnection();

    ASSERT_TRUE(client.startReactor(local, listener.serverPort(), 1));
    // Nobody else held it: gone before the call returned, sessions and all.
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(client.reactor().isNull());
    EXPECT_EQ(client.reactor()->property("name").toString(), "agent-link");
    // The first connection is closed from the client side, and the second one arrives afterwards.
    ASSERT_TRUE(qntest::waitFor([&] { return one->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(qntest::waitFor([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* two = listener.nextPendingConnection();

    CTask_FormData task;
    task.url = "/after";
    task.uuid = "after-1";
    client.sendAsync(task);
    // The first line the new connection receives is the request line of the task sent after
    // replacement.
    ASSERT_TRUE(qntest::waitFor([&] { return two->bytesAvailable() > 0 && two->canReadLine(); }));
    EXPECT_EQ(two->readLine(), QByteArray("POST /after HTTP/1.1\r\n"));
    EXPECT_EQ(two->state(), QAbstractSocket::ConnectedState);
}

TEST_F(HttpManagerTest, ReplacedReactorHeldByASenderDiesOnTheOwnerThreadAfterIt)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost)));
    TestManager client(QVXT_CLIENT);
    const QHostAddress local(QHostAddress::LocalHost);
    ASSERT_TRUE(client.startReactor(local, listener.serverPort(), 1));
    QPointer<QVXC::TcpReactor> first = client.reactor().data();
    std::atomic<QThread*> diedOn{nullptr};
    QObject::connect(
        first.data(), &QObject::destroyed, [&] { diedOn.store(QThread::currentThread()); });

    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    // A second reference on another thread keeps the first reactor alive through its replacement.
    std::thread sender([&] {
        QSharedPointer<QVXC::TcpReactor> held = client.reactor();
        holding = true;
        while (!letGo)
            QThread::msleep(1);
        held.reset();
    });
    ASSERT_TRUE(qntest::waitFor([&] { return holding.load(); }));

    ASSERT_TRUE(client.startReactor(local, listener.serverPort(), 1));
    serveFor(50);
    // Still alive 50 ms after replacement, because the sender holds it.
    EXPECT_FALSE(first.isNull());
    letGo = true;
    sender.join();
    // Once the reference is dropped off-thread, the reactor is destroyed on the owner thread while
    // settle serves events.
    ASSERT_TRUE(settle([&] { return first.isNull(); }));
    EXPECT_EQ(diedOn.load(), QThread::currentThread());
}

// A client reactor whose post_async waits until the test lets it go.
class BlockingReactor : public QVXC::TcpCliReactor
{
public:
    // entered tells the test a send is inside, go holds it there until released, and posted counts
    // sends that went on to the real post.
    bool post_async(CTask_FormData const& task) override
    {
        entered.release();
        go.acquire();
        posted.fetch_add(1);
        return TcpCliReactor::post_async(task);
    }
    QSemaphore entered;
    QSemaphore go;
    std::atomic<int> posted{0};
};

TEST_F(HttpManagerTest, ReactorReplacedDuringASendLivesUntilTheSendIsDone)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost)));
    TestManager client(QVXT_CLIENT);
    auto* blocking = new BlockingReactor;
    QPointer<QVXC::TcpReactor> old = blocking;
    // Deleted at once on its own thread, as the manager's reactors are.
    client.install(QSharedPointer<QVXC::TcpReactor>(blocking, [](QVXC::TcpReactor* r) {
        if (r->thread() == QThread::currentThread())
            delete r;
        else
            r->deleteLater();
    }));

    std::thread sender([&client] {
        CTask_FormData task;
        task.url = "/x";
        client.sendAsync(task);
    });
    // Waits up to 5 s for the sender to be inside post_async before replacing the reactor.
    ASSERT_TRUE(blocking->entered.tryAcquire(1, 5000));
    EXPECT_TRUE(client.startReactor(QHostAddress(QHostAddress::LocalHost), listener.serverPort(), 1));
    EXPECT_NE(client.reactor().data(), old.data());
    // Still in use by the sender.
    ASSERT_FALSE(old.isNull());
    blocking->go.release();
    sender.join();
    // The send ran to the end on the old reactor, and the old reactor is only destroyed after
    // that.
    EXPECT_EQ(blocking->posted.load(), 1);
    EXPECT_TRUE(settle([&] { return old.isNull(); }));
}

TEST_F(HttpManagerTest, SendFromAnotherThreadSurvivesReactorReplacement)
{
    // Captures log output so the churn of replacements does not print.
    qntest::LogCapture quiet;
    TestManager server(QVXT_SERVER);
    std::atomic<int> ticks{0};
    server.route("/tick", [&](const CTask_FormData&) { ticks.fetch_add(1); });
    const quint16 port = startServer(server, 2);
    ASSERT_NE(port, 0);

    TestManager client(QVXT_CLIENT);
    const QHostAddress local(QHostAddress::LocalHost);
    ASSERT_TRUE(client.startReactor(local, port, 1));

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Sends every 200 µs from a thread that never touches the event loop, racing each replacement.
    std::thread sender([&] {
        while (!stop) {
            CTask_FormData task;
            task.url = "/tick";
            client.sendAsync(task);
            sent.fetch_add(1);
            QThread::usleep(200);
        }
    });
    QList<QPointer<QVXC::TcpReactor>> replaced;
    // 15 replacements, each followed by 20 ms of events. Each outgoing reactor is recorded so its
    // deletion can be checked.
    for (int i = 0; i < 15; ++i) {
        replaced.append(client.reactor().data());
        EXPECT_TRUE(client.startReactor(local, port, 1));
        serveFor(20);
    }
    // The last reactor is up for good: sends reach the server again.
    const int before = ticks.load();
    // After the last replacement, more than five further ticks must arrive within 10 s.
    ASSERT_TRUE(qntest::waitFor([&] { return ticks.load() > before + 5; }, 10000));
    stop = true;
    sender.join();

    EXPECT_GT(sent.load(), 0);
    // Every replaced reactor is eventually deleted while events are served.
    EXPECT_TRUE(settle([&] {
        for (const auto& r : replaced)
            if (!r.isNull())
                return false;
        return true;
    }));
}

}  // namespace
