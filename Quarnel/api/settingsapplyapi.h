#pragma once

#include "installedrole.h"

class CammerWidget;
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

    // `cammerWidgets`[camera]; null outside 0-7 or while the camera has no view.
    virtual CammerWidget* cammerWidget(int camera) const = 0;
    // `curCamera`, and `camera` shown (then `ChangeCammer`).
    virtual int curCamera() const = 0;
    virtual void showCamera(int camera) = 0;
    // The detection the cycle is at (`curDetect`, from 0).
    virtual int curDetect() const = 0;
    // The detection plan no longer uses the one the cycle is at: the cycle
    // goes on at `detect` (`curDetect`).
    virtual void skipToDetection(int detect) = 0;
    // Machine modes 1 and 2: the mould side in use (`isLeftSide`).
    virtual void mouldSideChosen(bool left) = 0;
    // Mode 3 has `count` detections now. For each of them the arming is
    // forgotten (`detectArmed`), and the pending cameras too
    // (`detectPendingCams`) where bit d of `usedBefore` says it was in use;
    // both evaluation flags of cameras 0 to `cameras` - 1 clear, and the
    // cycle is at the last detection.
    virtual void detectionCountChanged(int count, unsigned int usedBefore, int cameras) = 0;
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
