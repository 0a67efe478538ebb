#pragma once

// Helpers of the record-database tests: a thread-safe log capture (the writer
// logs on its own thread) and reading SQLite files with the sqlite3 program.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include "logcapture.h"

namespace rectest {

using LogCapture = qntest::LogCapture;

// The tables a parameter manager needs in "PARAM.db" to open it.
inline const QString kParamTables = QStringLiteral(
    "CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
    "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);");

// Runs the sqlite3 program on `file` and returns its rows ("-json" output).
inline QJsonArray sqliteRows(const QString& file, const QString& sql)
{
    QProcess p;
    // Waits for the writer's lock instead of failing at once.
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-json"), QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file, sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray out = p.readAllStandardOutput().trimmed();
    if (out.isEmpty())
        return {};  // no rows
    return QJsonDocument::fromJson(out).array();
}

inline QStringList sqliteColumns(const QString& file, const QString& table)
{
    QStringList names;
    for (const QJsonValue& row : sqliteRows(file, QStringLiteral("PRAGMA table_info(%1);").arg(table)))
        names << row.toObject().value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                     row.toObject().value(QStringLiteral("type")).toString();
    return names;
}

inline int sqliteCount(const QString& file, const QString& table)
{
    const QJsonArray rows =
        sqliteRows(file, QStringLiteral("SELECT count(*) AS n FROM %1;").arg(table));
    return rows.isEmpty() ? -1 : rows.at(0).toObject().value(QStringLiteral("n")).toInt();
}

// Runs statements with the sqlite3 program (fixtures, older layouts).
inline void sqliteExec(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file, sql});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A second connection of this process, e.g. one that holds a write lock.
class SideConnection
{
public:
    explicit SideConnection(const QString& file)
        : _name(QStringLiteral("side_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~SideConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(_name);
    }
    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(_name, false));
        const bool ok = q.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return ok;
    }

private:
    QString _name;
};

}  // namespace rectest
