/*
 * Builds the address, date-time and slider controls of the network and clock settings. EditIP lays
 * out a caption and four 0 to 255 fields separated by dot labels, and every change in any field
 * emits the address joined from all four. A dot pressed in one of the first three fields clears
 * the next field to "0" and moves the focus there. EditDateTime copies its two editors into a
 * date-time and hands it to SystemActions. C_Slider sets its value from the release position, and
 * fitEditIPCaption shrinks a caption's font until the text fits its label.
 */
#include "editip.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTimeEdit>

#include "edit.h"
#include "systemactions.h"

namespace {

constexpr int kTypeInParent = 9;
constexpr int kTypeInNetDialog = 33;
constexpr int kOctetMax = 255;

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Setting the colour for every colour group keeps the text the same whether the window is
    // active, inactive or disabled.
    palette.setColor(QPalette::All, QPalette::WindowText, color);
    widget->setPalette(palette);
}

QString arrowSheet(const char* editor)
{
    // QString::arg fills the lowest placeholder first, so %1 becomes the arrow size and %2 the
    // editor's class name. The up button sits on the right and the down button on the left.
    return QStringLiteral(
               "%2::up-button{subcontrol-origin:border;subcontrol-position:right;"
               "image: url(./images/right.png);width: %1px;height: %1px;}"
               "%2::down-button {subcontrol-origin:border;subcontrol-position:left;"
               "image: url(./images/left.png);width: %1px;height: %1px;}")
        .arg(EditDateTime::kArrowPixels)
        .arg(QLatin1String(editor));
}

}  // namespace

EditIP::EditIP(QString const& caption, int mode, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    QFont font = this->font();
    font.setPixelSize(kFontPixels);

    _layout = new QHBoxLayout(this);
    _layout->setMargin(0);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    _caption = new QLabel(caption, this);
    _caption->setFont(font);
    _caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(_caption, _titleColor);
    _caption->setFixedWidth(kCaptionWidth);

    for (QLabel*& dot : _dots) {
        dot = new QLabel(QStringLiteral("."), this);
        dot->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
        dot->setFont(font);
        // The caption's palette is copied once here, so a later setTitleColor recolours the
        // caption but not the dots.
        dot->setPalette(_caption->palette());
    }

    // Mode 1 selects the network-dialog field type; every other mode uses the in-parent type.
    const int type = mode == 1 ? kTypeInNetDialog : kTypeInParent;
    for (Edit*& field : _fields) {
        // Fields are made without a parent; adding them to the layout below makes them children of
        // this widget.
        field = new Edit(type, nullptr, 1);
        field->setFont(font);
        field->setFixedSize(kFieldWidth, kFieldHeight);
        field->setRange(0, kOctetMax);
        // Any field's change emits the whole address, so setAddress, which writes one character at
        // a time, emits once for each character.
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString&) { emit textchange(getAddress()); });
    }
    // Only the first three fields react to the dot key, since the fourth has no field after it.
    connect(_fields[0], &Edit::sig_Dot, this, &EditIP::SlotPressDot_0);
    connect(_fields[1], &Edit::sig_Dot, this, &EditIP::SlotPressDot_1);
    connect(_fields[2], &Edit::sig_Dot, this, &EditIP::SlotPressDot_2);

    // Stretch factors 10 for the caption and 5 for each field; the dots get none.
    _layout->addWidget(_caption, 10);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            _layout->addWidget(_dots[i - 1]);
        _layout->addWidget(_fields[i], 5);
    }
}

void EditIP::setAddress(QString const& address)
{
    // The index stops at the fourth field, so text after a fourth dot replaces that field's
    // contents. A field is written only when a character of its segment arrives.
    int index = 0;
    QString part;
    for (const QChar c : address) {
        if (c == QLatin1Char('.')) {
            part.clear();
            if (index < 3)
                ++index;
            continue;
        }
        part += c;
        _fields[index]->setText(part);
    }
}

QString EditIP::getAddress()
{
    QStringList parts;
    for (Edit* field : _fields) {
        QString part = field->text().remove(QLatin1Char('.'));
        if (part.isEmpty())
            part = QStringLiteral("0");
        bool ok = false;
        part.toUInt(&ok, 10);
        parts << (ok ? part : QStringLiteral("0"));
    }
    _address = parts.join(QLatin1Char('.'));
    return _address;
}

void EditIP::setGeometry(int x, int y, int w, int h)
{
    // The layout gets the same rectangle before the widget is moved.
    _layout->setGeometry(QRect(x, y, w, h));
    QWidget::setGeometry(x, y, w, h);
}

void EditIP::setTitleColor(QColor const& color)
{
    _titleColor = color;
    setTextColor(_caption, color);
}

void EditIP::nextFieldAfterDot(int index)
{
    Edit* next = _fields[index + 1];
    // The next field starts as "0" before taking the focus.
    next->setText(QStringLiteral("0"));
    next->setFocus(Qt::OtherFocusReason);
}

void EditIP::SlotPressDot_0()
{
    nextFieldAfterDot(0);
}

void EditIP::SlotPressDot_1()
{
    nextFieldAfterDot(1);
}

void EditIP::SlotPressDot_2()
{
    nextFieldAfterDot(2);
}

EditDateTime::EditDateTime(QString const& caption, QWidget* parent)
    : QWidget(parent)
    , _dateTime(QDateTime::currentDateTime())
{
    setFixedHeight(kHeight);
    QFont font = this->font();
    font.setPixelSize(kFontPixels);
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::yellow);

    _caption = new QLabel(caption, this);
    _caption->setFont(font);
    _caption->setPalette(palette);
    _caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    _dateEdit = new QDateEdit(this);
    _dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    _dateEdit->setFont(font);
    _dateEdit->setFixedSize(330, 60);
    _dateEdit->setAlignment(Qt::AlignCenter);
    _dateEdit->setStyleSheet(arrowSheet("QDateEdit"));

    _timeEdit = new QTimeEdit(this);
    _timeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    _timeEdit->setFont(font);
    _timeEdit->setStyleSheet(arrowSheet("QTimeEdit"));
    _timeEdit->setFixedSize(330, 60);
    _timeEdit->setAlignment(Qt::AlignCenter);

    auto* grid = new QGridLayout(this);
    grid->addWidget(_caption, 0, 0);
    grid->addWidget(_dateEdit, 0, 1);
    grid->addWidget(_timeEdit, 0, 2);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void EditDateTime::ShowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    _dateEdit->setDate(now.date());
    _timeEdit->setTime(now.time());
}

void EditDateTime::setSysDateTime(std::function<void(SystemActions::ClockSet)> done)
{
    // The editors are copied at the moment of the call, so changes made after it do not reach the
    // clock.
    _dateTime.setDate(_dateEdit->date());
    _dateTime.setTime(_timeEdit->time());
    SystemActions::changeClockOffThread(_dateTime, this, std::move(done));
}

C_Slider::C_Slider(QWidget* parent)
    : QSlider(parent)
{
    setStyleSheet(QStringLiteral(
        "QSlider{border-color: #bcbcbc;}QSlider::groove:horizontal {border: 1px solid #999999;"
        "height: 10px}"
        "QSlider::handle:horizontal {width: 8px;background: rgb(0, 160, 230); "
        "margin: -7px -7px -7px -7px;border-radius: 1px;}"
        "QSlider::sub-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, "
        "y2:0, stop:0 #439cf3, stop:0.25 #439cf3, stop:0.5 #439cf3, stop:1 #439cf3);}"
        "QSlider::add-page:horizontal{background: qlineargradient(spread:pad, x1:0, y1:1, x2:0, "
        "y2:0, stop:0 #bcbcbc, stop:0.25 #bcbcbc, stop:0.5 #bcbcbc, stop:1 #bcbcbc);}"));
    setOrientation(Qt::Horizontal);
}

void C_Slider::mouseReleaseEvent(QMouseEvent* event)
{
    const int w = width();
    if (w > 0) {
        // A margin of one fiftieth of the width at each end snaps to the ends. Example: width 500
        // gives margin 10, so releasing at x 495 selects the maximum and at x 5 the minimum.
        const int m = w / 50;
        const int c = qRound(event->localPos().x());
        int point = c;
        if (c > w - m)
            point = w;
        else if (c < m)
            point = 0;
        // 64 bits: a wide range times the point would overflow int.
        const qint64 span = qint64(maximum()) - minimum();
        // Example: range 0 to 100, width 500 and release at x 250 give 0 + 100 × 250 / 500 = 50.
        setValue(int(minimum() + span * point / w));
    }
    // Emitted on every release, also when a zero width left the value unchanged.
    emit cChgValue(value());
    QSlider::mouseReleaseEvent(event);
}

void fitEditIPCaption(EditIP* editor)
{
    QLabel* caption = editor->caption();
    caption->setWordWrap(true);
    caption->setFixedHeight(EditIP::kHeight);
    // The kit's size where the text fits, else the largest smaller one that
    // does, with a little room for the ink beyond the metrics.
    const QRect room(0, 0, caption->width() - 4, EditIP::kHeight - 8);
    QFont font = caption->font();
    // If no size fits, the font is left at the last size tried, 15 px.
    for (int pixels : {EditIP::kFontPixels, 26, 22, 18, 15}) {
        font.setPixelSize(pixels);
        const QRect need = QFontMetrics(font).boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, caption->text());
        if (need.width() <= room.width() && need.height() <= room.height())
            break;
    }
    // A sheet of its own: the dialogs' sheets set every label's size.
    caption->setStyleSheet(QStringLiteral("font-size:%1px;").arg(font.pixelSize()));
}
