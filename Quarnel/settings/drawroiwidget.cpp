/*
 * Runs the ROI editor column on the editor window. It offers a choice of image source, camera,
 * detection and range, plus drawing, template-stepping and alarm buttons. Reset() copies the saved
 * stores into the editing stores, picks a detection and a source, and shows the page. The source
 * combo drives SlotChangeSource, which sets the global gSource, resets the views, fills the shown
 * buffer for that source and calls SlotChangePage so that only that source's controls are visible.
 * leave() ends the page with or without saving and posts a record operation; during an NG alarm it
 * returns to the live image instead of closing. An account hold ties the page to the logged-in
 * account.
 */
#include "drawroiwidget.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "accountguardapi.h"
#include "alarmactionapi.h"
#include "alarmstate.h"
#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammersingleton.h"
#include "colorbutton.h"
#include "detectionplan.h"
#include "editorscreenapi.h"
#include "editortoolsapi.h"
#include "editorwindowapi.h"
#include "fittext.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitstyle.h"
#include "miscfunc.h"
#include "numberinput.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "recordtypes.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcRoiEditor, "quarnel.settings.roieditor")

namespace {

// These values are the cmbSource item order and the values stored in gSource; -1 in gSource means
// the page is closed.
constexpr int kSourceTemplate = 0;
constexpr int kSourceLive = 1;
constexpr int kSourceRecentNg = 2;
constexpr int kSourceOkPictures = 3;
constexpr int kSourceNgPictures = 4;

constexpr int kButtonStyle = 2;
constexpr int kHalfButtonWidth = 80;
constexpr int kHalfButtonSpacing = 4;
constexpr int kSpacing = 10;
constexpr int kEdgeGap = 10;
constexpr int kMinCaptionPixels = 14;
constexpr int kCaptionInset = 4;
constexpr int kComboMinPixels = 14;

// Text rows of the page.
constexpr int kRowSourceTemplate = 223;
constexpr int kRowSourceLive = 224;
constexpr int kRowSourceRecentNg = 60;
constexpr int kRowSourceOk = 207;
constexpr int kRowSourceNg = 208;
constexpr int kRowCamera = 43;
constexpr int kRowAllCameras = 44;
constexpr int kRowEndSet = 42;
constexpr int kRowAutoChange = 212;
constexpr int kRowDeleteRoi = 55;
constexpr int kRowDeleteAllRoi = 57;
constexpr int kRowPrevPicture = 59;
constexpr int kRowNextPicture = 62;
constexpr int kRowPrevTemplate = 559;
constexpr int kRowNextTemplate = 560;
constexpr int kRowDeleteTemplate = 63;
constexpr int kRowIgnoreAlarm = 54;
constexpr int kRowDeleteIgnore = 56;
constexpr int kRowProductOff = 118;

// RECORD_ACTION combinations of leaving the page.
constexpr int kCaptureAndClose = RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA;

// When checked, the side button shows a second image.
const char* const kPanelSideSheet =
    "QPushButton{background-image: url(./images/ShowHide.png);background-color:#322f2f;border-radius:8px;"
    "border:none;background-position:center;background-repeat:no-repeat;}"
    "QPushButton:checked{background-image: url(./images/ShowHideChecked.png);}";

// When gLan is 3, the combos start from 21 px; otherwise they start from 24 px.
int comboPixels() { return gLan == 3 ? 21 : 24; }

ComboBox* makeCombo(QWidget* parent)
{
    auto* combo = new ComboBox(parent);
    combo->setFixedSize(DrawROIWidget::kWidth, DrawROIWidget::kButtonHeight);
    combo->setItemHeight(DrawROIWidget::kButtonHeight);
    QFont font = combo->font();
    font.setPixelSize(comboPixels());
    combo->setFont(font);
    return combo;
}

// Items change with the language and the camera count: the font follows
// the longest of them.
void fitCombo(ComboBox* combo) { fittext::fitComboFont(combo, comboPixels()); }

}  // namespace

// Null buttons are skipped. Captions start from style 2's pixel size, with a 14 px floor and a 4
// px inset.
void DrawROIWidget::setCaption(ColorButton* button, const QString& caption)
{
    if (button)
        fittext::fitButtonCaption(button, caption, ColorButton::fontPixelSize(kButtonStyle), kMinCaptionPixels,
                                  kCaptionInset);
}

DrawROIWidget::DrawROIWidget(EditorWindowApi* window)
    : QWidget(window->widget())
    , _window(window)
{
    // When the hold's closer runs, leaveForAccountChange() takes the page out unsaved.
    _accountHold.setCloser([this] { leaveForAccountChange(); });
    const auto makeButton = [this](int row) {
        auto* button = new ColorButton(QString(), this, kButtonStyle);
        button->setFixedSize(kWidth, kButtonHeight);
        setCaption(button, lanStr(row));
        return button;
    };

    btnPanelSide = new ColorButton(QString(), this, kButtonStyle);
    btnPanelSide->setFixedSize(kWidth, kButtonHeight);
    btnPanelSide->setCheckable(true);
    btnPanelSide->setChecked(false);
    btnPanelSide->setStyleSheet(QLatin1String(kPanelSideSheet));

    cmbSource = makeCombo(this);
    for (int row : {kRowSourceTemplate, kRowSourceLive, kRowSourceRecentNg, kRowSourceOk, kRowSourceNg})
        cmbSource->addItem(lanStr(row));
    fitCombo(cmbSource);

    cmbCamera = makeCombo(this);
    // With three cameras the items are cameras 1 to 3, then "all cameras" at index 3. Index
    // numCamera therefore stands for all cameras, and it exists only when there is more than one
    // camera.
    for (int c = 0; c < numCamera; ++c)
        cmbCamera->addItem(lanStr(kRowCamera).arg(c + 1));
    if (numCamera > 1)
        cmbCamera->addItem(lanStr(kRowAllCameras));
    fitCombo(cmbCamera);

    cmbDetect = makeCombo(this);
    const int mode = gpWPara ? gpWPara->sysFun : 0;
    // In mode 3 the list comes from detectNum. In any other mode, names are added until nameRow
    // returns a negative row.
    if (mode == 3) {
        ChangeDetectNum(gpWPara->detectNum);
    } else {
        for (int k = 0; detectionplan::nameRow(mode, k) >= 0; ++k)
            cmbDetect->addItem(lanStr(textrow::kDetectionName).arg(lanStr(detectionplan::nameRow(mode, k))));
    }
    fitCombo(cmbDetect);

    cmbRange = makeCombo(this);

    btnEndSet = makeButton(kRowEndSet);
    btnNoCheck = makeButton(textrow::kNoCheck);
    btnAddTemp = makeButton(textrow::kAddTemplate);
    btnAutoChange = makeButton(kRowAutoChange);
    btnDrawRect = makeButton(textrow::kDrawRect);
    btnDrawCircle = makeButton(textrow::kDrawCircle);
    btnDrawPolygon = makeButton(textrow::kDrawPolygon);
    btnDrawHand = makeButton(textrow::kDrawHand);
    btnCopyArea = makeButton(textrow::kCopyArea);
    btnDeleteROI = makeButton(kRowDeleteRoi);
    btnDeleteAllROI = makeButton(kRowDeleteAllRoi);

    // Previous and next are half-width buttons that share one row, 4 px apart.
    btnPrev = new ColorButton(QString(), this, kButtonStyle);
    btnPrev->setFixedSize(kHalfButtonWidth, kButtonHeight);
    btnNext = new ColorButton(QString(), this, kButtonStyle);
    btnNext->setFixedSize(kHalfButtonWidth, kButtonHeight);
    setCaption(btnPrev, lanStr(kRowPrevPicture));
    setCaption(btnNext, lanStr(kRowNextPicture));

    btnDeleteTemplate = makeButton(kRowDeleteTemplate);
    btnIgnoreAlarm = makeButton(kRowIgnoreAlarm);
    btnDeleteIgnore = makeButton(kRowDeleteIgnore);

    // Outside the layout and never shown.
    btnReCheck = new ColorButton(lanStr(textrow::kReCheck), this, kButtonStyle);
    btnReCheck->setFixedSize(kWidth, kButtonHeight);
    btnReCheck->setStyleSheet(kitstyle::reCheckButtonSheet(gLan == 3 ? 21 : 24));
    btnReCheck->hide();

    auto* column = new QVBoxLayout(this);
    column->setSpacing(kSpacing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnPanelSide, cmbSource, cmbCamera, cmbDetect, cmbRange, btnEndSet, btnNoCheck, btnAddTemp,
             btnAutoChange, btnDrawRect, btnDrawCircle, btnDrawPolygon, btnDrawHand, btnCopyArea, btnDeleteROI,
             btnDeleteAllROI})
        column->addWidget(control);
    auto* steps = new QHBoxLayout;
    steps->setSpacing(kHalfButtonSpacing);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->addWidget(btnPrev);
    steps->addWidget(btnNext);
    column->addLayout(steps);
    column->addWidget(btnDeleteTemplate);
    column->addWidget(btnIgnoreAlarm);
    column->addStretch();
    column->addWidget(btnDeleteIgnore);
    // The fixed-size layout makes the column as high as what it shows, so
    // touches below it still reach the camera views.
    setFixedWidth(kWidth);

    connect(btnPanelSide, &QPushButton::clicked, this, &DrawROIWidget::SlotShowHide);
    connect(cmbSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeSource);
    connect(cmbCamera, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeCamera);
    connect(cmbDetect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeDetect);
    connect(cmbRange, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DrawROIWidget::SlotChangeRange);
    connect(btnEndSet, &QPushButton::clicked, this, &DrawROIWidget::SlotReturn);
    connect(btnNoCheck, &QPushButton::clicked, this, &DrawROIWidget::SlotNoCheckCur);
    connect(btnAddTemp, &QPushButton::clicked, this, &DrawROIWidget::SlotAddTemp);
    connect(btnAutoChange, &QPushButton::clicked, this, &DrawROIWidget::SlotAutoChange);
    connect(btnDrawRect, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawRect);
    connect(btnDrawCircle, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawCircle);
    connect(btnDrawPolygon, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawPloygn);
    connect(btnDrawHand, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawHand);
    connect(btnCopyArea, &QPushButton::clicked, this, &DrawROIWidget::SlotCopyArea);
    connect(btnDeleteROI, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteROI);
    connect(btnDeleteAllROI, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteAllROI);
    connect(btnPrev, &QPushButton::clicked, this, &DrawROIWidget::SlotTempLast);
    connect(btnNext, &QPushButton::clicked, this, &DrawROIWidget::SlotTempNext);
    connect(btnDeleteTemplate, &QPushButton::clicked, this, &DrawROIWidget::SlotTempDeleteCur);
    connect(btnIgnoreAlarm, &QPushButton::clicked, this, &DrawROIWidget::SlotIgnoreAlarmPoint);
    connect(btnDeleteIgnore, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteIgnorePoint);
    connect(btnReCheck, &QPushButton::clicked, this, &DrawROIWidget::SlotReCheck);

    // The page stays hidden until Reset() and registers itself as the RoiEditorApi instance.
    hide();
    RoiEditorApi::install(this);
}

DrawROIWidget::~DrawROIWidget()
{
    // The instance is cleared only if it is still this page, so a newer page stays installed.
    if (RoiEditorApi::instance() == this)
        RoiEditorApi::install(nullptr);
}

EditorToolsApi* DrawROIWidget::drawingTools()
{
    return EditorToolsApi::instance();
}

EditorScreenApi* DrawROIWidget::mainScreen()
{
    return EditorScreenApi::instance();
}

void DrawROIWidget::setCmbCamera(int camera) { cmbCamera->setCurrentIndex(camera); }

// The editing stores start as copies of the saved ones, their masks shared.
static void refreshEditingStores(EditorWindowApi* window)
{
    // The loop stops at both numCamera and kCameras. Cameras without a channel are skipped. The
    // store is copied only when both the saved store and the backup exist.
    for (int c = 0; c < numCamera && c < DrawROIWidget::kCameras; ++c) {
        CameraChannel* channel = window->cameraChannel(c);
        if (!channel)
            continue;
        if (channel->pSingleton && channel->pSingletonBak)
            *channel->pSingletonBak = *channel->pSingleton;
        channel->BackMask(gDNum);
    }
}

void DrawROIWidget::Reset(bool relayout)
{
    isPanelLeft = false;
    // Setting needStoreRefresh makes the first template view reload the editing stores once more.
    needStoreRefresh = true;
    drawingArmed = false;
    gDrawHint = 0;
    reCheckCount = 1;

    refreshEditingStores(_window);

    const WizardPara& p = *gpWPara;
    int detect = _window->curDetect();
    // During an NG alarm the alarm's detection is kept; otherwise it is derived. On two sides,
    // isUse0 0 and isLeftR 1 give 1 + 2 = 3, and with gDNum 2 that wraps to 1. On one side the
    // result is 0 when detectUsed[0] is set, else 1.
    if (_window->alarmState() != kAlarmNG) {
        if (p.twoSided()) {
            detect = (p.isUse0 == 0 ? 1 : 0) + (p.isLeftR == 1 ? 2 : 0);
            if (gDNum > 0 && detect >= gDNum)
                detect %= gDNum;
        } else {
            detect = p.detectUsed[0] ? 0 : 1;
        }
    }
    _window->chooseDetection(detect);
    {
        // The source change below shows the detection; its own handler would
        // judge it against a source the page has not chosen yet.
        const QSignalBlocker quiet(cmbDetect);
        cmbDetect->setCurrentIndex(detect);
    }

    // An alarm opens on the live image; otherwise the page opens on the template. If the combo
    // already shows that index, setCurrentIndex emits nothing, so the handler is called directly.
    const int source = _window->alarmState() == kAlarmNG ? kSourceLive : kSourceTemplate;
    if (cmbSource->currentIndex() == source)
        SlotChangeSource(source);
    else
        cmbSource->setCurrentIndex(source);

    if (relayout)
        SlotChangeOp();

    btnPanelSide->setChecked(false);
    show();
}

void DrawROIWidget::Restart()
{
    // The hold is released first, so an account change after closing no longer reaches the page.
    _accountHold.release();
    _window->closeRoiEditor();
    // The views read the source: a closed page shows none.
    gSource = -1;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (CameraViewControl* v = view(c))
            v->DeselectROI();
    }
    if (EditorScreenApi* screen = EditorScreenApi::instance()) {
        screen->showIndexButton();
        if (QWidget* bar = screen->alarmWidget())
            bar->hide();
        screen->showhideHelp(true);
        screen->showhideGrid(true);
    }
    // The page is hidden before the views toggle their ROI parameters and repaint, so they see it
    // closed and gSource at -1.
    hide();
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (CameraViewControl* v = view(c)) {
            v->ShowHideROIPara();
            v->repaintView();
        }
    }
}

void DrawROIWidget::setSource(int source) { cmbSource->setCurrentIndex(source); }

void DrawROIWidget::ChangeDetectNum(int detectNum)
{
    // Signals are blocked so that clearing and refilling, which moves the index to -1 and then to
    // 0, starts no detection change.
    const QSignalBlocker quiet(cmbDetect);
    cmbDetect->clear();
    // A negative count gives an empty list; a count above kMaxDetections is capped.
    const int count = std::clamp(detectNum, 0, kMaxDetections);
    for (int k = 0; k < count; ++k)
        cmbDetect->addItem(lanStr(textrow::kDetectionName).arg(lanStr(detectionplan::nameRow(3, k))));
    fitCombo(cmbDetect);
}

void DrawROIWidget::holdForCurrentAccount()
{
    _accountHold.take();
}

void DrawROIWidget::leaveForAccountChange()
{
    // A page that is not open has nothing to leave.
    if (isHidden())
        return;
    qCInfo(lcRoiEditor) << "the account changed: the editor leaves unsaved";
    if (_window->alarmState() != kAlarmNG) {
        // Outside an alarm the page closes without saving.
        leave(false);
        return;
    }
    // The alarm stays with its page; what was edited under the account gone
    // does not.
    drawingTools()->endDrawing();
    // During the alarm, drawing ends and the editing stores are reloaded from the saved ones. The
    // page then returns to live.
    refreshEditingStores(_window);
    needStoreRefresh = true;
    if (cmbSource->currentIndex() == kSourceLive)
        SlotChangeSource(kSourceLive);
    else
        cmbSource->setCurrentIndex(kSourceLive);
}

void DrawROIWidget::SlotReturn()
{
    leave(true);
}

void DrawROIWidget::leave(bool save)
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    drawingTools()->endDrawing();

    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        // Each channel goes back to template 0 whether or not anything is saved.
        if (CameraChannel* ch = channel(c))
            ch->curTemplate = 0;
        if (CameraViewControl* v = view(c)) {
            v->DeselectROI();
            v->ShowHideROIPara();
        }
    }
    mainScreen()->showhideIOStatus(true);
    mainScreen()->MScaleSetToMin();

    // SlotSaveData runs only when saving was asked for, so an unsaved leave never writes.
    const bool saved = save && SlotSaveData();

    stru_recordInfo record;
    if (ParameterManager* manager = ParameterManager::instance)
        record = manager->recordInfo;
    const bool alarm = _window->alarmState() == kAlarmNG;
    // Outside an alarm a save gives capture plus close, and no save gives close only. During an
    // alarm a save gives capture only, and no save posts nothing.
    if (!alarm)
        _window->emitRecordOperate(static_cast<RECORD_ACTION>(saved ? kCaptureAndClose : RECORD_CLOSE_CAMERA),
                                   record);
    else if (saved)
        _window->emitRecordOperate(RECORD_CAPTURE_IMAGE, record);

    if (alarm) {
        // The alarm actions end the page; here it only returns to live.
        if (cmbSource->currentIndex() == kSourceLive)
            SlotChangeSource(kSourceLive);
        else
            cmbSource->setCurrentIndex(kSourceLive);
    } else {
        isPanelLeft = false;
        drawingTools()->endCopyArea();
        gSource = -1;
        mainScreen()->showhideHelp(true);
        mainScreen()->showhideGrid(true);
        Restart();
        // When the page was opened from training, the flag is cleared and the window returns to
        // training.
        if (gFromTrain) {
            gFromTrain = 0;
            _window->BackTrain();
        }
    }

    // Both paths end with every view updating its ROI.
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (CameraViewControl* v = view(c))
            v->IRCameraUpdateROI();
    }
}

void DrawROIWidget::SlotChangePage()
{
    const WizardPara& p = *gpWPara;
    const bool alarm = _window->alarmState() == kAlarmNG;

    // The side button stays: it is how the column gets out of the way.
    for (QWidget* control : std::initializer_list<QWidget*>{
             cmbSource, cmbCamera, cmbDetect, cmbRange, btnEndSet, btnNoCheck, btnAddTemp, btnAutoChange,
             btnDrawRect, btnDrawCircle, btnDrawPolygon, btnDrawHand, btnCopyArea, btnDeleteROI, btnDeleteAllROI,
             btnPrev, btnNext, btnDeleteTemplate, btnIgnoreAlarm, btnDeleteIgnore})
        control->hide();
    QWidget* bar = mainScreen()->alarmWidget();
    if (bar)
        bar->hide();

    const bool cameraChoice = numCamera > 1;
    const auto showAll = [](std::initializer_list<QWidget*> controls) {
        for (QWidget* control : controls)
            control->show();
    };
    switch (gSource) {
    case kSourceTemplate:
        cmbCamera->setVisible(cameraChoice);
        showAll({cmbDetect, btnEndSet, cmbSource, btnDrawRect, btnDrawCircle, btnDrawPolygon, btnDrawHand,
                 btnCopyArea, btnDeleteROI, btnDeleteAllROI, btnPrev, btnNext, btnDeleteTemplate});
        btnAutoChange->setVisible(alarm);
        // isShowIgnoreAlarm set shows the ignore controls. Each isNotShow flag hides its button
        // when nonzero.
        btnDeleteIgnore->setVisible(p.isShowIgnoreAlarm != 0);
        // With continuous drawing on, showing the template page ends any drawing in progress.
        if (p.isContinueDraw)
            drawingTools()->endDrawing();
        break;
    case kSourceLive:
        cmbSource->show();
        cmbCamera->setVisible(cameraChoice);
        if (alarm) {
            if (bar)
                bar->show();
            btnAddTemp->setVisible(p.isNotShowAddtemplate == 0);
            btnIgnoreAlarm->setVisible(p.isShowIgnoreAlarm != 0);
            btnNoCheck->setVisible(p.isNotShowNoCheck == 0);
            btnAutoChange->setVisible(p.isNotShowAutoChange == 0);
        } else {
            // Outside an alarm the live page offers only the end button, besides the source and
            // camera choice.
            btnEndSet->show();
        }
        break;
    case kSourceRecentNg:
        cmbCamera->setVisible(cameraChoice);
        showAll({cmbSource, cmbDetect, btnEndSet, btnPrev, btnNext, btnAddTemp});
        break;
    case kSourceOkPictures:
    case kSourceNgPictures:
        cmbCamera->setVisible(cameraChoice);
        showAll({cmbRange, cmbSource, cmbDetect, btnEndSet, btnPrev, btnNext});
        break;
    default:
        break;
    }

    // Worked example: with gShowW 1920 and a 200 px column, the right-hand place is x = 1920 - 200
    // - 10 = 1710. The left-hand place is x = 0.
    move(isPanelLeft ? 0 : gShowW - width() - kEdgeGap, 0);
    update();
}

void DrawROIWidget::SlotChangeOp() { SlotChangePage(); }

void DrawROIWidget::SlotShowHide()
{
    isPanelLeft = !isPanelLeft;
    // Only the position changes; the page is not rebuilt.
    move(isPanelLeft ? 0 : gShowW - width() - kEdgeGap, 0);
}

void DrawROIWidget::SlotChangeSource(int source)
{
    if (source < 0)
        return;
    const WizardPara& p = *gpWPara;
    const bool alarm = _window->alarmState() == kAlarmNG;

    // Leaving the live image during an alarm switches the alarm output off,
    // so every such source needs the adjust-area right, not the template
    // only. Asked before anything changes: the views keep their picture
    // while the login box is up.
    if (alarm && source != kSourceLive) {
        // Without a settings password, the login is asked for with noneAction.
        const OperateAction action = p.isPswUsed ? adjustArea : noneAction;
        // A box of the alarm's own: the other alarm actions wait while the
        // login is open, so the alarm it is asked for still stands after it.
        bool granted = false;
        if (AlarmActionApi* cycle = AlarmActionApi::instance()) {
            const CycleBoxHold held(*cycle, CycleBoxHold::Kind::AlarmAction);
            // Access is granted only if the login succeeds and the alarm's hold has not ended
            // while the box was open.
            granted = _accountHold.login(action, true) && !held.ended();
        } else {
            granted = _accountHold.login(action, true);
        }
        if (!granted) {
            qCInfo(lcRoiEditor) << "source" << source << "refused during the alarm; back to live";
            {
                // The combo is reset quietly. The call after it is made with the live source,
                // which asks for no login, so the recursion stops there.
                const QSignalBlocker quiet(cmbSource);
                cmbSource->setCurrentIndex(kSourceLive);
            }
            SlotChangeSource(kSourceLive);
            return;
        }
    }

    isPanelLeft = false;
    gSource = source;
    drawingTools()->endCopyArea();

    // Only a non-live source shown during an alarm posts AlarmImageShown.
    if (alarm && source != kSourceLive) {
        if (AlarmActionApi* cycle = AlarmActionApi::instance())
            cycle->postCycle(CycleEvent::AlarmImageShown);
    }

    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (CameraChannel* ch = channel(c))
            ch->curTemplate = 0;
        if (CameraViewControl* v = view(c)) {
            v->DeselectROI();
            v->ShowHideROIPara();
        }
    }

    const int camera = _window->curCamera();
    // Live may show all cameras at index numCamera; every other source stops at numCamera - 1.
    // With two cameras, index 2 on the template source falls back to camera 0.
    const int lastAllowed = source == kSourceLive ? numCamera : numCamera - 1;
    if (camera < 0 || camera > lastAllowed)
        _window->showCamera(0);
    {
        // The camera is settled here; its handler would only come back.
        const QSignalBlocker quiet(cmbCamera);
        cmbCamera->setCurrentIndex(_window->curCamera());
    }

    // The IO status is hidden only for the template source.
    mainScreen()->showhideIOStatus(source != kSourceTemplate);

    btnPanelSide->setChecked(false);
    setCaption(btnPrev, lanStr(kRowPrevPicture));
    setCaption(btnNext, lanStr(kRowNextPicture));
    mainScreen()->showhideHelp(false);
    mainScreen()->showhideGrid(false);
    mainScreen()->MScaleSetToMin();

    const int detect = _window->editDetect();
    CameraViewControl* current = view(_window->curCamera());
    CameraChannel* shown = channel(_window->curCamera());
    switch (source) {
    case kSourceTemplate: {
        setCaption(btnDrawRect, lanStr(textrow::kDrawRect));
        setCaption(btnDrawCircle, lanStr(textrow::kDrawCircle));
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
        setCaption(btnDrawHand, lanStr(textrow::kDrawHand));
        setCaption(btnPrev, lanStr(kRowPrevTemplate));
        setCaption(btnNext, lanStr(kRowNextTemplate));
        drawingTools()->endDrawing();
        setCheckable();
        // The stores are reloaded only once after Reset() or an account change; later template
        // views keep the edits.
        if (needStoreRefresh) {
            needStoreRefresh = false;
            refreshEditingStores(_window);
        }
        if (current && shown && detect >= 0 && detect < CameraChannel::kDetections) {
            const int slot = shown->curTemplate;
            // A negative frame size counts as 0, so no frame is copied and the buffer keeps what
            // it held.
            const size_t bytes = size_t(std::max(shown->frameBytes, 0));
            if (bytes > 0 && shown->templateHeld(detect, slot, true)) {
                shown->showBuffer.resize(bytes);
                shown->templateFrame(detect, slot, shown->showBuffer.data());
                // showHoldsGrab false marks the shown buffer as not being the grabbed frame.
                shown->showHoldsGrab = false;
                // On a colour camera, grayBuffer is filled from the shown RGBA pixels, as gray or
                // as hue depending on gisGrayHue. This needs room for pixelCount entries.
                if (shown->colorMode && shown->grayBuffer.size() >= size_t(shown->pixelCount)) {
                    auto* pixels = reinterpret_cast<int*>(shown->showBuffer.data());
                    if (gisGrayHue)
                        RGBA2Gray(shown->grayBuffer.data(), pixels, shown->imageWidth, shown->imageHeight);
                    else
                        RGBA2Hue(shown->grayBuffer.data(), pixels, shown->imageWidth, shown->imageHeight);
                }
            }
            GetTempTIme(_window->curCamera(), detect, slot);
            current->updateSyncROIText(detect);
            current->repaintView();
        }
        SlotChangePage();
        break;
    }
    case kSourceLive:
        if (alarm) {
            const int cur = _window->curDetect();
            // Worked example: with isAlarmStopUpdate set, isNG1OK2 0, the current detection 1 and
            // isNG1Pulse 0, each view's grabbed frame is copied into its shown buffer and kept.
            const bool holdFrame = p.isAlarmStopUpdate && p.isNG1OK2 == 0
                && ((p.isNG0Pulse == 0 && cur == 0) || (p.isNG1Pulse == 0 && cur == 1));
            for (int c = 0; c < numCamera && c < kCameras; ++c) {
                CameraViewControl* v = view(c);
                CameraChannel* ch = channel(c);
                if (!v || !ch)
                    continue;
                v->resetAlarmBlink();
                if (holdFrame && !ch->grabBuffer.empty()) {
                    ch->showBuffer = ch->grabBuffer;
                    ch->showHoldsGrab = true;
                }
            }
        }
        SlotChangePage();
        break;
    case kSourceRecentNg:
        if (current && shown && detect >= 0 && detect < CameraChannel::kDetections) {
            // Recent NG images start at history entry 0. That entry is copied only when it is
            // filled and the frame size is positive.
            shown->historyShow = 0;
            if (shown->historyFilled(detect, 0) && shown->frameBytes > 0) {
                shown->showBuffer.resize(size_t(shown->frameBytes));
                shown->historyFrame(detect, 0, shown->showBuffer.data());
                shown->showHoldsGrab = false;
            }
            current->repaintView();
        }
        SlotChangePage();
        break;
    case kSourceOkPictures:
    case kSourceNgPictures:
        // The OK and NG picture sources both build their picture list before the page is laid out.
        buildPictureList();
        if (current)
            current->repaintView();
        SlotChangePage();
        break;
    default:
        SlotChangePage();
        break;
    }
}

void DrawROIWidget::SlotChangeCamera(int index)
{
    if (index < 0)
        return;
    // An index past the cameras means "all cameras". Live keeps it as numCamera; other sources
    // clamp it to the last camera. With three cameras, index 3 on the template source shows camera
    // 2.
    if (index >= numCamera)
        index = gSource == kSourceLive ? numCamera : numCamera - 1;
    _window->showCamera(index);
    // A closed page has no source to show again.
    if (gSource >= 0)
        SlotChangeSource(gSource);
}

void DrawROIWidget::SlotChangeDetect(int index)
{
    // A detection change is ignored for the all-cameras view, on a closed page, and on the live
    // image.
    if (index < 0 || !singleCamera() || gSource < 0 || gSource == kSourceLive)
        return;
    drawingTools()->endCopyArea();

    const WizardPara& p = *gpWPara;
    if (p.twoSided()) {
        // On two sides, isLeftR 1 refuses 0 and 1, isLeftR 0 refuses 2 and 3, and isUse0 0 refuses
        // every even index. For example, isLeftR 1 with isUse0 1 allows 2 and refuses 0. The combo
        // is quietly set back to the edited detection.
        const bool refused = (p.isLeftR == 1 && (index == 0 || index == 1))
            || (p.isLeftR == 0 && (index == 2 || index == 3)) || (index % 2 == 0 && p.isUse0 == 0);
        if (refused) {
            {
                const QSignalBlocker quiet(cmbDetect);
                cmbDetect->setCurrentIndex(_window->editDetect());
            }
            promptMessage(tr("警告：该次检测没有启用！"));
            return;
        }
    } else if (p.sysFun == 0 && index == 0 && p.isUse0 == 0) {
        promptMessage(lanStr(kRowProductOff));
        // The cavity detection is the one in use: the handler shows it.
        cmbDetect->setCurrentIndex(1);
        return;
    }

    if (CameraViewControl* v = view(_window->curCamera())) {
        v->DeselectROI();
        drawingTools()->endDrawing();
        v->updateSyncROIText(index);
    } else {
        drawingTools()->endDrawing();
    }
    // The detection is chosen first, then the current source is shown again for it.
    _window->chooseDetection(index);
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotAutoChange()
{
    // This toggle works only during an NG alarm and with a single camera chosen.
    if (_window->alarmState() != kAlarmNG || !singleCamera())
        return;
    if (gSource == kSourceLive) {
        cmbSource->setCurrentIndex(kSourceTemplate);
    } else if (gSource == kSourceTemplate) {
        cmbSource->setCurrentIndex(kSourceLive);
        // Returning to live restarts the alarm blink on every view whose channel is not all OK.
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            CameraViewControl* v = view(c);
            const CameraChannel* ch = channel(c);
            if (!v || !ch || ch->allOK)
                continue;
            v->restartAlarmBlink();
        }
    }
}

void DrawROIWidget::showEvent(QShowEvent* event)
{
    // While the page is shown, the version display is hidden.
    mainScreen()->showhideVersion(false);
    QWidget::showEvent(event);
}

void DrawROIWidget::hideEvent(QHideEvent* event)
{
    // Only the page's own hide gives the version back. Hidden with the main
    // window the page still covers it once the window shows again; and when
    // the window is being destroyed, its hide reaches this child after the
    // window's own members are gone.
    if (isHidden())
        mainScreen()->showhideVersion(true);
    QWidget::hideEvent(event);
}

CameraViewControl* DrawROIWidget::view(int camera) const
{
    // Only kCameras bounds this call; callers limit the index to numCamera themselves.
    if (camera < 0 || camera >= kCameras)
        return nullptr;
    return _window->cameraView(camera);
}

CameraChannel* DrawROIWidget::channel(int camera) const
{
    if (camera < 0 || camera >= kCameras)
        return nullptr;
    return _window->cameraChannel(camera);
}

bool DrawROIWidget::singleCamera() const
{
    const int camera = _window->curCamera();
    // The all-cameras index, numCamera, and any negative index both count as not a single camera.
    return camera >= 0 && camera < numCamera;
}
