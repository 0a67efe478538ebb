/*
 * A horizontal slider painted by hand from shared pictures, with "+ 1" and "- 1" repeat keys and a
 * zero-width Edit that takes keypad input. resizeEvent sets the track numbers, paintEvent uses
 * them and stores where the handle was drawn, and mousePressEvent hit-tests against that stored
 * handle. Moves before the first resize or paint change nothing. Every value path adds in 64 bits,
 * then clamps.
 */
#include "slider.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <limits>

#include "colorbutton.h"
#include "edit.h"
#include "globals.h"

namespace {

// Clamps a 64-bit sum into int, so Add at the largest int stays there instead of wrapping.
// setValue then clamps the result into the slider's own range.
int saturate(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v,
                              std::numeric_limits<int>::max()));
}

// Skips a missing or null picture and an empty rectangle, so a fill of 0 draws nothing.
void drawPicture(QPainter& painter, const QRect& rect, const QPixmap* picture)
{
    if (picture && !picture->isNull() && rect.width() > 0 && rect.height() > 0)
        painter.drawPixmap(rect, *picture);
}

}  // namespace

Slider::Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent,
               QString const& caption)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    setObjectName(caption);
    setMinimum(minimum);
    setMaximum(maximum);
    setPageStep(pageStep);
    setValue(value);

    _plus = new ColorButton(tr("+ 1"), this, 3);
    _plus->setFixedSize(kKeyWidth, kKeyHeight);
    connect(_plus, &QPushButton::clicked, this, &Slider::Add);
    _plus->SetRepeat();

    _minus = new ColorButton(tr("- 1"), this, 3);
    _minus->setFixedSize(kKeyWidth, kKeyHeight);
    connect(_minus, &QPushButton::clicked, this, &Slider::Sub);
    _minus->SetRepeat();

    // Never seen: it only takes what the keypad types.
    _edit = new Edit(9, this, 1);
    _edit->setGeometry(0, 0, 0, 60);
    connect(_edit, &QLineEdit::textChanged, this, &Slider::SetText);
}

void Slider::Reset(int minimum, int maximum, int pageStep, int value, QString const& caption)
{
    setMinimum(minimum);
    setMaximum(maximum);
    setPageStep(pageStep);
    setValue(value);
    setObjectName(caption);
    endDrag();
    update();
}

void Slider::Add()
{
    setValue(saturate(qint64(value()) + 1));
}

void Slider::Sub()
{
    setValue(saturate(qint64(value()) - 1));
}

void Slider::SetText(QString const& text)
{
    // Unsigned: a sign makes it no number. Too many digits reach the maximum.
    qint64 typed = 0;
    // A failed read and a negative number both give 0. setValue then raises that to the minimum
    // when the minimum is above 0.
    if (!Edit::readInteger(text, &typed) || typed < 0)
        typed = 0;
    setValue(saturate(typed));
}

void Slider::endDrag()
{
    // -1 means no drag. mouseMoveEvent ignores moves until a press on the handle stores a
    // position.
    _pressX = -1;
    _pressY = -1;
}

void Slider::resizeEvent(QResizeEvent* event)
{
    QAbstractSlider::resizeEvent(event);
    // With a width of 1000 the track is 605 px, the fill starts 18 px into it, and the fill grows
    // to at most 562 px.
    _trackLength = width() - kReserved;
    _fillStart = int(_trackLength * 0.03);
    _usableWidth = int(_trackLength * 0.93);
    const int y = (height() - 28) / 2 - 6;
    _minus->move(kMinusX, y);
    _plus->move(width() - _plus->width(), y);
}

QFont Slider::textFont() const
{
    QFont f = font();
    f.setPixelSize(kFontPixels);
    return f;
}

void Slider::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter painter(this);
    painter.setFont(textFont());
    painter.setPen(Qt::green);

    painter.drawText(captionRect(), Qt::AlignLeft | Qt::AlignVCenter, objectName());

    const QRect box = valueRect();
    drawPicture(painter, box, gpPixmapEdit);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(value()));

    drawPicture(painter, QRect(kTrackX, 3, _trackLength, h - 6), gpPixmapSliderd);

    // An empty range or a track without room has nothing to fill.
    int fill = 0;
    const qint64 range = qint64(maximum()) - minimum();
    if (range > 0 && _usableWidth > 0)
        fill = int(float(qint64(value()) - minimum()) / float(range) * float(_usableWidth));
    const int start = kTrackX + _fillStart;
    drawPicture(painter, QRect(start, 11, fill, h - 22), gpPixmapSlideru);

    // With the fill above, the handle lands at x 614.
    _handleX = start + fill;
    _handleY = 3;
    _handleW = kHandleWidth;
    _handleH = h - 6;
    drawPicture(painter, handleRect(), gpPixmapSlidert);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    const int x = qRound(event->localPos().x());
    // With the handle at 614 and 10 px wide, presses from x 594 to 643 start a drag.
    if (x >= _handleX - kGrip && x <= _handleX + _handleW + kGrip - 1) {
        _pressX = x;
        _pressY = qRound(event->localPos().y());
    } else {
        endDrag();
    }
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    const qint64 range = qint64(maximum()) - minimum();
    if (_pressX <= 0 || _usableWidth <= 0 || range <= 0)
        return;
    const int x = qRound(event->localPos().x());
    // A 3 px move over 562 px with a range of 100 gives 0.53, truncated to 0. _pressX stays put,
    // so at 6 px from the press the step becomes 1.
    const int step = int(float(x - _pressX) / float(_usableWidth) * float(range));
    // Slow moves add up until they make a whole step.
    if (step == 0)
        return;
    setValue(saturate(qint64(value()) + step));
    _pressX = x;
    _pressY = qRound(event->localPos().y());
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    endDrag();
    const int x = qRound(event->localPos().x());
    // Only x 135 to 214, the left part of the value box, opens the keypad.
    if (x < kBoxX || x > kBoxX + kBoxTapWidth - 1)
        return;
    // Looks like a tap on the field: it becomes current and opens the keypad.
    QFocusEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(_edit, &focusIn);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(_edit, &release);
}
