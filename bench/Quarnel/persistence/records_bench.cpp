// Records per second from ParameterManager::InsertRecord through the record
// writer thread into "RECORD.db", against a plain SQLite program inserting the
// same rows in batches of 100, one transaction each, in the same process.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "dbworker.h"
#include "parametermanager.h"
#include "platformpaths.h"

namespace {

constexpr int kWarmupRecords = 2000;
constexpr int kRecords = 10000;  // below the writer's queue limit
constexpr int kRounds = 5;
constexpr int kPlainBatch = 100;

// The text differs for every i, so no two rows are alike. The camera number cycles from 1 to 8: i
// = 10 gives camera 3, changed from 10 to 11.
QString recordText(int i)
{
    return QStringLiteral("parameter \"exposeTime\" of camera %1 changed from %2 to %3")
        .arg(i % 8 + 1)
        .arg(i)
        .arg(i + 1);
}

int countRows(const QString& file, const QString& table)
{
    // Stays -1 if the file cannot be opened or the query fails, so a failed count never matches an
    // expected row count.
    int n = -1;
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase. Qt warns if
        // a connection is removed while a QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && q.next())
                n = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

// Waits until the writer has taken in and written everything posted so far.
void waitForWriter(DBWorker* worker)
{
    // BlockingQueuedConnection runs the lambda in the worker's thread and blocks until it returns.
    // The worker must live in another thread, or this call deadlocks. The loop polls every 0.5 ms
    // until nothing is pending.
    for (;;) {
        int pending = 0;
        QMetaObject::invokeMethod(worker, [&] { pending = worker->pendingCount(); },
                                  Qt::BlockingQueuedConnection);
        if (pending == 0)
            return;
        QThread::usleep(500);
    }
}

// Seconds for kRecords "run" records from the first call until they are in the file.
double writerRound(ParameterManager& manager, int base, double* producerSeconds)
{
    QElapsedTimer t;
    t.start();
    // The producer time covers only the InsertRecord calls. The returned time also includes
    // draining the writer, so it is at least as large.
    for (int i = 0; i < kRecords; ++i)
        manager.InsertRecord(recordText(base + i), QStringLiteral("run"));
    *producerSeconds = t.nsecsElapsed() / 1e9;
    waitForWriter(manager.recordWorker);
    return t.nsecsElapsed() / 1e9;
}

// The same rows with a prepared statement, kPlainBatch per transaction.
double plainRound(QSqlDatabase& db, int base)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype, "
                             "accountName, date) VALUES(?, ?, ?, ?, ?, ?)"));
    // std::min closes a short last batch. With 10000 records and 100 per batch, this makes exactly
    // 100 transactions.
    for (int i = 0; i < kRecords; i += kPlainBatch) {
        db.transaction();
        for (int j = i; j < std::min(kRecords, i + kPlainBatch); ++j) {
            const QDateTime now = QDateTime::currentDateTime();
            // uuid and remarkText are not bound and stay NULL, matching the columns this insert
            // lists.
            q.bindValue(0, now.toString(QStringLiteral("hh.mm.ss")));
            q.bindValue(1, QStringLiteral(""));
            q.bindValue(2, recordText(base + j));
            q.bindValue(3, QStringLiteral("run"));
            q.bindValue(4, QStringLiteral(""));
            q.bindValue(5, now.toString(QStringLiteral("yyyy-MM-dd")));
            if (!q.exec()) {
                std::fprintf(stderr, "plain insert failed: %s\n", qPrintable(q.lastError().text()));
                return -1;
            }
        }
        if (!db.commit()) {
            std::fprintf(stderr, "plain commit failed: %s\n", qPrintable(db.lastError().text()));
            return -1;
        }
    }
    return t.nsecsElapsed() / 1e9;
}

// Takes a copy and returns the upper middle element. With 5 rounds that is index 2, the third
// smallest. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Switching into the temporary folder makes the relative names RECORD.db, PARAM.db and
    // PLAIN.db land inside it. QTemporaryDir removes the folder when main returns.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-records-XXXXXX"));
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 2;
    QDir(dir.path()).mkpath(QStringLiteral("root/proc"));
    PlatformPaths::setRoot(dir.filePath(QStringLiteral("root")));
    PlatformPaths::setProgramDir(dir.path());

    {
        // A parameter file, so start-up does not take the restore path.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    // Debug and info messages format to empty text. Warnings and criticals show only their
    // message.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    ParameterManager manager;
    ParameterManager::instance = &manager;
    manager.init();
    manager.start();

    for (int i = 0; i < kWarmupRecords; ++i)
        manager.InsertRecord(recordText(i), QStringLiteral("run"));
    waitForWriter(manager.recordWorker);
    // Counted after the warm-up has drained, so the later check needs only to add the timed rows
    // to whatever the file already held.
    const int warmRows = countRows(QStringLiteral("RECORD.db"), QStringLiteral("RECORD"));

    QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
    plain.setDatabaseName(QStringLiteral("PLAIN.db"));
    plain.open();
    // Sets the plain database's journal mode to DELETE before its table is created.
    QSqlQuery(plain).exec(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    QSqlQuery(plain).exec(QStringLiteral(
        "CREATE TABLE RECORD (recordtime VARCHAR(255), recordpassword VARCHAR(255), remarks "
        "VARCHAR(1024), recordtype TEXT, accountName TEXT,date TEXT, uuid TEXT, remarkText TEXT);"));
    // This round writes kRecords rows with base 0, so the plain file holds (kRounds + 1) *
    // kRecords = 60000 rows at the end.
    plainRound(plain, 0);  // warm-up

    std::vector<double> writer, plainTimes, producers;
    for (int r = 0; r < kRounds; ++r) {
        double producer = 0;
        // A base of (r + 1) * kRecords keeps the texts apart between rounds: round 0 uses 10000 to
        // 19999, round 1 uses 20000 to 29999.
        writer.push_back(writerRound(manager, (r + 1) * kRecords, &producer));
        producers.push_back(producer);
        // Each round times the writer and then the plain inserts back to back, so both are
        // measured under the same conditions.
        plainTimes.push_back(plainRound(plain, (r + 1) * kRecords));
    }
    plain.close();
    // Dropping the last handle before removeDatabase avoids the connection-still-in-use warning.
    plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    manager.releaseDB();

    // The rows must be there, or the figures timed nothing.
    const int writerRows = countRows(QStringLiteral("RECORD.db"), QStringLiteral("RECORD"));
    const int plainRows = countRows(QStringLiteral("PLAIN.db"), QStringLiteral("RECORD"));
    // For example, 2000 warm-up rows on an empty file give 2000 + 5 * 10000 = 52000.
    const int expectedWriter = warmRows + kRounds * kRecords;
    const int expectedPlain = (kRounds + 1) * kRecords;
    if (writerRows != expectedWriter || plainRows != expectedPlain) {
        std::fprintf(stderr, "row check failed: writer %d of %d, plain %d of %d\n", writerRows,
                     expectedWriter, plainRows, expectedPlain);
        return 1;
    }

    // The rate is kRecords divided by the median round time: a median of 0.5 s gives 20000
    // records/s.
    const double writerRate = kRecords / median(writer);
    const double plainRate = kRecords / median(plainTimes);
    std::printf("records per round: %d, rounds: %d (median shown), rows checked: writer %d, plain %d\n",
                kRecords, kRounds, writerRows, plainRows);
    std::printf("writer thread (InsertRecord -> RECORD.db): %10.0f records/s  (caller side %.2f us/record)\n",
                writerRate, 1e6 * median(producers) / kRecords);
    std::printf("plain SQLite, 100 per transaction:        %10.0f records/s\n", plainRate);
    std::printf("ratio writer / plain: %.2f\n", writerRate / plainRate);
    return 0;
}
