// The parameter set in memory: defaults, the JSON form, reading rules, the
// range check with the detection plan, and the settings password.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "globals.h"
#include "passwordhash.h"
#include "wizardpara.h"

namespace {

QString text(const QJsonObject& o)
{
    // Compact text of an object. QJsonObject sorts its keys, so two objects with equal contents
    // give equal text, and a failed comparison prints readably.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class WizardParaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        gLan = 0;
        gDNum = 0;
    }
    void TearDown() override
    {
        PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
        gLan = 0;
    }

    // Malformed JSON gives an empty object here, which ReadingTable guards against before using a
    // case.
    static QJsonObject parse(const char* json)
    {
        return QJsonDocument::fromJson(QByteArray(json)).object();
    }
    static QJsonObject toJson(const WizardPara& w)
    {
        QJsonObject o;
        w.GetParamstoJson(o);
        return o;
    }
};

// Every number anywhere in the value is a whole number; no booleans, no nulls.
void expectWholeNumbersOnly(const QJsonValue& v, const QString& where)
{
    switch (v.type()) {
    case QJsonValue::Double:
        // A fraction such as 2.5 fails, because toInt does not give back the same value.
        EXPECT_EQ(v.toDouble(), double(v.toInt())) << where.toStdString();
        break;
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i)
            expectWholeNumbersOnly(a.at(i), where + QStringLiteral("[%1]").arg(i));
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            expectWholeNumbersOnly(it.value(), where + QLatin1Char('.') + it.key());
        break;
    }
    case QJsonValue::String:
        EXPECT_EQ(where, QString(".password"));
        break;
    default:
        // Booleans, nulls and undefined values all end here.
        ADD_FAILURE() << "unexpected JSON type at " << where.toStdString();
    }
}

// Puts a distinct number into every number of the object, in place.
int renumber(QJsonValue& v, int next)
{
    if (v.isDouble()) {
        v = next;
        return next + 1;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            QJsonValue e = a.at(i);
            next = renumber(e, next);
            // Elements are copies, so each one is written back, and then the container is written
            // back into `v`.
            a[i] = e;
        }
        v = a;
    } else if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            QJsonValue e = it.value();
            next = renumber(e, next);
            it.value() = e;
        }
        v = o;
    }
    return next;
}

TEST_F(WizardParaTest, JsonFormHasEveryKeyIndentedWithWholeNumbers)
{
    WizardPara w;
    const QJsonObject o = toJson(w);
    // 106 numbers, 5 arrays, "cameras", 3 nested objects, "password", "lanIndex".
    EXPECT_EQ(o.size(), 106 + 5 + 1 + 3 + 2);
    // An empty path, so every reported key starts with ".".
    expectWholeNumbersOnly(o, QString());

    const struct { const char* key; int length; } arrays[] = {
        {"trigInDelay", 9}, {"reCheckTimes", 2}, {"trigIn", 9}, {"trigOut", 9}, {"isAddNGTemps", 8}};
    for (const auto& a : arrays)
        EXPECT_EQ(o.value(a.key).toArray().size(), a.length) << a.key;
    const QJsonArray cameras = o.value("cameras").toArray();
    ASSERT_EQ(cameras.size(), 8);
    // Every camera object carries its twelve per-camera members.
    for (const QJsonValue& c : cameras)
        EXPECT_EQ(c.toObject().size(), 12);
    const QJsonObject io = o.value("CustomIO").toObject();
    // keys() returns them in sorted order, so the list must match that order exactly.
    EXPECT_EQ(io.keys(), QStringList({"CurDetectTrigin", "CurOutDetectNo", "CutOutputMode", "InputName",
                                      "OutputName", "detectNum", "isOrderdetect"}));
    for (const char* k : {"CurDetectTrigin", "CurOutDetectNo", "CutOutputMode", "InputName", "OutputName"})
        EXPECT_EQ(io.value(k).toArray().size(), 8) << k;
    EXPECT_EQ(o.value("diskSaveImage").toObject().size(), 3);
    EXPECT_EQ(o.value("internalparam").toObject().size(), 6);

    // Qt's indented text: four spaces, sorted keys, no fractions.
    const QString text = w.paramsJsonText();
    EXPECT_TRUE(text.startsWith("{\n    \"CustomIO\": {\n        \"CurDetectTrigin\": [\n            0,"));
    EXPECT_EQ(text.toUtf8(), QJsonDocument(o).toJson(QJsonDocument::Indented));
    // The password hash is base64 and may hold "e+" by chance: leave it out.
    QString numbers = text;
    // The hash text is removed first. The pattern then finds any fraction, exponent or
    // boolean/null literal in the rest of the text.
    numbers.remove(QRegularExpression("\"password\": \"[^\"]*\""));
    EXPECT_FALSE(numbers.contains(QRegularExpression("\\d\\.\\d|e\\+|true|false|null")));
}

TEST_F(WizardParaTest, EveryStoredMemberSurvivesTheRoundTrip)
{
    QJsonValue json = toJson(WizardPara());
    // Starting at -50 gives every member a distinct value, negative, zero or positive, so a key
    // read into the wrong member, or not read at all, changes the text.
    renumber(json, -50);  // negative, zero and positive values alike
    QJsonObject written = json.toObject();
    // The language is written from gLan, and "password" is a string that renumber leaves alone, so
    // both get values of their own.
    written.insert("lanIndex", 3);
    written.insert("password", PasswordHash::make("4711"));

    WizardPara w;
    w.SetParamfromJson(written);
    // Reading puts "sysFun" into the mode in force, while writing takes it from sysFunNext (see
    // LookupByNameReachesTopLevelKeysOnly); copying makes the two texts comparable.
    w.sysFunNext = w.sysFun;  // the chosen mode is what gets written
    EXPECT_EQ(text(toJson(w)), text(written));
    EXPECT_EQ(gLan, 3);

    WizardPara copy;
    // Assignment must carry every stored member across.
    copy = w;
    EXPECT_EQ(text(toJson(copy)), text(written));
}

TEST_F(WizardParaTest, DefaultSetPassesTheRangeCheck)
{
    WizardPara w;
    EXPECT_EQ(w.accuracy, 5);
    EXPECT_EQ(w.zoomLayers, 5);
    EXPECT_EQ(w.ignoreArea, 2000);
    EXPECT_EQ(w.saveImageDays, 31);
    EXPECT_EQ(w.detectNum, 2);
    EXPECT_EQ(w.defectSensitivity, 45);
    EXPECT_EQ(w.defectSensitivityMax, 255);
    EXPECT_EQ(w.defectArea, 100);
    EXPECT_EQ(w.defectAreaMax, 1000);
    EXPECT_EQ(w.isCameraEnable[7], 1);
    EXPECT_EQ(w.detectUsed[0], 0);
    EXPECT_EQ(w.detectUsed[1], 1);
    EXPECT_EQ(w.getCurGroupName(), QString("default"));
    EXPECT_EQ(w.groupIndex, -1);
    EXPECT_TRUE(w.checkPassword("9173"));
    EXPECT_FALSE(w.checkPassword("9174"));

    // Only the rule that no set is without a detection function and the
    // output polarities of machine mode 0 change stored members: every other
    // member starts inside its range.
    QJsonObject expected = toJson(w);
    expected.insert("isUseTempMatch", 1);
    expected.insert("trigOut", QJsonArray({0, 0, 0, 0, 1, 1, 1, 1, 0}));
    // A capable processor, so the AI rule gives the check no reason to change anything.
    w.cpuProductLine = "Core";
    w.cpuGeneration = 8;
    w.CheckParamRange();
    EXPECT_EQ(text(toJson(w)), text(expected));
    // The range check also derives the plan, and mode 0 gives two detections.
    EXPECT_EQ(gDNum, 2);
}

// `before` puts non-default values into the set, so `check` can tell a member that was kept from
// one that was zeroed.
struct ReadCase
{
    const char* name;
    const char* json;
    std::function<void(WizardPara&)> before;
    std::function<void(const WizardPara&)> check;
};

TEST_F(WizardParaTest, ReadingTable)
{
    const auto none = [](WizardPara&) {};
    const ReadCase cases[] = {
        {"number types", R"({"speed": 1e2, "pulse0": 2.5, "pulse1": "7", "pulse3": true, "inTime": null,
                             "minInTime": 3000000000, "safedoorDelay": -2147483648, "preCut": -0})",
         none,
         [](const WizardPara& w) {
             EXPECT_EQ(w.speed, 100);
             EXPECT_EQ(w.pulse0, 0);
             EXPECT_EQ(w.pulse1, 0);
             EXPECT_EQ(w.pulse3, 0);
             EXPECT_EQ(w.inTime, 0);
             EXPECT_EQ(w.minInTime, 0);
             EXPECT_EQ(w.safedoorDelay, -2147483648);
             EXPECT_EQ(w.preCut, 0);
         }},
        {"missing scalars read 0", "{}", [](WizardPara& w) { w.accuracy = 7; w.regularTime = 9; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.accuracy, 0);
             EXPECT_EQ(w.regularTime, 0);
         }},
        {"ignoreArea keeps its value when missing or not whole", R"({"ignoreArea": 1.5})",
         [](WizardPara& w) { w.ignoreArea = 1234; },
         [](const WizardPara& w) { EXPECT_EQ(w.ignoreArea, 1234); }},
        {"arrays: short, wrong elements, too long", R"({"trigIn": [1, "x", 3.5, 4], "trigOut": 5,
                                                        "trigInDelay": [1,2,3,4,5,6,7,8,9,10,11]})",
         [](WizardPara& w) { w.trigIn[8] = 9; w.trigOut[0] = 9; },
         [](const WizardPara& w) {
             EXPECT_EQ(std::vector<int>(w.trigIn, w.trigIn + 9), std::vector<int>({1, 0, 0, 4, 0, 0, 0, 0, 0}));
             EXPECT_EQ(w.trigOut[0], 0);
             EXPECT_EQ(w.trigInDelay[8], 9);
         }},
        {"isAddNGTemps [1] sets entry 0 only", R"({"isAddNGTemps": [1]})",
         [](WizardPara& w) { std::fill(w.isAddNGTemps, w.isAddNGTemps + 8, 5); },
         [](const WizardPara& w) {
             EXPECT_EQ(std::vector<int>(w.isAddNGTemps, w.isAddNGTemps + 8),
                       std::vector<int>({1, 5, 5, 5, 5, 5, 5, 5}));
         }},
        {"three cameras: slots 3 to 7 get the absent values", R"({"cameras": [{}, {}, {}]})",
         [](WizardPara& w) {
             for (int i = 0; i < 8; ++i) {
                 w.threeDNoise[i] = 7;
                 w.isColors[i] = 1;
                 w.isCameraEnable[i] = 0;
                 w.isHMirror[i] = 1;
             }
         },
         [](const WizardPara& w) {
             for (int i = 3; i < 8; ++i) {
                 EXPECT_EQ(w.exposeTime[i], 30);
                 EXPECT_EQ(w.gain[i], 32);
                 EXPECT_EQ(w.sharp[i], 0);
                 EXPECT_EQ(w.contrast[i], 120);
                 EXPECT_EQ(w.gamma[i], 120);
                 EXPECT_EQ(w.isHMirror[i], 0);
                 EXPECT_EQ(w.threeDNoise[i], 7);
                 EXPECT_EQ(w.isColors[i], 1);
                 EXPECT_EQ(w.isCameraEnable[i], 0);
             }
             EXPECT_EQ(w.exposeTime[0], 0);  // {} present: every member missing
             EXPECT_EQ(w.threeDNoise[2], 0);
         }},
        {"camera element that is no object", R"({"cameras": [5, {"gain": 9}]})",
         [](WizardPara& w) { w.gain[0] = 3; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.gain[0], 0);
             EXPECT_EQ(w.gain[1], 9);
         }},
        {"internalparam missing keeps all six", "{}",
         [](WizardPara& w) { w.defectArea = 77; w.defectSensitivityMax = 88; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.defectArea, 77);
             EXPECT_EQ(w.defectSensitivityMax, 88);
         }},
        {"internalparam with only defectArea", R"({"internalparam": {"defectArea": 500, "defectAreaMax": "x"}})",
         [](WizardPara& w) { w.defectSensitivity = 66; w.defectAreaMax = 99; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.defectArea, 500);
             EXPECT_EQ(w.defectSensitivity, 66);
             EXPECT_EQ(w.defectAreaMax, 99);
         }},
        {"CustomIO and diskSaveImage not objects", R"({"CustomIO": [1], "diskSaveImage": 3})",
         [](WizardPara& w) { w.detectNum = 5; w.CurOutDetectNo[2] = 4; w.saveImageDays = 10; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.detectNum, 0);
             EXPECT_EQ(w.CurOutDetectNo[2], 0);
             EXPECT_EQ(w.saveImageDays, 0);
         }},
        {"sysFun goes to the mode in force only", R"({"sysFun": 2})",
         [](WizardPara& w) { w.sysFunNext = 1; },
         [](const WizardPara& w) {
             EXPECT_EQ(w.sysFun, 2);
             EXPECT_EQ(w.sysFunNext, 1);
         }},
        {"lanIndex into gLan", R"({"lanIndex": 5})", none,
         [](const WizardPara&) { EXPECT_EQ(gLan, 5); }},
        {"password of 99 characters leaves it", R"({"password": "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"})",
         none, [](const WizardPara& w) { EXPECT_TRUE(w.checkPassword("9173")); }},
        {"password of 98 characters is taken", R"({"password": "12345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678"})",
         none,
         [](const WizardPara& w) {
             EXPECT_TRUE(w.checkPassword("12345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678"));
         }},
        {"password of 40 wide characters is too long for the field", R"({"password": "密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码"})",
         none, [](const WizardPara& w) { EXPECT_TRUE(w.checkPassword("9173")); }},
        // A set without a usable password never takes the current one away.
        {"no password key keeps it", "{}", none,
         [](const WizardPara& w) {
             EXPECT_TRUE(PasswordHash::isHashForm(w.passwordHash()));
             EXPECT_TRUE(w.checkPassword("9173"));
             EXPECT_FALSE(w.checkPassword(""));
         }},
        {"password that is a number keeps it", R"({"password": 1234})", none,
         [](const WizardPara& w) {
             EXPECT_TRUE(w.checkPassword("9173"));
             EXPECT_FALSE(w.checkPassword("1234"));
         }},
        {"empty password text keeps it", R"({"password": ""})", none,
         [](const WizardPara& w) {
             EXPECT_TRUE(w.checkPassword("9173"));
             EXPECT_FALSE(w.checkPassword(""));
         }},
        {"password null keeps it", R"({"password": null})", none,
         [](const WizardPara& w) { EXPECT_TRUE(w.checkPassword("9173")); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WizardPara w;
        c.before(w);
        const QJsonObject object = parse(c.json);
        // A typo in a case's JSON would parse to an empty object and quietly test the "{}" path;
        // this stops that.
        ASSERT_TRUE(!object.isEmpty() || QByteArray(c.json) == "{}") << "bad test JSON";
        w.SetParamfromJson(object);
        c.check(w);
    }
}

// One rule of the range check: `set` puts a value into a default set, and `get` reads what the
// check left.
struct RangeCase
{
    const char* name;
    std::function<void(WizardPara&)> set;
    std::function<int(const WizardPara&)> get;
    int expected;
};

TEST_F(WizardParaTest, RangeCheckTable)
{
    // The repair value is not always the default: contrast -1 becomes 50 and gamma 70, though 120
    // passes. pydNum accepts 0 or 30 to 9999. The AI flag needs the exact product-line text and a
    // high enough generation.
    const RangeCase cases[] = {
        {"exposeTime 20000", [](WizardPara& w) { w.exposeTime[2] = 20000; }, [](const WizardPara& w) { return w.exposeTime[2]; }, 30},
        {"exposeTime -5", [](WizardPara& w) { w.exposeTime[0] = -5; }, [](const WizardPara& w) { return w.exposeTime[0]; }, 30},
        {"exposeTime 10000", [](WizardPara& w) { w.exposeTime[7] = 10000; }, [](const WizardPara& w) { return w.exposeTime[7]; }, 10000},
        {"gain 10001", [](WizardPara& w) { w.gain[1] = 10001; }, [](const WizardPara& w) { return w.gain[1]; }, 32},
        {"contrast 120 passes", [](WizardPara& w) { w.contrast[1] = 120; }, [](const WizardPara& w) { return w.contrast[1]; }, 120},
        {"contrast -1", [](WizardPara& w) { w.contrast[1] = -1; }, [](const WizardPara& w) { return w.contrast[1]; }, 50},
        {"gamma 10001", [](WizardPara& w) { w.gamma[3] = 10001; }, [](const WizardPara& w) { return w.gamma[3]; }, 70},
        {"detectNum 9", [](WizardPara& w) { w.detectNum = 9; }, [](const WizardPara& w) { return w.detectNum; }, 2},
        {"detectNum 8", [](WizardPara& w) { w.detectNum = 8; }, [](const WizardPara& w) { return w.detectNum; }, 8},
        {"sysFun 4", [](WizardPara& w) { w.sysFun = 4; }, [](const WizardPara& w) { return w.sysFun; }, 0},
        {"sysFun 4 resets sysFunNext", [](WizardPara& w) { w.sysFun = 4; w.sysFunNext = 3; }, [](const WizardPara& w) { return w.sysFunNext; }, 0},
        {"lanIndex 7", [](WizardPara&) { gLan = 7; }, [](const WizardPara&) { return gLan; }, 0},
        {"lanIndex 6", [](WizardPara&) { gLan = 6; }, [](const WizardPara&) { return gLan; }, 6},
        {"lanIndex -1", [](WizardPara&) { gLan = -1; }, [](const WizardPara&) { return gLan; }, 0},
        {"pydNum 0 stays", [](WizardPara& w) { w.pydNum = 0; }, [](const WizardPara& w) { return w.pydNum; }, 0},
        {"pydNum 20", [](WizardPara& w) { w.pydNum = 20; }, [](const WizardPara& w) { return w.pydNum; }, 600},
        {"pydNum 30", [](WizardPara& w) { w.pydNum = 30; }, [](const WizardPara& w) { return w.pydNum; }, 30},
        {"pydNum 9999", [](WizardPara& w) { w.pydNum = 9999; }, [](const WizardPara& w) { return w.pydNum; }, 9999},
        {"pydNum 10000", [](WizardPara& w) { w.pydNum = 10000; }, [](const WizardPara& w) { return w.pydNum; }, 600},
        {"pydNum -30", [](WizardPara& w) { w.pydNum = -30; }, [](const WizardPara& w) { return w.pydNum; }, 600},
        {"saveImageDays 0", [](WizardPara& w) { w.saveImageDays = 0; }, [](const WizardPara& w) { return w.saveImageDays; }, 31},
        {"saveImageDays -3", [](WizardPara& w) { w.saveImageDays = -3; }, [](const WizardPara& w) { return w.saveImageDays; }, 31},
        {"saveImageDays 1", [](WizardPara& w) { w.saveImageDays = 1; }, [](const WizardPara& w) { return w.saveImageDays; }, 1},
        {"cannyT 0", [](WizardPara& w) { w.cannyT = 0; }, [](const WizardPara& w) { return w.cannyT; }, 8000},
        {"cannyT 8255", [](WizardPara& w) { w.cannyT = 8255; }, [](const WizardPara& w) { return w.cannyT; }, 8255},
        {"cannyT 8256", [](WizardPara& w) { w.cannyT = 8256; }, [](const WizardPara& w) { return w.cannyT; }, 8000},
        {"defect_areaMin 5000 is kept", [](WizardPara& w) { w.defect_areaMin = 5000; }, [](const WizardPara& w) { return w.defect_areaMin; }, 5000},
        {"defect_areaMin 100001", [](WizardPara& w) { w.defect_areaMin = 100001; }, [](const WizardPara& w) { return w.defect_areaMin; }, 100},
        {"defect_minWH 0", [](WizardPara& w) { w.defect_minWH = 0; }, [](const WizardPara& w) { return w.defect_minWH; }, 3},
        {"isFindShape 2", [](WizardPara& w) { w.isFindShape = 2; }, [](const WizardPara& w) { return w.isFindShape; }, 0},
        {"isFindShape -1", [](WizardPara& w) { w.isFindShape = -1; }, [](const WizardPara& w) { return w.isFindShape; }, 0},
        {"inTime -1", [](WizardPara& w) { w.inTime = -1; }, [](const WizardPara& w) { return w.inTime; }, 60},
        {"speed 101", [](WizardPara& w) { w.speed = 101; }, [](const WizardPara& w) { return w.speed; }, 12},
        {"reCheckTimes[1] 10001", [](WizardPara& w) { w.reCheckTimes[1] = 10001; }, [](const WizardPara& w) { return w.reCheckTimes[1]; }, 0},
        {"reCheckTimes[0] unchecked", [](WizardPara& w) { w.reCheckTimes[0] = -9; }, [](const WizardPara& w) { return w.reCheckTimes[0]; }, -9},
        {"numTemp 0", [](WizardPara& w) { w.numTemp = 0; }, [](const WizardPara& w) { return w.numTemp; }, 10},
        {"angle 181", [](WizardPara& w) { w.angle = 181; }, [](const WizardPara& w) { return w.angle; }, 0},
        {"diffAmpl 5", [](WizardPara& w) { w.diffAmpl = 5; }, [](const WizardPara& w) { return w.diffAmpl; }, 0},
        {"minSpot 101", [](WizardPara& w) { w.minSpot = 101; }, [](const WizardPara& w) { return w.minSpot; }, 3},
        {"isCom 101", [](WizardPara& w) { w.isCom = 101; }, [](const WizardPara& w) { return w.isCom; }, 0},
        {"numPicOK 20001", [](WizardPara& w) { w.numPicOK = 20001; }, [](const WizardPara& w) { return w.numPicOK; }, 0},
        {"no camera enabled: all enabled", [](WizardPara& w) { std::fill(w.isCameraEnable, w.isCameraEnable + 8, 0); }, [](const WizardPara& w) { return w.isCameraEnable[5]; }, 1},
        {"one camera enabled: others stay off", [](WizardPara& w) { std::fill(w.isCameraEnable, w.isCameraEnable + 8, 0); w.isCameraEnable[3] = 1; }, [](const WizardPara& w) { return w.isCameraEnable[5]; }, 0},
        {"only colour spot on: defect comes on",
         [](WizardPara& w) { w.isUseTempMatch = 0; w.isUseColorSpot = 1; }, [](const WizardPara& w) { return w.isUseTempMatch; }, 1},
        {"spot on: defect stays off",
         [](WizardPara& w) { w.isUseTempMatch = 0; w.isUseThreshold = 1; }, [](const WizardPara& w) { return w.isUseTempMatch; }, 0},
        {"AI off without a capable processor", [](WizardPara& w) { w.isUseAiDiff = 1; }, [](const WizardPara& w) { return w.isUseAiDiff; }, 0},
        {"AI kept on a Core of generation 8",
         [](WizardPara& w) { w.isUseAiDiff = 1; w.cpuProductLine = "Core"; w.cpuGeneration = 8; }, [](const WizardPara& w) { return w.isUseAiDiff; }, 1},
        {"AI off on a Core of generation 3",
         [](WizardPara& w) { w.isUseAiDiff = 1; w.cpuProductLine = "Core"; w.cpuGeneration = 3; }, [](const WizardPara& w) { return w.isUseAiDiff; }, 0},
        {"AI off for a lower-case product line",
         [](WizardPara& w) { w.isUseAiDiff = 1; w.cpuProductLine = "core"; w.cpuGeneration = 9; }, [](const WizardPara& w) { return w.isUseAiDiff; }, 0},
    };
    for (const RangeCase& c : cases) {
        // Each case starts gLan at 0, because the language cases set it and the range check reads
        // and repairs it.
        gLan = 0;
        WizardPara w;
        c.set(w);
        w.CheckParamRange();
        EXPECT_EQ(c.get(w), c.expected) << c.name;
    }
}

struct PlanCase
{
    const char* name;
    std::function<void(WizardPara&)> set;
    // The gDNum the plan must give.
    int gDNum;
    int detectSlots;
    std::vector<int> used;       // first entries of detectUsed
    std::vector<int> trigInput;  // first entries of detectTrigInput
    // The last checked entries belong to machine mode 0, whose ejector-pulse setting sets all four
    // outputs.
    std::vector<int> trigOut;    // trigOut[4..7], empty: not checked
};

TEST_F(WizardParaTest, DetectionPlanTable)
{
    // Mode 0 stores isUse0 as detectUsed[0] without repairing it, and half-automatic moves the
    // second detection's input to 2. Modes 1 and 2 always give four detections, with the side
    // choosing which pairs are used. In mode 3 a row or trigger outside its table leaves that
    // detection unused, with input -1.
    const PlanCase cases[] = {
        {"mode 0 half-automatic, ejector pulse",
         [](WizardPara& w) { w.sysFun = 0; w.isHalfAuto = 1; w.isUse0 = 0; w.isNG0Pulse = 1; },
         2, 4, {0, 1}, {0, 2}, {0, 0, 0, 0}},
        {"mode 0 keeps isUse0 as stored",
         [](WizardPara& w) { w.sysFun = 0; w.isUse0 = 5; },
         2, 4, {5, 1}, {0, 0}, {1, 1, 1, 1}},
        {"mode 2 right side",
         [](WizardPara& w) { w.sysFun = 2; w.isLeftR = 1; w.isHalfAuto = 0; w.isUse0 = 5; },
         4, 4, {0, 0, 1, 1}, {3, 3}, {}},
        {"mode 2 both sides, half-automatic",
         [](WizardPara& w) { w.sysFun = 2; w.isLeftR = 3; w.isHalfAuto = 1; w.isUse0 = 0; },
         4, 4, {0, 1, 0, 1}, {255, 2}, {}},
        {"mode 1 left side",
         [](WizardPara& w) { w.sysFun = 1; w.isLeftR = 0; w.isUse0 = 1; },
         4, 4, {1, 1, 0, 0}, {0, 2}, {}},
        {"mode 1 right side",
         [](WizardPara& w) { w.sysFun = 1; w.isLeftR = 1; w.isUse0 = 1; },
         4, 4, {0, 0, 1, 1}, {0, 3}, {}},
        {"mode 1 both sides",
         [](WizardPara& w) { w.sysFun = 1; w.isLeftR = 2; w.isUse0 = 1; },
         4, 4, {1, 1, 1, 1}, {0, 255}, {}},
        {"mode 1 side out of range becomes left",
         [](WizardPara& w) { w.sysFun = 1; w.isLeftR = 7; w.isUse0 = 0; },
         4, 4, {0, 1, 0, 0}, {0, 2}, {}},
        {"mode 3 with rows and triggers",
         [](WizardPara& w) {
             w.sysFun = 3;
             w.detectNum = 3;
             const int rows[8] = {2, -1, 0, 0, 0, 0, 0, 0};
             const int trig[8] = {1, 0, 4, 0, 0, 0, 0, 0};
             std::copy(rows, rows + 8, w.CurOutDetectNo);
             std::copy(trig, trig + 8, w.CurDetectTrigin);
         },
         3, 3, {1, 0, 1, 0, 0, 0, 0, 0}, {5, -1, 2, -1, -1, -1, -1, -1}, {}},
        {"mode 3 row and trigger outside their tables",
         [](WizardPara& w) {
             w.sysFun = 3;
             w.detectNum = 4;
             const int rows[8] = {9, 1, -7, 3, 0, 0, 0, 0};
             const int trig[8] = {0, 12, 0, -1, 0, 0, 0, 0};
             std::copy(rows, rows + 8, w.CurOutDetectNo);
             std::copy(trig, trig + 8, w.CurDetectTrigin);
         },
         4, 4, {0, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}, {}},
    };
    // The range check derives the plan; applying settings derives it alone.
    for (const bool alone : {false, true}) {
        for (const PlanCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (alone ? ", derived alone" : ", range check"));
            gDNum = 0;
            WizardPara w;
            c.set(w);
            if (alone)
                w.deriveDetectionPlan();
            else
                w.CheckParamRange();
            EXPECT_EQ(gDNum, c.gDNum);
            EXPECT_EQ(w.detectSlots, c.detectSlots);
            EXPECT_EQ(std::vector<int>(w.detectUsed, w.detectUsed + c.used.size()), c.used);
            EXPECT_EQ(std::vector<int>(w.detectTrigInput, w.detectTrigInput + c.trigInput.size()), c.trigInput);
            if (!c.trigOut.empty()) {
                EXPECT_EQ(std::vector<int>(w.trigOut + 4, w.trigOut + 8), c.trigOut);
            }
        }
    }
}

// Applying edited settings must keep the newly chosen mode for the next start
// and the values as edited; the range check would reset both.
TEST_F(WizardParaTest, PlanDerivedAloneKeepsTheEditedModeAndValues)
{
    WizardPara w;
    w.sysFun = 0;
    w.sysFunNext = 3;
    w.isUse0 = 0;
    w.isHalfAuto = 1;
    w.exposeTime[2] = 20000;
    w.numTemp = 0;
    // Derived alone, the plan comes from the mode in force (0, two detections), and nothing is
    // range-checked.
    w.deriveDetectionPlan();
    EXPECT_EQ(w.sysFunNext, 3);
    // The stored "sysFun" is the edited mode, so a save would carry it to the next start.
    EXPECT_EQ(w.GetParamFromName("sysFun").toInt(), 3);
    EXPECT_EQ(w.exposeTime[2], 20000);
    EXPECT_EQ(w.numTemp, 0);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(w.detectUsed[0], 0);
    EXPECT_EQ(w.detectTrigInput[1], 2);

    // The range check then resets the edited mode to the one in force and repairs the exposure.
    w.CheckParamRange();
    EXPECT_EQ(w.sysFunNext, 0);
    EXPECT_EQ(w.exposeTime[2], 30);
}

TEST_F(WizardParaTest, ModeThreeCopiesRowsOnlyForItsDetections)
{
    WizardPara w;
    w.sysFun = 3;
    w.detectNum = 3;
    const int rows[8] = {2, -1, 0, 5, 5, 5, 5, 5};
    std::copy(rows, rows + 8, w.CurOutDetectNo);
    std::fill(w.detectRow, w.detectRow + 8, 42);
    w.CheckParamRange();
    // Only the first detectNum entries (three here) are copied into detectRow; the rest keep 42.
    EXPECT_EQ(std::vector<int>(w.detectRow, w.detectRow + 8), std::vector<int>({2, -1, 0, 42, 42, 42, 42, 42}));
}

// The rules of the machine mode in force, as every layer asks them: per mode
// and detection count (as the plan derives it), and per detection index from
// one below the tables to one beyond them.
struct ModeCase
{
    const char* name;
    int mode;
    int modeNext;    // chosen in the settings, not in force
    int detectNum;   // mode 3
    bool checked;    // through the range check, else the plan derived alone
    int detections;  // gDNum the plan gives
    bool twoSided;
    int lastDetection;
    std::vector<int> slotRow;  // slotOf(d), d = -1 .. 8
    std::vector<int> nameRow;  // detectNameRow(d), d = -1 .. 8
};

TEST_F(WizardParaTest, MachineModeRulesTable)
{
    // In the one-sided modes slotOf keeps d between 0 and 7, so -1 gives 0 and 8 gives 7. The
    // two-sided pattern alternates 1 and 0 with the parity of d. Each name table gives -1 outside
    // its mode's range of detections.
    const std::vector<int> ownSlots = {0, 0, 1, 2, 3, 4, 5, 6, 7, 7};
    const std::vector<int> pairSlots = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    const std::vector<int> standardNames = {-1, 263, 264, -1, -1, -1, -1, -1, -1, -1};
    const std::vector<int> sideNames = {-1, 372, 373, 374, 375, -1, -1, -1, -1, -1};
    const std::vector<int> countNames = {-1, 477, 478, 479, 480, 481, 482, 483, 484, -1};
    const ModeCase cases[] = {
        {"standard", 0, 0, 2, true, 2, false, 1, ownSlots, standardNames},
        {"standard, two-colour chosen for the next start", 0, 1, 2, false, 2, false, 1, ownSlots, standardNames},
        {"two-colour", 1, 1, 2, true, 4, true, 1, pairSlots, sideNames},
        {"turntable", 2, 2, 2, true, 4, true, 1, pairSlots, sideNames},
        {"turntable, multi-detection chosen for the next start", 2, 3, 5, false, 4, true, 1, pairSlots, sideNames},
        {"multi-detection, two", 3, 3, 2, true, 2, false, 1, ownSlots, countNames},
        {"multi-detection, five", 3, 3, 5, true, 5, false, 4, ownSlots, countNames},
        {"multi-detection, eight", 3, 3, 8, true, 8, false, 7, ownSlots, countNames},
        {"multi-detection, a count beyond eight repaired to two", 3, 3, 9, true, 2, false, 1, ownSlots, countNames},
        {"multi-detection using none", 3, 3, 0, false, 0, false, -1, ownSlots, countNames},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // -1 is a gDNum no plan gives, so a path that derived nothing fails the ASSERT below.
        gDNum = -1;
        WizardPara w;
        w.sysFun = c.mode;
        w.sysFunNext = c.modeNext;
        w.detectNum = c.detectNum;
        if (c.checked)
            w.CheckParamRange();
        else
            w.deriveDetectionPlan();
        // ASSERT, because the checks that follow read their answers from this plan.
        ASSERT_EQ(gDNum, c.detections);
        EXPECT_EQ(w.twoSided(), c.twoSided);
        // A one-sided plan ends at gDNum - 1 (five detections end at 4, none at -1), while the
        // two-sided modes end at 1 despite their four detections.
        EXPECT_EQ(w.lastDetection(), c.lastDetection);
        std::vector<int> slotRow;
        std::vector<int> nameRow;
        for (int d = -1; d <= 8; ++d) {
            slotRow.push_back(w.slotOf(d));
            nameRow.push_back(w.detectNameRow(d));
        }
        EXPECT_EQ(slotRow, c.slotRow);
        EXPECT_EQ(nameRow, c.nameRow);
    }
}

TEST_F(WizardParaTest, RoundTripPutsTheChosenModeInForceButKeepsThePlan)
{
    WizardPara w;
    w.sysFun = 0;
    w.CheckParamRange();
    ASSERT_EQ(gDNum, 2);
    w.sysFunNext = 3;
    // Reading back its own JSON puts the chosen mode in force, since "sysFun" is written from
    // sysFunNext. Reading derives no new plan, so the mode-0 plan stays.
    w.SetParamfromJson(toJson(w));
    EXPECT_EQ(w.sysFun, 3);
    EXPECT_EQ(gDNum, 2);
    EXPECT_EQ(w.detectSlots, 4);
}

TEST_F(WizardParaTest, LookupByNameReachesTopLevelKeysOnly)
{
    WizardPara w;
    w.regularTime = 15;
    w.saveImageDays = 12;
    w.isUseDiskSaveImage = 1;
    w.sysFun = 1;
    w.sysFunNext = 2;
    EXPECT_EQ(w.GetParamFromName("regularTime").toInt(), 15);
    EXPECT_EQ(w.GetParamFromName("sysFun").toInt(), 2);
    // Members kept inside nested objects are not top-level keys, so the lookup gives undefined,
    // and undefined reads 0 through toInt.
    EXPECT_TRUE(w.GetParamFromName("saveImageDays").isUndefined());
    EXPECT_TRUE(w.GetParamFromName("isUseDiskSaveImage").isUndefined());
    EXPECT_EQ(w.GetParamFromName("saveImageDays").toInt(), 0);
    // The exposure lives in the "cameras" array, so it too is no top-level key.
    EXPECT_TRUE(w.GetParamFromName("exposeTime").isUndefined());
    EXPECT_TRUE(w.GetParamFromName("no such key").isUndefined());
    const QJsonObject disk = w.GetParamFromName("diskSaveImage").toObject();
    EXPECT_EQ(disk.value("saveImageDays").toInt(), 12);
    EXPECT_EQ(disk.value("isUseDiskSaveImage").toInt(), 1);
    // Start-up reads these two members directly.
    EXPECT_EQ(w.saveImageDays, 12);
    EXPECT_EQ(w.isUseDiskSaveImage, 1);
}

// Copies the password hash, the group, the processor fields, the plan and configJson, but leaves
// gLan and gDNum alone: assignment neither applies the language nor derives a plan.
TEST_F(WizardParaTest, AssignmentCopiesEverythingButTheGlobals)
{
    WizardPara a;
    a.setPassword("2468");
    a.groupName = QString("line 3");
    a.groupIndex = 4;
    a.cpuModelName = "Intel(R) N100";
    a.cpuGeneration = 99;
    a.detectRow[5] = 6;
    a.detectSlots = 7;
    a.configJson.insert("x", 1);
    gLan = 2;
    gDNum = 5;

    WizardPara b;
    b = a;
    EXPECT_TRUE(b.checkPassword("2468"));
    EXPECT_EQ(b.passwordHash(), a.passwordHash());
    EXPECT_EQ(b.getCurGroupName(), QString("line 3"));
    EXPECT_EQ(b.groupIndex, 4);
    EXPECT_EQ(b.cpuModelName, QString("Intel(R) N100"));
    EXPECT_EQ(b.cpuGeneration, 99);
    EXPECT_EQ(b.detectRow[5], 6);
    EXPECT_EQ(b.detectSlots, 7);
    EXPECT_EQ(b.configJson.value("x").toInt(), 1);
    EXPECT_EQ(gLan, 2);
    EXPECT_EQ(gDNum, 5);
}

// Changes the `index`-th number of the value (in renumber's order) by one;
// returns how many numbers remain to be skipped.
int bumpNumber(QJsonValue& v, int index)
{
    if (v.isDouble()) {
        // All stored numbers are whole, so toInt() + 1 changes the value by exactly one.
        if (index == 0)
            v = v.toInt() + 1;
        return index - 1;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (int i = 0; i < a.size() && index >= 0; ++i) {
            QJsonValue e = a.at(i);
            index = bumpNumber(e, index);
            a[i] = e;
        }
        v = a;
    } else if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end() && index >= 0; ++it) {
            QJsonValue e = it.value();
            index = bumpNumber(e, index);
            it.value() = e;
        }
        v = o;
    }
    return index;
}

TEST_F(WizardParaTest, ComparisonSeesEachStoredNumber)
{
    QJsonObject base = toJson(WizardPara());
    // gLan is shared by both sets, so a changed language could never make them differ.
    base.remove("lanIndex");  // the language is process-wide, not the set's
    QJsonValue numbered = base;
    // renumber works on a copy and serves here only to count numbers; `base` keeps its default
    // values.
    const int count = renumber(numbered, 0);
    // 106 top-level numbers, 5 arrays, 8 cameras of 12 and the nested objects.
    ASSERT_GE(count, 290);  // 106 top-level numbers, 5 arrays, 8 cameras of 12, the nested objects

    WizardPara reference;
    reference.SetParamfromJson(base);
    WizardPara same;
    same.SetParamfromJson(base);
    EXPECT_TRUE(same == reference);
    EXPECT_FALSE(same != reference);

    for (int i = 0; i < count; ++i) {
        QJsonValue changed = base;
        bumpNumber(changed, i);
        // Each bump must actually change the text, or the inequality below would prove nothing.
        ASSERT_NE(text(changed.toObject()), text(base)) << "number " << i;
        WizardPara w;
        w.SetParamfromJson(changed.toObject());
        // Every stored number must take part in operator==, and operator!= must agree.
        EXPECT_FALSE(w == reference) << "number " << i << ": " << text(changed.toObject()).toStdString();
        EXPECT_TRUE(w != reference) << "number " << i;
    }
}

TEST_F(WizardParaTest, ComparisonSeesFieldsOutsideTheStoredForm)
{
    const struct
    {
        const char* name;
        std::function<void(WizardPara&)> change;
    } cases[] = {
        {"mode in force", [](WizardPara& w) { w.sysFun = 2; }},
        {"edited mode", [](WizardPara& w) { w.sysFunNext = 3; }},
        {"detection in use", [](WizardPara& w) { w.detectUsed[7] = 1; }},
        {"trigger input", [](WizardPara& w) { w.detectTrigInput[3] = 255; }},
        {"assignment row", [](WizardPara& w) { w.detectRow[6] = 2; }},
        {"detection slots", [](WizardPara& w) { w.detectSlots = 8; }},
        {"group name", [](WizardPara& w) { w.groupName = QString("line 2"); }},
        {"group index", [](WizardPara& w) { w.groupIndex = 0; }},
        {"group folder", [](WizardPara& w) { w.groupDir = QDir("./paraGroup"); }},
        {"device configuration", [](WizardPara& w) { w.configJson.insert("version", 2); }},
        {"processor vendor", [](WizardPara& w) { w.cpuVendor = "GenuineIntel"; }},
        {"processor model", [](WizardPara& w) { w.cpuModelName = "Intel(R) Core(TM) i5-8265U"; }},
        {"processor product line", [](WizardPara& w) { w.cpuProductLine = "Core"; }},
        {"processor series", [](WizardPara& w) { w.cpuSeries = "i5"; }},
        {"processor generation text", [](WizardPara& w) { w.cpuGenerationText = "8265U"; }},
        {"processor generation", [](WizardPara& w) { w.cpuGeneration = 8; }},
        {"password", [](WizardPara& w) { w.setPassword("2468"); }},
        {"ignored area", [](WizardPara& w) { w.ignoreArea = 1999; }},
        {"NG template flag", [](WizardPara& w) { w.isAddNGTemps[7] = 1; }},
    };
    const WizardPara reference;
    for (const auto& c : cases) {
        // Each change must break equality in both directions, and assignment must then make the
        // copy equal again.
        WizardPara w = reference;
        ASSERT_TRUE(w == reference) << c.name;
        c.change(w);
        EXPECT_FALSE(w == reference) << c.name;
        EXPECT_FALSE(reference == w) << c.name;
        WizardPara copy;
        copy = w;
        EXPECT_TRUE(copy == w) << c.name;
    }
}

// The comparison reads the hash text: setting the same password again makes
// a new salt, which counts as a change; a copied hash does not.
TEST_F(WizardParaTest, ComparisonReadsThePasswordHashText)
{
    WizardPara a;
    ASSERT_TRUE(a.setPassword("2468"));
    WizardPara b = a;
    EXPECT_TRUE(a == b);
    ASSERT_TRUE(b.setPassword("2468"));
    EXPECT_FALSE(a == b);
    ASSERT_TRUE(b.setPasswordHash(a.passwordHash()));
    EXPECT_TRUE(a == b);
    // Bytes behind the hash text's end are no part of it.
    b.password[WizardPara::kPasswordBytes - 1] = 'x';
    EXPECT_TRUE(a == b);
}

TEST_F(WizardParaTest, PasswordIsHeldAndWrittenOnlyAsItsHash)
{
    const QString hostile = "it's \"%1\"; DROP TABLE sysparam;--";
    WizardPara w;
    ASSERT_TRUE(w.setPassword(hostile));
    EXPECT_TRUE(w.checkPassword(hostile));
    EXPECT_FALSE(w.checkPassword("9173"));
    EXPECT_TRUE(PasswordHash::isHashForm(w.passwordHash()));
    EXPECT_FALSE(w.paramsJsonText().contains("DROP"));
    // Lookup by name gives the hash too, never the plain text.
    EXPECT_EQ(w.GetParamFromName("password").toString(), w.passwordHash());

    // A rejected password or a text that is no hash leaves the password as it was.
    EXPECT_FALSE(w.setPassword(QString(99, '1')));
    EXPECT_TRUE(w.checkPassword(hostile));
    EXPECT_FALSE(w.setPasswordHash("1234"));
    EXPECT_TRUE(w.checkPassword(hostile));

    // A plain text arriving through JSON is hashed on the spot.
    QJsonObject o = toJson(w);
    o.insert("password", "5555");
    w.SetParamfromJson(o);
    EXPECT_TRUE(w.checkPassword("5555"));
    EXPECT_TRUE(PasswordHash::isHashForm(w.passwordHash()));
    EXPECT_FALSE(w.paramsJsonText().contains("5555"));

    // A hash text is taken as it is.
    const QString hash = PasswordHash::make("8080");
    o.insert("password", hash);
    w.SetParamfromJson(o);
    EXPECT_EQ(w.passwordHash(), hash);
}

// An empty field or an empty typed text used to open the settings.
TEST_F(WizardParaTest, EmptyPasswordNeverOpensTheSettings)
{
    WizardPara emptied;
    std::memset(emptied.password, 0, sizeof(emptied.password));
    EXPECT_FALSE(emptied.checkPassword(""));
    EXPECT_FALSE(emptied.checkPassword("9173"));

    // Not even against a hash made of the empty text.
    WizardPara hashedEmpty;
    // A hash of the empty text is accepted as a hash but still never matches.
    ASSERT_TRUE(hashedEmpty.setPasswordHash(PasswordHash::make("")));
    EXPECT_FALSE(hashedEmpty.checkPassword(""));

    // Nor can one be set: it could never be typed again.
    WizardPara w;
    // An empty password cannot be set, so the field never holds one that could not be typed again.
    EXPECT_FALSE(w.setPassword(""));
    EXPECT_TRUE(w.checkPassword("9173"));
    EXPECT_FALSE(w.checkPassword(""));
}

}  // namespace
