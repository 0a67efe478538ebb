#pragma once

// Shared by the detection cycle's and the main window's sources only: machine
// I/O indexes, lamps and small helpers. The rules of the machine modes are
// the parameter set's (WizardPara::twoSided() ...).

#include <sys/time.h>

#include <algorithm>

#include <QtCore/QtGlobal>

#include "cycleoutputs.h"
#include "detectioncycle.h"
#include "globals.h"

namespace zoredavoro_detail {

// Outputs and inputs by index.
using station::kInSecond;
using station::kInStart;
using station::kOutAlarm;
using station::kOutClamp;
using station::kOutEjector;
using station::kOutNGFirst;
using station::kOutSpare;
constexpr int kInDoor = 1;
constexpr int kInRight = 3;
using station::Moment;

// Lamps of the lamp device.
constexpr int kLampDetecting = 4;
constexpr int kLampOK = 6;
constexpr int kLampNG = 7;

// Modbus status registers: 0 detection running, 1 the detection of the
// standing alarm (from 1, 0 none).
constexpr int kRegRunning = 0;
constexpr int kRegAlarm = 1;

// A camera's detection state, shown on its view and in Modbus register
// 20 + camera; the Modbus clients read these values.
enum CameraDetectState : int {
    kStateWaiting = 1,            // idle, or waiting for the next trigger
    kStateDelay = 2,              // the trigger came, the delay runs
    kStateRunning = 4,            // recognition runs
    kStateResample = 16,          // waiting, templates to be taken anew
    kStateDelayTemplates = 32,    // delay, then templates are taken
    kStateRunningTemplates = 64,  // templates are being taken
};

// The heartbeat lamp and frame-rate period.
constexpr int kFpsMs = 1000;

// Detections in use, within the window's tables.
inline int usedDetections()
{
    return std::clamp(gDNum, 0, int(DetectionCycle::kDetections));
}

// Tenths of a second since the epoch.
inline qint64 tenthsNow()
{
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return static_cast<qint64>(tv.tv_sec) * 10 + tv.tv_usec / 100000;
}

}  // namespace zoredavoro_detail
