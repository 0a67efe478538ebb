#pragma once

// Shared by the drawing and result-picture tests of the camera view: a view
// of a simulated camera whose frames come from a uniform picture file, the
// station language with its font and translator, and comparisons of drawn
// texts with the same text drawn alone.

#include <functional>

#include <QtCore/QJsonArray>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include "fakeroieditor.h"
#include "textfit.h"
#include "viewtestsupport.h"

class QPainter;

namespace camtest {

// Frame of the drawing tests: 192 x 108 pixels, so one camera pixel is a
// 10 x 10 block of the 1920 x 1080 screen.
constexpr int kFrameW = 192;
constexpr int kFrameH = 108;
constexpr int kFrameGrey = 40;  // every pixel of the frame file

class DrawViewTest : public ViewTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // gLan, the language font and, when the build made it, the translator.
    void setLanguage(int lan)
    {
        useLanguage(lan);
        followLanguageFont();
    }
    static void useLanguage(int lan);
    // The stand-in main window (and so the views) take the language font.
    void followLanguageFont();

    // A view of camera 0 sized to the screen, showing one frame of the
    // uniform frame file. `type` is the camera type (0 simulated).
    CammerWidget* makeFrameView(bool colour = true, int type = 1, int width = kFrameW, int height = kFrameH);
    // Asks the camera for a frame and waits until the view has it.
    static bool pullFrame(CammerWidget* view);

    // The view as a person sees it, kept as artifact "camera/<state>_lang<l>.png".
    static QImage render(CammerWidget* view, const QString& state);

    // ROIs of detection d in a store, by display coordinates.
    static int addRect(CammerSingleton& store, int d, int func, int x, int y, int w, int h);
    static int addCircle(CammerSingleton& store, int d, int func, int cx, int cy, int radius);
    static int addPolygon(CammerSingleton& store, int d, int func, const QJsonArray& points);

    qntest::FakeRoiEditor editor;

private:
    int _oldNumCamera = 0;
    QString _oldTempTime;
    QString _oldFontFamily;
    QFont _oldFont;
    int _oldAll = 0;
    int _oldFail = 0;
};

// The view's font at a pixel size.
QFont viewFont(int pixelSize);

// Positions of the pixels of exactly `colour` inside `area`.
QVector<QPoint> pixelsOf(const QImage& image, const QRect& area, const QColor& colour);

// Compares the pixels of exactly `colour` in `area` with the same drawing
// done alone on a black picture of the same size; an empty string when they
// agree (a few edge pixels may differ), else what differs.
QString compareDrawing(const QImage& actual, const QRect& area, const QColor& colour,
                       const std::function<void(QPainter&)>& draw);
// The usual case: one text at a baseline point in the view's font.
QString compareText(const QImage& actual, const QRect& area, const QColor& colour, int pixelSize, QPoint at,
                    const QString& text);
// One text in a box with flags.
QString compareBoxText(const QImage& actual, const QRect& area, const QColor& colour, int pixelSize,
                       const QRect& box, int flags, const QString& text);

// Characters of `text` the font's resolved face cannot draw.
using qntest::missingGlyphs;

// Whether a text the view paints fits the room the screen gives it, in the
// current language: empty when it does, else the failure. lineFit is for a
// text drawn at a baseline point that may reach up to x = `right`
// (exclusive); boxFit for a text drawn into a box with flags.
QString lineFit(const QString& where, int pixelSize, QPoint baseline, int right, const QString& text);
QString boxFit(const QString& where, int pixelSize, const QRect& box, int flags, const QString& text);

inline QColor rgbAt(const QImage& image, int x, int y)
{
    QColor c = image.pixelColor(x, y);
    c.setAlpha(255);
    return c;
}

}  // namespace camtest
