#include "systemactions.h"

#include <QtCore/QDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "commandrunner.h"
#include "platformmode.h"
#include "platformpaths.h"

namespace {
std::atomic<SystemActions*> gInstalled{nullptr};
}

SystemActions& SystemActions::instance()
{
    static SystemActions real;
    SystemActions* installed = gInstalled.load();
    return installed ? *installed : real;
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
        qCInfo(lcPlatform) << "desk mode: reboot requested, ending the program instead";
        exitProcess(0);
        return;
    }
    CommandRunner::instance().run(QStringLiteral("reboot"), {});
}

void SystemActions::powerOff()
{
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: power-off requested, ending the program instead";
        exitProcess(0);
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
    const CommandResult date =
        CommandRunner::instance().run(QStringLiteral("date"), {QStringLiteral("-s"), text});
    if (!date.ok()) {
        qCWarning(lcPlatform) << "date -s failed:" << date.output;
        return false;
    }
    const CommandResult hw =
        CommandRunner::instance().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")});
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

void SystemActions::exitProcess(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}
