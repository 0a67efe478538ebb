/*
 * Keeps a ring-shaped ROI, given by its centre, outer and inner radius in view coordinates and by
 * its bounding square `rect`. UpdateRect derives the square from the centre and radii, and
 * UpdateAll does the reverse, so moves edit `rect` and then call UpdateAll. setShowA stores the
 * view scales and setImageRect turns the geometry into image coordinates, which UpdateMask draws
 * from. setImageRect must therefore run after the scales change and before a mask is built.
 * PtInCtrl records the handle under the pointer in curCtrl, and Draw highlights that handle.
 */
#include "circle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include "miscfunc.h"
#include "shapedraw.h"
#include "shapescale.h"

namespace {

// Pixels either side of the outline that still count as a hit.
constexpr int kOutlineTolerance = 20;

// Centre-based square of side 2 * r with its top at `top`.
QRect squareAt(int cx, int top, int r)
{
    return QRect(QPoint(cx - r, top), QPoint(cx + r - 1, top + 2 * r - 1));
}

}  // namespace

// Only a selected circle is hit, within kOutlineTolerance of its outline, with squares in 64 bits.
// Handles run clockwise from the top-left: 1 top, 3 right, 5 bottom, 7 left, and 0, 2, 4, 6 for
// the corners; for example, a point 5 pixels right of the top gives 1.
bool Circle::PtInCtrl(QPoint point, int* handle)
{
    curCtrl = -1;
    if (selected) {
        const qint64 dx = qint64(point.x()) - cx;
        const qint64 dy = qint64(point.y()) - cy;
        const qint64 d2 = dx * dx + dy * dy;
        const qint64 inner = qint64(radius) - kOutlineTolerance;
        const qint64 outer = qint64(radius) + kOutlineTolerance;
        if (inner * inner <= d2 && d2 <= outer * outer) {
            const bool above = point.y() < cy;
            const bool left = point.x() < cx;
            if (std::llabs(dx) < kOutlineTolerance)
                curCtrl = point.y() <= cy ? 1 : 5;
            else if (std::llabs(dy) < kOutlineTolerance)
                curCtrl = left ? 7 : 3;
            else if (above)
                curCtrl = left ? 0 : 2;
            else
                curCtrl = left ? 6 : 4;
        }
    }
    if (handle)
        *handle = curCtrl;
    return curCtrl != -1;
}

bool Circle::Contains(QPoint point) const
{
    // The square grows by 20 on each side, so a point just outside it still counts as inside.
    return rect.adjusted(-20, -20, 20, 20).contains(point);
}

// The handle and start point are ignored, and the radius becomes the truncated distance from the
// centre; for example, centre (100,100) to (130,140) gives 50.
void Circle::Resize(int, QPoint, QPoint to)
{
    const float dx = float(to.x()) - float(cx);
    const float dy = float(to.y()) - float(cy);
    radius = roishape::saturate(std::trunc(std::sqrt(dx * dx + dy * dy)));
    UpdateRect();
}

// The square is moved and clamped, then UpdateAll derives the centre and radius again; the size is
// ignored and the result is always true.
bool Circle::moveBy(QPoint step, QSize)
{
    rect.translate(step);
    CheckInRange(&rect, true);
    UpdateAll();
    return true;
}

// The clamp here passes false, where a move or placement passes true.
void Circle::drag(int handle, QPoint from, QPoint to, float, float)
{
    Resize(handle, from, to);
    CheckInRange(&rect, false);
    UpdateAll();
}

// Moves the square so its centre lands on `point`.
void Circle::placeAt(QPoint point)
{
    const QPoint centre((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    rect.translate(point - centre);
    CheckInRange(&rect, true);
    UpdateAll();
}

// The inner radius is held within 0 and the outer radius, and the outer radius shrinks so the
// square starts at x 0 and y 0 or later. For example, cx 30, cy 200 and radius 50 give radius 30
// and x 0 to 59.
void Circle::UpdateRect()
{
    // A negative outer radius (only a broken document can hold one) is an
    // empty ring rather than an inverted square.
    if (radius < 0)
        radius = 0;
    if (innerRadius > radius)
        innerRadius = radius;
    else if (innerRadius < 0)
        innerRadius = 0;
    if (radius > cx)
        radius = std::max(cx, 0);
    int top;
    if (cy < radius) {
        radius = std::max(cy, 0);
        top = 0;
    } else {
        top = cy - radius;
    }
    rect = squareAt(cx, top, radius);
}

// For example, a 60 by 40 square at (10,10) gives radius 20 and centre (30,30).
void Circle::UpdateAll()
{
    radius = std::min(rect.width() / 2, rect.height() / 2);
    cx = rect.left() + radius;
    cy = rect.top() + radius;
    UpdateRect();
}

void Circle::setShowA(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
}

// Each image radius is the rounded mean of quotient() of the view radius by both scales, so
// unequal scales still give one radius. It is then limited by the image centre, as in UpdateRect.
void Circle::setImageRect()
{
    using roishape::quotient;
    imageRadius = roishape::saturate(std::rint((quotient(radius, scaleX) + quotient(radius, scaleY)) * 0.5f));
    imageInnerRadius =
        roishape::saturate(std::rint((quotient(innerRadius, scaleX) + quotient(innerRadius, scaleY)) * 0.5f));
    imageCx = roishape::toImageTruncated(cx, scaleX);
    imageCy = roishape::toImageTruncated(cy, scaleY);
    if (imageCx < imageRadius)
        imageRadius = imageCx;
    int top;
    if (imageCy < imageRadius) {
        imageRadius = imageCy;
        top = 0;
    } else {
        top = imageCy - imageRadius;
    }
    imageRect = squareAt(imageCx, top, imageRadius);
}

// A pixel is 255 where its squared distance from (r,r) is at least the inner radius squared and
// less than r squared. For example, with r 3 the pixel (0,3) lies at 9 and stays 0; a zero radius
// gives an empty Mat.
cv::Mat Circle::UpdateMask() const
{
    const int r = imageRadius;
    if (r <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    cv::Mat mask(2 * r, 2 * r, CV_8UC1, cv::Scalar(0));
    const qint64 outer2 = qint64(r) * r;
    const qint64 inner2 = qint64(imageInnerRadius) * imageInnerRadius;
    for (int i = 0; i < mask.rows; ++i) {
        uchar* row = mask.ptr<uchar>(i);
        const qint64 di = i - r;
        for (int j = 0; j < mask.cols; ++j) {
            const qint64 dj = j - r;
            const qint64 d2 = dj * dj + di * di;
            if (inner2 <= d2 && d2 < outer2)
                row[j] = 255;
        }
    }
    return mask;
}

// The four side handles appear only when the circle is selected, and the outline is then magenta;
// the inner circle is always yellow, and the painter's state is restored afterwards.
void Circle::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(roishape::kPenWidth);
    painter.setPen(pen);
    const QPoint centre(cx, cy);
    if (selected) {
        const auto colourFor = [this](int handle) { return roishape::handleColour(curCtrl == handle); };
        roishape::drawHandle(painter, QPoint(cx, rect.top()), colourFor(1));
        roishape::drawHandle(painter, QPoint(rect.right(), cy), colourFor(3));
        roishape::drawHandle(painter, QPoint(cx, rect.bottom()), colourFor(5));
        roishape::drawHandle(painter, QPoint(rect.left(), cy), colourFor(7));
        pen.setColor(Qt::magenta);
        painter.setPen(pen);
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    pen.setColor(Qt::yellow);
    painter.setPen(pen);
    painter.drawEllipse(centre, innerRadius, innerRadius);
    painter.restore();
}

// Compares geometry in both coordinate systems but not the selection, curCtrl or scales.
bool Circle::operator==(const Circle& other) const
{
    return cx == other.cx && cy == other.cy && radius == other.radius && innerRadius == other.innerRadius
        && rect == other.rect && imageRect == other.imageRect && imageCx == other.imageCx
        && imageCy == other.imageCy && imageRadius == other.imageRadius
        && imageInnerRadius == other.imageInnerRadius;
}
