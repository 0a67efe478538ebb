// The hourly statistics model: records and their JSON form, counting, the
// shift split, the queries of the shown day and the live day's start-up.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <climits>
#include <functional>
#include <numeric>

#include "statisticsmodelfixture.h"

namespace {

using stattest::at;
using stattest::ModelTest;
using stattest::secs;
using stattest::slotsWith;
using stattest::zeros;

// QJsonDocument::fromJson gives a null document on malformed text, so a broken literal yields an
// empty object here instead of failing, and the assertions that use it then fail.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Builds 24 consecutive values starting at from, e.g. counting(1) is 1..24 and counting(1000) is
// 1000..1023, so every hourly slot holds a distinct value and reading the wrong slot shows up in a
// comparison.
QList<int> counting(int from)
{
    QList<int> list;
    for (int i = 0; i < 24; ++i)
        list.append(from + i);
    return list;
}

// --- records ------------------------------------------------------------------

TEST_F(ModelTest, FreshGroupHoldsCamerasOfDetectionsOf24ZeroSlots)
{
    // These values are set before the class-level maker runs, and the expectations below tie them
    // to the group's shape: 3 camera records and 4 detections in each.
    numCamera = 3;
    gDNum = 4;
    CountGroup group;
    group.morningStart = 6;  // left as it is by the class-level maker
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("g1"));

    EXPECT_EQ(group.groupName, "g1");
    EXPECT_EQ(group.morningStart, 6);
    // nightStart comes out as 20 although it was not set, while morningStart keeps the 6 given
    // above, so the maker writes one hour and leaves the other.
    EXPECT_EQ(group.nightStart, 20);
    ASSERT_EQ(group.datas.size(), 3);
    // The total record is checked with the three cameras because it has the same shape: the
    // per-detection records plus a separate cycle record.
    const QList<const CountCamera*> cameras{&group.datas[0], &group.datas[1], &group.datas[2],
                                            &group.total};
    for (const CountCamera* camera : cameras) {
        EXPECT_EQ(camera->cameraID, -1);
        ASSERT_EQ(camera->data.size(), 4);
        // Appending the cycle to the detections lets one loop check both; every entry starts with
        // id -1 and 24 zero slots for both OK and NG.
        for (const CountDetect& d : camera->data + QList<CountDetect>{camera->cycle}) {
            EXPECT_EQ(d.detectID, -1);
            EXPECT_EQ(d.OK, zeros());
            EXPECT_EQ(d.NG, zeros());
        }
    }
}

// initStuCount on the model fills the date from dayStart and resets the group already in the list
// to "default", with the model's shift hours instead of the class-level 8 and 20.
TEST_F(ModelTest, FreshListOfTheModelTakesConfiguredShiftHours)
{
    ResStatisticsParam* m = model();
    m->dayStart = secs("2024-06-10 06:00:00");
    m->morningsStart = 6;
    m->nightStart = 18;
    CountGroupList list;
    list.groups.append(CountGroup());
    m->initStuCount(list);

    EXPECT_EQ(list.date, "2024-06-10");
    ASSERT_EQ(list.groups.size(), 1);
    EXPECT_EQ(list.groups[0].groupName, "default");
    EXPECT_EQ(list.groups[0].morningStart, 6);
    EXPECT_EQ(list.groups[0].nightStart, 18);
    EXPECT_EQ(list.groups[0].datas.size(), 2);
}

// --- JSON form ----------------------------------------------------------------------

TEST_F(ModelTest, WritesPositionsAsIdsTotalAndCycleLast)
{
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("g"));
    group.datas[0].cameraID = 7;  // ids held in memory are not written
    group.datas[0].data[1].detectID = 5;
    group.datas[1].data[0].OK[3] = 4;
    group.datas[1].cycle.NG[23] = 2;
    group.total.data.append(group.total.data[0]);  // total holds 3 detections
    group.total.cycle.OK[0] = 9;
    CountGroupList list;
    list.date = QStringLiteral("2024-06-10");
    list.groups = {group};

    // StuCountToJson writes ids from positions, not from memory: cameras get their index, total
    // gets -1, each detection its index and the cycle -1, written after the detections. The keys
    // compare in sorted order because QJsonObject keeps its keys sorted.
    const QJsonObject json = ResStatisticsParam::StuCountToJson(list);
    EXPECT_EQ(json.keys(), (QStringList{"date", "groups"}));
    EXPECT_EQ(json["date"].toString(), "2024-06-10");
    const QJsonObject g = json["groups"].toArray()[0].toObject();
    EXPECT_EQ(g.keys(), (QStringList{"cameraCount", "datas", "detectCount", "groupName",
                                     "morningStart", "nightStart"}));
    EXPECT_EQ(g["groupName"].toString(), "g");
    // 8 is the class-level maker's morning hour, because this test never set it.
    EXPECT_EQ(g["morningStart"].toInt(), 8);
    EXPECT_EQ(g["nightStart"].toInt(), 20);
    // cameraCount counts only the datas records (2); the total is written as a third camera entry
    // but is not counted.
    EXPECT_EQ(g["cameraCount"].toInt(), 2);
    EXPECT_EQ(g["detectCount"].toInt(), 3);  // the records of total

    const QJsonArray datas = g["datas"].toArray();
    ASSERT_EQ(datas.size(), 3);
    // Expected layout: cameras 0 and 1, then the total as -1. Detections are 2, 2, and 3 for the
    // total with its extra copy.
    const int cameraIds[] = {0, 1, -1};
    const int detections[] = {2, 2, 3};
    for (int c = 0; c < 3; ++c) {
        const QJsonObject camera = datas[c].toObject();
        EXPECT_EQ(camera.keys(), (QStringList{"cameraID", "data"}));
        EXPECT_EQ(camera["cameraID"].toInt(), cameraIds[c]);
        const QJsonArray data = camera["data"].toArray();
        // Each camera array holds its detections plus one cycle entry, so the sizes are 3, 3 and
        // 4.
        ASSERT_EQ(data.size(), detections[c] + 1);
        for (int d = 0; d < data.size(); ++d) {
            const QJsonObject detect = data[d].toObject();
            EXPECT_EQ(detect.keys(), (QStringList{"NG", "OK", "detectID"}));
            // Only the last entry, the cycle, carries id -1; every other entry carries its
            // position.
            EXPECT_EQ(detect["detectID"].toInt(), d == detections[c] ? -1 : d);
            EXPECT_EQ(detect["OK"].toArray().size(), 24);
            EXPECT_EQ(detect["NG"].toArray().size(), 24);
        }
    }
    // Spot checks that values land in the right place. Camera 1's detection 0 has 4 in slot 3.
    // Camera 1's cycle sits at index 2, after its two detections. The total's cycle sits at index
    // 3, because the total has three detections.
    EXPECT_EQ(datas[1].toObject()["data"].toArray()[0].toObject()["OK"].toArray()[3].toInt(), 4);
    EXPECT_EQ(datas[1].toObject()["data"].toArray()[2].toObject()["NG"].toArray()[23].toInt(), 2);
    EXPECT_EQ(datas[2].toObject()["data"].toArray()[3].toObject()["OK"].toArray()[0].toInt(), 9);
}

TEST_F(ModelTest, ReadsAStoredDayBackAndWritesItUnchanged)
{
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("g"));
    group.morningStart = 6;
    group.nightStart = 18;
    group.datas[0].data[0].OK = counting(1);
    group.datas[1].cycle.NG = counting(50);
    group.total.data[1].NG = counting(100);
    CountGroupList list;
    list.date = QStringLiteral("2024-06-10");
    // The same group is stored twice, and the second copy is renamed, so reading back must keep
    // the order of the groups.
    list.groups = {group, group};
    list.groups[1].groupName = QStringLiteral("h");
    const QJsonObject json = ResStatisticsParam::StuCountToJson(list);

    CountGroupList back;
    ResStatisticsParam::StuCountFromJson(back, json);
    EXPECT_EQ(back.date, "2024-06-10");
    ASSERT_EQ(back.groups.size(), 2);
    EXPECT_EQ(back.groups[1].groupName, "h");
    EXPECT_EQ(back.groups[0].morningStart, 6);
    EXPECT_EQ(back.groups[0].nightStart, 18);
    ASSERT_EQ(back.groups[0].datas.size(), 2);
    // Ids are rebuilt from position on reading, as on writing: camera 1 is 1, the total -1 and
    // each cycle -1.
    EXPECT_EQ(back.groups[0].datas[1].cameraID, 1);
    EXPECT_EQ(back.groups[0].total.cameraID, -1);
    EXPECT_EQ(back.groups[0].datas[0].data[0].OK, counting(1));
    EXPECT_EQ(back.groups[0].datas[1].cycle.NG, counting(50));
    EXPECT_EQ(back.groups[0].datas[1].cycle.detectID, -1);
    EXPECT_EQ(back.groups[0].total.data[1].NG, counting(100));
    // Writing the list read back gives an identical object, so a round trip loses nothing that the
    // writer emits.
    EXPECT_EQ(ResStatisticsParam::StuCountToJson(back), json);
}

// One row for StuCountGroupFromJson: input JSON, the hours expected after reading, and the number
// of camera records.
struct StoredGroupCase
{
    const char* name;
    const char* json;
    int morningStart;
    int nightStart;
    int cameras;  // records in datas
};

TEST_F(ModelTest, StoredGroupHoursAndCamerasTable)
{
    // Hours are kept only as whole JSON numbers inside 0..23. The value 24, the value -1, a string
    // and 7.5 each fall back to 8 and 20. A camera entry without cameraID is taken as camera 0.
    // The -1 entry is not counted among the cameras, so that row ends with one camera.
    const StoredGroupCase cases[] = {
        {"no hours", R"({"groupName":"g","datas":[]})", 8, 20, 0},
        {"hours given", R"({"morningStart":6,"nightStart":18})", 6, 18, 0},
        {"hours outside the clock", R"({"morningStart":24,"nightStart":-1})", 8, 20, 0},
        {"hours as text", R"({"morningStart":"6","nightStart":7.5})", 8, 20, 0},
        {"camera without id counts as camera 0",
         R"({"datas":[{"data":[]},{"cameraID":-1,"data":[]}]})", 8, 20, 1},
        {"datas not an array", R"({"datas":{"cameraID":0}})", 8, 20, 0},
    };
    for (const StoredGroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountGroup group;
        // A fresh group is used for each row, so nothing read in one row can leak into the next.
        ResStatisticsParam::StuCountGroupFromJson(group, parse(c.json));
        EXPECT_EQ(group.morningStart, c.morningStart);
        EXPECT_EQ(group.nightStart, c.nightStart);
        EXPECT_EQ(group.datas.size(), c.cameras);
        EXPECT_EQ(group.total.cycle.OK.size(), 24);  // countable even when not stored
    }
}

struct StoredDetectCase
{
    const char* name;
    const char* json;
    QList<int> ok;
    int detectId;
};

TEST_F(ModelTest, StoredCountsAreAlways24WholeNumbersTable)
{
    QList<int> long24 = counting(1);
    // StuCountDetectFromJson always yields 24 slots: short lists are padded with zeros and long
    // lists are cut. Entries that are not numbers become 0, and so do negative, fractional or
    // out-of-int values. INT_MAX itself is kept, so [-1,2.5,1e300,2147483648,2147483647] leaves
    // only slot 4 non-zero. A textual detectID reads as 0, a missing one as 0, and a numeric -1 is
    // kept.
    const StoredDetectCase cases[] = {
        {"full", R"({"detectID":3,"OK":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]})",
         long24, 3},
        {"short list padded", R"({"detectID":0,"OK":[5,6]})", slotsWith({{0, 5}, {1, 6}}), 0},
        {"long list cut",
         R"({"OK":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]})",
         long24, 0},
        {"not numbers", R"({"OK":["7",true,null,{},[1]]})", zeros(), 0},
        {"negative, fraction, huge", R"({"OK":[-1,2.5,1e300,2147483648,2147483647]})",
         slotsWith({{4, INT_MAX}}), 0},
        {"no lists", R"({"detectID":-1})", zeros(), -1},
        {"id as text", R"({"detectID":"-1","OK":[1]})", slotsWith({{0, 1}}), 0},
    };
    for (const StoredDetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountDetect detect;
        ResStatisticsParam::StuCountDetectFromJson(detect, parse(c.json));
        EXPECT_EQ(detect.OK, c.ok);
        // No row gives an NG list, so NG always comes back as 24 zeros.
        EXPECT_EQ(detect.NG, zeros());
        EXPECT_EQ(detect.detectID, c.detectId);
    }
}

// --- counting -------------------------------------------------------------------------

TEST_F(ModelTest, CountsEachCameraAndAllCamerasInTheClockSlot)
{
    // With the day starting at 08:00 and the clock at 10:30, counts fall into slot 2, the third
    // hour of the day.
    runDay("2024-06-10 08:00:00", "2024-06-10 10:30:00");
    ResStatisticsParam* m = model();
    // The first argument picks the detection, and the list holds one result per camera by index.
    // Detection 0 here is OK at camera 0 and NG at camera 1. So the total for detection 0 counts
    // NG: one failing camera is enough.
    m->addRecord(0, 10, {true, false}, false);
    // Detection 1 is OK at both cameras, so the total for detection 1 counts OK.
    m->addRecord(1, 10, {true, true}, false);

    ASSERT_EQ(m->curList.groups.size(), 1);
    const CountGroup& g = liveGroup();
    EXPECT_EQ(g.datas[0].data[0].OK, slotsWith({{2, 1}}));
    EXPECT_EQ(g.datas[0].data[0].NG, zeros());
    EXPECT_EQ(g.datas[1].data[0].NG, slotsWith({{2, 1}}));
    EXPECT_EQ(g.total.data[0].NG, slotsWith({{2, 1}}));
    EXPECT_EQ(g.total.data[0].OK, zeros());
    EXPECT_EQ(g.total.data[1].OK, slotsWith({{2, 1}}));
    EXPECT_EQ(g.datas[1].data[1].OK, slotsWith({{2, 1}}));
    // Sums follow at once.
    EXPECT_EQ(g.total.data[0].allDay.ng, 1);
    // The NG lands in the morning sum because slot 2 lies in the default morning span of slots
    // 0..11.
    EXPECT_EQ(g.total.data[0].morning.ng, 1);
}

TEST_F(ModelTest, CycleIsOkOnlyWhenEveryDetectionWasOk)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 08:05:00");
    ResStatisticsParam* m = model();
    // Camera 1 fails only at detection 0.
    m->addRecord(0, 8, {true, false}, false);
    // A true last argument closes the cycle. Camera 1 failed detection 0 in this cycle, so camera
    // 1 and the total each count one NG cycle, while camera 0 counts an OK one.
    m->addRecord(1, 8, {true, true}, true);
    // A second cycle, all OK.
    m->addRecord(0, 8, {true, true}, false);
    m->addRecord(1, 8, {true, true}, true);

    const CountGroup& g = liveGroup();
    // Camera 0 gets two OK cycles and camera 1 gets one OK and one NG. The total matches camera 1,
    // because a total cycle is OK only when every camera's cycle was.
    EXPECT_EQ(g.datas[0].cycle.OK, slotsWith({{0, 2}}));
    EXPECT_EQ(g.datas[1].cycle.OK, slotsWith({{0, 1}}));
    EXPECT_EQ(g.datas[1].cycle.NG, slotsWith({{0, 1}}));
    EXPECT_EQ(g.total.cycle.OK, slotsWith({{0, 1}}));
    EXPECT_EQ(g.total.cycle.NG, slotsWith({{0, 1}}));
    // After the all-OK second cycle, no flag is false, so the NG seen in the first cycle does not
    // carry over into the next.
    EXPECT_TRUE(m->groupCycleOK);
    EXPECT_EQ(m->cameraCycleOK.count(false), 0);

    // Mode 0 shows the live day, so getCount reads curList. Camera 8 and detection 8 select the
    // total and the cycle, as the query table below shows.
    m->slotUpdateRecord(0, QString());
    m->showGroupName = m->curGroupName;
    EXPECT_EQ(m->getCount(AllDay, true, 8, 8), 1);  // cycles OK at every camera and detection
    EXPECT_EQ(m->getCount(AllDay, false, 8, 8), 1);
}

TEST_F(ModelTest, CycleLeftUnfinishedDoesNotSpoilTheNext)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 08:05:00");
    ResStatisticsParam* m = model();
    m->addRecord(0, 8, {true, false}, false);  // its cycle never ends
    m->addRecord(0, 8, {true, true}, false);
    m->addRecord(1, 8, {true, true}, true);

    const CountGroup& g = liveGroup();
    // Camera 1's NG in the first, never-closed record is counted in no cycle: camera 1 and the
    // total each show only the one OK cycle that was closed.
    EXPECT_EQ(g.datas[1].cycle.OK, slotsWith({{0, 1}}));
    EXPECT_EQ(g.datas[1].cycle.NG, zeros());
    EXPECT_EQ(g.total.cycle.OK, slotsWith({{0, 1}}));
    EXPECT_EQ(g.total.cycle.NG, zeros());
}

// One row for lists of camera results that are shorter or longer than the group's two cameras.
struct CameraListCase
{
    const char* name;
    QList<bool> cameraOK;
    QList<int> totalOK;
    QList<int> totalNG;
    QList<int> camera1NG;
};

TEST_F(ModelTest, CameraListShorterOrLongerThanTheGroupTable)
{
    // An empty list counts as all cameras OK. A one-entry list judges the total by that camera
    // alone, and camera 1 gets no NG. Entries past the group's cameras are ignored, so the third
    // false does not make the total NG.
    const CameraListCase cases[] = {
        {"empty list counts all cameras OK", {}, slotsWith({{0, 1}}), zeros(), zeros()},
        {"only the first camera", {false}, zeros(), slotsWith({{0, 1}}), zeros()},
        {"extra entries ignored, also for total", {true, true, false}, slotsWith({{0, 1}}), zeros(),
         zeros()},
        {"both cameras", {true, false}, zeros(), slotsWith({{0, 1}}), slotsWith({{0, 1}})},
    };
    for (const CameraListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects a single count, so every row starts a fresh live day before counting.
        runDay("2024-06-10 08:00:00", "2024-06-10 08:00:00");
        model()->addRecord(0, 8, c.cameraOK, false);
        const CountGroup& g = liveGroup();
        EXPECT_EQ(g.total.data[0].OK, c.totalOK);
        EXPECT_EQ(g.total.data[0].NG, c.totalNG);
        EXPECT_EQ(g.datas[1].data[0].NG, c.camera1NG);
    }
}

struct SlotCase
{
    const char* name;
    const char* now;
    int slot;
};

// The slot is whole hours since the day start, held to 0..23. Midnight of the 11th is 16 hours
// after 08:00, so it is slot 16. 09:00 on the 11th is 25 hours on and is held to slot 23. A clock
// earlier than the day start gives slot 0.
TEST_F(ModelTest, SlotComesFromTheClockAndTheDayStartTable)
{
    const SlotCase cases[] = {
        {"day start", "2024-06-10 08:00:00", 0},
        {"end of first hour", "2024-06-10 08:59:59", 0},
        {"second hour", "2024-06-10 09:00:00", 1},
        {"midnight", "2024-06-11 00:00:00", 16},
        {"last hour", "2024-06-11 07:59:59", 23},
        {"25 h on, before the minute check", "2024-06-11 09:00:00", 23},
        {"clock set back one second", "2024-06-10 07:59:59", 0},
        {"clock set back three days", "2024-06-07 12:00:00", 0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        runDay("2024-06-10 08:00:00", c.now);
        // The second argument is 0 in every row, yet the slot follows the clock, so that argument
        // does not choose the slot.
        model()->addRecord(0, 0, {true, true}, true);
        EXPECT_EQ(liveGroup().total.data[0].OK, slotsWith({{c.slot, 1}}));
        EXPECT_EQ(liveGroup().total.cycle.OK, slotsWith({{c.slot, 1}}));
    }
}

TEST_F(ModelTest, NewGroupIsAppendedWithTheConfiguredHours)
{
    runDay("2024-06-10 06:00:00", "2024-06-10 07:00:00");
    ResStatisticsParam* m = model();
    // The hours are changed after the day has started; groups created later are expected to take
    // these values.
    m->morningsStart = 6;
    m->morningsEnd = 18;
    m->nightStart = 18;
    m->nightEnd = 6;
    m->curGroupName = QStringLiteral("first");
    m->addRecord(0, 7, {true, true}, false);
    m->curGroupName = QStringLiteral("second");
    // Camera 0 fails in this record, so the new group "second" counts the total's detection 0 as
    // NG.
    m->addRecord(0, 7, {false, true}, false);
    m->curGroupName = QStringLiteral("first");
    m->addRecord(0, 7, {true, true}, false);

    ASSERT_EQ(m->curList.groups.size(), 2);
    EXPECT_EQ(liveGroup(0).groupName, "first");
    EXPECT_EQ(liveGroup(1).groupName, "second");
    for (const CountGroup& g : m->curList.groups) {
        EXPECT_EQ(g.morningStart, 6);
        EXPECT_EQ(g.nightStart, 18);
        EXPECT_EQ(g.datas.size(), 2);
        EXPECT_EQ(g.total.data.size(), 2);
    }
    // 07:00 is one hour after the 06:00 day start, so counts go to slot 1. Returning to "first"
    // adds to the existing group, giving 2, rather than appending a third group.
    EXPECT_EQ(liveGroup(0).total.data[0].OK, slotsWith({{1, 2}}));
    EXPECT_EQ(liveGroup(1).total.data[0].NG, slotsWith({{1, 1}}));
}

TEST_F(ModelTest, StoredGroupWithFewerDetectionsIsExtendedWhenCounted)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 08:00:00");
    ResStatisticsParam* m = model();
    // A day stored while the group had one detection and a damaged total.
    ResStatisticsParam::StuCountFromJson(m->curList, parse(R"({"date":"2024-06-10","groups":[
        {"groupName":"default","datas":[
            {"cameraID":0,"data":[{"detectID":0,"OK":[3]}]},
            {"cameraID":1,"data":[{"detectID":0}]},
            {"cameraID":-1,"data":[]}]}]})"));
    // Counting detection 1 grows every camera and the total to two detections. Camera 0's stored
    // detection 0, with OK [3], is padded to 24 slots and kept.
    m->addRecord(1, 8, {true, false}, true);
    m->addRecord(-1, 8, {true, true}, true);  // not a detection: dropped
    m->addRecord(8, 8, {true, true}, true);

    const CountGroup& g = liveGroup();
    ASSERT_EQ(g.datas[0].data.size(), 2);
    EXPECT_EQ(g.datas[0].data[0].OK, slotsWith({{0, 3}}));
    EXPECT_EQ(g.datas[0].data[1].OK, slotsWith({{0, 1}}));
    EXPECT_EQ(g.datas[1].data[1].NG, slotsWith({{0, 1}}));
    // The total was stored with an empty list yet has two detections after counting, so growth
    // reaches the total as well.
    ASSERT_EQ(g.total.data.size(), 2);
    EXPECT_EQ(g.total.data[1].NG, slotsWith({{0, 1}}));
    EXPECT_EQ(g.total.cycle.NG, slotsWith({{0, 1}}));
}

TEST_F(ModelTest, DetectionCountGrowsTheCurrentGroupOnly)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 08:00:00");
    ResStatisticsParam* m = model();
    m->curGroupName = QStringLiteral("other");
    m->addRecord(0, 8, {true, true}, false);
    m->curGroupName = QStringLiteral("default");
    m->addRecord(0, 8, {true, true}, false);
    // "other" was created first and so is group 0. Only the current group, "default" at index 1,
    // grows to 4 detections; group 0 stays at 2.
    m->checkCameraDetectCount(4);
    EXPECT_EQ(m->detectCount, 4);
    EXPECT_EQ(liveGroup(0).total.data.size(), 2);
    EXPECT_EQ(liveGroup(1).total.data.size(), 4);
    EXPECT_EQ(liveGroup(1).datas[1].data.size(), 4);
    m->checkCameraDetectCount(1);  // never shortened
    EXPECT_EQ(liveGroup(1).datas[0].data.size(), 4);
    EXPECT_EQ(liveGroup(1).datas.size(), 2);
}

TEST_F(ModelTest, CountsStopAtTheLargestInt)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 08:00:00");
    ResStatisticsParam* m = model();
    m->addRecord(0, 8, {true, true}, false);
    // The slots are raised to INT_MAX directly rather than through addRecord.
    CountGroup& g = m->curList.groups[0];
    g.total.data[0].OK[0] = INT_MAX;
    g.total.data[0].OK[1] = INT_MAX;
    // The next count does not wrap. Slot 0 stays at INT_MAX, and the all-day sum, which would now
    // exceed an int, is held at INT_MAX too.
    m->addRecord(0, 8, {true, true}, false);
    EXPECT_EQ(liveGroup().total.data[0].OK[0], INT_MAX);
    EXPECT_EQ(liveGroup().total.data[0].allDay.ok, INT_MAX);
}

// --- shifts and queries --------------------------------------------------------------

struct ShiftCase
{
    const char* name;
    int hours[4];  // morningsStart, morningsEnd, nightStart, nightEnd
    // The first slot and the number of slots expected for each shift. Slots count from the day
    // start, which is morningsStart.
    int morningFirst, morningCount;
    int nightFirst, nightCount;
};

// getRes lists the slots of a shift; getCount sums exactly those.
TEST_F(ModelTest, ShiftSlotsOfListsAndSumsTable)
{
    // Slots follow (hour - morningsStart) mod 24, and each shift's length is (end - start) mod 24,
    // cut at slot 23. "gap" {8,16,18,2}: night begins at (18-8)=10 and lasts (2-18+24)=8 slots.
    // "short night" {22,6,6,9}: night begins at (6-22+24)=8 and lasts 3 slots. "night stops"
    // {8,20,6,12}: night begins at 22, so its 6 hours are cut to 2 slots.
    const ShiftCase cases[] = {
        {"defaults", {8, 20, 20, 8}, 0, 12, 12, 12},
        {"night shift first", {20, 8, 8, 20}, 0, 12, 12, 12},
        {"morning empty", {8, 8, 20, 8}, 0, 0, 12, 12},
        {"gap between shifts", {8, 16, 18, 2}, 0, 8, 10, 8},
        {"night stops at the last slot", {8, 20, 6, 12}, 0, 12, 22, 2},
        {"short night", {22, 6, 6, 9}, 0, 8, 8, 3},
    };
    ResStatisticsParam* m = model();
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("g"));
    // Camera 1, detection 0 gets distinct OK and NG values, so each expected slice can be
    // recognised.
    group.datas[1].data[0].OK = counting(1);
    group.datas[1].data[0].NG = counting(1000);
    m->showList.groups = {group};
    m->showGroupName = QStringLiteral("g");

    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        m->morningsStart = c.hours[0];
        m->morningsEnd = c.hours[1];
        m->nightStart = c.hours[2];
        m->nightEnd = c.hours[3];
        // calcCount is rerun after each change of hours. getCount's sums are then expected to
        // match exactly the slots getRes lists for these hours.
        m->calcCount(m->showList);

        const struct
        {
            ShiftType shift;
            int first, count;
        } shifts[] = {{Morning, c.morningFirst, c.morningCount},
                      {Night, c.nightFirst, c.nightCount},
                      {AllDay, 0, 24}};
        for (const auto& s : shifts) {
            SCOPED_TRACE(int(s.shift));
            // For example, the night of "gap" is counting(1).mid(10, 8), the values 11..18, which
            // sum to 116.
            const QList<int> ok = counting(1).mid(s.first, s.count);
            const QList<int> ng = counting(1000).mid(s.first, s.count);
            EXPECT_EQ(m->getRes(s.shift, true, 1, 0), ok);
            EXPECT_EQ(m->getRes(s.shift, false, 1, 0), ng);
            EXPECT_EQ(m->getCount(s.shift, true, 1, 0), std::accumulate(ok.begin(), ok.end(), 0));
            EXPECT_EQ(m->getCount(s.shift, false, 1, 0), std::accumulate(ng.begin(), ng.end(), 0));
        }
    }
}

struct QueryCase
{
    const char* name;
    const char* group;
    int camera;
    int detect;
    int count;     // getCount(AllDay, true, ...)
    int listSize;  // getRes(AllDay, true, ...)
};

TEST_F(ModelTest, QueriesSelectRecordsAndRefuseMissingOnesTable)
{
    ResStatisticsParam* m = model();
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("g"));
    // Each of the four selectable entries holds a different value in slot 5, so the count shows
    // which entry a query read.
    group.datas[0].data[1].OK[5] = 1;
    group.datas[0].cycle.OK[5] = 2;
    group.total.data[0].OK[5] = 3;
    group.total.cycle.OK[5] = 4;
    m->showList.groups = {group};
    m->calcCount(m->showList);

    // Camera 8 selects the total and detection 8 the cycle. Indices past the records, negative
    // indices and unknown groups all give 0 and an empty list, not an error.
    const QueryCase cases[] = {
        {"camera and detection", "g", 0, 1, 1, 24},
        {"camera cycle", "g", 0, 8, 2, 24},
        {"all cameras, detection", "g", 8, 0, 3, 24},
        {"all cameras, cycle", "g", 8, 8, 4, 24},
        {"camera beyond the records", "g", 2, 0, 0, 0},
        {"detection beyond the records", "g", 0, 2, 0, 0},
        {"negative camera", "g", -1, 0, 0, 0},
        {"negative detection", "g", 0, -1, 0, 0},
        {"unknown group", "nope", 8, 8, 0, 0},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        m->showGroupName = QString::fromUtf8(c.group);
        EXPECT_EQ(m->getCount(AllDay, true, c.camera, c.detect), c.count);
        EXPECT_EQ(m->getRes(AllDay, true, c.camera, c.detect).size(), c.listSize);
        // 7 is none of the declared shift values, so both queries are expected to give nothing.
        EXPECT_EQ(m->getRes(ShiftType(7), true, c.camera, c.detect), QList<int>());
        EXPECT_EQ(m->getCount(ShiftType(7), true, c.camera, c.detect), 0);
    }
}

TEST_F(ModelTest, GroupLookupGivesTheFirstOfANameOrADefaultGroup)
{
    ResStatisticsParam* m = model();
    CountGroup a;
    ResStatisticsParam::initStuCountGroup(a, QStringLiteral("a"));
    CountGroup b = a;
    b.groupName = QStringLiteral("b");
    CountGroup a2 = a;
    a2.morningStart = 3;
    // a and a2 share the name "a"; a2's morningStart of 3 tells which copy a lookup returns.
    m->showList.groups = {a, b, a2};

    EXPECT_EQ(m->getGroups(), (QStringList{"a", "b", "a"}));
    // The lookup returns the first group of that name, whose morning hour is 8, not a2.
    EXPECT_EQ(m->getGoupFromName(QStringLiteral("a")).morningStart, 8);
    // An unknown name gives a group named "null" with the default hours, no cameras and an empty
    // cycle list. It differs from initStuCountGroup's group, whose slots are filled with zeros.
    const CountGroup missing = m->getGoupFromName(QStringLiteral("c"));
    EXPECT_EQ(missing.groupName, "null");
    EXPECT_EQ(missing.morningStart, 8);
    EXPECT_EQ(missing.nightStart, 20);
    EXPECT_TRUE(missing.datas.isEmpty());
    EXPECT_EQ(missing.total.cameraID, -1);
    EXPECT_EQ(missing.total.cycle.detectID, -1);
    EXPECT_TRUE(missing.total.cycle.OK.isEmpty());
}

// --- the shown day ------------------------------------------------------------------------

TEST_F(ModelTest, LiveDayShowsEveryNewCountAndTheRollOver)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 09:00:00");
    ResStatisticsParam* m = model();
    m->addRecord(0, 9, {true, true}, false);
    QSignalSpy loaded(m, &ResStatisticsParam::sigLoadFinish);
    QSignalSpy asked(m, &ResStatisticsParam::sigUpdateRecord);

    // Mode 0 shows the live day: the path is ignored, sigLoadFinish(true) is emitted at once, and
    // the database is never asked.
    m->slotUpdateRecord(0, QStringLiteral("ignored"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0][0].toBool());
    EXPECT_TRUE(asked.isEmpty());
    m->showGroupName = QStringLiteral("default");
    EXPECT_EQ(m->getCount(AllDay, true, 8, 0), 1);

    // Once the live day is shown, a new count is visible at once without calling slotUpdateRecord
    // again.
    m->addRecord(0, 9, {true, true}, false);
    EXPECT_EQ(m->getCount(AllDay, true, 8, 0), 2);
    m->curGroupName = QStringLiteral("later");
    m->addRecord(0, 9, {true, true}, false);
    EXPECT_EQ(m->getGroups(), (QStringList{"default", "later"}));

    // A day later, checkDate rolls the day over. The new day keeps only the current group,
    // "later", and all its counts are zero.
    StationClock::setOverride(at("2024-06-11 08:00:00"));
    m->checkDate();
    EXPECT_EQ(m->getGroups(), (QStringList{"later"}));
    m->showGroupName = QStringLiteral("later");
    EXPECT_EQ(m->getRes(AllDay, true, 8, 0), zeros());
}

TEST_F(ModelTest, StoredDayIsShownUntilTheLiveDayIsChosenAgain)
{
    runDay("2024-06-10 08:00:00", "2024-06-10 09:00:00");
    ResStatisticsParam* m = model();
    m->slotUpdateRecord(0, QString());
    QSignalSpy loaded(m, &ResStatisticsParam::sigLoadFinish);
    QSignalSpy asked(m, &ResStatisticsParam::sigUpdateRecord);

    // Mode 2 hands the path unchanged to sigUpdateRecord and waits. The shown list changes only
    // when slotRecvRecord delivers the answer.
    m->slotUpdateRecord(2, QStringLiteral("/x/ResStatistics//2024-06-01.db"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toString(), "/x/ResStatistics//2024-06-01.db");
    EXPECT_TRUE(loaded.isEmpty());  // the answer comes from the database

    // The total's only entry is read as its cycle, because the cycle is written last. Its 5 sits
    // in slot 1, inside the default morning span.
    m->slotRecvRecord(parse(R"({"date":"2024-06-01","groups":[{"groupName":"old","datas":[
        {"cameraID":-1,"data":[{"detectID":-1,"OK":[0,5]}]}]}]})"),
                      true);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0][0].toBool());
    m->showGroupName = QStringLiteral("old");
    EXPECT_EQ(m->getCount(AllDay, true, 8, 8), 5);
    EXPECT_EQ(m->getCount(Morning, true, 8, 8), 5);  // sums worked out on arrival
    m->curGroupName = QStringLiteral("old");
    // The count goes to curList while the stored day stays shown, so the sum read from showList is
    // unchanged.
    m->addRecord(0, 9, {true, true}, true);  // counts the live day only
    EXPECT_EQ(m->getCount(AllDay, true, 8, 8), 5);

    // A failed answer emits sigLoadFinish(false) and shows the live day's date. The test expects
    // only "default" among its groups, not the "old" group counted above.
    m->slotRecvRecord(QJsonObject(), false);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_FALSE(loaded[1][0].toBool());
    EXPECT_EQ(m->getGroups(), (QStringList{"default"}));
    EXPECT_EQ(m->showList.date, "2024-06-10");

    // Choosing mode 0 again brings in the live day with the cycle counted earlier under "old".
    m->slotUpdateRecord(0, QString());
    m->showGroupName = QStringLiteral("old");
    EXPECT_EQ(m->getCount(AllDay, true, 8, 8), 1);
}

// --- start-up with the database --------------------------------------------------------------

class ModelInitTest : public ModelTest, public stattest::StatisticsFiles
{
protected:
    // The clock starts at 10:00. An empty template database, ResStatisticsNULL.db, is placed in
    // the program folder; tests copy it to make live or day files.
    void SetUp() override
    {
        ModelTest::SetUp();
        StationClock::setOverride(at("2024-06-10 10:00:00"));
        writeTemplate(programDir.filePath("ResStatisticsNULL.db"));
    }

    // Stores a day as the "statisticsjson" row of the file, replacing any earlier one. The inner
    // block ends db and q before removeDatabase, which Qt expects for a connection that is no
    // longer in use.
    static void storeDay(const QString& path, const QJsonObject& day)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modeltest");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare("INSERT OR REPLACE INTO resstatistics (name, value1, value2) VALUES (?, ?, '')");
            q.addBindValue("statisticsjson");
            q.addBindValue(QString::fromUtf8(QJsonDocument(day).toJson()));
            ASSERT_TRUE(q.exec());
            db.close();
        }
        QSqlDatabase::removeDatabase("modeltest");
    }
};

TEST_F(ModelInitTest, FirstStartMakesTodaysDayForTheCurrentGroup)
{
    ResStatisticsParam* m = model();
    m->init(QStringLiteral("mould7"), 3);

    // At 10:00, with the default morning hour of 8, init places the day start at 08:00 of the same
    // date.
    EXPECT_EQ(m->dayStart, secs("2024-06-10 08:00:00"));
    EXPECT_EQ(m->curGroupName, "mould7");
    EXPECT_EQ(m->curList.date, "2024-06-10");
    ASSERT_EQ(m->curList.groups.size(), 1);
    EXPECT_EQ(liveGroup().groupName, "mould7");
    EXPECT_EQ(liveGroup().datas.size(), 2);
    EXPECT_EQ(liveGroup().total.data.size(), 3);  // grown to the detection count
    EXPECT_EQ(m->showGroupName, "mould7");
    // Eight flags, all true, before any cycle is counted.
    EXPECT_EQ(m->cameraCycleOK, QVector<bool>(8, true).toList());
    EXPECT_EQ(StatisticsApi::instance(), m);
    ASSERT_NE(m->dayTimer, nullptr);
    EXPECT_EQ(m->dayTimer->interval(), 60000);
    EXPECT_FALSE(m->dayTimer->isActive());  // started by setTimer only
    ASSERT_NE(m->database, nullptr);
    // The database object runs on its own thread, so tests that check stored files poll with
    // waitFor.
    EXPECT_NE(m->database->thread(), QThread::currentThread());
    EXPECT_TRUE(QFile::exists(programDir.filePath("resstatistics.json")));
}

TEST_F(ModelInitTest, TimerRunsOnlyWhileSwitchedOnAndRestartsItsMinute)
{
    ResStatisticsParam* m = model();
    m->setTimer(true);  // before init: nothing to start, nothing breaks
    m->init(QStringLiteral("default"), 2);
    m->setTimer(true);
    EXPECT_TRUE(m->dayTimer->isActive());
    // After 300 ms the timer has run part of its minute. The next setTimer(true) must start the
    // full minute again, which the remaining time above 59500 ms shows.
    QThread::msleep(300);
    m->setTimer(true);
    EXPECT_TRUE(m->dayTimer->isActive());
    EXPECT_GT(m->dayTimer->remainingTime(), 59500);
    // Repeated setTimer calls reuse the one timer instead of creating more.
    EXPECT_EQ(m->findChildren<QTimer*>().size(), 1);
    m->setTimer(false);
    EXPECT_FALSE(m->dayTimer->isActive());
}

TEST_F(ModelInitTest, RestartWithinTheDayContinuesItsCounts)
{
    ResStatisticsParam* m = model();
    m->init(QStringLiteral("default"), 2);
    m->addRecord(0, 10, {true, false}, false);
    m->addRecord(1, 10, {true, true}, true);
    m->checkDate();  // the minute save
    const QJsonObject saved = ResStatisticsParam::StuCountToJson(m->curList);
    // The save runs on the database thread, so the test polls until the stored day equals the list
    // in memory.
    ASSERT_TRUE(qntest::waitFor([&] { return storedDay(programDir.filePath("ResStatistics.db")) == saved; }));
    // Both singletons are deleted so that model() builds a fresh model that must read the day back
    // from the file.
    delete StatisticsWidget::instance;
    StatisticsWidget::instance = nullptr;
    delete ResStatisticsParam::instance;

    // A restart at 15:00 on the same date keeps the 08:00 day start and restores the saved counts;
    // the NG cycle of 10:00 is slot 2.
    StationClock::setOverride(at("2024-06-10 15:00:00"));
    m = model();
    m->init(QStringLiteral("default"), 2);
    EXPECT_EQ(m->dayStart, secs("2024-06-10 08:00:00"));
    EXPECT_EQ(ResStatisticsParam::StuCountToJson(m->curList), saved);
    EXPECT_EQ(liveGroup().total.cycle.NG, slotsWith({{2, 1}}));
}

TEST_F(ModelInitTest, LiveFileOfAnEarlierDayIsFiledUnderItsOwnDate)
{
    // The day start was lost while the live file still holds 2024-06-07.
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("default"));
    group.total.cycle.OK[4] = 17;
    CountGroupList old;
    old.date = QStringLiteral("2024-06-07");
    old.groups = {group};
    // The live file is made from the template and holds the stale 06-07 day before init runs.
    QFile::copy(programDir.filePath("ResStatisticsNULL.db"), programDir.filePath("ResStatistics.db"));
    storeDay(programDir.filePath("ResStatistics.db"), ResStatisticsParam::StuCountToJson(old));

    ResStatisticsParam* m = model();
    m->init(QStringLiteral("default"), 2);
    // init starts 06-10 with zero counts instead of carrying on with the stale day.
    EXPECT_EQ(m->curList.date, "2024-06-10");
    ASSERT_EQ(m->curList.groups.size(), 1);
    EXPECT_EQ(liveGroup().total.cycle.OK, zeros());

    const QString dayFile = programDir.filePath("ResStatistics/2024-06-07.db");
    // Filing the old day is asynchronous, so the test waits until the day file holds a day.
    ASSERT_TRUE(qntest::waitFor([&] { return !storedDay(dayFile).isEmpty(); }));
    CountGroupList filed;
    ResStatisticsParam::StuCountFromJson(filed, storedDay(dayFile));
    EXPECT_EQ(filed.date, "2024-06-07");
    ASSERT_EQ(filed.groups.size(), 1);
    EXPECT_EQ(filed.groups[0].total.cycle.OK[4], 17);
}

// The roll-over files the ended day (or keeps it to be filed) before the
// live file starts afresh: a cut between the two leaves the live file with
// the day's last minute save, one cycle short. That row is filed only where
// no copy of the day exists.
TEST_F(ModelInitTest, LiveFileOfAnEarlierDayLosesToACopyTheRollOverFiledOrKept)
{
    // Builds a 06-07 day whose total cycle has the given count in slot 4. 120 marks a full copy of
    // the day and 119 the live file's last save, which is one cycle short.
    const auto day = [](int cycles) {
        CountGroup group;
        ResStatisticsParam::initStuCountGroup(group, QStringLiteral("default"));
        group.total.cycle.OK[4] = cycles;
        CountGroupList list;
        list.date = QStringLiteral("2024-06-07");
        list.groups = {group};
        return ResStatisticsParam::StuCountToJson(list);
    };
    const QString live = programDir.filePath("ResStatistics.db");
    const QString dayFile = programDir.filePath("ResStatistics/2024-06-07.db");
    const QString pending = programDir.filePath("ResStatistics-2024-06-07.pending");
    // Writes the full day to a pending file beside the live file, as a roll-over that could not
    // file the day would leave it.
    const auto keepAside = [&] {
        QFile file(pending);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(day(120)).toJson());
    };
    // Returns slot 4 of the total cycle, or -1 when the JSON holds no group.
    const auto cyclesIn = [](const QJsonObject& json) {
        CountGroupList list;
        ResStatisticsParam::StuCountFromJson(list, json);
        return list.groups.isEmpty() ? -1 : list.groups[0].total.cycle.OK[4];
    };
    // Returns -1 when the pending file cannot be opened.
    const auto pendingCycles = [&] {
        QFile file(pending);
        return file.open(QIODevice::ReadOnly) ? cyclesIn(QJsonDocument::fromJson(file.readAll()).object()) : -1;
    };
    const struct
    {
        const char* name;
        std::function<void()> arrange;
        int filed;     // cycles in the day file, -1 none
        int keptAside; // cycles kept aside to be filed, -1 none
    } rows[] = {
        {"filed by the roll-over",
         [&] {
             ASSERT_TRUE(QDir().mkpath(programDir.filePath("ResStatistics")));
             ASSERT_TRUE(QFile::copy(programDir.filePath("ResStatisticsNULL.db"), dayFile));
             storeDay(dayFile, day(120));
         },
         120, -1},
        {"kept aside by the roll-over", keepAside, 120, -1},
        {"kept in a row of the live file",
         [&] {
             QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modeltest-pending");
             db.setDatabaseName(live);
             ASSERT_TRUE(db.open());
             QSqlQuery q(db);
             q.prepare("INSERT INTO resstatistics (name, value1, value2) VALUES (?, ?, '')");
             q.addBindValue("pendingday 2024-06-07");
             q.addBindValue(QString::fromUtf8(QJsonDocument(day(120)).toJson()));
             ASSERT_TRUE(q.exec());
             q.finish();
             db.close();
         },
         120, -1},
        {"kept aside, the day folder blocked",
         [&] {
             keepAside();
             // A plain file named ResStatistics takes the place where the day folder would be
             // made.
             ASSERT_TRUE(programDir.writeFile("ResStatistics", "in the way"));
         },
         -1, 120},
        {"no copy", [] {}, 119, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a fresh live file holding the 119 save.
        QFile::copy(programDir.filePath("ResStatisticsNULL.db"), live);
        storeDay(live, day(119));
        row.arrange();

        ResStatisticsParam* m = model();
        m->init(QStringLiteral("default"), 2);
        EXPECT_EQ(m->curList.date, "2024-06-10");
        // The live file starts the new day afresh once the old one is settled.
        ASSERT_TRUE(qntest::waitFor([&] { return storedDay(live).value("date") != "2024-06-07"; }));
        // -1 stands for no day file, so rows that must file nothing can be compared too.
        EXPECT_EQ(QFileInfo(dayFile).isFile() ? cyclesIn(storedDay(dayFile)) : -1, row.filed);
        EXPECT_EQ(pendingCycles(), row.keptAside);

        // Each row ends by deleting the singletons and checking the expected prompts.
        // QFile::remove deletes the blocking plain file, and removeRecursively deletes the day
        // folder.
        delete StatisticsWidget::instance;
        StatisticsWidget::instance = nullptr;
        delete ResStatisticsParam::instance;
        qntest::prompts().verifyAndReset();
        QFile::remove(live);
        QFile::remove(pending);
        QFile::remove(programDir.filePath("ResStatistics"));
        QDir(programDir.filePath("ResStatistics")).removeRecursively();
    }
    // The connection is dropped only after the loop, when no handle to it is still open.
    QSqlDatabase::removeDatabase("modeltest-pending");
}

TEST_F(ModelInitTest, CountQueryOfTheInterfaceReadsTheLiveDay)
{
    ResStatisticsParam* m = model();
    m->init(QStringLiteral("default"), 2);
    // The clock moves to 10:30 after init, so both records fall into slot 2.
    StationClock::setOverride(at("2024-06-10 10:30:00"));
    m->addRecord(0, 10, {true, false}, false);
    m->addRecord(1, 10, {true, true}, true);
    m->checkDate();
    const QJsonObject saved = ResStatisticsParam::StuCountToJson(m->curList);
    ASSERT_TRUE(qntest::waitFor(
        [&] { return storedDay(programDir.filePath("ResStatistics.db")) == saved; }));

    QJsonObject answer;
    StatisticsApi::instance()->loadCount(QStringLiteral("2024-06-10 10:00:00"),
                                         QStringLiteral("2024-06-10 11:00:00"), answer,
                                         QStringLiteral("default"));
    // Slots 2 and 3 of the day: one NG cycle at 10:00.
    const auto text = [&](const char* key) {
        return QJsonDocument(answer[key].toArray()).toJson(QJsonDocument::Compact);
    };
    // detect_all and detect_ng count cycles per slot: one cycle, which was NG, in slot 2 and
    // nothing in slot 3.
    EXPECT_EQ(text("detect_all"), "[1,0]");
    EXPECT_EQ(text("detect_ng"), "[1,0]");
    // The detail arrays hold one entry per camera, each holding the slots. Only camera 1 failed,
    // so only its entry has an NG cycle; both cameras have one cycle in all.
    EXPECT_EQ(text("detect_ng_detail"), "[[0,0],[1,0]]");
    EXPECT_EQ(text("detect_all_detail"), "[[1,0],[1,0]]");
}

}  // namespace
