#include "wizardparawidget.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSignalBlocker>
#include <QtCore/QThread>

#include <memory>

#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammersingleton.h"
#include "colorbutton.h"
#include "dialog.h"
#include "editip.h"
#include "globals.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "settingswindowapi.h"
#include "systemactions.h"
#include "textrows.h"
#include "updatepackage.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcSystemActions, "quarnel.settings.system")

namespace {

constexpr int kRowAskPowerOff = 291;
constexpr int kRowPowerOffRecord = 292;
constexpr int kRowAskReboot = 293;
constexpr int kRowAskExit = 294;
constexpr int kRowExitRecord = 295;
constexpr int kRowPressToExit = 296;
constexpr int kRowAskChangeLan = 318;
constexpr int kRowChangeLanRecord = 319;
constexpr int kRowModifyTimeRecord = 401;
constexpr int kRowAskModifyTime = 402;
constexpr int kRowResetParams = 551;

constexpr int kLanPauseMs = 200;
constexpr int kClockPauseMs = 1000;

const QString kOperate = QStringLiteral("operate");

void record(const QString& text)
{
    if (ParameterManager* manager = ParameterManager::instance)
        manager->InsertRecord(text, kOperate);
}

// Another change (a group switch, an update, a language) has claimed the
// coming restart: the station boots that one, and this act does nothing.
bool refusedForPendingReboot(const RebootClaim& claim)
{
    if (claim)
        return false;
    qCWarning(lcSystemActions) << "not done: the restart of another change is pending";
    promptMessage(lanStr(textrow::kRebootPending));
    return true;
}

// The live set as the screen left it; a refusal inside accept does not stop
// the action. False when it could not be stored.
bool saveLiveSet()
{
    if (!gpWPara)
        return false;
    if (gpWPara->SaveDatatoDB())
        return true;
    qCWarning(lcSystemActions) << "the live settings could not be stored";
    return false;
}

}  // namespace

void WizardParaWidget::SlotShutDown()
{
    if (promptQuestion(lanStr(kRowAskPowerOff)) != 1)
        return;
    // The live set is saved for the next start: no other change may be
    // on its way to it.
    RebootClaim claim;
    if (refusedForPendingReboot(claim))
        return;
    accept();
    saveLiveSet();
    record(lanStr(kRowPowerOffRecord));
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
    claim.keep();
    if (promptQuestion(lanStr(kRowAskReboot)) == 1)
        SystemActions::instance().reboot();
    else
        SystemActions::instance().powerOff();
}

void WizardParaWidget::SlotChangeLan(int)
{
    if (!comboBoxLan)
        return;
    bool ok = false;
    const int lan = comboBoxLan->currentData(Qt::UserRole).toInt(&ok);
    if (!ok || lan == gLan || lan < 0 || lan >= kLanguages)
        return;
    if (promptQuestion(lanStr(kRowAskChangeLan)) != 1)
        return;
    RebootClaim claim;
    if (refusedForPendingReboot(claim))
        return;
    // Written in the language being left, once the change is stored.
    const QString changeRecord = lanStr(kRowChangeLanRecord);
    accept();
    QThread::msleep(kLanPauseMs);
    const int oldLan = gLan;
    gLan = lan;
    // The new language lives in the stored "lanIndex": unstored, a restart
    // would come up in the old one.
    bool stored = saveLiveSet();
    if (!stored)
        qCWarning(lcSystemActions) << "language" << lan << "not stored: the language stays";
    // The stored function names follow the language.
    for (int camera = 0; stored && camera < numCamera && camera < kMaxCameras; ++camera) {
        const CameraChannel* channel = _window ? _window->cameraChannel(camera) : nullptr;
        if (channel && channel->pSingleton && !channel->pSingleton->SaveDatatoDB()) {
            qCWarning(lcSystemActions) << "camera" << camera + 1 << "ROI store not saved: the language stays";
            stored = false;
        }
    }
    if (!stored) {
        // A restart would come up with stores that lost their edits or
        // their names: the station stays in the language it had, and the
        // combo shows it again.
        gLan = oldLan;
        saveLiveSet();
        const QSignalBlocker blocker(comboBoxLan);
        comboBoxLan->setCurrentIndex(comboBoxLan->findData(oldLan, Qt::UserRole));
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    record(changeRecord);
    claim.keep();
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotExit()
{
    if (promptQuestion(lanStr(kRowAskExit)) != 1)
        return;
    // The live set is saved for the next start: no other change may be on
    // its way to it. Held to the end of the program.
    RebootClaim claim;
    if (refusedForPendingReboot(claim))
        return;
    claim.keep();
    record(lanStr(kRowExitRecord));
    accept();
    saveLiveSet();
    promptMessage(lanStr(kRowPressToExit));
    for (int camera = 0; camera < numCamera && camera < kMaxCameras; ++camera) {
        if (CameraViewControl* view = _window ? _window->cameraView(camera) : nullptr) {
            view->CameraStop();
            view->CameraClose();
        }
    }
    // The databases and counters are settled as on every other way out.
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
    SystemActions::instance().exitProcess(0);
}

void WizardParaWidget::SlotModifyTime()
{
    if (!modifyTimeWidget)
        return;
    modifyTimeWidget->dateTimeEdit()->ShowDateTime();
    if (modifyTimeWidget->exec() != QDialog::Accepted)
        return;
    if (promptQuestion(lanStr(kRowAskModifyTime)) != 1)
        return;
    // Held while the clock is set: no other change may take the restart.
    auto claim = std::make_shared<RebootClaim>();
    if (refusedForPendingReboot(*claim))
        return;
    // "date" and "hwclock" run off the screen's thread; the button waits
    // for their outcome.
    if (btnModifyTime)
        btnModifyTime->setEnabled(false);
    modifyTimeWidget->dateTimeEdit()->setSysDateTime([this, claim](SystemActions::ClockSet set) mutable {
        if (btnModifyTime)
            btnModifyTime->setEnabled(true);
        clockChanged(set, std::move(claim));
    });
}

void WizardParaWidget::clockChanged(SystemActions::ClockSet set, std::shared_ptr<RebootClaim> claim)
{
    switch (set) {
    case SystemActions::ClockSet::NotSet:
        // A restart with the old time would pass for a changed clock.
        claim.reset();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    case SystemActions::ClockSet::SystemOnly:
        // The clock runs on the new time until the next start, which would
        // take the old one back from the hardware clock: no restart.
        claim.reset();
        record(lanStr(kRowModifyTimeRecord));
        promptMessage(lanStr(textrow::kClockNotSaved));
        return;
    case SystemActions::ClockSet::Saved:
        break;
    }
    accept();
    saveLiveSet();
    record(lanStr(kRowModifyTimeRecord));
    claim->keep();
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
    QThread::msleep(kClockPauseMs);
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotCalibration()
{
    // The new calibration is the next start's: another change on its way
    // to that start goes first.
    RebootClaim claim;
    if (refusedForPendingReboot(claim))
        return;
    claim.keep();
    SystemActions::instance().runTouchCalibration();
    if (_window)
        _window->FLushAll();
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (promptQuestion(lanStr(kRowResetParams) + QStringLiteral("?")) != 1)
        return;
    RebootClaim claim;
    if (refusedForPendingReboot(claim))
        return;
    // The factory package is unpacked by the next start's update step; a
    // partial one must never be left under that name, nor an older package
    // of another kind that the next start would install instead.
    const QString package =
        PlatformPaths::programPath(QStringLiteral("paraGroup/default/20clearsh.tar.gz"));
    QString error = QStringLiteral("no factory package %1").arg(package);
    if (!PlatformPaths::isRegularFileInside(PlatformPaths::programDir(), package)
        || !updatepackage::arm(package, QStringLiteral(".tar.gz"), &error)) {
        qCWarning(lcSystemActions).noquote() << "factory reset failed, nothing restarts:" << error;
        updatepackage::disarmAll();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    claim.keep();
    if (_window)
        _window->FLushAll();
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}
