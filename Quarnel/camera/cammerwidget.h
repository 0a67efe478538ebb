#pragma once

#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "camerainterface.h"
#include "cameraviewapi.h"

class CammerRecong;
class CammerSingleton;
class QResizeEvent;
class WizardPara;

// Kind of the current detection; decides where the result image is saved.
enum DETECT_TYPE {
    WAIT_DETECT = 0,        // nothing to save
    CYCLE_DETECT = 1,       // OK or NG folder by allOK
    NOCHECK_DETECT = 4,     // ROI editor: do not check
    ADDTEMP_DETECT = 5,     // ROI editor: frame added as template
    RECHECK_NG_DETECT = 7,  // re-check, 7 + allOK
    RECHECK_OK_DETECT = 8,
    CAPTURE_NG_DETECT = 9,  // manual capture, 9 + allOK
    CAPTURE_OK_DETECT = 10,
};

// Plug-in root objects by interface id, for CammerWidget::CreateCamera.
// Nothing fills it: the views take their cameras from the camera manager.
extern QMap<QString, CameraInterface*> cameraInterfaceMap;

// The view of one camera: it owns the camera object, the frame buffers, the
// templates and the ring of recent NG frames of every detection, and the two
// ROI stores. It pulls the newest frame at each pass of the detection cycle
// and keeps the camera connected and configured. GUI thread only; the
// camera's loss signal arrives queued.
class CammerWidget : public QWidget, public CameraViewApi
{
    Q_OBJECT

public:
    static constexpr int kHistory = 10;        // recent NG frames per detection
    static constexpr int kMaxTemplates = 100;  // template slots per detection
    static constexpr int kSnBytes = 100;       // bytes of the serial kept for the log
    static constexpr int kReconnectMs = 1000;
    static constexpr int kFpsMs = 1000;
    static constexpr int kSoftTrigMs = 100;

    // Builds the view and opens, starts and configures its camera. The
    // caller reads `cameraOpened` afterwards and deletes a view whose camera
    // did not open.
    CammerWidget(QWidget* mainWindow, int cameraPosition, const cameraInfo& info);
    // Deletes the camera object and the ROI stores; never closes the camera.
    ~CammerWidget() override;

    // ---- Camera life cycle ----
    void CameraOpen();
    // True when started, or when the camera is disabled; false when enabled
    // but not opened.
    bool CameraStart();
    void CameraStop();
    void CameraClose();
    // Polls the camera and refreshes the shown frame when the display
    // follows the camera; true when a new frame arrived.
    bool UpdateImage();
    // Software trigger of a simulated camera.
    void ManualUpdateImage();
    void CameraChangeTrig(bool external);
    void CameraChangeTrig(CAMERA_TRIG_MODE mode);
    // Stores the state and publishes it in the camera's Modbus register.
    void setDetectState(int state);
    void setDetectType(DETECT_TYPE type);
    // A camera of the plug-in in `cameraInterfaceMap` for the record's id.
    static CameraInterface* CreateCamera(const cameraInfo& info);

    void setWinSW();
    void setWinSH();
    void setShowSW();
    void setShowSH();

    // Template slot `index` of a detection, allocated (cleared) on first use;
    // null outside the prepared detections and slots.
    unsigned char* templateSlot(int detect, int index);
    // Ring slot of recent NG frames, allocated (cleared) at the first NG that
    // lands in it; null outside the prepared detections.
    unsigned char* historySlot(int detect, int slot);
    // Template slots per detection: `gTempNum` kept within 1 to kMaxTemplates.
    static int templateSlots();

    // ---- Camera settings ----
    // The whole setting set from the live parameters.
    void initSetting();
    void SetExposeTime();
    void SetAdjustPlus();
    void SetSharp();
    void SetContrast();
    void SetGamma();
    void SetSaturation();
    void Set3DNoise();
    void Set2DNoise();
    void SetWDR();
    void SetHMirror();
    void SetVMirror();
    void SetSpeed();
    void SetWB();
    // The camera's factory values into the working copy of the parameters.
    void RestoreDefaultSettings();
    // Every ROI of the live store to the camera (temperature rules).
    void IRCameraUpdateROI();
    // The measured temperature of an ROI; empty when the camera is disabled
    // or lost or gives no int.
    std::optional<int> IRCameraGetTemperature(int detect, int roi) override;
    void scheduleRepaint() override { update(); }

    // ---- Camera ----
    QByteArray cameraSn;  // serial number, at most kSnBytes bytes, for the log
    QString cameraIid;
    CameraInterface* pCamera = nullptr;
    bool cameraOpened = false;
    bool cameraEnabled = false;
    bool thermalCamera = false;
    bool cameraConnected = true;
    int lossCount = 0;

    // ---- Geometry (cameraIndex, imageWidth/Height, fullScaleX/Y, pixelCount,
    // frameBytes: CameraViewApi) ----
    float showScaleX = 1.0f;
    float showScaleY = 1.0f;
    float winScaleX = 1.0f;
    float winScaleY = 1.0f;

    // ---- Frames (grab, detect, gray and mono buffers: CameraViewApi) ----
    std::vector<unsigned char> showBuffer;    // frame on screen
    std::vector<unsigned char> rgbBuffer;     // drawing surface under showImage
    QImage showImage;

    // ---- Recognition (ROI stores and templates: CameraViewApi) ----
    CammerRecong* pRecong = nullptr;

    // ---- Recent NG frames, per detection; a slot stays empty until used ----
    std::vector<unsigned char> historyBuf[kDetections][kHistory];
    QString historyTime[kDetections][kHistory];
    int historyPos[kDetections] = {};
    int historyShow = 0;

    // ---- Results (per-ROI results, detectOK, resultValid, previewShown,
    // allOK: CameraViewApi) ----
    bool forcedOK[kDetections] = {};
    bool reTrainPending[kDetections] = {};

    // ---- State ----
    int detectState = 1;
    DETECT_TYPE detectType = WAIT_DETECT;
    int frameCount = 0;
    int fps = 0;
    qint64 showTime = 0;  // ms since the epoch of the last copy to showBuffer, 0 none
    int alarmBlink = 0;
    QTimer* alarmTimer = nullptr;
    QTimer* fpsTimer = nullptr;
    QTimer softTrigTimer;

signals:
    void clicked(QPoint point);
    void sigMouseRelease(QPoint point);

public slots:
    void TimerShowAlarm();
    void TimerFPS();
    void SlotLoss();

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // One reconnection attempt of a lost camera.
    void slotReconnect();

private:
    bool cameraUsable() const { return cameraEnabled && cameraOpened && pCamera; }
    // NG alarm on the main window.
    static bool ngAlarm();
    // While the settings screen is shown the setters follow the working copy.
    static const WizardPara* settingsSource();

    void allocateFrames();
    void prepareDetections();
    void loadTemplate(int detect, int index);
    void makeDefaultTemplate(int detect);

    // Later additions, called at their place in construction.
    void createRoiParaControls();   // ROI parameter panel and move buttons
    void LoadIgnorePoint();         // ignore masks of ROI editing
    void createRecognition();       // the recognition engine on pSingleton
    void resetRoiEditing();         // panel state, move mode, no ROI selected
    void connectRoiGestures();      // sigMouseRelease to the double-click check

    // Single-shot, kReconnectMs: drives the reconnection of a lost camera
    // without a nested event loop; cameraConnected false guards re-entry.
    QTimer _reconnectTimer;
};
