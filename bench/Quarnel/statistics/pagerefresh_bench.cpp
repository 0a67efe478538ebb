// A counted detection result while the statistics page shows the live day:
// ResStatisticsParam::addRecord with the visible detection page's refresh, at
// 8 cameras x 8 detections. Goal: under 1 ms. Also with the page painted at
// once, and for comparison the same count while the page shows a stored day
// (no refresh).
#include <cstdio>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <benchmark/benchmark.h>

#include "globals.h"
#include "maininit.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "timingreporter.h"

namespace {

// Eight cameras by eight detections fix both the model's records and the page built in main.
constexpr int kCameras = 8;
constexpr int kDetects = 8;
constexpr double kGoalMs = 1.0;

StatisticsWidget* gPage = nullptr;
ResStatisticsParam* gModel = nullptr;

// Twenty-four zeroed counters, the slot length of every OK and NG list built here.
QList<int> zeros()
{
    QList<int> l;
    for (int i = 0; i < 24; ++i)
        l.append(0);
    return l;
}

// The cycle record gets detectID -1, and kDetects detection records get ids 0 to 7, all with
// zeroed OK and NG lists; main uses id -1 for the group total.
CountCamera cameraRecord(int id)
{
    CountCamera c;
    c.cameraID = id;
    c.cycle.detectID = -1;
    c.cycle.OK = zeros();
    c.cycle.NG = zeros();
    for (int k = 0; k < kDetects; ++k) {
        CountDetect d;
        d.detectID = k;
        d.OK = zeros();
        d.NG = zeros();
        c.data.append(d);
    }
    return c;
}

// The visible page: all cameras, detection 3.
QLabel* visibleTotal()
{
    // Page index 4 is the fifth entry of the names list in main, which holds lanStr(584) and then
    // the detections, so index 4 was made from k = 3, if the pages follow the list's order.
    return gPage->cameraPages[0]->detectPages[4]->dayTotal;
}

int countOnce(QList<bool>& cameras)
{
    // Records one result for all cameras, then reads the day total back from the label. toInt
    // gives 0 for a non-numeric text.
    gModel->addRecord(3, 10, cameras, false);
    return visibleTotal()->text().toInt();
}

void BM_AddRecordWithLiveRefresh(benchmark::State& state)
{
    QList<bool> cameras;
    for (int j = 0; j < kCameras; ++j)
        cameras.append(true);
    // The starting total is read from the label itself, so the check holds whatever earlier
    // benchmarks already counted.
    int before = visibleTotal()->text().toInt();
    for (auto _ : state) {
        const int shown = countOnce(cameras);
        // Each count must raise the shown total by exactly one; a skipped or delayed refresh shows
        // the old number and ends the run.
        if (shown != before + 1) {
            state.SkipWithError("the visible page did not show the new result");
            return;
        }
        // Carried forward so each iteration is compared with the one before it.
        before = shown;
    }
}

// The same with the page painted at once, as the next event loop turn would.
void BM_AddRecordWithLiveRefreshAndPaint(benchmark::State& state)
{
    QList<bool> cameras;
    for (int j = 0; j < kCameras; ++j)
        cameras.append(true);
    CameraStatisticsWidget* shown = gPage->cameraPages[0]->detectPages[4];
    int before = visibleTotal()->text().toInt();
    for (auto _ : state) {
        const int counted = countOnce(cameras);
        // repaint() paints the widget within the call, so the timed work covers the label's
        // repaint as well as the model update.
        shown->repaint();
        if (counted != before + 1) {
            state.SkipWithError("the visible page did not show the new result");
            return;
        }
        before = counted;
    }
}

void BM_AddRecordStoredDayShown(benchmark::State& state)
{
    QList<bool> cameras;
    for (int j = 0; j < kCameras; ++j)
        cameras.append(true);
    // Row 1 is the stored day made from the empty 2024-05-03 file in main; row 0 is the live day.
    gPage->dayList->setCurrentRow(1);
    const QString frozen = visibleTotal()->text();
    for (auto _ : state)
        gModel->addRecord(3, 10, cameras, false);
    if (visibleTotal()->text() != frozen)
        state.SkipWithError("a stored day changed");
    // Puts the live day back in view for whatever runs after.
    gPage->dayList->setCurrentRow(0);
}

}  // namespace

BENCHMARK(BM_AddRecordWithLiveRefresh)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AddRecordWithLiveRefreshAndPaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AddRecordStoredDayShown)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-statistics-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    // The program folder is the temporary folder too, so the ResStatistics folder below is the one
    // the page lists.
    PlatformPaths::setProgramDir(folder.path());
    QDir().mkpath(QStringLiteral("ResStatistics"));
    // An empty file dated the day before the clock's day makes a second entry in the day list,
    // which the check after processEvents expects (count 2).
    QFile stored(QStringLiteral("ResStatistics/2024-05-03.db"));
    stored.open(QIODevice::WriteOnly);
    stored.close();
    main_init();
    gLan = 0;
    numCamera = kCameras;
    gDNum = kDetects;
    // The clock is fixed at 10:30 on the model's day, which starts at 8:00, so every count falls
    // inside the live day.
    StationClock::setOverride(QDateTime(QDate(2024, 5, 4), QTime(10, 30)));

    gModel = ResStatisticsParam::getInstance();
    gModel->dayStart = quint32(QDateTime(QDate(2024, 5, 4), QTime(8, 0)).toSecsSinceEpoch());
    gModel->detectCount = kDetects;
    gModel->curGroupName = QStringLiteral("default");
    CountGroup group;
    group.groupName = QStringLiteral("default");
    group.total = cameraRecord(-1);
    for (int j = 0; j < kCameras; ++j)
        group.datas.append(cameraRecord(j));
    gModel->curList.date = QStringLiteral("2024-05-04");
    // One group holding a total record with id -1 and one zeroed record per camera, matching
    // curGroupName.
    gModel->curList.groups = {group};
    for (int j = 0; j < kCameras; ++j)
        gModel->cameraCycleOK.append(true);

    // The first name is followed by one name per detection, so the page has kDetects + 1 entries.
    QStringList names = {lanStr(584)};
    for (int k = 0; k < kDetects; ++k)
        names << lanStr(477 + k);
    gPage = StatisticsWidget::getInstance();
    gPage->createWidget(names);
    // Connected both ways so the page can ask the model for records and the model's load can
    // refresh the page.
    QObject::connect(gPage, &StatisticsWidget::sigUpdateRecord, gModel,
                     &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(gModel, &ResStatisticsParam::sigLoadFinish, gPage,
                     &StatisticsWidget::slotUpdateRecord);
    gPage->show();
    // Shows the page that visibleTotal reads.
    gPage->cameraPages[0]->setCurrentIndex(4);
    QApplication::processEvents();
    // Stops with exit code 1 unless the live day is selected and both days are listed, since each
    // benchmark's check assumes that.
    if (gPage->dayList->currentRow() != 0 || gPage->dayList->count() != 2) {
        std::fprintf(stderr, "the page does not show the live day\n");
        return 1;
    }

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double live = reporter.time("BM_AddRecordWithLiveRefresh");
    const double quiet = reporter.time("BM_AddRecordStoredDayShown");
    const double painted = reporter.time("BM_AddRecordWithLiveRefreshAndPaint");
    // The live figure is compared in microseconds with kGoalMs times 1000, and the line is printed
    // only when both the live and stored-day timings are positive.
    if (live > 0 && quiet > 0) {
        std::printf("addRecord with the live page's refresh, %d cameras x %d detections: %.1f us "
                    "(goal under %.0f us): %s; painted at once %.1f us; stored day shown (no refresh) %.1f us\n",
                    kCameras, kDetects, live, kGoalMs * 1e3, live < kGoalMs * 1e3 ? "met" : "MISSED",
                    painted, quiet);
    }
    delete gPage;
    return 0;
}
