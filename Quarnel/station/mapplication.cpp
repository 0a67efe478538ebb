#include "mapplication.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "accountguardapi.h"
#include "cameramanager.h"
#include "dialog.h"
#include "globals.h"
#include "kitwindowapi.h"
#include "machinewindowapi.h"
#include "mainio.h"
#include "prompthook.h"
#include "stationclock.h"
#include "systemactions.h"
#include "textrows.h"
#include "wizardpara.h"

QString ts_create;
QString ts_firstpress;
QString ts_calibrate;
int ts_calibrate_times = 0;

namespace {

constexpr int kRowReleaseToCalibrate = 370;  // "松开手进入触摸屏校正..."

QString stamp()
{
    return StationClock::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss.zzz"));
}

bool onSimulatedCameras()
{
    return CameraManager::instance()->isSimulateCamera;
}

}  // namespace

MApplication::MApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    longPressTimer = new QTimer(this);
    longPressTimer->setSingleShot(true);
    connect(longPressTimer, &QTimer::timeout, this, [this] { onLongPress(); }, Qt::DirectConnection);
    ts_create = stamp();
}

void MApplication::manualStopTscTimeup()
{
    longPressTimer->stop();
}

bool MApplication::notify(QObject* receiver, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return onPress(receiver, event);
    case QEvent::MouseButtonRelease:
        onRelease();
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}

bool MApplication::onPress(QObject* receiver, QEvent* event)
{
    const qint64 now = StationClock::currentMSecsSinceEpoch();
    // A clock set back must not turn every later press into a repeat.
    const qint64 since = now - _lastTouch;
    if (_lastTouch != 0 && since >= 0 && since <= kDuplicateMs)
        return QApplication::notify(receiver, event);
    _lastTouch = now;

    if (onSimulatedCameras() && !longPressTimer->isActive() && !isCalibrateArmed) {
        ++ts_calibrate_times;
        if (!_firstPressSeen) {
            // The first touch after start only leaves its time for the log.
            ts_firstpress = stamp();
            _firstPressSeen = true;
            return QApplication::notify(receiver, event);
        }
        longPressTimer->start(kLongPressMs);
    }

    if (AccountGuardApi* accounts = AccountGuardApi::instance())
        accounts->autoLogoutTimerStart();

    KitWindowApi* window = KitWindowApi::instance();
    if (gpWPara) {
        if (!window)
            return QApplication::notify(receiver, event);
        QTimer* lcdTimer = window->lcdTimer();
        if (lcdTimer && gpWPara->pydNum > 0)
            lcdTimer->start(gpWPara->pydNum * 1000);
    }

    if (window && window->isScreenOff()) {
        // The touch only brings the screen back; nothing under the finger
        // may act on a press the operator could not see.
        LCDOnOff(1);
        return true;
    }
    return QApplication::notify(receiver, event);
}

void MApplication::onRelease()
{
    if (!isCalibrateArmed) {
        if (longPressTimer->isActive())
            longPressTimer->stop();
        return;
    }
    // Disarmed first: whatever the calibration does, one release runs it once.
    isCalibrateArmed = false;
    ts_calibrate = stamp();
    qInfo().noquote() << "ts_calibrate: create/press/release,times" << ts_create << ts_firstpress << ts_calibrate
                      << ts_calibrate_times;
    // The new calibration is the next start's: another change on its way
    // to that start goes first.
    RebootClaim claim;
    if (!claim) {
        qWarning() << "touch calibration not run: the restart of another change is pending";
        promptMessage(lanStr(textrow::kRebootPending));
        return;
    }
    // Blocks until the calibration program ends; its result does not matter.
    SystemActions::instance().runTouchCalibration();
    qInfo().noquote() << "isTs Timeout ./tsc running";
    if (MachineWindowApi* window = MachineWindowApi::instance()) {
        gisRunWTD = false;
        QThread::msleep(kFlushSettleMs);
        window->FLushAll();
        claim.keep();
        SystemActions::instance().sync();
        SystemActions::instance().reboot();
    }
}

void MApplication::onLongPress()
{
    longPressTimer->stop();
    if (!MachineWindowApi::instance() || !onSimulatedCameras())
        return;
    isCalibrateArmed = true;
    // The release arrives through notify while this box waits.
    WarnBox box(nullptr);
    box.setText(lanStr(kRowReleaseToCalibrate));
    box.exec();
}
