#pragma once

#include <atomic>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "algorithmparam.h"
#include "httpmanager.h"
#include "networkhubapi.h"

class NetWorkApi_Server;
class QWidget;
class ViewWatch2MORVY;
class StationSettings;

// The station's network hub: reads the network switches from
// "cnt_net/config.json", owns the HTTP JSON API server, reaches the monitor
// agent through the installed AgentLinkApi, and keeps the record of the
// current detection cycle for both.
class QVX_NETMN : public HttpManager, public NetworkHubApi
{
    Q_OBJECT

public:
    // The record of the current detection cycle.
    struct sAPI_LastDetect_Info
    {
        QString uuid;       // business id "V18_<device>_<start ms in hex>"
        QString starttime;  // "yyyy-MM-dd hh:mm:ss.zzz", local
        QJsonObject detectInfo;         // the cycle summary; empty until finished
        QMap<QString, QString> pictures;  // "camera;detection;1|0" -> path
    };

    static constexpr const char* kConfigFile = "cnt_net/config.json";
    static constexpr const char* kDefaultWorkspace = "./cnt_net/workspace/";

    // The hub of this process, created (and installed as the NetworkHubApi)
    // on the first call, which start-up makes on the GUI thread.
    static QVX_NETMN* getInstance();
    // The process's monitor-agent link, made by the first getInstance;
    // null before it.
    static ViewWatch2MORVY* agentLink();

    // Tests build their own hubs; the API server listens where `settings`
    // say once initStart runs.
    explicit QVX_NETMN(const StationSettings& settings);
    ~QVX_NETMN() override;

    // (Re)reads the configuration and (re)starts the agent link and the API
    // server, which listens only while "device_workapifunc" is on. Nothing
    // changes when the file cannot be read.
    void initStart();
    // The three switches until the next initStart.
    void setWorkTask(bool netfunc, bool video, bool apifunc);
    int isAllowSnd_2_VW() const;
    // The station is stopping: the API answers no more requests.
    void stopServing();

    // What initStart takes from the configuration file's content.
    struct NetConfig
    {
        QString devicename;
        bool worknetfunc = false;
        bool workvideo = false;
        bool workapifunc = false;
        QString workspace;  // ends with "/"
    };
    // Content that is not a JSON object reads as an empty object.
    static NetConfig parseConfig(const QByteArray& content);

    // One top-level key of "cnt_net/config.json"; invalid when the file is
    // unreadable, not JSON or lacks the key.
    static QVariant getConfigValue(const QString& key);
    // The same for the file's content.
    static QVariant configValue(const QByteArray& content, const QString& key);
    // Sets the system clock from the configured time server: asks it on the
    // calling thread, blocking it for up to about a second, and hands the
    // time to the clock's own thread (SystemActions::changeClockOffThread).
    static void getNTP_Timing_sync();

    static QJsonArray Parse_CacheDetectedRoiInfos_2_QJsonArray(QMap<QString, param_roi> cache);
    // The "pictures" array of a record: keys in order, three parts each.
    static QJsonArray pictureList(const QMap<QString, QString>& pictures);

    // The dialogs the settings screen opens through the hub. The hub holds
    // no widget: start-up gives the process's hub a NetworkDialogOpener.
    class Dialogs
    {
    public:
        virtual ~Dialogs() = default;
        // The network settings dialog once made, else null.
        virtual QWidget* netDialog() const = 0;
        virtual int execNetDialog() = 0;
        virtual int openVersionDialog(QWidget* mainWindow) = 0;
    };
    // Without dialogs there is no network dialog, execNetDialog shows
    // nothing and answers 0, and the update listing counts as unreadable.
    void setDialogs(std::unique_ptr<Dialogs> dialogs);

    // ---- NetworkHubApi ----
    QWidget* gpNetDialog() const override;
    void sndRecordOperate(const QJsonObject& record) override;
    bool device_workapifunc() const override { return _workApi.load(); }
    QString workspace() const override;
    QJsonObject lastDetectInfo(QString* businessId) const override;
    void add_PeriodRecord_Picture(int camera, int detect, bool isOK, const QString& path) override;
    void insertRoiCache(const QString& key, const param_roi& result) override;
    void start_PeriodRecord() override;
    void finish_PeriodRecord() override;
    void sndAlarmStartTiming(int detect) override;
    void sndAlarmFinishTiming() override;
    void setAlarmMark(int mark) override;
    void syncTempList(const QJsonObject& cameraAndDetect) override;
    void clearCycleCache() override;
    void publishStationState() override;
    int execNetDialog() override;
    int openVersionDialog(QWidget* mainWindow) override;

    bool device_worknetfunc() const { return _workNet.load(); }
    bool device_workvideo() const { return _workVideo.load(); }
    QString devicename() const override;
    NetWorkApi_Server* apiServer() const { return api; }

    // Read by the agent link and the last-detection route. `cacheLock` is
    // taken before the boxes' own mutexes and never across a network call.
    mutable QMutex cacheLock;
    mutable CVariant<sAPI_LastDetect_Info> lastDetect;
    QMap<QString, param_roi> roiCache;
    CVariant<int> cycleDeduction;
    CVariant<bool> firstResult;

private:
    void resetCycleLocked();

    NetWorkApi_Server* api = nullptr;
    std::unique_ptr<Dialogs> _dialogs;
    // Written on the GUI thread only; read also by the image saver's and
    // the API's threads.
    mutable QMutex _nameLock;
    QString _devicename;
    QString _workspace;
    std::atomic<bool> _workNet{false};
    std::atomic<bool> _workVideo{false};
    std::atomic<bool> _workApi{false};
};

