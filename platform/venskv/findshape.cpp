#include "findshape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "venskv_util.h"

namespace {

constexpr float kMinAutoContrast = 40.0f;   // Sobel magnitude, above camera noise
constexpr float kAutoContrastShare = 0.4f;  // of the 99th percentile of the template's gradients
constexpr double kMinAngleStep = 0.05;
constexpr double kMaxAngleStep = 20.0;
constexpr int kMaxCandidates = 6;
constexpr double kCandidateFloor = 0.3;  // share of the minimum score a top-level candidate needs
constexpr double kCandidateLead = 0.15;  // score by which a candidate may trail the best and go on
constexpr int kRefineRadius = 2;         // pixels searched around a candidate one level down
constexpr int kMinSearchSide = 8;

// One edge point of the template: offset from the template's centre and unit
// gradient direction (angle doubled when polarity is ignored).
struct EdgePoint {
    float x;
    float y;
    float dx;
    float dy;
};

struct Level {
    std::vector<EdgePoint> points;
    float radius = 0;
    double angleStep = 0;
    float fieldThreshold = 0;
};

// An edge point turned by one angle, its offset rounded to whole pixels.
struct Placed {
    int x;
    int y;
    float dx;
    float dy;
};

// Unit gradient directions over `area` of an image; zero where the gradient is
// weaker than threshold. Sobel looks past the area's sides into the image.
struct Field {
    cv::Mat ux;
    cv::Mat uy;
    cv::Rect area;
};

Field unitField(const cv::Mat& image, cv::Rect area, float threshold, bool doubled)
{
    Field f;
    f.area = area;
    cv::Mat dx;
    cv::Mat dy;
    cv::Sobel(image(area), dx, CV_32F, 1, 0, 3);
    cv::Sobel(image(area), dy, CV_32F, 0, 1, 3);
    cv::Mat magnitude;
    cv::magnitude(dx, dy, magnitude);
    const cv::Mat weak = magnitude < threshold;
    cv::max(magnitude, 1e-6, magnitude);
    cv::divide(dx, magnitude, f.ux);
    cv::divide(dy, magnitude, f.uy);
    f.ux.setTo(0, weak);
    f.uy.setTo(0, weak);
    if (doubled) {
        cv::Mat cos2 = f.ux.mul(f.ux) - f.uy.mul(f.uy);
        cv::Mat sin2 = 2 * f.ux.mul(f.uy);
        f.ux = cos2;
        f.uy = sin2;
    }
    return f;
}

std::vector<Placed> place(const Level& level, double degrees, bool doubled)
{
    const double r = degrees * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double dc = doubled ? std::cos(2 * r) : c;
    const double ds = doubled ? std::sin(2 * r) : s;
    std::vector<Placed> out;
    out.reserve(level.points.size());
    for (const EdgePoint& p : level.points) {
        out.push_back(Placed{cvRound(c * p.x - s * p.y), cvRound(s * p.x + c * p.y), float(dc * p.dx - ds * p.dy),
                             float(ds * p.dx + dc * p.dy)});
    }
    return out;
}

// Mean agreement of gradient directions with the centre at (px, py) of the
// level image; points off the field count as disagreement.
double scoreAt(const Field& f, const std::vector<Placed>& points, int px, int py)
{
    const int bx = px - f.area.x;
    const int by = py - f.area.y;
    double sum = 0;
    for (const Placed& p : points) {
        const int x = bx + p.x;
        const int y = by + p.y;
        if (unsigned(x) < unsigned(f.ux.cols) && unsigned(y) < unsigned(f.ux.rows))
            sum += f.ux.at<float>(y, x) * p.dx + f.uy.at<float>(y, x) * p.dy;
    }
    return points.empty() ? 0.0 : sum / double(points.size());
}

// Parabola vertex through three equally spaced samples, as an offset -0.5..0.5.
double vertex(double before, double at, double after)
{
    const double curve = before - 2 * at + after;
    if (curve >= 0)
        return 0.0;
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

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
    cv::Canny(dx16, dy16, edges, low, high, true);
    cv::bitwise_and(edges, shape, edges);

    std::vector<cv::Point> at;
    cv::findNonZero(edges, at);
    const size_t stride = std::max<size_t>(1, (at.size() + FindShape::kMaxPoints - 1) / FindShape::kMaxPoints);
    level.points.clear();
    level.radius = 0;
    for (size_t i = 0; i < at.size(); i += stride) {
        const cv::Point p = at[i];
        const float m = magnitude.at<float>(p);
        float ux = dx.at<float>(p) / m;
        float uy = dy.at<float>(p) / m;
        // The edge itself lies where the gradient peaks across it, up to half a
        // pixel from the pixel Canny kept; a point off the edge would pull the
        // fine search by as much.
        const double across = vertex(bilinear(magnitude, p.x - ux, p.y - uy), m,
                                     bilinear(magnitude, p.x + ux, p.y + uy));
        const float ex = float(p.x + across * ux) - centre.x;
        const float ey = float(p.y + across * uy) - centre.y;
        if (doubled) {
            const float c2 = ux * ux - uy * uy;
            uy = 2 * ux * uy;
            ux = c2;
        }
        const EdgePoint e{ex, ey, ux, uy};
        level.radius = std::max(level.radius, std::hypot(e.x, e.y));
        level.points.push_back(e);
    }
    level.angleStep = std::clamp(std::atan(1.0 / std::max(1.0f, level.radius)) * 180.0 / CV_PI, kMinAngleStep,
                                 kMaxAngleStep);
    level.fieldThreshold = low / 2;
    return int(level.points.size()) >= FindShape::kMinPoints;
}

// Angles from centre - span to centre + span by step, inside +/- range.
std::vector<double> anglesAround(double centre, double span, double step, double range)
{
    if (range <= 0)
        return {0.0};
    const int n = std::max(0, int(std::ceil(span / step - 1e-9)));
    std::vector<double> out;
    for (int i = -n; i <= n; ++i)
        out.push_back(std::clamp(centre + i * std::min(step, span), -range, range));
    return out;
}

struct Candidate {
    cv::Point2d pos;  // centre in the current level's pixels
    double angle = 0;
    double score = -1;
};

// Gradients weighted by their strength, for the sub-pixel end of the search:
// unlike unit directions they peak across an edge, so the agreement of the
// template with them peaks at the exact position and angle.
struct Gradient {
    cv::Mat gx;
    cv::Mat gy;
    cv::Rect area;
};

Gradient strengthField(const cv::Mat& image, cv::Rect area, bool doubled)
{
    Gradient g;
    g.area = area;
    cv::Sobel(image(area), g.gx, CV_32F, 1, 0, 3);
    cv::Sobel(image(area), g.gy, CV_32F, 0, 1, 3);
    if (doubled) {
        cv::Mat magnitude;
        cv::magnitude(g.gx, g.gy, magnitude);
        cv::max(magnitude, 1e-6, magnitude);
        cv::Mat cos2 = (g.gx.mul(g.gx) - g.gy.mul(g.gy)) / magnitude;
        cv::Mat sin2 = 2 * g.gx.mul(g.gy) / magnitude;
        g.gx = cos2;
        g.gy = sin2;
    }
    return g;
}

double smoothScore(const Gradient& g, const Level& level, cv::Point2d pos, double degrees, bool doubled)
{
    const double r = degrees * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double dc = doubled ? std::cos(2 * r) : c;
    const double ds = doubled ? std::sin(2 * r) : s;
    const double bx = pos.x - g.area.x;
    const double by = pos.y - g.area.y;
    double sum = 0;
    for (const EdgePoint& p : level.points) {
        const double x = bx + c * p.x - s * p.y;
        const double y = by + s * p.x + c * p.y;
        sum += bilinear(g.gx, x, y) * (dc * p.dx - ds * p.dy) + bilinear(g.gy, x, y) * (ds * p.dx + dc * p.dy);
    }
    return sum;
}

}  // namespace

struct FindShape::Model {
    std::vector<Level> levels;  // 0 = full resolution
    cv::Point centre;
    double minScore = kDefaultMinScore;
    double angleRange = 0;
    bool doubled = false;
    int accuracy = 0;
};

namespace {

// Coordinate search on x, y and angle with halving steps over the strength
// field at full resolution, from the best whole-pixel pose.
void polish(Candidate& c, const Level& base, double angleRange, bool doubled, int accuracy, const cv::Mat& image)
{
    const int reach = int(std::ceil(base.radius)) + 4;
    const cv::Point at(cvRound(c.pos.x), cvRound(c.pos.y));
    const cv::Rect window =
        cv::Rect(at.x - reach, at.y - reach, 2 * reach + 1, 2 * reach + 1) & cv::Rect(0, 0, image.cols, image.rows);
    if (window.empty())
        return;
    const Gradient g = strengthField(image, window, doubled);
    const cv::Point2d start = c.pos;
    double step[3] = {1.0, 1.0, angleRange > 0 ? base.angleStep : 0.0};
    double pose[3] = {c.pos.x, c.pos.y, c.angle};
    auto score = [&](const double* p) { return smoothScore(g, base, cv::Point2d(p[0], p[1]), p[2], doubled); };
    // Steps halve once the score no longer rises by a whole step.
    const int rounds = 3 + accuracy;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            if (step[k] <= 0)
                continue;
            double trial[3] = {pose[0], pose[1], pose[2]};
            const double here = score(trial);
            trial[k] = pose[k] - step[k];
            const double before = score(trial);
            trial[k] = pose[k] + step[k];
            const double after = score(trial);
            if (after > here && after >= before) {
                pose[k] += step[k];
            } else if (before > here) {
                pose[k] -= step[k];
            } else {
                pose[k] += step[k] * vertex(before, here, after);
            }
            step[k] *= 0.5;
        }
    }
    // A pose that wandered off is not trusted over the whole-pixel one.
    if (std::abs(pose[0] - start.x) > 2 || std::abs(pose[1] - start.y) > 2)
        return;
    c.pos = cv::Point2d(pose[0], pose[1]);
    c.angle = std::clamp(pose[2], -angleRange, angleRange);
}

}  // namespace

FindShape::FindShape() = default;
FindShape::~FindShape() = default;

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
        if (mask.size() != gray.size() || mask.type() != CV_8UC1)
            return false;
        cv::compare(mask, maskValue, shape, cv::CMP_EQ);
    }

    auto model = std::make_unique<Model>();
    model->centre = cv::Point(centreX, centreY);
    model->minScore = minScore > 0 ? std::min(minScore, 1.0) : kDefaultMinScore;
    model->angleRange = std::clamp(angleRange, 0, 180);
    model->doubled = ignorePolarity;
    model->accuracy = std::clamp(accuracy, 0, kMaxAccuracy);
    const int layers = std::clamp(zoomLayers, 0, kMaxLayers);

    cv::Mat image = gray;
    cv::Point2f centre(float(gray.cols / 2), float(gray.rows / 2));
    for (int l = 0; l <= layers; ++l) {
        if (l > 0) {
            if (std::min(image.cols, image.rows) / 2 < kMinTopSide)
                break;
            cv::Mat down;
            cv::pyrDown(image, down);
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

void FindShape::SetSearchOrigin(int left, int top)
{
    _origin = cv::Point(left, top);
}

bool FindShape::Find(cv::Mat& image, int minScorePercent, int* x, int* y, double* score, double* angle)
{
    const cv::Mat gray = venskv::toGray(image);
    if (!IsValid() || gray.empty() || std::min(gray.cols, gray.rows) < kMinSearchSide)
        return false;
    const Model& m = *_model;
    const double minScore = minScorePercent > 0 ? std::min(minScorePercent, 100) / 100.0 : m.minScore;

    int top = int(m.levels.size()) - 1;
    while (top > 0 && (std::min(gray.cols, gray.rows) >> top) < kMinSearchSide)
        --top;
    std::vector<cv::Mat> pyramid{gray};
    for (int l = 1; l <= top; ++l) {
        cv::Mat down;
        cv::pyrDown(pyramid.back(), down);
        pyramid.push_back(down);
    }

    // Top level: every position and angle, as a correlation of the direction
    // field with the turned template's directions.
    std::vector<Candidate> candidates;
    {
        const Level& level = m.levels[size_t(top)];
        const cv::Mat& img = pyramid[size_t(top)];
        const Field field = unitField(img, cv::Rect(0, 0, img.cols, img.rows), level.fieldThreshold, m.doubled);
        const int pad = int(std::ceil(level.radius)) + 2;
        cv::Mat fx;
        cv::Mat fy;
        cv::copyMakeBorder(field.ux, fx, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::copyMakeBorder(field.uy, fy, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat best(img.size(), CV_32F, cv::Scalar(-2));
        cv::Mat bestAngle(img.size(), CV_32F, cv::Scalar(0));
        const double n = double(level.points.size());
        for (double a : anglesAround(0.0, m.angleRange, level.angleStep, m.angleRange)) {
            const std::vector<Placed> points = place(level, a, m.doubled);
            int minX = 0, maxX = 0, minY = 0, maxY = 0;
            for (const Placed& p : points) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
            cv::Mat kx = cv::Mat::zeros(maxY - minY + 1, maxX - minX + 1, CV_32F);
            cv::Mat ky = cv::Mat::zeros(kx.size(), CV_32F);
            for (const Placed& p : points) {
                kx.at<float>(p.y - minY, p.x - minX) += p.dx;
                ky.at<float>(p.y - minY, p.x - minX) += p.dy;
            }
            cv::Mat rx;
            cv::Mat ry;
            cv::matchTemplate(fx, kx, rx, cv::TM_CCORR);
            cv::matchTemplate(fy, ky, ry, cv::TM_CCORR);
            const cv::Rect centres(pad + minX, pad + minY, img.cols, img.rows);
            cv::Mat scores = (rx(centres) + ry(centres)) * (1.0 / n);
            const cv::Mat better = scores > best;
            scores.copyTo(best, better);
            bestAngle.setTo(a, better);
        }
        cv::Mat grown;
        cv::dilate(best, grown, cv::Mat());
        const cv::Mat peaks = (best >= grown) & (best >= kCandidateFloor * minScore);
        std::vector<cv::Point> at;
        cv::findNonZero(peaks, at);
        std::sort(at.begin(), at.end(),
                  [&](const cv::Point& a, const cv::Point& b) { return best.at<float>(a) > best.at<float>(b); });
        const double apart = std::max(2.0, level.radius / 2.0);
        for (const cv::Point& p : at) {
            const bool near = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return std::hypot(c.pos.x - p.x, c.pos.y - p.y) < apart;
            });
            if (near)
                continue;
            candidates.push_back(Candidate{cv::Point2d(p), double(bestAngle.at<float>(p)), best.at<float>(p)});
            if (int(candidates.size()) == kMaxCandidates)
                break;
        }
    }
    if (candidates.empty())
        return false;

    // Down the pyramid: a few pixels and the angles between the coarser
    // level's steps around each candidate.
    auto refine = [&](Candidate& c, int l, double span, double step, int radius) {
        const Level& level = m.levels[size_t(l)];
        const cv::Mat& img = pyramid[size_t(l)];
        const cv::Point centre(cvRound(c.pos.x), cvRound(c.pos.y));
        const int reach = int(std::ceil(level.radius)) + radius + 2;
        const cv::Rect window =
            cv::Rect(centre.x - reach, centre.y - reach, 2 * reach + 1, 2 * reach + 1) & cv::Rect(0, 0, img.cols, img.rows);
        if (window.empty()) {
            c.score = -1;
            return;
        }
        const Field field = unitField(img, window, level.fieldThreshold, m.doubled);
        Candidate best{c.pos, c.angle, -2};
        for (double a : anglesAround(c.angle, span, step, m.angleRange)) {
            const std::vector<Placed> points = place(level, a, m.doubled);
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const double s = scoreAt(field, points, centre.x + dx, centre.y + dy);
                    if (s > best.score)
                        best = Candidate{cv::Point2d(centre.x + dx, centre.y + dy), a, s};
                }
            }
        }
        c = best;
    };

    for (int l = top - 1; l >= 0; --l) {
        const double span = m.levels[size_t(l + 1)].angleStep;
        for (Candidate& c : candidates) {
            c.pos *= 2.0;
            refine(c, l, span, m.levels[size_t(l)].angleStep, kRefineRadius);
        }
        // Candidates well behind the best one at this resolution are dropped.
        double best = -1;
        for (const Candidate& c : candidates)
            best = std::max(best, c.score);
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const Candidate& c) { return c.score < best - kCandidateLead; }),
                         candidates.end());
    }

    // Full resolution: finer angles around each candidate; the best one wins.
    const Level& base = m.levels[0];
    const double fineStep = base.angleStep / (1 + m.accuracy);
    Candidate found;
    for (Candidate& c : candidates) {
        refine(c, 0, base.angleStep, fineStep, 1);
        if (c.score > found.score)
            found = c;
    }
    if (found.score < minScore)
        return false;
    if (m.accuracy > 0)
        polish(found, m.levels[0], m.angleRange, m.doubled, m.accuracy, pyramid[0]);

    // The shift that, after turning about the template's centre, carries the
    // found centre back onto it: d = -R(angle) (found - centre).
    const double r = found.angle * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double ex = _origin.x + found.pos.x - m.centre.x;
    const double ey = _origin.y + found.pos.y - m.centre.y;
    const double shiftX = -(c * ex + s * ey);
    const double shiftY = -(-s * ex + c * ey);
    if (x)
        *x = cvRound(_origin.x + shiftX);
    if (y)
        *y = cvRound(_origin.y + shiftY);
    if (angle)
        *angle = found.angle;
    if (score)
        *score = found.score;
    return true;
}

void FindShape::Clear()
{
    _model.reset();
}
