/*
 * Tests WaitDialog, TextShowWidget, GridWidget and FloatSlider. The WaitDialog dot count is static
 * (WaitDialog::dotCount) and carries over from one dialog to the next. Its behaviour from the
 * start of a program is therefore checked in a child process, registered with QN_TEST_CHILD and
 * run by runChild, which prints one line per label change for the parent test to parse. The other
 * tests build widgets directly, drive them with QTest clicks and timers, and check sizes, style
 * sheets, emitted signals and painted pixels. FloatSliderTest sets up the slider as the zoom
 * control, a scale of 100 over steps 100 to 500.
 */
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "colorbutton.h"
#include "kittest.h"
#include "panels.h"
#include "testsupport.h"

namespace {

// Predicts the dot count after one tick of the cycle 1 -> 3 -> 2 -> 1: from 1, (2%3)+1 = 3; from
// 3, (4%3)+1 = 2; from 2, (3%3)+1 = 1.
int nextDots(int dots)
{
    return ((dots + 1) % 3) + 1;
}

// A fresh process: the first wait dialog of the program, then a second one.
// Prints "<dialog> <ms since construction> <label text>" for each change seen.
QN_TEST_CHILD(waitdialog_ticks)
{
    Q_UNUSED(args);
    // The platform must be set before QApplication is constructed, because the platform plugin is
    // chosen at construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(qntest::childArgc(), qntest::childArgv());
    // Polls the label every 5 ms until untilMs has passed. It prints the starting text and then
    // each new text with the milliseconds since polling began. firstOnly stops at the first
    // change.
    const auto watch = [](const char* name, WaitDialog* dialog, qint64 untilMs, bool firstOnly) {
        QElapsedTimer clock;
        clock.start();
        QString last = dialog->label()->text();
        std::printf("%s start %s\n", name,
                    last.isEmpty() ? "(empty)" : last.toUtf8().constData());
        while (clock.elapsed() < untilMs) {
            QTest::qWait(5);
            if (dialog->label()->text() != last) {
                last = dialog->label()->text();
                std::printf("%s %lld %s\n", name, static_cast<long long>(clock.elapsed()),
                            last.toUtf8().constData());
                if (firstOnly)
                    break;
            }
        }
    };
    auto first = std::make_unique<WaitDialog>(nullptr);
    // 3.5 s is long enough to see the three ticks that come at about 1, 2 and 3 s.
    watch("first", first.get(), 3500, false);
    // The first dialog is destroyed before the second is built, so the second can only see the
    // count the first left behind.
    first.reset();
    WaitDialog second(nullptr);
    watch("second", &second, 1500, true);
    // Flushes so every printed line is in the output the parent captures.
    std::fflush(stdout);
    return 0;
}

class PanelsTest : public qntest::KitScreenTest
{
};

TEST_F(PanelsTest, WaitDialogCountsOneThreeTwoFromTheStartAndSharesTheCount)
{
    const qntest::ChildResult result =
        qntest::runChild(QStringLiteral("waitdialog_ticks"), {}, programDir.path());
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    QStringList lines = QString::fromUtf8(result.output).split(QLatin1Char('\n'));
    // Only the watch lines are kept, so other output from the child is ignored. There must be six
    // of them: two start lines, three ticks of the first dialog and one tick of the second.
    lines = lines.filter(QRegularExpression(QStringLiteral("^(first|second) ")));
    ASSERT_EQ(lines.size(), 6) << result.output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("first start (empty)"));
    const char* expected[] = {"请稍候.", "请稍候...", "请稍候.."};
    for (int i = 0; i < 3; ++i) {
        const QStringList parts = lines[1 + i].split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 3) << lines[1 + i].toStdString();
        EXPECT_EQ(parts[2], QString::fromUtf8(expected[i]));
        // Tick i must come within 250 ms of (i+1) seconds and show 1, then 3, then 2 dots.
        EXPECT_NEAR(parts[1].toInt(), 1000 * (i + 1), 250) << lines[1 + i].toStdString();
    }
    EXPECT_EQ(lines[4], QStringLiteral("second start (empty)"));
    // The second dialog carries on after 2 dots: 1 again.
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("second ")));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral(" 请稍候.")));
}

TEST_F(PanelsTest, WaitDialogIsSmallModalRedAndCentredOnItsParent)
{
    QWidget parent;
    parent.setGeometry(100, 50, 1000, 800);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Earlier tests in this process may already have moved the shared count, so the expected dots
    // are worked out from the value read here.
    const int before = WaitDialog::dotCount();
    WaitDialog dialog(&parent);
    EXPECT_EQ(dialog.size(), QSize(200, 100));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.styleSheet(), QStringLiteral("QLabel {   color: red;}"));
    EXPECT_EQ(dialog.label()->text(), QString());
    EXPECT_EQ(dialog.label()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The dialog is centred on its parent: (1000-200)/2 = 400 and (800-100)/2 = 350 in parent
    // coordinates, mapped to global coordinates for comparison with pos().
    EXPECT_EQ(dialog.pos(), parent.mapToGlobal(QPoint((1000 - 200) / 2, (800 - 100) / 2)));
    // The label stays empty until the first tick, so the test waits up to 2 s for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.label()->text().isEmpty(); }, 2000));
    const int dots = nextDots(before);
    EXPECT_EQ(WaitDialog::dotCount(), dots);
    EXPECT_EQ(dialog.label()->text(), QStringLiteral("请稍候") + QString(dots, QLatin1Char('.')));
    EXPECT_EQ(dialog.label()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(PanelsTest, TextPanelClosesByItsCornerButton)
{
    QWidget parent;
    parent.resize(800, 600);
    auto* panel = new TextShowWidget(&parent);
    EXPECT_EQ(panel->size(), QSize(560, 300));
    EXPECT_EQ(panel->textBrowser()->size(), QSize(560, 300));
    EXPECT_EQ(panel->textBrowser()->styleSheet(), QStringLiteral("font-size:15px;"));
    EXPECT_EQ(panel->closeButton()->geometry(), QRect(500, 0, 60, 60));
    EXPECT_EQ(panel->closeButton()->iconSize(), QSize(40, 40));
    EXPECT_TRUE(panel->closeButton()->text().isEmpty());
    EXPECT_FALSE(panel->closeButton()->icon().isNull());
    EXPECT_EQ(panel->styleSheet(), QStringLiteral("outline:0px; border:2px solid #00BCD4"));
    // Having a parent keeps the panel a child widget even though its flags include
    // FramelessWindowHint.
    EXPECT_FALSE(panel->isWindow());
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);

    parent.show();
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage image = panel->grab().toImage();
    // The 2 px border paints columns 0 and 1 at y 150 in the border colour, while column 2 is
    // already inside the border.
    EXPECT_EQ(qntest::rgbAt(image, 0, 150), QColor(QStringLiteral("#00BCD4")));
    EXPECT_EQ(qntest::rgbAt(image, 1, 150), QColor(QStringLiteral("#00BCD4")));
    EXPECT_NE(qntest::rgbAt(image, 2, 150), QColor(QStringLiteral("#00BCD4")));

    // This lambda records whether the panel was still visible when sigHideWidget fired. The test
    // expects true, so the signal is emitted before the panel hides.
    bool visibleWhenSignalled = false;
    QObject::connect(panel, &TextShowWidget::sigHideWidget,
                     [&] { visibleWhenSignalled = panel->isVisible(); });
    QSignalSpy spy(panel, &TextShowWidget::sigHideWidget);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(visibleWhenSignalled);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PanelsTest, GridStripUnfoldsWithTheGridAndFoldsWhenHidden)
{
    QWidget parent;
    parent.resize(300, 600);
    auto* strip = new GridWidget(&parent);
    strip->move(5, 20);
    const QList<ColorButton*> buttons = strip->findChildren<ColorButton*>();
    ASSERT_EQ(buttons.size(), 4);
    // The test treats the first ColorButton found as the checkable grid toggle and the other three
    // as the buttons it unfolds.
    ColorButton* grid = buttons[0];
    for (ColorButton* b : buttons) {
        EXPECT_EQ(b->size(), QSize(70, 70));
        EXPECT_EQ(b->iconSize(), QSize(70, 70));
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(fontPixelSize(b), 27);
    }
    EXPECT_TRUE(grid->isCheckable());
    EXPECT_EQ(strip->layout()->sizeConstraint(), QLayout::SetFixedSize);

    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_FALSE(strip->isGridShown());
    // Folded, only the toggle is shown, and the SetFixedSize layout shrinks the strip to the
    // toggle's 70x70.
    EXPECT_EQ(strip->size(), QSize(70, 70));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(buttons[i]->isVisible());

    QSignalSpy changes(strip, &GridWidget::sigGridChange);
    QSignalSpy resets(strip, &GridWidget::sigReset);
    QTest::mouseClick(grid, Qt::LeftButton);
    EXPECT_TRUE(grid->isChecked());
    EXPECT_TRUE(strip->isGridShown());
    // Processes pending events so the layout's new size has been applied before it is measured.
    QApplication::processEvents();
    // Four 70 px buttons with 10 px spacing give a height of 4*70 + 3*10 = 310, putting button i
    // at y 80*i.
    EXPECT_EQ(strip->size(), QSize(70, 4 * 70 + 3 * 10));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(buttons[i]->isVisible());
        EXPECT_EQ(buttons[i]->pos(), QPoint(0, 80 * i));
    }
    for (int i = 1; i < 4; ++i)
        QTest::mouseClick(buttons[i], Qt::LeftButton);
    // Each of the three unfolded buttons emits sigGridChange once, with -1, 0 and 1 in button
    // order.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toInt(), -1);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 0);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 1);

    // Hiding the strip emits sigReset once, unchecks the toggle and folds the buttons.
    strip->hide();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(grid->isChecked());
    EXPECT_FALSE(strip->isGridShown());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(buttons[i]->isHidden());

    strip->show();
    QTest::mouseClick(grid, Qt::LeftButton);
    ASSERT_TRUE(strip->isGridShown());
    // reset() does the same folding while the strip stays shown, bringing the reset count to 2.
    strip->reset();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_FALSE(grid->isChecked());
    EXPECT_TRUE(buttons[2]->isHidden());
    QTest::mouseClick(grid, Qt::LeftButton);
    QTest::mouseClick(grid, Qt::LeftButton);  // off again: folded by the toggle
    EXPECT_FALSE(strip->isGridShown());
    EXPECT_TRUE(buttons[3]->isHidden());
}

class FloatSliderTest : public qntest::KitScreenTest
{
protected:
    // As the main window sets up its zoom slider.
    void zoom(FloatSlider* slider)
    {
        // A scale of 100 over steps 100 to 500 maps the slider onto values 1.00 to 5.00.
        slider->setScale(100.0f);
        slider->slider()->setRange(100, 500);
    }
};

TEST_F(FloatSliderTest, StartsAtZeroLabelWithAHideButton)
{
    FloatSlider slider(nullptr);
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("0.00"));
    EXPECT_EQ(slider.valueLabel()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(slider.valueLabel()->styleSheet(),
              QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;}"));
    // Before setup, value() and scale() are both 1 while the slider spans 0 to 100, and the label
    // shows "0.00".
    EXPECT_FLOAT_EQ(slider.value(), 1.0f);
    EXPECT_FLOAT_EQ(slider.scale(), 1.0f);
    EXPECT_EQ(slider.slider()->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider.slider()->minimum(), 0);
    EXPECT_EQ(slider.slider()->maximum(), 100);
    EXPECT_EQ(slider.slider()->contentsMargins(), QMargins(20, 0, 20, 0));
    EXPECT_EQ(slider.hideButton()->size(), QSize(25, 35));
    EXPECT_EQ(slider.hideButton()->iconSize(), QSize(25, 35));
    EXPECT_EQ(slider.fallBackTimer()->interval(), 30000);
    EXPECT_TRUE(slider.fallBackTimer()->isSingleShot());
    EXPECT_FALSE(slider.fallBackTimer()->isActive());
    EXPECT_EQ(fontPixelSize(slider.valueLabel()), 25);
}

TEST_F(FloatSliderTest, ValueGoesToTheTruncatedStepAndTheLabelShowsItRounded)
{
    FloatSlider slider(nullptr);
    zoom(&slider);
    QSignalSpy spy(&slider, &FloatSlider::updateValue);
    // 2.345 * 100 = 234.5 is truncated to step 234. The label rounds the given value to "2.35",
    // value() keeps 2.345, and updateValue carries the step value 2.34. Setting a value also
    // starts the fall-back timer.
    slider.setValue(2.345f);
    EXPECT_EQ(slider.slider()->value(), 234);
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("2.35"));
    EXPECT_FLOAT_EQ(slider.value(), 2.345f);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FLOAT_EQ(spy.at(0).at(0).toFloat(), 2.34f);
    EXPECT_TRUE(slider.fallBackTimer()->isActive());

    // Moving the QSlider itself updates the label and value() to 417/100 = 4.17 and emits
    // updateValue again.
    slider.slider()->setValue(417);
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("4.17"));
    EXPECT_FLOAT_EQ(slider.value(), 4.17f);
    EXPECT_EQ(spy.count(), 2);

    slider.setToMinValue();
    EXPECT_EQ(slider.slider()->value(), 100);
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("1.00"));
    EXPECT_FLOAT_EQ(spy.last().at(0).toFloat(), 1.0f);

    slider.setValue(9.0f);  // beyond the range: the slider stops at 500
    EXPECT_EQ(slider.slider()->value(), 500);
    // The label shows the requested 9.00 even though the slider stops at 500.
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("9.00"));
}

TEST_F(FloatSliderTest, FallsBackToTheMinimumWhenLeftAlone)
{
    FloatSlider slider(nullptr);
    zoom(&slider);
    slider.fallBackTimer()->setInterval(60);  // 30 s in service
    slider.setValue(3.0f);
    ASSERT_TRUE(slider.fallBackTimer()->isActive());
    // With a 60 ms interval, the single-shot timer soon returns the slider to step 100 and the
    // label to "1.00".
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.slider()->value() == 100; }, 2000));
    EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("1.00"));

    slider.fallBackTimer()->setInterval(400);
    slider.setValue(2.0f);
    QTest::qWait(250);
    // startTimer restarts the 400 ms countdown at 250 ms, so at 500 ms the slider still holds 200
    // and falls back only at about 650 ms.
    slider.startTimer();  // panning keeps the zoom
    QTest::qWait(250);
    EXPECT_EQ(slider.slider()->value(), 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.slider()->value() == 100; }, 2000));
}

TEST_F(FloatSliderTest, ButtonHidesAndShowsTheSliderWithItsPicture)
{
    QWidget parent;
    parent.resize(1200, 100);
    auto* slider = new FloatSlider(&parent);
    slider->setFixedSize(1000, 35);
    slider->move(100, 20);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // From left to right come the label, the hide button and the slider. The slider takes the
    // width left over after both of them and 10 px of spacing.
    EXPECT_EQ(slider->slider()->width(),
              1000 - slider->valueLabel()->width() - slider->hideButton()->width() - 10);
    EXPECT_EQ(slider->slider()->height(), 35);
    EXPECT_LT(slider->valueLabel()->x(), slider->hideButton()->x());
    EXPECT_LT(slider->hideButton()->x(), slider->slider()->x());

    // Loads an image file relative to the working directory and scales it to the button's 25x35
    // icon size, so it can be compared pixel for pixel with the icon as rendered by the lambda
    // below.
    const auto picture = [](const char* file) {
        return QPixmap(QString::fromLatin1(file))
            .scaled(QSize(25, 35), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const auto icon = [&] {
        return slider->hideButton()->icon().pixmap(QSize(25, 35)).toImage().convertToFormat(
            QImage::Format_ARGB32);
    };
    EXPECT_EQ(icon(), picture("./images/hide.png"));
    // Each click toggles the slider's visibility and swaps the icon between the hide and show
    // pictures.
    QTest::mouseClick(slider->hideButton(), Qt::LeftButton);
    EXPECT_TRUE(slider->slider()->isHidden());
    EXPECT_EQ(icon(), picture("./images/show.png"));
    QTest::mouseClick(slider->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(slider->slider()->isHidden());
    EXPECT_EQ(icon(), picture("./images/hide.png"));
}

}  // namespace
