#pragma once

#include "cycleoutputs.h"

class WizardPara;

namespace station {

// The options of the live parameter set that the output decision reads, with
// the detections in use (`gDNum`) and the mode 3 output table (`OutputNo`).
MachineMode machineModeOf(const WizardPara& para);

}  // namespace station
