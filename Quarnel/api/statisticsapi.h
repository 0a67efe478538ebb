#pragma once

#include <atomic>

class QString;

// What the settings screen needs of the production statistics
// (`ResStatisticsParam`). The statistics implement it and install
// themselves; with none installed the calls are skipped.
class StatisticsApi
{
public:
    virtual ~StatisticsApi() = default;

    // Starts or stops the hourly roll-over timer ("isUseStatistics").
    virtual void setTimer(bool on) = 0;
    // A new number of detections: the per-camera series follow it.
    virtual void checkCameraDetectCount(int detectNum) = 0;
    // The parameter group the counts are kept under.
    virtual void setCurGroupName(const QString& name) = 0;

    static StatisticsApi* instance() { return slot().load(); }
    static void install(StatisticsApi* statistics) { slot().store(statistics); }  // not owned

private:
    static std::atomic<StatisticsApi*>& slot()
    {
        static std::atomic<StatisticsApi*> statistics{nullptr};
        return statistics;
    }
};
