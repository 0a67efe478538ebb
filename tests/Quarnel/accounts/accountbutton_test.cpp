/*
 * Drives the status-strip AccountButton through the shared AccountManager fixture. Each test logs
 * an account in or out through the manager, then checks the button's text, whether it carries a
 * menu, and what the menu's entries open. The fixture builds a 1920×200 strip that owns the
 * button, so resetting the strip destroys the button as well. Menu entries are picked through
 * choose(), which registers a whenShown callback for the QMenu before tapping the button. Dialogs
 * that an entry opens are filled in the same way, by callbacks registered before the tap that
 * opens them.
 */
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QWidgetAction>

#include <gtest/gtest.h>

#include "accountbutton.h"
#include "accountmanager.h"
#include "accountmanager_dialogs.h"
#include "accountmanager_login.h"
#include "accountscreentest.h"
#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "passwordhash.h"
#include "stationclock.h"
#include "testsupport.h"
#include "waitfor.h"

namespace {

using qntest::tap;
using qntest::typeDigits;
using qntest::whenShown;

class AccountButtonTest : public qntest::AccountScreenTest
{
protected:
    void SetUp() override
    {
        AccountScreenTest::SetUp();
        // As the status strip places it.
        strip = std::make_unique<QWidget>();
        strip->setGeometry(0, 0, 1920, 200);
        // Parented to strip, so the button is deleted together with the strip and is never deleted
        // on its own; accountButton is only a borrowed pointer.
        accountButton = new AccountButton(strip.get());
        // Starts with the not-logged-in text, which
        // ClickWithoutMenuLogsInByTouchesAndCancelChangesNothing checks before any login.
        accountButton->setText(gStrAccounNoneName);
        // The 200×75 given here is the size that MenuFollowsTheRoleOfTheLoggedInAccount expects
        // still to hold after every role change.
        accountButton->init(200, 75);
        accountButton->move(700, 100);
        // A fatal failure inside SetUp makes gtest skip the test body, so no test runs against a
        // strip that could not be shown active.
        ASSERT_TRUE(showActive(strip.get()));
    }
    void TearDown() override
    {
        // Destroying strip takes the button with it before the base fixture's own teardown runs.
        strip.reset();
        AccountScreenTest::TearDown();
    }

    // The texts of the menu's entries, top to bottom.
    QStringList entries()
    {
        QStringList texts;
        for (QAction* a : accountButton->accountMenu()->actions()) {
            auto* entry = qobject_cast<QWidgetAction*>(a);
            // Any entry that is not a QWidgetAction holding a QLabel reads as "?", so an
            // unexpected kind of entry makes the equality checks fail instead of being skipped.
            auto* label = entry ? qobject_cast<QLabel*>(entry->defaultWidget()) : nullptr;
            texts << (label ? label->text() : QStringLiteral("?"));
        }
        return texts;
    }

    // Opens the menu with a press on the button and taps the entry `text`.
    void choose(const QString& text)
    {
        // Without a menu a tap opens the login instead, so the menu callback would never run.
        ASSERT_NE(accountButton->menu(), nullptr);
        // The entry is tapped inside the menu's own loop; on a loaded machine
        // that can come after the press returns, so wait for it here rather
        // than let it fire in a later test.
        auto tapped = std::make_shared<bool>(false);
        whenShown<QMenu>([text, tapped](QMenu* menu) {
            *tapped = true;
            // A menu rebuilt for a new account lays its entries out on its
            // next pass.
            QLabel* entry = nullptr;
            // Polls for up to 2000 ms for a visible label with exactly this text; if several
            // match, the last one found wins.
            qntest::waitFor([&] {
                for (QLabel* l : menu->findChildren<QLabel*>()) {
                    if (l->text() == text && l->isVisible())
                        entry = l;
                }
                return entry != nullptr;
            }, 2000);
            // An ASSERT inside the lambda returns only from the lambda: a missing entry skips the
            // tap, and choose still goes on to wait on tapped.
            ASSERT_NE(entry, nullptr) << text.toStdString();
            // The finger slides from the button onto the entry before it
            // lifts; a release where the menu popped up only closes it.
            QTest::mouseMove(entry);
            tap(entry);
            // Closing after the tap ends the menu's loop even when the entry's own action did not
            // close the menu.
            menu->close();
        });
        // After an entry's dialog closed, Qt's focus window can still be
        // that hidden dialog while no window holds the X focus (no window
        // manager under Xvfb). xcb then deactivates the application, and
        // QApplication closes every popup on that, so a menu opened just
        // before shut at once. Let the deactivation come first, as it would
        // before an operator's next tap.
        qntest::waitFor([] {
            const QWindow* focus = QGuiApplication::focusWindow();
            // Goes on once there is no focus window, the focus window is visible, or the
            // application has already gone inactive. The wait's result is ignored, so after 3000
            // ms the tap happens anyway.
            return !focus || focus->isVisible() || QGuiApplication::applicationState() != Qt::ApplicationActive;
        }, 3000);
        // The cursor is placed on the button's centre, so the later mouseMove onto the entry
        // starts from where the press happened.
        QCursor::setPos(accountButton->mapToGlobal(accountButton->rect().center()));
        tap(accountButton);
        // tapped is set as the callback starts, so this proves only that the menu appeared, not
        // that the entry was found and tapped.
        ASSERT_TRUE(qntest::waitFor([&] { return *tapped; })) << "the menu never showed: " << text.toStdString();
    }

    void loginAs(const QString& name)
    {
        // Goes through setCurAccountInfo, the same route MenuFollowsTheRoleOfTheLoggedInAccount
        // uses, so the button sees it as it sees any login. The name must already be in the
        // manager's store.
        manager->setCurAccountInfo(manager->getAccountInfoFromName(name));
    }

    static QString trButton(const char* source)
    {
        // Looked up in the AccountButton context, so the expected entry texts follow whichever
        // language is current.
        return QCoreApplication::translate("AccountButton", source);
    }

    std::unique_ptr<QWidget> strip;
    AccountButton* accountButton = nullptr;
};

// Every account made here has the password "24" and a permission tree reset after the role is set;
// mayCreate only turns on the child whose objectName is newAccount.
AccountInfo account(const QString& name, int role, bool mayCreate = false)
{
    AccountInfo info;
    info.reset();
    info.name = info.alias = name;
    info.accounttype = role;
    info.password = QStringLiteral("24");
    info.resetAllPermission();
    if (mayCreate) {
        // QJson values are copies: each changed child and category has to be written back with
        // replace, and the whole tree goes back through updatePermission, or the change would be
        // lost.
        QJsonArray tree = info.permissions;
        for (int i = 0; i < tree.size(); ++i) {
            QJsonObject category = tree.at(i).toObject();
            QJsonArray childs = category.value(QStringLiteral("childs")).toArray();
            for (int j = 0; j < childs.size(); ++j) {
                QJsonObject child = childs.at(j).toObject();
                if (child.value(QStringLiteral("objectName")).toString() == QLatin1String("newAccount"))
                    child.insert(QStringLiteral("value"), true);
                childs.replace(j, child);
            }
            category.insert(QStringLiteral("childs"), childs);
            tree.replace(i, category);
        }
        info.updatePermission(tree);
    }
    return info;
}

TEST_F(AccountButtonTest, MenuFollowsTheRoleOfTheLoggedInAccount)
{
    const QString out = trButton("登出账号");
    const QString sw = trButton("切换账号");
    const QString pw = trButton("修改密码");
    const QString manage = trButton("账号管理");
    const QString create = trButton("创建新账号");
    AccountInfo nobody;
    nobody.reset();
    struct Row
    {
        const char* row;
        AccountInfo info;
        QStringList menu;  // empty: no menu
    };
    // Rows run in order on one button, so each row also checks that the menu is rebuilt from the
    // previous account's. For example, the junior administrator (role 4) comes right after an
    // administrator menu and must drop it.
    const Row rows[] = {
        {"nobody", nobody, {}},
        {"operator", account("op", 1), {out, sw, pw}},
        {"operator who may create accounts", account("op2", 1, true), {out, sw, create, pw}},
        {"administrator", account("admin", 2), {out, sw, pw, manage}},
        {"junior administrator", account("_admin", 4), {}},
        {"manufacturer", account("root", 8), {out, sw, manage}},
        {"nobody again", nobody, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        // Through the manager's notice, as every login reaches the button.
        manager->setCurAccountInfo(r.info);
        EXPECT_EQ(accountButton->text(), r.info.name);
        if (r.menu.isEmpty()) {
            EXPECT_EQ(accountButton->menu(), nullptr);
        } else {
            // Whenever a menu is shown it is the button's single accountMenu object, reused from
            // row to row rather than replaced.
            EXPECT_EQ(accountButton->menu(), accountButton->accountMenu());
            EXPECT_EQ(entries(), r.menu);
        }
    }
    // The size set by init survives every role change above, whatever text the button shows.
    EXPECT_EQ(accountButton->size(), QSize(200, 75));
}

TEST_F(AccountButtonTest, EachRolesMenuFitsItsTextsInAllLanguages)
{
    const std::pair<const char*, AccountInfo> roles[] = {
        {"operator", account("operator1", 1, true)},
        {"admin", account("admin", 2)},
        {"manufacturer", account("root", 8)},
    };
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        // The entries take their texts when the button is made.
        strip = std::make_unique<QWidget>();
        strip->setGeometry(0, 0, 1920, 200);
        accountButton = new AccountButton(strip.get());
        accountButton->init(200, 75);
        accountButton->move(700, 100);
        strip->show();
        for (const auto& role : roles) {
            manager->setCurAccountInfo(role.second);
            checkScreen(accountButton, QStringLiteral("accountbutton_%1").arg(QLatin1String(role.first)));
            QMenu* menu = accountButton->accountMenu();
            // Popped up at the button's lower-left corner, as if it opened below the button.
            menu->popup(accountButton->mapToGlobal(QPoint(0, accountButton->height())));
            // A sanitizer build on busy cores shows it late.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, qntest::scaled(5000)));
            checkScreen(menu, QStringLiteral("accountmenu_%1").arg(QLatin1String(role.first)));
            // Closed before the next role so that only one menu is ever on screen when it is
            // captured.
            menu->close();
        }
        AccountInfo nobody;
        nobody.reset();
        manager->setCurAccountInfo(nobody);
        checkScreen(accountButton, QStringLiteral("accountbutton_nobody"));
    }
}

TEST_F(AccountButtonTest, ClickWithoutMenuLogsInByTouchesAndCancelChangesNothing)
{
    EXPECT_EQ(accountButton->text(), gStrAccounNoneName);
    EXPECT_EQ(accountButton->menu(), nullptr);

    // tap returns only after the login has closed, so all input is given from this callback,
    // registered beforehand.
    whenShown<AccountPassWordDlg>([](AccountPassWordDlg* login) { tap(login->cancelButton()); });
    tap(accountButton);
    EXPECT_EQ(accountButton->text(), gStrAccounNoneName);
    EXPECT_EQ(accountButton->menu(), nullptr);
    EXPECT_FALSE(manager->isLogin());

    whenShown<AccountPassWordDlg>([](AccountPassWordDlg* login) {
        // The login preselects admin, so typing the password alone logs in as admin.
        EXPECT_EQ(login->accountBox()->currentText(), QStringLiteral("admin"));
        typeDigits(login->passwordField(), QStringLiteral("9461"));
        tap(login->confirmButton());
    });
    tap(accountButton);
    EXPECT_EQ(manager->curAccountInfo.name, QStringLiteral("admin"));
    EXPECT_EQ(accountButton->text(), QStringLiteral("admin"));
    // Four entries, as in the administrator row of MenuFollowsTheRoleOfTheLoggedInAccount.
    EXPECT_EQ(entries().size(), 4);
}

TEST_F(AccountButtonTest, JuniorAdministratorHasNoMenuAndAClickOpensTheLogin)
{
    loginAs(QStringLiteral("_admin"));
    EXPECT_EQ(accountButton->text(), QStringLiteral("_admin"));
    EXPECT_EQ(accountButton->menu(), nullptr);
    bool opened = false;
    whenShown<AccountPassWordDlg>([&opened](AccountPassWordDlg* login) {
        opened = true;
        tap(login->cancelButton());
    });
    tap(accountButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(manager->curAccountInfo.name, QStringLiteral("_admin"));
}

TEST_F(AccountButtonTest, LogoutEntryLeavesTheButtonWithoutAccountOrMenu)
{
    loginAs(QStringLiteral("admin"));
    choose(trButton("登出账号"));
    EXPECT_FALSE(manager->isLogin());
    EXPECT_EQ(accountButton->text(), gStrAccounNoneName);
    EXPECT_EQ(accountButton->menu(), nullptr);
}

TEST_F(AccountButtonTest, ChangePasswordEntryNeedsTheOldPassword)
{
    loginAs(QStringLiteral("admin"));
    whenShown<ModifyPasswordDlg>([](ModifyPasswordDlg* change) {
        typeDigits(change->oldPasswordField(), QStringLiteral("1111"));
        typeDigits(change->passwordField(), QStringLiteral("86"));
        typeDigits(change->confirmField(), QStringLiteral("86"));
        // One message is expected for the wrong old password, and the dialog must stay open
        // afterwards.
        qntest::prompts().expectMessage();
        tap(qntest::KitScreenTest::buttonWithText(change, lanStr(121)));
        EXPECT_TRUE(change->isVisible());
        // Once the delay after that failure is over.
        BootClock::advance(1000);
        typeDigits(change->oldPasswordField(), QStringLiteral("9461"));
        tap(qntest::KitScreenTest::buttonWithText(change, lanStr(121)));
    });
    choose(trButton("修改密码"));
    // Only one message in all, so confirming with the right old password shows none.
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(357)});
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("admin"), QStringLiteral("86")));
    EXPECT_FALSE(manager->checkPassword(QStringLiteral("admin"), QStringLiteral("9461")));
}

TEST_F(AccountButtonTest, CreateAndManageEntriesOpenTheirDialogs)
{
    // This operator may create accounts, so its menu holds the create entry.
    manager->addAccountInfo(account("op", 1, true));
    loginAs(QStringLiteral("op"));
    whenShown<NewAccountDlg>([](NewAccountDlg* created) {
        created->accountField()->setText(QStringLiteral("newbie"));
        created->passwordField()->setText(QStringLiteral("5"));
        created->confirmField()->setText(QStringLiteral("5"));
        tap(qntest::KitScreenTest::buttonWithText(created, lanStr(121)));
    });
    choose(trButton("创建新账号"));
    // The account made from an operator's menu gets role 1.
    EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("newbie")).accounttype, 1);

    loginAs(QStringLiteral("admin"));
    // -1 marks that the manager dialog never showed; the callback overwrites it.
    int rows = -1;
    whenShown<AccountManagerDlg>([&rows](AccountManagerDlg* screen) {
        rows = screen->table()->rowCount();
        EXPECT_EQ(screen->size(), QSize(1600, 800));
        tap(qntest::KitScreenTest::buttonWithText(screen, QCoreApplication::translate("AccountManagerDlg", "退出")));
    });
    choose(trButton("账号管理"));
    ASSERT_TRUE(qntest::waitFor([&] { return rows != -1; })) << "the account manager never showed";
    EXPECT_EQ(rows, 3);  // admin, op, newbie
}

// The button's own account dialogs close unapplied once their account is
// logged out, by hand or automatically.
TEST_F(AccountButtonTest, ItsAccountDialogsCloseUnappliedOnceTheAccountIsGone)
{
    manager->addAccountInfo(account("op", 1, true));
    // Four runs in all: the create dialog or the password dialog, each left by a manual or an
    // automatic logout.
    for (const bool automatic : {false, true}) {
        for (const bool create : {true, false}) {
            SCOPED_TRACE(std::string(create ? "new account" : "password") + (automatic ? ", automatic" : ", logout"));
            loginAs(QStringLiteral("op"));
            accountButton->resetAccount(manager->curAccountInfo);
            const auto leave = [this, automatic] {
                if (!automatic) {
                    manager->logout();
                    return;
                }
                // Wired as start-up wires it; one second without a touch.
                manager->autoLogoutTimer.setSingleShot(true);
                // UniqueConnection keeps the repeated runs from stacking several logout
                // connections on the same timer.
                QObject::connect(&manager->autoLogoutTimer, &QTimer::timeout, manager, &AccountManager::logout,
                                 Qt::UniqueConnection);
                manager->autoLogoutTime = 1;
                manager->autoLogoutTimerStart();
            };
            bool closed = false;
            // After 10 s the watchdog fails the test and closes any modal widget still open, so a
            // dialog that ignores the logout cannot hang the run.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] {
                if (QWidget* open = QApplication::activeModalWidget()) {
                    ADD_FAILURE() << open->metaObject()->className() << " still open";
                    open->close();
                }
            });
            watchdog.start(10000);
            if (create) {
                whenShown<NewAccountDlg>([&](NewAccountDlg* created) {
                    created->accountField()->setText(QStringLiteral("late"));
                    created->passwordField()->setText(QStringLiteral("5"));
                    created->confirmField()->setText(QStringLiteral("5"));
                    // finished fires however the dialog ends; the checks that follow show that
                    // nothing it held was applied.
                    QObject::connect(created, &QDialog::finished, [&closed] { closed = true; });
                    leave();
                });
                choose(trButton("创建新账号"));
            } else {
                whenShown<ModifyPasswordDlg>([&](ModifyPasswordDlg* change) {
                    change->oldPasswordField()->setText(QStringLiteral("24"));
                    change->passwordField()->setText(QStringLiteral("86"));
                    change->confirmField()->setText(QStringLiteral("86"));
                    QObject::connect(change, &QDialog::finished, [&closed] { closed = true; });
                    leave();
                });
                choose(trButton("修改密码"));
            }
            EXPECT_TRUE(qntest::waitFor([&] { return closed; }, 10000));
            EXPECT_FALSE(manager->isLogin());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            // Neither the account typed into the create dialog nor the new password typed into the
            // password dialog reached the store.
            EXPECT_FALSE(manager->isAccountInfoExistForName(QStringLiteral("late")));
            EXPECT_TRUE(manager->checkPassword(QStringLiteral("op"), QStringLiteral("24")));
            // Stops the timer, so an automatic logout armed in this run cannot fire during the
            // next one.
            manager->autoLogoutTimer.stop();
        }
    }
}

// An older store may hold an operator named like nobody ("未登录"). Told by
// name, its 创建新账号 would outlive a logout, nobody's name being that very
// text; told by the account serial, it closes all the same.
TEST_F(AccountButtonTest, AnOperatorNamedLikeNobodyLosesItsDialogsAtALogoutAllTheSame)
{
    AccountInfo odd = account(gStrAccounNoneName, 1, true);
    // Appended straight to accountInfos rather than through addAccountInfo, so the password is
    // turned into a hash here first.
    odd.password = PasswordHash::make(odd.password);
    manager->accountInfos.append(odd);
    loginAs(gStrAccounNoneName);
    ASSERT_TRUE(manager->isLogin());
    accountButton->resetAccount(manager->curAccountInfo);
    bool stayed = false;
    whenShown<NewAccountDlg>([&](NewAccountDlg* created) {
        created->accountField()->setText(QStringLiteral("late"));
        created->passwordField()->setText(QStringLiteral("5"));
        created->confirmField()->setText(QStringLiteral("5"));
        manager->logout();
        // Lets a close queued by the logout run before the dialog's visibility is read.
        QCoreApplication::processEvents();
        // Whoever comes next confirms what is still there.
        stayed = created->isVisible();
        // If the dialog did stay, confirming it shows whether the late account would have been
        // created.
        if (stayed)
            tap(qntest::KitScreenTest::buttonWithText(created, lanStr(121)));
    });
    choose(trButton("创建新账号"));
    EXPECT_FALSE(stayed);
    EXPECT_FALSE(manager->isAccountInfoExistForName(QStringLiteral("late")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
