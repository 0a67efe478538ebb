#pragma once

// Shared by the engine's sources: its logging category, the detection
// function numbers and the parameter set it reads.

#include <QtCore/QLoggingCategory>

#include "wizardpara.h"

Q_DECLARE_LOGGING_CATEGORY(lcRecognition)

namespace recog {

// Detection function numbers of the ROI store.
enum Function : int {
    FuncDefect = 0,
    FuncSpot = 1,
    FuncIgnore = 2,
    FuncPosition = 3,
    FuncBlackArea = 4,
    FuncWhiteArea = 5,
    FuncSimilarity = 6,
    FuncWhiteCount = 7,
    FuncBlackCount = 8,
    FuncColorSpot = 9,
    FuncAi = 10,
    FuncTemperature = 11,
};

// The live parameter set; factory values while none is installed.
const WizardPara& params();

// Bits 0-7 and 8-15, bits 0-15 and 16-31 unsigned, bits 0-15 and 16-31 signed.
inline int byte0(int v) { return v & 0xFF; }
inline int byte1(int v) { return (v >> 8) & 0xFF; }
inline int lo16(int v) { return v & 0xFFFF; }
inline int hi16(int v) { return int((unsigned(v) >> 16) & 0xFFFFu); }
inline int s16(int v) { return int(static_cast<short>(v & 0xFFFF)); }
inline int signedHi16(int v) { return int(static_cast<short>((unsigned(v) >> 16) & 0xFFFFu)); }

}  // namespace recog

// OpenMP where the compiler has it; the loops run serially otherwise.
#ifdef _OPENMP
#define RECOG_OMP_PARALLEL_FOR _Pragma("omp parallel for schedule(static)")
#else
#define RECOG_OMP_PARALLEL_FOR
#endif
