#pragma once

#include "installedrole.h"

#include <optional>

#include <QtCore/QVector>

// The zoom of the view shown large and the pixel readout under the finger:
// what the camera views read of the main window and tell it. The main window
// implements it and installs itself at construction; tests install a double
// from tests/support.
class ViewZoomApi : public InstalledRole<ViewZoomApi>
{
public:
    virtual ~ViewZoomApi() = default;

    // `scaleOffsetX`/`Y` (screen pixels) and `scale` (1.0 not zoomed).
    virtual double scaleOffsetX() const = 0;
    virtual double scaleOffsetY() const = 0;
    virtual double scale() const = 0;
    // A press on the view shown large: a zoom pan counts from this view
    // point (`dragLastX`/`Y`).
    virtual void pressedAt(int x, int y) = 0;
    // Pans the zoomed view to a drag position (only while zoomed).
    virtual void updateMScale(int x, int y) = 0;
    // The finger is over image pixel (x, y) (`scaleCenterX`/`Y`); its value
    // (grey byte, or 32-bit colour as QRgb) becomes `pickedColor` when the
    // pixel lies inside the image.
    virtual void pixelPointedAt(int x, int y, std::optional<unsigned int> value) = 0;
    // The picked pixel's value (QRgb), shown while a colour template is edited.
    virtual unsigned int pickedColor() const = 0;
    // `grayColorTable`: 256 opaque grey entries (QRgb), the palette of 8-bit images.
    virtual const QVector<unsigned int>& grayColorTable() const = 0;
};
