// Result display, lamps, screen timers and result pictures of the main window.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include "accountguardapi.h"
#include "backgroundwriter.h"
#include "cammerrecongnize.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "controlport.h"
#include "dialog.h"
#include "globals.h"
#include "indexbutton.h"
#include "kitglobals.h"
#include "mainio.h"
#include "platformpaths.h"
#include "saveimageworker.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

constexpr int kLampHeartbeat = 5;

constexpr int kResetAlarmMs = 1000;

constexpr int kRowNoInput = 335;  // "警告：长时间没有输入信号！"

}  // namespace

void ZoReDavoro::TimerShow()
{
    const WizardPara& p = *gpWPara;
    const bool wasShowing = cycle->state().alarmState == kAlarmResult;
    if (cycle->state().alarmState != kAlarmNG) {
        // The OK and NG lamps return to rest; an NG alarm keeps them as the
        // evaluation set them.
        LEDOnOff(kLampOK, 1);
        LEDOnOff(kLampNG, 1);
    }
    // The cycle moves on past the detection on show.
    cycle->post(CycleEvent::ResultShown, showDetect);

    const bool detectInRange = cycle->state().curDetect >= 0 && cycle->state().curDetect < kDetections;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        const bool resample = detectInRange && view->channel().reTrainPending[cycle->state().curDetect];
        view->setDetectState(resample ? kStateResample : kStateWaiting);
    }

    if (wasShowing)
        update();

    if (gisReTrain) {
        gisReTrain = false;
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            CammerWidget* view = cammerWidgets[c];
            if (!view || !view->pRecong)
                continue;
            for (int k = 0; k < gDNum && k < kDetections; ++k) {
                if (!p.detectUsed[k])
                    continue;
                view->pRecong->CreateShape(k);
                view->pRecong->VarTrain(k);
            }
        }
    } else if (gisReShape) {
        gisReShape = false;
        for (int c = 0; c < numCamera && c < kCameras; ++c) {
            CammerWidget* view = cammerWidgets[c];
            if (!view || !view->pRecong)
                continue;
            view->pRecong->CreateShape(1);
            view->pRecong->VarTrain(1);
        }
    }
}

void ZoReDavoro::SlotFPS()
{
    // Heartbeat phase: the lamp blinks with a 2 s period while detecting and
    // stays on while stopped.
    static int m = 0;
    if (cycle->state().runState != kRunStateStopped) {
        LEDOnOff(kLampHeartbeat, m);
        m = m ? 0 : 1;
    } else {
        LEDOnOff(kLampHeartbeat, 1);
    }
    update();
}

void ZoReDavoro::TimerLCD()
{
    lcdTimer->stop();
    // Sets isScreenOff; the next touch wakes the screen.
    LCDOnOff(0);
}

void ZoReDavoro::CheckTemp()
{
    if (!gisTempAlarm)
        return;
    // Not published here: the cycle publishes the word at the end of its pass.
    cycle->post(CycleEvent::TempAlarm);
    resetAlarmTimer->start(kResetAlarmMs);
}

void ZoReDavoro::SlotDrawHint()
{
    drawHintTimer->stop();
    gDrawHint = 0;
    update();
}

void ZoReDavoro::SlotResetAlarm()
{
    cycle->post(CycleEvent::TempAlarmEnd);
    resetAlarmTimer->stop();
}

// The no-input watchdog and the automatic logout: nothing in the station
// starts their timers; started, they act once.
void ZoReDavoro::InCheck()
{
    cycle->post(CycleEvent::NoInput);
    noInputTimer->stop();
    const QString text = lanStr(kRowNoInput);
    writeInfoRecord(text);
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->show();
    }
    // The next cycle start takes the warning down.
    isInCheckAlarm = true;
}

void ZoReDavoro::TimerLogout()
{
    logoutTimer->stop();
    if (AccountGuardApi* accounts = AccountGuardApi::instance())
        accounts->logout();
}

// ---- Result pictures ----

void ZoReDavoro::saveOriginalFrame(int camera, int det)
{
    const QString path = PlatformPaths::programPath(
        QStringLiteral("originalimage/cammer%1%2/template%3.bmp")
            .arg(camera + 1)
            .arg(det + 1)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))));
    // The frame is copied here; the pass never waits for the disk. Whole or
    // not at all: a cut leaves no half frame to pick a template from.
    QString error;
    const QImage image = ChannelFiles::frameImage(cammerWidgets[camera]->channel(), &error);
    if (image.isNull()) {
        qCDebug(lcCycle) << "original frame not saved:" << path << error;
        return;
    }
    const auto write = [image, path] {
        QString why;
        if (!ChannelFiles::writeFrameImage(image, path, &why))
            qCDebug(lcCycle) << "original frame not saved:" << path << why;
    };
    // A full queue refuses the frame and says so in its summary of drops.
    if (_frameWriter)
        _frameWriter->post(camera, write, image.sizeInBytes());
    else
        write();
}

bool ZoReDavoro::saveReTrainImageLater(int camera, int det, std::function<void()> taken)
{
    if (camera < 0 || camera >= kCameras || !cammerWidgets[camera])
        return false;
    if (!_fileWriter) {
        if (!cammerWidgets[camera]->SaveReTrainImage(det))
            return false;
        taken();
        return true;
    }
    return cammerWidgets[camera]->SaveReTrainImageLater(det, *_fileWriter, std::move(taken));
}

void ZoReDavoro::addSaveImage(int camera)
{
    if (camera < 0 || camera >= numCamera || camera >= kCameras || !cammerWidgets[camera])
        return;
    CammerWidget* view = cammerWidgets[camera];
    if (view->detectType == WAIT_DETECT) {
        qCDebug(lcCycle) << "camera " << camera << "detect type is DETECT_TYPE::WAIT_DETECT, not save image";
        return;
    }
    const int d = std::clamp(cycle->state().curDetect, 0, kDetections - 1);
    stru_saveImage job;
    job.camera = camera;
    job.index = cycle->state().curDetect;
    job.isOK = view->detectType == CYCLE_DETECT ? view->channel().allOK : view->detectType == CAPTURE_OK_DETECT;
    job.dir = resultDirs[camera][d][job.isOK ? 1 : 0].absolutePath();
    job.name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz"));
    view->SaveFailImage(job);
    if (saveImageWorker)
        saveImageWorker->enqueue(job);
}

void ZoReDavoro::hidePagesForAlarm()
{
    for (QWidget* page : {helpWidget, wizardParaWidget, static_cast<QWidget*>(indexButton)}) {
        if (page && page->isVisible())
            page->hide();
    }
}

QString ZoReDavoro::getDetectNameByIndex(int detect) const
{
    return cycle->getDetectNameByIndex(detect);
}
