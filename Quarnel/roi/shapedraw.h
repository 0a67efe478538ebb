#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPen>

// Drawing shared by the rectangle, the circle and the polygon: one look for
// the outline pen and the handle squares of all three.
namespace roishape {

constexpr int kPenWidth = 3;
constexpr int kHandleHalf = 10;  // handle squares are 20 x 20 around the point

// The handle being dragged is yellow, the others magenta.
inline QColor handleColour(bool current)
{
    return current ? QColor(Qt::yellow) : QColor(Qt::magenta);
}

// A handle square from (x - 10, y - 10) to (x + 9, y + 9) in the painter's
// pen, recoloured.
inline void drawHandle(QPainter& painter, QPoint at, const QColor& colour)
{
    QPen pen = painter.pen();
    pen.setColor(colour);
    painter.setPen(pen);
    painter.drawRect(QRect(QPoint(at.x() - kHandleHalf, at.y() - kHandleHalf),
                           QPoint(at.x() + kHandleHalf - 1, at.y() + kHandleHalf - 1)));
}

}  // namespace roishape
