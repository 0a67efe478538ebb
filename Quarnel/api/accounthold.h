#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <atomic>
#include <functional>
#include <utility>

#include "accountguardapi.h"
#include "prompthook.h"

// What was opened with an account's right (a settings page, the ROI editor,
// an account dialog) acts for that login only. Once the account changes (a
// logout, by hand or automatic, or any other login) the hold lets go: the
// dialogs it watches are rejected and its closer runs, so a screen left open
// never hands its powers to whoever comes next. The change is told by the
// account serial, not by a name: nobody's name is a text an older stored
// account may bear. While any hold is taken, a question counts only if the
// account is unchanged when it is answered. GUI thread only.
class AccountHold
{
public:
    AccountHold() = default;
    explicit AccountHold(std::function<void()> closer) : _closer(std::move(closer)) {}
    ~AccountHold() { release(); }
    AccountHold(const AccountHold&) = delete;
    AccountHold& operator=(const AccountHold&) = delete;

    // Runs once the account changed under the hold, after its dialogs were
    // rejected; the hold is let go by then.
    void setCloser(std::function<void()> closer) { _closer = std::move(closer); }

    // Holds for the account current now (taken again: for the one now).
    void take()
    {
        if (!_taken) {
            ++takenCount();
            _taken = true;
        }
        answerCheckMaker().store(&AccountHold::answerCheck);
        AccountGuardApi* accounts = AccountGuardApi::instance();
        _serial = accounts ? accounts->accountSerial() : 0;
        if (accounts && _accounts != accounts) {
            forgetListener();
            _accounts = accounts;
            // Told once the new account is current (a logout ends with
            // nobody logged in), so the closer sees the station as it is now.
            _listener = accounts->addAccountListener([this](const AccountNotice& notice) {
                if (notice.loggedIn)
                    accountChanged();
            });
        }
    }

    // Lets go without closing anything.
    void release()
    {
        forgetListener();
        if (_taken) {
            --takenCount();
            _taken = false;
        }
        _dialogs.clear();
    }

    bool taken() const { return _taken; }
    // Taken, and the account is still the one it was taken for.
    bool holds() const { return _taken && currentSerial() == _serial; }

    // The login of a step under the hold. A right it grants takes the hold
    // for the account holding it now, so a login the screen asks for itself
    // hands the screen on instead of closing it. Refused after the account
    // changed meanwhile, the hold lets go. Action 0 asks for no right and
    // leaves the hold as it is.
    bool login(OperateAction action, bool userLogin)
    {
        _ownLogin = true;
        const bool granted = AccountGuardApi::checkLogin(action, userLogin);
        _ownLogin = false;
        if (granted && action != noneAction) {
            take();
            return true;
        }
        if (_taken && currentSerial() != _serial)
            letGo();
        return granted;
    }

    // exec() of `dialog`, which is rejected (with the dialogs inside it) once
    // the hold lets go; QDialog::Rejected (0) whenever the hold does not
    // hold before or after.
    template <class Dialog>
    int exec(Dialog& dialog)
    {
        if (!holds())
            return 0;
        const QPointer<QObject> watched(&dialog);
        _dialogs.append(watched);
        const int result = dialog.exec();
        _dialogs.removeAll(watched);
        return holds() ? result : 0;
    }

    // `dialog` is rejected once the hold lets go (while both live).
    void rejectOnChange(QObject* dialog) { _dialogs.append(QPointer<QObject>(dialog)); }

    static quint64 currentSerial()
    {
        AccountGuardApi* accounts = AccountGuardApi::instance();
        return accounts ? accounts->accountSerial() : 0;
    }

    // Rejects an open dialog and every open dialog inside it, innermost
    // first; for another widget, the open dialogs inside it.
    static void rejectDialog(QObject* dialog)
    {
        if (!dialog)
            return;
        QList<QPointer<QObject>> open;
        for (QObject* child : dialog->findChildren<QObject*>())
            if (child->inherits("QDialog"))
                open.prepend(child);
        if (dialog->inherits("QDialog"))
            open.append(dialog);
        for (const QPointer<QObject>& d : open) {
            // A hidden one is not running: rejecting it would only signal.
            if (d && d->property("visible").toBool())
                QMetaObject::invokeMethod(d, "reject", Qt::DirectConnection);
        }
    }

private:
    void accountChanged()
    {
        if (_ownLogin || !_taken || currentSerial() == _serial)
            return;
        letGo();
    }

    void letGo()
    {
        // The closer may end the hold's owner.
        const QList<QPointer<QObject>> dialogs = _dialogs;
        const std::function<void()> closer = _closer;
        release();
        for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it)
            rejectDialog(*it);
        if (closer)
            closer();
    }

    void forgetListener()
    {
        // An account manager gone meanwhile took its listeners with it.
        if (_accounts && AccountGuardApi::instance() == _accounts)
            _accounts->removeAccountListener(_listener);
        _accounts = nullptr;
        _listener = 0;
    }

    static std::atomic<int>& takenCount()
    {
        static std::atomic<int> count{0};
        return count;
    }

    // The check of a question asked now: the account it was asked under.
    static AnswerCheck answerCheck()
    {
        if (takenCount().load() == 0)
            return AnswerCheck();
        const quint64 asked = currentSerial();
        return [asked] { return currentSerial() == asked; };
    }

    std::function<void()> _closer;
    QList<QPointer<QObject>> _dialogs;
    AccountGuardApi* _accounts = nullptr;
    int _listener = 0;
    quint64 _serial = 0;
    bool _taken = false;
    bool _ownLogin = false;
};
