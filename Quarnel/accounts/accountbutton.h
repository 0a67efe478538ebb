#pragma once

#include <QtCore/QString>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include "accountmanager.h"

class QWidgetAction;

// The status strip's account button: shows who is logged in and offers the
// account menu of that role. With nobody (or the junior administrator)
// logged in it has no menu and a click starts the switch-account login.
class AccountButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kFontPixels = 27;

    explicit AccountButton(QWidget* parent);

    // Fixes the size, makes the connections and the five entries.
    void init(int width, int height);
    // Gives the entry a label of the button's width as its widget; the entry
    // is not put into the menu.
    void addAction(QWidgetAction* action, QString text);

    QMenu* accountMenu() { return &_menu; }

public slots:
    // Shows the account and builds the menu of its role.
    void resetAccount(AccountInfo info);

private:
    void switchAccount();
    void changePassword();
    void manageAccounts();
    void createAccount();
    void logoutAccount();

    QMenu _menu;
    QWidgetAction* _switchAccount = nullptr;
    QWidgetAction* _manageAccounts = nullptr;
    QWidgetAction* _logout = nullptr;
    QWidgetAction* _changePassword = nullptr;
    QWidgetAction* _createAccount = nullptr;
};
