#include "temperaturedata.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <array>
#include <climits>

#include "platformpaths.h"
#include "recordtypes.h"
#include "stationclock.h"

Q_LOGGING_CATEGORY(lcTemperature, "quarnel.statistics.temperature")

namespace {

const QString kRecordDbFile = QStringLiteral("RECORD.db");
const QString kLiveConnection = QStringLiteral("TemperatureData");
const QString kTemperatureFunc = QStringLiteral("temperature");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("hh:mm:ss:zzz");

// The longest period whose interval still fits a timer's int milliseconds.
constexpr int kMaxRegularMinutes = INT_MAX / 60000;

QString seriesKey(int camera, int detect, int roi)
{
    return QStringLiteral("C:%1_D:%2_R:%3").arg(camera).arg(detect).arg(roi);
}

// Epoch seconds as the records carry them: an unsigned 32-bit count.
double epochSeconds(const QDateTime& time)
{
    return double(quint32(time.toSecsSinceEpoch()));
}

// Two decimal digits of `text` from `at`, or -1.
int twoDigits(const QString& text, int at)
{
    const int hi = text.at(at).unicode() - '0';
    const int lo = text.at(at + 1).unicode() - '0';
    return (hi < 0 || hi > 9 || lo < 0 || lo > 9) ? -1 : hi * 10 + lo;
}

// The record times of a load as epoch seconds. Qt's format parser and a
// local-time conversion per row (the C library looks at the zone file every
// time) took most of a day's load, so well-formed texts are read directly and
// the zone's offset is asked once per date and hour. Anything else, and the
// hour of a clock change, goes the long way.
class RecordClock
{
public:
    RecordClock() { _offsets.fill(kUnknown); }

    double seconds(const QString& dateText, const QString& timeText)
    {
        if (dateText != _dateText) {
            _dateText = dateText;
            _date = QDate::fromString(dateText, kDateFormat);
            _offsets.fill(kUnknown);
        }
        const QTime time = fastTime(timeText);
        if (!_date.isValid() || !time.isValid())
            return slow(timeText);
        int& offset = _offsets[time.hour()];
        if (offset == kUnknown)
            offset = steadyOffset(time.hour());
        if (offset == kChanging)
            return slow(timeText);
        const qint64 msecs =
            ((_date.toJulianDay() - kEpochJulianDay) * 86400 - offset) * 1000 + time.msecsSinceStartOfDay();
        return double(quint32(msecs / 1000));
    }

private:
    static constexpr int kUnknown = INT_MIN;
    static constexpr int kChanging = INT_MIN + 1;
    static constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

    // "hh:mm:ss:zzz" exactly, else invalid.
    static QTime fastTime(const QString& text)
    {
        if (text.size() != 12 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':')
            || text.at(8) != QLatin1Char(':'))
            return QTime();
        const int h = twoDigits(text, 0);
        const int m = twoDigits(text, 3);
        const int s = twoDigits(text, 6);
        const int hi = twoDigits(text, 9);
        const int lo = text.at(11).unicode() - '0';
        if (h < 0 || m < 0 || s < 0 || hi < 0 || lo < 0 || lo > 9)
            return QTime();
        return QTime(h, m, s, hi * 10 + lo);  // invalid when out of range
    }

    // The zone's offset when it holds for the whole hour, else kChanging.
    int steadyOffset(int hour) const
    {
        const QTime first(hour, 0);
        const QTime last(hour, 59, 59, 999);
        const QDateTime a(_date, first);
        const QDateTime b(_date, last);
        // A time the clock skips is invalid (offset 0) or moved.
        if (!a.isValid() || !b.isValid() || a.time() != first || b.time() != last
            || a.offsetFromUtc() != b.offsetFromUtc())
            return kChanging;
        return a.offsetFromUtc();
    }

    double slow(const QString& timeText) const
    {
        return epochSeconds(QDateTime(QDate::fromString(_dateText, kDateFormat),
                                      QTime::fromString(timeText, kTimeFormat)));
    }

    QString _dateText;
    QDate _date;
    std::array<int, 24> _offsets{};
};

void closeConnection(QSqlDatabase& db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

// The points of one row's `detail`: temperature ROIs only.
void appendRowPoints(TemperatureSeries& series, const QByteArray& detail, int camera, int detect,
                     double x)
{
    const QJsonArray rois = QJsonDocument::fromJson(detail).array();
    for (const QJsonValue& value : rois) {
        const QJsonObject roi = value.toObject();
        if (!roi.contains(QLatin1String("funcType"))
            || roi.value(QLatin1String("funcType")).toString() != kTemperatureFunc)
            continue;
        const int roiNumber = roi.value(QLatin1String("roiIndex")).toInt();
        const double y = roi.value(QLatin1String("resultValue")).toDouble();
        series[seriesKey(camera, detect, roiNumber)].append(QPointF(x, y));
    }
}

}  // namespace

TemperatureQuery temperatureQuery(const struc_SearchCondition& info)
{
    TemperatureQuery q;
    // The date columns alone bound the rows first, so the date index serves
    // the search; the joined text then cuts to the millisecond.
    q.sql = QStringLiteral(
        "SELECT date, recordtime, detect, camera, result, detail FROM DETECT_RECORD "
        "WHERE date BETWEEN ? AND ? AND (date || ' ' || recordtime) BETWEEN ? AND ?");
    q.values << info.startTime.toString(kDateFormat) << info.endTime.toString(kDateFormat)
             << info.startTime.toString(kStampFormat) << info.endTime.toString(kStampFormat);
    // The columns hold text, so the numbers are compared as text.
    if (info.detect != 0) {
        q.sql += QStringLiteral(" AND detect = ?");
        q.values << QString::number(info.detect);
    }
    if (info.camera != 0) {
        q.sql += QStringLiteral(" AND camera = ?");
        q.values << QString::number(info.camera);
    }
    return q;
}

TemperatureSeries loadData(const QSqlDatabase& db, const struc_SearchCondition& info)
{
    qCDebug(lcTemperature) << "当前线程：" << QThread::currentThread();
    const TemperatureQuery statement = temperatureQuery(info);
    qCDebug(lcTemperature).noquote() << statement.sql << statement.values;

    QSqlQuery query(db);
    query.setForwardOnly(true);
    bool ok = query.prepare(statement.sql);
    if (ok) {
        for (const QVariant& value : statement.values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        qCWarning(lcTemperature).noquote() << "Query error:" << query.lastError().text();
        return {};
    }

    TemperatureSeries series;
    RecordClock clock;
    while (query.next()) {
        const double x = clock.seconds(query.value(0).toString(), query.value(1).toString());
        const int detect = query.value(2).toInt();
        const int camera = query.value(3).toInt();
        appendRowPoints(series, query.value(5).toString().toUtf8(), camera, detect, x);
    }
    return series;
}

// ---- DataQueryWorker ----

DataQueryWorker::DataQueryWorker(const QString& path, QObject* parent)
    : QObject(parent)
    , path(path)
{
}

DataQueryWorker::~DataQueryWorker()
{
    closeConnection(db);
}

bool DataQueryWorker::openConnection()
{
    if (db.isOpen())
        return true;
    if (!db.isValid()) {
        // One name per worker and thread: two workers never share a connection.
        static QAtomicInteger<quint32> serial;
        const QString name = QStringLiteral("ThreadConn_%1_%2")
                                 .arg(quintptr(QThread::currentThreadId()))
                                 .arg(serial.fetchAndAddRelaxed(1));
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
    }
    if (!db.open()) {
        qCWarning(lcTemperature).noquote() << "Failed to open database:" << db.lastError().text();
        return false;
    }
    return true;
}

void DataQueryWorker::slotSearchData(const struc_SearchCondition& info)
{
    qCDebug(lcTemperature).noquote() << "start search"
                                     << info.startTime.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))
                                     << "~"
                                     << info.endTime.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    // A connection that would not open fails the query, which answers empty.
    openConnection();
    const TemperatureSeries series = loadData(db, info);
    emit sigDataReady(series);
    qCDebug(lcTemperature) << "search finish";
}

// ---- TemperatureData ----

// The recognition engine and the main window reach the live series and the
// regular-recording flag through the api; the flag's field and the api's
// method share a name, so the api lives on this helper.
class TemperatureData::Link : public TemperatureDataApi
{
public:
    explicit Link(TemperatureData* owner)
        : _owner(owner)
    {
    }

    void insertDate2List(double time, const QList<struc_roiDetail>& details) override
    {
        _owner->insertDate2List(time, details);
    }
    bool isRegularRecording() const override { return _owner->isRegularRecording; }
    void clearRegularRecording() override { _owner->isRegularRecording = false; }
    void releaseDB() override { _owner->releaseDB(); }

private:
    TemperatureData* _owner;
};

TemperatureData* TemperatureData::instance = nullptr;

TemperatureData* TemperatureData::getInstance()
{
    if (!instance)
        instance = new TemperatureData;
    return instance;
}

TemperatureData::TemperatureData(QObject* parent)
    : QObject(parent)
{
    // Start-up registers them too; tests and tools that skip it still queue.
    qRegisterMetaType<struc_SearchCondition>("struc_SearchCondition");
    qRegisterMetaType<TemperatureSeries>("TemperatureSeries");

    queryWorker = new DataQueryWorker(PlatformPaths::programPath(kRecordDbFile));
    queryThread = new QThread(this);
    queryWorker->moveToThread(queryThread);
    // The worker closes its connection on its own thread as that ends.
    connect(queryThread, &QThread::finished, queryWorker, &QObject::deleteLater);
    queryThread->start(QThread::InheritPriority);

    connect(this, &TemperatureData::sigSearchData, queryWorker, &DataQueryWorker::slotSearchData);
    connect(queryWorker, &DataQueryWorker::sigDataReady, this, &TemperatureData::sigDataReady);
    connect(&regularTimer, &QTimer::timeout, this, [this] { isRegularRecording = true; });

    link = new Link(this);
    TemperatureDataApi::install(link);
}

TemperatureData::~TemperatureData()
{
    if (TemperatureDataApi::instance() == link)
        TemperatureDataApi::install(nullptr);
    delete link;
    link = nullptr;
    if (instance == this)
        instance = nullptr;

    regularTimer.stop();
    if (_exportThread)
        _exportThread->wait();  // bounded by exportTimeoutMs
    queryThread->quit();
    queryThread->wait();
    queryWorker = nullptr;  // deleted on its thread as it finished
    releaseDB();
}

void TemperatureData::init()
{
    if (db.isValid())
        releaseDB();
    if (QSqlDatabase::contains(kLiveConnection))
        QSqlDatabase::removeDatabase(kLiveConnection);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kLiveConnection);
    db.setDatabaseName(PlatformPaths::programPath(kRecordDbFile));
    if (!db.open())
        qCWarning(lcTemperature).noquote() << "Failed to open database:" << db.lastError().text();

    const QDate today = StationClock::currentDateTime().date();
    struc_SearchCondition condition;
    condition.startTime = QDateTime(today, QTime(0, 0, 0, 0));
    condition.endTime = QDateTime(today, QTime(23, 59, 59, 999));
    dataMap = loadData(db, condition);
}

void TemperatureData::setTime(int minutes)
{
    // The dialog offers 0 to 100 minutes; anything outside a timer's range
    // would give a nonsense interval.
    if (minutes < 0 || minutes > kMaxRegularMinutes) {
        qCWarning(lcTemperature) << "regular recording period ignored:" << minutes << "min";
        return;
    }
    regularMinutes = minutes;
    regularTimer.setInterval(minutes * 60000);
    if (minutes > 0)
        regularTimer.start();
    else
        regularTimer.stop();
}

void TemperatureData::insertDate2List(double time, QList<struc_roiDetail> details)
{
    insertDates2List(time, {details});
}

void TemperatureData::insertDates2List(double time, QList<QList<struc_roiDetail>> details)
{
    TemperatureSeries added;
    for (const QList<struc_roiDetail>& list : details)
        for (const struc_roiDetail& roi : list)
            if (roi.funcType == kTemperatureFunc)
                added[seriesKey(roi.camera + 1, roi.detect + 1, roi.roiIndex + 1)].append(
                    QPointF(time, roi.resultValue));
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        dataMap[it.key()].append(it.value());
    checkDataCount();
    if (!added.isEmpty())
        emit sigInsertData(added);
}

void TemperatureData::checkDataCount()
{
    for (auto it = dataMap.begin(); it != dataMap.end(); ++it) {
        QList<QPointF>& points = it.value();
        const int excess = points.size() - kMaxPoints;
        if (excess > 0)
            points.erase(points.begin(), points.begin() + excess);
    }
}

void TemperatureData::releaseDB()
{
    closeConnection(db);
}
