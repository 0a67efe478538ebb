#pragma once

// Shared fixture of the settings screen tests: the kit's screen fixture, a
// live parameter set and its working copy, a stand-in main window of
// 1920x1080 with the account guard, and the screen built on it.
//
// Opt-in real components: a parameter manager on "PARAM.db" and "RECORD.db"
// in the program folder (useDatabases), and camera views over the simulated
// camera plug-in, registered on the stand-in window (useCameras).

#include <memory>
#include <vector>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include "fakeaccountguard.h"
#include "fakewindow.h"
#include "kittest.h"
#include "wizardpara.h"

class CameraManager;
class CammerWidget;
class ParameterManager;
class WizardParaWidget;

namespace camtest {
class SimConfig;
class ViewLeftovers;
}  // namespace camtest

namespace qntest {

class SettingsScreenTest : public KitScreenTest
{
protected:
    SettingsScreenTest();
    ~SettingsScreenTest() override;

    void SetUp() override;
    void TearDown() override;

    // Builds the screen on the stand-in window for the live set as it is
    // now (the mode in force decides its layout); replaces any earlier one.
    // The window reports it as its settings screen.
    WizardParaWidget* makeScreen();
    // As the main window opens it: working copy := live set, then shown.
    // With the databases in use the live set is stored first, as the
    // station's live set is what "PARAM.db" holds.
    void openScreen();

    // ---- Databases ----
    // A parameter manager with its record writer on "PARAM.db" and
    // "RECORD.db" in the program folder; the fixture's sets stay the live
    // set and the working copy.
    void useDatabases();
    // "paramsjson" of "PARAM.db", read with the sqlite3 program.
    QJsonObject storedParams() const;
    // Remarks of the "RECORD" rows of `type`, oldest first, once the writer
    // has written `atLeast` of them (waits up to a few seconds).
    QStringList recordRemarks(const QString& type, int atLeast = 0) const;
    QString paramDb() const;
    // Rows of a query by the sqlite3 program, columns joined by "|".
    static QStringList sqlite(const QString& file, const QString& sql);
    QString recordDb() const;

    // ---- Cameras ----
    // `count` simulated cameras ("type" of the plug-in configuration: 2 is a
    // thermal camera) with a view each at positions 0..count-1, registered
    // on the window; numCamera := count. `more` goes into every camera's
    // entry (e.g. its "defaults"). Call before makeScreen.
    void useCameras(int count, int type = 0, const QJsonObject& more = QJsonObject());
    CammerWidget* view(int camera) const;
    // The calls the camera of a view recorded, by name ("op"), and with
    // their arguments: "op(arg,...)".
    static QStringList ops(const CammerWidget* view);
    static QStringList callTexts(const CammerWidget* view);
    static void clearCalls(const CammerWidget* view);
    void clearAllCalls() const;

    WizardPara live;
    WizardPara bak;
    std::unique_ptr<FakeMainWindow> window;
    FakeAccountGuard accounts;
    WizardParaWidget* screen = nullptr;  // child of `window`
    ParameterManager* parameters = nullptr;
    CameraManager* cameraManager = nullptr;
    std::vector<CammerWidget*> views;

private:
    WizardPara* _oldLive = nullptr;
    WizardPara* _oldBak = nullptr;
    int _oldNumCamera = 0;
    int _oldDNum = 0;
    int _oldTempNum = 0;
    int _oldSource = 0;
    std::unique_ptr<camtest::SimConfig> _simConfig;
    std::unique_ptr<camtest::ViewLeftovers> _leftovers;
};

}  // namespace qntest
