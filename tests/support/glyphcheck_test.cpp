// The glyph check itself: it must name the runs of a text that come from a
// family outside the list, see the fonts style sheets give sub-controls, and
// refuse a widget that paints nothing.
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "glyphcheck.h"

namespace {

// Each list pairs one CJK family with DejaVu Sans.
const QStringList kChinese{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
const QStringList kKorean{QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")};

TEST(GlyphCheck, NamesEveryRunFromAFamilyOutsideTheList)
{
    const QFont sc(QStringLiteral("Noto Sans CJK SC"));
    // The SC font also covers the Hangul line, so both lines come from it: two glyphs plus three
    // make 5, and none are stray.
    const qntest::GlyphOrigins inList = qntest::glyphOrigins(sc, QStringLiteral("模式\n한국어"), kChinese);
    EXPECT_EQ(inList.glyphs, 5);
    EXPECT_TRUE(inList.stray.isEmpty()) << inList.stray.join('\n').toStdString();

    // Upper and lower case of a family name are one family.
    EXPECT_TRUE(qntest::strayGlyphs(sc, QStringLiteral("模式"), {QStringLiteral("noto sans cjk sc")}).isEmpty());
    // Against the Korean list, the SC font lies outside, which gives one entry per line, each
    // naming its line.
    EXPECT_EQ(qntest::strayGlyphs(sc, QStringLiteral("模式\n한국어"), kKorean),
              (QStringList{QStringLiteral("Noto Sans CJK SC in \"模式\""),
                           QStringLiteral("Noto Sans CJK SC in \"한국어\"")}));
}

TEST(GlyphCheck, SeesTheFontsStyleSheetsGiveWidgetsAndSubControls)
{
    QWidget root;
    root.resize(600, 300);
    auto* label = new QLabel(QStringLiteral("Label 模式"), &root);
    label->setGeometry(0, 0, 300, 40);
    auto* table = new QTableWidget(1, 1, &root);
    table->setGeometry(0, 50, 500, 200);
    table->setHorizontalHeaderLabels({QStringLiteral("Header")});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Cell")));
    // The root's style sheet reaches the label, the table's cells and the header sections alike.
    root.setStyleSheet(QStringLiteral("QWidget { font-family: 'Noto Sans CJK SC'; }"));
    EXPECT_TRUE(qntest::strayGlyphs(&root, kChinese).isEmpty())
        << qntest::strayGlyphs(&root, kChinese).join('\n').toStdString();

    // Giving only the header sections another family must show up as exactly one stray run, the
    // header's text, so sub-control fonts are seen.
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { font-family: 'DejaVu Sans Mono'; }"));
    EXPECT_EQ(qntest::strayGlyphs(&root, kChinese), QStringList{QStringLiteral("DejaVu Sans Mono in \"Header\"")});

    QStringList texts;
    // The cell's text must be among the recorded runs, so table items pass through the recorder
    // too.
    for (const qntest::PaintedRun& run : qntest::paintedRuns(&root))
        texts << run.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Cell"))) << texts.join('|').toStdString();
}

TEST(GlyphCheck, AWidgetThatPaintsNoTextDoesNotPass)
{
    QWidget blank;
    blank.resize(100, 100);
    // A plain widget paints no text, so the check reports that instead of an empty list that would
    // pass.
    EXPECT_EQ(qntest::strayGlyphs(&blank, kChinese), QStringList{QStringLiteral("no text painted")});
}

}  // namespace
