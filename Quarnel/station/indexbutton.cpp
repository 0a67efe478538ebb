/*
 * Builds the auto-hiding panel of command buttons at the right edge of the main window. Most
 * clicks go straight to ZoReDavoro slots. The statistics and temperature-chart buttons instead
 * call openers handed in after construction. Captions go through fittext, so each language's text
 * is shrunk or broken rather than cut off. ShowHide sets which buttons show from the live gpWPara
 * and isShown. showEvent starts a single-shot timer whose timeout folds the panel away, and the
 * logo click toggles it. The constructor ends with Reset, so the panel starts hidden with its
 * combo box filled.
 */
#include "indexbutton.h"

#include <algorithm>
#include <utility>

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QShowEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include "colorbutton.h"
#include "fittext.h"
#include "globals.h"
#include "platformpaths.h"
#include "textrows.h"
#include "wizardpara.h"
#include "zoredavoro.h"

namespace {

constexpr int kButtonStyle = 3;
constexpr int kCaptionInset = 4;

// Text rows of the captions.
constexpr int kRowReturn = 126;          // "多屏显示"
constexpr int kRowReTrain = 129;         // "重新取样"
constexpr int kRowAdjustArea = 130;      // "区域设置"
constexpr int kRowStatistics = 541;      // "生产统计"
constexpr int kRowManualTrig1 = 132;     // "抓拍模腔"
constexpr int kRowManualTrig0 = 131;     // "抓拍成品"

constexpr int kComboPixelsSides = 20;
constexpr int kComboPixels = 25;

const char kLogoSheet[] = "QPushButton {    border: none;    outline: none;    background: transparent;}";

QString logoPath()
{
    const QString png = PlatformPaths::programPath(QStringLiteral("images/logo2.png"));
    // The bmp path is used without checking that it exists. A missing file gives a null pixmap,
    // and the logo button then stays without an icon.
    return QFileInfo::exists(png) ? png : PlatformPaths::programPath(QStringLiteral("images/logo2.bmp"));
}

}  // namespace

IndexButton::IndexButton(ZoReDavoro* window)
    : QWidget(window)
{
    isShown = false;
    logoHeight = kLogoHeight;

    btnLogo = new QPushButton(this);
    btnLogo->setFixedSize(kWidth, logoHeight);
    btnLogo->setStyleSheet(QLatin1String(kLogoSheet));
    const QPixmap logo(logoPath());
    if (!logo.isNull()) {
        // The logo is stretched to the button's exact size, ignoring its aspect ratio.
        btnLogo->setIcon(QIcon(logo.scaled(kWidth, logoHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        btnLogo->setIconSize(QSize(kWidth, logoHeight));
    }
    connect(btnLogo, &QPushButton::clicked, this, [this] {
        isShown = !isShown;
        ShowHide(1);
    });

    btnReturn = makeButton(lanStr(kRowReturn));
    btnStartStop = makeButton(window->startStopCaption);
    btnSystemPara = makeButton(lanStr(textrow::kSystemParameters));
    btnReTrain = makeButton(lanStr(kRowReTrain));
    btnAdjustArea = makeButton(lanStr(kRowAdjustArea));
    btnStatistics = makeButton(lanStr(kRowStatistics));
    btnTempChart = makeButton(tr("温度波形图"));
    btnManualTrig1 = makeButton(lanStr(kRowManualTrig1));
    btnManualTrig0 = makeButton(lanStr(kRowManualTrig0));
    btnMultiTrig = makeButton(tr("抓拍"), kMultiTrigWidth);
    cmbTrigDetect = new ComboBox(this);
    cmbTrigDetect->setFixedSize(kComboWidth, kButtonHeight);
    cmbTrigDetect->setItemHeight(kComboItemHeight);
    // The caption is set by setBtnText_CaptureMode below, once the other widgets exist.
    btnCaptureMode = makeButton(QString());
    // Named for whoever looks at the screen's widgets (tests, style sheets).
    const std::pair<QWidget*, const char*> names[] = {
        {btnLogo, "btnLogo"},           {btnReturn, "btnReturn"},         {btnStartStop, "btnStartStop"},
        {btnSystemPara, "btnSystemPara"}, {btnReTrain, "btnReTrain"},     {btnAdjustArea, "btnAdjustArea"},
        {btnStatistics, "btnStatistics"}, {btnTempChart, "btnTempChart"}, {btnManualTrig1, "btnManualTrig1"},
        {btnManualTrig0, "btnManualTrig0"}, {btnMultiTrig, "btnMultiTrig"}, {cmbTrigDetect, "cmbTrigDetect"},
        {btnCaptureMode, "btnCaptureMode"},
    };
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    connect(btnReturn, &QAbstractButton::clicked, window, &ZoReDavoro::SlotReturn);
    connect(btnStartStop, &QAbstractButton::clicked, window, &ZoReDavoro::SlotStartStop);
    connect(btnSystemPara, &QAbstractButton::clicked, window, &ZoReDavoro::SlotSystemPara);
    connect(btnReTrain, &QAbstractButton::clicked, window, &ZoReDavoro::SlotReTrain);
    connect(btnAdjustArea, &QAbstractButton::clicked, window, &ZoReDavoro::SlotAdjustArea);
    connect(btnStatistics, &QAbstractButton::clicked, this, [this] {
        if (_openStatistics)
            _openStatistics();
    });
    connect(btnTempChart, &QAbstractButton::clicked, this, [this] {
        if (_openTempChart)
            _openTempChart();
    });
    connect(btnManualTrig1, &QAbstractButton::clicked, window, &ZoReDavoro::SlotManualTrig1);
    connect(btnManualTrig0, &QAbstractButton::clicked, window, &ZoReDavoro::SlotManualTrig0);
    connect(btnMultiTrig, &QAbstractButton::clicked, window, &ZoReDavoro::SlotMuliManualTrig);
    connect(btnCaptureMode, &QAbstractButton::clicked, window, &ZoReDavoro::CameraChangeTrig);

    auto* trigRow = new QHBoxLayout;
    // The multi-shot button and the combo box share one row with a single pixel between them.
    trigRow->setSpacing(1);
    trigRow->setContentsMargins(0, 0, 0, 0);
    trigRow->addWidget(btnMultiTrig);
    trigRow->addWidget(cmbTrigDetect);

    setBtnText_CaptureMode(QString());

    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(kHideMs);
    connect(hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(kSpacing);
    column->setContentsMargins(0, 0, 0, kBottomMargin);
    for (QWidget* w : {static_cast<QWidget*>(btnLogo), static_cast<QWidget*>(btnReturn),
                       static_cast<QWidget*>(btnStartStop), static_cast<QWidget*>(btnSystemPara),
                       static_cast<QWidget*>(btnReTrain), static_cast<QWidget*>(btnAdjustArea),
                       static_cast<QWidget*>(btnStatistics), static_cast<QWidget*>(btnTempChart),
                       static_cast<QWidget*>(btnManualTrig1), static_cast<QWidget*>(btnManualTrig0)})
        column->addWidget(w);
    column->addLayout(trigRow);
    // The stretch pushes the capture-mode button to the bottom of the column, above the bottom
    // margin.
    column->addStretch();
    column->addWidget(btnCaptureMode);

    // The panel spans the full height at the right edge, ending at gShowW.
    setGeometry(gShowW - kWidth, 0, kWidth, gShowH);

    Reset();
}

ColorButton* IndexButton::makeButton(const QString& caption, int width)
{
    auto* button = new ColorButton(QString(), this, kButtonStyle);
    button->setFixedSize(width, kButtonHeight);
    setCaption(button, caption);
    return button;
}

void IndexButton::setCaption(ColorButton* button, const QString& caption)
{
    // Each caption starts at the button style's own font size and goes no smaller than
    // kMinCaptionPixels.
    fittext::fitButtonCaption(button, caption, ColorButton::fontPixelSize(kButtonStyle), kMinCaptionPixels,
                              kCaptionInset);
}

void IndexButton::fitComboFont()
{
    QFont font = cmbTrigDetect->font();
    // Two-sided setups start from a smaller size than other setups.
    font.setPixelSize(gpWPara->twoSided() ? kComboPixelsSides : kComboPixels);

    QStyleOptionComboBox option;
    option.initFrom(cmbTrigDetect);
    option.editable = false;
    option.frame = cmbTrigDetect->hasFrame();
    option.subControls = QStyle::SC_All;
    // The text box is the combo box's edit field as its style places it, the area where the
    // current item is drawn.
    const QRect box = cmbTrigDetect->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, cmbTrigDetect);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    int pixels = font.pixelSize();
    // The size carries from item to item, so the result is the smallest size any item needs. For
    // example, with a start of 25, an item fitting at 22 and a later one at 19, the font ends at
    // 19. An item that fits at no size drops the size to kMinCaptionPixels. An empty combo box
    // keeps the start size.
    for (int i = 0; i < cmbTrigDetect->count(); ++i) {
        QFont item = font;
        item.setPixelSize(pixels);
        pixels = fittext::fit(item, box, flags, cmbTrigDetect->itemText(i), kMinCaptionPixels, false).font.pixelSize();
    }
    font.setPixelSize(pixels);
    cmbTrigDetect->setFont(font);
    // The popup list gets the same font, so its items read like the closed box.
    cmbTrigDetect->view()->setFont(font);
}

void IndexButton::ShowHide(int mode)
{
    const WizardPara& p = *gpWPara;
    bool v = true;
    if (mode == 0) {
        // Mode 0 leaves v true, so the core buttons are marked visible for the next time the panel
        // shows, while the panel itself is hidden.
        hide();
    } else if (mode == 1) {
        v = isShown;
        setVisible(v);
    }
    for (QWidget* button : {btnReTrain, btnStartStop, btnAdjustArea, btnSystemPara, btnReturn})
        button->setVisible(v);
    const int fun = p.sysFun;
    const bool manual = p.isShowManTrig != 0;
    // With sysFun 0 the single snapshot buttons show, and the first also needs isUse0. Any other
    // sysFun shows the multi-shot button and the detector choice instead. Both cases also need
    // isShowManTrig.
    btnManualTrig0->setVisible(manual && fun == 0 && p.isUse0 != 0);
    btnManualTrig1->setVisible(manual && fun == 0);
    cmbTrigDetect->setVisible(manual && fun != 0);
    btnMultiTrig->setVisible(manual && fun != 0);
    btnCaptureMode->setVisible(p.isShowCaptureMode != 0 && v);
    // Statistics and the temperature chart follow only their parameters, not v.
    btnStatistics->setVisible(p.isUseStatistics != 0);
    btnTempChart->setVisible(p.isUseTemperatureWave != 0);
}

void IndexButton::SlotShowHideTimeout()
{
    isShown = false;
    ShowHide(1);
}

void IndexButton::checkShowHide()
{
    if (isShown)
        return;
    isShown = true;
    ShowHide(1);
}

void IndexButton::Reset()
{
    ShowHide(0);
    ResetComboChooseManualTrig();
}

void IndexButton::ResetComboChooseManualTrig()
{
    cmbTrigDetect->clear();
    const WizardPara& p = *gpWPara;
    // Only the rows of the names: a count out of range shows no other text.
    const int count = p.twoSided() ? gDNum : p.sysFun == 3 ? p.detectNum : 0;
    // The list stops at the first detector without a name row.
    for (int i = 0; i < count && p.detectNameRow(i) >= 0; ++i)
        cmbTrigDetect->addItem(lanStr(p.detectNameRow(i)));
    fitComboFont();
}

int IndexButton::CurChooseTrig() const
{
    return cmbTrigDetect->currentIndex();
}

void IndexButton::setBtnText_CaptureMode(QString)
{
    setCaption(btnCaptureMode, gpWPara->sysUsage == 1 ? tr("连续采集") : tr("外部触发"));
}

void IndexButton::showStartStopCaption(const QString& caption)
{
    setCaption(btnStartStop, caption);
}

void IndexButton::setStatisticsOpener(std::function<void()> open)
{
    _openStatistics = std::move(open);
}

void IndexButton::setTempChartOpener(std::function<void()> open)
{
    _openTempChart = std::move(open);
}

void IndexButton::showEvent(QShowEvent* event)
{
    isShown = true;
    ShowHide(1);
    // Each show restarts the single-shot timer, so the panel folds kHideMs after its latest show.
    hideTimer->start();
    QWidget::showEvent(event);
}
