#pragma once

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

// Station mode lets the seams change the host (reboot, mount, clock, routes).
// Everywhere else (desk mode) they only log what they would do. `main` decides
// the mode from the station settings; this layer reads no settings itself.
class PlatformMode
{
public:
    static bool isStationMode();
    static void setStationMode(bool station);
};
