/*
 * Finds which font families actually supply the glyphs of a text, either for a given font and
 * string or for everything a widget tree paints. glyphOrigins lays each line out with QTextLayout
 * and checks the raw font of every glyph run against a lowercased list of allowed families. For
 * widgets, paintedRuns renders the tree into a RunDevice, whose RunRecorder engine keeps each
 * non-blank text item with its font and draws nothing. strayGlyphs then feeds every recorded run
 * back through the text check and merges the results without duplicates.
 */
#include "glyphcheck.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVector>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QRawFont>
#include <QtGui/QScreen>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include <climits>

namespace qntest {

namespace {

// A paint engine that keeps the texts it is asked to draw and draws nothing.
class RunRecorder : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating operations the engine lacks, so text
    // arrives here as drawTextItem calls rather than as paths.
    RunRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        // Whitespace-only items are dropped: they have no glyphs worth checking and would only add
        // runs.
        if (!item.text().trimmed().isEmpty())
            runs.append(PaintedRun{item.font(), item.text()});
    }

    // Every other drawing call is accepted and discarded, since only text is recorded.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    QVector<PaintedRun> runs;
};

// A device of the widget's size and the screen's resolution, so that fonts
// resolve as on the screen.
class RunDevice : public QPaintDevice
{
public:
    explicit RunDevice(const QSize& size) : _size(size) {}

    // The engine is mutable because paintEngine() is const yet must hand out a non-const pointer;
    // every painter on this device shares this one recorder.
    QPaintEngine* paintEngine() const override { return &_engine; }
    // A copy of what has been recorded so far.
    QVector<PaintedRun> runs() const { return _engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen, 96 dpi is assumed.
        const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
        switch (metric) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        // Millimetres from pixels as pixels / dpi * 25.4, in integers: 600 px at 96 dpi gives
        // 600*254/960 = 158.
        case PdmWidthMM: return _size.width() * 254 / (dpi * 10);
        case PdmHeightMM: return _size.height() * 254 / (dpi * 10);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return dpi;
        case PdmDevicePixelRatio: return 1;
        // A ratio of 1, given in the scaled form that this metric asks for.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        // Any metric not listed above reads as 0.
        return 0;
    }

private:
    QSize _size;
    mutable RunRecorder _engine;
};

}  // namespace

GlyphOrigins glyphOrigins(const QFont& font, const QString& text, const QStringList& families)
{
    // Lowercased once so that the family comparison below ignores case.
    QStringList named;
    for (const QString& family : families)
        named << family.toLower();
    GlyphOrigins origins;
    // A run of CR and LF characters counts as one break, so a CRLF ending does not produce an
    // empty line in between.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    for (const QString& line : text.split(lineBreaks)) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        // Lines are created until one comes back invalid, which lays out all of the text for
        // glyphRuns to read afterwards.
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            // Glyphs are counted over every run, matched or not.
            origins.glyphs += run.glyphIndexes().size();
            const QString used = run.rawFont().familyName();
            // One entry for each run whose family is not listed, labelled with that family and the
            // whole line; a line with several stray runs gives several entries.
            if (!named.contains(used.toLower()))
                origins.stray << QStringLiteral("%1 in \"%2\"").arg(used, line);
        }
    }
    return origins;
}

QStringList strayGlyphs(const QFont& font, const QString& text, const QStringList& families)
{
    // Only the stray list is kept; the glyph count is dropped.
    return glyphOrigins(font, text, families).stray;
}

QVector<PaintedRun> paintedRuns(QWidget* root)
{
    // Polishing first applies the style sheets, so the recorded fonts are the ones the widgets
    // would paint with.
    root->ensurePolished();
    RunDevice device(root->size());
    // The empty region means the whole widget; DrawChildren takes the children's painting into the
    // recorder as well.
    root->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.runs();
}

QStringList strayGlyphs(QWidget* root, const QStringList& families)
{
    const QVector<PaintedRun> runs = paintedRuns(root);
    // A widget that painted nothing would pass any check.
    if (runs.isEmpty())
        return {QStringLiteral("no text painted")};
    QStringList stray;
    for (const PaintedRun& run : runs)
        stray << strayGlyphs(run.font, run.text, families);
    // The same stray text painted more than once is reported once.
    stray.removeDuplicates();
    return stray;
}

}  // namespace qntest
