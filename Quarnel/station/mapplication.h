#pragma once

#include <QtCore/QString>
#include <QtWidgets/QApplication>

class QTimer;

// The station's application object. It sees every touch before any widget:
// a press is operator activity (automatic logout and screen-off countdowns
// restart, a dark screen wakes up and the press goes no further), and on
// simulated cameras, which stand in when no real camera was found, a press
// held for 5 s starts the touch-screen calibration and then restarts the
// station. Created first of all by start-up, with the program's arguments.
class MApplication : public QApplication
{
public:
    static constexpr int kLongPressMs = 5000;
    // Presses closer than this are one touch.
    static constexpr int kDuplicateMs = 10;
    static constexpr int kFlushSettleMs = 500;

    MApplication(int& argc, char** argv);

    // Takes the running long press away: dialogs that open on a press and
    // receive its release themselves call it.
    void manualStopTscTimeup();

    bool notify(QObject* receiver, QEvent* event) override;

    QTimer* longPressTimer = nullptr;
    // The long press elapsed: the next release starts the calibration.
    bool isCalibrateArmed = false;

private:
    bool onPress(QObject* receiver, QEvent* event);
    void onRelease();
    void onLongPress();

    // Milliseconds since the epoch of the last press handled; 0 none yet.
    qint64 _lastTouch = 0;
    // The first press on simulated cameras was recorded.
    bool _firstPressSeen = false;
};

// For the calibration log line: when the application object was made, the
// first press on simulated cameras and the release that started the
// calibration ("yyyyMMdd_hhmmss.zzz"), and the presses counted on simulated
// cameras.
extern QString ts_create;
extern QString ts_firstpress;
extern QString ts_calibrate;
extern int ts_calibrate_times;
