/*
 * Test doubles for the main window and the network hub. FakeMainWindow keeps plain fields that
 * tests set through its setters and that the code under test reads back through the overridden
 * role methods. Calls with side effects become text entries in an ordered call log, which a test
 * reads through calls() or watches live through an observer. FakeNetworkHub installs itself as the
 * NetworkHubApi instance for its lifetime. It logs hub calls, sent records, pictures and ROI cache
 * keys, most of them behind one mutex so that worker threads can report while the test thread
 * reads.
 */
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtWidgets/QWidget>

#include "alarmactionapi.h"
#include "alarmboxapi.h"
#include "editorscreenapi.h"
#include "editortoolsapi.h"
#include "editorwindowapi.h"
#include "exportwindowapi.h"
#include "kitwindowapi.h"
#include "machinewindowapi.h"
#include "networkhubapi.h"
#include "remotewindowapi.h"
#include "settingsapplyapi.h"
#include "settingswindowapi.h"
#include "viewcycleapi.h"
#include "viewtouchapi.h"
#include "viewwindowapi.h"
#include "viewzoomapi.h"
#include "windowroles.h"

namespace qntest {

// A stand-in main window: a plain full-screen widget that plays every role of
// the main window, with setters the tests arrange its state by. Installs
// itself in every role while it lives.
class FakeMainWindow : public QWidget, public WindowRoles::Playing
{
public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    QWidget* widget() override { return this; }
    QWidget* curEdit() const override { return _curEdit; }
    // Focus and release only move `_curEdit`. It is a QPointer, so curEdit() reads null once the
    // focused widget is destroyed, even if touchFieldReleased never came.
    void touchFieldFocused(QWidget* edit) override { _curEdit = edit; }
    void touchFieldReleased() override { _curEdit = nullptr; }
    void setCurEdit(QWidget* edit) { _curEdit = edit; }
    int isScreenOff() const override { return _isScreenOff; }
    // The flag is stored as 1 or 0 in an int, so isScreenOff() answers in the same form as the
    // int-valued role method; setScreenOff below uses the same encoding.
    void screenSwitched(bool off) override { _isScreenOff = off ? 1 : 0; }
    QTimer* lcdTimer() const override { return _lcdTimer; }
    void wakeScreenForMessage() override;
    int editDetect() const override { return _editDetect; }
    int curDetect() const override { return _curDetect; }
    int runState() const override { return _runState; }
    int lastCycleTime() const override { return _cycleTime; }
    void setLastCycleTime(int tenths) { _cycleTime = tenths; }
    void setOkInRow(int count) { _okInRow = count; }
    void setIsProductAlarm(int raised) { _isProductAlarm = raised; }
    void setStopTrigCount(int count) { _stopTrigCount = count; }
    // As the main window does them, through the recorded calls below.
    void resetProductAlarm() override;
    void resumeAfterStoppedCycles() override;
    void readyForPowerOff() override;
    // Recorded; from run state 3 detection starts (run state 1).
    void SlotStartStop();
    void FLushAll() override;
    // Recorded as "settleTemplateWrites"; answers what the test set (true
    // unless setTemplateWritesSettle said otherwise).
    bool settleTemplateWrites() override;
    void setTemplateWritesSettle(bool settles) { _templateWritesSettle = settles; }
    void StopWTD() override;
    // A pending output word and the word last published, as `gpControlIO`.
    void IOSetOut(int index, int on);
    void IOFlashOut();
    // Recorded as "Run"; counted by runCalls().
    void Run() override;
    int runCalls() const { return _runCalls; }
    int alarmState() const override { return _alarmState; }
    QWidget* wizardParaWidget() const override { return _wizardParaWidget; }
    // Recorded as "LostCamera".
    void LostCamera() override { record(QStringLiteral("LostCamera")); }
    // Recorded as "writeCameraStateToModbus(c,s)"; the last state per camera.
    void writeCameraStateToModbus(int camera, int state) override;
    void setWizardParaWidget(QWidget* screen) { _wizardParaWidget = screen; }
    // A camera that writeCameraStateToModbus never wrote reads -1, so a test can tell "never
    // written" apart from a written state 0.
    int cameraStateRegister(int camera) const { return _cameraStates.value(camera, -1); }

    // ---- Views and ROI editing ----
    int curCamera() const override { return _curCamera; }
    void setCurCamera(int camera) { _curCamera = camera; }
    // Recorded as "ChangeCammer"; resets the zoom.
    void ChangeCammer();
    // As the main window: `curCamera`, then ChangeCammer.
    void showCamera(int camera) override
    {
        // The camera is set before ChangeCammer runs, so anything watching that recorded call
        // already sees the new camera.
        _curCamera = camera;
        ChangeCammer();
    }
    void endDrawing() override { _editMode = 0; }
    // As the main window: a polygon (2) takes the freehand flag.
    void chooseShape(int mode, bool handDraw) override
    {
        // Other modes leave the freehand flag as it was: chooseShape(1, true) keeps `_isHandDraw`
        // false, and only chooseShape(2, true) sets it.
        if (mode == 2)
            _isHandDraw = handDraw;
        _editMode = mode;
    }
    void endHandDraw() override
    {
        // Both the flag and the edit mode are cleared, so a later chooseShape starts from mode 0
        // with no freehand left over.
        _isHandDraw = false;
        _editMode = 0;
    }
    void armCopyArea() override
    {
        // Arming the copy area also drops any edit mode, so drawing and copying are never both
        // active after this call.
        _isCopyArea = true;
        _editMode = 0;
    }
    void endCopyArea() override { _isCopyArea = false; }
    int editMode() const override { return _editMode; }
    void setEditMode(int mode) { _editMode = mode; }
    bool isHandDraw() const override { return _isHandDraw; }
    bool isCopyArea() const override { return _isCopyArea; }
    void setIsCopyArea(bool on) { _isCopyArea = on; }
    double scaleOffsetX() const override { return _scaleOffsetX; }
    double scaleOffsetY() const override { return _scaleOffsetY; }
    double scale() const override { return _scale; }
    void setZoom(double offsetX, double offsetY, double scale)
    {
        _scaleOffsetX = offsetX;
        _scaleOffsetY = offsetY;
        _scale = scale;
    }
    // The press point is only stored here. The pan in updateMScale and the tests' dragLast() read
    // it back.
    void pressedAt(int x, int y) override { _dragLast = QPoint(x, y); }
    QPoint dragLast() const { return _dragLast; }
    // As the main window: pans only while zoomed. Recorded as "updateMScale(x,y)".
    void updateMScale(int x, int y) override;
    void pixelPointedAt(int x, int y, std::optional<unsigned int> value) override
    {
        _scaleCenter = QPoint(x, y);
        // An empty value keeps the previously picked colour, so pointing at a spot with no pixel
        // value only moves the centre.
        if (value)
            _pickedColor = *value;
    }
    QPoint scaleCenter() const { return _scaleCenter; }
    void setPickedColor(unsigned int value) { _pickedColor = value; }
    unsigned int pickedColor() const override { return _pickedColor; }
    const QVector<unsigned int>& grayColorTable() const override { return _grayColorTable; }
    QWidget* indexButton() const override { return _indexButton; }
    void setIndexButton(QWidget* panel) { _indexButton = panel; }
    // Recorded as "indexButtonRestartTimer" and "indexButtonCheckShowHide".
    void indexButtonRestartTimer() override { record(QStringLiteral("indexButtonRestartTimer")); }
    void indexButtonCheckShowHide() override { record(QStringLiteral("indexButtonCheckShowHide")); }

    // ---- What the views draw ----
    bool resultOnShow() const override { return _resultOnShow; }
    void setResultOnShow(bool showing) { _resultOnShow = showing; }
    bool delayRunning(int detect) const override
    {
        // Indices outside 0..kDelayTimers-1 answer false rather than reading past the array; with
        // kDelayTimers 8, detect 8 and detect -1 are both not running.
        return detect >= 0 && detect < kDelayTimers && _delayRunning[detect];
    }
    void setDelayRunning(int detect, bool running)
    {
        // Out-of-range detections are ignored silently, matching the getter's bounds.
        if (detect >= 0 && detect < kDelayTimers)
            _delayRunning[detect] = running;
    }
    float detectDelayLeft(int detect) const override
    {
        // Out-of-range detections read 0 seconds left.
        return detect >= 0 && detect < kDelayTimers ? _detectDelayLeft[detect] : 0.0f;
    }
    int isReCheck() const override { return _isReCheck; }
    void setIsReCheck(int pending) { _isReCheck = pending; }
    int reCheckLeft(int slot) const override
    {
        return slot >= 0 && slot < kDelayTimers ? _reCheckLeft[slot] : 0;
    }
    void setReCheckLeft(int slot, int left) { _reCheckLeft[slot] = left; }
    int gridSize() const override { return _gridSize; }
    void setGridSize(int size) { _gridSize = size; }
    bool gridOn() const override { return _gridOn; }
    void setGridOn(bool on) { _gridOn = on; }
    int isSafeDoorRun() const override { return _isSafeDoorRun; }
    void setIsSafeDoorRun(int running) { _isSafeDoorRun = running; }

    // ---- What the settings screen asks ----
    CameraViewControl* cameraView(int camera) const override
    {
        // Cameras share the kDelayTimers bound with detections: cameras 0..7 answer the pointer
        // set for them (null until set), and any other index answers null.
        return camera >= 0 && camera < kDelayTimers ? _cameraViews[camera] : nullptr;
    }
    void setCameraView(int camera, CameraViewControl* view) { _cameraViews[camera] = view; }
    CameraChannel* cameraChannel(int camera) const override
    {
        return camera >= 0 && camera < kDelayTimers ? _cameraChannels[camera] : nullptr;
    }
    void setCameraChannel(int camera, CameraChannel* channel) { _cameraChannels[camera] = channel; }
    CammerRecong* recognition(int camera) const override
    {
        return camera >= 0 && camera < kDelayTimers ? _recognitions[camera] : nullptr;
    }
    void setRecognition(int camera, CammerRecong* engine) { _recognitions[camera] = engine; }
    // Each recorded by its name, with its arguments where it has any:
    // "CameraSetSpeed", "showhideMscale", "indexButtonShowHide(m)",
    // "indexButtonSetCaptureModeText(t)", "showhideAccount(0|1)",
    // "resetGridWidget(0|1)", "initIOName", "emitRecordOperate(a)",
    // "clearCounts", "manualStopTscTimeup".
    void CameraSetSpeed() override { record(QStringLiteral("CameraSetSpeed")); }
    void showhideMscale() override { record(QStringLiteral("showhideMscale")); }
    void setCurDetect(int detect) { _curDetect = detect; }
    int isLeftSide() const { return _isLeftSide; }
    // Recorded as "postCycle(event,index,extra)" with the event's number;
    // the settings' posts move the cycle as the main window's does: `SkipTo`
    // and `DetectionCount` (to the last detection) move `curDetect`,
    // `MouldSide` the side.
    void postCycle(CycleEvent event, int index, int extra) override;
    // What a test lets the cycle do with a post (after it is recorded).
    void setOnPost(std::function<void(CycleEvent, int, int)> onPost) { _onPost = std::move(onPost); }
    // Recorded as `call`: what a test's stand-in cycle did.
    void recordCall(const QString& call) { record(call); }
    // The posts recorded so far, as "postCycle(...)" texts.
    static QString post(CycleEvent event, int index = -1, int extra = 0)
    {
        // Builds the exact text postCycle records, so tests can compare calls() against expected
        // entries. With the defaults, an event numbered 3 gives "postCycle(3,-1,0)", and index 2
        // with extra 5 gives "postCycle(3,2,5)".
        return QStringLiteral("postCycle(%1,%2,%3)").arg(int(event)).arg(index).arg(extra);
    }
    void indexButtonShowHide(int mode) override { record(QStringLiteral("indexButtonShowHide(%1)").arg(mode)); }
    void indexButtonSetCaptureModeText(const QString& text) override
    {
        record(QStringLiteral("indexButtonSetCaptureModeText(%1)").arg(text));
    }
    void showhideAccount(bool show) override { record(QStringLiteral("showhideAccount(%1)").arg(show ? 1 : 0)); }
    void resetGridWidget(bool show) override { record(QStringLiteral("resetGridWidget(%1)").arg(show ? 1 : 0)); }
    void initIOName() override { record(QStringLiteral("initIOName")); }
    // Recorded as "emitRecordOperate(a)"; the records are kept in order.
    void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) override;
    QList<QPair<int, QStringList>> recordOperates() const { return _recordOperates; }
    // As the window clears: zeroes every counter and writes the record
    // through the installed record sink; recorded as "clearCounts" (the
    // window's save of "count.ini" is the station tests' to check).
    void clearCounts(const QString& recordText, const QString& recordType) override;
    QWidget* widgetChangeCamera() const override { return _widgetChangeCamera; }
    void setWidgetChangeCamera(QWidget* page) { _widgetChangeCamera = page; }
    QWidget* customIONameWidget() const override { return _customIONameWidget; }
    void setCustomIONameWidget(QWidget* page) { _customIONameWidget = page; }
    QWidget* hardwareConfigurationWidget() const override { return _hardwareConfigurationWidget; }
    void setHardwareConfigurationWidget(QWidget* page) { _hardwareConfigurationWidget = page; }
    void manualStopTscTimeup() override { record(QStringLiteral("manualStopTscTimeup")); }

    // ---- What the ROI editor page asks ----
    void closeRoiEditor() override { _alarmState = 0; }
    void chooseDetection(int detect) override { _editDetect = detect; }
    void setAlarmState(int state) { _alarmState = state; }
    void setEditDetect(int detect) { _editDetect = detect; }
    void setIsHandDraw(bool on) { _isHandDraw = on; }
    QWidget* alarmWidget() const override { return _alarmWidget; }
    void setAlarmWidget(QWidget* bar) { _alarmWidget = bar; }
    // Recorded by name with their arguments: "showhideIOStatus(0|1)",
    // "showIndexButton", "showhideVersion(0|1)", "showhideHelp(0|1)",
    // "showhideGrid(0|1)", "MScaleSetToMin", "BackTrain".
    void showhideIOStatus(bool show) override { record(QStringLiteral("showhideIOStatus(%1)").arg(show ? 1 : 0)); }
    void showIndexButton() override { record(QStringLiteral("showIndexButton")); }
    void showhideVersion(bool show) override { record(QStringLiteral("showhideVersion(%1)").arg(show ? 1 : 0)); }
    void showhideHelp(bool show) override { record(QStringLiteral("showhideHelp(%1)").arg(show ? 1 : 0)); }
    void showhideGrid(bool show) override { record(QStringLiteral("showhideGrid(%1)").arg(show ? 1 : 0)); }
    void MScaleSetToMin() override { record(QStringLiteral("MScaleSetToMin")); }
    QString resultDir(int camera, int detect, int ok) const override
    {
        // Directories are keyed "camera/detect/ok": (1, 2, 0) looks up "1/2/0". A combination
        // never set answers an empty QString.
        return _resultDirs.value(QStringLiteral("%1/%2/%3").arg(camera).arg(detect).arg(ok));
    }
    void setResultDir(int camera, int detect, int ok, const QString& path)
    {
        // The same key shape as resultDir, so the value set for (1, 2, 0) is the one resultDir(1,
        // 2, 0) answers; setting the same key again replaces it.
        _resultDirs.insert(QStringLiteral("%1/%2/%3").arg(camera).arg(detect).arg(ok), path);
    }
    void setDetectDelayLeft(int detect, float seconds)
    {
        if (detect >= 0 && detect < kDelayTimers)
            _detectDelayLeft[detect] = seconds;
    }
    int detectPendingCams(int detect) const
    {
        // Out-of-range detections read 0 pending cameras.
        return detect >= 0 && detect < kDelayTimers ? _detectPendingCams[detect] : 0;
    }
    void setDetectPendingCams(int detect, int cameras)
    {
        if (detect >= 0 && detect < kDelayTimers)
            _detectPendingCams[detect] = cameras;
    }
    bool isAnyCameraNG() const override { return _isAnyCameraNG; }
    void setIsAnyCameraNG(bool ng) { _isAnyCameraNG = ng; }
    // The station's orderly end stopped the cycle (false until set).
    bool cycleEnded() const override { return _cycleEnded; }
    void setCycleEnded(bool ended) { _cycleEnded = ended; }
    void BackTrain() override { record(QStringLiteral("BackTrain")); }

    // The export item map as the main window keeps it.
    QList<QString> getPathContext() const override
    {
        // Names come out in exportMap's order, and they are the same translated texts that
        // getExportPathByContext compares against.
        QList<QString> names;
        for (const auto& entry : exportMap())
            names << entry.first;
        return names;
    }
    QList<QString> getExportPathByContext(const QStringList& chosen) const override
    {
        if (chosen.contains(allFilesText()))
            return {QStringLiteral("./*")};
        QList<QString> paths;
        // Paths follow the order of `chosen`. A name not in the map adds nothing, and a name
        // chosen twice adds its path twice.
        for (const QString& name : chosen) {
            for (const auto& entry : exportMap()) {
                if (entry.first == name) {
                    paths << entry.second;
                    break;
                }
            }
        }
        return paths;
    }
    // Translated in the same context as exportMap's names, so whichever translator is loaded, the
    // text a view offers and the one compared here match.
    QString allFilesText() const override { return QCoreApplication::translate("ZoReDavoro", "全部文件"); }
    static QList<QPair<QString, QString>> exportMap()
    {
        // Each name is translated at call time rather than stored, so a translator installed after
        // the fake was built is still used.
        const auto name = [](const char* text) { return QCoreApplication::translate("ZoReDavoro", text); };
        return {{name("测试图"), QStringLiteral("./originalimage")},
                {name("模板图"), QStringLiteral("./cammer_template")},
                {name("OK警报图"), QStringLiteral("./alarmimage_OK")},
                {name("NG警报图"), QStringLiteral("./alarmimage_NG")},
                {name("操作记录"), QStringLiteral("./RECORD")},
                {name("日志"), QStringLiteral("./cnt_net/workspace/log")}};
    }

    void setScreenOff(bool off) { _isScreenOff = off ? 1 : 0; }
    // "pydNum": seconds until the screen goes off, 0 never.
    void setScreenOffDelay(int seconds) { _screenOffDelay = seconds; }
    int wakeCalls() const { return _wakeCalls; }
    int backlightOnCalls() const { return _backlightOn; }
    void setRunState(int state) { _runState = state; }
    int okInRow() const { return _okInRow; }
    int isProductAlarm() const { return _isProductAlarm; }
    int stopTrigCount() const { return _stopTrigCount; }
    // Output bits published by IOFlashOut.
    int publishedOutputs() const { return _published; }
    // "SlotStartStop", "FLushAll", "settleTemplateWrites", "StopWTD",
    // "IOSetOut(i,on)", "IOFlashOut" in the order called; the observer sees
    // each call as it happens.
    QStringList calls() const { return _calls; }
    // The observer replaces any earlier one; an empty function is stored as given.
    void setCallObserver(std::function<void(const QString&)> observer)
    {
        _observer = std::move(observer);
    }

private:
    // QPointer fields become null when their widget is destroyed, so a getter never hands back a
    // dangling page or edit.
    QPointer<QWidget> _curEdit;
    QTimer* _lcdTimer;
    int _isScreenOff = 0;
    int _screenOffDelay = 0;
    int _wakeCalls = 0;
    int _backlightOn = 0;
    int _editDetect = 0;
    int _curDetect = 0;
    // Starts in run state 1; SlotStartStop's comment describes the move from 3 to 1.
    int _runState = 1;
    int _cycleTime = 0;
    int _okInRow = 0;
    int _isProductAlarm = 0;
    int _stopTrigCount = 0;
    int _pendingOutputs = 0;
    int _published = 0;
    int _runCalls = 0;
    int _alarmState = 0;
    QPointer<QWidget> _wizardParaWidget;
    // Camera to last written state; a later write for the same camera replaces the earlier one.
    QMap<int, int> _cameraStates;
    int _curCamera = 0;
    int _editMode = 0;
    bool _isHandDraw = false;
    bool _isCopyArea = false;
    double _scaleOffsetX = 0.0;
    double _scaleOffsetY = 0.0;
    double _scale = 1.0;
    QPoint _dragLast;
    QPoint _scaleCenter;
    unsigned int _pickedColor = 0;
    QVector<unsigned int> _grayColorTable;
    QPointer<QWidget> _indexButton;
    // One bound shared by every per-detection and per-camera array below, and by the range checks
    // above.
    static constexpr int kDelayTimers = 8;
    std::function<void(CycleEvent, int, int)> _onPost;
    bool _resultOnShow = false;
    // Brace-initialised, so every detection starts not running, with 0 seconds and 0 re-checks
    // left.
    bool _delayRunning[kDelayTimers] = {};
    float _detectDelayLeft[kDelayTimers] = {};
    int _isReCheck = 0;
    int _reCheckLeft[kDelayTimers] = {};
    // Grid defaults to size 10 and off until a test sets it.
    int _gridSize = 10;
    bool _gridOn = false;
    int _isSafeDoorRun = 0;
    // Starts on side 1; the MouldSide post moves it, and isLeftSide() reads it.
    int _isLeftSide = 1;
    QPointer<QWidget> _alarmWidget;
    QMap<QString, QString> _resultDirs;
    int _detectPendingCams[kDelayTimers] = {};
    bool _isAnyCameraNG = false;
    bool _cycleEnded = false;
    // Template writes settle unless a test says otherwise.
    bool _templateWritesSettle = true;
    // Null until a test sets them, so the settings screen sees no view, channel or engine by
    // default.
    CameraViewControl* _cameraViews[kDelayTimers] = {};
    CameraChannel* _cameraChannels[kDelayTimers] = {};
    CammerRecong* _recognitions[kDelayTimers] = {};
    QPointer<QWidget> _widgetChangeCamera;
    QPointer<QWidget> _customIONameWidget;
    QPointer<QWidget> _hardwareConfigurationWidget;
    // Filled by emitRecordOperate in call order.
    QList<QPair<int, QStringList>> _recordOperates;
    QStringList _calls;
    std::function<void(const QString&)> _observer;

    void record(const QString& call);
};

class FakeNetworkHub : public NetworkHubApi
{
public:
    // Installing replaces whatever hub was installed before.
    FakeNetworkHub() { NetworkHubApi::install(this); }
    ~FakeNetworkHub() override
    {
        // Uninstalls only while still the installed instance, so a fake destroyed after another
        // hub was installed does not clear that newer one.
        if (NetworkHubApi::instance() == this)
            NetworkHubApi::install(nullptr);
    }
    QWidget* gpNetDialog() const override { return _dialog; }
    void sndRecordOperate(const QJsonObject& record) override { _records.append(record); }
    bool device_workapifunc() const override { return _apiOn; }
    QString workspace() const override { return _workspace; }
    QString devicename() const override { return _devicename; }
    void setDevicename(const QString& name) { _devicename = name; }
    QJsonObject lastDetectInfo(QString* businessId) const override
    {
        // The out-parameter is optional: pass null to get only the detection info.
        if (businessId)
            *businessId = _lastBusinessId;
        return _lastDetect;
    }
    void setWorkspace(const QString& folder) { _workspace = folder; }
    void setLastDetect(const QJsonObject& info, const QString& businessId)
    {
        _lastDetect = info;
        _lastBusinessId = businessId;
    }
    void add_PeriodRecord_Picture(int camera, int detect, bool isOK,
                                  const QString& path) override
    {
        // Pictures may be reported from worker threads, so the list is appended under the shared
        // mutex.
        QMutexLocker lock(&_picturesMutex);
        _pictures.append(Picture{camera, detect, isOK, path});
    }

    // Keys in the order first inserted; the observer sees every insertion.
    void insertRoiCache(const QString& key, const param_roi& result) override
    {
        QMutexLocker lock(&_picturesMutex);
        // Every call counts, duplicates included, while the key list keeps only first insertions:
        // inserting "a", "b", "a" gives keys ["a", "b"] and 3 inserts.
        ++_roiCacheInserts;
        if (!_roiCacheKeys.contains(key))
            _roiCacheKeys.append(key);
        // The observer runs with the shared mutex still held. QMutex is not recursive, so an
        // observer that calls roiCacheKeys, hubCalls or any other locking getter would deadlock.
        if (_roiCacheObserver)
            _roiCacheObserver(key, result);
    }
    QStringList roiCacheKeys() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _roiCacheKeys;
    }
    int roiCacheInserts() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _roiCacheInserts;
    }
    void setRoiCacheObserver(std::function<void(const QString&, const param_roi&)> observer)
    {
        QMutexLocker lock(&_picturesMutex);
        _roiCacheObserver = std::move(observer);
    }

    // Cycle record, alarm timing, template sync and cache clear, recorded in
    // order: "start_PeriodRecord", "finish_PeriodRecord",
    // "sndAlarmStartTiming(d)", "sndAlarmFinishTiming", "setAlarmMark(m)",
    // "syncTempList", "clearCycleCache".
    void start_PeriodRecord() override { recordHubCall(QStringLiteral("start_PeriodRecord")); }
    void finish_PeriodRecord() override { recordHubCall(QStringLiteral("finish_PeriodRecord")); }
    void sndAlarmStartTiming(int detect) override
    {
        recordHubCall(QStringLiteral("sndAlarmStartTiming(%1)").arg(detect));
    }
    void sndAlarmFinishTiming() override { recordHubCall(QStringLiteral("sndAlarmFinishTiming")); }
    void setAlarmMark(int mark) override { recordHubCall(QStringLiteral("setAlarmMark(%1)").arg(mark)); }
    void syncTempList(const QJsonObject& cameraAndDetect) override
    {
        {
            // The inner scope releases the lock before recordHubCall, which takes the same
            // non-recursive mutex again.
            QMutexLocker lock(&_picturesMutex);
            _syncTempLists.append(cameraAndDetect);
        }
        recordHubCall(QStringLiteral("syncTempList"));
    }
    void clearCycleCache() override { recordHubCall(QStringLiteral("clearCycleCache")); }
    // The settings screen's dialogs: recorded as "execNetDialog" and
    // "openVersionDialog"; each answers with the result the test set
    // (network 0 = cancelled, update kVersionListingFailed at start). The
    // parent given to the update dialog is kept.
    int execNetDialog() override
    {
        recordHubCall(QStringLiteral("execNetDialog"));
        return _netDialogResult;
    }
    int openVersionDialog(QWidget* mainWindow) override
    {
        // The parent is kept whatever result is answered, so a test can check which window the
        // dialog was given.
        _versionParent = mainWindow;
        recordHubCall(QStringLiteral("openVersionDialog"));
        return _versionResult;
    }
    void setNetDialogResult(int result) { _netDialogResult = result; }
    void setVersionDialogResult(int result) { _versionResult = result; }
    QWidget* versionDialogParent() const { return _versionParent; }
    QStringList hubCalls() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _hubCalls;
    }
    QList<QJsonObject> syncTempLists() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _syncTempLists;
    }

    void setNetDialog(QWidget* dialog) { _dialog = dialog; }
    void setApiEnabled(bool on) { _apiOn = on; }
    QList<QJsonObject> sentRecords() const { return _records; }
    struct Picture
    {
        int camera;
        int detect;
        bool isOK;
        QString path;
    };
    // Pictures reported by add_PeriodRecord_Picture, in order (any thread).
    QList<Picture> pictures() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _pictures;
    }

private:
    QPointer<QWidget> _dialog;
    QList<QJsonObject> _records;
    // Atomic, so the flag can be set on one thread and read on another without a data race.
    std::atomic<bool> _apiOn{true};
    QString _workspace = QStringLiteral("./cnt_net/workspace/");
    QString _devicename;
    QJsonObject _lastDetect;
    QString _lastBusinessId;
    // One mutex for pictures, ROI keys and count, the ROI observer, hub calls and template sync
    // lists, despite its name. `_records` and the other plain fields are not guarded by it.
    mutable QMutex _picturesMutex;
    QList<Picture> _pictures;
    QStringList _roiCacheKeys;
    int _roiCacheInserts = 0;
    std::function<void(const QString&, const param_roi&)> _roiCacheObserver;
    QStringList _hubCalls;
    QList<QJsonObject> _syncTempLists;
    int _netDialogResult = 0;
    // Starts at kVersionListingFailed until setVersionDialogResult changes it.
    int _versionResult = kVersionListingFailed;
    QPointer<QWidget> _versionParent;

    // Takes the shared lock itself, so a caller must not already hold it.
    void recordHubCall(const QString& call)
    {
        QMutexLocker lock(&_picturesMutex);
        _hubCalls << call;
    }
};

}  // namespace qntest
