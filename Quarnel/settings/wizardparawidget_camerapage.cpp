/*
 * Builds, shows and paints the camera page of the settings wizard. buildCameraPage makes every
 * widget once, and its order sets the stacking: later siblings lie above earlier ones, so captions
 * are fitted only to the part left uncovered. showCameraPage runs at each visit. It shows the
 * fixed widgets, enables the image and detection settings only while the factory switch is
 * checked, and then re-hides what the simple view (showMode 1) leaves out, as listed by
 * simpleViewHidden. paintCameraPage draws the heading with the camera number, the fitted unit
 * caption and a separator.
 */
#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QPushButton>

#include "colorbutton.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// UI text rows.
constexpr int kRowRestoreDefault = 526;
constexpr int kRowChangeCamera = 163;
constexpr int kRowTuneCamera = 396;
constexpr int kRowExposeTime = 164;
constexpr int kRowSpeed = 244;
constexpr int kRowAutoWDR = 388;
constexpr int kRowVMirror = 618;
constexpr int kRowHMirror = 617;
constexpr int kRowColor = 270;
constexpr int kRowGrayHue = 271;
constexpr int kRowSysUsage = 519;
constexpr int kRowAlarmStopUpdate = 621;
constexpr int kRowShowAll = 200;
constexpr int kRowUseTempMatch = 196;
constexpr int kRowUseThreshold = 197;
constexpr int kRowUseIngore = 198;
constexpr int kRowUseFindShape = 199;
constexpr int kRowUseBlackArea = 390;
constexpr int kRowUseWhiteArea = 391;
constexpr int kRowUseWhiteNumber = 520;
constexpr int kRowUseBlackNumber = 625;
constexpr int kRowImageNormalize = 582;
constexpr int kRowUseSURF = 397;
constexpr int kRowCameraHeading = 221;
constexpr int kRowUnitMs = 214;

// Left column of value boxes spans x 30 to 910, leaving a 20-pixel gap before the switch column at
// kFunctionX.
constexpr int kValueX = 30;
constexpr int kValueW = 880;
constexpr int kValueH = 50;
constexpr int kFunctionX = 930;
// Camera switches start 470 pixels into the 870-wide function switches, so those keep only x 930
// to 1390 visible.
constexpr int kCameraSwitchX = 1400;
constexpr int kSwitchW = 870;
// Where the camera page's own widgets cover a switch's right part: the
// camera switches over the detection-function switches, the two buttons of
// the top row over "显示算法详细参数", the screen's edge over the camera
// switches. Captions are fitted to what stays visible.
constexpr int kFunctionVisibleRight = kCameraSwitchX - 10;
// The defaults and tune buttons start at x 1340 on the show-all row, so that caption may reach
// only 1330.
constexpr int kShowAllVisibleRight = 1340 - 10;
constexpr int kCameraVisibleRight = WizardParaWidget::kWidth - 10;
// Starting pixel size of the unit caption before paintCameraPage fits it.
constexpr int kUnitPixels = 25;
// The unit box starts at 485 and would run to 785, but the show-mode button begins at 660.
constexpr int kUnitVisibleRight = 660 - 5;  // btnShowMode

}  // namespace

// Must run once before showCameraPage or paintCameraPage, which dereference the members made here
// without null checks.
void WizardParaWidget::buildCameraPage()
{
    auto* showHide = new QPushButton(this);
    showHide->setGeometry(25, 0, 160, 50);
    // Checkable and starting checked, so each click toggles the state before moveShow runs.
    showHide->setCheckable(true);
    showHide->setChecked(true);
    showHide->setFocusPolicy(Qt::NoFocus);
    showHide->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-radius:8px;background-color:#322f2f;image:url(./images/ShowHide.png);}"
        "QPushButton:checked{image:url(./images/ShowHideChecked.png);}"));
    connect(showHide, &QPushButton::clicked, this, &WizardParaWidget::moveShow);
    btnShowHide = showHide;

    // Its handler copies the box into isCameraEnable of the current camera; showCameraPage enables
    // it only when isUseCameraDisable is nonzero.
    cBoxCameraEnable = new CheckBox(this, QString());
    cBoxCameraEnable->setGeometry(195, 60, 50, 50);
    connect(cBoxCameraEnable, &QCheckBox::clicked, this, &WizardParaWidget::SlotCameraEnable);

    // Shared by the four top-row buttons and the two made last; the caption is fitted after
    // setGeometry so it fits the final size.
    const auto topButton = [this](const QString& caption, const QRect& place) {
        auto* button = new ColorButton(QString(), this, 3);
        button->setGeometry(place);
        fitCaption(button, caption);
        return button;
    };
    btnRestoreDefault = topButton(lanStr(kRowRestoreDefault), QRect(230, 60, 120, 60));
    connect(btnRestoreDefault, &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreDefaultSettings);
    btnOnceWB = topButton(QCoreApplication::translate("QWidget", "白平衡"), QRect(360, 60, 120, 60));
    connect(btnOnceWB, &QPushButton::clicked, this, &WizardParaWidget::SlotOnceWB);
    btnShowMode = topButton(lanStr(textrow::kSimpleView), QRect(660, 60, 120, 60));
    connect(btnShowMode, &QPushButton::clicked, this, &WizardParaWidget::SlotChangeShowMode);
    btnChangeCamera = topButton(lanStr(kRowChangeCamera), QRect(790, 60, 120, 60));
    connect(btnChangeCamera, &QPushButton::clicked, this, &WizardParaWidget::SlotChangeCamera);

    // Each fill replaces the ranges of the first six by the camera's own.
    const auto valueBox = [this](const QString& caption, int maximum, int minimum, int y,
                                 void (WizardParaWidget::*setter)(int)) {
        // The lambda takes maximum before minimum while EditBox takes minimum first:
        // valueBox(caption, 100, 1, ...) gives the exposure box the range 1 to 100.
        auto* box = new EditBox(minimum, maximum, this, caption, QString(), 0, 1);
        box->setGeometry(kValueX, y, kValueW, kValueH);
        fitCaption(box, caption);
        // Only the speed box passes a null setter, so its edits reach no preview slot.
        if (setter)
            connect(box, &EditBox::valueChanged, this, setter);
        return box;
    };
    // Rows step by 60 from y 130 to 550: one box height plus a 10-pixel gap.
    eBoxExposeTime = valueBox(lanStr(kRowExposeTime), 100, 1, 130, &WizardParaWidget::SetExposeTime);
    eBoxGain = valueBox(lanStr(textrow::kGain), 64, 0, 190, &WizardParaWidget::SetAdjust);
    eBoxSharp = valueBox(QCoreApplication::translate("QWidget", "锐化"), 100, 0, 250, &WizardParaWidget::SetSharp);
    eBoxContrast = valueBox(QCoreApplication::translate("QWidget", "对比度"), 200, 0, 310, &WizardParaWidget::SetContrast);
    eBoxGamma = valueBox(lanStr(textrow::kGamma), 250, 0, 370, &WizardParaWidget::SetGamma);
    eBoxSaturation = valueBox(QCoreApplication::translate("QWidget", "饱和度"), 250, 0, 430, &WizardParaWidget::SetSaturation);
    eBox3DNoise = valueBox(QCoreApplication::translate("QWidget", "3D降噪"), 8, 0, 490, &WizardParaWidget::Set3DNoise);
    eBoxSpeed = valueBox(lanStr(kRowSpeed), 32, 0, 550, nullptr);

    // The detection-function switches first: the camera switches, made
    // later, lie above their right part.
    const auto functionSwitch = [this](const QString& caption, int y, int visibleRight) {
        auto* box = new CheckBox(this, QString());
        box->setGeometry(kFunctionX, y, kSwitchW, kValueH);
        fitCaption(box, caption, visibleRight);
        return box;
    };
    // Show-all sits on the top row at y 70; the others follow in 54-pixel steps from 124, the same
    // rows the camera switches use.
    cBoxShowAll = functionSwitch(lanStr(kRowShowAll), 70, kShowAllVisibleRight);
    cBoxUseTempMatch = functionSwitch(lanStr(kRowUseTempMatch), 124, kFunctionVisibleRight);
    cBoxUseThreshold = functionSwitch(lanStr(kRowUseThreshold), 178, kFunctionVisibleRight);
    cBoxUseIngore = functionSwitch(lanStr(kRowUseIngore), 232, kFunctionVisibleRight);
    cBoxUseFindShape = functionSwitch(lanStr(kRowUseFindShape), 286, kFunctionVisibleRight);
    cBoxUseBlackArea = functionSwitch(lanStr(kRowUseBlackArea), 340, kFunctionVisibleRight);
    cBoxUseWhiteArea = functionSwitch(lanStr(kRowUseWhiteArea), 394, kFunctionVisibleRight);
    cBoxUseWhiteNumber = functionSwitch(lanStr(kRowUseWhiteNumber), 448, kFunctionVisibleRight);
    cBoxUseBlackNumber = functionSwitch(lanStr(kRowUseBlackNumber), 502, kFunctionVisibleRight);
    cBoxImageNormalize = functionSwitch(lanStr(kRowImageNormalize), 556, kFunctionVisibleRight);
    // Below the camera switches nothing covers them.
    cBoxUseSURF = functionSwitch(lanStr(kRowUseSURF), 610, kCameraVisibleRight);
    cBoxUseColorSpot = functionSwitch(QCoreApplication::translate("QWidget", "颜色斑点算法"), 664, kCameraVisibleRight);
    cBoxUseAiDiff = functionSwitch(QCoreApplication::translate("QWidget", "AI缺陷算法"), 718, kCameraVisibleRight);
    cBoxUseTemperature = functionSwitch(QCoreApplication::translate("QWidget", "温度检测算法"), 772, kCameraVisibleRight);

    // Heights are 50 or 60 while the step stays 54, so a 60-high box overlaps the next row by 6
    // pixels.
    const auto cameraSwitch = [this](const QString& caption, int y, int h) {
        auto* box = new CheckBox(this, QString());
        box->setGeometry(kCameraSwitchX, y, kSwitchW, h);
        fitCaption(box, caption, kCameraVisibleRight);
        return box;
    };
    cBoxAutoWDR = cameraSwitch(lanStr(kRowAutoWDR), 124, 50);
    // stateChanged passes the Qt state (0 unchecked, 2 checked) and, unlike the clicked signal the
    // other switches use, also follows changes made by code.
    connect(cBoxAutoWDR, &QCheckBox::stateChanged, this, &WizardParaWidget::SetAutoWDR);
    cBox2DNoise = cameraSwitch(QCoreApplication::translate("QWidget", "2D降噪"), 178, 60);
    connect(cBox2DNoise, &QCheckBox::clicked, this, &WizardParaWidget::set2DNoise);
    cBoxVMirror = cameraSwitch(lanStr(kRowVMirror), 232, 60);
    connect(cBoxVMirror, &QCheckBox::clicked, this, &WizardParaWidget::SetVMirror);
    cBoxHMirror = cameraSwitch(lanStr(kRowHMirror), 286, 60);
    connect(cBoxHMirror, &QCheckBox::clicked, this, &WizardParaWidget::SetHMirror);
    cBoxColor = cameraSwitch(lanStr(kRowColor), 340, 50);
    connect(cBoxColor, &QCheckBox::clicked, this, &WizardParaWidget::SetColor);
    // The last four camera switches get no handler here.
    cBoxGrayHue = cameraSwitch(lanStr(kRowGrayHue), 394, 50);
    cBoxSysUsage = cameraSwitch(lanStr(kRowSysUsage), 448, 50);
    cBoxAlarmStopUpdate = cameraSwitch(lanStr(kRowAlarmStopUpdate), 502, 50);
    cBoxDefectCannyIngore = cameraSwitch(QCoreApplication::translate("QWidget", "缺陷检测边缘忽略"), 556, 50);

    // Made last so they lie above the show-all switch: tune spans x 1550 to 1750, defaults 1340 to
    // 1540.
    btnTuneCamera = topButton(lanStr(kRowTuneCamera), QRect(1550, 60, 200, 55));
    connect(btnTuneCamera, &QPushButton::clicked, this, &WizardParaWidget::SlotTuneCamera);
    btnInternalParam = topButton(QCoreApplication::translate("QWidget", "缺陷算法默认值"), QRect(1340, 60, 200, 55));
    connect(btnInternalParam, &QPushButton::clicked, this, &WizardParaWidget::SlotInternalParam);
}

// showCameraPage also uses this list to show and factory-gate these widgets, so one added here
// gets both treatments.
QList<QWidget*> WizardParaWidget::simpleViewHidden() const
{
    return {eBoxSpeed,         cBoxColor,          cBoxGrayHue,      cBoxSysUsage,     cBoxAlarmStopUpdate,
            cBoxDefectCannyIngore, cBoxShowAll,    cBoxUseTempMatch, cBoxUseThreshold, cBoxUseIngore,
            cBoxUseFindShape,  cBoxUseBlackArea,   cBoxUseWhiteArea, cBoxUseWhiteNumber, cBoxUseBlackNumber,
            cBoxImageNormalize, cBoxUseSURF,       cBoxUseColorSpot, cBoxUseAiDiff,    cBoxUseTemperature};
}

void WizardParaWidget::showCameraPage()
{
    const QList<QWidget*> always = {cBoxCameraEnable, btnShowMode,    btnChangeCamera, btnRestoreDefault, btnOnceWB,
                                    eBoxExposeTime,   eBoxGain,       btnTuneCamera,   btnInternalParam};
    for (QWidget* w : always)
        w->show();
    // The show/hide button exists only in the simple view.
    btnShowHide->setVisible(showMode == 1);

    // Everything but exposure, gain and the buttons is the factory's to
    // change, as page 4's switch stands now.
    const bool factory = cBoxShowFactory && cBoxShowFactory->isChecked();
    const QList<QWidget*> guarded = QList<QWidget*>{eBoxSharp,   eBoxContrast, eBoxGamma,   eBoxSaturation,
                                                    eBox3DNoise, cBoxAutoWDR,  cBox2DNoise, cBoxVMirror,
                                                    cBoxHMirror}
                                    + simpleViewHidden();
    for (QWidget* w : guarded) {
        w->show();
        w->setEnabled(factory);
    }
    // Set after the always-shown loop; a zero isUseCameraDisable leaves the box visible but
    // disabled.
    cBoxCameraEnable->setEnabled(gpWParaBak->isUseCameraDisable != 0);

    // A page change in the simple view keeps it whole: the caption says which
    // view the button leads to, and the simple view's hides still hold.
    fitCaption(btnShowMode, lanStr(showMode == 1 ? textrow::kFullView : textrow::kSimpleView));
    // These hides follow the shows above, so the simple view wins; btnInternalParam stays visible
    // in both views.
    if (showMode == 1) {
        btnTuneCamera->hide();
        for (QWidget* w : simpleViewHidden())
            w->hide();
        for (QWidget* w : bottomRow())
            w->hide();
    }
}

void WizardParaWidget::paintCameraPage(QPainter& painter)
{
    // Visible room only: cBoxCameraEnable starts at x = 195.
    drawHeading(painter, QRect(20, 60, 175, 50), lanStr(kRowCameraHeading).arg(curCamera + 1));

    const QRect unitBox(485, 60, 300, 50);
    const QRect unitRoom(485, 60, kUnitVisibleRight - 485, 50);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    QFont unitFont = font();
    unitFont.setPixelSize(kUnitPixels);
    // fit gets both the full box and the visible room; drawText then uses the full box with the
    // fitted font and text.
    const fittext::Fitted fitted = fittext::fit(unitFont, unitBox, flags, lanStr(kRowUnitMs), 14, true, unitRoom);
    painter.setFont(fitted.font);
    painter.setPen(Qt::green);
    painter.drawText(unitBox, flags, fitted.text);

    // Just below the top row, whose buttons end at y 120.
    drawSeparator(painter, 30, 123);
}
