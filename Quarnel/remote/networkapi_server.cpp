#include "networkapi_server.h"

#include <algorithm>
#include <optional>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QVector>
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

// The map key of one element of a subscription list, empty when the element
// is skipped: no IPv4 address, a port outside 1-65535 or no push topic.
QString subscriptionKey(const QJsonValue& value)
{
    const QJsonObject entry = value.toObject();
    if (!entry.contains(QStringLiteral("subscriber_ip")) || !entry.contains(QStringLiteral("subscriber_port")))
        return QString();
    const QString ip = entry.value(QStringLiteral("subscriber_ip")).toString();
    const int port = entry.value(QStringLiteral("subscriber_port")).toInt(0);
    const QString topic = entry.value(QStringLiteral("subscriber_topic")).toString();
    if (!isPlainIpv4(ip) || port < 1 || port > 65535)
        return QString();
    if (!topic.contains(kTopicInfo) && !topic.contains(kTopicPicture))
        return QString();
    return ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic;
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
    // Record searches: one at a time, each with its own connection.
    _recordPool.setMaxThreadCount(1);
    connect(&pushTimer, &QTimer::timeout, this, &NetWorkApi_Server::send_detected_info);
}

NetWorkApi_Server::~NetWorkApi_Server()
{
    // No worker may enter a handler of a server that is going.
    reactor->stopEngine();
    stopPublisher();
    _recordPool.waitForDone();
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
        // A file from before the caps may hold more.
        const int stored = subscriberMap.size();
        keepNewestSubscriptions(&subscriberMap, QStringList(), 0);
        if (subscriberMap.size() != stored)
            saveSubscribersLocked();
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
        reply.tfmdata.json = errorObject(QStringLiteral("参数错误"));
        reactor->finishWorkAction(reply);
        return;
    }
    QJsonArray keys;
    {
        QMutexLocker lock(&subscriberLock);
        keepNewestSubscriptions(&subscriberMap, newestSubscriptions(body),
                                StationClock::currentMSecsSinceEpoch());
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
                  &NetWorkApi_Server::httpapi__subscriber_baseinfo, kStationChange);
}

bool NetWorkApi_Server::acceptSubscriptions(const QJsonObject& body, qint64 nowMs, QVariantMap* map)
{
    if (!body.contains(kSubscriber))
        return false;
    const QJsonArray list = body.value(kSubscriber).toArray();
    for (const QJsonValue& value : list) {
        const QString key = subscriptionKey(value);
        if (!key.isEmpty())
            map->insert(key, QVariant(nowMs));
    }
    return true;
}

QStringList NetWorkApi_Server::newestSubscriptions(const QJsonObject& body)
{
    // Later elements are the newer ones. Only what can stay is collected, so
    // a list of any length costs no more than one look at each element.
    const QJsonArray list = body.value(kSubscriber).toArray();
    QStringList keys;
    QHash<QString, int> perAddress;
    for (int i = list.size() - 1; i >= 0 && keys.size() < kMaxSubscriptions; --i) {
        const QString key = subscriptionKey(list.at(i));
        if (key.isEmpty() || keys.contains(key))
            continue;
        int& count = perAddress[key.section(QLatin1Char(';'), 0, 0)];
        if (count >= kMaxSubscriptionsPerAddress)
            continue;
        ++count;
        keys.prepend(key);
    }
    return keys;
}

void NetWorkApi_Server::keepNewestSubscriptions(QVariantMap* map, const QStringList& fresh, qint64 nowMs)
{
    for (const QString& key : fresh)
        map->insert(key, QVariant(nowMs));
    // Oldest first: the others by their last subscription, then this request's.
    QVector<QPair<qint64, QString>> older;
    for (auto it = map->cbegin(); it != map->cend(); ++it)
        if (!fresh.contains(it.key()))
            older.append({it.value().toLongLong(), it.key()});
    std::stable_sort(older.begin(), older.end(),
                     [](const QPair<qint64, QString>& a, const QPair<qint64, QString>& b) {
                         return a.first < b.first;
                     });
    QStringList order;
    order.reserve(older.size() + fresh.size());
    for (const auto& entry : older)
        order.append(entry.second);
    order.append(fresh);
    QHash<QString, int> perAddress;
    int kept = 0;
    for (int i = order.size() - 1; i >= 0; --i) {
        const QString& key = order.at(i);
        int& count = perAddress[key.section(QLatin1Char(';'), 0, 0)];
        if (kept < kMaxSubscriptions && count < kMaxSubscriptionsPerAddress) {
            ++kept;
            ++count;
        } else {
            map->remove(key);
        }
    }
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

qint64 NetWorkApi_Server::queuedPushBytes() const
{
    QMutexLocker lock(&queueLock);
    qint64 bytes = 0;
    for (const sRequestContent& item : requestQueue)
        bytes += item.body.size();
    return bytes;
}

void NetWorkApi_Server::setPushWait(int ms)
{
    _pushWaitMs = ms;
}

void NetWorkApi_Server::do_publish_thread()
{
    networkAccess.reset(new QNetworkAccessManager);
    // Pushes go straight to the subscriber's address.
    networkAccess->setProxy(QNetworkProxy::NoProxy);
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
        const qint64 bodySize = item.body.size();
        item = sRequestContent();  // the reply holds the body while it runs
        ++_pushesAlive;
        _pushBytesAlive += bodySize;
        connect(reply.data(), &QNetworkReply::finished, reply.data(), [this, reply, bodySize] {
            --_pushesAlive;
            _pushBytesAlive -= bodySize;
            if (reply->error() != QNetworkReply::NoError)
                qCDebug(lcRemoteApi) << "上传失败:" << reply->errorString();
            reply->deleteLater();
        });

        // At most about 1.2 s per push. A subscriber that does not answer by
        // then (or stopped reading) loses the push: were the reply left
        // running, its body would stay with it for as long as the peer stalls.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            deadline.start(_pushWaitMs.load());
            loop.exec();
        }
        if (reply && !reply->isFinished())
            reply->abort();
        // On a kept connection the body, written after the head, waits for
        // the subscriber's delayed acknowledgement (about 40 ms a push); a
        // fresh connection sends both at once. No reply runs any more here.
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

QJsonObject NetWorkApi_Server::errorObject(const QString& text)
{
    return QJsonObject{{QStringLiteral("errorstring"), text}};
}

void NetWorkApi_Server::insertRoute(const QString& path, unsigned flags, RouteWork work)
{
    reactor->map_urladmission.insert(path, (flags & RouteChangesStation)
                                               ? HttpReactor_MG::UrlAdmission::Changing
                                               : HttpReactor_MG::UrlAdmission::Shared);
    // A read that continues on the server's thread only passes the request
    // on: the poll thread does that itself, without waking a worker first.
    if ((flags & RouteOnGuiThread) && !(flags & RouteChangesStation))
        reactor->map_urldispatch.insert(path, HttpReactor_MG::UrlDispatch::PollThread);
    else
        reactor->map_urldispatch.remove(path);
    // Shared, so a request waiting for the server's thread holds it without a copy.
    const SharedWork shared = std::make_shared<const RouteWork>(std::move(work));
    reactor->map_urlfunc.insert(path, [this, flags, shared](const CTask_FormData_Mongoose& request) {
        enterRoute(flags, shared, request);
    });
}

void NetWorkApi_Server::enterRoute(unsigned flags, const SharedWork& work,
                                   const CTask_FormData_Mongoose& request)
{
    if ((flags & RouteOnGuiThread) && QThread::currentThread() != thread()) {
        // The worker is free at once. Requests gather while a call to this
        // object's thread is on its way; that one call serves them all, in
        // the order they came, each reading the state as it is then.
        QMutexLocker lock(&_waitingLock);
        _waitingRoutes.push_back(WaitingRoute{flags, work, request});
        if (_waitingPosted)
            return;
        _waitingPosted = true;
        lock.unlock();
        QMetaObject::invokeMethod(this, [this] { serveWaitingRoutes(); }, Qt::QueuedConnection);
        return;
    }
    // A change is marked from its admission; the guard ends that mark should
    // the handler return without an answer. Reads hold no mark.
    std::optional<CLimit_List_WorkingUrl> guard;
    if (flags & RouteChangesStation)
        guard.emplace(reactor.data(), request.tfmdata.uri);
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
    (*work)(request);
}

void NetWorkApi_Server::serveWaitingRoutes()
{
    std::vector<WaitingRoute> batch;
    {
        QMutexLocker lock(&_waitingLock);
        batch.swap(_waitingRoutes);
        _waitingPosted = false;
    }
    for (const WaitingRoute& waiting : batch)
        enterRoute(waiting.flags, waiting.work, waiting.request);
}
