/*
 * Declares a statistics double whose constructor and destructor bracket its registration as the
 * global instance. Calls made in between build up in one list until clear().
 */
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "statisticsapi.h"

namespace qntest {

// A stand-in for the production statistics: records each call as
// "setTimer(0|1)", "checkCameraDetectCount(n)", "setCurGroupName(name)" or
// "loadCount(start,finish,group)"; a count query answers with empty arrays.
// Installs itself while it lives.
class FakeStatistics : public StatisticsApi
{
public:
    FakeStatistics() { StatisticsApi::install(this); }
    ~FakeStatistics() override
    {
        // Uninstalls only when it is still current, so destroying an older fake after a newer one
        // was installed keeps the newer one.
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

    void loadCount(const QString& start, const QString& finish, QJsonObject& answer,
                   const QString& groupName) override
    {
        // The three strings go into one arg call, so a % sequence inside a group name is not taken
        // as a placeholder.
        _calls << QStringLiteral("loadCount(%1,%2,%3)").arg(start, finish, groupName);
        // Inserting into the caller's object keeps any other keys it already holds and replaces
        // these five with empty arrays.
        for (const char* key : {"detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail",
                                "every_detect"})
            answer.insert(QLatin1String(key), QJsonArray());
    }

    QStringList calls() const { return _calls; }
    void clear() { _calls.clear(); }

private:
    QStringList _calls;
};

}  // namespace qntest
