// Irvanta's measuring side: the configuration written to a thermal camera,
// the image settings, the rule table built from the temperature ROIs and the
// temperature answered for each ROI.
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "irvantatest.h"

namespace irvtest {
namespace {

constexpr const char* kAddress = "192.168.1.64";
constexpr const char* kTwoChannels = "192.168.5.64";
// Each of the 40 rule entries takes 204 bytes after an 8-byte header: 8 + 40 x 204 = 8168, the
// table size checked below.
constexpr std::size_t kEntrySize = 204;

std::size_t entry(int index)
{
    // Example: entry(10) = 8 + 2040 = 2048, where rule id 11 sits.
    return 8 + kEntrySize * static_cast<std::size_t>(index);
}

std::vector<std::uint8_t> lastWrite(const std::string& address, std::uint32_t command)
{
    // The bytes of the latest write of the command, or an empty vector when there was none.
    const auto writes = writesOf(address, command);
    return writes.empty() ? std::vector<std::uint8_t>() : writes.back().bytes;
}

class RulesTest : public IrvantaTest
{
protected:
    // One thermal camera of 640 x 512, opened and started.
    std::unique_ptr<CameraInterface> thermalCamera(const QJsonObject& deviceMore = QJsonObject())
    {
        // The device gets deviceMore merged in; the camera is opened in colour and started.
        simulateDevices({device(kAddress, "IRV-1", QJsonArray{thermalChannel()}, deviceMore)}, {"192.168.1.20"});
        return openCamera("IRV-1", kThermal, true, true);
    }

    // The rule table as last written with command 3625.
    std::vector<std::uint8_t> table() { return lastWrite(kAddress, 3625); }
};

void expectPoint(const std::vector<std::uint8_t>& t, std::size_t offset, float x, float y)
{
    EXPECT_FLOAT_EQ(f32(t, offset), x) << "x at " << offset;
    EXPECT_FLOAT_EQ(f32(t, offset + 4), y) << "y at " << offset;
}

// The values of an entry no ROI fills: first byte 0, id i+1, 0.9 at +4, 20.0 at +12, name "ID:n",
// a point rule at (0.5, 0.5), and 10 at +120.
void expectDefaultEntry(const std::vector<std::uint8_t>& t, int i)
{
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::size_t e = entry(i);
    EXPECT_EQ(u8(t, e), 0);
    EXPECT_EQ(u8(t, e + 1), i + 1);
    EXPECT_FLOAT_EQ(f32(t, e + 4), 0.9f);
    EXPECT_EQ(u8(t, e + 8), 2);
    EXPECT_EQ(u8(t, e + 11), 0);
    EXPECT_FLOAT_EQ(f32(t, e + 12), 20.0f);
    EXPECT_EQ(text(t, e + 16, 32), "ID:" + std::to_string(i + 1));
    EXPECT_EQ(u8(t, e + 48), 255);
    EXPECT_EQ(u8(t, e + 111), 0);
    expectPoint(t, e + 112, 0.5f, 0.5f);
    EXPECT_EQ(u32(t, e + 120), 10u);
}

// A rule's id is detect*10 + roi + 1, and it sits at entry id-1. Coordinates are halved and then
// divided by 640 and 512. Example: the rectangle {100, 50, 200, 100} has corners (50/640, 25/512)
// = (0.078125, 0.048828125) and (150/640, 75/512).
TEST_F(RulesTest, RegionAndPointRulesFromRectanglesAndPolygons)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    QJsonArray twelve;
    for (int k = 0; k < 12; ++k)
        twelve.append(QJsonArray{100 + 40 * k, 200 + (k % 2) * 60});
    const QJsonArray rect{100, 50, 200, 100};
    // All five ROIs go in one call, which produces a single table write.
    sendRois(cam.get(), {roi(1, 0, "rect", rect, pack(1, 0), pack(20, 120), pack(0, 95)),
                         roi(0, 0, "rect", rect, 0, 0, 90),
                         roi(2, 3, "polygon", twelve, 0, 0, 90),
                         roi(0, 1, "polygon", QJsonArray{QJsonArray{10, 10}, QJsonArray{50, 50}}, 0, 0, 90),
                         roi(0, 2, "polygon", QJsonArray{QJsonArray{10, 10}, QJsonArray{20, 20}, QJsonArray{30, 30}},
                             0, 0, 90)});

    const auto writes = writesOf(kAddress, 3625);
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<std::uint8_t>& t = writes.front().bytes;
    ASSERT_EQ(t.size(), 8168u);
    EXPECT_EQ(u32(t, 0), 8168u);
    EXPECT_EQ(u16(t, 4), 1);
    const std::vector<std::uint8_t>& c = writes.front().condition;
    ASSERT_EQ(c.size(), 72u);
    EXPECT_EQ(u32(c, 0), 72u);
    EXPECT_EQ(u32(c, 4), 1u);
    EXPECT_EQ(u16(c, 8), 1);

    // Detection 1, ROI 0: rule id 11, a region of the rectangle's corners.
    std::size_t e = entry(10);
    EXPECT_EQ(u8(t, e), 1);
    EXPECT_EQ(u8(t, e + 1), 11);
    // pack(0, 95) in P2 becomes 0.95 here, and the 20 in P1's high half becomes the 20.0 at +12. A
    // 1 at +111 marks a region, whose 4 corners are counted at +120.
    EXPECT_FLOAT_EQ(f32(t, e + 4), 0.95f);
    EXPECT_EQ(u8(t, e + 8), 2);
    EXPECT_EQ(u8(t, e + 11), 1);
    EXPECT_FLOAT_EQ(f32(t, e + 12), 20.0f);
    EXPECT_EQ(text(t, e + 16, 32), "ID:11");
    EXPECT_EQ(u8(t, e + 48), 255);
    EXPECT_EQ(u8(t, e + 111), 1);
    EXPECT_EQ(u32(t, e + 120), 4u);
    expectPoint(t, e + 124, 0.078125f, 0.048828125f);
    expectPoint(t, e + 132, 0.234375f, 0.048828125f);
    expectPoint(t, e + 140, 0.234375f, 0.146484375f);
    expectPoint(t, e + 148, 0.078125f, 0.146484375f);

    // Detection 0: point rules at the centroid.
    e = entry(0);
    EXPECT_EQ(u8(t, e), 1);
    EXPECT_EQ(u8(t, e + 111), 0);
    EXPECT_EQ(text(t, e + 16, 32), "ID:1");
    expectPoint(t, e + 112, 0.15625f, 0.09765625f);
    // Fewer than three points, and no area: the point (0, 0).
    EXPECT_EQ(u8(t, entry(1)), 1);
    expectPoint(t, entry(1) + 112, 0.0f, 0.0f);
    EXPECT_EQ(u8(t, entry(2)), 1);
    expectPoint(t, entry(2) + 112, 0.0f, 0.0f);

    // Twelve points in detection 2: the first ten.
    e = entry(23);
    EXPECT_EQ(u8(t, e), 1);
    EXPECT_EQ(u8(t, e + 1), 24);
    EXPECT_EQ(u8(t, e + 111), 1);
    EXPECT_EQ(u32(t, e + 120), 10u);
    for (int k = 0; k < 10; ++k)
        expectPoint(t, e + 124 + 8 * k, float((100 + 40 * k) / 2.0 / 640), float((200 + (k % 2) * 60) / 2.0 / 512));

    // Entries that no ROI filled keep the default values.
    for (int i : {3, 9, 11, 22, 24, 39})
        expectDefaultEntry(t, i);
}

// pack puts its signed first value in the high half and its second in the low half. Rule id 15
// sits at entry 14. The answer is the maximum 61.7 plus the offset -2, so 59.7, truncated to 59.
TEST_F(RulesTest, ParametersAsThePanelStoresThem)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    // Statistic 2 (maximum) over a low limit of -40; reflected temperature
    // -20 in the signed high half of P1 over a high limit of 120; offset -2
    // and emissivity 95 in P2.
    sendRois(cam.get(), {roi(1, 4, "rect", QJsonArray{10, 10, 40, 40}, pack(2, -40), pack(-20, 120), pack(-2, 95))});
    const std::vector<std::uint8_t> t = table();
    const std::size_t e = entry(14);
    EXPECT_EQ(u8(t, e), 1);
    EXPECT_EQ(u8(t, e + 1), 15);
    EXPECT_FLOAT_EQ(f32(t, e + 4), 0.95f);
    EXPECT_FLOAT_EQ(f32(t, e + 12), -20.0f);

    thermal_sdk_sim::RuleResult result;
    result.minimum = 40.0f;
    result.average = 50.0f;
    result.maximum = 61.7f;
    thermal_sdk_sim::setRuleResult(kAddress, 15, result);
    EXPECT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1);
    EXPECT_EQ(temperature(cam.get(), 1, 4), 59);
}

TEST_F(RulesTest, OnlyTemperatureRoisInsideTheTableBecomeRules)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    LogCapture log;
    const QJsonArray rect{100, 100, 40, 40};
    // Only the last detection-1 ROI 3 rectangle becomes a rule (id 14, entry 13). Detection 4 lies
    // past the 40 entries, and detection 0 ROI 10 would collide with id 11; these two are the ones
    // logged. The circle, the other function and the hand shape are dropped without a log line.
    sendRois(cam.get(), {
        roi(1, 0, "circle", QJsonArray{200, 200, 0, 50}, 0, 0, 90),
        roi(1, 1, "rect", rect, 0, 0, 90, 1, QStringLiteral("温度检测")),  // another function, however named
        roi(1, 2, "hand", rect, 0, 0, 90),
        roi(1, 3, "rect", rect, 0, 0, 90, 11, QStringLiteral("Temperature")),  // translated name
        roi(4, 0, "rect", rect, 0, 0, 90),
        roi(0, 10, "rect", rect, 0, 0, 90),  // would share rule id 11 with detection 1, ROI 0
        roi(1, 3, "rect", QJsonArray{640, 512, 64, 51}, 0, 0, 90),  // replaces the earlier ROI 3
    });
    const std::vector<std::uint8_t> t = table();
    ASSERT_EQ(t.size(), 8168u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(u8(t, entry(i)), i == 13 ? 1 : 0) << "entry " << i;
    // For the rectangle {640, 512, 64, 51}, the first corner is (320/640, 256/512) = (0.5, 0.5),
    // and the opposite corner at +140 is (352/640, 281.5/512) = (0.55, 0.5498046875).
    expectPoint(t, entry(13) + 124, 0.5f, 0.5f);
    expectPoint(t, entry(13) + 140, 0.55f, 0.5498046875f);
    EXPECT_EQ(log.messages().filter("has no place in the camera's rule table").size(), 2);

    // Their results, if any came, answer nothing.
    EXPECT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1);
    EXPECT_TRUE(temperature(cam.get(), 1, 3).has_value());
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value());
    EXPECT_FALSE(temperature(cam.get(), 4, 0).has_value());
    EXPECT_FALSE(temperature(cam.get(), 0, 10).has_value());
}

TEST_F(RulesTest, RewritingTheRulesResetsEveryEntry)
{
    // The device holds two rules of its own before the station writes any.
    std::unique_ptr<CameraInterface> cam = thermalCamera(QJsonObject{{"storedRules", QJsonArray{24, 32}}});
    ASSERT_TRUE(cam);
    const std::vector<std::uint8_t> before = thermal_sdk_sim::currentConfig(kAddress, 1, 3624);
    ASSERT_EQ(u8(before, entry(24)), 1);
    ASSERT_EQ(text(before, entry(24) + 16, 32), "OLD:25");
    ASSERT_EQ(u8(before, entry(32)), 1);

    sendRois(cam.get(), {roi(3, 9, "rect", QJsonArray{10, 10, 40, 40}, 0, 0, 90)});
    std::vector<std::uint8_t> t = table();
    EXPECT_EQ(u8(t, entry(39)), 1);
    EXPECT_EQ(u8(t, entry(24)), 0);
    EXPECT_EQ(u8(t, entry(32)), 0);

    sendRois(cam.get(), {});
    t = table();
    ASSERT_EQ(writesOf(kAddress, 3625).size(), 2u);
    for (int i = 0; i < 40; ++i)
        expectDefaultEntry(t, i);
}

TEST_F(RulesTest, ValuesTheCameraDoesNotTakeChangeNothing)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    // Values the camera does not take.
    cam->SetParams(QVariant(3.5), SET_PARAM_3D_NOISE);
    cam->SetParams(QVariant(QStringLiteral("not rules")), SET_PARAM_ROI_RULES);
    EXPECT_TRUE(writesOf(kAddress, 3625).empty());
    QVariant out(7);
    cam->GetParams(QJsonObject{{"detect", 0}, {"funcNO", 0}}, out, static_cast<INTERFACE_GET_PARAMS>(5));
    EXPECT_EQ(out, QVariant(7));
}

using TemperatureTest = RulesTest;

TEST_F(TemperatureTest, AnswerFollowsTheStatisticKindAndOffset)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    struct Case
    {
        const char* row;
        int detect;
        int roi;
        int kind;
        int offset;
        thermal_sdk_sim::RuleResult result;
        int expected;
    };
    const auto result = [](float mn, float avg, float mx, float point = 0) {
        thermal_sdk_sim::RuleResult r;
        r.minimum = mn;
        r.average = avg;
        r.maximum = mx;
        r.point = point;
        return r;
    };
    const Case cases[] = {
        {"average", 1, 0, 1, 0, result(20.5f, 22.9f, 25.0f), 22},
        {"maximum plus offset", 1, 1, 2, 3, result(20.5f, 22.9f, 25.9f), 28},
        {"minimum, truncated toward zero", 1, 2, 0, 0, result(-3.4f, 1.0f, 2.0f), -3},
        {"any other kind is the minimum", 1, 3, 3, -15, result(10.0f, 11.0f, 12.0f), -5},
        {"maximum 61.7 less 2", 3, 9, 2, -2, result(40.0f, 50.0f, 61.7f), 59},
        {"point rule of detection 0", 0, 5, 2, 1, result(0, 0, 0, 33.3f), 34},
    };
    QJsonArray rois;
    for (const Case& c : cases) {
        rois.append(roi(c.detect, c.roi, "rect", QJsonArray{10, 10, 40, 40}, pack(c.kind, 0), 0, pack(c.offset, 90)));
        // Each simulated result is keyed by the rule id detect*10 + roi + 1.
        thermal_sdk_sim::setRuleResult(kAddress, c.detect * 10 + c.roi + 1, c.result);
    }
    sendRois(cam.get(), rois);
    // One result is delivered per rule.
    EXPECT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), int(std::size(cases)));
    for (const Case& c : cases)
        EXPECT_EQ(temperature(cam.get(), c.detect, c.roi), c.expected) << c.row;
}

// An ROI answers only after a result delivered since the last table write and since the start. A
// rewrite, a stop, a new start and a loss each clear it.
TEST_F(TemperatureTest, NotMeasuredWithoutAResultSinceTheRulesOrTheStart)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    QSignalSpy lost(cam.get(), &CameraInterface::sigCameraLost);
    const QJsonArray rois{roi(1, 0, "rect", QJsonArray{10, 10, 40, 40}, pack(2, 0), 0, 90)};
    sendRois(cam.get(), rois);
    // ASSERT_EQ inside a lambda returns only from the lambda, so the test carries on after a
    // failed delivery.
    const auto deliver = [&] { ASSERT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1); };

    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value()) << "before any result";
    deliver();
    EXPECT_EQ(temperature(cam.get(), 1, 0), 25);
    EXPECT_FALSE(temperature(cam.get(), 1, 1).has_value()) << "an ROI without a rule";

    sendRois(cam.get(), rois);
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value()) << "rules rewritten";
    deliver();
    EXPECT_EQ(temperature(cam.get(), 1, 0), 25);

    cam->CameraStop();
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value()) << "stopped";
    ASSERT_TRUE(cam->CameraStart());
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value()) << "started again";
    deliver();
    EXPECT_EQ(temperature(cam.get(), 1, 0), 25);

    thermal_sdk_sim::raiseException(kAddress, 0x8005);
    ASSERT_TRUE(qntest::waitFor([&] { return lost.count() == 1; }));
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value()) << "lost";
}

// A refused rule table leaves the device measuring the rules it had; their
// results must not answer for the ROIs just sent.
struct RefusedTableRow
{
    // Becomes the suffix of the test's name.
    const char* name;
    bool stationRulesFirst;  // else the device's own rule 11 is the old one
};

class RefusedRuleTableTest : public RulesTest, public ::testing::WithParamInterface<RefusedTableRow>
{
};

// Rule 11 has a maximum of 50. When the new table is refused, the device still measures a rule 11.
// That result must answer neither ROI 0, whose statistic and offset have changed, nor ROIs 1 and
// 2.
TEST_P(RefusedRuleTableTest, LeavesEveryRuleNotMeasured)
{
    const RefusedTableRow row = GetParam();
    std::unique_ptr<CameraInterface> cam =
        thermalCamera(row.stationRulesFirst ? QJsonObject() : QJsonObject{{"storedRules", QJsonArray{10}}});
    ASSERT_TRUE(cam);
    thermal_sdk_sim::RuleResult result;
    result.minimum = 30.0f;
    result.average = 40.0f;
    result.maximum = 50.0f;
    thermal_sdk_sim::setRuleResult(kAddress, 11, result);
    const QJsonArray rect{10, 10, 40, 40};
    if (row.stationRulesFirst) {
        sendRois(cam.get(), {roi(1, 0, "rect", rect, pack(2, 0), 0, 90)});
        ASSERT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1);
        ASSERT_EQ(temperature(cam.get(), 1, 0), 50);
    }

    // Average plus 3 for ROI 0, minimum for ROI 1.
    const QJsonArray rois{roi(1, 0, "rect", rect, pack(1, 0), 0, pack(3, 90)), roi(1, 1, "rect", rect, 0, 0, 90)};
    thermal_sdk_sim::setCommandRefused(kAddress, 3625, true);
    LogCapture log;
    sendRois(cam.get(), rois);
    EXPECT_TRUE(log.contains(QStringLiteral("预置点 failed, error code: ")));
    EXPECT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1) << "the device measures its old rule 11";
    for (int r : {0, 1, 2})
        EXPECT_FALSE(temperature(cam.get(), 1, r).has_value()) << "ROI " << r;

    // Once the device takes the table, its rules answer.
    thermal_sdk_sim::setCommandRefused(kAddress, 3625, false);
    // Once the table is accepted, rule 11 answers its average plus 3: 40 + 3 = 43. Rule 12 has no
    // result set here, so its 20 is the simulator's minimum for it.
    sendRois(cam.get(), rois);
    EXPECT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 2);
    EXPECT_EQ(temperature(cam.get(), 1, 0), 43);
    EXPECT_EQ(temperature(cam.get(), 1, 1), 20);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedRuleTableTest,
                         ::testing::Values(RefusedTableRow{"OverTheStationsEarlierRules", true},
                                           RefusedTableRow{"OverTheDevicesOwnRules", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemperatureTest, QueriesOutsideTheTableAreNotMeasured)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    sendRois(cam.get(), {roi(0, 0, "rect", QJsonArray{10, 10, 40, 40}, 0, 0, 90)});
    ASSERT_EQ(thermal_sdk_sim::deliverThermometry(kAddress, 1), 1);
    ASSERT_TRUE(temperature(cam.get(), 0, 0).has_value());
    // Each query is out of range or malformed: detection 4 or 7, funcNO 10 or 99, negative values,
    // 0.5, the string "0", a missing key, or nothing at all. out starts valid at 0, so an invalid
    // variant shows that each query reset it.
    const QJsonObject queries[] = {
        {{"detect", 4}, {"funcNO", 0}},   {{"detect", 7}, {"funcNO", 99}}, {{"detect", 0}, {"funcNO", 10}},
        {{"detect", -1}, {"funcNO", 0}},  {{"detect", 0}, {"funcNO", -1}}, {{"detect", 0.5}, {"funcNO", 0}},
        {{"detect", "0"}, {"funcNO", 0}}, {{"funcNO", 0}},                  {},
    };
    for (const QJsonObject& q : queries) {
        QVariant out(0);
        cam->GetParams(q, out, GET_PARAM_TEMPERATURE);
        EXPECT_FALSE(out.isValid()) << QJsonDocument(q).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST_F(TemperatureTest, ShortAndForeignRecordsAreRefused)
{
    std::unique_ptr<CameraInterface> cam = thermalCamera();
    ASSERT_TRUE(cam);
    sendRois(cam.get(), {roi(1, 0, "rect", QJsonArray{10, 10, 40, 40}, pack(2, 0), 0, 90)});
    // A hand-built record for rule 11 with calibration type 1 and a maximum of 40.
    NET_DVR_THERMOMETRY_RESULT record;
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    record.channel = 1;
    record.dwAbsTime = thermal_sdk_sim::resultTimeWord();
    record.byRuleID = 11;
    record.byRuleCalibType = 1;
    record.wPresetNo = 1;
    record.fMinTemperature = 30.0f;
    record.fAverageTemperature = 35.0f;
    record.fMaxTemperature = 40.0f;
    // Copies the first n bytes of the record, so a delivery can be cut short.
    const auto bytes = [](const NET_DVR_THERMOMETRY_RESULT& r, std::size_t n) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
        return std::vector<std::uint8_t>(p, p + n);
    };

    LogCapture log;
    // A 439-byte record is refused, and its length is logged.
    EXPECT_EQ(thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 2, bytes(record, 439)), 1);
    EXPECT_FALSE(temperature(cam.get(), 1, 0).has_value());
    EXPECT_TRUE(log.contains("thermometry result of 439 bytes"));

    // The full record answers the maximum, 40.
    EXPECT_EQ(thermal_sdk_sim::deliverThermometryRecord(kAddress, 1, record), 1);
    EXPECT_EQ(temperature(cam.get(), 1, 0), 40);
    EXPECT_TRUE(log.contains("dwAbsTime[20240506070809]"));

    // Rule ids outside the stored results, an unknown calibration type and
    // status records of any length change nothing.
    NET_DVR_THERMOMETRY_RESULT other = record;
    other.fMaxTemperature = 99.0f;
    // Ids 0, 51 and 255, id 50 as a point record, calibration type 3 on rule 11 and the raw byte
    // deliveries below all leave the answer at 40.
    for (int id : {0, 51, 255}) {
        other.byRuleID = static_cast<std::uint8_t>(id);
        thermal_sdk_sim::deliverThermometryRecord(kAddress, 1, other);
    }
    other.byRuleID = 50;
    other.byRuleCalibType = 0;
    other.fTemperature = 99.0f;
    thermal_sdk_sim::deliverThermometryRecord(kAddress, 1, other);
    other.byRuleID = 11;
    other.byRuleCalibType = 3;
    thermal_sdk_sim::deliverThermometryRecord(kAddress, 1, other);
    thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 0, {0xe8, 0x03});
    thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 0, {0xea, 0x03, 0, 0});
    thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 0, {0xea, 0x03, 0, 0, 7, 0, 0, 0});
    thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 0, {0xe8, 0x03, 0, 0});
    thermal_sdk_sim::deliverThermometryBytes(kAddress, 1, 9, bytes(record, 440));
    EXPECT_EQ(temperature(cam.get(), 1, 0), 40);
    EXPECT_TRUE(log.contains("real-time thermometry failed, error code: 7"));
    EXPECT_TRUE(log.contains("dwStatus:NET_SDK_CALLBACK_STATUS_SUCCESS"));
}

class ConfigTest : public IrvantaTest
{
protected:
    // Every ConfigTest discovers both devices first, and each test opens its cameras from that
    // discovery.
    void SetUp() override
    {
        IrvantaTest::SetUp();
        simulateDevices({device(kTwoChannels, "IRV-2", QJsonArray{visibleChannel(), thermalChannel()}),
                         device(kAddress, "IRV-1")},
                        {"10.0.5.7", "192.168.1.20"});
        discover();
    }
};

TEST_F(ConfigTest, ThermalOpenWritesTheThermometryConfiguration)
{
    // Fields the plug-in does not set keep what the device holds.
    std::vector<std::uint8_t> basic(136, 0);
    // The preset device bytes tell fields the plug-in keeps from those it overwrites: basic bytes
    // 6 and 100, and bytes 104, 7676 and 300 of block 1002.
    basic[0] = 136;
    basic[6] = 77;
    basic[100] = 9;
    ASSERT_TRUE(thermal_sdk_sim::setConfig(kAddress, 1, 3621, basic));
    std::vector<std::uint8_t> block1002(7752, 0);
    std::memcpy(block1002.data(), "\x48\x1e\x00\x00", 4);
    block1002[104] = 5;
    block1002[7676] = 6;
    block1002[300] = 7;
    ASSERT_TRUE(thermal_sdk_sim::setConfig(kAddress, 1, 1002, block1002));
    thermal_sdk_sim::clearRecords();

    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal);
    ASSERT_TRUE(cam);
    std::vector<std::uint32_t> order;
    for (const auto& w : thermal_sdk_sim::configWrites(kAddress))
        order.push_back(w.command);
    // Opening the thermal camera writes exactly these five blocks, in this order.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3369, 6766, 3622, 3306, 1003}));

    const auto params = lastWrite(kAddress, 3369);
    EXPECT_EQ(u32(params, 0), 492u);
    EXPECT_EQ(u8(params, 28), 0);
    EXPECT_EQ(u8(params, 4), 50);

    const auto mode = writesOf(kAddress, 6766);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0].bytes.size(), 68u);
    EXPECT_EQ(u32(mode[0].bytes, 0), 68u);
    EXPECT_EQ(u8(mode[0].bytes, 4), 1);
    EXPECT_EQ(u32(mode[0].condition, 0), 1u);

    const auto b = lastWrite(kAddress, 3622);
    ASSERT_EQ(b.size(), 136u);
    // Offsets 6 and 100 keep the device's 77 and 9; the plug-in sets the others.
    const std::pair<std::size_t, int> bytes[] = {{4, 1}, {5, 0}, {6, 77}, {7, 1}, {8, 0}, {11, 0}, {16, 2},
                                                 {49, 1}, {72, 1}, {73, 1}, {74, 1}, {75, 1}, {84, 255}, {100, 9}};
    for (const auto& [offset, value] : bytes)
        EXPECT_EQ(u8(b, offset), value) << "basic parameters byte " << offset;
    EXPECT_FLOAT_EQ(f32(b, 12), 0.2f);
    EXPECT_EQ(i32(b, 40), 28);
    EXPECT_EQ(u16(b, 50), 1);
    EXPECT_FLOAT_EQ(f32(b, 52), 26.0f);

    const auto b3306 = lastWrite(kAddress, 3306);
    EXPECT_EQ(u32(b3306, 0), 76u);
    EXPECT_EQ(u16(b3306, 4), 2);
    const auto b1003 = lastWrite(kAddress, 1003);
    // In block 1003, offsets 104 and 7676 are cleared from the preset 5 and 6, while byte 300
    // keeps its 7.
    EXPECT_EQ(u32(b1003, 104), 0u);
    EXPECT_EQ(u32(b1003, 7676), 0u);
    EXPECT_EQ(u8(b1003, 300), 7);
}

TEST_F(ConfigTest, ImageSettingsPerChannelKind)
{
    std::unique_ptr<CameraInterface> thermal = openCamera("IRV-1", kThermal);
    std::unique_ptr<CameraInterface> visible = openCamera("IRV-2", kVisible);
    ASSERT_TRUE(thermal && visible);
    struct Field
    {
        std::uint32_t command;
        std::size_t offset;
        int width;  // 1, 2 or 4 (signed)
        long long value;
    };
    struct Case
    {
        const char* row;
        bool onThermal;
        std::function<void(CameraInterface*)> apply;
        std::vector<Field> fields;
    };
    // Each case clears the records and applies one setter. It expects exactly one 3369 write, plus
    // one 3622 write on thermal and none on visible. Thermal gain above 2 is clamped to 2.
    // Sharpness 300 keeps only its low byte, 300 - 256 = 44. Visible exposure 7 is written as 7000
    // in a 4-byte field.
    const Case cases[] = {
        {"thermal exposure", true, [](CameraInterface* c) { c->SetExposeTime(42); }, {{3369, 4, 1, 42}, {3369, 11, 1, 1}}},
        {"thermal gain above 2", true, [](CameraInterface* c) { c->SetAdjustPlus(5); }, {{3622, 7, 1, 2}, {3369, 12, 1, 0}}},
        {"thermal gain 1", true, [](CameraInterface* c) { c->SetAdjustPlus(1); }, {{3622, 7, 1, 1}}},
        {"thermal sharpness, low byte", true, [](CameraInterface* c) { c->SetSharp(300); }, {{3369, 6, 1, 44}}},
        {"thermal contrast", true, [](CameraInterface* c) { c->SetContrast(60); }, {{3369, 5, 1, 60}}},
        {"thermal gamma 700", true, [](CameraInterface* c) { c->SetGamma(700); }, {{3622, 50, 2, 700}, {3369, 44, 1, 0}}},
        {"visible exposure in microseconds", false, [](CameraInterface* c) { c->SetExposeTime(7); },
         {{3369, 32, 4, 7000}, {3369, 11, 1, 1}}},
        {"visible gain", false, [](CameraInterface* c) { c->SetAdjustPlus(30); }, {{3369, 12, 1, 30}}},
        {"visible gamma", false, [](CameraInterface* c) { c->SetGamma(9); }, {{3369, 44, 1, 1}, {3369, 45, 1, 9}}},
        {"visible sharpness", false, [](CameraInterface* c) { c->SetSharp(12); }, {{3369, 6, 1, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::string address = c.onThermal ? kAddress : kTwoChannels;
        thermal_sdk_sim::clearRecords();
        c.apply(c.onThermal ? thermal.get() : visible.get());
        EXPECT_EQ(writesOf(address, 3369).size(), 1u);
        EXPECT_EQ(writesOf(address, 3622).size(), c.onThermal ? 1u : 0u);
        for (const Field& f : c.fields) {
            const auto bytes = lastWrite(address, f.command);
            // Width 4 is read as signed.
            const long long got = f.width == 1 ? u8(bytes, f.offset)
                                  : f.width == 2 ? u16(bytes, f.offset)
                                                 : i32(bytes, f.offset);
            EXPECT_EQ(got, f.value) << "command " << f.command << " offset " << f.offset;
        }
    }
}

TEST_F(ConfigTest, InitSettingAppliesTheKeysPresent)
{
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal);
    ASSERT_TRUE(cam);
    const std::vector<std::uint8_t> before = thermal_sdk_sim::currentConfig(kAddress, 1, 3368);
    thermal_sdk_sim::clearRecords();
    // HMirror alone gives one 3369 write, equal to the block before except for bit 0 of byte 118.
    // VMirror true with HMirror false then gives 2.
    cam->InitSetting(QJsonObject{{"HMirror", true}});
    const auto writes = thermal_sdk_sim::configWrites(kAddress);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].command, 3369u);
    std::vector<std::uint8_t> expected = before;
    expected[118] |= 1;
    EXPECT_EQ(writes[0].bytes, expected);

    cam->InitSetting(QJsonObject{{"VMirror", true}, {"HMirror", false}});
    EXPECT_EQ(u8(lastWrite(kAddress, 3369), 118), 2);

    thermal_sdk_sim::clearRecords();
    // The ten keys yield five 3369 writes. No mirror key is present, so byte 118 stays 2.
    cam->InitSetting(QJsonObject{{"exposetime", 33}, {"gain", 1}, {"contrast", 44}, {"sharp", 55}, {"gammma", 66},
                                 {"saturation", 70}, {"ThreeDNoise", 3}, {"WDR", true}, {"sysUsage", true},
                                 {"speed", 2}});
    EXPECT_EQ(writesOf(kAddress, 3369).size(), 5u);
    const auto params = thermal_sdk_sim::currentConfig(kAddress, 1, 3368);
    EXPECT_EQ(u8(params, 4), 33);
    EXPECT_EQ(u8(params, 5), 44);
    EXPECT_EQ(u8(params, 6), 55);
    EXPECT_EQ(u8(params, 118), 2);
    const auto basic = thermal_sdk_sim::currentConfig(kAddress, 1, 3621);
    // Gain 1 lands in byte 7 and the gamma value 66 in the 16-bit field at 50 of the basic block
    // 3621.
    EXPECT_EQ(u8(basic, 7), 1);
    EXPECT_EQ(u16(basic, 50), 66);
}

TEST_F(ConfigTest, OnePushFocusOnlyWhenAsked)
{
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal);
    ASSERT_TRUE(cam);
    thermal_sdk_sim::clearRecords();
    // setOnceExposeTime returns an empty string both times, and only true sends a one-push focus.
    // RestoreDefaultSettings leaves the object as it was passed in.
    EXPECT_TRUE(cam->setOnceExposeTime(false).isEmpty());
    EXPECT_EQ(countCalls("NET_DVR_FocusOnePush"), 0);
    EXPECT_TRUE(cam->setOnceExposeTime(true).isEmpty());
    EXPECT_EQ(countCalls("NET_DVR_FocusOnePush"), 1);
    QJsonObject settings{{"exposeTime", 5}};
    cam->RestoreDefaultSettings(settings, 0);
    EXPECT_EQ(settings, (QJsonObject{{"exposeTime", 5}}));
}

}  // namespace
}  // namespace irvtest
