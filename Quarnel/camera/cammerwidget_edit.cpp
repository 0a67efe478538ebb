// ROI editing on the camera view: touch gestures for drawing, selecting,
// moving and resizing ROIs of the working store, copying, deleting, the move
// buttons, the masks between the stores and the ignore masks.
#include "cammerwidget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>

#include <opencv2/core.hpp>

#include "alarmstate.h"
#include "cammersingleton.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "globals.h"
#include "kitglobals.h"
#include "miscfunc.h"
#include "numberinput.h"
#include "prompthook.h"
#include "roieditorapi.h"
#include "roiparapanel.h"
#include "viewtouchapi.h"
#include "viewwindowapi.h"
#include "viewzoomapi.h"
#include "wizardpara.h"

namespace {

// These are the draw modes that the main window reports as its edit mode. kDrawNone means select
// mode, where a press picks, moves or resizes ROIs instead of drawing. Each value is compared on
// its own; no bit tests are made.
constexpr int kDrawNone = 0;
constexpr int kDrawRect = 1;
constexpr int kDrawPolygon = 2;
constexpr int kDrawCircle = 4;

// These are the gesture states kept in editState. Pressed means a box was pressed but not yet
// dragged. Drawing covers a box being dragged or a polygon collecting points. Moving drags a whole
// ROI, and Handle drags one handle. Release picks its action from this state.
constexpr int kStateIdle = 0;
constexpr int kStateDrawing = 1;
constexpr int kStateMoving = 2;
constexpr int kStateHandle = 3;
constexpr int kStatePressed = 5;

// ROIs with this function index go through checkThermalTempRoi before they are stored. This
// function also caps click polygons at kMaxTempPolygonPoints vertices.
constexpr int kFuncTemperature = 11;
// A box spanning 10 by 10 is stored. A box spanning 9 by 20 is dropped without a prompt.
constexpr int kMinBoxSpan = 9;     // a drawn box must span more in each direction
constexpr int kMinHandPoints = 5;  // a freehand area needs more points
// The ROI-space step is divided by fullScaleX/Y before the comparison. A step passes if either
// axis reaches 3. With a scale of 2, a step of 6 passes and a step of 5 does not.
constexpr float kDeadZone = 3.0f;  // image pixels a drag step must reach

// These are rows handed to lanStr, which fetches the prompt or label text for the current
// language.
constexpr int kPolygonPointsRow = 35;  // "注意：多边形区域最多有8096个顶点！"
constexpr int kRoiLimitRow = 36;       // "区域总个数到达上限，\n您可以先删除再添加！"
constexpr int kCopyQuestionRow = 38;   // "确定要复制选中区域？"
constexpr int kMoveSingleHiddenRow = 32;  // "整体移动"
constexpr int kMoveAllRow = 34;           // "单移/显示"
constexpr int kMoveSingleRow = 12;        // "隐藏设置"

// This may return null, and every caller checks for it.
const ViewWindowApi* mainWindow()
{
    return ViewWindowApi::instance();
}

// The clamp keeps per-detection array indexing in range, even for an out-of-range window value.
// With no window, detection 0 is used.
int editDetect()
{
    const ViewWindowApi* w = mainWindow();
    const int d = w ? w->editDetect() : 0;
    return std::clamp(d, 0, CameraChannel::kDetections - 1);
}

// With no window this returns kDrawNone, so every press falls into select mode.
int drawMode()
{
    const ViewWindowApi* w = mainWindow();
    return w ? w->editMode() : kDrawNone;
}

void endDrawing()
{
    if (ViewTouchApi* w = ViewTouchApi::instance())
        w->endDrawing();
}

bool handDraw()
{
    const ViewWindowApi* w = mainWindow();
    return w && w->isHandDraw();
}

// When set, drawing mode survives each stored ROI. Several paths then skip endDrawing and deselect
// the previous shape before the next one starts.
bool continueDraw()
{
    return gpWPara && gpWPara->isContinueDraw != 0;
}

// Checks only the array bounds, not roiCount.
bool validSlot(int roi)
{
    return roi >= 0 && roi < CameraChannel::kRois;
}

// Rectangle with x1 <= x2 and y1 <= y2 (QRect::normalized shifts by one).
QRect ordered(const QRect& box)
{
    // Keeps both corners inclusive, so the width matches the drawn span. For example, a box
    // dragged from (20,30) to (5,10) becomes (5,10)-(20,30).
    return QRect(QPoint(std::min(box.left(), box.right()), std::min(box.top(), box.bottom())),
                 QPoint(std::max(box.left(), box.right()), std::max(box.top(), box.bottom())));
}

Qt::CursorShape handleCursor(int handle)
{
    // Opposite handles share one cursor. Handles 3 and 7, and any other value, get the horizontal
    // cursor.
    switch (handle) {
    case 0:
    case 4:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return Qt::SizeVerCursor;
    default:
        return Qt::SizeHorCursor;
    }
}

}  // namespace

// ---- Ignore masks at construction ----

void CammerWidget::LoadIgnorePoint()
{
    // The ChannelFiles object is built over this channel for the one call.
    ChannelFiles(_channel).LoadIgnorePoint();
}

// ---- Helpers ----

QPoint CammerWidget::roiPoint(QPoint viewPoint) const
{
    // Removes the zoom offset, then divides by the zoom. For example, offset 100, zoom 2 and view
    // x 300 give 100. A non-positive or NaN zoom counts as 1. Each value is truncated toward zero
    // and clamped to the int range before the cast, so a far-off point cannot overflow it.
    const ViewZoomApi* w = ViewZoomApi::instance();
    const double offsetX = w ? w->scaleOffsetX() : 0.0;
    const double offsetY = w ? w->scaleOffsetY() : 0.0;
    double zoom = w ? w->scale() : 1.0;
    if (!(zoom > 0.0))
        zoom = 1.0;
    const auto toInt = [](double v) {
        return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
    };
    return QPoint(toInt((viewPoint.x() - offsetX) / zoom), toInt((viewPoint.y() - offsetY) / zoom));
}

int CammerWidget::ignoreDetections()
{
    // Static pass-through to ChannelFiles.
    return ChannelFiles::ignoreDetections();
}

void CammerWidget::refreshShape(int detect, int roi)
{
    // Rebuilds the cached mask of one slot in roiMaskBak from its shape at the full-image scale.
    // When the store yields no mask, the old one stays. Callers have checked pSingletonBak.
    if (std::optional<cv::Mat> mask = _channel.pSingletonBak->scaleShapeToImage(detect, roi, _channel.fullScaleX, _channel.fullScaleY))
        _channel.roiMaskBak[detect][roi] = *mask;
}

void CammerWidget::setShapeSelected(int detect, int roi, bool on)
{
    if (_channel.pSingletonBak)
        _channel.pSingletonBak->setShapeSelected(detect, roi, on);
}

bool CammerWidget::slotHit(int detect, int roi, QPoint point)
{
    // Hit test on the slot's shape, in ROI coordinates.
    return _channel.pSingletonBak->shapeHit(detect, roi, point);
}

bool CammerWidget::refuseThermalRoi(int detect, int slot, int function, int roiType, int pointCount)
{
    // Only the temperature function is checked. For a temperature ROI, a negative row from
    // checkThermalTempRoi means allowed. Any other row is shown as a prompt, and true tells the
    // caller to store nothing.
    if (function != kFuncTemperature)
        return false;
    const int row = checkThermalTempRoi(detect, slot, roiType, pointCount);
    if (row < 0)
        return false;
    promptMessage(lanStr(row));
    return true;
}

void CammerWidget::copySlot(int detect, int from, int to)
{
    // Copies the shape, the cached mask, the function index and the four parameters within one
    // detection. roiOutput exists once per ROI and is kept only for detection 0. roiValue is not
    // copied. DeleteROI uses this to shift slots down.
    CammerSingleton* store = _channel.pSingletonBak;
    store->copyShape(detect, from, detect, to);
    _channel.roiMaskBak[detect][to] = _channel.roiMaskBak[detect][from];
    store->funcParam1[detect][to] = store->funcParam1[detect][from];
    store->funcParam2[detect][to] = store->funcParam2[detect][from];
    store->funcParam3[detect][to] = store->funcParam3[detect][from];
    store->funcParam4[detect][to] = store->funcParam4[detect][from];
    store->funcIndex[detect][to] = store->funcIndex[detect][from];
    if (detect == 0)
        store->roiOutput[to] = store->roiOutput[from];
}

// ---- Selection ----

void CammerWidget::setCurRoi(int roi)
{
    // The early return skips repeated setSelectRoi calls. Otherwise the store hears of every
    // change of curRoi.
    if (roi == curRoi)
        return;
    curRoi = roi;
    if (_channel.pSingletonBak)
        _channel.pSingletonBak->setSelectRoi(roi);
}

void CammerWidget::DeselectROI()
{
    // Resets the gesture. With continue draw, drawing mode and any collected polygon points
    // survive, so the next shape can start. Otherwise drawing ends and the points are cleared. The
    // store's selection mark is then removed and curRoi becomes -1.
    editState = kStateIdle;
    polygonDrawing = false;
    if (!continueDraw()) {
        endDrawing();
        polygonPointCount = 0;
    }
    if (curRoi >= 0) {
        setShapeSelected(editDetect(), curRoi, false);
        setCurRoi(-1);
    }
}

bool CammerWidget::GetSelectedRect()
{
    if (!_channel.pSingletonBak)
        return false;
    // Syncs curRoi to the first slot that the store marks selected. The scan is limited to
    // roiCount clipped to kRois. When nothing is selected, curRoi is left as it was and false is
    // returned.
    const int d = editDetect();
    const int count = std::min(_channel.pSingletonBak->roiCount[d], int(kRois));
    for (int r = 0; r < count; ++r) {
        if (_channel.pSingletonBak->isShapeSelected(d, r)) {
            setCurRoi(r);
            return true;
        }
    }
    return false;
}

bool CammerWidget::PtInRegion(QPoint point)
{
    // Tests only the current ROI, and only when curRoi is a valid slot.
    if (!_channel.pSingletonBak || !validSlot(curRoi))
        return false;
    return slotHit(editDetect(), curRoi, point);
}

bool CammerWidget::PtInRect(QPoint point)
{
    // Picks the ROI under the point with the smallest mask. The scan starts at curRoi and wraps,
    // and a tie goes to the slot met later. For example, with curRoi 1 and count 3 the order is 1,
    // 2, 0, so a tie between 1 and 2 selects 2. An empty mask counts as 0 pixels. selectPoint is
    // recorded so that SlotNextROI can cycle through overlapping ROIs at this spot.
    if (!_channel.pSingletonBak)
        return false;
    const int d = editDetect();
    const int count = std::min(_channel.pSingletonBak->roiCount[d], int(kRois));
    if (count <= 0)
        return false;
    const int start = curRoi >= 0 && curRoi < count ? curRoi : 0;
    int best = -1;
    int bestPixels = 0;
    for (int k = 0; k < count; ++k) {
        const int r = (start + k) % count;
        if (!CammerSingleton::hasShape(_channel.pSingletonBak->roiType[d][r]) || !slotHit(d, r, point))
            continue;
        const cv::Mat& mask = _channel.roiMaskBak[d][r];
        const int pixels = mask.empty() ? 0 : cv::countNonZero(mask);
        // The smaller area wins; on a tie the one met later.
        if (best < 0 || pixels <= bestPixels) {
            best = r;
            bestPixels = pixels;
        }
    }
    if (best < 0)
        return false;
    setCurRoi(best);
    selectPoint = point;
    return true;
}

bool CammerWidget::PtInRectMove(QPoint point)
{
    // Used for the hover cursor. Any slot up to the clipped count whose shape contains the point
    // counts, and nothing is selected.
    if (!_channel.pSingletonBak)
        return false;
    const int d = editDetect();
    const int count = std::min(_channel.pSingletonBak->roiCount[d], int(kRois));
    for (int r = 0; r < count; ++r) {
        if (slotHit(d, r, point))
            return true;
    }
    return false;
}

void CammerWidget::SlotNextROI()
{
    // Selects the next ROI after curRoi whose shape contains selectPoint, wrapping around. With no
    // valid curRoi, the scan starts at slot 0. For example, count 4 and curRoi 2 give the order 3,
    // 0, 1, 2. If only the current ROI contains the point, the last step reselects it. If none
    // does, nothing changes.
    if (!_channel.pSingletonBak)
        return;
    const int d = editDetect();
    const int count = std::min(_channel.pSingletonBak->roiCount[d], int(kRois));
    if (count <= 0)
        return;
    const int from = curRoi >= 0 && curRoi < count ? curRoi : -1;
    for (int k = 1; k <= count; ++k) {
        const int r = (from + k) % count;
        if (!CammerSingleton::hasShape(_channel.pSingletonBak->roiType[d][r]) || !slotHit(d, r, selectPoint))
            continue;
        DeselectROI();
        setCurRoi(r);
        setShapeSelected(d, r, true);
        curObject = 0;
        ShowHideROIPara();
        update();
        return;
    }
}

// ---- Touch gestures ----

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint viewPoint = event->pos();
    // Emitted before any filtering, in view coordinates, so listeners see every press, including
    // those on cameras not being edited.
    emit clicked(viewPoint);

    const ViewWindowApi* w = mainWindow();
    ViewTouchApi* touch = ViewTouchApi::instance();
    // The zoom press point and the pixel readout follow only the camera currently shown.
    if (w && w->curCamera() == _channel.cameraIndex) {
        if (ViewZoomApi* zoom = ViewZoomApi::instance())
            zoom->pressedAt(viewPoint.x(), viewPoint.y());
        MUpdateXYV(viewPoint.x(), viewPoint.y());
    }

    // Any touch keeps the main button panel around.
    if (w && touch) {
        // Every touch restarts the panel timer. In alarm states 0 and 1, a visible panel goes
        // through its show/hide check. A hidden one is shown unless the wizard settings widget is
        // visible, and gpNumPad is told to hide.
        touch->indexButtonRestartTimer();
        const int state = w->alarmState();
        QWidget* panel = touch->indexButton();
        if ((state == 0 || state == 1) && panel) {
            if (panel->isVisible()) {
                touch->indexButtonCheckShowHide();
            } else {
                const QWidget* settings = w->wizardParaWidget();
                if (!settings || !settings->isVisible()) {
                    panel->show();
                    if (gpNumPad)
                        gpNumPad->HideUpdate();
                }
            }
        }
    }

    // An index at or past numCamera does not map to a camera, so no editing happens.
    if (_channel.cameraIndex >= numCamera || !_channel.pSingletonBak) {
        QWidget::mousePressEvent(event);
        return;
    }

    // A touch on the overview shows this camera full screen.
    if (w && touch && w->curCamera() == numCamera) {
        touch->showCamera(_channel.cameraIndex);
        // In alarm state NG with source 1, the ROI editor's camera choice follows the touched
        // camera. This test comes before the source check below, which would otherwise end the
        // press.
        if (w->alarmState() == kAlarmNG && gSource == 1) {
            if (RoiEditorApi* editor = RoiEditorApi::instance())
                editor->setCmbCamera(_channel.cameraIndex);
        }
        QWidget::mousePressEvent(event);
        return;
    }

    // Any source other than 0 turns editing off. Moves then only pan the zoom, and releases do
    // nothing.
    if (gSource != 0) {
        setCursor(Qt::ArrowCursor);
        QWidget::mousePressEvent(event);
        return;
    }

    const QPoint point = roiPoint(viewPoint);
    const int d = editDetect();

    if (w && touch && w->isCopyArea()) {
        // Without continue copy, the copy mode ends before the copy, so each activation places one
        // copy at the pressed point.
        if (!(gpWPara && gpWPara->isContinueCopy))
            touch->endCopyArea();
        SlotCopyArea(point);
        return;  // the copy is the whole gesture
    }

    const int mode = drawMode();
    if (mode != kDrawNone) {
        setCursor(Qt::CrossCursor);
        curPoint = lastPoint = point;
        // The press records the box's top-left corner and enters the Pressed state. workValid
        // routes moves and release through the box path. With continue draw, the previously drawn
        // ROI is still selected, so it is deselected first.
        if (mode == kDrawRect) {
            if (continueDraw())
                DeselectROI();
            drawRect.SetSelected(false);
            drawRect.rect.setTopLeft(point);
            editState = kStatePressed;
            workValid = true;
        } else if (mode == kDrawCircle) {
            if (continueDraw())
                DeselectROI();
            drawCircle.SetSelected(false);
            drawCircle.rect.setTopLeft(point);
            editState = kStatePressed;
            workValid = true;
        } else if (mode == kDrawPolygon) {
            // The first press starts the polygon. With continue draw and click polygons, the
            // editor is told that drawing began. Each later click press adds a vertex within the
            // limits. Hand polygons collect points from moves instead.
            const bool hand = handDraw();
            if (!polygonDrawing) {
                if (continueDraw())
                    DeselectROI();
                editState = kStateDrawing;
                polygonDrawing = true;
                if (continueDraw() && !hand) {
                    if (RoiEditorApi* editor = RoiEditorApi::instance())
                        editor->startDrawPloygn();
                }
            }
            if (!hand) {
                bool added = false;
                if (polygonPointCount >= kMaxPolygonPoints) {
                    promptMessage(lanStr(kPolygonPointsRow));
                } else if (polygonPointCount >= kMaxTempPolygonPoints && newROIFunc() == kFuncTemperature) {
                    promptMessage(tr("注意：温度检测算法最多有10个顶点！"));
                } else {
                    polygonPoints[polygonPointCount++] = point;
                    added = true;
                }
                // The results of the last two presses are kept so a double tap can remove exactly
                // the vertices its own presses added. For example, if the limit was hit on the
                // second press, the pair is {true,false} and one vertex is removed.
                _pressAdded[0] = _pressAdded[1];
                _pressAdded[1] = added;
            }
        }
        update();
        QWidget::mousePressEvent(event);
        return;
    }

    // Select mode.
    editState = kStateIdle;
    // pressed gates the polygon move and handle paths in mouseMoveEvent. It is cleared on release.
    pressed = true;
    if (GetSelectedRect()) {
        const int type = _channel.pSingletonBak->roiType[d][curRoi];
        if (PtInRegion(point)) {
            int handle = -1;
            const bool onHandle = _channel.pSingletonBak->shapeHandleAt(d, curRoi, point, &handle);
            dragHandle = handle;
            // onHandle starts a resize from the handle reported by the store. Otherwise the whole
            // ROI is moved.
            if (onHandle) {
                editState = kStateHandle;
            } else {
                setCursor(Qt::SizeAllCursor);
                editState = kStateMoving;
            }
            lastPoint = point;
            // Polygons take the polygonDrawing path in move events, and the other kinds take the
            // workValid path.
            if (type == CammerSingleton::kRoiPolygon)
                polygonDrawing = true;
            else
                workValid = true;
        } else {
            // A tap beside the selected ROI only drops the selection.
            const int dropped = curRoi;
            // prevRoi lets a copy-area press pick this ROI even though it is no longer selected.
            // This press does not select another ROI; that takes a further press.
            prevRoi = dropped;
            setCurRoi(-1);
            setCursor(Qt::CrossCursor);
            curPoint = lastPoint = point;
            setShapeSelected(d, dropped, false);
        }
    } else if (PtInRect(point)) {
        // With nothing selected, the smallest ROI under the point is selected and a move starts in
        // the same press.
        setCursor(Qt::SizeAllCursor);
        setShapeSelected(d, curRoi, true);
        lastPoint = point;
        curObject = 0;
        editState = kStateMoving;
        if (_channel.pSingletonBak->roiType[d][curRoi] == CammerSingleton::kRoiPolygon)
            polygonDrawing = true;
        else
            workValid = true;
    }
    update();
    QWidget::mousePressEvent(event);
}

void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget delivers it as a second press.
    QWidget::mouseDoubleClickEvent(event);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint viewPoint = event->pos();
    const ViewWindowApi* w = mainWindow();
    ViewZoomApi* zoom = ViewZoomApi::instance();
    // The coordinate readout is refreshed on every move over the shown camera.
    if (w && w->curCamera() == _channel.cameraIndex)
        MUpdateXYV(viewPoint.x(), viewPoint.y());

    if (_channel.cameraIndex >= numCamera || !_channel.pSingletonBak) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (gSource != 0) {
        // When editing is off, a left-button drag pans the zoomed view.
        if (event->buttons() == Qt::LeftButton && zoom)
            zoom->updateMScale(viewPoint.x(), viewPoint.y());
        QWidget::mouseMoveEvent(event);
        return;
    }

    QPoint point = roiPoint(viewPoint);
    const int d = editDetect();
    // The selection is re-synced on each move. type is 0 when nothing is selected.
    const bool selected = GetSelectedRect();
    const int type = selected ? _channel.pSingletonBak->roiType[d][curRoi] : 0;
    const auto belowDeadZone = [this](QPoint step) {
        return std::abs(step.x()) / _channel.fullScaleX < kDeadZone && std::abs(step.y()) / _channel.fullScaleY < kDeadZone;
    };

    // This branch handles box drawing and the moves and resizes of non-polygon ROIs.
    if (workValid) {
        const int mode = drawMode();
        switch (editState) {
        case kStatePressed:
        case kStateDrawing:
            // Only the first step of a box may reach the border zone.
            if (editState == kStateDrawing) {
                CheckInRange(&point.rx(), 1);
                CheckInRange(&point.ry(), 0);
            }
            // After the first step the state is Drawing. A press released without a drag stays
            // Pressed, and release then stores nothing.
            editState = kStateDrawing;
            if (mode == kDrawCircle) {
                // The circle fits the box between the press and here, whichever
                // way it is dragged (its own rect is the fitted square).
                drawCircle.rect = ordered(QRect(curPoint, point));
                drawCircle.UpdateAll();
            } else {
                // The bottom-right corner may end above or left of the top-left one. ordered()
                // fixes that when the box is stored.
                drawRect.rect.setBottomRight(point);
            }
            update();
            break;
        case kStateMoving:
            // lastPoint advances only once a step passes the dead zone, so small steps add up. At
            // scale 1, a 2-point step is ignored, and the next 2-point step measures 4 from the
            // same lastPoint and moves the ROI by 4.
            if (!selected || belowDeadZone(point - lastPoint))
                break;
            curPoint = point;
            // Boxes here; a polygon moves in its own gesture below.
            if (type != CammerSingleton::kRoiPolygon)
                _channel.pSingletonBak->moveShape(d, curRoi, point - lastPoint, size());
            lastPoint = point;
            update();
            break;
        case kStateHandle:
            // Handle drags have no dead zone and follow every step.
            if (!selected)
                break;
            curPoint = point;
            if (type != CammerSingleton::kRoiPolygon)
                _channel.pSingletonBak->dragShape(d, curRoi, dragHandle, lastPoint, point, _channel.fullScaleX, _channel.fullScaleY);
            lastPoint = point;
            update();
            break;
        default:
            break;
        }
    } else if (polygonDrawing) {
        if (editState == kStateDrawing) {
            // A hand polygon appends each move point until kMaxStoredPoints points are stored.
            // Later points are dropped.
            if (handDraw() && polygonPointCount <= kMaxStoredPoints - 1) {
                polygonPoints[polygonPointCount++] = point;
                update();
            }
        } else if (editState == kStateMoving && pressed && selected && type == CammerSingleton::kRoiPolygon) {
            if (!belowDeadZone(point - lastPoint)) {
                curPoint = point;
                RePolygon& polygon = _channel.pSingletonBak->polygons[d][curRoi];
                // When moveBy refuses the move, lastPoint stays put, so the offset keeps adding up
                // until a move succeeds. After a success, the shown coordinates and the image rect
                // are rebuilt.
                if (polygon.moveBy(point - lastPoint, size())) {
                    polygon.setShowA(_channel.fullScaleX, _channel.fullScaleY);
                    polygon.setImageRect();
                    lastPoint = point;
                }
                update();
            }
        } else if (editState == kStateHandle && pressed && selected && type == CammerSingleton::kRoiPolygon) {
            curPoint = point;
            _channel.pSingletonBak->dragShape(d, curRoi, dragHandle, lastPoint, point, _channel.fullScaleX, _channel.fullScaleY);
            lastPoint = point;
            update();
        }
    } else {
        // Hover: show what a press here would do.
        int handle = -1;
        // With no button down and no gesture, only the cursor changes.
        if (selected && _channel.pSingletonBak->shapeHandleAt(d, curRoi, point, &handle)) {
            // A polygon's handle is a vertex index, not a direction.
            setCursor(type == CammerSingleton::kRoiPolygon ? Qt::SizeFDiagCursor : handleCursor(handle));
        } else if (PtInRectMove(point)) {
            setCursor(Qt::SizeAllCursor);
        } else {
            // A left drag over empty space pans the zoom instead.
            if (event->buttons() == Qt::LeftButton && zoom)
                zoom->updateMScale(viewPoint.x(), viewPoint.y());
            setCursor(Qt::ArrowCursor);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Release does nothing under the same conditions that turn editing off on press.
    if (_channel.cameraIndex >= numCamera || gSource != 0 || !_channel.pSingletonBak) {
        QWidget::mouseReleaseEvent(event);
        return;
    }

    const QPoint point = roiPoint(event->pos());
    // Unlike clicked, this signal carries ROI coordinates.
    emit sigMouseRelease(point);

    const int d = editDetect();
    const int mode = drawMode();
    // settle handles the polygon moves and resizes and the hand polygons, which run without
    // workValid. It also handles the workValid gestures that hand over to it.
    bool settle = !workValid;  // go on as without a gesture under way
    if (workValid) {
        if (editState == kStateDrawing && (mode == kDrawRect || mode == kDrawCircle)) {
            const QRect box = mode == kDrawRect ? drawRect.rect : drawCircle.rect;
            // Both spans must exceed kMinBoxSpan. With a full store, only a big enough box raises
            // the limit prompt. A small box is dropped quietly, even when the store is full.
            const bool bigEnough = std::abs(box.right() - box.left()) > kMinBoxSpan
                                   && std::abs(box.bottom() - box.top()) > kMinBoxSpan;
            if (bigEnough && _channel.pSingletonBak->roiCount[d] >= kRois) {
                // Nothing added; the drawing mode stays on.
                promptMessage(lanStr(kRoiLimitRow));
            } else {
                if (bigEnough)
                    addDrawnRoi(d, mode);
                if (!continueDraw())
                    endDrawing();
            }
            editState = kStateIdle;
            workValid = false;
        } else if (editState == kStateDrawing && mode == kDrawPolygon) {
            workValid = false;
            settle = true;
        } else if (editState == kStatePressed) {
            if (!continueDraw())
                endDrawing();
            editState = kStateIdle;
            workValid = false;
        } else if (editState == kStateMoving || editState == kStateHandle) {
            workValid = false;
            settle = true;
        }
    }

    if (settle) {
        // The mask is rebuilt once at release, not on each step, and only for a slot below
        // roiCount.
        if (editState == kStateMoving || editState == kStateHandle) {
            if (validSlot(curRoi) && curRoi < _channel.pSingletonBak->roiCount[d])
                refreshShape(d, curRoi);
            polygonDrawing = false;
            editState = kStateIdle;
        } else if (editState == kStateDrawing && polygonDrawing && handDraw()) {
            // Six or more points are stored through SavePolygon. Fewer are discarded, and drawing
            // ends unless continue draw is on.
            if (polygonPointCount > kMinHandPoints) {
                SavePolygon();
            } else {
                polygonDrawing = false;
                editState = kStateIdle;
                if (!continueDraw())
                    endDrawing();
                polygonPointCount = 0;
                ShowHideROIPara();
                update();
            }
        }
        // A click polygon collects points until a double tap or the editor's button.
    }

    // The panel is refreshed after each release. Clearing pressed stops any further polygon moves.
    ShowHideROIPara();
    pressed = false;
    update();
    QWidget::mouseReleaseEvent(event);
}

void CammerWidget::SlotCheckDoubleClicked(QPoint point)
{
    // A double tap is two calls within kDoubleTapMs and kDoubleTapDistance on each axis. The timer
    // restarts on every call, so a third quick tap pairs with the second. Only continue draw with
    // source 0 acts on it, asking the editor to handle the current mode.
    const bool doubleTap = _lastRelease.isValid() && _lastRelease.elapsed() <= kDoubleTapMs
                           && std::abs(point.x() - _lastReleasePoint.x()) <= kDoubleTapDistance
                           && std::abs(point.y() - _lastReleasePoint.y()) <= kDoubleTapDistance;
    _lastRelease.start();
    _lastReleasePoint = point;
    if (!doubleTap || !continueDraw() || gSource != 0)
        return;

    RoiEditorApi* editor = RoiEditorApi::instance();
    if (!editor)
        return;
    switch (drawMode()) {
    case kDrawRect:
        editor->SlotDrawRect();
        break;
    case kDrawCircle:
        editor->SlotDrawCircle();
        break;
    case kDrawPolygon:
        if (handDraw()) {
            editor->SlotDrawHand();
        } else {
            // Only the points the double tap's presses really added.
            const int added = int(_pressAdded[0]) + int(_pressAdded[1]);
            // For example, 5 points with both presses added leaves 3 points for SlotDrawPloygn.
            // max keeps the count from going negative.
            polygonPointCount = std::max(polygonPointCount - added, 0);
            _pressAdded[0] = _pressAdded[1] = false;
            editor->SlotDrawPloygn();
        }
        break;
    default:
        break;
    }
}

// ---- New ROIs ----

void CammerWidget::addDrawnRoi(int detect, int mode)
{
    // Stores the drawn box in slot n, which equals roiCount. Callers have checked that the store
    // has room. The box becomes a circle, a rect, or a four-corner polygon when the
    // rect-to-polygon option is set. The thermal check gets 4 points for that polygon and 0
    // otherwise.
    CammerSingleton* store = _channel.pSingletonBak;
    const int n = store->roiCount[detect];
    const bool toPolygon = mode == kDrawRect && gpWPara && gpWPara->isRectToPolygon;
    const int type = mode == kDrawCircle ? CammerSingleton::kRoiCircle
                     : toPolygon        ? CammerSingleton::kRoiPolygon
                                        : CammerSingleton::kRoiRect;
    const int function = newROIFunc();
    if (refuseThermalRoi(detect, n, function, type, toPolygon ? 4 : 0))
        return;

    // Only one selected shape at a time.
    if (validSlot(curRoi))
        setShapeSelected(detect, curRoi, false);

    const QRect box = mode == kDrawCircle ? drawCircle.rect : drawRect.rect;
    if (type == CammerSingleton::kRoiCircle) {
        drawCircle.rect = ordered(box);
        drawCircle.UpdateAll();
        store->circles[detect][n] = drawCircle;
    } else if (type == CammerSingleton::kRoiRect) {
        // The copy keeps drawRect's other settings, and only its rect is ordered.
        ClustomRect rect = drawRect;
        rect.rect = ordered(box);
        store->rects[detect][n] = rect;
    } else {
        // The corners come from the unordered box, so their order follows the drag direction.
        QPoint corners[4] = {QPoint(box.left(), box.top()), QPoint(box.right(), box.top()),
                             QPoint(box.right(), box.bottom()), QPoint(box.left(), box.bottom())};
        store->polygons[detect][n] = RePolygon(4, corners);
        store->polygons[detect][n].SetHand(false);
    }
    store->roiType[detect][n] = type;
    refreshShape(detect, n);
    setShapeSelected(detect, n, true);

    // The function is always the new ROI function. The parameters come from slot n-1, or from that
    // function's defaults for the first ROI.
    store->funcIndex[detect][n] = function;
    if (n > 0) {
        store->funcParam1[detect][n] = store->funcParam1[detect][n - 1];
        store->funcParam2[detect][n] = store->funcParam2[detect][n - 1];
        store->funcParam3[detect][n] = store->funcParam3[detect][n - 1];
        store->funcParam4[detect][n] = store->funcParam4[detect][n - 1];
    } else {
        int p0 = 0, p1 = 0, p2 = 0, p3 = 0;
        GetFuncInitParam(function, p0, p1, p2, p3);
        store->funcParam1[detect][n] = p0;
        store->funcParam2[detect][n] = p1;
        store->funcParam3[detect][n] = p2;
        store->funcParam4[detect][n] = p3;
    }
    _channel.roiValue[detect][n] = 0;
    if (detect == 0)
        store->roiOutput[n] = 0;
    // The count is raised last, after every field of the slot is filled.
    store->roiCount[detect] = n + 1;
    setCurRoi(n);
}

void CammerWidget::SavePolygon()
{
    // Acts only while a polygon is being drawn. With a full store, the prompt shows and the points
    // and state stay as they are. With fewer than 3 points, the points are dropped but the state
    // stays Drawing.
    if (!_channel.pSingletonBak || editState != kStateDrawing || drawMode() != kDrawPolygon)
        return;
    CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();
    const int n = store->roiCount[d];
    const bool hand = handDraw();
    if (n >= kRois) {
        promptMessage(lanStr(kRoiLimitRow));
        return;
    }
    if (polygonPointCount < 3) {
        polygonPointCount = 0;
        return;
    }
    // Points past kMaxStoredPoints are not stored.
    const int count = std::min(polygonPointCount, int(kMaxStoredPoints));
    const int function = newROIFunc();

    if (!refuseThermalRoi(d, n, function, CammerSingleton::kRoiPolygon, count)) {
        if (validSlot(curRoi))
            setShapeSelected(d, curRoi, false);
        store->polygons[d][n] = RePolygon(count, polygonPoints);
        store->roiType[d][n] = CammerSingleton::kRoiPolygon;
        refreshShape(d, n);
        store->polygons[d][n].SetSelected(true);
        store->polygons[d][n].SetHand(hand);

        // Unlike addDrawnRoi, a later polygon takes its function index from slot n-1 too. Only the
        // first ROI gets newROIFunc and its defaults.
        if (n > 0) {
            store->funcParam1[d][n] = store->funcParam1[d][n - 1];
            store->funcParam2[d][n] = store->funcParam2[d][n - 1];
            store->funcParam3[d][n] = store->funcParam3[d][n - 1];
            store->funcParam4[d][n] = store->funcParam4[d][n - 1];
            store->funcIndex[d][n] = store->funcIndex[d][n - 1];
        } else {
            int p0 = 0, p1 = 0, p2 = 0, p3 = 0;
            GetFuncInitParam(function, p0, p1, p2, p3);
            store->funcIndex[d][n] = function;
            store->funcParam1[d][n] = p0;
            store->funcParam2[d][n] = p1;
            store->funcParam3[d][n] = p2;
            store->funcParam4[d][n] = p3;
        }
        if (d == 0)
            store->roiOutput[n] = 0;
        _channel.roiValue[d][n] = 0;
        store->roiCount[d] = n + 1;
        setCurRoi(n);
    }

    // The state and points are reset even when the thermal check refused the polygon.
    polygonDrawing = false;
    editState = kStateIdle;
    polygonPointCount = 0;
    // Click polygons always end drawing here. Hand polygons end it unless continue draw is on.
    if (!(continueDraw() && hand))
        endDrawing();
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotCopyArea(QPoint point)
{
    // The confirmation comes before the limit check, where 1 means yes. With a full store, the
    // limit prompt follows a confirmed question.
    if (!_channel.pSingletonBak)
        return;
    CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();
    const int count = store->roiCount[d];
    if (count <= 0)
        return;
    if (promptQuestion(lanStr(kCopyQuestionRow)) != 1)
        return;
    if (count >= kRois) {
        promptMessage(lanStr(kRoiLimitRow));
        return;
    }

    // The source is curRoi if valid, else prevRoi, else the last ROI. For example, count 3, curRoi
    // -1 and prevRoi 5 give source 2.
    int source = curRoi;
    if (source < 0 || source >= count)
        source = prevRoi >= 0 && prevRoi < count ? prevRoi : count - 1;
    const int type = store->roiType[d][source];
    // A kind without geometry cannot be placed, nor selected: the refused
    // copy leaves the selection as it was.
    if (!CammerSingleton::hasShape(type))
        return;
    setCurRoi(source);
    const int n = count;
    const int points = type == CammerSingleton::kRoiPolygon ? store->polygons[d][source].usedCount() : 0;
    if (refuseThermalRoi(d, n, store->funcIndex[d][source], type, points))
        return;

    store->copyShape(d, source, d, n);
    // The copy is placed at the pressed point before its mask is built.
    store->withShape(d, n, [point](auto& shape) { shape.placeAt(point); });
    refreshShape(d, n);
    setShapeSelected(d, n, true);
    setShapeSelected(d, source, false);

    store->funcIndex[d][n] = store->funcIndex[d][source];
    store->funcParam1[d][n] = store->funcParam1[d][source];
    store->funcParam2[d][n] = store->funcParam2[d][source];
    store->funcParam3[d][n] = store->funcParam3[d][source];
    store->funcParam4[d][n] = store->funcParam4[d][source];
    if (d == 0)
        store->roiOutput[n] = store->roiOutput[source];
    // The copy starts with a zero value, while its function, parameters and detection-0 output
    // follow the source.
    _channel.roiValue[d][n] = 0;
    store->roiCount[d] = n + 1;
    setCurRoi(n);
    ShowHideROIPara();
    update();
}

// ---- Move buttons ----

void CammerWidget::SlotMove(int dx, int dy)
{
    // Moves by one ROI-space point per call. In move mode 2 every ROI in the detection moves, and
    // otherwise only curRoi. A refused move stops the loop, and ROIs moved before it keep their
    // new place and mask.
    if (!_channel.pSingletonBak)
        return;
    CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();
    const int count = std::min(store->roiCount[d], int(kRois));
    int first = 0;
    int last = count - 1;
    if (moveMode != 2) {
        if (curRoi < 0 || curRoi >= count)
            return;
        first = last = curRoi;
    }
    const QPoint step(dx, dy);
    for (int r = first; r <= last; ++r) {
        if (!CammerSingleton::hasShape(store->roiType[d][r]))
            continue;
        if (!store->moveShape(d, r, step, size()))
            return;  // a polygon at the border: it and the following ROIs stay where they are
        refreshShape(d, r);
    }
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotMoveT()
{
    SlotMove(0, -1);
}

void CammerWidget::SlotMoveB()
{
    SlotMove(0, 1);
}

void CammerWidget::SlotMoveL()
{
    SlotMove(-1, 0);
}

void CammerWidget::SlotMoveR()
{
    SlotMove(1, 0);
}

void CammerWidget::SlotMoveAll()
{
    // Cycles the move mode through 0, 1 and 2, but only while an ROI is selected. The button label
    // comes from lanStr. Only mode 2 changes what SlotMove moves.
    if (curRoi >= 0) {
        moveMode = (moveMode + 1) % 3;
        const int row = moveMode == 1 ? kMoveSingleHiddenRow : moveMode == 2 ? kMoveAllRow : kMoveSingleRow;
        if (roiParaPanel && roiParaPanel->btnMoveAll)
            roiParaPanel->btnMoveAll->setText(lanStr(row));
    }
    ShowHideROIPara();
}

// ---- Deleting ----

bool CammerWidget::DeleteROI(int roi)
{
    // First clears the ignore marks inside the ROI's image rect, clipped to the image. If the new
    // mask cannot be stored, the ROI is kept and false is returned. Then later slots shift down.
    // For example, with count 4, deleting 1 copies 2 to 1 and 3 to 2, and the count becomes 3.
    if (!_channel.pSingletonBak || !validSlot(roi))
        return false;
    CammerSingleton* store = _channel.pSingletonBak;
    const int d = editDetect();

    // Ignore marks inside the deleted ROI go with it.
    QRect area;
    store->withShape(d, roi, [&area](const auto& shape) { area = shape.imageRect; });
    area = area.intersected(QRect(0, 0, _channel.imageWidth, _channel.imageHeight));
    // Marks are touched only when the mask holds one byte per image pixel.
    if (_channel.ignoreMask[d].size() == size_t(_channel.pixelCount) && area.isValid()) {
        std::vector<unsigned char> mask = _channel.ignoreMask[d];
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memset(mask.data() + size_t(y) * size_t(_channel.imageWidth) + size_t(area.left()), 0, size_t(area.width()));
        // Marks that stay on disk would come back at the next start: the
        // ROI stays with them.
        if (!replaceIgnoreMask(d, std::move(mask)))
            return false;
    }

    const int count = std::min(store->roiCount[d], int(kRois));
    // A slot at or past the count has only its marks cleared.
    if (roi >= count)
        return true;
    for (int i = roi; i < count - 1; ++i)
        copySlot(d, i + 1, i);
    store->roiCount[d] = count - 1;
    return true;
}

// ---- Masks ----

void CammerWidget::BackMask()
{
    // Both mask calls pass the global detection count gDNum.
    _channel.BackMask(gDNum);
}

void CammerWidget::RestorMask()
{
    _channel.RestorMask(gDNum);
}

bool CammerWidget::SaveIgnorePoint(int detect)
{
    // Pass-through to ChannelFiles built over this channel.
    return ChannelFiles(_channel).SaveIgnorePoint(detect);
}

bool CammerWidget::replaceIgnoreMask(int detect, std::vector<unsigned char> mask)
{
    return ChannelFiles(_channel).replaceIgnoreMask(detect, std::move(mask));
}

void CammerWidget::DeleteIgnorePoint()
{
    ChannelFiles(_channel).DeleteIgnorePoint();
}

// ---- Readouts ----

void CammerWidget::MUpdateXYV(int x, int y)
{
    // Maps view coordinates to image pixels through the shown size gShowW/gShowH. For example,
    // with image width 1920, gShowW 960, zoom 1 and offset 0, view x 100 becomes pixel 200. Color
    // mode reads 4 bytes per pixel through memcpy, and gray mode reads one byte. Outside the image
    // or buffer, nothing is picked, but px and py are still reported.
    ViewZoomApi* w = ViewZoomApi::instance();
    if (!w || gShowW <= 0 || gShowH <= 0)
        return;
    double zoom = w->scale();
    if (!(zoom > 0.0))
        zoom = 1.0;
    const double fx = (x - w->scaleOffsetX()) * _channel.imageWidth / (gShowW * zoom);
    const double fy = (y - w->scaleOffsetY()) * _channel.imageHeight / (gShowH * zoom);
    const int px = int(std::clamp(std::trunc(fx), double(INT_MIN), double(INT_MAX)));
    const int py = int(std::clamp(std::trunc(fy), double(INT_MIN), double(INT_MAX)));
    std::optional<unsigned int> picked;
    if (px >= 0 && py >= 0 && px < _channel.imageWidth && py < _channel.imageHeight) {
        const size_t index = size_t(py) * size_t(_channel.imageWidth) + size_t(px);
        if (_channel.colorMode && _channel.showBuffer.size() >= (index + 1) * 4) {
            quint32 value = 0;
            std::memcpy(&value, _channel.showBuffer.data() + index * 4, sizeof(value));
            picked = value;
        } else if (!_channel.colorMode && _channel.showBuffer.size() > index) {
            picked = _channel.showBuffer[index];
        }
    }
    w->pixelPointedAt(px, py, picked);
}

QPoint CammerWidget::getPointsCenter() const
{
    // 999999 on both axes is returned when no points are collected.
    if (polygonPointCount <= 0)
        return QPoint(999999, 999999);
    // Returns the center of the points' bounding box, using at most kMaxPolygonPoints points. For
    // example, (0,0), (10,4) and (3,9) give (5,4).
    int minX = polygonPoints[0].x();
    int maxX = minX;
    int minY = polygonPoints[0].y();
    int maxY = minY;
    const int n = std::min(polygonPointCount, int(kMaxPolygonPoints));
    for (int i = 1; i < n; ++i) {
        minX = std::min(minX, polygonPoints[i].x());
        maxX = std::max(maxX, polygonPoints[i].x());
        minY = std::min(minY, polygonPoints[i].y());
        maxY = std::max(maxY, polygonPoints[i].y());
    }
    return QPoint((minX + maxX) / 2, (minY + maxY) / 2);
}

// ---- Paired detections of the live store ----

void CammerWidget::CopyPara()
{
    // Works on the live store, not the working one. It copies every ROI of a source detection into
    // its paired detection: shape, mask, function and parameters, with each copy deselected.
    // roiOutput and roiValue are not copied. roiCount is copied as it is, while the loop uses the
    // clamped count.
    if (!_channel.pSingleton || !gpWPara)
        return;
    CammerSingleton* store = _channel.pSingleton;
    const auto copy = [this, store](int src, int dst) {
        const int count = std::clamp(store->roiCount[src], 0, int(kRois));
        store->roiCount[dst] = store->roiCount[src];
        for (int i = 0; i < count; ++i) {
            store->copyShape(src, i, dst, i);
            store->setShapeSelected(dst, i, false);
            _channel.roiMask[dst][i] = _channel.roiMask[src][i];
            store->funcIndex[dst][i] = store->funcIndex[src][i];
            store->funcParam1[dst][i] = store->funcParam1[src][i];
            store->funcParam2[dst][i] = store->funcParam2[src][i];
            store->funcParam3[dst][i] = store->funcParam3[src][i];
            store->funcParam4[dst][i] = store->funcParam4[src][i];
        }
    };
    // The right pair takes the left one's; mode 3 pairs nothing.
    if (gpWPara->twoSided()) {
        copy(1, 3);
        copy(0, 2);
    } else if (gpWPara->sysFun == 0) {
        copy(0, 1);
    }
}
