/*
 * Implements test doubles: a command runner that logs each call and answers from a script keyed by
 * program, recorders for system actions, LED, backlight, port I/O and default-route changes, a
 * handler that makes the hardware clock hang, and a scope guard for station mode. Each reset()
 * puts its fake back to the construction defaults, so one fake can serve several tests; the route
 * fake has no mutex.
 */
#include "fakes.h"

#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include "platformmode.h"

namespace qntest {

CommandResult FakeCommandRunner::run(const QString& program, const QStringList& arguments,
                                     int timeoutMs, const QString& workingDir)
{
    RecordedCommand cmd{program, arguments, workingDir, false, timeoutMs};
    Handler handler;
    CommandResult result;
    {
        // The call is logged and the handler and scripted result are copied under the lock. The
        // handler then runs outside it, so it may sleep or call calls() without blocking on the
        // runner's own mutex.
        QMutexLocker lock(&_mutex);
        _calls.append(cmd);
        handler = _handler;
        // An exact program match wins over the file name: "/sbin/hwclock" is looked up as given,
        // then as "hwclock". When neither is scripted, the default-constructed CommandResult is
        // returned.
        if (_results.contains(program))
            result = _results.value(program);
        else
            result = _results.value(QFileInfo(program).fileName());
    }
    if (handler)
        return handler(cmd);
    return result;
}

bool FakeCommandRunner::runDetached(const QString& program, const QStringList& arguments,
                                    const QString& workingDir)
{
    QMutexLocker lock(&_mutex);
    // Detached calls are logged with detached set and timeoutMs left at 0.
    _calls.append(RecordedCommand{program, arguments, workingDir, true});
    return _detachedResult;
}

void FakeCommandRunner::setResult(const QString& program, const CommandResult& result)
{
    QMutexLocker lock(&_mutex);
    _results.insert(program, result);
}

void FakeCommandRunner::setOutput(const QString& program, const QByteArray& output, int exitCode)
{
    CommandResult r;
    r.started = true;
    r.finished = true;
    r.exitCode = exitCode;
    r.output = output;
    setResult(program, r);
}

void FakeCommandRunner::setHandler(Handler handler)
{
    QMutexLocker lock(&_mutex);
    _handler = std::move(handler);
}

void FakeCommandRunner::setDetachedResult(bool started)
{
    QMutexLocker lock(&_mutex);
    _detachedResult = started;
}

QList<RecordedCommand> FakeCommandRunner::calls() const
{
    QMutexLocker lock(&_mutex);
    return _calls;
}

QStringList FakeCommandRunner::lines() const
{
    QStringList out;
    for (const RecordedCommand& c : calls())
        out << c.line();
    return out;
}

bool FakeCommandRunner::ran(const QString& program) const
{
    // A recorded program matches as given or by file name, so ran("hwclock") is true after a call
    // to "/sbin/hwclock".
    for (const RecordedCommand& c : calls())
        if (c.program == program || QFileInfo(c.program).fileName() == program)
            return true;
    return false;
}

void FakeCommandRunner::reset()
{
    // Clears the script and the handler, and makes detached starts succeed again.
    QMutexLocker lock(&_mutex);
    _calls.clear();
    _results.clear();
    _handler = nullptr;
    _detachedResult = true;
}

void FakeSystemActions::record(const QString& action)
{
    QMutexLocker lock(&_mutex);
    _actions << action;
}

void FakeSystemActions::sync()
{
    record(QStringLiteral("sync"));
}

void FakeSystemActions::reboot()
{
    record(QStringLiteral("reboot"));
}

void FakeSystemActions::powerOff()
{
    record(QStringLiteral("powerOff"));
}

SystemActions::ClockSet FakeSystemActions::changeClock(const QDateTime& localTime)
{
    // The time is recorded as text to the second, in yyyy-MM-dd hh:mm:ss form, for string
    // comparison.
    record(QStringLiteral("setClock ") + localTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return _clockResult;
}

bool FakeSystemActions::runTouchCalibration()
{
    record(QStringLiteral("touchCalibration"));
    return true;
}

void FakeSystemActions::exitProcess(int code)
{
    // This is only recorded as "exit <code>"; the process keeps running.
    record(QStringLiteral("exit %1").arg(code));
}

QStringList FakeSystemActions::actions() const
{
    QMutexLocker lock(&_mutex);
    return _actions;
}

void FakeSystemActions::reset()
{
    QMutexLocker lock(&_mutex);
    _actions.clear();
    _clockResult = ClockSet::Saved;
}

int FakeHwAccess::openLed()
{
    return _ledFd;
}

bool FakeHwAccess::ledIoctl(int fd, unsigned long request)
{
    QMutexLocker lock(&_mutex);
    _ioctls.append(Ioctl{fd, request});
    // Any non-negative descriptor succeeds, so with openLed's default of -1 every ioctl fails
    // until a test sets a descriptor.
    return fd >= 0;
}

bool FakeHwAccess::writeBacklightPower(int value)
{
    QMutexLocker lock(&_mutex);
    _backlight.append(value);
    return true;
}

int FakeHwAccess::requestPortIo(int level)
{
    QMutexLocker lock(&_mutex);
    _portIo.append(level);
    return 0;
}

QList<FakeHwAccess::Ioctl> FakeHwAccess::ioctls() const
{
    QMutexLocker lock(&_mutex);
    return _ioctls;
}

QList<int> FakeHwAccess::backlightWrites() const
{
    QMutexLocker lock(&_mutex);
    return _backlight;
}

QList<int> FakeHwAccess::portIoRequests() const
{
    QMutexLocker lock(&_mutex);
    return _portIo;
}

void FakeHwAccess::reset()
{
    QMutexLocker lock(&_mutex);
    _ledFd = -1;
    _ioctls.clear();
    _backlight.clear();
    _portIo.clear();
}

int FakeNetRoutes::deleteDefaultRoute()
{
    ++_deletes;
    return _deleteResult;
}

int FakeNetRoutes::addDefaultRoute(quint32 gateway)
{
    _adds.append(gateway);
    return _addResult;
}

void FakeNetRoutes::reset()
{
    _deleteResult = 0;
    _addResult = 0;
    _deletes = 0;
    _adds.clear();
}

FakeCommandRunner::Handler hungHwclock(FakeCommandRunner::Handler others)
{
    return [others](const RecordedCommand& command) {
        if (command.program == QLatin1String("date"))
            return CommandResult{true, true, 0, {}};
        if (command.program == QLatin1String("hwclock")) {
            // Blocks the calling thread for the caller's whole time limit (a negative limit counts
            // as 0), then reports started but not finished, as a timed-out process would.
            QThread::msleep(ulong(qMax(0, command.timeoutMs)));
            return CommandResult{true, false, -1, {}};
        }
        // Other programs go to others, or get a default result when none is given.
        return others ? others(command) : CommandResult();
    };
}

StationModeActions::StationModeActions(SystemActions* restore) : _restore(restore)
{
    // Station mode is turned on and the installed system actions are cleared for the scope.
    PlatformMode::setStationMode(true);
    SystemActions::install(nullptr);
}

StationModeActions::~StationModeActions()
{
    // Runs in reverse order of the constructor: the saved actions come back before station mode is
    // switched off.
    SystemActions::install(_restore);
    PlatformMode::setStationMode(false);
}

}  // namespace qntest
