/*
 * Checks GrayMatch, a per-pixel grey-level comparison of a crop against trained templates, against
 * reference masks built from plain OpenCV calls. The helpers make seeded noise, perturbed copies
 * and masks, and compute the expected defects: absdiff plus threshold for one template, and the
 * min/max envelope for several. Every test follows the order the model needs: Create with size,
 * mask and edge setting, AddTemp for each template, Train, then Match, whose 0/255 defect mask is
 * compared pixel for pixel with the reference.
 */
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graymatch.h"

namespace {

// Table rows print as their names in failure messages.
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    // The decltype(row.name, os) return type lets this overload apply only to types with a name
    // member, so gtest prints a row's name instead of its raw bytes.
    return os << row.name;
}

constexpr int kEdgeLow = 100;  // the Canny thresholds the engine passes
constexpr int kEdgeHigh = 150;

// Seeded, so each run sees the same image; UNIFORM fill draws integers from [low, high), so 0 and
// 256 cover every byte value.
cv::Mat uniformNoise(cv::Size size, int low, int high, uint64 seed)
{
    cv::Mat m(size, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

// base + a signed random offset in [-spread, spread], saturated.
cv::Mat perturbed(const cv::Mat& base, int spread, uint64 seed)
{
    // The offset is 16-bit signed so negative values and sums above 255 survive until the final
    // conversion to 8 bits saturates them: base 250 plus offset 20 gives 270, which becomes 255.
    // The upper bound spread + 1 is exclusive, so +spread itself is reachable.
    cv::Mat offset(base.size(), CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(offset, cv::RNG::UNIFORM, -spread, spread + 1);
    cv::Mat wide;
    base.convertTo(wide, CV_16SC1);
    cv::Mat out;
    cv::add(wide, offset, wide);
    wide.convertTo(out, CV_8UC1);
    return out;
}

cv::Mat discMask(cv::Size size)
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    // The radius is two fifths of the shorter side, so for 64x48 it is 96 / 5 = 19 pixels and the
    // corners stay outside the mask.
    cv::circle(mask, cv::Point(size.width / 2, size.height / 2), std::min(size.width, size.height) * 2 / 5,
               cv::Scalar(255), cv::FILLED);
    return mask;
}

// Reference for one template: absdiff plus threshold, inside the mask.
cv::Mat differsFrom(const cv::Mat& templ, const cv::Mat& live, int margin, const cv::Mat& mask)
{
    cv::Mat diff;
    cv::absdiff(live, templ, diff);
    // THRESH_BINARY keeps only differences strictly greater than margin, so a difference equal to
    // the margin is not a defect.
    cv::threshold(diff, diff, margin, 255, cv::THRESH_BINARY);
    return diff & mask;
}

// Reference for several templates: how far a pixel lies above the brightest
// or below the darkest template, by saturating subtraction.
cv::Mat leavesEnvelope(const std::vector<cv::Mat>& templates, const cv::Mat& live, int margin)
{
    // Both start from the first template so the min and max need no neutral value; templates must
    // not be empty.
    cv::Mat darkest = templates[0].clone();
    cv::Mat brightest = templates[0].clone();
    for (const cv::Mat& t : templates) {
        cv::min(darkest, t, darkest);
        cv::max(brightest, t, brightest);
    }
    cv::Mat above;
    cv::Mat below;
    // 8-bit subtract saturates at 0, so a live pixel below the brightest template gives 0 rather
    // than a negative value; with templates 100 and 120 and live 171, above is 51, below is 0, and
    // 51 > 50 marks it.
    cv::subtract(live, brightest, above);
    cv::subtract(darkest, live, below);
    return (above > margin) | (below > margin);
}

int differentPixels(const cv::Mat& a, const cv::Mat& b)
{
    // A mismatch returns -1 so an EXPECT_EQ against 0 fails instead of comparing unlike matrices.
    if (a.size() != b.size() || a.type() != b.type())
        return -1;
    return cv::countNonZero(a != b);
}

GrayMatch& trained(GrayMatch& model, const std::vector<cv::Mat>& templates, const cv::Mat& mask, int ignoreEdges,
                   int sensitivity, int diffAmpl)
{
    // The model size comes from the first template, so callers must pass at least one.
    EXPECT_TRUE(model.Create(templates[0].cols, templates[0].rows, mask, ignoreEdges));
    for (const cv::Mat& t : templates)
        EXPECT_TRUE(model.AddTemp(t));
    EXPECT_TRUE(model.Train(sensitivity, diffAmpl, kEdgeLow, kEdgeHigh));
    return model;
}

// ---- one template against absdiff plus threshold ----

struct MarginRow {
    const char* name;
    int sensitivity;
    int diffAmpl;
    int margin;  // worked out by hand: (1 + (255 - s) * 60 / 255) / (1 + a)
};

class GrayMatchMargin : public ::testing::TestWithParam<MarginRow>
{
};

TEST_P(GrayMatchMargin, MarksExactlyThePixelsAbsdiffAndThresholdMark)
{
    const MarginRow& row = GetParam();
    const cv::Size size(64, 48);
    // Full-range noise with a ±80 perturbation puts differences both below and above every margin
    // in the table, which the two bounds checks below confirm.
    const cv::Mat templ = uniformNoise(size, 0, 256, 11);
    const cv::Mat live = perturbed(templ, 80, 12);
    const cv::Mat mask = discMask(size);

    // For the default row the formula gives (1 + 210 * 60 / 255) / 1 = 1 + 49 = 50 in integer
    // arithmetic.
    EXPECT_EQ(GrayMatch::Margin(row.sensitivity, row.diffAmpl), row.margin);
    GrayMatch model;
    trained(model, {templ}, mask, 0, row.sensitivity, row.diffAmpl);
    cv::Mat defects;
    EXPECT_TRUE(model.Match(live, defects));

    const cv::Mat expected = differsFrom(templ, live, row.margin, mask);
    EXPECT_GT(cv::countNonZero(expected), 0);
    // Even at margin 0 some masked pixels stay unmarked, since pixels with a zero offset equal the
    // template.
    EXPECT_LT(cv::countNonZero(expected), cv::countNonZero(mask));
    EXPECT_EQ(differentPixels(defects, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GrayMatchMargin,
    ::testing::Values(MarginRow{"sensitivity_0", 0, 0, 61}, MarginRow{"default_sensitivity_45", 45, 0, 50},
                      MarginRow{"sensitivity_200", 200, 0, 13}, MarginRow{"sensitivity_255", 255, 0, 1},
                      MarginRow{"amplified_five_times", 45, 4, 10}, MarginRow{"amplified_twice", 200, 1, 6},
                      MarginRow{"above_range_clamps", 300, 9, 0}, MarginRow{"below_range_clamps", -5, -1, 61}),
    [](const ::testing::TestParamInfo<MarginRow>& info) { return std::string(info.param.name); });

// ---- several templates ----

TEST(GrayMatch, SeveralTemplatesFormAnEnvelope)
{
    const cv::Size size(80, 60);
    // Base values 30 to 225 keep the ±20 template perturbations from saturating, so the templates
    // really differ per pixel while the ±90 live crop often leaves their range.
    const cv::Mat base = uniformNoise(size, 30, 226, 21);
    const std::vector<cv::Mat> templates{perturbed(base, 20, 22), perturbed(base, 20, 23), perturbed(base, 20, 24)};
    const cv::Mat live = perturbed(base, 90, 25);

    GrayMatch model;
    // Sensitivity 45 without amplification gives margin 50, the value the reference uses; the
    // empty mask compares the whole frame, as the reference does.
    trained(model, templates, cv::Mat(), 0, 45, 0);
    cv::Mat defects;
    model.Match(live, defects);

    const cv::Mat expected = leavesEnvelope(templates, live, 50);
    EXPECT_GT(cv::countNonZero(expected), 0);
    EXPECT_EQ(differentPixels(defects, expected), 0);
    // The envelope is wider than any one template: fewer pixels leave it than
    // differ from the first template alone.
    EXPECT_LT(cv::countNonZero(expected), cv::countNonZero(differsFrom(templates[0], live, 50, cv::Mat(size, CV_8UC1, cv::Scalar(255)))));
}

TEST(GrayMatch, MarginBoundaryIsExclusive)
{
    // Templates 100 and 120; margin 50: 50 and 170 stay clean, 49 and 171 are marked.
    const cv::Size size(4, 1);
    GrayMatch model;
    trained(model, {cv::Mat(size, CV_8UC1, cv::Scalar(100)), cv::Mat(size, CV_8UC1, cv::Scalar(120))}, cv::Mat(), 0, 45, 0);
    const cv::Mat live = (cv::Mat_<uchar>(1, 4) << 50, 49, 170, 171);
    cv::Mat defects;
    model.Match(live, defects);
    EXPECT_EQ(differentPixels(defects, (cv::Mat_<uchar>(1, 4) << 0, 255, 0, 255)), 0);
}

// ---- hand-made frames, one defect each ----

struct Cavity {
    std::vector<cv::Mat> templates;
    cv::Mat clean;
    cv::Mat withPart;
    cv::Rect part;
};

// A dark mould cavity seen through camera noise, and the same cavity with a
// bright moulded part left in it.
Cavity cavity()
{
    Cavity c;
    const cv::Size size(96, 72);
    // Templates and clean frame are the same flat 60 with independent ±4 noise, so the clean frame
    // stays within 8 of the envelope, far inside margin 50.
    for (uint64 seed : {31, 32, 33})
        c.templates.push_back(perturbed(cv::Mat(size, CV_8UC1, cv::Scalar(60)), 4, seed));
    c.clean = perturbed(cv::Mat(size, CV_8UC1, cv::Scalar(60)), 4, 34);
    c.withPart = c.clean.clone();
    c.part = cv::Rect(30, 20, 14, 9);
    // 210 lies at least 146 above any template pixel, whose largest value is 64, so every pixel of
    // the 14x9 part must be marked.
    c.withPart(c.part).setTo(210);
    return c;
}

TEST(GrayMatch, IdenticalCavityIsCleanAndAStuckPartIsMarkedExactly)
{
    const Cavity c = cavity();
    GrayMatch model;
    trained(model, c.templates, cv::Mat(), 0, 45, 0);

    cv::Mat defects;
    model.Match(c.clean, defects);
    EXPECT_EQ(cv::countNonZero(defects), 0);

    model.Match(c.withPart, defects);
    cv::Mat expected = cv::Mat::zeros(defects.size(), CV_8UC1);
    expected(c.part).setTo(255);
    EXPECT_EQ(differentPixels(defects, expected), 0);
}

TEST(GrayMatch, PixelsOutsideTheMaskAreNeverMarked)
{
    const Cavity c = cavity();
    cv::Mat mask = cv::Mat::zeros(c.clean.size(), CV_8UC1);
    mask(cv::Rect(0, 0, 36, 72)).setTo(255);  // covers the left part of the stuck part only
    GrayMatch model;
    trained(model, c.templates, mask, 0, 45, 0);
    cv::Mat defects;
    model.Match(c.withPart, defects);
    // The part spans columns 30 to 43 and the mask columns 0 to 35, leaving 6 columns by 9 rows =
    // 54 pixels.
    EXPECT_EQ(cv::countNonZero(defects), 6 * 9);
    EXPECT_EQ(cv::countNonZero(defects & ~mask), 0);
}

TEST(GrayMatch, IgnoringEdgesForgivesAOnePixelShiftButNotADefect)
{
    const cv::Size size(96, 72);
    cv::Mat templ(size, CV_8UC1, cv::Scalar(40));
    cv::rectangle(templ, cv::Rect(20, 16, 40, 30), cv::Scalar(200), cv::FILLED);
    cv::Mat live(size, CV_8UC1, cv::Scalar(40));
    cv::rectangle(live, cv::Rect(21, 16, 40, 30), cv::Scalar(200), cv::FILLED);  // one pixel to the right
    const cv::Rect defect(75, 50, 6, 5);                                            // away from every edge
    live(defect).setTo(255);
    cv::Mat expected = cv::Mat::zeros(size, CV_8UC1);
    expected(defect).setTo(255);

    GrayMatch strict;
    // Without edge tolerance the shift marks column 20 (template 200, live 40) and column 60
    // (template 40, live 200) over the rectangle's 30 rows.
    trained(strict, {templ}, cv::Mat(), 0, 45, 0);
    cv::Mat defects;
    strict.Match(live, defects);
    EXPECT_EQ(cv::countNonZero(defects & expected), defect.area());
    EXPECT_EQ(cv::countNonZero(defects), defect.area() + 2 * 30);  // both vertical sides moved

    GrayMatch lenient;
    // ignoreEdges 1 must clear exactly those shifted-edge pixels yet keep the defect, which lies
    // several pixels from any edge.
    trained(lenient, {templ}, cv::Mat(), 1, 45, 0);
    lenient.Match(live, defects);
    EXPECT_EQ(differentPixels(defects, expected), 0);
}

// ---- life cycle and bad input ----

TEST(GrayMatch, ValidOnlyWhileTrainedWithATemplate)
{
    const cv::Mat templ = uniformNoise(cv::Size(20, 10), 0, 256, 41);
    GrayMatch model;
    EXPECT_FALSE(model.IsValid());
    EXPECT_FALSE(model.Create(0, 10, cv::Mat(), 0));
    EXPECT_FALSE(model.Create(20, 10, cv::Mat(10, 19, CV_8UC1, cv::Scalar(255)), 0));  // mask of another size
    EXPECT_FALSE(model.AddTemp(templ));                                     // no model started

    ASSERT_TRUE(model.Create(20, 10, cv::Mat(), 0));
    // Train fails until a template has been added, and the model stays invalid.
    EXPECT_FALSE(model.Train(45, 0, kEdgeLow, kEdgeHigh));
    EXPECT_FALSE(model.IsValid());
    EXPECT_FALSE(model.AddTemp(cv::Mat(10, 21, CV_8UC1, cv::Scalar(0))));
    EXPECT_TRUE(model.AddTemp(templ));
    EXPECT_FALSE(model.IsValid());  // not before Train
    EXPECT_TRUE(model.Train(45, 0, kEdgeLow, kEdgeHigh));
    EXPECT_TRUE(model.IsValid());

    // Filled with 7 and sized 3x3 so the checks below show that a failed Match still resizes the
    // output to the crop and zeroes it.
    cv::Mat defects(3, 3, CV_8UC1, cv::Scalar(7));
    EXPECT_FALSE(model.Match(cv::Mat(11, 20, CV_8UC1, cv::Scalar(0)), defects));  // crop of another size
    EXPECT_EQ(defects.size(), cv::Size(20, 11));
    EXPECT_EQ(cv::countNonZero(defects), 0);

    model.Clear();
    EXPECT_FALSE(model.IsValid());
    defects.setTo(7);
    EXPECT_FALSE(model.Match(cv::Mat(10, 20, CV_8UC1, cv::Scalar(255)), defects));
    EXPECT_EQ(defects.size(), cv::Size(20, 10));
    EXPECT_EQ(cv::countNonZero(defects), 0);
}

TEST(GrayMatch, ColourCropsAreComparedInGrey)
{
    const cv::Mat templ = uniformNoise(cv::Size(24, 16), 0, 256, 51);
    const cv::Mat live = perturbed(templ, 80, 52);
    cv::Mat colourLive;
    // GRAY2BGRA copies the grey value into three equal channels; the expectation relies on the
    // grey value coming back unchanged when the crop is converted back.
    cv::cvtColor(live, colourLive, cv::COLOR_GRAY2BGRA);
    GrayMatch model;
    trained(model, {templ}, cv::Mat(), 0, 45, 0);
    cv::Mat defects;
    EXPECT_TRUE(model.Match(colourLive, defects));
    EXPECT_EQ(differentPixels(defects, differsFrom(templ, live, 50, cv::Mat(templ.size(), CV_8UC1, cv::Scalar(255)))), 0);
}

}  // namespace
