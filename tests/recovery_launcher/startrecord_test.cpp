// The check five minutes after the launcher's start: which start records
// count, what happens then, and which process it stops.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtSql/QSqlDatabase>

#include <gtest/gtest.h>

#include "commonfunction.h"
#include "diskmanager.h"
#include "launcher.h"
#include "mainwindow.h"
#include "platformpaths.h"
#include "ranviktest.h"
#include "testsupport.h"

namespace {

// A fixed clock passed to every check makes record ages exact whole seconds, independent of when
// the test runs.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 0, 0));

class StartRecordCheck : public qntest::ProgramDirTest
{
protected:
    // Pointing the singleton at the fixture's DiskManager lets tests see through disks.isRunning
    // whether the check started it.
    void SetUp() override
    {
        DiskManager::_instance = &disks;
    }

    // Also closes and removes the dbRecord connection when a check made one, so it does not leak
    // into the next test.
    void TearDown() override
    {
        disks.stop();
        DiskManager::_instance = nullptr;
        ranviktest::dropLanguage(translator);
        if (QSqlDatabase::contains(QStringLiteral("dbRecord"))) {
            QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
        }
    }

    QString recordDb() const { return programDir.filePath(QStringLiteral("RECORD.db")); }

    // A separate "probe" connection queries the file with the launcher's start-record texts. The
    // handle is reset before removeDatabase, because Qt warns about removing a connection that
    // still has live handles.
    int smallestAge()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(recordDb());
        EXPECT_TRUE(db.open());
        const int age = ranvik::smallestStartRecordAge(db, kNow, ranvik::startRecordTexts());
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        return age;
    }

    DiskManager disks;
    QTranslator* translator = nullptr;
};

// The start record counts in every language whether or not the translator
// is there; 299 s is the oldest good start.
TEST_F(StartRecordCheck, RecordAgeDecidesInEveryLanguageWithAndWithoutTranslators)
{
    // 2 × 3 × 3 = 18 cases, each in its own fresh program folder.
    for (const bool withTranslators : {true, false}) {
        for (const int lan : {0, 1, 6}) {
            for (const int age : {10, 299, 300}) {
                SCOPED_TRACE(QStringLiteral("lan %1, age %2, %3 translators")
                                 .arg(lan)
                                 .arg(age)
                                 .arg(withTranslators ? "with" : "without")
                                 .toStdString());
                qntest::TempProgramDir dir;
                if (withTranslators) {
                    ASSERT_TRUE(ranviktest::linkTranslators(dir.path()));
                }
                // No translator is expected for language 0 or when the folder lacks the link.
                QTranslator* installed = ranvik::installTranslator(lan);
                EXPECT_EQ(installed != nullptr, withTranslators && lan != 0);
                // The second row is a non-start record only 5 s old, so a newer unrelated row must
                // not change the outcome.
                ASSERT_TRUE(ranviktest::seedRecordDb(dir.filePath(QStringLiteral("RECORD.db")),
                                                     {{ranviktest::startRecord(lan, 2), kNow.addSecs(-age)},
                                                      {QStringLiteral("参数保存"), kNow.addSecs(-5)}}));
                // The recorder is cleared so each case sees only its own actions.
                qntest::actions().reset();
                MainWindow window;
                ranvik::checkStartRecord(&window, kNow);
                // Ages 10 and 299 record a single "exit 0", keep the window hidden and leave the
                // disks stopped. Age 300 records nothing, shows the window full screen and starts
                // the disks, which are stopped again for the next case.
                if (age <= 299) {
                    EXPECT_EQ(qntest::actions().actions(), QStringList{QStringLiteral("exit 0")});
                    EXPECT_FALSE(window.isVisible());
                    EXPECT_FALSE(disks.isRunning());
                } else {
                    EXPECT_TRUE(qntest::actions().actions().isEmpty());
                    EXPECT_TRUE(window.isVisible());
                    EXPECT_TRUE(window.isFullScreen());
                    EXPECT_TRUE(disks.isRunning());
                    disks.stop();
                }
                // This case's translator is local, so it is removed and deleted here; TearDown
                // handles only the member.
                QCoreApplication::removeTranslator(installed);
                delete installed;
                // The connection is closed so the next case does not keep using the previous
                // folder's open database.
                QSqlDatabase::database(QStringLiteral("dbRecord"), false).close();
            }
        }
    }
}

// Tracing the rows: 450 and 320 count (the prefix still matches as a substring); -601 is outside
// the window, +60 is in the future, and the last row has no start text. The smallest age left is
// 320.
TEST_F(StartRecordCheck, AgeIsTheYoungestMatchingRecordInTheWindow)
{
    ASSERT_TRUE(ranviktest::seedRecordDb(
        recordDb(), {
                        {ranviktest::startRecord(5, 3), kNow.addSecs(-450)},
                        {QStringLiteral("启动后：") + ranviktest::startRecord(0, 8), kNow.addSecs(-320)},
                        {ranviktest::startRecord(1, 1), kNow.addSecs(-601)},  // outside the window
                        {ranviktest::startRecord(3, 2), kNow.addSecs(60)},    // later than now
                        {QStringLiteral("参数保存"), kNow.addSecs(-1)},
                    }));
    EXPECT_EQ(smallestAge(), 320);
}

TEST_F(StartRecordCheck, NoRecordEmptyTableOrNoDatabaseMeansNoStart)
{
    // Opening the missing file creates it empty, and the next seed adds the table to that same
    // file.
    EXPECT_EQ(smallestAge(), ranvik::kNoStartRecord);  // no file: the driver makes an empty one
    ASSERT_TRUE(ranviktest::seedRecordDb(recordDb(), {}));
    EXPECT_EQ(smallestAge(), ranvik::kNoStartRecord);
    ASSERT_TRUE(ranviktest::seedRecordDb(recordDb(), {{QStringLiteral("参数保存"), kNow.addSecs(-3)}}));
    EXPECT_EQ(smallestAge(), ranvik::kNoStartRecord);
}

// The time 09.59.9x cannot be parsed, so this row must not count as a start of any age.
TEST_F(StartRecordCheck, GarbledTimesDoNotCountAsFreshStarts)
{
    ASSERT_TRUE(ranviktest::sqlite(
        recordDb(),
        QStringLiteral("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT,"
                       " accountName TEXT, date TEXT, uuid TEXT, remarkText TEXT);"
                       "INSERT INTO RECORD VALUES('09.59.9x', '', %1, 'info', '', '2026-03-14', '', '');")
            .arg(ranviktest::quoted(ranviktest::startRecord(0, 2)))));
    EXPECT_EQ(smallestAge(), ranvik::kNoStartRecord);
}

// The search text is bound as data: its wildcards match only themselves.
TEST_F(StartRecordCheck, WildcardsInTheSearchTextMatchOnlyThemselves)
{
    // Read as LIKE patterns, 1_0 would also match the 20 s row "1x0", and "%" would match every
    // row and give 20. The expected 40 and 60 show each text matches only itself, and the quote in
    // it's does not break the query.
    ASSERT_TRUE(ranviktest::seedRecordDb(recordDb(), {{QStringLiteral("start 1x0 done"), kNow.addSecs(-20)},
                                                      {QStringLiteral("start 1_0 done"), kNow.addSecs(-40)},
                                                      {QStringLiteral("it's 100% up"), kNow.addSecs(-60)}}));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    db.setDatabaseName(recordDb());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(ranvik::smallestStartRecordAge(db, kNow, {QStringLiteral("1_0")}), 40);
    EXPECT_EQ(ranvik::smallestStartRecordAge(db, kNow, {QStringLiteral("100%")}), 60);
    EXPECT_EQ(ranvik::smallestStartRecordAge(db, kNow, {QStringLiteral("it's")}), 60);
    EXPECT_EQ(ranvik::smallestStartRecordAge(db, kNow, {QStringLiteral("%")}), 60);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
}

// With no RECORD.db in the folder the window is shown, no command runs and no action is recorded.
TEST_F(StartRecordCheck, CheckWithoutRecordDatabaseTakesOverAndStopsNothing)
{
    MainWindow window;
    ranvik::checkStartRecord(&window, kNow);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(qntest::commands().calls().isEmpty());  // nothing named "application" runs here
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

// Two sleeping programs named "application": one is the program folder's,
// the other lies elsewhere. Only the first is the main program.
class MainProgramProcess : public qntest::ProgramDirTest
{
protected:
    // The sleepers would otherwise live on for their full 120 s.
    void TearDown() override
    {
        for (QProcess* p : {&inFolder, &elsewhere}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Copies the system sleep under the name "application" into the folder and runs it for 120 s.
    // Owner-only permissions with execute allow it to start. False comes back when sleep is not
    // found or the copy fails, for example because the file already exists.
    bool startSleeper(QProcess& process, const QString& folder)
    {
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        const QString program = QDir(folder).filePath(QStringLiteral("application"));
        if (sleep.isEmpty() || !QFile::copy(sleep, program))
            return false;
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process.start(program, {QStringLiteral("120")});
        return process.waitForStarted(5000);
    }

    QTemporaryDir other;
    QProcess inFolder;
    QProcess elsewhere;
};

TEST_F(MainProgramProcess, OnlyTheProgramFoldersApplicationIsStopped)
{
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(startSleeper(inFolder, programDir.path()));
    ASSERT_TRUE(startSleeper(elsewhere, other.path()));
    // The root is restored to the program folder's at the end of the test.
    PlatformPaths::setRoot(QStringLiteral("/"));  // the real /proc

    // Both processes have the same name, yet only the one started from the program folder is
    // listed.
    EXPECT_EQ(ranvik::programProcesses(QStringLiteral("application")), QList<qint64>{inFolder.processId()});
    EXPECT_TRUE(ranvik::isAppRunning(QStringLiteral("application")));
    // Exactly one recorded "kill" call follows, with that process's id as its only argument.
    ranvik::closeApp(QStringLiteral("application"));

    const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].program, QStringLiteral("kill"));
    EXPECT_EQ(calls[0].arguments, QStringList{QString::number(inFolder.processId())});

    // The one elsewhere alone is not the main program.
    inFolder.kill();
    ASSERT_TRUE(inFolder.waitForFinished(5000));
    qntest::commands().reset();
    EXPECT_FALSE(ranvik::isAppRunning(QStringLiteral("application")));
    ranvik::closeApp(QStringLiteral("application"));
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    PlatformPaths::setRoot(programDir.root());
}

}  // namespace
