#include "graymatch.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "venskv_util.h"

struct GrayMatch::Model {
    cv::Size size;
    cv::Mat mask;  // 255 = measured, before edge bands are taken out
    bool ignoreEdges = false;
    std::vector<cv::Mat> pending;  // templates added since the last Train
    cv::Mat darkest;
    cv::Mat brightest;
    cv::Mat edgeBand;  // 255 on and next to template edges
    int templates = 0;
    bool valid = false;
    // Trained bounds: a pixel is a defect outside [low, high]; pixels that are
    // not measured get the whole grey range.
    cv::Mat low;
    cv::Mat high;
};

GrayMatch::GrayMatch() = default;
GrayMatch::~GrayMatch() = default;

int GrayMatch::Margin(int sensitivity, int diffAmpl)
{
    const int s = std::clamp(sensitivity, 0, kMaxSensitivity);
    const int a = std::clamp(diffAmpl, 0, kMaxDiffAmpl);
    return (1 + (kMaxSensitivity - s) * kMarginRange / kMaxSensitivity) / (1 + a);
}

bool GrayMatch::Create(int width, int height, const cv::Mat& mask, int ignoreEdges)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    const cv::Size size(width, height);
    cv::Mat measured = venskv::binaryMask(mask, size);
    if (measured.empty())
        return false;
    _model = std::make_unique<Model>();
    _model->size = size;
    _model->mask = measured;
    _model->ignoreEdges = ignoreEdges != 0;
    _model->edgeBand = cv::Mat::zeros(size, CV_8UC1);
    return true;
}

bool GrayMatch::AddTemp(const cv::Mat& temp)
{
    if (!_model)
        return false;
    const cv::Mat gray = venskv::toGray(temp);
    if (gray.empty() || gray.size() != _model->size)
        return false;
    if (_model->templates == 0) {
        _model->darkest = gray.clone();
        _model->brightest = gray.clone();
    } else {
        cv::min(_model->darkest, gray, _model->darkest);
        cv::max(_model->brightest, gray, _model->brightest);
    }
    ++_model->templates;
    if (_model->ignoreEdges)
        _model->pending.push_back(gray.clone());
    return true;
}

bool GrayMatch::Train(int sensitivity, int diffAmpl, int edgeLow, int edgeHigh)
{
    if (!_model)
        return false;
    Model& m = *_model;
    if (m.ignoreEdges) {
        // A band of one pixel each side of every template edge.
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        for (const cv::Mat& t : m.pending) {
            cv::Mat edges;
            cv::Canny(t, edges, std::max(0, edgeLow), std::max(0, edgeHigh));
            cv::dilate(edges, edges, kernel);
            cv::bitwise_or(m.edgeBand, edges, m.edgeBand);
        }
    }
    m.pending.clear();
    m.valid = m.templates > 0;
    if (!m.valid)
        return false;
    const int margin = Margin(sensitivity, diffAmpl);
    // Saturation keeps the bounds right: a low bound below 0 can never be
    // undershot, a high bound above 255 never exceeded.
    cv::subtract(m.darkest, cv::Scalar(margin), m.low);
    cv::add(m.brightest, cv::Scalar(margin), m.high);
    cv::Mat unmeasured;
    cv::bitwise_not(m.mask, unmeasured);
    cv::bitwise_or(unmeasured, m.edgeBand, unmeasured);
    m.low.setTo(0, unmeasured);
    m.high.setTo(255, unmeasured);
    return true;
}

bool GrayMatch::IsValid() const
{
    return _model && _model->valid;
}

bool GrayMatch::Match(const cv::Mat& image, cv::Mat& defects)
{
    const cv::Mat gray = venskv::toGray(image);
    if (!IsValid() || gray.empty() || gray.size() != _model->size) {
        defects = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
        return false;
    }
    cv::Mat inside;
    cv::inRange(gray, _model->low, _model->high, inside);
    cv::bitwise_not(inside, defects);
    return true;
}

void GrayMatch::Clear()
{
    _model.reset();
}
