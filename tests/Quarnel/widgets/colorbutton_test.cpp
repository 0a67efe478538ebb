/*
 * Tests ColorButton and the combo boxes declared with it. For ColorButton they check the font
 * pixel size for each style and language, the colours rendered for the normal, checked and
 * disabled states, and the auto-repeat timing when held. They also check that ComboBox emits
 * clicked once per press, before its list opens, and that setItemHeight replaces the style sheet.
 * FuzzyComboBox gets a case-insensitive filter that restores the full list when nothing matches.
 */
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include "waitfor.h"

#include "colorbutton.h"
#include "globals.h"
#include "kittest.h"

namespace {

using ColorButtonTest = qntest::KitScreenTest;

TEST_F(ColorButtonTest, FontPixelSizeFollowsStyleAndLanguage)
{
    struct Row
    {
        int style;
        int lan;
        int pixels;
    };
    // Style 3 gives 27 px for language 0 and 22 px for the other languages listed; style 4 gives
    // 33 and 28; style 2 gives 22; styles 0, 1 and 5 give 25.
    const Row rows[] = {
        {3, 0, 27}, {3, 1, 22}, {3, 6, 22}, {3, 4, 22},
        {4, 0, 33}, {4, 1, 28}, {2, 0, 22}, {2, 5, 22},
        {0, 0, 25}, {1, 1, 25}, {5, 6, 25},
    };
    for (const Row& r : rows) {
        // The language is set before each button is built, and the size is read from that new
        // button.
        setLanguage(r.lan);
        ColorButton button(QStringLiteral("x"), nullptr, r.style);
        EXPECT_EQ(fontPixelSize(&button), r.pixels) << "style " << r.style << " lan " << r.lan;
        EXPECT_TRUE(button.testAttribute(Qt::WA_StyledBackground));
    }
}

TEST_F(ColorButtonTest, CheckedIsOrangeDisabledIsGreyNormalIsDark)
{
    QWidget window;
    window.resize(400, 200);
    auto* normal = new ColorButton(QStringLiteral("A"), &window, 3);
    normal->setGeometry(0, 0, 100, 60);
    auto* checked = new ColorButton(QStringLiteral("B"), &window, 3);
    checked->setGeometry(110, 0, 100, 60);
    checked->setCheckable(true);
    checked->setChecked(true);
    auto* disabled = new ColorButton(QStringLiteral("C"), &window, 3);
    disabled->setGeometry(220, 0, 100, 60);
    disabled->setEnabled(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Sample points sit a few pixels below the top edge, on the button's background rather than on
    // its text.
    const QImage n = render(normal, QStringLiteral("colorbutton_normal"));
    EXPECT_EQ(qntest::rgbAt(n, 50, 4), QColor(0x32, 0x2f, 0x2f));
    const QImage c = render(checked, QStringLiteral("colorbutton_checked"));
    const QColor top = qntest::rgbAt(c, 50, 2);
    const QColor bottom = qntest::rgbAt(c, 50, 57);
    // The checked button runs from about ed9d.. at the top to about ff99.. at the bottom, with
    // little blue; a tolerance of 4 allows for gradient steps.
    EXPECT_NEAR(top.red(), 0xed, 4);
    EXPECT_NEAR(top.green(), 0x9d, 4);
    EXPECT_NEAR(bottom.red(), 0xff, 4);
    EXPECT_NEAR(bottom.green(), 0x99, 4);
    EXPECT_LT(bottom.blue(), 0x10);
    const QImage d = render(disabled, QStringLiteral("colorbutton_disabled"));
    EXPECT_EQ(qntest::rgbAt(d, 50, 4), QColor(QStringLiteral("gray")));  // CSS grey
    // The text stays white on grey.
    bool whiteText = false;
    // Scans every pixel and stops at the first pure white one.
    for (int y = 0; y < d.height() && !whiteText; ++y) {
        for (int x = 0; x < d.width() && !whiteText; ++x)
            whiteText = qntest::rgbAt(d, x, y) == QColor(Qt::white);
    }
    EXPECT_TRUE(whiteText);
}

TEST_F(ColorButtonTest, HeldRepeatButtonRepeatsAfter300ThenEvery50Ms)
{
    ColorButton button(QStringLiteral("+"), nullptr, 3);
    button.SetRepeat();
    // A held button first repeats after 300 ms, then every 50 ms.
    EXPECT_EQ(button.autoRepeatDelay(), 300);
    EXPECT_EQ(button.autoRepeatInterval(), 50);
    button.resize(100, 60);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QElapsedTimer clock;
    QList<qint64> times;
    QObject::connect(&button, &QPushButton::clicked, [&] { times << clock.elapsed(); });
    clock.start();
    QTest::mousePress(&button, Qt::LeftButton);
    // Waits for six clicks while the button is held, so at least five gaps can be checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return times.size() >= 6; }, 5000));
    const int held = times.size();
    QTest::mouseRelease(&button, Qt::LeftButton);  // the release clicks once more
    QTest::qWait(200);
    // The release adds exactly one click, and after 200 ms more there are no further clicks.
    EXPECT_EQ(times.size(), held + 1);  // and the repeat stops
    // Qt's coarse timers may fire up to 5 % early; late only under heavy load.
    EXPECT_GE(times.first(), 300 * 95 / 100 - 1);
    EXPECT_LT(times.first(), qntest::scaled(2000));
    // Each repeat waits its 50 ms again, at most 5 % early.
    for (int i = 1; i < held; ++i)
        EXPECT_GE(times.at(i) - times.at(i - 1), 50 * 95 / 100 - 1) << i;
}

TEST_F(ColorButtonTest, ComboBoxEmitsClickedOncePerPressBeforeTheListOpens)
{
    QWidget window;
    window.resize(400, 300);
    auto* combo = new ComboBox(&window);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    combo->setGeometry(10, 10, 200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The combo takes no focus on click.
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
    ASSERT_NE(qobject_cast<QListView*>(combo->view()), nullptr);

    QList<bool> listOpenAtSignal;
    // Records whether the list was visible each time clicked fires.
    QObject::connect(combo, &ComboBox::clicked,
                     [&] { listOpenAtSignal << combo->view()->isVisible(); });
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(combo, Qt::LeftButton);
        ASSERT_TRUE(qntest::waitFor([&] { return combo->view()->isVisible(); }));
        // Closes the list before the next press, so each press opens it anew.
        combo->hidePopup();
        ASSERT_TRUE(qntest::waitFor([&] { return !combo->view()->isVisible(); }));
    }
    // Two presses give two signals, each before the list was shown.
    EXPECT_EQ(listOpenAtSignal, (QList<bool>{false, false}));
}

TEST_F(ColorButtonTest, SetItemHeightLeavesOnlyItsTwoRules)
{
    ComboBox combo(nullptr);
    combo.setStyleSheet(QStringLiteral("QComboBox{color:red;}"));
    // setItemHeight replaces the whole sheet: the earlier color rule is gone, and only the item
    // height and tab-bar rules remain.
    combo.setItemHeight(50);
    EXPECT_EQ(combo.styleSheet(),
              QStringLiteral("QComboBox QAbstractItemView::item{height:50px;}"
                             "QComboBox::tab-bar{border-width:0px;}"));
}

TEST_F(ColorButtonTest, FuzzyComboBoxFiltersIgnoringCaseAndRestoresOnNoMatch)
{
    FuzzyComboBox combo(nullptr);
    combo.setStringList({QStringLiteral("Mould left"), QStringLiteral("left mould"),
                         QStringLiteral("Other")});
    // The filter matches anywhere in the text and ignores case, so "MOULD" finds both mould items
    // and skips Other.
    combo.setFilterFixedString(QStringLiteral("MOULD"));
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Mould left"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("left mould"));
    // When something matches, checkFilterResult leaves the filtered list as it is.
    combo.checkFilterResult(2);
    EXPECT_EQ(combo.count(), 2);  // something matched: unchanged

    combo.setFilterFixedString(QStringLiteral("nothing like it"));
    EXPECT_EQ(combo.count(), 0);
    // When nothing matches, checkFilterResult brings back all three items and, here, makes index 1
    // ("left mould") current.
    combo.checkFilterResult(1);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("left mould"));
}

}  // namespace
