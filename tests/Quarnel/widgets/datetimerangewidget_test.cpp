// The date and time pickers: the finger-spun number wheel, the three-wheel
// time selector, the calendar, the pop-up field and the range widget.
#include <functional>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCharFormat>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "datetimerangewidget.h"
#include "kittest.h"

namespace {

using qntest::rgbAt;

// Finger moves: QTest moves the real pointer for widgets, so the moves are
// sent as events while the press is held.
void moveTo(QWidget* w, int y)
{
    // LeftButton is passed as the held buttons, so the wheel sees a drag with the press still
    // down; x stays at the centre.
    QMouseEvent move(QEvent::MouseMove, QPointF(w->width() / 2, y), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

void turnWheel(QWidget* w, int delta)
{
    const QPointF at(w->width() / 2, w->height() / 2);
    // Only the angle delta is set, with 120 being one notch; the pixel delta is empty, so only the
    // angle delta counts.
    QWheelEvent wheel(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

// A 50 x 200 wheel from `minimum` to `maximum` that shows `value`.
RollingBoxY* wheelAt(QWidget* parent, int value, int minimum, int maximum)
{
    auto* wheel = new RollingBoxY(RollingBoxY::Minutes, minimum, maximum, parent);
    wheel->setRange(value, value);  // the value starts at the clock's minute
    // Widening keeps the value, since setRange only moves a value that lies outside the range. For
    // example, 10 from the (10, 10) call stays 10 in (0, 59).
    wheel->setRange(minimum, maximum);
    wheel->setFixedSize(50, 200);
    return wheel;
}

// Polls every 10 ms and returns a final check, so a condition that turns true at the deadline
// still counts.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

class Pickers : public qntest::KitScreenTest
{
};

// --------------------------------------------------------------- wheel

TEST_F(Pickers, WheelStartsAtTheClockWithItsUnit)
{
    struct Row
    {
        int kind;
        // A pointer to the QTime member that reads the matching hour, minute or second.
        int (QTime::*part)() const;
        const char* unit;
    };
    const Row rows[] = {
        {RollingBoxY::Hours, &QTime::hour, "时"},
        {RollingBoxY::Minutes, &QTime::minute, "分"},
        {RollingBoxY::Seconds, &QTime::second, "秒"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        // The clock is read before and after construction, so a tick that rolls over during
        // construction still passes.
        const int before = (QTime::currentTime().*row.part)();
        RollingBoxY wheel(row.kind, 0, 59);
        const int after = (QTime::currentTime().*row.part)();
        EXPECT_TRUE(wheel.readValue() == before || wheel.readValue() == after);
        EXPECT_EQ(wheel.unit(), RollingBoxY::tr(row.unit));
        EXPECT_EQ(wheel.styleSheet(), QStringLiteral("background-color: white;"));
        EXPECT_EQ(wheel.readDeviation(), 0);
        EXPECT_EQ(wheel.property("deviation").toInt(), 0);
        // The homing animation drives the "deviation" property back to 0 over 300 ms with an
        // OutQuad curve.
        QPropertyAnimation* homing = wheel.homingAnimation();
        EXPECT_EQ(homing->propertyName(), QByteArray("deviation"));
        EXPECT_EQ(homing->targetObject(), &wheel);
        EXPECT_EQ(homing->duration(), 300);
        EXPECT_EQ(homing->easingCurve().type(), QEasingCurve::OutQuad);
    }
}

TEST_F(Pickers, WheelSetRangeMovesTheValueInside)
{
    RollingBoxY wheel(RollingBoxY::Hours, 0, 23);
    // setRange moves a value outside the range to the nearer end. The hour starts at 23 or less,
    // so (30, 40) gives 30, then (0, 5) gives 5, and (2, 9) keeps 5.
    wheel.setRange(30, 40);
    EXPECT_EQ(wheel.readValue(), 30);
    wheel.setRange(0, 5);
    EXPECT_EQ(wheel.readValue(), 5);
    wheel.setRange(2, 9);
    EXPECT_EQ(wheel.readValue(), 5);
}

TEST_F(Pickers, WheelDrawsThreeRowsBetweenGreyLines)
{
    QWidget host;
    // Two wheels, one showing 10 at x 0 and one showing its minimum 0 at x 60.
    wheelAt(&host, 10, 0, 59);
    RollingBoxY* atMinimum = wheelAt(&host, 0, 0, 59);
    atMinimum->move(60, 0);
    host.resize(110, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage shot = render(&host, QStringLiteral("rollingboxy"));

    // Counts the pixels with lightness under 128 in a 50 px wide strip between top and bottom, as
    // a sign that a number was drawn there.
    auto darkRows = [&shot](int x0, int top, int bottom) {
        int dark = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = x0; x < x0 + 50; ++x)
                dark += rgbAt(shot, x, y).lightness() < 128 ? 1 : 0;
        }
        return dark;
    };
    // Row height 200 / 3 = 66: antialiased 1 px grey lines on y 66 and 132,
    // half on the pixel row above, across the full width.
    const QColor halfGrey((0xa0 + 0xff) / 2, (0xa0 + 0xff) / 2, (0xa4 + 0xff) / 2);
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3
            && qAbs(a.blue() - b.blue()) <= 3;
    };
    // These x values cover both edges of both wheels, so each line must span the full width.
    for (int x : {0, 25, 49, 60, 109}) {
        for (int y : {65, 66, 131, 132})
            EXPECT_TRUE(near(rgbAt(shot, x, y), halfGrey)) << x << "," << y;
        // White at 64 and 67 keeps each line to its two pixel rows.
        EXPECT_EQ(rgbAt(shot, x, 64), QColor(Qt::white)) << x;
        EXPECT_EQ(rgbAt(shot, x, 67), QColor(Qt::white)) << x;
    }
    // Point (2, 30) lies left of the top number, so the background there is white.
    EXPECT_EQ(rgbAt(shot, 2, 30), QColor(Qt::white));
    EXPECT_GT(darkRows(0, 0, 64), 0);     // 09 above
    EXPECT_GT(darkRows(0, 68, 130), 0);   // 10 in the middle
    EXPECT_GT(darkRows(0, 134, 200), 0);  // 11 below
    EXPECT_EQ(darkRows(60, 0, 64), 0);    // nothing below the minimum
    EXPECT_GT(darkRows(60, 68, 130), 0);
}

TEST_F(Pickers, WheelTooLowForARowPaintsWithoutFault)
{
    QWidget host;
    RollingBoxY* wheel = wheelAt(&host, 5, 0, 59);
    // With a height of 2 the row height 2 / 3 rounds to 0; painting must still fill the wheel with
    // white.
    wheel->setFixedSize(50, 2);
    host.resize(50, 2);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage shot = wheel->grab().toImage();
    EXPECT_EQ(rgbAt(shot, 10, 1), QColor(Qt::white));
}

TEST_F(Pickers, WheelFlingKeepsTurningThenSnapsOneRow)
{
    QWidget host;
    RollingBoxY* wheel = wheelAt(&host, 30, 0, 59);
    host.resize(50, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy changes(wheel, &RollingBoxY::currentValueChanged);

    QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 50));
    QTest::qWait(10);
    // 40 px over about 10 ms is roughly 4 px/ms.
    moveTo(wheel, 90);  // 40 px in about 10 ms, far above 0.05 px/ms
    QTest::mouseRelease(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 90));

    ASSERT_NE(wheel->scrollTimer(), nullptr);
    EXPECT_TRUE(wheel->scrollTimer()->isActive());
    // After a fast release, a 16 ms timer keeps the wheel turning, and the value does not change
    // until that timer stops.
    EXPECT_EQ(wheel->scrollTimer()->interval(), 16);
    EXPECT_EQ(changes.count(), 0);
    QTest::qWait(100);
    // A deviation above 40 after 100 ms shows the wheel is still moving past the drag distance.
    EXPECT_GT(wheel->readDeviation(), 40);  // still turning
    ASSERT_TRUE(waitUntil([&] { return !wheel->scrollTimer()->isActive(); }, 5000));
    ASSERT_EQ(changes.count(), 1);
    // The fling ends one row down, at 29, with a single signal; homing then brings the deviation
    // to 0.
    EXPECT_EQ(changes.at(0).at(0).toInt(), 29);
    EXPECT_EQ(wheel->readValue(), 29);
    EXPECT_TRUE(waitUntil([&] { return wheel->readDeviation() == 0; }, 1000));
}

TEST_F(Pickers, WheelSlowReleaseSnapsAtOnce)
{
    struct Row
    {
        const char* name;
        // The first pull is followed, after a pause, by a 1 px move in the same direction.
        int pull;  // px, moved slowly
        int value;
    };
    const Row rows[] = {
        {"small pull stays", 10, 30},
        {"pull past an eighth goes one down", 40, 29},
        {"push past an eighth goes one up", -40, 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        RollingBoxY* wheel = wheelAt(&host, 30, 0, 59);
        host.resize(50, 200);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QSignalSpy changes(wheel, &RollingBoxY::currentValueChanged);

        QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 100));
        moveTo(wheel, 100 + row.pull);
        // After the pause the last move is 1 px over 1100 ms, about 0.0009 px/ms, so the release
        // snaps with no fling.
        QTest::qWait(1100);  // so slow that the last move is under 0.05 px/ms
        moveTo(wheel, 100 + row.pull + (row.pull > 0 ? 1 : -1));
        QTest::mouseRelease(wheel, Qt::LeftButton);

        EXPECT_TRUE(wheel->scrollTimer() == nullptr || !wheel->scrollTimer()->isActive());
        EXPECT_EQ(wheel->readValue(), row.value);
        // currentValueChanged fires once on release even when the value stays 30.
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.at(0).at(0).toInt(), row.value);
        // The wheel snaps to the row at once, and homing then animates the leftover deviation back
        // to 0.
        EXPECT_EQ(wheel->homingAnimation()->state(), QAbstractAnimation::Running);
        EXPECT_TRUE(waitUntil([&] { return wheel->readDeviation() == 0; }, 1000));
    }
}

TEST_F(Pickers, WheelPulledPastItsEndKeepsItWithoutSignalOrAnimation)
{
    struct Row
    {
        const char* name;
        int value;
        int pull;
    };
    // A wheel at 0 pulled down and a wheel at 59 pushed up would leave the range.
    const Row rows[] = {{"below the minimum", 0, 40}, {"above the maximum", 59, -40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        RollingBoxY* wheel = wheelAt(&host, row.value, 0, 59);
        host.resize(50, 200);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QSignalSpy changes(wheel, &RollingBoxY::currentValueChanged);

        QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 100));
        moveTo(wheel, 100 + row.pull);
        QTest::qWait(1100);
        moveTo(wheel, 100 + row.pull + (row.pull > 0 ? 1 : -1));
        QTest::mouseRelease(wheel, Qt::LeftButton);

        EXPECT_EQ(wheel->readValue(), row.value);
        EXPECT_EQ(changes.count(), 0);
        // At an end nothing moves: the value is kept, no signal fires and homing does not start.
        EXPECT_EQ(wheel->homingAnimation()->state(), QAbstractAnimation::Stopped);
    }
}

TEST_F(Pickers, WheelTurnStepsOneRow)
{
    QWidget host;
    RollingBoxY* wheel = wheelAt(&host, 30, 0, 59);
    host.resize(50, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy changes(wheel, &RollingBoxY::currentValueChanged);
    // +120 is one notch and steps the value down one row, 30 to 29.
    turnWheel(wheel, 120);  // away from the user
    EXPECT_EQ(wheel->readValue(), 29);
    // Homing starts from (H - 1) / 8 - (H - 1) / 4 = 24 - 49.
    EXPECT_EQ(wheel->homingAnimation()->startValue().toInt(), -25);
    // -120 steps back up to 30, which is the second signal.
    turnWheel(wheel, -120);
    EXPECT_EQ(wheel->readValue(), 30);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 30);
}

// -------------------------------------------------------- time selector

TEST_F(Pickers, TimeSelectorHoldsThreeWheelsSideBySide)
{
    TimeSelectorWidget selector;
    EXPECT_EQ(selector.objectName(), QStringLiteral("rollingbox"));
    EXPECT_EQ(selector.styleSheet(), QStringLiteral("QDialog#rollingbox {background-color: white;}"));
    // The window type bits are masked out, so only the hint flags are compared.
    EXPECT_EQ(selector.windowFlags() & ~Qt::WindowType_Mask,
              Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
    const RollingBoxY* wheels[] = {selector.hoursWheel(), selector.minutesWheel(),
                                   selector.secondsWheel()};
    const int maxima[] = {23, 59, 59};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The wheels are 50 x 200 at x 0, 50 and 100, for hours, minutes and seconds.
        EXPECT_EQ(wheels[i]->geometry(), QRect(50 * i, 0, 50, 200));
        EXPECT_EQ(wheels[i]->minimum(), 0);
        EXPECT_EQ(wheels[i]->maximum(), maxima[i]);
    }
}

TEST_F(Pickers, TimeSelectorSetTimeIsQuietAndWheelsReportTheTime)
{
    TimeSelectorWidget selector;
    selector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy changes(&selector, &TimeSelectorWidget::timeChanged);
    selector.setTime(QTime(12, 34, 56));
    EXPECT_EQ(selector.time(), QTime(12, 34, 56));
    // setTime moves the wheels without emitting timeChanged.
    EXPECT_EQ(changes.count(), 0);
    selector.setTime(QTime());  // an invalid time changes nothing
    EXPECT_EQ(selector.time(), QTime(12, 34, 56));

    // Turning the minutes wheel toward the user gives 35 and emits the whole combined time; the
    // hours wheel turned away gives 11.
    turnWheel(selector.minutesWheel(), -120);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toTime(), QTime(12, 35, 56));
    turnWheel(selector.hoursWheel(), 120);
    EXPECT_EQ(changes.last().at(0).toTime(), QTime(11, 35, 56));
}

// ------------------------------------------------------------- calendar

TEST_F(Pickers, CalendarMarksTodayAndGreysTheNeighbouringMonths)
{
    CalendarWidget calendar;
    EXPECT_EQ(calendar.verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    EXPECT_TRUE(calendar.isNavigationBarVisible());
    // qt_calendar_calendarview is the object name of QCalendarWidget's internal table view.
    auto* view = calendar.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_TRUE(calendar.styleSheet().contains(QStringLiteral("#4a90e2")));

    const QDate today = QDate::currentDate();
    const QTextCharFormat mark = calendar.dateTextFormat(today);
    EXPECT_EQ(mark.fontWeight(), QFont::Bold);
    // Today is bold and black on ffddaa.
    EXPECT_EQ(mark.background().color(), QColor(0xff, 0xdd, 0xaa));
    EXPECT_EQ(mark.foreground().color(), QColor(Qt::black));

    const QColor grey(0xcc, 0xcc, 0xcc);
    const QDate before = today.addMonths(-1);
    const QDate after = today.addMonths(1);
    // Every day of the previous and next months gets the grey foreground.
    for (const QDate& month : {before, after}) {
        for (int day = 1; day <= month.daysInMonth(); ++day) {
            const QDate date(month.year(), month.month(), day);
            EXPECT_EQ(calendar.dateTextFormat(date).foreground().color(), grey)
                << date.toString(Qt::ISODate).toStdString();
        }
    }
    // Two months away no foreground is set at all.
    EXPECT_FALSE(calendar.dateTextFormat(today.addMonths(2)).hasProperty(QTextFormat::ForegroundBrush));
}

// --------------------------------------------------- pop-up date field

QPoint cellOfDay(QTableView* view, int day)
{
    QAbstractItemModel* model = view->model();
    // Starts at row 1, since row 0 of the calendar model holds the weekday names. The first cell
    // whose number matches wins, scanning from the top; (-1, -1) means no cell matched.
    for (int r = 1; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            if (model->data(index).toInt() == day)
                return view->visualRect(index).center();
        }
    }
    return QPoint(-1, -1);
}

TEST_F(Pickers, DateTimeFieldShowsAndReturnsItsDateTime)
{
    DateTimeLineEdit edit;
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.placeholderText(), DateTimeLineEdit::tr("选择日期和时间"));
    EXPECT_TRUE(edit.popup()->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(edit.popup()->parent(), &edit);

    const QDateTime moment(QDate(2024, 3, 15), QTime(8, 9, 10));
    edit.setDateTime(moment);
    // The format pads every part to two digits, so 8:9:10 shows as 08:09:10.
    EXPECT_EQ(edit.text(), QStringLiteral("2024-03-15 08:09:10"));
    EXPECT_EQ(edit.dateTime(), moment);
}

TEST_F(Pickers, DateTimeFieldOpensItsPopupBelowItself)
{
    QWidget host;
    auto* edit = new DateTimeLineEdit(&host);
    edit->setGeometry(100, 50, 300, 40);
    host.resize(600, 200);
    ASSERT_TRUE(showActive(&host));
    edit->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(8, 9, 10)));

    QTest::mouseClick(edit, Qt::LeftButton);
    QDialog* popup = edit->popup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    // Without a window manager the platform adds its guess of a window frame
    // to a window placed before it is first shown.
    const QPoint corner = edit->mapToGlobal(edit->rect().bottomLeft());
    const QPoint frame = host.geometry().topLeft() - host.frameGeometry().topLeft();
    // The popup opens at the field's bottom-left corner in global coordinates, or that corner
    // shifted by the frame guess.
    EXPECT_TRUE(popup->pos() == corner || popup->pos() == corner + frame)
        << popup->pos().x() << "," << popup->pos().y();
    // The popup is 250 x 300 unless its minimum size is larger.
    EXPECT_EQ(popup->size(), QSize(250, 300).expandedTo(popup->minimumSize()));
    EXPECT_EQ(popup->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    // Opening the popup loads the field's date into the calendar and its time into the wheels.
    EXPECT_EQ(edit->calendar()->selectedDate(), QDate(2024, 3, 15));
    EXPECT_EQ(edit->timeSelector()->time(), QTime(8, 9, 10));
    // Calendar left of the wheels, both above the button.
    EXPECT_LT(edit->calendar()->x(), edit->timeSelector()->x());
    auto* ok = popup->findChild<ColorButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), DateTimeLineEdit::tr("确定"));
    EXPECT_GE(ok->width(), 100);
    EXPECT_GE(ok->height(), 40);
    EXPECT_GT(ok->y(), edit->calendar()->geometry().bottom());
    EXPECT_GT(ok->y(), edit->timeSelector()->geometry().bottom());
    // The OK button uses the style 3 font size from ColorButton.
    EXPECT_EQ(fontPixelSize(ok), ColorButton::fontPixelSize(3));

    // OK accepts and closes the popup.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->result(), QDialog::Accepted);
}

TEST_F(Pickers, PickingADayClosesThePopupAndTurningAWheelDoesNot)
{
    QWidget host;
    auto* edit = new DateTimeLineEdit(&host);
    edit->setGeometry(10, 10, 300, 40);
    host.resize(400, 100);
    ASSERT_TRUE(showActive(&host));
    edit->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(8, 9, 10)));
    QSignalSpy changes(edit, &DateTimeLineEdit::dateTimeChanged);

    edit->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit->popup()));
    // A wheel turn updates the text and emits dateTimeChanged at once, and the popup stays open.
    turnWheel(edit->timeSelector()->hoursWheel(), 120);
    EXPECT_EQ(edit->text(), QStringLiteral("2024-03-15 07:09:10"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(7, 9, 10)));
    EXPECT_TRUE(edit->popup()->isVisible());

    auto* view = edit->calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(view, nullptr);
    const QPoint day20 = cellOfDay(view, 20);
    ASSERT_NE(day20, QPoint(-1, -1));
    // The table view's viewport receives its mouse events, so the click goes there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, day20);
    // Picking day 20 keeps the 07:09:10 time taken from the wheel, then closes the popup.
    EXPECT_EQ(edit->text(), QStringLiteral("2024-03-20 07:09:10"));
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(1).at(0).toDateTime(), QDateTime(QDate(2024, 3, 20), QTime(7, 9, 10)));
    EXPECT_FALSE(edit->popup()->isVisible());
    EXPECT_EQ(edit->dateTime(), QDateTime(QDate(2024, 3, 20), QTime(7, 9, 10)));
}

// -------------------------------------------------------- range widget

TEST_F(Pickers, RangeWidgetStartsBothEndsNow)
{
    // Both ends must fall within a second either side of construction.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    BaseDateTimeRangeWidget range;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_EQ(range.windowTitle(), QStringLiteral("选择时间范围"));
    auto* start = range.findChild<DateTimeLineEdit*>(QStringLiteral("startEdit"));
    auto* end = range.findChild<DateTimeLineEdit*>(QStringLiteral("endEdit"));
    ASSERT_TRUE(start && end);
    for (const QDateTime& t : {range.getStartDateTime(), range.getEndDateTime()}) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    // The start field shows its time in yyyy-MM-dd HH:mm:ss.
    EXPECT_EQ(start->text(), range.getStartDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    range.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&range));
    // The start field sits on the same line as the end field, to its left.
    EXPECT_LT(start->geometry().right(), end->x());
    EXPECT_EQ(start->y(), end->y());

    // getEndDateTime reads the end field, so a value set there is returned.
    end->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(range.getEndDateTime(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
}

TEST_F(Pickers, RangeWidgetPreparesAPlainDateTimeEdit)
{
    BaseDateTimeRangeWidget range;
    QDateTimeEdit edit;
    range.setupDateTimeEdit(&edit);
    // A null edit is accepted and leaves no trace on the earlier one.
    range.setupDateTimeEdit(nullptr);
    EXPECT_EQ(edit.displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(edit.calendarPopup());
    auto* calendar = qobject_cast<CalendarWidget*>(edit.calendarWidget());
    ASSERT_NE(calendar, nullptr);
    // The calendar is fixed at 560 x 640.
    EXPECT_EQ(calendar->minimumSize(), QSize(560, 640));
    EXPECT_EQ(calendar->maximumSize(), QSize(560, 640));
    const QString sheet = calendar->styleSheet();
    // The sheet begins with a plain CalendarWidget's own sheet and adds the rules below to it.
    EXPECT_TRUE(sheet.startsWith(CalendarWidget().styleSheet()));
    EXPECT_TRUE(sheet.contains(QStringLiteral("height:50px")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("font-size:24px")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("selection-background-color:#0078d7")));
}

// ------------------------------------------------------------- rendering

class PickersRendering : public qntest::KitScreenTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PickersRendering, DrawsThePopupWithItsTextsInTheLanguage)
{
    // Sets the language under test before any widget is built.
    setLanguage(GetParam());
    QWidget host;
    auto* edit = new DateTimeLineEdit(&host);
    edit->setGeometry(10, 10, 300, 40);
    host.resize(320, 60);
    ASSERT_TRUE(showActive(&host));
    edit->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(8, 9, 10)));
    edit->showPopup();
    QDialog* popup = edit->popup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QImage shot = render(popup, QStringLiteral("datetimelineedit_popup"));
    render(&host, QStringLiteral("datetimelineedit"));

    // Every text in the popup must have glyphs in its font and must fit its widget.
    EXPECT_EQ(textsWithoutGlyphs(popup), QStringList());
    EXPECT_EQ(textFitFailures(popup), "");
    EXPECT_EQ(textFitFailures(&host), "");
    EXPECT_EQ(missingGlyphs(edit->font(), edit->placeholderText()), QString());
    RollingBoxY* hours = edit->timeSelector()->hoursWheel();
    QFont wheelFont = hours->font();
    // The wheels draw numbers and units with their own weight and pixel size, so the unit glyphs
    // are checked in that font.
    wheelFont.setWeight(RollingBoxY::kNumberWeight);
    wheelFont.setPixelSize(RollingBoxY::kNumberPixelSize);
    EXPECT_EQ(missingGlyphs(wheelFont, hours->unit() + edit->timeSelector()->minutesWheel()->unit()
                                           + edit->timeSelector()->secondsWheel()->unit()),
              QString());

    // The wheels' grey row lines, and the button's dark ground.
    const QPoint line = hours->mapTo(popup, QPoint(25, 66));
    EXPECT_LT(rgbAt(shot, line.x(), line.y()).lightness(), 230);
    EXPECT_EQ(rgbAt(shot, line.x(), line.y() + 2), QColor(Qt::white));
    auto* ok = popup->findChild<ColorButton*>();
    ASSERT_NE(ok, nullptr);
    const QPoint ground = ok->mapTo(popup, QPoint(ok->width() / 2, 3));
    // The OK button's ground matches the normal ColorButton's dark 322f2f.
    EXPECT_EQ(rgbAt(shot, ground.x(), ground.y()), QColor(0x32, 0x2f, 0x2f));

    BaseDateTimeRangeWidget range;
    range.resize(480, 60);
    range.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&range));
    // The range widget is also rendered, then checked for missing glyphs and text that does not
    // fit.
    render(&range, QStringLiteral("basedatetimerangewidget"));
    EXPECT_EQ(textsWithoutGlyphs(&range), QStringList());
    EXPECT_EQ(textFitFailures(&range), "");
}

// Runs once for each language from 0 up to kLanguages - 1, with cases named lang0, lang1 and so
// on.
INSTANTIATE_TEST_SUITE_P(Languages, PickersRendering, ::testing::Range(0, kLanguages),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "lang" + std::to_string(info.param);
                         });

}  // namespace
