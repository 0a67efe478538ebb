/*
 * Floating parameter panel of the camera view for the ROI selected in the detection being edited,
 * plus a fixed bottom row of fine-move buttons. Every control is a child widget of the view, and
 * every edit is written into the backup singleton pSingletonBak. Each ROI has a function number
 * and four int parameters; sliderSpec says which parameter and which packed field of it each
 * slider edits, and roiparam::read and write unpack and pack those fields. refresh must run after
 * any change of selection, function or object: it sets visibility, places the panel beside the
 * shape and reloads the sliders with signals blocked, after which the slots write operator changes
 * back and rerun the recogniser's test.
 */
#include "roiparapanel.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <QtCore/QLoggingCategory>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>

#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "globals.h"
#include "miscfunc.h"
#include "prompthook.h"
#include "roieditorapi.h"
#include "slider.h"
#include "viewwindowapi.h"
#include "wizardpara.h"

// In this file the category serves only the debug line SlotChangeFunc writes when no function
// switch is on.
Q_LOGGING_CATEGORY(lcRoiPanel, "quarnel.camera.panel")

namespace {

// Every ColorButton the panel creates gets this same style argument.
constexpr int kButtonStyle = 3;

// Fixed bottom row of the fine-move buttons, inclusive x ranges.
constexpr int kBottomTopOffset = 80;  // top = gShowH - 80
// Inclusive: a button starting at gShowH - 80 and 75 pixels high ends on row gShowH - 6.
constexpr int kBottomHeight = 75;     // to gShowH - 6
struct Span
{
    int left;
    int right;
    // Both ends count, so kSyncRoiX covers 350 to 529 and is 180 pixels wide.
    int width() const { return right - left + 1; }
};
// Neighbouring buttons leave ten free pixels between them, e.g. 530 to 539.
constexpr Span kSyncRoiX{350, 529};
constexpr Span kSyncParamX{540, 719};
constexpr Span kMoveX{730, 889};
constexpr Span kMoveTX{900, 1059};
constexpr Span kMoveBX{1070, 1229};
constexpr Span kMoveLX{1240, 1399};
constexpr Span kMoveRX{1410, 1569};
constexpr Span kMoveAllX{1580, 1759};

// The floating part: slider rows and the button row under them.
constexpr int kPanelLeft = 400;
// For a gShowW of 1920 the sliders run from x 400 to 1384, 985 pixels wide.
constexpr int kSliderRight = 424;  // plus gShowW / 2
constexpr int kRowHeight = 45;
// Rows are 45 high and start 50 apart, leaving 5 pixels between sliders.
constexpr int kRowStep = 50;
constexpr int kRowsPitch = 51;     // panel height per row, L = 51 x (k + 2)
constexpr int kGap = 20;
constexpr int kAboveMargin = 40;
constexpr int kBottomReserve = 70;
// Value of gLan that selects the japanese column of each RowPlace.
constexpr int kJapanese = 3;

// Button row, inclusive x ranges for other languages and for Japanese.
struct RowPlace
{
    Span other;
    Span japanese;
};
// The Japanese row widens the parameter-page and next-ROI buttons by 60 pixels each, so the output
// combo shifts right by 60 and every button after next-ROI by 120.
constexpr RowPlace kLabelFuncX{{400, 479}, {400, 479}};
constexpr RowPlace kChangeFuncX{{483, 602}, {483, 602}};
constexpr RowPlace kParaShowX{{606, 725}, {606, 785}};
constexpr RowPlace kOutNX{{729, 793}, {789, 853}};
constexpr RowPlace kNextRoiX{{797, 916}, {857, 1036}};
constexpr RowPlace kObjectX{{920, 1009}, {1040, 1129}};
constexpr RowPlace kAdd10X{{1013, 1102}, {1133, 1222}};
constexpr RowPlace kAdd1X{{1106, 1195}, {1226, 1315}};
constexpr RowPlace kSub1X{{1199, 1288}, {1319, 1408}};
constexpr RowPlace kSub10X{{1292, 1381}, {1412, 1501}};

constexpr int kLabelFontPixels = 30;
constexpr int kComboFontPixels = 20;
constexpr int kComboItemHeight = 50;
// The combo offers N1 to N4; its index 0 to 3 is what SlotOutN stores as the ROI's output.
constexpr int kOutputs = 4;

// Text rows.
constexpr int kRowFunc = 2;
constexpr int kRowParaShow = 3;
constexpr int kRowNextRoi = 4;
constexpr int kRowMoveT = 5;
constexpr int kRowMoveB = 6;
constexpr int kRowMoveL = 7;
constexpr int kRowMoveR = 8;
constexpr int kRowHideSettings = 12;
constexpr int kRowOuterRadius = 26;
constexpr int kRowCentre = 27;
constexpr int kRowInnerRadius = 28;
constexpr int kRowBottomRight = 29;
constexpr int kRowTopLeft = 30;
constexpr int kRowVertex = 31;

// Unused sliders show their whole parameter over a range nobody sees.
constexpr int kUnusedMax = 999999;

// Step s of SlotSize: display move of a point, and radius change.
constexpr int kStepDx[] = {0, -1, 0, 1};
// Index s matches SlotAdd10, SlotAdd1, SlotSub1 and SlotSub10 in that order: step 0 moves a point
// up one pixel, 1 left, 2 down, 3 right, while a radius changes by +10, +1, -1 or -10, as the
// labels set by refresh show.
constexpr int kStepDy[] = {-1, 0, 1, 0};
constexpr int kStepRadius[] = {10, 1, -1, -10};

// Going through uint32 makes the masks and shifts of roiparam act on the bit pattern, negative
// parameters included.
std::uint32_t bits(int value)
{
    return static_cast<std::uint32_t>(value);
}

int fromBits(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

// The function switch of the live parameters.
bool functionSwitch(int func)
{
    // A missing live set, or a number outside 0 to 11, reads as switched off.
    const WizardPara* p = gpWPara;
    if (!p)
        return false;
    switch (func) {
    case 0: return p->isUseTempMatch != 0;
    case 1: return p->isUseThreshold != 0;
    case 2: return p->isUseIngore != 0;
    case 3: return p->isUseFindShape != 0;
    case 4: return p->isUseBlackArea != 0;
    case 5: return p->isUseWhiteArea != 0;
    case 6: return p->isUseSURF != 0;
    case 7: return p->isUseWhiteNumber != 0;
    case 8: return p->isUseBlackNumber != 0;
    case 9: return p->isUseColorSpot != 0;
    case 10: return p->isUseAiDiff != 0;
    case 11: return p->isUseTemperature != 0;
    default: return false;
    }
}

// Any switch but the defect one: only then can a function be chosen.
bool anyChoosableFunction()
{
    // Starts at 1, so the defect function 0 alone never enables the chooser.
    for (int func = 1; func < RoiParaPanel::kFunctions; ++func) {
        if (functionSwitch(func))
            return true;
    }
    return false;
}

void setPlace(QWidget* widget, const Span& x, int top, int height)
{
    widget->setGeometry(x.left, top, x.width(), height);
}

// gLan picks the Japanese or other column; the height is always one slider row.
void setPlace(QWidget* widget, const RowPlace& x, int top)
{
    setPlace(widget, gLan == kJapanese ? x.japanese : x.other, top, kRowHeight);
}

}  // namespace

// ---- Parameter packing ----

int roiparam::read(int param, ParamField field)
{
    // Fields are bit ranges of the 32-bit pattern: for 0xFFFFFFD8, which is -40, Lo16 gives 65496
    // and SLo16 gives -40. Byte0 is bits 0 to 7, Byte1 bits 8 to 15, and Whole returns the
    // parameter unchanged.
    const std::uint32_t u = bits(param);
    switch (field) {
    case ParamField::Lo16: return int(u & 0xFFFFu);
    case ParamField::Hi16: return int(u >> 16);
    case ParamField::SLo16: return std::int16_t(u & 0xFFFFu);
    case ParamField::SHi16: return std::int16_t(u >> 16);
    case ParamField::Byte0: return int(u & 0xFFu);
    case ParamField::Byte1: return int((u >> 8) & 0xFFu);
    case ParamField::Whole: break;
    }
    return param;
}

// Only the field's bits change and the value is cut to the field's width: writing 7 to Hi16 of
// 0x00050003 gives 0x00070003, and writing -40 to SLo16 puts 0xFFD8 in the low half. Signed and
// unsigned variants write identically and differ only when read; Whole replaces the parameter.
int roiparam::write(int param, ParamField field, int value)
{
    const std::uint32_t u = bits(param);
    const std::uint32_t v = bits(value);
    switch (field) {
    case ParamField::Lo16:
    case ParamField::SLo16:
        return fromBits((u & 0xFFFF0000u) | (v & 0xFFFFu));
    case ParamField::Hi16:
    case ParamField::SHi16:
        return fromBits((u & 0xFFFFu) | ((v & 0xFFFFu) << 16));
    case ParamField::Byte0:
        return fromBits((u & ~0xFFu) | (v & 0xFFu));
    case ParamField::Byte1:
        return fromBits((u & ~0xFF00u) | ((v & 0xFFu) << 8));
    case ParamField::Whole:
        break;
    }
    return value;
}

// ---- Tables ----

bool RoiParaPanel::hasSecondPage(int func)
{
    // Functions whose parameters need a second page; for them btnChangeParaShow flips paraPage.
    return func == 1 || func == 7 || func == 8 || func == 9 || func == 10 || func == 11;
}

// Sliders whose meaning changes on the second page; SlotChangeParaShow reloads only these.
bool RoiParaPanel::onSecondPage(int func, int slider)
{
    switch (func) {
    case 1:
    case 10:
        return slider == 2;
    case 7:
    case 8:
        return slider == 1;
    case 9:
        return slider >= 0 && slider < kSliders;
    case 11:
        return slider >= 0 && slider < 3;
    default:
        return false;
    }
}

// Returns which of the four parameters a slider edits, which field of it, its range and its
// caption. The second-page table is tried first, and a slider it does not cover falls through to
// the first-page table; slider numbers outside 0 to kSliders-1 get a default-constructed spec.
RoiParaPanel::SliderSpec RoiParaPanel::sliderSpec(int func, int slider, bool secondPage)
{
    using F = ParamField;
    const auto row = [](int r) { return lanStr(r); };
    const auto sliderRow = [](int param, F field, int minimum, int maximum, const QString& caption) {
        return SliderSpec{param, field, minimum, maximum, caption};
    };
    // Sliders with no meaning for the function edit their own parameter whole, over 0 to
    // kUnusedMax.
    const SliderSpec unused{slider, F::Whole, 0, kUnusedMax, QString()};
    if (slider < 0 || slider >= kSliders)
        return SliderSpec{};
    // Numbers the catalogue does not know are edited like defect ROIs.
    if (func < 0 || func >= kFunctions)
        func = 0;

    // Both tests are needed: on the second page, a slider onSecondPage rejects keeps its
    // first-page spec.
    if (secondPage && onSecondPage(func, slider)) {
        switch (func) {
        case 1:
            if (slider == 2)
                return sliderRow(2, F::Byte1, 0, 255, row(11));
            break;
        case 7:
        case 8:
            if (slider == 1)
                return sliderRow(1, F::Hi16, 0, 100, row(628));
            break;
        case 9:
            switch (slider) {
            case 0: return sliderRow(0, F::Hi16, 0, 255, tr("红色最大"));
            case 1: return sliderRow(1, F::Hi16, 0, 255, tr("绿色最大"));
            case 2: return sliderRow(2, F::Hi16, 0, 255, tr("蓝色最大"));
            default: return sliderRow(3, F::Hi16, 0, 50000, tr("面积最大"));
            }
        case 10:
            if (slider == 2)
                return sliderRow(2, F::Hi16, 1, 8, tr("缩小倍数"));
            break;
        case 11:
            switch (slider) {
            case 0: return sliderRow(0, F::Hi16, 1, 3, row(679));
            case 1: return sliderRow(1, F::SHi16, -100, 100, row(574));
            case 2: return sliderRow(2, F::SHi16, -100, 100, row(573));
            default: break;
            }
            break;
        default:
            break;
        }
    }

    switch (func) {
    case 0: {
        const WizardPara* p = gpWPara;
        switch (slider) {
        // Defect limits come from the live set's minimum and maximum, or 0 to 100 and 0 to 1000
        // when there is no live set.
        case 0: return sliderRow(0, F::Whole, p ? p->defectSensitivityMin : 0, p ? p->defectSensitivityMax : 100, row(23));
        case 1: return sliderRow(1, F::Whole, p ? p->defectAreaMin : 0, p ? p->defectAreaMax : 1000, row(24));
        case 2: return sliderRow(2, F::Whole, 1, 10, row(22));
        default: return unused;
        }
    }
    case 1:
        switch (slider) {
        case 0: return sliderRow(0, F::Whole, 0, 999999, row(13));
        case 1: return sliderRow(1, F::Whole, 0, 999999, row(14));
        // This slider and its second-page spec share parameter 2, with Byte0 and Byte1 holding two
        // 0 to 255 values in one int. Low and high halves are shared the same way by functions 7
        // and 8 in parameter 1, 9 in all four, 10 in parameter 2 and 11 in parameters 0 to 2.
        case 2: return sliderRow(2, F::Byte0, 0, 255, row(10));
        default: return unused;
        }
    case 4:
    case 5:
        switch (slider) {
        case 0: return sliderRow(0, F::Whole, 0, 255, row(func == 4 ? 11 : 10));
        case 1: return sliderRow(1, F::Whole, 0, 50000, row(13));
        default: return unused;
        }
    case 6:
        return slider == 0 ? sliderRow(0, F::Whole, 0, 100, row(362)) : unused;
    case 7:
    case 8:
        switch (slider) {
        case 0: return sliderRow(0, F::Whole, 0, 255, row(func == 7 ? 10 : 11));
        case 1: return sliderRow(1, F::Lo16, 0, 100, row(627));
        case 2: return sliderRow(2, F::Whole, 1, 100, row(22));
        default: return unused;
        }
    case 9:
        switch (slider) {
        case 0: return sliderRow(0, F::Lo16, 0, 255, tr("红色最小"));
        case 1: return sliderRow(1, F::Lo16, 0, 255, tr("绿色最小"));
        case 2: return sliderRow(2, F::Lo16, 0, 255, tr("蓝色最小"));
        default: return sliderRow(3, F::Lo16, 0, 50000, tr("面积最小"));
        }
    case 10:
        switch (slider) {
        case 0: return sliderRow(0, F::Whole, 1, 100, tr("相似度"));
        case 1: return sliderRow(1, F::Whole, 1, 50000, tr("报警面积"));
        case 2: return sliderRow(2, F::Lo16, 1, 4, tr("最小尺寸"));
        default: return unused;
        }
    case 11:
        switch (slider) {
        case 0: return sliderRow(0, F::SLo16, -40, 600, row(569));
        case 1: return sliderRow(1, F::SLo16, -40, 600, row(568));
        case 2: return sliderRow(2, F::Lo16, 0, 100, row(571));
        default: return unused;
        }
    default:  // 2 ignore area, 3 position: nothing to set
        return unused;
    }
}

bool RoiParaPanel::sliderShown(int func, int slider)
{
    // A number outside the catalogue is shown as a defect ROI, whose second and third sliders
    // appear only when the live set's isShowAll is on.
    if (func < 0 || func >= kFunctions)
        func = 0;
    const bool showAll = gpWPara && gpWPara->isShowAll != 0;
    switch (slider) {
    case 0:
        return func != 2 && func != 3;
    case 1:
        return func != 2 && func != 3 && func != 6 && (func != 0 || showAll);
    case 2:
        return !(func >= 2 && func <= 6) && (func != 0 || showAll);
    case 3:
        return func == 9;
    default:
        return false;
    }
}

// Initial packed parameters for a newly chosen function. For example, 6553601 is 100 x 65536 + 1,
// so for function 7 the Lo16 of parameter 1 reads 1 and its Hi16 reads 100.
bool RoiParaPanel::initParams(int func, int& p0, int& p1, int& p2, int& p3)
{
    static constexpr int kInit[kFunctions][4] = {
        {0, 0, 0, 0},  // from the system defect values
        {80, 500, 12800, 0},  // grey limits 0 and 50
        {0, 0, 30, 0},
        {10, 0, 1, 0},
        {50, 0, 1000, 0},
        {200, 0, 1000, 0},
        {80, 0, 0, 0},
        {128, 6553601, 1, 0},  // counts 1 to 100
        {128, 6553601, 1, 0},
        {6553601, 6553601, 6553601, 65536000},  // channels 1 to 100, area 0 to 1000
        {75, 100, 131073, 0},  // layer 1, divisor 2
        {131152, 1310840, 90, 0},  // 80 (type 2), 120 (reflected 20), emissivity 90
    };
    // A number outside the catalogue still gets the defect values in p0 to p2, but p3 is left
    // untouched and false is returned; with no live set those values are 0.
    if (func < 0 || func >= kFunctions || func == 0) {
        const WizardPara* p = gpWPara;
        p0 = p ? p->defectSensitivity : 0;
        p1 = p ? p->defectArea : 0;
        p2 = p ? p->defect_minWH : 0;
        if (func != 0)
            return false;
        p3 = 0;
        return true;
    }
    p0 = kInit[func][0];
    p1 = kInit[func][1];
    p2 = kInit[func][2];
    p3 = kInit[func][3];
    return true;
}

// ---- Construction ----

RoiParaPanel::RoiParaPanel(CammerWidget* view)
    : QObject(view)
    , _view(view)
    , _channel(view->channel())
{
    // Controls are children of the view so they draw over it, and the panel object is parented to
    // the view as well. The ranges and values given here are replaced by resetSlider on the first
    // refresh with a selection.
    sliderSensitivity = new Slider(0, 100, 1, 25, view, QString());
    sliderArea = new Slider(0, 1000, 1, 50, view, QString());
    sliderMinWH = new Slider(0, 10, 1, 25, view, QString());
    sliderReserve = new Slider(0, 50000, 1, 25, view, QString());
    connect(sliderSensitivity, &Slider::valueChanged, this, &RoiParaPanel::SlotSensitivity);
    connect(sliderArea, &Slider::valueChanged, this, &RoiParaPanel::SlotArea);
    connect(sliderMinWH, &Slider::valueChanged, this, &RoiParaPanel::SlotMinWH);
    connect(sliderReserve, &Slider::valueChanged, this, &RoiParaPanel::SlotReserve);

    labelFunc = new QLabel(lanStr(kRowFunc), view);
    QFont labelFont = labelFunc->font();
    labelFont.setPixelSize(kLabelFontPixels);
    labelFunc->setFont(labelFont);
    QPalette labelPalette = labelFunc->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::green);
    labelFunc->setPalette(labelPalette);

    btnChangeFunc = new ColorButton(QString(), view, kButtonStyle);
    connect(btnChangeFunc, &ColorButton::clicked, this, &RoiParaPanel::SlotChangeFunc);
    btnChangeParaShow = new ColorButton(lanStr(kRowParaShow), view, kButtonStyle);
    connect(btnChangeParaShow, &ColorButton::clicked, this, &RoiParaPanel::SlotChangeParaShow);

    comboOutN = new ComboBox(view);
    for (int i = 0; i < kOutputs; ++i)
        comboOutN->addItem(QStringLiteral("N%1").arg(i + 1), i);
    QFont comboFont = comboOutN->font();
    comboFont.setPixelSize(kComboFontPixels);
    comboOutN->setFont(comboFont);
    comboOutN->setItemHeight(kComboItemHeight);
    // QOverload picks the int overload of currentIndexChanged.
    connect(comboOutN, QOverload<int>::of(&ComboBox::currentIndexChanged), this, &RoiParaPanel::SlotOutN);

    btnNextROI = new ColorButton(lanStr(kRowNextRoi), view, kButtonStyle);
    // Stepping to the next ROI is handled by the view, not by the panel.
    connect(btnNextROI, &ColorButton::clicked, view, &CammerWidget::SlotNextROI);
    btnChangeObject = new ColorButton(QString(), view, kButtonStyle);
    connect(btnChangeObject, &ColorButton::clicked, this, &RoiParaPanel::SlotChangeObject);

    // The four step buttons are SetRepeat buttons whose clicks reach SlotSize through the wrapper
    // slots.
    const auto stepButton = [&](void (RoiParaPanel::*slot)()) {
        auto* button = new ColorButton(QString(), view, kButtonStyle);
        button->SetRepeat();
        connect(button, &ColorButton::clicked, this, slot);
        return button;
    };
    btnAdd10 = stepButton(&RoiParaPanel::SlotAdd10);
    btnAdd1 = stepButton(&RoiParaPanel::SlotAdd1);
    btnSub1 = stepButton(&RoiParaPanel::SlotSub1);
    btnSub10 = stepButton(&RoiParaPanel::SlotSub10);

    // Only the bottom row is placed here; placePanel places the floating controls on every
    // refresh.
    const int bottomTop = gShowH - kBottomTopOffset;
    btnSyncROI = new ColorButton(QString(), view, kButtonStyle);
    setPlace(btnSyncROI, kSyncRoiX, bottomTop, kBottomHeight);
    connect(btnSyncROI, &ColorButton::clicked, this, &RoiParaPanel::SlotSyncROI);
    btnSyncParam = new ColorButton(tr("同步参数"), view, kButtonStyle);
    setPlace(btnSyncParam, kSyncParamX, bottomTop, kBottomHeight);
    connect(btnSyncParam, &ColorButton::clicked, this, &RoiParaPanel::SlotSyncParam);

    btnMove = new ColorButton(QString(), view, kButtonStyle);
    btnMove->setCheckable(true);
    setPlace(btnMove, kMoveX, bottomTop, kBottomHeight);
    // Setting the same checked state again emits no second toggled, so the view's ShowHideROIPara
    // runs once per toggle.
    connect(btnMove, &ColorButton::toggled, this, [this](bool on) {
        btnMove->setChecked(on);
        _view->ShowHideROIPara();
    });

    const auto moveButton = [&](int row, const Span& x, void (CammerWidget::*slot)()) {
        auto* button = new ColorButton(lanStr(row), view, kButtonStyle);
        button->SetRepeat();
        setPlace(button, x, bottomTop, kBottomHeight);
        connect(button, &ColorButton::clicked, view, slot);
        return button;
    };
    btnMoveT = moveButton(kRowMoveT, kMoveTX, &CammerWidget::SlotMoveT);
    btnMoveB = moveButton(kRowMoveB, kMoveBX, &CammerWidget::SlotMoveB);
    btnMoveL = moveButton(kRowMoveL, kMoveLX, &CammerWidget::SlotMoveL);
    btnMoveR = moveButton(kRowMoveR, kMoveRX, &CammerWidget::SlotMoveR);
    btnMoveAll = new ColorButton(lanStr(kRowHideSettings), view, kButtonStyle);
    setPlace(btnMoveAll, kMoveAllX, bottomTop, kBottomHeight);
    connect(btnMoveAll, &ColorButton::clicked, view, &CammerWidget::SlotMoveAll);

    // Everything starts hidden; refresh decides what appears.
    for (QWidget* control : std::initializer_list<QWidget*>{
             sliderSensitivity, sliderArea, sliderMinWH, sliderReserve, labelFunc, btnChangeFunc,
             btnChangeParaShow, comboOutN, btnNextROI, btnChangeObject, btnAdd10, btnAdd1, btnSub1,
             btnSub10, btnSyncROI, btnSyncParam, btnMove, btnMoveT, btnMoveB, btnMoveL, btnMoveR,
             btnMoveAll})
        control->hide();
}

// ---- Helpers ----

int RoiParaPanel::editDetect() const
{
    const ViewWindowApi* window = ViewWindowApi::instance();
    // With no window instance, detection 0 counts as edited.
    return window ? window->editDetect() : 0;
}

bool RoiParaPanel::hasSelection(int& detect, int& roi) const
{
    // detect and roi are filled even when false is returned. true means the backup store exists,
    // detect is a valid detection, and roi lies below both the detection's ROI count and kRois;
    // the slots and refresh check this before indexing the store.
    const CammerSingleton* store = _channel.pSingletonBak;
    detect = editDetect();
    roi = _view->curRoi;
    if (!store || detect < 0 || detect >= CammerSingleton::kDetections)
        return false;
    return roi >= 0 && roi < std::min(store->roiCount[detect], int(CammerSingleton::kRois));
}

Slider* RoiParaPanel::slider(int k) const
{
    // Any k other than 0, 1 or 2 gives the reserve slider.
    switch (k) {
    case 0: return sliderSensitivity;
    case 1: return sliderArea;
    case 2: return sliderMinWH;
    default: return sliderReserve;
    }
}

int* RoiParaPanel::paramSlot(int detect, int roi, int param) const
{
    // Dereferences the backup store unchecked, so callers must have passed hasSelection; parameter
    // numbers other than 0 to 2 select funcParam4.
    CammerSingleton* store = _channel.pSingletonBak;
    switch (param) {
    case 0: return &store->funcParam1[detect][roi];
    case 1: return &store->funcParam2[detect][roi];
    case 2: return &store->funcParam3[detect][roi];
    default: return &store->funcParam4[detect][roi];
    }
}

void RoiParaPanel::resetSlider(int k, int func, bool secondPage, int detect, int roi)
{
    // For function 9 on the second page, slider 0 gets range 0 to 255 and the value held in the
    // high half of parameter 0.
    const SliderSpec s = sliderSpec(func, k, secondPage);
    const int value = roiparam::read(*paramSlot(detect, roi, s.param), s.field);
    slider(k)->Reset(s.minimum, s.maximum, 1, value, s.caption);
}

void RoiParaPanel::writeSlider(int k, int value)
{
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    // The function is read from the store each time, and the current paraPage decides which half
    // of a shared parameter receives the value.
    const SliderSpec s = sliderSpec(_channel.pSingletonBak->funcIndex[d][r], k, paraPage);
    int* param = paramSlot(d, r, s.param);
    *param = roiparam::write(*param, s.field, value);
}

void RoiParaPanel::preview(int detect, int roi)
{
    // Without a recogniser the value is stored but no test runs.
    if (_view->pRecong)
        _view->pRecong->RunTest(detect, roi);
}

void RoiParaPanel::setParamControlsVisible(bool on)
{
    // The output combo and the move buttons are not in this list; refresh shows or hides them
    // separately.
    for (QWidget* control : std::initializer_list<QWidget*>{
             sliderSensitivity, sliderArea, sliderMinWH, sliderReserve, labelFunc, btnChangeFunc,
             btnChangeParaShow, btnChangeObject, btnAdd10, btnAdd1, btnSub1, btnSub10, btnNextROI,
             btnSyncParam})
        control->setVisible(on);
}

// ---- Refresh ----

void RoiParaPanel::refresh()
{
    _channel.previewShown = false;

    const WizardPara* p = gpWPara;
    const bool syncShown = gSource == 0 && p
                           && (p->isUse0 != 0 || p->sysFun == 3
                               || (p->twoSided() && p->isLeftR == 2));
    btnSyncROI->setVisible(syncShown);

    int d = 0;
    int r = 0;
    // With nothing selected, every control but the sync button is hidden. The blocker stops
    // unchecking btnMove from emitting toggled, which would call ShowHideROIPara, and move mode
    // and chosen object return to 0.
    if (!hasSelection(d, r)) {
        setParamControlsVisible(false);
        comboOutN->hide();
        {
            const QSignalBlocker blocker(btnMove);
            btnMove->setChecked(false);
        }
        for (QWidget* control : std::initializer_list<QWidget*>{btnMove, btnMoveT, btnMoveB, btnMoveL, btnMoveR, btnMoveAll})
            control->hide();
        _view->moveMode = 0;
        _view->curObject = 0;
        btnMoveAll->setText(lanStr(kRowHideSettings));
        _view->update();
        return;
    }

    CammerSingleton& store = *_channel.pSingletonBak;
    const int f = store.funcIndex[d][r];
    bool shown[kSliders] = {};
    // In move modes 1 and 2 the parameter controls stay hidden and every shown entry stays false,
    // so placePanel sizes the panel for slider 0 alone.
    if (_view->moveMode == 1 || _view->moveMode == 2) {
        setParamControlsVisible(false);
        comboOutN->hide();
    } else {
        for (int k = 0; k < kSliders; ++k) {
            shown[k] = sliderShown(f, k);
            slider(k)->setVisible(shown[k]);
        }
        const bool chooser = anyChoosableFunction();
        labelFunc->setVisible(chooser);
        btnChangeFunc->setVisible(chooser);
        for (QWidget* control : std::initializer_list<QWidget*>{btnChangeObject, btnAdd10, btnAdd1, btnSub1, btnSub10,
                                                                 btnNextROI, btnSyncParam})
            control->show();
        // The output combo exists only for detection 0 with the live set's isNG0Pulse on. The
        // stored index is clamped to 0 to 3 and set with signals blocked, so showing the combo
        // stores nothing.
        if (d == 0 && p && p->isNG0Pulse != 0) {
            const QSignalBlocker blocker(comboOutN);
            comboOutN->setCurrentIndex(std::clamp(store.roiOutput[r], 0, kOutputs - 1));
            comboOutN->show();
        } else {
            comboOutN->hide();
        }
        btnChangeParaShow->setVisible(hasSecondPage(f));
    }

    // Placement runs even for hidden controls, so they appear in place when shown later.
    placePanel(d, r, shown);

    {
        // With the sliders' signals blocked, Reset stores nothing and starts no test; the panel
        // always reopens on the first page.
        const QSignalBlocker blockA(sliderSensitivity);
        const QSignalBlocker blockB(sliderArea);
        const QSignalBlocker blockC(sliderMinWH);
        const QSignalBlocker blockD(sliderReserve);
        paraPage = false;
        for (int k = 0; k < kSliders; ++k)
            resetSlider(k, f, false, d, r);
        btnChangeFunc->setText(CammerSingleton::GetFuncNameFromIndex(f));
    }

    btnMove->show();
    // The four move buttons and btnMoveAll follow btnMove's checked state.
    const bool moving = btnMove->isChecked();
    btnMove->setText(moving ? tr("隐藏") : tr("微调"));
    for (QWidget* control : std::initializer_list<QWidget*>{btnMoveT, btnMoveB, btnMoveL, btnMoveR, btnMoveAll})
        control->setVisible(moving);

    // What the step buttons change: a corner, a radius or the centre, a vertex.
    const int object = _view->curObject;
    bool radius = false;
    QString objectText;
    // For a rectangle, object 1 is the bottom-right corner and any other the top-left. For a
    // circle, 0 is the outer radius, 1 the inner radius and others the centre. A polygon shows
    // vertex object + 1, counted from 1.
    store.withShapeOrPolygon(d, r, ShapeVisitor{
        [&](const ClustomRect&) { objectText = lanStr(object == 1 ? kRowBottomRight : kRowTopLeft); },
        [&](const Circle&) {
            radius = object == 0 || object == 1;
            objectText = lanStr(object == 0 ? kRowOuterRadius : object == 1 ? kRowInnerRadius : kRowCentre);
        },
        [&](const RePolygon&) { objectText = lanStr(kRowVertex).arg(object + 1); }});
    // Only a circle's radius gets the +10 to -10 labels; every other object shows the pixel moves
    // of kStepDx and kStepDy.
    btnAdd10->setText(radius ? QStringLiteral("+10") : QStringLiteral("Y -1"));
    btnAdd1->setText(radius ? QStringLiteral("+1") : QStringLiteral("X -1"));
    btnSub1->setText(radius ? QStringLiteral("-1") : QStringLiteral("Y +1"));
    btnSub10->setText(radius ? QStringLiteral("-10") : QStringLiteral("X +1"));
    btnChangeObject->setText(objectText);

    // While the ROI editor is drawing, the parameter controls and the combo are hidden again,
    // after everything above has been set.
    if (const RoiEditorApi* editor = RoiEditorApi::instance(); editor && editor->isDrawing()) {
        setParamControlsVisible(false);
        comboOutN->hide();
    }
    _view->update();
}

// Picks the panel's top from the shape's image rectangle scaled by fullScaleY. Above the shape
// wins if panel plus gap fits with 40 pixels to spare, then below if the panel ends above the
// bottom reserve, else a place inside the shape. Example: with L 153 and top 300, M is 173 < 260,
// so the panel starts at 300 - 153 - 20 = 127.
int RoiParaPanel::panelTop(int detect, int roi, int height) const
{
    const CammerSingleton& store = *_channel.pSingletonBak;
    const QRect image = store.shapeImageRect(detect, roi);
    const int L = height;
    const int M = L + kGap;
    const int top = int(float(image.top()) * _channel.fullScaleY);
    const int bottom = int(float(image.bottom() + 1) * _channel.fullScaleY);
    const int fallback = gShowH - L - kBottomReserve;

    if (M < top - kAboveMargin)
        return top - L - kGap;
    if (L + bottom + kGap < gShowH - kBottomReserve)
        return bottom + kGap;
    // Neither above nor below: inside the shape where it leaves room.
    int inside = fallback;
    // A rectangle always takes top + 20, unchecked. A circle puts the panel M above its centre
    // when the radius exceeds M. A polygon uses the space above its topmost vertex, or else the
    // first gap between sorted vertex heights wider than M. Otherwise the fallback gShowH - L - 70
    // stays.
    store.withShape(detect, roi, ShapeVisitor{
        [&](const ClustomRect&) { inside = top + kGap; },
        [&](const Circle& circle) { inside = M < circle.radius ? circle.cy - M : fallback; },
        [&](const RePolygon& polygon) {
            const int n = polygon.usedCount();
            // A negative count gives an empty list and so the fallback.
            std::vector<int> ys(size_t(std::max(n, 0)));
            for (int i = 0; i < n; ++i)
                ys[size_t(i)] = polygon.points[i].y();
            std::sort(ys.begin(), ys.end());
            if (ys.empty())
                return;
            if (M < ys.front()) {
                inside = ys.front() - M;
                return;
            }
            for (size_t i = 1; i < ys.size(); ++i) {
                if (ys[i] - ys[i - 1] > M) {
                    inside = ys[i] - M;
                    return;
                }
            }
        }});
    return inside;
}

void RoiParaPanel::placePanel(int detect, int roi, const bool shown[kSliders])
{
    // The panel height counts the shown sliders 1 to 3 plus two rows: with sliders 1 and 2 shown,
    // L is 51 x 4 = 204.
    const int k = int(shown[1]) + int(shown[2]) + int(shown[3]);
    const int L = kRowsPitch * (k + 2);
    const int y0 = panelTop(detect, roi, L);
    const Span sliderX{kPanelLeft, gShowW / 2 + kSliderRight};

    setPlace(sliderSensitivity, sliderX, y0, kRowHeight);
    // Slider 0 always sits at y0, each shown slider 50 below the last, and the button row 50 below
    // the last slider: y0 100 with sliders 1 and 2 shown puts sliders at 100, 150 and 200 and the
    // buttons at 250.
    int lastTop = y0;
    for (int i = 1; i < kSliders; ++i) {
        if (!shown[i])
            continue;
        lastTop += kRowStep;
        setPlace(slider(i), sliderX, lastTop, kRowHeight);
    }

    const int yb = lastTop + kRowStep;
    setPlace(labelFunc, kLabelFuncX, yb);
    setPlace(btnChangeFunc, kChangeFuncX, yb);
    setPlace(btnChangeParaShow, kParaShowX, yb);
    setPlace(comboOutN, kOutNX, yb);
    setPlace(btnNextROI, kNextRoiX, yb);
    setPlace(btnChangeObject, kObjectX, yb);
    setPlace(btnAdd10, kAdd10X, yb);
    setPlace(btnAdd1, kAdd1X, yb);
    setPlace(btnSub1, kSub1X, yb);
    setPlace(btnSub10, kSub10X, yb);
}

void RoiParaPanel::updateSyncROIText(int detect)
{
    // Labels the sync button with the detection paired with this one, reading the backup store or,
    // without one, the live store; only the paired name is shown.
    const CammerSingleton* store = _channel.pSingletonBak ? _channel.pSingletonBak : _channel.pSingleton;
    if (!store)
        return;
    int paired = 0;
    store->getCopyParamIndex(detect, paired);
    QString name;
    QString pairedName;
    store->getCopyParamDescri(detect, paired, name, pairedName);
    btnSyncROI->setText(tr("同步至\n%1").arg(pairedName));
}

int RoiParaPanel::newROIFunc() const
{
    // A new ROI takes the function of the last ROI in the edited detection. An empty detection
    // gets the first switched-on function in the list below, or the defect function 0 when none is
    // on.
    const CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();
    if (store && d >= 0 && d < CammerSingleton::kDetections) {
        const int count = std::min(store->roiCount[d], int(CammerSingleton::kRois));
        if (count > 0)
            return store->funcIndex[d][count - 1];
    }
    // Ignore areas and positions are never the first choice.
    for (int func : {1, 4, 5, 6, 7, 8, 9, 10, 11}) {
        if (functionSwitch(func))
            return func;
    }
    return 0;
}

// ---- Slots ----

void RoiParaPanel::SlotSensitivity(int value)
{
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    // Stores the value in the field the current page gives this slider, then reruns the test on
    // the edited ROI; SlotArea and SlotMinWH do the same for sliders 1 and 2.
    writeSlider(0, value);
    preview(d, r);
}

void RoiParaPanel::SlotArea(int value)
{
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    writeSlider(1, value);
    preview(d, r);
}

void RoiParaPanel::SlotMinWH(int value)
{
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    writeSlider(2, value);
    preview(d, r);
}

// There is no selection check here; writeSlider makes its own.
void RoiParaPanel::SlotReserve(int value)
{
    // The area limits of a colour spot change no pixel of the preview.
    writeSlider(3, value);
}

void RoiParaPanel::SlotOutN(int index)
{
    int d = 0;
    int r = 0;
    // Output indexes are kept per ROI of detection 0 only, so other detections and out-of-range
    // indexes are ignored.
    if (!hasSelection(d, r) || d != 0 || index < 0 || index >= kOutputs)
        return;
    _channel.pSingletonBak->roiOutput[r] = index;
}

void RoiParaPanel::SlotChangeFunc()
{
    // Steps the ROI to the next switched-on function after its current one, from f + 1 upward and
    // wrapping at kFunctions; an unknown current function starts the round at 0. The round ends
    // with the current function itself, so when only its own switch is on the function is kept but
    // its parameters are reset.
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    CammerSingleton& store = *_channel.pSingletonBak;
    const int f = store.funcIndex[d][r];
    const bool known = f >= 0 && f < kFunctions;
    const int start = known ? f + 1 : 0;

    // One round at most: with no switch on the ROI keeps its function.
    int found = -1;
    bool refused = false;
    for (int i = 0; i < kFunctions && found < 0; ++i) {
        const int candidate = (start + i) % kFunctions;
        if (!functionSwitch(candidate))
            continue;
        // A temperature function needs the view's thermal check to return a negative row; a
        // non-negative row names the message shown, and the search goes on.
        if (candidate == kFuncTemperature) {
            const int row = _view->checkThermalTempRoi(d, r, store.roiType[d][r], store.polygons[d][r].usedCount());
            if (row >= 0) {
                // The camera's rule table cannot hold this ROI: go on to the next function.
                if (!refused)
                    promptMessage(lanStr(row));
                refused = true;
                continue;
            }
        }
        found = candidate;
    }

    if (found >= 0) {
        int p0 = 0;
        int p1 = 0;
        int p2 = 0;
        int p3 = 0;
        // initParams always succeeds here because found is a catalogue number; all four parameters
        // are replaced before the function number changes.
        initParams(found, p0, p1, p2, p3);
        store.funcParam1[d][r] = p0;
        store.funcParam2[d][r] = p1;
        store.funcParam3[d][r] = p2;
        store.funcParam4[d][r] = p3;
        store.funcIndex[d][r] = found;
    } else {
        qCDebug(lcRoiPanel) << "no function switch on; ROI" << r << "keeps function" << f;
    }
    // refresh reloads the sliders for the new function on the first page.
    refresh();
    paraPage = false;
}

void RoiParaPanel::SlotChangeParaShow()
{
    // Flips the page of the selected ROI and reloads only the sliders whose meaning differs.
    // Function 10's slider 2, for example, switches between the Lo16 of parameter 2 over 1 to 4
    // and its Hi16 over 1 to 8.
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    paraPage = !paraPage;
    const int f = _channel.pSingletonBak->funcIndex[d][r];
    // Signals stay connected: a value clamped into the new range is
    // reported, and so stored, like an operator's move.
    for (int k = 0; k < kSliders; ++k) {
        if (onSecondPage(f, k))
            resetSlider(k, f, paraPage, d, r);
    }
    _view->update();
}

void RoiParaPanel::SlotChangeObject()
{
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    const CammerSingleton& store = *_channel.pSingletonBak;
    // Two corners, two radii and the centre, or the vertices.
    int n = 0;
    // n stays 0 when no visitor runs or a polygon has no vertices, and the object then always
    // returns to 0.
    store.withShapeOrPolygon(d, r, ShapeVisitor{[&n](const ClustomRect&) { n = 2; },
                                                [&n](const Circle&) { n = 3; },
                                                [&n](const RePolygon& polygon) { n = polygon.usedCount(); }});
    const int next = _view->curObject + 1;
    // Cycles through 0 to n-1, so a circle goes 0, 1, 2, 0.
    _view->curObject = next >= n ? 0 : next;
    refresh();
    _view->update();
}

void RoiParaPanel::SlotAdd10()
{
    SlotSize(0);
}

void RoiParaPanel::SlotAdd1()
{
    SlotSize(1);
}

void RoiParaPanel::SlotSub1()
{
    SlotSize(2);
}

void RoiParaPanel::SlotSub10()
{
    SlotSize(3);
}

void RoiParaPanel::SlotSize(int step)
{
    // Applies one step to the chosen object of the selected ROI's shape, then rebuilds its image
    // rectangle and mask from the display scales. Radius steps use kStepRadius and every other
    // object the one-pixel delta.
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r) || step < 0 || step > 3)
        return;
    CammerSingleton& store = *_channel.pSingletonBak;
    const int object = _view->curObject;
    // Step 0 gives (0, -1), one pixel up.
    const QPoint delta(kStepDx[step], kStepDy[step]);
    const float sx = _channel.fullScaleX;
    const float sy = _channel.fullScaleY;
    cv::Mat mask;

    const auto toImage = [&](auto& shape) {
        shape.setShowA(sx, sy);
        shape.setImageRect();
        mask = shape.UpdateMask();
    };
    bool stepped = true;
    store.withShapeOrPolygon(d, r, ShapeVisitor{
        [&](ClustomRect& shape) {
            if (object == 1)
                shape.rect.setBottomRight(shape.rect.bottomRight() + delta);
            else
                shape.rect.setTopLeft(shape.rect.topLeft() + delta);
            // Per side: a corner stepped past the opposite one swaps them.
            CheckInRange(&shape.rect, false);
            toImage(shape);
        },
        [&](Circle& shape) {
            if (object == 0) {
                shape.radius += kStepRadius[step];
                // The outer radius and the centre change the bounding rectangle; the inner radius
                // alone leaves it as it was.
                shape.UpdateRect();
            } else if (object == 1) {
                shape.innerRadius += kStepRadius[step];
            } else {
                shape.cx += delta.x();
                shape.cy += delta.y();
                shape.UpdateRect();
            }
            CheckInRange(&shape.rect, false);
            shape.UpdateAll();
            toImage(shape);
        },
        [&](RePolygon& shape) {
            // An object number past the polygon's vertices stores no mask and skips the repaint.
            if (object < 0 || object >= shape.usedCount()) {
                stepped = false;
                return;
            }
            QPoint vertex = shape.points[object];
            vertex += delta;
            int x = vertex.x();
            int y = vertex.y();
            // x and y are limited separately.
            CheckInRange(&x, 1);
            CheckInRange(&y, 0);
            shape.points[object] = QPoint(x, y);
            toImage(shape);
        }});
    if (!stepped)
        return;
    // The rebuilt mask replaces the ROI's backup mask.
    _channel.roiMaskBak[d][r] = mask;
    _view->update();
}

void RoiParaPanel::SlotSyncParam()
{
    // Calls the backup store's syncParam for ROI r; the selected detection is checked but not
    // passed on.
    int d = 0;
    int r = 0;
    if (!hasSelection(d, r))
        return;
    _channel.pSingletonBak->syncParam(r);
    _view->update();
}

void RoiParaPanel::SlotSyncROI()
{
    // Needs no selected ROI, only a valid edited detection. The first temperature ROI the thermal
    // check refuses shows its message and nothing at all is copied.
    CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();
    if (!store || d < 0 || d >= CammerSingleton::kDetections)
        return;

    // A thermal camera must be able to hold every temperature ROI the copy
    // would put into the paired detection.
    int paired = 0;
    store->getCopyParamIndex(d, paired);
    // A negative count runs no check, and counts above kRois are capped.
    const int count = std::clamp(store->roiCount[d], 0, int(CammerSingleton::kRois));
    for (int i = 0; i < count; ++i) {
        if (store->funcIndex[d][i] != kFuncTemperature)
            continue;
        const int row = _view->checkThermalTempRoi(paired, i, store->roiType[d][i], store->polygons[d][i].usedCount());
        if (row >= 0) {
            promptMessage(lanStr(row));
            return;
        }
    }
    store->copyParam(d);
    _view->update();
}
