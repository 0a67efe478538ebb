#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtGui/QImage>

#include <opencv2/core.hpp>

#include "dialog.h"

class ColorButton;
class EditBox;
class QLabel;

// ---------------------------------------------------------------------------
// Face login and enrolment, and the face camera's picture settings.
// ---------------------------------------------------------------------------

// The face camera's live picture for a face login (login mode) or a face
// enrolment beside the account's stored snapshot (register mode). Still
// pictures go out for recognition while the capture switch is on.
class AccountFaceRecognizeDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 680;
    // Room for a message of three lines above the picture (the login
    // messages of some languages need them).
    static constexpr int kHeight = 710;
    static constexpr int kMessageHeight = 110;
    static constexpr int kViewWidth = 640;
    static constexpr int kViewHeight = 480;
    static constexpr int kButtonWidth = 150;
    static constexpr int kButtonHeight = 60;
    static constexpr int kCountdownSeconds = 3;
    // Above this PSNR two pictures count as the same, still picture.
    static constexpr double kStillPsnr = 20.0;

    explicit AccountFaceRecognizeDlg(QWidget* parent);

    // setRegizeterMode: spelling kept on purpose, other code relies on it.
    void setRegizeterMode(bool on);
    bool registerMode() const { return _registerMode; }
    // The snapshot of the image file, or an empty view when there is none.
    void updateRegister(const QString& path);
    void updateRegister(const QImage& image);
    QImage snapshotImage() const { return _snapshot; }

    // While on, still pictures are sent out for recognition.
    void setCaptureEnabled(bool on) { _capture = on; }
    bool captureEnabled() const { return _capture; }
    void setMessage(const QString& text);
    QString message() const;
    int countdown() const { return _countdown; }
    cv::Mat currentPicture() const { return _picture; }
    QVector<QRect> facePositions() const { return _positions; }

    ColorButton* registerButton() const { return _register; }
    ColorButton* usePasswordButton() const { return _usePassword; }
    ColorButton* deleteButton() const { return _delete; }
    ColorButton* exitButton() const { return _exit; }
    QLabel* messageLabel() const { return _message; }
    QLabel* liveView() const { return _live; }
    QLabel* snapshotView() const { return _snapshotView; }

    // The still test keeps the previous picture and the still count for the
    // whole process, across dialogs; this forgets both.
    static void resetStillState();

signals:
    void sigRecognizeImage(const cv::Mat& picture);
    void sigUsePassword();
    void sigDeleteFace();

public slots:
    void slotCaptureCompleted(const cv::Mat& frame);
    void slotFacePosition(QVector<QRect> positions);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startRegister();
    void countdownTick();
    void drawLive();

    ColorButton* _register;
    ColorButton* _usePassword;
    ColorButton* _delete;
    ColorButton* _exit;
    QLabel* _message;
    QLabel* _snapshotView;
    QLabel* _live;
    int _countdown = -1;
    QTimer _countdownTimer;
    QImage _snapshot;
    cv::Mat _picture;
    cv::Rect _centre;
    QVector<QRect> _positions;
    bool _capture = false;
    bool _registerMode = false;
    float _viewScale = 1.0f;
};

// The face camera's five picture values beside its live picture; every
// change goes out at once through valueChange.
class CameraParamDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kPreviewWidth = 640;
    static constexpr int kPreviewHeight = 480;

    explicit CameraParamDlg(QWidget* parent);

    // "exposeTime", "adjustPlus", "sharp", "contrast", "gamma" (0 when
    // missing), each clamped into its field's range.
    void init(QJsonObject values);
    void save(QJsonObject& values) const;

    // The field of one key, in the order above; null for another key.
    EditBox* field(const QString& key) const;
    QLabel* preview() const { return _preview; }

signals:
    void valueChange(QString key, int value);
    void dialogShown();

public slots:
    void slotCaptureCompleted(const cv::Mat& frame);

protected:
    void showEvent(QShowEvent* event) override;

private:
    EditBox* _expose;
    EditBox* _gain;
    EditBox* _sharp;
    EditBox* _contrast;
    EditBox* _gamma;
    QLabel* _preview;
};

