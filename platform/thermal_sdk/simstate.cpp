/*
 * Simulates networked thermal cameras and their SDK state so client code can run against fake
 * devices. A JSON configuration, read from the path in IRVANTA_SIM_CONFIG or given directly, is
 * checked by parseConfig and turned by State::applyConfig into per-device state with canned
 * configuration blocks. A single State instance, guarded by one mutex and its condition variable,
 * holds sessions, streams, subscriptions and player ports. A background sim thread runs queued
 * tasks and, on each device's timers, pushes generated frames and thermometry records to the
 * registered callbacks. Every callback runs with the mutex released, and a busy count keeps its
 * entry alive until it returns.
 */
#include "simstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcThermalSim, "quarnel.thermal_sdk")

namespace thermal_sdk_sim::detail {

namespace {

// Holds the last error per thread, so NET_DVR_GetLastError only reports failures raised on the
// calling thread.
thread_local std::uint32_t tNetError = NET_DVR_ERR_NONE;

// Blocks taken by the player while a stream callback of a hook runs on this thread.
struct TicketSink {
    // Null except while invokeStream runs a stream callback on this thread; there it points at
    // that call's Delivered::tickets.
    std::vector<std::shared_ptr<Ticket>>* tickets = nullptr;
};
thread_local TicketSink tSink;

// Handles whose callbacks run on this thread (a stop from inside must not wait for itself).
thread_local std::vector<int> tStreamCallbacks;
// Each entry is a handle whose callback is on this thread's stack; endStream and endSubscription
// count them so they don't wait on their own call.
thread_local std::vector<int> tSubscriptionCallbacks;

// Upper bound, in pixels, for a configured channel width or height.
constexpr int kMaxSide = 8192;
// Upper bound for a device's fps; at 100 fps the frame timer in runDueWork is 1000 / 100 = 10 ms.
constexpr int kMaxFps = 100;
// A nonzero thermometry interval below this is raised to it, so an interval of 3 ms becomes 10 ms.
constexpr int kMinIntervalMs = 10;
// Cap on stored call records; record() drops the oldest half once it is reached.
constexpr std::size_t kMaxRecords = 200000;

// Maps a resolution code to its width and height; codes missing here leave the caller's defaults
// in place.
const std::map<int, std::pair<int, int>>& resolutionTable()
{
    static const std::map<int, std::pair<int, int>> table = {
        {1, {352, 288}},    {3, {704, 576}},    {12, {384, 288}},  {16, {640, 480}},   {17, {1600, 1200}},
        {18, {800, 600}},   {19, {1280, 720}},  {20, {1280, 960}}, {76, {640, 512}},   {98, {2688, 1520}},
    };
    return table;
}

// Writes v in host byte order; b must hold at least offset + 4 bytes.
void putU32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v)
{
    std::memcpy(b.data() + offset, &v, 4);
}

// Returns a zeroed block whose first four bytes carry its own length, so sizedBlock(16) yields 16
// bytes starting with the value 16.
std::vector<std::uint8_t> sizedBlock(std::uint32_t size)
{
    std::vector<std::uint8_t> b(size, 0);
    putU32(b, 0, size);
    return b;
}

// Builds a disabled rule; ruleId is 1-based, so slot 0 gets id 1, and the point sits at the frame
// centre in 0..1 coordinates.
NET_DVR_THERMOMETRY_RULE defaultRule(int index)
{
    NET_DVR_THERMOMETRY_RULE r;
    std::memset(&r, 0, sizeof r);
    r.ruleId = static_cast<std::uint8_t>(index + 1);
    r.emissivity = 0.96f;
    r.fixed8 = 2;
    r.reflectedTemperature = 20.0f;
    r.fixed48 = 255;
    r.point = {0.5f, 0.5f};
    return r;
}

// Builds the rule table returned for the thermometry-rules read. Every slot starts as a disabled
// default. Each storedRules index, already range-checked by parseConfig, is then enabled as a
// small square region named after its 1-based id.
std::vector<std::uint8_t> initialRuleTable(const std::vector<int>& storedRules)
{
    NET_DVR_THERMOMETRY_RULE_TABLE t;
    std::memset(&t, 0, sizeof t);
    t.size = sizeof t;
    t.presetNo = 1;
    for (int i = 0; i < NET_DVR_RULE_COUNT; ++i)
        t.rules[i] = defaultRule(i);
    for (int index : storedRules) {
        // Indexes are 0-based slots; a duplicated index just rewrites the same slot.
        NET_DVR_THERMOMETRY_RULE& r = t.rules[index];
        r.enabled = 1;
        r.ruleType = 1;
        r.reflectionEnabled = 1;
        std::snprintf(r.name, sizeof r.name, "OLD:%d", index + 1);
        r.regionPointCount = 4;
        r.regionPoints[0] = {0.1f, 0.1f};
        r.regionPoints[1] = {0.2f, 0.1f};
        r.regionPoints[2] = {0.2f, 0.2f};
        r.regionPoints[3] = {0.1f, 0.2f};
    }
    std::vector<std::uint8_t> b(sizeof t);
    std::memcpy(b.data(), &t, sizeof t);
    return b;
}

// Builds the device-information block. The serial is copied up to NET_DVR_SERIAL_LENGTH bytes and
// is left without a terminator when it fills the field. The channel count is at most 2 after
// parsing.
std::vector<std::uint8_t> deviceConfigBlock(const DeviceSpec& desc)
{
    NET_DVR_DEVICE_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.size = sizeof c;
    std::snprintf(c.deviceName, sizeof c.deviceName, "%s", "IRV-SIM");
    std::memcpy(c.serialNumber, desc.serial.data(), std::min<std::size_t>(desc.serial.size(), NET_DVR_SERIAL_LENGTH));
    c.channelCount = static_cast<std::uint8_t>(desc.channels.size());
    std::vector<std::uint8_t> b(sizeof c);
    std::memcpy(b.data(), &c, sizeof c);
    return b;
}

// --- configuration parsing -------------------------------------------------------

struct Reader {
    // May be null; the message is then dropped, but ok still goes false.
    std::string* error;
    bool ok = true;

    // Only the first failure is written to *error, so the message names the earliest problem.
    // Always returns false, which lets callers write return rd.fail(...).
    bool fail(const std::string& what)
    {
        if (ok && error)
            *error = what;
        ok = false;
        return false;
    }

    // Returns fallback when the key is absent or invalid. Only JSON numbers with no fraction
    // inside [lo, hi] pass, so 2.5, "5" and true all fail.
    int integer(const QJsonObject& o, const char* key, int fallback, int lo, int hi, const std::string& where)
    {
        if (!o.contains(key))
            return fallback;
        const QJsonValue v = o.value(key);
        const double d = v.toDouble(-1e300);
        if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) {
            fail(where + ": \"" + key + "\" must be a whole number from " + std::to_string(lo) + " to "
                 + std::to_string(hi));
            return fallback;
        }
        return static_cast<int>(d);
    }

    // Accepts only JSON true or false; other types fail and yield the fallback.
    bool boolean(const QJsonObject& o, const char* key, bool fallback, const std::string& where)
    {
        if (!o.contains(key))
            return fallback;
        if (!o.value(key).isBool()) {
            fail(where + ": \"" + key + "\" must be true or false");
            return fallback;
        }
        return o.value(key).toBool();
    }

    // Accepts any JSON number and narrows it to float; other types fail.
    float number(const QJsonObject& o, const char* key, float fallback, const std::string& where)
    {
        if (!o.contains(key))
            return fallback;
        if (!o.value(key).isDouble()) {
            fail(where + ": \"" + key + "\" must be a number");
            return fallback;
        }
        return static_cast<float>(o.value(key).toDouble());
    }

    // maxBytes counts UTF-8 bytes after conversion. A string holding a NUL byte is rejected, since
    // it would be cut short wherever the value is copied as a C string.
    std::string text(const QJsonObject& o, const char* key, const std::string& fallback, std::size_t maxBytes,
                     const std::string& where)
    {
        if (!o.contains(key))
            return fallback;
        if (!o.value(key).isString()) {
            fail(where + ": \"" + key + "\" must be a text");
            return fallback;
        }
        const std::string s = o.value(key).toString().toStdString();
        if (s.size() > maxBytes || s.find('\0') != std::string::npos) {
            fail(where + ": \"" + key + "\" is longer than " + std::to_string(maxBytes) + " bytes");
            return fallback;
        }
        return s;
    }

    // Fills a RuleResult from min, avg, max and diff, keeping base for any absent key. point falls
    // back to the new average when avg is present and to base.point otherwise, so {"avg": 30} sets
    // both average and point to 30.
    RuleResult result(const QJsonObject& o, const RuleResult& base, const std::string& where)
    {
        RuleResult r = base;
        r.minimum = number(o, "min", base.minimum, where);
        r.average = number(o, "avg", base.average, where);
        r.maximum = number(o, "max", base.maximum, where);
        r.difference = number(o, "diff", base.difference, where);
        r.point = number(o, "point", o.contains("avg") ? r.average : base.point, where);
        return r;
    }
};

// Accepts either a bare kind string or an object. It fills ch in place and reports failure through
// rd.ok as well as the return value.
bool parseChannel(Reader& rd, const QJsonValue& v, const std::string& where, ChannelSpec* ch)
{
    QJsonObject o;
    if (v.isString())
        o.insert("kind", v.toString());
    else if (v.isObject())
        o = v.toObject();
    else
        return rd.fail(where + ": a channel is \"thermal\", \"visible\" or an object");
    const std::string kind = rd.text(o, "kind", "thermal", 16, where);
    if (kind == "thermal")
        ch->kind = ChannelKind::Thermal;
    else if (kind == "visible")
        ch->kind = ChannelKind::Visible;
    else
        return rd.fail(where + ": \"kind\" must be \"thermal\" or \"visible\"");
    // Defaults to code 76 for thermal and 19 for visible. Any code is accepted, and an unknown one
    // leaves the 1920x1080 defaults below, which width and height may still override.
    ch->resolution = rd.integer(o, "resolution", ch->kind == ChannelKind::Thermal ? 76 : 19, 0, 1 << 30, where);
    int w = 1920;
    int h = 1080;
    resolutionSize(ch->resolution, &w, &h);
    ch->width = rd.integer(o, "width", w, 2, kMaxSide, where);
    ch->height = rd.integer(o, "height", h, 2, kMaxSide, where);
    // Set before the frame object is read, so an explicit v or u in the configuration still wins.
    if (ch->kind == ChannelKind::Visible)
        ch->frame.v = 160, ch->frame.u = 96;  // a tinted picture tells the channels apart
    if (o.contains("frame")) {
        if (!o.value("frame").isObject())
            return rd.fail(where + ": \"frame\" must be an object");
        const QJsonObject f = o.value("frame").toObject();
        ch->frame.pattern = rd.text(f, "pattern", "gradient", 16, where);
        if (ch->frame.pattern != "gradient" && ch->frame.pattern != "solid" && ch->frame.pattern != "checker")
            return rd.fail(where + ": \"pattern\" must be \"gradient\", \"solid\" or \"checker\"");
        ch->frame.y = rd.integer(f, "y", ch->frame.y, 0, 255, where);
        ch->frame.v = rd.integer(f, "v", ch->frame.v, 0, 255, where);
        ch->frame.u = rd.integer(f, "u", ch->frame.u, 0, 255, where);
    }
    return rd.ok;
}

bool thirdField(const std::string& address, int* n)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || c > 255)
        return false;
    *n = static_cast<int>(c);
    return true;
}

}  // namespace

// Returns false and leaves *width and *height untouched for unknown codes.
bool resolutionSize(int code, int* width, int* height)
{
    const auto it = resolutionTable().find(code);
    if (it == resolutionTable().end())
        return false;
    *width = it->second.first;
    *height = it->second.second;
    return true;
}

// Validates the whole document into a local Config and only then assigns *config, so on any
// failure *config is left unchanged. error may be null, and the messages name the device and
// channel by index.
bool parseConfig(const std::string& json, Config* config, std::string* error)
{
    Reader rd{error};
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    if (pe.error != QJsonParseError::NoError)
        return rd.fail("not JSON: " + pe.errorString().toStdString() + " at " + std::to_string(pe.offset));
    if (!doc.isObject())
        return rd.fail("the configuration must be a JSON object");
    const QJsonObject root = doc.object();
    Config c;
    // The label "configuration" marks errors in top-level keys.
    c.localAddressFailure = rd.boolean(root, "localAddressFailure", false, "configuration");

    if (root.contains("devices") && !root.value("devices").isArray())
        return rd.fail("\"devices\" must be an array");
    const QJsonArray devices = root.value("devices").toArray();
    // rd.ok is checked so that a failure recorded inside a nested helper stops the walk.
    for (int i = 0; i < devices.size() && rd.ok; ++i) {
        const std::string where = "device " + std::to_string(i);
        if (!devices.at(i).isObject())
            return rd.fail(where + " must be an object");
        const QJsonObject o = devices.at(i).toObject();
        DeviceSpec d;
        d.address = rd.text(o, "address", "", 128, where);
        if (rd.ok && d.address.empty())
            return rd.fail(where + ": \"address\" is missing");
        // Addresses must be unique because deviceIndex resolves a device by address and returns
        // the first match.
        for (const DeviceSpec& other : c.devices)
            if (other.address == d.address)
                return rd.fail(where + ": address " + d.address + " is used twice");
        d.port = rd.integer(o, "port", NET_DVR_DEVICE_PORT, 1, 65535, where);
        // The default serial is numbered by position, so device 0 gets IRV-SIM-1000.
        d.serial = rd.text(o, "serial", "IRV-SIM-" + std::to_string(1000 + i), NET_DVR_SERIAL_LENGTH, where);
        d.user = rd.text(o, "user", d.user, 63, where);
        d.password = rd.text(o, "password", d.password, 63, where);
        if (o.contains("channels")) {
            // toArray yields an empty array for a non-array value, so the check below catches both
            // wrong types and empty lists.
            const QJsonArray chs = o.value("channels").toArray();
            if (!o.value("channels").isArray() || chs.isEmpty() || chs.size() > 2)
                return rd.fail(where + ": \"channels\" must list one or two channels");
            for (int k = 0; k < chs.size() && rd.ok; ++k) {
                ChannelSpec ch;
                // The return value is ignored on purpose; a failure sits in rd.ok, which ends this
                // loop and the outer one.
                parseChannel(rd, chs.at(k), where + " channel " + std::to_string(k + 1), &ch);
                d.channels.push_back(ch);
            }
        } else {
            d.channels.push_back(ChannelSpec());
        }
        // 0 turns off self-sent frames; frames then come only from explicit sendFrame calls.
        d.fps = rd.integer(o, "fps", 0, 0, kMaxFps, where);
        d.thermometryIntervalMs = rd.integer(o, "thermometryIntervalMs", 0, 0, 3600000, where);
        if (d.thermometryIntervalMs > 0 && d.thermometryIntervalMs < kMinIntervalMs)
            d.thermometryIntervalMs = kMinIntervalMs;
        // Parsed before thermometry so each per-rule entry inherits its unset fields from this
        // default, whatever the key order in the JSON.
        if (o.contains("defaultResult")) {
            if (!o.value("defaultResult").isObject())
                return rd.fail(where + ": \"defaultResult\" must be an object");
            d.defaultResult = rd.result(o.value("defaultResult").toObject(), RuleResult(), where);
        }
        if (o.contains("thermometry") && !o.value("thermometry").isArray())
            return rd.fail(where + ": \"thermometry\" must be an array");
        for (const QJsonValue& v : o.value("thermometry").toArray()) {
            if (!v.isObject())
                return rd.fail(where + ": a thermometry result must be an object");
            const QJsonObject r = v.toObject();
            if (!r.contains("ruleId"))
                return rd.fail(where + ": a thermometry result needs \"ruleId\"");
            const int id = rd.integer(r, "ruleId", 1, 1, 255, where);
            // A repeated ruleId overwrites the earlier entry.
            d.results[id] = rd.result(r, d.defaultResult, where);
        }
        if (o.contains("storedRules") && !o.value("storedRules").isArray())
            return rd.fail(where + ": \"storedRules\" must be an array");
        for (const QJsonValue& v : o.value("storedRules").toArray()) {
            QJsonObject wrap;
            // Wrapping each element under a key lets Reader::integer check type and range of bare
            // array items.
            wrap.insert("index", v);
            d.storedRules.push_back(rd.integer(wrap, "index", 0, 0, NET_DVR_RULE_COUNT - 1, where + " storedRules"));
        }
        if (o.contains("faults")) {
            if (!o.value("faults").isObject())
                return rd.fail(where + ": \"faults\" must be an object");
            const QJsonObject f = o.value("faults").toObject();
            d.faults.loginRefused = rd.boolean(f, "loginRefused", false, where);
            d.faults.unreachable = rd.boolean(f, "unreachable", false, where);
            d.faults.realPlayRefused = rd.boolean(f, "realPlayRefused", false, where);
            d.faults.thermometryRefused = rd.boolean(f, "thermometryRefused", false, where);
            d.faults.rulesRefused = rd.boolean(f, "rulesRefused", false, where);
            d.faults.streamError11 = rd.integer(f, "streamError11", 0, 0, 1 << 20, where);
            d.faults.exception8005AfterFrames = rd.integer(f, "exception8005AfterFrames", 0, 0, 1 << 30, where);
        }
        c.devices.push_back(d);
    }
    if (!rd.ok)
        return false;

    // An explicit list replaces the derived one; each entry must be a non-empty text shorter than
    // NET_DVR_LOCAL_IP_TEXT bytes.
    if (root.contains("localAddresses")) {
        if (!root.value("localAddresses").isArray())
            return rd.fail("\"localAddresses\" must be an array");
        const QJsonArray list = root.value("localAddresses").toArray();
        if (list.size() > NET_DVR_LOCAL_IP_COUNT)
            return rd.fail("at most 16 local addresses");
        for (const QJsonValue& v : list) {
            const std::string a = v.toString().toStdString();
            if (!v.isString() || a.empty() || a.size() >= static_cast<std::size_t>(NET_DVR_LOCAL_IP_TEXT))
                return rd.fail("a local address must be a text of 1 to 15 bytes");
            c.localAddresses.push_back(a);
        }
    } else {
        std::vector<int> seen;
        for (const DeviceSpec& d : c.devices) {
            int n = 0;
            if (thirdField(d.address, &n) && std::find(seen.begin(), seen.end(), n) == seen.end()
                && seen.size() < static_cast<std::size_t>(NET_DVR_LOCAL_IP_COUNT)) {
                seen.push_back(n);
                c.localAddresses.push_back("192.168." + std::to_string(n) + ".10");
            }
        }
        // Ensures at least one local address even with no devices or no parsable device address.
        if (c.localAddresses.empty())
            c.localAddresses.push_back("192.168.1.10");
    }
    *config = c;
    return true;
}

// --- state ------------------------------------------------------------------------

State& State::instance()
{
    // Function-local static: built on first use and destroyed at program exit, where the
    // destructor stops the sim thread.
    static State state;
    return state;
}

State::State() = default;

State::~State()
{
    // forget is false, so configuration and devices stay until the object itself goes away.
    shutdown(false);
}

// Replaces every device, which invalidates all device indexes and block pointers handed out
// earlier. Configured faults become live flags or refused commands, and the canned read blocks are
// rebuilt for each 1-based channel.
void State::applyConfig(const Config& newConfig)
{
    config = newConfig;
    devices.clear();
    for (const DeviceSpec& desc : config.devices) {
        Device d;
        d.desc = desc;
        d.loginRefused = desc.faults.loginRefused;
        d.reachable = !desc.faults.unreachable;
        if (desc.faults.rulesRefused)
            d.refusedCommands.insert(NET_DVR_CMD_SET_THERMOMETRY_RULES);
        if (desc.faults.thermometryRefused)
            d.refusedCommands.insert(NET_DVR_GET_REALTIME_THERMOMETRY);
        if (desc.faults.realPlayRefused)
            d.refusedCommands.insert(0);
        const int n = static_cast<int>(desc.channels.size());
        // Per-channel counters sized to the channel count, indexed by channel - 1.
        d.framesSent.assign(n, 0);
        d.refuseBlocks.assign(n, 0);
        d.refuseError.assign(n, PLAYM4_ERR_BUFFER_FULL);
        for (int ch = 1; ch <= n; ++ch) {
            d.blocks[{ch, NET_DVR_CMD_GET_DEVICE_CONFIG}] = deviceConfigBlock(desc);
            std::vector<std::uint8_t> cam = sizedBlock(NET_DVR_CAMERA_PARAMS_SIZE);
            // Fixed preset bytes inside the camera-parameter block; the rest stays zero apart from
            // the size word.
            cam[4] = cam[5] = cam[6] = 50;
            cam[28] = 1;
            d.blocks[{ch, NET_DVR_CMD_GET_CAMERA_PARAMS}] = cam;
            d.blocks[{ch, NET_DVR_CMD_GET_CONFIG_3305}] = sizedBlock(NET_DVR_CONFIG_3305_SIZE);
            d.blocks[{ch, NET_DVR_CMD_GET_CONFIG_1002}] = sizedBlock(NET_DVR_CONFIG_1002_SIZE);
            // Thermometry blocks exist only on thermal channels, so block() returns null for them
            // on visible ones.
            if (desc.channels[ch - 1].kind == ChannelKind::Thermal) {
                d.blocks[{ch, NET_DVR_CMD_SET_THERMOMETRY_MODE}] = sizedBlock(NET_DVR_THERMOMETRY_MODE_SIZE);
                d.blocks[{ch, NET_DVR_CMD_GET_THERMOMETRY_BASIC}] = sizedBlock(NET_DVR_THERMOMETRY_BASIC_SIZE);
                d.blocks[{ch, NET_DVR_CMD_GET_THERMOMETRY_RULES}] = initialRuleTable(desc.storedRules);
            }
        }
        devices.push_back(d);
    }
    configLoaded = true;
}

// Loads the configuration once. An unset or unreadable path quietly gives the empty default with
// no devices. A file that fails parsing logs a warning and falls back to no devices with one local
// address.
void State::ensureConfigLoaded()
{
    if (configLoaded)
        return;
    // Set before parsing; applyConfig sets it again once the devices are built.
    configLoaded = true;
    const char* path = std::getenv("IRVANTA_SIM_CONFIG");
    Config c;
    if (path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            if (!parseConfig(text.str(), &c, &error)) {
                qCWarning(lcThermalSim) << "simulated thermal devices not loaded from" << path << ":"
                                        << error.c_str();
                c = Config();
                c.localAddresses.push_back("192.168.1.10");
            }
        } else {
            parseConfig("{}", &c, nullptr);
        }
    } else {
        parseConfig("{}", &c, nullptr);
    }
    applyConfig(c);
}

// Linear search returning the position of the first match, or -1 when no device has this address.
int State::deviceIndex(const std::string& address) const
{
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].desc.address == address)
            return static_cast<int>(i);
    return -1;
}

// Channels are 1-based, so a device with two channels accepts 1 and 2 only.
bool State::validChannel(int device, int channel) const
{
    return device >= 0 && device < static_cast<int>(devices.size()) && channel >= 1
           && channel <= static_cast<int>(devices[device].desc.channels.size());
}

const ChannelSpec* State::channelSpec(int device, int channel) const
{
    return validChannel(device, channel) ? &devices[device].desc.channels[channel - 1] : nullptr;
}

// The pointer refers into the device's block map and stays valid only until the devices are
// rebuilt or cleared.
std::vector<std::uint8_t>* State::block(int device, int channel, std::uint32_t readCommand)
{
    if (!validChannel(device, channel))
        return nullptr;
    auto it = devices[device].blocks.find({channel, readCommand});
    return it == devices[device].blocks.end() ? nullptr : &it->second;
}

void State::record(CallRecord call)
{
    // A long desk run must not grow without end: keep the newest calls.
    if (callRecords.size() >= kMaxRecords)
        callRecords.erase(callRecords.begin(), callRecords.begin() + kMaxRecords / 2);
    callRecords.push_back(std::move(call));
}

bool State::onSimThread() const
{
    return std::this_thread::get_id() == _simThreadId;
}

void State::ensureSimThread()
{
    // The thread is started lazily by the first posted task; shutdown resets it so a later post
    // starts a fresh one.
    if (_simThread.joinable())
        return;
    _simStop = false;
    _simThread = std::thread([this] { simLoop(); });
    _simThreadId = _simThread.get_id();
}

// Queues the task and returns without waiting; simLoop runs tasks in posting order.
void State::postToSimThread(std::function<void()> task)
{
    ensureSimThread();
    auto t = std::make_shared<Task>();
    t->run = std::move(task);
    _tasks.push_back(t);
    changed.notify_all();
}

// Runs task on the sim thread and blocks until it is done. When already on that thread it runs
// inline with the lock released, since queuing would wait on itself. The wait also ends when
// shutdown or the end of simLoop marks the task done without running it.
void State::runOnSimThread(std::unique_lock<std::mutex>& lock, const std::function<void()>& task)
{
    if (onSimThread()) {
        lock.unlock();
        task();
        lock.lock();
        return;
    }
    ensureSimThread();
    auto t = std::make_shared<Task>();
    t->run = task;
    _tasks.push_back(t);
    changed.notify_all();
    changed.wait(lock, [&] { return t->done; });
}

// Returns at once on the sim thread or when no sim thread is running. Otherwise it waits until the
// queue is empty and no task is mid-run.
void State::waitSimIdle(std::unique_lock<std::mutex>& lock)
{
    if (onSimThread() || !_simThread.joinable())
        return;
    changed.wait(lock, [&] { return _tasks.empty() && !_simBusy; });
}

// Runs with the mutex held except while a task or callback runs. Queued tasks take priority, one
// per pass. Then due frames and results are sent, and the thread sleeps until the earliest device
// timer or a notify.
void State::simLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!_simStop) {
        if (!_tasks.empty()) {
            std::shared_ptr<Task> t = _tasks.front();
            _tasks.pop_front();
            _simBusy = true;
            lock.unlock();
            t->run();
            lock.lock();
            // Set under the lock so runOnSimThread's waiting predicate sees it together with the
            // notify below.
            t->done = true;
            _simBusy = false;
            changed.notify_all();
            continue;
        }
        runDueWork(lock);
        if (_simStop || !_tasks.empty())
            continue;
        // Sleep until the next self-sent frame or result, or until woken.
        auto next = std::chrono::steady_clock::time_point::max();
        for (const Device& d : devices) {
            if (d.desc.fps > 0)
                next = std::min(next, d.nextFrame);
            if (d.desc.thermometryIntervalMs > 0)
                next = std::min(next, d.nextResult);
        }
        // With no timed device the thread sleeps until a notify, such as a new task or a stop.
        if (next == std::chrono::steady_clock::time_point::max())
            changed.wait(lock);
        else
            changed.wait_until(lock, next);
    }
    // Tasks left at stop are marked done without running so their waiters return.
    for (auto& t : _tasks)
        t->done = true;
    _tasks.clear();
    changed.notify_all();
}

// Sends frames when the frame timer is due and then thermometry when the result timer is due. The
// lock is released around each send because the send functions take the mutex themselves.
void State::runDueWork(std::unique_lock<std::mutex>& lock)
{
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        Device& d = devices[i];
        const int channels = static_cast<int>(d.desc.channels.size());
        if (d.desc.fps > 0 && now >= d.nextFrame) {
            // The next tick is scheduled from now, not from the previous tick, so missed ticks are
            // skipped rather than replayed; fps 25 gives 40 ms.
            d.nextFrame = now + std::chrono::milliseconds(1000 / d.desc.fps);
            for (int ch = 1; ch <= channels; ++ch) {
                lock.unlock();
                sendFrame(static_cast<int>(i), ch, {});
                lock.lock();
                // While unlocked the device list may have been cleared or the loop stopped, so the
                // reference d is not used again after this point.
                if (i >= devices.size() || _simStop)
                    return;
            }
        }
        // Re-indexes devices[i] instead of using d, since d may refer to a vector that changed
        // while unlocked.
        if (i < devices.size() && devices[i].desc.thermometryIntervalMs > 0 && now >= devices[i].nextResult) {
            devices[i].nextResult = now + std::chrono::milliseconds(devices[i].desc.thermometryIntervalMs);
            for (int ch = 1; ch <= channels; ++ch) {
                lock.unlock();
                sendThermometry(static_cast<int>(i), ch);
                lock.lock();
                if (i >= devices.size() || _simStop)
                    return;
            }
        }
    }
}

// Stops the sim thread, ends every stream and subscription, drops sessions and stops every player
// port. With forget true it also wipes the configuration, callbacks, records and handle counters,
// so the next call reloads the configuration.
void State::shutdown(bool forget)
{
    std::unique_lock<std::mutex> lock(mutex);
    _simStop = true;
    changed.notify_all();
    if (_simThread.joinable()) {
        std::thread t = std::move(_simThread);
        // Called from the sim thread itself, e.g. from a task, the thread cannot join itself, so
        // it is detached and leaves its loop once it next sees the stop flag.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            lock.unlock();
            t.join();
            lock.lock();
        }
    }
    _simThreadId = std::thread::id();
    for (auto& t : _tasks)
        t->done = true;
    _tasks.clear();
    _simBusy = false;
    // Cleared so that a later post can start a new sim thread.
    _simStop = false;
    changed.notify_all();

    // Handles are copied first because endStream and endSubscription erase from the maps being
    // walked.
    std::vector<int> handles;
    for (const auto& s : streams)
        handles.push_back(s.first);
    for (int h : handles)
        endStream(lock, h);
    handles.clear();
    for (const auto& s : subscriptions)
        handles.push_back(s.first);
    for (int h : handles)
        endSubscription(lock, h);
    sessions.clear();
    for (int p = 0; p < PLAYM4_PORT_COUNT; ++p) {
        stopPort(lock, p);
        ports[p].reset();
    }
    if (!forget)
        return;
    devices.clear();
    config = Config();
    configLoaded = false;
    initialised = false;
    exceptionCallback = nullptr;
    exceptionUser = nullptr;
    callRecords.clear();
    writes.clear();
    nextUserId = 0;
    nextStreamHandle = 0;
    nextSubscriptionHandle = 0;
}

// --- callbacks ------------------------------------------------------------------

void collectTicket(const std::shared_ptr<Ticket>& ticket)
{
    // Has no effect outside a stream callback run by invokeStream.
    if (tSink.tickets)
        tSink.tickets->push_back(ticket);
}

// Delivers one block to a stream's callback. It returns zero callbacks if the stream is gone,
// ended or has no callback. busy is raised before the lock is dropped so endStream waits for the
// call, and whoever drops busy to zero on an ended stream erases it.
Delivered invokeStream(int handle, std::uint32_t dataType, std::vector<std::uint8_t> bytes)
{
    Delivered out;
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    auto it = st.streams.find(handle);
    if (it == st.streams.end() || !it->second.live || !it->second.callback)
        return out;
    ++it->second.busy;
    const NET_DVR_RealDataCallback callback = it->second.callback;
    void* user = it->second.user;
    lock.unlock();

    // The previous sink is saved and restored so a nested delivery from inside a callback gathers
    // its own tickets.
    TicketSink previous = tSink;
    tSink.tickets = &out.tickets;
    tStreamCallbacks.push_back(handle);
    callback(handle, dataType, bytes.data(), static_cast<std::uint32_t>(bytes.size()), user);
    tStreamCallbacks.pop_back();
    tSink = previous;

    lock.lock();
    it = st.streams.find(handle);
    if (it != st.streams.end()) {
        --it->second.busy;
        // endStream may have run during the callback and left the entry for this call to remove.
        if (!it->second.live && it->second.busy == 0)
            st.streams.erase(it);
    }
    st.changed.notify_all();
    out.callbacks = 1;
    return out;
}

// Same busy and live protocol as invokeStream, for a remote-configuration subscription. An empty
// payload is passed as a null pointer with length 0, and the return is 1 when the callback ran.
int invokeSubscription(int handle, std::uint32_t type, std::vector<std::uint8_t> bytes)
{
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    auto it = st.subscriptions.find(handle);
    if (it == st.subscriptions.end() || !it->second.live || !it->second.callback)
        return 0;
    ++it->second.busy;
    const NET_DVR_RemoteConfigCallback callback = it->second.callback;
    void* user = it->second.user;
    lock.unlock();

    tSubscriptionCallbacks.push_back(handle);
    callback(type, bytes.empty() ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size()), user);
    tSubscriptionCallbacks.pop_back();

    lock.lock();
    it = st.subscriptions.find(handle);
    if (it != st.subscriptions.end()) {
        --it->second.busy;
        if (!it->second.live && it->second.busy == 0)
            st.subscriptions.erase(it);
    }
    st.changed.notify_all();
    return 1;
}

// Copies the registered exception callback under the lock and calls it unlocked; returns 0 when
// none is set.
int invokeException(int userId, std::uint32_t type, int handle)
{
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    const NET_DVR_ExceptionCallback callback = st.exceptionCallback;
    void* user = st.exceptionUser;
    lock.unlock();
    if (!callback)
        return 0;
    callback(type, userId, handle, user);
    return 1;
}

// Builds the stream header block that carries picture size, device, channel and picture type.
std::vector<std::uint8_t> headerBlock(int device, int channel, int width, int height)
{
    StreamHeaderBlock h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "IRVH", 4);
    h.version = 1;
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.device = static_cast<std::uint32_t>(device);
    h.channel = static_cast<std::uint32_t>(channel);
    h.pictureType = PLAYM4_PICTURE_YV12;
    std::vector<std::uint8_t> b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

std::vector<std::uint8_t> frameBlock(int width, int height, std::uint64_t frameNumber,
                                     const std::vector<std::uint8_t>& yv12)
{
    FrameBlockHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "IRVF", 4);
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.payloadLength = static_cast<std::uint32_t>(yv12.size());
    h.frameNumber = frameNumber;
    // The timestamp advances 40 ms per frame, so frame 25 is stamped 1000 ms.
    h.timeStampMs = static_cast<std::int64_t>(frameNumber) * 40;
    std::vector<std::uint8_t> b(sizeof h + yv12.size());
    std::memcpy(b.data(), &h, sizeof h);
    if (!yv12.empty())
        std::memcpy(b.data() + sizeof h, yv12.data(), yv12.size());
    return b;
}

// Sends one picture to every live, not-lost stream on the channel; an empty picture means a
// generated one. The frame counter only advances when at least one stream listens. Returns the
// callback count and the tickets the callbacks collected.
Delivered sendFrame(int device, int channel, const std::vector<std::uint8_t>& picture)
{
    Delivered out;
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    const ChannelSpec* desc = st.channelSpec(device, channel);
    if (!desc || !st.devices[device].reachable)
        return out;
    std::vector<int> handles;
    for (const auto& s : st.streams)
        if (s.second.live && !s.second.lost && s.second.device == device && s.second.channel == channel)
            handles.push_back(s.first);
    if (handles.empty())
        return out;
    const std::uint64_t frameNumber = st.devices[device].framesSent[channel - 1]++;
    // The spec is copied because the lock is released and the devices may change before it is
    // used.
    const ChannelSpec channelCopy = *desc;
    const int lostAfter = st.devices[device].desc.faults.exception8005AfterFrames;
    lock.unlock();

    std::vector<std::uint8_t> block = frameBlock(
        channelCopy.width, channelCopy.height, frameNumber,
        picture.empty() ? generateFrame(channelCopy.frame, channelCopy.width, channelCopy.height, frameNumber)
                        : picture);
    bool lostNow = false;
    for (std::size_t k = 0; k < handles.size(); ++k) {
        const int h = handles[k];
        Delivered d = invokeStream(h, NET_DVR_STREAM_DATA,
                                   k + 1 == handles.size() ? std::move(block) : block);
        out.callbacks += d.callbacks;
        out.tickets.insert(out.tickets.end(), d.tickets.begin(), d.tickets.end());
        lock.lock();
        auto it = st.streams.find(h);
        if (d.callbacks && it != st.streams.end()) {
            ++it->second.framesSent;
            // With exception8005AfterFrames set to 3, a stream is marked lost as its third frame
            // is delivered and gets no more frames afterwards.
            if (lostAfter > 0 && it->second.framesSent >= static_cast<std::uint64_t>(lostAfter)) {
                it->second.lost = true;
                lostNow = true;
            }
        }
        lock.unlock();
    }
    if (lostNow) {
        // Once any stream is lost, each live session on this device is told, with the first live
        // stream handle of that user or -1 if it has none.
        std::vector<std::pair<int, int>> logins;
        lock.lock();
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
        lock.unlock();
        for (const auto& l : logins)
            invokeException(l.first, NET_DVR_EXCEPTION_PREVIEW_RECONNECT, l.second);
    }
    return out;
}

// Sends one record per enabled rule in the channel's current rule table to each live subscription.
// Rules with no configured result use the device default. Point rules (type 0) report the point
// temperature and others the average. Returns handles times records when every callback runs.
int sendThermometry(int device, int channel)
{
    State& st = State::instance();
    std::unique_lock<std::mutex> lock(st.mutex);
    if (!st.validChannel(device, channel) || !st.devices[device].reachable)
        return 0;
    std::vector<int> handles;
    for (const auto& s : st.subscriptions)
        if (s.second.live && s.second.device == device && s.second.channel == channel)
            handles.push_back(s.first);
    const std::vector<std::uint8_t>* table = st.block(device, channel, NET_DVR_CMD_GET_THERMOMETRY_RULES);
    if (handles.empty() || !table)
        return 0;
    NET_DVR_THERMOMETRY_RULE_TABLE t;
    // The table is copied out under the lock so the records are built from one consistent
    // snapshot.
    std::memcpy(&t, table->data(), sizeof t);
    std::vector<std::vector<std::uint8_t>> records;
    const Device& dev = st.devices[device];
    for (const NET_DVR_THERMOMETRY_RULE& rule : t.rules) {
        if (!rule.enabled)
            continue;
        const auto found = dev.desc.results.find(rule.ruleId);
        const RuleResult& r = found == dev.desc.results.end() ? dev.desc.defaultResult : found->second;
        NET_DVR_THERMOMETRY_RESULT rec;
        std::memset(&rec, 0, sizeof rec);
        rec.size = sizeof rec;
        rec.channel = static_cast<std::uint32_t>(channel);
        rec.dwAbsTime = resultTimeWord();
        rec.byRuleID = rule.ruleId;
        rec.byRuleCalibType = rule.ruleType == 0 ? 0 : 1;
        rec.wPresetNo = 1;
        rec.fTemperature = rule.ruleType == 0 ? r.point : r.average;
        rec.fMaxTemperature = r.maximum;
        rec.fMinTemperature = r.minimum;
        rec.fAverageTemperature = r.average;
        rec.fTemperatureDiff = r.difference;
        std::vector<std::uint8_t> b(sizeof rec);
        std::memcpy(b.data(), &rec, sizeof rec);
        records.push_back(std::move(b));
    }
    lock.unlock();
    int calls = 0;
    for (int h : handles)
        for (const auto& rec : records)
            calls += invokeSubscription(h, NET_SDK_CALLBACK_TYPE_DATA, rec);
    return calls;
}

// Must be called with lock held. Marking the stream not live stops new deliveries. The wait then
// lasts until the only remaining busy calls are those on this thread's own stack. For example,
// stopping a stream from its own callback sees self 1 and busy 1 and returns at once, and
// invokeStream erases the entry when that callback returns.
void endStream(std::unique_lock<std::mutex>& lock, int handle)
{
    State& st = State::instance();
    auto it = st.streams.find(handle);
    if (it == st.streams.end())
        return;
    it->second.live = false;
    const int self = static_cast<int>(std::count(tStreamCallbacks.begin(), tStreamCallbacks.end(), handle));
    st.changed.wait(lock, [&] {
        auto i = st.streams.find(handle);
        return i == st.streams.end() || i->second.busy <= self;
    });
    it = st.streams.find(handle);
    if (it != st.streams.end() && it->second.busy == 0)
        st.streams.erase(it);
    st.changed.notify_all();
}

// Same protocol as endStream, applied to a subscription and its own thread-local stack of running
// callbacks.
void endSubscription(std::unique_lock<std::mutex>& lock, int handle)
{
    State& st = State::instance();
    auto it = st.subscriptions.find(handle);
    if (it == st.subscriptions.end())
        return;
    it->second.live = false;
    const int self =
        static_cast<int>(std::count(tSubscriptionCallbacks.begin(), tSubscriptionCallbacks.end(), handle));
    st.changed.wait(lock, [&] {
        auto i = st.subscriptions.find(handle);
        return i == st.subscriptions.end() || i->second.busy <= self;
    });
    it = st.subscriptions.find(handle);
    if (it != st.subscriptions.end() && it->second.busy == 0)
        st.subscriptions.erase(it);
    st.changed.notify_all();
}

// Stops a player port and empties its queue; the Port object itself stays, and shutdown resets the
// slot afterwards. The shared_ptr copy keeps the port alive while the lock is released for the
// join.
void stopPort(std::unique_lock<std::mutex>& lock, int port)
{
    State& st = State::instance();
    std::shared_ptr<Port> p = st.ports[port];
    if (!p)
        return;
    p->playing = false;
    p->stopRequested = true;
    st.changed.notify_all();
    if (p->thread.joinable()) {
        std::thread t = std::move(p->thread);
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // stopped from its own display callback: it ends when that returns
        } else {
            lock.unlock();
            t.join();
            lock.lock();
        }
    }
    // Each queued entry gets state 2 before the queue is emptied, and queuedBytes is reset to
    // match.
    for (auto& item : p->queue)
        item.second->state = 2;
    p->queue.clear();
    p->queuedBytes = 0;
    st.changed.notify_all();
}

// Records the error for this thread and returns false, so API functions can fail with return
// failNet(code).
bool failNet(std::uint32_t error)
{
    tNetError = error;
    return false;
}

void setNetError(std::uint32_t error)
{
    tNetError = error;
}

}  // namespace thermal_sdk_sim::detail

std::uint32_t NET_DVR_GetLastError()
{
    return thermal_sdk_sim::detail::tNetError;
}
