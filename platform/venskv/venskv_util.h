#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace venskv {

// An 8-bit single-channel view of a crop: grey crops as they are, colour crops
// (3 or 4 channels) converted. Empty for anything else.
cv::Mat toGray(const cv::Mat& image);

// The measured pixels of a model: 255 where mask is non-zero, all 255 for an
// empty mask; empty when the mask has another size or type than expected.
cv::Mat binaryMask(const cv::Mat& mask, cv::Size size);

// Cross-checked nearest neighbours of two sets of binary descriptors (8-bit
// rows of equal length) by Hamming distance, the matches OpenCV's
// BFMatcher(NORM_HAMMING, crossCheck true) gives: each train row picks its
// nearest query row, a query row takes the nearest of the train rows that
// picked it, and keeps it only when its own nearest train row picked it; the
// first row wins a tie. In query order.
std::vector<cv::DMatch> crossCheckedHammingMatches(const cv::Mat& query, const cv::Mat& train);

// 255 where cv::warpAffine(image of size, warp, size, INTER_NEAREST,
// BORDER_CONSTANT) takes a pixel of the image, 0 where it takes the border:
// what a warped crop covers, without warping one. warp: 2 x 3 doubles.
cv::Mat coveredByWarp(const cv::Mat& warp, cv::Size size);
// The same into `covered`, its buffer reused when it fits.
void coveredByWarp(const cv::Mat& warp, cv::Size size, cv::Mat& covered);

// cv::warpAffine(image, warp, where's size, INTER_LINEAR, BORDER_CONSTANT)
// at the pixels where `where` is non-zero, 0 elsewhere: the same values
// without warping pixels nobody reads. image and where: 8-bit, one channel.
cv::Mat warpLinearWhere(const cv::Mat& image, const cv::Mat& warp, const cv::Mat& where);

// Sums over the pixels a mask takes: their number, the sum and the sum of
// squares of a live crop and of a moved template there, and the sum of their
// products. Whole numbers, so any order of adding gives the same.
struct CoveredSums {
    int64_t count = 0;
    int64_t live = 0;
    int64_t liveSq = 0;
    int64_t moved = 0;
    int64_t movedSq = 0;
    int64_t product = 0;
};

// The same warp into `moved` (its buffer reused when it fits), summing it
// with `live` (8-bit, where's size) in the same pass.
void warpLinearWhere(const cv::Mat& image, const cv::Mat& warp, const cv::Mat& where, const cv::Mat& live,
                     cv::Mat& moved, CoveredSums& sums);

}  // namespace venskv
