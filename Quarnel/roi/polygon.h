#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QVector>

#include <opencv2/core.hpp>

class QPainter;

// The vertex table of a polygon. It reads like a fixed table of kCapacity
// points that all start at (0, 0), but stores only the entries written so far
// (a station has up to 800 polygons per store; full tables would cost about
// 100 MB each). Copies share the storage until one of them is written.
class PolygonPoints
{
public:
    static constexpr int kCapacity = 8096;

    // One entry of a table that may be written. Reading through it never
    // makes room; writing makes room up to the entry. Writes to an index
    // outside the table are dropped.
    class Entry
    {
    public:
        operator QPoint() const { return (*static_cast<const PolygonPoints*>(_table))[_index]; }
        Entry& operator=(const QPoint& point)
        {
            _table->set(_index, point);
            return *this;
        }
        Entry& operator=(const Entry& other) { return *this = QPoint(other); }
        int x() const { return QPoint(*this).x(); }
        int y() const { return QPoint(*this).y(); }
        void setX(int x) { *this = QPoint(x, y()); }
        void setY(int y) { *this = QPoint(x(), y); }
        Entry& operator+=(const QPoint& delta) { return *this = QPoint(*this) + delta; }
        Entry& operator-=(const QPoint& delta) { return *this = QPoint(*this) - delta; }

    private:
        friend class PolygonPoints;
        Entry(PolygonPoints* table, int index) : _table(table), _index(index) {}
        PolygonPoints* _table;
        int _index;
    };

    // (0, 0) for an entry never written and for an index outside the table.
    QPoint operator[](int index) const
    {
        return index >= 0 && index < _points.size() ? _points.at(index) : QPoint();
    }
    Entry operator[](int index) { return Entry(this, index); }
    void set(int index, const QPoint& point);

    // Entries held; every entry at or above it reads (0, 0).
    int stored() const { return _points.size(); }
    const QPoint* data() const { return _points.constData(); }
    // Drops the entries from `size` on (they read (0, 0) again).
    void truncate(int size);
    void clear() { _points.clear(); _points.squeeze(); }

    // True when the first `size` entries are equal.
    bool samePrefix(const PolygonPoints& other, int size) const;

private:
    QVector<QPoint> _points;
};

// Polygon or freehand ROI in screen coordinates of the full-screen camera
// image (`points`) and in camera pixels (`imagePoints`). A plain value.
class RePolygon
{
public:
    static constexpr int kMaxPoints = PolygonPoints::kCapacity;
    // Margin of `boundRect` to the left of and above the vertices.
    static constexpr int kBoundMargin = 20;

    RePolygon() = default;
    // Copies `number` screen vertices (none for 0 or less, at most kMaxPoints).
    RePolygon(int number, QPoint* vertices);

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }
    void SetHand(bool on) { hand = on; }
    bool getHand() const { return hand; }
    void setNode(int node) { curNode = node; }

    // The first vertex within 20 pixels in both axes; -1 none or not selected.
    bool PtInCtrl(QPoint point, int* node);
    // A narrow or low polygon is hit anywhere in `boundRect`; a larger one
    // only strictly inside its outline.
    bool Contains(QPoint& point) const;
    // Moves vertex `node` by to - from unless it would leave the screen's
    // 3-pixel border; the moved vertex gets its image point at once.
    void Resize(int node, QPoint from, QPoint to, float sx, float sy);
    void BoundingRect();

    // Editing steps shared by name with the rectangle and the circle.
    // Moves every vertex by `step` when all stay 3 pixels inside `view`
    // (the view widget's size); otherwise none moves and false.
    bool moveBy(QPoint step, QSize view);
    // One drag step on vertex `node` (Resize).
    void drag(int node, QPoint from, QPoint to, float sx, float sy);
    // The first vertex onto `point`, the others keeping their offsets, each
    // coordinate clamped inside the screen on its own.
    void placeAt(QPoint point);
    QPoint labelAnchor() const { return points[0]; }
    QPoint imageLabelAnchor() const { return imagePoints[0]; }

    void setShowA(float sx, float sy);
    // Image vertices rounded back from the screen vertices; leaves the
    // vertices beyond the count out.
    void setImageRect();
    // The screen vertex of a camera pixel: scaled, rounded and kept 3 pixels
    // inside the screen, as stored vertices are.
    static QPoint screenPoint(QPoint image, float sx, float sy);
    // Camera pixels found in the image (the automatic region's outline)
    // instead of the ones rounded back from the screen vertices, which can
    // miss a pixel where the image is wider than the screen. Needs one per
    // vertex; each is taken where it lies inside the image of `imageSize`,
    // screenPoint() of it is its screen vertex under the current scale and it
    // lies within a screen pixel's worth of the pixel rounded back from that
    // vertex, the rounded one kept elsewhere. False, with nothing changed,
    // for another count. Updates the image rectangle.
    bool setExactImagePoints(const QVector<QPoint>& image, QSize imageSize);
    // Whether an image vertex differs from the one rounded back from its
    // screen vertex while lying on it (as setExactImagePoints takes one):
    // the screen vertices alone do not give the image vertices back.
    bool hasExactImagePoints() const;
    // The image bounding rectangle; 255 for pixels strictly inside.
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    // Vertices in use: `count` limited to the table.
    int usedCount() const;

    // Same vertices in use (screen and image) and the same freehand mark.
    bool operator==(const RePolygon& other) const;
    bool operator!=(const RePolygon& other) const { return !(*this == other); }

    int count = 0;
    PolygonPoints points;
    PolygonPoints imagePoints;
    QRect boundRect;
    QRect imageRect;
    bool selected = false;
    bool hand = false;
    int moveDx = 0;
    int moveDy = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int curNode = -1;
};

// 255 where cv::pointPolygonTest(polygon, (area.x + column, area.y + row),
// false) > 0, else 0, for the pixels of `area`; built a row at a time.
cv::Mat polygonInteriorMask(const QPoint* vertices, int count, const QRect& area);
