/*
 * Copies the live parameter set into the plain MachineMode that the output decision reads. It
 * turns the int flags into bools and adds the globals gDNum and OutputNo.
 */
#include "cyclemode.h"

#include <algorithm>

#include "globals.h"
#include "wizardpara.h"

namespace station {

MachineMode machineModeOf(const WizardPara& p)
{
    MachineMode m;
    m.mode = p.sysFun;
    // gDNum is clamped into 0..8, so a larger count reads as 8 detections and a negative one as
    // none.
    m.detections = std::clamp(gDNum, 0, MachineMode::kDetections);
    m.productUsed = p.detectUsed[0] != 0;
    m.isNG1OK2 = p.isNG1OK2 != 0;
    m.isNG0Pulse = p.isNG0Pulse != 0;
    m.isNG1Pulse = p.isNG1Pulse != 0;
    m.isNG0NoCut = p.isNG0NoCut != 0;
    m.isNG0CutT = p.isNG0CutT != 0;
    m.isNG1CutT = p.isNG1CutT != 0;
    m.isOK0NotStop = p.isOK0NotStop != 0;
    m.preCut = p.preCut;
    m.isSignalSeparation = p.isSignalSeparation != 0;
    m.isCloseCut = p.isCloseCut != 0;
    m.isClosePulse = p.isClosePulse != 0;
    m.isThimblePulse = p.isThimblePulse != 0;
    m.isNGAlarmPulse1 = p.isNGAlarmPulse1 != 0;
    m.isStopCutOutput4 = p.isStopCutOutput4 != 0;
    // These two flags count only when equal to 1, whereas any nonzero value sets the others; a
    // stored 2 gives false here.
    m.isCloseAllow = p.isCloseAllow == 1;
    m.isStopNoEjector = p.isStopNoEjector == 1;
    m.pulse0 = p.pulse0;
    m.pulse1 = p.pulse1;
    m.pulse3 = p.pulse3;
    // All 8 entries of each table are copied, whatever the detection count.
    for (int i = 0; i < MachineMode::kDetections; ++i) {
        m.detectRow[size_t(i)] = p.detectRow[i];
        m.cutMode[size_t(i)] = p.CutOutputMode[i];
        m.outDetectNo[size_t(i)] = p.CurOutDetectNo[i];
        m.outputNo[size_t(i)] = OutputNo[i];
    }
    return m;
}

}  // namespace station
