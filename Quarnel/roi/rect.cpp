/*
 * Edits a rectangle region of interest on screen. PtInCtrl finds the handle under a point and,
 * through curCtrl, which handle Draw highlights. drag applies a Resize step and then clamps each
 * side. moveBy and placeAt translate the rectangle and clamp it whole. setImageRect maps the
 * screen rectangle to camera pixels with the scales from setShowA, and UpdateMask fills that image
 * rectangle.
 */
#include "rect.h"

#include <algorithm>

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include "miscfunc.h"
#include "shapedraw.h"
#include "shapescale.h"

namespace {

// Corner handle tolerance passed to PointAround.
constexpr int kCornerTolerance = 20;

// Edge tolerance: a quarter of the side across the edge, within 3..50.
int edgeTolerance(int side)
{
    // Example: a side of 40 gives 10, a side of 8 gives 2 which is raised to 3, and a side of 400
    // gives 100 which is capped at 50.
    return std::clamp(side / 4, 3, 50);
}

void drawEdge(QPainter& painter, QPoint a, QPoint b, const QColor& colour)
{
    QPen pen = painter.pen();
    pen.setColor(colour);
    painter.setPen(pen);
    painter.drawLine(a, b);
}

}  // namespace

bool ClustomRect::PtInCtrl(QPoint point, int* handle)
{
    curCtrl = -1;
    if (selected) {
        const int x1 = rect.left();
        const int y1 = rect.top();
        const int x2 = rect.right();
        const int y2 = rect.bottom();
        const int px = point.x();
        const int py = point.y();
        // Corners are tested first, so a point near both a corner and an edge takes the corner: 0
        // top-left, 2 top-right, 4 bottom-right, 6 bottom-left.
        if (PointAround(point, QPoint(x1, y1), kCornerTolerance))
            curCtrl = 0;
        else if (PointAround(point, QPoint(x2, y1), kCornerTolerance))
            curCtrl = 2;
        else if (PointAround(point, QPoint(x1, y2), kCornerTolerance))
            curCtrl = 6;
        else if (PointAround(point, QPoint(x2, y2), kCornerTolerance))
            curCtrl = 4;
        else {
            // Left and right edges use a tolerance from the width, top and bottom edges one from
            // the height.
            const int tolX = edgeTolerance(rect.width());
            const int tolY = edgeTolerance(rect.height());
            if (LineAround(px, x1, py, y1, y2, tolX))
                curCtrl = 7;
            else if (LineAround(px, x2, py, y1, y2, tolX))
                curCtrl = 3;
            else if (LineAround(py, y1, px, x1, x2, tolY))
                curCtrl = 1;
            else if (LineAround(py, y2, px, x1, x2, tolY))
                curCtrl = 5;
        }
    }
    if (handle)
        *handle = curCtrl;
    return curCtrl != -1;
}

bool ClustomRect::Contains(QPoint point) const
{
    return rect.adjusted(-20, -20, 20, 20).contains(point);
}

void ClustomRect::Resize(int handle, QPoint from, QPoint to)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    // Handles 1 and 5 move only in y, and 3 and 7 only in x. The delta on the unmoved axis keeps
    // its previous value, and an unknown handle changes neither.
    const bool movesX = handle == 0 || handle == 2 || handle == 3 || handle == 4 || handle == 6 || handle == 7;
    const bool movesY = handle == 0 || handle == 1 || handle == 2 || handle == 4 || handle == 5 || handle == 6;
    switch (handle) {
    case 0:
        // QRect's setters keep the opposite side fixed, so a large step can turn the rectangle
        // inside out.
        rect.setLeft(rect.left() + dx);
        rect.setTop(rect.top() + dy);
        break;
    case 1:
        rect.setTop(rect.top() + dy);
        break;
    case 2:
        rect.setRight(rect.right() + dx);
        rect.setTop(rect.top() + dy);
        break;
    case 3:
        rect.setRight(rect.right() + dx);
        break;
    case 4:
        rect.setRight(rect.right() + dx);
        rect.setBottom(rect.bottom() + dy);
        break;
    case 5:
        rect.setBottom(rect.bottom() + dy);
        break;
    case 6:
        rect.setLeft(rect.left() + dx);
        rect.setBottom(rect.bottom() + dy);
        break;
    case 7:
        rect.setLeft(rect.left() + dx);
        break;
    default:
        return;
    }
    if (movesX)
        moveDx = dx;
    if (movesY)
        moveDy = dy;
}

// `view` is ignored. Clamping uses the same call as placeAt, with its flag set to true.
bool ClustomRect::moveBy(QPoint step, QSize)
{
    rect.translate(step);
    CheckInRange(&rect, true);
    return true;
}

// The scales are unused. The image rectangle is refreshed only by setImageRect.
void ClustomRect::drag(int handle, QPoint from, QPoint to, float, float)
{
    Resize(handle, from, to);
    CheckInRange(&rect, false);
}

void ClustomRect::placeAt(QPoint point)
{
    // Integer centre of the inclusive corners. Example: left 10 and right 20 give 15.
    const QPoint centre((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    rect.translate(point - centre);
    CheckInRange(&rect, true);
}

void ClustomRect::setShowA(float sx, float sy)
{
    scaleX = sx;
    scaleY = sy;
}

void ClustomRect::setImageRect()
{
    using roishape::toImage;
    // Origin and size are rounded separately, so the image right edge is toImage(left) +
    // toImage(width) - 1, which can differ from toImage(right).
    imageRect = QRect(toImage(rect.left(), scaleX), toImage(rect.top(), scaleY),
                      toImage(rect.width(), scaleX), toImage(rect.height(), scaleY));
}

cv::Mat ClustomRect::UpdateMask() const
{
    // An empty or inverted image rectangle gives a 0 x 0 mask. Otherwise every pixel is inside.
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    return cv::Mat(imageRect.height(), imageRect.width(), CV_8UC1, cv::Scalar(255));
}

void ClustomRect::Draw(QPainter& painter) const
{
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(roishape::kPenWidth);
    painter.setPen(pen);
    // When selected, each corner handle and each edge takes its colour from whether it is curCtrl,
    // numbered as in PtInCtrl.
    if (!selected) {
        painter.drawRect(rect);
    } else {
        const QPoint tl = rect.topLeft();
        const QPoint tr = rect.topRight();
        const QPoint br = rect.bottomRight();
        const QPoint bl = rect.bottomLeft();
        const auto colourFor = [this](int handle) { return roishape::handleColour(curCtrl == handle); };
        roishape::drawHandle(painter, tl, colourFor(0));
        roishape::drawHandle(painter, tr, colourFor(2));
        roishape::drawHandle(painter, br, colourFor(4));
        roishape::drawHandle(painter, bl, colourFor(6));
        drawEdge(painter, tl, tr, colourFor(1));
        drawEdge(painter, tr, br, colourFor(3));
        drawEdge(painter, bl, br, colourFor(5));
        drawEdge(painter, tl, bl, colourFor(7));
    }
    painter.restore();
}

bool ClustomRect::operator==(const ClustomRect& other) const
{
    // Selection, scales, move deltas and curCtrl are not compared.
    return rect == other.rect && imageRect == other.imageRect;
}
