#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "accountmanager.h"
#include "dialog.h"

class ColorButton;
class Edit;
class QComboBox;
class QLabel;

// ---------------------------------------------------------------------------
// Login dialogs. They collect what a login needs and show the wrong-password
// hint when told; the account manager decides.
// ---------------------------------------------------------------------------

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
    // SigCheckPassWork: spelling kept on purpose, other code relies on it.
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
