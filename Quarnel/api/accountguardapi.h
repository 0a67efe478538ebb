#pragma once

#include <QtCore/QDebug>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <functional>
#include <map>

struct stru_recordInfo;
enum RECORD_ACTION : int;

// Operations an account needs a right for: the low byte is the right's
// category, the higher bits the item (0: none needed; 0xffff switches the
// account).
enum OperateAction : int {
    noneAction = 0,
    inputAndOuput = 0x101,
    addTemplate = 0x102,
    systemParam = 0x104,
    specialFeatures = 0x108,
    advanceParam = 0x201,
    notDetectCur = 0x202,
    adjustArea = 0x204,
    newAccount = 0x401,
    retrain = 0x402,
    networkParam = 0x801,
    stopDetect = 0x802,
    deleteTemplate = 0x1002,
    // The password-only login with the administrator's password, then the
    // manufacturer's.
    adminOrManufacturer = 0x8008,
    switchAccount = 0xffff,
};

// A login or logout, for the operation records and the status strip's
// account button (which cannot reach the account manager directly).
struct AccountNotice
{
    bool loggedIn = false;  // false: `name` just logged out
    QString name;           // "_admin" for the built-in junior administrator
    int role = 0;           // 0 nobody, 1 operator, 2 administrator, 4 junior administrator, 8 manufacturer
    QString roleName;       // translated role text, or the not-logged-in text
};

// What the records need of the account manager `AccountManager`: who is
// logged in, and the face photo taken for an operation record. The account
// manager implements it and installs itself; with none installed nobody is
// logged in and no photo is taken.
class AccountGuardApi
{
public:
    virtual ~AccountGuardApi() = default;

    // `name` of the logged-in account (the built-in administrator is "_admin").
    virtual QString curAccountName() const = 0;
    // Display name of the logged-in account's role, or the not-logged-in text.
    virtual QString curAccountTypeToName() const = 0;
    // The role text records carry while nobody is logged in.
    virtual QString noneAccountName() const = 0;
    // Role of the logged-in account (0 nobody, 1 operator, 2 administrator,
    // 4 junior administrator, 8 manufacturer).
    virtual int curAccountRole() const { return 0; }
    // The same with no account manager installed: records then carry an
    // empty role text.
    static QString notLoggedInText()
    {
        AccountGuardApi* guard = instance();
        return guard ? guard->noneAccountName() : QString();
    }

    // Switch for the face photo with operation records ("isOperateCaptureImage").
    virtual void enableCaptureImage(bool on) = 0;
    // Opens the face camera (1), takes the photo for the record (2), closes
    // the camera (4); the bits combine.
    virtual void slotCameraCapture(RECORD_ACTION action, const stru_recordInfo& info) = 0;

    // True at once for action 0 or when the logged-in account holds the
    // right; otherwise a login dialog decides (the account login with
    // `userLogin`, else the settings password). False when refused or cancelled.
    virtual bool login(OperateAction action, bool userLogin) = 0;
    // Logs the current account out.
    virtual void logout() = 0;
    // Operator activity: restarts the automatic-logout countdown (its
    // configured seconds; nothing when that is 0).
    virtual void autoLogoutTimerStart() = 0;

    // The check every guarded operation makes. With no account manager
    // installed only action 0 passes; a refusal is logged.
    static bool checkLogin(OperateAction action, bool userLogin = true)
    {
        if (AccountGuardApi* guard = instance())
            return guard->login(action, userLogin);
        if (action == noneAction)
            return true;
        qWarning().noquote() << QStringLiteral("operation 0x%1 refused: no account manager")
                                    .arg(static_cast<int>(action), 0, 16);
        return false;
    }

    // Logins and logouts, GUI thread only. The id removes the listener.
    using AccountListener = std::function<void(const AccountNotice&)>;
    int addAccountListener(AccountListener listener)
    {
        const int id = ++_lastListenerId;
        _listeners.emplace(id, std::move(listener));
        return id;
    }
    void removeAccountListener(int id) { _listeners.erase(id); }

    // Raised at every change of the logged-in account, a logout and a login
    // of the same name again included: what was opened for one login holds
    // only while this stays (AccountHold).
    quint64 accountSerial() const { return _serial.load(); }

    static AccountGuardApi* instance() { return slot().load(); }
    static void install(AccountGuardApi* guard) { slot().store(guard); }  // not owned

protected:
    // Before the listeners hear of the change.
    void raiseAccountSerial() { ++_serial; }

    void notifyAccount(const AccountNotice& notice)
    {
        // A listener may remove itself while it is told.
        const auto listeners = _listeners;
        for (const auto& entry : listeners)
            entry.second(notice);
    }

private:
    std::map<int, AccountListener> _listeners;
    std::atomic<quint64> _serial{0};
    int _lastListenerId = 0;

    static std::atomic<AccountGuardApi*>& slot()
    {
        static std::atomic<AccountGuardApi*> guard{nullptr};
        return guard;
    }
};
