// Parameter groups on the advanced page: backup, restore and delete.
//
// The stored group index counts in the sorted folder list of "./paraGroup"
// with "default" included (as WizardPara::updateGroupName resolves it), so it
// is always found from the group's name, never from a position in the combo,
// which leaves "default" out and may be narrowed by a filter.
#include "wizardparawidget.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>

#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "kitglobals.h"
#include "numberinput.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "recordsinkapi.h"
#include "settingswindowapi.h"
#include "statisticsapi.h"
#include "systemactions.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcGroups, "quarnel.settings.groups")

namespace {

constexpr int kRowNameEmpty = 282;       // "参数组名称为空，请确认输入！"
constexpr int kRowBackupQuestion = 283;  // "确定要进行参数组备份？"
constexpr int kRowOverwrite = 284;       // "参数组名称已存在，是否覆盖？"
constexpr int kRowRestoreQuestion = 285; // "确定要还原此参数组并重启？"
constexpr int kRowDeleteQuestion = 287;  // "确定要删除此参数组？"
constexpr int kRowDefaultRefused = 653;
constexpr int kRowNameUnusable = 722; // "参数组“%1”无法使用：名称只能含有\n字母、数字、“-”、“_”和“.”！"

// The folders live in the program folder, beside "PARAM.db".
QString programFolder()
{
    return PlatformPaths::programDir();
}

// A listed folder whose name no group may have: nothing is done with it,
// and the operator learns why rather than blaming the storage.
bool refusedName(const QString& name)
{
    if (paragroup::isSafeGroupName(name))
        return false;
    qCWarning(lcGroups).noquote() << "group folder" << name << "has a name no group may have";
    promptMessage(lanStr(kRowNameUnusable).arg(name));
    return true;
}

// Another change (a group switch, an update, a language) is on its way to
// the restart: the stored group is that change's, and stays so.
bool refusedForPendingReboot(bool pending, const QString& what, const QString& name)
{
    if (!pending)
        return false;
    qCWarning(lcGroups).noquote() << "group" << name << "not" << what
                                  << ": the restart of another change is pending";
    promptMessage(lanStr(textrow::kRebootPending));
    return true;
}

int storedIndexOf(const QString& name)
{
    if (name == QLatin1String(paragroup::kDefaultGroup))
        return -1;
    return paragroup::groupFolders(programFolder()).indexOf(name);
}

// The working copy and the statistics follow the live set's group.
void followLiveGroup()
{
    if (gpWParaBak) {
        gpWParaBak->groupIndex = gpWPara->groupIndex;
        gpWParaBak->groupName = gpWPara->groupName.text();
    }
    if (StatisticsApi* statistics = StatisticsApi::instance())
        statistics->setCurGroupName(gpWPara->groupName.text());
}

// The live set takes the group at `index` (-1: "default") and stores it.
// False, with the operator told, when the index could not be stored.
bool useGroupIndex(int index)
{
    if (!gpWPara)
        return false;
    gpWPara->groupIndex = index;
    const bool stored = gpWPara->SaveAddFile();
    followLiveGroup();
    if (!stored)
        promptMessage(lanStr(textrow::kGroupFailed));
    return stored;
}

}  // namespace

void WizardParaWidget::SlotParaGroupBackup()
{
    const QString name = editGroupName ? editGroupName->text() : QString();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();

    switch (paragroup::checkNewGroupName(name)) {
    case paragroup::NameCheck::Empty:
        promptMessage(lanStr(kRowNameEmpty));
        return;
    case paragroup::NameCheck::Default:
        promptMessage(lanStr(kRowDefaultRefused));
        return;
    case paragroup::NameCheck::Unsafe:
        promptMessage(lanStr(textrow::kGroupNameRefused));
        return;
    case paragroup::NameCheck::Ok:
        break;
    }
    if (promptQuestion(lanStr(kRowBackupQuestion)) != 1)
        return;
    // The question ran a loop of its own: an NG alarm (or an area
    // generation) may have taken the screen away meanwhile, and its edits
    // with it.
    if (isHidden()) {
        qCInfo(lcGroups).noquote() << "group" << name << "not saved: the settings were closed meanwhile";
        return;
    }
    // A backup saves the settings and makes its group the one in use, for
    // the next start too; asked again after the last question, which
    // another change may pass in.
    if (refusedForPendingReboot(SystemActions::rebootPending(), QStringLiteral("saved"), name))
        return;

    // The pending edits are applied or dropped first, so the group holds
    // what the station runs with; edits the confirm refuses stay on the
    // screen, and the group waits for them. The screen then comes back
    // only as it could be opened now (showScreen): for the account it acted
    // for while that one stays, or while it needs no right, and never over
    // an NG alarm raised during the save question. Where it stays closed,
    // the backup stops there.
    const bool held = _accountHold.taken();
    const quint64 account = AccountHold::currentSerial();
    if (!settleEdits()) {
        qCInfo(lcGroups).noquote() << "group" << name << "not saved: the confirm refused the edits";
        return;
    }
    if (held && AccountHold::currentSerial() == account)
        takeAccountHold();
    showScreen();
    if (isHidden()) {
        qCInfo(lcGroups).noquote() << "group" << name << "not saved: the settings stay closed";
        return;
    }

    // Overwriting keeps the folder's own spelling: a second folder differing
    // only in letter case would make two groups of one name.
    const QString program = programFolder();
    const QString existing = paragroup::existingGroupSpelling(program, name);
    if (!existing.isEmpty() && promptQuestion(lanStr(kRowOverwrite)) != 1)
        return;
    const QString group = existing.isEmpty() ? name : existing;
    if (refusedForPendingReboot(SystemActions::rebootPending(), QStringLiteral("saved"), group))
        return;

    QString error;
    if (!paragroup::backupGroup(program, group, numCamera, gDNum, &error)) {
        qCWarning(lcGroups).noquote() << "group" << group << "not saved:" << error;
        promptMessage(lanStr(textrow::kGroupFailed));
        return;
    }
    if (existing.isEmpty())
        ParaGroupUpdateList();

    useGroupIndex(storedIndexOf(group));
    if (comboBoxParaGroup)
        comboBoxParaGroup->setCurrentIndex(comboBoxParaGroup->findText(group, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void WizardParaWidget::SlotParaGroupRestore()
{
    const QString name = comboBoxParaGroup ? comboBoxParaGroup->currentText() : QString();
    if (name.isEmpty() || refusedName(name))
        return;
    if (promptQuestion(lanStr(kRowRestoreQuestion)) != 1)
        return;

    // Another change's reboot is pending: the station boots that one.
    RebootClaim claim;
    if (refusedForPendingReboot(!claim, QStringLiteral("restored"), name))
        return;
    // No template write of the group in use may land in the restored
    // group's folders.
    if (_window && !_window->settleTemplateWrites()) {
        qCWarning(lcGroups).noquote() << "group" << name
                                      << "not restored: a template file of the group in use is still being written";
        promptMessage(lanStr(textrow::kGroupFailed));
        return;
    }
    // The copy is staged and checked before anything is replaced; a failed
    // one leaves the station as it was and reboots nothing.
    const QString program = programFolder();
    QString error;
    if (!paragroup::restoreGroup(program, name, numCamera, gDNum, &error)) {
        qCWarning(lcGroups).noquote() << "group" << name << "not restored:" << error;
        promptMessage(lanStr(textrow::kGroupFailed));
        return;
    }
    claim.keep();

    // The stored index came in with the group's files.
    if (gpWPara) {
        gpWPara->LoadAddFile();
        followLiveGroup();
    }
    SystemActions::instance().sync();
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(lanStr(textrow::kGroupRestored).arg(name), QStringLiteral("operate"));
    // The restored "PARAM.db" takes effect at the next start.
    if (_window)
        _window->FLushAll();
    SystemActions::instance().reboot();
}

void WizardParaWidget::SlotParaGroupDelete()
{
    if (!comboBoxParaGroup)
        return;
    const int position = comboBoxParaGroup->currentIndex();
    const QString name = comboBoxParaGroup->currentText();
    if (position < 0 || name.isEmpty() || refusedName(name))
        return;
    if (promptQuestion(lanStr(kRowDeleteQuestion)) != 1)
        return;
    // Deleting the group in use changes the group of the next start.
    if (refusedForPendingReboot(SystemActions::rebootPending(), QStringLiteral("deleted"), name))
        return;

    QString error;
    if (!paragroup::removeGroup(programFolder(), name, &error)) {
        qCWarning(lcGroups).noquote() << "group" << name << "not deleted:" << error;
        // Part of it may be gone: the list shows what is left.
        ParaGroupUpdateList();
        promptMessage(lanStr(textrow::kGroupFailed));
        return;
    }

    // Deleting the group in use makes "default" the station's group; any
    // other deletion shifts the positions after it, so the index is found
    // again from the name in use.
    if (gpWPara) {
        const QString inUse = gpWPara->groupName.text();
        useGroupIndex(inUse == name ? -1 : storedIndexOf(inUse));
    }
    // The change signal refills the name field.
    comboBoxParaGroup->removeItem(position);
}
