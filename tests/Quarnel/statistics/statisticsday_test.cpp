// The statistics day: its start, the shift hours and "resstatistics.json",
// and the minute check that saves the day and rolls it over.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QListWidget>

#include "statisticsmodelfixture.h"

namespace {

using stattest::at;
using stattest::ModelTest;
using stattest::secs;
using stattest::slotsWith;
using stattest::zeros;

// An unparsable file or one that holds no JSON object gives an empty object here, so every lookup
// on it yields an undefined value.
QJsonObject readConfig(const qntest::TempProgramDir& dir)
{
    return QJsonDocument::fromJson(dir.readFile("resstatistics.json")).object();
}

// --- "resstatistics.json" ------------------------------------------------------

struct ConfigCase
{
    const char* name;
    // nullptr means the case starts with no file at all, since the loop removes it before writing.
    const char* content;  // nullptr: no file
    const char* now;
    // The day start that laodConfig must compute for this case, as local time text.
    const char* dayStart;
    int hours[4];  // morningsStart, morningsEnd, nightStart, nightEnd
    // True when laodConfig must write the file anew from its result; false when the file must stay
    // byte for byte as written.
    bool rewritten;
};

// When the file gives no usable time, the day start is the most recent morningsStart hour at or
// before now. For example, at 07:59:59 with the hour 8, the day began at 08:00 the day before.
TEST_F(ModelTest, DayStartAndHoursFromTheFileTable)
{
    // The same stored second count is written once as JSON text and once as a JSON number, so both
    // forms must give the same day start.
    const QByteArray stored = QByteArray::number(secs("2024-06-09 06:00:00"));
    const QByteArray asText = "{\"time\":\"" + stored + "\",";
    const QByteArray asNumber = "{\"time\":" + stored + ",";
    const QByteArray hours = "\"morningsStart\":6,\"morningsEnd\":18,\"nightStart\":18,\"nightEnd\":6}";
    const QByteArray textFile = asText + hours;
    const QByteArray numberFile = asNumber + hours;
    // Each hour is wrong in its own way: 24 is past the clock, -1 is negative, 7.5 is not whole
    // and "9" is text. All four fall back to 8, 20, 20 and 8, and the file is left as it is.
    const QByteArray wrongHours =
        asText + "\"morningsStart\":24,\"morningsEnd\":-1,\"nightStart\":7.5,\"nightEnd\":\"9\"}";
    // Only morningsStart is given here; the other three read as 0 and are not reset to the
    // defaults.
    const QByteArray missingHours = asText + "\"morningsStart\":9}";

    // The cases with `rewritten` set are those where the time is missing or unreadable. In "time
    // not a second count", the text "-5" is rejected, so the day start comes from morningsStart 8
    // at 10:00, while the absent hours stay 0.
    const ConfigCase cases[] = {
        {"no file", nullptr, "2024-06-10 10:00:00", "2024-06-10 08:00:00", {8, 20, 20, 8}, true},
        {"no file, before the morning hour", nullptr, "2024-06-10 07:59:59",
         "2024-06-09 08:00:00", {8, 20, 20, 8}, true},
        {"not JSON", "{\"time\":", "2024-06-10 10:00:00", "2024-06-10 08:00:00", {8, 20, 20, 8},
         true},
        {"not an object", "[1,2]", "2024-06-10 10:00:00", "2024-06-10 08:00:00", {8, 20, 20, 8},
         true},
        {"time as text", textFile.constData(), "2024-06-10 10:00:00", "2024-06-09 06:00:00",
         {6, 18, 18, 6}, false},
        {"time as a number", numberFile.constData(), "2024-06-10 10:00:00",
         "2024-06-09 06:00:00", {6, 18, 18, 6}, false},
        {"no time: the day begun at the latest morning start",
         "{\"morningsStart\":6,\"morningsEnd\":18,\"nightStart\":18,\"nightEnd\":6}",
         "2024-06-10 05:00:00", "2024-06-09 06:00:00", {6, 18, 18, 6}, true},
        {"time not a second count", "{\"time\":\"-5\",\"morningsStart\":8}",
         "2024-06-10 10:00:00", "2024-06-10 08:00:00", {8, 0, 0, 0}, true},
        {"hours outside the clock fall back", wrongHours.constData(), "2024-06-10 10:00:00",
         "2024-06-09 06:00:00", {8, 20, 20, 8}, false},
        {"missing hours read as 0", missingHours.constData(), "2024-06-10 10:00:00",
         "2024-06-09 06:00:00", {9, 0, 0, 0}, false},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the instance makes model() hand out a new object, so no value from an earlier
        // case leaks into this one.
        delete ResStatisticsParam::instance;
        // The file is removed first so that a case with no content really has no file.
        QFile::remove(programDir.filePath("resstatistics.json"));
        if (c.content) {
            ASSERT_TRUE(programDir.writeFile("resstatistics.json", c.content));
        }
        // The clock override fixes "now", which the day start is computed from.
        StationClock::setOverride(at(c.now));
        // The log is captured per case, so the warning check below sees only this case's messages.
        qntest::LogCapture log;

        ResStatisticsParam* m = model();
        m->laodConfig();
        EXPECT_EQ(m->dayStart, secs(c.dayStart));
        EXPECT_EQ(m->morningsStart, c.hours[0]);
        EXPECT_EQ(m->morningsEnd, c.hours[1]);
        EXPECT_EQ(m->nightStart, c.hours[2]);
        EXPECT_EQ(m->nightEnd, c.hours[3]);
        // The file is read back after laodConfig, because in some cases laodConfig writes it.
        const QJsonObject file = readConfig(programDir);
        if (c.rewritten) {
            // A rewritten file stores the time as text: the decimal second count of the computed
            // day start.
            EXPECT_EQ(file["time"].toString(), QString::number(secs(c.dayStart)));
            EXPECT_EQ(file["morningsStart"].toInt(), c.hours[0]);
        } else {
            EXPECT_EQ(programDir.readFile("resstatistics.json"), QByteArray(c.content));
        }
        // The parse warning is expected just for the cases whose names begin with "not " (not
        // JSON, not an object). The "no file" cases must not log it.
        EXPECT_EQ(log.has(QtWarningMsg, "laodConfig fail, Error parsing JSON:"),
                  QByteArray(c.name).startsWith("not "))
            << log.dump();
    }
}

// saveConfig writes indented JSON with the time as text, and laodConfig on a new object reads the
// same values back.
TEST_F(ModelTest, SavedFileHoldsTimeAsTextAndTheFourHours)
{
    ResStatisticsParam* m = model();
    m->dayStart = secs("2024-06-10 07:00:00");
    m->morningsStart = 7;
    m->morningsEnd = 19;
    m->nightStart = 19;
    m->nightEnd = 7;
    m->saveConfig();

    const QByteArray text = programDir.readFile("resstatistics.json");
    EXPECT_TRUE(text.contains("\n    \"morningsEnd\": 19")) << text.constData();  // indented
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    // QJsonObject keeps its keys sorted, so this compares exactly five keys in alphabetical order.
    EXPECT_EQ(json.keys(),
              (QStringList{"morningsEnd", "morningsStart", "nightEnd", "nightStart", "time"}));
    // The time must be stored as a JSON string, not as a number, even though a number is also
    // accepted on reading.
    ASSERT_TRUE(json["time"].isString());
    EXPECT_EQ(json["time"].toString(), QString::number(secs("2024-06-10 07:00:00")));
    EXPECT_EQ(json["morningsStart"].toInt(), 7);
    EXPECT_EQ(json["nightEnd"].toInt(), 7);

    // Read back by a fresh object.
    delete ResStatisticsParam::instance;
    // A new object must restore both the day start and the hours from what saveConfig wrote.
    model()->laodConfig();
    EXPECT_EQ(model()->dayStart, secs("2024-06-10 07:00:00"));
    EXPECT_EQ(model()->morningsEnd, 19);
}

// A folder with the file's name makes reading and writing fail. laodConfig still computes the day
// start in memory: 08:00 from the default hour 8 at 10:00. It leaves the folder in place and logs
// a message naming the file.
TEST_F(ModelTest, UnwritableFileKeepsTheValuesInMemory)
{
    ASSERT_TRUE(QDir(programDir.path()).mkdir("resstatistics.json"));  // a folder in its place
    qntest::LogCapture log;
    ResStatisticsParam* m = model();
    StationClock::setOverride(at("2024-06-10 10:00:00"));
    m->laodConfig();
    EXPECT_EQ(m->dayStart, secs("2024-06-10 08:00:00"));
    EXPECT_TRUE(QFileInfo(programDir.filePath("resstatistics.json")).isDir());
    EXPECT_TRUE(log.contains("resstatistics.json")) << log.dump();
}

struct CheckParamCase
{
    const char* name;
    // Hour keys as JSON text, parsed into the object that checkParam receives.
    const char* json;
    // Whether checkParam must report that the hours differ from the model's current ones.
    bool changed;
};

// checkParam compares the four hours in the object against the model's and also writes the model's
// current day start into the object as "time". Applying that object therefore cannot move the
// running day's start.
TEST_F(ModelTest, CheckParamTellsChangedHoursAndAddsTheDayStartTable)
{
    const CheckParamCase cases[] = {
        {"same hours", R"({"morningsStart":8,"morningsEnd":20,"nightStart":20,"nightEnd":8})", false},
        {"one hour differs", R"({"morningsStart":8,"morningsEnd":20,"nightStart":21,"nightEnd":8})",
         true},
        {"missing key counts as 0", R"({"morningsStart":8,"morningsEnd":20,"nightStart":20})", true},
    };
    ResStatisticsParam* m = model();
    m->dayStart = secs("2024-06-10 08:00:00");
    for (const CheckParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = QJsonDocument::fromJson(c.json).object();
        // A missing nightEnd reads as 0, which differs from the current 8, so that case counts as
        // changed.
        EXPECT_EQ(m->checkParam(json), c.changed);
        // The time is written as text, the decimal second count of dayStart.
        EXPECT_EQ(json["time"].toString(), QString::number(m->dayStart));
        // Applying it keeps the running day's start.
        m->laodConfigFromJson(json);
        EXPECT_EQ(m->dayStart, secs("2024-06-10 08:00:00"));
        // laodConfigFromJson may have taken the case's hours, so the defaults are put back before
        // the next comparison.
        m->morningsStart = 8, m->morningsEnd = 20, m->nightStart = 20, m->nightEnd = 8;
    }
}

struct ShiftListCase
{
    const char* name;
    ShiftType shift;
    int start, end;
    // Expected hour labels in order, starting at the shift's start hour.
    QList<int> hours;
};

// getShiftTimeList lists the hours from start up to but not including end, wrapping from 23 to 0.
// For example, night 22 to 6 gives 22, 23, 0 through 5, which is 8 hours. When start equals end
// the list holds all 24 hours from start. AllDay gives 0 through 23 whatever the hours are, and a
// value outside the shift types gives an empty list.
TEST_F(ModelTest, ShiftHourLabelsTable)
{
    const ShiftListCase cases[] = {
        {"default morning", Morning, 8, 20, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"default night", Night, 20, 8, {20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"short night", Night, 22, 6, {22, 23, 0, 1, 2, 3, 4, 5}},
        {"start equals end", Morning, 8, 8,
         {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"whole day", AllDay, 5, 6,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {"not a shift", ShiftType(3), 8, 20, {}},
    };
    ResStatisticsParam* m = model();
    for (const ShiftListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Morning and night get the same hours, so whichever pair the shift reads gives c.start
        // and c.end.
        m->morningsStart = m->nightStart = c.start;
        m->morningsEnd = m->nightEnd = c.end;
        EXPECT_EQ(m->getShiftTimeList(c.shift), c.hours);
    }
}

// --- the minute check and the roll-over -------------------------------------------------

struct Save
{
    // The date of the day being saved, as "yyyy-MM-dd".
    QString date;
    // The day's counts as JSON, readable with StuCountFromJson.
    QJsonObject json;
    // True when the save files the ended day and a new day begins; false for a plain save of the
    // running day.
    bool isMove;
};

// Turns each captured sigSaveRecord emission into a Save, in emission order.
QList<Save> saves(const QSignalSpy& spy)
{
    QList<Save> list;
    for (const QList<QVariant>& args : spy)
        list.append({args[0].toString(), args[1].toJsonObject(), args[2].toBool()});
    return list;
}

class DayTest : public ModelTest
{
protected:
    // Day D = 2024-06-10 started at 08:00 with one OK cycle in slot 0.
    void SetUp() override
    {
        ModelTest::SetUp();
        // Hour 8 falls in slot 0 because the day began at 08:00. The two records below, the second
        // with its last argument true, give the single OK cycle.
        runDay("2024-06-10 08:00:00", "2024-06-10 08:10:00");
        model()->addRecord(0, 8, {true, true}, false);
        model()->addRecord(1, 8, {true, true}, true);
    }

    // Checks once at `now`; the saves it sent.
    static QList<Save> checkAt(const char* now)
    {
        // The spy is made before checkDate, so only the saves of this one call are returned.
        QSignalSpy spy(model(), &ResStatisticsParam::sigSaveRecord);
        StationClock::setOverride(at(now));
        model()->checkDate();
        return saves(spy);
    }
};

struct RollOverCase
{
    const char* name;
    const char* now;
    bool isMove;
    // The day start expected after the check, as local time.
    const char* dayStartAfter;
};

// Each check sends exactly one save of the ending day. A move happens once now reaches 24 hours
// after the day start. The new day starts at the latest 08:00 at or before now: at 2024-06-13
// 07:00 that is 2024-06-12 08:00. A clock set before the day start neither moves the day nor
// changes it.
TEST_F(DayTest, MinuteCheckSavesAndRollsOverOnceTheNextMorningHasComeTable)
{
    const RollOverCase cases[] = {
        {"within the day", "2024-06-10 20:00:00", false, "2024-06-10 08:00:00"},
        {"last second of the day", "2024-06-11 07:59:59", false, "2024-06-10 08:00:00"},
        {"next morning", "2024-06-11 08:00:00", true, "2024-06-11 08:00:00"},
        {"90 minutes after the end", "2024-06-11 09:30:00", true, "2024-06-11 08:00:00"},
        {"three days off", "2024-06-13 10:00:00", true, "2024-06-13 08:00:00"},
        {"three days off, before the morning hour", "2024-06-13 07:00:00", true,
         "2024-06-12 08:00:00"},
        {"clock set back before the day start", "2024-06-10 07:00:00", false,
         "2024-06-10 08:00:00"},
        {"clock set back three days", "2024-06-07 12:00:00", false, "2024-06-10 08:00:00"},
    };
    for (const RollOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the same day, so no case depends on the one before.
        runDay("2024-06-10 08:00:00", "2024-06-10 08:10:00");
        model()->addRecord(0, 8, {true, true}, false);
        model()->addRecord(1, 8, {true, true}, true);

        const QList<Save> sent = checkAt(c.now);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].date, "2024-06-10");  // the ending day's own date
        EXPECT_EQ(sent[0].isMove, c.isMove);
        // The day sent holds its counts, whatever comes next.
        CountGroupList day;
        ResStatisticsParam::StuCountFromJson(day, sent[0].json);
        EXPECT_EQ(day.date, "2024-06-10");
        ASSERT_EQ(day.groups.size(), 1);
        // Even on a move, the sent JSON still holds the ended day's OK cycle in slot 0, not the
        // emptied new day.
        EXPECT_EQ(day.groups[0].total.cycle.OK, slotsWith({{0, 1}}));

        EXPECT_EQ(model()->dayStart, secs(c.dayStartAfter));
        // The live list's date follows getCurDBDate both when the day moves and when it stays.
        EXPECT_EQ(model()->curList.date, model()->getCurDBDate());
        if (c.isMove) {
            ASSERT_EQ(model()->curList.groups.size(), 1);
            EXPECT_EQ(liveGroup().total.cycle.OK, zeros());
            // On a move the file's time is rewritten to the new day start.
            EXPECT_EQ(readConfig(programDir)["time"].toString(), QString::number(secs(c.dayStartAfter)));
        } else {
            EXPECT_EQ(liveGroup().total.cycle.OK, slotsWith({{0, 1}}));
        }
        if (c.isMove) {
            // Filed once: the next minute only saves the new day.
            const QByteArray later =
                at(c.now).addSecs(60).toString("yyyy-MM-dd hh:mm:ss").toLatin1();
            const QList<Save> next = checkAt(later.constData());
            ASSERT_EQ(next.size(), 1);
            EXPECT_FALSE(next[0].isMove);
            EXPECT_EQ(next[0].date, model()->getCurDBDate());
        }
    }
}

// After a day with two groups, the new day holds only the current group. It carries the configured
// hours 7 and 19, and its day start is 07:00 because a check at 09:30 finds the latest 07:00.
TEST_F(DayTest, NewDayIsForTheCurrentGroupWithConfiguredHoursAndCountsInItsSlots)
{
    ResStatisticsParam* m = model();
    m->curGroupName = QStringLiteral("mould2");
    m->addRecord(0, 8, {true, true}, false);  // a second group during the day
    m->morningsStart = 7;
    m->morningsEnd = 19;
    m->nightStart = 19;
    m->nightEnd = 7;

    ASSERT_TRUE(checkAt("2024-06-11 09:30:00")[0].isMove);
    EXPECT_EQ(m->dayStart, secs("2024-06-11 07:00:00"));
    EXPECT_EQ(m->curList.date, "2024-06-11");
    ASSERT_EQ(m->curList.groups.size(), 1);
    EXPECT_EQ(liveGroup().groupName, "mould2");
    EXPECT_EQ(liveGroup().morningStart, 7);
    EXPECT_EQ(liveGroup().nightStart, 19);
    // The new group has two entries in both datas and total.data.
    EXPECT_EQ(liveGroup().datas.size(), 2);
    EXPECT_EQ(liveGroup().total.data.size(), 2);

    // Hour 9 in a day begun at 07:00 falls in slot 2.
    m->addRecord(0, 9, {false, true}, false);
    EXPECT_EQ(liveGroup().total.data[0].NG, slotsWith({{2, 1}}));
}

// At 07:30 the clock is before the 08:00 day start, so no move happens. The hour 7 would wrap to
// slot 23 by hour difference ((7 - 8 + 24) % 24), but it is counted in slot 0 instead.
TEST_F(DayTest, ClockSetBackCountsInTheFirstSlotNotTheLast)
{
    ResStatisticsParam* m = model();
    EXPECT_FALSE(checkAt("2024-06-10 07:30:00")[0].isMove);
    m->addRecord(0, 7, {false, false}, false);
    EXPECT_EQ(liveGroup().total.data[0].NG, slotsWith({{0, 1}}));
    EXPECT_EQ(liveGroup().total.data[0].NG[23], 0);
    // When the clock is right again the day goes on and ends as usual.
    EXPECT_FALSE(checkAt("2024-06-10 18:00:00")[0].isMove);
    // Exactly 24 hours after the 08:00 start the day moves as usual.
    EXPECT_TRUE(checkAt("2024-06-11 08:00:00")[0].isMove);
}

TEST_F(DayTest, MovedMorningHourEndsTheDayWithin24HoursAndFilesEachDateOnceTable)
{
    // Day D = 2024-06-10 from 08:00; the hour is moved at D 10:00, then
    // checked every 30 minutes for three days.
    const struct
    {
        const char* name;
        int hour;
        QStringList moves;          // when each day was filed, with its date
        const char* nextStart;      // the start of D+1
        // Found as the index of the single NG count of 1 in total.data[0].NG.
        int slotAtNextDay10;        // slot of a detection at D+1 10:00
        // The live list's date right after that detection.
        const char* slotDay;        // the day that detection counts in
    } cases[] = {
        {"unchanged", 8, {"2024-06-11 08:00 2024-06-10", "2024-06-12 08:00 2024-06-11"}, "2024-06-11 08:00:00", 2,
         "2024-06-11"},
        {"earlier: a short day", 6, {"2024-06-11 06:00 2024-06-10", "2024-06-12 06:00 2024-06-11"},
         "2024-06-11 06:00:00", 4, "2024-06-11"},
        // D+1 has no day before 23:00 (its date is taken by the day that
        // begins then): those hours count in that day's first slot.
        {"later: 24 h, then the next day at the new hour", 23,
         {"2024-06-11 08:00 2024-06-10", "2024-06-12 23:00 2024-06-11"}, "2024-06-11 23:00:00", 0, "2024-06-11"},
    };
    // With the hour at 6 the day ends at the next 06:00, after 22 hours. With 23 it ends 24 hours
    // after its start, at 2024-06-11 08:00, yet the new day's start is 23:00 that date. So a
    // detection at 10:00 lands in slot 0, and the next move comes 24 hours after that 23:00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runDay("2024-06-10 08:00:00", "2024-06-10 10:00:00");
        ResStatisticsParam* m = model();
        // The hour is changed after the day has begun at 08:00, so that day still ends by the new
        // rule.
        m->morningsStart = c.hour;
        QStringList moves;
        QString startOfNextDay;
        int slot = -1;
        QString slotDay;
        // The loop steps by 1800 seconds. It stops at 05:30 on the third day, before any third
        // move at 06:00 or later.
        for (QDateTime now = at("2024-06-10 10:00:00"); now <= at("2024-06-13 05:30:00"); now = now.addSecs(1800)) {
            const QByteArray text = now.toString("yyyy-MM-dd hh:mm:ss").toLatin1();
            const QList<Save> sent = checkAt(text.constData());
            ASSERT_EQ(sent.size(), 1);
            if (sent[0].isMove) {
                // Each move is noted as the time of the check followed by the date of the day it
                // filed.
                moves << now.toString("yyyy-MM-dd hh:mm ") + sent[0].date;
                // Only the first move's new day start is kept: the start of D+1.
                if (startOfNextDay.isEmpty())
                    startOfNextDay = QDateTime::fromSecsSinceEpoch(m->dayStart).toString("yyyy-MM-dd hh:mm:ss");
            }
            if (now == at("2024-06-11 10:00:00")) {
                // The only NG of the test.
                m->addRecord(0, 10, {false, false}, false);
                ASSERT_FALSE(m->curList.groups.isEmpty());
                // The test's only NG is the sole count of 1, so indexOf finds its slot.
                slot = liveGroup().total.data[0].NG.indexOf(1);
                slotDay = m->curList.date;
            }
        }
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(startOfNextDay, QString::fromLatin1(c.nextStart));
        EXPECT_EQ(slot, c.slotAtNextDay10);
        EXPECT_EQ(slotDay, QString::fromLatin1(c.slotDay));
    }
}

// With no file at 07:30, the day began at 2024-06-09 08:00, so the records go to that date. Hour 7
// then falls in slot 23. Of four checks around 08:00, only the 08:00 one moves, filing 2024-06-09.
// The next minute saves 2024-06-10.
TEST_F(ModelTest, FirstStartBeforeTheMorningHourFilesThatDayOnce)
{
    StationClock::setOverride(at("2024-06-10 07:30:00"));
    ResStatisticsParam* m = model();
    m->laodConfig();
    EXPECT_EQ(m->getCurDBDate(), "2024-06-09");
    // The live list is set up for the day before any record is added to it.
    m->initStuCount(m->curList);
    m->curGroupName = QStringLiteral("default");
    m->addRecord(0, 7, {true, true}, true);
    EXPECT_EQ(m->curList.groups[0].total.cycle.OK, slotsWith({{23, 1}}));  // 07:00-08:00

    QSignalSpy spy(m, &ResStatisticsParam::sigSaveRecord);
    for (const char* now : {"2024-06-10 07:31:00", "2024-06-10 07:59:00", "2024-06-10 08:00:00",
                            "2024-06-10 08:01:00"}) {
        StationClock::setOverride(at(now));
        m->checkDate();
    }
    const QList<Save> sent = saves(spy);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ((QList<bool>{sent[0].isMove, sent[1].isMove, sent[2].isMove, sent[3].isMove}),
              (QList<bool>{false, false, true, false}));
    EXPECT_EQ(sent[2].date, "2024-06-09");
    EXPECT_EQ(sent[3].date, "2024-06-10");
}

// --- with the database: the day reaches its file ----------------------------------------

class DayFileTest : public ModelTest, public stattest::StatisticsFiles
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // Puts the database template file in the program folder before each test.
        writeTemplate(programDir.filePath("ResStatisticsNULL.db"));
    }
};

// Records at 09:15 for hour 9 land in slot 1 of the day begun at 08:00. The first record is not
// OK, so the cycle counts as NG there. The move at 08:00:30 files that day under its own date.
// Records after it go to slot 0 of the new live day.
TEST_F(DayFileTest, EndedDayIsFiledUnderItsDateWithItsCounts)
{
    StationClock::setOverride(at("2024-06-10 09:15:00"));
    ResStatisticsParam* m = model();
    m->init(QStringLiteral("default"), 2);
    m->addRecord(0, 9, {true, false}, false);
    m->addRecord(1, 9, {true, true}, true);
    StationClock::setOverride(at("2024-06-11 08:00:30"));
    m->checkDate();
    StationClock::setOverride(at("2024-06-11 08:01:30"));
    m->addRecord(0, 8, {true, true}, false);
    m->addRecord(1, 8, {true, true}, true);
    m->checkDate();

    const QString dayFile = programDir.filePath("ResStatistics/2024-06-10.db");
    // The file is written after checkDate returns, so the test polls until its content appears.
    ASSERT_TRUE(qntest::waitFor([&] { return !storedDay(dayFile).isEmpty(); }));
    CountGroupList filed;
    ResStatisticsParam::StuCountFromJson(filed, storedDay(dayFile));
    EXPECT_EQ(filed.date, "2024-06-10");
    ASSERT_EQ(filed.groups.size(), 1);
    EXPECT_EQ(filed.groups[0].total.cycle.NG, slotsWith({{1, 1}}));
    EXPECT_EQ(filed.groups[0].total.cycle.OK, zeros());

    // The live file ResStatistics.db must come to hold the new day's date and its one OK cycle in
    // slot 0.
    ASSERT_TRUE(qntest::waitFor([&] {
        return storedDay(programDir.filePath("ResStatistics.db"))["date"] == "2024-06-11";
    }));
    CountGroupList live;
    ResStatisticsParam::StuCountFromJson(live, storedDay(programDir.filePath("ResStatistics.db")));
    EXPECT_EQ(live.groups[0].total.cycle.OK, slotsWith({{0, 1}}));
    // Only the ended day has a file of its own; the new day stays in the live file.
    EXPECT_EQ(QDir(programDir.filePath("ResStatistics")).entryList({"*.db"}, QDir::Files),
              (QStringList{"2024-06-10.db"}));
}

// The page's list shows the live day in row 0. A plain minute save must not rebuild it, which the
// changed text of row 0 would reveal. A move must rename row 0 to the new date and, once the ended
// day's file exists, list it below.
TEST_F(DayFileTest, RollOverRefreshesThePageDayList)
{
    StationClock::setOverride(at("2024-06-10 09:15:00"));
    ResStatisticsParam* m = model();
    m->init(QStringLiteral("default"), 2);
    StatisticsWidget* page = StatisticsWidget::getInstance();
    page->createWidget({"all", "first", "second"});
    page->updateList();
    ASSERT_NE(page->dayList, nullptr);
    ASSERT_GE(page->dayList->count(), 1);
    EXPECT_EQ(page->dayList->item(0)->text(), "2024-06-10");

    StationClock::setOverride(at("2024-06-10 20:00:00"));
    // A marker text in row 0 makes any refresh of the list visible.
    page->dayList->item(0)->setText("marker");
    m->checkDate();  // a minute save leaves the list alone
    QCoreApplication::processEvents();
    EXPECT_EQ(page->dayList->item(0)->text(), "marker");

    StationClock::setOverride(at("2024-06-11 08:00:10"));
    m->checkDate();
    // Row 0 names the new day, the ended one is among the files once filed.
    ASSERT_TRUE(qntest::waitFor([&] { return page->dayList->item(0)->text() == "2024-06-11"; }));
    ASSERT_TRUE(qntest::waitFor(
        [&] { return QFile::exists(programDir.filePath("ResStatistics/2024-06-10.db")); }));
    // updateList is called again so that the newly written day file is read into the list.
    page->updateList();
    ASSERT_EQ(page->dayList->count(), 2);
    EXPECT_EQ(page->dayList->item(1)->text(), "2024-06-10");
}

}  // namespace
