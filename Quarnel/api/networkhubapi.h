#pragma once

#include "installedrole.h"

class QJsonObject;
class QString;
class QWidget;
struct param_roi;

// What the rest of the station needs of the network hub `QVX_NETMN` and the
// network settings dialog it opens.
class NetworkHubApi : public InstalledRole<NetworkHubApi>
{
public:
    virtual ~NetworkHubApi() = default;

    // The network settings dialog (`gpNetDialog`), or null until the settings
    // screen first opens it. Address fields inside it open their pads there.
    virtual QWidget* gpNetDialog() const = 0;

    // Posts an operation record to the monitor agent when its link is up and
    // the agent is registered; otherwise drops it. Never waits.
    virtual void sndRecordOperate(const QJsonObject& record) = 0;

    // The API switch `device_workapifunc`: whether the HTTP API serves the
    // station. Read at every API request, also on the API's worker threads.
    virtual bool device_workapifunc() const = 0;
    // The device name `devicename` remote clients see as "device_id".
    virtual QString devicename() const { return QString(); }
    // "workspace": the folder of "subscriber.ini", ending with "/". Any thread.
    virtual QString workspace() const = 0;
    // The last detection as remote clients get it: the cycle summary with
    // "pictures" by the picture-list rule ({"pictures": []} while the open
    // cycle is not finished, an empty object without a record); `businessId`
    // gets the record's business id. Any thread.
    virtual QJsonObject lastDetectInfo(QString* businessId) const = 0;

    // A result image was written: kept in the open cycle record under camera,
    // detection and OK flag, and passed to the monitor agent and the picture
    // subscribers when those are on. Any thread (the image saver's); never waits.
    virtual void add_PeriodRecord_Picture(int camera, int detect, bool isOK,
                                          const QString& path) = 0;

    // The latest result of one measured ROI for remote clients: inserted into
    // `roiCache` under `key` ("camera;detection;ROI", all from 0), replacing
    // an entry already there, while holding `cacheLock`.
    virtual void insertRoiCache(const QString& key, const param_roi& result) = 0;

    // ---- The cycle record and the monitor agent's alarm timing ----
    // `start_PeriodRecord` opens a new cycle record (the per-ROI cache is
    // cleared); `finish_PeriodRecord` closes it: the cached results become
    // the last detection and go to the monitor agent and subscribers.
    virtual void start_PeriodRecord() = 0;
    virtual void finish_PeriodRecord() = 0;
    // `sndAlarmStartTiming`: an NG alarm of a detection went up;
    // `sndAlarmFinishTiming`: sent when the alarm mark is 2 (then cleared).
    virtual void sndAlarmStartTiming(int detect) = 0;
    virtual void sndAlarmFinishTiming() = 0;
    // The link's alarm mark; the cycle sets 2 when it clears an alarm.
    virtual void setAlarmMark(int mark) = 0;
    // Templates of these cameras and detections changed: {"camera": n,
    // "detect": n} from the cycle (one template), parallel arrays from the
    // editor (one entry per template folder). Never waits.
    virtual void syncTempList(const QJsonObject& cameraAndDetect) = 0;
    // Stop of detection: empties the last-detection box and the open
    // cycle's ROI results, under the cache lock.
    virtual void clearCycleCache() = 0;
    // The station state the HTTP API answers from is made again now, not
    // at the GUI thread's next event: the cycle calls it right before an
    // output word that changes what the state reports. GUI thread.
    virtual void publishStationState() {}

    // ---- Dialogs the settings screen opens ----
    // Shows the network settings dialog modally, creating it (without
    // parent) on first use and keeping it for the life of the process; on
    // accept it stores and applies its settings. Returns exec()'s result.
    virtual int execNetDialog() = 0;
    // The online update dialog, created with `mainWindow` as parent, reads
    // the package listing as it is built; the main window keeps it as its
    // current update dialog. When the listing could not be read it is not
    // shown and the result is kVersionListingFailed. Otherwise it is shown
    // modally and exec()'s result returned; an accepted dialog is deleted,
    // any other stays with the main window (it may still be downloading).
    static constexpr int kVersionListingFailed = -1;
    virtual int openVersionDialog(QWidget* mainWindow) = 0;
};
