/*
 * A test client for the simulated camera SDK that records what the SDK's callbacks deliver. open
 * logs in and starts the live stream. The stream callback builds a player port from the first
 * stream header and feeds it the data blocks. The display and thermometry callbacks copy each
 * picture or record into vectors guarded by _lock, which tests read as copies. The destructor
 * undoes the work in reverse order: subscription, then stream and player, then login. The file
 * also has little-endian field readers for record bytes, an exception recorder, and a gtest
 * fixture that resets the simulation around each test.
 */
#include "simclient.h"

#include "waitfor.h"

namespace tsdktest {

// Zeroes the record, then copies each string with snprintf, which cuts over-long text to the field
// size and always ends it with a terminator. The "%s" format keeps a '%' in the input from being
// read as a directive.
NET_DVR_LOGIN_RECORD loginRecord(const std::string& address, const std::string& user, const std::string& password,
                                 std::uint16_t port)
{
    NET_DVR_LOGIN_RECORD r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.deviceAddress, sizeof r.deviceAddress, "%s", address.c_str());
    r.port = port;
    std::snprintf(r.userName, sizeof r.userName, "%s", user.c_str());
    std::snprintf(r.password, sizeof r.password, "%s", password.c_str());
    return r;
}

int login(const std::string& address, NET_DVR_DEVICE_INFO* info)
{
    NET_DVR_LOGIN_RECORD r = loginRecord(address);
    NET_DVR_DEVICE_INFO local;
    std::memset(&local, 0, sizeof local);
    // When the caller passes no info, a zeroed local struct takes the device data, so the SDK
    // always gets a valid pointer.
    return NET_DVR_Login_V40(&r, info ? info : &local);
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    std::uint32_t v = 0;
    // memcpy avoids misaligned and aliasing reads and uses host byte order. The caller must make
    // sure offset + 4 is no more than b.size(); nothing here checks it.
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + offset, 2);
    return v;
}

float f32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    float v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

SimClient::SimClient() = default;

SimClient::~SimClient()
{
    // Unwinds in reverse order of setup. Each step checks for -1, so an object that was never
    // opened is also safe to destroy.
    stopSubscription();
    stop();
    if (userId >= 0)
        NET_DVR_Logout(userId);
}

bool SimClient::open(const std::string& address, int ch)
{
    // The channel is stored before login so a later subscribe() asks for the same channel even if
    // this call fails.
    channel = ch;
    userId = login(address);
    if (userId < 0)
        return false;
    NET_DVR_PREVIEW_RECORD preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = ch;
    realHandle = NET_DVR_RealPlay_V40(userId, &preview, &SimClient::streamCallback, this);
    return realHandle >= 0;
}

void SimClient::stop()
{
    if (realHandle >= 0) {
        NET_DVR_StopRealPlay(realHandle);
        realHandle = -1;
    }
    // exchange swaps -1 in and reads the old port in one step. A second stop() therefore finds -1
    // and does not free the port twice.
    const int port = playPort.exchange(-1);
    if (port >= 0) {
        PlayM4_Stop(port);
        PlayM4_CloseStream(port);
        PlayM4_FreePort(port);
    }
}

bool SimClient::subscribe()
{
    NET_DVR_THERMOMETRY_CONDITION cond;
    std::memset(&cond, 0, sizeof cond);
    cond.size = sizeof cond;
    cond.channel = static_cast<std::uint32_t>(channel);
    // Needs a successful open(), since it uses userId and channel. Records arrive through
    // thermCallback with this object as context.
    subscription = NET_DVR_StartRemoteConfig(userId, NET_DVR_GET_REALTIME_THERMOMETRY, &cond, sizeof cond,
                                             &SimClient::thermCallback, this);
    return subscription >= 0;
}

void SimClient::stopSubscription()
{
    if (subscription >= 0) {
        NET_DVR_StopRemoteConfig(subscription);
        subscription = -1;
    }
}

bool SimClient::waitForPlayer()
{
    // playPort is published even when the player set-up failed, so the wait ends in either case
    // and playerFailed decides the result.
    return qntest::waitFor([this] { return playPort.load() >= 0 || playerFailed.load(); }) && !playerFailed;
}

std::vector<Picture> SimClient::pictures()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _pictures;
}

std::vector<ThermRecord> SimClient::records()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _records;
}

std::size_t SimClient::pictureCount()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _pictures.size();
}

void SimClient::streamCallback(int handle, std::uint32_t type, std::uint8_t* data, std::uint32_t length, void* user)
{
    auto* self = static_cast<SimClient*>(user);
    // Kept so tests can compare which thread delivered the stream with the thread of the display
    // pictures.
    self->streamThread = std::this_thread::get_id();
    if (type == NET_DVR_STREAM_HEADER) {
        ++self->headers;
        // Only the first header sets up a player; later headers are only counted.
        if (self->playPort.load() >= 0)
            return;
        int port = -1;
        if (!PlayM4_GetPort(&port)) {
            self->playerFailed = true;
            return;
        }
        // && stops at the first call that fails. With startPlaying false, the chain skips
        // PlayM4_Play and is true without it.
        const bool ok = PlayM4_SetStreamOpenMode(port, PLAYM4_STREAM_REALTIME)
                        && PlayM4_OpenStream(port, data, length, self->poolSize)
                        && PlayM4_SetDisplayCallBackEx(port, &SimClient::displayCallback, self)
                        && PlayM4_SetDisplayBuf(port, 1) && (!self->startPlaying || PlayM4_Play(port, nullptr));
        if (!ok)
            self->playerFailed = true;
        // The port is published even after a failure, so stop() still closes and frees it.
        self->playPort = port;
    } else if (type == NET_DVR_STREAM_DATA) {
        ++self->dataBlocks;
        const int port = self->playPort.load();
        // Blocks that arrive before a port exists are counted in dataBlocks but are neither fed in
        // nor counted as refused.
        if (port >= 0 && !PlayM4_InputData(port, data, length)) {
            ++self->refusedBlocks;
            self->lastRefusal = PlayM4_GetLastError(port);
        }
    }
}

void SimClient::displayCallback(DISPLAY_INFO* info)
{
    auto* self = static_cast<SimClient*>(info->user);
    // The picture is built before the lock is taken, so only push_back runs while _lock is held.
    Picture p;
    p.port = info->port;
    p.width = info->width;
    p.height = info->height;
    p.bytes.assign(info->buffer, info->buffer + info->bufferLength);
    p.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(self->_lock);
    self->_pictures.push_back(std::move(p));
}

void SimClient::thermCallback(std::uint32_t type, void* buffer, std::uint32_t length, void* user)
{
    auto* self = static_cast<SimClient*>(user);
    ThermRecord r;
    r.type = type;
    // A null buffer leaves bytes empty whatever length says.
    if (buffer)
        r.bytes.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    r.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(self->_lock);
    self->_records.push_back(std::move(r));
}

void ExceptionLog::callback(std::uint32_t type, int userId, int handle, void* user)
{
    auto* self = static_cast<ExceptionLog*>(user);
    std::lock_guard<std::mutex> lock(self->_lock);
    // The context pointer is stored as well, so tests can check which registration received the
    // event.
    self->_events.push_back({type, userId, handle, user});
}

std::vector<ExceptionEvent> ExceptionLog::events()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _events;
}

void SimTest::SetUp()
{
    // Resetting before and after each test keeps devices and subscriptions from one test out of
    // the next.
    thermal_sdk_sim::reset();
}

void SimTest::TearDown()
{
    thermal_sdk_sim::reset();
}

void SimTest::load(const std::string& json)
{
    std::string error;
    // A failing ASSERT here only returns from load; the test body keeps running unless the test
    // checks for failure.
    ASSERT_TRUE(thermal_sdk_sim::loadConfigText(json, &error)) << error;
    ASSERT_TRUE(NET_DVR_Init());
}

}  // namespace tsdktest
