/*
 * Turns a JSON configuration into the simulated cameras one plug-in build serves. load reads the
 * file named by the environment variable, or falls back to one built-in camera when the variable
 * is unset. It then hands the parsed object and the file's folder to fromJson. fromJson picks the
 * station's top level or the "face" section and builds each camera through cameraFromJson,
 * resolving relative paths against that folder; find later looks a camera up by serial number and
 * remark.
 */
#include "simcameraconfig.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QLoggingCategory>

#include "simcameraprotocol.h"

Q_LOGGING_CATEGORY(lcSimConfig, "quarnel.tools.simcamera")

namespace {

// An empty path stays empty, so an absent "stuckPartSwitch" remains unset instead of becoming the
// configuration folder itself.
QString resolve(const QString& baseDir, const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(baseDir).absoluteFilePath(path);
}

SimCameraSettings cameraFromJson(const QJsonObject& o, const QString& baseDir, int position, bool face)
{
    SimCameraSettings c;
    c.sn = o.value(QLatin1String("sn")).toString();
    // A missing serial is built from the camera's array index, padded to four digits: index 3
    // gives "SIMFACE0003" in the face build and "SIMCAM0003" in the station build.
    if (c.sn.isEmpty())
        c.sn = QStringLiteral("%1%2").arg(face ? QStringLiteral("SIMFACE") : QStringLiteral("SIMCAM"))
                   .arg(position, 4, 10, QLatin1Char('0'));
    c.remark = o.value(QLatin1String("remark")).toString(face ? QString() : QStringLiteral("RGBCamera"));
    c.ip = o.value(QLatin1String("ip")).toString();
    const QJsonValue color = o.value(QLatin1String("color"));
    // Only a JSON boolean changes the mode; a number or string leaves colorMode at its default.
    if (color.isBool())
        c.colorMode = color.toBool() ? 1 : 0;
    c.width = o.value(QLatin1String("width")).toInt(0);
    c.height = o.value(QLatin1String("height")).toInt(0);
    c.fps = o.value(QLatin1String("fps")).toDouble(10.0);
    // A non-string entry becomes an empty string, which resolve keeps empty and which is still
    // appended.
    for (const QJsonValue& v : o.value(QLatin1String("images")).toArray())
        c.images.append(resolve(baseDir, v.toString()));
    c.temperatures = SimPluginConfig::temperaturesFromJson(o.value(QLatin1String("temperatures")).toObject());
    c.openFails = o.value(QLatin1String("openFails")).toBool(false);
    c.createFails = o.value(QLatin1String("createFails")).toBool(false);
    c.loseAfterFrames = o.value(QLatin1String("loseAfterFrames")).toInt(0);
    c.restartFails = o.value(QLatin1String("restartFails")).toInt(0);
    c.defaults = o.value(QLatin1String("defaults")).toObject();
    c.stuckPartSwitch = resolve(baseDir, o.value(QLatin1String("stuckPartSwitch")).toString());
    return c;
}

// The serials end in 0001, whereas serials generated by cameraFromJson count from 0000 for the
// first array entry.
SimPluginConfig builtInDefault(bool faceBuild)
{
    SimPluginConfig config;
    config.type = faceBuild ? SimCameraProtocol::kTypeStandIn : SimCameraProtocol::kTypeAreaCamera;
    SimCameraSettings camera;
    camera.sn = faceBuild ? QStringLiteral("SIMFACE0001") : QStringLiteral("SIMCAM0001");
    camera.remark = faceBuild ? QString() : QStringLiteral("RGBCamera");
    camera.colorMode = 1;
    config.cameras.append(camera);
    return config;
}

}  // namespace

QMap<int, QMap<int, int>> SimPluginConfig::temperaturesFromJson(const QJsonObject& object)
{
    QMap<int, QMap<int, int>> table;
    // Non-integer keys are skipped at both levels, and only numeric values are kept: {"2": {"0":
    // 35, "x": 40, "1": "hot"}} yields only table[2][0] = 35.
    for (auto d = object.begin(); d != object.end(); ++d) {
        bool okDetect = false;
        const int detect = d.key().toInt(&okDetect);
        if (!okDetect)
            continue;
        const QJsonObject rois = d.value().toObject();
        for (auto r = rois.begin(); r != rois.end(); ++r) {
            bool okRoi = false;
            const int roi = r.key().toInt(&okRoi);
            if (okRoi && r.value().isDouble())
                table[detect][roi] = r.value().toInt();
        }
    }
    return table;
}

SimPluginConfig SimPluginConfig::fromJson(const QJsonObject& root, bool faceBuild, const QString& baseDir)
{
    SimPluginConfig config;
    const QJsonObject section = faceBuild ? root.value(QLatin1String("face")).toObject() : root;
    // A station camera plays a working one unless told to stand in for a
    // missing camera; the face build keeps its stand-in type.
    const int defaultType = faceBuild ? SimCameraProtocol::kTypeStandIn : SimCameraProtocol::kTypeAreaCamera;
    config.type = section.value(QLatin1String("type")).toInt(defaultType);
    // callLog is read from the root even in the face build, so both builds share one log path.
    config.callLogPath = resolve(baseDir, root.value(QLatin1String("callLog")).toString());
    const QJsonArray cameras = section.value(QLatin1String("cameras")).toArray();
    for (int i = 0; i < cameras.size(); ++i)
        config.cameras.append(cameraFromJson(cameras.at(i).toObject(), baseDir, i, faceBuild));
    return config;
}

SimPluginConfig SimPluginConfig::load(bool faceBuild)
{
    const QString path = qEnvironmentVariable(SimCameraProtocol::kConfigEnv);
    // Only an unset or empty variable gives the built-in camera; a named file that fails below
    // yields a configuration with no cameras at all.
    if (path.isEmpty())
        return builtInDefault(faceBuild);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSimConfig) << "simulated cameras: cannot read" << path;
        return SimPluginConfig();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSimConfig) << "simulated cameras:" << path << "is not a JSON object:" << error.errorString();
        return SimPluginConfig();
    }
    // The file's absolute folder becomes the base, so relative image and switch paths do not
    // depend on the current directory.
    return fromJson(doc.object(), faceBuild, QFileInfo(path).absolutePath());
}

const SimCameraSettings* SimPluginConfig::find(const QString& sn, const QString& remark) const
{
    // The first camera matching both serial and remark wins, so later duplicates are never found.
    // The pointer refers into cameras and is valid only while that vector is unchanged.
    for (const SimCameraSettings& c : cameras)
        if (c.sn == sn && c.remark == remark)
            return &c;
    return nullptr;
}
