#pragma once

#include "cycleevents.h"
#include "installedrole.h"

class CameraChannel;
class CameraViewControl;
class CammerRecong;
class QString;
class QWidget;
struct stru_recordInfo;
enum RECORD_ACTION : int;

// What accepting new parameters on the settings screen asks the main window
// to do. The main window implements it and installs itself at construction;
// tests install a double from tests/support.
class SettingsApplyApi : public InstalledRole<SettingsApplyApi>
{
public:
    virtual ~SettingsApplyApi() = default;

    // The view of `camera`, for view work only (its camera's settings and
    // trigger mode, repaint); null outside 0-7 or while the camera has no view.
    virtual CameraViewControl* cameraView(int camera) const = 0;
    // What camera `camera` measured with and found (frames, templates,
    // masks, results, NG ring); null where cameraView is.
    virtual CameraChannel* cameraChannel(int camera) const = 0;
    // The recognition engine on that channel, rebuilt and retrained after
    // applied parameters; null where cameraView is.
    virtual CammerRecong* recognition(int camera) const = 0;
    // `curCamera`, and `camera` shown (then `ChangeCammer`).
    virtual int curCamera() const = 0;
    virtual void showCamera(int camera) = 0;
    // The detection the cycle is at (`curDetect`, from 0).
    virtual int curDetect() const = 0;
    // Posts to the detection cycle (`DetectionCycle::post`): the plan no
    // longer has its detection (`SkipTo`), the mould side of modes 1 and 2
    // (`MouldSide`), mode 3's count of detections (`DetectionCount`).
    virtual void postCycle(CycleEvent event, int index = -1, int extra = 0) = 0;
    // `CammerWidget::SetSpeed` on every camera view.
    virtual void CameraSetSpeed() = 0;
    // The zoom strip follows "isUseMScale".
    virtual void showhideMscale() = 0;
    // The main button panel `indexButton` (null before it exists);
    // `IndexButton::ShowHide` and `IndexButton::setBtnText_CaptureMode`.
    virtual QWidget* indexButton() const = 0;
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
};
