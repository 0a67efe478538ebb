// Layout and zoom of the camera views, camera supervision and capture mode.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRect>
#include <QtWidgets/QLabel>

#include "alarmwarnbox.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "controlport.h"
#include "dialog.h"
#include "globals.h"
#include "indexbutton.h"
#include "kitglobals.h"
#include "panels.h"
#include "textrows.h"
#include "wizardpara.h"

// The window's category, defined with the constructor.
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

namespace {

using namespace zoredavoro_detail;
}  // namespace

// ---- Layout ----

void ZoReDavoro::ChangeCammer()
{
    scaleOffsetX = 0.0;
    scaleOffsetY = 0.0;
    scale = 1.0;
    showhideMscale();
    if (scaleSlider)
        scaleSlider->setToMinValue();

    const int n = enabledCameraCount;
    const int W = gShowW;
    const int H = gShowH;

    // One enabled camera fills the screen whatever curCamera said.
    if (n == 1) {
        for (int i = 0; i < kCameras; ++i) {
            CammerWidget* view = cammerWidgets[i];
            if (!view || !view->cameraEnabled)
                continue;
            curCamera = i;
            view->setGeometry(0, 0, W, H);
            view->show();
        }
        showhideMscale();
        return;
    }

    int cw = W;
    int ch = H;
    if (curCamera == numCamera) {
        int columns = 2;
        int rows = 1;
        if (n > 2) {
            columns = ((n - 1) >> 1) + 1;
            rows = 2;
        }
        cw = int(float(W) / float(columns));
        ch = int(float(H) / float(rows));
        // Disabled cameras keep no cell: the enabled ones close up.
        int o = 0;
        for (CammerWidget* view : cammerWidgets) {
            if (!view || !view->cameraEnabled)
                continue;
            const int col = o % columns;
            const int row = o / columns;
            view->setGeometry(QRect(QPoint(cw * col, ch * row), QPoint(cw * (col + 1) - 1, ch * (row + 1) - 1)));
            view->show();
            ++o;
        }
    } else {
        for (int i = 0; i < kCameras; ++i) {
            CammerWidget* view = cammerWidgets[i];
            if (!view)
                continue;
            if (i == curCamera) {
                view->setGeometry(0, 0, W, H);
                view->show();
            } else {
                view->hide();
            }
        }
    }

    for (CammerWidget* view : cammerWidgets) {
        if (!view)
            continue;
        if (view->channel().imageWidth > 0)
            view->showScaleX = float(cw) / float(view->channel().imageWidth);
        if (view->channel().imageHeight > 0)
            view->showScaleY = float(ch) / float(view->channel().imageHeight);
        if (W > 0)
            view->winScaleX = float(cw) / float(W);
        if (H > 0)
            view->winScaleY = float(ch) / float(H);
        if (!view->cameraEnabled)
            view->hide();
    }
}

void ZoReDavoro::SlotReturn()
{
    if (pageOverViews())
        return;
    if (numCamera != 1) {
        curCamera = numCamera;
        ChangeCammer();
        return;
    }
    // A single camera stays full screen; only the zoom goes.
    curCamera = 0;
    scaleOffsetX = 0.0;
    scaleOffsetY = 0.0;
    scale = 1.0;
    if (scaleSlider)
        scaleSlider->setToMinValue();
    update();
}

bool ZoReDavoro::pageOverViews() const
{
    // The pages start-up handed over, whoever their parent is.
    const auto shown = [](const QWidget* page) { return page && page->isVisible(); };
    return shown(wizardParaWidget) || shown(drawROIWidget);
}

// ---- Zoom ----

void ZoReDavoro::MScale(float factor)
{
    if (factor == 1.0f) {
        scaleOffsetX = 0.0;
        scaleOffsetY = 0.0;
        scale = 1.0;
    } else {
        // Keeps the anchor where it is on screen while the factor changes.
        const float qx = float((scaleCenterX - scaleOffsetX) / scale);
        const float qy = float((scaleCenterY - scaleOffsetY) / scale);
        scaleOffsetX = float(scaleCenterX) - qx * factor;
        scaleOffsetY = float(scaleCenterY) - qy * factor;
        scale = factor;
    }
    update();
}

void ZoReDavoro::MScaleSetToMin()
{
    if (scaleSlider)
        scaleSlider->setToMinValue();
    // A slider already at its minimum says nothing; the zoom must still go.
    if (scale != 1.0)
        MScale(1.0f);
}

void ZoReDavoro::updateMScale(int x, int y)
{
    if (!(scale > 1.0))
        return;
    scaleOffsetX += x - dragLastX;
    scaleOffsetY += y - dragLastY;
    dragLastX = x;
    dragLastY = y;
    update();
    if (scaleSlider)
        scaleSlider->startTimer();
}

// ---- Tool strip and labels ----

void ZoReDavoro::showhideMscale()
{
    const bool useZoom = gpWPara && gpWPara->isUseMScale != 0;
    showhideMscale(useZoom && (numCamera == 1 || curCamera != numCamera));
}

void ZoReDavoro::showhideMscale(bool show)
{
    if (scaleSlider)
        scaleSlider->setVisible(show);
}

void ZoReDavoro::showhideHelp(bool show)
{
    if (helpButton)
        helpButton->setVisible(show);
}

void ZoReDavoro::showhideGrid(bool show)
{
    if (gridWidget)
        gridWidget->setVisible(show);
}

void ZoReDavoro::showhideVersion(bool show)
{
    if (versionLabel)
        versionLabel->setVisible(show);
    if (modeLabel)
        modeLabel->setVisible(show);
}

// ---- Camera supervision ----

void ZoReDavoro::LostCamera()
{
    qCInfo(lcMainWindow) << "lsotCamera";
    cycle->post(CycleEvent::CameraLost);
    if (gpWPara && gpWPara->isCameraDisconnect) {
        if (gpLostCameraWarnBox)
            gpLostCameraWarnBox->show();
    } else if (gpWarnBox) {
        gpWarnBox->setText(lanStr(textrow::kCameraLost));
        gpWarnBox->show();
        gpWarnBox->update();
    }
    // Painted by the event loop the view's handler returns to; processing
    // events here would run the cycle inside the handler.
    update();
}

bool ZoReDavoro::CameraCheck() const
{
    for (const CammerWidget* view : cammerWidgets) {
        if (view && !view->cameraConnected)
            return false;
    }
    return true;
}

void ZoReDavoro::CameraRestart()
{
    for (CammerWidget* view : cammerWidgets) {
        if (view && !view->cameraConnected && view->pCamera)
            view->cameraConnected = view->pCamera->CameraRestart();
    }
    if (CameraCheck()) {
        if (gpWarnBox)
            gpWarnBox->hide();
        if (fpsTimer)
            fpsTimer->start(kFpsMs);
    }
}

void ZoReDavoro::CameraSetSpeed()
{
    for (CammerWidget* view : cammerWidgets) {
        if (view)
            view->SetSpeed();
    }
}

void ZoReDavoro::CameraChangeTrig()
{
    if (!gpWPara)
        return;
    // The live set only: the saved capture mode comes back at the next start.
    gpWPara->sysUsage = 1 - gpWPara->sysUsage;
    if (indexButton)
        indexButton->setBtnText_CaptureMode(QString());
    const bool continuous = gpWPara->sysUsage != 0;
    for (CammerWidget* view : cammerWidgets) {
        if (view)
            view->CameraChangeTrig(continuous);
    }
}
