/*
 * Tests EditBox and the widgets that sit beside it (CheckBox, EditTempBox, EditAutoFocusBox and
 * the picture Label) under one fixture that gives each test a fresh full-screen fake main window
 * and fresh global keypads. Tests build boxes either in that window through boxInWindow or
 * standalone, then drive them through setters, the step keys, the on-screen keypad or hardware
 * keys. They check the stored value, the field text, emitted signals captured by QSignalSpy, and
 * geometry. Table-driven tests loop over a local Row array and stream the row's name or inputs
 * into each failure message.
 */
#include <QtGui/QFontMetrics>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStyleOptionButton>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "colorbutton.h"
#include "dialogdriver.h"
#include "editbox.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"

namespace {

using qntest::typeOnPad;

// The two ends of int, used to check that steps and typed digits saturate instead of wrapping.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Fixture shared by every test here; SetUp must run before any field is tapped, because tapping
// opens the global gpNumPad it creates.
class EditBoxTest : public qntest::KitScreenTest
{
protected:
    // The base setup runs first, then a 1920 x 1080 window gives all boxes room. The keypads are
    // rebuilt without a parent for every test, so no state carries over from an earlier test.
    void SetUp() override
    {
        KitScreenTest::SetUp();
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
    }
    // The window goes first, taking with it every widget parented to it, before the base class
    // tears down.
    void TearDown() override
    {
        window.reset();
        KitScreenTest::TearDown();
    }

    // The box is owned by the window as its Qt child. Its 900 x 50 geometry at (100, 200) is the
    // width the layout tests subtract key, field and gap widths from.
    EditBox* boxInWindow(int min, int max, int type, int divisor, const QString& unit = QString())
    {
        auto* box = new EditBox(min, max, window.get(), QStringLiteral("Speed"), unit, type,
                                divisor);
        box->setGeometry(100, 200, 900, 50);
        return box;
    }

    // Clicks at (5, 5) rather than the centre, so the press lands inside even the narrow fields.
    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

    // Turns each recorded emission into its first argument as an int, in emission order, so a
    // whole signal history compares with one expected list.
    static QList<int> ints(const QSignalSpy& spy)
    {
        QList<int> values;
        for (const QList<QVariant>& args : spy)
            values << args.at(0).toInt();
        return values;
    }

    // Recreated in each SetUp and released in TearDown.
    std::unique_ptr<qntest::FakeMainWindow> window;
};

// The key text is the step divided by the divisor. For example, with divisor 10 the +5 key reads 5
// / 10 = 0.5, giving "+ 0.5", and divisor 1 leaves whole numbers. Every key is 125 x 50 and
// auto-repeats, first after 300 ms and then every 50 ms.
TEST_F(EditBoxTest, StepKeysShowTheStepOverTheDivisorAndRepeat)
{
    struct Row
    {
        int divisor;
        const char* texts[4];  // -5, -1, +1, +5
    };
    const Row rows[] = {
        {1, {"- 5", "- 1", "+ 1", "+ 5"}},
        {10, {"- 0.5", "- 0.1", "+ 0.1", "+ 0.5"}},
        {100, {"- 0.05", "- 0.01", "+ 0.01", "+ 0.05"}},
    };
    for (const Row& r : rows) {
        // Type 2 is the decimal display type, as the display test below shows.
        EditBox box(0, 100, nullptr, QStringLiteral("x"), QString(), 2, r.divisor);
        ColorButton* keys[] = {box.subFiveKey(), box.subOneKey(), box.addOneKey(),
                               box.addFiveKey()};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(keys[i]->text(), QString::fromLatin1(r.texts[i])) << r.divisor;
            EXPECT_EQ(keys[i]->size(), QSize(125, 50));
            EXPECT_TRUE(keys[i]->autoRepeat());
            EXPECT_EQ(keys[i]->autoRepeatDelay(), 300);
            EXPECT_EQ(keys[i]->autoRepeatInterval(), 50);
        }
    }
}

// With the default type 0 and divisor 1, the field is 145 x 50 and centred, and both caption and
// field use 27 px fonts. The caption's style sheet turns it gray when disabled.
TEST_F(EditBoxTest, RowIsCaptionKeysAndFieldWithTheCaptionTakingTheRest)
{
    EditBox* box = boxInWindow(0, 100, 0, 1);
    EXPECT_EQ(box->field()->size(), QSize(145, 50));
    EXPECT_EQ(box->captionLabel()->height(), 50);
    EXPECT_EQ(box->captionLabel()->styleSheet(),
              QStringLiteral("QLabel{     color:yellow;}QLabel:disabled {     color: gray; }"));
    EXPECT_EQ(fontPixelSize(box->field()), 27);
    EXPECT_EQ(fontPixelSize(box->captionLabel()), 27);
    EXPECT_EQ(box->field()->type(), 9);
    EXPECT_EQ(box->field()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(box->field()->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(box->layout()->sizeConstraint(), QLayout::SetNoConstraint);

    // Widths are only checked after showing, because the layout settles the caption's share then.
    ASSERT_TRUE(showActive(window.get()));
    // 900 - (125 + 145 + 125) - 3 x 10 - 2 x (125 + 10)
    EXPECT_EQ(box->captionLabel()->width(), 205);
    // Walking left to right and adding width plus 10 checks every gap is exactly 10. The widths
    // 205 + 125 + 125 + 145 + 125 + 125 = 850 plus five gaps give 900.
    const QWidget* order[] = {box->captionLabel(), box->subFiveKey(), box->subOneKey(),
                              box->field(),        box->addOneKey(),  box->addFiveKey()};
    int x = 0;
    for (const QWidget* w : order) {
        EXPECT_EQ(w->x(), x) << w->metaObject()->className();
        x += w->width() + 10;
    }
    // The loop adds a trailing gap after the last key, so 10 comes off before comparing with the
    // box width.
    EXPECT_EQ(x - 10, 900);
}

// Sample mode hides both five keys and narrows the one keys to 90 and the field to 100.
TEST_F(EditBoxTest, SampleModeNarrowsKeysAndFieldAndDropsTheFiveKeys)
{
    EditBox* box = boxInWindow(0, 100, 0, 1);
    // A 600 px wide box, so the caption's remainder differs from the 900 px layouts.
    box->setGeometry(0, 0, 600, 50);
    box->setSampleMode();
    ASSERT_TRUE(showActive(window.get()));
    EXPECT_TRUE(box->subFiveKey()->isHidden());
    EXPECT_TRUE(box->addFiveKey()->isHidden());
    EXPECT_EQ(box->subOneKey()->width(), 90);
    EXPECT_EQ(box->addOneKey()->width(), 90);
    EXPECT_EQ(box->field()->width(), 100);
    // Showing gives the caption the room left: 600 - 90 - 100 - 90 - 30.
    EXPECT_EQ(box->captionLabel()->width(), 290);

    // setSampleShow hides all four keys. Hiding and showing the box again makes its row be laid
    // out anew with the keys hidden, and the caption width below comes out as 475.
    EditBox* bare = boxInWindow(0, 100, 0, 1);
    bare->setSampleShow();
    bare->hide();
    bare->show();
    for (ColorButton* key :
         {bare->subFiveKey(), bare->subOneKey(), bare->addOneKey(), bare->addFiveKey()})
        EXPECT_TRUE(key->isHidden());
    // Hidden -1 and +1 keys still count; hidden five keys do not.
    EXPECT_EQ(bare->captionLabel()->width(), 900 - 125 - 145 - 125 - 30);
}

// setValue clamps into [min, max] and emits the result, but with use-zero on it stores and shows
// the input as given and emits nothing.
TEST_F(EditBoxTest, SetValueClampsShowsAndSignalsUnlessZeroIsAllowed)
{
    struct Row
    {
        const char* name;
        int min;
        int max;
        bool use0;
        int input;
        int value;
        const char* shown;
        QList<int> signalled;
    };
    // Each row gives range, use-zero flag, input, the value and text expected, and the signal
    // history. An in-range value still emits once, and the negative range clamps 0 to its maximum
    // -10.
    const Row rows[] = {
        {"0 below 10 clamps", 10, 50, false, 0, 10, "10", {10}},
        {"0 with use-zero is only shown", 10, 50, true, 0, 0, "0", {}},
        {"5 with use-zero is shown unclamped", 10, 50, true, 5, 5, "5", {}},
        {"above the maximum", 10, 50, false, 60, 50, "50", {50}},
        {"in range still signals", 10, 50, false, 30, 30, "30", {30}},
        {"negative range", -40, -10, false, 0, -10, "-10", {-10}},
    };
    for (const Row& r : rows) {
        EditBox box(r.min, r.max, nullptr, QStringLiteral("x"), QString(), 0, 1);
        box.setUse0(r.use0);
        QSignalSpy spy(&box, &EditBox::valueChanged);
        box.setValue(r.input);
        EXPECT_EQ(box.value(), r.value) << r.name;
        EXPECT_EQ(box.field()->text(), QString::fromLatin1(r.shown)) << r.name;
        EXPECT_EQ(ints(spy), r.signalled) << r.name;
    }

    // CheckRange with use-zero keeps a value of 0 but re-emits it. A nonzero value below the
    // minimum, such as 5, is clamped to 10, shown and emitted, which gives the history {0, 10}.
    EditBox zero(10, 50, nullptr, QStringLiteral("x"), QString(), 0, 1);
    zero.setUse0(true);
    zero.setValue(0);
    // The spy starts after setValue(0), so only the two CheckRange emissions are counted.
    QSignalSpy spy(&zero, &EditBox::valueChanged);
    zero.CheckRange();
    EXPECT_EQ(zero.value(), 0);
    zero.setValue(5);
    zero.CheckRange();
    EXPECT_EQ(zero.value(), 10);
    EXPECT_EQ(zero.field()->text(), QStringLiteral("10"));
    EXPECT_EQ(ints(spy), (QList<int>{0, 10}));
}

// The steps clamp at the maximum yet still emit. From 98, +1 gives 99, +5 gives 100 instead of
// 104, and another +5 emits 100 again. Going down from 100, -5 gives 95 and -1 gives 94.
TEST_F(EditBoxTest, StepKeysMoveTheValueAndSignalEvenAtTheEnd)
{
    EditBox* box = boxInWindow(0, 100, 0, 1);
    ASSERT_TRUE(showActive(window.get()));
    // setInputValue sets the start without emitting, and the spy is only attached after it.
    box->setInputValue(98);
    QSignalSpy spy(box, &EditBox::valueChanged);
    QTest::mouseClick(box->addOneKey(), Qt::LeftButton);
    QTest::mouseClick(box->addFiveKey(), Qt::LeftButton);
    QTest::mouseClick(box->addFiveKey(), Qt::LeftButton);
    EXPECT_EQ(ints(spy), (QList<int>{99, 100, 100}));
    EXPECT_EQ(box->field()->text(), QStringLiteral("100"));
    spy.clear();
    QTest::mouseClick(box->subFiveKey(), Qt::LeftButton);
    QTest::mouseClick(box->subOneKey(), Qt::LeftButton);
    EXPECT_EQ(ints(spy), (QList<int>{95, 94}));
}

// kIntMax - 2 + 5 would overflow int; the box stops at kIntMax instead, and the same holds going
// down to kIntMin.
TEST_F(EditBoxTest, StepsAtTheEndsOfIntSaturate)
{
    EditBox box(kIntMin, kIntMax, nullptr, QStringLiteral("x"), QString(), 0, 1);
    box.setInputValue(kIntMax - 2);
    box.AddFive();
    EXPECT_EQ(box.value(), kIntMax);
    box.AddOne();
    EXPECT_EQ(box.value(), kIntMax);
    box.setInputValue(kIntMin + 2);
    box.SubFive();
    EXPECT_EQ(box.value(), kIntMin);
    box.SubOne();
    EXPECT_EQ(box.value(), kIntMin);
}

// setInputValue bypasses both clamping and signalling, so 500 is stored and shown in a 10..50 box.
TEST_F(EditBoxTest, SetInputValueShowsWithoutClampOrSignal)
{
    EditBox box(10, 50, nullptr, QStringLiteral("x"), QString(), 0, 1);
    QSignalSpy spy(&box, &EditBox::valueChanged);
    box.setInputValue(500);
    EXPECT_EQ(box.value(), 500);
    EXPECT_EQ(box.field()->text(), QStringLiteral("500"));
    EXPECT_EQ(spy.count(), 0);
    // The range is only stored; the value meets it at the next check.
    box.setRange(0, 1000);
    EXPECT_EQ(box.value(), 500);
    box.setRange(0, 100);
    EXPECT_EQ(box.value(), 500);
    box.CheckRange();
    EXPECT_EQ(box.value(), 100);
}

// Type 0 shows the raw integer, and type 2 shows value / divisor: 125 / 10 gives "12.5" and 5 /
// 100 gives "0.05". Types 1 and 3 store the value but do not write the field.
TEST_F(EditBoxTest, TypesShowTheValueAsIntegerOverTheDivisorOrNotAtAll)
{
    struct Row
    {
        int type;
        int divisor;
        int value;
        const char* shown;
    };
    const Row rows[] = {
        {0, 10, 125, "125"}, {2, 10, 125, "12.5"}, {2, 100, 5, "0.05"},
        {2, 1, -7, "-7"},    {1, 10, 125, "abc"},  {3, 1, 9, "abc"},
    };
    for (const Row& r : rows) {
        EditBox box(-100, 1000, nullptr, QStringLiteral("x"), QString(), r.type, r.divisor);
        // Preset text shows which types leave the field untouched: it survives as "abc".
        box.field()->setText(QStringLiteral("abc"));
        box.setValue(r.value);
        EXPECT_EQ(box.getType(), r.type);
        EXPECT_EQ(box.value(), r.value);
        EXPECT_EQ(box.field()->text(), QString::fromLatin1(r.shown)) << r.type << " " << r.value;
    }
}

// The range is 1..100 and the value starts at 42.
TEST_F(EditBoxTest, KeypadDigitsBuildTheValueAndClampAfterEachDigit)
{
    EditBox* box = boxInWindow(1, 100, 0, 1);
    box->setInputValue(42);
    ASSERT_TRUE(showActive(window.get()));
    QSignalSpy spy(box, &EditBox::valueChanged);

    // Tapping makes the field the window's current edit and opens the number pad.
    tap(box->field());
    ASSERT_EQ(window->curEdit(), box->field());
    ASSERT_TRUE(gpNumPad->isVisible());
    // Beside the field, in the box's parent (type 9 places it one level up).
    EXPECT_EQ(gpNumPad->parentWidget(), window.get());
    const QPoint field = box->field()->mapTo(window.get(), QPoint(0, 0));
    // The pad is placed under the field: the field's top-left in window coordinates, moved down by
    // its 50 px height plus a 5 px gap.
    EXPECT_EQ(gpNumPad->pos(), QPoint(field.x(), field.y() + 50 + 5));
    // Opening empties the text but keeps the value.
    EXPECT_EQ(box->field()->text(), QString());
    EXPECT_EQ(box->value(), 42);

    // Each digit is appended as value x 10 + digit and then clamped, emitting every time. So 7
    // gives 7, 7 x 10 + 5 gives 75, and 75 x 10 + 3 = 753 is clamped to 100.
    typeOnPad(gpNumPad, QStringLiteral("7"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("7"));
    typeOnPad(gpNumPad, QStringLiteral("5"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("75"));
    typeOnPad(gpNumPad, QStringLiteral("3"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("100"));
    EXPECT_EQ(ints(spy), (QList<int>{7, 75, 100}));

    // Confirming hides the pad and clears the current edit. The focus-out check then emits the
    // clamped 100 once more.
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_EQ(window->curEdit(), nullptr);
    EXPECT_EQ(box->value(), 100);
    EXPECT_EQ(ints(spy).last(), 100);  // the focus-out check
}

// Focus moving to another line edit hides the pad, and the field, emptied on opening, shows the
// stored value again.
TEST_F(EditBoxTest, LeavingAfterOpeningTheKeypadShowsTheValueAgain)
{
    EditBox* box = boxInWindow(1, 100, 0, 1);
    auto* other = new QLineEdit(window.get());
    other->setGeometry(10, 600, 200, 50);
    box->setInputValue(42);
    ASSERT_TRUE(showActive(window.get()));
    tap(box->field());
    ASSERT_EQ(box->field()->text(), QString());
    tap(other);
    EXPECT_EQ(box->field()->text(), QStringLiteral("42"));
    EXPECT_FALSE(gpNumPad->isVisible());
}

// The erase key drops the last digit by integer division, truncating toward zero. So 125 becomes
// 12, shown as "1.2" with divisor 10, and -57 becomes -5. A result of 0 below the minimum is
// clamped to 1 unless use-zero is set.
TEST_F(EditBoxTest, EraseKeyDividesTheValueByTen)
{
    struct Row
    {
        const char* name;
        int min;
        int type;
        int divisor;
        bool use0;
        int value;
        int after;
        const char* shown;
    };
    const Row rows[] = {
        {"decimal 12.5 becomes 1.2", 0, 2, 10, false, 125, 12, "1.2"},
        {"7 becomes 0, clamped to 1", 1, 0, 1, false, 7, 1, "1"},
        {"7 becomes 0, kept with use-zero", 1, 0, 1, true, 7, 0, "0"},
        {"negative toward zero", -100, 0, 1, false, -57, -5, "-5"},
    };
    for (const Row& r : rows) {
        auto* box = boxInWindow(r.min, 1000, r.type, r.divisor);
        box->setUse0(r.use0);
        box->setInputValue(r.value);
        ASSERT_TRUE(showActive(window.get()));
        tap(box->field());
        ASSERT_TRUE(gpNumPad->isVisible()) << r.name;
        QTest::mouseClick(gpNumPad->eraseKey(), Qt::LeftButton);
        EXPECT_EQ(box->value(), r.after) << r.name;
        EXPECT_EQ(box->field()->text(), QString::fromLatin1(r.shown)) << r.name;
        // The shared pad is detached from the window before each row's box is deleted, so every
        // row reopens it the way the first tap does.
        gpNumPad->setParent(nullptr);
        delete box;
    }
}

// Typed digits saturate at kIntMax: after "2147483647", one more 9 would pass int's end, so both
// value and text stay put.
TEST_F(EditBoxTest, TypedDigitsNeverOverflowInt)
{
    EditBox* wide = boxInWindow(0, kIntMax, 0, 1);
    ASSERT_TRUE(showActive(window.get()));
    tap(wide->field());
    typeOnPad(gpNumPad, QStringLiteral("2147483647"));
    EXPECT_EQ(wide->value(), kIntMax);
    typeOnPad(gpNumPad, QStringLiteral("9"));
    EXPECT_EQ(wide->value(), kIntMax);
    EXPECT_EQ(wide->field()->text(), QStringLiteral("2147483647"));

    // Without clamping the digits pile up: they stop at the end of int.
    EditBox* free = boxInWindow(1, 100, 0, 1);
    // Moved clear of the first box so the taps reach the right field.
    free->move(100, 500);
    // With use-zero on, typing no longer clamps, so the twelve nines build past 100 until they
    // saturate at kIntMax. Confirming then runs the focus-out check, which brings the value back
    // to 100.
    free->setUse0(true);
    tap(free->field());
    typeOnPad(gpNumPad, QStringLiteral("999999999999"));
    EXPECT_EQ(free->value(), kIntMax);
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(free->value(), 100);

    // The same saturation holds going down: appending "5" to -3 gives -3 x 10 + 5 = -25. Twelve
    // more nines stop at kIntMin instead of wrapping.
    EditBox* negative = boxInWindow(kIntMin, 0, 0, 1);
    negative->move(100, 700);
    negative->setUse0(true);
    negative->setInputValue(-3);
    negative->field()->addValue(QStringLiteral("5"), false);
    EXPECT_EQ(negative->value(), -25);
    for (int i = 0; i < 12; ++i)
        negative->field()->addValue(QStringLiteral("9"), false);
    EXPECT_EQ(negative->value(), kIntMin);
}

// Hardware typing only edits the text: "99" appended to "42" reads "4299" while the value stays
// 42. Losing focus rewrites the field from the stored value.
TEST_F(EditBoxTest, HardwareKeysChangeOnlyTheTextUntilTheFocusLeaves)
{
    EditBox* box = boxInWindow(0, 100, 0, 1);
    box->setInputValue(42);
    ASSERT_TRUE(showActive(window.get()));
    box->field()->setFocus();
    QTest::keyClicks(box->field(), QStringLiteral("99"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("4299"));
    EXPECT_EQ(box->value(), 42);
    box->field()->clearFocus();
    EXPECT_EQ(box->field()->text(), QStringLiteral("42"));
}

// A unit gives the field a child label that is two font sizes wide (2 x 27 = 54) and 50 tall. It
// also reserves a right text margin of the unit's advance at 27 px plus 10.
TEST_F(EditBoxTest, UnitSitsRightOfTheCentredNumber)
{
    EditBox* box = boxInWindow(0, 1000, 0, 1, QStringLiteral("ms"));
    QLabel* unit = box->field()->unitLabel();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->parentWidget(), box->field());
    EXPECT_EQ(unit->size(), QSize(2 * 27, 50));
    EXPECT_EQ(unit->font().pixelSize(), 27);
    EXPECT_EQ(unit->alignment(), Qt::AlignCenter);
    QFont font = box->field()->font();
    font.setPixelSize(27);
    EXPECT_EQ(box->field()->textMargins().right(),
              QFontMetrics(font).horizontalAdvance(QStringLiteral("ms")) + 10);

    // The label follows the text width. For "123" the estimate is floor(3 x 27 / 2) = 40, so x =
    // (145 - 54 + 40) / 2 = 65, and y is 1.
    box->setValue(123);
    // (145 - 54 + floor(3 x 27 / 2)) / 2
    EXPECT_EQ(unit->pos(), QPoint((145 - 54 + 40) / 2, 1));
    // Empty text counts as zero width, which leaves the label at (145 - 54) / 2 = 45.
    box->field()->setText(QString());
    EXPECT_EQ(unit->pos(), QPoint((145 - 54) / 2, 1));

    // Without a unit there is no label and no margin.
    EditBox* plain = boxInWindow(0, 1000, 0, 1);
    EXPECT_EQ(plain->field()->unitLabel(), nullptr);
    EXPECT_EQ(plain->field()->textMargins().right(), 0);
}

// The caption colour is set in the Active, Inactive and Disabled palette groups alike.
TEST_F(EditBoxTest, CaptionTextSizeAndColour)
{
    EditBox box(0, 10, nullptr, QStringLiteral("x"), QString(), 0, 1);
    box.setText(QStringLiteral("Gain"));
    EXPECT_EQ(box.captionLabel()->text(), QStringLiteral("Gain"));
    box.setTextPixelSize(33);
    EXPECT_EQ(box.captionLabel()->font().pixelSize(), 33);
    box.setLabelColor(Qt::red);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(box.captionLabel()->palette().color(g, QPalette::WindowText), QColor(Qt::red));
}

// Any nonzero setValue checks the box and value() then reads 1, whether 2 or -1 was given; only 0
// unchecks it.
TEST_F(EditBoxTest, CheckBoxValueAndLook)
{
    CheckBox box(nullptr, QStringLiteral("Beep"));
    EXPECT_EQ(box.text(), QStringLiteral("Beep"));
    box.setValue(2);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.value(), 1);
    box.setValue(0);
    EXPECT_EQ(box.value(), 0);
    box.setValue(-1);
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(fontPixelSize(&box), 28);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        EXPECT_EQ(box.palette().color(g, QPalette::WindowText), QColor(Qt::yellow));
    // The style sheet greys a disabled box.
    EXPECT_EQ(box.palette().color(QPalette::Disabled, QPalette::WindowText),
              QColor(QStringLiteral("gray")));
    EXPECT_TRUE(box.styleSheet().contains(
        QStringLiteral("QCheckBox::indicator {     width: 32px;      height: 32px;}")));

    // The indicator size is read back through the widget's own style, which confirms the 32 px
    // sheet rule actually takes effect.
    QStyleOptionButton option;
    option.initFrom(&box);
    EXPECT_EQ(box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box).size(),
              QSize(32, 32));
}

// The orange tick of check.png marks the checked indicator; the disabled
// checked box shows uncheck.png, which has none.
TEST_F(EditBoxTest, CheckedIndicatorShowsTheTickPicture)
{
    // The lambda counts pixels inside the indicator rectangle whose colour falls in an orange
    // band: red above 200, green between 121 and 189, blue below 60.
    const auto tickPixels = [](CheckBox* box) {
        box->resize(300, 40);
        const QImage image = box->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect r =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = qntest::rgbAt(image, x, y);
                if (c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 60)
                    ++count;
            }
        }
        return count;
    };
    CheckBox box(nullptr, QStringLiteral("Beep"));
    EXPECT_EQ(tickPixels(&box), 0);
    box.setChecked(true);
    // Over 20 matching pixels separates a drawn tick from stray anti-aliased edges.
    EXPECT_GT(tickPixels(&box), 20);
    box.setEnabled(false);
    EXPECT_EQ(tickPixels(&box), 0);
}

// setValueRange writes both settings unchecked, even reversed and outside 0..100. CheckRange then
// clamps each one on its own, so the minimum ends at 100 and the maximum at 0.
TEST_F(EditBoxTest, TempBoxClampsEachSettingWithoutOrderingThem)
{
    EditTempBox box(0, 100, 7, 8, nullptr, QStringLiteral("T"), QString(), 0, 1);
    box.setValueRange(150, -5);
    EXPECT_EQ(box.minField()->text(), QStringLiteral("150"));
    EXPECT_EQ(box.maxField()->text(), QStringLiteral("-5"));
    box.CheckRange();
    EXPECT_EQ(box.getMinValue(), 100);
    EXPECT_EQ(box.getMaxValue(), 0);
    EXPECT_EQ(box.minField()->text(), QStringLiteral("100"));
    EXPECT_EQ(box.maxField()->text(), QStringLiteral("0"));

    struct Row
    {
        int min;
        int max;
        int value;
        bool inside;
    };
    // judgeValue includes both ends (10 and 20 are inside). A reversed range such as 20..10
    // contains no value.
    const Row rows[] = {{10, 20, 10, true}, {10, 20, 20, true}, {10, 20, 21, false},
                        {10, 20, 9, false}, {20, 10, 15, false}};
    for (const Row& r : rows) {
        box.setValueRange(r.min, r.max);
        box.setValue(r.value);
        EXPECT_EQ(box.judgeValue(), r.inside) << r.min << ".." << r.max << " " << r.value;
    }
}

// The type decides display only. Type 0 shows 375, and type 2 with divisor 10 shows 37.5. Type 1
// leaves the value label empty and the minimum field's preset "x" unchanged, while getMinValue
// still returns 375.
TEST_F(EditBoxTest, TempBoxShowsValueAndSettingsByType)
{
    struct Row
    {
        int type;
        int value;
        const char* label;
        const char* field;
    };
    const Row rows[] = {{0, 375, "375", "375"}, {2, 375, "37.5", "37.5"}, {1, 375, "", "x"}};
    for (const Row& r : rows) {
        EditTempBox box(0, 1000, 0, 0, nullptr, QStringLiteral("T"), QString(), r.type, 10);
        box.minField()->setText(QStringLiteral("x"));
        box.setValue(r.value);
        box.setMinValue(r.value);
        EXPECT_EQ(box.value(), r.value);
        EXPECT_EQ(box.valueLabel()->text(), QString::fromLatin1(r.label)) << r.type;
        EXPECT_EQ(box.minField()->text(), QString::fromLatin1(r.field)) << r.type;
        EXPECT_EQ(box.getMinValue(), r.value);
    }
}

// The caption and value label are 135 x 50, and the two setting fields are 150 x 50. The layout
// fixes the box's size.
TEST_F(EditBoxTest, TempBoxLayoutAndKeypadTyping)
{
    auto* box = new EditTempBox(0, 100, 0, 0, window.get(), QStringLiteral("T"),
                                QStringLiteral("C"), 0, 1);
    box->move(50, 300);
    EXPECT_EQ(box->captionLabel()->size(), QSize(135, 50));
    EXPECT_EQ(box->valueLabel()->size(), QSize(135, 50));
    EXPECT_EQ(box->minField()->size(), QSize(150, 50));
    EXPECT_EQ(box->maxField()->size(), QSize(150, 50));
    EXPECT_EQ(box->captionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(box->layout()->sizeConstraint(), QLayout::SetFixedSize);
    QLabel* unit = box->maxField()->unitLabel();
    ASSERT_NE(unit, nullptr);
    // With the one-letter unit "C", the label is 27 + 10 = 37 wide, matching the 37 px right
    // margin of the maximum field.
    EXPECT_EQ(unit->size(), QSize(27 + 10, 50));
    EXPECT_EQ(box->maxField()->textMargins().right(), 37);
    EXPECT_TRUE(box->checkFocus(box->maxField()));
    EXPECT_FALSE(box->checkFocus(box->minField()));

    ASSERT_TRUE(showActive(window.get()));
    // caption, minimum, value label, maximum, 10 px apart
    EXPECT_LT(box->captionLabel()->x(), box->minField()->x());
    EXPECT_EQ(box->valueLabel()->x(), box->minField()->x() + 150 + 10);
    EXPECT_EQ(box->maxField()->x(), box->valueLabel()->x() + 135 + 10);

    // One spy per signal, because the field's own focusOut and the one from Edit each emit once on
    // leaving.
    QSignalSpy own(box->maxField(), &EditTempParam::focusOut);
    QSignalSpy base(box->maxField(), &Edit::focusOut);
    // Typing into the maximum is not clamped while the field is open.
    tap(box->maxField());
    typeOnPad(gpNumPad, QStringLiteral("250"));
    EXPECT_EQ(box->getMaxValue(), 250);  // not clamped while typing
    EXPECT_EQ(box->getMinValue(), 0);
    // Tapping the minimum moves focus away from the maximum, and that focus-out clamps 250 to 100.
    tap(box->minField());
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(base.count(), 1);
    EXPECT_EQ(box->getMaxValue(), 100);  // the focus-out check
    EXPECT_EQ(box->maxField()->text(), QStringLiteral("100"));
    // Typing into the minimum saturates at kIntMax; confirming runs the check that clamps it to
    // 100.
    typeOnPad(gpNumPad, QStringLiteral("99999999999"));
    EXPECT_EQ(box->getMinValue(), kIntMax);
    QTest::mouseClick(gpNumPad->confirmKey(), Qt::LeftButton);
    EXPECT_EQ(box->getMinValue(), 100);
}

TEST_F(EditBoxTest, AutoFocusBoxReportsKeysAndFocusLoss)
{
    auto* box = new EditAutoFocusBox(QStringLiteral("Zoom"), window.get());
    box->move(10, 400);
    // The two step buttons are found by object name.
    auto* minus = box->findChild<ColorButton*>(QStringLiteral("pCBtnSub"));
    auto* plus = box->findChild<ColorButton*>(QStringLiteral("pCBtnAdd"));
    ASSERT_NE(minus, nullptr);
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(minus->text(), QStringLiteral("缩小"));
    EXPECT_EQ(plus->text(), QStringLiteral("放大"));
    EXPECT_EQ(minus->size(), QSize(270, 50));
    EXPECT_TRUE(minus->autoRepeat());
    EXPECT_EQ(box->field()->size(), QSize(150, 50));
    EXPECT_EQ(box->field()->minimum(), 1);
    EXPECT_EQ(box->field()->maximum(), 300);
    // The field clamps on setText, into its 1..300 range: 500 is shown as 300.
    box->field()->setText(QStringLiteral("500"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("300"));
    box->field()->setText(QStringLiteral("40"));

    ASSERT_TRUE(showActive(window.get()));
    // ValueChange carries a direction and the field's value: -1 for the minus button, 1 for plus,
    // and 0 when the field loses focus, each time with 40.
    QSignalSpy spy(box, &EditAutoFocusBox::ValueChange);
    QTest::mouseClick(minus, Qt::LeftButton);
    QTest::mouseClick(plus, Qt::LeftButton);
    box->field()->setFocus();
    box->field()->clearFocus();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{-1, 40}));
    EXPECT_EQ(spy.at(1), (QList<QVariant>{1, 40}));
    EXPECT_EQ(spy.at(2), (QList<QVariant>{0, 40}));

    // The first argument picks which button is relabelled: 1 changes only minus, 2 changes only
    // plus.
    box->setBtnText(1, QStringLiteral("out"), QStringLiteral("in"));
    EXPECT_EQ(minus->text(), QStringLiteral("out"));
    EXPECT_EQ(plus->text(), QStringLiteral("放大"));
    box->setBtnText(2, QStringLiteral("a"), QStringLiteral("in"));
    EXPECT_EQ(minus->text(), QStringLiteral("out"));
    EXPECT_EQ(plus->text(), QStringLiteral("in"));
}

// Only left presses emit clicked.
TEST_F(EditBoxTest, PictureLabelReportsLeftPresses)
{
    QPixmap picture(10, 10);
    picture.fill(Qt::red);
    Label label(nullptr, picture);
    label.resize(40, 30);
    EXPECT_TRUE(label.hasScaledContents());
    QSignalSpy spy(&label, &Label::clicked);
    QTest::mousePress(&label, Qt::RightButton);
    EXPECT_EQ(spy.count(), 0);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    // The 10 x 10 picture is scaled to fill 40 x 30, so even the bottom-right pixel (39, 29) is
    // red.
    const QImage image = label.grab().toImage();
    EXPECT_EQ(qntest::rgbAt(image, 39, 29), QColor(Qt::red));
}

}  // namespace
