#pragma once

// Whether the texts of a screen fit their boxes in the current language, are
// drawn at the kit's readable size at least (fittext::kMinReadablePixels),
// and whether the font can draw them. A text fits when the ink of every line lies
// inside the box Qt draws it into: the widget's contents after frame, margins,
// indent, style padding and (for check boxes and radio buttons) the
// indicator, laid out with the widget's font and word wrap as Qt lays it out.
// Whatever sticks out would be cut off or run into its neighbour.

#include <functional>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QFont>

class QWidget;

namespace qntest {

// "English", "Russian" ... for language index 0 to 6.
QString languageName(int lan);

// A text a widget paints itself with QPainter::drawText(box, flags, text),
// in the widget's coordinates. `what` names it in a failure ("caption").
struct PaintedText
{
    QString what;
    QFont font;
    QRect box;
    int flags = 0;
    QString text;
};

// The texts a widget paints itself; called for every visible widget under the
// root, most return nothing.
using PaintedTexts = std::function<QVector<PaintedText>(const QWidget*)>;

// How `text` drawn into `box` with `flags` (Qt::AlignmentFlag, Qt::TextWordWrap,
// Qt::TextShowMnemonic, Qt::TextSingleLine) in `font` sticks out of the box;
// empty when it fits.
QString textOverflow(const QFont& font, const QRect& box, int flags, const QString& text);

// One line drawn with QPainter::drawText(baseline, text) where the room ends
// at x = `right` (exclusive): empty when its ink stays inside, else how far it
// runs on. Only the width is checked; such lines have no box above or below.
QString lineOverflow(const QFont& font, QPoint baseline, int right, const QString& text);

// One painted text: empty when it fits at a readable size, else a failure
// naming language, place and text.
QString checkPaintedText(int lan, const QString& where, const QFont& font, const QRect& box, int flags,
                         const QString& text);
QString checkPaintedLine(int lan, const QString& where, const QFont& font, QPoint baseline, int right,
                         const QString& text);

// Every visible label, button (with its indicator), combo box item, line edit
// with text, item-view cell (table, list, tree) and painted text under `root`
// (itself included) that does not fit its box, or whose ink runs into a
// widget beside it: a sibling of the widget that shows it, or, for a text a
// widget paints itself, one of that widget's own children (a message
// running into its box's button). Each entry names the language, the
// widget's path and the text.
QStringList checkTextFit(QWidget* root, int lan, const PaintedTexts& painted = {});

// Characters of `text` (blanks and control characters aside) that the font's
// resolved face has no glyph for.
QString missingGlyphs(const QFont& font, const QString& text);

}  // namespace qntest
