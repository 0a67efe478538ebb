#pragma once

#include "installedrole.h"

class QWidget;

// What a camera view (and the ROI store and recognition behind it) reads of
// the main window's modes. The main window implements it and installs itself
// at construction; tests install a double from tests/support.
class ViewWindowApi : public InstalledRole<ViewWindowApi>
{
public:
    virtual ~ViewWindowApi() = default;

    // `runState`: 1 detecting, 3 stopped. `alarmState`: 0 normal, 1 result
    // on show, 2 NG alarm, 3 editor or alarm-image view open.
    virtual int runState() const = 0;
    virtual int alarmState() const = 0;
    // `curCamera`: camera shown full screen; `numCamera` = all side by side.
    virtual int curCamera() const = 0;
    // The detection the cycle is at (`curDetect`, from 0); position
    // correction prepares the frame for it.
    virtual int curDetect() const = 0;
    // The detection chosen in the ROI editor (`editDetect`, 0 to 7): the one
    // whose ROIs the views show and edit.
    virtual int editDetect() const = 0;
    // `editMode`: shape the views draw: 0 none (select), 1 rectangle,
    // 2 polygon (freehand with `isHandDraw`), 4 circle.
    virtual int editMode() const = 0;
    virtual bool isHandDraw() const = 0;
    // `isCopyArea`: the next touch on a view copies the selected ROI there.
    virtual bool isCopyArea() const = 0;
    // The settings screen; while it is visible the views' camera setters
    // read the working copy of the parameters.
    virtual QWidget* wizardParaWidget() const = 0;
};
