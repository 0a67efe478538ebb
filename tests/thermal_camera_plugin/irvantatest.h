#pragma once

// Fixture of the Irvanta tests: the built plug-in, loaded by the camera
// manager from the program folder's "Plugins/Cameras", against simulated
// devices described by an IRVANTA_SIM_CONFIG file the test writes.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "cameramanager.h"
#include "testsupport.h"
#include "thermal_sdk_sim.h"

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace irvtest {

constexpr const char* kIid = "com.vensk.quarnel.camerainterface.Irvanta";
constexpr const char* kThermal = "IRCamera";
constexpr const char* kVisible = "RGBCamera";

// Configuration pieces of the simulation.
QJsonObject thermalChannel(int resolution = 76, const QJsonObject& more = QJsonObject());
QJsonObject visibleChannel(int resolution = 98);
QJsonObject device(const QString& address, const QString& serial,
                   const QJsonArray& channels = QJsonArray{thermalChannel()},
                   const QJsonObject& more = QJsonObject());

// An ROI as the station's ROI store lists it (function 11 unless told).
QJsonObject roi(int detect, int index, const QString& type, const QJsonArray& infos, int p0, int p1, int p2,
                int function = 11, const QString& functionName = QStringLiteral("温度检测"));
// A 32-bit parameter from its signed high and low halves.
int pack(int high, int low);

// Little-endian fields of a written block.
std::uint8_t u8(const std::vector<std::uint8_t>& b, std::size_t offset);
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t offset);
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t offset);
std::int32_t i32(const std::vector<std::uint8_t>& b, std::size_t offset);
float f32(const std::vector<std::uint8_t>& b, std::size_t offset);
std::string text(const std::vector<std::uint8_t>& b, std::size_t offset, std::size_t size);

// The writes of one command to a device, in order.
std::vector<thermal_sdk_sim::ConfigWrite> writesOf(const std::string& address, std::uint32_t command);
std::vector<std::string> callNames();
int countCalls(const std::string& name, const std::string& text = std::string());

using LogCapture = qntest::LogCapture;

class IrvantaTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the configuration and points the simulation at it.
    void simulate(const QJsonObject& config);
    void simulateDevices(const QJsonArray& devices, const QStringList& localAddresses = QStringList());
    // The manager loads every plug-in (sending the login) and finds cameras;
    // the Irvanta records it found.
    QVector<cameraInfo> discover();
    // A new camera for the found record of `sn` and `remark`.
    std::unique_ptr<CameraInterface> camera(const QString& sn, const QString& remark = QLatin1String(kThermal));
    // Found, created, opened (in the colour mode asked for) and, when asked, started.
    std::unique_ptr<CameraInterface> openCamera(const QString& sn, const QString& remark = QLatin1String(kThermal),
                                                bool color = true, bool start = false);

    // The contract's temperature query; empty when not measured.
    static std::optional<int> temperature(CameraInterface* camera, int detect, int roi);
    // Sends ROIs as the camera view does (scale = screen / image pixels).
    static void sendRois(CameraInterface* camera, const QJsonArray& rois, double scaleX = 2, double scaleY = 2);

    std::unique_ptr<CameraManager> manager;
    QVector<cameraInfo> found;
};

}  // namespace irvtest
