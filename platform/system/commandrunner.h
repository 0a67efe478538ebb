#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct CommandResult
{
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the time limit
    int exitCode = -1;      // valid when finished
    QByteArray output;      // standard output and standard error, merged

    bool ok() const { return started && finished && exitCode == 0; }
};

// Every program the station runs goes through here: a program and an argument
// list, never a shell string built from data. In desk mode only programs that
// merely read (blkid, cat, uname, "date +FORMAT", "ip addr show" ...) are run;
// anything else is logged and reported as not started.
class CommandRunner
{
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    virtual ~CommandRunner() = default;

    virtual CommandResult run(const QString& program, const QStringList& arguments,
                              int timeoutMs = kDefaultTimeoutMs,
                              const QString& workingDir = QString()) = 0;
    virtual bool runDetached(const QString& program, const QStringList& arguments,
                             const QString& workingDir = QString()) = 0;

    // Called with each line of standard output as it comes, without its line
    // end; the last line may lack one.
    using LineHandler = std::function<void(const QByteArray& line)>;
    // Like run, but hands standard output over line by line while the program
    // runs (a long export reports its progress so). Standard error is logged
    // and kept after standard output in the result. A negative time limit
    // waits as long as it takes. This form splits what run gives; the
    // process runner streams, and at the time limit ends the program together
    // with everything it started.
    virtual CommandResult runStreaming(const QString& program, const QStringList& arguments,
                                       const LineHandler& onLine,
                                       int timeoutMs = kDefaultTimeoutMs,
                                       const QString& workingDir = QString());

    // Asked while a program runs; true ends it early.
    using StopCheck = std::function<bool()>;
    // Like runStreaming, but ends the program (with everything it started)
    // as soon as `stop` says so; `stop` is asked between lines and at least
    // every 100 ms. Lines that come after that are not handed over, and the
    // result counts as not finished. A ping the operator started twice ends
    // so. This base form cannot end a program: it asks `stop` before the run
    // and between lines, and so only drops what comes after.
    virtual CommandResult runStreamingUntil(const QString& program, const QStringList& arguments,
                                            const LineHandler& onLine, const StopCheck& stop,
                                            int timeoutMs = kDefaultTimeoutMs,
                                            const QString& workingDir = QString());

    // The installed runner, or the process runner when none is installed.
    static CommandRunner& instance();
    // Not owned; nullptr puts the process runner back.
    static void install(CommandRunner* runner);

    // Whether this program with these arguments only reads the host, so that
    // a desk run may start it. An allow-list, per program and argument form.
    static bool isReadOnly(const QString& program, const QStringList& arguments);
    // Whether it may change the host (and so needs station mode): anything not
    // known to only read.
    static bool changesHost(const QString& program, const QStringList& arguments)
    {
        return !isReadOnly(program, arguments);
    }
};

// Runs programs with QProcess, honouring desk mode.
class ProcessCommandRunner : public CommandRunner
{
public:
    CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QString& workingDir) override;
    bool runDetached(const QString& program, const QStringList& arguments,
                     const QString& workingDir) override;
    CommandResult runStreaming(const QString& program, const QStringList& arguments,
                               const LineHandler& onLine, int timeoutMs,
                               const QString& workingDir) override;
    CommandResult runStreamingUntil(const QString& program, const QStringList& arguments,
                                    const LineHandler& onLine, const StopCheck& stop, int timeoutMs,
                                    const QString& workingDir) override;
};
