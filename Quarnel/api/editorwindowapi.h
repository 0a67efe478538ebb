#pragma once

#include "installedrole.h"

#include <QtCore/QString>

class CameraChannel;
class CameraViewControl;
class CammerRecong;
class QWidget;
struct stru_recordInfo;
enum RECORD_ACTION : int;

// What the ROI editor page (and its alarm actions) reads of the main window
// and asks of it. The main window implements it and installs itself at
// construction; tests install a double from tests/support.
class EditorWindowApi : public InstalledRole<EditorWindowApi>
{
public:
    virtual ~EditorWindowApi() = default;

    // The main window as a widget.
    virtual QWidget* widget() = 0;
    // `alarmState`: 0 normal, 1 result on show, 2 NG alarm, 3 editor or
    // alarm-image view open.
    virtual int alarmState() const = 0;
    // `curCamera`: camera shown full screen; `numCamera` = all side by side.
    virtual int curCamera() const = 0;
    // The detection the cycle is at (`curDetect`, from 0).
    virtual int curDetect() const = 0;
    // The detection the page edits (`editDetect`, 0 to 7).
    virtual int editDetect() const = 0;
    // The view of `camera`, for view work only (selection, edit modes,
    // repaint); null outside 0-7 or while the camera has no view.
    virtual CameraViewControl* cameraView(int camera) const = 0;
    // What camera `camera` measured with and found (frames, templates,
    // masks, results, NG ring); null where cameraView is.
    virtual CameraChannel* cameraChannel(int camera) const = 0;
    // The recognition engine on that channel, which saved edits, templates
    // and ignore points retrain; null where cameraView is.
    virtual CammerRecong* recognition(int camera) const = 0;
    // `resultDirs`[camera][detect][ok]: the folder of the result pictures
    // (ok 0 NG, 1 OK); empty outside the ranges.
    virtual QString resultDir(int camera, int detect, int ok) const = 0;
    // `camera` is shown (`curCamera`, then `ChangeCammer` resets the zoom
    // and lays the views out).
    virtual void showCamera(int camera) = 0;
    // The page works on `detect` now (`editDetect`): the views show its ROIs.
    virtual void chooseDetection(int detect) = 0;
    // The page closes: the window is back to normal (`alarmState` 0).
    virtual void closeRoiEditor() = 0;
    // Emits `sigRecordOperate`.
    virtual void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) = 0;
    // Back to the training the page was opened from.
    virtual void BackTrain() = 0;
};
