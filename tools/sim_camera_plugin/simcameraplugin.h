#pragma once

#include "simcamera.h"

// Root object of the simulated station cameras: ordinary area cameras
// (type 1) unless the configuration asks for the missing-camera stand-in
// (type 0).
class SimCameraPlugin : public SimCamera
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vensk.quarnel.camerainterface.Simulated")
    Q_INTERFACES(CameraInterface)

public:
    SimCameraPlugin();
};
