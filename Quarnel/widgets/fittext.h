#pragma once

// Fitting a text into a fixed pixel box without cutting anything off: buttons,
// combo boxes, check boxes and painted names have boxes of fixed size, and
// seven languages to show in them. Text is measured by its ink, laid out as
// QPainter::drawText lays it out.

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace fittext {

// The smallest pixel size a text of the station's screens may take: below it
// the glyphs of Vietnamese, Russian and the CJK scripts no longer read on the
// touch screen, least of all over live video. Shorten or break a text
// instead of going smaller.
constexpr int kMinReadablePixels = 11;

// Where the glyphs of a laid-out text land.
struct Ink
{
    QRectF rect;  // union of the glyphs' ink, in the box's coordinates
    int lines = 0;
    bool any = false;  // false when nothing shows (no text, only blanks)
};

// Lays `text` out as QPainter::drawText(box, flags, text) does (alignment,
// Qt::TextWordWrap, Qt::TextWrapAnywhere, Qt::TextSingleLine, mnemonics; a
// line feed breaks the line) and measures where its glyphs land.
Ink layOut(const QFont& font, const QRectF& box, int flags, const QString& text);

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

// `text` cut short at its end, with an ellipsis, until it fits `box` in
// `font` on one line; the text itself when it fits already.
QString shortened(const QFont& font, const QRect& box, int flags, const QString& text);

// The largest pixel size up to `maxPixels` at which each of `texts`, drawn on
// one line, left-aligned and vertically centred, keeps its ink inside `room`:
// advance and ink together two pixels narrower than the room, ink within its
// height. Not the same test as fits(): it decides the sizes the custom I/O
// panels show, and changing it would change them.
int fitPixelSize(QFont font, const QStringList& texts, const QRect& room, int maxPixels);

// The box a combo box shows its current item in; the box a check box
// leaves its caption beside the indicator.
QRect comboTextRoom(const QComboBox* combo);
QRect checkBoxTextRoom(const QCheckBox* box);

// Sets the combo's font to the largest size up to `maxPixels` its items fit;
// the drop-down list keeps the full size and grows wider where it must.
void fitComboFont(QComboBox* combo, int maxPixels);

// Gives a style-sheet button its caption at the sheet's `basePixels`, or
// smaller down to `minPixels` or on two lines where it does not fit, with
// `inset` pixels of air at each end.
void fitButtonCaption(QPushButton* button, const QString& caption, int basePixels, int minPixels, int inset);

}  // namespace fittext
