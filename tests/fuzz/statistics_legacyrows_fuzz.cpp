// Feeds arbitrary rows of the older statistics form (one row per camera and
// detection, "C<camera>_D<detection>" with the 24 OK and the 24 NG counts as
// text) to the legacy reader and the migration. The first two bytes choose
// the number of cameras and detections (0 to 8); then one row per line:
// name, "|", value1, "|", value2. Nothing may crash; every count list must
// hold 24 slots of counts not below zero; the migrated day must read back to
// the counts that were read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include "globals.h"
#include "resstatistics.h"
#include "statisticsfiles.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\nleak:libQt5Sql.so\nleak:qsqlite\n";
}

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkDetect(const CountDetect& d)
{
    check(d.OK.size() == 24 && d.NG.size() == 24);
    for (int i = 0; i < 24; ++i)
        check(d.OK.at(i) >= 0 && d.NG.at(i) >= 0);
}

void checkCamera(const CountCamera& c, int detections)
{
    check(c.data.size() == detections);
    for (const CountDetect& d : c.data)
        checkDetect(d);
    checkDetect(c.cycle);
}

bool sameCounts(const CountDetect& a, const CountDetect& b)
{
    return a.OK == b.OK && a.NG == b.NG;
}

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// One in-memory database for the whole run; every input empties it.
QSqlDatabase& database()
{
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-legacy"));
        d.setDatabaseName(QStringLiteral(":memory:"));
        check(d.open());
        QSqlQuery q(d);
        check(q.exec(QStringLiteral("CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, "
                                    "value2 TEXT NOT NULL )")));
        return d;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static const auto previous = qInstallMessageHandler(ignoreMessages);
    (void)previous;
    if (size < 2)
        return 0;
    numCamera = data[0] % 9;
    gDNum = data[1] % 9;

    QSqlQuery query(database());
    check(query.exec(QStringLiteral("DELETE FROM resstatistics")));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), static_cast<int>(size - 2));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('|'));
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO resstatistics VALUES (?, ?, ?)"));
        query.addBindValue(parts.value(0));
        query.addBindValue(parts.value(1, QStringLiteral("")));
        query.addBindValue(parts.value(2, QStringLiteral("")));
        query.exec();
    }

    CountGroup group;
    ResStatisticsParam::initStuCountGroup(group, QStringLiteral("default"));
    check(ResStatisticsDatabase::loadCountFromJson(group, query));
    check(group.groupName == QStringLiteral("default"));
    check(group.datas.size() == numCamera);
    for (const CountCamera& camera : group.datas)
        checkCamera(camera, gDNum);
    checkCamera(group.total, gDNum);

    // The migrated day, read back through the day's JSON form.
    const QJsonObject day = statisticsfiles::legacyDay(query, QStringLiteral("2024-05-01"), QStringLiteral("g"));
    CountGroupList list;
    ResStatisticsParam::StuCountFromJson(list, day);
    check(list.date == QStringLiteral("2024-05-01") && list.groups.size() == 1);
    const CountGroup& back = list.groups.first();
    check(back.groupName == QStringLiteral("g") && back.datas.size() == group.datas.size());
    for (int c = 0; c < back.datas.size(); ++c) {
        check(back.datas.at(c).data.size() == gDNum);
        for (int d = 0; d < gDNum; ++d)
            check(sameCounts(back.datas.at(c).data.at(d), group.datas.at(c).data.at(d)));
        check(sameCounts(back.datas.at(c).cycle, group.datas.at(c).cycle));
    }
    check(sameCounts(back.total.cycle, group.total.cycle));
    return 0;
}
