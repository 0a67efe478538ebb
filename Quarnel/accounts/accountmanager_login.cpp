// Login: the manager's `login` and its two password logins, and the three
// login dialogs.

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

#include "accountmanager_login.h"

#include "accountdialogparts.h"
#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "globals.h"
#include "textrows.h"

namespace {

using accountdialogs::centredRow;
using accountdialogs::dialogButton;

constexpr int kRowLoginHeld = 740;      // "请%1秒后再试"
constexpr int kRowPasswordDialog = 742; // the name-and-password login, in the records
constexpr int kRowPinDialog = 743;      // the password-only login, in the records
constexpr int kPasswordType = 5;        // digit keypad
const QSize kButtonSize(180, 70);
constexpr int kFieldHeight = 50;
constexpr int kJapanese = 3;

// Both password dialogs get their field width here: 420 pixels when gLan equals kJapanese, 350
// otherwise.
int passwordFieldWidth() { return gLan == kJapanese ? 420 : 350; }

// Manufacturer codes: the low byte names the manufacturer's category.
bool isManufacturerCode(int code) { return (code & 0xff) == 8; }

// Caption to the left of a field. The caller sets the width (180 in the name-and-password dialog,
// 100 in the password-only one). The height is the shared 50-pixel field height, so caption and
// field line up in one row.
QLabel* captionLabel(const QString& text, int width, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(width, kFieldHeight);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

// Masked input with the shared height and the language-dependent width. `pixels` is the font size:
// 30 in the name-and-password dialog, 27 in the password-only one. The first argument to Edit's
// constructor is kPasswordType.
Edit* makePasswordField(QWidget* parent, int pixels)
{
    auto* field = new Edit(kPasswordType, parent, 0);
    field->setEchoMode(QLineEdit::Password);
    QFont f = field->font();
    f.setPixelSize(pixels);
    field->setFont(f);
    field->setFixedSize(passwordFieldWidth(), kFieldHeight);
    return field;
}

// The row is built without a parent; it becomes owned once the caller adds it to the dialog's
// layout.
QHBoxLayout* confirmCancelRow(QWidget* confirm, QWidget* cancel)
{
    auto* row = new QHBoxLayout;
    row->addWidget(confirm);
    row->addWidget(cancel);
    return row;
}

}  // namespace

// ---- AccountPassWordDlg ----

AccountPassWordDlg::AccountPassWordDlg(QWidget* parent)
    : Dialog(parent),
      _confirm(dialogButton(lanStr(textrow::kConfirm), kButtonSize, this)),
      _cancel(dialogButton(lanStr(textrow::kCancel), kButtonSize, this)),
      _accounts(new QComboBox(this)),
      _password(makePasswordField(this, 30)),
      _prompt(tr("请输入密码！"))
{
    // Centres the 800 by 370 dialog on the display by taking half its size off the middle. For a
    // display 1920 wide, x is 960 - 400 = 560.
    setGeometry(gShowW / 2 - 400, gShowH / 2 - 185, 800, 370);
    const QString labelStyle =
        QStringLiteral("QLabel{outline:  0px;border:   none;font-size:%1px;color:    yellow;}").arg(40);

    QFont boxFont = _accounts->font();
    boxFont.setPixelSize(30);
    _accounts->setFont(boxFont);
    _accounts->setFixedSize(350, kFieldHeight);
    // The popup gets its own QListView so that the QListView::item min-height rule below applies
    // to the list entries, and so the entries use the same 30-pixel font as the box.
    auto* list = new QListView(_accounts);
    list->setFont(boxFont);
    _accounts->setView(list);
    _accounts->setStyleSheet(QStringLiteral("QListView::item { min-height: %1px; }").arg(50)
                             + QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));

    _password->setPlaceholderText(_prompt);

    auto* accountRow = centredRow(captionLabel(tr("账号"), 180, labelStyle, this), _accounts);
    auto* passwordRow = centredRow(captionLabel(tr("密码"), 180, labelStyle, this), _password);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(accountRow);
    layout->addSpacing(30);
    layout->addLayout(passwordRow);
    layout->addSpacing(30);
    layout->addLayout(confirmCancelRow(_confirm, _cancel));
    layout->setContentsMargins(20, 50, 20, 50);

    // Confirm only emits SigCheckPassWork and the dialog checks nothing itself. The handler
    // connected in AccountManager::loginByPassword decides, and it calls accept when the login
    // holds.
    connect(_confirm, &QPushButton::clicked, this, &AccountPassWordDlg::SigCheckPassWork);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // After the field is emptied, SlotTextChanged puts _prompt back in place of whatever hint was
    // showing.
    connect(_password, &QLineEdit::textChanged, this, &AccountPassWordDlg::SlotTextChanged);
    // Focusing the field again wipes any partial entry and replaces an error or wait hint with the
    // normal prompt.
    connect(_password, &Edit::focusIn, this, &AccountPassWordDlg::restartEntry);
}

void AccountPassWordDlg::restartEntry()
{
    _password->clear();
    _password->setPlaceholderText(_prompt);
}

// Skipping the junior admin name keeps it out of this list; loginByStaticPassword offers it as a
// candidate instead.
void AccountPassWordDlg::addAccountItems(QStringList names)
{
    for (const QString& name : names)
        if (name != QLatin1String(AccountManager::kJuniorAdminName))
            _accounts->addItem(name);
    _accounts->setCurrentIndex(0);
}

AccountInfo AccountPassWordDlg::getInfo() const
{
    AccountInfo info;
    info.reset();
    // currentText() is empty when the box has no items, for example when every name given was
    // "_admin".
    info.name = _accounts->currentText();
    info.password = _password->text();
    return info;
}

// Only the empty case matters, because a placeholder shows only in an empty field. Emptying the
// field, whether by typing or by clear(), brings the prompt back.
void AccountPassWordDlg::SlotTextChanged(const QString& text)
{
    if (text.isEmpty())
        _password->setPlaceholderText(_prompt);
}

// Connected to sigWrongPassWord only for the lifetime of the dialog in loginByPassword.
void AccountPassWordDlg::SlotWrongPassWord()
{
    // Clearing comes first: clear() emits textChanged with an empty text, which sets _prompt.
    // Setting the hint afterwards keeps the hint visible. In the other order the prompt would
    // overwrite it.
    _password->clear();
    _password->setPlaceholderText(lanStr(textrow::kWrongPassword));
}

// The seconds fill the %1 of row 740; for example, 30 gives that row with 30 in place. Any partial
// entry is dropped.
void AccountPassWordDlg::SlotLoginHeld(int seconds)
{
    _password->clear();
    _password->setPlaceholderText(lanStr(kRowLoginHeld).arg(seconds));
}

// ---- AccountStaticPasswordDlg ----

AccountStaticPasswordDlg::AccountStaticPasswordDlg(QWidget* parent)
    : Dialog(parent),
      _confirm(dialogButton(lanStr(textrow::kConfirm), kButtonSize, this)),
      _cancel(dialogButton(lanStr(textrow::kCancel), kButtonSize, this)),
      _password(makePasswordField(this, 27)),
      _prompt(tr("请输入密码！"))
{
    // Centred like the name-and-password dialog, but 750 wide, so x is gShowW / 2 - 375.
    setGeometry(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370);
    _password->setPlaceholderText(_prompt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(centredRow(
        captionLabel(tr("密码"), 100, QStringLiteral("QLabel{outline:0px;border:none;font-size:40px;color:yellow;}"),
                     this),
        _password));
    // This layout sets no spacing or margins; Qt's defaults apply.
    layout->addLayout(confirmCancelRow(_confirm, _cancel));

    connect(_confirm, &QPushButton::clicked, this, &AccountStaticPasswordDlg::SigCheckPassWork);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_password, &QLineEdit::textChanged, this, &AccountStaticPasswordDlg::SlotTextChanged);
    connect(_password, &Edit::focusIn, this, &AccountStaticPasswordDlg::restartEntry);
}

void AccountStaticPasswordDlg::restartEntry()
{
    _password->clear();
    _password->setPlaceholderText(_prompt);
}

QString AccountStaticPasswordDlg::getPassword() const { return _password->text(); }

// The text also becomes _prompt, so later restores (an emptied field, refocusing) show it instead
// of the default prompt. loginByStaticPassword uses this for manufacturer codes.
void AccountStaticPasswordDlg::setDefaultPlaceholderText(QString text)
{
    _prompt = text;
    _password->setPlaceholderText(_prompt);
    _password->update();
}

void AccountStaticPasswordDlg::SlotTextChanged(const QString& text)
{
    if (text.isEmpty())
        _password->setPlaceholderText(_prompt);
}

void AccountStaticPasswordDlg::SlotWrongPassWord()
{
    _password->clear();
    // This dialog shows its own translated text, where the name-and-password dialog uses a shared
    // text row.
    _password->setPlaceholderText(tr("密码错误，请重新输入"));
}

void AccountStaticPasswordDlg::SlotLoginHeld(int seconds)
{
    _password->clear();
    _password->setPlaceholderText(lanStr(kRowLoginHeld).arg(seconds));
}

// ---- LoginSelectDlg ----

LoginSelectDlg::LoginSelectDlg(QWidget* parent) : Dialog(parent), label(new QLabel(tr("请验证人脸或输入密码登录"), this))
{
    // Fixed at 750 by 300 and not positioned here. The 200-pixel label leaves about 100 pixels for
    // the button row.
    setFixedSize(750, 300);
    QFont f = label->font();
    f.setPixelSize(35);
    label->setFont(f);
    label->setFixedHeight(200);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel{color:red;}"));

    auto* face = dialogButton(tr("人脸"), kButtonSize, this);
    auto* password = dialogButton(tr("密码"), kButtonSize, this);
    auto* leave = dialogButton(tr("退出"), kButtonSize, this);
    // loginWay is set before accept(), so when exec() returns 1 the caller reads the chosen way.
    // Leaving through reject keeps loginWay at 0.
    connect(face, &QPushButton::clicked, this, [this] {
        loginWay = kFaceWay;
        accept();
    });
    connect(password, &QPushButton::clicked, this, [this] {
        loginWay = kPasswordWay;
        accept();
    });
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(20, 10, 20, 30);
    buttonRow->addWidget(face);
    buttonRow->addWidget(password);
    buttonRow->addWidget(leave);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addLayout(buttonRow);
}

// ---- AccountManager: login ----

bool AccountManager::login(OperateAction action, bool userLogin)
{
    const int code = static_cast<int>(action);
    // An action with the noneAction code needs no right and passes without any dialog.
    if (code == noneAction)
        return true;
    // If the current account already holds the operation's right, no login is needed.
    // switchAccount always asks, because its point is a new login.
    if (code != switchAccount && curAccountInfo.getPermissionByObjectName(getPermissionNameByEnum(action)))
        return true;

    // Held true while any login dialog is up. Every path below reaches the reset before the single
    // return.
    logining = true;
    bool result = false;
    // loginByFaceRecognize may set usePassword. In that case the password dialog's result replaces
    // the face result.
    const auto faceThenPassword = [&] {
        bool usePassword = false;
        bool ok = loginByFaceRecognize(action, usePassword);
        if (usePassword)
            ok = loginByPassword(action);
        return ok;
    };
    // A login that is not a user login goes only to the password-only dialog of the built-in
    // accounts.
    if (!userLogin) {
        result = loginByStaticPassword(action);
    } else if (!isUseFace || !faceLoginAvailable()) {
        // Without the face models the password way serves, whatever the
        // settings say; they are kept for when the models come.
        result = loginByPassword(action);
    } else if (isUsePWD) {
        LoginSelectDlg select(nullptr);
        // Reaching here while someone is logged in, for anything but a switch, means the check
        // above found their rights short, so the prompt says so.
        if (code != switchAccount && isLogin())
            select.label->setText(tr("该账号权限不足，请登录其他账号再进行操作"));
        // exec() returns 1 only through a face or password button. "退出" rejects, leaving result
        // false.
        if (select.exec() == 1) {
            if (select.loginWay == LoginSelectDlg::kPasswordWay)
                result = loginByPassword(action);
            else if (select.loginWay == LoginSelectDlg::kFaceWay)
                result = faceThenPassword();
        }
    } else if (!getAccountInfoFromName(QLatin1String(kAdminName)).faceData.isEmpty()) {
        // The password choice is off and the admin has a face enrolled, so face recognition comes
        // straight away, with the password as its fallback.
        result = faceThenPassword();
    } else {
        ChooseBox box(nullptr, 750, 370);
        box.setText(tr("管理员未进行人脸注册，\n请管理员先通过密码登录进行注册"));
        box.exec();
        // Without an admin face, a face-only login cannot work. Only a switch of account then
        // falls back to the built-in admin or manufacturer password; any other operation returns
        // false.
        if (code == switchAccount)
            result = loginByStaticPassword(adminOrManufacturer);
    }
    logining = false;
    return result;
}

bool AccountManager::loginByPassword(OperateAction action)
{
    AccountPassWordDlg dialog(nullptr);
    // The list offers the names from getAccountNames(operatorAccount), minus "_admin".
    dialog.addAccountItems(getAccountNames(operatorAccount));
    // These connections end with the dialog: it is a local object, and Qt drops connections whose
    // receiver is destroyed.
    connect(this, &AccountManager::sigWrongPassWord, &dialog, &AccountPassWordDlg::SlotWrongPassWord);
    connect(this, &AccountManager::sigLoginHeld, &dialog, &AccountPassWordDlg::SlotLoginHeld);
    // Runs on each confirm. Returning without accept() keeps the dialog open for another try.
    connect(&dialog, &AccountPassWordDlg::SigCheckPassWork, &dialog, [this, &dialog, action] {
        const AccountInfo entered = dialog.getInfo();
        // Choosing the account that is already current is ignored, and so is a failed verifyInfo;
        // either way the dialog stays open. Row 742 is handed to verifyInfo as the name of this
        // dialog.
        if (entered.name == curAccountInfo.name || !verifyInfo(entered, lanStr(kRowPasswordDialog)))
            return;
        const AccountInfo account = getAccountInfoFromName(entered.name);
        // A switch of account accepts any verified account. Any other operation needs the stored
        // account, not the entered record, to hold the operation's right.
        if (static_cast<int>(action) == switchAccount
            || account.getPermissionByObjectName(getPermissionNameByEnum(action))) {
            dialog.accept();
            setCurAccountInfo(account);
            return;
        }
        // Without the right a warning shows and the dialog stays open, so another account can be
        // chosen.
        WarnBox box(&dialog);
        box.setText(tr("该账号(%1)没有此操作的权限，\n请选择其他账号").arg(entered.name));
        box.exec();
    });
    return dialog.exec() == 1;
}

bool AccountManager::loginByStaticPassword(OperateAction action)
{
    const int code = static_cast<int>(action);
    AccountStaticPasswordDlg dialog(nullptr);
    // Manufacturer codes change the prompt for the whole dialog, because setDefaultPlaceholderText
    // also stores it as _prompt.
    if (isManufacturerCode(code))
        dialog.setDefaultPlaceholderText(tr("请输入厂家参数"));
    connect(this, &AccountManager::sigWrongPassWord, &dialog, &AccountStaticPasswordDlg::SlotWrongPassWord);
    connect(this, &AccountManager::sigLoginHeld, &dialog, &AccountStaticPasswordDlg::SlotLoginHeld);
    connect(&dialog, &AccountStaticPasswordDlg::SigCheckPassWork, &dialog, [this, &dialog, code, action] {
        const QString password = dialog.getPassword();
        // Builds a bare record holding only name, type and entered password; the stored account is
        // fetched only after a match.
        const auto candidate = [&](const char* name, int role) {
            AccountInfo info;
            info.name = QLatin1String(name);
            info.accounttype = role;
            info.password = password;
            return info;
        };
        // The candidates depend on the code and the current account. With adminOrManufacturer and
        // someone other than root current, the list is admin then root. With an ordinary operation
        // and "_admin" current, it is root alone.
        QVector<AccountInfo> candidates;
        if (code == adminOrManufacturer)
            candidates << candidate(kAdminName, adminAccount);
        // "_admin" is skipped while it is current, so its holder can still
        // reach the manufacturer's operations with the manufacturer's password.
        else if (!isManufacturerCode(code) && curAccountInfo.name != QLatin1String(kJuniorAdminName))
            candidates << candidate(kJuniorAdminName, juniorAdminAccount);
        if (curAccountInfo.name != QLatin1String(kRootName))
            candidates << candidate(kRootName, manufacturerAccount);
        // verifyInfos returns an index into `candidates`, or a negative value when nothing
        // matched; in that case the dialog stays open. Row 743 names this dialog.
        const int matched = verifyInfos(candidates, lanStr(kRowPinDialog));
        if (matched < 0)
            return;
        const QString accepted = candidates.at(matched).name;
        // The permission check below uses this stored record. adminOrManufacturer and
        // switchAccount skip that check.
        const AccountInfo account = getAccountInfoFromName(accepted);
        // A known built-in password is not enough when that account's rights
        // were narrowed: it must hold the right of the operation.
        if (code != adminOrManufacturer && code != switchAccount
            && !account.getPermissionByObjectName(getPermissionNameByEnum(action))) {
            WarnBox box(&dialog);
            box.setText(tr("该账号(%1)没有此操作的权限，\n请选择其他账号").arg(accepted));
            box.exec();
            return;
        }
        // This path switches the account step by step itself — serial, current account, accept,
        // SigLogIn, announce — where loginByPassword hands the account to setCurAccountInfo.
        raiseAccountSerial();
        curAccountInfo = account;
        dialog.accept();
        emit SigLogIn(curAccountInfo);
        announce(curAccountInfo, true);
    });
    return dialog.exec() == 1;
}
