// Irvanta through the camera manager: discovery with the station's login,
// opening, starting and stopping, loss, restart and the SDK's events.
#include <QtCore/QCoreApplication>
#include <QtCore/QPluginLoader>
#include <QtCore/QSize>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "irvantatest.h"
#include "stationsettings.h"

namespace irvtest {
namespace {

using thermal_sdk_sim::Delivery;

// Renders each record as "seq serial remark address" and keeps the records' order, so one
// EXPECT_EQ on the list checks the numbering, the channel remarks and the order together.
QStringList describe(const QVector<cameraInfo>& records)
{
    QStringList out;
    for (const cameraInfo& r : records)
        out << QStringLiteral("%1 %2 %3 %4").arg(r.seq).arg(QString::fromUtf8(r.sn), r.remark, QString::fromUtf8(r.ip));
    return out;
}

using DiscoveryTest = IrvantaTest;

TEST_F(DiscoveryTest, ProbesEachSubnetOnceAndListsBothChannels)
{
    // 10.0.5.7 and 10.9.5.8 lead to the same camera address; "fe80::1" is no
    // IPv4 address; 192.168.3.64 answers with the serial 192.168.1.64 has
    // (one device reached through two addresses).
    simulateDevices({device("192.168.1.64", "IRV-A-0001"),
                     device("192.168.5.64", "IRV-B-0002", QJsonArray{visibleChannel(), thermalChannel()}),
                     device("192.168.3.64", "IRV-A-0001")},
                    {"192.168.1.20", "10.0.5.7", "10.9.5.8", "fe80::1", "172.16.3.9"});

    const QVector<cameraInfo> records = discover();
    // The two-channel device gives two records with consecutive seq numbers: the thermal
    // "IRCamera" first and the visible "RGBCamera" second, although the device lists its visible
    // channel first.
    EXPECT_EQ(describe(records), (QStringList{"0 IRV-A-0001 IRCamera 192.168.1.64",
                                              "1 IRV-B-0002 IRCamera 192.168.5.64",
                                              "2 IRV-B-0002 RGBCamera 192.168.5.64"}));
    for (const cameraInfo& r : records) {
        EXPECT_EQ(r.iid, QLatin1String(kIid));
        // Discovery fills in neither index, which stays at -1, nor extra.
        EXPECT_EQ(r.index, -1);
        EXPECT_TRUE(r.extra.isEmpty());
        // Each serial here is ten characters long. This checks that every byte of the fixed-size
        // sn array after the text is zero.
        EXPECT_TRUE(std::all_of(r.sn + 10, r.sn + cameraInfo::kSnSize, [](char c) { return c == 0; }));
    }
    EXPECT_EQ(countCalls("NET_DVR_Login_V40", "192.168.5.64"), 1);
    // Three logins are matched by three logouts, so discovery closes each session it opened.
    EXPECT_EQ(countCalls("NET_DVR_Login_V40"), 3);
    EXPECT_EQ(countCalls("NET_DVR_Logout"), 3);
    EXPECT_EQ(countCalls("NET_DVR_SetValidIP"), 5);
    // Having found cameras, discovery does not clean up the SDK, unlike the empty discovery in the
    // next test.
    EXPECT_EQ(countCalls("NET_DVR_Cleanup"), 0);
    // Every discovery session ended.
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64") + thermal_sdk_sim::liveLogins("192.168.5.64"), 0);
}

TEST_F(DiscoveryTest, FindingNothingCleansUpTheSdk)
{
    simulateDevices({}, {"192.168.8.20"});
    EXPECT_TRUE(discover().isEmpty());
    EXPECT_EQ(countCalls("NET_DVR_Login_V40", "192.168.8.64"), 1);
    EXPECT_EQ(countCalls("NET_DVR_Cleanup"), 1);
    EXPECT_FALSE(thermal_sdk_sim::isInitialised());
    ASSERT_FALSE(manager->plugins.isEmpty());
    // The plug-in is picked out of the manager's list by its IID. Its count and type queries still
    // answer 3 and 2 after the cleanup.
    for (CameraInterface* plugin : manager->plugins)
        if (plugin->GetIID() == QLatin1String(kIid)) {
            EXPECT_EQ(plugin->FindCamerasCount(true), 3);
            EXPECT_EQ(plugin->GetCameraType(), 2);
        }
}

TEST_F(DiscoveryTest, LocalAddressesUnavailableGiveNoCameras)
{
    // The simulated local-address lookup fails. Although a device exists, no login is tried, and
    // the failure is only logged.
    simulate(QJsonObject{{"localAddressFailure", true}, {"devices", QJsonArray{device("192.168.1.64", "IRV-1")}}});
    LogCapture log;
    EXPECT_TRUE(discover().isEmpty());
    EXPECT_EQ(countCalls("NET_DVR_Login_V40"), 0);
    EXPECT_TRUE(log.contains("NET_DVR_GetLocalIP failed"));
}

// The password is taken from StationSettings. A value the device does not accept makes it refuse
// with error code 1, and nothing is listed.
TEST_F(DiscoveryTest, TheStationsLoginIsUsedAndNeverLogged)
{
    // The device takes only its own password; the station's setting is wrong.
    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kThermalPassword), QStringLiteral("Qz-7731-pw")));
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    LogCapture log;
    EXPECT_TRUE(discover().isEmpty());
    EXPECT_TRUE(log.contains("Login DVR failed ..., error code:1"));

    // With the right password it is found; neither password reaches a log.
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kThermalPassword), QStringLiteral("wxyz9876")));
    // The manager is reset before discovering again, as each row of
    // ResolutionComesFromTheStreamCode also does.
    manager.reset();
    ASSERT_EQ(discover().size(), 1);
    // Opening logs in to the device as well, so the scan below covers discovery and opening alike.
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1");
    ASSERT_TRUE(cam);
    // Every captured line, from the failed attempt and the successful one, is checked for either
    // password.
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains("Qz-7731-pw")) << line.toStdString();
        EXPECT_FALSE(line.contains("wxyz9876")) << line.toStdString();
    }
}

// A plug-in that never got the login probes nothing (a process of its own:
// the plug-in's root object lives as long as the process).
QN_TEST_CHILD(irvanta_without_login)
{
    // The child has its own process and application object, so the plug-in loaded here shares no
    // settings or manager with the parent.
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // The plug-in's path is the first argument the parent passes through runChild.
    QPluginLoader loader(args.value(0));
    auto* plugin = qobject_cast<CameraInterface*>(loader.instance());
    // Exit code 2 separates a plug-in that failed to load from a run that printed its result. The
    // parent expects 0 and shows the output otherwise.
    if (!plugin) {
        std::printf("no plug-in: %s\n", qPrintable(loader.errorString()));
        return 2;
    }
    const int records = plugin->FindCameras().size();
    // The camera is made from a default cameraInfo, so no discovered device stands behind the open
    // either.
    std::unique_ptr<CameraInterface> camera(plugin->CreateNewCamera(cameraInfo()));
    const bool opened = camera->CameraOpen();
    // The parent searches for this exact line, so its wording and the 0/1 form of opened must stay
    // as they are.
    std::printf("records %d opened %d sdk calls %d\n", records, opened ? 1 : 0,
                int(thermal_sdk_sim::calls().size()));
    return 0;
}

// The parent simulates a reachable device, so a child that probed would find one. The child must
// still report no records, no open and not a single SDK call.
TEST_F(DiscoveryTest, WithoutTheLoginNothingIsProbed)
{
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    const qntest::ChildResult child =
        qntest::runChild(QStringLiteral("irvanta_without_login"),
                         {qntest::buildDir() + QStringLiteral("/Plugins/Cameras/libIrvanta.so")}, programDir.path());
    // A child that did not finish fails here, before its exit code is looked at.
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("records 0 opened 0 sdk calls 0")) << child.output.toStdString();
}

using OpenTest = IrvantaTest;

// Each row opens a fresh camera whose thermal channel reports a different stream code. Codes 76,
// 98 and 1 map to their sizes. Code 1000, which only the 32-bit field can hold, and code 50 are
// missing from the table, so both fall back to 1920 x 1080.
TEST_F(OpenTest, ResolutionComesFromTheStreamCode)
{
    struct Case
    {
        const char* row;
        int code;
        int width;
        int height;
    } cases[] = {
        {"code 76", 76, 640, 512},
        {"code 98", 98, 2688, 1520},
        {"code 1 (byte field)", 1, 352, 288},
        {"code 1000 from the 32-bit field, not in the table", 1000, 1920, 1080},
        {"code 50 not in the table", 50, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Each row simulates its device anew, and the manager is reset so that the discovery sees
        // that row's code.
        simulateDevices({device("192.168.1.64", "IRV-1", QJsonArray{thermalChannel(c.code)})}, {"192.168.1.20"});
        manager.reset();
        discover();
        // The camera is opened in grey (colour false) and not started, which the GetColor check
        // below confirms.
        std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal, false);
        ASSERT_TRUE(cam);
        int w = 0, h = 0;
        cam->GetImageResolution(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_TRUE(cam->IsCameraConnect());
        EXPECT_FALSE(cam->GetColor());
    }
}

TEST_F(OpenTest, ChannelsOfATwoChannelDevice)
{
    // There are two devices behind two local addresses: one with two channels and one with a
    // single channel.
    simulateDevices({device("192.168.5.64", "IRV-2", QJsonArray{visibleChannel(), thermalChannel()}),
                     device("192.168.6.64", "IRV-3")},
                    {"10.0.5.7", "10.0.6.7"});
    discover();
    std::unique_ptr<CameraInterface> visible = openCamera("IRV-2", kVisible);
    std::unique_ptr<CameraInterface> thermal = openCamera("IRV-2", kThermal);
    std::unique_ptr<CameraInterface> single = openCamera("IRV-3", kThermal);
    ASSERT_TRUE(visible && thermal && single);

    // The gain's upper bound depends on the channel kind: 100 on visible and 2 on thermal. The
    // lower bound is not checked.
    int lo = -1, hi = -1;
    visible->GetAdjustPlusRange(lo, hi);
    EXPECT_EQ(hi, 100);
    thermal->GetAdjustPlusRange(lo, hi);
    EXPECT_EQ(hi, 2);
    int w = 0, h = 0;
    visible->GetImageResolution(w, h);
    EXPECT_EQ(QSize(w, h), QSize(2688, 1520));
    thermal->GetImageResolution(w, h);
    EXPECT_EQ(QSize(w, h), QSize(640, 512));

    // The camera parameters are written on each camera's own channel; only
    // the thermal channels get the thermometry configuration.
    const auto channels = [](const std::string& address, std::uint32_t command) {
        std::vector<int> out;
        for (const auto& wr : writesOf(address, command))
            out.push_back(wr.channel);
        return out;
    };
    // On the two-channel device, 3369 is written once per opened camera: channel 1 for visible and
    // channel 2 for thermal. 6766 and 3622 go only to thermal channel 2. The single-channel device
    // gets all of them on channel 1.
    EXPECT_EQ(channels("192.168.5.64", 3369), (std::vector<int>{1, 2}));
    EXPECT_EQ(channels("192.168.5.64", 6766), std::vector<int>{2});
    EXPECT_EQ(channels("192.168.5.64", 3622), std::vector<int>{2});
    EXPECT_EQ(channels("192.168.6.64", 3369), std::vector<int>{1});
    EXPECT_EQ(channels("192.168.6.64", 6766), std::vector<int>{1});
    EXPECT_EQ(channels("192.168.6.64", 1003), std::vector<int>{1});

    // The serial comes from the device, and the remark tells which channel this camera was made
    // for.
    EXPECT_EQ(visible->GetSN(), QStringLiteral("IRV-2"));
    EXPECT_EQ(visible->getCameraInfo().remark, QStringLiteral("RGBCamera"));
    EXPECT_EQ(visible->GetIID(), QLatin1String(kIid));
}

// A call as "function [address] [command] [chN]"; the channel of the
// standard-config, stream and subscription calls is the one in their condition.
std::string describeCall(const thermal_sdk_sim::CallRecord& c)
{
    // Example: a GetDVRConfig call with command 3368 on channel 2 reads "NET_DVR_GetDVRConfig 3368
    // ch2". A zero command or channel is left out, so NET_DVR_Init appears bare. Only the login
    // carries its text, the address.
    std::string s = c.function;
    if (c.function == "NET_DVR_Login_V40")
        s += " " + c.text;
    if (c.command)
        s += " " + std::to_string(c.command);
    if (c.channel)
        s += " ch" + std::to_string(c.channel);
    return s;
}

// One expected open. name becomes the test's name, serial and remark pick the camera, and calls is
// the exact described sequence.
struct OpenOrderRow
{
    const char* name;
    const char* serial;
    const char* remark;
    std::vector<std::string> calls;
};

class OpenOrderTest : public IrvantaTest, public ::testing::WithParamInterface<OpenOrderRow>
{
};

// camera() creates the camera without opening it, and the records are cleared after discovery, so
// only CameraOpen's own calls are compared.
TEST_P(OpenOrderTest, CallsTheSdkInTheOpeningOrder)
{
    const OpenOrderRow& row = GetParam();
    simulateDevices({device("192.168.5.64", "IRV-2", QJsonArray{visibleChannel(), thermalChannel()}),
                     device("192.168.6.64", "IRV-3")},
                    {"10.0.5.7", "10.0.6.7"});
    discover();
    std::unique_ptr<CameraInterface> cam = camera(QString::fromLatin1(row.serial), QString::fromLatin1(row.remark));
    ASSERT_TRUE(cam);
    thermal_sdk_sim::clearRecords();
    ASSERT_TRUE(cam->CameraOpen());

    const std::vector<thermal_sdk_sim::CallRecord> calls = thermal_sdk_sim::calls();
    std::vector<std::string> described;
    for (const auto& c : calls)
        described.push_back(describeCall(c));
    // The SDK is set up again first: a discovery that found nothing cleaned it up.
    EXPECT_EQ(described, row.calls);
    // Every call succeeded, and every device call after the login uses its id.
    ASSERT_GE(calls.size(), 2u);
    // calls[1] is the login. From index 2 on, every call must carry its user id, except the
    // exception-callback registration, which this check skips.
    const int login = calls[1].userId;
    EXPECT_GE(login, 0);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].ok) << described[i];
        if (i > 1 && calls[i].function != "NET_DVR_SetExceptionCallBack_V30") {
            EXPECT_EQ(calls[i].userId, login) << described[i];
        }
    }
}

// The two thermal rows differ only in channel: ch1 on the single-channel device, ch2 on the
// two-channel one. The visible row stops after GetDeviceConfig 3216, without the last four
// configuration pairs.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenOrderTest,
    ::testing::Values(
        OpenOrderRow{"SingleChannelThermal", "IRV-3", kThermal,
                     {"NET_DVR_Init", "NET_DVR_Login_V40 192.168.6.64", "NET_DVR_GetDVRConfig 100 ch1",
                      "NET_DVR_GetDeviceAbility 1", "NET_DVR_GetDVRConfig 3368 ch1", "NET_DVR_SetDVRConfig 3369 ch1",
                      "NET_DVR_SetExceptionCallBack_V30", "NET_DVR_GetDeviceConfig 3216 ch1",
                      "NET_DVR_SetSTDConfig 6766 ch1", "NET_DVR_GetSTDConfig 3621 ch1", "NET_DVR_SetSTDConfig 3622 ch1",
                      "NET_DVR_GetDVRConfig 3305 ch1", "NET_DVR_SetDVRConfig 3306 ch1",
                      "NET_DVR_GetDVRConfig 1002 ch1", "NET_DVR_SetDVRConfig 1003 ch1"}},
        OpenOrderRow{"ThermalChannelOfATwoChannelDevice", "IRV-2", kThermal,
                     {"NET_DVR_Init", "NET_DVR_Login_V40 192.168.5.64", "NET_DVR_GetDVRConfig 100 ch1",
                      "NET_DVR_GetDeviceAbility 1", "NET_DVR_GetDVRConfig 3368 ch2", "NET_DVR_SetDVRConfig 3369 ch2",
                      "NET_DVR_SetExceptionCallBack_V30", "NET_DVR_GetDeviceConfig 3216 ch2",
                      "NET_DVR_SetSTDConfig 6766 ch2", "NET_DVR_GetSTDConfig 3621 ch2", "NET_DVR_SetSTDConfig 3622 ch2",
                      "NET_DVR_GetDVRConfig 3305 ch2", "NET_DVR_SetDVRConfig 3306 ch2",
                      "NET_DVR_GetDVRConfig 1002 ch2", "NET_DVR_SetDVRConfig 1003 ch2"}},
        OpenOrderRow{"VisibleChannelWritesNoThermalConfiguration", "IRV-2", kVisible,
                     {"NET_DVR_Init", "NET_DVR_Login_V40 192.168.5.64", "NET_DVR_GetDVRConfig 100 ch1",
                      "NET_DVR_GetDeviceAbility 1", "NET_DVR_GetDVRConfig 3368 ch1", "NET_DVR_SetDVRConfig 3369 ch1",
                      "NET_DVR_SetExceptionCallBack_V30", "NET_DVR_GetDeviceConfig 3216 ch1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The camera is opened but not started, and the records are cleared, so only CameraStart and the
// work the stream header triggers are seen.
TEST_F(OpenTest, StartPlaysTheStreamThenSubscribesAndTheHeaderOpensThePlayerInOrder)
{
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1");
    ASSERT_TRUE(cam);
    thermal_sdk_sim::clearRecords();
    ASSERT_TRUE(cam->CameraStart());
    thermal_sdk_sim::flush();  // the stream header, sent when the stream starts

    // The player is set up on the SDK's thread, beside the subscription.
    std::vector<std::string> sdk;
    std::vector<std::string> player;
    std::vector<int> ports;
    for (const auto& c : thermal_sdk_sim::calls()) {
        EXPECT_TRUE(c.ok) << describeCall(c);
        // rfind at position 0 is a prefix test. It separates the player calls from the SDK calls.
        if (c.function.rfind("PlayM4_", 0) == 0) {
            player.push_back(c.function);
            ports.push_back(c.handle);
        } else {
            sdk.push_back(describeCall(c));
        }
    }
    // The stream plays first; the subscription with command 3629 follows, both on channel 1.
    EXPECT_EQ(sdk, (std::vector<std::string>{"NET_DVR_RealPlay_V40 ch1", "NET_DVR_StartRemoteConfig 3629 ch1"}));
    EXPECT_EQ(player, (std::vector<std::string>{"PlayM4_GetPort", "PlayM4_SetStreamOpenMode", "PlayM4_OpenStream",
                                                "PlayM4_SetDisplayCallBackEx", "PlayM4_SetDisplayBuf", "PlayM4_Play"}));
    ASSERT_FALSE(ports.empty());
    EXPECT_GE(ports.front(), 0);
    // The first port is counted across all player calls. A count equal to their number means every
    // player call used the same port.
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ports.front()), long(ports.size())) << "one port throughout";
}

// The login is refused only after discovery has found the device, so opening reaches the login and
// goes no further: no call follows the refused NET_DVR_Login_V40.
TEST_F(OpenTest, RefusedLoginLeavesTheCameraClosed)
{
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    discover();
    std::unique_ptr<CameraInterface> cam = camera("IRV-1");
    ASSERT_TRUE(cam);
    thermal_sdk_sim::setLoginRefused("192.168.1.64", true);
    thermal_sdk_sim::clearRecords();
    LogCapture log;
    EXPECT_FALSE(cam->CameraOpen());
    EXPECT_FALSE(cam->IsCameraConnect());
    EXPECT_TRUE(log.contains("Login DVR failed ... LastError[1]"));
    EXPECT_EQ(callNames(), (std::vector<std::string>{"NET_DVR_Init", "NET_DVR_Login_V40"}));
}

using LifecycleTest = IrvantaTest;

// Stopping a camera that never started makes no SDK call. Starting it twice leaves one stream, one
// subscription and one player port.
TEST_F(LifecycleTest, StartTwiceAndStopUnstarted)
{
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1");
    ASSERT_TRUE(cam);
    thermal_sdk_sim::clearRecords();
    cam->CameraStop();
    EXPECT_TRUE(callNames().empty());

    ASSERT_TRUE(cam->CameraStart());
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 1);
    EXPECT_EQ(thermal_sdk_sim::liveSubscriptions("192.168.1.64", 1), 1);
    // The stream header of the first start opens the player on the SDK's
    // thread; those calls are the first start's, not the second's.
    thermal_sdk_sim::flush();
    ASSERT_EQ(thermal_sdk_sim::takenPlayerPorts(), 1);
    thermal_sdk_sim::clearRecords();
    EXPECT_TRUE(cam->CameraStart());
    thermal_sdk_sim::flush();
    // The second start adds no calls at all, not even player calls after the flush.
    EXPECT_TRUE(callNames().empty());
    EXPECT_EQ(thermal_sdk_sim::takenPlayerPorts(), 1);
}

TEST_F(LifecycleTest, CloseStopsAStartedCameraFirst)
{
    simulateDevices({device("192.168.1.64", "IRV-1")}, {"192.168.1.20"});
    // The last two arguments open the camera in colour and start it. That leaves a stream and a
    // subscription, and after the flush a player port, for the close to tear down.
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal, true, true);
    ASSERT_TRUE(cam);
    thermal_sdk_sim::flush();  // the stream header that opens the player
    ASSERT_EQ(thermal_sdk_sim::takenPlayerPorts(), 1);
    thermal_sdk_sim::clearRecords();
    cam->CameraClose();

    const std::vector<std::string> names = callNames();
    // Returns the index of the first call of that name, or names.size() when there is none.
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), std::string(name)) - names.begin();
    };
    // Logout must be present. Any other name that is missing gets names.size() and fails its
    // comparison with Logout, so each check also asserts that the call was made.
    ASSERT_LT(at("NET_DVR_Logout"), long(names.size()));
    EXPECT_LT(at("NET_DVR_StopRealPlay"), at("NET_DVR_Logout"));
    EXPECT_LT(at("PlayM4_Stop"), at("PlayM4_FreePort"));
    EXPECT_LT(at("PlayM4_FreePort"), at("NET_DVR_Logout"));
    EXPECT_LT(at("NET_DVR_StopRemoteConfig"), at("NET_DVR_Logout"));
    EXPECT_FALSE(cam->IsCameraConnect());
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 0);
    EXPECT_EQ(thermal_sdk_sim::liveSubscriptions("192.168.1.64", 1), 0);
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64"), 0);
    EXPECT_EQ(thermal_sdk_sim::takenPlayerPorts(), 0);
}

// Both cameras register the exception callback, IRV-2 last. The event raised on IRV-1's login must
// still reach IRV-1 only, so delivery follows the login, not the latest registration.
TEST_F(LifecycleTest, ReconnectEventReachesTheCameraOfItsLogin)
{
    simulateDevices({device("192.168.1.64", "IRV-1"), device("192.168.2.64", "IRV-2")},
                    {"192.168.1.20", "192.168.2.20"});
    // IRV-2 registers the event callback last.
    std::unique_ptr<CameraInterface> first = openCamera("IRV-1", kThermal, true, true);
    std::unique_ptr<CameraInterface> second = openCamera("IRV-2", kThermal, true, true);
    ASSERT_TRUE(first && second);
    QSignalSpy firstLost(first.get(), &CameraInterface::sigCameraLost);
    QSignalSpy secondLost(second.get(), &CameraInterface::sigCameraLost);

    LogCapture log;
    EXPECT_EQ(thermal_sdk_sim::raiseException("192.168.1.64", 0x8005), 1);
    // The loss signal is waited for while events are processed, rather than checked at once.
    ASSERT_TRUE(qntest::waitFor([&] { return firstLost.count() == 1; }));
    EXPECT_FALSE(first->IsCameraConnect());
    EXPECT_TRUE(second->IsCameraConnect());
    EXPECT_EQ(secondLost.count(), 0);
    EXPECT_TRUE(log.contains("预览时重连"));
    EXPECT_TRUE(log.contains("camera IRV-1 disconnect"));

    // A second event while disconnected only logs.
    EXPECT_EQ(thermal_sdk_sim::raiseException("192.168.1.64", 0x8005), 1);
    // One pass of events gives a second loss signal the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(firstLost.count(), 1);

    // Events of a login no open camera holds, and the other kinds, change nothing.
    EXPECT_TRUE(thermal_sdk_sim::raiseExceptionForLogin(9999, 0x8005));
    EXPECT_EQ(thermal_sdk_sim::raiseException("192.168.2.64", 0x8017), 1);
    EXPECT_EQ(thermal_sdk_sim::raiseException("192.168.2.64", 0x8040), 1);
    EXPECT_EQ(thermal_sdk_sim::raiseException("192.168.2.64", 0x1234), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(second->IsCameraConnect());
    EXPECT_EQ(secondLost.count(), 0);
    EXPECT_TRUE(log.contains("用户交互恢复"));
    EXPECT_TRUE(log.contains("用户重登陆"));
    // arg formats the code in decimal, so the log must contain 4660.
    EXPECT_TRUE(log.contains(QStringLiteral("事件：%1").arg(0x1234)));
}

// The device breaks after the second frame of each stream, so two deliveries end the first stream.
TEST_F(LifecycleTest, LostCameraComesBackWhenReachable)
{
    simulateDevices({device("192.168.1.64", "IRV-1", QJsonArray{thermalChannel()},
                            QJsonObject{{"faults", QJsonObject{{"exception8005AfterFrames", 2}}}})},
                    {"192.168.1.20"});
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1", kThermal, true, true);
    ASSERT_TRUE(cam);
    QSignalSpy lost(cam.get(), &CameraInterface::sigCameraLost);
    QSignalSpy restarted(cam.get(), &CameraInterface::sigCameraRestart);
    // Room for one 640 x 512 picture at four bytes per pixel.
    std::vector<unsigned char> frame(640 * 512 * 4);

    // The stream breaks after its second frame, as a camera cable pulled.
    thermal_sdk_sim::deliverFrame("192.168.1.64", 1);
    thermal_sdk_sim::deliverFrame("192.168.1.64", 1);
    ASSERT_TRUE(qntest::waitFor([&] { return lost.count() == 1; }));
    EXPECT_FALSE(cam->IsCameraConnect());

    // The view's loss handler: CameraLost, then CameraRestart until it works.
    cam->CameraLost();
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64"), 0);
    EXPECT_EQ(thermal_sdk_sim::takenPlayerPorts(), 0);
    thermal_sdk_sim::setReachable("192.168.1.64", false);
    EXPECT_FALSE(cam->CameraRestart());
    EXPECT_FALSE(cam->IsCameraConnect());
    EXPECT_EQ(restarted.count(), 0);
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64"), 0);

    // Once the device is reachable, one restart succeeds: one restart signal, one login and one
    // stream on channel 1.
    thermal_sdk_sim::setReachable("192.168.1.64", true);
    LogCapture log;
    ASSERT_TRUE(cam->CameraRestart());
    EXPECT_TRUE(cam->IsCameraConnect());
    EXPECT_EQ(restarted.count(), 1);
    EXPECT_TRUE(log.contains("camera IRV-1reopen success"));
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64"), 1);
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 1);

    // Pictures flow again (the device breaks after two frames of each stream).
    thermal_sdk_sim::deliverFrame("192.168.1.64", 1);
    EXPECT_TRUE(qntest::waitFor([&] { return cam->GetImage(frame.data()); }));
}

// The device refuses the thermometry subscription. CameraStart reports failure even though the
// stream already plays. After CameraLost, the restart fails the same way and releases both the
// stream and the login.
TEST_F(LifecycleTest, RefusedThermometryFailsTheStartAndTheRestart)
{
    simulateDevices({device("192.168.1.64", "IRV-1", QJsonArray{thermalChannel()},
                            QJsonObject{{"faults", QJsonObject{{"thermometryRefused", true}}}})},
                    {"192.168.1.20"});
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1");
    ASSERT_TRUE(cam);
    LogCapture log;
    EXPECT_FALSE(cam->CameraStart());
    EXPECT_TRUE(log.contains("NET_DVR_GET_REALTIME_THERMOMETRY failed, error code: 10"));
    // The stream runs all the same.
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 1);

    cam->CameraLost();
    // The spy is made after CameraLost, so it counts only restart signals.
    QSignalSpy restarted(cam.get(), &CameraInterface::sigCameraRestart);
    EXPECT_FALSE(cam->CameraRestart());
    EXPECT_EQ(restarted.count(), 0);
    EXPECT_FALSE(cam->IsCameraConnect());
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 0);
    EXPECT_EQ(thermal_sdk_sim::liveLogins("192.168.1.64"), 0);
}

// A refused play ends the start before the subscription: no StartRemoteConfig call and no live
// stream.
TEST_F(LifecycleTest, RealPlayRefusedStartsNothing)
{
    simulateDevices({device("192.168.1.64", "IRV-1", QJsonArray{thermalChannel()},
                            QJsonObject{{"faults", QJsonObject{{"realPlayRefused", true}}}})},
                    {"192.168.1.20"});
    std::unique_ptr<CameraInterface> cam = openCamera("IRV-1");
    ASSERT_TRUE(cam);
    EXPECT_FALSE(cam->CameraStart());
    EXPECT_EQ(countCalls("NET_DVR_StartRemoteConfig"), 0);
    EXPECT_EQ(thermal_sdk_sim::liveStreams("192.168.1.64", 1), 0);
}

}  // namespace
}  // namespace irvtest
