#pragma once

// Fixture of the main-window tests: a program folder with the simulated
// camera plug-in, "PARAM.db" opened by a parameter manager, live and working
// parameter sets in the machine mode the test chooses, a record sink, the
// Modbus register banks without a server, and the real main window. Runs
// under Xvfb: the window takes the size of the screen.

#include <memory>
#include <vector>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include "cameratestsupport.h"
#include "detectioncycle.h"
#include "testsupport.h"
#include "viewleftovers.h"
#include "wizardpara.h"
#include "zoredavoro.h"

class CameraManager;
class ModbusRegistersApi;
class ParameterManager;

// In the station only the cycle writes its published state; a test sets the
// scene it starts from through here.
struct DetectionCycleTestPeer
{
    static DetectionCycleState& state(DetectionCycle& cycle) { return cycle; }
};

namespace wintest {

class WindowTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulated plug-in serves these cameras; `type` 0 makes them the
    // stand-ins used when no real camera is found, 1 real ones. `saved` is
    // the camera order in "SN.db"; the manager takes a serial number of fewer
    // than 8 characters there for an empty slot, so tests use longer ones.
    void useCameras(const QJsonArray& cameras, int type = 1, const QStringList& saved = {});
    // Machine mode and the fields the detection plan derives from.
    void setMode(int mode, int isUse0 = 1, int isLeftR = 0, int detectNum = 2);
    // Loads the plug-ins, finds the cameras, then builds the window on
    // `modbus` (the fixture's register banks when null).
    ZoReDavoro* build(ModbusRegistersApi* modbus = nullptr);
    // The station's Modbus server is to listen on 127.0.0.1 and a free port,
    // returned.
    quint16 useModbusOnLoopback();
    // The HTTP API is to listen on 127.0.0.1 and a free port, returned, with
    // the API switched on for a device named "press7".
    quint16 useHttpApiOnLoopback();
    // Destroys the window (and what its views left behind).
    void destroyWindow();

    WizardPara live;
    WizardPara bak;
    std::unique_ptr<qntest::FakeRecordSink> records;
    qntest::FakeRegisters registers;
    ParameterManager* parameters = nullptr;
    CameraManager* manager = nullptr;
    ZoReDavoro* window = nullptr;
    std::unique_ptr<camtest::SimConfig> sim;

private:
    camtest::ViewLeftovers _leftovers;
    QMutex _ioMutex;
    QMutex _saveFailMutex;
    WizardPara* _oldLive = nullptr;
    WizardPara* _oldBak = nullptr;
    int _oldLan = 0;
};

// The main screen's button panel, unfolded.
void unfoldPanel(ZoReDavoro* window);
// The settings screen opened by the settings button of the unfolded panel.
void openSettings(ZoReDavoro* window);

// The cycle's state as a test sets its scene up.
inline DetectionCycleState& setState(DetectionCycle* cycle)
{
    return DetectionCycleTestPeer::state(*cycle);
}

// The simulated camera entry `sn`, with more keys.
inline QJsonObject simCamera(const QString& sn, const QJsonObject& more = QJsonObject())
{
    return camtest::simCamera(sn, more);
}

}  // namespace wintest
