/*
 * Passes lamp ioctls, backlight power writes and port-I/O rights requests to the host, with device
 * paths resolved under the PlatformPaths root. instance() returns the object given to install()
 * when there is one, else a function-local real object, so tests can put their own subclass in its
 * place. Outside station mode, the calls that change hardware log the request and report failure
 * without touching the device; openLed itself is not gated by the mode.
 */
#include "hwaccess.h"

#include <QtCore/QFile>

#include <atomic>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platformmode.h"
#include "platformpaths.h"

namespace {
std::atomic<HwAccess*> gInstalled{nullptr};
}

HwAccess& HwAccess::instance()
{
    static HwAccess real;
    // The installed pointer is read on every call, so install() affects later calls only;
    // references taken earlier still point at the old object.
    HwAccess* installed = gInstalled.load();
    return installed ? *installed : real;
}

void HwAccess::install(HwAccess* access)
{
    gInstalled.store(access);
}

QString HwAccess::ledPath()
{
    return PlatformPaths::path(QStringLiteral("/dev/led"));
}

QString HwAccess::backlightPowerPath()
{
    return PlatformPaths::path(QStringLiteral("/sys/class/backlight/intel_backlight/bl_power"));
}

int HwAccess::openLed()
{
    const QByteArray path = QFile::encodeName(ledPath());
    // O_CLOEXEC keeps the descriptor out of any program this process later starts by exec.
    return ::open(path.constData(), O_RDWR | O_CLOEXEC);
}

bool HwAccess::ledIoctl(int fd, unsigned long request)
{
    // A failed openLed (-1) is turned into false here, before the mode is checked.
    if (fd < 0)
        return false;
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: lamp request" << Qt::hex << request << "not sent";
        return false;
    }
    return ::ioctl(fd, request) == 0;
}

bool HwAccess::writeBacklightPower(int value)
{
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: backlight power" << value << "not written";
        return false;
    }
    QFile file(backlightPowerPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::number(value);
    // Success needs every byte written in one call: value 1 gives "1", one byte.
    return file.write(text) == text.size();
}

int HwAccess::requestPortIo(int level)
{
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: port-I/O rights not requested";
        return -1;
    }
#if defined(__x86_64__) || defined(__i386__)
    // Returns iopl's own result; builds for other architectures always give -1.
    return ::iopl(level);
#else
    return -1;
#endif
}
