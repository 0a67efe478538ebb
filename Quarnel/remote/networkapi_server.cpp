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
#include <QtNetwork/QHostInfo>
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
const char* const NetWorkApi_Server::kClockNotSavedText = "系统时间已修改，硬件时钟未保存";

namespace {

const QString kSubscriber = QStringLiteral("subscriber");
const QString kSubscriberGroups = QStringLiteral("subscriber_groups");
const QString kTopicInfo = QStringLiteral("detected_info");
const QString kTopicPicture = QStringLiteral("detected_picture");
const QString kPathInfo = QStringLiteral("/v18/http/post_detected_info");
const QString kPathPicture = QStringLiteral("/v18/http/post_detected_picture");

const QString kSubscriberOwners = QStringLiteral("subscriber_owners");

// The map key of one element of a subscription list asked from `requester`,
// empty when the element is skipped: no pushable address, a port outside
// 1-65535 or no push topic.
QString subscriptionKey(const QJsonValue& value, const QString& requester)
{
    const QJsonObject entry = value.toObject();
    if (!entry.contains(QStringLiteral("subscriber_ip")) || !entry.contains(QStringLiteral("subscriber_port")))
        return QString();
    const QString ip = entry.value(QStringLiteral("subscriber_ip")).toString();
    const int port = entry.value(QStringLiteral("subscriber_port")).toInt(0);
    const QString topic = entry.value(QStringLiteral("subscriber_topic")).toString();
    if (!NetWorkApi_Server::pushableAddress(ip, requester) || port < 1 || port > 65535)
        return QString();
    if (!topic.contains(kTopicInfo) && !topic.contains(kTopicPicture))
        return QString();
    return ip + QLatin1Char(';') + QString::number(port) + QLatin1Char(';') + topic;
}

QString subscriberAddress(const QString& key)
{
    return key.section(QLatin1Char(';'), 0, 0);
}

// The address that asked for `key`; a key from before owners were kept is
// its subscriber's own.
QString ownerOf(const QVariantMap& owners, const QString& key)
{
    const QString owner = owners.value(key).toString();
    return owner.isEmpty() ? subscriberAddress(key) : owner;
}

// A lane's key: one per subscriber address and port.
QString laneKey(const Skt_Session& to)
{
    return to.ip + QLatin1Char(':') + QString::number(to.port);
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
    // The pattern route of the engine's base is no route of the station.
    demo_route = false;
    // Until the routes are registered: no answer from a snapshot.
    storeStationSnapshot(std::make_shared<const StationSnapshot>());
    _readPool.setMaxThreadCount(kReadThreads);
    _picturePool.setMaxThreadCount(kPictureThreads);
    _subscriberWriter.setMaxThreadCount(1);
    connect(&pushTimer, &QTimer::timeout, this, &NetWorkApi_Server::send_detected_info);
}

NetWorkApi_Server::~NetWorkApi_Server()
{
    // No worker may enter a handler of a server that is going.
    reactor->stopEngine();
    stopPublisher();
    _readPool.waitForDone();
    _picturePool.waitForDone();
    _subscriberWriter.waitForDone();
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
    // Clients that use no token must name the station: by an address, its
    // host name or its device name.
    host_names = QStringList{QHostInfo::localHostName(), context->devicename()};
    const bool listening = start();
    if (!listening)
        qCWarning(lcRemoteApi) << "init" << "the API does not listen on" << address.toString() << port;

    std::optional<SubscriberCopy> trimmed;
    {
        QMutexLocker lock(&subscriberLock);
        // A relative workspace lies in the program folder.
        subscriberSettings = QDir(PlatformPaths::programDir()).filePath(context->workspace()
                                                                        + QStringLiteral("subscriber.ini"));
        const QSettings file(subscriberSettings, QSettings::IniFormat);
        subscriberMap = file.value(kSubscriberGroups).toMap();
        _subscriberOwners = file.value(kSubscriberOwners).toMap();
        // A file from before the caps may hold more.
        const QVariantMap stored = subscriberMap;
        trimSubscriptions(&subscriberMap, &_subscriberOwners);
        if (subscriberMap != stored)
            trimmed = copySubscribersLocked();
    }
    if (trimmed)
        writeSubscribers(*trimmed);

    pushTimer.setInterval(1000);
    pushTimer.setSingleShot(true);

    stopPublisher();
    {
        QMutexLocker lock(&queueLock);
        publisherRunning = true;
    }
    publisher.reset(QThread::create([this] { do_publish_thread(); }));
    publisher->setObjectName(QStringLiteral("api pushes"));
    publisher->start();
    return listening;
}

void NetWorkApi_Server::stopPublisher()
{
    if (!publisher)
        return;
    {
        // Under the lock: the publisher tests the flag under it before its
        // loop runs, and registers the loop under it.
        QMutexLocker lock(&queueLock);
        publisherRunning = false;
        if (_publisherLoop)
            QMetaObject::invokeMethod(_publisherLoop, &QEventLoop::quit, Qt::QueuedConnection);
    }
    publisher->wait();
    publisher.reset();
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
    SubscriberCopy copy;
    {
        QMutexLocker lock(&subscriberLock);
        const QStringList refused =
            keepNewestSubscriptions(&subscriberMap, &_subscriberOwners, newestSubscriptions(body, formdata.ip),
                                    formdata.ip, StationClock::currentMSecsSinceEpoch());
        if (!refused.isEmpty())
            qCWarning(lcRemoteApi) << "subscriptions of" << formdata.ip << "not taken, the list is full:"
                                   << refused;
        // Drops the expired entries.
        bool dropped = false;
        subscribersLocked(QString(), &dropped);
        for (auto it = subscriberMap.cbegin(); it != subscriberMap.cend(); ++it)
            keys.append(it.key());
        copy = copySubscribersLocked();
    }
    // On this worker, so the answer follows the file; the pushes read the
    // list meanwhile.
    writeSubscribers(copy);
    reply.tfmdata.json = QJsonObject{{QStringLiteral("subscribe_result"), keys}};
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__subscriber_baseinfo()
{
    // On the worker: the list has a lock of its own and is saved by whichever
    // thread changes it, so a busy screen never holds a subscription up.
    registerRoute(QStringLiteral("/v18/http/subscriber_baseinfo"),
                  &NetWorkApi_Server::httpapi__subscriber_baseinfo, RouteNeedsApi | RouteChangesStation);
}

bool NetWorkApi_Server::pushableAddress(const QString& subscriber, const QString& requester)
{
    // Only a dotted IPv4 address in its plain form: the key joins address,
    // port and topic with ";", and a push must not be aimed at a host name.
    QHostAddress address;
    if (!address.setAddress(subscriber) || address.protocol() != QAbstractSocket::IPv4Protocol
        || address.toString() != subscriber)
        return false;
    const quint32 ip = address.toIPv4Address();
    // No "any" address, no broadcast, no multicast: a push goes to one host.
    if (ip == 0 || address.isBroadcast() || address.isMulticast())
        return false;
    if (address.isLoopback())
        return QHostAddress(requester).isLoopback();
    return true;
}

QStringList NetWorkApi_Server::newestSubscriptions(const QJsonObject& body, const QString& requester)
{
    // Later elements are the newer ones. Only what can stay is collected, so
    // a list of any length costs no more than one look at each element.
    const QJsonArray list = body.value(kSubscriber).toArray();
    QStringList keys;
    for (int i = list.size() - 1; i >= 0 && keys.size() < kMaxSubscriptionsPerAddress; --i) {
        const QString key = subscriptionKey(list.at(i), requester);
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.prepend(key);
    }
    return keys;
}

QStringList NetWorkApi_Server::keepNewestSubscriptions(QVariantMap* times, QVariantMap* owners,
                                                       const QStringList& fresh, const QString& requester,
                                                       qint64 nowMs)
{
    QStringList refused;
    for (const QString& key : fresh) {
        if (times->contains(key)) {
            // A renewal, whoever asks; the key stays its owner's.
            times->insert(key, QVariant(nowMs));
            continue;
        }
        // The requester's own oldest makes room for its newer one, at its
        // own cap and at the cap of all.
        QStringList own;
        for (auto it = times->cbegin(); it != times->cend(); ++it)
            if (ownerOf(*owners, it.key()) == requester)
                own << it.key();
        if (own.size() >= kMaxSubscriptionsPerAddress || (times->size() >= kMaxSubscriptions && !own.isEmpty())) {
            const auto oldest = std::min_element(own.cbegin(), own.cend(), [times](const QString& a, const QString& b) {
                return times->value(a).toLongLong() < times->value(b).toLongLong();
            });
            times->remove(*oldest);
            owners->remove(*oldest);
        }
        // Another address's subscriptions are never taken for it.
        if (times->size() >= kMaxSubscriptions) {
            refused << key;
            continue;
        }
        times->insert(key, QVariant(nowMs));
        owners->insert(key, requester);
    }
    return refused;
}

void NetWorkApi_Server::trimSubscriptions(QVariantMap* times, QVariantMap* owners)
{
    // Newest first, then by key, so the same file always keeps the same.
    QVector<QPair<qint64, QString>> order;
    for (auto it = times->cbegin(); it != times->cend(); ++it)
        order.append({it.value().toLongLong(), it.key()});
    std::stable_sort(order.begin(), order.end(),
                     [](const QPair<qint64, QString>& a, const QPair<qint64, QString>& b) {
                         return a.first > b.first;
                     });
    QHash<QString, int> perOwner;
    int kept = 0;
    for (const auto& entry : order) {
        int& count = perOwner[ownerOf(*owners, entry.second)];
        if (kept < kMaxSubscriptions && count < kMaxSubscriptionsPerAddress) {
            ++kept;
            ++count;
        } else {
            times->remove(entry.second);
        }
    }
    for (auto it = owners->begin(); it != owners->end();) {
        if (times->contains(it.key()))
            ++it;
        else
            it = owners->erase(it);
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
    QList<Skt_Session> live;
    SubscriberCopy copy;
    bool dropped = false;
    {
        QMutexLocker lock(&subscriberLock);
        live = subscribersLocked(topic, &dropped);
        if (dropped)
            copy = copySubscribersLocked();
    }
    // Called by the pushes of the GUI thread and the image saver: neither
    // waits for the disk.
    if (dropped)
        writeSubscribersLater(copy);
    return live;
}

QList<Skt_Session> NetWorkApi_Server::subscribersLocked(const QString& topic, bool* dropped)
{
    *dropped = false;
    if (!context || !context->device_workapifunc())
        return QList<Skt_Session>();
    const int before = subscriberMap.size();
    const QList<Skt_Session> live =
        liveSubscribers(&subscriberMap, topic, StationClock::currentMSecsSinceEpoch());
    if (subscriberMap.size() == before)
        return live;
    for (auto it = _subscriberOwners.begin(); it != _subscriberOwners.end();) {
        if (subscriberMap.contains(it.key()))
            ++it;
        else
            it = _subscriberOwners.erase(it);
    }
    *dropped = true;
    return live;
}

NetWorkApi_Server::SubscriberCopy NetWorkApi_Server::copySubscribersLocked()
{
    return SubscriberCopy{++_subscriberChanges, subscriberSettings, subscriberMap, _subscriberOwners};
}

void NetWorkApi_Server::writeSubscribers(const SubscriberCopy& copy)
{
    if (copy.file.isEmpty())
        return;
    QMutexLocker lock(&_subscriberFileLock);
    // A newer list went to the file while this one waited.
    if (copy.number <= _subscriberWritten)
        return;
    // Opened, written and closed on this thread: no flush of it is left
    // for another thread's event loop.
    QSettings file(copy.file, QSettings::IniFormat);
    file.setValue(kSubscriberGroups, copy.times);
    file.setValue(kSubscriberOwners, copy.owners);
    file.sync();
    if (file.status() != QSettings::NoError)
        qCWarning(lcRemoteApi) << "the subscriptions could not be written to" << copy.file;
    _subscriberWritten = copy.number;
}

void NetWorkApi_Server::writeSubscribersLater(const SubscriberCopy& copy)
{
    _subscriberWriter.start([this, copy] { writeSubscribers(copy); });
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
        enqueue(to, request, body);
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
        enqueue(to, request, body);
    }
}

// The publisher thread's side of the lanes: per lane its own network access
// (so one subscriber's connection never waits behind another's) and its one
// push in flight with its own deadline.
class NetWorkApi_Server::PushPublisher : public QObject
{
public:
    explicit PushPublisher(NetWorkApi_Server* server) : _server(server) {}
    ~PushPublisher() override
    {
        // A push still in flight goes with its lane's network access, unheard.
        for (auto& lane : _flights) {
            if (!lane.second.reply)
                continue;
            QObject::disconnect(lane.second.reply, nullptr, this, nullptr);
            --_server->_pushesAlive;
            _server->_pushBytesAlive -= lane.second.bytes;
        }
    }

    // Starts the next push of every lane that has none in flight, and lets
    // idle lanes go.
    void pump()
    {
        std::vector<std::pair<QString, sRequestContent>> starts;
        {
            QMutexLocker lock(&_server->queueLock);
            _server->_pumpPosted = false;
            for (auto it = _server->requestQueue.begin(); it != _server->requestQueue.end();) {
                Flight& flight = _flights[it->first];
                if (flight.reply) {
                    ++it;
                    continue;
                }
                if (flight.clearCache) {
                    // On a kept connection the body, written after the head,
                    // waits for the subscriber's delayed acknowledgement
                    // (about 40 ms a push); a fresh connection sends both at once.
                    flight.network->clearConnectionCache();
                    flight.clearCache = false;
                }
                if (it->second.queue.isEmpty()) {
                    if (flight.network)
                        flight.network.release()->deleteLater();
                    _flights.erase(it->first);
                    it = _server->requestQueue.erase(it);
                    continue;
                }
                if (it->second.dropped > 0) {
                    qCWarning(lcRemoteApi).nospace() << "push lane " << it->first << " dropped "
                                                     << it->second.dropped << " pushes while full";
                    it->second.dropped = 0;
                }
                starts.emplace_back(it->first, it->second.queue.takeFirst());
                ++it;
            }
        }
        for (auto& start : starts)
            send(start.first, start.second);
    }

private:
    struct Flight
    {
        std::unique_ptr<QNetworkAccessManager> network;
        QPointer<QNetworkReply> reply;
        qint64 bytes = 0;  // the body of the push in flight
        bool clearCache = false;
    };

    void send(const QString& lane, const sRequestContent& item)
    {
        Flight& flight = _flights[lane];
        if (!flight.network) {
            flight.network = std::make_unique<QNetworkAccessManager>();
            // Pushes go straight to the subscriber's address.
            flight.network->setProxy(QNetworkProxy::NoProxy);
        }
        QNetworkReply* reply = flight.network->post(item.request, item.body);
        flight.reply = reply;
        const qint64 bodySize = item.body.size();
        flight.bytes = bodySize;
        ++_server->_pushesAlive;
        _server->_pushBytesAlive += bodySize;
        // At most the push wait: a subscriber that does not answer by then
        // (or stopped reading) loses this push, and its lane goes on.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
        deadline->start(_server->_pushWaitMs.load());
        connect(reply, &QNetworkReply::finished, this, [this, lane, reply, bodySize] {
            --_server->_pushesAlive;
            _server->_pushBytesAlive -= bodySize;
            if (reply->error() != QNetworkReply::NoError)
                qCDebug(lcRemoteApi) << "上传失败:" << reply->errorString();
            reply->deleteLater();
            auto it = _flights.find(lane);
            if (it != _flights.end()) {
                it->second.reply.clear();
                it->second.clearCache = true;
            }
            // Not from within the reply's own signal: the lane may go, and
            // its network access with it.
            QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
        });
    }

    NetWorkApi_Server* _server;
    std::map<QString, Flight> _flights;
};

void NetWorkApi_Server::enqueue(const Skt_Session& to, const QNetworkRequest& request, const QByteArray& body)
{
    QMutexLocker lock(&queueLock);
    PushLane& lane = requestQueue[laneKey(to)];
    lane.ip = to.ip;
    lane.port = to.port;
    if (lane.queue.size() < kMaxQueuedPushes)
        lane.queue.append(sRequestContent{request, body});
    else
        ++lane.dropped;
    if (_publisherObject && !_pumpPosted) {
        _pumpPosted = true;
        PushPublisher* publisherObject = _publisherObject;
        QMetaObject::invokeMethod(publisherObject, [publisherObject] { publisherObject->pump(); },
                                  Qt::QueuedConnection);
    }
}

int NetWorkApi_Server::queuedPushes() const
{
    QMutexLocker lock(&queueLock);
    int count = 0;
    for (const auto& lane : requestQueue)
        count += lane.second.queue.size();
    return count;
}

int NetWorkApi_Server::queuedPushes(const QString& ip, int port) const
{
    QMutexLocker lock(&queueLock);
    const auto it = requestQueue.find(laneKey(Skt_Session{ip, port}));
    return it == requestQueue.end() ? 0 : it->second.queue.size();
}

qint64 NetWorkApi_Server::queuedPushBytes() const
{
    QMutexLocker lock(&queueLock);
    qint64 bytes = 0;
    for (const auto& lane : requestQueue)
        for (const sRequestContent& item : lane.second.queue)
            bytes += item.body.size();
    return bytes;
}

void NetWorkApi_Server::setPushWait(int ms)
{
    _pushWaitMs = ms;
}

void NetWorkApi_Server::do_publish_thread()
{
    // Lives and dies on this thread, with its network access and replies.
    PushPublisher publisherObject(this);
    QEventLoop loop;
    bool running = false;
    {
        QMutexLocker lock(&queueLock);
        running = publisherRunning;
        _publisherObject = &publisherObject;
        _publisherLoop = &loop;
        _pumpPosted = false;
    }
    if (running) {
        // What was queued before this start goes first.
        publisherObject.pump();
        loop.exec();
    }
    QMutexLocker lock(&queueLock);
    _publisherObject = nullptr;
    _publisherLoop = nullptr;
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
    // on: the poll thread does that itself, without waking a worker first;
    // one answered from the snapshot is answered there.
    if ((flags & RouteFromSnapshot) || ((flags & RouteOnGuiThread) && !(flags & RouteChangesStation)))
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
    const bool elsewhere = QThread::currentThread() != thread();
    if (elsewhere && ((flags & RouteOnGuiThread) || ((flags & RouteFromSnapshot) && !stationSnapshot()->live))) {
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
        guard.emplace(reactor.data(), request);
    // Off the server's thread the hub is not asked: the snapshot says it.
    if ((flags & RouteNeedsApi) && !(flags & RouteFromSnapshot)) {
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
    for (const WaitingRoute& waiting : batch) {
        // A read whose client left, or gave its place to another, while it
        // waited for this thread: nobody takes its answer.
        if (!(waiting.flags & RouteChangesStation) && reactor->dropIfAbandoned(waiting.request.connection))
            continue;
        enterRoute(waiting.flags, waiting.work, waiting.request);
    }
}
