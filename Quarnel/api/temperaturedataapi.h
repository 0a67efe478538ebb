#pragma once

#include "installedrole.h"

#include <QtCore/QList>


struct struc_roiDetail;

// What the recognition engine needs of the temperature records
// `TemperatureData`: the live temperature series and the regular-recording
// flag. The temperature service implements it and installs itself when it is
// created; tests install a double from tests/support. GUI thread.
class TemperatureDataApi : public InstalledRole<TemperatureDataApi>
{
public:
    virtual ~TemperatureDataApi() = default;

    // Adds the values of the details whose function key is "temperature" to
    // the live series, at `time` (seconds since 1970).
    virtual void insertDate2List(double time, const QList<struc_roiDetail>& details) = 0;
    // `isRegularRecording`: a regular recording is due; the detection
    // records of the cycle are marked "Regular recording" while it is set.
    virtual bool isRegularRecording() const = 0;
    // Clears the regular-recording mark at the end of every counted cycle.
    virtual void clearRegularRecording() = 0;

    // Closes and removes the temperature database connection (before a
    // restart or power-off).
    virtual void releaseDB() = 0;
};
