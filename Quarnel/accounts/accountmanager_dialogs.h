#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QImage>

#include "accountmanager.h"
#include "dialog.h"

class CheckBox;
class CheckBoxGroup;
class ColorButton;
class Edit;
class EditBox;
class QLabel;
class QTableWidget;

// ---------------------------------------------------------------------------
// Account edit dialogs. They only collect and check input; the caller hands
// the result to the account manager once exec() returned 1.
// ---------------------------------------------------------------------------

// Name and password of a new operator account.
// Screens that edit accounts act for the account current when they opened.
// Once another is current (a logout, by hand or automatic, or any other
// login) the dialog it runs closes unapplied: a screen left open must not
// hand its powers to whoever comes next.
class AccountEditGuard
{
public:
    AccountEditGuard();

    QString opener() const { return _opener; }
    // The opener is still the current account.
    bool holds() const;
    // exec() of `dialog`, rejected as soon as the opener is no longer
    // current; QDialog::Rejected whenever it is not current afterwards.
    int exec(QDialog& dialog) const;
    // Rejects `dialog` once the opener is no longer current, for the
    // dialog's life.
    void closeOnChange(QDialog* dialog) const;

private:
    QString _opener;
};

class NewAccountDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kFieldPixels = 25;

    explicit NewAccountDlg(QWidget* parent);

    // A fresh operator record with the default rights of its role.
    AccountInfo getAccountInfo() const;

    Edit* accountField() const { return _account; }
    Edit* passwordField() const { return _password; }
    Edit* confirmField() const { return _confirm; }

private:
    void slotConfirm();

    Edit* _account;
    Edit* _password;
    Edit* _confirm;
};

// New display name and new password of a listed account. The old password is
// never shown: only its hash is kept.
class ModifyAccountDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kFieldPixels = 27;

    ModifyAccountDlg(QString alias, QWidget* parent);

    QString getNewPassword() const;
    QString getNewAlias() const;

    Edit* nameField() const { return _name; }
    Edit* passwordField() const { return _password; }
    Edit* confirmField() const { return _confirm; }
    // The acting (current) account's own password, asked at every change.
    Edit* ownPasswordField() const { return _ownPassword; }

private:
    void slotConfirm();

    Edit* _name;
    Edit* _password;
    Edit* _confirm;
    Edit* _ownPassword;
    QString _acting;
};

// New password of the logged-in account; the old one must be typed and is
// checked by the account manager before the dialog accepts.
class ModifyPasswordDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kFieldPixels = 27;

    // `name`: the account whose old password is checked.
    ModifyPasswordDlg(QString name, QWidget* parent);

    QString getNewPassword() const;

    Edit* oldPasswordField() const { return _oldPassword; }
    Edit* passwordField() const { return _password; }
    Edit* confirmField() const { return _confirm; }

private:
    void slotConfirm();

    Edit* _oldPassword;
    Edit* _password;
    Edit* _confirm;
    QString _name;
};

// The rights of one operator: one group of boxes per permission category.
class PermissionSettingDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 800;

    PermissionSettingDlg(QString name, QJsonArray permissions, QWidget* parent);

    // One category object per group, in group order.
    QJsonArray save() const;

    QVector<CheckBoxGroup*> groups() const { return _groups; }

private:
    QVector<CheckBoxGroup*> _groups;
};

// ---------------------------------------------------------------------------
// Login settings dialogs, filled from and written back to the manager's
// settings objects.
// ---------------------------------------------------------------------------

// Face login, password login and the automatic logout time.
class ValueParamDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kMinLogout = 10;
    static constexpr int kMaxLogout = 1000;

    explicit ValueParamDlg(QWidget* parent);

    // Missing keys or values of another type read as false and 0.
    void init(QJsonObject object);
    // Writes "isUseFace", "isUsePWD" and "autoLogoutTime"; other keys stay.
    void save(QJsonObject& object) const;

    CheckBox* faceBox() const { return _face; }
    CheckBox* passwordBox() const { return _password; }
    EditBox* logoutBox() const { return _logout; }
    QLabel* faceReasonLabel() const { return _faceReason; }

    // Face login cannot work here: its box is shown off and cannot be
    // changed, `reason` below it; the stored value is saved unchanged.
    void setFaceUnavailable(const QString& reason);

signals:
    // The PIN of built-in account "_admin" or "root" is to be changed.
    void sigChangePin(QString account);

private:
    CheckBox* _face;
    CheckBox* _password;
    EditBox* _logout;
    QLabel* _faceReason;
    bool _faceStored = false;
    bool _faceAvailable = true;
};

// A built-in account's PIN ("_admin", "root"): the new PIN twice and the
// acting (current) account's own password.
class ModifyPinDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kFieldPixels = 27;

    explicit ModifyPinDlg(QWidget* parent);

    QString getNewPin() const;

    Edit* pinField() const { return _pin; }
    Edit* confirmField() const { return _confirm; }
    Edit* ownPasswordField() const { return _ownPassword; }

private:
    void slotConfirm();

    Edit* _pin;
    Edit* _confirm;
    Edit* _ownPassword;
    QString _acting;
};

// The two login ways and the three password-protection switches. At least one
// way of logging in must stay on.
class FeatureParamDlg : public Dialog
{
    Q_OBJECT

public:
    explicit FeatureParamDlg(QWidget* parent);

    void init(QJsonObject object);
    void save(QJsonObject& object) const;

    CheckBox* faceBox() const { return _face; }
    CheckBox* passwordBox() const { return _password; }
    CheckBox* noCheckBox() const { return _noCheck; }
    CheckBox* addTemplateBox() const { return _addTemplate; }
    CheckBox* stopBox() const { return _stop; }

private:
    void slotConfirm();

    CheckBox* _face;
    CheckBox* _password;
    CheckBox* _noCheck;
    CheckBox* _addTemplate;
    CheckBox* _stop;
};

// ---------------------------------------------------------------------------
// Account management screen: the accounts an administrator may manage, with
// their actions. Every change goes to the account manager when confirmed.
// ---------------------------------------------------------------------------

class AccountManagerDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1600;
    static constexpr int kHeight = 800;
    static constexpr int kRowHeight = 70;

    AccountManagerDlg(QVector<AccountInfo> accounts, QWidget* parent);

    // Adds the row of one account; built-in roles 4 and 8 get none.
    void addRecord(QTableWidget* table, AccountInfo info);

    QTableWidget* table() const;

private:
    // The account name of the row holding `cell`; empty when that row is gone.
    QString nameOfRow(QWidget* cell) const;
    void editAccount(QWidget* cell);
    void enrolFace(QWidget* cell);
    void setRights(QWidget* cell);
    void deleteAccount(QWidget* cell);
    void editLoginSettings();
    void editFeatureSettings();
    void editCameraSettings();
    void createAccount();
    void changePin(const QString& account);

    AccountEditGuard _guard;
};

// ---------------------------------------------------------------------------
// Login dialogs. They collect what a login needs and show the wrong-password
// hint when told; the account manager decides.
// ---------------------------------------------------------------------------

class QComboBox;
class QLabel;

// An account from the list and its password.
class AccountPassWordDlg : public Dialog
{
    Q_OBJECT

public:
    explicit AccountPassWordDlg(QWidget* parent);

    // Appends every name but "_admin", then selects the first.
    void addAccountItems(QStringList names);
    // A reset-state record with the chosen name and the typed password.
    AccountInfo getInfo() const;

    QComboBox* accountBox() const { return _accounts; }
    Edit* passwordField() const { return _password; }
    ColorButton* confirmButton() const { return _confirm; }
    ColorButton* cancelButton() const { return _cancel; }

signals:
    void SigCheckPassWork();

public slots:
    void SlotTextChanged(const QString& text);
    void SlotWrongPassWord();
    // A try inside the delay after failures: the seconds left.
    void SlotLoginHeld(int seconds);

private:
    void restartEntry();

    ColorButton* _confirm;
    ColorButton* _cancel;
    QComboBox* _accounts;
    Edit* _password;
    QString _prompt;
};

// A password only: the built-in accounts' passwords.
class AccountStaticPasswordDlg : public Dialog
{
    Q_OBJECT

public:
    explicit AccountStaticPasswordDlg(QWidget* parent);

    QString getPassword() const;
    void setDefaultPlaceholderText(QString text);

    Edit* passwordField() const { return _password; }
    ColorButton* confirmButton() const { return _confirm; }
    ColorButton* cancelButton() const { return _cancel; }

signals:
    void SigCheckPassWork();

public slots:
    void SlotTextChanged(const QString& text);
    void SlotWrongPassWord();
    // A try inside the delay after failures: the seconds left.
    void SlotLoginHeld(int seconds);

private:
    void restartEntry();

    ColorButton* _confirm;
    ColorButton* _cancel;
    Edit* _password;
    QString _prompt;
};

// Face login, password login, or leave.
class LoginSelectDlg : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kPasswordWay = 1;
    static constexpr int kFaceWay = 4;

    explicit LoginSelectDlg(QWidget* parent);

    // The caller may replace the text before exec().
    QLabel* label;
    // kPasswordWay or kFaceWay once accepted; 0 otherwise.
    int loginWay = 0;
};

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
