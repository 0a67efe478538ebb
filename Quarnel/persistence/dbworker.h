#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <atomic>

#include "dropsummary.h"
#include "recordtypes.h"

class QTimer;

// The only writer of record rows. Lives in a thread of its own with its own
// connection to "RECORD.db"; takes statements into a bounded queue and writes
// them in batches, one transaction per batch, so the GUI thread never waits
// for the disk. A lock held by another connection puts the batch back in
// front of the queue and the writer tries again after a second.
class DBWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimerIntervalMs = 200;
    static constexpr int kLockRetryMs = 1000;
    // How long one statement waits for another connection's lock before the
    // batch is put back; short, so a shutdown request is never stuck behind it.
    static constexpr int kBusyTimeoutMs = 200;
    // The whole budget of the final drain at shutdown.
    static constexpr int kShutdownBudgetMs = 5000;

    DBWorker(const QString& dbPath, int batchSize, int maxQueueSize, QObject* parent = nullptr);

    // Statements waiting to be written.
    int pendingCount() const;
    // Called from the thread that asks for cleanup(), before it asks: the
    // shutdown budget counts from here, so a batch in progress is part of it.
    void noteShutdownRequest();
    bool isStopping() const { return stopping; }

signals:
    void finished();

public slots:
    void init();
    void enqueue(RecordItem item);
    void processQueue();
    // Writes what is queued, for at most kShutdownBudgetMs in all, logs how
    // many statements could not be written, closes the connection and emits
    // finished(). The caller waits for it (blocking queued call).
    void cleanup();

private:
    enum class BatchResult {
        Empty,     // nothing queued
        Written,   // committed (statements that failed on their own are dropped)
        Locked,    // another connection holds the file; the batch is back in front
        NotOpen,   // no connection
    };
    BatchResult writeBatch();
    void setBusyTimeout(int ms);

    QString dbPath;
    QSqlDatabase db;
    QList<RecordItem> queue;
    mutable QMutex queueMutex;
    QTimer* timer = nullptr;
    int batchSize;
    int maxQueueSize;
    // Records a full queue dropped, told once a second.
    DropSummary _drops;
    bool stopping = false;
    // A zero-delay run is pending; one is enough (writer thread only).
    bool _runScheduled = false;
    // After a lock conflict the next attempt waits for the retry delay; the
    // regular timer does not cut it short.
    QElapsedTimer _lockedSince;
    // QElapsedTimer::msecsSinceReference() of the shutdown request, 0 none.
    std::atomic<qint64> _shutdownRequestedMs{0};
};
