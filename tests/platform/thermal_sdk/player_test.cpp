// The live image path: stream callbacks, the player calls and the YV12 pictures.

#include <chrono>

#include "simclient.h"
#include "waitfor.h"

using namespace tsdktest;
namespace sim = thermal_sdk_sim;

namespace {

// Tests the live image path of the simulation. A SimClient logs in, starts a stream and opens a
// player port, and sim::deliverFrame pushes a frame through the stream callback into the player,
// which hands YV12 pictures to the display callback. Each DeliveryResult counts the streams that
// got the block, the players that accepted it and the pictures shown. The faulty device in this
// table sends a solid picture. Its player refuses the first two blocks, and it raises a reconnect
// exception once three frames have been delivered.
const char* kDevices = R"({"devices": [
  {"address": "192.168.1.64", "channels": [{"kind": "thermal", "resolution": 76}]},
  {"address": "192.168.5.64", "channels": [{"kind": "visible", "resolution": 98},
                                           {"kind": "thermal", "resolution": 76}]},
  {"address": "192.168.6.64", "channels": [{"kind": "thermal", "resolution": 1000}]},
  {"address": "192.168.7.64", "channels": [{"kind": "thermal", "resolution": 1,
                                            "frame": {"pattern": "solid", "y": 90, "v": 228, "u": 128}}],
   "faults": {"streamError11": 2, "exception8005AfterFrames": 3}}
]})";

const std::string kThermal = "192.168.1.64";
const std::string kBispectrum = "192.168.5.64";
const std::string kFaulty = "192.168.7.64";

sim::FrameSpec thermalFrame()
{
    // The default frame specification is the one used for thermal channels.
    return sim::FrameSpec();
}

sim::FrameSpec visibleFrame()
{
    // The visible channel's frames use other chroma values. Each row compares its pictures with
    // generateFrame for the row's specification, so the specification must match the channel kind.
    sim::FrameSpec f;
    f.v = 160;
    f.u = 96;
    return f;
}

class Player : public SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        load(kDevices);
    }
};

}  // namespace

// Each row sends two frames and checks the size, port and bytes of each picture. For 640 × 512 the
// YV12 size is 640 × 512 × 3 / 2 = 491520 bytes.
TEST_F(Player, FramesReachTheDisplayCallbackAsYv12OfTheChannelSize)
{
    struct Row {
        const char* name;
        std::string address;
        int channel;
        int width;
        int height;
        sim::FrameSpec frame;
    };
    const std::vector<Row> rows = {
        {"thermal 640 x 512", kThermal, 1, 640, 512, thermalFrame()},
        {"visible 2688 x 1520", kBispectrum, 1, 2688, 1520, visibleFrame()},
        {"thermal channel of the two-channel device", kBispectrum, 2, 640, 512, thermalFrame()},
        {"code outside the table: 1920 x 1080", "192.168.6.64", 1, 1920, 1080, thermalFrame()},
    };
    for (const Row& row : rows) {
        SimClient client;
        ASSERT_TRUE(client.open(row.address, row.channel)) << row.name;
        ASSERT_TRUE(client.waitForPlayer()) << row.name;
        for (std::uint64_t n = 0; n < 2; ++n) {
            const sim::DeliveryResult r = sim::deliverFrame(row.address, row.channel);
            EXPECT_EQ(r.streams, 1) << row.name;
            EXPECT_EQ(r.accepted, 1) << row.name;
            EXPECT_EQ(r.displayed, 1) << row.name;
        }
        const std::vector<Picture> pictures = client.pictures();
        ASSERT_EQ(pictures.size(), 2u) << row.name;
        for (std::uint64_t n = 0; n < 2; ++n) {
            const Picture& p = pictures[n];
            EXPECT_EQ(p.port, client.playPort.load());
            EXPECT_EQ(p.width, row.width) << row.name;
            EXPECT_EQ(p.height, row.height) << row.name;
            EXPECT_EQ(p.bytes.size(), static_cast<std::size_t>(row.width) * row.height * 3 / 2) << row.name;
            // The frame index n goes into generateFrame, so each frame has its own content, as the
            // differing first and second pictures show.
            EXPECT_TRUE(p.bytes == sim::generateFrame(row.frame, row.width, row.height, n)) << row.name << " " << n;
        }
        EXPECT_NE(pictures[0].bytes, pictures[1].bytes) << "successive frames differ";
        EXPECT_EQ(sim::framesSent(row.address, row.channel), 2u);
    }
}

TEST_F(Player, CallbacksRunOnTheSimulationAndPlayerThreadsOrOnTheCallersWhenAsked)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    const std::thread::id me = std::this_thread::get_id();

    // The stream callback runs on a simulation thread, and the picture is shown on a third thread,
    // the player's.
    ASSERT_EQ(sim::deliverFrame(kThermal, 1).displayed, 1);
    EXPECT_NE(client.streamThread, me);
    const std::thread::id simThread = client.streamThread;
    EXPECT_NE(client.pictures().back().thread, me);
    EXPECT_NE(client.pictures().back().thread, simThread);

    // With CallerThread delivery the stream callback runs on the test's thread, while pictures
    // still come from the player's thread.
    ASSERT_EQ(sim::deliverFrame(kThermal, 1, sim::Delivery::CallerThread).displayed, 1);
    EXPECT_EQ(client.streamThread, me);
    EXPECT_NE(client.pictures().back().thread, me) << "pictures are always shown on the player's thread";
}

TEST_F(Player, AGivenPictureIsShownByteForByte)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    std::vector<std::uint8_t> picture(sim::yv12Size(640, 512));
    // A deterministic pattern lets the test compare the shown picture byte for byte.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EXPECT_EQ(sim::deliverFrame(kThermal, 1, picture).displayed, 1);
    ASSERT_EQ(client.pictureCount(), 1u);
    EXPECT_TRUE(client.pictures()[0].bytes == picture);

    // A picture one byte short of the YV12 size reaches no stream at all.
    picture.pop_back();
    EXPECT_EQ(sim::deliverFrame(kThermal, 1, picture).streams, 0) << "a picture of the wrong size is not sent";
    EXPECT_EQ(client.pictureCount(), 1u);
}

// The faulty device's streamError11 fault makes its player refuse the first two blocks with the
// buffer-full error. The third block is shown.
TEST_F(Player, StreamErrorElevenRefusesTheConfiguredBlocks)
{
    SimClient client;
    ASSERT_TRUE(client.open(kFaulty, 1));
    ASSERT_TRUE(client.waitForPlayer());
    for (int n = 0; n < 2; ++n) {
        const sim::DeliveryResult r = sim::deliverFrame(kFaulty, 1);
        EXPECT_EQ(r.streams, 1);
        EXPECT_EQ(r.accepted, 0);
        EXPECT_EQ(r.displayed, 0);
    }
    EXPECT_EQ(client.refusedBlocks.load(), 2);
    EXPECT_EQ(client.lastRefusal.load(), static_cast<std::uint32_t>(PLAYM4_ERR_BUFFER_FULL));
    EXPECT_EQ(sim::deliverFrame(kFaulty, 1).displayed, 1);
    ASSERT_EQ(client.pictureCount(), 1u);
    EXPECT_EQ(client.pictures()[0].bytes[0], 90) << "the solid picture of the device";
    // The device's resolution code gives a 352 × 288 picture. The first chroma plane of YV12
    // begins after the luma plane, at 352 × 288 = 101376, and it holds the device's v value.
    EXPECT_EQ(client.pictures()[0].bytes[352 * 288], 228) << "its first chroma plane";

    // Refuses the next block of a new thermal stream with the order error. The block after it is
    // shown again.
    sim::refuseStreamInput(kThermal, 1, 1, PLAYM4_ERR_ORDER);
    SimClient other;
    ASSERT_TRUE(other.open(kThermal, 1));
    ASSERT_TRUE(other.waitForPlayer());
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).accepted, 0);
    EXPECT_EQ(other.lastRefusal.load(), static_cast<std::uint32_t>(PLAYM4_ERR_ORDER));
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).displayed, 1);
}

TEST_F(Player, AFullInputBufferRefusesWithElevenAndTakesTheFirstBlockAlways)
{
    SimClient client;
    // The pool is smaller than one frame, and playing is held back, so the input buffer is never
    // drained.
    client.poolSize = 1000;  // smaller than one frame
    client.startPlaying = false;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    // An empty buffer takes the first block whatever its size, and the next one is refused as
    // buffer full.
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).accepted, 1) << "an empty buffer takes any block";
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).accepted, 0);
    EXPECT_EQ(client.lastRefusal.load(), static_cast<std::uint32_t>(PLAYM4_ERR_BUFFER_FULL));
    EXPECT_EQ(client.pictureCount(), 0u) << "nothing is shown before PlayM4_Play";

    ASSERT_TRUE(PlayM4_Play(client.playPort.load(), nullptr));
    // Starting playback lets the buffered frame be shown.
    ASSERT_TRUE(qntest::waitFor([&] { return client.pictureCount() == 1; }));
}

// The player enforces this order: a port, then an open mode, then OpenStream with a valid header,
// then Play. A call out of order fails with the order error, and once the port is freed any call
// fails with the port error.
TEST_F(Player, CallsOutOfOrderAreRefused)
{
    int port = -1;
    ASSERT_TRUE(PlayM4_GetPort(&port));
    const std::uint8_t block[16] = {1};
    EXPECT_FALSE(PlayM4_InputData(port, block, sizeof block));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_ORDER));
    // Without an open mode OpenStream fails with the order error, and the header is not looked at
    // yet.
    EXPECT_FALSE(PlayM4_OpenStream(port, block, sizeof block, kPoolSize));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_ORDER)) << "no open mode yet";
    ASSERT_TRUE(PlayM4_SetStreamOpenMode(port, PLAYM4_STREAM_REALTIME));
    EXPECT_FALSE(PlayM4_OpenStream(port, block, sizeof block, kPoolSize));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_STREAM_HEADER));
    EXPECT_FALSE(PlayM4_Play(port, nullptr));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_ORDER));
    EXPECT_FALSE(PlayM4_SetDisplayBuf(port, 0));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_PARAMETER));
    EXPECT_TRUE(PlayM4_FreePort(port));
    EXPECT_FALSE(PlayM4_Stop(port));
    EXPECT_EQ(PlayM4_GetLastError(port), static_cast<std::uint32_t>(PLAYM4_ERR_PORT));
    EXPECT_EQ(PlayM4_GetLastError(-1), static_cast<std::uint32_t>(PLAYM4_ERR_PORT));

    // Taking PLAYM4_PORT_COUNT ports uses them all, so one more GetPort fails. Freeing them all
    // brings the count back to 0.
    std::vector<int> ports(PLAYM4_PORT_COUNT);
    for (int& p : ports)
        ASSERT_TRUE(PlayM4_GetPort(&p));
    int extra = -1;
    EXPECT_FALSE(PlayM4_GetPort(&extra)) << "every port is taken";
    EXPECT_EQ(sim::takenPlayerPorts(), PLAYM4_PORT_COUNT);
    for (int p : ports)
        PlayM4_FreePort(p);
    EXPECT_EQ(sim::takenPlayerPorts(), 0);
}

TEST_F(Player, NoCallbackRunsAfterTheStopsReturn)
{
    // A device with fps sends frames by itself, without deliverFrame.
    load(R"({"devices": [{"address": "192.168.1.64", "fps": 100}]})");
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    ASSERT_TRUE(qntest::waitFor([&] { return client.pictureCount() >= 3; }, 10000))
        << "a device with fps sends frames by itself";
    client.stop();
    const int blocks = client.dataBlocks.load();
    const std::size_t shown = client.pictureCount();
    // The pause gives any late callback time to run. The counts must stay fixed after stop
    // returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.dataBlocks.load(), blocks);
    EXPECT_EQ(client.pictureCount(), shown);
    EXPECT_EQ(sim::liveStreams(kThermal, 1), 0);
    EXPECT_EQ(sim::takenPlayerPorts(), 0);
}

namespace {

// Stays 0 until the callback runs. It is 1 if the callback's own StopRealPlay succeeded and -1 if
// it failed.
std::atomic<int> gStopFromInside{0};

// Stops the stream from inside its own data callback. Header blocks and other block types are
// ignored.
void stopItself(int handle, std::uint32_t type, std::uint8_t*, std::uint32_t, void*)
{
    if (type == NET_DVR_STREAM_DATA)
        gStopFromInside = NET_DVR_StopRealPlay(handle) ? 1 : -1;
}

}  // namespace

TEST_F(Player, AStreamMayBeStoppedFromItsOwnCallback)
{
    const int id = login(kThermal);
    NET_DVR_PREVIEW_RECORD preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = 1;
    ASSERT_GE(NET_DVR_RealPlay_V40(id, &preview, &stopItself, nullptr), 0);
    sim::flush();
    // The frame reaches the stream once, the stop inside the callback succeeds, and later frames
    // reach no stream.
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).streams, 1);
    EXPECT_EQ(gStopFromInside.load(), 1);
    EXPECT_EQ(sim::liveStreams(kThermal, 1), 0);
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).streams, 0);
}

TEST_F(Player, RealPlayChecksItsRecordAndTheDevice)
{
    const int id = login(kBispectrum);
    ASSERT_GE(id, 0);
    NET_DVR_PREVIEW_RECORD preview;
    std::memset(&preview, 0, sizeof preview);
    // Channel 3 is outside the two-channel device, so the channel error is checked first.
    preview.channel = 3;
    EXPECT_EQ(NET_DVR_RealPlay_V40(id, &preview, &SimClient::streamCallback, nullptr), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_CHANNEL);
    preview.channel = 2;
    // A set reserved byte in the preview record is a parameter error.
    preview.reserved[100] = 1;
    EXPECT_EQ(NET_DVR_RealPlay_V40(id, &preview, &SimClient::streamCallback, nullptr), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_PARAMETER);
    preview.reserved[100] = 0;
    // Command 0 is the one whose refusal makes the device refuse to start a stream.
    sim::setCommandRefused(kBispectrum, 0, true);
    EXPECT_EQ(NET_DVR_RealPlay_V40(id, &preview, &SimClient::streamCallback, nullptr), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_REFUSED);
    // An unknown handle fails with the handle error.
    EXPECT_FALSE(NET_DVR_StopRealPlay(12345));
    EXPECT_EQ(NET_DVR_GetLastError(), NET_DVR_ERR_HANDLE);
}

// After the faulty device has delivered three frames, it raises one reconnect exception per live
// login. The event for the streaming login names its real handle, and the other login's event
// carries -1.
TEST_F(Player, ThePreviewReconnectFaultEndsTheStreamAndNamesItsLogin)
{
    ExceptionLog log;
    ASSERT_TRUE(NET_DVR_SetExceptionCallBack_V30(0, nullptr, &ExceptionLog::callback, &log));
    SimClient client;
    ASSERT_TRUE(client.open(kFaulty, 1));
    ASSERT_TRUE(client.waitForPlayer());
    // A second login with no stream, so a second event can be checked.
    const int otherLogin = login(kFaulty);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(sim::deliverFrame(kFaulty, 1).streams, 1);  // the first two are refused (error 11)
    const std::vector<ExceptionEvent> events = log.events();
    ASSERT_EQ(events.size(), 2u) << "one event per login of the device";
    EXPECT_EQ(events[0].type, NET_DVR_EXCEPTION_PREVIEW_RECONNECT);
    EXPECT_EQ(events[0].userId, client.userId);
    EXPECT_EQ(events[0].handle, client.realHandle);
    // The context pointer given to SetExceptionCallBack_V30 is passed back with each event.
    EXPECT_EQ(events[0].user, &log);
    EXPECT_EQ(events[1].userId, otherLogin);
    EXPECT_EQ(events[1].handle, -1);
    EXPECT_EQ(sim::deliverFrame(kFaulty, 1).streams, 0) << "the lost stream sends nothing more";

    // A new stream after the loss sends again.
    client.stop();
    SimClient again;
    ASSERT_TRUE(again.open(kFaulty, 1));
    ASSERT_TRUE(again.waitForPlayer());
    EXPECT_EQ(sim::deliverFrame(kFaulty, 1).streams, 1);
}

TEST_F(Player, NothingIsSentByAnUnreachableDeviceOrAfterLogout)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    // An unreachable device sends nothing, and once it is reachable again the stream shows frames.
    sim::setReachable(kThermal, false);
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).streams, 0);
    sim::setReachable(kThermal, true);
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).displayed, 1);
    // Logging out ends the login's stream.
    ASSERT_TRUE(NET_DVR_Logout(client.userId));
    EXPECT_EQ(sim::liveStreams(kThermal, 1), 0) << "the stream ends with its login";
    EXPECT_EQ(sim::deliverFrame(kThermal, 1).streams, 0);
    // The client's login is already gone, so its id is cleared.
    client.userId = -1;
}

TEST_F(Player, HeadersAndRawBlocksOnDemand)
{
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    // Opening the stream delivers one header. Each deliverStreamHeader adds one more header and
    // returns the number of streams reached.
    EXPECT_EQ(client.headers.load(), 1);
    EXPECT_EQ(sim::deliverStreamHeader(kThermal, 1), 1);
    EXPECT_EQ(client.headers.load(), 2);

    // The player accepts a data block it cannot decode and shows nothing for it.
    const sim::DeliveryResult garbage = sim::deliverStreamBytes(kThermal, 1, NET_DVR_STREAM_DATA, {1, 2, 3, 4});
    EXPECT_EQ(garbage.accepted, 1) << "the player takes any block";
    EXPECT_EQ(garbage.displayed, 0) << "and shows nothing it cannot decode";
    // A block of type 7 reaches the stream but is not given to the player, and dataBlocks counts
    // only the data-type block.
    const sim::DeliveryResult other = sim::deliverStreamBytes(kThermal, 1, 7, {1, 2, 3});
    EXPECT_EQ(other.streams, 1);
    EXPECT_EQ(other.accepted, 0);
    EXPECT_EQ(client.dataBlocks.load(), 1);
}

TEST_F(Player, TwoStreamsOfOneChannelEachGetTheFrame)
{
    SimClient a;
    SimClient b;
    ASSERT_TRUE(a.open(kBispectrum, 2));
    ASSERT_TRUE(b.open(kBispectrum, 2));
    ASSERT_TRUE(a.waitForPlayer());
    ASSERT_TRUE(b.waitForPlayer());
    // Each stream gets its own player port, and one frame is shown on both.
    EXPECT_NE(a.playPort.load(), b.playPort.load());
    const sim::DeliveryResult r = sim::deliverFrame(kBispectrum, 2);
    EXPECT_EQ(r.streams, 2);
    EXPECT_EQ(r.displayed, 2);
    EXPECT_EQ(sim::deliverFrame(kBispectrum, 1).streams, 0) << "the other channel has no stream";
}

TEST_F(Player, ResetEndsEverything)
{
    ExceptionLog log;
    ASSERT_TRUE(NET_DVR_SetExceptionCallBack_V30(0, nullptr, &ExceptionLog::callback, &log));
    SimClient client;
    ASSERT_TRUE(client.open(kThermal, 1));
    ASSERT_TRUE(client.waitForPlayer());
    ASSERT_TRUE(client.subscribe());
    // Reset clears initialisation, player ports, the exception context and the call record. After
    // load, no login, stream or subscription survives.
    sim::reset();
    EXPECT_FALSE(sim::isInitialised());
    EXPECT_EQ(sim::takenPlayerPorts(), 0);
    EXPECT_EQ(sim::exceptionContext(), nullptr);
    EXPECT_TRUE(sim::calls().empty());
    load(kDevices);
    EXPECT_EQ(sim::liveLogins(kThermal), 0);
    EXPECT_EQ(sim::liveStreams(kThermal, 1), 0);
    EXPECT_EQ(sim::liveSubscriptions(kThermal, 1), 0);
    // Reset already released everything the client held, so its handles are cleared before the
    // client goes out of scope.
    client.playPort = -1;
    client.realHandle = -1;
    client.subscription = -1;
    client.userId = -1;
}
