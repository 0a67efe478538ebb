#pragma once

#include "installedrole.h"

#include <functional>

#include <QtCore/QJsonObject>
#include <QtCore/QString>

// What the settings screen needs of the production statistics
// (`ResStatisticsParam`). The statistics implement it and install
// themselves; with none installed the calls are skipped.
class StatisticsApi : public InstalledRole<StatisticsApi>
{
public:
    virtual ~StatisticsApi() = default;

    // Starts or stops the hourly roll-over timer ("isUseStatistics").
    virtual void setTimer(bool on) = 0;
    // A new number of detections: the per-camera series follow it.
    virtual void checkCameraDetectCount(int detectNum) = 0;
    // The parameter group the counts are kept under.
    virtual void setCurGroupName(const QString& name) = 0;
    // The production-count answer of the HTTP API: hourly cycle and NG
    // counts from `start` to `finish` ("yyyy-MM-dd hh:mm:ss") of one group
    // (empty: the current one), set as "detect_all", "detect_ng",
    // "detect_all_detail", "detect_ng_detail" and "every_detect" into
    // `answer`. GUI thread.
    virtual void loadCount(const QString& start, const QString& finish, QJsonObject& answer,
                           const QString& groupName) = 0;
    // The same count as a job any thread may run, so a long range does not
    // hold the GUI thread: what the walk needs of the GUI thread is read
    // here (GUI thread), the returned job fills `answer` (any thread).
    virtual std::function<void(QJsonObject& answer)> loadCountJob(const QString& start,
                                                                  const QString& finish,
                                                                  const QString& groupName)
    {
        QJsonObject counted;
        loadCount(start, finish, counted, groupName);
        return [counted](QJsonObject& answer) {
            for (auto it = counted.begin(); it != counted.end(); ++it)
                answer.insert(it.key(), it.value());
        };
    }
};
