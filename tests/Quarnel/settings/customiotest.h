#pragma once

// Shared fixture of the custom I/O panel tests: the kit's screen fixture plus
// a live parameter set and its working copy, a 1920x1080 stand-in for the
// main window, and a recorder in place of the settings screen.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>

#include "kittest.h"
#include "settingsscreenapi.h"
#include "wizardpara.h"

class QComboBox;
class IOWidget;

namespace qntest {

// Records what the panels ask of the settings screen, in order.
class RecordingScreen : public SettingsScreenApi
{
public:
    void ResetReCheck1Text(const QString& caption) override { calls << QStringLiteral("ReCheck1:") + caption; }
    void DoChangePage() override { calls << QStringLiteral("DoChangePage"); }
    void showScreen() override { calls << QStringLiteral("showScreen"); }
    void accept() override { calls << QStringLiteral("accept"); }
    void SlotShutDown() override { calls << QStringLiteral("SlotShutDown"); }

    QStringList calls;
};

class CustomIOTest : public KitScreenTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The assignment panel on the stand-in window, filled from `live`.
    std::unique_ptr<IOWidget> makePanel(SettingsScreenApi* hooks);

    // Drop-down items whose text does not fit the list row it is drawn in
    // (the list opened for real), one line each naming language, widget and
    // text.
    static QStringList dropDownFailures(QComboBox* combo, const QString& where);
    // Text-fit, glyph and drop-down failures of everything shown under `root`.
    static QString screenFailures(QWidget* root);

    // A new stand-in window, built like the station's in the current
    // language, so that it and its children take that language's font.
    void newWindow();

    WizardPara live;
    WizardPara bak;
    std::unique_ptr<QWidget> window;
    RecordingScreen screenHooks;

private:
    WizardPara* _oldLive = nullptr;
    WizardPara* _oldBak = nullptr;
};

}  // namespace qntest
