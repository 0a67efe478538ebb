// The station files a restart or an operator relies on are written whole:
// at the flush of what is written, the file still holds its old content (or
// is not there yet), and afterwards it holds the new content whole, in the
// form it always had; no temporary file is left beside it.
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include "accountmanager.h"
#include "accountmanager_face.h"
#include "cameramanager.h"
#include "cameratestsupport.h"
#include "camerachannel.h"
#include "channelfiles.h"
#include "edit.h"
#include "facetestsupport.h"
#include "flushstandin.h"
#include "globals.h"
#include "networkmanager.h"
#include "networksettingdialog.h"
#include "platformpaths.h"
#include "resstatistics.h"
#include "saveimageworker.h"
#include "startup.h"
#include "testsupport.h"

namespace {

// The network hub as the settings dialog sees it; nothing restarts here.
class QuietHub : public NetSettingHub
{
public:
    // Both are empty, so applying the dialog starts or restarts nothing.
    void setWorkTask(bool, bool, bool) override {}
    void initStart() override {}
    // Always answers 1.
    int isAllowSnd_2_VW() const override { return 1; }
};

// A card as the card files hold it; a Wi-Fi card brings its password.
QJsonObject card(const char* name, bool wifi)
{
    // Every card has the same address. Only the Wi-Fi card gets a passwd key, which is why only
    // the Wi-Fi file is expected to have mode 0600.
    QJsonObject object{{"name", name}, {"address", "192.168.1.10"}, {"iswifi", wifi}};
    if (wifi)
        object.insert("passwd", "s3cret");
    return object;
}

QByteArray cardFile(const QJsonArray& cards)
{
    // Uses the same indented form as the expected content, so the comparisons can be byte for
    // byte.
    return QJsonDocument(QJsonObject{{"netcard_info", cards}}).toJson(QJsonDocument::Indented);
}

int modeOf(const QString& path)
{
    struct stat info;
    // The mask keeps the permission bits together with setuid, setgid and sticky. The result is -1
    // when stat fails, for example when the file is missing. 0600 means read and write for the
    // owner only.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class WholeWrites : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // numCamera is a global that is set to 2 for the test and restored in TearDown.
        _oldCameras = numCamera;
        numCamera = 2;
        QDir().mkpath(programDir.filePath(QStringLiteral("cnt_net")));
        // A fake /proc/net/dev listing eth0 and wlan0, and the wired card file, are placed under
        // the folder's root mapping before the NetworkManager singleton is reset.
        ASSERT_TRUE(writeRoot(QStringLiteral("/proc/net/dev"), "Inter-|   Receive\n face |bytes\n"
                                               "  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
                                               " wlan0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"));
        ASSERT_TRUE(writeRoot(QLatin1String(NetworkManager::kWiredCardFile), cardFile({card("eth0", false)})));
        NetworkManager::resetInstance();
    }
    void TearDown() override
    {
        // The singletons are reset so no state carries over. The statistics instance is deleted
        // and set to null by hand.
        NetworkManager::resetInstance();
        delete ResStatisticsParam::instance;
        ResStatisticsParam::instance = nullptr;
        numCamera = _oldCameras;
    }

    bool writeRoot(const QString& absolute, const QByteArray& content) const
    {
        // rootPath maps an absolute system path into the program folder. The parent folder is
        // created before writing.
        const QString path = programDir.rootPath(absolute);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // True only when every byte was written.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

private:
    int _oldCameras = 0;
};

// Describes one case. The target is removed and refilled with `before` if set; `write` runs under
// a flush watch; then up to three checks follow: exact content, mode and a content predicate.
struct Writer
{
    const char* name;
    QString target;
    std::optional<QByteArray> before;  // none: not there yet
    std::function<void()> write;
    std::function<QByteArray()> expected;  // the content afterwards, when known
    int mode = -1;  // the file's mode afterwards; -1: not checked
    std::function<void(const QByteArray&)> check = nullptr;  // what the content must be like
};

// A BMP file of a picture of `size` with `bits` bits per pixel.
std::function<void(const QByteArray&)> bmpOf(QSize size, int bits)
{
    // Checks a BMP's magic, decoded size and bits per pixel. The bit depth is read little-endian
    // from header bytes 28 and 29. ASSERT_GT returns only from this lambda, so the loop goes on
    // with the next case.
    return [size, bits](const QByteArray& bytes) {
        EXPECT_TRUE(bytes.startsWith("BM"));
        EXPECT_EQ(QImage::fromData(bytes, "BMP").size(), size);
        ASSERT_GT(bytes.size(), 30);
        EXPECT_EQ(uchar(bytes[28]) | (uchar(bytes[29]) << 8), bits);
    };
}

TEST_F(WholeWrites, StationFilesAreTheOldOrTheWholeNewOne)
{
    // Two cases write this file, and both start from oldConfig.
    const QString config = programDir.filePath(QStringLiteral("cnt_net/config.json"));
    const QByteArray oldConfig = R"({"devicename": "press 7", "serverport": "10432"})";

    // The version file of every start.
    const QJsonObject versioned{{"devicename", "press 7"}, {"serverport", "10432"}, {"version", "18.0.2.9"},
                                {"camcount", 2}};

    // The network features the operator applies in the network settings.
    std::unique_ptr<NetworkSettingDialog> dialog;
    // Sets the three feature switches and the device name, then applies. The dialog is kept so
    // appliedNetwork can read its serveraddr, and it is dropped at the end of each loop pass.
    const auto applyNetwork = [&] {
        dialog = std::make_unique<NetworkSettingDialog>(nullptr, std::make_unique<QuietHub>());
        dialog->apiSwitch()->setChecked(true);
        dialog->netSwitch()->setChecked(false);
        dialog->videoSwitch()->setChecked(false);
        dialog->deviceNameEdit()->setText(QStringLiteral("Line-7"));
        dialog->applyButton()->click();
    };
    // The expected file holds the edited fields plus paths built from the folder: <dir>/cnt_net/
    // and <dir>/cnt_net/workspace/.
    const auto appliedNetwork = [&] {
        const QString dir = QDir(programDir.path()).filePath(QStringLiteral("cnt_net/"));
        const QJsonObject object{{"devicename", "Line-7"},
                                 {"serverport", "10432"},
                                 {"device_workapifunc", true},
                                 {"device_worknetfunc", false},
                                 {"device_workvideo", false},
                                 {"serveraddr", dialog->currentConfig().serveraddr},
                                 {"videoapp_dir", dir},
                                 {"workspace", dir + QStringLiteral("workspace/")}};
        return QJsonDocument(object).toJson(QJsonDocument::Indented);
    };

    // The card files the card script applies at every start.
    const QString wired = programDir.rootPath(QLatin1String(NetworkManager::kWiredCardFile));
    const QString wifi = programDir.rootPath(QLatin1String(NetworkManager::kWifiCardFile));
    ASSERT_TRUE(writeRoot(QLatin1String(NetworkManager::kWifiCardFile), cardFile({card("wlan0", true)})));
    // The list is built from the same JSON that the files start with, so json2stu followed by
    // stu2json defines the expected bytes.
    const QList<stu_netinfo> cards{NetworkManager::json2stu(card("eth0", false)),
                                   NetworkManager::json2stu(card("wlan0", true))};
    // One call writes both card files. The wired and Wi-Fi cases each run it, and each watches
    // only its own target.
    const auto writeCards = [&] {
        QString error;
        EXPECT_TRUE(NetworkManager::getInstance()->writeCardFiles(cards, &error)) << error.toStdString();
    };
    const auto cardsAs = [&](int index) {
        // Index 0 is the wired card and 1 is the Wi-Fi card. `cards` is captured by reference and
        // outlives the table.
        return [&cards, index] {
            return cardFile({NetworkManager::stu2json(cards.at(index))});
        };
    };

    // The statistics day the next start goes on from.
    const QString day = programDir.filePath(QStringLiteral("resstatistics.json"));
    const QJsonObject hours{{"time", "1718006400"}, {"morningsStart", 7}, {"morningsEnd", 19},
                            {"nightStart", 19}, {"nightEnd", 7}};
    // laodConfigFromJson loads the hours object and saveConfig writes it, so the expected content
    // is the same object, indented.
    const auto saveDay = [&] {
        ResStatisticsParam* statistics = ResStatisticsParam::getInstance();
        statistics->laodConfigFromJson(hours);
        statistics->saveConfig();
    };

    // A result picture the operator browses and exports.
    const QString folder = programDir.filePath(QStringLiteral("alarmimage/camera1/detect1/NG"));
    QDir().mkpath(folder);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    // processQueue runs the single job directly, so the picture file exists when the lambda
    // returns.
    const auto savePicture = [&] {
        SaveImageWorker saver(5, 5);
        stru_saveImage job;
        job.name = QStringLiteral("2024-06-10_08.00.00.000");
        job.dir = folder;
        job.image = picture;
        saver.enqueue(job);
        saver.processQueue();
    };
    // The expected bytes are the same picture encoded as JPEG by QImageWriter with default
    // settings.
    const auto jpeg = [&picture] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpg").write(picture);
        return buffer.data();
    };

    // A frame the save mode keeps, as the camera gave it.
    const QString frameFile =
        programDir.filePath(QStringLiteral("originalimage/cammer11/template20240610-080000-000.bmp"));
    QDir().mkpath(QFileInfo(frameFile).absolutePath());
    CameraChannel channel;
    channel.imageWidth = 64;
    channel.imageHeight = 48;
    channel.colorMode = true;
    // 64 × 48 pixels × 4 bytes (RGB32) = 12288 bytes.
    channel.frameBytes = 64 * 48 * 4;
    channel.grabBuffer.resize(size_t(channel.frameBytes));
    // The pattern i*7 mod 251 varies the bytes, for example byte 40 is 280 mod 251 = 29, so a
    // shifted or cut-off frame fails the comparison.
    for (size_t i = 0; i < channel.grabBuffer.size(); ++i)
        channel.grabBuffer[i] = static_cast<unsigned char>(i * 7 % 251);
    const auto saveFrame = [&] {
        QString error;
        EXPECT_TRUE(ChannelFiles::writeFrame(channel, frameFile, &error)) << error.toStdString();
    };
    const auto frameBmp = [&channel] {
        // The expected BMP is the grab buffer seen as a 64x48 RGB32 image with a stride of 256
        // bytes.
        const QImage image(channel.grabBuffer.data(), 64, 48, 64 * 4, QImage::Format_RGB32);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "bmp").write(image);
        return buffer.data();
    };

    // The face camera's photo with an operation record, and an enrolment
    // snapshot: faces, the owner's only.
    const camtest::SimConfig faceCameras(
        programDir, QJsonObject{{"face", QJsonObject{{"cameras", QJsonArray{camtest::simCamera(
                                                           "FACE-0001", QJsonObject{{"width", 320},
                                                                                    {"height", 240},
                                                                                    {"color", true},
                                                                                    {"fps", 50}})}}}}});
    const QString photo = programDir.filePath(QStringLiteral("record_image/U_09.15.30.bmp"));
    QDir().mkpath(QFileInfo(photo).absolutePath());
    // Opens the simulated face camera, captures under the name that gives `photo`, and closes it.
    // faceCamera is cleared before the unique_ptr deletes the camera.
    const auto takePhoto = [&] {
        const std::unique_ptr<CameraInterface> camera = facetest::simFaceCamera();
        ASSERT_NE(camera, nullptr);
        AccountManager accounts;
        accounts.slotFindCamera(camera.get());
        accounts.cameraOpen();
        EXPECT_TRUE(accounts.captureImage(QStringLiteral("U_09.15.30")));
        accounts.cameraClose();
        accounts.faceCamera = nullptr;
    };
    const QString snapshot = AccountManager::faceSnapshotPath(QStringLiteral("admin"));
    QDir().mkpath(QFileInfo(snapshot).absolutePath());
    const auto enrolFace = [&] {
        {
            AccountManager accounts;
            accounts.initDB();
            accounts.loadAccountInfoFromDB();
            accounts.laodParamFromDB();
            accounts.checkAccountInfo();
            AccountFaceRecognizeDlg dialog(nullptr);
            dialog.setRegizeterMode(true);
            // Uses a 128-value descriptor of 0.5s and one face box on a 160x240 picture, which
            // matches the bmpOf(160x240, 24) check.
            accounts.enrolFaceResult(QStringLiteral("admin"), &dialog, QVector<double>(128, 0.5),
                                     {QRect(10, 10, 50, 50)}, facetest::madePicture(160, 240, 5));
        }
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    };

    // The camera order, put back from its factory copy when it cannot be read.
    const QString snDb = programDir.filePath(QStringLiteral("SN.db"));
    const QString factorySnDb = programDir.filePath(QStringLiteral("paraGroup/default/SN.db"));
    QDir().mkpath(QFileInfo(factorySnDb).absolutePath());
    camtest::writeSnDb(factorySnDb, {camtest::record(QStringLiteral("CAM-00000001"))});
    // SN.db starts as 4096 'Q' bytes, which cannot be read as a database. One damage message is
    // expected, no prompt may be left pending afterwards, and the restored file must equal the
    // factory copy.
    const auto restoreSnDb = [] {
        qntest::prompts().expectMessage();  // the parameter file is damaged
        CameraManager cameras;
        cameras.loadCameraSN();
        EXPECT_EQ(qntest::prompts().pending(), 0);
        EXPECT_EQ(cameras.savedCameraList.size(), 1);
    };
    const auto factorySn = [&factorySnDb] {
        QFile file(factorySnDb);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Rows marked "new" start with no file. The two config cases and the two photo cases share a
    // target, which the loop resets each time.
    const Writer writers[] = {
        {"version file", config, oldConfig, [] { writeVersionToJson(); },
         [&] { return QJsonDocument(versioned).toJson(QJsonDocument::Indented); }},
        {"network settings", config, oldConfig, applyNetwork, appliedNetwork},
        {"wired card file", wired, cardFile({card("eth0", false)}), writeCards, cardsAs(0)},
        {"wifi card file", wifi, cardFile({card("wlan0", true)}), writeCards, cardsAs(1), 0600},
        {"statistics day", day, QByteArray("{\n    \"time\": \"1\"\n}\n"), saveDay,
         [&] { return QJsonDocument(hours).toJson(QJsonDocument::Indented); }},
        {"new statistics day", day, std::nullopt, saveDay,
         [&] { return QJsonDocument(hours).toJson(QJsonDocument::Indented); }},
        {"result picture", folder + QStringLiteral("/2024-06-10_08.00.00.000.jpg"), QByteArray("an older picture"),
         savePicture, jpeg},
        {"save-mode frame", frameFile, std::nullopt, saveFrame, frameBmp},
        {"record photo", photo, QByteArray("an older photo"), takePhoto, nullptr, 0600, bmpOf(QSize(320, 240), 32)},
        {"new record photo", photo, std::nullopt, takePhoto, nullptr, 0600, bmpOf(QSize(320, 240), 32)},
        {"face snapshot", snapshot, QByteArray("an older snapshot"), enrolFace, nullptr, 0600,
         bmpOf(QSize(160, 240), 24)},
        {"camera order restored", snDb, QByteArray(4096, 'Q'), restoreSnDb, factorySn},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // Every case starts from a removed target, then gets its `before` content if there is one.
        QFile::remove(w.target);
        if (w.before) {
            QFile file(w.target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(*w.before) == w.before->size());
        }
        {
            // The watch records the target's content at each flush during the write. There must be
            // at least one flush, and each must still see the old content or no file, so the new
            // content appears only afterwards.
            qntest::WholeWriteWatch watch(w.target);
            w.write();
            EXPECT_FALSE(watch.heldAtFlush().isEmpty()) << "not written through the flush";
            for (const std::optional<QByteArray>& held : watch.heldAtFlush())
                EXPECT_EQ(held, w.before) << "the target changed before its flush";
        }
        QFile after(w.target);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray written = after.readAll();
        if (w.expected) {
            EXPECT_EQ(written, w.expected());
        }
        if (w.check)
            w.check(written);
        if (w.mode >= 0) {
            EXPECT_EQ(modeOf(w.target), w.mode);
        }
        const QFileInfo target(w.target);
        // Temporaries are searched for as hidden files named "." + target name + ".*", for example
        // ".config.json.tmp". Any match fails the case.
        EXPECT_EQ(target.dir().entryList({QLatin1Char('.') + target.fileName() + QStringLiteral(".*")},
                                         QDir::Files | QDir::Hidden),
                  QStringList())
            << "a temporary is left";
        // Drops the dialog from the network case each pass; for the other cases it is already
        // null.
        dialog.reset();
    }
}

}  // namespace
