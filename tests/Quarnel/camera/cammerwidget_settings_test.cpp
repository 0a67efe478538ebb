// The camera view's camera settings: the parameters it sends, from which
// parameter set, and the temperature query.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "cameramanager.h"
#include "cammersingleton.h"
#include "simcameraprotocol.h"
#include "viewtestsupport.h"

namespace {

using camtest::simCamera;

// Each per-camera array is written only at this index, so every expected value below is the
// element at index 1 of its array.
constexpr int kCamera = 1;  // the view's position in these tests

// Fixture that gives the live set (live) and the working copy (bak) different values for every
// setting, so each expectation can tell which set the view read.
class CameraSettingsTest : public camtest::ViewTest
{
protected:
    void SetUp() override
    {
        // The base setup runs before any value below is written, so these values are the ones the
        // views built later in each test read.
        camtest::ViewTest::SetUp();
        // Distinct values per set, so a test sees which set a value came from.
        for (WizardPara* p : {&live, &bak}) {
            // Live values fall in 101..109 and working-copy values in 501..509; for example gamma
            // is base + 5, so 105 from live and 505 from bak, matching the setter rows.
            const int base = p == &live ? 100 : 500;
            p->exposeTime[kCamera] = base + 1;
            p->gain[kCamera] = base + 2;
            p->contrast[kCamera] = base + 3;
            p->sharp[kCamera] = base + 4;
            p->gamma[kCamera] = base + 5;
            p->saturation[kCamera] = base + 6;
            p->threeDNoise[kCamera] = base + 7;
            p->twoDNoise[kCamera] = base + 8;
            p->speed = base + 9;
            // Colour is requested in both sets, but whether the view is in colour mode still
            // follows what the camera reports, as WhiteBalanceNeedsAColourCamera shows.
            p->isColors[kCamera] = 1;
        }
        // WDR and the two mirrors take opposite values in the two sets, so a bool argument shows
        // its source: live sends WDR true, VMirror false and HMirror true, and bak sends the
        // reverse.
        live.isAutoWDR = 1;
        live.isVMirror[kCamera] = 0;
        live.isHMirror[kCamera] = 1;
        bak.isAutoWDR = 0;
        bak.isVMirror[kCamera] = 1;
        bak.isHMirror[kCamera] = 0;
        // Another camera's element must never be read.
        live.exposeTime[0] = -1;
        // A value no setting can produce: a read of element 0 instead of element 1 would surface
        // as -1 in an expectation.
        bak.exposeTime[0] = -1;
    }

    // Configures a single simulated camera, with optional extra properties such as "color",
    // "defaults" or "temperatures", and builds its view at kCamera; the open check is non-fatal,
    // so a failing test still reports its later expectations.
    CammerWidget* makeSettingsView(const QJsonObject& more = QJsonObject())
    {
        configure(QJsonArray{simCamera("SIMVIEWSET1", more)});
        CammerWidget* view = makeView(QStringLiteral("SIMVIEWSET1"), kCamera);
        EXPECT_TRUE(view->cameraOpened);
        return view;
    }
};

// InitSetting sends one object keyed by the plug-in's names, the key "gammma" included exactly as
// spelled, with all values from live: 101..109, sysUsage 1 as true, WDR 1 as true.
TEST_F(CameraSettingsTest, InitSettingSendsTheLiveSetUnderThePluginSpellings)
{
    live.sysUsage = 1;
    CammerWidget* view = makeSettingsView();
    const QJsonObject sent = lastArgs(view, "InitSetting").at(0).toObject();
    const QJsonObject expected{{"exposetime", 101}, {"gain", 102},       {"contrast", 103},
                               {"sharp", 104},      {"gammma", 105},     {"saturation", 106},
                               {"ThreeDNoise", 107}, {"TwoDNoise", 108}, {"WDR", true},
                               {"VMirror", false},  {"HMirror", true},   {"sysUsage", true},
                               {"speed", 109}};
    EXPECT_EQ(sent, expected);
    // The two type checks pin the JSON types: WDR must arrive as a bool and speed as a number,
    // whatever the integer fields in the set are.
    EXPECT_TRUE(sent.value("WDR").isBool());
    EXPECT_TRUE(sent.value("speed").isDouble());

    // The settings screen being open does not change what InitSetting sends.
    QWidget screen;
    // Registering and showing a settings screen is what switches the setters to the working copy
    // in SetterTest; InitSetting must still send the live values.
    window->setWizardParaWidget(&screen);
    screen.show();
    // Empties the recorded calls, so lastArgs below reads only the InitSetting made by this
    // explicit call and not the ones made during construction.
    clearCalls(view);
    view->initSetting();
    EXPECT_EQ(lastArgs(view, "InitSetting").at(0).toObject(), expected);
}

// One setter case: the view method, the exact sequence of ops the camera must record, and the
// arguments of the setting op with the screen hidden (live set) and shown (working copy).
struct SetterRow
{
    const char* name;
    std::function<void(CammerWidget*)> call;
    QStringList ops;       // the calls the camera sees
    QJsonArray liveArgs;   // arguments of the setting call with the screen hidden
    QJsonArray shownArgs;  // ... and with the screen shown
};

// Prints only the name, so gtest messages for a failing row name the setter.
std::ostream& operator<<(std::ostream& os, const SetterRow& row) { return os << row.name; }

class SetterTest : public CameraSettingsTest, public ::testing::WithParamInterface<SetterRow>
{
};

// The same view is called twice, first with the screen hidden and then shown; only the visibility
// of the registered screen decides which set supplies the value.
TEST_P(SetterTest, SendsTheWorkingCopyWhileTheSettingsScreenIsShown)
{
    const SetterRow row = GetParam();
    CammerWidget* view = makeSettingsView();
    QWidget screen;
    window->setWizardParaWidget(&screen);
    // Three-op rows wrap the setting between CameraStop and CameraStart, so its arguments are at
    // index 1; for wdr that is "SetWDR". Other rows have one op.
    const QString settingOp = row.ops.size() == 3 ? row.ops.at(1) : row.ops.first();

    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "screen shown" : "screen hidden");
        screen.setVisible(shown);
        // Cleared before each pass, so the ops of the hidden pass cannot leak into the check of
        // the shown pass.
        clearCalls(view);
        row.call(view);
        EXPECT_EQ(ops(view), row.ops);
        EXPECT_EQ(lastArgs(view, settingOp), shown ? row.shownArgs : row.liveArgs);
    }
}

// Saturation and both noise settings go through SetParams with a numeric code first and the value
// as a double, e.g. {11, 106.0}; bool rows follow the opposite flags set up above, speed sends 109
// in both passes, and white balance sends SetOnceWB with no arguments, so both lists are empty.
INSTANTIATE_TEST_SUITE_P(
    Setters, SetterTest,
    ::testing::Values(
        SetterRow{"exposeTime", &CammerWidget::SetExposeTime, {"SetExposeTime"}, {101}, {501}},
        SetterRow{"gain", &CammerWidget::SetAdjustPlus, {"SetAdjustPlus"}, {102}, {502}},
        SetterRow{"contrast", &CammerWidget::SetContrast, {"SetContrast"}, {103}, {503}},
        SetterRow{"sharp", &CammerWidget::SetSharp, {"SetSharp"}, {104}, {504}},
        SetterRow{"gamma", &CammerWidget::SetGamma, {"SetGamma"}, {105}, {505}},
        SetterRow{"saturation", &CammerWidget::SetSaturation, {"SetParams"}, {11, 106.0}, {11, 506.0}},
        SetterRow{"threeDNoise", &CammerWidget::Set3DNoise, {"SetParams"}, {9, 107.0}, {9, 507.0}},
        SetterRow{"twoDNoise", &CammerWidget::Set2DNoise, {"SetParams"}, {10, 108.0}, {10, 508.0}},
        SetterRow{"wdr", &CammerWidget::SetWDR, {"CameraStop", "SetWDR", "CameraStart"}, {true}, {false}},
        SetterRow{"hMirror", &CammerWidget::SetHMirror, {"CameraStop", "SetHMirror", "CameraStart"}, {true}, {false}},
        SetterRow{"vMirror", &CammerWidget::SetVMirror, {"CameraStop", "SetVMirror", "CameraStart"}, {false}, {true}},
        // Speed always follows the live set.
        SetterRow{"speed", &CammerWidget::SetSpeed, {"CameraStop", "CameraSetSpeed", "CameraStart"}, {109}, {109}},
        SetterRow{"whiteBalance", &CammerWidget::SetWB, {"SetOnceWB"}, {}, {}}),
    [](const ::testing::TestParamInfo<SetterRow>& info) { return std::string(info.param.name); });

// Every setter is called on a view whose camera was closed and on one whose camera is disabled in
// the live set; neither may produce a single camera call.
TEST_F(CameraSettingsTest, SettersLeaveADisabledOrClosedCameraAlone)
{
    const std::function<void(CammerWidget*)> setters[] = {
        &CammerWidget::SetExposeTime, &CammerWidget::SetAdjustPlus, &CammerWidget::SetSharp,
        &CammerWidget::SetContrast,   &CammerWidget::SetGamma,      &CammerWidget::SetSaturation,
        &CammerWidget::Set3DNoise,    &CammerWidget::Set2DNoise,    &CammerWidget::SetWDR,
        &CammerWidget::SetHMirror,    &CammerWidget::SetVMirror,    &CammerWidget::SetSpeed,
        &CammerWidget::SetWB};

    CammerWidget* closed = makeSettingsView();
    closed->CameraClose();
    // Set only after the first view exists, so the closed view was built enabled and differs from
    // the disabled one only by CameraClose.
    live.isCameraEnable[kCamera] = 0;
    CammerWidget* disabled = makeSettingsView();
    for (CammerWidget* view : {closed, disabled}) {
        clearCalls(view);
        for (const auto& set : setters)
            set(view);
        // On failure the message lists the ops that did get through.
        EXPECT_TRUE(ops(view).isEmpty()) << ops(view).join(",").toStdString();
    }
}

TEST_F(CameraSettingsTest, WhiteBalanceNeedsAColourCamera)
{
    // The camera reports no colour although both sets request it; the ASSERT makes sure the view
    // took its colour mode from the camera before SetWB is checked.
    CammerWidget* view = makeSettingsView({{"color", false}});
    ASSERT_FALSE(view->channel().colorMode);
    clearCalls(view);
    view->SetWB();
    EXPECT_TRUE(ops(view).isEmpty());
}

TEST_F(CameraSettingsTest, RestoreDefaultsWritesTheCameraValuesIntoTheWorkingCopy)
{
    // sysUsage differs between the sets (live 0, bak 1), so the sent sysUsage 1 can only have come
    // from the working copy.
    live.sysUsage = 0;
    bak.sysUsage = 1;
    // bak.isAutoWDR 1 is what gets sent; the camera's default isWDR 0 then overwrites bak
    // afterwards.
    bak.isAutoWDR = 1;
    // The camera has defaults for some members; "sharp" is not a whole number.
    CammerWidget* view = makeSettingsView(
        {{"defaults", QJsonObject{{"exposeTime", 77}, {"gamma", 88}, {"isWDR", 0}, {"sharp", 2.5}, {"speed", 4}}}});
    // With the call list emptied, the single RestoreDefaultSettings op below proves no other op is
    // issued on the way.
    clearCalls(view);
    view->RestoreDefaultSettings();

    EXPECT_EQ(ops(view), QStringList{"RestoreDefaultSettings"});
    const QJsonArray args = lastArgs(view, "RestoreDefaultSettings");
    // What the camera received: working-copy values, three live ones, ints only.
    const QJsonObject expectedSent{{"exposeTime", 501}, {"adjustPlus", 502}, {"sharp", 504},
                                   {"contrast", 503},   {"gamma", 505},      {"saturation", 106},
                                   {"ThreeDNoise", 107}, {"speed", 509},     {"TwoDNoise", 108},
                                   {"isHMirror", 0},    {"isVMirror", 1},    {"sysUsage", 1},
                                   {"isWDR", 1}};
    // The keys differ from InitSetting ("adjustPlus", "isWDR", "isHMirror"), the values are ints,
    // and saturation, ThreeDNoise and TwoDNoise are 106, 107 and 108 from live while all others
    // come from bak.
    EXPECT_EQ(args.at(0).toObject(), expectedSent);
    // The second argument is the view's position, kCamera.
    EXPECT_EQ(args.at(1).toInt(), kCamera);

    // After the call bak holds the camera's defaults for the keys it has (exposeTime 77, gamma 88,
    // isWDR 0, speed 4) and its own values for the rest.
    EXPECT_EQ(bak.exposeTime[kCamera], 77);
    EXPECT_EQ(bak.gamma[kCamera], 88);
    EXPECT_EQ(bak.isAutoWDR, 0);
    EXPECT_EQ(bak.speed, 4);
    EXPECT_EQ(bak.sharp[kCamera], 0);  // not a whole number: read as 0
    // Members without a camera default keep bak's values, except the three live ones checked next,
    // which now hold the live values 106, 107 and 108.
    EXPECT_EQ(bak.gain[kCamera], 502);
    EXPECT_EQ(bak.contrast[kCamera], 503);
    EXPECT_EQ(bak.saturation[kCamera], 106);
    EXPECT_EQ(bak.threeDNoise[kCamera], 107);
    EXPECT_EQ(bak.twoDNoise[kCamera], 108);
    EXPECT_EQ(bak.isVMirror[kCamera], 1);
    EXPECT_EQ(bak.sysUsage, 1);
    EXPECT_EQ(live.exposeTime[kCamera], 101);  // the live set is untouched
    // Element 0 is still -1, so only the kCamera element of each array was written.
    EXPECT_EQ(bak.exposeTime[0], -1);
}

// The camera's defaults hold none of the known keys: bak keeps every value except saturation and
// the two noise settings, which become the live 106, 107 and 108.
TEST_F(CameraSettingsTest, CameraWithoutDefaultsLeavesTheWorkingCopyExceptTheThreeLiveValues)
{
    CammerWidget* view = makeSettingsView({{"defaults", QJsonObject{{"unrelated", 1}}}});
    // A copy taken before the call, for comparing each member afterwards.
    const WizardPara before = bak;
    view->RestoreDefaultSettings();
    EXPECT_EQ(bak.exposeTime[kCamera], before.exposeTime[kCamera]);
    EXPECT_EQ(bak.gain[kCamera], before.gain[kCamera]);
    EXPECT_EQ(bak.speed, before.speed);
    EXPECT_EQ(bak.isHMirror[kCamera], before.isHMirror[kCamera]);
    EXPECT_EQ(bak.saturation[kCamera], 106);
    EXPECT_EQ(bak.threeDNoise[kCamera], 107);
    EXPECT_EQ(bak.twoDNoise[kCamera], 108);
}

// IRCameraUpdateROI sends SetParams with SET_PARAM_ROI_RULES and an object holding the live
// singleton's ROIs and the full-frame scales as showAW and showAH.
TEST_F(CameraSettingsTest, RoiRulesCarryEveryLiveRoiAndBothScales)
{
    CammerWidget* view = makeSettingsView();
    QJsonArray rois;
    rois.append(QJsonObject{{"detect_index", 1},
                            {"roi_index", 0},
                            {"roi_type", CammerSingleton::GetRoitypeFromIndex(CammerSingleton::kRoiRect)},
                            {"func_index", 11},
                            {"roi_infos", QJsonArray{300, 200, 600, 500}},
                            {"func_params", QJsonArray{1, 2, 3, 4}}});
    // The ROI is stored through the live singleton; its rect is given as four numbers under
    // roi_infos.
    view->channel().pSingleton->SetAllROIs(rois);
    clearCalls(view);
    view->IRCameraUpdateROI();

    const QJsonArray args = lastArgs(view, "SetParams");
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args.at(0).toInt(), int(SET_PARAM_ROI_RULES));
    const QJsonObject rules = args.at(1).toObject();
    QJsonArray expectedRois;
    // The expected array is read back from the singleton rather than taken from rois, so the check
    // compares against what the singleton returns.
    view->channel().pSingleton->GetAllROIs(expectedRois);
    ASSERT_EQ(expectedRois.size(), 1);
    EXPECT_EQ(rules.value("roiInfos").toArray(), expectedRois);
    EXPECT_DOUBLE_EQ(rules.value("showAW").toDouble(), double(view->channel().fullScaleX));
    EXPECT_DOUBLE_EQ(rules.value("showAH").toDouble(), double(view->channel().fullScaleY));
    // The working copy is not sent.
    view->channel().pSingletonBak->SetAllROIs(QJsonArray{rois.at(0), rois.at(0)});
    // Two ROIs now sit in the working-copy singleton, yet only one is sent: roiInfos comes from
    // pSingleton alone.
    view->IRCameraUpdateROI();
    EXPECT_EQ(lastArgs(view, "SetParams").at(1).toObject().value("roiInfos").toArray().size(), 1);
}

TEST_F(CameraSettingsTest, TemperaturesComeFromTheCameraAndMissingOnesStayEmpty)
{
    // Temperatures are keyed by detection, then by function number, both as strings: (0, 1) gives
    // 35 and (2, 0) gives -5.
    CammerWidget* view = makeSettingsView(
        {{"temperatures", QJsonObject{{"0", QJsonObject{{"1", 35}}}, {"2", QJsonObject{{"0", -5}}}}}});
    clearCalls(view);
    EXPECT_EQ(view->IRCameraGetTemperature(0, 1), std::optional<int>(35));
    EXPECT_EQ(view->IRCameraGetTemperature(2, 0), std::optional<int>(-5));
    // Detection "0" holds only function "1", so (0, 0) is missing; (7, 99) has neither key. Both
    // give nullopt.
    EXPECT_EQ(view->IRCameraGetTemperature(0, 0), std::nullopt);
    EXPECT_EQ(view->IRCameraGetTemperature(7, 99), std::nullopt);
    // The query for (7, 99) went out as GetParams with GET_PARAM_TEMPERATURE and an object naming
    // detect and funcNO.
    EXPECT_EQ(lastArgs(view, "GetParams"),
              (QJsonArray{int(GET_PARAM_TEMPERATURE), QJsonObject{{"detect", 7}, {"funcNO", 99}}}));

    // A lost camera measures nothing and is not asked.
    view->SlotLoss();
    // Once SlotLoss has run the camera counts as lost, so the query returns nullopt without
    // sending GetParams.
    clearCalls(view);
    EXPECT_EQ(view->IRCameraGetTemperature(0, 1), std::nullopt);
    EXPECT_FALSE(ops(view).contains("GetParams"));
}

TEST_F(CameraSettingsTest, DisabledCameraHasNoTemperature)
{
    // Disabled in the live set before the view is built: the camera holds a value, yet no call at
    // all is made and the answer is nullopt.
    live.isCameraEnable[kCamera] = 0;
    CammerWidget* view = makeSettingsView({{"temperatures", QJsonObject{{"0", QJsonObject{{"0", 35}}}}}});
    clearCalls(view);
    EXPECT_EQ(view->IRCameraGetTemperature(0, 0), std::nullopt);
    EXPECT_TRUE(ops(view).isEmpty());
}

// A camera plug-in that answers the temperature query with a set value and
// notes what output it was given.
class AnsweringCamera : public CameraInterface
{
public:
    // State held through a shared_ptr by the root plug-in and by every camera CreateNewCamera
    // makes from it, so the test reads one answer and one set of counts whichever instance the
    // view queries.
    struct Shared
    {
        // Written into the caller's output on each temperature query; an invalid QVariant leaves
        // the output untouched.
        QVariant answer;
        int queries = 0;
        // Starts true and stays true only while every query arrived with an invalid output, i.e.
        // the view did not fill it beforehand.
        bool outputWasInvalid = true;
    };

    explicit AnsweringCamera(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}

    bool CameraOpen() override { return true; }
    void CameraClose() override {}
    bool CameraStart() override { return true; }
    void CameraStop() override {}
    void CameraLost() override {}
    bool CameraRestart() override { return true; }
    QJsonObject setOnceExposeTime(bool) override { return {}; }
    void InitSetting(QJsonObject) override {}
    void SetExposeTime(int) override {}
    void SetAdjustPlus(int) override {}
    void SetSharp(int) override {}
    void SetContrast(int) override {}
    void SetGamma(int) override {}
    void SetWB(bool) override {}
    void SetWDR(bool) override {}
    void GetExposeTimeRange(int& a, int& b) override { a = b = 0; }
    void GetAdjustPlusRange(int& a, int& b) override { a = b = 0; }
    void GetSharpRange(int& a, int& b) override { a = b = 0; }
    void GetContrastRange(int& a, int& b) override { a = b = 0; }
    void GetGammaRange(int& a, int& b) override { a = b = 0; }
    void GetSaturationRange(int& a, int& b) override { a = b = 0; }
    void SetHMirror(bool) override {}
    void SetVMirror(bool) override {}
    void SetOnceWB() override {}
    void SetAutoExposeTime(bool) override {}
    void SetColor(bool) override {}
    bool GetColor() override { return false; }
    void CameraSetSpeed(int) override {}
    void SetParams(QVariant, INTERFACE_SET_PARAMS) override {}
    void GetParams(QVariant, QVariant& out, INTERFACE_GET_PARAMS kind) override
    {
        // Other queries are neither counted nor answered.
        if (kind != GET_PARAM_TEMPERATURE)
            return;
        ++_shared->queries;
        // Once a query arrives with a valid output, the flag stays false for the rest of the test.
        _shared->outputWasInvalid = _shared->outputWasInvalid && !out.isValid();
        if (_shared->answer.isValid())
            out = _shared->answer;
    }
    bool CheckFPS(int& frames) override
    {
        frames = 0;
        return false;
    }
    void CameraChangeTrig(bool) override {}
    void CameraChangeTrig(CAMERA_TRIG_MODE) override {}
    void SoftWareTrig() override {}
    void GetImageResolution(int& w, int& h) override
    {
        // A fixed 16x8 frame keeps the view's buffers small for this test.
        w = 16;
        h = 8;
    }
    QString GetIID() override { return QStringLiteral("com.vensk.quarnel.camerainterface.Answering"); }
    QString GetSN() override { return QString(); }
    bool GetImage(unsigned char*) override { return false; }
    void RestoreDefaultSettings(QJsonObject&, int) override {}
    QVector<cameraInfo> FindCameras() override { return {}; }
    int FindCamerasCount(bool) override { return 0; }
    // Each created camera shares the same Shared object, so the counts do not depend on which
    // instance the view talks to.
    CameraInterface* CreateNewCamera(_cameraInfo) override { return new AnsweringCamera(_shared); }
    int GetCameraType() override { return 2; }
    bool IsCameraConnect() override { return true; }
    cameraInfo getCameraInfo() override { return camInfo; }

private:
    std::shared_ptr<Shared> _shared;
};

struct AnswerRow
{
    const char* name;
    QVariant answer;
    std::optional<int> expected;
};

std::ostream& operator<<(std::ostream& os, const AnswerRow& row) { return os << row.name; }

class TemperatureAnswerTest : public CameraSettingsTest, public ::testing::WithParamInterface<AnswerRow>
{
};

// Only integer QVariant types holding a value in int range count as a measurement; each row makes
// exactly one query, and the view hands the camera an invalid output.
TEST_P(TemperatureAnswerTest, OnlyAWholeNumberInIntRangeIsAMeasurement)
{
    const AnswerRow row = GetParam();
    auto shared = std::make_shared<AnsweringCamera::Shared>();
    shared->answer = row.answer;
    AnsweringCamera root(shared);
    // Listed among the manager's plug-ins only while the view is built, and removed right after,
    // so the manager is left holding no pointer to this stack object once the test ends.
    manager->plugins.append(&root);
    auto* view = new CammerWidget(window, 0,
                                  camtest::record("ANSWER0001", "IRCamera", root.GetIID()));
    manager->plugins.removeAll(&root);
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_EQ(view->IRCameraGetTemperature(0, 0), row.expected);
    EXPECT_EQ(shared->queries, 1);
    EXPECT_TRUE(shared->outputWasInvalid);
}

// qlonglong 1 << 40 is 1099511627776, above INT_MAX 2147483647, so it gives nullopt, while
// qlonglong 300 gives 300; 35.0 is whole but is a double, so the type rules it out, and text "35"
// and true are rejected the same way.
INSTANTIATE_TEST_SUITE_P(
    Answers, TemperatureAnswerTest,
    ::testing::Values(AnswerRow{"int", QVariant(41), 41},
                      AnswerRow{"negativeInt", QVariant(-20), -20},
                      AnswerRow{"zeroIsAValue", QVariant(0), 0},
                      AnswerRow{"longLongInRange", QVariant(qlonglong(300)), 300},
                      AnswerRow{"longLongOutOfRange", QVariant(qlonglong(1) << 40), std::nullopt},
                      AnswerRow{"unsignedInRange", QVariant(uint(12)), 12},
                      AnswerRow{"double", QVariant(35.5), std::nullopt},
                      AnswerRow{"wholeDouble", QVariant(35.0), std::nullopt},
                      AnswerRow{"text", QVariant(QStringLiteral("35")), std::nullopt},
                      AnswerRow{"bool", QVariant(true), std::nullopt},
                      AnswerRow{"leftUnanswered", QVariant(), std::nullopt}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

}  // namespace
