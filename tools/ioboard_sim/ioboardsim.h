#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A stand-in for the station's serial I/O board on a pseudo-terminal. It
// answers the station's 6-byte requests with the board's 8-byte replies:
// type 1 sets the output word (answered with a type-1 acknowledgement),
// type 2 polls the input word (answered with the inputs and the echo of the
// outputs), types 3 and 4 read temperature channels 0-7 and 8-15 (answered
// with one reply per channel). The input word can be changed by the owner,
// by commands on standard input of the tool, and by one-line commands on a
// TCP control socket on 127.0.0.1 (see handleCommand).
//
// Plain POSIX and C++: one thread of its own polls the pseudo-terminal and
// the control connections, so tests can run the board in-process.
class IoBoardSim
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kWordMask = 0x3FF;
    static constexpr int kChannels = 16;
    static constexpr std::size_t kLogLimit = 100000;

    struct Request
    {
        int type = 0;
        int value = 0;
        Clock::time_point at;
    };

    struct Counters
    {
        std::uint64_t polls = 0;         // type 2
        std::uint64_t outputFrames = 0;  // type 1
        std::uint64_t tempRequests0 = 0; // type 3
        std::uint64_t tempRequests1 = 0; // type 4
        std::uint64_t otherFrames = 0;
        std::uint64_t skippedBytes = 0;  // bytes that started no valid request
    };

    IoBoardSim();
    ~IoBoardSim();
    IoBoardSim(const IoBoardSim&) = delete;
    IoBoardSim& operator=(const IoBoardSim&) = delete;

    // Opens the pseudo-terminal and, with `controlPort` 0 or above, the
    // control socket on 127.0.0.1 (0: any free port), then starts answering.
    bool start(int controlPort = -1, std::string* error = nullptr);
    void stop();

    // The slave side the station opens ("/dev/pts/<n>").
    std::string ptsPath() const { return _ptsPath; }
    int controlPort() const { return _controlPort; }

    void setInputWord(int word);
    int inputWord() const { return _inputs.load(); }
    int outputWord() const { return _outputs.load(); }
    void setTemperature(int channel, std::int32_t value);
    std::int32_t temperature(int channel) const;

    // Faults: a silent board answers nothing; a board that ignores its
    // output frames keeps echoing the old outputs; garbage bytes go before
    // every reply; split replies hold back the last `bytes` bytes of what is
    // due until the next request arrives (0 ends that and sends them).
    void setAnswering(bool on) { _answering = on; }
    void setApplyOutputs(bool on) { _applyOutputs = on; }
    void setGarbageBeforeReplies(const std::vector<std::uint8_t>& bytes);
    void setSplitReplies(int bytes);
    // Writes bytes to the station as they are.
    void sendRaw(const std::vector<std::uint8_t>& bytes);

    Counters counters() const;
    // Requests received since the last call (at most kLogLimit kept).
    std::vector<Request> takeRequests();
    // Waits until at least `count` requests of `type` (0: any) were received
    // since start; false on timeout.
    bool waitForRequests(int type, std::uint64_t count, std::chrono::milliseconds timeout);

    // Called on the board's thread for every output frame, with the word
    // and the time it was parsed.
    void setOutputObserver(std::function<void(int word, Clock::time_point at)> observer);

    // One command line of the control protocol; returns the answer line
    // (without newline). Commands:
    //   in <word>            set the input word (decimal, 0x.. or 0b..)
    //   set <n> / clear <n>  close / open input n (1 to 10)
    //   temp <ch> <value>    temperature channel 0-15
    //   silent on|off        stop / resume answering
    //   state                "in=0x... out=0x... polls=<n>"
    //   help
    // Answers begin with "ok" or "error".
    std::string handleCommand(const std::string& line);

    // Builds the board's reply frame (for tests and tools).
    static std::array<std::uint8_t, 8> reply(int type, const std::uint8_t data[4]);

private:
    void loop();
    void readStation();
    void handleRequest(int type, int value, Clock::time_point at);
    void queueReply(int type, const std::uint8_t data[4], std::vector<std::uint8_t>* out) const;
    void flushReplies(std::vector<std::uint8_t> bytes);
    void writeAll(const std::uint8_t* data, std::size_t size);
    void acceptControl();
    bool serveControl(int fd, std::string* buffer);
    void wake();

    int _master = -1;
    int _slaveKeeper = -1;  // keeps the line up while no station has it open
    int _listen = -1;
    int _wakeFd = -1;
    int _controlPort = -1;
    std::string _ptsPath;
    std::thread _thread;
    std::atomic<bool> _running{false};

    std::atomic<int> _inputs{0};
    std::atomic<int> _outputs{0};
    std::array<std::atomic<std::int32_t>, kChannels> _temps;
    std::atomic<bool> _answering{true};
    std::atomic<bool> _applyOutputs{true};

    mutable std::mutex _mutex;  // guards what follows
    std::condition_variable _requestArrived;
    std::vector<std::uint8_t> _garbage;
    int _splitBytes = 0;
    std::vector<std::uint8_t> _heldBack;
    std::vector<std::uint8_t> _received;
    Counters _counters;
    std::deque<Request> _log;
    std::function<void(int, Clock::time_point)> _outputObserver;
    std::mutex _writeMutex;  // one writer at a time on the pseudo-terminal

    std::vector<std::pair<int, std::string>> _clients;  // board thread only
};
