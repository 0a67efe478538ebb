/*
 * Image shifts and rotations on OpenCV matrices, hit tests and screen clamping for the ROI
 * handles, and small Qt text and JSON helpers. TransformImage and MoveImage both release dst for
 * an empty source. Both also take care that dst sharing the source's pixels cannot spoil the
 * result. The clamping functions read the global screen size gShowW x gShowH and work in 64-bit.
 * That way sums of far-off coordinates stay exact until toInt brings them back into int range.
 */
#include "miscfunc.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include <QtCore/QJsonValue>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

#include <opencv2/imgproc.hpp>

#include "globals.h"

namespace {

constexpr int kMinTolerance = 3;
constexpr int kMaxTolerance = 50;
// Coordinates stay this far inside the screen so the handles remain grabbable.
constexpr int kScreenMargin = 3;

// Example: a tolerance of 1 becomes 3 and 200 becomes 50, so a handle is never impossible to hit,
// nor hit from anywhere.
int limitTolerance(int tolerance)
{
    return std::clamp(tolerance, kMinTolerance, kMaxTolerance);
}

// 64-bit so that hostile rectangles cannot overflow while being moved.
qint64 clampCoordinate(qint64 value, int bound)
{
    // With the margin 3 and a bound of 800: 1 becomes 3, 798 becomes 797 and 400 is kept. Both
    // tests use the same margin, so the result lies in 3 .. bound - 3 whenever bound is at least
    // 6.
    if (value <= kScreenMargin - 1)
        value = kScreenMargin;
    if (value >= bound - (kScreenMargin - 1))
        value = bound - kScreenMargin;
    return value;
}

int toInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

}  // namespace

void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    // A copy first, so dst may be the very image src shows.
    const cv::Mat work = src.clone();
    // getRotationMatrix2D gives a 2 x 3 matrix. Adding the shift to its last column moves the
    // rotated picture afterwards, so rotation and shift take a single warp.
    cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
    matrix.at<double>(0, 2) += shift.x;
    matrix.at<double>(1, 2) += shift.y;
    cv::warpAffine(work, dst, matrix, work.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    // setTo below would also clear a source that shares dst's buffer, so such a source is copied
    // first.
    if (!dst.empty() && dst.datastart == src.datastart)
        src = src.clone();
    // create() keeps a dst of the right size and type, so the caller's buffer
    // is written in place; anything else gets a fresh image instead of an overrun.
    dst.create(src.size(), src.type());
    dst.setTo(cv::Scalar::all(0));

    const qint64 width = src.cols;
    const qint64 height = src.rows;
    // A shift as large as the image moves every pixel out, so dst stays all zero. llabs works on
    // the 64-bit value, so even the smallest int cannot overflow here.
    if (std::llabs(dx) >= width || std::llabs(dy) >= height)
        return;
    const int w = static_cast<int>(width - std::abs(dx));
    const int h = static_cast<int>(height - std::abs(dy));
    // Example: a 10 x 8 image with dx = 3, dy = -2 copies the 7 x 6 block at (0, 2) to (3, 0).
    const cv::Rect from(std::max(0, -dx), std::max(0, -dy), w, h);
    const cv::Rect to(std::max(0, dx), std::max(0, dy), w, h);
    src(from).copyTo(dst(to));
}

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int)
{
}

bool PointAround(QPoint a, QPoint b, int tolerance)
{
    const qint64 t = limitTolerance(tolerance);
    // A square test: both axis distances must be below the limited tolerance. With tolerance 5,
    // (10, 10) and (14, 6) match, but (10, 10) and (15, 10) do not.
    return std::llabs(qint64(a.x()) - b.x()) < t && std::llabs(qint64(a.y()) - b.y()) < t;
}

bool LineAround(int a, int b, int tolerance)
{
    return std::llabs(qint64(a) - b) < limitTolerance(tolerance);
}

bool LineAround(int a, int b, int c, int low, int high, int tolerance)
{
    // a and b are compared across the line, while c must lie along it within low .. high, both
    // ends included.
    return LineAround(a, b, tolerance) && low <= c && c <= high;
}

void CheckInRange(int* value, int isX)
{
    if (!value)
        return;
    *value = toInt(clampCoordinate(*value, isX ? gShowW : gShowH));
}

// The width and height arguments are not read; the bounds are gShowW and gShowH, as in the
// two-argument form.
void CheckInRange(int* value, int isX, int, int)
{
    CheckInRange(value, isX);
}

void CheckInRange(QRect* rect, bool keepSize)
{
    if (!rect)
        return;
    qint64 left = rect->left();
    qint64 top = rect->top();
    qint64 right = rect->right();
    qint64 bottom = rect->bottom();
    // Corners given in the wrong order are swapped first, so the rest can rely on left <= right
    // and top <= bottom.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);

    if (keepSize) {
        // With keepSize the rectangle is slid, not cut: left 1, right 41 becomes 3, 43. A
        // rectangle wider than the screen ends with its right or bottom edge on the limit and its
        // other edge beyond the opposite margin.
        if (left <= kScreenMargin - 1) {
            right += kScreenMargin - left;
            left = kScreenMargin;
        }
        if (top <= kScreenMargin - 1) {
            bottom += kScreenMargin - top;
            top = kScreenMargin;
        }
        const qint64 maxX = qint64(gShowW) - kScreenMargin;
        const qint64 maxY = qint64(gShowH) - kScreenMargin;
        if (right >= maxX + 1) {
            left -= right - maxX;
            right = maxX;
        }
        if (bottom >= maxY + 1) {
            top -= bottom - maxY;
            bottom = maxY;
        }
    } else {
        // Without keepSize each edge is clamped on its own, so a rectangle partly off screen
        // shrinks.
        left = clampCoordinate(left, gShowW);
        right = clampCoordinate(right, gShowW);
        top = clampCoordinate(top, gShowH);
        bottom = clampCoordinate(bottom, gShowH);
    }
    // Sliding can push an edge past int range; toInt saturates each edge before the QRect takes
    // it.
    rect->setCoords(toInt(left), toInt(top), toInt(right), toInt(bottom));
}

void CheckInRange(QRect* rect, int, int, bool keepSize)
{
    CheckInRange(rect, keepSize);
}

int textWidth(const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

int textHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

QStringList jsonArray2StringList(QJsonArray array)
{
    QStringList list;
    // Non-string entries (numbers, objects, null) are dropped, not converted, so the list can be
    // shorter than the array.
    for (const QJsonValue& value : array) {
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

// Lines are split on single blanks, and the count is always token 1, whatever the position of
// "Received". "Received 12" passes. "Received 0", "Received x" and "Received  12" (two blanks, so
// token 1 is empty) return false at once. A text without any such line returns true.
bool checkDevelop(QString text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList tokens = line.split(QLatin1Char(' '));
        if (!tokens.contains(QStringLiteral("Received")))
            continue;
        bool ok = false;
        const int count = tokens.size() > 1 ? tokens.at(1).toInt(&ok, 10) : 0;
        if (!ok || count == 0)
            return false;
    }
    return true;
}
