/*
 * Runs one worker loop that sleeps on a flag word guarded by _eventMutex until a stop, a published
 * output word, a heartbeat or the end of the pause wakes it. Each pass first checks the GUI
 * heartbeat in protectTiming. It then reads and parses board replies, updates gDataIn and the
 * temperature slots, resends the outputs when the board's echo disagrees with gDataOut, and sends
 * the next request. Other threads only post flags, stamp the heartbeat and read temperatures
 * through atomics; the port, parser and counters are used by the loop's thread.
 */
#include "iothread.h"

#include <algorithm>
#include <chrono>

#include <QtCore/QDateTime>
#include <QtCore/QMutexLocker>

#include "globals.h"
#include "iolog.h"
#include "qextserialbase.h"

Q_LOGGING_CATEGORY(lcIoBoard, "quarnel.station.io")

IOThread::IOThread(std::unique_ptr<QextSerialBase> port, QObject* parent)
    : QThread(parent)
    , _port(std::move(port))
{
    for (std::atomic<int>& t : _temperatures)
        t.store(0);
}

IOThread::~IOThread()
{
    // Destroying the object therefore blocks until run() has returned.
    stop();
}

int IOThread::heartbeatNow()
{
    return static_cast<int>(QDateTime::currentSecsSinceEpoch() % kHeartbeatModulo);
}

void IOThread::refreshHeartbeat()
{
    protectTiming.store(heartbeatNow(), std::memory_order_relaxed);
    post(Event::Heartbeat);
}

void IOThread::stop()
{
    post(Event::Stop);
    // Waiting from the loop's own thread would never return.
    if (QThread::currentThread() != this)
        wait();
}

void IOThread::outputsChanged()
{
    post(Event::Outputs);
}

int IOThread::temperature(int channel) const
{
    if (channel < 0 || channel >= kTempChannels)
        return 0;
    return _temperatures[static_cast<size_t>(channel)].load(std::memory_order_relaxed);
}

void IOThread::post(Event event)
{
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        _events |= static_cast<unsigned>(event);
    }
    _wake.notify_all();
}

IOThread::Event IOThread::waitForEvent(std::chrono::steady_clock::time_point due, bool stalePause)
{
    // A fresh heartbeat ends only the watchdog's long pause; during the
    // normal pause it would shorten the poll rhythm. A published word ends
    // any pause without moving the next pass.
    unsigned wakeOn = static_cast<unsigned>(Event::Stop) | static_cast<unsigned>(Event::Outputs);
    if (stalePause)
        wakeOn |= static_cast<unsigned>(Event::Heartbeat);
    std::unique_lock<std::mutex> lock(_eventMutex);
    // The wait ends early only for a flag in wakeOn; other flags set meanwhile stay until the
    // checks below.
    _wake.wait_until(lock, due, [&] { return (_events & wakeOn) != 0; });
    const unsigned events = _events;
    if (events & static_cast<unsigned>(Event::Stop))
        return Event::Stop;  // a stop stays asked for
    if (events & static_cast<unsigned>(Event::Outputs)) {
        // Only Outputs is cleared and due is kept, so after sending the word the loop waits again
        // for the same pass time.
        _events &= ~static_cast<unsigned>(Event::Outputs);
        return Event::Outputs;
    }
    // Clearing everything here drops a heartbeat posted during a normal pause; the next pass reads
    // protectTiming anyway.
    _events = 0;
    if (events & wakeOn)
        return Event::Heartbeat;
    return Event::PassDue;
}

void IOThread::run()
{
    refreshHeartbeat();
    int pauseMs = 0;
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        // After a stale pass has set pauseMs to 1000, a fresh heartbeat cuts the pause short and
        // the board link resumes at once.
        switch (waitForEvent(due, pauseMs >= kStalePauseMs)) {
        case Event::Stop:
            return;
        case Event::Outputs:
            sendPublishedOutputs();
            break;
        case Event::Heartbeat:
        case Event::PassDue:
            pauseMs = runPass();
            due = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
            break;
        }
    }
}

int IOThread::runPass()
{
    const int now = heartbeatNow();
    // When the heartbeat is 11 s or more old, the board is left alone and the next check comes in
    // one second.
    if (now - protectTiming.load(std::memory_order_relaxed) >= kStaleSeconds) {
        qCWarning(lcIoBoard) << "controlport_thread - main_thread > 10s will timeout exit";
        return kStalePauseMs;
    }

    int outWord;
    {
        QMutexLocker lock(pMutexIO);
        outWord = gDataOut;
    }
    // With gIOID 0 or no port, the pass only keeps the 5 ms rhythm.
    if (gIOID == 0 || !_port)
        return kPassMs;

    // Outputs reach the board through this rule alone: the board echoes its
    // outputs in every input reply, and a disagreeing echo brings the whole
    // word once per pass.
    if (receive(outWord))
        ComSend(board::SetOutputs, outWord);
    sendRequest();
    return kPassMs;
}

void IOThread::sendPublishedOutputs()
{
    // The board's echo would bring it with the next reply but one, up to
    // two passes later. Silent while the watchdog holds the link.
    if (heartbeatNow() - protectTiming.load(std::memory_order_relaxed) >= kStaleSeconds)
        return;
    int outWord;
    {
        QMutexLocker lock(pMutexIO);
        outWord = gDataOut;
    }
    // The send is skipped when the masked word matches what the board echoed or was last sent, so
    // repeated publishes of one word cost one frame.
    if (gIOID == 0 || !_port || (outWord & board::kWordMask) == _boardWord)
        return;
    ComSend(board::SetOutputs, outWord);
    _boardWord = outWord & board::kWordMask;
}

bool IOThread::receive(int outWord)
{
    const qint64 waiting = _port->bytesAvailable();
    if (waiting > 0) {
        // Never more than the buffer holds: the rest waits in the port.
        const qint64 want = std::min<qint64>(waiting, _received.space());
        const qint64 got = _port->read(reinterpret_cast<char*>(_chunk), want);
        if (got > 0) {
            _received.append(_chunk, static_cast<int>(got));
            _readFailureReported = false;
        } else if (got < 0 && !_readFailureReported) {
            qCWarning(lcIoBoard) << "reading the I/O board failed:" << _port->errorString();
            _readFailureReported = true;
        }
    }

    bool resend = false;
    if (_received.pending() < board::kReplySize)
        return false;
    board::Reply reply;
    while (_received.next(&reply))
        handleReply(reply, outWord, &resend);
    _received.compact();
    return resend;
}

void IOThread::handleReply(const board::Reply& reply, int outWord, bool* resend)
{
    noteAnswer();
    switch (reply.type) {
    case board::PollInputs: {
        const int word = reply.inputWord();
        bool changed;
        {
            QMutexLocker lock(pMutexIO);
            changed = word != gDataIn;
            gDataIn = word;
        }
        // The signal is emitted after the mutex is released, and only for a real change of the
        // input word.
        if (changed)
            emit sigIOChange();
        // The echo is taken as the board's output state whether or not it matches, and
        // sendPublishedOutputs compares against it.
        _boardWord = reply.outputEcho();
        if (reply.outputEcho() != (outWord & board::kWordMask))
            *resend = true;
        break;
    }
    case board::ReadTemps0to7:
    case board::ReadTemps8to15:
        // Surplus values never run past the last channel.
        if (_tempSlot < kTempChannels)
            _temperatures[static_cast<size_t>(_tempSlot++)].store(reply.temperature(),
                                                                   std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

void IOThread::sendRequest()
{
    ++_pollCount;
    // _pollCount runs from 1 to 210. Pass 200 asks for channels 0-7, pass 210 asks for 8-15 and
    // restarts the count, and every other pass polls the inputs; at 5 ms a pass, that is about
    // once a second.
    if (_pollCount == kTempRequest0) {
        _tempSlot = 0;
        ComSend(board::ReadTemps0to7, 0);
    } else if (_pollCount == kTempRequest1) {
        _tempSlot = 8;
        _pollCount = 0;
        ComSend(board::ReadTemps8to15, 0);
    } else {
        ComSend(board::PollInputs, 0);
    }

    // The count saturates at 200, about one second of unanswered 5 ms passes, and the warning is
    // logged once until noteAnswer runs.
    if (_unansweredRequests < kSilentRequests)
        ++_unansweredRequests;
    if (_unansweredRequests == kSilentRequests && !_silenceReported) {
        qCWarning(lcIoBoard) << "no board answer";
        _silenceReported = true;
    }
}

void IOThread::noteAnswer()
{
    if (_silenceReported)
        qCInfo(lcIoBoard) << "the I/O board answers again";
    _silenceReported = false;
    _unansweredRequests = 0;
}

void IOThread::ComSend(int type, int value)
{
    if (!_port)
        return;
    const auto frame = board::request(type, value);
    const qint64 sent = _port->write(reinterpret_cast<const char*>(frame.data()),
                                     static_cast<qint64>(frame.size()));
    // A short write counts as a failure; the warning repeats only after a full frame has gone out.
    if (sent == static_cast<qint64>(frame.size())) {
        _sendFailureReported = false;
        return;
    }
    if (!_sendFailureReported)
        qCWarning(lcIoBoard) << "sending to the I/O board failed:" << _port->errorString();
    _sendFailureReported = true;
}
