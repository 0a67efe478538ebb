/*
 * Builds the touch-screen number editors of the settings screens: a stepped integer box, a
 * minimum/maximum pair around a shown value, a zoom stepper, a styled check box and a clickable
 * picture. Each box owns its integer value or settings, and its field only displays them: keypad
 * digits go through the field's addValue into the box, and the box writes the result back into the
 * field scaled by its divisor. EditBox clamps and signals in CheckRange, which the step keys and
 * losing the focus both reach. EditTempBox clamps both settings into its bounds only when one of
 * its fields loses the focus.
 */
#include "editbox.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QHBoxLayout>

#include <limits>

#include "colorbutton.h"

namespace {

const char kCaptionSheet[] = "QLabel{     color:yellow;}QLabel:disabled {     color: gray; }";

// The two %n placeholders are the indicator's width and height, filled in by the CheckBox
// constructor; a checked box shows one image and a checked, disabled box another.
const char kCheckBoxSheet[] =
    "QCheckBox:disabled {     color: gray; }"
    "QCheckBox::indicator {     width: %1px;      height: %2px;} "
    "QCheckBox::indicator:checked {     border-radius:5px;     background:white;     "
    "border-image: url(./images/check.png);}"
    "QCheckBox::indicator:checked:disabled {     border-radius:5px;     background:white;     "
    "border-image: url(./images/uncheck.png);}";

// Typed digits and steps stop at the ends of int rather than wrapping.
int saturate(qint64 v)
{
    // Example: 999999999 * 10 + 9 is above the int maximum, so it comes back as that maximum
    // instead of wrapping to a negative number.
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// One keypad key appended to a value the way the fields build numbers.
int appendDigit(int value, const QString& key, bool replace)
{
    // A key that is not a number converts to 0, so it appends a zero digit.
    const int digit = key.toInt();
    // Example: value 12 and key "3" give 123; with replace set they give 3. The product is taken
    // in 64 bits, so it cannot overflow before saturate clamps it.
    return replace ? digit : saturate(qint64(value) * 10 + digit);
}

QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// "- 0.5" for 5 with divisor 10.
QString stepLabel(const char* sign, int amount, int divisor)
{
    // The 'g' format with six significant digits prints 5 / 10 as "0.5" and 5 / 1 as "5", so keys
    // of a box with divisor 1 read "- 5" and "+ 1".
    return QStringLiteral("%1 %2")
        .arg(QLatin1String(sign), QString::number(double(amount) / divisor, 'g', 6));
}

// The unit label inside a field, on the right of a stretch.
QLabel* makeUnitLabel(QLineEdit* field, const QString& unit, int pixels, int extraWidth)
{
    auto* label = new QLabel(unit, field);
    label->setFont(pixelFont(field->font(), pixels));
    label->setAlignment(Qt::AlignCenter);
    // Width grows with the unit's character count, e.g. "mm" at 27 px with no extra gives 54.
    label->setFixedSize(unit.length() * pixels + extraWidth, EditParam::kUnitHeight);
    // The layout is installed on the line edit itself, so the stretch pushes the label against the
    // field's right edge.
    auto* layout = new QHBoxLayout(field);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(label);
    return label;
}

void setRightTextMargin(QLineEdit* field, int right)
{
    QMargins margins = field->textMargins();
    margins.setRight(right);
    field->setTextMargins(margins);
}

// The unit follows the centred number as it grows.
void placeUnit(QLineEdit* field, QLabel* unit, const QString& text, int pixels)
{
    if (!unit)
        return;
    // Example: field 145 wide, unit 27 wide, text "12" at 27 px gives (145 - 27 + 27) / 2 = 72,
    // and each extra character moves the unit about a quarter of the pixel size to the right.
    const int x = (field->width() - unit->width() + int(text.length() * pixels * 0.5)) / 2;
    unit->move(x, 1);
}

}  // namespace

EditParam::EditParam(int type, QString unit, EditBox* box)
    : Edit(type, box, 1)
    , _box(box)
{
    if (!unit.isEmpty()) {
        _unit = makeUnitLabel(this, unit, _unitPixels, 0);
        const QFontMetrics metrics(_unit->font());
        // The right text margin reserves the unit's drawn width plus 10 px, so centred digits do
        // not run under the label.
        setRightTextMargin(this, metrics.horizontalAdvance(unit) + 10);
        // Only a field with a unit follows text changes; placeUnit also returns early when there
        // is no label.
        connect(this, &QLineEdit::textChanged, this, &EditParam::ChangeLabelP);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void EditParam::addValue(QString key, bool replace)
{
    // The box's value, not the field's text, is the base the digit is appended to, and the box's
    // setValue then clamps or only shows it depending on the use-zero flag.
    _box->setValue(appendDigit(_box->value(), key, replace));
}

void EditParam::deleteValue(bool&)
{
    // Integer division truncates towards zero: 123 becomes 12 and -7 becomes 0. The replace flag
    // is not read.
    _box->setValue(_box->value() / 10);
}

void EditParam::ChangeLabelP(QString text)
{
    placeUnit(this, _unit, text, _unitPixels);
}

EditBox::EditBox(int minimum, int maximum, QWidget* parent, QString const& caption, QString unit,
                 int type, int divisor)
    : QWidget(parent)
    , _min(minimum)
    , _max(maximum)
    , _divisor(divisor)
    , _type(type)
{
    // The box and each child it builds get the same pixel font explicitly.
    const QFont font = pixelFont(this->font(), kFontPixels);
    setFont(font);

    _caption = new QLabel(caption, this);
    _caption->setFixedHeight(kHeight);
    _caption->setFont(font);
    _caption->adjustSize();
    _caption->setStyleSheet(QLatin1String(kCaptionSheet));

    // The lambda builds one step key of the common size and connects its clicks to the given slot.
    const auto key = [this](QString const& text, void (EditBox::*slot)()) {
        auto* button = new ColorButton(text, this, 3);
        button->setFixedSize(kKeyWidth, kHeight);
        button->SetRepeat();
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    // Key captions show the step in displayed units, so with divisor 10 the keys read "- 0.5", "-
    // 0.1", "+ 0.1" and "+ 0.5".
    _subFive = key(stepLabel("-", 5, _divisor), &EditBox::SubFive);
    _subOne = key(stepLabel("-", 1, _divisor), &EditBox::SubOne);
    _addOne = key(stepLabel("+", 1, _divisor), &EditBox::AddOne);
    _addFive = key(stepLabel("+", 5, _divisor), &EditBox::AddFive);

    _edit = new EditParam(9, unit, this);
    _edit->setFixedSize(kFieldWidth, kHeight);
    _edit->setFrame(true);
    _edit->setFont(font);
    // Leaving the field clamps whatever was typed and emits valueChanged.
    connect(_edit, &Edit::focusOut, this, &EditBox::CheckRange);

    _layout = new QHBoxLayout(this);
    _layout->addWidget(_caption);
    _layout->addWidget(_subFive);
    _layout->addWidget(_subOne);
    _layout->addWidget(_edit);
    _layout->addWidget(_addOne);
    _layout->addWidget(_addFive);
    _layout->setSpacing(kSpacing);
    _layout->setContentsMargins(0, 0, 0, 0);
    // With no constraint the parent decides the box's size, and showEvent gives the caption
    // whatever width remains.
    _layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void EditBox::setValue(int value)
{
    _value = value;
    // With the use-zero flag the value skips clamping and no signal is emitted, so a typed 0 below
    // the minimum survives until the next CheckRange.
    if (_use0)
        setValue();
    else
        CheckRange();
}

void EditBox::setInputValue(int value)
{
    _value = value;
    setValue();
}

void EditBox::setValue()
{
    // Types other than 0 and 2 leave the field's text untouched. Example: type 2, divisor 10 and
    // value 15 show 1.5.
    if (_type == 0)
        _edit->Edit::setValue(_value);
    else if (_type == 2)
        _edit->Edit::setValue(double(_value) / _divisor);
}

void EditBox::setRange(int minimum, int maximum)
{
    _min = minimum;
    _max = maximum;
}

void EditBox::setUse0(bool use)
{
    _use0 = use;
    // Unhooks the field's own SlotRange from text changes; the flag itself is only read by
    // setValue and CheckRange.
    disconnect(_edit, &QLineEdit::textChanged, _edit, &Edit::SlotRange);
}

void EditBox::step(int delta)
{
    // The sum is taken in 64 bits and saturated, so stepping at the int limits stops there before
    // the range clamp.
    _value = saturate(qint64(_value) + delta);
    CheckRange();
}

void EditBox::AddOne()
{
    step(1);
}

void EditBox::SubOne()
{
    step(-1);
}

void EditBox::AddFive()
{
    step(5);
}

void EditBox::SubFive()
{
    step(-5);
}

void EditBox::CheckRange()
{
    if (_value < _min) {
        // Example with range 10 to 50: a value of 0 stays 0 when the use-zero flag is set and
        // becomes 10 otherwise; 60 becomes 50.
        if (!(_value == 0 && _use0))
            _value = _min;
    } else if (_value > _max) {
        _value = _max;
    }
    setValue();
    // Emitted on every call, even when clamping left the value unchanged.
    emit valueChanged(_value);
}

void EditBox::setText(QString const& text)
{
    _caption->setText(text);
}

void EditBox::setTextPixelSize(int pixels)
{
    _caption->setFont(pixelFont(_caption->font(), pixels));
}

void EditBox::setLabelColor(QColor color)
{
    setTextColor(_caption, color);
}

void EditBox::setSampleMode()
{
    // Sample mode narrows the caption, the one-step keys and the field, and hides both five-step
    // keys.
    _caption->setFixedWidth(kSampleCaptionWidth);
    _subOne->setFixedWidth(kSampleKeyWidth);
    _addOne->setFixedWidth(kSampleKeyWidth);
    _edit->setFixedWidth(kSampleFieldWidth);
    _subFive->hide();
    _addFive->hide();
}

void EditBox::setSampleShow()
{
    _subOne->hide();
    _addOne->hide();
    _subFive->hide();
    _addFive->hide();
}

void EditBox::showEvent(QShowEvent* event)
{
    // The caption takes whatever room the keys and the field leave.
    int width = this->width() - _subOne->width() - _edit->width() - _addOne->width()
                - 3 * _layout->spacing();
    // Each five-step key still shown takes its width and one more gap. Example: a box 800 wide
    // with all keys visible leaves 800 - 125 - 145 - 125 - 30 - 2 × 135 = 230 for the caption.
    for (ColorButton* key : {_subFive, _addFive}) {
        if (!key->isHidden())
            width -= key->width() + _layout->spacing();
    }
    _caption->setFixedWidth(width);
    QWidget::showEvent(event);
}

CheckBox::CheckBox(QWidget* parent, QString const& caption)
    : QCheckBox(caption, parent)
{
    installEventFilter(this);
    setTextColor(this, Qt::yellow);
    setFont(pixelFont(font(), kFontPixels));
    // Both placeholders get the same value, giving a square indicator.
    setStyleSheet(
        QString::fromLatin1(kCheckBoxSheet).arg(kIndicatorPixels).arg(kIndicatorPixels));
}

bool CheckBox::eventFilter(QObject* watched, QEvent* event)
{
    return QCheckBox::eventFilter(watched, event);
}

EditTempParam::EditTempParam(int type, QString unit, EditTempBox* box)
    : Edit(type, box, 1)
    , _box(box)
{
    if (!unit.isEmpty()) {
        _unit = makeUnitLabel(this, unit, _unitPixels, 10);
        // Here the text margin is the label's full width, which is its character count times 27
        // plus 10.
        setRightTextMargin(this, _unit->width());
        connect(this, &QLineEdit::textChanged, this, &EditTempParam::ChangeLabelP);
    }
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
}

void EditTempParam::addValue(QString key, bool replace)
{
    // checkFocus is true only for the maximum field, so digits typed in it build the maximum
    // setting and digits in the other field build the minimum. Neither is clamped until CheckRange
    // runs.
    if (_box->checkFocus(this))
        _box->setMaxValue(appendDigit(_box->getMaxValue(), key, replace));
    else
        _box->setMinValue(appendDigit(_box->getMinValue(), key, replace));
}

void EditTempParam::ChangeLabelP(QString text)
{
    placeUnit(this, _unit, text, _unitPixels);
}

void EditTempParam::focusInEvent(QFocusEvent* event)
{
    Edit::focusInEvent(event);
}

void EditTempParam::focusOutEvent(QFocusEvent* event)
{
    emit focusOut();
    Edit::focusOutEvent(event);
}

EditTempBox::EditTempBox(int lower, int upper, int, int, QWidget* parent,
                         QString const& caption, QString unit, int type, int divisor)
    : QWidget(parent)
    , _lower(lower)
    , _upper(upper)
    , _divisor(divisor)
    , _type(type)
{
    const QFont font = pixelFont(this->font(), kFontPixels);
    setFont(font);

    // Set on the labels too: a style sheet higher up would keep them from
    // inheriting the box's font.
    _caption = new QLabel(caption, this);
    _caption->setFixedSize(kLabelWidth, kHeight);
    _caption->setAlignment(Qt::AlignCenter);
    _caption->setFont(font);
    setTextColor(_caption, Qt::black);

    // The lambda captures the unit and the font by reference; both are used only while the
    // constructor runs.
    const auto field = [this, &unit, &font]() {
        auto* edit = new EditTempParam(9, unit, this);
        edit->setFixedSize(kFieldWidth, kHeight);
        edit->setFrame(true);
        edit->setFont(font);
        // Both fields clamp the two settings when either one loses the focus.
        connect(edit, &EditTempParam::focusOut, this, &EditTempBox::CheckRange);
        return edit;
    };
    _minEdit = field();
    _maxEdit = field();

    _valueLabel = new QLabel(this);
    _valueLabel->setFixedSize(kLabelWidth, kHeight);
    _valueLabel->setAlignment(Qt::AlignCenter);
    _valueLabel->setFont(font);
    setTextColor(_valueLabel, Qt::black);

    _layout = new QHBoxLayout(this);
    _layout->addWidget(_caption);
    _layout->addWidget(_minEdit);
    _layout->addWidget(_valueLabel);
    _layout->addWidget(_maxEdit);
    _layout->setSpacing(10);
    // With a fixed-size constraint the box is exactly as large as its four widgets and the gaps
    // between them.
    _layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditTempBox::setValue(int value)
{
    _value = value;
    // Only the label shows the value; judgeValue compares it with the settings, and nothing here
    // clamps it.
    if (_type == 0)
        _valueLabel->setText(QString::number(value));
    else if (_type == 2)
        _valueLabel->setText(QString::number(double(value) / _divisor, 'g', 6));
}

bool EditTempBox::judgeValue() const
{
    // Both ends are inclusive: with settings 10 and 20, a value of 20 passes.
    return _minSetting <= _value && _value <= _maxSetting;
}

void EditTempBox::setValueRange(int minimum, int maximum)
{
    _minSetting = minimum;
    _maxSetting = maximum;
    setValueRange();
}

void EditTempBox::setValueRange()
{
    showSetting(_minEdit, _minSetting);
    showSetting(_maxEdit, _maxSetting);
}

void EditTempBox::setMinValue(int minimum)
{
    _minSetting = minimum;
    showSetting(_minEdit, _minSetting);
}

void EditTempBox::setMaxValue(int maximum)
{
    _maxSetting = maximum;
    showSetting(_maxEdit, _maxSetting);
}

void EditTempBox::CheckRange()
{
    // Each setting is bounded on its own into the lower and upper bounds. Example with bounds 0
    // and 100: a minimum of -5 becomes 0 and a maximum of 120 becomes 100. The two settings are
    // not compared with each other.
    _minSetting = qBound(_lower, _minSetting, _upper);
    _maxSetting = qBound(_lower, _maxSetting, _upper);
    setValueRange();
}

void EditTempBox::showSetting(Edit* field, int setting)
{
    // The same type rule as EditBox::setValue: type 0 shows the raw integer, type 2 shows it
    // divided by the divisor, and any other type leaves the field as it is.
    if (_type == 0)
        field->setValue(setting);
    else if (_type == 2)
        field->setValue(double(setting) / _divisor);
}

EditAutoFocusBox::EditAutoFocusBox(QString caption, QWidget* parent)
    : QWidget(parent)
{
    setTextColor(this, Qt::yellow);
    const QFont font = pixelFont(this->font(), kFontPixels);
    setFont(font);

    auto* label = new QLabel(caption, this);
    label->setFixedSize(160, 50);
    label->setPalette(palette());
    label->setFont(font);

    auto* minus = new ColorButton(tr("缩小"), this, 3);
    minus->setFixedSize(270, 50);
    minus->SetRepeat();
    minus->setObjectName(QStringLiteral("pCBtnSub"));

    _edit = new Edit(9, this, 1);
    _edit->setFixedSize(150, 50);
    _edit->setFont(font);
    _edit->setFrame(true);
    _edit->setAlignment(Qt::AlignCenter);
    _edit->setRange(kMinZoom, kMaxZoom);

    auto* plus = new ColorButton(tr("放大"), this, 3);
    plus->setFixedSize(270, 50);
    plus->SetRepeat();
    plus->setObjectName(QStringLiteral("pCBtnAdd"));

    // The box changes nothing itself: each signal carries the field's current value, and the
    // listener applies the step.
    connect(minus, &QPushButton::clicked, this, [this] { emit ValueChange(-1, _edit->value()); });
    connect(_edit, &Edit::focusOut, this, [this] { emit ValueChange(0, _edit->value()); });
    connect(plus, &QPushButton::clicked, this, [this] { emit ValueChange(1, _edit->value()); });

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(minus);
    layout->addWidget(_edit);
    layout->addWidget(plus);
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditAutoFocusBox::setBtnText(int flags, QString minusText, QString plusText)
{
    if (flags & 1) {
        // The keys are found again by the object names set in the constructor; a missing name only
        // skips that key.
        if (auto* key = findChild<QPushButton*>(QStringLiteral("pCBtnSub")))
            key->setText(minusText);
    }
    if (flags & 2) {
        if (auto* key = findChild<QPushButton*>(QStringLiteral("pCBtnAdd")))
            key->setText(plusText);
    }
    update();
}

Label::Label(QWidget* parent, QPixmap pixmap)
    : QLabel(parent)
{
    setPixmap(pixmap);
    setScaledContents(true);
}

void Label::mousePressEvent(QMouseEvent* event)
{
    // The press is passed on to QLabel after the signal, so base handling still happens.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(event);
}
