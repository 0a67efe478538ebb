#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "surf.h"

namespace {

template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    return os << row.name;
}

// What the engine passes: AddTemp(crop, 1, 50, minimum score), Train(0, 0, 0, 0).
constexpr int kTolerance = 50;
constexpr int kMinScore = 80;
// The noise floor lifts the score of crops with a grey standard deviation of
// 70 or more by at most 2 points over plain normalised cross-correlation.
constexpr double kReferenceTolerance = 2.0;

cv::Mat uniformNoise(cv::Size size, int low, int high, uint64 seed)
{
    cv::Mat m(size, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

cv::Mat perturbed(const cv::Mat& base, int spread, uint64 seed)
{
    cv::Mat offset(base.size(), CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(offset, cv::RNG::UNIFORM, -spread, spread + 1);
    cv::Mat wide;
    base.convertTo(wide, CV_16SC1);
    cv::add(wide, offset, wide);
    cv::Mat out;
    wide.convertTo(out, CV_8UC1);
    return out;
}

// Blocks of random grey: corners for keypoints, large areas for correlation.
cv::Mat blocks(cv::Size size, int count, uint64 seed)
{
    cv::RNG rng(seed);
    cv::Mat m(size, CV_8UC1, cv::Scalar(90));
    for (int i = 0; i < count; ++i) {
        const int w = rng.uniform(6, std::max(7, size.width / 4));
        const int h = rng.uniform(6, std::max(7, size.height / 4));
        const cv::Rect r(rng.uniform(0, size.width - 4), rng.uniform(0, size.height - 4), w, h);
        m(r & cv::Rect(0, 0, size.width, size.height)).setTo(rng.uniform(0, 200));
    }
    return m;
}

cv::Mat all(cv::Size size)
{
    return cv::Mat(size, CV_8UC1, cv::Scalar(255));
}

// 100 x OpenCV's masked normalised cross-correlation about the means, below 0 as 0.
double referenceScore(const cv::Mat& live, const cv::Mat& templ, const cv::Mat& mask)
{
    cv::Mat r;
    // OpenCV 4.6 rewrites an 8-bit mask to 0/1 in place: hand it a copy.
    cv::matchTemplate(live, templ, r, cv::TM_CCOEFF_NORMED, mask.clone());
    return std::max(0.0, 100.0 * r.at<float>(0, 0));
}

cv::Mat referenceDiff(const cv::Mat& live, const cv::Mat& templ, const cv::Mat& mask)
{
    cv::Mat diff;
    cv::absdiff(live, templ, diff);
    cv::threshold(diff, diff, kTolerance, 255, cv::THRESH_BINARY);
    return diff & mask;
}

int differentPixels(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return -1;
    return cv::countNonZero(a != b);
}

void train(SURF& model, const std::vector<cv::Mat>& templates, const cv::Mat& mask, int useKeypoints = 1,
           int minScore = kMinScore)
{
    ASSERT_TRUE(model.Create(templates[0].cols, templates[0].rows, mask.clone()));
    for (const cv::Mat& t : templates)
        ASSERT_TRUE(model.AddTemp(t.clone(), useKeypoints, kTolerance, minScore));
    ASSERT_TRUE(model.Train(0, 0, 0, 0));
}

// ---- the score and mask on the cases the station meets ----

struct CropRow {
    const char* name;
    std::function<cv::Mat()> templ;
    std::function<cv::Mat()> live;
    double atLeast;
    double below;
    cv::Rect part;  // pixels the difference mask must mark in full
};

class SurfCrops : public ::testing::TestWithParam<CropRow>
{
};

TEST_P(SurfCrops, ScoreAndDifferenceMask)
{
    const CropRow& row = GetParam();
    const cv::Mat templ = row.templ();
    cv::Mat live = row.live();
    SURF model;
    train(model, {templ}, all(templ.size()));
    cv::Mat diff;
    const float score = model.Match(live, diff);
    EXPECT_GE(score, row.atLeast);
    EXPECT_LT(score, row.below);
    EXPECT_EQ(differentPixels(diff, referenceDiff(live, templ, all(templ.size()))), 0);
    if (!row.part.empty()) {
        EXPECT_EQ(cv::countNonZero(diff(row.part)), row.part.area());
    } else if (row.atLeast >= 100) {
        EXPECT_EQ(cv::countNonZero(diff), 0);
    }
}

cv::Mat withPart(cv::Mat crop, cv::Rect part, int grey)
{
    crop(part).setTo(grey);
    return crop;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SurfCrops,
    ::testing::Values(
        CropRow{"identical_16x16", [] { return uniformNoise({16, 16}, 0, 256, 1); },
                [] { return uniformNoise({16, 16}, 0, 256, 1); }, 100, 101, {}},
        CropRow{"identical_80x80", [] { return blocks({80, 80}, 30, 2); }, [] { return blocks({80, 80}, 30, 2); }, 100,
                101, {}},
        CropRow{"identical_plain", [] { return cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)); },
                [] { return cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)); }, 100, 101, {}},
        CropRow{"identical_8x8", [] { return uniformNoise({8, 8}, 0, 256, 3); },
                [] { return uniformNoise({8, 8}, 0, 256, 3); }, 100, 101, {}},
        CropRow{"plain_with_camera_noise", [] { return perturbed(cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)), 4, 4); },
                [] { return perturbed(cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)), 4, 5); }, 90, 100, {}},
        CropRow{"textured_with_camera_noise", [] { return blocks({80, 80}, 30, 6); },
                [] { return perturbed(blocks({80, 80}, 30, 6), 4, 7); }, 98, 100, {}},
        CropRow{"stuck_part_on_plain", [] { return perturbed(cv::Mat(40, 40, CV_8UC1, cv::Scalar(100)), 4, 8); },
                [] { return withPart(perturbed(cv::Mat(40, 40, CV_8UC1, cv::Scalar(100)), 4, 9), {12, 10, 10, 8}, 230); }, 0, 80,
                {12, 10, 10, 8}},
        CropRow{"stuck_part_on_texture", [] { return blocks({80, 80}, 30, 10); },
                [] { return withPart(blocks({80, 80}, 30, 10), {20, 30, 24, 16}, 255); }, 0, 80, {20, 30, 24, 16}},
        CropRow{"dark_part_on_bright_cavity", [] { return perturbed(cv::Mat(48, 48, CV_8UC1, cv::Scalar(200)), 4, 11); },
                [] { return withPart(perturbed(cv::Mat(48, 48, CV_8UC1, cv::Scalar(200)), 4, 12), {5, 30, 18, 10}, 20); }, 0, 80,
                {5, 30, 18, 10}}),
    [](const ::testing::TestParamInfo<CropRow>& info) { return std::string(info.param.name); });

// ---- against OpenCV's masked normalised cross-correlation ----

struct ReferenceRow {
    const char* name;
    std::function<cv::Mat()> live;  // of the 64 x 48 template uniformNoise(seed 100)
    bool halfMask;
};

class SurfReference : public ::testing::TestWithParam<ReferenceRow>
{
};

TEST_P(SurfReference, ScoreIsOneHundredTimesTheMaskedCorrelation)
{
    const ReferenceRow& row = GetParam();
    const cv::Size size(64, 48);
    const cv::Mat templ = uniformNoise(size, 0, 256, 100);
    cv::Mat mask = all(size);
    if (row.halfMask)
        mask(cv::Rect(0, 0, 32, 48)).setTo(0);
    cv::Mat live = row.live();

    SURF model;
    train(model, {templ}, mask, 0);
    cv::Mat diff;
    const double score = model.Match(live, diff);
    EXPECT_NEAR(score, referenceScore(live, templ, mask), kReferenceTolerance);
    EXPECT_EQ(differentPixels(diff, referenceDiff(live, templ, mask)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SurfReference,
    ::testing::Values(
        ReferenceRow{"light_noise", [] { return perturbed(uniformNoise({64, 48}, 0, 256, 100), 20, 101); }, false},
        ReferenceRow{"heavy_noise", [] { return perturbed(uniformNoise({64, 48}, 0, 256, 100), 120, 102); }, false},
        ReferenceRow{"unrelated", [] { return uniformNoise({64, 48}, 0, 256, 103); }, false},
        ReferenceRow{"inverted", [] { return cv::Mat(255 - uniformNoise({64, 48}, 0, 256, 100)); }, false},
        ReferenceRow{"brighter_and_flatter",
                     [] {
                         cv::Mat m;
                         uniformNoise({64, 48}, 0, 256, 100).convertTo(m, CV_8UC1, 0.5, 100);
                         return m;
                     },
                     false},
        ReferenceRow{"changed_where_masked_out",
                     [] {
                         cv::Mat m = uniformNoise({64, 48}, 0, 256, 100);
                         m(cv::Rect(0, 0, 32, 48)).setTo(0);
                         return m;
                     },
                     true},
        ReferenceRow{"half_mask_heavy_noise", [] { return perturbed(uniformNoise({64, 48}, 0, 256, 100), 120, 104); },
                     true}),
    [](const ::testing::TestParamInfo<ReferenceRow>& info) { return std::string(info.param.name); });

TEST(Surf, BestTemplateGivesTheScoreAndTheMask)
{
    const cv::Size size(48, 48);
    const cv::Mat first = uniformNoise(size, 0, 256, 200);
    const cv::Mat second = uniformNoise(size, 0, 256, 201);
    cv::Mat live = perturbed(second, 60, 202);
    SURF model;
    train(model, {first, second}, all(size), 0);
    cv::Mat diff;
    const double score = model.Match(live, diff);
    EXPECT_NEAR(score, referenceScore(live, second, all(size)), kReferenceTolerance);
    EXPECT_GT(score, referenceScore(live, first, all(size)) + 50);
    EXPECT_EQ(differentPixels(diff, referenceDiff(live, second, all(size))), 0);
    EXPECT_GT(cv::countNonZero(diff), 0);
}

// ---- the keypoint comparison ----

struct Shifted {
    cv::Mat templ;
    cv::Mat live;
};

// The same scene with the part three pixels right and two down.
Shifted shiftedScene()
{
    const cv::Mat scene = blocks({200, 200}, 120, 300);
    return Shifted{scene(cv::Rect(50, 50, 96, 96)).clone(), scene(cv::Rect(47, 48, 96, 96)).clone()};
}

TEST(Surf, KeypointsLiftAShiftedCropThatCorrelationAloneMarksDown)
{
    const Shifted s = shiftedScene();
    const double direct = referenceScore(s.live, s.templ, all(s.templ.size()));
    ASSERT_LT(direct, 90);

    SURF plain;
    train(plain, {s.templ}, all(s.templ.size()), 0, 95);
    cv::Mat diff;
    cv::Mat live = s.live.clone();
    EXPECT_NEAR(plain.Match(live, diff), direct, kReferenceTolerance);

    SURF withKeypoints;
    train(withKeypoints, {s.templ}, all(s.templ.size()), 1, 95);
    const double aligned = withKeypoints.Match(live, diff);
    EXPECT_GE(aligned, 95);
    // The mask compares with the template laid onto the crop: nothing differs.
    EXPECT_LT(cv::countNonZero(diff), 20);

    // Below the minimum score only: above it the crop's score is the plain one.
    SURF lowMinimum;
    train(lowMinimum, {s.templ}, all(s.templ.size()), 1, int(direct) - 5);
    EXPECT_NEAR(lowMinimum.Match(live, diff), direct, kReferenceTolerance);
}

TEST(Surf, KeypointsDoNotHideAStuckPart)
{
    const Shifted s = shiftedScene();
    cv::Mat live = s.live.clone();
    const cv::Rect part(30, 36, 30, 22);
    live(part).setTo(255);
    SURF model;
    train(model, {s.templ}, all(s.templ.size()), 1, 95);
    cv::Mat diff;
    EXPECT_LT(model.Match(live, diff), 80);
    EXPECT_GT(cv::countNonZero(diff(part)), part.area() * 3 / 4);
}

// A 160-pixel ROI with four templates: the scores and difference masks of a
// crop that passes on the correlation, one with a stuck part and one moved
// by a few pixels (both take the keypoint comparison), pinned to the values
// this model gives, so a faster comparison cannot change them unseen (a
// failing crop's score may move by at most 0.5 with its verdict kept; the
// generated table in surf_table_test.cpp holds that over many more crops).
struct PinnedRow {
    const char* name;
    float score;
    int marked;        // pixels of the difference mask
    long long moment;  // sum of (x + 160 y) over them: where they are
};

class SurfPinned : public ::testing::TestWithParam<PinnedRow>
{
};

TEST_P(SurfPinned, ScoreAndMaskStayAsTheyWere)
{
    const PinnedRow& row = GetParam();
    constexpr int kSide = 160;
    const cv::Mat scene = blocks({kSide + 40, kSide + 40}, 150, 500);
    const cv::Rect at(20, 20, kSide, kSide);
    std::vector<cv::Mat> templates;
    for (uint64 seed = 510; seed < 514; ++seed)
        templates.push_back(perturbed(scene, 4, seed)(at).clone());
    cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8UC1);
    cv::ellipse(mask, cv::Point(kSide / 2, kSide / 2), cv::Size(kSide / 2 - 1, kSide / 2 - 1), 0, 0, 360,
                cv::Scalar(255), cv::FILLED);
    SURF model;
    train(model, templates, mask);

    const std::string name = row.name;
    cv::Mat live;
    if (name == "passing") {
        live = perturbed(scene, 4, 520)(at).clone();
    } else if (name == "stuck_part") {
        live = perturbed(scene, 4, 521)(at).clone();
        live(cv::Rect(50, 60, 60, 45)).setTo(250);
    } else {
        live = perturbed(scene, 4, 522)(at + cv::Point(-7, 5)).clone();
    }
    cv::Mat diff;
    const float score = model.Match(live, diff);
    long long moment = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            moment += diff.at<uchar>(y, x) ? x + kSide * y : 0;
    EXPECT_EQ(score, row.score);
    EXPECT_EQ(cv::countNonZero(diff), row.marked);
    EXPECT_EQ(moment, row.moment);
}

INSTANTIATE_TEST_SUITE_P(Surf, SurfPinned,
                         ::testing::Values(PinnedRow{"passing", 99.794754f, 0, 0},
                                           // 70.49 on the correlation; the closest template laid on
                                           // shows the part where it was (70.59 when every template
                                           // was laid on by keypoints of three levels)
                                           PinnedRow{"stuck_part", 70.4930267f, 2662, 35228375},
                                           // 56.21 on the correlation
                                           PinnedRow{"moved", 99.6506042f, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten templates as a station keeps them, and crops that take each road of the
// keypoint comparison: lifted by a shift, a turn or a long shift, left below
// the minimum with a stuck part, with and without a shift. The scores, masks
// and the verdict the engine draws from them (the score cut to a whole number
// against the minimum) pinned to what this model has always given.
struct PinnedSceneRow {
    const char* name;
    float score;
    int marked;
    long long moment;
    bool ok;  // at minimum score 80
};

class SurfPinnedScenes : public ::testing::TestWithParam<PinnedSceneRow>
{
};

TEST_P(SurfPinnedScenes, ScoreMaskAndVerdictStayAsTheyWere)
{
    const PinnedSceneRow& row = GetParam();
    constexpr int kSide = 160;
    const cv::Mat scene = blocks({kSide + 40, kSide + 40}, 150, 500);
    const cv::Rect at(20, 20, kSide, kSide);
    std::vector<cv::Mat> templates;
    for (uint64 seed = 600; seed < 610; ++seed)
        templates.push_back(perturbed(scene, 4, seed)(at).clone());
    cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8UC1);
    cv::ellipse(mask, cv::Point(kSide / 2, kSide / 2), cv::Size(kSide / 2 - 1, kSide / 2 - 1), 0, 0, 360,
                cv::Scalar(255), cv::FILLED);
    SURF model;
    train(model, templates, mask);

    const std::string name = row.name;
    cv::Mat live;
    if (name == "passing") {
        live = perturbed(scene, 4, 620)(at).clone();
    } else if (name == "stuck_part") {
        live = perturbed(scene, 4, 621)(at).clone();
        live(cv::Rect(40, 70, 50, 40)).setTo(245);
    } else if (name == "moved") {
        live = perturbed(scene, 4, 622)(at + cv::Point(9, -6)).clone();
    } else if (name == "moved_and_turned") {
        cv::Mat turned;
        cv::warpAffine(perturbed(scene, 4, 623), turned, cv::getRotationMatrix2D(cv::Point2f(100, 100), 4.0, 1.0),
                       scene.size());
        live = turned(at + cv::Point(3, 4)).clone();
    } else if (name == "moved_far") {
        live = perturbed(scene, 4, 624)(at + cv::Point(-18, 15)).clone();
    } else {
        live = perturbed(scene, 4, 625)(at + cv::Point(-6, 5)).clone();
        live(cv::Rect(50, 40, 60, 60)).setTo(250);
    }
    cv::Mat diff;
    const float score = model.Match(live, diff);
    long long moment = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            moment += diff.at<uchar>(y, x) ? x + kSide * y : 0;
    EXPECT_EQ(score, row.score);
    EXPECT_EQ(cv::countNonZero(diff), row.marked);
    EXPECT_EQ(moment, row.moment);
    EXPECT_EQ(int(score) >= kMinScore, row.ok);
}

INSTANTIATE_TEST_SUITE_P(Surf, SurfPinnedScenes,
                         ::testing::Values(PinnedSceneRow{"passing", 99.7961884f, 0, 0, true},
                                           // 78.27 on the correlation (78.29 with keypoints of three levels)
                                           PinnedSceneRow{"stuck_part", 78.2857437f, 2000, 28769000, false},
                                           // 49.99 on the correlation
                                           PinnedSceneRow{"moved", 99.7505417f, 0, 0, true},
                                           // 65.14 on the correlation
                                           PinnedSceneRow{"moved_and_turned", 99.7163239f, 14, 302442, true},
                                           // 24.01 on the correlation
                                           PinnedSceneRow{"moved_far", 99.7052689f, 0, 0, true},
                                           // 29.71 on the correlation
                                           PinnedSceneRow{"stuck_and_moved", 54.9894676f, 3573, 40154270, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- life cycle and bad input ----

TEST(Surf, ValidOnlyWithATemplateAndComparedPixels)
{
    const cv::Mat templ = uniformNoise(cv::Size(16, 16), 0, 256, 400);
    cv::Mat live = templ.clone();
    cv::Mat diff;

    SURF model;
    EXPECT_FALSE(model.IsValid());
    EXPECT_FALSE(model.AddTemp(templ.clone(), 1, kTolerance, kMinScore));
    EXPECT_FALSE(model.Create(16, -1, cv::Mat()));
    ASSERT_TRUE(model.Create(16, 16, cv::Mat()));
    EXPECT_FALSE(model.Train(0, 0, 0, 0));  // no template
    EXPECT_EQ(model.Match(live, diff), 0.0f);
    EXPECT_EQ(diff.size(), templ.size());
    EXPECT_EQ(cv::countNonZero(diff), 0);
    EXPECT_FALSE(model.AddTemp(cv::Mat(15, 16, CV_8UC1, cv::Scalar(0)), 1, kTolerance, kMinScore));
    ASSERT_TRUE(model.AddTemp(templ.clone(), 1, kTolerance, kMinScore));
    ASSERT_TRUE(model.Train(0, 0, 0, 0));
    EXPECT_TRUE(model.IsValid());
    EXPECT_EQ(model.Match(live, diff), 100.0f);
    cv::Mat other(17, 16, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(model.Match(other, diff), 0.0f);
    EXPECT_EQ(diff.size(), other.size());
    model.Clear();
    EXPECT_FALSE(model.IsValid());
    EXPECT_EQ(model.Match(live, diff), 0.0f);

    // Every pixel ignored: nothing to compare, so no model (the engine reports 0).
    SURF ignored;
    ASSERT_TRUE(ignored.Create(16, 16, cv::Mat::zeros(16, 16, CV_8UC1)));
    ASSERT_TRUE(ignored.AddTemp(templ.clone(), 1, kTolerance, kMinScore));
    EXPECT_FALSE(ignored.Train(0, 0, 0, 0));
    EXPECT_FALSE(ignored.IsValid());
}

}  // namespace
