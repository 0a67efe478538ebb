#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "camerainterface.h"
#include "simcameraconfig.h"

// A simulated camera, and the root object of the simulated plug-ins (a
// directory and factory of such cameras). Frames come from image files or a
// generated pattern at a set rate; temperatures, faults and the delivered
// colour mode come from the configuration (simcameraprotocol.h). Every call
// except GetImage and CheckFPS is recorded for tests.
class SimCamera : public CameraInterface
{
    Q_OBJECT
    Q_INTERFACES(CameraInterface)

public:
    static constexpr int kRangeMinimum = 0;
    static constexpr int kRangeMaximum = 10000;
    static constexpr int kCallLogLimit = 10000;

    // A root object for the plug-in with this interface id.
    SimCamera(const QString& iid, bool faceBuild);
    // Callers never delete the cameras a root made, so the root frees the
    // ones still there when it goes (the plug-in is unloaded); a camera
    // deleted earlier leaves its root's list.
    ~SimCamera() override;

    bool CameraOpen() override;
    void CameraClose() override;
    bool CameraStart() override;
    void CameraStop() override;
    void CameraLost() override;
    bool CameraRestart() override;
    QJsonObject setOnceExposeTime(bool once) override;
    void InitSetting(QJsonObject settings) override;
    void SetExposeTime(int value) override;
    void SetAdjustPlus(int value) override;
    void SetSharp(int value) override;
    void SetContrast(int value) override;
    void SetGamma(int value) override;
    void SetWB(bool on) override;
    void SetWDR(bool on) override;
    void GetExposeTimeRange(int& minimum, int& maximum) override;
    void GetAdjustPlusRange(int& minimum, int& maximum) override;
    void GetSharpRange(int& minimum, int& maximum) override;
    void GetContrastRange(int& minimum, int& maximum) override;
    void GetGammaRange(int& minimum, int& maximum) override;
    void GetSaturationRange(int& minimum, int& maximum) override;
    void SetHMirror(bool on) override;
    void SetVMirror(bool on) override;
    void SetOnceWB() override;
    void SetAutoExposeTime(bool on) override;
    void SetColor(bool color) override;
    bool GetColor() override;
    void CameraSetSpeed(int speed) override;
    void SetParams(QVariant value, INTERFACE_SET_PARAMS kind) override;
    void GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS kind) override;
    bool CheckFPS(int& frames) override;
    void CameraChangeTrig(bool external) override;
    void CameraChangeTrig(CAMERA_TRIG_MODE mode) override;
    void SoftWareTrig() override;
    void GetImageResolution(int& width, int& height) override;
    QString GetIID() override;
    QString GetSN() override;
    bool GetImage(unsigned char* buffer) override;
    void RestoreDefaultSettings(QJsonObject& settings, int camera) override;
    QVector<cameraInfo> FindCameras() override;
    int FindCamerasCount(bool all) override;
    CameraInterface* CreateNewCamera(_cameraInfo info) override;
    int GetCameraType() override;
    bool IsCameraConnect() override;
    cameraInfo getCameraInfo() override;
    bool IsUseFaceRecongnize() override;

private:
    // A camera object made by CreateNewCamera.
    SimCamera(const QString& iid, bool faceBuild, const SimCameraSettings& settings, int type,
              const QString& callLogPath, const cameraInfo& info);

    void record(const char* op, const QJsonArray& args = QJsonArray());
    QJsonObject state() const;
    bool loadImages();
    bool openDevice();
    void startStream();
    void stopStream();
    // Frames produced so far: the ones the free-running clock made plus the
    // software triggers.
    qint64 producedFrames() const;
    void foldClock();
    bool freeRunning() const;
    void renderFrame(qint64 number, unsigned char* buffer) const;
    void loseCamera();

    const bool _isRoot;
    const QString _iid;
    const bool _faceBuild;
    SimCameraSettings _settings;
    int _type = 0;
    QString _callLogPath;

    mutable QMutex _logMutex;
    QJsonArray _callLog;
    QJsonObject _login;

    bool _requestColor = true;
    bool _color = true;
    int _width = 0;
    int _height = 0;
    bool _open = false;
    bool _streaming = false;
    bool _lost = false;
    bool _lossArmed = true;
    int _restartFailuresLeft = 0;
    bool _externalTrig = false;
    bool _softTrigMode = false;
    bool _hMirror = false;
    bool _vMirror = false;
    QJsonObject _values;  // the latest value of every setting
    QMap<int, QMap<int, int>> _temperatures;
    std::vector<cv::Mat> _images;  // converted to the delivered mode and size
    // A test may switch it while the camera thread renders.
    std::atomic<int> _image{0};  // SimCameraProtocol::kImageGood or kImageStuckPart

    // A root: the cameras it made that still exist. A camera: its root,
    // null once the root has gone. Both under one lock of the plug-in.
    std::vector<SimCamera*> _made;
    SimCamera* _root = nullptr;

    QElapsedTimer _clock;
    qint64 _baseFrames = 0;
    qint64 _lastReturned = 0;
    qint64 _lastFpsCount = 0;
    qint64 _delivered = 0;
    std::thread _lossThread;
};
