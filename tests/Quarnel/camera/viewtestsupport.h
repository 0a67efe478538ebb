#pragma once

// Fixture of the camera view tests: a program folder with "PARAM.db" opened
// by a parameter manager, live and working parameter sets, a stand-in main
// window and record sink, and a camera manager that loaded the simulated
// plug-in of the build. Views are children of the stand-in window.

#include <memory>
#include <vector>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include "cameratestsupport.h"
#include "cammerwidget.h"
#include "screensize.h"
#include "viewleftovers.h"
#include "testsupport.h"
#include "wizardpara.h"

class CameraManager;
class CammerRecong;
class CammerSingleton;
class ParameterManager;

namespace camtest {

class ViewTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves these cameras (simCamera entries) from the simulated plug-in.
    void configure(const QJsonArray& cameras, int type = 0);
    // A view of the simulated camera `sn` at `position`; null when the
    // test failed to make one.
    CammerWidget* makeView(const QString& sn, int position = 0);

    // The calls the view's camera recorded, and their names.
    static QJsonArray calls(const CammerWidget* view);
    static QStringList ops(const CammerWidget* view);
    // Arguments of the last recorded call named `op`.
    static QJsonArray lastArgs(const CammerWidget* view, const QString& op);
    static void clearCalls(const CammerWidget* view);

    qntest::ScreenSize screen{1920, 1080};
    WizardPara live;
    WizardPara bak;
    qntest::FakeMainWindow* window = nullptr;
    std::unique_ptr<qntest::FakeRecordSink> records;
    ParameterManager* parameters = nullptr;
    CameraManager* manager = nullptr;
    std::unique_ptr<SimConfig> config;

private:
    // What dropped views left behind, freed after the test.
    ViewLeftovers _leftovers;

    WizardPara* _oldLive = nullptr;
    WizardPara* _oldBak = nullptr;
    int _oldDNum = 0;
    int _oldTempNum = 0;
    int _oldSource = -1;
    int _oldLan = 0;
};

}  // namespace camtest
