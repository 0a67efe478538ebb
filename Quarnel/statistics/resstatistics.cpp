/*
 * Keeps the hourly OK and NG counts of one production day per group, camera and detection, with
 * morning, night and all-day sums, and converts them to and from JSON. The singleton holds
 * curList, the live day, and showList, a day read back; init reads the live file on the calling
 * thread, then moves ResStatisticsDatabase to its own thread, and later database work goes through
 * queued signals. addRecord bumps one of 24 hourly slots counted from dayStart in each camera's
 * detection record and the group total, and at cycle end in the cycle records; calcCount then
 * rebuilds the shift sums. Getters read whichever list showsLive selects.
 */
#include "resstatistics.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <climits>
#include <cmath>

#include "globals.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "wizardpara.h"

namespace {

// One slot per hour since dayStart; anything past 23 hours lands in the last slot.
constexpr int kSlots = 24;
constexpr int kMaxRecords = 8;  // cameras and detections; index 8 is the aggregate
constexpr int kAggregate = 8;
const QString kLiveFile = QStringLiteral("ResStatistics.db");

// A count read from a stored day: a whole number in int range, else 0.
int countFrom(const QJsonValue& value)
{
    // Missing keys, strings and other non-numbers count as 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // 3.5, -1 and 1e12 all read as 0.
    if (!std::isfinite(d) || d < 0.0 || d > double(INT_MAX) || d != std::floor(d))
        return 0;
    return int(d);
}

// An id or hour read from a stored day; `fallback` when missing or not a
// whole number in int range.
int intFrom(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // Unlike countFrom, negatives pass, since -1 marks the aggregate records.
    if (!std::isfinite(d) || d < double(INT_MIN) || d > double(INT_MAX) || d != std::floor(d))
        return fallback;
    return int(d);
}

QList<int> slotsFrom(const QJsonValue& value)
{
    // A missing or non-array value gives 24 zeros; a longer array is cut to 24.
    const QJsonArray array = value.toArray();
    QList<int> list;
    list.reserve(kSlots);
    for (int i = 0; i < kSlots; ++i)
        list.append(i < array.size() ? countFrom(array.at(i)) : 0);
    return list;
}

QJsonArray slotsTo(const QList<int>& list)
{
    QJsonArray array;
    // Always writes 24 entries, padding short lists with zeros.
    for (int i = 0; i < kSlots; ++i)
        array.append(i < list.size() ? list.at(i) : 0);
    return array;
}

// A damaged day may hold shorter lists; counting needs all 24 slots.
void fitSlots(CountDetect& detect)
{
    // Pads first, then cuts: an OK list of 30 and an NG list of 5 both end at 24 entries.
    if (detect.OK.size() != kSlots || detect.NG.size() != kSlots) {
        while (detect.OK.size() < kSlots)
            detect.OK.append(0);
        while (detect.NG.size() < kSlots)
            detect.NG.append(0);
        detect.OK = detect.OK.mid(0, kSlots);
        detect.NG = detect.NG.mid(0, kSlots);
    }
}

// The detection record `index` of a camera record, extended with fresh
// records when a stored day holds fewer.
CountDetect& detectRecord(CountCamera& camera, int index)
{
    // Grows the list to index + 1: with two records and index 4, three fresh ones are appended.
    // The returned reference lasts only until the list grows again.
    while (camera.data.size() <= index) {
        CountDetect fresh;
        ResStatisticsParam::initStuCountDetect(fresh);
        camera.data.append(fresh);
    }
    CountDetect& detect = camera.data[index];
    fitSlots(detect);
    return detect;
}

void bump(CountDetect& detect, int slot, bool ok)
{
    fitSlots(detect);
    // slot must lie in 0..23, which currentSlot ensures.
    int& count = ok ? detect.OK[slot] : detect.NG[slot];
    // Saturates at INT_MAX instead of wrapping.
    if (count < INT_MAX)
        ++count;
}

int saturated(qint64 sum)
{
    // Sums are of non-negative counts, so only the upper bound needs a clamp.
    return sum > INT_MAX ? INT_MAX : int(sum);
}

}  // namespace

ResStatisticsParam* ResStatisticsParam::instance = nullptr;

// Created on first use; the destructor clears the pointer only when it deletes this instance.
ResStatisticsParam* ResStatisticsParam::getInstance()
{
    if (!instance)
        instance = new ResStatisticsParam;
    return instance;
}

ResStatisticsParam::ResStatisticsParam(QObject* parent) : QObject(parent)
{
    // Eight true entries until init rebuilds them.
    for (int i = 0; i < kMaxRecords; ++i)
        cameraCycleOK.append(true);
}

ResStatisticsParam::~ResStatisticsParam()
{
    // Uninstalls only if this object is the one installed.
    if (StatisticsApi::instance() == this)
        StatisticsApi::install(nullptr);
    // The thread is stopped and joined before the database object is deleted, so no queued slot
    // runs on a deleted object.
    if (_databaseThread) {
        _databaseThread->quit();
        _databaseThread->wait();
    }
    delete database;
    delete _databaseThread;
    if (instance == this)
        instance = nullptr;
}

// --- start-up and settings ---------------------------------------------------

void ResStatisticsParam::init(QString groupName, int detectCount)
{
    curGroupName = groupName;
    this->detectCount = detectCount;
    laodConfig();

    _databaseThread = new QThread;
    database = new ResStatisticsDatabase(this);
    QJsonObject json;
    // Still on the calling thread here, so the read finishes before the object moves.
    database->loadCountFromJson(PlatformPaths::programPath(kLiveFile), json);
    database->moveToThread(_databaseThread);
    _databaseThread->start(QThread::InheritPriority);

    StuCountFromJson(curList, json);
    const QString today = getCurDBDate();
    const QDate stored = QDate::fromString(curList.date, QStringLiteral("yyyy-MM-dd"));
    bool fileStoredDay = false;
    // An empty or malformed stored date is not valid and takes the other branch: the file's counts
    // are kept under today's date.
    if (stored.isValid() && stored < QDate::fromString(today, QStringLiteral("yyyy-MM-dd"))) {
        // The live file still holds an earlier day whose roll-over never came
        // (the day start was lost): file it under its own date, start afresh.
        fileStoredDay = true;
    } else if (curList.date != today) {
        curList.date = today;
    }

    // Makes sure the current group's records cover the configured detections before the sums are
    // computed.
    checkCameraDetectCount(detectCount);
    calcCount(curList);
    // The page shows the first stored group, or the configured one when the file had none.
    showGroupName = curList.groups.isEmpty() ? curGroupName : curList.groups.first().groupName;

    // The database lives on another thread, so these calls are queued.
    connect(this, &ResStatisticsParam::sigUpdateRecord, database,
            &ResStatisticsDatabase::slotUpdateRecord);
    connect(this, &ResStatisticsParam::sigSaveRecord, database,
            &ResStatisticsDatabase::slotSaveRecord);
    connect(database, &ResStatisticsDatabase::sigLoadFinish, this,
            &ResStatisticsParam::slotRecvRecord);
    // Queued: run inside the emission, the list would still name the ended
    // day as today's, since the roll-over comes after the save.
    connect(
        this, &ResStatisticsParam::sigSaveRecord, this,
        [](const QString&, const QJsonObject&, bool isMove) {
            if (isMove)
                StatisticsWidget::getInstance()->updateList();
        },
        Qt::QueuedConnection);

    if (fileStoredDay) {
        // Straight to the database: the page may not exist yet, and its day
        // list is filled when it is built. A fresher copy the roll-over
        // filed or kept wins over the live file's row.
        QMetaObject::invokeMethod(database, "slotFileStoredDay", Qt::QueuedConnection,
                                  Q_ARG(QString, curList.date), Q_ARG(QJsonObject, json));
        // The live day restarts with one empty group sized to the present cameras and detections.
        curList.groups = {freshGroup(curGroupName)};
        curList.date = today;
        calcCount(curList);
        showGroupName = curGroupName;
    }

    cameraCycleOK.clear();
    for (int i = 0; i < kMaxRecords; ++i)
        cameraCycleOK.append(true);
    groupCycleOK = true;

    // Created once at 60 s, and not started here.
    if (!dayTimer) {
        dayTimer = new QTimer(this);
        dayTimer->setInterval(60000);
        connect(dayTimer, &QTimer::timeout, this, &ResStatisticsParam::checkDate);
    }
    StatisticsApi::install(this);
}

void ResStatisticsParam::checkCameraDetectCount(int n)
{
    // Records only grow, to at most eight detections; n of 3 gives records 0..2 in each camera and
    // in the total. With n ≤ 0 only detectCount changes.
    detectCount = n;
    const int wanted = qMin(n, kMaxRecords);
    if (wanted <= 0)
        return;
    // Only the current group is extended; other groups keep their stored sizes.
    for (CountGroup& group : curList.groups) {
        if (group.groupName != curGroupName)
            continue;
        detectRecord(group.total, wanted - 1);
        for (CountCamera& camera : group.datas)
            detectRecord(camera, wanted - 1);
    }
}

void ResStatisticsParam::setCurGroup()
{
    // A current group missing from the list is left missing.
    for (CountGroup& group : curList.groups) {
        if (group.groupName == curGroupName) {
            group.morningStart = morningsStart;
            group.nightStart = nightStart;
            return;
        }
    }
}

QString ResStatisticsParam::getCurGroupName() const
{
    return curGroupName;
}

void ResStatisticsParam::setCurGroupName(const QString& name)
{
    curGroupName = name;
}

void ResStatisticsParam::loadCount(const QString& start, const QString& finish,
                                   QJsonObject& answer, const QString& groupName)
{
    // Runs the query at once on the caller's thread.
    loadCountJob(start, finish, groupName)(answer);
}

std::function<void(QJsonObject&)> ResStatisticsParam::loadCountJob(const QString& start,
                                                                   const QString& finish,
                                                                   const QString& groupName)
{
    // The scope is fixed when the job is made; start and finish are copied into it, so it may run
    // later on another thread.
    const ProductionCountScope scope = ResStatisticsDatabase::currentScope(groupName);
    return [start, finish, scope](QJsonObject& answer) {
        ResStatisticsDatabase::loadCount(start, finish, answer, scope);
    };
}

// --- counting ------------------------------------------------------------------

CountGroup ResStatisticsParam::freshGroup(const QString& name) const
{
    CountGroup group;
    // Sized by numCamera and gDNum as they are at this moment.
    initStuCountGroup(group, name);
    group.morningStart = morningsStart;
    group.nightStart = nightStart;
    return group;
}

CountGroup& ResStatisticsParam::currentGroup()
{
    for (CountGroup& group : curList.groups)
        if (group.groupName == curGroupName)
            return group;
    // The returned reference lasts until the group list grows again.
    curList.groups.append(freshGroup(curGroupName));
    return curList.groups.last();
}

int ResStatisticsParam::currentSlot() const
{
    // 7300 s after dayStart gives slot 2; a clock before dayStart gives slot 0 and one past 24
    // hours gives 23.
    const qint64 elapsed = StationClock::currentDateTime().toSecsSinceEpoch() - qint64(dayStart);
    if (elapsed < 0)
        return 0;
    return int(qMin<qint64>(elapsed / 3600, kSlots - 1));
}

void ResStatisticsParam::resetCycle()
{
    for (int i = 0; i < cameraCycleOK.size(); ++i)
        cameraCycleOK[i] = true;
    groupCycleOK = true;
}

void ResStatisticsParam::addRecord(int detectIndex, int hour, QList<bool> cameraOK, bool cycleEnd)
{
    Q_UNUSED(hour)  // the slot comes from the clock and the day start
    if (detectIndex < 0 || detectIndex >= kMaxRecords)
        return;

    CountGroup& group = currentGroup();
    const int slot = currentSlot();
    // A cycle that ended without its last detection must not leak into the next.
    if (detectIndex == 0)
        resetCycle();

    // Cameras beyond either the reported list or the group's records are ignored.
    const int n = qMin(cameraOK.size(), group.datas.size());
    bool allOK = true;
    for (int j = 0; j < n; ++j) {
        const bool ok = cameraOK.at(j);
        bump(detectRecord(group.datas[j], detectIndex), slot, ok);
        // With no cameras considered the total counts the detection as OK.
        allOK = allOK && ok;
        if (j < cameraCycleOK.size())
            cameraCycleOK[j] = cameraCycleOK[j] && ok;
    }
    bump(detectRecord(group.total, detectIndex), slot, allOK);
    groupCycleOK = groupCycleOK && allOK;

    if (cycleEnd) {
        const int m = qMin(cameraCycleOK.size(), group.datas.size());
        for (int j = 0; j < m; ++j) {
            // Each camera's cycle counts OK only if every detection it saw since the last reset
            // was OK, then resets for the next cycle.
            bump(group.datas[j].cycle, slot, cameraCycleOK.at(j));
            cameraCycleOK[j] = true;
        }
        bump(group.total.cycle, slot, groupCycleOK);
        groupCycleOK = true;
    }

    calcCount(group);
    // Notifies the page after the sums are rebuilt.
    StatisticsWidget::getInstance()->checkUpdate();
}

ResStatisticsParam::SlotRange ResStatisticsParam::shiftSlots(ShiftType shift) const
{
    // Slots are counted from the morning start; hourMod folds any difference into 0..23.
    const auto hourMod = [](int h) { return ((h % kSlots) + kSlots) % kSlots; };
    SlotRange range;
    switch (shift) {
    case Morning:
        // Morning 8 to 20 gives slots 0..11; equal start and end give none.
        range.count = hourMod(morningsEnd - morningsStart);
        break;
    case Night: {
        range.first = hourMod(nightStart - morningsStart);
        // Night 20 to 8 with morning at 8 starts at slot 12 and takes 12 slots; the count is cut
        // so the range never passes slot 23.
        range.count = qMin(hourMod(nightEnd - nightStart), kSlots - range.first);
        break;
    }
    case AllDay:
        range.count = kSlots;
        break;
    }
    return range;
}

void ResStatisticsParam::calcCount(CountDetect& detect) const
{
    const SlotRange morning = shiftSlots(Morning);
    const SlotRange night = shiftSlots(Night);
    qint64 sums[3][2] = {};  // shift x (ng, ok)
    const auto add = [&](const QList<int>& list, int which) {
        for (int i = 0; i < list.size() && i < kSlots; ++i) {
            const qint64 v = list.at(i);
            // A slot outside both shifts still counts in the all-day sum.
            if (i >= morning.first && i < morning.first + morning.count)
                sums[Morning][which] += v;
            if (i >= night.first && i < night.first + night.count)
                sums[Night][which] += v;
            sums[AllDay][which] += v;
        }
    };
    add(detect.NG, 0);
    add(detect.OK, 1);
    sCount* out[3] = {&detect.morning, &detect.night, &detect.allDay};
    for (int s = 0; s < 3; ++s) {
        out[s]->ng = saturated(sums[s][0]);
        out[s]->ok = saturated(sums[s][1]);
    }
}

void ResStatisticsParam::calcCount(CountCamera& camera) const
{
    for (CountDetect& detect : camera.data)
        calcCount(detect);
    calcCount(camera.cycle);
}

void ResStatisticsParam::calcCount(CountGroup& group) const
{
    for (CountCamera& camera : group.datas)
        calcCount(camera);
    calcCount(group.total);
}

void ResStatisticsParam::calcCount(CountGroupList& list) const
{
    for (CountGroup& group : list.groups)
        calcCount(group);
}

// --- queries of the shown day ----------------------------------------------------

const CountGroupList& ResStatisticsParam::shownList() const
{
    // showsLive selects between the live day and the day read back from the database.
    return showsLive ? curList : showList;
}

const CountGroup* ResStatisticsParam::shownGroup(const QString& name) const
{
    for (const CountGroup& group : shownList().groups)
        if (group.groupName == name)
            return &group;
    return nullptr;
}

const CountDetect* ResStatisticsParam::shownRecord(int camera, int detect) const
{
    const CountGroup* group = shownGroup(showGroupName);
    if (!group || camera < 0 || detect < 0)
        return nullptr;
    const CountCamera* cameraRecord = nullptr;
    // Index 8 as camera selects the group total; as detection, the cycle record: (8, 8) is the
    // group's cycle count.
    if (camera == kAggregate)
        cameraRecord = &group->total;
    else if (camera < group->datas.size())
        cameraRecord = &group->datas.at(camera);
    if (!cameraRecord)
        return nullptr;
    if (detect == kAggregate)
        return &cameraRecord->cycle;
    if (detect < cameraRecord->data.size())
        return &cameraRecord->data.at(detect);
    return nullptr;
}

QStringList ResStatisticsParam::getGroups() const
{
    QStringList names;
    for (const CountGroup& group : shownList().groups)
        names.append(group.groupName);
    return names;
}

CountGroup ResStatisticsParam::getGoupFromName(QString name) const
{
    const CountGroup* group = shownGroup(name);
    // A missing group gives an empty default group.
    return group ? *group : CountGroup();
}

int ResStatisticsParam::getCount(ShiftType shift, bool isOK, int camera, int detect) const
{
    const CountDetect* record = shownRecord(camera, detect);
    if (!record)
        return 0;
    const sCount* sum = nullptr;
    switch (shift) {
    case Morning:
        sum = &record->morning;
        break;
    case Night:
        sum = &record->night;
        break;
    case AllDay:
        sum = &record->allDay;
        break;
    }
    if (!sum)
        return 0;
    return isOK ? sum->ok : sum->ng;
}

QList<int> ResStatisticsParam::getRes(ShiftType shift, bool isOK, int camera, int detect) const
{
    const CountDetect* record = shownRecord(camera, detect);
    // Any other shift value gives an empty list.
    if (!record || (shift != Morning && shift != Night && shift != AllDay))
        return {};
    const SlotRange range = shiftSlots(shift);
    // The slots of that shift only, in slot order.
    return (isOK ? record->OK : record->NG).mid(range.first, range.count);
}

// --- showing a day ----------------------------------------------------------------

void ResStatisticsParam::slotUpdateRecord(int row, QString path)
{
    // Row 0 or below is the live day and is served without asking the database; any other row
    // sends the path to the database thread, whose answer comes back through slotRecvRecord.
    if (row <= 0) {
        showsLive = true;
        calcCount(curList);
        emit sigLoadFinish(true);
        return;
    }
    emit sigUpdateRecord(path);
}

void ResStatisticsParam::slotRecvRecord(QJsonObject json, bool ok)
{
    showsLive = false;
    if (ok)
        StuCountFromJson(showList, json);
    else
        initStuCount(showList);
    calcCount(showList);
    emit sigLoadFinish(ok);
}

// --- records and their JSON form ------------------------------------------------------

void ResStatisticsParam::initStuCount(CountGroupList& list)
{
    list.groups.clear();
    list.groups.append(freshGroup(QStringLiteral("default")));
    // Dated today whatever day was asked for.
    list.date = getCurDBDate();
}

void ResStatisticsParam::initStuStatisticsCount(sCount& count)
{
    count.ng = 0;
    count.ok = 0;
}

void ResStatisticsParam::initStuCountDetect(CountDetect& detect)
{
    // The JSON id comes from the record's position when written, not from this field.
    detect.detectID = -1;
    detect.OK = QList<int>();
    detect.NG = QList<int>();
    detect.OK.reserve(kSlots);
    detect.NG.reserve(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        detect.OK.append(0);
        detect.NG.append(0);
    }
    initStuStatisticsCount(detect.morning);
    initStuStatisticsCount(detect.night);
    initStuStatisticsCount(detect.allDay);
}

void ResStatisticsParam::initStuCountCamera(CountCamera& camera)
{
    camera.cameraID = -1;
    initStuCountDetect(camera.cycle);
    camera.data.clear();
    CountDetect fresh;
    initStuCountDetect(fresh);
    // One record per detection in gDNum; none when it is 0 or below.
    for (int i = 0; i < gDNum; ++i)
        camera.data.append(fresh);
}

void ResStatisticsParam::initStuCountGroup(CountGroup& group, QString name)
{
    CountCamera fresh;
    initStuCountCamera(fresh);
    group.datas.clear();
    for (int i = 0; i < numCamera; ++i)
        group.datas.append(fresh);
    // The total is a copy of an empty camera record with the same detection count.
    group.total = fresh;
    group.groupName = name;
}

QJsonObject ResStatisticsParam::StuCountDetectToJson(CountDetect detect, int id)
{
    return QJsonObject{{QStringLiteral("detectID"), id},
                       {QStringLiteral("OK"), slotsTo(detect.OK)},
                       {QStringLiteral("NG"), slotsTo(detect.NG)}};
}

QJsonObject ResStatisticsParam::StuCountCameraToJson(CountCamera camera, int id, int& detectCount)
{
    // Ends as the number of per-detection records; the cycle record written last under id -1 is
    // not counted.
    detectCount = 0;
    QJsonArray data;
    for (const CountDetect& detect : camera.data)
        data.append(StuCountDetectToJson(detect, detectCount++));
    data.append(StuCountDetectToJson(camera.cycle, -1));
    return QJsonObject{{QStringLiteral("cameraID"), id}, {QStringLiteral("data"), data}};
}

QJsonObject ResStatisticsParam::StuCountGroupToJson(CountGroup group)
{
    QJsonArray datas;
    int detectCount = 0;
    for (int i = 0; i < group.datas.size(); ++i)
        datas.append(StuCountCameraToJson(group.datas.at(i), i, detectCount));
    // The total is written last under camera id -1, so the group's detectCount field ends as the
    // total's count.
    datas.append(StuCountCameraToJson(group.total, -1, detectCount));
    return QJsonObject{{QStringLiteral("groupName"), group.groupName},
                       {QStringLiteral("morningStart"), group.morningStart},
                       {QStringLiteral("nightStart"), group.nightStart},
                       {QStringLiteral("cameraCount"), group.datas.size()},
                       {QStringLiteral("detectCount"), detectCount},
                       {QStringLiteral("datas"), datas}};
}

QJsonObject ResStatisticsParam::StuCountToJson(CountGroupList list)
{
    QJsonArray groups;
    for (const CountGroup& group : list.groups)
        groups.append(StuCountGroupToJson(group));
    return QJsonObject{{QStringLiteral("date"), list.date}, {QStringLiteral("groups"), groups}};
}

void ResStatisticsParam::StuCountDetectFromJson(CountDetect& detect, QJsonObject json)
{
    // Lists are always 24 slots: a damaged day is padded with zeros or cut.
    detect.OK = slotsFrom(json.value(QStringLiteral("OK")));
    detect.NG = slotsFrom(json.value(QStringLiteral("NG")));
    // Ids are read for completeness; records are placed by their order in the array.
    detect.detectID = intFrom(json.value(QStringLiteral("detectID")), 0);
}

void ResStatisticsParam::StuCountCameraFromJson(CountCamera& camera, QJsonObject json)
{
    // A camera entry without a -1 record leaves cycle as it was, only fitted to 24 slots.
    camera.data.clear();
    fitSlots(camera.cycle);
    const QJsonArray data = json.value(QStringLiteral("data")).toArray();
    for (const QJsonValue& value : data) {
        const QJsonObject object = value.toObject();
        // A missing id reads as 0, so such a record counts as a detection.
        if (intFrom(object.value(QStringLiteral("detectID")), 0) == -1) {
            StuCountDetectFromJson(camera.cycle, object);
        } else {
            CountDetect detect;
            StuCountDetectFromJson(detect, object);
            camera.data.append(detect);
        }
    }
    camera.cameraID = intFrom(json.value(QStringLiteral("cameraID")), 0);
}

void ResStatisticsParam::StuCountGroupFromJson(CountGroup& group, QJsonObject json)
{
    group.datas.clear();
    fitSlots(group.total.cycle);
    const QJsonArray datas = json.value(QStringLiteral("datas")).toArray();
    for (const QJsonValue& value : datas) {
        const QJsonObject object = value.toObject();
        // Entries with camera id -1 fill the total; every other entry is appended as a camera in
        // array order.
        if (intFrom(object.value(QStringLiteral("cameraID")), 0) == -1) {
            StuCountCameraFromJson(group.total, object);
        } else {
            CountCamera camera;
            StuCountCameraFromJson(camera, object);
            group.datas.append(camera);
        }
    }
    group.groupName = json.value(QStringLiteral("groupName")).toString();
    // Hours outside the clock fall back to the defaults, as in the settings file.
    const int morning = intFrom(json.value(QStringLiteral("morningStart")), 8);
    const int night = intFrom(json.value(QStringLiteral("nightStart")), 20);
    // Hours outside 0..23 fall back to 8 and 20.
    group.morningStart = morning >= 0 && morning < kSlots ? morning : 8;
    group.nightStart = night >= 0 && night < kSlots ? night : 20;
}

void ResStatisticsParam::StuCountFromJson(CountGroupList& list, QJsonObject json)
{
    list.date = json.value(QStringLiteral("date")).toString();
    list.groups.clear();
    // A missing or non-array value leaves the list with no groups.
    const QJsonArray groups = json.value(QStringLiteral("groups")).toArray();
    for (const QJsonValue& value : groups) {
        CountGroup group;
        StuCountGroupFromJson(group, value.toObject());
        list.groups.append(group);
    }
}
