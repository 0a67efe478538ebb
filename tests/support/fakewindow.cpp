/*
 * Implements a main-window double that registers its window roles while alive and logs each call
 * by name for a test observer. It keeps just enough state (detection index, output bits, run
 * state, screen-off and zoom values) for callers to see the effects. IOSetOut stages outputs in a
 * bitmask, and they become visible only when IOFlashOut publishes them.
 */
#include "fakewindow.h"

#include "globals.h"
#include "recordsinkapi.h"
#include "recordtypes.h"
#include "windowroles.h"

namespace qntest {

FakeMainWindow::FakeMainWindow()
    : _lcdTimer(new QTimer(this))
{
    // Builds a 256-entry gray palette: entry i is opaque, with red, green and blue all equal to i,
    // so entry 128 is 0xFF808080.
    for (unsigned int i = 0; i < 256; ++i)
        _grayColorTable.append(0xFF000000u | (i << 16) | (i << 8) | i);
    _lcdTimer->setSingleShot(true);
    WindowRoles::install(this);
}

FakeMainWindow::~FakeMainWindow()
{
    WindowRoles::release(this);
}

void FakeMainWindow::postCycle(CycleEvent event, int index, int extra)
{
    record(post(event, index, extra));
    // SkipTo jumps to index. MouldSide 1 sets left side and any other value clears it.
    // DetectionCount n leaves the zero-based detection at n-1.
    if (event == CycleEvent::SkipTo)
        _curDetect = index;
    else if (event == CycleEvent::MouldSide)
        _isLeftSide = index == 1 ? 1 : 0;
    else if (event == CycleEvent::DetectionCount)
        _curDetect = index - 1;
    if (_onPost)
        _onPost(event, index, extra);
}

void FakeMainWindow::resetProductAlarm()
{
    IOSetOut(0, 0);
    IOSetOut(2, 0);
    IOFlashOut();
    _okInRow = 0;
    _isProductAlarm = 0;
}

void FakeMainWindow::resumeAfterStoppedCycles()
{
    // In run state 3, SlotStartStop moves the state to 1; in any other state, only the
    // stop-trigger count is cleared.
    if (_runState == 3)
        SlotStartStop();
    _stopTrigCount = 0;
}

void FakeMainWindow::readyForPowerOff()
{
    StopWTD();
    FLushAll();
}

void FakeMainWindow::wakeScreenForMessage()
{
    ++_wakeCalls;
    // Every call is counted, but only an off screen is switched on. The off-timer restarts only
    // for a positive delay in seconds, so 30 gives 30000 ms.
    if (!_isScreenOff)
        return;
    ++_backlightOn;
    _isScreenOff = 0;
    if (_screenOffDelay > 0)
        _lcdTimer->start(_screenOffDelay * 1000);
}

void FakeMainWindow::record(const QString& call)
{
    _calls << call;
    if (_observer)
        _observer(call);
}

void FakeMainWindow::SlotStartStop()
{
    record(QStringLiteral("SlotStartStop"));
    if (_runState == 3)
        _runState = 1;
}

void FakeMainWindow::FLushAll()
{
    record(QStringLiteral("FLushAll"));
}

bool FakeMainWindow::settleTemplateWrites()
{
    record(QStringLiteral("settleTemplateWrites"));
    return _templateWritesSettle;
}

void FakeMainWindow::StopWTD()
{
    record(QStringLiteral("StopWTD"));
}

void FakeMainWindow::IOSetOut(int index, int on)
{
    record(QStringLiteral("IOSetOut(%1,%2)").arg(index).arg(on));
    // Only outputs 0 to 7 change the staged mask; other indexes are still logged.
    if (index < 0 || index > 7)
        return;
    if (on)
        _pendingOutputs |= 1 << index;
    else
        _pendingOutputs &= ~(1 << index);
}

void FakeMainWindow::IOFlashOut()
{
    record(QStringLiteral("IOFlashOut"));
    _published = _pendingOutputs;
}

void FakeMainWindow::Run()
{
    ++_runCalls;
    record(QStringLiteral("Run"));
}

void FakeMainWindow::writeCameraStateToModbus(int camera, int state)
{
    record(QStringLiteral("writeCameraStateToModbus(%1,%2)").arg(camera).arg(state));
    _cameraStates[camera] = state;
}

void FakeMainWindow::clearCounts(const QString& recordText, const QString& recordType)
{
    record(QStringLiteral("clearCounts"));
    clearCounters();
    // The record goes to the installed sink only if one exists.
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(recordText, recordType);
}

void FakeMainWindow::emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info)
{
    record(QStringLiteral("emitRecordOperate(%1)").arg(static_cast<int>(action)));
    _recordOperates.append({static_cast<int>(action),
                            {info.uuid, info.date, info.recordtime, info.remarks, info.recordtype,
                             info.recordpassword, info.accountName, info.remarkText}});
}

void FakeMainWindow::ChangeCammer()
{
    record(QStringLiteral("ChangeCammer"));
    _scaleOffsetX = 0.0;
    _scaleOffsetY = 0.0;
    _scale = 1.0;
}

void FakeMainWindow::updateMScale(int x, int y)
{
    record(QStringLiteral("updateMScale(%1,%2)").arg(x).arg(y));
    // Panning applies only when zoomed beyond 1. Each drag adds the change since the last point to
    // the offset.
    if (_scale <= 1.0)
        return;
    _scaleOffsetX += x - _dragLast.x();
    _scaleOffsetY += y - _dragLast.y();
    _dragLast = QPoint(x, y);
}

}  // namespace qntest
