/*
 * Handles the answer to one push to an application peer. A response counts only when its uuid
 * matches the object's "uuid" property; its round trip since "create-time" and the peer's reported
 * receive and parse times are then logged, and the object deletes itself. A single-shot timer
 * started in the constructor deletes it after kLifeMs if no matching answer comes.
 */
#include "tcp_push2app.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

Q_LOGGING_CATEGORY(lcRemotePush, "quarnel.remote.push")

Tcp_Push2APP::Tcp_Push2APP() : HttpManager(QVXT_CLIENT)
{
    pending = false;
    lifeTimer = new QTimer(this);
    lifeTimer->setSingleShot(true);
    // deleteLater defers the deletion to the event loop, so the timeout never destroys the object
    // in the middle of a running slot.
    connect(lifeTimer, &QTimer::timeout, this, &QObject::deleteLater);
    lifeTimer->start(kLifeMs);
    pending = true;
}

Tcp_Push2APP::~Tcp_Push2APP()
{
    pending = false;
}

void Tcp_Push2APP::SlotRecvResponse(CTask_FormData task, bool)
{
    if (task.uuid != property("uuid").toString())
        return;
    const qint64 allTime = QDateTime::currentMSecsSinceEpoch() - property("create-time").toLongLong();

    // -1 in the log marks a time the peer did not report, including a "result" that is no object.
    int recv = -1;
    int parse = -1;
    const QJsonValue result = task.json.value(QStringLiteral("result"));
    if (result.isObject()) {
        const QJsonObject timing = result.toObject();
        if (timing.contains(QStringLiteral("recv_time")))
            recv = timing.value(QStringLiteral("recv_time")).toInt();
        if (timing.contains(QStringLiteral("analysis_time")))
            parse = timing.value(QStringLiteral("analysis_time")).toInt();
    }
    qCInfo(lcRemotePush).noquote() << "[POST_2_APP] -" << property("type").toString() << ": all-time(ms):" << allTime
                                   << "app-recv(ms):" << recv << "app-parse(ms):" << parse;
    deleteLater();
    pending = false;
}

void Tcp_Push2APP::SlotRecvRequest(CTask_FormData) {}
