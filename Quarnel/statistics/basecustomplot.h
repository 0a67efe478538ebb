#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class ColorButton;
class QCustomPlot;
class QCPItemText;
class QCPItemTracer;
class QMouseEvent;
class QResizeEvent;
class QTimer;

enum PLOT_MODE
{
    PLOT_REALTIME = 0,
    PLOT_PAUSE = 1,
    PLOT_SEARCH = 2,
};

// Temperature series against time: one line graph per series, a legend left
// of the plot, a tracer, and a 900 s window that scrolls in the live mode.
class BaseCustomPlot : public QWidget
{
    Q_OBJECT

public:
    explicit BaseCustomPlot(QWidget* parent = nullptr);
    ~BaseCustomPlot() override;

    static QColor getColor(int index);
    void startScroll();
    void stopScroll();
    void setXYRange();
    void setLegendVisible();
    void setTracerVisible(bool visible);
    void resetDateTime(const QDateTime& start, const QDateTime& end);
    void setLegendPos();
    void selectData();
    static QString getLegendName(const QString& key);
    static bool checkKey(const QString& key, int camera, int detect, int roi);
    void clearAll();
    void displayMode(PLOT_MODE mode);
    void hideSeries(int camera, int detect, int roi);

    virtual void initValues(QMap<QString, QList<QPointF>> series);
    virtual void initValues();

    QCustomPlot* customPlot = nullptr;
    QCPItemTracer* tracer = nullptr;
    QCPItemText* tracerLabel = nullptr;
    ColorButton* realTimeButton = nullptr;
    QTimer* scrollTimer = nullptr;
    QDateTime xRangeStart;
    QDateTime xRangeEnd;
    QMap<QString, int> seriesGraphs;
    QList<int> shownGraphs;
    int graphCount = 0;
    int selectedGraph = 0;
    double minValue;
    double maxValue;
    PLOT_MODE plotMode = PLOT_REALTIME;
    bool hasSeries = false;

public slots:
    void mouseMove1(QMouseEvent* event);
    void selectedShow();
    void slotRealTimeData();
    void slotInsertData(QMap<QString, QList<QPointF>> series);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Camera, detection and ROI of a key; false where the legend says "undefine".
    static bool parseKey(const QString& key, int* camera, int* detect, int* roi);
    // One graph for a series under index graphCount; `shown`: a load (the
    // tracer may attach, axes follow the graph), not a live insert.
    void addSeriesGraph(const QString& key, const QList<QPointF>& points, bool shown);
    // Placeholder when nothing was loaded, hasSeries, replot.
    void finishLoad();
    // The y axis to the visible graphs with a tenth of room.
    void rescaleY();
};
