/*
 * Checks SystemActions, HwAccess and NetRoutes in desk mode, which every test starts in, and in
 * station mode. The end-of-run path ends the process, so it runs in a child started by
 * qntest::runChild, while in-process tests use RealActions, which records exitProcess instead. In
 * station mode the fake command runner scripts and records each command line, so tests assert on
 * the lines run, on how many ran and on what the end handler received. Station mode is
 * process-wide, and each test that turns it on turns it off again.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hwaccess.h"
#include "logcapture.h"
#include "netroutes.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "systemactions.h"
#include "testsupport.h"

namespace {

// The real actions, with the process exit recorded instead of taken.
class RealActions : public SystemActions
{
public:
    // Records the code, so desk-mode reboot and powerOff can be seen asking for exit code 0
    // without ending the test process.
    void exitProcess(int code) override { exits << code; }
    QList<int> exits;
};

// The real actions in a child process of their own, since ending the
// program is the point. "reboot"/"powerOff", then "gui" or "worker" for the
// thread that asks, or "noloop" to ask before any event loop runs; a third
// argument "handler" installs an end handler as main does.
QN_TEST_CHILD(DeskEndOfRun)
{
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // The child is put in desk mode, where reboot and powerOff end the program rather than running
    // commands.
    PlatformMode::setStationMode(false);
    const QString action = args.value(0);
    const QString from = args.value(1);
    if (args.value(2) == QLatin1String("handler")) {
        // The handler prints what it got and then quits the loop with 5, so the parent can tell a
        // handled end (5) from a plain loop exit (0 or 4).
        SystemActions::setEndHandler([](int code, const QString& failed) {
            std::printf("end handler: code %d, failed \"%s\"\n", code, qPrintable(failed));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(5); }, Qt::QueuedConnection);
        });
    }
    auto act = [action] {
        if (action == QLatin1String("reboot"))
            SystemActions::instance().reboot();
        else if (action == QLatin1String("exit"))
            SystemActions::instance().exitProcess(4);
        else
            SystemActions::instance().powerOff();
    };
    // noloop asks before app.exec, so there is no event loop to leave and the parent expects the
    // process to end inside act().
    if (from == QLatin1String("noloop")) {
        act();
        std::printf("went on without a loop\n");
        // 7 comes back only when main returns normally, and every loop case expects it.
        return 7;
    }
    // The worker is joined after exec returns, since destroying a joinable std::thread calls
    // std::terminate.
    std::thread worker;
    // singleShot(0) runs the request once exec has the loop running.
    QTimer::singleShot(0, [&] {
        if (from == QLatin1String("worker"))
            worker = std::thread(act);
        else
            act();
        // Printed after act returns, showing the caller is not ended on the spot.
        std::printf("caller went on\n");
        std::fflush(stdout);
    });
    const int code = app.exec();
    if (worker.joinable())
        worker.join();
    std::printf("event loop returned %d\n", code);
    return 7;
}

// One child run: the action, the thread that asks, "handler" or empty, and a line the output must
// contain.
struct EndCase
{
    const char* action;
    const char* from;
    const char* handler;
    const char* expected;
};

// std::exit inside the event loop ran static teardown with worker threads
// still running: an end goes to main's handler, and without one the loop is
// left and main returns.
TEST(SystemActions, DeskEndsGoToTheHandlerOrLeaveTheEventLoop)
{
    qntest::TempProgramDir dir;
    const EndCase cases[] = {
        {"reboot", "gui", "", "event loop returned 0"},
        {"powerOff", "gui", "", "event loop returned 0"},
        {"reboot", "worker", "", "event loop returned 0"},
        {"exit", "gui", "", "event loop returned 4"},
        {"reboot", "gui", "handler", "end handler: code 0, failed \"\""},
        {"powerOff", "worker", "handler", "end handler: code 0, failed \"\""},
        {"exit", "gui", "handler", "end handler: code 4, failed \"\""},
    };
    for (const EndCase& c : cases) {
        const qntest::ChildResult r =
            qntest::runChild("DeskEndOfRun", {c.action, c.from, c.handler}, dir.path(), 60000);
        const std::string name = std::string(c.action) + " from " + c.from + " " + c.handler;
        EXPECT_TRUE(r.finished) << name;
        // Exit code 7 in every row shows main returned instead of the process ending inside the
        // loop.
        EXPECT_EQ(r.exitCode, 7) << name << ": " << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("caller went on")) << name;
        EXPECT_TRUE(r.output.contains(c.expected)) << name << ": " << r.output.toStdString();
        // Rows that install the handler also expect its queued exit code 5 to come back from exec.
        if (*c.handler) {
            EXPECT_TRUE(r.output.contains("event loop returned 5")) << name << ": " << r.output.toStdString();
        }
    }
}

TEST(SystemActions, DeskRebootWithoutEventLoopEndsTheProcess)
{
    qntest::TempProgramDir dir;
    for (const char* action : {"reboot", "powerOff"}) {
        const qntest::ChildResult r = qntest::runChild("DeskEndOfRun", {action, "noloop"}, dir.path(), 60000);
        EXPECT_TRUE(r.finished) << action;
        // Exit code 0 and no "went on" line: without a loop the request ends the process before
        // act returns.
        EXPECT_EQ(r.exitCode, 0) << action << ": " << r.output.toStdString();
        EXPECT_FALSE(r.output.contains("went on")) << action;
    }
}

TEST(SystemActions, DeskModeEndsTheProgramInsteadOfRebooting)
{
    RealActions actions;
    actions.reboot();
    actions.powerOff();
    // Each desk end asks for exit code 0, and no command is recorded.
    EXPECT_EQ(actions.exits, (QList<int>{0, 0}));
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    // In desk mode setClock and runTouchCalibration return false without running a command.
    EXPECT_FALSE(actions.setClock(QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0))));
    EXPECT_FALSE(actions.runTouchCalibration());
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

TEST(SystemActions, StationModeRunsTheCommands)
{
    PlatformMode::setStationMode(true);
    RealActions actions;
    // An empty scripted output makes the fake treat the program as present, while the failure test
    // shows an unscripted one fails.
    qntest::commands().setOutput("date", "");
    qntest::commands().setOutput("hwclock", "");
    qntest::commands().setOutput("reboot", "");
    qntest::commands().setOutput("init", "");
    EXPECT_TRUE(actions.setClock(QDateTime(QDate(2026, 5, 1), QTime(8, 30, 5))));
    actions.reboot();
    actions.powerOff();
    actions.sync();
    PlatformMode::setStationMode(false);
    // date sets the system clock and hwclock then saves it to the hardware clock, and power-off
    // runs "init 0".
    EXPECT_EQ(qntest::commands().lines(),
              (QStringList{"date -s 2026-05-01 08:30:05", "hwclock --systohc", "reboot", "init 0", "sync"}));
    EXPECT_TRUE(actions.exits.isEmpty());
}

// The caller has closed the databases before it asks: a reboot or power-off
// that does not happen ends the program through main's handler, with a code
// that says so.
TEST(SystemActions, StationModeFailureEndsTheProgramThroughTheHandler)
{
    PlatformMode::setStationMode(true);
    RealActions actions;
    QStringList ends;
    // The handler records the code and the failed action's name instead of ending, so each row can
    // assert on it.
    SystemActions::setEndHandler(
        [&ends](int code, const QString& failed) { ends << QStringLiteral("%1 %2").arg(code).arg(failed); });
    struct Row
    {
        const char* name;
        std::function<void()> script;
        std::function<void()> act;
        QStringList ends;
    };
    const Row rows[] = {
        {"reboot runs", [] { qntest::commands().setOutput("reboot", ""); }, [&] { actions.reboot(); }, {}},
        {"reboot fails", [] { qntest::commands().setOutput("reboot", "Failed to talk to init daemon.", 1); },
         [&] { actions.reboot(); }, {"1 reboot"}},
        {"reboot missing", [] {}, [&] { actions.reboot(); }, {"1 reboot"}},
        {"power-off runs", [] { qntest::commands().setOutput("init", ""); }, [&] { actions.powerOff(); }, {}},
        {"power-off fails", [] { qntest::commands().setOutput("init", "init: must be superuser.", 1); },
         [&] { actions.powerOff(); }, {"1 power-off"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row so one row's scripted outputs do not carry into the next.
        qntest::commands().reset();
        ends.clear();
        row.script();
        qntest::LogCapture log;
        row.act();
        EXPECT_EQ(ends, row.ends);
        // The log mentions "failed" exactly when the handler was called.
        EXPECT_EQ(log.contains("failed"), !row.ends.isEmpty()) << log.dump();
    }
    EXPECT_EQ(SystemActions::kFailedActionExitCode, 1);
    // Cleared because the handler captures the local ends by reference, and a later end would
    // otherwise write to it after this test returns.
    SystemActions::setEndHandler({});
    PlatformMode::setStationMode(false);
    // A failed station action goes only through the handler, never through exitProcess.
    EXPECT_TRUE(actions.exits.isEmpty());
}

TEST(SystemActions, ClockIsSetOnlyWhenBothCommandsSucceed)
{
    PlatformMode::setStationMode(true);
    RealActions actions;
    const QDateTime t(QDate(2026, 5, 1), QTime(8, 0, 0));
    using Set = SystemActions::ClockSet;
    struct Row
    {
        const char* name;
        std::function<void()> script;
        Set outcome;
        int commands;
    };
    const Row rows[] = {
        {"both succeed",
         [] {
             qntest::commands().setOutput("date", "");
             qntest::commands().setOutput("hwclock", "");
         },
         Set::Saved, 2},
        // The system clock moved: told apart from a clock left as it was.
        {"hwclock fails",
         [] {
             qntest::commands().setOutput("date", "");
             qntest::commands().setOutput("hwclock", "hwclock: cannot access the RTC", 1);
         },
         Set::SystemOnly, 2},
        {"date fails: hwclock not run", [] { qntest::commands().setOutput("date", "date: invalid date", 1); },
         Set::NotSet, 1},
        {"neither program exists", [] {}, Set::NotSet, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qntest::commands().reset();
        row.script();
        // changeClock tells all three outcomes apart, while setClock is true only for Saved.
        EXPECT_EQ(actions.changeClock(t), row.outcome);
        EXPECT_EQ(qntest::commands().lines().size(), row.commands);
        // Reset and scripted again so the second call starts from an empty record.
        qntest::commands().reset();
        row.script();
        EXPECT_EQ(actions.setClock(t), row.outcome == Set::Saved);
    }
    PlatformMode::setStationMode(false);
}

TEST(SystemActions, OneRebootClaimForTheWholeStation)
{
    EXPECT_FALSE(SystemActions::rebootPending());
    {
        // A claim converts to true only when no reboot was pending.
        RebootClaim first;
        ASSERT_TRUE(first);
        RebootClaim second;
        EXPECT_FALSE(second) << "a second act finds the reboot pending";
        EXPECT_TRUE(SystemActions::rebootPending());
    }
    // The first act ended without reaching its reboot: another may claim it.
    EXPECT_FALSE(SystemActions::rebootPending());
    {
        RebootClaim kept;
        ASSERT_TRUE(kept);
        // keep leaves the reboot pending after the claim is destroyed.
        kept.keep();
    }
    EXPECT_TRUE(SystemActions::rebootPending());
    EXPECT_FALSE(SystemActions::claimReboot());
    // Released so later tests start with no reboot pending.
    SystemActions::releaseReboot();
}

TEST(SystemActions, AClockCommandThatNeverEndsCostsTheDeadlineNotThirtySeconds)
{
    // A hung "hwclock" (or "date") is given up when the deadline of both is
    // spent; the fake honours the time limit it is handed, as the real runner does.
    PlatformMode::setStationMode(true);
    RealActions actions;
    for (const char* hung : {"date", "hwclock"}) {
        SCOPED_TRACE(hung);
        qntest::commands().reset();
        // The hung program sleeps for the timeout it was handed, capped at 60000 ms, and reports
        // not finished, while the other succeeds.
        qntest::commands().setHandler([hung](const qntest::RecordedCommand& cmd) {
            CommandResult result;
            result.started = true;
            if (cmd.program == QLatin1String(hung)) {
                QThread::msleep(std::min(cmd.timeoutMs, 60000));
                return result;  // not finished
            }
            result.finished = true;
            result.exitCode = 0;
            return result;
        });
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(actions.setClock(QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0))));
        // Under 10 seconds only if the hung command was handed what was left of one shared
        // deadline.
        EXPECT_LT(took.elapsed(), 10000);
        // Each command is handed what is left of the one deadline.
        for (const qntest::RecordedCommand& cmd : qntest::commands().calls()) {
            EXPECT_GT(cmd.timeoutMs, 0) << cmd.line().toStdString();
            EXPECT_LE(cmd.timeoutMs, SystemActions::kClockDeadlineMs) << cmd.line().toStdString();
        }
    }
    // Cleared so later tests get the fake's scripted outputs again.
    qntest::commands().setHandler(nullptr);
    PlatformMode::setStationMode(false);
}

class HwAccessTest : public qntest::ProgramDirTest
{
protected:
    // Runs even when a test fails partway, so station mode does not carry over.
    void TearDown() override { PlatformMode::setStationMode(false); }

    // A descriptor without close-on-exec: the harmless FIOCLEX request sets
    // it, so whether a lamp request reached ioctl() shows on the descriptor.
    int openPlain(const QString& relative)
    {
        programDir.writeFile(relative, "");
        // Opened without O_CLOEXEC, so FD_CLOEXEC starts clear.
        return ::open(QFile::encodeName(programDir.filePath(relative)).constData(), O_RDWR);
    }
    static bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

    // The real HwAccess, not the fake installed for every test.
    HwAccess real;
};

TEST_F(HwAccessTest, LedDeviceOpensUnderTheRoot)
{
    // -1 until root/dev/led exists, showing the device is opened under the root.
    EXPECT_EQ(real.openLed(), -1);
    programDir.writeFile("root/dev/led", "");
    const int fd = real.openLed();
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(real.requestPortIo(3), -1);  // desk mode asks for nothing
}

// A desk run wrote the backlight file and sent lamp requests under whatever
// its root was; now only station mode does.
TEST_F(HwAccessTest, DeskModeWritesNoBacklightAndSendsNoLampRequest)
{
    const QString backlight = "root/sys/class/backlight/intel_backlight/bl_power";
    ASSERT_TRUE(programDir.writeFile(backlight, "0"));
    const int fd = openPlain("root/dev/led");
    ASSERT_GE(fd, 0);
    // The flag must start clear for the later checks to mean anything.
    ASSERT_FALSE(closeOnExec(fd));

    qntest::LogCapture log;
    EXPECT_FALSE(real.writeBacklightPower(1));
    EXPECT_EQ(programDir.readFile(backlight), QByteArray("0"));
    // The flag is still clear afterwards, so the request never reached ioctl().
    EXPECT_FALSE(real.ledIoctl(fd, FIOCLEX));
    EXPECT_FALSE(closeOnExec(fd));
    // Each desk-mode refusal is logged.
    EXPECT_TRUE(log.contains("backlight")) << log.dump();
    EXPECT_TRUE(log.contains("lamp request")) << log.dump();

    // Station mode, still under the test's own root.
    PlatformMode::setStationMode(true);
    EXPECT_TRUE(real.writeBacklightPower(1));
    EXPECT_EQ(programDir.readFile(backlight), QByteArray("1"));
    EXPECT_TRUE(real.writeBacklightPower(0));
    EXPECT_EQ(programDir.readFile(backlight), QByteArray("0"));
    EXPECT_TRUE(real.ledIoctl(fd, FIOCLEX));
    EXPECT_TRUE(closeOnExec(fd));
    PlatformMode::setStationMode(false);
    ::close(fd);
}

TEST(NetRoutes, DeskModeChangesNoRoute)
{
    NetRoutes real;
    // In desk mode both calls return 0.
    EXPECT_EQ(real.deleteDefaultRoute(), 0);
    EXPECT_EQ(real.addDefaultRoute(0x0100000a), 0);
}

TEST(Fakes, AreInstalledForEveryTest)
{
    // Each singleton instance is the test's fake.
    EXPECT_EQ(&CommandRunner::instance(), static_cast<CommandRunner*>(&qntest::commands()));
    EXPECT_EQ(&SystemActions::instance(), static_cast<SystemActions*>(&qntest::actions()));
    EXPECT_EQ(&HwAccess::instance(), static_cast<HwAccess*>(&qntest::hw()));
    EXPECT_EQ(&NetRoutes::instance(), static_cast<NetRoutes*>(&qntest::routes()));
    EXPECT_FALSE(PlatformMode::isStationMode());
    SystemActions::instance().reboot();
    // The fake records the action's name instead of acting.
    EXPECT_EQ(qntest::actions().actions(), QStringList{"reboot"});
}

}  // namespace
