// Requests per second and latency of the API route get_product_infos as the
// station serves it (the real server and the frame of its station routes,
// the same-URL limit on as on the station, the station's log handler
// installed), under wrk (/usr/bin/wrk) with 64 keep-alive connections on
// 127.0.0.1; around it, the anchor: a plain single-threaded C server
// (bench_remote_plain_http, one epoll loop, keep-alive) answering with the
// very bytes the station answered, run before and after. The server's poll
// thread and the plain server run on a core of their own, the other server
// threads on two more, wrk on two others; each row prints the serving
// thread's CPU time per request. A second station row runs while the
// detection cycle keeps the GUI thread busy (8 simulated colour cameras,
// a pass with new frames after another, the counters moving as each pass
// counts a cycle), where the station is built. Goal lines: the station row
// at least 0.85x the anchor's requests per second (mean of its two runs), no
// answer other than 2xx; the loaded row prints its p99 and has no answer
// other than 2xx either.
//   bench_remote_api_wrk [seconds per row, default 5] [connections, default 64]
//                        [wrk threads, default 2] [cores P/O,O/W,W, default 3/4,5/1,2; "none"]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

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
#include "stationlog.h"
#include "wrkrun.h"

#ifdef QUARNEL_API_BENCH_CYCLE
#include <QtWidgets/QApplication>

#include "stationbench.h"
#endif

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

}  // namespace

#ifdef QUARNEL_API_BENCH_CYCLE
// The detection cycle on the GUI thread, one pass with new frames on every
// camera after another, each counting a cycle as the station's counting
// does, while a row runs.
class CycleLoad
{
public:
    bool start(const QString& folder, QString* error) { return _station.start(folder, 8, 1280, 1024, error); }

    void run()
    {
        _passes = 0;
        _busyNs = 0;
        _started = std::chrono::steady_clock::now();
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] { pass(); });
        _timer.start();
    }
    void stop()
    {
        _timer.stop();
        QObject::disconnect(&_timer, nullptr, nullptr, nullptr);
        _wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - _started)
                      .count();
    }
    long passes() const { return _passes; }
    double busyShare() const { return _wallNs > 0 ? double(_busyNs) / double(_wallNs) : 0; }
    double msPerPass() const { return _passes > 0 ? double(_busyNs) / 1e6 / double(_passes) : 0; }

private:
    void pass()
    {
        const auto start = std::chrono::steady_clock::now();
        _station.triggerAll();
        _station.pass();
        for (int c = 0; c < numCamera; ++c) {
            gAllNum[c].fetchAndAddRelaxed(1);
            gAllCycleNum[c].fetchAndAddRelaxed(1);
        }
        _busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count();
        ++_passes;
    }

    stationbench::CycleStation _station;
    QTimer _timer;
    long _passes = 0;
    qint64 _busyNs = 0;
    qint64 _wallNs = 0;
    std::chrono::steady_clock::time_point _started;
};
#endif

int runBench(int argc, char** argv, const QString& folderPath)
{
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int connections = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 64;
    const int threads = qMin(connections, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2);
    const benchwrk::BenchCores cores = benchwrk::parseCores(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());
    // Every thread made from here on starts on the other server cores.
    if (!benchwrk::pinThread(0, cores.others)) {
        std::fprintf(stderr, "cannot pin to the cores %s\n", qPrintable(cores.text()));
        return 2;
    }

    struct
    {
        QString path() const { return _path; }
        QString _path;
    } folder{folderPath};
    const auto log = benchlog::installStationLog(folder.path());
#ifdef QUARNEL_API_BENCH_CYCLE
    // The window, its cameras and their threads live as long as the process.
    auto* cyclePointer = new CycleLoad;
    CycleLoad& cycle = *cyclePointer;
    QString cycleError;
    const QString stationFolder = folder.path() + QStringLiteral("/station");
    const bool cycleReady = QDir().mkpath(stationFolder) && cycle.start(stationFolder, &cycleError);
    if (!cycleReady) {
        std::fprintf(stderr, "the cycle does not run: %s\n", qPrintable(cycleError));
        return 1;
    }
#endif
    QDir::setCurrent(folder.path());
    gDeviceID = QStringLiteral("QN-BENCH-0001");
    numCamera = qMax(numCamera, 2);
    BenchHub hub(folder.path() + QLatin1Char('/'));
    const quint16 port = qntest::freeTcpPort();
    HttpBusiness_MG_Config config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                  folder.path() + QStringLiteral("/cache")};
    NetWorkApi_Server server(config, &hub);
    if (!server.init()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    const pid_t pollThread = benchwrk::threadNamed("HttpReactor_MG");
    if (pollThread == 0 || (cores.pinned() && !benchwrk::pinThread(pollThread, {cores.poll}))) {
        std::fprintf(stderr, "the engine's poll thread was not found or not pinned\n");
        return 1;
    }
    const QByteArray answer = fetchOnce(port);
    if (!answer.startsWith("HTTP/1.1 200 OK\r\n") || !answer.contains("\"device_sn\":\"QN-BENCH-0001\"")) {
        std::fprintf(stderr, "get_product_infos does not answer as expected:\n%s\n", answer.constData());
        return 1;
    }

    // The anchor, beside this program.
    const quint16 plainPort = qntest::freeTcpPort();
    QProcess plain;
    if (!benchwrk::startPlainServer(&plain, plainPort, folder.path() + QStringLiteral("/answer.http"), answer,
                                    cores.poll)) {
        std::fprintf(stderr, "the plain server did not start\n");
        return 1;
    }
    int failures = 0;
    if (fetchOnce(plainPort) != answer) {
        std::fprintf(stderr, "the plain server does not answer the station's bytes\n");
        ++failures;
    }
    const qint64 plainPid = plain.processId();

    benchwrk::printIntro("get_product_infos", connections, threads, seconds, cores, answer.size());
    // One measured run after a warm-up, with the CPU time of the thread that served it.
    const auto measured = [&](const char* name, quint16 at, qint64 pid, qint64 tid) {
        const WrkResult r = benchwrk::runRow(name, at, kPath, seconds, connections, threads, cores.wrk, pid, tid);
        if (!r.ok)
            ++failures;
        return r;
    };
    const WrkResult anchorBefore = measured("plain single-threaded C server (anchor)", plainPort, plainPid, plainPid);
    // The station runs with the limit on; reads are never refused by it.
    server.reactor->set_limit_onlyurl(true);
    const WrkResult station = measured("station, get_product_infos", port, getpid(), pollThread);
#ifdef QUARNEL_API_BENCH_CYCLE
    const qint64 countedBefore = gAllCycleNum[0].loadRelaxed();
    cycle.run();
    const WrkResult loaded = measured("station, GUI thread running the cycle", port, getpid(), pollThread);
    cycle.stop();
    // The answers moved with the counters the passes counted.
    const QByteArray after = fetchOnce(port);
    const bool followed =
        after.contains(QByteArray("\"detect_all\":") + QByteArray::number(gAllCycleNum[0].loadRelaxed()));
    std::printf("the cycle meanwhile: %ld passes with new frames on 8 cameras, %.1f ms each, the GUI thread busy "
                "%.0f%% of the row; counted cycles %lld, answered afterwards with them: %s\n",
                cycle.passes(), cycle.msPerPass(), 100.0 * cycle.busyShare(),
                gAllCycleNum[0].loadRelaxed() - countedBefore, followed ? "yes" : "no");
    if (cycle.passes() == 0 || !followed)
        ++failures;
#endif
    const WrkResult anchorAfter =
        measured("plain single-threaded C server (anchor, again)", plainPort, plainPid, plainPid);
    plain.kill();
    plain.waitForFinished(2000);
    const WrkResult anchor = benchwrk::meanOf(anchorBefore, anchorAfter);
    benchwrk::printGoal("get_product_infos", station, anchor, 0.85, 0);
#ifdef QUARNEL_API_BENCH_CYCLE
    benchwrk::printGoal("get_product_infos, GUI thread running the cycle", loaded, anchor, 0, 0);
#else
    std::printf("goal get_product_infos, GUI thread running the cycle: missed (no station in this build)\n");
#endif
    return failures ? 1 : 0;
}

int main(int argc, char** argv)
{
#ifdef QUARNEL_API_BENCH_CYCLE
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QTemporaryDir folder;
    const int result = runBench(argc, argv, folder.path());
    std::fflush(stdout);
#ifdef QUARNEL_API_BENCH_CYCLE
    // The station's window is never ended; neither is it here (its threads
    // and views end with the process), but its folder goes.
    QDir::setCurrent(QDir::tempPath());
    folder.remove();
    std::_Exit(result);
#else
    return result;
#endif
}
