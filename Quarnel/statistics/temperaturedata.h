#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>

#include "temperaturedataapi.h"

class QThread;
struct CommandResult;
struct struc_roiDetail;

// A temperature search or export: numbers counted from 1, 0 = all; both
// ends inclusive. `roi` is carried for the dialog only.
struct struc_SearchCondition
{
    int camera = 0;
    int detect = 0;
    int roi = 0;
    QDateTime startTime;
    QDateTime endTime;
};
Q_DECLARE_METATYPE(struc_SearchCondition)

// Series keyed "C:%1_D:%2_R:%3" (camera, detection, ROI from 1); x = whole
// seconds since the epoch, y = the temperature reading.
using TemperatureSeries = QMap<QString, QList<QPointF>>;
Q_DECLARE_METATYPE(TemperatureSeries)

// Which records a temperature export takes. Callers pass plain numbers, so
// the type holds any int; an unknown one exports all records.
enum ExportType : int
{
    ExportAllRecords = 1,
    ExportRegularRecords = 2,  // only those marked "Regular recording"
};

// The temperature series of the rows of "DETECT_RECORD" in the condition's
// range (and camera and detection when given).
TemperatureSeries loadData(const QSqlDatabase& db, const struc_SearchCondition& info);

// The statement loadData runs and its values, bound in order.
struct TemperatureQuery
{
    QString sql;
    QVariantList values;
};
TemperatureQuery temperatureQuery(const struc_SearchCondition& info);

// Answers searches on its own thread with a connection of its own.
class DataQueryWorker : public QObject
{
    Q_OBJECT

public:
    explicit DataQueryWorker(const QString& path, QObject* parent = nullptr);
    ~DataQueryWorker() override;

public slots:
    void slotSearchData(const struc_SearchCondition& info);

signals:
    void sigDataReady(const TemperatureSeries& series);

private:
    QSqlDatabase db;
    QString path;

    // Opened on the worker's thread at the first search, so only that
    // thread ever uses it.
    bool openConnection();
};

// The live temperature series per camera, detection and ROI, the searches
// over "RECORD.db", regular recording and the export to a stick. One object
// for the process; GUI thread.
class TemperatureData : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPoints = 50000;

    static TemperatureData* getInstance();
    static TemperatureData* instance;

    explicit TemperatureData(QObject* parent = nullptr);
    ~TemperatureData() override;

    void init();
    void setTime(int minutes);
    void insertDate2List(double time, QList<struc_roiDetail> details);
    void insertDates2List(double time, QList<QList<struc_roiDetail>> details);
    void checkDataCount();
    void releaseDB();
    // Returns at once; sigExportFinish follows when the exporter has ended,
    // also when nothing could be started.
    void exportData(struc_SearchCondition condition, ExportType type);

    DataQueryWorker* queryWorker = nullptr;
    QThread* queryThread = nullptr;
    TemperatureSeries dataMap;
    QSqlDatabase db;
    bool isExporting = false;
    QTimer regularTimer;
    bool isRegularRecording = false;
    int regularMinutes = 0;

    // Time limit of one exporter run, ms.
    int exportTimeoutMs = 30 * 60 * 1000;
    // Whether the last export ended well (exit code 0 within the limit, and
    // every file it made read back from the stick).
    bool lastExportOk = false;
    // Where the exporter writes before its files go onto the stick, under
    // the program folder.
    static constexpr const char* kExportStaging = "cnt_net/workspace/temperature_export";

signals:
    void sigInsertData(TemperatureSeries series);
    void sigSearchData(const struc_SearchCondition& info);
    void sigDataReady(const TemperatureSeries& series);
    // ok: the exporter ran to its end with exit code 0 and its files are on the stick.
    void sigExportFinish(bool ok);

private:
    class Link;
    Link* link = nullptr;  // the recognition engine's view of this object

    // The exporter runs here, so the GUI never waits for it.
    QThread* _exportThread = nullptr;
    void finishExport(const CommandResult& result, bool reportedDone, const QString& copyError);
    // Ends an export that never started, once the caller waits for it.
    void refuseExport();
};
