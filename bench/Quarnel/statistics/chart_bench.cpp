// The temperature chart with 64 series of 50 000 points each (the live cap):
// the live reload (initValues from the store), a search result's load, one
// full replot of that chart, and one live insert of a point per series.
// Baseline: the same vectors handed to bare QCustomPlot graphs, the least a
// load can cost.
#include <cstdio>
#include <memory>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include "temperaturechardialog.h"
#include "timingreporter.h"

namespace {

// Sixty-four series at kMaxPoints points each is the load every check and printed figure below
// expects; loadedWhole compares graph counts against exactly these two values.
constexpr int kSeries = 64;
constexpr int kPoints = TemperatureData::kMaxPoints;

BaseCustomPlot* gChart = nullptr;
// Filled once by main before any benchmark runs, and reused as the search-result input and as the
// source of the bare baseline's vectors.
TemperatureSeries gSeries;
// The key of the newest point in every series; the replot and insert benchmarks place their date
// windows and new keys relative to it.
double gLastX = 0;

// 8 cameras x 8 ROIs of detection 1; one reading a second up to now.
TemperatureSeries makeSeries()
{
    // Keys run one second apart and end at the current time: point i of every series has x = end -
    // (kPoints - 1 - i), so the last point sits at end and the first at end - kPoints + 1. Values
    // are 20 + s % 16 plus ((i * 7919 + s * 104729) % 97) / 10.0, so they stay between 20 and
    // 44.6; for s = 0 and i = 0 the value is 20.0.
    TemperatureSeries series;
    const double end = double(QDateTime::currentDateTime().toSecsSinceEpoch());
    gLastX = end;
    for (int s = 0; s < kSeries; ++s) {
        QList<QPointF> points;
        points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i)
            points.append(QPointF(end - (kPoints - 1 - i), 20 + s % 16 + (i * 7919 + s * 104729) % 97 / 10.0));
        // Keys go from C:1_D:1_R:1 for s = 0 to C:8_D:1_R:8 for s = 63, so all 64 keys differ and
        // no insert replaces an earlier series.
        series.insert(QStringLiteral("C:%1_D:1_R:%2").arg(s / 8 + 1).arg(s % 8 + 1), points);
    }
    return series;
}

// Passes only when the plot and seriesGraphs both hold kSeries graphs and each graph holds exactly
// kPoints data points, so a partial or duplicated load fails.
bool loadedWhole()
{
    QCustomPlot* plot = gChart->customPlot;
    if (plot->graphCount() != kSeries || gChart->seriesGraphs.size() != kSeries)
        return false;
    for (int i = 0; i < plot->graphCount(); ++i)
        if (plot->graph(i)->dataCount() != kPoints)
            return false;
    return true;
}

void BM_InitValuesLive(benchmark::State& state)
{
    for (auto _ : state) {
        // Emptying the chart first makes each iteration time a load into an empty chart rather
        // than one on top of the previous iteration's graphs.
        gChart->clearAll();
        gChart->initValues();
        if (!loadedWhole()) {
            state.SkipWithError("live series not loaded whole");
            return;
        }
    }
    // The points counter is a plain number for the report, not a rate.
    state.counters["points"] = double(kSeries) * kPoints;
}

void BM_InitValuesSearch(benchmark::State& state)
{
    for (auto _ : state) {
        gChart->clearAll();
        // Same timed work as the live reload, but from the series passed in rather than the
        // no-argument overload.
        gChart->initValues(gSeries);
        if (!loadedWhole()) {
            state.SkipWithError("search result not loaded whole");
            return;
        }
    }
}

// The same vectors straight into QCustomPlot: no keys, names or palette.
void BM_BareQCustomPlotLoad(benchmark::State& state)
{
    // Sized like the chart in main so both draw into the same area.
    QCustomPlot plot;
    plot.resize(1864, 904);
    QVector<QVector<double>> keys, values;
    // Splitting the points into key and value vectors happens once, outside the timed loop, so
    // only clearing, adding graphs and setData are measured.
    for (const QList<QPointF>& points : gSeries) {
        QVector<double> k, v;
        k.reserve(points.size());
        v.reserve(points.size());
        for (const QPointF& p : points) {
            k.append(p.x());
            v.append(p.y());
        }
        keys.append(k);
        values.append(v);
    }
    for (auto _ : state) {
        plot.clearGraphs();
        for (int i = 0; i < keys.size(); ++i)
            plot.addGraph()->setData(keys.at(i), values.at(i));
        // Only the graph count and the last graph's size are checked, which is enough to catch a
        // load that stopped early.
        if (plot.graphCount() != kSeries || plot.graph(kSeries - 1)->dataCount() != kPoints) {
            state.SkipWithError("bare load incomplete");
            return;
        }
    }
}

// One replot of the whole loaded range: every point of every graph in view.
void BM_ReplotWholeRange(benchmark::State& state)
{
    gChart->clearAll();
    gChart->initValues(gSeries);
    // The window starts one second before the first point (end - kPoints + 1) and ends 10 s after
    // the newest, so every point of every graph is in view.
    gChart->resetDateTime(QDateTime::fromSecsSinceEpoch(qint64(gLastX) - kPoints),
                          QDateTime::fromSecsSinceEpoch(qint64(gLastX) + 10));
    gChart->setXYRange();
    gChart->setLegendVisible();
    for (auto _ : state) {
        // rpImmediateRefresh repaints the widget within the call, so the timed work includes the
        // painting and not just the layout.
        gChart->customPlot->replot(QCustomPlot::rpImmediateRefresh);
    }
    // QCustomPlot's own measure of the last replot in milliseconds; zero or less means nothing was
    // drawn, which the next line reports.
    state.counters["replot_ms"] = gChart->customPlot->replotTime(false);
    if (gChart->customPlot->replotTime(false) <= 0)
        state.SkipWithError("nothing was drawn");
}

// For comparison: the same replot with the graphs drawn without antialiasing.
void BM_ReplotWholeRangeNoAntialiasing(benchmark::State& state)
{
    gChart->clearAll();
    gChart->initValues(gSeries);
    gChart->setXYRange();
    // Turning antialiasing off for the plottables only; axes and legend keep their setting.
    gChart->customPlot->setNotAntialiasedElements(QCP::aePlottables);
    for (auto _ : state) {
        gChart->customPlot->replot(QCustomPlot::rpImmediateRefresh);
    }
    // Restored after the loop so later benchmarks replot with antialiasing again.
    gChart->customPlot->setNotAntialiasedElements(QCP::aeNone);
    if (gChart->customPlot->replotTime(false) <= 0)
        state.SkipWithError("nothing was drawn");
}

// The live chart's once-a-second replot: the 900 s window of the same graphs.
void BM_ReplotLiveWindow(benchmark::State& state)
{
    gChart->clearAll();
    gChart->initValues(gSeries);
    // From gLastX - 890 to gLastX + 10 is the 900 s window; with one point a second about 891
    // points of each series fall inside it.
    gChart->resetDateTime(QDateTime::fromSecsSinceEpoch(qint64(gLastX) - 890),
                          QDateTime::fromSecsSinceEpoch(qint64(gLastX) + 10));
    gChart->setXYRange();
    for (auto _ : state) {
        gChart->customPlot->replot(QCustomPlot::rpImmediateRefresh);
    }
    if (gChart->customPlot->replotTime(false) <= 0)
        state.SkipWithError("nothing was drawn");
}

// One detection's new points, one per series, as the store announces them.
void BM_InsertOnePointPerSeries(benchmark::State& state)
{
    gChart->clearAll();
    gChart->initValues(gSeries);
    double x = gLastX;
    int before = gChart->customPlot->graph(0)->dataCount();
    for (auto _ : state) {
        // Each new key is one second past the newest, so every point lands after the existing data
        // instead of inside it.
        x += 1;
        // Built inside the loop, so making the 64 single-point entries is timed along with the
        // insert.
        TemperatureSeries fresh;
        for (auto it = gSeries.cbegin(); it != gSeries.cend(); ++it)
            fresh.insert(it.key(), {QPointF(x, 25)});
        gChart->slotInsertData(fresh);
    }
    // Graph 0 must have grown by exactly one point per iteration; a dropped or doubled point fails
    // the check.
    if (gChart->customPlot->graph(0)->dataCount() != before + int(state.iterations()))
        state.SkipWithError("points not appended");
}

}  // namespace

// All benchmarks use wall-clock time rather than the main thread's CPU time.
BENCHMARK(BM_InitValuesLive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InitValuesSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareQCustomPlotLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplotWholeRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplotWholeRangeNoAntialiasing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplotLiveWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertOnePointPerSeries)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Called before QApplication so the benchmark library strips its own flags from argv first.
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The store opens "RECORD.db" in the working folder.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-chart-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    // The temporary folder becomes the working folder so the store's file is created inside it and
    // removed with it.
    QDir::setCurrent(folder.path());

    std::fprintf(stderr, "making %d series of %d points...\n", kSeries, kPoints);
    gSeries = makeSeries();
    TemperatureData* data = TemperatureData::getInstance();
    // The TemperatureData singleton gets the same series that the search benchmark passes
    // directly.
    data->dataMap = gSeries;
    auto chart = std::make_unique<BaseCustomPlot>();
    chart->resize(1864, 904);
    chart->show();
    // Lets the shown chart process its pending events before any timing starts.
    QApplication::processEvents();
    gChart = chart.get();

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double live = reporter.time("BM_InitValuesLive");
    const double search = reporter.time("BM_InitValuesSearch");
    const double bare = reporter.time("BM_BareQCustomPlotLoad");
    const double whole = reporter.time("BM_ReplotWholeRange");
    const double window = reporter.time("BM_ReplotLiveWindow");
    const double plain = reporter.time("BM_ReplotWholeRangeNoAntialiasing");
    // The load summary is printed only when all three timings are positive.
    if (live > 0 && search > 0 && bare > 0)
        std::printf("initValues of %d x %d points: live %.1f ms, search result %.1f ms; %.2fx the bare "
                    "QCustomPlot load (%.1f ms)\n",
                    kSeries, kPoints, live, search, search / bare, bare);
    if (whole > 0 && window > 0)
        std::printf("one replot: whole range %.1f ms (%.1f ms without antialiasing), live 900 s window %.1f ms\n",
                    whole, plain, window);

    // The chart is destroyed before the TemperatureData instance is deleted and its pointer
    // cleared.
    gChart = nullptr;
    chart.reset();
    delete TemperatureData::instance;
    TemperatureData::instance = nullptr;
    return 0;
}
