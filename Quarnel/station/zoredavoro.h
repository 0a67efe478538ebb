#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QRgb>
#include <QtWidgets/QWidget>

#include "camerainterface.h"
#include "cycleevents.h"
#include "detectioncycle.h"
#include "diskmanager.h"
#include "editorwindowapi.h"
#include "recordtypes.h"
#include "settingswindowapi.h"

class BackgroundWriter;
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
class TemplateWrites;

// One export item: its display name and the path key the export job reads.
struct stru_pathMap
{
    QString name;
    QString path;
};

// The station's one full-screen window and the owner of everything that runs
// while the station works: camera views, pages, the machine I/O object, the
// Modbus register banks, the image saver and the detection cycle
// (`DetectionCycle`, which it paints and posts to). Built once by start-up and
// never deleted; reached through `gpWin`.
//
// Sources of the class: zoredavoro.cpp (construction, connections, export
// items, flush before restart), zoredavoro_control.cpp (start and stop by
// the operator), zoredavoro_view.cpp (view layout, zoom, camera
// supervision), zoredavoro_display.cpp (result display, lamps, screen
// timers), zoredavoro_count.cpp (counters, registers), zoredavoro_entry.cpp
// (entry to settings, editor and help; resampling and the automatic region;
// manual trigger).
//
// The member names are the ones the whole station uses; the rest of the
// program reaches them through the role interfaces of windowroles.h
// (installed by the constructor).
// cammerWidgets, ChangeCammer, SlotShowAlarmImgae, FLushAll: spelling kept on purpose, other code relies on them.
class ZoReDavoro : public QWidget
{
    Q_OBJECT

public:
    // The cycle's limits and run states, under the names the window always had.
    static constexpr int kCameras = DetectionCycle::kCameras;
    static constexpr int kDetections = DetectionCycle::kDetections;
    static constexpr int kInputs = DetectionCycle::kInputs;
    static constexpr int kNGOutputs = DetectionCycle::kNGOutputs;
    static constexpr int kRunStateDetecting = DetectionCycle::kRunStateDetecting;
    static constexpr int kRunStateStopped = DetectionCycle::kRunStateStopped;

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

    // ---- Detection cycle ----
    // Text row 46 with the detection's name for the machine mode.
    QString getDetectNameByIndex(int detect) const;
    // Queues a camera's result image for the saver.
    void addSaveImage(int camera);
    // Saves the camera's frame as it came ("isSaveMode"): the copy is made
    // here, the file written on the frame writer's thread, in order.
    void saveOriginalFrame(int camera, int det);
    // The newest frame of a camera becomes template 0 of `det` once its file,
    // written on the file writer's thread, is whole; `taken` runs then.
    bool saveReTrainImageLater(int camera, int det, std::function<void()> taken);
    // Frames, templates and counts queued to the writers are on disk; false
    // when `timeoutMs` passed first.
    bool waitFileWriters(int timeoutMs);
    // Before a parameter-group switch replaces the template files: every
    // camera's template writes are closed (queued ones write nothing) and
    // one under way is waited for, kFileWritersMs at most. False, logged and
    // the writes open again, when one still runs then. Held by the caller's
    // reboot claim: they open again once it is given back without a restart.
    bool settleTemplateWrites();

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
    // The detection cycle: its published state is read here, changes are posted.
    DetectionCycle* cycle = nullptr;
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
    QTimer* showTimer = nullptr;
    QTimer* noInputTimer = nullptr;
    QTimer* drawHintTimer = nullptr;
    QTimer* checkTempTimer = nullptr;
    QTimer* resetAlarmTimer = nullptr;
    QTimer* logoutTimer = nullptr;
    QTimer* fpsTimer = nullptr;
    QTimer* lcdTimer = nullptr;
    int isScreenOff = 0;
    QVector<QRgb> grayColorTable;  // 256 opaque greys
    int showDetect = 0;
    int editDetect = 0;
    int editMode = 0;
    QPointer<Edit> curEdit;
    bool isCopyArea = false;
    bool isHandDraw = false;
    int enabledCameraCount = 0;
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
    std::atomic<bool> _countWriteQueued{false};
    // The totals in memory are the stored ones (CountRead ran, or a clear):
    // until then a write would put zeros over them (an end asked while the
    // window is built, by the camera check or the lost-camera box).
    bool _countsRead = false;
    // A count write the file writer refused is owed (GUI thread); the timer
    // runs meanwhile.
    bool _countWriteOwed = false;
    QTimer* _countRetryTimer = nullptr;
    // Save-mode frames; templates and counts: written off the GUI thread.
    std::unique_ptr<BackgroundWriter> _frameWriter;
    std::unique_ptr<BackgroundWriter> _fileWriter;

    // The picked pixel's value, shown while a colour template is edited.
    unsigned int pickedColor = 0;

signals:
    // One evaluated detection for the hourly statistics.
    void sendRecord(int detect, int hour, QList<bool> cameraOK, bool lastOfCycle);
    // Face camera for an operation record (open, photo, close).
    void sigRecordOperate(RECORD_ACTION action, stru_recordInfo info);

public slots:
    // ---- Start and stop by the operator (zoredavoro_control.cpp) ----
    void SlotStartStop();

    // ---- Counters and Modbus commands ----
    void CountRead();
    // Writes "count.ini" now, on the calling thread, after a write of the
    // file writer that is under way.
    void CountWrite();
    // The one clear of the screen, the PLC and the API: every counter, the
    // counter registers, the record (`recordText`, `recordType`) and
    // "count.ini", in that order, before it returns.
    void clearCounts(const QString& recordText, const QString& recordType);
    // CountWrite on the file writer's thread, off the cycle's pass: the
    // counts as they are when the write runs, one write for a burst. One
    // that the writer's full queue refused is posted again once it has room.
    void CountWriteLater();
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
    // and writes the counters itself, whatever the writers still hold;
    // every restart or power-off runs it first.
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
    void createScreenTimers();
    void connectPeers();
    void fillPathMaps();
    void recreateNumPad();
    void recreateNumCharPad();
    void writeInfoRecord(const QString& text);
    void writeStatusRegister(int index, quint16 value);

    std::unique_ptr<WindowApi> _api;

    class CycleHost;
    std::unique_ptr<CycleHost> _cycleHost;

public:
    // Retraining marks of the cycle, read and cleared by the result display.
    static bool& gisReTrain;
    static bool& gisReShape;

private:
    // Counters of the evaluated detection and, at a cycle's end, of the cycle.
    void countDetection(int d, bool ng, bool cycleEnd);
    // The owed count write, once the file writer has room.
    void retryCountWrite();
    // Command register 1: makes group `index` the station's and restarts;
    // false when nothing changed (same group, no such group, failed copy,
    // another change's restart pending: then it waits for that to end).
    bool changeParamGroup(int index);
    void deferGroupChange(int index);
    // Opens the closed template writes once no act holds the reboot claim.
    void reopenTemplateWritesWhenReleased(std::vector<std::shared_ptr<TemplateWrites>> writes);
    // How the Modbus server takes the command registers.
    void setModbusCommandRules();
    // A group switch waiting for another change's claim on the restart to
    // end (-1: none).
    int _deferredGroup = -1;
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
