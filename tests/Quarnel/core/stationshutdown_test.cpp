#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "globals.h"
#include "logmanager.h"
#include "maininit.h"
#include "stationfolder.h"
#include "platformmode.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "testsupport.h"

namespace {

// Everything glog wrote into a program folder's log folder.
QByteArray glogText(const QString& programDir)
{
    QByteArray text;
    const QDir logs(QDir(programDir).filePath(QStringLiteral("cnt_net/workspace/log")));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

TEST(StationShutdown, RequestBeforeTheLoopRunsTheStepsInOrderOnceAtExec)
{
    StationShutdown shutdown;
    QStringList ran;
    shutdown.addStep("image saver", [&] { ran << "image saver"; });
    shutdown.addStep("databases", [&] { ran << "databases"; });

    shutdown.slotRequestExit(3);
    EXPECT_TRUE(shutdown.isRequested());
    EXPECT_TRUE(ran.isEmpty());  // start-up goes on first
    shutdown.slotRequestExit(5);

    // Had exec() entered the loop, only this would end it.
    QTimer::singleShot(10000, &shutdown, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(shutdown.exec(), 3);
    EXPECT_EQ(ran, (QStringList{"image saver", "databases"}));
    EXPECT_TRUE(shutdown.stepsDone());
}

// The station's own order: signals watched, then the log manager (glog).
// Args: the signal ("TERM", "INT", "SEGV").
QN_TEST_CHILD(StopBySignal)
{
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    StationShutdown shutdown;
    if (!shutdown.watchTerminationSignals())
        return 2;
    LogManager_Config config;
    config.logDir = QStringLiteral("./cnt_net/workspace/log/");
    config.stdoutDir = QStringLiteral("./cnt_net/workspace/log_stdout/");
    config.logtostderr = false;
    LogManager::__instance = new LogManager(config);

    shutdown.addStep("first", [] { std::printf("step first\n"); });
    shutdown.addStep("second", [] { std::printf("step second\n"); });

    const QString which = args.value(0);
    const int signo = which == QLatin1String("INT") ? SIGINT : which == QLatin1String("SEGV") ? SIGSEGV : SIGTERM;
    std::thread sender;
    QTimer::singleShot(50, [&] {
        if (signo == SIGSEGV)
            std::raise(SIGSEGV);
        // From outside the GUI thread, as a service manager's signal may land.
        sender = std::thread([signo] { ::kill(::getpid(), signo); });
    });
    const int code = shutdown.exec();
    if (sender.joinable())
        sender.join();
    std::printf("main returns %d\n", code);
    std::fflush(stdout);
    return code;
}

// SIGTERM went to glog's failure handler: a stop by the service manager was
// logged as a crash and nothing was written out.
TEST(StationShutdown, TermAndIntEndTheProgramInOrderNotAsACrash)
{
    for (const char* signal : {"TERM", "INT"}) {
        qntest::TempProgramDir dir;
        const qntest::ChildResult r = qntest::runChild("StopBySignal", {signal}, dir.path(), 60000);
        const QByteArray log = glogText(dir.path());
        EXPECT_TRUE(r.finished) << signal;
        EXPECT_EQ(r.exitCode, 0) << signal << ": " << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("step first\nstep second\nmain returns 0\n"))
            << signal << ": " << r.output.toStdString();
        EXPECT_TRUE(log.contains(QByteArray("SIG") + signal + " - ending the program in order"))
            << signal << ": " << log.toStdString();
        EXPECT_FALSE(log.contains(QByteArray("*** SIG") + signal)) << signal << ": " << log.toStdString();
        EXPECT_FALSE(log.contains("received by PID")) << signal;
    }
}

TEST(StationShutdown, RealCrashesStayWithGlogsFailureHandler)
{
    qntest::TempProgramDir dir;
    const qntest::ChildResult r = qntest::runChild("StopBySignal", {"SEGV"}, dir.path(), 60000);
    EXPECT_NE(r.exitCode, 0) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("step first"));
    const QByteArray log = glogText(dir.path());
    EXPECT_TRUE(log.contains("*** SIGSEGV")) << log.toStdString();
    EXPECT_TRUE(log.contains("received by PID")) << log.toStdString();
}

// A desk-mode reboot asked during start-up, before main's loop: main's loop
// is not entered, the steps run at exec and main returns 0.
QN_TEST_CHILD(DeskRebootDuringStartUp)
{
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    SystemActions::install(nullptr);
    PlatformMode::setStationMode(false);
    StationShutdown shutdown;
    shutdown.takeSystemEnds();
    shutdown.addStep("flush", [] { std::printf("step flush\n"); });
    SystemActions::instance().reboot();
    std::printf("start-up went on\n");
    // Only ends main's loop if it was entered.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    const int code = shutdown.exec();
    std::printf("exec returned %d\n", code);
    return code;
}

TEST(StationShutdown, DeskRebootDuringStartUpEndsTheProgramInOrder)
{
    qntest::TempProgramDir dir;
    const qntest::ChildResult r = qntest::runChild("DeskRebootDuringStartUp", {}, dir.path(), 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("start-up went on\nstep flush\nexec returned 0\n")) << r.output.toStdString();
}

// A reboot or power-off that failed in station mode left the station running
// with its databases closed. Now the steps run, then the operator is told,
// then main returns the failure's code; before main's loop as inside it.
TEST(StationShutdown, FailedRebootOrPowerOffRunsTheStepsTellsTheOperatorAndEnds)
{
    main_init();
    struct Row
    {
        const char* name;
        bool inLoop;
        bool reboot;
        int row;
    };
    const Row rows[] = {
        {"reboot during start-up", false, true, 710},
        {"reboot from the loop", true, true, 710},
        {"power-off from the loop", true, false, 711},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qntest::StationModeActions stationMode(&qntest::actions());
        qntest::commands().reset();
        qntest::commands().setOutput(row.reboot ? "reboot" : "init", "Failed to talk to init daemon.", 1);
        QStringList log;
        {
            StationShutdown shutdown;
            shutdown.takeSystemEnds();
            shutdown.addStep("cycle", [&] { log << "cycle"; });
            shutdown.addStep("databases", [&] {
                log << "databases";
                log << qntest::prompts().shownTexts();
            });
            qntest::prompts().expectMessage();
            const auto act = [&row] {
                if (row.reboot)
                    SystemActions::instance().reboot();
                else
                    SystemActions::instance().powerOff();
            };
            if (row.inLoop) {
                QTimer::singleShot(0, &shutdown, act);
            } else {
                act();
                EXPECT_TRUE(shutdown.isRequested());
                EXPECT_TRUE(log.isEmpty()) << "start-up goes on first";
            }
            QTimer::singleShot(10000, &shutdown, [] { QCoreApplication::exit(99); });
            EXPECT_EQ(shutdown.exec(), SystemActions::kFailedActionExitCode);
        }
        EXPECT_EQ(log, (QStringList{"cycle", "databases"}));
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(row.row)});
        EXPECT_FALSE(lanStr(row.row).isEmpty());
        qntest::prompts().verifyAndReset();
        // The handler went with the object: a failure is only logged now.
        qntest::commands().reset();
        SystemActions::instance().reboot();
    }
}

// The real program, in desk mode in a program folder of its own.
TEST(ApplicationStop, ApplicationEndsInOrderOnTermAndInt)
{
    const QString program = qntest::buildDir() + QStringLiteral("/bin/application");
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    for (const int signo : {SIGTERM, SIGINT}) {
        const std::string name = signo == SIGTERM ? "SIGTERM" : "SIGINT";
        // A program folder as installed (a folder without "PARAM.db" stops
        // start-up at the operator's message box), in desk mode, Modbus on
        // loopback, no board device.
        apptest::StationFolder folder(false);
        ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
        ASSERT_TRUE(folder.startApplication(QStringLiteral("offscreen"))) << name;
        QProcess& app = folder.application();
        const bool up = folder.waitForLog("waiting in the event loop", 60000);
        ASSERT_TRUE(up) << name << ": " << app.readAll().toStdString() << folder.log().toStdString();

        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), signo), 0) << name;
        const bool ended = app.waitForFinished(60000);
        ASSERT_TRUE(ended) << name;
        const QByteArray log = folder.log();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(app.exitCode(), 0) << name << ": " << app.readAll().toStdString();
        // The window's flush ran before the loop was left.
        EXPECT_TRUE(log.contains("shutdown step done: FLushAll")) << name << ": " << log.toStdString();
        EXPECT_LT(log.indexOf("shutdown step done: FLushAll"), log.indexOf("event loop left, exit code 0"))
            << name << ": " << log.toStdString();
        EXPECT_TRUE(log.contains("event loop left, exit code 0")) << name << ": " << log.toStdString();
        EXPECT_FALSE(log.contains(QByteArray::fromStdString("*** " + name))) << name << ": " << log.toStdString();
        EXPECT_FALSE(log.contains("received by PID")) << name;
        EXPECT_TRUE(QFileInfo(folder.filePath("deskroot")).isDir()) << name;
    }
}

}  // namespace
