/*
 * Runs the station's network hub: one process-wide object that reads "cnt_net/config.json", keeps
 * the three work switches, the device name and the workspace, owns the HTTP API server and
 * forwards events to the monitor agent link. A detection cycle goes start_PeriodRecord, then
 * insertRoiCache for each ROI result, then finish_PeriodRecord, which turns the cached results
 * into a summary and passes it to the API server and the agent. add_PeriodRecord_Picture is
 * accepted only once that summary exists. cacheLock guards the ROI cache and the last-detect
 * record, and _nameLock the device name and workspace. The clock is synced from the time server on
 * a pool thread.
 */
#include "qvx_netmn.h"


#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "agentlinkapi.h"
#include "globals.h"
#include "httpreactor_mg.h"
#include "networkapi_server.h"
#include "platformpaths.h"
#include "publictools.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "viewwatch2morvy.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcNetHub, "quarnel.remote.hub")

namespace {

// Millisecond timestamps for a cycle's start and finish times.
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";
constexpr int kClockWaitMs = 1000;

// The configuration file in the program folder; initStart and every getConfigValue call read it
// afresh.
QString configPath()
{
    return PlatformPaths::programPath(QLatin1String(QVX_NETMN::kConfigFile));
}

// The configuration file's content; false when it cannot be read.
bool readConfig(QByteArray* content)
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    return true;
}

// The hub made by getInstance; null until its first call.
QVX_NETMN* gHub = nullptr;
// Held here for the life of the process (tests uninstall the interface).
ViewWatch2MORVY* gLink = nullptr;

}  // namespace

QVX_NETMN* QVX_NETMN::getInstance()
{
    // The first call builds the hub and its agent link from the same settings and installs both
    // behind their interfaces; later calls return the same hub.
    if (!gHub) {
        const StationSettings settings;
        gHub = new QVX_NETMN(settings);
        NetworkHubApi::install(gHub);
        // The link lives as long as the hub; its timers start with initStart.
        gLink = new ViewWatch2MORVY(gHub, settings);
        AgentLinkApi::install(gLink);
    }
    return gHub;
}

ViewWatch2MORVY* QVX_NETMN::agentLink()
{
    return gLink;
}

QVX_NETMN::QVX_NETMN(const StationSettings& settings)
    : HttpManager(QVXT_CLIENT)
{
    // Listens on nothing until initStart.
    api = new NetWorkApi_Server(NetWorkApi_Server::configFromSettings(settings), this);
    // The station's HTTP token goes to the API server as UTF-8 bytes.
    api->bearer_token = settings.httpToken().toUtf8();
}

QVX_NETMN::~QVX_NETMN()
{
    // Uninstalls only while this hub is still the installed one, so a hub installed later stays in
    // place.
    if (NetworkHubApi::instance() == this)
        NetworkHubApi::install(nullptr);
    delete api;
}

void QVX_NETMN::initStart()
{
    QByteArray content;
    // An unreadable file leaves the names, switches, cache and servers as they were.
    if (!readConfig(&content)) {
        qCInfo(lcNetHub) << "cannot read" << configPath() << "- network settings unchanged";
        return;
    }
    const NetConfig config = parseConfig(content);
    const QString folder = config.workspace;
    {
        // Name and workspace change together under _nameLock, so readers on other threads never
        // see one without the other.
        QMutexLocker locker(&_nameLock);
        _devicename = config.devicename;
        _workspace = folder;
    }
    _workNet = config.worknetfunc;
    _workVideo = config.workvideo;
    _workApi = config.workapifunc;

    // A missing workspace is created; a failure is only logged and start-up goes on.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        qCInfo(lcNetHub) << "cannot create workspace" << folder;

    {
        // Any cycle half-collected before the restart is dropped.
        QMutexLocker locker(&cacheLock);
        resetCycleLocked();
    }

    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->init();
    // The API opens its port only while it is switched on.
    if (_workApi.load())
        api->init();
    else
        stopServing();

    // The switches are known only now; the time server is asked off the
    // GUI thread, which would otherwise wait up to a second.
    if (_workNet.load())
        QThreadPool::globalInstance()->start([] { getNTP_Timing_sync(); });
}

void QVX_NETMN::setWorkTask(bool netfunc, bool video, bool apifunc)
{
    // These last until the next initStart, which reads the switches from the file again.
    _workNet = netfunc;
    _workVideo = video;
    _workApi = apifunc;
}

void QVX_NETMN::stopServing()
{
    // Stops the API server's engine when it has one; the server object stays for a later init.
    if (api->reactor)
        api->reactor->stopEngine();
}

int QVX_NETMN::isAllowSnd_2_VW() const
{
    AgentLinkApi* link = AgentLinkApi::instance();
    // -1 when no agent link is installed; otherwise the link's own answer.
    return link ? link->isAllowSnd_2_VW() : -1;
}

QVX_NETMN::NetConfig QVX_NETMN::parseConfig(const QByteArray& content)
{
    // Anything but a JSON object yields defaults: empty name, all switches off and the default
    // workspace.
    const QJsonDocument doc = parseJson(content);
    const QJsonObject top = doc.isObject() ? doc.object() : QJsonObject();
    NetConfig config;
    config.devicename = top.value(QStringLiteral("devicename")).toString();
    config.worknetfunc = top.value(QStringLiteral("device_worknetfunc")).toBool(false);
    config.workvideo = top.value(QStringLiteral("device_workvideo")).toBool(false);
    config.workapifunc = top.value(QStringLiteral("device_workapifunc")).toBool(false);
    const QJsonValue space = top.value(QStringLiteral("workspace"));
    // An absent, non-string or empty workspace falls back to kDefaultWorkspace; "/data/ws" becomes
    // "/data/ws/" below.
    config.workspace = space.isString() && !space.toString().isEmpty() ? space.toString()
                                                                       : QString::fromLatin1(kDefaultWorkspace);
    // The API server appends its file name directly.
    if (!config.workspace.endsWith(QLatin1Char('/')))
        config.workspace += QLatin1Char('/');
    return config;
}

QVariant QVX_NETMN::getConfigValue(const QString& key)
{
    QByteArray content;
    // An unreadable file gives an invalid QVariant.
    if (!readConfig(&content))
        return QVariant();
    return configValue(content, key);
}

QVariant QVX_NETMN::configValue(const QByteArray& content, const QString& key)
{
    QJsonParseError error;
    const QJsonDocument doc = parseJson(content, &error);
    // Unparsable text, a non-object top level and a missing key all give an invalid QVariant,
    // which callers cannot tell apart.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QVariant();
    const QJsonObject top = doc.object();
    if (!top.contains(key))
        return QVariant();
    const QJsonValue value = top.value(key);
    // Every JSON number as a double, as the file's readers expect.
    if (value.isDouble())
        return QVariant(value.toDouble());
    return value.toVariant();
}

void QVX_NETMN::getNTP_Timing_sync()
{
    const QVariant host = getConfigValue(QStringLiteral("serveraddr"));
    const QVariant port = getConfigValue(QStringLiteral("serverport"));
    // Both must be JSON strings; a numeric "serverport": 10432 arrives as a double and skips the
    // sync.
    if (host.type() != QVariant::String || port.type() != QVariant::String)
        return;
    bool portOk = false;
    const int portNumber = port.toString().toInt(&portOk);
    // A port with non-digits or outside 1 to 65535 ends the sync without a log.
    if (!portOk || portNumber < 1 || portNumber > 65535)
        return;
    // Host and port go into their own URL parts, so the file cannot change
    // the path or add a user part.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.toString(), QUrl::StrictMode);
    url.setPort(portNumber);
    url.setPath(QStringLiteral("/monitor17/api/time"));
    if (!url.isValid() || url.host().isEmpty())
        return;

    // The manager and loop belong to the calling pool thread; the wait ends when the reply
    // finishes or after kClockWaitMs, whichever comes first.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kClockWaitMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    QByteArray body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        body = reply->readAll();
    } else {
        // A late or failed reply is cut off from the loop and aborted; only a finished, error-free
        // reply yields a body.
        reply->disconnect();
        reply->abort();
    }
    reply->deleteLater();
    if (body.isEmpty())
        return;

    const QJsonDocument doc = parseJson(body);
    // The answer is read as {"result": {"time": milliseconds}}; any other shape leaves time
    // non-numeric and the clock untouched.
    const QJsonValue time = doc.object().value(QStringLiteral("result")).toObject().value(QStringLiteral("time"));
    if (!time.isDouble())
        return;
    // "date -s" takes whole seconds.
    const qint64 ms = qint64(time.toDouble());
    // The milliseconds are cut to whole seconds: 5123 becomes 5000.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms - ms % 1000);
    if (!local.isValid())
        return;
    // On the clock's thread, one clock change at a time with those of the
    // API and the screen; the log says what the time server's time reached.
    SystemActions::changeClockOffThread(local, nullptr, [local](SystemActions::ClockSet set) {
        const QString text = local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        switch (set) {
        case SystemActions::ClockSet::Saved:
            qCInfo(lcNetHub) << "clock set from the time server:" << text;
            break;
        case SystemActions::ClockSet::SystemOnly:
            qCWarning(lcNetHub) << "system clock set from the time server, the hardware clock not saved:" << text;
            break;
        case SystemActions::ClockSet::NotSet:
            qCWarning(lcNetHub) << "clock not set from the time server:" << text;
            break;
        }
    });
}

QJsonArray QVX_NETMN::Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache)
{
    // ROIs are grouped under a "camera;detect" text key, so groups come out in text order: "10;0"
    // sorts before "2;0".
    QMap<QString, QList<param_roi>> groups;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const param_roi& roi = it.value();
        groups[QStringLiteral("%1;%2").arg(roi.camera).arg(roi.detect)].append(roi);
    }

    QJsonArray detail;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QStringList parts = group.key().split(QLatin1Char(';'));
        // Within a group, ROIs are ordered by roi index; a second result with the same index
        // replaces the first in the array but still counts toward detect_result.
        QMap<int, QJsonObject> rois;
        bool allOk = true;
        for (const param_roi& roi : group.value()) {
            QJsonArray algorithm;
            for (const algorithm_param& p : roi.params) {
                algorithm.append(QJsonObject{{QStringLiteral("name"), p.name},
                                             {QStringLiteral("min"), p.min},
                                             {QStringLiteral("value"), p.value},
                                             {QStringLiteral("max"), p.max}});
            }
            rois.insert(roi.roi, QJsonObject{{QStringLiteral("roi_index"), roi.roi},
                                             {QStringLiteral("roi_result"), roi.ok},
                                             {QStringLiteral("roi_func"), roi.funcType},
                                             {QStringLiteral("roi_value"), roi.value},
                                             {QStringLiteral("roi_algorithm"), algorithm}});
            allOk = allOk && roi.ok;
        }
        QJsonArray roiArray;
        for (const QJsonObject& roi : rois)
            roiArray.append(roi);
        // Camera and detect indexes are read back from the group key.
        detail.append(QJsonObject{{QStringLiteral("camera_index"), parts.value(0).toInt()},
                                  {QStringLiteral("detect_index"), parts.value(1).toInt()},
                                  {QStringLiteral("rois"), roiArray},
                                  {QStringLiteral("detect_result"), allOk}});
    }
    return detail;
}

QJsonArray QVX_NETMN::pictureList(const QMap<QString, QString>& pictures)
{
    QJsonArray list;
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
        // Keys are "camera;detect;ok" as add_PeriodRecord_Picture builds them, and any other shape
        // is skipped. detect_result is true only when the third part reads 1, and only the file
        // name of the path is sent.
        const QStringList parts = it.key().split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (parts.size() != 3)
            continue;
        list.append(QJsonObject{{QStringLiteral("camera_index"), parts.at(0).toInt()},
                                {QStringLiteral("detect_index"), parts.at(1).toInt()},
                                {QStringLiteral("detect_result"), parts.at(2).toInt() == 1},
                                {QStringLiteral("picture_name"), QFileInfo(it.value()).fileName()}});
    }
    return list;
}

QWidget* QVX_NETMN::gpNetDialog() const
{
    // Null while no dialogs are set.
    return _dialogs ? _dialogs->netDialog() : nullptr;
}

void QVX_NETMN::sndRecordOperate(const QJsonObject& record)
{
    // Without an installed agent link the record goes nowhere.
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->sndRecordOperate(record);
}

QString QVX_NETMN::workspace() const
{
    QMutexLocker locker(&_nameLock);
    return _workspace;
}

QString QVX_NETMN::devicename() const
{
    QMutexLocker locker(&_nameLock);
    return _devicename;
}

QJsonObject QVX_NETMN::lastDetectInfo(QString* businessId) const
{
    // The first held record is the last cycle's; with none, an empty object is returned and
    // businessId is left unchanged.
    const QList<sAPI_LastDetect_Info> held = lastDetect.values();
    if (held.isEmpty())
        return QJsonObject();
    const sAPI_LastDetect_Info& record = held.first();
    if (businessId)
        *businessId = record.uuid;
    QJsonObject info = record.detectInfo;
    // Pictures are added to the returned copy on each call; the stored detectInfo does not carry
    // them.
    info.insert(QStringLiteral("pictures"), pictureList(record.pictures));
    return info;
}

// Every caller in this file holds cacheLock around this call.
void QVX_NETMN::resetCycleLocked()
{
    roiCache.clear();
    lastDetect.clear();
}

void QVX_NETMN::clearCycleCache()
{
    QMutexLocker locker(&cacheLock);
    resetCycleLocked();
}

void QVX_NETMN::publishStationState()
{
    // Only the server's own thread makes the snapshot.
    if (api && api->thread() == QThread::currentThread())
        api->publishStationState();
}

void QVX_NETMN::insertRoiCache(const QString& key, const param_roi& result)
{
    QMutexLocker locker(&cacheLock);
    roiCache.insert(key, result);
}

void QVX_NETMN::start_PeriodRecord()
{
    {
        // The old cycle is dropped even with both switches off, so no stale results survive.
        QMutexLocker locker(&cacheLock);
        resetCycleLocked();
    }
    // With neither network nor API switched on, no record is opened and later pictures are
    // refused.
    if (!_workNet.load() && !_workApi.load())
        return;

    const qint64 now = StationClock::currentMSecsSinceEpoch();
    sAPI_LastDetect_Info record;
    record.starttime = QDateTime::fromMSecsSinceEpoch(now).toString(QLatin1String(kTimeFormat));
    // The business id joins the device name and the start time in hex milliseconds: device "A1" at
    // 255 ms gives "V18_A1_ff".
    record.uuid = QStringLiteral("V18_") + devicename() + QLatin1Char('_') + QString::number(now, 16);
    {
        QMutexLocker locker(&cacheLock);
        lastDetect.setValue(record);
    }
    // The agent is told whenever a link is installed, even if only the API switch is on.
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->cycleStarted(now);
}

void QVX_NETMN::finish_PeriodRecord()
{
    // With both switches off, the cycle's data is dropped instead of summarised.
    if (!_workNet.load() && !_workApi.load()) {
        QMutexLocker locker(&cacheLock);
        resetCycleLocked();
        return;
    }
    // No held record means no start_PeriodRecord since the last reset, so there is nothing to
    // close.
    if (lastDetect.values().isEmpty())
        return;

    QJsonObject summary{{QStringLiteral("device_id"), devicename()},
                        {QStringLiteral("device_sn"), gDeviceID},
                        {QStringLiteral("curProjectName"), gpWPara ? gpWPara->getCurGroupName() : QString()}};
    // The cache is copied under the lock and summarised outside it, so ROI inserts are not held up
    // while the JSON is built.
    QMap<QString, param_roi> cache;
    {
        QMutexLocker locker(&cacheLock);
        cache = roiCache;
    }
    summary.insert(QStringLiteral("detail"), Parse_CacheDetectedRoiInfos_2_QJsonArray(cache));
    bool result = true;
    // The station result is true only when every cached ROI was OK; an empty cache counts as OK.
    for (const param_roi& roi : cache)
        result = result && roi.ok;
    summary.insert(QStringLiteral("detect_result"), result);

    {
        QMutexLocker locker(&cacheLock);
        const QList<sAPI_LastDetect_Info> held = lastDetect.values();
        // A stop reset between the two looks closes nothing.
        if (held.isEmpty())
            return;
        // The record is read again under the lock and only its detectInfo is replaced, keeping the
        // start time and id set at the start.
        sAPI_LastDetect_Info record = held.first();
        summary.insert(QStringLiteral("starttime"), record.starttime);
        summary.insert(QStringLiteral("finishtime"),
                       StationClock::currentDateTime().toString(QLatin1String(kTimeFormat)));
        summary.insert(QStringLiteral("uuid"), record.uuid);
        record.detectInfo = summary;
        lastDetect.setValue(record);
    }

    // The API server and the agent are each told only while their own switch is on.
    if (_workApi.load())
        api->finish_PeriodRecord();
    if (_workNet.load()) {
        if (AgentLinkApi* link = AgentLinkApi::instance())
            link->sndDetectOnceInfo();
    }

    // The agent reduces the cycle time by alarm time only while the first
    // cycle after start-up was NG.
    const QList<bool> first = firstResult.values();
    // The first finished cycle fixes firstResult and gets a cycleDeduction of 0; later cycles keep
    // 0 while that first result was NG and clear it once it was OK.
    if (first.isEmpty()) {
        firstResult.setValue(result);
        cycleDeduction.setValue(0);
    } else if (!first.first()) {
        cycleDeduction.setValue(0);
    } else {
        cycleDeduction.clear();
    }
}

void QVX_NETMN::add_PeriodRecord_Picture(int camera, int detect, bool isOK, const QString& path)
{
    // With both switches off, the cycle is dropped and the picture ignored.
    if (!_workNet.load() && !_workApi.load()) {
        QMutexLocker locker(&cacheLock);
        resetCycleLocked();
        return;
    }

    QString uuid;
    {
        QMutexLocker locker(&cacheLock);
        const QList<sAPI_LastDetect_Info> held = lastDetect.values();
        // A picture is kept only after finish_PeriodRecord has written the summary; before that,
        // or after a reset, it is ignored.
        if (held.isEmpty() || held.first().detectInfo.isEmpty())
            return;
        sAPI_LastDetect_Info record = held.first();
        // The key matches what pictureList parses; a second picture for the same camera, detect
        // and result replaces the first one's path.
        record.pictures.insert(QStringLiteral("%1;%2;%3").arg(camera).arg(detect).arg(isOK ? 1 : 0), path);
        lastDetect.setValue(record);
        uuid = record.uuid;
    }

    if (_workApi.load()) {
        NetWorkApi_Server::sRequestPictureInfo info;
        info.camera_index = camera;
        info.detect_index = detect;
        info.camera_result = isOK;
        info.picture_path = path;
        // The picture is tied to its cycle by the record's business id.
        info.business_id = uuid;
        api->send_picture_result(info);
    }
    if (_workNet.load()) {
        if (AgentLinkApi* link = AgentLinkApi::instance())
            link->sndAlarmPicture(camera, detect, isOK, path);
    }
}

void QVX_NETMN::sndAlarmStartTiming(int detect)
{
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->sndAlarmStartTiming(detect);
}

void QVX_NETMN::sndAlarmFinishTiming()
{
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->sndAlarmFinishTiming();
}

void QVX_NETMN::setAlarmMark(int mark)
{
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->setAlarmMark(mark);
}

void QVX_NETMN::syncTempList(const QJsonObject& cameraAndDetect)
{
    if (AgentLinkApi* link = AgentLinkApi::instance())
        link->syncTempList(cameraAndDetect);
}

void QVX_NETMN::setDialogs(std::unique_ptr<Dialogs> dialogs)
{
    _dialogs = std::move(dialogs);
}

int QVX_NETMN::execNetDialog()
{
    // Without dialogs nothing is shown: as if cancelled.
    return _dialogs ? _dialogs->execNetDialog() : 0;
}

int QVX_NETMN::openVersionDialog(QWidget* mainWindow)
{
    return _dialogs ? _dialogs->openVersionDialog(mainWindow) : kVersionListingFailed;
}
