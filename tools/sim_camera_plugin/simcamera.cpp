/*
 * Provides one class in two roles: a root object that lists and creates simulated cameras from a
 * configuration reloaded on each call, and the camera objects it creates, each holding a copy of
 * its settings. A camera counts frames as a stored base plus those its free-running clock has
 * produced, folding the clock into the base before any change of streaming or trigger mode.
 * GetImage renders only the newest frame not yet returned, from loaded images or a generated
 * pattern. Every recorded call goes into a bounded in-memory log and, when a log path is set, is
 * appended to a shared file as one JSON line. A loss, scripted after a number of delivered frames
 * or commanded by a test, is signalled from a thread of its own. The root deletes the cameras
 * still alive when it is destroyed.
 */
#include "simcamera.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "simcameraprotocol.h"

Q_LOGGING_CATEGORY(lcSimCamera, "quarnel.tools.simcamera")

namespace {

// The file log is shared by every object of every simulated plug-in.
QMutex& fileLogMutex()
{
    static QMutex mutex;
    return mutex;
}

// Guards every root's list of the cameras it made and their back links.
// Constant-initialised, so it still works when the roots go at exit.
std::mutex gMadeMutex;

// QJsonObject and QJsonArray variants are taken over as they are; any other variant goes through
// QJsonValue::fromVariant.
QJsonValue variantToJson(const QVariant& v)
{
    if (v.canConvert<QJsonObject>() && v.userType() == qMetaTypeId<QJsonObject>())
        return v.value<QJsonObject>();
    if (v.userType() == qMetaTypeId<QJsonArray>())
        return v.value<QJsonArray>();
    return QJsonValue::fromVariant(v);
}

// A login as the state and the call logs show it: the password never.
QJsonValue redactedLogin(const QJsonValue& login)
{
    QJsonObject shown = login.toObject();
    if (shown.contains(QLatin1String("password")))
        shown.insert(QStringLiteral("password"), QLatin1String(SimCameraProtocol::kRedacted));
    return shown;
}

// Copies at most size - 1 bytes and zero-fills the rest, so the field always ends in NUL. For
// example, with size 16, a 20-byte text keeps its first 15 bytes. The cut counts bytes and can
// split a multi-byte UTF-8 character; size must be at least 1.
void copySn(char* target, int size, const QString& text)
{
    const QByteArray bytes = text.toUtf8().left(size - 1);
    std::memset(target, 0, size);
    std::memcpy(target, bytes.constData(), bytes.size());
}

}  // namespace

SimCamera::SimCamera(const QString& iid, bool faceBuild)
    : _isRoot(true), _iid(iid), _faceBuild(faceBuild)
{
}

SimCamera::SimCamera(const QString& iid, bool faceBuild, const SimCameraSettings& settings, int type,
                     const QString& callLogPath, const cameraInfo& info)
    : _isRoot(false),
      _iid(iid),
      _faceBuild(faceBuild),
      _settings(settings),
      _type(type),
      _callLogPath(callLogPath),
      _restartFailuresLeft(settings.restartFails),
      _temperatures(settings.temperatures)
{
    camInfo = info;
}

// The loss thread is joined first so that it cannot emit on a destroyed object. A root empties its
// list and clears the back links under the lock, but deletes the cameras only after releasing it.
// Each camera's own destructor takes the same non-recursive mutex, so deleting inside the lock
// would deadlock.
SimCamera::~SimCamera()
{
    if (_lossThread.joinable())
        _lossThread.join();
    if (_isRoot) {
        std::vector<SimCamera*> made;
        {
            const std::lock_guard<std::mutex> locker(gMadeMutex);
            made.swap(_made);
            for (SimCamera* camera : made)
                camera->_root = nullptr;
        }
        for (SimCamera* camera : made)
            delete camera;
        return;
    }
    const std::lock_guard<std::mutex> locker(gMadeMutex);
    if (_root)
        _root->_made.erase(std::remove(_root->_made.begin(), _root->_made.end(), this), _root->_made.end());
}

// The in-memory log keeps the newest kCallLogLimit entries, dropping the oldest first. A root
// reads its file path from the configuration on every call, while a camera uses the path fixed at
// its creation. The "camera" and "iid" fields go only into the file copy. The file lock is shared
// by all objects, so lines from different cameras never interleave. A file that cannot be opened
// is skipped without notice.
void SimCamera::record(const char* op, const QJsonArray& args)
{
    QJsonObject entry{{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("args"), args}};
    QString logPath;
    {
        QMutexLocker locker(&_logMutex);
        if (_callLog.size() >= kCallLogLimit)
            _callLog.removeFirst();
        _callLog.append(entry);
        logPath = _callLogPath;
    }
    if (_isRoot)
        logPath = SimPluginConfig::load(_faceBuild).callLogPath;
    if (logPath.isEmpty())
        return;
    entry.insert(QStringLiteral("camera"), _isRoot ? QStringLiteral("root") : _settings.sn);
    entry.insert(QStringLiteral("iid"), _iid);
    QMutexLocker locker(&fileLogMutex());
    QFile file(logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject SimCamera::state() const
{
    // The settings go in first, so the fixed keys below overwrite any setting of the same name.
    QJsonObject s = _values;
    s.insert(QStringLiteral("open"), _open);
    s.insert(QStringLiteral("streaming"), _streaming);
    s.insert(QStringLiteral("lost"), _lost);
    s.insert(QStringLiteral("color"), _color);
    s.insert(QStringLiteral("width"), _width);
    s.insert(QStringLiteral("height"), _height);
    s.insert(QStringLiteral("externalTrig"), _externalTrig);
    s.insert(QStringLiteral("softTrigMode"), _softTrigMode);
    s.insert(QStringLiteral("hMirror"), _hMirror);
    s.insert(QStringLiteral("vMirror"), _vMirror);
    s.insert(QStringLiteral("delivered"), static_cast<double>(_delivered));
    s.insert(QStringLiteral("restartFailuresLeft"), _restartFailuresLeft);
    s.insert(QStringLiteral("image"), _image.load());
    s.insert(QStringLiteral("login"), _login);
    return s;
}

// One unreadable file empties the whole list and fails the open. With no size configured, the
// first image sets the size, and every later image is resized to it. Colour images become
// four-channel BGRA to match the CV_8UC4 buffer in renderFrame. An empty image list succeeds and
// leaves the generated pattern in use.
bool SimCamera::loadImages()
{
    _images.clear();
    try {
        for (const QString& path : _settings.images) {
            cv::Mat image = cv::imread(path.toStdString(), _color ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
            if (image.empty()) {
                qCWarning(lcSimCamera) << "simulated camera" << _settings.sn << "cannot read" << path;
                _images.clear();
                return false;
            }
            if (_width <= 0 || _height <= 0) {
                _width = image.cols;
                _height = image.rows;
            }
            if (image.cols != _width || image.rows != _height)
                cv::resize(image, image, cv::Size(_width, _height));
            if (_color)
                cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
            _images.push_back(image);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSimCamera) << "simulated camera" << _settings.sn << "image error:" << e.what();
        _images.clear();
        return false;
    }
    return true;
}

bool SimCamera::openDevice()
{
    if (_settings.openFails)
        return false;
    // A negative colorMode follows the last SetColor request; 1 means colour and any other value
    // grey. For example, colorMode -1 after SetColor(false) delivers grey.
    _color = _settings.colorMode < 0 ? _requestColor : _settings.colorMode == 1;
    _width = _settings.width;
    _height = _settings.height;
    if (!loadImages())
        return false;
    // Reached when no size was configured and there are no images to take one from.
    if (_width <= 0 || _height <= 0) {
        _width = SimPluginConfig::kDefaultWidth;
        _height = SimPluginConfig::kDefaultHeight;
    }
    _open = true;
    return true;
}

bool SimCamera::freeRunning() const
{
    return _streaming && !_externalTrig && !_softTrigMode && _settings.fps > 0;
}

// For example, at 25 fps with 2000 ms elapsed, 50 frames are added to the base. Only whole frames
// count, because of the floor. Before the first start the clock is invalid and adds nothing.
qint64 SimCamera::producedFrames() const
{
    qint64 frames = _baseFrames;
    if (freeRunning() && _clock.isValid())
        frames += static_cast<qint64>(std::floor(_clock.elapsed() * _settings.fps / 1000.0));
    return frames;
}

// Must run before any change to a flag read by freeRunning. Without it, the time already elapsed
// would be counted again under the new mode, or lost.
void SimCamera::foldClock()
{
    _baseFrames = producedFrames();
    _clock.restart();
}

void SimCamera::startStream()
{
    // The frames of the stopped period are folded in first. The clock then restarts from the
    // moment streaming begins.
    foldClock();
    _streaming = true;
    _clock.restart();
    // A free-running camera has its first frame at once.
    if (freeRunning())
        ++_baseFrames;
}

void SimCamera::stopStream()
{
    foldClock();
    _streaming = false;
}

// A root never opens. A second open of an open camera succeeds without reloading images or
// settings.
bool SimCamera::CameraOpen()
{
    record("CameraOpen");
    if (_isRoot)
        return false;
    if (_open)
        return true;
    if (!openDevice()) {
        qCWarning(lcSimCamera) << "simulated camera" << _settings.sn << "does not open";
        return false;
    }
    _lost = false;
    return true;
}

void SimCamera::CameraClose()
{
    record("CameraClose");
    if (_streaming)
        stopStream();
    _open = false;
}

bool SimCamera::CameraStart()
{
    record("CameraStart");
    // Starting needs an open camera that is not lost; starting a camera that is already streaming
    // only succeeds.
    if (!_open || _lost)
        return false;
    if (!_streaming)
        startStream();
    return true;
}

void SimCamera::CameraStop()
{
    record("CameraStop");
    if (_streaming)
        stopStream();
}

// Closes the camera but leaves _lost as it is, so this call does not mark the camera lost.
void SimCamera::CameraLost()
{
    record("CameraLost");
    if (_streaming)
        stopStream();
    _open = false;
}

bool SimCamera::CameraRestart()
{
    record("CameraRestart");
    if (_isRoot)
        return false;
    // Scripted failures are used up one per call before any real restart. For example,
    // restartFails 2 makes the first two calls fail and the third succeed.
    if (_restartFailuresLeft > 0) {
        --_restartFailuresLeft;
        return false;
    }
    // Reopens only when closed, then clears the loss, resumes streaming and emits
    // sigCameraRestart.
    if (!_open && !openDevice())
        return false;
    _lost = false;
    if (!_streaming)
        startStream();
    emit sigCameraRestart();
    return true;
}

QJsonObject SimCamera::setOnceExposeTime(bool once)
{
    record("setOnceExposeTime", {once});
    return QJsonObject();
}

void SimCamera::InitSetting(QJsonObject settings)
{
    record("InitSetting", {settings});
    // Every key is kept in _values. Each mirror changes only when its key holds a boolean, because
    // toBool falls back to the current value. sysUsage switches the external trigger and folds the
    // clock first.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        _values.insert(it.key(), it.value());
    _hMirror = settings.value(QLatin1String("HMirror")).toBool(_hMirror);
    _vMirror = settings.value(QLatin1String("VMirror")).toBool(_vMirror);
    if (settings.contains(QLatin1String("sysUsage"))) {
        foldClock();
        _externalTrig = settings.value(QLatin1String("sysUsage")).toBool();
    }
}

void SimCamera::SetExposeTime(int value)
{
    record("SetExposeTime", {value});
    _values.insert(QStringLiteral("exposetime"), value);
}

void SimCamera::SetAdjustPlus(int value)
{
    record("SetAdjustPlus", {value});
    _values.insert(QStringLiteral("gain"), value);
}

void SimCamera::SetSharp(int value)
{
    record("SetSharp", {value});
    _values.insert(QStringLiteral("sharp"), value);
}

void SimCamera::SetContrast(int value)
{
    record("SetContrast", {value});
    _values.insert(QStringLiteral("contrast"), value);
}

void SimCamera::SetGamma(int value)
{
    record("SetGamma", {value});
    _values.insert(QStringLiteral("gammma"), value);
}

void SimCamera::SetWB(bool on)
{
    record("SetWB", {on});
}

void SimCamera::SetWDR(bool on)
{
    record("SetWDR", {on});
    _values.insert(QStringLiteral("WDR"), on);
}

void SimCamera::GetExposeTimeRange(int& minimum, int& maximum)
{
    record("GetExposeTimeRange");
    // Every Get...Range call reports the same range, kRangeMinimum to kRangeMaximum.
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::GetAdjustPlusRange(int& minimum, int& maximum)
{
    record("GetAdjustPlusRange");
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::GetSharpRange(int& minimum, int& maximum)
{
    record("GetSharpRange");
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::GetContrastRange(int& minimum, int& maximum)
{
    record("GetContrastRange");
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::GetGammaRange(int& minimum, int& maximum)
{
    record("GetGammaRange");
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::GetSaturationRange(int& minimum, int& maximum)
{
    record("GetSaturationRange");
    minimum = kRangeMinimum;
    maximum = kRangeMaximum;
}

void SimCamera::SetHMirror(bool on)
{
    record("SetHMirror", {on});
    _hMirror = on;
}

void SimCamera::SetVMirror(bool on)
{
    record("SetVMirror", {on});
    _vMirror = on;
}

void SimCamera::SetOnceWB()
{
    record("SetOnceWB");
}

void SimCamera::SetAutoExposeTime(bool on)
{
    record("SetAutoExposeTime", {on});
}

void SimCamera::SetColor(bool color)
{
    record("SetColor", {color});
    // Takes effect only at the next open, and only when colorMode is negative.
    _requestColor = color;
}

bool SimCamera::GetColor()
{
    record("GetColor");
    // Reports the mode being delivered, which can differ from the last SetColor request.
    return _color;
}

void SimCamera::CameraSetSpeed(int speed)
{
    record("CameraSetSpeed", {speed});
    _values.insert(QStringLiteral("speed"), speed);
}

void SimCamera::SetParams(QVariant value, INTERFACE_SET_PARAMS kind)
{
    // The password is redacted before the call is recorded. The switch runs on int so that the
    // test-control values of SimCameraProtocol can sit beside the interface's own kinds.
    const QJsonValue shown =
        kind == SET_PARAM_LOGIN ? redactedLogin(variantToJson(value)) : variantToJson(value);
    record("SetParams", {static_cast<int>(kind), shown});
    switch (static_cast<int>(kind)) {
    case SET_PARAM_ROI_RULES:
        _values.insert(QStringLiteral("roiRules"), variantToJson(value));
        break;
    case SET_PARAM_3D_NOISE:
        _values.insert(QStringLiteral("ThreeDNoise"), value.toDouble());
        break;
    case SET_PARAM_2D_NOISE:
        _values.insert(QStringLiteral("TwoDNoise"), value.toDouble());
        break;
    case SET_PARAM_SATURATION:
        _values.insert(QStringLiteral("saturation"), value.toDouble());
        break;
    case SET_PARAM_LOGIN:
        // Only that a login came is kept; a simulated camera has no use for it.
        _login = redactedLogin(variantToJson(value)).toObject();
        break;
    case SimCameraProtocol::kSetClearCallLog: {
        QMutexLocker locker(&_logMutex);
        // This also removes the SetParams entry just recorded for this very call.
        _callLog = QJsonArray();
        break;
    }
    case SimCameraProtocol::kSetLoseNow:
        if (!_isRoot)
            loseCamera();
        break;
    case SimCameraProtocol::kSetTemperatures:
        // Replaces the whole temperature table rather than merging into it.
        _temperatures = SimPluginConfig::temperaturesFromJson(value.value<QJsonObject>());
        break;
    case SimCameraProtocol::kSetRestartFailures:
        _restartFailuresLeft = value.toInt();
        break;
    case SimCameraProtocol::kSetImage: {
        bool ok = false;
        const int image = value.toInt(&ok);
        // Values other than the two known image kinds are ignored.
        if (ok && (image == SimCameraProtocol::kImageGood || image == SimCameraProtocol::kImageStuckPart))
            _image = image;
        break;
    }
    default:
        break;  // values this camera does not know are ignored
    }
}

void SimCamera::GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS kind)
{
    switch (static_cast<int>(kind)) {
    case GET_PARAM_TEMPERATURE: {
        record("GetParams", {static_cast<int>(kind), variantToJson(in)});
        out = QVariant();  // not measured
        // A temperature needs an open camera that is not lost, plus numeric "detect" and "funcNO".
        // The table is looked up by detect, then by funcNO; any miss leaves a null QVariant.
        if (_isRoot || !_open || _lost)
            return;
        const QJsonObject query = in.value<QJsonObject>();
        const QJsonValue detect = query.value(QLatin1String("detect"));
        const QJsonValue roi = query.value(QLatin1String("funcNO"));
        if (!detect.isDouble() || !roi.isDouble())
            return;
        const auto d = _temperatures.constFind(detect.toInt());
        if (d == _temperatures.constEnd())
            return;
        const auto r = d->constFind(roi.toInt());
        if (r != d->constEnd())
            out = *r;
        return;
    }
    // Reads of the call log and of the state are not recorded, so reading the log does not change
    // it.
    case SimCameraProtocol::kGetCallLog: {
        QMutexLocker locker(&_logMutex);
        out = QVariant::fromValue(_callLog);
        return;
    }
    case SimCameraProtocol::kGetState:
        out = QVariant::fromValue(state());
        return;
    default:
        record("GetParams", {static_cast<int>(kind), variantToJson(in)});
        return;  // unknown: the output stays as it was
    }
}

bool SimCamera::CheckFPS(int& frames)
{
    // Reports the frames produced since the previous call. For example, 120 produced with 95 at
    // the last call gives 25 and true. Zero gives false.
    const qint64 produced = producedFrames();
    frames = static_cast<int>(produced - _lastFpsCount);
    _lastFpsCount = produced;
    return frames != 0;
}

void SimCamera::CameraChangeTrig(bool external)
{
    record("CameraChangeTrig", {external});
    foldClock();
    _externalTrig = external;
}

void SimCamera::CameraChangeTrig(CAMERA_TRIG_MODE mode)
{
    record("CameraChangeTrigMode", {static_cast<int>(mode)});
    foldClock();
    // A mode other than these two leaves the flag as it was, though the call is still recorded and
    // the clock folded.
    if (mode == TRIG_MODE_SOFTWARE)
        _softTrigMode = true;
    else if (mode == TRIG_MODE_NORMAL)
        _softTrigMode = false;
}

void SimCamera::SoftWareTrig()
{
    record("SoftWareTrig");
    // Adds a frame in any trigger mode while streaming; in free-running mode it adds to the frames
    // the clock makes.
    if (_streaming && !_lost)
        ++_baseFrames;
}

void SimCamera::GetImageResolution(int& width, int& height)
{
    record("GetImageResolution");
    width = _width;
    height = _height;
}

QString SimCamera::GetIID()
{
    record("GetIID");
    return _iid;
}

QString SimCamera::GetSN()
{
    record("GetSN");
    return QString::fromUtf8(camInfo.sn);
}

// buffer must hold width × height × channels bytes; the Mat wraps it without copying. Frame 1 uses
// image 0, and with 3 images frame 4 uses image 0 again. The pattern number is masked to 30 bits
// to fit an int. The stuck part is painted before mirroring, so mirroring moves it with the image.
void SimCamera::renderFrame(qint64 number, unsigned char* buffer) const
{
    const int channels = _color ? 4 : 1;
    cv::Mat target(_height, _width, _color ? CV_8UC4 : CV_8UC1, buffer);
    if (!_images.empty()) {
        _images[static_cast<size_t>((number - 1) % static_cast<qint64>(_images.size()))].copyTo(target);
    } else {
        const int frame = static_cast<int>(number & 0x3FFFFFFF);
        for (int y = 0; y < _height; ++y) {
            unsigned char* row = target.ptr<unsigned char>(y);
            for (int x = 0; x < _width; ++x)
                for (int c = 0; c < channels; ++c)
                    row[x * channels + c] = SimCameraProtocol::patternValue(x, y, frame, _color ? c : 0);
        }
    }
    if (_image == SimCameraProtocol::kImageStuckPart) {
        int x0 = 0, y0 = 0, w = 0, h = 0;
        SimCameraProtocol::stuckPartRect(_width, _height, x0, y0, w, h);
        const int painted = _color ? 3 : 1;  // the unused fourth byte stays as it was
        for (int y = y0; y < y0 + h; ++y) {
            unsigned char* row = target.ptr<unsigned char>(y);
            for (int x = x0; x < x0 + w; ++x)
                std::memset(row + x * channels, SimCameraProtocol::kStuckPartValue, painted);
        }
    }
    if (_hMirror && _vMirror)
        cv::flip(target, target, -1);
    else if (_hMirror)
        cv::flip(target, target, 1);
    else if (_vMirror)
        cv::flip(target, target, 0);
}

bool SimCamera::GetImage(unsigned char* buffer)
{
    if (_isRoot || !buffer || !_open || !_streaming || _lost)
        return false;
    // Only the newest frame is rendered. For example, if the count jumps from 10 to 13, frames 11
    // and 12 are never delivered.
    const qint64 newest = producedFrames();
    if (newest <= _lastReturned)
        return false;
    // When a switch file is configured, whether it exists decides the image kind for each frame
    // and overrides kSetImage.
    if (!_settings.stuckPartSwitch.isEmpty())
        _image = QFileInfo::exists(_settings.stuckPartSwitch) ? SimCameraProtocol::kImageStuckPart
                                                              : SimCameraProtocol::kImageGood;
    try {
        renderFrame(newest, buffer);
    } catch (const std::exception& e) {
        qCWarning(lcSimCamera) << "simulated camera" << _settings.sn << "frame error:" << e.what();
        // _lastReturned stays unchanged, so the next call tries the same frame again.
        return false;
    }
    _lastReturned = newest;
    ++_delivered;
    // _lossArmed is set true only at construction, so the scripted loss happens at most once per
    // camera object.
    if (_lossArmed && _settings.loseAfterFrames > 0 && _delivered >= _settings.loseAfterFrames)
        loseCamera();
    return true;
}

void SimCamera::loseCamera()
{
    _lossArmed = false;
    _lost = true;
    if (_streaming)
        stopStream();
    // A real camera reports its loss from a thread of its own.
    if (_lossThread.joinable())
        _lossThread.join();
    try {
        _lossThread = std::thread([this] { emit sigCameraLost(); });
    } catch (const std::exception& e) {
        qCWarning(lcSimCamera) << "simulated camera" << _settings.sn << "reports its loss late:" << e.what();
        // Used when no thread can be started; the signal then arrives through the event loop
        // instead.
        QMetaObject::invokeMethod(this, &SimCamera::sigCameraLost, Qt::QueuedConnection);
    }
}

void SimCamera::RestoreDefaultSettings(QJsonObject& settings, int camera)
{
    record("RestoreDefaultSettings", {settings, camera});
    static const QJsonObject factory{{QStringLiteral("exposeTime"), 30}, {QStringLiteral("adjustPlus"), 32},
                                     {QStringLiteral("sharp"), 0},       {QStringLiteral("contrast"), 120},
                                     {QStringLiteral("gamma"), 120}};
    // Configured defaults replace the factory set entirely rather than merging with it. Their keys
    // overwrite those in settings, and any other keys in settings stay.
    const QJsonObject defaults = _settings.defaults.isEmpty() ? factory : _settings.defaults;
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        settings.insert(it.key(), it.value());
}

QVector<cameraInfo> SimCamera::FindCameras()
{
    record("FindCameras");
    QVector<cameraInfo> list;
    // Only a root lists cameras. seq is the camera's index in the configuration, which is reloaded
    // on every call so that edits are seen.
    if (!_isRoot)
        return list;
    const SimPluginConfig config = SimPluginConfig::load(_faceBuild);
    for (int i = 0; i < config.cameras.size(); ++i) {
        const SimCameraSettings& c = config.cameras.at(i);
        cameraInfo info;
        info.seq = i;
        info.iid = _iid;
        copySn(info.sn, cameraInfo::kSnSize, c.sn);
        copySn(info.ip, cameraInfo::kIpSize, c.ip);
        info.remark = c.remark;
        if (_faceBuild)
            info.extra.insert(QStringLiteral("is_face_recongnize"), true);
        list.append(info);
    }
    return list;
}

int SimCamera::FindCamerasCount(bool all)
{
    record("FindCamerasCount", {all});
    return _isRoot ? SimPluginConfig::load(_faceBuild).cameras.size() : 0;
}

CameraInterface* SimCamera::CreateNewCamera(_cameraInfo info)
{
    record("CreateNewCamera", {QString::fromUtf8(info.sn), info.remark});
    // Needs a root, a matching iid and a configuration entry found by serial number and remark;
    // createFails refuses creation. The new camera copies its settings now, so later edits to the
    // configuration do not reach it.
    if (!_isRoot || info.iid != _iid)
        return nullptr;
    const SimPluginConfig config = SimPluginConfig::load(_faceBuild);
    const SimCameraSettings* settings = config.find(QString::fromUtf8(info.sn), info.remark);
    if (!settings || settings->createFails)
        return nullptr;
    try {
        auto* camera = new SimCamera(_iid, _faceBuild, *settings, config.type, config.callLogPath, info);
        const std::lock_guard<std::mutex> locker(gMadeMutex);
        camera->_root = this;
        _made.push_back(camera);
        return camera;
    } catch (const std::exception& e) {
        qCWarning(lcSimCamera) << "simulated camera" << settings->sn << "not made:" << e.what();
        return nullptr;
    }
}

int SimCamera::GetCameraType()
{
    record("GetCameraType");
    return _isRoot ? SimPluginConfig::load(_faceBuild).type : _type;
}

bool SimCamera::IsCameraConnect()
{
    record("IsCameraConnect");
    return _open && !_lost;
}

cameraInfo SimCamera::getCameraInfo()
{
    record("getCameraInfo");
    return camInfo;
}

bool SimCamera::IsUseFaceRecongnize()
{
    record("IsUseFaceRecongnize");
    return _faceBuild;
}
