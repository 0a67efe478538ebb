// What keeps the accounts out of a stranger's hands without a screen: typed
// passwords are always hashed, the not-logged-in text is nobody's name, the
// built-in PINs report whether they were stored, failed logins slow that
// account down and leave a record, and the stores are the owner's only.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "accountmanager.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "passwordhash.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

using qntest::LogCapture;

class AccountSafetyTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        gStrAccounNoneName = QStringLiteral("未登录");
        main_init();
        BootClock::setOverride(3600000);
    }

    void TearDown() override
    {
        manager.reset();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        BootClock::clearOverride();
        PasswordHash::setDefaultIterations(0);
    }

    AccountManager& start()
    {
        manager = std::make_unique<AccountManager>();
        manager->initDB();
        manager->loadAccountInfoFromDB();
        manager->laodParamFromDB();
        manager->checkAccountInfo();
        return *manager;
    }

    static AccountInfo operatorNamed(const QString& name, const QString& password)
    {
        AccountInfo info;
        info.reset();
        info.name = info.alias = name;
        info.accounttype = operatorAccount;
        info.password = password;
        info.resetAllPermission();
        return info;
    }

    static AccountInfo attempt(const QString& name, const QString& password)
    {
        AccountInfo info;
        info.reset();
        info.name = name;
        info.password = password;
        return info;
    }

    std::unique_ptr<AccountManager> manager;
};

TEST_F(AccountSafetyTest, ATypedPasswordOfHashFormIsHashedLikeAnyOther)
{
    AccountManager& accounts = start();
    const QString typed = PasswordHash::make(QStringLiteral("1"));
    accounts.addAccountInfo(operatorNamed(QStringLiteral("op"), typed));
    EXPECT_TRUE(accounts.checkPassword(QStringLiteral("op"), typed));
    EXPECT_FALSE(accounts.checkPassword(QStringLiteral("op"), QStringLiteral("1")));
    EXPECT_NE(accounts.getAccountInfoFromName(QStringLiteral("op")).password, typed);

    // The same through a password change.
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("op"), typed));
    EXPECT_TRUE(accounts.checkPassword(QStringLiteral("op"), typed));
}

TEST_F(AccountSafetyTest, TheNotLoggedInTextIsNoNameAndNobodyIsKnownByRole)
{
    EXPECT_FALSE(AccountManager::isValidAccountName(QStringLiteral("未登录")));
    gStrAccounNoneName = QStringLiteral("Not logged in");
    EXPECT_FALSE(AccountManager::isValidAccountName(QStringLiteral("Not logged in")));
    EXPECT_FALSE(AccountManager::isValidAccountName(QStringLiteral("未登录")));
    EXPECT_TRUE(AccountManager::isValidAccountName(QStringLiteral("Not logged")));
    gStrAccounNoneName = QStringLiteral("未登录");

    // An older file may hold such an account: once current it is somebody.
    AccountManager& accounts = start();
    accounts.accountInfos.append(operatorNamed(QStringLiteral("未登录"), PasswordHash::make(QStringLiteral("5"))));
    accounts.lastLoginName = QStringLiteral("admin");
    accounts.setCurAccountInfo(accounts.getAccountInfoFromName(QStringLiteral("未登录")));
    EXPECT_TRUE(accounts.isLogin());
    EXPECT_EQ(accounts.lastLoginName, QStringLiteral("未登录"));
    accounts.logout();
    EXPECT_EQ(accounts.lastLoginName, QStringLiteral("未登录"));
}

TEST_F(AccountSafetyTest, ABuiltInPinThatCannotBeStoredIsReportedAndTheOldOneStays)
{
    struct Row
    {
        const char* row;
        QString account;
        QString pin;
        bool folderForSettings;
        QString oldPin;
    };
    const Row rows[] = {
        {"99 bytes, _admin", "_admin", QString(99, QLatin1Char('7')), false, "9461"},
        {"99 bytes, root", "root", QString(99, QLatin1Char('7')), false, "63957412"},
        {"settings file is a folder, _admin", "_admin", "1357", true, "9461"},
        {"settings file is a folder, root", "root", "1357", true, "63957412"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        QFile::remove(programDir.filePath(QStringLiteral("station.ini")));
        QDir(programDir.filePath(QStringLiteral("station.ini"))).removeRecursively();
        AccountManager& accounts = start();
        if (r.folderForSettings) {
            ASSERT_TRUE(QDir().mkpath(programDir.filePath(QStringLiteral("station.ini"))));
        }
        LogCapture logs;
        EXPECT_FALSE(accounts.modifyAccountInfoPassword(r.account, r.pin));
        EXPECT_TRUE(accounts.checkPassword(r.account, r.oldPin));
        EXPECT_FALSE(accounts.checkPassword(r.account, r.pin));
        manager.reset();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
    QDir(programDir.filePath(QStringLiteral("station.ini"))).removeRecursively();

    // 98 bytes still fit, and the PIN works at once.
    AccountManager& accounts = start();
    const QString longest(98, QLatin1Char('7'));
    EXPECT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("root"), longest));
    EXPECT_TRUE(accounts.checkPassword(QStringLiteral("root"), longest));
    EXPECT_FALSE(accounts.checkPassword(QStringLiteral("root"), QStringLiteral("63957412")));
}

TEST_F(AccountSafetyTest, FailedLoginsDelayThatAccountOnlyAndEachGoesToTheRecords)
{
    // The real record writer, so the records are what RECORD.db holds.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("safety_param"));
        db.setDatabaseName(programDir.filePath(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)")));
        ASSERT_TRUE(
            query.exec(QStringLiteral("CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("safety_param"));
    ParameterManager records;
    ParameterManager::instance = &records;
    records.init();
    records.start();

    AccountManager& accounts = start();
    accounts.addAccountInfo(operatorNamed(QStringLiteral("op"), QStringLiteral("2468")));
    accounts.addAccountInfo(operatorNamed(QStringLiteral("other"), QStringLiteral("1111")));
    QSignalSpy wrong(&accounts, &AccountManager::sigWrongPassWord);
    QSignalSpy held(&accounts, &AccountManager::sigLoginHeld);

    // Failure n holds the account for its delay, and not a moment longer.
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(AccountManager::loginDelaySeconds(n), expected[n - 1]);
        EXPECT_FALSE(accounts.verifyInfo(attempt(QStringLiteral("op"), QStringLiteral("99%1").arg(n)),
                                         QStringLiteral("dialog X")));
        EXPECT_EQ(wrong.count(), n);
        EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("op")), expected[n - 1]);
        // Another account is not held back.
        EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("other")), 0);
        BootClock::advance(1000LL * expected[n - 1] - 1);
        EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("op")), 1);
        BootClock::advance(1);
        EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("op")), 0);
    }
    EXPECT_TRUE(held.isEmpty());
    EXPECT_TRUE(accounts.verifyInfo(attempt(QStringLiteral("other"), QStringLiteral("1111"))));

    // One more failure; the right password inside the delay is refused as a
    // hold, not as a wrong password, and tried once the delay is over.
    EXPECT_FALSE(accounts.verifyInfo(attempt(QStringLiteral("op"), QStringLiteral("0000")), QStringLiteral("dialog X")));
    const int failures = wrong.count();
    BootClock::advance(29000);
    EXPECT_FALSE(accounts.verifyInfo(attempt(QStringLiteral("op"), QStringLiteral("2468"))));
    EXPECT_EQ(wrong.count(), failures);
    ASSERT_EQ(held.count(), 1);
    EXPECT_EQ(held.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(accounts.getAccountInfoFromName(QStringLiteral("op")).lastlogintime.isEmpty());
    BootClock::advance(1000);
    EXPECT_TRUE(accounts.verifyInfo(attempt(QStringLiteral("op"), QStringLiteral("2468"))));
    EXPECT_FALSE(accounts.getAccountInfoFromName(QStringLiteral("op")).lastlogintime.isEmpty());

    // A success starts afresh: the next failure costs 1 s.
    EXPECT_FALSE(accounts.verifyInfo(attempt(QStringLiteral("op"), QStringLiteral("3")), QStringLiteral("dialog X")));
    EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("op")), 1);

    // A wrong PIN tried for "_admin" and "root" at once counts for both.
    const int before = wrong.count();
    EXPECT_EQ(accounts.verifyInfos({attempt(QStringLiteral("_admin"), QStringLiteral("5")),
                                    attempt(QStringLiteral("root"), QStringLiteral("5"))},
                                   QStringLiteral("dialog Y")),
              -1);
    EXPECT_EQ(wrong.count(), before + 2);
    EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("_admin")), 1);
    EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("root")), 1);
    EXPECT_EQ(accounts.loginHeldSeconds(QStringLiteral("admin")), 0);

    records.releaseDB();
    ParameterManager::instance = nullptr;

    // One record per failure, naming account and dialog, never what was typed.
    const int recorded = wrong.count();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("safety_record"));
    db.setDatabaseName(programDir.filePath(QStringLiteral("RECORD.db")));
    ASSERT_TRUE(db.open());
    QStringList texts;
    QStringList wholeRows;
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT remarks, recordpassword, accountName FROM RECORD;")))
            << query.lastError().text().toStdString();
        while (query.next()) {
            texts << query.value(0).toString();
            wholeRows << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString()
                             + QLatin1Char('|') + query.value(2).toString();
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("safety_record"));
    ASSERT_EQ(texts.size(), recorded) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.count(lanStr(741).arg(QStringLiteral("op"), QStringLiteral("dialog X"))), 10);
    EXPECT_EQ(texts.count(lanStr(741).arg(QStringLiteral("_admin"), QStringLiteral("dialog Y"))), 1);
    EXPECT_EQ(texts.count(lanStr(741).arg(QStringLiteral("root"), QStringLiteral("dialog Y"))), 1);
    for (const QString& text : wholeRows) {
        for (const char* typed : {"991", "998", "0000", "2468"})
            EXPECT_FALSE(text.contains(QLatin1String(typed))) << text.toStdString();
    }
}

mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(AccountSafetyTest, TheAccountStoreIsTheOwnersOnlyWhateverTheUmask)
{
    const mode_t saved = ::umask(022);
    const QString file = programDir.filePath(QStringLiteral("AccountManager.db"));
    {
        LogCapture logs;
        start();
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_FALSE(logs.contains(QStringLiteral("narrowed"))) << logs.dump();
    }
    manager.reset();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

    // A file an older start left readable is narrowed, once, with a line.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    {
        LogCapture logs;
        start();
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("narrowed")), 1) << logs.dump();
        const QStringList line = logs.find(QtWarningMsg, QStringLiteral("narrowed"));
        ASSERT_EQ(line.size(), 1);
        EXPECT_TRUE(line.first().contains(QStringLiteral("AccountManager.db")));
        EXPECT_TRUE(line.first().contains(QStringLiteral("0644")));
        EXPECT_TRUE(line.first().contains(QStringLiteral("0600")));
    }
    manager.reset();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    {
        LogCapture logs;
        start();
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_FALSE(logs.contains(QStringLiteral("narrowed"))) << logs.dump();
    }
    ::umask(saved);
}

}  // namespace

namespace {

// Peers set the wall clock (hub sync, the records route, UDP discovery), an
// hour forth or back: the delay after failures runs as long as its count
// asks, neither ended nor stretched. The counts outlive a restart of the
// program, which waits the whole delay again; a success clears them.
TEST_F(AccountSafetyTest, TheLoginDelayIgnoresTheWallClockAndOutlivesARestart)
{
    StationClock::setOverride(QDateTime(QDate(2026, 5, 4), QTime(8, 0)));
    const QString op = QStringLiteral("op");
    AccountManager& accounts = start();
    ASSERT_TRUE(accounts.addAccountInfo(operatorNamed(op, QStringLiteral("2468"))));
    // Five failures, each once the delay of the one before was over: 16 s.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(accounts.tryPassword(op, QStringLiteral("1"), QStringLiteral("dialog Y")),
                  AccountManager::PasswordTry::Wrong);
        if (n < 5)
            BootClock::advance(1000LL * AccountManager::loginDelaySeconds(n));
    }
    const int delay = AccountManager::loginDelaySeconds(5);
    ASSERT_EQ(delay, 16);
    EXPECT_EQ(accounts.loginHeldSeconds(op), delay);

    const struct
    {
        const char* row;
        qint64 wallMs;
    } clocks[] = {{"wall clock an hour forth", 3600000}, {"wall clock an hour back", -7200000}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.row);
        StationClock::advance(c.wallMs);
        EXPECT_EQ(accounts.loginHeldSeconds(op), delay);
        int seconds = 0;
        EXPECT_EQ(accounts.tryPassword(op, QStringLiteral("2468"), QStringLiteral("dialog Y"), &seconds),
                  AccountManager::PasswordTry::Held);
        EXPECT_EQ(seconds, delay);
    }

    const auto restart = [this]() -> AccountManager& {
        manager.reset();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        return start();
    };
    // A fresh manager on the store, later in this boot or after a reboot:
    // the whole delay again, from the start. Saving the login settings
    // meanwhile leaves the counts' row alone.
    ASSERT_TRUE(accounts.setValueParamsFromJson(QJsonObject{{"autoLogoutTime", 90}}, true));
    BootClock::advance(5000);
    AccountManager& again = restart();
    EXPECT_EQ(again.loginHeldSeconds(op), delay);
    EXPECT_FALSE(again.verifyInfo(attempt(op, QStringLiteral("2468"))));
    BootClock::advance(1000LL * delay - 1);
    EXPECT_EQ(again.loginHeldSeconds(op), 1);
    BootClock::advance(1);
    EXPECT_EQ(again.loginHeldSeconds(op), 0);
    // The count came back too: the next failure costs 30 s.
    EXPECT_FALSE(again.verifyInfo(attempt(op, QStringLiteral("3")), QStringLiteral("dialog X")));
    EXPECT_EQ(again.loginHeldSeconds(op), AccountManager::loginDelaySeconds(6));
    BootClock::advance(1000LL * AccountManager::loginDelaySeconds(6));
    EXPECT_TRUE(again.verifyInfo(attempt(op, QStringLiteral("2468"))));

    // A success cleared the stored count: no delay after a restart, and the
    // next failure costs 1 s.
    AccountManager& third = restart();
    EXPECT_EQ(third.loginHeldSeconds(op), 0);
    EXPECT_FALSE(third.verifyInfo(attempt(op, QStringLiteral("4")), QStringLiteral("dialog X")));
    EXPECT_EQ(third.loginHeldSeconds(op), 1);
}

// Every operation on an account changes the list only once the store took
// it: a refused write leaves the password, the right, the account, the name
// and the face as they were, in memory and in the file alike.
TEST_F(AccountSafetyTest, WhatTheStoreRefusedTheListDoesNotTakeEither)
{
    AccountManager& accounts = start();
    ASSERT_TRUE(accounts.addAccountInfo(operatorNamed(QStringLiteral("bert"), QStringLiteral("1"))));
    const QString store = programDir.filePath(QStringLiteral("AccountManager.db"));
    qntest::sqlite(store,
                   QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON account_infos WHEN OLD.name = 'bert' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"
                                  "CREATE TRIGGER refuse_delete BEFORE DELETE ON account_infos WHEN OLD.name = 'bert' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"
                                  "CREATE TRIGGER refuse_insert BEFORE INSERT ON account_infos WHEN NEW.name = 'carl' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END;"));
    const QJsonArray noStop{QJsonObject{
        {"objectName", "operatorPermission"},
        {"childs", QJsonArray{QJsonObject{{"objectName", "stopDetect"}, {"value", false}}}}}};
    const auto bert = [&] { return accounts.getAccountInfoFromName(QStringLiteral("bert")); };

    EXPECT_FALSE(accounts.modifyAccountInfoPassword(QStringLiteral("bert"), QStringLiteral("77")));
    EXPECT_TRUE(accounts.checkPassword(QStringLiteral("bert"), QStringLiteral("1")));
    EXPECT_FALSE(accounts.checkPassword(QStringLiteral("bert"), QStringLiteral("77")));
    EXPECT_FALSE(accounts.setAccuntPermission(QStringLiteral("bert"), noStop));
    EXPECT_TRUE(bert().getPermissionByObjectName(QStringLiteral("stopDetect")));
    EXPECT_FALSE(accounts.modifyAccountInfoAlias(QStringLiteral("bert"), QStringLiteral("Bert B.")));
    EXPECT_EQ(bert().alias, QStringLiteral("bert"));
    EXPECT_FALSE(accounts.modifyAccountInfoFaceData(QStringLiteral("bert"), QVector<double>(128, 0.5)));
    EXPECT_TRUE(bert().faceData.isEmpty());
    EXPECT_FALSE(accounts.deleteAccountInfo(QStringLiteral("bert")));
    EXPECT_TRUE(accounts.isAccountInfoExistForName(QStringLiteral("bert")));
    EXPECT_FALSE(accounts.addAccountInfo(operatorNamed(QStringLiteral("carl"), QStringLiteral("2"))));
    EXPECT_FALSE(accounts.isAccountInfoExistForName(QStringLiteral("carl")));

    // The next start finds what this one held.
    manager.reset();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    AccountManager& again = start();
    EXPECT_TRUE(again.checkPassword(QStringLiteral("bert"), QStringLiteral("1")));
    EXPECT_TRUE(again.getAccountInfoFromName(QStringLiteral("bert")).getPermissionByObjectName(QStringLiteral("stopDetect")));
    EXPECT_FALSE(again.isAccountInfoExistForName(QStringLiteral("carl")));
}

// The built-ins' factory passwords stand in the manual. Each one still in
// force is said at start; once changed it is not. Setting another account's
// password or a PIN leaves a record of who and whose, never of what.
TEST_F(AccountSafetyTest, FactoryPasswordsAreNamedAtStartAndPasswordsSetForOthersAreRecorded)
{
    qntest::FakeRecordSink records;
    {
        LogCapture logs;
        AccountManager& accounts = start();
        accounts.checkFactoryPasswords();
        EXPECT_EQ(accounts.factoryPasswordAccounts(), (QStringList{"admin", "_admin", "root"}));
        for (const char* name : {"admin", "_admin", "root"})
            EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("built-in account %1 still has its factory password")
                                                   .arg(QLatin1String(name))),
                      1)
                << name << "\n" << logs.dump();
    }

    AccountManager& accounts = *manager;
    accounts.addAccountInfo(operatorNamed(QStringLiteral("bert"), QStringLiteral("1")));
    accounts.setCurAccountInfo(accounts.getAccountInfoFromName(QStringLiteral("root")));
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("admin"), QStringLiteral("8520")));
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("bert"), QStringLiteral("3")));
    EXPECT_EQ(accounts.factoryPasswordAccounts(), (QStringList{"_admin", "root"}));
    accounts.setCurAccountInfo(accounts.getAccountInfoFromName(QStringLiteral("admin")));
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("admin"), QStringLiteral("8521")));  // its own
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("_admin"), QStringLiteral("2580")));
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("root"), QStringLiteral("1470")));
    EXPECT_TRUE(accounts.factoryPasswordAccounts().isEmpty());
    EXPECT_EQ(records.texts(), (QStringList{lanStr(758).arg("root", "admin"), lanStr(758).arg("root", "bert"),
                                            lanStr(758).arg("admin", "_admin"), lanStr(758).arg("admin", "root")}));
    for (const QString& text : records.texts()) {
        for (const char* typed : {"8520", "8521", "2580", "1470"})
            EXPECT_FALSE(text.contains(QLatin1String(typed))) << text.toStdString();
    }

    // Set back to its factory password, an account is named again.
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("root"), QStringLiteral("63957412")));
    EXPECT_EQ(accounts.factoryPasswordAccounts(), QStringList{"root"});
    ASSERT_TRUE(accounts.modifyAccountInfoPassword(QStringLiteral("root"), QStringLiteral("1470")));

    // The next start says nothing.
    manager.reset();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    LogCapture logs;
    start().checkFactoryPasswords();
    EXPECT_TRUE(manager->factoryPasswordAccounts().isEmpty());
    EXPECT_FALSE(logs.contains(QStringLiteral("factory password"))) << logs.dump();
}

// Face pictures an older start left with the umask's modes become the
// owner's only at start, with one line for all of them.
TEST_F(AccountSafetyTest, OlderFacePicturesAreNarrowedAtStartWithOneLine)
{
    const mode_t saved = ::umask(022);
    for (const char* file : {"account/a.bmp", "account/b.bmp", "record_image/u_08.00.00.bmp"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(programDir.filePath(QLatin1String(file))).path()));
        QFile picture(programDir.filePath(QLatin1String(file)));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("BM");
    }
    ASSERT_EQ(modeOf(programDir.filePath(QStringLiteral("account/a.bmp"))), 0644u);
    ASSERT_EQ(modeOf(programDir.filePath(QStringLiteral("record_image"))), 0755u);
    AccountManager& accounts = start();
    {
        LogCapture logs;
        accounts.narrowFacePictures();
        EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("face pictures")), 1) << logs.dump();
        EXPECT_TRUE(logs.contains(QStringLiteral("5 face pictures"))) << logs.dump();
        EXPECT_FALSE(logs.contains(QStringLiteral("narrowed from"))) << logs.dump();
    }
    for (const char* folder : {"account", "record_image"})
        EXPECT_EQ(modeOf(programDir.filePath(QLatin1String(folder))), 0700u) << folder;
    for (const char* file : {"account/a.bmp", "account/b.bmp", "record_image/u_08.00.00.bmp"})
        EXPECT_EQ(modeOf(programDir.filePath(QLatin1String(file))), 0600u) << file;
    LogCapture again;
    accounts.narrowFacePictures();
    EXPECT_FALSE(again.contains(QStringLiteral("face pictures")));
    ::umask(saved);
}

}  // namespace
