#pragma once

#include <atomic>

class QTimer;
class QWidget;

// What the rest of the station needs of the main window `ZoReDavoro`. The
// main window implements it and installs itself at construction; tests
// install a double from tests/support. Members carry the main window's names.
class MainWindowApi
{
public:
    virtual ~MainWindowApi() = default;

    // The main window as a widget, parent of the shared boxes and pads.
    virtual QWidget* widget() = 0;

    // The touch field (`Edit`) the on-screen pads type into; set by the field
    // on focus-in, cleared on focus-out and when a dialog hides.
    virtual QWidget* curEdit() const = 0;
    virtual void setCurEdit(QWidget* edit) = 0;

    // 1 while the backlight is off.
    virtual int isScreenOff() const = 0;
    // Switches the screen off after inactivity ("pydNum" seconds; 0 never).
    virtual QTimer* lcdTimer() const = 0;
    // A message box is about to show: switch the backlight on when it is off
    // and, unless the screen-off delay is 0, restart `lcdTimer` with it.
    virtual void wakeScreenForMessage() = 0;

    static MainWindowApi* instance() { return slot().load(); }
    static void install(MainWindowApi* window) { slot().store(window); }  // not owned

private:
    static std::atomic<MainWindowApi*>& slot()
    {
        static std::atomic<MainWindowApi*> window{nullptr};
        return window;
    }
};
