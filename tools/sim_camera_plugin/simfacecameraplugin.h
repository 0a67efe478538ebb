#pragma once

#include "simcamera.h"

// Root object of the simulated face-login camera: the same simulation under
// the face-login plug-in's interface id; its records carry
// "is_face_recongnize" true, so the station never takes them as its cameras.
class SimFaceCameraPlugin : public SimCamera
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vensk.quarnel.camerainterface.Tessaly")
    Q_INTERFACES(CameraInterface)

public:
    SimFaceCameraPlugin();
};
