/*
 * Runs external programs through one process-wide CommandRunner: instance returns the installed
 * runner, or else a built-in ProcessCommandRunner. Outside station mode, each ProcessCommandRunner
 * entry point first asks isReadOnly and refuses anything it rejects. isReadOnly accepts only
 * programs listed in kReadOnlyPrograms whose argument check passes. run waits for the whole merged
 * output, runDetached discards output, and the streaming forms cut standard output into lines for
 * a handler. The process runner's streaming form polls in short slices so that it can stop or time
 * out, and then kills the program's whole process group.
 */
#include "commandrunner.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <atomic>

#include <signal.h>
#include <unistd.h>

#include "platformmode.h"

namespace {
// Null until install is called; it is atomic so that instance can read it while another thread
// installs a runner.
std::atomic<CommandRunner*> gInstalled{nullptr};

QString describe(const QString& program, const QStringList& arguments)
{
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}
}  // namespace

CommandRunner& CommandRunner::instance()
{
    static ProcessCommandRunner processRunner;
    // Only a pointer is stored and nothing here deletes it, so an installed runner must outlive
    // its use; installing null falls back to the built-in runner.
    CommandRunner* installed = gInstalled.load();
    return installed ? *installed : processRunner;
}

void CommandRunner::install(CommandRunner* runner)
{
    gInstalled.store(runner);
}

namespace {

using ArgsCheck = bool (*)(const QStringList& arguments);

bool anyArguments(const QStringList&)
{
    return true;
}

bool noArguments(const QStringList& arguments)
{
    return arguments.isEmpty();
}

bool isOption(const QString& argument)
{
    return argument.startsWith(QLatin1Char('-'));
}

// "date", "date +FORMAT", "date -u +FORMAT". Everything else may set the
// clock: "-s", "--set=...", and a bare "MMDDhhmm[[CC]YY][.ss]".
bool dateReads(const QStringList& arguments)
{
    // Example: "-u +%s" moves i to 1 and then to 2, which equals the size, so it reads. "-s 10:00"
    // leaves i at 0, which is not 2, so it is refused.
    int i = 0;
    if (i < arguments.size() &&
        (arguments.at(i) == QLatin1String("-u") || arguments.at(i) == QLatin1String("--utc")))
        ++i;
    if (i < arguments.size() && arguments.at(i).startsWith(QLatin1Char('+')))
        ++i;
    return i == arguments.size();
}

// Only the show function; the others write the RTC, the system clock or
// "/etc/adjtime".
bool hwclockReads(const QStringList& arguments)
{
    static const QStringList show = {QStringLiteral("--show"), QStringLiteral("-r"),
                                     QStringLiteral("--get")};
    static const QStringList modifiers = {QStringLiteral("--utc"), QStringLiteral("-u"),
                                          QStringLiteral("--localtime"), QStringLiteral("-l")};
    // An empty list, or modifiers alone, return false because shows stays false. Any word outside
    // both lists, such as "--systohc", refuses at once.
    bool shows = false;
    for (const QString& a : arguments) {
        if (show.contains(a))
            shows = true;
        else if (!modifiers.contains(a))
            return false;
    }
    return shows;
}

// "ip [flags] OBJECT show|list [selectors]"; the verb must be said, since a
// missing one is only a default.
bool ipReads(const QStringList& arguments)
{
    static const QStringList flags = {
        QStringLiteral("-4"), QStringLiteral("-6"),  QStringLiteral("-o"), QStringLiteral("-oneline"),
        QStringLiteral("-br"), QStringLiteral("-brief"), QStringLiteral("-j"), QStringLiteral("-json"),
        QStringLiteral("-d"), QStringLiteral("-details"), QStringLiteral("-s"), QStringLiteral("-stats")};
    static const QStringList objects = {QStringLiteral("addr"),  QStringLiteral("address"),
                                        QStringLiteral("link"),  QStringLiteral("route"),
                                        QStringLiteral("neigh"), QStringLiteral("rule")};
    static const QStringList verbs = {QStringLiteral("show"), QStringLiteral("list"),
                                      QStringLiteral("ls")};
    int i = 0;
    while (i < arguments.size() && flags.contains(arguments.at(i)))
        ++i;
    // Example: "-br addr show" skips the flag to i = 1, then needs an object at 1 and a verb at 2.
    // "addr" alone fails because i + 1 equals the size. Words after the verb are not checked.
    return i + 1 < arguments.size() && objects.contains(arguments.at(i)) &&
           verbs.contains(arguments.at(i + 1));
}

// "blkid", with probing and output options and device names; not "-c FILE"
// (writes a cache file) or "-g" (rewrites the cache).
bool blkidReads(const QStringList& arguments)
{
    static const QStringList withValue = {QStringLiteral("-o"), QStringLiteral("-s"),
                                          QStringLiteral("-t"), QStringLiteral("-U"),
                                          QStringLiteral("-L"), QStringLiteral("-n")};
    static const QStringList flags = {QStringLiteral("-p"), QStringLiteral("-i"),
                                      QStringLiteral("-l"), QStringLiteral("-k")};
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // An option that takes a value skips that value, so the value is never taken for an
        // option. Any other option outside flags, such as "-c" or "-g", refuses the call, while
        // words without a dash pass as device names.
        if (withValue.contains(a))
            ++i;
        else if (isOption(a) && !flags.contains(a))
            return false;
    }
    return true;
}

// "ethtool IFACE" and "ethtool -i IFACE"; "-s", "-K", "-A" ... change the card.
bool ethtoolReads(const QStringList& arguments)
{
    // "-K eth0" fails because two words must be exactly "-i" and a name; three or more words
    // always fail.
    if (arguments.size() == 1)
        return !isOption(arguments.at(0));
    return arguments.size() == 2 && arguments.at(0) == QLatin1String("-i") && !isOption(arguments.at(1));
}

// "ifconfig", "ifconfig -a", "ifconfig IFACE"; anything after the name changes it.
bool ifconfigReads(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return true;
    return arguments.size() == 1 &&
           (arguments.at(0) == QLatin1String("-a") || !isOption(arguments.at(0)));
}

// "hostname" and its read options; a bare name or "-F FILE" sets it.
bool hostnameReads(const QStringList& arguments)
{
    static const QStringList reads = {QStringLiteral("-I"), QStringLiteral("-i"),
                                      QStringLiteral("-f"), QStringLiteral("-s"),
                                      QStringLiteral("-d")};
    return arguments.isEmpty() || (arguments.size() == 1 && reads.contains(arguments.at(0)));
}

bool timedatectlReads(const QStringList& arguments)
{
    return arguments.isEmpty() ||
           (arguments.size() == 1 && (arguments.at(0) == QLatin1String("status") ||
                                      arguments.at(0) == QLatin1String("show")));
}

// A listed program's bare name, and the check its arguments must pass for the call to count as
// reading only.
struct ReadOnlyProgram
{
    const char* name;
    ArgsCheck reads;
};

// Programs a desk run may start. Kept to what only reads; a program that can
// also write is listed with the argument forms that read.
const ReadOnlyProgram kReadOnlyPrograms[] = {
    {"blkid", blkidReads},        {"cat", anyArguments},       {"ls", anyArguments},
    {"stat", anyArguments},       {"readlink", anyArguments},  {"head", anyArguments},
    {"tail", anyArguments},       {"wc", anyArguments},        {"grep", anyArguments},
    {"md5sum", anyArguments},     {"sha256sum", anyArguments}, {"uname", anyArguments},
    {"df", anyArguments},         {"du", anyArguments},        {"free", anyArguments},
    {"uptime", anyArguments},     {"lsblk", anyArguments},     {"ps", anyArguments},
    {"pgrep", anyArguments},      {"pidof", anyArguments},     {"whoami", noArguments},
    {"id", anyArguments},         {"date", dateReads},         {"hwclock", hwclockReads},
    {"ip", ipReads},              {"ethtool", ethtoolReads},   {"ifconfig", ifconfigReads},
    {"hostname", hostnameReads},  {"timedatectl", timedatectlReads},
    // Writes out dirty buffers; changes nothing of the host's set-up.
    {"sync", noArguments},
};

// A program named with a folder is the listed reader only when it comes
// from the system's own program folders.
bool inSystemFolder(const QString& program)
{
    static const QStringList folders = {QStringLiteral("/bin"), QStringLiteral("/sbin"),
                                        QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")};
    // QFileInfo::path of "/usr/bin/cat" is "/usr/bin", so a deeper folder or a relative one such
    // as "./cat" is not in the list.
    return folders.contains(QFileInfo(program).path());
}

}  // namespace

bool CommandRunner::isReadOnly(const QString& program, const QStringList& arguments)
{
    // "/tmp/cat" is refused although "cat" is listed, because a name with a slash must also come
    // from a system folder. The first entry with the same file name decides, and an unlisted name
    // is refused.
    if (program.contains(QLatin1Char('/')) && !inSystemFolder(program))
        return false;
    const QString name = QFileInfo(program).fileName();
    for (const ReadOnlyProgram& p : kReadOnlyPrograms)
        if (name == QLatin1String(p.name))
            return p.reads(arguments);
    return false;
}

CommandResult ProcessCommandRunner::run(const QString& program, const QStringList& arguments,
                                        int timeoutMs, const QString& workingDir)
{
    CommandResult result;
    // A refusal returns the default-constructed result before any process exists.
    if (!PlatformMode::isStationMode() && !isReadOnly(program, arguments)) {
        qCInfo(lcPlatform) << "desk mode, refused (not a read-only command):" << describe(program, arguments);
        return result;
    }
    QProcess process;
    // Standard error is merged into standard output, so output holds both in one stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments, QIODevice::ReadOnly);
    // timeoutMs bounds the start and the finish separately, so a call can last about twice that,
    // plus up to a second after a kill.
    if (!process.waitForStarted(timeoutMs)) {
        qCWarning(lcPlatform) << "could not start:" << describe(program, arguments);
        return result;
    }
    result.started = true;
    // Closing the write channel at once lets a program that reads standard input see end of file
    // instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        qCWarning(lcPlatform) << "no end within" << timeoutMs << "ms:" << describe(program, arguments);
        // Output written before the time ran out is kept, but finished and exitCode are not filled
        // in here.
        result.output = process.readAll();
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.output = process.readAll();
    result.finished = process.exitStatus() == QProcess::NormalExit;
    // A crash counts as not finished, and exitCode is -1, since QProcess's exit code only has
    // meaning after a normal exit.
    result.exitCode = result.finished ? process.exitCode() : -1;
    return result;
}

bool ProcessCommandRunner::runDetached(const QString& program, const QStringList& arguments,
                                       const QString& workingDir)
{
    if (!PlatformMode::isStationMode() && !isReadOnly(program, arguments)) {
        qCInfo(lcPlatform) << "desk mode, refused (not a read-only command):" << describe(program, arguments);
        return false;
    }
    // A detached program outlives its caller's interest in it: its output
    // goes nowhere rather than into the station's own log streams.
    QProcess process;
    // The QProcess object only carries the settings; startDetached starts a process it does not
    // track, so the object may go out of scope at once.
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const bool started = process.startDetached();
    if (!started)
        qCWarning(lcPlatform) << "could not start:" << describe(program, arguments);
    return started;
}

namespace {

// Cuts complete lines off the front of `pending` and hands them over.
void emitLines(QByteArray& pending, const CommandRunner::LineHandler& onLine)
{
    int end;
    // Example: pending "a\r\nb\nc" hands over "a" and "b" and leaves "c" for later. With a null
    // handler the lines are still removed.
    while ((end = pending.indexOf('\n')) >= 0) {
        QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (onLine)
            onLine(line);
    }
}

// Starts the program as the leader of a process group of its own, so that
// a time limit ends whatever it started as well (a script's children would
// otherwise keep running and writing).
class GroupLeaderProcess : public QProcess
{
public:
    void killGroup()
    {
        const qint64 pid = processId();
        // A negative pid signals the whole group whose id is the child's pid, which
        // setupChildProcess made it; kill() is then called for the leader itself.
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        kill();
    }

protected:
    // Runs in the child after fork and before exec; setpgid(0, 0) puts the child in a new group
    // whose id is its own pid.
    void setupChildProcess() override { ::setpgid(0, 0); }
};

void emitRest(QByteArray& pending, const CommandRunner::LineHandler& onLine)
{
    emitLines(pending, onLine);
    // A last piece without a line end is still handed over, and pending is left empty.
    if (!pending.isEmpty()) {
        if (pending.endsWith('\r'))
            pending.chop(1);
        if (onLine)
            onLine(pending);
        pending.clear();
    }
}

}  // namespace

CommandResult CommandRunner::runStreaming(const QString& program, const QStringList& arguments,
                                          const LineHandler& onLine, int timeoutMs,
                                          const QString& workingDir)
{
    // This base form has no live output: the handler sees lines only after run has returned, which
    // means after the program ended or timed out.
    CommandResult result = run(program, arguments, timeoutMs, workingDir);
    QByteArray pending = result.output;
    emitRest(pending, onLine);
    return result;
}

CommandResult CommandRunner::runStreamingUntil(const QString& program, const QStringList& arguments,
                                               const LineHandler& onLine, const StopCheck& stop,
                                               int timeoutMs, const QString& workingDir)
{
    // A null stop check never stops.
    auto stopped = [&stop] { return stop && stop(); };
    if (stopped())
        return CommandResult();
    // The base runStreaming calls the handler only after the run. A stop therefore drops lines but
    // does not end the program early.
    const LineHandler untilStopped = [&](const QByteArray& line) {
        if (!stopped() && onLine)
            onLine(line);
    };
    CommandResult result = runStreaming(program, arguments, untilStopped, timeoutMs, workingDir);
    // The stop is checked once more after the run, so a run stopped meanwhile reports not finished
    // with code -1 even if the program ended normally.
    if (stopped()) {
        result.finished = false;
        result.exitCode = -1;
    }
    return result;
}

CommandResult ProcessCommandRunner::runStreaming(const QString& program, const QStringList& arguments,
                                                 const LineHandler& onLine, int timeoutMs,
                                                 const QString& workingDir)
{
    // Streaming here is the stopping form with an empty check, which never stops.
    return runStreamingUntil(program, arguments, onLine, StopCheck(), timeoutMs, workingDir);
}

CommandResult ProcessCommandRunner::runStreamingUntil(const QString& program,
                                                      const QStringList& arguments,
                                                      const LineHandler& onLine,
                                                      const StopCheck& stop, int timeoutMs,
                                                      const QString& workingDir)
{
    CommandResult result;
    if (!PlatformMode::isStationMode() && !isReadOnly(program, arguments)) {
        qCInfo(lcPlatform) << "desk mode, refused (not a read-only command):" << describe(program, arguments);
        return result;
    }
    GroupLeaderProcess process;
    // The channels stay separate so that only standard output becomes lines. Standard error is
    // gathered apart, logged, and appended after the output.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments, QIODevice::ReadOnly);
    // A negative time limit means no limit, both for the start and for the loop below.
    if (!process.waitForStarted(timeoutMs < 0 ? -1 : timeoutMs)) {
        qCWarning(lcPlatform) << "could not start:" << describe(program, arguments);
        return result;
    }
    result.started = true;
    process.closeWriteChannel();

    QByteArray out;
    QByteArray err;
    QByteArray pending;
    bool stopped = false;
    // Once the stop check says yes, stopped stays true, the check is not asked again, and later
    // lines are dropped.
    const LineHandler untilStopped = [&](const QByteArray& line) {
        if (!stopped && stop && stop())
            stopped = true;
        if (!stopped && onLine)
            onLine(line);
    };
    auto drain = [&] {
        // Each chunk goes into out, kept whole for the result, and into pending, which holds only
        // the unfinished last line between chunks.
        const QByteArray chunk = process.readAllStandardOutput();
        out += chunk;
        pending += chunk;
        emitLines(pending, untilStopped);
        err += process.readAllStandardError();
    };
    // Short waits, so lines reach the caller while the program still runs.
    constexpr qint64 kSliceMs = 100;
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        if (stopped || (stop && stop())) {
            stopped = true;
            break;
        }
        // Example: with timeoutMs 250, the slices are 100, 100 and 50 ms; then left reaches 0 and
        // the loop ends as a time-out. A program that ends sooner makes waitForFinished return
        // early.
        qint64 slice = kSliceMs;
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            slice = qMin(left, kSliceMs);
        }
        process.waitForFinished(int(slice));
        drain();
    }
    if (timedOut || stopped) {
        if (timedOut)
            qCWarning(lcPlatform) << "no end within" << timeoutMs << "ms:" << describe(program, arguments);
        else
            qCInfo(lcPlatform) << "stopped:" << describe(program, arguments);
        // Killing the group also ends children the program started; the leader is then given up to
        // a second to be reaped.
        process.killGroup();
        process.waitForFinished(1000);
    }
    // This last drain picks up what was written in the final slice or before the kill, and
    // emitRest hands over a trailing line without a line end.
    drain();
    emitRest(pending, untilStopped);
    if (!err.isEmpty())
        qCInfo(lcPlatform).noquote() << "standard error of" << describe(program, arguments) << ":"
                                     << QString::fromLocal8Bit(err).trimmed();
    result.output = out + err;
    // A timed-out or stopped run keeps its output but leaves finished and exitCode as the default
    // result holds them.
    if (timedOut || stopped)
        return result;
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = result.finished ? process.exitCode() : -1;
    return result;
}
