/*
 * Builds and tears down the fixture for the main-window tests. SetUp runs main_init once per
 * process and saves the global language and parameter pointers. It then points those globals at
 * fixture-owned parameter sets and mutexes, opens "PARAM.db" through a ParameterManager and
 * configures one simulated camera. A test may call useCameras or setMode to change this, then
 * build to create the camera manager and window. TearDown frees the window, camera manager, sink,
 * parameters and simulator, then puts the saved globals back.
 */
#include "windowtestsupport.h"

#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>

#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "freeport.h"
#include "globals.h"
#include "indexbutton.h"
#include "mainio.h"
#include "maininit.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "stationlanguage.h"
#include "stationsettings.h"

namespace wintest {

void WindowTest::SetUp()
{
    // Fails the fixture before any global is changed when the plug-in is absent.
    ASSERT_TRUE(QFileInfo::exists(camtest::pluginPath(camtest::kSimPlugin))) << "build sim_camera_plugin first";
    // The static initialiser runs main_init only on the first SetUp of the process; later tests
    // reuse what it set up.
    static const bool textTable = [] {
        main_init();
        return true;
    }();
    (void)textTable;
    // Saved here, with the parameter pointers below, so TearDown can restore what earlier code had
    // set.
    _oldLan = gLan;
    // The station's fonts and language as start-up sets them up.
    qntest::useStationLanguage(0, qntest::buildDir() + QStringLiteral("/Translator"));
    _oldLive = gpWPara;
    _oldBak = gpWParaBak;
    gpWPara = &live;
    gpWParaBak = &bak;
    pMutexIO = &_ioMutex;
    pMutexSaveFail = &_saveFailMutex;
    // Each test starts from the same I/O state, whatever the previous test left.
    gfLED = -1;
    gDataIn = 0;
    gDataOut = 0;
    gSource = -1;
    // Never the host's own serial port.
    ASSERT_TRUE(StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                                           programDir.filePath(QStringLiteral("no-board/ttyS%1"))));
    // Default mode 0 with isUse0 1, isLeftR 0 and detectNum 2; a test calls setMode again before
    // build to pick another.
    setMode(0);

    parameters = new ParameterManager();
    ParameterManager::instance = parameters;
    // The connection is registered under "dbIn"; TearDown deletes the manager, which holds a copy,
    // before removing it by that name.
    parameters->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    parameters->dbIn.setDatabaseName(programDir.filePath(QStringLiteral("PARAM.db")));
    ASSERT_TRUE(parameters->dbIn.open());
    records = std::make_unique<qntest::FakeRecordSink>();
    // Default scene: one real simulated camera, also saved as the only entry of "SN.db".
    useCameras(QJsonArray{simCamera(QStringLiteral("SIMWIN0001"))}, 1, {QStringLiteral("SIMWIN0001")});
}

void WindowTest::TearDown()
{
    // The window goes before the camera manager and parameter manager it was built on.
    destroyWindow();
    delete manager;
    manager = nullptr;
    CameraManager::_instance = nullptr;
    records.reset();
    delete parameters;
    parameters = nullptr;
    ParameterManager::instance = nullptr;
    QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    sim.reset();
    pMutexIO = nullptr;
    pMutexSaveFail = nullptr;
    gisRunWTD = false;
    numCamera = 0;
    gpWPara = _oldLive;
    gpWParaBak = _oldBak;
    gLan = _oldLan;
}

void WindowTest::useCameras(const QJsonArray& cameras, int type, const QStringList& saved)
{
    // The previous configuration is destroyed before the new one is written.
    sim.reset();
    sim = std::make_unique<camtest::SimConfig>(programDir, QJsonObject{{"type", type}, {"cameras", cameras}});
    QVector<cameraInfo> entries;
    for (const QString& sn : saved)
        entries.append(camtest::record(sn));
    // No entries from an earlier call remain; an empty `saved` leaves a database with no cameras.
    QFile::remove(programDir.filePath(QStringLiteral("SN.db")));
    camtest::writeSnDb(programDir.filePath(QStringLiteral("SN.db")), entries);
}

void WindowTest::setMode(int mode, int isUse0, int isLeftR, int detectNum)
{
    // Working and backup sets get the same values, with all 8 camera slots enabled.
    for (WizardPara* para : {&live, &bak}) {
        para->sysFun = mode;
        para->sysFunNext = mode;
        para->isUse0 = isUse0;
        para->isLeftR = isLeftR;
        para->detectNum = detectNum;
        for (int i = 0; i < 8; ++i)
            para->isCameraEnable[i] = 1;
    }
    // Only the live set is range-checked.
    live.CheckParamRange();
}

ZoReDavoro* WindowTest::build(ModbusRegistersApi* modbus)
{
    manager = new CameraManager;
    // The singleton must point at this manager before the window is constructed.
    CameraManager::_instance = manager;
    manager->init();
    window = new ZoReDavoro(modbus ? modbus : &registers);
    return window;
}

quint16 WindowTest::useModbusOnLoopback()
{
    const quint16 port = qntest::freeTcpPort();
    StationSettings settings;
    EXPECT_TRUE(settings.setValue(QLatin1String(StationSettings::kModbusAddress), QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(settings.setValue(QLatin1String(StationSettings::kModbusPort), port));
    return port;
}

quint16 WindowTest::useHttpApiOnLoopback()
{
    const quint16 port = qntest::freeTcpPort();
    StationSettings settings;
    EXPECT_TRUE(settings.setValue(QLatin1String(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(settings.setValue(QLatin1String(StationSettings::kHttpPort), int(port)));
    EXPECT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/config.json"),
                                     R"({"devicename": "press7", "device_workapifunc": true})"));
    return port;
}

void unfoldPanel(ZoReDavoro* window)
{
    ASSERT_NE(window->indexButton, nullptr);
    window->indexButton->show();
    window->indexButton->isShown = true;
    window->indexButton->ShowHide(1);
}

void openSettings(ZoReDavoro* window)
{
    unfoldPanel(window);
    // A failed ASSERT in this void helper only returns from it; the caller keeps running unless it
    // checks HasFatalFailure.
    ASSERT_TRUE(window->indexButton->btnSystemPara->isVisible());
    qntest::tap(window->indexButton->btnSystemPara);
    ASSERT_NE(window->wizardParaWidget, nullptr);
    ASSERT_TRUE(window->wizardParaWidget->isVisible()) << "the settings screen opened";
}

void WindowTest::destroyWindow()
{
    // Can run twice: TearDown calls it even after a test has destroyed the window itself.
    if (!window)
        return;
    // A view leaves its camera object, ROI stores and engine behind, as in
    // the station; free them after the window.
    _leftovers.keepViewsOf(window);
    delete window;
    window = nullptr;
    _leftovers.freeAll();
}

}  // namespace wintest
