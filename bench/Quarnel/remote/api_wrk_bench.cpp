// Requests per second and latency of the API route get_product_infos as the
// station serves it (the real server and the frame of its station routes;
// a read holds no working-URL mark), under wrk (/usr/bin/wrk) with 64
// keep-alive connections on 127.0.0.1, with the same-URL limit off and on
// (which reads no longer feel; the rows show it); in the same
// run the anchor: a plain single-threaded C server (bench_remote_plain_http,
// one epoll loop, keep-alive) answering with the very bytes the station
// answered. wrk's non-2xx count is printed for every row, and the goal line:
// at least the anchor's requests per second, a p99 within twice its own and
// no answer other than 2xx.
//   bench_remote_api_wrk [seconds per row, default 5] [connections, default 64]
//                        [wrk threads, default 4]
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include "freeport.h"
#include "globals.h"
#include "networkapi_server.h"
#include "networkhubapi.h"
#include "wrkrun.h"

namespace {

const QString kPath = QStringLiteral("/v18/http/get_product_infos");

// Only what the frame and the route ask of the hub.
class BenchHub : public NetworkHubApi
{
public:
    explicit BenchHub(const QString& workspace) : _workspace(workspace) {}
    QWidget* gpNetDialog() const override { return nullptr; }
    void sndRecordOperate(const QJsonObject&) override {}
    bool device_workapifunc() const override { return true; }
    QString devicename() const override { return QStringLiteral("Press 4"); }
    QString workspace() const override { return _workspace; }
    QJsonObject lastDetectInfo(QString*) const override { return QJsonObject(); }
    void add_PeriodRecord_Picture(int, int, bool, const QString&) override {}
    void insertRoiCache(const QString&, const param_roi&) override {}
    void start_PeriodRecord() override {}
    void finish_PeriodRecord() override {}
    void sndAlarmStartTiming(int) override {}
    void sndAlarmFinishTiming() override {}
    void setAlarmMark(int) override {}
    void syncTempList(const QJsonObject&) override {}
    void clearCycleCache() override {}
    int execNetDialog() override { return 0; }
    int openVersionDialog(QWidget*) override { return 0; }

private:
    QString _workspace;
};

using benchwrk::WrkResult;

WrkResult runWrk(quint16 port, int seconds, int connections, int threads)
{
    return benchwrk::runWrk(port, kPath, seconds, connections, threads);
}

// One request, as wrk sends it, served through this thread's event loop: the
// station's whole answer, head and body.
QByteArray fetchOnce(quint16 port)
{
    QTcpSocket socket;
    QByteArray got;
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET " + kPath.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        got += socket.readAll();
        const int headEnd = got.indexOf("\r\n\r\n");
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Content-Length: (\\d+)\r\n")).match(QString::fromLatin1(got));
        if (headEnd >= 0 && m.hasMatch() && got.size() >= headEnd + 4 + m.captured(1).toInt())
            loop.quit();
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    return got;
}

void printRow(const char* name, const WrkResult& r)
{
    if (!r.ok) {
        std::printf("%-40s wrk failed:\n%s\n", name, qPrintable(r.raw));
        return;
    }
    std::printf("%-40s %10.0f %9.0f %9.0f %9.0f %9.0f %10lld %9lld  %s\n", name, r.requestsPerSecond,
                r.latencyUs[0], r.latencyUs[1], r.latencyUs[2], r.latencyUs[3], r.requests, r.non2xx,
                qPrintable(r.socketErrors));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One info line per request would time the logger, not the server.
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.netcore.mongoose.info=false"));
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int connections = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 64;
    const int threads = qMin(connections, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 4);

    const QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    gDeviceID = QStringLiteral("QN-BENCH-0001");
    numCamera = 2;
    BenchHub hub(folder.path() + QLatin1Char('/'));
    const quint16 port = qntest::freeTcpPort();
    HttpBusiness_MG_Config config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                  folder.path() + QStringLiteral("/cache")};
    NetWorkApi_Server server(config, &hub);
    if (!server.init()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    const QByteArray answer = fetchOnce(port);
    if (!answer.startsWith("HTTP/1.1 200 OK\r\n") || !answer.contains("\"device_sn\":\"QN-BENCH-0001\"")) {
        std::fprintf(stderr, "get_product_infos does not answer as expected:\n%s\n", answer.constData());
        return 1;
    }
    std::printf("get_product_infos under wrk: 127.0.0.1, %d keep-alive connections, %d wrk threads, %d s per row, "
                "%d cores, answer %d bytes\n",
                connections, threads, seconds, QThread::idealThreadCount(), answer.size());
    std::printf("%-40s %10s %9s %9s %9s %9s %10s %9s  %s\n", "row", "req/s", "p50 us", "p75 us", "p90 us",
                "p99 us", "requests", "non-2xx", "socket errors");

    int failures = 0;
    WrkResult station[2];  // same-URL limit off, on
    for (const bool limit : {false, true}) {
        server.reactor->set_limit_onlyurl(limit);
        runWrk(port, 1, connections, threads);  // warm-up
        const WrkResult r = runWrk(port, seconds, connections, threads);
        printRow(limit ? "station, same-URL limit on" : "station, same-URL limit off", r);
        if (!r.ok)
            ++failures;
        station[limit ? 1 : 0] = r;
    }

    // The anchor, beside this program.
    const quint16 plainPort = qntest::freeTcpPort();
    QProcess plain;
    if (!benchwrk::startPlainServer(&plain, plainPort, folder.path() + QStringLiteral("/answer.http"), answer)) {
        std::fprintf(stderr, "the plain server did not start\n");
        return 1;
    }
    if (fetchOnce(plainPort) != answer) {
        std::fprintf(stderr, "the plain server does not answer the station's bytes\n");
        ++failures;
    }
    runWrk(plainPort, 1, connections, threads);  // warm-up
    const WrkResult anchor = runWrk(plainPort, seconds, connections, threads);
    printRow("plain single-threaded C server (anchor)", anchor);
    plain.kill();
    plain.waitForFinished(2000);
    if (!anchor.ok)
        ++failures;
    if (station[0].ok && anchor.ok)
        std::printf("station / anchor, same-URL limit off: %.2fx, on: %.2fx\n",
                    station[0].requestsPerSecond / anchor.requestsPerSecond,
                    station[1].requestsPerSecond / anchor.requestsPerSecond);
    // The station runs with the limit on; reads are never refused by it.
    benchwrk::printGoal("get_product_infos (same-URL limit on)", station[1], anchor, 1.0, 2.0);
    return failures ? 1 : 0;
}
