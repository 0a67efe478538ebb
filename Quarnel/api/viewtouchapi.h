#pragma once

#include "installedrole.h"

class QWidget;

// What a touch on a camera view asks the main window to do. The main window
// implements it and installs itself at construction; tests install a double
// from tests/support.
class ViewTouchApi : public InstalledRole<ViewTouchApi>
{
public:
    virtual ~ViewTouchApi() = default;

    // A touch on the overview: `camera` is shown full screen (`curCamera`,
    // then `ChangeCammer` resets the zoom and lays the views out).
    virtual void showCamera(int camera) = 0;
    // A shape is drawn (or given up): the views select again (`editMode` 0).
    virtual void endDrawing() = 0;
    // The ROI is copied: the next touch selects again (`isCopyArea` off).
    virtual void endCopyArea() = 0;
    // The main button panel `indexButton` (null before it exists): restart
    // its 2-minute auto-hide timer, and `IndexButton::checkShowHide`.
    virtual QWidget* indexButton() const = 0;
    virtual void indexButtonRestartTimer() = 0;
    virtual void indexButtonCheckShowHide() = 0;
};
