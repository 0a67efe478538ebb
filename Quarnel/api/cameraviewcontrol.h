#pragma once

#include "detecttype.h"

class CameraInterface;

// The view work the settings screen and the ROI editor ask of one camera's
// view: its camera's settings and state, the ROI editing state of the
// editor's drawing tools, the alarm blink and a repaint. What the camera
// measured is not here: that is its `CameraChannel`. `CammerWidget`
// implements it; members carry the view's own names.
class CameraViewControl
{
public:
    virtual ~CameraViewControl() = default;

    // ---- Camera ----
    // The camera is enabled, opened and present; the setters below do
    // nothing otherwise.
    virtual bool cameraUsable() const = 0;
    // The camera's type bit 1: the gain and gamma editors mean temperature
    // range and distance.
    virtual bool isThermalCamera() const = 0;
    // The plug-in's camera, for its ranges; null without one.
    virtual CameraInterface* cameraDevice() const = 0;
    // One setting to the camera, from the working copy while the settings
    // screen is shown and from the live set otherwise.
    virtual void SetExposeTime() = 0;
    virtual void SetAdjustPlus() = 0;
    virtual void SetSharp() = 0;
    virtual void SetContrast() = 0;
    virtual void SetGamma() = 0;
    virtual void SetSaturation() = 0;
    virtual void Set3DNoise() = 0;
    virtual void Set2DNoise() = 0;
    virtual void SetWDR() = 0;
    virtual void SetHMirror() = 0;
    virtual void SetVMirror() = 0;
    virtual void SetSpeed() = 0;
    // One-shot white balance (colour cameras only).
    virtual void SetWB() = 0;
    // The camera's factory values into the working copy of the parameters.
    virtual void RestoreDefaultSettings() = 0;
    // External (true) or software trigger.
    virtual void CameraChangeTrig(bool external) = 0;
    virtual void CameraStop() = 0;
    virtual void CameraClose() = 0;
    // Every ROI of the live store to a thermal camera (temperature rules).
    virtual void IRCameraUpdateROI() = 0;

    // ---- ROI editing (the working store, detection `editDetect`) ----
    // Ends any drawing state and deselects the selected ROI.
    virtual void DeselectROI() = 0;
    // Refreshes the parameter panel for the current selection.
    virtual void ShowHideROIPara() = 0;
    // Caption of the copy-to-paired-detection button for a detection.
    virtual void updateSyncROIText(int detect) = 0;
    // `curRoi`: the selected slot, -1 none; and selecting one.
    virtual int selectedRoi() const = 0;
    virtual void setCurRoi(int roi) = 0;
    // A polygon has points placed (`polygonDrawing`).
    virtual bool polygonInProgress() const = 0;
    // The next polygon starts with no points (`polygonPointCount` 0).
    virtual void clearPolygonPoints() = 0;
    // The polygon under way was stored: no polygon in progress, no press.
    virtual void endPolygonPress() = 0;
    // Stores the polygon under way (at most 100 ROIs per detection; fewer
    // than 3 points are dropped).
    virtual void SavePolygon() = 0;
    // Removes slot `roi` and clears its ignore marks; false, with both kept,
    // when the cleared mask cannot be stored.
    virtual bool DeleteROI(int roi) = 0;
    // Where the result image of the current detection goes.
    virtual void setDetectType(DETECT_TYPE type) = 0;

    // ---- Alarm display ----
    // The normal picture again (blink phase 0).
    virtual void resetAlarmBlink() = 0;
    // The normal picture, then the NG blink once a second.
    virtual void restartAlarmBlink() = 0;

    // Schedules a repaint of the view.
    virtual void repaintView() = 0;
};
