#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "dbworker.h"
#include "recorddbfixture.h"
#include "testsupport.h"

namespace {

using rectest::LogCapture;
using rectest::sqliteCount;
using rectest::sqliteExec;
using rectest::sqliteRows;

const QString kInsert = QStringLiteral("INSERT INTO T(n, text) VALUES(?, ?)");

RecordItem row(int n)
{
    return {kInsert, {n, QStringLiteral("row %1").arg(n)}, QDateTime::currentDateTime()};
}

class RecordWriter : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        path = programDir.filePath(QStringLiteral("RECORD.db"));
        sqliteExec(path, QStringLiteral("CREATE TABLE T (n INTEGER, text TEXT);"));
    }
    void TearDown() override
    {
        if (worker && !worker->isStopping())
            worker->cleanup();
    }

    DBWorker& makeWorker(const QString& file, int batch = 100, int limit = 20000)
    {
        worker = std::make_unique<DBWorker>(file, batch, limit);
        worker->init();
        return *worker;
    }

    QList<int> storedNumbers() const
    {
        QList<int> out;
        for (const QJsonValue& r : sqliteRows(path, QStringLiteral("SELECT n FROM T ORDER BY rowid;")))
            out << r.toObject().value(QStringLiteral("n")).toInt();
        return out;
    }

    static QList<int> range(int from, int to)
    {
        QList<int> out;
        for (int i = from; i < to; ++i)
            out << i;
        return out;
    }

    // Lets the writer's timers run until `done` or the time is up.
    template <typename F>
    static bool waitFor(F done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    QString path;
    std::unique_ptr<DBWorker> worker;
};

TEST_F(RecordWriter, WritesBacklogInBatchesWithoutWaitingForTheTimer)
{
    DBWorker& w = makeWorker(path);
    for (int i = 0; i < 250; ++i)
        w.enqueue(row(i));

    w.processQueue();
    EXPECT_EQ(sqliteCount(path, QStringLiteral("T")), 100);
    EXPECT_EQ(w.pendingCount(), 150);

    // The next batches follow through zero-delay re-runs: three passes of
    // the event loop do it, where the 200 ms timer would need 400 ms.
    for (int pass = 0; pass < 3 && w.pendingCount() > 0; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(w.pendingCount(), 0);
    EXPECT_EQ(storedNumbers(), range(0, 250));
}

TEST_F(RecordWriter, FullQueueDropsTheOldestAndSumsTheDropsInItsWarnings)
{
    LogCapture log;
    DBWorker& w = makeWorker(path, 100, 3);
    for (int i = 0; i < 6; ++i)
        w.enqueue(row(i));
    // The first drop is told at once, the next ones within the second are summed.
    EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")),
              QStringList{QStringLiteral("records dropped, queue full (3 waiting): no camera: 1; "
                                         "1 since the last line, 1 in all")});
    w.processQueue();
    EXPECT_EQ(storedNumbers(), (QList<int>{3, 4, 5}));
    // Drained: what was not told yet is told now.
    EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("queue full")).value(1),
              QStringLiteral("records dropped, queue full (3 waiting): no camera: 2; 2 since the last line, 3 in all"));
}

TEST_F(RecordWriter, ClosedConnectionKeepsTheQueueBoundedAndWarnsEveryHundredthRun)
{
    LogCapture log;
    // A folder that does not exist: the connection cannot open.
    DBWorker& w = makeWorker(programDir.filePath(QStringLiteral("missing/RECORD.db")));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DB open failed in worker thread:")), 1);

    for (int i = 0; i < 20001; ++i)
        w.enqueue(row(i));
    EXPECT_EQ(w.pendingCount(), 20000);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("records dropped, queue full")), 1);

    // The run count is process-wide: any 200 runs in a row hold two multiples of 100.
    for (int i = 0; i < 200; ++i)
        w.processQueue();
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DB not open in writer thread")), 2);
    EXPECT_EQ(w.pendingCount(), 20000);
}

TEST_F(RecordWriter, FailingStatementIsLoggedAndDroppedTheRestIsCommitted)
{
    LogCapture log;
    DBWorker& w = makeWorker(path);
    const QString bad = QString::fromLatin1("INSERT INTO T(n, text) VALUES(?, ?");  // syntax error
    w.enqueue(row(0));
    w.enqueue({bad, {1, QStringLiteral("x")}, QDateTime::currentDateTime()});
    w.enqueue(row(2));
    w.processQueue();

    EXPECT_EQ(storedNumbers(), (QList<int>{0, 2}));
    EXPECT_EQ(w.pendingCount(), 0);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DB insert error:")), 1);
    EXPECT_EQ(log.find(QtWarningMsg, QStringLiteral("error sql:")).value(0),
              QStringLiteral("error sql: \"%1\"").arg(bad));
}

TEST_F(RecordWriter, LockErrorMidBatchPutsTheWholeBatchBackAndRetriesAfterASecond)
{
    // The third statement fails with an error that says "locked"; the two
    // before it were run inside the transaction and must come back too.
    sqliteExec(path, QStringLiteral("CREATE TRIGGER lockme BEFORE INSERT ON T WHEN NEW.n = 2 "
                                    "BEGIN SELECT RAISE(ABORT, 'table T is locked'); END;"));
    DBWorker& w = makeWorker(path);
    for (int i = 0; i < 5; ++i)
        w.enqueue(row(i));
    QElapsedTimer sinceConflict;
    sinceConflict.start();
    w.processQueue();

    EXPECT_EQ(sqliteCount(path, QStringLiteral("T")), 0);
    EXPECT_EQ(w.pendingCount(), 5);
    w.enqueue(row(5));
    sqliteExec(path, QStringLiteral("DROP TRIGGER lockme;"));

    // Neither a direct call nor the regular timer cuts the retry delay short.
    // A busy machine may sleep past the delay; then only the bound below holds.
    w.processQueue();
    QTest::qWait(700);
    const int earlyRows = sqliteCount(path, QStringLiteral("T"));
    if (sinceConflict.elapsed() < DBWorker::kLockRetryMs * 9 / 10) {
        EXPECT_EQ(earlyRows, 0);
    }

    ASSERT_TRUE(waitFor([&] { return w.pendingCount() == 0; }, 5000));
    // Timers may fire up to 5 % early.
    EXPECT_GE(sinceConflict.elapsed(), DBWorker::kLockRetryMs * 95 / 100 - 1);
    EXPECT_EQ(storedNumbers(), range(0, 6));
}

TEST_F(RecordWriter, WriteLockOfAnotherConnectionDelaysTheRowsButLosesNone)
{
    LogCapture log;
    DBWorker& w = makeWorker(path);
    {
        rectest::SideConnection side(path);
        side.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
        for (int i = 0; i < 10; ++i)
            w.enqueue(row(i));
        w.processQueue();
        EXPECT_EQ(w.pendingCount(), 10);
        QTest::qWait(300);
        side.exec(QStringLiteral("COMMIT;"));
    }
    w.enqueue(row(10));
    ASSERT_TRUE(waitFor([&] { return w.pendingCount() == 0; }, 3000));
    EXPECT_EQ(storedNumbers(), range(0, 11));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("DB insert error:")), 0);
}

TEST_F(RecordWriter, CleanupWritesEverythingQueuedThenDoesNothing)
{
    LogCapture log;
    DBWorker& w = makeWorker(path);
    QSignalSpy finished(&w, &DBWorker::finished);
    for (int i = 0; i < 250; ++i)
        w.enqueue(row(i));
    w.cleanup();

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(storedNumbers(), range(0, 250));
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("0 statements could not be written")), 1);

    // Pending re-runs and later calls do nothing once stopped.
    w.enqueue(row(250));
    w.processQueue();
    QTest::qWait(50);
    EXPECT_EQ(sqliteCount(path, QStringLiteral("T")), 250);
}

TEST_F(RecordWriter, ShutdownGivesUpAfterFiveSecondsAndLogsWhatIsLeft)
{
    LogCapture log;
    DBWorker& w = makeWorker(path);
    rectest::SideConnection side(path);
    side.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    for (int i = 0; i < 150; ++i)
        w.enqueue(row(i));

    QElapsedTimer t;
    t.start();
    w.cleanup();
    const qint64 elapsed = t.elapsed();
    side.exec(QStringLiteral("COMMIT;"));

    EXPECT_LE(elapsed, DBWorker::kShutdownBudgetMs + qntest::scaled(2500));  // gave up, with room for a busy machine
    EXPECT_GE(elapsed, DBWorker::kShutdownBudgetMs - 500);  // it kept trying
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("150 statements could not be written")), 1)
        << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sqliteCount(path, QStringLiteral("T")), 0);
}

}  // namespace
