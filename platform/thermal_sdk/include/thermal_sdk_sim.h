#pragma once

// Test hooks of the simulated thermal devices behind thermal_sdk.h and
// thermal_player.h. The devices come from the JSON file named by the environment
// variable IRVANTA_SIM_CONFIG (read by the first NET_DVR_Init after start or
// reset(); no variable or no file: no devices), or from loadConfigText().
//
// Configuration (every key optional):
// {
//   "localAddresses": ["192.168.1.20", "10.0.5.7"],  // NET_DVR_GetLocalIP; default: "192.168.<n>.10"
//                                                    // for each distinct third field n of the device
//                                                    // addresses, or ["192.168.1.10"] without devices
//   "localAddressFailure": false,                     // NET_DVR_GetLocalIP fails
//   "devices": [{
//     "address": "192.168.1.64", "port": 8000,
//     "serial": "IRV-SIM-0001",                       // at most 48 bytes
//     "user": "admin", "password": "wxyz9876",        // the login the device accepts
//     "channels": [                                   // channel n is entry n - 1; a two-channel device
//       {"kind": "visible", "resolution": 98},        // lists "visible" first (channel 1) and
//       {"kind": "thermal", "resolution": 76,         // "thermal" second (channel 2)
//        "width": 640, "height": 512,                 // picture size; default from the resolution
//                                                     // code, 1920 x 1080 for an unknown code
//        "frame": {"pattern": "gradient", "y": 128, "v": 128, "u": 128}}],
//                                                     // default: one thermal channel, code 76;
//                                                     // a channel may also be just "thermal"
//     "fps": 0,                                       // > 0: frames are also sent by themselves
//     "thermometryIntervalMs": 0,                     // > 0: results are also sent by themselves
//     "thermometry": [{"ruleId": 11, "min": 20.5, "avg": 25.0, "max": 31.2, "diff": 10.7},
//                     {"ruleId": 1, "point": 22.5}],  // results per rule id (thermal channel)
//     "defaultResult": {"min": 20.0, "avg": 22.5, "max": 25.0, "diff": 5.0, "point": 22.5},
//     "storedRules": [25, 33],                        // rule-table entries the device holds enabled
//                                                     // before the first write (name "OLD:<id>")
//     "faults": {
//       "loginRefused": false,                        // every login answers NET_DVR_ERR_LOGIN_REFUSED
//       "unreachable": false,                         // every login answers NET_DVR_ERR_UNREACHABLE
//       "streamError11": 0,                           // each new stream: the player refuses this many
//                                                     // blocks with error 11
//       "exception8005AfterFrames": 0,                // a stream that sent this many frames reports 0x8005
//                                                     // to every login of the device and sends no more
//       "realPlayRefused": false, "thermometryRefused": false,
//       "rulesRefused": false                         // rule-table writes answer NET_DVR_ERR_REFUSED
//     }
//   }]
// }
//
// Frames: "pattern" "gradient" (Y = (x + y + 8 * frame number) mod 256, chroma
// planes "v" and "u"), "solid" (Y = "y") or "checker" (16-pixel squares of "y"
// and 255 - "y"). Defaults: gradient, y 128, v and u 128 on a thermal channel,
// v 160 and u 96 on a visible one. A YV12 picture is the Y plane of width x height bytes, then
// the V plane and the U plane of (width / 2) x (height / 2) bytes each.
//
// Device blocks start as zero bytes with their size in the first u32, except:
// command 100 (name, serial, channel count at 124), camera parameters (3368:
// bytes 4, 5, 6 = 50, byte 28 = 1), the rule table (size, preset 1, entries
// disabled with rule id index + 1, emissivity 0.96, byte 8 = 2, reflected
// temperature 20, byte 48 = 255, point (0.5, 0.5)). A write replaces the block;
// a later read returns what was written. setConfig() preloads any block.
//
// Delivery: SimulationThread runs the callbacks on the simulation's own thread,
// CallerThread on the calling thread; either way the hook returns after the
// callbacks returned and, for frames, after the player threads displayed the
// blocks they took. Display callbacks always run on the port's player thread.

#include <cstdint>
#include <string>
#include <vector>

#include "thermal_player.h"
#include "thermal_sdk.h"

namespace thermal_sdk_sim {

enum class Delivery {
    SimulationThread,
    CallerThread,
};

// ---- Configuration and state ----

// Ends everything as reset() does and replaces the devices with those of
// `json` (NET_DVR_Init is then needed, and does not read IRVANTA_SIM_CONFIG);
// false (and no devices) when it is malformed, with the reason in *error.
THERMAL_SDK_API bool loadConfigText(const std::string& json, std::string* error = nullptr);
THERMAL_SDK_API bool loadConfigFile(const std::string& path, std::string* error = nullptr);
// Ends every session, stream, player port and subscription, forgets the
// devices, the exception callback, the records and the faults; not initialised.
// The next NET_DVR_Init reads IRVANTA_SIM_CONFIG again.
THERMAL_SDK_API void reset();
// Waits until the simulation thread and the player threads are idle.
THERMAL_SDK_API void flush();
THERMAL_SDK_API bool isInitialised();

// ---- Frames ----

struct FrameSpec {
    std::string pattern = "gradient";
    int y = 128;
    int v = 128;
    int u = 128;
};

// The picture a channel with `desc` sends as frame `frameNumber`.
THERMAL_SDK_API std::vector<std::uint8_t> generateFrame(const FrameSpec& desc, int width, int height,
                                                        std::uint64_t frameNumber);
// Bytes of a YV12 picture: width * height + 2 * (width / 2) * (height / 2).
THERMAL_SDK_API std::size_t yv12Size(int width, int height);

struct DeliveryResult {
    int streams = 0;    // stream callbacks made (one per live stream of the channel)
    int accepted = 0;   // blocks the player took (PlayM4_InputData true)
    int displayed = 0;  // display callbacks made for them
};

// Sends the channel's next generated frame to every live stream of the channel.
THERMAL_SDK_API DeliveryResult deliverFrame(const std::string& address, int channel,
                                            Delivery delivery = Delivery::SimulationThread);
// Sends `yv12` (exactly yv12Size of the channel's picture) as the next frame.
THERMAL_SDK_API DeliveryResult deliverFrame(const std::string& address, int channel,
                                            const std::vector<std::uint8_t>& yv12,
                                            Delivery delivery = Delivery::SimulationThread);
// Sends the stream header again (it is sent by itself when a stream starts).
THERMAL_SDK_API int deliverStreamHeader(const std::string& address, int channel,
                                        Delivery delivery = Delivery::SimulationThread);
// Sends raw bytes with any data type to every live stream of the channel.
THERMAL_SDK_API DeliveryResult deliverStreamBytes(const std::string& address, int channel, std::uint32_t dataType,
                                                  const std::vector<std::uint8_t>& bytes,
                                                  Delivery delivery = Delivery::SimulationThread);
// Frames sent so far on the channel (the next generated frame has this number).
THERMAL_SDK_API std::uint64_t framesSent(const std::string& address, int channel);

// ---- Thermometry ----

struct RuleResult {
    float minimum = 20.0f;
    float average = 22.5f;
    float maximum = 25.0f;
    float difference = 5.0f;
    float point = 22.5f;
};

// Replaces the configured result of one rule id of the device.
THERMAL_SDK_API void setRuleResult(const std::string& address, int ruleId, const RuleResult& result);
// For every subscription of the channel: one data callback per enabled rule of
// the channel's current rule table, in entry order (point rules calibration
// type 0 with the point value, region rules type 1). Returns the callbacks made.
THERMAL_SDK_API int deliverThermometry(const std::string& address, int channel,
                                       Delivery delivery = Delivery::SimulationThread);
// One data callback with this record (440 bytes) to every subscription of the channel.
THERMAL_SDK_API int deliverThermometryRecord(const std::string& address, int channel,
                                             const NET_DVR_THERMOMETRY_RESULT& record,
                                             Delivery delivery = Delivery::SimulationThread);
// Raw bytes with any callback type (short records, status callbacks).
THERMAL_SDK_API int deliverThermometryBytes(const std::string& address, int channel, std::uint32_t callbackType,
                                            const std::vector<std::uint8_t>& bytes,
                                            Delivery delivery = Delivery::SimulationThread);
// The absolute-time word the simulation stamps on results (fixed: 2024-05-06 07:08:09).
THERMAL_SDK_API std::uint32_t resultTimeWord();

// ---- Exceptions ----

// Calls the registered exception callback once per live login of the device,
// with that login id and its real-play handle (-1 when none). Returns the calls made.
THERMAL_SDK_API int raiseException(const std::string& address, std::uint32_t type,
                                   Delivery delivery = Delivery::SimulationThread);
// Calls it for one login id (also an unknown or ended one), with `handle`.
THERMAL_SDK_API bool raiseExceptionForLogin(int userId, std::uint32_t type, int handle = -1,
                                            Delivery delivery = Delivery::SimulationThread);
// The context of the registered exception callback (null when none).
THERMAL_SDK_API void* exceptionContext();

// ---- Faults at run time ----

THERMAL_SDK_API void setLoginRefused(const std::string& address, bool refused);
// An unreachable device refuses logins and sends no frames or results.
THERMAL_SDK_API void setReachable(const std::string& address, bool reachable);
// The player refuses the next `blocks` data blocks of the channel's streams with `error`.
THERMAL_SDK_API void refuseStreamInput(const std::string& address, int channel, int blocks,
                                       std::uint32_t error = PLAYM4_ERR_BUFFER_FULL);
// Reads and writes of `command` (either of its pair) answer NET_DVR_ERR_REFUSED;
// also 3629 (subscription) and 0 (real play).
THERMAL_SDK_API void setCommandRefused(const std::string& address, std::uint32_t command, bool refused);
THERMAL_SDK_API void setLocalAddresses(const std::vector<std::string>& addresses);
THERMAL_SDK_API void setLocalAddressFailure(bool fails);

// ---- Records ----

struct ConfigWrite {
    std::string address;
    int userId = -1;
    std::string function;            // "NET_DVR_SetDVRConfig" or "NET_DVR_SetSTDConfig"
    std::uint32_t command = 0;
    int channel = 0;
    std::vector<std::uint8_t> bytes; // the block as written
    std::vector<std::uint8_t> condition;  // the condition bytes (standard config)
};

struct CallRecord {
    std::string function;            // "NET_DVR_Login_V40", "PlayM4_Stop" ...
    int userId = -1;                 // login id, or -1
    std::uint32_t command = 0;       // command number, or 0
    int channel = 0;                 // channel, or 0
    int handle = -1;                 // real-play or subscription handle, player port, or -1
    bool ok = false;                 // what the call returned (handles and ids: >= 0)
    std::string text;                // login address, ...
};

// Every accepted configuration write, in order (optionally of one device).
THERMAL_SDK_API std::vector<ConfigWrite> configWrites(const std::string& address = std::string());
// Every SDK and player call since start or clearRecords(), in order.
THERMAL_SDK_API std::vector<CallRecord> calls();
// Names of the calls, in order; handy for order checks.
THERMAL_SDK_API std::vector<std::string> callNames();
THERMAL_SDK_API void clearRecords();

// The block the device holds for `command` (either of its pair) on `channel`;
// empty for an unknown device, channel or command.
THERMAL_SDK_API std::vector<std::uint8_t> currentConfig(const std::string& address, int channel,
                                                        std::uint32_t command);
THERMAL_SDK_API bool setConfig(const std::string& address, int channel, std::uint32_t command,
                               const std::vector<std::uint8_t>& bytes);

THERMAL_SDK_API int liveLogins(const std::string& address);
THERMAL_SDK_API int liveStreams(const std::string& address, int channel);
THERMAL_SDK_API int liveSubscriptions(const std::string& address, int channel);
THERMAL_SDK_API int takenPlayerPorts();

}  // namespace thermal_sdk_sim
