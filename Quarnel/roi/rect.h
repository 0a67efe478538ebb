#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>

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
