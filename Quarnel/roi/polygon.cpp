/*
 * Builds and edits polygon regions of interest. Edits change the screen vertices, and Resize also
 * updates the image vertex it moves. setImageRect cuts the table down to the vertex count, rounds
 * the image vertices back from the screen vertices with the scales set by setShowA, and calls
 * BoundingRect. setExactImagePoints may then swap in camera pixels. UpdateMask scans the image
 * vertices over imageRect using polygonInteriorMask, a row scan that gives the same result as
 * cv::pointPolygonTest. PolygonPoints stores only entries that have been written, so reads past
 * its storage give (0, 0).
 */
#include "polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <opencv2/imgproc.hpp>

#include "globals.h"
#include "miscfunc.h"
#include "shapedraw.h"
#include "shapescale.h"

namespace {

// Half-size of a vertex handle: the point must be closer than 20 pixels in each axis.
constexpr int kNodeTolerance = 20;
// Below this width or height the whole bounding rectangle is the hit area,
// so thin areas stay easy to touch.
constexpr int kNarrowSide = 78;
// Border kept free by Resize and moveBy.
constexpr int kScreenMargin = 3;

// A non-horizontal edge, from its lower-y end a to its higher-y end b.
struct Edge
{
    // Stored as 64-bit so that coordinate differences cannot overflow before the 128-bit product
    // in the crossing step.
    qint64 ax, ay, bx, by;
};

// Points on a row that lie on the outline without being a crossing: vertices
// and horizontal edges, as x ranges.
struct RowSpan
{
    // A row y and an inclusive column range x1..x2.
    qint64 y, x1, x2;
};

}  // namespace

// Indices outside 0..kCapacity-1 are dropped without a word.
void PolygonPoints::set(int index, const QPoint& point)
{
    if (index < 0 || index >= kCapacity)
        return;
    if (index >= _points.size()) {
        // Writing (0, 0) past the storage is skipped, so the table does not grow just to hold a
        // value it already reads.
        if (point.isNull())
            return;  // reads (0, 0) already
        // The new entries between the old end and `index` start as QPoint(), which is (0, 0).
        _points.resize(index + 1);
    }
    _points[index] = point;
}

// Only shrinks. A negative size empties the table.
void PolygonPoints::truncate(int size)
{
    if (size < _points.size())
        _points.resize(std::max(size, 0));
}

// Uses the const operator[], so an entry past the storage of either table compares as (0, 0).
bool PolygonPoints::samePrefix(const PolygonPoints& other, int size) const
{
    for (int i = 0; i < size; ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

// Inside test of every pixel of `area`, with the rule of cv::pointPolygonTest
// for integer contours: a pixel is inside when an odd number of edges that
// span its row (lower end <= y < higher end) cross it strictly to its right,
// and pixels on the outline are outside. Row by row with an active edge list
// instead of one test per pixel, so polygons of thousands of vertices cost
// their area, not area times vertices.
cv::Mat polygonInteriorMask(const QPoint* vertices, int count, const QRect& area)
{
    // An empty or inverted area gives a 0 x 0 mask.
    if (area.width() <= 0 || area.height() <= 0)
        return cv::Mat(0, 0, CV_8UC1);
    cv::Mat mask(area.height(), area.width(), CV_8UC1, cv::Scalar(0));
    // A missing or empty vertex list gives an all-zero mask of the area's size.
    if (!vertices || count < 1)
        return mask;

    std::vector<Edge> edges;
    std::vector<RowSpan> spans;
    edges.reserve(size_t(count));
    spans.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Edge i runs from the vertex before it to vertex i, and vertex 0 pairs with the last
        // vertex to close the outline. A single vertex therefore makes a zero-length horizontal
        // edge.
        const QPoint& p = vertices[i == 0 ? count - 1 : i - 1];
        const QPoint& q = vertices[i];
        // Each vertex is an outline pixel, even where the two edges meeting there are counted as
        // crossings.
        spans.push_back({q.y(), q.x(), q.x()});
        if (p.y() == q.y())
            spans.push_back({q.y(), std::min(p.x(), q.x()), std::max(p.x(), q.x())});
        else if (p.y() < q.y())
            edges.push_back({p.x(), p.y(), q.x(), q.y()});
        else
            edges.push_back({q.x(), q.y(), p.x(), p.y()});
    }
    // Sorted by lower end so that edges join the active list in row order. Spans are sorted by row
    // for the same reason.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.ay < r.ay; });
    std::sort(spans.begin(), spans.end(), [](const RowSpan& l, const RowSpan& r) { return l.y < r.y; });

    const qint64 left = area.left();
    const qint64 right = qint64(area.left()) + area.width();  // one past the last column
    std::vector<const Edge*> active;
    std::vector<qint64> crossings;
    std::vector<qint64> onEdge;
    size_t nextEdge = 0;
    size_t nextSpan = 0;
    for (int row = 0; row < mask.rows; ++row) {
        const qint64 y = qint64(area.top()) + row;
        // An edge whose higher end is already at or above this row never becomes active.
        while (nextEdge < edges.size() && edges[nextEdge].ay <= y) {
            if (edges[nextEdge].by > y)
                active.push_back(&edges[nextEdge]);
            ++nextEdge;
        }
        // Edges are active while lower end <= y < higher end.
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->by <= y; }),
                     active.end());

        crossings.clear();
        onEdge.clear();
        for (const Edge* e : active) {
            // Crossing at ax + num / den; the pixels left of it count it.
            const __int128 num = __int128(e->bx - e->ax) * (y - e->ay);
            const __int128 den = e->by - e->ay;
            __int128 quotient = num / den;
            const __int128 remainder = num % den;
            // A whole-number crossing falls on a pixel. That pixel is on the outline and is
            // cleared below.
            if (remainder == 0)
                onEdge.push_back(qint64(e->ax + quotient));
            else if (remainder > 0)
                quotient += 1;
            crossings.push_back(qint64(e->ax + quotient));
        }
        std::sort(crossings.begin(), crossings.end());

        uchar* out = mask.ptr<uchar>(row);
        // The pixels from crossing 2k up to, but not including, crossing 2k+1 have an odd number
        // of crossings to their right. Ranges are clipped to the area.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const qint64 from = std::max(crossings[k], left);
            const qint64 to = std::min(crossings[k + 1], right);
            if (from < to)
                std::fill(out + (from - left), out + (to - left), uchar(255));
        }
        // Cleared after the fill so that outline pixels read as outside, as with pointPolygonTest
        // returning 0.
        for (qint64 x : onEdge) {
            if (x >= left && x < right)
                out[x - left] = 0;
        }
        // Rows only increase, so the span cursor never moves back.
        while (nextSpan < spans.size() && spans[nextSpan].y < y)
            ++nextSpan;
        // x2 is inclusive, hence x2 + 1 as the end of the range.
        for (size_t s = nextSpan; s < spans.size() && spans[s].y == y; ++s) {
            const qint64 from = std::max(spans[s].x1, left);
            const qint64 to = std::min(spans[s].x2 + 1, right);
            if (from < to)
                std::fill(out + (from - left), out + (to - left), uchar(0));
        }
    }
    return mask;
}

// The caller must pass at least min(number, kMaxPoints) points.
RePolygon::RePolygon(int number, QPoint* vertices)
{
    if (number <= 0 || !vertices)
        return;
    count = std::min(number, kMaxPoints);
    // Writing from the highest index down grows the table at most once.
    for (int i = count - 1; i >= 0; --i)
        points[i] = vertices[i];
}

int RePolygon::usedCount() const
{
    // Every loop over vertices uses this value, never `count` directly.
    return std::clamp(count, 0, kMaxPoints);
}

bool RePolygon::PtInCtrl(QPoint point, int* node)
{
    // Reset on every call, so a miss also clears the current handle.
    curNode = -1;
    if (selected) {
        const int n = usedCount();
        for (int i = 0; i < n; ++i) {
            const QPoint v = points[i];
            // The differences are taken in 64 bits so they cannot overflow. The first vertex in
            // index order wins.
            if (std::abs(qint64(point.x()) - v.x()) < kNodeTolerance
                && std::abs(qint64(point.y()) - v.y()) < kNodeTolerance) {
                curNode = i;
                break;
            }
        }
    }
    if (node)
        *node = curNode;
    return curNode != -1;
}

bool RePolygon::Contains(QPoint& point) const
{
    // boundRect spans 19 pixels more than the vertices do. Example: vertex x from 100 to 159 gives
    // left 80 and right 158, a difference of 78, so the polygon counts as narrow.
    if (boundRect.right() - boundRect.left() <= kNarrowSide || boundRect.bottom() - boundRect.top() <= kNarrowSide)
        return boundRect.contains(point);
    const int n = usedCount();
    std::vector<cv::Point> contour;
    contour.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QPoint v = points[i];
        contour.emplace_back(v.x(), v.y());
    }
    // Without distance, pointPolygonTest returns +1 inside, 0 on the outline and -1 outside.
    return cv::pointPolygonTest(contour, cv::Point2f(float(point.x()), float(point.y())), false) > 0;
}

void RePolygon::Resize(int node, QPoint from, QPoint to, float sx, float sy)
{
    // Recorded before any check, so a step on an invalid node or a rejected step still sets them.
    moveDx = to.x() - from.x();
    moveDy = to.y() - from.y();
    if (node < 0 || node >= usedCount())
        return;
    const qint64 x = qint64(points[node].x()) + moveDx;
    const qint64 y = qint64(points[node].y()) + moveDy;
    // The allowed range is 3..gShowW-3. A rejected step leaves the vertex unchanged on both axes.
    if (x < kScreenMargin || x > qint64(gShowW) - kScreenMargin || y < kScreenMargin
        || y > qint64(gShowH) - kScreenMargin)
        return;
    points[node] = QPoint(int(x), int(y));
    // Uses the scales passed in, not scaleX and scaleY.
    imagePoints[node] = QPoint(roishape::toImage(int(x), sx), roishape::toImage(int(y), sy));
}

bool RePolygon::moveBy(QPoint step, QSize view)
{
    const int n = usedCount();
    // All vertices are checked before any moves, so a rejected step leaves the shape whole.
    // Example: with a width of 800, x can reach at most 796. Image vertices are not touched here.
    for (int i = 0; i < n; ++i) {
        const QPoint moved = QPoint(points[i]) + step;
        if (moved.x() < kScreenMargin || moved.x() >= view.width() - kScreenMargin || moved.y() < kScreenMargin
            || moved.y() >= view.height() - kScreenMargin)
            return false;
    }
    for (int i = 0; i < n; ++i)
        points[i] += step;
    return true;
}

void RePolygon::drag(int node, QPoint from, QPoint to, float sx, float sy)
{
    Resize(node, from, to, sx, sy);
}

void RePolygon::placeAt(QPoint point)
{
    // Each vertex is clamped on its own, so a step into the border can change the shape.
    const QPoint step = point - QPoint(points[0]);
    const int n = usedCount();
    for (int i = 0; i < n; ++i) {
        QPoint moved = QPoint(points[i]) + step;
        CheckInRange(&moved.rx(), 1);
        CheckInRange(&moved.ry(), 0);
        points[i] = moved;
    }
}

void RePolygon::BoundingRect()
{
    const int n = usedCount();
    // With fewer than two vertices, imageRect is empty (which gives a 0 x 0 mask) and boundRect is
    // a 20 x 20 square above and to the left of vertex 0.
    if (n < 2) {
        const QPoint image = imagePoints[0];
        const QPoint screen = points[0];
        imageRect = QRect(image, QPoint(image.x() - 1, image.y() - 1));
        boundRect = QRect(QPoint(screen.x() - kBoundMargin, screen.y() - kBoundMargin),
                          QPoint(screen.x() - 1, screen.y() - 1));
        return;
    }
    const auto bounds = [n](const PolygonPoints& table, int margin) {
        int minX = table[0].x(), maxX = minX;
        int minY = table[0].y(), maxY = minY;
        for (int i = 1; i < n; ++i) {
            const QPoint p = table[i];
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        // The width is max - min + margin, so the maximum column is left out. Example: x of 10 and
        // 50 with no margin gives 10..49. No strictly inside pixel lies at the maximum.
        return QRect(QPoint(minX - margin, minY - margin), QPoint(maxX - 1, maxY - 1));
    };
    imageRect = bounds(imagePoints, 0);
    boundRect = bounds(points, kBoundMargin);
}

void RePolygon::setShowA(float sx, float sy)
{
    // Only stored here. setImageRect, setExactImagePoints and hasExactImagePoints read these
    // values.
    scaleX = sx;
    scaleY = sy;
}

void RePolygon::setImageRect()
{
    const int n = usedCount();
    // Vertices beyond the count are left-overs of editing; the shape is
    // complete now, so they are not kept.
    points.truncate(n);
    imagePoints.truncate(n);
    // Descending for the same single growth as the constructor. Uses the stored scales, so
    // setShowA must be called first.
    for (int i = n - 1; i >= 0; --i) {
        const QPoint p = points[i];
        imagePoints[i] = QPoint(roishape::toImage(p.x(), scaleX), roishape::toImage(p.y(), scaleY));
    }
    BoundingRect();
}

QPoint RePolygon::screenPoint(QPoint image, float sx, float sy)
{
    int x = roishape::toScreen(image.x(), sx);
    int y = roishape::toScreen(image.y(), sy);
    CheckInRange(&x, 1);
    CheckInRange(&y, 0);
    return QPoint(x, y);
}

namespace {

// A camera pixel lies on a screen vertex when it maps onto it and lies within
// a screen pixel's worth of the pixel rounded back from it: screenPoint()
// clamps to the border, so onto a vertex there any far pixel maps.
bool liesOn(QPoint image, QPoint screen, float sx, float sy)
{
    const auto withinAScreenPixel = [](int pixel, int screenCoordinate, float scale) {
        const float apart = std::abs(float(pixel) - float(roishape::toImage(screenCoordinate, scale)));
        return apart * scale <= 1.0f;
    };
    return RePolygon::screenPoint(image, sx, sy) == screen && withinAScreenPixel(image.x(), screen.x(), sx)
           && withinAScreenPixel(image.y(), screen.y(), sy);
}

}  // namespace

// A wrong count returns before anything changes.
bool RePolygon::setExactImagePoints(const QVector<QPoint>& image, QSize imageSize)
{
    const int n = usedCount();
    if (image.size() != n)
        return false;
    // Covers columns 0..width-1 and rows 0..height-1.
    const QRect inside(QPoint(0, 0), imageSize);
    for (int i = n - 1; i >= 0; --i) {
        // A pixel that is rejected keeps whatever image vertex is already held. It is not rounded
        // again here.
        if (inside.contains(image[i]) && liesOn(image[i], points[i], scaleX, scaleY))
            imagePoints[i] = image[i];
    }
    BoundingRect();
    return true;
}

bool RePolygon::hasExactImagePoints() const
{
    // With no vertices this is false.
    const int n = usedCount();
    for (int i = 0; i < n; ++i) {
        const QPoint p = points[i];
        const QPoint image = imagePoints[i];
        if (image != QPoint(roishape::toImage(p.x(), scaleX), roishape::toImage(p.y(), scaleY))
            && liesOn(image, p, scaleX, scaleY))
            return true;
    }
    return false;
}

cv::Mat RePolygon::UpdateMask() const
{
    const int n = usedCount();
    // polygonInteriorMask reads `n` entries through the pointer, so a table stored short is first
    // copied out with its missing entries as (0, 0).
    if (imagePoints.stored() >= n)
        return polygonInteriorMask(imagePoints.data(), n, imageRect);
    QVector<QPoint> padded(n);
    for (int i = 0; i < n; ++i)
        padded[i] = imagePoints[i];
    return polygonInteriorMask(padded.constData(), n, imageRect);
}

void RePolygon::Draw(QPainter& painter) const
{
    // save and restore keep the caller's pen and brush unchanged afterwards.
    painter.save();
    QPen pen = painter.pen();
    pen.setWidth(roishape::kPenWidth);
    painter.setPen(pen);
    const int n = usedCount();
    // A freehand shape shows no vertex handles.
    if (selected && !hand) {
        for (int i = 0; i < n; ++i)
            roishape::drawHandle(painter, points[i], roishape::handleColour(i == curNode));
    }
    if (selected)
        pen.setColor(Qt::magenta);
    // The pen is set again because drawHandle recolours the painter's pen. An unselected outline
    // keeps the caller's colour.
    painter.setPen(pen);
    QVector<QPoint> vertices(n);
    for (int i = 0; i < n; ++i)
        vertices[i] = points[i];
    painter.drawPolygon(vertices.constData(), n, Qt::OddEvenFill);
    painter.restore();
}

bool RePolygon::operator==(const RePolygon& other) const
{
    const int n = usedCount();
    // Selection, scales, move deltas, the current node and vertices beyond the count are not
    // compared.
    return count == other.count && hand == other.hand && boundRect == other.boundRect
        && imageRect == other.imageRect && points.samePrefix(other.points, n)
        && imagePoints.samePrefix(other.imagePoints, n);
}
