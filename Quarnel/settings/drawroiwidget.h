#pragma once

#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "accounthold.h"
#include "roieditorapi.h"

class CameraChannel;
class CameraViewControl;
class ColorButton;
class ComboBox;
class EditorScreenApi;
class EditorToolsApi;
class EditorWindowApi;

// The ROI and template editor: a narrow column over the camera views in
// which the operator teaches ROIs and templates, browses stored pictures and
// resolves an NG alarm. The views draw and take the touches; the page
// chooses what they show, sets their modes and calls their operations.
class DrawROIWidget : public QWidget, public RoiEditorApi
{
    Q_OBJECT

public:
    static constexpr int kWidth = 165;
    static constexpr int kButtonHeight = 60;
    static constexpr int kCameras = 8;

    // Built hidden on the main window; installs itself as the ROI editor.
    explicit DrawROIWidget(EditorWindowApi* window);
    ~DrawROIWidget() override;

    // ---- RoiEditorApi ----
    bool isDrawing() const override { return drawingArmed; }
    // startDrawPloygn, SlotDrawPloygn: spelling kept on purpose, other code relies on them.
    void startDrawPloygn() override;
    void SlotDrawRect() override;
    void SlotDrawCircle() override;
    void SlotDrawPloygn() override;
    void SlotDrawHand() override;
    void setCmbCamera(int camera) override;
    int picCamera() const override { return _picCamera; }
    int picCount() const override { return _picCount; }
    int picIndex() const override { return _picIndex; }
    QString picName() const override { return _picName; }
    const QImage& picImage() const override { return _picImage; }
    void Reset(bool fromAlarm) override;
    void Restart() override;
    void holdForCurrentAccount() override;
    void setSource(int source) override;
    void SlotTempDeleteAll() override;
    void notCheckcur() override;
    void clickBtnReCheck() override;
    bool SlotSaveData() override;
    void ChangeDetectNum(int detectNum) override;

    // ---- Templates and pictures ----
    // Stores the current image of `camera` as a template of `detect`. False
    // when its file could not be written (the operator was told; nothing
    // changed); true otherwise, also when there was nothing to add.
    bool AddTemp(int camera, int detect);
    // `gTempTime` := the modification time of that template file.
    static void GetTempTIme(int camera, int detect, int slot);
    // Loads picture `picIndex` of the list.
    void LoadPic();
    // "./cammer<camera+1><detect+1>/template<slot>.bmp"
    static QString templatePath(int camera, int detect, int slot);

    // ---- Controls, top to bottom ----
    ColorButton* btnPanelSide = nullptr;
    ComboBox* cmbSource = nullptr;
    ComboBox* cmbCamera = nullptr;
    ComboBox* cmbDetect = nullptr;
    ComboBox* cmbRange = nullptr;
    ColorButton* btnEndSet = nullptr;
    ColorButton* btnNoCheck = nullptr;
    ColorButton* btnAddTemp = nullptr;
    ColorButton* btnAutoChange = nullptr;
    ColorButton* btnDrawRect = nullptr;
    ColorButton* btnDrawCircle = nullptr;
    ColorButton* btnDrawPolygon = nullptr;
    ColorButton* btnDrawHand = nullptr;
    ColorButton* btnCopyArea = nullptr;
    ColorButton* btnDeleteROI = nullptr;
    ColorButton* btnDeleteAllROI = nullptr;
    ColorButton* btnPrev = nullptr;
    ColorButton* btnNext = nullptr;
    ColorButton* btnDeleteTemplate = nullptr;
    ColorButton* btnIgnoreAlarm = nullptr;
    ColorButton* btnDeleteIgnore = nullptr;
    // Never shown: the main window clicks it to re-check from the machine
    // inputs and the safety door.
    ColorButton* btnReCheck = nullptr;

    // ---- State ----
    bool isPanelLeft = false;       // the column stands at the left edge
    bool needStoreRefresh = false;  // the first template view copies the saved stores again
    bool needRetrain[kCameras] = {};  // retrain at the next save question
    bool drawingArmed = false;        // `isDrawing`: a continuous drawing action is armed
    int reCheckCount = 1;             // count shown in the re-check texts
    QStringList picList;              // "*.jpg" of the chosen folder, newest first
    int picDetect = 0;
    int picIsOK = 0;  // 1 OK folder (source 3), 0 NG folder (source 4)

    EditorWindowApi* window() const { return _window; }
    // The drawing tools the views share and the main screen around the page;
    // the window that built the page plays both.
    static EditorToolsApi* drawingTools();
    static EditorScreenApi* mainScreen();

    // Monotonic milliseconds read by the re-check debounce (the wall clock
    // may be set while the station runs); tests may put their own clock here.
    static qint64 (*reCheckClock)();

public slots:
    // ---- Page ----
    void SlotReturn();
    void SlotChangePage();
    void SlotChangeOp();
    void SlotShowHide();
    void SlotChangeSource(int source);
    void SlotChangeCamera(int index);
    void SlotChangeDetect(int index);
    void SlotAutoChange();

    // ---- Drawing tools ----
    void SlotCopyArea();
    void SlotDeleteROI();
    void SlotDeleteAllROI();
    void setCheckable();

    // ---- Templates and pictures ----
    void SlotTempLast();
    void SlotTempNext();
    void SlotTempDeleteCur();
    void SlotChangeRange(int range);

    // ---- Alarm resolution ----
    void SlotNoCheckCur();
    void SlotReCheck();
    void SlotAddTemp();

    // ---- Ignore points ----
    void SlotIgnoreAlarmPoint();
    void SlotDeleteIgnorePoint();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // "完成设定": the save question (with `save`), then leaving.
    void leave(bool save);
    // The account the editor acts for is no longer current: it leaves
    // unsaved; during an alarm it goes back to the live image and drops
    // the edits instead (the alarm stays).
    void leaveForAccountChange();
    // Holds while the account whose right opened the editor, or its
    // template or an alarm action, stays current.
    AccountHold _accountHold;
    // The login of an alarm action, under that hold.
    bool loginForAction(OperateAction action);

    // A button's caption fitted to it in the current language (smaller or
    // on two lines, never cut).
    static void setCaption(ColorButton* button, const QString& caption);
    // The rectangle (1) or circle (4) drawing mode: armed once, or toggled
    // while "isContinueDraw" is on.
    void armShape(int mode);
    // The view of `camera`; null outside 0-7 or without a view.
    CameraViewControl* view(int camera) const;
    // What `camera` measured with and found; null where view() is.
    CameraChannel* channel(int camera) const;
    // `curCamera` is one camera (0 .. numCamera-1), not "all cameras".
    bool singleCamera() const;

    // Detection `detect` is in use in the live set.
    static bool detectInUse(int detect);
    // One step backwards or forwards through what the source shows.
    void stepTemplate(bool forwards);
    // Picture list of the record sources (3, 4) and its range items.
    void buildPictureList();

    // Makes `mask` the channel's ignore mask of `detect` once it is stored
    // whole; when it cannot be, the old mask stays and the operator is told.
    // True when stored.
    static bool storeIgnoreMask(CameraChannel& channel, int detect, std::vector<unsigned char> mask);

    // Alarm resolution's shared steps.
    void passCamera(int camera, int detect);
    void releaseAndEvaluate();
    void nextAlarmCamera();
    // `ParameterManager::updateRecordInfo` with the text, type "operate",
    // then a copy of the current record inserted.
    void recordAction(const QString& text);

    EditorWindowApi* _window;
    int _picCamera = 0;
    int _picCount = 0;
    int _picIndex = 0;
    QString _picName;
    QImage _picImage;
};
