// Times GrayMatch::Match and SURF::Match on typical ROI sizes against the plain
// OpenCV pass doing the same kind of work (absdiff and threshold; matchTemplate
// TM_CCORR_NORMED), and FindShape::Find on a 1280 x 1024 frame against a
// translation-only matchTemplate over the same search area: one ROI of 160
// searched near and over the whole frame, and one position correction per ROI
// side (64, 112, 160; margin 32, +/- 5 degrees) on a copy of its search area
// and on gradients of the whole frame shared with the other ROIs, beside
// matchTemplate (TM_CCOEFF_NORMED, one angle) over the same area. Prints
// ours / OpenCV at the end. Every output is checked before it is timed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "benchnoise.h"
#include "findshape.h"
#include "graymatch.h"
#include "surf.h"
#include "timingreporter.h"

namespace {

using venskvbench::noisy;

// Each benchmark calls its work this many times before the timed loop, so that output matrices
// allocated on the first call are not counted in the timing.
constexpr int kWarmUpRuns = 3;
// Each ROI trains GrayMatch and both SURF models on this many copies of one scene that differ only
// in their noise seed (1000 to 1009).
constexpr int kTemplates = 10;
constexpr int kSensitivity = 45;  // the default of a new defect ROI
constexpr int kTolerance = 50;
// ROI side lengths shared by the per-ROI benchmarks, the per-side position corrections and the
// ratio tables at the end; each side gets its own case, built on first use.
const int kSides[] = {64, 112, 160};

// A camera-like crop: smooth shading, a few features, noise.
cv::Mat scene(cv::Size size, uint64 seed)
{
    // The same size and seed always give the same crop. The shading runs from 60 at the top left
    // to just under 140 at the bottom right: for side 64, pixel (63, 63) gets 60 + 126 * 80 / 128
    // = 138.
    cv::RNG rng(seed);
    cv::Mat m(size, CV_8UC1);
    m.forEach<uchar>([&](uchar& p, const int* pos) { p = uchar(60 + (pos[0] + pos[1]) * 80 / (size.width + size.height)); });
    for (int i = 0; i < 12; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        // The max with 4 keeps the radius range above its lower bound of 3 on small crops; for
        // side 64 it is 3 to 10, for 160 it is 3 to 26.
        cv::circle(m, c, rng.uniform(3, std::max(4, size.width / 6)), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    }
    return m;
}

// Built once per side by roiCase and reused by checkRoi and by every BM_Roi run of that side, so
// training is never inside the timing.
struct RoiCase {
    std::vector<cv::Mat> templates;
    cv::Mat live;  // with a stuck part
    cv::Mat mask;
    GrayMatch gray;
    SURF surf;
    SURF surfKeypoints;  // minimum 80: the stuck part's crop also takes the keypoint comparison
};

// A function-local static, so it is built on first use. References into a std::map stay valid when
// other sides are inserted, which is what lets roiCase and its callers hold a RoiCase& across
// later calls.
std::map<int, RoiCase>& cases()
{
    static std::map<int, RoiCase> made;
    return made;
}

// Returns the cached case for this side; on the first call it builds the scene, the templates, the
// live crop and all three models.
RoiCase& roiCase(int side)
{
    auto it = cases().find(side);
    if (it != cases().end())
        return it->second;
    // operator[] constructs the entry in place, so the models are created and trained where they
    // stay rather than in a copy.
    RoiCase& c = cases()[side];
    const cv::Size size(side, side);
    // Seeded by the side, so each side has its own scene and a rerun gives the same one.
    const cv::Mat base = scene(size, uint64(side));
    for (int t = 0; t < kTemplates; ++t)
        c.templates.push_back(noisy(base, uint64(1000 + t)));
    // Seed 77 is not one of the template seeds, so the live crop's noise differs from every
    // template's. The filled rectangle of 250 is the stuck part the checks expect to be marked;
    // for side 160 it is 40 x 32 at (53, 53).
    c.live = noisy(base, 77);
    cv::rectangle(c.live, cv::Rect(side / 3, side / 3, side / 4, side / 5), cv::Scalar(250), cv::FILLED);
    c.mask = cv::Mat::zeros(size, CV_8UC1);
    // Inscribed disc of radius side/2 - 1 (79 for side 160), so the ROI's corners fall outside the
    // mask.
    cv::ellipse(c.mask, cv::Point(side / 2, side / 2), cv::Size(side / 2 - 1, side / 2 - 1), 0, 0, 360,
                cv::Scalar(255), cv::FILLED);
    c.gray.Create(side, side, c.mask, 0);
    for (const cv::Mat& t : c.templates)
        c.gray.AddTemp(t);
    // Trained with kSensitivity, the same value checkRoi and BM_Roi pass to GrayMatch::Margin, so
    // the plain pass thresholds at the margin this model uses.
    c.gray.Train(kSensitivity, 0, 100, 150);
    // Each SURF model is given its own clone of the mask and of every template.
    c.surf.Create(side, side, c.mask.clone());
    for (const cv::Mat& t : c.templates)
        c.surf.AddTemp(t.clone(), 1, kTolerance, 0);  // minimum 0: the correlation alone, as on most passes
    c.surf.Train(0, 0, 0, 0);
    // Identical to surf except for the last AddTemp argument, 80 instead of 0.
    c.surfKeypoints.Create(side, side, c.mask.clone());
    for (const cv::Mat& t : c.templates)
        c.surfKeypoints.AddTemp(t.clone(), 1, kTolerance, 80);
    c.surfKeypoints.Train(0, 0, 0, 0);
    return c;
}

// ---- the plain OpenCV passes ----

void plainDefects(const cv::Mat& live, const cv::Mat& templ, const cv::Mat& mask, int margin, cv::Mat& out)
{
    // A pixel ends as 255 only where |live - templ| is strictly greater than margin
    // (THRESH_BINARY) and the mask is set; threshold and bitwise_and work in place on out.
    cv::absdiff(live, templ, out);
    cv::threshold(out, out, margin, 255, cv::THRESH_BINARY);
    cv::bitwise_and(out, mask, out);
}

// live and templ have the same size, so the result is 1 x 1 and (0, 0) is its only value, in the
// range 0 to 1 rather than SURF's 0 to 100.
float plainCorrelation(const cv::Mat& live, const cv::Mat& templ, cv::Mat& result)
{
    cv::matchTemplate(live, templ, result, cv::TM_CCORR_NORMED);
    return result.at<float>(0, 0);
}

// ---- checks made once before timing ----

bool report(bool ok, const std::string& what, const std::string& detail)
{
    // Returns ok so callers can fold it into a running flag with &=; every check is still printed
    // after one fails.
    std::printf("check %-28s %s (%s)\n", what.c_str(), ok ? "ok" : "FAILED", detail.c_str());
    return ok;
}

bool checkRoi(int side)
{
    RoiCase& c = roiCase(side);
    bool ok = true;
    cv::Mat ours;
    // ours comes from the model trained on all ten templates; only its marked-pixel count is
    // checked.
    c.gray.Match(c.live, ours);
    // With one template the envelope is that template: the same mask as absdiff and threshold.
    GrayMatch single;
    // Built on the stack for this check only, with the same mask and Train arguments as c.gray.
    single.Create(side, side, c.mask, 0);
    single.AddTemp(c.templates[0]);
    single.Train(kSensitivity, 0, 100, 150);
    cv::Mat one;
    cv::Mat plain;
    single.Match(c.live, one);
    // The margin comes from the same Margin(kSensitivity, 0) call BM_Roi uses.
    plainDefects(c.live, c.templates[0], c.mask, GrayMatch::Margin(kSensitivity, 0), plain);
    // Stuck part area: for side 160, 40 * 32 = 1280, so at least 1152 pixels must be marked; the
    // count is over the whole ROI.
    const int part = (side / 4) * (side / 5);
    // Passes only if the one-template model and absdiff-threshold agree on every pixel, and the
    // ten-template model marks at least 90% of the stuck area.
    ok &= report(cv::countNonZero(one != plain) == 0 && cv::countNonZero(ours) >= part * 9 / 10,
                 "GrayMatch " + std::to_string(side), std::to_string(cv::countNonZero(ours)) + " pixels marked");

    cv::Mat diff;
    cv::Mat live = c.live.clone();
    const float score = c.surf.Match(live, diff);
    // The best masked correlation over the templates; the noise floor lifts a
    // low score on a low-contrast crop by a few points.
    double best = -1;
    for (const cv::Mat& t : c.templates) {
        cv::Mat r;
        // Same size, so the masked result is 1 x 1; it is scaled by 100 to compare with SURF's
        // score.
        cv::matchTemplate(c.live, t, r, cv::TM_CCOEFF_NORMED, c.mask.clone());
        best = std::max(best, 100.0 * r.at<float>(0, 0));
    }
    // The stuck crop must fail (score under 80), land within 6 points of the best OpenCV
    // correlation, and mark at least 90% of the stuck area in diff.
    ok &= report(score < 80 && std::abs(score - best) < 6 && cv::countNonZero(diff) >= part * 9 / 10,
                 "SURF " + std::to_string(side), "score " + std::to_string(score) + ", OpenCV " + std::to_string(best));
    return ok;
}

// ---- FindShape on a 1280 x 1024 frame ----

const cv::Size kFrame(1280, 1024);
// Centred in the 1280 x 1024 frame: its middle is (640, 512).
const cv::Rect kShapeRoi(560, 432, 160, 160);
constexpr int kSearchMargin = 32;

// Built once by shapeCase: the live frame holds the template's shape moved by (7, -5) and turned 3
// degrees.
struct ShapeCase {
    cv::Mat templateFrame;
    cv::Mat live;
    cv::Point2d moved{7, -5};
    double degrees = 3;
    FindShape narrow;  // +/- 5 degrees
    FindShape fixed;   // no angle search
};

// Turns the outline by degrees about centre. Points are multiplied by 16 and drawn with 4
// fractional bits, so the shape is placed to a sixteenth of a pixel: at 0 degrees around (640,
// 512), (20, -50) becomes (10560, 7392).
void drawShape(cv::Mat& frame, cv::Point2d centre, double degrees)
{
    const std::vector<cv::Point2d> outline{{-60, -50}, {20, -50}, {20, -5}, {60, -5}, {60, 50}, {-60, 50}};
    const double r = degrees * CV_PI / 180.0;
    std::vector<cv::Point> poly;
    for (const cv::Point2d& p : outline) {
        poly.emplace_back(cvRound((centre.x + std::cos(r) * p.x - std::sin(r) * p.y) * 16),
                          cvRound((centre.y + std::sin(r) * p.x + std::cos(r) * p.y) * 16));
    }
    cv::fillPoly(frame, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(200), cv::LINE_AA, 4);
}

ShapeCase& shapeCase()
{
    static ShapeCase c;
    // The initializer of a function-local static runs exactly once, so the frames and both models
    // are built on the first call only.
    static bool built = [] {
        const cv::Point centre(kShapeRoi.x + kShapeRoi.width / 2, kShapeRoi.y + kShapeRoi.height / 2);
        c.templateFrame = scene(kFrame, 5);
        // Cloned before either shape is drawn, so the two frames share their background and differ
        // only in the shape and in the noise added after it.
        c.live = c.templateFrame.clone();
        drawShape(c.templateFrame, centre, 0);
        drawShape(c.live, cv::Point2d(centre) + c.moved, c.degrees);
        c.templateFrame = noisy(c.templateFrame, 6);
        c.live = noisy(c.live, 7);
        const cv::Mat crop = c.templateFrame(kShapeRoi).clone();
        const cv::Mat all(kShapeRoi.size(), CV_8UC1, cv::Scalar(255));
        // The two models differ only in the fourth argument, 5 here and 0 for fixed, matching the
        // field comments.
        c.narrow.CreateShape(crop, 0.0, 0, 5, centre.x, centre.y, false, 255, all.clone(), 5, 5);
        c.fixed.CreateShape(crop, 0.0, 0, 0, centre.x, centre.y, false, 255, all.clone(), 5, 5);
        return true;
    }();
    (void)built;
    return c;
}

// Grows the ROI by margin on each side and clips it to the frame; margin 32 gives (528, 400, 224,
// 224), and 100000 gives the whole frame.
cv::Rect searchArea(int margin)
{
    return cv::Rect(kShapeRoi.x - margin, kShapeRoi.y - margin, kShapeRoi.width + 2 * margin,
                    kShapeRoi.height + 2 * margin)
           & cv::Rect(0, 0, kFrame.width, kFrame.height);
}

enum class Search { Margin32Angle5, WholeFrameAngle5, WholeFrameNoAngle, PlainMargin32, PlainWholeFrame };

// These strings are both the benchmark names and the keys main uses to read times back from the
// reporter, so a name must not change between the two uses.
const char* searchName(Search s)
{
    switch (s) {
    case Search::Margin32Angle5:
        return "FindShape/margin32_angle5";
    case Search::WholeFrameAngle5:
        return "FindShape/whole_frame_angle5";
    case Search::WholeFrameNoAngle:
        return "FindShape/whole_frame_angle0";
    case Search::PlainMargin32:
        return "matchTemplate/margin32";
    case Search::PlainWholeFrame:
        return "matchTemplate/whole_frame";
    }
    return "?";
}

// Returns the found shift (ours) or the best match's offset (plain).
cv::Point2d runSearch(Search s)
{
    ShapeCase& c = shapeCase();
    const bool whole = s != Search::Margin32Angle5 && s != Search::PlainMargin32;
    const cv::Rect area = searchArea(whole ? 100000 : kSearchMargin);
    cv::Mat crop = c.live(area);
    // Returns the ROI origin minus where the template's best match begins, the negative of the
    // move: a part found 7 right and 5 up gives (-7, 5).
    if (s == Search::PlainMargin32 || s == Search::PlainWholeFrame) {
        cv::Mat r;
        cv::matchTemplate(crop, c.templateFrame(kShapeRoi), r, cv::TM_CCOEFF_NORMED);
        cv::Point best;
        cv::minMaxLoc(r, nullptr, nullptr, nullptr, &best);
        return cv::Point2d(kShapeRoi.x - (area.x + best.x), kShapeRoi.y - (area.y + best.y));
    }
    FindShape& model = s == Search::WholeFrameNoAngle ? c.fixed : c.narrow;
    // The crop is a view into the live frame starting at the search area's corner; the returned
    // shift subtracts that corner from x and y.
    model.SetSearchOrigin(area.x, area.y);
    int x = 0;
    int y = 0;
    double score = 0;
    double angle = 0;
    if (!model.Find(crop, 0, &x, &y, &score, &angle))
        return cv::Point2d(1e9, 1e9);
    return cv::Point2d(x - area.x, y - area.y);
}

bool checkShape()
{
    const ShapeCase& c = shapeCase();
    // The expected shift is the move turned back by the angle and negated: for 3 degrees and (7,
    // -5), about (-6.73, 5.36), allowed within 1.5 pixels.
    const double r = c.degrees * CV_PI / 180.0;
    const cv::Point2d turned(-(std::cos(r) * c.moved.x + std::sin(r) * c.moved.y),
                             -(-std::sin(r) * c.moved.x + std::cos(r) * c.moved.y));
    bool ok = true;
    for (Search s : {Search::Margin32Angle5, Search::WholeFrameAngle5}) {
        const cv::Point2d d = runSearch(s);
        ok &= report(std::hypot(d.x - turned.x, d.y - turned.y) <= 1.5, searchName(s),
                     "shift " + std::to_string(d.x) + ", " + std::to_string(d.y));
    }
    // Without the angle search the turned part is still found near its place.
    const cv::Point2d d = runSearch(Search::WholeFrameNoAngle);
    // Compared with the negated move (-7, 5), within 4 pixels, since no angle is searched.
    ok &= report(std::hypot(d.x + c.moved.x, d.y + c.moved.y) <= 4, searchName(Search::WholeFrameNoAngle),
                 "shift " + std::to_string(d.x) + ", " + std::to_string(d.y));
    return ok;
}

// ---- one position correction per ROI side ----

constexpr double kSideTurn = 2.0;
const cv::Point2d kSideMove(5, -3);

struct SideCase {
    cv::Rect roi;
    cv::Rect search;
    cv::Mat templateFrame;
    cv::Mat live;
    FindShape model;
};

// One Scene reused by every side: Set replaces its frame, so a Shared run finds that side's live
// frame only if Set was called for that side since the last other side's Set; checkSides and
// BM_Side both make that call first.
FindShape::Scene& sharedScene()
{
    static FindShape::Scene scene;
    return scene;
}

// A function-local static map, for the same reason as cases: references to entries stay valid as
// sides are added.
std::map<int, SideCase>& sideCases()
{
    static std::map<int, SideCase> made;
    return made;
}

// A part of the ROI's size in the middle of the frame, moved and turned in
// the live frame.
void drawSidePart(cv::Mat& frame, cv::Point2d centre, double degrees, int side)
{
    // Scales the outline with the side: for side 64, k is 0.4 and the outline spans x from -24 to
    // 24. The circle of value 70 is drawn after the polygon, over it where they overlap.
    const double k = side / 160.0;
    const std::vector<cv::Point2d> outline{{-60, -50}, {20, -50}, {20, -5}, {60, -5}, {60, 50}, {-60, 50}};
    const double r = degrees * CV_PI / 180.0;
    std::vector<cv::Point> poly;
    for (const cv::Point2d& p : outline) {
        poly.emplace_back(cvRound((centre.x + k * (std::cos(r) * p.x - std::sin(r) * p.y)) * 16),
                          cvRound((centre.y + k * (std::sin(r) * p.x + std::cos(r) * p.y)) * 16));
    }
    cv::fillPoly(frame, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(200), cv::LINE_AA, 4);
    cv::circle(frame, cv::Point(cvRound((centre.x - 25 * k) * 16), cvRound((centre.y + 20 * k) * 16)),
               cvRound(12 * k * 16), cv::Scalar(70), cv::FILLED, cv::LINE_AA, 4);
}

SideCase& sideCase(int side)
{
    auto it = sideCases().find(side);
    if (it != sideCases().end())
        return it->second;
    SideCase& c = sideCases()[side];
    // The ROI is centred in the frame and the search area is grown by 32 on each side without
    // clipping; for side 160 the ROI is (560, 432) and the area (528, 400, 224, 224).
    c.roi = cv::Rect(kFrame.width / 2 - side / 2, kFrame.height / 2 - side / 2, side, side);
    c.search = cv::Rect(c.roi.x - kSearchMargin, c.roi.y - kSearchMargin, side + 2 * kSearchMargin,
                        side + 2 * kSearchMargin);
    const cv::Point2d centre(c.roi.x + side / 2, c.roi.y + side / 2);
    // Seed 9 for every side, so all sides share one background, but each side has its own frame
    // objects.
    c.templateFrame = scene(kFrame, 9);
    c.live = c.templateFrame.clone();
    drawSidePart(c.templateFrame, centre, 0, side);
    drawSidePart(c.live, centre + kSideMove, kSideTurn, side);
    c.templateFrame = noisy(c.templateFrame, 10);
    c.live = noisy(c.live, 11);
    c.model.CreateShape(c.templateFrame(c.roi).clone(), 0.0, 0, 5, cvRound(centre.x), cvRound(centre.y), false, 255,
                        cv::Mat(c.roi.size(), CV_8UC1, cv::Scalar(255)), 5, 5);
    return c;
}

enum class SideRun { Copy, Shared, Plain };

const char* sideRunName(SideRun r)
{
    switch (r) {
    case SideRun::Copy:
        return "Position/ours_on_a_copy";
    case SideRun::Shared:
        return "Position/ours_shared_frame";
    case SideRun::Plain:
        return "Position/matchTemplate_ccoeff_normed";
    }
    return "?";
}

std::string sideBenchName(SideRun r, int side)
{
    return std::string(sideRunName(r)) + "/" + std::to_string(side);
}

// The shift found: ours as the correction applies it, matchTemplate's as the
// best offset of the template crop.
cv::Point2d runSide(SideRun run, int side)
{
    SideCase& c = sideCase(side);
    int x = 0;
    int y = 0;
    double score = 0;
    double angle = 0;
    switch (run) {
    case SideRun::Copy: {
        // The copy is made on every call, so its cost is part of what this run times.
        cv::Mat crop = c.live(c.search).clone();
        c.model.SetSearchOrigin(c.search.x, c.search.y);
        if (!c.model.Find(crop, 0, &x, &y, &score, &angle))
            return cv::Point2d(1e9, 1e9);
        return cv::Point2d(x - c.search.x, y - c.search.y);
    }
    case SideRun::Shared:
        // Searches the frame held by sharedScene inside c.search, with no copy and no
        // SetSearchOrigin call.
        if (!c.model.Find(sharedScene(), c.search, 0, &x, &y, &score, &angle))
            return cv::Point2d(1e9, 1e9);
        return cv::Point2d(x - c.search.x, y - c.search.y);
    case SideRun::Plain: {
        cv::Mat r;
        cv::matchTemplate(c.live(c.search), c.templateFrame(c.roi), r, cv::TM_CCOEFF_NORMED);
        cv::Point best;
        cv::minMaxLoc(r, nullptr, nullptr, nullptr, &best);
        return cv::Point2d(c.roi.x - (c.search.x + best.x), c.roi.y - (c.search.y + best.y));
    }
    }
    return cv::Point2d(1e9, 1e9);
}

bool checkSides()
{
    bool ok = true;
    // For 2 degrees and (5, -3) the expected shift is about (-4.89, 3.17), allowed within 1.5
    // pixels; matchTemplate is compared with (-5, 3), within 3.
    const double r = kSideTurn * CV_PI / 180.0;
    const cv::Point2d turned(-(std::cos(r) * kSideMove.x + std::sin(r) * kSideMove.y),
                             -(-std::sin(r) * kSideMove.x + std::cos(r) * kSideMove.y));
    for (int side : kSides) {
        SideCase& c = sideCase(side);
        // Must come before the Shared run of this side, because the shared scene still holds the
        // previous side's frame.
        sharedScene().Set(c.live, FindShape::kMaxLayers);
        for (SideRun run : {SideRun::Copy, SideRun::Shared}) {
            const cv::Point2d d = runSide(run, side);
            ok &= report(std::hypot(d.x - turned.x, d.y - turned.y) <= 1.5, sideBenchName(run, side),
                         "shift " + std::to_string(d.x) + ", " + std::to_string(d.y));
        }
        const cv::Point2d d = runSide(SideRun::Plain, side);
        ok &= report(std::hypot(d.x + kSideMove.x, d.y + kSideMove.y) <= 3, sideBenchName(SideRun::Plain, side),
                     "shift " + std::to_string(d.x) + ", " + std::to_string(d.y));
    }
    return ok;
}

void BM_Side(benchmark::State& state, SideRun run, int side)
{
    // All sides share one live frame layout, each its own frame: the shared
    // gradients are made once, outside the timing, as the engine makes them
    // once for all ROIs of a frame.
    sharedScene().Set(sideCase(side).live, FindShape::kMaxLayers);
    // Warm-up runs come after Set, so the gradients are already made when the first timed call
    // starts.
    for (int k = 0; k < kWarmUpRuns; ++k)
        runSide(run, side);
    cv::Point2d d;
    for (auto _ : state) {
        d = runSide(run, side);
        benchmark::DoNotOptimize(d);
    }
    // Only the last iteration's result is checked.
    if (d.x > 1e8)
        state.SkipWithError("not found");
}

// ---- timing ----

enum class RoiRun { GrayMatchOurs, GrayMatchPlain, SurfOurs, SurfKeypoints, SurfPlain };

const char* roiRunName(RoiRun r)
{
    switch (r) {
    case RoiRun::GrayMatchOurs:
        return "GrayMatch/ours";
    case RoiRun::GrayMatchPlain:
        return "GrayMatch/absdiff_threshold";
    case RoiRun::SurfOurs:
        return "SURF/ours";
    case RoiRun::SurfKeypoints:
        return "SURF/ours_below_minimum";
    case RoiRun::SurfPlain:
        return "SURF/matchTemplate_ccorr_normed";
    }
    return "?";
}

std::string roiBenchName(RoiRun r, int side)
{
    return std::string(roiRunName(r)) + "/" + std::to_string(side);
}

// Each benchmark times one call per iteration on its own clone of the live crop, with outputs kept
// outside the loop so their buffers are reused.
void BM_Roi(benchmark::State& state, RoiRun run, int side)
{
    RoiCase& c = roiCase(side);
    cv::Mat live = c.live.clone();
    cv::Mat out;
    cv::Mat result;
    const int margin = GrayMatch::Margin(kSensitivity, 0);
    double sink = 0;
    auto once = [&] {
        switch (run) {
        case RoiRun::GrayMatchOurs:
            c.gray.Match(live, out);
            break;
        case RoiRun::GrayMatchPlain:
            plainDefects(live, c.templates[0], c.mask, margin, out);
            break;
        case RoiRun::SurfOurs:
            sink += c.surf.Match(live, out);
            break;
        case RoiRun::SurfKeypoints:
            sink += c.surfKeypoints.Match(live, out);
            break;
        case RoiRun::SurfPlain:
            sink += plainCorrelation(live, c.templates[0], result);
            break;
        }
    };
    for (int k = 0; k < kWarmUpRuns; ++k)
        once();
    for (auto _ : state) {
        once();
        // Keeps the output and the score sum from being optimized away, and forces memory writes
        // to count as done on every iteration.
        benchmark::DoNotOptimize(out.data);
        benchmark::DoNotOptimize(sink);
        benchmark::ClobberMemory();
    }
    // The last call's output must mark something; SurfPlain writes only result, not out, so it is
    // not checked.
    if (run != RoiRun::SurfPlain && cv::countNonZero(out) == 0)
        state.SkipWithError("the stuck part was not marked");
    // Items are pixels: for side 160, 25600 per call.
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

void BM_Shape(benchmark::State& state, Search s)
{
    for (int k = 0; k < kWarmUpRuns; ++k)
        runSearch(s);
    cv::Point2d d;
    for (auto _ : state) {
        d = runSearch(s);
        benchmark::DoNotOptimize(d);
    }
    if (d.x > 1e8)
        state.SkipWithError("not found");
}


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("OpenCV threads %d, %d templates per ROI\n", cv::getNumThreads(), kTemplates);
    bool ok = true;
    // The checks also build every RoiCase, ShapeCase and SideCase, so construction is done before
    // any timing.
    for (int side : kSides)
        ok &= checkRoi(side);
    ok &= checkShape();
    ok &= checkSides();
    if (!ok) {
        std::fprintf(stderr, "outputs disagree with the reference; not timing them\n");
        return 1;
    }

    for (int side : kSides) {
        for (RoiRun r : {RoiRun::GrayMatchOurs, RoiRun::GrayMatchPlain, RoiRun::SurfOurs, RoiRun::SurfKeypoints,
                         RoiRun::SurfPlain}) {
            benchmark::RegisterBenchmark(roiBenchName(r, side).c_str(), BM_Roi, r, side)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    for (Search s : {Search::Margin32Angle5, Search::WholeFrameAngle5, Search::WholeFrameNoAngle,
                     Search::PlainMargin32, Search::PlainWholeFrame}) {
        benchmark::RegisterBenchmark(searchName(s), BM_Shape, s)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (int side : kSides) {
        for (SideRun r : {SideRun::Copy, SideRun::Shared, SideRun::Plain}) {
            benchmark::RegisterBenchmark(sideBenchName(r, side).c_str(), BM_Side, r, side)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    // The tables below read each benchmark's time back by name; a negative time is taken as absent
    // and the row is skipped, and a zero OpenCV time too, since it is the divisor.
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each ratio is ours over OpenCV; above 1 means ours took longer.
    std::printf("\n%-24s %5s %12s %12s %8s\n", "call (10 templates)", "side", "ours us", "opencv us", "ratio");
    for (int side : kSides) {
        const std::pair<RoiRun, RoiRun> pairs[] = {{RoiRun::GrayMatchOurs, RoiRun::GrayMatchPlain},
                                                   {RoiRun::SurfOurs, RoiRun::SurfPlain},
                                                   {RoiRun::SurfKeypoints, RoiRun::SurfPlain}};
        for (const auto& [ours, plain] : pairs) {
            const double a = reporter.time(roiBenchName(ours, side));
            const double b = reporter.time(roiBenchName(plain, side));
            if (a < 0 || b <= 0)
                continue;
            std::printf("%-24s %5d %12.2f %12.2f %8.2f\n", roiRunName(ours), side, a, b, a / b);
        }
    }
    std::printf("\n%-32s %10s %24s\n", "FindShape, 1280 x 1024 frame", "ms", "ratio to matchTemplate");
    // The search without angles is compared with the same whole-frame matchTemplate as the search
    // with angles.
    const std::pair<Search, Search> shapes[] = {{Search::Margin32Angle5, Search::PlainMargin32},
                                                {Search::WholeFrameAngle5, Search::PlainWholeFrame},
                                                {Search::WholeFrameNoAngle, Search::PlainWholeFrame}};
    for (const auto& [ours, plain] : shapes) {
        const double a = reporter.time(searchName(ours));
        const double b = reporter.time(searchName(plain));
        if (a < 0 || b <= 0)
            continue;
        std::printf("%-32s %10.2f %24.2f\n", searchName(ours), a, a / b);
    }
    std::printf("\n%-36s %5s %14s %14s %16s %10s %10s\n", "position correction, margin 32, 5 deg", "side",
                "on a copy us", "shared us", "matchTemplate us", "copy/mt", "shared/mt");
    // One row per side, dropped if any of its three times is missing.
    for (int side : kSides) {
        const double copy = reporter.time(sideBenchName(SideRun::Copy, side));
        const double shared = reporter.time(sideBenchName(SideRun::Shared, side));
        const double plain = reporter.time(sideBenchName(SideRun::Plain, side));
        if (copy < 0 || shared < 0 || plain <= 0)
            continue;
        std::printf("%-36s %5d %14.1f %14.1f %16.1f %10.2f %10.2f\n", "FindShape::Find", side, copy, shared, plain,
                    copy / plain, shared / plain);
    }
    return 0;
}
