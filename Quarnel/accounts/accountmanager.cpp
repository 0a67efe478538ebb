/*
 * Keeps the station's accounts, their rights and the login settings, both in memory and in an
 * SQLite file, and decides who is logged in. init must run first: it opens the store, loads the
 * accounts and settings, adds missing built-ins and checks their factory passwords. Most edits to
 * accounts and settings go to the file first and reach memory only once stored, so the two agree
 * after a restart. Password tries go through tryCandidates. It counts failures per name, holds
 * further tries for a growing wait, and keeps the counts in a settings row of their own. The
 * current account changes only through setCurAccountInfo, which signals the previous account's
 * logout before the new account's login.
 */
#include "accountmanager.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <future>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include "cameramanager.h"
#include "globals.h"
#include "facerecognize.h"
#include "passwordhash.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "sqlschema.h"
#include "stationclock.h"
#include "stationsettings.h"

// One logging category serves every message of this file.
Q_LOGGING_CATEGORY(lcAccounts, "quarnel.accounts")

QString gStrAccounNoneName;
// The instance made by getInstance. Only the destructor of that same instance clears it.
AccountManager* AccountManager::_instance = nullptr;

namespace {

constexpr const char* kInfosTable = "account_infos";
constexpr const char* kParamsTable = "account_params";
// The login failure counts by account ({"op": 3}), a row of their own: older
// stations read only the three settings rows and leave others alone.
constexpr const char* kLoginFailuresRow = "loginFailures";
constexpr const char* kTimeFormat = "yyyy-MM-dd hh:mm:ss";
// These are rows passed to lanStr for the record texts. The comment beside each shows its two
// arguments.
constexpr int kRowLoginFailedRecord = 741;  // "%1登录失败（%2）"
constexpr int kRowPasswordSetRecord = 758;  // "%1设置了%2的密码"
// The wait after the n-th failure is 1, 2, 4, 8 and 16 seconds for n = 1 to 5. From the sixth
// failure on it is 30 seconds (see loginDelaySeconds).
constexpr int kLoginDelayCapFrom = 6;       // failures
constexpr int kLoginDelayCapSeconds = 30;

// A leaf of a rights tree: its key under objectName, its shown text and its on/off value.
QJsonObject item(const char* key, const QString& text, bool value)
{
    return QJsonObject{{QStringLiteral("objectName"), QLatin1String(key)},
                       {QStringLiteral("textName"), text},
                       {QStringLiteral("value"), value}};
}

// A category node of a rights tree, holding its leaves under childs.
QJsonObject category(const char* key, const QString& text, const QJsonArray& childs)
{
    return QJsonObject{{QStringLiteral("objectName"), QLatin1String(key)},
                       {QStringLiteral("textName"), text},
                       {QStringLiteral("childs"), childs}};
}

// The merge of one tree into another (same for both trees of a record).
void mergeTree(QJsonArray& own, const QJsonArray& given)
{
    // Only categories and leaves that already exist in own are touched, and unknown ones in given
    // are dropped. A stored tree therefore cannot add rights the defaults lack, and rights new to
    // the defaults survive the load of an older tree.
    for (const QJsonValue& value : given) {
        const QJsonObject input = value.toObject();
        QJsonObject existing = AccountInfo::findCategory(own, input.value(QStringLiteral("objectName")).toString());
        if (existing.isEmpty())
            continue;
        QJsonArray childs = existing.value(QStringLiteral("childs")).toArray();
        // A category of own that has no leaves is left as it is.
        if (childs.isEmpty())
            continue;
        for (const QJsonValue& child : input.value(QStringLiteral("childs")).toArray()) {
            const QJsonObject in = child.toObject();
            if (AccountInfo::findChild(childs, in.value(QStringLiteral("objectName")).toString()).isEmpty())
                continue;
            // Only the value is copied or removed; the key and shown text of own stay.
            AccountInfo::updateChild(childs, in);
            // The category is updated after each leaf, so existing always holds the latest childs
            // when it is written back.
            existing.insert(QStringLiteral("childs"), childs);
        }
        // The merged category replaces the category of the same key in own.
        AccountInfo::updateCategory(own, existing);
    }
}

// Every category is searched, and the break leaves only the inner loop, so a match in a later
// category overrides an earlier one. found is only ever set, never cleared, so the caller must
// start it false. A value that is not a JSON bool reads as false.
bool treeValue(const QJsonArray& tree, const QString& key, bool* found)
{
    bool result = false;
    for (const QJsonValue& cat : tree) {
        for (const QJsonValue& child : cat.toObject().value(QStringLiteral("childs")).toArray()) {
            const QJsonObject o = child.toObject();
            if (o.value(QStringLiteral("objectName")).toString() == key) {
                result = o.value(QStringLiteral("value")).toBool(false);
                *found = true;
                break;
            }
        }
    }
    return result;
}

// A bool key must be a JSON bool, an int key an integral JSON number.
void takeBool(const QJsonObject& object, const char* key, bool& member)
{
    // An absent key, or a value of another type, leaves member unchanged.
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isBool())
        member = v.toBool();
}

void takeInt(const QJsonValue& v, int& member)
{
    if (!v.isDouble())
        return;
    const double d = v.toDouble();
    // Fractions and values outside int are refused: 3.0 is taken as 3, while 2.5 or 3e10 leave
    // member as it was.
    if (d != static_cast<double>(static_cast<qint64>(d)) || d < INT_MIN || d > INT_MAX)
        return;
    member = static_cast<int>(d);
}

void takeInt(const QJsonObject& object, const char* key, int& member)
{
    takeInt(object.value(QLatin1String(key)), member);
}

// Writes `rows` rows with the prepared statement `sql`, `bind` filling row r,
// all of them or none: a half-written set would load as a mix of old and new.
template <class Bind>
bool writeRows(QSqlDatabase& db, const QString& sql, int rows, Bind bind)
{
    // With rows at 0 a transaction is still opened and committed, writing nothing, and the result
    // is true if both steps succeed.
    if (!db.isOpen()) {
        qCWarning(lcAccounts) << "Failed to insert or update record: database not open";
        return false;
    }
    if (!db.transaction()) {
        qCWarning(lcAccounts).noquote() << "Failed to insert or update record:" << db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // The statement is prepared once, and each row only rebinds its values and runs it again.
    query.prepare(sql);
    for (int r = 0; r < rows; ++r) {
        bind(query, r);
        if (!query.exec()) {
            qCWarning(lcAccounts).noquote() << "Failed to insert or update record:" << query.lastError().text();
            // The query is finished first, so none of its statements is active when the
            // transaction ends.
            query.finish();
            db.rollback();
            return false;
        }
    }
    query.finish();
    if (!db.commit()) {
        qCWarning(lcAccounts).noquote() << "Failed to insert or update record:" << db.lastError().text();
        // A failed commit is rolled back so the connection leaves its open transaction.
        db.rollback();
        return false;
    }
    return true;
}

// An account's record with the default rights of its role.
AccountInfo accountRecord(const QString& name, const QString& alias, int role, const QString& hash)
{
    // reset clears every field, but it sets the rights of the none role. They are reset again
    // below, once the role is set.
    AccountInfo info;
    info.reset();
    info.name = name;
    info.alias = alias;
    info.accounttype = role;
    // The hash is stored as given, whether hashed or not.
    info.password = hash;
    info.resetAllPermission();
    return info;
}

}  // namespace

// ---- Rights ----

QString getPermissionNameByEnum(OperateAction action)
{
    // Maps each right to the key used in the rights trees. Any other value gives none, which no
    // default tree holds.
    switch (static_cast<int>(action)) {
    case inputAndOuput: return QStringLiteral("inputAndOuput");
    case advanceParam: return QStringLiteral("advanceParam");
    case newAccount: return QStringLiteral("newAccount");
    case networkParam: return QStringLiteral("networkParam");
    case addTemplate: return QStringLiteral("addTemplate");
    case notDetectCur: return QStringLiteral("notDetectCur");
    case retrain: return QStringLiteral("retrain");
    case stopDetect: return QStringLiteral("stopDetect");
    case deleteTemplate: return QStringLiteral("deleteTemplate");
    case systemParam: return QStringLiteral("systemParam");
    case adjustArea: return QStringLiteral("adjustArea");
    case specialFeatures: return QStringLiteral("specialFeatures");
    default: return QStringLiteral("none");
    }
}

AccountInfo::AccountInfo() { reset(); }

AccountInfo AccountInfo::newOperator(const QString& name, const QString& password)
{
    // The alias is the name and the role is operatorAccount. The password is taken as given;
    // addAccountInfo hashes it.
    return accountRecord(name, name, operatorAccount, password);
}

void AccountInfo::reset()
{
    name = gStrAccounNoneName;
    alias = gStrAccounNoneName;
    accounttype = noneAccount;
    password.clear();
    faceData.clear();
    lastlogintime.clear();
    // After this the rights follow the none role.
    resetAllPermission();
}

QJsonArray AccountInfo::defaultPermissions(int r)
{
    // Roles above 1 get every right here. Role 1 gets the operator and setting rights but none of
    // the module rights, and role 0 or below gets none at all.
    const bool admin = r > 1;
    const bool anyone = r > 0;
    return QJsonArray{
        category("advancePermission", QObject::tr("模块权限"),
                 QJsonArray{item("inputAndOuput", QObject::tr("输入输出"), admin),
                            item("advanceParam", QObject::tr("高级参数"), admin),
                            item("newAccount", QObject::tr("新建账户"), admin),
                            item("networkParam", QObject::tr("网络参数"), admin)}),
        category("operatorPermission", QObject::tr("操作权限"),
                 QJsonArray{item("addTemplate", QObject::tr("添加为模板"), anyone),
                            item("notDetectCur", QObject::tr("不检测此模"), anyone),
                            item("retrain", QObject::tr("重新取样"), anyone),
                            item("stopDetect", QObject::tr("停止检测"), anyone),
                            item("deleteTemplate", QObject::tr("删除模板"), anyone)}),
        category("settingPermission", QObject::tr("设置权限"),
                 QJsonArray{item("systemParam", QObject::tr("系统参数"), anyone),
                            item("adjustArea", QObject::tr("区域设置"), anyone)}),
    };
}

QJsonArray AccountInfo::defaultSpecialPermissions(int r)
{
    // Only role 8 has specialFeatures on.
    return QJsonArray{category("manufacturerPermission", QObject::tr("厂家权限"),
                               QJsonArray{item("specialFeatures", QObject::tr("特殊功能"), r == 8)})};
}

// Both resets read accounttype, so the role must be set before either is called.
void AccountInfo::resetPermission() { permissions = defaultPermissions(accounttype); }

void AccountInfo::resetSpecialPermission() { specialPermissions = defaultSpecialPermissions(accounttype); }

void AccountInfo::resetAllPermission()
{
    resetPermission();
    resetSpecialPermission();
}

bool AccountInfo::getPermissionByObjectName(const QString& objectName) const
{
    bool found = false;
    // Both trees are searched. When the key is in the special tree its value wins over the regular
    // one, and a key found in neither tree gives false.
    bool value = treeValue(permissions, objectName, &found);
    bool foundSpecial = false;
    const bool special = treeValue(specialPermissions, objectName, &foundSpecial);
    if (foundSpecial)
        value = special;
    return (found || foundSpecial) && value;
}

// Returns the first object whose objectName matches, or an empty object when none does. Callers
// test the result with isEmpty.
QJsonObject AccountInfo::findCategory(const QJsonArray& tree, const QString& objectName)
{
    for (const QJsonValue& v : tree) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("objectName")).toString() == objectName)
            return o;
    }
    return QJsonObject();
}

QJsonObject AccountInfo::findChild(const QJsonArray& childs, const QString& objectName)
{
    // Leaves and categories share the objectName key, so one lookup serves both.
    return findCategory(childs, objectName);
}

void AccountInfo::updateChild(QJsonArray& childs, const QJsonObject& child)
{
    const QString key = child.value(QStringLiteral("objectName")).toString();
    for (int i = 0; i < childs.size(); ++i) {
        QJsonObject o = childs.at(i).toObject();
        if (o.value(QStringLiteral("objectName")).toString() != key)
            continue;
        // A leaf given without a value loses its own value, which treeValue then reads as false.
        if (child.contains(QStringLiteral("value")))
            o.insert(QStringLiteral("value"), child.value(QStringLiteral("value")));
        else
            o.remove(QStringLiteral("value"));
        childs.replace(i, o);
        // Only the first leaf of that key changes, and an absent key changes nothing.
        return;
    }
}

void AccountInfo::updateCategory(QJsonArray& tree, const QJsonObject& cat)
{
    const QString key = cat.value(QStringLiteral("objectName")).toString();
    for (int i = 0; i < tree.size(); ++i) {
        if (tree.at(i).toObject().value(QStringLiteral("objectName")).toString() == key) {
            // A category whose key is absent from the tree is not appended.
            tree.replace(i, cat);
            return;
        }
    }
}

void AccountInfo::updatePermission(const QJsonArray& tree) { mergeTree(permissions, tree); }

void AccountInfo::updateSpecialPermission(const QJsonArray& tree) { mergeTree(specialPermissions, tree); }

void AccountInfo::updateAllPermission(const QJsonObject& object)
{
    // A key absent from object keeps that tree as it is.
    if (object.contains(QStringLiteral("permissions")))
        updatePermission(object.value(QStringLiteral("permissions")).toArray());
    if (object.contains(QStringLiteral("specialPermissions")))
        updateSpecialPermission(object.value(QStringLiteral("specialPermissions")).toArray());
}

// ---- Life ----

AccountManager* AccountManager::getInstance()
{
    // Made on the first call, with no parent.
    if (!_instance)
        _instance = new AccountManager;
    return _instance;
}

AccountManager::AccountManager(QObject* parent) : QObject(parent)
{
    curAccountInfo.reset();
}

AccountManager::~AccountManager()
{
    // It uninstalls itself only while it is still the installed guard, and it clears _instance
    // only if that is this object.
    if (AccountGuardApi::instance() == this)
        AccountGuardApi::install(nullptr);
    if (_instance == this)
        _instance = nullptr;
    // faceRecognize is made without a parent in init, so it is deleted here.
    delete faceRecognize;
}

void AccountManager::init()
{
    // Set before any reset below, since reset copies this text into name and alias.
    gStrAccounNoneName = tr("未登录");
    curAccountInfo.reset();

    faceRecognize = new FaceRecognize(nullptr);
    faceRecognize->init();

    // The order matters. The tables must exist before anything loads, and the accounts load before
    // checkAccountInfo adds missing built-ins. The factory check needs the final list, and
    // laodParamFromDB fills isUseFace before it is read below.
    initDB();
    loadAccountInfoFromDB();
    laodParamFromDB();
    checkAccountInfo();
    checkFactoryPasswords();
    narrowFacePictures();

    // Until someone logs in, getAccountNames offers the kAdminName account first.
    lastLoginName = QLatin1String(kAdminName);
    if (isUseFace)
        CameraManager::instance()->findFaceCamera();

    // Single shot: each call of autoLogoutTimerStart arms the timer once, and its timeout logs
    // out.
    autoLogoutTimer.setSingleShot(true);
    // UniqueConnection keeps a repeated init from connecting twice.
    connect(&autoLogoutTimer, &QTimer::timeout, this, &AccountManager::logout, Qt::UniqueConnection);
    connect(CameraManager::instance(), qOverload<CameraInterface*>(&CameraManager::sigFindFaceCamera), this,
            &AccountManager::slotFindCamera, Qt::UniqueConnection);
    // The guard is installed last, once the accounts and settings are loaded.
    AccountGuardApi::install(this);
}

// ---- Names ----

bool AccountManager::isValidAccountName(const QString& name)
{
    // The name becomes a file name in faceSnapshotPath, so a leading dot and "..", like the
    // slashes below, are refused.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    // The button and the records show the not-logged-in text for nobody: an
    // account of that name would read as nobody there.
    if (name == gStrAccounNoneName || name == QStringLiteral("未登录"))
        return false;
    // Slashes, control and format characters, and line or paragraph separators are all refused.
    for (const QChar ch : name) {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\'))
            return false;
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format
            || ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QString AccountManager::faceSnapshotPath(const QString& name)
{
    if (!isValidAccountName(name))
        return QString();
    // The cleaned path must lie directly in the account folder. For the name a the file is
    // account/a.bmp, and a name that would lead anywhere else gives an empty string.
    const QString base = QDir::cleanPath(PlatformPaths::programPath(QStringLiteral("account")));
    const QString file = QDir::cleanPath(base + QLatin1Char('/') + name + QStringLiteral(".bmp"));
    if (QFileInfo(file).absolutePath() != base)
        return QString();
    return file;
}

// ---- Passwords ----

QString AccountManager::builtinPasswordHash(const QString& name)
{
    // Only kJuniorAdminName and kRootName keep their hashes in the station settings. Every other
    // name, kAdminName included, gives an empty string and uses its row.
    if (name == QLatin1String(kJuniorAdminName))
        return StationSettings().value(QLatin1String(StationSettings::kAdminPassword)).toString();
    if (name == QLatin1String(kRootName))
        return StationSettings().value(QLatin1String(StationSettings::kRootPassword)).toString();
    return QString();
}

QString AccountManager::passwordHashOf(const AccountInfo& stored)
{
    const QString builtin = builtinPasswordHash(stored.name);
    // The settings hash wins over the hash kept in the row.
    return builtin.isEmpty() ? stored.password : builtin;
}

bool AccountManager::checkPassword(const QString& name, const QString& plain) const
{
    const int i = indexOfName(name);
    // A plain check: it counts no failure, checks no wait and sends no signal. An unknown name
    // gives false.
    return i >= 0 && PasswordHash::verify(plain, passwordHashOf(accountInfos.at(i)));
}

bool AccountManager::verifyInfo(const AccountInfo& info, const QString& dialog)
{
    // True only when the single candidate matched at index 0. A held or wrong try gives -1.
    return verifyInfos({info}, dialog) == 0;
}

int AccountManager::loginDelaySeconds(int failures)
{
    if (failures <= 0)
        return 0;
    if (failures >= kLoginDelayCapFrom)
        return kLoginDelayCapSeconds;
    // 1 << (failures - 1) gives 1 second after the first failure and 16 after the fifth.
    return 1 << (failures - 1);
}

int AccountManager::loginHeldSeconds(const QString& name) const
{
    const auto it = _loginFailures.find(name);
    if (it == _loginFailures.end())
        return 0;
    // Peers set the wall clock (hub sync, the records route, discovery),
    // either way: the boot clock neither stretches the delay into a
    // lock-out nor ends it early.
    const qint64 left = it->notBeforeMs - BootClock::msecs();
    // Rounded up, so 1500 ms left reads as 2 seconds and a wait that has not ended never shows as
    // 0.
    return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

void AccountManager::noteLoginFailure(const QString& name, const QString& dialog)
{
    // The entry is created for an unknown name, so names without an account are counted too, in
    // memory.
    LoginFailures& failures = _loginFailures[name];
    // The count stops at INT_MAX rather than overflowing.
    if (failures.count < INT_MAX)
        ++failures.count;
    // The deadline restarts from now at each failure.
    failures.notBeforeMs = BootClock::msecs() + 1000LL * loginDelaySeconds(failures.count);
    // A restart must not forgive the count.
    storeLoginFailures();
    // Who and where, never what was typed; whether accounts are switched on
    // or not, a guessing station must leave a trace.
    qCInfo(lcAccounts).noquote() << "failed login of" << name << "in" << dialog << "- failure" << failures.count;
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(lanStr(kRowLoginFailedRecord).arg(name, dialog), QStringLiteral("info"));
}

int AccountManager::verifyInfos(const QVector<AccountInfo>& candidates, const QString& dialog)
{
    // sigLoginHeld carries the longest wait among the candidates.
    int held = 0;
    const int matched = tryCandidates(candidates, dialog, &held);
    if (held > 0)
        emit sigLoginHeld(held);
    return matched;
}

AccountManager::PasswordTry AccountManager::tryPassword(const QString& name, const QString& plain,
                                                         const QString& dialog, int* heldSeconds)
{
    // With asLogin false, a wrong try is still counted but sends no sigWrongPassWord, and a right
    // one sets no login time.
    AccountInfo candidate;
    candidate.name = name;
    candidate.password = plain;
    int held = 0;
    const int matched = tryCandidates({candidate}, dialog, &held, false);
    if (heldSeconds)
        *heldSeconds = held;
    if (held > 0)
        return PasswordTry::Held;
    return matched == 0 ? PasswordTry::Right : PasswordTry::Wrong;
}

int AccountManager::tryCandidates(const QVector<AccountInfo>& candidates, const QString& dialog, int* heldSeconds,
                                  bool asLogin)
{
    // While any candidate is held the whole try is: trying the others
    // meanwhile would charge them for a guess meant for the held one.
    const int n = candidates.size();
    // Candidates with empty names are never held and never tried.
    int held = 0;
    for (const AccountInfo& candidate : candidates)
        if (!candidate.name.isEmpty())
            held = std::max(held, loginHeldSeconds(candidate.name));
    *heldSeconds = held;
    if (held > 0)
        return -1;

    // Only the named account's hash is checked: one key derivation per
    // candidate, all of them at once (the first on this thread); their
    // effects follow in order. The settings file is read here, on this
    // thread: the workers only derive keys.
    QVector<QString> hashes(n);
    for (int c = 0; c < n; ++c) {
        const QString& name = candidates.at(c).name;
        const int i = name.isEmpty() ? -1 : indexOfName(name);
        // A name with no account keeps an empty hash, so it never matches and is counted as a
        // failure.
        if (i >= 0)
            hashes[c] = passwordHashOf(accountInfos.at(i));
    }
    // Captures by reference. Every future is taken with get before this function returns, so
    // hashes and candidates outlive the workers.
    const auto derive = [&](int c) {
        return !hashes.at(c).isEmpty() && PasswordHash::verify(candidates.at(c).password, hashes.at(c));
    };
    std::vector<std::future<bool>> others;
    for (int c = 1; c < n; ++c)
        others.push_back(std::async(std::launch::async, derive, c));
    std::vector<bool> matches(static_cast<size_t>(n), false);
    if (n > 0)
        matches[0] = derive(0);
    for (int c = 1; c < n; ++c)
        matches[static_cast<size_t>(c)] = others[static_cast<size_t>(c - 1)].get();

    // The effects follow candidate order. Each wrong candidate before the first match is counted
    // and may signal, and the first match returns. Candidates after it are neither counted nor
    // cleared.
    for (int c = 0; c < n; ++c) {
        const QString& name = candidates.at(c).name;
        if (name.isEmpty())
            continue;  // no try, no signal
        if (!matches[static_cast<size_t>(c)]) {
            noteLoginFailure(name, dialog);
            if (asLogin)
                emit sigWrongPassWord();
            continue;
        }
        // A right password clears the name's count, and the row is rewritten only if there was a
        // count to clear.
        if (_loginFailures.remove(name) > 0)
            storeLoginFailures();
        if (asLogin)
            modifyAccountInfoLoginTime(name, QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat)));
        // Returns the index of the matching candidate.
        return c;
    }
    return -1;
}

// ---- The current account ----

void AccountManager::announce(const AccountInfo& info, bool loggedIn)
{
    // Fills an AccountNotice with the role and its text for notifyAccount.
    AccountNotice notice;
    notice.loggedIn = loggedIn;
    notice.name = info.name;
    notice.role = info.accounttype;
    notice.roleName = accounttypeStringFromEnum(static_cast<AccountType>(info.accounttype));
    notifyAccount(notice);
}

void AccountManager::setCurAccountInfo(const AccountInfo& info)
{
    // The previous record is copied first, because curAccountInfo is overwritten before the login
    // signal.
    const AccountInfo previous = curAccountInfo;
    raiseAccountSerial();
    // The logout of the previous account is signalled even when it was nobody. Then comes the
    // login of the new one, which is nobody on logout.
    emit SigLogOut(previous);
    announce(previous, false);
    curAccountInfo = info;
    // Logging in nobody keeps lastLoginName as it was.
    if (info.accounttype != noneAccount)
        lastLoginName = info.name;
    emit SigLogIn(curAccountInfo);
    announce(curAccountInfo, true);
}

void AccountManager::logout()
{
    AccountInfo nobody;
    nobody.reset();
    setCurAccountInfo(nobody);
}

void AccountManager::autoLogoutTimerStart()
{
    // autoLogoutTime is in seconds. At 0 or below the timer is left as it is, and a new start
    // restarts a running countdown.
    if (autoLogoutTime > 0)
        autoLogoutTimer.start(autoLogoutTime * 1000);
}

bool AccountManager::isLogin() const { return curAccountInfo.accounttype != noneAccount; }

bool AccountManager::isLogining() const { return logining; }

QString AccountManager::curAccountName() const { return curAccountInfo.name; }

int AccountManager::curAccountRole() const { return curAccountInfo.accounttype; }

QString AccountManager::curAccountTypeToName() const
{
    // Both admin roles share one text here, unlike in accounttypeStringFromEnum.
    switch (curAccountInfo.accounttype) {
    case manufacturerAccount: return tr("厂家");
    case adminAccount:
    case juniorAdminAccount: return tr("管理员");
    case operatorAccount: return tr("操作员");
    default: return gStrAccounNoneName;
    }
}

QString AccountManager::noneAccountName() const { return gStrAccounNoneName; }

bool AccountManager::verifyAction(OperateAction action) const
{
    // The three listed actions return their isPsw flag, and every other action gives true.
    switch (static_cast<int>(action)) {
    case addTemplate: return isPswAddTemp;
    case notDetectCur: return isPswNoCheckCur;
    case stopDetect: return isPswStartStop;
    default: return true;
    }
}

AccountType AccountManager::accounttypeStringToEnum(const QString& text) const
{
    // The inverse of accounttypeStringFromEnum, in the current language. Any other text gives
    // noneAccount.
    if (text == tr("操作员"))
        return operatorAccount;
    if (text == tr("管理员"))
        return adminAccount;
    if (text == tr("初级管理员"))
        return juniorAdminAccount;
    if (text == tr("厂家"))
        return manufacturerAccount;
    return noneAccount;
}

QString AccountManager::accounttypeStringFromEnum(AccountType type) const
{
    switch (static_cast<int>(type)) {
    case operatorAccount: return tr("操作员");
    case adminAccount: return tr("管理员");
    case juniorAdminAccount: return tr("初级管理员");
    case manufacturerAccount: return tr("厂家");
    default: return gStrAccounNoneName;
    }
}

// ---- Account operations ----

int AccountManager::indexOfName(const QString& name) const
{
    // A linear search by exact name. addAccountInfo refuses duplicates and the table keys on name,
    // so at most one entry matches.
    for (int i = 0; i < accountInfos.size(); ++i)
        if (accountInfos.at(i).name == name)
            return i;
    return -1;
}

bool AccountManager::isAccountInfoExistForName(const QString& name) const { return indexOfName(name) >= 0; }

AccountInfo AccountManager::getAccountInfoFromName(const QString& name) const
{
    const int i = indexOfName(name);
    if (i >= 0)
        return accountInfos.at(i);
    // An unknown name gives a reset record of type noneAccount, which is what checkAccountInfo
    // tests for.
    AccountInfo nobody;
    nobody.reset();
    return nobody;
}

QJsonArray AccountManager::getAccuntPermission(const QString& name) const
{
    const int i = indexOfName(name);
    // An unknown name gives an empty array.
    return i >= 0 ? accountInfos.at(i).permissions : QJsonArray();
}

QStringList AccountManager::getAccountNames(AccountType type) const
{
    QStringList names;
    bool lastFound = false;
    for (const AccountInfo& info : accountInfos) {
        // Skips roles below type and the current account. lastLoginName, if it passes, goes first:
        // with accounts a, b and c, last login b and current c, the list is b, a.
        if (info.accounttype < static_cast<int>(type) || info.name == curAccountInfo.name)
            continue;
        if (info.name == lastLoginName)
            lastFound = true;
        else
            names.append(info.name);
    }
    if (lastFound)
        names.prepend(lastLoginName);
    return names;
}

bool AccountManager::addAccountInfo(const AccountInfo& info)
{
    if (!isValidAccountName(info.name)) {
        qCWarning(lcAccounts) << "account name refused:" << info.name;
        return false;
    }
    // A name already in the list is refused, with no warning.
    if (isAccountInfoExistForName(info.name))
        return false;
    AccountInfo added = info;
    // What was typed is hashed whatever it looks like: a typed text of hash
    // form kept as it is could never be typed again to log in.
    added.password = PasswordHash::make(added.password);
    // The list follows the store: an account the file lacks would vanish at
    // the next start.
    if (!insertOrUpdateMultipleRecords({added}))
        return false;
    // The account is appended only after the file took it.
    accountInfos.append(added);
    return true;
}

bool AccountManager::changeAccount(const QString& name, const std::function<void(AccountInfo&)>& change,
                                   bool alsoCurrent)
{
    const int i = indexOfName(name);
    if (i < 0)
        return false;
    AccountInfo changed = accountInfos.at(i);
    // change runs on a copy first, and when asked it runs again on curAccountInfo. It must
    // therefore give the same result when run twice.
    change(changed);
    // The list follows the store: what the file did not take would come
    // back at the next start.
    if (!insertOrUpdateMultipleRecords({changed})) {
        qCWarning(lcAccounts) << "account" << name << "not stored; it stays as it was";
        return false;
    }
    accountInfos[i] = changed;
    // With alsoCurrent false, as for the login time, the current record keeps its own copy.
    if (alsoCurrent && curAccountInfo.name == name)
        change(curAccountInfo);
    return true;
}

bool AccountManager::modifyAccountInfoPassword(const QString& name, const QString& password)
{
    const int i = indexOfName(name);
    if (i < 0)
        return false;
    // Hashed here, so a typed text of hash form is never taken as a hash.
    const QString typedHash = PasswordHash::make(password);
    // The built-ins "_admin" and "root" are checked against their settings;
    // a refused value (too long, file not writable) leaves the old one.
    const char* key = name == QLatin1String(kJuniorAdminName) ? StationSettings::kAdminPassword
                      : name == QLatin1String(kRootName)      ? StationSettings::kRootPassword
                                                              : nullptr;
    // For built-ins the settings are written first. An empty or over-long password, or a failed
    // write, stops here with nothing changed.
    if (key) {
        if (password.isEmpty() || password.toUtf8().size() > kMaxPasswordBytes
            || !StationSettings().setValue(QLatin1String(key), typedHash)) {
            qCWarning(lcAccounts) << "password of" << name << "not stored";
            return false;
        }
    }
    // After a stored setting, builtinPasswordHash reads back the hash just written. For other
    // names it is empty and typedHash is used.
    const QString builtin = builtinPasswordHash(name);
    const QString hash = builtin.isEmpty() ? typedHash : builtin;
    const auto setHash = [&hash](AccountInfo& account) { account.password = hash; };
    // For a built-in, a failed row write does not stop the change: the list and the current record
    // take the hash anyway.
    if (!changeAccount(name, setHash)) {
        if (!key)
            return false;
        // A built-in's password lives in the settings, which took it: its
        // row only mirrors it.
        setHash(accountInfos[i]);
        if (curAccountInfo.name == name)
            setHash(curAccountInfo);
    }
    // The factory list follows the new password: a name goes back on it only if its password was
    // set to the factory one again.
    if (isFactoryPasswordName(name)) {
        _onFactoryPassword.removeAll(name);
        if (password == factoryPassword(name))
            _onFactoryPassword.append(name);
    }
    // Who set whose, never what: another's password, or a PIN.
    if (key || curAccountInfo.name != name) {
        qCInfo(lcAccounts).noquote() << curAccountInfo.name << "set the password of" << name;
        if (RecordSinkApi* sink = RecordSinkApi::instance())
            sink->InsertRecord(lanStr(kRowPasswordSetRecord).arg(curAccountInfo.name, name), QStringLiteral("operate"));
    }
    return true;
}

bool AccountManager::modifyAccountInfoAlias(const QString& name, const QString& alias)
{
    // The alias is stored inside the specialValue JSON of the row.
    return changeAccount(name, [&alias](AccountInfo& account) { account.alias = alias; });
}

bool AccountManager::setAccuntPermission(const QString& name, const QJsonArray& permissions)
{
    // A right taken away and kept in memory only would come back at the
    // next start; one kept by the current account would outlive the edit.
    return changeAccount(name, [&permissions](AccountInfo& account) { account.updatePermission(permissions); });
}

void AccountManager::modifyAccountInfoLoginTime(const QString& name, const QString& time)
{
    // The time is stored while the current record keeps its own; a failed store is ignored here.
    changeAccount(name, [&time](AccountInfo& account) { account.lastlogintime = time; }, false);
}

bool AccountManager::deleteAccountInfo(const QString& name)
{
    const int i = indexOfName(name);
    if (i < 0)
        return false;
    // The row goes first; if the delete fails the list keeps the account.
    if (!deleteAccountInfoDB(name))
        return false;
    accountInfos.removeAt(i);
    return true;
}

// ---- Factory passwords ----

bool AccountManager::isFactoryPasswordName(const QString& name)
{
    // The three built-in names whose factory passwords are tracked.
    return name == QLatin1String(kAdminName) || name == QLatin1String(kJuniorAdminName)
           || name == QLatin1String(kRootName);
}

QString AccountManager::factoryPassword(const QString& name)
{
    // Root uses the root key, while kAdminName and kJuniorAdminName share the admin key. The
    // factory password is that settings entry's default, or an empty string if the entry is
    // missing.
    const char* key = name == QLatin1String(kRootName) ? StationSettings::kRootPassword : StationSettings::kAdminPassword;
    const StationSettings::Entry* entry = StationSettings::find(QLatin1String(key));
    return entry ? entry->defaultValue.toString() : QString();
}

void AccountManager::checkFactoryPasswords()
{
    // The built-ins' factory passwords stand in the manual: each one still
    // in force is said once at start, and shown on the management screen.
    const QStringList names = {QLatin1String(kAdminName), QLatin1String(kJuniorAdminName), QLatin1String(kRootName)};
    // Each check runs on its own thread, and each lambda holds its own copies of hash and plain.
    std::vector<std::future<bool>> checks;
    for (const QString& name : names) {
        const int i = indexOfName(name);
        // A missing built-in, or an empty hash, never counts as having its factory password.
        const QString hash = i >= 0 ? passwordHashOf(accountInfos.at(i)) : QString();
        const QString plain = factoryPassword(name);
        checks.push_back(std::async(std::launch::async, [hash, plain] {
            return !hash.isEmpty() && PasswordHash::verify(plain, hash);
        }));
    }
    // Cleared only after the checks have started, then rebuilt in the order of names.
    _onFactoryPassword.clear();
    for (int n = 0; n < names.size(); ++n) {
        if (!checks[static_cast<size_t>(n)].get())
            continue;
        _onFactoryPassword.append(names.at(n));
        qCWarning(lcAccounts).noquote() << QStringLiteral("built-in account %1 still has its factory password: "
                                                          "change it on the account management screen")
                                               .arg(names.at(n));
    }
}

// ---- Store ----

void AccountManager::initDB()
{
    // An existing default connection is reused without opening it. Otherwise a new SQLite
    // connection is made.
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        accountDb = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    else
        accountDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    const QString file = PlatformPaths::programPath(QStringLiteral("AccountManager.db"));
    accountDb.setDatabaseName(file);
    // It holds the password hashes: the owner's only before SQLite writes.
    makeOwnerOnlyFile(file, true);
    if (!accountDb.open()) {
        qCWarning(lcAccounts).noquote() << "Error: Unable to open database!" << accountDb.lastError().text();
        return;
    }
    const auto create = [this](const char* sql, const char* table) {
        QSqlQuery query(accountDb);
        if (!query.exec(QString::fromLatin1(sql).arg(QLatin1String(table)))) {
            qCWarning(lcAccounts).noquote() << "Failed to create table:" << query.lastError().text();
            return false;
        }
        qCDebug(lcAccounts) << "Table created successfully.";
        return true;
    };
    // A missing table is created and seeded: the settings table with the current in-memory
    // settings, and the accounts table with the three built-ins. A table that already exists is
    // kept as it is.
    if (!tableExists(accountDb, QLatin1String(kParamsTable))
        && create("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, value TEXT, reserve TEXT)", kParamsTable))
        saveParamToDB();
    if (!tableExists(accountDb, QLatin1String(kInfosTable))
        && create("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, accounttype TEXT, password TEXT, "
                  "lastlogintime TEXT, specialValue TEXT)",
                  kInfosTable)) {
        resetAccountInfo();
        saveAccountInfoToDB();
    }
}

void AccountManager::loadAccountInfoFromDB()
{
    QSqlQuery query(accountDb);
    // If the file is closed or the query fails, the list is replaced by the built-ins, in memory
    // only.
    if (!accountDb.isOpen()
        || !query.exec(QStringLiteral("SELECT name, accounttype, password, lastlogintime, specialValue  FROM %1;")
                           .arg(QLatin1String(kInfosTable)))) {
        // Nothing is written over a file we could not read: the built-ins
        // serve from memory until the next start.
        qCWarning(lcAccounts).noquote() << "Failed to execute query:"
                                        << (accountDb.isOpen() ? query.lastError().text()
                                                               : QStringLiteral("database not open"));
        resetAccountInfo();
        return;
    }
    // The list is cleared only once the query has run.
    accountInfos.clear();
    QVector<AccountInfo> migrated;
    while (query.next()) {
        AccountInfo info;
        info.reset();
        info.name = query.value(0).toString();
        // The reset state's alias is the not-logged-in text; a row without an
        // alias of its own shows its name instead.
        info.alias.clear();
        bool numeric = false;
        // A non-numeric role, such as an empty cell, gives noneAccount, and the row is dropped
        // below.
        info.accounttype = query.value(1).toString().trimmed().toInt(&numeric);
        if (!numeric)
            info.accounttype = noneAccount;
        info.password = query.value(2).toString();
        info.lastlogintime = query.value(3).toString();
        // Rights start from the role's defaults, and the stored trees are then merged onto them.
        info.resetAllPermission();
        accountInfoSpecialValueFromString(info, query.value(4).toString());
        if (info.alias.isEmpty())
            info.alias = info.name;
        // Rows of type noneAccount are skipped and never rewritten.
        if (info.accounttype == noneAccount)
            continue;
        if (!PasswordHash::isHashForm(info.password)) {
            // An older file kept it in the clear: kept from now on as its hash.
            info.password = PasswordHash::make(info.password);
            migrated.append(info);
        }
        accountInfos.append(info);
    }
    query.finish();
    if (!migrated.isEmpty()) {
        qCInfo(lcAccounts) << migrated.size() << "stored password(s) were in the clear; replaced by their hash";
        // The result is not checked; the list holds the hashes either way.
        insertOrUpdateMultipleRecords(migrated);
    }
}

void AccountManager::laodParamFromDB()
{
    QSqlQuery query(accountDb);
    if (!accountDb.isOpen()) {
        qCWarning(lcAccounts) << "Failed to execute query: database not open";
        return;
    }
    // A failed read rewrites the three settings rows from the current values, and the failure
    // counts are not loaded then.
    if (!query.exec(QStringLiteral("SELECT name, value, reserve FROM %1;").arg(QLatin1String(kParamsTable)))) {
        qCWarning(lcAccounts).noquote() << "Failed to execute query:" << query.lastError().text();
        saveParamToDB();
        return;
    }
    while (query.next()) {
        const QString name = query.value(0).toString();
        const QJsonObject value = stringToJson(query.value(1).toString());
        // Each known row is applied without saving, and an unknown name is ignored. Both
        // valueParams and featrueParams set isUseFace and isUsePWD, so whichever row comes last
        // decides them.
        if (name == QLatin1String("valueParams"))
            setValueParamsFromJson(value, false);
        else if (name == QLatin1String("featrueParams"))
            setFeatureParamsFromJson(value, false);
        else if (name == QLatin1String("cameraParams"))
            setCameraParamsFromJson(value, false);
        else if (name == QLatin1String(kLoginFailuresRow))
            takeLoginFailures(value);
    }
}

bool AccountManager::storeLoginFailures()
{
    // Accounts only: a name no account has is tried by nobody after a start.
    QJsonObject counts;
    for (auto it = _loginFailures.cbegin(); it != _loginFailures.cend(); ++it) {
        // A count for a name with no account is left out, so it is dropped at the next start.
        if (it->count > 0 && indexOfName(it.key()) >= 0)
            counts.insert(it.key(), it->count);
    }
    // The whole object replaces the row. With no counts, an empty object is stored.
    const bool stored =
        writeRows(accountDb,
                  QStringLiteral("INSERT INTO %1 (name, value, reserve) VALUES (:name, :value, :reserve) ON "
                                 "CONFLICT(name) DO UPDATE SET value=excluded.value, reserve=excluded.reserve;")
                      .arg(QLatin1String(kParamsTable)),
                  1, [&counts](QSqlQuery& query, int) {
                      query.bindValue(QStringLiteral(":name"), QLatin1String(kLoginFailuresRow));
                      query.bindValue(QStringLiteral(":value"), jsonToString(counts));
                      query.bindValue(QStringLiteral(":reserve"), QStringLiteral(""));
                  });
    if (!stored)
        qCWarning(lcAccounts) << "login failure counts not stored: they hold until the program ends";
    return stored;
}

void AccountManager::takeLoginFailures(const QJsonObject& counts)
{
    // No instant of the boot clock outlives a reboot, so none is stored:
    // a counted account waits its whole delay again from this start.
    const qint64 now = BootClock::msecs();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        int count = 0;
        // A non-integral count reads as 0 and is skipped, as is an empty key.
        takeInt(it.value(), count);
        if (count <= 0 || it.key().isEmpty())
            continue;
        LoginFailures& failures = _loginFailures[it.key()];
        failures.count = count;
        // A stored count of 3 waits 4 seconds again, counted from this start.
        failures.notBeforeMs = now + 1000LL * loginDelaySeconds(count);
    }
}

bool AccountManager::saveParamToDB()
{
    // All three rows or none: a half-written group set would load as a mix
    // of old and new settings.
    const QVector<QPair<QString, QJsonObject>> rows = {
        {QStringLiteral("valueParams"), getValueParamsToJson()},
        {QStringLiteral("featrueParams"), getFeatureParamsToJson()},
        {QStringLiteral("cameraParams"), getCameraParamsToJson()},
    };
    // The three rows go through writeRows as one transaction.
    return writeRows(accountDb,
                     QStringLiteral("INSERT INTO %1 (name, value, reserve) VALUES (:name, :value, :reserve) ON "
                                    "CONFLICT(name) DO UPDATE SET value=excluded.value, reserve=excluded.reserve; ")
                         .arg(QLatin1String(kParamsTable)),
                     rows.size(), [&rows](QSqlQuery& query, int r) {
                         query.bindValue(QStringLiteral(":name"), rows.at(r).first);
                         query.bindValue(QStringLiteral(":value"), jsonToString(rows.at(r).second));
                         query.bindValue(QStringLiteral(":reserve"), QStringLiteral(""));
                     });
}

bool AccountManager::insertOrUpdateMultipleRecords(const QVector<AccountInfo>& infos)
{
    const bool written = writeRows(
        accountDb,
        QStringLiteral("INSERT INTO %1 (name, accounttype, password, lastlogintime, specialValue) VALUES "
                       "(:name, :accounttype, :password, :lastlogintime, :specialValue) ON CONFLICT(name) "
                       "DO UPDATE SET accounttype=excluded.accounttype, password=excluded.password, "
                       "lastlogintime=excluded.lastlogintime, specialValue=excluded.specialValue;")
            .arg(QLatin1String(kInfosTable)),
        infos.size(), [this, &infos](QSqlQuery& query, int r) {
            const AccountInfo& info = infos.at(r);
            // The list holds hashes only (typed passwords are hashed where
            // they come in); a plain text here still never reaches the file.
            const QString password =
                PasswordHash::isHashForm(info.password) ? info.password : PasswordHash::make(info.password);
            query.bindValue(QStringLiteral(":name"), info.name);
            // The role is bound as a number into the TEXT column, and loadAccountInfoFromDB parses
            // it back with toInt.
            query.bindValue(QStringLiteral(":accounttype"), info.accounttype);
            query.bindValue(QStringLiteral(":password"), password);
            // A null login time is bound as an empty string rather than as NULL.
            query.bindValue(QStringLiteral(":lastlogintime"),
                            info.lastlogintime.isNull() ? QStringLiteral("") : info.lastlogintime);
            // Face data, both rights trees and the alias all travel in specialValue.
            query.bindValue(QStringLiteral(":specialValue"), accountInfoSpecialValueToString(info));
        });
    if (written)
        qCDebug(lcAccounts) << "All records inserted or updated successfully.";
    return written;
}

// The whole list is written in one transaction.
bool AccountManager::saveAccountInfoToDB() { return insertOrUpdateMultipleRecords(accountInfos); }

bool AccountManager::deleteAccountInfoDB(const QString& name)
{
    QSqlQuery query(accountDb);
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE name = :name").arg(QLatin1String(kInfosTable)));
    query.bindValue(QStringLiteral(":name"), name);
    const bool ok = query.exec();
    if (!ok)
        qCWarning(lcAccounts).noquote() << "Failed to execute query:" << query.lastError().text();
    return ok;
}

void AccountManager::resetAccountInfo()
{
    // The settings are read now. kAdminName and kJuniorAdminName both start from the admin hash,
    // and root from the root hash.
    const QString adminHash = StationSettings().value(QLatin1String(StationSettings::kAdminPassword)).toString();
    const QString rootHash = StationSettings().value(QLatin1String(StationSettings::kRootPassword)).toString();
    accountInfos = {
        accountRecord(QLatin1String(kAdminName), tr("管理员"), adminAccount, adminHash),
        accountRecord(QLatin1String(kJuniorAdminName), QLatin1String(kJuniorAdminName), juniorAdminAccount,
                      adminHash),
        accountRecord(QLatin1String(kRootName), QLatin1String(kRootName), manufacturerAccount, rootHash),
    };
}

void AccountManager::checkAccountInfo()
{
    // An empty list, from no rows or only dropped ones, is replaced by the built-ins and stored if
    // the file is open.
    if (accountInfos.isEmpty()) {
        resetAccountInfo();
        if (accountDb.isOpen())
            saveAccountInfoToDB();
        return;
    }
    // A missing kJuniorAdminName or kRootName is added in memory only. A missing kAdminName is not
    // added back.
    const auto append = [this](const char* name, int role, const char* key) {
        if (getAccountInfoFromName(QLatin1String(name)).accounttype != noneAccount)
            return;
        accountInfos.append(accountRecord(QLatin1String(name), QLatin1String(name), role,
                                          StationSettings().value(QLatin1String(key)).toString()));
    };
    append(kJuniorAdminName, juniorAdminAccount, StationSettings::kAdminPassword);
    append(kRootName, manufacturerAccount, StationSettings::kRootPassword);
}

QString AccountManager::accountInfoSpecialValueToString(const AccountInfo& info) const
{
    QJsonArray face;
    for (double v : info.faceData)
        face.append(v);
    QJsonObject object;
    object.insert(QStringLiteral("faceData"), face);
    object.insert(QStringLiteral("permissions"), info.permissions);
    object.insert(QStringLiteral("specialPermissions"), info.specialPermissions);
    object.insert(QStringLiteral("alias"), info.alias);
    return jsonToString(object);
}

void AccountManager::accountInfoSpecialValueFromString(AccountInfo& info, const QString& text) const
{
    const QJsonObject object = stringToJson(text);
    // faceData is replaced only when present, and any other absent key leaves the record's value.
    if (object.contains(QStringLiteral("faceData"))) {
        info.faceData.clear();
        for (const QJsonValue& v : object.value(QStringLiteral("faceData")).toArray())
            info.faceData.append(v.toDouble(0));
    }
    // The stored trees are merged onto the role defaults that loadAccountInfoFromDB reset.
    info.updateAllPermission(object);
    if (object.contains(QStringLiteral("alias")))
        info.alias = object.value(QStringLiteral("alias")).toString();
}

QString AccountManager::jsonToString(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // The bytes are cut at the first NUL, if any, before decoding as UTF-8.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

QJsonObject AccountManager::stringToJson(const QString& text)
{
    // Invalid JSON, or a document that is not an object, gives an empty object, which readers
    // treat as no stored values.
    const QJsonDocument document = QJsonDocument::fromJson(text.toLocal8Bit());
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonObject AccountManager::getValueParamsToJson() const
{
    return QJsonObject{{QStringLiteral("isUseFace"), isUseFace},
                       {QStringLiteral("isUsePWD"), isUsePWD},
                       {QStringLiteral("autoLogoutTime"), autoLogoutTime}};
}

QJsonObject AccountManager::getFeatureParamsToJson() const
{
    // isUseFace and isUsePWD are written in this row as well as in valueParams.
    return QJsonObject{{QStringLiteral("isPswNoCheckCur"), isPswNoCheckCur},
                       {QStringLiteral("isPswAddTemp"), isPswAddTemp},
                       {QStringLiteral("isPswStartStop"), isPswStartStop},
                       {QStringLiteral("isUseFace"), isUseFace},
                       {QStringLiteral("isUsePWD"), isUsePWD}};
}

QJsonObject AccountManager::getCameraParamsToJson() const
{
    return QJsonObject{{QStringLiteral("exposeTime"), exposeTime}, {QStringLiteral("adjustPlus"), adjustPlus},
                       {QStringLiteral("sharp"), sharp},           {QStringLiteral("contrast"), contrast},
                       {QStringLiteral("gamma"), gamma}};
}

void AccountManager::applyAtLeastOneWay()
{
    // With both ways off, face login is switched on.
    if (!isUseFace && !isUsePWD)
        isUseFace = true;
}

bool AccountManager::changeParams(const std::function<void()>& change, bool save)
{
    // All three groups are snapshotted before change, so a failed save can restore them.
    const QJsonObject value = getValueParamsToJson();
    const QJsonObject feature = getFeatureParamsToJson();
    const QJsonObject camera = getCameraParamsToJson();
    change();
    // With save false, as when loading, nothing is written and the result is true.
    if (!save || saveParamToDB())
        return true;
    // The settings follow the store: one kept in memory only (an automatic
    // logout switched on) would last until the next start, unsaid.
    qCWarning(lcAccounts) << "login settings not stored; they stay as they were";
    // Restored with save false, so the restore neither writes nor starts a second restore.
    setValueParamsFromJson(value, false);
    setFeatureParamsFromJson(feature, false);
    setCameraParamsFromJson(camera, false);
    return false;
}

bool AccountManager::setValueParamsFromJson(const QJsonObject& object, bool save)
{
    return changeParams(
        [&] {
            // Only keys present with the right type change, and every other setting keeps its
            // value.
            takeBool(object, "isUseFace", isUseFace);
            takeBool(object, "isUsePWD", isUsePWD);
            takeInt(object, "autoLogoutTime", autoLogoutTime);
            applyAtLeastOneWay();
        },
        save);
}

bool AccountManager::setFeatureParamsFromJson(const QJsonObject& object, bool save)
{
    return changeParams(
        [&] {
            takeBool(object, "isPswNoCheckCur", isPswNoCheckCur);
            takeBool(object, "isPswAddTemp", isPswAddTemp);
            takeBool(object, "isPswStartStop", isPswStartStop);
            takeBool(object, "isUseFace", isUseFace);
            takeBool(object, "isUsePWD", isUsePWD);
            applyAtLeastOneWay();
        },
        save);
}

bool AccountManager::setCameraParamsFromJson(const QJsonObject& object, bool save)
{
    return changeParams(
        [&] {
            // Camera values are taken only as whole numbers within int range.
            takeInt(object, "exposeTime", exposeTime);
            takeInt(object, "adjustPlus", adjustPlus);
            takeInt(object, "sharp", sharp);
            takeInt(object, "contrast", contrast);
            takeInt(object, "gamma", gamma);
        },
        save);
}
