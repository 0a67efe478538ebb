// Login, discovery reads and the configuration blocks of the simulated SDK.

#include <cmath>
#include <functional>

#include "simclient.h"

using namespace tsdktest;
namespace sim = thermal_sdk_sim;

namespace {

// Tests the simulated network SDK: login and logout, device, stream and ability reads,
// device-block and standard-config writes, thermometry rule tables, injected faults and the call
// record. The NetSdk fixture loads this four-device table before each test, and a test that calls
// load again replaces it. Writes are checked through the simulation's own records (configWrites,
// currentConfig, calls), so a test sees the exact bytes, condition, command, channel and login of
// every accepted write. The table holds a one-channel thermal device, a two-channel device whose
// stored rules sit at entries 25 and 33, a device that refuses every login, and one that cannot be
// reached.
const char* kDevices = R"({"devices": [
  {"address": "192.168.1.64", "serial": "DS-THERMAL-0001",
   "channels": [{"kind": "thermal", "resolution": 76}]},
  {"address": "192.168.5.64", "serial": "DS-BISPECTRUM-0002", "storedRules": [25, 33],
   "channels": [{"kind": "visible", "resolution": 98}, {"kind": "thermal", "resolution": 1000}]},
  {"address": "192.168.9.64", "user": "operator", "password": "s3cret", "faults": {"loginRefused": true}},
  {"address": "192.168.10.64", "faults": {"unreachable": true}}
]})";

// The addresses serve both as login targets and as the keys of the sim:: queries, so a test reads
// back state for the same device it logged into.
const std::string kThermal = "192.168.1.64";
const std::string kBispectrum = "192.168.5.64";

class NetSdk : public SimTest
{
protected:
    // The base set-up runs before load, so each test starts with this device table on top of
    // whatever state SimTest prepares.
    void SetUp() override
    {
        SimTest::SetUp();
        load(kDevices);
    }

    // Standard-config descriptor with the 4-byte channel as condition.
    NET_DVR_STD_CONFIG channelConfig(std::uint32_t* channel, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize)
    {
        // The whole descriptor is zeroed because the SDK refuses any nonzero field outside the
        // buffers, as StandardConfigurationRefusals shows with reserved[3].
        NET_DVR_STD_CONFIG c;
        std::memset(&c, 0, sizeof c);
        c.condBuffer = channel;
        // The condition size is always 4 here, even when the caller passes a larger array, so a
        // test that needs another size has to overwrite condSize afterwards.
        c.condSize = 4;
        c.inBuffer = in;
        c.inSize = inSize;
        c.outBuffer = out;
        c.outSize = outSize;
        return c;
    }

    // Builds a thermometry condition whose size field holds its own size. The preset defaults to 1
    // because a rule write whose condition names preset 2 is refused with a parameter error.
    NET_DVR_THERMOMETRY_CONDITION ruleCondition(int channel, std::uint16_t preset = 1)
    {
        NET_DVR_THERMOMETRY_CONDITION c;
        std::memset(&c, 0, sizeof c);
        // The rule-write test reads this condition back as size 72 at offset 0, the channel at 4
        // and the preset as 16 bits at 8.
        c.size = sizeof c;
        c.channel = static_cast<std::uint32_t>(channel);
        c.presetNo = preset;
        return c;
    }

    // Reads the rule table through an output-only descriptor. The table is zeroed first, so after
    // a failed read it holds zeros rather than an earlier table.
    bool readRules(int userId, int channel, NET_DVR_THERMOMETRY_RULE_TABLE* table)
    {
        NET_DVR_THERMOMETRY_CONDITION cond = ruleCondition(channel);
        std::memset(table, 0, sizeof *table);
        NET_DVR_STD_CONFIG c;
        std::memset(&c, 0, sizeof c);
        c.condBuffer = &cond;
        c.condSize = sizeof cond;
        c.outBuffer = table;
        c.outSize = sizeof *table;
        return NET_DVR_GetSTDConfig(userId, NET_DVR_CMD_GET_THERMOMETRY_RULES, &c);
    }

    // Writes the caller's table as the input buffer without clearing it, so a test's edits reach
    // the device unchanged. It returns the SDK's result, and the error is left for
    // NET_DVR_GetLastError.
    bool writeRules(int userId, int channel, NET_DVR_THERMOMETRY_RULE_TABLE* table)
    {
        NET_DVR_THERMOMETRY_CONDITION cond = ruleCondition(channel);
        NET_DVR_STD_CONFIG c;
        std::memset(&c, 0, sizeof c);
        c.condBuffer = &cond;
        c.condSize = sizeof cond;
        c.inBuffer = table;
        c.inSize = sizeof *table;
        return NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_RULES, &c);
    }
};

}  // namespace

TEST_F(NetSdk, LoginAcceptedOrRefused)
{
    struct Row {
        const char* name;
        NET_DVR_LOGIN_RECORD record;
        // For refused rows this is the error that NET_DVR_GetLastError must report after the login
        // returns -1.
        std::uint32_t error;  // NET_DVR_ERR_NONE: accepted
    };
    // Fills the whole address field with 'x', leaving no terminating zero, and the SDK must refuse
    // this with a parameter error rather than read past the field.
    NET_DVR_LOGIN_RECORD unterminated = loginRecord(kThermal);
    std::memset(unterminated.deviceAddress, 'x', sizeof unterminated.deviceAddress);
    NET_DVR_LOGIN_RECORD reservedSet = loginRecord(kThermal);
    // A single set byte in the reserved area is enough for the record to be refused.
    reservedSet.reserved2[10] = 1;
    const std::vector<Row> rows = {
        {"thermal device", loginRecord(kThermal), NET_DVR_ERR_NONE},
        {"two-channel device", loginRecord(kBispectrum), NET_DVR_ERR_NONE},
        {"wrong password", loginRecord(kThermal, "admin", "wxyz9875"), NET_DVR_ERR_LOGIN_REFUSED},
        {"wrong user", loginRecord(kThermal, "root", "wxyz9876"), NET_DVR_ERR_LOGIN_REFUSED},
        {"device's own login while refusing", loginRecord("192.168.9.64", "operator", "s3cret"),
         NET_DVR_ERR_LOGIN_REFUSED},
        {"unreachable device", loginRecord("192.168.10.64"), NET_DVR_ERR_UNREACHABLE},
        {"no device at the address", loginRecord("192.168.2.64"), NET_DVR_ERR_UNREACHABLE},
        {"other port", loginRecord(kThermal, "admin", "wxyz9876", 8001), NET_DVR_ERR_UNREACHABLE},
        {"address not terminated", unterminated, NET_DVR_ERR_PARAMETER},
        {"reserved bytes set", reservedSet, NET_DVR_ERR_PARAMETER},
    };
    // Each row is copied because NET_DVR_Login_V40 takes a non-const pointer to the record.
    for (Row row : rows) {
        NET_DVR_DEVICE_INFO info;
        const int id = NET_DVR_Login_V40(&row.record, &info);
        if (row.error == NET_DVR_ERR_NONE) {
            EXPECT_GE(id, 0) << row.name;
        } else {
            EXPECT_EQ(id, -1) << row.name;
            EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
        }
    }
    // Only the first row logs into the thermal device. Refused logins are never counted, and none
    // of the accepted ones is logged out.
    EXPECT_EQ(sim::liveLogins(kThermal), 1);
    // The refusing device counts no session even for a login with its own user and password.
    EXPECT_EQ(sim::liveLogins("192.168.9.64"), 0);

    // The refusal is a fault of the simulation that a test can lift.
    sim::setLoginRefused("192.168.9.64", false);
    NET_DVR_LOGIN_RECORD own = loginRecord("192.168.9.64", "operator", "s3cret");
    NET_DVR_DEVICE_INFO info;
    EXPECT_GE(NET_DVR_Login_V40(&own, &info), 0);
}

TEST_F(NetSdk, LoginNeedsAnInitialisedSdk)
{
    // After cleanup the login helper gets -1 with the not-initialised error, and Init makes logins
    // work again.
    ASSERT_TRUE(NET_DVR_Cleanup());
    EXPECT_EQ(login(kThermal), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_NOT_INITIALISED);
    ASSERT_TRUE(NET_DVR_Init());
    EXPECT_GE(login(kThermal), 0);
}

TEST_F(NetSdk, LoginGivesTheSerialInTheFirst48Bytes)
{
    // The serial is exactly 48 characters, so it fills the field and leaves no terminating zero.
    const std::string serial48 = "DS-2TD2637B-10/P0123456789ABCDEFGHIJKLMNOPQRSTUV";
    ASSERT_EQ(serial48.size(), 48u);
    // Channels given as plain kind strings still count, so the device reports 2 channels.
    load(R"({"devices": [{"address": "192.168.1.64", "serial": ")" + serial48
         + R"(", "channels": ["visible", "thermal"]}]})");
    NET_DVR_DEVICE_INFO info;
    // The 0xAB filling makes any byte the login leaves unwritten visible, which the reserved[0]
    // check relies on.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_GE(login(kThermal, &info), 0);
    // The serial is read with an explicit length of 48 because the field is not terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), 48), serial48);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.reserved[0], 0) << "the rest of the device information is zeroed";
}

TEST_F(NetSdk, LoginIdsAreDistinctAndEndWithLogout)
{
    // Two logins to the same device get different ids, and the device counts both as live.
    const int a = login(kThermal);
    const int b = login(kThermal);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(sim::liveLogins(kThermal), 2);
    EXPECT_TRUE(NET_DVR_Logout(a));
    // A second logout of the same id fails with the login-id error, and so does any later call
    // made with that id.
    EXPECT_FALSE(NET_DVR_Logout(a));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_LOGIN_ID);
    std::uint8_t buffer[NET_DVR_DEVICE_CONFIG_SIZE];
    EXPECT_FALSE(NET_DVR_GetDVRConfig(a, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_LOGIN_ID);
    // Only id b is still live, so the count drops from 2 to 1.
    EXPECT_EQ(sim::liveLogins(kThermal), 1);
}

// The device configuration block begins with its own size as a 32-bit value and holds the channel
// count in byte 124.
TEST_F(NetSdk, DeviceConfigurationTellsTheChannelCount)
{
    struct Row {
        std::string address;
        int channels;
    };
    // The expected count comes from the channels list of each device in the fixture table: 1 for
    // the thermal device and 2 for the two-channel device.
    for (const Row& row : {Row{kThermal, 1}, Row{kBispectrum, 2}}) {
        const int id = login(row.address);
        ASSERT_GE(id, 0);
        std::vector<std::uint8_t> buffer(NET_DVR_DEVICE_CONFIG_SIZE, 0);
        std::uint32_t returned = 0;
        // The returned length must equal the full block size, and so must the size field the block
        // carries in its first 4 bytes.
        ASSERT_TRUE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, buffer.data(),
                                         static_cast<std::uint32_t>(buffer.size()), &returned));
        EXPECT_EQ(returned, NET_DVR_DEVICE_CONFIG_SIZE);
        EXPECT_EQ(u32(buffer, 0), NET_DVR_DEVICE_CONFIG_SIZE);
        EXPECT_EQ(buffer[124], row.channels) << row.address;

        // A 100-byte buffer is smaller than the block, so the read fails with the buffer-size
        // error.
        std::vector<std::uint8_t> small(100, 0);
        EXPECT_FALSE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, small.data(), 100, nullptr));
        EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_BUFFER_SIZE);
    }
}

// The stream-resolution answer is 116 bytes. Byte 9 holds the resolution code when it fits in a
// byte; otherwise byte 9 is 255 and the 32-bit field at 36 holds the code. For example, code 1000
// gives 255 and 1000, while code 76 gives 76 and 0.
TEST_F(NetSdk, StreamResolutionAtItsOffsets)
{
    struct Row {
        const char* name;
        std::string address;
        std::uint32_t channel;
        int byte9;
        std::int32_t at36;
    };
    const std::vector<Row> rows = {
        {"640 x 512 thermal", kThermal, 1, 76, 0},
        {"visible channel of a two-channel device", kBispectrum, 1, 98, 0},
        {"code above 254 in the 32-bit field", kBispectrum, 2, 255, 1000},
    };
    for (const Row& row : rows) {
        const int id = login(row.address);
        ASSERT_GE(id, 0);
        NET_DVR_STREAM_CONDITION cond;
        std::memset(&cond, 0, sizeof cond);
        // The condition must state its own size as 112 and the stream-info size as 72, and the
        // malformed-conditions test refuses a 0 in either field.
        cond.size = 112;
        cond.streamInfoSize = 72;
        cond.channel = row.channel;
        std::vector<std::uint8_t> out(116, 0);
        // The status starts at 77 so the test can see that a successful call overwrites it with 0.
        std::uint32_t status = 77;
        ASSERT_TRUE(NET_DVR_GetDeviceConfig(id, NET_DVR_CMD_GET_STREAM_RESOLUTION, 1, &cond, 112, &status,
                                            out.data(), 116))
            << row.name;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(out[9], row.byte9) << row.name;
        EXPECT_EQ(i32(out, 36), row.at36) << row.name;
    }
}

// Each row differs from the valid request in a single field. The output is filled with 0xEE, and
// the unchanged byte 9 proves that a refused call writes nothing.
TEST_F(NetSdk, StreamResolutionRefusesMalformedConditions)
{
    const int id = login(kBispectrum);
    ASSERT_GE(id, 0);
    struct Row {
        const char* name;
        std::uint32_t size;
        std::uint32_t infoSize;
        std::uint32_t channel;
        std::uint32_t count;
        std::uint32_t outSize;
        std::uint32_t error;
    };
    // Channels 0 and 3 lie outside the two-channel device, the count argument must be 1, and 115
    // output bytes is one byte short of the answer.
    const std::vector<Row> rows = {
        {"size field 0", 0, 72, 1, 1, 116, NET_DVR_ERR_PARAMETER},
        {"stream info size 0", 112, 0, 1, 1, 116, NET_DVR_ERR_PARAMETER},
        {"count 2", 112, 72, 1, 2, 116, NET_DVR_ERR_PARAMETER},
        {"channel 3", 112, 72, 3, 1, 116, NET_DVR_ERR_CHANNEL},
        {"channel 0", 112, 72, 0, 1, 116, NET_DVR_ERR_CHANNEL},
        {"answer of 115 bytes", 112, 72, 1, 1, 115, NET_DVR_ERR_BUFFER_SIZE},
    };
    for (const Row& row : rows) {
        NET_DVR_STREAM_CONDITION cond;
        std::memset(&cond, 0, sizeof cond);
        cond.size = row.size;
        cond.streamInfoSize = row.infoSize;
        cond.channel = row.channel;
        std::vector<std::uint8_t> out(116, 0xEE);
        EXPECT_FALSE(NET_DVR_GetDeviceConfig(id, NET_DVR_CMD_GET_STREAM_RESOLUTION, row.count, &cond, 112, nullptr,
                                             out.data(), row.outSize))
            << row.name;
        EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
        EXPECT_EQ(out[9], 0xEE) << row.name << ": nothing written";
    }
}

// Camera parameters go through a full cycle: they are read, changed, written back with the size
// taken from the block's own first field, recorded once, stored, and returned by the next read.
TEST_F(NetSdk, CameraParametersAreReadModifiedAndWrittenBackAndRecorded)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    std::vector<std::uint8_t> params(NET_DVR_CAMERA_PARAMS_SIZE, 0);
    ASSERT_TRUE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_CAMERA_PARAMS, 1, params.data(),
                                     NET_DVR_CAMERA_PARAMS_SIZE, nullptr));
    EXPECT_EQ(u32(params, 0), NET_DVR_CAMERA_PARAMS_SIZE);
    // Byte 28 reads 1 in a fresh block. The test clears it and sets bit 0 of byte 118 so that the
    // written bytes differ from the default.
    EXPECT_EQ(params[28], 1);
    params[28] = 0;
    params[118] |= 1;
    ASSERT_TRUE(NET_DVR_SetDVRConfig(id, NET_DVR_CMD_SET_CAMERA_PARAMS, 1, params.data(), u32(params, 0)));

    const std::vector<sim::ConfigWrite> writes = sim::configWrites(kThermal);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].function, "NET_DVR_SetDVRConfig");
    EXPECT_EQ(writes[0].command, NET_DVR_CMD_SET_CAMERA_PARAMS);
    EXPECT_EQ(writes[0].channel, 1);
    EXPECT_EQ(writes[0].userId, id);
    EXPECT_EQ(writes[0].bytes, params);
    // The stored block is looked up with the GET command, and it equals what the SET wrote, so
    // both commands share one stored block.
    EXPECT_EQ(sim::currentConfig(kThermal, 1, NET_DVR_CMD_GET_CAMERA_PARAMS), params);

    std::vector<std::uint8_t> again(NET_DVR_CAMERA_PARAMS_SIZE, 0);
    ASSERT_TRUE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_CAMERA_PARAMS, 1, again.data(),
                                     NET_DVR_CAMERA_PARAMS_SIZE, nullptr));
    EXPECT_EQ(again, params) << "a read returns what was written";
    // Writes are recorded per device, so the other device's record stays empty.
    EXPECT_TRUE(sim::configWrites(kBispectrum).empty());
}

// Each row sets the block's size field and the length passed separately. A passed length that does
// not match the block gives a buffer-size error, a matching length with a size field of 0 gives a
// parameter error, and a read command or unknown command gives a command error.
TEST_F(NetSdk, DeviceBlockWritesOfTheWrongSizeAreRefusedAndNotRecorded)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    struct Row {
        const char* name;
        std::uint32_t command;
        std::uint32_t blockSize;
        std::uint32_t sizeField;
        std::uint32_t passedSize;
        std::uint32_t error;
    };
    const std::vector<Row> rows = {
        {"failed read written back (size 0)", NET_DVR_CMD_SET_CAMERA_PARAMS, 492, 0, 0, NET_DVR_ERR_BUFFER_SIZE},
        {"size field 0 with the right size", NET_DVR_CMD_SET_CAMERA_PARAMS, 492, 0, 492, NET_DVR_ERR_PARAMETER},
        {"one byte short", NET_DVR_CMD_SET_CONFIG_3306, 76, 76, 75, NET_DVR_ERR_BUFFER_SIZE},
        {"1003 of 7751 bytes", NET_DVR_CMD_SET_CONFIG_1003, 7752, 7752, 7751, NET_DVR_ERR_BUFFER_SIZE},
        {"read command used to write", NET_DVR_CMD_GET_CAMERA_PARAMS, 492, 492, 492, NET_DVR_ERR_COMMAND},
        {"no such write command", 101, 132, 132, 132, NET_DVR_ERR_COMMAND},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> b(row.blockSize, 0);
        // Copies the size field into the first 4 bytes in host byte order.
        std::memcpy(b.data(), &row.sizeField, 4);
        EXPECT_FALSE(NET_DVR_SetDVRConfig(id, row.command, 1, b.data(), row.passedSize)) << row.name;
        EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
    }
    // With no address, configWrites covers every device, so not one refused write was recorded.
    EXPECT_TRUE(sim::configWrites().empty());

    // The commands the plug-in writes at open, with their right sizes.
    for (std::uint32_t pair : {NET_DVR_CMD_GET_CONFIG_3305, NET_DVR_CMD_GET_CONFIG_1002}) {
        // The test uses block 3305 at 76 bytes and block 1002 at 7752 bytes, the same sizes the
        // refusal rows use for 3306 and 1003.
        const std::uint32_t size = pair == NET_DVR_CMD_GET_CONFIG_3305 ? 76 : 7752;
        std::vector<std::uint8_t> b(size, 0);
        ASSERT_TRUE(NET_DVR_GetDVRConfig(id, pair, 1, b.data(), size, nullptr));
        EXPECT_EQ(u32(b, 0), size);
        // The write command is taken as the read command plus one, so the test depends on how
        // these constants are numbered.
        ASSERT_TRUE(NET_DVR_SetDVRConfig(id, pair + 1, 1, b.data(), u32(b, 0)));
    }
    EXPECT_EQ(sim::configWrites(kThermal).size(), 2u);
}

// Standard-config writes are recorded with the condition bytes they carried, and the stored block
// is updated.
TEST_F(NetSdk, ThermalStandardConfigurationIsRecordedWithItsCondition)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    std::uint32_t channel = 1;
    // The status buffer starts as all zeros, so a non-empty string afterwards proves that the SDK
    // wrote a status.
    char status[8192];
    std::memset(status, 0, sizeof status);

    std::vector<std::uint8_t> mode(68, 0);
    // Byte 0 is the block's size field, set to 68.
    mode[0] = 68;
    mode[4] = 1;
    NET_DVR_STD_CONFIG c = channelConfig(&channel, mode.data(), 68, nullptr, 0);
    c.statusBuffer = status;
    c.statusSize = sizeof status;
    ASSERT_TRUE(NET_DVR_SetSTDConfig(id, NET_DVR_CMD_SET_THERMOMETRY_MODE, &c));
    EXPECT_STRNE(status, "") << "the status buffer receives a status";

    std::vector<std::uint8_t> basic(136, 0);
    c = channelConfig(&channel, nullptr, 0, basic.data(), 136);
    ASSERT_TRUE(NET_DVR_GetSTDConfig(id, NET_DVR_CMD_GET_THERMOMETRY_BASIC, &c));
    EXPECT_EQ(u32(basic, 0), 136u);
    // Byte 7 is the field the refusal test rejects at 3. Offset 50 holds a 16-bit value, and the
    // test checks it in the record.
    basic[7] = 2;
    const std::uint16_t gamma = 700;
    std::memcpy(basic.data() + 50, &gamma, 2);
    c = channelConfig(&channel, basic.data(), 136, nullptr, 0);
    ASSERT_TRUE(NET_DVR_SetSTDConfig(id, NET_DVR_CMD_SET_THERMOMETRY_BASIC, &c));

    const std::vector<sim::ConfigWrite> writes = sim::configWrites(kThermal);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].function, "NET_DVR_SetSTDConfig");
    EXPECT_EQ(writes[0].command, NET_DVR_CMD_SET_THERMOMETRY_MODE);
    EXPECT_EQ(writes[0].bytes, mode);
    // The condition is recorded as the four bytes of channel 1, low byte first, which this test
    // expects from the host's byte order.
    EXPECT_EQ(writes[0].condition, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(writes[1].command, NET_DVR_CMD_SET_THERMOMETRY_BASIC);
    EXPECT_EQ(u16(writes[1].bytes, 50), 700);
    // This stored-block lookup uses the SET command, while the camera test used GET, so either
    // command of a pair finds the block.
    EXPECT_EQ(sim::currentConfig(kThermal, 1, NET_DVR_CMD_SET_THERMOMETRY_BASIC), basic);
}

// Each row is refused with a distinct error, and only the final valid write on the two-channel
// device is recorded.
TEST_F(NetSdk, StandardConfigurationRefusals)
{
    const int thermal = login(kThermal);
    const int bispectrum = login(kBispectrum);
    ASSERT_GE(thermal, 0);
    ASSERT_GE(bispectrum, 0);
    struct Row {
        const char* name;
        int userId;
        std::uint32_t command;
        std::uint32_t channel;
        std::uint32_t condSize;
        std::uint32_t inSize;
        std::uint8_t byte7;
        std::uint32_t error;
    };
    const std::vector<Row> rows = {
        {"thermal command on the visible channel", bispectrum, NET_DVR_CMD_SET_THERMOMETRY_BASIC, 1, 4, 136, 0,
         NET_DVR_ERR_COMMAND},
        {"channel 2 of a one-channel device", thermal, NET_DVR_CMD_SET_THERMOMETRY_BASIC, 2, 4, 136, 0,
         NET_DVR_ERR_CHANNEL},
        {"condition of 8 bytes", thermal, NET_DVR_CMD_SET_THERMOMETRY_BASIC, 1, 8, 136, 0, NET_DVR_ERR_PARAMETER},
        {"input of 135 bytes", thermal, NET_DVR_CMD_SET_THERMOMETRY_BASIC, 1, 4, 135, 0, NET_DVR_ERR_BUFFER_SIZE},
        {"thermal gain 3", thermal, NET_DVR_CMD_SET_THERMOMETRY_BASIC, 1, 4, 136, 3, NET_DVR_ERR_CONFIG_VALUE},
        {"unknown command", thermal, 3623, 1, 4, 136, 0, NET_DVR_ERR_COMMAND},
    };
    for (const Row& row : rows) {
        // The array holds two words, so the row that raises condSize to 8 still points at readable
        // memory.
        std::uint32_t cond[2] = {row.channel, 0};
        std::vector<std::uint8_t> in(136, 0);
        in[0] = 136;
        in[7] = row.byte7;
        NET_DVR_STD_CONFIG c = channelConfig(cond, in.data(), row.inSize, nullptr, 0);
        // Overrides the 4 that channelConfig always sets.
        c.condSize = row.condSize;
        EXPECT_FALSE(NET_DVR_SetSTDConfig(row.userId, row.command, &c)) << row.name;
        EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
    }
    // The thermal channel of the two-channel device is channel 2. Channel 1 is visible and refuses
    // thermal commands with a command error.
    std::uint32_t channel = 2;
    std::vector<std::uint8_t> in(136, 0);
    in[0] = 136;
    NET_DVR_STD_CONFIG c = channelConfig(&channel, in.data(), 136, nullptr, 0);
    // Sets a descriptor field outside every buffer. Clearing it again is the only change before
    // the call that succeeds.
    c.reserved[3] = 1;
    EXPECT_FALSE(NET_DVR_SetSTDConfig(bispectrum, NET_DVR_CMD_SET_THERMOMETRY_BASIC, &c));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_PARAMETER) << "descriptor fields beyond the buffers must be 0";
    c.reserved[3] = 0;
    EXPECT_TRUE(NET_DVR_SetSTDConfig(bispectrum, NET_DVR_CMD_SET_THERMOMETRY_BASIC, &c))
        << "the thermal channel of the two-channel device is channel 2";
    // None of the six refused rows and the refused reserved-field call is recorded, so exactly one
    // write remains.
    EXPECT_EQ(sim::configWrites().size(), 1u);
}

// A fresh table is 8168 bytes with preset 1. Every entry carries ruleId i + 1 and two fixed bytes,
// 2 and 255. Only the entries listed in storedRules are enabled, as zero-based indices 25 and 33.
TEST_F(NetSdk, RuleTableStartsWithDefaultsAndStoredRules)
{
    const int id = login(kBispectrum);
    ASSERT_GE(id, 0);
    NET_DVR_THERMOMETRY_RULE_TABLE t;
    ASSERT_TRUE(readRules(id, 2, &t));
    EXPECT_EQ(t.size, 8168u);
    EXPECT_EQ(t.presetNo, 1);
    for (int i = 0; i < NET_DVR_RULE_COUNT; ++i) {
        const bool stored = i == 25 || i == 33;
        EXPECT_EQ(t.rules[i].enabled, stored ? 1 : 0) << i;
        EXPECT_EQ(t.rules[i].ruleId, i + 1) << i;
        EXPECT_EQ(t.rules[i].fixed8, 2) << i;
        EXPECT_EQ(t.rules[i].fixed48, 255) << i;
    }
    // A stored entry is named after its ruleId, so entry 25 is "OLD:26", and it is a region with 4
    // points.
    EXPECT_STREQ(t.rules[25].name, "OLD:26");
    EXPECT_EQ(t.rules[25].ruleType, 1);
    EXPECT_EQ(t.rules[25].regionPointCount, 4u);

    // The login is made inline. The thermal device has no storedRules, so entry 25 stays disabled.
    ASSERT_TRUE(readRules(login(kThermal), 1, &t));
    EXPECT_EQ(t.rules[25].enabled, 0) << "the other device stores no rules";
}

// The table is an 8-byte header followed by 204-byte entries, so 8168 = 8 + 40 × 204, and entry 10
// starts at 8 + 10 × 204 = 2048.
TEST_F(NetSdk, RuleTableWrittenIsRecordedAtItsOffsetsAndReadBack)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    NET_DVR_THERMOMETRY_RULE_TABLE t;
    ASSERT_TRUE(readRules(id, 1, &t));
    NET_DVR_THERMOMETRY_RULE& r = t.rules[10];
    r.enabled = 1;
    r.emissivity = 0.95f;
    r.reflectionEnabled = 1;
    r.reflectedTemperature = 30.0f;
    std::snprintf(r.name, sizeof r.name, "ID:11");
    r.ruleType = 1;
    r.regionPointCount = 4;
    // Region points are fractions of the image. The rejects test refuses any coordinate outside 0
    // to 1.
    r.regionPoints[0] = {0.078125f, 0.048828125f};
    r.regionPoints[1] = {0.234375f, 0.048828125f};
    r.regionPoints[2] = {0.234375f, 0.146484375f};
    r.regionPoints[3] = {0.078125f, 0.146484375f};
    ASSERT_TRUE(writeRules(id, 1, &t));

    const std::vector<sim::ConfigWrite> writes = sim::configWrites(kThermal);
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<std::uint8_t>& b = writes[0].bytes;
    ASSERT_EQ(b.size(), 8168u);
    EXPECT_EQ(writes[0].command, NET_DVR_CMD_SET_THERMOMETRY_RULES);
    // The recorded condition has the size 72 at 0, channel 1 at 4 and preset 1 as 16 bits at 8.
    EXPECT_EQ(u32(writes[0].condition, 0), 72u);
    EXPECT_EQ(u32(writes[0].condition, 4), 1u);
    EXPECT_EQ(u16(writes[0].condition, 8), 1);
    const std::size_t e = 8 + 10 * 204;  // entry 10
    EXPECT_EQ(b[e + 0], 1);
    EXPECT_EQ(b[e + 1], 11);
    EXPECT_FLOAT_EQ(f32(b, e + 4), 0.95f);
    // Offsets within an entry are: 0 enabled, 1 ruleId, 4 emissivity, 8 the fixed 2, 11 reflection
    // flag, 12 reflected temperature, 16 name, 48 the fixed 255, 111 rule type, 120 point count,
    // and 124 the points at 8 bytes each.
    EXPECT_EQ(b[e + 8], 2);
    EXPECT_EQ(b[e + 11], 1);
    EXPECT_FLOAT_EQ(f32(b, e + 12), 30.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + e + 16), "ID:11");
    EXPECT_EQ(b[e + 48], 255);
    EXPECT_EQ(b[e + 111], 1);
    EXPECT_EQ(u32(b, e + 120), 4u);
    EXPECT_EQ(f32(b, e + 124), 0.078125f);
    // The offset of point 3's second float is 124 + 3 × 8 + 4 = 152.
    EXPECT_EQ(f32(b, e + 124 + 3 * 8 + 4), 0.146484375f);

    NET_DVR_THERMOMETRY_RULE_TABLE back;
    ASSERT_TRUE(readRules(id, 1, &back));
    // Reading the table back gives every byte that was written.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
}

// Each row changes one field of a valid table read once from the device. Unless a row names
// another error, the device refuses with the config-value error and records nothing.
TEST_F(NetSdk, RuleTablesTheDeviceRejects)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    NET_DVR_THERMOMETRY_RULE_TABLE base;
    ASSERT_TRUE(readRules(id, 1, &base));
    struct Row {
        const char* name;
        std::function<void(NET_DVR_THERMOMETRY_RULE_TABLE&)> change;
        std::uint32_t error = NET_DVR_ERR_CONFIG_VALUE;
    };
    const std::vector<Row> rows = {
        {"size field", [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { t.size = 8000; }, NET_DVR_ERR_PARAMETER},
        {"preset 2", [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { t.presetNo = 2; }},
        {"11 region points", [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { t.rules[3].regionPointCount = 11; }},
        {"point outside the image",
         [](NET_DVR_THERMOMETRY_RULE_TABLE& t) {
             t.rules[0].enabled = 1;
             t.rules[0].point = {1.5f, 0.5f};
         }},
        {"region point below 0",
         [](NET_DVR_THERMOMETRY_RULE_TABLE& t) {
             t.rules[12].enabled = 1;
             t.rules[12].ruleType = 1;
             t.rules[12].regionPointCount = 3;
             t.rules[12].regionPoints[2] = {0.5f, -0.01f};
         }},
        {"rule type 2", [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { t.rules[5].ruleType = 2; }},
        {"name not terminated",
         [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { std::memset(t.rules[7].name, 'N', sizeof t.rules[7].name); }},
        {"emissivity not a number", [](NET_DVR_THERMOMETRY_RULE_TABLE& t) { t.rules[1].emissivity = NAN; }},
        {"enabled rule id 0",
         [](NET_DVR_THERMOMETRY_RULE_TABLE& t) {
             t.rules[2].enabled = 1;
             t.rules[2].ruleId = 0;
         }},
    };
    for (const Row& row : rows) {
        // Every row starts from a copy of the base table, so each failure comes from its own
        // change alone.
        NET_DVR_THERMOMETRY_RULE_TABLE t = base;
        row.change(t);
        EXPECT_FALSE(writeRules(id, 1, &t)) << row.name;
        EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
    }
    EXPECT_TRUE(sim::configWrites().empty());

    NET_DVR_THERMOMETRY_RULE_TABLE t = base;
    // Preset 2 in the condition gives a parameter error, while preset 2 inside the table gives a
    // config-value error.
    NET_DVR_THERMOMETRY_CONDITION cond = ruleCondition(1, 2);
    NET_DVR_STD_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.condBuffer = &cond;
    c.condSize = sizeof cond;
    c.inBuffer = &t;
    c.inSize = sizeof t;
    EXPECT_FALSE(NET_DVR_SetSTDConfig(id, NET_DVR_CMD_SET_THERMOMETRY_RULES, &c));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_PARAMETER) << "condition of preset 2";

    // A disabled entry with ten zero points, as a reset writes it, is accepted.
    t = base;
    t.rules[0].regionPointCount = 10;
    EXPECT_TRUE(writeRules(id, 1, &t));
}

TEST_F(NetSdk, RefusedCommandsKeepTheDeviceState)
{
    // The rulesRefused fault makes the device refuse the rule write with NET_DVR_ERR_REFUSED.
    load(R"({"devices": [{"address": "192.168.1.64", "faults": {"rulesRefused": true}}]})");
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    NET_DVR_THERMOMETRY_RULE_TABLE t;
    ASSERT_TRUE(readRules(id, 1, &t));
    // Takes a snapshot of the stored rules to prove that a refused write leaves them unchanged.
    const std::vector<std::uint8_t> before = sim::currentConfig(kThermal, 1, NET_DVR_CMD_GET_THERMOMETRY_RULES);
    t.rules[0].enabled = 1;
    EXPECT_FALSE(writeRules(id, 1, &t));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_REFUSED);
    EXPECT_EQ(sim::currentConfig(kThermal, 1, NET_DVR_CMD_SET_THERMOMETRY_RULES), before);

    // Lifting the refusal for the command lets the same table through.
    sim::setCommandRefused(kThermal, NET_DVR_CMD_SET_THERMOMETRY_RULES, false);
    EXPECT_TRUE(writeRules(id, 1, &t));

    // Refusing the SET camera command also refuses its GET, as the assertion below states.
    sim::setCommandRefused(kThermal, NET_DVR_CMD_SET_CAMERA_PARAMS, true);
    std::vector<std::uint8_t> params(492, 0);
    EXPECT_FALSE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_CAMERA_PARAMS, 1, params.data(), 492, nullptr))
        << "either command of a pair refuses";
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_REFUSED);
}

TEST_F(NetSdk, AnUnreachableDeviceFailsEveryCallOfItsSessions)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    // An unreachable device fails calls on an existing session as well as new logins, both with
    // the unreachable error. Making it reachable again allows logins.
    sim::setReachable(kThermal, false);
    std::vector<std::uint8_t> b(132, 0);
    EXPECT_FALSE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, b.data(), 132, nullptr));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_UNREACHABLE);
    EXPECT_EQ(login(kThermal), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_UNREACHABLE);
    sim::setReachable(kThermal, true);
    EXPECT_GE(login(kThermal), 0);
}

TEST_F(NetSdk, AbilityAndFocusNeedALiveLogin)
{
    const int id = login(kBispectrum);
    ASSERT_GE(id, 0);
    std::vector<char> ability(NET_DVR_DEVICE_ABILITY_SIZE, 0);
    // The ability answer is text, and it must contain the channel count of the two-channel device.
    ASSERT_TRUE(NET_DVR_GetDeviceAbility(id, NET_DVR_ABILITY_DEVICE, nullptr, 0, ability.data(),
                                         NET_DVR_DEVICE_ABILITY_SIZE));
    EXPECT_NE(std::string(ability.data()).find("<channels>2</channels>"), std::string::npos);
    char tiny[8];
    // An 8-byte buffer is too small for the ability text, so the call fails with the buffer-size
    // error.
    EXPECT_FALSE(NET_DVR_GetDeviceAbility(id, NET_DVR_ABILITY_DEVICE, nullptr, 0, tiny, sizeof tiny));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_BUFFER_SIZE);
    // One-push focus accepts only the device's channels 1 and 2, and an unknown login id fails
    // with the login-id error.
    EXPECT_TRUE(NET_DVR_FocusOnePush(id, 2));
    EXPECT_FALSE(NET_DVR_FocusOnePush(id, 3));
    EXPECT_FALSE(NET_DVR_FocusOnePush(99, 1));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_LOGIN_ID);
}

TEST_F(NetSdk, CallsAreRecordedInOrder)
{
    // Clears the call record so the list holds only the four calls below, including the failed
    // login.
    sim::clearRecords();
    const int id = login(kThermal);
    std::vector<std::uint8_t> b(132, 0);
    NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, b.data(), 132, nullptr);
    // With the default user and password, the login to the refusing device fails, and it is still
    // recorded with ok false.
    login("192.168.9.64");
    NET_DVR_Logout(id);
    const std::vector<sim::CallRecord> calls = sim::calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].function, "NET_DVR_Login_V40");
    // For a login, the record's text is the device address.
    EXPECT_EQ(calls[0].text, kThermal);
    EXPECT_TRUE(calls[0].ok);
    EXPECT_EQ(calls[0].userId, id);
    EXPECT_EQ(calls[1].function, "NET_DVR_GetDVRConfig");
    EXPECT_EQ(calls[1].command, NET_DVR_CMD_GET_DEVICE_CONFIG);
    EXPECT_EQ(calls[1].channel, 1);
    EXPECT_EQ(calls[2].function, "NET_DVR_Login_V40");
    EXPECT_FALSE(calls[2].ok);
    EXPECT_EQ(calls[3].function, "NET_DVR_Logout");
    EXPECT_EQ(sim::callNames(), (std::vector<std::string>{"NET_DVR_Login_V40", "NET_DVR_GetDVRConfig",
                                                          "NET_DVR_Login_V40", "NET_DVR_Logout"}));
}

TEST_F(NetSdk, CleanupEndsEverySession)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    // Cleanup ends every live login, and an id from before it stays invalid after Init.
    ASSERT_TRUE(NET_DVR_Cleanup());
    EXPECT_FALSE(sim::isInitialised());
    EXPECT_EQ(sim::liveLogins(kThermal), 0);
    ASSERT_TRUE(NET_DVR_Init());
    std::vector<std::uint8_t> b(132, 0);
    EXPECT_FALSE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, b.data(), 132, nullptr))
        << "a login does not outlive the cleanup";
}

TEST_F(NetSdk, DiscoveryThroughTheLocalAddressesFindsTheDevicesAndTheirChannels)
{
    // Walks the local addresses as discovery does: "192.168.<third field>.64".
    load(R"({"localAddresses": ["192.168.1.20", "10.0.5.7", "172.16.1.9"],
             "devices": [{"address": "192.168.1.64", "serial": "ONE"},
                         {"address": "192.168.5.64", "serial": "TWO", "channels": ["visible", "thermal"]}]})");
    char list[NET_DVR_LOCAL_IP_COUNT][NET_DVR_LOCAL_IP_TEXT];
    std::memset(list, 0, sizeof list);
    // The count starts at 1 and comes back as 3. The test shows that NET_DVR_GetLocalIP writes the
    // count back and does not limit the answer to the value passed in.
    std::uint32_t count = 1;
    std::int32_t bind = 0;
    ASSERT_TRUE(NET_DVR_GetLocalIP(list, &count, &bind));
    ASSERT_EQ(count, 3u);
    std::vector<std::pair<std::string, int>> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(NET_DVR_SetValidIP(i, false));
        unsigned a = 0, b = 0, n = 0, d = 0;
        ASSERT_EQ(std::sscanf(list[i], "%u.%u.%u.%u", &a, &b, &n, &d), 4);
        char address[32];
        std::snprintf(address, sizeof address, "192.168.%u.64", n);
        NET_DVR_DEVICE_INFO info;
        std::memset(&info, 0, sizeof info);
        const int id = login(address, &info);
        if (id < 0)
            continue;
        std::vector<std::uint8_t> config(132, 0);
        ASSERT_TRUE(NET_DVR_GetDVRConfig(id, NET_DVR_CMD_GET_DEVICE_CONFIG, 1, config.data(), 132, nullptr));
        // The short serials end with zeros inside the zeroed device information, and byte 124 of
        // the device config is the channel count.
        found.push_back({reinterpret_cast<const char*>(info.serialNumber), config[124]});
        // Each probe logs out, so no login is left live afterwards.
        ASSERT_TRUE(NET_DVR_Logout(id));
    }
    // The third local address probes 192.168.1.64 again: the same device twice.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"ONE", 1}, {"TWO", 2}, {"ONE", 1}}));
    EXPECT_EQ(sim::liveLogins("192.168.1.64"), 0);
}
