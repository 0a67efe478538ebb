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

    // The detection the cycle is at (`curDetect`, from 0).
    virtual int curDetect() const = 0;
    // Readies the station for a restart or power-off; returns when done.
    virtual void FLushAll() = 0;
    // Stops the watchdog (clears its run flag, then waits one second).
    virtual void StopWTD() = 0;
    // `curCamera`: camera shown full screen; `numCamera` = all side by side.
    virtual int curCamera() const = 0;
    virtual void setCurCamera(int camera) = 0;
    // Resets the zoom and lays the views out for `curCamera`.
    virtual void ChangeCammer() = 0;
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

    static MainWindowApi* instance() { return slot().load(); }
    static void install(MainWindowApi* window) { slot().store(window); }  // not owned

private:
    static std::atomic<MainWindowApi*>& slot()
    {
        static std::atomic<MainWindowApi*> window{nullptr};
        return window;
    }
};
