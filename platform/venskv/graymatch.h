#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "venskv_global.h"

// Grey-level defect model of one ROI. The templates of the ROI are folded into a
// per-pixel envelope [darkest, brightest]; Match marks the pixels of a live crop
// that leave the envelope by more than a margin. The margin shrinks as the
// sensitivity rises and is divided by (1 + difference amplification).
class VENSKV_EXPORT GrayMatch
{
public:
    static constexpr int kMaxSensitivity = 255;
    static constexpr int kMaxDiffAmpl = 4;
    static constexpr int kMarginRange = 60;  // margin at sensitivity 0 is 1 + this

    GrayMatch();
    ~GrayMatch();
    GrayMatch(const GrayMatch&) = delete;
    GrayMatch& operator=(const GrayMatch&) = delete;

    // Starts a model for crops of width x height. mask: 8-bit, that size,
    // non-zero where pixels are measured (empty = all). ignoreEdges non-zero:
    // pixels on or next to edges of the templates are not measured, so a
    // one-pixel misplacement of an edge is not a defect.
    bool Create(int width, int height, const cv::Mat& mask, int ignoreEdges);
    // Adds one template crop (8-bit grey; colour crops are turned grey). A crop
    // of another size than the model's is refused.
    bool AddTemp(const cv::Mat& temp);
    // Folds the templates added since Create or the last Train into the model.
    // sensitivity 0..255, diffAmpl 0..4 (clamped); edgeLow/edgeHigh are the
    // Canny thresholds of the template edges (used only when edges are ignored).
    // The model is valid once it holds at least one template.
    bool Train(int sensitivity, int diffAmpl, int edgeLow, int edgeHigh);
    bool IsValid() const;
    // defects := 8-bit mask of the image's size, 255 where a measured pixel
    // leaves the envelope by more than the margin. An invalid model or a crop of
    // another size gives an empty mask and false.
    bool Match(const cv::Mat& image, cv::Mat& defects);
    void Clear();

    // The margin in grey levels a pixel may lie outside the envelope.
    static int Margin(int sensitivity, int diffAmpl);

private:
    struct Model;
    std::unique_ptr<Model> _model;
};
