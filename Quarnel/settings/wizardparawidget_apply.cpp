// The two ends of an editing period of the settings screen: the fill of every
// page from the working copy when the screen is shown, and the confirm
// button, which reads the pages back and applies or drops the working copy.
#include "wizardparawidget.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

#include "accountguardapi.h"
#include "alarmstate.h"
#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammerrecongnize.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "copy2movedisk.h"
#include "dialog.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "iowidget.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "recordtypes.h"
#include "roieditorapi.h"
#include "settingsapplyapi.h"
#include "settingswindowapi.h"
#include "statisticsapi.h"
#include "textrows.h"
#include "wizardpara.h"
#include "wizardparachange.h"

Q_LOGGING_CATEGORY(lcSettingsApply, "quarnel.settings")

namespace {

constexpr int kRowNoAlgorithm = 232;
constexpr int kRowRestartTemplates = 276;
constexpr int kRowRestartMode = 277;
constexpr int kRowRestartHardware = 309;
constexpr int kRowSaveFailed = 687;
constexpr int kCaptureDelayMs = 100;

int cameraCount()
{
    return std::clamp(numCamera, 0, int(WizardPara::kCameras));
}

// A box may be narrower than the range its key is stored with ("speed"
// 0-100 in a 0-32 box): the fill notes the stored value and what the box
// made of it, so an untouched box gives the stored value back.
const char* const kFilledValue = "filledValue";
const char* const kShownValue = "shownValue";

void setBox(EditBox* box, int value)
{
    if (!box)
        return;
    box->setValue(value);
    box->setProperty(kFilledValue, value);
    box->setProperty(kShownValue, box->value());
}

void setBox(CheckBox* box, int value)
{
    if (box)
        box->setValue(value);
}

void setBox(QComboBox* box, int value)
{
    if (box)
        box->setCurrentIndex(value);
}

void readBox(const EditBox* box, int& value)
{
    if (!box)
        return;
    const QVariant filled = box->property(kFilledValue);
    const QVariant shown = box->property(kShownValue);
    if (filled.isValid() && shown.isValid() && filled.toInt() == value && shown.toInt() == box->value())
        return;
    value = box->value();
}

void readBox(const CheckBox* box, int& value)
{
    if (box)
        value = box->value();
}

void readBox(const QComboBox* box, int& value)
{
    if (box)
        value = box->currentIndex();
}

// What changed between the old set (live) and the new one (working copy),
// taken once the pages are read back.
struct ChangeFlags
{
    bool exposeTime[WizardPara::kCameras] = {};
    bool gain[WizardPara::kCameras] = {};
    bool sharp[WizardPara::kCameras] = {};
    bool contrast[WizardPara::kCameras] = {};
    bool gamma[WizardPara::kCameras] = {};
    bool saturation[WizardPara::kCameras] = {};
    bool threeDNoise[WizardPara::kCameras] = {};
    bool twoDNoise[WizardPara::kCameras] = {};
    bool hMirror[WizardPara::kCameras] = {};
    bool vMirror[WizardPara::kCameras] = {};
    bool colors = false;
    bool findShapeOrAngle = false;
    bool isAutoWDR = false;
    bool isPswUsed = false;
    bool accuracy = false;
    bool zoomLayers = false;
    bool isUse0 = false;
    bool numTemp = false;
    bool numPicNG = false;
    bool numPicOK = false;
    bool diffAmpl = false;
    bool speed = false;
    bool isCom = false;
    bool isGrayHue = false;
    bool sysUsage = false;
    bool isShowManTrig = false;
    bool isLeftR = false;
    bool sysFun = false;
    bool cannyT = false;
    bool saveImageDays = false;
    bool isUseDiskSaveImage = false;
    bool isShowIgnoreAlarm = false;
    bool isDefectCannyIngore = false;
    bool isOperateCaptureImage = false;
    bool isShowGrid = false;

    ChangeFlags(const WizardPara& o, const WizardPara& n)
    {
        for (int c = 0; c < WizardPara::kCameras; ++c) {
            exposeTime[c] = o.exposeTime[c] != n.exposeTime[c];
            gain[c] = o.gain[c] != n.gain[c];
            sharp[c] = o.sharp[c] != n.sharp[c];
            contrast[c] = o.contrast[c] != n.contrast[c];
            gamma[c] = o.gamma[c] != n.gamma[c];
            saturation[c] = o.saturation[c] != n.saturation[c];
            threeDNoise[c] = o.threeDNoise[c] != n.threeDNoise[c];
            twoDNoise[c] = o.twoDNoise[c] != n.twoDNoise[c];
            hMirror[c] = o.isHMirror[c] != n.isHMirror[c];
            vMirror[c] = o.isVMirror[c] != n.isVMirror[c];
            colors = colors || o.isColors[c] != n.isColors[c];
        }
        findShapeOrAngle = o.isFindShape != n.isFindShape || o.angle != n.angle;
        isAutoWDR = (o.isAutoWDR != 0) != (n.isAutoWDR != 0);
        isPswUsed = o.isPswUsed != n.isPswUsed;
        accuracy = o.accuracy != n.accuracy;
        zoomLayers = o.zoomLayers != n.zoomLayers;
        isUse0 = o.isUse0 != n.isUse0;
        numTemp = o.numTemp != n.numTemp;
        numPicNG = o.numPicNG != n.numPicNG;
        numPicOK = o.numPicOK != n.numPicOK;
        diffAmpl = o.diffAmpl != n.diffAmpl;
        speed = o.speed != n.speed;
        isCom = o.isCom != n.isCom;
        isGrayHue = o.isGrayHue != n.isGrayHue;
        sysUsage = o.sysUsage != n.sysUsage;
        isShowManTrig = o.isShowManTrig != n.isShowManTrig;
        isLeftR = o.isLeftR != n.isLeftR;
        sysFun = o.sysFunNext != n.sysFunNext;
        cannyT = o.cannyT != n.cannyT;
        saveImageDays = o.saveImageDays != n.saveImageDays;
        isUseDiskSaveImage = o.isUseDiskSaveImage != n.isUseDiskSaveImage;
        isShowIgnoreAlarm = o.isShowIgnoreAlarm != n.isShowIgnoreAlarm;
        isDefectCannyIngore = o.isDefectCannyIngore != n.isDefectCannyIngore;
        isOperateCaptureImage = o.isOperateCaptureImage != n.isOperateCaptureImage;
        isShowGrid = o.isShowGrid != n.isShowGrid;
    }
};

QString ioName(const char* const (*table)[kLanguages], int rows, int index)
{
    if (index < 0 || index >= rows)
        return QString();
    return QString::fromUtf8(table[index][std::clamp(gLan, 0, kLanguages - 1)]);
}

// The cameras take the live set's values again wherever a preview changed
// them.
void setCamerasBack(SettingsWindowApi* window, const ChangeFlags& changed, bool speedReset)
{
    for (int c = 0; c < cameraCount(); ++c) {
        CameraViewControl* view = window ? window->cameraView(c) : nullptr;
        if (!view)
            continue;
        if (changed.exposeTime[c] || speedReset)
            view->SetExposeTime();
        if (changed.gain[c])
            view->SetAdjustPlus();
        if (changed.sharp[c])
            view->SetSharp();
        if (changed.contrast[c])
            view->SetContrast();
        if (changed.gamma[c])
            view->SetGamma();
        if (changed.saturation[c])
            view->SetSaturation();
        if (changed.hMirror[c])
            view->SetHMirror();
        if (changed.vMirror[c])
            view->SetVMirror();
        if (changed.threeDNoise[c])
            view->Set3DNoise();
        if (changed.twoDNoise[c])
            view->Set2DNoise();
        if (changed.isAutoWDR)
            view->SetWDR();
        if (speedReset)
            view->SetSpeed();
    }
}

// Steps of an apply, below.
void applyDetectionLayout(SettingsApplyApi* window);
void pushApplied(WizardParaWidget& screen, SettingsApplyApi* window, const ChangeFlags& changed);
// `switchLogout`: the account switch's logout (an accept); a screen closed
// because the account changed leaves the account that is current now alone.
void finishAccept(WizardParaWidget& screen, SettingsApplyApi* window, const stru_recordInfo& record,
                  const ChangeFlags& changed, bool switchLogout = true);

}  // namespace

bool WizardParaWidget::askToSave()
{
    // The station may hide the screen while the question is open (an NG
    // alarm): the edits stay until the answer says what becomes of them.
    _askingToSave = true;
    const bool yes = promptQuestion(lanStr(textrow::kAskSaveSystem)) == 1;
    _askingToSave = false;
    return yes;
}

void WizardParaWidget::dropPreviews()
{
    if (!gpWPara || !gpWParaBak)
        return;
    const ChangeFlags changed(*gpWPara, *gpWParaBak);
    *gpWParaBak = *gpWPara;
    setCamerasBack(_window, changed, speedResetPending);
    speedResetPending = false;
}

void WizardParaWidget::closeUnapplied()
{
    _heldAccountLeft = true;
    // What the screen opened in its place or above it goes first: the I/O
    // panel, the main window's pages, every dialog and box shown since the
    // hold was taken (the network dialog, the factory dialogs, the clock).
    if (ioWidget)
        ioWidget->hide();
    if (_window) {
        for (QWidget* page :
             {_window->widgetChangeCamera(), _window->customIONameWidget(), _window->hardwareConfigurationWidget()}) {
            if (page && page->isVisible())
                page->hide();
        }
    }
    rejectDialogsShownSince(_dialogsBefore);
    _dialogsBefore.clear();
    if (!gpWPara || !gpWParaBak)
        return;
    qCInfo(lcSettingsApply) << "the account changed: settings closed unapplied";
    dropPreviews();
    finishAccept(*this, applyRole(), stru_recordInfo(), ChangeFlags(*gpWPara, *gpWParaBak), false);
}

void WizardParaWidget::WizardParaInit()
{
    if (!gpWPara || !gpWParaBak)
        return;
    WizardPara& p = *gpWParaBak;
    const WizardPara& live = *gpWPara;

    // All cameras tiled: the page shows the first one, full screen.
    if (_window) {
        if (_window->curCamera() == numCamera)
            _window->showCamera(0);
        curCamera = std::clamp(_window->curCamera(), 0, WizardPara::kCameras - 1);
    }
    showMode = 0;

    // The page edits the stored capture mode, never the run-time toggle.
    p.sysUsage = live.sysUsageStored;

    // First rows of pages 0 and 4.
    setBox(eBoxTrigDelay[0], p.trigInDelay[0]);
    setBox(eBoxTrigDelay[1], p.trigInDelay[1]);
    if (live.sysFun == 3) {
        for (int i = 2; i < 8; ++i)
            setBox(eBoxTrigDelay[i], p.trigInDelay[i]);
    }
    setBox(eBoxReCheck1, p.reCheckTimes[1]);
    setBox(eBoxReCheckDelay, p.reCheckDelay);
    setBox(eBoxDefectMinWH, p.defect_minWH);
    setBox(eBoxDefectAreaMin, p.defect_areaMin);
    setBox(eBoxAccuracy, p.accuracy);
    setBox(eBoxZoomLayers, p.zoomLayers);
    setBox(cBoxHalfAuto, p.isHalfAuto);
    setBox(cBoxUse0, p.isUse0);
    setBox(cBoxFindShape, p.isFindShape);
    setBox(cBoxUpdateTemp, p.isUpdateTemp);

    // The current camera's ranges and captions.
    setCamerParamRange();
    setCameraCaptions();

    if (auto* button = qobject_cast<QAbstractButton*>(btnShowHide))
        button->setChecked(true);

    // Camera values, without reaching the camera.
    fillCameraValues();
    if (eBoxSpeed) {
        const QSignalBlocker blocker(eBoxSpeed);
        setBox(eBoxSpeed, p.speed);
    }

    // The remaining rows. Automatic brightness is filled quietly too: the
    // camera already runs with the value shown, and a fill must not arm the
    // speed re-application of the next confirm.
    if (cBoxAutoWDR) {
        const QSignalBlocker blocker(cBoxAutoWDR);
        cBoxAutoWDR->setValue(p.isAutoWDR);
    }
    const std::pair<CheckBox*, int> cameraPage[] = {
        {cBoxGrayHue, p.isGrayHue},
        {cBoxSysUsage, p.sysUsage},
        {cBoxAlarmStopUpdate, p.isAlarmStopUpdate},
        {cBoxShowAll, p.isShowAll},
        {cBoxUseTempMatch, p.isUseTempMatch},
        {cBoxUseThreshold, p.isUseThreshold},
        {cBoxUseIngore, p.isUseIngore},
        {cBoxUseFindShape, p.isUseFindShape},
        {cBoxUseWhiteArea, p.isUseWhiteArea},
        {cBoxUseBlackArea, p.isUseBlackArea},
        {cBoxUseWhiteNumber, p.isUseWhiteNumber},
        {cBoxUseBlackNumber, p.isUseBlackNumber},
        {cBoxUseColorSpot, p.isUseColorSpot},
        {cBoxUseSURF, p.isUseSURF},
        {cBoxImageNormalize, p.isImageNormalize},
        {cBoxUseAiDiff, p.isUseAiDiff},
        {cBoxUseTemperature, p.isUseTemperature},
        {cBoxDefectCannyIngore, p.isDefectCannyIngore},
    };
    for (const auto& [box, value] : cameraPage)
        setBox(box, value);

    setBox(comboBoxCom, p.isCom);
    setBox(eBoxInTime, p.inTime);
    setBox(eBoxSafedoorDelay, p.safedoorDelay);
    setBox(eBoxPreCut, p.preCut);
    setBox(eBoxPulse0, p.pulse0);
    setBox(eBoxPulse1, p.pulse1);
    setBox(eBoxPulse3, p.pulse3);
    setBox(eBoxMinInTime, p.minInTime);
    setBox(comboBoxUseBackIn, p.isUseBackIn);
    setBox(comboBoxSyncBackIn, p.isSyncBackIn);
    setBox(comboBoxUseBackOut, p.isUseBackOut);
    setBox(comboBoxSyncBackOut, p.isSyncBackOut);
    for (int i = 0; i < kOutputBoxes && checkOutputNum(i); ++i)
        setBox(comboBoxTrigOut[i], p.trigOut[i]);
    const std::pair<CheckBox*, int> ioPage[] = {
        {cBoxCloseCut, p.isCloseCut},         {cBoxCloseAllow, p.isCloseAllow},
        {cBoxNG0NoCut, p.isNG0NoCut},         {cBoxNG0Pulse, p.isNG0Pulse},
        {cBoxNG1Pulse, p.isNG1Pulse},         {cBoxClosePulse, p.isClosePulse},
        {cBoxThimblePulse, p.isThimblePulse}, {cBoxNG1OK2, p.isNG1OK2},
        {cBoxNG0CutT, p.isNG0CutT},           {cBoxNG1CutT, p.isNG1CutT},
        {cBoxOK0NotStop, p.isOK0NotStop},     {cBoxShieldAlarm, p.isShieldAlarm},
        {cBoxAllSafeDoor, p.isAllSafeDoor},   {cBoxStopNoEjector, p.isStopNoEjector},
        {cBoxInputRecheck, p.isInputRecheck}, {cBoxStopCutOutput4, p.isStopCutOutput4},
        {cBoxTimeTrig, p.isTimeTrig},         {cBoxSignalSeparation, p.isSignalSeparation},
    };
    for (const auto& [box, value] : ioPage)
        setBox(box, value);
    // The saved mode; the one in force stays until a restart.
    setBox(comboBoxSysFun, p.sysFunNext);
    setBox(comboBoxLeftR, p.isLeftR);

    const std::pair<EditBox*, int> advancedBoxes[] = {
        {eBoxCannyT, p.cannyT},       {eBoxPydNum, p.pydNum},   {eBoxNumTemp, p.numTemp},
        {eBoxNumPicNG, p.numPicNG},   {eBoxNumPicOK, p.numPicOK}, {eBoxDiffAmpl, p.diffAmpl},
        {eBoxMinSpot, p.minSpot},     {eBoxAngle, p.angle},     {eBoxIgnoreArea, p.ignoreArea},
    };
    for (const auto& [box, value] : advancedBoxes)
        setBox(box, value);
    const std::pair<CheckBox*, int> advancedChecks[] = {
        {cBoxShowFactory, p.isShowFactory},
        {cBoxShowManTrig, p.isShowManTrig},
        {cBoxContinueDraw, p.isContinueDraw},
        {cBoxRectToPolygon, p.isRectToPolygon},
        {cBoxUseStatistics, p.isUseStatistics},
        {cBoxUseTemperatureWave, p.isUseTemperatureWave},
        {cBoxAddNGTemp0, p.isAddNGTemps[0]},
        {cBoxAddNGTemp1, p.isAddNGTemps[1]},
        {cBoxAddAllCameraTemp, p.isAddAllCameraTemp},
        {cBoxUseMScale, p.isUseMScale},
        {cBoxOperateCaptureImage, p.isOperateCaptureImage},
        {cBoxShowGrid, p.isShowGrid},
        {cBoxRecheckNotDetectOK, p.isRecheckNotDetectOK},
    };
    for (const auto& [box, value] : advancedChecks)
        setBox(box, value);

    // The language shown, without switching it.
    if (comboBoxLan) {
        const QSignalBlocker blocker(comboBoxLan);
        const int index = comboBoxLan->findData(gLan);
        if (index >= 0)
            comboBoxLan->setCurrentIndex(index);
    }

    // Each index change copies the group's name into the name field, so
    // the field shows the current group's name unless it is the first entry.
    if (editGroupName)
        editGroupName->clear();
    setBox(comboBoxParaGroup, 0);
    setBox(cBoxPswUsed, p.isPswUsed);
    if (editGroupName)
        editGroupName->clear();
    // The stored index counts "default", which the list leaves out: the
    // group in use is found by its name.
    if (comboBoxParaGroup && live.groupIndex >= 0) {
        const int shown = comboBoxParaGroup->findText(live.groupName.text(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (shown >= 0)
            comboBoxParaGroup->setCurrentIndex(shown);
    }

    if (dbList.isValid()) {
        if (dbList.isOpen())
            dbList.close();
        dbList.open();
    }
    DoChangePage();
}

void WizardParaWidget::accept()
{
    settleEdits();
}

bool WizardParaWidget::settleEdits()
{
    if (!gpWPara || !gpWParaBak)
        return false;
    WizardPara& p = *gpWParaBak;

    // The pages into the working copy.
    readBox(eBoxTrigDelay[0], p.trigInDelay[0]);
    readBox(eBoxTrigDelay[1], p.trigInDelay[1]);
    if (p.sysFun == 3) {
        for (int i = 2; i < 8; ++i)
            readBox(eBoxTrigDelay[i], p.trigInDelay[i]);
    }
    readBox(eBoxReCheck1, p.reCheckTimes[1]);
    readBox(eBoxReCheckDelay, p.reCheckDelay);
    readBox(eBoxDefectMinWH, p.defect_minWH);
    readBox(eBoxDefectAreaMin, p.defect_areaMin);
    readBox(cBoxHalfAuto, p.isHalfAuto);
    readBox(cBoxUse0, p.isUse0);
    readBox(cBoxFindShape, p.isFindShape);
    readBox(cBoxUpdateTemp, p.isUpdateTemp);
    readBox(cBoxPswUsed, p.isPswUsed);

    readBox(cBoxColor, p.isColor);
    readBox(eBoxSpeed, p.speed);
    readBox(cBoxAutoWDR, p.isAutoWDR);
    readBox(cBoxGrayHue, p.isGrayHue);
    readBox(cBoxSysUsage, p.sysUsage);
    readBox(cBoxAlarmStopUpdate, p.isAlarmStopUpdate);

    // The detail parameters go with every algorithm that has them.
    readBox(cBoxUseThreshold, p.isUseThreshold);
    readBox(cBoxUseWhiteArea, p.isUseWhiteArea);
    readBox(cBoxUseBlackArea, p.isUseBlackArea);
    readBox(cBoxUseWhiteNumber, p.isUseWhiteNumber);
    readBox(cBoxUseBlackNumber, p.isUseBlackNumber);
    readBox(cBoxUseTemperature, p.isUseTemperature);
    if (cBoxShowAll
        && (p.isUseThreshold || p.isUseWhiteArea || p.isUseBlackArea || p.isUseWhiteNumber
            || p.isUseBlackNumber || p.isUseTemperature))
        cBoxShowAll->setChecked(true);
    readBox(cBoxShowAll, p.isShowAll);
    readBox(cBoxUseTempMatch, p.isUseTempMatch);
    readBox(cBoxUseIngore, p.isUseIngore);
    readBox(cBoxUseFindShape, p.isUseFindShape);
    readBox(cBoxUseColorSpot, p.isUseColorSpot);
    readBox(cBoxUseSURF, p.isUseSURF);
    readBox(cBoxImageNormalize, p.isImageNormalize);
    readBox(cBoxUseAiDiff, p.isUseAiDiff);
    readBox(cBoxDefectCannyIngore, p.isDefectCannyIngore);

    readBox(comboBoxCom, p.isCom);
    readBox(eBoxInTime, p.inTime);
    readBox(eBoxSafedoorDelay, p.safedoorDelay);
    readBox(eBoxPreCut, p.preCut);
    readBox(eBoxPulse0, p.pulse0);
    readBox(eBoxPulse1, p.pulse1);
    readBox(eBoxPulse3, p.pulse3);
    readBox(eBoxMinInTime, p.minInTime);
    readBox(comboBoxUseBackIn, p.isUseBackIn);
    readBox(comboBoxSyncBackIn, p.isSyncBackIn);
    readBox(comboBoxUseBackOut, p.isUseBackOut);
    readBox(comboBoxSyncBackOut, p.isSyncBackOut);
    for (int i = 0; i < kOutputBoxes && checkOutputNum(i); ++i)
        readBox(comboBoxTrigOut[i], p.trigOut[i]);
    const std::pair<CheckBox*, int*> ioPage[] = {
        {cBoxCloseCut, &p.isCloseCut},         {cBoxCloseAllow, &p.isCloseAllow},
        {cBoxNG0NoCut, &p.isNG0NoCut},         {cBoxNG0Pulse, &p.isNG0Pulse},
        {cBoxNG1Pulse, &p.isNG1Pulse},         {cBoxClosePulse, &p.isClosePulse},
        {cBoxThimblePulse, &p.isThimblePulse}, {cBoxNG1OK2, &p.isNG1OK2},
        {cBoxNG0CutT, &p.isNG0CutT},           {cBoxNG1CutT, &p.isNG1CutT},
        {cBoxOK0NotStop, &p.isOK0NotStop},     {cBoxShieldAlarm, &p.isShieldAlarm},
        {cBoxAllSafeDoor, &p.isAllSafeDoor},   {cBoxStopNoEjector, &p.isStopNoEjector},
        {cBoxInputRecheck, &p.isInputRecheck}, {cBoxStopCutOutput4, &p.isStopCutOutput4},
        {cBoxTimeTrig, &p.isTimeTrig},         {cBoxSignalSeparation, &p.isSignalSeparation},
    };
    for (const auto& [box, value] : ioPage)
        readBox(box, *value);
    readBox(comboBoxSysFun, p.sysFunNext);
    readBox(comboBoxLeftR, p.isLeftR);

    const std::pair<EditBox*, int*> advancedBoxes[] = {
        {eBoxAccuracy, &p.accuracy}, {eBoxZoomLayers, &p.zoomLayers}, {eBoxCannyT, &p.cannyT},
        {eBoxPydNum, &p.pydNum},     {eBoxNumTemp, &p.numTemp},       {eBoxNumPicNG, &p.numPicNG},
        {eBoxNumPicOK, &p.numPicOK}, {eBoxDiffAmpl, &p.diffAmpl},     {eBoxMinSpot, &p.minSpot},
        {eBoxAngle, &p.angle},       {eBoxIgnoreArea, &p.ignoreArea},
    };
    for (const auto& [box, value] : advancedBoxes)
        readBox(box, *value);
    const std::pair<CheckBox*, int*> advancedChecks[] = {
        {cBoxShowFactory, &p.isShowFactory},
        {cBoxShowManTrig, &p.isShowManTrig},
        {cBoxContinueDraw, &p.isContinueDraw},
        {cBoxRectToPolygon, &p.isRectToPolygon},
        {cBoxUseStatistics, &p.isUseStatistics},
        {cBoxUseTemperatureWave, &p.isUseTemperatureWave},
        {cBoxAddNGTemp0, &p.isAddNGTemps[0]},
        {cBoxAddNGTemp1, &p.isAddNGTemps[1]},
        {cBoxAddAllCameraTemp, &p.isAddAllCameraTemp},
        {cBoxUseMScale, &p.isUseMScale},
        {cBoxOperateCaptureImage, &p.isOperateCaptureImage},
        {cBoxShowGrid, &p.isShowGrid},
        {cBoxRecheckNotDetectOK, &p.isRecheckNotDetectOK},
    };
    for (const auto& [box, value] : advancedChecks)
        readBox(box, *value);

    // Refusals leave the screen open with the edits read back.
    if (p.isUseAiDiff == 1 && !gpWPara->isSupportAI()) {
        promptMessage(QCoreApplication::translate(
            "QWidget", "此设备不支持AI算法功能，\n如有需求，请联系公司进行升级！"));
        return false;
    }
    if (!p.isUseTempMatch && !p.isUseThreshold && !p.isUseWhiteArea && !p.isUseWhiteNumber
        && !p.isUseBlackArea && !p.isUseBlackNumber && !p.isUseSURF && !p.isUseColorSpot
        && !p.isUseAiDiff && !p.isUseTemperature) {
        promptMessage(lanStr(kRowNoAlgorithm));
        return false;
    }

    // The old set is the live one with the stored capture mode, so the
    // run-time toggle of the main screen counts as no edit.
    const int runtimeSysUsage = gpWPara->sysUsage;
    WizardPara old = *gpWPara;
    old.sysUsage = old.sysUsageStored;
    const ChangeFlags changed(old, p);

    const int cameras = cameraCount();
    bool anyEnabled = false;
    for (int c = 0; c < cameras; ++c)
        anyEnabled = anyEnabled || p.isCameraEnable[c] != 0;
    if (!anyEnabled) {
        promptMessage(QCoreApplication::translate("QWidget", "所有相机都未启用，\n请至少启用一个相机"));
        return false;
    }

    stru_recordInfo record;  // all fields empty unless applied
    const bool held = _accountHold.taken();
    // Who confirms: only that account is logged out at the end.
    const quint64 confirming = AccountHold::currentSerial();
    if (p == old) {
        // Nothing to save.
        if (speedResetPending && _window)
            _window->CameraSetSpeed();
    } else if (!askToSave()) {
        // The account left while the question was open: its closer has
        // declined and closed the screen already.
        if (held && !_accountHold.taken())
            return true;
        // Decline: back to the live set, and the cameras back from the
        // previews. The views read the working copy while the screen shows,
        // which now equals the live set.
        p = *gpWPara;
        setCamerasBack(_window, changed, speedResetPending);
    } else {
        // Applied, whoever logs in during the notices below: the screen
        // is no longer the account's to close.
        _accountHold.release();
        _dialogsBefore.clear();
        const QString text = wizardParaChangeText(old, p);
        applyDetectionLayout(applyRole());
        // The working copy's mode is the stored one as the page left it.
        p.sysUsageStored = p.sysUsage;
        *gpWPara = p;
        // Recorded only once stored: a change lost at the next start must
        // not read as made.
        if (!gpWPara->SaveDatatoDB()) {
            qCWarning(lcSettingsApply) << "applied settings are not stored; they last until the next start";
            promptMessage(lanStr(kRowSaveFailed));
        } else if (ParameterManager* manager = ParameterManager::instance) {
            manager->createNewRecordInfo(text, QStringLiteral("set"));
            record = manager->recordInfo;
            manager->InsertRecord(record);
        }
        // The live set keeps the run-time capture mode unless the stored
        // one was edited, which the cameras then follow.
        if (!changed.sysUsage)
            gpWPara->sysUsage = runtimeSysUsage;
        pushApplied(*this, applyRole(), changed);
    }

    // Whatever the outcome, the screen closes, and with it what it held.
    _accountHold.release();
    _dialogsBefore.clear();
    finishAccept(*this, applyRole(), record, changed, AccountHold::currentSerial() == confirming);
    return true;
}

namespace {

void applyDetectionLayout(SettingsApplyApi* window)
{
    WizardPara& p = *gpWParaBak;
    switch (p.sysFun) {
    case 0:
        p.deriveDetectionPlan();
        if (!p.isUse0 && window && window->curDetect() == 0)
            window->postCycle(CycleEvent::SkipTo, 1);
        break;
    case 1:
    case 2:
        p.deriveDetectionPlan();
        if (window) {
            if (p.isLeftR == 0)
                window->postCycle(CycleEvent::MouldSide, 1);
            else if (p.isLeftR == 1)
                window->postCycle(CycleEvent::MouldSide, 0);
            const int detect = window->curDetect();
            if (!p.isUse0 && detect % 2 == 0 && gDNum > 0)
                window->postCycle(CycleEvent::SkipTo, (detect + 1) % gDNum);
        }
        break;
    case 3: {
        const int n = p.detectNum;
        if (n != gDNum) {
            if (StatisticsApi* statistics = StatisticsApi::instance())
                statistics->checkCameraDetectCount(n);
            if (RoiEditorApi* editor = RoiEditorApi::instance())
                editor->ChangeDetectNum(n);
            const int cameras = cameraCount();
            // The plan in use until now decides what was pending.
            unsigned int usedBefore = 0;
            for (int d = 0; d < std::min(n, int(WizardPara::kDetections)); ++d) {
                if (!window)
                    break;
                if (p.detectUsed[d])
                    usedBefore |= 1u << d;
                for (int c = 0; c < cameras; ++c) {
                    if (CameraChannel* channel = window->cameraChannel(c))
                        channel->forcedOK[d] = false;
                }
            }
            if (window)
                window->postCycle(CycleEvent::DetectionCount, n, int(usedBefore));
        }
        p.deriveDetectionPlan();
        // The I/O names of the new assignment, in the current language.
        gaName[0] = ioName(gInName, kInNames, p.InputName[0]);
        gaName[1] = lanStr(textrow::kSafetyDoor);
        for (int i = 1; i < 8; ++i)
            gaName[i + 1] = ioName(gInName, kInNames, p.InputName[i]);
        gaName[9] = ioName(gOutName, kOutNames, p.OutputName[0]);
        gaName[10] = ioName(gOutName, kOutNames, p.OutputName[1]);
        gaName[11] = lanStr(textrow::kAlarm);
        for (int i = 2; i < 8; ++i)
            gaName[i + 10] = ioName(gOutName, kOutNames, p.OutputName[i]);
        break;
    }
    default:
        break;
    }
}

void pushApplied(WizardParaWidget& screen, SettingsApplyApi* window, const ChangeFlags& changed)
{
    const WizardPara& live = *gpWPara;
    const int cameras = cameraCount();
    auto view = [window](int c) { return window ? window->cameraView(c) : nullptr; };

    // The capture mode the cameras run in follows an edited stored one.
    if (changed.sysUsage) {
        for (int c = 0; c < WizardPara::kCameras; ++c) {
            if (CameraViewControl* v = view(c))
                v->CameraChangeTrig(live.sysUsage != 0);
        }
        if (live.isShowCaptureMode && window)
            window->indexButtonSetCaptureModeText(QString());
    }

    if ((changed.speed || screen.speedResetPending) && window)
        window->CameraSetSpeed();

    // Position models are rebuilt and variation models retrained
    // each at most once, whatever combination of their inputs changed.
    const bool rebuild = changed.cannyT || changed.isLeftR || changed.findShapeOrAngle
                         || changed.accuracy || changed.zoomLayers;
    const bool ignoreMarksOff = changed.isShowIgnoreAlarm && live.isShowIgnoreAlarm == 0;
    const bool retrain = changed.diffAmpl || changed.isDefectCannyIngore || ignoreMarksOff;
    if (rebuild || retrain) {
        const int detections = std::clamp(gDNum, 0, int(WizardPara::kDetections));
        for (int c = 0; c < cameras; ++c) {
            if (!view(c))
                continue;
            CameraChannel* ch = window->cameraChannel(c);
            if (ignoreMarksOff && ch)
                ChannelFiles(*ch).DeleteIgnorePoint();
            CammerRecong* engine = window->recognition(c);
            if (!engine)
                continue;
            for (int d = 0; d < detections; ++d) {
                if (!live.detectUsed[d])
                    continue;
                if (rebuild)
                    engine->CreateShape(d);
                if (retrain)
                    engine->VarTrain(d);
            }
        }
    }

    // What waits for a restart.
    if (changed.numTemp || changed.numPicNG || changed.numPicOK)
        promptMessage(lanStr(kRowRestartTemplates));
    if (changed.isCom || changed.isGrayHue || changed.colors)
        promptMessage(lanStr(kRowRestartHardware));
    if (changed.sysFun)
        promptMessage(lanStr(kRowRestartMode));

    if ((changed.isUse0 || changed.isShowManTrig) && window)
        window->indexButtonShowHide(0);
    if (changed.saveImageDays)
        Copy2MoveDisk::getInstance()->setDays(live.saveImageDays);
    if (changed.isUseDiskSaveImage) {
        if (live.isUseDiskSaveImage == 1)
            Copy2MoveDisk::getInstance()->start();
        else
            Copy2MoveDisk::getInstance()->stop();
    }
    if (changed.isShowGrid && window)
        window->resetGridWidget(live.isShowGrid == 1);
}

void finishAccept(WizardParaWidget& screen, SettingsApplyApi* window, const stru_recordInfo& record,
                  const ChangeFlags& changed, bool switchLogout)
{
    const WizardPara& live = *gpWPara;

    screen.dbList.close();
    screen.hideOwn();
    screen.speedResetPending = false;

    if (StatisticsApi* statistics = StatisticsApi::instance())
        statistics->setTimer(live.isUseStatistics != 0);
    if (window) {
        window->initIOName();
        for (int c = 0; c < WizardPara::kCameras; ++c) {
            if (CameraViewControl* view = window->cameraView(c))
                view->repaintView();
        }

        // A camera shown full screen that does not work: show them all.
        const int shown = window->curCamera();
        if (shown != numCamera) {
            const CameraViewControl* view = window->cameraView(shown);
            if (!view || !view->cameraUsable()) {
                window->showCamera(numCamera);
            }
        }

        window->showhideMscale();
        // An NG alarm raised while a question was open hid the panel with
        // the screen: it comes back when the alarm ends.
        const SettingsWindowApi* main = screen.window();
        const bool alarm = main && main->alarmState() == kAlarmNG;
        if (QWidget* panel = window->indexButton(); panel && !alarm)
            panel->show();
        window->showhideAccount(live.isPswUsed != 0);
    }

    AccountGuardApi* guard = AccountGuardApi::instance();
    if (switchLogout && guard && (changed.isPswUsed || live.isPswUsed == 0))
        guard->logout();

    // The face photo of the record, then the face camera closed.
    if (window)
        window->emitRecordOperate(static_cast<RECORD_ACTION>(RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA), record);

    // After the photo of this record was asked for.
    if (changed.isOperateCaptureImage) {
        QTimer::singleShot(kCaptureDelayMs, &screen, [] {
            if (AccountGuardApi* guard = AccountGuardApi::instance(); guard && gpWPara)
                guard->enableCaptureImage(gpWPara->isOperateCaptureImage != 0);
        });
    }
}

}  // namespace
