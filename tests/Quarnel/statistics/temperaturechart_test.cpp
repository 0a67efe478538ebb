// The temperature chart widget, read through QCustomPlot's own state: the
// palette, legend names and filters, loads and the placeholder, live points,
// the live and stopped modes, "还原", the tracer and the selection.
#include <QtCore/QDateTime>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <climits>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "colorbutton.h"
#include "kittest.h"
#include "stationclock.h"
#include "temperaturechardialog.h"
#include "testsupport.h"

namespace {

using qntest::waitFor;

// Fixed clock reading that SetUp installs as the station clock override, so the chart's live
// window and every expected time in these tests are offsets from 14:00:00 on this day.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 0, 0));

// Seconds since the epoch as a double, the unit the x axis keys are compared in below; toTime_t
// gives an unsigned 32-bit count of whole seconds.
double epoch(const QDateTime& t)
{
    return double(t.toTime_t());
}

// `count` points one minute apart from `start`, values from `first` by `step`.
QList<QPointF> points(const QDateTime& start, int count, double first, double step = 1.0)
{
    QList<QPointF> list;
    // Point i lies 60 × i seconds after start with value first + step × i; for example
    // points(kNow, 3, 20) gives 20, 21 and 22 at 14:00, 14:01 and 14:02.
    for (int i = 0; i < count; ++i)
        list.append(QPointF(epoch(start.addSecs(60 * i)), first + step * i));
    return list;
}

// Gives each test its own temperature store and its own chart at a fixed size, on top of the
// screen test base.
class TemperatureChart : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // The override goes in before the chart is built, because a new chart takes its live
        // window from the clock when it is made (the window test below checks kNow − 890 s to kNow
        // + 10 s).
        StationClock::setOverride(kNow);
        // The store is a plain process-wide pointer; each test gets its own.
        TemperatureData::instance = new TemperatureData;
        chart = std::make_unique<BaseCustomPlot>();
        // A fixed widget size keeps the mapping between pixels and coordinates the same from run
        // to run, which the click, press and drag tests depend on.
        chart->resize(1864, 904);
    }
    void TearDown() override
    {
        // The chart goes first because it listens to the store's sigInsertData. The process-wide
        // pointer is then set to null so that nothing reaches a deleted store.
        chart.reset();
        delete TemperatureData::instance;
        TemperatureData::instance = nullptr;
        KitScreenTest::TearDown();
    }

    QCustomPlot* plot() const { return chart->customPlot; }
    QAbstractButton* button(const QString& text) const
    {
        QAbstractButton* b = buttonWithText(plot(), text);
        // This check does not stop the test: a missing button is reported with its text and null
        // is returned to the caller.
        EXPECT_NE(b, nullptr) << text.toStdString();
        return b;
    }
    void show()
    {
        // An ASSERT inside a void helper ends only this helper. The replot after showing lays out
        // the axis rect, so coordToPixel gives real widget pixels.
        ASSERT_TRUE(showActive(chart.get()));
        plot()->replot();
    }
    // The widget pixel of a data point of a graph.
    QPoint pixelOf(double key, double value) const
    {
        // Uses the axes' current ranges, so callers set the ranges and show the chart first. Both
        // coordinates are rounded to the nearest pixel.
        return QPoint(qRound(plot()->xAxis->coordToPixel(key)), qRound(plot()->yAxis->coordToPixel(value)));
    }
    QCPGraph* graphNamed(const QString& name) const
    {
        // Linear search by legend name; it returns the first match, or null when no graph has that
        // name.
        for (int i = 0; i < plot()->graphCount(); ++i)
            if (plot()->graph(i)->name() == name)
                return plot()->graph(i);
        return nullptr;
    }

    std::unique_ptr<BaseCustomPlot> chart;
};

TEST_F(TemperatureChart, PaletteHoldsTenColoursThenRandomOnesBelow255)
{
    const struct
    {
        int index;
        QColor colour;
    } palette[] = {
        {0, QColor(255, 0, 0)},   {1, QColor(0, 255, 0)},  {2, QColor(0, 0, 255)},   {3, QColor(255, 255, 0)},
        {4, QColor(255, 0, 255)}, {5, QColor(0, 255, 255)}, {6, QColor(255, 69, 0)}, {7, QColor(128, 0, 128)},
        {8, QColor(165, 42, 42)}, {9, QColor(255, 128, 193)},
    };
    // Indices 0 to 9 come from a fixed table; each must give exactly this colour.
    for (const auto& row : palette)
        EXPECT_EQ(BaseCustomPlot::getColor(row.index), row.colour) << row.index;

    // 255 would come up about once in 256 draws if the range were 0-255.
    std::srand(7);
    QSet<QRgb> seen;
    // Indices past 9 and negative ones, INT_MIN included, all give random opaque colours with
    // every channel at most 254. Six indices × 600 draws make 3600 colours, and more than 1000 of
    // them must differ.
    for (int index : {10, 11, 64, 1000, -1, INT_MIN}) {
        for (int i = 0; i < 600; ++i) {
            const QColor c = BaseCustomPlot::getColor(index);
            ASSERT_LE(c.red(), 254) << index;
            ASSERT_LE(c.green(), 254) << index;
            ASSERT_LE(c.blue(), 254) << index;
            ASSERT_EQ(c.alpha(), 255);
            seen.insert(c.rgb());
        }
    }
    EXPECT_GT(seen.size(), 1000) << "random colours differ from call to call";

    // A load of twelve series: graphs 10 and 11 take random colours too.
    TemperatureSeries twelve;
    // Keys R:1 to R:12 sort as text (R:1, R:10, R:11, R:12, R:2, …), so graph index i follows that
    // order rather than the ROI number.
    for (int roi = 1; roi <= 12; ++roi)
        twelve.insert(QStringLiteral("C:1_D:1_R:%1").arg(roi), points(kNow, 3, 20));
    chart->initValues(twelve);
    ASSERT_EQ(plot()->graphCount(), 12);
    for (int i = 0; i < 12; ++i) {
        const QColor pen = plot()->graph(i)->pen().color();
        // Colour goes by graph index, not by ROI. Graph 1 shows R:10 here, yet it takes palette
        // colour 1.
        if (i < 10) {
            EXPECT_EQ(pen, BaseCustomPlot::getColor(i)) << i;
        } else {
            EXPECT_LE(qMax(pen.red(), qMax(pen.green(), pen.blue())), 254) << i;
        }
    }
}

TEST_F(TemperatureChart, KeysNameTheLegendAndPassTheFilters)
{
    const struct
    {
        const char* key;
        const char* legend;
        bool all;     // filter 0, 0, 0
        bool cam2;    // camera 2 only
        bool d3r4;    // detection 3 and ROI 4
    } rows[] = {
        {"C:2_D:3_R:4", "相机:2_检测:3_区域:4", true, true, true},
        {"C:1_D:3_R:4", "相机:1_检测:3_区域:4", true, false, true},
        {"C:2_D:1_R:10", "相机:2_检测:1_区域:10", true, true, false},
        {"C:x_D:3_R:4", "相机:0_检测:3_区域:4", true, false, true},   // no number: camera 0
        {"C:2_D:3", "undefine", false, false, false},                 // two parts
        {"C:2_D3_R:4", "undefine", false, false, false},              // a part without ":"
        {"", "undefine", false, false, false},
        {"C:2_D:3_R:4_X:9", "相机:2_检测:3_区域:4", true, true, true},  // extra parts ignored
        {"C:2:7_D:3_R:4", "相机:2_检测:3_区域:4", true, true, true},    // second piece counts
    };
    // A key parses as three "_"-separated parts, each read from its second ":" piece, and a piece
    // that is not a number reads as 0. Keys that fail the parse are named "undefine" and fail
    // every filter, the all-zero one included.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromUtf8(row.key);
        EXPECT_EQ(BaseCustomPlot::getLegendName(key), QString::fromUtf8(row.legend));
        // A filter number of 0 matches any value; a non-zero number must equal the parsed number.
        EXPECT_EQ(BaseCustomPlot::checkKey(key, 0, 0, 0), row.all);
        EXPECT_EQ(BaseCustomPlot::checkKey(key, 2, 0, 0), row.cam2);
        EXPECT_EQ(BaseCustomPlot::checkKey(key, 0, 3, 4), row.d3r4);
    }
}

TEST_F(TemperatureChart, NewChartShowsTheLiveWindowWithTracerHiddenAndPanning)
{
    // The live window spans 900 s: from 890 s before now to 10 s after it.
    EXPECT_EQ(chart->xRangeStart, kNow.addSecs(-890));
    EXPECT_EQ(chart->xRangeEnd, kNow.addSecs(10));
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().lower, epoch(kNow.addSecs(-890)));
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().upper, epoch(kNow.addSecs(10)));
    EXPECT_EQ(plot()->yAxis->label(), QStringLiteral("温度°C"));
    EXPECT_FALSE(plot()->xAxis->grid()->visible());
    EXPECT_TRUE(plot()->yAxis->grid()->visible());
    EXPECT_NE(qSharedPointerDynamicCast<QCPAxisTickerDateTime>(plot()->xAxis->ticker()), nullptr);

    for (const char* text : {"实时", "还原", "区域移动", "隐藏标签"})
        EXPECT_NE(buttonWithText(plot(), QString::fromUtf8(text)), nullptr) << text;
    EXPECT_TRUE(chart->realTimeButton->isChecked());
    EXPECT_EQ(chart->plotMode, PLOT_REALTIME);
    // The new chart is in live mode, but its scroll timer has not started yet; startScroll or the
    // live button starts it (see the search test).
    EXPECT_FALSE(chart->scrollTimer->isActive());
    EXPECT_FALSE(chart->tracer->visible());
    EXPECT_FALSE(chart->tracerLabel->visible());
    // The default is panning by drag, with no selection rectangle; the area button switches this
    // (see the last test).
    EXPECT_EQ(plot()->selectionRectMode(), QCP::srmNone);
    EXPECT_EQ(plot()->interactions(),
              QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectLegend);

    // The legend sits in its own column left of the plot.
    EXPECT_EQ(plot()->plotLayout()->element(0, 0), plot()->legend);
    EXPECT_EQ(plot()->plotLayout()->element(0, 1), plot()->axisRect());
    EXPECT_EQ(plot()->axisRect()->margins(), QMargins(60, 30, 20, 30));
    // The extremes start at opposite ends of the double range, so the first loaded or inserted
    // point sets both of them.
    EXPECT_EQ(chart->minValue, std::numeric_limits<double>::max());
    EXPECT_EQ(chart->maxValue, -std::numeric_limits<double>::max());

    // Presses do not move the tracer, even onto a graph it may follow.
    chart->initValues({{"C:1_D:1_R:1", points(kNow.addSecs(-600), 10, 20)}});
    ASSERT_EQ(chart->shownGraphs, QList<int>({0}));
    // Tracer presses stay off until the "隐藏标签" button is clicked (see the tracer test), so this
    // press leaves the tracer hidden.
    QTest::mousePress(plot(), Qt::LeftButton, {}, plot()->rect().center());
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, plot()->rect().center());
    EXPECT_FALSE(chart->tracer->visible());
}

TEST_F(TemperatureChart, LoadMakesOneGraphPerNonEmptySeriesInKeyOrder)
{
    TemperatureSeries series;
    series.insert("C:1_D:1_R:2", points(kNow, 5, 20));
    series.insert("C:1_D:1_R:10", points(kNow, 4, 40));
    // An empty series gets no graph and no entry in seriesGraphs, and it does not shift the
    // indices of the others.
    series.insert("C:2_D:1_R:1", {});
    chart->initValues(series);

    ASSERT_EQ(plot()->graphCount(), 2);
    EXPECT_TRUE(chart->hasSeries);
    // Keys sort as text: R:10 before R:2.
    EXPECT_EQ(chart->seriesGraphs.value("C:1_D:1_R:10"), 0);
    EXPECT_EQ(chart->seriesGraphs.value("C:1_D:1_R:2"), 1);
    EXPECT_FALSE(chart->seriesGraphs.contains("C:2_D:1_R:1"));
    EXPECT_EQ(chart->shownGraphs, QList<int>({0, 1}));
    // graphCount counts only the graphs that were made: 2 of the 3 keys.
    EXPECT_EQ(chart->graphCount, 2);
    EXPECT_EQ(plot()->graph(0)->name(), QStringLiteral("相机:1_检测:1_区域:10"));
    EXPECT_EQ(plot()->graph(0)->dataCount(), 4);
    EXPECT_EQ(plot()->graph(1)->dataCount(), 5);
    // Graph 1 holds R:2 and takes palette colour 1.
    EXPECT_EQ(plot()->graph(1)->pen().color(), QColor(0, 255, 0));
    EXPECT_EQ(plot()->graph(0)->lineStyle(), QCPGraph::lsLine);
    // The last graph's ranges win.
    EXPECT_DOUBLE_EQ(plot()->yAxis->range().lower, 20);
    // The R:2 series holds values 20 to 24, and the axis range matches that data exactly, without
    // the 1.1 widening that restore uses.
    EXPECT_DOUBLE_EQ(plot()->yAxis->range().upper, 24);

    // The legend becomes visible once real series are loaded; compare the placeholder case below.
    chart->setLegendVisible();
    EXPECT_TRUE(plot()->legend->visible());
}

TEST_F(TemperatureChart, EmptyLoadShowsThePlaceholderUntilTheFirstLivePoints)
{
    chart->initValues(TemperatureSeries{{"C:1_D:1_R:1", {}}});
    chart->setLegendVisible();
    ASSERT_EQ(plot()->graphCount(), 1);
    // A load where every series is empty leaves one placeholder graph with no data. hasSeries
    // stays false, so setLegendVisible keeps the legend hidden.
    EXPECT_EQ(plot()->graph(0)->name(), QStringLiteral("相机:0_没有检测_区域:0"));
    EXPECT_EQ(plot()->graph(0)->dataCount(), 0);
    EXPECT_FALSE(chart->hasSeries);
    EXPECT_FALSE(plot()->legend->visible());

    // The store announces new points: the placeholder goes, graphs count from 0.
    TemperatureSeries fresh{{"C:3_D:2_R:1", points(kNow, 1, 31)}, {"C:3_D:2_R:2", points(kNow, 1, 32)}};
    // Sender and chart live on the same thread, so the chart's slot has run by the time emit
    // returns.
    emit TemperatureData::instance->sigInsertData(fresh);
    ASSERT_EQ(plot()->graphCount(), 2);
    EXPECT_TRUE(chart->hasSeries);
    EXPECT_EQ(plot()->graph(0)->name(), QStringLiteral("相机:3_检测:2_区域:1"));
    EXPECT_EQ(chart->seriesGraphs.value("C:3_D:2_R:2"), 1);
    // The placeholder is removed, so numbering and the palette start again at 0: graph 1 gets
    // colour 1.
    EXPECT_EQ(plot()->graph(1)->pen().color(), QColor(0, 255, 0));
    EXPECT_TRUE(chart->shownGraphs.isEmpty()) << "live graphs wait for the next filter or reload";

    // More points of a known key are appended to its graph, in every mode.
    chart->displayMode(PLOT_SEARCH);
    emit TemperatureData::instance->sigInsertData({{"C:3_D:2_R:1", points(kNow.addSecs(60), 2, 33)}});
    EXPECT_EQ(plot()->graphCount(), 2);
    EXPECT_EQ(plot()->graph(0)->dataCount(), 3);
    // Two points of 33 and 34 are appended at +60 s and +120 s after the first 31, giving 3 points
    // that end at 34.
    EXPECT_DOUBLE_EQ((plot()->graph(0)->data()->end() - 1)->value, 34);
    chart->setLegendVisible();
    EXPECT_TRUE(plot()->legend->visible());
}

TEST_F(TemperatureChart, FilterShowsOnlyMatchingGraphsAndHidesTheTracer)
{
    TemperatureSeries series;
    // "bad" fails every filter, the 0/0/0 one included, so its graph stays hidden in every row of
    // the table below.
    for (const char* key : {"C:1_D:1_R:1", "C:1_D:2_R:1", "C:2_D:1_R:1", "C:2_D:2_R:3", "bad"})
        series.insert(QString::fromLatin1(key), points(kNow, 3, 20));
    chart->initValues(series);

    const struct
    {
        int camera, detect, roi;
        QStringList shown;
    } rows[] = {
        {0, 0, 0, {"C:1_D:1_R:1", "C:1_D:2_R:1", "C:2_D:1_R:1", "C:2_D:2_R:3"}},
        {2, 0, 0, {"C:2_D:1_R:1", "C:2_D:2_R:3"}},
        {0, 2, 0, {"C:1_D:2_R:1", "C:2_D:2_R:3"}},
        {0, 0, 3, {"C:2_D:2_R:3"}},
        {1, 2, 1, {"C:1_D:2_R:1"}},
        {3, 0, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.camera << "/" << row.detect << "/" << row.roi);
        // The tracer is made visible first, so each row shows that hideSeries hides it.
        chart->tracer->setVisible(true);
        chart->hideSeries(row.camera, row.detect, row.roi);
        EXPECT_FALSE(chart->tracer->visible());
        EXPECT_FALSE(chart->tracerLabel->visible());
        QList<int> expected;
        // shownGraphs is expected in seriesGraphs order, which is key order.
        for (auto it = chart->seriesGraphs.cbegin(); it != chart->seriesGraphs.cend(); ++it) {
            const bool on = row.shown.contains(it.key());
            EXPECT_EQ(plot()->graph(it.value())->visible(), on) << it.key().toStdString();
            if (on)
                expected.append(it.value());
        }
        EXPECT_EQ(chart->shownGraphs, expected);
    }
}

TEST_F(TemperatureChart, RestoreBringsBackTheRangeAndFitsTheVisibleGraphs)
{
    const QDateTime from = kNow.addSecs(-3600);
    chart->initValues({{"C:1_D:1_R:1", points(from, 11, 20)},  // 20 .. 30
                       {"C:2_D:1_R:1", points(from, 3, 100)}});
    // The camera 1 filter hides camera 2's series, whose values run from 100 to 102, so restore
    // fits y to camera 1's graph only.
    chart->hideSeries(1, 0, 0);
    // resetDateTime sets the x range that "还原" later returns to.
    chart->resetDateTime(from, kNow);

    // As after a pan and a zoom.
    plot()->xAxis->setRange(1, 2);
    plot()->yAxis->setRange(-500, -400);
    QTest::mouseClick(button("还原"), Qt::LeftButton);

    EXPECT_DOUBLE_EQ(plot()->xAxis->range().lower, epoch(from));
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().upper, epoch(kNow));
    // Only the visible graph, widened by 1.1 about its centre.
    EXPECT_NEAR(plot()->yAxis->range().lower, 19.5, 1e-9);
    // Values 20 to 30 have centre 25 and half-width 5 × 1.1 = 5.5, which gives 19.5 to 30.5.
    EXPECT_NEAR(plot()->yAxis->range().upper, 30.5, 1e-9);
}

TEST_F(TemperatureChart, SearchStopsScrollingAndTheLiveButtonReloadsTheStore)
{
    chart->startScroll();
    chart->displayMode(PLOT_SEARCH);
    EXPECT_FALSE(chart->scrollTimer->isActive());
    EXPECT_FALSE(chart->realTimeButton->isChecked());
    // While unchecked, the live button reads "暂停".
    EXPECT_EQ(chart->realTimeButton->text(), QStringLiteral("暂停"));
    EXPECT_EQ(chart->plotMode, PLOT_PAUSE) << "unchecking the live button ends in the pause mode";

    // The live button reloads from the store's dataMap, not from any earlier load.
    TemperatureData::instance->dataMap = {{"C:1_D:1_R:1", points(kNow.addSecs(-120), 3, 25)}};
    QTest::mouseClick(chart->realTimeButton, Qt::LeftButton);
    EXPECT_EQ(chart->plotMode, PLOT_REALTIME);
    EXPECT_TRUE(chart->scrollTimer->isActive());
    // The scroll timer ticks every 1000 ms.
    EXPECT_EQ(chart->scrollTimer->interval(), 1000);
    EXPECT_EQ(chart->realTimeButton->text(), QStringLiteral("实时"));
    ASSERT_EQ(plot()->graphCount(), 1);
    EXPECT_EQ(plot()->graph(0)->dataCount(), 3);
    EXPECT_TRUE(plot()->legend->visible());
    // The extremes come from the reloaded points 25, 26 and 27.
    EXPECT_EQ(chart->minValue, 25);
    EXPECT_EQ(chart->maxValue, 27);

    // A tick moves the window with the clock.
    StationClock::advance(30000);
    // After the clock moves on 30 000 ms, the next tick shifts the window end from +10 s to +40 s
    // and the start from −890 s to −860 s, so the width stays 900 s. The wait allows up to 3 s for
    // that tick.
    ASSERT_TRUE(waitFor([&] { return chart->xRangeEnd == kNow.addSecs(40); }, 3000));
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().lower, epoch(kNow.addSecs(-860)));

    // Unchecking the button by hand pauses.
    QTest::mouseClick(chart->realTimeButton, Qt::LeftButton);
    EXPECT_EQ(chart->plotMode, PLOT_PAUSE);
    EXPECT_FALSE(chart->scrollTimer->isActive());
}

TEST_F(TemperatureChart, NewExtremesRescaleOnlyTheLiveChart)
{
    chart->initValues({{"C:1_D:1_R:1", points(kNow, 3, 20)}});
    chart->setXYRange();
    const QCPRange before = plot()->yAxis->range();

    // A paused chart still records new extremes (maxValue becomes 90) but leaves its axis alone.
    chart->displayMode(PLOT_PAUSE);
    emit TemperatureData::instance->sigInsertData({{"C:1_D:1_R:1", {QPointF(epoch(kNow.addSecs(300)), 90)}}});
    EXPECT_EQ(plot()->yAxis->range(), before);
    EXPECT_EQ(chart->maxValue, 90);

    chart->plotMode = PLOT_REALTIME;  // as live, without a reload
    // The new low of −10 lies outside the known 20 to 90, so the live chart fits y to −10 to 90:
    // centre 40, half-width 50 × 1.1 = 55.
    emit TemperatureData::instance->sigInsertData({{"C:1_D:1_R:1", {QPointF(epoch(kNow.addSecs(360)), -10)}}});
    EXPECT_NEAR(plot()->yAxis->range().lower, 40 - 55, 1e-9);  // -10 .. 90 widened by 1.1
    EXPECT_NEAR(plot()->yAxis->range().upper, 40 + 55, 1e-9);

    // Inside the known extremes: no rescale.
    plot()->yAxis->setRange(0, 1);
    // 50 lies between the known extremes −10 and 90, so the hand-set range stays.
    emit TemperatureData::instance->sigInsertData({{"C:1_D:1_R:1", {QPointF(epoch(kNow.addSecs(420)), 50)}}});
    EXPECT_EQ(plot()->yAxis->range(), QCPRange(0, 1));
}

TEST_F(TemperatureChart, PressMovesTheTracerAlongTheSelectedGraph)
{
    // Graph 0 (R:1) rises from 20 to 30 over 100 s; graph 1 (R:2) stays flat at 50.
    chart->initValues({{"C:1_D:1_R:1", {QPointF(epoch(kNow), 20), QPointF(epoch(kNow.addSecs(100)), 30)}},
                       {"C:1_D:1_R:2", {QPointF(epoch(kNow), 50), QPointF(epoch(kNow.addSecs(100)), 50)}}});
    chart->resetDateTime(kNow.addSecs(-10), kNow.addSecs(110));
    chart->setXYRange();
    show();

    // The click turns tracer presses on, shows the tracer and changes the button text to "显示标签".
    QTest::mouseClick(button("隐藏标签"), Qt::LeftButton);
    EXPECT_NE(buttonWithText(plot(), QStringLiteral("显示标签")), nullptr);
    EXPECT_TRUE(chart->tracer->visible());

    // Select graph 1 by a click on its line; the tracer then follows it.
    const QPoint onSecond = pixelOf(epoch(kNow.addSecs(50)), 50);
    QTest::mouseClick(plot(), Qt::LeftButton, {}, onSecond);
    ASSERT_EQ(chart->selectedGraph, 1);
    // The whole graph is selected: data range 0 to 2 covers both of its points. It is drawn with a
    // gold pen 3 px wide and marked in the legend.
    EXPECT_EQ(plot()->graph(1)->selection(), QCPDataSelection(QCPDataRange(0, 2)));
    EXPECT_EQ(plot()->graph(1)->selectionDecorator()->pen().color(), QColor(255, 215, 0));
    EXPECT_DOUBLE_EQ(plot()->graph(1)->selectionDecorator()->pen().widthF(), 3.0);
    EXPECT_TRUE(plot()->legend->itemWithPlottable(plot()->graph(1))->selected());

    // Now select graph 0 and press half-way along it.
    QTest::mouseClick(plot(), Qt::LeftButton, {}, pixelOf(epoch(kNow.addSecs(50)), 25));
    ASSERT_EQ(chart->selectedGraph, 0);
    const QPoint half = pixelOf(epoch(kNow.addSecs(50)), 0);
    // The press is at pixel row 100 and only its x counts. The tracer goes onto the selected graph
    // at that key and interpolates 20 to 30 to about 25.
    QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    EXPECT_EQ(chart->tracer->graph(), plot()->graph(0));
    EXPECT_TRUE(chart->tracer->visible());
    EXPECT_TRUE(chart->tracerLabel->visible());
    const double key = chart->tracer->position->key();
    // The tolerance of 1 s covers pixel rounding of the press position.
    EXPECT_NEAR(key, epoch(kNow.addSecs(50)), 1.0);
    EXPECT_NEAR(chart->tracer->position->value(), 25, 0.2);
    // The label is built from the tracer's own key and value, so the expected text uses them too.
    const QString date = QDateTime::fromTime_t(uint(key)).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(chart->tracerLabel->text(),
              QStringLiteral("日期:%1\n温度:%2").arg(date).arg(chart->tracer->position->value()));

    // Filtered out, the selected graph takes the tracer away.
    chart->hideSeries(0, 0, 2);
    QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    EXPECT_FALSE(chart->tracer->visible());
    EXPECT_FALSE(chart->tracerLabel->visible());

    // Checking the label button again stops the presses.
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    // The open press is released first. Clicking "显示标签" then turns tracer presses off, and
    // clearing the filter does not turn them back on.
    QTest::mouseClick(button("显示标签"), Qt::LeftButton);
    chart->hideSeries(0, 0, 0);
    QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(half.x(), 100));
    EXPECT_FALSE(chart->tracer->visible()) << "presses no longer reach the tracer";
}

// A reload with fewer graphs used to leave the old selection listed: a press
// then showed the tracer on no graph at its old place.
TEST_F(TemperatureChart, ReloadForgetsTheTracersOldGraphs)
{
    TemperatureSeries three;
    for (int roi = 1; roi <= 3; ++roi)
        three.insert(QStringLiteral("C:1_D:1_R:%1").arg(roi), points(kNow, 3, 10 * roi));
    chart->initValues(three);
    // Set by hand to the last index before the clear.
    chart->selectedGraph = 2;

    // clearAll empties the graphs and both index lists and resets the selection to 0. It leaves
    // graphCount at 3 until the next load.
    chart->clearAll();
    EXPECT_EQ(plot()->graphCount(), 0);
    EXPECT_TRUE(chart->seriesGraphs.isEmpty());
    EXPECT_TRUE(chart->shownGraphs.isEmpty());
    EXPECT_EQ(chart->selectedGraph, 0);
    EXPECT_EQ(chart->graphCount, 3) << "the next load sets it";

    chart->initValues({{"C:1_D:1_R:1", points(kNow, 3, 10)}});
    EXPECT_EQ(chart->shownGraphs, QList<int>({0}));
    chart->resetDateTime(kNow.addSecs(-10), kNow.addSecs(200));
    chart->setXYRange();
    show();
    QTest::mouseClick(button("隐藏标签"), Qt::LeftButton);
    // At +60 s the only series reads 11 (10, 11, 12 one minute apart); the pixel row 100 is
    // ignored as before.
    const QPoint at = pixelOf(epoch(kNow.addSecs(60)), 11);
    QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(at.x(), 100));
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(at.x(), 100));
    EXPECT_EQ(chart->tracer->graph(), plot()->graph(0));
    EXPECT_NEAR(chart->tracer->position->value(), 11, 0.2);

    // The live reload forgets them as well.
    chart->selectedGraph = 5;
    // Stale index 5 is planted by hand. initValues() with no argument reloads from the store's
    // dataMap and rebuilds both lists.
    chart->shownGraphs.append(5);
    TemperatureData::instance->dataMap = {{"C:1_D:1_R:1", points(kNow, 2, 10)}};
    chart->initValues();
    EXPECT_EQ(chart->shownGraphs, QList<int>({0}));
    EXPECT_EQ(chart->selectedGraph, 0);
}

TEST_F(TemperatureChart, AreaButtonSwitchesBetweenPanningAndZoomingByRectangle)
{
    // 100 points, one a minute, rising by 0.1 each, in a window that spans exactly those 99
    // minutes.
    chart->initValues({{"C:1_D:1_R:1", points(kNow, 100, 20, 0.1)}});
    chart->resetDateTime(kNow, kNow.addSecs(99 * 60));
    chart->setXYRange();
    show();

    // The button text changes to "区域放大" and the chart switches to zooming by rectangle.
    QTest::mouseClick(button("区域移动"), Qt::LeftButton);
    EXPECT_EQ(plot()->selectionRectMode(), QCP::srmZoom);
    ASSERT_NE(buttonWithText(plot(), QStringLiteral("区域放大")), nullptr);

    // A drag draws the dashed rectangle and zooms into it.
    const QCPRange before = plot()->xAxis->range();
    // The drag spans 400 × 200 px around the centre of the axis rect.
    const QPoint a = plot()->axisRect()->center() - QPoint(200, 100);
    const QPoint b = plot()->axisRect()->center() + QPoint(200, 100);
    // The key under the drag's left edge is the expected new lower bound.
    const double left = plot()->xAxis->pixelToCoord(a.x());
    QTest::mousePress(plot(), Qt::LeftButton, {}, a);
    // A move event built by hand carries the held left button while the rectangle is dragged.
    QMouseEvent move(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot(), &move);
    EXPECT_EQ(plot()->selectionRect()->pen().style(), Qt::DashLine);
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, b);
    // A 400 px drag must leave less than half of the earlier x range.
    EXPECT_LT(plot()->xAxis->range().size(), before.size() * 0.5);
    EXPECT_NEAR(plot()->xAxis->range().lower, left, before.size() / 1000);

    // A second click returns the chart to panning and restores the "区域移动" text.
    QTest::mouseClick(button("区域放大"), Qt::LeftButton);
    EXPECT_EQ(plot()->selectionRectMode(), QCP::srmNone);
    EXPECT_NE(buttonWithText(plot(), QStringLiteral("区域移动")), nullptr);
}

}  // namespace
