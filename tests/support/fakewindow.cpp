#include "fakewindow.h"

namespace qntest {

FakeMainWindow::FakeMainWindow()
    : _lcdTimer(new QTimer(this))
{
    _lcdTimer->setSingleShot(true);
    MainWindowApi::install(this);
}

FakeMainWindow::~FakeMainWindow()
{
    if (MainWindowApi::instance() == this)
        MainWindowApi::install(nullptr);
}

void FakeMainWindow::wakeScreenForMessage()
{
    ++_wakeCalls;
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

void FakeMainWindow::StopWTD()
{
    record(QStringLiteral("StopWTD"));
}

void FakeMainWindow::IOSetOut(int index, int on)
{
    record(QStringLiteral("IOSetOut(%1,%2)").arg(index).arg(on));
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

}  // namespace qntest
