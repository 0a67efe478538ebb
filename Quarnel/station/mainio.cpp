/*
 * Keeps the lamp byte and the watchdog flag as globals and drives the lamps and the backlight
 * through HwAccess. It also opens the I/O board's serial port, ends the program after stopping the
 * watchdog, and times code spans for the console. Each lamp change sends led to the device as a
 * whole byte.
 */
#include "mainio.h"

#include <algorithm>
#include <cstdio>
#include <sys/time.h>

#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include "globals.h"
#include "hwaccess.h"
#include "iolog.h"
#include "kitwindowapi.h"
#include "posix_qextserialport.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "wizardpara.h"

unsigned char led = 0xFF;
bool gisRunWTD = false;

namespace {

constexpr unsigned long kLampRequest = 0x5A018000;
constexpr unsigned long kScreenOnRequest = 0x5A018B00;
constexpr unsigned long kScreenOffRequest = 0x5A018A00;
constexpr int kMsPerDay = 24 * 3600 * 1000;

int msOfDay()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    // Gives milliseconds since midnight UTC from the epoch seconds, in the range 0 to 86399999.
    return static_cast<int>((tv.tv_sec % (24 * 3600)) * 1000 + tv.tv_usec / 1000);
}

}  // namespace

void LEDOnOff(int lamp, int on)
{
    // Only lamps 0-7 have a bit; other lamps still resend the unchanged byte. For example, turning
    // lamp 6 on sets 0x40 in led.
    const int bit = lamp & 31;
    if (bit < 8) {
        if (on & 1)
            led = static_cast<unsigned char>(led | (1u << bit));
        else
            led = static_cast<unsigned char>(led & ~(1u << bit));
    }
    if (gfLED > 0)
        HwAccess::instance().ledIoctl(gfLED, kLampRequest | led);
}

void LCDOnOff(int on)
{
    // Without a parameter set yet, the backlight file is the safe choice.
    const bool useFile = !(gpWPara && gpWPara->isSupportLCD());
    qCInfo(lcIoBoard) << "LCDOnOff isOn" << on << (useFile ? "true" : "false");
    if (!useFile) {
        if (gfLED > 0)
            HwAccess::instance().ledIoctl(gfLED, on ? kScreenOnRequest : kScreenOffRequest);
    } else {
        // bl_power: 0 powers the backlight, 1 cuts it.
        HwAccess::instance().writeBacklightPower(on ? 0 : 1);
    }
    if (KitWindowApi* window = KitWindowApi::instance())
        window->screenSwitched(!on);
}

std::unique_ptr<Posix_QextSerialPort> ComInit()
{
    // The device is opened as configured, not under the desk root: a desk
    // run talks to the board simulator's pseudo-terminal.
    const QString device = StationSettings().serialDevice(gisCOM);
    if (!QFileInfo::exists(device)) {
        qCInfo(lcIoBoard) << "no I/O board device" << device;
        return nullptr;
    }
    auto port = std::make_unique<Posix_QextSerialPort>(device, QextSerialBase::Polling);
    // Line settings are applied only after open succeeds.
    if (!port->open(QIODevice::ReadWrite)) {
        qCCritical(lcIoBoard) << "I/O board device" << device
                              << "exists but does not open:" << port->errorString();
        return nullptr;
    }
    port->setBaudRate(BAUD115200);
    port->setDataBits(DATA_8);
    port->setParity(PAR_NONE);
    port->setStopBits(STOP_1);
    port->setFlowControl(FLOW_OFF);
    port->setTimeout(1);
    qCInfo(lcIoBoard) << "I/O board on" << device;
    return port;
}

void StopWTD()
{
    gisRunWTD = false;
    QThread::sleep(1);
}

void Exit(int code)
{
    StopWTD();
    SystemActions::instance().exitProcess(code);
}

void CaclTimeStart()
{
    startT = msOfDay();
}

void CaclTime()
{
    finishT = msOfDay();
    int elapsed = finishT - startT;
    // For a span across midnight, start 86399500 and finish 200 give 700 ms.
    if (elapsed < 0)
        elapsed += kMsPerDay;  // past midnight
    allT += elapsed;
    ++numT;
    maxT = std::max(maxT, elapsed);
    minT = std::min(minT, elapsed);
    // lastT keeps the previous span and nextT the new one.
    lastT = nextT;
    nextT = elapsed;
    // An int printed as an int (a double conversion here printed garbage).
    std::printf("%d\n", nextT);
    std::fflush(stdout);
}

QString funcNumberToQString(int detect, int temp)
{
    // For example, detect 3 and temp 12 give "D3_T12".
    return QStringLiteral("D%1_T%2").arg(detect).arg(temp);
}
