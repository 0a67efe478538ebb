/*
 * Builds a shape model from a template crop and finds it in an image. CreateShape keeps one Level
 * per pyramid level: masked Canny edge points as offsets from the level's centre, with unit
 * gradient directions, or the doubled-angle form when polarity is ignored, plus an angle step from
 * the farthest point. Find turns the image into a Scene. search picks the deepest level that both
 * model and scene have and the area allows, scores every centre and coarse angle there, then
 * climbs and prunes candidates down to full resolution. report converts the best pose into the
 * shift-and-angle form the header describes.
 */
#include "findshape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "findshape_p.h"
#include "venskv_util.h"

// The model and the search that strings the stages together; the stages are
// in findshape_scene.cpp, findshape_coarse.cpp and findshape_fit.cpp.

using namespace venskv::shape;

namespace {

constexpr float kMinAutoContrast = 40.0f;   // Sobel magnitude, above camera noise
constexpr float kAutoContrastShare = 0.4f;  // of the 99th percentile of the template's gradients
constexpr double kMinAngleStep = 0.05;
constexpr double kMaxAngleStep = 20.0;

// Samples a CV_32F matrix only where all four neighbours exist; elsewhere it gives 0, so x = cols
// - 1 already reads 0.
inline float bilinear(const cv::Mat& m, double x, double y)
{
    if (x < 0 || y < 0 || x >= m.cols - 1 || y >= m.rows - 1)
        return 0.0f;
    const int ix = int(x);
    const int iy = int(y);
    const float fx = float(x - ix);
    const float fy = float(y - iy);
    const float* r0 = m.ptr<float>(iy) + ix;
    const float* r1 = m.ptr<float>(iy + 1) + ix;
    return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

// Fails when the mask selects no pixel under automatic contrast, or when fewer than kMinPoints
// edge points survive.
bool extractLevel(const cv::Mat& image, const cv::Mat& shape, cv::Point2f centre, int contrast, bool doubled,
                  Level& level)
{
    cv::Mat dx16;
    cv::Mat dy16;
    cv::Sobel(image, dx16, CV_16S, 1, 0, 3);
    cv::Sobel(image, dy16, CV_16S, 0, 1, 3);
    cv::Mat dx;
    cv::Mat dy;
    dx16.convertTo(dx, CV_32F);
    dy16.convertTo(dy, CV_32F);
    cv::Mat magnitude;
    cv::magnitude(dx, dy, magnitude);

    float high = float(contrast);
    // Automatic contrast: 0.4 of the 99th percentile of masked magnitudes, at least 40. A
    // percentile of 200 gives 80; a percentile of 60 gives 24, raised to 40.
    if (contrast <= 0) {
        std::vector<float> values;
        values.reserve(size_t(image.total()));
        for (int i = 0; i < image.rows; ++i) {
            const uchar* inShape = shape.ptr<uchar>(i);
            const float* m = magnitude.ptr<float>(i);
            for (int j = 0; j < image.cols; ++j) {
                if (inShape[j])
                    values.push_back(m[j]);
            }
        }
        if (values.empty())
            return false;
        const size_t k = values.size() * 99 / 100;
        std::nth_element(values.begin(), values.begin() + k, values.end());
        high = std::max(kMinAutoContrast, kAutoContrastShare * values[k]);
    }
    const float low = high / 2;
    cv::Mat edges;
    // Canny gets the same Sobel derivatives with the L2 norm, so its thresholds compare with the
    // magnitudes computed above.
    cv::Canny(dx16, dy16, edges, low, high, true);
    // Only edges inside the mask count as shape.
    cv::bitwise_and(edges, shape, edges);

    std::vector<cv::Point> at;
    cv::findNonZero(edges, at);
    // Thins evenly to at most kMaxPoints: 1000 edges give a stride of 5 and keep 200 points.
    const size_t stride = std::max<size_t>(1, (at.size() + FindShape::kMaxPoints - 1) / FindShape::kMaxPoints);
    level.points.clear();
    level.radius = 0;
    for (size_t i = 0; i < at.size(); i += stride) {
        const cv::Point p = at[i];
        const float m = magnitude.at<float>(p);
        const float nx = dx.at<float>(p) / m;
        const float ny = dy.at<float>(p) / m;
        // The edge itself lies where the gradient peaks across it, up to half a
        // pixel from the pixel Canny kept; a point off the edge would pull the
        // fine search by as much.
        const double across = vertex(bilinear(magnitude, p.x - nx, p.y - ny), m,
                                     bilinear(magnitude, p.x + nx, p.y + ny));
        const float ex = float(p.x + across * nx) - centre.x;
        const float ey = float(p.y + across * ny) - centre.y;
        float ux = nx;
        float uy = ny;
        // Doubling the angle maps opposite gradients to one vector, so a dark-to-bright edge
        // matches a bright-to-dark one.
        if (doubled) {
            ux = nx * nx - ny * ny;
            uy = 2 * nx * ny;
        }
        // Marks points at least two pixels from the level's border.
        const bool inner = p.x >= 2 && p.y >= 2 && p.x < image.cols - 2 && p.y < image.rows - 2;
        const EdgePoint e{ex, ey, ux, uy, nx, ny, inner};
        level.radius = std::max(level.radius, std::hypot(e.x, e.y));
        level.points.push_back(e);
    }
    // The turn that moves the farthest point by about one pixel: radius 100 gives about 0.57
    // degrees. A radius under 1 counts as 1, and the 45 degrees this gives is clamped to 20.
    level.angleStep = std::clamp(std::atan(1.0 / std::max(1.0f, level.radius)) * 180.0 / CV_PI, kMinAngleStep,
                                 kMaxAngleStep);
    // High 80 gives low 40, a scene threshold of 20 and a minimum magnitude of 20.
    level.fieldThreshold = low / 2;
    level.minMagnitude = int(std::ceil(level.fieldThreshold));
    return int(level.points.size()) >= FindShape::kMinPoints;
}

}  // namespace

struct FindShape::Model {
    std::vector<Level> levels;  // 0 = full resolution
    cv::Point centre;           // frame position of the template's centre
    cv::Size size;              // template size
    double minScore = kDefaultMinScore;
    double angleRange = 0;
    bool doubled = false;
    int accuracy = 0;
};

struct FindShape::Pose {
    cv::Point2d pos;  // template centre in scene pixels
    double angle = 0;
    double score = -1;
};

FindShape::FindShape() = default;
FindShape::~FindShape() = default;

// Clear runs first, so any failure leaves no model and IsValid false.
bool FindShape::CreateShape(const cv::Mat& templ, double minScore, int contrast, int angleRange, int centreX,
                            int centreY, bool ignorePolarity, int maskValue, cv::Mat mask, int accuracy,
                            int zoomLayers)
{
    Clear();
    const cv::Mat gray = venskv::toGray(templ);
    if (gray.empty())
        return false;
    cv::Mat shape;
    if (mask.empty()) {
        shape = cv::Mat(gray.size(), CV_8UC1, cv::Scalar(255));
    } else {
        // A mask must match the template's size and be single-channel 8-bit.
        if (mask.size() != gray.size() || mask.type() != CV_8UC1)
            return false;
        cv::compare(mask, maskValue, shape, cv::CMP_EQ);
    }

    auto model = std::make_unique<Model>();
    model->centre = cv::Point(centreX, centreY);
    model->size = gray.size();
    // A score above 1 is cut to 1; zero or below takes the default.
    model->minScore = minScore > 0 ? std::min(minScore, 1.0) : kDefaultMinScore;
    model->angleRange = std::clamp(angleRange, 0, 180);
    model->doubled = ignorePolarity;
    model->accuracy = std::clamp(accuracy, 0, kMaxAccuracy);
    const int layers = std::clamp(zoomLayers, 0, kMaxLayers);

    cv::Mat image = gray;
    // Point offsets are taken from the crop's integer middle (width 641 gives 320); centreX and
    // centreY are used only when reporting.
    cv::Point2f centre(float(gray.cols / 2), float(gray.rows / 2));
    // Each further level halves the image. A 100 x 60 crop gives levels 0 and 1, because the next
    // halving would make the smaller side 15, under kMinTopSide. A level whose extraction fails
    // also ends the loop, and the finer levels are kept.
    for (int l = 0; l <= layers; ++l) {
        if (l > 0) {
            if (std::min(image.cols, image.rows) / 2 < kMinTopSide)
                break;
            cv::Mat down;
            cv::pyrDown(image, down);
            // Nearest-neighbour resizing keeps the mask binary.
            cv::resize(shape, shape, down.size(), 0, 0, cv::INTER_NEAREST);
            image = down;
            centre *= 0.5f;
        }
        Level level;
        if (!extractLevel(image, shape, centre, contrast, ignorePolarity, level))
            break;
        model->levels.push_back(std::move(level));
    }
    if (model->levels.empty())
        return false;
    _model = std::move(model);
    return true;
}

bool FindShape::IsValid() const
{
    return _model != nullptr;
}

int FindShape::Layers() const
{
    return _model ? int(_model->levels.size()) - 1 : -1;
}

void FindShape::SetSearchOrigin(int left, int top)
{
    _origin = cv::Point(left, top);
}

bool FindShape::Find(cv::Mat& image, int minScorePercent, int* x, int* y, double* score, double* angle)
{
    const cv::Mat gray = venskv::toGray(image);
    if (!IsValid() || gray.empty() || std::min(gray.cols, gray.rows) < kMinSearchSide)
        return false;
    // 75 gives 0.75; values above 100 count as 100.
    const double minScore = minScorePercent > 0 ? std::min(minScorePercent, 100) / 100.0 : _model->minScore;
    Scene scene;
    scene.Set(gray, Layers());
    Pose found;
    if (!search(scene, cv::Rect(0, 0, gray.cols, gray.rows), minScore, found))
        return false;
    report(found, _origin, _origin, x, y, score, angle);
    return true;
}

bool FindShape::Find(const Scene& scene, const cv::Rect& area, int minScorePercent, int* x, int* y, double* score,
                     double* angle) const
{
    // The area must lie wholly inside the scene, or nothing is searched.
    const cv::Rect inside = area & cv::Rect(cv::Point(0, 0), scene.size());
    if (!IsValid() || scene.empty() || inside != area || std::min(area.width, area.height) < kMinSearchSide)
        return false;
    const double minScore = minScorePercent > 0 ? std::min(minScorePercent, 100) / 100.0 : _model->minScore;
    Pose found;
    if (!search(scene, area, minScore, found))
        return false;
    // The scene spans the whole frame, so its origin is (0, 0), and the shift is measured from the
    // area's corner, as Find gives it on a copy with the origin told.
    report(found, cv::Point(0, 0), area.tl(), x, y, score, angle);
    return true;
}

bool FindShape::search(const Scene& scene, const cv::Rect& area, double minScore, Pose& found) const
{
    const Model& m = *_model;
    int top = std::min(int(m.levels.size()), int(scene._fields.size())) - 1;
    // Lowers the top level until the area's smaller side, scaled down to it, still reaches
    // kMinSearchSide.
    while (top > 0 && (std::min(area.width, area.height) >> top) < kMinSearchSide)
        --top;

    // Centres that keep the template inside the area; an area smaller than
    // the template is searched around its middle.
    const int unit = 1 << top;
    // Area x 0, width 200, template width 60: centres 30..170, which at unit 4 become 7..43. With
    // an area 40 wide, lo 30 passes hi 10, so only the middle, 20, is tried.
    auto centreRange = [&](int start, int length, int size, int centre, int& lo, int& hi) {
        lo = start + centre;
        hi = start + length - (size - centre);
        if (lo > hi)
            lo = hi = start + length / 2;
        lo = int(std::floor(double(lo) / unit));
        hi = int(std::ceil(double(hi) / unit));
    };
    int x0, x1, y0, y1;
    centreRange(area.x, area.width, m.size.width, m.size.width / 2, x0, x1);
    centreRange(area.y, area.height, m.size.height, m.size.height / 2, y0, y1);
    const cv::Mat& topField = scene._fields[size_t(top)];
    const cv::Rect centres =
        cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, topField.cols, topField.rows);
    if (centres.empty())
        return false;
    const double floor = kCandidateFloor * minScore;
    const std::vector<Candidate> top0 =
        topCandidates(m.levels[size_t(top)], topField, centres, m.angleRange, m.doubled, floor);

    // Down the pyramid: each candidate climbs to the best pose around it.
    auto descend = [&](std::vector<Candidate> candidates) {
        // Drops top candidates that trail the best or lie under the floor before any climb.
        prune(candidates, floor);
        for (int l = top - 1; l >= 0 && !candidates.empty(); --l) {
            for (Candidate& c : candidates) {
                // Positions double as each finer level doubles the resolution.
                c.pos *= 2;
                climb(m.levels[size_t(l)], scene._fields[size_t(l)], m.angleRange, m.doubled, c);
            }
            prune(candidates, floor);
        }
        // With no finer level the dense top search used only sparse points, so one climb at full
        // resolution still refines the pose.
        if (top == 0) {
            for (Candidate& c : candidates)
                climb(m.levels[0], scene._fields[0], m.angleRange, m.doubled, c);
        }
        Candidate best;
        for (const Candidate& c : candidates) {
            if (c.score > best.score)
                best = c;
        }
        return best;
    };
    Candidate best = descend(top0);
    // When nothing passes, each top place is retried at every other coarse angle, keeping its top
    // score as a start.
    if (best.score < minScore && m.angleRange > 0) {
        // The top level tells turns apart poorly: the same places at the
        // other coarse angles get a second chance.
        std::vector<Candidate> others;
        const double step = m.levels[size_t(top)].angleStep;
        for (const Candidate& c : top0) {
            for (double a : anglesAround(0.0, m.angleRange, step, m.angleRange)) {
                if (a != c.angle)
                    others.push_back(Candidate{c.pos, a, c.score});
            }
        }
        const Candidate second = descend(others);
        if (second.score > best.score)
            best = second;
    }
    if (best.score < minScore)
        return false;
    found.pos = cv::Point2d(best.pos);
    found.angle = best.angle;
    found.score = best.score;
    // More accuracy gives more fit rounds: 1 gives 2 rounds and 10 gives 5.
    if (m.accuracy > 0)
        fit(found.pos, found.angle, m.levels[0], scene._fields[0], m.angleRange, m.doubled, 2 + m.accuracy / 3);
    return true;
}

void FindShape::report(const Pose& found, cv::Point sceneOrigin, cv::Point searchCorner, int* x, int* y,
                       double* score, double* angle) const
{
    const Model& m = *_model;
    // The shift that, after turning about the template's centre, carries the
    // found centre back onto it: d = -R(angle) (found - centre).
    const double r = found.angle * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    // Found centre in frame coordinates, relative to the template's centre.
    const double ex = sceneOrigin.x + found.pos.x - m.centre.x;
    const double ey = sceneOrigin.y + found.pos.y - m.centre.y;
    // At angle 0 the shift is simply centre minus found: centre (100, 80) and found (110, 85) give
    // (-10, -5).
    const double shiftX = -(c * ex + s * ey);
    const double shiftY = -(-s * ex + c * ey);
    // A null output pointer is skipped.
    if (x)
        *x = searchCorner.x + cvRound(shiftX);
    if (y)
        *y = searchCorner.y + cvRound(shiftY);
    if (angle)
        *angle = found.angle;
    if (score)
        *score = found.score;
}

void FindShape::Clear()
{
    _model.reset();
}
