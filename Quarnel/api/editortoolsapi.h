#pragma once

#include "installedrole.h"

// The drawing tools the ROI editor page arms on the camera views, kept by the
// main window because every view draws with them. The main window implements
// it and installs itself at construction; tests install a double from
// tests/support.
class EditorToolsApi : public InstalledRole<EditorToolsApi>
{
public:
    virtual ~EditorToolsApi() = default;

    // `editMode`: shape the views draw: 0 none (select), 1 rectangle,
    // 2 polygon (freehand with `isHandDraw`), 4 circle.
    virtual int editMode() const = 0;
    virtual bool isHandDraw() const = 0;
    // `isCopyArea`: the next touch on a view copies the selected ROI there.
    virtual bool isCopyArea() const = 0;
    // The views draw `mode` from now on; a polygon (2) is freehand when
    // `handDraw` is set (`isHandDraw`), other shapes leave that flag.
    virtual void chooseShape(int mode, bool handDraw) = 0;
    // Drawing ends: the views select again (`editMode` 0).
    virtual void endDrawing() = 0;
    // Freehand drawing ends: `isHandDraw` off and the views select again.
    virtual void endHandDraw() = 0;
    // The next touch on a view copies the selected ROI (`isCopyArea`); the
    // views stop drawing (`editMode` 0).
    virtual void armCopyArea() = 0;
    // Copying ends (`isCopyArea` off).
    virtual void endCopyArea() = 0;
};
