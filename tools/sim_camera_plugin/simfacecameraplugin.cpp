/*
 * Face build: the same simulation under the face interface id, with the flag true.
 */
#include "simfacecameraplugin.h"

#include "simcameraprotocol.h"

SimFaceCameraPlugin::SimFaceCameraPlugin()
    : SimCamera(QLatin1String(SimCameraProtocol::kFaceIid), true)
{
}
