#pragma once

#include <atomic>

#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include "agentlinkapi.h"
#include "httpmanager.h"
#include "videoshare.h"

class QVX_NETMN;
class StationSettings;

// The link to the monitor agent "radov_arorori" that runs beside the station:
// starts and restarts it, keeps an HTTP/1.1 client connection to it on the
// local host, sends heartbeats and the station's events, and offers it the
// screen video.
class ViewWatch2MORVY : public HttpManager, public AgentLinkApi
{
    Q_OBJECT

public:
    // The agent program, relative to the program folder, and its config.
    static constexpr const char* kAgentProgram = "cnt_net/radov_arorori/radov_arorori";
    static constexpr const char* kAgentConfig = "cnt_net/config.json";
    static constexpr int kHeartbeatTickMs = 1000;
    static constexpr int kRunningTickMs = 60000;
    // Ticks between two heartbeats while connected, and between two
    // restarts of the agent whatever its state.
    static constexpr unsigned kHeartbeatEvery = 3;
    static constexpr unsigned kRestartEvery = 1200;
    // Without traffic for longer than this the link counts as lost.
    static constexpr qint64 kSilenceMs = 8000;
    // A started agent gets this many ticks to listen before the next kill and
    // start; the wait doubles after every start that brought no connection.
    static constexpr unsigned kRestartGraceTicks = 10;
    static constexpr unsigned kRestartGraceMaxTicks = 60;
    // A cycle started within this long before the minute counts it as working.
    static constexpr qint64 kWorkingWindowMs = 180000;
    // The agent's and the video agent's process names.
    static constexpr const char* kAgentName = "radov_arorori";
    static constexpr const char* kVideoAgentName = "hls_avmn";

    // Reads the agent port and the key path of the video memory once.
    ViewWatch2MORVY(QVX_NETMN* hub, const StationSettings& settings);
    ~ViewWatch2MORVY() override;

    // ---- AgentLinkApi ----
    void init() override;
    int isAllowSnd_2_VW() const override;
    void cycleStarted(qint64 msecsSinceEpoch) override;
    void sndDetectOnceInfo() override;
    void sndAlarmPicture(int camera, int detect, bool isOK, const QString& path) override;
    void sndRecordOperate(const QJsonObject& record) override;
    void sndAlarmStartTiming(int detect) override;
    void sndAlarmFinishTiming() override;
    void setAlarmMark(int mark) override;
    void syncTempList(const QJsonObject& cameraAndDetect) override;

    // A live TCP session and traffic within kSilenceMs.
    bool getSoftCnted() const;
    void addClearMethod(int camera, int reason);
    void sndHeartBeat();
    void sndVideoMeminfo();

    // ---- Screen video ----
    // Replaces the shares by one new share of `imageId`.
    int createVideoShare(int imageId, int width, int height);
    // Removes the segments and semaphores of all shares from the system;
    // the entries stay listed.
    void destoryVideoShare();
    // Stops the current copier; with true starts a new one over the shares.
    void startVideo(bool on);

    // The heartbeat reply's flags, as handle_HeartBeat reads them from a
    // JSON body: all false unless "result" holds them as bools.
    struct ReplyFlags
    {
        bool cntserver = false;
        bool registered = false;
        bool needokimg = false;
        bool needvideo = false;
    };
    static ReplyFlags parseHeartbeatReply(const QJsonObject& body);
    // "deviceState" of the heartbeat for an alarm state and a run state.
    static QString deviceStateText(int alarmState, int runState);
    // The clearing step's text of a reason code.
    static QString clearMethodText(int reason);
    // "dtime": cycle time in tenths less the deduction in milliseconds
    // (truncated to tenths), in seconds; no deduction when `deductionMs` is null.
    static double detectTime(int cycleTenths, const int* deductionMs);

    // Read by the tests and the settings dialog.
    ReplyFlags replyFlags() const;
    unsigned workingMinutes() const { return workMinutes; }
    unsigned stoppedMinutes() const { return stopMinutes; }
    QString currentAlarmId() const;
    QString currentClearMethod() const;
    quint64 ticks() const { return _tick; }
    int agentPort() const { return _agentPort; }
    // The folder whose ftok keys name the video memory.
    QString videoKeyPath() const { return _videoKeyPath; }
    // Waits until the kills and starts handed to the command thread ran.
    bool waitForCommands(int msecs);
    bool heartbeatRunning() const { return heartbeatTimer.isActive(); }
    bool runningTimeRunning() const { return runningTimer.isActive(); }

    // 0 no alarm to report, 1 start reported, 2 ended and not yet reported.
    // The detection cycle sets 2 itself when it ends an alarm.
    int alarmPhase = 0;

    // Screen-video shares by image id, and the copier while video runs.
    QMap<int, VideoShareInfo> videoShares;
    QSharedPointer<VideoThread> videoThread;

public slots:
    void SlotTimerHB();
    void handle_HeartBeat(const CTask_FormData& params);
    void update_running_time();

private:
    void post(const QString& path, const QJsonObject& body, const QString& taskId = QString());
    // Kills both agents and starts the monitor agent, on the command thread,
    // and sets when a failed connection may next restart it.
    void restartAgent();
    // Kills one program by name on the command thread.
    void killByName(const QString& name);
    bool connectAgent();
    QString newAlarmId() const;

    QVX_NETMN* hub;
    QTimer heartbeatTimer;
    QTimer runningTimer;
    const int _agentPort;
    const QString _videoKeyPath;

    unsigned workMinutes = 0;
    unsigned stopMinutes = 0;
    std::atomic<qint64> lastCycleStart{0};
    // The alarm id is read by the image saver's thread too.
    mutable QMutex _alarmLock;
    QString alarmUuid;
    qint64 alarmStart = 0;
    QString clearMethod;
    // Written on the GUI thread; read by the image saver's, the record
    // writer's and the copier's threads.
    std::atomic<bool> cntserver{false};
    std::atomic<bool> registered{false};
    std::atomic<bool> needokimg{false};
    std::atomic<bool> needvideo{false};

    // Runs "killall" and the agent's start off the GUI thread, in order.
    QThreadPool _commandPool;
    quint64 _tick = 0;
    // Restart back-off, in ticks.
    quint64 _nextRestartTick = 0;
    unsigned _restartGrace = kRestartGraceTicks;
    // Working-time records: the hour they were counted in and the calls
    // since the last record in it.
    QString _runningHourKey;
    int _runningCalls = 0;
};
