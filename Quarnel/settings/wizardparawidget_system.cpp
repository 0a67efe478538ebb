#include "wizardparawidget.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialog.h"
#include "editip.h"
#include "globals.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "settingswindowapi.h"
#include "stagedfilecopy.h"
#include "systemactions.h"
#include "textrows.h"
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

// The live set as the screen left it; a refusal inside accept does not stop
// the action.
void saveLiveSet()
{
    if (gpWPara)
        gpWPara->SaveDatatoDB();
}

}  // namespace

void WizardParaWidget::SlotShutDown()
{
    if (promptQuestion(lanStr(kRowAskPowerOff)) != 1)
        return;
    accept();
    saveLiveSet();
    record(lanStr(kRowPowerOffRecord));
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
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
    // Written in the language being left, once the change is stored.
    const QString changeRecord = lanStr(kRowChangeLanRecord);
    accept();
    QThread::msleep(kLanPauseMs);
    const int oldLan = gLan;
    gLan = lan;
    saveLiveSet();
    // The stored function names follow the language.
    bool stored = true;
    for (int camera = 0; camera < numCamera && camera < kMaxCameras; ++camera) {
        CammerWidget* view = _window ? _window->cammerWidget(camera) : nullptr;
        if (view && view->pSingleton && !view->pSingleton->SaveDatatoDB()) {
            qCWarning(lcSystemActions) << "camera" << camera + 1 << "ROI store not saved: the language stays";
            stored = false;
        }
    }
    if (!stored) {
        // A restart would come up with stores that lost their edits or
        // their names: the station stays in the language it had.
        gLan = oldLan;
        saveLiveSet();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    record(changeRecord);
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
    record(lanStr(kRowExitRecord));
    accept();
    saveLiveSet();
    promptMessage(lanStr(kRowPressToExit));
    for (int camera = 0; camera < numCamera && camera < kMaxCameras; ++camera) {
        if (CammerWidget* view = _window ? _window->cammerWidget(camera) : nullptr) {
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
    // A restart with the old time would pass for a changed clock.
    if (!modifyTimeWidget->dateTimeEdit()->setSysDateTime()) {
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    accept();
    saveLiveSet();
    record(lanStr(kRowModifyTimeRecord));
    if (_window) {
        _window->StopWTD();
        _window->FLushAll();
    }
    QThread::msleep(kClockPauseMs);
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotCalibration()
{
    SystemActions::instance().runTouchCalibration();
    if (_window)
        _window->FLushAll();
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (promptQuestion(lanStr(kRowResetParams) + QStringLiteral("?")) != 1)
        return;
    // The factory package is unpacked by the next start's update step; a
    // partial one must never be left under that name.
    const QString package =
        PlatformPaths::programPath(QStringLiteral("paraGroup/default/20clearsh.tar.gz"));
    const QString target = PlatformPaths::programPath(QStringLiteral("newupdate.tar.gz"));
    if (!StagedFileCopy::regularFileInside(PlatformPaths::programDir(), package)
        || !StagedFileCopy::copyVerified(package, target)) {
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    if (_window)
        _window->FLushAll();
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}
