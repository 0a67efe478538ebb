#pragma once

#include <cmath>
#include <limits>

// Screen to camera pixels for the ROI shapes: single-precision division,
// rounded to nearest with ties to even. A scale that is not a positive
// finite number (a view without a camera image) maps everything to 0.
namespace roishape {

inline bool validScale(float scale)
{
    return std::isfinite(scale) && scale > 0.0f;
}

inline int saturate(float value)
{
    if (!(value > float(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (!(value < float(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

inline int toImage(int screen, float scale)
{
    if (!validScale(scale))
        return 0;
    return saturate(std::rint(float(screen) / scale));
}

// Camera pixels to screen ones, as a shape found in the image gets its
// screen vertices: multiplied in single precision, rounded half away from
// zero.
inline int toScreen(int image, float scale)
{
    if (!validScale(scale))
        return 0;
    return saturate(std::round(float(image) * scale));
}

// Truncated toward zero instead of rounded (ring centres).
inline int toImageTruncated(int screen, float scale)
{
    if (!validScale(scale))
        return 0;
    return saturate(std::trunc(float(screen) / scale));
}

inline float quotient(int screen, float scale)
{
    return validScale(scale) ? float(screen) / scale : 0.0f;
}

}  // namespace roishape
