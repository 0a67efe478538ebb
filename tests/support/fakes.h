#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <functional>

#include "commandrunner.h"
#include "hwaccess.h"
#include "netroutes.h"
#include "systemactions.h"

namespace qntest {

struct RecordedCommand
{
    QString program;
    QStringList arguments;
    QString workingDir;
    bool detached = false;
    int timeoutMs = 0;
    QString line() const { return (QStringList{program} + arguments).join(QLatin1Char(' ')); }
};

// Records every command. Unscripted programs look like missing ones (not
// started), so a test must say what a program answers.
class FakeCommandRunner : public CommandRunner
{
public:
    using Handler = std::function<CommandResult(const RecordedCommand&)>;

    CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QString& workingDir) override;
    bool runDetached(const QString& program, const QStringList& arguments,
                     const QString& workingDir) override;

    // Scripted answer by program (as given, or its file name).
    void setResult(const QString& program, const CommandResult& result);
    void setOutput(const QString& program, const QByteArray& output, int exitCode = 0);
    // Called for every command; takes precedence over setResult.
    void setHandler(Handler handler);
    void setDetachedResult(bool started);

    QList<RecordedCommand> calls() const;
    QStringList lines() const;
    bool ran(const QString& program) const;
    void reset();

private:
    mutable QMutex _mutex;
    QList<RecordedCommand> _calls;
    QMap<QString, CommandResult> _results;
    Handler _handler;
    bool _detachedResult = true;
};

// Records what would end or change the machine; nothing happens.
class FakeSystemActions : public SystemActions
{
public:
    void sync() override;
    void reboot() override;
    void powerOff() override;
    ClockSet changeClock(const QDateTime& localTime) override;
    bool runTouchCalibration() override;
    void exitProcess(int code) override;

    void setClockResult(bool ok) { _clockResult = ok ? ClockSet::Saved : ClockSet::NotSet; }
    void setClockOutcome(ClockSet outcome) { _clockResult = outcome; }
    QStringList actions() const;
    void reset();

private:
    void record(const QString& action);
    mutable QMutex _mutex;
    QStringList _actions;
    ClockSet _clockResult = ClockSet::Saved;
};

// A station whose hardware clock does not answer: "date" succeeds at once,
// "hwclock" hangs to its time limit and ends unfinished; `others` answers
// every other program (unscripted: not started).
FakeCommandRunner::Handler hungHwclock(FakeCommandRunner::Handler others = nullptr);

// The real system actions in station mode for one scope, every command of
// theirs going to the fake runner the test main installed; the recording
// fakes `restore` and desk mode come back at the scope's end.
class StationModeActions
{
public:
    explicit StationModeActions(SystemActions* restore);
    ~StationModeActions();
    StationModeActions(const StationModeActions&) = delete;
    StationModeActions& operator=(const StationModeActions&) = delete;

private:
    SystemActions* _restore;
};

class FakeHwAccess : public HwAccess
{
public:
    struct Ioctl
    {
        int fd;
        unsigned long request;
    };

    int openLed() override;
    bool ledIoctl(int fd, unsigned long request) override;
    bool writeBacklightPower(int value) override;
    int requestPortIo(int level) override;

    void setLedFd(int fd) { _ledFd = fd; }
    QList<Ioctl> ioctls() const;
    QList<int> backlightWrites() const;
    QList<int> portIoRequests() const;
    void reset();

private:
    mutable QMutex _mutex;
    int _ledFd = -1;
    QList<Ioctl> _ioctls;
    QList<int> _backlight;
    QList<int> _portIo;
};

class FakeNetRoutes : public NetRoutes
{
public:
    int deleteDefaultRoute() override;
    int addDefaultRoute(quint32 gateway) override;

    void setDeleteResult(int err) { _deleteResult = err; }
    void setAddResult(int err) { _addResult = err; }
    int deletes() const { return _deletes; }
    QList<quint32> adds() const { return _adds; }
    void reset();

private:
    int _deleteResult = 0;
    int _addResult = 0;
    int _deletes = 0;
    QList<quint32> _adds;
};

}  // namespace qntest
