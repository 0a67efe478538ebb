// The parameter set in "PARAM.db": the "paramsjson" row, the conversion of
// the older per-key rows, the password migration, quoting, save failures,
// start-up through the parameter manager, and the defaults generator.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtSql/QSqlDatabase>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "factorydefaults.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "passwordhash.h"
#include "recorddbfixture.h"
#include "stationsettings.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using rectest::LogCapture;
using rectest::sqliteExec;
using rectest::sqliteRows;

// The table every test starts from: `name` is the primary key, so each name holds at most one row,
// and a second INSERT of the same name fails instead of adding a row.
const char kCreateSysparam[] = "CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);";

// Each test reaches the same PARAM.db file in two ways. The manager's Qt connection `dbIn` is what
// WizardPara loads and saves through. The sqlite3 program, through the rectest helpers, sets up
// rows and reads back what is actually in the file.
class ParamStorage : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The lowest iteration count keeps every hash made during a test fast; TearDown puts the
        // default back for later tests in the process.
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        // gLan and gDNum are process-wide, and loading and the range check write them, so each
        // test starts them from 0 to see only its own effect.
        gLan = 0;
        gDNum = 0;
    }
    void TearDown() override
    {
        // The manager and its `dbIn` connection go first, before the iteration count and language
        // are restored.
        manager.reset();
        PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
        gLan = 0;
    }

    QString db() const { return programDir.filePath("PARAM.db"); }

    // "dbIn" on the program folder's PARAM.db, made by sqlite3 from `sql`.
    void openParamDb(const QString& sql = QLatin1String(kCreateSysparam))
    {
        // The schema is written first, so the file already exists with its tables when Qt opens
        // it. A test that passes other SQL gets a file without sysparam.
        sqliteExec(db(), sql);
        manager = std::make_unique<ParameterManager>();
        // The process-wide instance is pointed at this test's manager, whose `dbIn` is set up
        // right after.
        ParameterManager::instance = manager.get();
        // Qt's addDatabase replaces an existing connection of the same name, which lets
        // OlderRowsTable call openParamDb again for every case.
        manager->dbIn = QSqlDatabase::addDatabase("QSQLITE", "dbIn");
        manager->dbIn.setDatabaseName(db());
        ASSERT_TRUE(manager->dbIn.open());
    }

    // A value of sysparam as the sqlite3 program reads it; null when missing.
    QString row(const QString& name) const
    {
        // `name` goes into the SQL unescaped, so only fixed row names are passed here. sqliteRows
        // gives one JSON object per row, keyed by column name.
        const QJsonArray rows = sqliteRows(db(), QStringLiteral("SELECT value FROM sysparam WHERE name='%1';").arg(name));
        // No row gives a null QString, which the tests tell apart from a row holding empty text.
        return rows.isEmpty() ? QString() : rows.at(0).toObject().value("value").toString();
    }
    // A missing or unparsable row gives an empty object, because a null QJsonDocument yields an
    // empty object().
    QJsonObject storedJson() const { return QJsonDocument::fromJson(row("paramsjson").toUtf8()).object(); }

    void insertRow(const QString& name, const QString& value)
    {
        QString escaped = value;
        // Doubling single quotes lets values that hold quotes, such as the password cases, go in
        // exactly as written; `name` is not escaped.
        escaped.replace('\'', "''");
        sqliteExec(db(), QStringLiteral("INSERT INTO sysparam VALUES('%1', '%2');").arg(name, escaped));
    }

    std::unique_ptr<ParameterManager> manager;
};

TEST_F(ParamStorage, SavedRowIsTheIndentedJsonTextExactly)
{
    openParamDb();
    // An empty-text row is present, so the save below replaces an existing row rather than
    // creating one.
    insertRow("paramsjson", "");
    WizardPara w;
    w.regularTime = 30;
    // Quotes, a "%1" placeholder and SQL text would all break a statement built by string
    // substitution. The row count at the end shows that no row was added and the table is still
    // there.
    w.setPassword("it's \"%1\"; DROP TABLE sysparam;--");
    ASSERT_TRUE(w.SaveDatatoDB());
    EXPECT_EQ(row("paramsjson"), w.paramsJsonText());
    // "CustomIO" comes first because QJsonObject keeps its keys sorted and upper-case letters sort
    // before lower-case ones.
    EXPECT_TRUE(row("paramsjson").startsWith("{\n    \"CustomIO\": {"));
    EXPECT_EQ(storedJson().value("regularTime").toInt(), 30);

    // A separate object reads the row back, so the values come from the file and not from `w`.
    WizardPara loaded;
    loaded.LoadDatafromDB();
    EXPECT_EQ(loaded.regularTime, 30);
    EXPECT_TRUE(loaded.checkPassword("it's \"%1\"; DROP TABLE sysparam;--"));
    // The save changed the one existing row instead of inserting a second one.
    EXPECT_EQ(sqliteRows(db(), "SELECT count(*) AS n FROM sysparam;").at(0).toObject().value("n").toInt(), 1);
}

TEST_F(ParamStorage, SaveFailureIsReportedAndKeepsTheRow)
{
    openParamDb();
    // The row already exists, so the save takes the UPDATE path that the trigger below refuses.
    insertRow("paramsjson", "{\"regularTime\": 5}");
    // The trigger aborts every UPDATE on sysparam, so the save fails inside SQLite after the
    // statement was accepted.
    sqliteExec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
    LogCapture log;
    WizardPara w;
    w.regularTime = 99;
    EXPECT_FALSE(w.SaveDatatoDB());
    EXPECT_EQ(row("paramsjson"), QString("{\"regularTime\": 5}"));
    // The failure is logged exactly once at info level and reported once as a warning, not
    // repeated.
    EXPECT_EQ(log.count(QtInfoMsg, "SQL execution failed:"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "parameter set not saved"), 1);
    EXPECT_EQ(w.regularTime, 99);  // the set in memory stays as it is

    // With the connection closed the save cannot even start, and it still returns false.
    manager->dbIn.close();
    EXPECT_FALSE(w.SaveDatatoDB());
}

TEST_F(ParamStorage, SaveMakesTheRowWhenAnOlderFileLacksIt)
{
    // The default schema has no rows at all, as an older file would.
    openParamDb();
    WizardPara w;
    w.pulse3 = 17;
    ASSERT_TRUE(w.SaveDatatoDB());
    EXPECT_EQ(storedJson().value("pulse3").toInt(), 17);
}

TEST_F(ParamStorage, EmptyTableIsConvertedSavedAndReadBack)
{
    openParamDb();
    WizardPara w;
    // No "paramsjson" row exists, so the load converts the older per-key rows (there are none),
    // writes the older rows that carry defaults, range-checks the set and saves it as JSON.
    w.LoadDatafromDB();

    // The older rows that carry defaults are made; the others are not.
    EXPECT_EQ(row("system7"), QString("0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    for (int i = 8; i <= 14; ++i)
        EXPECT_EQ(row(QStringLiteral("system%1").arg(i)), QString("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0")) << i;
    EXPECT_EQ(row("isColors"), QString("0 0 0 0 0 0 0 0"));
    // A missing row reads as a null string, so these two show that rows without defaults are left
    // out.
    EXPECT_TRUE(row("system1").isNull());
    EXPECT_TRUE(row("trigInDelay").isNull());

    // The set is saved as JSON and read back through the full range check.
    EXPECT_EQ(row("paramsjson"), w.paramsJsonText());
    // These are values after the range check, not raw zeros from missing rows: the default
    // accuracy of 5, the detection function switched on, and a camera exposure of 30.
    EXPECT_EQ(w.accuracy, 5);
    EXPECT_EQ(w.isUseTempMatch, 1);
    EXPECT_EQ(w.exposeTime[5], 30);
    // Mode 0 gives a plan of two detections.
    EXPECT_EQ(gDNum, 2);
    // The default password reaches the file only as a hash.
    EXPECT_TRUE(PasswordHash::isHashForm(storedJson().value("password").toString()));
    EXPECT_TRUE(w.checkPassword("9173"));
}

// One conversion scenario: `rows` are inserted into a fresh table before the load, and `check`
// gets the loaded set together with the JSON that was saved.
struct OlderRowsCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;
    std::function<void(const WizardPara&, const QJsonObject& stored)> check;
};

TEST_F(ParamStorage, OlderRowsTable)
{
    const OlderRowsCase cases[] = {
        {"system2 thirteenth number is the language",
         {{"system2", "0 10 3 0 0 0 0 0 0 0 0 0 3 0 8000 600 12 60"}},
         [](const WizardPara& w, const QJsonObject& stored) {
             // In system2 the thirteenth number (3 here) is the language; it goes to gLan and is
             // saved as "lanIndex".
             EXPECT_EQ(gLan, 3);
             EXPECT_EQ(stored.value("lanIndex").toInt(), 3);
             EXPECT_EQ(w.numTemp, 10);
             EXPECT_EQ(w.cannyT, 8000);
             EXPECT_EQ(w.inTime, 60);
         }},
        {"two exposure numbers: cameras 2 and 3 read 0",
         {{"exposeTime", "500 600"}},
         [](const WizardPara& w, const QJsonObject&) {
             // The two numbers fill cameras 0 and 1, cameras 2 and 3 read 0 (which the range check
             // accepts), and camera 4 shows 30.
             EXPECT_EQ(std::vector<int>(w.exposeTime, w.exposeTime + 5), std::vector<int>({500, 600, 0, 0, 30}));
         }},
        {"defect_areaMin 5000 from older rows ends as 100",
         {{"system4", "1 4 5000"}},
         [](const WizardPara& w, const QJsonObject& stored) {
             // The conversion turns the older 5000 into 100, although the range check keeps 5000
             // and JsonKeepsWhatOlderRowsWouldRepair keeps it from JSON.
             EXPECT_EQ(w.defect_areaMin, 100);
             EXPECT_EQ(stored.value("defect_areaMin").toInt(), 100);
             // The first number of system4 is isUpdateTemp and the second is defect_minWH.
             EXPECT_EQ(w.isUpdateTemp, 1);
             EXPECT_EQ(w.defect_minWH, 4);
         }},
        {"numbers stop at the first text that is no number",
         {{"numFailDetect", "2 1 x 1 1 1 1 1"}},
         [](const WizardPara& w, const QJsonObject&) {
             // Only the two numbers before "x" are taken; every position after it reads 0, even
             // where the row holds 1.
             EXPECT_EQ(w.sysFun, 2);
             EXPECT_EQ(w.isLeftR, 1);
             EXPECT_EQ(w.isAutoWDR, 0);
             EXPECT_EQ(w.isUseSURF, 0);
         }},
        {"discarded positions and array spans",
         {{"system7", "3 1 0 1 1 0 1 9 0 1 9 9 9 1 1 1 1 1 0 1"},
          {"system12", "9 1 0 0 0 0 0 0 1 0 1 0 0 0 0 0 0 1 1 1"}},
         [](const WizardPara& w, const QJsonObject&) {
             // The 9s stand in positions that show up in none of the checked members, while the
             // values around them land in isCom, trigOut, the mirrors and the flags.
             EXPECT_EQ(w.isCom, 3);
             EXPECT_EQ(std::vector<int>(w.trigOut, w.trigOut + 4), std::vector<int>({1, 0, 1, 0}));
             EXPECT_EQ(w.isShowFactory, 1);
             EXPECT_EQ(w.isSeparateSampling, 1);
             EXPECT_EQ(w.trigOut[8], 0);
             EXPECT_EQ(w.isUseWhiteNumber, 1);
             EXPECT_EQ(w.isHMirror[0], 1);
             EXPECT_EQ(w.isHMirror[7], 1);
             EXPECT_EQ(w.isVMirror[1], 1);
             EXPECT_EQ(w.isSignalSeparation, 1);
         }},
        {"system10: I/O names and the USB copy, days repaired",
         {{"system10", "1 2 3 4 5 6 7 8 8 7 6 5 4 3 2 1 0 1 1 0"}},
         [](const WizardPara& w, const QJsonObject&) {
             // system10 holds 0 for the days and the range check turns 0 into 31. The other
             // members read 1 from the trailing numbers.
             EXPECT_EQ(w.saveImageDays, 31);  // 0 read, repaired
             EXPECT_EQ(w.isDiskLostAlarm, 1);
             EXPECT_EQ(w.isUseDiskSaveImage, 1);
             // The first eight numbers are InputName and the next eight OutputName: InputName[7]
             // is the eighth number (8) and OutputName[0] the ninth (8).
             EXPECT_EQ(w.InputName[7], 8);
             EXPECT_EQ(w.OutputName[0], 8);
         }},
        {"password row with quotes and SQL is hashed",
         {{"password", "it's \"%1\"; DROP TABLE sysparam;--"}},
         [](const WizardPara& w, const QJsonObject& stored) {
             // The older row's text, quotes and SQL included, becomes the password and is saved
             // only as a hash.
             EXPECT_TRUE(w.checkPassword("it's \"%1\"; DROP TABLE sysparam;--"));
             EXPECT_TRUE(PasswordHash::isHashForm(stored.value("password").toString()));
         }},
        {"password row of 100 bytes leaves the password",
         {{"password", "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"}},
         [](const WizardPara& w, const QJsonObject&) { EXPECT_TRUE(w.checkPassword("9173")); }},
    };
    for (const OlderRowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager, and with it the connection, goes before the file is removed, so each case
        // starts on a new file.
        manager.reset();
        QFile::remove(db());
        // Resetting gLan keeps the language case from leaking into the cases after it.
        gLan = 0;
        openParamDb();
        for (const auto& r : c.rows)
            insertRow(r.first, r.second);
        WizardPara w;
        w.LoadDatafromDB();
        c.check(w, storedJson());
        // Only the password case carries the SQL text, and hashing keeps it out of the saved JSON.
        EXPECT_FALSE(row("paramsjson").contains("DROP"));
        // system7 is written at every load, so a non-empty system7 row shows the table still
        // exists after any inserted text.
        EXPECT_TRUE(row("system7").size() > 0);  // the table survived every text
    }
}

// The row made at load is the empty text that marks "not converted yet";
// a refused save leaves it as it was made.
TEST_F(ParamStorage, RowCreatedAtLoadIsEmptyTextNotNull)
{
    openParamDb();
    // The trigger refuses the save that follows the conversion, so the row stays as the load
    // created it.
    sqliteExec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'no'); END;");
    WizardPara w;
    w.LoadDatafromDB();
    const QJsonArray rows =
        sqliteRows(db(), "SELECT typeof(value) AS type, value FROM sysparam WHERE name='paramsjson';");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("type").toString(), QString("text"));
    EXPECT_EQ(rows.at(0).toObject().value("value"), QJsonValue(QString("")));
}

// Files of older versions may hold a NULL row: it reads as "not converted".
TEST_F(ParamStorage, NullRowOfAnOlderFileIsConvertedLikeAnEmptyOne)
{
    openParamDb();
    // A raw NULL, which insertRow cannot write.
    sqliteExec(db(), "INSERT INTO sysparam VALUES('paramsjson', NULL);");
    insertRow("system4", "1 4 7");
    WizardPara w;
    w.LoadDatafromDB();
    EXPECT_EQ(w.defect_minWH, 4);
    EXPECT_EQ(w.isUpdateTemp, 1);
    // The save after the conversion replaces the NULL with the JSON text.
    EXPECT_EQ(row("paramsjson"), w.paramsJsonText());
    EXPECT_EQ(storedJson().value("defect_minWH").toInt(), 4);
}

// A stored set without "password" (hand-edited, or from a tool that leaves
// the key out) used to empty the settings password.
TEST_F(ParamStorage, StoredSetWithoutPasswordKeepsTheCurrentOne)
{
    openParamDb();
    QJsonObject o;
    // A default-built set gives every stored key, so the only difference from a normal file is the
    // missing "password".
    WizardPara().GetParamstoJson(o);
    o.remove("password");
    o.insert("regularTime", 12);
    insertRow("paramsjson", QString::fromUtf8(QJsonDocument(o).toJson()));

    WizardPara w;
    // A non-default password set before the load shows whether the load keeps it or clears it.
    ASSERT_TRUE(w.setPassword("2468"));
    const QString hash = w.passwordHash();
    w.LoadDatafromDB();
    EXPECT_EQ(w.regularTime, 12);
    EXPECT_EQ(w.passwordHash(), hash);
    EXPECT_TRUE(w.checkPassword("2468"));
    EXPECT_FALSE(w.checkPassword(""));

    // The next save writes the kept hash.
    ASSERT_TRUE(w.SaveDatatoDB());
    // The kept hash, with its salt, is written unchanged.
    EXPECT_EQ(storedJson().value("password").toString(), hash);
}

TEST_F(ParamStorage, JsonKeepsWhatOlderRowsWouldRepair)
{
    openParamDb();
    QJsonObject o;
    WizardPara().GetParamstoJson(o);
    // 5000 is inside the range check's limit, so only the older-row conversion would change it.
    o.insert("defect_areaMin", 5000);
    insertRow("paramsjson", QString::fromUtf8(QJsonDocument(o).toJson()));
    // Once "paramsjson" holds JSON the older rows are never read, so defect_minWH stays at its
    // default of 3 and not 4.
    insertRow("system4", "1 4 7");  // never read once the JSON exists
    WizardPara w;
    w.LoadDatafromDB();
    EXPECT_EQ(w.defect_areaMin, 5000);
    EXPECT_EQ(w.defect_minWH, 3);
}

TEST_F(ParamStorage, PlainPasswordFoundAtLoadIsHashedAndSavedOnce)
{
    openParamDb();
    QJsonObject o;
    WizardPara().GetParamstoJson(o);
    o.insert("password", "4321");
    o.insert("regularTime", 11);
    // A plain-text password inside the JSON, as a hand-edited file might hold.
    insertRow("paramsjson", QString::fromUtf8(QJsonDocument(o).toJson()));

    LogCapture log;
    WizardPara w;
    w.LoadDatafromDB();
    EXPECT_TRUE(w.checkPassword("4321"));
    // The load hashed the password and saved the whole set at once, keeping the other members such
    // as regularTime.
    const QString stored = storedJson().value("password").toString();
    EXPECT_TRUE(PasswordHash::isHashForm(stored));
    EXPECT_TRUE(PasswordHash::verify("4321", stored));
    EXPECT_FALSE(row("paramsjson").contains("4321"));
    EXPECT_EQ(storedJson().value("regularTime").toInt(), 11);
    // No log line carries the plain password.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("4321")) << line.toStdString();

    // The next start finds the hash and writes nothing.
    const QString text = row("paramsjson");
    // Any save on the second load would hit this trigger and log a failure, so a count of zero
    // shows that nothing was written.
    sqliteExec(db(), "CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'no'); END;");
    WizardPara again;
    again.LoadDatafromDB();
    EXPECT_TRUE(again.checkPassword("4321"));
    EXPECT_EQ(row("paramsjson"), text);
    EXPECT_EQ(log.count(QtInfoMsg, "SQL execution failed:"), 0);
}

TEST_F(ParamStorage, UnreadableJsonReadsAsAnEmptyObject)
{
    openParamDb();
    // Broken JSON is parsed as an empty object, so every scalar reads 0 before the range check.
    insertRow("paramsjson", "{\"numTemp\": 7, broken");
    WizardPara w;
    w.LoadDatafromDB();
    EXPECT_EQ(w.numTemp, 10);  // 0 from the empty object, repaired
    EXPECT_EQ(w.exposeTime[0], 30);
    EXPECT_EQ(w.isCameraEnable[0], 1);
    // A set read from unreadable text is not saved over the text.
    EXPECT_EQ(row("paramsjson"), QString("{\"numTemp\": 7, broken"));  // not written back
}

TEST_F(ParamStorage, FailingDatabaseLeavesTheRangeCheckedEmptySet)
{
    // Without sysparam every query fails. The load still ends with a range-checked set and the
    // mode-0 plan.
    openParamDb("CREATE TABLE other (x);");  // no sysparam at all
    LogCapture log;
    WizardPara w;
    w.LoadDatafromDB();
    EXPECT_GE(log.count(QtInfoMsg, "Query execution error:"), 1);
    EXPECT_EQ(log.count(QtInfoMsg, "paramsjson laod params fail"), 1);
    EXPECT_EQ(w.numTemp, 10);
    EXPECT_EQ(w.cannyT, 8000);
    EXPECT_EQ(gDNum, 2);
}

// Start-up as the station does it: the factory files laid out by the
// generator's library, then the parameter manager's init.
TEST_F(ParamStorage, StartUpLoadsTheFactoryDefaults)
{
    // main_init runs before the factory files are laid out and the manager is started, as at
    // station start-up.
    main_init();
    QString error;
    // Lays out PARAM.db and SN.db in the program folder.
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path(), &error)) << error.toStdString();
    ASSERT_TRUE(QFile::exists(db()));
    ASSERT_TRUE(QFile::exists(programDir.filePath("SN.db")));
    // A cpuinfo text under the program folder whose model name should yield cpuGeneration 8,
    // enough for isSupportAI.
    programDir.writeFile("root/proc/cpuinfo", "vendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n");
    // Taken before init, so the comparison at the end shows init wrote nothing back.
    const QString factoryText = row("paramsjson");

    auto pm = std::make_unique<ParameterManager>();
    pm->init();
    // init points the global gpWPara at the manager's own set.
    ASSERT_EQ(gpWPara, pm->pWPara);
    EXPECT_TRUE(gpWPara->checkPassword("9173"));
    EXPECT_EQ(gpWPara->cpuGeneration, 8);
    EXPECT_TRUE(gpWPara->isSupportAI());
    EXPECT_EQ(gpWPara->getCurGroupName(), QString("default"));
    EXPECT_EQ(programDir.readFile("sysadd.txt"), QByteArray("-1"));
    EXPECT_EQ(gaName[0], lanStr(301));
    EXPECT_EQ(gpWPara->isSaveMode, 0);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(row("paramsjson"), factoryText);  // nothing needed repair or migration
    // The manager is released before the fixture's TearDown runs.
    pm.reset();
}

// The generator's files, read with the sqlite3 program.
TEST_F(ParamStorage, GeneratedDefaultsHaveTheTablesAndRowsTheStationReads)
{
    const QString target = programDir.filePath("install");
    QProcess p;
    // The generator runs as a separate program from the build folder, writing into a folder under
    // the test's program folder.
    p.start(qntest::buildDir() + "/bin/defaults_generator", {target});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The generator's files land under paraGroup/default in the target.
    const QString param = target + "/paraGroup/default/PARAM.db";
    const QString serial = target + "/paraGroup/default/SN.db";
    EXPECT_EQ(rectest::sqliteColumns(param, "sysparam"), QStringList({"name TEXT", "value TEXT"}));
    EXPECT_EQ(rectest::sqliteColumns(param, "cameraparam"), QStringList({"name TEXT", "value TEXT"}));
    // cameraparam is created but holds no rows.
    EXPECT_EQ(rectest::sqliteCount(param, "cameraparam"), 0);
    const QJsonArray rows = sqliteRows(param, "SELECT name, value FROM sysparam;");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("name").toString(), QString("paramsjson"));
    const QString text = rows.at(0).toObject().value("value").toString();

    // A default-built set, its password as the hash of the default.
    WizardPara factory;
    QJsonObject expected;
    factory.GetParamstoJson(expected);
    QJsonObject stored = QJsonDocument::fromJson(text.toUtf8()).object();
    // take() removes the password from `stored`. The rest must match a default-built set, while
    // the hash, whose salt differs each time, is checked by verify instead.
    const QString hash = stored.take("password").toString();
    expected.remove("password");
    EXPECT_EQ(QJsonDocument(stored).toJson(), QJsonDocument(expected).toJson());
    EXPECT_TRUE(PasswordHash::verify("9173", hash));
    EXPECT_FALSE(text.contains("9173"));
    // The text is exactly Qt's indented form of itself, the same form paramsJsonText writes.
    EXPECT_EQ(text.toUtf8(), QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Indented));

    EXPECT_EQ(rectest::sqliteColumns(serial, "sysparam"), QStringList({"name TEXT", "value TEXT"}));
    const QJsonArray slotRows = sqliteRows(serial, "SELECT name, value FROM sysparam ORDER BY name;");
    // Eight serial slots. ORDER BY name gives serialNB0 to serialNB7 in order, since each index is
    // a single digit.
    ASSERT_EQ(slotRows.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(slotRows.at(i).toObject().value("name").toString(), QStringLiteral("serialNB%1").arg(i));
        EXPECT_EQ(slotRows.at(i).toObject().value("value").toString(), QString("0"));
    }

    QProcess usage;
    usage.start(qntest::buildDir() + "/bin/defaults_generator", QStringList());
    ASSERT_TRUE(usage.waitForFinished(60000));
    // Without a target argument the generator exits with code 2.
    EXPECT_EQ(usage.exitCode(), 2);
}

TEST_F(ParamStorage, GeneratorTakesTheStationsPasswordAndKeepsExistingCopies)
{
    // The password saved in station.ini is the one the generator must hash into the defaults.
    StationSettings(programDir.filePath("station.ini")).setValue(StationSettings::kSettingsPassword, "2468");
    // A PARAM.db already in the program folder must not be overwritten; SN.db is missing and must
    // be created.
    programDir.writeFile("PARAM.db", "kept");
    QString error;
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path(), &error)) << error.toStdString();
    EXPECT_EQ(programDir.readFile("PARAM.db"), QByteArray("kept"));
    EXPECT_TRUE(QFile::exists(programDir.filePath("SN.db")));
    const QJsonArray rows =
        sqliteRows(programDir.filePath("paraGroup/default/PARAM.db"), "SELECT value FROM sysparam;");
    ASSERT_EQ(rows.size(), 1);
    const QString hash = QJsonDocument::fromJson(rows.at(0).toObject().value("value").toString().toUtf8())
                             .object()
                             .value("password")
                             .toString();
    EXPECT_TRUE(PasswordHash::verify("2468", hash));

    // A target that cannot be made is reported.
    programDir.writeFile("blocked", "file");
    EXPECT_FALSE(FactoryDefaults::writeDefaults(programDir.filePath("blocked"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
