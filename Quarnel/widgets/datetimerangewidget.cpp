/*
 * Builds a date-and-time picker from a calendar and three scroll wheels. RollingBoxY shows a
 * number range as rows moved by a pixel offset, _deviation, that drags, flings and the mouse wheel
 * change; home() then steps the value by at most one and animates the offset back to zero.
 * TimeSelectorWidget joins hour, minute and second wheels and emits the whole time on any change.
 * DateTimeLineEdit opens a popup with a CalendarWidget and a TimeSelectorWidget and shows the
 * combined date and time as text; BaseDateTimeRangeWidget places two of these for a start and an
 * end.
 */
#include "datetimerangewidget.h"

#include <QtCore/QDate>
#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCharFormat>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include "colorbutton.h"

namespace {
const char kCalendarSheet[] =
    "QCalendarWidget{background-color:white;border:1px solid #dcdcdc;border-radius:6px;}"
    "QCalendarWidget QToolButton{background-color:#f0f0f0;color:#333;border:none;"
    "border-radius:4px;font-weight:bold;padding:4px 8px;margin:2px;}"
    "QCalendarWidget QToolButton:hover{background-color:#d2eaff;}"
    "QCalendarWidget QAbstractItemView{background-color:white;gridline-color:#e0e0e0;"
    "selection-background-color:#4a90e2;selection-color:white;font-size:14px;outline:0px;}"
    "QCalendarWidget QAbstractItemView::item:hover{background-color:#e6f7ff;}"
    "QCalendarWidget QHeaderView::section{background-color:#f8f8f8;font-weight:bold;color:#555;}"
    "QCalendarWidget QWidget#qt_calendar_navigationbar{background-color:white;}";

// Appended for the large calendar of a plain QDateTimeEdit.
const char kEditCalendarSheet[] =
    "QCalendarWidget QToolButton{height:50px;background-color:#f0f0f0;color:#333;border:none;"
    "border-radius:4px;font-weight:bold;padding:4px 8px;margin:2px;}"
    "QCalendarWidget QAbstractItemView{font-size:24px;color:#333;background-color:white;"
    "selection-background-color:#0078d7;selection-color:white;}";

const QColor kTodayBackground(0xff, 0xdd, 0xaa);
const QColor kOtherMonthText(0xcc, 0xcc, 0xcc);
const QColor kNumberColour(0x33, 0x33, 0x33);
constexpr int kMaxDayNumber = 31;
constexpr int kOkButtonStyle = 3;
constexpr int kOkButtonWidth = 100;
constexpr int kOkButtonHeight = 40;

// Kinds other than hours, minutes and seconds get no unit.
QString unitForKind(int kind)
{
    switch (kind) {
    case RollingBoxY::Hours:
        return RollingBoxY::tr("时");
    case RollingBoxY::Minutes:
        return RollingBoxY::tr("分");
    case RollingBoxY::Seconds:
        return RollingBoxY::tr("秒");
    default:
        return QString();
    }
}

// Seeds a wheel with the matching part of the current clock time; other kinds start at 0.
int clockValueForKind(int kind)
{
    const QTime now = QTime::currentTime();
    switch (kind) {
    case RollingBoxY::Hours:
        return now.hour();
    case RollingBoxY::Minutes:
        return now.minute();
    case RollingBoxY::Seconds:
        return now.second();
    default:
        return 0;
    }
}
}  // namespace

RollingBoxY::RollingBoxY(int kind, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), _kind(kind), _minimum(minimum), _maximum(maximum)
{
    // The start value comes from the clock and is not bounded by minimum and maximum here.
    _value = clockValueForKind(kind);
    _unit = unitForKind(kind);
    setStyleSheet(QStringLiteral("background-color: white;"));
    // The animation drives the property named deviation from the offset left by home() back to 0
    // over kHomingMs, slowing towards the end.
    _homingAnimation = new QPropertyAnimation(this, "deviation", this);
    _homingAnimation->setDuration(kHomingMs);
    _homingAnimation->setEasingCurve(QEasingCurve::OutQuad);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

void RollingBoxY::setRange(int minimum, int maximum)
{
    _minimum = minimum;
    _maximum = maximum;
    // qMax keeps the bound valid when maximum is below minimum: setRange(5, 3) leaves the value at
    // 5.
    _value = qBound(minimum, _value, qMax(minimum, maximum));
    update();
}

void RollingBoxY::setDeviation(int deviation)
{
    _deviation = deviation;
    update();
}

void RollingBoxY::mousePressEvent(QMouseEvent* event)
{
    _pressed = 1;
    _lastMoveY = event->pos().y();
    _lastMoveTime = QDateTime::currentMSecsSinceEpoch();
    // A touch stops a running fling, so the wheel halts under the finger.
    if (_scrollTimer && _scrollTimer->isActive())
        _scrollTimer->stop();
    _speed = 0.0f;
}

void RollingBoxY::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed)
        return;
    const int y = event->pos().y();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int distance = y - _lastMoveY;
    _deviation += distance;
    // Speed is pixels per millisecond, e.g. 12 px in 4 ms gives 3.0; two moves within the same
    // millisecond keep the previous speed rather than divide by zero.
    if (now > _lastMoveTime)
        _speed = float(distance) / float(now - _lastMoveTime);
    _lastMoveY = y;
    _lastMoveTime = now;
    update();
}

void RollingBoxY::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    _pressed = 0;
    // A release faster than kFlingSpeed keeps the wheel rolling; the timer is created on the first
    // fling and reused after that.
    if (qAbs(_speed) > kFlingSpeed) {
        if (!_scrollTimer) {
            _scrollTimer = new QTimer(this);
            connect(_scrollTimer, &QTimer::timeout, this, &RollingBoxY::onScrollTimer);
        }
        _scrollTimer->start(kScrollTickMs);
    } else {
        home();
    }
}

void RollingBoxY::onScrollTimer()
{
    // Each tick moves the rows by the distance the current speed covers in one tick, then the
    // speed decays by kSpeedDecay until it falls under kStopSpeed.
    _deviation += int(kScrollTickMs * _speed);
    update();
    _speed *= kSpeedDecay;
    if (qAbs(_speed) < kStopSpeed) {
        _scrollTimer->stop();
        _speed = 0.0f;
        home();
    }
}

void RollingBoxY::wheelEvent(QWheelEvent* event)
{
    // One notch sets the offset to a quarter of the height: for a height of 121 the step is 30,
    // past the snap of 15, so a forward turn makes home() show the previous number and a backward
    // turn the next.
    const int step = (height() - 1) / 4;
    _deviation = event->angleDelta().y() > 0 ? step : -step;
    home();
    update();
}

void RollingBoxY::home()
{
    const int h = height();
    // An offset beyond an eighth of the height counts as a step. Example: height 120 gives a snap
    // of 15; an offset of 40 lowers the value by one and the animation starts at 119 / 8 - 40 =
    // -26.
    const int snap = h / 8;
    int start = _deviation;
    if (_deviation > snap) {
        --_value;
        start = (h - 1) / 8 - _deviation;
    } else if (_deviation < -snap) {
        ++_value;
        start = -(h - 1) / 8 - _deviation;
    }
    // Pulled past an end: the value stays there and the wheel does not move.
    if (_value < _minimum) {
        ++_value;
        return;
    }
    if (_value > _maximum) {
        --_value;
        return;
    }
    // Emitted on every homing that ends in range, also when the value did not change.
    emit currentValueChanged(_value);
    _homingAnimation->stop();
    _homingAnimation->setStartValue(start);
    _homingAnimation->setEndValue(0);
    _homingAnimation->start();
}

void RollingBoxY::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int h = height();
    const int w = width();
    painter.fillRect(rect(), Qt::white);
    // Three rows fill the height; the middle one holds the current value.
    const int rowHeight = h / 3;
    // Too low for a row: nothing to draw (and no division by zero).
    if (rowHeight <= 0)
        return;
    const int rows = h / rowHeight;

    QFont font = painter.font();
    font.setWeight(kNumberWeight);
    font.setPixelSize(kNumberPixelSize);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(kNumberColour);
    const QFontMetrics metrics(font);
    const int fontHeight = metrics.height();
    // Numbers up to two rows beyond the visible ones are drawn so that rows scrolled in by the
    // offset are not blank; numbers outside the range leave their row empty.
    for (int i = -rows - 2; i <= rows + 2; ++i) {
        const int number = _value + i;
        if (number < _minimum || number > _maximum)
            continue;
        const int offset = i * rowHeight + _deviation;
        // Two digits padded with a zero, then the unit: 7 becomes "07" followed by it.
        const QString text = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')) + _unit;
        const int x = (w - metrics.horizontalAdvance(text)) / 2;
        // Centres the text vertically in its row, shifted by that row's offset.
        const int baseline = offset + h / 2 - fontHeight / 2 + fontHeight;
        painter.drawText(x, baseline, text);
    }

    painter.setPen(QPen(Qt::gray, 1));
    // The two lines frame the middle row.
    painter.drawLine(0, rowHeight, w, rowHeight);
    painter.drawLine(0, 2 * rowHeight, w, 2 * rowHeight);
}

TimeSelectorWidget::TimeSelectorWidget(QWidget* parent)
    : QDialog(parent)
{
    _hours = new RollingBoxY(RollingBoxY::Hours, 0, 23, this);
    _minutes = new RollingBoxY(RollingBoxY::Minutes, 0, 59, this);
    _seconds = new RollingBoxY(RollingBoxY::Seconds, 0, 59, this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (RollingBoxY* wheel : {_hours, _minutes, _seconds}) {
        wheel->setFixedSize(kWheelWidth, kWheelHeight);
        layout->addWidget(wheel);
        // A change on any wheel emits the full time.
        connect(wheel, &RollingBoxY::currentValueChanged, this, &TimeSelectorWidget::updateTime);
    }
    setObjectName(QStringLiteral("rollingbox"));
    setStyleSheet(QStringLiteral("QDialog#rollingbox {background-color: white;}"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
}

QTime TimeSelectorWidget::time() const
{
    return QTime(_hours->readValue(), _minutes->readValue(), _seconds->readValue());
}

void TimeSelectorWidget::setTime(QTime time)
{
    if (!time.isValid())
        return;
    // Writes the values straight into the wheels, so neither currentValueChanged nor timeChanged
    // is emitted.
    _hours->_value = time.hour();
    _minutes->_value = time.minute();
    _seconds->_value = time.second();
}

void TimeSelectorWidget::updateTime(int value)
{
    Q_UNUSED(value);
    emit timeChanged(time());
}

CalendarWidget::CalendarWidget(QWidget* parent)
    : QCalendarWidget(parent)
{
    setStyleSheet(QString::fromLatin1(kCalendarSheet));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setNavigationBarVisible(true);
    // The stretch applies only if the calendar's internal view is found under this name; otherwise
    // cells keep their default sizes.
    if (auto* view = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }

    QTextCharFormat today;
    today.setFontWeight(QFont::Bold);
    today.setBackground(kTodayBackground);
    today.setForeground(Qt::black);
    setDateTextFormat(QDate::currentDate(), today);

    QTextCharFormat otherMonth;
    otherMonth.setForeground(kOtherMonthText);
    // Days 1 to 31 of the months before and after the date selected at construction are greyed;
    // dates such as 30 February fail isValid and are skipped. The formats are not redone when the
    // shown month changes.
    const QDate before = selectedDate().addMonths(-1);
    const QDate after = selectedDate().addMonths(1);
    for (int day = 1; day <= kMaxDayNumber; ++day) {
        for (const QDate& month : {before, after}) {
            const QDate date(month.year(), month.month(), day);
            if (date.isValid())
                setDateTextFormat(date, otherMonth);
        }
    }
}

DateTimeLineEdit::DateTimeLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Read-only: the text changes only through the pickers.
    setReadOnly(true);
    setPlaceholderText(tr("选择日期和时间"));

    // Qt::Popup makes the picker close when a press lands outside it.
    _popup = new QDialog(this, Qt::Popup);
    _calendar = new CalendarWidget(_popup);
    _timeSelector = new TimeSelectorWidget(_popup);
    auto* ok = new ColorButton(tr("确定"), _popup, kOkButtonStyle);
    ok->setMinimumSize(kOkButtonWidth, kOkButtonHeight);
    connect(ok, &QPushButton::clicked, _popup, &QDialog::accept);

    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(kPopupMargin, kPopupMargin, kPopupMargin, kPopupMargin);
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(_calendar);
    pickers->addWidget(_timeSelector);
    layout->addLayout(pickers);
    layout->addWidget(ok);

    // A date tap takes the time now on the wheels, updates the text, emits and closes the popup.
    connect(_calendar, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        const QDateTime picked(date, _timeSelector->time());
        showDateTime(picked);
        emit dateTimeChanged(picked);
        _popup->hide();
    });
    // A wheel change updates the text with the selected date and emits, leaving the popup open.
    connect(_timeSelector, &TimeSelectorWidget::timeChanged, this, [this](const QTime& time) {
        const QDateTime picked(_calendar->selectedDate(), time);
        showDateTime(picked);
        emit dateTimeChanged(picked);
    });
}

// Sets both pickers and the text without emitting dateTimeChanged.
void DateTimeLineEdit::setDateTime(QDateTime const& dateTime)
{
    _calendar->setSelectedDate(dateTime.date());
    _timeSelector->setTime(dateTime.time());
    showDateTime(dateTime);
}

QDateTime DateTimeLineEdit::dateTime() const
{
    return QDateTime(_calendar->selectedDate(), _timeSelector->time());
}

void DateTimeLineEdit::showPopup()
{
    // The pickers are reset from their own combined value before showing, then the popup is placed
    // just below the line edit in screen coordinates.
    const QDateTime current = dateTime();
    _calendar->setSelectedDate(current.date());
    _timeSelector->setTime(current.time());
    _popup->move(mapToGlobal(rect().bottomLeft()));
    _popup->resize(kPopupWidth, kPopupHeight);
    _popup->show();
}

void DateTimeLineEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    // Every press, also on an already focused edit, opens the popup.
    showPopup();
}

void DateTimeLineEdit::showDateTime(QDateTime const& dateTime)
{
    setText(dateTime.toString(QString::fromLatin1(kFormat)));
}

BaseDateTimeRangeWidget::BaseDateTimeRangeWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("选择时间范围"));
    auto* layout = new QHBoxLayout(this);
    _startEdit = new DateTimeLineEdit(this);
    _startEdit->setObjectName(QStringLiteral("startEdit"));
    _endEdit = new DateTimeLineEdit(this);
    _endEdit->setObjectName(QStringLiteral("endEdit"));
    layout->addWidget(_startEdit);
    layout->addWidget(_endEdit);
    // Both ends begin at the same current moment.
    const QDateTime now = QDateTime::currentDateTime();
    _startEdit->setDateTime(now);
    _endEdit->setDateTime(now);
}

QDateTime BaseDateTimeRangeWidget::getStartDateTime() const
{
    return _startEdit->dateTime();
}

QDateTime BaseDateTimeRangeWidget::getEndDateTime() const
{
    return _endEdit->dateTime();
}

void BaseDateTimeRangeWidget::setupDateTimeEdit(QDateTimeEdit* edit)
{
    if (!edit)
        return;
    edit->setDisplayFormat(QString::fromLatin1(DateTimeLineEdit::kFormat));
    // The popup must be switched on before a calendar widget is set.
    edit->setCalendarPopup(true);
    auto* calendar = new CalendarWidget;
    calendar->setFixedSize(kEditCalendarWidth, kEditCalendarHeight);
    // The extra rules come after the base sheet, so for the tool buttons and item view they
    // override it at equal specificity.
    calendar->setStyleSheet(calendar->styleSheet() + QString::fromLatin1(kEditCalendarSheet));
    edit->setCalendarWidget(calendar);
}
