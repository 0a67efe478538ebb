/*
 * Tests the rectangle, circle and polygon shapes one at a time: handle hit tests, body hits,
 * resizing, scaling from screen to image coordinates, image masks and drawing. Most cases are
 * parameterised tables that pair an input with the expected handle, rectangle, radius or mask.
 * Masks are checked against OpenCV references built pixel by pixel, and drawing is checked by
 * painting on a black QImage with a green 1-pixel pen and reading colours back with alpha masked
 * off. Each shape is set up by writing its public fields and then calling UpdateRect, or setShowA
 * followed by setImageRect, before its image rectangle or mask is read.
 */
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "circle.h"
#include "polygon.h"
#include "rect.h"
#include "screensize.h"

namespace {

// The decltype takes part only for types with a name member, so gtest prints each parameter row by
// its name and other types are left alone.
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    return os << row.name;
}

// Builds a QRect from inclusive corners, so corners(100, 100, 299, 199) is 200 x 100 and
// corners(0, 0, -1, -1) equals a default QRect.
QRect corners(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Reference: OpenCV's own inside test, one pixel at a time.
cv::Mat referenceMask(const std::vector<cv::Point>& polygon, const QRect& area)
{
    // An inverted QRect can report a negative width or height; clamping at zero keeps the Mat
    // constructor from getting a negative size.
    cv::Mat mask(std::max(area.height(), 0), std::max(area.width(), 0), CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < mask.rows; ++i) {
        for (int j = 0; j < mask.cols; ++j) {
            // Mask pixel (i, j) stands for image point (left + j, top + i). With measureDist
            // false, pointPolygonTest gives +1 inside, 0 on an edge and -1 outside, so "> 0"
            // leaves the outline itself out of the reference.
            const cv::Point2f p(float(area.left() + j), float(area.top() + i));
            if (cv::pointPolygonTest(polygon, p, false) > 0)
                mask.at<uchar>(i, j) = 255;
        }
    }
    return mask;
}

int differingPixels(const cv::Mat& a, const cv::Mat& b)
{
    // cv::compare needs equal sizes, so a size mismatch returns -1 and any EXPECT_EQ against 0
    // fails instead of OpenCV raising an error.
    if (a.size() != b.size())
        return -1;
    cv::Mat diff;
    // CMP_NE writes 255 wherever the two masks differ and 0 elsewhere, so countNonZero counts the
    // differing pixels.
    cv::compare(a, b, diff, cv::CMP_NE);
    return cv::countNonZero(diff);
}

QRgb pixel(const QImage& image, int x, int y)
{
    // Format_RGB32 stores 0xFF in the alpha byte, so both sides of each colour check drop it and
    // compare RGB only.
    return image.pixel(x, y) & 0xFFFFFF;
}

// ---- Rectangle ----

struct RectHitRow {
    const char* name;
    QRect rect;
    QPoint point;
    // -1 means the point should hit no handle.
    int handle;
};

class RectHandles : public ::testing::TestWithParam<RectHitRow>
{
};

TEST_P(RectHandles, FindsTheHandleUnderThePoint)
{
    const RectHitRow& row = GetParam();
    ClustomRect shape;
    shape.rect = row.rect;
    shape.SetSelected(true);
    int handle = 99;
    // PtInCtrl returns true only when it finds a handle. It writes the handle, or -1, through the
    // pointer and also keeps it in curCtrl.
    EXPECT_EQ(shape.PtInCtrl(row.point, &handle), row.handle != -1);
    EXPECT_EQ(handle, row.handle);
    EXPECT_EQ(shape.curCtrl, row.handle);
}

// 200 x 100 rectangle: corner tolerance 20, edge tolerances 50 (x) and 25 (y).
const QRect kBox = corners(100, 100, 299, 199);
// Edge tolerances in these rows are a quarter of the side, kept between 3 and 50. Hits must be
// strictly closer than the tolerance: narrow_left accepts 2 px from the left side and refuses 3
// px.
const QRect kNarrow = corners(100, 100, 107, 299);  // 8 wide: tolerance 2 raised to 3
const QRect kWide = corners(100, 100, 499, 199);    // 400 wide: 100 lowered to 50

// Handles run clockwise from the top-left corner: 0 top-left, 1 top, 2 top-right, 3 right, 4
// bottom-right, 5 bottom, 6 bottom-left, 7 left. At (110, 110) the corner wins over both edges. At
// (140, 230) the point is within 50 of the left side, but y 230 lies outside the side's span of
// 100..199, so it is no hit.
INSTANTIATE_TEST_SUITE_P(
    Rows, RectHandles,
    ::testing::Values(RectHitRow{"top_left_19_px_away", kBox, {81, 81}, 0},
                      RectHitRow{"top_left_20_px_away_in_x", kBox, {80, 81}, -1},
                      RectHitRow{"top_left_20_px_away_in_y", kBox, {81, 80}, -1},
                      RectHitRow{"top_right", kBox, {318, 81}, 2},
                      RectHitRow{"bottom_left", kBox, {81, 218}, 6},
                      RectHitRow{"bottom_right", kBox, {318, 218}, 4},
                      RectHitRow{"corner_wins_over_edge", kBox, {110, 110}, 0},
                      RectHitRow{"left_edge", kBox, {140, 150}, 7},
                      RectHitRow{"right_edge", kBox, {260, 150}, 3},
                      RectHitRow{"top_edge", kBox, {200, 120}, 1},
                      RectHitRow{"bottom_edge", kBox, {200, 180}, 5},
                      RectHitRow{"centre_is_no_handle", kBox, {200, 150}, -1},
                      RectHitRow{"edge_needs_the_span", kBox, {140, 230}, -1},
                      RectHitRow{"narrow_left_within_3", kNarrow, {98, 200}, 7},
                      RectHitRow{"narrow_left_at_3", kNarrow, {97, 200}, -1},
                      RectHitRow{"narrow_right_within_3", kNarrow, {105, 200}, 3},
                      RectHitRow{"wide_left_within_50", kWide, {149, 150}, 7},
                      RectHitRow{"wide_nothing_at_50", kWide, {150, 150}, -1},
                      RectHitRow{"wide_right_within_50", kWide, {450, 150}, 3}));

TEST(ClustomRect, UnselectedHasNoHandles)
{
    ClustomRect shape;
    shape.rect = kBox;
    shape.curCtrl = 4;
    int handle = 7;
    // An unselected rectangle reports no handle even at its exact corner, and it clears the stale
    // curCtrl of 4 back to -1.
    EXPECT_FALSE(shape.PtInCtrl(QPoint(100, 100), &handle));
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(shape.curCtrl, -1);
}

TEST(ClustomRect, BodyIsTheRectangleWidenedByTwenty)
{
    ClustomRect shape;
    shape.rect = kBox;
    // The body is kBox grown by 20 on every side, so x runs 80..319 and y 80..219 inclusive. That
    // is why 79 and 220 miss.
    EXPECT_TRUE(shape.Contains(QPoint(80, 80)));
    EXPECT_TRUE(shape.Contains(QPoint(319, 219)));
    EXPECT_FALSE(shape.Contains(QPoint(79, 150)));
    EXPECT_FALSE(shape.Contains(QPoint(200, 220)));
}

TEST(ClustomRect, NewRectangleIsEmptyAndUnselected)
{
    const ClustomRect shape;
    // A default rectangle and image rectangle both equal QRect(), and an empty image rectangle
    // gives an empty mask.
    EXPECT_EQ(shape.rect, corners(0, 0, -1, -1));
    EXPECT_EQ(shape.imageRect, corners(0, 0, -1, -1));
    EXPECT_FALSE(shape.IsSelected());
    EXPECT_EQ(shape.curCtrl, -1);
    EXPECT_TRUE(shape.UpdateMask().empty());
}

struct ResizeRow {
    const char* name;
    int handle;
    QRect expected;
    int moveDx;
    int moveDy;
};

class RectResize : public ::testing::TestWithParam<ResizeRow>
{
};

TEST_P(RectResize, MovesTheSidesOfTheHandle)
{
    const ResizeRow& row = GetParam();
    ClustomRect shape;
    shape.rect = kBox;
    // Sentinels 111 and 222 show which of moveDx and moveDy Resize writes for each handle.
    shape.moveDx = 111;
    shape.moveDy = 222;
    // The step is from (10, 10) to (15, 7), a delta of (5, -3). Each side owned by the handle
    // moves by that delta.
    shape.Resize(row.handle, QPoint(10, 10), QPoint(15, 7));
    EXPECT_EQ(shape.rect, row.expected);
    EXPECT_EQ(shape.moveDx, row.moveDx);
    EXPECT_EQ(shape.moveDy, row.moveDy);
}

// The top and bottom handles set only moveDy, and the left and right handles set only moveDx.
// Corners set both. For top_left the left side goes 100 + 5 = 105 and the top 100 - 3 = 97.
// Handles -1 and 8 change nothing.
INSTANTIATE_TEST_SUITE_P(Rows, RectResize,
                         ::testing::Values(ResizeRow{"top_left", 0, corners(105, 97, 299, 199), 5, -3},
                                           ResizeRow{"top", 1, corners(100, 97, 299, 199), 111, -3},
                                           ResizeRow{"top_right", 2, corners(100, 97, 304, 199), 5, -3},
                                           ResizeRow{"right", 3, corners(100, 100, 304, 199), 5, 222},
                                           ResizeRow{"bottom_right", 4, corners(100, 100, 304, 196), 5, -3},
                                           ResizeRow{"bottom", 5, corners(100, 100, 299, 196), 111, -3},
                                           ResizeRow{"bottom_left", 6, corners(105, 100, 299, 196), 5, -3},
                                           ResizeRow{"left", 7, corners(105, 100, 299, 199), 5, 222},
                                           ResizeRow{"no_handle", -1, kBox, 111, 222},
                                           ResizeRow{"unknown_handle", 8, kBox, 111, 222}));

struct ImageRectRow {
    const char* name;
    QRect screen;
    float sx;
    float sy;
    QRect image;
};

class RectImage : public ::testing::TestWithParam<ImageRectRow>
{
};

TEST_P(RectImage, RoundsToNearestWithTiesToEven)
{
    const ImageRectRow& row = GetParam();
    ClustomRect shape;
    shape.rect = row.screen;
    // The scale must be set before setImageRect, which divides the screen rectangle by it.
    shape.setShowA(row.sx, row.sy);
    shape.setImageRect();
    EXPECT_EQ(shape.imageRect, row.image);

    const cv::Mat mask = shape.UpdateMask();
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(mask.cols, row.image.width());
    EXPECT_EQ(mask.rows, row.image.height());
    // A rectangle's mask is solid: every pixel is 255.
    EXPECT_EQ(cv::countNonZero(mask == 255), mask.total());
}

// For station_scale, x 300 / 1.5 = 200 and width 300 / 1.5 = 200. Then y 200 / (1080 / 1024) ≈
// 189.6 rounds to 190, and height 200 becomes 190 the same way.
INSTANTIATE_TEST_SUITE_P(
    Rows, RectImage,
    ::testing::Values(
        // x 5 / 2 = 2.5 -> 2, width 10 / 2 = 5; y 7 / 2 = 3.5 -> 4, height 9 / 2 = 4.5 -> 4
        ImageRectRow{"ties_to_even", corners(5, 7, 14, 15), 2.0f, 2.0f, QRect(2, 4, 5, 4)},
        ImageRectRow{"identity", corners(10, 20, 39, 59), 1.0f, 1.0f, corners(10, 20, 39, 59)},
        // 1920 x 1080 screen over a 1280 x 1024 camera
        ImageRectRow{"station_scale", corners(300, 200, 599, 399), 1.5f, 1080.0f / 1024.0f,
                     QRect(200, 190, 200, 190)}));

TEST(ClustomRect, ViewWithoutImageGivesAnEmptyMask)
{
    ClustomRect shape;
    shape.rect = kBox;
    // With an x scale of zero and a y scale of NaN, setImageRect still runs, and the mask built
    // afterwards is empty.
    shape.setShowA(0.0f, std::nanf(""));
    shape.setImageRect();
    EXPECT_TRUE(shape.UpdateMask().empty());
}

TEST(ClustomRect, DrawsHandlesInMagentaAndTheCurrentOneInYellow)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    ClustomRect shape;
    shape.rect = kBox;
    shape.SetSelected(true);
    int handle = -1;
    // Calling PtInCtrl at the exact top-right corner makes handle 2 current. Draw paints the
    // current handle yellow and the others magenta.
    shape.PtInCtrl(QPoint(299, 100), &handle);
    ASSERT_EQ(handle, 2);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::green, 1));
        shape.Draw(painter);
        // Draw changes the pen for its handles, but the caller's green pen must be back in place
        // afterwards.
        EXPECT_EQ(painter.pen().color(), QColor(Qt::green));  // painter state restored
    }
    // Square outlines around the corners: left side of the top-left square,
    // the current top-right square, and the middle of the top edge.
    EXPECT_EQ(pixel(image, 90, 100), QColor(Qt::magenta).rgb() & 0xFFFFFF);
    EXPECT_EQ(pixel(image, 299, 90), QColor(Qt::yellow).rgb() & 0xFFFFFF);
    EXPECT_EQ(pixel(image, 100, 90), QColor(Qt::magenta).rgb() & 0xFFFFFF);
    EXPECT_EQ(pixel(image, 200, 100), QColor(Qt::magenta).rgb() & 0xFFFFFF);

    QImage plain(400, 300, QImage::Format_RGB32);
    plain.fill(Qt::black);
    shape.SetSelected(false);
    {
        QPainter painter(&plain);
        painter.setPen(QPen(Qt::green, 1));
        shape.Draw(painter);
    }
    EXPECT_EQ(pixel(plain, 200, 100), QColor(Qt::green).rgb() & 0xFFFFFF);
    // The unselected outline is stroked 3 wide around y 100: rows 99 to 101 are green and row 102
    // stays black.
    EXPECT_EQ(pixel(plain, 200, 102), 0u);  // width 3: one pixel either side
    EXPECT_EQ(pixel(plain, 200, 101), QColor(Qt::green).rgb() & 0xFFFFFF);
}

// ---- Circle ----

struct CircleHitRow {
    const char* name;
    QPoint point;
    // -1 means no handle is expected.
    int handle;
};

class CircleHandles : public ::testing::TestWithParam<CircleHitRow>
{
};

TEST_P(CircleHandles, FindsTheHandleOnTheOutline)
{
    const CircleHitRow& row = GetParam();
    Circle shape;
    shape.cx = 500;
    shape.cy = 400;
    shape.radius = 100;
    // UpdateRect must follow the field writes so the rectangle matches the new centre and radius.
    shape.UpdateRect();
    shape.SetSelected(true);
    int handle = 99;
    EXPECT_EQ(shape.PtInCtrl(row.point, &handle), row.handle != -1);
    EXPECT_EQ(handle, row.handle);
}

INSTANTIATE_TEST_SUITE_P(Rows, CircleHandles,
                         ::testing::Values(CircleHitRow{"exactly_20_outside", {620, 400}, 3},
                                           CircleHitRow{"21_outside", {621, 400}, -1},
                                           CircleHitRow{"exactly_20_inside", {420, 400}, 7},
                                           CircleHitRow{"21_inside", {421, 400}, -1},
                                           CircleHitRow{"top", {500, 281}, 1},
                                           CircleHitRow{"bottom", {500, 519}, 5},
                                           CircleHitRow{"near_vertical_axis", {519, 300}, 1},
                                           CircleHitRow{"left", {380, 400}, 7},
                                           CircleHitRow{"top_left", {429, 329}, 0},
                                           CircleHitRow{"top_right", {571, 329}, 2},
                                           CircleHitRow{"bottom_right", {571, 471}, 4},
                                           CircleHitRow{"bottom_left", {429, 471}, 6},
                                           CircleHitRow{"centre", {500, 400}, -1}));

TEST(Circle, UnselectedHasNoHandles)
{
    Circle shape;
    shape.cx = 500;
    shape.cy = 400;
    shape.radius = 100;
    shape.UpdateRect();
    int handle = 3;
    // Without selection, even a point exactly on the outline gives no handle and -1.
    EXPECT_FALSE(shape.PtInCtrl(QPoint(600, 400), &handle));
    EXPECT_EQ(handle, -1);
}

struct CircleNormaliseRow {
    const char* name;
    int cx, cy, radius, inner;
    int expectedRadius, expectedInner;
    QRect expectedRect;
};

class CircleNormalise : public ::testing::TestWithParam<CircleNormaliseRow>
{
};

TEST_P(CircleNormalise, KeepsTheRingInsideTheLeftAndTopEdges)
{
    const CircleNormaliseRow& row = GetParam();
    Circle shape;
    shape.cx = row.cx;
    shape.cy = row.cy;
    shape.radius = row.radius;
    shape.innerRadius = row.inner;
    // UpdateRect clamps the radii as well as rebuilding the rectangle.
    shape.UpdateRect();
    EXPECT_EQ(shape.radius, row.expectedRadius);
    EXPECT_EQ(shape.innerRadius, row.expectedInner);
    EXPECT_EQ(shape.rect, row.expectedRect);
}

// The inner radius is first clamped to 0..radius; 80 over 40 becomes 40 and -5 becomes 0. Then the
// outer radius shrinks to the centre's distance from the left or top edge: cx 30 takes 50 to 30.
// The rectangle is (cx - r, cy - r) to (cx + r - 1, cy + r - 1), so the plain row gives 150..249.
// A negative outer radius becomes 0, leaving an empty rectangle at the centre.
INSTANTIATE_TEST_SUITE_P(
    Rows, CircleNormalise,
    ::testing::Values(
        CircleNormaliseRow{"plain", 200, 150, 50, 20, 50, 20, corners(150, 100, 249, 199)},
        CircleNormaliseRow{"inner_above_outer", 200, 150, 40, 80, 40, 40, corners(160, 110, 239, 189)},
        CircleNormaliseRow{"negative_inner", 200, 150, 40, -5, 40, 0, corners(160, 110, 239, 189)},
        CircleNormaliseRow{"centre_30_from_left", 30, 150, 50, 0, 30, 0, corners(0, 120, 59, 179)},
        CircleNormaliseRow{"centre_30_from_top", 200, 30, 50, 0, 30, 0, corners(170, 0, 229, 59)},
        // The inner radius is limited before the outer one shrinks.
        CircleNormaliseRow{"inner_checked_first", 30, 150, 50, 45, 30, 45, corners(0, 120, 59, 179)},
        CircleNormaliseRow{"negative_outer_is_empty", 200, 150, -10, 5, 0, 0, corners(200, 150, 199, 149)}));

TEST(Circle, NewCircleIsEmpty)
{
    Circle shape;
    // UpdateAll on a default circle keeps all zeros and gives an empty mask.
    shape.UpdateAll();
    EXPECT_EQ(shape.cx, 0);
    EXPECT_EQ(shape.cy, 0);
    EXPECT_EQ(shape.radius, 0);
    EXPECT_EQ(shape.innerRadius, 0);
    EXPECT_EQ(shape.curCtrl, -1);
    EXPECT_FALSE(shape.IsSelected());
    EXPECT_TRUE(shape.UpdateMask().empty());
}

TEST(Circle, UpdateAllTakesTheLargestSquareOfTheRectangle)
{
    Circle shape;
    shape.rect = corners(100, 50, 180, 250);  // 81 x 201
    // The radius is half the shorter side, 81 / 2 = 40, and the centre is the top-left corner plus
    // the radius. The rectangle is then rebuilt as 80 x 80 from (100, 50).
    shape.UpdateAll();
    EXPECT_EQ(shape.radius, 40);
    EXPECT_EQ(shape.cx, 140);
    EXPECT_EQ(shape.cy, 90);
    EXPECT_EQ(shape.rect, corners(100, 50, 179, 129));
}

TEST(Circle, ResizeSetsTheRadiusToTheDistanceTruncated)
{
    Circle shape;
    shape.cx = 500;
    shape.cy = 400;
    shape.radius = 10;
    shape.UpdateRect();
    // The new radius is the distance from the centre to the new point, truncated. The old point
    // and the handle index play no part in these rows.
    shape.Resize(5, QPoint(0, 0), QPoint(530, 440));  // distance 50
    EXPECT_EQ(shape.radius, 50);
    shape.Resize(1, QPoint(0, 0), QPoint(510, 410));  // 14.14
    EXPECT_EQ(shape.radius, 14);
    // The distance here is 1400, but the radius is limited by the centre's distance to the top
    // edge, cy = 400.
    shape.Resize(1, QPoint(0, 0), QPoint(500, -1000));  // beyond the top edge
    EXPECT_EQ(shape.radius, 400);
}

TEST(Circle, ImageRingUsesTheMeanScaleAndATruncatedCentre)
{
    Circle shape;
    shape.cx = 301;
    shape.cy = 211;
    shape.radius = 100;
    shape.innerRadius = 30;
    shape.UpdateRect();
    // The x and y scales differ, so the image radius is the mean of the radius divided by each
    // scale.
    shape.setShowA(1.5f, 2.0f);
    shape.setImageRect();
    EXPECT_EQ(shape.imageCx, 200);   // 200.67 truncated
    EXPECT_EQ(shape.imageCy, 105);   // 105.5 truncated
    EXPECT_EQ(shape.imageRadius, 58);  // (66.67 + 50) / 2
    EXPECT_EQ(shape.imageInnerRadius, 18);  // (20 + 15) / 2 = 17.5 -> 18
    // The image rectangle spans imageCx ± imageRadius, ending one pixel short on the right and
    // bottom: 200 - 58 = 142 to 200 + 58 - 1 = 257.
    EXPECT_EQ(shape.imageRect, corners(142, 47, 257, 162));

    // The image radius is limited by the image centre as well.
    shape.cx = 40;
    shape.cy = 400;
    shape.radius = 40;
    shape.UpdateRect();
    // With scales (1, 4) the image centre is (40, 100), and (40 + 10) / 2 = 25 fits within both.
    // With scales (4, 1) the centre x drops to 40 / 4 = 10.
    shape.setShowA(1.0f, 4.0f);  // (40 + 10) / 2 = 25 > image centre y 100? no; x 40 -> 25
    shape.setImageRect();
    EXPECT_EQ(shape.imageRadius, 25);
    shape.setShowA(4.0f, 1.0f);  // image centre x 10 limits 25 to 10
    shape.setImageRect();
    EXPECT_EQ(shape.imageCx, 10);
    EXPECT_EQ(shape.imageRadius, 10);
    // Centre (10, 400) with radius 10 gives x 0..19 and y 390..409.
    EXPECT_EQ(shape.imageRect, corners(0, 390, 19, 409));
}

TEST(Circle, DrawsSideHandlesAndTheInnerCircleInYellow)
{
    Circle shape;
    shape.cx = 150;
    shape.cy = 150;
    shape.radius = 100;
    shape.innerRadius = 40;
    shape.UpdateRect();
    const auto render = [&shape] {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::green, 1));
        shape.Draw(painter);
        return image;
    };
    const QRgb magenta = QColor(Qt::magenta).rgb() & 0xFFFFFF;
    const QRgb yellow = QColor(Qt::yellow).rgb() & 0xFFFFFF;
    const QRgb green = QColor(Qt::green).rgb() & 0xFFFFFF;

    QImage plain = render();
    EXPECT_EQ(pixel(plain, 150, 50), green);    // top of the outer circle
    EXPECT_EQ(pixel(plain, 150, 110), yellow);  // top of the inner circle
    // Unselected, only the outer circle (green) and the inner circle (yellow) are drawn; no
    // squares appear around the handle points.
    EXPECT_EQ(pixel(plain, 140, 40), 0u);       // no handle

    shape.SetSelected(true);
    int handle = -1;
    shape.PtInCtrl(QPoint(250, 150), &handle);
    ASSERT_EQ(handle, 3);
    QImage selected = render();
    // The top handle square is centred on (150, 50), so x 141 falls on its stroked left side and y
    // 45 within its height.
    EXPECT_EQ(pixel(selected, 141, 45), magenta);  // left side of the top handle square
    // The right handle, made current above, is centred on (250, 150). Its stroked right side
    // covers x 258 in yellow.
    EXPECT_EQ(pixel(selected, 258, 145), yellow);  // right side of the current right handle
    // Once selected, the outer circle is drawn in magenta; (221, 221) is about 100.4 from the
    // centre.
    EXPECT_EQ(pixel(selected, 150 + 71, 150 + 71), magenta);  // outer circle
    EXPECT_EQ(pixel(selected, 150, 110), yellow);
}

struct RingMaskRow {
    const char* name;
    int radius;
    int inner;
};

class RingMask : public ::testing::TestWithParam<RingMaskRow>
{
};

TEST_P(RingMask, MatchesTheDistanceFromTheCentre)
{
    const RingMaskRow& row = GetParam();
    Circle shape;
    shape.imageRadius = row.radius;
    shape.imageInnerRadius = row.inner;
    // UpdateMask works from the image radii alone. The mask is 2r x 2r with its centre at pixel
    // (r, r).
    const cv::Mat mask = shape.UpdateMask();
    ASSERT_EQ(mask.rows, 2 * row.radius);
    ASSERT_EQ(mask.cols, 2 * row.radius);

    // Reference: Euclidean distance of each pixel from (radius, radius),
    // computed by OpenCV in double precision.
    cv::Mat xs(mask.size(), CV_64F), ys(mask.size(), CV_64F), distance;
    for (int i = 0; i < mask.rows; ++i) {
        for (int j = 0; j < mask.cols; ++j) {
            xs.at<double>(i, j) = j - row.radius;
            ys.at<double>(i, j) = i - row.radius;
        }
    }
    // cv::magnitude gives sqrt(x² + y²) element by element. Each pixel is measured relative to
    // column r and row r.
    cv::magnitude(xs, ys, distance);
    // The comparisons give 0/255 masks and & keeps their overlap: the inner radius is included and
    // the outer excluded. When inner equals outer, the ring is empty.
    cv::Mat reference = (distance >= row.inner) & (distance < row.radius);
    EXPECT_EQ(differingPixels(mask, reference), 0);

    // The pixel at distance exactly the radius is outside.
    EXPECT_EQ(mask.at<uchar>(row.radius, 0), 0);
    EXPECT_EQ(mask.at<uchar>(0, row.radius), 0);
    // Pixel (r, 1) lies at distance r - 1, inside the ring only when the inner radius does not
    // exceed that.
    EXPECT_EQ(mask.at<uchar>(row.radius, 1), row.inner <= row.radius - 1 ? 255 : 0);
    // The centre pixel is at distance 0, so it is set only for a full disc.
    EXPECT_EQ(mask.at<uchar>(row.radius, row.radius), row.inner == 0 ? 255 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, RingMask,
                         ::testing::Values(RingMaskRow{"disc", 25, 0}, RingMaskRow{"ring", 40, 17},
                                           RingMaskRow{"thin_ring", 12, 11}, RingMaskRow{"one_pixel", 1, 0},
                                           RingMaskRow{"inner_equals_outer", 10, 10}));

// ---- Polygon ----

RePolygon makePolygon(const std::vector<QPoint>& vertices, float sx = 1.0f, float sy = 1.0f)
{
    // A non-const local copy supplies the QPoint pointer that the constructor is given.
    std::vector<QPoint> copy = vertices;
    RePolygon polygon(int(copy.size()), copy.data());
    // The scale has to be set before setImageRect, which derives the image points and rectangle
    // from it.
    polygon.setShowA(sx, sy);
    polygon.setImageRect();
    return polygon;
}

std::vector<cv::Point> toCv(const PolygonPoints& points, int count)
{
    std::vector<cv::Point> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(points[i].x(), points[i].y());
    return out;
}

TEST(RePolygon, TriangleMaskLeavesTheOutlineOut)
{
    const RePolygon triangle = makePolygon({{10, 10}, {50, 10}, {10, 50}});
    // The image rectangle starts at the smallest vertex and is max - min wide, so vertices 10..50
    // give 10..49, which is 40 pixels.
    EXPECT_EQ(triangle.imageRect, corners(10, 10, 49, 49));
    const cv::Mat mask = triangle.UpdateMask();
    ASSERT_EQ(mask.rows, 40);
    ASSERT_EQ(mask.cols, 40);
    // Row 0 is the top edge, column 0 the left edge, (30, 30) the hypotenuse.
    EXPECT_EQ(cv::countNonZero(mask.row(0)), 0);
    EXPECT_EQ(cv::countNonZero(mask.col(0)), 0);
    // Mask (20, 20) is image (30, 30), which lies on the hypotenuse x + y = 60 and so is left out.
    EXPECT_EQ(mask.at<uchar>(20, 20), 0);
    EXPECT_EQ(mask.at<uchar>(1, 1), 255);
    EXPECT_EQ(mask.at<uchar>(19, 19), 255);
    EXPECT_EQ(differingPixels(mask, referenceMask(toCv(triangle.imagePoints, 3), triangle.imageRect)), 0);
}

TEST(RePolygon, OneVertexHasAnEmptyImageRectangleAndMask)
{
    const RePolygon dot = makePolygon({{40, 60}});
    // With one vertex the width is max - min = 0, which leaves an empty rectangle.
    EXPECT_EQ(dot.imageRect, corners(40, 60, 39, 59));
    // The bounding rectangle reaches 20 left of and above the smallest vertex. It ends one short
    // of the largest, so x goes 20..39.
    EXPECT_EQ(dot.boundRect, corners(20, 40, 39, 59));
    const cv::Mat mask = dot.UpdateMask();
    EXPECT_EQ(mask.rows, 0);
    EXPECT_EQ(mask.cols, 0);
}

TEST(RePolygon, BoundingRectangleHasItsMarginLeftAndAbove)
{
    const RePolygon polygon = makePolygon({{100, 200}, {300, 220}, {180, 400}}, 2.0f, 2.0f);
    // The margin applies to screen vertices: minimum x 100 gives 80, and maximum 300 gives 299.
    // The image rectangle uses halved vertices with no margin: 50..149 and 100..199.
    EXPECT_EQ(polygon.boundRect, corners(80, 180, 299, 399));
    EXPECT_EQ(polygon.imageRect, corners(50, 100, 149, 199));
}

TEST(RePolygon, ImagePointsRoundTiesToEven)
{
    const RePolygon polygon = makePolygon({{5, 7}, {7, 5}, {9, 9}}, 2.0f, 2.0f);
    EXPECT_EQ(polygon.imagePoints[0], QPoint(2, 4));
    EXPECT_EQ(polygon.imagePoints[1], QPoint(4, 2));
    // 2.5 rounds to 2, 3.5 rounds to 4 and 4.5 rounds to 4, each to the even neighbour.
    EXPECT_EQ(polygon.imagePoints[2], QPoint(4, 4));  // 4.5 -> 4
}

struct PolygonCase {
    const char* name;
    std::vector<QPoint> vertices;
};

std::vector<QPoint> randomPolygon(cv::RNG& rng, int count, int spread)
{
    std::vector<QPoint> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(rng.uniform(0, spread), rng.uniform(0, spread));
    return out;
}

std::vector<QPoint> starPolygon(int count, QPoint centre, int outer, int inner)
{
    std::vector<QPoint> out;
    for (int i = 0; i < count; ++i) {
        // Even indices sit on the outer radius and odd ones on the inner, giving a spiky outline.
        const double a = 2.0 * M_PI * i / count;
        const int r = i % 2 ? inner : outer;
        out.emplace_back(centre.x() + int(std::lround(r * std::cos(a))), centre.y() + int(std::lround(r * std::sin(a))));
    }
    return out;
}

std::vector<PolygonCase> polygonCases()
{
    // The cases mix both windings, horizontal edges, repeated and collinear vertices, a
    // self-crossing bow tie, a one-pixel spike and a two-point shape.
    std::vector<PolygonCase> cases = {
        {"square", {{10, 10}, {40, 10}, {40, 40}, {10, 40}}},
        {"clockwise_and_counter", {{10, 40}, {40, 40}, {40, 10}, {10, 10}}},
        {"horizontal_edges_and_steps", {{0, 0}, {10, 0}, {10, 5}, {20, 5}, {20, 15}, {5, 15}, {5, 10}, {0, 10}}},
        {"collinear_and_duplicate_vertices", {{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 5}}},
        {"bow_tie", {{0, 0}, {30, 30}, {30, 0}, {0, 30}}},
        {"spike_on_a_row", {{0, 20}, {15, 0}, {16, 20}, {17, 0}, {30, 20}}},
        {"two_points", {{3, 3}, {20, 17}}},
        {"star", starPolygon(40, {60, 60}, 55, 20)},
    };
    // The fixed seed makes the random cases the same on every run. There are twelve of them, with
    // 3 + 3i vertices, from 3 to 36.
    cv::RNG rng(77);
    for (int i = 0; i < 12; ++i)
        cases.push_back({"random", randomPolygon(rng, 3 + i * 3, 60)});
    return cases;
}

class PolygonMask : public ::testing::TestWithParam<PolygonCase>
{
};

TEST_P(PolygonMask, MatchesPointPolygonTestOnEveryPixel)
{
    const PolygonCase& row = GetParam();
    const RePolygon polygon = makePolygon(row.vertices);
    const int n = polygon.count;
    const std::vector<cv::Point> contour = toCv(polygon.imagePoints, n);

    const cv::Mat mask = polygon.UpdateMask();
    EXPECT_EQ(differingPixels(mask, referenceMask(contour, polygon.imageRect)), 0);

    // Beyond the bounding rectangle too: a frame of 5 pixels all round.
    const QRect wider = polygon.imageRect.adjusted(-5, -5, 5, 5);
    // The first n image points go into a vector, whose data() is then passed to
    // polygonInteriorMask.
    std::vector<QPoint> imagePoints;
    for (int i = 0; i < n; ++i)
        imagePoints.push_back(polygon.imagePoints[i]);
    const cv::Mat around = polygonInteriorMask(imagePoints.data(), n, wider);
    EXPECT_EQ(differingPixels(around, referenceMask(contour, wider)), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PolygonMask, ::testing::ValuesIn(polygonCases()));

TEST(RePolygon, ManyVertexMaskMatchesPointPolygonTest)
{
    // The size the editor allows, on a scaled image.
    std::vector<QPoint> vertices = starPolygon(RePolygon::kMaxPoints, {400, 300}, 250, 180);
    // The scales differ on each axis, so rounding differs between x and y.
    const RePolygon polygon = makePolygon(vertices, 1.5f, 1.4f);
    ASSERT_EQ(polygon.count, RePolygon::kMaxPoints);
    const cv::Mat mask = polygon.UpdateMask();
    EXPECT_GT(cv::countNonZero(mask), 0);
    EXPECT_EQ(differingPixels(mask, referenceMask(toCv(polygon.imagePoints, polygon.count), polygon.imageRect)), 0);
}

TEST(RePolygon, NarrowPolygonIsHitAnywhereInItsMarginRectangle)
{
    // Vertices 59 apart: the bounding rectangle spans 78 with its margin.
    RePolygon thin = makePolygon({{100, 100}, {159, 100}, {100, 300}});
    // x spans 100..159: the left margin gives 80 and the right end is 159 - 1 = 158.
    ASSERT_EQ(thin.boundRect.right() - thin.boundRect.left(), 78);
    QPoint outsideOutline(150, 290);
    QPoint inMargin(85, 85);
    QPoint beyond(79, 150);
    // For this narrow shape, any point in the margin rectangle is a hit, even one outside the
    // outline.
    EXPECT_TRUE(thin.Contains(outsideOutline));
    EXPECT_TRUE(thin.Contains(inMargin));
    EXPECT_FALSE(thin.Contains(beyond));

    // One pixel wider is no longer narrow: only the inside counts.
    RePolygon wider = makePolygon({{100, 100}, {160, 100}, {100, 300}});
    // At a span of 79, (150, 290) has to be inside the triangle, and it is not.
    EXPECT_FALSE(wider.Contains(outsideOutline));

    RePolygon square = makePolygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    QPoint inside(150, 150);
    QPoint onOutline(100, 150);
    QPoint inMarginOnly(90, 90);
    EXPECT_TRUE(square.Contains(inside));
    // For the square, a point on the outline is no hit, and neither is a point that is only inside
    // the margin.
    EXPECT_FALSE(square.Contains(onOutline));
    EXPECT_FALSE(square.Contains(inMarginOnly));
}

TEST(RePolygon, NodeHitNeedsSelectionAndTakesTheFirstVertex)
{
    RePolygon polygon = makePolygon({{100, 100}, {110, 100}, {200, 200}});
    int node = 5;
    EXPECT_FALSE(polygon.PtInCtrl(QPoint(100, 100), &node));
    EXPECT_EQ(node, -1);
    polygon.SetSelected(true);
    // (105, 100) is near both vertex 0 and vertex 1; the first vertex in order wins.
    EXPECT_TRUE(polygon.PtInCtrl(QPoint(105, 100), &node));
    EXPECT_EQ(node, 0);
    // The test is per axis: (219, 181) is 19 off on each axis and hits, while (220, 200) is 20 off
    // in x and misses.
    EXPECT_TRUE(polygon.PtInCtrl(QPoint(219, 181), &node));
    EXPECT_EQ(node, 2);
    EXPECT_FALSE(polygon.PtInCtrl(QPoint(220, 200), &node));
    // A miss clears curNode back to -1.
    EXPECT_EQ(polygon.curNode, -1);
}

TEST(RePolygon, DraggedVertexStaysThreePixelsInsideTheScreen)
{
    const qntest::ScreenSize screen(1920, 1080);
    RePolygon polygon = makePolygon({{100, 100}, {300, 100}, {200, 300}}, 2.0f, 2.0f);
    // x 2 is within 3 of the left edge, so the move is refused. The vertex stays put, but moveDx
    // still records the attempted delta of -98.
    polygon.Resize(0, QPoint(100, 100), QPoint(2, 100), 2.0f, 2.0f);
    EXPECT_EQ(polygon.points[0], QPoint(100, 100));
    EXPECT_EQ(polygon.moveDx, -98);
    // x 1918 is within 3 of the 1920-wide screen's right edge, so the move is refused.
    polygon.Resize(1, QPoint(300, 100), QPoint(1918, 100), 2.0f, 2.0f);
    EXPECT_EQ(polygon.points[1], QPoint(300, 100));
    polygon.Resize(0, QPoint(100, 100), QPoint(3, 100), 2.0f, 2.0f);
    EXPECT_EQ(polygon.points[0], QPoint(3, 100));
    // An accepted drag updates the image points right away: 3 / 2 = 1.5 rounds to 2.
    EXPECT_EQ(polygon.imagePoints[0], QPoint(2, 50));  // 1.5 -> 2
    // 1917 and 1077 are exactly three inside 1920 and 1080, so the move is accepted.
    polygon.Resize(1, QPoint(300, 100), QPoint(1917, 1077), 2.0f, 2.0f);
    EXPECT_EQ(polygon.points[1], QPoint(1917, 1077));
    // Not a vertex in use: nothing moves.
    polygon.Resize(3, QPoint(0, 0), QPoint(10, 10), 2.0f, 2.0f);
    EXPECT_EQ(polygon.points[3], QPoint(0, 0));
}

TEST(RePolygon, StoresOnlyTheVerticesItHas)
{
    RePolygon polygon;
    // stored() is the number of entries the table keeps. A read beyond them yields (0, 0) without
    // storing anything.
    EXPECT_EQ(polygon.points.stored(), 0);
    EXPECT_EQ(polygon.points[RePolygon::kMaxPoints - 1], QPoint(0, 0));
    EXPECT_EQ(polygon.points.stored(), 0);

    polygon.points[2] = QPoint(7, 8);
    polygon.count = 3;
    // With count 3 and a write at index 2, three entries are kept. Index 1, never written, reads
    // as (0, 0).
    EXPECT_EQ(polygon.points.stored(), 3);
    EXPECT_EQ(polygon.points[1], QPoint(0, 0));
    EXPECT_EQ(polygon.points[2].x(), 7);

    // Writes outside the table land nowhere.
    polygon.points[RePolygon::kMaxPoints] = QPoint(1, 1);
    polygon.points[-1] = QPoint(1, 1);
    EXPECT_EQ(polygon.points.stored(), 3);
    EXPECT_EQ(polygon.points[RePolygon::kMaxPoints], QPoint(0, 0));

    // A copy is whole and independent.
    RePolygon copy = polygon;
    copy.points[2] = QPoint(9, 9);
    EXPECT_EQ(polygon.points[2], QPoint(7, 8));
    EXPECT_EQ(copy.points[2], QPoint(9, 9));

    // Finishing the shape drops left-overs beyond the count.
    polygon.points[10] = QPoint(5, 5);
    polygon.setShowA(1.0f, 1.0f);
    polygon.setImageRect();
    EXPECT_EQ(polygon.points.stored(), 3);
    EXPECT_EQ(polygon.imagePoints.stored(), 3);
    // The size bound holds even with room for kMaxPoints vertices.
    EXPECT_LT(sizeof(RePolygon), 256u);
}

TEST(RePolygon, ConstructorCopiesAtMostTheTable)
{
    std::vector<QPoint> many(RePolygon::kMaxPoints + 10, QPoint(4, 4));
    // Passing more points than the table holds is clamped to kMaxPoints.
    const RePolygon polygon(int(many.size()), many.data());
    EXPECT_EQ(polygon.count, RePolygon::kMaxPoints);
    const RePolygon none(0, many.data());
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.curNode, -1);
    // A zero-vertex polygon starts with no current node and is not in freehand mode.
    EXPECT_FALSE(none.getHand());
}

TEST(RePolygon, FreehandAreaHasNoHandleSquares)
{
    RePolygon polygon = makePolygon({{50, 50}, {250, 50}, {150, 250}});
    polygon.SetSelected(true);
    // setNode(1) makes vertex 1 current, so its square is drawn in yellow.
    polygon.setNode(1);
    const auto render = [&polygon] {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::green, 1));
        polygon.Draw(painter);
        return image;
    };
    QImage handles = render();
    // Left side of the square around vertex 0, and the current vertex 1 in yellow.
    EXPECT_EQ(pixel(handles, 40, 55), QColor(Qt::magenta).rgb() & 0xFFFFFF);
    EXPECT_EQ(pixel(handles, 240, 55), QColor(Qt::yellow).rgb() & 0xFFFFFF);
    // (150, 50) lies on the top edge between vertices, so the selected outline is drawn in magenta
    // there.
    EXPECT_EQ(pixel(handles, 150, 50), QColor(Qt::magenta).rgb() & 0xFFFFFF);

    polygon.SetHand(true);
    QImage freehand = render();
    // In freehand mode the squares go, but the magenta outline at (150, 50) stays.
    EXPECT_EQ(pixel(freehand, 40, 55), 0u);
    EXPECT_EQ(pixel(freehand, 150, 50), QColor(Qt::magenta).rgb() & 0xFFFFFF);
}

}  // namespace
