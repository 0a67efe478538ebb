// The simulated camera plug-in as the station drives it: frames, colour
// modes, temperatures, faults and the record of calls.
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cameratestsupport.h"
#include "simcameraprotocol.h"
#include "testsupport.h"

namespace {

using camtest::simCamera;

// The fixture loads the simulated plug-in's root object before each test, and the tests drive
// cameras through it. make writes a one-camera configuration and builds that camera through the
// root. start opens and starts the camera and hands back a frame buffer. pattern and equal build
// and compare the frames the tests expect.
class SimCameraTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The root comes from camtest::loadPlugin, and the ASSERT_NE ends the test at once if
        // loading failed, so every test body may call root without a null check.
        root = camtest::loadPlugin(camtest::kSimPlugin);
        ASSERT_NE(root, nullptr);
    }

    // A camera object for one configured camera, as the manager makes it.
    std::unique_ptr<CameraInterface> make(const QJsonObject& camera, int type = 0)
    {
        // SimConfig here lives only until make returns, so FindCameras and CreateNewCamera both
        // run while this one-camera configuration of the given station type is in force.
        camtest::SimConfig sim(programDir, QJsonObject{{"type", type}, {"cameras", QJsonArray{camera}}});
        const QVector<cameraInfo> found = root->FindCameras();
        // The configuration lists exactly one camera, so any other count records a failure and
        // returns null; the callers' ASSERT_TRUE(camera) then stops the test.
        if (found.size() != 1) {
            ADD_FAILURE() << "configured camera not listed";
            return nullptr;
        }
        // The unique_ptr gives the test ownership of the created camera, so it is deleted when the
        // test or loop iteration ends.
        return std::unique_ptr<CameraInterface>(root->CreateNewCamera(found[0]));
    }

    // Opens and starts; the buffer is sized as a camera view sizes it.
    std::vector<unsigned char> start(CameraInterface& camera)
    {
        // The camera is opened before the resolution is read and started afterwards. The buffer is
        // w*h bytes for grey and w*h*4 for colour (four channels), e.g. 37x5 grey gives 185 bytes.
        // It is filled with 0xAB so a GetImage that writes nothing cannot look like a real frame.
        EXPECT_TRUE(camera.CameraOpen());
        int w = 0, h = 0;
        camera.GetImageResolution(w, h);
        EXPECT_TRUE(camera.CameraStart());
        return std::vector<unsigned char>(static_cast<size_t>(w * h * (camera.GetColor() ? 4 : 1)), 0xAB);
    }

    // Builds the frame the plug-in is expected to deliver as frame number frame, one byte per
    // channel from SimCameraProtocol::patternValue. Grey frames use channel 0 and colour frames
    // use four channels. A freshly allocated cv::Mat has no row padding, so its bytes line up with
    // the tightly packed buffer.
    static cv::Mat pattern(int w, int h, bool color, int frame)
    {
        cv::Mat m(h, w, color ? CV_8UC4 : CV_8UC1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < m.channels(); ++c)
                    m.ptr<unsigned char>(y)[x * m.channels() + c] =
                        SimCameraProtocol::patternValue(x, y, frame, color ? c : 0);
        return m;
    }

    // True only when the buffer holds exactly total()*elemSize() bytes and every byte matches. It
    // reads expected.data as one run, so expected must be a continuous Mat; that holds for the
    // new, converted, read and flipped matrices used here.
    static bool equal(const std::vector<unsigned char>& buffer, const cv::Mat& expected)
    {
        const size_t bytes = expected.total() * expected.elemSize();
        return buffer.size() == bytes && std::equal(buffer.begin(), buffer.end(), expected.data);
    }

    // The ROI index goes in funcNO. out starts invalid, so an invalid result means no temperature
    // was reported for that detection and ROI.
    static QVariant temperature(CameraInterface& camera, int detect, int roi)
    {
        QVariant out;
        camera.GetParams(QJsonObject{{"detect", detect}, {"funcNO", roi}}, out, GET_PARAM_TEMPERATURE);
        return out;
    }

    // Set by SetUp from the loaded plug-in.
    CameraInterface* root = nullptr;
};

// Each case sets requestColor through SetColor before start and expects color from GetColor. A
// camera configured as colour ignores SetColor(false), one configured as grey ignores
// SetColor(true), and one without a "color" key takes the SetColor value, here grey.
TEST_F(SimCameraTest, TriggeredFramesFollowThePatternInTheDeliveredMode)
{
    struct Case
    {
        const char* name;
        QJsonObject more;
        bool requestColor;
        bool color;
    };
    const Case cases[] = {
        {"colour camera", {{"color", true}}, false, true},
        // 37 is no multiple of 4: rows follow each other without padding.
        {"grey camera of odd width", {{"color", false}, {"width", 37}, {"height", 5}}, true, false},
        {"camera that follows SetColor", {}, false, false},
    };
    for (const Case& c : cases) {
        QJsonObject more = c.more;
        // With fps 0 the camera makes no frames on its own: GetImage returns false until
        // SoftWareTrig is called, as the first check below shows.
        more.insert("fps", 0);
        auto camera = make(simCamera("SIM-00001", more));
        ASSERT_TRUE(camera) << c.name;
        camera->SetColor(c.requestColor);
        std::vector<unsigned char> buffer = start(*camera);
        EXPECT_EQ(camera->GetColor(), c.color) << c.name;
        int w = 0, h = 0;
        camera->GetImageResolution(w, h);

        EXPECT_FALSE(camera->GetImage(buffer.data())) << c.name;  // nothing triggered yet
        camera->SoftWareTrig();
        ASSERT_TRUE(camera->GetImage(buffer.data())) << c.name;
        // The first triggered frame is frame number 1 of the pattern.
        EXPECT_TRUE(equal(buffer, pattern(w, h, c.color, 1))) << c.name;

        // No new frame: false, and the buffer is left alone.
        std::fill(buffer.begin(), buffer.end(), 0x5A);
        EXPECT_FALSE(camera->GetImage(buffer.data())) << c.name;
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x5A; }))
            << c.name;

        camera->SoftWareTrig();
        ASSERT_TRUE(camera->GetImage(buffer.data())) << c.name;
        // The second trigger gives frame 2, so the pattern changes from frame to frame.
        EXPECT_TRUE(equal(buffer, pattern(w, h, c.color, 2))) << c.name;
    }
}

TEST_F(SimCameraTest, FramesPerSecondCountsTheFramesSinceTheLastQuestion)
{
    auto camera = make(simCamera("SIM-00001", {{"fps", 0}}));
    ASSERT_TRUE(camera);
    start(*camera);
    for (int i = 0; i < 3; ++i)
        camera->SoftWareTrig();
    // Starting at -1 makes the EXPECT_EQ fail if CheckFPS never writes frames.
    int frames = -1;
    // Three triggered frames since start: CheckFPS reports 3 and returns true. The next call finds
    // none since that question and returns false with 0.
    EXPECT_TRUE(camera->CheckFPS(frames));
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(camera->CheckFPS(frames));
    EXPECT_EQ(frames, 0);
}

// At 20 fps one frame is due every 1000 / 20 = 50 ms.
TEST_F(SimCameraTest, FreeRunningCameraDeliversAtItsRate)
{
    auto camera = make(simCamera("SIM-00001", {{"fps", 20}}));
    ASSERT_TRUE(camera);
    std::vector<unsigned char> buffer = start(*camera);
    QElapsedTimer clock;
    clock.start();
    int got = 0;
    // Each successful GetImage adds one to got, and the wait ends once four frames arrived or
    // after 10000 ms.
    ASSERT_TRUE(qntest::waitFor([&] { return (got += camera->GetImage(buffer.data()) ? 1 : 0) >= 4; }, 10000));
    // The first frame comes at once, then one every 50 ms.
    EXPECT_GE(clock.elapsed(), 3 * 50 - 10);
    int frames = 0;
    // CheckFPS counts every frame since start, so it reports at least the four just read; its
    // return value is not checked here.
    camera->CheckFPS(frames);
    EXPECT_GE(frames, 4);

    // In trigger mode the clock stops making frames.
    camera->CameraChangeTrig(true);
    // This GetImage takes any frame made before the switch, so the false result below can only
    // come from the stopped clock.
    camera->GetImage(buffer.data());
    // At 20 fps, 200 ms would have been long enough for about four frames.
    QTest::qWait(200);
    EXPECT_FALSE(camera->GetImage(buffer.data()));
    camera->SoftWareTrig();
    EXPECT_TRUE(camera->GetImage(buffer.data()));
}

TEST_F(SimCameraTest, ImageFilesAreServedInTurn)
{
    // Two random 41x30 BGR images are saved as PNG. PNG is lossless, so the served pixels can be
    // compared byte for byte with the BGRA conversions.
    cv::Mat a(30, 41, CV_8UC3), b(30, 41, CV_8UC3);
    cv::randu(a, 0, 255);
    cv::randu(b, 0, 255);
    ASSERT_TRUE(cv::imwrite(programDir.filePath("a.png").toStdString(), a));
    ASSERT_TRUE(cv::imwrite(programDir.filePath("b.png").toStdString(), b));
    cv::Mat aBgra, bBgra, aGrey;
    cv::cvtColor(a, aBgra, cv::COLOR_BGR2BGRA);
    cv::cvtColor(b, bBgra, cv::COLOR_BGR2BGRA);
    // The grey reference is the file read back with IMREAD_GRAYSCALE, and the grey camera's frame
    // must match that decode exactly.
    aGrey = cv::imread(programDir.filePath("a.png").toStdString(), cv::IMREAD_GRAYSCALE);

    const QJsonObject images{{"images", QJsonArray{"a.png", "b.png"}}, {"fps", 0}};
    QJsonObject colour = images, grey = images;
    colour.insert("color", true);
    grey.insert("color", false);
    // Each make writes a fresh one-camera configuration, so the two cameras get different serial
    // numbers and separate configurations.
    colour.insert("sn", "SIM-00001");
    grey.insert("sn", "SIM-00002");

    auto camera = make(colour);
    ASSERT_TRUE(camera);
    std::vector<unsigned char> buffer = start(*camera);
    int w = 0, h = 0;
    // The resolution comes from the image files (41x30), not from width or height keys.
    camera->GetImageResolution(w, h);
    EXPECT_EQ(w, 41);
    EXPECT_EQ(h, 30);
    // The files are served in order and wrap around: a, b, then a again.
    const cv::Mat expected[] = {aBgra, bBgra, aBgra};
    for (const cv::Mat& e : expected) {
        camera->SoftWareTrig();
        ASSERT_TRUE(camera->GetImage(buffer.data()));
        EXPECT_TRUE(equal(buffer, e));
    }
    // The next frame in turn is b, and with the horizontal mirror on it must equal b flipped left
    // to right (flip code 1).
    camera->SetHMirror(true);
    camera->SoftWareTrig();
    ASSERT_TRUE(camera->GetImage(buffer.data()));
    cv::Mat mirrored;
    cv::flip(bBgra, mirrored, 1);
    EXPECT_TRUE(equal(buffer, mirrored));

    auto greyCamera = make(grey);
    ASSERT_TRUE(greyCamera);
    std::vector<unsigned char> greyBuffer = start(*greyCamera);
    // A grey camera's buffer holds one byte per pixel: 41 * 30 = 1230.
    EXPECT_EQ(greyBuffer.size(), 41u * 30u);
    greyCamera->SoftWareTrig();
    ASSERT_TRUE(greyCamera->GetImage(greyBuffer.data()));
    // The grey camera keeps its own sequence, so its first frame is a.
    EXPECT_TRUE(equal(greyBuffer, aGrey));
}

// How a served frame differs from the good one: pixels changed outside the
// stuck part's block, pixels inside it not showing the part, and pixels
// inside it that are no different from the good frame.
struct StuckPartDiff
{
    // Pixels outside the block where any channel differs from the good frame.
    int changedOutside = 0;
    // Pixels inside the block whose painted channels are not all kStuckPartValue, or whose alpha
    // was changed.
    int notStuckInside = 0;
    // Pixels inside the block whose channels all equal the good frame.
    int sameInside = 0;
};

// Walks every pixel and reads the buffer as tightly packed rows of good.cols * channels bytes. The
// block comes from SimCameraProtocol::stuckPartRect for the frame size, so buffer and good must
// have the same size and channel count.
StuckPartDiff stuckPartDiff(const std::vector<unsigned char>& buffer, const cv::Mat& good)
{
    StuckPartDiff d;
    const int channels = good.channels();
    int bx = 0, by = 0, bw = 0, bh = 0;
    SimCameraProtocol::stuckPartRect(good.cols, good.rows, bx, by, bw, bh);
    for (int y = 0; y < good.rows; ++y) {
        for (int x = 0; x < good.cols; ++x) {
            const unsigned char* served = buffer.data() + (static_cast<size_t>(y) * good.cols + x) * channels;
            const unsigned char* expected = good.ptr<unsigned char>(y) + x * channels;
            const bool same = std::equal(served, served + channels, expected);
            // The block covers x in [bx, bx + bw) and y in [by, by + bh); the right and bottom
            // edges are outside it.
            if (x < bx || x >= bx + bw || y < by || y >= by + bh) {
                d.changedOutside += same ? 0 : 1;
                continue;
            }
            d.sameInside += same ? 1 : 0;
            // In a four-channel frame only the first three channels are painted and alpha must
            // keep the good frame's value; a grey frame has its single channel painted.
            const int painted = channels == 4 ? 3 : 1;
            const bool stuck = std::all_of(served, served + painted,
                                           [](unsigned char b) { return b == SimCameraProtocol::kStuckPartValue; });
            const bool alphaKept = channels != 4 || served[3] == expected[3];
            d.notStuckInside += stuck && alphaKept ? 0 : 1;
        }
    }
    return d;
}

// Even a 1x1 frame must get a block of at least one pixel that lies fully inside the frame, so x +
// w never exceeds the width and y + h never exceeds the height.
TEST_F(SimCameraTest, StuckPartBlockSitsInsideAnyFrame)
{
    const int sizes[][2] = {{1, 1}, {3, 2}, {37, 5}, {41, 30}, {1280, 1024}};
    for (const auto& size : sizes) {
        int x = -1, y = -1, w = 0, h = 0;
        SimCameraProtocol::stuckPartRect(size[0], size[1], x, y, w, h);
        EXPECT_GE(x, 0) << size[0] << "x" << size[1];
        EXPECT_GE(y, 0) << size[0] << "x" << size[1];
        EXPECT_GE(w, 1) << size[0] << "x" << size[1];
        EXPECT_GE(h, 1) << size[0] << "x" << size[1];
        EXPECT_LE(x + w, size[0]) << size[0] << "x" << size[1];
        EXPECT_LE(y + h, size[1]) << size[0] << "x" << size[1];
    }
}

TEST_F(SimCameraTest, StuckPartShowsInItsBlockOnlyUntilTheGoodImageIsChosenAgain)
{
    cv::Mat file(30, 41, CV_8UC3);
    cv::randu(file, 0, 255);
    ASSERT_TRUE(cv::imwrite(programDir.filePath("mould.png").toStdString(), file));
    cv::Mat fileBgra;
    cv::cvtColor(file, fileBgra, cv::COLOR_BGR2BGRA);

    struct Case
    {
        const char* name;
        QJsonObject more;
        bool color;
        bool fromFile;
    };
    const Case cases[] = {
        {"colour pattern", {{"color", true}, {"width", 64}, {"height", 48}}, true, false},
        {"grey pattern of odd width", {{"color", false}, {"width", 37}, {"height", 5}}, false, false},
        {"colour image file", {{"color", true}, {"width", 41}, {"height", 30}, {"images", QJsonArray{"mould.png"}}},
         true, true},
    };
    // The image choice travels through SetParams with the plug-in's own code kSetImage, cast to
    // the interface's enum type.
    const auto setImage = [](CameraInterface& camera, const QVariant& value) {
        camera.SetParams(value, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetImage));
    };
    for (const Case& c : cases) {
        QJsonObject more = c.more;
        more.insert("fps", 0);
        auto camera = make(simCamera("SIM-00001", more));
        ASSERT_TRUE(camera) << c.name;
        std::vector<unsigned char> buffer = start(*camera);
        int w = 0, h = 0;
        camera->GetImageResolution(w, h);
        int frame = 0;
        // frame is raised before the trigger so it always equals the pattern number of the frame
        // just delivered.
        const auto next = [&] {
            ++frame;
            camera->SoftWareTrig();
            return camera->GetImage(buffer.data());
        };
        // A file camera delivers the same BGRA image every frame, while a pattern camera's good
        // frame depends on the current frame number.
        const auto good = [&] { return c.fromFile ? fileBgra : pattern(w, h, c.color, frame); };

        ASSERT_TRUE(next()) << c.name;
        EXPECT_TRUE(equal(buffer, good())) << c.name << ": the good image is the default";
        // The state answer reports the current choice under "image"; the good image is chosen
        // until told otherwise.
        EXPECT_EQ(camtest::simState(camera.get())["image"].toInt(), SimCameraProtocol::kImageGood) << c.name;

        setImage(*camera, SimCameraProtocol::kImageStuckPart);
        EXPECT_EQ(camtest::simState(camera.get())["image"].toInt(), SimCameraProtocol::kImageStuckPart) << c.name;
        int bx = 0, by = 0, bw = 0, bh = 0;
        SimCameraProtocol::stuckPartRect(w, h, bx, by, bw, bh);
        // Values it does not know leave the stuck part where it is.
        for (const QVariant& ignored : {QVariant(7), QVariant(-1), QVariant(QStringLiteral("stuck")), QVariant()}) {
            ASSERT_TRUE(next()) << c.name;
            const StuckPartDiff d = stuckPartDiff(buffer, good());
            EXPECT_EQ(d.changedOutside, 0) << c.name;
            EXPECT_EQ(d.notStuckInside, 0) << c.name;
            // Visible: hardly a pixel of the block matches the good frame by chance.
            EXPECT_LE(d.sameInside, bw * bh / 10) << c.name;
            setImage(*camera, ignored);
        }

        // The part is in the scene: a mirrored camera mirrors it too.
        camera->SetHMirror(true);
        ASSERT_TRUE(next()) << c.name;
        // The expected scene paints the block onto the good frame first (alpha untouched) and only
        // then flips it. So the part moves to the mirrored position, unlike an overlay drawn after
        // mirroring.
        cv::Mat scene = good().clone(), mirrored;
        for (int y = by; y < by + bh; ++y)
            for (int x = bx; x < bx + bw; ++x)
                for (int ch = 0; ch < std::min(scene.channels(), 3); ++ch)
                    scene.ptr<unsigned char>(y)[x * scene.channels() + ch] = SimCameraProtocol::kStuckPartValue;
        cv::flip(scene, mirrored, 1);
        EXPECT_TRUE(equal(buffer, mirrored)) << c.name;
        camera->SetHMirror(false);

        // Choosing the good image again removes the part from the very next frame.
        setImage(*camera, SimCameraProtocol::kImageGood);
        ASSERT_TRUE(next()) << c.name;
        EXPECT_TRUE(equal(buffer, good())) << c.name << ": back to the good image";
        // The choice survives closing and opening the camera.
        setImage(*camera, SimCameraProtocol::kImageStuckPart);
        // start reopens and restarts the camera. Only notStuckInside is checked, so the part must
        // still fill the block after the reopen.
        camera->CameraClose();
        start(*camera);
        ASSERT_TRUE(next()) << c.name;
        EXPECT_EQ(stuckPartDiff(buffer, good()).notStuckInside, 0) << c.name;
    }
}

// The operator's switch: a file named in the configuration puts the part into
// the mould while it exists; the next frame after a change shows it.
TEST_F(SimCameraTest, StuckPartSwitchFileChoosesThePictureFrameByFrame)
{
    // The switch path is relative, and the test creates it under programDir; its presence is read
    // per frame.
    auto camera = make(simCamera("SIM-00001", {{"color", true}, {"fps", 0}, {"stuckPartSwitch", "switches/stuck"}}));
    ASSERT_TRUE(camera);
    std::vector<unsigned char> buffer = start(*camera);
    int w = 0, h = 0;
    camera->GetImageResolution(w, h);
    int frame = 0;
    const auto next = [&] {
        ++frame;
        camera->SoftWareTrig();
        return camera->GetImage(buffer.data());
    };
    // Without the file the picture stays good, even when asked for the part.
    camera->SetParams(SimCameraProtocol::kImageStuckPart,
                      static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetImage));
    ASSERT_TRUE(next());
    EXPECT_TRUE(equal(buffer, pattern(w, h, true, frame)));

    // An empty file is enough, since only the file's existence is checked.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("switches/stuck"), QByteArray()));
    ASSERT_TRUE(next());
    const StuckPartDiff stuck = stuckPartDiff(buffer, pattern(w, h, true, frame));
    EXPECT_EQ(stuck.changedOutside, 0);
    EXPECT_EQ(stuck.notStuckInside, 0);
    // While the file exists, the state answer reports the stuck part as the chosen image.
    EXPECT_EQ(camtest::simState(camera.get())["image"].toInt(), SimCameraProtocol::kImageStuckPart);

    // Once the file is removed the next frame is good again, even though kImageStuckPart was
    // requested through SetParams earlier.
    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("switches/stuck"))));
    ASSERT_TRUE(next());
    EXPECT_TRUE(equal(buffer, pattern(w, h, true, frame)));
}

TEST_F(SimCameraTest, UnreadableImageFailsTheOpenQuietly)
{
    // The configured image file does not exist, so opening fails and the camera reports no
    // connection.
    auto camera = make(simCamera("SIM-00001", {{"images", QJsonArray{"missing.png"}}}));
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->CameraOpen());
    EXPECT_FALSE(camera->IsCameraConnect());
}

TEST_F(SimCameraTest, TemperaturesPerDetectionAndRoi)
{
    // The temperature table is keyed by detection index, then by ROI index, both as strings, with
    // an integer value.
    auto camera = make(simCamera("SIM-00001", {{"temperatures", QJsonObject{{"0", QJsonObject{{"1", 37}}},
                                                                             {"3", QJsonObject{{"0", -12}}}}}}));
    ASSERT_TRUE(camera);
    // Before the camera is opened no temperature is reported at all.
    EXPECT_FALSE(temperature(*camera, 0, 1).isValid());  // not open: not measured
    start(*camera);
    struct Case
    {
        const char* name;
        int detect;
        int roi;
        QVariant expected;  // invalid: not measured
    };
    const Case cases[] = {
        {"configured", 0, 1, 37},
        {"below zero", 3, 0, -12},
        {"other ROI of the detection", 0, 0, QVariant()},
        {"detection without values", 1, 1, QVariant()},
        {"out of range", 9, 200, QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant t = temperature(*camera, c.detect, c.roi);
        EXPECT_EQ(t.isValid(), c.expected.isValid()) << c.name;
        if (c.expected.isValid()) {
            // A configured value must come back as an Int QVariant, not as a double.
            EXPECT_EQ(t.type(), QVariant::Int) << c.name;
            EXPECT_EQ(t.toInt(), c.expected.toInt()) << c.name;
        }
    }
    // A caller's stale output does not survive an unmeasured ROI.
    QVariant out = 0;
    camera->GetParams(QJsonObject{{"detect", 5}, {"funcNO", 5}}, out, GET_PARAM_TEMPERATURE);
    EXPECT_FALSE(out.isValid());

    // kSetTemperatures replaces the whole table: the new 5/5 entry is reported and the configured
    // 0/1 entry is gone.
    camera->SetParams(QJsonObject{{"5", QJsonObject{{"5", 80}}}},
                      static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetTemperatures));
    EXPECT_EQ(temperature(*camera, 5, 5), QVariant(80));
    EXPECT_FALSE(temperature(*camera, 0, 1).isValid());

    // kSetLoseNow makes the camera lost at once, and a lost camera reports no temperatures.
    camera->SetParams(0, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    EXPECT_FALSE(temperature(*camera, 5, 5).isValid());  // lost: not measured
}

TEST_F(SimCameraTest, LossComesFromAnotherThreadAndRestartFailsAsConfigured)
{
    // The camera is lost after its second frame, and the first two restarts fail before the third
    // succeeds.
    auto camera = make(simCamera("SIM-00001", {{"fps", 0}, {"loseAfterFrames", 2}, {"restartFails", 2}}));
    ASSERT_TRUE(camera);
    std::vector<unsigned char> buffer = start(*camera);
    QThread* lostOn = nullptr;
    // DirectConnection runs the lambda on the emitting thread, so lostOn records the thread the
    // loss came from.
    QObject::connect(camera.get(), &CameraInterface::sigCameraLost, camera.get(),
                     [&] { lostOn = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy lost(camera.get(), &CameraInterface::sigCameraLost);
    QSignalSpy restarted(camera.get(), &CameraInterface::sigCameraRestart);

    for (int i = 0; i < 2; ++i) {
        camera->SoftWareTrig();
        EXPECT_TRUE(camera->GetImage(buffer.data()));
    }
    // The signal may already have fired before the spy waits, so the count is checked first and
    // wait only runs if it is still zero.
    ASSERT_TRUE(lost.count() > 0 || lost.wait(5000));
    EXPECT_EQ(lost.count(), 1);
    EXPECT_NE(lostOn, QThread::currentThread());
    EXPECT_FALSE(camera->IsCameraConnect());
    camera->SoftWareTrig();
    // A lost camera delivers nothing even after a trigger.
    EXPECT_FALSE(camera->GetImage(buffer.data()));

    camera->CameraLost();
    EXPECT_FALSE(camera->CameraRestart());
    EXPECT_FALSE(camera->CameraRestart());
    EXPECT_EQ(restarted.count(), 0);
    // The third restart succeeds, reconnects the camera and emits sigCameraRestart exactly once.
    EXPECT_TRUE(camera->CameraRestart());
    EXPECT_EQ(restarted.count(), 1);
    EXPECT_TRUE(camera->IsCameraConnect());
    camera->SoftWareTrig();
    EXPECT_TRUE(camera->GetImage(buffer.data()));
    // Lost once, as configured: more frames keep coming.
    camera->SoftWareTrig();
    EXPECT_TRUE(camera->GetImage(buffer.data()));
    // Queued signals are delivered here, so a second loss emitted after the restart would raise
    // the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.count(), 1);
}

TEST_F(SimCameraTest, OpenFailsWhenConfigured)
{
    auto camera = make(simCamera("SIM-00001", {{"openFails", true}}));
    ASSERT_TRUE(camera);
    // With openFails, start and restart fail as well, not only the open.
    EXPECT_FALSE(camera->CameraOpen());
    EXPECT_FALSE(camera->CameraStart());
    EXPECT_FALSE(camera->CameraRestart());
}

TEST_F(SimCameraTest, CallsAreRecordedInOrderWithTheirValues)
{
    auto camera = make(simCamera("SIM-00001"));
    ASSERT_TRUE(camera);
    camera->SetColor(true);
    start(*camera);
    const QJsonObject settings{{"exposetime", 30}, {"gain", 32}, {"HMirror", true}, {"sysUsage", false}};
    // Clearing the log after start leaves SetColor, open and start out of the record, and the
    // clear request itself is not recorded either.
    camera->SetParams(0, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetClearCallLog));
    camera->InitSetting(settings);
    camera->SetExposeTime(55);
    camera->CameraStop();
    camera->CameraSetSpeed(12);
    camera->CameraStart();
    camera->SetParams(0.5, SET_PARAM_3D_NOISE);
    camera->CameraChangeTrig(TRIG_MODE_SOFTWARE);
    int frames = 0;
    camera->CheckFPS(frames);  // neither counted
    std::vector<unsigned char> buffer(64 * 48 * 4);
    camera->GetImage(buffer.data());

    // CameraChangeTrig is recorded under the name "CameraChangeTrigMode". CheckFPS and GetImage
    // are not recorded.
    EXPECT_EQ(camtest::calledOps(camera.get()),
              (QStringList{"InitSetting", "SetExposeTime", "CameraStop", "CameraSetSpeed", "CameraStart",
                           "SetParams", "CameraChangeTrigMode"}));
    const QJsonArray log = camtest::callLog(camera.get());
    // InitSetting records the settings object as its single argument.
    EXPECT_EQ(log[0].toObject()["args"].toArray().at(0).toObject(), settings);
    EXPECT_EQ(log[1].toObject()["args"].toArray(), QJsonArray{55});
    // SetParams records its type code first and then the value.
    EXPECT_EQ(log[5].toObject()["args"].toArray(), (QJsonArray{SET_PARAM_3D_NOISE, 0.5}));
    EXPECT_EQ(log[6].toObject()["args"].toArray(), QJsonArray{TRIG_MODE_SOFTWARE});

    const QJsonObject state = camtest::simState(camera.get());
    // The state keeps the last value given: SetExposeTime's 55 replaces InitSetting's 30, and
    // HMirror comes from InitSetting.
    EXPECT_EQ(state["exposetime"].toInt(), 55);
    EXPECT_EQ(state["speed"].toInt(), 12);
    EXPECT_EQ(state["ThreeDNoise"].toDouble(), 0.5);
    EXPECT_TRUE(state["hMirror"].toBool());
    EXPECT_TRUE(state["softTrigMode"].toBool());
}

// A login sent to a simulated camera (the station sends it only to the
// thermal plug-in) used to show its password in the state answer and in both
// call logs.
TEST_F(SimCameraTest, LoginPasswordNeverShowsInStateOrCallLogs)
{
    const QString secret = QStringLiteral("Pw-7731-'secret");
    camtest::SimConfig sim(programDir, QJsonObject{{"type", 0},
                                                   {"callLog", "calls.jsonl"},
                                                   {"cameras", QJsonArray{simCamera("SIM-00001")}}});
    const QVector<cameraInfo> found = root->FindCameras();
    ASSERT_EQ(found.size(), 1);
    std::unique_ptr<CameraInterface> camera(root->CreateNewCamera(found[0]));
    ASSERT_TRUE(camera);

    // The login is sent both as a QJsonObject and as a QVariantMap, and both forms must be masked.
    const QVariant logins[] = {
        QVariant::fromValue(QJsonObject{{"user", "operator"}, {"password", secret}}),
        QVariantMap{{"user", "operator"}, {"password", secret}},
    };
    // The root object and the created camera both accept SET_PARAM_LOGIN and both keep state and a
    // call log.
    for (CameraInterface* target : {root, camera.get()}) {
        for (const QVariant& login : logins) {
            target->SetParams(login, SET_PARAM_LOGIN);
            const QJsonObject state = camtest::simState(target);
            EXPECT_EQ(state["login"].toObject()["user"].toString(), QString("operator"));
            // The user name is kept while the password is replaced by kRedacted. The whole
            // serialized state and log must not contain the password's bytes anywhere.
            EXPECT_EQ(state["login"].toObject()["password"].toString(), QString(SimCameraProtocol::kRedacted));
            EXPECT_FALSE(QJsonDocument(state).toJson().contains(secret.toUtf8()));
            const QJsonArray log = camtest::callLog(target);
            ASSERT_FALSE(log.isEmpty());
            EXPECT_EQ(log.last().toObject()["op"].toString(), QString("SetParams"));
            EXPECT_FALSE(QJsonDocument(log).toJson().contains(secret.toUtf8()));
        }
    }
    // The call log file named in the configuration is written under programDir; it records the
    // SetParams calls without the password.
    const QByteArray file = programDir.readFile("calls.jsonl");
    EXPECT_TRUE(file.contains("SetParams"));
    EXPECT_FALSE(file.contains(secret.toUtf8()));
}

TEST_F(SimCameraTest, UnknownValuesAreIgnored)
{
    auto camera = make(simCamera("SIM-00001"));
    ASSERT_TRUE(camera);
    start(*camera);
    // An unknown set code 77 and empty ROI rules change nothing and leave the camera connected.
    camera->SetParams(QJsonObject{{"x", 1}}, static_cast<INTERFACE_SET_PARAMS>(77));
    camera->SetParams(QJsonObject(), SET_PARAM_ROI_RULES);  // no temperature rules here
    QVariant out = 5;
    camera->GetParams(QVariant(), out, static_cast<INTERFACE_GET_PARAMS>(77));
    // An unknown get code leaves the caller's value at 5 rather than clearing it.
    EXPECT_EQ(out, QVariant(5));
    EXPECT_TRUE(camera->IsCameraConnect());
}

TEST_F(SimCameraTest, RootListsAndMakesTheConfiguredCameras)
{
    camtest::SimConfig sim(programDir,
                           QJsonObject{{"type", 1},
                                       {"cameras", QJsonArray{simCamera("SIM-00001", {{"ip", "10.0.0.9"}}),
                                                              simCamera("SIM-00002", {{"remark", "IRCamera"},
                                                                                      {"createFails", true}})}}});
    // The root reports the plug-in's own IID and the configured station type 1.
    EXPECT_EQ(root->GetIID(), QString(SimCameraProtocol::kIid));
    EXPECT_EQ(root->GetCameraType(), 1);
    const QVector<cameraInfo> found = root->FindCameras();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(QString::fromUtf8(found[0].sn), QString("SIM-00001"));
    EXPECT_EQ(QString::fromUtf8(found[0].ip), QString("10.0.0.9"));
    EXPECT_EQ(found[0].iid, QString(SimCameraProtocol::kIid));
    // A camera without a "remark" key is listed as "RGBCamera".
    EXPECT_EQ(found[0].remark, QString("RGBCamera"));
    // seq is the camera's position in the configured list, so the second camera has 1.
    EXPECT_EQ(found[1].seq, 1);
    EXPECT_EQ(found[1].remark, QString("IRCamera"));
    EXPECT_TRUE(found[0].extra.isEmpty());

    std::unique_ptr<CameraInterface> camera(root->CreateNewCamera(found[0]));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->GetSN(), QString("SIM-00001"));
    EXPECT_EQ(camera->GetCameraType(), 1);
    // createFails makes the camera listable but CreateNewCamera returns null for it.
    EXPECT_EQ(root->CreateNewCamera(found[1]), nullptr);
    cameraInfo foreign = found[0];
    foreign.iid = "com.vensk.quarnel.camerainterface.Irvanta";
    // A cameraInfo with another plug-in's IID is refused even though its serial number is
    // configured.
    EXPECT_EQ(root->CreateNewCamera(foreign), nullptr);

    CameraInterface* face = camtest::loadPlugin(camtest::kSimFacePlugin);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetIID(), QString(SimCameraProtocol::kFaceIid));
    // The face plug-in is a separate root, and it lists nothing when the configuration has no
    // "face" section.
    EXPECT_TRUE(face->FindCameras().isEmpty());  // the configuration has no "face" section
}

TEST_F(SimCameraTest, WithoutConfigurationOneColourCameraAndOneFaceCamera)
{
    // Without the configuration variable the root falls back to one built-in camera.
    qunsetenv(SimCameraProtocol::kConfigEnv);
    const QVector<cameraInfo> found = root->FindCameras();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(root->GetCameraType(), SimCameraProtocol::kTypeAreaCamera);
    std::unique_ptr<CameraInterface> camera(root->CreateNewCamera(found[0]));
    ASSERT_TRUE(camera);
    camera->SetColor(false);  // the default camera is a colour camera
    ASSERT_TRUE(camera->CameraOpen());
    // The built-in camera stays colour at 1280x1024 even after SetColor(false) before opening.
    EXPECT_TRUE(camera->GetColor());
    int w = 0, h = 0;
    camera->GetImageResolution(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);

    CameraInterface* face = camtest::loadPlugin(camtest::kSimFacePlugin);
    ASSERT_NE(face, nullptr);
    const QVector<cameraInfo> faces = face->FindCameras();
    ASSERT_EQ(faces.size(), 1);
    // The face plug-in's built-in camera marks itself for face recognition in extra.
    EXPECT_TRUE(faces[0].extra.value("is_face_recongnize").toBool());
}

// The station takes type 0 for the stand-in of a missing camera and writes
// the camera-connection failure over its picture: a simulated camera plays a
// working area camera unless its configuration asks for the stand-in.
TEST_F(SimCameraTest, CameraTypeIsAnAreaCameraUnlessTheStandInIsAskedFor)
{
    struct Row
    {
        const char* name;
        bool configured;
        QJsonValue type;  // undefined: the key is left out
        int expected;
    };
    const Row rows[] = {
        {"no configuration", false, QJsonValue::Undefined, SimCameraProtocol::kTypeAreaCamera},
        {"configuration without a type", true, QJsonValue::Undefined, SimCameraProtocol::kTypeAreaCamera},
        {"the stand-in", true, 0, SimCameraProtocol::kTypeStandIn},
        {"an area camera", true, 1, SimCameraProtocol::kTypeAreaCamera},
    };
    for (const Row& row : rows) {
        // The configuration is held for the whole iteration, so it stays in force through every
        // check and is replaced on the next row.
        std::unique_ptr<camtest::SimConfig> sim;
        if (row.configured) {
            QJsonObject config{{"cameras", QJsonArray{simCamera("SIM-00001")}}};
            if (!row.type.isUndefined())
                config.insert(QStringLiteral("type"), row.type);
            sim = std::make_unique<camtest::SimConfig>(programDir, config);
        } else {
            qunsetenv(SimCameraProtocol::kConfigEnv);
        }
        EXPECT_EQ(root->GetCameraType(), row.expected) << row.name;
        const QVector<cameraInfo> found = root->FindCameras();
        ASSERT_EQ(found.size(), 1) << row.name;
        std::unique_ptr<CameraInterface> camera(root->CreateNewCamera(found[0]));
        ASSERT_TRUE(camera) << row.name;
        ASSERT_TRUE(camera->CameraOpen()) << row.name;
        EXPECT_EQ(camera->GetCameraType(), row.expected) << row.name;
    }

    // The face-login build stays what it was.
    qunsetenv(SimCameraProtocol::kConfigEnv);
    CameraInterface* face = camtest::loadPlugin(camtest::kSimFacePlugin);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetCameraType(), SimCameraProtocol::kTypeStandIn);
}

TEST_F(SimCameraTest, RestoreDefaultsWritesTheFactoryValues)
{
    auto camera = make(simCamera("SIM-00001"));
    ASSERT_TRUE(camera);
    QJsonObject values{{"exposeTime", 900}, {"adjustPlus", 1}, {"sharp", 7}, {"contrast", 1},
                       {"gamma", 1}, {"speed", 40}};
    // Keys with a factory value are overwritten: exposeTime 30, adjustPlus 32, contrast 120. sharp
    // and gamma are sent as well, but their results are not checked.
    camera->RestoreDefaultSettings(values, 0);
    EXPECT_EQ(values["exposeTime"].toInt(), 30);
    EXPECT_EQ(values["adjustPlus"].toInt(), 32);
    EXPECT_EQ(values["contrast"].toInt(), 120);
    EXPECT_EQ(values["speed"].toInt(), 40);  // no factory value: left alone
}

}  // namespace
