#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVector>

#include "accounthold.h"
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
    // The built-in accounts still on their factory password, named; hidden
    // once none is.
    QLabel* factoryNote() const { return _factoryNote; }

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
    void showFactoryNote();

    // The screen acts for the account current when it opened; once another
    // is current it and every dialog it runs close unapplied.
    AccountHold _hold;
    QLabel* _factoryNote = nullptr;
};
