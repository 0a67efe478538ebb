#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include "statisticsapi.h"

class QDateTime;
class QSqlQuery;
class QThread;
class QTimer;
class ResStatisticsDatabase;

// The shift a statistics query asks for.
enum ShiftType
{
    Morning = 0,
    Night = 1,
    AllDay = 2,
};

struct sCount
{
    int ng = 0;
    int ok = 0;
};

// The counts of one detection: 24 hour slots from the day start.
struct CountDetect
{
    int detectID = -1;
    QList<int> OK;
    QList<int> NG;
    sCount morning;  // sums, worked out by calcCount, never stored
    sCount night;
    sCount allDay;
};

struct CountCamera
{
    int cameraID = -1;
    CountDetect cycle;        // OK when the camera was OK at every detection of the cycle
    QList<CountDetect> data;  // one per detection
};

struct CountGroup
{
    int morningStart = 8;
    int nightStart = 20;
    QString groupName = QStringLiteral("null");
    CountCamera total;         // all cameras together
    QList<CountCamera> datas;  // one per camera
};
Q_DECLARE_METATYPE(CountGroup)

// One statistics day.
struct CountGroupList
{
    QString date;  // "yyyy-MM-dd"
    QVector<CountGroup> groups;
};

// The hourly production counts of the running statistics day, per parameter
// group, camera and detection, with the statistics day and its shifts. One
// object for the process; GUI thread. The class-level record makers and JSON
// functions keep no state and serve the database thread and the count query.
class ResStatisticsParam : public QObject, public StatisticsApi
{
    Q_OBJECT

public:
    static ResStatisticsParam* getInstance();
    static ResStatisticsParam* instance;

    // Start-up: current group name and number of detections; loads today's
    // counts, starts the database thread. Installs the statistics interface.
    void init(QString groupName, int detectCount);
    void checkCameraDetectCount(int n) override;
    void setCurGroup();
    QString getCurGroupName() const;

    // StatisticsApi
    void setTimer(bool on) override;
    void setCurGroupName(const QString& name) override;
    void loadCount(const QString& start, const QString& finish, QJsonObject& answer,
                   const QString& groupName) override;
    std::function<void(QJsonObject& answer)> loadCountJob(const QString& start, const QString& finish,
                                                          const QString& groupName) override;

    void calcCount(CountDetect& detect) const;
    void calcCount(CountCamera& camera) const;
    void calcCount(CountGroup& group) const;
    void calcCount(CountGroupList& list) const;

    // Queries of the shown day (`showList`, `showGroupName`); camera 8 is the
    // group's total, detection 8 the camera's cycle record.
    QStringList getGroups() const;
    // laodConfig, laodConfigFromJson, getGoupFromName: spelling kept on purpose, other code relies on them.
    CountGroup getGoupFromName(QString name) const;
    int getCount(ShiftType shift, bool isOK, int camera, int detect) const;
    QList<int> getRes(ShiftType shift, bool isOK, int camera, int detect) const;

    // The statistics day and its shifts ("resstatistics.json").
    void laodConfig();
    void laodConfigFromJson(QJsonObject json);
    bool checkParam(QJsonObject& json);
    void saveConfig();
    void createNewTime();
    QList<int> getShiftTimeList(ShiftType shift) const;
    QString getCurDBDate() const;

    void initStuCount(CountGroupList& list);

    static void initStuStatisticsCount(sCount& count);
    static void initStuCountDetect(CountDetect& detect);
    static void initStuCountCamera(CountCamera& camera);
    static void initStuCountGroup(CountGroup& group, QString name);
    static QJsonObject StuCountDetectToJson(CountDetect detect, int id);
    static QJsonObject StuCountCameraToJson(CountCamera camera, int id, int& detectCount);
    static QJsonObject StuCountGroupToJson(CountGroup group);
    static QJsonObject StuCountToJson(CountGroupList list);
    static void StuCountDetectFromJson(CountDetect& detect, QJsonObject json);
    static void StuCountCameraFromJson(CountCamera& camera, QJsonObject json);
    static void StuCountGroupFromJson(CountGroup& group, QJsonObject json);
    static void StuCountFromJson(CountGroupList& list, QJsonObject json);

    ResStatisticsDatabase* database = nullptr;
    QTimer* dayTimer = nullptr;
    quint32 dayStart = 0;
    QString curGroupName = QStringLiteral("default");
    int detectCount = 2;
    CountGroupList curList;
    CountGroupList showList;
    QString showGroupName;
    QList<bool> cameraCycleOK;
    bool groupCycleOK = true;
    int morningsStart = 8;
    int morningsEnd = 20;
    int nightStart = 20;
    int nightEnd = 8;

public slots:
    void addRecord(int detectIndex, int hour, QList<bool> cameraOK, bool cycleEnd);
    void checkDate();
    void slotUpdateRecord(int row, QString path);
    void slotRecvRecord(QJsonObject json, bool ok);

signals:
    void sigUpdateRecord(QString path);
    void sigSaveRecord(QString curDate, QJsonObject json, bool isMove);
    void sigLoadFinish(bool ok);

public:
    // The station keeps the object for the whole run; tests delete it (and
    // null `instance`) to start afresh. Ends the database thread.
    ~ResStatisticsParam() override;

private:
    explicit ResStatisticsParam(QObject* parent = nullptr);

    // Row 0 of the page: the shown day is the live day, read as `curList`.
    bool showsLive = false;
    const CountGroupList& shownList() const;

    // Slots [first, first + count) of a shift: the one split that the sums of
    // calcCount and the lists of getRes share.
    struct SlotRange
    {
        int first = 0;
        int count = 0;
    };
    SlotRange shiftSlots(ShiftType shift) const;
    // A group made by this object: the configured shift hours, not 8 and 20.
    CountGroup freshGroup(const QString& name) const;
    CountGroup& currentGroup();
    const CountGroup* shownGroup(const QString& name) const;
    const CountDetect* shownRecord(int camera, int detect) const;
    // Slot of the current moment in the running day; before `dayStart`
    // (clock set back) the first slot, 24 h on or later the last.
    int currentSlot() const;
    // The latest morning start at or before `now`.
    QDateTime latestMorningStart(const QDateTime& now) const;
    void resetCycle();

    QThread* _databaseThread = nullptr;
};

// What a production-count query needs that lives on the GUI thread, so that
// the query itself can run on any thread.
struct ProductionCountScope
{
    QString groupName;  // the group asked for
    int cameraCount = 0;   // for days without data
    int detectCount = 0;
    QString liveDate;      // date of the running statistics day ("yyyy-MM-dd"): its data is the live file
    int morningStart = 8;  // hour at which days without data are placed
};

// The statistics database "ResStatistics.db", its day files in
// "./ResStatistics" and the older one-row-per-record form. After one load on
// the GUI thread it lives on a thread of its own, driven by the model's
// queued signals.
class ResStatisticsDatabase : public QObject
{
    Q_OBJECT

public:
    ResStatisticsDatabase(ResStatisticsParam* param, QObject* parent = nullptr);

    // Reads the stored day of `path` into `json` (unchanged when the file
    // can't be opened).
    void loadCountFromJson(QString path, QJsonObject& json);
    bool saveCountFromJson(QJsonObject json, QSqlQuery query);
    QJsonObject loadCountFromJson(QSqlQuery query, QString path);

    static bool loadCountFromJson(CountGroup& group, QSqlQuery& query);
    static bool loadCountCamera(CountCamera& camera, int cameraIndex, QSqlQuery query);
    // `rowName` names a legacy row ("C0_D1"); it is bound, never put into
    // the statement.
    static bool loadCountDetect(CountDetect& detect, QString rowName, QSqlQuery query);

    // The production-count query; an empty group name asks for the current
    // group. GUI thread (reads the live parameter set and the model).
    static void loadCount(QString start, QString finish, QJsonObject& answer, QString groupName);
    // What that walk needs of the GUI thread's state, read now.
    static ProductionCountScope currentScope(const QString& groupName);
    // The same with everything given: any thread.
    static void loadCount(const QString& start, const QString& finish, QJsonObject& answer,
                          const ProductionCountScope& scope);

public slots:
    void slotUpdateRecord(QString path);
    void slotSaveRecord(QString curDate, QJsonObject json, bool isMove);
    // An earlier day the live file still held at start (its roll-over never
    // came, or was cut): filed under its date as slotSaveRecord files an
    // ended day, but only when no copy of that date exists. A day file, or a
    // day kept to be filed, came from the roll-over, which wrote the day as
    // it ended; the live file's row is the last minute's save. Either way the
    // live file then starts again from the template.
    void slotFileStoredDay(QString date, QJsonObject json);
    // Emits sigLoadFinish with the stored day of `path`.
    void loadCountFromJson(QString path);

signals:
    void sigLoadFinish(QJsonObject json, bool ok);

private:
    ResStatisticsParam* param = nullptr;

    // Ended days whose day file could not be written yet and that could not
    // be kept aside in a file either, oldest first; every save tries them again.
    QList<QPair<QString, QJsonObject>> _pendingDays;
    // Days the operator has been told of as not filed.
    QSet<QString> _toldDays;

    bool readDayFile(const QString& path, QJsonObject& day);
    bool saveLiveFile(const QJsonObject& day);
    bool fileDay(const QString& date, const QJsonObject& day);
    void retryPendingDays();
    void tellNotFiled(const QString& date);
    bool hasCopyOf(const QString& date) const;
    void restartLiveFile();
};

bool completeData(QDateTime date, QDateTime start, QDateTime finish, QJsonArray& detectNg,
                  QJsonArray& detectAll, QJsonArray& detectNgDetail, QJsonArray& detectAllDetail,
                  QJsonArray& everyDetect, int cameraCount, int detectCount, int& firstSlot,
                  int& endSlot, int morningStart);
void completeDataForErrorData(QDateTime date, QDateTime start, QDateTime finish,
                              QJsonArray& detectNg, QJsonArray& detectAll,
                              QJsonArray& detectNgDetail, QJsonArray& detectAllDetail,
                              QJsonArray& everyDetect, int cameraCount, int detectCount,
                              int morningStart = 8);
QJsonObject creatorEveryDetectIndex(QJsonObject every);
