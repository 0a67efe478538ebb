// The management screen's face-camera settings against the simulated face
// camera: every change reaches the camera at once, only a confirmed dialog
// is stored, and the camera is closed again when the dialog ends.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

#include "accountmanager.h"
#include "accountmanager_dialogs.h"
#include "accountmanager_face.h"
#include "accountscreentest.h"
#include "camerainterface.h"
#include "cameratestsupport.h"
#include "colorbutton.h"
#include "editbox.h"
#include "facerecognize.h"
#include "facetestsupport.h"
#include "globals.h"
#include "recordtypes.h"
#include "testsupport.h"

namespace {

using qntest::tap;
using qntest::whenShown;

// The base screen fixture plus a simulated face camera: one colour 320x240 device at 20 fps,
// described in a SimConfig and handed to the manager. Face models are installed and loaded into a
// FaceRecognize the manager points at, so enrolment can run.
class ManagementCameraTest : public qntest::AccountScreenTest
{
protected:
    void SetUp() override
    {
        AccountScreenTest::SetUp();
        facetest::registerFaceTypes();
        config = std::make_unique<camtest::SimConfig>(
            programDir, QJsonObject{{"face", QJsonObject{{"cameras", QJsonArray{camtest::simCamera(
                                                              "FACE-0002", QJsonObject{{"width", 320},
                                                                                       {"height", 240},
                                                                                       {"color", true},
                                                                                       {"fps", 20}})}}}}});
        camera = facetest::simFaceCamera();
        ASSERT_NE(camera, nullptr);
        // Gives the manager the simulated camera as its face camera.
        manager->slotFindCamera(camera.get());
        // Enrolment needs the face models.
        ASSERT_TRUE(facetest::installModel(programDir));
        recogniser = std::make_unique<FaceRecognize>();
        // init loads the installed models; the assertion below stops the fixture if they did not
        // load.
        recogniser->init();
        ASSERT_TRUE(recogniser->modelsLoaded());
        manager->faceRecognize = recogniser.get();
    }
    void TearDown() override
    {
        // The manager holds plain pointers to these objects, so they are cleared first; the
        // objects are then destroyed in reverse order of creation.
        if (manager) {
            manager->faceCamera = nullptr;
            manager->faceRecognize = nullptr;
        }
        recogniser.reset();
        camera.reset();
        config.reset();
        AccountScreenTest::TearDown();
    }

    // The operator "op1" with a stored face and an earlier snapshot.
    void addOperatorWithFace()
    {
        // "op1" gets 128 values of 0.5 as face data and a 64x48 blue bitmap at account/op1.bmp,
        // relative to the working directory.
        ASSERT_TRUE(manager->addAccountInfo(AccountInfo::newOperator(QStringLiteral("op1"), QStringLiteral("1"))));
        ASSERT_TRUE(manager->modifyAccountInfoFaceData(QStringLiteral("op1"), QVector<double>(128, 0.5)));
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("account")));
        QImage earlier(64, 48, QImage::Format_RGB32);
        earlier.fill(Qt::blue);
        ASSERT_TRUE(earlier.save(QStringLiteral("account/op1.bmp")));
    }

    // The action buttons of the row of `name`; null without one.
    static QWidget* actionsOf(AccountManagerDlg& screen, const QString& name)
    {
        // Column 0 holds the account name and column 3 the widget with that row's actions; the
        // first matching row wins.
        for (int row = 0; row < screen.table()->rowCount(); ++row) {
            if (screen.table()->item(row, 0)->text() == name)
                return screen.table()->cellWidget(row, 3);
        }
        return nullptr;
    }

    // The camera calls since the last look, as "op(args)".
    QStringList newCalls()
    {
        // `_seen` indexes the first unread log entry. Arguments are printed as integers joined by
        // commas, so an entry with op SetGamma and args [109] becomes "SetGamma(109)". `_seen`
        // then moves to the end of the log.
        QStringList calls;
        const QJsonArray log = camtest::callLog(camera.get());
        for (int i = _seen; i < log.size(); ++i) {
            const QJsonObject call = log.at(i).toObject();
            QStringList args;
            for (const QJsonValue& a : call.value(QStringLiteral("args")).toArray())
                args << QString::number(a.toInt());
            calls << call.value(QStringLiteral("op")).toString() + QLatin1Char('(') + args.join(QLatin1Char(','))
                         + QLatin1Char(')');
        }
        _seen = log.size();
        return calls;
    }

    std::unique_ptr<camtest::SimConfig> config;
    std::unique_ptr<CameraInterface> camera;
    std::unique_ptr<FaceRecognize> recogniser;
    int _seen = 0;
};

TEST_F(ManagementCameraTest, ExposureActsOnTheCameraAtOnceAndOnlyConfirmedValuesAreStored)
{
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    // Discards the camera calls made while the screen opened.
    newCalls();

    QStringList whileOpen;
    whenShown<CameraParamDlg>([&](CameraParamDlg* settings) {
        // Discards the calls made while the settings dialog opened, leaving only those caused by
        // the taps.
        newCalls();
        tap(settings->field(QStringLiteral("exposeTime"))->addOneKey());
        tap(settings->field(QStringLiteral("gamma"))->subOneKey());
        whileOpen = newCalls();
        EXPECT_TRUE(camera->IsCameraConnect());
        // Cancelled while the camera is still open, as the check above shows.
        tap(buttonWithText(settings, QCoreApplication::translate("CameraParamDlg", "取消")));
    });
    tap(button(&screen, QCoreApplication::translate("AccountManagerDlg", "相机设置")));

    // Stored 45 and 110: one step up and one down, sent before any confirmation.
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetParams(8,46)"))) << whileOpen.join(' ').toStdString();
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetExposeTime(46)")));
    // SetParams must come before SetExposeTime.
    EXPECT_LT(whileOpen.indexOf(QStringLiteral("SetParams(8,46)")), whileOpen.indexOf(QStringLiteral("SetExposeTime(46)")));
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetGamma(109)")));
    // After the cancel the camera is closed and both stored values are unchanged.
    EXPECT_FALSE(camera->IsCameraConnect());
    EXPECT_EQ(manager->exposeTime, 45);
    EXPECT_EQ(manager->gamma, 110);

    whenShown<CameraParamDlg>([&](CameraParamDlg* settings) {
        tap(settings->field(QStringLiteral("sharp"))->addOneKey());
        // Confirming stores sharp one step up, at 61, and leaves exposure at 45.
        tap(buttonWithText(settings, QCoreApplication::translate("CameraParamDlg", "确定")));
    });
    tap(button(&screen, QCoreApplication::translate("AccountManagerDlg", "相机设置")));
    EXPECT_EQ(manager->sharp, 61);
    EXPECT_EQ(manager->exposeTime, 45);
    EXPECT_FALSE(camera->IsCameraConnect());
    // Stored, not only held: a fresh load reads it back.
    manager->sharp = 0;
    manager->laodParamFromDB();
    EXPECT_EQ(manager->sharp, 61);
}

TEST_F(ManagementCameraTest, DeletingAFaceAsksFirstThenDropsDataAndSnapshot)
{
    // Question answered no, then yes. The first tap keeps the data and the bitmap; the second
    // empties the face data, removes the file and clears the snapshot shown.
    addOperatorWithFace();
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    QWidget* cell = actionsOf(screen, QStringLiteral("op1"));
    ASSERT_NE(cell, nullptr);

    bool sawEarlier = false;
    bool ran = false;
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* enrol) {
        sawEarlier = !enrol->snapshotImage().isNull();
        EXPECT_TRUE(camera->IsCameraConnect());
        qntest::prompts().expectQuestion(false);
        tap(enrol->deleteButton());
        EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.size(), 128);
        EXPECT_TRUE(QFile::exists(QStringLiteral("account/op1.bmp")));

        qntest::prompts().expectQuestion(true);
        tap(enrol->deleteButton());
        EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.isEmpty());
        EXPECT_FALSE(QFile::exists(QStringLiteral("account/op1.bmp")));
        EXPECT_TRUE(enrol->snapshotImage().isNull());
        ran = true;
        tap(enrol->exitButton());
    });
    tap(button(cell, QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
    // The enrolment dialog runs on its own, so the test waits for the handler, then for the camera
    // to close.
    ASSERT_TRUE(qntest::waitFor([&] { return ran; }));
    EXPECT_TRUE(sawEarlier);
    const QString question = QCoreApplication::translate("AccountManagerDlg", "确定要删除该账号人脸数据吗？");
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{question, question}));
    EXPECT_TRUE(qntest::waitFor([&] { return !camera->IsCameraConnect(); }));
    // The stored row lost the face too.
    manager->loadAccountInfoFromDB();
    EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.isEmpty());
}

// 人脸信息 says why it cannot enrol instead of doing nothing or opening an
// enrolment that can never work: a stored name that fails the rule (from an
// older file), or face models that are not there. The camera stays closed.
TEST_F(ManagementCameraTest, FaceButtonSaysWhyItCannotEnrolAndLeavesTheCameraAlone)
{
    // The name "a/b" goes straight into the in-memory list, bypassing addAccountInfo.
    // withoutModels is constructed without init.
    AccountInfo odd;
    odd.reset();
    odd.name = odd.alias = QStringLiteral("a/b");
    odd.accounttype = operatorAccount;
    odd.password = QStringLiteral("x");
    odd.resetAllPermission();
    manager->accountInfos.append(odd);
    FaceRecognize withoutModels;

    struct Row
    {
        const char* row;
        const char* name;
        bool models;
        int message;
    };
    // Each row picks the account, whether models are loaded, and the index of the message expected
    // from lanStr.
    for (const Row& r : {Row{"unsafe stored name", "a/b", true, 685}, Row{"no face models", "admin", false, 752}}) {
        SCOPED_TRACE(r.row);
        manager->faceRecognize = r.models ? recogniser.get() : &withoutModels;
        AccountManagerDlg screen(manager->accountInfos, nullptr);
        screen.show();
        QWidget* cell = nullptr;
        for (int row = 0; row < screen.table()->rowCount(); ++row) {
            if (screen.table()->item(row, 0)->text() == QLatin1String(r.name))
                cell = screen.table()->cellWidget(row, 3);
        }
        ASSERT_NE(cell, nullptr);
        // Discards earlier camera calls, so an empty result later shows the camera was not used.
        newCalls();
        qntest::LogCapture logs;
        qntest::prompts().expectMessage();
        tap(button(cell, QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
        // Waits until the armed message has been shown and answered, then lets pending events
        // finish.
        ASSERT_TRUE(qntest::waitFor([] { return qntest::prompts().pending() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(r.message)});
        qntest::prompts().verifyAndReset();
        EXPECT_TRUE(newCalls().isEmpty());
        EXPECT_FALSE(camera->IsCameraConnect());
        // For the bad name, the name itself is expected in the log output.
        if (r.message == 685) {
            EXPECT_TRUE(logs.contains(QStringLiteral("a/b"))) << logs.dump();
        }
        // Refusing to enrol must not create the snapshot folder.
        EXPECT_FALSE(QDir(QStringLiteral("account")).exists());
    }
    // Restores the loaded recogniser for the fixture's TearDown and later tests.
    manager->faceRecognize = recogniser.get();
}

// A face deletion whose question is answered after the account that opened
// the screen logged out deletes nothing: the answer counts only for that
// login.
TEST_F(ManagementCameraTest, AFaceDeletionAnsweredAfterTheLogoutDeletesNothing)
{
    addOperatorWithFace();
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    QWidget* cell = actionsOf(screen, QStringLiteral("op1"));
    ASSERT_NE(cell, nullptr);
    bool ran = false;
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* enrol) {
        qntest::prompts().expectQuestion(true);
        // Logs out while the question is on screen, so the yes answer arrives after the login that
        // opened the screen has ended.
        qntest::prompts().whileShown([this] { manager->logout(); });
        tap(enrol->deleteButton());
        ran = true;
        // Exits only if the enrolment dialog is still open after the logout.
        if (enrol->isVisible())
            tap(enrol->exitButton());
    });
    tap(button(cell, QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
    ASSERT_TRUE(qntest::waitFor([&] { return ran; }));
    EXPECT_FALSE(manager->isLogin());
    // The face data and the bitmap are kept, both in memory and after a reload from the database.
    EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.size(), 128);
    EXPECT_TRUE(QFile::exists(QStringLiteral("account/op1.bmp")));
    manager->loadAccountInfoFromDB();
    EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.size(), 128);
    EXPECT_TRUE(qntest::waitFor([&] { return !camera->IsCameraConnect(); }));
}

// The store refuses the login settings (a trigger on their table): each
// settings dialog of the management screen says so, and its values stay as
// they were, in memory and for the next start. An automatic logout switched
// on and kept in memory only would last until then, unsaid.
TEST_F(ManagementCameraTest, LoginSettingsTheStoreRefusedAreSaidAndStayAsTheyWere)
{
    // Triggers abort every insert and update on account_params, so any save of the login settings
    // fails.
    qntest::sqlite(programDir.filePath(QStringLiteral("AccountManager.db")),
                   QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON account_params "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"
                                  "CREATE TRIGGER refuse_update BEFORE UPDATE ON account_params "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"));
    const auto tr = [](const char* context, const char* text) { return QCoreApplication::translate(context, text); };
    // The values the three dialogs edit, as a manager holds them.
    const auto values = [](const AccountManager& m) {
        return QStringList{QString::number(m.autoLogoutTime), QString::number(m.isPswStartStop),
                           QString::number(m.sharp)};
    };
    const QStringList before = values(*manager);

    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    struct Row
    {
        const char* row;
        QString button;
        std::function<void()> edit;  // sets the dialog up to confirm a change
    };
    const Row rows[] = {
        {"参数设置", tr("AccountManagerDlg", "参数设置"),
         [&] {
             whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
                 settings->logoutBox()->setInputValue(300);
                 tap(button(settings, tr("ValueParamDlg", "确定")));
             });
         }},
        {"功能设置", tr("AccountManagerDlg", "功能设置"),
         [&] {
             whenShown<FeatureParamDlg>([&](FeatureParamDlg* settings) {
                 settings->stopBox()->setChecked(false);
                 tap(button(settings, tr("FeatureParamDlg", "确定")));
             });
         }},
        {"相机设置", tr("AccountManagerDlg", "相机设置"),
         [&] {
             whenShown<CameraParamDlg>([&](CameraParamDlg* settings) {
                 tap(settings->field(QStringLiteral("sharp"))->addOneKey());
                 tap(buttonWithText(settings, tr("CameraParamDlg", "确定")));
             });
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        qntest::prompts().expectMessage();
        // Arms the dialog handler before the button is pressed, because the dialog is modal and
        // runs inside that press.
        r.edit();
        QAbstractButton* open = button(&screen, r.button);
        ASSERT_NE(open, nullptr);
        // The feature button is built hidden: no touch reaches it.
        if (open->isVisible())
            tap(open);
        else
            open->click();
        // Each refused save shows that one message, and the values in memory stay as they were.
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(770)});
        qntest::prompts().verifyAndReset();
        EXPECT_EQ(values(*manager), before);
    }
    EXPECT_FALSE(camera->IsCameraConnect());

    // The next start reads what the store kept.
    AccountManager restarted;
    // A fresh manager reads the same database: initDB, then the parameter load.
    restarted.initDB();
    restarted.laodParamFromDB();
    EXPECT_EQ(values(restarted), before);
}

// Face login that cannot work says why, on the login settings and on
// 人脸信息: a model file that is not there, or one that is there but cannot be
// read (a damaged copy).
TEST_F(ManagementCameraTest, FaceUnavailableSaysWhetherTheModelIsMissingOrUnreadable)
{
    const QString model = programDir.filePath(QString::fromLatin1(FaceRecognize::kDescriptorModel));
    struct Row
    {
        const char* row;
        bool present;
        int text;
    };
    for (const Row& r : {Row{"missing", false, 752}, Row{"damaged", true, 759}}) {
        SCOPED_TRACE(r.row);
        // The model is removed in both rows; the damaged row then writes 4096 copies of one byte
        // in its place.
        QFile::remove(model);
        if (r.present) {
            QFile damaged(model);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(4096, '\x5a'));
        }
        FaceRecognize broken;
        // init fails in both cases; the assertion confirms it before the screens are checked.
        broken.init();
        ASSERT_FALSE(broken.modelsLoaded());
        manager->faceRecognize = &broken;
        manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
        AccountManagerDlg screen(manager->accountInfos, nullptr);
        screen.show();

        bool seen = false;
        // The settings dialog shows face login unchecked and disabled, with the reason label
        // carrying the expected text.
        whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
            seen = true;
            EXPECT_FALSE(settings->faceBox()->isChecked());
            EXPECT_FALSE(settings->faceBox()->isEnabled());
            EXPECT_EQ(settings->faceReasonLabel()->text(), lanStr(r.text));
            tap(button(settings, QCoreApplication::translate("ValueParamDlg", "取消")));
        });
        tap(button(&screen, QCoreApplication::translate("AccountManagerDlg", "参数设置")));
        EXPECT_TRUE(seen);

        qntest::prompts().expectMessage();
        // The first row's face button gives the same reason as a message.
        tap(button(screen.table()->cellWidget(0, 3), QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
        ASSERT_TRUE(qntest::waitFor([] { return qntest::prompts().pending() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(r.text)});
        qntest::prompts().verifyAndReset();
        manager->faceRecognize = recogniser.get();
    }
    // In English it says what happened to the file.
    EXPECT_TRUE(gaLanStr[759 * kLanguages + 1].contains(QStringLiteral("cannot be read")));
    QFile::remove(model);
    // Puts the good model back for later tests.
    ASSERT_TRUE(facetest::installModel(programDir));
}

// An enrolment snapshot and a record photo are the owner's only, and so are
// their folders, whatever the umask.
TEST_F(ManagementCameraTest, FacePicturesAreTheOwnersOnlyWhateverTheUmask)
{
    // With umask 022 a plain create would give 0755 folders and 0644 files; 0700 and 0600 are
    // expected instead. modeOf returns the permission bits, or 0 when stat fails.
    const mode_t saved = ::umask(022);
    const auto modeOf = [](const QString& path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    };
    AccountFaceRecognizeDlg dialog(nullptr);
    dialog.setRegizeterMode(true);
    // One face vector, one face box and a 160x240 picture make the manager write the enrolment
    // snapshot.
    manager->enrolFaceResult(QStringLiteral("admin"), &dialog, QVector<double>(128, 0.5), {QRect(10, 10, 50, 50)},
                             facetest::madePicture(160, 240, 5));
    ASSERT_TRUE(QFile::exists(programDir.filePath(QStringLiteral("account/admin.bmp"))));
    EXPECT_EQ(modeOf(programDir.filePath(QStringLiteral("account"))), 0700u);
    EXPECT_EQ(modeOf(programDir.filePath(QStringLiteral("account/admin.bmp"))), 0600u);

    // With capture enabled, the photo is expected under record_image, named from the record's uuid
    // and time.
    manager->enableCaptureImage(true);
    stru_recordInfo record;
    record.uuid = QStringLiteral("U");
    record.recordtime = QStringLiteral("08.00.00");
    manager->slotCameraCapture(static_cast<RECORD_ACTION>(7), record);
    const QString photo = programDir.filePath(QStringLiteral("record_image/U_08.00.00.bmp"));
    ASSERT_TRUE(QFile::exists(photo));
    EXPECT_EQ(modeOf(programDir.filePath(QStringLiteral("record_image"))), 0700u);
    EXPECT_EQ(modeOf(photo), 0600u);
    ::umask(saved);
}

}  // namespace
