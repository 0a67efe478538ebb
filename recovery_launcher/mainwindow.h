#pragma once

#include <QtWidgets/QMainWindow>

// The launcher's full-screen window after a failed start of the main
// program: update from a USB stick, shut down, restore the parameters, reset
// to the factory state. Each action that changes stored data copies with a
// check, then syncs and reboots; the next boot installs a "newupdate"
// package. All widgets are children; the boxes run through ranvik::runDialog.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

public slots:
    void slotUpdateApp();
    void slotShutdown();
    void slotRestoreParameters();
    void slotRestoreFactorySetting();
    void slotExit();

private:
    bool ask(const QString& text);
    void warn(const QString& text);
    // Copies with a check, then sync and reboot; a failed copy is shown and
    // nothing else happens.
    void copyAndReboot(const QString& source, const QString& target);
    // Arms `source` as the one update package of `ending` (with the login
    // files shipped beside the program when asked), then reboots.
    void armAndReboot(const QString& source, const QString& ending, bool withLoginFiles);
    // The login unit and "passwd" that an update may bring along, into
    // "/etc" (station mode only); true when nothing failed.
    bool installLoginFiles();
};
