/*
 * Builds the factory-default SQLite files of a program folder: a default group's PARAM.db and
 * SN.db, and a statistics template. Every database goes through writeDatabase, which builds it in
 * a ".new" file inside one transaction and renames it onto its path only when every statement
 * succeeded. writeDefaults rewrites everything, while layOutProgramFolder only fills in what is
 * absent.
 */
#include "factorydefaults.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include "stationsettings.h"
#include "wizardpara.h"

namespace FactoryDefaults {

namespace {

using Statement = QPair<QString, QVariantList>;

// %1 takes the table name; there is no IF NOT EXISTS, which is fine because writeDatabase always
// starts from a new, empty file.
const char kCreateNameValue[] = "CREATE TABLE %1 (name TEXT PRIMARY KEY NOT NULL, value TEXT)";
// The station's own statement for its statistics table, so the template and
// every file made from it have the same layout.
const char kCreateStatistics[] =
    "CREATE TABLE IF NOT EXISTS resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL )";
const char kInsertNameValue[] = "INSERT INTO %1 (name, value) VALUES (?, ?)";

QString create(const char* table)
{
    return QString::fromLatin1(kCreateNameValue).arg(QLatin1String(table));
}

QString insert(const char* table)
{
    return QString::fromLatin1(kInsertNameValue).arg(QLatin1String(table));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Writes a new SQLite file beside `path` and puts it in place only when all
// statements ran, so a failed run leaves no half-made database.
bool writeDatabase(const QString& path, const QList<Statement>& statements, QString* error)
{
    // A fresh connection name per call keeps calls from clashing; the QSqlDatabase lives in the
    // inner block so it is gone before removeDatabase releases the name.
    static QAtomicInteger<int> serial(0);
    const QString connection = QStringLiteral("factorydefaults-%1").arg(serial.fetchAndAddRelaxed(1));
    const QString temporary = path + QStringLiteral(".new");
    // A ".new" left by an earlier failed run is removed so the statements do not run against its
    // old tables.
    QFile::remove(temporary);

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temporary);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            db.transaction();
            QSqlQuery query(db);
            for (const Statement& s : statements) {
                query.prepare(s.first);
                for (const QVariant& v : s.second)
                    query.addBindValue(v);
                if (!query.exec()) {
                    failure = query.lastError().text();
                    break;
                }
            }
            // Releases the last statement before commit and close.
            query.finish();
            if (failure.isEmpty() && !db.commit())
                failure = db.lastError().text();
            if (!failure.isEmpty())
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);

    if (failure.isEmpty()) {
        // QFile::rename does not replace an existing file, so the old one is removed first.
        QFile::remove(path);
        if (!QFile::rename(temporary, path))
            failure = QStringLiteral("cannot move the new file into place");
    }
    if (!failure.isEmpty()) {
        QFile::remove(temporary);
        setError(error, path + QStringLiteral(": ") + failure);
        return false;
    }
    return true;
}

bool copyIfMissing(const QString& source, const QString& target, QString* error)
{
    // An existing target is never overwritten, whatever it holds.
    if (QFileInfo::exists(target))
        return true;
    if (QFile::copy(source, target))
        return true;
    setError(error, QStringLiteral("cannot copy %1 to %2").arg(source, target));
    return false;
}

// PARAM.db and SN.db of the default group.
bool writeGroupDefaults(const QString& folder, QString* error)
{
    const QDir base(folder);
    const QString groupPath = base.filePath(QLatin1String(kDefaultGroup));
    if (!QDir().mkpath(groupPath)) {
        setError(error, QStringLiteral("cannot make the folder ") + groupPath);
        return false;
    }
    const QDir group(groupPath);

    WizardPara factory;
    // The factory parameters carry the password hash read from the station settings file in
    // `folder`.
    factory.setPasswordHash(
        StationSettings(base.filePath(QLatin1String(StationSettings::kFileName))).settingsPasswordHash());

    const QList<Statement> param = {
        {create("sysparam"), {}},
        {insert("sysparam"), {QStringLiteral("paramsjson"), factory.paramsJsonText()}},
        {create("cameraparam"), {}},
    };
    if (!writeDatabase(group.filePath(QLatin1String(kParamDb)), param, error))
        return false;

    QList<Statement> serial = {{create("sysparam"), {}}};
    // One row per slot, "serialNB0" up to "serialNB<kCameraSlots - 1>", each with the value "0".
    for (int slot = 0; slot < kCameraSlots; ++slot)
        serial.append({insert("sysparam"), {QStringLiteral("serialNB%1").arg(slot), QStringLiteral("0")}});
    return writeDatabase(group.filePath(QLatin1String(kSerialDb)), serial, error);
}

}  // namespace

bool writeDefaults(const QString& folder, QString* error)
{
    // The template is written only after the group defaults succeeded; both replace files already
    // there.
    return writeGroupDefaults(folder, error) && writeStatisticsTemplate(folder, error);
}

bool writeStatisticsTemplate(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("cannot make the folder ") + folder);
        return false;
    }
    return writeDatabase(QDir(folder).filePath(QLatin1String(kStatisticsTemplate)),
                         {{QString::fromLatin1(kCreateStatistics), {}}}, error);
}

bool layOutProgramFolder(const QString& folder, QString* error)
{
    const QDir base(folder);
    const QDir group(base.filePath(QLatin1String(kDefaultGroup)));
    // If either group file is missing, both are rewritten; if both exist, neither is touched.
    const bool complete = QFileInfo::exists(group.filePath(QLatin1String(kParamDb))) &&
                          QFileInfo::exists(group.filePath(QLatin1String(kSerialDb)));
    if (!complete && !writeGroupDefaults(folder, error))
        return false;
    // Copies each group file into the folder only where the folder lacks it; existing PARAM.db or
    // SN.db there are kept.
    for (const char* name : {kParamDb, kSerialDb})
        if (!copyIfMissing(group.filePath(QLatin1String(name)), base.filePath(QLatin1String(name)), error))
            return false;
    if (!QFileInfo::exists(base.filePath(QLatin1String(kStatisticsTemplate))))
        return writeStatisticsTemplate(folder, error);
    return true;
}

}  // namespace FactoryDefaults
