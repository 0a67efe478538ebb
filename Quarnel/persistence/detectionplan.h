#pragma once

// Rules of the machine modes ("sysFun"), on plain values so that the output
// decision of the cycle, which holds no parameter set, follows the same ones.
// Where a parameter set is at hand ask it instead (WizardPara::twoSided() ...):
// it answers for the mode in force.

#include <algorithm>

#include "textrows.h"

namespace detectionplan {

constexpr int kDetections = 8;

// Modes 1 (two-colour) and 2 (turntable) run a left and a right pair of
// detections (0 left product, 1 left cavity, 2 right product, 3 right cavity).
constexpr bool twoSided(int mode)
{
    return mode == 1 || mode == 2;
}

// The detection that closes a cycle: in mode 3 the last of the `detections`
// in use (-1 when none is), the cavity detection (1) in the other modes.
constexpr int lastDetection(int mode, int detections)
{
    return mode == 3 ? std::clamp(detections, 0, kDetections) - 1 : 1;
}

// The slot of a detection in the tables kept per product/cavity pair
// (pending cameras, re-checks left, NG templates): its parity on the two sides,
// the detection itself otherwise. Always an index of those tables.
constexpr int slotOf(int mode, int detect)
{
    return std::clamp(twoSided(mode) ? (detect & 1) : detect, 0, kDetections - 1);
}

// The text row of a detection's name ("成品", "左模腔", "三次" ...); -1 for
// a detection the mode does not have.
constexpr int nameRow(int mode, int detect)
{
    if (mode == 3)
        return detect >= 0 && detect < kDetections ? textrow::kFirstOrdinal + detect : -1;
    if (twoSided(mode))
        return detect >= 0 && detect < 4 ? textrow::kLeftProduct + detect : -1;
    return detect >= 0 && detect < 2 ? textrow::kProduct + detect : -1;
}

}  // namespace detectionplan
