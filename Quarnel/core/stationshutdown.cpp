/*
 * Turns termination signals and system end requests into one orderly end. Every path leads to
 * slotRequestExit on this object's thread, which records the exit code, raises the process-wide
 * ending flag and, once main's loop is running, calls runSteps. The signal handler only writes the
 * signal number as one byte into a socket pair, and a QSocketNotifier on the other end wakes
 * slotSignalArrived on the GUI thread. runSteps runs the added steps once, in order, shows a
 * failed reboot or power-off, then leaves the event loop. A request made before exec() is carried
 * out by exec() itself, and gWatcher marks the one object that holds the handlers.
 */
#include "stationshutdown.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "globals.h"
#include "prompthook.h"
#include "systemactions.h"

Q_LOGGING_CATEGORY(lcShutdown, "quarnel.shutdown")

namespace {

// Rows passed to lanStr after the steps have run, chosen in runSteps by whether the failed action
// was "reboot".
constexpr int kRowRebootFailed = 710;
constexpr int kRowPowerOffFailed = 711;

// The handler may only write one byte to a socket; everything else happens
// on the GUI thread when the notifier sees it.
volatile sig_atomic_t gSignalWriteFd = -1;
// Raised by the first request and read from any thread through ending(); only the object that
// raised it lowers it, in its destructor.
std::atomic<bool> gEnding{false};
// The object whose handlers and notifier are installed; while it is set, another
// watchTerminationSignals() is refused.
StationShutdown* gWatcher = nullptr;
struct sigaction gPreviousTerm;
struct sigaction gPreviousInt;

void onTerminationSignal(int signo)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signo);
    // Only async-signal-safe work happens here. The socket is non-blocking, so a full buffer makes
    // the write fail rather than hang the handler.
    const ssize_t written = ::write(gSignalWriteFd, &byte, 1);
    static_cast<void>(written);  // socket full: a request is already waiting
    errno = savedErrno;
}

const char* signalName(int signo)
{
    switch (signo) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

}  // namespace

StationShutdown::StationShutdown(QObject* parent)
    : QObject(parent)
{
}

StationShutdown::~StationShutdown()
{
    if (_requested)
        gEnding = false;
    if (_takesSystemEnds)
        SystemActions::setEndHandler({});
    // Objects that never watched signals leave the handlers and sockets alone.
    if (gWatcher != this)
        return;
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    // The previous handlers are back before the write end is dropped, so the handler can no longer
    // write to a closed or reused descriptor.
    const int writeFd = gSignalWriteFd;
    gSignalWriteFd = -1;
    gWatcher = nullptr;
    delete _notifier;
    ::close(writeFd);
    ::close(_readFd);
}

bool StationShutdown::ending()
{
    return gEnding.load();
}

void StationShutdown::addStep(const QString& name, std::function<void()> step)
{
    _steps.append(Step{name, std::move(step)});
}

bool StationShutdown::watchTerminationSignals()
{
    if (gWatcher) {
        qCWarning(lcShutdown) << "termination signals are already watched";
        return false;
    }
    int fds[2];
    // Non-blocking, so neither the handler's write nor the drain loop in slotSignalArrived can
    // block; close-on-exec keeps the pair out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        qCWarning(lcShutdown) << "no socket pair for termination signals:" << qt_error_string(errno);
        return false;
    }
    gSignalWriteFd = fds[0];
    _readFd = fds[1];
    _notifier = new QSocketNotifier(_readFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &StationShutdown::slotSignalArrived);

    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    ::sigaction(SIGINT, &action, &gPreviousInt);
    gWatcher = this;
    return true;
}

void StationShutdown::takeSystemEnds()
{
    _takesSystemEnds = true;
    SystemActions::setEndHandler([this](int code, const QString& failedAction) {
        if (failedAction.isEmpty())
            slotRequestExit(code);
        else
            slotSystemActionFailed(code, failedAction);
    });
}

int StationShutdown::exec()
{
    // runSteps sees _inExec false here, so it does not call exit(), and the recorded code is
    // returned instead of entering the loop.
    if (_requested) {
        runSteps();
        return _exitCode;
    }
    _inExec = true;
    const int code = QCoreApplication::exec();
    _inExec = false;
    return code;
}

void StationShutdown::slotRequestExit(int exitCode)
{
    // Calls from other threads are queued to this object's thread, so the steps and these flags
    // are only touched there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, exitCode] { slotRequestExit(exitCode); },
                                  Qt::QueuedConnection);
        return;
    }
    // Later requests keep the first exit code, for example a SIGTERM that arrives after a failed
    // reboot.
    if (_requested) {
        qCInfo(lcShutdown) << "already ending; request ignored";
        return;
    }
    _requested = true;
    _exitCode = exitCode;
    gEnding = true;
    // Before main's loop runs, exec() carries the request out.
    if (_inExec)
        runSteps();
}

void StationShutdown::slotSystemActionFailed(int exitCode, const QString& action)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, exitCode, action] { slotSystemActionFailed(exitCode, action); },
                                  Qt::QueuedConnection);
        return;
    }
    qCWarning(lcShutdown).noquote() << action << "did not happen; ending the program with exit code" << exitCode;
    // Only a failure that starts the end is shown; one that arrives after an earlier request is
    // only logged.
    if (!_requested)
        _failedAction = action;
    slotRequestExit(exitCode);
}

void StationShutdown::slotSignalArrived()
{
    char bytes[16];
    ssize_t n;
    // Drains every waiting byte so the notifier does not fire again for the same signals. Two
    // queued SIGTERMs give two log lines and one request.
    while ((n = ::read(_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            qCInfo(lcShutdown) << signalName(bytes[i]) << "- ending the program in order";
    }
    slotRequestExit(0);
}

void StationShutdown::runSteps()
{
    if (_stepsDone)
        return;
    for (const Step& step : qAsConst(_steps)) {
        qCInfo(lcShutdown).noquote() << "shutdown step:" << step.name;
        QElapsedTimer timer;
        timer.start();
        step.run();
        qCInfo(lcShutdown).noquote() << "shutdown step done:" << step.name << timer.elapsed() << "ms";
    }
    // Set before the message is shown, so any later call to runSteps returns at once.
    _stepsDone = true;
    // Told only now: while the box waits, nothing of the station runs on.
    if (!_failedAction.isEmpty())
        promptMessage(lanStr(_failedAction == QLatin1String("reboot") ? kRowRebootFailed : kRowPowerOffFailed));
    if (!_inExec)
        return;  // exec() returns the code itself
    qCInfo(lcShutdown) << "leaving the event loop, exit code" << _exitCode;
    QCoreApplication::exit(_exitCode);
}
