#pragma once

#include "installedrole.h"

#include <QtCore/QtGlobal>

class QJsonObject;
class QString;

// What the network hub needs of the monitor-agent link `ViewWatch2MORVY`.
// The hub passes the cycle record's events only while "device_worknetfunc"
// is on; the link itself decides whether it may send. With no link installed
// the hub skips these calls.
class AgentLinkApi : public InstalledRole<AgentLinkApi>
{
public:
    virtual ~AgentLinkApi() = default;

    // The hub re-read "cnt_net/config.json": restart the agent, reconnect
    // and restart video and timers, or stop all of it when the link is off.
    virtual void init() = 0;
    // 1 when the link may send, a negative reason code otherwise.
    virtual int isAllowSnd_2_VW() const = 0;

    // A detection cycle started at `msecsSinceEpoch` (working-minute count).
    virtual void cycleStarted(qint64 msecsSinceEpoch) = 0;
    // The cycle just closed: its result to the agent. Reads the hub's
    // `cycleDeduction` and copies `roiCache` under `cacheLock`.
    virtual void sndDetectOnceInfo() = 0;
    // A result picture of the finished cycle was saved. Never waits.
    virtual void sndAlarmPicture(int camera, int detect, bool isOK, const QString& path) = 0;

    virtual void sndRecordOperate(const QJsonObject& record) = 0;
    virtual void sndAlarmStartTiming(int detect) = 0;
    virtual void sndAlarmFinishTiming() = 0;
    virtual void setAlarmMark(int mark) = 0;
    virtual void syncTempList(const QJsonObject& cameraAndDetect) = 0;
};
