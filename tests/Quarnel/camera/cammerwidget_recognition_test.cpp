// The camera view with its recognition engine, on the simulated camera.
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "testsupport.h"
#include "viewtestsupport.h"

namespace {

class ViewRecognitionTest : public camtest::ViewTest
{
};

TEST_F(ViewRecognitionTest, TheViewMeasuresItsFramesAndTemperaturesWithItsEngine)
{
    live.detectUsed[0] = 1;
    live.detectUsed[1] = 1;
    live.isFindShape = 0;
    live.minSpot = 1;
    // Shape search and normalisation are off so the ROIs are measured on the raw grabbed frame.
    live.isImageNormalize = 0;
    qntest::FakeTemperatureData temperatures;
    // A grey camera that answers a temperature for detection 0, ROI 1 only.
    configure(QJsonArray{camtest::simCamera(
        "SIMVIEW0001", {{"color", false}, {"fps", 0}, {"temperatures", QJsonObject{{"0", QJsonObject{{"1", 55}}}}}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    ASSERT_NE(view->pRecong, nullptr);
    CammerRecong& engine = *view->pRecong;
    EXPECT_EQ(engine.pChannel, &view->channel());
    EXPECT_EQ(engine.pSingleton, view->channel().pSingleton);
    // Detections in use were trained when the view was built.
    EXPECT_EQ(engine.validMask[0].size(), cv::Size(view->channel().imageWidth, view->channel().imageHeight));
    EXPECT_TRUE(engine.validMask[2].empty());

    // A white-area ROI over the left half, and two temperature ROIs.
    CammerSingleton& store = *view->channel().pSingleton;
    // Appends a rectangle ROI to detection 0 from screen coordinates and returns its index;
    // roiCount is post-incremented, so the first call returns 0, then 1, then 2.
    const auto add = [&](int func, const QJsonArray& screen, int p0, int p1, int p2) {
        const int r = store.roiCount[0]++;
        store.roiType[0][r] = CammerSingleton::kRoiRect;
        store.funcIndex[0][r] = func;
        store.SetRoiInfo(0, r, screen);
        store.funcParam1[0][r] = p0;
        store.funcParam2[0][r] = p1;
        store.funcParam3[0][r] = p2;
        return r;
    };
    const int white = add(5, QJsonArray{60, 60, 840, 900}, 128, 0, 100000);
    // Index 1 is the ROI the camera answers 55 for; index 2 (silent) has no configured
    // temperature.
    const int measured = add(11, QJsonArray{1000, 100, 300, 300}, 80, 20, 0);
    const int silent = add(11, QJsonArray{1400, 100, 300, 300}, 80, 20, 0);
    ASSERT_FALSE(view->channel().roiMask[0][white].empty());
    // Retrains detection 0 after the ROIs are added so their masks exist before Run.
    engine.VarTrain(0);

    // Requests a frame, pulls it, then lets ShapeMatch copy the grab buffer into the detect buffer
    // that Run reads.
    view->ManualUpdateImage();
    ASSERT_TRUE(view->UpdateImage());
    engine.ShapeMatch(0);
    EXPECT_EQ(view->channel().detectBuffer, view->channel().grabBuffer);
    engine.Run(0);

    const QRect box = store.rects[0][white].imageRect;
    const cv::Mat frame(view->channel().imageHeight, view->channel().imageWidth, CV_8UC1, view->channel().grabBuffer.data());
    const int expected = cv::countNonZero(frame(cv::Rect(box.x(), box.y(), box.width(), box.height())) >= 128);
    EXPECT_EQ(view->channel().roiValue[0][white], expected);
    EXPECT_EQ(view->channel().roiValue[0][measured], 55);
    EXPECT_TRUE(view->channel().roiOK[0][measured]);
    // The ROI without a temperature is not measured, so the camera is NG.
    EXPECT_FALSE(view->channel().allOK);
    EXPECT_TRUE(view->channel().detectOK);
    // The error record names the run's result codes; the test expects it and exactly one stored
    // detection record and temperature insert.
    EXPECT_TRUE(records->texts().contains(QStringLiteral("REG RUN ERROR = 0, 0, -4")));
    EXPECT_EQ(records->detectRecordCount(), 1);
    EXPECT_EQ(temperatures.insertTimes().size(), 1);
    // The unmeasured ROI keeps roiOK true even though the camera's overall verdict is NG.
    EXPECT_TRUE(view->channel().roiOK[0][silent]);
}

}  // namespace
