#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "camerainterface.h"
#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "circle.h"
#include "rect.h"

class BackgroundWriter;
class CammerRecong;
class CammerSingleton;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QResizeEvent;
class RoiParaPanel;
class WizardPara;
struct stru_saveImage;

// Plug-in root objects by interface id, for CammerWidget::CreateCamera.
// Nothing fills it: the views take their cameras from the camera manager.
extern QMap<QString, CameraInterface*> cameraInterfaceMap;

// The view of one camera: it owns the camera object and the two ROI stores,
// and paints the camera's channel (frames, templates, results and the ring
// of recent NG frames, kept by the camera manager). It pulls the newest frame
// into the channel at each pass of the detection cycle and keeps the camera
// connected and configured. GUI thread only; the
// camera's loss signal arrives queued.
// CammerWidget: spelling kept on purpose, other code relies on it.
class CammerWidget : public QWidget, public CameraViewControl
{
    Q_OBJECT

public:
    static constexpr int kDetections = CameraChannel::kDetections;
    static constexpr int kRois = CameraChannel::kRois;
    static constexpr int kHistory = CameraChannel::kHistory;
    static constexpr int kMaxTemplates = CameraChannel::kMaxTemplates;
    static constexpr int kSnBytes = 100;       // bytes of the serial kept for the log
    static constexpr int kReconnectMs = 1000;
    static constexpr int kFpsMs = 1000;
    static constexpr int kSoftTrigMs = 100;
    static constexpr int kAlarmBlinkMs = 1000;  // NG blink phase

    // Builds the view and opens, starts and configures its camera. The
    // caller reads `cameraOpened` afterwards and deletes a view whose camera
    // did not open.
    CammerWidget(QWidget* mainWindow, int cameraPosition, const cameraInfo& info);
    // Leaves the camera object (never closed or deleted here) and the ROI
    // stores alive; the camera manager keeps the channel and the engine.
    ~CammerWidget() override;

    // ---- Camera life cycle ----
    void CameraOpen();
    // True when started, or when the camera is disabled; false when enabled
    // but not opened.
    bool CameraStart();
    void CameraStop() override;
    void CameraClose() override;
    // Polls the camera and refreshes the shown frame when the display
    // follows the camera; true when a new frame arrived.
    bool UpdateImage();
    // The same within a pass over the cameras: `passTime` (ms since the
    // epoch, 0 none yet) is the time an earlier camera took; it is read anew
    // only when none was taken or a frame just arrived, so one clock read
    // serves the cameras that had nothing new.
    bool UpdateImage(qint64& passTime);
    // Software trigger of a simulated camera.
    void ManualUpdateImage();
    void CameraChangeTrig(bool external) override;
    void CameraChangeTrig(CAMERA_TRIG_MODE mode);
    // Stores the state and publishes it in the camera's Modbus register.
    void setDetectState(int state);
    void setDetectType(DETECT_TYPE type) override;
    // A camera of the plug-in in `cameraInterfaceMap` for the record's id.
    static CameraInterface* CreateCamera(const cameraInfo& info);

    void setWinSW();
    void setWinSH();
    void setShowSW();
    void setShowSH();

    // What this view paints and its camera fills.
    CameraChannel& channel() const { return _channel; }

    // Template slots per detection: `gTempNum` kept within 1 to kMaxTemplates.
    static int templateSlots();
    // "cammer<camera+1><detect+1>/template<index>.bmp" in the program folder.
    static QString templatePath(int camera, int detect, int index);
    // Writes a frame of `frameBytes` whole as the file of template `index` of
    // a detection (32-bit BMP on a colour camera, 8-bit with the grey
    // palette on a grey one) and then makes it that template, read back from
    // the file when shown. False, with the reason in `error` and the slot as
    // it was, when the slot is not prepared, the file cannot be written, or
    // the slot's file is still being written off this thread (`busy`).
    bool writeTemplate(int detect, int index, const unsigned char* frame, QString* error = nullptr,
                       bool* busy = nullptr);

    // ---- Camera settings ----
    // The whole setting set from the live parameters.
    void initSetting();
    void SetExposeTime() override;
    void SetAdjustPlus() override;
    void SetSharp() override;
    void SetContrast() override;
    void SetGamma() override;
    void SetSaturation() override;
    void Set3DNoise() override;
    void Set2DNoise() override;
    void SetWDR() override;
    void SetHMirror() override;
    void SetVMirror() override;
    void SetSpeed() override;
    void SetWB() override;
    // The camera's factory values into the working copy of the parameters.
    void RestoreDefaultSettings() override;
    // Every ROI of the live store to the camera (temperature rules).
    void IRCameraUpdateROI() override;
    // The measured temperature of an ROI; empty when the camera is disabled
    // or lost or gives no int.
    std::optional<int> IRCameraGetTemperature(int detect, int roi);

    // ---- Temperature ROIs on thermal cameras ----
    // The camera's rule table holds detections 0-3, slots 0-9 and polygons of
    // at most 10 points. For an ROI about to get the temperature function:
    // the text row of the refusal (680 detection, 681 slot, 682 circle, 683
    // polygon points), or -1 when allowed or the camera is not thermal.
    int checkThermalTempRoi(int detect, int slot, int roiType, int pointCount) const;

    // ---- ROI parameter panel (controls and slots: RoiParaPanel) ----
    // Refreshes the panel for the current selection of the working store.
    void ShowHideROIPara() override;
    // Function of a new ROI of the edited detection.
    int newROIFunc() const;
    // Initial P0-P3 of a function; outside 0-11: P0-P2 as function 0, P3
    // untouched, false.
    static bool GetFuncInitParam(int func, int& p0, int& p1, int& p2, int& p3);
    // Caption of the copy-to-paired-detection button for a detection.
    void updateSyncROIText(int detect) override;
    RoiParaPanel* roiParaPanel = nullptr;
    int curObject = 0;  // part of the selected ROI the step buttons change

    // ---- ROI editing (working store pSingletonBak, detection editDetect) ----
    static constexpr int kMaxPolygonPoints = 8096;  // vertices of a polygon being drawn
    static constexpr int kMaxStoredPoints = 8095;   // vertices a stored polygon keeps
    static constexpr int kMaxTempPolygonPoints = 10;
    static constexpr int kDoubleTapMs = 799;
    static constexpr int kDoubleTapDistance = 19;

    // Selects a slot of the edited detection (-1 none) in the view and as
    // the parameter-sync baseline of the working store.
    void setCurRoi(int roi) override;
    // Ends any drawing state and deselects the selected ROI.
    void DeselectROI() override;
    // The first selected shape of the edited detection becomes current.
    bool GetSelectedRect();
    // The ROI point hits the current ROI (body or handle).
    bool PtInRegion(QPoint point);
    // Selection by tap: of the ROIs hit, the one with the smallest mask.
    bool PtInRect(QPoint point);
    // Some ROI of the edited detection is hit.
    bool PtInRectMove(QPoint point);
    // Removes slot `roi` of the edited detection and clears its ignore
    // marks; false, with both kept, when the cleared mask cannot be stored.
    bool DeleteROI(int roi) override;
    // Live masks shared into the working ones, and back.
    void BackMask();
    void RestorMask();
    // Ignore masks: "./cammer<camera><detect>/ignorepoint.bmp", 8-bit grey.
    // Stores the ignore mask of `detect` whole; false when it could not.
    bool SaveIgnorePoint(int detect);
    // Takes `mask` as the ignore mask of `detect` only once it is stored
    // whole; false, with the old mask kept in memory as on disk, when it
    // could not be. What the station ignores is then what a restart loads.
    bool replaceIgnoreMask(int detect, std::vector<unsigned char> mask);
    void DeleteIgnorePoint();
    // Pixel readout of a view point into the main window.
    void MUpdateXYV(int x, int y);
    // Centre of the bounding box of the points being drawn; (999999, 999999) none.
    QPoint getPointsCenter() const;

    int editState = 0;  // 0 idle, 1 drawing, 2 moving, 3 handle, 5 pressed not dragged
    bool workValid = false;  // a rectangle or circle gesture is under way
    ClustomRect drawRect;    // rectangle being drawn
    Circle drawCircle;       // circle being drawn (its rect is the dragged box)
    int dragHandle = -1;
    QPoint lastPoint;
    QPoint curPoint;
    QPoint selectPoint;
    QPoint polygonPoints[kMaxPolygonPoints];  // fixed: drawing never allocates per point
    int polygonPointCount = 0;
    bool polygonDrawing = false;
    bool pressed = false;
    int curRoi = -1;   // selected slot of the edited detection
    int prevRoi = -1;  // selection last dropped by a tap outside it
    int moveMode = 0;  // move buttons: 0/1 selected ROI (panel shown/hidden), 2 every ROI
    // The editing state above as the ROI editor's tools reach it.
    int selectedRoi() const override { return curRoi; }
    bool polygonInProgress() const override { return polygonDrawing; }
    void clearPolygonPoints() override { polygonPointCount = 0; }
    void endPolygonPress() override
    {
        polygonDrawing = false;
        pressed = false;
    }

    // ---- Result images ----
    // Renders the result picture of detection `job.index` (measured frame,
    // verdict, ROIs, defect boxes, labels, remark) into `job.image`; ends the
    // detection type.
    void SaveFailImage(stru_saveImage& job);
    // Remark of the result picture for the current detection type; the type
    // becomes WAIT_DETECT.
    QString UpdateFailImage();

    // ---- Camera ----
    QByteArray cameraSn;  // serial number, at most kSnBytes bytes, for the log
    QString cameraIid;
    CameraInterface* pCamera = nullptr;
    bool cameraOpened = false;
    bool cameraEnabled = false;
    bool thermalCamera = false;
    bool cameraConnected = true;
    int lossCount = 0;
    bool cameraUsable() const override { return cameraEnabled && cameraOpened && pCamera; }
    bool isThermalCamera() const override { return thermalCamera; }
    CameraInterface* cameraDevice() const override { return pCamera; }

    // ---- Geometry (cameraIndex, imageWidth/Height, fullScaleX/Y, pixelCount,
    // frameBytes: the channel) ----
    float showScaleX = 1.0f;
    float showScaleY = 1.0f;
    float winScaleX = 1.0f;
    float winScaleY = 1.0f;

    // ---- Frames (grab, detect, gray, mono and show buffers: the channel) ----
    std::vector<unsigned char> rgbBuffer;     // drawing surface under showImage
    QImage showImage;

    // ---- Recognition (ROI stores, templates, results: the channel) ----
    // The engine on the channel, kept by the camera manager with it.
    CammerRecong* pRecong = nullptr;

    // ---- State ----
    int detectState = 1;
    DETECT_TYPE detectType = WAIT_DETECT;
    int frameCount = 0;
    int fps = 0;
    qint64 showTime = 0;  // ms since the epoch of the last copy to showBuffer, 0 none
    int alarmBlink = 0;  // 0 normal picture, 1 the NG blink's other phase
    QTimer* alarmTimer = nullptr;
    void resetAlarmBlink() override { alarmBlink = 0; }
    void restartAlarmBlink() override;
    void repaintView() override { update(); }
    QTimer* fpsTimer = nullptr;
    QTimer softTrigTimer;

signals:
    void clicked(QPoint point);
    void sigMouseRelease(QPoint point);

public slots:
    void TimerShowAlarm();
    void TimerFPS();
    void SlotLoss();
    // The newest frame becomes template 0 of a detection and its file; true
    // when it did. A file that cannot be written leaves the old template 0
    // in use (the next start would load it again) and is logged; `busy`
    // tells whether that was because the file was still being written off
    // this thread (ChannelFiles::busyMessage is then the operator's message).
    bool SaveReTrainImage(int detect, bool* busy = nullptr);
    // The same with the file written on `writer`'s thread, off the cycle's
    // pass: the newest frame is on show at once, template 0 takes it only
    // once the file is whole, and `taken` then runs on this thread. False
    // (logged) when nothing was queued.
    bool SaveReTrainImageLater(int detect, BackgroundWriter& writer, std::function<void()> taken);
    // ROI editing.
    void SavePolygon() override;
    void SlotCopyArea(QPoint point);
    void CopyPara();
    void SlotNextROI();
    void SlotMove(int dx, int dy);
    void SlotMoveT();
    void SlotMoveB();
    void SlotMoveL();
    void SlotMoveR();
    void SlotMoveAll();
    void SlotCheckDoubleClicked(QPoint point);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Redraws the whole view from its state (cammerwidget_draw.cpp).
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    // One reconnection attempt of a lost camera.
    void slotReconnect();

private:
    // The channel outlives the view (the camera manager keeps it too).
    std::shared_ptr<CameraChannel> _channelOwner;
    CameraChannel& _channel;
    // The engine works on the channel: declared after it, so it goes first.
    std::shared_ptr<CammerRecong> _engineOwner;

    // NG alarm on the main window.
    static bool ngAlarm();
    // While the settings screen is shown the setters follow the working copy.
    static const WizardPara* settingsSource();

    void allocateFrames();
    void prepareDetections();
    void loadTemplate(int detect, int index);
    void makeDefaultTemplate(int detect);

    // Drawing, by image source.
    void drawRecordPicture(QPainter& painter);
    void drawRecentNg(QPainter& painter);
    void drawCameraView(QPainter& painter, bool smooth);
    // A frame of this camera as 32-bit pixels in rgbBuffer.
    void fillRgbBuffer(const unsigned char* frame);
    // The newest frame into the measured and shown buffers for a retraining
    // snapshot; false when there is none or no template 0 to take it.
    bool takeRetrainFrame(int detect);
    // Detection name in the current language, by machine mode.
    static QString detectName(int detect);
    // Label of ROI r of detection d: "n: P / V " for 10 ROIs or fewer, else
    // "n: V". `editing`: as the template editor shows P; `resultImage`: as
    // result pictures show it.
    QString roiLabel(const CammerSingleton& store, int d, int r, bool editing, bool resultImage) const;

    // Later additions, called at their place in construction.
    void createRoiParaControls();   // ROI parameter panel and move buttons
    void LoadIgnorePoint();         // ignore masks of ROI editing
    void createRecognition();       // the recognition engine on pSingleton
    void resetRoiEditing();         // panel state, move mode, no ROI selected
    void connectRoiGestures();      // sigMouseRelease to the double-click check

    // Single-shot, kReconnectMs: drives the reconnection of a lost camera
    // without a nested event loop; cameraConnected false guards re-entry.
    QTimer _reconnectTimer;

    // ---- ROI editing helpers (cammerwidget_edit.cpp) ----
    // Display coordinates of a view point under the current zoom.
    QPoint roiPoint(QPoint viewPoint) const;
    // Detections with ignore masks: 8 in machine mode 3, else gDNum.
    static int ignoreDetections();
    // Scale factors, image geometry and working mask of slot (detect, roi).
    void refreshShape(int detect, int roi);
    void setShapeSelected(int detect, int roi, bool on);
    // Body or handle of slot (detect, roi) under an ROI point.
    bool slotHit(int detect, int roi, QPoint point);
    // A drawn rectangle or circle (by the drawing mode) as a new ROI.
    void addDrawnRoi(int detect, int mode);
    // On a thermal camera, a new ROI with the temperature function that the
    // camera cannot measure: shows the refusal and returns true.
    bool refuseThermalRoi(int detect, int slot, int function, int roiType, int pointCount);
    void copySlot(int detect, int from, int to);

    // Template 0 unpacked while the NG display shows it in turn with the
    // live picture; empty otherwise.
    std::vector<unsigned char> _switchTemplate;

    // The last release (double-tap check) and whether the last two presses
    // of click-polygon drawing each added a point.
    QPoint _lastReleasePoint;
    QElapsedTimer _lastRelease;  // invalid before the first release
    bool _pressAdded[2] = {};
};
