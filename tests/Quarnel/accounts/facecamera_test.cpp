/*
 * Checks how AccountManager drives a simulated face camera: taking one over, opening it with the
 * picture values, closing and restarting it, photographing records and refusing unsafe photo
 * names. makeCamera writes a face plug-in configuration with one camera entry and then builds that
 * camera through facetest::simFaceCamera, and the fixture owns it. takeOver hands the camera to
 * the manager and then empties the camera's call log. Because of that, every assertion on
 * camtest::calledOps sees only the calls made by the step under test, in their order. PhotoRemarks
 * captures the records whose remark the manager rewrites after a photo.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <memory>

#include "accountmanager.h"
#include "cameratestsupport.h"
#include "facetestsupport.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "testsupport.h"

namespace {

// The full sequence a closed camera gets when opened: connection check, open, start, then the
// picture values. The test reads the arguments by position (4 to 9), so this order is part of the
// expectation.
const QStringList kOpenOps{"IsCameraConnect", "CameraOpen",    "CameraStart", "SetColor",   "SetParams",
                           "SetExposeTime",   "SetAdjustPlus", "SetGamma",    "SetContrast", "SetSharp"};
// Asked before each photo, to size the frame buffer and pick its channel count.
const QStringList kPhotoOps{"GetImageResolution", "GetColor"};
// Closing checks the connection, then stops the camera before closing it.
const QStringList kCloseOps{"IsCameraConnect", "CameraStop", "CameraClose"};
// The photo of operationRecord(): record_image/<uuid>_<recordtime>.bmp, the same pattern the
// database test checks with a numeric uuid.
const QString kPhoto = QStringLiteral("record_image/U_09.15.30.bmp");

// Keeps the records whose remark the manager sets.
class PhotoRemarks : public qntest::FakeRecordSink
{
public:
    // Forwards to the fake first so its updateRecordCount() stays right, then keeps a copy so the
    // test can read the fields that were written.
    bool updateRecord(const stru_recordInfo& info) override
    {
        FakeRecordSink::updateRecord(info);
        updated.append(info);
        return true;
    }
    QList<stru_recordInfo> updated;
};

// Bits per pixel and size of a BMP file, from its header.
struct BmpHeader
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// Reads the width at byte 18, the height at 22 and the bit depth at 28, all little-endian. The
// height is taken as absolute because a negative BMP height only marks top-down rows. A file under
// 30 bytes or without "BM" yields all zeros, so a missing photo fails the size checks.
BmpHeader bmpHeader(const QByteArray& file)
{
    BmpHeader h;
    if (file.size() < 30 || !file.startsWith("BM"))
        return h;
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    h.width = qFromLittleEndian<qint32>(data + 18);
    h.height = qAbs(qFromLittleEndian<qint32>(data + 22));
    h.bitsPerPixel = qFromLittleEndian<quint16>(data + 28);
    return h;
}

// The remark "adjust area" must come back unchanged after the photo. The uuid and recordtime
// together name the photo file.
stru_recordInfo operationRecord(const QString& uuid = QStringLiteral("U"))
{
    stru_recordInfo info;
    info.uuid = uuid;
    info.date = QStringLiteral("2026-12-12");
    info.recordtime = QStringLiteral("09.15.30");
    info.remarks = QStringLiteral("adjust area");
    info.recordtype = QStringLiteral("operate");
    return info;
}

class FaceCameraTest : public qntest::ProgramDirTest
{
protected:
    // One face camera of the simulated face plug-in, `more` added to its entry.
    CameraInterface* makeCamera(const QJsonObject& more = QJsonObject(), const QString& sn = QStringLiteral("FACE-0001"))
    {
        // Base entry: 320 x 240 at 50 fps. Keys in `more` replace these or add to them, for
        // example openFails or fps 0.
        QJsonObject entry = camtest::simCamera(sn, QJsonObject{{"width", 320}, {"height", 240}, {"fps", 50}});
        for (auto it = more.begin(); it != more.end(); ++it)
            entry.insert(it.key(), it.value());
        // Each call replaces the whole configuration with a list of only this camera, so a second
        // camera is built from its own entry.
        _config.reset();
        _config = std::make_unique<camtest::SimConfig>(
            programDir, QJsonObject{{"face", QJsonObject{{"cameras", QJsonArray{entry}}}}});
        // A null camera makes the test's ASSERT_NE stop it. The fixture keeps ownership so the
        // pointers given to the manager stay valid until the fixture goes.
        std::unique_ptr<CameraInterface> camera = facetest::simFaceCamera();
        if (!camera)
            return nullptr;
        _cameras.push_back(std::move(camera));
        return _cameras.back().get();
    }

    static void clearCalls(CameraInterface* camera)
    {
        // The simulator's special SetParams code empties its call log instead of setting a camera
        // value.
        camera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetClearCallLog));
    }

    // The face camera taken over by a fresh manager, calls so far forgotten.
    CameraInterface* takeOver(const QJsonObject& more = QJsonObject())
    {
        CameraInterface* camera = makeCamera(more);
        if (camera) {
            // Taking over already sends SetColor (see the first test), so the log is cleared
            // afterwards and expectations start from nothing.
            manager.slotFindCamera(camera);
            clearCalls(camera);
        }
        return camera;
    }

    AccountManager manager;
    std::unique_ptr<camtest::SimConfig> _config;
    std::vector<std::unique_ptr<CameraInterface>> _cameras;
};

TEST_F(FaceCameraTest, TakesOverTheFirstReportedCameraOnly)
{
    CameraInterface* first = makeCamera();
    ASSERT_NE(first, nullptr);
    manager.slotFindCamera(first);
    EXPECT_EQ(manager.faceCamera, first);
    // Taking over only sets the colour mode; it neither opens nor starts the camera.
    EXPECT_EQ(camtest::calledOps(first), QStringList{"SetColor"});
    EXPECT_FALSE(manager.isFaceCameraWork()) << "taking over does not open it";

    CameraInterface* second = makeCamera(QJsonObject(), QStringLiteral("FACE-0002"));
    ASSERT_NE(second, nullptr);
    clearCalls(second);
    // Only the first reported camera is taken; a later one gets no call at all.
    manager.slotFindCamera(second);
    EXPECT_EQ(manager.faceCamera, first);
    EXPECT_TRUE(camtest::calledOps(second).isEmpty());

    // A lost camera is told so; reconnecting is the plug-in's business.
    clearCalls(first);
    // The manager answers the lost signal by calling CameraLost on that camera, and nothing more.
    emit first->sigCameraLost();
    EXPECT_EQ(camtest::calledOps(first), QStringList{"CameraLost"});
}

TEST_F(FaceCameraTest, OpeningAppliesThePictureValuesOnceAndClosingStopsFirst)
{
    CameraInterface* camera = takeOver();
    ASSERT_NE(camera, nullptr);
    manager.exposeTime = 77;
    manager.adjustPlus = 12;
    manager.sharp = 33;
    manager.contrast = 44;
    manager.gamma = 155;

    manager.cameraOpen();
    EXPECT_EQ(camtest::calledOps(camera), kOpenOps);
    const QJsonArray calls = camtest::callLog(camera);
    const auto args = [&](int i) { return calls.at(i).toObject().value("args").toArray(); };
    // Call 4 is SetParams; its second argument, 77, is the same exposure time that SetExposeTime
    // gets as call 5.
    EXPECT_EQ(args(4), (QJsonArray{8, 77}));
    EXPECT_EQ(args(5), QJsonArray{77});
    EXPECT_EQ(args(6), QJsonArray{12});
    EXPECT_EQ(args(7), QJsonArray{155});
    EXPECT_EQ(args(8), QJsonArray{44});
    EXPECT_EQ(args(9), QJsonArray{33});
    EXPECT_TRUE(manager.isFaceCameraWork());

    clearCalls(camera);
    // On a camera that is already open, opening stops after the connection check, so the values
    // are not sent again.
    manager.cameraOpen();
    EXPECT_EQ(camtest::calledOps(camera), QStringList{"IsCameraConnect"}) << "no values again on an open camera";

    clearCalls(camera);
    manager.cameraClose();
    EXPECT_EQ(camtest::calledOps(camera), kCloseOps);
    clearCalls(camera);
    // Closing a closed camera likewise does nothing after the connection check.
    manager.cameraClose();
    EXPECT_EQ(camtest::calledOps(camera), QStringList{"IsCameraConnect"});
}

TEST_F(FaceCameraTest, ReconnectionNoticeRestartsStopsAndTellsTheOperator)
{
    CameraInterface* camera = takeOver();
    ASSERT_NE(camera, nullptr);
    manager.cameraOpen();
    clearCalls(camera);
    // One message box is expected; the restart notice must show exactly the reconnection text.
    qntest::prompts().expectMessage();
    manager.slotCameraRestart();
    // The camera is restarted and then stopped, so it is left closed.
    EXPECT_EQ(camtest::calledOps(camera), (QStringList{"CameraRestart", "CameraStop"}));
    EXPECT_EQ(qntest::prompts().shownTexts(),
              QStringList{QCoreApplication::translate("AccountManager", "人脸相机通讯失败，现已重新连接")});
}

TEST_F(FaceCameraTest, CameraThatDoesNotOpenGetsNoValues)
{
    // openFails makes CameraOpen fail: no values follow, a log line is written and the camera does
    // not count as working.
    CameraInterface* camera = takeOver(QJsonObject{{"openFails", true}});
    ASSERT_NE(camera, nullptr);
    qntest::LogCapture logs;
    manager.cameraOpen();
    EXPECT_EQ(camtest::calledOps(camera), (QStringList{"IsCameraConnect", "CameraOpen"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("face camera open fail")));
    EXPECT_FALSE(manager.isFaceCameraWork());
}

// action is a bit set: 1 opens, 2 photographs, 4 closes, applied in that order. For example 6
// photographs an open camera and then closes it. 8 has none of these bits and calls nothing. photo
// tells whether a file and one remark update are expected.
struct ActionCase
{
    int action;
    bool openBefore;
    QStringList ops;
    bool photo;
    bool openAfter;
};

TEST_F(FaceCameraTest, RecordActionsOpenPhotographAndCloseInBitOrder)
{
    const ActionCase cases[] = {
        {1, false, kOpenOps, false, true},
        {2, true, kPhotoOps, true, true},
        {2, false, kPhotoOps, false, false},  // closed camera: no frame, no photo
        {3, false, kOpenOps + kPhotoOps, true, true},
        {4, true, kCloseOps, false, false},
        {4, false, {"IsCameraConnect"}, false, false},
        {5, false, kOpenOps + kCloseOps, false, false},
        {6, true, kPhotoOps + kCloseOps, true, false},
        {7, false, kOpenOps + kPhotoOps + kCloseOps, true, false},
        {8, true, {}, false, true},
        {8, false, {}, false, false},
    };
    CameraInterface* camera = takeOver();
    ASSERT_NE(camera, nullptr);
    // Without this switch no action touches the camera (see the last test).
    manager.enableCaptureImage(true);
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("action %1, camera %2").arg(c.action).arg(c.openBefore ? "open" : "closed").toStdString());
        // Removed before each case so the existence check reflects only this case.
        QFile::remove(programDir.filePath(kPhoto));
        if (c.openBefore)
            manager.cameraOpen();
        else
            manager.cameraClose();
        clearCalls(camera);
        // A fresh sink per case, so `updated` holds only this case's remark.
        PhotoRemarks remarks;

        manager.slotCameraCapture(static_cast<RECORD_ACTION>(c.action), operationRecord());

        EXPECT_EQ(camtest::calledOps(camera), c.ops);
        EXPECT_EQ(QFile::exists(programDir.filePath(kPhoto)), c.photo);
        // ASSERT rather than EXPECT, so first() below is never reached on an empty list.
        ASSERT_EQ(remarks.updated.size(), c.photo ? 1 : 0) << "a remark only with a photo";
        if (c.photo) {
            EXPECT_EQ(remarks.updated.first().uuid, QStringLiteral("U"));
            EXPECT_EQ(remarks.updated.first().remarkText, QObject::tr("可查看人脸等信息"));
            EXPECT_EQ(remarks.updated.first().remarks, QStringLiteral("adjust area"));
        }
        EXPECT_EQ(manager.isFaceCameraWork(), c.openAfter);
    }
}

TEST_F(FaceCameraTest, PhotoHasTheFramesSizeAndChannelsAndTheRecordItsRemarkInTheDatabase)
{
    struct Row
    {
        bool color;
        int bits;
    };
    // A colour camera gives a 32-bit BMP and a grey one an 8-bit BMP, both at the frame's 200 x
    // 150.
    for (const Row& row : {Row{true, 32}, Row{false, 8}}) {
        SCOPED_TRACE(row.color);
        // A fresh manager per row takes over that row's camera.
        AccountManager photographer;
        CameraInterface* camera = makeCamera(QJsonObject{{"color", row.color}, {"width", 200}, {"height", 150}});
        ASSERT_NE(camera, nullptr);
        photographer.slotFindCamera(camera);
        photographer.enableCaptureImage(true);

        // Empty parameter tables: the factory set, without a message.
        camtest::sqlite(programDir.filePath("PARAM.db"),
                        QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
                                       "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"));
        ParameterManager records;
        // The manager reaches the database through this instance. It is cleared after releaseDB so
        // no pointer to `records` outlives the loop body.
        ParameterManager::instance = &records;
        records.init();
        records.start();
        stru_recordInfo info = operationRecord(QStringLiteral("1765531730000"));
        records.InsertRecord(info);

        // 7 opens, photographs and closes.
        photographer.slotCameraCapture(static_cast<RECORD_ACTION>(7), info);
        records.releaseDB();
        ParameterManager::instance = nullptr;

        const QString name = QStringLiteral("record_image/1765531730000_09.15.30.bmp");
        const BmpHeader header = bmpHeader(programDir.readFile(name));
        EXPECT_EQ(header.width, 200);
        EXPECT_EQ(header.height, 150);
        EXPECT_EQ(header.bitsPerPixel, row.bits);

        // camtest::sqlite joins the columns of a row with '|'.
        EXPECT_EQ(camtest::sqlite(programDir.filePath("RECORD.db"), QStringLiteral("SELECT uuid, remarkText FROM RECORD;")),
                  QStringList{info.uuid + QLatin1Char('|') + QObject::tr("可查看人脸等信息")});
        // Deleted so the next row starts from empty databases.
        QFile::remove(programDir.filePath("RECORD.db"));
        QFile::remove(programDir.filePath("PARAM.db"));
    }
}

TEST_F(FaceCameraTest, CameraWithoutFramesLeavesNoFileAndNoRemark)
{
    // At fps 0 the camera gives no frame: the full open, photo and close sequence still runs, but
    // there is no file, no remark and exactly one warning.
    CameraInterface* camera = takeOver(QJsonObject{{"fps", 0}});
    ASSERT_NE(camera, nullptr);
    manager.enableCaptureImage(true);
    PhotoRemarks remarks;
    qntest::LogCapture logs;
    manager.slotCameraCapture(static_cast<RECORD_ACTION>(7), operationRecord());
    EXPECT_EQ(camtest::calledOps(camera), kOpenOps + kPhotoOps + kCloseOps);
    EXPECT_FALSE(QFile::exists(programDir.filePath(kPhoto)));
    EXPECT_TRUE(remarks.updated.isEmpty());
    EXPECT_EQ(remarks.updateRecordCount(), 0);
    EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("face camera gave no frame")), 1) << logs.dump();
}

// The photo's name becomes a file name: one that could leave the photo
// folder is refused before the camera is asked, with a warning.
TEST_F(FaceCameraTest, PhotoNamesThatCouldLeaveThePhotoFolderAreRefused)
{
    CameraInterface* camera = takeOver();
    ASSERT_NE(camera, nullptr);
    // An empty name, a slash, a backslash with dots and a leading dot are each refused.
    for (const QString& name : {QString(), QStringLiteral("a/b"), QStringLiteral("..\\x"), QStringLiteral(".x")}) {
        SCOPED_TRACE(name.toStdString());
        qntest::LogCapture logs;
        EXPECT_FALSE(manager.captureImage(name));
        EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("record photo refused")), 1) << logs.dump();
        EXPECT_TRUE(camtest::calledOps(camera).isEmpty());
        // The refusal happens before the photo folder is created.
        EXPECT_FALSE(QDir(programDir.filePath("record_image")).exists());
        EXPECT_FALSE(QFile::exists(programDir.filePath("a/b.bmp")));
        EXPECT_FALSE(QFile::exists(programDir.filePath(".x.bmp")));
    }
}

TEST_F(FaceCameraTest, RequestsAreIgnoredWithoutCameraOrWithPhotosOffAndEmptyIdsOnlyOpenAndClose)
{
    PhotoRemarks remarks;
    // No face camera: nothing happens at all.
    manager.enableCaptureImage(true);
    // There is no camera yet, so nothing is written, not even the folder.
    manager.slotCameraCapture(static_cast<RECORD_ACTION>(7), operationRecord());
    EXPECT_FALSE(QFile::exists(programDir.filePath(kPhoto)));
    EXPECT_FALSE(QDir(programDir.filePath("record_image")).exists());
    EXPECT_TRUE(remarks.updated.isEmpty());
    EXPECT_EQ(remarks.updateRecordCount(), 0);

    CameraInterface* camera = takeOver();
    ASSERT_NE(camera, nullptr);
    manager.enableCaptureImage(false);
    manager.slotCameraCapture(static_cast<RECORD_ACTION>(7), operationRecord());
    EXPECT_TRUE(camtest::calledOps(camera).isEmpty()) << "photos off: not even open or close";

    manager.enableCaptureImage(true);
    // An empty uuid still opens and closes the camera but takes no photo. The folder may exist but
    // must stay empty.
    manager.slotCameraCapture(static_cast<RECORD_ACTION>(7), operationRecord(QString()));
    EXPECT_EQ(camtest::calledOps(camera), kOpenOps + kCloseOps);
    EXPECT_FALSE(QDir(programDir.filePath("record_image")).exists() &&
                 !QDir(programDir.filePath("record_image")).isEmpty());
    EXPECT_TRUE(remarks.updated.isEmpty());
}

}  // namespace
