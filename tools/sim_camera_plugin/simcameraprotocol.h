#pragma once

// What a test or a developer can ask of the simulated camera plug-ins beyond
// the camera contract: where their configuration comes from, the extra
// SetParams/GetParams values they answer, and the generated test pattern.
// QtCore-free on purpose, so any test can include it.
//
// Configuration: a JSON file named by the environment variable below, read
// again at every FindCameras and CreateNewCamera. Without the variable the
// plug-in serves one 1280x1024 colour camera with the generated pattern (the
// face build one face camera).
//   {
//     "type": 1,                 GetCameraType of the station build: absent, an
//                                ordinary area camera (kTypeAreaCamera); 0 plays
//                                the missing-camera stand-in (kTypeStandIn)
//     "callLog": "calls.jsonl",  optional: every recorded call appended as a JSON line
//     "cameras": [ camera ... ], the station build's cameras
//     "face": { "type": 0, "cameras": [ camera ... ] }   the face build's (type 0 unless given)
//   }
//   camera:
//   {
//     "sn": "SIM0000001", "remark": "RGBCamera", "ip": "127.0.0.1",
//     "color": true,            delivered mode; absent: follows SetColor
//     "width": 1280, "height": 1024,   frame size (default: the first image's, else 1280x1024)
//     "fps": 10,                free-running frame rate; 0: frames only on SoftWareTrig
//     "images": ["a.png", ...], cycled frame by frame, relative to the config file
//     "temperatures": { "<detect>": { "<ROI index>": 35 } },
//     "openFails": false,       CameraOpen always fails
//     "createFails": false,     CreateNewCamera returns null for this camera
//     "loseAfterFrames": 0,     lost after delivering this many frames (0: never)
//     "restartFails": 0,        CameraRestart fails this many times before it succeeds
//     "defaults": { ... },      factory values RestoreDefaultSettings writes back
//     "stuckPartSwitch": "stuck-part"   optional: while this file exists the
//                               camera serves the stuck-part picture, else the
//                               good one (an operator's switch; it overrides kSetImage)
//   }
// Relative paths are taken from the configuration file's folder.
namespace SimCameraProtocol {

constexpr const char* kConfigEnv = "QUARNEL_SIM_CAMERA_CONFIG";

constexpr const char* kIid = "com.vensk.quarnel.camerainterface.Simulated";
constexpr const char* kFaceIid = "com.vensk.quarnel.camerainterface.Tessaly";

// Camera types the station build answers (GetCameraType). The station takes
// type 0 for the stand-in it falls back on when no real camera is found, and
// its views then say that the camera connection failed.
constexpr int kTypeStandIn = 0;
constexpr int kTypeAreaCamera = 1;

// Stands for a login password in the state answer and the call logs.
constexpr const char* kRedacted = "<redacted>";

// GetParams values (third argument) beyond the contract.
constexpr int kGetCallLog = 1000;  // out: QJsonArray of {"op", "args"}, oldest first
constexpr int kGetState = 1001;    // out: QJsonObject (open, streaming, lost, color, settings, login ...)

// SetParams values (second argument) beyond the contract.
constexpr int kSetClearCallLog = 1000;     // forget the recorded calls
constexpr int kSetLoseNow = 1001;          // lose the camera now; sigCameraLost comes from another thread
constexpr int kSetTemperatures = 1002;     // QJsonObject like the camera's "temperatures"
constexpr int kSetRestartFailures = 1003;  // int: the next N CameraRestart calls fail
constexpr int kSetImage = 1004;            // int: which picture the camera serves, one of the below

// Values of kSetImage; any other value leaves the choice as it was. The
// choice stays with the camera object across close and open.
constexpr int kImageGood = 0;       // the pattern or the configured images, as always (default)
constexpr int kImageStuckPart = 1;  // the same with a part left in the mould: see stuckPartRect

// A part stuck in the mould: a bright block a quarter of the width and a
// quarter of the height in the middle of the picture, blue, green and red
// (channel 0 of a grey camera) set to kStuckPartValue, channel 3 untouched. It is in the scene, so a mirrored
// camera mirrors it with the rest.
constexpr unsigned char kStuckPartValue = 255;

// The block of a `width` x `height` frame, never empty.
inline void stuckPartRect(int width, int height, int& x, int& y, int& w, int& h)
{
    x = width * 3 / 8;
    y = height * 3 / 8;
    w = width / 4 > 0 ? width / 4 : 1;
    h = height / 4 > 0 ? height / 4 : 1;
}

// The generated frame: byte `channel` (0 blue, 1 green, 2 red, 3 unused) of
// pixel (x, y) of frame number `frame` (counted from 1 per camera object).
// A grey camera delivers channel 0.
inline unsigned char patternValue(int x, int y, int frame, int channel)
{
    switch (channel) {
    case 0:
        return static_cast<unsigned char>((x + y + 4 * frame) & 0xFF);
    case 1:
        return static_cast<unsigned char>((y + 8 * frame) & 0xFF);
    case 2:
        return static_cast<unsigned char>((x ^ (y + frame)) & 0xFF);
    default:
        return 0;
    }
}

}  // namespace SimCameraProtocol
