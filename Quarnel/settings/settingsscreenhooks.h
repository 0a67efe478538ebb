#pragma once

class QString;

// What the custom I/O panels ask of the settings screen that opens them. The
// settings screen implements it; the panels take a null pointer while there
// is none and then skip these calls.
class SettingsScreenHooks
{
public:
    virtual ~SettingsScreenHooks() = default;

    // Caption of the common page's second re-check box.
    virtual void ResetReCheck1Text(const QString& caption) = 0;
    // Shows the current page again with its show rules.
    virtual void DoChangePage() = 0;
    // Brings the settings screen back after the names panel closed.
    virtual void showScreen() = 0;
};
