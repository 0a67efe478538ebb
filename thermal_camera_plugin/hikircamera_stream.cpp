// The live image path of HikIRCamera: starting and stopping the stream, the
// stream and display callbacks, the frame thread and the frames the view
// copies.
#include "hikircamera.h"

#include <QtCore/QMutexLocker>

#include <algorithm>
#include <cstring>
#include <map>

#include "devicebuffer.h"
#include "thermal_player.h"
#include "thermal_sdk.h"
#include "yv12convert.h"

namespace {

constexpr std::uint32_t kPlayerPoolBytes = 46086480;
constexpr std::uint32_t kDisplayBuffers = 1;
constexpr std::uint32_t kThermometryConditionSize = 72;
constexpr std::uint32_t kRefusedBlockPauseUs = 2000;

// Player port -> camera; the display callback finds its camera here. Shared
// by every camera of the process and changed from the stream callbacks'
// threads and from CameraStop, so it has a lock of its own.
QMutex gCameraListLock;
std::map<long, HikIRCamera*> HikIRCameraList;

}  // namespace

bool HikIRCamera::CameraStart()
{
    if (realPlayHandle >= 0)
        return true;

    NET_DVR_PREVIEW_RECORD preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = channel;
    // A new start measures anew.
    clearTemperatures();
    realPlayHandle = NET_DVR_RealPlay_V40(userId, &preview, &HikIRCamera::RealDataCallBack, this);
    if (realPlayHandle < 0) {
        qCInfo(lcIrvanta) << "NET_DVR_RealPlay_V40 failed, error code:" << NET_DVR_GetLastError();
        return false;
    }

    if (frameThread) {
        frameThread->running = true;
        if (!frameThread->isRunning())
            frameThread->start();
    }

    DeviceBlock condition(kThermometryConditionSize);
    condition.put<std::uint32_t>(0, kThermometryConditionSize);
    condition.put<std::uint32_t>(4, static_cast<std::uint32_t>(channel));
    thermometryHandle = NET_DVR_StartRemoteConfig(userId, NET_DVR_GET_REALTIME_THERMOMETRY, condition.data(),
                                                  condition.size(), &HikIRCamera::GetThermInfoCallback, this);
    if (thermometryHandle >= 0) {
        qCInfo(lcIrvanta).noquote() << QStringLiteral("NET_DVR_GET_REALTIME_THERMOMETRY is successful!");
        return true;
    }
    qCInfo(lcIrvanta).noquote()
        << QString::asprintf("NET_DVR_GET_REALTIME_THERMOMETRY failed, error code: %d\n",
                             static_cast<int>(NET_DVR_GetLastError()));
    return false;
}

void HikIRCamera::CameraStop()
{
    if (realPlayHandle < 0)
        return;
    // Returns after a running stream callback has returned; none follows.
    NET_DVR_StopRealPlay(realPlayHandle);
    realPlayHandle = -1;

    const int port = playPort;
    if (port >= 0) {
        {
            // Out of the table first: no display callback finds the camera
            // any more. The player's stop then waits for one still running,
            // so no lock that callback takes may be held here.
            QMutexLocker list(&gCameraListLock);
            QMutexLocker frame(frameLock.get());
            const auto it = HikIRCameraList.find(port);
            if (it != HikIRCameraList.end() && it->second == this)
                HikIRCameraList.erase(it);
        }
        PlayM4_Stop(port);
        PlayM4_CloseStream(port);
        PlayM4_FreePort(port);
    }
    playPort = -1;

    if (frameThread) {
        frameThread->running = false;
        if (frameThread->isRunning()) {
            frameThread->requestInterruption();
            frameThread->quit();
            frameThread->wait();
        }
    }

    if (thermometryHandle >= 0 && !NET_DVR_StopRemoteConfig(thermometryHandle))
        qCInfo(lcIrvanta).noquote() << QStringLiteral("注销实时温度回调失败");
    thermometryHandle = -1;
    clearTemperatures();
}

void HikIRCamera::RealDataCallBack(int realHandle, std::uint32_t dataType, std::uint8_t* buffer,
                                   std::uint32_t length, void* user)
{
    Q_UNUSED(realHandle);
    auto* camera = static_cast<HikIRCamera*>(user);
    if (!camera)
        return;
    switch (dataType) {
    case NET_DVR_STREAM_HEADER:
        if (camera->playPort < 0)
            camera->openPlayer(buffer, length);
        break;
    case NET_DVR_STREAM_DATA: {
        const int port = camera->playPort;
        if (length == 0 || !buffer || port == -1)
            break;
        if (!PlayM4_InputData(port, buffer, length) && PlayM4_GetLastError(port) == PLAYM4_ERR_BUFFER_FULL) {
            // The player is behind; the block is dropped and the stream given
            // a moment.
            QThread::usleep(kRefusedBlockPauseUs);
        }
        break;
    }
    default:
        break;
    }
}

void HikIRCamera::openPlayer(const std::uint8_t* header, std::uint32_t length)
{
    int port = -1;
    if (!PlayM4_GetPort(&port))
        return;
    playPort = port;
    if (length == 0 || !header)
        return;
    if (!PlayM4_SetStreamOpenMode(port, PLAYM4_STREAM_REALTIME))
        return;
    if (!PlayM4_OpenStream(port, header, length, kPlayerPoolBytes))
        return;
    if (!PlayM4_SetDisplayCallBackEx(port, &HikIRCamera::DisplayCBFunEx, this))
        return;
    if (!PlayM4_SetDisplayBuf(port, kDisplayBuffers))
        return;
    if (!PlayM4_Play(port, nullptr)) {
        qCInfo(lcIrvanta) << "PlayM4_Play failed, error code:" << PlayM4_GetLastError(port);
        return;
    }
    QMutexLocker list(&gCameraListLock);
    QMutexLocker frame(frameLock.get());
    HikIRCameraList[port] = this;
}

void HikIRCamera::DisplayCBFunEx(DISPLAY_INFO* info)
{
    if (!info)
        return;
    HikIRCamera* camera = nullptr;
    {
        QMutexLocker list(&gCameraListLock);
        const auto it = HikIRCameraList.find(info->port);
        if (it == HikIRCameraList.end())
            return;
        camera = it->second;
    }
    // The camera outlives this call: CameraStop takes it out of the table and
    // then waits in PlayM4_Stop for a display callback still running.
    camera->takePicture(*info);
}

void HikIRCamera::takePicture(const DISPLAY_INFO& info)
{
    QMutexLocker locker(frameLock.get());
    const long long needed = yv12Bytes(imageWidth, imageHeight);
    // A picture of another size, or a short one, would leave the conversion
    // reading a mix of old and new bytes.
    if (!info.buffer || needed <= 0 || info.width != imageWidth || info.height != imageHeight ||
        static_cast<long long>(info.bufferLength) < needed) {
        if (!_pictureSizeWarned) {
            _pictureSizeWarned = true;
            qCWarning(lcIrvanta) << "camera" << serialText << "decoded a picture of" << info.width << "x"
                                 << info.height << "," << info.bufferLength << "bytes for a" << imageWidth
                                 << "x" << imageHeight << "camera; such pictures are dropped";
        }
        return;
    }
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(info.bufferLength), yv12Buffer.size());
    std::memcpy(yv12Buffer.data(), info.buffer, bytes);
    hasDecodedFrame = true;
}

void HKIRCameraThread::run()
{
    msleep(kStartDelayMs);
    while (running && !isInterruptionRequested()) {
        camera->convertDecodedFrame();
        msleep(kPeriodMs);
    }
}

void HikIRCamera::convertDecodedFrame()
{
    QMutexLocker locker(frameLock.get());
    if (!hasDecodedFrame)
        return;
    const bool converted =
        static_cast<long long>(frameBuffer.size()) >= static_cast<long long>(frameBytes) && frameBytes > 0 &&
        (isColor ? YV12_to_RGB32(yv12Buffer.data(), frameBuffer.data(), imageWidth, imageHeight, false)
                 : YV12_to_Gray(yv12Buffer.data(), frameBuffer.data(), imageWidth, imageHeight, false));
    hasDecodedFrame = false;
    if (!converted)
        return;
    ++frameCount;
    hasNewFrame = true;
}

bool HikIRCamera::GetImage(unsigned char* buffer)
{
    QMutexLocker locker(frameLock.get());
    if (!hasNewFrame || !buffer)
        return false;
    std::memcpy(buffer, frameBuffer.data(), std::min<std::size_t>(frameBuffer.size(), static_cast<std::size_t>(frameBytes)));
    hasNewFrame = false;
    return true;
}

bool HikIRCamera::CheckFPS(int& frames)
{
    QMutexLocker locker(frameLock.get());
    frames = frameCount - lastFrameCount;
    lastFrameCount = frameCount;
    lastFps = frames;
    return frames != 0;
}

void HikIRCamera::SetColor(bool color)
{
    QMutexLocker locker(frameLock.get());
    isColor = color;
    frameBytes = color ? pixelCount * 4 : pixelCount;
    // On an open camera the frame buffer follows the new format; a frame
    // waiting in the old one is dropped.
    if (!frameBuffer.empty() && frameBuffer.size() != static_cast<std::size_t>(frameBytes)) {
        frameBuffer.assign(static_cast<std::size_t>(frameBytes), 0);
        hasNewFrame = false;
    }
}

bool HikIRCamera::GetColor()
{
    return isColor;
}
