/*
 * Checks ParameterManager's record and parameter databases in a temporary program folder, with the
 * station clock pinned to fixedNow so every stored time is predictable. The RecordDatabase fixture
 * seeds PARAM.db with empty parameter tables. open() builds a fresh manager, makes it
 * ParameterManager::instance, runs init() and can start the background record writer. Stored rows
 * are read back with the sqlite helpers only after closeAll(). MissingParamDb deletes PARAM.db to
 * drive the recovery path: a copy from paraGroup/default, factory values, or no file at all, plus
 * owner-only file modes. Fake prompts, actions, accounts and a network hub capture side effects
 * for the assertions.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

#include "dbworker.h"
#include "elsewhereworkingdir.h"
#include "flushstandin.h"
#include "parametermanager.h"
#include "recorddbfixture.h"
#include "stationclock.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using rectest::LogCapture;
using rectest::sqliteColumns;
using rectest::sqliteCount;
using rectest::sqliteExec;
using rectest::sqliteRows;

// Prompt text shown when PARAM.db is missing; compared verbatim with the first prompt the
// MissingParamDb cases record.
const QString kMissingParamText = QStringLiteral("系统参数文件错误，请还原\n参数组或联系供应商！");
// Two name/value tables; each statement ends in a semicolon so INSERTs can be appended to build
// group copies with a marker row.
const QString kParamTables = QStringLiteral(
    "CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
    "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);");

// Full RECORD layout as sqliteColumns reports it, "name TYPE" in declaration order; an older
// three-column table must gain the last five at the end.
const QStringList kRecordColumns = {
    "recordtime VARCHAR(255)", "recordpassword VARCHAR(255)", "remarks VARCHAR(1024)",
    "recordtype TEXT", "accountName TEXT", "date TEXT", "uuid TEXT", "remarkText TEXT"};
// Full IO_RECORD layout; an older table without uuid gains it as the last column.
const QStringList kIoColumns = {"date TEXT", "recordtime TEXT", "remarks TEXT", "uuid TEXT"};
const QStringList kDetectColumns = {"date TEXT",   "recordtime TEXT", "detect TEXT",
                                    "camera TEXT", "result TEXT",     "detail TEXT",
                                    "remarks TEXT", "uuid TEXT"};

// 2024-03-05 07:08:09.045, local time.
QDateTime fixedNow()
{
    // The 45 ms show up as "045" in IO and detection times, while RECORD's "07.08.09" drops them.
    return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45));
}

// Each test gets its own program folder from ProgramDirTest; open() and closeAll() bracket every
// use of the manager.
class RecordDatabase : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // A parameter file is present before init() runs, so the missing-file recovery stays out
        // of these tests; MissingParamDb overrides this step.
        sqliteExec(programDir.filePath(QStringLiteral("PARAM.db")), kParamTables);
        // Every timestamp equals fixedNow until StationClock::advance moves it.
        StationClock::setOverride(fixedNow());
    }
    // Destroying the manager also clears RecordSinkApi::instance, as InitInstallsTheRecordSink
    // shows.
    void TearDown() override { manager.reset(); }

    // Replaces any previous manager. With startWriter false the writer thread is not started;
    // queued records are then written by releaseDB, as
    // ReleaseWritesEverythingQueuedAndThenRecordsDoNothing shows.
    ParameterManager& open(bool startWriter = true)
    {
        manager = std::make_unique<ParameterManager>();
        // Set before init() so the static already points at this manager while it initialises.
        ParameterManager::instance = manager.get();
        manager->init();
        if (startWriter)
            manager->start();
        return *manager;
    }
    // Closes the databases; the writer writes what is queued first.
    void closeAll() { manager->releaseDB(); }

    QString recordDb() const { return programDir.filePath(QStringLiteral("RECORD.db")); }
    // Rows come back in rowid order, so index i is the i-th insert; each row is an object keyed by
    // column name, with SQL NULL as JSON null.
    QJsonArray rows(const QString& table) const
    {
        return sqliteRows(recordDb(), QStringLiteral("SELECT * FROM %1 ORDER BY rowid;").arg(table));
    }

    std::unique_ptr<ParameterManager> manager;
};

// Creation is logged once per table on a new file, and the second open only reports that the
// tables exist.
TEST_F(RecordDatabase, NewFileGetsTheThreeTablesInTheFullLayoutOnce)
{
    {
        LogCapture log;
        open();
        // filter keeps the lines containing the text, in log order: RECORD, then IO_RECORD, then
        // DETECT_RECORD.
        EXPECT_EQ(log.messages().filter(QStringLiteral("table created successfully.")),
                  (QStringList{"record table created successfully.",
                               "IO record table created successfully.",
                               "detect record table created successfully."}));
        closeAll();
    }
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("RECORD")), kRecordColumns);
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("IO_RECORD")), kIoColumns);
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("DETECT_RECORD")), kDetectColumns);

    // The first manager is destroyed before the second claims ParameterManager::instance and the
    // database files.
    manager.reset();
    LogCapture log;
    open();
    closeAll();
    EXPECT_EQ(log.messages().filter(QStringLiteral("exists, no need to create a new one.")),
              (QStringList{"record table exists, no need to create a new one.",
                           "IO record table exists, no need to create a new one.",
                           "detect record table exists, no need to create a new one."}));
    // Reopening must not recreate anything, so no info line mentions creation.
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("created successfully")), 0);
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("RECORD")), kRecordColumns);
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("IO_RECORD")), kIoColumns);
}

// Upgrading keeps existing rows and appends the new columns, leaving them NULL in old rows.
TEST_F(RecordDatabase, OlderLayoutsGainTheMissingColumnsAtTheEnd)
{
    // Old layouts: RECORD with three columns and one row, IO_RECORD without uuid, DETECT_RECORD
    // with only three of its eight columns.
    sqliteExec(recordDb(), QStringLiteral(
        "CREATE TABLE RECORD (recordtime VARCHAR(255), recordpassword VARCHAR(255), remarks VARCHAR(1024));"
        "INSERT INTO RECORD VALUES ('01.02.03', 'op', 'old row');"
        "CREATE TABLE IO_RECORD (date TEXT, recordtime TEXT, remarks TEXT);"
        "CREATE TABLE DETECT_RECORD (date TEXT, recordtime TEXT, detect TEXT);"));
    open();
    closeAll();

    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("RECORD")), kRecordColumns);
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("IO_RECORD")), kIoColumns);
    // DETECT_RECORD keeps its three columns; only RECORD and IO_RECORD are extended.
    EXPECT_EQ(sqliteColumns(recordDb(), QStringLiteral("DETECT_RECORD")),
              (QStringList{"date TEXT", "recordtime TEXT", "detect TEXT"}));
    const QJsonObject old = rows(QStringLiteral("RECORD")).at(0).toObject();
    EXPECT_EQ(old.value("remarks").toString(), QStringLiteral("old row"));
    // Columns added by the upgrade read as NULL in the pre-existing row.
    for (const char* added : {"recordtype", "accountName", "date", "uuid", "remarkText"})
        EXPECT_TRUE(old.value(QLatin1String(added)).isNull()) << added;
}

// Each kind of record: the whole row as the sqlite3 program reads it back.
TEST_F(RecordDatabase, EachRecordKindWritesItsRowWithItsFormats)
{
    // One write through the manager and the single row it must leave in the given table.
    struct Case
    {
        const char* name;
        std::function<void(ParameterManager&)> write;
        QString table;
        QJsonObject row;
    };

    // Detect, camera and ROI indexes are stored one higher: detect 2 becomes "3", camera 0 becomes
    // "1", and roiIndex 0 and 1 become 1 and 2 in the detail. The time one hour later gives
    // "08:08:09:045".
    struc_cameraDetail twoRois;
    twoRois.time = fixedNow().addSecs(3600);
    twoRois.detect = 2;
    twoRois.camera = 0;
    twoRois.result = false;
    twoRois.remarks = QStringLiteral("Regular recording");
    // minValue is left unset here and shows as 0 in the expected detail.
    struc_roiDetail a;
    a.roiIndex = 0;
    a.resultValue = 12;
    a.maxValue = 100;
    a.result = 1;
    a.funcType = QStringLiteral("flaw");
    struc_roiDetail b;
    b.roiIndex = 1;
    b.resultValue = -3;
    b.minValue = 5;
    b.maxValue = 50;
    b.result = 0;
    b.funcType = QStringLiteral("temperature");
    twoRois.rois = {a, b};
    // Detail as indented JSON with keys in alphabetical order and a trailing newline, the form
    // QJsonDocument's indented output gives.
    const QString twoRoisJson = QStringLiteral(
        "[\n"
        "    {\n"
        "        \"funcType\": \"flaw\",\n"
        "        \"maxValue\": 100,\n"
        "        \"minValue\": 0,\n"
        "        \"result\": 1,\n"
        "        \"resultValue\": 12,\n"
        "        \"roiIndex\": 1\n"
        "    },\n"
        "    {\n"
        "        \"funcType\": \"temperature\",\n"
        "        \"maxValue\": 50,\n"
        "        \"minValue\": 5,\n"
        "        \"result\": 0,\n"
        "        \"resultValue\": -3,\n"
        "        \"roiIndex\": 2\n"
        "    }\n"
        "]\n");

    // Empty ROI list: the detail becomes "[\n]" plus a newline and remarks an empty text. Detect 7
    // and camera 3 are stored as "8" and "4".
    struc_cameraDetail noRois;
    noRois.time = fixedNow();
    noRois.detect = 7;
    noRois.camera = 3;
    noRois.result = true;

    // Expected value for columns the insert leaves unset.
    const QJsonValue null = QJsonValue::Null;
    // Lower bound for a freshly made record id, which is the decimal millisecond count.
    const qint64 ms = fixedNow().toMSecsSinceEpoch();
    const std::vector<Case> cases = {
        {"info text", [](ParameterManager& m) { m.InsertRecord(QStringLiteral("started"), QStringLiteral("info")); },
         "RECORD",
         QJsonObject{{"recordtime", "07.08.09"}, {"recordpassword", "管理员"}, {"remarks", "started"},
                     {"recordtype", "info"}, {"accountName", "admin"}, {"date", "2024-03-05"},
                     {"uuid", null}, {"remarkText", null}}},
        {"upper-case IO is an operation record",
         [](ParameterManager& m) { m.InsertRecord(QStringLiteral("in 3 on"), QStringLiteral("IO")); },
         "RECORD",
         QJsonObject{{"recordtime", "07.08.09"}, {"recordpassword", "管理员"}, {"remarks", "in 3 on"},
                     {"recordtype", "IO"}, {"accountName", "admin"}, {"date", "2024-03-05"},
                     {"uuid", null}, {"remarkText", null}}},
        {"io record", [](ParameterManager& m) { m.InsertRecord(QStringLiteral("out 2 off"), QStringLiteral("io")); },
         "IO_RECORD",
         QJsonObject{{"date", "2024-03-05"}, {"recordtime", "07.08.09.045"}, {"remarks", "out 2 off"},
                     {"uuid", null}}},
        {"whole operation record",
         [](ParameterManager& m) {
             // createNewRecordInfo fills m.recordInfo with a new id; a copy is inserted, and
             // remarkText is stored as an empty text rather than NULL.
             m.createNewRecordInfo(QStringLiteral("exposure changed"), QStringLiteral("set"));
             m.InsertRecord(stru_recordInfo(m.recordInfo));
         },
         "RECORD",
         QJsonObject{{"recordtime", "07.08.09"}, {"recordpassword", "管理员"},
                     {"remarks", "exposure changed"}, {"recordtype", "set"}, {"accountName", "admin"},
                     {"date", "2024-03-05"}, {"uuid", "<current id>"}, {"remarkText", ""}}},
        {"detection with two ROIs", [&](ParameterManager& m) { m.InsertDetectRecord(twoRois); },
         "DETECT_RECORD",
         QJsonObject{{"date", "2024-03-05"}, {"recordtime", "08:08:09:045"}, {"detect", "3"},
                     {"camera", "1"}, {"result", "false"}, {"detail", twoRoisJson},
                     {"remarks", "Regular recording"}, {"uuid", ""}}},
        {"detection without ROIs", [&](ParameterManager& m) { m.InsertDetectRecord(noRois); },
         "DETECT_RECORD",
         QJsonObject{{"date", "2024-03-05"}, {"recordtime", "07:08:09:045"}, {"detect", "8"},
                     {"camera", "4"}, {"result", "true"}, {"detail", "[\n]\n"}, {"remarks", ""},
                     {"uuid", ""}}},
    };

    // One account for all cases: "_admin" is stored as "admin", and the second text becomes
    // recordpassword.
    qntest::FakeAccountGuard account;
    account.setAccount(QStringLiteral("_admin"), QStringLiteral("管理员"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new RECORD.db, so exactly one row is expected.
        QFile::remove(recordDb());
        open();
        c.write(*manager);
        closeAll();
        QJsonObject expected = c.row;
        // The id is only known after the write, so the placeholder is swapped for the manager's
        // current id.
        if (expected.value("uuid") == QJsonValue("<current id>")) {
            // Ids never repeat in a process, so an earlier test may have used this millisecond.
            EXPECT_GE(manager->recordInfo.uuid.toLongLong(), ms);
            expected.insert("uuid", manager->recordInfo.uuid);
        }
        const QJsonArray stored = rows(c.table);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.at(0).toObject(), expected)
            << QJsonDocument(stored.at(0).toObject()).toJson().toStdString();
        // The next case needs a fresh manager for its new file.
        manager.reset();
    }
}

// A list of texts becomes one row per text, all with the same time and account, in list order.
TEST_F(RecordDatabase, ListOfTextsSharesTimeAndAccountAndIsPushedInOrder)
{
    // The hub collects the records the manager pushes over the network, in push order.
    qntest::FakeNetworkHub hub;
    qntest::FakeAccountGuard account;
    account.setAccount(QStringLiteral("li"), QStringLiteral("操作员"));
    ParameterManager& m = open();
    m.InsertRecord(QStringList{"first", "second", "third"}, QStringLiteral("run"));
    m.InsertRecord(QStringList{"in 1 on"}, QStringLiteral("io"));
    // A default detail goes to DETECT_RECORD; it adds no RECORD row and is not pushed.
    m.InsertDetectRecord(struc_cameraDetail());
    m.createNewRecordInfo(QStringLiteral("retrain"), QStringLiteral("operate"));
    m.InsertRecord(stru_recordInfo(m.recordInfo));
    closeAll();

    const QJsonArray stored = rows(QStringLiteral("RECORD"));
    // Three list rows plus the whole operation record; the io record lands in IO_RECORD.
    ASSERT_EQ(stored.size(), 4);
    const QStringList texts = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject r = stored.at(i).toObject();
        EXPECT_EQ(r.value("remarks").toString(), texts.at(i));
        EXPECT_EQ(r.value("recordtime").toString(), QStringLiteral("07.08.09"));
        EXPECT_EQ(r.value("accountName").toString(), QStringLiteral("li"));
        EXPECT_EQ(r.value("recordpassword").toString(), QStringLiteral("操作员"));
        EXPECT_TRUE(r.value("uuid").isNull());
    }

    // Operation and run records reach the monitor agent; I/O and detection
    // records do not. The account name and the additional text stay here.
    const QList<QJsonObject> sent = hub.sentRecords();
    // The pushed form uses "recorddate" for the date. It has no accountName and no remarkText, and
    // only the whole record carries its uuid.
    ASSERT_EQ(sent.size(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent.at(i), (QJsonObject{{"recordtime", "07.08.09"}, {"recorddate", "2024-03-05"},
                                           {"recordpassword", "操作员"}, {"remarks", texts.at(i)},
                                           {"recordtype", "run"}}));
    }
    EXPECT_EQ(sent.at(3), (QJsonObject{{"recordtime", "07.08.09"}, {"recorddate", "2024-03-05"},
                                       {"recordpassword", "操作员"}, {"remarks", "retrain"},
                                       {"recordtype", "operate"}, {"uuid", m.recordInfo.uuid}}));
}

// Only the exact account "_admin" becomes "admin"; names that merely contain it stay as they are.
TEST_F(RecordDatabase, OnlyTheBuiltInAdministratorIsRenamed)
{
    struct Case
    {
        const char* account;  // nullptr: no account manager
        const char* stored;
    };
    // The last two cases are an empty account name and no account manager at all; both store an
    // empty name.
    const Case cases[] = {{"_admin", "admin"}, {"my_admin", "my_admin"}, {"_admin_", "_admin_"},
                          {"", ""}, {nullptr, ""}};
    // One manager for all cases; only the account changes between inserts.
    open();
    for (const Case& c : cases) {
        // The guard lives for one iteration, so the nullptr case inserts with no account manager
        // installed.
        std::unique_ptr<qntest::FakeAccountGuard> account;
        if (c.account) {
            account = std::make_unique<qntest::FakeAccountGuard>();
            account->setAccount(QString::fromUtf8(c.account), QStringLiteral("role"));
        }
        manager->InsertRecord(QStringLiteral("x"), QStringLiteral("set"));
    }
    closeAll();
    const QJsonArray stored = rows(QStringLiteral("RECORD"));
    // One row per case, in case order.
    ASSERT_EQ(stored.size(), int(std::size(cases)));
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored.at(i).toObject().value("accountName").toString(),
                  QString::fromUtf8(cases[i].stored))
            << i;
    // Nobody logged in: empty texts, not NULL.
    EXPECT_EQ(stored.at(4).toObject().value("recordpassword"), QJsonValue(""));
}

// Values are bound: quotes, placeholders and SQL reach their columns unchanged.
TEST_F(RecordDatabase, HostileTextsAreStoredUnchanged)
{
    // Quotes, QString::arg placeholders, SQL, "?" markers, newlines, non-Latin text and an empty
    // text; each must arrive unchanged in all three tables.
    const QStringList texts = {
        QStringLiteral("it's the operator's"),
        QStringLiteral("%1 %2 %9 '%3'"),
        QStringLiteral("x'); DROP TABLE RECORD; --"),
        QStringLiteral("\"double\" and `back` quotes"),
        QStringLiteral("line one\nline two\r\n\ttab"),
        QStringLiteral("模具监控 – ошибка – 금형"),
        QStringLiteral("?, ?, ?"),
        QStringLiteral(""),
    };
    ParameterManager& m = open();
    for (const QString& t : texts) {
        m.InsertRecord(t, QStringLiteral("set"));
        m.InsertRecord(t, QStringLiteral("io"));
        struc_cameraDetail d;
        d.time = fixedNow();
        d.remarks = t;
        m.InsertDetectRecord(d);
    }
    // Whole record with hostile text as its remarks and type, then its remarkText set through
    // updateRecord.
    m.createNewRecordInfo(texts.at(2), texts.at(0));
    stru_recordInfo info = m.recordInfo;
    m.InsertRecord(info);
    info.remarkText = texts.at(1);
    EXPECT_TRUE(m.updateRecord(info));
    closeAll();

    // The first texts.size() rows of each table line up with texts; RECORD also has the whole
    // record after them.
    for (const QString table : {"RECORD", "IO_RECORD", "DETECT_RECORD"}) {
        const QJsonArray stored = rows(table);
        ASSERT_GE(stored.size(), texts.size()) << table.toStdString();
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(stored.at(i).toObject().value("remarks").toString(), texts.at(i))
                << table.toStdString() << " " << i;
    }
    const QJsonObject whole = rows(QStringLiteral("RECORD")).last().toObject();
    EXPECT_EQ(whole.value("remarks").toString(), texts.at(2));
    EXPECT_EQ(whole.value("recordtype").toString(), texts.at(0));
    EXPECT_EQ(whole.value("remarkText").toString(), texts.at(1));
}

// updateRecord matches rows by uuid and changes remarkText only, on every matching row.
TEST_F(RecordDatabase, UpdateRecordSetsTheTextOfEveryRowWithThatId)
{
    ParameterManager& m = open();
    m.createNewRecordInfo(QStringLiteral("step 1"), QStringLiteral("operate"));
    m.InsertRecord(stru_recordInfo(m.recordInfo));
    // 07:08:09.045 plus 2500 ms gives 07:08:11.545, stored in RECORD as "07.08.11".
    StationClock::advance(2500);
    // Keeps the current id while changing the text and type, so two rows share one id.
    m.updateRecordInfo(QStringLiteral("step 2"), QStringLiteral("set"));
    m.InsertRecord(stru_recordInfo(m.recordInfo));
    const QString id = m.recordInfo.uuid;
    m.createNewRecordInfo(QStringLiteral("other"), QStringLiteral("operate"));
    m.InsertRecord(stru_recordInfo(m.recordInfo));
    // createNewRecordInfo starts a new id, so the third row must be left alone by the update.
    ASSERT_NE(m.recordInfo.uuid, id);

    stru_recordInfo photo;
    photo.uuid = id;
    photo.remarkText = QStringLiteral("face photo");
    // Only uuid and remarkText are set; the other fields of the stored rows stay as they were.
    EXPECT_TRUE(m.updateRecord(photo));
    photo.uuid = QStringLiteral("42");  // no such row
    // An id with no rows is not a failure: zero changed rows still returns true.
    EXPECT_TRUE(m.updateRecord(photo));
    closeAll();

    const QJsonArray stored = rows(QStringLiteral("RECORD"));
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0).toObject().value("uuid").toString(), id);
    EXPECT_EQ(stored.at(1).toObject().value("uuid").toString(), id);
    EXPECT_EQ(stored.at(1).toObject().value("recordtime").toString(), QStringLiteral("07.08.11"));
    EXPECT_EQ(stored.at(1).toObject().value("remarks").toString(), QStringLiteral("step 2"));
    EXPECT_EQ(stored.at(0).toObject().value("remarkText").toString(), QStringLiteral("face photo"));
    EXPECT_EQ(stored.at(1).toObject().value("remarkText").toString(), QStringLiteral("face photo"));
    // The row with the other id keeps its empty remarkText.
    EXPECT_EQ(stored.at(2).toObject().value("remarkText").toString(), QStringLiteral(""));
}

// Ids keep the decimal-millisecond form but never repeat, even when many are
// made in one millisecond or from several threads.
TEST_F(RecordDatabase, RecordIdsAreUniqueWithinOneMillisecond)
{
    // No writer is needed to make ids.
    ParameterManager& m = open(false);
    const qint64 ms = fixedNow().toMSecsSinceEpoch();
    QList<qint64> ids;
    // All 200 ids are made in the same pinned millisecond and must each be one more than the last.
    for (int i = 0; i < 200; ++i) {
        m.createNewRecordInfo(QStringLiteral("burst"), QStringLiteral("operate"));
        ids << m.recordInfo.uuid.toLongLong();
    }
    // Earlier ids in the process may already have passed this millisecond, so the first is at
    // least ms, not equal to it.
    EXPECT_GE(ids.first(), ms);
    for (int i = 1; i < ids.size(); ++i)
        ASSERT_EQ(ids.at(i), ids.at(i - 1) + 1);

    // 4 threads times 5000 calls give 20000 ids for the same millisecond; the set must keep all of
    // them.
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<QList<qint64>> made(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own list, and the lists are read only after wait(), so no
        // lock is needed here.
        threads.emplace_back(QThread::create([&made, t, ms] {
            for (int i = 0; i < kEach; ++i)
                made[t] << ParameterManager::nextRecordId(ms);
        }));
        threads.back()->start();
    }
    QSet<qint64> unique;
    for (int t = 0; t < kThreads; ++t) {
        threads[t]->wait();
        for (qint64 id : made[t])
            unique.insert(id);
    }
    EXPECT_EQ(unique.size(), kThreads * kEach);
}

TEST_F(RecordDatabase, ParameterQueriesAreBoundAndTransactionsAllOrNothing)
{
    LogCapture log;
    ParameterManager& m = open(false);
    const QString hostile = QStringLiteral("a'b\"c %1; DROP TABLE sysparam; --");
    // Each statement is SQL with "?" markers and the values bound to them; an invalid QVariant
    // binds NULL.
    EXPECT_TRUE(m.executeTransaction({{"INSERT INTO sysparam (name, value) VALUES (?, ?)", {"q1", hostile}},
                                      {"INSERT INTO sysparam (name, value) VALUES (?, ?)", {"q2", QVariant()}}}));
    EXPECT_EQ(m.getValueFromDatabase({"SELECT value FROM sysparam WHERE name = ?", {"q1"}}),
              QVariantList{hostile});
    // A NULL first column reads as an empty text.
    const QVariantList nullRow = m.getValueFromDatabase({"SELECT value FROM sysparam WHERE name = ?", {"q2"}});
    ASSERT_EQ(nullRow.size(), 1);
    EXPECT_EQ(nullRow.at(0), QVariant(QStringLiteral("")));

    // The second statement fails: the first one is undone.
    EXPECT_FALSE(m.executeTransaction({{"INSERT INTO sysparam (name, value) VALUES (?, ?)", {"r1", "1"}},
                                       {"INSERT INTO nosuchtable VALUES (?)", {"2"}}}));
    // The failing statement logs exactly one line.
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("SQL execution failed:")), 1);
    // r1 was rolled back with the failing statement, so the lookup finds no row.
    EXPECT_TRUE(m.getValueFromDatabase({"SELECT value FROM sysparam WHERE name = ?", {"r1"}}).isEmpty());
    // An empty list has nothing to fail and succeeds.
    EXPECT_TRUE(m.executeTransaction({}));

    // A bad column logs one query error; the result is not checked.
    m.getValueFromDatabase({"SELECT nosuchcolumn FROM sysparam", {}});
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("Query execution error:")), 1);
    closeAll();
}

// Records queued before the writer ever ran are written at shutdown too.
TEST_F(RecordDatabase, ReleaseWritesEverythingQueuedAndThenRecordsDoNothing)
{
    // Without a writer, all 250 records wait in the queue until releaseDB.
    LogCapture log;
    qntest::FakeNetworkHub hub;
    ParameterManager& m = open(false);
    for (int i = 0; i < 250; ++i)
        m.InsertRecord(QStringLiteral("r%1").arg(i), QStringLiteral("run"));
    m.releaseDB();
    EXPECT_EQ(sqliteCount(recordDb(), QStringLiteral("RECORD")), 250);
    // Even a complete shutdown logs the unwritten count, here 0, at info level.
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("0 statements could not be written")), 1);
    // releaseDB clears both pointers, which the calls after it go by.
    EXPECT_EQ(m.recordThread, nullptr);
    EXPECT_EQ(m.recordWorker, nullptr);

    // Baseline, so the check below sees any push made after release.
    const int pushed = hub.sentRecords().size();
    m.InsertRecord(QStringLiteral("after"), QStringLiteral("run"));
    // After release, InsertRecord neither writes nor pushes, and updateRecord reports failure.
    EXPECT_FALSE(m.updateRecord(stru_recordInfo()));
    EXPECT_EQ(hub.sentRecords().size(), pushed);
    // After release the transaction fails even when empty, and queries return nothing.
    EXPECT_FALSE(m.executeTransaction({}));
    EXPECT_TRUE(m.getValueFromDatabase({"SELECT value FROM sysparam", {}}).isEmpty());
    m.releaseDB();  // again: nothing left to stop
    EXPECT_EQ(sqliteCount(recordDb(), QStringLiteral("RECORD")), 250);
}

// Regression: the writer's thread quit itself at the end of its clean-up and
// could free its event dispatcher while the blocking call that asked for the
// clean-up was still waking it (a rare crash at shutdown under load).
TEST_F(RecordDatabase, TheWriterThreadEndsOnlyWhenReleased)
{
    ParameterManager& m = open();
    QThread* thread = m.recordThread;
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->isRunning());
    // Runs the worker's cleanup on its own thread and waits until it returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(m.recordWorker, "cleanup", Qt::BlockingQueuedConnection));
    // Ample time for a thread that ends itself to end.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    // Cleanup alone must not end the thread; only releaseDB below stops it.
    EXPECT_TRUE(thread->isRunning());
    m.releaseDB();
    EXPECT_EQ(m.recordThread, nullptr);
    EXPECT_EQ(m.recordWorker, nullptr);
}

// Under an exclusive lock the writer retries until DBWorker::kShutdownBudgetMs, then gives up and
// reports what it could not write.
TEST_F(RecordDatabase, ShutdownWithTheFileLockedEndsWithinFiveSecondsAndCountsTheRest)
{
    LogCapture log;
    ParameterManager& m = open();
    m.InsertRecord(QStringLiteral("before"), QStringLiteral("run"));
    QElapsedTimer wait;
    wait.start();
    // Waits up to 3 s for "before" to be committed, so it is outside the lock.
    while (sqliteCount(recordDb(), QStringLiteral("RECORD")) < 1 && wait.elapsed() < 3000)
        QThread::msleep(20);

    rectest::SideConnection reader(recordDb());
    // The side connection's exclusive transaction blocks every write until COMMIT below.
    reader.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    // These 150 rows can only be written under the lock, so all of them must be reported lost.
    for (int i = 0; i < 150; ++i)
        m.InsertRecord(QStringLiteral("r%1").arg(i), QStringLiteral("run"));
    QElapsedTimer t;
    t.start();
    m.releaseDB();
    const qint64 elapsed = t.elapsed();
    // Releases the lock only after shutdown returned, so none of the 150 rows can slip in.
    reader.exec(QStringLiteral("COMMIT;"));

    EXPECT_LE(elapsed, DBWorker::kShutdownBudgetMs + qntest::scaled(2500));  // gave up, with room for a busy machine
    EXPECT_GE(elapsed, DBWorker::kShutdownBudgetMs - 500);  // it kept trying
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("150 statements could not be written")), 1)
        << log.messages().join(QLatin1Char('\n')).toStdString();
    // Only "before" was stored.
    EXPECT_EQ(sqliteCount(recordDb(), QStringLiteral("RECORD")), 1);
}

TEST_F(RecordDatabase, RecordsFromAnotherThreadAreWritten)
{
    ParameterManager& m = open();
    // InsertRecord is called from a thread other than the manager's and the writer's.
    std::unique_ptr<QThread> worker(QThread::create([&m] {
        for (int i = 0; i < 20; ++i)
            m.InsertRecord(QStringLiteral("api %1").arg(i), QStringLiteral("API"));
    }));
    worker->start();
    worker->wait();
    closeAll();
    EXPECT_EQ(sqliteCount(recordDb(), QStringLiteral("RECORD")), 20);
}

TEST_F(RecordDatabase, InitInstallsTheRecordSink)
{
    ParameterManager& m = open();
    // init() installs the manager as the global record sink.
    EXPECT_EQ(RecordSinkApi::instance(), &m);
    RecordSinkApi::instance()->InsertRecord(QStringLiteral("因丢失相机手动关闭电源"), QStringLiteral("operate"));
    closeAll();
    EXPECT_EQ(rows(QStringLiteral("RECORD")).at(0).toObject().value("remarks").toString(),
              QStringLiteral("因丢失相机手动关闭电源"));
    manager.reset();
    // Destroying the manager uninstalls the sink.
    EXPECT_EQ(RecordSinkApi::instance(), nullptr);
}

// Started from another folder, the station reads and writes its databases
// and side files in its program folder and leaves the working folder alone.
TEST_F(RecordDatabase, StartedElsewhereEverythingStaysInTheProgramFolder)
{
    // sysadd.txt holds the group index: 1 picks Beta at start, and after groupIndex is set to 0
    // SaveAddFile writes "0\n" and the group is Alpha.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("sysadd.txt"), "1"));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/Alpha")));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/Beta")));
    // The first line of name.txt becomes gaName[0].
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("name.txt"), "Door\n"));
    // The expected result is that LCD is reported unsupported.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("config.json"),
                                     R"({"not_Support_LCD_CPU": ["Test CPU @ 2.00GHz"]})"));
    // Moves the working folder; leftovers lists anything created there.
    qntest::ElsewhereWorkingDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());

    ParameterManager& m = open();
    const QString startGroup = m.pWPara->getCurGroupName();
    const QString ioName = gaName[0];
    const bool lcd = m.pWPara->isSupportLCD();
    m.InsertRecord(QStringLiteral("started elsewhere"), QStringLiteral("operate"));
    // Writes the parameters as the paramsjson row of PARAM.db in the program folder.
    m.pWPara->SaveDatatoDB();
    m.pWPara->groupIndex = 0;
    m.pWPara->SaveAddFile();
    closeAll();
    const QStringList left = elsewhere.leftovers();

    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    EXPECT_EQ(startGroup, QStringLiteral("Beta"));
    EXPECT_EQ(ioName, QStringLiteral("Door"));
    EXPECT_FALSE(lcd);
    EXPECT_EQ(m.pWPara->getCurGroupName(), QStringLiteral("Alpha"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("sysadd.txt")), QByteArray("0\n"));
    EXPECT_EQ(rows(QStringLiteral("RECORD")).at(0).toObject().value("remarks").toString(),
              QStringLiteral("started elsewhere"));
    const QJsonArray stored = sqliteRows(programDir.filePath(QStringLiteral("PARAM.db")),
                                         QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson';"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.at(0).toObject().value("value").toString().isEmpty());
}

// Same fixture without PARAM.db, so open() takes the missing-file path.
class MissingParamDb : public RecordDatabase
{
protected:
    void SetUp() override
    {
        // Replaces the base SetUp: no parameter tables are created, but the clock is still pinned.
        QFile::remove(programDir.filePath(QStringLiteral("PARAM.db")));
        StationClock::setOverride(fixedNow());
    }
    QString paramDb() const { return programDir.filePath(QStringLiteral("PARAM.db")); }
};

TEST_F(MissingParamDb, RestoredFromTheDefaultGroupThenRebooted)
{
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/default")));
    const QString source = programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db"));
    sqliteExec(source, kParamTables + QStringLiteral("INSERT INTO sysparam VALUES ('marker', 'default group');"));

    // Each expectMessage accounts for one prompt the missing file is expected to show.
    qntest::prompts().expectMessage();
    open();
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{kMissingParamText});
    // After the copy the station syncs and then reboots.
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
    // The copy is done in-process, so no external command is run.
    EXPECT_TRUE(qntest::commands().calls().isEmpty());  // copied with Qt, no "cp"
    closeAll();
    const QJsonArray marker =
        sqliteRows(paramDb(), QStringLiteral("SELECT value FROM sysparam WHERE name = 'marker';"));
    ASSERT_EQ(marker.size(), 1);
    EXPECT_EQ(marker.at(0).toObject().value("value").toString(), QStringLiteral("default group"));
}

// While the box about the missing file waits, the recovery launcher may put
// its copy in place, or someone the station's own: the factory copy never
// goes over a file that came meanwhile, and the station runs on that one
// without a reboot.
TEST_F(MissingParamDb, AFileThatComesWhileTheDefaultIsCopiedStays)
{
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/default")));
    sqliteExec(programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db")),
               kParamTables + QStringLiteral("INSERT INTO sysparam VALUES ('marker', 'default group');"));
    const QString came = programDir.filePath(QStringLiteral("came.db"));
    sqliteExec(came, kParamTables + QStringLiteral("INSERT INTO sysparam VALUES ('marker', 'came meanwhile');"));

    qntest::prompts().expectMessage();
    {
        // Stands in for the flush step with a callback given a path. When a ".PARAM.db." temporary
        // file is flushed and PARAM.db is still absent, came.db is copied into place, as if it
        // arrived during the restore.
        qntest::FlushStandIn flush([&](int, const QString& path) {
            if (QFileInfo(path).fileName().startsWith(QLatin1String(".PARAM.db.")) && !QFileInfo::exists(paramDb()))
                return QFile::copy(came, paramDb());
            return true;
        });
        open();
    }
    // The arriving file is used as it is, so no sync or reboot is requested.
    EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(' ').toStdString();
    closeAll();
    const QJsonArray marker =
        sqliteRows(paramDb(), QStringLiteral("SELECT value FROM sysparam WHERE name = 'marker';"));
    ASSERT_EQ(marker.size(), 1);
    EXPECT_EQ(marker.at(0).toObject().value("value").toString(), QStringLiteral("came meanwhile"));
}

TEST_F(MissingParamDb, RestoredFromTheProgramFolderWhateverTheWorkingFolder)
{
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/default")));
    sqliteExec(programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db")),
               kParamTables + QStringLiteral("INSERT INTO sysparam VALUES ('marker', 'default group');"));
    qntest::ElsewhereWorkingDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());

    qntest::prompts().expectMessage();
    open();
    closeAll();
    const QStringList left = elsewhere.leftovers();

    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    // Restoring from the program folder works the same with another working folder, including the
    // reboot.
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
    EXPECT_EQ(sqliteRows(paramDb(), QStringLiteral("SELECT value FROM sysparam WHERE name = 'marker';")).size(), 1);
}

// Two prompts are expected: the missing-file text and one more when no default copy exists.
TEST_F(MissingParamDb, NoDefaultFileRunsOnFactoryValuesWithoutReboot)
{
    LogCapture log;
    qntest::prompts().expectMessage();
    qntest::prompts().expectMessage();
    ParameterManager& m = open();
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
    const QStringList shown = qntest::prompts().shownTexts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), kMissingParamText);
    // The failed restore is logged once as critical.
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("could not be restored")), 1);

    // The station goes on: parameters from the factory set, records written.
    ASSERT_NE(m.pWPara, nullptr);
    // The global parameter pointer is the manager's own.
    EXPECT_EQ(gpWPara, m.pWPara);
    m.InsertRecord(QStringLiteral("started"), QStringLiteral("info"));
    closeAll();
    EXPECT_EQ(sqliteCount(recordDb(), QStringLiteral("RECORD")), 1);

    // A new PARAM.db is created with both tables in the name/value layout.
    EXPECT_EQ(sqliteColumns(paramDb(), QStringLiteral("sysparam")), (QStringList{"name TEXT", "value TEXT"}));
    EXPECT_EQ(sqliteColumns(paramDb(), QStringLiteral("cameraparam")), (QStringList{"name TEXT", "value TEXT"}));
    const QJsonArray json =
        sqliteRows(paramDb(), QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson';"));
    ASSERT_EQ(json.size(), 1);
    const QJsonDocument params =
        QJsonDocument::fromJson(json.at(0).toObject().value("value").toString().toUtf8());
    ASSERT_TRUE(params.isObject());
    QJsonObject factory;
    // The stored parameters have the same keys as a default-constructed WizardPara produces.
    WizardPara().GetParamstoJson(factory);
    EXPECT_EQ(params.object().keys(), factory.keys());
}

TEST_F(MissingParamDb, NoEmptyDatabaseIsLeftWhenNothingCanBeWritten)
{
    // SQLite cannot make its journal beside the file: every write fails.
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("PARAM.db-journal")));
    LogCapture log;
    qntest::prompts().expectMessage();
    qntest::prompts().expectMessage();
    open();
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
    // The failed attempt removes the file it started, so no empty database remains.
    EXPECT_FALSE(QFileInfo::exists(paramDb()));
    // Each failed write names PARAM.db in at least one critical line.
    EXPECT_GE(log.count(QtCriticalMsg, QStringLiteral("PARAM.db")), 2);
    closeAll();
    EXPECT_FALSE(QFileInfo::exists(paramDb()));
}

// Returns the permission bits only, masked with 07777, or 0 when stat fails.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The parameter sets hold the settings password's hash: the file and its
// copies in the groups are the owner's only, whatever the umask.
TEST_F(MissingParamDb, ParameterSetsAreTheOwnersOnlyAndStartUpNarrowsOlderOnes)
{
    // With umask 022 new files default to 0644, so any 0600 below comes from the manager.
    const mode_t saved = ::umask(022);
    const QString group = programDir.filePath(QStringLiteral("paraGroup/g1/PARAM.db"));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/g1")));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/empty")));
    sqliteExec(group, kParamTables);
    // The group copy starts readable by everyone.
    ASSERT_EQ(modeOf(group), 0644u);

    // A fresh file: made 0600 before SQLite writes a byte.
    {
        // The fresh PARAM.db is created 0600 and logs nothing; only the group copy is reported as
        // narrowed.
        LogCapture log;
        qntest::prompts().expectMessage();
        qntest::prompts().expectMessage();
        open();
        closeAll();
        manager.reset();
        // Checks that both expected prompts were shown and clears them, so later opens expect no
        // prompts.
        qntest::prompts().verifyAndReset();
        EXPECT_EQ(modeOf(paramDb()), 0600u);
        EXPECT_EQ(modeOf(group), 0600u);
        // Group folders without PARAM.db get no file.
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("paraGroup/empty/PARAM.db"))));
        // One warning names the group file and its old and new modes.
        const QStringList lines = log.find(QtWarningMsg, QStringLiteral("narrowed"));
        ASSERT_EQ(lines.size(), 1) << log.dump();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("paraGroup/g1/PARAM.db")));
        EXPECT_TRUE(lines.first().contains(QStringLiteral("0644")));
        EXPECT_TRUE(lines.first().contains(QStringLiteral("0600")));
    }

    // A file an older start left readable: narrowed once, with one line.
    ASSERT_EQ(::chmod(QFile::encodeName(paramDb()).constData(), 0644), 0);
    {
        // PARAM.db was made 0644 again, so start-up narrows it and logs one line; the group copy
        // is already 0600 and not mentioned.
        LogCapture log;
        open();
        closeAll();
        manager.reset();
        EXPECT_EQ(modeOf(paramDb()), 0600u);
        const QStringList lines = log.find(QtWarningMsg, QStringLiteral("narrowed"));
        ASSERT_EQ(lines.size(), 1) << log.dump();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("PARAM.db")));
        EXPECT_FALSE(lines.first().contains(QStringLiteral("paraGroup")));
    }
    // Already the owner's only: nothing to say.
    {
        // Both files are already 0600, so no narrowed line is logged.
        LogCapture log;
        open();
        closeAll();
        manager.reset();
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("narrowed")), 0) << log.dump();
    }
    ::umask(saved);
}

}  // namespace
