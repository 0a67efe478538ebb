#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <opencv2/core.hpp>

class QPainter;

// Rectangle ROI. Kept in screen coordinates of the full-screen camera image
// (`rect`, corners inclusive) and, through the scale factors, in camera
// pixels (`imageRect`). A plain value: owners copy it whole.
class ClustomRect
{
public:
    ClustomRect() = default;

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Handle under a screen point: 0 top-left, then clockwise to 7 left edge;
    // -1 none. Only a selected rectangle has handles.
    bool PtInCtrl(QPoint point, int* handle);
    // The rectangle widened by 20 pixels on every side, edges included.
    bool Contains(QPoint point) const;
    // One drag step on a handle; neither normalises nor clamps.
    void Resize(int handle, QPoint from, QPoint to);
    void GetRectExt(QRect& out) const { out = rect; }

    // Editing steps the three shapes share by name (the store dispatches
    // them by kind). Moves by `step`, shifted back inside the screen's
    // 3-pixel border with its size kept; always true (`view` is the
    // polygon's bound).
    bool moveBy(QPoint step, QSize view);
    // One drag step on a handle, then each side clamped on its own (a side
    // dragged across the opposite one swaps them).
    void drag(int handle, QPoint from, QPoint to, float sx, float sy);
    // Centre of the rectangle onto `point`, shifted inside the screen.
    void placeAt(QPoint point);
    // Where the ROI's label sits: the top-left corner, on screen and in the image.
    QPoint labelAnchor() const { return rect.topLeft(); }
    QPoint imageLabelAnchor() const { return imageRect.topLeft(); }

    void setShowA(float sx, float sy);
    void setImageRect();
    // 255 over the whole image rectangle.
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    // Same geometry on screen and in the image.
    bool operator==(const ClustomRect& other) const;
    bool operator!=(const ClustomRect& other) const { return !(*this == other); }

    QRect rect;
    QRect imageRect;
    bool selected = false;
    int moveDx = 0;
    int moveDy = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int curCtrl = -1;
};
