// Real-time thermometry results and exception events of the simulated devices.

#include "simclient.h"
#include "waitfor.h"

using namespace tsdktest;
namespace sim = thermal_sdk_sim;

namespace {

// Three devices: one with configured results and a default result, one with visible and thermal
// channels and one stored rule, and one whose thermometry is refused.
const char* kDevices = R"({"devices": [
  {"address": "192.168.1.64",
   "thermometry": [{"ruleId": 11, "min": 20.5, "avg": 25.0, "max": 31.25, "diff": 10.75},
                   {"ruleId": 1, "point": 22.5}],
   "defaultResult": {"min": -3.5, "avg": 0.5, "max": 4.0, "diff": 7.5, "point": 1.5}},
  {"address": "192.168.5.64", "channels": ["visible", "thermal"], "storedRules": [30]},
  {"address": "192.168.6.64", "faults": {"thermometryRefused": true}}
]})";

const std::string kThermal = "192.168.1.64";
const std::string kBispectrum = "192.168.5.64";

class Thermometry : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Every test starts with kDevices loaded and the SDK initialised; a test can load a
        // different configuration on top of it.
        load(kDevices);
    }

    // Enables a point rule at entry 0 and a region rule at entry 10 of channel 1.
    void writeTwoRules(int userId)
    {
        NET_DVR_THERMOMETRY_CONDITION cond;
        std::memset(&cond, 0, sizeof cond);
        cond.size = sizeof cond;
        cond.channel = 1;
        cond.presetNo = 1;
        NET_DVR_THERMOMETRY_RULE_TABLE t;
        NET_DVR_STD_CONFIG c;
        std::memset(&c, 0, sizeof c);
        c.condBuffer = &cond;
        c.condSize = sizeof cond;
        c.outBuffer = &t;
        c.outSize = sizeof t;
        // The table is read first, so the entries this helper does not change keep the values the
        // device already had.
        ASSERT_TRUE(NET_DVR_GetSTDConfig(userId, NET_DVR_CMD_GET_THERMOMETRY_RULES, &c));
        t.rules[0].enabled = 1;
        t.rules[0].ruleType = 0;
        // Entry 0 becomes point rule 1; the rule id is the entry index plus one, as the checks of
        // bytes 44 show.
        t.rules[0].point = {0.25f, 0.5f};
        t.rules[10].enabled = 1;
        t.rules[10].ruleType = 1;
        t.rules[10].regionPointCount = 3;
        // Region point 0 is left as read from the device; only points 1 and 2 are set.
        t.rules[10].regionPoints[1] = {1.0f, 0.0f};
        t.rules[10].regionPoints[2] = {1.0f, 1.0f};
        t.rules[20].enabled = 1;  // no configured result: the device default
        t.rules[20].ruleType = 1;
        // The output buffer is cleared so that the set call gets only the changed table as its
        // input.
        c.outBuffer = nullptr;
        c.outSize = 0;
        c.inBuffer = &t;
        c.inSize = sizeof t;
        ASSERT_TRUE(NET_DVR_SetSTDConfig(userId, NET_DVR_CMD_SET_THERMOMETRY_RULES, &c));
    }
};

}  // namespace

TEST_F(Thermometry, ResultsOfTheEnabledRulesAtTheRecordOffsets)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    writeTwoRules(client.userId);
    ASSERT_TRUE(client.subscribe());
    // Three enabled entries give three records from one delivery.
    EXPECT_EQ(sim::deliverThermometry(kThermal, 1), 3);
    const std::vector<ThermRecord> records = client.records();
    ASSERT_EQ(records.size(), 3u);
    for (const ThermRecord& r : records) {
        EXPECT_EQ(r.type, NET_SDK_CALLBACK_TYPE_DATA);
        ASSERT_EQ(r.bytes.size(), 440u);
        // Every record carries 440 bytes, with the preset at offset 46 and the unit at offset 312.
        EXPECT_EQ(u16(r.bytes, 46), 1) << "preset number";
        EXPECT_EQ(r.bytes[312], 0) << "degrees Celsius";
        EXPECT_EQ(r.bytes[313], 0);
        const std::uint32_t t = u32(r.bytes, 8);
        // Offset 8 holds six packed bit fields; the test checks each one, and the top field counts
        // years from 2000.
        EXPECT_EQ(t & 0x3F, 9u);
        EXPECT_EQ((t >> 6) & 0x3F, 8u);
        EXPECT_EQ((t >> 12) & 0x1F, 7u);
        EXPECT_EQ((t >> 17) & 0x1F, 6u);
        EXPECT_EQ((t >> 22) & 0xF, 5u);
        EXPECT_EQ(2000 + (t >> 26), 2024u);
    }
    // Entry order: the point rule 1, the region rule 11, the default-valued rule 21.
    EXPECT_EQ(records[0].bytes[44], 1);
    EXPECT_EQ(records[0].bytes[45], 0);
    // Point rules report a single value at offset 48. Region rules report the maximum, minimum,
    // average and difference at offsets 180 to 192.
    EXPECT_FLOAT_EQ(f32(records[0].bytes, 48), 22.5f);
    EXPECT_EQ(records[1].bytes[44], 11);
    EXPECT_EQ(records[1].bytes[45], 1);
    EXPECT_FLOAT_EQ(f32(records[1].bytes, 180), 31.25f);
    EXPECT_FLOAT_EQ(f32(records[1].bytes, 184), 20.5f);
    EXPECT_FLOAT_EQ(f32(records[1].bytes, 188), 25.0f);
    EXPECT_FLOAT_EQ(f32(records[1].bytes, 192), 10.75f);
    EXPECT_EQ(records[2].bytes[44], 21);
    // Rule 21 has no configured result, so it gets the device's defaultResult.
    EXPECT_FLOAT_EQ(f32(records[2].bytes, 184), -3.5f);
    EXPECT_FLOAT_EQ(f32(records[2].bytes, 180), 4.0f);

    sim::RuleResult changed;
    changed.maximum = 61.7f;
    // Only the maximum of rule 11 is changed.
    sim::setRuleResult(kThermal, 11, changed);
    EXPECT_EQ(sim::deliverThermometry(kThermal, 1, sim::Delivery::CallerThread), 3);
    // The second delivery appends three more records, so index 4 is rule 11 of the second batch.
    EXPECT_FLOAT_EQ(f32(client.records()[4].bytes, 180), 61.7f);
    EXPECT_EQ(client.records()[4].thread, std::this_thread::get_id());
    // The first delivery ran on another thread, while CallerThread delivered on the test's own
    // thread.
    EXPECT_NE(client.records()[0].thread, std::this_thread::get_id());
}

TEST_F(Thermometry, StoredRulesReportUntilTheTableIsRewritten)
{
    SimClient client;
    ASSERT_TRUE(client.open(kBispectrum, 2));
    ASSERT_TRUE(client.subscribe());
    EXPECT_EQ(sim::deliverThermometry(kBispectrum, 2), 1);
    // Stored entry 30 reports as rule id 31 on the thermal channel 2 of the two-channel device,
    // with no table ever written.
    EXPECT_EQ(client.records()[0].bytes[44], 31);

    SimClient visible;
    ASSERT_TRUE(visible.open(kBispectrum, 1));
    ASSERT_TRUE(visible.subscribe()) << "the visible channel takes a subscription";
    EXPECT_EQ(sim::deliverThermometry(kBispectrum, 1), 0) << "but has no rules to report";
}

TEST_F(Thermometry, SubscriptionChecksItsConditionAndTheDevice)
{
    const int id = login(kThermal);
    ASSERT_GE(id, 0);
    struct Row {
        const char* name;
        std::uint32_t command;
        std::uint32_t sizeField;
        std::uint32_t passedSize;
        std::uint32_t channel;
        bool callback;
        std::uint32_t error;
    };
    // Each row changes one thing from a valid request: the command, the size passed, the size
    // field, a channel the single-channel device lacks, or a missing callback. Each row expects
    // its own error code.
    const std::vector<Row> rows = {
        {"other command", 3630, 72, 72, 1, true, NET_DVR_ERR_COMMAND},
        {"condition of 71 bytes", NET_DVR_GET_REALTIME_THERMOMETRY, 72, 71, 1, true, NET_DVR_ERR_PARAMETER},
        {"size field 0", NET_DVR_GET_REALTIME_THERMOMETRY, 0, 72, 1, true, NET_DVR_ERR_PARAMETER},
        {"channel 2", NET_DVR_GET_REALTIME_THERMOMETRY, 72, 72, 2, true, NET_DVR_ERR_CHANNEL},
        {"no callback", NET_DVR_GET_REALTIME_THERMOMETRY, 72, 72, 1, false, NET_DVR_ERR_PARAMETER},
    };
    for (const Row& row : rows) {
        NET_DVR_THERMOMETRY_CONDITION cond;
        std::memset(&cond, 0, sizeof cond);
        cond.size = row.sizeField;
        cond.channel = row.channel;
        EXPECT_EQ(NET_DVR_StartRemoteConfig(id, row.command, &cond, row.passedSize,
                                            row.callback ? &SimClient::thermCallback : nullptr, nullptr),
                  -1)
            << row.name;
        EXPECT_EQ(NET_DVR_GetLastError(), row.error) << row.name;
    }
    SimClient refused;
    // Login and streaming succeed on the faulted device; only the subscription is refused.
    ASSERT_TRUE(refused.open("192.168.6.64", 1));
    EXPECT_FALSE(refused.subscribe());
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_REFUSED);
}

TEST_F(Thermometry, RawRecordsAndStatusCallbacksOnDemand)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.subscribe());
    // The ten raw bytes are passed as they are, and the record keeps that length.
    EXPECT_EQ(sim::deliverThermometryBytes(kThermal, 1, NET_SDK_CALLBACK_TYPE_DATA, {11, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              1);
    std::vector<std::uint8_t> status(8, 0);
    const std::uint32_t failed = NET_SDK_CALLBACK_STATUS_FAILED;
    const std::uint32_t error = 23;
    // The status record is two 32-bit words: the status value, then the error number 23.
    std::memcpy(status.data(), &failed, 4);
    std::memcpy(status.data() + 4, &error, 4);
    EXPECT_EQ(sim::deliverThermometryBytes(kThermal, 1, NET_SDK_CALLBACK_TYPE_STATUS, status), 1);

    NET_DVR_THERMOMETRY_RESULT rec;
    std::memset(&rec, 0, sizeof rec);
    rec.byRuleID = 60;
    rec.byRuleCalibType = 2;
    rec.fMaxTemperature = 99.5f;
    // A whole result struct arrives as a full 440-byte record with its rule id, type and maximum
    // unchanged.
    EXPECT_EQ(sim::deliverThermometryRecord(kThermal, 1, rec), 1);

    const std::vector<ThermRecord> records = client.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bytes.size(), 10u) << "a short record keeps its length";
    EXPECT_EQ(records[1].type, NET_SDK_CALLBACK_TYPE_STATUS);
    EXPECT_EQ(u32(records[1].bytes, 0), NET_SDK_CALLBACK_STATUS_FAILED);
    EXPECT_EQ(u32(records[1].bytes, 4), 23u);
    ASSERT_EQ(records[2].bytes.size(), 440u);
    EXPECT_EQ(records[2].bytes[44], 60);
    EXPECT_EQ(records[2].bytes[45], 2);
    EXPECT_FLOAT_EQ(f32(records[2].bytes, 180), 99.5f);
}

TEST_F(Thermometry, NoResultAfterTheSubscriptionEnds)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    writeTwoRules(client.userId);
    ASSERT_TRUE(client.subscribe());
    const int handle = client.subscription;
    client.stopSubscription();
    // The handle is already closed, so stopping it again fails with the handle error.
    EXPECT_FALSE(NET_DVR_StopRemoteConfig(handle));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_HANDLE);
    EXPECT_EQ(sim::deliverThermometry(kThermal, 1), 0);
    EXPECT_TRUE(client.records().empty());
    // After the stop, the device has no live subscription on that channel, and a delivery reaches
    // nobody.
    EXPECT_EQ(sim::liveSubscriptions(kThermal, 1), 0);
}

TEST_F(Thermometry, ResultsBySelfAtTheConfiguredInterval)
{
    // This replaces the fixture's configuration with one device that sends results every 20 ms by
    // itself, with no test-triggered delivery.
    load(R"({"devices": [{"address": "192.168.1.64", "storedRules": [4], "thermometryIntervalMs": 20}]})");
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.subscribe());
    // Waiting for two records shows that the results repeat; the limit of 10000 gives the timer
    // ample room.
    ASSERT_TRUE(qntest::waitFor([&] { return client.records().size() >= 2; }, 10000));
    // Stored entry 4 reports as rule id 5.
    EXPECT_EQ(client.records()[0].bytes[44], 5);
}

TEST_F(Thermometry, ExceptionsReachTheRegisteredCallbackOncePerLogin)
{
    ExceptionLog first;
    ExceptionLog last;
    // With no callback registered, raising an exception reaches nobody and returns 0.
    EXPECT_EQ(sim::raiseException(kBispectrum, NET_DVR_EXCEPTION_PREVIEW_RECONNECT), 0) << "nothing registered";
    ASSERT_TRUE(NET_DVR_SetExceptionCallBack_V30(0, nullptr, &ExceptionLog::callback, &first));
    ASSERT_TRUE(NET_DVR_SetExceptionCallBack_V30(0, nullptr, &ExceptionLog::callback, &last));
    EXPECT_EQ(sim::exceptionContext(), &last) << "a later registration replaces the earlier one";

    SimClient thermal;
    ASSERT_TRUE(thermal.open(kBispectrum, 2));
    SimClient visible;
    ASSERT_TRUE(visible.open(kBispectrum, 1));
    // A third login to the same device without a stream. The login to the other device must not
    // receive this device's exception.
    const int idle = login(kBispectrum);
    ASSERT_GE(login(kThermal), 0);

    // One event goes to each of the three logins on the device, in login order. A login with a
    // stream carries that stream's handle; the idle login carries -1.
    EXPECT_EQ(sim::raiseException(kBispectrum, NET_DVR_EXCEPTION_PREVIEW_RECONNECT), 3);
    const std::vector<ExceptionEvent> events = last.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(first.events().empty());
    EXPECT_EQ(events[0].userId, thermal.userId);
    EXPECT_EQ(events[0].handle, thermal.realHandle);
    EXPECT_EQ(events[1].userId, visible.userId);
    EXPECT_EQ(events[1].handle, visible.realHandle);
    EXPECT_EQ(events[2].userId, idle);
    EXPECT_EQ(events[2].handle, -1);
    for (const ExceptionEvent& e : events) {
        EXPECT_EQ(e.type, NET_DVR_EXCEPTION_PREVIEW_RECONNECT);
        EXPECT_EQ(e.user, &last);
    }

    // Login 42 was never returned by a login, yet the event is still delivered with that id and
    // handle 7, on the caller's thread.
    EXPECT_TRUE(sim::raiseExceptionForLogin(42, NET_DVR_EXCEPTION_INTERACTION, 7, sim::Delivery::CallerThread));
    ASSERT_EQ(last.events().size(), 4u);
    EXPECT_EQ(last.events()[3].userId, 42);
    EXPECT_EQ(last.events()[3].handle, 7);
    EXPECT_EQ(last.events()[3].type, NET_DVR_EXCEPTION_INTERACTION);
}
