/*
 * Draws temperature series from the TemperatureData singleton as one QCustomPlot line graph per
 * key, with seriesGraphs mapping each key to its graph index. The constructor builds the axes,
 * legend, tracer and four buttons, then runs selectData, setXYRange, setLegendPos and both button
 * handlers once, in that order. In the live mode a one-second timer slides the x window to the
 * clock, and slotInsertData appends new points to existing graphs or adds graphs for new keys
 * while widening minValue and maxValue. Loads rebuild every graph, and shownGraphs lists the graph
 * indices the tracer may follow.
 */
#include "basecustomplot.h"

#include <cstdlib>
#include <limits>

#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>

#include <qcustomplot.h>

#include "colorbutton.h"
#include "stationclock.h"
#include "temperaturedata.h"

namespace {

// The live window: 890 s back and 10 s ahead of now.
constexpr int kWindowBackSeconds = 890;
constexpr int kWindowAheadSeconds = 10;
// Period of slotRealTimeData in the live mode; each tick recomputes the whole window from the
// clock rather than shifting it.
constexpr int kScrollMs = 1000;
constexpr int kChartFontPixels = 20;
// Factor scaleRange applies around the range centre after the y axis fits the data: a fitted
// 20..30 becomes 19.5..30.5.
constexpr double kYMargin = 1.1;

const QColor kAxisColor(112, 112, 112);
// Also the highlight pen of a selected graph and its selected legend text.
const QColor kTracerColor(255, 215, 0);

QFont chartFont()
{
    QFont font;
    font.setPixelSize(kChartFontPixels);
    return font;
}

QPen solidPen(const QColor& color, double width)
{
    // Square caps and bevel joins, shared by the axes and the selection highlight.
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The points of one series as the two vectors QCPGraph takes.
void splitPoints(const QList<QPointF>& points, QVector<double>* keys, QVector<double>* values)
{
    // Both vectors end with exactly one entry per point, in the list's order.
    keys->reserve(points.size());
    values->reserve(points.size());
    for (const QPointF& p : points) {
        keys->append(p.x());
        values->append(p.y());
    }
}

ColorButton* chartButton(const QString& text, QCustomPlot* plot, int x, int y)
{
    // Parented to the plot, so the position is in plot pixels and the plot owns the button; the
    // calls place the four buttons in two rows of two.
    auto* button = new ColorButton(text, plot, 2);
    button->setFixedSize(100, 40);
    button->move(x, y);
    return button;
}

}  // namespace

BaseCustomPlot::BaseCustomPlot(QWidget* parent)
    : QWidget(parent)
    , minValue(std::numeric_limits<double>::max())
    , maxValue(-std::numeric_limits<double>::max())
{
    // Connected before any graph exists; slotInsertData handles the plot that still shows only the
    // placeholder.
    connect(TemperatureData::getInstance(), &TemperatureData::sigInsertData, this, &BaseCustomPlot::slotInsertData);

    const QDateTime now = StationClock::currentDateTime();
    // Keys are seconds since the epoch, so the first window spans 900 s around the construction
    // time.
    xRangeStart = now.addSecs(-kWindowBackSeconds);
    xRangeEnd = now.addSecs(kWindowAheadSeconds);
    const QFont font = chartFont();

    customPlot = new QCustomPlot(this);
    // With a single colour stop the gradient paints the whole background in that colour.
    QLinearGradient background;
    background.setColorAt(0, QColor(38, 46, 52));
    customPlot->setBackground(QBrush(background));
    // selectData later replaces these flags with a set that also allows selection.
    customPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    const QPen axisPen = solidPen(kAxisColor, 1.0);
    for (QCPAxis* axis : {customPlot->xAxis, customPlot->yAxis}) {
        axis->setBasePen(axisPen);
        axis->setTickPen(axisPen);
        axis->setTickLabelFont(font);
        axis->setTickLabelColor(Qt::white);
        axis->setSubTicks(false);
        axis->setLabelColor(Qt::white);
    }
    customPlot->yAxis->setLabel(tr("温度°C"));

    customPlot->legend->setBrush(QColor(255, 255, 255, 0));
    customPlot->legend->setBorderPen(Qt::NoPen);
    customPlot->legend->setFont(font);
    customPlot->legend->setTextColor(Qt::white);
    // Twenty ROIs of one camera still fit above the buttons.
    customPlot->legend->setRowSpacing(0);
    // Visible from the start; setLegendVisible hides it while no real series is loaded.
    customPlot->legend->setVisible(true);

    // The date-time ticker reads keys as seconds since the epoch, the same unit toTime_t gives.
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ticker->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    customPlot->xAxis->setTicker(ticker);
    customPlot->xAxis->grid()->setVisible(false);

    // Not bound to any graph until mouseMove1 runs; applyLabel(true) hides it at start.
    tracer = new QCPItemTracer(customPlot);
    tracer->setPen(QPen(kTracerColor));
    tracer->setBrush(kTracerColor);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(5);

    tracerLabel = new QCPItemText(customPlot);
    tracerLabel->setLayer(QStringLiteral("overlay"));
    tracerLabel->setFont(font);
    tracerLabel->setColor(Qt::white);
    tracerLabel->setPadding(QMargins(5, 5, 5, 5));
    tracerLabel->setBrush(QColor(112, 112, 112, 112));
    tracerLabel->setPositionAlignment(Qt::AlignBottom);
    // Anchored to the tracer, so the label moves with it; bottom alignment puts the text above the
    // point.
    tracerLabel->position->setParentAnchor(tracer->position);

    // Its toggled signal is the path into displayMode, both from the user and from displayMode
    // itself.
    realTimeButton = chartButton(tr("实时"), customPlot, 10, 600);
    realTimeButton->setCheckable(true);
    realTimeButton->setChecked(true);
    connect(realTimeButton, &QPushButton::toggled, this,
            [this](bool checked) { displayMode(checked ? PLOT_REALTIME : PLOT_PAUSE); });

    ColorButton* restoreButton = chartButton(tr("还原"), customPlot, 120, 600);
    // Reapplies the stored window and refits y, undoing any drag or wheel zoom.
    connect(restoreButton, &QPushButton::clicked, this, [this] { setXYRange(); });

    // These two captions stay Chinese in every language.
    ColorButton* areaButton = chartButton(QStringLiteral("区域移动"), customPlot, 10, 650);
    areaButton->setCheckable(true);
    areaButton->setChecked(true);
    // Checked: dragging pans and the rubber band is off; unchecked: a dragged rectangle zooms. Run
    // once below to set the start mode and caption.
    auto applyArea = [this, areaButton](bool checked) {
        customPlot->setSelectionRectMode(checked ? QCP::srmNone : QCP::srmZoom);
        areaButton->setText(checked ? QStringLiteral("区域移动") : QStringLiteral("区域放大"));
    };
    connect(areaButton, &QPushButton::toggled, this, applyArea);

    ColorButton* labelButton = chartButton(QStringLiteral("隐藏标签"), customPlot, 120, 650);
    labelButton->setCheckable(true);
    labelButton->setChecked(true);
    // Checked hides the tracer and drops every mousePress connection on the plot; unchecked
    // connects mouseMove1, so a click places the tracer. Disconnecting first keeps repeated
    // toggles from stacking connections.
    auto applyLabel = [this, labelButton](bool checked) {
        setTracerVisible(!checked);
        disconnect(customPlot, &QCustomPlot::mousePress, nullptr, nullptr);
        if (!checked)
            connect(customPlot, &QCustomPlot::mousePress, this, &BaseCustomPlot::mouseMove1);
        labelButton->setText(checked ? QStringLiteral("隐藏标签") : QStringLiteral("显示标签"));
    };
    connect(labelButton, &QPushButton::toggled, this, applyLabel);

    // Not started here; startScroll in displayMode(PLOT_REALTIME) starts it.
    scrollTimer = new QTimer(this);
    connect(scrollTimer, &QTimer::timeout, this, &BaseCustomPlot::slotRealTimeData);

    selectData();
    setXYRange();
    // Each call inserts another layout column, so it runs once, here.
    setLegendPos();
    applyArea(true);
    applyLabel(true);

    setObjectName(QStringLiteral("wgt"));
    setStyleSheet(QStringLiteral("QWidget#wgt{border: 2px solid #707070;}"));
}

BaseCustomPlot::~BaseCustomPlot() = default;

// Indices 0 to 9 get fixed colours; any other index gets a new random colour on every call, with
// each channel in 0..254, so such a graph changes colour on each reload.
QColor BaseCustomPlot::getColor(int index)
{
    static const QColor kPalette[] = {
        QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),    QColor(255, 255, 0),  QColor(255, 0, 255),
        QColor(0, 255, 255), QColor(255, 69, 0),  QColor(128, 0, 128),  QColor(165, 42, 42), QColor(255, 128, 193),
    };
    constexpr int kPaletteSize = int(sizeof(kPalette) / sizeof(kPalette[0]));
    if (index >= 0 && index < kPaletteSize)
        return kPalette[index];
    // Evaluated one by one so red, green and blue draw in that order.
    const int red = std::rand() % 255;
    const int green = std::rand() % 255;
    const int blue = std::rand() % 255;
    return QColor(red, green, blue, 255);
}

void BaseCustomPlot::startScroll()
{
    scrollTimer->start(kScrollMs);
}

void BaseCustomPlot::stopScroll()
{
    scrollTimer->stop();
}

void BaseCustomPlot::setXYRange()
{
    // Converts the stored window to epoch seconds, the x keys of every graph.
    customPlot->xAxis->setRange(xRangeStart.toTime_t(), xRangeEnd.toTime_t());
    rescaleY();
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::setLegendVisible()
{
    // seriesGraphs excludes the placeholder, so a plot with nothing loaded shows no legend.
    customPlot->legend->setVisible(!seriesGraphs.isEmpty());
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::setTracerVisible(bool visible)
{
    tracer->setVisible(visible);
    tracerLabel->setVisible(visible);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::resetDateTime(const QDateTime& start, const QDateTime& end)
{
    // Only stored; the axes change at the next setXYRange, and in the live mode the next timer
    // tick overwrites both.
    xRangeStart = start;
    xRangeEnd = end;
}

void BaseCustomPlot::setLegendPos()
{
    QCPAxisRect* rect = customPlot->axisRect();
    rect->setAutoMargins(QCP::msNone);
    // Fixed margins replace automatic ones so the axis rectangle keeps one size whatever the tick
    // labels.
    rect->setMargins(QMargins(60, 30, 20, 30));
    customPlot->plotLayout()->insertColumn(0);
    // The new column 0 takes the legend; a near-zero stretch leaves almost all the width to the
    // plot.
    customPlot->plotLayout()->setColumnStretchFactor(0, 0.001);
    // addElement takes the legend out of the axis rectangle's inset layout.
    customPlot->plotLayout()->addElement(0, 0, customPlot->legend);
    customPlot->legend->setMargins(QMargins(10, 15, 10, 300));
}

void BaseCustomPlot::selectData()
{
    // Adds selection of graphs and legend items; selectedShow reacts to the user's selection
    // changes.
    customPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectLegend);
    customPlot->legend->setSelectableParts(QCPLegend::spItems);
    customPlot->legend->setSelectedIconBorderPen(Qt::NoPen);
    customPlot->selectionRect()->setPen(QPen(QBrush(Qt::black), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    customPlot->selectionRect()->setBrush(QColor(50, 0, 100, 0));
    // Off by default; applyArea turns on rectangle zoom when the area button is unchecked.
    customPlot->setSelectionRectMode(QCP::srmNone);
    connect(customPlot, &QCustomPlot::selectionChangedByUser, this, &BaseCustomPlot::selectedShow);
}

bool BaseCustomPlot::parseKey(const QString& key, int* camera, int* detect, int* roi)
{
    // Only the first three '_' parts count and each takes the text after its first ':':
    // "a:2_b:1_c:5" gives camera 2, detection 1, ROI 5; extra parts are ignored.
    const QStringList parts = key.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QStringList pieces = parts.at(i).split(QLatin1Char(':'));
        if (pieces.size() < 2)
            return false;
        numbers[i] = pieces.at(1).toInt(nullptr, 10);  // no number reads as 0
    }
    *camera = numbers[0];
    *detect = numbers[1];
    *roi = numbers[2];
    return true;
}

QString BaseCustomPlot::getLegendName(const QString& key)
{
    int camera = 0, detect = 0, roi = 0;
    if (!parseKey(key, &camera, &detect, &roi))
        return QStringLiteral("undefine");
    return tr("相机:%1_检测:%2_区域:%3")
        .arg(QString::number(camera), QString::number(detect), QString::number(roi));
}

bool BaseCustomPlot::checkKey(const QString& key, int camera, int detect, int roi)
{
    int c = 0, d = 0, r = 0;
    if (!parseKey(key, &c, &d, &r))
        return false;
    // Zero is a wildcard: (2, 0, 0) matches every key of camera 2. A key that fails to parse never
    // matches.
    return (camera == 0 || camera == c) && (detect == 0 || detect == d) && (roi == 0 || roi == r);
}

void BaseCustomPlot::clearAll()
{
    // graphCount is left as it is; each initValues sets it back to 0.
    customPlot->clearGraphs();
    seriesGraphs.clear();
    // The tracer's choices named graphs that are gone; a reload lists them anew.
    shownGraphs.clear();
    selectedGraph = 0;
}

void BaseCustomPlot::displayMode(PLOT_MODE mode)
{
    plotMode = mode;
    // Unchecking runs the live button's handler, which calls this again with
    // PLOT_PAUSE; the rest follows the mode that call left.
    realTimeButton->setChecked(mode == PLOT_REALTIME);
    if (plotMode != PLOT_REALTIME) {
        realTimeButton->setText(tr("暂停"));
        stopScroll();
        return;
    }
    realTimeButton->setText(tr("实时"));
    // The live mode reloads everything from the singleton, so points that arrived while paused are
    // drawn again.
    clearAll();
    initValues();
    setXYRange();
    setLegendVisible();
    startScroll();
}

// The tracer is hidden because its graph may be filtered out; keys whose index has no graph are
// skipped and stay out of shownGraphs.
void BaseCustomPlot::hideSeries(int camera, int detect, int roi)
{
    shownGraphs.clear();
    setTracerVisible(false);
    for (auto it = seriesGraphs.cbegin(); it != seriesGraphs.cend(); ++it) {
        QCPGraph* graph = customPlot->graph(it.value());
        if (!graph)
            continue;
        const bool pass = checkKey(it.key(), camera, detect, roi);
        graph->setVisible(pass);
        if (pass)
            shownGraphs.append(it.value());
    }
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::initValues(QMap<QString, QList<QPointF>> series)
{
    // Indices restart at 0, so they match the plot's graphs only when the plot was cleared before;
    // this overload leaves minValue and maxValue as they are.
    graphCount = 0;
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        if (!it.value().isEmpty())
            addSeriesGraph(it.key(), it.value(), true);
    }
    finishLoad();
}

void BaseCustomPlot::initValues()
{
    // A copy of the map taken before the graphs go.
    const TemperatureSeries live = TemperatureData::getInstance()->dataMap;
    // All graphs go, so the indices that named them go too.
    clearAll();
    graphCount = 0;
    double low = std::numeric_limits<double>::max();
    double high = -std::numeric_limits<double>::max();
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        addSeriesGraph(it.key(), it.value(), true);
        for (const QPointF& p : it.value()) {
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
    }
    // The extremes only ever widen, across loads as well.
    if (low < minValue)
        minValue = low;
    if (high > maxValue)
        maxValue = high;
    finishLoad();
}

void BaseCustomPlot::addSeriesGraph(const QString& key, const QList<QPointF>& points, bool shown)
{
    QVector<double> keys, values;
    splitPoints(points, &keys, &values);
    // The new graph's index in the plot must equal graphCount, which is what seriesGraphs records.
    QCPGraph* graph = customPlot->addGraph();
    graph->setPen(QPen(getColor(graphCount)));
    graph->setName(getLegendName(key));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setData(keys, values);
    if (shown)
        graph->rescaleAxes(false);
    // A repeated key overwrites the map entry; keys from a QMap are unique within one load.
    seriesGraphs[key] = graphCount;
    if (shown)
        shownGraphs.append(graphCount);
    ++graphCount;
}

void BaseCustomPlot::finishLoad()
{
    // The placeholder takes graph index 0 and hasSeries false tells slotInsertData to clear it
    // before the first real graph.
    if (seriesGraphs.isEmpty()) {
        QCPGraph* placeholder = customPlot->addGraph();
        placeholder->setName(tr("相机:0_没有检测_区域:0"));
        hasSeries = false;
    } else {
        hasSeries = true;
    }
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::rescaleY()
{
    // Fits only visible graphs, so series filtered out by hideSeries do not stretch the axis.
    customPlot->yAxis->rescale(true);
    customPlot->yAxis->scaleRange(kYMargin);
}

void BaseCustomPlot::mouseMove1(QMouseEvent* event)
{
    // Connected to mousePress: a click places the tracer only on a selected graph that is still
    // listed in shownGraphs.
    if (!shownGraphs.contains(selectedGraph)) {
        setTracerVisible(false);
        return;
    }
    tracer->setVisible(true);
    tracerLabel->setVisible(true);
    const double key = customPlot->xAxis->pixelToCoord(event->pos().x());
    tracer->setGraph(customPlot->graph(selectedGraph));
    tracer->setGraphKey(key);
    // Interpolating gives a value between stored points at the clicked x instead of snapping to
    // one.
    tracer->setInterpolating(true);
    tracer->updatePosition();
    const QString date =
        QDateTime::fromTime_t(uint(qint64(tracer->position->key()))).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    tracerLabel->setText(tr("日期:%1\n温度:%2").arg(date).arg(tracer->position->value()));
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void BaseCustomPlot::selectedShow()
{
    const QPen highlight = solidPen(kTracerColor, 3.0);
    // Every graph is checked; when several are selected, the highest index becomes selectedGraph.
    for (int i = 0; i < customPlot->graphCount(); ++i) {
        QCPGraph* graph = customPlot->graph(i);
        QCPPlottableLegendItem* item = customPlot->legend->itemWithPlottable(graph);
        if (!((item && item->selected()) || graph->selected()))
            continue;
        selectedGraph = i;
        graph->selectionDecorator()->setPen(highlight);
        // Selecting the whole data range highlights the entire line, not just the clicked point.
        graph->setSelection(QCPDataSelection(QCPDataRange(0, graph->dataCount())));
        if (item) {
            item->setSelectedTextColor(kTracerColor);
            item->setSelected(true);
        }
    }
}

void BaseCustomPlot::slotRealTimeData()
{
    const QDateTime now = StationClock::currentDateTime();
    xRangeStart = now.addSecs(-kWindowBackSeconds);
    xRangeEnd = now.addSecs(kWindowAheadSeconds);
    // Only x moves each tick; y is rescaled in slotInsertData when the extremes widen.
    customPlot->xAxis->setRange(xRangeStart.toTime_t(), xRangeEnd.toTime_t());
    setLegendVisible();  // replots
}

void BaseCustomPlot::slotInsertData(QMap<QString, QList<QPointF>> series)
{
    // The first non-empty insert into a plot showing only the placeholder removes it, so new
    // graphs start at index 0 again.
    if (!series.isEmpty() && !hasSeries) {
        customPlot->clearGraphs();  // the placeholder
        hasSeries = true;
    }
    double low = std::numeric_limits<double>::max();
    double high = -std::numeric_limits<double>::max();
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        const QList<QPointF>& points = it.value();
        if (points.isEmpty())
            continue;
        for (const QPointF& p : points) {
            low = qMin(low, p.y());
            high = qMax(high, p.y());
        }
        // A known key whose index has no graph gets neither an append nor a new graph.
        QCPGraph* graph = seriesGraphs.contains(it.key()) ? customPlot->graph(seriesGraphs.value(it.key())) : nullptr;
        if (graph) {
            QVector<double> keys, values;
            splitPoints(points, &keys, &values);
            graph->addData(keys, values);
        } else if (!seriesGraphs.contains(it.key())) {
            // Not offered to the tracer until the next filter or reload.
            addSeriesGraph(it.key(), points, false);
        }
    }
    bool changed = false;
    if (low < minValue) {
        minValue = low;
        changed = true;
    }
    if (high > maxValue) {
        maxValue = high;
        changed = true;
    }
    // While paused or searching the y axis stays where the user left it.
    if (changed && plotMode == PLOT_REALTIME)
        rescaleY();
    update();
}

void BaseCustomPlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The plot is a child without a layout, so it is resized by hand to fill the widget.
    customPlot->setFixedSize(event->size());
}
