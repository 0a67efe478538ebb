/*
 * Opens the hub's network settings dialog and its version download dialog. The settings dialog
 * lives in the global gpNetDialog and is reused; the update dialog is tracked in _versionDialog,
 * so a new visit disposes of one left by an earlier visit.
 */
#include "networkdialogopener.h"

#include <QtWidgets/QDialog>

#include "networksettingdialog.h"
#include "versiondownloaddialog.h"

NetworkDialogOpener::NetworkDialogOpener(QVX_NETMN* hub)
    : _hub(hub)
{
}

QWidget* NetworkDialogOpener::netDialog() const
{
    return ::gpNetDialog;
}

int NetworkDialogOpener::execNetDialog()
{
    // Made on the first visit and kept: its card rows are those of that visit.
    if (!::gpNetDialog)
        ::gpNetDialog = new NetworkSettingDialog(nullptr, NetSettingHub::of(_hub));
    const int result = ::gpNetDialog->exec();
    if (result == QDialog::Accepted)
        ::gpNetDialog->slotUpdateMORVY();
    return result;
}

int NetworkDialogOpener::openVersionDialog(QWidget* mainWindow)
{
    if (_versionDialog)
        _versionDialog->deleteLater();
    auto* dialog = new VersionDownloadDialog(mainWindow);
    if (!dialog->networkOk) {
        // A listing that failed is reported with the hub's code, and no dialog is kept.
        delete dialog;
        return NetworkHubApi::kVersionListingFailed;
    }
    _versionDialog = dialog;
    const int result = dialog->exec();
    // Only an accepted dialog is deleted here; a rejected one stays until the next visit's
    // deleteLater.
    if (result == QDialog::Accepted)
        delete dialog;
    return result;
}
