// Alarm-time paths of the detection cycle: alarm inputs, re-check, safety
// door, stopped detection, clearing the NG alarm and retraining.
#include "zoredavoro.h"

// Until built, such a pass only ends like any other.
void ZoReDavoro::alarmInputPath() {}
void ZoReDavoro::reCheckPath() {}
void ZoReDavoro::safeDoorPath() {}
void ZoReDavoro::stoppedPath() {}
void ZoReDavoro::ReCheck() {}
void ZoReDavoro::SlotClearNGAlarm() {}
void ZoReDavoro::BackTrain() {}
void ZoReDavoro::slotSafeDoorTimeout() {}
