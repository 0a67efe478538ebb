#include "networkapi_server.h"

#include <memory>

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include "accountguardapi.h"
#include "globals.h"
#include "networkapi_params.h"
#include "parametermanager.h"
#include "recordsinkapi.h"
#include "remotewindowapi.h"
#include "systemactions.h"

Q_DECLARE_LOGGING_CATEGORY(lcRemoteApi)

namespace {

const QString kTimeFormat = QString::fromLatin1(NetworkApiParams::kTimeFormat);
// The record log keeps date and time apart, the time with dots.
const QString kRecordStampFormat = QStringLiteral("yyyy-MM-dd hh.mm.ss");
const QString kAll = QStringLiteral("all");

}  // namespace

void NetWorkApi_Server::httpapi__get_records(const CTask_FormData_Mongoose& formdata)
{
    const QJsonObject& body = formdata.tfmdata.json;
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();

    const QDateTime start = NetworkApiParams::readTimeText(body.value(QStringLiteral("datetime_start")));
    const QDateTime end = NetworkApiParams::readTimeText(body.value(QStringLiteral("datetime_end")));
    if (!start.isValid() || !end.isValid()) {
        reply.tfmdata.json = errorObject(QStringLiteral("错误的时间格式"));
        reactor->finishWorkAction(reply);
        return;
    }
    if (start.secsTo(end) > kMaxRecordDays * 24 * 3600) {
        reply.tfmdata.json = errorObject(QStringLiteral("参数错误"));
        reactor->finishWorkAction(reply);
        return;
    }

    // Every value is bound: a client's text never becomes part of the statement.
    QString statement = QStringLiteral(
        "SELECT * FROM RECORD WHERE (date || ' ' || recordtime) BETWEEN ? AND ?");
    QVariantList values{start.toString(kRecordStampFormat), end.toString(kRecordStampFormat)};
    if (body.contains(QStringLiteral("recordtype"))) {
        const QString type = body.value(QStringLiteral("recordtype")).toString();
        if (type != kAll) {
            statement += QStringLiteral(" AND recordtype = ?");
            values.append(type);
        }
    }
    if (body.contains(QStringLiteral("operator"))) {
        QString role = body.value(QStringLiteral("operator")).toString();
        if (role != kAll) {
            // Records made while nobody was logged in carry the not-logged-in text.
            if (role.isEmpty())
                role = AccountGuardApi::notLoggedInText();
            statement += QStringLiteral(" AND recordpassword = ?");
            // Bound as '' rather than NULL, as the record log stores it.
            values.append(role.isNull() ? QStringLiteral("") : role);
        }
    }
    // One row beyond the cap tells that there are more.
    statement += QStringLiteral(" LIMIT ?;");
    values.append(kMaxRecordRows + 1);

    // A search may walk the whole log: it runs with a connection of its own
    // on the API's read pool, so the screens go on meanwhile. Searches wait
    // there for their turn, none is refused: each connection has one request
    // at a time, so the engine's connection cap bounds how many wait. The
    // turns go round the addresses: one host's heap of searches never holds
    // up another's.
    ParameterManager* parameters = ParameterManager::getInstance();
    const QString database = parameters ? parameters->dbRecord.databaseName() : QString();
    QSharedPointer<HttpReactor_MG> engine = reactor;
    _readTurns.run(formdata.ip, [engine, reply, database, statement, values]() mutable {
        if (engine->dropIfAbandoned(reply.connection))
            return;  // its client is gone: no search for nobody
        reply.tfmdata.json = searchRecords(database, statement, values);
        engine->finishWorkAction(reply);
    });
}

QJsonObject NetWorkApi_Server::searchRecords(const QString& database, const QString& statement,
                                             const QVariantList& values)
{
    static QAtomicInteger<quint64> serial;
    const QString name = QStringLiteral("dbRecordSearch_%1").arg(serial.fetchAndAddRelaxed(1));
    QJsonObject answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        // Read only, and a writer in the middle of its commit is waited for.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        QSqlQuery query(db);
        bool ran = !database.isEmpty() && db.open() && query.prepare(statement);
        if (ran) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            ran = query.exec();
        }
        if (!ran) {
            const QString error = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
            qCWarning(lcRemoteApi).noquote() << "查询失败：" << error;
            answer = errorObject(QStringLiteral("查询指令执行失败："));
        } else {
            QJsonArray rows;
            const QSqlRecord columns = query.record();
            const int dateColumn = columns.indexOf(QStringLiteral("date"));
            const int timeColumn = columns.indexOf(QStringLiteral("recordtime"));
            const int roleColumn = columns.indexOf(QStringLiteral("recordpassword"));
            const int remarksColumn = columns.indexOf(QStringLiteral("remarks"));
            const int typeColumn = columns.indexOf(QStringLiteral("recordtype"));
            bool more = false;
            while (query.next()) {
                if (rows.size() == kMaxRecordRows) {
                    more = true;
                    break;
                }
                const QDateTime stamp = QDateTime::fromString(query.value(dateColumn).toString() +
                                                                  QLatin1Char(' ') +
                                                                  query.value(timeColumn).toString(),
                                                              kRecordStampFormat);
                rows.append(QJsonArray{stamp.isValid() ? stamp.toString(kTimeFormat) : QString(),
                                       query.value(roleColumn).toString(),
                                       query.value(remarksColumn).toString(),
                                       query.value(typeColumn).toString()});
            }
            answer.insert(QStringLiteral("record"), rows);
            // The first kMaxRecordRows rows only; the client asks again from the last one's time.
            if (more)
                answer.insert(QStringLiteral("truncated"), true);
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_records()
{
    registerRoute(QStringLiteral("/v18/http/get_records"), &NetWorkApi_Server::httpapi__get_records,
                  kStationRoute);
}

void NetWorkApi_Server::httpapi__set_clear_curcount(const CTask_FormData_Mongoose& formdata)
{
    // The station's one clear: counters, file, the PLC's registers and the
    // record, done before the answer.
    if (RemoteWindowApi* window = RemoteWindowApi::instance()) {
        window->clearCounts(QStringLiteral("API: 清除计数"), QStringLiteral("API"));
    } else {
        // A server without the station (tools, tests): there is no file
        // and no register bank to clear.
        clearCounters();
        if (RecordSinkApi* records = RecordSinkApi::instance())
            records->InsertRecord(QStringLiteral("API: 清除计数"), QStringLiteral("API"));
    }

    // No access-control headers, as for every route that changes the station.
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.tfmdata.json = QJsonObject();
    // The snapshot shows the zeros before the client can ask for them, even
    // while the rest of this batch keeps the thread busy.
    publishStationState();
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__set_clear_curcount()
{
    registerRoute(QStringLiteral("/v18/http/set_clear_curcount"),
                  &NetWorkApi_Server::httpapi__set_clear_curcount, kStationChange);
}

namespace {

// Keeps a changing route's URL marked until its answer, when the answer comes
// from another thread after the handler returned; holds the engine, so the
// mark always goes before it.
struct HeldMark
{
    HeldMark(QSharedPointer<HttpReactor_MG> engine, const CTask_FormData_Mongoose& request)
        : engine(std::move(engine)), mark(this->engine.data(), request)
    {
    }
    QSharedPointer<HttpReactor_MG> engine;
    CLimit_List_WorkingUrl mark;
};

}  // namespace

void NetWorkApi_Server::httpapi__set_localclock(const CTask_FormData_Mongoose& formdata)
{
    const QJsonObject& body = formdata.tfmdata.json;
    // No access-control headers: a web page of another origin may not set the clock.
    CTask_FormData_Mongoose reply = callback_inherit(formdata);

    const QDateTime time = NetworkApiParams::readTimeText(body.value(QStringLiteral("datetime")));
    if (!time.isValid()) {
        reply.tfmdata.json = QJsonObject{{QStringLiteral("result"), QStringLiteral("时间格式错误")}};
        reactor->finishWorkAction(reply);
        return;
    }
    // "date" and "hwclock" may each take their whole time limit: they run
    // on the clock's thread while the screen goes on, and the route stays
    // marked until the answer. The clock is set as a parsed date-time, never
    // as the client's text; success is claimed only when the system took it.
    // The record and the answer come on the server's thread, like every
    // record of the API.
    auto held = std::make_shared<HeldMark>(reactor, formdata);
    SystemActions::changeClockOffThread(time, this, [this, reply, time, held](SystemActions::ClockSet set) mutable {
        QString result = QStringLiteral("success");
        if (set == SystemActions::ClockSet::NotSet)
            result = QStringLiteral("时间设置失败");
        else if (set == SystemActions::ClockSet::SystemOnly)
            result = QString::fromUtf8(kClockNotSavedText);
        // The clock has moved in both other cases.
        if (set != SystemActions::ClockSet::NotSet) {
            if (RecordSinkApi* records = RecordSinkApi::instance())
                records->InsertRecord(QStringLiteral("API: 修改系统时间,") + time.toString(kTimeFormat),
                                      QStringLiteral("API"));
        }
        reply.tfmdata.json = QJsonObject{{QStringLiteral("result"), result}};
        held->engine->finishWorkAction(reply);
    });
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__set_localclock()
{
    registerRoute(QStringLiteral("/v18/http/set_localclock"),
                  &NetWorkApi_Server::httpapi__set_localclock, kStationChange);
}
