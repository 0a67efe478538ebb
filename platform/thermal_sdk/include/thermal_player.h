#pragma once

// Player library of the thermal cameras (the PlayM4_* calls of the Irvanta
// plug-in). Our own stand-in: it decodes the simulated stream of thermal_sdk.h
// into YV12 pictures and hands each to the display callback on the port's own
// player thread.

#include <cstdint>

#include "thermal_sdk.h"

static constexpr int PLAYM4_PORT_COUNT = 32;                 // ports 0..31
static constexpr std::uint32_t PLAYM4_STREAM_REALTIME = 0;   // stream open mode
static constexpr int PLAYM4_PICTURE_YV12 = 3;                // DISPLAY_INFO::pictureType

// Error numbers of PlayM4_GetLastError (this simulation's own numbering, but for 11).
enum PlayM4Error : std::uint32_t {
    PLAYM4_ERR_NONE = 0,
    PLAYM4_ERR_PARAMETER = 1,      // missing buffer, zero length or size, unknown mode
    PLAYM4_ERR_ORDER = 2,          // call out of order (stream not open, not playing ...)
    PLAYM4_ERR_STREAM_HEADER = 3,  // the stream header is not one this player decodes
    PLAYM4_ERR_NO_FREE_PORT = 4,
    PLAYM4_ERR_PORT = 5,           // port outside 0..31 or not taken
    PLAYM4_ERR_BUFFER_FULL = 11,   // the input buffer is full: the block was not taken
};

// What the display callback receives for each decoded picture.
struct DISPLAY_INFO {
    int port;
    char* buffer;                  // the YV12 picture: Y plane, then the V plane and the U plane of
                                   // (width / 2) x (height / 2) each; valid during the call only
    unsigned int bufferLength;     // width * height + 2 * (width / 2) * (height / 2)
    int width;
    int height;
    std::int64_t timeStampMs;      // simulation time of the frame
    int pictureType;               // PLAYM4_PICTURE_YV12
    void* user;                    // the value given to PlayM4_SetDisplayCallBackEx
};

typedef void (*PlayM4_DisplayCallbackEx)(DISPLAY_INFO* info);

extern "C" {

// Takes a free port into *port.
THERMAL_SDK_API bool PlayM4_GetPort(int* port);
THERMAL_SDK_API bool PlayM4_SetStreamOpenMode(int port, std::uint32_t mode);
// Opens the stream from its header; `bufferPoolSize` bounds the bytes of input
// waiting to be decoded.
THERMAL_SDK_API bool PlayM4_OpenStream(int port, const std::uint8_t* header, std::uint32_t headerSize,
                                       std::uint32_t bufferPoolSize);
THERMAL_SDK_API bool PlayM4_SetDisplayCallBackEx(int port, PlayM4_DisplayCallbackEx callback, void* user);
THERMAL_SDK_API bool PlayM4_SetDisplayBuf(int port, std::uint32_t count);
// Starts decoding; `window` is not used (null).
THERMAL_SDK_API bool PlayM4_Play(int port, void* window);
// Queues one block of stream data; false when it was not taken (full buffer: 11).
THERMAL_SDK_API bool PlayM4_InputData(int port, const std::uint8_t* data, std::uint32_t length);
THERMAL_SDK_API std::uint32_t PlayM4_GetLastError(int port);
// Stops decoding; returns after a running display callback has returned (unless
// called from it). Do not call it while holding a lock the callback takes.
THERMAL_SDK_API bool PlayM4_Stop(int port);
THERMAL_SDK_API bool PlayM4_CloseStream(int port);
THERMAL_SDK_API bool PlayM4_FreePort(int port);

}  // extern "C"
