#pragma once

#include <QtCore/QString>

#include <atomic>

struct stru_recordInfo;
enum RECORD_ACTION : int;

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

    // Switch for the face photo with operation records ("isOperateCaptureImage").
    virtual void enableCaptureImage(bool on) = 0;
    // Opens the face camera (1), takes the photo for the record (2), closes
    // the camera (4); the bits combine.
    virtual void slotCameraCapture(RECORD_ACTION action, const stru_recordInfo& info) = 0;

    static AccountGuardApi* instance() { return slot().load(); }
    static void install(AccountGuardApi* guard) { slot().store(guard); }  // not owned

private:
    static std::atomic<AccountGuardApi*>& slot()
    {
        static std::atomic<AccountGuardApi*> guard{nullptr};
        return guard;
    }
};
