// The camera manager with the built simulated plug-ins: loading, the login,
// the ordered cameras and the face-login camera.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLibraryInfo>
#include <QtCore/QSettings>
#include <QtCore/QThreadPool>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "cameramanager.h"
#include "cameratestsupport.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

using camtest::serials;
using camtest::simCamera;

// Interface ids of the simulated station plug-in and the simulated face plug-in, used to count
// loaded plug-ins and check created cameras.
const QString kSimIid = SimCameraProtocol::kIid;
const QString kFaceIid = SimCameraProtocol::kFaceIid;
const char* const kThermalPlugin = "Irvanta";  // built when the camera SDK is there

class CameraPluginsTest : public qntest::ProgramDirTest
{
protected:
    // Every test needs the built simulated plug-in and starts from an SN.db with no records.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(camtest::pluginPath(camtest::kSimPlugin)))
            << "build sim_camera_plugin first";
        camtest::writeSnDb(programDir.filePath("SN.db"), {});
    }

    // station: type and serials of the station build; face: of the face build.
    QJsonObject config(int stationType, const QStringList& station, int faceType = 0,
                       const QStringList& face = {}, const QJsonObject& faceMore = QJsonObject())
    {
        // Writes the simulator configuration. Type 1 makes a plug-in report real cameras and type
        // 0 simulated ones. Every call is logged to calls.jsonl, and `faceMore` adds keys to each
        // face camera, such as createFails.
        QJsonArray stationCameras, faceCameras;
        for (const QString& sn : station)
            stationCameras.append(simCamera(sn));
        for (const QString& sn : face)
            faceCameras.append(simCamera(sn, faceMore));
        return QJsonObject{{"type", stationType},
                           {"callLog", "calls.jsonl"},
                           {"cameras", stationCameras},
                           {"face", QJsonObject{{"type", faceType}, {"cameras", faceCameras}}}};
    }

    // The logged plug-in calls, one object per line of calls.jsonl.
    QList<QJsonObject> calls() const { return camtest::loggedCalls(programDir.filePath("calls.jsonl")); }

    // Counts loaded plug-ins by interface id, to show that a plug-in was loaded exactly once.
    int pluginCount(const CameraManager& manager, const QString& iid)
    {
        int n = 0;
        for (CameraInterface* p : manager.plugins)
            n += p->GetIID() == iid ? 1 : 0;
        return n;
    }
};

// Saved order CAM-00003, CAM-00001 with three cameras found gives 3, 1, then the unsaved 2
// appended last, and status 0x20 for the added camera. Each camera must then open, start and hand
// over a frame of w*h*4 bytes.
TEST_F(CameraPluginsTest, RealCamerasComeInTheSavedOrderAndOpen)
{
    camtest::SimConfig sim(programDir, config(1, {"CAM-00001", "CAM-00002", "CAM-00003"}));
    camtest::writeSnDb(programDir.filePath("SN.db.new"),
                       {camtest::record("CAM-00003"), camtest::record("CAM-00001")});
    QFile::remove(programDir.filePath("SN.db"));
    QFile::rename(programDir.filePath("SN.db.new"), programDir.filePath("SN.db"));

    CameraManager manager;
    manager.init();
    EXPECT_EQ(pluginCount(manager, kSimIid), 1);
    EXPECT_EQ(pluginCount(manager, kFaceIid), 1);
    EXPECT_FALSE(manager.isSimulateCamera);
    EXPECT_EQ(serials(manager.cameraList), (QStringList{"CAM-00003", "CAM-00001", "CAM-00002"}));
    EXPECT_EQ(manager.cameraStatus, 0x20);

    for (const cameraInfo& info : manager.cameraList) {
        std::unique_ptr<CameraInterface> camera(manager.createCamera(info));
        ASSERT_TRUE(camera) << info.sn;
        EXPECT_EQ(camera->getCameraInfo().iid, kSimIid);
        EXPECT_TRUE(camera->CameraOpen());
        EXPECT_TRUE(camera->CameraStart());
        int w = 0, h = 0;
        camera->GetImageResolution(w, h);
        std::vector<unsigned char> frame(static_cast<size_t>(w * h * 4));
        EXPECT_TRUE(camera->GetImage(frame.data())) << info.sn;  // free-running: first frame at once
    }
}

// A camera is only created by the loaded plug-in whose id is in the record, and only for a serial
// that plug-in still reports.
TEST_F(CameraPluginsTest, RecordOfNoLoadedPlugInMakesNoCamera)
{
    camtest::SimConfig sim(programDir, config(1, {"CAM-00001"}));
    CameraManager manager;
    manager.loadPlugins();
    EXPECT_EQ(manager.createCamera(camtest::record("CAM-00001", "RGBCamera", "com.example.other")), nullptr);
    EXPECT_EQ(manager.createCamera(camtest::record("CAM-00009")), nullptr);  // gone from the plug-in
}

// With station type 0 the simulated cameras are used, status 0x11 reports the saved camera as
// missing, and the saved list is kept unchanged. The face camera FACE-0001 stays out of cameraList
// in every case.
TEST_F(CameraPluginsTest, SimulatedCamerasStandInWithoutTheFaceCamera)
{
    camtest::SimConfig sim(programDir, config(0, {"SIM-00001", "SIM-00002"}, 0, {"FACE-0001"}));
    camtest::writeSnDb(programDir.filePath("SN.db.new"), {camtest::record("CAM-REAL01")});
    QFile::remove(programDir.filePath("SN.db"));
    QFile::rename(programDir.filePath("SN.db.new"), programDir.filePath("SN.db"));

    CameraManager manager;
    manager.init();
    EXPECT_TRUE(manager.isSimulateCamera);
    EXPECT_EQ(serials(manager.cameraList), (QStringList{"SIM-00001", "SIM-00002"}));
    EXPECT_EQ(manager.cameraStatus, 0x11);
    EXPECT_EQ(serials(manager.savedCameraList), QStringList{"CAM-REAL01"});
}

TEST_F(CameraPluginsTest, FaceCameraIsNeverAStationCamera)
{
    struct Case
    {
        const char* name;
        int stationType;
        int faceType;
        QStringList expected;
        bool faceAtInit;  // found with the station's cameras (a real-camera face plug-in)
    };
    const Case cases[] = {
        {"real cameras, real face plug-in", 1, 1, {"CAM-00001"}, true},
        {"real cameras, simulated face plug-in", 1, 0, {"CAM-00001"}, false},
        {"simulated cameras, simulated face plug-in", 0, 0, {"CAM-00001"}, false},
        {"simulated cameras, real face plug-in", 0, 1, {"CAM-00001"}, true},
    };
    // Only a face plug-in of type 1 reports its camera during init, which sets faceCameraInfo and
    // signals the camera once. With type 0, faceCameraInfo.iid stays empty and nothing is
    // delivered.
    for (const Case& c : cases) {
        camtest::SimConfig sim(programDir, config(c.stationType, {"CAM-00001"}, c.faceType, {"FACE-0001"}));
        CameraManager manager;
        QSignalSpy delivered(&manager, QOverload<CameraInterface*>::of(&CameraManager::sigFindFaceCamera));
        manager.init();
        EXPECT_EQ(serials(manager.cameraList), c.expected) << c.name;
        EXPECT_EQ(manager.faceCameraInfo.iid.isEmpty(), !c.faceAtInit) << c.name;
        ASSERT_EQ(delivered.count(), c.faceAtInit ? 1 : 0) << c.name;
        if (c.faceAtInit) {
            auto* face = delivered.at(0).at(0).value<CameraInterface*>();
            ASSERT_NE(face, nullptr) << c.name;
            EXPECT_EQ(face, manager.pFaceCamera);
            EXPECT_EQ(QString::fromUtf8(face->getCameraInfo().sn), QString("FACE-0001"));
            EXPECT_TRUE(face->getCameraInfo().extra.value("is_face_recongnize").toBool());
        }
    }
}

// The thermal-camera login used to go to every plug-in's root object, the
// simulated and face-login ones included.
TEST_F(CameraPluginsTest, ThermalLoginGoesOnlyToTheThermalPlugIn)
{
    struct Case
    {
        const char* name;
        QString user;  // empty: not set in station.ini
        QString password;
    };
    // The second password holds quotes and a semicolon, so the search of the call log below
    // depends on JSON escaping.
    const Case cases[] = {
        {"factory login", {}, {}},
        {"login of station.ini", "operator", "p'w\"1;x-7731"},
    };
    const bool thermalBuilt = QFileInfo::exists(camtest::pluginPath(kThermalPlugin));
    for (const Case& c : cases) {
        QFile::remove(programDir.filePath("calls.jsonl"));
        QFile::remove(programDir.filePath("station.ini"));
        if (!c.user.isEmpty()) {
            StationSettings settings;
            ASSERT_TRUE(settings.setValue(StationSettings::kThermalUser, c.user));
            ASSERT_TRUE(settings.setValue(StationSettings::kThermalPassword, c.password));
        }
        const QString password = StationSettings().thermalPassword();
        // The password is not empty even without station.ini, so the search for it in the log
        // always means something.
        ASSERT_FALSE(password.isEmpty());
        camtest::SimConfig sim(programDir, config(1, {"CAM-00001"}));
        camtest::LogCapture log;
        CameraManager manager;
        manager.init();
        EXPECT_EQ(serials(manager.cameraList), QStringList{"CAM-00001"}) << c.name;

        int rootCalls = 0;
        // Calls on a plug-in's root object are logged with camera "root". None of them may be a
        // SetParams login, whichever simulated plug-in got it.
        for (const QJsonObject& call : calls()) {
            if (call["camera"].toString() != "root")
                continue;
            ++rootCalls;
            const QJsonArray args = call["args"].toArray();
            EXPECT_FALSE(call["op"] == "SetParams" && args.at(0).toInt() == SET_PARAM_LOGIN)
                << c.name << " " << call["iid"].toString().toStdString();
        }
        EXPECT_GT(rootCalls, 0) << c.name;
        // As the call log writes it (JSON-escaped).
        const QByteArray written =
            QJsonDocument(QJsonArray{password}).toJson(QJsonDocument::Compact).mid(2).chopped(2);
        EXPECT_FALSE(programDir.readFile("calls.jsonl").contains(written)) << c.name;

        // The thermal plug-in still gets it, once per start.
        if (thermalBuilt) {
            EXPECT_EQ(pluginCount(manager, QLatin1String(CameraManager::kThermalIid)), 1) << c.name;
            EXPECT_EQ(log.count(QtInfoMsg, "thermal camera login received"), 1) << c.name << log.dump();
        }
    }
    if (!thermalBuilt)
        GTEST_SKIP() << "Irvanta not built: only the simulated plug-ins were checked";
}

// The build's plug-in folder is replaced by one holding a file that is no library, a text file, a
// Qt SQL driver and the simulated plug-in.
TEST_F(CameraPluginsTest, FilesThatAreNoCameraPlugInAreLoggedAndSkipped)
{
    // A plug-in folder of our own instead of the build's.
    QFile::remove(programDir.filePath("Plugins"));
    QDir().mkpath(programDir.filePath("Plugins/Cameras"));
    programDir.writeFile("Plugins/Cameras/broken.so", QByteArray("not a shared object"));
    programDir.writeFile("Plugins/Cameras/readme.txt", QByteArray("ignored"));
    const QString sqlDriver =
        QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/sqldrivers/libqsqlite.so";
    ASSERT_TRUE(QFileInfo::exists(sqlDriver));
    ASSERT_TRUE(QFile::link(sqlDriver, programDir.filePath("Plugins/Cameras/libqsqlite.so")));
    ASSERT_TRUE(QFile::link(camtest::pluginPath(camtest::kSimPlugin),
                            programDir.filePath("Plugins/Cameras/libsim_camera_plugin.so")));

    camtest::SimConfig sim(programDir, config(1, {"CAM-00001"}));
    camtest::LogCapture log;
    CameraManager manager;
    manager.init();
    // Three loaders are made, so the text file is not tried, while the SQL driver loads but is
    // turned away as no camera plug-in. No face plug-in is in this folder.
    EXPECT_EQ(manager.pluginLoaders.size(), 3);
    ASSERT_EQ(manager.plugins.size(), 1);
    EXPECT_EQ(manager.plugins[0]->GetIID(), kSimIid);
    EXPECT_EQ(serials(manager.cameraList), QStringList{"CAM-00001"});
    EXPECT_TRUE(log.contains("Cameras plugins load fail: broken.so"));
    EXPECT_TRUE(log.contains("libqsqlite.so is not a camera plug-in"));
    EXPECT_TRUE(log.contains("Cameras plugins libsim_camera_plugin.so load sucess."));
}

// Without a plug-in folder, init ends in simulated mode with no plug-ins and no cameras rather
// than failing.
TEST_F(CameraPluginsTest, NoPlugInFolderMeansSimulatedModeWithoutCameras)
{
    QFile::remove(programDir.filePath("Plugins"));
    CameraManager manager;
    manager.init();
    EXPECT_TRUE(manager.plugins.isEmpty());
    EXPECT_TRUE(manager.cameraList.isEmpty());
    EXPECT_TRUE(manager.isSimulateCamera);
}

// The account start-up asks for the face camera before the plug-ins are
// loaded; the search waits for them and then delivers the camera once.
TEST_F(CameraPluginsTest, FaceSearchStartsAfterThePlugInsAndDeliversTheCamera)
{
    camtest::SimConfig sim(programDir, config(1, {"CAM-00001"}, 0, {"FACE-0001"}));
    CameraManager manager;
    QSignalSpy delivered(&manager, QOverload<CameraInterface*>::of(&CameraManager::sigFindFaceCamera));
    manager.findFaceCamera();
    EXPECT_FALSE(manager.isFaceSearchRunning());
    manager.init();
    EXPECT_TRUE(manager.isFaceSearchRunning());
    ASSERT_TRUE(delivered.count() > 0 || delivered.wait(10000));
    ASSERT_EQ(delivered.count(), 1);
    auto* face = delivered.at(0).at(0).value<CameraInterface*>();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face, manager.pFaceCamera);
    EXPECT_EQ(face->getCameraInfo().iid, kFaceIid);
    EXPECT_EQ(QString::fromUtf8(manager.faceCameraInfo.sn), QString("FACE-0001"));
    EXPECT_EQ(serials(manager.cameraList), QStringList{"CAM-00001"});
    ASSERT_TRUE(qntest::waitFor([&] { return !manager.isFaceSearchRunning(); }, 5000));
    // Once pFaceCamera is set, asking again starts no search.
    manager.findFaceCamera();  // the camera exists: no new search
    EXPECT_FALSE(manager.isFaceSearchRunning());
}

// createFails makes the face plug-in return no camera from CreateNewCamera.
TEST_F(CameraPluginsTest, FaceSearchNeverDeliversANullCamera)
{
    camtest::SimConfig sim(programDir,
                           config(1, {"CAM-00001"}, 0, {"FACE-0001"}, QJsonObject{{"createFails", true}}));
    CameraManager manager;
    QSignalSpy delivered(&manager, QOverload<CameraInterface*>::of(&CameraManager::sigFindFaceCamera));
    manager.init();
    manager.findFaceCamera();
    // The search found the record and the manager asked the face plug-in.
    const auto asked = [&] {
        for (const QJsonObject& call : calls())
            if (call["iid"] == kFaceIid && call["op"] == "CreateNewCamera")
                return true;
        return false;
    };
    // Waits for the logged CreateNewCamera call. processEvents then lets any queued signal arrive
    // before the count is checked to be zero.
    ASSERT_TRUE(qntest::waitFor([&] { return asked(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.count(), 0);
    EXPECT_EQ(manager.pFaceCamera, nullptr);
}

// No face camera is configured, so the search keeps running until the manager is destroyed.
// Destroying it must end the pool thread, which waitForDone on the global pool checks.
TEST_F(CameraPluginsTest, EndingTheManagerStopsASearchThatFindsNothing)
{
    camtest::SimConfig sim(programDir, config(1, {"CAM-00001"}));
    auto manager = std::make_unique<CameraManager>();
    manager->init();
    manager->findFaceCamera();
    ASSERT_TRUE(manager->isFaceSearchRunning());
    manager.reset();
    // The pool thread ends within one pass.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
}

}  // namespace
