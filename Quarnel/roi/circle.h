#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <opencv2/core.hpp>

class QPainter;

// Circle or ring ROI: centre, outer and inner radius in screen pixels of the
// full-screen camera image, and the same in camera pixels. A plain value.
class Circle
{
public:
    Circle() = default;

    bool IsSelected() const { return selected; }
    void SetSelected(bool on) { selected = on; }

    // Handle on the outline (within 20 pixels of it), numbered like the
    // rectangle's as seen from the centre; -1 none or not selected.
    bool PtInCtrl(QPoint point, int* handle);
    // The bounding square widened by 20 pixels, edges included.
    bool Contains(QPoint point) const;
    // The outer radius becomes the distance from the centre to `to`.
    void Resize(int handle, QPoint from, QPoint to);
    void GetRectExt(QRect& out) const { out = rect; }

    // Editing steps shared by name with the rectangle and the polygon.
    // Moves the bounding square by `step`, shifted back inside the screen,
    // and refits the circle; always true.
    bool moveBy(QPoint step, QSize view);
    // One drag step on the outline: the radius follows `to`, the square is
    // clamped side by side and the circle refitted.
    void drag(int handle, QPoint from, QPoint to, float sx, float sy);
    // Centre of the bounding square onto `point`, shifted inside the screen.
    void placeAt(QPoint point);
    QPoint labelAnchor() const { return rect.topLeft(); }
    QPoint imageLabelAnchor() const { return imageRect.topLeft(); }

    // Keeps 0 <= inner <= outer and the circle inside the left and top
    // screen edges, then derives the bounding square.
    void UpdateRect();
    // Centre and radius from `rect` (after drawing, moving or clamping).
    void UpdateAll();

    void setShowA(float sx, float sy);
    void setImageRect();
    // Square of twice the image radius; 255 where inner^2 <= d^2 < outer^2.
    cv::Mat UpdateMask() const;
    void Draw(QPainter& painter) const;

    bool operator==(const Circle& other) const;
    bool operator!=(const Circle& other) const { return !(*this == other); }

    QRect rect;
    QRect imageRect;
    int cx = 0;
    int cy = 0;
    int radius = 0;
    int innerRadius = 0;
    int imageCx = 0;
    int imageCy = 0;
    int imageRadius = 0;
    int imageInnerRadius = 0;
    bool selected = false;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int curCtrl = -1;
};
