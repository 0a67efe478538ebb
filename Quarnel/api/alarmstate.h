#pragma once

// The main window's `alarmState`, as the detection cycle publishes it and the
// screens, the editor and the settings read it.
constexpr int kAlarmNormal = 0;   // nothing on show
constexpr int kAlarmResult = 1;   // a result on show for a moment
constexpr int kAlarmNG = 2;       // an NG alarm stands; detection is stopped until it is cleared
constexpr int kAlarmEditing = 3;  // the editor for area adjustment or the alarm image is open
