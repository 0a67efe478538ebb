/*
 * Drives AccountManager::login through its two password dialogs the way a user would. Each test
 * arms a whenShown handler that types digits and taps buttons in the modal dialog, then calls
 * login and checks the result, the current account, the emitted signals and the prompts. The
 * fixture adds an operator "op" whose permissions are all reset, next to the built-in accounts. It
 * also overrides the boot clock, so the delay that follows a failed try is passed by advancing
 * that clock instead of waiting. The last tests build the dialogs directly: one checks how the
 * password field swaps its placeholder, the other checks that every text fits in every language.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

#include "accountmanager.h"
#include "accountmanager_login.h"
#include "accountscreentest.h"
#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "stationclock.h"
#include "testsupport.h"

namespace {

using qntest::AccountScreenTest;
using qntest::activate;
using qntest::prompts;
using qntest::tap;
using qntest::typeDigits;
using qntest::whenShown;

// Translates the source text in the given context, so the expectations follow whatever language is
// active, just as the code under test does.
QString trIn(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

// The placeholder the name-and-password dialog is expected to show after a wrong password, as the
// tests below check.
QString wrongHint() { return lanStr(357); }

// A placeholder the field would elide: it must fit by its wording.
void expectPlaceholderFits(Edit* field)
{
    // The frame comes from the field's own style and is counted twice, once per side. Example: a
    // 350 px field with a 1 px frame and no text margins leaves 350 - 2 - 0 - 4 = 344 px.
    const QString text = field->placeholderText();
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const QMargins margins = field->textMargins();
    // QLineEdit keeps 2 px on either side of its text.
    const int room = field->width() - 2 * frame - margins.left() - margins.right() - 4;
    // The whole placeholder is measured in the field's font; a failure names the language that was
    // active.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(text), room)
        << "placeholder \"" << text.toStdString() << "\" is cut in language " << gLan;
}

// Lists the combo box entries in order, so one comparison checks both which accounts are offered
// and their order.
QStringList itemsOf(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

class AccountLoginTest : public AccountScreenTest
{
protected:
    void SetUp() override
    {
        AccountScreenTest::SetUp();
        // The operator starts with every permission reset, so any code that needs a right refuses
        // it; the enter helpers type the password set here.
        AccountInfo op;
        op.name = QStringLiteral("op");
        op.alias = op.name;
        op.accounttype = operatorAccount;
        op.password = QStringLiteral("2468");
        op.resetAllPermission();
        manager->addAccountInfo(op);
        // Failed tries hold an account back: the tests move this clock on.
        BootClock::setOverride(3600000);
    }

    void TearDown() override
    {
        // Unmet prompt expectations are verified first, so they fail this test, before the clock
        // override and the base fixture go away.
        prompts().verifyAndReset();
        BootClock::clearOverride();
        AccountScreenTest::TearDown();
    }

    // Past the delay after one failure.
    static void waitOutOneFailure() { BootClock::advance(1000); }

    // Types `password` into the name-and-password dialog for `name` and confirms.
    static void enter(AccountPassWordDlg* dialog, const QString& name, const QString& password)
    {
        // findText gives -1 for a name that is not listed, which leaves the box without that text.
        // The ASSERT then leaves only this helper, not the test.
        dialog->accountBox()->setCurrentIndex(dialog->accountBox()->findText(name));
        ASSERT_EQ(dialog->accountBox()->currentText(), name);
        typeDigits(dialog->passwordField(), password);
        tap(dialog->confirmButton());
    }

    static void enter(AccountStaticPasswordDlg* dialog, const QString& password)
    {
        typeDigits(dialog->passwordField(), password);
        tap(dialog->confirmButton());
    }

    // A 5 ms timer polls for a modal widget while `call` runs. Any modal it finds is recorded and
    // closed, so a wrongly shown dialog cannot block the test. processEvents lets a last pending
    // timeout run before `shown` is checked, and the call's result is returned either way.
    bool noDialogShows(const std::function<bool()>& call)
    {
        bool shown = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget()) {
                shown = true;
                QApplication::activeModalWidget()->close();
            }
        });
        probe.start(5);
        const bool result = call();
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
        return result;
    }
};

TEST_F(AccountLoginTest, CodeZeroAndAHeldRightPassWithoutADialog)
{
    // With no account current, the no-action code passes in both dialog modes. Once admin is
    // current, codes it holds also pass without asking, and none of these calls leaves a login in
    // progress.
    EXPECT_TRUE(noDialogShows([&] { return manager->login(noneAction, true); }));
    EXPECT_TRUE(noDialogShows([&] { return manager->login(noneAction, false); }));
    manager->setCurAccountInfo(manager->getAccountInfoFromName("admin"));
    EXPECT_TRUE(noDialogShows([&] { return manager->login(systemParam, true); }));
    EXPECT_TRUE(noDialogShows([&] { return manager->login(inputAndOuput, false); }));
    EXPECT_FALSE(manager->isLogining());
}

TEST_F(AccountLoginTest, NameAndPasswordMakeTheAccountCurrentAfterAWrongTry)
{
    QSignalSpy in(manager, &AccountManager::SigLogIn);
    QStringList listed;
    bool logining = false;
    // The handler runs while the dialog is modal inside login, so isLogining is read during the
    // call, not after it.
    whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* dialog) {
        listed = itemsOf(dialog->accountBox());
        logining = manager->isLogining();
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trIn("AccountPassWordDlg", "请输入密码！"));
        // A wrong password leaves the dialog open, empties the field and swaps in the
        // wrong-password hint; the clock is then moved past the delay so the second try is
        // accepted.
        enter(dialog, "admin", "1111");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->passwordField()->text().isEmpty());
        EXPECT_EQ(dialog->passwordField()->placeholderText(), wrongHint());
        waitOutOneFailure();
        enter(dialog, "admin", "9461");
    });
    EXPECT_TRUE(manager->login(systemParam, true));
    EXPECT_TRUE(logining);
    EXPECT_FALSE(manager->isLogining());
    // Every account of a role but "_admin", the last one logged in first.
    EXPECT_EQ(listed, (QStringList{"admin", "root", "op"}));
    EXPECT_EQ(manager->curAccountInfo.name, "admin");
    EXPECT_EQ(in.count(), 1);
    EXPECT_FALSE(manager->getAccountInfoFromName("admin").lastlogintime.isEmpty());
}

TEST_F(AccountLoginTest, AnOperatorWithoutTheRightIsToldAndStaysOut)
{
    // One message prompt is armed. The operator's correct password is refused for lack of the
    // right, the dialog stays open, and only cancelling ends login with false.
    prompts().expectMessage();
    whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* dialog) {
        enter(dialog, "op", "2468");
        EXPECT_TRUE(dialog->isVisible());
        tap(dialog->cancelButton());
    });
    EXPECT_FALSE(manager->login(networkParam, true));
    ASSERT_EQ(prompts().shownTexts().size(), 1);
    EXPECT_EQ(prompts().shownTexts().at(0),
              trIn("AccountManager", "该账号(%1)没有此操作的权限，\n请选择其他账号").arg("op"));
    EXPECT_FALSE(manager->isLogin());
    // The time of the login is written all the same.
    EXPECT_FALSE(manager->getAccountInfoFromName("op").lastlogintime.isEmpty());
}

TEST_F(AccountLoginTest, ManufacturerCodesTakeOnlyTheManufacturersPassword)
{
    QSignalSpy in(manager, &AccountManager::SigLogIn);
    QSignalSpy out(manager, &AccountManager::SigLogOut);
    QSignalSpy wrong(manager, &AccountManager::sigWrongPassWord);
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trIn("AccountManager", "请输入厂家参数"));
        // Rejected like any wrong entry: the dialog stays, shows the static dialog's wrong hint
        // and emits sigWrongPassWord once.
        enter(dialog, "9461");  // the junior administrator's: not asked for
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trIn("AccountStaticPasswordDlg", "密码错误，请重新输入"));
        EXPECT_EQ(wrong.count(), 1);
        waitOutOneFailure();
        enter(dialog, "63957412");
    });
    // Only the manufacturer's password opens this code. It makes "root" current with one login
    // signal and no logout signal, and lastLoginName is expected to stay "admin".
    EXPECT_TRUE(manager->login(specialFeatures, false));
    EXPECT_EQ(manager->curAccountInfo.name, "root");
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(manager->lastLoginName, "admin");
}

TEST_F(AccountLoginTest, PasswordOnlyGivesTheJuniorAdministratorThenGoesOnToRootWhileItIsCurrent)
{
    // In the password-only dialog a wrong PIN is tried on both built-in accounts, so one try emits
    // the signal twice.
    QSignalSpy wrong(manager, &AccountManager::sigWrongPassWord);
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trIn("AccountStaticPasswordDlg", "请输入密码！"));
        enter(dialog, "1111");
        EXPECT_EQ(wrong.count(), 2);  // "_admin", then "root"
        waitOutOneFailure();
        enter(dialog, "9461");
    });
    // The junior administrator's own password makes "_admin" current for this code.
    EXPECT_TRUE(manager->login(inputAndOuput, false));
    EXPECT_EQ(manager->curAccountInfo.name, "_admin");

    // "_admin" current and lacking the right: its own password is no longer
    // tried, the manufacturer's still opens.
    manager->setAccuntPermission("_admin", QJsonArray{QJsonObject{
        {"objectName", "advancePermission"},
        {"childs", QJsonArray{QJsonObject{{"objectName", "networkParam"}, {"value", false}}}}}});
    // Cleared so the counts below cover only the second login.
    wrong.clear();
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        enter(dialog, "9461");
        EXPECT_EQ(wrong.count(), 1);
        EXPECT_TRUE(dialog->isVisible());
        // The second failure of "root" here: 2 s.
        BootClock::advance(2000);
        enter(dialog, "63957412");
    });
    EXPECT_TRUE(manager->login(networkParam, false));
    EXPECT_EQ(manager->curAccountInfo.name, "root");
}

TEST_F(AccountLoginTest, PasswordOnlyRefusesABuiltInWhoseRightWasTakenAway)
{
    // Takes the inputAndOuput right from "_admin". Its correct password still finds the account,
    // but login refuses it with the message naming "_admin" and keeps the dialog up until it is
    // cancelled.
    manager->setAccuntPermission("_admin", QJsonArray{QJsonObject{
        {"objectName", "advancePermission"},
        {"childs", QJsonArray{QJsonObject{{"objectName", "inputAndOuput"}, {"value", false}}}}}});
    prompts().expectMessage();
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        enter(dialog, "9461");
        EXPECT_TRUE(dialog->isVisible());
        tap(dialog->cancelButton());
    });
    EXPECT_FALSE(manager->login(inputAndOuput, false));
    EXPECT_FALSE(manager->isLogin());
    EXPECT_EQ(prompts().shownTexts().value(0),
              trIn("AccountManager", "该账号(%1)没有此操作的权限，\n请选择其他账号").arg("_admin"));
}

TEST_F(AccountLoginTest, SwitchAccountAlwaysAsksAndLogsTheOldAccountOut)
{
    // With "root" current, the switch dialog lists neither "root" nor "_admin".
    manager->setCurAccountInfo(manager->getAccountInfoFromName("root"));
    QSignalSpy in(manager, &AccountManager::SigLogIn);
    QSignalSpy out(manager, &AccountManager::SigLogOut);
    QStringList listed;
    whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* dialog) {
        listed = itemsOf(dialog->accountBox());
        // The operator holds no right of 0xffff, and needs none to switch.
        enter(dialog, "op", "2468");
    });
    EXPECT_TRUE(manager->login(switchAccount, true));
    EXPECT_EQ(listed, (QStringList{"admin", "op"}));
    EXPECT_EQ(manager->curAccountInfo.name, "op");
    ASSERT_EQ(out.count(), 1);
    // Each signal carries the AccountInfo as its first argument: the logout names the old account,
    // the login names the new one.
    EXPECT_EQ(out.at(0).at(0).value<AccountInfo>().name, "root");
    ASSERT_EQ(in.count(), 1);
    EXPECT_EQ(in.at(0).at(0).value<AccountInfo>().name, "op");
}

// No face models here: whatever the login settings say, the password way
// serves at once; the settings themselves are kept.
TEST_F(AccountLoginTest, WithoutTheFaceModelsEveryLoginTakesThePasswordWay)
{
    // Each round logs out first, so login must ask again, and it turns face login on with or
    // without the password way.
    for (const bool withPassword : {true, false}) {
        SCOPED_TRACE(withPassword ? "both ways" : "face only");
        manager->logout();
        manager->isUseFace = true;
        manager->isUsePWD = withPassword;
        // Guards the premise: the fixture installs no face models.
        ASSERT_FALSE(manager->faceLoginAvailable());
        bool asked = false;
        whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* dialog) {
            asked = true;
            enter(dialog, "admin", "9461");
        });
        EXPECT_TRUE(manager->login(systemParam, true));
        EXPECT_TRUE(asked);
        EXPECT_EQ(manager->curAccountName(), "admin");
        EXPECT_TRUE(manager->isUseFace);
        EXPECT_EQ(manager->isUsePWD, withPassword);
    }
}

// Each try inside the delay after a failure is refused at once with the
// seconds left; the clock moves on, not the event loop.
TEST_F(AccountLoginTest, ATryInsideTheDelayIsRefusedWithTheSecondsLeft)
{
    // After one wrong try, the correct password typed at once is refused with one second left. One
    // second later the same entry opens.
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        enter(dialog, "1");
        EXPECT_EQ(dialog->passwordField()->placeholderText(), trIn("AccountStaticPasswordDlg", "密码错误，请重新输入"));
        enter(dialog, "9461");
        EXPECT_EQ(dialog->passwordField()->placeholderText(), lanStr(740).arg(1));
        EXPECT_TRUE(dialog->isVisible());
        BootClock::advance(1000);
        enter(dialog, "9461");
    });
    EXPECT_TRUE(manager->login(inputAndOuput, false));
    EXPECT_EQ(manager->curAccountName(), "_admin");

    manager->logout();
    // The name-and-password dialog keeps the same delay for the operator's account.
    whenShown<AccountPassWordDlg>([&](AccountPassWordDlg* dialog) {
        enter(dialog, "op", "1");
        enter(dialog, "op", "2468");
        EXPECT_EQ(dialog->passwordField()->placeholderText(), lanStr(740).arg(1));
        BootClock::advance(1000);
        enter(dialog, "op", "2468");
    });
    EXPECT_TRUE(manager->login(systemParam, true));
    EXPECT_EQ(manager->curAccountName(), "op");
}

// While "_admin" is held after failures, the password-only dialog holds the
// whole try: a PIN typed meanwhile is not tried on "root" either, so the
// manufacturer is neither charged for it nor recorded.
TEST_F(AccountLoginTest, WhileOneBuiltInIsHeldThePinDialogTriesNoOther)
{
    // Captures the records written during the test, so the failed-"root" entry can be counted.
    qntest::FakeRecordSink records;
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        enter(dialog, "1");  // "_admin" and "root" fail once
        waitOutOneFailure();
        enter(dialog, "63957412");  // "_admin" fails again (2 s), "root" opens
    });
    EXPECT_TRUE(manager->login(inputAndOuput, false));
    EXPECT_EQ(manager->curAccountName(), "root");
    manager->logout();
    // The record text expected for a failed "root" try. It is counted after each login to show
    // that the second login adds none.
    const QString rootFailed = lanStr(741).arg("root", lanStr(743));
    ASSERT_EQ(records.texts().count(rootFailed), 1);

    QSignalSpy wrong(manager, &AccountManager::sigWrongPassWord);
    // "_admin" is still held for 2 s after its second failure. The PIN is refused outright with 2
    // seconds left: no wrong-password signal, no hold put on "root", no new record.
    whenShown<AccountStaticPasswordDlg>([&](AccountStaticPasswordDlg* dialog) {
        enter(dialog, "9461");
        EXPECT_EQ(dialog->passwordField()->placeholderText(), lanStr(740).arg(2));
        EXPECT_TRUE(dialog->isVisible());
        tap(dialog->cancelButton());
    });
    EXPECT_FALSE(manager->login(inputAndOuput, false));
    EXPECT_FALSE(manager->isLogin());
    EXPECT_EQ(wrong.count(), 0);
    EXPECT_EQ(manager->loginHeldSeconds("root"), 0);
    EXPECT_EQ(records.texts().count(rootFailed), 1);
}

TEST_F(AccountLoginTest, TheFieldStartsAnewOnEveryTapAndShowsThePromptWhenEmptied)
{
    // Built without any login. addAccountItems drops "_admin", keeps the given order of the rest
    // and selects the first.
    AccountPassWordDlg dialog(nullptr);
    dialog.addAccountItems({"_admin", "b", "a"});
    EXPECT_EQ(itemsOf(dialog.accountBox()), (QStringList{"b", "a"}));
    EXPECT_EQ(dialog.accountBox()->currentIndex(), 0);
    dialog.show();
    activate(&dialog);
    typeDigits(dialog.passwordField(), "123");
    // getInfo reads the selected name and the typed digits; the account type is expected to be 0.
    EXPECT_EQ(dialog.getInfo().password, "123");
    EXPECT_EQ(dialog.getInfo().name, "b");
    EXPECT_EQ(dialog.getInfo().accounttype, 0);
    // Away to another widget and back: the entry starts anew.
    dialog.accountBox()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(dialog.passwordField()->hasFocus());
    // After focus went to the combo box, typing into the field starts from empty, which clears the
    // earlier digits and brings back the default prompt.
    typeDigits(dialog.passwordField(), "");
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_EQ(dialog.passwordField()->placeholderText(), trIn("AccountPassWordDlg", "请输入密码！"));

    // Called directly: the wrong hint stays until the field is edited and emptied again, and then
    // the default prompt returns.
    dialog.SlotWrongPassWord();
    EXPECT_EQ(dialog.passwordField()->placeholderText(), wrongHint());
    dialog.passwordField()->setText("7");
    dialog.passwordField()->setText("");
    EXPECT_EQ(dialog.passwordField()->placeholderText(), trIn("AccountPassWordDlg", "请输入密码！"));
}

TEST_F(AccountLoginTest, LoginDialogsFitTheirTextsInAllLanguages)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        {
            AccountPassWordDlg dialog(nullptr);
            dialog.addAccountItems({"admin", "root", "op"});
            // Centred on a 1920x1080 screen: 960 - 400 = 560 and 540 - 185 = 355 for an 800x370
            // dialog. Language 3 gets a 420 px field instead of 350.
            EXPECT_EQ(dialog.geometry(), QRect(960 - 400, 540 - 185, 800, 370));
            EXPECT_EQ(dialog.passwordField()->width(), lan == 3 ? 420 : 350);
            checkScreen(&dialog, "accountpassworddlg");
            expectPlaceholderFits(dialog.passwordField());
            // The default, wrong-password and held-for-30-s states are each checked on screen and
            // for placeholder fit.
            dialog.SlotWrongPassWord();
            checkScreen(&dialog, "accountpassworddlg_wrong");
            expectPlaceholderFits(dialog.passwordField());
            dialog.SlotLoginHeld(30);
            checkScreen(&dialog, "accountpassworddlg_held");
            expectPlaceholderFits(dialog.passwordField());
        }
        {
            AccountStaticPasswordDlg dialog(nullptr);
            // Same centring for the 750 px wide dialog: x = 960 - 375 = 585.
            EXPECT_EQ(dialog.geometry(), QRect(960 - 375, 540 - 185, 750, 370));
            EXPECT_EQ(dialog.passwordField()->width(), lan == 3 ? 420 : 350);
            checkScreen(&dialog, "accountstaticpassworddlg");
            expectPlaceholderFits(dialog.passwordField());
            // The static dialog also takes the manufacturer prompt as its default placeholder,
            // which must fit as well.
            dialog.setDefaultPlaceholderText(trIn("AccountManager", "请输入厂家参数"));
            checkScreen(&dialog, "accountstaticpassworddlg_manufacturer");
            expectPlaceholderFits(dialog.passwordField());
            dialog.SlotWrongPassWord();
            checkScreen(&dialog, "accountstaticpassworddlg_wrong");
            expectPlaceholderFits(dialog.passwordField());
            dialog.SlotLoginHeld(30);
            checkScreen(&dialog, "accountstaticpassworddlg_held");
            expectPlaceholderFits(dialog.passwordField());
        }
        {
            LoginSelectDlg dialog(nullptr);
            // Fixed size; the label is then given the longer no-right message and checked again.
            EXPECT_EQ(dialog.size(), QSize(750, 300));
            checkScreen(&dialog, "loginselectdlg");
            dialog.label->setText(trIn("AccountManager", "该账号权限不足，请登录其他账号再进行操作"));
            checkScreen(&dialog, "loginselectdlg_noright");
        }
    }
}

}  // namespace
