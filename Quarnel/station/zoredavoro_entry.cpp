// Entry to the settings screen, the ROI editor and the help pages; template
// resampling with the automatic region; the manual trigger; the window's
// event filter for the on-screen keyboards.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPoint>
#include <QtCore/QTimer>
#include <QtCore/QVector>

#include <opencv2/imgproc.hpp>

#include "accountguardapi.h"
#include "accounthold.h"
#include "alarmstate.h"
#include "cameramanager.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "controlport.h"
#include "detectioncycle.h"
#include "globals.h"
#include "indexbutton.h"
#include "iostatuswidget.h"
#include "kitglobals.h"
#include "mainio.h"
#include "numberinput.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "roieditorapi.h"
#include "settingsscreenapi.h"
#include "textrows.h"
#include "wizardpara.h"

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {

using namespace zoredavoro_detail;

constexpr int kRowAskResample = 137;  // "确定要重新进行模板采样？"
constexpr int kRowResample = 139;     // "重新进行模板采样"

constexpr int kSourceNGPictures = 4;

// The automatic region: difference of the product and cavity templates.
constexpr int kDiffTruncate = 50;
constexpr int kApproxTolerance = 10;
constexpr double kSensitivityShare = 0.2;
constexpr int kFuncDefect = 0;

// A page handed over by start-up counts only while it is on the screen.
bool shown(const QWidget* page)
{
    return page && page->isVisible();
}

// With accounts switched off every guarded operation goes through unasked.
OperateAction guarded(OperateAction action)
{
    return gpWPara && gpWPara->isPswUsed ? action : noneAction;
}

stru_recordInfo noRecord()
{
    return stru_recordInfo();
}

// Clears and stores whole the ignore masks of `detections` detections of
// every view: marks that stay on disk would judge the new templates after
// the next start. When one cannot be stored, those stored already are put
// back, so memory and disk keep the old marks; false then.
bool clearIgnoreMasks(const QVector<CammerWidget*>& views, int detections)
{
    struct Cleared
    {
        CammerWidget* view;
        int detect;
        std::vector<unsigned char> before;
    };
    std::vector<Cleared> cleared;
    for (CammerWidget* view : views) {
        // A view without an image has no mask to keep.
        if (view->channel().pixelCount <= 0)
            continue;
        for (int d = 0; d < detections; ++d) {
            std::vector<unsigned char> before = view->channel().ignoreMask[d];
            if (ChannelFiles(view->channel())
                    .replaceIgnoreMask(d, std::vector<unsigned char>(size_t(view->channel().pixelCount), 0))) {
                cleared.push_back({view, d, std::move(before)});
                continue;
            }
            for (Cleared& back : cleared) {
                if (!ChannelFiles(back.view->channel()).replaceIgnoreMask(back.detect, std::move(back.before)))
                    qCWarning(lcMainWindow) << "camera" << back.view->channel().cameraIndex << "detect" << back.detect
                                            << "stays without ignore points: the old ones could not be put back";
            }
            return false;
        }
    }
    return true;
}

// A template as an 8-bit image of the view's size; empty when the view has
// none in slot 0 of the detection.
cv::Mat templateGrey(const CameraChannel& channel, int detect)
{
    if (!channel.templateHeld(detect, 0, true) || channel.templateValid[detect].empty() || !channel.templateValid[detect][0])
        return cv::Mat();
    if (channel.imageWidth <= 0 || channel.imageHeight <= 0
        || channel.templateBuf[detect][0].frameBytes() != size_t(channel.frameBytes))
        return cv::Mat();
    // The template's 8-bit image is the single channel the recognition
    // engine measures a colour frame in, so the region marks what the engine
    // will see differ.
    auto* data = const_cast<unsigned char*>(channel.templateBuf[detect][0].detectImage());
    if (!data)
        return cv::Mat();
    return cv::Mat(channel.imageHeight, channel.imageWidth, CV_8UC1, data).clone();
}

}  // namespace

// ---- Entry to settings, editor and help ----

bool ZoReDavoro::anyPageOpen() const
{
    return shown(wizardParaWidget) || shown(drawROIWidget) || shown(widgetChangeCamera) || shown(customIONameWidget)
           || shown(hardwareConfigurationWidget);
}

void ZoReDavoro::SlotSystemPara()
{
    if (anyPageOpen())
        return;
    const OperateAction action = guarded(systemParam);
    if (!AccountGuardApi::checkLogin(action))
        return;
    // The login came first on purpose: an NG alarm still blocks the settings.
    if (cycle->state().alarmState == kAlarmNG)
        return;
    emit sigRecordOperate(RECORD_OPEN_CAMERA, noRecord());
    *gpWParaBak = *gpWPara;
    if (indexButton)
        indexButton->SlotShowHideTimeout();
    // The settings screen fills its pages from the working copy when shown.
    if (wizardParaWidget) {
        // Opened with a right, it acts for that login only.
        if (SettingsScreenApi* screen = SettingsScreenApi::instance(); screen && action != noneAction)
            screen->holdForCurrentAccount();
        wizardParaWidget->show();
        showhideMscale(false);
    }
}

void ZoReDavoro::SlotAdjustArea()
{
    if (editorBlocked())
        return;
    const OperateAction action = guarded(adjustArea);
    if (!CycleBoxHold(*cycle, CycleBoxHold::Kind::Operator).login(action))
        return;
    // The mould went on cycling while the login was open: an NG alarm raised
    // meanwhile has the editor for itself.
    if (editorBlocked())
        return;
    emit sigRecordOperate(RECORD_OPEN_CAMERA, noRecord());
    RoiEditorApi* editor = openEditorOverViews();
    // Opened with a right, it acts for that login only.
    if (editor && action != noneAction)
        editor->holdForCurrentAccount();
}

bool ZoReDavoro::editorBlocked() const
{
    return anyPageOpen() || cycle->state().alarmState == kAlarmNG;
}

RoiEditorApi* ZoReDavoro::openEditorOverViews()
{
    RoiEditorApi* editor = RoiEditorApi::instance();
    // Without the editor nothing could ever leave the editing state.
    if (!editor)
        return nullptr;
    cycle->post(CycleEvent::EditorOpen, 1);
    if (indexButton)
        indexButton->hide();
    if (ioStatusWidget)
        ioStatusWidget->hide();
    editor->Reset(false);
    return editor;
}

void ZoReDavoro::CheckArea(bool)
{
    if (shown(wizardParaWidget))
        wizardParaWidget->hide();
    RoiEditorApi* editor = RoiEditorApi::instance();
    const OperateAction action = guarded(adjustArea);
    // Asked inside the evaluation that took the last template: the cycle
    // keeps its other events out until the login is gone.
    if (CycleBoxHold(*cycle, CycleBoxHold::Kind::Operator).login(action) && editor) {
        if (showTimer->isActive())
            showTimer->stop();
        cycle->post(CycleEvent::EditorOpen, 1);
        if (indexButton)
            indexButton->hide();
        editor->Reset(false);
        if (action != noneAction)
            editor->holdForCurrentAccount();
        gFromTrain = 1;
        return;
    }
    // Detection goes on without the editor.
    cycle->post(CycleEvent::EditorOpen, -1);
}

void ZoReDavoro::SlotShowAlarmImgae()
{
    if (editorBlocked())
        return;
    if (RoiEditorApi* editor = openEditorOverViews())
        editor->setSource(kSourceNGPictures);
}

void ZoReDavoro::SlotHelp()
{
    if (helpWidget)
        helpWidget->show();
}

bool ZoReDavoro::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress) {
        // A press beside an open keypad puts it away.
        QWidget* pads[] = {gpNumPad, gpNumCharPad};
        for (QWidget* pad : pads) {
            if (pad && pad->isVisible() && watched != pad)
                pad->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Template resampling ----

void ZoReDavoro::SlotReTrain()
{
    if (anyPageOpen())
        return;
    // Granted with a right, the question counts only while that login lasts.
    // The mould goes on cycling while the login is open.
    AccountHold asking;
    bool granted = false;
    {
        const CycleBoxHold box(*cycle, CycleBoxHold::Kind::Operator);
        granted = asking.login(guarded(retrain), true) && !box.ended();
    }
    if (!granted)
        return;
    emit sigRecordOperate(RECORD_OPEN_CAMERA, noRecord());
    if (CycleBoxHold(*cycle, CycleBoxHold::Kind::Operator).question(lanStr(kRowAskResample)) != 1) {
        emit sigRecordOperate(RECORD_CLOSE_CAMERA, noRecord());
        return;
    }
    // The question ran its own event loop: a page may have opened or an NG
    // alarm been raised meanwhile.
    if (pageOverViews() || cycle->state().alarmState == kAlarmNG) {
        emit sigRecordOperate(RECORD_CLOSE_CAMERA, noRecord());
        return;
    }

    const WizardPara& p = *gpWPara;
    const bool oneCamera = p.isSeparateSampling && curCamera < numCamera;
    const int detections = usedDetections();
    QVector<CammerWidget*> concerned;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (cammerWidgets[c] && (!oneCamera || c == curCamera))
            concerned << cammerWidgets[c];
    }
    // The masks first: one that cannot be stored stops the resampling
    // before anything else changed.
    if (!clearIgnoreMasks(concerned, detections)) {
        {
            const CycleBoxHold box(*cycle, CycleBoxHold::Kind::Operator);
            promptMessage(lanStr(textrow::kIgnoreNotSaved));
        }
        emit sigRecordOperate(RECORD_CLOSE_CAMERA, noRecord());
        update();
        return;
    }

    // Out of any display, detection on, the next detections sample.
    cycle->post(CycleEvent::Resample);

    if (RoiEditorApi* editor = RoiEditorApi::instance())
        editor->SlotTempDeleteAll();

    for (CammerWidget* view : concerned) {
        view->channel().allOK = true;
        for (int d = 0; d < detections; ++d) {
            if (p.detectUsed[d])
                view->channel().reTrainPending[d] = true;
            std::fill(std::begin(view->channel().roiOK[d]), std::end(view->channel().roiOK[d]), true);
        }
    }

    const QString text = (oneCamera ? lanStr(textrow::kCameraN).arg(curCamera + 1) : lanStr(textrow::kAllCameras))
                         + lanStr(kRowResample);
    stru_recordInfo record;
    if (ParameterManager* records = ParameterManager::getInstance()) {
        records->createNewRecordInfo(text, QStringLiteral("operate"));
        record = records->recordInfo;
        records->InsertRecord(record);
    }
    emit sigRecordOperate(static_cast<RECORD_ACTION>(RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA), record);

    const int shownDetect = std::clamp(cycle->state().curDetect, 0, kDetections - 1);
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        if (CammerWidget* view = cammerWidgets[c])
            view->setDetectState(view->channel().reTrainPending[shownDetect] ? kStateResample : kStateWaiting);
    }

    CameraManager* cameras = CameraManager::instance();
    cameras->resetCameraSN();
    cameras->saveCameraSN();
    update();
}

void ZoReDavoro::AutogenerationRegion(int detect)
{
    // One camera full screen, a detection the store has room in, and both
    // templates; anything else leaves the store as it is.
    if (curCamera < 0 || curCamera >= numCamera || curCamera >= kCameras || detect < 0 || detect >= kDetections)
        return;
    CammerWidget* view = cammerWidgets[curCamera];
    if (!view || !view->channel().pSingletonBak)
        return;
    CammerSingleton& store = *view->channel().pSingletonBak;
    const int n = store.roiCount[detect];
    if (n < 0 || n >= CammerSingleton::kRois)
        return;
    const cv::Mat product = templateGrey(view->channel(), 0);
    const cv::Mat cavity = templateGrey(view->channel(), 1);
    if (product.empty() || cavity.empty())
        return;

    cv::Mat diff;
    cv::absdiff(product, cavity, diff);
    cv::Mat work;
    cv::threshold(diff, work, kDiffTruncate, 255, cv::THRESH_TRUNC);
    cv::morphologyEx(work, work, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::morphologyEx(work, work, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(30, 30)));
    cv::morphologyEx(work, work, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(30, 30)));
    cv::dilate(work, work, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(50, 50)));

    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(work, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return;
    std::vector<cv::Point> all;
    for (const std::vector<cv::Point>& contour : contours)
        all.insert(all.end(), contour.begin(), contour.end());
    std::vector<cv::Point> hull;
    cv::convexHull(all, hull, false, true);
    std::vector<cv::Point> outline;
    cv::approxPolyDP(hull, outline, kApproxTolerance, true);
    if (outline.empty())
        return;

    // The polygon keeps screen vertices, as a drawn one; its image vertices
    // are the outline itself: the way back from rounded screen vertices can
    // miss a camera pixel when the image is wider than the screen. The store
    // keeps them beside the screen vertices.
    const int vertices = std::min(int(outline.size()), RePolygon::kMaxPoints);
    QVector<QPoint> image(vertices);
    QVector<QPoint> screen(vertices);
    for (int i = 0; i < vertices; ++i) {
        image[i] = QPoint(outline[size_t(i)].x, outline[size_t(i)].y);
        screen[i] = RePolygon::screenPoint(image[i], view->channel().fullScaleX, view->channel().fullScaleY);
    }
    RePolygon polygon(vertices, screen.data());
    polygon.setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
    polygon.setImageRect();
    polygon.setExactImagePoints(image, QSize(view->channel().imageWidth, view->channel().imageHeight));
    polygon.SetSelected(true);
    view->channel().roiMaskBak[detect][n] = polygon.UpdateMask();
    store.polygons[detect][n] = polygon;
    store.roiType[detect][n] = CammerSingleton::kRoiPolygon;
    store.funcIndex[detect][n] = kFuncDefect;

    // Sensitivity from how strongly the region differs on average.
    const cv::Rect box = cv::boundingRect(outline) & cv::Rect(0, 0, diff.cols, diff.rows);
    const cv::Mat inside = diff(box);
    const long long nonZero = cv::countNonZero(inside);
    const long long mean = static_cast<long long>(cv::mean(inside)[0]);
    const long long value = nonZero > 0 ? mean * box.width * box.height / nonZero : 0;
    store.funcParam1[detect][n] = static_cast<int>(value * kSensitivityShare);
    store.funcParam2[detect][n] = gpWPara->defect_areaMin;
    store.funcParam3[detect][n] = gpWPara->defect_minWH;
    // Added to the ROIs already there.
    store.roiCount[detect] = n + 1;

    editMode = 0;
    view->curRoi = -1;
    update();
}

// ---- Manual trigger ----

void ZoReDavoro::SlotManualTrig(int index)
{
    if (pageOverViews())
        return;
    // An empty detection chooser gives -1: no detection to take.
    if (index < 0 || index >= kDetections)
        return;
    const WizardPara& p = *gpWPara;
    if (!p.detectUsed[index]) {
        promptMessage(tr("提示：该次检测没有启用！"));
        return;
    }
    if (p.twoSided() && gpControlIO) {
        const bool left = gpControlIO->IOState(0, kInStart) != 0;
        const bool right = gpControlIO->IOState(0, kInRight) != 0;
        const QString sideMessage = tr("提示：当前为%1状态,无法抓拍%2！");
        if (!left && right && index <= 1) {
            promptMessage(sideMessage.arg(tr("右模"), tr("左模")));
            return;
        }
        if (left && !right && (index == 2 || index == 3)) {
            promptMessage(sideMessage.arg(tr("左模"), tr("右模")));
            return;
        }
    }
    cycle->post(CycleEvent::ManualTrigger, index);
    const int detections = usedDetections();
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        std::fill(view->channel().forcedOK, view->channel().forcedOK + detections, false);
        view->ManualUpdateImage();
    }
}

void ZoReDavoro::SlotManualTrig0()
{
    SlotManualTrig(0);
}

void ZoReDavoro::SlotManualTrig1()
{
    SlotManualTrig(1);
}

void ZoReDavoro::SlotMuliManualTrig()
{
    SlotManualTrig(indexButton ? indexButton->CurChooseTrig() : -1);
}
