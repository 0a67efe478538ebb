#pragma once

#include "simcamera.h"

// Root object of the simulated station cameras (camera type 0 unless the
// configuration says otherwise).
class SimCameraPlugin : public SimCamera
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vensk.quarnel.camerainterface.Simulated")
    Q_INTERFACES(CameraInterface)

public:
    SimCameraPlugin();
};
