/*
 * Checks the kit's dialog widgets (the framed base Dialog, WarnBox, ChooseBox, ModifyTimeWidget
 * and ChooseCaliNumWidget) by their window flags, geometry, child buttons and rendered pixels
 * under the KitScreenTest fixture. Painted output is judged through redBox, which locates the red
 * text, and isWhite, which detects the white frame. Boxes that would block in exec are answered by
 * the qntest::prompts() script instead of a modal loop. Every box shown is recorded there, so
 * tests can read back what was displayed and whether it waited. Expected screen positions match
 * centring on a 1920x1080 area.
 */
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"

namespace {

using DialogTest = qntest::KitScreenTest;

// These are the exact flags WarnBox and ChooseBox must carry; they are compared with ==, so any
// extra or missing flag fails.
const Qt::WindowFlags kFullFlags = Qt::Dialog | Qt::FramelessWindowHint
                                   | Qt::CustomizeWindowHint | Qt::WindowFullscreenButtonHint;

// Bounding box of the red text pixels.
QRect redBox(const QImage& image)
{
    // The empty QRect grows by union with each matching pixel; if no pixel is red it stays empty,
    // which tests assert before reading its centre.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = qntest::rgbAt(image, x, y);
            // Only strongly red pixels count, so antialiased edges that blend into the frame or
            // the background are excluded.
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool isWhite(const QColor& c)
{
    // A threshold of 245 per channel tolerates slight rendering differences in the white frame.
    return c.red() > 245 && c.green() > 245 && c.blue() > 245;
}

TEST_F(DialogTest, DialogLooksFramelessAndCentresOnItsParent)
{
    QWidget parent;
    parent.setGeometry(200, 100, 1000, 800);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    Dialog dialog(&parent);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.styleSheet(),
              QStringLiteral("QDialog{border: 5px solid white;background-image: "
                             "url(./images/background.png);background-repeat: no-repeat;"
                             "background-position: center;}"));
    dialog.resize(401, 300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The dialog is centred on the parent as (1000 - 401) / 2 = 299 and (800 - 300) / 2 = 250,
    // added to the parent's origin (200, 100); the odd width checks the rounding.
    EXPECT_EQ(dialog.pos(), QPoint(200 + 299, 100 + 250));

    const QImage image = render(&dialog, QStringLiteral("dialog"));
    // Column 2 lies inside the 5 px white border, and column 50 is already inside it.
    EXPECT_TRUE(isWhite(qntest::rgbAt(image, 2, 150)));
    EXPECT_FALSE(isWhite(qntest::rgbAt(image, 50, 150)));  // background picture
    dialog.hide();

    // Without a parent no centring takes place, so the explicit move is kept.
    Dialog orphan(nullptr);
    orphan.resize(300, 200);
    orphan.move(10, 20);
    orphan.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&orphan));
    EXPECT_EQ(orphan.pos(), QPoint(10, 20));
}

TEST_F(DialogTest, HidingADialogEndsTheEditAndTakesTheKeypadBackButAMessageBoxDoesNot)
{
    qntest::FakeMainWindow window;
    window.setGeometry(0, 0, 1920, 1080);
    auto* field = new Edit(4, &window, 1);
    field->setGeometry(10, 10, 200, 50);
    // Fresh global pads are needed because the dialog's hide handling reparents the keypad and the
    // test reads that back.
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);
    ASSERT_TRUE(showActive(&window));
    field->setFocus();
    ASSERT_EQ(window.curEdit(), field);

    auto* message = new WarnBox(&window);
    message->setAttribute(Qt::WA_ShowWithoutActivating);
    message->setText(QStringLiteral("over the editing dialog"));
    auto* dialog = new Dialog(&window);
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->resize(600, 400);
    // Parenting the keypad to the dialog lets the test see whether hiding the dialog hands it
    // back, which shows as a null parent.
    gpNumPad->setParent(dialog);

    // A WarnBox that is shown and hidden over the field leaves the current edit, the focus and the
    // keypad's parent untouched.
    message->show();
    message->hide();
    EXPECT_EQ(window.curEdit(), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(gpNumPad->parentWidget(), dialog);

    // Hiding the Dialog ends editing: the main window's current edit is cleared, the field loses
    // focus and the keypad is unparented.
    dialog->show();
    dialog->hide();
    EXPECT_EQ(window.curEdit(), nullptr);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(gpNumPad->parentWidget(), nullptr);
    // Only the WarnBox reaches the prompt record; the plain Dialog is not reported.
    EXPECT_EQ(qntest::prompts().shownTexts(),
              QStringList{QStringLiteral("over the editing dialog")});
}

TEST_F(DialogTest, WarnBoxStandsCentredWithItsButtonNearTheBottom)
{
    WarnBox box(nullptr);
    // The position is already set at construction and matches centring 750x370 on 1920x1080: (1920
    // - 750) / 2 = 585 and (1080 - 370) / 2 = 355.
    EXPECT_EQ(box.pos(), QPoint(585, 355));
    EXPECT_EQ(box.size(), QSize(750, 370));
    EXPECT_EQ(box.windowFlags(), kFullFlags);
    EXPECT_EQ(box.confirmButton()->text(), lanStr(121));

    QWidget parent;
    parent.resize(1000, 800);
    WarnBox child(&parent);
    // Inside a 1000x800 parent the box centres as (1000 - 750) / 2 = 125 and (800 - 370) / 2 =
    // 215.
    EXPECT_EQ(child.pos(), QPoint(125, 215));

    box.setText(QStringLiteral("ok"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.pos(), QPoint(585, 355));  // not moved by the base dialog's centring
    const QRect button = box.confirmButton()->geometry();
    EXPECT_EQ(button.size(), QSize(220, 100));
    // Horizontally (750 - 220) / 2 = 265; vertically 270 × 20 / 23 ≈ 235 rows lie above the
    // button.
    EXPECT_EQ(button.x(), 265);
    // Stretches 20 and 3 share the 270 free rows.
    EXPECT_NEAR(button.y(), 235, 2);
}

TEST_F(DialogTest, WarnBoxPaintsRedTextCentredInTheUpperTwoThirds)
{
    WarnBox box(nullptr);
    box.setText(QStringLiteral("H"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QImage image = render(&box, QStringLiteral("warnbox_glyph"));
    QRect red = redBox(image);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.center().x(), 375, 3);
    // The expected centre row is 5 + 123 = 128, with a 12 px tolerance for font metrics.
    EXPECT_NEAR(red.center().y(), 5 + 246 / 2, 12);
    EXPECT_NEAR(red.height(), 29, 4);  // capital height of a 40 px font
    // Row 300 at column 2 is in the white frame, below the text band.
    EXPECT_TRUE(isWhite(qntest::rgbAt(image, 2, 300)));

    box.setText(QStringLiteral("Line one\nLine two"));
    box.update();
    // A height over 65 px shows that both 40 px lines are drawn stacked, and both must still end
    // above row 251, the bottom of the upper band.
    image = render(&box, QStringLiteral("warnbox_two_lines"));
    red = redBox(image);
    EXPECT_NEAR(red.center().x(), 375, 6);
    EXPECT_GT(red.height(), 65);
    EXPECT_LT(red.bottom(), 5 + 246);

    // A single line of sixty wide glyphs is wider than the 750 px box, so it is clipped on both
    // sides while staying below one line's height.
    box.setText(QString(60, QLatin1Char('W')));
    box.update();
    image = render(&box, QStringLiteral("warnbox_long_line"));
    red = redBox(image);
    EXPECT_LE(red.left(), 6);  // runs past both edges: no wrapping
    EXPECT_GE(red.right(), 743);
    EXPECT_LT(red.height(), 40);
}

TEST_F(DialogTest, WarnBoxWakesTheScreenOnlyWhenItIsOff)
{
    struct Row
    {
        bool off;
        int delay;
        int wakes;
        bool timer;
    };
    // Screen off with a 600 s delay wakes once and starts the LCD timer; off with delay 0 wakes
    // but leaves the timer stopped; screen on neither wakes nor starts it.
    const Row rows[] = {{true, 600, 1, true}, {true, 0, 1, false}, {false, 600, 0, false}};
    for (const Row& r : rows) {
        qntest::FakeMainWindow window;
        window.setScreenOff(r.off);
        window.setScreenOffDelay(r.delay);
        WarnBox box(nullptr);
        box.setText(QStringLiteral("wake"));
        box.show();
        EXPECT_EQ(window.wakeCalls(), r.wakes);
        // After showing, the screen is reported on in every case.
        EXPECT_EQ(window.isScreenOff(), 0);
        EXPECT_EQ(window.lcdTimer()->isActive(), r.timer);
        if (r.timer) {
            // The delay is in seconds and the interval in milliseconds, so 600 becomes 600000.
            EXPECT_EQ(window.lcdTimer()->interval(), r.delay * 1000);
        }
        box.hide();
    }
    // Without a main window the box just shows.
    WarnBox box(nullptr);
    box.show();
    EXPECT_TRUE(box.isVisible());
}

TEST_F(DialogTest, BoxesAnswerThroughTheScriptInsteadOfWaiting)
{
    WarnBox message(nullptr);
    message.setText(QStringLiteral("Saved"));
    QSignalSpy accepted(&message, &QDialog::accepted);
    // The queued answer 1 is returned by exec without a modal loop, which emits accepted and
    // leaves the box hidden.
    qntest::prompts().expectMessage(1);
    EXPECT_EQ(message.exec(), 1);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(message.isVisible());

    ChooseBox question(nullptr, 750, 370);
    question.setText(QStringLiteral("Delete?"));
    QSignalSpy yes(&question, &QDialog::accepted);
    QSignalSpy no(&question, &QDialog::rejected);
    // Each exec consumes one scripted answer: true gives 1 and accepted, false gives 0 and
    // rejected.
    qntest::prompts().expectQuestion(true);
    EXPECT_EQ(question.exec(), 1);
    qntest::prompts().expectQuestion(false);
    EXPECT_EQ(question.exec(), 0);
    EXPECT_EQ(yes.count(), 1);
    EXPECT_EQ(no.count(), 1);

    const QList<PromptRequest> shown = qntest::prompts().shown();
    // There are three records: the message, then one per question exec, so shown[2] is the second
    // question and carries "Delete?" as well.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].kind, PromptKind::Message);
    EXPECT_EQ(shown[0].text, QStringLiteral("Saved"));
    EXPECT_TRUE(shown[0].modal);
    EXPECT_EQ(shown[1].kind, PromptKind::Question);
    EXPECT_EQ(shown[2].text, QStringLiteral("Delete?"));

    // A box shown without waiting is reported, not answered.
    message.setText(QStringLiteral("Stick removed"));
    // A show() without exec is recorded with modal false, and the box stays visible.
    message.show();
    EXPECT_TRUE(message.isVisible());
    ASSERT_EQ(qntest::prompts().shown().size(), 4);
    EXPECT_FALSE(qntest::prompts().shown().last().modal);
}

TEST_F(DialogTest, ChooseBoxIsCentredOnTheScreenWhateverItsParent)
{
    qntest::FakeMainWindow window;
    window.setGeometry(0, 0, 1920, 1080);
    ChooseBox box(nullptr, 750, 370);
    // At construction the size is fixed to 750x370 and the box is placed at the screen centre,
    // hidden.
    EXPECT_EQ(box.geometry(), QRect(585, 355, 750, 370));
    EXPECT_EQ(box.minimumSize(), QSize(750, 370));
    EXPECT_EQ(box.maximumSize(), QSize(750, 370));
    EXPECT_EQ(box.windowFlags(), kFullFlags);
    EXPECT_FALSE(box.isVisible());
    // The buttons are symmetric, with 105 px margins and a 100 px gap between them: 105 + 220 +
    // 100 + 220 + 105 = 750.
    EXPECT_EQ(box.yesButton()->geometry(), QRect(105, 235, 220, 100));
    EXPECT_EQ(box.noButton()->geometry(), QRect(425, 235, 220, 100));
    EXPECT_EQ(box.yesButton()->text(), lanStr(122));
    EXPECT_EQ(box.noButton()->text(), lanStr(123));

    ChooseBox small(nullptr, 401, 301);
    // Each size is halved separately: 960 - 401 / 2 = 760 and 540 - 301 / 2 = 390. The base
    // Dialog's (W - w) / 2 would round odd sizes the other way.
    EXPECT_EQ(small.pos(), QPoint(960 - 200, 540 - 150));

    // The main window makes the shared box its child: still centred.
    box.setParent(window.widget());
    window.show();
    box.show();
    // The main window sits at (0, 0), so the local position and the window-mapped position both
    // equal the screen-centred one.
    EXPECT_EQ(box.pos(), QPoint(585, 355));
    EXPECT_EQ(box.mapTo(&window, QPoint(0, 0)), QPoint(585, 355));
}

TEST_F(DialogTest, ChooseBoxPaintsTextOnTheBottomOfTheUpperBandAndAWhiteFrame)
{
    ChooseBox box(nullptr, 750, 370);
    box.setText(QStringLiteral("H"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QImage image = render(&box, QStringLiteral("choosebox_glyph"));
    const QRect red = redBox(image);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.center().x(), 375, 3);
    // The lowest red row must fall between 120 and 135, which puts the text on the bottom of the
    // upper band.
    EXPECT_LE(red.bottom(), 370 / 2 - 50);
    EXPECT_GE(red.bottom(), 370 / 2 - 50 - 15);
    // Points one or two pixels inside each edge must be white, which shows a frame on all four
    // sides.
    for (const QPoint p : {QPoint(1, 100), QPoint(748, 100), QPoint(300, 1), QPoint(300, 368)})
        EXPECT_TRUE(isWhite(qntest::rgbAt(image, p.x(), p.y()))) << p.x() << "," << p.y();
    EXPECT_FALSE(isWhite(qntest::rgbAt(image, 20, 20)));
}

TEST_F(DialogTest, ClockBoxAndCalibrationChoice)
{
    ModifyTimeWidget clock(nullptr);
    EXPECT_EQ(clock.size(), QSize(750, 370));
    EXPECT_EQ(clock.yesButton()->text(), lanStr(121));
    EXPECT_EQ(clock.noButton()->text(), lanStr(124));
    ASSERT_NE(clock.dateTimeEdit(), nullptr);
    EXPECT_EQ(clock.dateTimeEdit()->parentWidget(), &clock);
    EXPECT_EQ(clock.dateTimeEdit()->pos(), QPoint(0, 50));
    // The text is set only to show that this widget never paints it.
    clock.setText(QStringLiteral("not drawn"));
    clock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&clock));
    const QImage clockImage = render(&clock, QStringLiteral("modifytimewidget_plain"));
    EXPECT_FALSE(isWhite(qntest::rgbAt(clockImage, 1, 300)));  // no frame
    EXPECT_TRUE(redBox(clockImage).isEmpty());                  // no text

    ChooseCaliNumWidget cali(nullptr);
    ComboBox* choice = cali.choice();
    // The combo box is centred horizontally at (750 - 200) / 2 = 275.
    EXPECT_EQ(choice->geometry(), QRect(275, 122, 200, 50));
    EXPECT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), QStringLiteral(" 4 "));
    EXPECT_EQ(choice->itemText(1), QStringLiteral(" 9 "));
    EXPECT_EQ(choice->itemText(2), QStringLiteral(" 25 "));
    EXPECT_EQ(choice->font().pixelSize(), 33);
    EXPECT_EQ(choice->styleSheet(),
              QStringLiteral("QComboBox QAbstractItemView::item{height:50px;}"
                             "QComboBox::tab-bar{border-width:0px;}"));
    cali.setText(QStringLiteral("H"));
    cali.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cali));
    const QImage caliImage = render(&cali, QStringLiteral("choosecalinumwidget_glyph"));
    const QRect red = redBox(caliImage);
    // Centred in a band shifted 50 px right.
    EXPECT_NEAR(red.center().x(), 50 + 375, 3);
    // Text centre row 75 lies well above the combo box, which starts at row 122.
    EXPECT_NEAR(red.center().y(), 75, 4);
    // Unlike ModifyTimeWidget, this box keeps the white frame.
    EXPECT_TRUE(isWhite(qntest::rgbAt(caliImage, 1, 300)));
}

}  // namespace
