#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTime>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

class QDateTimeEdit;
class QPropertyAnimation;
class QTimer;

// A vertical number wheel spun with a finger: the middle row holds the value,
// a fling keeps it turning, and it snaps back to the nearest row.
class RollingBoxY : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int deviation READ readDeviation WRITE setDeviation)

public:
    enum Kind { Hours = 0, Minutes = 1, Seconds = 2 };
    static constexpr int kHomingMs = 300;
    static constexpr int kScrollTickMs = 16;
    // Release speeds (px/ms) above this keep the wheel turning.
    static constexpr float kFlingSpeed = 0.05f;
    static constexpr float kStopSpeed = 0.01f;
    static constexpr float kSpeedDecay = 0.9f;
    static constexpr int kNumberPixelSize = 20;
    static constexpr int kNumberWeight = 75;

    RollingBoxY(int kind, int minimum, int maximum, QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int readDeviation() const { return _deviation; }
    void setDeviation(int deviation);

    // For tests and the time selector: the fling timer, null before the first fling.
    QTimer* scrollTimer() const { return _scrollTimer; }
    QPropertyAnimation* homingAnimation() const { return _homingAnimation; }
    int minimum() const { return _minimum; }
    int maximum() const { return _maximum; }
    QString unit() const { return _unit; }

signals:
    void currentValueChanged(int value);
    void deviationChange(float deviation);
    void sendYear(int year);

public slots:
    int readValue() const { return _value; }
    void onScrollTimer();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TimeSelectorWidget;

    void home();

    int _kind;
    int _pressed = 0;
    int _minimum;
    int _maximum;
    int _value = 0;
    int _deviation = 0;
    QString _unit;
    QPropertyAnimation* _homingAnimation;
    QTimer* _scrollTimer = nullptr;
    float _speed = 0.0f;
    qint64 _lastMoveTime = 0;
    int _lastMoveY = 0;
};

// Hours, minutes and seconds as three wheels side by side.
class TimeSelectorWidget : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWheelWidth = 50;
    static constexpr int kWheelHeight = 200;

    explicit TimeSelectorWidget(QWidget* parent = nullptr);

    QTime time() const;
    // Sets the wheels without repainting and without timeChanged.
    void setTime(QTime time);

    RollingBoxY* hoursWheel() const { return _hours; }
    RollingBoxY* minutesWheel() const { return _minutes; }
    RollingBoxY* secondsWheel() const { return _seconds; }

signals:
    void timeChanged(QTime const& time);

public slots:
    void updateTime(int value);

private:
    RollingBoxY* _hours;
    RollingBoxY* _minutes;
    RollingBoxY* _seconds;
};

// The kit's calendar look: today marked, days of the neighbouring months grey.
class CalendarWidget : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit CalendarWidget(QWidget* parent = nullptr);
};

// A read-only field showing "yyyy-MM-dd HH:mm:ss" that opens a calendar and
// the time wheels in a pop-up below itself.
class DateTimeLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kPopupWidth = 250;
    static constexpr int kPopupHeight = 300;
    static constexpr int kPopupMargin = 5;
    static constexpr const char* kFormat = "yyyy-MM-dd HH:mm:ss";

    explicit DateTimeLineEdit(QWidget* parent = nullptr);

    void setDateTime(QDateTime const& dateTime);
    QDateTime dateTime() const;
    void showPopup();

    QDialog* popup() const { return _popup; }
    CalendarWidget* calendar() const { return _calendar; }
    TimeSelectorWidget* timeSelector() const { return _timeSelector; }

signals:
    void dateTimeChanged(QDateTime const& dateTime);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showDateTime(QDateTime const& dateTime);

    QDialog* _popup;
    CalendarWidget* _calendar;
    TimeSelectorWidget* _timeSelector;
};

// A start and an end field for picking a time range.
class BaseDateTimeRangeWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kEditCalendarWidth = 560;
    static constexpr int kEditCalendarHeight = 640;

    explicit BaseDateTimeRangeWidget(QWidget* parent = nullptr);

    QDateTime getStartDateTime() const;
    QDateTime getEndDateTime() const;
    // Gives a plain QDateTimeEdit the kit's format and a large calendar pop-up.
    void setupDateTimeEdit(QDateTimeEdit* edit);

private:
    DateTimeLineEdit* _startEdit;
    DateTimeLineEdit* _endEdit;
};
