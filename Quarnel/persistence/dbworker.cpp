/*
 * Writes record statements to the SQLite file from one worker object that owns its own connection.
 * Producers call enqueue(), which appends to a mutex-guarded queue that drops its oldest entry
 * when full. processQueue(), driven by a coarse timer, by a zero-delay shot when a batch fills,
 * and by a retry shot after a lock, runs writeBatch(). writeBatch() takes up to batchSize
 * statements and writes them in one transaction. On a lock error it puts the unwritten statements
 * back in front of the queue. init() must run in the worker's thread before anything else, and
 * cleanup() last, after noteShutdownRequest().
 */
#include "dbworker.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRecordWriter, "quarnel.persistence.writer")

namespace {
// Between two attempts of the shutdown drain when the file stays locked.
constexpr int kDrainRetryMs = 50;

// A fresh QElapsedTimer's reference is the monotonic clock, so this reads a process-independent
// millisecond count that later calls can subtract from.
qint64 monotonicMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

// Locked or busy files are told apart from other failures only by the driver's error text, with
// case ignored.
bool isLockError(const QString& text)
{
    return text.contains(QLatin1String("locked"), Qt::CaseInsensitive);
}
}  // namespace

// _drops is built from the clamped member, not the parameter; it can read it because maxQueueSize
// is declared before _drops. A batchSize or maxQueueSize of 0 or less becomes 1.
DBWorker::DBWorker(const QString& dbPath, int batchSize, int maxQueueSize, QObject* parent)
    : QObject(parent)
    , dbPath(dbPath)
    , batchSize(std::max(1, batchSize))
    , maxQueueSize(std::max(1, maxQueueSize))
    , _drops(QStringLiteral("records"), this->maxQueueSize, lcRecordWriter())
{
    // Producers post RecordItems before the thread runs init().
    qRegisterMetaType<RecordItem>("RecordItem");
}

int DBWorker::pendingCount() const
{
    QMutexLocker lock(&queueMutex);
    return queue.size();
}

void DBWorker::noteShutdownRequest()
{
    _shutdownRequestedMs = monotonicMs();
}

void DBWorker::init()
{
    qRegisterMetaType<RecordItem>("RecordItem");

    // The timer is a child of this object and is made here, so it belongs to the thread that runs
    // init().
    timer = new QTimer(this);
    timer->setInterval(kTimerIntervalMs);
    timer->setTimerType(Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, &DBWorker::processQueue);

    // The connection name holds the thread id, so each thread that runs init() gets its own named
    // connection.
    const QString name = QStringLiteral("writer_conn_%1")
                             .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dbPath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        qWarning() << "DB open failed in worker thread:" << db.lastError().text();

    if (db.isOpen()) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    }

    // This clears a stop left by an earlier cleanup(), so the writer can be started again.
    stopping = false;
    timer->start();
}

void DBWorker::enqueue(RecordItem item)
{
    QMutexLocker lock(&queueMutex);
    // With maxQueueSize 3 and three waiting, a fourth enqueue removes the first and counts one
    // drop.
    if (queue.size() >= maxQueueSize) {
        // The oldest goes: memory stays bounded while the file is held.
        queue.removeFirst();
        _drops.add(-1);
    }
    queue.append(std::move(item));
    // A full batch is written at once rather than at the next timer tick.
    if (queue.size() == batchSize && !_runScheduled && !stopping) {
        _runScheduled = true;
        QTimer::singleShot(0, this, &DBWorker::processQueue);
    }
}

void DBWorker::processQueue()
{
    // Cleared first, so a shot scheduled while this run is writing is not lost.
    _runScheduled = false;
    if (stopping)
        return;
    if (!db.isOpen()) {
        // Counted over the whole process, so the warning stays rare.
        static int failCount = 0;
        if (++failCount % 100 == 0)
            qWarning() << "DB not open in writer thread";
        return;
    }
    // During the second after a lock, the 200 ms timer ticks return here. The retry shot scheduled
    // by writeBatch() clears the timer and runs the next attempt.
    if (_lockedSince.isValid() && _lockedSince.elapsed() < kLockRetryMs)
        return;
    writeBatch();
    // Drops not told yet are told once a second, and at once when drained.
    _drops.report(pendingCount() == 0);
}

DBWorker::BatchResult DBWorker::writeBatch()
{
    if (!db.isOpen())
        return BatchResult::NotOpen;

    // The lock is held only while the batch is cut off the queue, so producers never wait on the
    // disk.
    QList<RecordItem> batch;
    {
        QMutexLocker lock(&queueMutex);
        const int n = std::min(batchSize, queue.size());
        batch = queue.mid(0, n);
        queue.erase(queue.begin(), queue.begin() + n);
    }
    if (batch.isEmpty())
        return BatchResult::Empty;
    _lockedSince.invalidate();

    // Without a transaction each statement commits on its own, so only the statements not yet run
    // can be put back.
    const bool inTransaction = db.transaction();
    if (!inTransaction)
        qWarning() << "Failed to begin transaction:" << db.lastError().text();

    // Statements not yet in the file when a lock stops the batch: those run
    // inside the transaction (undone by the rollback) and those not run yet.
    QList<RecordItem> putBack;
    bool locked = false;
    {
        // A batch is mostly one statement text with different values:
        // prepare each text once per batch.
        QHash<QString, QSqlQuery> prepared;
        for (int i = 0; i < batch.size() && !locked; ++i) {
            const RecordItem& item = batch.at(i);
            auto it = prepared.find(item.sql);
            QString error;
            bool ok = true;
            if (it == prepared.end()) {
                QSqlQuery query(db);
                if (query.prepare(item.sql)) {
                    it = prepared.insert(item.sql, query);
                } else {
                    ok = false;
                    error = query.lastError().text();
                }
            }
            if (ok) {
                QSqlQuery& query = it.value();
                for (int v = 0; v < item.values.size(); ++v)
                    query.bindValue(v, item.values.at(v));
                ok = query.exec();
                if (!ok)
                    error = query.lastError().text();
                // finish() leaves the query prepared but inactive, so the same cached query can be
                // bound and run again for the next item with that text.
                query.finish();
            }

            // Inside a transaction a statement that succeeded is still undone by a rollback. It is
            // kept in putBack in case a later lock rolls the batch back.
            if (ok) {
                if (inTransaction)
                    putBack.append(item);
            } else if (isLockError(error)) {
                locked = true;
                // The failing statement and every one after it go back, and the loop ends.
                putBack.append(batch.mid(i));
            } else {
                qWarning() << "DB insert error:" << error;
                qWarning() << "error sql:" << item.sql;
            }
        }
    }

    // A failed commit that is not a lock is rolled back, and the whole batch is lost with it.
    if (!locked && inTransaction && !db.commit()) {
        const QString error = db.lastError().text();
        if (isLockError(error)) {
            qWarning() << "DB commit locked:" << error;
            locked = true;
        } else {
            qWarning() << "DB commit failed:" << error;
            db.rollback();
        }
    }

    // When more is waiting after a written batch, the next batch runs at once instead of at the
    // next tick.
    if (!locked) {
        QMutexLocker lock(&queueMutex);
        if (!queue.isEmpty() && !_runScheduled) {
            _runScheduled = true;
            QTimer::singleShot(0, this, &DBWorker::processQueue);
        }
        return BatchResult::Written;
    }

    if (inTransaction)
        db.rollback();
    {
        QMutexLocker lock(&queueMutex);
        // Put-back statements go in front, so their order relative to newer statements is kept.
        queue = putBack + queue;
    }
    _lockedSince.start();
    // The lambda clears _lockedSince before calling processQueue(), so the 1000 ms gate lets this
    // attempt through.
    QTimer::singleShot(kLockRetryMs, this, [this]() {
        _lockedSince.invalidate();
        processQueue();
    });
    return BatchResult::Locked;
}

void DBWorker::setBusyTimeout(int ms)
{
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1;").arg(std::max(1, ms)));
}

void DBWorker::cleanup()
{
    if (timer)
        timer->stop();

    // Write everything queued, but never hold the shutdown for longer than
    // the budget: a reader that keeps the file locked costs the rest.
    const qint64 requested = _shutdownRequestedMs.load();
    // The budget counts from noteShutdownRequest() when it was called (non-zero), otherwise from
    // now.
    const qint64 start = requested > 0 ? requested : monotonicMs();
    const auto elapsed = [start] { return monotonicMs() - start; };
    int written = 0;
    while (db.isOpen()) {
        const qint64 remaining = kShutdownBudgetMs - elapsed();
        if (remaining <= 0)
            break;
        // A statement and the commit may each wait for a lock.
        setBusyTimeout(static_cast<int>(std::min<qint64>(kBusyTimeoutMs, remaining / 2)));
        const int before = pendingCount();
        const BatchResult result = writeBatch();
        if (result == BatchResult::Empty || result == BatchResult::NotOpen)
            break;
        if (result == BatchResult::Locked) {
            const qint64 left = kShutdownBudgetMs - elapsed();
            if (left > 0)
                QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kDrainRetryMs, left)));
            continue;
        }
        // Only written batches add to the count. Statements dropped for their own errors also
        // leave the queue and are counted here.
        written += before - pendingCount();
    }
    // From here on processQueue() returns at once, so retry shots that writeBatch() scheduled
    // during the drain do nothing.
    stopping = true;

    int unwritten = 0;
    {
        QMutexLocker lock(&queueMutex);
        unwritten = queue.size();
        queue.clear();
    }
    if (unwritten > 0)
        qCWarning(lcRecordWriter).nospace()
            << "record writer stopped: " << unwritten << " statements could not be written ("
            << written << " written at shutdown)";
    else
        qCInfo(lcRecordWriter).nospace()
            << "record writer stopped: 0 statements could not be written (" << written
            << " written at shutdown)";

    // The name is read before db is reset, and removeDatabase() runs only after this object drops
    // its handle to the connection.
    const QString name = db.connectionName();
    if (db.isOpen())
        db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);

    emit finished();
}
