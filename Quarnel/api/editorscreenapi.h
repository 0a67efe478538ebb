#pragma once

#include "installedrole.h"

class QWidget;

// What of the main screen the ROI editor page shows and hides around itself.
// The main window implements it and installs itself at construction; tests
// install a double from tests/support.
class EditorScreenApi : public InstalledRole<EditorScreenApi>
{
public:
    virtual ~EditorScreenApi() = default;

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
};
