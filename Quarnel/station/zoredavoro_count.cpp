// Counters ("count.ini"), statistics and the Modbus register map.
#include "zoredavoro.h"

void ZoReDavoro::countDetection(int, bool, bool) {}
void ZoReDavoro::CountRead() {}
void ZoReDavoro::CountWrite() {}
void ZoReDavoro::AddStatistics() {}
void ZoReDavoro::SlotModbusDataChange(QList<int>) {}
void ZoReDavoro::writeStatisticsToModbus() {}
void ZoReDavoro::writeDetectResultToModbus() {}
