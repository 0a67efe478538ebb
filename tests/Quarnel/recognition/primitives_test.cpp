// The engine's pure building blocks against short OpenCV references.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cammerrecongnize.h"
#include "miscfunc.h"

namespace {

// The threshold as the station always built it: two inverted thresholds ANDed.
cv::Mat twoThresholds(const cv::Mat& src, int low, int high)
{
    // The inverted image turns "value >= low" into "255 - value <= 255 - low", which
    // THRESH_BINARY_INV sets to 255. The second threshold sets 255 where value <= high, and the
    // AND keeps only pixels that pass both tests. For example, with low 50 a value of 50 inverts
    // to 205, which is not above 205, so it stays 255.
    cv::Mat inverse;
    cv::bitwise_not(src, inverse);
    cv::Mat atLeastLow;
    cv::Mat atMostHigh;
    cv::threshold(inverse, atLeastLow, 255 - low, 255, cv::THRESH_BINARY_INV);
    cv::threshold(src, atMostHigh, high, 255, cv::THRESH_BINARY_INV);
    cv::Mat both;
    cv::bitwise_and(atLeastLow, atMostHigh, both);
    return both;
}

// Builds a random 32 x 64 image whose first 256 pixels, in row-major order, hold each grey level
// once. Level v therefore sits at (v / 64, v % 64); for example, 130 sits at row 2, column 2. The
// rest of the image stays random, so the whole-image comparison covers more than the 256 levels.
cv::Mat everyGreyLevel()
{
    cv::Mat image(32, 64, CV_8UC1);
    cv::randu(image, 0, 256);
    for (int v = 0; v < 256; ++v)
        image.at<uchar>(v / 64, v % 64) = uchar(v);
    return image;
}

// One parameter row of the threshold test; the name generator of INSTANTIATE_TEST_SUITE_P turns
// name into the test's suffix.
struct ThresholdRow {
    const char* name;
    int low;
    int high;
};

class ThresholdTest : public ::testing::TestWithParam<ThresholdRow>
{
};

TEST_P(ThresholdTest, EqualsTheTwoInvertedThresholds)
{
    const ThresholdRow row = GetParam();
    const cv::Mat image = everyGreyLevel();
    cv::Mat mask;
    CammerRecong::ThresholdFUNC(image, mask, row.low, row.high);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), image.size());
    // The != mask is 255 wherever the two results differ, so a count of zero means they agree on
    // every pixel of the image, random part included.
    EXPECT_EQ(cv::countNonZero(mask != twoThresholds(image, row.low, row.high)), 0);
    // Every pixel is 255 exactly when low <= value <= high.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(mask.at<uchar>(v / 64, v % 64), (row.low <= v && v <= row.high) ? 255 : 0) << v;
}

// The rows expect an empty mask for LowAboveHigh, because no value v satisfies 200 <= v <= 100.
// They expect an all-255 mask for BeyondTheRange and an empty one for AboveWhite, so limits
// outside 0..255 are taken as given, without clamping.
INSTANTIATE_TEST_SUITE_P(Rows, ThresholdTest,
                         ::testing::Values(ThresholdRow{"OnlyEqual128", 128, 128}, ThresholdRow{"All", 0, 255},
                                           ThresholdRow{"LowAboveHigh", 200, 100}, ThresholdRow{"Black", 0, 0},
                                           ThresholdRow{"White", 255, 255}, ThresholdRow{"Middle", 50, 200},
                                           ThresholdRow{"BeyondTheRange", -5, 300},
                                           ThresholdRow{"AboveWhite", 300, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// An input frame size and divisor, with the model input size aiInputSizeFor should give. The rows
// expect multiples of 32 and never less than 32; divisor 0 gives 320 x 320, and 200 x 100 over 1
// gives 192 x 96.
struct SizeRow {
    const char* name;
    int width;
    int height;
    int divisor;
    int inputWidth;
    int inputHeight;
};

class AiInputSizeTest : public ::testing::TestWithParam<SizeRow>
{
};

TEST_P(AiInputSizeTest, FollowsTheDivisorInStepsOf32)
{
    const SizeRow row = GetParam();
    EXPECT_EQ(CammerRecong::aiInputSizeFor(row.width, row.height, row.divisor),
              cv::Size(row.inputWidth, row.inputHeight));
}

INSTANTIATE_TEST_SUITE_P(Rows, AiInputSizeTest,
                         ::testing::Values(SizeRow{"NoDivisor", 200, 100, 0, 320, 320},
                                           SizeRow{"DivisorOne", 200, 100, 1, 192, 96},
                                           SizeRow{"DivisorEight", 200, 100, 8, 32, 32},
                                           SizeRow{"SmallWidthDivisorTwo", 40, 40, 2, 32, 32},
                                           SizeRow{"Exact", 256, 64, 1, 256, 64},
                                           SizeRow{"LargestDivisor", 5000, 70, 65535, 32, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only block indices 1 to 4 give a layer name; 0 and 5 give an empty string.
TEST(AiLayers, NamesFollowTheModelsDenseBlocks)
{
    EXPECT_EQ(CammerRecong::aiLayerName(1), QStringLiteral("onnx_node!/features/denseblock1/Concat"));
    EXPECT_EQ(CammerRecong::aiLayerName(4), QStringLiteral("onnx_node!/features/denseblock4/Concat"));
    EXPECT_TRUE(CammerRecong::aiLayerName(0).isEmpty());
    EXPECT_TRUE(CammerRecong::aiLayerName(5).isEmpty());
}

// Unit vectors along one axis of `channels`.
std::vector<float> axis(int channels, int index)
{
    // Equal axes have cosine 1 and different axes have cosine 0, so each grid position's
    // similarity is either full, none, or exactly what is set by hand.
    std::vector<float> v(size_t(channels), 0.0f);
    v[size_t(index)] = 1.0f;
    return v;
}

TEST(CompareFeature, MarksPositionsBelowTheThresholdOfTheBestTemplate)
{
    // Layer 1 at 32 x 16: a 4 x 8 grid (rows x columns).
    const int layer = 1;
    const cv::Size input(32, 16);
    const int positions = 4 * 8;
    // Every position of all three grids starts on axis 0, so each position matches both templates
    // fully unless changed below.
    CammerRecong::FeatureGrid live(positions, axis(3, 0));
    CammerRecong::FeatureGrid first(positions, axis(3, 0));
    CammerRecong::FeatureGrid second(positions, axis(3, 0));
    // Position 9 (row 1, column 1) agrees with no template; position 20
    // (row 2, column 4) only with the second; position 30 half-way with both.
    live[9] = axis(3, 1);
    first[20] = axis(3, 2);
    const float h = std::sqrt(0.5f);
    live[30] = {h, h, 0.0f};

    // At 80 percent a position is marked when even its best template scores below 0.80. Position 9
    // (axis 1 against axis 0) scores 0 with both templates. Position 20 scores 0 with the first
    // template but 1 with the second, so it is not marked. Position 30 scores 0.707 with both.
    const cv::Mat map = CammerRecong::compare_feature(layer, input, 80, live, {first, second});
    ASSERT_EQ(map.size(), cv::Size(8, 4));
    // Positions fill the map row-major, as (index / 8, index % 8): 9 goes to (1, 1) and 30 to (3,
    // 6).
    cv::Mat expected = cv::Mat::zeros(4, 8, CV_8UC1);
    expected.at<uchar>(1, 1) = 255;
    expected.at<uchar>(3, 6) = 255;  // cos 45 degrees = 0.707 < 0.80
    EXPECT_EQ(cv::countNonZero(map != expected), 0);

    // At 70 percent the half-way position passes.
    const cv::Mat lenient = CammerRecong::compare_feature(layer, input, 70, live, {first, second});
    // Position 30 passes because 0.707 >= 0.70, so only position 9, with cosine 0, remains marked.
    EXPECT_EQ(cv::countNonZero(lenient), 1);
}

TEST(CompareFeature, WithoutTemplatesNothingIsMarkedUnlessTheThresholdExceeds100)
{
    const CammerRecong::FeatureGrid live(64, axis(2, 1));
    // Layer 1 on a 32 x 32 input gives an 8 x 8 map. With no templates, nothing is marked at 100
    // and all 64 positions are marked at 101, as if each position scored exactly 100.
    EXPECT_EQ(cv::countNonZero(CammerRecong::compare_feature(1, cv::Size(32, 32), 100, live, {})), 0);
    EXPECT_EQ(cv::countNonZero(CammerRecong::compare_feature(1, cv::Size(32, 32), 101, live, {})), 64);
}

TEST(CompareFeature, AGridOfAnotherSizeNeverWritesOutsideTheMap)
{
    // 8 x 8 expected; the model gave 100 positions, or only 10.
    const CammerRecong::FeatureGrid big(100, axis(2, 1));
    const CammerRecong::FeatureGrid templBig(100, axis(2, 0));
    // The live grid (axis 1) has cosine 0 with the template (axis 0), which is below 50 percent.
    // Only the map's 64 positions are filled, and the 36 extra positions are dropped.
    const cv::Mat fromBig = CammerRecong::compare_feature(1, cv::Size(32, 32), 50, big, {templBig});
    ASSERT_EQ(fromBig.size(), cv::Size(8, 8));
    EXPECT_EQ(cv::countNonZero(fromBig), 64);

    const CammerRecong::FeatureGrid small(10, axis(2, 1));
    const cv::Mat fromSmall = CammerRecong::compare_feature(1, cv::Size(32, 32), 50, small, {templBig});
    ASSERT_EQ(fromSmall.size(), cv::Size(8, 8));
    // Ten positions fill row 0 (8 cells) and the first two cells of row 1. Every cell the grid
    // does not reach stays 0, so rows 2 to 7 are empty.
    EXPECT_EQ(cv::countNonZero(fromSmall), 10);
    EXPECT_EQ(cv::countNonZero(fromSmall.rowRange(2, 8)), 0);
}

struct WarpRow {
    const char* name;
    cv::Rect rect;
    cv::Point shift;
    cv::Point centre;
    double angle;
};

class TransformRectTest : public ::testing::TestWithParam<WarpRow>
{
};

// transformRect must give, bit for bit, the pixels of rect in the whole-frame warp by
// TransformImage, including rects at the frame edge and shifts that move content in from outside.
TEST_P(TransformRectTest, EqualsTheRectangleOfTheWholeFrameWarp)
{
    const WarpRow row = GetParam();
    cv::Mat frame(480, 640, CV_8UC1);
    cv::randu(frame, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
    cv::Mat whole;
    TransformImage(frame, whole, row.shift, row.centre, row.angle);
    cv::Mat part;
    CammerRecong::transformRect(frame, part, row.rect, row.shift, row.centre, row.angle);
    ASSERT_EQ(part.size(), row.rect.size());
    EXPECT_EQ(cv::countNonZero(part != whole(row.rect)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TransformRectTest,
    ::testing::Values(WarpRow{"ShiftOnly", {100, 80, 120, 90}, {3, -2}, {160, 125}, 0.0},
                      WarpRow{"SmallTurn", {200, 150, 96, 64}, {-4, 5}, {248, 182}, 3.7},
                      WarpRow{"NegativeTurn", {10, 300, 150, 100}, {1, 1}, {85, 350}, -4.93},
                      WarpRow{"AtTheBorder", {560, 400, 80, 80}, {7, 6}, {600, 440}, 2.25},
                      WarpRow{"TopLeftCorner", {0, 0, 64, 64}, {-9, -9}, {32, 32}, -1.1},
                      WarpRow{"LargeTurn", {250, 170, 140, 140}, {0, 0}, {320, 240}, 31.0},
                      WarpRow{"OddRectangle", {333, 17, 77, 191}, {-2, 11}, {371, 112}, 0.37},
                      WarpRow{"NoTurnPulledPastTheCorner", {560, 400, 80, 80}, {-30, -25}, {600, 440}, 0.0},
                      WarpRow{"NoTurnPushedFromTheEdge", {0, 0, 64, 64}, {9, 30}, {32, 32}, 0.0},
                      WarpRow{"NoTurnAllOutside", {0, 0, 40, 40}, {300, 0}, {20, 20}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Each pose draws a rect lying fully inside the 320 x 240 frame, because rng.uniform excludes its
// upper bound. It turns the rect about its own centre by up to 10 either way and shifts it by up
// to 40 per axis. differing adds up the mismatched pixels over all 200 poses.
TEST(TransformRect, EqualsTheWholeFrameWarpForManyRandomPoses)
{
    cv::RNG rng(99);
    cv::Mat frame(240, 320, CV_8UC1);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    int differing = 0;
    for (int i = 0; i < 200; ++i) {
        const int w = rng.uniform(8, 160);
        const int h = rng.uniform(8, 120);
        const cv::Rect rect(rng.uniform(0, 320 - w), rng.uniform(0, 240 - h), w, h);
        const cv::Point shift(rng.uniform(-40, 41), rng.uniform(-40, 41));
        const cv::Point centre(rect.x + w / 2, rect.y + h / 2);
        const double angle = rng.uniform(-10.0, 10.0);
        cv::Mat whole;
        TransformImage(frame, whole, shift, centre, angle);
        cv::Mat part;
        CammerRecong::transformRect(frame, part, rect, shift, centre, angle);
        differing += cv::countNonZero(part != whole(rect));
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
