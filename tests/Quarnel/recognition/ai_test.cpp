// The AI defect check on a small stand-in of the ONNX difference model, made
// at test time by make_ai_model.py.
#include <cmath>

#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "recogtestsupport.h"

using recogtest::RecognitionTest;

namespace {


using Grid = std::vector<std::vector<float>>;

// Features of a crop straight from OpenCV's dnn, unit length per position.
Grid referenceFeatures(cv::dnn::Net& net, const cv::Mat& crop, int layer, cv::Size size)
{
    // The grey crop is widened to three channels for the network. blobFromImage then resizes it to
    // size, subtracts the given per-channel mean and multiplies by the given scale, with channel
    // swap and cropping both off.
    cv::Mat bgr;
    cv::cvtColor(crop, bgr, cv::COLOR_GRAY2BGR);
    net.setInput(cv::dnn::blobFromImage(bgr, 1.0 / 57.375, size, cv::Scalar(123.675, 116.28, 103.53), false, false));
    // The requested output is the Concat node of dense block layer. It is laid out as batch,
    // channel, height, width, so channels sit at size[1] and the grid positions are height times
    // width.
    const cv::Mat out = net.forward(cv::format("onnx_node!/features/denseblock%d/Concat", layer));
    const int channels = out.size[1];
    const int positions = out.size[2] * out.size[3];
    Grid grid(static_cast<size_t>(positions), std::vector<float>(static_cast<size_t>(channels)));
    for (int p = 0; p < positions; ++p) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            // The data is read channel-major for batch 0 only, so channel c at position p sits at
            // c * positions + p.
            const float v = out.ptr<float>()[c * positions + p];
            grid[size_t(p)][size_t(c)] = v;
            sum += double(v) * v;
        }
        // Each position's vector is divided by its own length. The dot product of two such vectors
        // is then their cosine similarity, which the run test relies on.
        for (float& v : grid[size_t(p)])
            v = float(v / std::sqrt(sum));
    }
    return grid;
}

// A textured scene: the network sees structure everywhere.
cv::Mat texture(cv::Size size, uint64 seed)
{
    // Uniform noise is blurred into soft texture, and thirty filled circles are added on top.
    // Their centres, radii (3 to 11) and grey levels come from an RNG seeded with seed.
    cv::Mat image(size, CV_8UC1);
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 2.0);
    cv::RNG rng(seed);
    for (int i = 0; i < 30; ++i)
        cv::circle(image, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), rng.uniform(3, 12),
                   cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    return image;
}

// The fixture resolves the model path under programDir and builds a textured scene from seed 3 at
// the test frame size.
class AiTest : public RecognitionTest
{
protected:
    void SetUp() override
    {
        RecognitionTest::SetUp();
        modelPath = programDir.filePath(QStringLiteral("model/vensk_ai_diff.onnx"));
        scene = texture(cv::Size(kWidth, kHeight), 3);
    }

    QString modelPath;
    cv::Mat scene;
    // This is the one ROI rectangle the tests use: 200×100 at (60, 50).
    const cv::Rect box{60, 50, 200, 100};
};

// For layers 1 to 4, the name from aiLayerName must exist in the loaded net. Its output grid must
// be 320 >> (layer + 1) on each side, for example 80 for layer 1 and 10 for layer 4.
TEST_F(AiTest, StandInModelHasTheFourDenseBlockOutputsWithTheirGrids)
{
    ASSERT_TRUE(writeAiModel());
    cv::dnn::Net net = cv::dnn::readNetFromONNX(modelPath.toStdString());
    std::vector<std::string> names = net.getLayerNames();
    for (int layer = 1; layer <= 4; ++layer) {
        const std::string name = CammerRecong::aiLayerName(layer).toStdString();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        // Without a size argument, blobFromImage keeps the 320×320 input size.
        net.setInput(cv::dnn::blobFromImage(cv::Mat(320, 320, CV_8UC3, cv::Scalar(90, 100, 110))));
        const cv::Mat out = net.forward(name);
        ASSERT_EQ(out.dims, 4);
        EXPECT_EQ(out.size[2], 320 >> (layer + 1));
        EXPECT_EQ(out.size[3], 320 >> (layer + 1));
    }
}

// When the processor reports no AI support, the model stays unloaded and VarTrain leaves any
// stored template features exactly as they were.
TEST_F(AiTest, WithoutProcessorSupportTrainingLeavesTheFeaturesAndLoadsNothing)
{
    ASSERT_TRUE(writeAiModel());
    supportAi(false);
    setTemplate(0, 0, scene);
    const int r = addRoi(0, 10, box, 75, 100, 1 | (1 << 16));
    CammerRecong& recog = makeEngine();
    EXPECT_FALSE(recog.aiModelLoaded());
    EXPECT_TRUE(recog.aiTemplateFeatures[0][r].empty());
    // A dummy three-position grid is planted so that clearing or refilling by VarTrain(0) would
    // show up in the counts below.
    recog.aiTemplateFeatures[0][r].push_back(CammerRecong::FeatureGrid(3, std::vector<float>{1.0f}));
    recog.VarTrain(0);
    EXPECT_FALSE(recog.aiModelLoaded());
    ASSERT_EQ(recog.aiTemplateFeatures[0][r].size(), 1u);
    EXPECT_EQ(recog.aiTemplateFeatures[0][r][0].size(), 3u);
}

// name becomes the test suffix. p2 carries the layer in its low 16 bits and a second value in its
// high 16 bits. input is the aiInputSize expected for the 200×100 box.
struct SizeRow {
    const char* name;
    int p2;
    cv::Size input;
};

class AiTrainingTest : public AiTest, public ::testing::WithParamInterface<SizeRow>
{
};

// Templates in slots 0 and 2 each yield one feature grid. Every grid must match the direct OpenCV
// result within 1e-5 per value and have unit length at every position.
TEST_P(AiTrainingTest, KeepsTheFeatureGridOfEveryTemplateRead)
{
    const SizeRow row = GetParam();
    ASSERT_TRUE(writeAiModel());
    supportAi(true);
    const cv::Mat other = texture(cv::Size(kWidth, kHeight), 4);
    setTemplate(0, 0, scene);
    setTemplate(0, 2, other);
    const int r = addRoi(0, 10, box, 75, 100, row.p2);
    CammerRecong& recog = makeEngine();
    ASSERT_TRUE(recog.aiModelLoaded());
    EXPECT_EQ(recog.aiInputSize[0][r], row.input);
    ASSERT_EQ(recog.aiTemplateFeatures[0][r].size(), 2u);

    const int layer = row.p2 & 0xFFFF;
    cv::dnn::Net net = cv::dnn::readNetFromONNX(modelPath.toStdString());
    const Grid expected[2] = {referenceFeatures(net, scene(box), layer, row.input),
                              referenceFeatures(net, other(box), layer, row.input)};
    for (int t = 0; t < 2; ++t) {
        const CammerRecong::FeatureGrid& got = recog.aiTemplateFeatures[0][r][size_t(t)];
        // For example, 192×96 at layer 2 gives 24 × 12 = 288 positions.
        ASSERT_EQ(got.size(), size_t((row.input.width >> (layer + 1)) * (row.input.height >> (layer + 1))));
        ASSERT_EQ(got.size(), expected[t].size());
        double worst = 0;
        for (size_t p = 0; p < got.size(); ++p) {
            ASSERT_EQ(got[p].size(), expected[t][p].size());
            double length = 0;
            for (size_t c = 0; c < got[p].size(); ++c) {
                worst = std::max(worst, double(std::abs(got[p][c] - expected[t][p][c])));
                length += double(got[p][c]) * got[p][c];
            }
            EXPECT_NEAR(length, 1.0, 1e-4);
        }
        EXPECT_LT(worst, 1e-5);
    }
}

// The rows expect 320×320 when the high half is 0, 192×96 when it is 1 and 32×32 when it is 8, at
// layers 1, 2 and 4.
INSTANTIATE_TEST_SUITE_P(Rows, AiTrainingTest,
                         ::testing::Values(SizeRow{"NoDivisorLayerOne", 1, cv::Size(320, 320)},
                                           SizeRow{"DivisorOneLayerTwo", 2 | (1 << 16), cv::Size(192, 96)},
                                           SizeRow{"DivisorEightLayerFour", 4 | (8 << 16), cv::Size(32, 32)}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unchanged frame must score 0 and pass. A white block painted into the box must then produce
// exactly the area, OK flag and overlay of a map rebuilt here by hand.
TEST_F(AiTest, RunMarksTheGridPositionsThatLeaveEveryTemplate)
{
    ASSERT_TRUE(writeAiModel());
    supportAi(true);
    setTemplate(0, 0, scene);
    const int layer = 2;
    const int p0 = 97;
    const int r = addRoi(0, 10, box, p0, 100, layer | (1 << 16), 0, CammerSingleton::kRoiCircle);
    CammerRecong& recog = makeEngine();
    const cv::Size input = recog.aiInputSize[0][r];

    setFrame(scene);
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][r], 0);
    EXPECT_TRUE(view->roiOK[0][r]);

    cv::Mat stuck = scene.clone();
    // The block sits 120, 30 inside the box, which is the part rectangle checked at the end.
    cv::rectangle(stuck, cv::Rect(box.x + 120, box.y + 30, 40, 30), cv::Scalar(255), cv::FILLED);
    setFrame(stuck);
    recog.Run(0);

    // Reference: cosine similarity per grid position, below p0 percent.
    cv::dnn::Net net = cv::dnn::readNetFromONNX(modelPath.toStdString());
    const Grid liveGrid = referenceFeatures(net, stuck(box), layer, input);
    const Grid templGrid = referenceFeatures(net, scene(box), layer, input);
    const cv::Size grid(input.width >> (layer + 1), input.height >> (layer + 1));
    cv::Mat map = cv::Mat::zeros(grid, CV_8UC1);
    for (int p = 0; p < grid.area(); ++p) {
        double dot = 0;
        for (size_t c = 0; c < liveGrid[size_t(p)].size(); ++c)
            dot += double(liveGrid[size_t(p)][c]) * templGrid[size_t(p)][c];
        // A position is marked when its cosine similarity, clamped at zero and scaled to percent,
        // is below p0. For example, a dot of 0.95 gives 95 < 97 and is marked.
        if (p0 > 100.0 * std::max(0.0, dot))
            map.at<uchar>(p / grid.width, p % grid.width) = 255;
    }
    // The grid is upscaled with nearest neighbour so each position covers a solid block of the
    // box, then cut to the circle shape the ROI was added with.
    cv::resize(map, map, box.size(), 0, 0, cv::INTER_NEAREST);
    map &= shapeMask(CammerSingleton::kRoiCircle, box.size());
    const int area = cv::countNonZero(map);
    ASSERT_GT(area, 200);
    EXPECT_EQ(view->roiValue[0][r], area);
    // The 100 passed to addRoi acts as the largest area still OK.
    EXPECT_EQ(view->roiOK[0][r], area <= 100);
    // The overlay inside the box must match the expected map pixel for pixel.
    EXPECT_EQ(cv::countNonZero(overlay()(box) != map), 0);
    // The part is where the marks are.
    const cv::Rect part(120, 30, 40, 30);
    // The part is grown by 16 pixels on every side. Every mark must fall inside that area, and
    // more than half of the part itself must be marked.
    const cv::Rect around(part.x - 16, part.y - 16, part.width + 32, part.height + 32);
    EXPECT_EQ(cv::countNonZero(map) - cv::countNonZero(map(around)), 0);
    EXPECT_GT(cv::countNonZero(map(part)), part.area() / 2);
}

// With no templates there is nothing to compare against. A threshold of 90 marks no position,
// while 101 marks the whole box, 20000 pixels, because a percentage can never reach 101.
TEST_F(AiTest, WithoutTemplatesNoPositionIsADefectUnlessTheThresholdExceeds100)
{
    ASSERT_TRUE(writeAiModel());
    supportAi(true);
    view->templateCount[0] = 0;
    const int normal = addRoi(0, 10, box, 90, 0, 1 | (2 << 16));
    const int impossible = addRoi(0, 10, box, 101, 0, 1 | (2 << 16));
    CammerRecong& recog = makeEngine();
    ASSERT_TRUE(recog.aiModelLoaded());
    EXPECT_TRUE(recog.aiTemplateFeatures[0][normal].empty());
    setFrame(scene);
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][normal], 0);
    EXPECT_TRUE(view->roiOK[0][normal]);
    EXPECT_EQ(view->roiValue[0][impossible], box.area());
    EXPECT_FALSE(view->roiOK[0][impossible]);
}

// model writes the real file and garbage writes an unreadable one. The two supported flags set
// processor support before and after the engine is built, and layer is the requested dense block.
struct UnmeasuredRow {
    const char* name;
    bool model;
    bool garbage;
    bool supportedAtTraining;
    bool supportedAtRun;
    int layer;
};

class AiUnmeasuredTest : public AiTest, public ::testing::WithParamInterface<UnmeasuredRow>
{
};

TEST_P(AiUnmeasuredTest, IsReportedAndMakesTheCameraNG)
{
    const UnmeasuredRow row = GetParam();
    if (row.model) {
        ASSERT_TRUE(writeAiModel());
    }
    if (row.garbage) {
        // 4096 bytes of 'x' are placed at the model path so that reading the network fails.
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("model")));
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("model/vensk_ai_diff.onnx"), QByteArray(4096, 'x')));
    }
    supportAi(row.supportedAtTraining);
    setTemplate(0, 0, scene);
    // This second ROI is there to show that the details list only the measured ROI and leave out
    // the unmeasured AI one.
    const int spot = addRoi(0, 1, cv::Rect(5, 5, 20, 20), 0, 100000, 0xFF00);
    // The huge area limit means a measured result could never fail. Any NG must therefore come
    // from the check being unmeasured.
    const int r = addRoi(0, 10, box, 75, 1000000, row.layer | (1 << 16));
    CammerRecong& recog = makeEngine();
    // Support is set again after makeEngine, so a row can be supported during training but not at
    // run time.
    supportAi(row.supportedAtRun);
    setFrame(scene);
    qntest::LogCapture log;
    recog.Run(0);

    // The camera result is NG while detection itself still reports OK. One error record and
    // exactly one "not measured" warning are expected.
    EXPECT_FALSE(view->allOK);
    EXPECT_TRUE(view->detectOK);
    EXPECT_EQ(records.texts(), QStringList{QStringLiteral("REG RUN ERROR = 0, 0, -5")});
    ASSERT_EQ(records.details.size(), 1);
    ASSERT_EQ(records.details[0].rois.size(), 1);
    EXPECT_EQ(records.details[0].rois[0].roiIndex, spot);
    EXPECT_FALSE(hubEntries.contains(QStringLiteral("0;0;%1").arg(r)));
    const QStringList warnings = log.fromCategory("quarnel.recognition", QtWarningMsg);
    EXPECT_EQ(warnings.filter(QStringLiteral("AI check not measured")).size(), 1) << warnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, AiUnmeasuredTest,
                         ::testing::Values(UnmeasuredRow{"ProcessorWithoutSupport", true, false, true, false, 1},
                                           UnmeasuredRow{"NeverSupported", true, false, false, false, 1},
                                           UnmeasuredRow{"ModelMissing", false, false, true, true, 1},
                                           UnmeasuredRow{"ModelUnreadable", false, true, true, true, 1},
                                           UnmeasuredRow{"LayerOutsideOneToFour", true, false, true, true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
