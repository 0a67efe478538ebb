#pragma once

#include <functional>
#include <utility>

#include <QtCore/QList>
#include <QtCore/QString>

#include "accountguardapi.h"

namespace qntest {

// A logged-in account the test chooses; records the photo requests. Installs
// itself while it lives.
class FakeAccountGuard : public AccountGuardApi
{
public:
    FakeAccountGuard();
    ~FakeAccountGuard() override;

    QString curAccountName() const override { return _name; }
    QString curAccountTypeToName() const override { return _roleName; }
    QString noneAccountName() const override { return _noneName; }
    void setNoneAccountName(const QString& text) { _noneName = text; }
    void enableCaptureImage(bool on) override { _captureSwitches.append(on); }
    void slotCameraCapture(RECORD_ACTION action, const stru_recordInfo&) override
    {
        _captureActions.append(static_cast<int>(action));
    }

    // Answers with the result the test set (false at start) and records the
    // action and the user-login flag it came with.
    bool login(OperateAction action, bool userLogin) override
    {
        _loginActions.append(static_cast<int>(action));
        _userLogins.append(userLogin);
        if (_onLogin)
            _onLogin(action);
        return action == noneAction || _loginResult;
    }
    // Runs inside every login before it answers, where the login box would
    // run its own event loop.
    void setOnLogin(std::function<void(OperateAction)> hook) { _onLogin = std::move(hook); }
    // The userLogin flag of each login, in the order of loginActions().
    QList<bool> userLoginFlags() const { return _userLogins; }
    void setLoginResult(bool granted) { _loginResult = granted; }
    void logout() override { ++_logouts; }
    int logouts() const { return _logouts; }
    void autoLogoutTimerStart() override { ++_logoutRestarts; }
    int logoutRestarts() const { return _logoutRestarts; }
    QList<int> loginActions() const { return _loginActions; }

    void setAccount(const QString& name, const QString& roleName)
    {
        _name = name;
        _roleName = roleName;
    }
    int curAccountRole() const override { return _role; }
    void setRole(int role) { _role = role; }
    // Tells the listeners a login or logout, as the account manager does.
    void announce(const AccountNotice& notice) { notifyAccount(notice); }
    // Another account is current now (a logout: nobody), told as the
    // account manager tells a change.
    void changeAccount(const QString& name, int role)
    {
        setAccount(name, QString());
        _role = role;
        raiseAccountSerial();
        AccountNotice notice;
        notice.loggedIn = true;
        notice.name = name;
        notice.role = role;
        notifyAccount(notice);
    }
    QList<bool> captureSwitches() const { return _captureSwitches; }
    QList<int> captureActions() const { return _captureActions; }

private:
    QString _name;
    QString _roleName;
    QString _noneName;
    int _role = 0;
    QList<bool> _captureSwitches;
    QList<int> _captureActions;
    QList<int> _loginActions;
    QList<bool> _userLogins;
    bool _loginResult = false;
    std::function<void(OperateAction)> _onLogin;
    int _logouts = 0;
    int _logoutRestarts = 0;
};

}  // namespace qntest
