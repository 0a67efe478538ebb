/*
 * Exercises Edit, the touch input field, together with the shared on-screen pads gpNumPad (digits)
 * and gpNumCharPad (letters). Each test starts from a 1920x1080 FakeMainWindow and freshly created
 * pads. Fields are tapped or focused, the pads are driven by key clicks, and the main window's
 * curEdit tracks which field is being edited. The tests cover range clamping and int saturation of
 * text, where a pad opens and which ancestor becomes its parent as chosen by the field's type
 * bits, and how focus, Return and erasing open, close or reset editing.
 */
#include <QtGui/QFocusEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "colorbutton.h"
#include "dialogdriver.h"
#include "edit.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"

namespace {

using qntest::typeOnPad;

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// The pads are recreated for every test because some tests delete them and others reparent them.
class EditTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
    }
    void TearDown() override
    {
        window.reset();
        KitScreenTest::TearDown();
    }

    // A field in its own container inside the main window.
    Edit* fieldIn(QWidget* container, int type, QRect geometry)
    {
        // The field is a child of the container, so deleting the container removes the field too.
        auto* field = new Edit(type, container, 1);
        field->setGeometry(geometry);
        return field;
    }

    void tap(QWidget* field)
    {
        // The click at (5, 5) lands inside every field geometry used in these tests.
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    std::unique_ptr<qntest::FakeMainWindow> window;
};

TEST_F(EditTest, RangeCheckClampsAndNormalisesNumbersOnly)
{
    struct Row
    {
        int min;
        int max;
        const char* input;
        const char* shown;
        const char* name;
    };
    // Numeric texts are clamped into the range and reformatted, so leading zeros and '+' are
    // dropped; non-numeric or mixed text is left as typed. A bound of -1 disables clamping, and
    // reversed bounds are swapped. Numbers too large for int or 64 bits clamp to the bound instead
    // of wrapping.
    const Row rows[] = {
        {0, 255, "300", "255", "above the range"},
        {0, 255, "abc", "abc", "not a number"},
        {0, 255, "", "", "empty"},
        {0, 255, "007", "7", "leading zeros"},
        {0, 255, "+5", "5", "plus sign"},
        {10, 20, "-3", "10", "below the range"},
        {10, 1, "50", "10", "bounds given in reverse"},
        {-1, 100, "500", "500", "minimum -1 is no range"},
        {0, -1, "500", "500", "maximum -1 is no range"},
        {0, kIntMax, "99999999999", "2147483647", "beyond int"},
        {0, kIntMax, "999999999999999999999999", "2147483647", "beyond 64 bits"},
        {-100, 100, "-99999999999999999999999", "-100", "far below"},
        {0, 255, "12a", "12a", "digits then letters"},
    };
    for (const Row& r : rows) {
        // Using a fresh field for each row keeps earlier text from affecting the check.
        Edit field(9, nullptr, 1);
        field.setRange(r.min, r.max);
        field.setText(QString::fromLatin1(r.input));
        EXPECT_EQ(field.text(), QString::fromLatin1(r.shown)) << r.name;
    }
    Edit reversed(9, nullptr, 1);
    reversed.setRange(10, 1);
    // Bounds are swapped lazily: setRange(10, 1) keeps min 10, and the first setText reorders them
    // to 1..10, which clamps "50" to 10.
    EXPECT_EQ(reversed.minimum(), 10);  // stored as given until a text arrives
    reversed.setText(QStringLiteral("50"));
    EXPECT_EQ(reversed.minimum(), 1);
    EXPECT_EQ(reversed.maximum(), 10);
}

TEST_F(EditTest, ValueReadsIntegersAndSaturatesBeyondInt)
{
    struct Row
    {
        const char* text;
        int value;
    };
    // value() reads whole integers only, so decimals and letters give 0. Anything beyond int
    // saturates instead of wrapping; for example "2147483648" reads as 2147483647.
    const Row rows[] = {
        {"123", 123}, {"-42", -42}, {"abc", 0}, {"", 0}, {"1.5", 0},
        {"2147483647", kIntMax}, {"2147483648", kIntMax}, {"99999999999999999999999", kIntMax},
        {"-2147483649", kIntMin}, {"-99999999999999999999999", kIntMin},
    };
    Edit field(4, nullptr, 1);
    for (const Row& r : rows) {
        field.setText(QString::fromLatin1(r.text));
        EXPECT_EQ(field.value(), r.value) << r.text;
    }
    // setValue writes at most six significant digits and switches to exponent form when more are
    // needed, so 1234567 shows as 1.23457e+06.
    field.setValue(2.5);
    EXPECT_EQ(field.text(), QStringLiteral("2.5"));
    field.setValue(1234567.0);
    EXPECT_EQ(field.text(), QStringLiteral("1.23457e+06"));
    field.setValue(-17);
    EXPECT_EQ(field.text(), QStringLiteral("-17"));
    EXPECT_DOUBLE_EQ(field.valueToDouble(), -17.0);
}

TEST_F(EditTest, PadOpensBesideTheFieldAsPlacedByItsFlags)
{
    struct Row
    {
        const char* name;
        int type;
        QSize container;
        QRect field;
        int showH;
        QPoint expected;
    };
    // When the pad fits, its y is the field's bottom plus a 5 px gap: 400 + 50 + 5 = 455. At the
    // container's bottom it is pushed up to 500 - 230 = 270. At the right edge x becomes 600 - 785
    // for the letter keyboard and 600 - 427 for the keypad; the negative value is kept, not
    // clamped.
    const Row rows[] = {
        {"below the field", 4, {1024, 768}, {20, 400, 200, 50}, 768, {20, 455}},
        {"flipped above, covering the field's top rows", 4, {1024, 768}, {20, 600, 200, 50}, 768,
         {20, 380}},
        {"kept inside the container's bottom", 4, {1024, 500}, {20, 300, 200, 50}, 1080,
         {20, 500 - 230}},
        {"right edge, letter keyboard, unclamped on the left", 6, {600, 768}, {500, 100, 80, 40},
         1080, {600 - 785, 145}},
        {"right edge, digit keypad", 4, {600, 768}, {500, 100, 80, 40}, 1080, {600 - 427, 145}},
    };
    for (const Row& r : rows) {
        // The screen height is fixed per row, so placement against the screen bottom is tested at
        // both 768 and 1080 rows.
        qntest::ScreenSize screen(1920, r.showH);
        auto* container = new QWidget(window.get());
        container->setGeometry(0, 0, r.container.width(), r.container.height());
        Edit* field = fieldIn(container, r.type, r.field);
        container->show();
        ASSERT_TRUE(showActive(window.get()));
        tap(field);
        // Types carrying the kLetterPad bit open the letter keyboard; all others open the digit
        // keypad.
        QWidget* pad = (r.type & Edit::kLetterPad) ? static_cast<QWidget*>(gpNumCharPad)
                                                   : static_cast<QWidget*>(gpNumPad);
        EXPECT_TRUE(pad->isVisible()) << r.name;
        EXPECT_EQ(pad->parentWidget(), container) << r.name;
        EXPECT_EQ(pad->pos(), r.expected) << r.name;
        // The pad is detached first, because deleting the container would otherwise delete the
        // shared global pad with it.
        pad->setParent(nullptr);
        delete container;
    }
}

TEST_F(EditTest, PadOpensInGrandparentGreatGrandparentOrNetworkDialog)
{
    ASSERT_TRUE(showActive(window.get()));
    // window > outer (50, 60) > middle (100, 200) > inner (7, 9) > field (10, 20)
    auto* outer = new QWidget(window.get());
    outer->setGeometry(50, 60, 1200, 900);
    auto* middle = new QWidget(outer);
    middle->setGeometry(100, 200, 600, 400);
    auto* inner = new QWidget(middle);
    inner->setGeometry(7, 9, 300, 200);
    outer->show();

    // Type 9 opens the pad in the grandparent outer, at middle's offset plus the field's: (100 +
    // 10, 200 + 20 + 50 + 5) = (110, 275).
    Edit* one = fieldIn(middle, 9, {10, 20, 80, 50});
    one->show();
    tap(one);
    EXPECT_EQ(gpNumPad->parentWidget(), outer);
    EXPECT_EQ(gpNumPad->pos(), QPoint(100 + 10, 200 + 20 + 50 + 5));

    // Adding 16 to the type moves the pad one level higher, to the great-grandparent, so inner's
    // offset (7, 9) is added as well.
    Edit* two = fieldIn(inner, 16 + 4, {10, 20, 80, 50});
    two->show();
    tap(two);
    EXPECT_EQ(gpNumPad->parentWidget(), outer);
    EXPECT_EQ(gpNumPad->pos(), QPoint(7 + 100 + 10, 9 + 200 + 20 + 50 + 5));

    qntest::FakeNetworkHub hub;
    auto* netDialog = new QWidget(window.get());
    netDialog->setGeometry(300, 40, 1000, 1000);
    auto* card = new QWidget(netDialog);
    card->setGeometry(20, 30, 900, 900);
    netDialog->show();
    hub.setNetDialog(netDialog);
    // With a network dialog registered, type 33 places the pad in that dialog, using coordinates
    // relative to it through the card.
    Edit* low = fieldIn(card, 33, {40, 770, 80, 50});  // at (60, 800) in the dialog
    Edit* high = fieldIn(card, 33, {40, 100, 80, 50});
    low->show();
    high->show();
    tap(high);
    EXPECT_EQ(gpNumPad->parentWidget(), netDialog);
    // The high field sits at (60, 130) in the dialog, so the pad goes below it at 130 + 50 + 5 =
    // 185.
    EXPECT_EQ(gpNumPad->pos(), QPoint(60, 130 + 50 + 5));
    tap(low);
    EXPECT_EQ(gpNumPad->parentWidget(), netDialog);
    // 855 + 230 reaches the screen's last 49 rows: above with the same 5 px gap.
    EXPECT_EQ(gpNumPad->pos(), QPoint(60, 800 - 5 - 230));
}

TEST_F(EditTest, FocusSetsAndClearsTheCurrentFieldAndHidesPads)
{
    auto* a = fieldIn(window.get(), 4, {10, 10, 200, 50});
    auto* b = fieldIn(window.get(), 6, {10, 300, 200, 50});
    ASSERT_TRUE(showActive(window.get()));
    // Tapping b first moves focus off a, so the spies count only the transitions that follow.
    tap(b);
    QSignalSpy inA(a, &Edit::focusIn);
    QSignalSpy outA(a, &Edit::focusOut);

    tap(a);
    EXPECT_EQ(window->curEdit(), a);
    EXPECT_EQ(inA.count(), 1);
    EXPECT_TRUE(gpNumPad->isVisible());

    tap(b);
    EXPECT_EQ(outA.count(), 1);
    EXPECT_EQ(window->curEdit(), b);
    // Switching to a letter field swaps the pads: the keypad hides and the letter keyboard shows.
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_TRUE(gpNumCharPad->isVisible());

    b->clearFocus();
    EXPECT_EQ(window->curEdit(), nullptr);
    EXPECT_FALSE(gpNumCharPad->isVisible());
}

TEST_F(EditTest, NoFocusFieldNeverOpensAPadNorBecomesCurrent)
{
    auto* field = fieldIn(window.get(), 4, {10, 10, 200, 50});
    field->setFocusPolicy(Qt::NoFocus);
    ASSERT_TRUE(showActive(window.get()));
    // Even a FocusIn delivered directly is ignored for a NoFocus field.
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(field, &in);
    tap(field);
    EXPECT_EQ(window->curEdit(), nullptr);
    EXPECT_FALSE(gpNumPad->isVisible());
}

TEST_F(EditTest, EventWhilePadMissingOnlyCreatesIt)
{
    auto* field = fieldIn(window.get(), 4, {10, 10, 200, 50});
    ASSERT_TRUE(showActive(window.get()));
    field->clearFocus();
    ASSERT_EQ(window->curEdit(), nullptr);
    // Deleting the pads must reset the globals to null, which the following asserts check.
    delete gpNumPad;
    delete gpNumCharPad;
    ASSERT_EQ(gpNumPad, nullptr);
    ASSERT_EQ(gpNumCharPad, nullptr);

    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    // The first FocusIn without pads only recreates them, unparented, and does not make the field
    // current.
    QApplication::sendEvent(field, &in);
    ASSERT_NE(gpNumPad, nullptr);
    ASSERT_NE(gpNumCharPad, nullptr);
    EXPECT_EQ(gpNumPad->parentWidget(), nullptr);
    EXPECT_EQ(window->curEdit(), nullptr);
    // The release that follows does not open a pad either.
    QTest::mouseRelease(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(gpNumPad->isVisible());

    // A second FocusIn, with the pads now present, makes the field current.
    QApplication::sendEvent(field, &in);
    EXPECT_EQ(window->curEdit(), field);
}

TEST_F(EditTest, TappingEmptiesADigitFieldButNotALetterField)
{
    auto* digits = fieldIn(window.get(), 4, {10, 10, 200, 50});
    auto* letters = fieldIn(window.get(), 6, {10, 300, 200, 50});
    digits->setText(QStringLiteral("123"));
    letters->setText(QStringLiteral("abc"));
    ASSERT_TRUE(showActive(window.get()));
    tap(digits);
    // Tapping a digit field clears its old text, while a letter field keeps its text and appends
    // what is typed.
    EXPECT_EQ(digits->text(), QString());
    tap(letters);
    EXPECT_EQ(letters->text(), QStringLiteral("abc"));
    QTest::mouseClick(gpNumCharPad->charKey(11), Qt::LeftButton);  // q
    EXPECT_EQ(letters->text(), QStringLiteral("abcq"));
}

TEST_F(EditTest, FirstKeyReplacesAndEmptyingByEraseReplacesAgain)
{
    auto* field = fieldIn(window.get(), 4, {10, 10, 200, 50});
    ASSERT_TRUE(showActive(window.get()));
    tap(field);
    // Each character is typed by clicking the matching keypad key.
    typeOnPad(gpNumPad, QStringLiteral("56"));
    EXPECT_EQ(field->text(), QStringLiteral("56"));
    QTest::mouseClick(gpNumPad->eraseKey(), Qt::LeftButton);
    QTest::mouseClick(gpNumPad->eraseKey(), Qt::LeftButton);
    // Erasing past empty leaves the text empty and causes no error.
    QTest::mouseClick(gpNumPad->eraseKey(), Qt::LeftButton);  // already empty
    EXPECT_EQ(field->text(), QString());
    // Once erased to empty, the next key replaces the text again; after that the flag clears and
    // the cursor sits after the typed digit.
    EXPECT_TRUE(gpNumPad->replaceNext());
    typeOnPad(gpNumPad, QStringLiteral("7"));
    EXPECT_EQ(field->text(), QStringLiteral("7"));
    EXPECT_FALSE(gpNumPad->replaceNext());
    EXPECT_EQ(field->cursorPosition(), 1);
}

TEST_F(EditTest, TypedNumbersStopAtTheRangeAndNeverOverflowInt)
{
    auto* ranged = fieldIn(window.get(), 4, {10, 10, 300, 50});
    ranged->setRange(0, kIntMax);
    auto* free = fieldIn(window.get(), 4, {10, 300, 300, 50});
    ASSERT_TRUE(showActive(window.get()));

    tap(ranged);
    typeOnPad(gpNumPad, QStringLiteral("2147483647"));
    EXPECT_EQ(ranged->text(), QStringLiteral("2147483647"));
    // At the upper bound kIntMax a further digit is rejected, so the text stays 2147483647.
    typeOnPad(gpNumPad, QStringLiteral("9"));
    EXPECT_EQ(ranged->text(), QStringLiteral("2147483647"));
    EXPECT_EQ(ranged->value(), kIntMax);

    tap(free);
    typeOnPad(gpNumPad, QStringLiteral("99999999999"));
    // Without a range the text keeps all eleven digits, while value() saturates to kIntMax.
    EXPECT_EQ(free->text(), QStringLiteral("99999999999"));
    EXPECT_EQ(free->value(), kIntMax);
}

TEST_F(EditTest, ReturnOpensThePadAndReturnAgainClosesIt)
{
    auto* digits = fieldIn(window.get(), 4, {10, 10, 200, 50});
    auto* letters = fieldIn(window.get(), 6, {10, 300, 200, 50});
    ASSERT_TRUE(showActive(window.get()));

    digits->setFocus();
    ASSERT_EQ(window->curEdit(), digits);
    // Return on a focused field toggles its pad open and closed.
    QTest::keyClick(digits, Qt::Key_Return);
    EXPECT_TRUE(gpNumPad->isVisible());
    QTest::keyClick(digits, Qt::Key_Return);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(digits->hasFocus());  // the digit keypad takes the focus away
    EXPECT_EQ(window->curEdit(), nullptr);

    letters->setFocus();
    QTest::keyClick(letters, Qt::Key_Return);
    EXPECT_TRUE(gpNumCharPad->isVisible());
    QTest::keyClick(letters, Qt::Key_Return);
    EXPECT_FALSE(gpNumCharPad->isVisible());
    // The letter keyboard closes without taking the focus, so the field stays current.
    EXPECT_TRUE(letters->hasFocus());
    EXPECT_EQ(window->curEdit(), letters);
}

TEST_F(EditTest, PeriodKeyEmitsDotAndStillTypes)
{
    auto* field = fieldIn(window.get(), 9, {10, 10, 200, 50});
    ASSERT_TRUE(showActive(window.get()));
    field->setFocus();
    QSignalSpy dots(field, &Edit::sig_Dot);
    // The period key both emits sig_Dot once and inserts the '.' character.
    QTest::keyClick(field, Qt::Key_Period, Qt::NoModifier);
    EXPECT_EQ(dots.count(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("."));
}

TEST_F(EditTest, WithoutMainWindowNoPadOpens)
{
    // Destroying the fixture's window leaves no main window, so tapping only focuses the field.
    window.reset();
    QWidget plain;
    plain.resize(800, 600);
    auto* field = fieldIn(&plain, 4, {10, 10, 200, 50});
    ASSERT_TRUE(showActive(&plain));
    tap(field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(gpNumPad->isVisible());
}

}  // namespace
