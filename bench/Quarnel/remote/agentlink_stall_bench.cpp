// The longest stall of the GUI thread while the monitor agent is absent: the
// link ticks every second, fails to connect and restarts the agent with its
// back-off, while a 5 ms probe timer notes the longest gap between two of its
// firings. Goal: under 250 ms in every minute.
//
//   bench_remote_agent_stall [--seconds N]   (default 60)
//
// Nothing of the host is touched: the program folder is a temporary one, the
// agent port a free loopback port nobody listens on, and every command the
// link runs is replaced by "/bin/true" (started as a real process, so the
// cost of starting programs is in the figures).
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>

#include <atomic>
#include <cstdio>

#include "commandrunner.h"
#include "platformpaths.h"
#include "qvx_netmn.h"
#include "stationsettings.h"
#include "viewwatch2morvy.h"

namespace {

class TrueRunner : public CommandRunner
{
public:
    CommandResult run(const QString&, const QStringList&, int timeoutMs, const QString&) override
    {
        ++runs;
        QProcess process;
        process.start(QStringLiteral("/bin/true"), QStringList());
        CommandResult result;
        result.started = process.waitForStarted(timeoutMs);
        result.finished = result.started && process.waitForFinished(timeoutMs);
        result.exitCode = result.finished ? process.exitCode() : -1;
        return result;
    }
    bool runDetached(const QString&, const QStringList&, const QString&) override
    {
        ++starts;
        return QProcess::startDetached(QStringLiteral("/bin/true"), QStringList());
    }
    std::atomic<int> runs{0};
    std::atomic<int> starts{0};
};

quint16 unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 60;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = qMax(1, args.at(at + 1).toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    QDir::setCurrent(dir.path());
    PlatformPaths::setProgramDir(dir.path());
    PlatformPaths::setRoot(dir.path());

    TrueRunner runner;
    CommandRunner::install(&runner);

    StationSettings settings;
    settings.setValue(QLatin1String(StationSettings::kAgentPort), int(unusedPort()));
    settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), dir.path());
    QVX_NETMN hub(settings);
    ViewWatch2MORVY link(&hub, settings);
    AgentLinkApi::install(&link);
    hub.setWorkTask(true, false, false);

    qint64 worstMs = 0;
    qint64 worstThisMinute = 0;
    QElapsedTimer sinceProbe;
    QElapsedTimer total;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 gap = sinceProbe.restart();
        worstThisMinute = qMax(worstThisMinute, gap);
        worstMs = qMax(worstMs, gap);
    });

    std::printf("agent absent, %d s, probe every 5 ms\n", seconds);
    QElapsedTimer initTime;
    initTime.start();
    link.init();
    const qint64 initMs = initTime.elapsed();
    sinceProbe.start();
    total.start();
    probe.start();

    QTimer minute;
    minute.setInterval(qMin(seconds, 60) * 1000);
    int minuteNo = 0;
    QObject::connect(&minute, &QTimer::timeout, [&] {
        ++minuteNo;
        std::printf("period %d: longest probe gap %lld ms (ticks %llu, starts %d, kills %d)\n", minuteNo,
                    static_cast<long long>(worstThisMinute), static_cast<unsigned long long>(link.ticks()),
                    runner.starts.load(), runner.runs.load());
        std::fflush(stdout);
        worstThisMinute = 0;
    });
    minute.start();
    QTimer::singleShot(seconds * 1000 + 50, &app, &QApplication::quit);
    app.exec();

    link.waitForCommands(10000);
    std::printf("init on the GUI thread: %lld ms\n", static_cast<long long>(initMs));
    std::printf("longest GUI-thread stall: %lld ms over %lld ms (goal < 250 ms); agent starts %d, kills %d\n",
                static_cast<long long>(worstMs), static_cast<long long>(total.elapsed()), runner.starts.load(),
                runner.runs.load());
    AgentLinkApi::install(nullptr);
    CommandRunner::install(nullptr);
    // The link must have ticked and tried to start the agent, or nothing was timed.
    if (link.ticks() + 2 < quint64(seconds) || runner.starts.load() < 1 || link.isAllowSnd_2_VW() != -2) {
        std::printf("the link did not run: ticks %llu, starts %d\n", static_cast<unsigned long long>(link.ticks()),
                    runner.starts.load());
        return 3;
    }
    return worstMs < 250 ? 0 : 1;
}
