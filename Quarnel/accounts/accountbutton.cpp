/*
 * The account button's code: the constructor styles it, and init fixes its size, creates five menu
 * entries (each showing a label as its widget) and wires clicks, entries and the manager's
 * SigLogIn signal. resetAccount rebuilds the menu for the current account's type on every login
 * signal, logout and successful switch. The password and new-account entries run their dialogs
 * through an AccountHold and show a WarnBox when the manager does not store the result. init must
 * run before resetAccount, as the entry pointers are null until then.
 */
#include "accountbutton.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidgetAction>

#include "accounthold.h"
#include "accountmanager_dialogs.h"
#include "dialog.h"
#include "globals.h"
#include "textrows.h"

namespace {

// Text row that lanStr shows when addAccountInfo refuses the new account.
constexpr int kRowAccountNotStored = 760;

// %1 is the font size, filled in by the constructor.
const char kButtonSheet[] =
    "QPushButton{outline:0px;border:none;font-size:%1px;color:#ffffff;background: "
    "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 "
    "#ff9900);border-radius: 8px;}QPushButton:checked{color:#ffffff;background: "
    "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 "
    "#ff9900);}QPushButton:pressed{color:white;background-color:#322f2f;}QPushButton:disabled "
    "{  background-color: gray;   color: white; }";

const char kEntrySheet[] =
    "QLabel {   font-size:27px;   background-color: white;   padding: 0px;   margin: 0px;   "
    "border: 1px solid black;}QLabel:hover {   background-color: lightblue;   color: white;}";

}  // namespace

AccountButton::AccountButton(QWidget* parent)
    : QPushButton(parent)
{
    // With kFontPixels at 27 the sheet reads "font-size:27px".
    setStyleSheet(QString::fromLatin1(kButtonSheet).arg(kFontPixels));
    setAttribute(Qt::WA_StyledBackground);
}

void AccountButton::init(int width, int height)
{
    // The size is set before the entries are made, because addAction sizes each label from width()
    // and height(); a width of 200 gives labels 194 pixels wide.
    setFixedSize(width, height);
    AccountManager* manager = AccountManager::getInstance();
    connect(this, &QPushButton::clicked, this, [this] {
        // With a menu the press opens it; only a button without one logs in.
        if (!menu())
            AccountManager::getInstance()->login(OperateAction::switchAccount, true);
    });
    // Each login signal rebuilds the menu from the newly logged-in account.
    connect(manager, &AccountManager::SigLogIn, this, &AccountButton::resetAccount);

    // The entries are children of the member menu, so they are deleted along with the button.
    _switchAccount = new QWidgetAction(&_menu);
    _changePassword = new QWidgetAction(&_menu);
    _manageAccounts = new QWidgetAction(&_menu);
    _createAccount = new QWidgetAction(&_menu);
    _logout = new QWidgetAction(&_menu);
    addAction(_switchAccount, tr("切换账号"));
    addAction(_changePassword, tr("修改密码"));
    addAction(_manageAccounts, tr("账号管理"));
    addAction(_createAccount, tr("创建新账号"));
    addAction(_logout, tr("登出账号"));

    connect(_switchAccount, &QAction::triggered, this, &AccountButton::switchAccount);
    connect(_changePassword, &QAction::triggered, this, &AccountButton::changePassword);
    connect(_manageAccounts, &QAction::triggered, this, &AccountButton::manageAccounts);
    connect(_createAccount, &QAction::triggered, this, &AccountButton::createAccount);
    connect(_logout, &QAction::triggered, this, &AccountButton::logoutAccount);
}

void AccountButton::addAction(QWidgetAction* action, QString text)
{
    auto* label = new QLabel(text, this);
    label->setFixedSize(width() - 6, height());
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromLatin1(kEntrySheet));
    action->setDefaultWidget(label);
}

void AccountButton::resetAccount(AccountInfo info)
{
    // All five entries are removed first, so repeated calls never add an entry twice.
    for (QWidgetAction* entry :
         {_switchAccount, _manageAccounts, _logout, _changePassword, _createAccount}) {
        _menu.removeAction(entry);
    }
    setText(info.name);

    // The order of the addAction calls is the order of the menu. An operator gets "create" only
    // with the newAccount permission; any other type gets no entries.
    switch (info.accounttype) {
    case operatorAccount:
        _menu.addAction(_logout);
        _menu.addAction(_switchAccount);
        if (info.getPermissionByObjectName(getPermissionNameByEnum(newAccount)))
            _menu.addAction(_createAccount);
        _menu.addAction(_changePassword);
        break;
    case adminAccount:
        _menu.addAction(_logout);
        _menu.addAction(_switchAccount);
        _menu.addAction(_changePassword);
        _menu.addAction(_manageAccounts);
        break;
    case manufacturerAccount:
        _menu.addAction(_logout);
        _menu.addAction(_switchAccount);
        _menu.addAction(_manageAccounts);
        break;
    default:
        break;
    }
    // Same three types as the switch; for any other type the menu is cleared, so a click runs the
    // login lambda in init instead.
    const bool hasMenu = info.accounttype == operatorAccount || info.accounttype == adminAccount
                         || info.accounttype == manufacturerAccount;
    setMenu(hasMenu ? &_menu : nullptr);
}

void AccountButton::switchAccount()
{
    AccountManager* manager = AccountManager::getInstance();
    // The menu is rebuilt only when the login call reports success.
    if (manager->login(OperateAction::switchAccount, true))
        resetAccount(manager->curAccountInfo);
}

void AccountButton::changePassword()
{
    AccountManager* manager = AccountManager::getInstance();
    // The name is taken before the dialog, so the password is stored for the account that was
    // current when the dialog opened.
    const QString name = manager->curAccountInfo.name;
    ModifyPasswordDlg dialog(name, nullptr);
    AccountHold hold;
    hold.take();
    // A cancelled dialog does nothing; the warning appears only when an accepted password fails to
    // store.
    if (hold.exec(dialog) == QDialog::Accepted
        && !manager->modifyAccountInfoPassword(name, dialog.getNewPassword())) {
        WarnBox box(nullptr);
        box.setText(lanStr(textrow::kPasswordNotStored));
        box.exec();
    }
}

void AccountButton::manageAccounts()
{
    AccountManager::getInstance()->showManagerDlg();
}

void AccountButton::createAccount()
{
    NewAccountDlg dialog(nullptr);
    // Opened with the right of the account current now, for that login only.
    AccountHold hold;
    hold.take();
    if (hold.exec(dialog) == QDialog::Accepted && !AccountManager::getInstance()->addAccountInfo(dialog.getAccountInfo())) {
        WarnBox box(nullptr);
        box.setText(lanStr(kRowAccountNotStored));
        box.exec();
    }
}

void AccountButton::logoutAccount()
{
    AccountManager* manager = AccountManager::getInstance();
    // Whatever account the manager holds after logout decides the new text and menu.
    manager->logout();
    resetAccount(manager->curAccountInfo);
}
