#include "alarmwarnbox.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "colorbutton.h"
#include "globals.h"
#include "mainwindowapi.h"
#include "recordsinkapi.h"
#include "systemactions.h"
#include "textrows.h"

namespace {

Q_LOGGING_CATEGORY(lcAlarmBox, "quarnel.widgets.alarm")

constexpr int kRowLostCamera = 657;
constexpr int kRunStateStopped = 3;
constexpr int kOutputAlarm0 = 0;
constexpr int kOutputAlarm2 = 2;

// Without the frameless hint of the plain message box.
const Qt::WindowFlags kAlarmFlags = Qt::Dialog | Qt::CustomizeWindowHint;

}  // namespace

ProductAlarmWarnBox::ProductAlarmWarnBox(QWidget* parent)
    : WarnBox(parent)
{
}

void ProductAlarmWarnBox::accept()
{
    if (MainWindowApi* window = MainWindowApi::instance()) {
        window->IOSetOut(kOutputAlarm0, 0);
        window->IOSetOut(kOutputAlarm2, 0);
        window->IOFlashOut();
        window->setOkInRow(0);
        window->setIsProductAlarm(0);
    }
    QDialog::accept();
}

LostCameraWarnBox::LostCameraWarnBox(QWidget* parent)
    : WarnBox(parent)
{
    setWindowFlags(kAlarmFlags);
    confirmButton()->setText(lanStr(textrow::kShutDown));
    setText(lanStr(kRowLostCamera));
}

void LostCameraWarnBox::accept()
{
    // Fixed wording: the record log keeps this operation in one language.
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(QStringLiteral("因丢失相机手动关闭电源"), QStringLiteral("operate"));
    if (MainWindowApi* window = MainWindowApi::instance()) {
        window->StopWTD();
        window->FLushAll();
    } else {
        qCWarning(lcAlarmBox) << "no main window to ready for power-off";
    }
    QThread::msleep(kPowerOffDelayMs);
    qCInfo(lcAlarmBox) << "lost camera: powering off on the operator's confirmation";
    SystemActions::instance().powerOff();
    QDialog::accept();
}

void LostCameraWarnBox::hideEvent(QHideEvent*)
{
}

StopTrigDetectWarnBox::StopTrigDetectWarnBox(QWidget* parent)
    : WarnBox(parent)
{
    setWindowFlags(kAlarmFlags);
}

void StopTrigDetectWarnBox::accept()
{
    if (MainWindowApi* window = MainWindowApi::instance()) {
        if (window->runState() == kRunStateStopped)
            window->SlotStartStop();
        window->setStopTrigCount(0);
    }
    QDialog::accept();
}

void StopTrigDetectWarnBox::hideEvent(QHideEvent*)
{
}
