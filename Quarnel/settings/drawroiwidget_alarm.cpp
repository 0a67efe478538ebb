// Resolving an NG alarm from the editor and the alarm bar, and the ignore
// points that let an accepted NG pass from then on.
#include "drawroiwidget.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cstring>

#include "accountguardapi.h"
#include "alarmactionapi.h"
#include "alarmstate.h"
#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "editorwindowapi.h"
#include "globals.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "recordtypes.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// The detection cycle the alarm actions post to; the window that built the
// page plays the role.
AlarmActionApi& cycle()
{
    return *AlarmActionApi::instance();
}

// An action on the standing NG alarm, held from its first box to its end:
// the other alarm actions (the re-check of the machine, the automatic clear)
// wait, so nothing judges the mould under the operator's hands, while the
// mould goes on cycling.
CycleBoxHold alarmActionHold()
{
    return CycleBoxHold(cycle(), CycleBoxHold::Kind::AlarmAction);
}

constexpr int kRowAllNoCheckQuestion = 102;
constexpr int kRowCameraNoCheckQuestion = 105;
constexpr int kRowCameraNoCheck = 106;
constexpr int kRowNotAlarmCamera = 107;
constexpr int kRowAddTempQuestion = 108;
constexpr int kRowIgnoreQuestion = 113;
constexpr int kRowIgnoreRecord = 114;
constexpr int kRowIgnoreTooLarge = 115;
constexpr int kRowDeleteIgnoreQuestion = 116;
constexpr int kRowDeleteIgnoreRecord = 117;
constexpr int kRowOpenDoorFirst = 195;
constexpr int kRowOneTemplateOnly = 258;

constexpr int kSourceTemplate = 0;
constexpr int kSourceLive = 1;
constexpr int kSourceRecentNG = 2;
constexpr int kReCheckDebounceMs = 999;

const WizardPara& para()
{
    static const WizardPara defaults;
    return gpWPara ? *gpWPara : defaults;
}

// The door must have been opened since the alarm before it may be passed.
bool doorBlocks()
{
    if (!gisSafeDoorOpen && para().isSafeDoorDealAlarm) {
        promptMessage(lanStr(kRowOpenDoorFirst));
        return true;
    }
    return false;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// The last accepted re-check on `DrawROIWidget::reCheckClock`; none before
// the first one, so a re-check right after start-up is not swallowed.
bool haveLastReCheck = false;
qint64 lastReCheck = 0;

stru_recordInfo currentRecord()
{
    ParameterManager* manager = ParameterManager::instance;
    return manager ? manager->recordInfo : stru_recordInfo();
}

}  // namespace

qint64 (*DrawROIWidget::reCheckClock)() = &monotonicMs;

bool DrawROIWidget::loginForAction(OperateAction action)
{
    // Code 0 asks nothing while passwords are off; the account guard still
    // decides, as it does for every action. A right granted holds the page
    // for that login, so its questions count only while it lasts. Asked
    // inside the action's hold (alarmActionHold); refused once the station
    // has ended meanwhile.
    return _accountHold.login(para().isPswUsed ? action : noneAction, true) && !cycle().cycleEnded();
}

// ---------------------------------------------------------------------------
// Shared steps

void DrawROIWidget::passCamera(int camera, int detect)
{
    CameraChannel* v = _window->cameraChannel(camera);
    if (!v || detect < 0 || detect >= kMaxDetections)
        return;
    std::fill(std::begin(v->roiOK[detect]), std::end(v->roiOK[detect]), true);
    std::fill(std::begin(v->roiValue[detect]), std::end(v->roiValue[detect]), 0);
    v->allOK = true;
}

// The cycle lets the mould go, measures the cameras still NG again and
// judges the detection anew.
void DrawROIWidget::releaseAndEvaluate()
{
    cycle().postCycle(CycleEvent::Release, _window->curDetect());
}

void DrawROIWidget::nextAlarmCamera()
{
    const int cur = _window->curCamera();
    if (cur < 0 || cur >= numCamera || _window->alarmState() != kAlarmNG || gSource != kSourceLive)
        return;
    int shown = cur;
    for (int k = 0; k < numCamera; ++k) {
        const int c = (cur + k) % numCamera;
        CameraChannel* v = _window->cameraChannel(c);
        if (v && !v->allOK) {
            shown = c;
            break;
        }
    }
    _window->showCamera(shown);
    setCmbCamera(_window->curCamera());
}

void DrawROIWidget::recordAction(const QString& text)
{
    ParameterManager* manager = ParameterManager::instance;
    if (!manager)
        return;
    manager->updateRecordInfo(text, QStringLiteral("operate"));
    const stru_recordInfo copy = manager->recordInfo;
    manager->InsertRecord(copy);
}

// ---------------------------------------------------------------------------
// Do not check this mould

void DrawROIWidget::SlotNoCheckCur()
{
    const CycleBoxHold held = alarmActionHold();
    const WizardPara& p = para();
    if (!loginForAction(notDetectCur))
        return;
    if (doorBlocks())
        return;

    const int cur = _window->curCamera();
    if (cur == numCamera) {
        if (!p.isPswUsed && held.question(lanStr(kRowAllNoCheckQuestion)) != 1)
            return;
        for (int i = 0; i < numCamera; ++i) {
            const CameraChannel* ch = channel(i);
            if (CameraViewControl* v = view(i); v && ch && !ch->allOK)
                v->setDetectType(NOCHECK_DETECT);
        }
        SlotSaveData();
        if (held.ended())
            return;
        gSource = -1;
        cycle().postCycle(CycleEvent::SkipDetection);
        recordAction(lanStr(textrow::kNoCheckMould));
        _window->emitRecordOperate(RECORD_ACTION(RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA), currentRecord());
        return;
    }

    CameraViewControl* v = view(cur);
    CameraChannel* ch = channel(cur);
    if (!v || !ch || cur < 0 || cur >= numCamera)
        return;
    if (ch->allOK && cycle().isAnyCameraNG()) {
        promptMessage(lanStr(kRowNotAlarmCamera));
        return;
    }
    if (!p.isPswUsed && held.question(lanStr(kRowCameraNoCheckQuestion).arg(cur + 1)) != 1)
        return;

    const int d = _window->curDetect();
    passCamera(cur, d);
    if (d >= 0 && d < kMaxDetections)
        ch->forcedOK[d] = true;
    v->setDetectType(NOCHECK_DETECT);
    recordAction(lanStr(kRowCameraNoCheck).arg(cur + 1));
    SlotSaveData();
    if (held.ended())
        return;
    releaseAndEvaluate();
    nextAlarmCamera();
    if (_window->alarmState() == kAlarmNG) {
        _window->emitRecordOperate(RECORD_CAPTURE_IMAGE, currentRecord());
    } else {
        gSource = -1;
        _window->emitRecordOperate(RECORD_ACTION(RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA), currentRecord());
    }
}

void DrawROIWidget::notCheckcur()
{
    const CycleBoxHold held = alarmActionHold();
    SlotSaveData();
    if (held.ended())
        return;
    gSource = -1;
    for (int i = 0; i < numCamera; ++i)
        if (CameraViewControl* v = _window->cameraView(i))
            v->setDetectType(NOCHECK_DETECT);
    cycle().postCycle(CycleEvent::SkipDetection);
    if (ParameterManager* manager = ParameterManager::instance)
        manager->InsertRecord(lanStr(textrow::kNoCheckMould), QStringLiteral("run"));
}

// ---------------------------------------------------------------------------
// Re-check

void DrawROIWidget::clickBtnReCheck()
{
    if (btnReCheck)
        btnReCheck->click();
    else
        SlotReCheck();
}

void DrawROIWidget::SlotReCheck()
{
    // Free of any login: the machine inputs press it as well, and it judges
    // by the rules already taught.
    const qint64 now = reCheckClock();
    if (haveLastReCheck && now >= lastReCheck && now - lastReCheck <= kReCheckDebounceMs)
        return;
    haveLastReCheck = true;
    lastReCheck = now;

    const CycleBoxHold held = alarmActionHold();
    const WizardPara& p = para();
    const int d = _window->curDetect();
    SlotSaveData();
    if (held.ended())
        return;

    if (d >= 0 && d < kMaxDetections) {
        for (int i = 0; i < numCamera; ++i) {
            CameraChannel* v = _window->cameraChannel(i);
            if (!v)
                continue;
            if (!p.isRecheckNotDetectOK) {
                v->forcedOK[d] = false;
                v->allOK = false;
            } else if (v->allOK) {
                continue;
            }
            std::fill(std::begin(v->roiOK[d]), std::end(v->roiOK[d]), true);
            std::fill(std::begin(v->roiValue[d]), std::end(v->roiValue[d]), 0);
        }
    }

    // A re-check: the delay of the detection ends, then as any release.
    cycle().postCycle(CycleEvent::Release, d, 1);
    nextAlarmCamera();

    QString text;
    if (_window->alarmState() != kAlarmNG) {
        gSource = -1;
        text = tr("复检%1次后通过").arg(reCheckCount);
    } else {
        text = tr("信号复检%1次NG").arg(reCheckCount);
        ++reCheckCount;
    }
    recordAction(text);

    if (_window->alarmState() == kAlarmNG) {
        QString cameras;
        for (int i = 0; i < numCamera; ++i)
            if (CameraChannel* v = _window->cameraChannel(i); v && !v->allOK)
                cameras += lanStr(textrow::kCameraListItem).arg(i + 1);
        cameras.chop(1);
        cameras += tr("复检报警");
        if (ParameterManager* manager = ParameterManager::instance) {
            manager->createNewRecordInfo(cameras, QStringLiteral("run"));
            const stru_recordInfo copy = manager->recordInfo;
            manager->InsertRecord(copy);
        }
    }
}

// ---------------------------------------------------------------------------
// Add as template

void DrawROIWidget::SlotAddTemp()
{
    const CycleBoxHold held = alarmActionHold();
    const WizardPara& p = para();
    const int alarm = _window->alarmState();
    const int cur = _window->curCamera();
    const bool liveAlarm = alarm == kAlarmNG && gSource == kSourceLive;

    if (liveAlarm) {
        if (!p.isAddAllCameraTemp) {
            CameraChannel* v = cur >= 0 && cur < numCamera ? _window->cameraChannel(cur) : nullptr;
            if (cur == numCamera || !v || v->allOK) {
                promptMessage(lanStr(kRowNotAlarmCamera));
                return;
            }
        }
        if (doorBlocks())
            return;
    }
    if (gTempNum <= 1) {
        promptMessage(lanStr(kRowOneTemplateOnly));
        return;
    }
    if (!loginForAction(addTemplate))
        return;

    const int detect = liveAlarm ? _window->curDetect() : _window->editDetect();
    if (!p.isPswUsed && held.question(lanStr(kRowAddTempQuestion)) != 1)
        return;

    if (cur < 0 || cur > numCamera)
        return;
    if (alarm == kAlarmNG && gSource != kSourceLive && gSource != kSourceRecentNG)
        return;
    if (alarm == kAlarmEditing && gSource != kSourceRecentNG)
        return;

    const int first = cur == numCamera ? 0 : cur;
    const int end = cur == numCamera ? numCamera : cur + 1;
    bool added = true;
    for (int i = first; i < end; ++i)
        added = AddTemp(i, detect) && added;
    // A template that could not be stored resolves nothing: the alarm stays.
    if (!added)
        return;

    // From the recent NG pictures the templates only join the store; they
    // are retrained at the next save question.
    if (gSource == kSourceRecentNG)
        return;

    for (int i = first; i < end; ++i) {
        passCamera(i, detect);
        if (CameraViewControl* v = _window->cameraView(i))
            v->setDetectType(ADDTEMP_DETECT);
    }
    SlotSaveData();
    if (held.ended())
        return;
    cycle().postCycle(CycleEvent::Judge);
    _window->emitRecordOperate(_window->alarmState() == kAlarmNG
                                   ? RECORD_CAPTURE_IMAGE
                                   : RECORD_ACTION(RECORD_CAPTURE_IMAGE | RECORD_CLOSE_CAMERA),
                               currentRecord());
    nextAlarmCamera();
    if (_window->alarmState() != kAlarmNG)
        gSource = -1;
}

// ---------------------------------------------------------------------------
// Ignore points

void DrawROIWidget::SlotIgnoreAlarmPoint()
{
    const CycleBoxHold held = alarmActionHold();
    const int cur = _window->curCamera();
    CameraViewControl* v = cur >= 0 && cur < numCamera ? view(cur) : nullptr;
    CameraChannel* ch = v ? channel(cur) : nullptr;
    if (!v || !ch || ch->allOK) {
        promptMessage(lanStr(kRowNotAlarmCamera));
        return;
    }
    // Ignore points change what the station lets pass: the same right as
    // changing the areas.
    if (!loginForAction(adjustArea))
        return;
    if (held.question(lanStr(kRowIgnoreQuestion)) != 1)
        return;

    const int d = _window->curDetect();
    if (d < 0 || d >= kMaxDetections)
        return;
    const int limit = para().ignoreArea;
    const int width = ch->imageWidth;
    const int height = ch->imageHeight;
    std::vector<unsigned char> mask = ch->ignoreMask[d];
    if (mask.size() != size_t(ch->pixelCount))
        mask.assign(size_t(ch->pixelCount), 0);
    const bool haveNG = ch->monoBuffer.size() >= size_t(ch->pixelCount);
    const int rois = ch->pSingleton ? std::clamp(ch->pSingleton->roiCount[d], 0, kMaxRois) : 0;
    for (int r = 0; r < rois; ++r) {
        if (ch->roiOK[d][r])
            continue;
        if (ch->roiValue[d][r] > limit) {
            promptMessage(lanStr(kRowIgnoreTooLarge).arg(limit));
            continue;
        }
        if (!haveNG)
            continue;
        const std::vector<CameraChannel::BoxRecord>& boxes = ch->roiBoxes[d][r];
        const int count = std::min(ch->boxCount(d, r), int(boxes.size()) - 1);
        for (int b = 1; b <= count; ++b) {
            // Bounds are inclusive; a box reaching past the image is cut to it.
            const int left = std::max(boxes[b][0], 0);
            const int top = std::max(boxes[b][1], 0);
            const int right = std::min(boxes[b][2], width - 1);
            const int bottom = std::min(boxes[b][3], height - 1);
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x) {
                    const size_t at = size_t(y) * size_t(width) + size_t(x);
                    if (ch->monoBuffer[at])
                        mask[at] = 255;
                }
        }
    }
    if (!storeIgnoreMask(*ch, d, std::move(mask)))
        return;
    if (ParameterManager* manager = ParameterManager::instance)
        manager->InsertRecord(lanStr(kRowIgnoreRecord).arg(cur + 1), QStringLiteral("operate"));
    if (CammerRecong* engine = _window->recognition(cur))
        engine->VarTrain(d);
}

void DrawROIWidget::SlotDeleteIgnorePoint()
{
    const CycleBoxHold held = alarmActionHold();
    const int cur = _window->curCamera();
    CameraViewControl* v = cur >= 0 && cur < numCamera ? view(cur) : nullptr;
    CameraChannel* ch = v ? channel(cur) : nullptr;
    if (!v || !ch)
        return;
    if (!loginForAction(adjustArea))
        return;
    if (held.question(lanStr(kRowDeleteIgnoreQuestion)) != 1)
        return;

    const int d = _window->editDetect();
    if (d < 0 || d >= kMaxDetections)
        return;
    if (!storeIgnoreMask(*ch, d, std::vector<unsigned char>(size_t(std::max(ch->pixelCount, 0)), 0)))
        return;
    if (ParameterManager* manager = ParameterManager::instance)
        manager->InsertRecord(lanStr(kRowDeleteIgnoreRecord).arg(cur + 1), QStringLiteral("operate"));
    if (CammerRecong* engine = _window->recognition(cur))
        engine->VarTrain(d);
}

bool DrawROIWidget::storeIgnoreMask(CameraChannel& channel, int detect, std::vector<unsigned char> mask)
{
    // Recorded only once stored: a mask lost at the next start must not read
    // as changed, nor let the station run with one it will not have then.
    const bool stored = ChannelFiles(channel).replaceIgnoreMask(detect, std::move(mask));
    channel.scheduleRepaint();
    if (!stored)
        promptMessage(lanStr(textrow::kIgnoreNotSaved));
    return stored;
}

bool DrawROIWidget::detectInUse(int detect)
{
    return gpWPara && detect >= 0 && detect < kMaxDetections && gpWPara->detectUsed[detect] != 0;
}
