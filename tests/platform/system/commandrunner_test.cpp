#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include "commandrunner.h"
#include "platformmode.h"
#include "testsupport.h"

namespace {

struct HostCase
{
    const char* name;
    const char* program;
    QStringList args;
    bool changes;
};

TEST(CommandRunner, TellsWhichProgramsChangeTheHost)
{
    const HostCase cases[] = {
        {"mount", "mount", {"/dev/sdb1", "/mnt"}, true},
        {"umount by path", "/bin/umount", {"/mnt"}, true},
        {"reboot", "reboot", {}, true},
        {"init 0", "init", {"0"}, true},
        {"date set", "date", {"-s", "2026-01-01 00:00:00"}, true},
        {"date read", "date", {"+%s"}, false},
        {"hwclock write", "hwclock", {"--systohc"}, true},
        {"hwclock show", "hwclock", {"--show"}, false},
        {"ip route add", "ip", {"route", "add", "default", "via", "10.0.0.1"}, true},
        {"ip addr show", "ip", {"addr", "show"}, false},
        {"pkill", "pkill", {"application"}, true},
        {"network-card script", "python3", {"./cnt_net/venskmx7_upnetcard.py"}, true},
        {"other python", "python3", {"tool.py"}, false},
        {"shell string", "bash", {"-c", "ls"}, true},
        {"blkid", "blkid", {}, false},
        {"sync", "sync", {}, false},
        {"cp", "cp", {"a", "b"}, false},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(CommandRunner::changesHost(QString::fromLatin1(c.program), c.args), c.changes) << c.name;
}

class ProcessRunnerTest : public qntest::ProgramDirTest
{
protected:
    // A stand-in "mount" that only leaves a marker, to see whether it ran.
    QString makeMarkerProgram(const QString& name)
    {
        const QString path = programDir.filePath(name);
        programDir.writeFile(name, QByteArray("#!/bin/sh\ntouch \"$1\"\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    ProcessCommandRunner runner;
};

TEST_F(ProcessRunnerTest, RunsProgramAndReportsOutputAndExitCode)
{
    const CommandResult echo = runner.run("echo", {"hello", "station"}, 5000, QString());
    EXPECT_TRUE(echo.started);
    EXPECT_TRUE(echo.finished);
    EXPECT_EQ(echo.exitCode, 0);
    EXPECT_EQ(echo.output, QByteArray("hello station\n"));
    EXPECT_TRUE(echo.ok());

    const CommandResult failing = runner.run("false", {}, 5000, QString());
    EXPECT_TRUE(failing.started);
    EXPECT_TRUE(failing.finished);
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_FALSE(failing.ok());
}

TEST_F(ProcessRunnerTest, ReportsMissingProgramAndTimeout)
{
    const CommandResult missing = runner.run("/nonexistent/quarnel-tool", {}, 2000, QString());
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());

    const CommandResult slow = runner.run("sleep", {"5"}, 200, QString());
    EXPECT_TRUE(slow.started);
    EXPECT_FALSE(slow.finished);
    EXPECT_FALSE(slow.ok());
}

TEST_F(ProcessRunnerTest, ArgumentsAreNeverInterpretedByAShell)
{
    const QString marker = programDir.filePath("injected");
    const CommandResult r = runner.run("echo", {QStringLiteral("x; touch %1").arg(marker)}, 5000, QString());
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ProcessRunnerTest, DeskModeDoesNotRunHostChangingPrograms)
{
    const QString mount = makeMarkerProgram("mount");
    const QString marker = programDir.filePath("mounted");

    PlatformMode::setStationMode(false);
    const CommandResult desk = runner.run(mount, {marker}, 5000, QString());
    EXPECT_FALSE(desk.started);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(runner.runDetached(mount, {marker}, QString()));

    PlatformMode::setStationMode(true);
    const CommandResult station = runner.run(mount, {marker}, 5000, QString());
    PlatformMode::setStationMode(false);
    EXPECT_TRUE(station.ok());
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST(CommandRunner, InstalledRunnerReceivesEveryCall)
{
    qntest::commands().setOutput("blkid", "UUID=\"x\"\n");
    const CommandResult r = CommandRunner::instance().run("blkid", {});
    EXPECT_EQ(r.output, QByteArray("UUID=\"x\"\n"));
    EXPECT_TRUE(qntest::commands().ran("blkid"));
    EXPECT_FALSE(CommandRunner::instance().run("unscripted", {}).started);
}

}  // namespace
