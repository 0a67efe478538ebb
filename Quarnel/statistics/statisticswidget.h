#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

#include "resstatistics.h"

class ComboBox;
class QButtonGroup;
class QDateEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QThread;

// A pair of bars per hour, OK in green left of the tick and NG in red right
// of it, with their values, the hours under the axis and a legend.
class Histogram : public QWidget
{
    Q_OBJECT

public:
    Histogram(QWidget* parent, QList<int> axisX, QList<int> axisY1, QList<int> axisY2);

    void modifyDataAxisX(QList<int> axisX);
    void modifyDataAxisY1(QList<int> axisY1);
    void modifyDataAxisY2(QList<int> axisY2);
    void modifyDataAxisY(QList<int> axisY1, QList<int> axisY2);

    QList<int> xValues() const { return _x; }
    QList<int> okValues() const { return _y1; }
    QList<int> ngValues() const { return _y2; }
    int count() const { return _count; }
    int maximum() const { return _max; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int clcMaxY() const;
    void recompute();

    QList<int> _x;
    QList<int> _y1;
    QList<int> _y2;
    int _count = 0;
    int _max = 0;
};

// One detection entry of one camera entry: morning, night and day figures and
// the two shift charts.
class CameraStatisticsWidget : public QWidget
{
    Q_OBJECT

public:
    CameraStatisticsWidget(int camera, int detect, QWidget* parent = nullptr);

    void updateData();

    Histogram* morningChart = nullptr;
    Histogram* nightChart = nullptr;
    QLabel* morningTotal = nullptr;
    QLabel* morningOk = nullptr;
    QLabel* morningRate = nullptr;
    QLabel* nightTotal = nullptr;
    QLabel* nightOk = nullptr;
    QLabel* nightRate = nullptr;
    QLabel* dayTotal = nullptr;
    QLabel* dayOk = nullptr;
    QLabel* dayRate = nullptr;
    int detectIndex = 8;
    int cameraIndex = 8;

protected:
    void showEvent(QShowEvent* event) override;
};

// One camera entry: a tab per detection entry (whole cycle first).
class CamereaTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    CamereaTabWidget(int camera, QStringList names, QWidget* parent = nullptr);

    void updateData();

    CameraStatisticsWidget* detectPages[9] = {};
};

// The range of days for the statistics export.
class DateSeletDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DateSeletDialog(QWidget* parent = nullptr);

    void updateDate();
    QPair<QString, QString> getDays() const;

    QButtonGroup* buttonGroup = nullptr;
    QDateEdit* startDate = nullptr;
    QDateEdit* endDate = nullptr;
    int mode = 0;  // 0 custom, 1 one day, 2 seven days, 3 one month, 4 six months, 5 one year
};

// Runs the statistics exporter on the day files of a range and moves its
// results to the stick; lives on the page's export thread.
class ExportResultWorker : public QObject
{
    Q_OBJECT

public:
    explicit ExportResultWorker(QObject* parent = nullptr);

    // Returns whether the exporter ran to its end with exit code 0.
    bool exportToHistogram(const QString& program, const QStringList& arguments, int timeout);

    int total = 0;
    int done = 0;
    // The stick's mount folder the results go to and the device chosen
    // there; set on the GUI thread before the range is queued to `work`.
    // Another device on that mount folder meanwhile gets nothing.
    QString target;
    QString targetDevice;
    // Time limit of one exporter run, ms.
    int timeoutMs = 30 * 60 * 1000;
    // The statistics day the live file holds ("yyyy-MM-dd"), set with
    // `target`; empty: the calendar date. Before the morning hour the live
    // day is still yesterday's.
    QString liveDate;

public slots:
    // Start and end date "yyyy-MM-dd".
    void work(QPair<QString, QString> dates);

signals:
    void exportProgress(int total, int done);
    // ok: the exporter succeeded, every file was done and the results reached
    // the stick; otherwise `reason` says what failed.
    void finish(bool ok, QString reason);

private:
    // Copies the result folders into a new folder `stamp` on the stick,
    // reads them back, syncs and only then removes them here; returns what
    // failed, empty on success.
    QString moveResults(const QString& dayFolder, const QString& stamp);

    // Why the last exporter run failed; empty when it succeeded.
    QString _runError;
};

// Runs a program to its end within `timeout` ms (negative: no limit) and logs
// its output; returns whether it ended with exit code 0.
bool runAndPrintOutput(const QString& program, const QStringList& arguments, int timeout);

// The statistics page: live day or a stored day, per group, camera and
// detection, with the shift hours and the export.
class StatisticsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StatisticsWidget(QWidget* parent = nullptr);
    ~StatisticsWidget() override;

    static StatisticsWidget* instance;
    // The page, made on first use (without parent).
    static StatisticsWidget* getInstance();

    void createWidget(QStringList names);
    void initWidget();
    void updateList();
    void updateGroupsList(bool block);
    void checkUpdate();

    ExportResultWorker* exportWorker = nullptr;
    bool exportIdle = true;
    QTabWidget* cameraTabs = nullptr;
    CamereaTabWidget* cameraPages[9] = {};
    ComboBox* groupBox = nullptr;
    ComboBox* morningStartBox = nullptr;
    ComboBox* morningEndBox = nullptr;
    ComboBox* nightStartBox = nullptr;
    ComboBox* nightEndBox = nullptr;
    QListWidget* dayList = nullptr;

public slots:
    void slotUpdateRecord(bool ok);

signals:
    void sigUpdateRecord(int row, QString path);
    void sigExportData(QPair<QString, QString> dates);
    void sigExportDataFinish();
    void sigExportProgress(int total, int done);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void SlotConfirm();
    void UpdateRecord(QListWidgetItem* item);
    void SlotExportData();

private:
    void onGroupChanged(const QString& text);
    void onExportFinished(bool ok, const QString& reason);

    QThread* exportThread = nullptr;
};
