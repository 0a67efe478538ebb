/*
 * Builds the IO page of the settings widget and keeps it in step with the system function mode.
 * buildIOPage creates the time boxes, the spare-signal combos, the per-output idle-state combos,
 * the check boxes and the right column once. showIOPage shows them each time the page opens, and
 * it ends by calling SlotChangeSysFun. That slot picks what fills the shared slot at y = 240 in
 * the right column. The captions are not widgets: ioPageLabels fits each one into the room left of
 * its box, and paintIOPage draws that list on every paint.
 */
#include "wizardparawidget.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "colorbutton.h"
#include "detectionplan.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "wizardpara.h"

namespace {

// Smallest sizes a fitted text may shrink to and still be read at arm's
// length on the touch screen.
constexpr int kMinUnitPixels = 14;
constexpr int kMinLabelPixels = 16;
constexpr int kComboPixels = 25;
constexpr int kComboItemHeight = 50;
constexpr int kLabelPixels = 28;
constexpr int kLabelGap = 5;  // between a painted caption and its box

// Spare signals, output idle states and the right column.
constexpr int kSpareY = 250;
constexpr int kOutputY = 310;
constexpr int kOutputStep = 60;
constexpr int kRightX = 1630;

// Takes the font by value and returns the changed copy, so the caller's font is untouched.
QFont withPixels(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

// Every combo starts at 25 px text and 50 px rows. The fit runs last, after the items and the
// geometry are in place.
ComboBox* makeCombo(QWidget* parent, const QStringList& items, const QRect& geometry)
{
    auto* combo = new ComboBox(parent);
    combo->setItemHeight(kComboItemHeight);
    combo->setFont(withPixels(combo->font(), kComboPixels));
    combo->addItems(items);
    combo->setGeometry(geometry);
    fittext::fitComboFont(combo, kComboPixels);
    return combo;
}

}  // namespace

// Shrinks the unit label one pixel at a time until its text is no wider than one "秒" at
// EditParam::kUnitPixels. It stops at 14 px even if the text is still wider. The label is then
// narrowed to the text plus 4 px. The field's right text margin becomes the text plus 10 px, so
// typed digits stop short of the unit.
void WizardParaWidget::fitUnit(EditBox* box)
{
    QLabel* unit = box->field()->unitLabel();
    if (!unit)
        return;
    const int budget = QFontMetrics(withPixels(unit->font(), EditParam::kUnitPixels))
                           .horizontalAdvance(QStringLiteral("秒"));
    QFont unitFont = unit->font();
    while (unitFont.pixelSize() > kMinUnitPixels && QFontMetrics(unitFont).horizontalAdvance(unit->text()) > budget)
        unitFont.setPixelSize(unitFont.pixelSize() - 1);
    const int advance = QFontMetrics(unitFont).horizontalAdvance(unit->text());
    unit->setFont(unitFont);
    unit->setFixedWidth(std::min(unit->width(), advance + 4));
    QMargins margins = box->field()->textMargins();
    margins.setRight(advance + 10);
    box->field()->setTextMargins(margins);
}

void WizardParaWidget::buildIOPage()
{
    // One unit text is shared by every time box on the page.
    const QString seconds = lanStr(540);
    // Each time box is 435 by 50 px. The caption is fitted before the unit, and both are fitted
    // after the geometry is set.
    const auto timeBox = [this, &seconds](const QString& caption, int maximum, int divisor, const QPoint& at) {
        auto* box = new EditBox(0, maximum, this, caption, seconds, 2, divisor);
        box->setSampleMode();
        box->setGeometry(at.x(), at.y(), 435, 50);
        fitCaption(box, caption);
        fitUnit(box);
        return box;
    };
    eBoxInTime = timeBox(lanStr(336), 10000, 1, {30, 60});
    eBoxSafedoorDelay = timeBox(QCoreApplication::translate("QWidget", "复检延时"), 10000, 10, {30, 60});
    eBoxPreCut = timeBox(lanStr(166), 100, 10, {480, 60});
    eBoxPulse0 = timeBox(lanStr(168), 1000, 10, {30, 120});
    eBoxPulse1 = timeBox(lanStr(169), 1000, 10, {480, 120});
    eBoxPulse3 = timeBox(lanStr(667), 100, 10, {30, 180});
    eBoxMinInTime = timeBox(QCoreApplication::translate("QWidget", "干扰屏蔽"), 100, 10, {480, 180});

    // Both sync combos take the same two items, so their indices mean the same.
    const QStringList sync{QCoreApplication::translate("QWidget", "  取代"), QCoreApplication::translate("QWidget", "  同步")};
    comboBoxSyncBackIn = makeCombo(this, sync, {210, kSpareY, 100, 50});
    comboBoxUseBackIn = makeCombo(this, {lanStr(455), lanStr(404), lanStr(405), lanStr(406)}, {315, kSpareY, 130, 50});
    comboBoxSyncBackOut = makeCombo(this, sync, {660, kSpareY, 100, 50});
    comboBoxUseBackOut =
        makeCombo(this, {lanStr(455), lanStr(407), lanStr(408), lanStr(409)}, {765, kSpareY, 130, 50});

    // Without mode 3, checkOutputNum ends the loop after index 3, so only four output combos are
    // built. Even indices go in the left column at x 315 and odd ones in the right at x 765, two
    // per 60 px row. For example, i = 5 sits at x 765, y 310 + 60 × 2 = 430.
    for (int i = 0; i < kOutputBoxes && checkOutputNum(i); ++i) {
        comboBoxTrigOut[i] = makeCombo(this, {lanStr(204), lanStr(211)},
                                       {i % 2 == 0 ? 315 : 765, kOutputY + kOutputStep * (i / 2), 130, 50});
    }

    // The right half of the 1380 column lies under the right column's
    // buttons and boxes down to y = 350, and past the screen's edge below.
    constexpr int kNarrow = kRightX - 5;
    constexpr int kWide = kWidth - 10;
    cBoxOK0NotStop = newCheckBox(QCoreApplication::translate("QWidget", "成品检测NG时不输出顶针，报警不停机"), {930, 60, 690, 50}, -1);
    cBoxNG0Pulse = newCheckBox(lanStr(190), {930, 114, 690, 50}, -1);
    cBoxNG1Pulse = newCheckBox(lanStr(659), {930, 168, 690, 50}, -1);
    cBoxNG1OK2 = newCheckBox(QCoreApplication::translate("QWidget", "成品模腔OK和NG时各输出脉冲"), {930, 222, 690, 50}, -1);
    cBoxNG0CutT = newCheckBox(lanStr(515), {930, 276, 440, 50}, -1);
    cBoxThimblePulse = newCheckBox(lanStr(513), {930, 330, 440, 50}, -1);
    cBoxNG0NoCut = newCheckBox(lanStr(192), {930, 384, 440, 50}, -1);
    cBoxCloseCut = newCheckBox(QCoreApplication::translate("QWidget", "合模时切断顶针输出"), {930, 438, 440, 50}, -1);
    cBoxStopNoEjector = newCheckBox(QCoreApplication::translate("QWidget", "停止检测时禁止顶针"), {930, 492, 440, 50}, -1);
    cBoxInputRecheck = newCheckBox(QCoreApplication::translate("QWidget", "输入信号复位重检"), {930, 546, 440, 50}, -1);
    cBoxStopCutOutput4 = newCheckBox(QCoreApplication::translate("QWidget", "停止检测切断输出4"), {930, 600, 440, 50}, -1);
    cBoxNG1CutT = newCheckBox(lanStr(562), {1380, 276, 440, 50}, kNarrow);
    cBoxClosePulse = newCheckBox(lanStr(193), {1380, 330, 440, 50}, kNarrow);
    cBoxShieldAlarm = newCheckBox(QCoreApplication::translate("QWidget", "NG时警报声音不输出"), {1380, 384, 440, 50}, kWide);
    cBoxAllSafeDoor = newCheckBox(QCoreApplication::translate("QWidget", "安全门触发模腔检测"), {1380, 438, 440, 50}, kWide);
    cBoxCloseAllow = newCheckBox(lanStr(179), {1380, 492, 440, 50}, kWide);
    cBoxTimeTrig = newCheckBox(QCoreApplication::translate("QWidget", "连续采集定时检测"), {1380, 546, 440, 50}, kWide);
    cBoxSignalSeparation = newCheckBox(QCoreApplication::translate("QWidget", "检测信号分离"), {1380, 600, 440, 50}, kWide);

    btnIOSpecialFeatures = new ColorButton(QString(), this, 3);
    btnIOSpecialFeatures->setGeometry(kRightX, 60, 160, 50);
    fitCaption(btnIOSpecialFeatures, QCoreApplication::translate("QWidget", "厂家参数"));
    connect(btnIOSpecialFeatures, &QPushButton::clicked, this, &WizardParaWidget::SlotIOSpecialFeatures);

    QStringList ports;
    // Ports COM1 to COM8, with the same two leading spaces as the other combo items.
    for (int i = 1; i <= 8; ++i)
        ports << QStringLiteral("  COM%1").arg(i);
    comboBoxCom = makeCombo(this, ports, {kRightX, 120, 160, 50});

    // Index 3 of this combo is the mode that SlotChangeSysFun and checkOutputNum treat as the
    // custom IO mode.
    comboBoxSysFun = makeCombo(this, {lanStr(384), lanStr(385), lanStr(386), lanStr(472)}, {kRightX, 180, 160, 50});
    connect(comboBoxSysFun, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotChangeSysFun);

    // This combo shares its rectangle with btnCustomIO below. SlotChangeSysFun shows at most one
    // of them.
    comboBoxLeftR = makeCombo(this, {lanStr(376), lanStr(377), lanStr(383)}, {kRightX, 240, 160, 50});

    btnCustomIO = new ColorButton(QString(), this, 3);
    btnCustomIO->setGeometry(kRightX, 240, 160, 50);
    fitCaption(btnCustomIO, lanStr(473));
    connect(btnCustomIO, &QPushButton::clicked, this, &WizardParaWidget::SlotShowIOWidget);

    btnIOName = new ColorButton(QString(), this, 3);
    btnIOName->setGeometry(kRightX, 300, 160, 50);
    fitCaption(btnIOName, lanStr(498));
    connect(btnIOName, &QPushButton::clicked, this, &WizardParaWidget::SlotShowCustomIONameWidget);
}

// Reads the live set at each call, so the answer during build and during show can differ if the
// mode changed between them.
bool WizardParaWidget::checkOutputNum(int i) const
{
    return gpWPara->sysFun == 3 || i <= 3;
}

void WizardParaWidget::showIOPage()
{
    // The output idle states and the port are editable only while the factory box is ticked.
    const bool factory = cBoxShowFactory && cBoxShowFactory->isChecked();

    for (QWidget* w : std::initializer_list<QWidget*>{eBoxSafedoorDelay, comboBoxSyncBackIn, comboBoxUseBackIn,
                                                      comboBoxSyncBackOut, comboBoxUseBackOut, eBoxPreCut, eBoxPulse0,
                                                      eBoxPulse1, eBoxMinInTime, eBoxPulse3})
        w->show();

    // Outputs past the fourth follow the detections of mode 3 in use.
    const bool mode3 = gpWPara->sysFun == 3;
    const int detections = gpWParaBak->detectNum;
    // Past the fourth output, a combo shows only in mode 3 and only while the backup's detection
    // count reaches its index. With 5 detections, i = 4 and 5 show and i = 6 ends the loop.
    for (int i = 0; i < kOutputBoxes && comboBoxTrigOut[i]; ++i) {
        if (i > 3 && (!checkOutputNum(i) || (mode3 && detections < i)))
            break;
        comboBoxTrigOut[i]->show();
        comboBoxTrigOut[i]->setEnabled(factory);
    }

    for (QWidget* w : std::initializer_list<QWidget*>{
             cBoxOK0NotStop, cBoxNG0Pulse, cBoxNG1Pulse, cBoxNG1OK2, cBoxNG0CutT, cBoxThimblePulse,
             cBoxNG0NoCut, cBoxCloseCut, cBoxStopNoEjector, cBoxInputRecheck, cBoxStopCutOutput4, cBoxNG1CutT,
             cBoxClosePulse, cBoxShieldAlarm, cBoxAllSafeDoor, cBoxCloseAllow, cBoxTimeTrig,
             cBoxSignalSeparation, btnIOSpecialFeatures, comboBoxSysFun, comboBoxCom})
        w->show();
    comboBoxCom->setEnabled(factory);

    // Called directly because the combo's change signal does not fire when the index is already
    // current.
    SlotChangeSysFun(comboBoxSysFun->currentIndex());
}

void WizardParaWidget::SlotChangeSysFun(int mode)
{
    // All three are hidden first, since the left/right combo and the custom IO button cover the
    // same spot. Modes that are neither two-sided nor 3 leave the spot empty.
    comboBoxLeftR->hide();
    btnCustomIO->hide();
    btnIOName->hide();
    // The mode chosen here, not yet the one in force.
    if (detectionplan::twoSided(mode)) {
        comboBoxLeftR->show();
    } else if (mode == 3) {
        btnCustomIO->show();
        btnIOName->show();
    }
}

QVector<WizardParaWidget::PaintedLabel> WizardParaWidget::ioPageLabels() const
{
    const bool factory = cBoxShowFactory && cBoxShowFactory->isChecked();
    const QColor factoryColor = factory ? QColor(Qt::yellow) : QColor(Qt::gray);
    // The x where the right caption column starts, a quarter of the screen width plus 30.
    const int q = kWidth / 4 + 30;
    const QFont base = withPixels(font(), kLabelPixels);

    QVector<PaintedLabel> labels;
    // Each caption ends where the box it names begins.
    const auto add = [&](const QString& text, int x, int y, int boxX, const QColor& color) {
        // The room runs from the caption's x to 5 px before its box. The first spare caption
        // therefore gets 210 − 5 − 30 = 175 px. Text that does not fit shrinks down to 16 px, and
        // fittext::fit returns the text to draw with its font.
        const QRect room(x, y, boxX - kLabelGap - x, 50);
        const fittext::Fitted fitted =
            fittext::fit(base, room, Qt::AlignLeft | Qt::AlignVCenter, text, kMinLabelPixels, true);
        labels.append({fitted.text, room, fitted.font, color});
    };
    // Spare-signal captions are always yellow. The output captions below turn gray when the
    // factory box is unticked, in step with their disabled combos.
    add(lanStr(203), 30, kSpareY, 210, Qt::yellow);
    add(lanStr(334), q, kSpareY, 660, Qt::yellow);
    add(lanStr(273), 30, kOutputY, 315, factoryColor);
    add(lanStr(274), q, kOutputY, 765, factoryColor);
    add(lanStr(275), 30, kOutputY + kOutputStep, 315, factoryColor);
    add(lanStr(281), q, kOutputY + kOutputStep, 765, factoryColor);

    if (gpWPara->sysFun == 3) {
        const int detections = gpWParaBak->detectNum;
        // Uses the same bound as showIOPage, because detections > i − 1 is detections ≥ i.
        // Captions are numbered from 1, so the combo at i = 4 is labelled output 5.
        for (int i = 4; i < kOutputBoxes && detections > i - 1; ++i) {
            add(lanStr(496).arg(i + 1), i % 2 == 0 ? 30 : q, kOutputY + kOutputStep * (i / 2),
                i % 2 == 0 ? 315 : 765, factoryColor);
        }
    }
    return labels;
}

void WizardParaWidget::paintIOPage(QPainter& painter)
{
    // The list is rebuilt on every paint, so the factory colour and the extra mode-3 captions
    // follow the current state without a refresh step.
    for (const PaintedLabel& label : ioPageLabels()) {
        painter.setFont(label.font);
        painter.setPen(label.color);
        painter.drawText(label.room, Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
}
