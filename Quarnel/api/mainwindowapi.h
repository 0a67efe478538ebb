#pragma once

#include <atomic>

#include <QtCore/QStringList>
#include <QtCore/QVector>

class CammerWidget;
class QString;
class QTimer;
class QWidget;
struct stru_recordInfo;
enum RECORD_ACTION : int;

// What the views, the editor, the settings screen and the widget kit need of
// the main window `ZoReDavoro`; the alarm boxes (AlarmBoxApi) and the remote
// side (RemoteWindowApi) have interfaces of their own. The main window
// implements it and installs itself at construction; tests install a double
// from tests/support. Members carry the main window's names.
class MainWindowApi
{
public:
    virtual ~MainWindowApi() = default;

    // The main window as a widget, parent of the shared boxes and pads.
    virtual QWidget* widget() = 0;

    // The detection chosen in the ROI editor (`editDetect`, 0 to 7): the one
    // whose ROIs the views show and edit.
    virtual int editDetect() const = 0;
    // The detection the cycle is at (`curDetect`, from 0); position
    // correction prepares the frame for it.
    virtual int curDetect() const = 0;

    // Readies the station for a restart or power-off; returns when done.
    virtual void FLushAll() = 0;
    // Stops the watchdog (clears its run flag, then waits one second).
    virtual void StopWTD() = 0;
    // `gpControlIO`: output 0 to 7 of the pending word on (1) or off (0), and
    // publishing the pending word to the I/O board.
    virtual void IOSetOut(int index, int on) = 0;
    virtual void IOFlashOut() = 0;
    // What the camera views need. `alarmState`: 0 normal, 1 result on show,
    // 2 NG alarm, 3 editor or alarm-image view open.
    virtual int alarmState() const = 0;

    // ---- Views and ROI editing ----
    // `curCamera`: camera shown full screen; `numCamera` = all side by side.
    virtual int curCamera() const = 0;
    virtual void setCurCamera(int camera) = 0;
    // Resets the zoom and lays the views out for `curCamera`.
    virtual void ChangeCammer() = 0;
    // `editMode`: shape the views draw: 0 none (select), 1 rectangle,
    // 2 polygon (freehand with `isHandDraw`), 4 circle.
    virtual int editMode() const = 0;
    virtual void setEditMode(int mode) = 0;
    virtual bool isHandDraw() const = 0;
    // `isCopyArea`: the next touch on a view copies the selected ROI there.
    virtual bool isCopyArea() const = 0;
    virtual void setIsCopyArea(bool on) = 0;
    // `grayColorTable`: 256 opaque grey entries (QRgb), the palette of 8-bit images.
    virtual const QVector<unsigned int>& grayColorTable() const = 0;

    // ---- What the settings screen asks of the main window ----
    // The main button panel `indexButton` (null before it exists).
    virtual QWidget* indexButton() const = 0;
    // `cammerWidgets`[camera]; null outside 0-7 or while the camera has no view.
    virtual CammerWidget* cammerWidget(int camera) const = 0;
    // `CammerWidget::SetSpeed` on every camera view.
    virtual void CameraSetSpeed() = 0;
    // The zoom strip follows "isUseMScale".
    virtual void showhideMscale() = 0;
    virtual void setCurDetect(int detect) = 0;
    // `isLeftSide`: 1 while machine modes 1 and 2 show the left mould.
    virtual void setIsLeftSide(int left) = 0;
    // A new number of detections: `detectPendingCams`[detect] := 0,
    // `detectArmed`[detect] := 0, and both evaluation flags of a camera.
    virtual void clearDetectPending(int detect) = 0;
    virtual void clearDetectArmed(int detect) = 0;
    virtual void clearCameraFlags(int camera) = 0;
    // `IndexButton::ShowHide` and `IndexButton::setBtnText_CaptureMode`.
    virtual void indexButtonShowHide(int mode) = 0;
    virtual void indexButtonSetCaptureModeText(const QString& text) = 0;
    // `IOStatusWidget::showhideAccount`.
    virtual void showhideAccount(bool show) = 0;
    // `GridWidget::reset`, then the strip shown or hidden.
    virtual void resetGridWidget(bool show) = 0;
    // `ControlPort::initIOName`: the I/O names in the current language.
    virtual void initIOName() = 0;
    // Emits `sigRecordOperate`.
    virtual void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) = 0;
    // Saves the counters ("count.txt").
    virtual void CountWrite() = 0;
    // The camera-order page and the I/O names page; null while none.
    virtual QWidget* widgetChangeCamera() const = 0;
    virtual QWidget* customIONameWidget() const = 0;
    // The hardware information page; null while none.
    virtual QWidget* hardwareConfigurationWidget() const = 0;
    // `MApplication::manualStopTscTimeup`: stops the long-press timer a
    // touch may have started.
    virtual void manualStopTscTimeup() = 0;

    // ---- What the ROI editor page asks of the main window ----
    virtual void setAlarmState(int state) = 0;
    virtual void setEditDetect(int detect) = 0;
    virtual void setIsHandDraw(bool on) = 0;
    // The alarm bar `alarmWidget`; null while none.
    virtual QWidget* alarmWidget() const = 0;
    // The status strip `ioStatusWidget` shown or hidden.
    virtual void showhideIOStatus(bool show) = 0;
    // Shows the button panel `indexButton`.
    virtual void showIndexButton() = 0;
    virtual void showhideVersion(bool show) = 0;
    virtual void showhideHelp(bool show) = 0;
    virtual void showhideGrid(bool show) = 0;
    virtual void MScaleSetToMin() = 0;
    // `resultDirs`[camera][detect][ok]: the folder of the result pictures
    // (ok 0 NG, 1 OK); empty outside the ranges.
    virtual QString resultDir(int camera, int detect, int ok) const = 0;
    // The delay of `detect` is over at once.
    virtual void endDelay(int detect) = 0;
    // The cameras of `slot` (`detectPendingCams`) are all done; then one
    // camera runs `detect` again and counts as pending in `slot` until done.
    virtual void forgetPendingCams(int slot) = 0;
    virtual void runCameraAgain(int slot, int camera, int detect) = 0;
    // An alarm-bar action changed the result: it is judged again
    // (`CheckNG(true)`), the alarm counting as just cleared.
    virtual void judgeAfterAlarmAction() = 0;
    virtual bool isAnyCameraNG() const = 0;
    virtual void ResetRun() = 0;
    virtual void BackTrain() = 0;

    static MainWindowApi* instance() { return slot().load(); }
    static void install(MainWindowApi* window) { slot().store(window); }  // not owned

private:
    static std::atomic<MainWindowApi*>& slot()
    {
        static std::atomic<MainWindowApi*> window{nullptr};
        return window;
    }
};
