#include "systemactions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "commandrunner.h"
#include "platformmode.h"
#include "platformpaths.h"

namespace {
std::atomic<SystemActions*> gInstalled{nullptr};
std::atomic<bool> gDeskEndRequested{false};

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

bool SystemActions::deskEndRequested()
{
    return gDeskEndRequested.load();
}

void SystemActions::install(SystemActions* actions)
{
    gInstalled.store(actions);
}

void SystemActions::sync()
{
    // Flushing file buffers changes nothing of the host, so desk mode runs it too.
    CommandRunner::instance().run(QStringLiteral("sync"), {}, 60000);
}

void SystemActions::reboot()
{
    if (!PlatformMode::isStationMode()) {
        endDeskRun("reboot");
        return;
    }
    CommandRunner::instance().run(QStringLiteral("reboot"), {});
}

void SystemActions::powerOff()
{
    if (!PlatformMode::isStationMode()) {
        endDeskRun("power-off");
        return;
    }
    CommandRunner::instance().run(QStringLiteral("init"), {QStringLiteral("0")});
}

bool SystemActions::setClock(const QDateTime& localTime)
{
    const QString text = localTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: clock not set to" << text;
        return false;
    }
    // Callers wait on the GUI thread (the settings screen, the API's clock
    // route): both commands together get kClockDeadlineMs, not 30 s each.
    QElapsedTimer spent;
    spent.start();
    const CommandResult date =
        CommandRunner::instance().run(QStringLiteral("date"), {QStringLiteral("-s"), text}, kClockDeadlineMs);
    if (!date.ok()) {
        qCWarning(lcPlatform) << "date -s failed:" << (date.finished ? date.output : QByteArray("no end in time"));
        return false;
    }
    const int left = int(qMax<qint64>(1, kClockDeadlineMs - spent.elapsed()));
    const CommandResult hw =
        CommandRunner::instance().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, left);
    if (!hw.ok()) {
        qCWarning(lcPlatform) << "hwclock --systohc failed:" << hw.output;
        return false;
    }
    return true;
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

void SystemActions::endDeskRun(const char* what)
{
    if (!eventLoopRunning()) {
        // Still starting up (a restored PARAM.db, say): no loop to leave.
        qCInfo(lcPlatform) << "desk mode:" << what << "requested, ending the process";
        exitProcess(0);
        return;
    }
    // std::exit here would run static destructors while the record writer,
    // the image saver and the I/O thread may still be running.
    qCInfo(lcPlatform) << "desk mode:" << what << "requested, leaving the event loop";
    gDeskEndRequested = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        QCoreApplication::exit(0);
    else
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void SystemActions::exitProcess(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}
