/*
 * Finds network cameras through the thermal SDK and opens, closes and restarts a session with one
 * of them. Discovery turns each local IPv4 subnet into one probe address, logs in to read the
 * serial number and channel count, logs out again, and yields one record for the thermal channel
 * plus one for the visible channel on two-channel devices. CreateNewCamera copies a record and the
 * login into a new camera. CameraOpen logs in again, picks the channel from the record's remark,
 * reads the stream resolution, sizes the frame buffers and, for a thermal camera, configures
 * thermometry. A process-wide table from login id to camera lets the SDK's exception callback mark
 * only the affected camera lost.
 */
#include "hikircamera.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutexLocker>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QSet>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "devicebuffer.h"
#include "thermal_sdk.h"

Q_LOGGING_CATEGORY(lcIrvanta, "quarnel.thermal.irvanta")

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the SDK's records are little-endian host structures");

namespace {

// The remark tells the two records of one two-channel device apart; CameraOpen compares it with
// kRemarkVisible to choose the channel.
const QString kRemarkThermal = QStringLiteral("IRCamera");
const QString kRemarkVisible = QStringLiteral("RGBCamera");

// Sizes and byte offsets in the SDK's raw records, read and written through DeviceBlock. The
// resolution code is the byte at offset 9 unless the 32-bit word at offset 36 is greater than 254.
constexpr std::uint32_t kStreamConditionSize = 112;
constexpr std::uint32_t kStreamInfoSize = 72;
constexpr std::uint32_t kStreamResolutionSize = 116;
constexpr std::size_t kStreamChannelOffset = 40;
constexpr std::size_t kResolutionByteOffset = 9;
constexpr std::size_t kResolutionWordOffset = 36;
constexpr int kLargestByteCode = 254;
constexpr std::size_t kChannelCountOffset = 124;
constexpr std::uint8_t kTwoChannels = 2;
constexpr std::size_t kCameraParamsByte28 = 28;

// Login id -> the open camera of that login: an SDK event names a login, and
// only the camera of that login is lost with it. Recursive, because a
// receiver connected directly to sigCameraLost may close the camera from
// inside the event.
QRecursiveMutex gLoginLock;
QMap<int, HikIRCamera*> gLoginCameras;

// One discovery at a time.
QMutex gDiscoveryLock;

// Example: code 76 gives 640 x 512; a code missing from the table leaves the camera's size
// unchanged.
std::map<int, std::pair<int, int>> initHikHotResolutionMap()
{
    return {{1, {352, 288}},    {3, {704, 576}},    {12, {384, 288}},   {16, {640, 480}},
            {17, {1600, 1200}}, {18, {800, 600}},   {19, {1280, 720}},  {20, {1280, 960}},
            {76, {640, 512}},   {98, {2688, 1520}}};
}

// SDK resolution code -> (width, height).
const std::map<int, std::pair<int, int>>& gResolutionMap()
{
    // A function-local static, built once on first use; C++ makes that first construction
    // thread-safe.
    static const std::map<int, std::pair<int, int>> map = initHikHotResolutionMap();
    return map;
}

// Copies at most capacity - 1 bytes and always writes a terminator, so capacity must be at least
// 1. Example: 20 bytes into 16 give 15 bytes and a NUL.
void copyText(char* target, std::size_t capacity, const QByteArray& text)
{
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), capacity - 1);
    std::memcpy(target, text.constData(), n);
    target[n] = '\0';
}

}  // namespace

// The thread is a child of its camera, so it also goes when the camera goes if CameraClose has not
// deleted it first.
HKIRCameraThread::HKIRCameraThread(HikIRCamera* camera) : QThread(camera), camera(camera)
{
}

HikIRCamera::HikIRCamera() : frameLock(std::make_unique<QMutex>())
{
}

HikIRCamera::~HikIRCamera()
{
    // The station never ends a camera; tests do, and a camera that still
    // streams must end its callbacks and thread before its buffers go.
    if (realPlayHandle >= 0 || userId >= 0 || frameThread)
        HikIRCamera::CameraClose();
}

// ---- Root object --------------------------------------------------------------

QVector<cameraInfo> HikIRCamera::FindCameras()
{
    // The root object searches only after a login has arrived through SetParams(SET_PARAM_LOGIN).
    if (!_login.isSet()) {
        qCInfo(lcIrvanta) << "no thermal camera login was given: no camera searched";
        return {};
    }
    // Serialises discovery across threads; the SDK login and logout calls of two searches never
    // interleave.
    QMutexLocker locker(&gDiscoveryLock);
    return IRHikCameraEnumDevice();
}

QVector<cameraInfo> HikIRCamera::IRHikCameraEnumDevice()
{
    // The port table is not emptied here: every camera takes its own port
    // out of it when it stops, and a search while cameras stream must not
    // freeze their pictures.
    QVector<cameraInfo> records;
    NET_DVR_Init();
    char cIP[NET_DVR_LOCAL_IP_COUNT][NET_DVR_LOCAL_IP_TEXT] = {};
    std::uint32_t pValidNum = 1;
    std::int32_t pEnableBind = 0;
    if (!NET_DVR_GetLocalIP(cIP, &pValidNum, &pEnableBind)) {
        qCInfo(lcIrvanta).noquote()
            << QStringLiteral("NET_DVR_GetLocalIP failed, error code: %1").arg(NET_DVR_GetLastError());
        return records;
    }
    // Clamps the reported count to the array's rows, so the loop never reads past cIP.
    const std::uint32_t valid = std::min<std::uint32_t>(pValidNum, NET_DVR_LOCAL_IP_COUNT);

    QSet<QByteArray> probed;
    int seq = 0;
    for (std::uint32_t i = 0; i < valid; ++i) {
        NET_DVR_SetValidIP(i, false);
        // qstrnlen bounds the read, because an entry that fills its row has no terminator.
        const QByteArray local(cIP[i], static_cast<int>(qstrnlen(cIP[i], NET_DVR_LOCAL_IP_TEXT)));
        const QList<QByteArray> fields = local.split('.');
        bool ok = false;
        const int subnet = fields.size() >= 3 ? fields.at(2).toInt(&ok) : -1;
        if (!ok || subnet < 0 || subnet > 255) {
            qCInfo(lcIrvanta).noquote() << "local address" << local << "is no IPv4 address; skipped";
            continue;
        }
        const QByteArray address = QByteArrayLiteral("192.168.") + QByteArray::number(subnet) + ".64";
        // Two local addresses of one subnet reach the same camera.
        if (probed.contains(address))
            continue;
        probed.insert(address);

        std::uint8_t serial[NET_DVR_SERIAL_LENGTH] = {};
        // The login only serves to read the serial and channel count; a negative id means nothing
        // answered at this address.
        const int user = GetDVRUserID(address, serial);
        if (user < 0) {
            qCInfo(lcIrvanta).noquote()
                << QStringLiteral("Login DVR failed ..., error code:%1").arg(NET_DVR_GetLastError());
            continue;
        }
        // One record serves both remarks; only remark and seq change between the appended copies.
        cameraInfo record;
        record.iid = QLatin1String(kIid);
        std::memcpy(record.sn, serial, sizeof serial);
        copyText(record.ip, sizeof record.ip, address);
        QStringList remarks{kRemarkThermal};
        if (readDeviceHasTwoChannels(user))
            remarks << kRemarkVisible;
        // Logged out before the records are appended; CameraOpen logs in again on its own.
        NET_DVR_Logout(user);

        for (const QString& remark : qAsConst(remarks)) {
            record.remark = remark;
            // A device seen again through another address is the same camera.
            const bool known = std::any_of(records.cbegin(), records.cend(), [&](const cameraInfo& r) {
                return r.remark == remark && std::memcmp(r.sn, record.sn, sizeof record.sn) == 0;
            });
            if (known)
                continue;
            // seq counts across all records of this search, starting at 0.
            record.seq = seq++;
            records.append(record);
        }
    }
    // With no camera found the SDK is cleaned up; otherwise it stays initialised for the cameras
    // to be opened.
    if (records.isEmpty())
        NET_DVR_Cleanup();
    // Builds the resolution table now, before any camera's CameraOpen looks it up.
    gResolutionMap();
    return records;
}

// Fills a zeroed login record; address, user and password are truncated to their fields. The
// password copy is wiped right after the login call, and serial is written only when the login
// succeeded.
int HikIRCamera::GetDVRUserID(const QByteArray& address, std::uint8_t serial[NET_DVR_SERIAL_LENGTH])
{
    NET_DVR_LOGIN_RECORD login;
    std::memset(&login, 0, sizeof login);
    copyText(login.deviceAddress, sizeof login.deviceAddress, address);
    login.port = NET_DVR_DEVICE_PORT;
    copyText(login.userName, sizeof login.userName, _login.user);
    copyText(login.password, sizeof login.password, _login.password);
    NET_DVR_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    const int user = NET_DVR_Login_V40(&login, &info);
    std::memset(login.password, 0, sizeof login.password);
    if (user >= 0)
        std::memcpy(serial, info.serialNumber, NET_DVR_SERIAL_LENGTH);
    return user;
}

bool HikIRCamera::readDeviceHasTwoChannels(int user)
{
    DeviceBlock config(NET_DVR_DEVICE_CONFIG_SIZE);
    std::uint32_t returned = 0;
    NET_DVR_GetDVRConfig(user, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, config.data(), config.size(), &returned);
    // True only when the channel-count byte of the device configuration reads exactly 2.
    return config.get<std::uint8_t>(kChannelCountOffset) == kTwoChannels;
}

int HikIRCamera::FindCamerasCount(bool)
{
    // The same count whatever the argument.
    return kFindCamerasCount;
}

CameraInterface* HikIRCamera::CreateNewCamera(_cameraInfo info)
{
    // The caller owns the new camera. It gets its own copy of the login, because it logs in on its
    // own in CameraOpen.
    auto* camera = new HikIRCamera;
    camera->camInfo = info;
    // The serial is read as at most kSnSize UTF-8 bytes, as it may lack a terminator.
    camera->serialText =
        QString::fromUtf8(info.sn, static_cast<int>(qstrnlen(info.sn, cameraInfo::kSnSize)));
    camera->_login = _login;
    return camera;
}

QString HikIRCamera::GetIID()
{
    return QLatin1String(kIid);
}

int HikIRCamera::GetCameraType()
{
    return kCameraType;
}

// ---- Connection -----------------------------------------------------------------

bool HikIRCamera::CameraOpen()
{
    // Opened again without a close: the old session goes first.
    if (userId >= 0 || frameThread)
        CameraClose();
    // Cleared first, so that each early return below leaves the camera reported as not connected.
    isConnected = false;
    if (!_login.isSet()) {
        qCInfo(lcIrvanta).noquote() << "camera" << serialText << "has no login: not opened";
        return false;
    }
    NET_DVR_Init();
    std::uint8_t serial[NET_DVR_SERIAL_LENGTH] = {};
    userId = GetDVRUserID(QByteArray(camInfo.ip, static_cast<int>(qstrnlen(camInfo.ip, cameraInfo::kIpSize))),
                          serial);
    if (userId < 0) {
        const std::uint32_t error = NET_DVR_GetLastError();
        qCInfo(lcIrvanta).noquote() << QStringLiteral("Login DVR failed ... LastError[%1]").arg(error);
        std::printf("Login DVR failed ... LastError[%d]\n", static_cast<int>(error));
        std::fflush(stdout);
        return false;
    }

    // On a two-channel device the visible record uses channel 1 and every other remark uses
    // channel 2 as thermal. On a single-channel device, channel and kind keep their current
    // values, which start as channel 1 and thermal.
    if (readDeviceHasTwoChannels(userId)) {
        if (camInfo.remark == kRemarkVisible) {
            channel = 1;
            cameraKind = kKindVisible;
        } else {
            channel = 2;
            cameraKind = kKindThermal;
        }
    }

    {
        std::vector<char> ability(NET_DVR_DEVICE_ABILITY_SIZE, 0);
        NET_DVR_GetDeviceAbility(userId, NET_DVR_ABILITY_DEVICE, nullptr, 0, ability.data(),
                                 NET_DVR_DEVICE_ABILITY_SIZE);
    }

    {
        // Read, change one byte, write back: the other camera parameters keep the device's values.
        DeviceBlock params(NET_DVR_CAMERA_PARAMS_SIZE);
        std::uint32_t returned = 0;
        NET_DVR_GetDVRConfig(userId, NET_DVR_CMD_GET_CAMERA_PARAMS, channel, params.data(), params.size(),
                             &returned);
        params.put<std::uint8_t>(kCameraParamsByte28, 0);
        NET_DVR_SetDVRConfig(userId, NET_DVR_CMD_SET_CAMERA_PARAMS, channel, params.data(), params.sizeField());
    }

    // Registered before the stream starts, so an exception event for this login already finds this
    // camera.
    registerLogin();

    int code = 0;
    {
        DeviceBlock condition(kStreamConditionSize);
        // The condition record starts with its own size and an info size, and carries the channel
        // at offset 40.
        condition.put<std::uint32_t>(0, kStreamConditionSize);
        condition.put<std::uint32_t>(4, kStreamInfoSize);
        condition.put<std::uint32_t>(kStreamChannelOffset, static_cast<std::uint32_t>(channel));
        DeviceBlock output(kStreamResolutionSize);
        std::uint32_t status = 0;
        NET_DVR_GetDeviceConfig(userId, NET_DVR_CMD_GET_STREAM_RESOLUTION, 1, condition.data(), condition.size(),
                                &status, output.data(), output.size());
        const std::int32_t extended = output.get<std::int32_t>(kResolutionWordOffset);
        // Example: a word of 300 gives code 300. A word of 0 falls back to the byte at offset 9,
        // e.g. 76 for 640 x 512.
        code = extended > kLargestByteCode ? extended : output.get<std::uint8_t>(kResolutionByteOffset);
    }

    frameThread = new HKIRCameraThread(this);

    const auto size = gResolutionMap().find(code);
    if (size != gResolutionMap().end()) {
        imageWidth = size->second.first;
        imageHeight = size->second.second;
    }
    // Must follow the resolution lookup, since the buffer sizes come from imageWidth and
    // imageHeight.
    initImage();
    // Thermometry is configured only for the thermal kind; a visible channel skips it.
    if (cameraKind == kKindThermal)
        initConfig();

    isConnected = true;
    return true;
}

void HikIRCamera::initImage()
{
    // Scratch space handed to the SDK's standard-config calls as their status buffer.
    statusBuffer.assign(kStatusBufferSize, 0);
    // Held because the display callback and the frame thread read and write these buffers and
    // flags.
    QMutexLocker locker(frameLock.get());
    pixelCount = imageWidth * imageHeight;
    // Colour frames take 4 bytes a pixel, grey frames 1. Example: 640 x 512 is 327680 pixels,
    // 1310720 bytes in colour.
    frameBytes = isColor ? pixelCount * 4 : pixelCount;
    frameBuffer.assign(static_cast<std::size_t>(frameBytes), 0);
    yv12Buffer.assign(static_cast<std::size_t>(pixelCount) * 4, 0);
    hasDecodedFrame = false;
    hasNewFrame = false;
    _pictureSizeWarned = false;
}

void HikIRCamera::CameraClose()
{
    // A started camera is stopped first, so its stream, thermometry and frame
    // thread end before the session does.
    CameraStop();
    // Unregistered before logout, so a late exception event for this login finds no camera.
    unregisterLogin();
    if (userId >= 0)
        NET_DVR_Logout(userId);
    userId = -1;
    delete frameThread;
    frameThread = nullptr;
    isConnected = false;
    // Stale temperatures must not answer once the session is gone; the configured-rule flags stay.
    clearTemperatures();
}

void HikIRCamera::CameraLost()
{
    CameraStop();
    CameraClose();
}

bool HikIRCamera::CameraRestart()
{
    // CameraOpen closes any old session itself. A restart counts only if both open and start
    // succeed, and only then is sigCameraRestart emitted.
    CameraOpen();
    const bool connected = isConnected;
    const bool started = connected && CameraStart();
    if (connected && started) {
        qCInfo(lcIrvanta).noquote() << QStringLiteral("camera ") + serialText + QStringLiteral("reopen success");
        emit sigCameraRestart();
        return true;
    }
    // A half-finished restart (opened but not started) is closed again, so the camera stays in a
    // defined state.
    if (isConnected)
        CameraClose();
    return false;
}

bool HikIRCamera::IsCameraConnect()
{
    return isConnected;
}

void HikIRCamera::registerLogin()
{
    QMutexLocker locker(&gLoginLock);
    // A second registration under the same id replaces the first.
    gLoginCameras.insert(userId, this);
    // The exception callback is process-wide and its user pointer is this camera, so the last
    // registration wins; ExceptionCallBack therefore resolves the camera by login id.
    NET_DVR_SetExceptionCallBack_V30(0, nullptr, &HikIRCamera::ExceptionCallBack, this);
}

void HikIRCamera::unregisterLogin()
{
    QMutexLocker locker(&gLoginLock);
    // Removes every entry that points at this camera, whatever its id, so entries from earlier
    // sessions go too.
    for (auto it = gLoginCameras.begin(); it != gLoginCameras.end();) {
        if (it.value() == this)
            it = gLoginCameras.erase(it);
        else
            ++it;
    }
}

void HikIRCamera::ExceptionCallBack(std::uint32_t type, int userId, int handle, void* user)
{
    Q_UNUSED(handle);
    Q_UNUSED(user);  // the camera that registered last; the login names the right one
    switch (type) {
    case NET_DVR_EXCEPTION_INTERACTION:
        qCInfo(lcIrvanta).noquote() << QStringLiteral("用户交互时异常");
        break;
    case NET_DVR_EXCEPTION_PREVIEW_RECONNECT: {
        qCInfo(lcIrvanta).noquote() << QStringLiteral("预览时重连");
        // Held while the camera is used, so it cannot be closed and ended
        // meanwhile.
        QMutexLocker locker(&gLoginLock);
        HikIRCamera* camera = gLoginCameras.value(userId, nullptr);
        if (!camera) {
            qCInfo(lcIrvanta) << "reconnect event of login" << userId << "which no open camera holds";
            break;
        }
        // exchange(false) lets only the first reconnect event after a connection clear
        // temperatures and emit sigCameraLost; repeated events stay quiet.
        if (camera->isConnected.exchange(false)) {
            camera->clearTemperatures();
            emit camera->sigCameraLost();
            qCInfo(lcIrvanta).noquote() << QStringLiteral("camera %1 disconnect").arg(camera->GetSN());
        }
        break;
    }
    case NET_DVR_EXCEPTION_PREVIEW_RESTORED:
        break;
    case NET_DVR_EXCEPTION_INTERACTION_RESTORED:
        qCInfo(lcIrvanta).noquote() << QStringLiteral("用户交互恢复");
        break;
    case NET_DVR_EXCEPTION_RELOGIN:
        qCInfo(lcIrvanta).noquote() << QStringLiteral("用户重登陆");
        break;
    case NET_DVR_EXCEPTION_RELOGIN_SUCCEEDED:
        qCInfo(lcIrvanta).noquote() << QStringLiteral("用户重登陆成功");
        break;
    default:
        qCInfo(lcIrvanta).noquote() << QStringLiteral("事件：%1").arg(type);
        break;
    }
}

// ---- Operations without an effect on this camera -----------------------------------

void HikIRCamera::GetExposeTimeRange(int& minimum, int& maximum)
{
    minimum = 0;
    maximum = 100;
}

void HikIRCamera::GetAdjustPlusRange(int& minimum, int& maximum)
{
    minimum = 0;
    // A thermal camera's gain runs 0..2, matching the clamp to 2 in SetParams(int, int).
    maximum = cameraKind == kKindVisible ? 100 : 2;
}

void HikIRCamera::GetSharpRange(int& minimum, int& maximum)
{
    minimum = 0;
    maximum = 100;
}

void HikIRCamera::GetContrastRange(int& minimum, int& maximum)
{
    minimum = 0;
    maximum = 100;
}

void HikIRCamera::GetGammaRange(int& minimum, int& maximum)
{
    minimum = 0;
    maximum = 1000;
}

void HikIRCamera::GetSaturationRange(int& minimum, int& maximum)
{
    minimum = 0;
    maximum = 100;
}

// Accepted and ignored.
void HikIRCamera::SetWB(bool) {}
void HikIRCamera::SetWDR(bool) {}
void HikIRCamera::SoftWareTrig() {}
void HikIRCamera::CameraChangeTrig(bool) {}
void HikIRCamera::CameraChangeTrig(CAMERA_TRIG_MODE) {}
void HikIRCamera::CameraSetSpeed(int) {}
void HikIRCamera::SetOnceWB() {}
void HikIRCamera::SetAutoExposeTime(bool) {}
void HikIRCamera::RestoreDefaultSettings(QJsonObject&, int) {}

QString HikIRCamera::GetSN()
{
    return serialText;
}

cameraInfo HikIRCamera::getCameraInfo()
{
    return camInfo;
}

void HikIRCamera::GetImageResolution(int& width, int& height)
{
    width = imageWidth;
    height = imageHeight;
}
