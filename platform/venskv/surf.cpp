#include "surf.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "venskv_util.h"

namespace {

constexpr int kMaxHamming = 64;
constexpr double kRansacPixels = 2.0;
constexpr size_t kRansacIterations = 200;
constexpr int kMaxAlignedTemplates = 3;
constexpr double kMaxAlignDegrees = 15.0;
constexpr double kMaxAlignScaleChange = 0.1;
constexpr int kOrbLevels = 3;
constexpr int kOrbPatch = 15;
// A warp that moves no pixel of the crop this far leaves the part where it lies.
constexpr double kStillPixels = 1.0;

// Sums over the compared pixels of one crop.
struct Sums {
    double count = 0;
    double sum = 0;
    double sumSq = 0;
};

Sums sumsOf(const cv::Mat& masked, double count)
{
    return Sums{count, cv::sum(masked)[0], masked.dot(masked)};
}

// Normalised cross-correlation about the means, with the noise floor's
// variance added to both signals and to their covariance.
double correlation(const Sums& e, const Sums& t, double sumProduct)
{
    if (e.count <= 0)
        return 0.0;
    const double n = e.count;
    const double meanE = e.sum / n;
    const double meanT = t.sum / n;
    const double floorVar = SURF::kNoiseFloor * SURF::kNoiseFloor;
    const double varE = std::max(0.0, e.sumSq / n - meanE * meanE) + floorVar;
    const double varT = std::max(0.0, t.sumSq / n - meanT * meanT) + floorVar;
    const double cov = sumProduct / n - meanE * meanT + floorVar;
    // Equal variances take no square root, so an identical crop gives exactly 1.
    const double norm = varE == varT ? varE : std::sqrt(varE * varT);
    return std::clamp(cov / norm, 0.0, 1.0);
}

// Keypoints of a crop and their descriptors, one row each.
struct Keypoints {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;

    bool enough() const { return int(points.size()) >= SURF::kMinKeypoints; }
    void clear()
    {
        points.clear();
        descriptors.release();
    }
};

// What a model holds; SURF::Model is this under the class's own name.
struct ModelData {
    struct Template {
        cv::Mat image;
        cv::Mat masked;  // 0 outside the compared pixels
        Sums sums;
        Keypoints keypoints;  // on kOrbLevels levels; empty when too few
        Keypoints finest;     // on the finest level alone; empty when too few
    };

    cv::Size size;
    cv::Mat mask;
    double count = 0;
    bool useKeypoints = false;
    int tolerance = 50;
    int minScore = 0;
    std::vector<Template> templates;
    cv::Ptr<cv::ORB> orb;
    cv::Ptr<cv::ORB> finestOrb;  // the same on the finest level alone
    bool valid = false;
};

// One template laid onto the crop by its keypoints.
struct Aligned {
    bool found = false;
    bool warped = false;  // a warp within the limits was found
    bool still = false;   // the warp moves no pixel of the crop by kStillPixels or more
    double score = 0;
    cv::Mat moved;
    cv::Mat covered;
};

// What one Match works in, kept with the model so that a call allocates
// little; a model is matched by one thread at a time.
struct Scratch {
    cv::Mat masked;
    Keypoints keypoints;
    Keypoints finest;
    std::vector<std::pair<double, const ModelData::Template*>> ranked;
    std::vector<const ModelData::Template*> chosen;
    std::vector<Aligned> tries;
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    std::vector<uchar> inliers;
};

}  // namespace

struct SURF::Model : ModelData {
    Scratch scratch;
};

namespace {

// Lays template t onto the crop `gray` by the keypoints both share and
// scores it where it covers the crop; `result.found` false when it cannot
// be laid on within the limits, or, with stillOnly, when it moves the part.
void alignTemplate(const ModelData& m, const ModelData::Template& t, const Keypoints& templ, const cv::Mat& gray,
                   const Keypoints& crop, bool stillOnly, Scratch& scratch, Aligned& result)
{
    result.found = false;
    result.warped = false;
    result.still = false;
    result.score = 0;
    const double maxShift = std::max(m.size.width, m.size.height) / 4.0;
    const std::vector<cv::DMatch> matches = venskv::crossCheckedHammingMatches(templ.descriptors, crop.descriptors);
    std::vector<cv::Point2f>& from = scratch.from;
    std::vector<cv::Point2f>& to = scratch.to;
    from.clear();
    to.clear();
    for (const cv::DMatch& match : matches) {
        if (match.distance <= kMaxHamming) {
            from.push_back(templ.points[size_t(match.queryIdx)].pt);
            to.push_back(crop.points[size_t(match.trainIdx)].pt);
        }
    }
    if (int(from.size()) < SURF::kMinInliers)
        return;
    std::vector<uchar>& inliers = scratch.inliers;
    const cv::Mat warp = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, kRansacPixels, kRansacIterations);
    if (warp.empty() || cv::countNonZero(inliers) < SURF::kMinInliers)
        return;
    const double a = warp.at<double>(0, 0);
    const double b = warp.at<double>(1, 0);
    const double scale = std::hypot(a, b);
    const double degrees = std::atan2(b, a) * 180.0 / CV_PI;
    // How far the crop's centre moves.
    const double cx = m.size.width / 2.0;
    const double cy = m.size.height / 2.0;
    const double movedX = a * cx - b * cy + warp.at<double>(0, 2) - cx;
    const double movedY = b * cx + a * cy + warp.at<double>(1, 2) - cy;
    if (std::abs(scale - 1.0) > kMaxAlignScaleChange || std::abs(degrees) > kMaxAlignDegrees
        || std::abs(movedX) > maxShift || std::abs(movedY) > maxShift)
        return;
    // How far the warp moves the crop's corners, the farthest pixels.
    double farthest = 0;
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(m.size.width - 1, 0),
                                     cv::Point2d(0, m.size.height - 1),
                                     cv::Point2d(m.size.width - 1, m.size.height - 1)}) {
        const double dx = warp.at<double>(0, 0) * corner.x + warp.at<double>(0, 1) * corner.y
                          + warp.at<double>(0, 2) - corner.x;
        const double dy = warp.at<double>(1, 0) * corner.x + warp.at<double>(1, 1) * corner.y
                          + warp.at<double>(1, 2) - corner.y;
        farthest = std::max(farthest, std::hypot(dx, dy));
    }
    result.warped = true;
    result.still = farthest < kStillPixels;
    if (stillOnly && !result.still)
        return;
    venskv::coveredByWarp(warp, m.size, result.covered);
    cv::bitwise_and(result.covered, m.mask, result.covered);
    const double count = cv::countNonZero(result.covered);
    if (count < m.count / 2)
        return;
    // Only the covered pixels of the moved template are ever read; the sums
    // over them come with the warp.
    venskv::CoveredSums sums;
    venskv::warpLinearWhere(t.image, warp, result.covered, gray, result.moved, sums);
    const Sums live{count, double(sums.live), double(sums.liveSq)};
    const Sums moved{count, double(sums.moved), double(sums.movedSq)};
    result.score = correlation(live, moved, double(sums.product));
    result.found = true;
}

}  // namespace

SURF::SURF() = default;
SURF::~SURF() = default;

bool SURF::Create(int width, int height, const cv::Mat& mask)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    const cv::Size size(width, height);
    cv::Mat compared = venskv::binaryMask(mask, size);
    if (compared.empty())
        return false;
    _model = std::make_unique<Model>();
    _model->size = size;
    _model->mask = compared;
    _model->count = cv::countNonZero(compared);
    return true;
}

bool SURF::AddTemp(const cv::Mat& temp, int useKeypoints, int tolerance, int minScore)
{
    if (!_model)
        return false;
    const cv::Mat gray = venskv::toGray(temp);
    if (gray.empty() || gray.size() != _model->size)
        return false;
    Model::Template t;
    t.image = gray.clone();
    cv::bitwise_and(t.image, _model->mask, t.masked);
    t.sums = sumsOf(t.masked, _model->count);
    _model->templates.push_back(std::move(t));
    _model->useKeypoints = useKeypoints != 0;
    _model->tolerance = std::clamp(tolerance, 0, 255);
    _model->minScore = std::clamp(minScore, 0, 100);
    return true;
}

bool SURF::Train(int maxKeypoints, int fastThreshold, int, int)
{
    if (!_model)
        return false;
    Model& m = *_model;
    m.valid = !m.templates.empty() && m.count > 0;
    if (!m.valid)
        return false;
    m.orb.reset();
    m.finestOrb.reset();
    if (m.useKeypoints) {
        const int features = maxKeypoints > 0 ? maxKeypoints : kDefaultMaxKeypoints;
        const int fast = fastThreshold > 0 ? fastThreshold : kDefaultFastThreshold;
        m.orb = cv::ORB::create(features, 1.2f, kOrbLevels, kOrbPatch, 0, 2, cv::ORB::HARRIS_SCORE, kOrbPatch, fast);
        m.finestOrb = cv::ORB::create(features, 1.2f, 1, kOrbPatch, 0, 2, cv::ORB::HARRIS_SCORE, kOrbPatch, fast);
        for (Model::Template& t : m.templates) {
            const auto find = [&](const cv::Ptr<cv::ORB>& orb, Keypoints& k) {
                k.clear();
                orb->detectAndCompute(t.image, m.mask, k.points, k.descriptors);
                if (!k.enough())
                    k.clear();
            };
            find(m.orb, t.keypoints);
            find(m.finestOrb, t.finest);
        }
    }
    return true;
}

bool SURF::IsValid() const
{
    return _model && _model->valid;
}

float SURF::Match(cv::Mat& image, cv::Mat& diff)
{
    const cv::Mat gray = venskv::toGray(image);
    if (!IsValid() || gray.empty() || gray.size() != _model->size) {
        diff = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
        return 0.0f;
    }
    Model& m = *_model;
    Scratch& s = m.scratch;

    cv::bitwise_and(gray, m.mask, s.masked);
    const Sums live = sumsOf(s.masked, m.count);
    double best = -1.0;
    const cv::Mat* bestTemplate = nullptr;
    s.ranked.clear();
    for (const Model::Template& t : m.templates) {
        const double c = correlation(live, t.sums, s.masked.dot(t.masked));
        s.ranked.emplace_back(c, &t);
        if (c > best) {
            best = c;
            bestTemplate = &t.image;
        }
    }
    const cv::Mat* bestCompared = &m.mask;

    // The keypoint comparison: each template with enough keypoints is laid onto
    // the crop by a small rotation, shift and scale found from matching keypoints.
    // The templates closest to the crop first, and only a few of them, weighed
    // in that order. Once the closest one that can be laid on lies where it
    // was (the part has not moved), the others keep their correlation scores.
    // Whether it moved is asked first of the keypoints of the finest level
    // alone, which are found in a fraction of the time; only a part that
    // moved, or one they cannot tell, takes the keypoints of every level.
    size_t tried = 0;
    // Templates too plain for keypoints are never aligned: then the crop's
    // keypoints are not looked for either.
    const bool anyAligned = std::any_of(m.templates.begin(), m.templates.end(),
                                        [](const Model::Template& t) { return !t.keypoints.points.empty(); });
    if (m.orb && anyAligned && 100.0 * best < m.minScore) {
        std::stable_sort(s.ranked.begin(), s.ranked.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        s.chosen.clear();
        for (const auto& entry : s.ranked) {
            if (int(s.chosen.size()) == kMaxAlignedTemplates)
                break;
            if (!entry.second->keypoints.points.empty())
                s.chosen.push_back(entry.second);
        }
        if (s.tries.size() < s.chosen.size())
            s.tries.resize(s.chosen.size());
        // The closest template the finest keypoints can lay on decides;
        // one that lands elsewhere means the part moved.
        const bool anyFinest = std::any_of(s.chosen.begin(), s.chosen.end(),
                                           [](const Model::Template* t) { return !t->finest.points.empty(); });
        if (anyFinest) {
            m.finestOrb->detectAndCompute(gray, m.mask, s.finest.points, s.finest.descriptors);
            for (size_t k = 0; k < s.chosen.size() && s.finest.enough(); ++k) {
                const Model::Template& t = *s.chosen[k];
                if (t.finest.points.empty())
                    continue;
                alignTemplate(m, t, t.finest, gray, s.finest, true, s, s.tries[0]);
                if (s.tries[0].found && s.tries[0].still)
                    tried = 1;
                if (tried == 1 || s.tries[0].warped)
                    break;
            }
        }
        if (tried == 0) {
            m.orb->detectAndCompute(gray, m.mask, s.keypoints.points, s.keypoints.descriptors);
            if (s.keypoints.enough()) {
                for (size_t k = 0; k < s.chosen.size(); ++k) {
                    alignTemplate(m, *s.chosen[k], s.chosen[k]->keypoints, gray, s.keypoints, false, s, s.tries[k]);
                    tried = k + 1;
                    if (k == 0 && s.tries[0].found && s.tries[0].still)
                        break;
                }
            }
        }
    }
    for (size_t k = 0; k < tried; ++k) {
        const Aligned& a = s.tries[k];
        if (a.found && a.score > best) {
            best = a.score;
            bestTemplate = &a.moved;
            bestCompared = &a.covered;
        }
    }

    cv::absdiff(gray, *bestTemplate, diff);
    cv::threshold(diff, diff, m.tolerance, 255, cv::THRESH_BINARY);
    cv::bitwise_and(diff, *bestCompared, diff);
    return float(100.0 * best);
}

void SURF::Clear()
{
    _model.reset();
}
