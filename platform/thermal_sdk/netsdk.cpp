// The NET_DVR_* calls against the simulated devices.

#include "thermal_sdk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "simstate.h"

using namespace thermal_sdk_sim;
using namespace thermal_sdk_sim::detail;

namespace {

// One SDK call: holds the lock, records the call when it ends.
class Call {
public:
    // Holds the simulation's one mutex for the whole SDK call, from construction until the Call
    // object is destroyed. The lock member takes st.mutex and is declared after st, so st is bound
    // first; swapping the two member declarations would lock a mutex through a reference that has
    // not been bound yet.
    Call(const char* function, int userId = -1, std::uint32_t command = 0, int channel = 0)
        : st(State::instance()), lock(st.mutex)
    {
        rec.function = function;
        rec.userId = userId;
        rec.command = command;
        rec.channel = channel;
    }

    // A failed finish keeps whatever error code was set before, while a successful one clears it
    // to NET_DVR_ERR_NONE. Either way the record is appended, so calls() lists every call in the
    // order it ended.
    bool finish(bool ok)
    {
        if (ok)
            setNetError(NET_DVR_ERR_NONE);
        rec.ok = ok;
        st.record(rec);
        return ok;
    }

    // Sets the SDK error and records the call as failed.
    bool fail(std::uint32_t error)
    {
        setNetError(error);
        rec.ok = false;
        st.record(rec);
        return false;
    }

    // Any handle of 0 or more counts as success. For example, a first login id of 0 is recorded as
    // ok, and -1 as a failure.
    int finishHandle(int handle)
    {
        rec.handle = handle;
        finish(handle >= 0);
        return handle;
    }

    int failHandle(std::uint32_t error)
    {
        fail(error);
        return -1;
    }

    // Device of a live login, or -1 with the error set.
    int device(int userId, std::uint32_t* error)
    {
        // The checks run in a fixed order, and the first match wins: not initialised, then an
        // unknown or ended login (NET_DVR_ERR_LOGIN_ID), then an unreachable device. Only a call
        // that passes all three gets the device address stored as the record text.
        if (!st.initialised) {
            *error = NET_DVR_ERR_NOT_INITIALISED;
            return -1;
        }
        const auto it = st.sessions.find(userId);
        if (it == st.sessions.end() || !it->second.live) {
            *error = NET_DVR_ERR_LOGIN_ID;
            return -1;
        }
        if (!st.devices[it->second.device].reachable) {
            *error = NET_DVR_ERR_UNREACHABLE;
            return -1;
        }
        rec.text = st.devices[it->second.device].desc.address;
        return it->second.device;
    }

    bool refused(int device, std::uint32_t command) const
    {
        // A command counts as refused only if it was put into the device's refusedCommands set.
        // Callers pass the command and, for writes, also its read pair.
        return st.devices[device].refusedCommands.count(command) != 0;
    }

    // Keeps a copy of the written block and, when a condition pointer is given, of the condition
    // bytes. configWrites() returns these in order; only writes that passed every check get here.
    void recordWrite(int userId, int device, std::uint32_t command, int channel, const void* bytes,
                     std::size_t size, const void* condition = nullptr, std::size_t conditionSize = 0)
    {
        ConfigWrite w;
        w.address = st.devices[device].desc.address;
        w.userId = userId;
        w.function = rec.function;
        w.command = command;
        w.channel = channel;
        w.bytes.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
        if (condition)
            w.condition.assign(static_cast<const std::uint8_t*>(condition),
                               static_cast<const std::uint8_t*>(condition) + conditionSize);
        st.writes.push_back(std::move(w));
    }

    State& st;
    std::unique_lock<std::mutex> lock;
    CallRecord rec;
};

// Returns true when n is 0. The reserved fields of the login, preview and standard-config records
// must be entirely zero bytes.
bool allZero(const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// Text of at most `n` bytes terminated inside them.
bool terminatedText(const char* p, std::size_t n, std::string* out)
{
    // Fails unless a NUL byte occurs within the n bytes. For example, a 16-byte field filled with
    // 16 letters is rejected rather than read past its end.
    const void* end = std::memchr(p, 0, n);
    if (!end)
        return false;
    out->assign(p, static_cast<const char*>(end));
    return true;
}

// Reads through memcpy, so the offset need not be aligned; the word is taken in host byte order.
std::uint32_t u32At(const void* p, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(p) + offset, 4);
    return v;
}

// The read command that names a device block, for a read or write command.
std::uint32_t dvrReadCommand(std::uint32_t command, bool write)
{
    // Only these four read commands name a block directly. A read command passed as a write, or
    // any other number, yields 0, which callers answer with NET_DVR_ERR_COMMAND.
    if (!write && (command == NET_DVR_CMD_GET_DEVICE_CONFIG || command == NET_DVR_CMD_GET_CAMERA_PARAMS
                   || command == NET_DVR_CMD_GET_CONFIG_3305 || command == NET_DVR_CMD_GET_CONFIG_1002))
        return command;
    // Each write command is stored under its read command, so a later read returns what the write
    // put there.
    if (write && command == NET_DVR_CMD_SET_CAMERA_PARAMS)
        return NET_DVR_CMD_GET_CAMERA_PARAMS;
    if (write && command == NET_DVR_CMD_SET_CONFIG_3306)
        return NET_DVR_CMD_GET_CONFIG_3305;
    if (write && command == NET_DVR_CMD_SET_CONFIG_1003)
        return NET_DVR_CMD_GET_CONFIG_1002;
    return 0;
}

bool validUnit(float v)
{
    // isfinite rejects NaN and infinities before the range test. Coordinates are fractions of the
    // picture, from 0 to 1 inclusive.
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

// What a device accepts as a rule table.
bool validRuleTable(const NET_DVR_THERMOMETRY_RULE_TABLE& t)
{
    // The table must give its own exact size and preset 1.
    if (t.size != sizeof t || t.presetNo != 1)
        return false;
    // Every entry, disabled ones included, must have flags 0 or 1, a point count within the array,
    // a NUL-terminated name and finite emissivity and reflected temperature.
    for (const NET_DVR_THERMOMETRY_RULE& r : t.rules) {
        if (r.enabled > 1 || r.ruleType > 1 || r.regionPointCount > NET_DVR_RULE_REGION_POINTS)
            return false;
        if (!std::memchr(r.name, 0, sizeof r.name))
            return false;
        if (!std::isfinite(r.emissivity) || !std::isfinite(r.reflectedTemperature))
            return false;
        // Rule id and coordinates are checked only on enabled entries, so a disabled entry may
        // carry rule id 0.
        if (!r.enabled)
            continue;
        if (r.ruleId < 1 || r.ruleId > NET_DVR_RULE_COUNT)
            return false;
        if (r.ruleType == 0 && (!validUnit(r.point.x) || !validUnit(r.point.y)))
            return false;
        // Only the first regionPointCount points of a region rule are checked; any points after
        // them are not looked at.
        if (r.ruleType == 1)
            for (std::uint32_t k = 0; k < r.regionPointCount; ++k)
                if (!validUnit(r.regionPoints[k].x) || !validUnit(r.regionPoints[k].y))
                    return false;
    }
    return true;
}

void writeStatus(const NET_DVR_STD_CONFIG* config, const char* text)
{
    // snprintf cuts the text to statusSize bytes, always ends it with a NUL, and writes nothing
    // when the buffer is missing or its size is 0.
    if (config->statusBuffer && config->statusSize > 0)
        std::snprintf(static_cast<char*>(config->statusBuffer), config->statusSize, "%s", text);
}

}  // namespace

bool NET_DVR_Init()
{
    Call call("NET_DVR_Init");
    // Devices are loaded before the flag is set. Calling Init again after initialisation still
    // reports success.
    call.st.ensureConfigLoaded();
    call.st.initialised = true;
    return call.finish(true);
}

bool NET_DVR_Cleanup()
{
    {
        // The inner braces end the Call's scope, and with it the lock, right after the return
        // value is computed. Initialisation is cleared first, so calls made while the streams end
        // already fail.
        Call call("NET_DVR_Cleanup");
        call.st.initialised = false;
        // Handles are gathered into a vector and ended afterwards, so neither map is walked while
        // endStream or endSubscription runs with the call's lock.
        std::vector<int> handles;
        for (const auto& s : call.st.streams)
            handles.push_back(s.first);
        for (int h : handles)
            endStream(call.lock, h);
        handles.clear();
        for (const auto& s : call.st.subscriptions)
            handles.push_back(s.first);
        for (int h : handles)
            endSubscription(call.lock, h);
        // Sessions are only marked ended, not erased, so their ids stay known but fail with
        // NET_DVR_ERR_LOGIN_ID.
        for (auto& s : call.st.sessions)
            s.second.live = false;
        return call.finish(true);
    }
}

bool NET_DVR_GetLocalIP(char addresses[NET_DVR_LOCAL_IP_COUNT][NET_DVR_LOCAL_IP_TEXT], std::uint32_t* validCount,
                        std::int32_t* enableBind)
{
    Call call("NET_DVR_GetLocalIP");
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    if (!addresses || !validCount)
        return call.fail(NET_DVR_ERR_PARAMETER);
    if (call.st.config.localAddressFailure)
        return call.fail(NET_DVR_ERR_REFUSED);
    // Every entry is zeroed first, so unused slots read as empty text; each address is then cut to
    // NET_DVR_LOCAL_IP_TEXT bytes, terminator included.
    std::memset(addresses, 0, NET_DVR_LOCAL_IP_COUNT * NET_DVR_LOCAL_IP_TEXT);
    const auto& list = call.st.config.localAddresses;
    for (std::size_t i = 0; i < list.size(); ++i)
        std::snprintf(addresses[i], NET_DVR_LOCAL_IP_TEXT, "%s", list[i].c_str());
    *validCount = static_cast<std::uint32_t>(list.size());
    if (enableBind)
        *enableBind = 0;
    return call.finish(true);
}

bool NET_DVR_SetValidIP(std::uint32_t index, bool enableBind)
{
    Call call("NET_DVR_SetValidIP");
    // The chosen index goes into the handle field of the record, and the matching address into its
    // text, so tests can see which local address was bound.
    call.rec.handle = static_cast<int>(index);
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    if (index >= call.st.config.localAddresses.size())
        return call.fail(NET_DVR_ERR_PARAMETER);
    call.rec.text = call.st.config.localAddresses[index];
    return call.finish(true);
}

int NET_DVR_Login_V40(NET_DVR_LOGIN_RECORD* login, NET_DVR_DEVICE_INFO* deviceInfo)
{
    Call call("NET_DVR_Login_V40");
    if (!call.st.initialised)
        return call.failHandle(NET_DVR_ERR_NOT_INITIALISED);
    std::string address, user, password;
    // Every text field must be terminated inside its array, and both reserved fields must be zero;
    // otherwise the call fails with NET_DVR_ERR_PARAMETER before the address is looked at.
    if (!login || !deviceInfo || !terminatedText(login->deviceAddress, sizeof login->deviceAddress, &address)
        || !terminatedText(login->userName, sizeof login->userName, &user)
        || !terminatedText(login->password, sizeof login->password, &password) || login->reserved1 != 0
        || !allZero(login->reserved2, sizeof login->reserved2))
        return call.failHandle(NET_DVR_ERR_PARAMETER);
    call.rec.text = address;
    const int device = call.st.deviceIndex(address);
    // An unknown address, a device switched to unreachable and a wrong port all answer
    // NET_DVR_ERR_UNREACHABLE. Only a device that is found on the right port can answer
    // NET_DVR_ERR_LOGIN_REFUSED, for a refused login or wrong credentials.
    if (device < 0)
        return call.failHandle(NET_DVR_ERR_UNREACHABLE);
    const Device& d = call.st.devices[device];
    if (!d.reachable || login->port != d.desc.port)
        return call.failHandle(NET_DVR_ERR_UNREACHABLE);
    if (d.loginRefused || user != d.desc.user || password != d.desc.password)
        return call.failHandle(NET_DVR_ERR_LOGIN_REFUSED);

    std::memset(deviceInfo, 0, sizeof *deviceInfo);
    // The serial is copied without a terminator, up to NET_DVR_SERIAL_LENGTH bytes; the memset
    // above supplies the NUL when the serial is shorter.
    std::memcpy(deviceInfo->serialNumber, d.desc.serial.data(),
                std::min<std::size_t>(d.desc.serial.size(), NET_DVR_SERIAL_LENGTH));
    deviceInfo->channelCount = static_cast<std::uint8_t>(d.desc.channels.size());
    deviceInfo->startChannel = 1;
    // Login ids come from a counter that only increases, so an ended id is never handed out again
    // while the state lives.
    const int userId = call.st.nextUserId++;
    call.st.sessions[userId] = Session{device, true};
    call.rec.userId = userId;
    return call.finishHandle(userId);
}

bool NET_DVR_Logout(int userId)
{
    Call call("NET_DVR_Logout", userId);
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    auto it = call.st.sessions.find(userId);
    if (it == call.st.sessions.end() || !it->second.live)
        return call.fail(NET_DVR_ERR_LOGIN_ID);
    // The session is marked ended before its streams and subscriptions are torn down. Only the
    // streams and subscriptions of this login end; other logins to the same device keep theirs.
    it->second.live = false;
    // The session's streams and subscriptions end with it.
    std::vector<int> handles;
    for (const auto& s : call.st.streams)
        if (s.second.userId == userId)
            handles.push_back(s.first);
    for (int h : handles)
        endStream(call.lock, h);
    handles.clear();
    for (const auto& s : call.st.subscriptions)
        if (s.second.userId == userId)
            handles.push_back(s.first);
    for (int h : handles)
        endSubscription(call.lock, h);
    // Unlike Cleanup, Logout erases the session, so logging out twice fails the second time with
    // NET_DVR_ERR_LOGIN_ID.
    call.st.sessions.erase(userId);
    return call.finish(true);
}

bool NET_DVR_GetDVRConfig(int userId, std::uint32_t command, int channel, void* buffer, std::uint32_t bufferSize,
                          std::uint32_t* bytesReturned)
{
    Call call("NET_DVR_GetDVRConfig", userId, command, channel);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    const std::uint32_t key = dvrReadCommand(command, false);
    if (!key)
        return call.fail(NET_DVR_ERR_COMMAND);
    if (!call.st.validChannel(device, channel))
        return call.fail(NET_DVR_ERR_CHANNEL);
    if (call.refused(device, command))
        return call.fail(NET_DVR_ERR_REFUSED);
    // Blocks are looked up under the read command. A device without that block answers
    // NET_DVR_ERR_COMMAND even when the channel is valid.
    const std::vector<std::uint8_t>* block = call.st.block(device, channel, key);
    if (!block)
        return call.fail(NET_DVR_ERR_COMMAND);
    if (!buffer)
        return call.fail(NET_DVR_ERR_PARAMETER);
    // The buffer must hold the whole block; a larger buffer is fine, and bytesReturned reports the
    // block size.
    if (bufferSize < block->size())
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    std::memcpy(buffer, block->data(), block->size());
    if (bytesReturned)
        *bytesReturned = static_cast<std::uint32_t>(block->size());
    return call.finish(true);
}

bool NET_DVR_SetDVRConfig(int userId, std::uint32_t command, int channel, const void* buffer,
                          std::uint32_t bufferSize)
{
    Call call("NET_DVR_SetDVRConfig", userId, command, channel);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    const std::uint32_t key = dvrReadCommand(command, true);
    if (!key)
        return call.fail(NET_DVR_ERR_COMMAND);
    if (!call.st.validChannel(device, channel))
        return call.fail(NET_DVR_ERR_CHANNEL);
    // Refusing either of the pair refuses the write. For example, refusing the camera-parameter
    // read command also blocks its write.
    if (call.refused(device, command) || call.refused(device, key))
        return call.fail(NET_DVR_ERR_REFUSED);
    std::vector<std::uint8_t>* block = call.st.block(device, channel, key);
    if (!block)
        return call.fail(NET_DVR_ERR_COMMAND);
    if (!buffer)
        return call.fail(NET_DVR_ERR_PARAMETER);
    // A write must match the block exactly twice: the buffer size must equal the block size, and
    // so must the size word in its first four bytes. The held block is then replaced as a whole.
    if (bufferSize != block->size())
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    if (u32At(buffer, 0) != block->size())
        return call.fail(NET_DVR_ERR_PARAMETER);
    std::memcpy(block->data(), buffer, block->size());
    call.recordWrite(userId, device, command, channel, buffer, bufferSize);
    return call.finish(true);
}

bool NET_DVR_GetDeviceAbility(int userId, std::uint32_t abilityKind, const char* input, std::uint32_t inputSize,
                              char* output, std::uint32_t outputSize)
{
    Call call("NET_DVR_GetDeviceAbility", userId, abilityKind);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    if (abilityKind != NET_DVR_ABILITY_DEVICE)
        return call.fail(NET_DVR_ERR_COMMAND);
    if (!output)
        return call.fail(NET_DVR_ERR_PARAMETER);
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "<DeviceAbility><channels>%d</channels><thermometry>true</thermometry>"
                                "</DeviceAbility>",
                                static_cast<int>(call.st.devices[device].desc.channels.size()));
    // n is the text length without the NUL, so the output needs n + 1 bytes; with too little room,
    // nothing is written.
    if (outputSize < static_cast<std::uint32_t>(n) + 1)
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    std::memcpy(output, text, static_cast<std::size_t>(n) + 1);
    return call.finish(true);
}

bool NET_DVR_SetExceptionCallBack_V30(unsigned int message, void* window, NET_DVR_ExceptionCallback callback,
                                      void* user)
{
    Call call("NET_DVR_SetExceptionCallBack_V30");
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    // The message and window arguments are ignored. A null callback is stored as given and
    // replaces any earlier one.
    call.st.exceptionCallback = callback;
    call.st.exceptionUser = user;
    return call.finish(true);
}

bool NET_DVR_GetDeviceConfig(int userId, std::uint32_t command, std::uint32_t count, const void* condition,
                             std::uint32_t conditionSize, void* status, void* output, std::uint32_t outputSize)
{
    Call call("NET_DVR_GetDeviceConfig", userId, command);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    if (command != NET_DVR_CMD_GET_STREAM_RESOLUTION)
        return call.fail(NET_DVR_ERR_COMMAND);
    NET_DVR_STREAM_CONDITION cond;
    if (count != 1 || !condition || conditionSize != sizeof cond || !output)
        return call.fail(NET_DVR_ERR_PARAMETER);
    std::memcpy(&cond, condition, sizeof cond);
    call.rec.channel = static_cast<int>(cond.channel);
    // The condition must give its own size and a stream-info size of 72; anything else is a
    // parameter error.
    if (cond.size != sizeof cond || cond.streamInfoSize != 72)
        return call.fail(NET_DVR_ERR_PARAMETER);
    if (!call.st.validChannel(device, static_cast<int>(cond.channel)))
        return call.fail(NET_DVR_ERR_CHANNEL);
    if (call.refused(device, command))
        return call.fail(NET_DVR_ERR_REFUSED);
    NET_DVR_STREAM_RESOLUTION answer;
    if (outputSize < sizeof answer)
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    const int code = call.st.channelSpec(device, static_cast<int>(cond.channel))->resolution;
    std::memset(&answer, 0, sizeof answer);
    answer.size = sizeof answer;
    // Codes up to 254 fit the byte field. Larger codes set it to 255 and carry the real value in
    // resolutionExtended. For example, code 76 gives 76 and 0, while code 300 gives 255 and 300.
    answer.resolution = code > 254 ? 255 : static_cast<std::uint8_t>(code);
    answer.resolutionExtended = code > 254 ? code : 0;
    std::memcpy(output, &answer, sizeof answer);
    // The optional status word is set to 0 for the single answered entry.
    if (status) {
        const std::uint32_t ok = 0;
        std::memcpy(status, &ok, 4);
    }
    return call.finish(true);
}

int NET_DVR_RealPlay_V40(int userId, const NET_DVR_PREVIEW_RECORD* preview, NET_DVR_RealDataCallback callback,
                         void* user)
{
    Call call("NET_DVR_RealPlay_V40", userId);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.failHandle(error);
    if (!preview || !callback || !allZero(preview->reserved, sizeof preview->reserved))
        return call.failHandle(NET_DVR_ERR_PARAMETER);
    const int channel = preview->channel;
    call.rec.channel = channel;
    if (!call.st.validChannel(device, channel))
        return call.failHandle(NET_DVR_ERR_CHANNEL);
    // Command number 0 stands for real play in the refused set, as setCommandRefused describes.
    if (call.refused(device, 0))
        return call.failHandle(NET_DVR_ERR_REFUSED);

    const int handle = call.st.nextStreamHandle++;
    Stream s;
    s.userId = userId;
    s.device = device;
    s.channel = channel;
    s.callback = callback;
    s.user = user;
    s.live = true;
    call.st.streams[handle] = s;
    Device& d = call.st.devices[device];
    // The streamError11 fault is armed again on each new stream, resetting the channel's refusal
    // counter; channels are counted from 1, so their slot is channel - 1.
    if (d.desc.faults.streamError11 > 0) {
        d.refuseBlocks[channel - 1] = d.desc.faults.streamError11;
        d.refuseError[channel - 1] = PLAYM4_ERR_BUFFER_FULL;
    }
    const ChannelSpec& desc = *call.st.channelSpec(device, channel);
    // The header is built and captured by value while the lock is held. The handle is returned to
    // the caller before the simulation thread sends the header to the stream callback.
    std::vector<std::uint8_t> header = headerBlock(device, channel, desc.width, desc.height);
    // The header follows on the SDK's thread, as from a real device.
    call.st.postToSimThread([handle, header] { invokeStream(handle, NET_DVR_STREAM_HEADER, header); });
    return call.finishHandle(handle);
}

bool NET_DVR_StopRealPlay(int realHandle)
{
    Call call("NET_DVR_StopRealPlay");
    call.rec.handle = realHandle;
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    const auto it = call.st.streams.find(realHandle);
    if (it == call.st.streams.end() || !it->second.live)
        return call.fail(NET_DVR_ERR_HANDLE);
    // The record takes the user and channel from the stream, because the call itself only receives
    // the handle.
    call.rec.userId = it->second.userId;
    call.rec.channel = it->second.channel;
    endStream(call.lock, realHandle);
    return call.finish(true);
}

int NET_DVR_StartRemoteConfig(int userId, std::uint32_t command, const void* condition, std::uint32_t conditionSize,
                              NET_DVR_RemoteConfigCallback callback, void* user)
{
    Call call("NET_DVR_StartRemoteConfig", userId, command);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.failHandle(error);
    // Only real-time thermometry can be subscribed. The new subscription gets nothing until
    // deliverThermometry or a similar hook sends results.
    if (command != NET_DVR_GET_REALTIME_THERMOMETRY)
        return call.failHandle(NET_DVR_ERR_COMMAND);
    NET_DVR_THERMOMETRY_CONDITION cond;
    if (!condition || conditionSize != sizeof cond || !callback)
        return call.failHandle(NET_DVR_ERR_PARAMETER);
    std::memcpy(&cond, condition, sizeof cond);
    call.rec.channel = static_cast<int>(cond.channel);
    if (cond.size != sizeof cond)
        return call.failHandle(NET_DVR_ERR_PARAMETER);
    if (!call.st.validChannel(device, static_cast<int>(cond.channel)))
        return call.failHandle(NET_DVR_ERR_CHANNEL);
    if (call.refused(device, command))
        return call.failHandle(NET_DVR_ERR_REFUSED);
    const int handle = call.st.nextSubscriptionHandle++;
    Subscription s;
    s.userId = userId;
    s.device = device;
    s.channel = static_cast<int>(cond.channel);
    s.callback = callback;
    s.user = user;
    s.live = true;
    call.st.subscriptions[handle] = s;
    return call.finishHandle(handle);
}

bool NET_DVR_StopRemoteConfig(int handle)
{
    Call call("NET_DVR_StopRemoteConfig");
    call.rec.handle = handle;
    if (!call.st.initialised)
        return call.fail(NET_DVR_ERR_NOT_INITIALISED);
    const auto it = call.st.subscriptions.find(handle);
    if (it == call.st.subscriptions.end() || !it->second.live)
        return call.fail(NET_DVR_ERR_HANDLE);
    call.rec.userId = it->second.userId;
    call.rec.channel = it->second.channel;
    endSubscription(call.lock, handle);
    return call.finish(true);
}

namespace {

// Checks the descriptor and the condition of a standard-config call; returns the
// channel (0 with the error set when they do not fit the command).
int stdChannel(Call& call, int device, std::uint32_t command, const NET_DVR_STD_CONFIG* config,
               std::uint32_t* error)
{
    *error = NET_DVR_ERR_PARAMETER;
    // The error starts as NET_DVR_ERR_PARAMETER and is narrowed to a channel or command error
    // below. Because valid channels start at 1, a returned 0 means failure.
    if (!config || !allZero(config->reserved, sizeof config->reserved) || !config->condBuffer)
        return 0;
    int channel = 0;
    // Rule-table commands carry a thermometry condition that must name preset 1; the other
    // commands carry just a four-byte channel number.
    if (command == NET_DVR_CMD_GET_THERMOMETRY_RULES || command == NET_DVR_CMD_SET_THERMOMETRY_RULES) {
        NET_DVR_THERMOMETRY_CONDITION cond;
        if (config->condSize != sizeof cond)
            return 0;
        std::memcpy(&cond, config->condBuffer, sizeof cond);
        if (cond.size != sizeof cond || cond.presetNo != 1)
            return 0;
        channel = static_cast<int>(cond.channel);
    } else {
        if (config->condSize != 4)
            return 0;
        channel = static_cast<int>(u32At(config->condBuffer, 0));
    }
    call.rec.channel = channel;
    if (!call.st.validChannel(device, channel)) {
        *error = NET_DVR_ERR_CHANNEL;
        return 0;
    }
    // Standard-config thermometry is only answered on thermal channels; a visible channel gets
    // NET_DVR_ERR_COMMAND.
    if (call.st.channelSpec(device, channel)->kind != ChannelKind::Thermal) {
        *error = NET_DVR_ERR_COMMAND;
        return 0;
    }
    return channel;
}

}  // namespace

bool NET_DVR_GetSTDConfig(int userId, std::uint32_t command, NET_DVR_STD_CONFIG* config)
{
    Call call("NET_DVR_GetSTDConfig", userId, command);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    if (command != NET_DVR_CMD_GET_THERMOMETRY_BASIC && command != NET_DVR_CMD_GET_THERMOMETRY_RULES)
        return call.fail(NET_DVR_ERR_COMMAND);
    const int channel = stdChannel(call, device, command, config, &error);
    if (!channel)
        return call.fail(error);
    // A refused command still writes a status text, so callers can read why the call failed.
    if (call.refused(device, command)) {
        writeStatus(config, "statusCode=4 refused");
        return call.fail(NET_DVR_ERR_REFUSED);
    }
    const std::vector<std::uint8_t>* block = call.st.block(device, channel, command);
    if (!config->outBuffer)
        return call.fail(NET_DVR_ERR_PARAMETER);
    // The output buffer may be larger than the block, but the whole block is copied.
    if (config->outSize < block->size())
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    std::memcpy(config->outBuffer, block->data(), block->size());
    writeStatus(config, "statusCode=1 OK");
    return call.finish(true);
}

bool NET_DVR_SetSTDConfig(int userId, std::uint32_t command, NET_DVR_STD_CONFIG* config)
{
    Call call("NET_DVR_SetSTDConfig", userId, command);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    std::uint32_t key = 0;
    // The mode command is stored under itself; the basic and rule-table writes are stored under
    // their read commands, so a GetSTDConfig read returns what was written.
    if (command == NET_DVR_CMD_SET_THERMOMETRY_MODE)
        key = NET_DVR_CMD_SET_THERMOMETRY_MODE;
    else if (command == NET_DVR_CMD_SET_THERMOMETRY_BASIC)
        key = NET_DVR_CMD_GET_THERMOMETRY_BASIC;
    else if (command == NET_DVR_CMD_SET_THERMOMETRY_RULES)
        key = NET_DVR_CMD_GET_THERMOMETRY_RULES;
    else
        return call.fail(NET_DVR_ERR_COMMAND);
    const int channel = stdChannel(call, device, command, config, &error);
    if (!channel)
        return call.fail(error);
    if (call.refused(device, command) || call.refused(device, key)) {
        writeStatus(config, "statusCode=4 refused");
        return call.fail(NET_DVR_ERR_REFUSED);
    }
    std::vector<std::uint8_t>* block = call.st.block(device, channel, key);
    if (!config->inBuffer)
        return call.fail(NET_DVR_ERR_PARAMETER);
    // The input must be exactly the block's size, and its first u32 must repeat that size.
    if (config->inSize != block->size())
        return call.fail(NET_DVR_ERR_BUFFER_SIZE);
    const auto* in = static_cast<const std::uint8_t*>(config->inBuffer);
    if (u32At(in, 0) != block->size())
        return call.fail(NET_DVR_ERR_PARAMETER);
    // The mode byte at offset 4 may be 0 or 1 only.
    if (command == NET_DVR_CMD_SET_THERMOMETRY_MODE && in[4] > 1)
        return call.fail(NET_DVR_ERR_CONFIG_VALUE);
    if (command == NET_DVR_CMD_SET_THERMOMETRY_BASIC && in[7] > 2)
        return call.fail(NET_DVR_ERR_CONFIG_VALUE);  // the thermal gain has three steps
    if (command == NET_DVR_CMD_SET_THERMOMETRY_RULES) {
        NET_DVR_THERMOMETRY_RULE_TABLE t;
        std::memcpy(&t, in, sizeof t);
        if (!validRuleTable(t))
            return call.fail(NET_DVR_ERR_CONFIG_VALUE);
    }
    // Only after every check passes is the block replaced; the write is then recorded together
    // with its condition bytes.
    std::memcpy(block->data(), in, block->size());
    call.recordWrite(userId, device, command, channel, in, block->size(), config->condBuffer, config->condSize);
    writeStatus(config, "statusCode=1 OK");
    return call.finish(true);
}

bool NET_DVR_FocusOnePush(int userId, int channel)
{
    // Checks only the login and channel, recording command 0; the device's state does not change.
    Call call("NET_DVR_FocusOnePush", userId, 0, channel);
    std::uint32_t error = 0;
    const int device = call.device(userId, &error);
    if (device < 0)
        return call.fail(error);
    if (!call.st.validChannel(device, channel))
        return call.fail(NET_DVR_ERR_CHANNEL);
    return call.finish(true);
}
