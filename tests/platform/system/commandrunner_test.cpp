/*
 * Tests the command runner: which command forms count as read-only, how the process runner reports
 * output, exit codes and limits, how desk mode refuses anything that may change the host, and how
 * the streaming forms hand over lines, stop and end child processes. The static station-mode
 * setting and the PATH variable are shared process state, so every fixture sets them in SetUp and
 * restores them in TearDown. Desk-guard tests put fake shell scripts first in PATH that only log
 * their command line, and the guard's effect is read back from that log and from captured log
 * messages. Tests without a fixture go through CommandRunner::instance(), the installed recording
 * runner scripted by qntest::commands().
 */
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "commandrunner.h"
#include "platformmode.h"
#include "testsupport.h"

namespace {

// One row of the classification table: name labels a failing row, and reads is the expected
// isReadOnly result, whose negation changesHost must give.
struct ReadCase
{
    // Printed after a failed expectation so the row can be found.
    const char* name;
    const char* program;
    QStringList args;
    // True when the form only reads; false for anything that may write, run other code, or is not
    // known.
    bool reads;
};

// Desk mode runs a command only when it is known to only read; programs
// that can both read and write are judged by their argument form.
TEST(CommandRunner, OnlyReadOnlyCommandFormsCountAsReading)
{
    // Rows show the rules. A bare name or a system folder path such as /usr/bin/cat passes, but
    // another folder or ./cat does not. For date, a leading "+" format reads, while -s, --set or
    // any other positional argument refuses. hwclock with no function is refused, and so is nmcli
    // even for status.
    const ReadCase cases[] = {
        {"blkid", "blkid", {}, true},
        {"blkid one value", "blkid", {"-o", "value", "-s", "UUID", "/dev/sdb1"}, true},
        {"blkid cache file", "blkid", {"-c", "/etc/blkid.tab"}, false},
        {"blkid garbage collect", "blkid", {"-g"}, false},
        {"cat", "cat", {"/proc/cpuinfo"}, true},
        {"cat from a system folder", "/usr/bin/cat", {"/proc/cpuinfo"}, true},
        {"cat from elsewhere", "/root/bin-DIZ/cat", {"/proc/cpuinfo"}, false},
        {"cat relative", "./cat", {}, false},
        {"uname", "uname", {"-a"}, true},
        {"date", "date", {}, true},
        {"date format", "date", {"+%s"}, true},
        {"date utc format", "date", {"-u", "+%Y-%m-%d %H:%M:%S"}, true},
        {"date -s", "date", {"-s", "2026-01-01 00:00:00"}, false},
        {"date --set=", "date", {"--set=2026-01-01 00:00:00"}, false},
        {"date --set", "date", {"--set", "2026-01-01 00:00:00"}, false},
        {"date MMDDhhmm", "date", {"01010000"}, false},
        {"date format then a time", "date", {"+%s", "01010000"}, false},
        {"hwclock --show", "hwclock", {"--show"}, true},
        {"hwclock -r --utc", "hwclock", {"-r", "--utc"}, true},
        {"hwclock default function", "hwclock", {}, false},
        {"hwclock --systohc", "hwclock", {"--systohc"}, false},
        {"hwclock --set", "hwclock", {"--set", "--date=2026-01-01"}, false},
        {"hwclock show and write", "hwclock", {"--show", "--systohc"}, false},
        {"ip addr show", "ip", {"addr", "show"}, true},
        {"ip -4 route list", "ip", {"-4", "route", "list"}, true},
        {"ip link show dev", "ip", {"link", "show", "dev", "eth0"}, true},
        {"ip addr without a verb", "ip", {"addr"}, false},
        {"ip addr add", "ip", {"addr", "add", "10.0.0.9/24", "dev", "eth0"}, false},
        {"ip route add", "ip", {"route", "add", "default", "via", "10.0.0.1"}, false},
        {"ip route flush", "ip", {"route", "flush", "all"}, false},
        {"ip link set", "ip", {"link", "set", "eth0", "down"}, false},
        {"ip -batch", "ip", {"-batch", "/tmp/commands"}, false},
        {"ip netns exec", "ip", {"netns", "exec", "x", "sh"}, false},
        {"ethtool iface", "ethtool", {"eth0"}, true},
        {"ethtool -i", "ethtool", {"-i", "eth0"}, true},
        {"ethtool -s", "ethtool", {"-s", "eth0", "speed", "100"}, false},
        {"ethtool -K", "ethtool", {"-K", "eth0", "tso", "off"}, false},
        {"ifconfig", "ifconfig", {}, true},
        {"ifconfig iface", "ifconfig", {"eth0"}, true},
        {"ifconfig down", "ifconfig", {"eth0", "down"}, false},
        {"hostname", "hostname", {}, true},
        {"hostname -I", "hostname", {"-I"}, true},
        {"hostname set", "hostname", {"station2"}, false},
        {"timedatectl", "timedatectl", {"status"}, true},
        {"timedatectl set-time", "timedatectl", {"set-time", "2026-01-01 00:00:00"}, false},
        {"timedatectl set-ntp", "timedatectl", {"set-ntp", "false"}, false},
        {"nmcli status", "nmcli", {"device", "status"}, false},
        {"nmcli up", "nmcli", {"con", "up", "eth0"}, false},
        {"sync", "sync", {}, true},
        {"sync with arguments", "sync", {"-f", "/"}, false},
        {"mount", "mount", {"/dev/sdb1", "/mnt"}, false},
        {"umount by path", "/bin/umount", {"/mnt"}, false},
        {"reboot", "reboot", {}, false},
        {"init 0", "init", {"0"}, false},
        {"pkill", "pkill", {"application"}, false},
        {"network-card script", "python3", {"./cnt_net/venskmx7_upnetcard.py"}, false},
        {"other python", "python3", {"tool.py"}, false},
        {"shell string", "bash", {"-c", "ls"}, false},
        {"notify-send", "notify-send", {"x"}, false},
        {"cp", "cp", {"a", "b"}, false},
        {"touch calibration", "./tsc", {}, false},
    };
    // Both predicates are checked on every row, so they must stay exact opposites.
    for (const ReadCase& c : cases) {
        // The table holds Latin-1 C strings, while the runner takes QString.
        const QString program = QString::fromLatin1(c.program);
        // The row name is streamed into the failure message.
        EXPECT_EQ(CommandRunner::isReadOnly(program, c.args), c.reads) << c.name;
        EXPECT_EQ(CommandRunner::changesHost(program, c.args), !c.reads) << c.name;
    }
}

// The runner's own work (output, exit codes, limits), with harmless
// programs in station mode; the desk guard has tests of its own below.
class ProcessRunnerTest : public qntest::ProgramDirTest
{
protected:
    // Station mode lifts the desk guard so plain programs like echo and sleep run. TearDown turns
    // it off again so the static setting does not reach later tests.
    void SetUp() override { PlatformMode::setStationMode(true); }
    void TearDown() override { PlatformMode::setStationMode(false); }

    // A fresh runner for each test, as a fixture member.
    ProcessCommandRunner runner;
};

TEST_F(ProcessRunnerTest, RunsProgramAndReportsOutputAndExitCode)
{
    // Arguments are the program, its arguments, a time limit (5000 here) and a working folder,
    // left empty. echo joins its two arguments with a space and ends with a newline, which is the
    // exact captured output.
    const CommandResult echo = runner.run("echo", {"hello", "station"}, 5000, QString());
    EXPECT_TRUE(echo.started);
    EXPECT_TRUE(echo.finished);
    EXPECT_EQ(echo.exitCode, 0);
    EXPECT_EQ(echo.output, QByteArray("hello station\n"));
    EXPECT_TRUE(echo.ok());

    // false exits with 1: the run started and finished, yet ok() is false, so ok() also needs a
    // zero exit code.
    const CommandResult failing = runner.run("false", {}, 5000, QString());
    EXPECT_TRUE(failing.started);
    EXPECT_TRUE(failing.finished);
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_FALSE(failing.ok());
}

TEST_F(ProcessRunnerTest, ReportsMissingProgramAndTimeout)
{
    // A program that cannot be found never starts, and that alone makes ok() false.
    const CommandResult missing = runner.run("/nonexistent/quarnel-tool", {}, 2000, QString());
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ok());

    // sleep 5 against a 200 limit: it started, but the limit came before the end, so finished
    // stays false.
    const CommandResult slow = runner.run("sleep", {"5"}, 200, QString());
    EXPECT_TRUE(slow.started);
    EXPECT_FALSE(slow.finished);
    EXPECT_FALSE(slow.ok());
}

TEST_F(ProcessRunnerTest, ArgumentsAreNeverInterpretedByAShell)
{
    // If the argument went through a shell, the "; touch" part would create this file. echo only
    // prints it as one literal word.
    const QString marker = programDir.filePath("injected");
    const CommandResult r = runner.run("echo", {QStringLiteral("x; touch %1").arg(marker)}, 5000, QString());
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// The real runner in desk mode, with PATH pointing only at a folder of
// stand-ins: each one only appends its command line to a marker file. So
// even a broken guard could not set the clock or touch the network here.
class DeskGuardTest : public qntest::ProgramDirTest
{
protected:
    // Desk mode with PATH pointing only at fakebin, so every bare program name resolves to a fake
    // script or to nothing.
    void SetUp() override
    {
        // Desk mode is set outright, whatever an earlier test left.
        PlatformMode::setStationMode(false);
        // Kept so TearDown can put the caller's PATH back.
        _savedPath = qgetenv("PATH");
        bin = programDir.filePath("fakebin");
        ASSERT_TRUE(QDir().mkpath(bin));
        marker = programDir.filePath("ran.log");
        // encodeName gives the local 8-bit form the environment expects.
        qputenv("PATH", QFile::encodeName(bin));
    }
    void TearDown() override
    {
        // PATH is restored before station mode is reset, so later tests see the original
        // environment.
        qputenv("PATH", _savedPath);
        PlatformMode::setStationMode(false);
    }

    // A stand-in for `name` inside the fake PATH; returns its path.
    QString fake(const QString& name)
    {
        // The fake writes "$0 $*" to the marker, and $0 is the path it was started by, so each log
        // line ends in "/name args". Only the owner may read, write and run it.
        const QString path = QDir(bin).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(marker).toUtf8());
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Gives an empty array when the marker does not exist, so "nothing ran" and "nothing logged"
    // read the same.
    QByteArray ran() const
    {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ProcessCommandRunner runner;
    QString bin;
    QString marker;

private:
    // The PATH in force before SetUp.
    QByteArray _savedPath;
};

// One desk-mode call: runs says whether the guard must let it start.
struct GuardCase
{
    const char* program;
    QStringList args;
    // True: it must run and be logged. False: it must be refused before starting.
    bool runs;
};

TEST_F(DeskGuardTest, DeskModeStartsOnlyReadOnlyCommands)
{
    // nmcli is refused even for status, and sh -c is refused whatever its string. The last row
    // passes a non-ASCII argument.
    const GuardCase cases[] = {
        {"date", {}, true},
        {"date", {"+%s"}, true},
        {"hwclock", {"--show"}, true},
        {"ip", {"addr", "show"}, true},
        {"blkid", {}, true},
        {"ethtool", {"-i", "eth0"}, true},
        {"uname", {"-r"}, true},
        {"timedatectl", {"status"}, true},
        {"date", {"--set=2030-01-01 00:00:00"}, false},
        {"date", {"-s", "2030-01-01 00:00:00"}, false},
        {"date", {"01010000"}, false},
        {"timedatectl", {"set-time", "2030-01-01 00:00:00"}, false},
        {"nmcli", {"device", "status"}, false},
        {"nmcli", {"con", "up", "eth0"}, false},
        {"ethtool", {"-s", "eth0", "speed", "100"}, false},
        {"ip", {"addr", "add", "10.0.0.9/24", "dev", "eth0"}, false},
        {"ip", {"link", "set", "eth0", "down"}, false},
        {"hwclock", {"--systohc"}, false},
        {"ifconfig", {"eth0", "down"}, false},
        {"hostname", {"station2"}, false},
        {"mount", {"/dev/sdb1", "/mnt"}, false},
        {"reboot", {}, false},
        {"sh", {"-c", "date -s 2030-01-01"}, false},
        {"notify-send", {"监视器已开启"}, false},
    };
    // Every program gets a fake before any call, so a refused row that does not start shows the
    // guard at work, not a missing program.
    for (const GuardCase& c : cases)
        fake(QString::fromLatin1(c.program));

    for (const GuardCase& c : cases) {
        // The command line as text, used to label failures.
        const QString line = (QStringList{c.program} + c.args).join(' ');
        // The marker is cleared for each row so ran() shows only this call.
        QFile::remove(marker);
        // Collects log messages during this call; a refusal must log "refused".
        qntest::LogCapture log;
        const CommandResult r = runner.run(QString::fromLatin1(c.program), c.args, 10000, QString());
        if (c.runs) {
            EXPECT_TRUE(r.ok()) << line.toStdString();
            // Worked example: date with no arguments expects "/date \n". The space comes from "$0
            // $*" with an empty $*, and endsWith ignores the fakebin folder before it.
            const QByteArray expected = QString("/%1 %2\n").arg(c.program, c.args.join(' ')).toUtf8();
            EXPECT_TRUE(ran().endsWith(expected)) << line.toStdString() << ": " << ran().toStdString();
            EXPECT_FALSE(log.contains("refused")) << line.toStdString();
        } else {
            // Refused: not started, nothing logged by the script, and the refusal logged.
            EXPECT_FALSE(r.started) << line.toStdString();
            EXPECT_FALSE(r.ok()) << line.toStdString();
            EXPECT_TRUE(ran().isEmpty()) << line.toStdString() << ": " << ran().toStdString();
            EXPECT_TRUE(log.contains("refused")) << line.toStdString();
        }
    }
}

// The fake cat lives in fakebin, so its absolute path is outside the system folders and refused,
// even though cat reads.
TEST_F(DeskGuardTest, ReadersOutsideTheSystemFoldersAreRefused)
{
    // Named like a reader, but not the system's own program.
    const QString cat = fake("cat");
    EXPECT_FALSE(runner.run(cat, {"/proc/cpuinfo"}, 10000, QString()).started);
    EXPECT_FALSE(runner.runDetached(cat, {"/proc/cpuinfo"}, QString()));
    // Gives a detached process time to write, so an empty marker afterwards means it never
    // started.
    QTest::qWait(200);
    EXPECT_TRUE(ran().isEmpty()) << ran().toStdString();
}

// runDetached applies the same list as run: two forms refused, the +%s form allowed.
TEST_F(DeskGuardTest, DetachedCommandsFollowTheSameList)
{
    fake("date");
    fake("nmcli");
    EXPECT_FALSE(runner.runDetached("date", {"--set=2030-01-01 00:00:00"}, QString()));
    EXPECT_FALSE(runner.runDetached("nmcli", {"networking", "off"}, QString()));
    EXPECT_TRUE(runner.runDetached("date", {"+%s"}, QString()));
    // Waits up to 10000 for the allowed detached date to log before checking what is absent.
    ASSERT_TRUE(qntest::waitFor([&] { return ran().contains("+%s"); }, 10000));
    EXPECT_FALSE(ran().contains("--set")) << ran().toStdString();
    EXPECT_FALSE(ran().contains("networking")) << ran().toStdString();
}

// The same nmcli call is refused in desk mode and runs in station mode.
TEST_F(DeskGuardTest, StationModeRunsWhatDeskModeRefuses)
{
    fake("nmcli");
    EXPECT_FALSE(runner.run("nmcli", {"device", "status"}, 10000, QString()).started);
    EXPECT_TRUE(ran().isEmpty());

    // Station mode is switched off right after the call, so only this one call runs with the guard
    // lifted.
    PlatformMode::setStationMode(true);
    const CommandResult station = runner.run("nmcli", {"device", "status"}, 10000, QString());
    PlatformMode::setStationMode(false);
    EXPECT_TRUE(station.ok());
    EXPECT_TRUE(ran().contains("device status")) << ran().toStdString();
}

// Without a fixture, instance() answers from the recording runner: scripted output comes back, the
// call is recorded, and an unscripted program does not start.
TEST(CommandRunner, InstalledRunnerReceivesEveryCall)
{
    qntest::commands().setOutput("blkid", "UUID=\"x\"\n");
    // The two-argument form uses the default time limit and working folder.
    const CommandResult r = CommandRunner::instance().run("blkid", {});
    EXPECT_EQ(r.output, QByteArray("UUID=\"x\"\n"));
    EXPECT_TRUE(qntest::commands().ran("blkid"));
    EXPECT_FALSE(CommandRunner::instance().run("unscripted", {}).started);
}

// The streaming form: a stand-in script in the program folder, run by the
// real runner in station mode.
class StreamingRunnerTest : public ProcessRunnerTest
{
protected:
    // Writes "#!/bin/sh" plus body into the program folder, gives only the owner rights to run it,
    // and returns its path.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = programDir.filePath(name);
        EXPECT_TRUE(programDir.writeFile(name, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Whether the process runs (a zombie no longer does).
    static bool alive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        // Needs text past ") " before reading the state letter.
        return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
    }
    // The trimmed file content as a pid. A missing or non-numeric file gives 0, which the
    // ASSERT_GT checks catch.
    qint64 pidIn(const QString& file) { return programDir.readFile(file).trimmed().toLongLong(); }
};

// A line must reach the caller while the program still runs: the script
// waits for the file the handler makes on its first line, so a runner that
// hands lines over only at the end runs into the time limit instead.
TEST_F(StreamingRunnerTest, HandsLinesOverWhileTheProgramRuns)
{
    const QString go = programDir.filePath("go");
    // The script prints a line, waits for the go file, writes "oops" to standard error, then
    // prints CRLF, an empty line and "last" with no final newline.
    const QString program = script("talk", QStringLiteral("echo 'Done one'\n"
                                                          "while [ ! -f '%1' ]; do sleep 0.05; done\n"
                                                          "echo oops >&2\n"
                                                          "printf 'Done two\\r\\n\\nlast'\n")
                                               .arg(go)
                                               .toUtf8());
    // Collects each line as the handler receives it.
    QList<QByteArray> lines;
    qntest::LogCapture log;
    const CommandResult r = runner.runStreaming(
        program, {},
        [&](const QByteArray& line) {
            // The first line creates the go file, which lets the script go on. The temporary QFile
            // creates it and closes at once.
            if (lines.isEmpty())
                QFile(go).open(QIODevice::WriteOnly);
            lines << line;
        },
        20000, QString());
    EXPECT_TRUE(r.ok());
    // The "\r" of CRLF is removed, the empty line is kept, and the unterminated "last" is still
    // handed over.
    EXPECT_EQ(lines, (QList<QByteArray>{"Done one", "Done two", "", "last"}));
    // Standard error is no line of the output but kept after it and logged.
    EXPECT_EQ(r.output, QByteArray("Done one\nDone two\r\n\nlastoops\n"));
    EXPECT_TRUE(log.contains("oops")) << log.dump();
}

TEST_F(StreamingRunnerTest, HowTheProgramEndedIsReported)
{
    // One way a program can end, with the report expected for it.
    struct Row
    {
        const char* name;
        QByteArray body;  // empty: no such program
        bool executable;
        bool started;
        bool finished;
        int exitCode;
        QList<QByteArray> lines;
    };
    // The crash row kills its own shell with SEGV: it started but did not finish, with exit code
    // -1. The missing row writes no file, and the non-executable file has no run right, so neither
    // starts.
    const Row rows[] = {
        {"exit 0", "echo a\necho b\n", true, true, true, 0, {"a", "b"}},
        {"exit 3", "echo partial\nexit 3\n", true, true, true, 3, {"partial"}},
        {"crash", "echo before\nkill -SEGV $$\n", true, true, false, -1, {"before"}},
        {"missing", "", true, false, false, -1, {}},
        {"not executable", "echo never\n", false, false, false, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index (&row - rows) names its file, prog_0 to prog_4.
        const QString path = programDir.filePath(QStringLiteral("prog_%1").arg(&row - rows));
        // The missing row skips writing, so its path names no file.
        if (!row.body.isEmpty()) {
            ASSERT_TRUE(programDir.writeFile(QFileInfo(path).fileName(), "#!/bin/sh\n" + row.body));
            QFile::setPermissions(path, row.executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       : QFile::ReadOwner | QFile::WriteOwner);
        }
        QList<QByteArray> lines;
        const CommandResult r = runner.runStreaming(
            path, {}, [&](const QByteArray& line) { lines << line; }, 10000, QString());
        EXPECT_EQ(r.started, row.started);
        EXPECT_EQ(r.finished, row.finished);
        EXPECT_EQ(r.exitCode, row.exitCode);
        // ok() is exactly started, finished and exit code 0 together.
        EXPECT_EQ(r.ok(), row.started && row.finished && row.exitCode == 0);
        EXPECT_EQ(lines, row.lines);
    }
}

// The time limit ends the program and what it started; the lines that came
// before it still reach the caller.
TEST_F(StreamingRunnerTest, TimeLimitEndsTheProgramAndItsChildren)
{
    // The script leaves a background sleep 120 running, writes both pids, prints one line and then
    // waits for the child.
    const QString program = script("hang", "sleep 120 &\necho $! > child.pid\necho $$ > self.pid\n"
                                           "echo started\nwait\n");
    QList<QByteArray> lines;
    QElapsedTimer clock;
    clock.start();
    const CommandResult r = runner.runStreaming(
        program, {}, [&](const QByteArray& line) { lines << line; }, 2000, QString());
    // The 30000 bound is far above the 2000 limit, which shows the runner did not wait for the
    // child.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(lines, QList<QByteArray>{"started"});
    const qint64 self = pidIn("self.pid");
    const qint64 child = pidIn("child.pid");
    ASSERT_GT(self, 0);
    ASSERT_GT(child, 0);
    // Both pids must stop within 5000. Ending only the shell would leave the background sleep
    // running.
    EXPECT_TRUE(qntest::waitFor([&] { return !alive(self) && !alive(child); }, 5000))
        << "left running: " << (alive(self) ? self : child);
}

// Asked to stop, the runner ends the program and what it started long
// before its time limit, and hands over no line that came after.
TEST_F(StreamingRunnerTest, StopEndsTheProgramAndItsChildren)
{
    // "second" comes 0.3 seconds after "first", so a stop asked on the first line must cut it off.
    const QString program = script("ticker", "sleep 120 &\necho $! > child.pid\necho $$ > self.pid\n"
                                             "echo first\nsleep 0.3\necho second\nwait\n");
    QList<QByteArray> lines;
    bool stop = false;
    QElapsedTimer clock;
    clock.start();
    // runStreamingUntil adds a stop predicate. Here the handler sets stop on its first line, well
    // before the 60000 limit.
    const CommandResult r = runner.runStreamingUntil(
        program, {},
        [&](const QByteArray& line) {
            lines << line;
            stop = true;
        },
        [&] { return stop; }, 60000, QString());
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    // A stopped run reports exit code -1 and not finished.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(lines, QList<QByteArray>{"first"});
    const qint64 self = pidIn("self.pid");
    const qint64 child = pidIn("child.pid");
    ASSERT_GT(self, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(qntest::waitFor([&] { return !alive(self) && !alive(child); }, 5000))
        << "left running: " << (alive(self) ? self : child);
}

// Runners without a stop of their own (the recording one) still drop the
// lines once stop is asked, and report the run as not finished.
TEST(CommandRunner, StopDropsLinesOfRunnersThatCannotEndTheProgram)
{
    // The recording runner splits the scripted output into lines. Once two arrived the predicate
    // holds, so "three" is dropped and the run counts as not finished.
    qntest::commands().setOutput("tail", "one\ntwo\nthree\n");
    QList<QByteArray> lines;
    const CommandResult r = CommandRunner::instance().runStreamingUntil(
        "tail", {"-n", "3", "log"}, [&](const QByteArray& line) { lines << line; },
        [&] { return lines.size() >= 2; });
    EXPECT_EQ(lines, (QList<QByteArray>{"one", "two"}));
    EXPECT_FALSE(r.finished);

    // reset clears scripts and calls. With stop true from the start nothing starts or is recorded,
    // so the predicate is asked before starting.
    qntest::commands().reset();
    const CommandResult before = CommandRunner::instance().runStreamingUntil(
        "tail", {"log"}, [&](const QByteArray&) {}, [] { return true; });
    EXPECT_FALSE(before.started);
    EXPECT_FALSE(qntest::commands().ran("tail"));
}

// A time limit of -1 waits for the end: "late" arrives after one second.
TEST_F(StreamingRunnerTest, NegativeTimeLimitWaitsForTheEnd)
{
    const QString program = script("slow", "sleep 1\necho late\n");
    QList<QByteArray> lines;
    const CommandResult r = runner.runStreaming(
        program, {}, [&](const QByteArray& line) { lines << line; }, -1, QString());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(lines, QList<QByteArray>{"late"});
}

TEST_F(StreamingRunnerTest, RunsInTheGivenWorkingFolderWithTheArgumentsAsGiven)
{
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("work")));
    // Prints the working folder, then each argument in brackets, so spaces, commas, "$(...)" and
    // an empty argument must arrive unchanged.
    const QString program = script("args", "pwd\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
    QList<QByteArray> lines;
    const CommandResult r = runner.runStreaming(
        program, {"a,b c", "$(touch x)", ""}, [&](const QByteArray& line) { lines << line; }, 10000,
        programDir.filePath("work"));
    EXPECT_TRUE(r.ok());
    // The first line is compared with the canonical path of the work folder.
    const QByteArray work = QFileInfo(programDir.filePath("work")).canonicalFilePath().toUtf8();
    EXPECT_EQ(lines, (QList<QByteArray>{work, "[a,b c]", "[$(touch x)]", "[]"}));
    // No x in work shows "$(touch x)" was never run by a shell.
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath("work/x")));
}

TEST_F(DeskGuardTest, StreamingFollowsTheDeskRule)
{
    fake("nmcli");
    // The fake date also gets an echo appended, so an allowed run gives one line besides its log
    // entry.
    const QString date = fake("date");
    QFile file(date);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("echo 1700000000\n");
    file.close();
    QList<QByteArray> lines;
    qntest::LogCapture log;
    const CommandResult refused = runner.runStreaming(
        "nmcli", {"networking", "off"}, [&](const QByteArray& line) { lines << line; }, 10000, QString());
    EXPECT_FALSE(refused.started);
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_TRUE(ran().isEmpty()) << ran().toStdString();

    const CommandResult reads = runner.runStreaming(
        "date", {"+%s"}, [&](const QByteArray& line) { lines << line; }, 10000, QString());
    EXPECT_TRUE(reads.ok());
    EXPECT_TRUE(ran().contains("+%s")) << ran().toStdString();
    EXPECT_EQ(lines, QList<QByteArray>{"1700000000"});
}

// The fake scripts the streaming form through run(): its output is split
// into lines and the call is recorded like any other.
TEST(CommandRunner, InstalledFakeScriptsStreaming)
{
    // The third argument is the exit code, 2. The output mixes CRLF, an empty line and a last line
    // with no newline.
    qntest::commands().setOutput("exporter", "Done a\r\nnoise\n\nDone b", 2);
    QList<QByteArray> lines;
    // Scripted under "exporter" yet called as "./cnt_net/exporter". The call still gets that
    // output, and its arguments and working folder are recorded.
    const CommandResult r = CommandRunner::instance().runStreaming(
        "./cnt_net/exporter", {"x,y"}, [&](const QByteArray& line) { lines << line; }, 1000, "/work/dir");
    EXPECT_EQ(lines, (QList<QByteArray>{"Done a", "noise", "", "Done b"}));
    EXPECT_EQ(r.exitCode, 2);
    // Exit code 2 makes ok() false though the run finished.
    EXPECT_FALSE(r.ok());
    ASSERT_EQ(qntest::commands().calls().size(), 1);
    EXPECT_EQ(qntest::commands().calls().at(0).arguments, QStringList{"x,y"});
    EXPECT_EQ(qntest::commands().calls().at(0).workingDir, QStringLiteral("/work/dir"));

    // Counts handler calls for an unscripted program; it must stay 0 because nothing starts.
    int unscripted = 0;
    EXPECT_FALSE(CommandRunner::instance()
                     .runStreaming("other", {}, [&](const QByteArray&) { ++unscripted; })
                     .started);
    EXPECT_EQ(unscripted, 0);
}

}  // namespace
