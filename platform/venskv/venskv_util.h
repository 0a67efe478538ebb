#pragma once

#include <opencv2/core.hpp>

namespace venskv {

// An 8-bit single-channel view of a crop: grey crops as they are, colour crops
// (3 or 4 channels) converted. Empty for anything else.
cv::Mat toGray(const cv::Mat& image);

// The measured pixels of a model: 255 where mask is non-zero, all 255 for an
// empty mask; empty when the mask has another size or type than expected.
cv::Mat binaryMask(const cv::Mat& mask, cv::Size size);

}  // namespace venskv
