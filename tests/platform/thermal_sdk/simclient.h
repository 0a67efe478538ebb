#pragma once

// A small client of the simulated SDK, doing what a camera plug-in does: log in,
// start the stream and set the player up from its header, subscribe to the
// thermometry results, and keep what the callbacks delivered.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thermal_player.h"
#include "thermal_sdk.h"
#include "thermal_sdk_sim.h"

namespace tsdktest {

static constexpr std::uint32_t kPoolSize = 46086480;

NET_DVR_LOGIN_RECORD loginRecord(const std::string& address, const std::string& user = "admin",
                                 const std::string& password = "wxyz9876",
                                 std::uint16_t port = NET_DVR_DEVICE_PORT);

// Login id, or -1.
int login(const std::string& address, NET_DVR_DEVICE_INFO* info = nullptr);

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t offset);
std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t offset);
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t offset);
float f32(const std::vector<std::uint8_t>& b, std::size_t offset);

struct Picture {
    int port = -1;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    std::thread::id thread;
};

struct ThermRecord {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    std::thread::id thread;
};

struct ExceptionEvent {
    std::uint32_t type = 0;
    int userId = -1;
    int handle = -1;
    void* user = nullptr;
};

class SimClient
{
public:
    SimClient();
    ~SimClient();

    // Logs in and starts the stream of `channel`; false when either failed.
    bool open(const std::string& address, int channel);
    // Stops the stream and the player the way the plug-in does.
    void stop();
    bool subscribe();
    void stopSubscription();

    // Waits for the stream header and the player set-up.
    bool waitForPlayer();

    std::uint32_t poolSize = kPoolSize;
    bool startPlaying = true;  // false: the player takes input but never decodes
    int userId = -1;
    int realHandle = -1;
    int subscription = -1;
    int channel = 0;
    std::atomic<int> playPort{-1};
    std::atomic<int> headers{0};
    std::atomic<int> dataBlocks{0};
    std::atomic<int> refusedBlocks{0};
    std::atomic<std::uint32_t> lastRefusal{0};
    std::atomic<bool> playerFailed{false};
    std::thread::id streamThread;

    std::vector<Picture> pictures();
    std::vector<ThermRecord> records();
    std::size_t pictureCount();

    static void streamCallback(int handle, std::uint32_t type, std::uint8_t* data, std::uint32_t length, void* user);
    static void displayCallback(DISPLAY_INFO* info);
    static void thermCallback(std::uint32_t type, void* buffer, std::uint32_t length, void* user);

private:
    std::mutex _lock;
    std::vector<Picture> _pictures;
    std::vector<ThermRecord> _records;
};

// Exceptions reaching NET_DVR_SetExceptionCallBack_V30 registered with a context.
class ExceptionLog
{
public:
    static void callback(std::uint32_t type, int userId, int handle, void* user);
    std::vector<ExceptionEvent> events();

private:
    std::mutex _lock;
    std::vector<ExceptionEvent> _events;
};

// Resets the simulation before and after each test and loads `config`.
class SimTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the devices and initialises the SDK.
    void load(const std::string& json);
};

}  // namespace tsdktest
