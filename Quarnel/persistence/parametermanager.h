#pragma once

// Owner of "PARAM.db" and "RECORD.db", of the live parameter set and its
// working copy, and of the record writer thread. Everything that appends to
// the record log goes through here; the rows are written on the writer's
// thread only.

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>

#include <atomic>

#include "recordsinkapi.h"
#include "recordtypes.h"
#include "sqlstatement.h"

class DBWorker;
class QJsonObject;
class QThread;
class WizardPara;

class ParameterManager : public QObject, public RecordSinkApi
{
    Q_OBJECT

public:
    static constexpr int kRecordBatchSize = 100;
    static constexpr int kRecordQueueLimit = 20000;

    explicit ParameterManager(QObject* parent = nullptr);
    // Only tests end a manager; the station keeps it for the whole process.
    ~ParameterManager() override;

    static ParameterManager* getInstance();
    static ParameterManager* instance;

    // Opens both databases (restoring a missing "PARAM.db"), makes the
    // parameter sets and the record writer. Once, at start-up, GUI thread.
    void init();
    // Starts the record writer's thread.
    void start();
    // Closes both databases; the writer writes what is queued (at most a few
    // seconds) and its thread ends before this returns. Before every reboot
    // or power-off.
    void releaseDB();

    // Runs the statements on "dbIn" in one transaction; rolls back at the
    // first failure. True when all ran and the commit succeeded; then
    // `changedRows`, when given, holds the rows each statement changed.
    bool executeTransaction(const QList<SqlStatement>& statements, QList<int>* changedRows = nullptr);
    // The first column of every row, as text, of a query on "dbIn".
    QVariantList getValueFromDatabase(const SqlStatement& query);
    // The same on the caller's connection, opened first when closed.
    QVariantList getValueFromDatabase(QSqlDatabase& db, const SqlStatement& query);

    // Records. They run on the caller's thread and only queue statements.
    void createNewRecordInfo(const QString& remarks, const QString& type) override;
    void updateRecordInfo(const QString& remarks, const QString& type) override;
    void InsertRecord(const stru_recordInfo& info) override;
    void InsertRecord(const QStringList& texts, const QString& type) override;
    void InsertRecord(const QString& text, const QString& type) override;
    void InsertRunRecord(const QStringList& texts, const QString& type);
    void InsertIORecord(const QStringList& texts);
    void InsertDetectRecord(const struc_cameraDetail& detail) override;
    bool updateRecord(const stru_recordInfo& info) override;
    void enqueue(const RecordItem& item);

    // A record id: the milliseconds since the epoch in decimal, but always
    // greater than the id made before it, so ids made within one millisecond
    // (or after the clock went back) stay unique. Thread-safe.
    static qint64 nextRecordId(qint64 msecsSinceEpoch);

    // The current operation record; callers copy it before they hand it on.
    stru_recordInfo recordInfo;
    QSqlDatabase dbIn;
    QSqlDatabase dbRecord;
    WizardPara* pWPara = nullptr;
    WizardPara* pWParaBak = nullptr;
    QThread* recordThread = nullptr;
    DBWorker* recordWorker = nullptr;

private:
    void createDB();
    // Copies the default "PARAM.db" where none is (one that comes meanwhile
    // stays); true when a file is there.
    bool restoreParamDb();
    // A missing file that could not be restored: the tables with the
    // factory values, so the station runs on the defaults.
    bool createFactoryParamDb();
    void checkRecordDB();
    void widenRecordTable();
    void widenIoRecordTable();
    // Whether records can be queued now; reopens "dbRecord" when it was
    // closed (on the manager's own thread only).
    bool recordDbReady(bool widenOnReopen);
    void pushToMonitor(const QJsonObject& record);

    // Guards `recordWorker` against releaseDB while another thread queues.
    QMutex _writerMutex;
    // "dbRecord" usable, for callers on other threads (the connection itself
    // belongs to the GUI thread).
    std::atomic<bool> _recordDbOpen{false};
};
