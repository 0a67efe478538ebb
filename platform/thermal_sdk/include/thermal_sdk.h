#pragma once

// Network SDK of the thermal cameras (the NET_DVR_* calls of the Irvanta
// plug-in). This is our own stand-in: every device is simulated from the JSON
// file named by IRVANTA_SIM_CONFIG (see thermal_sdk_sim.h); nothing here opens
// a socket, and an address such as "192.168.1.64" is only a name.
//
// All buffers are little-endian; offsets are in bytes. Callbacks are called on
// a thread of the simulation (or on the caller's thread when a test asks).
// Every call that fails sets the calling thread's error number, read with
// NET_DVR_GetLastError.

#include <cstddef>
#include <cstdint>

#define THERMAL_SDK_API __attribute__((visibility("default")))

// ---- Fixed values ------------------------------------------------------------

static constexpr int NET_DVR_LOCAL_IP_COUNT = 16;      // entries of the local address list
static constexpr int NET_DVR_LOCAL_IP_TEXT = 16;       // bytes per entry, zero-terminated
static constexpr std::uint16_t NET_DVR_DEVICE_PORT = 8000;
static constexpr int NET_DVR_SERIAL_LENGTH = 48;       // serial number bytes in the device information
static constexpr int NET_DVR_RULE_COUNT = 40;          // entries of the thermometry rule table
static constexpr int NET_DVR_RULE_REGION_POINTS = 10;  // points of a region rule
static constexpr std::uint32_t NET_DVR_ABILITY_DEVICE = 1;  // ability kind of NET_DVR_GetDeviceAbility

// Device-config commands (NET_DVR_GetDVRConfig / NET_DVR_SetDVRConfig).
static constexpr std::uint32_t NET_DVR_CMD_GET_DEVICE_CONFIG = 100;   // 132 bytes, byte 124 = channel count
static constexpr std::uint32_t NET_DVR_CMD_GET_CAMERA_PARAMS = 3368;  // 492 bytes, per channel
static constexpr std::uint32_t NET_DVR_CMD_SET_CAMERA_PARAMS = 3369;
static constexpr std::uint32_t NET_DVR_CMD_GET_CONFIG_3305 = 3305;    // 76 bytes, per channel
static constexpr std::uint32_t NET_DVR_CMD_SET_CONFIG_3306 = 3306;
static constexpr std::uint32_t NET_DVR_CMD_GET_CONFIG_1002 = 1002;    // 7752 bytes, per channel
static constexpr std::uint32_t NET_DVR_CMD_SET_CONFIG_1003 = 1003;

// Device configuration with condition (NET_DVR_GetDeviceConfig).
static constexpr std::uint32_t NET_DVR_CMD_GET_STREAM_RESOLUTION = 3216;

// Standard-config commands (NET_DVR_GetSTDConfig / NET_DVR_SetSTDConfig).
// Thermal channels only; a visible channel answers NET_DVR_ERR_COMMAND.
static constexpr std::uint32_t NET_DVR_CMD_SET_THERMOMETRY_MODE = 6766;    // input 68 bytes, condition channel
static constexpr std::uint32_t NET_DVR_CMD_GET_THERMOMETRY_BASIC = 3621;   // output 136 bytes, condition channel
static constexpr std::uint32_t NET_DVR_CMD_SET_THERMOMETRY_BASIC = 3622;   // input 136 bytes, condition channel
static constexpr std::uint32_t NET_DVR_CMD_GET_THERMOMETRY_RULES = 3624;   // output 8168 bytes, condition 72 bytes
static constexpr std::uint32_t NET_DVR_CMD_SET_THERMOMETRY_RULES = 3625;   // input 8168 bytes, condition 72 bytes

// Remote-config subscription (NET_DVR_StartRemoteConfig): real-time thermometry.
static constexpr std::uint32_t NET_DVR_GET_REALTIME_THERMOMETRY = 3629;

// Sizes of the device blocks that have no structure here; the meaning of their
// fields lies with the device, the plug-in writes them at fixed offsets.
static constexpr std::uint32_t NET_DVR_DEVICE_CONFIG_SIZE = 132;
static constexpr std::uint32_t NET_DVR_CAMERA_PARAMS_SIZE = 492;
static constexpr std::uint32_t NET_DVR_CONFIG_3305_SIZE = 76;
static constexpr std::uint32_t NET_DVR_CONFIG_1002_SIZE = 7752;
static constexpr std::uint32_t NET_DVR_THERMOMETRY_MODE_SIZE = 68;
static constexpr std::uint32_t NET_DVR_THERMOMETRY_BASIC_SIZE = 136;
static constexpr std::uint32_t NET_DVR_DEVICE_ABILITY_SIZE = 1048576;  // answer buffer the plug-in offers

// Data types of the real-play callback.
static constexpr std::uint32_t NET_DVR_STREAM_HEADER = 1;  // stream header: open the player stream with it
static constexpr std::uint32_t NET_DVR_STREAM_DATA = 2;    // one block of stream data for PlayM4_InputData

// Callback types of the remote-config callback.
static constexpr std::uint32_t NET_SDK_CALLBACK_TYPE_STATUS = 0;  // buffer: u32 status, u32 error number at offset 4
static constexpr std::uint32_t NET_SDK_CALLBACK_TYPE_DATA = 2;    // buffer: NET_DVR_THERMOMETRY_RESULT
static constexpr std::uint32_t NET_SDK_CALLBACK_STATUS_SUCCESS = 1000;
static constexpr std::uint32_t NET_SDK_CALLBACK_STATUS_FAILED = 1002;

// Event types of the exception callback.
static constexpr std::uint32_t NET_DVR_EXCEPTION_INTERACTION = 0x8000;       // exception during user interaction
static constexpr std::uint32_t NET_DVR_EXCEPTION_PREVIEW_RECONNECT = 0x8005; // preview reconnecting: stream lost
static constexpr std::uint32_t NET_DVR_EXCEPTION_PREVIEW_RESTORED = 0x8015;
static constexpr std::uint32_t NET_DVR_EXCEPTION_INTERACTION_RESTORED = 0x8017;
static constexpr std::uint32_t NET_DVR_EXCEPTION_RELOGIN = 0x8040;
static constexpr std::uint32_t NET_DVR_EXCEPTION_RELOGIN_SUCCEEDED = 0x8041;

// Error numbers of NET_DVR_GetLastError (this simulation's own numbering).
enum NetDvrError : std::uint32_t {
    NET_DVR_ERR_NONE = 0,
    NET_DVR_ERR_LOGIN_REFUSED = 1,    // user name or password refused by the device
    NET_DVR_ERR_NOT_INITIALISED = 2,  // NET_DVR_Init not called, or NET_DVR_Cleanup since
    NET_DVR_ERR_UNREACHABLE = 3,      // no device answers at this address and port
    NET_DVR_ERR_PARAMETER = 4,        // missing buffer, wrong size field or malformed record
    NET_DVR_ERR_LOGIN_ID = 5,         // login id unknown or logged out
    NET_DVR_ERR_CHANNEL = 6,          // the device has no such channel
    NET_DVR_ERR_COMMAND = 7,          // command unknown, or not supported on this channel
    NET_DVR_ERR_BUFFER_SIZE = 8,      // buffer too small for the answer, or a write of the wrong size
    NET_DVR_ERR_HANDLE = 9,           // real-play or subscription handle unknown or ended
    NET_DVR_ERR_REFUSED = 10,         // the device refused the request (a configured fault)
    NET_DVR_ERR_CONFIG_VALUE = 12,    // a value of the written configuration is out of range
};

// ---- Records ------------------------------------------------------------------

// Login record, 416 bytes, zeroed before filling.
struct NET_DVR_LOGIN_RECORD {
    char deviceAddress[129];         // 0..128: device address, zero-terminated
    std::uint8_t reserved1;          // 129
    std::uint16_t port;              // 130: NET_DVR_DEVICE_PORT
    char userName[64];               // 132..195, zero-terminated
    char password[64];               // 196..259, zero-terminated
    std::uint8_t reserved2[156];     // 260..415: 0
};

// Device information filled by the login, 344 bytes.
struct NET_DVR_DEVICE_INFO {
    std::uint8_t serialNumber[NET_DVR_SERIAL_LENGTH];  // 0..47: serial text, zero-padded (not terminated when 48 long)
    std::uint8_t channelCount;       // 48
    std::uint8_t startChannel;       // 49: 1
    std::uint8_t reserved[294];      // 50..343
};

// Device configuration, command 100, 132 bytes.
struct NET_DVR_DEVICE_CONFIG {
    std::uint32_t size;              // 0: 132
    char deviceName[32];             // 4..35, zero-terminated
    std::uint8_t serialNumber[NET_DVR_SERIAL_LENGTH];  // 36..83
    std::uint8_t reserved1[40];      // 84..123
    std::uint8_t channelCount;       // 124: 2 on a two-channel (thermal and visible) device
    std::uint8_t reserved2[7];       // 125..131
};

// Preview record of NET_DVR_RealPlay_V40, 280 bytes, zeroed.
struct NET_DVR_PREVIEW_RECORD {
    std::int32_t channel;            // 0
    std::uint8_t reserved[276];      // 4..279: 0
};

// Condition of the stream-resolution query (command 3216), 112 bytes, zeroed.
struct NET_DVR_STREAM_CONDITION {
    std::uint32_t size;              // 0: 112
    std::uint32_t streamInfoSize;    // 4: 72
    std::uint8_t reserved1[32];      // 8..39
    std::uint32_t channel;           // 40
    std::uint8_t reserved2[68];      // 44..111
};

// Answer of the stream-resolution query, 116 bytes.
struct NET_DVR_STREAM_RESOLUTION {
    std::uint32_t size;              // 0: 116
    std::uint8_t reserved1[5];       // 4..8
    std::uint8_t resolution;         // 9: resolution code, 255 when the code is above 254
    std::uint8_t reserved2[26];      // 10..35
    std::int32_t resolutionExtended; // 36: the code when above 254, else 0
    std::uint8_t reserved3[76];      // 40..115
};

// Condition of the rule-table calls (3624/3625, preset 1) and of the real-time
// thermometry subscription (3629, preset 0), 72 bytes, zeroed.
struct NET_DVR_THERMOMETRY_CONDITION {
    std::uint32_t size;              // 0: 72
    std::uint32_t channel;           // 4
    std::uint16_t presetNo;          // 8: 1 for the rule table
    std::uint8_t reserved[62];       // 10..71
};

struct NET_DVR_THERMOMETRY_POINT {
    float x;                         // 0..1 of the image width
    float y;                         // 0..1 of the image height
};

// One thermometry rule, 204 bytes.
struct NET_DVR_THERMOMETRY_RULE {
    std::uint8_t enabled;            // 0
    std::uint8_t ruleId;             // 1: entry index + 1
    std::uint8_t reserved1[2];       // 2..3
    float emissivity;                // 4
    std::uint8_t fixed8;             // 8: 2
    std::uint8_t reserved2[2];       // 9..10
    std::uint8_t reflectionEnabled;  // 11
    float reflectedTemperature;      // 12
    char name[32];                   // 16..47, zero-terminated ("ID:%d")
    std::uint8_t fixed48;            // 48: 255
    std::uint8_t reserved3[62];      // 49..110
    std::uint8_t ruleType;           // 111: 0 point, 1 region
    NET_DVR_THERMOMETRY_POINT point; // 112: point rules
    std::uint32_t regionPointCount;  // 120: 0..10
    NET_DVR_THERMOMETRY_POINT regionPoints[NET_DVR_RULE_REGION_POINTS];  // 124..203
};

// Thermometry rule table, commands 3624/3625, 8168 bytes.
struct NET_DVR_THERMOMETRY_RULE_TABLE {
    std::uint32_t size;              // 0: 8168
    std::uint16_t presetNo;          // 4: 1
    std::uint8_t reserved[2];        // 6..7
    NET_DVR_THERMOMETRY_RULE rules[NET_DVR_RULE_COUNT];  // 8..8167
};

// Real-time thermometry result, the first 440 bytes of a data callback.
struct NET_DVR_THERMOMETRY_RESULT {
    std::uint32_t size;              // 0: 440
    std::uint32_t channel;           // 4
    std::uint32_t dwAbsTime;         // 8: s bits 0..5, min 6..11, h 12..16, day 17..21, month 22..25, year 2000 + bits 26..31
    std::uint8_t reserved1[32];      // 12..43
    std::uint8_t byRuleID;           // 44
    std::uint8_t byRuleCalibType;    // 45: 0 point, 1 frame (region), 2 line
    std::uint16_t wPresetNo;         // 46
    float fTemperature;              // 48: point rules
    std::uint8_t reserved2[128];     // 52..179
    float fMaxTemperature;           // 180
    float fMinTemperature;           // 184
    float fAverageTemperature;       // 188
    float fTemperatureDiff;          // 192
    std::uint8_t reserved3[116];     // 196..311
    std::uint8_t byThermometryUnit;  // 312: 0 degrees Celsius
    std::uint8_t byDataType;         // 313: 0 real-time
    std::uint8_t reserved4[126];     // 314..439
};

// Descriptor of the standard-config calls. Only the four buffers and their
// sizes are used; `reserved` must be zero.
struct NET_DVR_STD_CONFIG {
    void* condBuffer;                // condition: the 4-byte channel, or a NET_DVR_THERMOMETRY_CONDITION
    std::uint32_t condSize;
    void* inBuffer;                  // what a set writes
    std::uint32_t inSize;
    void* outBuffer;                 // what a get fills
    std::uint32_t outSize;
    void* statusBuffer;              // optional: receives a short status text
    std::uint32_t statusSize;
    std::uint8_t reserved[32];
};

static_assert(sizeof(NET_DVR_LOGIN_RECORD) == 416, "login record");
static_assert(offsetof(NET_DVR_LOGIN_RECORD, port) == 130 && offsetof(NET_DVR_LOGIN_RECORD, userName) == 132
              && offsetof(NET_DVR_LOGIN_RECORD, password) == 196, "login record offsets");
static_assert(sizeof(NET_DVR_DEVICE_INFO) == 344, "device information");
static_assert(sizeof(NET_DVR_DEVICE_CONFIG) == 132 && offsetof(NET_DVR_DEVICE_CONFIG, channelCount) == 124,
              "device configuration");
static_assert(sizeof(NET_DVR_PREVIEW_RECORD) == 280, "preview record");
static_assert(sizeof(NET_DVR_STREAM_CONDITION) == 112 && offsetof(NET_DVR_STREAM_CONDITION, channel) == 40,
              "stream condition");
static_assert(sizeof(NET_DVR_STREAM_RESOLUTION) == 116 && offsetof(NET_DVR_STREAM_RESOLUTION, resolution) == 9
              && offsetof(NET_DVR_STREAM_RESOLUTION, resolutionExtended) == 36, "stream resolution");
static_assert(sizeof(NET_DVR_THERMOMETRY_CONDITION) == 72 && offsetof(NET_DVR_THERMOMETRY_CONDITION, presetNo) == 8,
              "thermometry condition");
static_assert(sizeof(NET_DVR_THERMOMETRY_RULE) == 204, "rule entry");
static_assert(offsetof(NET_DVR_THERMOMETRY_RULE, emissivity) == 4 && offsetof(NET_DVR_THERMOMETRY_RULE, fixed8) == 8
              && offsetof(NET_DVR_THERMOMETRY_RULE, reflectionEnabled) == 11
              && offsetof(NET_DVR_THERMOMETRY_RULE, reflectedTemperature) == 12
              && offsetof(NET_DVR_THERMOMETRY_RULE, name) == 16 && offsetof(NET_DVR_THERMOMETRY_RULE, fixed48) == 48
              && offsetof(NET_DVR_THERMOMETRY_RULE, ruleType) == 111 && offsetof(NET_DVR_THERMOMETRY_RULE, point) == 112
              && offsetof(NET_DVR_THERMOMETRY_RULE, regionPointCount) == 120
              && offsetof(NET_DVR_THERMOMETRY_RULE, regionPoints) == 124, "rule entry offsets");
static_assert(sizeof(NET_DVR_THERMOMETRY_RULE_TABLE) == 8168 && offsetof(NET_DVR_THERMOMETRY_RULE_TABLE, rules) == 8,
              "rule table");
static_assert(sizeof(NET_DVR_THERMOMETRY_RESULT) == 440, "thermometry result");
static_assert(offsetof(NET_DVR_THERMOMETRY_RESULT, dwAbsTime) == 8 && offsetof(NET_DVR_THERMOMETRY_RESULT, byRuleID) == 44
              && offsetof(NET_DVR_THERMOMETRY_RESULT, byRuleCalibType) == 45
              && offsetof(NET_DVR_THERMOMETRY_RESULT, wPresetNo) == 46
              && offsetof(NET_DVR_THERMOMETRY_RESULT, fTemperature) == 48
              && offsetof(NET_DVR_THERMOMETRY_RESULT, fMaxTemperature) == 180
              && offsetof(NET_DVR_THERMOMETRY_RESULT, fMinTemperature) == 184
              && offsetof(NET_DVR_THERMOMETRY_RESULT, fAverageTemperature) == 188
              && offsetof(NET_DVR_THERMOMETRY_RESULT, fTemperatureDiff) == 192
              && offsetof(NET_DVR_THERMOMETRY_RESULT, byThermometryUnit) == 312
              && offsetof(NET_DVR_THERMOMETRY_RESULT, byDataType) == 313, "thermometry result offsets");

// ---- Callbacks ----------------------------------------------------------------

// Exception events: event type, login id of the session concerned, real-play
// handle of that session (-1 when none), and the context given at registration.
typedef void (*NET_DVR_ExceptionCallback)(std::uint32_t type, int userId, int handle, void* user);

// Stream data: real-play handle, data type (NET_DVR_STREAM_HEADER / _DATA), the
// bytes (valid during the call only), their length, the context.
typedef void (*NET_DVR_RealDataCallback)(int realHandle, std::uint32_t dataType, std::uint8_t* buffer,
                                         std::uint32_t length, void* user);

// Remote-config results: callback type (NET_SDK_CALLBACK_TYPE_*), the bytes
// (valid during the call only), their length, the context.
typedef void (*NET_DVR_RemoteConfigCallback)(std::uint32_t type, void* buffer, std::uint32_t length, void* user);

// ---- Calls --------------------------------------------------------------------

extern "C" {

// Starts the SDK; reads the simulated devices on the first call after start or
// after thermal_sdk_sim::reset(). Repeated calls are harmless.
THERMAL_SDK_API bool NET_DVR_Init();
// Ends every session, stream and subscription; calls other than NET_DVR_Init
// then fail with NET_DVR_ERR_NOT_INITIALISED.
THERMAL_SDK_API bool NET_DVR_Cleanup();
// Error number of the calling thread's last failed call.
THERMAL_SDK_API std::uint32_t NET_DVR_GetLastError();

// Local IPv4 address texts into `addresses` (zero-terminated, at most 16);
// `validCount` receives how many, `enableBind` the bind flag (0).
THERMAL_SDK_API bool NET_DVR_GetLocalIP(char addresses[NET_DVR_LOCAL_IP_COUNT][NET_DVR_LOCAL_IP_TEXT],
                                        std::uint32_t* validCount, std::int32_t* enableBind);
// Chooses the local address (index into the list) later connections use.
THERMAL_SDK_API bool NET_DVR_SetValidIP(std::uint32_t index, bool enableBind);

// Logs in; returns the login id (>= 0) or -1. `deviceInfo` (344 bytes) is
// filled on success.
THERMAL_SDK_API int NET_DVR_Login_V40(NET_DVR_LOGIN_RECORD* login, NET_DVR_DEVICE_INFO* deviceInfo);
// Ends the session; its streams and subscriptions end with it.
THERMAL_SDK_API bool NET_DVR_Logout(int userId);

// Reads a device block into `buffer` (at least the block's size); `bytesReturned`
// (may be null) receives the block's size.
THERMAL_SDK_API bool NET_DVR_GetDVRConfig(int userId, std::uint32_t command, int channel, void* buffer,
                                          std::uint32_t bufferSize, std::uint32_t* bytesReturned);
// Writes a device block; `bufferSize` must be the block's size.
THERMAL_SDK_API bool NET_DVR_SetDVRConfig(int userId, std::uint32_t command, int channel, const void* buffer,
                                          std::uint32_t bufferSize);

// Ability description (a short XML text) for ability kind 1.
THERMAL_SDK_API bool NET_DVR_GetDeviceAbility(int userId, std::uint32_t abilityKind, const char* input,
                                              std::uint32_t inputSize, char* output, std::uint32_t outputSize);

// Registers the one exception callback of the process (a later call replaces
// it). `message` and `window` are not used (0 and null).
THERMAL_SDK_API bool NET_DVR_SetExceptionCallBack_V30(unsigned int message, void* window,
                                                      NET_DVR_ExceptionCallback callback, void* user);

// Configuration with condition; only command 3216 (stream resolution) with
// count 1, a NET_DVR_STREAM_CONDITION and a NET_DVR_STREAM_RESOLUTION answer.
// `status` (may be null) receives one u32: 0 on success.
THERMAL_SDK_API bool NET_DVR_GetDeviceConfig(int userId, std::uint32_t command, std::uint32_t count,
                                             const void* condition, std::uint32_t conditionSize, void* status,
                                             void* output, std::uint32_t outputSize);

// Starts the live stream of the preview record's channel; returns the real-play
// handle (>= 0) or -1. The callback first receives the stream header, then one
// data block per frame.
THERMAL_SDK_API int NET_DVR_RealPlay_V40(int userId, const NET_DVR_PREVIEW_RECORD* preview,
                                         NET_DVR_RealDataCallback callback, void* user);
// Ends a live stream; returns after a running callback of it has returned (unless
// called from that callback).
THERMAL_SDK_API bool NET_DVR_StopRealPlay(int realHandle);

// Subscribes to real-time thermometry (command 3629, NET_DVR_THERMOMETRY_CONDITION);
// returns the handle (>= 0) or -1.
THERMAL_SDK_API int NET_DVR_StartRemoteConfig(int userId, std::uint32_t command, const void* condition,
                                              std::uint32_t conditionSize, NET_DVR_RemoteConfigCallback callback,
                                              void* user);
// Ends a subscription; false for an unknown or ended handle. Returns after a
// running callback of it has returned (unless called from that callback).
THERMAL_SDK_API bool NET_DVR_StopRemoteConfig(int handle);

// Standard-config read and write (commands 3621, 3624; 6766, 3622, 3625).
THERMAL_SDK_API bool NET_DVR_GetSTDConfig(int userId, std::uint32_t command, NET_DVR_STD_CONFIG* config);
THERMAL_SDK_API bool NET_DVR_SetSTDConfig(int userId, std::uint32_t command, NET_DVR_STD_CONFIG* config);

// One-push focus of a channel.
THERMAL_SDK_API bool NET_DVR_FocusOnePush(int userId, int channel);

}  // extern "C"
