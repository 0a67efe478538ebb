#pragma once

#include <memory>

#include <QtCore/QDir>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QRgb>
#include <QtWidgets/QWidget>

#include "camerainterface.h"
#include "cycleoutputs.h"
#include "diskmanager.h"
#include "editorwindowapi.h"
#include "recordtypes.h"
#include "settingswindowapi.h"

class CammerWidget;
class ColorButton;
class Edit;
class FloatSlider;
class GridWidget;
class IndexButton;
class IOStatusWidget;
class ModbusRegistersApi;
class QLabel;
class QMouseEvent;
class QSettings;
class QThread;
class QTimer;
class RoiEditorApi;
class SaveImageWorker;
class StationShutdown;

// One export item: its display name and the path key the export job reads.
struct stru_pathMap
{
    QString name;
    QString path;
};

// The station's one full-screen window and the owner of everything that runs
// while the station works: camera views, pages, the machine I/O object, the
// Modbus register banks, the image saver and every timer of the detection
// cycle. Built once by start-up and never deleted; reached through `gpWin`.
//
// Sources of the class: zoredavoro.cpp (construction, connections, export
// items, flush before restart), zoredavoro_cycle.cpp,
// zoredavoro_evaluate.cpp and zoredavoro_control.cpp (the detection cycle,
// its evaluation and alarm, logic only),
// zoredavoro_view.cpp (view layout, zoom, camera supervision),
// zoredavoro_alarm.cpp (alarm-time paths), zoredavoro_display.cpp (result
// display, lamps, screen timers), zoredavoro_count.cpp (counters, registers),
// zoredavoro_entry.cpp (entry to settings, editor and help; resampling and
// the automatic region; manual trigger).
//
// The member names are the ones the whole station uses; the rest of the
// program reaches them through the role interfaces of windowroles.h
// (installed by the constructor).
// cammerWidgets, ChangeCammer, SlotShowAlarmImgae, FLushAll: spelling kept on purpose, other code relies on them.
class ZoReDavoro : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCameras = 8;
    static constexpr int kDetections = 8;
    static constexpr int kInputs = 8;
    static constexpr int kNGOutputs = 4;  // outputs 4-7
    static constexpr int kRunStateDetecting = 1;
    static constexpr int kRunStateStopped = 3;

    // Builds and starts the station (GUI thread, after the parameter set,
    // the account guard and the camera manager exist). `modbusServer` is the
    // Modbus server's register banks, started here; null runs without Modbus.
    // The base is built without parent whatever `parent` is.
    explicit ZoReDavoro(ModbusRegistersApi* modbusServer = nullptr, QWidget* parent = nullptr);
    // Releases the value members only; the station never destroys the
    // window while it runs (tests do: the saver thread is stopped first).
    ~ZoReDavoro() override;

    // The roles the settings screen and the ROI editor page are built with
    // (the window installs all its roles for the rest of the program).
    SettingsWindowApi* settingsApi() const;
    EditorWindowApi* editorApi() const;
    // Stopping the detection cycle and FLushAll become steps of the orderly
    // exit.
    void addShutdownStep(StationShutdown& shutdown);

    // ---- Export items ----
    // Display names of the export items, in list order (not the all-files one).
    QList<QString> getPathContext() const;
    // The path keys of the chosen display names, in the order chosen; only
    // `allFilesPath` when the all-files item is among them.
    QList<QString> getExportPathByContext(const QStringList& chosen) const;

    // ---- Screen ----
    // A message box is about to show: backlight on when it is off, and the
    // screen-off delay restarted.
    void wakeScreenForMessage();

    // ---- Detection cycle helpers (zoredavoro_cycle.cpp) ----
    // End of an input's debounce: its trigger flag := whether it is active.
    void CheckInput(int input);
    // The detection index of the side in use (modes 1 and 2).
    int realyDetect(int detect) const;
    // Text row 46 with the detection's name for the machine mode.
    QString getDetectNameByIndex(int detect) const;
    // Queues a camera's result image for the saver.
    void addSaveImage(int camera);
    // The outputs of a moment of the cycle, as the output decision has them
    // for the live options and where the cycle is: switched, published when
    // it says, its pulses started.
    station::OutputWord switchOutputs(const station::Verdict& verdict);
    station::OutputWord switchOutputs(station::Moment moment, int detect = 0);

    // ---- Views and cameras (zoredavoro_view.cpp) ----
    void updateMScale(int x, int y);
    void showhideMscale();
    void showhideMscale(bool show);
    void showhideHelp(bool show);
    void showhideGrid(bool show);
    void showhideVersion(bool show);
    bool CameraCheck() const;
    void CameraRestart();
    void CameraSetSpeed();
    // A view lost its camera; returns without processing pending events.
    void LostCamera();

    // ---- Modbus status writers ----
    void writeCameraStateToModbus(int camera, int state);
    void writeStatisticsToModbus();
    void writeDetectResultToModbus();

    // ---- Counters and statistics ----
    void AddStatistics();
    // Detection names for the statistics page: "all detections" first.
    QStringList statisticsDetectNames() const;

    // ---- Template resampling ----
    void AutogenerationRegion(int detect);

    // ---- Members, in their order in the object ----
    CammerWidget* cammerWidgets[kCameras] = {};
    // Pages of the settings, editor and help subsystems, which the station
    // does not link: handed over by start-up as plain widgets; null until then.
    QWidget* drawROIWidget = nullptr;
    QWidget* wizardParaWidget = nullptr;
    IOStatusWidget* ioStatusWidget = nullptr;
    IndexButton* indexButton = nullptr;
    // Caption of the panel's start/stop button: "停止检测" while detecting,
    // "开始检测" while stopped; the panel takes it when it is built.
    QString startStopCaption;
    QWidget* helpWidget = nullptr;
    QWidget* widgetChangeCamera = nullptr;
    QWidget* customIONameWidget = nullptr;
    QWidget* hardwareConfigurationWidget = nullptr;
    QWidget* alarmWidget = nullptr;  // the alarm bar, handed over by start-up
    GridWidget* gridWidget = nullptr;
    int curCamera = 0;
    bool isInCheckAlarm = false;
    QDir resultDirs[kCameras][kDetections][2];  // [0] NG, [1] OK result images
    QDir recordDir;
    QString firstRunDate;
    QTimer* runTimer = nullptr;
    QTimer* showTimer = nullptr;
    QTimer* noInputTimer = nullptr;
    QTimer* drawHintTimer = nullptr;
    QTimer* inputDebounceTimers[kInputs] = {};
    QTimer* checkTempTimer = nullptr;
    QTimer* resetAlarmTimer = nullptr;
    QTimer* clearNGAlarmTimer = nullptr;
    QTimer* safeDoorTimer = nullptr;
    QTimer* timerUpTimers[kDetections] = {};
    float detectDelayLeft[kDetections] = {};
    QTimer* outNGTimer = nullptr;
    QTimer* notAllowCloseTimer = nullptr;
    QTimer* notAllowThimbleTimer = nullptr;
    QTimer* reserveOutputTimer = nullptr;
    QTimer* logoutTimer = nullptr;
    QTimer* sysFunc4OutputTimer = nullptr;
    QTimer* outputResetTimer = nullptr;
    QTimer* reCheckDelayTimer = nullptr;
    QTimer* delayOutput3Timer = nullptr;
    QTimer* fpsTimer = nullptr;
    int cameraFrameCount[kCameras] = {};
    QTimer* lcdTimer = nullptr;
    int isScreenOff = 0;
    int pendingDetect = 0;
    int startCycleCount = 0;
    int detectPendingCams[kDetections] = {};
    bool camNotEvaluated[kCameras] = {};
    bool camNoNGYet[kCameras] = {};
    int detectArmed[kDetections] = {};
    QVector<QRgb> grayColorTable;  // 256 opaque greys
    int curDetect = 0;
    int showDetect = 0;
    int editDetect = 0;
    int editMode = 0;
    QPointer<Edit> curEdit;
    int runState = kRunStateDetecting;
    int alarmState = 0;
    int isLeftSide = 1;
    int noDelayDetect = -1;
    int isSafeDoorRun = 0;
    bool isCopyArea = false;
    bool isHandDraw = false;
    int enabledCameraCount = 0;
    bool ngOutputs[kNGOutputs] = {};
    int reCheckLeft[kDetections] = {};
    int reCheckDelay = 0;
    int isReCheck = 0;
    int cycleTime = 0;
    qint64 cycleStartTime = 0;  // tenths of a second since the epoch
    bool detectEvaluated[kDetections] = {};
    bool cameraNGInCycle[kCameras] = {};
    int input2EdgeCount = 0;
    int pendingTrigger = -1;
    int chainTrigger = -1;
    int curMultiDetect = 0;
    int detectKind = 0;
    int isDelayedOutput = 0;
    int delayedOutputNo = -1;
    // Mode 3 cut with duration: when each released output is cut again (ms
    // since the epoch, 0 none), so that a second good detection within
    // "pulse1" does not take the first one's re-cut away.
    qint64 delayedOutputDue[8] = {};
    bool inputTriggered[kInputs] = {};
    bool isAlarmJustCleared = false;
    bool isAnyCameraNG = false;
    bool isCameraOk = true;
    int okInRow = 0;
    int isProductAlarm = 0;
    int stopTrigCount = 0;
    // The stop-trigger box is open: at most one at a time.
    bool isShow = false;
    double scaleOffsetX = 0.0;
    double scaleOffsetY = 0.0;
    double scale = 1.0;
    int scaleCenterX = 0;
    int scaleCenterY = 0;
    int dragLastX = 0;
    int dragLastY = 0;
    int gridSize = 10;
    ColorButton* helpButton = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* modeLabel = nullptr;
    QLabel* exportLabel = nullptr;
    FloatSlider* scaleSlider = nullptr;
    QSettings* countSettings = nullptr;
    ModbusRegistersApi* modbusServer = nullptr;
    QList<stru_pathMap> pathMaps;
    QString allFilesText;
    QString allFilesPath;
    SaveImageWorker* saveImageWorker = nullptr;
    QThread* saveImageThread = nullptr;

    // The picked pixel's value, shown while a colour template is edited.
    unsigned int pickedColor = 0;

signals:
    // One evaluated detection for the hourly statistics.
    void sendRecord(int detect, int hour, QList<bool> cameraOK, bool lastOfCycle);
    // Face camera for an operation record (open, photo, close).
    void sigRecordOperate(RECORD_ACTION action, stru_recordInfo info);

public slots:
    // ---- Detection cycle (zoredavoro_cycle.cpp) ----
    void Run();
    void TimerUp(int detect);
    void TimerUp0();
    void TimerUp1();
    void TimerUp2();
    void TimerUp3();
    void TimerUp4();
    void TimerUp5();
    void TimerUp6();
    void TimerUp7();
    void TimerCheckInput0();
    void TimerCheckInput1();
    void TimerCheckInput2();
    void TimerCheckInput3();
    void TimerCheckInput4();
    void TimerCheckInput5();
    void TimerCheckInput6();
    void TimerCheckInput7();
    void RunAlgorithm(int camera, int detect);
    // (zoredavoro_evaluate.cpp)
    void CheckNG(bool isClearNG);

    // ---- Alarm-time paths (zoredavoro_alarm.cpp) ----
    void ReCheck();
    void SlotClearNGAlarm();
    void BackTrain();

    // ---- Start, stop, reset, output timers (zoredavoro_control.cpp) ----
    void ResetRun();
    void StartDetect();
    void SetStopDetect();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerSysFunc4Output();
    void OutTimerReserveOutput();
    void StopDetect();
    void SlotStartStop();
    void SlotTimerDelayOutput3();

    // ---- Counters and Modbus commands ----
    void CountRead();
    void CountWrite();
    void SlotModbusDataChange(QList<int> chg_WriteData_index);

    // ---- Resampling and manual trigger ----
    void SlotReTrain();
    void SlotManualTrig(int index);
    void SlotManualTrig0();
    void SlotManualTrig1();
    void SlotMuliManualTrig();

    // ---- Cameras and views (zoredavoro_view.cpp) ----
    void CameraChangeTrig();
    void ChangeCammer();
    void SlotReturn();
    void MScale(float factor);
    void MScaleSetToMin();

    // ---- Result display, lamps and screen timers ----
    void TimerShow();
    void SlotFPS();
    void TimerLCD();
    void CheckTemp();
    void SlotResetAlarm();
    void SlotDrawHint();
    void InCheck();
    void TimerLogout();

    // ---- Entry to settings, editor and help ----
    void SlotSystemPara();
    void SlotAdjustArea();
    void CheckArea(bool fromTrain);
    void SlotShowAlarmImgae();
    void SlotHelp();

    // ---- Restart and power-off ----
    // Stops the stick scan, saves the waiting images, closes the databases
    // and syncs the counters; every restart or power-off runs it first.
    void FLushAll();

    // ---- Handlers the constructor and start-up connect ----
    // Published output word: Modbus status registers 10-17.
    void slotOutputChange(int outWord);
    // A changed output word was published: the cycle runs again at once.
    void slotIOChange();
    // Grid strip: 0 resets the step, otherwise it grows or shrinks (min 4).
    void slotGridChange(int step);
    void slotExportProgress(int total, int done);
    void slotExportStarted();
    void slotExportFinished();
    // USB image disk inserted (true) or gone (false).
    void slotDiskStateChange(bool present);
    void slotDiskInfoChange(QVector<UPanInfo> infos);
    // Login and logout records of real accounts (type 0 is nobody).
    void slotAccountLogIn(const QString& name, int accountType);
    void slotAccountLogOut(const QString& name, int accountType);
    // End of the safety-door delay.
    void slotSafeDoorTimeout();
    // Outputs 1 and 2 off.
    void slotOutputReset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class WindowApi;

    // Construction steps.
    void createCameraViews();
    // A view for camera number `numCamera`; false (view deleted) when its
    // camera did not open.
    bool openCameraView(const cameraInfo& info);
    void createToolStrip();
    void createFolders();
    void readFirstRunDate();
    void startImageSaver();
    // Writes the waiting images on the saver's thread and ends it.
    void stopImageSaver();
    void createCycleTimers();
    void connectPeers();
    void fillPathMaps();
    void recreateNumPad();
    void recreateNumCharPad();
    void writeInfoRecord(const QString& text);
    void writeStatusRegister(int index, quint16 value);

    std::unique_ptr<WindowApi> _api;

    // ---- detection cycle (zoredavoro_cycle.cpp)
public:
    // Machine mode 3 also triggers on machine input 9 (index 8).
    static constexpr int kTrigInputs = kInputs + 1;
    // Delay ticks and the end of a pass.
    static constexpr int kTickMs = 100;
    static constexpr int kPassMs = 100;
    static constexpr int kLostCameraPassMs = 1000;

    // Process-wide retraining marks read by the result display: every used
    // detection must be retrained / detection 1 must be reshaped.
    static bool gisReTrain;
    static bool gisReShape;

    // Passes run so far.
    quint64 runCount = 0;
    // Passes and delay ticks on the stack: 1 while one runs; a modal box
    // inside it keeps further ones out.
    int cycleDepth = 0;
    // Trigger flag and debounce timer of input 8 (the ninth input of
    // machine mode 3); inputs 0-7 use `inputTriggered` and `inputDebounceTimers`.
    bool input8Triggered = false;
    QTimer* input8DebounceTimer = nullptr;
    // Bit c: camera c delivered a frame since the last externally triggered cycle.
    int trigImageMask = 0;
    // Delay of the last started detection, tenths of a second.
    int lastDelay = 0;

private:
    // What drives the detection cycle, one per line: payload; sender.
    enum class CycleEvent {
        Pass,         // none; runTimer, the input-change handler of gpControlIO, slotIOChange
        DebounceEnd,  // input index 0-8; inputDebounceTimers and input8DebounceTimer
        DelayTick,    // detection index 0-7; timerUpTimers
    };
    void onCycleEvent(CycleEvent event, int index);

    // A pass, and its common end (publish, clear the input flags, re-arm).
    void runPass();
    void finishPass();
    bool& triggerFlag(int input);
    QTimer* debounceTimer(int input);
    // The lost-camera end of a pass: edges seen meanwhile are dropped.
    void dropEdgesWhileBlind(int inputs);
    // Cycle clock: cycleTime := time since the last start, new start now.
    void stampCycleStart();
    // Trigger step for one counted input; false when it ended the pass.
    bool applyTrigger(int input);
    // Mode 3 re-cuts: the timer for the earliest one due.
    void armDelayedOutputs();
    bool isCycleStartInput(int input) const;
    void startCycle(int input);
    void rearmSecondDetection();
    // Mode 3: chooses `curMultiDetect` for the input; false when it ended
    // the pass, `chosen` false when the input does nothing further.
    bool chooseMultiDetect(int input, bool cycleStarted, bool* chosen);
    // Starts the detections due for the input; false when it ended the pass.
    bool startDueDetections(int input);
    // Mode 3: the next detection after `detect` (up to 7) with a trigger
    // input, -1 none.
    int nextTriggeredDetection(int detect) const;
    // Detection on, its outputs those of `moment` (a start or the end of a
    // resampling).
    void startDetection(station::Moment moment);
    // The chain of mode 3 after a good detection (also after a product NG pulse).
    void chainNextDetection(bool movePending);

    // Alarm-time paths of a pass (zoredavoro_alarm.cpp).
    void alarmInputPath();
    void reCheckPath();
    void safeDoorPath();
    void stoppedPath();

    // RunAlgorithm in parts, so that a tick can measure all cameras at once:
    // the bookkeeping before measuring (-1: nothing to measure) and the
    // outputs, displayed frame and NG ring after it.
    int beginAlgorithm(int camera, int detect, int* slot);
    void endAlgorithm(int camera, int det, int slot);
    void saveOriginalFrame(int camera, int det);

    // CheckNG in parts (zoredavoro_evaluate.cpp).
    void raiseNGAlarm(int d, const bool cameraNG[]);
    void clearNGAlarm(int d);
    void showResult(bool ng, int d);
    // Counters of the evaluated detection and, at a cycle's end, of the cycle.
    void countDetection(int d, bool ng, bool cycleEnd);
    // Command register 1: makes group `index` the station's and restarts;
    // false when nothing changed (same group, no such group, failed copy).
    bool changeParamGroup(int index);
    // Help, settings and button panels out of the way of an alarm.
    void hidePagesForAlarm();
    // Caption of the panel's start/stop button (text row).
    void setStartStopCaption(int row);

    // ---- views and cameras (zoredavoro_view.cpp)
    // The settings screen or the ROI editor is on show over the views.
    bool pageOverViews() const;

    // ---- entry to the editor (zoredavoro_entry.cpp)
    // A page of the settings side is on show: the settings screen, the
    // editor, the camera order, the I/O names or the hardware page.
    bool anyPageOpen() const;
    // A page or an NG alarm keeps the editor from opening.
    bool editorBlocked() const;
    // The editor over the views, panel and strip hidden; null (nothing
    // changed) while no editor is installed.
    RoiEditorApi* openEditorOverViews();
};

// The main window, published by its constructor.
extern ZoReDavoro* gpWin;
