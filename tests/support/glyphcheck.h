#pragma once

// Which fonts a text's glyphs come from. A text drawn in the station's
// language font takes its glyphs from that family or its named stand-ins
// (languagefonts.h); a glyph from any other family is fontconfig's pick and
// differs from machine to machine.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>

class QWidget;

namespace qntest {

struct GlyphOrigins
{
    int glyphs = 0;     // glyphs laid out
    QStringList stray;  // "<family> in \"<line>\"", one per run outside the families
};

// Lays `text` out line by line (at its line breaks) in `font` as Qt draws it
// and looks at the family of every run of glyphs; `families` are compared
// without regard to case.
GlyphOrigins glyphOrigins(const QFont& font, const QString& text, const QStringList& families);
QStringList strayGlyphs(const QFont& font, const QString& text, const QStringList& families);

// Every text a widget and its children paint, with the font they paint it
// in: what the widget's painter is asked to draw, so style-sheet fonts of
// sub-controls (header sections, items) count too. One entry per run.
struct PaintedRun
{
    QFont font;
    QString text;
};
QVector<PaintedRun> paintedRuns(QWidget* root);

// The runs of paintedRuns(root) with glyphs outside `families`; a root that
// paints no text at all gives one entry saying so.
QStringList strayGlyphs(QWidget* root, const QStringList& families);

}  // namespace qntest
