#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "venskv_global.h"

// Similarity model of one ROI. The score of a live crop is 100 x the best
// masked normalised cross-correlation with the templates, over a shared noise
// floor so that it is defined for plain crops too (identical crops score 100).
// Where the templates and the crop carry enough keypoints, a crop whose score
// falls short of the minimum score is also compared after aligning the
// closest templates onto it by their keypoints; the better score counts. When
// the closest template that can be laid on lands where it lies (the part has
// not moved), the others keep their correlation scores.
class VENSKV_EXPORT SURF
{
public:
    static constexpr double kNoiseFloor = 10.0;  // grey levels of variation counted as agreement
    static constexpr int kDefaultMaxKeypoints = 100;
    static constexpr int kDefaultFastThreshold = 12;
    static constexpr int kMinKeypoints = 12;  // per crop, for the keypoint comparison
    static constexpr int kMinInliers = 8;

    SURF();
    ~SURF();
    SURF(const SURF&) = delete;
    SURF& operator=(const SURF&) = delete;

    // Starts a model for crops of width x height; mask: 8-bit, that size,
    // non-zero where pixels are compared (empty = all).
    bool Create(int width, int height, const cv::Mat& mask);
    // Adds one template crop. useKeypoints non-zero switches the keypoint
    // comparison on; tolerance (grey levels, 0..255) is the difference the
    // difference mask passes over; minScore (0..100) is the score below which
    // the keypoint comparison is tried. The last call's values hold.
    bool AddTemp(const cv::Mat& temp, int useKeypoints, int tolerance, int minScore);
    // Finds the templates' keypoints. maxKeypoints and fastThreshold: 0 for the
    // defaults; the last two arguments are not used. The model is valid once it
    // holds a template and at least one compared pixel.
    bool Train(int maxKeypoints, int fastThreshold, int, int);
    bool IsValid() const;
    // Returns the score 0..100 and writes diff: 8-bit, the image's size, 255
    // where a compared pixel differs from the best template by more than the
    // tolerance. An invalid model or a crop of another size gives 0 and an
    // empty mask.
    float Match(cv::Mat& image, cv::Mat& diff);
    void Clear();

private:
    struct Model;
    std::unique_ptr<Model> _model;
};
