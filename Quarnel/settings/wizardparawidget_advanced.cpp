/*
 * Builds, shows and paints the advanced page of the parameter wizard: the parameter-group row, the
 * system buttons, a grid of number boxes and two columns of check boxes. buildAdvancedPage creates
 * every control once, parented to the screen, and wires each button to its slot. showAdvancedPage
 * then makes them visible, and paintAdvancedPage draws the heading and two separators around them.
 * The group name field and the group combo box are linked: typing in the field filters the combo's
 * entries without changing which group is chosen.
 */
#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>

#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"

namespace {

// Pixel size shared by the group name field and the group combo, so the two stacked controls read
// alike.
constexpr int kGroupPixels = 25;
// Row height of the group combo's list, matching the 60-pixel height of the controls around it.
constexpr int kGroupItemHeight = 60;

}  // namespace

void WizardParaWidget::buildAdvancedPage()
{
    // Copied from the widget's own font, so only the pixel size differs from the rest of the page.
    QFont groupFont = font();
    groupFont.setPixelSize(kGroupPixels);

    // Each button is parented to the screen, so Qt deletes it with the screen. The caption is
    // applied only after the geometry is set.
    const auto button = [this](const QString& caption, const QRect& geometry) {
        auto* b = new ColorButton(QString(), this, 3);
        b->setGeometry(geometry);
        fitCaption(b, caption);
        return b;
    };

    // Parameter groups.
    editGroupName = new Edit(6, this, 1);
    editGroupName->setFont(groupFont);
    editGroupName->setGeometry(30, 115, 250, 60);
    btnGroupBackup = button(lanStr(182), {285, 115, 150, 60});
    comboBoxParaGroup = new FuzzyComboBox(this);
    comboBoxParaGroup->setItemHeight(kGroupItemHeight);
    comboBoxParaGroup->setFont(groupFont);
    comboBoxParaGroup->setGeometry(30, 185, 250, 60);
    // Only a real index change reaches SlotParaGroupChange; the filter lambda below blocks the
    // ones it causes.
    connect(comboBoxParaGroup, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WizardParaWidget::SlotParaGroupChange);
    btnGroupRestore = button(lanStr(183), {285, 185, 150, 60});
    btnGroupDelete = button(lanStr(184), {285, 255, 150, 60});

    // Typing narrows the group list; it must never switch the group itself,
    // and a name that matches nothing leaves the list and choice as they were.
    connect(editGroupName, &QLineEdit::textChanged, editGroupName, [this](const QString& text) {
        // The index is read before filtering, so checkFilterResult can compare the filtered list
        // against the choice made before the text changed. The blocker keeps the index changes
        // caused by filtering away from SlotParaGroupChange. The connection's context is the field
        // itself, so the lambda is disconnected when the field is destroyed.
        const int index = comboBoxParaGroup->currentIndex();
        const QSignalBlocker blocker(comboBoxParaGroup);
        comboBoxParaGroup->setFilterFixedString(text);
        comboBoxParaGroup->checkFilterResult(index);
    });

    // System buttons. The exit button sits beside the image-saving one, which
    // would otherwise cover it.
    btnExportData = button(lanStr(326), {440, 115, 150, 60});
    btnUpdateApp = button(lanStr(325), {440, 185, 150, 60});
    btnModifyTime = button(lanStr(401), {440, 255, 150, 60});
    btnToRecord = button(lanStr(206), {595, 115, 150, 60});
    btnExit = button(lanStr(210), {750, 185, 150, 60});
    btnSaveImageSetting = button(QCoreApplication::translate("QWidget", "存图设置"), {595, 185, 150, 60});
    connect(btnSaveImageSetting, &QPushButton::clicked, this, &WizardParaWidget::SlotSaveImageSetting);
    btnCalibration = button(lanStr(458), {595, 255, 150, 60});
    btnSpecialFeatures = button(QCoreApplication::translate("QWidget", "厂家参数"), {750, 115, 150, 60});
    connect(btnSpecialFeatures, &QPushButton::clicked, this, &WizardParaWidget::SlotSpecialFeatures);

    // Every number box is 435 by 50. Rows sit 60 pixels apart from y 335 to 635, in two columns at
    // x 30 and 480. For example, the fourth row, NG and OK picture counts, lies at y 335 + 3 × 60
    // = 575.
    const auto numberBox = [this](const QString& caption, int minimum, int maximum, const QPoint& at,
                                  const QString& unit = QString()) {
        auto* box = new EditBox(minimum, maximum, this, caption, unit, 0, 1);
        box->setSampleMode();
        box->setGeometry(at.x(), at.y(), 435, 50);
        fitCaption(box, caption);
        fitUnit(box);
        return box;
    };
    eBoxCannyT = numberBox(lanStr(213), 1, 8255, {30, 335});
    eBoxAngle = numberBox(lanStr(403), 0, 180, {480, 335});
    eBoxAccuracy = numberBox(lanStr(663), 0, 10, {30, 395});
    eBoxZoomLayers = numberBox(lanStr(664), 0, 10, {480, 395});
    eBoxDiffAmpl = numberBox(lanStr(188), 0, 4, {30, 455});
    eBoxMinSpot = numberBox(lanStr(181), 1, 20, {480, 455});
    // 0 keeps the screen on for good.
    eBoxPydNum = numberBox(lanStr(243), 30, 9999, {30, 515}, lanStr(540));
    eBoxPydNum->setUse0(true);
    eBoxNumTemp = numberBox(lanStr(185), 1, 100, {480, 515});
    eBoxNumPicNG = numberBox(lanStr(186), 0, 20000, {30, 575});
    eBoxNumPicOK = numberBox(lanStr(187), 0, 20000, {480, 575});
    eBoxIgnoreArea = numberBox(QCoreApplication::translate("QWidget", "忽略面积"), 0, 20000, {30, 635});

    // The wide boxes of the 1380 column run past the screen's edge.
    constexpr int kWide = kWidth - 10;
    // Check boxes stack 54 pixels apart from y 120, so the seventh lands at 120 + 6 × 54 = 444. An
    // extra width of -1 is used for every box except the last two of the 1380 column, which pass
    // kWide.
    cBoxShowFactory = newCheckBox(QCoreApplication::translate("QWidget", "可修改特殊参数"), {930, 120, 440, 50}, -1);
    cBoxAddNGTemp0 = newCheckBox(QCoreApplication::translate("QWidget", "成品模板为NG图"), {930, 174, 440, 50}, -1);
    cBoxUseMScale = newCheckBox(QCoreApplication::translate("QWidget", "图像放大缩小"), {930, 228, 440, 50}, -1);
    cBoxAddAllCameraTemp = newCheckBox(QCoreApplication::translate("QWidget", "一键添加所有相机模板"), {930, 282, 440, 50}, -1);
    cBoxOperateCaptureImage = newCheckBox(QCoreApplication::translate("QWidget", "操作参数时启用人脸抓拍"), {930, 336, 440, 50}, -1);
    cBoxShowGrid = newCheckBox(QCoreApplication::translate("QWidget", "显示网格线"), {930, 390, 440, 50}, -1);
    cBoxRecheckNotDetectOK = newCheckBox(QCoreApplication::translate("QWidget", "复检时不检测OK相机"), {930, 444, 440, 50}, -1);
    cBoxShowManTrig = newCheckBox(lanStr(272), {1380, 120, 240, 50}, -1);
    cBoxAddNGTemp1 = newCheckBox(QCoreApplication::translate("QWidget", "模腔模板为NG图"), {1380, 174, 240, 50}, -1);
    cBoxContinueDraw = newCheckBox(QCoreApplication::translate("QWidget", "连续画区域"), {1380, 228, 240, 50}, -1);
    cBoxRectToPolygon = newCheckBox(QCoreApplication::translate("QWidget", "四边形替代矩形"), {1380, 282, 240, 50}, -1);
    cBoxUseStatistics = newCheckBox(QCoreApplication::translate("QWidget", "结果统计"), {1380, 336, 440, 50}, kWide);
    cBoxUseTemperatureWave = newCheckBox(QCoreApplication::translate("QWidget", "温度波形图"), {1380, 390, 440, 50}, kWide);

    btnRestoreFactorySet = button(lanStr(551), {1630, 190, 150, 60});
    btnHardwareInfo = button(QCoreApplication::translate("QWidget", "硬件信息"), {750, 255, 150, 60});
    connect(btnGroupBackup, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupBackup);
    connect(btnGroupRestore, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupRestore);
    connect(btnGroupDelete, &QPushButton::clicked, this, &WizardParaWidget::SlotParaGroupDelete);
    connect(btnExportData, &QPushButton::clicked, this, &WizardParaWidget::SlotExportData);
    connect(btnUpdateApp, &QPushButton::clicked, this, &WizardParaWidget::SlotUpdateApp);
    connect(btnModifyTime, &QPushButton::clicked, this, &WizardParaWidget::SlotModifyTime);
    connect(btnToRecord, &QPushButton::clicked, this, &WizardParaWidget::SlotToRecord);
    connect(btnExit, &QPushButton::clicked, this, &WizardParaWidget::SlotExit);
    connect(btnCalibration, &QPushButton::clicked, this, &WizardParaWidget::SlotCalibration);
    connect(btnRestoreFactorySet, &QPushButton::clicked, this, &WizardParaWidget::SlotRestoreFactorySet);
    connect(btnHardwareInfo, &QPushButton::clicked, this, &WizardParaWidget::SlotHardwareInfo);
    // Created and wired like the other buttons, but hidden at build time. showAdvancedPage lists
    // it with the rest, so it becomes visible whenever the page is shown.
    btnVersion = button(lanStr(615), {1630, 260, 150, 60});
    connect(btnVersion, &QPushButton::clicked, this, &WizardParaWidget::SlotToVerion);
    btnVersion->hide();

    // Top-level boxes without parent; the screen's destructor deletes them.
    chooseCaliNumWidget = new ChooseCaliNumWidget(nullptr);
    modifyTimeWidget = new ModifyTimeWidget(nullptr);
}

// Shows each control made in buildAdvancedPage. chooseCaliNumWidget and modifyTimeWidget are
// top-level windows and are not in this list.
void WizardParaWidget::showAdvancedPage()
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             editGroupName, btnGroupBackup, comboBoxParaGroup, btnGroupRestore, btnGroupDelete,
             btnExportData, btnUpdateApp, btnModifyTime, btnToRecord, btnExit, btnSaveImageSetting,
             btnCalibration, btnSpecialFeatures, btnRestoreFactorySet, btnVersion, btnHardwareInfo,
             eBoxCannyT, eBoxAngle, eBoxAccuracy, eBoxZoomLayers, eBoxDiffAmpl, eBoxMinSpot,
             eBoxPydNum, eBoxNumTemp, eBoxNumPicNG, eBoxNumPicOK, eBoxIgnoreArea,
             cBoxShowFactory, cBoxAddNGTemp0, cBoxUseMScale, cBoxAddAllCameraTemp,
             cBoxOperateCaptureImage, cBoxShowGrid, cBoxRecheckNotDetectOK, cBoxShowManTrig,
             cBoxAddNGTemp1, cBoxContinueDraw, cBoxRectToPolygon, cBoxUseStatistics,
             cBoxUseTemperatureWave})
        w->show();
}

// The heading takes the band above the group row. The separator at y 110 sits just above that row,
// which starts at 115. The separator at 310 sits above the first number boxes, at 335.
void WizardParaWidget::paintAdvancedPage(QPainter& painter)
{
    drawHeading(painter, QRect(30, 60, 600, 50), lanStr(261));
    drawSeparator(painter, 30, 110);
    drawSeparator(painter, 30, 310);
}
