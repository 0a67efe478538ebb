#pragma once

// Fitting a text into a fixed pixel box without cutting anything off: the
// main screen's buttons, combo boxes and painted names have boxes of fixed
// size, and seven languages to show in them.

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

namespace fittext {

// Where the glyphs of `text` land when QPainter::drawText(box, flags, text)
// draws it in `font`; null when nothing shows. A line feed breaks the line.
QRectF inkRect(const QFont& font, const QRect& box, int flags, const QString& text);

// Whether that ink stays inside `room` (the box itself when null).
bool fits(const QFont& font, const QRect& box, int flags, const QString& text, const QRect& room = QRect());

// The two-line forms of a one-line text, the most even first: broken at a
// blank when it has any, else between two CJK characters; a word of other
// scripts is never split.
QStringList twoLineForms(const QFont& font, const QString& text);

struct Fitted
{
    QFont font;
    QString text;
    bool fits = false;
};

// The largest pixel size from `font`'s down to `minPixelSize` at which the
// text fits, as it is or, when `mayBreak`, on two lines; a break is tried
// before a smaller size. When nothing fits: the smallest size, one line.
Fitted fit(QFont font, const QRect& box, int flags, const QString& text, int minPixelSize, bool mayBreak,
           const QRect& room = QRect());

}  // namespace fittext
