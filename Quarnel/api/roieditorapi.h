#pragma once

#include "installedrole.h"

#include <QtCore/QString>

class QImage;

// What the camera views need of the ROI and template editor page
// `DrawROIWidget`: its drawing flag, the drawing-button actions a view
// triggers itself and the result picture it browses. The editor page
// implements it and installs itself at construction; tests install a double
// from tests/support. Members carry the page's own names.
class RoiEditorApi : public InstalledRole<RoiEditorApi>
{
public:
    virtual ~RoiEditorApi() = default;

    // `isDrawing`: a continuous drawing or copy action is armed; the views
    // then hide their parameter panels.
    virtual bool isDrawing() const = 0;
    // startDrawPloygn, SlotDrawPloygn: spelling kept on purpose, other code relies on them.
    // The polygon button shows the caption that ends the polygon under way
    // (text row 670); a view calls it when it places a polygon's first point.
    virtual void startDrawPloygn() = 0;
    // The drawing buttons' actions; a double tap on a view ends the running
    // continuous mode through them (the polygon one stores the polygon).
    virtual void SlotDrawRect() = 0;
    virtual void SlotDrawCircle() = 0;
    virtual void SlotDrawPloygn() = 0;
    virtual void SlotDrawHand() = 0;
    // The camera selector `cmbCamera` := camera (its change handler runs).
    virtual void setCmbCamera(int camera) = 0;
    // Browsed result pictures (OK and NG record sources): camera chosen,
    // pictures listed, the one shown (below `picCount`), its file name
    // without ".jpg", and the picture loaded from it.
    virtual int picCamera() const = 0;
    virtual int picCount() const = 0;
    virtual int picIndex() const = 0;
    virtual QString picName() const = 0;
    virtual const QImage& picImage() const = 0;

    // `Reset` enters the editor (the main window's adjust-area and alarm
    // paths); `Restart` closes it without saving and resumes detection.
    virtual void Reset(bool fromAlarm) = 0;
    virtual void Restart() = 0;
    // The editor was opened with the right of the account current now: once
    // another is current it leaves unsaved (AccountHold).
    virtual void holdForCurrentAccount() {}
    // The image source the editor and the views show (`gSource`: 0 template,
    // 1 live, 2 recent NG, 3 OK pictures, 4 NG pictures).
    virtual void setSource(int source) = 0;
    // Deletes every template of every camera and detection (resampling
    // takes new ones).
    virtual void SlotTempDeleteAll() = 0;

    // Alarm-time actions of the detection cycle. `notCheckcur` passes every
    // camera for this mould without questions and evaluates again;
    // `clickBtnReCheck` clicks the page's hidden `btnReCheck`, whose click
    // runs the re-check of the alarm bar (`SlotReCheck`); `SlotSaveData`
    // makes pending ROI edits effective after asking the operator, true when
    // a store was saved.
    virtual void notCheckcur() = 0;
    virtual void clickBtnReCheck() = 0;
    virtual bool SlotSaveData() = 0;
    // A new number of detections (machine mode 3, applied settings).
    virtual void ChangeDetectNum(int detectNum) = 0;
};
