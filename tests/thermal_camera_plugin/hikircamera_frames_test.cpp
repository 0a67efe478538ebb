// Irvanta's live image path: the stream through the player to the frame the
// view copies, in colour and grey, and pictures that do not fit.
#include <gtest/gtest.h>

#include <algorithm>

#include "irvantatest.h"
#include "yv12convert.h"

namespace irvtest {
namespace {

// The address, and the picture size that stream code 76 gives (640 x 512).
constexpr const char* kAddress = "192.168.1.64";
constexpr int kWidth = 640;
constexpr int kHeight = 512;

// A 640 x 512 YV12 picture of one luma and one value per chroma plane.
std::vector<std::uint8_t> solid(int y, int first, int second)
{
    // For 640 x 512, the luma plane takes 327680 bytes and each chroma plane 81920. The second
    // chroma fill runs to the end of the yv12Size buffer.
    std::vector<std::uint8_t> p(thermal_sdk_sim::yv12Size(kWidth, kHeight));
    const std::size_t luma = std::size_t(kWidth) * kHeight;
    const std::size_t chroma = luma / 4;
    std::fill(p.begin(), p.begin() + luma, std::uint8_t(y));
    std::fill(p.begin() + luma, p.begin() + luma + chroma, std::uint8_t(first));
    std::fill(p.begin() + luma + chroma, p.end(), std::uint8_t(second));
    return p;
}

class FramesTest : public IrvantaTest
{
protected:
    // One thermal device at code 76, with channelMore merged into its channel, opened and started
    // in colour or grey.
    std::unique_ptr<CameraInterface> started(bool color, const QJsonObject& channelMore = QJsonObject())
    {
        simulateDevices({device(kAddress, "IRV-1", QJsonArray{thermalChannel(76, channelMore)})}, {"192.168.1.20"});
        return openCamera("IRV-1", kThermal, color, true);
    }

    // Polls GetImage with event processing until a new frame is copied or the scaled default
    // timeout passes.
    static bool nextFrame(CameraInterface* camera, std::vector<unsigned char>& frame)
    {
        return qntest::waitFor([&] { return camera->GetImage(frame.data()); });
    }
};

TEST_F(FramesTest, ColourFramesAreTheConvertedPictures)
{
    std::unique_ptr<CameraInterface> cam = started(true);
    ASSERT_TRUE(cam);
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4);

    // Y 100 with first-plane 228 and second-plane 128: B 100, G 29, R 237.
    const thermal_sdk_sim::DeliveryResult sent = thermal_sdk_sim::deliverFrame(kAddress, 1, solid(100, 228, 128));
    EXPECT_EQ(sent.displayed, 1);
    ASSERT_TRUE(nextFrame(cam.get(), frame));
    for (std::size_t i = 0; i < frame.size(); i += 4)
        ASSERT_TRUE(frame[i] == 100 && frame[i + 1] == 29 && frame[i + 2] == 237 && frame[i + 3] == 0) << "pixel " << i / 4;

    // Nothing new: false, and the buffer is left alone.
    std::fill(frame.begin(), frame.end(), 0xAB);
    EXPECT_FALSE(cam->GetImage(frame.data()));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](unsigned char b) { return b == 0xAB; }));
    int fps = -1;
    // The first CheckFPS reports the frames since the start. The second has seen no frame since,
    // so it returns false with 0.
    EXPECT_TRUE(cam->CheckFPS(fps));
    EXPECT_GE(fps, 1);
    EXPECT_FALSE(cam->CheckFPS(fps));
    EXPECT_EQ(fps, 0);

    // A generated picture arrives as the conversion makes it.
    const std::vector<std::uint8_t> gradient = thermal_sdk_sim::generateFrame({}, kWidth, kHeight, 7);
    std::vector<unsigned char> expected(frame.size());
    ASSERT_TRUE(YV12_to_RGB32(gradient.data(), expected.data(), kWidth, kHeight, false));
    thermal_sdk_sim::deliverFrame(kAddress, 1, gradient);
    ASSERT_TRUE(nextFrame(cam.get(), frame));
    EXPECT_TRUE(frame == expected);
}

// Grey frames hold one byte per pixel and are not the raw Y byte. Y 128 with neutral chroma gives
// 127, Y 100 gives 100, and Y 100 with a first-plane value of 228 gives 99.
TEST_F(FramesTest, GreyFramesAreTheLuminance)
{
    std::unique_ptr<CameraInterface> cam = started(false);
    ASSERT_TRUE(cam);
    EXPECT_FALSE(cam->GetColor());
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight);
    struct Case
    {
        int y, first, second, grey;
    } cases[] = {{128, 128, 128, 127}, {100, 128, 128, 100}, {100, 228, 128, 99}};
    for (const Case& c : cases) {
        thermal_sdk_sim::deliverFrame(kAddress, 1, solid(c.y, c.first, c.second));
        ASSERT_TRUE(nextFrame(cam.get(), frame));
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [&](unsigned char b) { return b == c.grey; }))
            << "Y " << c.y << " first plane " << c.first << ": " << int(frame[0]);
    }
}

// Opened in grey, then switched to colour while started. The next frame has four bytes per pixel,
// checked at the last pixel (B 100, G 29, R 237, 0).
TEST_F(FramesTest, ColourModeChangedOnAnOpenCamera)
{
    std::unique_ptr<CameraInterface> cam = started(false);
    ASSERT_TRUE(cam);
    cam->SetColor(true);
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4, 0xAB);
    thermal_sdk_sim::deliverFrame(kAddress, 1, solid(100, 228, 128));
    ASSERT_TRUE(nextFrame(cam.get(), frame));
    const std::size_t last = frame.size() - 4;
    EXPECT_EQ(frame[last], 100);
    EXPECT_EQ(frame[last + 1], 29);
    EXPECT_EQ(frame[last + 2], 237);
    EXPECT_EQ(frame[last + 3], 0);
}

// Both pictures reach the player, yet none yields a frame within 700 ms (scaled). The drop is
// logged once, not once per picture.
TEST_F(FramesTest, PictureOfAnotherSizeIsDropped)
{
    // The device reports the 640 x 512 code but sends 320 x 256 pictures.
    std::unique_ptr<CameraInterface> cam = started(true, QJsonObject{{"width", 320}, {"height", 256}});
    ASSERT_TRUE(cam);
    LogCapture log;
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(thermal_sdk_sim::deliverFrame(kAddress, 1).displayed, 1);
    EXPECT_EQ(thermal_sdk_sim::deliverFrame(kAddress, 1).displayed, 1);
    EXPECT_FALSE(qntest::waitFor([&] { return cam->GetImage(frame.data()); }, 700));
    EXPECT_EQ(log.messages().filter("such pictures are dropped").size(), 1);
}

// The player refuses one block: the stream received the picture but accepted none of it. The next
// picture is shown, and its red 237 proves the frame is that picture rather than the grey Y 50
// one.
TEST_F(FramesTest, BlockRefusedByTheBusyPlayerIsDropped)
{
    std::unique_ptr<CameraInterface> cam = started(true);
    ASSERT_TRUE(cam);
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4);
    thermal_sdk_sim::refuseStreamInput(kAddress, 1, 1);
    const thermal_sdk_sim::DeliveryResult refused = thermal_sdk_sim::deliverFrame(kAddress, 1, solid(50, 128, 128));
    EXPECT_EQ(refused.streams, 1);
    EXPECT_EQ(refused.accepted, 0);
    EXPECT_EQ(thermal_sdk_sim::deliverFrame(kAddress, 1, solid(100, 228, 128)).displayed, 1);
    ASSERT_TRUE(nextFrame(cam.get(), frame));
    EXPECT_EQ(frame[2], 237);
}

// After the stop, no stream receives the picture and GetImage returns false. A fresh start takes
// exactly one player port again.
TEST_F(FramesTest, StoppedCameraDeliversNoFrames)
{
    std::unique_ptr<CameraInterface> cam = started(true);
    ASSERT_TRUE(cam);
    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4);
    thermal_sdk_sim::deliverFrame(kAddress, 1);
    ASSERT_TRUE(nextFrame(cam.get(), frame));
    cam->CameraStop();
    EXPECT_EQ(thermal_sdk_sim::deliverFrame(kAddress, 1).streams, 0);
    EXPECT_FALSE(cam->GetImage(frame.data()));
    // Started again, the stream opens a new player port and pictures flow.
    ASSERT_TRUE(cam->CameraStart());
    thermal_sdk_sim::flush();
    EXPECT_EQ(thermal_sdk_sim::takenPlayerPorts(), 1);
    thermal_sdk_sim::deliverFrame(kAddress, 1);
    EXPECT_TRUE(nextFrame(cam.get(), frame));
}

}  // namespace
}  // namespace irvtest
