// Start and stop of detection by the operator.
#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QDateTime>
#include <QtCore/QTimer>

#include "accountguardapi.h"
#include "accounthold.h"
#include "alarmstate.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "detectioncycle.h"
#include "globals.h"
#include "indexbutton.h"
#include "mainio.h"
#include "networkhubapi.h"
#include "prompthook.h"
#include "recordsinkapi.h"
#include "wizardpara.h"

namespace {

using namespace zoredavoro_detail;

constexpr int kRowAskStop = 140;       // "确定要停止检测吗？"
constexpr int kRowStoppedByHand = 141; // "手动设置停止检测"
constexpr int kRowStartedByHand = 142; // "手动设置开始检测"
constexpr int kRowAlarmStands = 715;   // "NG报警未解除，请先处理报警！"

}  // namespace

// ---- Start and stop by the operator ----

void ZoReDavoro::SlotStartStop()
{
    if (pageOverViews())
        return;
    // The NG alarm has stopped detection too, but only its own clear ends
    // it: a start from here would free the clamp while register 1, the NG
    // lamp and the monitor agent still tell of the alarm.
    if (cycle->state().alarmState == kAlarmNG) {
        promptMessage(lanStr(kRowAlarmStands));
        return;
    }
    const WizardPara& p = *gpWPara;
    RecordSinkApi* records = RecordSinkApi::instance();
    if (cycle->state().runState == kRunStateStopped) {
        writeStatusRegister(kRegRunning, 1);
        // By the operator: the count of cycle starts begins anew.
        cycle->post(CycleEvent::Start, 1);
        if (records)
            records->InsertRecord(lanStr(kRowStartedByHand), QStringLiteral("operate"));
        LEDOnOff(kLampDetecting, 1);
    } else {
        // The mould goes on cycling while the operator answers. Granted with
        // a right, the question counts only while that login lasts: after a
        // logout nobody's yes stops the line.
        AccountHold asking;
        bool granted = false;
        {
            const CycleBoxHold box(*cycle, CycleBoxHold::Kind::Operator);
            granted = asking.login(p.isPswUsed ? stopDetect : noneAction, true) && !box.ended();
        }
        if (!granted)
            return;
        if (CycleBoxHold(*cycle, CycleBoxHold::Kind::Operator).question(lanStr(kRowAskStop)) != 1
            || pageOverViews() || cycle->state().alarmState == kAlarmNG)
            return;
        writeStatusRegister(kRegRunning, 0);
        cycle->post(CycleEvent::Stop);
        if (records)
            records->InsertRecord(lanStr(kRowStoppedByHand), QStringLiteral("operate"));
        LEDOnOff(kLampDetecting, 0);
    }
    update();
}

// The button panel's `btnStartStop` takes this caption when the panel is
// built and from here on whenever it changes.
void ZoReDavoro::setStartStopCaption(int row)
{
    startStopCaption = lanStr(row);
    if (indexButton)
        indexButton->showStartStopCaption(startStopCaption);
}
