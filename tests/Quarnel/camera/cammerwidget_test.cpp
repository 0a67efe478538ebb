// The camera view's construction and camera life cycle, driven with the
// simulated camera plug-in.
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QResizeEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "waitfor.h"

#include <algorithm>
#include <cstring>

#include "cameramanager.h"
#include "cammersingleton.h"
#include "globals.h"
#include "saveimageworker.h"
#include "simcameraprotocol.h"
#include "viewtestsupport.h"

namespace {

using camtest::simCamera;

// A colour frame of this size is 64 * 48 * 4 = 12288 bytes, a grey one 64 * 48 = 3072.
constexpr int kW = 64;  // default simulated frame size of these tests
constexpr int kH = 48;

// Fixture for the view's life cycle, built on the simulated camera plug-in, with helpers for
// triggered cameras, template reads and forced loss.
class CameraViewTest : public camtest::ViewTest
{
protected:
    // A camera that produces frames only when triggered.
    static QJsonObject triggeredCamera(const QString& sn, const QJsonObject& more = QJsonObject())
    {
        QJsonObject camera = more;
        // Inserted after copying more, so a caller's "fps" is always overridden and frames arrive
        // only on a trigger.
        camera.insert(QStringLiteral("fps"), 0);
        return simCamera(sn, camera);
    }
    static int count(const QStringList& names, const QString& op) { return int(names.count(op)); }
    // Template t of detection d as a frame; empty when the slot holds none.
    static std::vector<unsigned char> templateOf(const CammerWidget* view, int d, int t)
    {
        std::vector<unsigned char> frame(size_t(view->channel().frameBytes));
        // Copies the slot into a frame-sized buffer; a false return clears it, so an empty result
        // means the slot gave no frame, either because it holds none or because its file no longer
        // matches.
        if (!view->channel().templateFrame(d, t, frame.data()))
            frame.clear();
        return frame;
    }
    void loseCamera(CammerWidget* view)
    {
        // Sends the simulated protocol's lose-now code through SetParams, cast to the interface's
        // enum; the simulated camera then reports the loss on its own thread, as the retry test
        // relies on.
        view->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    }
};

// ---- Construction ----

TEST_F(CameraViewTest, ConstructionOpensStartsAndConfiguresTheCameraInOrder)
{
    // With colour requested for position 0, the first recorded call is SetColor(true).
    live.isColors[0] = 1;
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);

    // Settings go once inside CameraOpen and once after CameraStart, then the ROI rules.
    EXPECT_EQ(ops(view), (QStringList{"SetColor", "CameraOpen", "GetColor", "GetImageResolution", "InitSetting",
                                      "GetCameraType", "CameraStart", "InitSetting", "SetParams"}));
    // Call 0 is SetColor, and its only argument is the colour request from the live set.
    EXPECT_EQ(calls(view).at(0).toObject().value("args").toArray(), QJsonArray{true});
    const QJsonArray rules = lastArgs(view, "SetParams");
    EXPECT_EQ(rules.at(0).toInt(), int(SET_PARAM_ROI_RULES));
    const QJsonObject rule = rules.at(1).toObject();
    EXPECT_TRUE(rule.value("roiInfos").isArray());
    EXPECT_TRUE(rule.value("roiInfos").toArray().isEmpty());
    // The scales map the 1920x1080 reference onto the frame: 1920 / 64 = 30 and 1080 / 48 = 22.5.
    EXPECT_DOUBLE_EQ(rule.value("showAW").toDouble(), 1920.0 / kW);
    EXPECT_DOUBLE_EQ(rule.value("showAH").toDouble(), 1080.0 / kH);

    EXPECT_TRUE(view->cameraEnabled);
    EXPECT_TRUE(view->channel().colorMode);
    EXPECT_TRUE(view->channel().simulatedCamera);
    EXPECT_FALSE(view->thermalCamera);
    EXPECT_TRUE(view->cameraConnected);
    EXPECT_EQ(view->channel().imageWidth, kW);
    EXPECT_EQ(view->channel().imageHeight, kH);
    EXPECT_EQ(view->channel().pixelCount, kW * kH);
    // Colour frames take 4 bytes per pixel, 12288 here; the grey and mono buffers take one byte
    // per pixel, 3072.
    EXPECT_EQ(view->channel().frameBytes, kW * kH * 4);
    EXPECT_FLOAT_EQ(view->channel().fullScaleX, 1920.0f / kW);
    EXPECT_FLOAT_EQ(view->channel().fullScaleY, 1080.0f / kH);
    EXPECT_EQ(view->channel().grabBuffer.size(), size_t(kW * kH * 4));
    EXPECT_EQ(view->channel().showBuffer.size(), size_t(kW * kH * 4));
    EXPECT_EQ(view->channel().detectBuffer.size(), size_t(kW * kH * 4));
    EXPECT_EQ(view->channel().grayBuffer.size(), size_t(kW * kH));
    EXPECT_EQ(view->channel().monoBuffer.size(), size_t(kW * kH));
    EXPECT_EQ(view->showImage.size(), QSize(kW, kH));
    // showImage draws straight from rgbBuffer's memory, so writing rgbBuffer changes the picture
    // without a copy.
    EXPECT_EQ(view->showImage.bits(), view->rgbBuffer.data());
    ASSERT_NE(view->channel().pSingleton, nullptr);
    ASSERT_NE(view->channel().pSingletonBak, nullptr);

    EXPECT_TRUE(view->channel().allOK);
    // A fresh view starts in detect state 1 and WAIT_DETECT.
    EXPECT_EQ(view->detectState, 1);
    EXPECT_EQ(view->detectType, WAIT_DETECT);
    EXPECT_TRUE(view->isHidden());
    ASSERT_NE(view->fpsTimer, nullptr);
    EXPECT_TRUE(view->fpsTimer->isActive());
    // The FPS timer runs each second from construction; the alarm timer and the 100 ms repeating
    // software-trigger timer stay idle until started.
    EXPECT_EQ(view->fpsTimer->interval(), 1000);
    ASSERT_NE(view->alarmTimer, nullptr);
    EXPECT_FALSE(view->alarmTimer->isActive());
    EXPECT_FALSE(view->softTrigTimer.isActive());
    EXPECT_EQ(view->softTrigTimer.interval(), 100);
    EXPECT_FALSE(view->softTrigTimer.isSingleShot());
    // Building a view publishes nothing; the main window writes the state.
    EXPECT_TRUE(window->calls().isEmpty());
}

// A grey thermal camera: SetColor(false) is asked, frames are one byte per pixel, no separate grey
// buffer is made, and the thermal type bit passed to configure makes the view thermal and not
// simulated.
TEST_F(CameraViewTest, GreyRequestAndThermalTypeAreTakenFromTheCamera)
{
    live.isColors[1] = 0;
    configure(QJsonArray{simCamera("SIMVIEWIR01", {{"color", false}})}, CameraInterface::kThermalTypeBit);
    CammerWidget* view = makeView(QStringLiteral("SIMVIEWIR01"), 1);
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_EQ(calls(view).at(0).toObject().value("args").toArray(), QJsonArray{false});
    EXPECT_FALSE(view->channel().colorMode);
    EXPECT_EQ(view->channel().frameBytes, kW * kH);
    EXPECT_TRUE(view->channel().grayBuffer.empty());
    EXPECT_TRUE(view->thermalCamera);
    EXPECT_FALSE(view->channel().simulatedCamera);
}

// A camera disabled in the live set is opened and closed at once; the view still counts it as
// opened, and later operations reach neither the camera nor the record log.
TEST_F(CameraViewTest, DisabledCameraIsOpenedAndClosedAtOnceAndLeftAlone)
{
    live.isCameraEnable[0] = 0;
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    EXPECT_TRUE(view->cameraOpened);  // kept and counted
    EXPECT_FALSE(view->cameraEnabled);
    EXPECT_EQ(ops(view), (QStringList{"SetColor", "CameraOpen", "GetColor", "GetImageResolution", "CameraClose",
                                      "GetCameraType"}));

    clearCalls(view);
    EXPECT_FALSE(view->UpdateImage());
    // On a disabled camera CameraStart reports true while UpdateImage reports false, and neither
    // reaches the camera.
    EXPECT_TRUE(view->CameraStart());
    view->CameraStop();
    view->CameraClose();
    view->ManualUpdateImage();
    view->CameraChangeTrig(true);
    view->CameraChangeTrig(TRIG_MODE_SOFTWARE);
    view->initSetting();
    view->IRCameraUpdateROI();
    view->SlotLoss();
    // SlotLoss is ignored as well: the view stays connected and writes no loss record.
    EXPECT_TRUE(view->cameraConnected);
    EXPECT_TRUE(ops(view).isEmpty()) << ops(view).join(",").toStdString();
    EXPECT_TRUE(records->records().isEmpty());
}

// A failed open stops after SetColor and CameraOpen: no buffers, singletons or timers are made,
// and UpdateImage and CameraStart both report false.
TEST_F(CameraViewTest, CameraThatDoesNotOpenLeavesAnEmptyViewAndLogsItsSerial)
{
    configure(QJsonArray{simCamera("SIMVIEWFAIL", {{"openFails", true}})});
    camtest::LogCapture log;
    CammerWidget* view = makeView(QStringLiteral("SIMVIEWFAIL"), 3);
    EXPECT_FALSE(view->cameraOpened);
    EXPECT_EQ(ops(view), (QStringList{"SetColor", "CameraOpen"}));
    // The expected text must match exactly, two spaces before the position 3 included.
    EXPECT_TRUE(log.contains(QStringLiteral("camera open fail camera NO  3 camera SN SIMVIEWFAIL")))
        << log.messages().join("\n").toStdString();
    EXPECT_TRUE(view->channel().grabBuffer.empty());
    EXPECT_EQ(view->channel().pSingleton, nullptr);
    EXPECT_EQ(view->fpsTimer, nullptr);
    EXPECT_EQ(view->alarmTimer, nullptr);
    EXPECT_FALSE(view->UpdateImage());
    EXPECT_FALSE(view->CameraStart());
    delete view;  // as the main window does
}

// Regression: dropping the view of a camera that did not open deleted the
// plug-in's camera object, which a caller must never delete. Neither does
// dropping any other view.
TEST_F(CameraViewTest, DroppedViewLeavesItsCameraObjectAliveAndWorking)
{
    // One camera that fails to open and one that opens; the view of each is dropped and its camera
    // object must survive.
    configure(QJsonArray{triggeredCamera("SIMVIEWFAIL", {{"openFails", true}}), triggeredCamera("SIMVIEW0001")});
    struct Row
    {
        const char* sn;
        bool opens;
    };
    for (const Row& row : {Row{"SIMVIEWFAIL", false}, Row{"SIMVIEW0001", true}}) {
        SCOPED_TRACE(row.sn);
        CammerWidget* view = makeView(QString::fromLatin1(row.sn));
        ASSERT_EQ(view->cameraOpened, row.opens);
        ASSERT_NE(view->pCamera, nullptr);
        // QPointer becomes null if the camera object is destroyed, which is how the check after
        // delete detects it.
        const QPointer<CameraInterface> camera = view->pCamera;
        // The ops recorded so far, so the check after delete expects exactly one more CameraOpen.
        const QStringList before = camtest::calledOps(camera);
        delete view;  // the main window drops a view whose camera did not open
        ASSERT_FALSE(camera.isNull()) << "the view deleted the camera object";

        // The same object still answers: it records calls and, when open, delivers frames.
        EXPECT_EQ(camera->CameraOpen(), row.opens);
        EXPECT_EQ(camtest::calledOps(camera), before + QStringList{"CameraOpen"});
        if (row.opens) {
            std::vector<unsigned char> frame(size_t(kW * kH * 4));
            camera->SoftWareTrig();
            // waitFor polls until the triggered frame arrives, proving the camera still delivers
            // after its view is gone.
            EXPECT_TRUE(qntest::waitFor([&] { return camera->GetImage(frame.data()); }));
        }
    }
}

// The engine goes with the channel, not the view: the camera manager keeps
// both for the position, and a fresh channel there starts without one.
TEST_F(CameraViewTest, CameraManagerKeepsTheEngineOfTheChannelItKeeps)
{
    // The manager keeps the engine and channel for position 2; deleting the view leaves the engine
    // there, openChannel(2) starts a channel without one, and a position equal to kCameraSlots
    // gets none.
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"), 2);
    ASSERT_NE(view, nullptr);
    CameraManager* cameras = CameraManager::instance();
    CammerRecong* engine = view->pRecong;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(cameras->recognition(2), engine);
    EXPECT_EQ(cameras->channel(2), &view->channel());
    // Position 1 has no view in this test, so it has no engine.
    EXPECT_EQ(cameras->recognition(1), nullptr);

    delete view;
    EXPECT_EQ(cameras->recognition(2), engine) << "the engine went with the view";

    ASSERT_NE(cameras->openChannel(2), nullptr);
    EXPECT_EQ(cameras->recognition(2), nullptr) << "a fresh channel kept the engine of the old one";
    EXPECT_EQ(cameras->openRecognition(CameraManager::kCameraSlots), nullptr);
}

TEST_F(CameraViewTest, LongSerialIsLoggedWithItsFirstHundredBytes)
{
    // A 120-byte serial is cut to its first 100 bytes, both in cameraSn and in the open-failure
    // log line.
    const QString serial = QString(120, QLatin1Char('S'));
    configure(QJsonArray{simCamera(serial, {{"openFails", true}})});
    camtest::LogCapture log;
    CammerWidget* view = makeView(serial);
    EXPECT_FALSE(view->cameraOpened);
    EXPECT_EQ(view->cameraSn, QByteArray(100, 'S'));
    const QString line = QStringLiteral("camera SN ") + QString(100, QLatin1Char('S'));
    bool found = false;
    for (const QString& m : log.messages())
        found = found || m.endsWith(line);
    EXPECT_TRUE(found) << log.messages().join("\n").toStdString();
}

TEST_F(CameraViewTest, RecordOfAnUnknownPluginGivesNoCameraAndNoOpenAttempt)
{
    camtest::LogCapture log;
    // A record naming an IID no plug-in has yields no camera object, so there is no open attempt
    // and no open-failure log line.
    auto* view = new CammerWidget(window, 0, camtest::record("SIMVIEW0001", "RGBCamera", "com.example.none"));
    EXPECT_EQ(view->pCamera, nullptr);
    EXPECT_FALSE(view->cameraOpened);
    EXPECT_FALSE(log.contains(QStringLiteral("camera open fail")));
    delete view;
}

TEST_F(CameraViewTest, CreateCameraUsesOnlyTheInterfaceMap)
{
    const cameraInfo info = camtest::record("SIMVIEW0001", "RGBCamera", SimCameraProtocol::kIid);
    // With the interface map empty the camera is not found, even though the manager's plug-ins
    // include the simulated one.
    EXPECT_EQ(CammerWidget::CreateCamera(info), nullptr);
    cameraInterfaceMap.insert(SimCameraProtocol::kIid, manager->plugins.first());
    CameraInterface* camera = CammerWidget::CreateCamera(info);
    // Cleared at once so no later test sees this entry; the camera came straight from
    // CreateCamera, so the test deletes it itself.
    cameraInterfaceMap.clear();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetSN(), QStringLiteral("SIMVIEW0001"));
    delete camera;
}

// ---- Templates and the NG ring ----

TEST_F(CameraViewTest, WithoutTemplateFilesEachPreparedDetectionGetsTheDefaultTemplateOnly)
{
    // Two detections are prepared with four slots each; without files only slot 0 is filled, with
    // the default pattern.
    gDNum = 2;
    gTempNum = 4;
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        configure(QJsonArray{simCamera("SIMVIEW0001", {{"color", colour}})});
        CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
        ASSERT_TRUE(view->cameraOpened);
        const int bpp = colour ? 4 : 1;
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(view->channel().templateCount[d], 1);
            // One flag per slot; only slot 0 is marked valid and counted.
            EXPECT_EQ(view->channel().templateValid[d], (std::vector<int>{1, 0, 0, 0}));
            ASSERT_EQ(view->channel().templateBuf[d].size(), 4u);
            // Slots without a template hold no memory.
            for (int t = 1; t < 4; ++t)
                EXPECT_TRUE(view->channel().templateBuf[d][size_t(t)].empty());
            const std::vector<unsigned char> tpl = templateOf(view, d, 0);
            ASSERT_EQ(tpl.size(), size_t(view->channel().frameBytes));
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // Inclusive bounds: x from 16 to 48 (kW / 4 to 3 * (kW / 4)) and y from 12 to
                    // 36; those pixels are 255 in every byte, all others 0.
                    const bool inside = x >= kW / 4 && x <= 3 * (kW / 4) && y >= kH / 4 && y <= 3 * (kH / 4);
                    for (int b = 0; b < bpp; ++b)
                        wrong += tpl[size_t((y * kW + x) * bpp + b)] != (inside ? 255 : 0);
                }
            EXPECT_EQ(wrong, 0);
            // No NG frame is in the ring yet, and its write position starts at 0.
            for (int s = 0; s < CammerWidget::kHistory; ++s)
                EXPECT_FALSE(view->channel().historyFilled(d, s));
            EXPECT_EQ(view->channel().historyPos[d], 0);
        }
        // Detections 2..7 lie beyond gDNum 2 and get no slots and a count of 0.
        for (int d = 2; d < 8; ++d) {
            EXPECT_TRUE(view->channel().templateBuf[d].empty());
            EXPECT_EQ(view->channel().templateCount[d], 0);
        }
        delete view;
    }
}

// The NG ring gives back the exact bytes stored, before and after packing, for incompressible
// noise and for a smooth picture alike.
TEST_F(CameraViewTest, RingSlotsGiveBackTheirNgFrameBitForBit)
{
    gDNum = 2;
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "grey");
        configure(QJsonArray{simCamera("SIMVIEW0001", {{"color", colour}})});
        CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
        ASSERT_TRUE(view->cameraOpened);
        const size_t bytes = size_t(view->channel().frameBytes);
        // Sensor noise, and a smooth picture; on colour the fourth byte is not
        // the same everywhere in either: nothing may be assumed of the pixels.
        std::vector<unsigned char> first(bytes);
        std::vector<unsigned char> second(bytes);
        // Uniform random bytes 0..255, which packing cannot shrink.
        cv::randu(cv::Mat(1, int(bytes), CV_8UC1, first.data()), 0, 256);
        const size_t bpp = colour ? 4 : 1;
        for (size_t i = 0; i < bytes; ++i) {
            const size_t x = (i / bpp) % kW;
            const size_t y = i / bpp / kW;
            // Byte value x * 2 + y + channel * 30, cut to 8 bits; for colour, i = 5 is pixel (1,
            // 0), channel 1, so 2 + 0 + 30 = 32.
            second[i] = static_cast<unsigned char>(x * 2 + y + (i % bpp) * 30);
        }
        std::vector<unsigned char> back(bytes, 0);

        EXPECT_FALSE(view->channel().historyFilled(1, 3));
        EXPECT_FALSE(view->channel().historyFrame(1, 3, back.data())) << "a slot no NG has filled";
        // Slot numbers wrap modulo the ring size, so 13 lands in slot 3.
        ASSERT_TRUE(view->channel().storeHistory(1, 13, first.data()));  // slot 13 of a ring of 10 is slot 3
        EXPECT_TRUE(view->channel().historyFilled(1, 3));
        EXPECT_FALSE(view->channel().historyFilled(1, 0));
        ASSERT_TRUE(view->channel().historyFrame(1, 3, back.data())) << "readable before its packing is done";
        EXPECT_EQ(back, first);
        // Blocks until pending packing has finished, so the next read goes through the packed
        // form.
        CameraChannel::waitHistoryPacked();
        std::fill(back.begin(), back.end(), 0);
        ASSERT_TRUE(view->channel().historyFrame(1, 3, back.data()));
        EXPECT_EQ(back, first);

        // A newer NG in the same slot wins over the packing still under way.
        ASSERT_TRUE(view->channel().storeHistory(1, 3, first.data()));
        // The second store to slot 3 follows at once, while the first may still be packing; the
        // read below must give the second frame.
        ASSERT_TRUE(view->channel().storeHistory(1, 3, second.data()));
        CameraChannel::waitHistoryPacked();
        ASSERT_TRUE(view->channel().historyFrame(1, 3, back.data()));
        EXPECT_EQ(back, second);
        // For colour, half a frame is 6144 bytes.
        EXPECT_LT(view->channel().historyBytes(), bytes / 2) << "a smooth frame is kept packed";

        // Only detections 0 and 1 are prepared, so detection 2 and -1 are both refused.
        EXPECT_FALSE(view->channel().storeHistory(2, 0, first.data())) << "detection 2 is not prepared with gDNum 2";
        EXPECT_FALSE(view->channel().storeHistory(-1, 0, first.data()));
        EXPECT_FALSE(view->channel().historyFrame(2, 0, back.data()));
        // Clearing empties the one slot; it then reads as unfilled and gives no frame.
        view->channel().clearHistory(1, 3);
        EXPECT_FALSE(view->channel().historyFilled(1, 3));
        EXPECT_FALSE(view->channel().historyFrame(1, 3, back.data()));
        delete view;
    }
}

TEST_F(CameraViewTest, TemplateSlotsTakeFramesOnlyInsideThePreparedOnes)
{
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    std::vector<unsigned char> frame(size_t(view->channel().frameBytes));
    // A fill that differs from byte to byte, so a partial or shifted copy would fail the
    // comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i % 251);
    EXPECT_TRUE(view->channel().templateBuf[0][2].empty());
    EXPECT_TRUE(templateOf(view, 0, 2).empty());
    ASSERT_TRUE(view->channel().setTemplate(0, 2, frame.data()));
    EXPECT_EQ(templateOf(view, 0, 2), frame);
    // Slot 3 is past the last slot and detection 4 is not prepared; both are refused.
    EXPECT_FALSE(view->channel().setTemplate(0, 3, frame.data()));  // gTempNum 3
    EXPECT_FALSE(view->channel().setTemplate(4, 0, frame.data()));
}

TEST_F(CameraViewTest, MachineModeThreePreparesAllEightDetections)
{
    // sysFun 3 prepares all eight detections even though gDNum is 2, and detection 7 then takes a
    // history frame.
    live.sysFun = 3;
    gDNum = 2;
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    for (int d = 0; d < 8; ++d)
        EXPECT_EQ(view->channel().templateCount[d], 1) << d;
    std::vector<unsigned char> frame(size_t(view->channel().frameBytes), 3);
    EXPECT_TRUE(view->channel().storeHistory(7, 0, frame.data()));
}

TEST_F(CameraViewTest, NoDetectionsMeansNoTemplates)
{
    // No detections: no slots anywhere and historyShow 0, while the singleton is still created.
    gDNum = 0;
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    for (int d = 0; d < 8; ++d)
        EXPECT_TRUE(view->channel().templateBuf[d].empty());
    EXPECT_EQ(view->channel().historyShow, 0);
    EXPECT_NE(view->channel().pSingleton, nullptr);
}

// An 8-bit grey picture whose rows are padded to 4 bytes when the width is not.
QImage greyPicture(int width, int height, int seed)
{
    // Indexed8 with a grey palette, so each stored byte is its grey level; QImage pads rows to 4
    // bytes, e.g. width 1278 takes 1280 bytes per line.
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar((x * 7 + y * 13 + seed) & 0xFF);
    return image;
}

TEST_F(CameraViewTest, GreyTemplateOfAWidthNotDivisibleByFourIsCopiedRowByRow)
{
    // 1278 % 4 = 2, so each stored row carries padding that a whole-buffer copy would mix into the
    // template.
    constexpr int w = 1278;
    constexpr int h = 24;
    configure(QJsonArray{simCamera("SIMVIEWGREY", {{"color", false}, {"width", w}, {"height", h}})});
    // Template files sit in "cammer" + view position + 1 + detection + 1, named after the slot:
    // view 0, detection 0 is cammer11, detection 1 is cammer12.
    QDir().mkpath(QStringLiteral("cammer11"));
    QDir().mkpath(QStringLiteral("cammer12"));
    ASSERT_TRUE(greyPicture(w, h, 0).save(QStringLiteral("cammer11/template0.bmp")));
    ASSERT_TRUE(greyPicture(w, h, 5).save(QStringLiteral("cammer12/template2.bmp")));
    {
        QImage check(QStringLiteral("cammer11/template0.bmp"));
        ASSERT_EQ(check.depth(), 8);
        ASSERT_GT(check.bytesPerLine(), w);  // the file's rows really are padded
    }

    CammerWidget* view = makeView(QStringLiteral("SIMVIEWGREY"));
    ASSERT_TRUE(view->cameraOpened);
    ASSERT_EQ(view->channel().frameBytes, w * h);
    EXPECT_EQ(view->channel().templateValid[0], (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(view->channel().templateCount[0], 1);
    // Detection 1 has slot 2 from its file and slot 0 from the default pattern, hence the count of
    // 2.
    EXPECT_EQ(view->channel().templateValid[1], (std::vector<int>{1, 0, 1}));  // slot 0 is the default pattern
    EXPECT_EQ(view->channel().templateCount[1], 2);

    const struct
    {
        int detect;
        int slot;
        int seed;
    } loaded[] = {{0, 0, 0}, {1, 2, 5}};
    for (const auto& l : loaded) {
        const std::vector<unsigned char> tpl = templateOf(view, l.detect, l.slot);
        ASSERT_EQ(tpl.size(), size_t(w * h));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += tpl[size_t(y * w + x)] != uchar((x * 7 + y * 13 + l.seed) & 0xFF);
        EXPECT_EQ(wrong, 0) << "detection " << l.detect << " slot " << l.slot;
    }
}

TEST_F(CameraViewTest, ColourTemplateIsCopiedPixelForPixel)
{
    // View position 1, detection 0 reads from cammer21.
    QDir().mkpath(QStringLiteral("cammer21"));
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            image.setPixel(x, y, qRgb(x * 3, y * 5, (x + y) & 0xFF));
    ASSERT_TRUE(image.save(QStringLiteral("cammer21/template1.bmp")));
    configure(QJsonArray{simCamera("SIMVIEW0001", {{"color", true}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"), 1);
    ASSERT_EQ(view->channel().templateValid[0], (std::vector<int>{1, 1, 0}));
    const QImage loaded(QStringLiteral("cammer21/template1.bmp"));
    ASSERT_EQ(loaded.depth(), 32);
    const std::vector<unsigned char> tpl = templateOf(view, 0, 1);
    ASSERT_EQ(tpl.size(), size_t(kW * kH * 4));
    for (int y = 0; y < kH; ++y)
        ASSERT_EQ(std::memcmp(tpl.data() + y * kW * 4, loaded.constScanLine(y), size_t(kW * 4)), 0) << y;

    // The colour frame stays in its file and is read from there when shown;
    // the view keeps the 8-bit image the detection reads.
    const TemplateFrame& slot = view->channel().templateBuf[0][1];
    // The slot names its file, compared by canonical path so relative and absolute forms agree.
    EXPECT_EQ(QFileInfo(slot.file()).canonicalFilePath(),
              QFileInfo(QStringLiteral("cammer21/template1.bmp")).canonicalFilePath());
    // Only the 8-bit detection image stays in memory: 64 * 48 = 3072 bytes.
    EXPECT_EQ(slot.residentBytes(), size_t(kW * kH));
    image.setPixel(5, 7, qRgb(1, 2, 3));
    ASSERT_TRUE(image.save(QStringLiteral("cammer21/template1.bmp")));
    // After one pixel at (5, 7) changes in the file, reading the slot gives no frame, as a changed
    // file is not shown as the template.
    EXPECT_FALSE(view->channel().templateFrame(0, 1, std::vector<unsigned char>(size_t(kW * kH * 4)).data()))
        << "a file that no longer holds the template is not shown as it";
    EXPECT_NE(slot.detectImage(), nullptr);
}

struct BadTemplate
{
    const char* name;
    bool colourCamera;
    int width;
    int height;
    int kind;  // 0 grey picture, 1 colour picture, 2 not a picture
};

class BadTemplateTest : public CameraViewTest, public ::testing::WithParamInterface<BadTemplate>
{
};

// Both template0 and template1 are written with the same flaw, so even slot 0's file is rejected
// and slot 0 falls back to the default pattern.
TEST_P(BadTemplateTest, IsIgnoredAndSlotZeroGetsTheDefault)
{
    const BadTemplate row = GetParam();
    configure(QJsonArray{simCamera("SIMVIEW0001", {{"color", row.colourCamera}})});
    QDir().mkpath(QStringLiteral("cammer11"));
    for (const char* file : {"cammer11/template0.bmp", "cammer11/template1.bmp"}) {
        if (row.kind == 2) {
            programDir.writeFile(QString::fromLatin1(file), "not a picture");
        } else {
            QImage image = row.kind == 0 ? greyPicture(row.width, row.height, 1)
                                         : QImage(row.width, row.height, QImage::Format_RGB32);
            if (row.kind == 1)
                image.fill(Qt::red);
            ASSERT_TRUE(image.save(QString::fromLatin1(file)));
        }
    }
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    EXPECT_EQ(view->channel().templateValid[0], (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(view->channel().templateCount[0], 1);
    EXPECT_TRUE(view->channel().templateBuf[0][1].empty());
    // Slot 0 holds the default pattern: black corner, white centre.
    const std::vector<unsigned char> tpl = templateOf(view, 0, 0);
    // Byte 0 is the top-left corner, black; the centre pixel (32, 24) lies inside the white area.
    ASSERT_EQ(tpl.size(), size_t(view->channel().frameBytes));
    EXPECT_EQ(tpl[0], 0);
    const int bpp = row.colourCamera ? 4 : 1;
    EXPECT_EQ(tpl[size_t((kH / 2 * kW + kW / 2) * bpp)], 255);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadTemplateTest,
    ::testing::Values(BadTemplate{"colourFileForGreyCamera", false, kW, kH, 1},
                      BadTemplate{"greyFileForColourCamera", true, kW, kH, 0},
                      BadTemplate{"widerThanTheFrame", false, kW + 1, kH, 0},
                      BadTemplate{"lowerThanTheFrame", true, kW, kH - 1, 1},
                      BadTemplate{"notAPicture", false, kW, kH, 2}),
    [](const ::testing::TestParamInfo<BadTemplate>& info) { return std::string(info.param.name); });

// ---- Frames and the display ----

struct DisplayRule
{
    // Each rule sets sysUsage, the editor source gSource, isAlarmStopUpdate, isTrigContinue and
    // the window's alarm state, and says whether the new frame must reach showBuffer.
    const char* name;
    int sysUsage;
    int source;
    int isAlarmStopUpdate;
    int isTrigContinue;
    int alarmState;
    bool follows;
};

class DisplayRuleTest : public CameraViewTest, public ::testing::WithParamInterface<DisplayRule>
{
};

TEST_P(DisplayRuleTest, DecidesWhetherTheNewFrameIsShown)
{
    const DisplayRule row = GetParam();
    live.sysUsage = row.sysUsage;
    live.isAlarmStopUpdate = row.isAlarmStopUpdate;
    live.isTrigContinue = row.isTrigContinue;
    gSource = row.source;
    window->setAlarmState(row.alarmState);
    configure(QJsonArray{triggeredCamera("SIMVIEW0001", {{"color", true}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);

    // showBuffer is filled with 0xAB first; a frame that is not shown leaves every byte at 0xAB.
    std::fill(view->channel().showBuffer.begin(), view->channel().showBuffer.end(), 0xAB);
    view->ManualUpdateImage();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(view->UpdateImage());
    // frameCount counts the grab whether or not it is shown.
    EXPECT_EQ(view->frameCount, 1);
    // The camera delivered pattern frame 1.
    EXPECT_EQ(view->channel().grabBuffer[size_t((5 * kW + 9) * 4 + 2)], SimCameraProtocol::patternValue(9, 5, 1, 2));
    // A shown frame equals grabBuffer and gets a show time taken after the grab; otherwise
    // showTime stays 0.
    if (row.follows) {
        EXPECT_EQ(view->channel().showBuffer, view->channel().grabBuffer);
        EXPECT_GE(view->showTime, before);
    } else {
        EXPECT_EQ(std::count(view->channel().showBuffer.begin(), view->channel().showBuffer.end(), 0xAB), view->channel().frameBytes);
        EXPECT_EQ(view->showTime, 0);
    }
}

// Free running (sysUsage 0) shows the frame for source -1 or 1 and holds it for 0, 2 and 4, or in
// alarm state 2 with isAlarmStopUpdate 1; triggered (sysUsage 1) shows it only in alarm state 2
// with isTrigContinue 1, even with source 0; sysUsage 2 never shows it.
INSTANTIATE_TEST_SUITE_P(
    Rules, DisplayRuleTest,
    ::testing::Values(
        DisplayRule{"freeRunningEditorClosed", 0, -1, 0, 0, 0, true},
        DisplayRule{"freeRunningEditorLive", 0, 1, 0, 0, 0, true},
        DisplayRule{"freeRunningEditorTemplate", 0, 0, 0, 0, 0, false},
        DisplayRule{"freeRunningEditorRecentNG", 0, 2, 0, 0, 0, false},
        DisplayRule{"freeRunningEditorNGRecords", 0, 4, 0, 0, 0, false},
        DisplayRule{"freeRunningAlarmKeepsFrameWhenStopUpdate", 0, -1, 1, 0, 2, false},
        DisplayRule{"freeRunningAlarmWithoutStopUpdate", 0, -1, 0, 0, 2, true},
        DisplayRule{"freeRunningStopUpdateWithoutAlarm", 0, 1, 1, 0, 1, true},
        DisplayRule{"triggeredOutsideAlarm", 1, -1, 0, 1, 0, false},
        DisplayRule{"triggeredAlarmWithContinuousTrigger", 1, -1, 0, 1, 2, true},
        DisplayRule{"triggeredAlarmContinuousTriggerAnySource", 1, 0, 0, 1, 2, true},
        DisplayRule{"triggeredAlarmWithoutContinuousTrigger", 1, -1, 0, 0, 2, false},
        DisplayRule{"otherCaptureModeNever", 2, -1, 0, 1, 2, false}),
    [](const ::testing::TestParamInfo<DisplayRule>& info) { return std::string(info.param.name); });

// A pass over the cameras reads the clock once for those without a new frame;
// a camera whose frame just arrived takes the time anew, so a grab that took
// long does not carry an older time.
TEST_F(CameraViewTest, PassTimeIsReadAgainAfterANewFrameOnly)
{
    // Free running, editor closed and no stop-on-alarm, so every new frame is shown and its time
    // is stored.
    live.sysUsage = 0;
    live.isAlarmStopUpdate = 0;
    gSource = -1;
    configure(QJsonArray{triggeredCamera("SIMVIEW0001", {{"color", true}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);

    const qint64 stale = 1000;  // a time from long ago, as an earlier camera might leave it
    qint64 passTime = stale;
    // No frame waits, so the value passed in stays as it is and becomes showTime.
    EXPECT_FALSE(view->UpdateImage(passTime));
    EXPECT_EQ(passTime, stale) << "nothing new: the pass's time serves";
    EXPECT_EQ(view->showTime, stale);

    view->ManualUpdateImage();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // A new frame replaces the pass's time with a clock reading taken after the grab, written back
    // into passTime.
    EXPECT_TRUE(view->UpdateImage(passTime));
    EXPECT_GE(passTime, before) << "a new frame takes the time after its grab";
    EXPECT_EQ(view->showTime, passTime);

    // 0 stands for no time read yet in this pass, so the view reads the clock even without a new
    // frame.
    qint64 none = 0;
    EXPECT_FALSE(view->UpdateImage(none));
    EXPECT_GE(none, before) << "the first camera of a pass reads the clock";
}

// ---- Frames as Qt pictures ----

struct OpaqueRow
{
    const char* name;
    bool colour;
};

class OpaqueFrameTest : public CameraViewTest, public ::testing::WithParamInterface<OpaqueRow>
{
protected:
    // numCamera is set to 1 so the view of camera 0 draws; TearDown puts the saved value back
    // after the base teardown has not yet run.
    void SetUp() override
    {
        CameraViewTest::SetUp();
        _oldNumCamera = numCamera;
        numCamera = 1;  // the view of camera 0 draws
    }
    void TearDown() override
    {
        numCamera = _oldNumCamera;
        CameraViewTest::TearDown();
    }

    // Pixel (x, y) of pattern frame 1 as an opaque 32-bit RGB pixel.
    static QRgb patternPixel(bool colour, int x, int y)
    {
        using SimCameraProtocol::patternValue;
        // Grey frames repeat channel 0 in red, green and blue; colour frames hold blue, green and
        // red in bytes 0, 1 and 2.
        if (!colour)
            return qRgb(patternValue(x, y, 1, 0), patternValue(x, y, 1, 0), patternValue(x, y, 1, 0));
        return qRgb(patternValue(x, y, 1, 2), patternValue(x, y, 1, 1), patternValue(x, y, 1, 0));
    }
    // The stored bits of a pixel, alpha included (QImage::pixel reports RGB32 as opaque).
    static QRgb rawPixel(const QImage& image, int x, int y)
    {
        // Reads the stored 32-bit word straight from the scan line, so a zero alpha byte stays
        // visible.
        return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    }

private:
    int _oldNumCamera = 0;
};

// Regression: frames reached Qt as 32-bit RGB pixels with alpha 0 (grey
// packed as g * 65793, colour with the camera's unused fourth byte, which the
// generated pattern leaves 0), so grabs and screenshots came out transparent.
TEST_P(OpaqueFrameTest, FramesAreDrawnOpaqueInTheirOwnColours)
{
    const bool colour = GetParam().colour;
    // The pattern's fourth byte is 0 at this pixel, so a frame passed on with that byte as alpha
    // would come out transparent here.
    ASSERT_EQ(SimCameraProtocol::patternValue(3, 2, 1, 3), 0);
    // Camera type 1 makes the camera count as real, not simulated; the frame is then fetched by
    // the explicit SoftWareTrig below.
    configure(QJsonArray{triggeredCamera("SIMVIEWRGB", {{"width", kW}, {"height", kH}, {"color", colour}})}, 1);
    CammerWidget* view = makeView(QStringLiteral("SIMVIEWRGB"));
    ASSERT_TRUE(view->cameraOpened);
    ASSERT_EQ(view->channel().colorMode, colour);
    view->resize(kW, kH);  // one view pixel per camera pixel
    view->pCamera->SoftWareTrig();
    // Polls UpdateImage until the triggered frame has been taken in.
    ASSERT_TRUE(qntest::waitFor([view] { return view->UpdateImage(); }));

    // What a screenshot sees. The status texts shrink into the top rows.
    const QImage grabbed = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(grabbed.size(), QSize(kW, kH));
    int transparent = 0;
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const QRgb p = rawPixel(grabbed, x, y);
            transparent += qAlpha(p) != 255;
            // Rows above 8 hold the status texts and are skipped; the colour is compared without
            // its alpha byte.
            wrong += y >= 8 && (p & 0xFFFFFFu) != (patternPixel(colour, x, y) & 0xFFFFFFu);
        }
    }
    EXPECT_EQ(transparent, 0);
    EXPECT_EQ(wrong, 0);

    // The picture the view drew, pixel for pixel.
    ASSERT_EQ(view->showImage.size(), QSize(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(rawPixel(view->showImage, x, y), patternPixel(colour, x, y)) << x << "," << y;

    // The result picture starts from the same pixels.
    view->channel().detectBuffer = view->channel().grabBuffer;
    // detectBuffer was loaded with the grab just before, so the saved picture is built from the
    // same pixels and must be opaque as well.
    stru_saveImage job;
    job.index = 0;
    view->SaveFailImage(job);
    ASSERT_EQ(job.image.size(), QSize(kW, kH));
    transparent = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            transparent += qAlpha(rawPixel(job.image, x, y)) != 255;
    EXPECT_EQ(transparent, 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, OpaqueFrameTest,
                         ::testing::Values(OpaqueRow{"grey", false}, OpaqueRow{"colour", true}),
                         [](const ::testing::TestParamInfo<OpaqueRow>& info) { return std::string(info.param.name); });

TEST_F(CameraViewTest, ShownFrameReturnsToTheLiveFrameWithoutANewFrame)
{
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    view->ManualUpdateImage();
    ASSERT_TRUE(view->UpdateImage());
    ASSERT_EQ(view->channel().showBuffer, view->channel().grabBuffer);

    // Another frame was put on show (the measured one, as the cycle does).
    std::fill(view->channel().showBuffer.begin(), view->channel().showBuffer.end(), 0xAB);
    // Marks showBuffer as holding some other frame, so the next UpdateImage copies the live grab
    // back even with no new frame.
    view->channel().showHoldsGrab = false;
    EXPECT_FALSE(view->UpdateImage());  // nothing new
    // frameCount stays 1: the copy back is not a new frame.
    EXPECT_EQ(view->frameCount, 1);
    EXPECT_EQ(view->channel().showBuffer, view->channel().grabBuffer);
    EXPECT_NE(view->showTime, 0);
}

TEST_F(CameraViewTest, UnchangedLiveFrameIsNotCopiedAgain)
{
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    view->ManualUpdateImage();
    ASSERT_TRUE(view->UpdateImage());
    // A mark only a copy would overwrite.
    view->channel().showBuffer[0] ^= 0xFF;
    // The mark is flipped with 0xFF so it always differs from the grab; if it survives, the
    // unchanged grab was not copied again.
    const unsigned char marked = view->channel().showBuffer[0];
    EXPECT_FALSE(view->UpdateImage());
    EXPECT_EQ(view->channel().showBuffer[0], marked);
    EXPECT_NE(view->showTime, 0);  // the display still follows the camera

    // The next frame is shown again.
    view->ManualUpdateImage();
    ASSERT_TRUE(view->UpdateImage());
    EXPECT_EQ(view->channel().showBuffer, view->channel().grabBuffer);
}

TEST_F(CameraViewTest, ManualTriggerIsOnlyForSimulatedCameras)
{
    // Type 1 makes the camera count as real, so ManualUpdateImage sends no SoftWareTrig and no
    // frame arrives.
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")}, 1);  // a real camera
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    ASSERT_FALSE(view->channel().simulatedCamera);
    clearCalls(view);
    view->ManualUpdateImage();
    EXPECT_FALSE(view->UpdateImage());
    EXPECT_FALSE(ops(view).contains("SoftWareTrig"));
}

// In software mode the 100 ms timer sends SoftWareTrig repeatedly; the mode overload is recorded
// as CameraChangeTrigMode and the bool overload as CameraChangeTrig.
TEST_F(CameraViewTest, SoftTriggerTimerAndTriggerModesReachTheCamera)
{
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    clearCalls(view);
    view->CameraChangeTrig(TRIG_MODE_SOFTWARE);
    view->softTrigTimer.start();
    // Waits up to 5 s for at least two triggers, proving the timer repeats.
    ASSERT_TRUE(qntest::waitFor([&] { return count(ops(view), "SoftWareTrig") >= 2; }, 5000));
    view->softTrigTimer.stop();
    view->CameraChangeTrig(TRIG_MODE_NORMAL);
    view->CameraChangeTrig(true);
    EXPECT_EQ(ops(view).first(), "CameraChangeTrigMode");
    // The last mode call, for TRIG_MODE_NORMAL, carries 2.
    EXPECT_EQ(lastArgs(view, "CameraChangeTrigMode"), QJsonArray{2});
    EXPECT_EQ(lastArgs(view, "CameraChangeTrig"), QJsonArray{true});
    EXPECT_EQ(ops(view).last(), "CameraChangeTrig");
}

// Stop and close reach the camera once each; after closing, further Close and Stop calls are
// dropped and Start and UpdateImage report false.
TEST_F(CameraViewTest, CloseClosesOnceAndStopsCameraOperations)
{
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    clearCalls(view);
    view->CameraStop();
    view->CameraClose();
    EXPECT_FALSE(view->cameraOpened);
    view->CameraClose();
    view->CameraStop();
    EXPECT_FALSE(view->CameraStart());
    EXPECT_FALSE(view->UpdateImage());
    EXPECT_EQ(ops(view), (QStringList{"CameraStop", "CameraClose"}));
}

TEST_F(CameraViewTest, FpsTimerReadsFramesSinceTheLastCall)
{
    configure(QJsonArray{triggeredCamera("SIMVIEW0001")});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    // Stopped so that only the explicit TimerFPS calls below sample the count; the first call
    // resets it.
    view->fpsTimer->stop();
    view->TimerFPS();
    view->ManualUpdateImage();
    view->ManualUpdateImage();
    // Two triggered frames since the previous call give 2, and the next call with no frame in
    // between gives 0.
    view->TimerFPS();
    EXPECT_EQ(view->fps, 2);
    view->TimerFPS();
    EXPECT_EQ(view->fps, 0);
}

// While not all OK, each tick flips alarmBlink between 1 and 0; 2 is left as it is with the timer
// still running, and once all is OK the tick sets 0 and stops the timer.
TEST_F(CameraViewTest, AlarmBlinkTogglesWhileNGAndStopsWhenOK)
{
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    view->channel().allOK = false;
    view->alarmTimer->start(1000);
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 1);
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    view->alarmBlink = 2;  // alarm points hidden by the editor
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 2);
    EXPECT_TRUE(view->alarmTimer->isActive());
    view->channel().allOK = true;
    view->TimerShowAlarm();
    EXPECT_EQ(view->alarmBlink, 0);
    EXPECT_FALSE(view->alarmTimer->isActive());
}

TEST_F(CameraViewTest, DetectStateIsPublishedInTheCameraRegister)
{
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"), 2);
    // The state is also written to the window's camera state register at the view's position, 2
    // here.
    view->setDetectState(64);
    EXPECT_EQ(view->detectState, 64);
    EXPECT_EQ(window->cameraStateRegister(2), 64);
    view->setDetectType(CAPTURE_OK_DETECT);
    EXPECT_EQ(view->detectType, CAPTURE_OK_DETECT);
}

TEST_F(CameraViewTest, ResizeKeepsTheScalesCurrent)
{
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    view->setGeometry(0, 0, 960, 270);
    QResizeEvent event(QSize(960, 270), QSize());
    QCoreApplication::sendEvent(view, &event);
    // winScale is view size over 1920x1080: 960 / 1920 = 0.5 and 270 / 1080 = 0.25; showScale is
    // view size over the frame: 960 / 64 = 15 and 270 / 48 = 5.625.
    EXPECT_FLOAT_EQ(view->winScaleX, 0.5f);
    EXPECT_FLOAT_EQ(view->winScaleY, 0.25f);
    EXPECT_FLOAT_EQ(view->showScaleX, 960.0f / kW);
    EXPECT_FLOAT_EQ(view->showScaleY, 270.0f / kH);
    EXPECT_FLOAT_EQ(view->channel().fullScaleX, 1920.0f / kW);  // fixed after opening
}

// ---- Loss and reconnection ----

TEST_F(CameraViewTest, LostCameraIsRetriedEverySecondUntilItRestarts)
{
    // restartFails 2 makes the first two restarts fail, so the camera comes back on the third,
    // about a second apart.
    configure(QJsonArray{simCamera("SIMVIEW0001", {{"restartFails", 2}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    clearCalls(view);

    QElapsedTimer sinceLoss;
    // Timing starts when the window records LostCamera, i.e. when the view reports the loss.
    window->setCallObserver([&sinceLoss](const QString& call) {
        if (call == QLatin1String("LostCamera"))
            sinceLoss.start();
    });
    loseCamera(view);  // signalled from the plug-in's own thread
    ASSERT_TRUE(qntest::waitFor([&] { return !view->cameraConnected; }, 5000));
    ASSERT_TRUE(sinceLoss.isValid());
    // One info record per loss, numbered by the view's loss count.
    EXPECT_EQ(records->texts(), QStringList{"Camera 1 lost for the 1 time!"});
    EXPECT_EQ(records->records().first().type, QStringLiteral("info"));
    EXPECT_FALSE(view->UpdateImage());  // the cycle keeps running meanwhile

    ASSERT_TRUE(qntest::waitFor([&] { return view->cameraConnected; }, 15000));
    // Three retries, each about a second after the last: at least 3000 ms, less 5% for early
    // timers, gives 2850.
    const qint64 took = sinceLoss.elapsed();
    // Two failures and the success, each after a second (timers may be 5% early).
    EXPECT_GE(took, 2850);
    // SetParams is the lose-now command itself; then CameraLost, three restarts and InitSetting
    // once the camera is back.
    EXPECT_EQ(ops(view), (QStringList{"SetParams", "CameraLost", "CameraRestart", "CameraRestart",
                                      "CameraRestart", "InitSetting"}));
    EXPECT_EQ(window->calls().count("LostCamera"), 1);
    EXPECT_EQ(view->lossCount, 1);

    // Frames flow again.
    ASSERT_TRUE(qntest::waitFor([&] { return view->UpdateImage(); }, 5000));
}

TEST_F(CameraViewTest, LossHandlerReturnsAtOnceAndIgnoresASecondSignal)
{
    configure(QJsonArray{simCamera("SIMVIEW0001", {{"restartFails", 1}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    clearCalls(view);

    // SlotLoss returns before any restart; the retries run from timers afterwards.
    view->SlotLoss();
    // Returned without waiting for the camera: nothing was retried yet.
    EXPECT_FALSE(view->cameraConnected);
    EXPECT_EQ(ops(view), QStringList{"CameraLost"});
    view->SlotLoss();
    // A second loss while reconnecting adds no CameraLost and no record.
    EXPECT_EQ(ops(view), QStringList{"CameraLost"});

    ASSERT_TRUE(qntest::waitFor([&] { return view->cameraConnected; }, 15000));
    // restartFails 1: one failed restart and one that succeeds.
    EXPECT_EQ(count(ops(view), "CameraRestart"), 2);
    EXPECT_EQ(count(ops(view), "CameraLost"), 1);
    EXPECT_EQ(records->texts().size(), 1);

    // The next real loss is the second.
    view->SlotLoss();
    ASSERT_TRUE(qntest::waitFor([&] { return view->cameraConnected; }, 15000));
    EXPECT_EQ(records->texts(),
              (QStringList{"Camera 1 lost for the 1 time!", "Camera 1 lost for the 2 time!"}));
    EXPECT_EQ(window->calls().count("LostCamera"), 2);
}

struct ReconnectRule
{
    const char* name;
    int sysUsage;
    int isTrigContinue;
    int alarmState;
    bool softwareTrigger;
};

class ReconnectRuleTest : public CameraViewTest, public ::testing::WithParamInterface<ReconnectRule>
{
};

TEST_P(ReconnectRuleTest, RestoresTheSoftwareTriggerOnlyDuringAContinuousTriggerAlarm)
{
    const ReconnectRule row = GetParam();
    live.sysUsage = row.sysUsage;
    live.isTrigContinue = row.isTrigContinue;
    window->setAlarmState(row.alarmState);
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    clearCalls(view);
    view->SlotLoss();
    // Waits up to 15 s for the restart before the ops are compared.
    ASSERT_TRUE(qntest::waitFor([&] { return view->cameraConnected; }, 15000));
    QStringList expected{"CameraLost", "CameraRestart", "InitSetting"};
    if (row.softwareTrigger)
        expected << "CameraChangeTrigMode";
    EXPECT_EQ(ops(view), expected);
    if (row.softwareTrigger) {
        EXPECT_EQ(lastArgs(view, "CameraChangeTrigMode"), QJsonArray{int(TRIG_MODE_SOFTWARE)});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReconnectRuleTest,
    ::testing::Values(ReconnectRule{"continuousTriggerAlarm", 1, 1, 2, true},
                      ReconnectRule{"noAlarm", 1, 1, 0, false},
                      ReconnectRule{"freeRunning", 0, 1, 2, false},
                      ReconnectRule{"noContinuousTrigger", 1, 0, 2, false}),
    [](const ::testing::TestParamInfo<ReconnectRule>& info) { return std::string(info.param.name); });

}  // namespace
