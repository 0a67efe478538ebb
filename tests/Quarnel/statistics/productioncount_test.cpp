// The production-count query over the live file and the day files, each case
// checked against productioncount_reference.py (run by /usr/bin/python3,
// written from the rules) and against a few values worked out by hand.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <functional>
#include <thread>

#include "../persistence/recorddbfixture.h"
#include "statisticsmodelfixture.h"

// Failure output in JSON and text rather than bytes.
static void PrintTo(const QJsonArray& array, std::ostream* os)
{
    *os << QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// Google Test picks up this overload, so a QString in a failed expectation prints as quoted text
// instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Four consecutive dates. Query uses kD4 as its default live date, so a case that names no live
// date queries only earlier days.
const char kD1[] = "2024-05-01";
const char kD2[] = "2024-05-02";
const char kD3[] = "2024-05-03";
const char kD4[] = "2024-05-04";

// Stored counts: distinct per day (seed), camera, detection and slot, so a
// value taken from the wrong place shows.
int okAt(int seed, int c, int d, int i)
{
    // Each part of the key lands in its own decimal place, so a value read from the wrong day,
    // camera, detection or slot shows at once. For seed 1, camera -1, detection -1, slot 2 this
    // gives 10000 + 1000 + 100 + 2 = 11102. The id -1 is the total record that cameraJson and
    // groupJson append.
    return seed * 10000 + (c + 2) * 1000 + (d + 2) * 100 + i;
}

int ngAt(int seed, int c, int d, int i)
{
    // Kept in 0..4 for the seeds and ids used here, which keeps NG small next to OK. For seed 1,
    // camera -1, detection -1, slot 2: (1 - 1 - 1 + 2 + 3) % 5 = 4.
    return (seed + c + d + i + 3) % 5;
}

int allAt(int seed, int c, int d, int i)
{
    // The expected "all" count of a slot is OK plus NG. For example, 11102 + 4 = 11106.
    return okAt(seed, c, d, i) + ngAt(seed, c, d, i);
}

// Both ends are inclusive, so from 2 to 4 gives three values.
QJsonArray allRange(int seed, int c, int d, int from, int to)
{
    QJsonArray a;
    for (int i = from; i <= to; ++i)
        a.append(allAt(seed, c, d, i));
    return a;
}

// Stands in the expectations for slots whose day has no usable data for the group.
QJsonArray zeroArray(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(0);
    return a;
}

// Takes the first array by value, so the caller's array is left unchanged.
QJsonArray concat(QJsonArray a, const QJsonArray& b)
{
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

// Stops at the end of the array, so a short answer yields a short slice and the comparison fails
// instead of reading past the end.
QJsonArray slice(const QJsonArray& a, int from, int count)
{
    QJsonArray out;
    for (int i = from; i < from + count && i < a.size(); ++i)
        out.append(a.at(i));
    return out;
}

// The shape of one group in a generated day. The morning value is written as morningStart; a case
// can override it.
struct Group
{
    QString name;
    int cameras;
    int detections;
    int seed;
    int morning = 8;
};

// Twenty-four hourly slots of OK and NG, both filled from the same seed, camera and detection.
QJsonObject detectJson(int seed, int c, int d)
{
    QJsonArray ok;
    QJsonArray ng;
    for (int i = 0; i < 24; ++i) {
        ok.append(okAt(seed, c, d, i));
        ng.append(ngAt(seed, c, d, i));
    }
    return {{QStringLiteral("detectID"), d}, {QStringLiteral("OK"), ok}, {QStringLiteral("NG"), ng}};
}

// Detections 0 to detections-1 come first, then one extra record with detection id -1.
QJsonObject cameraJson(const Group& g, int c)
{
    QJsonArray data;
    for (int d = 0; d < g.detections; ++d)
        data.append(detectJson(g.seed, c, d));
    data.append(detectJson(g.seed, c, -1));
    return {{QStringLiteral("cameraID"), c}, {QStringLiteral("data"), data}};
}

// Cameras 0 to cameras-1 come first, then the camera -1 record. nightStart is always 20, and the
// counts written match the Group.
QJsonObject groupJson(const Group& g)
{
    QJsonArray datas;
    for (int c = 0; c < g.cameras; ++c)
        datas.append(cameraJson(g, c));
    datas.append(cameraJson(g, -1));
    return {{QStringLiteral("groupName"), g.name},     {QStringLiteral("morningStart"), g.morning},
            {QStringLiteral("nightStart"), 20},        {QStringLiteral("cameraCount"), g.cameras},
            {QStringLiteral("detectCount"), g.detections}, {QStringLiteral("datas"), datas}};
}

// Groups appear in the order given.
QJsonObject dayJson(const char* date, const QList<QJsonObject>& groups)
{
    QJsonArray array;
    for (const QJsonObject& g : groups)
        array.append(g);
    return {{QStringLiteral("date"), QString::fromLatin1(date)}, {QStringLiteral("groups"), array}};
}

// The parent folder is created first, so a day file under ResStatistics/ can be written into an
// empty directory.
void writeRows(const QString& path, const QList<QPair<QString, QPair<QString, QString>>>& rows)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // A named connection keeps this fixture apart from any default connection the code under
        // test may open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count-fixture"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Creating the table only if it is missing lets the same file take several writes.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS resstatistics (name TEXT PRIMARY KEY, "
                                          "value1 TEXT NOT NULL, value2 TEXT NOT NULL )")));
        for (const auto& row : rows) {
            // The insert is keyed on name, so writing a row name twice keeps only the latest
            // values.
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO resstatistics VALUES (?, ?, ?)"));
            q.addBindValue(row.first);
            q.addBindValue(row.second.first);
            q.addBindValue(row.second.second);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        q.finish();
        db.close();
    }
    // This runs after the scope closes, so the database and query objects are destroyed before the
    // connection is removed, as Qt requires.
    QSqlDatabase::removeDatabase(QStringLiteral("count-fixture"));
}

// The whole day is stored as indented JSON text in value1 of the single row named statisticsjson.
void writeDay(const QString& path, const QJsonObject& day)
{
    writeRows(path, {{QStringLiteral("statisticsjson"),
                      {QString::fromUtf8(QJsonDocument(day).toJson()), QStringLiteral("")}}});
}

QString dayPath(const char* date)
{
    // The path is relative to the current directory, which is the same folder that clearFiles
    // empties.
    return QStringLiteral("ResStatistics/%1.db").arg(QLatin1String(date));
}

// Older rows for two cameras of two detections: OK "seed c d i" shaped
// counts over the first four slots.
QList<QPair<QString, QPair<QString, QString>>> legacyRows(int seed)
{
    // Builds rows in the older layout: one row per camera and detection pair, with the counts
    // stored as space-separated text.
    QList<QPair<QString, QPair<QString, QString>>> rows;
    // The 8 in a row name maps to id -1 for the counts. Row C8_D8 therefore carries the values the
    // tests later expect in detect_all.
    for (int c : {0, 1, 8}) {
        for (int d : {0, 1, 8}) {
            const int cc = c == 8 ? -1 : c;
            const int dd = d == 8 ? -1 : d;
            QStringList ok;
            QStringList ng;
            // Only four slots are written, so queries against these rows cover at most the 08:00
            // to 11:00 slots.
            for (int i = 0; i < 4; ++i) {
                ok << QString::number(okAt(seed, cc, dd, i));
                ng << QString::number(ngAt(seed, cc, dd, i));
            }
            // The name is C<camera>_D<detection>. value1 holds the OK list and value2 the NG list.
            rows.append({QStringLiteral("C%1_D%2").arg(c).arg(d), {ok.join(QLatin1Char(' ')), ng.join(QLatin1Char(' '))}});
        }
    }
    return rows;
}

// Aggregate initialisation in the cases fills start and finish, then any later fields in
// declaration order. Fields left out keep these defaults.
struct Query
{
    QString start;
    QString finish;
    QString group = QStringLiteral("g");
    int cameras = 2;
    int detections = 2;
    QString liveDate = QString::fromLatin1(kD4);
    int morningStart = 8;

    // Copies the fields into the scope object taken by the thread-safe form of loadCount.
    ProductionCountScope scope() const
    {
        ProductionCountScope s;
        s.groupName = group;
        s.cameraCount = cameras;
        s.detectCount = detections;
        s.liveDate = liveDate;
        s.morningStart = morningStart;
        return s;
    }
};

QJsonObject reference(const Query& q)
{
    // The script gets the same folder and query as the code under test, plus the numCamera and
    // gDNum globals. All of it is passed as one compact JSON argument.
    const QJsonObject args{{QStringLiteral("folder"), QDir::currentPath()},
                           {QStringLiteral("start"), q.start},
                           {QStringLiteral("finish"), q.finish},
                           {QStringLiteral("group"), q.group},
                           {QStringLiteral("cameras"), q.cameras},
                           {QStringLiteral("detections"), q.detections},
                           {QStringLiteral("liveDate"), q.liveDate},
                           {QStringLiteral("morningStart"), q.morningStart},
                           {QStringLiteral("numCamera"), numCamera},
                           {QStringLiteral("gDNum"), gDNum}};
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {qntest::sourceDir() + QStringLiteral("/tests/Quarnel/statistics/productioncount_reference.py"),
             QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))});
    // On a timeout or a non-zero exit, the test records a nonfatal failure with the script's
    // stderr. The empty object returned then also fails the comparison in the caller.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "reference failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject query(const Query& q)
{
    QJsonObject answer;
    // The answer starts empty, so every key it holds afterwards comes from loadCount.
    ResStatisticsDatabase::loadCount(q.start, q.finish, answer, q.scope());
    return answer;
}

std::string compact(const QJsonObject& o)
{
    // Single-line JSON keeps the failure message readable.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Every innermost array holds one value per slot taken.
void expectRectangular(const QJsonObject& a)
{
    // The slot count is taken from detect_all and the camera row count from detect_all_detail.
    // Every other array is measured against these two.
    const int taken = a.value(QStringLiteral("detect_all")).toArray().size();
    const int rows = a.value(QStringLiteral("detect_all_detail")).toArray().size();
    EXPECT_EQ(a.value(QStringLiteral("detect_ng")).toArray().size(), taken);
    EXPECT_EQ(a.value(QStringLiteral("detect_ng_detail")).toArray().size(), rows);
    for (const char* key : {"detect_all_detail", "detect_ng_detail"})
        for (const QJsonValue& row : a.value(QLatin1String(key)).toArray())
            EXPECT_EQ(row.toArray().size(), taken) << key;
    // With an empty every_detect, this loop checks nothing.
    for (const QJsonValue& v : a.value(QStringLiteral("every_detect")).toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(o.value(QStringLiteral("detect_index_all")).toArray().size(), taken);
        EXPECT_EQ(o.value(QStringLiteral("detect_index_ng")).toArray().size(), taken);
        for (const char* key : {"detect_index_all_detail", "detect_index_ng_detail"}) {
            EXPECT_EQ(o.value(QLatin1String(key)).toArray().size(), rows) << key;
            for (const QJsonValue& row : o.value(QLatin1String(key)).toArray())
                EXPECT_EQ(row.toArray().size(), taken) << key;
        }
    }
}

QJsonArray every(const QJsonObject& a, int d, const char* key)
{
    // A detection index past the end gives an undefined value, which reads as an empty array.
    return a.value(QStringLiteral("every_detect")).toArray().at(d).toObject().value(QLatin1String(key)).toArray();
}

bool anyDetectIndex(const QJsonObject& a)
{
    // detect_index is expected only in the case whose first day has no data.
    for (const QJsonValue& v : a.value(QStringLiteral("every_detect")).toArray())
        if (v.toObject().contains(QStringLiteral("detect_index")))
            return true;
    return false;
}

QString at(const char* date, const char* time)
{
    // The date and time are joined with a space. The ISO "T" form is one of the ranges the query
    // rejects.
    return QStringLiteral("%1 %2").arg(QLatin1String(date), QLatin1String(time));
}

class ProductionCount : public stattest::ModelTest
{
protected:
    void clearFiles()
    {
        // Both the day folder and the live file are removed, so each case sees only the files its
        // own lay step writes.
        QDir(QStringLiteral("ResStatistics")).removeRecursively();
        QFile::remove(QStringLiteral("ResStatistics.db"));
    }
};

struct Case
{
    // Each case has a name for the trace, a lay step that writes files, the query, and a check
    // that holds the hand-worked expectations.
    const char* name;
    std::function<void()> lay;
    Query q;
    std::function<void(const QJsonObject&)> check;
};

TEST_F(ProductionCount, AnswersMatchTheReference)
{
    // All three groups share one shape; only the seed differs, so each day's values stay distinct.
    const Group g1{QStringLiteral("g"), 2, 2, 1};
    const Group g2{QStringLiteral("g"), 2, 2, 2};
    const Group g3{QStringLiteral("g"), 2, 2, 3};
    const auto all = [](const QJsonObject& a) { return a.value(QStringLiteral("detect_all")).toArray(); };
    const auto detail = [](const QJsonObject& a, int c) {
        return a.value(QStringLiteral("detect_all_detail")).toArray().at(c).toArray();
    };

    const Case cases[] = {
        {"three slots of the live day, the one at the finish included",
         [&] { writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson(g1)})); },
         {at(kD2, "10:00:00"), at(kD2, "12:00:00"), QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             // With morning at 08:00, 10:00 to 12:00 is slots 2 to 4, finish included. This gives
             // 11106, 11103 (NG 0) and 11105 (NG 1).
             EXPECT_EQ(all(a), allRange(1, -1, -1, 2, 4));
             // Row 1 of the detail is camera 1's total record (detection -1).
             EXPECT_EQ(detail(a, 1), allRange(1, 1, -1, 2, 4));
             // Entry 1 of every_detect is detection 1 summed over cameras, that is camera -1.
             EXPECT_EQ(every(a, 1, "detect_index_all"), allRange(1, -1, 1, 2, 4));
             EXPECT_EQ(every(a, 1, "detect_index_all_detail").at(0).toArray(), allRange(1, 0, 1, 2, 4));
             // The first NG slot is ngAt(1, -1, -1, 2) = 4.
             EXPECT_EQ(a.value(QStringLiteral("detect_ng")).toArray().at(0).toInt(), ngAt(1, -1, -1, 2));
             EXPECT_FALSE(anyDetectIndex(a));
         }},
        {"06:00 to 10:00: the day file's last two slots, then today's first three",
         [&] {
             // 06:00 on kD2 still lies in kD1's statistics day. Counting from 08:00, 06:00 and
             // 07:00 are kD1's slots 22 and 23.
             writeDay(dayPath(kD1), dayJson(kD1, {groupJson(g1)}));
             writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson(g2)}));
         },
         {at(kD2, "06:00:00"), at(kD2, "10:00:00"), QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             // Two slots come from the kD1 day file, then 08:00, 09:00 and 10:00 come from the
             // live kD2 file.
             EXPECT_EQ(all(a), concat(allRange(1, -1, -1, 22, 23), allRange(2, -1, -1, 0, 2)));
         }},
        {"middle day missing: its slots are zeros from 08:00",
         [&] {
             writeDay(dayPath(kD1), dayJson(kD1, {groupJson(g1)}));
             writeDay(dayPath(kD3), dayJson(kD3, {groupJson(g3)}));
         },
         {at(kD1, "08:00:00"), at(kD3, "10:00:00")},
         [&](const QJsonObject& a) {
             // 24 slots of kD1 from 08:00, 24 for the missing kD2, and 3 of kD3 (08:00 to 10:00)
             // make 51.
             ASSERT_EQ(all(a).size(), 51);
             EXPECT_EQ(slice(all(a), 0, 24), allRange(1, -1, -1, 0, 23));
             EXPECT_EQ(slice(all(a), 24, 24), zeroArray(24));
             EXPECT_EQ(slice(all(a), 48, 3), allRange(3, -1, -1, 0, 2));
             EXPECT_FALSE(anyDetectIndex(a));
         }},
        {"a first day without data numbers the detections it makes",
         [&] { writeDay(dayPath(kD3), dayJson(kD3, {groupJson({QStringLiteral("g"), 2, 3, 3})})); },
         {at(kD2, "12:00:00"), at(kD3, "09:00:00")},
         [&](const QJsonObject& a) {
             const QJsonArray objects = a.value(QStringLiteral("every_detect")).toArray();
             ASSERT_EQ(objects.size(), 3);
             EXPECT_EQ(objects.at(0).toObject().value(QStringLiteral("detect_index")).toInt(), 1);
             EXPECT_EQ(objects.at(1).toObject().value(QStringLiteral("detect_index")).toInt(), 2);
             EXPECT_FALSE(objects.at(2).toObject().contains(QStringLiteral("detect_index")));
             // kD2 has no file, so 12:00 to 07:00 gives 20 zero slots before kD3's slots for 08:00
             // and 09:00.
             EXPECT_EQ(every(a, 2, "detect_index_all"), concat(zeroArray(20), allRange(3, -1, 2, 0, 1)));
         }},
        {"midnight to morning: the live day counted once",
         [&] { writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson(g2)})); },
         {at(kD3, "00:00:00"), at(kD3, "03:00:00"), QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) { EXPECT_EQ(all(a), allRange(2, -1, -1, 16, 19)); }},
        {"a later day with more cameras: the new rows start with zeros",
         [&] {
             // kD1 has one camera and one detection, and kD2 has three cameras. From 20:00 on kD1
             // this is slots 12 to 23, then kD2's slots 0 and 1.
             writeDay(dayPath(kD1), dayJson(kD1, {groupJson({QStringLiteral("g"), 1, 1, 1})}));
             writeDay(dayPath(kD2), dayJson(kD2, {groupJson({QStringLiteral("g"), 3, 2, 2})}));
         },
         {at(kD1, "20:00:00"), at(kD2, "09:00:00")},
         [&](const QJsonObject& a) {
             // There are three detail rows, taken from the larger later day even though the query
             // names two cameras.
             ASSERT_EQ(a.value(QStringLiteral("detect_all_detail")).toArray().size(), 3);
             EXPECT_EQ(detail(a, 0), concat(allRange(1, 0, -1, 12, 23), allRange(2, 0, -1, 0, 1)));
             // Camera 2 does not exist on kD1, so its twelve kD1 slots are zeros.
             EXPECT_EQ(detail(a, 2), concat(zeroArray(12), allRange(2, 2, -1, 0, 1)));
             EXPECT_EQ(every(a, 1, "detect_index_all"), concat(zeroArray(12), allRange(2, -1, 1, 0, 1)));
         }},
        {"a later day with fewer cameras: the missing rows get zeros",
         [&] {
             // This is the reverse shape: kD1 has more cameras than kD2.
             writeDay(dayPath(kD1), dayJson(kD1, {groupJson({QStringLiteral("g"), 3, 2, 1})}));
             writeDay(dayPath(kD2), dayJson(kD2, {groupJson({QStringLiteral("g"), 1, 1, 2})}));
         },
         {at(kD1, "20:00:00"), at(kD2, "09:00:00")},
         [&](const QJsonObject& a) {
             // Camera 2 exists only on kD1, so its two kD2 slots are zeros at the end.
             EXPECT_EQ(detail(a, 2), concat(allRange(1, 2, -1, 12, 23), zeroArray(2)));
             EXPECT_EQ(every(a, 1, "detect_index_all_detail").at(0).toArray(),
                       concat(allRange(1, 0, 1, 12, 23), zeroArray(2)));
         }},
        {"a finish two days before the start: nothing",
         [&] { writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson(g2)})); },
         {at(kD4, "10:00:00"), at(kD2, "10:00:00"), QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             // Here no key has any shape: not even empty camera rows.
             for (const char* key : {"detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail", "every_detect"})
                 EXPECT_EQ(a.value(QLatin1String(key)).toArray(), QJsonArray()) << key;
         }},
        {"a finish before the start of the same day: shaped, no slot",
         [&] { writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson(g2)})); },
         {at(kD2, "12:00:00"), at(kD2, "10:00:00"), QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             // In contrast to the two-day case, the same-day reversal keeps one empty row per
             // queried camera and two every_detect entries.
             EXPECT_EQ(all(a), QJsonArray());
             EXPECT_EQ(a.value(QStringLiteral("detect_all_detail")).toArray(), (QJsonArray{QJsonArray(), QJsonArray()}));
             EXPECT_EQ(a.value(QStringLiteral("every_detect")).toArray().size(), 2);
         }},
        {"a day without the group is zeros from the configured morning hour",
         [&] {
             writeDay(dayPath(kD1), dayJson(kD1, {groupJson({QStringLiteral("g"), 1, 1, 1, 6})}));
             // With morning at 06:00, kD1's 24 slots end at kD2 06:00. kD2 holds only "other", so
             // 06:00 to 09:00 gives four zeros.
             writeDay(dayPath(kD2), dayJson(kD2, {groupJson({QStringLiteral("other"), 1, 1, 2, 6})}));
         },
         {at(kD1, "06:00:00"), at(kD2, "09:00:00"), QStringLiteral("g"), 1, 1, QString::fromLatin1(kD4), 6},
         [&](const QJsonObject& a) {
             // No gap between the stored day's end at 06:00 and the zeros.
             EXPECT_EQ(all(a), concat(allRange(1, -1, -1, 0, 23), zeroArray(4)));
         }},
        {"a live file of the older form answers for any group",
         [&] { writeRows(QStringLiteral("ResStatistics.db"), legacyRows(5)); },
         {at(kD2, "08:00:00"), at(kD2, "09:00:00"), QStringLiteral("any"), 2, 2, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             // 08:00 and 09:00 are slots 0 and 1 of the older rows. These rows name no group, and
             // group "any" still finds them.
             EXPECT_EQ(all(a), allRange(5, -1, -1, 0, 1));
             // Row 1 of detection 1's detail comes from row C1_D1.
             EXPECT_EQ(every(a, 1, "detect_index_all_detail").at(1).toArray(), allRange(5, 1, 1, 0, 1));
             // The query writes nothing into the file.
             EXPECT_EQ(rectest::sqliteRows(QStringLiteral("ResStatistics.db"),
                                           QStringLiteral("SELECT name FROM resstatistics WHERE name='statisticsjson';"))
                           .size(),
                       0);
         }},
        {"a day file of the older form is the group \"default\"",
         [&] { writeRows(dayPath(kD1), legacyRows(6)); },
         {at(kD1, "08:00:00"), at(kD1, "10:00:00"), QStringLiteral("default")},
         [&](const QJsonObject& a) { EXPECT_EQ(all(a), allRange(6, -1, -1, 0, 2)); }},
        {"a day file of the older form is no other group",
         [&] { writeRows(dayPath(kD1), legacyRows(6)); },
         {at(kD1, "08:00:00"), at(kD1, "10:00:00"), QStringLiteral("g")},
         [&](const QJsonObject& a) { EXPECT_EQ(all(a), zeroArray(3)); }},
        {"ids outside the group's counts are skipped, the first record of an id counts",
         [&] {
             // The group is written with one camera and one detection. The records added below all
             // fall outside it or repeat an id.
             QJsonObject g = groupJson({QStringLiteral("g"), 1, 1, 2});
             QJsonArray datas = g.value(QStringLiteral("datas")).toArray();
             QJsonObject camera0 = datas.at(0).toObject();
             QJsonArray data = camera0.value(QStringLiteral("data")).toArray();
             data.append(detectJson(9, 0, 7));   // detection 7 of a one-detection group
             data.append(detectJson(9, 0, -4));  // no such record kind
             camera0.insert(QStringLiteral("data"), data);
             datas.replace(0, camera0);
             // Camera 3 lies beyond a one-camera group, camera -5 is no known kind, and the second
             // camera 0 carries seed 9. None of them should change the answer.
             datas.append(cameraJson({QStringLiteral("g"), 1, 1, 9}, 3));
             datas.append(cameraJson({QStringLiteral("g"), 1, 1, 9}, -5));
             datas.append(cameraJson({QStringLiteral("g"), 1, 1, 9}, 0));  // a second camera 0
             // A negative count (a damaged file) reads as 0.
             QJsonObject total = datas.at(1).toObject();
             QJsonArray totalData = total.value(QStringLiteral("data")).toArray();
             QJsonObject cycle = totalData.last().toObject();
             QJsonArray ok = cycle.value(QStringLiteral("OK")).toArray();
             // Slot 1 of the group's total OK is made negative.
             ok.replace(1, -7);
             cycle.insert(QStringLiteral("OK"), ok);
             totalData.replace(totalData.size() - 1, cycle);
             total.insert(QStringLiteral("data"), totalData);
             datas.replace(1, total);
             g.insert(QStringLiteral("datas"), datas);
             writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {g}));
         },
         {at(kD2, "08:00:00"), at(kD2, "10:00:00"), QStringLiteral("g"), 1, 1, QString::fromLatin1(kD2)},
         [&](const QJsonObject& a) {
             ASSERT_EQ(a.value(QStringLiteral("detect_all_detail")).toArray().size(), 1);
             // Camera 0 keeps its seed 2 values, so the seed 9 duplicate written later was
             // ignored.
             EXPECT_EQ(detail(a, 0), allRange(2, 0, -1, 0, 2));
             EXPECT_EQ(a.value(QStringLiteral("every_detect")).toArray().size(), 1);
             // Slot 0 is 21100 + 3 = 21103. Slot 1 is only its NG of 4, since the negative OK
             // reads as 0. Slot 2 is 21102 + 0.
             EXPECT_EQ(all(a), (QJsonArray{allAt(2, -1, -1, 0), ngAt(2, -1, -1, 1), allAt(2, -1, -1, 2)}));
         }},
        {"a group hour outside 0-23 places the day at 08:00",
         [&] { writeDay(dayPath(kD1), dayJson(kD1, {groupJson({QStringLiteral("g"), 1, 1, 1, 99})})); },
         {at(kD1, "08:00:00"), at(kD1, "09:00:00"), QStringLiteral("g"), 1, 1},
         [&](const QJsonObject& a) { EXPECT_EQ(all(a), allRange(1, -1, -1, 0, 1)); }},
        {"a damaged day file counts as missing",
         [&] {
             QDir().mkpath(QStringLiteral("ResStatistics"));
             QFile f(dayPath(kD1));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 4096 bytes of 'x' do not form a valid SQLite database. The file closes when f
             // leaves scope.
             f.write(QByteArray(4096, 'x'));
         },
         {at(kD1, "08:00:00"), at(kD1, "09:00:00"), QStringLiteral("g"), 1, 1},
         [&](const QJsonObject& a) { EXPECT_EQ(all(a), zeroArray(2)); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files are cleared before each lay step, so no case depends on files written by an
        // earlier case.
        clearFiles();
        c.lay();
        const QJsonObject answer = query(c.q);
        // The reference runs after the query on the same files. One case also checks that the
        // query writes nothing into the live file.
        const QJsonObject expected = reference(c.q);
        EXPECT_EQ(answer, expected) << "answer:    " << compact(answer) << "\nreference: " << compact(expected);
        // The shape check runs on every case, including those whose hand checks only look at a
        // single key.
        expectRectangular(answer);
        c.check(answer);
    }
}

// Dates that do not parse, and a range no client needs, give five empty
// arrays at once; the other keys of the answer stay.
TEST_F(ProductionCount, UnusableRangesGiveEmptyArrays)
{
    writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson({QStringLiteral("g"), 2, 2, 1})}));
    // The ranges are: a month of 13, a word, two empty strings, the "T" separator, and a span
    // longer than 400 days.
    const QList<QPair<QString, QString>> ranges = {
        {QStringLiteral("2024-13-01 00:00:00"), at(kD2, "10:00:00")},
        {at(kD2, "08:00:00"), QStringLiteral("tomorrow")},
        {QString(), QString()},
        {QStringLiteral("2024-05-02T08:00:00"), at(kD2, "10:00:00")},
        {QStringLiteral("2023-01-01 00:00:00"), at(kD2, "10:00:00")},  // more than 400 days
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE((range.first + QStringLiteral(" / ") + range.second).toStdString());
        Query q{range.first, range.second, QStringLiteral("g"), 2, 2, QString::fromLatin1(kD2)};
        // The answer is pre-filled with a stale detect_all and an unrelated key. The checks show
        // that the five count keys are replaced while device_sn is kept.
        QJsonObject answer{{QStringLiteral("device_sn"), QStringLiteral("SN1")},
                           {QStringLiteral("detect_all"), QJsonArray{1, 2}}};
        ResStatisticsDatabase::loadCount(q.start, q.finish, answer, q.scope());
        EXPECT_EQ(answer.value(QStringLiteral("device_sn")).toString(), QStringLiteral("SN1"));
        for (const char* key : {"detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail", "every_detect"}) {
            ASSERT_TRUE(answer.value(QLatin1String(key)).isArray()) << key;
            EXPECT_TRUE(answer.value(QLatin1String(key)).toArray().isEmpty()) << key;
        }
        // The reference gives exactly the five empty arrays for the same ranges.
        EXPECT_EQ(reference(q), (QJsonObject{{QStringLiteral("detect_all"), QJsonArray()},
                                             {QStringLiteral("detect_ng"), QJsonArray()},
                                             {QStringLiteral("detect_all_detail"), QJsonArray()},
                                             {QStringLiteral("detect_ng_detail"), QJsonArray()},
                                             {QStringLiteral("every_detect"), QJsonArray()}}));
    }
}

// The form with everything given runs on any thread; the GUI form takes the
// running statistics day of the model for the live file and, without a
// group name, the current group.
TEST_F(ProductionCount, BothFormsGiveTheSameAnswerOnAnyThread)
{
    writeDay(dayPath(kD1), dayJson(kD1, {groupJson({QStringLiteral("default"), 2, 2, 1})}));
    writeDay(QStringLiteral("ResStatistics.db"), dayJson(kD2, {groupJson({QStringLiteral("default"), 2, 2, 2})}));
    // A running day that started at kD2 08:00 with morning at 8 makes kD2 the live file's date for
    // the GUI form.
    ResStatisticsParam* m = model();
    m->dayStart = stattest::secs("2024-05-02 08:00:00");
    m->morningsStart = 8;
    // At 02:00 on kD3 the clock is past midnight, yet it still falls inside the kD2 day that began
    // at 08:00.
    StationClock::setOverride(stattest::at("2024-05-03 02:00:00"));  // after midnight, the day still runs

    const QString start = at(kD2, "06:00:00");
    const QString finish = at(kD3, "01:00:00");
    QJsonObject fromGui;
    // An empty group name makes this form use the current group.
    ResStatisticsDatabase::loadCount(start, finish, fromGui, QString());

    // The explicit form is given the values the GUI form takes from the model: group default, the
    // global camera and detection counts, and live date kD2.
    Query q{start, finish, QStringLiteral("default"), numCamera, gDNum, QString::fromLatin1(kD2)};
    QJsonObject fromThread;
    // The worker is joined before any comparison, so fromThread is complete when it is read.
    std::thread worker([&] { ResStatisticsDatabase::loadCount(q.start, q.finish, fromThread, q.scope()); });
    worker.join();

    EXPECT_EQ(fromGui, fromThread);
    EXPECT_EQ(fromGui, reference(q));
    // 06:00 and 07:00 are kD1's slots 22 and 23. kD2 08:00 to kD3 01:00 is live slots 0 to 17,
    // since 1 + 24 - 8 = 17.
    EXPECT_EQ(fromGui.value(QStringLiteral("detect_all")).toArray(),
              concat(allRange(1, -1, -1, 22, 23), allRange(2, -1, -1, 0, 17)));
}

}  // namespace
