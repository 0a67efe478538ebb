#pragma once

// Internal to the statistics library: the names, the lock and the connection
// handling shared by the statistics database and the production-count query.

#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

class QMutex;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcStatisticsDb)

namespace statisticsfiles {

constexpr const char* kLiveFile = "ResStatistics.db";
constexpr const char* kTemplateFile = "ResStatisticsNULL.db";
constexpr const char* kDayFolder = "ResStatistics";
constexpr const char* kTable = "resstatistics";
constexpr const char* kDayRow = "statisticsjson";
constexpr const char* kLiveBaseName = "ResStatistics";
constexpr int kSlots = 24;
// Index 8 names the group's total (as a camera) and the camera's cycle
// record (as a detection).
constexpr int kAggregateIndex = 8;

// `name` (one of the above) in the program folder.
QString programFile(const char* name);

// Held by every reader and writer of the live file and the day files, so a
// query never reads a file that the roll-over is replacing.
QMutex& lock();

// A connection of its own for one call: a name no other thread or call
// uses, opened on `path`; closed and removed when the object goes. Queries on
// it must be gone by then.
class Connection
{
public:
    Connection(const char* purpose, const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase& db() { return _db; }
    // Open, and SQLite can read it (a damaged file opens but fails here).
    bool isUsable();

private:
    QString _name;
    QSqlDatabase _db;
};

// The text after the last "/", cut before its last ".".
QString removeSuffix(const QString& path);
// "yyyy-MM-dd" (day file names come from it).
bool isDayName(const QString& date);

// Makes the table when it is missing; logs either way.
bool ensureTable(QSqlDatabase& db);
// value1 of the "statisticsjson" row, empty when there is none.
QString readDayText(QSqlQuery& query);
// The day of the older one-row-per-record form: one group, named
// `groupName`, dated `date`, with the given shift hours, in the JSON form of
// a day.
QJsonObject legacyDay(QSqlQuery& query, const QString& date, const QString& groupName,
                      int morningStart = 8, int nightStart = 20);

}  // namespace statisticsfiles
