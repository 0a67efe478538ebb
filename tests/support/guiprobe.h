#pragma once

#include <algorithm>

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace qntest {

// How long the thread that made it (the GUI thread) went without handling
// its events: a timer ticks every `intervalMs`, and the longest stretch
// between ticks, the one since the last tick included, is how long the
// screen would have stood still.
class GuiProbe
{
public:
    explicit GuiProbe(int intervalMs = 10)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.elapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
            ++_ticks;
        });
        _clock.start();
        _timer.start(intervalMs);
    }

    // The longest stretch up to now, or up to stop().
    qint64 longestGap() const
    {
        return _timer.isActive() ? std::max(_longest, _clock.elapsed() - _last) : _longest;
    }
    int ticks() const { return _ticks; }
    void stop()
    {
        _longest = longestGap();
        _timer.stop();
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
    int _ticks = 0;
};

}  // namespace qntest
