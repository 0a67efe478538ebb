/*
 * Measures where text drawn into a fixed box puts its glyphs, and shrinks or breaks it until that
 * ink stays inside. inkRect repeats the line positions and alignment offsets of QPainter::drawText
 * and unites the bounding rects of the glyphs. fits compares that rect with the room. fit walks
 * pixel sizes downward; at each size it tries the text as it is, then the two-line forms from
 * twoLineForms, widest line narrowest first. The caller's font is a copy, so only the returned
 * Fitted carries the chosen size.
 */
#include "fittext.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

namespace fittext {

namespace {

// Lines as QPainter::drawText lays them out: a line feed breaks, a carriage
// return is a blank.
QString asDrawn(QString text)
{
    // Returns a changed copy. The text layout then breaks on QChar::LineSeparator, where a raw
    // '\n' would not give the same lines drawText shows.
    for (QChar& c : text) {
        if (c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
    }
    return text;
}

// Scripts written without blanks, whose lines may break between any two
// characters; other words are never split.
bool breaksAnywhere(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return true;
    default:
        return false;
    }
}

qreal lineAdvance(const QFont& font, const QString& line)
{
    return QFontMetricsF(font).horizontalAdvance(line);
}

}  // namespace

QRectF inkRect(const QFont& font, const QRect& box, int flags, const QString& text)
{
    QTextLayout layout(asDrawn(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);

    // Line positions as Qt's text drawing places them.
    const QFontMetricsF metrics(font);
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qreal(0x01000000));
        // Each line starts at the running height plus leading, rounded up. With leading 1.5,
        // ascent 20 and descent 5, line one sits at 2, the height becomes 27, and line two sits at
        // ceil(28.5) = 29.
        height = std::ceil(height + metrics.leading());
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    layout.endLayout();

    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = box.height() - height;
    else if (flags & Qt::AlignVCenter)
        yoff = (box.height() - height) / 2;

    QRectF ink;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // IncludeTrailingSpaces makes this advance count trailing blanks, so right and centred
        // lines shift as drawn.
        const qreal advance = line.horizontalAdvance();
        qreal xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = box.width() - advance;
        else if (flags & Qt::AlignHCenter)
            xoff = (box.width() - advance) / 2;
        const QList<QGlyphRun> runs = line.glyphRuns();
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            const QVector<quint32> indexes = run.glyphIndexes();
            const QVector<QPointF> positions = run.positions();
            for (int g = 0; g < indexes.size() && g < positions.size(); ++g) {
                // The glyph's box is relative to its origin; the run position already holds the
                // line's position and baseline.
                QRectF one = raw.boundingRect(indexes[g]).translated(positions[g]);
                // Blanks and other glyphs without ink add nothing, so a text of only blanks gives
                // a null rect.
                if (one.isEmpty())
                    continue;
                one.translate(box.x() + xoff, box.y() + yoff);
                ink = ink.isNull() ? one : ink.united(one);
            }
        }
    }
    return ink;
}

bool fits(const QFont& font, const QRect& box, int flags, const QString& text, const QRect& room)
{
    const QRectF ink = inkRect(font, box, flags, text);
    // Nothing visible can stick out, so empty or blank text always fits.
    if (ink.isNull())
        return true;
    const QRectF inside(room.isNull() ? box : room);
    return ink.left() >= inside.left() && ink.top() >= inside.top() && ink.right() <= inside.right()
           && ink.bottom() <= inside.bottom();
}

QStringList twoLineForms(const QFont& font, const QString& text)
{
    if (text.contains(QLatin1Char('\n')))
        return {};
    QVector<int> cuts;
    // Trimming first keeps leading or trailing blanks from ruling out the CJK breaks.
    const bool blanks = text.trimmed().contains(QLatin1Char(' '));
    for (int i = 1; i < text.size(); ++i) {
        if (blanks) {
            // The cut falls on the blank, and trimming drops it from both halves. Two blanks in a
            // row give the same form twice.
            if (text.at(i) == QLatin1Char(' '))
                cuts << i;
        } else if (breaksAnywhere(text.at(i - 1)) && breaksAnywhere(text.at(i))) {
            cuts << i;
        }
    }
    struct Form
    {
        qreal widest;
        QString text;
    };
    QVector<Form> forms;
    for (int cut : cuts) {
        const QString first = text.left(cut).trimmed();
        const QString second = text.mid(cut).trimmed();
        if (first.isEmpty() || second.isEmpty())
            continue;
        forms.append({std::max(lineAdvance(font, first), lineAdvance(font, second)),
                      first + QLatin1Char('\n') + second});
    }
    // The stable sort keeps forms of equal width in left-to-right cut order.
    std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) { return a.widest < b.widest; });
    QStringList out;
    for (const Form& form : forms)
        out << form.text;
    return out;
}

Fitted fit(QFont font, const QRect& box, int flags, const QString& text, int minPixelSize, bool mayBreak,
           const QRect& room)
{
    // A font given in points has pixelSize -1, so its metric height, rounded, becomes the first
    // size tried.
    const int start = font.pixelSize() > 0 ? font.pixelSize() : qRound(QFontMetricsF(font).height());
    // When minPixelSize is above the start, no size is tried and the result is the fallback below.
    for (int size = start; size >= minPixelSize; --size) {
        font.setPixelSize(size);
        if (fits(font, box, flags, text, room))
            return {font, text, true};
        if (!mayBreak)
            continue;
        // A break only helps when the longer line fits the width.
        for (const QString& form : twoLineForms(font, text)) {
            if (fits(font, box, flags, form, room))
                return {font, form, true};
        }
    }
    // The fallback is at least 1 pixel, because a pixel size of 0 or less is not valid.
    font.setPixelSize(std::max(1, minPixelSize));
    return {font, text, false};
}

}  // namespace fittext
