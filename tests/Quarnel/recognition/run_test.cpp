// Measuring a detection: every function against an OpenCV reference, the
// failure paths, the records, the hub entries, the temperature series and
// the preview.
#include <algorithm>
#include <cstring>

#include <sched.h>

#include <opencv2/imgproc.hpp>

#include "globals.h"
#include "miscfunc.h"
#include "recogtestsupport.h"

using recogtest::RecognitionTest;
using recogtest::referenceOpen;

namespace {

// Dark, bright and middle spots of several sizes on a shaded background.
cv::Mat spotScene(cv::Size size, uint64 seed)
{
    // The background rises from 90 at the left edge to 129 at the right edge (90 + 319 * 40 /
    // 320). Sixty discs of radius 1 to 8 are drawn on it, each dark (10..44), bright (205..249) or
    // middle (95..159), and the seed fixes the scene.
    cv::Mat image(size, CV_8UC1);
    image.forEach<uchar>([&](uchar& p, const int* pos) { p = uchar(90 + (pos[1] * 40) / size.width); });
    cv::RNG rng(seed);
    for (int i = 0; i < 60; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int radius = rng.uniform(1, 9);
        const int kind = rng.uniform(0, 3);
        const int grey = kind == 0 ? rng.uniform(10, 45) : kind == 1 ? rng.uniform(205, 250) : rng.uniform(95, 160);
        cv::circle(image, c, radius, cv::Scalar(grey), cv::FILLED);
    }
    return image;
}

// The reference outcome: opened is the mask after opening, value is the area or contour count, ok
// is the verdict, and boxes are the bounding rects of the outer contours in findContours order.
struct Expected {
    cv::Mat opened;  // B
    int value = 0;
    bool ok = true;
    std::vector<cv::Rect> boxes;
};

// One row of the function table: the function index, its four packed parameters as stored, the ROI
// shape, and the minSpot opening size.
struct FunctionRow {
    const char* name;
    int func;
    int p0;
    int p1;
    int p2;
    int p3;
    int kind;  // shape of the ROI
    int minSpot;
};

// What the function should give, from the parameters as packed, with plain
// OpenCV calls.
Expected reference(const FunctionRow& row, const cv::Mat& crop, const cv::Mat& area)
{
    cv::Mat found;
    // The opening size comes from minSpot, with 1 meaning none; the count functions replace it
    // below.
    int k = std::max(1, row.minSpot);
    switch (row.func) {
    case 1: {
        // Function 1 keeps the grey limits in the two low bytes of p2, in either order. For
        // example, 0x6496 gives 150 and 100, which means 100..150.
        const int a = row.p2 & 0xFF;
        const int b = (row.p2 >> 8) & 0xFF;
        cv::inRange(crop, std::min(a, b), std::max(a, b), found);
        break;
    }
    case 4:
    case 8:
        // Functions 4 and 8 look for dark pixels, from 0 up to p0's low byte; 5 and 7 look for
        // bright ones, from p0's low byte to 255. Any other function takes the whole area.
        cv::inRange(crop, 0, row.p0 & 0xFF, found);
        break;
    case 5:
    case 7:
        cv::inRange(crop, row.p0 & 0xFF, 255, found);
        break;
    default:
        cv::inRange(crop, 0, 255, found);
        break;
    }
    // Pixels outside the shape or under an ignore mark never count.
    found &= area;
    if (row.func == 7 || row.func == 8) {
        // The count functions open with 2 * p2 + 1 instead. If that size reaches 2 * (min side /
        // 2) - 2, nothing is found; for a 10 x 30 ROI the limit is 8, so p2 = 3 (size 7) is kept
        // and p2 = 4 (size 9) empties the mask.
        k = std::max(1, 2 * row.p2 + 1);
        if (k >= 2 * (std::min(crop.cols, crop.rows) / 2) - 2)
            found.setTo(0);
    }
    Expected e;
    e.opened = referenceOpen(found, k);
    std::vector<std::vector<cv::Point>> contours;
    // The clone keeps e.opened unchanged whatever findContours does with its input.
    cv::findContours(e.opened.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& c : contours)
        e.boxes.push_back(cv::boundingRect(c));
    const int area = cv::countNonZero(e.opened);
    e.value = area;
    switch (row.func) {
    case 1:
        // Verdicts: function 1 needs p0 <= area <= p1, functions 4 and 5 need p1 <= area <= p2,
        // and any other function needs area <= p1.
        e.ok = row.p0 <= area && area <= row.p1;
        break;
    case 4:
    case 5:
        e.ok = row.p1 <= area && area <= row.p2;
        break;
    case 7:
    case 8:
        // The count functions judge the number of outer contours against the low and high 16-bit
        // halves of p1. For example, 1 | (40 << 16) allows 1 to 40 spots.
        e.value = int(contours.size());
        e.ok = (row.p1 & 0xFFFF) <= e.value && e.value <= int((unsigned(row.p1) >> 16) & 0xFFFF);
        break;
    default:
        e.ok = area <= row.p1;
        break;
    }
    return e;
}

class FunctionTest : public RecognitionTest, public ::testing::WithParamInterface<FunctionRow>
{
};

TEST_P(FunctionTest, MeasuresAsTheOpenCVReference)
{
    const FunctionRow row = GetParam();
    live.minSpot = row.minSpot;
    const cv::Mat scene = spotScene(cv::Size(kWidth, kHeight), 11);
    // Ignore marks across the ROI take part through the valid mask.
    view->ignoreMask[0].assign(size_t(view->pixelCount), 0);
    cv::Mat marks(kHeight, kWidth, CV_8UC1, view->ignoreMask[0].data());
    marks(cv::Rect(0, 120, kWidth, 6)).setTo(255);
    const cv::Rect box(70, 60, 160, 130);
    const int r = addRoi(0, row.func, box, row.p0, row.p1, row.p2, row.p3, row.kind);
    // A second ROI elsewhere must not disturb the first one's overlay.
    addRoi(0, 4, cv::Rect(250, 10, 60, 60), 60, 0, 5000);
    CammerRecong& recog = makeEngine();
    setFrame(scene);
    recog.Run(0);

    // The reference valid mask is the shape with the ignore band removed.
    cv::Mat area = shapeMask(row.kind, box.size());
    area &= ~marks(box);
    const Expected e = reference(row, scene(box), area);
    EXPECT_EQ(view->roiValue[0][r], e.value);
    EXPECT_EQ(view->roiOK[0][r], e.ok);
    EXPECT_EQ(view->allOK, e.ok && view->roiOK[0][1]);
    const cv::Mat shown = overlay();
    // Inside the first ROI's box, the overlay must show exactly the reference's opened mask.
    EXPECT_EQ(cv::countNonZero(shown(box) != e.opened), 0);
    // Boxes: the first 99 contours in OpenCV's order, in frame pixels.
    const size_t kept = std::min<size_t>(e.boxes.size(), 99);
    ASSERT_EQ(view->boxCount(0, r), int(kept));
    for (size_t j = 0; j < kept; ++j) {
        const cv::Rect b = e.boxes[j];
        // Box records start at index 1 and hold left, top, right and bottom, where right and
        // bottom are x + width and y + height in frame pixels.
        const CameraChannel::BoxRecord want{box.x + b.x, box.y + b.y, box.x + b.x + b.width, box.y + b.y + b.height};
        EXPECT_EQ(view->roiBoxes[0][r][j + 1], want) << j;
    }
    // Guards the row itself: a scene in which the function finds nothing would prove little.
    ASSERT_GT(e.value, 0) << "the scene gives this row nothing to find";
}

// SpotTooSmall asks for 100000 to 200000 pixels from a 160 x 130 ROI, so it must be NG.
// WhiteAreaReadsOnlyByteZero puts 7 in p0's second byte, which the threshold ignores.
// BlackCountOpened opens with size 5. NumberWithoutAFunction takes the whole masked area and needs
// it to be at most 100.
INSTANTIATE_TEST_SUITE_P(
    Rows, FunctionTest,
    ::testing::Values(
        FunctionRow{"SpotInRange", 1, 10, 20000, 0x6496, 0, CammerSingleton::kRoiRect, 3},
        FunctionRow{"SpotLimitsInEitherOrder", 1, 10, 20000, 0x9664, 0, CammerSingleton::kRoiCircle, 1},
        FunctionRow{"SpotTooSmall", 1, 100000, 200000, 0xFF00 | 200, 0, CammerSingleton::kRoiRect, 2},
        FunctionRow{"BlackAreaInPolygon", 4, 50, 10, 3000, 0, CammerSingleton::kRoiPolygon, 2},
        FunctionRow{"BlackAreaAboveItsMaximum", 4, 50, 0, 20, 0, CammerSingleton::kRoiCircle, 1},
        FunctionRow{"WhiteAreaReadsOnlyByteZero", 5, 0x0700 | 200, 1, 5000, 0, CammerSingleton::kRoiCircle, 3},
        FunctionRow{"WhiteCount", 7, 190, 1 | (40 << 16), 1, 0, CammerSingleton::kRoiRect, 1},
        FunctionRow{"WhiteCountTooMany", 7, 190, 1 | (2 << 16), 0, 0, CammerSingleton::kRoiPolygon, 1},
        FunctionRow{"BlackCountOpened", 8, 50, 0 | (100 << 16), 2, 0, CammerSingleton::kRoiCircle, 1},
        FunctionRow{"NumberWithoutAFunction", 12, 0, 100, 3, 0, CammerSingleton::kRoiCircle, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionTest, ColourSpotMeasuresEachChannelBetweenItsLimits)
{
    makeView(true);
    live.minSpot = 2;
    cv::Mat frame(kHeight, kWidth, CV_8UC4);
    cv::randu(frame, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(7, 7), 2.0);
    cv::rectangle(frame, cv::Rect(120, 90, 30, 20), cv::Scalar(40, 60, 210, 0), cv::FILLED);  // B, G, R
    const cv::Rect box(100, 70, 100, 80);
    // Each colour channel packs its two limits in the 16-bit halves of one parameter, in either
    // order. p3 holds the area limits, 100 to 1000.
    const int p0 = 180 | (250 << 16);  // red 180..250
    const int p1 = (90 << 16) | 20;    // green 20..90, limits the other way round
    const int p2 = 0 | (80 << 16);     // blue 0..80
    const int p3 = 100 | (1000 << 16);
    const int r = addRoi(0, 9, box, p0, p1, p2, p3, CammerSingleton::kRoiCircle);
    CammerRecong& recog = makeEngine();
    setFrame(frame);
    recog.Run(0);

    cv::Mat found;
    // The Scalars are in B, G, R, A order: blue 0..80, green 20..90, red 180..250, and alpha
    // unrestricted.
    cv::inRange(frame(box), cv::Scalar(0, 20, 180, 0), cv::Scalar(80, 90, 250, 255), found);
    found &= shapeMask(CammerSingleton::kRoiCircle, box.size());
    const cv::Mat opened = referenceOpen(found, 2);
    const int area = cv::countNonZero(opened);
    // The 30 x 20 patch lies inside the disc, so at least 500 of its 600 pixels must survive the
    // opening.
    ASSERT_GE(area, 500);
    EXPECT_EQ(view->roiValue[0][r], area);
    EXPECT_EQ(view->roiOK[0][r], area >= 100 && area <= 1000);
    EXPECT_EQ(cv::countNonZero(overlay()(box) != opened), 0);
}

TEST_F(RecognitionTest, ColourSpotOnAGreyCameraFindsNothing)
{
    // The limits 0 and 255 in every channel would accept any colour. On a grey camera the area is
    // still 0, so only the ROI whose minimum area is 0 passes.
    const int strict = addRoi(0, 9, cv::Rect(10, 10, 50, 50), 0xFF0000, 0xFF0000, 0xFF0000, 1 | (10 << 16));
    const int lenient = addRoi(0, 9, cv::Rect(10, 10, 50, 50), 0xFF0000, 0xFF0000, 0xFF0000, 0 | (10 << 16));
    CammerRecong& recog = makeEngine();
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(128)));
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][strict], 0);
    EXPECT_FALSE(view->roiOK[0][strict]);
    EXPECT_TRUE(view->roiOK[0][lenient]);
}

TEST_F(RecognitionTest, ColourSpotCountsOnlyInsideTheShapeAndOutsideIgnoreMarks)
{
    makeView(true);
    live.minSpot = 1;
    const cv::Scalar red(30, 40, 220, 0);  // B, G, R
    cv::Mat frame(kHeight, kWidth, CV_8UC4, cv::Scalar(200, 200, 200, 0));
    const cv::Rect box(100, 60, 100, 100);           // the disc: centre (150, 110), radius 50
    frame(cv::Rect(140, 100, 10, 10)).setTo(red);    // inside the disc
    // This patch lies more than 50 pixels from the centre (150, 110), so it falls outside the
    // disc.
    frame(cv::Rect(102, 62, 12, 12)).setTo(red);     // in the box's corner, outside the disc
    frame(cv::Rect(170, 100, 10, 10)).setTo(red);    // inside the disc, under an ignore mark
    view->ignoreMask[0].assign(size_t(view->pixelCount), 0);
    cv::Mat marks(kHeight, kWidth, CV_8UC1, view->ignoreMask[0].data());
    // The ignore mark covers the third patch completely.
    marks(cv::Rect(168, 98, 14, 14)).setTo(255);
    const int p0 = 180 | (250 << 16);
    const int p1 = 0 | (90 << 16);
    const int p2 = 0 | (80 << 16);
    const int p3 = 50 | (150 << 16);
    const int r = addRoi(0, 9, box, p0, p1, p2, p3, CammerSingleton::kRoiCircle);
    CammerRecong& recog = makeEngine();
    setFrame(frame);
    setTemplate(0, 0, frame);
    recog.Run(0);

    cv::Mat found;
    cv::inRange(frame(box), cv::Scalar(0, 0, 180, 0), cv::Scalar(80, 90, 250, 255), found);
    // Before masking, all three patches match: two 10 x 10 patches and one 12 x 12 patch.
    ASSERT_EQ(cv::countNonZero(found), 100 + 144 + 100);
    found &= shapeMask(CammerSingleton::kRoiCircle, box.size());
    found &= ~marks(box);
    ASSERT_EQ(cv::countNonZero(found), 100);
    EXPECT_EQ(view->roiValue[0][r], 100);
    EXPECT_TRUE(view->roiOK[0][r]);
    EXPECT_EQ(view->boxCount(0, r), 1);
    EXPECT_EQ(cv::countNonZero(overlay()(box) != found), 0);

    // The preview of the shown template masks the same way.
    view->curTemplate = 0;
    recog.RunTest(0, r);
    EXPECT_EQ(view->roiValue[0][r], 100);
    EXPECT_EQ(cv::countNonZero(overlay()(box) != found), 0);
}

TEST_F(RecognitionTest, EachRoiHasItsOwnFourthParameter)
{
    // Slots that shared one entry of a 64-entry table: (0, 8) and (1, 0).
    makeView(true);
    live.minSpot = 1;
    cv::Mat frame(kHeight, kWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    frame(cv::Rect(20, 20, 10, 10)).setTo(cv::Scalar(255, 255, 255, 0));
    // Eight white-area ROIs fill slots 0 to 7 of detection 0, so the next ROI lands in slot 8.
    for (int i = 0; i < 8; ++i)
        addRoi(0, 5, cv::Rect(200, 200, 10, 10), 10, 0, 100);
    const int white = 0xFF00FF;  // 255..255 in every channel, limits written either way
    // The white 10 x 10 patch (100 pixels) lies inside both boxes. The first ROI allows up to 1000
    // pixels and the second up to 50, so only the second ROI's own p3 can make it NG.
    const int wide = addRoi(0, 9, cv::Rect(10, 10, 40, 40), white, white, white, 0 | (1000 << 16));
    const int narrow = addRoi(1, 9, cv::Rect(10, 10, 40, 40), white, white, white, 0 | (50 << 16));
    ASSERT_EQ(wide, 8);
    ASSERT_EQ(narrow, 0);
    CammerRecong& recog = makeEngine();
    setFrame(frame);
    recog.Run(0);
    recog.Run(1);
    EXPECT_EQ(view->roiValue[0][wide], 100);
    EXPECT_TRUE(view->roiOK[0][wide]);
    EXPECT_EQ(view->roiValue[1][narrow], 100);
    EXPECT_FALSE(view->roiOK[1][narrow]);
}

TEST_F(RecognitionTest, OnlyNinetyNineBoxesAreKeptButCountsCountEverySpot)
{
    cv::Mat frame(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
    // 150 spots of 3 x 3 in a 15 x 10 grid with an 8-pixel pitch, all inside the box, which spans
    // 10..150 by 10..110.
    for (int i = 0; i < 150; ++i)
        frame(cv::Rect(20 + (i % 15) * 8, 20 + (i / 15) * 8, 3, 3)).setTo(255);
    const cv::Rect box(10, 10, 140, 100);
    // The spot ROI's grey limits are 200 and 255. The count ROI takes pixels from 128 up, accepts
    // 1 to 200 spots and opens with size 1.
    const int spot = addRoi(0, 1, box, 0, 100000, 200 | (255 << 8));
    const int count = addRoi(0, 7, box, 128, 1 | (200 << 16), 0);
    CammerRecong& recog = makeEngine();
    setFrame(frame);
    recog.Run(0);
    // The area and the count include all 150 spots, while only 99 boxes are kept. The box list
    // holds 100 records because index 0 precedes the boxes.
    EXPECT_EQ(view->roiValue[0][spot], 150 * 9);
    EXPECT_EQ(view->boxCount(0, spot), 99);
    EXPECT_EQ(view->roiBoxes[0][spot].size(), 100u);
    EXPECT_EQ(view->roiValue[0][count], 150);
    EXPECT_EQ(view->boxCount(0, count), 99);
    EXPECT_TRUE(view->roiOK[0][count]);
    for (size_t j = 1; j < view->roiBoxes[0][spot].size(); ++j) {
        const CameraChannel::BoxRecord& b = view->roiBoxes[0][spot][j];
        EXPECT_EQ(b[2] - b[0], 3);
        EXPECT_EQ(b[3] - b[1], 3);
    }
}

TEST_F(RecognitionTest, CountRoiOpeningLimitDiffersBetweenRunAndPreview)
{
    // A 10 x 30 ROI of white: P2 = 3 (k = 7) is kept by Run (7 < 8) and
    // emptied by the preview (7 >= 7); P2 = 4 (k = 9) is emptied by both.
    live.minSpot = 1;
    const cv::Rect box(40, 40, 10, 30);
    const int r = addRoi(0, 7, box, 100, 0 | (10 << 16), 3);
    CammerRecong& recog = makeEngine();
    const cv::Mat white(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
    setFrame(white);
    setTemplate(0, 0, white);
    recog.Run(0);
    // Opening with size 7 leaves the white box as a single region, so the run counts 1.
    EXPECT_EQ(view->roiValue[0][r], 1);
    recog.RunTest(0, r);
    EXPECT_EQ(view->roiValue[0][r], 0);

    // Both stores are changed because Run measures the live store and RunTest the working copy.
    store->funcParam3[0][r] = 4;
    storeBak->funcParam3[0][r] = 4;
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][r], 0);
    recog.RunTest(0, r);
    EXPECT_EQ(view->roiValue[0][r], 0);
}

TEST_F(RecognitionTest, RoiWithoutMaskIsNotMeasuredAndMakesTheCameraNG)
{
    const int r = addRoi(1, 1, cv::Rect(10, 10, 20, 20), 0, 1000, 0xFF00);
    view->roiMask[1][r].release();
    CammerRecong& recog = makeEngine();
    view->roiValue[1][r] = 77;
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    // Camera 0, detection 1, slot 0 has no mask. The text reads "camera, detection, -1", and the
    // ROI keeps its old value 77 and verdict.
    recog.Run(1);
    EXPECT_FALSE(view->allOK);
    // The ROI error makes only allOK false. detectOK and resultValid stay true, and the detail
    // record has no ROIs.
    EXPECT_TRUE(view->detectOK);
    EXPECT_TRUE(view->roiOK[1][r]);
    EXPECT_TRUE(view->resultValid);
    EXPECT_EQ(view->roiValue[1][r], 77);
    EXPECT_EQ(records.texts(), QStringList{QStringLiteral("REG RUN ERROR = 0, 1, -1")});
    EXPECT_EQ(records.records().at(0).type, QStringLiteral("info"));
    ASSERT_EQ(records.details.size(), 1);
    EXPECT_EQ(records.details[0].detect, 1);
    EXPECT_EQ(records.details[0].camera, 0);
    EXPECT_FALSE(records.details[0].result);
    EXPECT_TRUE(records.details[0].rois.isEmpty());
    EXPECT_TRUE(hubEntries.isEmpty());
    // The temperature series still receives one list for the run, and that list is empty.
    ASSERT_EQ(seriesLists.size(), 1);
    EXPECT_TRUE(seriesLists[0].isEmpty());
}

// The error code a run should record; -33 only names a row.
struct FailureRow {
    const char* name;
    int code;
};

class FailureTest : public RecognitionTest, public ::testing::WithParamInterface<FailureRow>
{
};

TEST_P(FailureTest, IsRecordedWithItsCode)
{
    const FailureRow row = GetParam();
    int d = 0;
    int r = 0;
    switch (row.code) {
    case -2:  // a detection that was never trained has no valid mask
        d = 2;
        r = addRoi(d, 1, cv::Rect(10, 10, 20, 20), 0, 1000, 0xFF00);
        break;
    case -3: {  // an empty box, though a mask is there
        r = addRoi(d, 1, cv::Rect(10, 10, 20, 20), 0, 1000, 0xFF00);
        // Only the live store's box is emptied, and the mask stays; Run reads the live store.
        store->rects[d][r].imageRect = QRect(10, 10, 0, 20);
        break;
    }
    case -33:  // a box that leaves the frame
        // The box spans x 310 to 330, past the 320-pixel frame.
        r = addRoi(d, 1, cv::Rect(kWidth - 10, 10, 20, 20), 0, 1000, 0xFF00);
        break;
    default:
        FAIL();
    }
    CammerRecong& recog = makeEngine();
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(d);
    // A box leaving the frame is recorded with the same -3 as an empty box.
    const int code = row.code == -33 ? -3 : row.code;
    EXPECT_EQ(records.texts(), QStringList{QStringLiteral("REG RUN ERROR = 0, %1, %2").arg(d).arg(code)});
    EXPECT_FALSE(view->allOK);
    EXPECT_TRUE(view->roiOK[d][r]);
    ASSERT_EQ(records.details.size(), 1);
    EXPECT_TRUE(records.details[0].rois.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureTest,
                         ::testing::Values(FailureRow{"NoValidMask", -2}, FailureRow{"EmptyBox", -3},
                                           FailureRow{"BoxOutsideTheFrame", -33}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionTest, IgnoreAndPositionRoisReportZeroWithoutBoxes)
{
    const int ignore = addRoi(0, 2, cv::Rect(10, 10, 20, 20));
    const int position = addRoi(0, 3, cv::Rect(50, 10, 20, 20));
    CammerRecong& recog = makeEngine();
    view->roiValue[0][ignore] = 5;
    // Old values and boxes are set first, to show that the run clears them.
    view->roiBoxes[0][position].assign(3, CameraChannel::BoxRecord{2, 0, 0, 0});
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][ignore], 0);
    EXPECT_EQ(view->boxCount(0, ignore), 0);
    EXPECT_EQ(view->boxCount(0, position), 0);
    // Ignore and position ROIs do not make the camera NG and reach neither the records nor the
    // hub.
    EXPECT_TRUE(view->allOK);
    ASSERT_EQ(records.details.size(), 1);
    EXPECT_TRUE(records.details[0].rois.isEmpty());
    EXPECT_TRUE(hubEntries.isEmpty());
}

// The two limits as stored, the reading the camera double returns, whether the camera is
// simulated, and the value and verdict expected.
struct TemperatureRow {
    const char* name;
    int limitA;  // the two limits, in the order they are stored
    int limitB;
    int reading;
    bool simulated;
    int value;
    bool ok;
};

class TemperatureTest : public RecognitionTest, public ::testing::WithParamInterface<TemperatureRow>
{
};

TEST_P(TemperatureTest, IsJudgedBetweenItsLimitsInEitherOrder)
{
    const TemperatureRow row = GetParam();
    view->simulatedCamera = row.simulated;
    // Signed low halves (the high halves belong to the camera); offset -5.
    const int p0 = int(quint16(row.limitA) | (2u << 16));
    const int p1 = int(quint16(row.limitB) | (20u << 16));
    // Bits 16 to 31 of p2 hold 0xFFFB, which is -5 as a signed 16-bit value. A simulated reading
    // has it added, so 85 becomes 80.
    const int p2 = int(90u | (0xFFFBu << 16));
    const int r = addRoi(0, 11, cv::Rect(10, 10, 20, 20), p0, p1, p2);
    // Readings are keyed by detection and slot.
    view->temperatures.insert(qMakePair(0, r), row.reading);
    CammerRecong& recog = makeEngine();
    // A box record placed before the run must still be there afterwards.
    view->roiBoxes[0][r].assign(2, CameraChannel::BoxRecord{1, 0, 0, 0});
    view->roiBoxes[0][r][1] = {11, 12, 13, 14};
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][r], row.value);
    EXPECT_EQ(view->roiOK[0][r], row.ok);
    EXPECT_EQ(view->allOK, row.ok);
    EXPECT_EQ(view->boxCount(0, r), 1);  // earlier boxes are kept
    EXPECT_EQ(view->roiBoxes[0][r][1], (CameraChannel::BoxRecord{11, 12, 13, 14}));
    ASSERT_EQ(seriesLists.size(), 1);
    ASSERT_EQ(seriesLists[0].size(), 1);
    EXPECT_EQ(seriesLists[0][0].funcType, QStringLiteral("temperature"));
    EXPECT_EQ(seriesLists[0][0].resultValue, row.value);
    // Hub keys read "camera;detection;slot".
    ASSERT_TRUE(hubEntries.contains(QStringLiteral("0;0;0")));
    EXPECT_EQ(hubEntries.value(QStringLiteral("0;0;0")).value, row.value);
    EXPECT_TRUE(records.texts().isEmpty());
}

// The limits are taken in either order, so 80 and 20 mean 20..80. A low half of -40 stored as
// 0xFFD8 counts as -40 whichever parameter holds it.
INSTANTIATE_TEST_SUITE_P(Rows, TemperatureTest,
                         ::testing::Values(TemperatureRow{"BelowLow", 80, 20, 19, false, 19, false},
                                           TemperatureRow{"AtLow", 80, 20, 20, false, 20, true},
                                           TemperatureRow{"AtHigh", 80, 20, 80, false, 80, true},
                                           TemperatureRow{"AboveHigh", 80, 20, 81, false, 81, false},
                                           TemperatureRow{"SimulatedAddsTheOffset", 80, 20, 85, true, 80, true},
                                           TemperatureRow{"SimulatedBelow", 80, 20, 24, true, 19, false},
                                           // Limits below zero are signed, not 65496.
                                           TemperatureRow{"BelowANegativeLow", -40, 10, -41, false, -41, false},
                                           TemperatureRow{"AtANegativeLow", -40, 10, -40, false, -40, true},
                                           TemperatureRow{"AtANegativeLowStoredSecond", 10, -40, -40, false, -40, true},
                                           TemperatureRow{"AtHighOverANegativeLow", -40, 10, 10, false, 10, true},
                                           TemperatureRow{"AboveHighOverANegativeLow", -40, 10, 11, false, 11, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionTest, TemperatureWithoutAValueIsNotMeasuredNeverOK)
{
    const int before = addRoi(0, 1, cv::Rect(40, 40, 10, 10), 0, 1000, 0xFF00);
    const int r = addRoi(0, 11, cv::Rect(10, 10, 20, 20), 80, 20, 90);
    CammerRecong& recog = makeEngine();
    view->roiValue[0][r] = 33;
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(0);
    // With no reading, the camera is asked once. The ROI keeps its old value 33, "-4" is recorded,
    // and the camera is NG.
    EXPECT_EQ(view->temperatureQueries, 1);
    EXPECT_FALSE(view->allOK);
    EXPECT_EQ(view->roiValue[0][r], 33);
    EXPECT_EQ(records.texts(), QStringList{QStringLiteral("REG RUN ERROR = 0, 0, -4")});
    ASSERT_EQ(records.details.size(), 1);
    // Only the spot ROI in slot 0 reaches the detail record, the hub and the series; the
    // temperature ROI is left out of all three.
    ASSERT_EQ(records.details[0].rois.size(), 1);
    EXPECT_EQ(records.details[0].rois[0].roiIndex, before);
    EXPECT_FALSE(records.details[0].result);
    EXPECT_EQ(hubEntries.keys(), QStringList{QStringLiteral("0;0;0")});
    ASSERT_EQ(seriesLists.size(), 1);
    EXPECT_EQ(seriesLists[0].size(), 1);
    EXPECT_NE(seriesLists[0][0].funcType, QStringLiteral("temperature"));
}

TEST_F(RecognitionTest, SimilarityWithoutAModelScoresZero)
{
    const int needsOne = addRoi(0, 6, cv::Rect(10, 10, 30, 30), 1);
    const int needsNone = addRoi(0, 6, cv::Rect(10, 10, 30, 30), 0);
    CammerRecong& recog = makeEngine();
    // With no template the similarity model is invalid and scores 0. A minimum of 1 fails and a
    // minimum of 0 passes.
    ASSERT_FALSE(recog.surf[0][needsOne].IsValid());
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][needsOne], 0);
    EXPECT_FALSE(view->roiOK[0][needsOne]);
    EXPECT_TRUE(view->roiOK[0][needsNone]);
}

TEST_F(RecognitionTest, SimilarityScoresIdenticalCropsFullAndAStuckPartLow)
{
    cv::Mat scene(kHeight, kWidth, CV_8UC1);
    cv::randu(scene, 40, 200);
    cv::GaussianBlur(scene, scene, cv::Size(9, 9), 3.0);
    setTemplate(0, 0, scene);
    const cv::Rect box(100, 60, 80, 80);
    const int r = addRoi(0, 6, box, 80);
    CammerRecong& recog = makeEngine();
    setFrame(scene);
    recog.Run(0);
    // An identical crop scores 100 and marks nothing on the overlay.
    EXPECT_EQ(view->roiValue[0][r], 100);
    EXPECT_TRUE(view->roiOK[0][r]);
    EXPECT_EQ(cv::countNonZero(overlay()), 0);

    cv::Mat stuck = scene.clone();
    cv::rectangle(stuck, cv::Rect(120, 80, 30, 30), cv::Scalar(255), cv::FILLED);
    setFrame(stuck);
    recog.Run(0);
    EXPECT_LT(view->roiValue[0][r], 80);
    EXPECT_FALSE(view->roiOK[0][r]);
    // The overlay marks the part and nothing far from it.
    const cv::Mat shown = overlay();
    // Most of the 900 pixels of the white block are marked. The second check allows marks only
    // within 5 pixels around the block.
    EXPECT_GT(cv::countNonZero(shown(cv::Rect(120, 80, 30, 30))), 600);
    EXPECT_EQ(cv::countNonZero(shown) - cv::countNonZero(shown(cv::Rect(115, 75, 40, 40))), 0);
}

struct ScoreRow {
    const char* name;
    // Added to the whole part of the crop's score to give the ROI's minimum P0.
    int minimumOverWholePart;  // P0 = whole part of the score + this
    bool ok;
};

class SimilarityScoreTest : public RecognitionTest, public ::testing::WithParamInterface<ScoreRow>
{
};

TEST_P(SimilarityScoreTest, IsTruncatedNotRounded)
{
    const ScoreRow row = GetParam();
    cv::Mat scene(kHeight, kWidth, CV_8UC1);
    cv::RNG(7).fill(scene, cv::RNG::UNIFORM, 40, 200);
    cv::GaussianBlur(scene, scene, cv::Size(9, 9), 3.0);
    cv::Mat shot = scene.clone();
    cv::rectangle(shot, cv::Rect(120, 80, 12, 12), cv::Scalar(160), cv::FILLED);
    const cv::Rect box(100, 60, 80, 80);

    // The library's own score of the crop, as the engine trains it; its
    // fraction must be one that rounding would carry up.
    const auto score = [&](int minimum) {
        SURF model;
        model.Create(box.width, box.height, cv::Mat(box.size(), CV_8UC1, cv::Scalar(255)));
        model.AddTemp(scene(box).clone(), 1, 50, minimum);
        model.Train(0, 0, 0, 0);
        cv::Mat crop = shot(box).clone();
        cv::Mat diff;
        return double(model.Match(crop, diff));
    };
    // Scoring with minimum 0 gives the whole part. The ROI's minimum is built from it, and the
    // score is taken again with that minimum.
    const int whole = int(score(0));
    const int minimum = whole + row.minimumOverWholePart;
    const double expected = score(minimum);
    // The score must keep the same whole part and have a fraction of at least 0.5. For example,
    // 87.6 truncates to 87 but would round to 88, so with a minimum of 88 only truncation fails.
    ASSERT_EQ(int(expected), whole);
    ASSERT_GE(expected - whole, 0.5) << expected;

    setTemplate(0, 0, scene);
    const int r = addRoi(0, 6, box, minimum);
    CammerRecong& recog = makeEngine();
    ASSERT_TRUE(recog.surf[0][r].IsValid());
    setFrame(shot);
    recog.Run(0);
    // The value and the recorded result are the truncated score, and the verdict compares that
    // truncated value with the minimum.
    EXPECT_EQ(view->roiValue[0][r], whole) << "score " << expected;
    EXPECT_EQ(view->roiOK[0][r], row.ok);
    ASSERT_EQ(records.details.size(), 1);
    ASSERT_EQ(records.details[0].rois.size(), 1);
    EXPECT_EQ(records.details[0].rois[0].resultValue, whole);
}

INSTANTIATE_TEST_SUITE_P(Rows, SimilarityScoreTest,
                         ::testing::Values(ScoreRow{"FractionShortOfTheMinimumIsNG", 1, false},
                                           ScoreRow{"WholePartAtTheMinimumIsOK", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionTest, DefectMarksAStuckPartAsAbsdiffAndThresholdDo)
{
    cv::Mat scene(kHeight, kWidth, CV_8UC1);
    cv::randu(scene, 60, 180);
    cv::GaussianBlur(scene, scene, cv::Size(5, 5), 1.5);
    setTemplate(0, 0, scene);
    const cv::Rect box(60, 40, 150, 120);
    const int sensitivity = 200;
    // The defect ROI is a circle: p0 is the sensitivity, and p2 = 3 is the opening size used by
    // the reference.
    const int r = addRoi(0, 0, box, sensitivity, 100, 3, 0, CammerSingleton::kRoiCircle);
    CammerRecong& recog = makeEngine();
    setFrame(scene);
    recog.Run(0);
    EXPECT_EQ(view->roiValue[0][r], 0);
    EXPECT_TRUE(view->roiOK[0][r]);

    cv::Mat stuck = scene.clone();
    // A bright disc of radius 12 at (130, 100), well inside the ROI disc, which has centre (135,
    // 100) and radius 60.
    cv::circle(stuck, cv::Point(130, 100), 12, cv::Scalar(250), cv::FILLED);
    cv::circle(stuck, cv::Point(80, 60), 3, cv::Scalar(0), cv::FILLED);  // outside the disc: not measured
    setFrame(stuck);
    recog.Run(0);
    // Reference: |live - template| above the margin inside the shape, opened.
    cv::Mat diff;
    cv::absdiff(stuck(box), scene(box), diff);
    cv::Mat found;
    // The margin comes from the sensitivity through GrayMatch::Margin; a difference above it is a
    // defect pixel.
    cv::threshold(diff, found, GrayMatch::Margin(sensitivity, 0), 255, cv::THRESH_BINARY);
    found &= shapeMask(CammerSingleton::kRoiCircle, box.size());
    const cv::Mat opened = referenceOpen(found, 3);
    ASSERT_GT(cv::countNonZero(opened), 300);
    EXPECT_EQ(view->roiValue[0][r], cv::countNonZero(opened));
    EXPECT_FALSE(view->roiOK[0][r]);
    EXPECT_EQ(cv::countNonZero(overlay()(box) != opened), 0);
    EXPECT_EQ(view->boxCount(0, r), 1);
}

// The sysFun mode, the detection measured, the detection flagged with NG templates, and the
// verdict expected for an empty result.
struct InversionRow {
    const char* name;
    int sysFun;
    int detect;
    int flaggedDetection;
    bool ok;
};

class DefectInversionTest : public RecognitionTest, public ::testing::WithParamInterface<InversionRow>
{
};

TEST_P(DefectInversionTest, NGTemplatesTurnTheVerdict)
{
    const InversionRow row = GetParam();
    live.sysFun = row.sysFun;
    live.isAddNGTemps[row.flaggedDetection] = 1;
    // No template: the model is not valid and finds nothing.
    const int r = addRoi(row.detect, 0, cv::Rect(10, 10, 30, 30), 45, 10, 1);
    makeEngine();
    // Trained again explicitly, since detection 3 is not among those makeEngine puts in use.
    engine->VarTrain(row.detect);
    ASSERT_FALSE(engine->grayMatch[row.detect][r].IsValid());
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    engine->Run(row.detect);
    EXPECT_EQ(view->roiValue[row.detect][r], 0);
    EXPECT_EQ(view->roiOK[row.detect][r], row.ok);
    EXPECT_EQ(view->allOK, row.ok);
}

// In modes 0 and 1 the flag read belongs to the detection modulo 2, so detection 3 follows
// detection 1's flag. In mode 3 the flag read is detection 3's own, which is not set.
INSTANTIATE_TEST_SUITE_P(Rows, DefectInversionTest,
                         ::testing::Values(InversionRow{"NotFlagged", 0, 1, 0, true},
                                           InversionRow{"FlaggedDetection", 0, 1, 1, false},
                                           InversionRow{"ModeOneUsesTheDetectionModTwo", 1, 3, 1, false},
                                           InversionRow{"ModeThreeUsesTheDetection", 3, 3, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionTest, HubEntriesCarryTheResultUnderCameraDetectionAndRoi)
{
    view->cameraIndex = 0;
    addRoi(1, 4, cv::Rect(10, 10, 20, 20), 50, 0, 1000);
    addRoi(1, 2, cv::Rect(40, 10, 20, 20));
    // The 4 x 4 dark patch (16 pixels, grey 30) lies inside this box. The grey limits are 0 and
    // 100 and the area limits 1 to 5, so the ROI is NG.
    const int r = addRoi(1, 1, cv::Rect(70, 10, 20, 20), 1, 5, 0x6400);
    CammerRecong& recog = makeEngine();
    cv::Mat frame(kHeight, kWidth, CV_8UC1, cv::Scalar(200));
    frame(cv::Rect(72, 12, 4, 4)).setTo(30);
    setFrame(frame);
    recog.Run(1);
    // Slot 1, the ignore ROI, gets no hub entry.
    const QStringList keys = {QStringLiteral("0;1;0"), QStringLiteral("0;1;2")};
    EXPECT_EQ(hub.roiCacheKeys(), keys);
    const param_roi entry = hubEntries.value(QStringLiteral("0;1;2"));
    EXPECT_EQ(entry.camera, 0);
    EXPECT_EQ(entry.detect, 1);
    EXPECT_EQ(entry.roi, r);
    EXPECT_EQ(entry.funcType, 1);
    EXPECT_EQ(entry.value, 16);
    EXPECT_FALSE(entry.ok);
    EXPECT_EQ(entry.funcName, CammerSingleton::GetFuncNameFromIndex(1));
    ASSERT_EQ(entry.params.size(), store->getAlgParamsDesc(1, r).size());
    // The entry's parameters follow the function's descriptions, with p0 and p1 first.
    EXPECT_EQ(entry.params[0].value, 1);
    EXPECT_EQ(entry.params[1].value, 5);

    ASSERT_EQ(records.details.size(), 1);
    const struc_cameraDetail& detail = records.details[0];
    ASSERT_EQ(detail.rois.size(), 2);
    EXPECT_EQ(detail.rois[1].roiIndex, r);
    EXPECT_EQ(detail.rois[1].resultValue, 16);
    EXPECT_EQ(detail.rois[1].result, 0);
    EXPECT_EQ(detail.rois[1].funcType, QStringLiteral("spot"));
    EXPECT_EQ(detail.rois[1].minValue, 0);
    EXPECT_EQ(detail.rois[1].maxValue, 0);
    EXPECT_FALSE(detail.result);
    EXPECT_TRUE(detail.remarks.isEmpty());

    // The same frame again: the same entries, replaced.
    const QMap<QString, param_roi> first = hubEntries;
    recog.Run(1);
    EXPECT_EQ(hub.roiCacheKeys(), keys);
    // Each run inserts both entries once, 2 + 2 in all, replacing the earlier ones.
    EXPECT_EQ(hub.roiCacheInserts(), 4);
    for (const QString& key : keys) {
        EXPECT_EQ(hubEntries.value(key).value, first.value(key).value);
        EXPECT_EQ(hubEntries.value(key).ok, first.value(key).ok);
    }
}

TEST_F(RecognitionTest, RegularRecordingMarksTheDetectionRecord)
{
    temperatures.setRegularRecording(true);
    addRoi(0, 4, cv::Rect(10, 10, 20, 20), 50, 0, 1000);
    CammerRecong& recog = makeEngine();
    setFrame(cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)));
    recog.Run(0);
    recog.Run(1);  // no ROIs
    ASSERT_EQ(records.details.size(), 2);
    // Only a run with measured ROIs carries the remark; detection 1 has none and is recorded OK
    // without a remark.
    EXPECT_EQ(records.details[0].remarks, QStringLiteral("Regular recording"));
    EXPECT_TRUE(records.details[1].remarks.isEmpty());
    EXPECT_TRUE(records.details[1].result);
    EXPECT_TRUE(records.details[1].rois.isEmpty());
    ASSERT_EQ(temperatures.insertTimes().size(), 2);
    // Each run adds one time to the temperature series, equal to the detail record's time in
    // seconds.
    EXPECT_NEAR(temperatures.insertTimes()[1], double(records.details[1].time.toSecsSinceEpoch()), 0.0);
    EXPECT_TRUE(seriesLists[1].isEmpty());
}

TEST_F(RecognitionTest, NormalisedFramesOfDifferentBrightnessMeasureAlike)
{
    live.isImageNormalize = 1;
    live.minSpot = 1;
    const cv::Mat scene = spotScene(cv::Size(kWidth, kHeight), 5);
    setTemplate(0, 0, scene);
    // A white-area ROI from 190 up. Scaling by 0.8 takes most bright spots (205..249) down to
    // 164..199, which is below the threshold unless the frame is normalised.
    const int r = addRoi(0, 5, cv::Rect(40, 40, 200, 150), 190, 0, 100000);
    CammerRecong& recog = makeEngine();
    setFrame(scene);
    recog.Run(0);
    const int bright = view->roiValue[0][r];
    ASSERT_GT(bright, 100);
    cv::Mat darker;
    scene.convertTo(darker, CV_8UC1, 0.8);
    setFrame(darker);
    recog.Run(0);
    EXPECT_NEAR(view->roiValue[0][r], bright, bright * 0.03);

    live.isImageNormalize = 0;
    // The darker frame is still in the buffer, so without normalisation its area falls.
    recog.Run(0);
    EXPECT_LT(view->roiValue[0][r], bright * 0.8);
}

TEST_F(RecognitionTest, PreviewOfADefectRoiOnlyClearsAndRepaints)
{
    const int r = addRoi(0, 0, cv::Rect(10, 10, 30, 30), 45, 10, 1);
    CammerRecong& recog = makeEngine();
    // The overlay, value and boxes are filled beforehand to show that the preview clears them.
    std::memset(view->monoBuffer.data(), 255, view->monoBuffer.size());
    view->roiValue[0][r] = 12;
    view->roiBoxes[0][r].assign(2, CameraChannel::BoxRecord{1, 0, 0, 0});
    const int repaints = view->repaints;
    recog.RunTest(0, r);
    EXPECT_EQ(cv::countNonZero(overlay()), 0);
    EXPECT_EQ(view->roiValue[0][r], 0);
    EXPECT_EQ(view->boxCount(0, r), 0);
    // The preview repaints exactly once, shows no preview image, and records nothing.
    EXPECT_EQ(view->repaints, repaints + 1);
    EXPECT_FALSE(view->previewShown);
    EXPECT_TRUE(records.texts().isEmpty());
    EXPECT_TRUE(records.details.isEmpty());
    EXPECT_TRUE(hubEntries.isEmpty());
}

TEST_F(RecognitionTest, PreviewMeasuresTheWorkingCopyOnTheShownTemplate)
{
    live.minSpot = 0;  // taken as set: no opening
    const cv::Mat first = spotScene(cv::Size(kWidth, kHeight), 1);
    const cv::Mat second = spotScene(cv::Size(kWidth, kHeight), 2);
    setTemplate(0, 0, first);
    setTemplate(0, 1, second);
    const cv::Rect box(50, 50, 150, 120);
    const int r = addRoi(0, 5, box, 200, 0, 100000, 0, CammerSingleton::kRoiCircle);
    // The working copy differs from the live store.
    storeBak->funcParam1[0][r] = 30;
    storeBak->funcIndex[0][r] = 4;
    CammerRecong& recog = makeEngine();
    view->curTemplate = 1;
    recog.RunTest(0, r);

    cv::Mat found;
    cv::inRange(second(box), 0, 30, found);
    found &= shapeMask(CammerSingleton::kRoiCircle, box.size());
    ASSERT_GT(cv::countNonZero(found), 0);
    // The preview measures template 1, the image currently shown, with no opening since minSpot is
    // 0. It keeps no boxes and sends nothing to the records or the hub.
    EXPECT_EQ(view->roiValue[0][r], cv::countNonZero(found));
    EXPECT_EQ(cv::countNonZero(overlay()(box) != found), 0);
    EXPECT_TRUE(view->previewShown);
    EXPECT_EQ(view->boxCount(0, r), 0);
    EXPECT_TRUE(records.details.isEmpty());
    EXPECT_TRUE(hubEntries.isEmpty());

    // A slot beyond the working copy's count does nothing more.
    recog.RunTest(0, r + 1);
    // A slot beyond the working copy's count leaves the overlay empty.
    EXPECT_EQ(cv::countNonZero(overlay()), 0);
}

TEST_F(RecognitionTest, CamerasMeasuredTogetherGiveTheResultsOfOneAfterAnother)
{
    // Three cameras, each with a defect, a spot, a count and an ROI without mask.
    struct Camera {
        std::unique_ptr<qntest::TestChannel> view;
        std::unique_ptr<CammerSingleton> store;
        std::unique_ptr<CammerRecong> engine;
    };
    live.detectUsed[0] = 1;
    // Builds one camera from its index alone, so two calls with the same index give identical
    // cameras, stores, templates and frames.
    const auto build = [&](int index) {
        Camera c;
        c.view = std::make_unique<qntest::TestChannel>(index, kWidth, kHeight, 1920, 1080);
        c.view->allocateFrames(false, 1);
        c.store = std::make_unique<CammerSingleton>(c.view.get(), index);
        const cv::Mat scene = spotScene(cv::Size(kWidth, kHeight), uint64(30 + index));
        c.view->addTemplate(0, 0, scene.data);
        const auto add = [&](int func, cv::Rect box, int p0, int p1, int p2) {
            const int r = c.store->roiCount[0]++;
            c.store->roiType[0][r] = 1;
            c.store->rects[0][r].imageRect = QRect(box.x, box.y, box.width, box.height);
            c.store->funcIndex[0][r] = func;
            c.store->funcParam1[0][r] = p0;
            c.store->funcParam2[0][r] = p1;
            c.store->funcParam3[0][r] = p2;
            c.view->roiMask[0][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
        };
        add(0, cv::Rect(20, 20, 100, 80), 150, 20, 2);
        add(1, cv::Rect(150, 30, 120, 100), 5, 400, 0x6496);
        add(8, cv::Rect(30, 120, 200, 100), 50, 0 | (3 << 16), 1);
        add(4, cv::Rect(250, 150, 40, 40), 60, 0, 100);
        // Slot 3 without a mask makes each camera record "index, 0, -1".
        c.view->roiMask[0][3].release();
        c.engine = std::make_unique<CammerRecong>(c.store.get(), *c.view);
        cv::Mat frame = spotScene(cv::Size(kWidth, kHeight), uint64(60 + index));
        // Only the detect buffer is filled, and Run reads the frame from there.
        std::memcpy(c.view->detectBuffer.data(), frame.data, size_t(c.view->frameBytes));
        return c;
    };
    std::vector<Camera> alone;
    std::vector<Camera> together;
    for (int i = 0; i < 3; ++i) {
        alone.push_back(build(i));
        together.push_back(build(i));
    }

    for (Camera& c : alone)
        c.engine->Run(0);
    // The texts are not cleared, so the joint run's texts are taken after the ones already
    // recorded.
    const QStringList aloneTexts = records.texts();
    const QList<struc_cameraDetail> aloneDetails = records.details;
    const QStringList aloneKeys = hub.roiCacheKeys();
    records.details.clear();
    const int aloneTextCount = aloneTexts.size();

    // The three engines are measured together on detection 0. Every record, text, hub key, overlay
    // and ROI result must equal what the separate runs gave, with the texts in camera order.
    CammerRecong::RunCameras({together[0].engine.get(), together[1].engine.get(), together[2].engine.get()}, 0);
    const QStringList togetherTexts = records.texts().mid(aloneTextCount);
    EXPECT_EQ(togetherTexts, aloneTexts);
    ASSERT_EQ(records.details.size(), aloneDetails.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records.details[i].camera, i);
        EXPECT_EQ(records.details[i].result, aloneDetails[i].result);
        ASSERT_EQ(records.details[i].rois.size(), aloneDetails[i].rois.size());
        for (int k = 0; k < records.details[i].rois.size(); ++k) {
            EXPECT_EQ(records.details[i].rois[k].resultValue, aloneDetails[i].rois[k].resultValue);
            EXPECT_EQ(records.details[i].rois[k].result, aloneDetails[i].rois[k].result);
        }
        const CameraChannel& a = *alone[size_t(i)].view;
        const CameraChannel& b = *together[size_t(i)].view;
        EXPECT_EQ(a.allOK, b.allOK);
        EXPECT_EQ(a.detectOK, b.detectOK);
        EXPECT_EQ(std::memcmp(a.monoBuffer.data(), b.monoBuffer.data(), a.monoBuffer.size()), 0);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(a.roiValue[0][r], b.roiValue[0][r]);
            EXPECT_EQ(a.roiOK[0][r], b.roiOK[0][r]);
            EXPECT_EQ(a.roiBoxes[0][r], b.roiBoxes[0][r]);
        }
    }
    EXPECT_EQ(hub.roiCacheKeys(), aloneKeys);
    EXPECT_EQ(togetherTexts.size(), 3);
    EXPECT_EQ(togetherTexts.value(2), QStringLiteral("REG RUN ERROR = 2, 0, -1"));
}

// Restricts the calling thread, and the threads it starts, to one of the
// cores it may use, for as long as it lives.
class OneCore
{
public:
    OneCore()
    {
        // pid 0 refers to the calling thread. The first allowed core is chosen, and the previous
        // set is restored on destruction; threads started meanwhile inherit the one-core set.
        sched_getaffinity(0, sizeof(_before), &_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &_before)) {
                CPU_SET(c, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof(_before), &_before); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t _before;
};

// The ROIs of one camera are measured on the cores the station may use and
// handed to the view in slot order: overlapping ROIs of every kind, ROIs that
// cannot be measured and ROIs that are not measured give the view, records,
// hub entries and series on several cores that they give on one.
TEST_F(RecognitionTest, RoisSpreadOverTheCoresGiveWhatOneCoreGives)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // Spreading over cores cannot be compared with one core on a machine with a single core.
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one core only";
    const cv::Mat scene = spotScene(cv::Size(kWidth, kHeight), 41);
    setTemplate(0, 0, scene);
    cv::Mat other = scene.clone();
    cv::circle(other, cv::Point(160, 120), 20, cv::Scalar(230), cv::FILLED);
    setTemplate(0, 1, other);
    cv::RNG rng(43);
    // Sixteen functions, used twice, give 32 ROIs. Each box fits the frame: it starts below 230 by
    // 150 and is at most 89 pixels on a side. Shape 1 + 3 * (i % 2) alternates rectangles and
    // circles.
    const int functions[] = {1, 6, 0, 8, 5, 7, 4, 6, 2, 1, 6, 0, 3, 8, 6, 5};
    for (int i = 0; i < 32; ++i) {
        const int func = functions[i % 16];
        const cv::Rect box(rng.uniform(0, kWidth - 90), rng.uniform(0, kHeight - 90), rng.uniform(24, 90),
                           rng.uniform(24, 90));
        switch (func) {
        case 0:
            addRoi(0, func, box, 150, 20, 2, 0, 1 + 3 * (i % 2));
            break;
        case 1:
            addRoi(0, func, box, 5, 400, 0x6496, 0, 2);
            break;
        case 4:
        case 5:
            addRoi(0, func, box, func == 4 ? 60 : 200, 0, 300);
            break;
        case 6:  // a high minimum: most take the keypoint comparison
            addRoi(0, func, box, 98, 0, 0, 0, 1 + 3 * (i % 2));
            break;
        case 7:
        case 8:
            addRoi(0, func, box, func == 8 ? 50 : 200, 0 | (3 << 16), 1);
            break;
        default:
            addRoi(0, func, box);
            break;
        }
    }
    // Slot 5 gives the single "0, 0, -1" text.
    view->roiMask[0][5].release();  // not measured: no mask
    CammerRecong& recog = makeEngine();
    // Noise is added in signed 16-bit so negative values do not wrap; converting back to 8 bits
    // saturates them to 0..255.
    cv::Mat noise(kHeight, kWidth, CV_16SC1);
    cv::randn(noise, 0, 4);
    cv::Mat frame;
    spotScene(cv::Size(kWidth, kHeight), 41).convertTo(frame, CV_16SC1);
    frame += noise;
    frame.convertTo(frame, CV_8UC1);
    cv::rectangle(frame, cv::Rect(100, 70, 50, 40), cv::Scalar(250), cv::FILLED);
    cv::circle(frame, cv::Point(60, 180), 15, cv::Scalar(5), cv::FILLED);
    setFrame(frame);

    struct Seen {
        std::vector<int> values;
        std::vector<bool> ok;
        std::vector<std::vector<CameraChannel::BoxRecord>> boxes;
        std::vector<unsigned char> overlay;
        bool allOK = true;
        bool detectOK = true;
        QMap<QString, int> hubValues;
        QList<struc_roiDetail> details;
        QStringList texts;
    };
    // Takes a snapshot of the results, storing each hub value with its verdict as a sign. The
    // detail records and hub entries are cleared for the next run, but the texts keep
    // accumulating.
    const auto seen = [&] {
        Seen s;
        const int count = store->roiCount[0];
        s.values.assign(view->roiValue[0], view->roiValue[0] + count);
        s.ok.assign(view->roiOK[0], view->roiOK[0] + count);
        s.boxes.assign(view->roiBoxes[0], view->roiBoxes[0] + count);
        s.overlay = view->monoBuffer;
        s.allOK = view->allOK;
        s.detectOK = view->detectOK;
        for (auto it = hubEntries.cbegin(); it != hubEntries.cend(); ++it)
            s.hubValues.insert(it.key(), it.value().value * (it.value().ok ? 1 : -1));
        s.details = records.details.isEmpty() ? QList<struc_roiDetail>() : records.details.last().rois;
        s.texts = records.texts();
        records.details.clear();
        hubEntries.clear();
        return s;
    };
    Seen one;
    {
        // Only the first run is pinned to one core; the later rounds may use every allowed core.
        OneCore pin;
        recog.Run(0);
        one = seen();
    }
    const int textsOnOneCore = one.texts.size();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        recog.Run(0);
        const Seen many = seen();
        EXPECT_EQ(many.values, one.values);
        EXPECT_EQ(many.ok, one.ok);
        EXPECT_EQ(many.boxes, one.boxes);
        EXPECT_TRUE(many.overlay == one.overlay);
        EXPECT_EQ(many.allOK, one.allOK);
        EXPECT_EQ(many.detectOK, one.detectOK);
        EXPECT_EQ(many.hubValues, one.hubValues);
        ASSERT_EQ(many.details.size(), one.details.size());
        for (int k = 0; k < one.details.size(); ++k) {
            EXPECT_EQ(many.details[k].roiIndex, one.details[k].roiIndex);
            EXPECT_EQ(many.details[k].resultValue, one.details[k].resultValue);
            EXPECT_EQ(many.details[k].result, one.details[k].result);
        }
        // After round n the texts hold n + 2 runs' worth. The earlier n + 1 are skipped, so the
        // last run's texts are compared with the pinned run's.
        EXPECT_EQ(many.texts.mid(textsOnOneCore * (round + 1)), one.texts);
    }
    // The frame takes every road: found, passed, failed, unmeasured.
    EXPECT_FALSE(one.allOK);
    EXPECT_EQ(one.texts, QStringList{QStringLiteral("REG RUN ERROR = 0, 0, -1")});
    EXPECT_GT(std::count(one.ok.begin(), one.ok.end(), false), 3);
    EXPECT_GT(std::count(one.ok.begin(), one.ok.end(), true), 3);
    EXPECT_GT(std::count(one.overlay.begin(), one.overlay.end(), 255), 100);
}

TEST_F(RecognitionTest, ColourTemplatesKeptPackedGiveTheVerdictsOfTheirConvertedFrames)
{
    // A colour camera's engine reads each template as its grey or hue image
    // (the conversion it also measures the frame in). The colour camera keeps
    // that image and the frame packed; a grey camera given the converted
    // templates and frame is the engine reading the converted 32-bit
    // templates, as it did when the templates were kept whole. Both must give
    // the same verdicts, values, boxes and overlay. The templates are stored
    // under the other conversion first, so the kept image has to be remade.
    struct Camera {
        std::unique_ptr<qntest::TestChannel> view;
        std::unique_ptr<CammerSingleton> store;
        std::unique_ptr<CammerRecong> engine;
    };
    const cv::Size size(kWidth, kHeight);
    // Coloured parts on a shaded background: grey and hue tell them apart differently.
    const auto colourScene = [&](uint64 seed) {
        cv::Mat image(size, CV_8UC4);
        image.forEach<cv::Vec4b>([&](cv::Vec4b& p, const int* pos) {
            p = cv::Vec4b(uchar(60 + pos[1] / 4), uchar(90 + pos[0] / 8), uchar(140 - pos[1] / 5), 255);
        });
        cv::RNG rng(seed);
        for (int i = 0; i < 40; ++i) {
            const cv::Point c(rng.uniform(0, kWidth), rng.uniform(0, kHeight));
            const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256), 255);
            cv::circle(image, c, rng.uniform(2, 12), colour, cv::FILLED);
        }
        return image;
    };
    // Reads the 8UC4 pixels as ints and converts them to grey when greyHue is non-zero, or to hue
    // otherwise.
    const auto converted = [](const cv::Mat& colour, int greyHue) {
        cv::Mat out(colour.size(), CV_8UC1);
        int* pixels = reinterpret_cast<int*>(colour.data);
        if (greyHue != 0)
            RGBA2Gray(out.data, pixels, colour.cols, colour.rows);
        else
            RGBA2Hue(out.data, pixels, colour.cols, colour.rows);
        return out;
    };
    // Templates 0 and 1 are the same image, and the frame is that scene with a green disc in the
    // defect ROI and a magenta block in the similarity ROI.
    const std::vector<cv::Mat> templates = {colourScene(21), colourScene(21), colourScene(22)};
    cv::Mat frame = colourScene(21);
    cv::circle(frame, cv::Point(70, 60), 9, cv::Scalar(20, 200, 30, 255), cv::FILLED);     // defect ROI
    cv::rectangle(frame, cv::Rect(200, 40, 50, 40), cv::Scalar(250, 20, 240, 255), cv::FILLED);  // similarity ROI

    live.detectUsed[0] = 1;
    for (const int greyHue : {0, 1}) {
        for (const int normalise : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "gisGrayHue " << greyHue << " normalised " << normalise);
            live.isImageNormalize = normalise;
            const auto build = [&](bool colour) {
                Camera c;
                c.view = std::make_unique<qntest::TestChannel>(0, kWidth, kHeight, 1920, 1080);
                c.view->allocateFrames(colour, 4);
                c.store = std::make_unique<CammerSingleton>(c.view.get(), 0);
                const auto add = [&](int func, cv::Rect box, int p0, int p1, int p2) {
                    const int r = c.store->roiCount[0]++;
                    c.store->roiType[0][r] = 1;
                    c.store->rects[0][r].imageRect = QRect(box.x, box.y, box.width, box.height);
                    c.store->funcIndex[0][r] = func;
                    c.store->funcParam1[0][r] = p0;
                    c.store->funcParam2[0][r] = p1;
                    c.store->funcParam3[0][r] = p2;
                    c.view->roiMask[0][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
                };
                add(0, cv::Rect(20, 20, 110, 90), 150, 20, 2);
                add(6, cv::Rect(180, 20, 100, 90), 80, 0, 0);
                add(1, cv::Rect(20, 120, 130, 100), 5, 400, 0x6496);
                add(8, cv::Rect(160, 120, 140, 100), 50, 0 | (3 << 16), 1);
                add(4, cv::Rect(250, 200, 60, 35), 60, 0, 100);
                // Templates are stored under the other conversion, and the flag is restored before
                // the engine is built. The colour camera must then remake its kept images in the
                // conversion it measures with.
                gisGrayHue = 1 - greyHue;
                for (size_t t = 0; t < templates.size(); ++t) {
                    // The grey camera gets templates and a frame converted beforehand, which
                    // serves as the reference for the colour camera's packed images.
                    const cv::Mat stored = colour ? templates[t] : converted(templates[t], greyHue);
                    c.view->addTemplate(0, int(t), stored.data);
                }
                gisGrayHue = greyHue;
                c.engine = std::make_unique<CammerRecong>(c.store.get(), *c.view);
                const cv::Mat measured = colour ? frame : converted(frame, greyHue);
                std::memcpy(c.view->detectBuffer.data(), measured.data, size_t(c.view->frameBytes));
                c.engine->Run(0);
                return c;
            };
            const Camera colour = build(true);
            const Camera reference = build(false);
            const CameraChannel& a = *colour.view;
            const CameraChannel& b = *reference.view;
            EXPECT_EQ(a.allOK, b.allOK);
            EXPECT_EQ(a.detectOK, b.detectOK);
            // The template norms of detection 0 must match as well, not only the ROI results.
            EXPECT_EQ(colour.engine->templateNorm[0], reference.engine->templateNorm[0]);
            EXPECT_EQ(std::memcmp(a.monoBuffer.data(), b.monoBuffer.data(), a.monoBuffer.size()), 0);
            int ng = 0;
            for (int r = 0; r < 5; ++r) {
                SCOPED_TRACE(r);
                EXPECT_EQ(a.roiValue[0][r], b.roiValue[0][r]);
                EXPECT_EQ(a.roiOK[0][r], b.roiOK[0][r]);
                EXPECT_EQ(a.roiBoxes[0][r], b.roiBoxes[0][r]);
                ng += b.roiOK[0][r] ? 0 : 1;
            }
            // At least one ROI must be NG and at least one OK, so the comparison covers both
            // verdicts.
            EXPECT_GT(ng, 0) << "the scene shows defects";
            EXPECT_LT(ng, 5) << "and passes somewhere";
        }
    }
}

}  // namespace
