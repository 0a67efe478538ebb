/*
 * The settings screen builds every page's widgets once and then shows one page at a time, chosen
 * by curPage (0 common, 1 camera, 3 I/O, 4 advanced, 5 records), with a bottom row of page buttons
 * and a confirm button. It opens the "dbList" SQLite connection that the records page's models
 * read, and it registers itself as the SettingsScreenApi instance for as long as it lives. Through
 * _accountHold it tracks which account it acts for, and mayShowAgain decides whether a hidden
 * screen may come back. Captions are shrunk to fit their widgets through the fittext helpers, so
 * each language can keep its full text where it fits.
 */
#include "wizardparawidget.h"

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtSql/QSqlTableModel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QTableView>

#include <algorithm>

#include "accountguardapi.h"
#include "alarmstate.h"
#include "checkboxgroup.h"
#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "iowidget.h"
#include "kitglobals.h"
#include "numberinput.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "settingsapplyapi.h"
#include "settingswindowapi.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

Q_LOGGING_CATEGORY(lcSettingsScreen, "quarnel.settings")

// UI text rows.
constexpr int kRowToCamera = 128;
constexpr int kRowToNetwork = 262;
constexpr int kRowToIO = 266;
constexpr int kRowToAdvance = 205;
constexpr int kRowTitleCommon = 267;
constexpr int kRowTitleCamera = 260;
constexpr int kRowTitleIO = 259;
constexpr int kRowTitleAdvanced = 229;
constexpr int kRowTitleRecords = 206;
constexpr int kRowAskResetCount = 616;

// Bottom row: one button per page, 170 x 70 at y = 855.
constexpr int kBottomY = 855;
constexpr int kBottomW = 170;
constexpr int kBottomH = 70;

constexpr int kTitleHeight = 50;
constexpr int kHeadingPixels = 30;
constexpr int kVersionPixels = 32;
constexpr int kSerialPixels = 14;
constexpr int kSeparatorHeight = 5;
// Smallest sizes a caption may shrink to before it would be unreadable.
constexpr int kMinButtonPixels = 14;
constexpr int kMinCaptionPixels = 15;
constexpr int kMinHeadingPixels = 16;
constexpr int kCaptionInset = 4;
constexpr int kResetBoxW = 750;
constexpr int kResetBoxH = 370;

// The font is taken by value, so the caller's font keeps its size.
QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

SettingsApplyApi* WizardParaWidget::applyRole() const
{
    // Null when the window does not implement SettingsApplyApi, so callers must check the result.
    return dynamic_cast<SettingsApplyApi*>(_window);
}

WizardParaWidget::WizardParaWidget(SettingsWindowApi* window)
    : QWidget(window->widget())
    , _window(window)
{
    // Centres the screen on the gShowW by gShowH show area.
    setGeometry(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2, kWidth, kHeight);

    // Later widgets lie above earlier ones where they overlap: this order is
    // part of the layout.
    buildCommonPage();
    buildCameraPage();
    buildIOPage();
    buildAdvancedPage();

    // The records page's models read "dbList", so it opens first.
    const QString connection = QStringLiteral("dbList");
    // Reuses an existing "dbList" connection rather than adding a second one under the same name,
    // which Qt would let replace the first.
    dbList = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    dbList.setDatabaseName(PlatformPaths::programPath(QStringLiteral("RECORD.db")));
    dbList.open();  // only the records page reads it
    buildRecordsPage();
    buildBottomRow();

    ioWidget = new IOWidget(this, this);
    // When the account hold ends, closeUnapplied runs for this screen.
    _accountHold.setCloser([this] { closeUnapplied(); });

    showMode = 0;
    curPage = 0;
    // serialText becomes the first whitespace-separated word of the file; for example, "AB12 x"
    // gives "AB12". A missing or empty file leaves it empty.
    QFile serial(PlatformPaths::programPath(QStringLiteral("serialNB.txt")));
    if (serial.open(QIODevice::ReadOnly | QIODevice::Text))
        serialText = QString::fromUtf8(serial.readAll())
                         .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                         .value(0);
    // The group folder is created when missing, so the list reads an existing, possibly empty,
    // folder.
    dirParaGroup = QDir(PlatformPaths::programPath(QStringLiteral("paraGroup")));
    if (!dirParaGroup.exists())
        QDir().mkpath(dirParaGroup.path());
    ParaGroupUpdateList();

    hide();
    SettingsScreenApi::install(this);
}

WizardParaWidget::~WizardParaWidget()
{
    // Unregisters only when the registered screen is still this one, so a newer screen's
    // registration stays.
    if (SettingsScreenApi::instance() == this)
        SettingsScreenApi::install(nullptr);
    // Made without a parent.
    delete modifyTimeWidget;
    delete chooseCaliNumWidget;
    // The record models hold the connection: they go before it.
    delete proxyRecord;
    delete modelRecord;
    delete modelIORecord;
    proxyRecord = nullptr;
    modelRecord = modelIORecord = nullptr;
    const QString connection = dbList.connectionName();
    dbList.close();
    // The handle is emptied before removeDatabase, so this object no longer refers to the
    // connection being removed.
    dbList = QSqlDatabase();
    if (!connection.isEmpty())
        QSqlDatabase::removeDatabase(connection);
}

// ---------------------------------------------------------------------------
// Pages

void WizardParaWidget::DoChangePage()
{
    // The number pads are hidden first, so a pad opened for a field of the old page does not stay
    // open.
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    // Everything is hidden and the bottom row is shown, then the page's show function reveals its
    // own widgets. Page 2 and any other value leave only the bottom row.
    for (QWidget* w : pageWidgets())
        w->hide();
    for (QWidget* w : bottomRow())
        w->show();
    switch (curPage) {
    case 0: showCommonPage(); break;
    case 1: showCameraPage(); break;
    case 3: showIOPage(); break;
    case 4: showAdvancedPage(); break;
    case 5: showRecordsPage(); break;
    default: break;
    }
    // The position depends on the show/hide toggle of the camera page's simple view.
    moveShow();
    update();
}

void WizardParaWidget::SlotToCommon()
{
    // Clicking the page already shown does nothing.
    if (curPage == 0)
        return;
    curPage = 0;
    DoChangePage();
}

void WizardParaWidget::SlotToCamera()
{
    if (curPage == 1)
        return;
    curPage = 1;
    DoChangePage();
}

void WizardParaWidget::SlotToIO()
{
    if (curPage == 3)
        return;
    // The I/O and advanced pages ask for a login, a user login when the password switch is on. A
    // refusal keeps the current page.
    if (!loginForScreen(inputAndOuput, gpWPara->isPswUsed != 0))
        return;
    curPage = 3;
    DoChangePage();
}

void WizardParaWidget::SlotToAdvance()
{
    if (curPage == 4)
        return;
    if (!loginForScreen(advanceParam, gpWPara->isPswUsed != 0))
        return;
    curPage = 4;
    DoChangePage();
}

// ---------------------------------------------------------------------------
// The account the screen acts for

void WizardParaWidget::holdForCurrentAccount()
{
    takeAccountHold();
}

void WizardParaWidget::takeAccountHold()
{
    // The list of dialogs already shown is captured only when the first hold is taken, not on
    // later takes.
    if (!_accountHold.taken())
        _dialogsBefore = shownDialogs();
    _accountHold.take();
}

bool WizardParaWidget::loginForScreen(OperateAction action, bool userLogin)
{
    if (!_accountHold.taken())
        _dialogsBefore = shownDialogs();
    // A right granted here holds the screen for the account holding it now,
    // handed on from the one that opened it.
    return _accountHold.login(action, userLogin);
}

QList<QWidget*> WizardParaWidget::bottomRow() const
{
    return {btnToCommon, btnToCamera, btnToNetwork, btnToIO, btnToAdvance, btnAccept};
}

QList<QWidget*> WizardParaWidget::pageWidgets() const
{
    // Collects every widget of every page so DoChangePage can hide them all; some entries are null
    // in machine modes that lack them.
    QList<QWidget*> all;
    for (QWidget* w : eBoxTrigDelay)
        all << w;
    all << eBoxReCheck1 << eBoxReCheckDelay << eBoxDefectMinWH << eBoxDefectAreaMin << cBoxUse0 << cBoxHalfAuto
        << cBoxFindShape << cBoxPswUsed << cBoxUpdateTemp << btnResetTotal << comboBoxLan << btnShutDown;

    all << btnShowHide << cBoxCameraEnable << btnRestoreDefault << btnOnceWB << btnShowMode << btnChangeCamera
        << btnInternalParam << btnTuneCamera << eBoxExposeTime << eBoxGain << eBoxSharp << eBoxContrast
        << eBoxGamma << eBoxSaturation << eBox3DNoise << eBoxSpeed << cBoxAutoWDR << cBox2DNoise << cBoxVMirror
        << cBoxHMirror << cBoxColor << cBoxGrayHue << cBoxSysUsage << cBoxAlarmStopUpdate
        << cBoxDefectCannyIngore << cBoxShowAll << cBoxUseTempMatch << cBoxUseThreshold << cBoxUseIngore
        << cBoxUseFindShape << cBoxUseBlackArea << cBoxUseWhiteArea << cBoxUseWhiteNumber << cBoxUseBlackNumber
        << cBoxImageNormalize << cBoxUseSURF << cBoxUseColorSpot << cBoxUseAiDiff << cBoxUseTemperature;

    all << eBoxInTime << eBoxSafedoorDelay << eBoxPreCut << eBoxPulse0 << eBoxPulse1 << eBoxPulse3
        << eBoxMinInTime << comboBoxSyncBackIn << comboBoxUseBackIn << comboBoxSyncBackOut << comboBoxUseBackOut;
    for (QWidget* w : comboBoxTrigOut)
        all << w;
    all << cBoxOK0NotStop << cBoxNG0Pulse << cBoxNG1Pulse << cBoxNG1OK2 << cBoxNG0CutT << cBoxThimblePulse
        << cBoxNG0NoCut << cBoxCloseCut << cBoxStopNoEjector << cBoxInputRecheck << cBoxStopCutOutput4
        << cBoxNG1CutT << cBoxClosePulse << cBoxShieldAlarm << cBoxAllSafeDoor << cBoxCloseAllow << cBoxTimeTrig
        << cBoxSignalSeparation << btnIOSpecialFeatures << comboBoxCom << comboBoxSysFun << comboBoxLeftR
        << btnCustomIO << btnIOName;

    all << editGroupName << btnGroupBackup << comboBoxParaGroup << btnGroupRestore << btnGroupDelete
        << btnExportData << btnUpdateApp << btnModifyTime << btnToRecord << btnExit << btnSaveImageSetting
        << btnCalibration << btnSpecialFeatures << btnRestoreFactorySet << btnVersion << eBoxCannyT << eBoxAngle
        << eBoxAccuracy << eBoxZoomLayers << eBoxDiffAmpl << eBoxMinSpot << eBoxPydNum << eBoxNumTemp
        << eBoxNumPicNG << eBoxNumPicOK << eBoxIgnoreArea << cBoxShowFactory << cBoxAddNGTemp0 << cBoxUseMScale
        << cBoxAddAllCameraTemp << cBoxOperateCaptureImage << cBoxShowGrid << cBoxRecheckNotDetectOK
        << cBoxShowManTrig << cBoxAddNGTemp1 << cBoxContinueDraw << cBoxRectToPolygon << cBoxUseStatistics
        << cBoxUseTemperatureWave << btnHardwareInfo;

    all << static_cast<QWidget*>(radioRecordType) << btnRecordInfo << static_cast<QWidget*>(listRecordDate)
        << static_cast<QWidget*>(tableRecord);

    all.removeAll(nullptr);  // boxes the mode in force does not have
    return all;
}

void WizardParaWidget::buildBottomRow()
{
    // One entry per bottom button: where its pointer goes, its caption row and its x position, 300
    // pixels apart from x = 65.
    const struct
    {
        ColorButton** button;
        int row;
        int x;
    } buttons[] = {
        {&btnToCommon, textrow::kSystemParameters, 65},   {&btnToCamera, kRowToCamera, 365}, {&btnToNetwork, kRowToNetwork, 665},
        {&btnToIO, kRowToIO, 965},          {&btnToAdvance, kRowToAdvance, 1265}, {&btnAccept, textrow::kConfirm, 1565},
    };
    for (const auto& b : buttons) {
        *b.button = new ColorButton(QString(), this, 3);
        (*b.button)->setGeometry(b.x, kBottomY, kBottomW, kBottomH);
        // The button starts with no text, then its caption is shrunk to fit the 170 by 70 button.
        fitCaption(*b.button, lanStr(b.row));
    }
    connect(btnToCommon, &QPushButton::clicked, this, &WizardParaWidget::SlotToCommon);
    connect(btnToCamera, &QPushButton::clicked, this, &WizardParaWidget::SlotToCamera);
    connect(btnToNetwork, &QPushButton::clicked, this, &WizardParaWidget::SlotToNetwork);
    connect(btnToIO, &QPushButton::clicked, this, &WizardParaWidget::SlotToIO);
    connect(btnToAdvance, &QPushButton::clicked, this, &WizardParaWidget::SlotToAdvance);
    connect(btnAccept, &QPushButton::clicked, this, &WizardParaWidget::accept);
}

// ---------------------------------------------------------------------------
// Simple view of the camera page

void WizardParaWidget::SlotChangeShowMode()
{
    // showMode toggles between 0 (full) and 1 (simple).
    showMode = showMode == 0 ? 1 : 0;
    const bool simple = showMode == 1;
    fitCaption(btnShowMode, lanStr(simple ? textrow::kFullView : textrow::kSimpleView));
    // The simple view hides the bottom row and the tune button and shows the show/hide toggle in
    // their place.
    for (QWidget* w : bottomRow())
        w->setVisible(!simple);
    btnTuneCamera->setVisible(!simple);
    btnShowHide->setVisible(simple);
    if (!simple) {
        // Leaving the simple view checks the toggle again, so moveShow centres the screen.
        if (auto* toggle = qobject_cast<QAbstractButton*>(btnShowHide))
            toggle->setChecked(true);
    }
    for (QWidget* w : simpleViewHidden())
        w->setVisible(!simple);
    moveShow();
    update();
    // The main window is repainted too, because the simple view leaves out this screen's
    // background.
    _window->widget()->update();
}

void WizardParaWidget::moveShow()
{
    // Unchecked, the screen moves right so the live image on the left half of
    // the main window shows beside the camera value boxes.
    const auto* toggle = qobject_cast<const QAbstractButton*>(btnShowHide);
    // For example, with gShowW 1920 and a width of 1800, x is 60; with the toggle unchecked it
    // becomes 60 + 960 - 30 = 990.
    int x = (gShowW - width()) / 2;
    const int y = (gShowH - height()) / 2;
    if (toggle && !toggle->isChecked())
        x += gShowW / 2 - 30;
    move(x, y);
}

// ---------------------------------------------------------------------------
// Painting

void WizardParaWidget::drawHeading(QPainter& painter, const QRect& box, const QString& text)
{
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    // The heading starts at 30 pixels and may shrink down to 16 to fit the box.
    const fittext::Fitted fitted =
        fittext::fit(pixelFont(font(), kHeadingPixels), box, flags, text, kMinHeadingPixels, true);
    painter.setFont(fitted.font);
    painter.setPen(QColor(0, 255, 255));
    painter.drawText(box, flags, fitted.text);
}

void WizardParaWidget::drawSeparator(QPainter& painter, int x, int y)
{
    if (gpPixmapLine)
        painter.drawPixmap(QRect(x, y, width() / 2 - 30, kSeparatorHeight), *gpPixmapLine);
}

void WizardParaWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    // The simple view lets the main window show through.
    if (showMode == 0 && gpPixmapBG)
        painter.drawPixmap(rect(), *gpPixmapBG);

    // The page paints first and the title strip after; the simple view stops before the title,
    // serial and version.
    switch (curPage) {
    case 0: paintCommonPage(painter); break;
    case 1: paintCameraPage(painter); break;
    case 3: paintIOPage(painter); break;
    case 4: paintAdvancedPage(painter); break;
    default: break;
    }
    if (showMode == 1)
        return;

    const QRect strip(0, 0, w, kTitleHeight);
    if (gpPixmapTitle)
        painter.drawPixmap(strip, *gpPixmapTitle);

    // The language font, thin and small.
    QFont serialFont = font();
    serialFont.setWeight(2);
    serialFont.setPixelSize(kSerialPixels);
    painter.setFont(serialFont);
    painter.setPen(Qt::yellow);
    painter.drawText(QRect(5, 0, w, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter, serialText);

    // The records page (5) gets a title here even though it has no page painter in the switch
    // above.
    int titleRow = -1;
    switch (curPage) {
    case 0: titleRow = kRowTitleCommon; break;
    case 1: titleRow = kRowTitleCamera; break;
    case 3: titleRow = kRowTitleIO; break;
    case 4: titleRow = kRowTitleAdvanced; break;
    case 5: titleRow = kRowTitleRecords; break;
    default: break;
    }
    if (titleRow >= 0) {
        painter.setFont(pixelFont(font(), kHeadingPixels));
        painter.setPen(QColor(0, 255, 255));
        painter.drawText(strip, Qt::AlignCenter, lanStr(titleRow));
    }

    painter.setFont(pixelFont(font(), kVersionPixels));
    painter.setPen(Qt::yellow);
    // The version is drawn left-aligned from 235 pixels before the right edge.
    painter.drawText(QRect(w - 235, 0, w, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("V") + WizardPara::getVersion());
}

// ---------------------------------------------------------------------------
// Showing and hiding

void WizardParaWidget::showEvent(QShowEvent* event)
{
    // Each opening clears the flag for an account that left, then reloads the page values before
    // the base class shows the screen.
    _heldAccountLeft = false;
    WizardParaInit();
    QWidget::showEvent(event);
}

void WizardParaWidget::hideEvent(QHideEvent* event)
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    // The next opening starts on the common page, and pages 3 and 4 ask for
    // the login again.
    curPage = 0;
    // Called while the screen is hiding, so the pages are reset without being seen.
    DoChangePage();
    // Hidden by the station (an NG alarm, an area generation) rather than
    // by a step of its own, and not merely with the main window: nobody
    // confirmed the previews.
    if (!_ownHide && !_askingToSave && isHidden()) {
        dropPreviews();
        _accountHold.release();
    }
    QWidget::hideEvent(event);
}

bool WizardParaWidget::mayShowAgain() const
{
    // A standing NG alarm keeps the screen hidden.
    if (_window && _window->alarmState() == kAlarmNG) {
        qCInfo(lcSettingsScreen) << "settings not shown again: an NG alarm stands";
        return false;
    }
    // The screen stays hidden when the hold was taken but no longer holds, which means the account
    // it was opened for has left.
    if (_heldAccountLeft || (_accountHold.taken() && !_accountHold.holds())) {
        qCInfo(lcSettingsScreen) << "settings not shown again: the account they were opened for left";
        return false;
    }
    // Opened without a right (the account switch was off): once the switch
    // is on, only a login opens the screen.
    if (!_accountHold.taken() && gpWPara && gpWPara->isPswUsed != 0) {
        qCInfo(lcSettingsScreen) << "settings not shown again: they need a login now";
        return false;
    }
    return true;
}

void WizardParaWidget::showScreen()
{
    if (mayShowAgain()) {
        show();
        return;
    }
    // Closed for good, as when the station hides it: nobody confirms the
    // previews any more.
    _accountHold.release();
    _dialogsBefore.clear();
    dropPreviews();
}

void WizardParaWidget::hideOwn()
{
    // The flag is true only for the duration of hide(), so hideEvent keeps the previews and the
    // hold for this screen's own hides.
    _ownHide = true;
    hide();
    _ownHide = false;
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// Count reset

void WizardParaWidget::ResetTotal()
{
    ChooseBox box(_window->widget(), kResetBoxW, kResetBoxH);
    box.setText(lanStr(kRowAskResetCount));
    // Only a result of 1 counts as consent; any other answer leaves the counts untouched.
    if (box.exec() != 1)
        return;
    _window->clearCounts(lanStr(textrow::kCountCleared), QStringLiteral("operate"));
}

// ---------------------------------------------------------------------------
// Parameter groups

void WizardParaWidget::ParaGroupUpdateList()
{
    // Only folders are listed, sorted by name, without "." and "..".
    QStringList names = dirParaGroup.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The factory group is never offered here.
    names.removeAll(QStringLiteral("default"));
    // In a machine mode without the combo box there is nothing to fill.
    if (!comboBoxParaGroup)
        return;
    // Folders whose names no group may have stay listed (the stored index
    // counts them) but greyed out: restoring or deleting one says why not.
    QStringList unusable;
    for (const QString& name : names) {
        if (!paragroup::isSafeGroupName(name))
            unusable << name;
    }
    // Signals are blocked while the list is refilled, so the refill does not run
    // SlotParaGroupChange and overwrite the name field.
    const QSignalBlocker blocker(comboBoxParaGroup);
    comboBoxParaGroup->setStringList(names, unusable);
}

void WizardParaWidget::SlotParaGroupChange(int)
{
    if (!comboBoxParaGroup || !editGroupName)
        return;
    // Blocked, so copying the chosen group's name does not fire the name field's own change
    // signals.
    const QSignalBlocker blocker(editGroupName);
    editGroupName->setText(comboBoxParaGroup->currentText());
}

// ---------------------------------------------------------------------------
// Captions that fit in every language

void WizardParaWidget::fitCaption(ColorButton* button, const QString& caption)
{
    // Starts from the size used by style-3 buttons and may shrink the caption down to 14 pixels.
    fittext::fitButtonCaption(button, caption, ColorButton::fontPixelSize(3), kMinButtonPixels, kCaptionInset);
}

CheckBox* WizardParaWidget::newCheckBox(const QString& caption, const QRect& geometry, int visibleRight)
{
    auto* box = new CheckBox(this, caption);
    box->setGeometry(geometry);
    fitCaption(box, caption, visibleRight);
    return box;
}

void WizardParaWidget::fitCaption(EditBox* box, const QString& caption)
{
    // The caption gets what the keys and the field leave (EditBox::showEvent).
    int room = box->width() - box->subOneKey()->width() - box->field()->width() - box->addOneKey()->width()
               - 3 * EditBox::kSpacing;
    for (ColorButton* key : {box->subFiveKey(), box->addFiveKey()}) {
        if (!key->isHidden())
            room -= key->width() + EditBox::kSpacing;
    }
    QLabel* label = box->captionLabel();
    // The room is kept at least 1 pixel wide, so a crowded box still gets a valid rectangle.
    const QRect rect(0, 0, std::max(room, 1), EditBox::kHeight);
    const fittext::Fitted fitted = fittext::fit(pixelFont(label->font(), EditBox::kFontPixels), rect,
                                                int(label->alignment()), caption, kMinCaptionPixels, true);
    // The fitted pixel size and the fitted, possibly shortened, text are applied to the box
    // together.
    box->setTextPixelSize(fitted.font.pixelSize());
    box->setText(fitted.text);
}

void WizardParaWidget::fitCaption(CheckBox* box, const QString& caption, int visibleRight)
{
    box->setText(caption);
    box->ensurePolished();
    QRect textBox = fittext::checkBoxTextRoom(box);
    // visibleRight is in parent coordinates, so the box's x is subtracted; the - 1 keeps the last
    // pixel inside.
    if (visibleRight >= 0)
        textBox.setRight(std::min(textBox.right(), visibleRight - box->x() - 1));
    // Some capitals ("А") reach a pixel left of where the text starts: the
    // gap after the indicator takes that.
    const QRect room = textBox.adjusted(-2, 0, 0, 0);
    // The text is fitted to textBox, while `room`, 2 pixels wider on the left, is passed as the
    // area it may actually use.
    const fittext::Fitted fitted = fittext::fit(pixelFont(box->font(), CheckBox::kFontPixels), textBox,
                                                Qt::AlignLeft | Qt::AlignVCenter, caption, kMinCaptionPixels,
                                                true, room);
    box->setFont(fitted.font);
    box->setText(fitted.text);
}
