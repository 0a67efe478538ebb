/*
 * Supports the camera view's drawing tests with a fixture and pixel comparisons. SetUp saves the
 * station globals, forces one camera and language 0, and TearDown puts the saved values back.
 * makeFrameView writes a uniform grey frame file, configures a simulated camera to serve it, opens
 * a view and pulls one frame. render grabs the view as an artifact image, and the add helpers
 * append ROIs to a store. compareDrawing and its text wrappers paint the expected shape alone on
 * black, then compare the positions of one exact colour with a small tolerance.
 */
#include "drawtestsupport.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include "cammersingleton.h"
#include "globals.h"
#include "stationlanguage.h"
#include "testsupport.h"

namespace camtest {

void DrawViewTest::SetUp()
{
    ViewTest::SetUp();
    // Stops before saving any global when the base setup has already failed fatally.
    if (HasFatalFailure())
        return;
    _oldNumCamera = numCamera;
    _oldTempTime = gTempTime;
    _oldFontFamily = gFontfamily;
    _oldFont = QGuiApplication::font();
    // Only slot 0 of each cycle counter is saved here and restored in TearDown.
    _oldAll = gAllCycleNum[0].loadRelaxed();
    _oldFail = gFailCycleNum[0].loadRelaxed();
    numCamera = 1;
    gTempTime.clear();
    setLanguage(0);
    followLanguageFont();
}

void DrawViewTest::TearDown()
{
    // The language is reset before the base teardown runs, and the saved globals are restored
    // after it.
    setLanguage(0);
    ViewTest::TearDown();
    numCamera = _oldNumCamera;
    gTempTime = _oldTempTime;
    gFontfamily = _oldFontFamily;
    QGuiApplication::setFont(_oldFont);
    gAllCycleNum[0].storeRelaxed(_oldAll);
    gFailCycleNum[0].storeRelaxed(_oldFail);
}

void DrawViewTest::useLanguage(int lan)
{
    qntest::useStationLanguage(lan, qntest::buildDir() + QStringLiteral("/Translator"));
    // As start-up reads it: once the language font is set.
    gFontfamily = QGuiApplication::font().family();
}

void DrawViewTest::followLanguageFont()
{
    // The station builds its windows after the language font is set; here
    // the stand-in window exists first, so it takes the font over.
    if (window)
        window->setFont(QGuiApplication::font());
}

CammerWidget* DrawViewTest::makeFrameView(bool colour, int type, int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(qRgb(kFrameGrey, kFrameGrey, kFrameGrey));
    // The file name must match the "images" entry below, since the simulated camera reads the
    // frame from programDir by that name.
    EXPECT_TRUE(frame.save(programDir.filePath(QStringLiteral("frame.png"))));
    configure(QJsonArray{simCamera(QStringLiteral("SIMDRAW0001"), {{"width", width},
                                                                   {"height", height},
                                                                   {"color", colour},
                                                                   {"fps", 0},
                                                                   {"images", QJsonArray{"frame.png"}}})},
              type);
    CammerWidget* view = makeView(QStringLiteral("SIMDRAW0001"));
    // A failure is recorded but the view is still returned, possibly null, so callers must check
    // it before use.
    if (!view || !view->cameraOpened) {
        ADD_FAILURE() << "the simulated camera did not open";
        return view;
    }
    view->resize(gShowW, gShowH);
    EXPECT_TRUE(pullFrame(view));
    return view;
}

bool DrawViewTest::pullFrame(CammerWidget* view)
{
    view->pCamera->SoftWareTrig();
    // Polls UpdateImage until it reports a new frame, so the result is false when waitFor gives up
    // first.
    return qntest::waitFor([view] { return view->UpdateImage(); });
}

QImage DrawViewTest::render(CammerWidget* view, const QString& state)
{
    // Converted to RGB32 so pixelsOf reads it the same way as the expected picture built in
    // compareDrawing.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The language goes into the name so each language keeps its own picture: state "roi" in
    // language 2 gives camera/roi_lang2.png.
    const QString path = qntest::artifactPath(QStringLiteral("camera/%1_lang%2.png").arg(state).arg(gLan));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

int DrawViewTest::addRect(CammerSingleton& store, int d, int func, int x, int y, int w, int h)
{
    // r is the count before the increment, so the first ROI of detection d gets index 0 and the
    // count becomes 1.
    const int r = store.roiCount[d]++;
    store.roiType[d][r] = CammerSingleton::kRoiRect;
    store.funcIndex[d][r] = func;
    store.SetRoiInfo(d, r, QJsonArray{x, y, w, h});
    return r;
}

int DrawViewTest::addCircle(CammerSingleton& store, int d, int func, int cx, int cy, int radius)
{
    const int r = store.roiCount[d]++;
    store.roiType[d][r] = CammerSingleton::kRoiCircle;
    store.funcIndex[d][r] = func;
    // A circle's info is laid out as centre x, centre y, a zero, then the radius.
    store.SetRoiInfo(d, r, QJsonArray{cx, cy, 0, radius});
    return r;
}

int DrawViewTest::addPolygon(CammerSingleton& store, int d, int func, const QJsonArray& points)
{
    const int r = store.roiCount[d]++;
    store.roiType[d][r] = CammerSingleton::kRoiPolygon;
    store.funcIndex[d][r] = func;
    store.SetRoiInfo(d, r, points);
    return r;
}

QFont viewFont(int pixelSize)
{
    QFont font;
    font.setWeight(50);
    font.setPixelSize(pixelSize);
    return font;
}

QVector<QPoint> pixelsOf(const QImage& image, const QRect& area, const QColor& colour)
{
    QVector<QPoint> found;
    // Clipping to the image keeps pixel() from reading outside it when the area overhangs.
    const QRect inside = area.intersected(image.rect());
    // Alpha is masked off on both sides, so only the RGB values decide a match.
    const QRgb wanted = colour.rgb() & 0x00FFFFFFu;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if ((image.pixel(x, y) & 0x00FFFFFFu) == wanted)
                found.append(QPoint(x, y));
        }
    }
    return found;
}

QString compareDrawing(const QImage& actual, const QRect& area, const QColor& colour,
                       const std::function<void(QPainter&)>& draw)
{
    QImage expected(actual.size(), QImage::Format_RGB32);
    // On a black background a black colour matches every pixel of the area.
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.setPen(colour);
        draw(painter);
    }
    const QVector<QPoint> want = pixelsOf(expected, area, colour);
    const QVector<QPoint> got = pixelsOf(actual, area, colour);
    // A drawing with no pixels of the colour in the area is reported, so it cannot pass trivially.
    if (want.isEmpty())
        return QStringLiteral("the drawing alone has no pixels of that colour in the area");
    int missing = 0;
    for (const QPoint& p : want) {
        if (!got.contains(p))
            ++missing;
    }
    int extra = 0;
    for (const QPoint& p : got) {
        if (!want.contains(p))
            ++extra;
    }
    // The tolerance is 2% of the expected pixels, but at least 2. For example, 300 expected pixels
    // allow 6 missing and 6 extra, while 80 expected pixels allow 2 of each.
    const int allowed = std::max(2, int(want.size()) / 50);
    if (missing > allowed || extra > allowed) {
        return QStringLiteral("%1 pixels expected, %2 missing, %3 extra").arg(want.size()).arg(missing).arg(extra);
    }
    // An empty string means the drawings agree within the tolerance.
    return QString();
}

QString compareText(const QImage& actual, const QRect& area, const QColor& colour, int pixelSize, QPoint at,
                    const QString& text)
{
    // The reference capture is safe because compareDrawing calls the lambda before returning.
    return compareDrawing(actual, area, colour, [&](QPainter& painter) {
        painter.setFont(viewFont(pixelSize));
        painter.drawText(at, text);
    });
}

QString compareBoxText(const QImage& actual, const QRect& area, const QColor& colour, int pixelSize,
                       const QRect& box, int flags, const QString& text)
{
    return compareDrawing(actual, area, colour, [&](QPainter& painter) {
        painter.setFont(viewFont(pixelSize));
        painter.drawText(box, flags, text);
    });
}

QString lineFit(const QString& where, int pixelSize, QPoint baseline, int right, const QString& text)
{
    // Checks the text in the current language gLan with the same font the view's texts are
    // compared in.
    return qntest::checkPaintedLine(gLan, where, viewFont(pixelSize), baseline, right, text);
}

QString boxFit(const QString& where, int pixelSize, const QRect& box, int flags, const QString& text)
{
    return qntest::checkPaintedText(gLan, where, viewFont(pixelSize), box, flags, text);
}

}  // namespace camtest
