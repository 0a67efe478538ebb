#pragma once

#include "installedrole.h"

class QString;

// What the main window and the panels the settings screen opens ask of it
// (`WizardParaWidget`). The screen implements it and installs itself; with
// none installed the callers skip these calls.
class SettingsScreenApi : public InstalledRole<SettingsScreenApi>
{
public:
    virtual ~SettingsScreenApi() = default;

    // Reads the pages back into the working copy and applies it after a
    // question; hides the screen unless a check refused the edits.
    virtual void accept() = 0;
    // Shows the current page again with its show rules.
    virtual void DoChangePage() = 0;
    // Caption of the common page's second re-check box.
    virtual void ResetReCheck1Text(const QString& caption) = 0;
    // Brings the settings screen back after a page it opened closed: only
    // while the account it was opened for is current, or it needs none, and
    // never over an NG alarm.
    virtual void showScreen() = 0;
    // Asks, applies the edits, records, flushes and powers off or reboots.
    virtual void SlotShutDown() = 0;
    // The screen was opened with the right of the account current now: once
    // another is current it closes unapplied, with the pages and dialogs it
    // opened (AccountHold).
    virtual void holdForCurrentAccount() {}
};
