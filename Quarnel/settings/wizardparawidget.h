#pragma once

#include <QtCore/QDir>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtSql/QSqlDatabase>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "accounthold.h"
#include <memory>

#include "settingsscreenapi.h"
#include "systemactions.h"

class CheckBox;
class ChooseCaliNumWidget;
class ColorButton;
class ComboBox;
class Edit;
class EditBox;
class FuzzyComboBox;
class IOWidget;
class QAbstractProxyModel;
class SettingsApplyApi;
class SettingsWindowApi;
class ModifyTimeWidget;
class QDialog;
class QListWidget;
class QListWidgetItem;
class QPainter;
class QSqlTableModel;
class QTableView;
class RadioButtonGroup;

// The settings screen: one hidden child of the main window holding every page
// of system settings. It edits only the working copy `gpWParaBak`; each
// opening fills the pages from it and the confirm button applies it.
//
// Pages by `curPage`: 0 common, 1 camera, 3 input/output (login), 4 advanced
// (login), 5 records. Index 2 is the network button, which opens a dialog.
class WizardParaWidget : public QWidget, public SettingsScreenApi
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;
    static constexpr int kOutputBoxes = 9;

    // Built hidden on the main window; installs itself as the settings screen.
    explicit WizardParaWidget(SettingsWindowApi* window);
    ~WizardParaWidget() override;

    // ---- SettingsScreenApi ----
    void accept() override;
    void DoChangePage() override;
    void ResetReCheck1Text(const QString& caption) override;
    // Only where the screen could be opened now (mayShowAgain); otherwise it
    // stays closed as a station hide leaves it.
    void showScreen() override;
    void holdForCurrentAccount() override;

    // The account the screen acts for is no longer current: the pages and
    // dialogs it opened close, and the screen closes as a decline does
    // (working copy back to the live set, cameras set back).
    void closeUnapplied();

    // ---- Working copy (fill and apply) ----
    void WizardParaInit();

    // ---- Common page ----
    void ResetEBoxTrigDelayPos(int n);

    // ---- Input/output page ----
    // True when the live mode in force is 3 or `i` <= 3.
    bool checkOutputNum(int i) const;
    // A caption page 3 paints beside its boxes, fitted to the room it has.
    struct PaintedLabel
    {
        QString text;
        QRect room;
        QFont font;
        QColor color;
    };
    QVector<PaintedLabel> ioPageLabels() const;

    // ---- Camera page ----
    int GetoutSet() const { return curCamera; }
    void setCamerParamRange();

    // ---- Parameter groups ----
    void ParaGroupUpdateList();

    // Hides the screen for a step of its own (the end of a confirm, a page
    // it opens in its place): the cameras keep what they show.
    void hideOwn();

    // State (see the screen's pages).
    int curPage = 0;
    int showMode = 0;    // 0 full view, 1 simple view of the camera page
    int curCamera = 0;   // camera the camera page shows
    QString serialText;  // first word of "serialNB.txt"
    QDir dirParaGroup;   // "./paraGroup"
    QSqlDatabase dbList;  // "dbList" on "RECORD.db"
    // Automatic brightness was switched off: the next accept re-applies the
    // camera speed.
    bool speedResetPending = false;

    // ---- Common page (0) ----
    EditBox* eBoxTrigDelay[8] = {};  // 2-7 exist only in machine mode 3
    EditBox* eBoxReCheck1 = nullptr;
    EditBox* eBoxReCheckDelay = nullptr;
    EditBox* eBoxDefectMinWH = nullptr;
    EditBox* eBoxDefectAreaMin = nullptr;
    CheckBox* cBoxUse0 = nullptr;
    CheckBox* cBoxHalfAuto = nullptr;
    CheckBox* cBoxFindShape = nullptr;
    CheckBox* cBoxPswUsed = nullptr;
    CheckBox* cBoxUpdateTemp = nullptr;
    ColorButton* btnResetTotal = nullptr;
    ComboBox* comboBoxLan = nullptr;
    ColorButton* btnShutDown = nullptr;

    // ---- Camera page (1) ----
    QWidget* btnShowHide = nullptr;  // checkable picture button
    CheckBox* cBoxCameraEnable = nullptr;
    ColorButton* btnRestoreDefault = nullptr;
    ColorButton* btnOnceWB = nullptr;
    ColorButton* btnShowMode = nullptr;
    ColorButton* btnChangeCamera = nullptr;
    ColorButton* btnInternalParam = nullptr;
    ColorButton* btnTuneCamera = nullptr;
    EditBox* eBoxExposeTime = nullptr;
    EditBox* eBoxGain = nullptr;
    EditBox* eBoxSharp = nullptr;
    EditBox* eBoxContrast = nullptr;
    EditBox* eBoxGamma = nullptr;
    EditBox* eBoxSaturation = nullptr;
    EditBox* eBox3DNoise = nullptr;
    EditBox* eBoxSpeed = nullptr;
    CheckBox* cBoxAutoWDR = nullptr;
    CheckBox* cBox2DNoise = nullptr;
    CheckBox* cBoxVMirror = nullptr;
    CheckBox* cBoxHMirror = nullptr;
    CheckBox* cBoxColor = nullptr;
    CheckBox* cBoxGrayHue = nullptr;
    CheckBox* cBoxSysUsage = nullptr;
    CheckBox* cBoxAlarmStopUpdate = nullptr;
    CheckBox* cBoxDefectCannyIngore = nullptr;
    CheckBox* cBoxShowAll = nullptr;
    CheckBox* cBoxUseTempMatch = nullptr;
    CheckBox* cBoxUseThreshold = nullptr;
    CheckBox* cBoxUseIngore = nullptr;
    CheckBox* cBoxUseFindShape = nullptr;
    CheckBox* cBoxUseBlackArea = nullptr;
    CheckBox* cBoxUseWhiteArea = nullptr;
    CheckBox* cBoxUseWhiteNumber = nullptr;
    CheckBox* cBoxUseBlackNumber = nullptr;
    CheckBox* cBoxImageNormalize = nullptr;
    CheckBox* cBoxUseSURF = nullptr;
    CheckBox* cBoxUseColorSpot = nullptr;
    CheckBox* cBoxUseAiDiff = nullptr;
    CheckBox* cBoxUseTemperature = nullptr;

    // ---- Input/output page (3) ----
    EditBox* eBoxInTime = nullptr;  // filled and read back, never shown
    EditBox* eBoxSafedoorDelay = nullptr;
    EditBox* eBoxPreCut = nullptr;
    EditBox* eBoxPulse0 = nullptr;
    EditBox* eBoxPulse1 = nullptr;
    EditBox* eBoxPulse3 = nullptr;
    EditBox* eBoxMinInTime = nullptr;
    ComboBox* comboBoxSyncBackIn = nullptr;
    ComboBox* comboBoxUseBackIn = nullptr;
    ComboBox* comboBoxSyncBackOut = nullptr;
    ComboBox* comboBoxUseBackOut = nullptr;
    ComboBox* comboBoxTrigOut[kOutputBoxes] = {};  // null past the live mode's outputs
    CheckBox* cBoxOK0NotStop = nullptr;
    CheckBox* cBoxNG0Pulse = nullptr;
    CheckBox* cBoxNG1Pulse = nullptr;
    CheckBox* cBoxNG1OK2 = nullptr;
    CheckBox* cBoxNG0CutT = nullptr;
    CheckBox* cBoxThimblePulse = nullptr;
    CheckBox* cBoxNG0NoCut = nullptr;
    CheckBox* cBoxCloseCut = nullptr;
    CheckBox* cBoxStopNoEjector = nullptr;
    CheckBox* cBoxInputRecheck = nullptr;
    CheckBox* cBoxStopCutOutput4 = nullptr;
    CheckBox* cBoxNG1CutT = nullptr;
    CheckBox* cBoxClosePulse = nullptr;
    CheckBox* cBoxShieldAlarm = nullptr;
    CheckBox* cBoxAllSafeDoor = nullptr;
    CheckBox* cBoxCloseAllow = nullptr;
    CheckBox* cBoxTimeTrig = nullptr;
    CheckBox* cBoxSignalSeparation = nullptr;
    ColorButton* btnIOSpecialFeatures = nullptr;
    ComboBox* comboBoxCom = nullptr;
    ComboBox* comboBoxSysFun = nullptr;
    ComboBox* comboBoxLeftR = nullptr;
    ColorButton* btnCustomIO = nullptr;
    ColorButton* btnIOName = nullptr;

    // ---- Advanced page (4) ----
    Edit* editGroupName = nullptr;
    ColorButton* btnGroupBackup = nullptr;
    FuzzyComboBox* comboBoxParaGroup = nullptr;
    ColorButton* btnGroupRestore = nullptr;
    ColorButton* btnGroupDelete = nullptr;
    ColorButton* btnExportData = nullptr;
    ColorButton* btnUpdateApp = nullptr;
    ColorButton* btnModifyTime = nullptr;
    ColorButton* btnToRecord = nullptr;
    ColorButton* btnExit = nullptr;
    ColorButton* btnSaveImageSetting = nullptr;
    ColorButton* btnCalibration = nullptr;
    ColorButton* btnSpecialFeatures = nullptr;
    ColorButton* btnRestoreFactorySet = nullptr;
    ColorButton* btnVersion = nullptr;
    EditBox* eBoxCannyT = nullptr;
    EditBox* eBoxAngle = nullptr;
    EditBox* eBoxAccuracy = nullptr;
    EditBox* eBoxZoomLayers = nullptr;
    EditBox* eBoxDiffAmpl = nullptr;
    EditBox* eBoxMinSpot = nullptr;
    EditBox* eBoxPydNum = nullptr;
    EditBox* eBoxNumTemp = nullptr;
    EditBox* eBoxNumPicNG = nullptr;
    EditBox* eBoxNumPicOK = nullptr;
    EditBox* eBoxIgnoreArea = nullptr;
    CheckBox* cBoxShowFactory = nullptr;
    CheckBox* cBoxAddNGTemp0 = nullptr;
    CheckBox* cBoxUseMScale = nullptr;
    CheckBox* cBoxAddAllCameraTemp = nullptr;
    CheckBox* cBoxOperateCaptureImage = nullptr;
    CheckBox* cBoxShowGrid = nullptr;
    CheckBox* cBoxRecheckNotDetectOK = nullptr;
    CheckBox* cBoxShowManTrig = nullptr;
    CheckBox* cBoxAddNGTemp1 = nullptr;
    CheckBox* cBoxContinueDraw = nullptr;
    CheckBox* cBoxRectToPolygon = nullptr;
    CheckBox* cBoxUseStatistics = nullptr;
    CheckBox* cBoxUseTemperatureWave = nullptr;
    ModifyTimeWidget* modifyTimeWidget = nullptr;
    ChooseCaliNumWidget* chooseCaliNumWidget = nullptr;

    // ---- Bottom row ----
    ColorButton* btnToCommon = nullptr;
    ColorButton* btnToCamera = nullptr;
    ColorButton* btnToNetwork = nullptr;
    ColorButton* btnToIO = nullptr;
    ColorButton* btnToAdvance = nullptr;
    ColorButton* btnAccept = nullptr;

    // The I/O assignment page of machine mode 3, opened from page 3.
    IOWidget* ioWidget = nullptr;

    // ---- Records page (5) ----
    RadioButtonGroup* radioRecordType = nullptr;
    ColorButton* btnRecordInfo = nullptr;
    QListWidget* listRecordDate = nullptr;
    QTableView* tableRecord = nullptr;
    QSqlTableModel* modelRecord = nullptr;
    QAbstractProxyModel* proxyRecord = nullptr;  // columns of the run records in their shown order
    QSqlTableModel* modelIORecord = nullptr;

    // The hardware information page, opened from page 4.
    ColorButton* btnHardwareInfo = nullptr;

    SettingsWindowApi* window() const { return _window; }
    // The window the screen was built with, in its role for accepting new
    // parameters (null without a window).
    SettingsApplyApi* applyRole() const;

signals:
    void sigExportDataStart();
    void sigExportDataFinish();

public slots:
    // ---- Pages ----
    void SlotToCommon();
    void SlotToCamera();
    void SlotToIO();
    void SlotToAdvance();
    void SlotChangeShowMode();
    void moveShow();
    void ResetTotal();
    void SlotChangeSysFun(int mode);

    // ---- Camera image settings (live preview into the working copy) ----
    void SetExposeTime(int value);
    void SetAdjust(int value);
    void SetSharp(int value);
    void SetContrast(int value);
    void SetGamma(int value);
    void SetSaturation(int value);
    void Set3DNoise(int value);
    void SetAutoWDR(int state);
    void set2DNoise();
    void SetHMirror();
    void SetVMirror();
    void SetColor();
    void SlotCameraEnable();
    void SlotRestoreDefaultSettings();
    void SlotChangeCamera();
    void SlotOnceWB();

    // ---- Parameter groups ----
    void SlotParaGroupChange(int index);
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();

    // ---- System actions ----
    void SlotShutDown() override;
    void SlotChangeLan(int index);
    void SlotExit();
    void SlotModifyTime();
    void SlotCalibration();
    void SlotRestoreFactorySet();
    // Software update from a USB stick.
    void SlotUpdateApp();
    // Data export to a USB stick.
    void SlotExportData();

    // ---- Records page ----
    void SlotToRecord();
    void UpdateRecord(QListWidgetItem* item);
    void slotSwitchRecord(int index);
    // The hardware information page.
    void SlotHardwareInfo();

    // ---- Dialogs and pages opened from the screen ----
    void SlotToNetwork();
    // SlotToVerion: spelling kept on purpose, other code relies on it.
    void SlotToVerion();
    void SlotSaveImageSetting();
    void SlotInternalParam();
    void SlotSpecialFeatures();
    void SlotIOSpecialFeatures();
    void SlotTuneCamera();
    void SlotShowIOWidget();
    void SlotShowCustomIONameWidget();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The station hid the screen without a confirm: the working copy goes
    // back to the live set and the cameras drop the previewed values, as a
    // decline does.
    void dropPreviews();
    // The save question of accept(); true for yes. While it is open a hide
    // by the station drops nothing.
    bool askToSave();
    // accept(): false when a check refused the edits and the screen stays
    // open with them; true once they were applied or dropped.
    bool settleEdits();
    // The one rule for bringing the screen back after a step that hid it:
    // never over an NG alarm, never after the account it acted for left,
    // and without a hold only while it needs no right.
    bool mayShowAgain() const;
    bool _ownHide = false;
    bool _askingToSave = false;
    // The account the screen was held for left and the screen closed
    // unapplied: nothing brings it back until it is opened anew.
    bool _heldAccountLeft = false;

    // Holds while the account whose right opened the screen or one of its
    // pages stays current; the logins of its pages hand it on.
    AccountHold _accountHold;
    // The dialogs on the screen when the hold was taken: every other one was
    // opened from here.
    QList<QPointer<QDialog>> _dialogsBefore;
    void takeAccountHold();
    // The login of a page or dialog of the screen, under its hold.
    bool loginForScreen(OperateAction action, bool userLogin);
    // A factory dialog over the working copy, after the settings password.
    template <class JsonDialog>
    void editAsManufacturer();
    // The rest of the clock change once "date" and "hwclock" have run:
    // restart only when both clocks took the time. `claim` is the change's
    // hold on the restart.
    void clockChanged(SystemActions::ClockSet set, std::shared_ptr<RebootClaim> claim);

    // Records page: built after page 4, shown by DoChangePage on page 5.
    void buildRecordsPage();
    void showRecordsPage();

    // Construction, page by page, in the order that stacks the widgets.
    void buildCommonPage();
    void buildCameraPage();
    void buildIOPage();
    void buildAdvancedPage();
    void buildBottomRow();

    // Show rules of each page (step 4 of DoChangePage).
    void showCommonPage();
    void showCameraPage();
    void showIOPage();
    void showAdvancedPage();
    // Every widget of pages 0, 1, 3 and 4.
    QList<QWidget*> pageWidgets() const;
    QList<QWidget*> bottomRow() const;

    // Headings and separators of each page.
    void paintCommonPage(QPainter& painter);
    void paintCameraPage(QPainter& painter);
    void paintIOPage(QPainter& painter);
    void paintAdvancedPage(QPainter& painter);
    // A cyan heading (pixel size 30, left, vertically centred) and a separator.
    void drawHeading(QPainter& painter, const QRect& box, const QString& text);
    void drawSeparator(QPainter& painter, int x, int y);

    // The unit of a compact box kept to one CJK character's width, so that
    // a long unit ("giây") leaves the number its room.
    static void fitUnit(EditBox* box);

    // Captions of the gain and gamma boxes for the current camera's type.
    void setCameraCaptions();
    // A caption fitted to its box in the current language: smaller or on two
    // lines, never cut (buttons of style 3). A check box's text room can end
    // at `visibleRight` (screen x) where a later widget or the screen's edge
    // covers the box.
    static void fitCaption(ColorButton* button, const QString& caption);
    static void fitCaption(EditBox* box, const QString& caption);
    static void fitCaption(CheckBox* box, const QString& caption, int visibleRight = -1);
    // A switch of the screen at `geometry`, its caption fitted as above.
    CheckBox* newCheckBox(const QString& caption, const QRect& geometry, int visibleRight);
    // Widgets of the camera page that the simple view hides.
    QList<QWidget*> simpleViewHidden() const;
    // The current camera's entry of the working copy into its widgets.
    void fillCameraValues();

    SettingsWindowApi* _window;
};
