#pragma once

#include "installedrole.h"

class QTimer;
class QWidget;

// What the widget kit needs of the main window: the touch field the on-screen
// pads type into, the screen's backlight state and its off timer. The main
// window implements it and installs itself at construction; tests install a
// double from tests/support.
class KitWindowApi : public InstalledRole<KitWindowApi>
{
public:
    virtual ~KitWindowApi() = default;

    // The main window as a widget, parent of the shared boxes and pads.
    virtual QWidget* widget() = 0;

    // `curEdit`: the touch field (`Edit`) the on-screen pads type into.
    virtual QWidget* curEdit() const = 0;
    // A touch field took the focus: the pads type into it from now on.
    virtual void touchFieldFocused(QWidget* edit) = 0;
    // The field lost the focus, or goes with a dialog: the pads type nowhere.
    virtual void touchFieldReleased() = 0;

    // `isScreenOff`: 1 while the backlight is off.
    virtual int isScreenOff() const = 0;
    // LCDOnOff switched the backlight (`isScreenOff` follows).
    virtual void screenSwitched(bool off) = 0;
    // `lcdTimer`: switches the screen off after inactivity ("pydNum" seconds;
    // 0 never).
    virtual QTimer* lcdTimer() const = 0;
    // A message box is about to show: switch the backlight on when it is off
    // and, unless the screen-off delay is 0, restart `lcdTimer` with it.
    virtual void wakeScreenForMessage() = 0;
    // `MApplication::manualStopTscTimeup`: a modal dialog swallowed the
    // release, so the long-press timer a touch may have started stops.
    virtual void manualStopTscTimeup() = 0;
};
