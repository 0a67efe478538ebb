// Requests per second and latency of the HTTP engine under wrk (Debian's
// /usr/bin/wrk) on 127.0.0.1: 64 keep-alive connections on a read route
// (never refused as a repeat) answered on the poll thread, on a worker
// thread and after the hop to the GUI thread; a further row runs a route
// admitted one at a time with the same-URL limit on and reports its share of
// 503 answers. The anchor, run before and after those rows: the plain
// single-threaded C server of the API bench (bench_remote_plain_http)
// answering with the engine's own bytes. The engine runs with the station's
// log handler, so the per-request "[MG_RECV]" line costs what it costs on
// the station. The server's poll thread and the plain server run on a core
// of their own, the engine's other threads on two more, wrk on two others;
// beside req/s and p99 each row prints the CPU time the serving thread spent
// per request, and the process's heap allocations per request. Goal lines,
// against the mean of the two anchor runs: the poll-thread row at least
// 0.85x the anchor's requests per second with a p99 within 1.5x its own,
// the worker row 0.70x and 2x; no answer but 2xx.
// Last, what the "[MG_RECV]" line costs the poll thread on its own core, at
// the poll row's rate, the log handler writing meanwhile: under 1 us a line,
// every line in the log.
//   bench_netcore_mongoose_wrk [seconds per row, default 5] [connections, default 64]
//                              [wrk threads, default 2] [cores P/O,O/W,W, default 3/4,5/1,2; "none"]
//                              [engine rows to run, default poll,worker,gui,once]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include "alloccount.h"
#include "freeport.h"
#include "httpbusiness_mg.h"
#include "httprecvlog_mg.h"
#include "stationlog.h"
#include "wrkrun.h"

namespace {

class BenchServer : public HttpBusiness_MG
{
    Q_OBJECT

public:
    using HttpBusiness_MG::HttpBusiness_MG;
    // Workers call into this class: they stop before its members go.
    ~BenchServer() override { reactor->stopEngine(); }
    std::atomic<qint64> answered{0};

public slots:
    // On the worker thread; a read holds no working-URL mark, as the API's reads.
    void bench_worker(const CTask_FormData_Mongoose& formdata) { answer(formdata); }
    // Admitted one at a time, holding the mark while it answers.
    void bench_once(const CTask_FormData_Mongoose& formdata)
    {
        CLimit_List_WorkingUrl guard(reactor.data(), formdata);
        answer(formdata);
    }
    void WITH_REGISTER_bench_worker()
    {
        reactor->map_urlfunc.insert(QStringLiteral("/bench/worker"),
                                    [this](const CTask_FormData_Mongoose& r) { bench_worker(r); });
        reactor->map_urladmission.insert(QStringLiteral("/bench/worker"), HttpReactor_MG::UrlAdmission::Shared);
        reactor->map_urlfunc.insert(QStringLiteral("/bench/once"),
                                    [this](const CTask_FormData_Mongoose& r) { bench_once(r); });
        // The same read answered on the poll thread, with no hand-over to a worker.
        reactor->map_urlfunc.insert(QStringLiteral("/bench/inline"),
                                    [this](const CTask_FormData_Mongoose& r) { bench_worker(r); });
        reactor->map_urladmission.insert(QStringLiteral("/bench/inline"), HttpReactor_MG::UrlAdmission::Shared);
        reactor->map_urldispatch.insert(QStringLiteral("/bench/inline"), HttpReactor_MG::UrlDispatch::PollThread);
    }

    // Hops to the GUI thread first, as the station routes do.
    void bench_gui(const CTask_FormData_Mongoose& formdata)
    {
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, "bench_gui", Qt::QueuedConnection,
                                      Q_ARG(CTask_FormData_Mongoose, formdata));
            return;
        }
        answer(formdata);
    }
    void WITH_REGISTER_bench_gui()
    {
        reactor->map_urlfunc.insert(QStringLiteral("/bench/gui"),
                                    [this](const CTask_FormData_Mongoose& r) { bench_gui(r); });
        reactor->map_urladmission.insert(QStringLiteral("/bench/gui"), HttpReactor_MG::UrlAdmission::Shared);
    }

private:
    // As a polled read of the station answers: its envelope kept as bytes.
    void answer(const CTask_FormData_Mongoose& formdata)
    {
        CTask_FormData_Mongoose reply;
        reply.inherit(formdata);
        reply.tfmdata.device_id = QStringLiteral("BENCH");
        reply.addAccessControl();
        reply.tfmdata.content_type = QStringLiteral("application/json");
        reply.tfmdata.body = _envelope;
        reactor->finishWorkAction(reply);
        ++answered;
    }

    const QByteArray _envelope = HttpReactor_MG::jsonEnvelope(
        0, QStringLiteral("OK"),
        QJsonDocument(QJsonObject{{"runstate", 1}, {"allnum", 12345}, {"failnum", 7}}).toJson(QJsonDocument::Compact));
};

using benchwrk::WrkResult;
using benchwrk::runWrk;

// One request as wrk sends it, through the event loop: the engine's whole
// answer, which must be the envelope (empty otherwise).
QByteArray answerOf(quint16 port, const QString& path)
{
    QTcpSocket socket;
    QByteArray got;
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        got += socket.readAll();
        if (got.endsWith("}}"))
            loop.quit();
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    const bool envelope = got.startsWith("HTTP/1.1 200 OK\r\n") && got.contains("Device-ID: BENCH\r\n") &&
                          got.endsWith("{\"code\":0,\"msg\":\"OK\",\"result\":{\"allnum\":12345,\"failnum\":7,"
                                       "\"runstate\":1}}");
    return envelope ? got : QByteArray();
}

// What adding the "[MG_RECV]" line of a request costs the thread that adds
// it, on `core` (none: where it runs), `perSecond` lines a second in batches,
// while the log's own thread hands them to the station's handler.
struct LineCost
{
    double meanNs = 0;
    double worstBatchNs = 0;  // the slowest batch's mean
    qint64 lines = 0;
};

LineCost recvLineCost(int core, double perSecond)
{
    LineCost cost;
    std::thread measuring([&] {
        if (core >= 0 && !benchwrk::pinThread(0, {core}))
            return;
        HttpRecvLog_MG log;
        constexpr int kBatch = 500;
        constexpr int kBatches = 400;
        const auto spacing = std::chrono::nanoseconds(qint64(1e9 * kBatch / std::max(perSecond, 1000.0)));
        auto next = std::chrono::steady_clock::now();
        double totalNs = 0;
        for (int b = 0; b < kBatches; ++b) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i)
                log.add("/bench/logcost", i % 1000);
            const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
            totalNs += ns;
            cost.worstBatchNs = std::max(cost.worstBatchNs, ns / kBatch);
            cost.lines += kBatch;
            next += spacing;
            std::this_thread::sleep_until(next);
        }
        log.flush();
        cost.meanNs = totalNs / double(cost.lines);
    });
    measuring.join();
    return cost;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int connections = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 64;
    const int threads = qMin(connections, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2);
    const benchwrk::BenchCores cores = benchwrk::parseCores(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());
    // Every thread made from here on starts on the other server cores.
    if (!benchwrk::pinThread(0, cores.others)) {
        std::fprintf(stderr, "cannot pin to the cores %s\n", qPrintable(cores.text()));
        return 2;
    }

    const QTemporaryDir folder;
    // What the station logs per request, through its own handler.
    const auto log = benchlog::installStationLog(folder.path());

    const quint16 port = qntest::freeTcpPort();
    BenchServer server(HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                              folder.path() + QStringLiteral("/cache")});
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    const pid_t pollThread = benchwrk::threadNamed("HttpReactor_MG");
    if (pollThread == 0 || (cores.pinned() && !benchwrk::pinThread(pollThread, {cores.poll}))) {
        std::fprintf(stderr, "the engine's poll thread was not found or not pinned\n");
        return 1;
    }
    QByteArray answer;
    for (const char* path : {"/bench/worker", "/bench/inline", "/bench/gui", "/bench/once"}) {
        answer = answerOf(port, QString::fromLatin1(path));
        if (answer.isEmpty()) {
            std::fprintf(stderr, "%s does not answer as expected\n", path);
            return 1;
        }
    }

    // The anchor, beside this program; built with the API benches.
    const quint16 plainPort = qntest::freeTcpPort();
    QProcess plain;
    if (!benchwrk::startPlainServer(&plain, plainPort, folder.path() + QStringLiteral("/answer.http"), answer,
                                    cores.poll)) {
        std::fprintf(stderr, "the plain server (bench_remote_plain_http) did not start\n");
        return 1;
    }
    const qint64 plainPid = plain.processId();

    benchwrk::printIntro("HTTP engine", connections, threads, seconds, cores, answer.size());
    int failures = 0;
    const auto anchorRun = [&](const char* name) {
        const WrkResult r = benchwrk::runRow(name, plainPort, QStringLiteral("/bench/worker"), seconds, connections,
                                             threads, cores.wrk, plainPid, plainPid);
        if (!r.ok)
            ++failures;
        return r;
    };
    const WrkResult anchorBefore = anchorRun("plain single-threaded C server (anchor)");

    struct Row
    {
        const char* key;
        const char* name;
        const char* path;
        bool limit;
    };
    const Row rows[] = {
        {"poll", "engine, poll thread, read route", "/bench/inline", true},
        {"worker", "engine, worker thread, read route", "/bench/worker", true},
        {"gui", "engine, GUI-thread hop, read route", "/bench/gui", true},
        {"once", "engine, worker, one at a time, limit on", "/bench/once", true},
    };
    const QStringList chosen =
        (argc > 5 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("poll,worker,gui,once")).split(QLatin1Char(','));
    WrkResult results[4];
    qint64 sent = 0;
    for (int i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        if (!chosen.contains(QLatin1String(row.key)))
            continue;
        server.reactor->set_limit_onlyurl(row.limit);
        const WrkResult warm = runWrk(port, QString::fromLatin1(row.path), 1, connections, threads, cores.wrk);
        const qint64 before = server.answered;
        const std::uint64_t allocationsBefore = benchalloc::allocations();
        const double cpuBefore = benchwrk::threadCpuUs(getpid(), pollThread);
        const WrkResult r = runWrk(port, QString::fromLatin1(row.path), seconds, connections, threads, cores.wrk);
        const double cpuAfter = benchwrk::threadCpuUs(getpid(), pollThread);
        const std::uint64_t allocations = benchalloc::allocations() - allocationsBefore;
        const qint64 handled = server.answered - before;
        sent += warm.requests + r.requests;
        if (!r.ok) {
            benchwrk::printRow(row.name, r, -1);
            ++failures;
            continue;
        }
        // The figures must come from answers the handler made.
        const qint64 served = r.requests - r.non2xx;
        if (handled < served) {
            std::printf("%-44s inconsistent: %lld served by wrk's count, %lld by the handler, %lld non-2xx\n",
                        row.name, served, handled, r.non2xx);
            ++failures;
        }
        benchwrk::printRow(row.name, r, cpuBefore < 0 || cpuAfter < 0 ? -1 : cpuAfter - cpuBefore);
        std::printf("%-44s heap allocations per request (whole process): %.1f\n", "",
                    r.requests > 0 ? double(allocations) / double(r.requests) : 0.0);
        results[i] = r;
    }
    const WrkResult anchorAfter = anchorRun("plain single-threaded C server (anchor, again)");
    plain.kill();
    plain.waitForFinished(2000);

    // Every request was logged through the station's handler (the line may
    // reach the file after its answer, never not at all).
    server.reactor->stopEngine();
    const qint64 logged = benchlog::countLines(folder.path(), "[MG_RECV]");
    std::printf("\"[MG_RECV]\" lines in the station's log: %lld, requests answered to wrk: at least %lld\n", logged,
                sent);
    if (logged < sent) {
        std::printf("the engine did not log every request\n");
        ++failures;
    }
    const WrkResult anchor = benchwrk::meanOf(anchorBefore, anchorAfter);
    benchwrk::printGoal("engine, poll thread", results[0], anchor, 0.85, 1.5);
    benchwrk::printGoal("engine, worker thread", results[1], anchor, 0.70, 2.0);

    const double rate = results[0].ok ? results[0].requestsPerSecond : 50000.0;
    const LineCost line = recvLineCost(cores.poll, rate);
    const qint64 lineLogged = benchlog::countLines(folder.path(), "/bench/logcost body length");
    const bool lineMet = line.lines > 0 && line.meanNs < 1000.0 && lineLogged == line.lines;
    std::printf("\"[MG_RECV]\" line on the adding thread, %.0f lines/s: %.0f ns a line (slowest batch %.0f ns), "
                "%lld of %lld lines in the log\n",
                rate, line.meanNs, line.worstBatchNs, lineLogged, line.lines);
    std::printf("goal \"[MG_RECV]\" line: < 1 us a line, every line logged: %s\n", lineMet ? "met" : "missed");
    return failures ? 1 : 0;
}

#include "httpserver_bench.moc"
