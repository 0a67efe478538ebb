/*
 * Opens the parameter database "PARAM.db" and the record database "RECORD.db" in the program
 * folder. When "PARAM.db" is missing it is restored from the factory group or created with factory
 * values. Operation, IO and detection records are written by a DBWorker on its own thread. init
 * must run before start: it opens the connections, builds the two WizardPara sets and creates the
 * thread and worker, and start only runs that thread. releaseDB closes both connections and lets
 * the worker finish what is queued. Each insert builds a RecordItem and posts it queued to the
 * worker under _writerMutex, the same lock releaseDB holds while it takes the worker pointer away.
 * RECORD inserts are also sent to the network hub.
 */
#include "parametermanager.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>

#include "accountguardapi.h"
#include "dbworker.h"
#include "filereplace.h"
#include "networkhubapi.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "sqlschema.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "wizardpara.h"

// Used by the restore and creation of "PARAM.db"; the record table checks log uncategorised.
Q_LOGGING_CATEGORY(lcRecordDb, "quarnel.persistence.databases")

ParameterManager* ParameterManager::instance = nullptr;

namespace {

const QString kParamDbFile = QStringLiteral("PARAM.db");
const QString kRecordDbFile = QStringLiteral("RECORD.db");
// Relative to the program folder: the factory group's parameter set, the source restoreParamDb
// copies.
const QString kDefaultParamDb = QStringLiteral("paraGroup/default/PARAM.db");
// Connection names passed to addDatabase; closeConnection removes them by name, so createDB can
// add "dbIn" again under the same name.
const QString kParamConnection = QStringLiteral("dbIn");
const QString kRecordConnection = QStringLiteral("dbRecord");

// The databases live in the program folder, wherever the process was started.
QString programFile(const QString& name)
{
    return PlatformPaths::programPath(name);
}

// Record times use dots without milliseconds, IO times dots with milliseconds, detection times
// colons with milliseconds.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kRecordTimeFormat = QStringLiteral("hh.mm.ss");
const QString kIoTimeFormat = QStringLiteral("hh.mm.ss.zzz");
const QString kDetectTimeFormat = QStringLiteral("hh:mm:ss:zzz");

// Only this insert fills uuid and remarkText, the two columns kUpdateRemarkText matches and sets;
// kInsertRunRecord leaves them out of its rows.
const QString kInsertFullRecord = QStringLiteral(
    "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype, accountName, date, uuid, "
    "remarkText) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
const QString kInsertRunRecord = QStringLiteral(
    "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype, accountName, date) "
    "VALUES(?, ?, ?, ?, ?, ?)");
const QString kInsertIoRecord =
    QStringLiteral("INSERT INTO IO_RECORD(date, recordtime, remarks) VALUES(?, ?, ?)");
const QString kInsertDetectRecord = QStringLiteral(
    "INSERT INTO DETECT_RECORD(date, recordtime, detect, camera, result, detail, remarks, uuid) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
// Every row whose uuid matches gets the text; uuids from nextRecordId never repeat within one
// process.
const QString kUpdateRemarkText =
    QStringLiteral("UPDATE RECORD SET    remarkText   = ? WHERE uuid = ?");

// One entry per record table: checkRecordDB creates the table when it is missing and logs the
// matching message.
struct RecordTable
{
    const char* name;
    const char* create;  // "%1" is the table name
    const char* existsMessage;
    const char* createdMessage;
};

// The create statements hold the older column sets; uuid and remarkText of RECORD and uuid of
// IO_RECORD are added afterwards by the widen calls, so old and new files end with the same
// columns.
const RecordTable kRecordTables[] = {
    {"RECORD",
     "CREATE TABLE IF NOT EXISTS %1 (recordtime VARCHAR(255), recordpassword VARCHAR(255), "
     "remarks VARCHAR(1024), recordtype TEXT, accountName TEXT,date TEXT);",
     "record table exists, no need to create a new one.", "record table created successfully."},
    {"IO_RECORD", "CREATE TABLE IF NOT EXISTS %1 (date TEXT, recordtime TEXT, remarks TEXT );",
     "IO record table exists, no need to create a new one.",
     "IO record table created successfully."},
    {"DETECT_RECORD",
     "CREATE TABLE IF NOT EXISTS %1 (date TEXT, recordtime TEXT, detect TEXT, camera TEXT, "
     "result TEXT, detail TEXT, remarks TEXT, uuid TEXT );",
     "detect record table exists, no need to create a new one.",
     "detect record table created successfully."},
};

// An empty text is stored as '' like any other text, never as NULL.
QVariant sqlText(const QString& text)
{
    // Only a null text is replaced; the replacement is an empty but non-null string, and every
    // other text passes unchanged.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Stored in the recordpassword column; empty when no AccountGuardApi is installed.
QString currentRoleName()
{
    AccountGuardApi* guard = AccountGuardApi::instance();
    return guard ? guard->curAccountTypeToName() : QString();
}

// The built-in administrator "_admin" is written as "admin".
QString currentAccountName()
{
    AccountGuardApi* guard = AccountGuardApi::instance();
    if (!guard)
        return QString();
    const QString name = guard->curAccountName();
    return name == QLatin1String("_admin") ? QStringLiteral("admin") : name;
}

// Temperature searches and the day's load select detection records by date;
// without an index each of them reads the whole table.
void indexDetectDates(QSqlDatabase& db)
{
    // A failure is only logged: records are still written, and date searches then scan the table.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS DETECT_RECORD_date ON DETECT_RECORD(date)")))
        qInfo().noquote() << "Failed to create the detect record date index:"
                          << query.lastError().text();
}

// The handle is emptied before removeDatabase so no copy of the connection is left in use while it
// is removed. Afterwards the name is empty, so a second call on the same handle removes nothing.
void closeConnection(QSqlDatabase& db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

}  // namespace

// Nothing is opened here; init does all the setting up.
ParameterManager::ParameterManager(QObject* parent)
    : QObject(parent)
{
}

// releaseDB runs first so queued records are written before anything is freed. Each global pointer
// is cleared only when it still points at this manager or its own WizardPara sets.
ParameterManager::~ParameterManager()
{
    releaseDB();
    if (RecordSinkApi::instance() == this)
        RecordSinkApi::install(nullptr);
    if (instance == this)
        instance = nullptr;
    if (gpWPara == pWPara)
        gpWPara = nullptr;
    if (gpWParaBak == pWParaBak)
        gpWParaBak = nullptr;
    delete pWPara;
    delete pWParaBak;
}

// Created without a parent on first use; init must still be called on it.
ParameterManager* ParameterManager::getInstance()
{
    if (!instance)
        instance = new ParameterManager();
    return instance;
}

// createDB runs before pWPara->Init, so "dbIn" is already set up when the parameter set is first
// initialised.
void ParameterManager::init()
{
    // The parameter set reaches "PARAM.db" through the process-wide manager.
    if (!instance)
        instance = this;

    createDB();

    pWPara = new WizardPara();
    pWPara->Init();
    pWParaBak = new WizardPara();
    gpWPara = pWPara;
    gpWParaBak = pWParaBak;

    // The thread is a child of the manager. The worker pointer is set under the mutex because
    // enqueue and releaseDB read it from other threads.
    recordThread = new QThread(this);
    {
        QMutexLocker lock(&_writerMutex);
        recordWorker = new DBWorker(programFile(kRecordDbFile), kRecordBatchSize, kRecordQueueLimit);
    }
    // Moved before the thread starts, so DBWorker::init runs in the writer thread through the
    // started signal.
    recordWorker->moveToThread(recordThread);
    connect(recordThread, &QThread::started, recordWorker, &DBWorker::init);
    connect(recordThread, &QThread::finished, recordWorker, &QObject::deleteLater);
    // The thread ends only when releaseDB quits it: a thread that ended itself
    // after the clean-up could free its event dispatcher while the blocking
    // call that asked for the clean-up was still waking it.
    connect(recordThread, &QThread::finished, recordThread, &QObject::deleteLater);

    // Installed only after the worker exists, so every record from here on reaches enqueue.
    RecordSinkApi::install(this);
}

void ParameterManager::start()
{
    // A thread that has already run and finished is not started again; after releaseDB the pointer
    // is null and nothing happens.
    if (recordThread && !recordThread->isRunning() && !recordThread->isFinished())
        recordThread->start(QThread::InheritPriority);
}

void ParameterManager::releaseDB()
{
    // Cleared first so that recordDbReady on other threads answers false before the connections
    // close.
    _recordDbOpen = false;
    closeConnection(dbIn);
    closeConnection(dbRecord);

    if (!recordThread)
        return;

    DBWorker* worker = nullptr;
    {
        // From here on no other thread posts to the writer.
        QMutexLocker lock(&_writerMutex);
        worker = recordWorker;
        recordWorker = nullptr;
    }
    // The blocking call makes the caller wait until cleanup has run in the writer thread. This
    // means releaseDB must not be called from that thread itself, where the blocking call would
    // wait forever.
    if (worker && !recordThread->isFinished()) {
        // Records queued before the thread ever ran are still written.
        if (!recordThread->isRunning())
            recordThread->start(QThread::InheritPriority);
        worker->noteShutdownRequest();
        QMetaObject::invokeMethod(worker, "cleanup", Qt::BlockingQueuedConnection);
    }
    // On finish, the worker and the thread are freed through deleteLater; the null pointer makes
    // later calls return early.
    recordThread->quit();
    recordThread->wait();
    recordThread = nullptr;
}

// A missing "PARAM.db" first goes to restoreParamDb. When that returns false, factory values are
// written into the file the driver creates on open.
void ParameterManager::createDB()
{
    // Qt's driver makes an empty file when it opens a missing one, so look
    // for the file first.
    bool factoryDefaults = false;
    const QString paramDb = programFile(kParamDbFile);
    if (!QFileInfo(paramDb).isFile())
        factoryDefaults = !restoreParamDb();

    // The parameter sets hold the settings password's hash: the owner's
    // only, this one and its copies in the groups, before SQLite writes.
    makeOwnerOnlyFile(paramDb, true);
    const QString groups = programFile(QStringLiteral("paraGroup"));
    for (const QString& group : QDir(groups).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        makeOwnerOnlyFile(groups + QLatin1Char('/') + group + QLatin1Char('/') + kParamDbFile, false);

    dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kParamConnection);
    dbIn.setDatabaseName(paramDb);
    // The result is not checked here; createFactoryParamDb checks isOpen itself and fails when the
    // open failed.
    dbIn.open();
    // After a failed creation "dbIn" is added again but left closed, and getValueFromDatabase
    // never reopens it, so parameter reads return empty lists until the next start.
    if (factoryDefaults && !createFactoryParamDb()) {
        // Leave no empty file behind: the next start tries the restore again.
        closeConnection(dbIn);
        QFile::remove(paramDb);
        dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kParamConnection);
        dbIn.setDatabaseName(paramDb);
    }

    dbRecord = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kRecordConnection);
    dbRecord.setDatabaseName(programFile(kRecordDbFile));
    dbRecord.open();
    // A failed open is only logged; recordDbReady on the manager's thread tries to open the file
    // again with each later record.
    if (dbRecord.isOpen()) {
        _recordDbOpen = true;
        checkRecordDB();
    } else {
        qInfo() << "open record database file fail";
    }
}

// True when a "PARAM.db" is now in place: either copied, after which a reboot is asked for, or one
// that appeared meanwhile. False sends createDB to the factory values.
bool ParameterManager::restoreParamDb()
{
    promptMessage(QStringLiteral("系统参数文件错误，请还原\n参数组或联系供应商！"));

    QString error;
    const QString defaults = programFile(kDefaultParamDb);
    const QString target = programFile(kParamDbFile);
    // Placed only where no file is: one that came while the box waited (the
    // recovery launcher's, or one put back by hand) stays and is used.
    CopyOptions options;
    // With keepExisting the copy fails rather than overwrite, which is why a failed copy is
    // followed by a look at the target.
    options.keepExisting = true;
    if (!QFileInfo(defaults).isFile()) {
        error = QStringLiteral("no file ") + kDefaultParamDb;
    } else if (copyFileWhole(defaults, target, &error, nullptr, options)) {
        // Whole or not at all: a cut leaves no half "PARAM.db" for the next start.
        qCInfo(lcRecordDb) << "PARAM.db restored from" << kDefaultParamDb << "- rebooting";
        // Synced so the copied file is on disk before the reboot.
        SystemActions::instance().sync();
        SystemActions::instance().reboot();
        return true;
    } else if (QFileInfo(target).isFile()) {
        qCWarning(lcRecordDb).noquote() << "PARAM.db came while the default was copied; it stays:" << error;
        return true;
    }

    // Rebooting without a file would only come back here: run on the
    // factory values instead and tell the operator.
    qCCritical(lcRecordDb).noquote() << "PARAM.db is missing and could not be restored from"
                                     << kDefaultParamDb + QStringLiteral(":") << error
                                     << "- starting with the factory parameters";
    promptMessage(tr("系统参数文件无法还原，已使用\n出厂参数，请还原参数组\n或联系供应商！"));
    return false;
}

// Both tables and the empty "paramsjson" row are made in one transaction. INSERT OR IGNORE keeps a
// row that already exists. A default WizardPara carrying the stored settings password hash is then
// saved. Either failure returns false, and createDB removes the file.
bool ParameterManager::createFactoryParamDb()
{
    if (!dbIn.isOpen()) {
        qCCritical(lcRecordDb).noquote()
            << "cannot create PARAM.db:" << dbIn.lastError().text();
        return false;
    }
    const QList<SqlStatement> tables = {
        {QStringLiteral("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, "
                        "value TEXT)"),
         {}},
        {QStringLiteral("CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, "
                        "value TEXT)"),
         {}},
        {QStringLiteral("INSERT OR IGNORE INTO sysparam (name, value) VALUES (?, ?)"),
         {QStringLiteral("paramsjson"), QStringLiteral("")}},
    };
    if (!executeTransaction(tables)) {
        qCCritical(lcRecordDb) << "cannot create the parameter tables of PARAM.db";
        return false;
    }
    WizardPara factory;
    factory.setPasswordHash(StationSettings().settingsPasswordHash());
    if (!factory.SaveDatatoDB()) {
        qCCritical(lcRecordDb) << "cannot store the factory parameters in PARAM.db";
        return false;
    }
    qCInfo(lcRecordDb) << "PARAM.db created with the factory parameters";
    return true;
}

// Widening and the date index run for tables that already existed too, so older files gain them. A
// failure to start or commit a transaction ends the check, leaving the later tables unchecked.
void ParameterManager::checkRecordDB()
{
    for (const RecordTable& table : kRecordTables) {
        const QString name = QLatin1String(table.name);
        if (tableExists(dbRecord, name)) {
            qInfo() << table.existsMessage;
        } else {
            if (!dbRecord.transaction()) {
                qInfo().noquote() << "Failed to start transaction:" << dbRecord.lastError().text();
                return;
            }
            QSqlQuery query(dbRecord);
            if (query.exec(QString::fromLatin1(table.create).arg(name))) {
                qInfo() << table.createdMessage;
            } else {
                qInfo().noquote() << "Failed to create record table:" << query.lastError().text();
                dbRecord.rollback();
            }
            if (!dbRecord.commit()) {
                qInfo().noquote() << "Failed to commit transaction:" << dbRecord.lastError().text();
                dbRecord.rollback();
                return;
            }
        }
        if (name == QLatin1String("RECORD"))
            widenRecordTable();
        else if (name == QLatin1String("IO_RECORD"))
            widenIoRecordTable();
        else if (name == QLatin1String("DETECT_RECORD"))
            indexDetectDates(dbRecord);
    }
}

// addColumnIfNotExists skips columns already present, so running this on every open or reopen
// changes nothing twice.
void ParameterManager::widenRecordTable()
{
    static const char* const columns[] = {"recordtype", "accountName", "date", "uuid",
                                          "remarkText"};
    for (const char* column : columns)
        addColumnIfNotExists(dbRecord, QStringLiteral("RECORD"), QLatin1String(column),
                             QStringLiteral("TEXT"));
}

void ParameterManager::widenIoRecordTable()
{
    addColumnIfNotExists(dbRecord, QStringLiteral("IO_RECORD"), QStringLiteral("uuid"),
                         QStringLiteral("TEXT"));
}

// All statements run on "dbIn" in one transaction, with values bound by position. Any failure
// rolls back the earlier ones and leaves changedRows untouched. On success it holds one count per
// statement, in order; for example, two updates give two entries.
bool ParameterManager::executeTransaction(const QList<SqlStatement>& statements, QList<int>* changedRows)
{
    QList<int> changed;
    if (!dbIn.transaction()) {
        qInfo().noquote() << "Failed to start transaction:" << dbIn.lastError().text();
        return false;
    }
    {
        QSqlQuery query(dbIn);
        for (const SqlStatement& statement : statements) {
            bool ok = query.prepare(statement.sql);
            if (ok) {
                for (int i = 0; i < statement.values.size(); ++i)
                    query.bindValue(i, statement.values.at(i));
                ok = query.exec();
            }
            if (!ok) {
                qInfo().noquote() << "SQL execution failed:" << query.lastError().text();
                query.finish();
                dbIn.rollback();
                return false;
            }
            changed.append(query.numRowsAffected());
            // Finished after each statement so none is still active when the next prepare or the
            // commit runs.
            query.finish();
        }
    }
    if (!dbIn.commit()) {
        qInfo().noquote() << "Failed to commit transaction:" << dbIn.lastError().text();
        dbIn.rollback();
        return false;
    }
    if (changedRows)
        *changedRows = changed;
    return true;
}

QVariantList ParameterManager::getValueFromDatabase(const SqlStatement& query)
{
    return getValueFromDatabase(dbIn, query);
}

// Only the first column of each row is kept, as a string, with NULL turned into an empty string. A
// failed query also returns an empty list, so it looks the same as no rows.
QVariantList ParameterManager::getValueFromDatabase(QSqlDatabase& db, const SqlStatement& statement)
{
    QVariantList rows;
    // "dbIn" is not reopened: after releaseDB it stays closed.
    if (&db != &dbIn && !db.isOpen() && !db.open())
        return rows;

    QSqlQuery query(db);
    bool ok = query.prepare(statement.sql);
    if (ok) {
        for (int i = 0; i < statement.values.size(); ++i)
            query.bindValue(i, statement.values.at(i));
        ok = query.exec();
    }
    if (!ok) {
        qInfo().noquote() << "Query execution error:" << query.lastError().text();
        return rows;
    }
    while (query.next()) {
        const QString value = query.value(0).toString();
        rows.append(value.isNull() ? QStringLiteral("") : value);
    }
    return rows;
}

// Ids grow strictly within the process even when two calls share a millisecond or the clock steps
// back. For example, calls at 1000, 1000 and 990 ms give 1000, 1001 and 1002. A failed
// compare_exchange reloads previous, so concurrent callers each get their own id.
qint64 ParameterManager::nextRecordId(qint64 msecsSinceEpoch)
{
    static std::atomic<qint64> last{0};
    qint64 previous = last.load();
    qint64 id = 0;
    do {
        id = std::max(msecsSinceEpoch, previous + 1);
    } while (!last.compare_exchange_weak(previous, id));
    return id;
}

// The new record, with a fresh uuid and an empty remarkText, is kept in recordInfo for later calls
// to updateRecordInfo and updateRecord.
void ParameterManager::createNewRecordInfo(const QString& remarks, const QString& type)
{
    const QDateTime now = StationClock::currentDateTime();
    stru_recordInfo info;
    info.uuid = QString::number(nextRecordId(now.toMSecsSinceEpoch()));
    info.date = now.toString(kDateFormat);
    info.recordtime = now.toString(kRecordTimeFormat);
    info.remarks = remarks;
    info.recordtype = type;
    info.recordpassword = currentRoleName();
    info.accountName = currentAccountName();
    info.remarkText = QStringLiteral("");
    recordInfo = info;
    qDebug() << "create info" << now << info.uuid << remarks;
}

// The uuid and remarkText stay as they were; the time, type, remarks and account are taken anew.
void ParameterManager::updateRecordInfo(const QString& remarks, const QString& type)
{
    const QDateTime now = StationClock::currentDateTime();
    recordInfo.date = now.toString(kDateFormat);
    recordInfo.recordtime = now.toString(kRecordTimeFormat);
    recordInfo.recordtype = type;
    recordInfo.remarks = remarks;
    recordInfo.recordpassword = currentRoleName();
    recordInfo.accountName = currentAccountName();
    qDebug() << "update info" << now << recordInfo.uuid << remarks;
}

// When the record database is not ready, nothing is queued and nothing is sent. The copy sent to
// the hub carries neither the account name nor the remark text.
void ParameterManager::InsertRecord(const stru_recordInfo& info)
{
    if (!recordDbReady(true))
        return;
    enqueue({kInsertFullRecord,
             {sqlText(info.recordtime), sqlText(info.recordpassword), sqlText(info.remarks),
              sqlText(info.recordtype), sqlText(info.accountName), sqlText(info.date),
              sqlText(info.uuid), sqlText(info.remarkText)},
             StationClock::currentDateTime()});

    QJsonObject record;
    record.insert(QStringLiteral("recordtime"), info.recordtime);
    record.insert(QStringLiteral("recorddate"), info.date);
    record.insert(QStringLiteral("recordpassword"), info.recordpassword);
    record.insert(QStringLiteral("remarks"), info.remarks);
    record.insert(QStringLiteral("recordtype"), info.recordtype);
    record.insert(QStringLiteral("uuid"), info.uuid);
    pushToMonitor(record);
}

// Type "io" goes to IO_RECORD without account data; every other type becomes RECORD rows.
void ParameterManager::InsertRecord(const QStringList& texts, const QString& type)
{
    if (type == QLatin1String("io"))
        InsertIORecord(texts);
    else
        InsertRunRecord(texts, type);
}

void ParameterManager::InsertRecord(const QString& text, const QString& type)
{
    InsertRecord(QStringList{text}, type);
}

// Each text becomes its own row and its own hub message, all with one shared time, role and
// account.
void ParameterManager::InsertRunRecord(const QStringList& texts, const QString& type)
{
    if (!recordDbReady(true))
        return;
    const QDateTime now = StationClock::currentDateTime();
    const QString time = now.toString(kRecordTimeFormat);
    const QString date = now.toString(kDateFormat);
    const QString role = currentRoleName();
    const QString name = currentAccountName();
    qDebug() << name << texts;

    for (const QString& text : texts) {
        enqueue({kInsertRunRecord,
                 {sqlText(time), sqlText(role), sqlText(text), sqlText(type), sqlText(name),
                  sqlText(date)},
                 now});
        QJsonObject record;
        record.insert(QStringLiteral("recordtime"), time);
        record.insert(QStringLiteral("recorddate"), date);
        record.insert(QStringLiteral("recordpassword"), role);
        record.insert(QStringLiteral("remarks"), text);
        record.insert(QStringLiteral("recordtype"), type);
        pushToMonitor(record);
    }
}

// IO records are not sent to the hub and do not widen RECORD on a reopen.
void ParameterManager::InsertIORecord(const QStringList& texts)
{
    if (!recordDbReady(false))
        return;
    const QDateTime now = StationClock::currentDateTime();
    const QString date = now.toString(kDateFormat);
    const QString time = now.toString(kIoTimeFormat);
    for (const QString& text : texts)
        enqueue({kInsertIoRecord, {sqlText(date), sqlText(time), sqlText(text)}, now});
}

// The row uses the detection's own time, not the clock. Detection and camera are stored counted
// from 1, so detect 0 is written as "1", and uuid is stored empty.
void ParameterManager::InsertDetectRecord(const struc_cameraDetail& detail)
{
    if (!recordDbReady(false))
        return;
    enqueue({kInsertDetectRecord,
             {sqlText(detail.time.toString(kDateFormat)),
              sqlText(detail.time.toString(kDetectTimeFormat)),
              QString::number(detail.detect + 1), QString::number(detail.camera + 1),
              detail.result ? QStringLiteral("true") : QStringLiteral("false"),
              sqlText(detail.roisDetail2JsonString()), sqlText(detail.remarks),
              QStringLiteral("")},
             detail.time});
}

// True means queued, not written; false only when the record database is not ready.
bool ParameterManager::updateRecord(const stru_recordInfo& info)
{
    if (!recordDbReady(true))
        return false;
    enqueue({kUpdateRemarkText, {sqlText(info.remarkText), sqlText(info.uuid)},
             StationClock::currentDateTime()});
    return true;
}

// Holding the lock means releaseDB cannot take the worker between the check and the post. After
// releaseDB, items are dropped without notice.
void ParameterManager::enqueue(const RecordItem& item)
{
    QMutexLocker lock(&_writerMutex);
    if (!recordWorker)
        return;
    QMetaObject::invokeMethod(recordWorker, "enqueue", Qt::QueuedConnection,
                              Q_ARG(RecordItem, item));
}

// Off the manager's thread only the flag is read. On it, a closed connection is reopened, while
// the empty handle left by releaseDB gives false. RECORD inserts pass true, so a reopened file
// gets the RECORD columns.
bool ParameterManager::recordDbReady(bool widenOnReopen)
{
    // The connection belongs to the manager's thread; others only read the flag.
    if (QThread::currentThread() != thread())
        return _recordDbOpen;
    if (dbRecord.isOpen())
        return true;
    if (!dbRecord.isValid() || !dbRecord.open())
        return false;
    _recordDbOpen = true;
    if (widenOnReopen)
        widenRecordTable();
    return true;
}

// Without a hub the record is only stored.
void ParameterManager::pushToMonitor(const QJsonObject& record)
{
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->sndRecordOperate(record);
}
