// Requests per second and latency of the HTTP engine under wrk (Debian's
// /usr/bin/wrk) on 127.0.0.1: 64 keep-alive connections on a read route
// (never refused as a repeat), answered on the worker thread and, as a second
// row, after the hop to the GUI thread; the same read answered on the poll
// thread (a route that never blocks); a further row runs a route admitted one
// at a time with the same-URL limit on and reports its share of 503 answers.
// In the same run the anchor: the plain single-threaded C server of the API
// bench (bench_remote_plain_http) answering with the engine's own bytes. wrk's
// non-2xx count is always printed, and the goal line of the worker row: at
// least the anchor's requests per second, a p99 within twice its own, no
// answer other than 2xx.
//   bench_netcore_mongoose_wrk [seconds per row, default 5] [connections, default 64]
//                              [wrk threads, default 4]
#include <atomic>
#include <cstdio>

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

#include "freeport.h"
#include "httpbusiness_mg.h"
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
        CLimit_List_WorkingUrl guard(reactor.data(), formdata.tfmdata.uri);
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
    void answer(const CTask_FormData_Mongoose& formdata)
    {
        CTask_FormData_Mongoose reply;
        reply.inherit(formdata);
        reply.tfmdata.device_id = QStringLiteral("BENCH");
        reply.addAccessControl();
        reply.tfmdata.json = QJsonObject{{"runstate", 1}, {"allnum", 12345}, {"failnum", 7}};
        reactor->finishWorkAction(reply);
        ++answered;
    }
};

using benchwrk::WrkResult;
using benchwrk::runWrk;

void printRow(const char* name, const WrkResult& r)
{
    std::printf("%-40s %10.0f %9.0f %9.0f %9.0f %9.0f %10lld %9lld %6.1f%%  %s\n", name, r.requestsPerSecond,
                r.latencyUs[0], r.latencyUs[1], r.latencyUs[2], r.latencyUs[3], r.requests, r.non2xx,
                r.requests ? 100.0 * double(r.non2xx) / double(r.requests) : 0.0, qPrintable(r.socketErrors));
    std::fflush(stdout);
}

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One info line per request would time the logger, not the engine.
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.netcore.mongoose.info=false"));
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int connections = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 64;
    const int threads = qMin(connections, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 4);

    const quint16 port = qntest::freeTcpPort();
    const QTemporaryDir cache;
    BenchServer server(HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                              cache.path()});
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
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

    struct Row
    {
        const char* name;
        const char* path;
        bool limit;
    };
    const Row rows[] = {
        {"worker thread, read route", "/bench/worker", true},
        {"poll thread, read route", "/bench/inline", true},
        {"GUI-thread hop, read route", "/bench/gui", true},
        {"worker thread, one at a time, limit on", "/bench/once", true},
    };
    std::printf("HTTP engine under wrk: 127.0.0.1, %d keep-alive connections, %d wrk threads, %d s per row, "
                "%d cores, answer %d bytes\n",
                connections, threads, seconds, QThread::idealThreadCount(), answer.size());
    std::printf("%-40s %10s %9s %9s %9s %9s %10s %9s %7s  %s\n", "row", "req/s", "p50 us", "p75 us",
                "p90 us", "p99 us", "requests", "non-2xx", "503 %", "socket errors");
    int failures = 0;
    WrkResult engine;
    WrkResult pollThread;
    for (const Row& row : rows) {
        server.reactor->set_limit_onlyurl(row.limit);
        runWrk(port, QString::fromLatin1(row.path), 1, connections, threads);  // warm-up
        const qint64 before = server.answered;
        const WrkResult r = runWrk(port, QString::fromLatin1(row.path), seconds, connections, threads);
        const qint64 handled = server.answered - before;
        if (!r.ok) {
            std::printf("%-40s wrk failed:\n%s\n", row.name, qPrintable(r.raw));
            ++failures;
            continue;
        }
        // The figures must come from answers the handler made.
        const qint64 served = r.requests - r.non2xx;
        if (handled < served) {
            std::printf("%-40s inconsistent: %lld served by wrk's count, %lld by the handler, %lld non-2xx\n",
                        row.name, served, handled, r.non2xx);
            ++failures;
        }
        printRow(row.name, r);
        if (&row == &rows[0])
            engine = r;
        if (&row == &rows[1])
            pollThread = r;
    }

    // The anchor, beside this program; built with the API benches.
    const QTemporaryDir anchorFolder;
    const quint16 plainPort = qntest::freeTcpPort();
    QProcess plain;
    if (!benchwrk::startPlainServer(&plain, plainPort, anchorFolder.path() + QStringLiteral("/answer.http"),
                                    answer)) {
        std::fprintf(stderr, "the plain server (bench_remote_plain_http) did not start\n");
        return 1;
    }
    runWrk(plainPort, QStringLiteral("/bench/worker"), 1, connections, threads);  // warm-up
    const WrkResult anchor = runWrk(plainPort, QStringLiteral("/bench/worker"), seconds, connections, threads);
    plain.kill();
    plain.waitForFinished(2000);
    if (!anchor.ok) {
        std::printf("%-40s wrk failed:\n%s\n", "plain single-threaded C server", qPrintable(anchor.raw));
        ++failures;
    } else {
        printRow("plain single-threaded C server (anchor)", anchor);
    }
    benchwrk::printGoal("engine, worker thread", engine, anchor, 1.0, 2.0);
    benchwrk::printGoal("engine, poll thread", pollThread, anchor, 1.0, 2.0);
    return failures ? 1 : 0;
}

#include "httpserver_bench.moc"
