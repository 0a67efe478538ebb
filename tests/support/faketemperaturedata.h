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
    // Times of the insertDate2List calls, in order.
    QList<double> insertTimes() const { return _times; }
    void setObserver(std::function<void(double, const QList<struc_roiDetail>&)> observer)
    {
        _observer = std::move(observer);
    }

private:
    bool _regular = false;
    QList<double> _times;
    std::function<void(double, const QList<struc_roiDetail>&)> _observer;
};

}  // namespace qntest
