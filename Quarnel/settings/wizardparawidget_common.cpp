/*
 * Builds, shows and paints the common page: trigger-delay, re-check and filter boxes in the left
 * column, function switches and system buttons on the right. The layout depends on modeThree, true
 * when the live parameters' sysFun is 3. That mode has up to eight delay boxes named by detection
 * instead of two, and it pushes the boxes below them down. showCommonPage reads the working copy's
 * detectNum to show the used delay boxes and to place the boxes beneath through
 * ResetEBoxTrigDelayPos. paintCommonPage draws the headings at matching heights.
 */
#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>

#include <algorithm>

#include "colorbutton.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// UI text rows.
constexpr int kRowProductDelay = 161;
constexpr int kRowCavityDelay = 162;
constexpr int kRowFirstDelay = 508;
constexpr int kRowSecondDelay = 509;
constexpr int kRowThirdDelay = 485;  // to 490 for the eighth
constexpr int kRowCavityReCheck = 167;
constexpr int kRowUseProduct = 175;
constexpr int kRowUseFirst = 510;
constexpr int kRowHalfAuto = 174;
constexpr int kRowFindShape = 176;
constexpr int kRowPswUsed = 170;
constexpr int kRowUpdateTemp = 400;
constexpr int kRowResetCount = 172;
constexpr int kRowLanguage = 317;
constexpr int kRowSeconds = 540;
constexpr int kRowDelayHeading = 219;
constexpr int kRowReCheckHeading = 222;
constexpr int kRowFilterHeading = 333;
constexpr int kRowFunctionHeading = 228;

constexpr int kLeftX = 30;
constexpr int kBoxW = 880;
constexpr int kBoxH = 50;
constexpr int kRightX = 930;
constexpr int kSwitchW = 440;
constexpr int kDelayMax = 10000;  // tenths of a second
constexpr int kComboPixels = 25;
constexpr int kComboItemHeight = 50;

// Reads gpWPara, the live set, while the show and paint code read detectNum from the working copy
// gpWParaBak.
bool modeThree()
{
    return gpWPara->sysFun == 3;
}

}  // namespace

void WizardParaWidget::buildCommonPage()
{
    const bool mode3 = modeThree();
    const auto delayBox = [this](const QString& caption, int y) {
        // Every delay box runs from 0 to kDelayMax, with the seconds row as its unit caption.
        auto* box = new EditBox(0, kDelayMax, this, caption, lanStr(kRowSeconds), 2, 10);
        box->setGeometry(kLeftX, y, kBoxW, kBoxH);
        fitCaption(box, caption);
        return box;
    };
    const auto plainBox = [this](const QString& caption, int minimum, int maximum, int y) {
        auto* box = new EditBox(minimum, maximum, this, caption, QString(), 0, 1);
        box->setGeometry(kLeftX, y, kBoxW, kBoxH);
        fitCaption(box, caption);
        return box;
    };

    // Outside mode 3 only indices 0 and 1 are made.
    eBoxTrigDelay[0] = delayBox(lanStr(mode3 ? kRowFirstDelay : kRowProductDelay), 105);
    eBoxTrigDelay[1] = delayBox(lanStr(mode3 ? kRowSecondDelay : kRowCavityDelay), mode3 ? 158 : 165);
    if (mode3) {
        // Boxes 2 to 7 follow in 53-pixel steps, y 211 to 476, captioned by consecutive rows from
        // kRowThirdDelay.
        for (int i = 2; i < 8; ++i)
            eBoxTrigDelay[i] = delayBox(lanStr(kRowThirdDelay + i - 2), 105 + 53 * i);
    }

    // Mode 3 names the last detection; DoChangePage places these four boxes
    // for the actual number of detections.
    QString reCheckCaption = lanStr(kRowCavityReCheck);
    if (mode3) {
        // Clamped so the ordinal row stays in range; a detectNum of 0 names the first detection.
        const int last = std::clamp(gpWPara->detectNum, 1, kMaxDetections);
        reCheckCaption = lanStr(textrow::kDetectionReCheck).arg(lanStr(textrow::kOrdinalBase + last));
    }
    // The mode-3 place of the re-check box equals the one computed for eight detections;
    // showCommonPage moves all four boxes for the real count.
    eBoxReCheck1 = plainBox(reCheckCaption, 0, 10, mode3 ? 579 : 275);
    eBoxReCheckDelay = delayBox(QCoreApplication::translate("QWidget", "重检延时"), mode3 ? 639 : 335);
    eBoxDefectMinWH = plainBox(lanStr(textrow::kFilterSize), 1, 10, mode3 ? 752 : 455);
    eBoxDefectAreaMin = plainBox(lanStr(textrow::kAlarmArea), 0, 1000, mode3 ? 812 : 515);

    const auto switchBox = [this](int row, int y) {
        auto* box = new CheckBox(this, QString());
        box->setGeometry(kRightX, y, kSwitchW, kBoxH);
        fitCaption(box, lanStr(row));
        return box;
    };
    cBoxUse0 = switchBox(mode3 ? kRowUseFirst : kRowUseProduct, 115);
    cBoxHalfAuto = switchBox(kRowHalfAuto, 169);
    cBoxFindShape = switchBox(kRowFindShape, 223);
    cBoxPswUsed = switchBox(kRowPswUsed, 283);
    cBoxUpdateTemp = switchBox(kRowUpdateTemp, 337);

    btnResetTotal = new ColorButton(QString(), this, 3);
    btnResetTotal->setGeometry(1640, 110, 150, 55);
    fitCaption(btnResetTotal, lanStr(kRowResetCount));
    connect(btnResetTotal, &QPushButton::clicked, this, &WizardParaWidget::ResetTotal);

    // Each language is offered in its own language, in the station's
    // language font: its stand-ins draw every script of the list.
    comboBoxLan = new ComboBox(this);
    comboBoxLan->setGeometry(1640, 175, 150, 55);
    QFont lanFont = font();
    lanFont.setPixelSize(kComboPixels);
    comboBoxLan->setFont(lanFont);
    comboBoxLan->setItemHeight(kComboItemHeight);
    // The text table holds kLanguages columns per row, so column lan of row kRowLanguage names
    // language lan; the item data is that index.
    for (int lan = 0; lan < kLanguages; ++lan)
        comboBoxLan->addItem(gaLanStr[kRowLanguage * kLanguages + lan], lan);
    fittext::fitComboFont(comboBoxLan, kComboPixels);

    btnShutDown = new ColorButton(QString(), this, 3);
    btnShutDown->setGeometry(1640, 240, 150, 55);
    fitCaption(btnShutDown, lanStr(textrow::kShutDown));
    connect(btnShutDown, &QPushButton::clicked, this, &WizardParaWidget::SlotShutDown);
    // Connected only after the items are added, so filling the box does not call SlotChangeLan.
    connect(comboBoxLan, qOverload<int>(&QComboBox::currentIndexChanged), this, &WizardParaWidget::SlotChangeLan);
}

void WizardParaWidget::showCommonPage()
{
    eBoxTrigDelay[0]->show();
    eBoxTrigDelay[1]->show();
    if (modeThree()) {
        const int n = gpWParaBak->detectNum;
        // Shows indices 2 up to detectNum - 1: 5 detections show 2, 3 and 4.
        for (int i = 2; i < 8 && n > i; ++i) {
            if (eBoxTrigDelay[i])
                eBoxTrigDelay[i]->show();
        }
        // Only mode 3 repositions; other modes keep the places set at build time.
        ResetEBoxTrigDelayPos(n);
    }
    eBoxReCheck1->show();
    eBoxReCheckDelay->show();
    // The filter boxes belong to the detailed view of page 1's switch, as it
    // stands now, before any accept.
    const bool detailed = cBoxShowAll && cBoxShowAll->isChecked();
    // Shown only while page 1's show-all switch is unchecked; paintCommonPage draws the filter
    // heading under the same test.
    eBoxDefectMinWH->setVisible(!detailed);
    eBoxDefectAreaMin->setVisible(!detailed);
    const QList<QWidget*> rightColumn = {btnResetTotal, comboBoxLan,  btnShutDown,   cBoxPswUsed,
                                         cBoxHalfAuto,  cBoxUse0,     cBoxFindShape, cBoxUpdateTemp};
    for (QWidget* w : rightColumn)
        w->show();
}

// Places the re-check and filter boxes below n delay rows: on a screen wider than 1024 in mode 3,
// n = 8 gives 105 + 8*53 + 50 = 579 for the re-check box, then 629, 742 and 802.
void WizardParaWidget::ResetEBoxTrigDelayPos(int n)
{
    int b = 63;
    int c = 35;
    int d = 35;
    int e = 30;
    if (gShowW > 1024) {
        b = 105;
        c = 60;
        e = 50;
        d = modeThree() ? 53 : 60;
    }
    const int y = b + n * d + e;
    eBoxReCheck1->move(kLeftX, y);
    eBoxReCheckDelay->move(kLeftX, y + e);
    eBoxDefectMinWH->move(kLeftX, y + e + d + c);
    eBoxDefectAreaMin->move(kLeftX, y + e + d + 2 * c);
}

void WizardParaWidget::ResetReCheck1Text(const QString& caption)
{
    fitCaption(eBoxReCheck1, caption);
}

void WizardParaWidget::paintCommonPage(QPainter& painter)
{
    const bool mode3 = modeThree();
    // Mode 3 lifts the top separators and the right heading by 7 pixels.
    const int k = mode3 ? 7 : 0;
    const int half = width() / 2;

    drawHeading(painter, QRect(30, 60, 300, 50), lanStr(kRowDelayHeading));
    drawSeparator(painter, 30, 110 - k);

    // With 8 detections the re-check heading lands at 539 and its separator at 592; other modes
    // use 235 and 285.
    const int yh = mode3 ? 53 * gpWParaBak->detectNum + 115 : 235;
    const int l = mode3 ? yh + 53 : yh + 50;
    drawHeading(painter, QRect(30, yh, 300, 50), lanStr(kRowReCheckHeading));
    drawSeparator(painter, 30, l);

    if (!(cBoxShowAll && cBoxShowAll->isChecked())) {
        // Counted from the re-check heading the filter heading would land
        // below the top of its own boxes in mode 3 (hidden behind them); it
        // keeps the place it has in the other modes, 45 above the first box.
        const int top = mode3 ? eBoxDefectMinWH->y() - 45 : l + 125;
        drawHeading(painter, QRect(30, top, half - 30, 50), lanStr(kRowFilterHeading));
        drawSeparator(painter, 30, top + 50 - k);
    }

    // The right column's heading starts 30 pixels past the widget's middle.
    drawHeading(painter, QRect(half + 30, 60 - k, 300, 50), lanStr(kRowFunctionHeading));
    drawSeparator(painter, half + 30, 110 - k);
}
