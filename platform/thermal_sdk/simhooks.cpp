// The test hooks of thermal_sdk_sim.h.

#include "thermal_sdk_sim.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simstate.h"

namespace thermal_sdk_sim {

using namespace detail;

namespace {

// Upper bound on every wait for decoding. After it elapses, settle and flush return with whatever
// state has been reached.
constexpr auto kDisplayWait = std::chrono::seconds(20);

// Runs `work` with the callbacks on the simulation thread or on this one.
template <typename R, typename F>
R deliver(Delivery delivery, F work)
{
    // With CallerThread, waits until the simulation thread is idle and then runs work unlocked on
    // the calling thread. The callbacks can then reenter the SDK functions, which take the same
    // mutex. Otherwise work runs through runOnSimThread, and its result is copied out.
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    if (delivery == Delivery::CallerThread) {
        st.waitSimIdle(lock);  // the stream header posted at the start goes first
        lock.unlock();
        return work();
    }
    R result{};
    st.runOnSimThread(lock, [&] { result = work(); });
    return result;
}

// Device index of `address` (lock held); reads the configuration when needed.
int deviceOf(State& st, const std::string& address)
{
    // Callers treat a negative index as an unknown address and give up.
    st.ensureConfigLoaded();
    return st.deviceIndex(address);
}

// streams is the number of callbacks made and accepted the number of blocks queued. The wait
// covers only tickets taken while their port was playing. Example: three tickets, two on a playing
// port and shown and one on a stopped port, give accepted 3 and displayed 2 without waiting for
// the third.
DeliveryResult settle(const Delivered& d)
{
    DeliveryResult r;
    r.streams = d.callbacks;
    r.accepted = static_cast<int>(d.tickets.size());
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    st.changed.wait_for(lock, kDisplayWait, [&] {
        for (const auto& t : d.tickets)
            if (t->playing && t->state == 0)
                return false;
        return true;
    });
    for (const auto& t : d.tickets)
        if (t->state == 1)
            ++r.displayed;
    return r;
}

std::vector<int> liveStreamHandles(State& st, int device, int channel)
{
    // Called with the lock held. The handles are delivered only after it is released.
    std::vector<int> handles;
    for (const auto& s : st.streams)
        if (s.second.live && s.second.device == device && s.second.channel == channel)
            handles.push_back(s.first);
    return handles;
}

std::vector<int> liveSubscriptionHandles(State& st, int device, int channel)
{
    std::vector<int> handles;
    for (const auto& s : st.subscriptions)
        if (s.second.live && s.second.device == device && s.second.channel == channel)
            handles.push_back(s.first);
    return handles;
}

// Handles are copied under the lock, and the lock is released before deliver, because deliver
// locks the same non-recursive mutex. Returns the summed result of invokeSubscription. An unknown
// or unreachable device gives 0.
int subscriptionCallbacks(const std::string& address, int channel, std::uint32_t type,
                          const std::vector<std::uint8_t>& bytes, Delivery delivery)
{
    std::vector<int> handles;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        const int device = deviceOf(st, address);
        if (device < 0 || !st.devices[device].reachable)
            return 0;
        handles = liveSubscriptionHandles(st, device, channel);
    }
    return deliver<int>(delivery, [&] {
        int calls = 0;
        for (int h : handles)
            calls += invokeSubscription(h, type, bytes);
        return calls;
    });
}

// Maps each listed SET command to its GET counterpart, so both name one stored block. Any other
// command maps to itself.
std::uint32_t blockKey(std::uint32_t command)
{
    switch (command) {
    case NET_DVR_CMD_SET_CAMERA_PARAMS:
        return NET_DVR_CMD_GET_CAMERA_PARAMS;
    case NET_DVR_CMD_SET_CONFIG_3306:
        return NET_DVR_CMD_GET_CONFIG_3305;
    case NET_DVR_CMD_SET_CONFIG_1003:
        return NET_DVR_CMD_GET_CONFIG_1002;
    case NET_DVR_CMD_SET_THERMOMETRY_BASIC:
        return NET_DVR_CMD_GET_THERMOMETRY_BASIC;
    case NET_DVR_CMD_SET_THERMOMETRY_RULES:
        return NET_DVR_CMD_GET_THERMOMETRY_RULES;
    default:
        return command;
    }
}

}  // namespace

bool loadConfigText(const std::string& json, std::string* error)
{
    Config c;
    std::string reason;
    const bool ok = parseConfig(json, &c, &reason);
    // On a parse failure, an empty configuration with one local address is applied instead. The
    // function still returns false with the parser's reason.
    if (!ok) {
        c = Config();
        c.localAddresses.push_back("192.168.1.10");
    }
    State& st = State::instance();
    // The running state is shut down before the lock is taken here and the new configuration
    // applied.
    st.shutdown(true);
    std::lock_guard<std::mutex> lock(st.mutex);
    st.applyConfig(c);
    if (error)
        *error = reason;
    return ok;
}

bool loadConfigFile(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    // An unreadable file still resets to the configuration parsed from "{}". The error text then
    // names the path instead of a parse reason.
    if (!in) {
        loadConfigText("{}");
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return loadConfigText(text.str(), error);
}

void reset()
{
    State::instance().shutdown(true);
}

void flush()
{
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    // Pending simulation work runs first. Then waits until every playing port has an empty queue
    // and no block in flight. Ports that are not playing are ignored even if they hold blocks.
    st.waitSimIdle(lock);
    st.changed.wait_for(lock, kDisplayWait, [&] {
        for (const auto& p : st.ports)
            if (p && p->playing && (!p->queue.empty() || p->decoding))
                return false;
        return true;
    });
}

bool isInitialised()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.initialised;
}

std::size_t yv12Size(int width, int height)
{
    // Chroma sizes round down for odd dimensions. Example: 5x3 gives 15 + 2*2*1 = 19 bytes.
    if (width < 2 || height < 2)
        return 0;
    return static_cast<std::size_t>(width) * height
           + 2 * static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2);
}

std::vector<std::uint8_t> generateFrame(const FrameSpec& desc, int width, int height, std::uint64_t frameNumber)
{
    const std::size_t size = yv12Size(width, height);
    if (!size)
        return {};
    std::vector<std::uint8_t> f(size);
    const std::uint8_t y0 = static_cast<std::uint8_t>(desc.y);
    // The luma pattern depends on desc.pattern. "solid" is constant. "checker" alternates y0 and
    // 255-y0 in 16x16 squares. Anything else is a diagonal ramp that moves by 8 per frame and
    // wraps at 256. Example: column 3, row 2, frame 1 gives 13.
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = f.data() + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            if (desc.pattern == "solid")
                row[c] = y0;
            else if (desc.pattern == "checker")
                row[c] = ((c / 16 + r / 16) % 2) ? static_cast<std::uint8_t>(255 - y0) : y0;
            else
                row[c] = static_cast<std::uint8_t>((c + r + 8 * frameNumber) & 0xFF);
        }
    }
    const std::size_t ySize = static_cast<std::size_t>(width) * height;
    // Each chroma plane is (width/2)*(height/2) bytes. V is filled before U, the YV12 order.
    const std::size_t cSize = (size - ySize) / 2;
    std::memset(f.data() + ySize, desc.v, cSize);
    std::memset(f.data() + ySize + cSize, desc.u, cSize);
    return f;
}

DeliveryResult deliverFrame(const std::string& address, int channel, Delivery delivery)
{
    // Sends an empty picture. The overload below accepts empty for any channel size.
    return deliverFrame(address, channel, std::vector<std::uint8_t>(), delivery);
}

DeliveryResult deliverFrame(const std::string& address, int channel, const std::vector<std::uint8_t>& yv12,
                            Delivery delivery)
{
    int device = -1;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        device = deviceOf(st, address);
        const ChannelSpec* desc = st.channelSpec(device, channel);
        if (!desc)
            return {};
        // A supplied picture must match the channel's dimensions exactly; otherwise nothing is
        // sent and an empty result is returned.
        if (!yv12.empty() && yv12.size() != yv12Size(desc->width, desc->height))
            return {};
    }
    // The device index found under the lock is used after the lock is released, on whichever
    // thread deliver chooses.
    const Delivered d = deliver<Delivered>(delivery, [&] { return sendFrame(device, channel, yv12); });
    return settle(d);
}

int deliverStreamHeader(const std::string& address, int channel, Delivery delivery)
{
    std::vector<int> handles;
    std::vector<std::uint8_t> header;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        const int device = deviceOf(st, address);
        const ChannelSpec* desc = st.channelSpec(device, channel);
        if (!desc || !st.devices[device].reachable)
            return 0;
        handles = liveStreamHandles(st, device, channel);
        // The header block is built under the lock from the channel's configured size. Unknown or
        // unreachable channels return 0 callbacks.
        header = headerBlock(device, channel, desc->width, desc->height);
    }
    return deliver<int>(delivery, [&] {
        int calls = 0;
        for (int h : handles)
            calls += invokeStream(h, NET_DVR_STREAM_HEADER, header).callbacks;
        return calls;
    });
}

DeliveryResult deliverStreamBytes(const std::string& address, int channel, std::uint32_t dataType,
                                  const std::vector<std::uint8_t>& bytes, Delivery delivery)
{
    std::vector<int> handles;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        const int device = deviceOf(st, address);
        if (!st.validChannel(device, channel) || !st.devices[device].reachable)
            return {};
        handles = liveStreamHandles(st, device, channel);
    }
    const Delivered d = deliver<Delivered>(delivery, [&] {
        Delivered all;
        // Callback counts and tickets from every live stream on the channel are merged, so settle
        // waits on all of them together.
        for (int h : handles) {
            Delivered one = invokeStream(h, dataType, bytes);
            all.callbacks += one.callbacks;
            all.tickets.insert(all.tickets.end(), one.tickets.begin(), one.tickets.end());
        }
        return all;
    });
    return settle(d);
}

std::uint64_t framesSent(const std::string& address, int channel)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    // Channels are 1-based here, so channel 1 reads slot 0. An invalid channel gives 0.
    return st.validChannel(device, channel) ? st.devices[device].framesSent[channel - 1] : 0;
}

void setRuleResult(const std::string& address, int ruleId, const RuleResult& result)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    if (device >= 0)
        st.devices[device].desc.results[ruleId] = result;
}

int deliverThermometry(const std::string& address, int channel, Delivery delivery)
{
    int device = -1;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        device = deviceOf(st, address);
        if (device < 0)
            return 0;
    }
    // Only the device is checked here; the channel is passed on unchanged.
    return deliver<int>(delivery, [&] { return sendThermometry(device, channel); });
}

int deliverThermometryRecord(const std::string& address, int channel, const NET_DVR_THERMOMETRY_RESULT& record,
                             Delivery delivery)
{
    // The record is copied byte for byte and delivered to subscriptions as the data callback type.
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return subscriptionCallbacks(address, channel, NET_SDK_CALLBACK_TYPE_DATA, bytes, delivery);
}

int deliverThermometryBytes(const std::string& address, int channel, std::uint32_t callbackType,
                            const std::vector<std::uint8_t>& bytes, Delivery delivery)
{
    return subscriptionCallbacks(address, channel, callbackType, bytes, delivery);
}

std::uint32_t resultTimeWord()
{
    // Packs fields at bit offsets 0, 6, 12, 17, 22 and 26, holding 9, 8, 7, 6, 5 and 24.
    return 9u | (8u << 6) | (7u << 12) | (6u << 17) | (5u << 22) | (24u << 26);
}

int raiseException(const std::string& address, std::uint32_t type, Delivery delivery)
{
    std::vector<std::pair<int, int>> logins;
    {
        State& st = State::instance();
        std::lock_guard<std::mutex> lock(st.mutex);
        const int device = deviceOf(st, address);
        if (device < 0)
            return 0;
        // Each live login on the device is paired with the first live stream it owns in st.streams
        // iteration order, or -1 if it has none. The result is one callback per login.
        for (const auto& s : st.sessions) {
            if (!s.second.live || s.second.device != device)
                continue;
            int handle = -1;
            for (const auto& r : st.streams)
                if (r.second.live && r.second.userId == s.first) {
                    handle = r.first;
                    break;
                }
            logins.push_back({s.first, handle});
        }
    }
    return deliver<int>(delivery, [&] {
        int calls = 0;
        for (const auto& l : logins)
            calls += invokeException(l.first, type, l.second);
        return calls;
    });
}

bool raiseExceptionForLogin(int userId, std::uint32_t type, int handle, Delivery delivery)
{
    // True only when exactly one callback ran.
    return deliver<int>(delivery, [&] { return invokeException(userId, type, handle); }) == 1;
}

void* exceptionContext()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Returns the stored user pointer only while an exception callback is registered; otherwise
    // nullptr.
    return st.exceptionCallback ? st.exceptionUser : nullptr;
}

void setLoginRefused(const std::string& address, bool refused)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    if (device >= 0)
        st.devices[device].loginRefused = refused;
}

void setReachable(const std::string& address, bool reachable)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    if (device >= 0)
        st.devices[device].reachable = reachable;
}

void refuseStreamInput(const std::string& address, int channel, int blocks, std::uint32_t error)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    if (!st.validChannel(device, channel))
        return;
    // A negative count is stored as 0, which turns refusal off. PlayM4_InputData decrements the
    // count once per refused block.
    st.devices[device].refuseBlocks[channel - 1] = blocks < 0 ? 0 : blocks;
    st.devices[device].refuseError[channel - 1] = error;
}

void setCommandRefused(const std::string& address, std::uint32_t command, bool refused)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    if (device < 0)
        return;
    const std::uint32_t key = blockKey(command);
    // Refusing a SET command also refuses its GET key. Refusing a GET command touches only itself,
    // because its key is itself. Clearing follows the same rule.
    for (std::uint32_t c : {command, key}) {
        if (refused)
            st.devices[device].refusedCommands.insert(c);
        else
            st.devices[device].refusedCommands.erase(c);
    }
}

void setLocalAddresses(const std::vector<std::string>& addresses)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.ensureConfigLoaded();
    st.config.localAddresses.clear();
    // Empty addresses, addresses not strictly shorter than NET_DVR_LOCAL_IP_TEXT, and any past
    // NET_DVR_LOCAL_IP_COUNT entries are dropped without error.
    for (const std::string& a : addresses)
        if (!a.empty() && a.size() < static_cast<std::size_t>(NET_DVR_LOCAL_IP_TEXT)
            && st.config.localAddresses.size() < static_cast<std::size_t>(NET_DVR_LOCAL_IP_COUNT))
            st.config.localAddresses.push_back(a);
}

void setLocalAddressFailure(bool fails)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.ensureConfigLoaded();
    st.config.localAddressFailure = fails;
}

std::vector<ConfigWrite> configWrites(const std::string& address)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    // An empty address returns every recorded write.
    if (address.empty())
        return st.writes;
    std::vector<ConfigWrite> out;
    for (const ConfigWrite& w : st.writes)
        if (w.address == address)
            out.push_back(w);
    return out;
}

std::vector<CallRecord> calls()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.callRecords;
}

std::vector<std::string> callNames()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::vector<std::string> names;
    for (const CallRecord& c : st.callRecords)
        names.push_back(c.function);
    return names;
}

void clearRecords()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Only the call records and config writes are cleared; ports, sessions and devices stay as
    // they are.
    st.callRecords.clear();
    st.writes.clear();
}

std::vector<std::uint8_t> currentConfig(const std::string& address, int channel, std::uint32_t command)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    // SET and GET commands read the same block through blockKey. A missing block yields an empty
    // vector.
    const std::vector<std::uint8_t>* b = st.block(deviceOf(st, address), channel, blockKey(command));
    return b ? *b : std::vector<std::uint8_t>();
}

bool setConfig(const std::string& address, int channel, std::uint32_t command, const std::vector<std::uint8_t>& bytes)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::vector<std::uint8_t>* b = st.block(deviceOf(st, address), channel, blockKey(command));
    // Only an existing block of the same size can be replaced; a new block is never created.
    if (!b || b->size() != bytes.size())
        return false;
    *b = bytes;
    return true;
}

int liveLogins(const std::string& address)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    int n = 0;
    for (const auto& s : st.sessions)
        n += s.second.live && s.second.device == device ? 1 : 0;
    // The loop runs before the device check, but an unknown address still returns 0.
    return device < 0 ? 0 : n;
}

int liveStreams(const std::string& address, int channel)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    return device < 0 ? 0 : static_cast<int>(liveStreamHandles(st, device, channel).size());
}

int liveSubscriptions(const std::string& address, int channel)
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    const int device = deviceOf(st, address);
    return device < 0 ? 0 : static_cast<int>(liveSubscriptionHandles(st, device, channel).size());
}

int takenPlayerPorts()
{
    State& st = State::instance();
    std::lock_guard<std::mutex> lock(st.mutex);
    int n = 0;
    // Counts slots holding a taken Port, matching the test PlayerCall uses.
    for (const auto& p : st.ports)
        n += p && p->taken ? 1 : 0;
    return n;
}

}  // namespace thermal_sdk_sim
