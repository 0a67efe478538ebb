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

}  // namespace qntest
