#pragma once

// The camera plug-in contract. This header is compiled into the station and
// into every camera plug-in, which are built separately: the order of the
// virtual operations, the layout of `cameraInfo` and the interface ids below
// must not change, or plug-ins built before the change stop working.
// It includes only QtCore and OpenCV core so a plug-in needs nothing else of
// the station.

#include <QtCore/QJsonObject>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtCore/QtPlugin>

#include <opencv2/core.hpp>

// Base id every camera plug-in's root object casts by; a plug-in's own
// metadata id is this base, ".", and its key.
#define CAMERA_INTERFACE_IID "com.vensk.quarnel.camerainterface"
// The face-login camera plug-in; its cameras are never station cameras.
#define CAMERA_INTERFACE_FACE_IID CAMERA_INTERFACE_IID ".Tessaly"

// The record of one camera, passed between plug-ins, the camera manager and
// the camera views (by value; a registered meta type for queued signals).
typedef struct _cameraInfo
{
    static constexpr int kSnSize = 256;
    static constexpr int kIpSize = 32;

    int index = -1;   // not interpreted by the station
    int seq = -1;     // running number within one plug-in's list
    QString iid;      // owning plug-in's GetIID(); empty = empty slot
    char sn[kSnSize] = {};  // serial number, zero-terminated
    char ip[kIpSize] = {};  // network cameras only, zero-terminated
    QJsonObject extra;      // "is_face_recongnize": true marks the face camera
    QString remark;         // camera kind within one device ("IRCamera", "RGBCamera")
} cameraInfo;

// Second argument of SetParams; a plug-in ignores values it does not know.
enum INTERFACE_SET_PARAMS {
    SET_PARAM_ROI_RULES = 0,    // QJsonObject {roiInfos, showAW, showAH}
    SET_PARAM_EXPOSE_TIME = 8,  // int, sent right before SetExposeTime (face login)
    SET_PARAM_3D_NOISE = 9,     // double, per-camera threeDNoise
    SET_PARAM_2D_NOISE = 10,    // double, per-camera twoDNoise
    SET_PARAM_SATURATION = 11,  // double, per-camera saturation
    SET_PARAM_LOGIN = 12,       // QJsonObject {user, password}, to the thermal root object after loading
};

// Third argument of GetParams.
enum INTERFACE_GET_PARAMS {
    // in: QJsonObject {detect: 0..7, funcNO: ROI index within the detection};
    // out: the ROI's temperature as an int; left invalid when not measured.
    GET_PARAM_TEMPERATURE = 0,
};

// Argument of CameraChangeTrig(CAMERA_TRIG_MODE).
enum CAMERA_TRIG_MODE {
    TRIG_MODE_SOFTWARE = 1,  // NG alarm with continuous trigger: SoftWareTrig every 100 ms
    TRIG_MODE_NORMAL = 2,    // back from the software-trigger mode
};

// One camera, or a plug-in's root object (a directory and factory of cameras).
// Failures are reported only through the bool results of CameraOpen,
// CameraStart and CameraRestart, through sigCameraLost and a null
// CreateNewCamera; no exception may leave an operation.
class CameraInterface : public QObject
{
    Q_OBJECT

public:
    // GetCameraType(): 0 is a simulated camera, anything else a real one;
    // this bit marks a thermal camera that measures temperatures.
    static constexpr int kThermalTypeBit = 0x2;

    explicit CameraInterface(QObject* parent = nullptr) : QObject(parent) {}

    // The slot order of these operations is fixed between the station and
    // every plug-in: never insert, remove or reorder, only append.
    virtual bool CameraOpen() = 0;
    virtual void CameraClose() = 0;
    virtual bool CameraStart() = 0;
    virtual void CameraStop() = 0;
    virtual void CameraLost() = 0;
    virtual bool CameraRestart() = 0;
    virtual QJsonObject setOnceExposeTime(bool) = 0;
    virtual void InitSetting(QJsonObject) = 0;
    virtual void SetExposeTime(int) = 0;
    virtual void SetAdjustPlus(int) = 0;
    virtual void SetSharp(int) = 0;
    virtual void SetContrast(int) = 0;
    virtual void SetGamma(int) = 0;
    virtual void SetWB(bool) = 0;
    virtual void SetWDR(bool) = 0;
    virtual void GetExposeTimeRange(int& minimum, int& maximum) = 0;
    virtual void GetAdjustPlusRange(int& minimum, int& maximum) = 0;
    virtual void GetSharpRange(int& minimum, int& maximum) = 0;
    virtual void GetContrastRange(int& minimum, int& maximum) = 0;
    virtual void GetGammaRange(int& minimum, int& maximum) = 0;
    virtual void GetSaturationRange(int& minimum, int& maximum) = 0;
    virtual void SetHMirror(bool) = 0;
    virtual void SetVMirror(bool) = 0;
    virtual void SetOnceWB() = 0;
    virtual void SetAutoExposeTime(bool) = 0;
    virtual void SetColor(bool) = 0;
    virtual bool GetColor() = 0;
    virtual void CameraSetSpeed(int) = 0;
    virtual void SetParams(QVariant value, INTERFACE_SET_PARAMS kind) = 0;
    virtual void GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS kind) = 0;
    // Frames delivered since the previous call; true when not 0.
    virtual bool CheckFPS(int& frames) = 0;
    virtual void CameraChangeTrig(bool) = 0;
    virtual void CameraChangeTrig(CAMERA_TRIG_MODE) = 0;
    virtual void SoftWareTrig() = 0;
    virtual void GetImageResolution(int& width, int& height) = 0;
    virtual QString GetIID() = 0;
    virtual QString GetSN() = 0;
    // Copies a frame newer than the previous call's into `buffer`: width x
    // height x 4 bytes (B, G, R, unused) for a colour camera, width x height
    // for a grey one. False, buffer untouched, when there is none; never waits.
    virtual bool GetImage(unsigned char* buffer) = 0;
    virtual void RestoreDefaultSettings(QJsonObject& settings, int camera) = 0;
    virtual QVector<cameraInfo> FindCameras() = 0;
    virtual int FindCamerasCount(bool) = 0;
    // A new, unopened camera for `info`, kept by the caller for the life of
    // the process; null when none can be made.
    virtual CameraInterface* CreateNewCamera(_cameraInfo info) = 0;
    virtual int GetCameraType() = 0;
    virtual bool IsCameraConnect() = 0;
    virtual cameraInfo getCameraInfo() = 0;
    // IsUseFaceRecongnize, "is_face_recongnize": spelling kept on purpose, plug-ins rely on them.
    virtual bool IsUseFaceRecongnize() { return false; }

signals:
    void sigCaptureCompleted(const cv::Mat& image);
    void sigCameraLost();
    void sigCameraRestart();
    void sigCameraConnect();

protected:
    cameraInfo camInfo;
};

Q_DECLARE_INTERFACE(CameraInterface, CAMERA_INTERFACE_IID)
Q_DECLARE_METATYPE(cameraInfo)
Q_DECLARE_METATYPE(cv::Mat)
