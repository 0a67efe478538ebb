/*
 * Builds the account screens: a management table over a copy of the account list, and the modal
 * dialogs it opens to create accounts, edit them, set rights, enrol faces and change settings and
 * PINs. Each small dialog only collects and checks input. AccountManagerDlg hands the result to
 * the AccountManager singleton, which stores it or refuses it; a refusal shows a warning and
 * leaves the table as it was. Every child dialog runs through _hold, which is tied to the account
 * that was current when the screen opened. A password that proves who is acting goes through
 * passwordProven into tryPassword, so it counts as a login try with delays after failures.
 */
#include "accountmanager_dialogs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include "accountdialogparts.h"
#include "accountmanager_face.h"
#include "camerainterface.h"
#include "checkboxgroup.h"
#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "facerecognize.h"
#include "globals.h"
#include "platformpaths.h"
#include "sqlschema.h"
#include "textrows.h"

// Warnings from these screens, such as a refused face enrolment, are logged under this category.
Q_LOGGING_CATEGORY(lcAccountDialogs, "quarnel.accounts.dialogs")

namespace {

using accountdialogs::centredRow;
using accountdialogs::dialogButton;
using accountdialogs::kButtonStyle;

// Rows of the language text table read through lanStr. Each constant only picks a text, and
// several of those texts take a value in their %1 through arg.
constexpr int kRowOwnPassword = 745;
constexpr int kRowOwnPasswordPrompt = 746;
constexpr int kRowAdminPin = 747;
constexpr int kRowRootPin = 748;
constexpr int kRowNewPin = 749;
constexpr int kRowConfirmPin = 750;
constexpr int kRowPinMismatch = 751;
constexpr int kRowLoginHeld = 740;          // "请%1秒后再试"
constexpr int kRowEditAccountDialog = 753;  // the dialogs that ask a password, in the records
constexpr int kRowChangePasswordDialog = 754;
constexpr int kRowChangePinDialog = 755;
constexpr int kRowFactoryPasswords = 757;  // "出厂密码仍在使用：%1，请尽快修改！"
constexpr int kRowAccountNotStored = 760;
constexpr int kRowSettingsNotStored = 770;  // "设置保存失败，设置未更改！"

// Field kinds of the kit's Edit.
constexpr int kDigitField = 4;
constexpr int kPasswordField = 5;
constexpr int kLetterField = 6;

// Keys of the settings objects that the manager hands out through getValueParamsToJson and
// getFeatureParamsToJson and takes back through their setters. Both settings dialogs read and
// write these keys.
const QLatin1String kKeyFace("isUseFace");
const QLatin1String kKeyPassword("isUsePWD");
const QLatin1String kKeyLogout("autoLogoutTime");
const QLatin1String kKeyNoCheck("isPswNoCheckCur");
const QLatin1String kKeyAddTemplate("isPswAddTemp");
const QLatin1String kKeyStartStop("isPswStartStop");

// A fixed-size, centred caption for one form row.
QLabel* fieldLabel(const QString& text, QSize size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// An Edit of field kind `kind` with a fixed size and a font of `pixels` pixels. The dialogs pass
// one of the kind constants above.
Edit* textEdit(int kind, QWidget* parent, QSize size, int pixels)
{
    auto* field = new Edit(kind, parent, 1);
    field->setFixedSize(size);
    QFont font = field->font();
    font.setPixelSize(pixels);
    field->setFont(font);
    return field;
}

// A password Edit whose text is masked, with `placeholder` shown while it is empty.
Edit* passwordEdit(QWidget* parent, QSize size, int pixels, const QString& placeholder)
{
    auto* field = textEdit(kPasswordField, parent, size, pixels);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    return field;
}

// Shows `text` in a modal WarnBox and returns only once the box is closed, so the caller stops
// after the user has seen the message.
void warn(QWidget* parent, const QString& text)
{
    WarnBox box(parent);
    box.setText(text);
    box.exec();
}

// The check the edit dialogs make on the new password: equal texts pass,
// different ones or none at all are refused with the dialog's message.
bool newPasswordAccepted(QWidget* dialog, const Edit* password, const Edit* confirm,
                         const QString& mismatch, const QString& empty)
{
    // Example: "abc" and "" give the mismatch text, "" and "" give the empty text, and "abc" typed
    // twice passes.
    if (!password->text().isEmpty() || !confirm->text().isEmpty()) {
        if (password->text() == confirm->text())
            return true;
        warn(dialog, mismatch);
        return false;
    }
    warn(dialog, empty);
    return false;
}

// The password `name` has now, typed into `field`, tried as a login of that
// account in the dialog of text row `dialogRow`: a wrong or empty one empties
// the field and is refused with the wrong-password text, one inside the
// delay after failures with the seconds left.
bool passwordProven(QWidget* dialog, const QString& name, Edit* field, int dialogRow)
{
    // Filled with the seconds left when the try is held. With 4 seconds left, the warning is the
    // held text with 4 in its %1.
    int held = 0;
    const AccountManager::PasswordTry tried =
        AccountManager::getInstance()->tryPassword(name, field->text(), lanStr(dialogRow), &held);
    // Only Right passes. Wrong and Held both clear the typed text before the warning is shown.
    if (tried == AccountManager::PasswordTry::Right)
        return true;
    field->clear();
    warn(dialog, tried == AccountManager::PasswordTry::Held ? lanStr(kRowLoginHeld).arg(held)
                                                            : lanStr(textrow::kWrongPassword));
    return false;
}

// A key that is missing or not a boolean reads as false, so an incomplete settings object leaves
// its box unchecked.
bool boolKey(const QJsonObject& object, const QLatin1String& key)
{
    return object.value(key).toBool(false);
}

// The account edit dialogs' form: labelled fields, one a row, over confirm
// and cancel. Cancel rejects; the confirm button is returned for the
// dialog's own check.
ColorButton* layOutFieldRows(QDialog* dialog, const QVector<QPair<QString, Edit*>>& rows, QSize labelSize,
                             int confirmWidth, int labelPixels)
{
    // Only confirm takes its width from the caller. The caller connects confirm to its own check,
    // so a press never accepts the dialog directly.
    auto* ok = dialogButton(lanStr(textrow::kConfirm), QSize(confirmWidth, 60), dialog);
    auto* cancel = dialogButton(lanStr(textrow::kCancel), QSize(150, 60), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    // Each field sits in a row with its label, centred by centredRow. The rows keep the order they
    // are given in.
    auto* layout = new QVBoxLayout(dialog);
    for (const auto& row : rows)
        layout->addLayout(centredRow(fieldLabel(row.first, labelSize, dialog), row.second));
    layout->addLayout(buttons);
    layout->setSpacing(40);
    layout->setContentsMargins(150, 50, 150, 30);
    // The label rule is placed in front of the dialog's own style sheet.
    dialog->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-size:%1px;color:yellow;}").arg(labelPixels)
        + dialog->styleSheet());
    return ok;
}

}  // namespace

// --- NewAccountDlg ----------------------------------------------------------

NewAccountDlg::NewAccountDlg(QWidget* parent)
    : Dialog(parent)
{
    const QSize labelSize(160, 50);
    const QSize fieldSize(360, 50);
    const QString prompt = tr("请输入密码！");

    // Account names use the letter field kind. The two password fields share one prompt.
    _account = textEdit(kLetterField, this, fieldSize, kFieldPixels);
    _account->setPlaceholderText(tr("请输入账号名称！"));
    _password = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _confirm = passwordEdit(this, fieldSize, kFieldPixels, prompt);

    auto* ok = layOutFieldRows(this, {{tr("账号"), _account}, {tr("密码"), _password}, {tr("确认密码"), _confirm}},
                               labelSize, 160, 35);
    connect(ok, &QPushButton::clicked, this, &NewAccountDlg::slotConfirm);
}

void NewAccountDlg::slotConfirm()
{
    const QString name = _account->text();
    // An empty name gets its own message first, although the path rule below would refuse it too.
    if (name.isEmpty()) {
        warn(this, tr("账号不能为空，请输入"));
        return;
    }
    // The name becomes part of file paths ("account/<name>.bmp").
    if (!AccountManager::isValidAccountName(name)) {
        warn(this, lanStr(textrow::kUnsafeAccountName));
        return;
    }
    // A name already in the list is refused here. addAccountInfo is only called after accept, by
    // createAccount.
    if (AccountManager::getInstance()->isAccountInfoExistForName(name)) {
        warn(this, tr("该账号已经存在，请重新输入"));
        return;
    }
    if (newPasswordAccepted(this, _password, _confirm, tr("两次输入的密码不一致，\n请确认并重新输入"),
                            tr("密码不能为空，请输入")))
        accept();
}

// Called after accept, once slotConfirm has checked the name and found both password fields equal.
// The typed password is passed on as it stands, and newOperator gives the account an operator's
// default rights.
AccountInfo NewAccountDlg::getAccountInfo() const
{
    return AccountInfo::newOperator(_account->text(), _password->text());
}

// --- ModifyAccountDlg -------------------------------------------------------

ModifyAccountDlg::ModifyAccountDlg(QString alias, QWidget* parent)
    : Dialog(parent)
    , _acting(AccountManager::getInstance()->curAccountInfo.name)
{
    // _acting is the account that was current when this dialog was built. That account, not the
    // one being edited, has to type its own password in the last field.
    const QSize labelSize(170, 50);
    const QSize fieldSize(350, 50);
    const QString prompt = tr("请输入密码！");

    _name = textEdit(kDigitField, this, fieldSize, kFieldPixels);
    _name->setText(alias);
    _password = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _confirm = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _ownPassword = passwordEdit(this, fieldSize, kFieldPixels, lanStr(kRowOwnPasswordPrompt));

    auto* ok = layOutFieldRows(this,
                               {{tr("姓名"), _name},
                                {tr("密码"), _password},
                                {tr("确认密码"), _confirm},
                                {lanStr(kRowOwnPassword), _ownPassword}},
                               labelSize, 150, 40);
    connect(ok, &QPushButton::clicked, this, &ModifyAccountDlg::slotConfirm);
}

void ModifyAccountDlg::slotConfirm()
{
    // The new password is checked before the acting account's password is tried, so a mismatch
    // costs no login try and starts no delay.
    if (!newPasswordAccepted(this, _password, _confirm, tr("两次输入的密码不一致，\n请确认并重新输入"),
                             tr("密码不能为空，请输入")))
        return;
    // Another account's password is set without its old one: the one who
    // sets it proves who they are, now, with their own.
    if (!passwordProven(this, _acting, _ownPassword, kRowEditAccountDialog))
        return;
    accept();
}

QString ModifyAccountDlg::getNewPassword() const
{
    // After accept, _confirm and _password hold the same text, so either one gives the new
    // password.
    return _confirm->text();
}

QString ModifyAccountDlg::getNewAlias() const
{
    // The alias as edited. editAccount stores it only after the password was stored.
    return _name->text();
}

// --- ModifyPasswordDlg ------------------------------------------------------

ModifyPasswordDlg::ModifyPasswordDlg(QString name, QWidget* parent)
    : Dialog(parent)
    , _name(std::move(name))
{
    const QSize labelSize(170, 50);
    const QSize fieldSize(350, 50);
    const QString prompt = tr("请输入密码！");

    // The old password is the one passwordProven tries against the account named `name`.
    _oldPassword = passwordEdit(this, fieldSize, kFieldPixels, tr("请输入原密码！"));
    _password = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _confirm = passwordEdit(this, fieldSize, kFieldPixels, prompt);

    auto* ok = layOutFieldRows(
        this, {{tr("原密码"), _oldPassword}, {tr("密码"), _password}, {tr("确认密码"), _confirm}}, labelSize, 150, 40);
    connect(ok, &QPushButton::clicked, this, &ModifyPasswordDlg::slotConfirm);
}

// The account whose password changes is the one that must prove itself here, unlike
// ModifyAccountDlg and ModifyPinDlg, where the acting account does.
void ModifyPasswordDlg::slotConfirm()
{
    if (!newPasswordAccepted(this, _password, _confirm, tr("两次输入的密码不一致，\n请确认并重新输入"),
                            tr("密码不能为空，请输入")))
        return;
    // Whoever stands at an unattended, logged-in station must not be able to
    // take the account over by changing its password.
    if (!passwordProven(this, _name, _oldPassword, kRowChangePasswordDialog))
        return;
    accept();
}

QString ModifyPasswordDlg::getNewPassword() const
{
    return _confirm->text();
}

// --- ModifyPinDlg -----------------------------------------------------------

ModifyPinDlg::ModifyPinDlg(QWidget* parent)
    : Dialog(parent)
    , _acting(AccountManager::getInstance()->curAccountInfo.name)
{
    // Same form as the password change. The acting account proves itself, and the account that
    // owns the PIN is the one named by the button that opened this dialog.
    const QSize labelSize(170, 50);
    const QSize fieldSize(350, 50);
    const QString prompt = ModifyPasswordDlg::tr("请输入密码！");

    _pin = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _confirm = passwordEdit(this, fieldSize, kFieldPixels, prompt);
    _ownPassword = passwordEdit(this, fieldSize, kFieldPixels, lanStr(kRowOwnPasswordPrompt));
    auto* ok = layOutFieldRows(this,
                               {{lanStr(kRowNewPin), _pin},
                                {lanStr(kRowConfirmPin), _confirm},
                                {lanStr(kRowOwnPassword), _ownPassword}},
                               labelSize, 150, 40);
    connect(ok, &QPushButton::clicked, this, &ModifyPinDlg::slotConfirm);
}

void ModifyPinDlg::slotConfirm()
{
    // Unlike the account dialogs, an empty PIN and two different PINs get the same message. A PIN
    // longer than kMaxPasswordBytes passes here and is refused later by modifyAccountInfoPassword.
    if (_pin->text().isEmpty() || _pin->text() != _confirm->text()) {
        warn(this, lanStr(kRowPinMismatch));
        return;
    }
    // Tried only after the PIN texts agree, so a mismatch costs no login try.
    if (!passwordProven(this, _acting, _ownPassword, kRowChangePinDialog))
        return;
    accept();
}

QString ModifyPinDlg::getNewPin() const
{
    // Equal to _pin once the dialog is accepted.
    return _confirm->text();
}

// --- PermissionSettingDlg ---------------------------------------------------

PermissionSettingDlg::PermissionSettingDlg(QString name, QJsonArray permissions, QWidget* parent)
    : Dialog(parent)
{
    setFixedSize(kWidth, kHeight);

    auto* title = new QLabel(tr("权限设置--%1").arg(name), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-size:30px;color:cyan;}"));

    auto* groupColumn = new QVBoxLayout;
    groupColumn->setSpacing(100);
    groupColumn->setContentsMargins(100, 0, 0, 0);
    // One CheckBoxGroup is made for each category of the account's tree, in the tree's order. Each
    // group gets the category object to show.
    for (const QJsonValue& category : permissions) {
        auto* group = new CheckBoxGroup(category.toObject(), this);
        _groups.append(group);
        groupColumn->addWidget(group);
    }

    auto* ok = dialogButton(tr("确定"), QSize(150, 70), this);
    auto* cancel = dialogButton(tr("取消"), QSize(150, 70), this);
    // Confirm and cancel act on press rather than on click, as in the settings dialogs.
    connect(ok, &QPushButton::pressed, this, &QDialog::accept);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok, 0, Qt::AlignBottom);
    buttons->addWidget(cancel, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(groupColumn);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->setSpacing(100);
    layout->setContentsMargins(20, 40, 20, 40);
}

// Rebuilds the tree from the groups in the order they were made, with each group writing its
// category into a fresh object. Two categories in give two out, in the same order.
// setAccuntPermission then merges this tree into the stored one.
QJsonArray PermissionSettingDlg::save() const
{
    QJsonArray permissions;
    for (CheckBoxGroup* group : _groups) {
        QJsonObject category;
        group->save(category);
        permissions.append(category);
    }
    return permissions;
}

// --- ValueParamDlg / FeatureParamDlg ----------------------------------------

namespace {

// Title, the dialog's own rows, then confirm and cancel on press. Cancel
// rejects; the confirm button is returned for the dialog to connect.
ColorButton* layOutSettings(QDialog* dialog, const QString& titleText, const QList<QWidget*>& rows,
                            const QString& okText, const QString& cancelText)
{
    // Both buttons are 150 by 70 pixels and cancel rejects on press. The title goes above the rows
    // and the buttons go below them.
    auto* ok = dialogButton(okText, QSize(150, 70), dialog);
    auto* cancel = dialogButton(cancelText, QSize(150, 70), dialog);
    QObject::connect(cancel, &QPushButton::pressed, dialog, &QDialog::reject);
    auto* title = new QLabel(titleText, dialog);
    title->setStyleSheet(QStringLiteral("QLabel{font-size:35px;color:cyan;}"));
    auto* column = new QVBoxLayout;
    column->setSpacing(20);
    for (QWidget* row : rows)
        column->addWidget(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(title);
    layout->addLayout(column);
    layout->addLayout(buttons);
    layout->setSpacing(20);
    layout->setContentsMargins(50, 30, 50, 30);
    return ok;
}

}  // namespace

// The login settings: the face and password switches, the auto-logout seconds, and two buttons for
// the built-in PINs.
ValueParamDlg::ValueParamDlg(QWidget* parent)
    : Dialog(parent)
{
    _face = new CheckBox(this, tr("启用人脸识别"));
    _password = new CheckBox(this, tr("启用密码"));
    _logout = new EditBox(kMinLogout, kMaxLogout, this, tr("自动登出"), tr("秒"), 0, 1);
    _logout->setUse0(true);
    _logout->setSampleMode();
    _logout->setTextPixelSize(24);

    _faceReason = new QLabel(this);
    _faceReason->setStyleSheet(QStringLiteral("QLabel{font-size:24px;color:yellow;}"));
    _faceReason->hide();

    // The PINs of the built-in "_admin" and "root" live in the station
    // settings; they are changed here, each at once on its own confirm.
    auto* pins = new QWidget(this);
    auto* pinRow = new QHBoxLayout(pins);
    pinRow->setContentsMargins(0, 0, 0, 0);
    pinRow->setSpacing(20);
    // Each pair gives the button's text row and the built-in account whose PIN that button
    // changes.
    for (const auto& pin : {qMakePair(kRowAdminPin, QLatin1String(AccountManager::kJuniorAdminName)),
                            qMakePair(kRowRootPin, QLatin1String(AccountManager::kRootName))}) {
        auto* button = dialogButton(lanStr(pin.first), QSize(300, 60), pins);
        // Copied into a QString so that each lambda keeps its own account name after the loop
        // ends.
        const QString account = pin.second;
        // The dialog only emits the signal. editLoginSettings connects it to
        // AccountManagerDlg::changePin, which stores the PIN at once, whether this dialog is later
        // confirmed or cancelled.
        connect(button, &QPushButton::clicked, this, [this, account] { emit sigChangePin(account); });
        pinRow->addWidget(button);
    }
    pinRow->addStretch();

    auto* ok = layOutSettings(this, tr("参数设置"), {_face, _faceReason, _password, _logout, pins}, tr("确定"),
                              tr("取消"));
    // Confirm makes no check: the values are handed back as they are, through save.
    connect(ok, &QPushButton::pressed, this, &QDialog::accept);
}

// Must run before init, because init checks the face box only while _faceAvailable is still true.
// The reason is shown just below the disabled box.
void ValueParamDlg::setFaceUnavailable(const QString& reason)
{
    _faceAvailable = false;
    _face->setChecked(false);
    _face->setEnabled(false);
    _faceReason->setText(reason);
    _faceReason->show();
}

void ValueParamDlg::init(QJsonObject object)
{
    // _faceStored keeps the stored switch apart from the box, which setFaceUnavailable may have
    // forced off. Example: stored true with the models missing shows an unchecked, disabled box,
    // and save writes true back.
    _faceStored = boolKey(object, kKeyFace);
    _face->setChecked(_faceAvailable && _faceStored);
    _password->setChecked(boolKey(object, kKeyPassword));
    // Shown as stored (zero allowed, so no clamping); the range applies once
    // the user edits it.
    _logout->setValue(object.value(kKeyLogout).toInt(0));
}

void ValueParamDlg::save(QJsonObject& object) const
{
    // Kept for when face login can work again.
    object.insert(kKeyFace, _faceAvailable ? _face->isChecked() : _faceStored);
    object.insert(kKeyPassword, _password->isChecked());
    object.insert(kKeyLogout, _logout->value());
}

// The feature switches: face, password, and three password-protection switches, all saved under
// the keys above.
FeatureParamDlg::FeatureParamDlg(QWidget* parent)
    : Dialog(parent)
{
    _face = new CheckBox(this, tr("启用人脸识别"));
    _password = new CheckBox(this, tr("启用密码"));
    _noCheck = new CheckBox(this, tr("不检测此模密码保护"));
    _addTemplate = new CheckBox(this, tr("添加为模板密码保护"));
    _stop = new CheckBox(this, tr("停止检测密码保护"));

    auto* ok = layOutSettings(this, QStringLiteral("功能设置"), {_face, _password, _noCheck, _addTemplate, _stop},
                              tr("确定"), tr("取消"));
    connect(ok, &QPushButton::pressed, this, &FeatureParamDlg::slotConfirm);
}

void FeatureParamDlg::init(QJsonObject object)
{
    _face->setChecked(boolKey(object, kKeyFace));
    _password->setChecked(boolKey(object, kKeyPassword));
    _noCheck->setChecked(boolKey(object, kKeyNoCheck));
    _addTemplate->setChecked(boolKey(object, kKeyAddTemplate));
    _stop->setChecked(boolKey(object, kKeyStartStop));
}

void FeatureParamDlg::save(QJsonObject& object) const
{
    object.insert(kKeyFace, _face->isChecked());
    object.insert(kKeyPassword, _password->isChecked());
    object.insert(kKeyNoCheck, _noCheck->isChecked());
    object.insert(kKeyAddTemplate, _addTemplate->isChecked());
    object.insert(kKeyStartStop, _stop->isChecked());
}

void FeatureParamDlg::slotConfirm()
{
    // At least one of face and password has to stay on. If both are off, the warning shows without
    // a parent and the dialog stays open.
    if (!_face->isChecked() && !_password->isChecked()) {
        warn(nullptr, tr("参数设置错误，需要人脸\n识别与密码至少选择一种"));
        return;
    }
    accept();
}

// --- AccountManagerDlg ------------------------------------------------------

namespace {

// Columns of the account table; kColumns is how many there are.
enum Column { kColName = 0, kColRole = 1, kColTime = 2, kColActions = 3, kColumns = 4 };

constexpr int kTopButtonWidth = 150;
constexpr int kTopButtonHeight = 60;
constexpr int kRowButtonWidth = 170;
constexpr int kChooseWidth = 750;
constexpr int kChooseHeight = 370;

QTableWidgetItem* centredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// True only when the ChooseBox is accepted. Closing it any other way counts as no.
bool askYes(QWidget* parent, const QString& question)
{
    ChooseBox box(parent, kChooseWidth, kChooseHeight);
    box.setText(question);
    return box.exec() == QDialog::Accepted;
}

}  // namespace

AccountManagerDlg::AccountManagerDlg(QVector<AccountInfo> accounts, QWidget* parent)
    : Dialog(parent)
{
    QFont big = font();
    big.setPixelSize(30);
    setFont(big);
    setFixedSize(kWidth, kHeight);
    // _hold is taken for the account current now and set to reject this screen when that account
    // changes. Every child dialog below is run through _hold.exec.
    _hold.take();
    _hold.rejectOnChange(this);

    auto* top = new QHBoxLayout;
    top->addStretch();
    auto* loginSettings = dialogButton(tr("参数设置"), QSize(kTopButtonWidth, kTopButtonHeight), this);
    auto* featureSettings = dialogButton(tr("功能设置"), QSize(kTopButtonWidth, kTopButtonHeight), this);
    auto* cameraSettings = dialogButton(tr("相机设置"), QSize(kTopButtonWidth, kTopButtonHeight), this);
    auto* create = dialogButton(tr("创建新账号"), QSize(kTopButtonWidth, kTopButtonHeight), this);
    // The feature switches are kept, but not offered on this screen.
    featureSettings->hide();
    for (ColorButton* b : {loginSettings, featureSettings, cameraSettings, create})
        top->addWidget(b);
    connect(loginSettings, &QPushButton::clicked, this, &AccountManagerDlg::editLoginSettings);
    connect(featureSettings, &QPushButton::clicked, this, &AccountManagerDlg::editFeatureSettings);
    connect(cameraSettings, &QPushButton::clicked, this, &AccountManagerDlg::editCameraSettings);
    connect(create, &QPushButton::clicked, this, &AccountManagerDlg::createAccount);

    // The table keeps its rows sorted, so the action buttons find their account through their own
    // cell (see nameOfRow) and never through a row number.
    auto* table = new QTableWidget(0, kColumns, this);
    table->setObjectName(QStringLiteral("accountTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setHorizontalHeaderLabels({tr("账号"), tr("角色"), tr("最后登录时间"), tr("操作")});
    table->setColumnWidth(kColName, 200);
    table->setColumnWidth(kColRole, 280);
    table->setColumnWidth(kColTime, 330);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setFixedHeight(50);
    // Sizes and colours only: names and login times are drawn in the
    // language font like every other text.
    table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section {background-color: #221f1f; font-size: "
        "28px;font-weight: bold;padding: 5px;color: White;}"));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(50);
    // Sorted by name, descending, before any row is added, and kept sorted as rows come in.
    table->sortItems(kColName, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    // Rows come from the copy this screen was given. addRecord skips some roles.
    for (const AccountInfo& info : accounts)
        addRecord(table, info);

    auto* quit = dialogButton(tr("退出"), QSize(150, 50), this);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    // Anyone who read the manual knows a factory password: say which still
    // open the station, where they can be changed.
    _factoryNote = new QLabel(this);
    _factoryNote->setObjectName(QStringLiteral("factoryNote"));
    _factoryNote->setWordWrap(true);
    _factoryNote->setAlignment(Qt::AlignCenter);
    _factoryNote->setStyleSheet(QStringLiteral("QLabel{font-size:26px;color:yellow;}"));
    // Filled from the manager's last factory-password check. It is filled again after each
    // password or PIN change.
    showFactoryNote();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(_factoryNote);
    layout->addWidget(table);
    layout->addWidget(quit, 0, Qt::AlignHCenter);
    layout->setSpacing(20);
    layout->setContentsMargins(40, 30, 40, 30);
    setStyleSheet(QStringLiteral("QTableWidget { background-color: transparent; font-size: 30px;color: White;}"
                                 "QPushButton {font-size: 28px;}")
                  + styleSheet());
}

QTableWidget* AccountManagerDlg::table() const
{
    // The table is found by its object name rather than kept in a member.
    return findChild<QTableWidget*>(QStringLiteral("accountTable"));
}

void AccountManagerDlg::showFactoryNote()
{
    // Hidden while no built-in account keeps its factory password. Otherwise the names are joined
    // with ", " into the text's %1, for example "admin, root".
    const QStringList names = AccountManager::getInstance()->factoryPasswordAccounts();
    _factoryNote->setText(names.isEmpty() ? QString() : lanStr(kRowFactoryPasswords).arg(names.join(QStringLiteral(", "))));
    _factoryNote->setVisible(!names.isEmpty());
}

void AccountManagerDlg::addRecord(QTableWidget* table, AccountInfo info)
{
    // Accounts of role juniorAdminAccount or manufacturerAccount get no row, so this table offers
    // no way to edit, enrol or delete them.
    if (info.accounttype == juniorAdminAccount || info.accounttype == manufacturerAccount)
        return;

    // The row is filled while unsorted, so its cells cannot be split up by a
    // sort that runs between them; it takes its place once complete.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    const int row = table->rowCount();
    // The new row is appended at the end while sorting is off.
    table->insertRow(row);
    table->setRowHeight(row, kRowHeight);
    table->setItem(row, kColName, centredItem(info.name));
    table->setItem(row, kColRole, centredItem(AccountManager::getInstance()->accounttypeStringFromEnum(
                                      AccountType(info.accounttype))));
    table->setItem(row, kColTime, centredItem(info.lastlogintime));

    // The action cell is a plain widget that holds the row's buttons. Its pointer is what
    // identifies the row to the button handlers.
    auto* cell = new QWidget;
    auto* buttons = new QHBoxLayout(cell);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(5);
    auto addButton = [&](const QString& text) {
        auto* button = new ColorButton(text, cell, kButtonStyle);
        button->setFixedSize(kRowButtonWidth, kRowHeight);
        buttons->addWidget(button);
        return button;
    };
    // Handlers hold a QPointer to the cell rather than a row number, because rows move when the
    // table sorts. A null pointer, once the cell is gone, makes the handler do nothing.
    QPointer<QWidget> where(cell);
    connect(addButton(tr("编辑账号")), &QPushButton::clicked, this, [this, where] {
        if (where)
            editAccount(where);
    });
    // Enrolment runs after the click has finished: it opens a modal dialog
    // with the camera running.
    connect(addButton(tr("人脸信息")), &QPushButton::clicked, this, [this, where] {
        if (where)
            enrolFace(where);
    }, Qt::QueuedConnection);
    // Only operator accounts get the rights and delete buttons. Rows of other roles offer edit and
    // face only.
    if (info.accounttype == operatorAccount) {
        connect(addButton(tr("权限设置")), &QPushButton::clicked, this, [this, where] {
            if (where)
                setRights(where);
        });
        connect(addButton(tr("删除")), &QPushButton::clicked, this, [this, where] {
            if (where)
                deleteAccount(where);
        });
    }
    buttons->addStretch();
    table->setCellWidget(row, kColActions, cell);
    // Sorting goes back to how it was, which moves the completed row to its place.
    table->setSortingEnabled(sorting);
}

// Scans the rows for the one whose action cell is `cell` and returns the name in that row. It
// returns empty when the cell is no longer in the table or the row has no name item, and every
// caller then does nothing.
QString AccountManagerDlg::nameOfRow(QWidget* cell) const
{
    QTableWidget* accounts = table();
    for (int row = 0; row < accounts->rowCount(); ++row) {
        if (accounts->cellWidget(row, kColActions) == cell) {
            QTableWidgetItem* item = accounts->item(row, kColName);
            return item ? item->text() : QString();
        }
    }
    return QString();
}

void AccountManagerDlg::editAccount(QWidget* cell)
{
    const QString name = nameOfRow(cell);
    if (name.isEmpty())
        return;
    AccountManager* manager = AccountManager::getInstance();
    const AccountInfo info = manager->getAccountInfoFromName(name);
    // The dialog has no parent. _hold.exec runs it and gives back the result that decides what is
    // stored.
    ModifyAccountDlg dialog(info.alias, nullptr);
    if (_hold.exec(dialog) != QDialog::Accepted)
        return;
    // The password is stored first. If the store refuses it, the alias is not tried either. The
    // factory note is refreshed afterwards, since this account may have been on its factory
    // password.
    if (!manager->modifyAccountInfoPassword(name, dialog.getNewPassword())) {
        warn(this, lanStr(textrow::kPasswordNotStored));
        return;
    }
    showFactoryNote();
    if (!manager->modifyAccountInfoAlias(name, dialog.getNewAlias()))
        warn(this, lanStr(kRowAccountNotStored));
}

void AccountManagerDlg::setRights(QWidget* cell)
{
    const QString name = nameOfRow(cell);
    if (name.isEmpty())
        return;
    AccountManager* manager = AccountManager::getInstance();
    const AccountInfo info = manager->getAccountInfoFromName(name);
    PermissionSettingDlg dialog(name, info.permissions, nullptr);
    // Rights are stored only on accept. A false from setAccuntPermission leaves the list unchanged
    // and shows the not-stored text.
    if (_hold.exec(dialog) == QDialog::Accepted && !manager->setAccuntPermission(name, dialog.save()))
        warn(this, lanStr(kRowAccountNotStored));
}

void AccountManagerDlg::deleteAccount(QWidget* cell)
{
    // The question comes first and _hold.holds() is checked after it, because the screen may have
    // been let go while the box was open. In that case nothing is deleted.
    if (!askYes(this, tr("确定要删除该账号吗？")) || !_hold.holds())
        return;
    const QString name = nameOfRow(cell);
    if (name.isEmpty())
        return;
    // The row goes once the account is gone from the store: a row removed
    // for an account that stays would come back at the next opening.
    if (!AccountManager::getInstance()->deleteAccountInfo(name)) {
        warn(this, lanStr(kRowAccountNotStored));
        return;
    }
    // The row is found again by its cell, since it may have moved.
    QTableWidget* accounts = table();
    for (int row = 0; row < accounts->rowCount(); ++row) {
        if (accounts->cellWidget(row, kColActions) == cell) {
            accounts->removeRow(row);
            break;
        }
    }
}

void AccountManagerDlg::editLoginSettings()
{
    AccountManager* manager = AccountManager::getInstance();
    ValueParamDlg dialog(nullptr);
    // The face box is disabled before init, so init leaves it unchecked while the models are
    // missing.
    if (!manager->faceLoginAvailable())
        dialog.setFaceUnavailable(manager->faceUnavailableText());
    dialog.init(manager->getValueParamsToJson());
    // PIN changes act while the settings dialog is still open, and they stand whether the settings
    // are then confirmed or cancelled.
    connect(&dialog, &ValueParamDlg::sigChangePin, this, &AccountManagerDlg::changePin);
    if (_hold.exec(dialog) == QDialog::Accepted) {
        QJsonObject object;
        dialog.save(object);
        // With save set, the manager keeps its old settings when the store refuses the new ones.
        if (!manager->setValueParamsFromJson(object, true))
            warn(this, lanStr(kRowSettingsNotStored));
    }
}

void AccountManagerDlg::changePin(const QString& account)
{
    ModifyPinDlg dialog(nullptr);
    if (_hold.exec(dialog) != QDialog::Accepted)
        return;
    // The PIN goes through the same password call as account passwords, for the built-in account
    // named by the button.
    if (!AccountManager::getInstance()->modifyAccountInfoPassword(account, dialog.getNewPin()))
        warn(this, lanStr(textrow::kPasswordNotStored));
    // Refreshed even after a refusal, from the manager's own list.
    showFactoryNote();
}

void AccountManagerDlg::editFeatureSettings()
{
    AccountManager* manager = AccountManager::getInstance();
    FeatureParamDlg dialog(nullptr);
    dialog.init(manager->getFeatureParamsToJson());
    if (_hold.exec(dialog) == QDialog::Accepted) {
        QJsonObject object;
        dialog.save(object);
        if (!manager->setFeatureParamsFromJson(object, true))
            warn(this, lanStr(kRowSettingsNotStored));
    }
}

void AccountManagerDlg::createAccount()
{
    NewAccountDlg dialog(nullptr);
    if (_hold.exec(dialog) != QDialog::Accepted)
        return;
    // Carries the typed password, which addAccountInfo receives as part of the new account.
    const AccountInfo info = dialog.getAccountInfo();
    AccountManager* manager = AccountManager::getInstance();
    if (!manager->addAccountInfo(info)) {
        warn(this, lanStr(kRowAccountNotStored));
        return;
    }
    // The row shows what the manager holds now (its stored form).
    addRecord(table(), manager->getAccountInfoFromName(info.name));
}

void AccountManagerDlg::enrolFace(QWidget* cell)
{
    AccountManager* manager = AccountManager::getInstance();
    const QString name = nameOfRow(cell);
    if (name.isEmpty())
        return;
    // A name from an older file may not fit the rule a new one must meet:
    // its snapshot would leave "account".
    const QString snapshot = AccountManager::faceSnapshotPath(name);
    if (snapshot.isEmpty()) {
        qCWarning(lcAccountDialogs) << "no face enrolment for the account name" << name;
        warn(this, lanStr(textrow::kUnsafeAccountName));
        return;
    }
    // Checked in order: a usable snapshot path, then a face camera, then the face models. Each has
    // its own warning, and all come before anything is opened.
    if (!manager->faceCamera) {
        warn(this, tr("未识别到相机，请切换登录方式"));
        return;
    }
    if (!manager->faceLoginAvailable()) {
        warn(this, manager->faceUnavailableText());
        return;
    }
    // The snapshot's folder is passed to makeOwnerOnlyFolder before any snapshot can be written
    // into it.
    makeOwnerOnlyFolder(QFileInfo(snapshot).absolutePath());

    AccountFaceRecognizeDlg dialog(this);
    // The dialog is put in enrolment mode and given the snapshot path before the camera starts.
    dialog.setRegizeterMode(true);
    dialog.updateRegister(snapshot);
    manager->cameraOpen();

    // Every connection here has the dialog as sender, receiver or context, so each one ends when
    // the dialog is destroyed as this function returns.
    connect(&dialog, &AccountFaceRecognizeDlg::sigRecognizeImage, manager,
            &AccountManager::slotfaceRecognize);
    // Face positions come through a queued connection, so they reach the dialog from the event
    // loop.
    connect(manager->faceRecognize, &FaceRecognize::sigFacePosition, &dialog,
            &AccountFaceRecognizeDlg::slotFacePosition, Qt::QueuedConnection);
    connect(manager->faceCamera, &CameraInterface::sigCaptureCompleted, &dialog,
            &AccountFaceRecognizeDlg::slotCaptureCompleted);
    // Each recognition result goes to enrolFaceResult with this row's account name. That call
    // stores a face, or shows a hint in the dialog when none was found.
    connect(manager->faceRecognize, &FaceRecognize::sigRecognizeData, &dialog,
            [manager, name, &dialog](QVector<double> descriptors, QVector<QRect> positions,
                                     cv::Mat frame) {
                manager->enrolFaceResult(name, &dialog, descriptors, positions, frame);
            });
    connect(&dialog, &AccountFaceRecognizeDlg::sigDeleteFace, &dialog, [this, manager, name, snapshot, &dialog] {
        // The question may be answered after the screen was let go.
        if (!askYes(&dialog, tr("确定要删除该账号人脸数据吗？")) || !_hold.holds())
            return;
        // The stored face data is removed first. The snapshot file is deleted and the view updated
        // only once the store has taken the change.
        if (!manager->modifyAccountInfoFaceData(name, QVector<double>())) {
            warn(&dialog, lanStr(kRowAccountNotStored));
            return;
        }
        QFile::remove(snapshot);
        dialog.updateRegister(snapshot);
    });

    // Runs until the dialog closes. The camera is closed afterwards, whatever the result.
    _hold.exec(dialog);
    manager->cameraClose();
}

void AccountManagerDlg::editCameraSettings()
{
    AccountManager* manager = AccountManager::getInstance();
    CameraInterface* camera = manager->faceCamera;
    if (!camera) {
        warn(this, tr("未识别到相机，无法设置"));
        return;
    }
    CameraParamDlg dialog(nullptr);
    // Frames reach the dialog while it is open. The camera opens when the dialog is shown and
    // closes when it finishes, by either accept or reject.
    connect(camera, &CameraInterface::sigCaptureCompleted, &dialog,
            &CameraParamDlg::slotCaptureCompleted);
    connect(&dialog, &QDialog::finished, manager, &AccountManager::cameraClose);
    connect(&dialog, &CameraParamDlg::dialogShown, manager, &AccountManager::cameraOpen);
    // Each value acts on the camera at once, so the picture shows it.
    connect(&dialog, &CameraParamDlg::valueChange, &dialog, [camera](QString key, int value) {
        if (key == QLatin1String("exposeTime")) {
            // Exposure goes to the camera twice: once as a parameter and once through its own
            // setter.
            camera->SetParams(QVariant(value), SET_PARAM_EXPOSE_TIME);
            camera->SetExposeTime(value);
        } else if (key == QLatin1String("adjustPlus")) {
            camera->SetAdjustPlus(value);
        } else if (key == QLatin1String("sharp")) {
            camera->SetSharp(value);
        } else if (key == QLatin1String("contrast")) {
            camera->SetContrast(value);
        } else if (key == QLatin1String("gamma")) {
            camera->SetGamma(value);
        }
    });
    // The stored values are loaded after the handlers are connected.
    dialog.init(manager->getCameraParamsToJson());
    if (_hold.exec(dialog) == QDialog::Accepted) {
        QJsonObject object;
        dialog.save(object);
        // The camera took the previews; it opens with the stored values next time.
        if (!manager->setCameraParamsFromJson(object, true))
            warn(this, lanStr(kRowSettingsNotStored));
    }
}

// The screen gets a copy of accountInfos, which only fills its table. Every change it makes goes
// through the manager's own calls.
void AccountManager::showManagerDlg()
{
    // The screen holds for the account current now and closes itself once
    // another is.
    AccountManagerDlg dialog(accountInfos, nullptr);
    dialog.setFixedSize(AccountManagerDlg::kWidth, AccountManagerDlg::kHeight);
    dialog.exec();
}
