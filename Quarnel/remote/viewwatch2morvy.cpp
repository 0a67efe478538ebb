/*
 * Links the station to the local agent that offers its data onward. Two timers drive it: the
 * heartbeat tick reconnects, resends the video offer and restarts the agent processes, and the
 * running tick adds up working and stop time. Each event sender posts a JSON body to one fixed
 * path, but only while isAllowSnd_2_VW() sees a live session and the flags that the last heartbeat
 * reply set. Kills and starts of the agent programs go through a one-thread pool, so they run in
 * the order they were queued. Alarm id, clear method and start time are shared under _alarmLock.
 */
#include "viewwatch2morvy.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtNetwork/QHostAddress>

#include "alarmstate.h"
#include "commandrunner.h"
#include "globals.h"
#include "platformpaths.h"
#include "qvx_netmn.h"
#include "remotewindowapi.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "tcpreactor.h"
#include "videoshare.h"

Q_LOGGING_CATEGORY(lcAgentLink, "quarnel.remote.agent")

namespace {

// The paths the agent serves; of these, only the heartbeat path gets a reply handler here.
const char* const kPathHeartbeat = "/inline/bymain/heartbeat";
const char* const kPathRecord = "/inline/bymain/recordoperate";
const char* const kPathAlarmStart = "/inline/bymain/alarm_starttiming";
const char* const kPathAlarmFinish = "/inline/bymain/alarm_finishtiming";
const char* const kPathTempList = "/inline/bymain/synctemplist";
const char* const kPathWorkingTime = "/inline/bymain/working_time_record";
const char* const kPathVideoMem = "/inline/bymain/offervideomem";
const char* const kPathAlarmPicture = "/inline/bymain/alarmpicture";
const char* const kPathDetectOnce = "/inline/bymain/detectonceinfo";

QString path(const char* p)
{
    return QString::fromLatin1(p);
}

// The agent takes absent members as null, not as missing.
QJsonValue orNull(const QJsonValue& value)
{
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

// Takes the first value the hub holds in lastDetect. With none it returns an empty string, which
// post() passes on as the task id, so the reactor makes one.
QString cycleBusinessId(QVX_NETMN* hub)
{
    const QList<QVX_NETMN::sAPI_LastDetect_Info> held = hub->lastDetect.values();
    return held.isEmpty() ? QString() : held.first().uuid;
}

}  // namespace

// The agent port and the key folder are read from the settings once and kept in members.
ViewWatch2MORVY::ViewWatch2MORVY(QVX_NETMN* hub, const StationSettings& settings)
    : HttpManager(QVXT_CLIENT)
    , hub(hub)
    , _agentPort(settings.value(QLatin1String(StationSettings::kAgentPort)).toInt())
    , _videoKeyPath(settings.value(QLatin1String(StationSettings::kVideoKeyPath)).toString())
{
    // The timers are only set up here; init() starts them.
    heartbeatTimer.setInterval(kHeartbeatTickMs);
    runningTimer.setInterval(kRunningTickMs);
    // Kills and starts wait for their programs on this thread, one after
    // the other, never on the GUI thread.
    _commandPool.setMaxThreadCount(1);

    urlHandlers_.insert(path(kPathHeartbeat), [this](CTask_FormData task) { handle_HeartBeat(task); });

    connect(&heartbeatTimer, &QTimer::timeout, this, &ViewWatch2MORVY::SlotTimerHB);
    // Counting from now means the first running ticks count as working time until kWorkingWindowMs
    // has passed with no cycle start.
    lastCycleStart = StationClock::currentMSecsSinceEpoch();
    connect(&runningTimer, &QTimer::timeout, this, &ViewWatch2MORVY::update_running_time);
}

// Order matters: the timers stop so no slot fires during teardown, and the copier stops before the
// reactor because it polls isAllowSnd_2_VW(), which reads reactor(). Only after that does it wait
// for queued kills and starts.
ViewWatch2MORVY::~ViewWatch2MORVY()
{
    if (AgentLinkApi::instance() == this)
        AgentLinkApi::install(nullptr);
    heartbeatTimer.stop();
    runningTimer.stop();
    // The copier reads this object's send permission.
    startVideo(false);
    stopReactor();
    _commandPool.waitForDone();
}

// ---- sending -----------------------------------------------------------------

void ViewWatch2MORVY::post(const QString& url, const QJsonObject& body, const QString& taskId)
{
    CTask_FormData task;
    task.url = url;
    task.json = body;
    // Empty: the reactor makes one.
    task.uuid = taskId;
    sendAsync(task);
}

// True only when the reactor is a client reactor with a session, and its softCnted() time is no
// more than kSilenceMs before now.
bool ViewWatch2MORVY::getSoftCnted() const
{
    const QSharedPointer<QVXC::TcpReactor> reactor = this->reactor();
    auto* client = qobject_cast<QVXC::TcpCliReactor*>(reactor.data());
    if (!client || !client->hasSession())
        return false;
    return StationClock::currentMSecsSinceEpoch() - client->softCnted() <= kSilenceMs;
}

// Returns the code of the first check that fails, so the order sets which negative value a caller
// sees. Only 1 means that every check passed. The senders test for a negative value and the copier
// tests for less than 1, and with these codes both tests mean the same.
int ViewWatch2MORVY::isAllowSnd_2_VW() const
{
    if (!hub || !hub->device_worknetfunc() || !reactor())
        return -1;
    if (!getSoftCnted())
        return -2;
    if (!cntserver.load())
        return -3;
    if (!registered.load())
        return -4;
    return 1;
}

ViewWatch2MORVY::ReplyFlags ViewWatch2MORVY::replyFlags() const
{
    ReplyFlags flags;
    flags.cntserver = cntserver.load();
    flags.registered = registered.load();
    flags.needokimg = needokimg.load();
    flags.needvideo = needvideo.load();
    return flags;
}

QString ViewWatch2MORVY::currentAlarmId() const
{
    QMutexLocker locker(&_alarmLock);
    return alarmUuid;
}

QString ViewWatch2MORVY::currentClearMethod() const
{
    QMutexLocker locker(&_alarmLock);
    return clearMethod;
}

// ---- start, restart and the heartbeat ----------------------------------------

void ViewWatch2MORVY::killByName(const QString& name)
{
    // The pool has one thread, so this kill finishes before any start queued after it begins.
    _commandPool.start([name] {
        // Waits here, on the command thread, so a start queued after it
        // cannot be hit by it.
        CommandRunner::instance().run(QStringLiteral("killall"), {QStringLiteral("-9"), name}, 5000);
    });
}

// The grace is doubled on each restart, up to kRestartGraceMaxTicks. With a grace g, the next
// forced restart comes g ticks from now, and the grace after that is 2g. SlotTimerHB sets it back
// to kRestartGraceTicks on any working connection.
void ViewWatch2MORVY::restartAgent()
{
    killByName(QLatin1String(kAgentName));
    killByName(QLatin1String(kVideoAgentName));
    const QString program = PlatformPaths::programPath(QLatin1String(kAgentProgram));
    // The file the hub reads, by its absolute path.
    const QString config = PlatformPaths::programPath(QLatin1String(kAgentConfig));
    const QString folder = PlatformPaths::programDir();
    _commandPool.start([program, config, folder] {
        // No shell: the output of a detached program goes nowhere already.
        CommandRunner::instance().runDetached(program, {config}, folder);
    });
    _nextRestartTick = _tick + _restartGrace;
    _restartGrace = qMin(_restartGrace * 2, kRestartGraceMaxTicks);
}

// True when every queued command finished within msecs.
bool ViewWatch2MORVY::waitForCommands(int msecs)
{
    return _commandPool.waitForDone(msecs);
}

bool ViewWatch2MORVY::connectAgent()
{
    return startReactor(QHostAddress(QHostAddress::LocalHost), quint16(_agentPort), 1);
}

// Without the hub's network function, everything is torn down: both programs are killed, the
// copier stops, the share goes and both timers stop. Otherwise the agent is restarted and a
// connection is tried. The result of that attempt is ignored here, because the heartbeat tick
// retries it.
void ViewWatch2MORVY::init()
{
    qCInfo(lcAgentLink) << "ViewWatch2MORVY::init";
    if (!hub || !hub->device_worknetfunc()) {
        killByName(QLatin1String(kAgentName));
        killByName(QLatin1String(kVideoAgentName));
        startVideo(false);
        destoryVideoShare();
        heartbeatTimer.stop();
        runningTimer.stop();
        return;
    }

    restartAgent();
    connectAgent();

    // By the share's rule of width × height × 3 / 2, this frame takes 1920 × 1080 × 3 / 2 =
    // 3,110,400 bytes.
    if (hub->device_workvideo()) {
        // Always the full-HD share, whatever the screen.
        createVideoShare(0, 1920, 1080);
        startVideo(true);
        sndVideoMeminfo();
    }

    // The isActive checks keep a re-init from the heartbeat slot from restarting the timers'
    // intervals.
    if (!heartbeatTimer.isActive())
        heartbeatTimer.start();
    if (!runningTimer.isActive())
        runningTimer.start();
}

// Every kRestartEvery ticks, init() runs in full whatever the link's state. While the session is
// live, a heartbeat goes out on every kHeartbeatEvery-th tick. A new connection sends a heartbeat
// and the video offer at once, so the agent learns about the shares again.
void ViewWatch2MORVY::SlotTimerHB()
{
    ++_tick;
    if (_tick % kRestartEvery == 0) {
        qCInfo(lcAgentLink) << "restart time up by 15min";
        init();
        return;
    }
    if (getSoftCnted()) {
        _restartGrace = kRestartGraceTicks;
        if (_tick % kHeartbeatEvery == 0)
            sndHeartBeat();
        return;
    }

    // Sending stays blocked after a reconnect until a heartbeat reply sets this again.
    cntserver = false;
    if (connectAgent()) {
        _restartGrace = kRestartGraceTicks;
        sndHeartBeat();
        sndVideoMeminfo();
        return;
    }
    // A just started agent may not listen yet; it is killed and started
    // again only when its time is up.
    if (_tick >= _nextRestartTick)
        init();
}

// A flag keeps the ReplyFlags default unless "result" is an object and its member is a JSON bool.
// For example, "register": 1 is a number and leaves registered unchanged. The reply key "register"
// fills the registered flag.
ViewWatch2MORVY::ReplyFlags ViewWatch2MORVY::parseHeartbeatReply(const QJsonObject& body)
{
    ReplyFlags flags;
    const QJsonValue result = body.value(QStringLiteral("result"));
    if (!result.isObject())
        return flags;
    const QJsonObject object = result.toObject();
    auto read = [&object](const char* key, bool* flag) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isBool())
            *flag = value.toBool();
    };
    read("cntserver", &flags.cntserver);
    read("register", &flags.registered);
    read("needokimg", &flags.needokimg);
    read("needvideo", &flags.needvideo);
    return flags;
}

// Every reply overwrites all four flags, so a reply without a usable "result" puts them all back
// to their defaults.
void ViewWatch2MORVY::handle_HeartBeat(const CTask_FormData& params)
{
    const ReplyFlags flags = parseHeartbeatReply(params.json);
    cntserver = flags.cntserver;
    registered = flags.registered;
    needokimg = flags.needokimg;
    needvideo = flags.needvideo;
}

// The alarm state wins over the run state; for example, kAlarmNG with runState 1 gives the NG
// text. A pair that matches nothing gives "UNKNOW".
QString ViewWatch2MORVY::deviceStateText(int alarmState, int runState)
{
    if (alarmState == kAlarmNG)
        return QStringLiteral("检测完毕NG");
    if (alarmState == kAlarmEditing)
        return QStringLiteral("设置区域中");
    if (alarmState == kAlarmResult)
        return QStringLiteral("检测完毕OK");
    if (runState == 2)
        return QStringLiteral("模板训练中");
    if (runState == 1)
        return QStringLiteral("运行中");
    if (runState == 3)
        return QStringLiteral("停止检测");
    return QStringLiteral("UNKNOW");
}

void ViewWatch2MORVY::sndHeartBeat()
{
    RemoteWindowApi* window = RemoteWindowApi::instance();
    // With no window, both states are 0.
    const int alarm = window ? window->alarmState() : 0;
    const int run = window ? window->runState() : 0;
    // The agent shows this text as it is; nothing is measured.
    post(path(kPathHeartbeat),
         QJsonObject{{QStringLiteral("deviceBaseinfo"), QStringLiteral("cpu：10%，memory：10%，disk：10%")},
                     {QStringLiteral("deviceState"), deviceStateText(alarm, run)},
                     {QStringLiteral("isPutVideo"), hub && hub->device_workvideo()},
                     {QStringLiteral("cameracount"), numCamera}});
}

// Sends one object per share, under the share's field names. With no shares the list is empty.
// Unlike the event senders, this one does not check isAllowSnd_2_VW().
void ViewWatch2MORVY::sndVideoMeminfo()
{
    QJsonArray list;
    for (auto it = videoShares.cbegin(); it != videoShares.cend(); ++it) {
        const VideoShareInfo& share = it.value();
        list.append(QJsonObject{{QStringLiteral("shmid"), share.shmid},
                                {QStringLiteral("semid"), share.semid},
                                {QStringLiteral("cameraid"), share.cameraid},
                                {QStringLiteral("size"), share.size},
                                {QStringLiteral("width"), share.width},
                                {QStringLiteral("height"), share.height},
                                {QStringLiteral("fps"), share.fps}});
    }
    post(path(kPathVideoMem), QJsonObject{{QStringLiteral("memoryinfo"), list}});
}

// ---- working time ----------------------------------------------------------------

void ViewWatch2MORVY::cycleStarted(qint64 msecsSinceEpoch)
{
    lastCycleStart = msecsSinceEpoch;
}

// Each call adds one to the stop count or the work count. It counts as stop when runState is 3,
// and as work when a cycle started within kWorkingWindowMs.
void ViewWatch2MORVY::update_running_time()
{
    const QDateTime now = StationClock::currentDateTime();
    RemoteWindowApi* window = RemoteWindowApi::instance();
    if (window && window->runState() == 3)
        ++stopMinutes;
    else if (now.toMSecsSinceEpoch() - lastCycleStart.load() <= kWorkingWindowMs)
        ++workMinutes;
    else
        ++stopMinutes;

    // One record per 12 calls at most, and never across an hour.
    const QString hourKey = now.toString(QStringLiteral("yyyyMMdd_hh"));
    // Trace: after a post, _runningCalls is 0. The next 11 calls in the same hour see 0..10 and
    // return, and the 12th call sees 11 and posts. A new hour key posts at once and restarts the
    // count.
    if (hourKey == _runningHourKey) {
        if (_runningCalls++ <= 10)
            return;
    }
    _runningCalls = 0;
    _runningHourKey = hourKey;

    post(path(kPathWorkingTime),
         QJsonObject{{QStringLiteral("working_time"), qint64(workMinutes)},
                     {QStringLiteral("stop_time"), qint64(stopMinutes)},
                     {QStringLiteral("record_timepart"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    // Counts start from zero again after each post, so each record holds only the time since the
    // one before.
    workMinutes = 0;
    stopMinutes = 0;
}

// ---- events ------------------------------------------------------------------------

void ViewWatch2MORVY::sndRecordOperate(const QJsonObject& record)
{
    if (isAllowSnd_2_VW() >= 0)
        post(path(kPathRecord), record);
}

// The kernel's uuid text is cut at the first NUL and its newlines are removed. If the file cannot
// be read or gives nothing, the current milliseconds are used instead.
QString ViewWatch2MORVY::newAlarmId() const
{
    QFile file(PlatformPaths::path(QStringLiteral("/proc/sys/kernel/random/uuid")));
    QString id;
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray text = file.read(256);
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        text.replace("\n", "");
        id = QString::fromLatin1(text);
    }
    // An alarm without an id could not be told from the next one.
    if (id.isEmpty())
        id = QString::number(StationClock::currentMSecsSinceEpoch());
    return id;
}

// The new id, an empty clear method and the start time are stored together under the lock. Phase 1
// marks the alarm as started; sndAlarmFinishTiming() sends only once setAlarmMark(2) has been
// called, and then it sets the phase back to 0.
void ViewWatch2MORVY::sndAlarmStartTiming(int detect)
{
    if (isAllowSnd_2_VW() < 0)
        return;
    const QString id = newAlarmId();
    const qint64 now = StationClock::currentMSecsSinceEpoch();
    {
        QMutexLocker locker(&_alarmLock);
        alarmUuid = id;
        clearMethod.clear();
        alarmStart = now;
    }
    alarmPhase = 1;
    post(path(kPathAlarmStart), QJsonObject{{QStringLiteral("alarm_detect"), detect}, {QStringLiteral("uuid"), id}});
}

void ViewWatch2MORVY::sndAlarmFinishTiming()
{
    if (isAllowSnd_2_VW() < 0 || alarmPhase != 2)
        return;
    alarmPhase = 0;
    QJsonObject body;
    qint64 started = 0;
    {
        QMutexLocker locker(&_alarmLock);
        body.insert(QStringLiteral("clear_method"), clearMethod);
        body.insert(QStringLiteral("uuid"), alarmUuid);
        started = alarmStart;
    }
    // The milliseconds from start to finish, narrowed to int.
    const int duration = int(StationClock::currentMSecsSinceEpoch() - started);
    // Filled or emptied by the hub at every cycle end; only a held value is
    // replaced.
    if (hub && !hub->cycleDeduction.values().isEmpty())
        hub->cycleDeduction.setValue(duration);
    post(path(kPathAlarmFinish), body);
}

void ViewWatch2MORVY::setAlarmMark(int mark)
{
    alarmPhase = mark;
}

QString ViewWatch2MORVY::clearMethodText(int reason)
{
    switch (reason) {
    case 4:
        return QStringLiteral("不检测此模解除");
    case 5:
        return QStringLiteral("添加为模板解除");
    case 6:
        return QStringLiteral("重新检测切换到模腔检测");
    case 7:
        return QStringLiteral("进行重检检测");
    case 8:
        return QStringLiteral("重检检测OK");
    default:
        return QStringLiteral("unknow");
    }
}

// The permission is read before the lock is taken. When sending is not allowed, the text gathered
// so far is dropped. Cameras are numbered from 1 in the text: camera 0 with reason 4 appends "
// 相机1:" followed by the text for reason 4.
void ViewWatch2MORVY::addClearMethod(int camera, int reason)
{
    const bool allowed = isAllowSnd_2_VW() >= 0;
    QMutexLocker locker(&_alarmLock);
    if (!allowed) {
        clearMethod.clear();
        return;
    }
    clearMethod += QStringLiteral(" 相机%1:").arg(camera + 1) + clearMethodText(reason);
}

void ViewWatch2MORVY::syncTempList(const QJsonObject& cameraAndDetect)
{
    if (isAllowSnd_2_VW() < 0)
        return;
    // Always asks for the first page of 10 entries; a missing camera or detect is sent as null.
    post(path(kPathTempList), QJsonObject{{QStringLiteral("cameraId"), orNull(cameraAndDetect.value(QStringLiteral("camera")))},
                                          {QStringLiteral("detectId"), orNull(cameraAndDetect.value(QStringLiteral("detect")))},
                                          {QStringLiteral("pagenum"), 1},
                                          {QStringLiteral("pagesize"), 10}});
}

void ViewWatch2MORVY::sndAlarmPicture(int camera, int detect, bool isOK, const QString& picturePath)
{
    // NG pictures go out whenever sending is allowed, but OK pictures only once the agent has
    // asked for them with needokimg.
    if (isAllowSnd_2_VW() < 0 || (isOK && !needokimg.load()))
        return;
    QJsonObject body{{QStringLiteral("camera"), camera},
                     {QStringLiteral("detect"), detect},
                     {QStringLiteral("result"), isOK ? 1 : 0},
                     {QStringLiteral("alarmpic_path"), picturePath},
                     // The last alarm's id, for OK pictures too.
                     {QStringLiteral("uuid"), currentAlarmId()}};
    post(path(kPathAlarmPicture), body, cycleBusinessId(hub));
}

// Example: 53 tenths with a 1250 ms deduction gives 1250 / 100 = 12, and (53 - 12) / 10.0 = 4.1 s;
// 1299 ms also gives 12. A null deduction subtracts nothing.
double ViewWatch2MORVY::detectTime(int cycleTenths, const int* deductionMs)
{
    // Milliseconds to tenths, truncated toward zero.
    const int deduction = deductionMs ? *deductionMs / 100 : 0;
    return (cycleTenths - deduction) / 10.0;
}

void ViewWatch2MORVY::sndDetectOnceInfo()
{
    if (isAllowSnd_2_VW() < 0)
        return;
    // The cache is copied under the hub's lock, so building the JSON does not hold that lock.
    QMap<QString, param_roi> cache;
    {
        QMutexLocker locker(&hub->cacheLock);
        cache = hub->roiCache;
    }

    // Grouped by camera and detection; within a group the cache's own key
    // order stays (ROI 10 before ROI 2), as the agent has always had it.
    QMap<QString, QJsonArray> groups;
    QMap<QString, QPair<int, int>> groupIds;
    // Stays true only if every ROI passed, and is also true for an empty cache.
    bool result = true;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const param_roi& roi = it.value();
        // Groups are ordered by this string, so camera "10;1" comes before "2;1".
        const QString key = QStringLiteral("%1;%2").arg(roi.camera).arg(roi.detect);
        groupIds.insert(key, qMakePair(roi.camera, roi.detect));
        // "is_alarm" is 1 for a passed ROI: the agent reads it so.
        groups[key].append(QJsonObject{{QStringLiteral("roi_id"), roi.roi},
                                       {QStringLiteral("algorithm_type"), roi.funcType},
                                       {QStringLiteral("algorithm_result"), roi.value},
                                       {QStringLiteral("is_alarm"), roi.ok ? 1 : 0}});
        result = result && roi.ok;
    }
    QJsonArray detail;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QPair<int, int> ids = groupIds.value(it.key());
        detail.append(QJsonObject{{QStringLiteral("camera"), ids.first},
                                  {QStringLiteral("detect"), ids.second},
                                  {QStringLiteral("roi_detail"), it.value()}});
    }

    RemoteWindowApi* window = RemoteWindowApi::instance();
    // Only the first held deduction is used, and none when the hub holds nothing.
    const QList<int> deduction = hub->cycleDeduction.values();
    const double dtime = detectTime(window ? window->lastCycleTime() : 0,
                                    deduction.isEmpty() ? nullptr : &deduction.first());

    post(path(kPathDetectOnce),
         QJsonObject{{QStringLiteral("result"), result},
                     {QStringLiteral("dtime"), dtime},
                     {QStringLiteral("detect_detail"), detail}},
         cycleBusinessId(hub));
}
