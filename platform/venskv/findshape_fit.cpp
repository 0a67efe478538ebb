// Sub-pixel fit: position and turn below whole pixels and the angle step,
// by least squares onto the gradient peaks at full resolution.
#include <algorithm>
#include <cmath>

#include "findshape_p.h"

namespace venskv::shape {

namespace {

constexpr double kMinAgreement = 0.7;  // direction agreement an edge point needs in the fine fit
constexpr int kMinFitPoints = 8;
constexpr size_t kFitPoints = 120;     // edge points of the fine fit

inline bool magnitudeAt(const cv::Mat& field, double x, double y, double& out)
{
    if (x < 0 || y < 0 || x >= field.cols - 1 || y >= field.rows - 1)
        return false;
    const int ix = int(x);
    const int iy = int(y);
    const double fx = x - ix;
    const double fy = y - iy;
    const int* r0 = field.ptr<int>(iy) + ix;
    const int* r1 = field.ptr<int>(iy + 1) + ix;
    out = (1 - fy) * ((1 - fx) * packedMagnitude(r0[0]) + fx * packedMagnitude(r0[1]))
          + fy * ((1 - fx) * packedMagnitude(r1[0]) + fx * packedMagnitude(r1[1]));
    return true;
}

// Sub-pixel pose at full resolution: every edge point that agrees with the
// scene finds the gradient peak across itself, and the position and angle
// that best carry the points onto those peaks are solved by least squares,
// a few times over. A turn smaller than its own uncertainty (or too small to
// move any point by a 32nd of a pixel) is no turn: the position is then
// solved without one.
constexpr double kMaxNoTurn = 0.25;  // degrees at most taken for no turn

struct FitStep {
    cv::Vec3d delta;      // x, y, radians
    double angleSd = 0;   // standard deviation of the turn, radians
    bool ok = false;
};

FitStep fitStep(double cx, double cy, double angle, bool withTurn, const Level& base, const cv::Mat& field,
                bool doubled)
{
    FitStep step;
    const double r = angle * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    double a[3][3] = {};
    double b[3] = {};
    double squares = 0;
    int used = 0;
    // Half the points settle the fit as well as all of them.
    const size_t stride = base.points.size() > kFitPoints ? 2 : 1;
    for (size_t i = 0; i < base.points.size(); i += stride) {
        const EdgePoint& p = base.points[i];
        if (!p.inner)
            continue;
        const double qx = c * p.x - s * p.y;
        const double qy = s * p.x + c * p.y;
        const double px = cx + qx;
        const double py = cy + qy;
        const double nx = c * p.nx - s * p.ny;
        const double ny = s * p.nx + c * p.ny;
        const int ix = cvRound(px);
        const int iy = cvRound(py);
        if (unsigned(ix) >= unsigned(field.cols) || unsigned(iy) >= unsigned(field.rows))
            continue;
        const int v = field.at<int>(iy, ix);
        if (packedMagnitude(v) < base.minMagnitude)
            continue;
        double agree = (packedX(v) * nx + packedY(v) * ny) / kUnit;
        if (doubled)
            agree = std::abs(agree);
        if (agree < kMinAgreement)
            continue;
        // The peak across the edge, found from the nearest pixel as the
        // template's points were, so that an unmoved edge gives d = 0.
        double before = 0;
        double after = 0;
        if (!magnitudeAt(field, ix - nx, iy - ny, before) || !magnitudeAt(field, ix + nx, iy + ny, after))
            continue;
        const double d = nx * (ix - px) + ny * (iy - py) + vertex(before, packedMagnitude(v), after);
        if (std::abs(d) > 1.0)
            continue;
        const double w = (1 - d * d) * (1 - d * d);
        // Moving the centre by (ex, ey) and turning by t radians moves the
        // point along its normal by nx ex + ny ey + (n x q) t.
        const double j[3] = {nx, ny, withTurn ? nx * -qy + ny * qx : 0.0};
        for (int u = 0; u < 3; ++u) {
            b[u] += w * j[u] * d;
            for (int k = 0; k < 3; ++k)
                a[u][k] += w * j[u] * j[k];
        }
        squares += w * d * d;
        ++used;
    }
    if (used < kMinFitPoints)
        return step;
    cv::Matx33d m(a[0][0], a[0][1], a[0][2], a[1][0], a[1][1], a[1][2], a[2][0], a[2][1], a[2][2]);
    if (!withTurn)
        m(2, 2) = 1.0;
    if (!cv::solve(m, cv::Vec3d(b[0], b[1], b[2]), step.delta, cv::DECOMP_CHOLESKY))
        return step;
    if (withTurn) {
        const cv::Matx33d inverse = m.inv(cv::DECOMP_CHOLESKY);
        step.angleSd = std::sqrt(std::max(0.0, squares / std::max(1, used - 3) * inverse(2, 2)));
    }
    step.ok = true;
    return step;
}

}  // namespace

void fit(cv::Point2d& pos, double& angleOut, const Level& base, const cv::Mat& field, double range, bool doubled, int rounds)
{
    const cv::Point2d start = pos;
    const double startAngle = angleOut;
    double cx = pos.x;
    double cy = pos.y;
    double angle = angleOut;
    bool withTurn = range > 0;
    double angleSd = 0;
    for (int round = 0; round < rounds; ++round) {
        const FitStep step = fitStep(cx, cy, angle, withTurn, base, field, doubled);
        if (!step.ok)
            return;
        cx += step.delta[0];
        cy += step.delta[1];
        angle += withTurn ? step.delta[2] * 180.0 / CV_PI : 0.0;
        angleSd = step.angleSd;
        if (std::abs(step.delta[0]) < 0.01 && std::abs(step.delta[1]) < 0.01 && std::abs(step.delta[2]) < 1e-4)
            break;
    }
    if (withTurn && std::abs(angle) <= kMaxNoTurn) {
        const double radians = std::abs(angle) * CV_PI / 180.0;
        if (radians <= 2 * angleSd || radians * base.radius <= 1.0 / 32) {
            angle = 0;
            withTurn = false;
            const FitStep step = fitStep(cx, cy, 0.0, false, base, field, doubled);
            if (step.ok) {
                cx += step.delta[0];
                cy += step.delta[1];
            }
        }
    }
    // A pose that wandered off is not trusted over the whole-pixel one.
    if (std::abs(cx - start.x) > 2.0 || std::abs(cy - start.y) > 2.0
        || std::abs(angle - startAngle) > 2.5 * base.angleStep)
        return;
    pos = cv::Point2d(cx, cy);
    angleOut = std::clamp(angle, -range, range);
}

}  // namespace venskv::shape
