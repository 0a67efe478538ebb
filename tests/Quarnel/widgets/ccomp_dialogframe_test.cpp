/*
 * Tests CComp_DialogFrame, the frameless dialog with a 60 px title bar whose confirm button
 * accepts on the press, covering its sizes, colours, title-bar layout and opt-in dragging. The
 * tests also cover the static style-sheet helpers, the C_Type_COM colour schemes and the style of
 * Edit. DraggableFrame sets the protected _dragEnabled flag after the base constructor has run.
 * sendMouse sends synthetic press, move and release events at screen positions, so that dragging
 * sees global coordinates as a real mouse would produce them.
 */
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>

#include "ccomp_dialogframe.h"
#include "edit.h"
#include "globals.h"
#include "kittest.h"

namespace {

using DialogFrameTest = qntest::KitScreenTest;

// The drag switch is off in every screen; a test frame turns it on.
class DraggableFrame : public CComp_DialogFrame
{
public:
    explicit DraggableFrame(bool drag)
        : CComp_DialogFrame(QStringLiteral("drag"), nullptr)
    {
        // Set after CComp_DialogFrame's constructor, so whatever value the base constructor left
        // there is overwritten.
        _dragEnabled = drag;
    }
};

void sendMouse(QWidget* w, QEvent::Type type, QPoint screen, Qt::MouseButtons buttons)
{
    // The event carries both the widget-local point and the screen point; a drag works from the
    // screen point.
    const QPointF local = w->mapFromGlobal(screen);
    QMouseEvent event(type, local, QPointF(screen),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST_F(DialogFrameTest, ConfirmAcceptsAtThePressBeforeTheRelease)
{
    CComp_DialogFrame frame(QStringLiteral("Title"), nullptr);
    auto* ok = frame.findChild<QPushButton*>(QStringLiteral("okBtn"));
    ASSERT_NE(ok, nullptr);
    bool pressedOnly = false;
    // Only presses and never releases, so exec() can return 1 only if the frame accepts on the
    // press itself.
    QTimer::singleShot(100, [&] {
        QTest::mousePress(ok, Qt::LeftButton);
        pressedOnly = true;
    });
    // If accepting never happens, this reject makes exec() return 0 and the test fails instead of
    // hanging.
    QTimer::singleShot(5000, &frame, &QDialog::reject);  // never hang
    EXPECT_EQ(frame.exec(), 1);
    EXPECT_TRUE(pressedOnly);
}

TEST_F(DialogFrameTest, LayoutSizesAndColours)
{
    CComp_DialogFrame frame(QStringLiteral("Title"), nullptr);
    EXPECT_EQ(frame.minimumSize(), QSize(1000, 800));
    const Qt::WindowFlags hints = Qt::FramelessWindowHint | Qt::CustomizeWindowHint;
    EXPECT_EQ(frame.windowFlags() & ~Qt::WindowType_Mask, hints);
    EXPECT_TRUE(frame.isWindow());
    QWidget host;
    CComp_DialogFrame inside(QStringLiteral("Card"), &host);
    // A frame with a parent carries exactly the two hints and no window type, so it is not a
    // window.
    EXPECT_EQ(inside.windowFlags(), hints);
    EXPECT_FALSE(inside.isWindow());  // a panel inside its parent
    frame.resize(1000, 800);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    auto* ok = frame.findChild<QPushButton*>(QStringLiteral("okBtn"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->size(), QSize(100, 50));
    // Right margin 8, vertically centred in the 60 px bar.
    EXPECT_EQ(ok->mapTo(&frame, QPoint(0, 0)), QPoint(1000 - 8 - 100, 5));
    EXPECT_EQ(frame.contentWidget()->y(), 60 + 5);
    // The content area starts 65 px down and ends 5 px above the bottom, so it is 800 - 65 - 5 =
    // 730 px tall.
    EXPECT_EQ(frame.contentWidget()->height(), 800 - 65 - 5);

    const QImage image = render(&frame, QStringLiteral("dialogframe"));
    EXPECT_EQ(qntest::rgbAt(image, 600, 30), QColor(80, 80, 80));
    // (895, 8) lies inside the confirm button, which spans x 892 to 991 and y 5 to 54, so this is
    // the button's colour.
    EXPECT_EQ(qntest::rgbAt(image, 895, 8), QColor(0x8b, 0xc3, 0x4a));
}

TEST_F(DialogFrameTest, DragMovesOnlyWhenSwitchedOn)
{
    for (const bool drag : {false, true}) {
        DraggableFrame frame(drag);
        frame.move(100, 100);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        ASSERT_EQ(frame.pos(), QPoint(100, 100));
        sendMouse(&frame, QEvent::MouseButtonPress, QPoint(110, 110), Qt::LeftButton);
        sendMouse(&frame, QEvent::MouseMove, QPoint(115, 110), Qt::LeftButton);
        EXPECT_EQ(frame.pos(), drag ? QPoint(110, 100) : QPoint(100, 100)) << drag;
        sendMouse(&frame, QEvent::MouseButtonRelease, QPoint(115, 110), Qt::NoButton);
        const QPoint after = frame.pos();
        // Once the button is released, no further move shifts the frame, even with the drag switch
        // on.
        sendMouse(&frame, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton);
        EXPECT_EQ(frame.pos(), after) << "moved after release";
    }
}

TEST_F(DialogFrameTest, TitleWidgetGoesBetweenStretchAndConfirm)
{
    CComp_DialogFrame frame(QStringLiteral("Title"), nullptr);
    auto* ok = frame.findChild<QPushButton*>(QStringLiteral("okBtn"));
    auto* layout = qobject_cast<QHBoxLayout*>(ok->parentWidget()->layout());
    ASSERT_NE(layout, nullptr);
    auto* extra = new QLabel(QStringLiteral("extra"));
    frame.addTitleWgt(extra);
    // Four items in order: the title label, a stretch, the added widget, and the confirm button
    // last.
    ASSERT_EQ(layout->count(), 4);
    EXPECT_NE(qobject_cast<QLabel*>(layout->itemAt(0)->widget()), nullptr);
    EXPECT_NE(layout->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(2)->widget(), extra);
    EXPECT_EQ(layout->itemAt(3)->widget(), ok);
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 0, 8, 0));
}

TEST_F(DialogFrameTest, StaticSheetsAppendTheExtraText)
{
    QPushButton button;
    // The extra text ("X" here) is appended after the button's own rules, so it can override them.
    CComp_DialogFrame::setStylePushButton(&button, QStringLiteral("#123456"), 30,
                                          QStringLiteral("X"));
    EXPECT_EQ(button.styleSheet(),
              QStringLiteral("QPushButton{outline:0px;border:none;font-size:30px;color:white;"
                             "background-color:#123456;}QPushButton:pressed{color:#ffffff;"
                             "background:#f1c232;}X"));
    QWidget dialog;
    CComp_DialogFrame::setDefaultWgt(&dialog, QStringLiteral("Y"));
    EXPECT_TRUE(dialog.styleSheet().startsWith(
        QStringLiteral("QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}")));
    EXPECT_TRUE(dialog.styleSheet().endsWith(
        QStringLiteral("QLineEdit:focus{background:white;color:black;}Y")));
    EXPECT_TRUE(C_Type_COM::getSlider().startsWith(
        QStringLiteral("QWidget{background-color:rgb(110,110,110);border:0px;}QScrollBar:vertical{")));
}

TEST_F(DialogFrameTest, UnknownSchemeLeavesWidgetsUntouched)
{
    C_Type_COM styles;
    QPushButton button;
    button.setStyleSheet(QStringLiteral("QPushButton{color:red;}"));
    button.setFocusPolicy(Qt::StrongFocus);
    // 4 is not a scheme, so both the style sheet and the focus policy stay as they were.
    styles.setBtnQss(&button, static_cast<C_Type_COM::C_Color>(4));
    EXPECT_EQ(button.styleSheet(), QStringLiteral("QPushButton{color:red;}"));
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);

    styles.setBtnQss(&button, C_Type_COM::C_Green);
    // A known scheme also takes focus away from the button.
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.styleSheet(),
              QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;"
                             "color:#E6F8F5;background:#1ABC9C;}"
                             "QPushButton:hover{color:#FFFFFF;background:#2EE1C1;}"
                             "QPushButton:pressed{color:#A7EEE6;background:#16A086;}"));

    QProgressBar bar;
    bar.setStyleSheet(QStringLiteral("keep"));
    // The scheme overload leaves this bar's sheet as it was, while the two-colour overload below
    // writes a full sheet.
    styles.setBarQss(&bar, C_Type_COM::C_Blue);
    EXPECT_EQ(bar.styleSheet(), QStringLiteral("keep"));
    styles.setBarQss(&bar, QStringLiteral("#111"), QStringLiteral("#222"));
    EXPECT_EQ(bar.styleSheet(),
              QStringLiteral("QProgressBar{font:9pt;height:8px;background:#111;border-radius:8px;"
                             "text-align:center;border:1px solid #111;}"
                             "QProgressBar:chunk{border-radius:8px;background-color:#222;}"));
}

TEST_F(DialogFrameTest, SliderSchemeOneHasGrooveHandleAndDarkToBlueFill)
{
    C_Type_COM styles;
    QSlider slider(Qt::Horizontal);
    styles.setSliderQss(&slider, C_Type_COM::C_Green);
    const QString sheet = slider.styleSheet();
    EXPECT_TRUE(sheet.startsWith(
        QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:14px;"
                       "border-radius:4px;background:#FFFBF0;}")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("QSlider::handle:horizontal{width:16px;margin-top:"
                                              "-3px;margin-bottom:-3px;border-radius:6px;")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("stop:0.6 #FFFFFF,stop:0.8 #1ABC9C);}")));
    EXPECT_TRUE(sheet.endsWith(
        QStringLiteral("QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, "
                       "x1:0, y1:0, x2:1, y2:0, stop:1 rgba(50,50,50, 255), stop:0 blue)}")));
    styles.setSliderQss(&slider, C_Type_COM::C_Dark);
    // The dark scheme changes the handle's last gradient stop while keeping the rest of the
    // sheet's structure.
    EXPECT_TRUE(slider.styleSheet().contains(QStringLiteral("stop:0.8 #191532);}")));
}

TEST_F(DialogFrameTest, TouchFieldStyleOneUsesTheBlueScheme)
{
    Edit styled(6, nullptr, 1);
    EXPECT_EQ(styled.styleSheet(),
              QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;"
                             "border:2px solid #DCE4EC;}QLineEdit:focus{border:2px solid "
                             "#3498DB;}"));
    // Style 0 leaves the field with no style sheet at all.
    Edit plain(6, nullptr, 0);
    EXPECT_TRUE(plain.styleSheet().isEmpty());
}

}  // namespace
