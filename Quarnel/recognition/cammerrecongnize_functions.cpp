// The detection functions: what each function number makes of one ROI's crop,
// the threshold primitive and the AI comparison.
#include "cammerrecongnize.h"

#include <algorithm>

#include <QtCore/QElapsedTimer>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "camerachannel.h"
#include "cammersingleton.h"
#include "recognitioncommon.h"

using namespace recog;

namespace {

// Best cosine similarity of live position p to position p of the template
// grids (unit vectors, so a dot product); 1.0 without templates.
double bestSimilarity(const CammerRecong::FeatureGrid& live, const std::vector<CammerRecong::FeatureGrid>& templates,
                      size_t p)
{
    // Without templates the result is 1.0, so a position is flagged only when the threshold
    // exceeds 100.
    if (templates.empty())
        return 1.0;
    // Starts at 0.0, so templates whose grid is shorter than p, or opposite-pointing vectors,
    // never lower the result below zero.
    double best = 0.0;
    const std::vector<float>& a = live[p];
    for (const CammerRecong::FeatureGrid& grid : templates) {
        if (p >= grid.size())
            continue;
        const std::vector<float>& b = grid[p];
        // Vectors of unequal length are compared over their common prefix only.
        const size_t n = std::min(a.size(), b.size());
        float dot = 0.0f;
        for (size_t i = 0; i < n; ++i)
            dot += a[i] * b[i];
        best = std::max(best, double(dot));
    }
    return best;
}

// Rows and columns of the feature grid of a layer at a network input size.
cv::Size gridSize(int layer, cv::Size input)
{
    // Layer 1 halves twice: an input of 224 x 160 gives a 56 x 40 grid, and layer 2 gives 28 x 20.
    // A side never drops below 1.
    const int shift = layer + 1;
    return cv::Size(std::max(1, input.width >> shift), std::max(1, input.height >> shift));
}

}  // namespace

void CammerRecong::ThresholdFUNC(cv::Mat src, cv::Mat& dst, int low, int high)
{
    // One pass with the result of the two inverted thresholds ANDed:
    // 255 - src <= 255 - low and src <= high.
    cv::inRange(src, cv::Scalar(low), cv::Scalar(high), dst);
}

// Builds a grid-sized mask in which a position is 255 when no template matches it well enough. The
// threshold is a percentage: 85 against a best similarity of 0.8 gives 85 > 80, so the position is
// marked.
cv::Mat CammerRecong::compare_feature(int layer, cv::Size inputSize, int threshold, const FeatureGrid& live,
                                      const std::vector<FeatureGrid>& templates)
{
    const cv::Size grid = gridSize(layer, inputSize);
    cv::Mat map = cv::Mat::zeros(grid, CV_8UC1);
    // A model whose grid differs from the expected one fills only the
    // positions both have.
    const size_t positions = std::min(size_t(grid.area()), live.size());
    for (size_t p = 0; p < positions; ++p) {
        // Position p is row-major: on a 56-wide grid, p = 60 is row 1, column 4.
        if (double(threshold) > 100.0 * bestSimilarity(live, templates, p))
            map.at<uchar>(int(p) / grid.width, int(p) % grid.width) = 255;
    }
    return map;
}

// Returns false, leaving map untouched, when there is no model, no trained input size, the layer
// from the low 16 bits of p2 is outside 1..kAiLayers, or inference throws. On success map is the
// ROI-sized defect mask.
bool CammerRecong::aiDefectMap(const StepInput& in, cv::Mat& map)
{
    const int d = in.detect;
    const int r = in.roi;
    const int layer = lo16(in.p2);
    const cv::Size input = aiInputSize[d][r];
    const int camera = pChannel->cameraIndex;
    // An empty aiInputSize marks an ROI that has never been trained.
    if (aiNet.empty() || input.empty() || layer < 1 || layer > kAiLayers) {
        qCWarning(lcRecognition) << "camera" << camera << "detect" << d << "roi" << r
                                 << "AI check not measured: no model, untrained or layer" << layer;
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    FeatureGrid live;
    try {
        // A CUDA device is taken as soon as the library reports one.
        if (cv::cuda::getCudaEnabledDeviceCount() != 0) {
            // The backend is chosen again on every call, before inference_features runs the net.
            aiNet.setPreferableBackend(cv::dnn::DNN_BACKEND_CUDA);
            aiNet.setPreferableTarget(cv::dnn::DNN_TARGET_CUDA);
        } else {
            aiNet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            aiNet.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        }
        inference_features(in.E, layer, input, live);
    } catch (const cv::Exception& e) {
        qCWarning(lcRecognition) << "camera" << camera << "detect" << d << "roi" << r
                                 << "AI check not measured:" << e.what();
        return false;
    }
    qCInfo(lcRecognition) << "AI features" << timer.elapsed();

    const cv::Size grid = gridSize(layer, input);
    // Freshly made by zeros, so it is continuous; that lets the flat cell index below stand for
    // row and column.
    cv::Mat small = cv::Mat::zeros(grid, CV_8UC1);
    const std::vector<FeatureGrid>& templates = aiTemplateFeatures[d][r];
    const int positions = int(std::min(size_t(grid.area()), live.size()));
    const double threshold = double(in.p0);
    uchar* cells = small.ptr<uchar>();
    // Each iteration writes a different cell and only reads live and templates, so the iterations
    // do not interfere.
    RECOG_OMP_PARALLEL_FOR
    for (int p = 0; p < positions; ++p) {
        if (threshold > 100.0 * bestSimilarity(live, templates, size_t(p)))
            cells[p] = 255;  // row p / columns, column p % columns of a continuous map
    }
    // Nearest-neighbour scaling keeps the map strictly 0 or 255 while stretching each grid cell
    // over its share of the ROI.
    cv::resize(small, map, in.rect.size(), 0, 0, cv::INTER_NEAREST);
    qCInfo(lcRecognition) << "AI compare" << timer.elapsed();
    return true;
}

// Fills out.K with the candidate pixels of one ROI (zeros when the function produces none) and
// out.k with the opening size measureRoi and RunTest apply. It sets score, temperature or error
// for the functions that report them.
void CammerRecong::stepFunction(const StepInput& in, StepOutput& out)
{
    const WizardPara& p = params();
    const int d = in.detect;
    const int r = in.roi;
    // The threshold functions open with minSpot; the preview takes it as set.
    const int spotSize = in.preview ? p.minSpot : std::max(1, p.minSpot);
    out.K = cv::Mat::zeros(in.rect.size(), CV_8UC1);
    out.k = 1;

    switch (in.func) {
    case FuncDefect: {
        // The level is capped at 10, and out.k is at least 1, whichever source it comes from.
        const int level = std::min(p.isShowAll != 0 ? in.p2 : p.defect_minWH, 10);
        out.k = std::max(1, level);
        if (grayMatch[d][r].IsValid()) {
            grayMatch[d][r].Match(in.E, out.K);
            // A match result of the wrong size is discarded, so later masking with in.A never sees
            // mismatched sizes.
            if (out.K.size() != in.rect.size())
                out.K = cv::Mat::zeros(in.rect.size(), CV_8UC1);
        }
        break;
    }
    case FuncSpot: {
        // The two bytes may be stored in either order; 200 and 50 give the band 50..200.
        const int a = byte0(in.p2);
        const int b = byte1(in.p2);
        ThresholdFUNC(in.E, out.K, std::min(a, b), std::max(a, b));
        cv::bitwise_and(out.K, in.A, out.K);
        out.k = spotSize;
        break;
    }
    case FuncBlackArea:
    case FuncBlackCount:
        ThresholdFUNC(in.E, out.K, 0, byte0(in.p0));
        cv::bitwise_and(out.K, in.A, out.K);
        out.k = spotSize;
        break;
    case FuncWhiteArea:
    case FuncWhiteCount:
        ThresholdFUNC(in.E, out.K, byte0(in.p0), 255);
        cv::bitwise_and(out.K, in.A, out.K);
        out.k = spotSize;
        break;
    case FuncSimilarity:
        out.k = 1;
        if (surf[d][r].IsValid()) {
            // Match is handed a private copy, not the view into the measured frame that other ROI
            // tasks read.
            cv::Mat copy = in.E.clone();
            cv::Mat diff;
            out.score = surf[d][r].Match(copy, diff);
            // Only a single-channel difference image of the ROI's size replaces the zero mask.
            if (diff.size() == in.rect.size() && diff.type() == CV_8UC1)
                out.K = diff;
        }
        break;
    case FuncColorSpot:
        if (!in.E4.empty()) {
            // Each parameter packs one channel's bounds in its low and high 16 bits, in either
            // order.
            const auto range = [](int v) { return std::make_pair(std::min(lo16(v), hi16(v)), std::max(lo16(v), hi16(v))); };
            const auto red = range(in.p0);
            const auto green = range(in.p1);
            const auto blue = range(in.p2);
            // Channels of a 32-bit pixel: 0 blue, 1 green, 2 red.
            cv::inRange(in.E4, cv::Scalar(blue.first, green.first, red.first, 0),
                        cv::Scalar(blue.second, green.second, red.second, 255), out.K);
            cv::bitwise_and(out.K, in.A, out.K);
            out.k = spotSize;
        }
        break;
    case FuncAi:
        if (in.preview)
            break;
        // An unsupported processor is reported as the missing-model error, like a failed
        // aiDefectMap.
        if (!params().isSupportAI()) {
            qCWarning(lcRecognition) << "camera" << pChannel->cameraIndex << "detect" << d << "roi" << r
                                     << "AI check not measured: the processor does not support it";
            out.error = kErrorNoAiModel;
            break;
        }
        {
            cv::Mat map;
            if (!aiDefectMap(in, map)) {
                out.error = kErrorNoAiModel;
                break;
            }
            cv::bitwise_and(map, in.A, out.K);
        }
        break;
    case FuncTemperature:
        if (in.preview)
            break;
        if (!in.temperature) {
            qCWarning(lcRecognition) << "camera" << pChannel->cameraIndex << "detect" << d << "roi" << r
                                     << "no temperature measured";
            out.error = kErrorNoTemperature;
            break;
        }
        // The thermal plug-in adds the offset itself.
        out.temperature = *in.temperature + (pChannel->simulatedCamera ? signedHi16(in.p2) : 0);
        break;
    default:  // numbers without a function of their own: any grey inside the shape
        ThresholdFUNC(in.E, out.K, 0, 255);
        cv::bitwise_and(out.K, in.A, out.K);
        out.k = spotSize;
        break;
    }

    // The count functions replace the opening size chosen above with 2 * p2 + 1, computed in 64
    // bits and clamped, so a huge p2 cannot overflow.
    if (in.func == FuncWhiteCount || in.func == FuncBlackCount) {
        out.k = int(std::clamp(2LL * in.p2 + 1, 1LL, 1LL << 30));
        // For a 40 x 31 ROI: 31 / 2 = 15, times 2 is 30, minus 2 gives 28. A p2 of 14 gives k = 29
        // >= 28, so the mask is cleared and nothing is counted.
        const int limit = 2 * (std::min(in.rect.width, in.rect.height) / 2) - (in.preview ? 3 : 2);
        if (out.k >= limit)
            out.K.setTo(0);
    }
}
