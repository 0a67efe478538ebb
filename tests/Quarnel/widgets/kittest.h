#pragma once

// Shared fixture of the kit's screen tests. KitScreenTest gives each test:
// - a temporary program folder (the working folder) with "images" linked from
//   the source tree and "Translator" from the build when it was built;
// - main_init() done (text table and UI pictures loaded);
// - the screen size 1920x1080 (gShowW, gShowH), put back afterwards;
// - setLanguage(l): gLan, the Qt translator when present and the language font;
// - render(widget, name): grabs the widget into
//   artifactPath("widgets/<name>_lang<gLan>.png") and returns the picture;
// - missingGlyphs / textsWithoutGlyphs: characters the widget font cannot draw,
//   or draws from a family the language's font set-up does not name;
// - textFitFailures: texts cut off by their boxes (tests/support/textfit.h);
// - buttonWithText: looks a button up by its text;
// - showActive(window): shows a window and makes it the active one, so focus
//   changes reach its fields.
// Shared pads and boxes (gpNumPad, gpNumCharPad, gpWarnBox, gpChooseBox) left
// by a test are deleted after it, and the language goes back to 0.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <string>

#include <gtest/gtest.h>

#include "screensize.h"
#include "tempprogramdir.h"

class QAbstractButton;
class QWidget;

namespace qntest {

class KitScreenTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Language 0 to 6: gLan, translator ("./Translator/") and application font.
    static void setLanguage(int lan);

    // Polishes and lays the widget out, grabs it and saves the PNG.
    static QImage render(QWidget* widget, const QString& name);

    // Characters of `text` (spaces and line breaks aside) that the font's
    // resolved face has no glyph for (qntest::missingGlyphs).
    static QString missingGlyphs(const QFont& font, const QString& text);
    // Texts under `root` that do not fit their boxes in the current language,
    // the kit's painted texts included, one per line; empty when all fit.
    static std::string textFitFailures(QWidget* root);
    // "<class>: <text> (<missing>)" for every button, label and line edit
    // under `root` (itself included) whose text has characters without glyphs,
    // and "<class>: <family> in "<line>"" for each of its runs of glyphs from a
    // family outside languagefonts::drawingFamilies(gLan).
    static QStringList textsWithoutGlyphs(QWidget* root);

    static QAbstractButton* buttonWithText(QWidget* root, const QString& text);
    static bool showActive(QWidget* window);
    // Pixel size of a widget's font once its style sheet has been applied.
    static int fontPixelSize(QWidget* widget);

    TempProgramDir programDir;
    ScreenSize screen{1920, 1080};
};

// The colour at `p` without alpha, for comparisons with named colours.
inline QColor rgbAt(const QImage& image, int x, int y)
{
    QColor c = image.pixelColor(x, y);
    c.setAlpha(255);
    return c;
}

}  // namespace qntest
