/*
 * Tests the helpers in miscfunc: coordinate and rectangle clamps, hit tests, image shifting and
 * rotation, text metrics, JSON and log parsing. Most cases are gtest parameter tables whose row
 * names become the test names and are printed when a row fails. The clamps read the global gShowW
 * and gShowH, so every clamp test sets the screen to 1024 x 768 through ScreenSize, which restores
 * the old size when it goes out of scope. The image tests use random patterns with no zero pixels,
 * so any area a shift leaves black can be counted.
 */
#include <climits>
#include <ostream>
#include <string>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtGui/QFont>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "globals.h"
#include "miscfunc.h"

namespace {

// Table rows print as their names in failure messages.
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    // Only row types with a name member match this template, through the decltype in its return
    // type; it returns os, so it chains like any other operator<<.
    return os << row.name;
}

double maxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    // absdiff compares element by element, and reshape(1) gives minMaxLoc the single-channel
    // matrix it needs, so the result is the largest difference in any channel.
    cv::absdiff(a, b, diff);
    double maxValue = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxValue);
    return maxValue;
}

// The clamps read the process-wide screen size; every test here sets a
// 1024 x 768 screen and puts the old one back.
class ScreenSize
{
public:
    // Stores the current globals before overwriting them, so the destructor can restore them.
    ScreenSize(int width, int height) : _width(gShowW), _height(gShowH)
    {
        gShowW = width;
        gShowH = height;
    }
    ~ScreenSize()
    {
        // Restores the globals even when an ASSERT leaves the test early.
        gShowW = _width;
        gShowH = _height;
    }

private:
    int _width;
    int _height;
};

// ---- coordinate clamps ----

struct ClampRow {
    const char* name;
    int value;
    // Any nonzero value selects the x axis, as the NonZeroFlagIsX row shows; zero selects y.
    int isX;
    int expected;
};

class CheckInRangeValues : public ::testing::TestWithParam<ClampRow>
{
};

// On a 1024 x 768 screen, x is kept in [3, 1021] and y in [3, 765]; for example, 1022 becomes 1021
// and -70 becomes 3.
TEST_P(CheckInRangeValues, KeepsTheCoordinateThreePixelsInsideTheScreen)
{
    const ScreenSize screen(1024, 768);
    const ClampRow& row = GetParam();
    int value = row.value;
    CheckInRange(&value, row.isX);
    EXPECT_EQ(value, row.expected);

    // The image size the callers pass changes nothing.
    value = row.value;
    // The clamp uses the 1024 x 768 screen, not the 640 x 480 image size this overload receives.
    CheckInRange(&value, row.isX, 640, 480);
    EXPECT_EQ(value, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Miscfunc, CheckInRangeValues,
                         ::testing::Values(ClampRow{"XZero", 0, 1, 3},
                                           ClampRow{"XTwo", 2, 1, 3},
                                           ClampRow{"XThreeStays", 3, 1, 3},
                                           ClampRow{"XMiddleStays", 500, 1, 500},
                                           ClampRow{"XLastValidStays", 1021, 1, 1021},
                                           ClampRow{"XNearRightEdge", 1022, 1, 1021},
                                           ClampRow{"XFarOutside", 5000, 1, 1021},
                                           ClampRow{"XNegative", -70, 1, 3},
                                           ClampRow{"XMostNegative", INT_MIN, 1, 3},
                                           ClampRow{"NonZeroFlagIsX", 900, 7, 900},
                                           ClampRow{"YNearBottom", 766, 0, 765},
                                           ClampRow{"YUsesTheHeight", 900, 0, 765},
                                           ClampRow{"YLargest", INT_MAX, 0, 765},
                                           ClampRow{"YLastValidStays", 765, 0, 765}),
                         [](const auto& info) { return std::string(info.param.name); });

// Passes if neither null pointer makes CheckInRange fault.
TEST(Miscfunc, CheckInRangeIgnoresAMissingValue)
{
    const ScreenSize screen(1024, 768);
    CheckInRange(static_cast<int*>(nullptr), 1);
    CheckInRange(static_cast<QRect*>(nullptr), true);
}

struct RectRow {
    const char* name;
    QRect given;
    bool keepSize;
    QRect expected;
};

class CheckInRangeRects : public ::testing::TestWithParam<RectRow>
{
};

// The sides are ordered first. With keepSize the rect is then moved inside the limits; without it
// each side is clamped. For example, right 1050 is 29 past 1021, so the whole rect moves left by
// 29 and left goes from 1000 to 971.
TEST_P(CheckInRangeRects, OrdersTheSidesThenClampsOrMoves)
{
    const ScreenSize screen(1024, 768);
    const RectRow& row = GetParam();
    QRect rect = row.given;
    CheckInRange(&rect, row.keepSize);
    EXPECT_EQ(rect, row.expected) << "got (" << rect.left() << ", " << rect.top() << ") to (" << rect.right()
                                  << ", " << rect.bottom() << ")";
    rect = row.given;
    // The rows expect the same result from the overload that also takes an image size.
    CheckInRange(&rect, 640, 480, row.keepSize);
    EXPECT_EQ(rect, row.expected);
}

QRect corners(int left, int top, int right, int bottom)
{
    QRect rect;
    // setCoords sets right and bottom directly as the given inclusive edges, unlike QRect(x, y, w,
    // h), so the rows state exactly the edges CheckInRange is given.
    rect.setCoords(left, top, right, bottom);
    return rect;
}

// In the huge row, moving the right edge from INT_MAX - 1 down to 1021 would push the left edge
// below INT_MIN, so the expected left stops at INT_MIN.
INSTANTIATE_TEST_SUITE_P(
    Miscfunc, CheckInRangeRects,
    ::testing::Values(
        RectRow{"LeftOutsideMovedRight", corners(-10, 100, 90, 200), true, corners(3, 100, 103, 200)},
        RectRow{"LeftOutsideClamped", corners(-10, 100, 90, 200), false, corners(3, 100, 90, 200)},
        RectRow{"ReversedSidesOrderedFirst", corners(300, 100, 100, 200), false, corners(100, 100, 300, 200)},
        RectRow{"ReversedSidesOrderedBeforeMoving", corners(300, 0, 100, 20), true, corners(100, 3, 300, 23)},
        RectRow{"ReversedTopAndBottomClamped", corners(10, 800, 20, 700), false, corners(10, 700, 20, 765)},
        RectRow{"RightOutsideMovedLeft", corners(1000, 10, 1050, 20), true, corners(971, 10, 1021, 20)},
        RectRow{"BottomOutsideMovedUp", corners(10, 700, 20, 800), true, corners(10, 665, 20, 765)},
        RectRow{"InsideUnchanged", corners(3, 3, 1021, 765), true, corners(3, 3, 1021, 765)},
        RectRow{"InsideUnchangedClamp", corners(10, 20, 30, 40), false, corners(10, 20, 30, 40)},
        // Wider than the screen: the right edge wins, the left ends outside.
        RectRow{"WiderThanScreenEndsOnTheRightLimit", corners(0, 10, 2000, 20), true, corners(-979, 10, 1021, 20)},
        RectRow{"WiderThanScreenClamped", corners(-50, 10, 2000, 20), false, corners(3, 10, 1021, 20)},
        RectRow{"HugeCoordinatesDoNotOverflow", corners(INT_MIN + 1, 10, INT_MAX - 1, 20), true,
                corners(INT_MIN, 10, 1021, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hit tests ----

struct NearRow {
    const char* name;
    QPoint a, b;
    int tolerance;
    bool expected;
};

class PointAroundRows : public ::testing::TestWithParam<NearRow>
{
};

// Both axis distances must be strictly below the tolerance, which is first limited to [3, 50]. For
// example, a distance of 3 misses with tolerance 3, 0 or -5, and 49 hits but 50 misses with
// tolerance 100.
TEST_P(PointAroundRows, ComparesBothAxesWithTheLimitedTolerance)
{
    const NearRow& row = GetParam();
    EXPECT_EQ(PointAround(row.a, row.b, row.tolerance), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Miscfunc, PointAroundRows,
                         ::testing::Values(NearRow{"ThreeApartMissesTolerance3", {10, 10}, {13, 10}, 3, false},
                                           NearRow{"TwoApartMatchesTolerance3", {10, 10}, {12, 10}, 3, true},
                                           NearRow{"ToleranceZeroActsAsThree", {10, 10}, {8, 12}, 0, true},
                                           NearRow{"ToleranceZeroStillMissesThree", {10, 10}, {10, 13}, 0, false},
                                           NearRow{"NegativeToleranceActsAsThree", {10, 10}, {11, 9}, -5, true},
                                           NearRow{"Tolerance100ActsAs50", {0, 0}, {49, -49}, 100, true},
                                           NearRow{"Tolerance100MissesAt50", {0, 0}, {50, 0}, 100, false},
                                           NearRow{"YAxisCountsToo", {0, 0}, {0, 20}, 10, false},
                                           NearRow{"FarApartDoesNotOverflow", {INT_MIN, 0}, {INT_MAX, 0}, 50,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Miscfunc, LineAroundLimitsTheToleranceAndChecksTheSpan)
{
    // LineAround uses the same rule on one axis: 102 is 2 from 100 and hits with tolerance 0
    // (limited to 3), while 150 misses with tolerance 1000 (limited to 50).
    EXPECT_TRUE(LineAround(100, 102, 0));
    EXPECT_FALSE(LineAround(100, 103, 0));
    EXPECT_TRUE(LineAround(100, 149, 1000));
    EXPECT_FALSE(LineAround(100, 150, 1000));
    // The distance between INT_MAX and INT_MIN must not wrap around into a small number that would
    // count as a hit.
    EXPECT_FALSE(LineAround(INT_MAX, INT_MIN, 50));

    // The six-argument form also needs its third value inside [10, 20], ends included, before the
    // distance 104 - 100 = 4 is checked against 5.
    EXPECT_TRUE(LineAround(100, 104, 10, 10, 20, 5));
    EXPECT_TRUE(LineAround(100, 104, 20, 10, 20, 5));
    EXPECT_FALSE(LineAround(100, 104, 21, 10, 20, 5));
    EXPECT_FALSE(LineAround(100, 104, 9, 10, 20, 5));
    EXPECT_FALSE(LineAround(100, 105, 15, 10, 20, 5));
}

// ---- image warp and shift ----

cv::Mat pattern(int rows, int cols, int type = CV_8UC1)
{
    cv::Mat image(rows, cols, type);
    // randu's upper bound is exclusive, so the pixels fall in 1 to 255.
    cv::randu(image, 1, 256);  // no zeros, so a black band shows
    return image;
}

TEST(Miscfunc, TransformWithoutAngleOrShiftIsACopy)
{
    const cv::Mat src = pattern(20, 30, CV_8UC3);
    cv::Mat dst;
    // Angle 0 and shift (0, 0) must copy exactly, with the same size and type.
    TransformImage(src, dst, cv::Point(0, 0), cv::Point(15, 10), 0.0);
    ASSERT_EQ(dst.size(), src.size());
    ASSERT_EQ(dst.type(), src.type());
    EXPECT_EQ(maxAbsDiff(dst, src), 0.0);
}

TEST(Miscfunc, TransformShiftMovesRightLeavingABlackBand)
{
    const cv::Mat src = pattern(20, 30);
    cv::Mat dst;
    TransformImage(src, dst, cv::Point(5, 0), cv::Point(7, 3), 0.0);
    // A shift of (5, 0) moves the content 5 columns right and leaves columns 0 to 4 at zero.
    EXPECT_EQ(cv::countNonZero(dst.colRange(0, 5)), 0);
    EXPECT_EQ(maxAbsDiff(dst.colRange(5, 30), src.colRange(0, 25)), 0.0);
}

TEST(Miscfunc, TransformRotatesAboutTheCentreThenShifts)
{
    // 90 degrees about the middle of a square is OpenCV's counter-clockwise
    // quarter turn; the shift then moves the result down 2 rows.
    const cv::Mat src = pattern(9, 9);
    cv::Mat turned;
    cv::rotate(src, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::Mat dst;
    TransformImage(src, dst, cv::Point(0, 2), cv::Point(4, 4), 90.0);
    EXPECT_EQ(cv::countNonZero(dst.rowRange(0, 2)), 0);
    // A tolerance of 1 allows for rounding when the rotated pixels are resampled.
    EXPECT_LE(maxAbsDiff(dst.rowRange(2, 9), turned.rowRange(0, 7)), 1.0);
}

TEST(Miscfunc, TransformMayWriteIntoItsSource)
{
    cv::Mat image = pattern(16, 16);
    const cv::Mat original = image.clone();
    // Passing the same Mat as source and target must give the same result as passing a separate
    // target.
    TransformImage(image, image, cv::Point(3, 0), cv::Point(8, 8), 0.0);
    EXPECT_EQ(cv::countNonZero(image.colRange(0, 3)), 0);
    EXPECT_EQ(maxAbsDiff(image.colRange(3, 16), original.colRange(0, 13)), 0.0);
}

TEST(Miscfunc, TransformOfAnEmptyImageGivesAnEmptyImage)
{
    cv::Mat dst = pattern(4, 4);
    // An empty source must empty a target that already held data.
    TransformImage(cv::Mat(), dst, cv::Point(1, 1), cv::Point(0, 0), 30.0);
    EXPECT_TRUE(dst.empty());
}

struct MoveRow {
    const char* name;
    int dx, dy;
};

class MoveImageRows : public ::testing::TestWithParam<MoveRow>
{
};

TEST_P(MoveImageRows, EveryPixelComesFromItsShiftedSourceOrIsZero)
{
    const MoveRow& row = GetParam();
    const cv::Mat src = pattern(7, 9);
    // Prefilling with 99 shows any pixel that MoveImage never writes.
    cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(99));
    uchar* const buffer = dst.data;
    MoveImage(src, dst, row.dx, row.dy);
    // A target that already has the source's size must keep its buffer rather than be reallocated.
    EXPECT_EQ(dst.data, buffer) << "the caller's image must be written in place";
    for (int i = 0; i < src.rows; ++i) {
        for (int j = 0; j < src.cols; ++j) {
            // The subtraction is done in long long, because the INT_MIN row would overflow in int.
            const long long si = i - static_cast<long long>(row.dy);
            const long long sj = j - static_cast<long long>(row.dx);
            const bool inside = si >= 0 && si < src.rows && sj >= 0 && sj < src.cols;
            const int expected = inside ? src.at<uchar>(int(si), int(sj)) : 0;
            ASSERT_EQ(dst.at<uchar>(i, j), expected) << "row " << i << " column " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Miscfunc, MoveImageRows,
                         ::testing::Values(MoveRow{"None", 0, 0}, MoveRow{"Right", 3, 0}, MoveRow{"Up", 0, -2},
                                           MoveRow{"LeftDown", -4, 5}, MoveRow{"WholeWidth", 9, 0},
                                           MoveRow{"FarAway", -1000, 1000},
                                           MoveRow{"MostNegative", INT_MIN, INT_MIN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Miscfunc, MoveImageGivesAWrongSizedTargetTheSourceSize)
{
    const cv::Mat src = pattern(6, 8);
    // A 2 x 2 target must be reallocated to 6 x 8; with the (1, 1) shift, row 0 stays zero and the
    // rest is the source moved by one.
    cv::Mat dst(2, 2, CV_8UC1, cv::Scalar(5));
    MoveImage(src, dst, 1, 1);
    ASSERT_EQ(dst.size(), src.size());
    EXPECT_EQ(maxAbsDiff(dst(cv::Rect(1, 1, 7, 5)), src(cv::Rect(0, 0, 7, 5))), 0.0);
    EXPECT_EQ(cv::countNonZero(dst.row(0)), 0);
}

TEST(Miscfunc, MoveImageInPlaceReadsTheOriginalPixels)
{
    cv::Mat image = pattern(6, 8);
    const cv::Mat original = image.clone();
    // In place, every pixel must come from the original image, not from pixels the move has
    // already overwritten.
    MoveImage(image, image, 2, 1);
    EXPECT_EQ(maxAbsDiff(image(cv::Rect(2, 1, 6, 5)), original(cv::Rect(0, 0, 6, 5))), 0.0);
}

TEST(Miscfunc, ThresholdLeavesItsImagesAlone)
{
    const cv::Mat a = pattern(4, 4);
    const cv::Mat b = pattern(4, 4);
    cv::Mat c = pattern(4, 4);
    const cv::Mat before = c.clone();
    // Only c is checked; after this call it must equal its copy.
    Threshold(a, b, c, 10, 20);
    EXPECT_EQ(maxAbsDiff(c, before), 0.0);
}

// ---- text and list helpers ----

TEST(Miscfunc, TextMetricsGrowWithTextAndFont)
{
    QFont small;
    small.setPixelSize(12);
    QFont large;
    large.setPixelSize(40);
    // An empty string has width 0; a 12-pixel font is at least 12 pixels high.
    EXPECT_EQ(textWidth(QString(), small), 0);
    EXPECT_GT(textWidth(QStringLiteral("W"), small), 0);
    EXPECT_GT(textWidth(QStringLiteral("WWWW"), small), textWidth(QStringLiteral("W"), small));
    EXPECT_GT(textWidth(QStringLiteral("WWWW"), large), textWidth(QStringLiteral("WWWW"), small));
    EXPECT_GE(textHeight(small), 12);
    EXPECT_GT(textHeight(large), textHeight(small));
}

TEST(Miscfunc, JsonArrayKeepsOnlyTheStringsInOrder)
{
    const QJsonArray array{QStringLiteral("a"), 1, QStringLiteral("b"), QJsonValue(QJsonValue::Null),
                           QJsonArray{QStringLiteral("nested")}, QStringLiteral("")};
    // Numbers, null and nested arrays are dropped; strings are kept in order, empty ones included.
    EXPECT_EQ(jsonArray2StringList(array), (QStringList{"a", "b", ""}));
    EXPECT_TRUE(jsonArray2StringList(QJsonArray()).isEmpty());
}

struct DevelopRow {
    const char* name;
    const char* text;
    bool expected;
};

class CheckDevelopRows : public ::testing::TestWithParam<DevelopRow>
{
};

TEST_P(CheckDevelopRows, TheFirstReceivedLineWithoutACountDecides)
{
    // Lines are read in order. The first one that holds the case-sensitive token "Received", and
    // whose second blank-separated token is not a nonzero integer, gives false. Without such a
    // line the result is true, even for empty text.
    EXPECT_EQ(checkDevelop(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Miscfunc, CheckDevelopRows,
    ::testing::Values(DevelopRow{"ZeroReceived", "Received 0 packets", false},
                      DevelopRow{"SomeReceived", "Received 12 packets", true},
                      DevelopRow{"NoReceivedToken", "Sent 0 packets\nnothing here", true},
                      DevelopRow{"EmptyText", "", true},
                      DevelopRow{"ReceivedAlone", "Received", false},
                      DevelopRow{"CountNotANumber", "Received many packets", false},
                      // The second token is read, wherever "Received" stands.
                      DevelopRow{"SecondTokenIsTheCount", "RX Received 5", false},
                      DevelopRow{"ReceivedLaterInLine", "rx 7 Received", true},
                      DevelopRow{"DoubleBlankMakesAnEmptyToken", "Received  12", false},
                      DevelopRow{"CaseSensitive", "received 0", true},
                      DevelopRow{"LaterZeroLineDecides", "Received 3\nlink up\nReceived 0", false},
                      DevelopRow{"AllLinesCount", "Received 3\nReceived 9 more", true},
                      DevelopRow{"NegativeIsNonZero", "Received -1", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
