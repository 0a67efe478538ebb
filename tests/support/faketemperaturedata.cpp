/*
 * Registers the temperature double globally for its lifetime, and records each insertion time
 * before passing the call to an optional observer.
 */
#include "faketemperaturedata.h"

namespace qntest {

FakeTemperatureData::FakeTemperatureData()
{
    TemperatureDataApi::install(this);
}

FakeTemperatureData::~FakeTemperatureData()
{
    if (TemperatureDataApi::instance() == this)
        TemperatureDataApi::install(nullptr);
}

void FakeTemperatureData::insertDate2List(double time, const QList<struc_roiDetail>& details)
{
    _times.append(time);
    if (_observer)
        _observer(time, details);
}

}  // namespace qntest
