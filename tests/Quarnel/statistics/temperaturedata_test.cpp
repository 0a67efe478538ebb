// The live temperature series, today's load from "RECORD.db", searches on the
// worker's thread and regular recording.
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "parametermanager.h"
#include "recorddbfixture.h"
#include "recordtypes.h"
#include "stationclock.h"
#include "temperaturedata.h"
#include "testsupport.h"

namespace {

using rectest::sqliteExec;
using rectest::sqliteRows;

// The day that most rows are written on, and the day the clock is set to in the load tests.
const QDate kDay(2024, 3, 5);
// The parameter tables that ParameterManager's init reads from PARAM.db; openRecords creates them
// first.
const QString kParamTables = QStringLiteral(
    "CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
    "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);");
// The layout the record database gives the table, without its index (an
// older file).
const QString kDetectTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS DETECT_RECORD (date TEXT, recordtime TEXT, detect TEXT, "
    "camera TEXT, result TEXT, detail TEXT, remarks TEXT, uuid TEXT );");

// A live ROI result with fixed limits 20 to 80 and result 1. The feed keys it by camera + 1,
// detect + 1 and roiIndex + 1, as the live tests show.
struc_roiDetail roi(int roiIndex, int detect, int camera, int value,
                    const QString& func = QStringLiteral("temperature"))
{
    struc_roiDetail r;
    r.roiIndex = roiIndex;
    r.detect = detect;
    r.camera = camera;
    r.resultValue = value;
    r.minValue = 20;
    r.maxValue = 80;
    r.result = 1;
    r.funcType = func;
    return r;
}

// One ROI object of a stored `detail`.
QJsonObject roiJson(int roiNumber, int value, const QString& func = QStringLiteral("temperature"))
{
    // Stored ROI objects carry their ROI number as written, and loads use it unchanged: roiJson(1,
    // …) gives R:1.
    return QJsonObject{{"result", 1},       {"resultValue", value}, {"roiIndex", roiNumber},
                       {"funcType", func},  {"minValue", 20},       {"maxValue", 80}};
}

QString detailText(const QJsonArray& rois)
{
    // Compact JSON array text, the form the detail column holds.
    return QString::fromUtf8(QJsonDocument(rois).toJson(QJsonDocument::Compact));
}

double secs(const QDate& day, const QTime& time)
{
    // Expected seconds since the epoch for a local day and time.
    return double(QDateTime(day, time).toSecsSinceEpoch());
}

QString sqlQuoted(const QString& text)
{
    // A copy is made because replace changes the string in place. Single quotes are doubled for
    // SQL.
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// One DETECT_RECORD row as the tests write it.
struct Row
{
    QDate day;
    QString time;  // "hh:mm:ss:zzz"
    int detect;
    int camera;
    QString detail;
    QString remarks;
};

QString insertSql(const QList<Row>& rows)
{
    QString sql;
    // Values follow kDetectTable's column order: date, recordtime, detect, camera, result, detail,
    // remarks, uuid. Detect and camera are written as quoted text, result is always 'true' and
    // uuid is empty.
    for (const Row& r : rows)
        sql += QStringLiteral("INSERT INTO DETECT_RECORD VALUES(%1, %2, '%3', '%4', 'true', %5, %6, '');")
                   .arg(sqlQuoted(r.day.toString(QStringLiteral("yyyy-MM-dd"))), sqlQuoted(r.time))
                   .arg(r.detect)
                   .arg(r.camera)
                   .arg(sqlQuoted(r.detail), sqlQuoted(r.remarks));
    return sql;
}

QString toText(const TemperatureSeries& series)
{
    QStringList lines;
    // Series are rendered in the series' own iteration order, with x truncated to whole seconds.
    // Comparing this text prints both sides when a test fails.
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        QStringList points;
        for (const QPointF& p : it.value())
            points << QStringLiteral("(%1,%2)").arg(qint64(p.x())).arg(p.y());
        lines << it.key() + QStringLiteral(": ") + points.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

class TemperatureDataTest : public qntest::ProgramDirTest
{
protected:
    void TearDown() override
    {
        // The singletons are plain pointers; each test makes its own objects.
        data.reset();
        manager.reset();
        StationClock::clearOverride();
    }

    QString recordDb() const { return programDir.filePath(QStringLiteral("RECORD.db")); }

    // The real record database with its writer running.
    ParameterManager& openRecords()
    {
        // The parameter tables must exist before init reads them. The instance pointer is set
        // before init, then the writer is started.
        sqliteExec(programDir.filePath(QStringLiteral("PARAM.db")), kParamTables);
        manager = std::make_unique<ParameterManager>();
        ParameterManager::instance = manager.get();
        manager->init();
        manager->start();
        return *manager;
    }

    void addRows(const QList<Row>& rows)
    {
        // The CREATE uses IF NOT EXISTS, so repeated calls append rows to one table.
        sqliteExec(recordDb(), kDetectTable + insertSql(rows));
    }

    TemperatureData& make()
    {
        // Each call builds a new object and frees the previous one.
        data = std::make_unique<TemperatureData>();
        return *data;
    }

    std::unique_ptr<ParameterManager> manager;
    std::unique_ptr<TemperatureData> data;
};

// ---- live feed ----

TEST_F(TemperatureDataTest, InsertAddsTemperatureRoisAndSignalsOnlyTheNewPoints)
{
    const double t = 1709618400.0;
    const QString seeded = QStringLiteral("C:1_D:2_R:1");
    struct Case
    {
        const char* name;
        QList<struc_roiDetail> details;
        TemperatureSeries added;
    };
    const std::vector<Case> cases = {
        {"ROIs 0 and 3 of camera 0, detection 1, a flaw ROI between",
         {roi(0, 1, 0, 61), roi(1, 1, 0, 5, QStringLiteral("flaw")), roi(3, 1, 0, 64)},
         {{"C:1_D:2_R:1", {QPointF(t, 61)}}, {"C:1_D:2_R:4", {QPointF(t, 64)}}}},
        {"highest numbers, counted from 1", {roi(99, 7, 7, -12)}, {{"C:8_D:8_R:100", {QPointF(t, -12)}}}},
        {"no temperature ROI", {roi(0, 1, 0, 61, QStringLiteral("flaw"))}, {}},
        {"other case of the key", {roi(0, 1, 0, 61, QStringLiteral("Temperature"))}, {}},
        {"no ROIs", {}, {}},
    };
    // Each case gets a fresh object with one seeded series whose point is 60 s older.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemperatureData& d = make();
        d.dataMap[seeded] = {QPointF(t - 60, 50)};
        // Expected map: the seeded points, with each case's new points appended to their keys.
        TemperatureSeries expected = d.dataMap;
        for (auto it = c.added.cbegin(); it != c.added.cend(); ++it)
            expected[it.key()].append(it.value());

        QSignalSpy spy(&d, &TemperatureData::sigInsertData);
        // Only ROIs whose funcType is exactly "temperature" are kept; "flaw" and "Temperature"
        // give nothing. The signal carries only the new points, never the seeded one, and no
        // signal comes when nothing was added.
        d.insertDate2List(t, c.details);

        EXPECT_EQ(toText(d.dataMap), toText(expected));
        if (c.added.isEmpty()) {
            EXPECT_EQ(spy.count(), 0);
        } else {
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(toText(spy.at(0).at(0).value<TemperatureSeries>()), toText(c.added));
        }
    }
}

TEST_F(TemperatureDataTest, SeveralListsOfOneTimeGiveOneSignal)
{
    TemperatureData& d = make();
    QSignalSpy spy(&d, &TemperatureData::sigInsertData);
    // Three lists at one time (the last one empty) give one signal. Camera 0's values 30 and 32
    // join one key in list order.
    d.insertDates2List(100, {{roi(0, 0, 0, 30)}, {roi(0, 0, 1, 31), roi(0, 0, 0, 32)}, {}});
    ASSERT_EQ(spy.count(), 1);
    const TemperatureSeries expected = {{"C:1_D:1_R:1", {QPointF(100, 30), QPointF(100, 32)}},
                                        {"C:2_D:1_R:1", {QPointF(100, 31)}}};
    EXPECT_EQ(toText(spy.at(0).at(0).value<TemperatureSeries>()), toText(expected));
    EXPECT_EQ(toText(d.dataMap), toText(expected));
}

TEST_F(TemperatureDataTest, LiveSeriesKeepTheNewestFiftyThousandPoints)
{
    struct Case
    {
        int before;
        int after;
        double firstY;  // the oldest point left
    };
    // The cap is 50 000 points. 49 999 + 1 keeps every point, so the oldest y is 0. 50 000 + 1
    // drops one, leaving oldest y 1. 50 001 + 1 drops two, leaving oldest y 2.
    for (const Case& c : {Case{49999, 50000, 0}, Case{50000, 50000, 1}, Case{50001, 50000, 2}}) {
        SCOPED_TRACE(c.before);
        TemperatureData& d = make();
        QList<QPointF>& points = d.dataMap[QStringLiteral("C:1_D:1_R:1")];
        for (int i = 0; i < c.before; ++i)
            points.append(QPointF(i, i));
        // Another series just under the cap is left alone.
        for (int i = 0; i < 10; ++i)
            d.dataMap[QStringLiteral("C:2_D:1_R:1")].append(QPointF(i, i));

        // Only camera 0 is inserted into, so only series C:1 is trimmed; the 10-point series stays
        // as it is.
        d.insertDate2List(1e6, {roi(0, 0, 0, 99)});

        const QList<QPointF>& kept = d.dataMap.value(QStringLiteral("C:1_D:1_R:1"));
        ASSERT_EQ(kept.size(), c.after);
        EXPECT_EQ(kept.first().y(), c.firstY);
        EXPECT_EQ(kept.last(), QPointF(1e6, 99));
        EXPECT_EQ(d.dataMap.value(QStringLiteral("C:2_D:1_R:1")).size(), 10);
    }
}

TEST_F(TemperatureDataTest, ReachedThroughTheApiWhileItLives)
{
    {
        // getInstance creates the object on first use, and the fixture's data takes ownership so
        // reset deletes it.
        TemperatureData* d = TemperatureData::getInstance();
        data.reset(d);
        EXPECT_EQ(TemperatureData::getInstance(), d);
        TemperatureDataApi* api = TemperatureDataApi::instance();
        ASSERT_NE(api, nullptr);

        // The API reaches the same object: ROI index 2 becomes R:3.
        api->insertDate2List(50, {roi(2, 0, 0, 70)});
        EXPECT_EQ(d->dataMap.value(QStringLiteral("C:1_D:1_R:3")), (QList<QPointF>{QPointF(50, 70)}));

        d->isRegularRecording = true;
        EXPECT_TRUE(api->isRegularRecording());
        api->clearRegularRecording();
        EXPECT_FALSE(d->isRegularRecording);
        EXPECT_FALSE(api->isRegularRecording());

        // init opens the "TemperatureData" connection; releaseDB removes it and leaves db invalid.
        d->init();
        EXPECT_TRUE(QSqlDatabase::contains(QStringLiteral("TemperatureData")));
        api->releaseDB();
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("TemperatureData")));
        EXPECT_FALSE(d->db.isValid());
    }
    // Once the object is destroyed, the API and instance pointers are both null.
    data.reset();
    EXPECT_EQ(TemperatureDataApi::instance(), nullptr);
    EXPECT_EQ(TemperatureData::instance, nullptr);
}

// ---- today's load ----

TEST_F(TemperatureDataTest, InitLoadsTodaysTemperatureRowsOnly)
{
    // The clock is set to 09:30 on kDay, so kDay is "today" for the load.
    StationClock::setOverride(QDateTime(kDay, QTime(9, 30)));
    // A detection through the real record writer.
    ParameterManager& records = openRecords();
    struc_cameraDetail written;
    written.time = QDateTime(kDay, QTime(10, 0, 0, 123));
    written.detect = 1;
    written.camera = 0;
    written.result = true;
    written.rois = {roi(0, 1, 0, 61), roi(1, 1, 0, 3, QStringLiteral("flaw")), roi(3, 1, 0, 64)};
    // Detection 1 of camera 0 is written through the real record writer, with temperature ROIs 0
    // and 3 and a flaw ROI between them.
    records.InsertDetectRecord(written);
    records.releaseDB();

    const QDate before = kDay.addDays(-1);
    const QDate after = kDay.addDays(1);
    // A temperature object with no ROI number and no value.
    QJsonObject noNumbers{{"funcType", "temperature"}};
    // Rows from the days before and after are left out, while both ends of today load, even the
    // row remarked "Regular recording". 23:59:59:999 loads as 23:59:59.
    addRows({
        {before, "23:59:59:999", 1, 1, detailText({roiJson(1, 10)}), ""},
        {kDay, "00:00:00:000", 1, 1, detailText({roiJson(1, 11)}), ""},
        {kDay, "23:59:59:999", 1, 1, detailText({roiJson(1, 12)}), "Regular recording"},
        {after, "00:00:00:000", 1, 1, detailText({roiJson(1, 13)}), ""},
        // Rows that give nothing or count missing numbers as 0.
        {kDay, "11:00:00:000", 1, 1, "not json", ""},
        {kDay, "11:00:00:001", 1, 1, QString::fromUtf8(QJsonDocument(roiJson(1, 14)).toJson()), ""},
        {kDay, "11:00:00:002", 2, 3,
         detailText({roiJson(1, 15, "Temperature"), QJsonObject{{"resultValue", 16}}, noNumbers, 5}),
         ""},
    });

    TemperatureData& d = make();
    d.init();

    // The writer's row gives the same keys as the live feed, C:1_D:2_R:1 and R:4. The last row
    // (camera 3, detect 2) gives only C:3_D:2_R:0 with value 0: "Temperature", the object without
    // a funcType and the bare 5 give nothing. "not json" and the single object give nothing
    // either.
    const TemperatureSeries expected = {
        {"C:1_D:1_R:1",
         {QPointF(secs(kDay, QTime(0, 0)), 11), QPointF(secs(kDay, QTime(23, 59, 59)), 12)}},
        {"C:1_D:2_R:1", {QPointF(secs(kDay, QTime(10, 0)), 61)}},
        {"C:1_D:2_R:4", {QPointF(secs(kDay, QTime(10, 0)), 64)}},
        {"C:3_D:2_R:0", {QPointF(secs(kDay, QTime(11, 0)), 0)}},
    };
    EXPECT_EQ(toText(d.dataMap), toText(expected));
}

TEST_F(TemperatureDataTest, DayLoadedWholeThenTrimmedByTheFirstInsert)
{
    StationClock::setOverride(QDateTime(kDay, QTime(18, 0)));
    // 60 000 readings of one ROI, one a second from midnight, y = its number.
    sqliteExec(recordDb(),
               kDetectTable
                   + QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999) "
                       "INSERT INTO DETECT_RECORD SELECT '%1', "
                       "printf('%02d:%02d:%02d:000', i / 3600, (i / 60) % 60, i % 60), '1', '1', 'true', "
                       "'[{\"funcType\":\"temperature\",\"roiIndex\":1,\"resultValue\":' || i || '}]', '', '' "
                       "FROM n;")
                       .arg(kDay.toString(QStringLiteral("yyyy-MM-dd"))));
    // The recursive CTE wrote rows for i = 0 to 59 999, each time being i seconds after midnight
    // and each value being i.
    TemperatureData& d = make();
    d.init();
    const QString key = QStringLiteral("C:1_D:1_R:1");
    // The load keeps the whole day, past the 50 000 cap of the live feed.
    ASSERT_EQ(d.dataMap.value(key).size(), 60000);

    // The first insert trims: 60 001 points become the newest 50 000, which drops y 0 to 10 000
    // (10 001 points). The oldest left is 10 001, then 59 999, then the new 77.
    d.insertDate2List(secs(kDay, QTime(18, 0)), {roi(0, 0, 0, 77)});
    const QList<QPointF>& points = d.dataMap.value(key);
    ASSERT_EQ(points.size(), 50000);
    EXPECT_EQ(points.first().y(), 10001);
    EXPECT_EQ(points.at(points.size() - 2).y(), 59999);
    EXPECT_EQ(points.last().y(), 77);
}

// Record times are local times; the load reads them without Qt's parser but
// must give what a plain QDateTime gives, also around clock changes and for
// texts that are not quite in the stored form.
TEST_F(TemperatureDataTest, RecordTimesMatchLocalTimeAcrossClockChanges)
{
    // Each record time is expected to load as one point.
    const QList<QPair<QString, QString>> times = {
        {"2024-03-31", "00:00:00:000"}, {"2024-03-31", "01:59:59:999"},
        {"2024-03-31", "02:30:00:000"},  // skipped by the clock in Berlin
        {"2024-03-31", "03:00:00:000"}, {"2024-03-31", "23:59:59:999"},
        {"2024-10-27", "01:30:00:000"}, {"2024-10-27", "02:30:00:000"},  // twice in Berlin
        {"2024-10-27", "03:30:00:000"}, {"2024-04-07", "01:45:00:000"},  // Lord Howe: half an hour back
        {"2024-04-07", "12:00:00"},     {"2024-04-07", "2:30:00:000"},
        {"2024-04-07", "25:00:00:000"}, {"2024-04-07", "12:60:00:000"},
        {"2024-04-07", "12:00:00:5000"}, {"2024-04-07", "1a:00:00:000"},
    };
    QList<Row> rows;
    for (int i = 0; i < times.size(); ++i)
        rows << Row{QDate::fromString(times.at(i).first, "yyyy-MM-dd"), times.at(i).second, 1, 1,
                    detailText({roiJson(i + 1, i)}), ""};
    addRows(rows);
    // A separate connection named "zones" reads the file directly through loadData.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("zones"));
    db.setDatabaseName(recordDb());
    ASSERT_TRUE(db.open());

    const QByteArray previousTz = qgetenv("TZ");
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        // A zone not installed on the machine is skipped.
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone)))
            continue;
        // A TZ value starting with ":" names a zoneinfo file, and tzset makes the C library read
        // it again.
        qputenv("TZ", QByteArray(":") + zone);
        tzset();
        // The search covers all of 2024, so every row is in range.
        struc_SearchCondition all;
        all.startTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        all.endTime = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999));
        const TemperatureSeries series = loadData(db, all);
        for (int i = 0; i < times.size(); ++i) {
            SCOPED_TRACE((times.at(i).first + " " + times.at(i).second).toStdString());
            // The expected value is what QTime::fromString with "hh:mm:ss:zzz" and a plain local
            // QDateTime give for the same text.
            const QDateTime plain(QDate::fromString(times.at(i).first, "yyyy-MM-dd"),
                                  QTime::fromString(times.at(i).second, "hh:mm:ss:zzz"));
            const QList<QPointF> points = series.value(QStringLiteral("C:1_D:1_R:%1").arg(i + 1));
            ASSERT_EQ(points.size(), 1);
            // Both sides are compared as whole seconds, the expected one through its unsigned
            // 32-bit form.
            EXPECT_EQ(qint64(points.first().x()), qint64(quint32(plain.toSecsSinceEpoch())));
        }
    }
    // TZ is restored, or removed if it was unset before, and then read again.
    if (previousTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousTz);
    tzset();
    db.close();
    // The handle is dropped before removeDatabase, so the connection is no longer in use when it
    // is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("zones"));
}

TEST_F(TemperatureDataTest, UnreadableRecordsLeaveAnEmptyDayAndAWorkingFeed)
{
    // The file exists without the table.
    sqliteExec(recordDb(), QStringLiteral("CREATE TABLE other(x);"));
    // The log capture is in place before init, so the query warning is caught.
    qntest::LogCapture log;
    TemperatureData& d = make();
    d.init();
    // The table is missing, so the load logs "Query error:" and leaves the day empty.
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Query error:"))) << log.dump();
    EXPECT_TRUE(d.dataMap.isEmpty());
    // The live feed still adds points after the failed load.
    d.insertDate2List(5, {roi(0, 0, 0, 40)});
    EXPECT_EQ(d.dataMap.size(), 1);
}

TEST_F(TemperatureDataTest, RecordDatabaseIndexesTheDateAndTheLoadUsesIt)
{
    // An older file whose table has no index gains it when opened.
    sqliteExec(recordDb(), kDetectTable);
    // Opening the file through the record writer adds the date index to the table.
    openRecords().releaseDB();
    const QJsonArray indexes = sqliteRows(
        recordDb(), QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                   "AND tbl_name = 'DETECT_RECORD';"));
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_EQ(indexes.at(0).toObject().value("name").toString(), QStringLiteral("DETECT_RECORD_date"));
    EXPECT_TRUE(indexes.at(0).toObject().value("sql").toString().contains(QStringLiteral("(date)")));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
    db.setDatabaseName(recordDb());
    ASSERT_TRUE(db.open());
    // Bit 0 of filter selects camera 2 and bit 1 selects detection 1, so all four filter
    // combinations are checked.
    for (int filter = 0; filter < 4; ++filter) {
        struc_SearchCondition c;
        c.camera = filter & 1 ? 2 : 0;
        c.detect = filter & 2 ? 1 : 0;
        c.startTime = QDateTime(kDay, QTime(0, 0));
        c.endTime = QDateTime(kDay, QTime(23, 59, 59, 999));
        // temperatureQuery gives the statement text and its bound values separately.
        const TemperatureQuery q = temperatureQuery(c);
        // Values are bound, never written into the statement.
        EXPECT_FALSE(q.sql.contains(QStringLiteral("2024"))) << q.sql.toStdString();
        EXPECT_EQ(q.sql.count(QLatin1Char('?')), q.values.size());
        QSqlQuery plan(db);
        // Column 3 of EXPLAIN QUERY PLAN holds SQLite's text for each step of the plan.
        ASSERT_TRUE(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + q.sql));
        for (const QVariant& v : q.values)
            plan.addBindValue(v);
        ASSERT_TRUE(plan.exec());
        QString details;
        while (plan.next())
            details += plan.value(3).toString() + QLatin1Char(';');
        // Every filter combination must search through the date index.
        EXPECT_TRUE(details.contains(QStringLiteral("USING INDEX DETECT_RECORD_date"))) << details.toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
}

// ---- searches ----

TEST_F(TemperatureDataTest, SearchesAnswerInOrderOnTheWorkersThread)
{
    const QDate next = kDay.addDays(1);
    // A camera 10 row tells camera 1 apart from camera 10, and a next-day row tests the end bound.
    addRows({
        {kDay, "08:00:00:000", 1, 1, detailText({roiJson(1, 50)}), ""},
        {kDay, "12:00:00:000", 2, 1, detailText({roiJson(1, 60)}), ""},
        {kDay, "12:00:00:000", 1, 2, detailText({roiJson(2, 70)}), ""},
        {kDay, "23:59:59:999", 2, 2, detailText({roiJson(1, 80)}), ""},
        {next, "00:00:00:000", 1, 1, detailText({roiJson(1, 90)}), ""},
        {kDay, "13:00:00:000", 1, 10, detailText({roiJson(1, 95)}), ""},
    });
    const double t8 = secs(kDay, QTime(8, 0));
    const double t12 = secs(kDay, QTime(12, 0));
    const double tEnd = secs(kDay, QTime(23, 59, 59));
    const double tNext = secs(next, QTime(0, 0));
    const double t13 = secs(kDay, QTime(13, 0));
    const QDateTime dayStart(kDay, QTime(0, 0));
    const QDateTime dayEnd(kDay, QTime(23, 59, 59, 999));
    struct Case
    {
        const char* name;
        int camera;
        int detect;
        QDateTime start;
        QDateTime end;
        TemperatureSeries expected;
    };
    const std::vector<Case> cases = {
        {"whole day, no filter", 0, 0, dayStart, dayEnd,
         {{"C:1_D:1_R:1", {QPointF(t8, 50)}},
          {"C:1_D:2_R:1", {QPointF(t12, 60)}},
          {"C:2_D:1_R:2", {QPointF(t12, 70)}},
          {"C:2_D:2_R:1", {QPointF(tEnd, 80)}},
          {"C:10_D:1_R:1", {QPointF(t13, 95)}}}},
        {"camera 2 only", 2, 0, dayStart, dayEnd,
         {{"C:2_D:1_R:2", {QPointF(t12, 70)}}, {"C:2_D:2_R:1", {QPointF(tEnd, 80)}}}},
        {"camera 1 is not camera 10", 1, 0, dayStart, dayEnd,
         {{"C:1_D:1_R:1", {QPointF(t8, 50)}}, {"C:1_D:2_R:1", {QPointF(t12, 60)}}}},
        {"detection 1 only", 0, 1, dayStart, dayEnd,
         {{"C:1_D:1_R:1", {QPointF(t8, 50)}},
          {"C:2_D:1_R:2", {QPointF(t12, 70)}},
          {"C:10_D:1_R:1", {QPointF(t13, 95)}}}},
        {"detection 2 and camera 2", 2, 2, dayStart, dayEnd, {{"C:2_D:2_R:1", {QPointF(tEnd, 80)}}}},
        {"bounds inclusive to the millisecond", 0, 0, QDateTime(kDay, QTime(12, 0)), dayEnd,
         {{"C:1_D:2_R:1", {QPointF(t12, 60)}},
          {"C:2_D:1_R:2", {QPointF(t12, 70)}},
          {"C:2_D:2_R:1", {QPointF(tEnd, 80)}},
          {"C:10_D:1_R:1", {QPointF(t13, 95)}}}},
        {"one millisecond short at both ends", 0, 0, QDateTime(kDay, QTime(12, 0, 0, 1)),
         QDateTime(kDay, QTime(23, 59, 59, 998)), {{"C:10_D:1_R:1", {QPointF(t13, 95)}}}},
        {"across midnight", 0, 0, dayEnd, QDateTime(next, QTime(0, 0)),
         {{"C:1_D:1_R:1", {QPointF(tNext, 90)}}, {"C:2_D:2_R:1", {QPointF(tEnd, 80)}}}},
        {"start after end", 0, 0, dayEnd, dayStart, {}},
    };

    TemperatureData& d = make();
    QMutex answeredMutex;
    QList<QThread*> answeredOn;
    // The direct connection runs the lambda on the thread the worker emits from. The mutex guards
    // the list, which the test's thread also reads.
    QObject::connect(d.queryWorker, &DataQueryWorker::sigDataReady, d.queryWorker,
                     [&](const TemperatureSeries&) {
                         QMutexLocker lock(&answeredMutex);
                         answeredOn << QThread::currentThread();
                     },
                     Qt::DirectConnection);
    // Returns a copy made under the lock.
    auto answers = [&] {
        QMutexLocker lock(&answeredMutex);
        return answeredOn;
    };
    QSignalSpy spy(&d, &TemperatureData::sigDataReady);
    for (const Case& c : cases) {
        struc_SearchCondition condition;
        condition.camera = c.camera;
        condition.detect = c.detect;
        condition.roi = 3;  // carried, not searched by
        condition.startTime = c.start;
        condition.endTime = c.end;
        // All nine searches are queued before any answer arrives; answers are then checked in the
        // order the searches were sent.
        emit d.sigSearchData(condition);
    }
    // Both the object's signal and the worker's emits must reach the case count, within 10 s.
    ASSERT_TRUE(qntest::waitFor(
        [&] { return spy.count() >= int(cases.size()) && answers().size() >= int(cases.size()); },
        10000));
    // A short extra wait lets any surplus answer show up before the counts are checked.
    QTest::qWait(50);
    ASSERT_EQ(spy.count(), int(cases.size())) << "one answer per search";
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(toText(spy.at(int(i)).at(0).value<TemperatureSeries>()), toText(cases[i].expected));
    }
    ASSERT_EQ(answers().size(), int(cases.size()));
    // Every answer was emitted on queryThread, which is not the test's thread.
    for (QThread* thread : answers())
        EXPECT_EQ(thread, d.queryThread);
    EXPECT_NE(d.queryThread, QThread::currentThread());
}

TEST_F(TemperatureDataTest, SearchConnectionIsTheWorkersOwnAndOutlivesReleaseDB)
{
    addRows({{kDay, "08:00:00:000", 1, 1, detailText({roiJson(1, 50)}), ""}});
    // Connections whose names contain "ThreadConn_" belong to workers.
    auto workerConnections = [] {
        return QSqlDatabase::connectionNames().filter(QStringLiteral("ThreadConn_"));
    };
    TemperatureData& d = make();
    d.init();
    // Opened by the first search, on the worker's thread.
    EXPECT_TRUE(workerConnections().isEmpty());
    // releaseDB closes only the object's own connection, not a worker's.
    d.releaseDB();
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("TemperatureData")));

    QSignalSpy spy(&d, &TemperatureData::sigDataReady);
    struc_SearchCondition c;
    c.startTime = QDateTime(kDay, QTime(0, 0));
    c.endTime = QDateTime(kDay, QTime(23, 0));
    // Two searches on one object share one worker connection, so the count stays at 1.
    emit d.sigSearchData(c);
    emit d.sigSearchData(c);
    ASSERT_TRUE(qntest::waitFor([&] { return spy.count() == 2; }));
    EXPECT_EQ(spy.at(1).at(0).value<TemperatureSeries>().value(QStringLiteral("C:1_D:1_R:1")).size(), 1);
    EXPECT_EQ(workerConnections().size(), 1);

    // A second object's worker never shares that connection.
    TemperatureData other;
    QSignalSpy otherSpy(&other, &TemperatureData::sigDataReady);
    emit other.sigSearchData(c);
    ASSERT_TRUE(qntest::waitFor([&] { return otherSpy.count() == 1; }));
    EXPECT_EQ(otherSpy.at(0).at(0).value<TemperatureSeries>().size(), 1);
    EXPECT_EQ(workerConnections().size(), 2);

    // Destroying data's worker removes its connection; the other object's stays until the end of
    // the test.
    data.reset();
    EXPECT_EQ(workerConnections().size(), 1) << "the worker closes its connection as it goes";
}

TEST_F(TemperatureDataTest, WorkerThatCannotOpenItsFileAnswersEmpty)
{
    qntest::LogCapture log;
    // The file sits in a folder that does not exist. slotSearchData is called directly, so it runs
    // on the test's thread and has answered by the time it returns.
    DataQueryWorker worker(programDir.filePath(QStringLiteral("no/such/folder/RECORD.db")));
    QSignalSpy spy(&worker, &DataQueryWorker::sigDataReady);
    struc_SearchCondition c;
    c.startTime = QDateTime(kDay, QTime(0, 0));
    c.endTime = QDateTime(kDay, QTime(23, 0));
    worker.slotSearchData(c);
    // The failure still gives one answer, an empty one, plus both warnings.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).value<TemperatureSeries>().isEmpty());
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Failed to open database:"))) << log.dump();
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Query error:"))) << log.dump();
}

// ---- regular recording ----

TEST_F(TemperatureDataTest, SetTimeSetsThePeriodAndIgnoresImpossibleOnes)
{
    struct Step
    {
        int minutes;
        int interval;
        bool active;
        int storedMinutes;
    };
    // The interval is minutes × 60 000 ms and 0 stops the timer. A negative value is ignored
    // whether the timer runs or not. 35 791 × 60 000 = 2 147 460 000 fits an int, whose maximum is
    // 2 147 483 647; 35 792 × 60 000 = 2 147 520 000 does not, so that value is ignored and 100
    // stays.
    const std::vector<Step> steps = {
        {5, 300000, true, 5},       {0, 0, false, 0},
        {100, 6000000, true, 100},  {-1, 6000000, true, 100},  // negative: ignored
        {35792, 6000000, true, 100},  // would overflow the interval: ignored
        {35791, 35791 * 60000, true, 35791},
        {0, 0, false, 0},           {-5, 0, false, 0},
    };
    TemperatureData& d = make();
    // The timer of a new object is not running.
    EXPECT_FALSE(d.regularTimer.isActive());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.minutes);
        d.setTime(s.minutes);
        EXPECT_EQ(d.regularTimer.interval(), s.interval);
        EXPECT_EQ(d.regularTimer.isActive(), s.active);
        EXPECT_EQ(d.regularMinutes, s.storedMinutes);
    }
}

TEST_F(TemperatureDataTest, SetTimeRestartsARunningTimerForAFullPeriod)
{
    TemperatureData& d = make();
    d.setTime(5);
    QTest::qWait(300);
    d.setTime(5);
    // After 300 ms, setting the same period again restarts it: more than 299 000 of the 300 000 ms
    // remain.
    EXPECT_GT(d.regularTimer.remainingTime(), 299000);
}

TEST_F(TemperatureDataTest, TickRaisesTheFlagUntilTheCycleEndClearsIt)
{
    TemperatureData& d = make();
    d.setTime(1);
    EXPECT_FALSE(d.isRegularRecording);
    // The interval of the running timer is shortened to 20 ms, so a tick comes soon.
    d.regularTimer.setInterval(20);  // a tick without waiting a minute
    ASSERT_TRUE(qntest::waitFor([&] { return d.isRegularRecording; }));
    TemperatureDataApi* api = TemperatureDataApi::instance();
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->isRegularRecording());
    // More ticks keep it raised; only the cycle's end lowers it.
    QTest::qWait(80);
    EXPECT_TRUE(d.isRegularRecording);
    api->clearRegularRecording();
    EXPECT_FALSE(api->isRegularRecording());

    // setTime(0) stops the timer, so the flag cleared above stays low.
    d.setTime(0);
    QTest::qWait(80);
    EXPECT_FALSE(d.isRegularRecording) << "a stopped timer raises nothing";
}

}  // namespace
