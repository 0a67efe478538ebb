/*
 * Helpers for the Irvanta plug-in tests that describe simulated devices in JSON and inspect what
 * the plug-in sent to the simulator. simulate writes the configuration to a file, points
 * IRVANTA_SIM_CONFIG at it and resets the simulator. discover creates the CameraManager on first
 * use and caches the records carrying the Irvanta iid in found. camera and openCamera pick cameras
 * from that cache. The byte readers decode fields of written blocks and return a fixed default
 * when a field runs past the end.
 */
#include "irvantatest.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

#include <cstring>

namespace irvtest {

QJsonObject thermalChannel(int resolution, const QJsonObject& more)
{
    // The copy of more comes first, so the inserted kind and resolution replace any keys of the
    // same name in more.
    QJsonObject channel = more;
    channel.insert(QStringLiteral("kind"), QStringLiteral("thermal"));
    channel.insert(QStringLiteral("resolution"), resolution);
    return channel;
}

QJsonObject visibleChannel(int resolution)
{
    return QJsonObject{{"kind", "visible"}, {"resolution", resolution}};
}

QJsonObject device(const QString& address, const QString& serial, const QJsonArray& channels,
                   const QJsonObject& more)
{
    // As with channels, address, serial and channels replace the same keys given in more.
    QJsonObject d = more;
    d.insert(QStringLiteral("address"), address);
    d.insert(QStringLiteral("serial"), serial);
    d.insert(QStringLiteral("channels"), channels);
    return d;
}

QJsonObject roi(int detect, int index, const QString& type, const QJsonArray& infos, int p0, int p1, int p2,
                int function, const QString& functionName)
{
    return QJsonObject{{"detect_index", detect},   {"roi_index", index},       {"roi_type", type},
                       {"func_index", function},   {"func_type", functionName}, {"roi_infos", infos},
                       {"func_params", QJsonArray{p0, p1, p2}}};
}

int pack(int high, int low)
{
    // The shift is done on the unsigned value, and low is cut to 16 bits so its sign bits cannot
    // reach the upper half; pack(-1, -2) gives 0xFFFF0000 | 0xFFFE = 0xFFFFFFFE, which is -2, and
    // pack(1, 2) gives 65538.
    return static_cast<int>((static_cast<quint32>(high) << 16) | static_cast<quint16>(low));
}

std::uint8_t u8(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    // An offset past the end yields 0xEE instead of reading outside the block.
    return offset < b.size() ? b[offset] : 0xEE;
}

template <typename T>
static T field(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    T value{};
    // memcpy copies the bytes without an aligned load; a field that does not fit wholly leaves the
    // zero-initialised value.
    if (offset + sizeof(T) <= b.size())
        std::memcpy(&value, b.data() + offset, sizeof(T));
    return value;
}

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    return field<std::uint16_t>(b, offset);
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    return field<std::uint32_t>(b, offset);
}

std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    return field<std::int32_t>(b, offset);
}

float f32(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    return field<float>(b, offset);
}

std::string text(const std::vector<std::uint8_t>& b, std::size_t offset, std::size_t size)
{
    // A field past the end gives the marker "<outside>"; otherwise strnlen stops at the first NUL,
    // so an unterminated field yields all size bytes.
    if (offset + size > b.size())
        return "<outside>";
    const char* p = reinterpret_cast<const char*>(b.data() + offset);
    return std::string(p, strnlen(p, size));
}

std::vector<thermal_sdk_sim::ConfigWrite> writesOf(const std::string& address, std::uint32_t command)
{
    std::vector<thermal_sdk_sim::ConfigWrite> out;
    // The simulator's order is kept; only the command filters.
    for (const auto& w : thermal_sdk_sim::configWrites(address))
        if (w.command == command)
            out.push_back(w);
    return out;
}

std::vector<std::string> callNames()
{
    return thermal_sdk_sim::callNames();
}

int countCalls(const std::string& name, const std::string& text)
{
    int n = 0;
    for (const auto& c : thermal_sdk_sim::calls())
        if (c.function == name && (text.empty() || c.text == text))
            ++n;
    return n;
}


void IrvantaTest::SetUp()
{
    ASSERT_TRUE(QFileInfo::exists(qntest::buildDir() + QStringLiteral("/Plugins/Cameras/libIrvanta.so")))
        << "build the Irvanta target first";
    // Clears any simulator records left from before this test.
    thermal_sdk_sim::reset();
}

void IrvantaTest::TearDown()
{
    // The manager goes before the simulator reset, so calls made while it unloads are cleared as
    // well.
    manager.reset();
    thermal_sdk_sim::reset();
    qunsetenv("IRVANTA_SIM_CONFIG");
}

void IrvantaTest::simulate(const QJsonObject& config)
{
    programDir.writeFile(QStringLiteral("irvanta.json"), QJsonDocument(config).toJson());
    qputenv("IRVANTA_SIM_CONFIG", programDir.filePath(QStringLiteral("irvanta.json")).toUtf8());
    // The next NET_DVR_Init reads it.
    thermal_sdk_sim::reset();
}

void IrvantaTest::simulateDevices(const QJsonArray& devices, const QStringList& localAddresses)
{
    QJsonObject config{{"devices", devices}};
    // The localAddresses key is present only when addresses are given.
    if (!localAddresses.isEmpty())
        config.insert(QStringLiteral("localAddresses"), QJsonArray::fromStringList(localAddresses));
    simulate(config);
}

QVector<cameraInfo> IrvantaTest::discover()
{
    // Plug-ins load once per test; each later call runs findCameras again and replaces found.
    if (!manager) {
        manager = std::make_unique<CameraManager>();
        manager->loadPlugins();
    }
    manager->findCameras();
    found.clear();
    for (const cameraInfo& info : manager->cameraList)
        if (info.iid == QLatin1String(kIid))
            found.append(info);
    return found;
}

std::unique_ptr<CameraInterface> IrvantaTest::camera(const QString& sn, const QString& remark)
{
    // The first record matching both sn and remark wins.
    if (found.isEmpty())
        discover();
    for (const cameraInfo& info : qAsConst(found))
        if (QString::fromUtf8(info.sn) == sn && info.remark == remark)
            return std::unique_ptr<CameraInterface>(manager->createCamera(info));
    ADD_FAILURE() << "no camera " << sn.toStdString() << " " << remark.toStdString() << " was found";
    return nullptr;
}

std::unique_ptr<CameraInterface> IrvantaTest::openCamera(const QString& sn, const QString& remark, bool color,
                                                         bool start)
{
    std::unique_ptr<CameraInterface> cam = camera(sn, remark);
    if (!cam)
        return nullptr;
    cam->SetColor(color);
    if (!cam->CameraOpen()) {
        ADD_FAILURE() << "camera " << sn.toStdString() << " did not open";
        return nullptr;
    }
    // If start fails, the opened camera is destroyed when cam goes out of scope.
    if (start && !cam->CameraStart()) {
        ADD_FAILURE() << "camera " << sn.toStdString() << " did not start";
        return nullptr;
    }
    return cam;
}

std::optional<int> IrvantaTest::temperature(CameraInterface* camera, int detect, int roi)
{
    QVariant out;
    camera->GetParams(QJsonObject{{"detect", detect}, {"funcNO", roi}}, out, GET_PARAM_TEMPERATURE);
    // An invalid variant means no measurement; a valid one must hold an int.
    if (!out.isValid())
        return std::nullopt;
    EXPECT_EQ(out.userType(), int(QMetaType::Int));
    return out.toInt();
}

void IrvantaTest::sendRois(CameraInterface* camera, const QJsonArray& rois, double scaleX, double scaleY)
{
    camera->SetParams(QVariant(QJsonObject{{"roiInfos", rois}, {"showAW", scaleX}, {"showAH", scaleY}}),
                      SET_PARAM_ROI_RULES);
}

}  // namespace irvtest
