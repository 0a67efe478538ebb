// The statistics database: the template and the live file, saving, the
// roll-over into day files (and its retries), the older one-row-per-record
// form, damaged files and the one lock shared with the production-count
// query. Files are read back with the sqlite3 and jq programs.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <thread>

#include "../persistence/recorddbfixture.h"
#include "factorydefaults.h"
#include "maininit.h"
#include "statisticsmodelfixture.h"

// Failure output as text rather than bytes.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using rectest::sqliteExec;
using rectest::sqliteRows;
using stattest::secs;

const char kCreateText[] =
    "CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL )";

// `filter` of the jq program applied to `json`, compact output.
QString jq(const QString& filter, const QByteArray& json)
{
    QProcess p;
    p.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter});
    p.write(json);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        ADD_FAILURE() << "jq failed: " << p.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString sqliteSchema(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, QStringLiteral(".schema resstatistics")});
    EXPECT_TRUE(p.waitForFinished(10000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The "statisticsjson" row of a file as sqlite3 reads it: value1 and value2,
// or nothing when the row is missing.
struct DayRow
{
    bool present = false;
    QByteArray value1;
    QString value2;
};

DayRow dayRow(const QString& file)
{
    const QJsonArray rows =
        sqliteRows(file, QStringLiteral("SELECT value1, value2 FROM resstatistics WHERE name='statisticsjson';"));
    DayRow row;
    if (rows.size() == 1) {
        row.present = true;
        row.value1 = rows.at(0).toObject().value(QStringLiteral("value1")).toString().toUtf8();
        row.value2 = rows.at(0).toObject().value(QStringLiteral("value2")).toString();
    }
    return row;
}

QJsonObject dayJson(const QString& date, const QString& group, int okAtSlot0)
{
    CountGroupList list;
    list.date = date;
    CountGroup g;
    ResStatisticsParam::initStuCountGroup(g, group);
    g.total.cycle.OK[0] = okAtSlot0;
    list.groups.append(g);
    return ResStatisticsParam::StuCountToJson(list);
}

class StatisticsDb : public stattest::ModelTest
{
protected:
    static void SetUpTestSuite() { main_init(); }

    void SetUp() override
    {
        stattest::ModelTest::SetUp();
        ASSERT_TRUE(FactoryDefaults::writeStatisticsTemplate(programDir.path()));
    }

    void TearDown() override
    {
        _database.reset();
        stattest::ModelTest::TearDown();
    }

    // The database of a model whose day started at `dayStart`, current
    // group `group`.
    ResStatisticsDatabase* open(const char* dayStart = "2024-05-02 08:00:00", const char* group = "g1")
    {
        ResStatisticsParam* m = model();
        m->dayStart = secs(dayStart);
        m->curGroupName = QString::fromLatin1(group);
        _database = std::make_unique<ResStatisticsDatabase>(m);
        return _database.get();
    }

    QString live() const { return programDir.filePath(QStringLiteral("ResStatistics.db")); }
    QString dayFile(const char* date) const
    {
        return programDir.filePath(QStringLiteral("ResStatistics/%1.db").arg(QLatin1String(date)));
    }

    QStringList ourConnections() const
    {
        QStringList names;
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.contains(QLatin1String("ResStatistics")))
                names << name;
        return names;
    }

    std::unique_ptr<ResStatisticsDatabase> _database;
};

// --- the template and the live file ---------------------------------------------

TEST_F(StatisticsDb, GeneratorWritesTheEmptyTemplateBesideTheProgram)
{
    const QString target = programDir.filePath(QStringLiteral("install"));
    QProcess p;
    p.start(qntest::buildDir() + QStringLiteral("/bin/defaults_generator"),
            {QStringLiteral("--statistics-template"), target});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString file = target + QStringLiteral("/ResStatisticsNULL.db");
    EXPECT_EQ(sqliteSchema(file), QString::fromLatin1(kCreateText) + QLatin1Char(';'));
    EXPECT_EQ(rectest::sqliteCount(file, QStringLiteral("resstatistics")), 0);

    // The full run writes it too; laying out a folder keeps one that is there.
    const QString full = programDir.filePath(QStringLiteral("full"));
    ASSERT_TRUE(FactoryDefaults::writeDefaults(full));
    EXPECT_EQ(sqliteSchema(full + QStringLiteral("/ResStatisticsNULL.db")),
              QString::fromLatin1(kCreateText) + QLatin1Char(';'));
    const QString kept = programDir.filePath(QStringLiteral("kept"));
    QDir().mkpath(kept);
    QFile marker(kept + QStringLiteral("/ResStatisticsNULL.db"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("mine");
    marker.close();
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(kept));
    EXPECT_EQ(programDir.readFile(QStringLiteral("kept/ResStatisticsNULL.db")), QByteArray("mine"));
}

// First start: the template becomes the live file; the first load stores a
// day of zeros for the model's date and group, which the file then holds.
TEST_F(StatisticsDb, FirstStartStoresAFreshDayOfTheModelsDateAndGroup)
{
    struct Case
    {
        const char* name;
        QByteArray templateContent;  // "table": the generator's; "-": none
        const char* tableLog;
    };
    const Case cases[] = {
        {"generator template", "table", "statistics table exists, no need to create a new one."},
        {"empty template file", "", "statistics table created successfully."},
        {"no template", "-", "statistics table created successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(live());
        QFile::remove(programDir.filePath(QStringLiteral("ResStatisticsNULL.db")));
        if (c.templateContent == "table")
            ASSERT_TRUE(FactoryDefaults::writeStatisticsTemplate(programDir.path()));
        else if (c.templateContent != "-")
            programDir.writeFile(QStringLiteral("ResStatisticsNULL.db"), c.templateContent);
        qntest::actions().reset();
        qntest::LogCapture log;

        ResStatisticsDatabase* db = open("2024-05-02 08:00:00", "g1");
        EXPECT_TRUE(log.has(QtInfoMsg, QString::fromLatin1(c.tableLog))) << log.dump();
        EXPECT_EQ(sqliteSchema(live()), QString::fromLatin1(kCreateText) + QLatin1Char(';'));
        if (c.templateContent != "-") {
            EXPECT_TRUE(qntest::actions().actions().contains(QStringLiteral("sync")));
        }

        QJsonObject json{{QStringLiteral("untouched"), true}};
        db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
        EXPECT_EQ(json.value(QStringLiteral("date")).toString(), QStringLiteral("2024-05-02"));
        const DayRow row = dayRow(live());
        ASSERT_TRUE(row.present);
        EXPECT_EQ(row.value2, QString());
        EXPECT_EQ(QJsonDocument::fromJson(row.value1).object(), json);
        EXPECT_EQ(row.value1, QJsonDocument(json).toJson(QJsonDocument::Indented));
        EXPECT_EQ(jq(QStringLiteral("[.date, (.groups | map(.groupName)), .groups[0].cameraCount, "
                                    ".groups[0].detectCount, (.groups[0].datas | map(.cameraID)), "
                                    "(.groups[0].datas[0].data | map(.detectID)), "
                                    "([.. | .OK? // empty | add] | add)]"),
                     row.value1),
                  QStringLiteral("[\"2024-05-02\",[\"g1\"],2,2,[0,1,-1],[0,1,-1],0]"));
        EXPECT_EQ(jq(QStringLiteral("[.. | .OK? // empty | length] | unique"), row.value1),
                  QStringLiteral("[24]"));
        _database.reset();
    }
    EXPECT_TRUE(ourConnections().isEmpty()) << ourConnections().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(qntest::commands().calls().isEmpty());  // Qt file calls, no shell
}

// The fresh live day of a first start is a group the model makes: it carries
// the configured shift hours, not the built-in 8 and 20.
TEST_F(StatisticsDb, FreshLiveDayCarriesTheConfiguredShiftHours)
{
    ASSERT_TRUE(FactoryDefaults::writeStatisticsTemplate(programDir.path()));
    model()->morningsStart = 7;
    model()->nightStart = 19;
    ResStatisticsDatabase* db = open("2024-05-02 07:00:00", "g1");
    QJsonObject json;
    db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
    EXPECT_EQ(jq(QStringLiteral("[.groups[0].groupName, .groups[0].morningStart, .groups[0].nightStart]"),
                 dayRow(live()).value1),
              QStringLiteral("[\"g1\",7,19]"));
}

// A live file SQLite cannot use: the operator is told (row 544), the file is
// put aside and the template restored; no reboot, and saving works after.
TEST_F(StatisticsDb, UnopenableLiveFileIsToldAndRestoredWithoutReboot)
{
    struct Case
    {
        const char* name;
        bool directory;
    };
    for (const Case& c : {Case{"garbage file", false}, Case{"a folder in its place", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(live());
        QDir(live()).removeRecursively();
        QFile::remove(live() + QStringLiteral(".damaged"));
        QDir(live() + QStringLiteral(".damaged")).removeRecursively();
        if (c.directory)
            QDir().mkpath(live());
        else
            programDir.writeFile(QStringLiteral("ResStatistics.db"), QByteArray(4096, 'x'));
        qntest::actions().reset();
        qntest::prompts().expectMessage();

        ResStatisticsDatabase* db = open();
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(544)});
        EXPECT_FALSE(lanStr(544).isEmpty());
        EXPECT_FALSE(qntest::actions().actions().contains(QStringLiteral("reboot")));
        EXPECT_TRUE(QFileInfo::exists(live() + QStringLiteral(".damaged")));
        if (!c.directory) {
            EXPECT_EQ(programDir.readFile(QStringLiteral("ResStatistics.db.damaged")), QByteArray(4096, 'x'));
        }
        EXPECT_EQ(sqliteSchema(live()), QString::fromLatin1(kCreateText) + QLatin1Char(';'));

        db->slotSaveRecord(QStringLiteral("2024-05-02"), dayJson("2024-05-02", "g1", 7), false);
        EXPECT_EQ(jq(QStringLiteral(".groups[0].datas[-1].data[-1].OK[0]"), dayRow(live()).value1),
                  QStringLiteral("7"));
        qntest::prompts().verifyAndReset();
        _database.reset();
    }
}

// --- saving and the roll-over -------------------------------------------------

TEST_F(StatisticsDb, SavesOfOneMinuteLeaveOneRowWithEmptySecondPayload)
{
    ResStatisticsDatabase* db = open();
    const QJsonObject day = dayJson("2024-05-02", "g1", 3);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), day, false);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), day, false);
    const QJsonArray rows = sqliteRows(live(), QStringLiteral("SELECT name, value2 FROM resstatistics;"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("statisticsjson"));
    EXPECT_EQ(rows.at(0).toObject().value(QStringLiteral("value2")).toString(), QString());
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(day).toJson(QJsonDocument::Indented));

    // A later minute overwrites the row as a whole.
    db->slotSaveRecord(QStringLiteral("2024-05-02"), dayJson("2024-05-02", "g1", 9), false);
    EXPECT_EQ(jq(QStringLiteral(".groups[0].datas[-1].data[-1].OK[0]"), dayRow(live()).value1), QStringLiteral("9"));
    EXPECT_EQ(rectest::sqliteCount(live(), QStringLiteral("resstatistics")), 1);
}

// The ended day is written into its day file from its JSON, synced, and only
// then does the live file start again from the template.
TEST_F(StatisticsDb, RollOverFilesTheDayFromItsJsonThenRestartsTheLiveFile)
{
    ResStatisticsDatabase* db = open();
    const QJsonObject ended = dayJson("2024-05-02", "g1", 41);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), ended, false);
    qntest::actions().reset();
    ASSERT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("ResStatistics"))));

    db->slotSaveRecord(QStringLiteral("2024-05-02"), ended, true);
    const DayRow filed = dayRow(dayFile("2024-05-02"));
    ASSERT_TRUE(filed.present);
    EXPECT_EQ(filed.value1, QJsonDocument(ended).toJson(QJsonDocument::Indented));
    EXPECT_EQ(filed.value2, QString());
    EXPECT_EQ(sqliteSchema(dayFile("2024-05-02")), QString::fromLatin1(kCreateText) + QLatin1Char(';'));
    EXPECT_FALSE(dayRow(live()).present);  // fresh from the template
    EXPECT_EQ(sqliteSchema(live()), QString::fromLatin1(kCreateText) + QLatin1Char(';'));
    EXPECT_GE(qntest::actions().actions().count(QStringLiteral("sync")), 1);
    EXPECT_EQ(QDir(programDir.filePath(QStringLiteral("ResStatistics"))).entryList(QDir::Files),
              QStringList{QStringLiteral("2024-05-02.db")});
    EXPECT_EQ(QDir(programDir.path()).entryList({QStringLiteral("*.new")}, QDir::Files), QStringList());
    EXPECT_TRUE(qntest::commands().calls().isEmpty());

    // The page's path form (absolute folder, "//", name) reads it back.
    QSignalSpy spy(db, &ResStatisticsDatabase::sigLoadFinish);
    db->slotUpdateRecord(QDir::current().absoluteFilePath(QStringLiteral("ResStatistics")) +
                         QStringLiteral("//2024-05-02.db"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toJsonObject(), ended);
    EXPECT_TRUE(spy.at(0).at(1).toBool());
}

// A day that cannot be filed is kept aside in a file of its own, told once,
// and filed at a later save or at the next start; nothing of any day is lost,
// even across a restart.
TEST_F(StatisticsDb, RollOverThatFailsIsKeptAsideAndFiledAtTheNextSaveOrStart)
{
    ResStatisticsDatabase* db = open("2024-05-01 08:00:00");
    // A file where the day folder belongs: the folder cannot be made (a
    // read-only folder would not stop root).
    programDir.writeFile(QStringLiteral("ResStatistics"), "in the way");
    const QJsonObject first = dayJson("2024-05-01", "g1", 11);
    const QJsonObject second = dayJson("2024-05-02", "g1", 22);
    const QJsonObject third = dayJson("2024-05-03", "g1", 33);
    // Shown without waiting: the day goes on being counted meanwhile.
    const QStringList told{lanStr(730)};
    qntest::LogCapture log;

    db->slotSaveRecord(QStringLiteral("2024-05-01"), first, true);
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("kept to be filed"))) << log.dump();
    EXPECT_EQ(qntest::prompts().shownTexts(), told);
    qntest::prompts().verifyAndReset();
    // Kept aside as no day file, and the live file starts the next day afresh.
    EXPECT_EQ(QDir(programDir.path()).entryList({QStringLiteral("*.pending")}, QDir::Files),
              QStringList{QStringLiteral("ResStatistics-2024-05-01.pending")});
    EXPECT_FALSE(dayRow(live()).present);

    db->slotSaveRecord(QStringLiteral("2024-05-02"), second, false);  // next minute, still blocked
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(second).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("still kept to be filed"))) << log.dump();
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());  // told once

    // A restart, the folder still blocked: told again, nothing lost.
    _database.reset();
    db = open("2024-05-02 08:00:00");
    EXPECT_EQ(qntest::prompts().shownTexts(), told);
    qntest::prompts().verifyAndReset();

    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("ResStatistics"))));
    db->slotSaveRecord(QStringLiteral("2024-05-02"), second, false);
    EXPECT_EQ(dayRow(dayFile("2024-05-01")).value1, QJsonDocument(first).toJson(QJsonDocument::Indented));
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(second).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("*.pending")}, QDir::Files).isEmpty());

    // Ended while blocked, unblocked before the next start: filed at the start.
    ASSERT_TRUE(QDir(programDir.filePath(QStringLiteral("ResStatistics"))).removeRecursively());
    programDir.writeFile(QStringLiteral("ResStatistics"), "in the way");
    db->slotSaveRecord(QStringLiteral("2024-05-02"), second, true);
    qntest::prompts().verifyAndReset();
    _database.reset();
    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("ResStatistics"))));
    db = open("2024-05-03 08:00:00");
    EXPECT_EQ(dayRow(dayFile("2024-05-02")).value1, QJsonDocument(second).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("*.pending")}, QDir::Files).isEmpty());
    db->slotSaveRecord(QStringLiteral("2024-05-03"), third, false);
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(third).toJson(QJsonDocument::Indented));
    EXPECT_EQ(QDir(programDir.filePath(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("*.db")}),
              QStringList{QStringLiteral("2024-05-02.db")});
}

// The ended day can be neither filed (a file where the day folder belongs)
// nor kept aside (a folder where its ".pending" file belongs): it waits in a
// row of its own in the live file, which the new day's minute saves leave
// alone, survives a restart, and is filed once the way is clear.
TEST_F(StatisticsDb, AnEndedDayKeptNowhereElseWaitsInTheLiveFileUntilFiled)
{
    ResStatisticsDatabase* db = open("2024-05-01 08:00:00");
    programDir.writeFile(QStringLiteral("ResStatistics"), "in the way");
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("ResStatistics-2024-05-01.pending/keep")));
    const QJsonObject ended = dayJson("2024-05-01", "g1", 11);
    const QJsonObject next = dayJson("2024-05-02", "g1", 22);

    db->slotSaveRecord(QStringLiteral("2024-05-01"), ended, true);
    qntest::prompts().verifyAndReset();
    db->slotSaveRecord(QStringLiteral("2024-05-02"), next, false);  // the next minute
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(next).toJson(QJsonDocument::Indented));

    // A restart, still blocked: the day is not lost.
    _database.reset();
    db = open("2024-05-02 08:00:00");
    qntest::prompts().verifyAndReset();
    db->slotSaveRecord(QStringLiteral("2024-05-02"), next, false);
    qntest::prompts().verifyAndReset();

    // Unblocked: the next save files it with its counts, and it leaves the live file.
    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("ResStatistics"))));
    ASSERT_TRUE(QDir(programDir.filePath(QStringLiteral("ResStatistics-2024-05-01.pending"))).removeRecursively());
    db->slotSaveRecord(QStringLiteral("2024-05-02"), next, false);
    EXPECT_EQ(dayRow(dayFile("2024-05-01")).value1, QJsonDocument(ended).toJson(QJsonDocument::Indented));
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(next).toJson(QJsonDocument::Indented));
    EXPECT_EQ(sqliteRows(live(), QStringLiteral("SELECT name FROM resstatistics;")).size(), 1)
        << "only the running day's row is left";
}

// Started from another working folder, the station keeps its statistics in
// its program folder: the live file, the day it files and its day start.
TEST_F(StatisticsDb, RollOverTouchesOnlyTheProgramFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    ResStatisticsParam* m = model();
    m->laodConfig();
    ResStatisticsDatabase* db = open("2024-05-02 08:00:00");
    const QJsonObject ended = dayJson("2024-05-02", "g1", 7);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), ended, false);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), ended, true);
    const QStringList leftElsewhere =
        QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_TRUE(QDir::setCurrent(programDir.path()));

    EXPECT_TRUE(leftElsewhere.isEmpty()) << leftElsewhere.join(' ').toStdString();
    EXPECT_EQ(dayRow(dayFile("2024-05-02")).value1, QJsonDocument(ended).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(QFileInfo(live()).isFile());
    EXPECT_TRUE(QFileInfo(programDir.filePath(QStringLiteral("resstatistics.json"))).isFile());
}

// A live file damaged while the station runs is replaced at the next save;
// the day's JSON is whole in every save, so nothing is lost and no box shows.
TEST_F(StatisticsDb, LiveFileDamagedWhileRunningIsReplacedAtTheNextSave)
{
    ResStatisticsDatabase* db = open();
    programDir.writeFile(QStringLiteral("ResStatistics.db"), QByteArray(8192, '\x7f'));
    const QJsonObject day = dayJson("2024-05-02", "g1", 5);
    db->slotSaveRecord(QStringLiteral("2024-05-02"), day, false);
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(day).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(qntest::prompts().shown().isEmpty());

    QFile::remove(live());  // a missing live file is made again from the template
    db->slotSaveRecord(QStringLiteral("2024-05-02"), day, false);
    EXPECT_EQ(dayRow(live()).value1, QJsonDocument(day).toJson(QJsonDocument::Indented));
}

// --- reading ---------------------------------------------------------------

TEST_F(StatisticsDb, MissingDayFileReadsAsFailureAndIsNotCreated)
{
    ResStatisticsDatabase* db = open();
    const QString path = dayFile("2024-04-01");
    QSignalSpy spy(db, &ResStatisticsDatabase::sigLoadFinish);
    db->loadCountFromJson(path);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toJsonObject(), QJsonObject());
    EXPECT_FALSE(spy.at(0).at(1).toBool());
    QJsonObject json{{QStringLiteral("kept"), 1}};
    db->loadCountFromJson(path, json);
    EXPECT_EQ(json, (QJsonObject{{QStringLiteral("kept"), 1}}));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(ourConnections().isEmpty());
}

// Rows "C<camera>_D<detection>" of earlier versions: value1 the 24 OK
// counts, value2 the NG counts; camera 8 is the total, detection 8 a cycle.
TEST_F(StatisticsDb, LegacyRowsAreMigratedIntoTheCurrentForm)
{
    struct Row
    {
        const char* name;
        const char* ok;
        const char* ng;
        const char* where;     // jq path of the record
        const char* okWanted;  // jq of its OK list
        const char* ngWanted;
    };
    const Row rows[] = {
        {"C0_D0", "1 2 3", "4", ".datas[0].data[0]", "[1,2,3]", "[4]"},
        {"C1_D1", "5\t6\n7", "  8  9 ", ".datas[1].data[1]", "[5,6,7]", "[8,9]"},
        {"C1_D8", "9", "1", ".datas[1].data[-1]", "[9]", "[1]"},
        {"C8_D0", "2 2", "", ".datas[-1].data[0]", "[2,2]", "[]"},
        {"C1_D0", "-3 4", "99999999999 5", ".datas[1].data[0]", "[0,4]", "[]"},
        {"C8_D8", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26", "3 x 5",
         ".datas[-1].data[-1]", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]", "[3]"},
    };
    const auto fill = [&](const QString& file) {
        sqliteExec(file, QStringLiteral("CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT "
                                        "NULL, value2 TEXT NOT NULL );"));
        for (const Row& r : rows)
            sqliteExec(file, QStringLiteral("INSERT INTO resstatistics VALUES ('%1', '%2', '%3');")
                                 .arg(QLatin1String(r.name), QString::fromLatin1(r.ok), QString::fromLatin1(r.ng)));
    };
    const auto checkRows = [&](const QByteArray& json) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // Slots without a number stay zero: compare the leading part and the rest.
            const QString path = QStringLiteral(".groups[0]") + QLatin1String(r.where);
            const int okLen = QJsonDocument::fromJson(QByteArray(r.okWanted)).array().size();
            const int ngLen = QJsonDocument::fromJson(QByteArray(r.ngWanted)).array().size();
            EXPECT_EQ(jq(path + QStringLiteral(".OK[0:%1]").arg(okLen), json), QString::fromLatin1(r.okWanted));
            EXPECT_EQ(jq(path + QStringLiteral(".NG[0:%1]").arg(ngLen), json), QString::fromLatin1(r.ngWanted));
            EXPECT_EQ(jq(path + QStringLiteral(" | [(.OK | length), (.NG | length), (.OK[%1:] | add // 0), "
                                               "(.NG[%2:] | add // 0)]")
                                    .arg(okLen)
                                    .arg(ngLen),
                         json),
                      QStringLiteral("[24,24,0,0]"));
        }
        EXPECT_EQ(jq(QStringLiteral(".groups[0].datas[0].data[1].OK | add"), json), QStringLiteral("0"));
    };

    // The live file: the model's date and current group.
    QFile::remove(live());
    fill(live());
    ResStatisticsDatabase* db = open("2024-05-02 08:00:00", "g7");
    QJsonObject json;
    db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
    const DayRow migrated = dayRow(live());
    ASSERT_TRUE(migrated.present);
    EXPECT_EQ(QJsonDocument::fromJson(migrated.value1).object(), json);
    EXPECT_EQ(jq(QStringLiteral("[.date, .groups[0].groupName, (.groups | length)]"), migrated.value1),
              QStringLiteral("[\"2024-05-02\",\"g7\",1]"));
    checkRows(migrated.value1);
    EXPECT_EQ(rectest::sqliteCount(live(), QStringLiteral("resstatistics")), 7);  // old rows stay
    // A second load reads the row, not the old rows.
    sqliteExec(live(), QStringLiteral("UPDATE resstatistics SET value1 = '{\"date\": \"2024-05-02\", \"groups\": []}' "
                                      "WHERE name = 'statisticsjson';"));
    db->loadCountFromJson(QStringLiteral("ResStatistics.db"), json);
    EXPECT_EQ(json.value(QStringLiteral("groups")).toArray().size(), 0);

    // A day file: its own date and the group "default".
    QDir().mkpath(programDir.filePath(QStringLiteral("ResStatistics")));
    fill(dayFile("2024-05-01"));
    QSignalSpy spy(db, &ResStatisticsDatabase::sigLoadFinish);
    db->slotUpdateRecord(dayFile("2024-05-01"));
    ASSERT_EQ(spy.count(), 1);
    const QByteArray fromDay = dayRow(dayFile("2024-05-01")).value1;
    EXPECT_EQ(jq(QStringLiteral("[.date, .groups[0].groupName]"), fromDay), QStringLiteral("[\"2024-05-01\",\"default\"]"));
    EXPECT_EQ(QJsonDocument::fromJson(fromDay).object(), spy.at(0).at(0).toJsonObject());
    checkRows(fromDay);
}

// The row name is bound: a camera index that is no number never reaches the
// statement (the old code built "where name='C%1_D%2'" by text).
TEST_F(StatisticsDb, LegacyRowNameIsBoundNotSpliced)
{
    const QString file = programDir.filePath(QStringLiteral("legacy.db"));
    sqliteExec(file, QStringLiteral("CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, "
                                    "value2 TEXT NOT NULL ); INSERT INTO resstatistics VALUES ('C0_D0', '5', '6');"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy-bound"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    {
        CountDetect detect;
        ResStatisticsParam::initStuCountDetect(detect);
        EXPECT_FALSE(ResStatisticsDatabase::loadCountDetect(detect, QStringLiteral("x' OR '1'='1"), QSqlQuery(db)));
        EXPECT_EQ(detect.OK.value(0), 0);
        EXPECT_TRUE(ResStatisticsDatabase::loadCountDetect(detect, QStringLiteral("C0_D0"), QSqlQuery(db)));
        EXPECT_EQ(detect.OK.value(0), 5);
        EXPECT_EQ(detect.NG.value(0), 6);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("legacy-bound"));
}

// --- the lock and the connections ----------------------------------------------

// The production-count query runs on another thread while the database
// thread files the same day again and again: with one lock the query never
// sees the day file missing between its removal and its replacement, and no
// connection name is used twice.
TEST_F(StatisticsDb, QueryAndRollOverExcludeEachOther)
{
    ResStatisticsDatabase* db = open("2024-05-01 08:00:00", "g1");
    const QJsonObject day = dayJson("2024-05-01", "g1", 1);
    db->slotSaveRecord(QStringLiteral("2024-05-01"), day, true);
    ASSERT_TRUE(QFileInfo::exists(dayFile("2024-05-01")));
    qntest::LogCapture log;

    ProductionCountScope scope;
    scope.groupName = QStringLiteral("g1");
    scope.cameraCount = 2;
    scope.detectCount = 2;
    scope.liveDate = QStringLiteral("2024-05-05");
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::atomic<int> missed{0};
    std::thread reader([&] {
        while (!stop.load()) {
            QJsonObject answer;
            ResStatisticsDatabase::loadCount(QStringLiteral("2024-05-01 08:00:00"),
                                             QStringLiteral("2024-05-01 08:59:59"), answer, scope);
            // Slot 0 of the day holds one OK cycle; zeros mean the file was missed.
            if (answer.value(QStringLiteral("detect_all")).toArray() != QJsonArray{1})
                ++missed;
            ++queries;
        }
    });
    QThread writer;
    db->moveToThread(&writer);
    writer.start();
    for (int i = 0; i < 40; ++i)
        QMetaObject::invokeMethod(db, "slotSaveRecord", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, QStringLiteral("2024-05-01")), Q_ARG(QJsonObject, day),
                                  Q_ARG(bool, true));
    EXPECT_TRUE(qntest::waitFor([&] { return queries.load() >= 20; }, 20000));
    stop = true;
    reader.join();
    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(db, [db, home] { db->moveToThread(home); }, Qt::BlockingQueuedConnection);
    writer.quit();
    writer.wait();

    EXPECT_EQ(missed.load(), 0) << "of " << queries.load();
    EXPECT_FALSE(log.contains(QStringLiteral("duplicate connection name"))) << log.dump();
    EXPECT_FALSE(log.contains(QStringLiteral("still in use"))) << log.dump();
    EXPECT_TRUE(ourConnections().isEmpty());
}

}  // namespace
