/*
 * Small shared widgets: a modal wait dialog with cycling dots, a framed text viewer with a close
 * button, a column of grid and zoom buttons, and a value slider that falls back to its minimum.
 * Each one builds and connects its children in its constructor. The grid column and the slider
 * keep their state in members (_gridShown, _value) that their signal handlers keep up to date. All
 * wait dialogs share one dot count held at file scope.
 */
#include "panels.h"

#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include "colorbutton.h"
#include "platformpaths.h"

namespace {

// Shared by all wait dialogs, so a new one carries on where the last left off.
int gWaitDots = 2;

// FloatSlider's look, with thin groove parts held in by margins around a 25-pixel handle; its
// images are named by relative path, while the icons elsewhere in this file go through
// PlatformPaths::programPath.
const char kFloatSliderSheet[] =
    "QSlider::groove:horizontal{border:0px solid #bbb;}"
    "QSlider::sub-page:horizontal{border-image:url(./images/slideru.png);"
    "background:rgb(90,49,255);border-radius:2px;margin-top:8px;margin-bottom:8px;}"
    "QSlider::add-page:horizontal{border-image:url(./images/sliderd.png);"
    "background:rgb(255,255,255);border:0px solid #777;border-radius:2px;margin-top:9px;"
    "margin-bottom:9px;}"
    "QSlider::handle:horizontal{border-image:url(./images/slidert.png);"
    "background:rgb(193,204,208);width:25px;border:1px solid rgb(193,204,208);"
    "border-radius:2px;margin-top:1px;margin-bottom:1px;}";

}  // namespace

WaitDialog::WaitDialog(QWidget* parent)
    : Dialog(parent)
{
    setModal(true);
    setFixedSize(kWidth, kHeight);
    // The label stays empty until the first tick, then shows this text followed by dots.
    _text = tr("请稍候");

    _label = new QLabel(this);
    _label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_label);

    // Drops the dialog frame and background of Dialog.
    setStyleSheet(QStringLiteral("QLabel {   color: red;}"));

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // Steps the shared count 2, 1, 3, 2, 1 and so on: (2+1)%3+1 = 1, (1+1)%3+1 = 3 and
        // (3+1)%3+1 = 2, so the dots shrink, wrap round and never reach zero.
        gWaitDots = ((gWaitDots + 1) % 3) + 1;
        _label->setText(_text + QString(gWaitDots, QLatin1Char('.')));
        _label->update();
    });
    // The timer is a child of the dialog and keeps ticking for the dialog's whole life, whether it
    // is shown or not.
    timer->start(kTickMs);
}

// Reads the shared count, which the timer of any wait dialog may have moved.
int WaitDialog::dotCount()
{
    return gWaitDots;
}

TextShowWidget::TextShowWidget(QWidget* parent)
    : QWidget(parent)
{
    _text = new QTextBrowser(this);
    _text->setStyleSheet(QStringLiteral("font-size:15px;"));
    // The browser fills the widget's whole fixed size; the close button, made later at x = 500,
    // lies on top of it.
    _text->setFixedSize(kWidth, kHeight);

    _close = new QPushButton(QIcon(PlatformPaths::programPath(QStringLiteral("images/error.png"))), QString(), this);
    _close->setStyleSheet(
        QStringLiteral("outline:0px;border:none;background-color:rgba(110,110,110,0)"));
    _close->move(500, 0);
    _close->setFixedSize(60, 60);
    _close->setIconSize(QSize(40, 40));
    // Emits sigHideWidget before hiding. The button is the connection's context, so the connection
    // ends when the button does.
    connect(_close, &QPushButton::clicked, _close, [this] {
        emit sigHideWidget();
        hide();
    });

    setFixedSize(kWidth, kHeight);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // A sheet with no selector also reaches the children; the close button's own sheet keeps it
    // borderless.
    setStyleSheet(QStringLiteral("outline:0px; border:2px solid #00BCD4"));
}

GridWidget::GridWidget(QWidget* parent)
    : QWidget(parent)
{
    // Every tool is a square ColorButton whose icon fills it.
    const auto tool = [this](const char* picture) {
        auto* button = new ColorButton(QString(), this, 3);
        button->setIcon(QIcon(PlatformPaths::programPath(QString::fromLatin1(picture))));
        button->setIconSize(QSize(kButtonSize, kButtonSize));
        button->setFixedSize(kButtonSize, kButtonSize);
        return button;
    };
    ColorButton* grid = tool("images/GridShowhide.png");
    // The grid button toggles, and the three zoom buttons show only while it is checked.
    grid->setCheckable(true);
    grid->setChecked(false);
    ColorButton* zoomOut = tool("images/ReductionScale.png");
    ColorButton* actual = tool("images/Origin.png");
    ColorButton* zoomIn = tool("images/EnlargeScale.png");
    const QList<ColorButton*> zoom = {zoomOut, actual, zoomIn};
    for (ColorButton* button : zoom)
        button->hide();

    // Zoom steps are sent as -1, 0 and +1 for the out, actual-size and in buttons.
    connect(zoomOut, &QPushButton::clicked, this, [this] { emit sigGridChange(-1); });
    connect(actual, &QPushButton::clicked, this, [this] { emit sigGridChange(0); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { emit sigGridChange(1); });
    connect(grid, &QPushButton::toggled, this, [this, zoom](bool checked) {
        for (ColorButton* button : zoom)
            button->setVisible(checked);
        _gridShown = checked;
    });
    // setChecked(false) fires toggled only when the button was checked, so the zoom buttons and
    // _gridShown are also reset here for the case where it was already unchecked.
    connect(this, &GridWidget::sigReset, this, [this, grid, zoom] {
        for (ColorButton* button : zoom)
            button->hide();
        grid->setChecked(false);
        _gridShown = false;
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addWidget(zoomOut);
    layout->addWidget(actual);
    layout->addWidget(zoomIn);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    // The column takes its size hint, so hiding the zoom buttons shrinks it down to the grid
    // button.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void GridWidget::reset()
{
    emit sigReset();
}

void GridWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding the column returns it to the unchecked state, so it reopens with the zoom buttons
    // hidden.
    emit sigReset();
}

FloatSlider::FloatSlider(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);

    _label = new QLabel(QStringLiteral("0.00"), this);
    _label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _label->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;}"));
    layout->addWidget(_label, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    _button = new QPushButton(this);
    _button->setFixedWidth(kButtonWidth);
    _button->setFixedHeight(kButtonHeight);
    // The icon is as large as the button; setButtonIcon scales each picture to that size, ignoring
    // its aspect ratio.
    _button->setIconSize(_button->size());
    setButtonIcon(PlatformPaths::programPath(QStringLiteral("images/hide.png")));
    // Toggles the slider's visibility. The icon shows hide.png while the slider is visible and
    // show.png while it is hidden.
    connect(_button, &QPushButton::clicked, this, [this] {
        _slider->setHidden(!_slider->isHidden());
        setButtonIcon(_slider->isHidden() ? PlatformPaths::programPath(QStringLiteral("images/show.png"))
                                          : PlatformPaths::programPath(QStringLiteral("images/hide.png")));
    });
    layout->addWidget(_button, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setRange(0, 100);
    _slider->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(_slider, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addStretch(0);
    layout->setContentsMargins(0, 0, 0, 0);

    setStyleSheet(QLatin1String(kFloatSliderSheet));
    connect(_slider, &QSlider::valueChanged, this, &FloatSlider::updateLabel);

    _timer = new QTimer(this);
    // One-shot: each slider move restarts it, so the value falls back only after kFallBackMs with
    // no movement.
    _timer->setSingleShot(true);
    _timer->setInterval(kFallBackMs);
    connect(_timer, &QTimer::timeout, this, &FloatSlider::setToMinValue);
}

void FloatSlider::setButtonIcon(const QString& picture)
{
    _button->setIcon(QIcon(QPixmap(picture).scaled(_button->size(), Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation)));
}

void FloatSlider::setValue(float value)
{
    // When the position changes, this emits valueChanged, so updateLabel also emits updateValue
    // and restarts the fall-back timer. The lines after it then put the exact value back into the
    // label and _value, because the slider holds only int(value * _scale).
    _slider->setValue(int(value * _scale));
    _label->setText(QString::number(value, 'f', 2));
    _value = value;
}

// Runs on every slider change, whether made by hand or by setValue.
void FloatSlider::updateLabel(int position)
{
    _value = position / _scale;
    _label->setText(QString::number(_value, 'f', 2));
    _timer->start();
    emit updateValue(_value);
}

void FloatSlider::setToMinValue()
{
    // Going to the minimum moves the slider, which restarts the timer through updateLabel. Its
    // next timeout finds the slider already at the minimum, so valueChanged stays silent and the
    // timer stops.
    setValue(_slider->minimum() / _scale);
}

void FloatSlider::startTimer()
{
    // Starts the fall-back countdown without moving the slider.
    _timer->start();
}

void FloatSlider::showEvent(QShowEvent* event)
{
    // Sized at each show from the widths at that moment: the slider gets what the label, the
    // button and 10 pixels leave, and the full height of the widget.
    _slider->setFixedWidth(width() - _label->width() - _button->width() - 10);
    _slider->setFixedHeight(height());
    QWidget::showEvent(event);
}
