/*
 * Checks the face dialogs and face login: layout and text fit in seven languages, still-frame
 * detection that sends recognition requests, the enrolment countdown, the camera settings dialog,
 * and full enrolment and login against a simulated camera and recogniser. FaceDialogTest resets
 * the dialog's still-frame state in every SetUp, because resetStillState is static and that state
 * outlives a single dialog. FaceLoginTest adds a colour camera that shows a made picture, the face
 * models with a fixed detector, and a FramePump that emits the camera's frames every 30 ms.
 * FaceLoginResultTest leaves out the camera and emits the recogniser's result signal directly with
 * built descriptors. Dialogs are scripted by whenShown handlers, and watchdogs close anything left
 * open so a stuck flow fails instead of hanging.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "accountmanager.h"
#include "accountmanager_dialogs.h"
#include "accountmanager_face.h"
#include "accountmanager_login.h"
#include "accountscreentest.h"
#include "cameratestsupport.h"
#include "colorbutton.h"
#include "editbox.h"
#include "facerecognize.h"
#include "facetestsupport.h"
#include "globals.h"
#include "simcameraprotocol.h"
#include "testsupport.h"
#include "textfit.h"

namespace {

using qntest::tap;
using qntest::whenShown;

QString trFace(const char* source)
{
    // Translated in the dialog's own context, so expectations match whichever language useLanguage
    // loaded.
    return QCoreApplication::translate("AccountFaceRecognizeDlg", source);
}

QString trManager(const char* source)
{
    return QCoreApplication::translate("AccountManager", source);
}

// A 4-channel camera frame whose centre half is `centre` (3 channels).
cv::Mat frameAround(const cv::Mat& centre)
{
    cv::Mat frame(centre.rows, centre.cols * 2, CV_8UC4, cv::Scalar(1, 2, 3, 255));
    cv::Mat bgra;
    cv::cvtColor(centre, bgra, cv::COLOR_BGR2BGRA);
    bgra.copyTo(frame(cv::Rect(centre.cols / 2, 0, centre.cols, centre.rows)));
    return frame;
}

class FaceDialogTest : public qntest::AccountScreenTest
{
protected:
    void SetUp() override
    {
        AccountScreenTest::SetUp();
        facetest::registerFaceTypes();
        AccountFaceRecognizeDlg::resetStillState();
    }

    // The painted title must stay left of the first visible button.
    static std::string titleFit(AccountFaceRecognizeDlg& dialog)
    {
        // Starts at the dialog's width and shrinks to the left edge of the leftmost visible
        // button.
        int right = dialog.width();
        for (ColorButton* b : {dialog.usePasswordButton(), dialog.registerButton(), dialog.deleteButton(),
                               dialog.exitButton()}) {
            if (b->isVisible())
                right = std::min(right, b->x());
        }
        QFont font = dialog.font();
        font.setPixelSize(30);
        // The title is painted at (220, 50) in a 30 px font and must end before `right`. An empty
        // string means it fits.
        return qntest::checkPaintedLine(gLan, QStringLiteral("title"), font, QPoint(220, 50), right,
                                        trFace("人脸识别"))
            .toStdString();
    }
};

TEST_F(FaceDialogTest, BothModesLayOutAndTheirTextsFitInEveryLanguage)
{
    // Languages 0 to 6, each checked in both modes.
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        {
            AccountFaceRecognizeDlg dialog(nullptr);
            dialog.setRegizeterMode(false);
            dialog.setMessage(trManager("该账号(%1)没有此操作的权限，\n请选择其他账号").arg("operator01"));
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            // Login mode is 680 x 710. Register mode doubles the width to 1360 to put the snapshot
            // view right of the live view.
            EXPECT_EQ(dialog.size(), QSize(680, 710));
            EXPECT_TRUE(dialog.usePasswordButton()->isVisible());
            EXPECT_TRUE(dialog.exitButton()->isVisible());
            EXPECT_FALSE(dialog.registerButton()->isVisible());
            EXPECT_FALSE(dialog.deleteButton()->isVisible());
            EXPECT_FALSE(dialog.snapshotView()->isVisible());
            EXPECT_EQ(dialog.liveView()->size(), QSize(640, 480));
            EXPECT_EQ(dialog.exitButton()->objectName(), QStringLiteral("cancelBtn"));
            checkScreen(&dialog, QStringLiteral("face_login"));
            EXPECT_EQ(titleFit(dialog), std::string());
            // Every message login mode can show must fit, not only the one on the screenshot.
            for (const char* text : {"未识别到人脸", "识别到多个人脸，多余的人请退出画面", "未识别到对应的账户"}) {
                dialog.setMessage(trManager(text));
                EXPECT_EQ(textFitFailures(&dialog), std::string()) << text;
            }
            dialog.setMessage(trManager("识别到账户（%1）").arg("operator01"));
            EXPECT_EQ(textFitFailures(&dialog), std::string());
        }
        {
            AccountFaceRecognizeDlg dialog(nullptr);
            dialog.setRegizeterMode(true);
            dialog.setMessage(trManager("未识别到人脸"));
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            EXPECT_EQ(dialog.size(), QSize(1360, 710));
            EXPECT_FALSE(dialog.usePasswordButton()->isVisible());
            EXPECT_TRUE(dialog.registerButton()->isVisible());
            EXPECT_TRUE(dialog.deleteButton()->isVisible());
            EXPECT_TRUE(dialog.snapshotView()->isVisible());
            EXPECT_LT(dialog.liveView()->geometry().right(), dialog.snapshotView()->x());
            checkScreen(&dialog, QStringLiteral("face_register"));
            EXPECT_EQ(titleFit(dialog), std::string());
            // The busy text of the register button must fit as well.
            dialog.registerButton()->setText(trFace("注册中"));
            EXPECT_EQ(textFitFailures(&dialog), std::string());
        }
    }
}

TEST_F(FaceDialogTest, BoxTextsOfTheFaceLoginFitInEveryLanguage)
{
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        WarnBox warn(nullptr);
        warn.setText(trManager("人脸相机通讯失败，现已重新连接"));
        warn.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&warn));
        checkScreen(&warn, QStringLiteral("face_camera_reconnected"));
        warn.hide();
        // The password offer uses a ChooseBox of the warning box's size.
        ChooseBox offer(nullptr, WarnBox::kWidth, WarnBox::kHeight);
        offer.setText(trManager("多次识别失败，是否使用密码登录"));
        offer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&offer));
        checkScreen(&offer, QStringLiteral("face_password_offer"));
        offer.hide();
    }
}

TEST_F(FaceDialogTest, StillCentrePicturesGoOutOnTheThirdFrameAndAfterEveryTwoMore)
{
    AccountFaceRecognizeDlg dialog(nullptr);
    dialog.setRegizeterMode(false);
    QSignalSpy requests(&dialog, &AccountFaceRecognizeDlg::sigRecognizeImage);
    const cv::Mat centre = facetest::madePicture(160, 120, 4);
    const cv::Mat frame = frameAround(centre);

    // Switch off: pictures are shown, nothing goes out.
    for (int i = 0; i < 4; ++i)
        dialog.slotCaptureCompleted(frame);
    EXPECT_EQ(requests.count(), 0);
    ASSERT_FALSE(dialog.liveView()->pixmap(Qt::ReturnByValue).isNull());

    AccountFaceRecognizeDlg::resetStillState();
    dialog.setCaptureEnabled(true);
    // A request goes out on the third frame in a row that equals the one before, then on every
    // second frame after that: frames 3, 5 and 7 raise the count to 1, 2 and 3.
    const int expected[] = {0, 0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 7; ++i) {
        dialog.slotCaptureCompleted(frame);
        EXPECT_EQ(requests.count(), expected[i]) << "frame " << i + 1;
    }
    // The request is the centre half, as blue-green-red, a copy of its own.
    const cv::Mat sent = requests.at(0).at(0).value<cv::Mat>();
    ASSERT_EQ(sent.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(sent, centre, cv::NORM_INF), 0.0);
    // The sent picture owns its data, so later frames drawn into the current picture cannot change
    // it.
    EXPECT_NE(sent.data, dialog.currentPicture().data);

    // A moving picture never goes out; a picture of another size is no still one.
    requests.clear();
    for (int i = 0; i < 6; ++i)
        dialog.slotCaptureCompleted(frameAround(facetest::madePicture(160, 120, 10 + i)));
    EXPECT_EQ(requests.count(), 0);
    // A frame of another size breaks the run, and the next full frame only starts a new count.
    dialog.slotCaptureCompleted(frameAround(facetest::madePicture(80, 60, 1)));
    dialog.slotCaptureCompleted(frame);
    EXPECT_EQ(requests.count(), 0);
    // Grey frames are taken as well.
    cv::Mat grey(120, 320, CV_8UC1, cv::Scalar(77));
    // One-channel frames count too: the third grey frame sends a request.
    for (int i = 0; i < 3; ++i)
        dialog.slotCaptureCompleted(grey);
    EXPECT_EQ(requests.count(), 1);

    // Exactly 20 dB is no longer still: a quarter of the pixels 51 brighter.
    cv::Mat step = grey.clone();
    for (int y = 0; y < step.rows; y += 2)
        for (int x = 0; x < step.cols; x += 2)
            step.at<uchar>(y, x) = 77 + 51;
    ASSERT_EQ(GetPSNR(step(cv::Rect(80, 0, 160, 120)), grey(cv::Rect(80, 0, 160, 120))), 20.0);
    AccountFaceRecognizeDlg::resetStillState();
    requests.clear();
    // grey, grey is a still pair, but the 20 dB pair grey, step restarts the count. So the request
    // waits for the third equal frame counted from the first step.
    for (const cv::Mat& f : {grey, grey, step, step})
        dialog.slotCaptureCompleted(f);
    EXPECT_EQ(requests.count(), 0) << "the 20 dB pair started the count again";
    dialog.slotCaptureCompleted(step);
    EXPECT_EQ(requests.count(), 1);
}

TEST_F(FaceDialogTest, RegisterCountdownRunsThreeTwoOneThenCapturesUntilTheFaceReport)
{
    AccountFaceRecognizeDlg dialog(nullptr);
    dialog.setRegizeterMode(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    tap(dialog.registerButton());
    // A click starts the countdown at 3 and shows the busy text; a click during the countdown
    // starts it again at 3.
    EXPECT_EQ(dialog.countdown(), 3);
    EXPECT_EQ(dialog.registerButton()->text(), trFace("注册中"));
    ASSERT_TRUE(qntest::waitFor([&] { return dialog.countdown() == 2; }, 3000));
    tap(dialog.registerButton());
    EXPECT_EQ(dialog.countdown(), 3) << "a second click starts again";
    EXPECT_FALSE(dialog.captureEnabled());
    ASSERT_TRUE(qntest::waitFor([&] { return dialog.captureEnabled(); }, 8000));
    // Capture is switched on only once the countdown is over, and then the countdown reads -1.
    EXPECT_EQ(dialog.countdown(), -1);

    const QVector<QRect> faces{QRect(10, 10, 50, 50)};
    // A face report ends capture, restores the button text and keeps the positions.
    dialog.slotFacePosition(faces);
    EXPECT_FALSE(dialog.captureEnabled());
    EXPECT_EQ(dialog.registerButton()->text(), trFace("开始注册"));
    EXPECT_EQ(dialog.facePositions(), faces);
}

TEST_F(FaceDialogTest, CameraSettingsShowClampAndSendEveryValueInEveryLanguage)
{
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        CameraParamDlg dialog(nullptr);
        QSignalSpy changes(&dialog, &CameraParamDlg::valueChange);
        // init clamps and fills in: exposeTime 0 becomes 1, adjustPlus 99 becomes 64, and the
        // missing gamma becomes 0. One valueChange goes out per key, five in total, in the order
        // of `keys`.
        dialog.init(QJsonObject{{"exposeTime", 0}, {"adjustPlus", 99}, {"sharp", 60}, {"contrast", 5}});
        ASSERT_EQ(changes.count(), 5);
        const QStringList keys{"exposeTime", "adjustPlus", "sharp", "contrast", "gamma"};
        const int values[] = {1, 64, 60, 5, 0};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(changes.at(i).at(0).toString(), keys.at(i));
            EXPECT_EQ(changes.at(i).at(1).toInt(), values[i]);
        }
        QJsonObject saved{{"other", 1}};
        // save adds the five values and keeps the keys it does not own, such as "other".
        dialog.save(saved);
        EXPECT_EQ(saved, (QJsonObject{{"other", 1}, {"exposeTime", 1}, {"adjustPlus", 64}, {"sharp", 60},
                                      {"contrast", 5}, {"gamma", 0}}));

        QSignalSpy shown(&dialog, &CameraParamDlg::dialogShown);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(shown.count(), 1);
        // A 4-channel frame (blue-green-red-alpha order) is shown at 640 x 480, so its (0, 0, 255)
        // pixels read as red. A grey frame is shown as grey.
        dialog.slotCaptureCompleted(cv::Mat(240, 320, CV_8UC4, cv::Scalar(0, 0, 255, 0)));
        const QImage preview = dialog.preview()->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_EQ(preview.size(), QSize(640, 480));
        EXPECT_EQ(qntest::rgbAt(preview, 320, 240), QColor(Qt::red));
        dialog.slotCaptureCompleted(cv::Mat(100, 100, CV_8UC1, cv::Scalar(200)));
        EXPECT_EQ(qntest::rgbAt(dialog.preview()->pixmap(Qt::ReturnByValue).toImage(), 5, 5), QColor(200, 200, 200));
        checkScreen(&dialog, QStringLiteral("face_camera_settings"));

        // A step on a field goes out at once.
        changes.clear();
        // A single step raises sharp from 60 to 61 and sends that at once.
        tap(dialog.field("sharp")->addOneKey());
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("sharp"));
        EXPECT_EQ(changes.at(0).at(1).toInt(), 61);
        dialog.close();
    }
}

// ---- Enrolment and face login with the simulated face camera ----

// Plays the part of the face camera's frame thread: each new frame the
// simulated camera has is sent as the plug-in's capture signal.
class FramePump
{
public:
    // Runs on the test's own event loop, so frames arrive between the steps of a whenShown
    // handler.
    explicit FramePump(CameraInterface* camera) : _camera(camera)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] { pump(); });
        _timer.start(30);
    }

private:
    void pump()
    {
        // While the camera is disconnected (closed) nothing is sent.
        if (!_camera->IsCameraConnect())
            return;
        int w = 0, h = 0;
        _camera->GetImageResolution(w, h);
        // The buffer follows the camera's resolution and colour mode: 4 channels for colour, 1 for
        // grey. It is emitted only when GetImage fills it.
        cv::Mat frame(h, w, _camera->GetColor() ? CV_8UC4 : CV_8UC1);
        if (_camera->GetImage(frame.data))
            emit _camera->sigCaptureCompleted(frame);
    }

    CameraInterface* _camera;
    QTimer _timer;
};

class FaceLoginTest : public FaceDialogTest
{
protected:
    void SetUp() override
    {
        FaceDialogTest::SetUp();
        // The picture the camera shows: one "face" in the middle of its centre half.
        const cv::Mat picture = facetest::madePicture(320, 240, 21);
        ASSERT_TRUE(cv::imwrite(programDir.filePath("face.png").toStdString(), picture));
        _config = std::make_unique<camtest::SimConfig>(
            programDir,
            QJsonObject{{"face", QJsonObject{{"cameras", QJsonArray{camtest::simCamera(
                                                 "FACE-0001", QJsonObject{{"images", QJsonArray{"face.png"}},
                                                                          {"width", 320}, {"height", 240},
                                                                          {"color", true},
                                                                          {"fps", 20}})}}}}});
        _camera = facetest::simFaceCamera();
        ASSERT_NE(_camera, nullptr);

        // The models must be installed before init so that modelsLoaded() holds.
        ASSERT_TRUE(facetest::installModel(programDir));
        _recogniser = std::make_unique<FaceRecognize>();
        _recogniser->init();
        ASSERT_TRUE(_recogniser->modelsLoaded());
        // The detector sees the made face where a person would stand.
        _recogniser->setDetector(facetest::fixedFaces({kFace}));
        manager->faceRecognize = _recogniser.get();
        manager->isUseFace = true;
        manager->slotFindCamera(_camera.get());
        _pump = std::make_unique<FramePump>(_camera.get());
    }

    void TearDown() override
    {
        // The pump stops first so no frame arrives while tearing down. Waiting for the
        // recogniser's job and processing events then delivers any queued result while the manager
        // still points at it. The pointer is cleared before the base TearDown, and the recogniser
        // is destroyed only after it.
        _pump.reset();
        _recogniser->waitForJob();
        QCoreApplication::processEvents();
        manager->faceRecognize = nullptr;
        FaceDialogTest::TearDown();
        _recogniser.reset();
        _camera.reset();
        _config.reset();
    }

    // Face login for `action`, ended by the test after `timeoutMs` at most.
    bool faceLogin(OperateAction action, bool& usePassword, int timeoutMs = 60000)
    {
        // After timeoutMs any visible face dialog is rejected and recorded as a failure, so
        // loginByFaceRecognize returns instead of blocking.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<AccountFaceRecognizeDlg*>(w); d && d->isVisible()) {
                    ADD_FAILURE() << "face login still open, message: " << d->message().toStdString();
                    d->reject();
                }
            }
        });
        watchdog.start(timeoutMs);
        return manager->loginByFaceRecognize(action, usePassword);
    }

    // In the centre half (160 x 240) of the 320 x 240 frame.
    static inline const QRect kFace{QPoint(20, 50), QPoint(139, 169)};

    std::unique_ptr<camtest::SimConfig> _config;
    std::unique_ptr<CameraInterface> _camera;
    std::unique_ptr<FaceRecognize> _recogniser;
    std::unique_ptr<FramePump> _pump;
};

TEST_F(FaceLoginTest, FaceOfNoAccountKeepsTheDialogOpenUntilThePasswordIsChosen)
{
    // The camera's face matches no account: the dialog waits for that message, then the password
    // button ends the face login with usePassword set.
    whenShown<AccountFaceRecognizeDlg>([](AccountFaceRecognizeDlg* dialog) {
        ASSERT_TRUE(qntest::waitFor([&] { return dialog->message() == trManager("未识别到对应的账户"); }, 60000))
            << dialog->message().toStdString();
        tap(dialog->usePasswordButton());
    });
    bool usePassword = false;
    EXPECT_FALSE(faceLogin(static_cast<OperateAction>(0xffff), usePassword));
    EXPECT_TRUE(usePassword);
    EXPECT_FALSE(manager->isFaceCameraWork()) << "the camera is closed after the login";
}

TEST_F(FaceLoginTest, EnrolmentThroughTheManagementScreenThenFaceLoginMakesThatAccountCurrent)
{
    AccountInfo op;
    op.name = QStringLiteral("op1");
    op.accounttype = operatorAccount;
    op.resetAllPermission();
    manager->addAccountInfo(op);
    ASSERT_TRUE(manager->isAccountInfoExistForName("op1"));

    // Management screen: the row's face button opens the enrolment.
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QAbstractButton* faceButton = nullptr;
    // Finds op1's row and takes the face button from its fourth column.
    for (int row = 0; row < screen.table()->rowCount(); ++row) {
        if (screen.table()->item(row, 0) && screen.table()->item(row, 0)->text() == QLatin1String("op1"))
            faceButton = buttonWithText(screen.table()->cellWidget(row, 3), QCoreApplication::translate("AccountManagerDlg", "人脸信息"));
    }
    ASSERT_NE(faceButton, nullptr);

    bool enrolled = false;
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* dialog) {
        EXPECT_TRUE(dialog->registerMode());
        tap(dialog->registerButton());
        // Enrolment counts as done once op1 has face data and capture is off again.
        enrolled = qntest::waitFor(
            [&] { return !manager->getAccountInfoFromName("op1").faceData.isEmpty() && !dialog->captureEnabled(); },
            60000);
        checkScreen(dialog, QStringLiteral("face_register_done"));
        tap(dialog->exitButton());
    });
    tap(faceButton);
    // The face button opens the management screen's enrolment dialog; the handler above runs
    // inside it.
    ASSERT_TRUE(qntest::waitFor([&] { return enrolled; }, 90000));
    screen.close();

    const AccountInfo stored = manager->getAccountInfoFromName("op1");
    // The stored face is exactly one descriptor long.
    ASSERT_EQ(stored.faceData.size(), FaceRecognize::kDescriptorSize);
    const QImage snapshot(programDir.filePath("account/op1.bmp"));
    ASSERT_FALSE(snapshot.isNull());
    // The snapshot is the centre half of the frame, 160 x 240, and the face box is drawn in green:
    // its left edge at its vertical middle is green.
    EXPECT_EQ(snapshot.size(), QSize(160, 240));
    EXPECT_EQ(qntest::rgbAt(snapshot, kFace.left(), kFace.center().y()), QColor(Qt::green));
    EXPECT_FALSE(manager->isFaceCameraWork());

    // Face login on the same picture: that account becomes the current one.
    bool usePassword = true;
    EXPECT_TRUE(faceLogin(static_cast<OperateAction>(0xffff), usePassword));
    EXPECT_FALSE(usePassword);
    EXPECT_EQ(manager->curAccountName(), QStringLiteral("op1"));
    EXPECT_FALSE(manager->getAccountInfoFromName("op1").lastlogintime.isEmpty());
    EXPECT_FALSE(manager->isFaceCameraWork());
}

TEST_F(FaceLoginTest, EnrolmentWithTwoFacesIsRefusedAndStoresNothing)
{
    AccountInfo op;
    op.name = QStringLiteral("op2");
    op.accounttype = operatorAccount;
    op.resetAllPermission();
    manager->addAccountInfo(op);
    _recogniser->setDetector(facetest::fixedFaces({kFace, QRect(0, 0, 60, 60)}));

    AccountFaceRecognizeDlg dialog(nullptr);
    dialog.setRegizeterMode(true);
    const cv::Mat picture = facetest::madePicture(160, 240, 2);
    // Two faces: refused with the multiple-faces message, with no face data and no snapshot file
    // stored.
    manager->enrolFaceResult("op2", &dialog, QVector<double>(256, 0.1), {kFace, QRect(0, 0, 60, 60)}, picture);
    EXPECT_EQ(dialog.message(), trManager("识别到多个人脸，多余的人请退出画面"));
    EXPECT_TRUE(manager->getAccountInfoFromName("op2").faceData.isEmpty());
    EXPECT_FALSE(QFile::exists(programDir.filePath("account/op2.bmp")));

    // An empty descriptor with no faces gives the no-face message and still stores nothing.
    manager->enrolFaceResult("op2", &dialog, QVector<double>(), {}, picture);
    EXPECT_EQ(dialog.message(), trManager("未识别到人脸"));
    EXPECT_TRUE(manager->getAccountInfoFromName("op2").faceData.isEmpty());
}

// ---- login() itself, with the face models there ----

QString trIn(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

void enterPassword(AccountPassWordDlg* dialog, const QString& name, const QString& password)
{
    // Picks the name by its text. The ASSERT stops a test whose account is missing from the list.
    dialog->accountBox()->setCurrentIndex(dialog->accountBox()->findText(name));
    ASSERT_EQ(dialog->accountBox()->currentText(), name);
    dialog->passwordField()->setText(password);
    tap(dialog->confirmButton());
}

// Notes whether a dialog of type D showed, and closes it.
template <class D>
struct ShownProbe
{
    // Every 5 ms, rejects any visible dialog of type D and notes that one was shown.
    ShownProbe()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) {
                    shown = true;
                    d->reject();
                }
            }
        });
        timer.start(5);
    }
    QTimer timer;
    bool shown = false;
};

TEST_F(FaceLoginTest, LoginTakesTheFaceWayTheSettingsAskForAndThePasswordFromThere)
{
    // "admin" has a face, not the one the camera shows.
    manager->modifyAccountInfoFaceData(QStringLiteral("admin"), QVector<double>(FaceRecognize::kDescriptorSize, 5.0));
    struct Row
    {
        const char* row;
        bool withPassword;
        bool leave;
    };
    for (const Row& r : {Row{"both ways: face, then password", true, false},
                         Row{"face only: then password", false, false},
                         Row{"both ways: face, then leave", true, true}}) {
        SCOPED_TRACE(r.row);
        manager->logout();
        manager->isUsePWD = r.withPassword;
        bool faceShown = false;
        bool passwordShown = false;
        // With the password way on, the selection dialog comes first and picks the face.
        if (r.withPassword)
            whenShown<LoginSelectDlg>([](LoginSelectDlg* select) { tap(button(select, trIn("LoginSelectDlg", "人脸"))); });
        whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* face) {
            faceShown = true;
            EXPECT_FALSE(face->registerMode());
            if (r.leave) {
                tap(face->exitButton());
                return;
            }
            // Registered only inside the face dialog, so the password dialog is expected only
            // after the face one.
            whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* passwords) {
                passwordShown = true;
                enterPassword(passwords, QStringLiteral("admin"), QStringLiteral("9461"));
            });
            tap(face->usePasswordButton());
        });
        // Only in the leave row: it proves no password dialog follows leaving the face dialog.
        std::unique_ptr<ShownProbe<AccountPassWordDlg>> probe;
        if (r.leave)
            probe = std::make_unique<ShownProbe<AccountPassWordDlg>>();
        EXPECT_EQ(manager->login(systemParam, true), !r.leave);
        EXPECT_TRUE(faceShown);
        EXPECT_EQ(passwordShown, !r.leave);
        if (probe) {
            EXPECT_FALSE(probe->shown);
        }
        EXPECT_EQ(manager->curAccountName(), r.leave ? gStrAccounNoneName : QStringLiteral("admin"));
        EXPECT_FALSE(manager->isFaceCameraWork());
    }
}

TEST_F(FaceLoginTest, TheChoiceTellsWhyAndAnAccountNamedLikeNobodyIsStillSomebody)
{
    manager->isUsePWD = true;
    QString tip;
    whenShown<LoginSelectDlg>([&](LoginSelectDlg* dialog) {
        // The tip is read before exiting, which makes login return false.
        tip = dialog->label->text();
        tap(button(dialog, trIn("LoginSelectDlg", "退出")));
    });
    EXPECT_FALSE(manager->login(systemParam, true));
    EXPECT_EQ(tip, trIn("LoginSelectDlg", "请验证人脸或输入密码登录"));

    // An account from an older file named as nobody is shown is told it lacks
    // the right; the password way goes on to the name-and-password dialog.
    AccountInfo odd;
    odd.reset();
    // Named and aliased as the no-account name, but a real operator with a password.
    odd.name = odd.alias = gStrAccounNoneName;
    odd.accounttype = operatorAccount;
    odd.password = QStringLiteral("x");
    odd.resetAllPermission();
    manager->accountInfos.append(odd);
    // Making it current also records it as the last login name.
    manager->setCurAccountInfo(manager->getAccountInfoFromName(gStrAccounNoneName));
    EXPECT_EQ(manager->lastLoginName, gStrAccounNoneName);
    whenShown<LoginSelectDlg>([&](LoginSelectDlg* dialog) {
        tip = dialog->label->text();
        whenShown<AccountPassWordDlg>([](AccountPassWordDlg* passwords) {
            enterPassword(passwords, QStringLiteral("admin"), QStringLiteral("9461"));
        });
        tap(button(dialog, trIn("LoginSelectDlg", "密码")));
    });
    // The selection shows the insufficient-rights tip, and the password way ends with admin
    // current.
    EXPECT_TRUE(manager->login(networkParam, true));
    EXPECT_EQ(tip, trManager("该账号权限不足，请登录其他账号再进行操作"));
    EXPECT_EQ(manager->curAccountName(), QStringLiteral("admin"));
}

TEST_F(FaceLoginTest, FaceOnlyWithoutAnEnrolledAdministratorFallsBackToItsPassword)
{
    manager->isUsePWD = false;
    // Another operation is refused after the message.
    qntest::prompts().expectQuestion(true);
    ShownProbe<QDialog> anyDialog;
    EXPECT_FALSE(manager->login(systemParam, true));
    EXPECT_FALSE(anyDialog.shown);
    EXPECT_EQ(qntest::prompts().shownTexts().value(0),
              trManager("管理员未进行人脸注册，\n请管理员先通过密码登录进行注册"));
    qntest::prompts().verifyAndReset();
    anyDialog.timer.stop();

    // Switching accounts asks the administrator's password, then the manufacturer's.
    qntest::prompts().expectQuestion(false);
    whenShown<AccountStaticPasswordDlg>([](AccountStaticPasswordDlg* dialog) {
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trManager("请输入厂家参数"));
        dialog->passwordField()->setText(QStringLiteral("9461"));
        tap(dialog->confirmButton());
    });
    EXPECT_TRUE(manager->login(switchAccount, true));
    EXPECT_EQ(manager->curAccountName(), QStringLiteral("admin"));
    qntest::prompts().verifyAndReset();
}

// The enrolment, too, closes unapplied once the account that opened the
// management screen is gone, and the face camera is closed again.
TEST_F(FaceLoginTest, EnrolmentClosesUnappliedOnceItsAccountIsGone)
{
    // The account disappears once through logout() and once through the auto-logout timer.
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic logout" : "logout");
        manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
        bool enrolling = false;
        whenShown<AccountManagerDlg>([&](AccountManagerDlg* screen) {
            whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* enrol) {
                // Enrolment counts only if the dialog is in register mode with the camera open.
                enrolling = enrol->registerMode() && manager->isFaceCameraWork();
                if (!automatic) {
                    manager->logout();
                    return;
                }
                // Wired as start-up wires it; one second without a touch.
                manager->autoLogoutTimer.setSingleShot(true);
                // UniqueConnection keeps the second pass from connecting logout twice.
                QObject::connect(&manager->autoLogoutTimer, &QTimer::timeout, manager, &AccountManager::logout,
                                 Qt::UniqueConnection);
                manager->autoLogoutTime = 1;
                manager->autoLogoutTimerStart();
            });
            tap(button(screen->table()->cellWidget(0, 3), trIn("AccountManagerDlg", "人脸信息")));
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            // Closes every modal widget still open after 15 s, each one a failure.
            while (QWidget* open = QApplication::activeModalWidget()) {
                ADD_FAILURE() << open->metaObject()->className() << " still open";
                open->close();
            }
        });
        watchdog.start(15000);
        // Returns only once every dialog opened from the screen has closed.
        manager->showManagerDlg();
        EXPECT_TRUE(enrolling);
        EXPECT_FALSE(manager->isLogin());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(manager->isFaceCameraWork());
        // Nothing from the broken enrolment is stored: no face data and no snapshot.
        EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("admin")).faceData.isEmpty());
        EXPECT_FALSE(QFile::exists(programDir.filePath("account/admin.bmp")));
        manager->autoLogoutTimer.stop();
    }
}

}  // namespace

namespace {

// ---- Face login results, delivered as the recogniser would ----

QVector<double> storedFace(double value, int index = 0)
{
    // Every value 0.5, one replaced. op1 equals 0.5 throughout; op2 differs by 0.4 at index 0.
    QVector<double> face(FaceRecognize::kDescriptorSize, 0.5);
    face[index] = value;
    return face;
}

class FaceLoginResultTest : public FaceDialogTest
{
protected:
    void SetUp() override
    {
        FaceDialogTest::SetUp();
        _recogniser = std::make_unique<FaceRecognize>();
        manager->faceRecognize = _recogniser.get();
        addOperator(QStringLiteral("op1"), storedFace(0.5));
        addOperator(QStringLiteral("op2"), storedFace(0.9));
    }
    void TearDown() override
    {
        manager->faceRecognize = nullptr;
        FaceDialogTest::TearDown();
    }

    void addOperator(const QString& name, const QVector<double>& face)
    {
        AccountInfo op;
        op.name = name;
        op.accounttype = operatorAccount;
        op.resetAllPermission();
        manager->addAccountInfo(op);
        manager->modifyAccountInfoFaceData(name, face);
    }

    // One result of the recogniser, handled before this returns.
    void deliver(const QVector<double>& face, int faces = 1)
    {
        // processEvents handles the result even when the connection is queued, so checks right
        // after deliver see its effect.
        emit _recogniser->sigRecognizeData(face, QVector<QRect>(faces, QRect(1, 1, 50, 50)), cv::Mat());
        QCoreApplication::processEvents();
    }

    std::unique_ptr<FaceRecognize> _recogniser;
};

TEST_F(FaceLoginResultTest, EachResultIsShownAndAFaceWithTheRightLogsIn)
{
    whenShown<AccountFaceRecognizeDlg>([this](AccountFaceRecognizeDlg* dialog) {
        EXPECT_TRUE(dialog->captureEnabled());
        // In turn: no face, then two faces, then 0.1, which is 0.4 from op1 and 0.8 from op2 and
        // so matches nobody. Finally 0.8 matches op2, which has the right for addTemplate and logs
        // in.
        deliver({});
        EXPECT_EQ(dialog->message(), trManager("未识别到人脸"));
        deliver(storedFace(0.5), 2);
        EXPECT_EQ(dialog->message(), trManager("识别到多个人脸，多余的人请退出画面"));
        deliver(storedFace(0.1));
        EXPECT_EQ(dialog->message(), trManager("未识别到对应的账户"));
        deliver(storedFace(0.8));  // 0.1 from op2's face
        EXPECT_EQ(dialog->message(), trManager("识别到账户（%1）").arg("op2"));
    });
    bool usePassword = true;
    EXPECT_TRUE(manager->loginByFaceRecognize(addTemplate, usePassword));
    EXPECT_FALSE(usePassword);
    EXPECT_EQ(manager->curAccountName(), QStringLiteral("op2"));
    EXPECT_FALSE(manager->getAccountInfoFromName("op2").lastlogintime.isEmpty());
    EXPECT_TRUE(manager->getAccountInfoFromName("op1").lastlogintime.isEmpty());
}

TEST_F(FaceLoginResultTest, MissingRightShowsTheBoxThenOnlyTheMessageTenTimes)
{
    const QString refused = trManager("该账号(%1)没有此操作的权限，\n请选择其他账号").arg("op1");
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* dialog) {
        // op1 lacks the right for inputAndOuput. The first refusal shows a box, and capture is on
        // again once it closes.
        qntest::prompts().expectMessage();
        deliver(storedFace(0.5));
        EXPECT_EQ(dialog->message(), refused);
        EXPECT_EQ(qntest::prompts().pending(), 0);
        EXPECT_TRUE(dialog->captureEnabled()) << "on again once the box is closed";
        // Ten more refusals show only the message. The twelfth result shows the box again.
        for (int i = 0; i < 10; ++i)
            deliver(storedFace(0.5));
        EXPECT_EQ(qntest::prompts().shown().size(), 1);
        qntest::prompts().expectMessage();
        deliver(storedFace(0.5));
        EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{refused, refused}));
        tap(dialog->exitButton());
    });
    bool usePassword = true;
    EXPECT_FALSE(manager->loginByFaceRecognize(inputAndOuput, usePassword));
    EXPECT_FALSE(usePassword);
    EXPECT_NE(manager->curAccountName(), QStringLiteral("op1"));
}

TEST_F(FaceLoginResultTest, EveryFiftiethResultOffersThePassword)
{
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* dialog) {
        // Results 1 to 49 match nobody and offer nothing.
        for (int i = 1; i < 50; ++i)
            deliver(storedFace(0.1));
        EXPECT_TRUE(qntest::prompts().shown().isEmpty());
        // Declined: the 50th result is still matched.
        qntest::prompts().expectQuestion(false);
        // The 50th offers the password. Declined, it is still matched and shows the no-face
        // message.
        deliver({});
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{trManager("多次识别失败，是否使用密码登录")});
        EXPECT_EQ(dialog->message(), trManager("未识别到人脸"));
        for (int i = 51; i < 100; ++i)
            deliver(storedFace(0.1));
        qntest::prompts().expectQuestion(true);
        // The 100th offers again. Accepted, the face login returns false with usePassword set
        // before op1 can log in.
        deliver(storedFace(0.5));
    });
    bool usePassword = false;
    EXPECT_FALSE(manager->loginByFaceRecognize(addTemplate, usePassword));
    EXPECT_TRUE(usePassword);
    EXPECT_NE(manager->curAccountName(), QStringLiteral("op1")) << "the accepted offer ends the face login";
}

TEST_F(FaceLoginResultTest, MatchingTakesTheLaterOfEqualFacesAndNeverAFaceOfAnotherLength)
{
    // op3 is added after op1 and differs from it by 0.25 at index 0.
    addOperator(QStringLiteral("op3"), storedFace(0.25));  // 0.25 from op1's face
    AccountInfo info;
    ASSERT_TRUE(manager->verifyFaceData(storedFace(0.5) /* op1 exactly */, info));
    EXPECT_EQ(info.name, QStringLiteral("op1"));
    // 0.375 lies 0.125 from both op1 and op3; the later account, op3, wins, and its last login
    // time is set.
    ASSERT_TRUE(manager->verifyFaceData(storedFace(0.375), info));  // 0.125 from op1 and from op3
    EXPECT_EQ(info.name, QStringLiteral("op3"));
    EXPECT_FALSE(manager->getAccountInfoFromName("op3").lastlogintime.isEmpty());

    // A stored face of 127 or 256 values never matches, even on its prefix.
    manager->modifyAccountInfoFaceData("op1", storedFace(0.5).mid(0, 127));
    manager->modifyAccountInfoFaceData("op3", storedFace(0.5) + storedFace(0.5));
    EXPECT_FALSE(manager->verifyFaceData(storedFace(0.5), info));
    info.name = QStringLiteral("kept");
    EXPECT_FALSE(manager->verifyFaceData(QVector<double>(), info));
    EXPECT_EQ(info.name, QStringLiteral("kept"));
}

}  // namespace
