// Result display, lamps and screen timers of the main window.
#include "zoredavoro.h"

void ZoReDavoro::TimerShow() {}
void ZoReDavoro::SlotFPS() {}
void ZoReDavoro::TimerLCD() {}
void ZoReDavoro::CheckTemp() {}
void ZoReDavoro::SlotDrawHint() {}
