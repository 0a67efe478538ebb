/*
 * Checks the Slider widget's layout, painting, dragging, key repeat, typed text and keypad by
 * driving real widgets and reading back geometry, pixels and values. SolidSliderPictures swaps the
 * four global slider pictures for flat colours so solidRect can measure each painted rectangle in
 * a grabbed image. SliderTest builds a fresh 1920×1080 fake main window and new global keypads for
 * every test, and rowInWindow places a slider at (100, 300) inside it. The press, move and release
 * helpers send mouse events straight to the widget at height 30, the middle of a 60 px row.
 */
#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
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
#include "slider.h"
#include "testsupport.h"

namespace {

// A 16×16 picture of one colour; the slider scales its pictures, so only the colour matters.
QPixmap solid(const QColor& color)
{
    QPixmap p(16, 16);
    p.fill(color);
    return p;
}

// Puts solid pictures in place of the slider's four for one test, so every
// drawn rectangle can be found pixel by pixel.
class SolidSliderPictures
{
public:
    // Four distinct colours, one per picture, so each painted part can be told apart; solidRect
    // sets the top byte of every pixel before comparing, so these constants must have it set to
    // ever match.
    static constexpr QRgb kBox = 0xff0000ff;
    static constexpr QRgb kTrack = 0xff00ffff;
    static constexpr QRgb kFill = 0xffff0000;
    static constexpr QRgb kHandle = 0xffff00ff;

    // Saves the current global pictures by value before overwriting them, so the destructor can
    // put them back even if a test fails midway.
    SolidSliderPictures()
        : _edit(*gpPixmapEdit), _down(*gpPixmapSliderd), _up(*gpPixmapSlideru), _thumb(*gpPixmapSlidert)
    {
        *gpPixmapEdit = solid(QColor(kBox));
        *gpPixmapSliderd = solid(QColor(kTrack));
        *gpPixmapSlideru = solid(QColor(kFill));
        *gpPixmapSlidert = solid(QColor(kHandle));
    }
    ~SolidSliderPictures()
    {
        *gpPixmapEdit = _edit;
        *gpPixmapSliderd = _down;
        *gpPixmapSlideru = _up;
        *gpPixmapSlidert = _thumb;
    }

private:
    QPixmap _edit, _down, _up, _thumb;
};

// The rectangle of pixels of one colour around `inside`, scanning outwards.
QRect solidRect(const QImage& image, QPoint inside, QRgb color)
{
    // True only inside the image and where the pixel, with its top byte forced on, equals the
    // colour; stepping off any edge therefore stops a scan.
    const auto is = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height()
               && (image.pixel(x, y) | 0xff000000) == color;
    };
    // A start point outside the colour gives an empty QRect, which compares unequal to any
    // expected rectangle.
    if (!is(inside.x(), inside.y()))
        return QRect();
    int left = inside.x(), right = inside.x(), top = inside.y(), bottom = inside.y();
    // Scans only along the row and column through `inside`, so the result is the bounding box of a
    // cross and assumes the region really is a rectangle.
    while (is(left - 1, inside.y()))
        --left;
    while (is(right + 1, inside.y()))
        ++right;
    while (is(inside.x(), top - 1))
        --top;
    while (is(inside.x(), bottom + 1))
        ++bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

class SliderTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        // Each test gets new global keypads with no parent; the keypad tests reparent gpNumPad
        // into the window when it opens.
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
    }
    void TearDown() override
    {
        // The window owns every slider made by rowInWindow, so resetting it also deletes any
        // slider a test did not delete itself.
        window.reset();
        KitScreenTest::TearDown();
    }

    // A 895 px row: track 500, fill from 15, usable 465.
    Slider* rowInWindow(int min, int max, int value, int width = 895)
    {
        // Step 1 and the caption from lanStr(164); the caption text plays no part in the checks
        // here.
        auto* slider = new Slider(min, max, 1, value, window.get(), lanStr(164));
        slider->setGeometry(100, 300, width, 60);
        return slider;
    }

    static void send(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons buttons)
    {
        // Moves carry no changed button but keep the held buttons in `buttons`, as real mouse
        // moves do; press and release name the left button as the one that changed.
        QMouseEvent event(type, QPointF(x, 30), w->mapToGlobal(QPoint(x, 30)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    static void press(QWidget* w, int x) { send(w, QEvent::MouseButtonPress, x, Qt::LeftButton); }
    static void move(QWidget* w, int x) { send(w, QEvent::MouseMove, x, Qt::LeftButton); }
    static void release(QWidget* w, int x) { send(w, QEvent::MouseButtonRelease, x, Qt::NoButton); }

    std::unique_ptr<qntest::FakeMainWindow> window;
};

TEST_F(SliderTest, ResizeWorksOutTrackAndPlacesTheKeys)
{
    struct Row
    {
        int width;
        int height;
        int track;
        int start;
        int usable;
        int keysY;
    };
    // The rows fit track = width − 395, fill start ≈ 3 % of the track and usable ≈ 93 % of it,
    // both truncated: 605 gives 18.15 → 18 and 562.65 → 562. The 41 px keys sit about halfway down
    // the spare height: (60 − 41) / 2 = 9.5 → 10, and at 41 px high they sit at 0.
    const Row rows[] = {
        {895, 60, 500, 15, 465, 10},
        {1000, 60, 605, 18, 562, 10},
        {495, 41, 100, 3, 93, 0},
        {1920, 80, 1525, 45, 1418, 20},
    };
    for (const Row& r : rows) {
        Slider slider(0, 100, 1, 0, nullptr, QStringLiteral("x"));
        slider.resize(r.width, r.height);
        slider.show();
        // The layout is worked out on resize, so the slider is shown and exposed before its sizes
        // are read.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        EXPECT_EQ(slider.trackLength(), r.track) << r.width;
        EXPECT_EQ(slider.fillStart(), r.start) << r.width;
        EXPECT_EQ(slider.usableWidth(), r.usable) << r.width;
        // The minus key stays at x 240 for every width, while the plus key always ends at the
        // right edge.
        EXPECT_EQ(slider.minusButton()->geometry(), QRect(240, r.keysY, 70, 41)) << r.width;
        EXPECT_EQ(slider.plusButton()->geometry(), QRect(r.width - 70, r.keysY, 70, 41))
            << r.width;
    }
}

TEST_F(SliderTest, ConstructionSetsRangeCaptionKeysAndHiddenField)
{
    Slider slider(10, 90, 5, 50, nullptr, QStringLiteral("Gain"));
    EXPECT_EQ(slider.objectName(), QStringLiteral("Gain"));
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
    EXPECT_EQ(slider.minimum(), 10);
    EXPECT_EQ(slider.maximum(), 90);
    EXPECT_EQ(slider.pageStep(), 5);
    EXPECT_EQ(slider.value(), 50);
    EXPECT_EQ(slider.plusButton()->text(), QStringLiteral("+ 1"));
    EXPECT_EQ(slider.minusButton()->text(), QStringLiteral("- 1"));
    // The value field is kept zero wide, so it is never seen, but it has the full 60 px height.
    EXPECT_EQ(slider.valueEdit()->geometry(), QRect(0, 0, 0, 60));
    EXPECT_EQ(slider.valueEdit()->type(), 9);
    EXPECT_EQ(fontPixelSize(slider.plusButton()), 27);
}

TEST_F(SliderTest, PaintsBoxTrackFillAndHandleWhereStated)
{
    SolidSliderPictures pictures;
    struct Row
    {
        int value;
        int fill;
    };
    // fill = (value - min) / (max - min) x 465, truncated
    const Row rows[] = {{0, 0}, {50, 232}, {33, 153}, {100, 465}};
    for (const Row& r : rows) {
        Slider slider(0, 100, 1, r.value, nullptr, QStringLiteral("x"));
        slider.resize(895, 60);
        // Grabbing paints the widget, which also sets handleRect, so the handle is only checked
        // after the grab.
        const QImage image = slider.grab().toImage();
        const QRect handle(330 + r.fill, 3, 10, 54);
        EXPECT_EQ(slider.handleRect(), handle) << r.value;
        EXPECT_EQ(solidRect(image, handle.center(), SolidSliderPictures::kHandle), handle)
            << r.value;
        // At value 0 the fill has no width, so there is no fill pixel to scan from.
        if (r.fill > 0) {
            EXPECT_EQ(solidRect(image, QPoint(330 + r.fill / 2, 30), SolidSliderPictures::kFill),
                      QRect(330, 11, r.fill, 38))
                << r.value;
        }
        // The empty track shows above and below the fill, from 315 over 500 px.
        EXPECT_EQ(solidRect(image, QPoint(320, 6), SolidSliderPictures::kTrack).left(), 315);
        // 814 is the last pixel of a 500 px track that begins at 315.
        EXPECT_EQ(solidRect(image, QPoint(810, 6), SolidSliderPictures::kTrack).right(), 814);
        EXPECT_EQ(solidRect(image, QPoint(320, 6), SolidSliderPictures::kTrack).top(), 3);
        EXPECT_EQ(solidRect(image, QPoint(320, 6), SolidSliderPictures::kTrack).bottom(), 56);
        // The value box: its corners, around the number drawn in it.
        EXPECT_EQ(solidRect(image, QPoint(137, 5), SolidSliderPictures::kBox).topLeft(),
                  QPoint(135, 3));
        // The box runs from 135 to 234 on x and from 3 to 56 on y; the corners are scanned from
        // inside points, away from the number drawn in the middle.
        EXPECT_EQ(solidRect(image, QPoint(232, 54), SolidSliderPictures::kBox).bottomRight(),
                  QPoint(234, 56));
    }
    // The same slider is painted again after setValue, which shows the handle moves on repaint:
    // 330 + 465 = 795 at the maximum.
    Slider low(0, 100, 1, 0, nullptr, QStringLiteral("x"));
    low.resize(895, 60);
    low.grab();
    EXPECT_EQ(low.handleRect().x(), 330);
    low.setValue(100);
    low.grab();
    EXPECT_EQ(low.handleRect().x(), 795);
}

TEST_F(SliderTest, CaptionAndValueAreGreenThirtyPixelText)
{
    SolidSliderPictures pictures;
    Slider slider(0, 100, 1, 88, nullptr, QStringLiteral("Gain"));
    slider.resize(895, 60);
    const QImage image = slider.grab().toImage();
    // Returns the bounding box of strongly green pixels in `r`, so antialiased edges and the flat
    // picture colours are left out.
    const auto greenIn = [&](const QRect& r) {
        QRect ink;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = qntest::rgbAt(image, x, y);
                if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
                    ink |= QRect(x, y, 1, 1);
            }
        return ink;
    };
    const QRect caption = greenIn(QRect(0, 0, 120, 60));
    ASSERT_TRUE(caption.isValid());
    EXPECT_LE(caption.left(), 3);               // aligned left
    EXPECT_NEAR(caption.center().y(), 30, 4);    // centred vertically
    EXPECT_GE(caption.height(), 15);             // 30 px capitals
    EXPECT_LE(caption.height(), 30);
    // The search area is the value box; its centre is x 185, halfway across 135 to 234.
    const QRect number = greenIn(QRect(135, 3, 100, 54));
    ASSERT_TRUE(number.isValid());
    EXPECT_NEAR(number.center().x(), 185, 3);
    EXPECT_NEAR(number.center().y(), 30, 4);
}

TEST_F(SliderTest, PressWithinTwentyPixelsOfTheHandleStartsADrag)
{
    struct Row
    {
        int x;
        bool drags;
    };
    // The handle spans 330 to 339 at the minimum.
    const Row rows[] = {{309, false}, {310, true}, {335, true}, {359, true}, {360, false}};
    for (const Row& r : rows) {
        Slider* slider = rowInWindow(0, 100, 0);
        // handleRect is only set by painting, so each slider is grabbed before its handle is used
        // as the target.
        slider->grab();
        ASSERT_EQ(slider->handleRect().x(), 330);
        press(slider, r.x);
        move(slider, r.x + 50);
        EXPECT_EQ(slider->value() > 0, r.drags) << r.x;
        release(slider, r.x + 50);
        delete slider;
    }
}

TEST_F(SliderTest, DragAddsUpSmallMovesUntilAWholeStep)
{
    Slider* slider = rowInWindow(0, 100, 0);
    slider->grab();
    // Each drag move that changes the whole value emits one signal; only three moves here change
    // it.
    QSignalSpy spy(slider, &QAbstractSlider::valueChanged);
    press(slider, 335);
    move(slider, 337);
    move(slider, 339);
    // Moves are summed from the press point, not applied one by one. With 465 px for 100 steps, 4
    // px is 0.86 of a step and gives no change.
    EXPECT_EQ(slider->value(), 0);  // 4 / 465 x 100 is less than a step
    move(slider, 340);
    EXPECT_EQ(slider->value(), 1);  // 5 / 465 x 100 = 1.07
    move(slider, 390);
    // 10.75 steps round to 11, while 5 px (1.07) gave 1: the sum is rounded, not truncated.
    EXPECT_EQ(slider->value(), 11);  // 50 / 465 x 100 = 10.75
    move(slider, -200);
    EXPECT_EQ(slider->value(), 0);  // clamped
    release(slider, -200);
    // After the release, moves without a press do nothing, so the value keeps the 0 from the
    // clamped drag.
    move(slider, 600);
    EXPECT_EQ(slider->value(), 0);  // released: no drag
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(SliderTest, PlusKeyRepeatsWhileHeldAndStopsAtTheMaximum)
{
    Slider* slider = rowInWindow(0, 100, 95);
    // The key's repeat timer runs through the event loop, so the window must be shown and active.
    ASSERT_TRUE(showActive(window.get()));
    QSignalSpy spy(slider, &QAbstractSlider::valueChanged);
    QElapsedTimer clock;
    clock.start();
    QTest::mousePress(slider->plusButton(), Qt::LeftButton);
    QTest::qWait(200);
    // No repeat before 300 ms; timers may fire up to 5 % early, and a busy
    // machine may sleep past that point.
    if (clock.elapsed() < 280) {
        EXPECT_EQ(slider->value(), 95);
    }
    // From 95, five repeats reach 100: the first after 300 ms, then one every 50 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() == 100; }, 5000));
    // 300 ms, then 4 more at 50 ms each, at most 5 % early.
    EXPECT_GE(clock.elapsed(), (300 + 4 * 50) * 95 / 100 - 1);
    // The key is held 200 ms longer at the maximum to show that no more signals come: the count
    // stays at five.
    QTest::qWait(200);
    QTest::mouseRelease(slider->plusButton(), Qt::LeftButton);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(spy.count(), 5);

    QTest::mouseClick(slider->minusButton(), Qt::LeftButton);
    EXPECT_EQ(slider->value(), 99);
}

TEST_F(SliderTest, TypedTextSetsTheValueWithinTheRange)
{
    struct Row
    {
        const char* text;
        int value;
    };
    const Row rows[] = {
        {"42", 42}, {"abc", 10}, {"500", 100}, {"-5", 10}, {"", 10},
        {"99999999999", 100}, {"4294967295", 100}, {"12a", 10}, {"+50", 50},
    };
    Slider slider(10, 100, 1, 50, nullptr, QStringLiteral("x"));
    for (const Row& r : rows) {
        // Each row starts from 50, so a text that is rejected cannot be mistaken for an earlier
        // row's result.
        slider.setValue(50);
        slider.SetText(QString::fromLatin1(r.text));
        EXPECT_EQ(slider.value(), r.value) << r.text;
    }
    Slider wide(0, std::numeric_limits<int>::max(), 1, 0, nullptr, QStringLiteral("x"));
    wide.SetText(QStringLiteral("99999999999"));
    EXPECT_EQ(wide.value(), std::numeric_limits<int>::max());
    // Add at the int maximum must not wrap past it.
    wide.Add();
    EXPECT_EQ(wide.value(), std::numeric_limits<int>::max());
}

TEST_F(SliderTest, TappingTheLeftOfTheValueBoxOpensTheKeypad)
{
    struct Row
    {
        int x;
        bool opens;
    };
    // Only the left 80 px of the 100 px value box open the keypad, 135 to 214; the rest of the box
    // and the area left of it do not.
    const Row rows[] = {{134, false}, {135, true}, {150, true}, {214, true}, {215, false},
                        {220, false}};
    for (const Row& r : rows) {
        Slider* slider = rowInWindow(0, 100, 40);
        ASSERT_TRUE(showActive(window.get()));
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(r.x, 30));
        EXPECT_EQ(gpNumPad->isVisible(), r.opens) << r.x;
        EXPECT_EQ(window->curEdit() == slider->valueEdit(), r.opens) << r.x;
        gpNumPad->hide();
        // Opening the keypad puts it into the window; taking it back out keeps it alive when the
        // slider is deleted, so each row starts alike.
        gpNumPad->setParent(nullptr);
        window->setCurEdit(nullptr);
        delete slider;
    }
}

TEST_F(SliderTest, DigitsTypedOnTheKeypadSetTheValue)
{
    Slider* slider = rowInWindow(5, 100, 40);
    ASSERT_TRUE(showActive(window.get()));
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 30));
    ASSERT_TRUE(gpNumPad->isVisible());
    // In the slider's parent, under the hidden 60 px field at the slider's corner.
    EXPECT_EQ(gpNumPad->parentWidget(), window.get());
    // The keypad goes to the slider's left edge, 5 px below the 60 px field, in window
    // coordinates: 300 + 60 + 5.
    EXPECT_EQ(gpNumPad->pos(), QPoint(100, 300 + 60 + 5));
    EXPECT_EQ(slider->value(), 40);  // the hidden field was empty already

    const auto type = [](const char* digit) { qntest::typeOnPad(gpNumPad, QString::fromLatin1(digit)); };
    type("7");
    EXPECT_EQ(slider->value(), 7);
    type("5");
    EXPECT_EQ(slider->value(), 75);
    // The field keeps the typed "753" while the value is clamped to 100, so erasing its last digit
    // gives 75 again.
    type("3");
    EXPECT_EQ(slider->value(), 100);
    QTest::mouseClick(gpNumPad->eraseKey(), Qt::LeftButton);
    EXPECT_EQ(slider->value(), 75);

    // Opening again empties the field's "75": no number, so the minimum.
    gpNumPad->hide();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 30));
    ASSERT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(slider->value(), 5);
    type("9");
    EXPECT_EQ(slider->value(), 9);
}

TEST_F(SliderTest, ResetTakesTheNewParameterAndEndsTheDrag)
{
    Slider* slider = rowInWindow(0, 100, 0);
    slider->grab();
    press(slider, 335);
    // Reset takes place during a drag started by the press at 335; the later move must find no
    // drag.
    slider->Reset(-50, 50, 10, 20, QStringLiteral("Offset"));
    EXPECT_EQ(slider->minimum(), -50);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(slider->pageStep(), 10);
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(slider->objectName(), QStringLiteral("Offset"));
    move(slider, 500);
    EXPECT_EQ(slider->value(), 20);
}

TEST_F(SliderTest, EmptyRangeOrNarrowRowNeitherPaintsFillNorDrags)
{
    SolidSliderPictures pictures;
    // With min equal to max there is no range to map, so the handle stays at the track start and
    // no fill is painted. The track is seen straight up to the handle at 329.
    Slider flat(7, 7, 1, 7, nullptr, QStringLiteral("x"));
    flat.resize(895, 60);
    const QImage image = flat.grab().toImage();
    EXPECT_EQ(flat.handleRect().x(), 330);
    EXPECT_EQ(solidRect(image, QPoint(335, 30), SolidSliderPictures::kHandle),
              QRect(330, 3, 10, 54));
    EXPECT_EQ(solidRect(image, QPoint(320, 30), SolidSliderPictures::kTrack).right(), 329);
    press(&flat, 335);
    move(&flat, 600);
    EXPECT_EQ(flat.value(), 7);

    Slider narrow(0, 100, 1, 50, nullptr, QStringLiteral("x"));
    // At 300 px the track is 300 − 395 = −95, so the usable width is negative and dragging must
    // not change the value.
    narrow.resize(300, 60);
    narrow.grab();
    EXPECT_LT(narrow.usableWidth(), 0);
    press(&narrow, narrow.handleRect().x() + 2);
    move(&narrow, narrow.handleRect().x() + 100);
    EXPECT_EQ(narrow.value(), 50);
}

}  // namespace
