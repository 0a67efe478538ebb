#include <dlfcn.h>

#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "findshape.h"
#include "miscfunc.h"
#include "simdpath.h"

namespace {

template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    return os << row.name;
}

// What the engine passes: accuracy and zoom layers at their defaults.
constexpr int kAccuracy = 5;
constexpr int kZoomLayers = 5;
constexpr double kPixelTolerance = 1.0;
constexpr double kAngleTolerance = 0.5;

const cv::Size kFrame(640, 480);
const cv::Rect kRoi(230, 160, 180, 150);
const cv::Point kCentre(kRoi.x + kRoi.width / 2, kRoi.y + kRoi.height / 2);

// Where a part lies in the frame and how large it is drawn; its ROI is the
// box about that centre, 180 x 150 pixels at scale 1.
struct Placement {
    cv::Point centre = kCentre;
    double scale = 1.0;
};

cv::Rect roiOf(const Placement& at)
{
    const int halfWidth = cvRound(90 * at.scale);
    const int halfHeight = cvRound(75 * at.scale);
    return cv::Rect(at.centre.x - halfWidth, at.centre.y - halfHeight, 2 * halfWidth, 2 * halfHeight);
}

// A bright moulded part on a dark mould, drawn without noise about a centre:
// an L with a round hole and a tab, so that no turn of it looks like another.
void drawPart(cv::Mat& frame, cv::Point2d centre, double degrees, double scale = 1.0)
{
    const std::vector<cv::Point2d> outline{{-70, -55}, {10, -55}, {10, -10}, {70, -10}, {70, 55},
                                           {-70, 55},  {-70, 20}, {-85, 20}, {-85, 0},  {-70, 0}};
    const double r = degrees * CV_PI / 180.0;
    auto turn = [&](cv::Point2d p) {
        // The live part turns by +degrees in the sense getRotationMatrix2D(-degrees) moves pixels.
        p *= scale;
        return cv::Point2d(centre.x + std::cos(r) * p.x - std::sin(r) * p.y,
                           centre.y + std::sin(r) * p.x + std::cos(r) * p.y);
    };
    constexpr int kShift = 4;  // sub-pixel drawing
    auto fixed = [&](cv::Point2d p) {
        const cv::Point2d q = turn(p);
        return cv::Point(cvRound(q.x * (1 << kShift)), cvRound(q.y * (1 << kShift)));
    };
    std::vector<cv::Point> poly;
    for (const cv::Point2d& p : outline)
        poly.push_back(fixed(p));
    cv::fillPoly(frame, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(190), cv::LINE_AA, kShift);
    cv::circle(frame, fixed({-30, 15}), cvRound(18 * scale * (1 << kShift)), cv::Scalar(45), cv::FILLED, cv::LINE_AA,
               kShift);
}

cv::Mat addNoise(cv::Mat frame, uint64 seed)
{
    cv::Mat noise(frame.size(), CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat wide;
    frame.convertTo(wide, CV_16SC1);
    cv::add(wide, noise, wide);
    wide.convertTo(frame, CV_8UC1);
    return frame;
}

// Fixed mould features around the ROI: blocks and holes of many greys.
void drawClutter(cv::Mat& frame, cv::Rect roi)
{
    cv::RNG rng(5);
    const cv::Rect keepOut(roi.x - 20, roi.y - 20, roi.width + 40, roi.height + 40);
    for (int k = 0; k < 60; ++k) {
        const cv::Rect r(rng.uniform(0, 600), rng.uniform(0, 440), rng.uniform(10, 80), rng.uniform(10, 80));
        if ((r & keepOut).empty())
            cv::rectangle(frame, r, cv::Scalar(rng.uniform(60, 250)), cv::FILLED);
    }
    for (int k = 0; k < 20; ++k) {
        const cv::Point p(rng.uniform(0, kFrame.width), rng.uniform(0, kFrame.height));
        const int radius = rng.uniform(5, 30);
        if ((cv::Rect(p.x - radius, p.y - radius, 2 * radius, 2 * radius) & keepOut).empty())
            cv::circle(frame, p, radius, cv::Scalar(rng.uniform(60, 250)), cv::FILLED);
    }
}

// The frame with the part moved by (tx, ty) and turned by degrees about the ROI centre.
cv::Mat frameWithPart(double tx, double ty, double degrees, uint64 seed, bool clutter = false,
                      const Placement& at = Placement())
{
    cv::Mat frame(kFrame, CV_8UC1, cv::Scalar(40));
    drawPart(frame, cv::Point2d(at.centre) + cv::Point2d(tx, ty), degrees, at.scale);
    if (clutter)
        drawClutter(frame, roiOf(at));
    return addNoise(frame, seed);
}

FindShape& built(FindShape& model, const cv::Mat& templateFrame, cv::Rect roi, int angleRange)
{
    const cv::Point centre(roi.x + roi.width / 2, roi.y + roi.height / 2);
    EXPECT_TRUE(model.CreateShape(templateFrame(roi).clone(), 0.0, 0, angleRange, centre.x, centre.y, false, 255,
                                  cv::Mat(roi.size(), CV_8UC1, cv::Scalar(255)), kAccuracy, kZoomLayers));
    return model;
}

cv::Rect searchArea(cv::Rect roi, int margin)
{
    return cv::Rect(roi.x - margin, roi.y - margin, roi.width + 2 * margin, roi.height + 2 * margin)
           & cv::Rect(0, 0, kFrame.width, kFrame.height);
}

// The shift the position correction must apply after turning about the
// centre: the part's centre moved by t, so d = -R(angle) t with R the
// rotation part of getRotationMatrix2D(centre, angle, 1).
cv::Point2d expectedShift(double tx, double ty, double degrees)
{
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(0, 0), degrees, 1.0);
    return -cv::Point2d(r.at<double>(0, 0) * tx + r.at<double>(0, 1) * ty,
                        r.at<double>(1, 0) * tx + r.at<double>(1, 1) * ty);
}

struct Found {
    bool ok = false;
    int dx = 0;
    int dy = 0;
    double angle = 0;
    double score = 0;
    // To the bit: a part is found at the same place on every processor.
    bool operator==(const Found& o) const
    {
        return ok == o.ok && dx == o.dx && dy == o.dy && angle == o.angle && score == o.score;
    }
};

std::ostream& operator<<(std::ostream& os, const Found& f)
{
    return os << (f.ok ? "found" : "not found") << " shift (" << f.dx << ", " << f.dy << ") angle "
              << testing::PrintToString(f.angle) << " score " << testing::PrintToString(f.score);
}

// The ctest entries run these tests once per vector form (QUARNEL_SIMD); every
// search is repeated on the plain form and must give the same bits.
template <class Search>
Found onThisAndThePlainForm(Search search)
{
    const Found here = search();
    simdpath::ScopedPath plain(simdpath::Path::Plain);
    const Found there = search();
    EXPECT_EQ(here, there) << "on the plain form";
    return here;
}

// Find as the position correction calls it, with the search origin told.
Found find(FindShape& model, const cv::Mat& live, cv::Rect search)
{
    return onThisAndThePlainForm([&] {
        Found f;
        cv::Mat crop = live(search).clone();
        model.SetSearchOrigin(search.x, search.y);
        int x = -1;
        int y = -1;
        f.ok = model.Find(crop, 0, &x, &y, &f.score, &f.angle);
        f.dx = x - search.x;
        f.dy = y - search.y;
        return f;
    });
}

// The same over gradients made once from the whole live frame, as the
// position correction shares them between the ROIs of a frame.
Found findInScene(const FindShape& model, const cv::Mat& live, cv::Rect search)
{
    return onThisAndThePlainForm([&] {
        FindShape::Scene frame;
        frame.Set(live, FindShape::kMaxLayers);
        Found f;
        int x = 0;
        int y = 0;
        f.ok = model.Find(frame, search, 0, &x, &y, &f.score, &f.angle);
        f.dx = x - search.x;
        f.dy = y - search.y;
        return f;
    });
}

// ---- shifts and turns ----

struct MoveRow {
    const char* name;
    double tx;
    double ty;
    double degrees;
    int angleRange;
    int margin;  // search margin around the ROI; large = the whole frame
    bool clutter;
    Placement at = Placement();
};

class FindShapeMoves : public ::testing::TestWithParam<MoveRow>
{
};

TEST_P(FindShapeMoves, FindsTheShiftAndTurnWithinAPixelAndHalfADegree)
{
    const MoveRow& row = GetParam();
    const cv::Rect roi = roiOf(row.at);
    FindShape model;
    built(model, frameWithPart(0, 0, 0, 1, row.clutter, row.at), roi, row.angleRange);
    ASSERT_TRUE(model.IsValid());

    const Found f = find(model, frameWithPart(row.tx, row.ty, row.degrees, 2, row.clutter, row.at),
                         searchArea(roi, row.margin));
    ASSERT_TRUE(f.ok);
    const cv::Point2d expected = expectedShift(row.tx, row.ty, row.degrees);
    EXPECT_NEAR(f.dx, expected.x, kPixelTolerance);
    EXPECT_NEAR(f.dy, expected.y, kPixelTolerance);
    EXPECT_NEAR(f.angle, row.degrees, kAngleTolerance);
    EXPECT_GT(f.score, 0.5);
}

// The same search over gradients made once from the whole live frame, as the
// position correction shares them between the ROIs of a frame.
TEST_P(FindShapeMoves, FindsTheSameOverGradientsSharedByTheWholeFrame)
{
    const MoveRow& row = GetParam();
    const cv::Rect roi = roiOf(row.at);
    FindShape model;
    built(model, frameWithPart(0, 0, 0, 1, row.clutter, row.at), roi, row.angleRange);
    ASSERT_TRUE(model.IsValid());

    const Found f = findInScene(model, frameWithPart(row.tx, row.ty, row.degrees, 2, row.clutter, row.at),
                                searchArea(roi, row.margin));
    ASSERT_TRUE(f.ok);
    const cv::Point2d expected = expectedShift(row.tx, row.ty, row.degrees);
    EXPECT_NEAR(f.dx, expected.x, kPixelTolerance);
    EXPECT_NEAR(f.dy, expected.y, kPixelTolerance);
    EXPECT_NEAR(f.angle, row.degrees, kAngleTolerance);
    EXPECT_GT(f.score, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FindShapeMoves,
    ::testing::Values(MoveRow{"unmoved", 0, 0, 0, 5, 32, false}, MoveRow{"right_10", 10, 0, 0, 5, 32, false},
                      MoveRow{"left_10_down_7", -10, 7, 0, 5, 32, false}, MoveRow{"up_10", 0, -10, 0, 5, 32, false},
                      MoveRow{"diagonal_10", 10, 10, 0, 5, 32, false},
                      MoveRow{"half_pixels", 3.5, -2.5, 0, 5, 32, false},
                      MoveRow{"turned_plus_5", 0, 0, 5, 5, 32, false},
                      MoveRow{"turned_minus_5", 0, 0, -5, 5, 32, false},
                      MoveRow{"turned_2_3", 0, 0, 2.3, 5, 32, false},
                      MoveRow{"moved_and_turned", -8, 6, 4, 5, 32, false},
                      MoveRow{"moved_and_turned_back", 7, -9, -3.5, 5, 32, false},
                      MoveRow{"no_angle_search", -6, 9, 0, 0, 32, false},
                      MoveRow{"wide_angle_search", 5, 5, 12, 30, 32, false},
                      MoveRow{"whole_frame", 10, -10, 5, 5, 8000, false},
                      MoveRow{"whole_frame_among_mould_features", -9, 8, -4, 5, 8000, true},
                      // The part beside the frame's edges: the search area and the
                      // pyramid's mirrored borders are cut by the frame.
                      MoveRow{"near_the_top_left_edge", -8, -6, 0, 5, 32, false, {{100, 80}, 1.0}},
                      MoveRow{"near_the_top_left_edge_turned", -6, -5, 3, 5, 32, true, {{100, 80}, 1.0}},
                      MoveRow{"near_the_bottom_right_edge_turned", 6, 5, -3, 5, 32, false, {{540, 405}, 1.0}},
                      MoveRow{"near_the_right_edge_whole_frame", 7, -4, 2, 5, 8000, true, {{545, 240}, 1.0}},
                      // Small templates: few pyramid levels and few edge points.
                      MoveRow{"small_template", 5, -4, 0, 5, 16, false, {kCentre, 0.3}},
                      MoveRow{"small_template_turned", -3, 2, 4, 5, 16, false, {kCentre, 0.3}},
                      MoveRow{"small_template_whole_frame", 9, 7, 0, 0, 8000, false, {kCentre, 0.3}},
                      MoveRow{"small_template_in_the_corner", -2, -1, 2, 5, 16, false, {{30, 24}, 0.3}},
                      MoveRow{"small_template_in_the_far_corner", 2, 1, -2, 5, 16, true, {{608, 455}, 0.3}}),
    [](const ::testing::TestParamInfo<MoveRow>& info) { return std::string(info.param.name); });

// ---- the position correction end to end ----

// Moves the live frame back with the engine's own transform and measures where
// the part then lies, by OpenCV's template matching within +/- 4 pixels.
cv::Point2d landedOffset(const cv::Mat& templateFrame, const cv::Mat& live, const Found& f)
{
    cv::Mat corrected;
    TransformImage(live.clone(), corrected, cv::Point(f.dx, f.dy), kCentre, f.angle);
    const int reach = 4;
    const cv::Rect inner(kRoi.x + reach, kRoi.y + reach, kRoi.width - 2 * reach, kRoi.height - 2 * reach);
    const cv::Rect around(inner.x - reach, inner.y - reach, inner.width + 2 * reach, inner.height + 2 * reach);
    cv::Mat r;
    cv::matchTemplate(corrected(around), templateFrame(inner), r, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(r, nullptr, nullptr, nullptr, &best);
    // Sub-pixel peak by a parabola in each direction.
    auto vertex = [](float a, float b, float c) { return 0.5 * (a - c) / (a - 2 * b + c); };
    double ox = best.x;
    double oy = best.y;
    if (best.x > 0 && best.x < r.cols - 1)
        ox += vertex(r.at<float>(best.y, best.x - 1), r.at<float>(best), r.at<float>(best.y, best.x + 1));
    if (best.y > 0 && best.y < r.rows - 1)
        oy += vertex(r.at<float>(best.y - 1, best.x), r.at<float>(best), r.at<float>(best.y + 1, best.x));
    return cv::Point2d(ox - reach, oy - reach);
}

struct LandRow {
    const char* name;
    double tx;
    double ty;
    double degrees;
    int margin;
};

class FindShapeCorrection : public ::testing::TestWithParam<LandRow>
{
};

TEST_P(FindShapeCorrection, TransformImageLandsThePartOnTheTemplate)
{
    const LandRow& row = GetParam();
    const cv::Mat templateFrame = frameWithPart(0, 0, 0, 1);
    const cv::Mat live = frameWithPart(row.tx, row.ty, row.degrees, 3);
    FindShape model;
    built(model, templateFrame, kRoi, 5);
    const Found f = find(model, live, searchArea(kRoi, row.margin));
    ASSERT_TRUE(f.ok);
    const cv::Point2d off = landedOffset(templateFrame, live, f);
    EXPECT_LE(std::hypot(off.x, off.y), kPixelTolerance) << off;
}

INSTANTIATE_TEST_SUITE_P(Rows, FindShapeCorrection,
                         ::testing::Values(LandRow{"shifted_by_a_few_pixels", 4, -3, 0, 32},
                                           LandRow{"shifted_10", -10, 10, 0, 32},
                                           LandRow{"shifted_and_turned", 6, 5, 4.5, 32},
                                           LandRow{"turned_back_whole_frame", -7, -4, -5, 8000}),
                         [](const ::testing::TestParamInfo<LandRow>& info) { return std::string(info.param.name); });

// A search area that is not centred on the ROI: the turn is corrected exactly
// only when the model knows where the area lies.
TEST(FindShape, OffCentreSearchAreaNeedsTheOrigin)
{
    const cv::Mat templateFrame = frameWithPart(0, 0, 0, 1);
    const cv::Mat live = frameWithPart(5, -4, 5, 4);
    FindShape model;
    built(model, templateFrame, kRoi, 5);
    const cv::Rect search(150, 100, 400, 300);

    const Found told = find(model, live, search);
    ASSERT_TRUE(told.ok);
    const cv::Point2d expected = expectedShift(5, -4, 5);
    EXPECT_NEAR(told.dx, expected.x, kPixelTolerance);
    EXPECT_NEAR(told.dy, expected.y, kPixelTolerance);

    // Told (0, 0) instead, the shift is off by R(angle) o - o for the origin o.
    cv::Mat crop = live(search).clone();
    model.SetSearchOrigin(0, 0);
    int x = 0;
    int y = 0;
    double score = 0;
    double angle = 0;
    ASSERT_TRUE(model.Find(crop, 0, &x, &y, &score, &angle));
    EXPECT_GT(std::hypot(x - search.x - expected.x, y - search.y - expected.y), 10.0);
}

// Searches of one frame run on several threads at once: each sees what it
// sees alone.
TEST(FindShape, ManyThreadsSearchOneSharedFrameAtOnce)
{
    const cv::Mat templateFrame = frameWithPart(0, 0, 0, 1, true);
    const cv::Rect rois[] = {kRoi, cv::Rect(kRoi.x + 20, kRoi.y + 10, 120, 100), cv::Rect(kRoi.x, kRoi.y, 100, 150),
                             cv::Rect(kRoi.x + 60, kRoi.y + 40, 110, 100)};
    std::vector<FindShape> models(std::size(rois));
    for (size_t i = 0; i < models.size(); ++i)
        built(models[i], templateFrame, rois[i], 5);
    FindShape::Scene frame;
    frame.Set(frameWithPart(-6, 4, 3, 2, true), FindShape::kMaxLayers);

    struct Result {
        bool ok = false;
        int x = 0;
        int y = 0;
        double angle = 0;
        bool operator==(const Result& o) const { return ok == o.ok && x == o.x && y == o.y && angle == o.angle; }
    };
    auto search = [&](size_t i) {
        Result r;
        double score = 0;
        r.ok = models[i].Find(frame, searchArea(rois[i], 32), 0, &r.x, &r.y, &score, &r.angle);
        return r;
    };
    std::vector<Result> alone;
    for (size_t i = 0; i < models.size(); ++i) {
        alone.push_back(search(i));
        EXPECT_TRUE(alone.back().ok) << "roi " << i;
    }
    std::vector<std::vector<Result>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t i = 0; i < models.size(); ++i)
                    seen[t].push_back(search((i + t) % models.size()));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        for (size_t k = 0; k < seen[t].size(); ++k)
            EXPECT_TRUE(seen[t][k] == alone[(k % models.size() + t) % models.size()]) << "thread " << t << " search " << k;
    }
}

// A part that only moved gives no turn at all, so that the correction is a
// plain shift; one turned by little more than the noise keeps its turn.
TEST(FindShape, APartThatOnlyMovedIsNotTurned)
{
    FindShape model;
    built(model, frameWithPart(0, 0, 0, 1), kRoi, 5);
    for (const cv::Point shift : {cv::Point(0, 0), cv::Point(4, -3), cv::Point(-9, 6)}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const Found f = find(model, frameWithPart(shift.x, shift.y, 0, 1), searchArea(kRoi, 32));
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.angle, 0.0);
        EXPECT_EQ(f.dx, -shift.x);
        EXPECT_EQ(f.dy, -shift.y);
    }
    const Found turned = find(model, frameWithPart(0, 0, 0.6, 1), searchArea(kRoi, 32));
    ASSERT_TRUE(turned.ok);
    EXPECT_NEAR(turned.angle, 0.6, 0.15);
}

// ---- one switch of the vector forms ----

// The library's loops take the forms a test restricts here, or the
// comparisons with the plain form above would compare a form with itself.
TEST(FindShape, TheLibrarySharesTheProcessWideSwitchOfTheVectorForms)
{
    void* library = dlopen("libVENSKV.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(dlsym(library, "_ZZN8simdpath6detail5limitEvE5value"), static_cast<void*>(&simdpath::detail::limit()));
    dlclose(library);
}

// ---- what is not there is not found ----

TEST(FindShape, PlainSearchAreaFindsNothingAndWritesNothing)
{
    FindShape model;
    built(model, frameWithPart(0, 0, 0, 1), kRoi, 5);
    cv::Mat plain = addNoise(cv::Mat(searchArea(kRoi, 32).size(), CV_8UC1, cv::Scalar(40)), 5);
    int x = -7;
    int y = -7;
    double score = -7;
    double angle = -7;
    EXPECT_FALSE(model.Find(plain, 0, &x, &y, &score, &angle));
    cv::Mat tiny = frameWithPart(0, 0, 0, 1)(cv::Rect(kCentre.x - 2, kCentre.y - 2, 4, 4)).clone();
    EXPECT_FALSE(model.Find(tiny, 0, &x, &y, &score, &angle));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    EXPECT_EQ(angle, -7);
    EXPECT_EQ(score, -7);
}

TEST(FindShape, InvertedPartDoesNotMatchUnlessPolarityIsIgnored)
{
    const cv::Mat templateFrame = frameWithPart(0, 0, 0, 1);
    cv::Mat inverted = 255 - frameWithPart(4, 4, 0, 6);
    const cv::Rect search = searchArea(kRoi, 32);

    FindShape strict;
    built(strict, templateFrame, kRoi, 5);
    EXPECT_FALSE(find(strict, inverted, search).ok);

    FindShape lenient;
    ASSERT_TRUE(lenient.CreateShape(templateFrame(kRoi).clone(), 0.0, 0, 5, kCentre.x, kCentre.y, true, 255,
                                    cv::Mat(kRoi.size(), CV_8UC1, cv::Scalar(255)), kAccuracy, kZoomLayers));
    const Found f = find(lenient, inverted, search);
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(f.dx, -4, kPixelTolerance);
    EXPECT_NEAR(f.dy, -4, kPixelTolerance);
}

TEST(FindShape, OnlyTheMaskedShapeIsModelled)
{
    // The mask leaves out everything but the plain middle of the part: no edges, no model.
    const cv::Mat templateFrame = frameWithPart(0, 0, 0, 1);
    cv::Mat mask = cv::Mat::zeros(kRoi.size(), CV_8UC1);
    mask(cv::Rect(100, 70, 20, 20)).setTo(255);
    FindShape model;
    EXPECT_FALSE(model.CreateShape(templateFrame(kRoi).clone(), 0.0, 0, 5, kCentre.x, kCentre.y, false, 255, mask,
                                   kAccuracy, kZoomLayers));
    EXPECT_FALSE(model.IsValid());
    // With another mask value the rest of the ROI is the shape.
    EXPECT_TRUE(model.CreateShape(templateFrame(kRoi).clone(), 0.0, 0, 5, kCentre.x, kCentre.y, false, 0, mask,
                                  kAccuracy, kZoomLayers));
}

TEST(FindShape, NeverBuiltOrPlainModelIsNotValid)
{
    FindShape model;
    EXPECT_FALSE(model.IsValid());
    cv::Mat image = frameWithPart(0, 0, 0, 1);
    int x = 0;
    int y = 0;
    double score = 0;
    double angle = 0;
    EXPECT_FALSE(model.Find(image, 0, &x, &y, &score, &angle));

    const cv::Mat plain(kRoi.size(), CV_8UC1, cv::Scalar(90));
    EXPECT_FALSE(model.CreateShape(plain, 0.0, 0, 5, kCentre.x, kCentre.y, false, 255, cv::Mat(), kAccuracy,
                                   kZoomLayers));
    EXPECT_FALSE(model.IsValid());
    EXPECT_FALSE(model.CreateShape(image(kRoi).clone(), 0.0, 0, 5, kCentre.x, kCentre.y, false, 255,
                                   cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), kAccuracy, kZoomLayers));
    EXPECT_TRUE(model.CreateShape(image(kRoi).clone(), 0.0, 0, 5, kCentre.x, kCentre.y, false, 255, cv::Mat(),
                                  kAccuracy, kZoomLayers));
    model.Clear();
    EXPECT_FALSE(model.IsValid());
}

}  // namespace
