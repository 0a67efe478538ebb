/*
 * Carries out the operator's confirmation of three station alarms: each accept() override acts
 * through the AlarmBoxApi singleton when it exists, and QDialog::accept() closes the box last.
 */
#include "alarmwarnbox.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "colorbutton.h"
#include "globals.h"
#include "alarmboxapi.h"
#include "recordsinkapi.h"
#include "systemactions.h"
#include "textrows.h"

namespace {

Q_LOGGING_CATEGORY(lcAlarmBox, "quarnel.widgets.alarm")

constexpr int kRowLostCamera = 657;

// Without the frameless hint of the plain message box.
const Qt::WindowFlags kAlarmFlags = Qt::Dialog | Qt::CustomizeWindowHint;

}  // namespace

ProductAlarmWarnBox::ProductAlarmWarnBox(QWidget* parent)
    : WarnBox(parent)
{
}

void ProductAlarmWarnBox::accept()
{
    if (AlarmBoxApi* window = AlarmBoxApi::instance())
        window->resetProductAlarm();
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
    // Power-off goes ahead even when no main window exists; only a warning is logged in that case.
    if (AlarmBoxApi* window = AlarmBoxApi::instance()) {
        window->readyForPowerOff();
    } else {
        qCWarning(lcAlarmBox) << "no main window to ready for power-off";
    }
    // Blocks the GUI thread for the whole delay, after readyForPowerOff() and before powerOff(),
    // so no events are handled in between.
    QThread::msleep(kPowerOffDelayMs);
    qCInfo(lcAlarmBox) << "lost camera: powering off on the operator's confirmation";
    SystemActions::instance().powerOff();
    QDialog::accept();
}

// An empty override: hiding this box runs no hideEvent of its base classes.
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
    if (AlarmBoxApi* window = AlarmBoxApi::instance())
        window->resumeAfterStoppedCycles();
    QDialog::accept();
}

// As in LostCameraWarnBox, hiding runs no hideEvent of the base classes.
void StopTrigDetectWarnBox::hideEvent(QHideEvent*)
{
}
