// Drawing tools of the ROI editor: the buttons arm the views' drawing modes
// (the views draw from the touches and read the mode from the main window),
// copy and delete ROIs. Edits stay in the editing store until SlotSaveData.
#include "drawroiwidget.h"

#include <algorithm>

#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammersingleton.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "editortoolsapi.h"
#include "editorwindowapi.h"
#include "fittext.h"
#include "globals.h"
#include "prompthook.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// UI text rows of the captions and questions.
constexpr int kRowEndPolygon = 33;
constexpr int kRowEndCurrentPolygon = 670;
constexpr int kRowNoSelection = 65;
constexpr int kRowDeleteSelected = 66;
constexpr int kRowDeleteAll = 67;

constexpr int kModeNone = 0;
constexpr int kModeRect = 1;
constexpr int kModePolygon = 2;
constexpr int kModeCircle = 4;

// With gpWPara null both switches read as off, so every tool then works as a one-shot press
// instead of a toggle.
bool continueDraw() { return gpWPara && gpWPara->isContinueDraw != 0; }
bool continueCopy() { return gpWPara && gpWPara->isContinueCopy != 0; }

// The camera the tools act on: the current one, while a single camera is
// shown and the template is the source; -1 otherwise.
int toolCamera(const EditorWindowApi* window)
{
    // A null window or any source other than 0 gives -1, and every tool slot then returns without
    // doing anything.
    if (!window || gSource != 0)
        return -1;
    const int camera = window->curCamera();
    // The index has to fit both the running camera count and the fixed capacity; with numCamera 2,
    // a current camera of 2 gives -1.
    return camera >= 0 && camera < numCamera && camera < kMaxCameras ? camera : -1;
}

// Its view (gestures, painting) and what it measures with; null without one.
CameraViewControl* toolView(const EditorWindowApi* window)
{
    const int camera = toolCamera(window);
    return camera >= 0 ? window->cameraView(camera) : nullptr;
}
// Both accessors go through toolCamera, so they are null whenever it gives -1.
CameraChannel* toolChannel(const EditorWindowApi* window)
{
    const int camera = toolCamera(window);
    return camera >= 0 ? window->cameraChannel(camera) : nullptr;
}

}  // namespace

// Only relabels the polygon button; the tool mode is left as it is.
void DrawROIWidget::startDrawPloygn()
{
    setCaption(btnDrawPolygon, lanStr(kRowEndCurrentPolygon));
}

// Shared by the rectangle and circle slots. With continuous drawing off, each press chooses the
// shape again after ending copying and clearing the selection. With it on, a press while that same
// shape is armed ends drawing, and any other press arms the shape and resets the other captions.
// drawingArmed records whether continuous drawing is running.
void DrawROIWidget::armShape(int mode)
{
    EditorToolsApi* t = drawingTools();
    CameraViewControl* v = toolView(window());
    if (!v || !t)
        return;
    // Any mode other than kModeRect selects the circle buttons.
    const bool rect = mode == kModeRect;
    ColorButton* own = rect ? btnDrawRect : btnDrawCircle;
    ColorButton* other = rect ? btnDrawCircle : btnDrawRect;
    if (!continueDraw()) {
        drawingArmed = false;
        t->endCopyArea();
        v->DeselectROI();
        t->chooseShape(mode, false);
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
    } else if (t->editMode() == mode) {
        drawingArmed = false;
        t->endDrawing();
        setCaption(own, lanStr(rect ? textrow::kDrawRect : textrow::kDrawCircle));
    } else {
        drawingArmed = true;
        t->endCopyArea();
        v->DeselectROI();
        t->chooseShape(mode, false);
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
        setCaption(other, lanStr(rect ? textrow::kDrawCircle : textrow::kDrawRect));
        setCaption(btnDrawHand, lanStr(textrow::kDrawHand));
        setCaption(own, rect ? tr("结束画四边形") : tr("结束画圆形"));
    }
    // Runs on every branch after the mode has changed, so the parameter panel and the button
    // states follow the new mode.
    v->ShowHideROIPara();
    setCheckable();
}

void DrawROIWidget::SlotDrawRect()
{
    armShape(kModeRect);
}

void DrawROIWidget::SlotDrawCircle()
{
    armShape(kModeCircle);
}

// Same three cases as armShape, for the freehand polygon: mode 2 with the hand flag set.
void DrawROIWidget::SlotDrawHand()
{
    EditorToolsApi* t = drawingTools();
    CameraViewControl* v = toolView(window());
    if (!v || !t)
        return;
    if (!continueDraw()) {
        drawingArmed = false;
        t->endCopyArea();
        v->DeselectROI();
        t->chooseShape(kModePolygon, true);
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
    } else if (t->editMode() == kModePolygon && t->isHandDraw()) {
        drawingArmed = false;
        t->endHandDraw();
        setCaption(btnDrawHand, lanStr(textrow::kDrawHand));
    } else {
        drawingArmed = true;
        t->endCopyArea();
        v->DeselectROI();
        // Points left from a point-by-point polygon are dropped before freehand drawing starts.
        v->clearPolygonPoints();
        t->chooseShape(kModePolygon, true);
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
        setCaption(btnDrawHand, tr("结束手势区域"));
        setCaption(btnDrawCircle, lanStr(textrow::kDrawCircle));
        setCaption(btnDrawRect, lanStr(textrow::kDrawRect));
    }
    v->ShowHideROIPara();
    setCheckable();
}

void DrawROIWidget::SlotDrawPloygn()
{
    EditorToolsApi* t = drawingTools();
    CameraViewControl* v = toolView(window());
    if (!v || !t)
        return;
    // True only for a point-by-point polygon; freehand mode is treated like any other mode and
    // gets re-armed.
    const bool polygonRunning = t->editMode() == kModePolygon && !t->isHandDraw();
    if (continueDraw()) {
        t->endCopyArea();
        if (!polygonRunning) {
            drawingArmed = true;
            v->clearPolygonPoints();
            v->DeselectROI();
            t->chooseShape(kModePolygon, false);
            setCaption(btnDrawPolygon, lanStr(kRowEndPolygon));
        } else {
            // Read before SavePolygon so the choice below depends on the state before the save.
            const bool inProgress = v->polygonInProgress();
            v->SavePolygon();
            // If saving left the tools with no mode, the caption goes back to the draw text
            // straight away.
            if (t->editMode() == kModeNone)
                setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
            if (inProgress) {
                // Stored; the mode goes on for the next polygon (a running
                // polygon is never freehand).
                drawingArmed = true;
                v->endPolygonPress();
                t->chooseShape(kModePolygon, false);
                setCaption(btnDrawPolygon, lanStr(kRowEndPolygon));
            } else {
                drawingArmed = false;
                t->endDrawing();
                setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
            }
        }
        setCaption(btnDrawCircle, lanStr(textrow::kDrawCircle));
        setCaption(btnDrawRect, lanStr(textrow::kDrawRect));
        setCaption(btnDrawHand, lanStr(textrow::kDrawHand));
        v->repaintView();
    } else {
        // One-shot case: the first press arms the polygon and the second saves it and ends
        // drawing, with drawingArmed off throughout.
        drawingArmed = false;
        t->endCopyArea();
        if (!polygonRunning) {
            v->DeselectROI();
            t->chooseShape(kModePolygon, false);
            setCaption(btnDrawPolygon, lanStr(kRowEndPolygon));
        } else {
            v->SavePolygon();
            t->endDrawing();
            setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
            v->repaintView();
        }
    }
    v->ShowHideROIPara();
    setCheckable();
}

void DrawROIWidget::SlotCopyArea()
{
    EditorToolsApi* t = drawingTools();
    // A tool view is required even though this slot only uses the tools.
    if (!toolView(window()) || !t)
        return;
    // Only with continuous copying on does a second press end copying. Otherwise every press arms
    // it again and resets the four draw captions, and the end caption is shown only in continuous
    // mode.
    if (continueCopy() && t->isCopyArea()) {
        t->endCopyArea();
        setCaption(btnCopyArea, lanStr(textrow::kCopyArea));
    } else {
        t->armCopyArea();
        setCaption(btnDrawPolygon, lanStr(textrow::kDrawPolygon));
        setCaption(btnDrawCircle, lanStr(textrow::kDrawCircle));
        setCaption(btnDrawRect, lanStr(textrow::kDrawRect));
        setCaption(btnDrawHand, lanStr(textrow::kDrawHand));
        if (continueCopy())
            setCaption(btnCopyArea, tr("结束区域复制"));
    }
    setCheckable();
}

// Recomputes the checkable, checked and enabled state of the five tool buttons from the two
// switches and the current tool mode; every tool slot calls it last.
void DrawROIWidget::setCheckable()
{
    const EditorToolsApi* w = drawingTools();
    const bool draw = continueDraw();
    const bool copy = continueCopy();
    ColorButton* const drawButtons[] = {btnDrawRect, btnDrawCircle, btnDrawPolygon, btnDrawHand};
    ColorButton* const all[] = {btnDrawRect, btnDrawCircle, btnDrawPolygon, btnDrawHand, btnCopyArea};

    for (ColorButton* b : drawButtons) {
        if (b) {
            b->setCheckable(draw);
            b->setChecked(false);
        }
    }
    if (btnCopyArea) {
        btnCopyArea->setCheckable(copy);
        btnCopyArea->setChecked(false);
    }
    const auto enableAll = [&](bool on) {
        for (ColorButton* b : all) {
            if (b)
                b->setEnabled(on);
        }
    };
    const auto checkOnly = [](ColorButton* b) {
        if (b) {
            b->setChecked(true);
            b->setEnabled(true);
        }
    };
    // With both switches off no button is checkable and every button stays enabled.
    if (!draw && !copy) {
        enableAll(true);
        return;
    }
    // Otherwise every button is disabled first and then only the armed tool's button is checked
    // and enabled. With no armed drawing mode, or with continuous drawing off, the copy button
    // gets that treatment if copying is armed in continuous mode; if not, everything is enabled
    // again.
    enableAll(false);
    const int mode = w ? w->editMode() : kModeNone;
    if (mode == kModeNone || !draw) {
        if (w && w->isCopyArea() && copy)
            checkOnly(btnCopyArea);
        else
            enableAll(true);
    } else if (mode == kModeRect) {
        checkOnly(btnDrawRect);
    } else if (mode == kModeCircle) {
        checkOnly(btnDrawCircle);
    } else if (mode == kModePolygon) {
        // w is non-null here, because a null w gives kModeNone above.
        checkOnly(w->isHandDraw() ? btnDrawHand : btnDrawPolygon);
    }
}

void DrawROIWidget::SlotDeleteROI()
{
    EditorWindowApi* w = window();
    if (!toolView(w))
        return;
    if (EditorToolsApi* t = drawingTools())
        t->endCopyArea();
    CameraViewControl* v = toolView(w);
    if (v->selectedRoi() < 0) {
        promptMessage(lanStr(kRowNoSelection));
    } else if (promptQuestion(lanStr(kRowDeleteSelected)) == 1) {
        // The question runs an event loop: the page may have moved on.
        v = toolView(w);
        if (v && v->selectedRoi() >= 0) {
            // Its ignore marks go with it, or it stays.
            if (v->DeleteROI(v->selectedRoi())) {
                v->setCurRoi(-1);
                v->ShowHideROIPara();
            } else {
                promptMessage(lanStr(textrow::kIgnoreNotSaved));
            }
        }
    }
    // The main widget and the view are repainted after a cancel, a refusal or a delete alike; v
    // can be null here after the second lookup.
    if (QWidget* main = w->widget())
        main->update();
    if (v)
        v->repaintView();
}

void DrawROIWidget::SlotDeleteAllROI()
{
    EditorWindowApi* w = window();
    if (!toolView(w))
        return;
    if (EditorToolsApi* t = drawingTools())
        t->endCopyArea();
    if (promptQuestion(lanStr(kRowDeleteAll)) == 1) {
        CameraViewControl* v = toolView(w);
        CameraChannel* ch = toolChannel(w);
        const int d = w->editDetect();
        // Needs the view, the channel, its pSingletonBak and a detection index in
        // 0..kDetections-1; otherwise nothing is cleared.
        if (v && ch && ch->pSingletonBak && d >= 0 && d < CammerSingleton::kDetections) {
            // The ignore marks go at once, whether or not the ROIs are saved;
            // marks that stay on disk would come back at the next start, so
            // the ROIs stay with them.
            if (ch->pixelCount > 0
                && !ChannelFiles(*ch).replaceIgnoreMask(d, std::vector<unsigned char>(size_t(ch->pixelCount), 0))) {
                promptMessage(lanStr(textrow::kIgnoreNotSaved));
            } else {
                // Reached when the channel has no pixels, so no mask is written, or when the
                // all-zero mask of pixelCount bytes was stored; detection d's ROI count in
                // pSingletonBak then drops to 0.
                ch->pSingletonBak->roiCount[d] = 0;
                v->setCurRoi(-1);
                v->ShowHideROIPara();
            }
            v->repaintView();
        }
    }
    if (QWidget* main = w->widget())
        main->update();
}
