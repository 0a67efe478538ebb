// The measuring side of HikIRCamera: the device configuration of a thermal
// camera, the image settings, the thermometry rules built from the station's
// temperature ROIs, the real-time results and the temperature of an ROI.
#include "hikircamera.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QMutexLocker>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "devicebuffer.h"
#include "thermal_sdk.h"

namespace {

// Byte size of one result record; shorter callback data is refused in takeThermometry.
constexpr std::size_t kResultBytes = sizeof(NET_DVR_THERMOMETRY_RESULT);
constexpr std::uint32_t kThermometryConditionSize = 72;
constexpr std::uint16_t kPresetNo = 1;
constexpr std::size_t kMirrorByte = 118;
constexpr std::size_t kCameraParamsApplyByte = 11;

// Settings of HikIRCamera::SetParams(int, int).
enum ImageSetting {
    kSettingExposure = 0,
    kSettingGain = 1,
    kSettingSharpness = 2,
    kSettingContrast = 3,
    kSettingGamma = 4,
};

// A descriptor of the standard-config calls; unused buffers stay null.
struct StdConfig
{
    NET_DVR_STD_CONFIG config;

    // Zeroes the descriptor, so a buffer never set stays null with size 0. Each setter returns
    // *this, so the calls chain.
    StdConfig() { std::memset(&config, 0, sizeof config); }
    StdConfig& condition(void* buffer, std::uint32_t size)
    {
        config.condBuffer = buffer;
        config.condSize = size;
        return *this;
    }
    StdConfig& input(void* buffer, std::uint32_t size)
    {
        config.inBuffer = buffer;
        config.inSize = size;
        return *this;
    }
    StdConfig& output(void* buffer, std::uint32_t size)
    {
        config.outBuffer = buffer;
        config.outSize = size;
        return *this;
    }
    StdConfig& status(void* buffer, std::uint32_t size)
    {
        config.statusBuffer = buffer;
        config.statusSize = size;
        return *this;
    }
};

// The same condition (size, channel, preset 1) addresses the rule table both when it is read and
// when it is written.
NET_DVR_THERMOMETRY_CONDITION ruleTableCondition(int channel)
{
    NET_DVR_THERMOMETRY_CONDITION condition;
    std::memset(&condition, 0, sizeof condition);
    condition.size = kThermometryConditionSize;
    condition.channel = static_cast<std::uint32_t>(channel);
    condition.presetNo = kPresetNo;
    return condition;
}

// Example: ruleId 12 gives the name "ID:12", truncated to the field if needed.
void setRuleName(NET_DVR_THERMOMETRY_RULE& rule, int ruleId)
{
    std::memset(rule.name, 0, sizeof rule.name);
    std::snprintf(rule.name, sizeof rule.name, "ID:%d", ruleId);
}

// The entry the device gets for a rule without an ROI.
void resetRule(NET_DVR_THERMOMETRY_RULE& rule, int index)
{
    // A disabled entry still carries its own id (index + 1) and name, so every slot of the table
    // stays numbered.
    std::memset(&rule, 0, sizeof rule);
    rule.enabled = 0;
    rule.ruleId = static_cast<std::uint8_t>(index + 1);
    rule.emissivity = 0.9f;
    rule.fixed8 = 2;
    rule.reflectionEnabled = 0;
    rule.reflectedTemperature = 20.0f;
    setRuleName(rule, index + 1);
    rule.fixed48 = 255;
    rule.ruleType = 0;
    rule.point = {0.5f, 0.5f};
    rule.regionPointCount = NET_DVR_RULE_REGION_POINTS;
}

// A JSON number as the 32-bit signed integer it was stored as.
int packedInt(const QJsonValue& value)
{
    // NaN and infinities give 0. Otherwise the truncated number is taken modulo 2^32 and
    // reinterpreted as signed. Example: 4294967295 gives -1, and -1 stays -1.
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    const qint64 whole = static_cast<qint64>(std::fmod(std::trunc(d), 4294967296.0));
    return static_cast<int>(static_cast<quint32>(whole));
}

// A point of the rule, kept on the picture: the device refuses a table with
// a point outside it, and with it every other rule.
NET_DVR_THERMOMETRY_POINT rulePoint(const QPointF& p)
{
    // Clamps each coordinate to 0..1 and turns a non-finite one into 0. Example: (1.2, NaN)
    // becomes (1.0, 0.0).
    const auto unit = [](double v) { return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f; };
    return {unit(p.x()), unit(p.y())};
}

bool isWholeNumber(const QJsonValue& value)
{
    // True only for a JSON number without a fraction: 2 passes, while 2.5 and the string "2" do
    // not.
    return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
}

QJsonObject variantObject(const QVariant& value)
{
    // Accepts a QJsonObject directly or anything convertible to QVariantMap; anything else gives
    // an empty object.
    if (value.userType() == QMetaType::QJsonObject)
        return value.toJsonObject();
    if (value.canConvert<QVariantMap>())
        return QJsonObject::fromVariantMap(value.toMap());
    return QJsonObject();
}

}  // namespace

// ---- Contract operations ----------------------------------------------------------

void HikIRCamera::SetParams(QVariant value, INTERFACE_SET_PARAMS kind)
{
    if (kind == SET_PARAM_LOGIN) {
        // Kept in memory only and never logged.
        const QJsonObject login = variantObject(value);
        const QByteArray user = login.value(QLatin1String("user")).toString().toUtf8();
        const QByteArray password = login.value(QLatin1String("password")).toString().toUtf8();
        // User and password each take at most kLoginFieldBytes - 1 = 63 UTF-8 bytes and the user
        // must not be empty; a refused login leaves the previous one in place.
        if (user.isEmpty() || user.size() >= kLoginFieldBytes || password.size() >= kLoginFieldBytes) {
            qCWarning(lcIrvanta) << "the thermal camera login is empty or longer than" << kLoginFieldBytes - 1
                                 << "bytes; ignored";
            return;
        }
        _login.user = user;
        _login.password = password;
        qCInfo(lcIrvanta) << "thermal camera login received";
        return;
    }
    if (kind == SET_PARAM_ROI_RULES) {
        const QJsonObject rules = variantObject(value);
        // An empty rule object leaves the device's table and the rule flags as they are.
        if (!rules.isEmpty())
            SetROI(rules);
    }
}

void HikIRCamera::GetParams(QVariant in, QVariant& out, INTERFACE_GET_PARAMS kind)
{
    if (kind != GET_PARAM_TEMPERATURE)
        return;
    const QJsonObject query = variantObject(in);
    const QJsonValue detect = query.value(QLatin1String("detect"));
    const QJsonValue roi = query.value(QLatin1String("funcNO"));
    // Not measured unless the ROI has a rule of the table and a result.
    out = QVariant();
    if (!isWholeNumber(detect) || !isWholeNumber(roi))
        return;
    const int d = detect.toInt(-1);
    const int n = roi.toInt(-1);
    // Example: detect 1 with funcNO 3 asks for rule id 1 * 10 + 3 + 1 = 14; detect 4 or funcNO 10
    // is outside the table and stays unanswered.
    if (d < 0 || d >= kRuleDetections || n < 0 || n >= kRulesPerDetection)
        return;
    if (const std::optional<int> temperature = GetTemperature(d * kRulesPerDetection + n + 1))
        out = QVariant(*temperature);
}

void HikIRCamera::InitSetting(QJsonObject settings)
{
    // Only keys present are applied, in this order: trigger first, then gain before exposure. Key
    // names, including "gammma", must match exactly.
    const auto has = [&](const char* key) { return settings.contains(QLatin1String(key)); };
    const auto number = [&](const char* key) { return settings.value(QLatin1String(key)).toVariant().toInt(); };
    const auto flag = [&](const char* key) { return settings.value(QLatin1String(key)).toVariant().toBool(); };
    if (has("sysUsage"))
        CameraChangeTrig(flag("sysUsage"));
    if (has("gain"))
        SetAdjustPlus(number("gain"));
    if (has("exposetime"))
        SetExposeTime(number("exposetime"));
    if (has("contrast"))
        SetContrast(number("contrast"));
    if (has("sharp"))
        SetSharp(number("sharp"));
    if (has("gammma"))
        SetGamma(number("gammma"));
    if (has("WDR"))
        SetWDR(flag("WDR"));
    if (has("HMirror"))
        SetHMirror(flag("HMirror"));
    if (has("VMirror"))
        SetVMirror(flag("VMirror"));
}

void HikIRCamera::SetExposeTime(int value)
{
    SetParams(kSettingExposure, value);
}

void HikIRCamera::SetAdjustPlus(int value)
{
    SetParams(kSettingGain, value);
}

void HikIRCamera::SetSharp(int value)
{
    SetParams(kSettingSharpness, value);
}

void HikIRCamera::SetContrast(int value)
{
    SetParams(kSettingContrast, value);
}

void HikIRCamera::SetGamma(int value)
{
    SetParams(kSettingGamma, value);
}

void HikIRCamera::SetHMirror(bool on)
{
    setMirrorBit(0, on);
}

void HikIRCamera::SetVMirror(bool on)
{
    setMirrorBit(1, on);
}

QJsonObject HikIRCamera::setOnceExposeTime(bool once)
{
    // Triggers a one-push focus on the current channel; the result is always an empty object.
    if (once)
        NET_DVR_FocusOnePush(userId, channel);
    return QJsonObject();
}

// ---- Device configuration ---------------------------------------------------------

void HikIRCamera::initConfig()
{
    // Every standard-config call here uses the channel number alone as its condition.
    std::uint32_t channelCondition = static_cast<std::uint32_t>(channel);

    {
        DeviceBlock mode(NET_DVR_THERMOMETRY_MODE_SIZE);
        // The mode record carries its own size in its first word.
        mode.put<std::uint32_t>(0, NET_DVR_THERMOMETRY_MODE_SIZE);
        mode.put<std::uint8_t>(4, 1);
        StdConfig set;
        set.condition(&channelCondition, sizeof channelCondition)
            .input(mode.data(), mode.size())
            .status(statusBuffer.data(), kStatusBufferSize);
        // Failures are only logged; CameraOpen goes on and still reports the camera connected.
        if (!NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_MODE, &set.config))
            qCInfo(lcIrvanta).noquote() << QStringLiteral("温度模式") + QStringLiteral(" set failed, error code:")
                                        << NET_DVR_GetLastError();
    }

    {
        DeviceBlock basic(NET_DVR_THERMOMETRY_BASIC_SIZE);
        StdConfig get;
        get.condition(&channelCondition, sizeof channelCondition)
            .output(basic.data(), basic.size())
            .status(statusBuffer.data(), kStatusBufferSize);
        if (NET_DVR_GetSTDConfig(userId, NET_DVR_CMD_GET_THERMOMETRY_BASIC, &get.config))
            qCInfo(lcIrvanta).noquote() << QStringLiteral("测温基本参数配置 get is successful!");
        else
            qCInfo(lcIrvanta).noquote() << QStringLiteral("测温基本参数配置 get failed, error code: s")
                                        << NET_DVR_GetLastError();
        // The read result is modified in place, so fields not written here keep the values the
        // device returned.
        basic.put<std::uint8_t>(4, 1);
        basic.put<std::uint8_t>(5, 0);
        basic.put<std::uint8_t>(7, 1);
        basic.put<std::uint8_t>(8, 0);
        basic.put<std::uint8_t>(11, 0);
        basic.putFloat(12, 0.2f);
        basic.put<std::uint8_t>(16, 2);
        basic.put<std::int32_t>(40, 28);
        basic.put<std::uint8_t>(49, 1);
        basic.put<std::uint16_t>(50, 1);
        basic.putFloat(52, 26.0f);
        for (std::size_t offset = 72; offset <= 75; ++offset)
            basic.put<std::uint8_t>(offset, 1);
        basic.put<std::uint8_t>(84, 255);
        StdConfig set;
        // This write passes no status buffer, unlike the read before it.
        set.condition(&channelCondition, sizeof channelCondition).input(basic.data(), basic.size());
        if (NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_BASIC, &set.config))
            qCInfo(lcIrvanta).noquote() << QStringLiteral("测温基本参数配置 set is successful!");
        else
            qCInfo(lcIrvanta).noquote() << QStringLiteral("测温基本参数配置 set failed, error code: ")
                                        << NET_DVR_GetLastError();
    }

    {
        DeviceBlock block(NET_DVR_CONFIG_3305_SIZE);
        std::uint32_t returned = 0;
        NET_DVR_GetDVRConfig(userId, NET_DVR_CMD_GET_CONFIG_3305, channel, block.data(), block.size(), &returned);
        // Read-modify-write: each block is read under one command and written back under its
        // paired command with one field changed.
        block.put<std::uint16_t>(4, 2);
        NET_DVR_SetDVRConfig(userId, NET_DVR_CMD_SET_CONFIG_3306, channel, block.data(), block.sizeField());
    }

    {
        DeviceBlock block(NET_DVR_CONFIG_1002_SIZE);
        std::uint32_t returned = 0;
        NET_DVR_GetDVRConfig(userId, NET_DVR_CMD_GET_CONFIG_1002, channel, block.data(), block.size(), &returned);
        block.put<std::uint32_t>(104, 0);
        block.put<std::uint32_t>(7676, 0);
        NET_DVR_SetDVRConfig(userId, NET_DVR_CMD_SET_CONFIG_1003, channel, block.data(), block.sizeField());
    }
}

void HikIRCamera::SetParams(int setting, int value)
{
    // Keeps the low 8 bits. Example: 300 gives 44, and -1 gives 255.
    const auto low8 = [](int v) { return static_cast<std::uint8_t>(v & 0xff); };
    // Any kind other than visible is handled as thermal.
    const bool thermal = cameraKind != kKindVisible;

    DeviceBlock params(NET_DVR_CAMERA_PARAMS_SIZE);
    std::uint32_t returned = 0;
    // Read first, so a single setting changes while the other camera parameters keep their device
    // values.
    NET_DVR_GetDVRConfig(userId, NET_DVR_CMD_GET_CAMERA_PARAMS, channel, params.data(), params.size(), &returned);
    switch (setting) {
    case kSettingExposure:
        if (thermal) {
            // A thermal camera takes exposure as one byte; a visible one takes it ×1000 as a
            // 32-bit word. Example: 5 becomes 5000, and 3000000 becomes 3000000000, which wraps
            // negative in the int32 field.
            params.put<std::uint8_t>(4, low8(value));
        } else {
            // Microseconds; the 32-bit field wraps as the device's own does.
            params.put<std::int32_t>(32, static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                             static_cast<qint64>(value) * 1000)));
        }
        break;
    case kSettingGain:
        // Gain goes into the camera parameters only for a visible camera; a thermal camera's gain
        // is written to the thermometry block below.
        if (!thermal)
            params.put<std::uint8_t>(12, low8(value));
        break;
    case kSettingSharpness:
        params.put<std::uint8_t>(6, low8(value));
        break;
    case kSettingContrast:
        params.put<std::uint8_t>(5, low8(value));
        break;
    case kSettingGamma:
        if (!thermal) {
            params.put<std::uint8_t>(44, 1);
            params.put<std::uint8_t>(45, low8(value));
        }
        break;
    default:
        break;
    }
    // Set on every write, whichever setting changed.
    params.put<std::uint8_t>(kCameraParamsApplyByte, 1);
    NET_DVR_SetDVRConfig(userId, NET_DVR_CMD_SET_CAMERA_PARAMS, channel, params.data(), params.sizeField());

    // A visible camera is done here; a thermal camera also rewrites its basic thermometry block.
    if (!thermal)
        return;
    std::uint32_t channelCondition = static_cast<std::uint32_t>(channel);
    DeviceBlock basic(NET_DVR_THERMOMETRY_BASIC_SIZE);
    StdConfig get;
    get.condition(&channelCondition, sizeof channelCondition)
        .output(basic.data(), basic.size())
        .status(statusBuffer.data(), static_cast<std::uint32_t>(statusBuffer.size()));
    if (NET_DVR_GetSTDConfig(userId, NET_DVR_CMD_GET_THERMOMETRY_BASIC, &get.config))
        qCInfo(lcIrvanta).noquote() << QStringLiteral("测温图像配置 get is successful!");
    else
        qCInfo(lcIrvanta).noquote() << QStringLiteral("测温基本参数配置 get failed, error code: s")
                                    << NET_DVR_GetLastError();
    // Thermal gain above 2 is stored as 2. Gamma is written whole into a 16-bit field, e.g. 70000
    // becomes 4464. Other settings rewrite the block unchanged.
    if (setting == kSettingGain)
        basic.put<std::uint8_t>(7, value > 2 ? 2 : low8(value));
    else if (setting == kSettingGamma)
        basic.put<std::uint16_t>(50, static_cast<std::uint16_t>(value & 0xffff));
    StdConfig set;
    set.condition(&channelCondition, sizeof channelCondition).input(basic.data(), basic.size());
    if (NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_BASIC, &set.config))
        qCInfo(lcIrvanta).noquote() << QStringLiteral("测温图像配置 set is successful!");
    else
        qCInfo(lcIrvanta).noquote() << QStringLiteral("type") << setting
                                    << QStringLiteral("测温图像配置 set failed, error code: ") << NET_DVR_GetLastError();
}

void HikIRCamera::setMirrorBit(int bit, bool on)
{
    DeviceBlock params(NET_DVR_CAMERA_PARAMS_SIZE);
    std::uint32_t returned = 0;
    NET_DVR_GetDVRConfig(userId, NET_DVR_CMD_GET_CAMERA_PARAMS, channel, params.data(), params.size(), &returned);
    std::uint8_t mirror = params.get<std::uint8_t>(kMirrorByte);
    // Bit 0 is the horizontal mirror and bit 1 the vertical. Example: byte 0b01 with vertical on
    // becomes 0b11; the other bits keep the device's values.
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
    mirror = on ? static_cast<std::uint8_t>(mirror | mask) : static_cast<std::uint8_t>(mirror & ~mask);
    params.put<std::uint8_t>(kMirrorByte, mirror);
    NET_DVR_SetDVRConfig(userId, NET_DVR_CMD_SET_CAMERA_PARAMS, channel, params.data(), params.sizeField());
}

// ---- Thermometry rules -----------------------------------------------------------

QPointF HikIRCamera::computePolygonCentroid(const QVector<QPointF>& points)
{
    // Shoelace centroid. Example: the unit square (0,0),(1,0),(1,1),(0,1) sums to twice-area 2, so
    // area 1 and centroid (3/6, 3/6) = (0.5, 0.5).
    const int n = points.size();
    if (n < 3)
        return QPointF(0, 0);
    double area = 0, cx = 0, cy = 0;
    for (int k = 0; k < n; ++k) {
        const QPointF& p = points.at(k);
        const QPointF& q = points.at((k + 1) % n);
        const double c = p.x() * q.y() - q.x() * p.y();
        area += c;
        cx += (p.x() + q.x()) * c;
        cy += (p.y() + q.y()) * c;
    }
    area *= 0.5;
    // Collinear or degenerate outlines have no area and would divide by zero, so they give (0, 0).
    if (std::fabs(area) <= 1e-12)
        return QPointF(0, 0);
    return QPointF(cx / (6 * area), cy / (6 * area));
}

void HikIRCamera::SetROI(const QJsonObject& rules)
{
    NET_DVR_THERMOMETRY_CONDITION condition = ruleTableCondition(channel);
    NET_DVR_THERMOMETRY_RULE_TABLE table;
    std::memset(&table, 0, sizeof table);
    table.size = sizeof table;
    table.presetNo = kPresetNo;
    {
        StdConfig get;
        get.condition(&condition, sizeof condition).output(&table, sizeof table);
        if (NET_DVR_GetSTDConfig(userId, NET_DVR_CMD_GET_THERMOMETRY_RULES, &get.config)) {
            std::printf("thermometry rule table of camera %s read\n", serialText.toUtf8().constData());
            std::fflush(stdout);
        } else {
            qCInfo(lcIrvanta) << "thermometry rule table read failed, error code:" << NET_DVR_GetLastError();
        }
    }
    // Size and preset are set again because the read may have overwritten them; the write needs
    // these values.
    table.size = sizeof table;
    table.presetNo = kPresetNo;

    const QJsonArray items = rules.value(QLatin1String("roiInfos")).toArray();
    const double showAW = rules.value(QLatin1String("showAW")).toDouble();
    const double showAH = rules.value(QLatin1String("showAH")).toDouble();
    // Zero, negative or non-finite display scales would give unusable coordinates, so every ROI is
    // then skipped with a warning.
    const bool scalesValid = std::isfinite(showAW) && std::isfinite(showAH) && showAW > 0 && showAH > 0;
    const double width = imageWidth;
    const double height = imageHeight;

    // Every entry of the table is rewritten: a rule left over from earlier
    // rules, or from the device's own, would keep measuring.
    for (int i = 0; i < kRuleEntries; ++i)
        resetRule(table.rules[i], i);

    int kinds[kDetections][kRois] = {};
    int offsets[kDetections][kRois] = {};
    bool configured[kRuleEntries] = {};

    for (const QJsonValue& element : items) {
        const QJsonObject item = element.toObject();
        // The function number, not its translated name, marks a temperature ROI.
        if (item.value(QLatin1String("func_index")).toInt(-1) != kTemperatureFunction)
            continue;
        const QString roiType = item.value(QLatin1String("roi_type")).toString();
        const bool isRect = roiType == QLatin1String("rect");
        if (!isRect && roiType != QLatin1String("polygon"))
            continue;
        const int d = item.value(QLatin1String("detect_index")).toInt(-1);
        const int r = item.value(QLatin1String("roi_index")).toInt(-1);
        if (d < 0 || d >= kRuleDetections || r < 0 || r >= kRulesPerDetection) {
            qCWarning(lcIrvanta) << "temperature ROI" << r << "of detection" << d
                                 << "has no place in the camera's rule table: not measured";
            continue;
        }
        if (!scalesValid) {
            qCWarning(lcIrvanta) << "display scales" << showAW << showAH << "unusable: temperature ROI" << r
                                 << "of detection" << d << "not measured";
            continue;
        }
        const QJsonArray params = item.value(QLatin1String("func_params")).toArray();
        // Missing parameters read as 0. The high half of the first gives the statistic kind and
        // the high half of the third the offset; the signed shift keeps negative offsets.
        const int p0 = packedInt(params.at(0));
        const int p1 = packedInt(params.at(1));
        const int p2 = packedInt(params.at(2));
        kinds[d][r] = p0 >> 16;
        offsets[d][r] = p2 >> 16;
        const int index = d * kRulesPerDetection + r;

        QVector<QPointF> outline;
        const QJsonArray infos = item.value(QLatin1String("roi_infos")).toArray();
        if (isRect) {
            // Display coordinates are divided by the display scale to get picture pixels, then by
            // the picture size to get 0..1. Example: x 320 at showAW 0.5 is pixel 640, which is
            // 0.5 of a 1280-wide picture.
            const double x = infos.at(0).toInt() / showAW;
            const double y = infos.at(1).toInt() / showAH;
            const double w = infos.at(2).toInt() / showAW;
            const double h = infos.at(3).toInt() / showAH;
            const auto fx = [&](double v) { return double(float(v) / float(width)); };
            const auto fy = [&](double v) { return double(float(v) / float(height)); };
            outline = {{fx(x), fy(y)}, {fx(x + w), fy(y)}, {fx(x + w), fy(y + h)}, {fx(x), fy(y + h)}};
        } else {
            for (const QJsonValue& point : infos) {
                const QJsonArray xy = point.toArray();
                // Each polygon point is an [x, y] pair; a missing coordinate reads as 0.
                outline.append(QPointF(xy.at(0).toInt() / showAW / width, xy.at(1).toInt() / showAH / height));
            }
        }

        // A later item for the same ROI replaces the earlier one.
        NET_DVR_THERMOMETRY_RULE& rule = table.rules[index];
        resetRule(rule, index);
        // Detection 0 measures one point at the outline's centroid; other detections measure a
        // region of at most 10 outline points, and any points beyond are dropped.
        if (d != 0) {
            const int count = std::min(outline.size(), int(kRegionPoints));
            rule.regionPointCount = static_cast<std::uint32_t>(count);
            for (int k = 0; k < count; ++k)
                rule.regionPoints[k] = rulePoint(outline.at(k));
            rule.ruleType = 1;
        } else {
            rule.point = rulePoint(computePolygonCentroid(outline));
            rule.ruleType = 0;
        }
        rule.enabled = 1;
        rule.ruleId = static_cast<std::uint8_t>(index + 1);
        // The low byte of the third parameter is emissivity in hundredths. Example: 90 gives 0.9.
        rule.emissivity = float(p2 & 0xff) / 100.0f;
        rule.fixed8 = 2;
        rule.reflectionEnabled = 1;
        // The panel stores the reflected temperature as the signed high half.
        rule.reflectedTemperature = float(p1 >> 16);
        rule.fixed48 = 255;
        setRuleName(rule, index + 1);
        configured[index] = true;
    }

    {
        // Nothing answers while the table is written: results meanwhile come
        // from the rules the device had.
        QMutexLocker locker(&_resultLock);
        // Kinds and offsets are replaced together with clearing both flag sets, under one lock, so
        // no query mixes new offsets with old results.
        std::memcpy(statisticKinds, kinds, sizeof kinds);
        std::memcpy(temperatureOffsets, offsets, sizeof offsets);
        std::fill(std::begin(_ruleConfigured), std::end(_ruleConfigured), false);
        std::fill(std::begin(_ruleMeasured), std::end(_ruleMeasured), false);
    }

    StdConfig set;
    set.condition(&condition, sizeof condition).input(&table, sizeof table);
    // On failure the configured flags stay all false, so GetParams answers nothing until a later
    // table is accepted.
    if (!NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_RULES, &set.config)) {
        // The device keeps measuring its old rules, whose numbers the new
        // ROIs may share: no rule answers until a table is taken.
        qCInfo(lcIrvanta).noquote() << QStringLiteral("预置点 failed, error code: %1").arg(NET_DVR_GetLastError());
        return;
    }
    qCInfo(lcIrvanta).noquote() << QStringLiteral("预置点设置 is successful!");
    QMutexLocker locker(&_resultLock);
    // Only ROIs placed in this table answer, and each one only after its first new result.
    std::memcpy(_ruleConfigured, configured, sizeof configured);
    // New rules measure anew.
    std::fill(std::begin(_ruleMeasured), std::end(_ruleMeasured), false);
}

// ---- Temperatures ---------------------------------------------------------------------

void HikIRCamera::GetThermInfoCallback(std::uint32_t type, void* buffer, std::uint32_t length, void* user)
{
    // The user pointer is the camera that started the thermometry; null data or camera is ignored.
    auto* camera = static_cast<HikIRCamera*>(user);
    if (!camera || !buffer)
        return;
    if (type == NET_SDK_CALLBACK_TYPE_DATA) {
        camera->takeThermometry(buffer, length);
        return;
    }
    // A status record starts with a 32-bit status; a failure carries its error code in the next 32
    // bits when the record is long enough, and otherwise logs 0.
    if (type != NET_SDK_CALLBACK_TYPE_STATUS || length < sizeof(std::uint32_t))
        return;
    std::uint32_t status = 0;
    std::memcpy(&status, buffer, sizeof status);
    if (status == NET_SDK_CALLBACK_STATUS_SUCCESS) {
        qCInfo(lcIrvanta).noquote() << QStringLiteral("dwStatus:NET_SDK_CALLBACK_STATUS_SUCCESS\n");
    } else if (status == NET_SDK_CALLBACK_STATUS_FAILED) {
        std::uint32_t error = 0;
        if (length >= 2 * sizeof(std::uint32_t))
            std::memcpy(&error, static_cast<const char*>(buffer) + sizeof(std::uint32_t), sizeof error);
        qCInfo(lcIrvanta) << "real-time thermometry failed, error code:" << error;
    }
}

void HikIRCamera::takeThermometry(const void* buffer, std::uint32_t length)
{
    if (length < kResultBytes) {
        qCWarning(lcIrvanta) << "thermometry result of" << length << "bytes, shorter than" << kResultBytes
                             << ": refused";
        return;
    }
    NET_DVR_THERMOMETRY_RESULT result;
    std::memcpy(&result, buffer, kResultBytes);
    // The time is packed as year - 2000 in bits 26-31, month in 22-25, day in 17-21, hour in
    // 12-16, minute in 6-11 and second in 0-5.
    const std::uint32_t t = result.dwAbsTime;
    qCInfo(lcIrvanta).noquote() << QString::asprintf(
        "实时测温结果:byRuleID[%d]wPresetNo[%d]byRuleCalibType[%d]byThermometryUnit[%d]byDataType[%d]"
        "dwAbsTime[%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d]\n",
        result.byRuleID, result.wPresetNo, result.byRuleCalibType, result.byThermometryUnit, result.byDataType,
        int(2000 + ((t >> 26) & 0x3f)), int((t >> 22) & 0xf), int((t >> 17) & 0x1f), int((t >> 12) & 0x1f),
        int((t >> 6) & 0x3f), int(t & 0x3f));

    const int id = result.byRuleID;
    // Type 0 is a point result, stored as min, average and max alike for ids 1..49; types 1 and 2
    // store the three statistics for ids 1..50. Only ids up to 40 set a measured flag.
    if (result.byRuleCalibType == 0) {
        if (id < 1 || id > kRuleIds - 1)
            return;
        {
            QMutexLocker locker(&_resultLock);
            ruleTemperatures[id - 1][0] = ruleTemperatures[id - 1][1] = ruleTemperatures[id - 1][2] =
                result.fTemperature;
            if (id <= kRuleEntries)
                _ruleMeasured[id - 1] = true;
        }
        qCInfo(lcIrvanta).noquote() << QString::asprintf("点测温信息:fTemperature[%f]\n", double(result.fTemperature));
    } else if (result.byRuleCalibType == 1 || result.byRuleCalibType == 2) {
        if (id < 1 || id > kRuleIds)
            return;
        {
            QMutexLocker locker(&_resultLock);
            ruleTemperatures[id - 1][0] = result.fMinTemperature;
            ruleTemperatures[id - 1][1] = result.fAverageTemperature;
            ruleTemperatures[id - 1][2] = result.fMaxTemperature;
            if (id <= kRuleEntries)
                _ruleMeasured[id - 1] = true;
        }
        qCInfo(lcIrvanta).noquote() << QString::asprintf(
            "框/线测温信息:fMaxTemperature[%f]fMinTemperature[%f]fAverageTemperature[%f]fTemperatureDiff[%f]\n",
            double(result.fMaxTemperature), double(result.fMinTemperature), double(result.fAverageTemperature),
            double(result.fTemperatureDiff));
    }
}

std::optional<int> HikIRCamera::GetTemperature(int ruleId)
{
    // Rule ids run 1..40; outside that there is no table entry and so no answer.
    const int i = ruleId - 1;
    if (i < 0 || i >= kRuleEntries)
        return std::nullopt;
    // Example: ruleId 24 gives index 23, detection 2, ROI 3.
    const int d = i / kRulesPerDetection;
    const int r = i % kRulesPerDetection;
    QMutexLocker locker(&_resultLock);
    if (!_ruleConfigured[i] || !_ruleMeasured[i])
        return std::nullopt;
    const int kind = statisticKinds[d][r];
    // Kind 1 selects the average, kind 2 the maximum, and any other kind the minimum; the ROI's
    // offset is then added.
    const float measured = kind == 1 ? ruleTemperatures[i][1] : (kind == 2 ? ruleTemperatures[i][2] : ruleTemperatures[i][0]);
    const float value = measured + float(temperatureOffsets[d][r]);
    // A value no int holds is no temperature.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return std::nullopt;
    return static_cast<int>(value);
}

void HikIRCamera::clearTemperatures()
{
    // Values and measured flags go, but configured flags stay: configured rules answer again after
    // their next result.
    QMutexLocker locker(&_resultLock);
    std::memset(ruleTemperatures, 0, sizeof ruleTemperatures);
    std::fill(std::begin(_ruleMeasured), std::end(_ruleMeasured), false);
}
