#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QtCore/QThread>

#include "boardframe.h"

class QextSerialBase;

// The I/O board thread: polls the board every 5 ms, keeps the machine's
// input word (`gDataIn`) and makes the board's outputs follow `gDataOut`
// (both under `pMutexIO`); about once a second it reads the board's 16
// temperature channels. It stops talking to the board while the GUI thread's
// heartbeat is 11 s or more old. The thread owns the port and all state
// between passes.
class IOThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPassMs = 5;
    static constexpr int kStaleSeconds = 11;
    static constexpr int kStalePauseMs = 1000;
    // Poll counter values that ask for temperature channels 0-7 and 8-15.
    static constexpr int kTempRequest0 = 200;
    static constexpr int kTempRequest1 = 210;
    static constexpr int kTempChannels = 16;
    // Requests without one valid reply before "no board answer" is logged.
    static constexpr int kSilentRequests = 200;
    static constexpr int kHeartbeatModulo = 1000000000;

    // `port`: the open serial port, or null when the device is missing (the
    // thread then only keeps its rhythm).
    explicit IOThread(std::unique_ptr<QextSerialBase> port, QObject* parent = nullptr);
    // Stops the loop and waits for it.
    ~IOThread() override;

    // The GUI thread's heartbeat: seconds since the epoch modulo 1e9; 0 until
    // the thread starts or the detection cycle first refreshes it.
    std::atomic<int> protectTiming{0};
    static int heartbeatNow();
    // Stamps the heartbeat with the current time; any thread.
    void refreshHeartbeat();

    // Ends run() at its next wake-up and waits for the thread; any other thread.
    void stop();
    // A new output word was published: it goes to the board now, between
    // the passes, unless the board showed it last or was sent it since. Any
    // thread.
    void outputsChanged();

    // One pass of the loop; returns the pause before the next pass in ms.
    // run() repeats it; tests drive it directly on a thread never started.
    int runPass();

    bool hasPort() const { return static_cast<bool>(_port); }
    // Latest value of temperature channel 0-15, as the board sent it.
    int temperature(int channel) const;

signals:
    // A reply brought an input word different from `gDataIn`.
    void sigIOChange();

protected:
    void run() override;

private:
    // What wakes the board loop, one per line: payload; sender.
    enum class Event : unsigned {
        Stop = 1u << 0,       // none; stop() or the destructor, from the owner's thread
        Heartbeat = 1u << 1,  // none (the stamp is protectTiming); refreshHeartbeat(), GUI thread
        PassDue = 1u << 2,    // none; the end of this thread's pause between passes
        Outputs = 1u << 3,    // none (the word is gDataOut); outputsChanged(), GUI thread
    };

    void post(Event event);
    // Waits until `due` and tells what ended the wait: Stop at once,
    // Outputs at once, Heartbeat only while the watchdog holds the board
    // link (`stalePause`), else PassDue.
    Event waitForEvent(std::chrono::steady_clock::time_point due, bool stalePause);
    void sendPublishedOutputs();

    // Reads what waits at the port and handles the replies; true when an
    // output echo disagreed with `outWord`.
    bool receive(int outWord);
    void handleReply(const board::Reply& reply, int outWord, bool* resend);
    void sendRequest();
    void ComSend(int type, int value);
    void noteAnswer();

    std::unique_ptr<QextSerialBase> _port;
    BoardReplyParser _received;                                  // unparsed bytes from the port
    std::uint8_t _chunk[BoardReplyParser::kBufferSize] = {};     // bytes read in this pass
    int _pollCount = 0;                                          // 0 to 209
    int _tempSlot = 0;                                           // next temperature slot, 0 to 16
    std::array<std::atomic<int>, kTempChannels> _temperatures;
    int _unansweredRequests = 0;
    bool _silenceReported = false;
    bool _sendFailureReported = false;
    bool _readFailureReported = false;
    int _boardWord = -1;  // outputs the board reported last or was sent since, -1 none yet

    std::mutex _eventMutex;
    std::condition_variable _wake;
    unsigned _events = 0;
};
