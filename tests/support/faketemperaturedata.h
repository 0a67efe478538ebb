#pragma once

#include <functional>

#include <QtCore/QList>

#include "temperaturedataapi.h"

namespace qntest {

// Stands in for the temperature records: keeps the times it was fed and the
// regular-recording flag a test sets. Installs itself while it lives. The
// details belong to the persistence library; a test that links it reads
// them through the observer.
class FakeTemperatureData : public TemperatureDataApi
{
public:
    FakeTemperatureData();
    ~FakeTemperatureData() override;

    void insertDate2List(double time, const QList<struc_roiDetail>& details) override;
    bool isRegularRecording() const override { return _regular; }

    void setRegularRecording(bool on) { _regular = on; }
    void clearRegularRecording() override
    {
        _regular = false;
        ++_clearRegularCalls;
    }
    int clearRegularCalls() const { return _clearRegularCalls; }
    // Counted; the observer runs at the call (order checks).
    void releaseDB() override
    {
        ++_releaseCalls;
        if (_releaseObserver)
            _releaseObserver();
    }
    int releaseCalls() const { return _releaseCalls; }
    void setReleaseObserver(std::function<void()> observer) { _releaseObserver = std::move(observer); }
    // Times of the insertDate2List calls, in order.
    QList<double> insertTimes() const { return _times; }
    void setObserver(std::function<void(double, const QList<struc_roiDetail>&)> observer)
    {
        _observer = std::move(observer);
    }

private:
    bool _regular = false;
    int _clearRegularCalls = 0;
    QList<double> _times;
    int _releaseCalls = 0;
    std::function<void()> _releaseObserver;
    std::function<void(double, const QList<struc_roiDetail>&)> _observer;
};

}  // namespace qntest
