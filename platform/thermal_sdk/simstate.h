#pragma once

// Internal state of the simulated devices, the SDK sessions and the player
// ports. One mutex guards all of it; callbacks are never called while it is held.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "thermal_player.h"
#include "thermal_sdk.h"
#include "thermal_sdk_sim.h"

namespace thermal_sdk_sim::detail {

enum class ChannelKind {
    Thermal,
    Visible,
};

struct ChannelSpec {
    ChannelKind kind = ChannelKind::Thermal;
    int resolution = 76;
    int width = 640;
    int height = 512;
    FrameSpec frame;
};

struct Faults {
    bool loginRefused = false;
    bool unreachable = false;
    bool realPlayRefused = false;
    bool thermometryRefused = false;
    bool rulesRefused = false;
    int streamError11 = 0;
    int exception8005AfterFrames = 0;
};

struct DeviceSpec {
    std::string address;
    int port = NET_DVR_DEVICE_PORT;
    std::string serial = "IRV-SIM-0001";
    std::string user = "admin";
    std::string password = "wxyz9876";
    std::vector<ChannelSpec> channels;
    int fps = 0;
    int thermometryIntervalMs = 0;
    std::map<int, RuleResult> results;
    RuleResult defaultResult;
    std::vector<int> storedRules;
    Faults faults;
};

struct Config {
    std::vector<std::string> localAddresses;
    bool localAddressFailure = false;
    std::vector<DeviceSpec> devices;
};

// Parses the configuration; false with a reason when it is malformed.
bool parseConfig(const std::string& json, Config* config, std::string* error);
// Picture size of a resolution code; false for a code outside the table.
bool resolutionSize(int code, int* width, int* height);

struct Device {
    DeviceSpec desc;
    bool loginRefused = false;
    bool reachable = true;
    std::set<std::uint32_t> refusedCommands;
    std::map<std::pair<int, std::uint32_t>, std::vector<std::uint8_t>> blocks;  // (channel, read command)
    std::vector<std::uint64_t> framesSent;                                        // per channel - 1
    std::vector<int> refuseBlocks;
    std::vector<std::uint32_t> refuseError;
    std::chrono::steady_clock::time_point nextFrame;
    std::chrono::steady_clock::time_point nextResult;
};

struct Session {
    int device = -1;
    bool live = false;
};

struct Stream {
    int userId = -1;
    int device = -1;
    int channel = 0;
    NET_DVR_RealDataCallback callback = nullptr;
    void* user = nullptr;
    bool live = false;
    bool lost = false;           // stopped sending after a simulated 0x8005
    std::uint64_t framesSent = 0;
    int busy = 0;                // callbacks running
};

struct Subscription {
    int userId = -1;
    int device = -1;
    int channel = 0;
    NET_DVR_RemoteConfigCallback callback = nullptr;
    void* user = nullptr;
    bool live = false;
    int busy = 0;
};

// What a player thread did with one block the player took.
struct Ticket {
    int state = 0;         // 0 waiting, 1 displayed, 2 dropped (not decodable, or port stopped)
    bool playing = false;  // taken by a playing port: a player thread will settle it
};

struct Port {
    bool taken = false;
    bool modeSet = false;
    bool open = false;
    bool playing = false;
    bool stopRequested = false;
    int generation = 0;          // a player thread ends when Play starts a newer one
    bool decoding = false;
    std::uint32_t poolSize = 0;
    std::uint32_t displayBuffers = 0;
    int width = 0;
    int height = 0;
    int device = -1;
    int channel = 0;
    PlayM4_DisplayCallbackEx callback = nullptr;
    void* user = nullptr;
    std::uint32_t lastError = PLAYM4_ERR_NONE;
    std::deque<std::pair<std::vector<std::uint8_t>, std::shared_ptr<Ticket>>> queue;
    std::size_t queuedBytes = 0;
    std::thread thread;
    std::thread::id threadId;
};

// Stream blocks of the simulation (opaque to the plug-in).
struct StreamHeaderBlock {
    char magic[4];               // "IRVH"
    std::uint32_t version;       // 1
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t device;
    std::uint32_t channel;
    std::uint32_t pictureType;
    std::uint32_t reserved[3];
};

struct FrameBlockHeader {
    char magic[4];               // "IRVF"
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t payloadLength;
    std::uint64_t frameNumber;
    std::int64_t timeStampMs;
};

struct Task {
    std::function<void()> run;
    bool done = false;
};

class State {
public:
    static State& instance();
    ~State();

    std::mutex mutex;
    std::condition_variable changed;  // any change others may wait for

    bool configLoaded = false;
    bool initialised = false;
    Config config;
    std::vector<Device> devices;

    std::map<int, Session> sessions;
    std::map<int, Stream> streams;
    std::map<int, Subscription> subscriptions;
    int nextUserId = 0;
    int nextStreamHandle = 0;
    int nextSubscriptionHandle = 0;

    NET_DVR_ExceptionCallback exceptionCallback = nullptr;
    void* exceptionUser = nullptr;

    std::shared_ptr<Port> ports[PLAYM4_PORT_COUNT];

    std::vector<CallRecord> callRecords;
    std::vector<ConfigWrite> writes;

    // Replaces the devices (lock held).
    void applyConfig(const Config& newConfig);
    // Reads IRVANTA_SIM_CONFIG once (lock held).
    void ensureConfigLoaded();
    int deviceIndex(const std::string& address) const;
    bool validChannel(int device, int channel) const;
    const ChannelSpec* channelSpec(int device, int channel) const;
    std::vector<std::uint8_t>* block(int device, int channel, std::uint32_t readCommand);
    void record(CallRecord call);

    // Simulation thread: runs `task` there and waits for it (inline when called
    // on it). Starts the thread when needed.
    void runOnSimThread(std::unique_lock<std::mutex>& lock, const std::function<void()>& task);
    void postToSimThread(std::function<void()> task);
    bool onSimThread() const;
    void waitSimIdle(std::unique_lock<std::mutex>& lock);

    // Ends everything and forgets the devices (reset); the lock is not held.
    void shutdown(bool forget);

private:
    State();
    void simLoop();
    void runDueWork(std::unique_lock<std::mutex>& lock);
    void ensureSimThread();

    std::thread _simThread;
    std::thread::id _simThreadId;
    std::deque<std::shared_ptr<Task>> _tasks;
    bool _simStop = false;
    bool _simBusy = false;
};

// Callback invocations (lock not held by the caller). Each returns after the
// callback returned; the tickets of blocks a player took during it are added.
struct Delivered {
    int callbacks = 0;
    std::vector<std::shared_ptr<Ticket>> tickets;
};
Delivered invokeStream(int handle, std::uint32_t dataType, std::vector<std::uint8_t> bytes);
int invokeSubscription(int handle, std::uint32_t type, std::vector<std::uint8_t> bytes);
int invokeException(int userId, std::uint32_t type, int handle);

// Stream blocks of a channel.
std::vector<std::uint8_t> headerBlock(int device, int channel, int width, int height);
std::vector<std::uint8_t> frameBlock(int width, int height, std::uint64_t frameNumber,
                                     const std::vector<std::uint8_t>& yv12);

// Sends the next frame of (device, channel) to its live streams (lock not
// held); `picture` empty: generated. Handles the 0x8005 fault.
Delivered sendFrame(int device, int channel, const std::vector<std::uint8_t>& picture);
// Results of the enabled rules to the channel's subscriptions (lock not held).
int sendThermometry(int device, int channel);

// Ends a stream, subscription or player port and waits for a running callback
// (lock held; released while waiting).
void endStream(std::unique_lock<std::mutex>& lock, int handle);
void endSubscription(std::unique_lock<std::mutex>& lock, int handle);
void stopPort(std::unique_lock<std::mutex>& lock, int port);

// Tickets of blocks taken by the player on this thread during a callback.
void collectTicket(const std::shared_ptr<Ticket>& ticket);

// The thread-local error numbers.
bool failNet(std::uint32_t error);
void setNetError(std::uint32_t error);

}  // namespace thermal_sdk_sim::detail
