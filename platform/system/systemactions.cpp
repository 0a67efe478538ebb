#include "systemactions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFutureInterface>
#include <QtCore/QFutureWatcher>
#include <QtCore/QMetaObject>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "commandrunner.h"
#include "platformmode.h"
#include "platformpaths.h"

namespace {
std::atomic<SystemActions*> gInstalled{nullptr};
std::atomic<bool> gRebootClaimed{false};
// Those waiting for the claim to end; the release empties the list under the
// same lock, so none waits for a claim that has already ended.
QMutex gReleaseWaitersMutex;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> gReleaseWaiters;

QMutex gEndHandlerMutex;
SystemActions::EndHandler gEndHandler;

SystemActions::EndHandler endHandler()
{
    QMutexLocker lock(&gEndHandlerMutex);
    return gEndHandler;
}

// The GUI thread's event loop is running (main's exec, or a dialog on top).
bool eventLoopRunning()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread()->loopLevel() > 0;
}
}  // namespace

SystemActions& SystemActions::instance()
{
    static SystemActions real;
    SystemActions* installed = gInstalled.load();
    return installed ? *installed : real;
}

void SystemActions::setEndHandler(EndHandler handler)
{
    QMutexLocker lock(&gEndHandlerMutex);
    gEndHandler = std::move(handler);
}

void SystemActions::install(SystemActions* actions)
{
    gInstalled.store(actions);
}

bool SystemActions::claimReboot()
{
    bool expected = false;
    return gRebootClaimed.compare_exchange_strong(expected, true);
}

void SystemActions::releaseReboot()
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
    {
        QMutexLocker lock(&gReleaseWaitersMutex);
        gRebootClaimed.store(false);
        waiters.swap(gReleaseWaiters);
    }
    for (auto& waiter : waiters) {
        if (waiter.first)
            QMetaObject::invokeMethod(waiter.first.data(), std::move(waiter.second), Qt::QueuedConnection);
    }
}

void SystemActions::whenRebootReleased(QObject* context, std::function<void()> then)
{
    QMutexLocker lock(&gReleaseWaitersMutex);
    if (gRebootClaimed.load()) {
        gReleaseWaiters.emplace_back(QPointer<QObject>(context), std::move(then));
        return;
    }
    lock.unlock();
    QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

bool SystemActions::rebootPending()
{
    return gRebootClaimed.load();
}

void SystemActions::sync()
{
    // Flushing file buffers changes nothing of the host, so desk mode runs it too.
    CommandRunner::instance().run(QStringLiteral("sync"), {}, 60000);
}

void SystemActions::reboot()
{
    runMachineCommand("reboot", QStringLiteral("reboot"), {});
}

void SystemActions::powerOff()
{
    runMachineCommand("power-off", QStringLiteral("init"), {QStringLiteral("0")});
}

void SystemActions::runMachineCommand(const char* what, const QString& program, const QStringList& arguments)
{
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode:" << what << "requested, ending the program";
        exitProcess(0);
        return;
    }
    const CommandResult result = CommandRunner::instance().run(program, arguments);
    if (result.ok())
        return;
    // The caller has closed the databases: running on would detect without
    // records, so the program ends and its start-up checks come next.
    qCWarning(lcPlatform).nospace() << what << " failed (started " << result.started << ", finished "
                                    << result.finished << ", exit code " << result.exitCode
                                    << "): " << result.output;
    if (const EndHandler handler = endHandler())
        handler(kFailedActionExitCode, QLatin1String(what));
}

SystemActions::ClockSet SystemActions::changeClock(const QDateTime& localTime)
{
    const QString text = localTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: clock not set to" << text;
        return ClockSet::NotSet;
    }
    // Both commands together get kClockDeadlineMs, not 30 s each.
    QElapsedTimer spent;
    spent.start();
    const CommandResult date =
        CommandRunner::instance().run(QStringLiteral("date"), {QStringLiteral("-s"), text}, kClockDeadlineMs);
    if (!date.ok()) {
        qCWarning(lcPlatform) << "date -s failed:" << (date.finished ? date.output : QByteArray("no end in time"));
        return ClockSet::NotSet;
    }
    const int left = int(qMax<qint64>(1, kClockDeadlineMs - spent.elapsed()));
    const CommandResult hw =
        CommandRunner::instance().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, left);
    if (!hw.ok()) {
        // The system clock has moved all the same; only a restart loses it.
        qCWarning(lcPlatform) << "hwclock --systohc failed:" << (hw.finished ? hw.output : QByteArray("no end in time"));
        return ClockSet::SystemOnly;
    }
    return ClockSet::Saved;
}

namespace {

// The one thread clock changes run on. Made after the actions and the
// runner it calls, so at the end of the program it goes first, waiting for a
// clock change still running.
QThreadPool& clockThread()
{
    struct ClockThread
    {
        ClockThread()
        {
            SystemActions::instance();
            CommandRunner::instance();
            pool.setMaxThreadCount(1);
        }
        QThreadPool pool;
    };
    static ClockThread thread;
    return thread.pool;
}

}  // namespace

void SystemActions::changeClockOffThread(const QDateTime& localTime, QObject* context,
                                         std::function<void(ClockSet)> done)
{
    if (context && QThread::currentThread() != context->thread()) {
        // The watcher of the outcome belongs to the context's thread.
        QMetaObject::invokeMethod(
            context, [localTime, context, done] { changeClockOffThread(localTime, context, done); },
            Qt::QueuedConnection);
        return;
    }
    QFutureInterface<ClockSet> outcome;
    outcome.reportStarted();
    std::function<void(ClockSet)> onClockThread;
    if (context) {
        // A watcher dies with its context, and with it the outcome's delivery.
        auto* watcher = new QFutureWatcher<ClockSet>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done] {
            watcher->deleteLater();
            if (done)
                done(watcher->result());
        });
        watcher->setFuture(outcome.future());
    } else {
        onClockThread = std::move(done);
    }
    clockThread().start([outcome, localTime, onClockThread]() mutable {
        const ClockSet set = instance().changeClock(localTime);
        if (onClockThread)
            onClockThread(set);
        outcome.reportResult(set);
        outcome.reportFinished();
    });
}

bool SystemActions::runTouchCalibration()
{
    const QString program = QDir(PlatformPaths::programDir()).filePath(QStringLiteral("tsc"));
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: touch calibration not started";
        return false;
    }
    return CommandRunner::instance().run(program, {}, 10 * 60 * 1000, PlatformPaths::programDir()).ok();
}

void SystemActions::exitProcess(int code)
{
    if (const EndHandler handler = endHandler()) {
        handler(code, QString());
        return;
    }
    if (!eventLoopRunning()) {
        // Nothing runs yet that static teardown could cut short.
        qCInfo(lcPlatform) << "ending the process, exit code" << code;
        std::fflush(nullptr);
        std::exit(code);
    }
    // std::exit here would run static destructors while worker threads may
    // still be running; main returns instead.
    qCInfo(lcPlatform) << "leaving the event loop, exit code" << code;
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        QCoreApplication::exit(code);
    else
        QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
