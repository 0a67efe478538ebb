// Set-up, training and position correction.
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "globals.h"
#include "miscfunc.h"
#include "recogtestsupport.h"

using recogtest::RecognitionTest;

namespace {

// A grey scene with a bright part of distinct edges around `at` (its box's
// top-left corner), on a shaded, lightly textured background.
cv::Mat partScene(cv::Size size, cv::Point at, int seed = 1)
{
    // The background is 50 + (row + 2*column) % 40, a repeating ramp from 50 to 89. For example,
    // row 0 gives 50 at column 0 and 88 at column 19, then wraps to 50 at column 20.
    cv::Mat image(size, CV_8UC1);
    image.forEach<uchar>([&](uchar& p, const int* pos) { p = uchar(50 + (pos[0] + 2 * pos[1]) % 40); });
    cv::Mat noise(size, CV_8UC1);
    // Noise is drawn from a seeded RNG, so each seed always gives the same scene. The uniform
    // 8-bit fill yields 0..5, so the background tops out at 94, well below the 180 threshold that
    // partCentre and partAngle use.
    cv::RNG(uint64(seed)).fill(noise, cv::RNG::UNIFORM, 0, 6);
    image += noise;
    // An L-shaped part with a hole and a notch: no symmetry to confuse the search.
    const std::vector<cv::Point> outline = {at + cv::Point(20, 15), at + cv::Point(95, 15), at + cv::Point(95, 40),
                                            at + cv::Point(50, 40), at + cv::Point(50, 85), at + cv::Point(20, 85)};
    // Only the part's fill (210) lies above 180. The hole (90) and the notch (140) fall below that
    // threshold, so they drop out of the moment masks. With at = (100, 70), the part spans x
    // 120..195 and y 85..155, inside PositionTest's box.
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(210));
    cv::circle(image, at + cv::Point(35, 28), 6, cv::Scalar(90), cv::FILLED);
    cv::rectangle(image, cv::Rect(at + cv::Point(70, 22), cv::Size(12, 10)), cv::Scalar(140), cv::FILLED);
    return image;
}

cv::Mat moved(const cv::Mat& image, cv::Point2f centre, double degrees, cv::Point shift)
{
    // Rotates about `centre` (positive degrees turn counter-clockwise on screen), then adds the
    // shift to the translation column, so one warp applies both. BORDER_REPLICATE fills the
    // uncovered edge with edge pixels instead of black.
    cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
    m.at<double>(0, 2) += shift.x;
    m.at<double>(1, 2) += shift.y;
    cv::Mat out;
    cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

// Centroid of the bright part inside a crop.
cv::Point2d partCentre(const cv::Mat& crop)
{
    // With binaryImage set, m00 is the count of pixels above 180. An empty crop returns (-1000,
    // -1000), which fails every one-pixel closeness check.
    const cv::Moments m = cv::moments(crop > 180, true);
    return m.m00 > 0 ? cv::Point2d(m.m10 / m.m00, m.m01 / m.m00) : cv::Point2d(-1000, -1000);
}

// Orientation of the bright part in degrees.
double partAngle(const cv::Mat& crop)
{
    const cv::Moments m = cv::moments(crop > 180, true);
    // This is the principal-axis angle from the second central moments, in degrees within (-90,
    // 90].
    return 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02) * 180.0 / CV_PI;
}

TEST_F(RecognitionTest, IgnoreAreaRectangleUnIgnoresMarksOutsideItsShape)
{
    // Marks over a 100-pixel square and one more far away.
    view->ignoreMask[0].assign(size_t(view->pixelCount), 0);
    // The Mat wraps ignoreMask's buffer without copying, so marks drawn here are what the engine
    // reads.
    cv::Mat marks(kHeight, kWidth, CV_8UC1, view->ignoreMask[0].data());
    marks(cv::Rect(50, 50, 100, 100)).setTo(255);
    marks.at<uchar>(10, 10) = 255;
    // A circular ROI of function 2 on box 60..139, i.e. a disc centred at (100, 100).
    addRoi(0, 2, cv::Rect(60, 60, 80, 80), 0, 0, 30, 0, CammerSingleton::kRoiCircle);
    CammerRecong& recog = makeEngine();

    const cv::Mat& valid = recog.validMask[0];
    ASSERT_EQ(valid.size(), cv::Size(kWidth, kHeight));
    // Pixel (100, 100) is the disc centre, so it is ignored. (61, 61) is a box corner outside the
    // disc, so its mark is cleared. (55, 55) lies outside the box, so its mark stays.
    EXPECT_EQ(valid.at<uchar>(100, 100), 0);  // inside the circle: ignored
    EXPECT_EQ(valid.at<uchar>(61, 61), 255);  // box corner outside the circle: the mark is gone
    EXPECT_EQ(valid.at<uchar>(55, 55), 0);    // a mark outside the box stays
    EXPECT_EQ(valid.at<uchar>(10, 10), 0);
    EXPECT_EQ(valid.at<uchar>(200, 300), 255);
    // Exactly: marks with the box replaced by the disc, inverted.
    cv::Mat expected = marks.clone();
    recogtest::RecognitionTest::shapeMask(CammerSingleton::kRoiCircle, cv::Size(80, 80))
        .copyTo(expected(cv::Rect(60, 60, 80, 80)));
    cv::bitwise_not(expected, expected);
    EXPECT_EQ(cv::countNonZero(valid != expected), 0);
}

TEST_F(RecognitionTest, TemplatesAreReadUpToTheirCountAndTheNormIsTheLastOnes)
{
    const auto flat = [](int v) { return cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(v)); };
    setTemplate(0, 0, flat(10));
    setTemplate(0, 2, flat(30));
    setTemplate(0, 3, flat(90));
    // Slot 3 holds 90, which would widen the accepted range if it were read. Slot 1 is never set.
    view->templateCount[0] = 2;  // slot 3 is beyond the count
    // Sensitivity 255: a margin of one grey level around [10, 30].
    const int r = addRoi(0, 0, cv::Rect(20, 20, 40, 30), 255, 0, 1);
    CammerRecong& recog = makeEngine();

    // The stored norm equals the L2 norm of the 30-valued template, not of slot 0 or slot 3.
    EXPECT_DOUBLE_EQ(recog.templateNorm[0], cv::norm(flat(30), cv::NORM_L2));
    ASSERT_TRUE(recog.grayMatch[0][r].IsValid());
    setFrame(flat(20));
    recog.Run(0);
    // A flat 20 lies inside [10, 30], so no pixel counts as a defect. A flat 90 lies outside it,
    // so all 40 * 30 = 1200 pixels count and the ROI fails.
    EXPECT_EQ(view->roiValue[0][r], 0);
    setFrame(flat(90));
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][r], 40 * 30);
    EXPECT_FALSE(view->roiOK[0][r]);
}

TEST_F(RecognitionTest, OnlyDefectAndSimilarityRoisGetModels)
{
    const cv::Mat scene = partScene(cv::Size(kWidth, kHeight), cv::Point(100, 70));
    setTemplate(0, 0, scene);
    // Four ROIs on one engine: function 0, function 6, function 1, and a zero-width box. Only the
    // first two are expected to get a model.
    const int defect = addRoi(0, 0, cv::Rect(100, 70, 120, 100), 45);
    const int similar = addRoi(0, 6, cv::Rect(100, 70, 120, 100), 80);
    const int spot = addRoi(0, 1, cv::Rect(100, 70, 120, 100), 0, 100, 0x3200);
    const int empty = addRoi(0, 0, cv::Rect(10, 10, 0, 20), 45);
    CammerRecong& recog = makeEngine();
    EXPECT_TRUE(recog.grayMatch[0][defect].IsValid());
    EXPECT_TRUE(recog.surf[0][similar].IsValid());
    EXPECT_FALSE(recog.grayMatch[0][spot].IsValid());
    EXPECT_FALSE(recog.surf[0][spot].IsValid());
    EXPECT_FALSE(recog.grayMatch[0][empty].IsValid());

    // A retrain after the function changed drops the old model.
    store->funcIndex[0][defect] = 1;
    // VarTrain re-reads the function index and drops the defect model that function 1 does not
    // use.
    recog.VarTrain(0);
    EXPECT_FALSE(recog.grayMatch[0][defect].IsValid());
}

TEST_F(RecognitionTest, ColourTemplatesAreTrainedOnTheirGreyOrHueForm)
{
    makeView(true);
    // Red part on blue: grey and hue differ.
    cv::Mat frame(kHeight, kWidth, CV_8UC4, cv::Scalar(200, 40, 30, 0));
    cv::rectangle(frame, cv::Rect(120, 90, 40, 30), cv::Scalar(20, 30, 220, 0), cv::FILLED);
    setTemplate(0, 0, frame);
    addRoi(0, 0, cv::Rect(100, 70, 100, 80), 200);
    // gisGrayHue is read at training time. Value 0 trains on the hue image and value 1 on the grey
    // one, each checked through the template norm.
    gisGrayHue = 0;
    CammerRecong& recog = makeEngine();
    cv::Mat hue(kHeight, kWidth, CV_8UC1);
    // The same converters the engine is expected to use rebuild the reference images from the BGRA
    // frame.
    RGBA2Hue(hue.data, reinterpret_cast<int*>(frame.data), kWidth, kHeight);
    EXPECT_DOUBLE_EQ(recog.templateNorm[0], cv::norm(hue, cv::NORM_L2));
    gisGrayHue = 1;
    recog.VarTrain(0);
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    RGBA2Gray(grey.data, reinterpret_cast<int*>(frame.data), kWidth, kHeight);
    EXPECT_DOUBLE_EQ(recog.templateNorm[0], cv::norm(grey, cv::NORM_L2));
}

// This fixture does not set live.isFindShape, so ShapeMatch must copy the grab buffer as is, even
// though a model exists and the shot is shifted.
TEST_F(RecognitionTest, ShapeMatchCopiesTheFrameUnchangedWithoutPositionCorrection)
{
    const cv::Mat scene = partScene(cv::Size(kWidth, kHeight), cv::Point(100, 70));
    setTemplate(0, 0, scene);
    addRoi(0, 0, cv::Rect(100, 70, 120, 100), 45);
    CammerRecong& recog = makeEngine();
    const cv::Mat shot = moved(scene, cv::Point2f(160, 120), 0.0, cv::Point(4, 3));
    std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
    // Filling with 7 makes a skipped copy visible, since the old bytes would remain.
    std::memset(view->detectBuffer.data(), 7, size_t(view->frameBytes));
    recog.ShapeMatch(0);
    EXPECT_EQ(std::memcmp(view->detectBuffer.data(), view->grabBuffer.data(), size_t(view->frameBytes)), 0);
}

TEST_F(RecognitionTest, ShapeMatchOnAColourCameraOnlyCopiesTheFrame)
{
    makeView(true);
    // Shape search is switched on, yet on a colour view no model is built and ShapeMatch still
    // only copies.
    live.isFindShape = 1;
    addRoi(0, 0, cv::Rect(100, 70, 120, 100), 45);
    CammerRecong& recog = makeEngine();
    cv::Mat shot(kHeight, kWidth, CV_8UC4);
    cv::randu(shot, 0, 256);
    std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
    std::memset(view->detectBuffer.data(), 7, size_t(view->frameBytes));
    recog.ShapeMatch(0);
    EXPECT_EQ(std::memcmp(view->detectBuffer.data(), view->grabBuffer.data(), size_t(view->frameBytes)), 0);
    EXPECT_FALSE(recog.findShape[0][0].IsValid());
}

class PositionTest : public RecognitionTest
{
protected:
    // The shape-search parameters are set before any test calls makeEngine, so every model is
    // trained with them. The scene's part sits in `box`.
    void SetUp() override
    {
        RecognitionTest::SetUp();
        live.isFindShape = 1;
        live.angle = 5;
        live.accuracy = 5;
        live.zoomLayers = 3;
        live.cannyT = 32;
        scene = partScene(cv::Size(kWidth, kHeight), cv::Point(100, 70));
        setTemplate(0, 0, scene);
    }

    cv::Mat scene;
    const cv::Rect box{100, 70, 120, 100};
};

TEST_F(PositionTest, ModelsAreBuiltForMeasuringRoisWithTheirSearchArea)
{
    const int defect = addRoi(0, 0, box, 45);
    const int position = addRoi(0, 3, box);
    const int ignore = addRoi(0, 2, cv::Rect(0, 0, 20, 20));
    const int nearEdge = addRoi(0, 1, cv::Rect(10, 200, 60, 30), 0, 10, 0x3200);
    CammerRecong& recog = makeEngine();
    EXPECT_TRUE(recog.findShape[0][defect].IsValid());
    EXPECT_FALSE(recog.findShape[0][position].IsValid());
    EXPECT_FALSE(recog.findShape[0][ignore].IsValid());
    // The model centre is the box centre: (100 + 60, 70 + 50) = (160, 120).
    EXPECT_EQ(recog.shapeCentreX[0][defect], 160);
    EXPECT_EQ(recog.shapeCentreY[0][defect], 120);
    // The search area is the box grown by 32 on each side: 100 - 32 = 68, 70 - 32 = 38, 120 + 64 =
    // 184, 100 + 64 = 164.
    EXPECT_EQ(recog.searchRect[0][defect], cv::Rect(68, 38, 184, 164));
    // Cut to the frame.
    EXPECT_EQ(recog.searchRect[0][nearEdge], cv::Rect(0, 168, 102, 72));
}

TEST_F(PositionTest, TemplateSlotZeroIsUsedEvenWhenItsFlagIsOff)
{
    // With slot 0's flag off and a template count of 0, slot 0 is still trained on.
    view->templateValid[0][0] = 0;
    view->templateCount[0] = 0;
    const int r = addRoi(0, 0, box, 45);
    CammerRecong& recog = makeEngine();
    EXPECT_TRUE(recog.findShape[0][r].IsValid());
}

TEST_F(PositionTest, AShiftedPartLandsOnItsTemplateWithinOnePixel)
{
    const int r = addRoi(0, 0, box, 120, 30, 1);
    CammerRecong& recog = makeEngine();
    const cv::Point2d wanted = partCentre(scene(box));

    // Each shift, up to (12, -9), stays inside the 32-pixel margin of the search area.
    for (const cv::Point shift : {cv::Point(3, -2), cv::Point(-5, 4), cv::Point(0, 6), cv::Point(12, -9)}) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const cv::Mat shot = moved(scene, cv::Point2f(160, 120), 0.0, shift);
        std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
        recog.ShapeMatch(0);
        // This is a view over detectBuffer, so it shows what the last ShapeMatch wrote.
        const cv::Mat measured(kHeight, kWidth, CV_8UC1, view->detectBuffer.data());
        const cv::Point2d got = partCentre(measured(box));
        EXPECT_LE(std::abs(got.x - wanted.x), 1.0);
        EXPECT_LE(std::abs(got.y - wanted.y), 1.0);
        // Outside the ROI the live frame is left as it was.
        EXPECT_EQ(measured.at<uchar>(5, 5), shot.at<uchar>(5, 5));
        // The point (row 230, column 300) lies right of the box's column range 100..219, so it
        // must match the shot.
        EXPECT_EQ(measured.at<uchar>(230, 300), shot.at<uchar>(230, 300));
        recog.Run(0);
        EXPECT_TRUE(view->roiOK[0][r]) << "defect area " << view->roiValue[0][r];
    }

    // Without the correction the same shift is a defect.
    live.isFindShape = 0;
    const cv::Mat unmoved = moved(scene, cv::Point2f(160, 120), 0.0, cv::Point(5, -4));
    std::memcpy(view->grabBuffer.data(), unmoved.data, size_t(view->frameBytes));
    recog.ShapeMatch(0);
    recog.Run(0);
    EXPECT_FALSE(view->roiOK[0][r]);
}

struct ShapeRow {
    const char* name;
    int kind;
};

class PositionShapeTest : public PositionTest, public ::testing::WithParamInterface<ShapeRow>
{
};

TEST_P(PositionShapeTest, OnlyTheShapeIsMovedBackTheRestOfItsBoxStaysLive)
{
    const ShapeRow row = GetParam();
    const int r = addRoi(0, 0, box, 120, 30, 1, 0, row.kind);
    CammerRecong& recog = makeEngine();
    ASSERT_TRUE(recog.findShape[0][r].IsValid());
    const cv::Mat shot = moved(scene, cv::Point2f(160, 120), 0.0, cv::Point(6, -5));
    std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
    recog.ShapeMatch(0);
    const cv::Mat measured(kHeight, kWidth, CV_8UC1, view->detectBuffer.data());

    // shapeMask gives 255 inside the ROI shape and 0 elsewhere, sized to the box. `~inside` marks
    // the box pixels outside the shape.
    const cv::Mat inside = shapeMask(row.kind, box.size());
    const cv::Mat outside = ~inside;
    // Box pixels outside the shape are the live frame's, byte for byte.
    EXPECT_EQ(cv::countNonZero((measured(box) != shot(box)) & outside), 0);
    // Inside it, the frame is moved back onto the template.
    cv::Mat corrected;
    cv::Mat uncorrected;
    cv::absdiff(measured(box), scene(box), corrected);
    cv::absdiff(shot(box), scene(box), uncorrected);
    const double before = cv::mean(uncorrected, inside)[0];
    const double after = cv::mean(corrected, inside)[0];
    // This guard checks that the shift really moves the part inside the shape. Without it, a small
    // `after` would prove nothing.
    ASSERT_GT(before, 10.0);
    EXPECT_LT(after, before / 4) << "mean difference to the template inside the shape";
}

INSTANTIATE_TEST_SUITE_P(Rows, PositionShapeTest,
                         ::testing::Values(ShapeRow{"Rectangle", CammerSingleton::kRoiRect},
                                           ShapeRow{"Circle", CammerSingleton::kRoiCircle},
                                           ShapeRow{"Polygon", CammerSingleton::kRoiPolygon}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PositionTest, ATurnedPartIsTurnedBack)
{
    addRoi(0, 0, box, 120, 30, 1);
    CammerRecong& recog = makeEngine();
    const cv::Point2d wanted = partCentre(scene(box));
    const double wantedAngle = partAngle(scene(box));
    for (const double degrees : {3.0, -4.0}) {
        SCOPED_TRACE(testing::Message() << "turn " << degrees);
        // The turn is centred at (165, 118), not at the box centre, and a (2, 1) shift is added.
        // The correction must therefore undo both a turn and an offset.
        const cv::Mat shot = moved(scene, cv::Point2f(165, 118), degrees, cv::Point(2, 1));
        std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
        recog.ShapeMatch(0);
        const cv::Mat measured(kHeight, kWidth, CV_8UC1, view->detectBuffer.data());
        const cv::Point2d got = partCentre(measured(box));
        EXPECT_LE(std::abs(got.x - wanted.x), 1.0);
        EXPECT_LE(std::abs(got.y - wanted.y), 1.0);
        // The orientation must come back within half a degree, besides the one-pixel centroid
        // check.
        EXPECT_LE(std::abs(partAngle(measured(box)) - wantedAngle), 0.5);
    }
}

TEST_F(PositionTest, OverlappingShapesAreMovedBackOneAfterAnotherInRoiOrder)
{
    // Three measuring ROIs of three shapes that overlap over the part; the
    // measured frame must be the live frame with each ROI's shape taken from
    // its own moved frame, a later ROI over an earlier one.
    const cv::Rect boxes[3] = {box, cv::Rect(130, 60, 110, 100), cv::Rect(90, 100, 100, 90)};
    // Functions 0, 1 and 4 with rectangle, circle and polygon shapes. Their boxes overlap over the
    // part.
    const int rois[3] = {addRoi(0, 0, boxes[0], 120, 30, 1, 0, CammerSingleton::kRoiRect),
                         addRoi(0, 1, boxes[1], 0, 10, 0x3200, 0, CammerSingleton::kRoiCircle),
                         addRoi(0, 4, boxes[2], 60, 0, 1000000, 0, CammerSingleton::kRoiPolygon)};
    CammerRecong& recog = makeEngine();
    const cv::Mat shot = moved(scene, cv::Point2f(160, 120), 2.0, cv::Point(5, -4));
    std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));
    recog.ShapeMatch(0);

    // Each ROI's rectangle of its moved frame, as the model finds it.
    FindShape::Scene gradients;
    // The gradient scene and each model's Find reproduce the search that ShapeMatch runs, so each
    // ROI's corrected box can be rebuilt independently.
    gradients.Set(shot, FindShape::kMaxLayers);
    cv::Mat sources[3];
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "roi " << rois[k]);
        FindShape& model = recog.findShape[0][rois[k]];
        ASSERT_TRUE(model.IsValid());
        const cv::Rect search = recog.searchRect[0][rois[k]];
        int x = 0;
        int y = 0;
        double value = 0;
        double angle = 0;
        ASSERT_TRUE(model.Find(gradients, search, 0, &x, &y, &value, &angle));
        // The warp that turned the part by 2 degrees is undone by turning it by -2.
        EXPECT_NEAR(angle, -2.0, 0.5);
        // The found position is passed relative to the search area's corner, with the model
        // centre, to warp the shot's box back.
        CammerRecong::transformRect(shot, sources[k], boxes[k], cv::Point(x - search.x, y - search.y),
                                    cv::Point(recog.shapeCentreX[0][rois[k]], recog.shapeCentreY[0][rois[k]]), angle);
    }
    auto pasted = [&](std::initializer_list<int> order) {
        cv::Mat frame = shot.clone();
        for (const int k : order) {
            cv::Mat into = frame(boxes[k]);
            // Each rebuilt box is pasted through its ROI mask, so only shape pixels change. A
            // later paste overwrites an earlier one where shapes overlap.
            sources[k].copyTo(into, view->roiMask[0][rois[k]]);
        }
        return frame;
    };
    const cv::Mat measured(kHeight, kWidth, CV_8UC1, view->detectBuffer.data());
    EXPECT_EQ(cv::countNonZero(measured != pasted({0, 1, 2})), 0);
    // The overlaps matter here: the other way round the frame would differ.
    EXPECT_GT(cv::countNonZero(measured != pasted({2, 1, 0})), 0);
}

TEST_F(PositionTest, TheDetectionComesFromTheMainWindow)
{
    // Detection 1 has the model; detection 0 has none.
    live.detectUsed[1] = 1;
    setTemplate(1, 0, scene);
    const int r = addRoi(1, 0, box, 120, 30, 1);
    CammerRecong& recog = makeEngine();
    ASSERT_TRUE(recog.findShape[1][r].IsValid());
    const cv::Mat shot = moved(scene, cv::Point2f(160, 120), 0.0, cv::Point(4, 4));
    std::memcpy(view->grabBuffer.data(), shot.data, size_t(view->frameBytes));

    recog.ShapeMatch(0);
    // ShapeMatch(0) finds no model and copies the frame byte for byte.
    EXPECT_EQ(std::memcmp(view->detectBuffer.data(), view->grabBuffer.data(), size_t(view->frameBytes)), 0);

    // ShapeMatch(1) uses detection 1's model and moves the shifted part back onto the template.
    recog.ShapeMatch(1);
    const cv::Mat measured(kHeight, kWidth, CV_8UC1, view->detectBuffer.data());
    const cv::Point2d got = partCentre(measured(box));
    const cv::Point2d wanted = partCentre(scene(box));
    EXPECT_LE(std::abs(got.x - wanted.x), 1.0);
    EXPECT_LE(std::abs(got.y - wanted.y), 1.0);
}

}  // namespace
