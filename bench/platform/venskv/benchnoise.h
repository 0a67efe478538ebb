#pragma once

// What the vision library's benches share.

#include <opencv2/core.hpp>

namespace venskvbench {

// `base` with the sensor noise of a camera (Gaussian, sigma 3), the same for
// the same seed.
inline cv::Mat noisy(const cv::Mat& base, uint64 seed)
{
    cv::Mat noise(base.size(), CV_16SC1);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat wide;
    base.convertTo(wide, CV_16SC1);
    cv::add(wide, noise, wide);
    cv::Mat out;
    wide.convertTo(out, CV_8UC1);
    return out;
}

}  // namespace venskvbench
