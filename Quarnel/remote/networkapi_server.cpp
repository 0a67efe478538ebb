#include "networkapi_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>

#include "globals.h"
#include "networkhubapi.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "stationsettings.h"

Q_LOGGING_CATEGORY(lcRemoteApi, "quarnel.remote.api")

const char* const NetWorkApi_Server::kNoHubText = "应用程序出错";
const char* const NetWorkApi_Server::kApiOffText = "未启用API服务";

namespace {

const QString kSubscriber = QStringLiteral("subscriber");
const QString kSubscriberGroups = QStringLiteral("subscriber_groups");
const QString kTopicInfo = QStringLiteral("detected_info");
const QString kTopicPicture = QStringLiteral("detected_picture");
const QString kPathInfo = QStringLiteral("/v18/http/post_detected_info");
const QString kPathPicture = QStringLiteral("/v18/http/post_detected_picture");

// Only a dotted IPv4 address in its plain form: the key joins address, port
// and topic with ";", and a push must not be aimed at a host name.
bool isPlainIpv4(const QString& text)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == text;
}

QNetworkRequest pushRequest(const Skt_Session& to, const QString& path, const QString& businessId,
                            const QByteArray& contentType, int bodySize)
{
    QUrl url(QStringLiteral("http://%1:%2%3").arg(to.ip).arg(to.port).arg(path));
    QNetworkRequest request;
    request.setUrl(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodySize);
    request.setHeader(QNetworkRequest::UserAgentHeader, businessId);
    request.setRawHeader("Device-ID", gDeviceID.toUtf8());
    return request;
}

}  // namespace

NetWorkApi_Server::NetWorkApi_Server(HttpBusiness_MG_Config config, NetworkHubApi* context,
                                     QObject* parent)
    : HttpBusiness_MG(config, parent)
    , context(context)
{
    // The publisher blocks its thread for as long as the server runs: it
    // gets a pool of its own so the global pool keeps its threads.
    publisherPool.setMaxThreadCount(1);
    publisherPool.setExpiryTimeout(-1);
    connect(&pushTimer, &QTimer::timeout, this, &NetWorkApi_Server::send_detected_info);
}

NetWorkApi_Server::~NetWorkApi_Server()
{
    // No worker may enter a handler of a server that is going.
    reactor->stopEngine();
    stopPublisher();
}

HttpBusiness_MG_Config NetWorkApi_Server::configFromSettings(const StationSettings& settings)
{
    const QString text = settings.httpAddress();
    HttpBusiness_MG_Config config;
    config.address = text.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(text);
    config.port = quint16(settings.httpPort());
    config.max_recvdatas = HttpReactor_MG::kDefaultMaxRecvDatas;
    config.config_flag = true;
    config.cachefile_path = defaultCacheFolder();
    return config;
}

bool NetWorkApi_Server::init()
{
    if (!context) {
        qCWarning(lcRemoteApi) << "init" << "QVX_NETMN *context is Null";
        return false;
    }
    const bool listening = start();
    if (!listening)
        qCWarning(lcRemoteApi) << "init" << "the API does not listen on" << address.toString() << port;

    {
        QMutexLocker lock(&subscriberLock);
        if (subscriberSettings)
            subscriberSettings->deleteLater();
        // A relative workspace lies in the program folder.
        const QString file = QDir(PlatformPaths::programDir()).filePath(context->workspace()
                                                                         + QStringLiteral("subscriber.ini"));
        subscriberSettings = new QSettings(file, QSettings::IniFormat, this);
        subscriberMap = subscriberSettings->value(kSubscriberGroups).toMap();
    }

    pushTimer.setInterval(1000);
    pushTimer.setSingleShot(true);

    stopPublisher();
    publisherRunning = true;
    publisher = QtConcurrent::run(&publisherPool, this, &NetWorkApi_Server::do_publish_thread);
    return listening;
}

void NetWorkApi_Server::stopPublisher()
{
    {
        // Under the lock, so the publisher cannot miss the wake between its
        // test of the flag and its wait.
        QMutexLocker lock(&queueLock);
        publisherRunning = false;
        queueCondition.wakeAll();
    }
    publisher.waitForFinished();
}

void NetWorkApi_Server::httpapi__subscriber_baseinfo(const CTask_FormData_Mongoose& formdata)
{
    const QJsonObject& body = formdata.tfmdata.json;
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    if (!body.contains(kSubscriber)) {
        // Answered, so the client is not left waiting for nothing.
        reply.tfmdata.json = QJsonObject{{QStringLiteral("errorstring"), QStringLiteral("参数错误")}};
        reactor->finishWorkAction(reply);
        return;
    }
    QJsonArray keys;
    {
        QMutexLocker lock(&subscriberLock);
        acceptSubscriptions(body, StationClock::currentMSecsSinceEpoch(), &subscriberMap);
        saveSubscribersLocked();
        // Drops the expired entries (and saves again).
        subscribersLocked(QString());
        for (auto it = subscriberMap.cbegin(); it != subscriberMap.cend(); ++it)
            keys.append(it.key());
    }
    reply.tfmdata.json = QJsonObject{{QStringLiteral("subscribe_result"), keys}};
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__subscriber_baseinfo()
{
    registerRoute(QStringLiteral("/v18/http/subscriber_baseinfo"),
                  &NetWorkApi_Server::httpapi__subscriber_baseinfo, kStationRoute);
}

bool NetWorkApi_Server::acceptSubscriptions(const QJsonObject& body, qint64 nowMs, QVariantMap* map)
{
    if (!body.contains(kSubscriber))
        return false;
    const QJsonArray list = body.value(kSubscriber).toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QStringLiteral("subscriber_ip")) ||
            !entry.contains(QStringLiteral("subscriber_port")))
            continue;
        const QString ip = entry.value(QStringLiteral("subscriber_ip")).toString();
        const int port = entry.value(QStringLiteral("subscriber_port")).toInt(0);
        const QString topic = entry.value(QStringLiteral("subscriber_topic")).toString();
        if (!isPlainIpv4(ip) || port < 1 || port > 65535)
            continue;
        if (!topic.contains(kTopicInfo) && !topic.contains(kTopicPicture))
            continue;
        map->insert(ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic,
                    QVariant(nowMs));
    }
    return true;
}

QList<Skt_Session> NetWorkApi_Server::liveSubscribers(QVariantMap* map, const QString& topic,
                                                      qint64 nowMs)
{
    QList<Skt_Session> live;
    for (auto it = map->begin(); it != map->end();) {
        const qint64 age = nowMs - it.value().toLongLong();
        if (age > kSubscriptionLifeMs) {
            it = map->erase(it);
            continue;
        }
        const QStringList parts = it.key().split(QLatin1Char(';'));
        if (parts.size() == 3 && parts.at(2) == topic && !parts.at(0).isEmpty()) {
            bool isNumber = false;
            int port = parts.at(1).toInt(&isNumber);
            if (!isNumber)
                port = 0;
            if (port != -1)
                live.append(Skt_Session{parts.at(0), port});
        }
        ++it;
    }
    return live;
}

QList<Skt_Session> NetWorkApi_Server::getSubscriber_FromTopic(const QString& topic)
{
    QMutexLocker lock(&subscriberLock);
    return subscribersLocked(topic);
}

QList<Skt_Session> NetWorkApi_Server::subscribersLocked(const QString& topic)
{
    if (!context || !context->device_workapifunc())
        return QList<Skt_Session>();
    const int before = subscriberMap.size();
    const QList<Skt_Session> live =
        liveSubscribers(&subscriberMap, topic, StationClock::currentMSecsSinceEpoch());
    if (subscriberMap.size() == before)
        return live;
    if (QThread::currentThread() == thread()) {
        saveSubscribersLocked();
    } else {
        // The settings object posts its own flush to the server's thread;
        // it is used there only, so that flush never meets a save here.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QMutexLocker lock(&subscriberLock);
                saveSubscribersLocked();
            },
            Qt::QueuedConnection);
    }
    return live;
}

void NetWorkApi_Server::saveSubscribersLocked()
{
    if (!subscriberSettings)
        return;
    subscriberSettings->setValue(kSubscriberGroups, subscriberMap);
    subscriberSettings->sync();
}

void NetWorkApi_Server::finish_PeriodRecord()
{
    if (!context) {
        qCWarning(lcRemoteApi) << "finish_PeriodRecord" << "QVX_NETMN *context is Null";
        return;
    }
    if (QThread::currentThread() != thread()) {
        // The timer belongs to the server's thread.
        QMetaObject::invokeMethod(this, [this] { finish_PeriodRecord(); }, Qt::QueuedConnection);
        return;
    }
    if (context->device_workapifunc() && !pushTimer.isActive())
        pushTimer.start(kResultPushDelayMs);
}

void NetWorkApi_Server::send_detected_info_delay(int delayMs)
{
    pushTimer.setSingleShot(true);
    pushTimer.start(delayMs);
}

void NetWorkApi_Server::send_detected_info()
{
    if (!context || !context->device_workapifunc())
        return;
    QString businessId;
    const QJsonObject info = context->lastDetectInfo(&businessId);
    if (info.isEmpty())
        return;
    const QByteArray body = QJsonDocument(info).toJson(QJsonDocument::Compact);
    for (const Skt_Session& to : getSubscriber_FromTopic(kTopicInfo)) {
        QNetworkRequest request =
            pushRequest(to, kPathInfo, businessId, QByteArrayLiteral("application/json"), body.size());
        QUrl url = request.url();
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("business_id"), businessId);
        url.setQuery(query);
        request.setUrl(url);
        enqueue(request, body);
    }
}

void NetWorkApi_Server::send_picture_result(sRequestPictureInfo info)
{
    QFile file(info.picture_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray body = file.readAll();
    if (body.isEmpty())
        return;
    const QString queryText =
        QStringLiteral("camera_index=%1&detect_index=%2&camera_result=%3&picture_name=%4&business_id=%5")
            .arg(info.camera_index)
            .arg(info.detect_index)
            .arg(info.camera_result ? 1 : 0)
            .arg(QFileInfo(info.picture_path).fileName(), info.business_id);
    for (const Skt_Session& to : getSubscriber_FromTopic(kTopicPicture)) {
        QNetworkRequest request =
            pushRequest(to, kPathPicture, info.business_id, QByteArrayLiteral("image/jpeg"), body.size());
        QUrl url = request.url();
        url.setQuery(queryText, QUrl::TolerantMode);
        request.setUrl(url);
        enqueue(request, body);
    }
}

void NetWorkApi_Server::enqueue(const QNetworkRequest& request, const QByteArray& body)
{
    QMutexLocker lock(&queueLock);
    if (requestQueue.size() < kMaxQueuedPushes)
        requestQueue.append(sRequestContent{request, body});
    queueCondition.wakeOne();
}

int NetWorkApi_Server::queuedPushes() const
{
    QMutexLocker lock(&queueLock);
    return requestQueue.size();
}

void NetWorkApi_Server::do_publish_thread()
{
    networkAccess.reset(new QNetworkAccessManager);
    // Pushes go straight to the subscriber's address.
    networkAccess->setProxy(QNetworkProxy::NoProxy);
    int running = 0;  // replies not finished, also those left in the background
    for (;;) {
        sRequestContent item;
        {
            QMutexLocker lock(&queueLock);
            if (!publisherRunning)
                break;
            if (requestQueue.isEmpty()) {
                queueCondition.wait(&queueLock);
                if (requestQueue.isEmpty() || !publisherRunning)
                    continue;
            }
            item = requestQueue.takeFirst();
        }

        QPointer<QNetworkReply> reply = networkAccess->post(item.request, item.body);
        ++running;
        connect(reply.data(), &QNetworkReply::finished, reply.data(), [reply, &running] {
            --running;
            if (reply->error() != QNetworkReply::NoError)
                qCDebug(lcRemoteApi) << "上传失败:" << reply->errorString();
            reply->deleteLater();
        });

        // At most about 1.2 s per push; a reply still running then finishes
        // in the background while the next one goes out.
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(100);
        int countdown = 10;
        connect(&tick, &QTimer::timeout, &loop, [&] {
            const int taken = countdown--;
            if (taken < 0 || !reply || reply->isFinished())
                loop.quit();
        });
        tick.start();
        loop.exec();
        tick.stop();
        // On a kept connection the body, written after the head, waits for
        // the subscriber's delayed acknowledgement (about 40 ms a push); a
        // fresh connection sends both at once. Clearing would also end the
        // replies still running, so only when there are none.
        if (running == 0)
            networkAccess->clearConnectionCache();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The manager and its replies belong to this thread.
    networkAccess.reset();
}

CTask_FormData_Mongoose NetWorkApi_Server::callback_inherit(const CTask_FormData_Mongoose& request) const
{
    CTask_FormData_Mongoose reply;
    reply.inherit(request);
    reply.tfmdata.device_id = gDeviceID;
    return reply;
}

void NetWorkApi_Server::insertRoute(const QString& path, unsigned flags, RouteWork work)
{
    reactor->map_urlfunc.insert(path, [this, flags, work](const CTask_FormData_Mongoose& request) {
        enterRoute(flags, work, request);
    });
}

void NetWorkApi_Server::enterRoute(unsigned flags, const RouteWork& work,
                                   const CTask_FormData_Mongoose& request)
{
    if ((flags & RouteOnGuiThread) && QThread::currentThread() != thread()) {
        // The worker is free at once; the copy is served from this object's event loop.
        QMetaObject::invokeMethod(
            this, [this, flags, work, request] { enterRoute(flags, work, request); },
            Qt::QueuedConnection);
        return;
    }
    CLimit_List_WorkingUrl guard(reactor.data(), request.tfmdata.uri);
    if (flags & RouteNeedsApi) {
        if (!context) {
            reactor->finishWorkAction_ParamError(request, 403, QString::fromUtf8(kNoHubText));
            return;
        }
        if (!context->device_workapifunc()) {
            reactor->finishWorkAction_ParamError(request, 403, QString::fromUtf8(kApiOffText));
            return;
        }
    }
    work(request);
}
