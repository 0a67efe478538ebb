// The records page with a day of 100 000 I/O records in "RECORD.db": clicking
// the day loads the whole day into the table, newest first, on the GUI
// thread. Goal: under 1 s. Baseline: the same rows read with a plain
// QSqlQuery (same filter and order), the least the database costs; the
// switch to the I/O records (day list and newest day) is timed as well.
#include <cstdio>
#include <memory>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlTableModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTableView>

#include <benchmark/benchmark.h>

#include "checkboxgroup.h"
#include "fakeaccountguard.h"
#include "fakewindow.h"
#include "globals.h"
#include "maininit.h"
#include "platformpaths.h"
#include "timingreporter.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

namespace {

// The row count of the bench day; every check of the table compares against it, and makeRecords
// writes this many rows for kDay plus 1000 for the day before.
constexpr int kRows = 100000;
constexpr double kGoalSeconds = 1.0;
// Compared as text with the date column, the day list's items and the query's bound value; it
// sorts after the day before, so it is the newer of the two days.
const QString kDay = QStringLiteral("2026-12-01");

WizardParaWidget* gScreen = nullptr;

// Fills IO_RECORD in one transaction through a connection of its own, then removes that
// connection; false on any failed step. The RECORD table is created empty.
bool makeRecords(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    db.setDatabaseName(file);
    bool ok = db.open();
    {
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS IO_RECORD (date TEXT, recordtime TEXT, remarks TEXT, uuid TEXT)"));
        ok = ok && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RECORD (recordtime VARCHAR(255), recordpassword VARCHAR(255), "
                                         "remarks VARCHAR(1024), recordtype TEXT, accountName TEXT,date TEXT, uuid TEXT, remarkText TEXT)"));
        ok = ok && db.transaction();
        ok = ok && q.prepare(QStringLiteral("INSERT INTO IO_RECORD(date, recordtime, remarks, uuid) VALUES(?, ?, ?, ?)"));
        // The day before, then the day of the bench, in time order.
        for (int n = 0; ok && n < kRows + 1000; ++n) {
            // Rows 0 to 999 go to the day before, so a load of exactly kRows rows shows the day
            // filter held.
            const bool before = n < 1000;
            // Row 1000 gets 0 ms and row 100 999 gets 99 999 x 864 = 86 399 136 ms, 23:59:59.136,
            // so the times never pass midnight; the day before spans 0 to 85 914 ms.
            const int ms = before ? n * 86 : (n - 1000) * 864;  // spread over the day
            const QTime t = QTime(0, 0).addMSecs(ms);
            q.addBindValue(before ? QStringLiteral("2026-11-30") : kDay);
            // Zero-padded fields make text order equal time order, which ORDER BY recordtime DESC
            // needs for newest first.
            q.addBindValue(t.toString(QStringLiteral("hh.mm.ss.zzz")));
            q.addBindValue(QStringLiteral("X%1 %2").arg(n % 16).arg(n % 2 ? QStringLiteral("on") : QStringLiteral("off")));
            q.addBindValue(QString::number(1764547200000LL + n));
            ok = q.exec();
        }
        ok = ok && db.commit();
    }
    db.close();
    // The handle is released before removeDatabase, or Qt reports the connection as still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// Null when the day list has no item reading exactly kDay; main's switch to the I/O records must
// have filled the list.
QListWidgetItem* dayItem()
{
    const auto items = gScreen->listRecordDate->findItems(kDay, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

void BM_RecordsDayClicked(benchmark::State& state)
{
    QListWidgetItem* item = dayItem();
    if (!item) {
        state.SkipWithError("day not listed");
        return;
    }
    for (auto _ : state) {
        gScreen->UpdateRecord(item);
        // Comparing with kRows catches a load that stops early, such as a model that fetched only
        // part of the result.
        if (gScreen->tableRecord->model()->rowCount() != kRows) {
            state.SkipWithError("day not loaded whole");
            return;
        }
    }
    state.counters["rows"] = gScreen->tableRecord->model()->rowCount();
}

void BM_SwitchToIORecords(benchmark::State& state)
{
    for (auto _ : state) {
        // The switch must end with kDay, the newer day, loaded whole.
        gScreen->slotSwitchRecord(1);
        if (gScreen->tableRecord->model()->rowCount() != kRows) {
            state.SkipWithError("newest day not loaded whole");
            return;
        }
    }
}

void BM_PlainQuery(benchmark::State& state)
{
    // Takes the already registered connection named dbList, so no open is timed.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbList"));
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q(db);
        // Forward only: rows are not kept for scrolling back.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT * FROM IO_RECORD WHERE date = ? ORDER BY recordtime DESC"));
        q.addBindValue(kDay);
        q.exec();
        rows = 0;
        while (q.next()) {
            // Columns 1 and 2 are recordtime and remarks in the table's column order;
            // DoNotOptimize keeps the conversions from being dropped.
            benchmark::DoNotOptimize(q.value(1).toString());
            benchmark::DoNotOptimize(q.value(2).toString());
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}

}  // namespace

BENCHMARK(BM_RecordsDayClicked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SwitchToIORecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The platform must be chosen before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-records-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    main_init();
    gLan = 0;
    WizardPara live;
    WizardPara bak;
    gpWPara = &live;
    gpWParaBak = &bak;
    numCamera = 1;
    gDNum = 2;

    std::fprintf(stderr, "writing %d records...\n", kRows);
    if (!makeRecords(folder.filePath(QStringLiteral("RECORD.db")))) {
        std::fprintf(stderr, "cannot write the records\n");
        return 2;
    }

    qntest::FakeAccountGuard accounts;
    auto window = std::make_unique<qntest::FakeMainWindow>();
    window->resize(1920, 1080);
    gScreen = new WizardParaWidget(window.get());
    // Shown and given one event pass, so the page is laid out before the timed switch.
    gScreen->show();
    QApplication::processEvents();

    QElapsedTimer first;
    first.start();
    // Timed on its own before the benchmarks; the table must then hold the whole day.
    gScreen->radioRecordType->setValue(1);  // a tap on "IO记录"
    const double firstSeconds = first.nsecsElapsed() / 1e9;
    if (gScreen->tableRecord->model()->rowCount() != kRows) {
        std::fprintf(stderr, "the page did not load the day (%d rows)\n", gScreen->tableRecord->model()->rowCount());
        return 1;
    }
    std::printf("first switch to the I/O records: %.1f ms\n", firstSeconds * 1e3);

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double day = reporter.time("BM_RecordsDayClicked");
    const double plain = reporter.time("BM_PlainQuery");
    // Printed only when both times are positive; day / plain says how many times the bare query's
    // cost the page takes.
    if (day > 0 && plain > 0) {
        std::printf("records day of %d rows: %.1f ms (goal under %.0f ms): %s; %.2fx the plain QSqlQuery (%.1f ms)\n",
                    kRows, day, kGoalSeconds * 1e3, day < kGoalSeconds * 1e3 ? "met" : "MISSED", day / plain, plain);
    }
    // The page is a child of the window, so resetting the window deletes it; the pointer is
    // cleared first.
    gScreen = nullptr;
    window.reset();
    return 0;
}
