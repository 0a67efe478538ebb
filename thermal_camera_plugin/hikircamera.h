#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "camerainterface.h"

struct DISPLAY_INFO;
class HikIRCamera;

// Setting ranges (minimum, maximum) the camera family carries; set at
// construction, not read.
struct CameraBase
{
    int ranges[7][2] = {{1, 100}, {0, 64}, {0, 250}, {0, 100}, {0, 200}, {0, 250}, {0, 99}};
};

// Converts the newest decoded picture of its camera every 30 ms while
// `running` is set.
class HKIRCameraThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 300;
    static constexpr int kPeriodMs = 30;

    explicit HKIRCameraThread(HikIRCamera* camera);

    std::atomic<bool> running{false};
    HikIRCamera* camera;

protected:
    void run() override;
};

// Hikvision thermal and two-channel (thermal and visible) network cameras.
// The plug-in's root object is one of these, used only as the directory and
// factory of the cameras; every camera the station drives is made by
// CreateNewCamera. Until the vendor's libraries are supplied the SDK calls go
// to the simulation in platform/thermal_sdk.
//
// Threads: the station calls every operation on its GUI thread; the SDK's
// stream, thermometry and exception callbacks and the player's display
// callback run on threads of their own, and each started camera has a frame
// thread. The frame buffers and flags are guarded by `frameLock`, the
// temperatures and rules by `_resultLock`, the process-wide port and login
// tables by locks of their own.
class HikIRCamera : public CameraInterface, public CameraBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vensk.quarnel.camerainterface.Irvanta")
    Q_INTERFACES(CameraInterface)

    friend class HKIRCameraThread;

public:
    static constexpr const char* kIid = "com.vensk.quarnel.camerainterface.Irvanta";
    static constexpr int kCameraType = kThermalTypeBit;
    static constexpr int kFindCamerasCount = 3;
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;
    static constexpr int kKindVisible = 1;
    static constexpr int kKindThermal = 2;
    static constexpr int kStatusBufferSize = 8192;
    // Temperatures stored per rule id 1..50; the device's rule table has 40
    // entries, numbered detection x 10 + ROI for detections 0..3, ROIs 0..9.
    static constexpr int kRuleIds = 50;
    static constexpr int kRuleEntries = 40;
    static constexpr int kRuleDetections = 4;
    static constexpr int kRulesPerDetection = 10;
    static constexpr int kRegionPoints = 10;
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kTemperatureFunction = 11;
    static constexpr int kLoginFieldBytes = 64;

    HikIRCamera();
    ~HikIRCamera() override;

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

    // SDK and player callbacks.
    static void ExceptionCallBack(std::uint32_t type, int userId, int handle, void* user);
    static void RealDataCallBack(int realHandle, std::uint32_t dataType, std::uint8_t* buffer,
                                 std::uint32_t length, void* user);
    static void GetThermInfoCallback(std::uint32_t type, void* buffer, std::uint32_t length, void* user);
    static void DisplayCBFunEx(DISPLAY_INFO* info);

    // Centroid of a closed outline; (0, 0) for fewer than 3 points or no area.
    static QPointF computePolygonCentroid(const QVector<QPointF>& points);

private:
    struct Login
    {
        QByteArray user;
        QByteArray password;
        bool isSet() const { return !user.isEmpty(); }
    };

    // Discovery: the records of every camera reachable through the local
    // addresses.
    QVector<cameraInfo> IRHikCameraEnumDevice();
    // Logs in to `address`; the login id, or a negative number.
    int GetDVRUserID(const QByteArray& address, std::uint8_t serial[48]);
    bool readDeviceHasTwoChannels(int user);

    void initImage();
    void initConfig();
    // Image setting `setting` (0 exposure .. 4 gamma) to `value`.
    void SetParams(int setting, int value);
    void setMirrorBit(int bit, bool on);
    void SetROI(const QJsonObject& rules);
    // Temperature of rule id `ruleId`; empty when not measured.
    std::optional<int> GetTemperature(int ruleId);
    void clearTemperatures();
    void takeThermometry(const void* buffer, std::uint32_t length);

    void convertDecodedFrame();
    void takePicture(const DISPLAY_INFO& info);
    void openPlayer(const std::uint8_t* header, std::uint32_t length);

    void registerLogin();
    void unregisterLogin();

    // Fields of the camera.
    Login _login;
    std::atomic<bool> isConnected{false};
    int imageWidth = kDefaultWidth;
    int imageHeight = kDefaultHeight;
    int pixelCount = 0;
    int frameBytes = 0;
    bool isColor = false;
    bool hasDecodedFrame = false;
    bool hasNewFrame = false;
    std::vector<unsigned char> yv12Buffer;
    std::vector<unsigned char> frameBuffer;
    int frameCount = 0;
    int lastFrameCount = 0;
    int lastFps = 0;
    std::unique_ptr<QMutex> frameLock;
    bool _pictureSizeWarned = false;

    int thermometryHandle = -1;
    int realPlayHandle = -1;
    std::atomic<int> playPort{-1};
    int cameraKind = kKindThermal;
    QString serialText;
    int userId = -2;
    int channel = 1;
    std::vector<std::uint8_t> statusBuffer;
    HKIRCameraThread* frameThread = nullptr;

    // Temperatures and rules, under _resultLock. A rule answers only while it
    // is in the table the device last took and has had a result since then or
    // since the camera last started; after a refused table none answers.
    QMutex _resultLock;
    float ruleTemperatures[kRuleIds][3] = {};
    bool _ruleConfigured[kRuleEntries] = {};
    bool _ruleMeasured[kRuleEntries] = {};
    int statisticKinds[kDetections][kRois] = {};
    int temperatureOffsets[kDetections][kRois] = {};
};
