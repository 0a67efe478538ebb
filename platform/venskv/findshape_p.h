#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The stages of FindShape, shared by its sources: the scene packing
// (findshape_scene.cpp), the coarse search over the pyramid
// (findshape_coarse.cpp) and the sub-pixel fit (findshape_fit.cpp); the model
// and the search that strings the stages together are in findshape.cpp.
// Where a stage has vector forms, they sit beside its plain loop and give
// the same bits; simdpath decides which one runs.
namespace venskv::shape {

constexpr int kUnit = 127;             // scale of a unit direction in a packed pixel
constexpr int kMinSearchSide = 8;      // smallest side of a level that is searched
constexpr double kCandidateFloor = 0.3;  // share of the minimum score a top-level candidate needs

// A scene pixel packs its gradient: direction x and y as signed bytes scaled
// to kUnit, Sobel magnitude in the upper 16 bits. One load gives all three.
inline int packed(int ux, int uy, int magnitude)
{
    return (ux & 0xFF) | ((uy & 0xFF) << 8) | (magnitude << 16);
}
inline int packedX(int v)
{
    return int(int8_t(v & 0xFF));
}
inline int packedY(int v)
{
    return int(int8_t((v >> 8) & 0xFF));
}
inline int packedMagnitude(int v)
{
    return v >> 16;
}

// One edge point of the template: offset from the template's centre, the
// direction it is scored with (angle doubled when polarity is ignored) and
// its plain unit normal.
struct EdgePoint {
    float x;
    float y;
    float dx;
    float dy;
    float nx;
    float ny;
    bool inner;  // clear of the crop's border, where the gradient is its own
};

struct Level {
    std::vector<EdgePoint> points;
    float radius = 0;
    double angleStep = 0;
    float fieldThreshold = 0;
    int minMagnitude = 0;  // packed magnitude a scene pixel needs to count
};

struct Candidate {
    cv::Point pos;  // centre in the current level's pixels
    double angle = 0;
    double score = -1;
};

// Parabola vertex through three equally spaced samples, as an offset -0.5..0.5.
inline double vertex(double before, double at, double after)
{
    const double curve = before - 2 * at + after;
    if (curve >= 0)
        return 0.0;
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

// ---- scene packing ----

// The packed gradients (3 x 3 Sobel, mirrored border) of an 8-bit image.
void packField(const cv::Mat& image, cv::Mat& field);
// The packed pixels of `count` Sobel pairs on the widest form allowed, with
// the frame loops' own code, so that the forms can be compared over every
// gradient a 3 x 3 Sobel of bytes gives.
void packGradients(const int16_t* gx, const int16_t* gy, int* out, size_t count);

// ---- coarse search ----

// Angles from centre - span to centre + span by step, inside +/- range.
std::vector<double> anglesAround(double centre, double span, double step, double range);
// Every centre of `centres` at every angle on the top level: the best
// candidates above floor, strongest first.
std::vector<Candidate> topCandidates(const Level& full, const cv::Mat& field, cv::Rect centres, double range,
                                     bool doubled, double floor);
// Moves a candidate to the best pose around it on one level.
void climb(const Level& level, const cv::Mat& field, double range, bool doubled, Candidate& c);
// Drops candidates well behind the best or under floor, and repeats.
void prune(std::vector<Candidate>& candidates, double floor);

// ---- sub-pixel fit ----

// Position and turn below whole pixels and the angle step, at full resolution.
void fit(cv::Point2d& pos, double& angle, const Level& base, const cv::Mat& field, double range, bool doubled,
         int rounds);

}  // namespace venskv::shape
