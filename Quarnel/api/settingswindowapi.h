#pragma once

#include "installedrole.h"

class CameraChannel;
class CameraViewControl;
class QString;
class QWidget;

// What the settings screen and its pages read of the main window and ask of
// it; accepting new parameters has a role of its own (SettingsApplyApi). The
// main window implements it and installs itself at construction; tests
// install a double from tests/support.
class SettingsWindowApi : public InstalledRole<SettingsWindowApi>
{
public:
    virtual ~SettingsWindowApi() = default;

    // The main window as a widget, parent of the pages opened from the screen.
    virtual QWidget* widget() = 0;
    // The view of `camera`, for view work only (its camera's start, stop and
    // image settings, repaint); null outside 0-7 or while the camera has no
    // view.
    virtual CameraViewControl* cameraView(int camera) const = 0;
    // What camera `camera` measured with and found (frames, templates,
    // masks, results, NG ring); null where cameraView is.
    virtual CameraChannel* cameraChannel(int camera) const = 0;
    // `curCamera`: camera shown full screen; `numCamera` = all side by side.
    virtual int curCamera() const = 0;
    // `alarmState`: 0 normal, 1 result on show, 2 NG alarm, 3 editor or
    // alarm-image view open. An NG alarm hides the settings screen.
    virtual int alarmState() const = 0;
    // `camera` is shown (`curCamera`, then `ChangeCammer` resets the zoom and
    // lays the views out).
    virtual void showCamera(int camera) = 0;
    // `CammerWidget::SetSpeed` on every camera view.
    virtual void CameraSetSpeed() = 0;
    // Readies the station for a restart or power-off; returns when done.
    virtual void FLushAll() = 0;
    // Before a parameter-group switch replaces the template files: closes
    // them to every template write (a queued one then writes nothing) and
    // waits, bounded, for a write under way to land. False, with a line
    // logged and the writes open again, when one still runs then: the switch
    // must not replace the files under it. Called while the switch holds the
    // reboot claim (RebootClaim); true keeps them closed until that claim is
    // given back without a restart (the group in use stays), then they open
    // again. GUI thread.
    virtual bool settleTemplateWrites() = 0;
    // Stops the watchdog (clears its run flag, then waits one second).
    virtual void StopWTD() = 0;
    // The one clear of the counters (RemoteWindowApi::clearCounts).
    virtual void clearCounts(const QString& recordText, const QString& recordType) = 0;
    // `MApplication::manualStopTscTimeup`: stops the long-press timer a
    // touch may have started.
    virtual void manualStopTscTimeup() = 0;
    // The camera-order page, the I/O names page and the hardware information
    // page; null while none.
    virtual QWidget* widgetChangeCamera() const = 0;
    virtual QWidget* customIONameWidget() const = 0;
    virtual QWidget* hardwareConfigurationWidget() const = 0;
};
