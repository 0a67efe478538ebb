/*
 * A frameless dialog frame with a title bar, an OK button that accepts at the press, a content
 * area below and mouse dragging when enabled. It also has helpers that apply the shared sheets to
 * buttons, line edits, combo boxes and whole widgets. C_Type_COM builds sheets for buttons, line
 * edits, progress bars and sliders, either from explicit colours or from one of the four schemes
 * in kSchemes. The sheet tables are arrays of rule strings that joined() concatenates in order.
 * Scheme lookups go through schemeOf(), which turns an out-of-range colour into nullptr, so the
 * scheme setters then leave the widget as it was.
 */
#include "ccomp_dialogframe.h"

#include <QtCore/QDebug>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// One rule per entry; joined() concatenates them in this order into a single sheet.
const char* const kDefaultSheet[] = {
    "QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}",
    "QTabWidget::pane{border: 1px solid #BDBDBD;background-color:#616161;}",
    "QTabWidget::tab-bar{alignment:left;top:1px;}",
    "QTabBar::tab{color:white;border: 1px solid #BDBDBD;padding-left: 10px;padding-right: 10px;}",
    "QTabBar::tab:selected{height:50px;width:110px;color:white;font-size:26px;"
    "background-color:#616161;border: 1px solid #BDBDBD;border-bottom: 1px solid #616161;}",
    "QTabBar::tab:!selected{height:40px;width:110px;font-size:22px;top:10px;"
    "background-color: rgb(110, 110, 110);}",
    "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;}",
    "QLabel{color:white;font-size:26px;}",
    "QRadioButton,QCheckBox{color:white;font-size:26px;}",
    "QRadioButton::indicator{width:32px;height:32px;}",
    "QCheckBox::indicator{width:32px;height:32px;}",
    "QRadioButton::indicator::unchecked {image: url(:/img/Resources/RadioBox1.png);}",
    "QRadioButton::indicator::checked {image: url(:/img/Resources/RadioBox2.png);}",
    "QCheckBox::indicator::unchecked {image: url(./images/CheckBox1.png);}",
    "QCheckBox::indicator::checked {image: url(./images/CheckBox2.png);}",
    "QListWidget{font-size:22px;color:white;background-color:#616161;"
    "alternate-background-color:#757575;border:1px solid #BDBDBD;}",
    "QScrollArea{background-color:rgb(80,80,80);}",
    "QLineEdit{color:white;font-size:20px;padding:0px 5px 0px 5px;border: 1px solid #959595;"
    "height:32px;}",
    "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}",
    "QLineEdit:focus{background:white;color:black;}",
};

// Applied by setStyleCombobox(); the ::item rules style the popup's entries.
const char* const kComboSheet[] = {
    "QComboBox {color:white;font-size:22px;height:40px;border:1px solid #BDBDBD;"
    "background-color:#607D8B;combobox-popup:0;}",
    "QComboBox::drop-down{width:40px;height:40px;border-style:none;}",
    "QComboBox::down-arrow{width:30px;height:30px;image:url(:/img/Resources/RightTriangle.png);}",
    "QComboBox::down-arrow:open{image: url(:/img/Resources/DownTriangle.png);}",
    "QComboBox QAbstractItemView::item {outline:0px;color:black;min-height:45px;height:40px;"
    "background-color:white;}",
    "QComboBox QAbstractItemView::item:focus {color:white;min-height:50px;height:40px;"
    "background-color:#607D8B;}",
};

// Returned by C_Type_COM::getSlider(): a flat widget background and a vertical scroll bar with a
// rounded handle.
const char* const kScrollSheet[] = {
    "QWidget{background-color:rgb(110,110,110);border:0px;}",
    "QScrollBar:vertical{background:#FFFFFF;padding-top:0px;padding-bottom:0px;"
    "padding-left:0px;padding-right:0px;solid #d7d7d7;border-radius:7px;}",
    "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}",
    "QScrollBar::handle:vertical:hover{background:#949494;}",
    "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;"
    "subcontrol-origin:margin;}",
    "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;"
    "subcontrol-origin:margin;}",
    "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}",
};

// N comes from the array type, so each table is walked whole without a terminator. Entries are
// read as Latin-1 and hold only ASCII rules.
template <size_t N>
QString joined(const char* const (&rules)[N])
{
    QString sheet;
    for (const char* rule : rules)
        sheet += QString::fromLatin1(rule);
    return sheet;
}

// One colour scheme: background and text colours for a button's normal, hover and pressed states,
// the line-edit focus colour in main, and the slider fill and handle colour in slider.
struct Scheme
{
    const char* normalBg;
    const char* normalText;
    const char* hoverBg;
    const char* hoverText;
    const char* pressedBg;
    const char* pressedText;
    const char* main;
    const char* slider;
};

// Indexed by the C_Color value passed to the scheme setters, 0 to 3.
const Scheme kSchemes[] = {
    {"#323232", "#FFFFFF", "#323232", "#FFFFFF", "#C8934A", "#FFFFFF", "#34495E", "#191532"},
    {"#1ABC9C", "#E6F8F5", "#2EE1C1", "#FFFFFF", "#16A086", "#A7EEE6", "#1ABC9C", "#1ABC9C"},
    {"#3498DB", "#FFFFFF", "#5DACE4", "#E5FEFF", "#2483C7", "#A0DAFB", "#3498DB", "#3498DB"},
    {"#E74C3C", "#FFFFFF", "#EC7064", "#FFF5E7", "#DC2D1A", "#F5A996", "#E74C3C", "#E74C3C"},
};

const Scheme* schemeOf(int color)
{
    // The bound comes from the array size: with four schemes, 4 or -1 gives nullptr.
    if (color < 0 || color >= int(sizeof(kSchemes) / sizeof(kSchemes[0])))
        return nullptr;
    return &kSchemes[color];
}

}  // namespace

CComp_DialogFrame::CComp_DialogFrame(QString const& title, QWidget* parent)
    : QDialog(parent)
{
    // Each frame logs its title when constructed.
    qInfo() << "open dialog:" << title;

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(kTitleHeight);
    titleBar->setStyleSheet(
        QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));

    _titleLabel = new QLabel(titleBar);
    _titleLabel->setFixedHeight(kTitleHeight);
    _titleLabel->setText(title);

    auto* okBtn = new QPushButton(tr("确定"), titleBar);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setFixedSize(100, 50);
    okBtn->setStyleSheet(QStringLiteral(
        "outline:0px;border:none;font-size:32px;color:white;background-color:#8BC34A;"));
    // At the press, not the release: a touch that slides off still confirms.
    connect(okBtn, &QPushButton::pressed, this, &CComp_DialogFrame::acceptDialog);

    // Label, stretch, OK button: the stretch pushes the button to the right edge, and
    // addTitleWgt() inserts widgets in front of it.
    _titleLayout = new QHBoxLayout;
    _titleLayout->addWidget(_titleLabel);
    _titleLayout->addStretch();
    _titleLayout->addWidget(okBtn);
    _titleLayout->setContentsMargins(8, 0, 8, 0);
    titleBar->setLayout(_titleLayout);

    _content = new QWidget(this);

    auto* layout = new QVBoxLayout;
    layout->addWidget(titleBar);
    layout->addWidget(_content);
    layout->setSpacing(5);
    // No margins except 5 pixels at the bottom, so the content ends 5 pixels above the dialog's
    // lower edge.
    layout->setContentsMargins(0, 0, 0, 5);
    setLayout(layout);

    setMinimumSize(kMinWidth, kMinHeight);
    // No window-type bits: without a parent a frameless window, with one a
    // panel inside the parent.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

void CComp_DialogFrame::acceptDialog()
{
    // Slot for the OK button's press; accept() makes exec() return 1.
    accept();
}

void CComp_DialogFrame::setTitleText(QString text)
{
    _titleLabel->setText(text);
    update();
}

void CComp_DialogFrame::addTitleWgt(QWidget* widget)
{
    // count()-1 is the OK button's index, so each new widget goes right before it. With label,
    // stretch and OK (count 3), the first widget goes to 2 and the next to 3, keeping call order
    // from left to right.
    _titleLayout->insertWidget(_titleLayout->count() - 1, widget);
}

void CComp_DialogFrame::mousePressEvent(QMouseEvent* event)
{
    // Records where the press happened, both on screen and inside the dialog; mouseMoveEvent uses
    // both while a drag is on.
    _pressed = true;
    const QPoint screen = event->screenPos().toPoint();
    _lastScreenX = screen.x();
    _lastScreenY = screen.y();
    const QPoint local = event->localPos().toPoint();
    _pressX = local.x();
    _pressY = local.y();
    QDialog::mousePressEvent(event);
}

void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* event)
{
    // Moves only while a button is held since the press and dragging is enabled; the last screen
    // position is updated on each such move.
    if (_dragEnabled && _pressed) {
        const QPoint s = event->screenPos().toPoint();
        move(s.x() - _pressX + (s.x() - _lastScreenX), s.y() - _pressY + (s.y() - _lastScreenY));
        _lastScreenX = s.x();
        _lastScreenY = s.y();
    }
    // The base handler runs whether or not the dialog moved.
    QDialog::mouseMoveEvent(event);
}

void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends any drag; moves after the release leave the dialog where it is.
    _pressed = false;
    QDialog::mouseReleaseEvent(event);
}

void CComp_DialogFrame::setStylePushButton(QPushButton* button, QString const& color,
                                           int fontSize, QString const& extra)
{
    // %1 is the background and %2 the font size: colour #00BCD4 with 32 gives 32 pixel white text
    // on that colour, and a fixed colour while pressed. extra comes last, so its rules win over
    // earlier ones of equal weight.
    button->setStyleSheet(
        QStringLiteral("QPushButton{outline:0px;border:none;font-size:%2px;color:white;"
                       "background-color:%1;}QPushButton:pressed{color:#ffffff;"
                       "background:#f1c232;}")
            .arg(color)
            .arg(fontSize)
        + extra);
}

void CComp_DialogFrame::setStyleLineEdit(QLineEdit* edit, QString const& extra)
{
    // The same fixed rules go on every edit; extra is appended after them and can override them.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit{color:white;font-size:20px;border: 1px solid #959595;"
                       "height:32px;}QLineEdit:!focus{border: 1px solid #959595;"
                       "background:transparent;color:white;}QLineEdit:focus{background:white;"
                       "color:black;}")
        + extra);
}

void CComp_DialogFrame::setStyleCombobox(QComboBox* combo, QStyledItemDelegate* delegate,
                                         QString const& extra)
{
    // The styled delegate lets the sheet's ::item rules take effect on the popup entries.
    combo->setItemDelegate(delegate);
    combo->setStyleSheet(joined(kComboSheet) + extra);
}

void CComp_DialogFrame::setDefaultWgt(QWidget* widget, QString const& extra)
{
    // The whole default sheet goes on the widget, so it also styles the widget's children; extra
    // is appended after it.
    widget->setStyleSheet(joined(kDefaultSheet) + extra);
}

C_Type_COM::C_Type_COM(QWidget* parent)
    : QWidget(parent)
{
}

void C_Type_COM::initForm()
{
}

void C_Type_COM::setBtnQss(QPushButton* button, QString normalBg, QString normalText,
                           QString hoverBg, QString hoverText, QString pressedBg,
                           QString pressedText)
{
    // NoFocus keeps a clicked button from taking the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    // The two-argument arg() fills %1 with its first string and %2 with its second: text colour
    // first, then background.
    button->setStyleSheet(
        QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:%1;"
                       "background:%2;}")
            .arg(normalText, normalBg)
        + QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText, hoverBg)
        + QStringLiteral("QPushButton:pressed{color:%1;background:%2;}")
              .arg(pressedText, pressedBg));
}

void C_Type_COM::setBtnQss(QPushButton* button, C_Color color)
{
    // An out-of-range colour leaves the button's sheet as it was.
    const Scheme* s = schemeOf(color);
    if (!s)
        return;
    setBtnQss(button, QLatin1String(s->normalBg), QLatin1String(s->normalText),
              QLatin1String(s->hoverBg), QLatin1String(s->hoverText),
              QLatin1String(s->pressedBg), QLatin1String(s->pressedText));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, QString borderColor, QString focusColor)
{
    edit->setStyleSheet(
        QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;"
                       "border:2px solid %1;}")
            .arg(borderColor)
        + QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(focusColor));
}

void C_Type_COM::setTxtQss(QLineEdit* edit, C_Color color)
{
    const Scheme* s = schemeOf(color);
    if (!s)
        return;
    // The unfocused border is the same for every scheme; only the focus border takes the scheme's
    // main colour.
    setTxtQss(edit, QStringLiteral("#DCE4EC"), QLatin1String(s->main));
}

void C_Type_COM::setBarQss(QProgressBar* bar, QString barColor, QString chunkColor)
{
    // arg(barColor) fills both %1 places, then the two arg(8) calls fill %2 and %3: an 8 pixel bar
    // with 8 pixel rounding. The chunk gets the same 8 pixel rounding.
    bar->setStyleSheet(
        QStringLiteral("QProgressBar{font:9pt;height:%2px;background:%1;border-radius:%3px;"
                       "text-align:center;border:1px solid %1;}")
            .arg(barColor)
            .arg(8)
            .arg(8)
        + QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}")
              .arg(chunkColor)
              .arg(8));
}

void C_Type_COM::setBarQss(QProgressBar*, C_Color)
{
    // No scheme has a bar style.
}

void C_Type_COM::setSliderQss(QSlider* slider, QString grooveColor, QString fillColor,
                              QString handleColor)
{
    // Groove and add-page share grooveColor, 14 pixels high with 4 pixel rounding; the sub-page
    // takes fillColor. The handle is 16 wide, reaches 3 pixels past the groove above and below, is
    // rounded by 6 and has a radial white centre going to handleColor. The two fixed rules after
    // these are added for every call.
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:%2px;"
                       "border-radius:%3px;background:%1;}")
            .arg(grooveColor)
            .arg(14)
            .arg(4)
        + QStringLiteral("QSlider::sub-page:horizontal{height:%2px;border-radius:%3px;"
                         "background:%1;}")
              .arg(fillColor)
              .arg(14)
              .arg(4)
        + QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;"
                         "margin-bottom:-%3px;border-radius:%4px;background:qradialgradient("
                         "spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,"
                         "stop:0.8 %1);}")
              .arg(handleColor)
              .arg(16)
              .arg(3)
              .arg(6)
        + QStringLiteral("QSlider {background:rgb(170,170,170);margin:5px;padding:2px;"
                         "height:10px;border-radius:4px}")
        + QStringLiteral("QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, "
                         "x1:0, y1:0, x2:1, y2:0, stop:1 rgba(50,50,50, 255), stop:0 blue)}"));
}

void C_Type_COM::setSliderQss(QSlider* slider, C_Color color)
{
    // An out-of-range colour leaves the slider as it was.
    const Scheme* s = schemeOf(color);
    if (!s)
        return;
    // Fill and handle both take the scheme's slider colour, over a fixed groove colour.
    setSliderQss(slider, QStringLiteral("#FFFBF0"), QLatin1String(s->slider),
                 QLatin1String(s->slider));
}

QString C_Type_COM::getSlider()
{
    // Builds the string anew from kScrollSheet on each call; nothing is applied to a widget here.
    return joined(kScrollSheet);
}
