/*
 * Tests the account dialogs on their own and as opened from the account-management screen. It
 * covers the input checks and the order of their messages, what each dialog hands back, how
 * management applies results through the AccountManager and its store, and what open screens do
 * once their account logs out. Dialogs that open inside a tap get their input from whenShown
 * callbacks registered beforehand. prompts() takes the place of message boxes: each expected
 * message is announced with expectMessage or expectQuestion before the tap, and verifyAndReset
 * closes each step. BootClock::advance moves the clock that password holds are measured on.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtCore/QMap>
#include <QtCore/QTimer>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "accountmanager.h"
#include "accountmanager_dialogs.h"
#include "accountmanager_login.h"
#include "accountscreentest.h"
#include "checkboxgroup.h"
#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "languagefonts.h"
#include "stationclock.h"
#include "testsupport.h"

namespace {

using qntest::activate;
using qntest::prompts;
using qntest::tap;
using qntest::typeDigits;
using qntest::typeLetters;
using qntest::whenShown;

// An empty subclass, so these tests are grouped under their own name while using the
// AccountScreenTest setup unchanged.
class AccountDialogsTest : public qntest::AccountScreenTest
{
};

QString trIn(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

QString mismatchText(const char* context)
{
    // The same source text is translated per class context, so the expected mismatch message
    // depends on which dialog shows it.
    return trIn(context, "两次输入的密码不一致，\n请确认并重新输入");
}

// The words of every label, button and field of a dialog.
QStringList shownWords(QWidget* root)
{
    // Collects the words from the dialog itself and from every descendant widget. For a line edit
    // it takes the text, the placeholder and the displayText, so a check covers both the raw value
    // and its masked form.
    QStringList words;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w))
            words << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            words << b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            words << e->text() << e->placeholderText() << e->displayText();
    }
    return words;
}

// --- Edit dialogs -----------------------------------------------------------

struct NewAccountCase
{
    const char* row;
    QString name;
    QString password;
    QString confirm;
    QString message;  // empty: accepted
};

TEST_F(AccountDialogsTest, NewAccountRefusesBadInputInOrderAndKeepsIt)
{
    const QString empty = trIn("NewAccountDlg", "账号不能为空，请输入");
    const QString exists = trIn("NewAccountDlg", "该账号已经存在，请重新输入");
    const QString noPassword = trIn("NewAccountDlg", "密码不能为空，请输入");
    const QString unsafe = lanStr(685);
    // Rows follow the order of the dialog's checks. An empty name is reported before anything else
    // even with empty passwords, an existing name comes before the passwords, then the names the
    // test calls unsafe, then the pair of passwords. "Admin" is accepted, so the existence check
    // tells names apart by case.
    const NewAccountCase cases[] = {
        {"empty name first", "", "", "", empty},
        {"existing name before passwords", "admin", "", "", exists},
        {"slash", "a/b", "1", "1", unsafe},
        {"backslash", "a\\b", "1", "1", unsafe},
        {"two dots", "a..b", "1", "1", unsafe},
        {"leading dot", ".hidden", "1", "1", unsafe},
        {"control character", QStringLiteral("ab\ncd"), "1", "1", unsafe},
        {"the not-logged-in text", gStrAccounNoneName, "1", "1", unsafe},
        {"password only in the confirmation", "op1", "", "12", mismatchText("NewAccountDlg")},
        {"different passwords", "op1", "12", "13", mismatchText("NewAccountDlg")},
        {"no password", "op1", "", "", noPassword},
        {"name differs only in case", "Admin", "12", "12", ""},
        {"plain name", "op1", "12", "12", ""},
    };
    for (const NewAccountCase& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh dialog for each row, so no input or result carries over between rows.
        NewAccountDlg dialog(nullptr);
        dialog.accountField()->setText(c.name);
        dialog.passwordField()->setText(c.password);
        dialog.confirmField()->setText(c.confirm);
        // The message is announced before the tap that shows it; a row without a message expects
        // none.
        if (!c.message.isEmpty())
            prompts().expectMessage();
        dialog.show();
        tap(button(&dialog, lanStr(121)));
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(prompts().shownTexts().isEmpty());
        } else {
            EXPECT_EQ(prompts().shownTexts(), QStringList{c.message});
            EXPECT_TRUE(dialog.isVisible());
            // A refused entry leaves the typed name and confirmation in place for correction.
            EXPECT_EQ(dialog.accountField()->text(), c.name);
            EXPECT_EQ(dialog.confirmField()->text(), c.confirm);
        }
        prompts().verifyAndReset();
    }
}

TEST_F(AccountDialogsTest, NewAccountTypedByTouchesGivesAnOperatorWithItsDefaultRights)
{
    whenShown<NewAccountDlg>([&](NewAccountDlg* dialog) {
        typeLetters(dialog->accountField(), QStringLiteral("zoe7"));
        typeDigits(dialog->passwordField(), QStringLiteral("0580"));
        typeDigits(dialog->confirmField(), QStringLiteral("0580"));
        tap(button(dialog, lanStr(121)));
    });
    NewAccountDlg dialog(nullptr);
    // exec blocks until the callback above has typed the values and confirmed.
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);

    const AccountInfo info = dialog.getAccountInfo();
    EXPECT_EQ(info.name, QStringLiteral("zoe7"));
    EXPECT_EQ(info.alias, QStringLiteral("zoe7"));
    // Kept as typed: a leading zero is part of the password.
    EXPECT_EQ(info.password, QStringLiteral("0580"));
    EXPECT_EQ(info.accounttype, 1);
    EXPECT_TRUE(info.faceData.isEmpty());
    // An operator's default tree grants systemParam but not newAccount.
    EXPECT_TRUE(info.getPermissionByObjectName(QStringLiteral("systemParam")));
    EXPECT_FALSE(info.getPermissionByObjectName(QStringLiteral("newAccount")));
    // Typed digits never show.
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.confirmField()->echoMode(), QLineEdit::Password);
}

TEST_F(AccountDialogsTest, ModifyAccountShowsNoPasswordAndAsksForANewOneEveryTime)
{
    // Admin's password is set to 4711 and admin becomes current, so 4711 is the own password that
    // the final confirmation needs.
    manager->modifyAccountInfoPassword(QStringLiteral("admin"), QStringLiteral("4711"));
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    ModifyAccountDlg dialog(QStringLiteral("Boss"), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.nameField()->text(), QStringLiteral("Boss"));
    const QStringList words = shownWords(&dialog);
    // The stored password appears nowhere in the dialog, not in any label, field or placeholder.
    EXPECT_FALSE(words.join(QLatin1Char('|')).contains(QStringLiteral("4711")));
    EXPECT_FALSE(words.contains(trIn("ModifyAccountDlg", "原密码")));
    // Four Edit fields: the name, the new password and its confirmation, and the acting account's
    // own password.
    EXPECT_EQ(dialog.findChildren<Edit*>().size(), 4);
    EXPECT_EQ(dialog.ownPasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.ownPasswordField()->text().isEmpty());

    // Only the name changed: a new password is still required.
    dialog.nameField()->setText(QStringLiteral("Chief"));
    prompts().expectMessage();
    tap(button(&dialog, lanStr(121)));
    EXPECT_EQ(prompts().shownTexts(), QStringList{trIn("ModifyAccountDlg", "密码不能为空，请输入")});
    EXPECT_TRUE(dialog.isVisible());
    prompts().verifyAndReset();

    dialog.passwordField()->setText(QStringLiteral("11"));
    dialog.confirmField()->setText(QStringLiteral("12"));
    prompts().expectMessage();
    tap(button(&dialog, lanStr(121)));
    EXPECT_EQ(prompts().shownTexts(), QStringList{mismatchText("ModifyAccountDlg")});
    prompts().verifyAndReset();

    // With matching new passwords and admin's current password as the own password, the dialog
    // accepts and hands back the new alias and password.
    dialog.confirmField()->setText(QStringLiteral("11"));
    dialog.ownPasswordField()->setText(QStringLiteral("4711"));
    tap(button(&dialog, lanStr(121)));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getNewAlias(), QStringLiteral("Chief"));
    EXPECT_EQ(dialog.getNewPassword(), QStringLiteral("11"));
}

TEST_F(AccountDialogsTest, ModifyPasswordAcceptsOnlyWithTheRightOldPassword)
{
    AccountInfo op;
    op.reset();
    op.name = op.alias = QStringLiteral("op");
    op.password = QStringLiteral("1234");
    op.accounttype = 1;
    op.resetAllPermission();
    manager->addAccountInfo(op);

    ModifyPasswordDlg dialog(QStringLiteral("op"), nullptr);
    EXPECT_EQ(dialog.oldPasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.oldPasswordField()->text().isEmpty());
    dialog.show();
    activate(&dialog);

    // Typed on the shuffled keypad, keys found by their digits.
    typeDigits(dialog.oldPasswordField(), QStringLiteral("9999"));
    typeDigits(dialog.passwordField(), QStringLiteral("55"));
    typeDigits(dialog.confirmField(), QStringLiteral("55"));
    prompts().expectMessage();
    tap(button(&dialog, lanStr(121)));
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(357)});
    EXPECT_TRUE(dialog.isVisible());
    // The refused old password is cleared, while the new password and its confirmation stay typed.
    EXPECT_TRUE(dialog.oldPasswordField()->text().isEmpty());
    prompts().verifyAndReset();

    // Once the delay after that failure is over.
    BootClock::advance(1000);
    typeDigits(dialog.oldPasswordField(), QStringLiteral("1234"));
    tap(button(&dialog, lanStr(121)));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getNewPassword(), QStringLiteral("55"));
    // The dialog changed nothing itself.
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("op"), QStringLiteral("1234")));
}

TEST_F(AccountDialogsTest, PermissionDialogEditsTheTreeGroupByGroup)
{
    AccountInfo op;
    op.accounttype = 1;
    op.resetAllPermission();
    PermissionSettingDlg dialog(QStringLiteral("op"), op.permissions, nullptr);
    // A fixed 1600×800, like the account manager screen, holding three permission groups for an
    // operator's tree.
    EXPECT_EQ(dialog.size(), QSize(1600, 800));
    ASSERT_EQ(dialog.groups().size(), 3);
    QLabel* title = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == trIn("PermissionSettingDlg", "权限设置--%1").arg(QStringLiteral("op")))
            title = l;
    }
    EXPECT_NE(title, nullptr);

    // Clearing "retrain" and ticking the "module rights" category.
    CheckBox* retrain = dialog.findChild<CheckBox*>(QStringLiteral("retrain"));
    ASSERT_NE(retrain, nullptr);
    retrain->setChecked(false);
    // The retrain box is cleared and the first group's master box is ticked; the checks below
    // expect retrain off and the other three named rights on.
    dialog.groups().at(0)->masterBox()->setChecked(true);
    tap(button(&dialog, trIn("PermissionSettingDlg", "确定")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    AccountInfo edited = op;
    // save returns the edited tree, and updatePermission puts it onto a copy of the operator so
    // that rights can be read by objectName.
    edited.updatePermission(dialog.save());
    EXPECT_FALSE(edited.getPermissionByObjectName(QStringLiteral("retrain")));
    EXPECT_TRUE(edited.getPermissionByObjectName(QStringLiteral("stopDetect")));
    EXPECT_TRUE(edited.getPermissionByObjectName(QStringLiteral("newAccount")));
    EXPECT_TRUE(edited.getPermissionByObjectName(QStringLiteral("networkParam")));
    const QJsonArray saved = dialog.save();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved.at(2).toObject().value(QStringLiteral("objectName")).toString(),
              QStringLiteral("settingPermission"));

    // An empty tree gives no groups, and saving gives an empty array back.
    PermissionSettingDlg none(QStringLiteral("x"), QJsonArray(), nullptr);
    EXPECT_TRUE(none.groups().isEmpty());
    EXPECT_TRUE(none.save().isEmpty());
}

// --- Login settings dialogs -------------------------------------------------

TEST_F(AccountDialogsTest, LoginSettingsShowStoredValuesAndWriteTheirKeys)
{
    struct Row
    {
        const char* row;
        QJsonObject given;
        QJsonObject saved;
    };
    const Row rows[] = {
        {"empty object", {}, {{"isUseFace", false}, {"isUsePWD", false}, {"autoLogoutTime", 0}}},
        {"values kept unchecked", {{"isUseFace", true}, {"isUsePWD", false}, {"autoLogoutTime", 5}},
         {{"isUseFace", true}, {"isUsePWD", false}, {"autoLogoutTime", 5}}},
        {"other types", {{"isUseFace", 1}, {"isUsePWD", "true"}, {"autoLogoutTime", "60"}},
         {{"isUseFace", false}, {"isUsePWD", false}, {"autoLogoutTime", 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        ValueParamDlg dialog(nullptr);
        dialog.init(r.given);
        // save writes its own three keys into the given object and leaves unrelated keys such as
        // "other" in place.
        QJsonObject out{{"other", 3}};
        dialog.save(out);
        QJsonObject expected = r.saved;
        expected.insert(QStringLiteral("other"), 3);
        EXPECT_EQ(out, expected);
    }

    FeatureParamDlg feature(nullptr);
    feature.init({{"isUseFace", false}, {"isUsePWD", true}, {"isPswNoCheckCur", true}, {"isPswAddTemp", false},
                  {"isPswStartStop", true}, {"autoLogoutTime", 9}});
    QJsonObject out;
    feature.save(out);
    // The feature dialog saves its five login flags but not autoLogoutTime, even when it was given
    // one.
    EXPECT_EQ(out, (QJsonObject{{"isUseFace", false}, {"isUsePWD", true}, {"isPswNoCheckCur", true},
                                {"isPswAddTemp", false}, {"isPswStartStop", true}}));
}

TEST_F(AccountDialogsTest, LogoutTimeTypedOnTheKeypadIsBroughtIntoRange)
{
    const struct
    {
        const char* typed;
        int shown;
    } rows[] = {{"5", 10}, {"0", 0}, {"2000", 1000}, {"300", 300}};
    ValueParamDlg dialog(nullptr);
    dialog.show();
    activate(&dialog);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        typeDigits(dialog.logoutBox()->field(), QString::fromLatin1(r.typed));
        // Leaving the field ends the entry.
        dialog.faceBox()->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.logoutBox()->value(), r.shown);
    }
    // Steps: down from 10 stays at 10, up from 0 gives 10.
    dialog.logoutBox()->setInputValue(10);
    tap(dialog.logoutBox()->subOneKey());
    EXPECT_EQ(dialog.logoutBox()->value(), 10);
    dialog.logoutBox()->setInputValue(0);
    tap(dialog.logoutBox()->addOneKey());
    EXPECT_EQ(dialog.logoutBox()->value(), 10);
}

TEST_F(AccountDialogsTest, FeatureSettingsRefuseBothLoginWaysOff)
{
    FeatureParamDlg dialog(nullptr);
    dialog.init({{"isUseFace", false}, {"isUsePWD", false}});
    dialog.show();
    prompts().expectMessage();
    tap(button(&dialog, trIn("FeatureParamDlg", "确定")));
    EXPECT_EQ(prompts().shownTexts(),
              QStringList{trIn("FeatureParamDlg", "参数设置错误，需要人脸\n识别与密码至少选择一种")});
    EXPECT_TRUE(dialog.isVisible());
    prompts().verifyAndReset();

    // A real mouse click rather than setChecked, so the box's own click handling is what ticks it.
    QTest::mouseClick(dialog.passwordBox(), Qt::LeftButton, {}, QPoint(20, dialog.passwordBox()->height() / 2));
    EXPECT_TRUE(dialog.passwordBox()->isChecked());
    tap(button(&dialog, trIn("FeatureParamDlg", "确定")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// --- Account management -----------------------------------------------------

AccountInfo account(const QString& name, int role, const QString& time = QString())
{
    // Every account made here has the password "1"; the login time is left empty unless given.
    AccountInfo info;
    info.reset();
    info.name = info.alias = name;
    info.accounttype = role;
    info.lastlogintime = time;
    info.password = QStringLiteral("1");
    info.resetAllPermission();
    return info;
}

QStringList rowTexts(QTableWidget* table, int row)
{
    // Each row must have items in columns 0 to 2 and a cell widget in column 3; the texts of that
    // widget's buttons follow the three cell texts.
    QStringList texts;
    for (int c = 0; c < 3; ++c)
        texts << table->item(row, c)->text();
    for (QAbstractButton* b : table->cellWidget(row, 3)->findChildren<QAbstractButton*>())
        texts << b->text();
    return texts;
}

// Returns -1 when no row has this name in column 0.
int rowOf(QTableWidget* table, const QString& name)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == name)
            return r;
    }
    return -1;
}

TEST_F(AccountDialogsTest, ManagementListsAdminsAndOperatorsWithTheirActions)
{
    // Five accounts but only three rows: the role 4 and role 8 accounts are not listed.
    const QVector<AccountInfo> list{account("admin", 2, "2026-01-02 03:04:05"), account("_admin", 4),
                                    account("root", 8), account("anna", 1), account("bert", 1)};
    AccountManagerDlg dialog(list, nullptr);
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
    // Sorted on the name column in descending order, which gives bert, anna, admin.
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    const QString edit = trIn("AccountManagerDlg", "编辑账号");
    const QString face = trIn("AccountManagerDlg", "人脸信息");
    const QString rights = trIn("AccountManagerDlg", "权限设置");
    const QString remove = trIn("AccountManagerDlg", "删除");
    const QString opRole = trIn("AccountManager", "操作员");
    // Operators get four buttons and the administrator two; an account without a login time shows
    // an empty cell.
    EXPECT_EQ(rowTexts(table, 0), (QStringList{"bert", opRole, "", edit, face, rights, remove}));
    EXPECT_EQ(rowTexts(table, 1), (QStringList{"anna", opRole, "", edit, face, rights, remove}));
    EXPECT_EQ(rowTexts(table, 2),
              (QStringList{"admin", trIn("AccountManager", "管理员"), "2026-01-02 03:04:05", edit, face}));
    EXPECT_EQ(table->rowHeight(0), 70);
}

// Names, roles and login times were drawn in a family nothing installs
// ("wqy-microhei"): fontconfig's pick, different on every machine.
TEST_F(AccountDialogsTest, ManagementTableAndHeaderAreDrawnInTheLanguageFont)
{
    const QVector<AccountInfo> list{account("admin", 2, "2026-01-02 03:04:05"), account("anna", 1)};
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        AccountManagerDlg dialog(list, nullptr);
        dialog.resize(1400, 700);
        dialog.ensurePolished();
        QTableWidget* table = dialog.table();
        table->ensurePolished();
        table->horizontalHeader()->ensurePolished();
        // The expected family is what the application font resolves to in the language just
        // selected.
        const QString family = QFontInfo(QGuiApplication::font()).family();
        EXPECT_EQ(table->fontInfo().family().toStdString(), family.toStdString());
        EXPECT_EQ(table->horizontalHeader()->fontInfo().family().toStdString(), family.toStdString());
        // What the sections and cells are painted in, sizes from the style sheet.
        const QVector<qntest::PaintedRun> sections = qntest::paintedRuns(table->horizontalHeader());
        ASSERT_FALSE(sections.isEmpty());
        for (const qntest::PaintedRun& run : sections) {
            EXPECT_EQ(QFontInfo(run.font).family().toStdString(), family.toStdString()) << run.text.toStdString();
            // Header sections are drawn 28 px bold and cells 30 px, sizes that come from the style
            // sheet rather than from the table's font.
            EXPECT_EQ(run.font.pixelSize(), 28) << run.text.toStdString();
            EXPECT_TRUE(run.font.bold()) << run.text.toStdString();
        }
        bool name = false;
        for (const qntest::PaintedRun& run : qntest::paintedRuns(table->viewport())) {
            if (run.text == QStringLiteral("anna")) {
                name = true;
                EXPECT_EQ(QFontInfo(run.font).family().toStdString(), family.toStdString());
                EXPECT_EQ(run.font.pixelSize(), 30);
            }
        }
        EXPECT_TRUE(name);
        // strayGlyphs lists text drawn in a family outside the language's drawing families; the
        // list must be empty.
        const QStringList stray = qntest::strayGlyphs(&dialog, languagefonts::drawingFamilies(lan));
        EXPECT_TRUE(stray.isEmpty()) << stray.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(AccountDialogsTest, NewAccountSortingFirstGetsItsWholeRowAndItsButtonsActOnIt)
{
    // Built from the manager's own list, in which only admin is shown at first.
    AccountManagerDlg dialog(manager->accountInfos, nullptr);
    dialog.show();
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 1);  // "admin"

    whenShown<NewAccountDlg>([&](NewAccountDlg* created) {
        created->accountField()->setText(QStringLiteral("zz"));
        created->passwordField()->setText(QStringLiteral("77"));
        created->confirmField()->setText(QStringLiteral("77"));
        tap(button(created, lanStr(121)));
    });
    tap(button(&dialog, trIn("AccountManagerDlg", "创建新账号")));
    ASSERT_TRUE(manager->isAccountInfoExistForName(QStringLiteral("zz")));
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("zz"), QStringLiteral("77")));

    // Descending order: "zz" is first, with its own role, time and buttons.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("zz"));
    EXPECT_EQ(table->item(0, 1)->text(), trIn("AccountManager", "操作员"));
    // The new operator's row carries four buttons and admin's two, so the buttons were rebuilt for
    // the shifted rows.
    EXPECT_EQ(table->cellWidget(0, 3)->findChildren<QAbstractButton*>().size(), 4);
    EXPECT_EQ(table->cellWidget(1, 3)->findChildren<QAbstractButton*>().size(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("admin"));

    // "No" keeps row and account; "yes" removes the row, then the account.
    QAbstractButton* remove = button(table->cellWidget(0, 3), trIn("AccountManagerDlg", "删除"));
    // false answers "no" to the confirmation question.
    prompts().expectQuestion(false);
    tap(remove);
    EXPECT_EQ(prompts().shownTexts(), QStringList{trIn("AccountManagerDlg", "确定要删除该账号吗？")});
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(manager->isAccountInfoExistForName(QStringLiteral("zz")));
    prompts().verifyAndReset();

    prompts().expectQuestion(true);
    tap(remove);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("admin"));
    EXPECT_FALSE(manager->isAccountInfoExistForName(QStringLiteral("zz")));
    EXPECT_TRUE(manager->isAccountInfoExistForName(QStringLiteral("admin")));
}

TEST_F(AccountDialogsTest, ManagementEditsPasswordAliasAndRightsOfTheRowsAccount)
{
    manager->addAccountInfo(account("anna", 1));
    manager->addAccountInfo(account("bert", 1));
    // Admin acts, so admin's password is the own password the edit dialog asks for.
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    AccountManagerDlg dialog(manager->accountInfos, nullptr);
    dialog.show();
    QTableWidget* table = dialog.table();
    const int bert = rowOf(table, QStringLiteral("bert"));
    ASSERT_GE(bert, 0);

    whenShown<ModifyAccountDlg>([&](ModifyAccountDlg* edit) {
        EXPECT_EQ(edit->nameField()->text(), QStringLiteral("bert"));
        edit->nameField()->setText(QStringLiteral("Bert B."));
        typeDigits(edit->passwordField(), QStringLiteral("31"));
        typeDigits(edit->confirmField(), QStringLiteral("31"));
        typeDigits(edit->ownPasswordField(), QStringLiteral("9461"));
        tap(button(edit, lanStr(121)));
    });
    tap(button(table->cellWidget(bert, 3), trIn("AccountManagerDlg", "编辑账号")));
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("31")));
    EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("bert")).alias, QStringLiteral("Bert B."));
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("anna"), QStringLiteral("1")));
    // The name column still shows the account name: the alias changed, the name did not.
    EXPECT_EQ(table->item(bert, 0)->text(), QStringLiteral("bert"));

    whenShown<PermissionSettingDlg>([&](PermissionSettingDlg* rights) {
        CheckBox* stop = rights->findChild<CheckBox*>(QStringLiteral("stopDetect"));
        ASSERT_NE(stop, nullptr);
        stop->setChecked(false);
        tap(button(rights, trIn("PermissionSettingDlg", "确定")));
    });
    tap(button(table->cellWidget(bert, 3), trIn("AccountManagerDlg", "权限设置")));
    EXPECT_FALSE(manager->getAccountInfoFromName(QStringLiteral("bert"))
                     .getPermissionByObjectName(QStringLiteral("stopDetect")));
    // The rights edit reaches only bert; anna keeps stopDetect.
    EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("anna"))
                    .getPermissionByObjectName(QStringLiteral("stopDetect")));

    // Cancelled edits change nothing.
    whenShown<ModifyAccountDlg>([&](ModifyAccountDlg* edit) {
        edit->passwordField()->setText(QStringLiteral("8"));
        edit->confirmField()->setText(QStringLiteral("8"));
        tap(button(edit, lanStr(124)));
    });
    tap(button(table->cellWidget(bert, 3), trIn("AccountManagerDlg", "编辑账号")));
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("31")));
}

TEST_F(AccountDialogsTest, LoginSettingsFromManagementAreStoredAndKeepOneLoginWay)
{
    AccountManagerDlg dialog(manager->accountInfos, nullptr);
    dialog.show();
    whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
        // Both login ways are cleared; the stored result keeps face login on, so the store never
        // ends with both ways off.
        settings->faceBox()->setChecked(false);
        settings->passwordBox()->setChecked(false);
        settings->logoutBox()->setInputValue(120);
        tap(button(settings, trIn("ValueParamDlg", "确定")));
    });
    tap(button(&dialog, trIn("AccountManagerDlg", "参数设置")));
    EXPECT_EQ(manager->autoLogoutTime, 120);
    EXPECT_FALSE(manager->isUsePWD);
    EXPECT_TRUE(manager->isUseFace);

    // What was stored is what a fresh load reads.
    manager->autoLogoutTime = 1;
    // Reloading from the database reads back what the dialog stored, not the 1 set just before.
    manager->laodParamFromDB();
    EXPECT_EQ(manager->autoLogoutTime, 120);

    whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
        settings->logoutBox()->setInputValue(500);
        tap(button(settings, trIn("ValueParamDlg", "取消")));
    });
    tap(button(&dialog, trIn("AccountManagerDlg", "参数设置")));
    EXPECT_EQ(manager->autoLogoutTime, 120);
}

TEST_F(AccountDialogsTest, FaceAndCameraButtonsWithoutFaceCameraOnlyWarn)
{
    AccountManagerDlg dialog(manager->accountInfos, nullptr);
    dialog.show();
    prompts().expectMessage();
    tap(button(&dialog, trIn("AccountManagerDlg", "相机设置")));
    EXPECT_EQ(prompts().shownTexts(), QStringList{trIn("AccountManagerDlg", "未识别到相机，无法设置")});
    prompts().verifyAndReset();

    // The enrolment runs after the click.
    prompts().expectMessage();
    tap(button(dialog.table()->cellWidget(0, 3), trIn("AccountManagerDlg", "人脸信息")));
    // The enrolment message comes after the tap returns, so the test waits until no expected
    // prompt is pending.
    EXPECT_TRUE(qntest::waitFor([] { return prompts().pending() == 0; }));
    EXPECT_EQ(prompts().shownTexts(),
              QStringList{trIn("AccountManagerDlg", "未识别到相机，请切换登录方式")});
    // No account directory is created when there is no camera.
    EXPECT_FALSE(QDir(QStringLiteral("account")).exists());
}

// --- Screens left open past a logout -----------------------------------------

// How the account that opened a screen goes away.
enum class Leave { Logout, AutoLogout };

void leave(AccountManager* manager, Leave how)
{
    if (how == Leave::Logout)
        manager->logout();
    else
        manager->autoLogoutTimerStart();
}

// Ends every dialog still open after `ms`, as a failure: a screen that stays
// open would otherwise hold the test for ever.
struct DialogWatchdog
{
    explicit DialogWatchdog(int ms)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(w);
                if (d && d->isVisible()) {
                    ADD_FAILURE() << d->metaObject()->className() << " still open";
                    // reject ends the dialog's exec loop as well, so the code that opened it can
                    // return.
                    d->reject();
                }
            }
        });
        timer.start(ms);
    }
    QTimer timer;
};

bool anyDialogVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(w) && w->isVisible())
            return true;
    }
    return false;
}

TEST_F(AccountDialogsTest, ScreensLeftOpenCloseUnappliedOnceTheirAccountIsGone)
{
    manager->addAccountInfo(account("bert", 1));
    // The automatic logout wired as start-up wires it.
    manager->autoLogoutTimer.setSingleShot(true);
    // Connected once, before the loops, so each run adds no further connection.
    QObject::connect(&manager->autoLogoutTimer, &QTimer::timeout, manager, &AccountManager::logout);
    enum class Open { Screen, EditAccount, Rights, LoginSettings };
    const struct
    {
        const char* row;
        Open open;
    } opens[] = {{"management screen", Open::Screen},
                 {"with the account edit open", Open::EditAccount},
                 {"with the rights open", Open::Rights},
                 {"with the login settings open", Open::LoginSettings}};
    for (Leave how : {Leave::Logout, Leave::AutoLogout}) {
        for (const auto& o : opens) {
            SCOPED_TRACE(std::string(o.row) + (how == Leave::Logout ? ", logout" : ", automatic logout"));
            manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
            // One second without a touch.
            manager->autoLogoutTime = how == Leave::AutoLogout ? 1 : 60;
            // Kept to prove that the 500 typed into the login settings was never applied.
            const int logoutBefore = manager->autoLogoutTime;
            DialogWatchdog watchdog(10000);
            whenShown<AccountManagerDlg>([&](AccountManagerDlg* screen) {
                // bert's row is looked up each run, because sorting and rebuilds may move it.
                QWidget* cell = screen->table()->cellWidget(rowOf(screen->table(), QStringLiteral("bert")), 3);
                switch (o.open) {
                case Open::Screen:
                    leave(manager, how);
                    break;
                case Open::EditAccount:
                    whenShown<ModifyAccountDlg>([&](ModifyAccountDlg* edit) {
                        edit->passwordField()->setText(QStringLiteral("55"));
                        edit->confirmField()->setText(QStringLiteral("55"));
                        edit->ownPasswordField()->setText(QStringLiteral("9461"));
                        leave(manager, how);
                    });
                    tap(button(cell, trIn("AccountManagerDlg", "编辑账号")));
                    break;
                case Open::Rights:
                    whenShown<PermissionSettingDlg>([&](PermissionSettingDlg* rights) {
                        rights->findChild<CheckBox*>(QStringLiteral("stopDetect"))->setChecked(false);
                        leave(manager, how);
                    });
                    tap(button(cell, trIn("AccountManagerDlg", "权限设置")));
                    break;
                case Open::LoginSettings:
                    whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
                        settings->logoutBox()->setInputValue(500);
                        leave(manager, how);
                    });
                    tap(button(screen, trIn("AccountManagerDlg", "参数设置")));
                    break;
                }
            });
            // showManagerDlg returns only once the screen has closed, so all the steps happen
            // inside the callbacks.
            manager->showManagerDlg();
            // Lets closes queued by the logout run before anything is checked.
            QCoreApplication::processEvents();
            EXPECT_FALSE(manager->isLogin());
            EXPECT_FALSE(anyDialogVisible());
            EXPECT_TRUE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("1")));
            EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("bert"))
                            .getPermissionByObjectName(QStringLiteral("stopDetect")));
            // The typed logout time was not stored, whether the logout was manual or automatic.
            EXPECT_EQ(manager->autoLogoutTime, logoutBefore);
            manager->autoLogoutTimer.stop();
        }
    }

    // Any other login closes it as well: the password-only login says only
    // who is current now.
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    DialogWatchdog watchdog(10000);
    whenShown<AccountManagerDlg>([&](AccountManagerDlg*) {
        // This callback runs inside the login started below and confirms it with the password the
        // test gives the PIN dialog; after it, root is current.
        whenShown<AccountStaticPasswordDlg>([](AccountStaticPasswordDlg* pin) {
            pin->passwordField()->setText(QStringLiteral("63957412"));
            tap(pin->confirmButton());
        });
        EXPECT_TRUE(manager->login(specialFeatures, false));
    });
    manager->showManagerDlg();
    // The management screen, opened by admin, closed once the current account changed.
    EXPECT_EQ(manager->curAccountName(), QStringLiteral("root"));
    EXPECT_FALSE(anyDialogVisible());
}

TEST_F(AccountDialogsTest, AnotherAccountsPasswordChangesOnlyWithTheActingAccountsOwn)
{
    manager->addAccountInfo(account("bert", 1));
    // start holds each edited account's password before every row; own holds each acting account's
    // password.
    const QMap<QString, QString> start{{"admin", "9461"}, {"bert", "1"}};
    const QMap<QString, QString> own{{"admin", "9461"}, {"root", "63957412"}};
    struct Row
    {
        const char* acting;
        const char* edited;
        const char* typed;  // "right", "wrong" or "empty"
    };
    // Each acting account edits each target account with its own password typed right, wrong or
    // empty, nine rows in all.
    const Row rows[] = {
        {"admin", "admin", "right"}, {"admin", "admin", "wrong"}, {"admin", "admin", "empty"},
        {"admin", "bert", "right"},  {"admin", "bert", "wrong"},  {"admin", "bert", "empty"},
        {"root", "admin", "right"},  {"root", "admin", "wrong"},  {"root", "admin", "empty"},
    };
    for (const Row& r : rows) {
        const QString acting = QLatin1String(r.acting);
        const QString edited = QLatin1String(r.edited);
        SCOPED_TRACE(acting.toStdString() + " edits " + r.edited + ", own password " + r.typed);
        const bool right = QLatin1String(r.typed) == QLatin1String("right");
        // For example, root with "right" types root's entry from own; "wrong" types 8642, and
        // "empty" an empty string.
        const QString typed = right ? own.value(acting)
                              : QLatin1String(r.typed) == QLatin1String("wrong") ? QStringLiteral("8642")
                                                                                : QString();
        manager->setCurAccountInfo(manager->getAccountInfoFromName(acting));
        // A wrong own password of the row before holds that account a while.
        BootClock::advance(60000);
        AccountManagerDlg screen(manager->accountInfos, nullptr);
        screen.show();
        // Only a refused own password brings a message.
        if (!right)
            prompts().expectMessage();
        whenShown<ModifyAccountDlg>([&](ModifyAccountDlg* edit) {
            edit->passwordField()->setText(QStringLiteral("77"));
            edit->confirmField()->setText(QStringLiteral("77"));
            edit->ownPasswordField()->setText(typed);
            tap(button(edit, lanStr(121)));
            if (!right) {
                EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(357)});
                EXPECT_TRUE(edit->isVisible());
                // The refused own password is cleared, and cancelling then leaves the target as it
                // was.
                EXPECT_TRUE(edit->ownPasswordField()->text().isEmpty());
                tap(button(edit, lanStr(124)));
            }
        });
        tap(button(screen.table()->cellWidget(rowOf(screen.table(), edited), 3),
                   trIn("AccountManagerDlg", "编辑账号")));
        // Exactly one of the two passwords opens the target: the new one only after a right own
        // password.
        EXPECT_EQ(manager->checkPassword(edited, QStringLiteral("77")), right);
        EXPECT_EQ(manager->checkPassword(edited, start.value(edited)), !right);
        prompts().verifyAndReset();
        screen.close();
        // Restores the start password, so every row begins from the same state.
        manager->modifyAccountInfoPassword(edited, start.value(edited));
    }
}

TEST_F(AccountDialogsTest, LoginSettingsChangeTheBuiltInPinsWithTheOwnPassword)
{
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    // Tracks the password each built-in should have; changed only by rows that show no message.
    QMap<QString, QString> pins{{"_admin", "9461"}, {"root", "63957412"}};
    struct Row
    {
        const char* row;
        int button;
        QString account;
        QString pin;
        QString confirm;
        QString own;
        int message;  // 0: none
        bool stays;   // the PIN dialog keeps its input
    };
    // A 99-digit PIN, used for the row the test calls too long to store.
    const QString tooLong(99, QLatin1Char('7'));
    const Row rows[] = {
        {"admin PIN", 747, "_admin", "2580", "2580", "9461", 0, false},
        {"root PIN", 748, "root", "1470", "1470", "9461", 0, false},
        {"PINs differ", 747, "_admin", "11", "12", "9461", 751, true},
        {"no PIN", 748, "root", "", "", "9461", 751, true},
        {"own password wrong", 748, "root", "3", "3", "1111", 357, true},
        {"own password empty", 747, "_admin", "3", "3", "", 357, true},
        {"too long to store", 747, "_admin", tooLong, tooLong, "9461", 744, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        // A wrong own password of the row before holds that account a while.
        BootClock::advance(60000);
        if (r.message)
            prompts().expectMessage();
        whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
            whenShown<ModifyPinDlg>([&](ModifyPinDlg* pin) {
                pin->pinField()->setText(r.pin);
                pin->confirmField()->setText(r.confirm);
                pin->ownPasswordField()->setText(r.own);
                tap(button(pin, lanStr(121)));
                if (r.stays) {
                    EXPECT_TRUE(pin->isVisible());
                    tap(button(pin, lanStr(124)));
                }
            });
            // lanStr(r.button) picks which PIN to change: 747 for _admin, 748 for root, as the
            // rows pair them.
            tap(button(settings, lanStr(r.button)));
            // The settings are cancelled afterwards, yet the rows without a message expect the new
            // PIN, so a PIN change is applied at once and not on the settings' confirmation.
            tap(button(settings, trIn("ValueParamDlg", "取消")));
        });
        tap(button(&screen, trIn("AccountManagerDlg", "参数设置")));
        EXPECT_EQ(prompts().shownTexts(), r.message ? QStringList{lanStr(r.message)} : QStringList());
        prompts().verifyAndReset();
        if (!r.message)
            pins[r.account] = r.pin;
        for (auto it = pins.cbegin(); it != pins.cend(); ++it)
            EXPECT_TRUE(manager->checkPassword(it.key(), it.value())) << it.key().toStdString();
        // "3" was only ever typed in refused rows, so it never opens the account.
        EXPECT_FALSE(manager->checkPassword(r.account, QStringLiteral("3")));
    }
    // The administrator's own password is not the PIN.
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("admin"), QStringLiteral("9461")));
    // In the station settings, as hashes only.
    const QString ini = QString::fromUtf8(programDir.readFile(QStringLiteral("station.ini")));
    // The station file holds the PINs as pbkdf2-sha256 hashes and never holds the typed digits.
    EXPECT_TRUE(ini.contains(QStringLiteral("pbkdf2-sha256")));
    EXPECT_FALSE(ini.contains(QStringLiteral("2580")));
    EXPECT_FALSE(ini.contains(QStringLiteral("1470")));
}

// --- Every screen in every language -----------------------------------------

TEST_F(AccountDialogsTest, EveryDialogFitsItsTextsInAllLanguages)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        useLanguage(lan);
        {
            NewAccountDlg d(nullptr);
            checkScreen(&d, QStringLiteral("newaccountdlg"));
        }
        {
            ModifyAccountDlg d(QStringLiteral("Boss"), nullptr);
            checkScreen(&d, QStringLiteral("modifyaccountdlg"));
        }
        {
            ModifyPasswordDlg d(QStringLiteral("admin"), nullptr);
            checkScreen(&d, QStringLiteral("modifypassworddlg"));
        }
        {
            AccountInfo op;
            op.accounttype = 1;
            op.resetAllPermission();
            PermissionSettingDlg d(QStringLiteral("operator1"), op.permissions, nullptr);
            checkScreen(&d, QStringLiteral("permissionsettingdlg"));
        }
        {
            ValueParamDlg d(nullptr);
            d.init(manager->getValueParamsToJson());
            checkScreen(&d, QStringLiteral("valueparamdlg"));
        }
        // The two reasons face login can be unavailable, each captured under its own name.
        for (const int reason : {752, 759}) {
            ValueParamDlg d(nullptr);
            d.setFaceUnavailable(lanStr(reason));
            d.init(manager->getValueParamsToJson());
            checkScreen(&d, reason == 752 ? QStringLiteral("valueparamdlg_noface")
                                          : QStringLiteral("valueparamdlg_faceunreadable"));
        }
        {
            ModifyPinDlg d(nullptr);
            checkScreen(&d, QStringLiteral("modifypindlg"));
        }
        {
            WarnBox box(nullptr);
            // 740: an own or old password tried inside the delay.
            for (int row : {740, 744, 751, 752, 759, 760, 770}) {
                // Only 740 takes an argument; 30 fills it.
                box.setText(row == 740 ? lanStr(row).arg(30) : lanStr(row));
                checkScreen(&box, QStringLiteral("message%1").arg(row));
            }
        }
        {
            FeatureParamDlg d(nullptr);
            d.init(manager->getFeatureParamsToJson());
            checkScreen(&d, QStringLiteral("featureparamdlg"));
        }
        {
            const QVector<AccountInfo> list{account("admin", 2, "2026-01-02 03:04:05"),
                                            account("operator1", 1, "2026-02-03 04:05:06")};
            AccountManagerDlg d(list, nullptr);
            checkScreen(&d, QStringLiteral("accountmanagerdlg"));
        }
        {
            // A fresh station: every built-in on its factory password.
            manager->checkFactoryPasswords();
            const QVector<AccountInfo> list{account("admin", 2, "2026-01-02 03:04:05"),
                                            account("operator1", 1, "2026-02-03 04:05:06")};
            AccountManagerDlg d(list, nullptr);
            ASSERT_TRUE(d.factoryNote()->isVisibleTo(&d));
            checkScreen(&d, QStringLiteral("accountmanagerdlg_factorypasswords"));
        }
    }
}

// --- Passwords asked by the edit dialogs ---------------------------------------

// The own password of 编辑账号 and of the PIN dialog, and the old one of
// 修改密码, are login tries of the account asked: each wrong one counts and
// is recorded with the dialog's name, a try inside the delay is held without
// being judged, and the right one starts the count afresh.
TEST_F(AccountDialogsTest, PasswordsTheEditDialogsAskAreLoginTriesOfTheAccountAsked)
{
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    ModifyAccountDlg edit(QStringLiteral("bert"), nullptr);
    ModifyPasswordDlg change(QStringLiteral("admin"), nullptr);
    ModifyPinDlg pin(nullptr);
    const struct
    {
        const char* row;
        int dialogName;
        QDialog* dialog;
        Edit* fresh;
        Edit* confirm;
        Edit* asked;
    } rows[] = {
        {"编辑账号", 753, &edit, edit.passwordField(), edit.confirmField(), edit.ownPasswordField()},
        {"修改密码", 754, &change, change.passwordField(), change.confirmField(), change.oldPasswordField()},
        {"PIN", 755, &pin, pin.pinField(), pin.confirmField(), pin.ownPasswordField()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        // Moves the clock past any hold left by an earlier row.
        BootClock::advance(60000);
        // A fresh record sink for each dialog, so the count below covers only this row.
        qntest::FakeRecordSink records;
        QDialog* dialog = r.dialog;
        Edit* asked = r.asked;
        r.fresh->setText(QStringLiteral("77"));
        r.confirm->setText(QStringLiteral("77"));
        dialog->show();
        const auto confirmWith = [&](const QString& typed) {
            asked->setText(typed);
            prompts().expectMessage();
            tap(button(dialog, lanStr(121)));
            // Gives the first message shown, or an empty string when there was none.
            const QString shown = prompts().shownTexts().value(0);
            prompts().verifyAndReset();
            return shown;
        };
        // Ten rounds. Each wrong try shows lanStr(357) and holds admin for loginDelaySeconds(n).
        // The right password tried at once is held rather than judged and shows lanStr(740) with
        // that delay. Advancing the clock by the delay ends the hold before the next round.
        for (int n = 1; n <= 10; ++n) {
            SCOPED_TRACE(n);
            const int delay = AccountManager::loginDelaySeconds(n);
            EXPECT_EQ(confirmWith(QStringLiteral("1111")), lanStr(357));
            EXPECT_EQ(manager->loginHeldSeconds(QStringLiteral("admin")), delay);
            // Even the right one, at once: held, not judged.
            EXPECT_EQ(confirmWith(QStringLiteral("9461")), lanStr(740).arg(delay));
            EXPECT_TRUE(dialog->isVisible());
            BootClock::advance(1000LL * delay);
        }
        // Ten records for twenty tries: only the wrong ones are recorded, not the held ones.
        ASSERT_EQ(records.texts().size(), 10);
        for (const QString& text : records.texts()) {
            EXPECT_EQ(text, lanStr(741).arg(QStringLiteral("admin"), lanStr(r.dialogName)));
            // Records name the account and the dialog, never the typed password.
            EXPECT_FALSE(text.contains(QStringLiteral("1111")));
        }
        asked->setText(QStringLiteral("9461"));
        tap(button(dialog, lanStr(121)));
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // Afresh: the next failure costs one second again.
        EXPECT_EQ(manager->tryPassword(QStringLiteral("admin"), QStringLiteral("2"), QStringLiteral("x")),
                  AccountManager::PasswordTry::Wrong);
        // After the right password is accepted, the count starts afresh: one failure holds for 1
        // second.
        EXPECT_EQ(manager->loginHeldSeconds(QStringLiteral("admin")), 1);
        BootClock::advance(1000);
        EXPECT_EQ(manager->tryPassword(QStringLiteral("admin"), QStringLiteral("9461"), QStringLiteral("x")),
                  AccountManager::PasswordTry::Right);
    }
}

// --- Writes the store refuses --------------------------------------------------

// What the store refused the screen says, and the account stays as it was:
// its old password opens, a right taken away is still there, a deleted
// account and its row are still there.
TEST_F(AccountDialogsTest, ManagementShowsAWriteTheStoreRefusedAndKeepsTheAccount)
{
    manager->addAccountInfo(account("bert", 1));
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("admin")));
    // Triggers abort every update and delete of bert's row, so each write to bert fails inside the
    // store.
    qntest::sqlite(programDir.filePath(QStringLiteral("AccountManager.db")),
                   QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON account_infos WHEN OLD.name = 'bert' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"
                                  "CREATE TRIGGER refuse_delete BEFORE DELETE ON account_infos WHEN OLD.name = 'bert' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"));
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    // Looks bert's row up again on each call, because the table may have been rebuilt in between.
    const auto cell = [&] { return screen.table()->cellWidget(rowOf(screen.table(), QStringLiteral("bert")), 3); };

    prompts().expectMessage();
    whenShown<ModifyAccountDlg>([](ModifyAccountDlg* edit) {
        edit->passwordField()->setText(QStringLiteral("77"));
        edit->confirmField()->setText(QStringLiteral("77"));
        edit->ownPasswordField()->setText(QStringLiteral("9461"));
        tap(button(edit, lanStr(121)));
    });
    tap(button(cell(), trIn("AccountManagerDlg", "编辑账号")));
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(744)});
    prompts().verifyAndReset();
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("1")));
    EXPECT_FALSE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("77")));

    prompts().expectMessage();
    whenShown<PermissionSettingDlg>([](PermissionSettingDlg* rights) {
        rights->findChild<CheckBox*>(QStringLiteral("stopDetect"))->setChecked(false);
        tap(button(rights, trIn("PermissionSettingDlg", "确定")));
    });
    tap(button(cell(), trIn("AccountManagerDlg", "权限设置")));
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(760)});
    prompts().verifyAndReset();
    EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("bert")).getPermissionByObjectName(QStringLiteral("stopDetect")));

    prompts().expectQuestion(true);
    prompts().expectMessage();
    tap(button(cell(), trIn("AccountManagerDlg", "删除")));
    // The question comes first, so the refusal is the second text shown.
    EXPECT_EQ(prompts().shownTexts().value(1), lanStr(760));
    prompts().verifyAndReset();
    EXPECT_NE(rowOf(screen.table(), QStringLiteral("bert")), -1);
    EXPECT_TRUE(manager->isAccountInfoExistForName(QStringLiteral("bert")));

    // What the next start finds.
    manager->loadAccountInfoFromDB();
    EXPECT_TRUE(manager->checkPassword(QStringLiteral("bert"), QStringLiteral("1")));
    EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("bert")).getPermissionByObjectName(QStringLiteral("stopDetect")));
}

// --- Built-in accounts on their factory passwords ------------------------------

// The screen names the built-ins still on their factory password while any
// is; root's edit of the administrator's password leaves one record.
TEST_F(AccountDialogsTest, ManagementNamesFactoryPasswordsUntilTheyAreChanged)
{
    qntest::FakeRecordSink records;
    manager->checkFactoryPasswords();
    manager->setCurAccountInfo(manager->getAccountInfoFromName(QStringLiteral("root")));
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    EXPECT_TRUE(screen.factoryNote()->isVisible());
    // All three built-ins are named while on their factory passwords; the list shrinks as each one
    // changes.
    EXPECT_EQ(screen.factoryNote()->text(), lanStr(757).arg(QStringLiteral("admin, _admin, root")));

    whenShown<ModifyAccountDlg>([](ModifyAccountDlg* edit) {
        edit->passwordField()->setText(QStringLiteral("8520"));
        edit->confirmField()->setText(QStringLiteral("8520"));
        edit->ownPasswordField()->setText(QStringLiteral("63957412"));
        tap(button(edit, lanStr(121)));
    });
    tap(button(screen.table()->cellWidget(rowOf(screen.table(), QStringLiteral("admin")), 3),
               trIn("AccountManagerDlg", "编辑账号")));
    // One record: the acting account root and the edited account admin.
    EXPECT_EQ(records.texts(), QStringList{lanStr(758).arg(QStringLiteral("root"), QStringLiteral("admin"))});
    EXPECT_EQ(screen.factoryNote()->text(), lanStr(757).arg(QStringLiteral("_admin, root")));

    // Both PINs are changed with root's password, and the clock moves on between them.
    for (const auto& pin : {qMakePair(747, QStringLiteral("2580")), qMakePair(748, QStringLiteral("1470"))}) {
        BootClock::advance(60000);
        whenShown<ValueParamDlg>([&](ValueParamDlg* settings) {
            whenShown<ModifyPinDlg>([&](ModifyPinDlg* change) {
                change->pinField()->setText(pin.second);
                change->confirmField()->setText(pin.second);
                // root's own: its PIN changes last, after this check.
                change->ownPasswordField()->setText(QStringLiteral("63957412"));
                tap(button(change, lanStr(121)));
            });
            tap(button(settings, lanStr(pin.first)));
            tap(button(settings, trIn("ValueParamDlg", "取消")));
        });
        tap(button(&screen, trIn("AccountManagerDlg", "参数设置")));
    }
    EXPECT_FALSE(screen.factoryNote()->isVisible());
    // Three records in all: the admin edit and one for each PIN change.
    EXPECT_EQ(records.texts().size(), 3);
    // With every factory password changed, the note is hidden and the manager names no account.
    EXPECT_TRUE(manager->factoryPasswordAccounts().isEmpty());
}

}  // namespace
