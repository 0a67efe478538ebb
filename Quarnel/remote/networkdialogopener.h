#pragma once

#include <QtCore/QPointer>

#include "qvx_netmn.h"

class VersionDownloadDialog;
class QWidget;

// Builds and runs the network settings and update dialogs for the hub, which
// keeps no widget of its own; start-up hands one to the process's hub.
class NetworkDialogOpener : public QVX_NETMN::Dialogs
{
public:
    // `hub` is the one the network dialog restarts on accept; not owned.
    explicit NetworkDialogOpener(QVX_NETMN* hub);

    QWidget* netDialog() const override;
    int execNetDialog() override;
    int openVersionDialog(QWidget* mainWindow) override;

private:
    QVX_NETMN* _hub;
    // One update dialog at a time: one left open by an earlier visit goes.
    QPointer<VersionDownloadDialog> _versionDialog;
};
