// Face login and enrolment, the face camera and record photos.

#include "accountmanager_face.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "accountdialogparts.h"
#include "accountmanager.h"
#include "camerainterface.h"
#include "colorbutton.h"
#include "editbox.h"
#include "facerecognize.h"
#include "filereplace.h"
#include "globals.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "sqlschema.h"

// Log category for every face camera, record photo and face login message below, so they can be
// filtered as one group.
Q_LOGGING_CATEGORY(lcFaceLogin, "quarnel.accounts.facelogin")

namespace {

// The trailing slash lets a file name be appended directly to the folder path, as captureImage
// does with folder + name.
constexpr const char* kRecordImageDir = "record_image/";
// Every 50th recognition result in a login asks whether to switch to the password: results 50,
// 100, 150 and so on.
constexpr int kOfferPasswordEvery = 50;
// After the missing-right box closes, this many further refusals only change the message, so the
// box shows again on the 11th.
constexpr int kRightBoxPause = 10;
// Pause before a record photo is read from the camera.
constexpr int kPhotoWaitMs = 100;
// Row numbers passed to lanStr to fetch the text shown for each failure case.
constexpr int kRowFaceModelMissing = 752;
constexpr int kRowFaceModelUnreadable = 759;
constexpr int kRowAccountNotStored = 760;

// Face-login state that outlives one dialog: the open password offer, the
// open missing-right box, and how many missing-right results only change
// the message before the box shows again.
QPointer<ChooseBox> choosebox;
// QPointer turns null once its box is deleted, so a stale pointer is never dereferenced. The
// visibility checks below use these to avoid stacking a second box while one is open.
QPointer<WarnBox> warnDlg;
// Counts down per refusal; only the refusal that finds it at 0 opens the box. It starts at 0, so
// the very first refusal in the process shows the box.
int notPermissionTime = 0;

// The still test's previous picture and still count, for the whole process.
cv::Mat image_before;
// Consecutive still comparisons since the last picture was sent for recognition.
int appear_count = 0;

// An 8-bit picture of 1, 3 or 4 channels as blue-green-red; empty otherwise.
cv::Mat toBgr(const cv::Mat& frame)
{
    // Left empty for a frame that is not 8-bit or has another channel count; callers test empty()
    // and skip the frame.
    cv::Mat bgr;
    if (frame.empty() || frame.depth() != CV_8U)
        return bgr;
    if (frame.channels() == 3 || frame.channels() == 4)
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    else if (frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// Shares the pixels: the picture must outlive the image.
QImage bgrImage(const cv::Mat& bgr)
{
    // No copy is made. Callers either copy or scale the result before the cv::Mat goes out of
    // scope, as enrolFaceResult and CameraParamDlg::slotCaptureCompleted do.
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<int>(bgr.step), QImage::Format_BGR888);
}

QPen facePen()
{
    // Green, three pixels wide: the outline drawn around each detected face on the live picture
    // and on the snapshot.
    return QPen(QBrush(Qt::green), 3, Qt::SolidLine);
}

}  // namespace

// ---- Face camera ----

void AccountManager::slotFindCamera(CameraInterface* camera)
{
    // Only the first camera offered is kept; later offers, and a null one, are ignored.
    if (faceCamera || !camera)
        return;
    // Colour mode is switched on here, and again in cameraInitSetting after every open.
    faceCamera = camera;
    faceCamera->SetColor(true);
    connect(faceCamera, &CameraInterface::sigCameraLost, this, &AccountManager::slotCameraLoss);
}

bool AccountManager::isFaceCameraWork() const
{
    // True only with a camera that also reports itself connected, so having a pointer alone is not
    // enough.
    return faceCamera && faceCamera->IsCameraConnect();
}

// Pushes the stored exposure, gain, gamma, contrast and sharpness values to the camera. cameraOpen
// calls this after each successful start.
void AccountManager::cameraInitSetting()
{
    if (!faceCamera)
        return;
    faceCamera->SetColor(true);
    faceCamera->SetParams(QVariant(exposeTime), SET_PARAM_EXPOSE_TIME);
    faceCamera->SetExposeTime(exposeTime);
    faceCamera->SetAdjustPlus(adjustPlus);
    faceCamera->SetGamma(gamma);
    faceCamera->SetContrast(contrast);
    faceCamera->SetSharp(sharp);
}

void AccountManager::cameraOpen()
{
    if (!faceCamera)
        return;
    // Opening an already connected camera would restart it; this path logs and leaves it running.
    if (faceCamera->IsCameraConnect()) {
        qCInfo(lcFaceLogin) << "face camera is already open";
        return;
    }
    if (faceCamera->CameraOpen()) {
        // The camera is started before the settings are applied.
        faceCamera->CameraStart();
        cameraInitSetting();
        qCInfo(lcFaceLogin) << "face camera open success";
    } else {
        qCWarning(lcFaceLogin) << "face camera open fail";
    }
}

void AccountManager::cameraClose()
{
    if (!faceCamera)
        return;
    // The camera is stopped before it is closed, and only when it reports itself connected.
    if (faceCamera->IsCameraConnect()) {
        faceCamera->CameraStop();
        faceCamera->CameraClose();
        qCInfo(lcFaceLogin) << "face camera close success";
    } else {
        qCInfo(lcFaceLogin) << "The camera is not turned on and does not need to be turned off";
    }
}

void AccountManager::slotCameraLoss()
{
    qCWarning(lcFaceLogin) << "face camera disconnect";
    // Passes the loss on to the camera object; no dialog is shown here.
    if (faceCamera)
        faceCamera->CameraLost();
}

void AccountManager::slotCameraRestart()
{
    if (!faceCamera)
        return;
    // After the restart the camera is left stopped. The next cameraOpen sees it as not connected
    // and opens it again.
    faceCamera->CameraRestart();
    faceCamera->CameraStop();
    qCInfo(lcFaceLogin) << "face camera reconnect success";
    // A modal box with no parent tells the user that the face camera was reconnected.
    WarnBox box(nullptr);
    box.setText(tr("人脸相机通讯失败，现已重新连接"));
    box.exec();
}

// ---- Record photos ----

void AccountManager::enableCaptureImage(bool on)
{
    // While off, slotCameraCapture ignores every action, including opening and closing the camera.
    captureImageEnabled = on;
}

void AccountManager::slotCameraCapture(RECORD_ACTION action, const stru_recordInfo& info)
{
    if (!faceCamera || !captureImageEnabled)
        return;
    // The action is read as bit flags: 1 opens the camera, 2 takes a photo, 4 closes it. They run
    // in that order, so 7 opens, shoots and closes in one call.
    const int bits = static_cast<int>(action);
    if (bits & 1)
        cameraOpen();
    // With an empty uuid the photo is skipped, but the open and close bits still apply.
    if ((bits & 2) && !info.uuid.isEmpty()) {
        // Only a photo that exists may be announced in the record.
        if (captureImage(info.uuid + QLatin1Char('_') + info.recordtime)) {
            // The caller's record is copied so that only the copy gains the remark text.
            stru_recordInfo record = info;
            record.remarkText = QObject::tr("可查看人脸等信息");
            // The record is updated only if a sink instance exists; otherwise the photo stays on
            // disk without a record update.
            if (RecordSinkApi* sink = RecordSinkApi::instance())
                sink->updateRecord(record);
        }
    }
    if (bits & 4)
        cameraClose();
}

bool AccountManager::captureImage(const QString& name)
{
    if (!faceCamera)
        return false;
    // The name becomes a file name: it may not leave the photo folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.'))) {
        qCWarning(lcFaceLogin).noquote() << "record photo refused for the name" << name;
        return false;
    }
    // Fallback size used if the camera does not set the resolution; a zero or negative size
    // refuses the photo.
    int width = 640;
    int height = 480;
    faceCamera->GetImageResolution(width, height);
    if (width <= 0 || height <= 0)
        return false;
    // Four channels in colour mode, one otherwise, so the buffer passed to GetImage has room for
    // one frame of that layout. Zero-filled before the read.
    cv::Mat image = cv::Mat::zeros(height, width, faceCamera->GetColor() ? CV_8UC4 : CV_8UC1);
    QThread::msleep(kPhotoWaitMs);
    if (!faceCamera->GetImage(image.data)) {
        qCWarning(lcFaceLogin).noquote() << "face camera gave no frame: no record photo" << name;
        return false;
    }
    // The name was checked above, so it cannot contain a separator or start with a dot. The path
    // therefore always stays inside record_image/.
    const QString folder = PlatformPaths::programPath(QLatin1String(kRecordImageDir));
    const QString path = folder + name + QLatin1String(".bmp");
    // A face is personal: the folder is the owner's only, and the file is
    // from its first byte, written whole (a cut leaves the older photo or
    // none, never half of one).
    if (!makeOwnerOnlyFolder(folder)) {
        qCWarning(lcFaceLogin).noquote() << "record photo" << path << "not written: no owner-only place for it";
        return false;
    }
    // An empty buffer, whether imencode failed or threw, is treated below as a failed write, and
    // no file is touched.
    std::vector<uchar> bmp;
    try {
        if (!cv::imencode(".bmp", image, bmp))
            bmp.clear();
    } catch (const cv::Exception& e) {
        qCWarning(lcFaceLogin).noquote() << "record photo" << path << "not encoded:" << e.what();
        bmp.clear();
    }
    QString error;
    if (bmp.empty()
        || !writePrivateFileWhole(
            path, QByteArray::fromRawData(reinterpret_cast<const char*>(bmp.data()), int(bmp.size())), &error)) {
        qCWarning(lcFaceLogin).noquote() << "record photo" << path << "not written" << error;
        return false;
    }
    return true;
}

// ---- Face login, matching and enrolment ----

void AccountManager::slotfaceRecognize(const cv::Mat& image)
{
    // Without a recognizer the picture is dropped, and the login dialog never receives a result.
    if (faceRecognize)
        faceRecognize->face_recognize(image);
}

bool AccountManager::faceLoginAvailable() const
{
    // Face login needs both a recognizer and loaded models; faceUnavailableText gives the reason
    // when this is false.
    return faceRecognize && faceRecognize->modelsLoaded();
}

QString AccountManager::faceUnavailableText() const
{
    if (faceLoginAvailable())
        return QString();
    // Models that are present but unreadable get their own row. Every other case, including no
    // recognizer, gets the missing-model row.
    const bool unreadable = faceRecognize && faceRecognize->modelsState() == FaceRecognize::ModelsState::Unreadable;
    return lanStr(unreadable ? kRowFaceModelUnreadable : kRowFaceModelMissing);
}

bool AccountManager::verifyFaceData(const QVector<double>& face, AccountInfo& info)
{
    if (face.isEmpty())
        return false;
    // The info is cleared first, so a caller sees an empty account on every false return that
    // follows.
    info.reset();
    QVector<QVector<double>> stored;
    stored.reserve(accountInfos.size());
    // stored is built in the same order as accountInfos, so the index nearest returns is also an
    // index into accountInfos.
    for (const AccountInfo& account : accountInfos)
        stored.append(account.faceData);
    const int found = FaceMatch::nearest(face, stored);
    // A negative index means no stored face matched.
    if (found < 0)
        return false;
    info = accountInfos.at(found);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The login time is written even for an account whose type is noneAccount. That account still
    // makes the call return false.
    modifyAccountInfoLoginTime(info.name, now);
    info.lastlogintime = now;
    return info.accounttype != noneAccount;
}

bool AccountManager::modifyAccountInfoFaceData(const QString& name, const QVector<double>& face)
{
    // False when changeAccount did not store the change; enrolFaceResult then shows the not-stored
    // row.
    return changeAccount(name, [&face](AccountInfo& account) { account.faceData = face; });
}

void AccountManager::enrolFaceResult(const QString& name, AccountFaceRecognizeDlg* dialog,
                                     const QVector<double>& face, const QVector<QRect>& positions,
                                     const cv::Mat& picture)
{
    if (face.isEmpty()) {
        dialog->setMessage(tr("未识别到人脸"));
        return;
    }
    // A stored face is one face: a picture with several would store values
    // that can never be matched.
    if (positions.size() != 1 || face.size() != FaceRecognize::kDescriptorSize) {
        dialog->setMessage(tr("识别到多个人脸，多余的人请退出画面"));
        return;
    }
    // The face first: a snapshot of a face the store did not take would
    // show an enrolment that is not there.
    if (!modifyAccountInfoFaceData(name, face)) {
        dialog->setMessage(lanStr(kRowAccountNotStored));
        return;
    }
    // The message is cleared only once the face is stored.
    dialog->setMessage(QString());
    const cv::Mat bgr = toBgr(picture);
    // copy() detaches from bgr's pixels, so the rectangles are painted on an image that stays
    // valid after bgr is released.
    QImage image = bgrImage(bgr).copy();
    {
        QPainter painter(&image);
        painter.setPen(facePen());
        for (const QRect& r : positions)
            painter.drawRect(r);
    }
    const QString path = faceSnapshotPath(name);
    // An empty path skips the file, but the view below still shows the new snapshot.
    if (!path.isEmpty()) {
        // The owner's only from its first byte, and whole.
        QByteArray bmp;
        QBuffer buffer(&bmp);
        QString error;
        // The BMP is encoded in memory first; the file is only written whole after the folder is
        // owner-only. The steps run in order and stop at the first failure.
        if (!makeOwnerOnlyFolder(QFileInfo(path).absolutePath()) || !buffer.open(QIODevice::WriteOnly)
            || !image.save(&buffer, "BMP") || !writePrivateFileWhole(path, bmp, &error))
            qCWarning(lcFaceLogin).noquote() << "face snapshot" << path << "not written" << error;
    }
    dialog->updateRegister(image);
}

void AccountManager::narrowFacePictures()
{
    // Pictures an older start wrote with the umask's mode (644, folders 755).
    int narrowed = 0;
    // Covers both the account folder and the record photo folder, and the counts of both are
    // summed.
    for (const char* folder : {"account", kRecordImageDir})
        narrowed += makeOwnerOnlyTree(PlatformPaths::programPath(QLatin1String(folder)));
    if (narrowed > 0)
        qCWarning(lcFaceLogin).noquote()
            << QStringLiteral("%1 face pictures and their folders could be read by others; now the owner's only")
                   .arg(narrowed);
}

bool AccountManager::loginByFaceRecognize(OperateAction action, bool& usePassword)
{
    AccountFaceRecognizeDlg dialog(nullptr);
    // Login mode hides the register, delete and snapshot widgets and shows the password button.
    dialog.setRegizeterMode(false);
    usePassword = false;
    // Capture starts on, so still pictures go to recognition as soon as frames arrive.
    dialog.setCaptureEnabled(true);
    // Counts every recognition result in this login, whether it matched or not; the lambda below
    // takes it by reference.
    int results = 0;

    connect(&dialog, &AccountFaceRecognizeDlg::sigRecognizeImage, this, &AccountManager::slotfaceRecognize);
    // The password choice records itself in the caller's flag and closes the dialog. exec then
    // returns Rejected, so the function returns false with usePassword true.
    connect(&dialog, &AccountFaceRecognizeDlg::sigUsePassword, &dialog, [&dialog, &usePassword] {
        usePassword = true;
        dialog.reject();
    });
    if (faceRecognize) {
        // Queued connections with the dialog as context: results are handled in the dialog's
        // thread, and they stop once the stack dialog is destroyed on return.
        connect(faceRecognize, &FaceRecognize::sigFacePosition, &dialog, &AccountFaceRecognizeDlg::slotFacePosition,
                Qt::QueuedConnection);
        connect(
            faceRecognize, &FaceRecognize::sigRecognizeData, &dialog,
            [this, &dialog, &results, action](QVector<double> face, QVector<QRect> positions, cv::Mat) {
                ++results;
                if (results % kOfferPasswordEvery == 0) {
                    // While an offer box is open, further results are dropped whole, not just the
                    // offer.
                    if (choosebox && choosebox->isVisible())
                        return;
                    // Capture is paused during the modal box, so no new pictures are sent while
                    // the user decides.
                    dialog.setCaptureEnabled(false);
                    auto* box = new ChooseBox(&dialog, WarnBox::kWidth, WarnBox::kHeight);
                    box->setText(tr("多次识别失败，是否使用密码登录"));
                    choosebox = box;
                    const int answer = box->exec();
                    delete box;
                    choosebox = nullptr;
                    dialog.setCaptureEnabled(true);
                    // An answer of 1 is taken as choosing the password; the dialog then closes
                    // through the same path as the password button.
                    if (answer == 1) {
                        emit dialog.sigUsePassword();
                        return;
                    }
                }
                if (face.isEmpty()) {
                    dialog.setMessage(tr("未识别到人脸"));
                    return;
                }
                // Unlike enrolment, several positions are refused but a descriptor's size is not
                // checked here.
                if (positions.size() > 1) {
                    dialog.setMessage(tr("识别到多个人脸，多余的人请退出画面"));
                    return;
                }
                AccountInfo info;
                if (!verifyFaceData(face, info)) {
                    dialog.setMessage(tr("未识别到对应的账户"));
                    return;
                }
                dialog.setMessage(tr("识别到账户（%1）").arg(info.name));
                // switchAccount needs no right; every other action needs the permission named for
                // it.
                if (action == switchAccount
                    || info.getPermissionByObjectName(getPermissionNameByEnum(action))) {
                    setCurAccountInfo(info);
                    dialog.accept();
                    return;
                }
                const QString refused = tr("该账号(%1)没有此操作的权限，\n请选择其他账号").arg(info.name);
                dialog.setMessage(refused);
                // A post-decrement, so before holds the count prior to this refusal. Example:
                // after a reset to 10, refusals see 10 down to 1 and return, and the next one sees
                // 0.
                const int before = notPermissionTime--;
                if (before != 0)
                    return;
                if (warnDlg && warnDlg->isVisible())
                    return;
                dialog.setCaptureEnabled(false);
                auto* box = new WarnBox(&dialog);
                box->setText(refused);
                warnDlg = box;
                box->exec();
                delete box;
                warnDlg = nullptr;
                // The countdown restarts only after the box is closed.
                notPermissionTime = kRightBoxPause;
                dialog.setCaptureEnabled(true);
            },
            Qt::QueuedConnection);
    }

    // The frame connection is made only when the camera actually works. Otherwise the dialog shows
    // no live picture, and only the password or exit buttons can end it.
    cameraOpen();
    if (isFaceCameraWork()) {
        connect(faceCamera, &CameraInterface::sigCaptureCompleted, &dialog,
                &AccountFaceRecognizeDlg::slotCaptureCompleted);
    }
    const int result = dialog.exec();
    // The camera is closed whichever way the dialog ends.
    cameraClose();
    return result == QDialog::Accepted;
}

// ---- The face dialog ----

AccountFaceRecognizeDlg::AccountFaceRecognizeDlg(QWidget* parent)
    : Dialog(parent),
      _register(new ColorButton(tr("开始注册"), this, accountdialogs::kButtonStyle)),
      _usePassword(new ColorButton(tr("使用密码"), this, accountdialogs::kButtonStyle)),
      _delete(new ColorButton(tr("删除人脸"), this, accountdialogs::kButtonStyle)),
      _exit(new ColorButton(tr("退出"), this, accountdialogs::kButtonStyle)),
      _message(new QLabel(this)),
      _snapshotView(new QLabel(this)),
      _live(new QLabel(this))
{
    // Object names that the style sheets or other code can look the buttons up by.
    _register->setObjectName(QStringLiteral("registerBtn"));
    _delete->setObjectName(QStringLiteral("deleteBtn"));
    _exit->setObjectName(QStringLiteral("cancelBtn"));
    for (ColorButton* b : {_usePassword, _register, _delete, _exit})
        b->setFixedSize(kButtonWidth, kButtonHeight);
    // The password and delete buttons only emit signals; their handling is left to whoever
    // connects them.
    connect(_usePassword, &QPushButton::clicked, this, &AccountFaceRecognizeDlg::sigUsePassword);
    connect(_delete, &QPushButton::clicked, this, &AccountFaceRecognizeDlg::sigDeleteFace);
    connect(_register, &QPushButton::clicked, this, &AccountFaceRecognizeDlg::startRegister);
    connect(_exit, &QPushButton::clicked, this, &QDialog::reject);

    // Single-shot: each tick restarts the timer itself until the countdown runs out.
    _countdownTimer.setSingleShot(true);
    _countdownTimer.setInterval(1000);
    connect(&_countdownTimer, &QTimer::timeout, this, &AccountFaceRecognizeDlg::countdownTick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_usePassword);
    buttons->addWidget(_register);
    buttons->addWidget(_delete);
    buttons->addWidget(_exit);

    _message->setFixedHeight(kMessageHeight);
    _message->setAlignment(Qt::AlignCenter);
    _message->setStyleSheet(QStringLiteral("QLabel{outline:0px;font-size:25px;color:white;}"));

    _live->setFixedSize(kViewWidth, kViewHeight);
    _live->setAlignment(Qt::AlignCenter);
    _live->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border: 3px solid green;;font-size:20px;color:yellow;}"));
    _snapshotView->setFixedSize(kViewWidth, kViewHeight);
    _snapshotView->setAlignment(Qt::AlignCenter);
    _snapshotView->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border: 3px solid green;font-size:20px;color:yellow;}"));
    auto* pictures = new QHBoxLayout;
    pictures->setSpacing(20);
    pictures->addWidget(_live);
    pictures->addWidget(_snapshotView);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->addLayout(buttons);
    outer->addSpacing(20);
    outer->addWidget(_message);
    outer->addLayout(pictures);
    outer->addStretch();
    outer->setContentsMargins(20, 10, 20, 20);
    setFixedSize(kWidth, kHeight);
}

void AccountFaceRecognizeDlg::resetStillState()
{
    // image_before and appear_count live at file scope and are shared by every face dialog; this
    // clears both.
    image_before.release();
    appear_count = 0;
}

void AccountFaceRecognizeDlg::setRegizeterMode(bool on)
{
    _registerMode = on;
    _usePassword->setVisible(!on);
    _register->setVisible(on);
    _delete->setVisible(on);
    _snapshotView->setVisible(on);
    // Room for the snapshot beside the live picture.
    setFixedWidth(on ? 2 * kWidth : kWidth);
}

void AccountFaceRecognizeDlg::setMessage(const QString& text)
{
    _message->setText(text);
}

QString AccountFaceRecognizeDlg::message() const
{
    return _message->text();
}

void AccountFaceRecognizeDlg::updateRegister(const QString& path)
{
    QImage image;
    // A missing path or a non-file gives a null image, which clears the view below.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        image.load(path);
    updateRegister(image);
}

void AccountFaceRecognizeDlg::updateRegister(const QImage& image)
{
    _snapshot = image;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        _snapshotView->clear();
        return;
    }
    // The smaller of the two ratios, so the whole image fits. Example: a 320x480 snapshot in the
    // 640x480 view gives min(2, 1) = 1, so it shows at 320x480.
    const double scale = std::min(double(_snapshotView->width()) / image.width(),
                                  double(_snapshotView->height()) / image.height());
    _snapshotView->setPixmap(QPixmap::fromImage(image.scaled(qRound(image.width() * scale),
                                                             qRound(image.height() * scale),
                                                             Qt::IgnoreAspectRatio)));
}

void AccountFaceRecognizeDlg::slotCaptureCompleted(const cv::Mat& frame)
{
    // Below two columns the centre strip, half the width, would be empty.
    if (frame.empty() || frame.cols < 2)
        return;
    // The middle half of the frame: for 640 columns, x = 160 and width 320, over all rows.
    _centre = cv::Rect(frame.cols / 4, 0, frame.cols / 2, frame.rows);
    const cv::Mat picture = toBgr(frame(_centre));
    if (picture.empty())
        return;
    _picture = picture;

    // The first frame after a reset has no predecessor and is only stored as image_before.
    if (_capture && !image_before.empty()) {
        // A picture of another size cannot be compared: it is no still one.
        const bool comparable = image_before.size == _picture.size && image_before.type() == _picture.type();
        // A still picture is one whose PSNR against the previous frame is above 20. The second
        // still comparison in a row sends a clone and resets the count: still frames 2 and 3 send
        // frame 3, then frames 4 and 5 send frame 5.
        if (comparable && GetPSNR(_picture, image_before) > kStillPsnr) {
            if (++appear_count > 1) {
                emit sigRecognizeImage(_picture.clone());
                appear_count = 0;
            }
        } else {
            appear_count = 0;
        }
    }
    // Updated even while capture is off, so comparisons are always with the immediately previous
    // frame. drawLive also reads this picture.
    image_before = _picture.clone();
    drawLive();
}

void AccountFaceRecognizeDlg::drawLive()
{
    const int w = image_before.cols;
    const int h = image_before.rows;
    QPixmap pixmap = QPixmap::fromImage(bgrImage(image_before));
    // Fit ratio of the live label to the picture. Example: 320x480 in 640x480 gives min(2.0, 1.0)
    // = 1.0.
    _viewScale = std::min(float(_live->width()) / w, float(_live->height()) / h);
    {
        QPainter painter(&pixmap);
        painter.setPen(facePen());
        for (const QRect& r : _positions)
            painter.drawRect(r);
        if (_countdown > 0) {
            QFont font = painter.font();
            font.setWeight(50);
            // The font is sized in picture pixels before scaling, so it appears about 400 px on
            // screen. At scale 1.0 that is 400 px; at least 1 px.
            font.setPixelSize(std::max(1, int(400 / _viewScale)));
            painter.setFont(font);
            const QString number = QString::number(_countdown);
            const QFontMetrics metrics(font);
            // Centred horizontally by the text's advance; the baseline sits half an x-height below
            // the middle.
            painter.drawText(QPoint((w - metrics.horizontalAdvance(number)) / 2, (h + metrics.xHeight()) / 2),
                             number);
        }
    }
    _live->setPixmap(pixmap.scaled(qRound(w * _viewScale), qRound(h * _viewScale), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation));
    _live->update();
}

void AccountFaceRecognizeDlg::slotFacePosition(QVector<QRect> positions)
{
    _positions = positions;
    // In register mode, a face position while capturing ends the capture, so one enrolment takes
    // one capture round.
    if (_registerMode && _capture) {
        _capture = false;
        _register->setText(tr("开始注册"));
    }
}

void AccountFaceRecognizeDlg::startRegister()
{
    // Example: the countdown is 3 at start, and ticks each second to 2, 1, 0 and -1. The numbers
    // 3, 2 and 1 are drawn; capture turns on at -1, about four seconds after the click.
    _countdownTimer.start();
    _countdown = kCountdownSeconds;
    _register->setText(tr("注册中"));
}

void AccountFaceRecognizeDlg::countdownTick()
{
    --_countdown;
    // The timer restarts while the count is still 0 or more, so the step to -1 gets its own
    // second.
    if (_countdown >= 0)
        _countdownTimer.start();
    else
        _capture = true;
}

void AccountFaceRecognizeDlg::paintEvent(QPaintEvent* event)
{
    Dialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::green);
    QFont font = painter.font();
    font.setPixelSize(30);
    painter.setFont(font);
    // The title is painted on the dialog itself at a fixed point, after the base painting, so it
    // is drawn on top.
    painter.drawText(QPoint(220, 50), tr("人脸识别"));
}

// ---- The face camera's picture settings ----

CameraParamDlg::CameraParamDlg(QWidget* parent)
    : Dialog(parent),
      _expose(new EditBox(1, 1000, this, tr("亮度"), QString(), 0, 1)),
      _gain(new EditBox(0, 64, this, tr("增益"), QString(), 0, 1)),
      _sharp(new EditBox(0, 100, this, tr("清晰度"), QString(), 0, 1)),
      _contrast(new EditBox(0, 200, this, tr("真实度"), QString(), 0, 1)),
      _gamma(new EditBox(0, 250, this, tr("Gamma"), QString(), 0, 1)),
      _preview(new QLabel(this))
{
    auto* title = new QLabel(QStringLiteral("相机设置"), this);
    title->setStyleSheet(QStringLiteral("QLabel{font-size:35px;color:cyan;}"));
    title->setAlignment(Qt::AlignCenter);

    auto* fields = new QVBoxLayout;
    // Ties each field to its settings key, so the signal below reports changes under the same keys
    // init and save use.
    const struct
    {
        EditBox* box;
        const char* key;
    } rows[] = {{_expose, "exposeTime"}, {_gain, "adjustPlus"}, {_sharp, "sharp"},
                {_contrast, "contrast"}, {_gamma, "gamma"}};
    for (const auto& row : rows) {
        row.box->setSampleMode();
        fields->addWidget(row.box);
        const QString key = QLatin1String(row.key);
        // The key is captured by value, so each lambda keeps its own copy after the loop moves on.
        connect(row.box, &EditBox::valueChanged, this, [this, key](int value) { emit valueChange(key, value); });
    }

    _preview->setFixedSize(kPreviewWidth, kPreviewHeight);
    auto* middle = new QHBoxLayout;
    middle->addLayout(fields);
    middle->addWidget(_preview);

    auto* confirm = new ColorButton(tr("确定"), this, accountdialogs::kButtonStyle);
    auto* cancel = new ColorButton(tr("取消"), this, accountdialogs::kButtonStyle);
    confirm->setFixedSize(150, 70);
    cancel->setFixedSize(150, 70);
    // pressed, not clicked, so the dialog closes on press.
    connect(confirm, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(20);
    outer->setContentsMargins(50, 30, 50, 30);
    outer->addWidget(title);
    outer->addLayout(middle);
    outer->addLayout(buttons);
}

EditBox* CameraParamDlg::field(const QString& key) const
{
    // Matched exactly and case-sensitively; any other key gives null.
    if (key == QLatin1String("exposeTime"))
        return _expose;
    if (key == QLatin1String("adjustPlus"))
        return _gain;
    if (key == QLatin1String("sharp"))
        return _sharp;
    if (key == QLatin1String("contrast"))
        return _contrast;
    if (key == QLatin1String("gamma"))
        return _gamma;
    return nullptr;
}

void CameraParamDlg::init(QJsonObject values)
{
    // Only the five keys field knows are used, so field never returns null here. A missing value
    // reads as 0 through toInt.
    for (const char* key : {"exposeTime", "adjustPlus", "sharp", "contrast", "gamma"})
        field(QLatin1String(key))->setValue(values.value(QLatin1String(key)).toInt());
}

void CameraParamDlg::save(QJsonObject& values) const
{
    for (const char* key : {"exposeTime", "adjustPlus", "sharp", "contrast", "gamma"})
        values.insert(QLatin1String(key), field(QLatin1String(key))->value());
}

void CameraParamDlg::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    // Emitted after the base show handling, each time the dialog is shown.
    emit dialogShown();
}

void CameraParamDlg::slotCaptureCompleted(const cv::Mat& frame)
{
    const cv::Mat bgr = toBgr(frame);
    if (bgr.empty())
        return;
    // scaled() returns a new image, so the result no longer shares bgr's pixels. The picture is
    // stretched to 640x480 whatever its aspect.
    const QImage image = bgrImage(bgr).scaled(kPreviewWidth, kPreviewHeight, Qt::IgnoreAspectRatio,
                                              Qt::FastTransformation);
    _preview->setPixmap(QPixmap::fromImage(image));
    _preview->update();
}
