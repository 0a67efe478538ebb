// The station-state routes: production summary, production counts of a time
// range, the last detection and one result picture.

#include "networkapi_server.h"

#include <algorithm>
#include <iterator>
#include <functional>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "alarmstate.h"
#include "globals.h"
#include "networkapi_params.h"
#include "networkhubapi.h"
#include "platformpaths.h"
#include "remotewindowapi.h"
#include "statisticsapi.h"

namespace {

// The image saver's result folders, in the program folder.
const QString kAlarmImageRoot = QStringLiteral("alarmimage");

constexpr int kRunStopped = 3;

}  // namespace

static_assert(kMaxCameras == 8, "ProductInfoInputs holds eight cameras");

bool NetWorkApi_Server::ProductInfoInputs::operator==(const ProductInfoInputs& other) const
{
    return cameraCount == other.cameraCount && runStatus == other.runStatus &&
           detectStatus == other.detectStatus && detectAll == other.detectAll && detectNg == other.detectNg &&
           std::equal(std::begin(allDetail), std::end(allDetail), std::begin(other.allDetail)) &&
           std::equal(std::begin(ngDetail), std::end(ngDetail), std::begin(other.ngDetail)) &&
           deviceSn == other.deviceSn && deviceId == other.deviceId;
}

NetWorkApi_Server::ProductInfoInputs NetWorkApi_Server::productInfoInputs() const
{
    ProductInfoInputs in;
    RemoteWindowApi* window = RemoteWindowApi::instance();
    in.cameraCount = numCamera;
    in.runStatus = window && window->runState() != kRunStopped ? 1 : 0;
    if (window && window->alarmState() == kAlarmNG)
        in.detectStatus = window->curDetect() == 0 ? 1 : 2;
    for (int i = 0; i < kMaxCameras; ++i)
        in.detectAll = std::max(in.detectAll, int(gAllCycleNum[i].loadRelaxed()));
    in.detectNg = int(gSyncNGCycleNum.loadRelaxed());
    const int cameras = std::clamp(numCamera, 0, kMaxCameras);
    for (int i = 0; i < cameras; ++i) {
        in.allDetail[i] = int(gAllNum[i].loadRelaxed());
        in.ngDetail[i] = int(gFailNum[i].loadRelaxed());
    }
    in.deviceSn = gDeviceID;
    in.deviceId = context->devicename();
    return in;
}

const QByteArray& NetWorkApi_Server::productInfoEnvelope(const ProductInfoInputs& in)
{
    if (_productInfoInputs && *_productInfoInputs == in)
        return _productInfoEnvelope;
    QJsonArray allDetail;
    QJsonArray ngDetail;
    const int cameras = std::clamp(in.cameraCount, 0, kMaxCameras);
    for (int i = 0; i < cameras; ++i) {
        allDetail.append(in.allDetail[i]);
        ngDetail.append(in.ngDetail[i]);
    }
    QJsonObject info;
    info.insert(QStringLiteral("camera_count"), in.cameraCount);
    info.insert(QStringLiteral("device_sn"), in.deviceSn);
    info.insert(QStringLiteral("device_id"), in.deviceId);
    info.insert(QStringLiteral("run_status"), in.runStatus);
    info.insert(QStringLiteral("detect_status"), in.detectStatus);
    info.insert(QStringLiteral("detect_all"), in.detectAll);
    info.insert(QStringLiteral("detect_ng"), in.detectNg);
    info.insert(QStringLiteral("detect_all_detail"), allDetail);
    info.insert(QStringLiteral("detect_ng_detail"), ngDetail);
    _productInfoEnvelope =
        HttpReactor_MG::jsonEnvelope(0, QStringLiteral("OK"), QJsonDocument(info).toJson(QJsonDocument::Compact));
    _productInfoInputs = std::make_unique<ProductInfoInputs>(in);
    return _productInfoEnvelope;
}

// The state get_product_infos reports lives on the GUI thread. Instead of a
// hop there for each request, the GUI thread publishes the answer, as bytes,
// whenever what it reports has changed, and the poll thread answers from it
// without waiting for the GUI thread (a deliberate departure, for speed; the
// bytes are those the hop would send). The snapshot is made again before
// each event of the GUI thread and whenever its loop wakes or is about to
// wait, so it is never older than the last GUI event that changed the state;
// a route that changes it makes it again before its answer leaves.
void NetWorkApi_Server::publishStationState()
{
    const bool live = thread()->loopLevel() > 0;
    const bool hub = context != nullptr;
    const bool apiOn = hub && context->device_workapifunc();
    const ProductInfoInputs inputs = hub ? productInfoInputs() : ProductInfoInputs();
    const std::shared_ptr<const StationSnapshot>& last = _publishedSnapshot;
    if (last->live == live && last->hub == hub && last->apiOn == apiOn && last->inputs == inputs &&
        (!hub || !last->productInfos.isNull()))
        return;
    auto next = std::make_shared<StationSnapshot>();
    next->live = live;
    next->hub = hub;
    next->apiOn = apiOn;
    next->inputs = inputs;
    if (hub) {
        // The reply a request's hop made, but for the request's own agent.
        CTask_FormData_Mongoose reply;
        reply.tfmdata.device_id = gDeviceID;
        reply.addAccessControl();
        reply.tfmdata.content_type = QStringLiteral("application/json");
        reply.tfmdata.body = productInfoEnvelope(next->inputs);
        next->productInfos = HttpReactor_MG::presetReply(reply);
    }
    storeStationSnapshot(std::move(next));
}

namespace {
// Numbers the snapshots of every server, so that a number names one.
std::atomic<quint64> gStationSnapshots{0};
}  // namespace

void NetWorkApi_Server::storeStationSnapshot(std::shared_ptr<const StationSnapshot> snapshot)
{
    _publishedSnapshot = snapshot;
    std::atomic_store(&_stationSnapshot, std::move(snapshot));
    // After the snapshot: a reader that sees the number finds it, or a later one.
    _stationSnapshotNumber.store(++gStationSnapshots, std::memory_order_release);
}

std::shared_ptr<const NetWorkApi_Server::StationSnapshot> NetWorkApi_Server::stationSnapshot() const
{
    // Each request reads it, and the GUI thread publishes often: the lock
    // of atomic_load is taken only when the snapshot has changed.
    struct Taken
    {
        quint64 number = 0;
        std::shared_ptr<const StationSnapshot> snapshot;
    };
    thread_local Taken taken;
    const quint64 number = _stationSnapshotNumber.load(std::memory_order_acquire);
    if (taken.number != number || !taken.snapshot) {
        taken.snapshot = std::atomic_load(&_stationSnapshot);
        taken.number = number;
    }
    return taken.snapshot;
}

void NetWorkApi_Server::watchStationState()
{
    if (_watchingStationState)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return;
    _watchingStationState = true;
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &NetWorkApi_Server::publishStationState,
            Qt::DirectConnection);
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &NetWorkApi_Server::publishStationState,
            Qt::DirectConnection);
    // Events of the application's thread pass its filters first.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == thread())
        app->installEventFilter(this);
}

bool NetWorkApi_Server::eventFilter(QObject* watched, QEvent* event)
{
    if (QThread::currentThread() == thread())
        publishStationState();
    return HttpBusiness_MG::eventFilter(watched, event);
}

void NetWorkApi_Server::httpapi__get_product_infos(const CTask_FormData_Mongoose& formdata)
{
    // Called on the server's thread, it answers from the state as it is now.
    if (QThread::currentThread() == thread())
        publishStationState();
    const std::shared_ptr<const StationSnapshot> snapshot = stationSnapshot();
    if (!snapshot->hub) {
        reactor->finishWorkAction_ParamError(formdata, 403, QString::fromUtf8(kNoHubText));
        return;
    }
    if (!snapshot->apiOn) {
        reactor->finishWorkAction_ParamError(formdata, 403, QString::fromUtf8(kApiOffText));
        return;
    }
    reactor->finishPresetAction(formdata, snapshot->productInfos);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_product_infos()
{
    registerRoute(QStringLiteral("/v18/http/get_product_infos"),
                  &NetWorkApi_Server::httpapi__get_product_infos, kSnapshotRoute);
    // Registered on the server's thread: the first snapshot comes now.
    watchStationState();
    publishStationState();
}

void NetWorkApi_Server::httpapi__get_production_count_bytime(const CTask_FormData_Mongoose& formdata)
{
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();
    QString start;
    QString finish;
    // Always answered: a request with bad times must not hang until the
    // client gives up, and an unbounded range would walk years of day files.
    switch (NetworkApiParams::readCountRange(formdata.tfmdata.json, &start, &finish)) {
    case NetworkApiParams::CountRange::BadTime:
        reply.tfmdata.json = errorObject(QStringLiteral("错误的时间格式"));
        reactor->finishWorkAction(reply);
        return;
    case NetworkApiParams::CountRange::TooLong:
        reply.tfmdata.json = errorObject(QStringLiteral("参数错误"));
        reactor->finishWorkAction(reply);
        return;
    case NetworkApiParams::CountRange::Ok:
        break;
    }
    // What the walk needs of the GUI thread is read here; the walk over up to
    // a year of day files runs on the API's read pool and answers from
    // there, so many of them never hold up the global pool's jobs; it takes
    // its turn there with the searches, address by address.
    std::function<void(QJsonObject&)> count;
    if (StatisticsApi* statistics = StatisticsApi::instance())
        count = statistics->loadCountJob(start, finish, QString());
    QJsonObject identity{{QStringLiteral("device_sn"), gDeviceID},
                         {QStringLiteral("device_id"), context->devicename()}};
    QSharedPointer<HttpReactor_MG> engine = reactor;
    _readTurns.run(formdata.ip, [engine, reply, count, identity]() mutable {
        if (engine->dropIfAbandoned(reply.connection))
            return;  // its client is gone: no walk for nobody
        QJsonObject counts;
        if (count)
            count(counts);
        for (auto it = identity.begin(); it != identity.end(); ++it)
            counts.insert(it.key(), it.value());
        reply.tfmdata.json = counts;
        engine->finishWorkAction(reply);
    });
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_production_count_bytime()
{
    registerRoute(QStringLiteral("/v18/http/production_count_bytime"),
                  &NetWorkApi_Server::httpapi__get_production_count_bytime, kStationRoute);
}

void NetWorkApi_Server::httpapi__get_last_detailinfo(const CTask_FormData_Mongoose& formdata)
{
    // The hub copies its record under the record's lock.
    const QJsonObject info = context->lastDetectInfo(nullptr);
    if (info.isEmpty()) {
        reactor->finishWorkAction_ParamError(
            formdata, 403, QStringLiteral("获取列表为空，需要先检测后获取信息。"));
        return;
    }
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();
    reply.tfmdata.json = info;
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_last_detailinfo()
{
    registerRoute(QStringLiteral("/v18/http/get_last_detectinfo"),
                  &NetWorkApi_Server::httpapi__get_last_detailinfo, kStationRoute);
}

void NetWorkApi_Server::httpapi__get_detected_picture(const CTask_FormData_Mongoose& formdata)
{
    const QJsonObject& body = formdata.tfmdata.json;
    const int camera = NetworkApiParams::readIndex(body.value(QStringLiteral("camera_index")));
    const int detect = NetworkApiParams::readIndex(body.value(QStringLiteral("detect_index")));
    const bool ok = body.value(QStringLiteral("detect_result")).toBool(false);
    const QString name = body.value(QStringLiteral("picture_name")).toString();

    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();
    if (camera < 0 || camera >= numCamera || detect < 0 || detect >= gDNum) {
        reply.tfmdata.json = errorObject(QStringLiteral("参数错误"));
        reactor->finishWorkAction(reply);
        return;
    }
    // The folders and the file are looked up and read on the picture pool:
    // a cold disk never stalls the screen.
    const QString root = PlatformPaths::programPath(kAlarmImageRoot);
    QSharedPointer<HttpReactor_MG> engine = reactor;
    QtConcurrent::run(&_picturePool, [engine, reply, root, camera, detect, ok, name]() mutable {
        if (engine->dropIfAbandoned(reply.connection))
            return;  // its client is gone: nothing to read
        // Only a saver's picture name inside the result folders is served; no
        // folder parts, no way out through "..", absolute paths or links.
        const QString path = NetworkApiParams::resolvePicture(root, camera, detect, ok, name);
        if (path.isEmpty())
            reply.tfmdata.json = errorObject(QStringLiteral("未查询到图片"));
        else
            reply.tfmdata.filepath = path;
        engine->finishWorkAction(reply);
    });
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_detected_picture()
{
    registerRoute(QStringLiteral("/v18/http/get_detected_picture"),
                  &NetWorkApi_Server::httpapi__get_detected_picture, kStationRoute);
}
