#include "tcptaskformdata.h"

#include <QtCore/QStringList>

#include "stationclock.h"

// ---- TcpTsk_Info ------------------------------------------------------------

// The registry's sweep compares against the same clock, so records are
// stamped with it (tests move it forward to age a record).
TcpTsk_Info::TcpTsk_Info(const QString& uuid_)
    : create_timing(StationClock::currentMSecsSinceEpoch())
    , uuid(uuid_)
{
}

TcpTsk_Info::TcpTsk_Info(const TcpTsk_Info& other)
    : url(other.url)
    , create_timing(other.create_timing)
    , firstrecv_timing(other.firstrecv_timing)
    , finishrecv_timing(other.finishrecv_timing)
    , finishact_timing(other.finishact_timing)
    , recv_times(other.recv_times.loadRelaxed())
    , uuid(other.uuid)
    , recvpacklength(other.recvpacklength)
{
}

TcpTsk_Info& TcpTsk_Info::operator=(const TcpTsk_Info& other)
{
    if (this == &other)
        return *this;
    url = other.url;
    create_timing = other.create_timing;
    firstrecv_timing = other.firstrecv_timing;
    finishrecv_timing = other.finishrecv_timing;
    finishact_timing = other.finishact_timing;
    recv_times.storeRelaxed(other.recv_times.loadRelaxed());
    uuid = other.uuid;
    recvpacklength = other.recvpacklength;
    return *this;
}

QMap<QString, QVariant> TcpTsk_Info::getReportParam() const
{
    QMap<QString, QVariant> report;
    report.insert(QStringLiteral("_tsk_url"), url);
    report.insert(QStringLiteral("_tsk_create_timing"), static_cast<long long>(create_timing));
    report.insert(QStringLiteral("_tsk_firstrecv_timing"), static_cast<long long>(firstrecv_timing));
    report.insert(QStringLiteral("_tsk_finishrecv_timing"), static_cast<long long>(finishrecv_timing));
    report.insert(QStringLiteral("_tsk_finishact_timing"), static_cast<long long>(finishact_timing));
    report.insert(QStringLiteral("_tsk_recv_times"), static_cast<long long>(recv_times.loadRelaxed()));
    report.insert(QStringLiteral("_tsk_uuid"), uuid);
    report.insert(QStringLiteral("_tsk_recvpacklength"), recvpacklength);
    return report;
}

void TcpTsk_Info::tskup_chg_recvpacklength(QList<QVariant> values)
{
    // Only a value that really is an int counts; "123" as text does not.
    if (values.isEmpty() || values.first().userType() != QMetaType::Int)
        return;
    recvpacklength = values.first().toInt();
}

// ---- CTask_FormData ---------------------------------------------------------

// The one list of the record's fields (all but `tsk_infos` and its mutex):
// `apply(to, from)` for each, so that copy and move cannot miss one.
template <class From, class Apply>
void CTask_FormData::eachField(CTask_FormData& to, From& from, Apply apply)
{
    apply(to.peer_ip, from.peer_ip);
    apply(to.peer_port, from.peer_port);
    apply(to.method, from.method);
    apply(to.url, from.url);
    apply(to.uuid, from.uuid);
    apply(to.target_session, from.target_session);
    apply(to.content_type, from.content_type);
    apply(to.status, from.status);
    apply(to.code, from.code);
    apply(to.msg, from.msg);
    apply(to.device_id, from.device_id);
    apply(to.user_id, from.user_id);
    apply(to.query, from.query);
    apply(to.headers, from.headers);
    apply(to.body, from.body);
    apply(to.json, from.json);
    apply(to.variants, from.variants);
    apply(to.images, from.images);
    apply(to.blocks, from.blocks);
}

void CTask_FormData::copyFieldsFrom(const CTask_FormData& from)
{
    eachField(*this, from, [](auto& to, const auto& value) { to = value; });
}

CTask_FormData::CTask_FormData(const CTask_FormData& other)
{
    copyFieldsFrom(other);
    QMutexLocker locker(&other.tsk_mutex);
    tsk_infos = other.tsk_infos;
}

CTask_FormData::CTask_FormData(CTask_FormData&& other)
{
    eachField(*this, other, [](auto& to, auto& from) { to = std::move(from); });
    // The timing list stays with the source; another thread may still be
    // replacing it, so it is copied under the source's mutex.
    QMutexLocker locker(&other.tsk_mutex);
    tsk_infos = other.tsk_infos;
}

int CTask_FormData::getTaskPkgType() const
{
    if (!images.isEmpty())
        return 2;
    if (!blocks.isEmpty())
        return 3;
    if (!json.isEmpty())
        return 1;
    return 0;
}

QString CTask_FormData::getResponseFirstLine()
{
    if (!url.isEmpty()) {
        QStringList pieces;
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            QString value = it.value();
            value.remove(QLatin1Char('&'));
            value.remove(QLatin1Char('#'));
            value.remove(QLatin1Char('='));
            if (value.isEmpty())
                continue;
            pieces.append(it.key() + QLatin1Char('=') + value);
        }
        QString target = url;
        if (!pieces.isEmpty())
            target += QLatin1Char('?') + pieces.join(QLatin1Char('&'));
        return QStringLiteral("%1 %2 HTTP/1.1").arg(method, target);
    }

    if (status == 404) {
        msg = QStringLiteral("no found url");
        code = -1;
        return QStringLiteral("HTTP/1.1 %1 Not Found").arg(status);
    }
    if (status == 503) {
        msg = QStringLiteral("服务器忙碌中");
        code = -1;
        return QStringLiteral("HTTP/1.1 %1 Service Unavailable").arg(status);
    }
    return QStringLiteral("HTTP/1.1 %1 OK").arg(status);
}

void CTask_FormData::setTskInfos(CVariant<TcpTsk_Info>& box)
{
    // Record first, box second; values() holds the box's mutex only while
    // it copies, so the box is released before the record.
    QMutexLocker locker(&tsk_mutex);
    tsk_infos = box.values();
}

QList<TcpTsk_Info> CTask_FormData::tskInfos() const
{
    QMutexLocker locker(&tsk_mutex);
    return tsk_infos;
}
