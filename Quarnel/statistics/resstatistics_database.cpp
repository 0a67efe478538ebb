#include "resstatistics.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include "filereplace.h"
#include "globals.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "sqlschema.h"
#include "stationclock.h"
#include "statisticsfiles.h"
#include "systemactions.h"

Q_LOGGING_CATEGORY(lcStatisticsDb, "quarnel.statistics.database")

namespace statisticsfiles {

namespace {

const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL )";
const char kSelectDay[] = "select value1 from resstatistics where name='statisticsjson'";
const char kSelectLegacyRow[] = "select value1 ,value2 from resstatistics where name=:name";
const char kUpsertDay[] =
    "INSERT INTO resstatistics (name, value1, value2) VALUES (:name, :value1, :value2) "
    "ON CONFLICT(name) DO UPDATE SET value1 = excluded.value1, value2 = excluded.value2";

}  // namespace

QString programFile(const char* name)
{
    return PlatformPaths::programPath(QLatin1String(name));
}

QMutex& lock()
{
    static QMutex filesLock;
    return filesLock;
}

Connection::Connection(const char* purpose, const QString& path)
{
    static QAtomicInteger<quint64> serial(0);
    _name = QStringLiteral("%1-%2-%3")
                .arg(QLatin1String(purpose))
                .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
                .arg(serial.fetchAndAddRelaxed(1));
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
    _db.setDatabaseName(path);
    // The exporter may be reading a file at the same moment.
    _db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    _db.open();
}

Connection::~Connection()
{
    _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_name);
}

bool Connection::isUsable()
{
    if (!_db.isOpen())
        return false;
    QSqlQuery probe(_db);
    return probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && probe.next();
}

QString removeSuffix(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool isDayName(const QString& date)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return pattern.match(date).hasMatch() &&
           QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid();
}

bool ensureTable(QSqlDatabase& db)
{
    const QString table = QLatin1String(kTable);
    if (tableExists(db, table)) {
        qCInfo(lcStatisticsDb) << "statistics table exists, no need to create a new one.";
        return true;
    }
    QSqlQuery query(db);
    if (query.exec(QString::fromLatin1(kCreateTable).arg(table))) {
        qCInfo(lcStatisticsDb) << "statistics table created successfully.";
        return true;
    }
    qCInfo(lcStatisticsDb).noquote() << "Failed to create statistics table:" << query.lastError().text();
    return false;
}

QString readDayText(QSqlQuery& query)
{
    QString text;
    if (query.exec(QLatin1String(kSelectDay)) && query.next())
        text = query.value(0).toString();
    query.finish();
    return text;
}

QJsonObject legacyDay(QSqlQuery& query, const QString& date, const QString& groupName,
                      int morningStart, int nightStart)
{
    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("default"));
    ResStatisticsDatabase::loadCountFromJson(group, query);
    group.groupName = groupName;
    group.morningStart = morningStart;
    group.nightStart = nightStart;
    CountGroupList list;
    list.date = date;
    list.groups.append(group);
    return ResStatisticsParam::StuCountToJson(list);
}

}  // namespace statisticsfiles

using namespace statisticsfiles;

namespace {

QString dayFolderPath()
{
    return programFile(kDayFolder);
}

// An ended day waits here, beside the live file, until its day file is in
// place; not "*.db", so neither the page nor the export takes it for one.
const char kPendingPrefix[] = "ResStatistics-";
const char kPendingSuffix[] = ".pending";
constexpr int kRowDayNotFiled = 730;

QString pendingPath(const QString& date)
{
    return PlatformPaths::programPath(QLatin1String(kPendingPrefix) + date + QLatin1String(kPendingSuffix));
}

// Writes the ended day aside, flushed, so it survives a restart.
bool writePending(const QString& date, const QJsonObject& day)
{
    QString error;
    if (writeFileWhole(pendingPath(date), QJsonDocument(day).toJson(QJsonDocument::Indented), &error))
        return true;
    qCWarning(lcStatisticsDb).noquote() << "cannot keep the statistics day aside:" << error;
    return false;
}

// The days kept aside, oldest first.
QList<QPair<QString, QJsonObject>> readPending()
{
    QList<QPair<QString, QJsonObject>> days;
    const QString pattern = QLatin1String(kPendingPrefix) + QLatin1Char('*') + QLatin1String(kPendingSuffix);
    for (const QFileInfo& entry : QDir(PlatformPaths::programDir()).entryInfoList({pattern}, QDir::Files, QDir::Name)) {
        const QString name = entry.fileName();
        const QString date = name.mid(int(qstrlen(kPendingPrefix)),
                                      name.size() - int(qstrlen(kPendingPrefix)) - int(qstrlen(kPendingSuffix)));
        QFile file(entry.filePath());
        QJsonParseError error;
        const QJsonDocument doc = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                                                 : QJsonDocument();
        if (!isDayName(date) || !doc.isObject()) {
            qCWarning(lcStatisticsDb).noquote() << "not a statistics day kept aside:" << entry.filePath();
            continue;
        }
        days.append(qMakePair(date, doc.object()));
    }
    return days;
}

// Puts a fresh copy of the template at `path`, through a file beside it, so
// `path` never holds half a copy. Without a template an empty SQLite file
// with the table takes its place.
bool freshFromTemplate(const QString& path)
{
    const QString part = path + QStringLiteral(".new");
    QFile::remove(part);
    if (QFileInfo(programFile(kTemplateFile)).isFile()) {
        QString error;
        if (!copyFileWhole(programFile(kTemplateFile), part, &error)) {
            qCWarning(lcStatisticsDb).noquote() << "cannot copy the statistics template to" << part << ":" << error;
            return false;
        }
    } else {
        qCWarning(lcStatisticsDb) << "the statistics template is missing; an empty file takes its place";
    }
    bool ok = false;
    {
        Connection connection("dbResStatistics", part);
        ok = connection.isUsable() && ensureTable(connection.db());
    }
    if (!ok) {
        qCWarning(lcStatisticsDb).noquote() << "cannot prepare" << part;
        QFile::remove(part);
        return false;
    }
    // In one step: a start meanwhile finds the old file or the fresh one.
    if (!flushToDevice(part) || !replaceFileInOneStep(part, path)) {
        qCWarning(lcStatisticsDb).noquote() << "cannot move" << part << "to" << path;
        QFile::remove(part);
        return false;
    }
    flushToDevice(QFileInfo(path).absolutePath());
    return true;
}

// Writes `day` as the "statisticsjson" row of the file `path`, making the
// table first when it is missing; true when the row reads back as written.
bool writeDay(const QString& path, const QJsonObject& day, ResStatisticsDatabase* database)
{
    Connection connection("dbResStatistics", path);
    if (!connection.isUsable()) {
        qCWarning(lcStatisticsDb).noquote() << "cannot open" << path << connection.db().lastError().text();
        return false;
    }
    if (!ensureTable(connection.db()))
        return false;
    QSqlQuery query(connection.db());
    if (!database->saveCountFromJson(day, query))
        return false;
    const QString stored = readDayText(query);
    return QJsonDocument::fromJson(stored.toUtf8()).object() == day;
}

// An ended day that could be kept neither in its day file nor aside waits
// in a row of its own in the live file, which the minute saves leave alone
// (they write the "statisticsjson" row); readers of the live file read
// only that row.
const char kPendingRowPrefix[] = "pendingday ";

bool keepInLiveFile(const QString& date, const QJsonObject& day)
{
    Connection connection("dbResStatistics", programFile(kLiveFile));
    if (!connection.isUsable() || !ensureTable(connection.db()))
        return false;
    QSqlQuery query(connection.db());
    query.prepare(QLatin1String(kUpsertDay));
    query.bindValue(QStringLiteral(":name"), QLatin1String(kPendingRowPrefix) + date);
    query.bindValue(QStringLiteral(":value1"),
                    QString::fromUtf8(QJsonDocument(day).toJson(QJsonDocument::Indented)));
    query.bindValue(QStringLiteral(":value2"), QString(QLatin1String("")));
    const bool ok = query.exec();
    if (!ok)
        qCWarning(lcStatisticsDb).noquote() << "cannot keep the statistics day" << date << "in the live file:"
                                            << query.lastError().text();
    query.finish();
    return ok;
}

// The days waiting in the live file, oldest first.
QList<QPair<QString, QJsonObject>> readLiveFilePending()
{
    QList<QPair<QString, QJsonObject>> days;
    const QString live = programFile(kLiveFile);
    if (!QFileInfo(live).isFile())
        return days;
    Connection connection("dbFindResStatistics", live);
    if (!connection.isUsable() || !tableExists(connection.db(), QLatin1String(kTable)))
        return days;
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("select name, value1 from resstatistics where name like :prefix order by name"));
    query.bindValue(QStringLiteral(":prefix"), QLatin1String(kPendingRowPrefix) + QLatin1Char('%'));
    if (query.exec()) {
        while (query.next()) {
            const QString date = query.value(0).toString().mid(int(qstrlen(kPendingRowPrefix)));
            const QJsonDocument doc = QJsonDocument::fromJson(query.value(1).toString().toUtf8());
            if (isDayName(date) && doc.isObject())
                days.append(qMakePair(date, doc.object()));
            else
                qCWarning(lcStatisticsDb).noquote() << "not a statistics day kept in the live file:" << date;
        }
    }
    query.finish();
    return days;
}

bool dropFromLiveFile(const QString& date)
{
    Connection connection("dbResStatistics", programFile(kLiveFile));
    if (!connection.isUsable())
        return false;
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("delete from resstatistics where name = :name"));
    query.bindValue(QStringLiteral(":name"), QLatin1String(kPendingRowPrefix) + date);
    const bool ok = query.exec();
    query.finish();
    return ok;
}

}  // namespace

ResStatisticsDatabase::ResStatisticsDatabase(ResStatisticsParam* p, QObject* parent)
    : QObject(parent), param(p)
{
    const QString live = programFile(kLiveFile);
    bool usable = false;
    {
        QMutexLocker locker(&lock());
        if (!QFileInfo::exists(live)) {
            if (QFileInfo(programFile(kTemplateFile)).isFile() && copyFileWhole(programFile(kTemplateFile), live))
                SystemActions::instance().sync();
            else
                qCWarning(lcStatisticsDb) << "no statistics template to start the live file from";
        }
        Connection connection("dbResStatistics", live);
        usable = connection.isUsable() && ensureTable(connection.db());
    }
    if (!usable) {
        // What the file holds can't be read anyway; the station goes on
        // counting into a fresh file instead of rebooting into the same
        // error. The old file is kept aside for whoever looks into it.
        qCWarning(lcStatisticsDb).noquote() << "the live statistics file cannot be opened:" << live;
        promptMessage(lanStr(544));
        QMutexLocker locker(&lock());
        const QString aside = live + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (QFileInfo::exists(live) && !QFile::rename(live, aside))
            QFile::remove(live);
        if (freshFromTemplate(live))
            SystemActions::instance().sync();
        else
            qCWarning(lcStatisticsDb) << "the live statistics file could not be restored; every save tries again";
    }
    // Days ended before the last stop that are not filed yet.
    QMutexLocker locker(&lock());
    retryPendingDays();
}

void ResStatisticsDatabase::loadCountFromJson(QString path, QJsonObject& json)
{
    QJsonObject day;
    if (readDayFile(path, day))
        json = day;
}

void ResStatisticsDatabase::loadCountFromJson(QString path)
{
    QJsonObject day;
    const bool ok = readDayFile(path, day);
    emit sigLoadFinish(ok ? day : QJsonObject(), ok);
}

void ResStatisticsDatabase::slotUpdateRecord(QString path)
{
    loadCountFromJson(path);
}

bool ResStatisticsDatabase::readDayFile(const QString& path, QJsonObject& day)
{
    QMutexLocker locker(&lock());
    // Opening would create a missing file.
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcStatisticsDb).noquote() << "no statistics file" << path;
        return false;
    }
    Connection connection("dbFindResStatistics", path);
    if (!connection.isUsable()) {
        qCWarning(lcStatisticsDb).noquote() << "cannot open" << path << connection.db().lastError().text();
        return false;
    }
    QSqlQuery query(connection.db());
    day = loadCountFromJson(query, path);
    query.finish();
    return true;
}

bool ResStatisticsDatabase::saveCountFromJson(QJsonObject json, QSqlQuery query)
{
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
    const QString text = QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
    query.prepare(QLatin1String(kUpsertDay));
    query.bindValue(QStringLiteral(":name"), QLatin1String(kDayRow));
    query.bindValue(QStringLiteral(":value1"), text);
    query.bindValue(QStringLiteral(":value2"), QString(QLatin1String("")));
    const bool ok = query.exec();
    if (!ok)
        qCDebug(lcStatisticsDb).noquote() << "Upsert failed:" << query.lastError().text();
    query.finish();
    return ok;
}

QJsonObject ResStatisticsDatabase::loadCountFromJson(QSqlQuery query, QString path)
{
    QString text = readDayText(query);
    if (text.isEmpty()) {
        const QString base = removeSuffix(path);
        QString date = base;
        QString groupName = QStringLiteral("default");
        int morningStart = 8;
        int nightStart = 20;
        if (base == QLatin1String(kLiveBaseName)) {
            if (param) {
                // The running day's group: the configured shift hours, as
                // every group the model makes.
                date = param->getCurDBDate();
                groupName = param->getCurGroupName();
                morningStart = param->morningsStart;
                nightStart = param->nightStart;
            } else {
                date = StationClock::currentDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
            }
        }
        const QJsonObject built = legacyDay(query, date, groupName, morningStart, nightStart);
        saveCountFromJson(built, query);
        if (query.exec(QLatin1String(kSelectDay)) && query.next()) {
            text = query.value(0).toString();
            if (text.isEmpty())
                qCInfo(lcStatisticsDb) << "resstatistics laod statisticsjson fail";
        }
        query.finish();
        if (text.isEmpty())
            text = QString::fromUtf8(QJsonDocument(built).toJson(QJsonDocument::Indented));
    }
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

bool ResStatisticsDatabase::loadCountFromJson(CountGroup& group, QSqlQuery& query)
{
    const int cameras = qMin(numCamera, group.datas.size());
    for (int c = 0; c < cameras; ++c) {
        CountCamera camera = group.datas.at(c);
        loadCountCamera(camera, c, query);
        group.datas[c] = camera;
    }
    loadCountCamera(group.total, kAggregateIndex, query);
    group.groupName = QStringLiteral("default");
    return true;
}

bool ResStatisticsDatabase::loadCountCamera(CountCamera& camera, int cameraIndex, QSqlQuery query)
{
    const QString row = QStringLiteral("C%1_D%2");
    const int detections = qMin(gDNum, camera.data.size());
    for (int d = 0; d < detections; ++d) {
        CountDetect detect = camera.data.at(d);
        if (loadCountDetect(detect, row.arg(cameraIndex).arg(d), query))
            camera.data[d] = detect;
    }
    loadCountDetect(camera.cycle, row.arg(cameraIndex).arg(kAggregateIndex), query);
    return true;
}

namespace {

// Up to 24 decimal numbers separated by white space, slot 0 first; a token
// that is no number ends the list like the end of the text does. A count
// below zero reads as 0.
void readLegacySlots(QList<int>& counts, const QString& text)
{
    while (counts.size() < kSlots)
        counts.append(0);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QVector<QStringRef> tokens = text.splitRef(blanks, Qt::SkipEmptyParts);
    for (int k = 0; k < tokens.size() && k < kSlots; ++k) {
        bool ok = false;
        const int value = tokens.at(k).toInt(&ok, 10);
        if (!ok)
            break;
        counts[k] = qMax(0, value);
    }
}

}  // namespace

bool ResStatisticsDatabase::loadCountDetect(CountDetect& detect, QString rowName, QSqlQuery query)
{
    query.prepare(QLatin1String(kSelectLegacyRow));
    query.bindValue(QStringLiteral(":name"), rowName);
    const bool found = query.exec() && query.next();
    if (found) {
        readLegacySlots(detect.OK, query.value(0).toString());
        readLegacySlots(detect.NG, query.value(1).toString());
    }
    query.finish();
    return found;
}

bool ResStatisticsDatabase::saveLiveFile(const QJsonObject& day)
{
    const QString live = programFile(kLiveFile);
    if (!QFileInfo::exists(live) && !freshFromTemplate(live))
        return false;
    if (writeDay(live, day, this))
        return true;
    // A file SQLite cannot read stays that way; the whole day is in `day`, so
    // a fresh file loses nothing.
    bool damaged = false;
    {
        Connection connection("dbResStatistics", live);
        damaged = !connection.isUsable();
    }
    if (!damaged) {
        qCWarning(lcStatisticsDb) << "the minute's statistics could not be saved; the next save tries again";
        return false;
    }
    qCWarning(lcStatisticsDb) << "the live statistics file is damaged; it starts again from the template";
    const QString aside = live + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::rename(live, aside))
        QFile::remove(live);
    return freshFromTemplate(live) && writeDay(live, day, this);
}

bool ResStatisticsDatabase::fileDay(const QString& date, const QJsonObject& day)
{
    if (!isDayName(date)) {
        qCWarning(lcStatisticsDb).noquote() << "not a day file name:" << date;
        return false;
    }
    const QString folder = dayFolderPath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStatisticsDb).noquote() << "cannot make the folder" << folder;
        return false;
    }
    const QString target = folder + QLatin1Char('/') + date + QStringLiteral(".db");
    const QString part = target + QStringLiteral(".new");
    // The page and the export list "*.db": a half-written day never shows.
    QFile::remove(part);
    QString error;
    if (QFileInfo(programFile(kTemplateFile)).isFile() && !copyFileWhole(programFile(kTemplateFile), part, &error)) {
        qCWarning(lcStatisticsDb).noquote() << "cannot copy the statistics template to" << part << ":" << error;
        return false;
    }
    if (!writeDay(part, day, this)) {
        qCWarning(lcStatisticsDb).noquote() << "cannot write the day file" << part;
        QFile::remove(part);
        return false;
    }
    if (QFileInfo::exists(target))
        qCWarning(lcStatisticsDb).noquote() << "the day file" << target << "is replaced";
    // Only a day file that reached the disk lets its other copies go; it
    // takes its name in one step, so the old one stays until then.
    if (!flushToDevice(part) || !replaceFileInOneStep(part, target)) {
        qCWarning(lcStatisticsDb).noquote() << "cannot move" << part << "to" << target;
        QFile::remove(part);
        return false;
    }
    if (!flushToDevice(folder)) {
        qCWarning(lcStatisticsDb).noquote() << "the day file" << target << "did not reach the disk";
        return false;
    }
    qCInfo(lcStatisticsDb).noquote() << "statistics day filed as" << target;
    return true;
}

void ResStatisticsDatabase::tellNotFiled(const QString& date)
{
    if (_toldDays.contains(date))
        return;
    _toldDays.insert(date);
    // The operator hears of it on the GUI thread; this object may run elsewhere.
    QObject* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        promptMessage(lanStr(kRowDayNotFiled), false);
    else
        QMetaObject::invokeMethod(app, [] { promptMessage(lanStr(kRowDayNotFiled), false); }, Qt::QueuedConnection);
}

void ResStatisticsDatabase::retryPendingDays()
{
    for (const auto& pending : readPending()) {
        if (!fileDay(pending.first, pending.second)) {
            qCWarning(lcStatisticsDb).noquote() << "the statistics day" << pending.first
                                                << "is still kept to be filed";
            tellNotFiled(pending.first);
            continue;
        }
        if (!QFile::remove(pendingPath(pending.first)))
            qCWarning(lcStatisticsDb).noquote() << "filed, but cannot remove" << pendingPath(pending.first);
        _toldDays.remove(pending.first);
    }
    // Days kept in the live file's own rows.
    for (const auto& pending : readLiveFilePending()) {
        if (!fileDay(pending.first, pending.second)) {
            tellNotFiled(pending.first);
            continue;
        }
        if (!dropFromLiveFile(pending.first))
            qCWarning(lcStatisticsDb).noquote() << "filed, but the live file still keeps the day" << pending.first;
        _toldDays.remove(pending.first);
    }
    // Days that could not even be kept there, only in memory.
    while (!_pendingDays.isEmpty()) {
        const QPair<QString, QJsonObject> pending = _pendingDays.first();
        if (!fileDay(pending.first, pending.second))
            return;
        _pendingDays.removeFirst();
    }
}

void ResStatisticsDatabase::slotSaveRecord(QString curDate, QJsonObject json, bool isMove)
{
    QMutexLocker locker(&lock());
    retryPendingDays();
    if (!isMove) {
        saveLiveFile(json);
        return;
    }

    // The ended day is kept aside first, then goes into its day file straight
    // from its JSON; once it is safe in either, the live file starts again
    // from the template.
    const bool keptAside = writePending(curDate, json);
    if (_pendingDays.isEmpty() && fileDay(curDate, json)) {
        if (keptAside && !QFile::remove(pendingPath(curDate)))
            qCWarning(lcStatisticsDb).noquote() << "filed, but cannot remove" << pendingPath(curDate);
    } else {
        qCWarning(lcStatisticsDb).noquote() << "the statistics day" << curDate
                                            << "is kept to be filed at the next save";
        tellNotFiled(curDate);
        if (!keptAside) {
            // In a row of its own in the live file, which outlasts a restart
            // and the minute saves of the new day; the live file then keeps
            // its rows and is not started afresh.
            if (keepInLiveFile(curDate, json))
                return;
            // Held in memory only, as a last resort.
            for (int i = 0; i < _pendingDays.size(); ++i) {
                if (_pendingDays.at(i).first == curDate) {
                    _pendingDays.removeAt(i);
                    break;
                }
            }
            _pendingDays.append(qMakePair(curDate, json));
            return;
        }
    }
    restartLiveFile();
}

void ResStatisticsDatabase::slotFileStoredDay(QString date, QJsonObject json)
{
    {
        QMutexLocker locker(&lock());
        retryPendingDays();
        if (hasCopyOf(date)) {
            qCWarning(lcStatisticsDb).noquote() << "the live file still held the statistics day" << date
                                                << "which the roll-over filed or kept: the live file's older row"
                                                << "is dropped";
            restartLiveFile();
            return;
        }
    }
    slotSaveRecord(date, json, true);
}

bool ResStatisticsDatabase::hasCopyOf(const QString& date) const
{
    if (QFileInfo(dayFolderPath() + QLatin1Char('/') + date + QStringLiteral(".db")).isFile()
        || QFileInfo::exists(pendingPath(date)))
        return true;
    for (const auto& pending : readLiveFilePending()) {
        if (pending.first == date)
            return true;
    }
    for (const auto& pending : _pendingDays) {
        if (pending.first == date)
            return true;
    }
    return false;
}

void ResStatisticsDatabase::restartLiveFile()
{
    // Days still waiting in the live file's rows keep it as it is: the next
    // minute's save replaces its day row all the same.
    if (!readLiveFilePending().isEmpty())
        return;
    if (freshFromTemplate(programFile(kLiveFile)))
        SystemActions::instance().sync();
    else
        qCWarning(lcStatisticsDb) << "the live statistics file could not start again from the template";
}
