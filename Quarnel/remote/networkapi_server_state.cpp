// The station-state routes: production summary, production counts of a time
// range, the last detection and one result picture.

#include "networkapi_server.h"

#include <algorithm>
#include <functional>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "globals.h"
#include "mainwindowapi.h"
#include "networkapi_params.h"
#include "networkhubapi.h"
#include "platformpaths.h"
#include "statisticsapi.h"

namespace {

const QString kErrorKey = QStringLiteral("errorstring");
// The image saver's result folders, in the program folder.
const QString kAlarmImageRoot = QStringLiteral("alarmimage");

constexpr int kRunStopped = 3;
constexpr int kAlarmNg = 2;

QJsonObject errorObject(const char* text)
{
    return QJsonObject{{kErrorKey, QString::fromUtf8(text)}};
}

}  // namespace

void NetWorkApi_Server::httpapi__get_product_infos(const CTask_FormData_Mongoose& formdata)
{
    MainWindowApi* window = MainWindowApi::instance();
    const int cameras = std::clamp(numCamera, 0, kMaxCameras);
    int detectStatus = 0;
    if (window && window->alarmState() == kAlarmNg)
        detectStatus = window->curDetect() == 0 ? 1 : 2;
    int all = 0;
    for (int i = 0; i < kMaxCameras; ++i)
        all = std::max(all, int(gAllCycleNum[i].loadRelaxed()));
    QJsonArray allDetail;
    QJsonArray ngDetail;
    for (int i = 0; i < cameras; ++i) {
        allDetail.append(int(gAllNum[i].loadRelaxed()));
        ngDetail.append(int(gFailNum[i].loadRelaxed()));
    }
    QJsonObject info;
    info.insert(QStringLiteral("camera_count"), numCamera);
    info.insert(QStringLiteral("device_sn"), gDeviceID);
    info.insert(QStringLiteral("device_id"), context->devicename());
    info.insert(QStringLiteral("run_status"), window && window->runState() != kRunStopped ? 1 : 0);
    info.insert(QStringLiteral("detect_status"), detectStatus);
    info.insert(QStringLiteral("detect_all"), all);
    info.insert(QStringLiteral("detect_ng"), int(gSyncNGCycleNum.loadRelaxed()));
    info.insert(QStringLiteral("detect_all_detail"), allDetail);
    info.insert(QStringLiteral("detect_ng_detail"), ngDetail);

    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();
    reply.tfmdata.json = info;
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_product_infos()
{
    registerRoute(QStringLiteral("/v18/http/get_product_infos"),
                  &NetWorkApi_Server::httpapi__get_product_infos, kStationRoute);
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
        reply.tfmdata.json = errorObject("错误的时间格式");
        reactor->finishWorkAction(reply);
        return;
    case NetworkApiParams::CountRange::TooLong:
        reply.tfmdata.json = errorObject("参数错误");
        reactor->finishWorkAction(reply);
        return;
    case NetworkApiParams::CountRange::Ok:
        break;
    }
    // What the walk needs of the GUI thread is read here; the walk over up to
    // a year of day files runs on a pool thread and answers from there.
    std::function<void(QJsonObject&)> count;
    if (StatisticsApi* statistics = StatisticsApi::instance())
        count = statistics->loadCountJob(start, finish, QString());
    QJsonObject identity{{QStringLiteral("device_sn"), gDeviceID},
                         {QStringLiteral("device_id"), context->devicename()}};
    QSharedPointer<HttpReactor_MG> engine = reactor;
    QtConcurrent::run(QThreadPool::globalInstance(), [engine, reply, count, identity]() mutable {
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
        reply.tfmdata.json = errorObject("参数错误");
        reactor->finishWorkAction(reply);
        return;
    }
    // Only a saver's picture name inside the result folders is served; no
    // folder parts, no way out through "..", absolute paths or links.
    const QString path =
        NetworkApiParams::resolvePicture(PlatformPaths::programPath(kAlarmImageRoot), camera, detect, ok, name);
    if (path.isEmpty()) {
        reply.tfmdata.json = errorObject("未查询到图片");
        reactor->finishWorkAction(reply);
        return;
    }
    reply.tfmdata.filepath = path;
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_detected_picture()
{
    registerRoute(QStringLiteral("/v18/http/get_detected_picture"),
                  &NetWorkApi_Server::httpapi__get_detected_picture, kStationRoute);
}
