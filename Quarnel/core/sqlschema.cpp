/*
 * Schema helpers and file-permission helpers for the SQLite files. Table, column and type names
 * must be spliced into statement text, so they pass the shape checks first, and anything else is
 * refused with a warning; values that can be bound are bound. The permission functions call stat,
 * chmod and mkdir on the path's encoded bytes. They share narrowToOwner, which keeps only the
 * owner's bits and reports the previous mode, so callers can log or count the change.
 */
#include "sqlschema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

Q_LOGGING_CATEGORY(lcSqlSchema, "quarnel.core.sqlschema")

namespace {
constexpr int kMaxColumnTypeLength = 64;

// Logs the refused name under this file's category, so the log shows why a schema call returned
// false.
bool checkIdentifier(const char* what, QString const& name)
{
    if (isSafeSqlIdentifier(name))
        return true;
    qCWarning(lcSqlSchema) << "Refusing unsafe SQL" << what << "name:" << name;
    return false;
}
}  // namespace

bool isSafeSqlIdentifier(QString const& name)
{
    // \A and \z anchor the whole string, so a trailing newline or further text after the name
    // cannot match. The pattern is static and compiled once.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return pattern.match(name).hasMatch();
}

bool isSafeSqlColumnType(QString const& type)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z][A-Za-z0-9 ()]*\\z"));
    // "INTEGER DEFAULT 0" passes. "TEXT DEFAULT 'x'" and "REAL DEFAULT -1" fail, since quotes and
    // minus signs are not allowed, and so does any type longer than 64 characters.
    return type.size() <= kMaxColumnTypeLength && pattern.match(type).hasMatch();
}

bool tableExists(QSqlDatabase& db, QString const& tableName)
{
    QSqlQuery query(db);
    // The name is bound, so this statement needs no shape check.
    query.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=:tableName;"));
    query.bindValue(QStringLiteral(":tableName"), tableName);
    if (!query.exec())
        return false;
    // A failed query and a missing table both give false.
    return query.next();
}

bool columnExists(QSqlDatabase& db, QString const& tableName, QString const& columnName)
{
    if (!checkIdentifier("table", tableName))
        return false;

    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(tableName))) {
        qWarning() << "Failed to get table info:" << query.lastError().text();
        return false;
    }
    while (query.next()) {
        // Column 1 of each table_info row is the column's name, compared exactly.
        if (query.value(1).toString() == columnName) {
            query.finish();
            return true;
        }
    }
    return false;
}

bool addColumnIfNotExists(QSqlDatabase& db, QString const& tableName, QString const& columnName,
                          QString const& columnType)
{
    // All three end up in the statement text: check them before any SQL runs.
    if (!checkIdentifier("table", tableName) || !checkIdentifier("column", columnName))
        return false;
    if (!isSafeSqlColumnType(columnType)) {
        qCWarning(lcSqlSchema) << "Refusing unsafe SQL column type:" << columnType;
        return false;
    }

    // An existing column also gives false; only the debug line tells it apart from a failure.
    if (columnExists(db, tableName, columnName)) {
        qDebug() << "Column" << columnName << "already exists in table" << tableName;
        return false;
    }

    QSqlQuery query(db);
    // arg with three strings substitutes them in one pass, so a %-sequence inside one value is not
    // expanded again.
    const QString sql =
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(tableName, columnName, columnType);
    if (!query.exec(sql)) {
        qWarning() << "Failed to add column:" << query.lastError().text();
        return false;
    }
    qDebug() << "Column" << columnName << "added to table" << tableName;
    return true;
}

bool setDataBaseWal(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=DELETE;"))) {
        qWarning() << "Failed to set WAL mode:" << query.lastError().text();
        return false;
    }
    if (!query.next())
        return true;

    // SQLite answers with the mode in force, which differs from the one asked
    // for when it could not switch (an in-memory database stays "memory").
    const QString mode = query.value(0).toString();
    qDebug() << "Journal mode set to:" << mode;
    return mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
}

bool performWalCheckpoint(QSqlDatabase& db)
{
    if (!db.isOpen()) {
        qWarning() << "Database is not open.";
        return false;
    }

    QSqlQuery query(db);
    // FULL asks SQLite to copy every frame of the log into the database file before returning.
    if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL);"))) {
        qWarning() << "WAL checkpoint failed:" << query.lastError().text();
        return false;
    }
    // Each row: blocked flag, frames in the log, frames checkpointed.
    while (query.next()) {
        qDebug() << "WAL checkpointed frames:" << query.value(2).toInt()
                 << "Total log frames:" << query.value(1).toInt()
                 << "Result code:" << query.value(0).toInt();
    }
    query.finish();
    return true;
}

namespace {

// Takes group and other bits off; the mode it had in `*was`. False when it
// could not (logged).
bool narrowToOwner(QString const& path, const QByteArray& name, mode_t* was)
{
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return false;
    // Only permission, set-id and sticky bits (07777) are kept, so the file-type bits never reach
    // chmod.
    const mode_t mode = info.st_mode & 07777;
    *was = mode;
    // Already owner-only: there is no chmod, so nothing is logged or counted.
    if ((mode & 077) == 0)
        return true;
    // mode & 07700 keeps the owner's bits and the set-id and sticky bits, so 0664 becomes 0600 and
    // 0755 becomes 0700.
    if (::chmod(name.constData(), mode & 07700) != 0) {
        qCWarning(lcSqlSchema).noquote() << "cannot make" << path << "owner-only:" << qt_error_string(errno);
        return false;
    }
    return true;
}

// Narrows an existing file or folder, saying so when it was wider.
bool narrowLogged(QString const& path, const QByteArray& name)
{
    mode_t was = 0;
    if (!narrowToOwner(path, name, &was))
        return false;
    // Example: a file of mode 0644 is logged as narrowed from 0644 to 0600, each mode as four
    // octal digits.
    if ((was & 077) != 0)
        qCWarning(lcSqlSchema).noquote() << QStringLiteral("file mode of %1 narrowed from %2 to %3")
                                                .arg(path)
                                                .arg(was, 4, 8, QLatin1Char('0'))
                                                .arg(was & 07700, 4, 8, QLatin1Char('0'));
    return true;
}

}  // namespace

bool makeOwnerOnlyFile(QString const& path, bool createMissing)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // Any stat failure other than a missing file, and a missing file without createMissing, gives
    // false without a log line.
    if (::stat(name.constData(), &info) != 0) {
        if (errno != ENOENT || !createMissing)
            return false;
        // O_EXCL makes the open fail if a file appeared after the stat, so an existing file is
        // never taken as new. The file is closed empty, with mode 0600 from the start.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            qCWarning(lcSqlSchema).noquote() << "cannot create" << path << ":" << qt_error_string(errno);
            return false;
        }
        ::close(fd);
        return true;
    }
    return narrowLogged(path, name);
}

bool makeOwnerOnlyFolder(QString const& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return false;
        // 0700 whatever the umask: it only takes bits away.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcSqlSchema).noquote() << "cannot create" << path << ":" << qt_error_string(errno);
            return false;
        }
        // EEXIST is tolerated for a folder made in the meantime. The second stat then checks that
        // the path is a folder; a folder that appeared that way is not narrowed.
        return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    // An existing path that is not a folder gives false, and nothing is changed.
    return S_ISDIR(info.st_mode) && narrowLogged(path, name);
}

int makeOwnerOnlyTree(QString const& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info;
    // lstat, so a link given as the folder is refused rather than followed; the count is then 0.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    int narrowed = 0;
    mode_t was = 0;
    // The folder itself counts as one entry when it was wider.
    if (narrowToOwner(folder, name, &was) && (was & 077) != 0)
        ++narrowed;
    // Links are left alone: what they point to is not this folder's.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Entries that cannot be narrowed are simply not counted.
        if (it.fileInfo().isSymLink())
            continue;
        if (narrowToOwner(path, QFile::encodeName(path), &was) && (was & 077) != 0)
            ++narrowed;
    }
    return narrowed;
}
