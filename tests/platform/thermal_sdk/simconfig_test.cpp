// The simulated devices: where they come from and what a configuration may hold.

#include <cstdlib>
#include <fstream>

#include <QtCore/QTemporaryDir>

#include "simclient.h"

using namespace tsdktest;
namespace sim = thermal_sdk_sim;

namespace {

std::vector<std::string> localAddresses()
{
    char list[NET_DVR_LOCAL_IP_COUNT][NET_DVR_LOCAL_IP_TEXT];
    // 0x55 fill marks every slot, so an entry past count that the SDK failed to clear is caught by
    // the loop below. count and bind start at non-result values so the call must overwrite them.
    std::memset(list, 0x55, sizeof list);
    std::uint32_t count = 1;
    std::int32_t bind = 7;
    std::vector<std::string> out;
    if (!NET_DVR_GetLocalIP(list, &count, &bind))
        return {"<failed>"};
    // The bind flag is expected to come back as 0.
    EXPECT_EQ(bind, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        out.emplace_back(list[i]);
    for (std::uint32_t i = count; i < NET_DVR_LOCAL_IP_COUNT; ++i)
        EXPECT_EQ(list[i][0], 0) << "entry " << i << " is not zeroed";
    return out;
}

// Sets IRVANTA_SIM_CONFIG for one test and restores it.
class ConfigVariable
{
public:
    explicit ConfigVariable(const std::string& value)
    {
        // The earlier value is saved before any change, so the destructor puts back exactly what
        // was there, including its absence.
        const char* old = std::getenv("IRVANTA_SIM_CONFIG");
        _had = old != nullptr;
        if (_had)
            _old = old;
        // An empty value unsets the variable instead of setting it to an empty string.
        if (value.empty())
            unsetenv("IRVANTA_SIM_CONFIG");
        else
            setenv("IRVANTA_SIM_CONFIG", value.c_str(), 1);
    }
    ~ConfigVariable()
    {
        if (_had)
            setenv("IRVANTA_SIM_CONFIG", _old.c_str(), 1);
        else
            unsetenv("IRVANTA_SIM_CONFIG");
    }

private:
    bool _had = false;
    std::string _old;
};

// A separate fixture name groups these tests; reset happens through SimTest.
class SimConfig : public SimTest
{
};

}  // namespace

TEST_F(SimConfig, NoVariableMeansNoDevices)
{
    ConfigVariable var("");
    ASSERT_TRUE(NET_DVR_Init());
    // With no configuration there are still local addresses: one default entry and no devices to
    // reach.
    EXPECT_EQ(localAddresses(), std::vector<std::string>{"192.168.1.10"});
    EXPECT_LT(login("192.168.1.64"), 0);
    // Login to an unconfigured address fails with the unreachable error.
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_UNREACHABLE);
}

TEST_F(SimConfig, MissingFileMeansNoDevices)
{
    QTemporaryDir dir;
    // The variable names a file inside a fresh temporary directory that was never created.
    ConfigVariable var(dir.filePath("absent.json").toStdString());
    ASSERT_TRUE(NET_DVR_Init());
    EXPECT_LT(login("192.168.1.64"), 0);
}

TEST_F(SimConfig, DevicesComeFromTheFileNamedByTheVariableAndAreReadAgainAfterReset)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("sim.json").toStdString();
    {
        std::ofstream out(path);
        out << R"({"devices": [{"address": "192.168.7.64", "serial": "FILE-1"}]})";
    }
    ConfigVariable var(path);
    ASSERT_TRUE(NET_DVR_Init());
    NET_DVR_DEVICE_INFO info;
    ASSERT_GE(login("192.168.7.64", &info), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.serialNumber), "FILE-1");

    // A changed file is read by the first initialisation after a reset only.
    {
        std::ofstream out(path);
        out << R"({"devices": [{"address": "192.168.8.64"}]})";
    }
    // A second NET_DVR_Init without a reset keeps the devices already loaded, so the old address
    // still logs in even though the file changed.
    ASSERT_TRUE(NET_DVR_Init());
    EXPECT_GE(login("192.168.7.64"), 0);
    // After reset the next Init reads the file again: the old device is gone and the new one logs
    // in.
    sim::reset();
    ASSERT_TRUE(NET_DVR_Init());
    EXPECT_LT(login("192.168.7.64"), 0);
    EXPECT_GE(login("192.168.8.64"), 0);
}

TEST_F(SimConfig, MalformedFileMeansNoDevices)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("sim.json").toStdString();
    {
        std::ofstream out(path);
        // An empty channel list makes the whole file fail, so not even its valid address becomes a
        // device.
        out << R"({"devices": [{"address": "192.168.7.64", "channels": []}]})";
    }
    ConfigVariable var(path);
    ASSERT_TRUE(NET_DVR_Init());
    EXPECT_LT(login("192.168.7.64"), 0);
}

TEST_F(SimConfig, RefusesMalformedConfigurations)
{
    struct Row {
        const char* name;
        std::string json;
        const char* reason;
    };
    // 49 bytes of 'S' are one more than the serial field the test expects to be allowed.
    const std::string serial49(49, 'S');
    const std::vector<Row> rows = {
        {"not JSON", "{devices", "not JSON"},
        {"not an object", "[1, 2]", "JSON object"},
        {"devices not an array", R"({"devices": {}})", "\"devices\""},
        {"device not an object", R"({"devices": [3]})", "must be an object"},
        {"address missing", R"({"devices": [{}]})", "\"address\" is missing"},
        {"address twice", R"({"devices": [{"address": "a"}, {"address": "a"}]})", "used twice"},
        {"no channels", R"({"devices": [{"address": "a", "channels": []}]})", "one or two channels"},
        {"three channels",
         R"({"devices": [{"address": "a", "channels": ["thermal", "visible", "thermal"]}]})",
         "one or two channels"},
        {"unknown kind", R"({"devices": [{"address": "a", "channels": ["infrared"]}]})", "\"kind\""},
        {"serial of 49 bytes", R"({"devices": [{"address": "a", "serial": ")" + serial49 + R"("}]})",
         "\"serial\""},
        {"negative resolution",
         R"({"devices": [{"address": "a", "channels": [{"kind": "thermal", "resolution": -1}]}]})",
         "\"resolution\""},
        {"width of 1", R"({"devices": [{"address": "a", "channels": [{"kind": "thermal", "width": 1}]}]})",
         "\"width\""},
        {"fractional fps", R"({"devices": [{"address": "a", "fps": 2.5}]})", "\"fps\""},
        {"unknown pattern",
         R"({"devices": [{"address": "a", "channels": [{"kind": "thermal", "frame": {"pattern": "noise"}}]}]})",
         "\"pattern\""},
        {"luma above 255",
         R"({"devices": [{"address": "a", "channels": [{"kind": "thermal", "frame": {"y": 256}}]}]})", "\"y\""},
        {"result without rule id", R"({"devices": [{"address": "a", "thermometry": [{"max": 3}]}]})",
         "\"ruleId\""},
        {"stored rule 40", R"({"devices": [{"address": "a", "storedRules": [40]}]})", "storedRules"},
        {"fault not a flag", R"({"devices": [{"address": "a", "faults": {"loginRefused": 1}}]})",
         "\"loginRefused\""},
        {"17 local addresses",
         R"({"localAddresses": ["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17"]})",
         "16 local addresses"},
        {"local address of 16 bytes", R"({"localAddresses": ["192.168.100.1000"]})", "local address"},
    };
    // Each row must be refused with an error text that contains the row's reason. Afterwards Init
    // must still succeed and no device "a" may exist, so a refused configuration adds nothing.
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(sim::loadConfigText(row.json, &error)) << row.name;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
        ASSERT_TRUE(NET_DVR_Init());
        EXPECT_LT(login("a"), 0) << row.name << ": a refused configuration leaves no device";
    }
}

TEST_F(SimConfig, LocalAddressesDefaultToOnePerSubnetOfTheDevices)
{
    // Two devices share the 192.168.1 subnet and camera.local is not a dotted address. The
    // expected list has one entry ending in .10 per subnet, in order of first appearance.
    load(R"({"devices": [{"address": "192.168.1.64"}, {"address": "192.168.5.64"},
                         {"address": "192.168.1.65"}, {"address": "camera.local"}]})");
    EXPECT_EQ(localAddresses(), (std::vector<std::string>{"192.168.1.10", "192.168.5.10"}));
}

TEST_F(SimConfig, LocalAddressesAsConfiguredAndTheirFailure)
{
    load(R"({"localAddresses": ["192.168.1.20", "10.0.5.7"]})");
    EXPECT_EQ(localAddresses(), (std::vector<std::string>{"192.168.1.20", "10.0.5.7"}));
    // With two configured addresses, index 1 is accepted and index 2 is refused with a parameter
    // error.
    EXPECT_TRUE(NET_DVR_SetValidIP(1, false));
    EXPECT_FALSE(NET_DVR_SetValidIP(2, false));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_PARAMETER);

    // Addresses set at run time replace the configured list.
    sim::setLocalAddresses({"172.16.3.4"});
    EXPECT_EQ(localAddresses(), std::vector<std::string>{"172.16.3.4"});

    sim::setLocalAddressFailure(true);
    // With the failure switched on, the call fails and the last error is the refused code.
    EXPECT_EQ(localAddresses(), std::vector<std::string>{"<failed>"});
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_REFUSED);
}

TEST_F(SimConfig, GeneratedFramesFollowThePattern)
{
    sim::FrameSpec gradient;
    gradient.v = 200;
    gradient.u = 60;
    const std::vector<std::uint8_t> f = sim::generateFrame(gradient, 6, 4, 2);
    // 6×4 luma bytes are followed by two chroma planes of 3×2 bytes each (half width by half
    // height), so 24 + 12 = 36 bytes.
    ASSERT_EQ(f.size(), 6u * 4 + 2 * 3 * 2);
    EXPECT_EQ(f[0], 16);              // (0 + 0 + 8 * 2)
    EXPECT_EQ(f[3 * 6 + 5], 16 + 8);  // row 3, column 5
    // Bytes 24 to 29 are the first chroma plane, filled with v; bytes 30 to 35 are the second,
    // filled with u.
    EXPECT_EQ(f[24], 200);            // first chroma plane: V
    EXPECT_EQ(f[29], 200);
    EXPECT_EQ(f[30], 60);             // second chroma plane: U
    EXPECT_EQ(f[35], 60);

    sim::FrameSpec checker;
    checker.pattern = "checker";
    checker.y = 40;
    const std::vector<std::uint8_t> c = sim::generateFrame(checker, 32, 32, 0);
    EXPECT_EQ(c[0], 40);
    // Column 16 of row 0 is expected to hold 215, which is 255 minus 40. Row 16, column 16 holds
    // 40 again, so the value alternates both across and down.
    EXPECT_EQ(c[16], 215);
    EXPECT_EQ(c[16 * 32 + 16], 40);

    EXPECT_EQ(sim::yv12Size(2688, 1520), 2688u * 1520 * 3 / 2);
    // Odd sizes round the chroma planes down: 5×3 gives 15 luma bytes plus two planes of 2×1.
    EXPECT_EQ(sim::yv12Size(5, 3), 15u + 2 * 2 * 1);
    // A width of 1 gives a zero size, and generateFrame then returns an empty frame.
    EXPECT_EQ(sim::yv12Size(1, 8), 0u);
    EXPECT_TRUE(sim::generateFrame(gradient, 1, 8, 0).empty());
}
