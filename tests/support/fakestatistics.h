#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "statisticsapi.h"

namespace qntest {

// A stand-in for the production statistics: records each call as
// "setTimer(0|1)", "checkCameraDetectCount(n)" or "setCurGroupName(name)".
// Installs itself while it lives.
class FakeStatistics : public StatisticsApi
{
public:
    FakeStatistics() { StatisticsApi::install(this); }
    ~FakeStatistics() override
    {
        if (StatisticsApi::instance() == this)
            StatisticsApi::install(nullptr);
    }

    void setTimer(bool on) override { _calls << QStringLiteral("setTimer(%1)").arg(on ? 1 : 0); }
    void checkCameraDetectCount(int detectNum) override
    {
        _calls << QStringLiteral("checkCameraDetectCount(%1)").arg(detectNum);
    }
    void setCurGroupName(const QString& name) override
    {
        _calls << QStringLiteral("setCurGroupName(%1)").arg(name);
    }

    QStringList calls() const { return _calls; }
    void clear() { _calls.clear(); }

private:
    QStringList _calls;
};

}  // namespace qntest
