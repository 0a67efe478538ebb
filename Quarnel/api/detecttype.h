#pragma once

// Kind of the current detection of a camera view; decides where the result
// image is saved. The cycle and the ROI editor set it, the view ends it.
enum DETECT_TYPE {
    WAIT_DETECT = 0,        // nothing to save
    CYCLE_DETECT = 1,       // OK or NG folder by allOK
    NOCHECK_DETECT = 4,     // ROI editor: do not check
    ADDTEMP_DETECT = 5,     // ROI editor: frame added as template
    RECHECK_NG_DETECT = 7,  // re-check, 7 + allOK
    RECHECK_OK_DETECT = 8,
    CAPTURE_NG_DETECT = 9,  // manual capture, 9 + allOK
    CAPTURE_OK_DETECT = 10,
};
