#pragma once

#include <functional>

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtSql/QSqlDatabase>

#include <opencv2/core.hpp>

#include "accountguardapi.h"
#include "recordtypes.h"

class AccountFaceRecognizeDlg;
class CameraInterface;
class FaceRecognize;

// gStrAccounNoneName, laodParamFromDB: spelling kept on purpose, other code relies on them.
// The not-logged-in text: empty until AccountManager::init sets it to the
// translation of "未登录".
extern QString gStrAccounNoneName;

// Role of an account. Rights compare the integer, so the order matters.
enum AccountType : int {
    noneAccount = 0,
    operatorAccount = 1,
    adminAccount = 2,
    juniorAdminAccount = 4,
    manufacturerAccount = 8,
};

// Item key of a guarded operation ("inputAndOuput" ...), "none" for every
// code without an item (0, 0xffff, 0x8008 and unknown codes).
QString getPermissionNameByEnum(OperateAction action);

// One account: who it is, its role, its password (a PasswordHash text once
// stored), its enrolled face and its two permission trees.
class AccountInfo
{
public:
    AccountInfo();

    QString name;
    QString alias;
    int accounttype = noneAccount;
    QString password;  // a PasswordHash text; typed passwords are hashed as they come in
    QVector<double> faceData;
    QString lastlogintime;  // "yyyy-MM-dd hh:mm:ss" or empty
    QJsonArray permissions;
    QJsonArray specialPermissions;

    // Nobody: the not-logged-in name, role 0, every right false.
    void reset();
    // Default trees of the current role.
    void resetPermission();
    void resetSpecialPermission();
    void resetAllPermission();

    bool getPermissionByObjectName(const QString& objectName) const;

    static QJsonObject findCategory(const QJsonArray& tree, const QString& objectName);
    static QJsonObject findChild(const QJsonArray& childs, const QString& objectName);
    static void updateChild(QJsonArray& childs, const QJsonObject& child);
    static void updateCategory(QJsonArray& tree, const QJsonObject& category);

    // Merge item values of `tree` into the record's own tree; categories and
    // items the record lacks are ignored, texts never change.
    void updatePermission(const QJsonArray& tree);
    void updateSpecialPermission(const QJsonArray& tree);
    // "permissions" and/or "specialPermissions" of `object`.
    void updateAllPermission(const QJsonObject& object);

    // A new operator account: name and alias `name`, the typed `password`
    // (hashed where it is stored), the default rights of an operator.
    static AccountInfo newOperator(const QString& name, const QString& password);

    // Default trees for role `role` (texts translated now, context QObject).
    static QJsonArray defaultPermissions(int role);
    static QJsonArray defaultSpecialPermissions(int role);
};
Q_DECLARE_METATYPE(AccountInfo)

// The account system: the account list and its store "AccountManager.db",
// the current account, login and automatic logout, the face recogniser and
// the face camera. One per process, GUI thread only.
class AccountManager : public QObject, public AccountGuardApi
{
    Q_OBJECT

public:
    static AccountManager* _instance;
    static AccountManager* getInstance();

    explicit AccountManager(QObject* parent = nullptr);
    ~AccountManager() override;

    // Start-up: not-logged-in text, face recogniser, store, face-camera
    // search, auto-logout timer. Installs the manager as the account guard.
    void init();

    // ---- Account names and built-in passwords ----

    // Built-in accounts.
    static constexpr const char* kAdminName = "admin";
    static constexpr const char* kJuniorAdminName = "_admin";
    static constexpr const char* kRootName = "root";
    // Longest password a built-in account's setting takes.
    static constexpr int kMaxPasswordBytes = 98;

    // A name a new account may take: not empty, no "/", "\", "..", no
    // leading ".", no control characters, not the not-logged-in text.
    static bool isValidAccountName(const QString& name);
    // "account/<name>.bmp" in the program folder when that stays inside
    // "account", else empty.
    static QString faceSnapshotPath(const QString& name);

    // ---- Login and the current account ----

    bool login(OperateAction action, bool userLogin) override;
    bool loginByPassword(OperateAction action);
    bool loginByStaticPassword(OperateAction action);
    bool loginByFaceRecognize(OperateAction action, bool& usePassword);

    // Name, then password against the list (built-ins "_admin" and "root"
    // against their station settings); a match stamps lastlogintime, a
    // miss emits sigWrongPassWord and is recorded with `dialog`, the name of
    // the login dialog. An account held after failures is not tried at all
    // (sigLoginHeld).
    bool verifyInfo(const AccountInfo& info, const QString& dialog = QString());
    // verifyInfo over the candidates in order up to the first match, whose
    // index it returns (-1: none). The keys are derived side by side, so a
    // confirm costs about one derivation on a station with two cores. While
    // any candidate is held after failures the whole try is held: nothing is
    // derived and no other candidate is charged.
    int verifyInfos(const QVector<AccountInfo>& candidates, const QString& dialog = QString());
    // Failed logins slow the next try of that account down, never lock it:
    // 1 s after the first, doubling per further failure, 30 s from the
    // sixth on; a success starts it afresh. The delay runs on the boot
    // clock, which no clock set by a peer moves; the counts are stored, and
    // after a start a counted account waits its whole delay again.
    static int loginDelaySeconds(int failures);
    // Whole seconds, rounded up, until `name` may try again; 0: now.
    int loginHeldSeconds(const QString& name) const;
    // Whether `plain` is the password of account `name`; no signal, no write,
    // no count: for code that checks what it stored, never for a typed try.
    bool checkPassword(const QString& name, const QString& plain) const;
    // A password typed where a dialog asks for it (the acting account's own
    // in an edit or PIN dialog, the old one in a password change) is a login
    // try of the account asked: inside the delay after failures it is held
    // and nothing is derived, a wrong one counts and is recorded with
    // `dialog`, a right one starts the count afresh. No login time is
    // stamped and no login dialog is told.
    enum class PasswordTry { Right, Wrong, Held };
    PasswordTry tryPassword(const QString& name, const QString& plain, const QString& dialog,
                            int* heldSeconds = nullptr);

    void setCurAccountInfo(const AccountInfo& info);
    void logout() override;
    void autoLogoutTimerStart() override;
    bool isLogin() const;
    bool isLogining() const;
    QString curAccountTypeToName() const override;
    QString noneAccountName() const override;
    QString curAccountName() const override;
    int curAccountRole() const override;
    bool verifyAction(OperateAction action) const;

    AccountType accounttypeStringToEnum(const QString& text) const;
    QString accounttypeStringFromEnum(AccountType type) const;

    // ---- Account operations (each writes the rows it changed) ----

    bool isAccountInfoExistForName(const QString& name) const;
    AccountInfo getAccountInfoFromName(const QString& name) const;
    QJsonArray getAccuntPermission(const QString& name) const;
    QStringList getAccountNames(AccountType type) const;
    // Each operation below changes the list only once the store took the
    // change (false, and nothing changed, when it did not).
    bool addAccountInfo(const AccountInfo& info);
    // `password` is the new plain password; it is stored as its hash.
    // False when it was not stored (for "_admin" and "root": a PIN over
    // kMaxPasswordBytes or a station settings file that cannot be written;
    // the old password stays).
    bool modifyAccountInfoPassword(const QString& name, const QString& password);
    bool modifyAccountInfoAlias(const QString& name, const QString& alias);
    bool setAccuntPermission(const QString& name, const QJsonArray& permissions);
    void modifyAccountInfoLoginTime(const QString& name, const QString& time);
    bool deleteAccountInfo(const QString& name);
    // Face data of the named account (empty removes it).
    bool modifyAccountInfoFaceData(const QString& name, const QVector<double>& face);
    // The stored face nearest to `face` within the acceptance distance.
    bool verifyFaceData(const QVector<double>& face, AccountInfo& info);
    // One recognition result of a face enrolment for account `name` shown in
    // `dialog`: a face stores its snapshot and descriptor, none shows a hint.
    void enrolFaceResult(const QString& name, AccountFaceRecognizeDlg* dialog, const QVector<double>& face,
                         const QVector<QRect>& positions, const cv::Mat& picture);
    // The account management screen over a copy of the list, run modally
    // (defined with the dialogs).
    void showManagerDlg();

    // ---- Factory passwords ----

    // "admin", "_admin" and "root".
    static bool isFactoryPasswordName(const QString& name);
    // The password a built-in account comes with (its station setting's default).
    static QString factoryPassword(const QString& name);
    // Which built-ins still have their factory password; logs a line for each.
    void checkFactoryPasswords();
    // Those built-ins, as the last check and the changes since found them.
    QStringList factoryPasswordAccounts() const { return _onFactoryPassword; }

    // ---- Store ----

    void initDB();
    void loadAccountInfoFromDB();
    void laodParamFromDB();
    bool saveParamToDB();
    bool insertOrUpdateMultipleRecords(const QVector<AccountInfo>& infos);
    bool saveAccountInfoToDB();
    bool deleteAccountInfoDB(const QString& name);
    void resetAccountInfo();
    void checkAccountInfo();
    QString accountInfoSpecialValueToString(const AccountInfo& info) const;
    void accountInfoSpecialValueFromString(AccountInfo& info, const QString& text) const;
    static QString jsonToString(const QJsonObject& object);
    static QJsonObject stringToJson(const QString& text);

    QJsonObject getValueParamsToJson() const;
    QJsonObject getFeatureParamsToJson() const;
    QJsonObject getCameraParamsToJson() const;
    // With `save`, the settings change only once the store took them (false,
    // and nothing changed, when it did not).
    bool setValueParamsFromJson(const QJsonObject& object, bool save);
    bool setFeatureParamsFromJson(const QJsonObject& object, bool save);
    bool setCameraParamsFromJson(const QJsonObject& object, bool save);

    // ---- Face camera and record photos ----

    bool isFaceCameraWork() const;
    // Both face models are loaded: without them face login and enrolment
    // cannot work, whatever the login settings say.
    bool faceLoginAvailable() const;
    // Why face login cannot work, for the screens (the model missing, or
    // there but unreadable); empty while it can.
    QString faceUnavailableText() const;
    void cameraInitSetting();
    void cameraOpen();
    void cameraClose();
    void enableCaptureImage(bool on) override;
    // One photo as "record_image/<name>.bmp" in the program folder, the
    // owner's only; false, and no file, when the camera had no frame to give.
    bool captureImage(const QString& name);
    // Face pictures (enrolment snapshots, record photos) and their folders
    // left readable by an older start become the owner's only; one line.
    void narrowFacePictures();

    // ---- State (other parts may read it) ----

    QSqlDatabase accountDb;
    QTimer autoLogoutTimer;
    QVector<AccountInfo> accountInfos;
    AccountInfo curAccountInfo;
    QString lastLoginName;
    int autoLogoutTime = 60;
    bool isPswNoCheckCur = false;
    bool isPswAddTemp = true;
    bool isPswStartStop = true;
    bool isUseFace = true;
    bool isUsePWD = true;
    bool captureImageEnabled = false;
    FaceRecognize* faceRecognize = nullptr;
    CameraInterface* faceCamera = nullptr;
    int exposeTime = 45;
    int adjustPlus = 20;
    int sharp = 60;
    int contrast = 5;
    int gamma = 110;
    bool logining = false;

signals:
    void sigFindCamera();
    void sigCameraRestart();
    void sigWrongPassWord();
    void SigLogIn(AccountInfo info);
    void SigLogOut(AccountInfo info);
    // A try came inside the delay after failures: `seconds` until the next.
    void sigLoginHeld(int seconds);

public slots:
    void slotfaceRecognize(const cv::Mat& image);
    void slotCameraLoss();
    void slotCameraRestart();
    void slotFindCamera(CameraInterface* camera);
    void slotCameraCapture(RECORD_ACTION action, const stru_recordInfo& info = stru_recordInfo()) override;

private:
    // The password a built-in account is checked against (hash form), empty
    // for the other accounts.
    static QString builtinPasswordHash(const QString& name);
    // The hash a typed password is checked against.
    static QString passwordHashOf(const AccountInfo& stored);
    void announce(const AccountInfo& info, bool loggedIn);
    void noteLoginFailure(const QString& name, const QString& dialog);
    // The tries of verifyInfos and tryPassword; `asLogin` stamps the login
    // time of a match and tells the login dialogs of a miss.
    int tryCandidates(const QVector<AccountInfo>& candidates, const QString& dialog, int* heldSeconds,
                      bool asLogin = true);

    struct LoginFailures
    {
        int count = 0;
        qint64 notBeforeMs = 0;  // BootClock milliseconds
    };
    QHash<QString, LoginFailures> _loginFailures;
    // The counts of the accounts in their own settings row; a count the
    // store refused still holds until the program ends.
    bool storeLoginFailures();
    void takeLoginFailures(const QJsonObject& counts);
    // Applies `change` to the settings and, with `save`, keeps it only once
    // the store took it.
    bool changeParams(const std::function<void()>& change, bool save);
    int indexOfName(const QString& name) const;
    // Applies `change` to account `name` in its row and, once the row took
    // it, in the list, and with `alsoCurrent` in the current account's copy
    // when that is the account; false, and nothing changed, otherwise.
    bool changeAccount(const QString& name, const std::function<void(AccountInfo&)>& change,
                       bool alsoCurrent = true);
    QStringList _onFactoryPassword;
    void applyAtLeastOneWay();
};
