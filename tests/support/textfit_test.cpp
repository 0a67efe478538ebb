// The text-fit check itself: it must find texts that are cut off and pass
// texts that fit, for each kind of widget and for painted texts, and its
// measure must agree with what Qt really draws.
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "textfit.h"

namespace {

using qntest::checkTextFit;
using qntest::textOverflow;

// Language number passed to the checks. The label and button tests expect faults reported under it
// to begin with "[English]".
constexpr int kEnglish = 1;

// Every test measures and draws with this one font built here. Its size is set in pixels, so the
// boxes below, which are also in pixels, are compared against the same unit the checks use.
QFont houseFont(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setWeight(50);
    font.setPixelSize(pixels);
    return font;
}

// Width in pixels that a single line of text advances. Tests size a box a few pixels wider or
// narrower than this, so each case sits just on one side of fitting.
int advance(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// Puts one fault on each line, so a gtest failure message shows them all. An empty list gives "",
// which lets EXPECT_EQ(joined(...), "") print the unexpected faults when it fails.
std::string joined(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// ---- The measure against Qt's own drawing ----

// Whether drawText(box, flags, text) puts any pixel outside the box: drawn
// once without clipping on a large canvas.
bool drawsOutside(const QFont& font, const QRect& box, int flags, const QString& text)
{
    // The canvas is 400 px larger than the box in each dimension, and the box is placed 200 px in
    // from the corner. Overhang of up to 200 px on any side therefore still lands on the canvas.
    // For a 120 x 45 box, the image is 520 x 445 and the box covers x 200..319 and y 200..244.
    QImage image(box.width() + 400, box.height() + 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QRect placed = box.translated(200, 200);
    {
        // The painter is scoped so that it ends, and all drawing is finished, before the pixels
        // are scanned.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // TextDontClip is required: with clipping, nothing would ever be drawn outside the box and
        // every case would report that it fits.
        painter.drawText(placed, flags | Qt::TextDontClip, text);
    }
    // Scans every pixel outside the placed box. Only pixels brighter than gray 96 count, so faint
    // anti-aliased fringes next to the edge do not register as overflow.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!placed.contains(x, y) && qGray(image.pixel(x, y)) > 96)
                return true;
    return false;
}

// One drawing case: a name that becomes the gtest case name, the font size in pixels, the box, the
// drawText flags and the UTF-8 text.
struct DrawRow
{
    const char* name;
    int pixels;
    QRect box;
    int flags;
    const char* text;
};

class TextFitMeasure : public ::testing::TestWithParam<DrawRow>
{
};

// The measure's verdict (a non-empty reason) must match the pixel scan in both directions, so it
// may neither miss a real overflow nor flag text that stays inside. The reason is printed when
// they disagree.
TEST_P(TextFitMeasure, AgreesWithWhatQtDraws)
{
    const DrawRow row = GetParam();
    const QFont font = houseFont(row.pixels);
    const QString text = QString::fromUtf8(row.text);
    const bool outside = drawsOutside(font, row.box, row.flags, text);
    // textOverflow returns an empty string when the text fits, and otherwise a reason.
    const QString why = textOverflow(font, row.box, row.flags, text);
    EXPECT_EQ(!why.isEmpty(), outside) << row.name << ": " << why.toStdString();
}

// Covers each horizontal alignment, several lines, CR LF counted as a single break, word wrapping,
// a word too long to wrap, blanks around the text and bottom alignment in a box lower than the
// font. Names must be unique identifiers because the lambda turns them into test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFitMeasure,
    ::testing::Values(
        DrawRow{"centred_fits", 22, QRect(0, 0, 200, 45), Qt::AlignCenter, "param Switch"},
        DrawRow{"centred_too_wide", 22, QRect(0, 0, 120, 45), Qt::AlignCenter, "param Switch"},
        DrawRow{"left_too_wide", 30, QRect(0, 0, 120, 45), Qt::AlignLeft | Qt::AlignVCenter, "Sensitivity"},
        DrawRow{"right_too_wide", 30, QRect(0, 0, 100, 45), Qt::AlignRight | Qt::AlignVCenter, "Сенсорный"},
        DrawRow{"chinese_fits", 27, QRect(0, 0, 120, 45), Qt::AlignCenter, "参数切换"},
        DrawRow{"two_lines_fit", 22, QRect(0, 0, 180, 75), Qt::AlignCenter, "同步至\n成品"},
        DrawRow{"three_lines_too_tall", 22, QRect(0, 0, 180, 75), Qt::AlignCenter, "one\ntwo\nthree"},
        DrawRow{"crlf_is_one_break", 22, QRect(0, 0, 300, 75), Qt::AlignCenter, "first line \r\n second"},
        DrawRow{"wrapped_fits", 22, QRect(0, 0, 160, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                "words that wrap onto lines"},
        DrawRow{"wrapped_too_tall", 22, QRect(0, 0, 160, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                "words that wrap onto lines"},
        DrawRow{"unbreakable_word", 22, QRect(0, 0, 60, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                "Unbreakable"},
        DrawRow{"padding_blanks_outside", 22, QRect(0, 0, 60, 45), Qt::AlignCenter, "        保留        "},
        DrawRow{"bottom_aligned_low_box", 40, QRect(0, 0, 600, 30), Qt::AlignHCenter | Qt::AlignBottom,
                "确定要关闭电源？"}),
    [](const ::testing::TestParamInfo<DrawRow>& info) { return std::string(info.param.name); });

// lineOverflow takes the baseline point that drawText(QPoint, text) uses and the x at which the
// room ends.
TEST(TextFit, ALineDrawnAtABaselineMustEndBeforeTheNextText)
{
    const QFont font = houseFont(30);
    const QString text = QStringLiteral("NG数 3 / 总数 12      帧率 7");
    const int width = advance(font, text);
    // Drawn at (750, 40), the room ending just after the text or well before its end.
    EXPECT_EQ(qntest::lineOverflow(font, QPoint(750, 40), 750 + width + 2, text).toStdString(), "");
    // Here the room ends 20 px before the text does, so a reason is expected.
    const QString why = qntest::lineOverflow(font, QPoint(750, 40), 750 + width - 20, text);
    EXPECT_NE(why.toStdString(), "");
    // The same as the drawing: pixels beyond the room.
    QImage image(1920, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(750, 40), text);
    }
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 750 + width - 20; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 96;
    EXPECT_GT(lit, 0);
    // Only the prefix is compared. "[English]", a space, "counters:", a space, the quote and "N"
    // make exactly 22 characters, so the fault names the language, then the caller's name, then
    // the quoted text.
    EXPECT_EQ(qntest::checkPaintedLine(kEnglish, QStringLiteral("counters"), font, QPoint(750, 40),
                                       750 + width - 20, text)
                  .left(22)
                  .toStdString(),
              "[English] counters: \"N");
}

// ---- Widgets ----

struct LabelRow
{
    const char* name;
    int width;  // 0: the text's own advance + 6
    int height;
    bool wrap;
    int margin;
    const char* text;
    // The expected outcome: true when checkTextFit must return no fault for this label.
    bool fits;
};

class TextFitLabel : public ::testing::TestWithParam<LabelRow>
{
};

// Each case puts one label named "probe" on an 800 x 400 page and runs the check over the whole
// page.
TEST_P(TextFitLabel, LabelTextMustFitItsContents)
{
    const LabelRow row = GetParam();
    QWidget page;
    page.resize(800, 400);
    auto* label = new QLabel(QString::fromUtf8(row.text), &page);
    label->setObjectName(QStringLiteral("probe"));
    label->setFont(houseFont(22));
    label->setWordWrap(row.wrap);
    label->setMargin(row.margin);
    // A width of 0 leaves 6 px of slack beyond the text's own advance. The margin, indent and
    // tight-fit cases rely on that small allowance.
    const int width = row.width ? row.width : advance(label->font(), label->text()) + 6;
    label->setGeometry(10, 10, width, row.height);

    const QStringList faults = checkTextFit(&page, kEnglish);
    EXPECT_EQ(faults.isEmpty(), row.fits) << joined(faults);
    // The prefix is checked only when a fault was both expected and found. This keeps first() from
    // being called on an empty list; the EXPECT_EQ above has already reported the mismatch.
    if (!row.fits && !faults.isEmpty()) {
        // Language, widget and text are named.
        EXPECT_TRUE(faults.first().startsWith(QStringLiteral("[English] QWidget/QLabel#probe: \"")))
            << joined(faults);
    }
}

// In margin_takes_the_room, a margin of 12 px on each side takes 24 px out of 6 px of slack. The
// line_feed rows show that two lines at 22 px fail in 40 px and fit in 80 px. Rich text is
// measured as it is shown, without its tags.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFitLabel,
    ::testing::Values(LabelRow{"fits", 300, 45, false, 0, "param Switch", true},
                      LabelRow{"too_narrow", 60, 45, false, 0, "param Switch", false},
                      LabelRow{"own_width", 0, 45, false, 0, "param Switch", true},
                      LabelRow{"margin_takes_the_room", 0, 45, false, 12, "param Switch", false},
                      LabelRow{"too_low", 300, 12, false, 0, "param Switch", false},
                      LabelRow{"line_feed_too_low", 300, 40, false, 0, "param\nSwitch", false},
                      LabelRow{"line_feed_fits", 300, 80, false, 0, "param\nSwitch", true},
                      LabelRow{"wrap_fits", 160, 120, true, 0, "words that wrap onto three lines", true},
                      LabelRow{"wrap_too_many_lines", 160, 40, true, 0, "words that wrap onto three lines", false},
                      LabelRow{"wrap_word_too_long", 60, 200, true, 0, "Unbreakable", false},
                      LabelRow{"rich_text_too_wide", 60, 45, false, 0, "<b>param Switch</b>", false},
                      LabelRow{"rich_text_fits", 300, 45, false, 0, "<b>param Switch</b>", true}),
    [](const ::testing::TestParamInfo<LabelRow>& info) { return std::string(info.param.name); });

TEST(TextFit, LabelIndentCounts)
{
    QWidget page;
    page.resize(600, 100);
    auto* label = new QLabel(QStringLiteral("param Switch"), &page);
    label->setFont(houseFont(22));
    // Same 6 px slack as the own_width label row, so the text fits until the indent of 20 px is
    // added, and then exactly one fault appears.
    label->setGeometry(0, 0, advance(label->font(), label->text()) + 6, 45);
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
    label->setIndent(20);
    EXPECT_EQ(checkTextFit(&page, kEnglish).size(), 1);
}

// The station's push button: no border, no padding, 22 px text.
QPushButton* stationButton(const QString& text, QWidget* parent)
{
    // The style sheet's font-size sets the button's 22 px text. No border and no padding mean the
    // text has the button's full width.
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:22px;color:white;background-color:#322f2f;border-radius: 8px;}"));
    return button;
}

// Centred text that is too wide overflows on both sides. The fault must therefore name the
// language, the class with its object name, the quoted text, and both "left" and "right".
TEST(TextFit, CatchesTheClippedParameterPageButton)
{
    // 120 x 45 with "param Switch" at 22 px showed as "aram Switc".
    QWidget page;
    page.setFont(houseFont(22));
    page.resize(800, 100);
    QPushButton* button = stationButton(QStringLiteral("param Switch"), &page);
    button->setObjectName(QStringLiteral("btnChangeParaShow"));
    button->setGeometry(606, 10, 120, 45);

    const QStringList faults = checkTextFit(&page, kEnglish);
    ASSERT_EQ(faults.size(), 1) << joined(faults);
    EXPECT_TRUE(faults[0].contains(QStringLiteral("[English]")));
    EXPECT_TRUE(faults[0].contains(QStringLiteral("QPushButton#btnChangeParaShow")));
    EXPECT_TRUE(faults[0].contains(QStringLiteral("\"param Switch\"")));
    EXPECT_TRUE(faults[0].contains(QStringLiteral("left")) && faults[0].contains(QStringLiteral("right")))
        << faults[0].toStdString();

    button->setText(QStringLiteral("Page"));
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
    // A mnemonic mark takes no room.
    button->setText(QStringLiteral("&Page"));
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
}

TEST(TextFit, StylePaddingOfAButtonCounts)
{
    QWidget page;
    page.resize(800, 100);
    QPushButton* button = stationButton(QStringLiteral("Confirm"), &page);
    // Polishing applies the style sheet first, so advance() measures with the 22 px style sheet
    // font rather than the unpolished one.
    button->ensurePolished();
    button->setGeometry(0, 0, advance(button->font(), button->text()) + 8, 45);
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
    // Padding of 20 px on the left is more than the 8 px of slack, so one fault is expected.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton{padding-left:20px;}"));
    EXPECT_EQ(checkTextFit(&page, kEnglish).size(), 1);
}

TEST(TextFit, CheckBoxTextMustFitBesideItsIndicator)
{
    QWidget page;
    page.resize(800, 100);
    auto* box = new QCheckBox(QStringLiteral("Run record"), &page);
    box->setFont(houseFont(22));
    const int text = advance(box->font(), box->text());
    // Room for the text alone, not for the indicator in front of it.
    box->setGeometry(0, 0, text + 4, 40);
    EXPECT_EQ(checkTextFit(&page, kEnglish).size(), 1);

    QStyleOptionButton opt;
    opt.initFrom(box);
    // The room the style gives the indicator is its width plus the spacing to the label. Text plus
    // that plus 8 px must fit.
    const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, box)
                          + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, box);
    box->setGeometry(0, 0, text + indicator + 8, 40);
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");

    // An indicator taller than the box is cut too.
    box->setText(QString());
    box->setGeometry(0, 0, 200, 6);
    const QStringList faults = checkTextFit(&page, kEnglish);
    ASSERT_EQ(faults.size(), 1);
    EXPECT_TRUE(faults[0].contains(QStringLiteral("indicator"))) << faults[0].toStdString();
}

TEST(TextFit, EveryComboItemMustFitNotOnlyTheCurrentOne)
{
    QWidget page;
    page.resize(800, 100);
    auto* combo = new QComboBox(&page);
    combo->setFont(houseFont(20));
    // Two short items in 90 px fit.
    combo->addItems({QStringLiteral("N1"), QStringLiteral("N2")});
    combo->setGeometry(0, 0, 90, 45);
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");

    // The third item is too wide, yet the current index stays 0. The fault therefore has to come
    // from a non-current item, named "item 2" by its zero-based index.
    combo->addItem(QStringLiteral("Output group four"));
    ASSERT_EQ(combo->currentIndex(), 0);
    const QStringList faults = checkTextFit(&page, kEnglish);
    ASSERT_EQ(faults.size(), 1) << joined(faults);
    EXPECT_TRUE(faults[0].contains(QStringLiteral("item 2"))) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains(QStringLiteral("\"Output group four\"")));
}

TEST(TextFit, LineEditTextMustFitItsField)
{
    QWidget page;
    page.resize(800, 100);
    // The address fits in 300 px and not in 100 px. An emptied field has nothing to cut off, so it
    // yields no fault.
    auto* edit = new QLineEdit(QStringLiteral("192.168.100.200"), &page);
    edit->setFont(houseFont(22));
    edit->setGeometry(0, 0, 300, 45);
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
    edit->resize(100, 45);
    EXPECT_EQ(checkTextFit(&page, kEnglish).size(), 1);
    edit->clear();
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
}

// A table cell is measured against the box its delegate draws into; a text
// the delegate would elide, in a column too narrow or a row too low for the
// lines it wraps into, is a fault; what the view cannot show is not checked.
TEST(TextFit, TableCellsMustFitTheirColumnOrWrapIntoTheirRow)
{
    const QFont font = houseFont(30);
    const QString role = QStringLiteral("Администратор");
    const QString words = QStringLiteral("Output group four");
    // All column widths below are derived from these measured advances, so the cases keep their
    // meaning whichever font is found.
    const int roleWidth = advance(font, role);
    const int wordsWidth = advance(font, words);
    const int wordWidth = advance(font, QStringLiteral("Output"));
    struct Row
    {
        const char* row;
        QString text;
        int columnWidth;
        int rowHeight;
        bool wrap;
        bool fits;
    };
    // roleWidth - 10 cannot be helped by wrapping because the text is a single word. wordWidth +
    // 40 is narrower than the whole phrase, and the row height decides whether the wrapped lines
    // fit.
    const Row rows[] = {
        {"wide column", role, roleWidth + 30, 50, true, true},
        {"column narrower than the word", role, roleWidth - 10, 50, true, false},
        {"one line, wide enough", words, wordsWidth + 30, 50, false, true},
        {"too narrow, no wrapping", words, wordWidth + 40, 150, false, false},
        {"too narrow, wrapped into a tall row", words, wordWidth + 40, 150, true, true},
        {"wrapped, but the row is too low", words, wordWidth + 40, 50, true, false},
    };
    for (const Row& r : rows) {
        // Names the failing row in gtest output, since all rows run in one test.
        SCOPED_TRACE(r.row);
        QWidget page;
        page.resize(1200, 400);
        // A fresh page and table for each row, so faults from an earlier row cannot carry over.
        // Only cell 0,0 gets an item.
        auto* table = new QTableWidget(1, 2, &page);
        table->setGeometry(0, 0, 1200, 400);
        table->setFont(font);
        table->setWordWrap(r.wrap);
        table->setColumnWidth(0, r.columnWidth);
        table->setRowHeight(0, r.rowHeight);
        auto* item = new QTableWidgetItem(r.text);
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(0, 0, item);
        page.show();
        const QStringList faults = checkTextFit(&page, kEnglish);
        if (r.fits) {
            EXPECT_EQ(joined(faults), "");
        } else {
            ASSERT_EQ(faults.size(), 1) << joined(faults);
            EXPECT_TRUE(faults[0].contains(QStringLiteral("cell 0,0"))) << faults[0].toStdString();
        }
    }

    // A cell scrolled out of the view, or in a hidden column, shows nothing.
    QWidget page;
    page.resize(600, 200);
    auto* table = new QTableWidget(1, 3, &page);
    table->setGeometry(0, 0, 600, 200);
    table->setFont(font);
    // Column 0 alone is 700 px wide, wider than the 600 px view. Column 1 therefore starts beyond
    // what the view shows, and its text is not checked even though it would not fit.
    table->setColumnWidth(0, 700);
    table->setColumnWidth(1, 500);
    table->setItem(0, 1, new QTableWidgetItem(role));
    table->setItem(0, 2, new QTableWidgetItem(role));
    // Twenty pixels could not hold the role, but the column is hidden, so no fault is expected.
    table->setColumnWidth(2, 20);
    table->setColumnHidden(2, true);
    page.show();
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
}

TEST(TextFit, HiddenWidgetsAreNotChecked)
{
    QWidget page;
    page.resize(800, 100);
    auto* label = new QLabel(QStringLiteral("param Switch"), &page);
    // A 20 x 20 label cannot hold the text, which shows the fault is there before hiding removes
    // it.
    label->setGeometry(0, 0, 20, 20);
    ASSERT_EQ(checkTextFit(&page, kEnglish).size(), 1);
    label->hide();
    EXPECT_EQ(joined(checkTextFit(&page, kEnglish)), "");
}

TEST(TextFit, PaintedTextsComeFromTheCaller)
{
    QWidget page;
    page.resize(800, 100);
    auto* drawn = new QWidget(&page);
    drawn->setObjectName(QStringLiteral("slider"));
    drawn->setGeometry(0, 0, 600, 45);
    const QFont font = houseFont(30);
    // The caller's function receives each widget and returns the texts it paints there. Here only
    // the widget named "slider" paints a caption, in a 120 x 45 box. Font is captured by
    // reference; it outlives every call because checkTextFit runs inside this test.
    const auto caption = [&](const char* text) {
        return [&font, text](const QWidget* w) {
            QVector<qntest::PaintedText> texts;
            if (w->objectName() == QLatin1String("slider"))
                texts.append({QStringLiteral("caption"), font, QRect(0, 0, 120, 45), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::fromUtf8(text)});
            return texts;
        };
    };
    EXPECT_EQ(checkTextFit(&page, 5, caption("Мин. площадь")).size(), 1);
    const QStringList faults = checkTextFit(&page, 5, caption("Мин. площадь"));
    ASSERT_FALSE(faults.isEmpty());
    // Under language 5 the fault reads "[Russian]", then parent class / class#name, then the
    // caller's text name and the quoted text.
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("[Russian] QWidget/QWidget#slider caption: \"Мин. площадь\"")))
        << faults[0].toStdString();
    // The shorter word fits the same 120 px box, so no fault.
    EXPECT_EQ(joined(checkTextFit(&page, 5, caption("Зона"))), "");
}

// A text may fit its own box and still run into a widget beside it: a
// message of four lines painted in the upper two thirds of a 750 x 370 box
// reaches down into the box's own button; a label that fits its contents
// runs into a sibling placed over its text.
TEST(TextFit, TextRunningIntoAWidgetBesideItIsFlagged)
{
    QWidget box;
    box.resize(750, 370);
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setGeometry(265, 235, 220, 100);
    const QFont font = houseFont(40);
    const auto message = [&font](const char* text) {
        return [&font, text](const QWidget* w) {
            QVector<qntest::PaintedText> texts;
            // Only the top-level box, which has no parent, paints the message, so it is offered to
            // the check once.
            if (!w->parentWidget())
                texts.append({QStringLiteral("message"), font, QRect(0, 5, 750, 246), Qt::AlignCenter,
                              QString::fromUtf8(text)});
            return texts;
        };
    };
    const QStringList four = checkTextFit(&box, kEnglish, message("Try\nyour\nkey\nagain"));
    ASSERT_EQ(four.size(), 1) << joined(four);
    EXPECT_TRUE(four[0].contains(QStringLiteral("into QPushButton"))) << four[0].toStdString();
    EXPECT_EQ(joined(checkTextFit(&box, kEnglish, message("Try\nyour\nkey"))), "");
    // A hidden button is nothing to run into.
    ok->hide();
    EXPECT_EQ(joined(checkTextFit(&box, kEnglish, message("Try\nyour\nkey\nagain"))), "");
    ok->show();

    // The label covers x 20..419, and the line edit at x 120 lies over its text. Moving the edit
    // to x 430 places it past the label's right edge, and the fault goes away.
    auto* label = new QLabel(QStringLiteral("Alarm area"), &box);
    label->setFont(houseFont(30));
    label->setGeometry(20, 20, 400, 60);
    auto* edit = new QLineEdit(&box);
    edit->setGeometry(120, 20, 200, 60);
    const QStringList overlapped = checkTextFit(&box, kEnglish);
    ASSERT_EQ(overlapped.size(), 1) << joined(overlapped);
    EXPECT_TRUE(overlapped[0].contains(QStringLiteral("QLabel"))) << overlapped[0].toStdString();
    EXPECT_TRUE(overlapped[0].contains(QStringLiteral("into QLineEdit"))) << overlapped[0].toStdString();
    edit->move(430, 20);
    EXPECT_EQ(joined(checkTextFit(&box, kEnglish)), "");
}

// Text that fits only because it was made tiny is flagged all the same,
// labels and painted texts alike; blank text has no size to keep.
TEST(TextFit, TextBelowTheReadableSizeIsFlagged)
{
    struct Row
    {
        int pixels;
        bool flagged;
    };
    // The limit is 11 px. Sizes 9 and 10 are flagged even in an ample 400 x 60 box, while 11 and
    // 16 are not. Both the widget walk and checkPaintedText apply the limit.
    for (const Row& row : {Row{9, true}, Row{10, true}, Row{11, false}, Row{16, false}}) {
        SCOPED_TRACE(row.pixels);
        QWidget page;
        page.resize(800, 100);
        auto* label = new QLabel(QStringLiteral("Cửa an toàn"), &page);
        label->setFont(houseFont(row.pixels));
        label->setGeometry(0, 0, 400, 60);
        const QStringList faults = checkTextFit(&page, 4);
        EXPECT_EQ(faults.size(), row.flagged ? 1 : 0) << joined(faults);
        if (row.flagged) {
            EXPECT_TRUE(faults[0].contains(QStringLiteral("below the readable 11 px"))) << joined(faults);
        }
        const QString painted = qntest::checkPaintedText(4, QStringLiteral("name"), houseFont(row.pixels),
                                                         QRect(0, 0, 400, 60), Qt::AlignCenter,
                                                         QStringLiteral("Cửa an toàn"));
        EXPECT_EQ(painted.isEmpty(), !row.flagged) << painted.toStdString();
    }
    QWidget page;
    page.resize(800, 100);
    // A blank text at 8 px is not flagged: only text that can be seen has a readable size to keep.
    auto* blank = new QLabel(QStringLiteral(" "), &page);
    blank->setFont(houseFont(8));
    blank->setGeometry(0, 0, 400, 60);
    EXPECT_EQ(joined(checkTextFit(&page, 4)), "");
}

TEST(TextFit, MissingGlyphsAreFound)
{
    const QFont font = houseFont(22);
    // The CR and LF in the string are not reported as missing glyphs.
    EXPECT_EQ(qntest::missingGlyphs(font, QStringLiteral("参数 Switch\r\n")).toStdString(), "");
    // A code point outside the Basic Multilingual Plane is held in a QString as a surrogate pair,
    // and must be returned whole, as the one missing character.
    EXPECT_EQ(qntest::missingGlyphs(font, QString::fromUcs4(U"a\U0010FFFD")), QString::fromUcs4(U"\U0010FFFD"));
}

}  // namespace
