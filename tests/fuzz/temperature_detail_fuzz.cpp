// Feeds one detection record to the temperature load as "RECORD.db" holds it.
// An input whose first line reads "date recordtime detect camera" gives those
// columns and the rest is the `detail` text; any other input is the `detail`
// of a record at 2024-03-05 12:00:00:000, detection 1, camera 1. The load
// must take exactly the "temperature" objects of a JSON array and key them
// "C:<camera>_D:<detect>_R:<roi>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include "temperaturedata.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

QSqlDatabase& database()
{
    static int argc = 1;
    static char name[] = "fuzz_temperature_detail";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        d.setDatabaseName(QStringLiteral(":memory:"));
        check(d.open());
        QSqlQuery q(d);
        check(q.exec(QStringLiteral(
            "CREATE TABLE DETECT_RECORD (date TEXT, recordtime TEXT, detect TEXT, camera TEXT, "
            "result TEXT, detail TEXT, remarks TEXT, uuid TEXT)")));
        check(q.exec(QStringLiteral("CREATE INDEX DETECT_RECORD_date ON DETECT_RECORD(date)")));
        return d;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto previous = qInstallMessageHandler(ignoreMessages);
    (void)previous;
    QSqlDatabase& db = database();

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QStringList row = {QStringLiteral("2024-03-05"), QStringLiteral("12:00:00:000"),
                       QStringLiteral("1"), QStringLiteral("1")};
    QByteArray detail = input;
    const int end = input.indexOf('\n');
    if (end >= 0) {
        const QStringList fields = QString::fromUtf8(input.left(end)).split(QLatin1Char(' '));
        if (fields.size() == 4) {
            row = fields;
            detail = input.mid(end + 1);
        }
    }

    QSqlQuery q(db);
    check(q.exec(QStringLiteral("DELETE FROM DETECT_RECORD")));
    check(q.prepare(QStringLiteral(
        "INSERT INTO DETECT_RECORD VALUES(?, ?, ?, ?, 'true', ?, '', '')")));
    for (const QString& field : row)
        q.addBindValue(field);
    q.addBindValue(QString::fromUtf8(detail));
    check(q.exec());

    struc_SearchCondition all;
    all.startTime = QDateTime(QDate(1, 1, 1), QTime(0, 0));
    all.endTime = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    const TemperatureSeries series = loadData(db, all);

    static const QRegularExpression key(QStringLiteral("^C:-?\\d+_D:-?\\d+_R:-?\\d+$"));
    int points = 0;
    for (auto it = series.cbegin(); it != series.cend(); ++it) {
        check(key.match(it.key()).hasMatch());
        check(!it.value().isEmpty());
        points += it.value().size();
    }

    // Whether the row fell in the range is the date's business; when it did,
    // every temperature object gave one point and nothing else did.
    if (!series.isEmpty()) {
        int temperatures = 0;
        for (const QJsonValue& v : QJsonDocument::fromJson(QString::fromUtf8(detail).toUtf8()).array())
            if (v.toObject().value(QLatin1String("funcType")).toString() == QLatin1String("temperature"))
                ++temperatures;
        check(points == temperatures);
    }
    return 0;
}
