/*
 * Station build: the shared simulation under the station interface id, with the flag false.
 */
#include "simcameraplugin.h"

#include "simcameraprotocol.h"

SimCameraPlugin::SimCameraPlugin()
    : SimCamera(QLatin1String(SimCameraProtocol::kIid), false)
{
}
