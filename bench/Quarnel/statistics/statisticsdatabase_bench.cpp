// The statistics database: the minute save (the model's day check handing
// the day to the database, which upserts it into "ResStatistics.db") with 1,
// 5 and 20 parameter groups of 8 cameras x 8 detections; and the
// production-count query over 31 and 366 day files. No goal is set for
// these; the figures are printed with the size of what was timed, and each
// run checks its own result.
#include <cstdio>
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <benchmark/benchmark.h>

#include "globals.h"
#include "resstatistics.h"
#include "stationclock.h"
#include "timingreporter.h"

namespace {

// Every day file and the query range start from this date.
const QDate kFirstDay(2024, 1, 1);

// A group of 8 cameras x 8 detections whose every slot holds counts.
CountGroup filledGroup(const QString& name, int seed)
{
    CountGroup group;
    // The code below indexes datas[0] to datas[7] and slots 0 to 23 directly, so the group made
    // here must have at least that shape.
    ResStatisticsParam::initStuCountGroup(group, name);
    auto fill = [seed](CountDetect& d) {
        for (int i = 0; i < 24; ++i) {
            // For seed 2 and slot 5 this gives OK 1000 + 14 + 5 = 1019 and NG 7 % 9 = 7; seed 0,
            // slot 0 gives OK 1000 and NG 0.
            d.OK[i] = 1000 + seed * 7 + i;
            d.NG[i] = (seed + i) % 9;
        }
    };
    for (CountCamera* camera : {&group.datas[0], &group.datas[1], &group.datas[2], &group.datas[3],
                                &group.datas[4], &group.datas[5], &group.datas[6], &group.datas[7], &group.total}) {
        for (CountDetect& d : camera->data)
            fill(d);
        // The cycle record is filled alongside the detection records, for every camera and for the
        // total.
        fill(camera->cycle);
    }
    return group;
}

QString storedDay(const QString& file)
{
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-read"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT value1 FROM resstatistics WHERE name='statisticsjson'")) && q.next())
                text = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-read"));
    return text;
}

void BM_MinuteSave(benchmark::State& state)
{
    const int groups = int(state.range(0));
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    // Clock and day start are fixed on the same date, 4 h apart, so the day check sees the day
    // currently held in curList.
    StationClock::setOverride(QDateTime(QDate(2024, 5, 2), QTime(12, 0)));
    model->dayStart = quint32(QDateTime(QDate(2024, 5, 2), QTime(8, 0)).toSecsSinceEpoch());
    model->curList.date = model->getCurDBDate();
    // Cleared first so each argument's run saves exactly the requested number of groups; seeds 0
    // to groups - 1 make the groups' counts differ.
    model->curList.groups.clear();
    for (int g = 0; g < groups; ++g)
        model->curList.groups.append(filledGroup(QStringLiteral("group%1").arg(g), g));

    ResStatisticsDatabase database(model);
    // The database thread's queued connection, taken directly: the timed
    // work is the day check and the save, not the hop between threads.
    const QMetaObject::Connection link =
        QObject::connect(model, &ResStatisticsParam::sigSaveRecord, &database, &ResStatisticsDatabase::slotSaveRecord,
                         Qt::DirectConnection);
    // Three untimed calls first, so any one-time work of the first saves stays outside the timed
    // loop.
    for (int warm = 0; warm < 3; ++warm)
        model->checkDate();
    for (auto _ : state)
        model->checkDate();
    // Disconnected before the local database object goes out of scope.
    QObject::disconnect(link);

    const QJsonObject stored = QJsonDocument::fromJson(storedDay(QStringLiteral("ResStatistics.db")).toUtf8()).object();
    // The saved text must hold the requested number of groups and equal the model's day converted
    // to JSON, so a partial or stale save fails.
    if (stored.value(QStringLiteral("groups")).toArray().size() != groups ||
        stored != ResStatisticsParam::StuCountToJson(model->curList)) {
        state.SkipWithError("the live file does not hold the day that was saved");
        return;
    }
    state.counters["groups"] = groups;
    // The size in KiB of the stored JSON text, read back from the file.
    state.counters["kB"] = double(storedDay(QStringLiteral("ResStatistics.db")).toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_MinuteSave)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeDayFiles(int days)
{
    QDir().mkpath(QStringLiteral("ResStatistics"));
    ResStatisticsDatabase* writer = new ResStatisticsDatabase(nullptr);
    for (int n = 0; n < days; ++n) {
        const QString date = kFirstDay.addDays(n).toString(QStringLiteral("yyyy-MM-dd"));
        // Files already present are kept, so the 366-day run reuses the 31 files written by the
        // 31-day run, whose dates are the same.
        if (QFileInfo::exists(QStringLiteral("ResStatistics/%1.db").arg(date)))
            continue;
        CountGroupList list;
        list.date = date;
        // Day n is filled with seed n, so its slot 0 holds OK 1000 + 7n.
        list.groups.append(filledGroup(QStringLiteral("default"), n));
        writer->slotSaveRecord(date, ResStatisticsParam::StuCountToJson(list), true);
    }
    delete writer;
}

void BM_LoadCount(benchmark::State& state)
{
    const int days = int(state.range(0));
    writeDayFiles(days);
    ProductionCountScope scope;
    scope.groupName = QStringLiteral("default");
    scope.cameraCount = 8;
    scope.detectCount = 8;
    // The live date is 400 days after the first day, past every day file that is written.
    scope.liveDate = kFirstDay.addDays(400).toString(QStringLiteral("yyyy-MM-dd"));
    const QString start = QDateTime(kFirstDay, QTime(8, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString finish =
        QDateTime(kFirstDay.addDays(days), QTime(7, 59, 59)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));

    QJsonObject answer;
    // One untimed call whose answer is checked after the loop; the timed calls are only kept alive
    // with DoNotOptimize.
    ResStatisticsDatabase::loadCount(start, finish, answer, scope);
    for (auto _ : state) {
        QJsonObject a;
        ResStatisticsDatabase::loadCount(start, finish, a, scope);
        benchmark::DoNotOptimize(a);
    }

    const QJsonArray all = answer.value(QStringLiteral("detect_all")).toArray();
    const QJsonArray every = answer.value(QStringLiteral("every_detect")).toArray();
    // Slot 0 of the first day: OK 1000, NG 0 in the total's cycle record.
    if (all.size() != days * 24 || every.size() != 8 || all.at(0).toInt() != 1000 ||
        every.at(7).toObject().value(QStringLiteral("detect_index_all_detail")).toArray().at(7).toArray().size() !=
            days * 24) {
        state.SkipWithError("the answer does not hold every slot of the range");
        return;
    }
    state.counters["days"] = days;
    // 2 + 2 * 8 + 8 * (2 + 2 * 8) = 162 values for each slot; for 31 days that is 744 * 162 = 120
    // 528.
    state.counters["values"] = double(all.size()) * (2 + 2 * 8 + 8 * (2 + 2 * 8));
}
BENCHMARK(BM_LoadCount)->Arg(31)->Arg(366)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the quarnel.statistics logging categories so log output does not add to the
    // timings.
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.statistics.*=false"));
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    // Set before any benchmark runs, as the groups and queries assume 8 cameras and 8 detections.
    numCamera = 8;
    gDNum = 8;

    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nminute save, 8 cameras x 8 detections a group: 1 group %.2f ms, 5 groups %.2f ms, "
                "20 groups %.2f ms\n",
                reporter.time("BM_MinuteSave/1"), reporter.time("BM_MinuteSave/5"), reporter.time("BM_MinuteSave/20"));
    std::printf("production count over day files: 31 days %.1f ms, 366 days %.1f ms\n",
                reporter.time("BM_LoadCount/31"), reporter.time("BM_LoadCount/366"));
    return 0;
}
