#include "resstatistics.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QVector>
#include <QtSql/QSqlQuery>

#include <climits>
#include <cmath>

#include "cameramanager.h"
#include "globals.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "statisticsfiles.h"
#include "wizardpara.h"

using namespace statisticsfiles;

namespace {

const QString kAll = QStringLiteral("detect_all");
const QString kNg = QStringLiteral("detect_ng");
const QString kAllDetail = QStringLiteral("detect_all_detail");
const QString kNgDetail = QStringLiteral("detect_ng_detail");
const QString kEvery = QStringLiteral("every_detect");
const QString kIndexAll = QStringLiteral("detect_index_all");
const QString kIndexNg = QStringLiteral("detect_index_ng");
const QString kIndexAllDetail = QStringLiteral("detect_index_all_detail");
const QString kIndexNgDetail = QStringLiteral("detect_index_ng_detail");
const QString kIndex = QStringLiteral("detect_index");
const QString kDateForm = QStringLiteral("yyyy-MM-dd");
const QString kTimeForm = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr int kDefaultMorning = 8;
// An answer holds one value per hour and array; a longer range would only
// hold the GUI thread and the memory for nothing a client can use.
constexpr qint64 kMaxRangeDays = 400;

// Slot k of a day covers the hour from the day's morning start plus k hours.
// Takes the slots from the one holding `start` through the one holding
// `finish`; false when the day lies wholly outside.
bool slotWindow(const QDateTime& date, const QDateTime& start, const QDateTime& finish, int hour,
                int& firstSlot, int& endSlot)
{
    if (hour < 0 || hour > 23)
        hour = kDefaultMorning;
    const QDateTime origin(date.date(), QTime(hour, 0));
    if (!origin.isValid() || !start.isValid() || !finish.isValid())
        return false;
    firstSlot = 0;
    endSlot = kSlots;
    const qint64 s = origin.secsTo(start);
    if (s > 3599) {
        if (s > 86399)
            return false;
        firstSlot = int(s / 3600);
    }
    const qint64 e = origin.secsTo(finish);
    if (e < 0)
        return false;
    if (e < 82800)
        endSlot = int(e / 3600 + 1);
    return true;
}

// A stored count: a whole number in int range, else 0 (as the model reads it).
qint64 countFrom(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0.0 || d > double(INT_MAX) || d != std::floor(d))
        return 0;
    return qint64(d);
}

void appendZeros(QJsonArray& array, int count)
{
    for (int i = 0; i < count; ++i)
        array.append(0);
}

QJsonArray zeros(int count)
{
    QJsonArray array;
    appendZeros(array, count);
    return array;
}

// Nested arrays are edited in place: dropping the parent's reference first
// keeps the element from being copied on every append (a year's query makes
// thousands of them).
template <typename Edit>
void editArrayAt(QJsonArray& parent, int i, Edit edit)
{
    QJsonArray inner = parent.at(i).toArray();
    parent.replace(i, QJsonValue());
    edit(inner);
    parent.replace(i, inner);
}

template <typename Edit>
void editObjectAt(QJsonArray& parent, int i, Edit edit)
{
    QJsonObject inner = parent.at(i).toObject();
    parent.replace(i, QJsonValue());
    edit(inner);
    parent.replace(i, inner);
}

template <typename Edit>
void editArrayIn(QJsonObject& object, const QString& key, Edit edit)
{
    QJsonArray inner = object.value(key).toArray();
    object.insert(key, QJsonValue());
    edit(inner);
    object.insert(key, inner);
}

// Rows added for cameras seen for the first time start with zeros for the
// slots already laid; `laid` stands in when there is no row to measure.
void growRows(QJsonArray& rows, int count, int laid)
{
    const int length = rows.isEmpty() ? laid : rows.at(0).toArray().size();
    while (rows.size() < count)
        rows.append(zeros(length));
}

// Zeros for every row when `allRows`, else for the rows at or above
// `count` (cameras the day lacks).
void zeroRows(QJsonArray& rows, int count, bool allRows, int taken)
{
    for (int r = 0; r < rows.size(); ++r) {
        if (allRows || r >= count)
            editArrayAt(rows, r, [taken](QJsonArray& row) { appendZeros(row, taken); });
    }
}

// A zero copy of the first detection's arrays; the first detection itself
// gets as many camera rows as the answer already has, each as long as the
// slots already laid.
QJsonObject newEveryDetect(const QJsonArray& every, int laid, int cameraRows)
{
    if (!every.isEmpty())
        return creatorEveryDetectIndex(every.at(0).toObject());
    QJsonArray rows;
    growRows(rows, cameraRows, laid);
    QJsonObject object;
    object.insert(kIndexAll, zeros(laid));
    object.insert(kIndexAllDetail, rows);
    object.insert(kIndexNg, zeros(laid));
    object.insert(kIndexNgDetail, rows);
    return object;
}

// The five arrays of an answer while the walk builds them.
struct CountArrays
{
    QJsonArray ng;
    QJsonArray all;
    QJsonArray ngDetail;
    QJsonArray allDetail;
    QJsonArray every;
};

void fillZeros(const QDateTime& day, const QDateTime& start, const QDateTime& finish, CountArrays& a,
               const ProductionCountScope& scope)
{
    completeDataForErrorData(day, start, finish, a.ng, a.all, a.ngDetail, a.allDetail, a.every,
                             scope.cameraCount, scope.detectCount, scope.morningStart);
}

// One group's stored counts, laid out by camera and detection index (-1 for
// the total and the cycle records). Ids outside the group's counts are
// skipped; a record the group lacks reads as zeros, so every array gets one
// value per slot.
class GroupCells
{
public:
    GroupCells(const QJsonObject& group, int cameras, int detections)
        : _cameras(cameras), _detections(detections), _cells((cameras + 1) * (detections + 1))
    {
        for (const QJsonValue& cameraValue : group.value(QStringLiteral("datas")).toArray()) {
            const QJsonObject camera = cameraValue.toObject();
            const int c = camera.value(QStringLiteral("cameraID")).toInt(0);
            if (c < -1 || c >= cameras)
                continue;
            for (const QJsonValue& detectValue : camera.value(QStringLiteral("data")).toArray()) {
                const QJsonObject detect = detectValue.toObject();
                const int d = detect.value(QStringLiteral("detectID")).toInt(0);
                if (d < -1 || d >= detections)
                    continue;
                Cell& cell = _cells[index(c, d)];
                if (cell.set)
                    continue;
                cell.ok = detect.value(QStringLiteral("OK")).toArray();
                cell.ng = detect.value(QStringLiteral("NG")).toArray();
                cell.set = true;
            }
        }
    }

    // OK + NG (or NG alone) of slots [first, end) appended to `target`.
    void append(QJsonArray& target, int c, int d, bool withOk, int first, int end) const
    {
        const Cell& cell = _cells.at(index(c, d));
        for (int i = first; i < end; ++i) {
            qint64 value = countFrom(cell.ng.at(i));
            if (withOk)
                value += countFrom(cell.ok.at(i));
            target.append(value);
        }
    }

private:
    struct Cell
    {
        QJsonArray ok;
        QJsonArray ng;
        bool set = false;
    };

    int index(int c, int d) const { return (c + 1) * (_detections + 1) + (d + 1); }

    int _cameras;
    int _detections;
    QVector<Cell> _cells;
};

void mergeGroup(const GroupCells& cells, int cameras, int detections, int first, int end, CountArrays& a)
{
    cells.append(a.ng, -1, -1, false, first, end);
    cells.append(a.all, -1, -1, true, first, end);
    for (int c = 0; c < cameras; ++c) {
        editArrayAt(a.ngDetail, c, [&](QJsonArray& row) { cells.append(row, c, -1, false, first, end); });
        editArrayAt(a.allDetail, c, [&](QJsonArray& row) { cells.append(row, c, -1, true, first, end); });
    }
    for (int d = 0; d < detections; ++d) {
        editObjectAt(a.every, d, [&](QJsonObject& object) {
            editArrayIn(object, kIndexAll, [&](QJsonArray& row) { cells.append(row, -1, d, true, first, end); });
            editArrayIn(object, kIndexNg, [&](QJsonArray& row) { cells.append(row, -1, d, false, first, end); });
            editArrayIn(object, kIndexAllDetail, [&](QJsonArray& rows) {
                for (int c = 0; c < cameras; ++c)
                    editArrayAt(rows, c, [&](QJsonArray& row) { cells.append(row, c, d, true, first, end); });
            });
            editArrayIn(object, kIndexNgDetail, [&](QJsonArray& rows) {
                for (int c = 0; c < cameras; ++c)
                    editArrayAt(rows, c, [&](QJsonArray& row) { cells.append(row, c, d, false, first, end); });
            });
        });
    }
}

// The stored day of `path`, or false when there is no usable file.
bool readDay(const QString& path, bool live, const ProductionCountScope& scope, QJsonObject& day)
{
    if (!QFileInfo(path).isFile())
        return false;
    Connection connection("dbFindResStatistics", path);
    if (!connection.isUsable())
        return false;
    QSqlQuery query(connection.db());
    const QString text = readDayText(query);
    if (text.isEmpty()) {
        // The older form; read only, the file stays as it is.
        day = legacyDay(query, live ? scope.liveDate : removeSuffix(path),
                        live ? scope.groupName : QStringLiteral("default"));
    } else {
        day = QJsonDocument::fromJson(text.toUtf8()).object();
    }
    query.finish();
    return true;
}

void walkDay(const QDateTime& walked, const QDateTime& start, const QDateTime& finish,
             const ProductionCountScope& scope, CountArrays& a)
{
    const QString date = walked.date().toString(kDateForm);
    // The live file holds the running statistics day, which after midnight
    // is the date before today's.
    const bool live = !scope.liveDate.isEmpty() && date == scope.liveDate;
    const QString path = live ? programFile(kLiveFile)
                              : QStringLiteral("%1/%2.db").arg(programFile(kDayFolder), date);
    QJsonObject day;
    if (!readDay(path, live, scope, day)) {
        fillZeros(walked, start, finish, a, scope);
        return;
    }
    const QDate dayDate = QDate::fromString(day.value(QStringLiteral("date")).toString(), kDateForm);
    const QJsonArray groups = day.value(QStringLiteral("groups")).toArray();
    bool found = false;
    if (dayDate.isValid()) {
        for (const QJsonValue& value : groups) {
            const QJsonObject group = value.toObject();
            if (group.value(QStringLiteral("groupName")).toString() != scope.groupName)
                continue;
            found = true;
            const int cameras = qBound(0, group.value(QStringLiteral("cameraCount")).toInt(0), kMaxCameras);
            const int detections =
                qBound(0, group.value(QStringLiteral("detectCount")).toInt(0), kMaxDetections);
            const int hour = group.contains(QStringLiteral("morningStart"))
                                 ? group.value(QStringLiteral("morningStart")).toInt(kDefaultMorning)
                                 : kDefaultMorning;
            int first = 0;
            int end = 0;
            if (completeData(QDateTime(dayDate, QTime(0, 0)), start, finish, a.ng, a.all, a.ngDetail,
                             a.allDetail, a.every, cameras, detections, first, end, hour) &&
                first < end) {
                mergeGroup(GroupCells(group, cameras, detections), cameras, detections, first, end, a);
            }
        }
    }
    if (!found)
        fillZeros(walked, start, finish, a, scope);
}

}  // namespace

ProductionCountScope ResStatisticsDatabase::currentScope(const QString& groupName)
{
    const ResStatisticsParam* model = ResStatisticsParam::instance;
    ProductionCountScope scope;
    scope.groupName = groupName;
    if (scope.groupName.isEmpty() && gpWPara)
        scope.groupName = gpWPara->getCurGroupName();
    if (scope.groupName.isEmpty())
        scope.groupName = model ? model->curGroupName : QStringLiteral("default");
    // The cameras the main window could open; before it has, the counted ones.
    scope.cameraCount = CameraManager::_instance && !CameraManager::_instance->cameraList.isEmpty()
                            ? CameraManager::_instance->cameraList.size()
                            : numCamera;
    scope.detectCount = gDNum;
    if (model && model->dayStart != 0) {
        scope.liveDate = model->getCurDBDate();
        scope.morningStart = model->morningsStart;
    } else {
        scope.liveDate = StationClock::currentDateTime().date().toString(kDateForm);
    }
    return scope;
}

void ResStatisticsDatabase::loadCount(QString start, QString finish, QJsonObject& answer, QString groupName)
{
    loadCount(start, finish, answer, currentScope(groupName));
}

void ResStatisticsDatabase::loadCount(const QString& start, const QString& finish, QJsonObject& answer,
                                      const ProductionCountScope& given)
{
    ProductionCountScope scope = given;
    scope.cameraCount = qBound(0, scope.cameraCount, kMaxCameras);
    scope.detectCount = qBound(0, scope.detectCount, kMaxDetections);
    if (scope.morningStart < 0 || scope.morningStart > 23)
        scope.morningStart = kDefaultMorning;

    CountArrays a;
    const QDateTime from = QDateTime::fromString(start, kTimeForm);
    const QDateTime to = QDateTime::fromString(finish, kTimeForm);
    if (from.isValid() && to.isValid() && from.daysTo(to) <= kMaxRangeDays) {
        // One lock for the whole walk: the roll-over never replaces a file
        // between two days of the same answer.
        QMutexLocker locker(&lock());
        // From the day before the start's date: its statistics day may hold
        // the start. Each visited day is at the start's time of day.
        QDateTime walked = from.addDays(-2);
        while (walked < to) {
            walked = walked.addDays(1);
            walkDay(walked, from, to, scope, a);
        }
    } else if (from.isValid() && to.isValid()) {
        qCWarning(lcStatisticsDb).noquote() << "production count: range longer than" << kMaxRangeDays
                                            << "days refused:" << start << finish;
    }
    answer.insert(kAll, a.all);
    answer.insert(kAllDetail, a.allDetail);
    answer.insert(kNg, a.ng);
    answer.insert(kNgDetail, a.ngDetail);
    answer.insert(kEvery, a.every);
}

bool completeData(QDateTime date, QDateTime start, QDateTime finish, QJsonArray& detectNg,
                  QJsonArray& detectAll, QJsonArray& detectNgDetail, QJsonArray& detectAllDetail,
                  QJsonArray& everyDetect, int cameraCount, int detectCount, int& firstSlot, int& endSlot,
                  int morningStart)
{
    Q_UNUSED(detectNg);
    int first = 0;
    int end = 0;
    if (!slotWindow(date, start, finish, morningStart, first, end))
        return false;
    firstSlot = first;
    endSlot = end;
    cameraCount = qBound(0, cameraCount, kMaxCameras);
    detectCount = qBound(0, detectCount, kMaxDetections);
    const int taken = qMax(0, end - first);
    const int laid = detectAll.size();

    while (everyDetect.size() < detectCount)
        everyDetect.append(newEveryDetect(everyDetect, laid, detectAllDetail.size()));
    for (int i = 0; i < everyDetect.size(); ++i) {
        const bool lacking = i >= detectCount;  // a detection this day does not have
        editObjectAt(everyDetect, i, [&](QJsonObject& object) {
            if (lacking) {
                editArrayIn(object, kIndexAll, [taken](QJsonArray& row) { appendZeros(row, taken); });
                editArrayIn(object, kIndexNg, [taken](QJsonArray& row) { appendZeros(row, taken); });
            }
            for (const QString& key : {kIndexAllDetail, kIndexNgDetail}) {
                editArrayIn(object, key, [&](QJsonArray& rows) {
                    growRows(rows, cameraCount, laid);
                    zeroRows(rows, cameraCount, lacking, taken);
                });
            }
        });
    }
    for (QJsonArray* rows : {&detectAllDetail, &detectNgDetail}) {
        growRows(*rows, cameraCount, laid);
        zeroRows(*rows, cameraCount, false, taken);
    }
    return true;
}

void completeDataForErrorData(QDateTime date, QDateTime start, QDateTime finish, QJsonArray& detectNg,
                              QJsonArray& detectAll, QJsonArray& detectNgDetail, QJsonArray& detectAllDetail,
                              QJsonArray& everyDetect, int cameraCount, int detectCount, int morningStart)
{
    int first = 0;
    int end = 0;
    if (!slotWindow(date, start, finish, morningStart, first, end))
        return;
    cameraCount = qBound(0, cameraCount, kMaxCameras);
    detectCount = qBound(0, detectCount, kMaxDetections);
    const int taken = qMax(0, end - first);
    const int laid = detectAll.size();

    growRows(detectAllDetail, cameraCount, laid);
    growRows(detectNgDetail, cameraCount, laid);
    while (everyDetect.size() < detectCount) {
        QJsonObject object = newEveryDetect(everyDetect, laid, detectAllDetail.size());
        object.insert(kIndex, everyDetect.size() + 1);
        everyDetect.append(object);
    }
    for (int i = 0; i < everyDetect.size(); ++i) {
        editObjectAt(everyDetect, i, [&](QJsonObject& object) {
            editArrayIn(object, kIndexAll, [taken](QJsonArray& row) { appendZeros(row, taken); });
            editArrayIn(object, kIndexNg, [taken](QJsonArray& row) { appendZeros(row, taken); });
            for (const QString& key : {kIndexAllDetail, kIndexNgDetail}) {
                editArrayIn(object, key, [&](QJsonArray& rows) {
                    growRows(rows, cameraCount, laid);
                    zeroRows(rows, 0, true, taken);
                });
            }
        });
    }
    appendZeros(detectNg, taken);
    appendZeros(detectAll, taken);
    zeroRows(detectNgDetail, 0, true, taken);
    zeroRows(detectAllDetail, 0, true, taken);
}

QJsonObject creatorEveryDetectIndex(QJsonObject every)
{
    QJsonObject object;
    object.insert(kIndexAll, zeros(every.value(kIndexAll).toArray().size()));
    object.insert(kIndexNg, zeros(every.value(kIndexNg).toArray().size()));
    for (const QString& key : {kIndexAllDetail, kIndexNgDetail}) {
        QJsonArray rows;
        for (const QJsonValue& row : every.value(key).toArray())
            rows.append(zeros(row.toArray().size()));
        object.insert(key, rows);
    }
    return object;
}
