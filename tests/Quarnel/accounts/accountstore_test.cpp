/*
 * Tests how the account manager keeps accounts and settings in its SQLite file, and how
 * verification, login, logout and the idle logout use them. Each test shapes the file through a
 * second named connection, starts a manager with the same load steps as start-up, and then reads
 * the file back through that connection. The side connection is closed before the manager runs
 * again and before teardown. The manager is destroyed before the default connection is removed.
 * Hashing runs at the minimum iteration count during each test.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include "accountmanager.h"
#include "passwordhash.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

using qntest::LogCapture;

// This connection name is kept apart from the manager's default connection, so the test never
// shares its handle or transactions.
const char* const kSideConnection = "accountstore_test_side";

// A manager over "AccountManager.db" in the test's program folder, loaded as
// start-up loads it; the file is read and prepared beside it through a
// connection of the test's own.
class AccountStoreTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The lowest iteration count keeps hashing fast; TearDown passes 0 back.
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        gStrAccounNoneName = QStringLiteral("未登录");
    }

    void TearDown() override
    {
        // The manager goes first so that nothing still uses the default connection when it is
        // removed below.
        manager.reset();
        closeSide();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        PasswordHash::setDefaultIterations(0);
    }

    AccountManager& start()
    {
        // The load steps run in start-up order without init: open or create the file, read
        // accounts, read settings, then checkAccountInfo. In a later test, checkAccountInfo puts a
        // missing built-in back in memory.
        manager = std::make_unique<AccountManager>();
        manager->initDB();
        manager->loadAccountInfoFromDB();
        manager->laodParamFromDB();
        manager->checkAccountInfo();
        return *manager;
    }

    // The file as another program sees it.
    QSqlQuery side(const QString& sql)
    {
        // An existing named connection is reused; otherwise a new one is added. The file name is
        // set on every call.
        QSqlDatabase db = QSqlDatabase::contains(QLatin1String(kSideConnection))
                              ? QSqlDatabase::database(QLatin1String(kSideConnection))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kSideConnection));
        db.setDatabaseName(programDir.filePath(QStringLiteral("AccountManager.db")));
        // An already open handle is kept, so calls in a row share one connection until closeSide.
        EXPECT_TRUE(db.isOpen() || db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        // The query is returned before its first row, and callers step it with next().
        return query;
    }

    void closeSide()
    {
        if (QSqlDatabase::contains(QLatin1String(kSideConnection))) {
            // Passing false avoids opening the connection just to close it.
            QSqlDatabase::database(QLatin1String(kSideConnection), false).close();
            QSqlDatabase::removeDatabase(QLatin1String(kSideConnection));
        }
    }

    // Creates the two tables as an older station left them.
    void makeTables()
    {
        side("CREATE TABLE account_params (name TEXT PRIMARY KEY, value TEXT, reserve TEXT)");
        side("CREATE TABLE account_infos (name TEXT PRIMARY KEY, accounttype TEXT, password TEXT, "
             "lastlogintime TEXT, specialValue TEXT)");
    }

    void insertAccount(const QString& name, const QString& role, const QString& password,
                       const QString& specialValue = QString())
    {
        // This throwaway query opens the side connection and gives a query bound to it for the
        // prepared insert.
        QSqlQuery q = side(QStringLiteral("SELECT 1"));
        // lastlogintime is left empty, as on a station where nobody has logged in.
        q.prepare(QStringLiteral("INSERT INTO account_infos VALUES (?, ?, ?, '', ?)"));
        q.addBindValue(name);
        q.addBindValue(role);
        q.addBindValue(password);
        q.addBindValue(specialValue);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    void insertParams(const QString& name, const QString& value)
    {
        QSqlQuery q = side(QStringLiteral("SELECT 1"));
        q.prepare(QStringLiteral("INSERT INTO account_params VALUES (?, ?, '')"));
        q.addBindValue(name);
        q.addBindValue(value);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    QStringList column(const QString& sql)
    {
        QStringList values;
        QSqlQuery q = side(sql);
        // Only the first column of each row is collected, as text.
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

    QStringList names() const
    {
        QStringList list;
        // The list keeps the in-memory order, which the tests compare exactly; a fresh file gives
        // admin, _admin, root.
        for (const AccountInfo& info : manager->accountInfos)
            list << info.name;
        return list;
    }

    std::unique_ptr<AccountManager> manager;
};

TEST_F(AccountStoreTest, FreshFileGetsBothTablesTheDefaultsAndTheBuiltInsAsHashes)
{
    AccountManager& m = start();
    EXPECT_EQ(names(), (QStringList{"admin", "_admin", "root"}));

    EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE name='account_infos'"),
              QStringList{"CREATE TABLE account_infos (name TEXT PRIMARY KEY, accounttype TEXT, password TEXT, "
                          "lastlogintime TEXT, specialValue TEXT)"});
    EXPECT_EQ(column("SELECT name || ':' || accounttype || ':' || lastlogintime FROM account_infos ORDER BY rowid"),
              (QStringList{"admin:2:", "_admin:4:", "root:8:"}));
    for (const QString& password : column("SELECT password FROM account_infos")) {
        EXPECT_TRUE(PasswordHash::isHashForm(password)) << password.toStdString();
        // The stored text never holds the plain factory password.
        EXPECT_FALSE(password.contains(QLatin1String("9461")));
    }
    EXPECT_TRUE(m.checkPassword("admin", "9461"));
    EXPECT_TRUE(m.checkPassword("_admin", "9461"));
    EXPECT_TRUE(m.checkPassword("root", "63957412"));
    EXPECT_FALSE(m.checkPassword("root", "9461"));

    // specialValue: indented JSON with the sorted keys and both full trees.
    const QString special = column("SELECT specialValue FROM account_infos WHERE name='root'").value(0);
    const QJsonObject object = QJsonDocument::fromJson(special.toUtf8()).object();
    EXPECT_EQ(object.keys(), (QStringList{"alias", "faceData", "permissions", "specialPermissions"}));
    EXPECT_EQ(object.value("permissions").toArray(), AccountInfo::defaultPermissions(8));
    // The four-space indent checks that the JSON is written indented, not compact.
    EXPECT_TRUE(special.contains(QLatin1String("\n    \"alias\": \"root\"")));

    EXPECT_EQ(column("SELECT name FROM account_params ORDER BY rowid"),
              (QStringList{"valueParams", "featrueParams", "cameraParams"}));
    // All three settings rows are written with an empty reserve.
    EXPECT_EQ(column("SELECT count(*) FROM account_params WHERE reserve = ''"), QStringList{"3"});
    const QJsonObject value = AccountManager::stringToJson(
        column("SELECT value FROM account_params WHERE name='valueParams'").value(0));
    EXPECT_EQ(value, (QJsonObject{{"isUseFace", true}, {"isUsePWD", true}, {"autoLogoutTime", 60}}));
    const QJsonObject camera = AccountManager::stringToJson(
        column("SELECT value FROM account_params WHERE name='cameraParams'").value(0));
    EXPECT_EQ(camera, (QJsonObject{{"exposeTime", 45}, {"adjustPlus", 20}, {"sharp", 60}, {"contrast", 5},
                                   {"gamma", 110}}));
}

TEST_F(AccountStoreTest, PlainPasswordsOfAnOlderFileAreHashedAtLoadAndRewritten)
{
    makeTables();
    // These plain passwords are written the way an older station stored them.
    insertAccount("admin", "2", "1111");
    insertAccount("op", "1", "2468");
    insertAccount("_admin", "4", "9461");
    insertAccount("root", "8", "63957412");
    closeSide();

    AccountManager& m = start();
    for (const AccountInfo& info : m.accountInfos)
        EXPECT_TRUE(PasswordHash::isHashForm(info.password)) << info.name.toStdString();
    for (const QString& stored : column("SELECT password FROM account_infos"))
        EXPECT_TRUE(PasswordHash::isHashForm(stored)) << stored.toStdString();
    EXPECT_TRUE(m.checkPassword("op", "2468"));
    EXPECT_TRUE(m.checkPassword("admin", "1111"));
    EXPECT_FALSE(m.checkPassword("op", "1111"));

    // A second start finds nothing left to migrate.
    const QStringList hashes = column("SELECT password FROM account_infos ORDER BY name");
    // The side connection, the manager and the default connection are all dropped, so start()
    // opens the file afresh like a restart.
    closeSide();
    manager.reset();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    LogCapture log;
    start();
    EXPECT_EQ(column("SELECT password FROM account_infos ORDER BY name"), hashes);
    // The second start logs no warning about plain passwords.
    EXPECT_FALSE(log.contains("in the clear"));
}

TEST_F(AccountStoreTest, AFailingAccountRowRollsTheWholeBatchBack)
{
    AccountManager& m = start();
    // The trigger aborts only the insert of "bad". Because "good" comes first in the batch, it has
    // to be undone by the rollback.
    side("CREATE TRIGGER refuse BEFORE INSERT ON account_infos WHEN NEW.name = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END");
    closeSide();

    AccountInfo good;
    good.name = "good";
    good.accounttype = 1;
    good.password = PasswordHash::make("1");
    AccountInfo bad = good;
    bad.name = "bad";
    LogCapture log;
    EXPECT_FALSE(m.insertOrUpdateMultipleRecords({good, bad}));
    EXPECT_TRUE(log.contains("Failed to insert or update record:"));
    // Zero rows means "good" was rolled back together with "bad".
    EXPECT_EQ(column("SELECT count(*) FROM account_infos WHERE name IN ('good','bad')"), QStringList{"0"});
    // The connection is usable afterwards: no transaction left open.
    EXPECT_TRUE(m.insertOrUpdateMultipleRecords({good}));
    EXPECT_EQ(column("SELECT count(*) FROM account_infos WHERE name = 'good'"), QStringList{"1"});
}

TEST_F(AccountStoreTest, AFailingSettingsRowLeavesAllThreeRowsAsTheyWere)
{
    AccountManager& m = start();
    const QStringList before = column("SELECT value FROM account_params ORDER BY name");
    // Refusing one of the three rows has to leave the other two unchanged as well.
    side("CREATE TRIGGER refuse BEFORE INSERT ON account_params WHEN NEW.name = 'featrueParams' "
         "BEGIN SELECT RAISE(ABORT, 'refused by fixture'); END");
    closeSide();

    // These values touch each of the three rows, so any partial write would show in the
    // comparison.
    m.autoLogoutTime = 5;
    m.isPswAddTemp = false;
    m.gamma = 90;
    // The save fails as a whole, and the values stay exactly as read before.
    EXPECT_FALSE(m.saveParamToDB());
    EXPECT_EQ(column("SELECT value FROM account_params ORDER BY name"), before);

    side("DROP TRIGGER refuse");
    closeSide();
    // With the trigger gone, the same values save, and the new idle time reaches the valueParams
    // row.
    EXPECT_TRUE(m.saveParamToDB());
    EXPECT_EQ(AccountManager::stringToJson(
                  column("SELECT value FROM account_params WHERE name='valueParams'").value(0))["autoLogoutTime"],
              5);
}

TEST_F(AccountStoreTest, AFileThatCannotBeOpenedKeepsTheBuiltInsInMemoryAndWritesNothing)
{
    // A folder where the file should be: SQLite cannot open it.
    ASSERT_TRUE(QDir(programDir.path()).mkpath("AccountManager.db/inner"));
    LogCapture log;
    AccountManager& m = start();
    // The built-ins and the default settings still live in memory even though the file failed to
    // open.
    EXPECT_TRUE(log.contains("Error: Unable to open database!")) << log.dump();
    EXPECT_EQ(names(), (QStringList{"admin", "_admin", "root"}));
    EXPECT_TRUE(m.checkPassword("admin", "9461"));
    EXPECT_EQ(m.autoLogoutTime, 60);
    // Only the folder's own entry is there, so nothing was created in place of the file.
    EXPECT_EQ(QDir(programDir.filePath("AccountManager.db")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"inner"});
    // Settings cannot be saved without an open file.
    EXPECT_FALSE(m.saveParamToDB());
}

TEST_F(AccountStoreTest, AFailedAccountSelectKeepsTheBuiltInsAndLeavesTheTableAlone)
{
    side("CREATE TABLE account_params (name TEXT PRIMARY KEY, value TEXT, reserve TEXT)");
    // An account table without the expected columns makes the manager's select fail.
    side("CREATE TABLE account_infos (name TEXT PRIMARY KEY, other TEXT)");
    side("INSERT INTO account_infos VALUES ('someone', 'kept')");
    closeSide();

    LogCapture log;
    start();
    EXPECT_TRUE(log.contains("Failed to execute query:"));
    EXPECT_EQ(names(), (QStringList{"admin", "_admin", "root"}));
    // The foreign row is untouched, so the table was neither dropped nor rebuilt.
    EXPECT_EQ(column("SELECT name || '=' || other FROM account_infos"), QStringList{"someone=kept"});
}

TEST_F(AccountStoreTest, RowsLoadWithTheirRoleDefaultsWhereTheStoredTextFallsShort)
{
    makeTables();
    // "x" among the face values loads as 0, as the faceData check below shows.
    QJsonObject partial = QJsonDocument::fromJson(R"({"alias": "Wang", "faceData": [0.5, "x", -1],
        "permissions": [{"objectName": "operatorPermission", "childs": [
            {"objectName": "retrain", "value": false}]}]})").object();
    insertAccount("admin", "2", PasswordHash::make("9461"));
    insertAccount("wang", "1", PasswordHash::make("1"), AccountManager::jsonToString(partial));
    insertAccount("empty", "1", PasswordHash::make("1"), "");
    insertAccount("broken", "2", PasswordHash::make("1"), "{not json");
    // Rows with role "0" and role "x" do not appear among the loaded names.
    insertAccount("nobody", "0", PasswordHash::make("1"));
    insertAccount("textrole", "x", PasswordHash::make("1"));
    insertAccount("root", "8", PasswordHash::make("63957412"));
    closeSide();

    AccountManager& m = start();
    // "_admin" is missing from the file: back in memory, not yet in the file.
    EXPECT_EQ(names(), (QStringList{"admin", "wang", "empty", "broken", "root", "_admin"}));
    EXPECT_EQ(column("SELECT count(*) FROM account_infos WHERE name='_admin'"), QStringList{"0"});
    EXPECT_TRUE(m.checkPassword("_admin", "9461"));

    const AccountInfo wang = m.getAccountInfoFromName("wang");
    EXPECT_EQ(wang.alias, "Wang");
    EXPECT_EQ(wang.faceData, (QVector<double>{0.5, 0, -1}));
    EXPECT_FALSE(wang.getPermissionByObjectName("retrain"));
    // Items the stored tree lacks keep the role's default.
    EXPECT_TRUE(wang.getPermissionByObjectName("stopDetect"));
    EXPECT_TRUE(wang.getPermissionByObjectName("systemParam"));
    EXPECT_FALSE(wang.getPermissionByObjectName("networkParam"));

    // An empty specialValue and an unparsable one both fall back: the alias is the name, there is
    // no face data, and the permissions are the role's defaults.
    for (const char* name : {"empty", "broken"}) {
        const AccountInfo info = m.getAccountInfoFromName(name);
        EXPECT_EQ(info.alias, QLatin1String(name));
        EXPECT_TRUE(info.faceData.isEmpty());
        AccountInfo defaults;
        defaults.accounttype = info.accounttype;
        defaults.resetAllPermission();
        EXPECT_EQ(info.permissions, defaults.permissions) << name;
    }
}

TEST_F(AccountStoreTest, SettingsRowsTakeOnlyValuesOfTheirKindAndKeepOneLoginWay)
{
    makeTables();
    // The file switches both login ways off.
    insertParams("valueParams", R"({"isUseFace": false, "isUsePWD": false, "autoLogoutTime": 30})");
    insertParams("featrueParams", R"({"isPswNoCheckCur": true, "isPswAddTemp": 0, "isPswStartStop": false})");
    insertParams("cameraParams", R"({"exposeTime": 80, "gamma": "120", "sharp": 1.5, "contrast": 7})");
    // This row is ignored: the idle time comes from valueParams (30), not from here (99).
    insertParams("otherRow", R"({"autoLogoutTime": 99})");
    closeSide();

    AccountManager& m = start();
    // With both ways off in the file, the manager turns face login back on so one way remains.
    EXPECT_TRUE(m.isUseFace);
    EXPECT_FALSE(m.isUsePWD);
    EXPECT_EQ(m.autoLogoutTime, 30);
    EXPECT_TRUE(m.isPswNoCheckCur);
    EXPECT_TRUE(m.isPswAddTemp);  // 0 is no JSON bool
    EXPECT_FALSE(m.isPswStartStop);
    EXPECT_EQ(m.exposeTime, 80);
    // The text "120" is not a number, so the default 110 stays.
    EXPECT_EQ(m.gamma, 110);
    // 1.5 is not taken, so the default 60 stays.
    EXPECT_EQ(m.sharp, 60);
    EXPECT_EQ(m.contrast, 7);

    // Saving writes the three rows and leaves others alone.
    m.setValueParamsFromJson(QJsonObject{{"isUsePWD", true}}, true);
    EXPECT_EQ(column("SELECT name FROM account_params ORDER BY name"),
              (QStringList{"cameraParams", "featrueParams", "otherRow", "valueParams"}));
    EXPECT_EQ(column("SELECT value FROM account_params WHERE name='otherRow'"),
              QStringList{R"({"autoLogoutTime": 99})"});
}

TEST_F(AccountStoreTest, AccountOperationsWriteTheRowTheyChange)
{
    AccountManager& m = start();
    AccountInfo op;
    op.name = "op";
    op.alias = "op";
    op.accounttype = 1;
    // The plain password given here is stored as a hash, as checked below.
    op.password = "2468";
    op.resetAllPermission();
    m.addAccountInfo(op);
    const QString stored = column("SELECT password FROM account_infos WHERE name='op'").value(0);
    EXPECT_TRUE(PasswordHash::isHashForm(stored));
    EXPECT_TRUE(m.checkPassword("op", "2468"));

    // An existing name changes nothing; an unsafe name is refused.
    AccountInfo again = op;
    again.password = "1";
    m.addAccountInfo(again);
    EXPECT_EQ(column("SELECT password FROM account_infos WHERE name='op'").value(0), stored);
    AccountInfo unsafe = op;
    unsafe.name = "../op";
    m.addAccountInfo(unsafe);
    EXPECT_FALSE(m.isAccountInfoExistForName("../op"));
    // Four rows: the three built-ins and op. Neither the duplicate nor the refused name was added.
    EXPECT_EQ(column("SELECT count(*) FROM account_infos"), QStringList{"4"});

    m.modifyAccountInfoPassword("op", "1357");
    EXPECT_TRUE(m.checkPassword("op", "1357"));
    EXPECT_FALSE(m.checkPassword("op", "2468"));
    EXPECT_NE(column("SELECT password FROM account_infos WHERE name='op'").value(0), stored);
    m.modifyAccountInfoAlias("op", "Line 1");
    EXPECT_EQ(column("SELECT specialValue FROM account_infos WHERE name='op'").value(0).contains("Line 1"), true);

    // Names for a role and up: the current account left out, the last one first.
    m.setCurAccountInfo(m.getAccountInfoFromName("admin"));
    m.lastLoginName = "root";
    // The current account, admin, is left out; root comes first as the last login name, and _admin
    // and op follow in list order.
    EXPECT_EQ(m.getAccountNames(operatorAccount), (QStringList{"root", "_admin", "op"}));
    // At the higher role, op (role 1) drops out.
    EXPECT_EQ(m.getAccountNames(juniorAdminAccount), (QStringList{"root", "_admin"}));

    m.deleteAccountInfo("op");
    EXPECT_FALSE(m.isAccountInfoExistForName("op"));
    EXPECT_EQ(column("SELECT count(*) FROM account_infos WHERE name='op'"), QStringList{"0"});
}

TEST_F(AccountStoreTest, ANarrowedRightTakesEffectOnTheCurrentAccountAtOnce)
{
    AccountManager& m = start();
    AccountInfo op;
    op.name = "op";
    op.accounttype = 1;
    op.password = "1";
    op.resetAllPermission();
    m.addAccountInfo(op);
    m.setCurAccountInfo(m.getAccountInfoFromName("op"));
    ASSERT_TRUE(m.curAccountInfo.getPermissionByObjectName("systemParam"));

    // Only the listed child changes; other rights in the tree keep their values.
    m.setAccuntPermission("op", QJsonArray{QJsonObject{
        {"objectName", "settingPermission"},
        {"childs", QJsonArray{QJsonObject{{"objectName", "systemParam"}, {"value", false}}}}}});
    // The current account's copy narrows in the same call, without a new login.
    EXPECT_FALSE(m.curAccountInfo.getPermissionByObjectName("systemParam"));
    EXPECT_FALSE(m.getAccountInfoFromName("op").getPermissionByObjectName("systemParam"));
    EXPECT_TRUE(column("SELECT specialValue FROM account_infos WHERE name='op'").value(0).contains("systemParam"));
}

TEST_F(AccountStoreTest, BuiltInPasswordsFollowTheirStationSettings)
{
    AccountManager& m = start();
    StationSettings settings;
    // The root and _admin accounts take their passwords from these station settings.
    ASSERT_TRUE(settings.setValue(StationSettings::kRootPassword, "555"));
    ASSERT_TRUE(settings.setValue(StationSettings::kAdminPassword, "777"));
    EXPECT_TRUE(m.checkPassword("root", "555"));
    EXPECT_FALSE(m.checkPassword("root", "63957412"));
    EXPECT_TRUE(m.checkPassword("_admin", "777"));
    // "admin" keeps its own stored password; the setting was its factory one.
    EXPECT_TRUE(m.checkPassword("admin", "9461"));
    // The file holds hashes only.
    QSettings raw(programDir.filePath("station.ini"), QSettings::IniFormat);
    // The station's file keeps only the hash of the set password.
    EXPECT_TRUE(PasswordHash::isHashForm(raw.value(StationSettings::kRootPassword).toString()));

    // Changing root's password goes to its setting.
    m.modifyAccountInfoPassword("root", "4242");
    EXPECT_TRUE(m.checkPassword("root", "4242"));
    EXPECT_TRUE(PasswordHash::verify("4242", StationSettings().value(StationSettings::kRootPassword).toString()));
}

TEST_F(AccountStoreTest, VerifyChecksTheNamedAccountAndStampsTheLoginTime)
{
    AccountManager& m = start();
    // The clock is pinned so the delay after a failed try can be stepped past exactly.
    BootClock::setOverride(3600000);
    QSignalSpy wrong(&m, &AccountManager::sigWrongPassWord);
    AccountInfo given;
    given.name = "admin";
    given.password = "63957412";  // root's, not admin's
    EXPECT_FALSE(m.verifyInfo(given));
    EXPECT_EQ(wrong.count(), 1);
    // A failed try leaves the login time unstamped.
    EXPECT_EQ(column("SELECT lastlogintime FROM account_infos WHERE name='admin'"), QStringList{""});

    given.name.clear();
    EXPECT_FALSE(m.verifyInfo(given));
    EXPECT_EQ(wrong.count(), 1);  // an empty name is no try

    given.name = "admin";
    given.password = "9461";
    BootClock::advance(1000);  // past the delay after the failure
    // The stamp is kept only to the second, so one second of slack is allowed.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(m.verifyInfo(given));
    const QDateTime stamped = QDateTime::fromString(
        column("SELECT lastlogintime FROM account_infos WHERE name='admin'").value(0), "yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(stamped.isValid());
    EXPECT_GE(stamped, before);
    EXPECT_EQ(m.getAccountInfoFromName("admin").lastlogintime, stamped.toString("yyyy-MM-dd hh:mm:ss"));
    // The stamp goes to the stored account; the current account's copy keeps an empty time.
    EXPECT_TRUE(m.curAccountInfo.lastlogintime.isEmpty());
    BootClock::clearOverride();
}

TEST_F(AccountStoreTest, CandidatesCountInOrderUpToTheFirstMatch)
{
    AccountManager& m = start();
    const auto candidate = [](const char* name, const char* password) {
        AccountInfo info;
        info.name = QLatin1String(name);
        info.password = QLatin1String(password);
        return info;
    };
    struct Row
    {
        const char* what;
        QVector<AccountInfo> candidates;
        int matched;
        int wrongSignals;
        QStringList stamped;
    };
    // For "second of three", _admin with root's password fails (one signal), root matches at index
    // 1, and admin after it is never tried, so only root is stamped. An unknown name counts as a
    // wrong try; an empty name does not.
    const Row rows[] = {
        {"none", {}, -1, 0, {}},
        {"second of three", {candidate("_admin", "63957412"), candidate("root", "63957412"), candidate("admin", "9461")},
         1, 1, {"root"}},
        {"first", {candidate("admin", "9461"), candidate("root", "63957412")}, 0, 0, {"admin"}},
        {"all wrong", {candidate("_admin", "1"), candidate("root", "1")}, -1, 2, {}},
        {"unknown and empty names", {candidate("nobody", "9461"), candidate("", "9461")}, -1, 1, {}},
    };
    BootClock::setOverride(3600000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // No account still held back by the row before.
        BootClock::advance(60000);
        // Stamps are cleared in the file and in memory so each row starts unstamped.
        side("UPDATE account_infos SET lastlogintime = ''");
        closeSide();
        for (AccountInfo& info : m.accountInfos)
            info.lastlogintime.clear();
        QSignalSpy wrong(&m, &AccountManager::sigWrongPassWord);
        EXPECT_EQ(m.verifyInfos(r.candidates), r.matched);
        EXPECT_EQ(wrong.count(), r.wrongSignals);
        EXPECT_EQ(column("SELECT name FROM account_infos WHERE lastlogintime != '' ORDER BY name"), r.stamped);
    }
    BootClock::clearOverride();
}

TEST_F(AccountStoreTest, LogInAndOutAreSignalledAndNotifiedWithTheAccounts)
{
    AccountManager& m = start();
    QSignalSpy in(&m, &AccountManager::SigLogIn);
    QSignalSpy out(&m, &AccountManager::SigLogOut);
    QList<AccountNotice> notices;
    const int id = m.addAccountListener([&](const AccountNotice& n) { notices << n; });

    m.logout();  // nobody logged in: both signals with nobody
    ASSERT_EQ(in.count(), 1);
    ASSERT_EQ(out.count(), 1);
    // The login signal from a logout carries the none account, whose type is 0.
    EXPECT_EQ(in.at(0).at(0).value<AccountInfo>().accounttype, 0);
    EXPECT_EQ(out.at(0).at(0).value<AccountInfo>().name, gStrAccounNoneName);

    m.setCurAccountInfo(m.getAccountInfoFromName("_admin"));
    EXPECT_EQ(m.lastLoginName, "_admin");
    EXPECT_EQ(m.curAccountName(), "_admin");
    EXPECT_TRUE(m.isLogin());
    m.logout();
    EXPECT_FALSE(m.isLogin());
    EXPECT_EQ(m.lastLoginName, "_admin");
    // The three calls give six notices; index 3 is _admin's login and index 4 is its logout.
    ASSERT_EQ(notices.size(), 6);
    EXPECT_TRUE(notices.at(3).loggedIn);
    EXPECT_EQ(notices.at(3).name, "_admin");
    EXPECT_EQ(notices.at(3).role, 4);
    EXPECT_EQ(notices.at(3).roleName, m.accounttypeStringFromEnum(juniorAdminAccount));
    EXPECT_FALSE(notices.at(4).loggedIn);
    EXPECT_EQ(notices.at(4).name, "_admin");
    m.removeAccountListener(id);
    m.logout();
    // After the listener is removed, a further logout adds nothing.
    EXPECT_EQ(notices.size(), 6);
}

TEST_F(AccountStoreTest, StartUpInstallsTheGuardAndLogsOutAfterTheIdleTime)
{
    // Face login off in the file: no face-camera search from a test.
    makeTables();
    insertParams("valueParams", R"({"isUseFace": false, "isUsePWD": true, "autoLogoutTime": 1})");
    closeSide();
    // The name is cleared so the check below shows that init sets it.
    gStrAccounNoneName.clear();
    manager = std::make_unique<AccountManager>();
    AccountManager& m = *manager;
    m.init();

    EXPECT_EQ(gStrAccounNoneName, QCoreApplication::translate("AccountManager", "未登录"));
    EXPECT_EQ(m.curAccountInfo.name, gStrAccounNoneName);
    EXPECT_EQ(m.lastLoginName, "admin");
    EXPECT_EQ(names(), (QStringList{"admin", "_admin", "root"}));
    EXPECT_NE(m.faceRecognize, nullptr);
    EXPECT_EQ(AccountGuardApi::instance(), &m);
    EXPECT_FALSE(m.isUseFace);
    EXPECT_EQ(m.autoLogoutTime, 1);

    // The guard the station calls: code 0 passes, a held right passes.
    EXPECT_TRUE(AccountGuardApi::checkLogin(noneAction));
    m.setCurAccountInfo(m.getAccountInfoFromName("root"));
    EXPECT_TRUE(AccountGuardApi::checkLogin(specialFeatures, false));
    EXPECT_EQ(AccountGuardApi::instance()->curAccountName(), "root");
    EXPECT_EQ(AccountGuardApi::instance()->curAccountTypeToName(), m.accounttypeStringFromEnum(manufacturerAccount));

    QElapsedTimer clock;
    clock.start();
    AccountGuardApi::instance()->autoLogoutTimerStart();
    ASSERT_TRUE(qntest::waitFor([&] { return !m.isLogin(); }, 5000));
    // An idle time of 1 ends after about 1000 ms, so the time is in seconds; 950 allows for timers
    // that fire early.
    EXPECT_GE(clock.elapsed(), 950);

    manager.reset();
    // Destroying the manager takes it off the guard.
    EXPECT_EQ(AccountGuardApi::instance(), nullptr);
}

TEST_F(AccountStoreTest, NoPressForTheLogoutTimeLogsOutOnce)
{
    AccountManager& m = start();
    // start() skips init, so the timer is wired here as a single shot to logout.
    m.autoLogoutTimer.setSingleShot(true);
    QObject::connect(&m.autoLogoutTimer, &QTimer::timeout, &m, &AccountManager::logout);
    m.setCurAccountInfo(m.getAccountInfoFromName("admin"));
    m.autoLogoutTime = 1;
    QSignalSpy in(&m, &AccountManager::SigLogIn);

    QElapsedTimer clock;
    clock.start();
    m.autoLogoutTimerStart();
    ASSERT_TRUE(qntest::waitFor([&] { return !m.isLogin(); }, 5000));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 950);
    // This one SigLogIn is the one that logout sends with the none account.
    EXPECT_EQ(in.count(), 1);

    // 0 switches restarts off, but a countdown already running still ends.
    m.setCurAccountInfo(m.getAccountInfoFromName("admin"));
    m.autoLogoutTimerStart();
    m.autoLogoutTime = 0;
    m.autoLogoutTimerStart();
    ASSERT_TRUE(qntest::waitFor([&] { return !m.isLogin(); }, 5000));
    m.setCurAccountInfo(m.getAccountInfoFromName("admin"));
    m.autoLogoutTimerStart();
    // With an idle time of 0, a new start leaves the timer stopped.
    EXPECT_FALSE(m.autoLogoutTimer.isActive());
}

}  // namespace
