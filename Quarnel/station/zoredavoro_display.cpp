// Result display, lamps and screen timers of the main window.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <QtCore/QTimer>

#include "accountguardapi.h"
#include "cammerrecongnize.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "dialog.h"
#include "globals.h"
#include "kitglobals.h"
#include "mainio.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

constexpr int kLampHeartbeat = 5;

constexpr int kResetAlarmMs = 1000;

constexpr int kRowNoInput = 335;  // "警告：长时间没有输入信号！"

// The detection that follows `cur` once its result has been shown, by the
// machine mode and the detections in use; `n` detections (above 0).
int followingDetection(const WizardPara& p, int cur, int n)
{
    const int next = (cur + 1) % n;
    if (p.sysFun == 3) {
        // One pass at most: with no detection in use the search keeps `next`
        // instead of spinning for ever on the GUI thread.
        for (int i = 0; i < n; ++i) {
            const int k = (next + i) % n;
            if (k < WizardPara::kDetections && p.detectUsed[k])
                return k;
        }
        return next;
    }
    int d = next;
    if (d % 2 == 0 && p.isUse0 == 0)
        d = (next + 1) % n;
    if (p.sysFun == 1 || p.sysFun == 2) {
        if (p.isLeftR == 0)
            d = d % 2;
        else if (p.isLeftR == 1)
            d = d % 2 + 2;
    }
    return d;
}

}  // namespace

void ZoReDavoro::TimerShow()
{
    const WizardPara& p = *gpWPara;
    if (alarmState != 2) {
        // The OK and NG lamps return to rest; an NG alarm keeps them as the
        // evaluation set them.
        LEDOnOff(kLampOK, 1);
        LEDOnOff(kLampNG, 1);
        // A result of another detection, or one shown during a re-check,
        // does not move the cycle on.
        if (!isReCheck && showDetect == curDetect && gDNum > 0)
            curDetect = followingDetection(p, curDetect, gDNum);
    }

    const bool detectInRange = curDetect >= 0 && curDetect < kDetections;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        const bool resample = detectInRange && view->reTrainPending[curDetect];
        view->setDetectState(resample ? kStateResample : kStateWaiting);
    }

    if (alarmState == 1) {
        alarmState = 0;
        update();
    }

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
    if (runState != kRunStateStopped) {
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
    switchOutputs(Moment::TempAlarm);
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
    switchOutputs(Moment::TempAlarmEnd);
    resetAlarmTimer->stop();
}

// The no-input watchdog and the automatic logout: nothing in the station
// starts their timers; started, they act once.
void ZoReDavoro::InCheck()
{
    switchOutputs(Moment::NoInput);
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
