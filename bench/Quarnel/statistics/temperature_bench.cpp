// Temperature records. Today's load at start-up (TemperatureData::init) from a
// "RECORD.db" of 100 000 and of 1 000 000 detection records that hold the
// same records for today: goal, the larger file takes at most 1.5 times as
// long. Baseline: the same day read with the date and time joined in the
// condition, which no index serves. Then one camera's detection of 64
// temperature ROIs fed to 64 series at the 50 000-point cap.
#include <cstdio>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <benchmark/benchmark.h>

#include "parametermanager.h"
#include "platformpaths.h"
#include "recordtypes.h"
#include "stationclock.h"
#include "temperaturedata.h"
#include "timingreporter.h"

namespace {

constexpr int kTodayRows = 5000;  // 8 cameras x 2 detections, ~ every 45 s for a day
constexpr int kRoisPerRow = 4;    // two of them temperature ROIs
// Two detections on each of 8 cameras, each with two temperature ROIs in kDetail, give 32 series;
// each of today's rows adds one point to two of them, so 2 * kTodayRows points in all.
constexpr int kSeriesToday = 2 * 8 * 2;
constexpr double kGoalRatio = 1.5;
constexpr int kFeedSeries = 64;
const QDate kToday(2026, 12, 1);

QString gSmall;
QString gLarge;

// Four ROIs per row; only roiIndex 1 and 3 are temperature readings, and they take the two values
// filled in by arg().
const QString kDetail = QStringLiteral(
    "[{\"funcType\":\"temperature\",\"maxValue\":80,\"minValue\":20,\"result\":1,\"resultValue\":%1,\"roiIndex\":1},"
    "{\"funcType\":\"flaw\",\"maxValue\":80,\"minValue\":20,\"result\":1,\"resultValue\":3,\"roiIndex\":2},"
    "{\"funcType\":\"temperature\",\"maxValue\":80,\"minValue\":20,\"result\":1,\"resultValue\":%2,\"roiIndex\":3},"
    "{\"funcType\":\"spot\",\"maxValue\":80,\"minValue\":20,\"result\":1,\"resultValue\":9,\"roiIndex\":4}]");

// The record database as the station makes it (tables and index), then
// `total` rows: the older days first, today's kTodayRows last.
bool makeRecords(const QString& folder, int total)
{
    QDir().mkpath(folder);
    // Both the working folder and the program folder point at the given folder, so PARAM.db and
    // RECORD.db are created inside it.
    QDir::setCurrent(folder);
    PlatformPaths::setProgramDir(folder);
    {
        QSqlDatabase p = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-param"));
        p.setDatabaseName(QStringLiteral("PARAM.db"));
        if (!p.open())
            return false;
        QSqlQuery q(p);
        q.exec(QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        q.exec(QStringLiteral("CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        p.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-param"));
    {
        ParameterManager manager;
        ParameterManager::instance = &manager;
        // The manager sets up its databases from the new PARAM.db; the insert below relies on
        // DETECT_RECORD existing once it has done so.
        manager.init();
        manager.releaseDB();
    }

    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(QStringLiteral("RECORD.db"));
        // A single transaction around every insert; any failed step leaves ok false, which stops
        // the loop and skips the commit.
        ok = db.open() && db.transaction();
        QSqlQuery q(db);
        ok = ok && q.prepare(QStringLiteral(
                       "INSERT INTO DETECT_RECORD(date, recordtime, detect, camera, result, detail, "
                       "remarks, uuid) VALUES(?, ?, ?, ?, ?, ?, ?, '')"));
        // For 100 000 rows, older is 95 000.
        const int older = total - kTodayRows;
        const int perDay = 14000;
        for (int n = 0; ok && n < total; ++n) {
            const bool today = n >= older;
            const int i = today ? n - older : n;
            // Older rows count back from yesterday, 14 000 a day: i = older - 1 lands on kToday -
            // 1 and i = 0 on kToday - 1 - 94 999 / 14 000 = kToday - 7, while the 1M file reaches
            // back to kToday - 72.
            const QDate day = today ? kToday : kToday.addDays(-1 - (older - 1 - i) / perDay);
            // Today's i restarts at 0, so both files get the same rows for today. Older rows are
            // 86 400 000 / 14 000 = 6171 ms apart within their day.
            const int msOfDay = today ? i * (86400000 / kTodayRows) : (i % perDay) * (86400000 / perDay);
            q.addBindValue(day.toString(QStringLiteral("yyyy-MM-dd")));
            // The time text uses a colon before the milliseconds, the format the joined-text
            // condition below compares against.
            q.addBindValue(QTime(0, 0).addMSecs(msOfDay).toString(QStringLiteral("hh:mm:ss:zzz")));
            q.addBindValue(QString::number(i % 2 + 1));
            // i = 0 is detection 1 on camera 1, i = 1 detection 2 on camera 1, and i = 2 detection
            // 1 on camera 2, so the 16 pairs repeat every 16 rows.
            q.addBindValue(QString::number((i / 2) % 8 + 1));
            q.addBindValue(QStringLiteral("true"));
            // The two temperature values are 40 + i % 20 and 50 + i % 10.
            q.addBindValue(kDetail.arg(40 + i % 20).arg(50 + i % 10));
            // Every fortieth row carries a remark; the rest get an empty text.
            q.addBindValue(i % 40 == 0 ? QStringLiteral("Regular recording") : QString(""));
            ok = q.exec();
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// Totals the points over all series in the map.
int pointCount(const TemperatureSeries& series)
{
    int n = 0;
    for (const QList<QPointF>& points : series)
        n += points.size();
    return n;
}

void loadToday(benchmark::State& state, const QString& folder)
{
    QDir::setCurrent(folder);
    // One local TemperatureData reloaded each iteration, with its database released only after the
    // loop.
    TemperatureData data;
    for (auto _ : state) {
        data.init();
        // The check needs exactly 32 series and 10 000 points, so rows from other days or a short
        // load fail it.
        if (data.dataMap.size() != kSeriesToday || pointCount(data.dataMap) != 2 * kTodayRows) {
            state.SkipWithError("today not loaded whole");
            return;
        }
    }
    data.releaseDB();
    state.counters["points"] = pointCount(data.dataMap);
}

void BM_TodaysLoad_100k(benchmark::State& state) { loadToday(state, gSmall); }
void BM_TodaysLoad_1M(benchmark::State& state) { loadToday(state, gLarge); }

// The day selected by the joined text alone: every row of the file is read.
void BM_JoinedTextCondition_1M(benchmark::State& state)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-joined"));
    db.setDatabaseName(gLarge + QStringLiteral("/RECORD.db"));
    db.open();
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q(db);
        // Forward-only lets the driver drop each row after reading it instead of caching the whole
        // result.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT date, recordtime, detect, camera, result, detail FROM DETECT_RECORD "
                                 "WHERE (date || ' ' || recordtime) BETWEEN ? AND ?"));
        // Today's rows start at 00:00:00:000 and the last one is at 4999 * 17 280 ms =
        // 23:59:42:720, so both bounds take in all kTodayRows rows and no older day's text falls
        // between them.
        q.addBindValue(kToday.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00:000"));
        q.addBindValue(kToday.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59:999"));
        q.exec();
        rows = 0;
        while (q.next()) {
            // Reading the detail column keeps the per-row work comparable with the load it is
            // measured against.
            benchmark::DoNotOptimize(q.value(5).toString());
            ++rows;
        }
        if (rows != kTodayRows) {
            state.SkipWithError("wrong row count");
            break;
        }
    }
    db.close();
    // Releasing the last handle before removeDatabase lets the connection be removed cleanly.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-joined"));
    state.counters["rows"] = rows;
}

void BM_InsertAtCap_64Series(benchmark::State& state)
{
    TemperatureData data;
    QList<struc_roiDetail> details;
    for (int r = 0; r < kFeedSeries; ++r) {
        struc_roiDetail roi;
        roi.roiIndex = r;
        roi.resultValue = 40 + r;
        roi.funcType = QStringLiteral("temperature");
        details << roi;
        // Keys run from C:1_D:1_R:1 to C:1_D:1_R:64, one past each ROI index, and every series is
        // filled to the cap with x = i.
        QList<QPointF>& points = data.dataMap[QStringLiteral("C:1_D:1_R:%1").arg(r + 1)];
        for (int i = 0; i < TemperatureData::kMaxPoints; ++i)
            points.append(QPointF(i, i % 100));
    }
    // New keys start at kMaxPoints + 1, above every preloaded key.
    double t = TemperatureData::kMaxPoints;
    for (auto _ : state)
        data.insertDate2List(++t, details);
    // Every series in the map must still hold kMaxPoints points and end at the last inserted key;
    // a series added under some other key would hold fewer points and fail.
    for (const QList<QPointF>& points : data.dataMap) {
        if (points.size() != TemperatureData::kMaxPoints || points.last().x() != t) {
            state.SkipWithError("series not kept at the cap");
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_TodaysLoad_100k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TodaysLoad_1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JoinedTextCondition_1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertAtCap_64Series)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-temperature-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    // The clock is fixed at 18:00 on kToday so the load takes kToday as today.
    StationClock::setOverride(QDateTime(kToday, QTime(18, 0)));
    gSmall = folder.filePath(QStringLiteral("small"));
    gLarge = folder.filePath(QStringLiteral("large"));
    std::printf("filling the record databases ...\n");
    // Both files must be filled in full before any benchmark runs; otherwise the program exits
    // with code 2.
    if (!makeRecords(gSmall, 100000) || !makeRecords(gLarge, 1000000)) {
        std::fprintf(stderr, "could not fill the record databases\n");
        return 2;
    }

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("BM_TodaysLoad_100k");
    const double large = reporter.time("BM_TodaysLoad_1M");
    const double joined = reporter.time("BM_JoinedTextCondition_1M");
    if (small > 0 && large > 0) {
        // Goal: the 1M-row load takes at most kGoalRatio times as long as the 100k-row load.
        const double ratio = large / small;
        std::printf("today's load, 1M rows / 100k rows: %.2f (goal <= %.1f) %s\n", ratio, kGoalRatio,
                    ratio <= kGoalRatio ? "met" : "MISSED");
        if (joined > 0)
            std::printf("joined-text condition on 1M rows / today's load on 1M rows: %.1f\n", joined / large);
    }
    // Moves the working folder out of the temporary folder before that folder is removed at
    // return.
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
