/*
 * Keeps the process-wide station-mode flag, false (desk mode) until set, and defines the
 * lcPlatform category.
 */
#include "platformmode.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcPlatform, "quarnel.platform")

namespace {
std::atomic<bool> gStationMode{false};
}

bool PlatformMode::isStationMode()
{
    return gStationMode.load();
}

void PlatformMode::setStationMode(bool station)
{
    gStationMode.store(station);
}
