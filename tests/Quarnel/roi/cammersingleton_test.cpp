/*
 * Tests for CammerSingleton, a fixed-capacity store of ROIs for each detection, and for how it
 * reads and writes them as a JSON array of objects. SetAllROIs replaces the whole content, clamps
 * the geometry to the screen and builds camera-pixel masks in the channel's roiMask table;
 * GetAllROIs writes the same document form back. The fixtures put a screen size, a language and a
 * TestChannel in place before the store is built on that channel. Later groups cover how polygon
 * image points are kept, how parameters are synchronised across the editor's detection, and how
 * ROIs are copied to a paired detection, which depends on the global gpWPara and gDNum.
 */
#include <climits>
#include <memory>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "testchannel.h"
#include "fakewindow.h"
#include "roitestsupport.h"
#include "screensize.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using roitest::operator<<;

// 1920 x 1080 screen over a 1280 x 1024 camera, English names.
class StoreTest : public ::testing::Test
{
protected:
    qntest::ScreenSize screen{1920, 1080};
    roitest::Language language{1};
    qntest::TestChannel view{2, 1280, 1024, 1920, 1080};
    // Members are built in the order they are declared, so view exists before the store takes its
    // address and is destroyed after it.
    std::unique_ptr<CammerSingleton> store = std::make_unique<CammerSingleton>(&view, 2);
};

// Builds one ROI in the form GetAllROIs writes. func_type comes from GetFuncNameFromIndex, so an
// expected object matches the written one without spelling out the name.
QJsonObject roiObject(int detect, int roi, const QString& type, const QJsonArray& infos,
                      const QJsonArray& params = {25, 100, 3, 0}, int function = 0)
{
    return QJsonObject{{"detect_index", detect}, {"roi_index", roi}, {"roi_type", type},
                       {"func_index", function}, {"func_type", CammerSingleton::GetFuncNameFromIndex(function)},
                       {"roi_infos", infos}, {"func_params", params}};
}

TEST_F(StoreTest, NewStoreIsEmpty)
{
    // Checks every detection, not only detection 0.
    for (int d = 0; d < CammerSingleton::kDetections; ++d)
        EXPECT_EQ(store->roiCount[d], 0);
    // Detection 7, slot 99 and output 99 are the far corners of the fixed tables, so they show the
    // whole store starts at zero.
    EXPECT_EQ(store->funcParam4[7][99], 0);
    EXPECT_EQ(store->roiOutput[99], 0);
    EXPECT_EQ(store->selectRoi, 0);
    EXPECT_EQ(store->cameraIndex, 2);
    QJsonArray rois;
    store->GetAllROIs(rois);
    EXPECT_TRUE(rois.isEmpty());
    // Fixed capacity without full vertex tables: kilobytes, not 100 MB.
    EXPECT_LT(sizeof(CammerSingleton), 512u * 1024u);
}

TEST_F(StoreTest, WritesEachKindInItsDocumentForm)
{
    // Fills the tables directly, without SetAllROIs, so only the writing side is tested. Detection
    // 2 keeps a count of 0 and is left out of the output.
    store->roiCount[0] = 2;
    store->roiType[0][0] = CammerSingleton::kRoiRect;
    // QRect(QPoint, QPoint) is inclusive, giving a width of 31, but the document form is x, y,
    // right minus left and bottom minus top: 40 - 10 = 30 and 60 - 20 = 40.
    store->rects[0][0].rect = QRect(QPoint(10, 20), QPoint(40, 60));
    store->funcParam1[0][0] = 25;
    store->funcParam2[0][0] = 100;
    store->funcParam3[0][0] = 3;
    store->funcParam4[0][0] = 7;
    // Circle infos are written as cx, cy, innerRadius, radius.
    store->roiType[0][1] = CammerSingleton::kRoiCircle;
    store->circles[0][1].cx = 300;
    store->circles[0][1].cy = 200;
    store->circles[0][1].innerRadius = 40;
    store->circles[0][1].radius = 50;
    store->funcIndex[0][1] = 1;
    store->funcParam3[0][1] = 12800;
    store->roiCount[1] = 1;
    store->roiType[1][0] = CammerSingleton::kRoiPolygon;
    store->polygons[1][0].count = 3;
    store->polygons[1][0].points[0] = QPoint(100, 100);
    store->polygons[1][0].points[1] = QPoint(200, 120);
    store->polygons[1][0].points[2] = QPoint(150, 300);
    // The hand flag on the polygon does not change what is written; roiType alone gives "polygon".
    store->polygons[1][0].SetHand(true);
    store->funcIndex[1][0] = 2;
    store->roiCount[3] = 1;
    store->roiType[3][0] = CammerSingleton::kRoiHand;
    store->funcIndex[3][0] = 11;

    QJsonArray rois;
    store->GetAllROIs(rois);
    const QJsonArray expected{
        roiObject(0, 0, "rect", {10, 20, 30, 40}, {25, 100, 3, 7}),
        roiObject(0, 1, "circle", {300, 200, 40, 50}, {0, 0, 12800, 0}, 1),
        roiObject(1, 0, "polygon", {QJsonArray{100, 100}, QJsonArray{200, 120}, QJsonArray{150, 300}}, {0, 0, 0, 0}, 2),
        roiObject(3, 0, "hand", {}, {0, 0, 0, 0}, 11),
    };
    // Objects come out in detection order and then slot order, and unset parameters are written as
    // 0.
    EXPECT_EQ(rois, expected);
    EXPECT_EQ(rois[0].toObject()["func_type"].toString(), QString("Defect"));
    EXPECT_EQ(rois[2].toObject()["func_type"].toString(), QString("Ignore Area"));
}

// One normalisation case: the infos given to SetAllROIs and the infos GetRoiInfo must return.
struct GeometryRow {
    const char* name;
    const char* type;
    QJsonArray infos;
    QJsonArray stored;  // what the slot writes back
};

class Geometry : public StoreTest, public ::testing::WithParamInterface<GeometryRow>
{
};

// Each row is stored in detection 4, slot 0, read back, and then written again with SetRoiInfo to
// show that normalising twice changes nothing.
TEST_P(Geometry, IsNormalisedWhenRead)
{
    const GeometryRow& row = GetParam();
    store->SetAllROIs({roiObject(4, 0, row.type, row.infos)});
    ASSERT_EQ(store->roiCount[4], 1);
    EXPECT_EQ(store->GetRoiInfo(4, 0), row.stored);

    // Read back, the slot stays as it is.
    const QJsonArray again = store->GetRoiInfo(4, 0);
    store->SetRoiInfo(4, 0, again);
    EXPECT_EQ(store->GetRoiInfo(4, 0), row.stored);
}

// With the 1920 x 1080 screen, coordinates are kept between 3 and 1917 on x and 3 and 1077 on y.
// Example: {1900, 1070, 100, 100} ends at 2000 and 1170, which clamp to 1917 and 1077, giving a
// width of 17 and a height of 7. Values that are missing, fractional (10.5) or text read as 0 and
// then clamp to 3; in the non-integral row the right edge is 0 + 20 = 20, so the width is 17. A
// circle's outer radius is limited to its centre x, and a scalar or short polygon entry reads its
// missing coordinates as 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, Geometry,
    ::testing::Values(
        GeometryRow{"rect_round_trip", "rect", {10, 20, 30, 40}, {10, 20, 30, 40}},
        GeometryRow{"rect_negative_size", "rect", {100, 100, -50, -50}, {50, 50, 50, 50}},
        GeometryRow{"rect_coordinate_1_becomes_3", "rect", {1, 1, 10, 10}, {3, 3, 8, 8}},
        GeometryRow{"rect_beyond_screen", "rect", {1900, 1070, 100, 100}, {1900, 1070, 17, 7}},
        GeometryRow{"rect_missing_values", "rect", {}, {3, 3, 0, 0}},
        GeometryRow{"rect_non_integral_values", "rect", {10.5, "x", 20, 30}, {3, 3, 17, 27}},
        GeometryRow{"rect_huge_values", "rect", {2147483647, 5, 2147483647, 5}, {1917, 5, 0, 5}},
        GeometryRow{"ring_inner_above_outer", "circle", {200, 150, 80, 40}, {200, 150, 40, 40}},
        GeometryRow{"ring_outer_beyond_centre_x", "circle", {30, 150, 0, 50}, {30, 150, 0, 30}},
        GeometryRow{"ring_centre_clamped", "circle", {1, 150, 0, 50}, {3, 150, 0, 3}},
        GeometryRow{"polygon_points_clamped", "polygon", {QJsonArray{1, 1}, QJsonArray{100, 5000}, QJsonArray{50, 60}},
                    {QJsonArray{3, 3}, QJsonArray{100, 1077}, QJsonArray{50, 60}}},
        GeometryRow{"polygon_odd_elements", "polygon", {5, QJsonArray{10, 10}, QJsonArray{20}},
                    {QJsonArray{3, 3}, QJsonArray{10, 10}, QJsonArray{20, 3}}},
        GeometryRow{"hand_has_no_geometry", "hand", {1, 2, 3, 4}, {}},
        GeometryRow{"unknown_kind_is_a_rect", "ellipse", {10, 20, 30, 40}, {10, 20, 30, 40}}));

// Camera 1280 x 1024 under a 1920 x 1080 screen gives an x scale of 1920 / 1280 = 1.5, so screen x
// 300 maps to image x 200.
TEST_F(StoreTest, ShapesGetTheViewScaleAndTheirMasksGoIntoTheLiveTable)
{
    store->SetAllROIs({
        roiObject(0, 0, "rect", {300, 200, 299, 199}),
        roiObject(0, 1, "circle", {600, 500, 20, 90}),
        roiObject(0, 2, "polygon", {QJsonArray{300, 300}, QJsonArray{600, 300}, QJsonArray{450, 600}}),
        roiObject(0, 3, "hand", {}),
    });
    ASSERT_EQ(store->roiCount[0], 4);

    const ClustomRect& rect = store->rects[0][0];
    EXPECT_FLOAT_EQ(rect.scaleX, 1.5f);
    EXPECT_EQ(rect.imageRect, QRect(200, 190, 200, 190));
    // Each shape's mask has the size of its image bounds.
    EXPECT_EQ(view.roiMask[0][0].cols, 200);
    EXPECT_EQ(view.roiMask[0][0].rows, 190);

    const Circle& ring = store->circles[0][1];
    EXPECT_EQ(view.roiMask[0][1].rows, 2 * ring.imageRadius);
    EXPECT_GT(ring.imageRadius, 0);

    const RePolygon& polygon = store->polygons[0][2];
    EXPECT_EQ(view.roiMask[0][2].cols, polygon.imageRect.width());
    EXPECT_EQ(view.roiMask[0][2].rows, polygon.imageRect.height());
    EXPECT_GT(cv::countNonZero(view.roiMask[0][2]), 0);

    // A hand has no geometry and so gets no mask; three of the four slots have one.
    EXPECT_TRUE(view.roiMask[0][3].empty());
    EXPECT_EQ(view.liveMaskCount(), 3);
    // The editing table is not touched by reading.
    EXPECT_TRUE(view.roiMaskBak[0][0].empty());
}

// func_index wins when it is present. Without it, the name is looked up only among the names of
// the current language, so a name from another language gives 0.
TEST_F(StoreTest, FunctionNumberFromItsNameOnlyInTheCurrentLanguage)
{
    QJsonObject english = roiObject(0, 0, "rect", {10, 10, 10, 10});
    english.remove("func_index");
    english["func_type"] = "Similarity";
    QJsonObject chinese = english;
    chinese["roi_index"] = 1;
    chinese["func_type"] = QString::fromUtf8("相似度");
    QJsonObject both = english;
    both["roi_index"] = 2;
    both["func_index"] = 4;
    store->SetAllROIs({english, chinese, both});
    EXPECT_EQ(store->funcIndex[0][0], 6);
    EXPECT_EQ(store->funcIndex[0][1], 0);
    EXPECT_EQ(store->funcIndex[0][2], 4);
}

// The count goes up for each accepted object, not for each distinct slot, so two objects for slot
// 0 leave roiCount at 2.
TEST_F(StoreTest, TwoObjectsForOneSlotLaterWinsAndCountGrowsByTwo)
{
    store->SetAllROIs({roiObject(1, 0, "rect", {10, 10, 10, 10}, {1, 1, 1, 1}),
                       roiObject(1, 0, "circle", {200, 200, 0, 30}, {2, 2, 2, 2})});
    EXPECT_EQ(store->roiCount[1], 2);
    EXPECT_EQ(store->roiType[1][0], CammerSingleton::kRoiCircle);
    EXPECT_EQ(store->funcParam1[1][0], 2);
}

// Detections 8 and -1 and slots 100 and -1 are out of range. The loop adds 101 objects to
// detection 5; i % 100 sends the last one back to slot 0 with width 100, and it is dropped once
// the count reaches 100.
TEST_F(StoreTest, ObjectsOutOfRangeOrBeyondTheHundredthAreSkipped)
{
    QJsonArray rois{roiObject(8, 0, "rect", {}), roiObject(-1, 0, "rect", {}), roiObject(0, 100, "rect", {}),
                    roiObject(0, -1, "rect", {})};
    for (int i = 0; i < 101; ++i)
        rois.append(roiObject(5, i % 100, "rect", {10, 10, i, 10}));
    store->SetAllROIs(rois);
    EXPECT_EQ(store->roiCount[0], 0);
    EXPECT_EQ(store->roiCount[5], 100);
    // The 101st (slot 0 again) did not replace the first.
    EXPECT_EQ(store->GetRoiInfo(5, 0), QJsonArray({10, 10, 0, 10}));
    for (int d : {1, 2, 3, 4, 6, 7})
        EXPECT_EQ(store->roiCount[d], 0);
}

// The second read clears detection 2 instead of adding to it.
TEST_F(StoreTest, ReadingReplacesTheWholeContent)
{
    store->SetAllROIs({roiObject(2, 0, "rect", {10, 10, 10, 10})});
    store->SetAllROIs({roiObject(3, 0, "rect", {10, 10, 10, 10})});
    EXPECT_EQ(store->roiCount[2], 0);
    EXPECT_EQ(store->roiCount[3], 1);
    // A non-object element reads as detection 0, slot 0.
    store->SetAllROIs({5});
    EXPECT_EQ(store->roiCount[0], 1);
    EXPECT_EQ(store->roiType[0][0], CammerSingleton::kRoiRect);
}

// 9000 points, with x in 10..1009 and y in 10..810, all lie inside the screen, so only the point
// limit cuts them down.
TEST_F(StoreTest, PolygonKeepsAtMost8096Points)
{
    QJsonArray points;
    for (int i = 0; i < 9000; ++i)
        points.append(QJsonArray{10 + i % 1000, 10 + (i / 1000) * 100});
    store->SetAllROIs({roiObject(0, 0, "polygon", points)});
    EXPECT_EQ(store->polygons[0][0].count, CammerSingleton::kMaxPolygonPoints);
    EXPECT_EQ(store->GetRoiInfo(0, 0).size(), CammerSingleton::kMaxPolygonPoints);
}

// Missing parameters keep their old values, elements beyond the fourth are ignored, and slot 100
// is out of range: it is not written, and reading it gives an empty array.
TEST_F(StoreTest, MissingParametersLeaveTheirValues)
{
    store->funcParam1[0][0] = 11;
    store->funcParam2[0][0] = 12;
    store->funcParam3[0][0] = 13;
    store->funcParam4[0][0] = 14;
    store->SetFuncParams(0, 0, {5});
    EXPECT_EQ(store->GetFuncParams(0, 0), QJsonArray({5, 12, 13, 14}));
    store->SetFuncParams(0, 0, {1, 2, 3, 4, 5});
    EXPECT_EQ(store->GetFuncParams(0, 0), QJsonArray({1, 2, 3, 4}));
    store->SetFuncParams(0, 100, {9});
    EXPECT_TRUE(store->GetFuncParams(0, 100).isEmpty());
}

// Codes are rect 1, polygon 2, circle 4 and hand 258. An unknown code reads as "rect". Names are
// matched case by case, so "Circle" and "" both give the rect code 1.
TEST_F(StoreTest, KindNamesAndCodes)
{
    EXPECT_EQ(CammerSingleton::GetRoitypeFromIndex(1), QString("rect"));
    EXPECT_EQ(CammerSingleton::GetRoitypeFromIndex(2), QString("polygon"));
    EXPECT_EQ(CammerSingleton::GetRoitypeFromIndex(4), QString("circle"));
    EXPECT_EQ(CammerSingleton::GetRoitypeFromIndex(258), QString("hand"));
    EXPECT_EQ(CammerSingleton::GetRoitypeFromIndex(0), QString("rect"));
    EXPECT_EQ(CammerSingleton::SetRoitypeToIndex("hand"), 258);
    EXPECT_EQ(CammerSingleton::SetRoitypeToIndex("circle"), 4);
    EXPECT_EQ(CammerSingleton::SetRoitypeToIndex("Circle"), 1);
    EXPECT_EQ(CammerSingleton::SetRoitypeToIndex(""), 1);
}

// Rebuilds a second store on its own channel from the written document and compares it with
// operator==.
TEST_F(StoreTest, DocumentRoundTripGivesAnEqualStore)
{
    store->SetAllROIs({
        roiObject(0, 0, "rect", {300, 200, 299, 199}, {1, 2, 3, 4}),
        roiObject(0, 1, "circle", {600, 500, 20, 90}, {5, 6, 7, 8}, 1),
        roiObject(6, 0, "polygon", {QJsonArray{300, 300}, QJsonArray{600, 300}, QJsonArray{450, 600}}, {9, 9, 9, 9}, 3),
        roiObject(7, 0, "hand", {}, {0, 0, 0, 1}, 11),
    });
    QJsonArray rois;
    store->GetAllROIs(rois);
    qntest::TestChannel otherView(2, 1280, 1024, 1920, 1080);
    auto copy = std::make_unique<CammerSingleton>(&otherView, 2);
    copy->SetAllROIs(rois);
    EXPECT_TRUE(*copy == *store);

    // Selection does not count; geometry, parameters and outputs do.
    copy->rects[0][0].SetSelected(true);
    EXPECT_TRUE(*copy == *store);
    copy->polygons[6][0].points[1] = QPoint(601, 300);
    EXPECT_FALSE(*copy == *store);
    copy->polygons[6][0].points[1] = QPoint(600, 300);
    EXPECT_TRUE(*copy == *store);
    copy->funcParam4[7][0] = 2;
    EXPECT_FALSE(*copy == *store);
    copy->funcParam4[7][0] = 1;
    copy->roiOutput[3] = 1;
    EXPECT_FALSE(*copy == *store);

    // A whole copy is equal and independent.
    CammerSingleton assigned = *store;
    EXPECT_TRUE(assigned == *store);
    assigned.polygons[6][0].points[0] = QPoint(10, 10);
    EXPECT_EQ(QPoint(store->polygons[6][0].points[0]), QPoint(300, 300));
}

// ---- Camera pixels of a polygon beside its screen vertices ----

// 2448 x 2048 camera pixels on the 1920 x 1080 screen: rounding a screen
// vertex back can miss the camera pixel it came from.
class ImagePointsTest : public ::testing::Test
{
protected:
    // Screen x scale 1920 / 2448 is about 0.784 and y scale 1080 / 2048 is about 0.527; screen x 5
    // maps back to 5 x 2448 / 1920 = 6.375, which rounds to 6.
    qntest::ScreenSize screen{1920, 1080};
    roitest::Language language{1};
    qntest::TestChannel view{0, 2448, 2048, 1920, 1080};

    // The outline in camera pixels and its screen vertices; x 7 comes back
    // as 6 and y 1000 as 999 from the screen alone.
    const QVector<QPoint> image{{7, 9}, {1200, 11}, {700, 1500}, {13, 1000}};
    const QVector<QPoint> rounded{{6, 9}, {1200, 11}, {700, 1500}, {13, 999}};
    // The screen vertices as stored in the document: one [x, y] pair for each vertex of image.
    const QJsonArray screenInfos{QJsonArray{5, 5}, QJsonArray{941, 6}, QJsonArray{549, 791}, QJsonArray{10, 527}};

    // Writes points as [x, y] arrays, the form used by both roi_infos and image_points.
    static QJsonArray pairs(const QVector<QPoint>& points)
    {
        QJsonArray out;
        for (const QPoint& p : points)
            out.append(QJsonArray{p.x(), p.y()});
        return out;
    }
    // Adds image_points only when a value is given, so an Undefined value stands for a document
    // without the key.
    QJsonObject polygonObject(const QJsonValue& imageInfos) const
    {
        QJsonObject roi = roiObject(0, 0, "polygon", screenInfos);
        if (!imageInfos.isUndefined())
            roi.insert(QStringLiteral("image_points"), imageInfos);
        return roi;
    }
    // Collects only the first count image points of the polygon.
    static QVector<QPoint> imagePoints(const RePolygon& polygon)
    {
        QVector<QPoint> out;
        for (int i = 0; i < polygon.count; ++i)
            out << polygon.imagePoints[i];
        return out;
    }
};

TEST_F(ImagePointsTest, AreTakenWhereTheyLieOnTheScreenVertices)
{
    // A wrong point costs only that vertex, while an array of the wrong shape costs all of them. A
    // length mismatch, an entry without y or a text coordinate falls back to the rounded points
    // for every vertex. A single point that does not map onto its screen vertex, including the
    // INT_MAX/INT_MIN one, is replaced by its rounded point alone.
    QVector<QPoint> offOne = image;
    offOne[0] = QPoint(30, 9);  // not on screen vertex (5, 5)
    QVector<QPoint> offOneRead = image;
    offOneRead[0] = rounded[0];
    QJsonArray malformed = pairs(image);
    malformed.replace(2, QJsonArray{700});
    QJsonArray text = pairs(image);
    text.replace(3, QJsonArray{"13", 1000});
    const struct
    {
        const char* name;
        QJsonValue imageInfos;
        QVector<QPoint> read;
    } rows[] = {
        {"beside their screen vertices", pairs(image), image},
        {"none, as older writers leave it", QJsonValue(QJsonValue::Undefined), rounded},
        {"one off its screen vertex", pairs(offOne), offOneRead},
        {"fewer than the vertices", pairs(image.mid(0, 3)), rounded},
        {"more than the vertices", pairs(image + QVector<QPoint>{{8, 8}}), rounded},
        {"an entry without y", malformed, rounded},
        {"a coordinate as text", text, rounded},
        {"not an array", QJsonValue(QStringLiteral("7,9")), rounded},
        {"far outside", pairs({{INT_MAX, INT_MIN}, {1200, 11}, {700, 1500}, {13, 1000}}),
         QVector<QPoint>{{6, 9}, {1200, 11}, {700, 1500}, {13, 1000}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_unique<CammerSingleton>(&view, 0);
        store->SetAllROIs({polygonObject(row.imageInfos)});
        const RePolygon& polygon = store->polygons[0][0];
        ASSERT_EQ(polygon.count, 4);
        EXPECT_EQ(imagePoints(polygon), row.read);
        // The live mask is the one of the image vertices read.
        QRect bounds(row.read[0], row.read[0]);
        for (const QPoint& p : row.read)
            bounds |= QRect(p, p);
        bounds.setSize(bounds.size() - QSize(1, 1));
        EXPECT_EQ(polygon.imageRect, bounds);
        // The channel mask must equal the interior mask of the points read, pixel for pixel; mask
        // != expected is nonzero wherever they differ.
        const cv::Mat expected = polygonInteriorMask(row.read.constData(), 4, bounds);
        const cv::Mat& mask = view.roiMask[0][0];
        ASSERT_EQ(mask.size(), expected.size());
        EXPECT_EQ(cv::countNonZero(mask != expected), 0);
    }
}

// screenPoint() keeps a vertex 3 pixels inside the screen, so onto a vertex
// at the border any camera pixel beyond it maps: a stored one is taken only
// inside the image and within a screen pixel of the one the vertex gives
// back. One far pixel made a mask of gigabytes at every start.
TEST_F(ImagePointsTest, AreTakenOnlyInsideTheImageAndNearTheirScreenVertex)
{
    // Vertex (0, 0) is kept at (3, 3), which rounds back to (3 x 2448 / 1920, 3 x 2048 / 1080) =
    // (3.825, 5.69), giving (4, 6). A stored (3, 5) is within a screen pixel and is kept, while
    // (0, 0) and far points are not. Vertex (1920, 1080) is kept at (1917, 1077) and gives (2444,
    // 2042), so even the image corner (2447, 2047) is too far from it.
    const QRect cameraImage(0, 0, 2448, 2048);
    const struct
    {
        const char* name;
        QJsonArray screenVertex;  // vertex 0 as stored; (0, 0) is kept at (3, 3)
        QPoint image;             // its stored camera pixel
        QPoint read;
    } rows[] = {
        {"far beyond the top left corner", QJsonArray{0, 0}, QPoint(-40000, -40000), QPoint(4, 6)},
        {"beyond the top left corner", QJsonArray{0, 0}, QPoint(-300, -300), QPoint(4, 6)},
        {"far beyond the bottom right corner", QJsonArray{1920, 1080}, QPoint(40000, 40000), QPoint(2444, 2042)},
        {"inside, four pixels off", QJsonArray{0, 0}, QPoint(0, 0), QPoint(4, 6)},
        {"inside, a screen pixel off", QJsonArray{0, 0}, QPoint(3, 5), QPoint(3, 5)},
        {"at the edge of the image", QJsonArray{1920, 1080}, QPoint(2447, 2047), QPoint(2444, 2042)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonArray screen = screenInfos;
        screen.replace(0, row.screenVertex);
        QVector<QPoint> stored = image;
        stored[0] = row.image;
        QJsonObject roi = roiObject(0, 0, "polygon", screen);
        roi.insert(QStringLiteral("image_points"), pairs(stored));
        auto store = std::make_unique<CammerSingleton>(&view, 0);
        store->SetAllROIs({roi});
        const RePolygon& polygon = store->polygons[0][0];
        ASSERT_EQ(polygon.count, 4);
        EXPECT_EQ(QPoint(polygon.imagePoints[0]), row.read);
        // Only vertex 0 varies; the other three stored points are always kept.
        EXPECT_EQ(imagePoints(polygon).mid(1), image.mid(1));
        // The image bounds must lie inside the camera frame, and the mask must have their size.
        EXPECT_TRUE(cameraImage.contains(polygon.imageRect)) << polygon.imageRect.x() << "," << polygon.imageRect.y()
                                                             << " " << polygon.imageRect.width() << "x"
                                                             << polygon.imageRect.height();
        const cv::Mat& mask = view.roiMask[0][0];
        EXPECT_EQ(mask.cols, polygon.imageRect.width());
        EXPECT_EQ(mask.rows, polygon.imageRect.height());
    }
}

TEST_F(ImagePointsTest, AreWrittenOnlyWhereTheScreenVerticesDoNotGiveThem)
{
    // Slot 0 carries image points that differ from the rounded ones; slot 1 carries none.
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    store->SetAllROIs({polygonObject(pairs(image)), roiObject(0, 1, "polygon", screenInfos)});
    QJsonArray rois;
    store->GetAllROIs(rois);
    ASSERT_EQ(rois.size(), 2);
    EXPECT_EQ(rois.at(0).toObject().value(QStringLiteral("image_points")), QJsonValue(pairs(image)));
    // roi_infos keeps the screen vertices even when image_points is written.
    EXPECT_EQ(rois.at(0).toObject().value(QStringLiteral("roi_infos")), QJsonValue(screenInfos));
    EXPECT_FALSE(rois.at(1).toObject().contains(QStringLiteral("image_points")));

    // Read back, the store is the same.
    qntest::TestChannel otherView(0, 2448, 2048, 1920, 1080);
    auto copy = std::make_unique<CammerSingleton>(&otherView, 0);
    copy->SetAllROIs(rois);
    EXPECT_TRUE(*copy == *store);

    // Moved by the operator, the polygon's image vertices are rounded back
    // from the new screen vertices: nothing to keep.
    RePolygon& polygon = store->polygons[0][0];
    // After the shift, the image points are recomputed with the channel's full scale, so they
    // equal the rounded points again and GetAllROIs has nothing extra to write.
    for (int i = 0; i < polygon.count; ++i)
        polygon.points[i] += QPoint(40, 30);
    polygon.setShowA(view.fullScaleX, view.fullScaleY);
    polygon.setImageRect();
    rois = QJsonArray();
    store->GetAllROIs(rois);
    EXPECT_FALSE(rois.at(0).toObject().contains(QStringLiteral("image_points")));
}

// ---- Selection and parameter synchronisation ----

class SyncTest : public StoreTest
{
protected:
    // Sets the editor to detection 3 and fills its four slots. Slots 0, 2 and 3 have function 1
    // and slot 1 has function 0. param1 is 80, 100, 120 and 140, and param4 is the slot number.
    void SetUp() override
    {
        window.setEditDetect(3);
        const int functions[] = {1, 0, 1, 1};
        store->roiCount[3] = 4;
        for (int r = 0; r < 4; ++r) {
            store->funcIndex[3][r] = functions[r];
            store->funcParam1[3][r] = 80 + 20 * r;
            store->funcParam2[3][r] = 500;
            store->funcParam3[3][r] = 12800;
            store->funcParam4[3][r] = r;
        }
    }
    qntest::FakeMainWindow window;
};

TEST_F(SyncTest, RaisingOneSlotRaisesTheOthersOfItsFunction)
{
    // Selecting slot 2 records its parameters, for example selectParam1 = 120.
    store->setSelectRoi(2);
    EXPECT_EQ(store->selectRoi, 2);
    EXPECT_EQ(store->selectParam1, 120);
    store->funcParam1[3][2] += 5;
    store->funcParam3[3][2] -= 256;  // maximum grey one lower
    store->funcParam4[3][2] = 50;
    // syncParam adds the change since selection to the other slots with the same function: +5
    // gives 85 and 145, and -256 gives 12800 - 256 = 12544. param2 had no change and param4 is
    // left alone. The recorded values are then refreshed to 125.
    store->syncParam(2);

    EXPECT_EQ(store->funcParam1[3][0], 85);
    EXPECT_EQ(store->funcParam1[3][1], 100);  // other function
    EXPECT_EQ(store->funcParam1[3][2], 125);
    EXPECT_EQ(store->funcParam1[3][3], 145);
    EXPECT_EQ(store->funcParam3[3][0], 12544);
    EXPECT_EQ(store->funcParam3[3][3], 12544);
    EXPECT_EQ(store->funcParam2[3][3], 500);
    EXPECT_EQ(store->funcParam4[3][0], 0);  // never synchronised
    EXPECT_EQ(store->selectParam1, 125);

    // With the recorded values refreshed, a second call finds no change and moves nothing.
    store->syncParam(2);
    EXPECT_EQ(store->funcParam1[3][0], 85);
    EXPECT_EQ(store->funcParam1[3][3], 145);
}

TEST_F(SyncTest, WorksOnlyOnTheEditorsDetection)
{
    // Slot 4 equals the count of 4, so it is out of range and the selection stays 0.
    store->setSelectRoi(4);  // beyond the count
    EXPECT_EQ(store->selectRoi, 0);
    window.setEditDetect(0);
    store->setSelectRoi(2);  // detection 0 has no ROIs
    EXPECT_EQ(store->selectRoi, 0);
    store->funcParam1[3][2] = 1000;
    // The editor is on detection 0, so a change in detection 3 is not spread.
    store->syncParam(2);
    EXPECT_EQ(store->funcParam1[3][0], 80);
}

TEST_F(SyncTest, PackedParametersWrapAsWholeNumbers)
{
    // The change of +1 from slot 2 is added to INT_MAX, and slot 0 becomes INT_MIN.
    store->funcParam1[3][0] = 2147483647;
    store->setSelectRoi(2);
    store->funcParam1[3][2] += 1;
    store->syncParam(2);
    EXPECT_EQ(store->funcParam1[3][0], int(0x80000000u));
}

// ---- Copy to the paired detection ----

class CopyTest : public StoreTest
{
protected:
    // Saves the global parameters and detection count and points gpWPara at this fixture's params;
    // TearDown restores both, so other tests see the globals unchanged.
    void SetUp() override
    {
        _oldParams = gpWPara;
        _oldDetections = gDNum;
        gpWPara = &params;
    }
    void TearDown() override
    {
        gpWPara = _oldParams;
        gDNum = _oldDetections;
    }
    // Mode goes into sysFun, side into isLeftR, and the detection count into gDNum.
    void setMode(int mode, int side, int detections = 2)
    {
        params.sysFun = mode;
        params.isLeftR = side;
        gDNum = detections;
    }
    WizardPara params;

private:
    WizardPara* _oldParams = nullptr;
    int _oldDetections = 0;
};

struct TargetRow {
    const char* name;
    int mode;
    int side;
    int detections;
    int src;
    int dst;
};

class CopyTarget : public CopyTest, public ::testing::WithParamInterface<TargetRow>
{
};

TEST_P(CopyTarget, PairsTheDetectionsOfTheMachineMode)
{
    const TargetRow& row = GetParam();
    setMode(row.mode, row.side, row.detections);
    // -5 is not a valid result, so the check also shows that dst was written.
    int dst = -5;
    store->getCopyParamIndex(row.src, dst);
    EXPECT_EQ(dst, row.dst);
}

// Mode 3 pairs each detection with the next one and wraps the last to 0. Modes 1 and 2 with side 2
// pair 0 with 2 and 1 with 3. Side 1 pairs 2 with 3, while sides 0 and 7 pair 0 with 1. Mode 0
// pairs 0 with 1.
INSTANTIATE_TEST_SUITE_P(Rows, CopyTarget,
                         ::testing::Values(TargetRow{"multi_next", 3, 0, 3, 0, 1},
                                           TargetRow{"multi_last_wraps", 3, 0, 3, 2, 0},
                                           TargetRow{"two_colour_both_sides_0", 1, 2, 4, 0, 2},
                                           TargetRow{"two_colour_both_sides_1", 1, 2, 4, 1, 3},
                                           TargetRow{"turntable_both_sides_2", 2, 2, 4, 2, 0},
                                           TargetRow{"turntable_both_sides_3", 2, 2, 4, 3, 1},
                                           TargetRow{"right_side_2", 1, 1, 4, 2, 3},
                                           TargetRow{"right_side_3", 2, 1, 4, 3, 2},
                                           TargetRow{"left_side_0", 1, 0, 4, 0, 1},
                                           TargetRow{"left_side_1", 2, 7, 4, 1, 0},
                                           TargetRow{"standard_0", 0, 2, 2, 0, 1},
                                           TargetRow{"standard_1", 0, 0, 2, 1, 0}));

TEST_F(CopyTest, NamesTheDetectionsByMode)
{
    QString a, b;
    setMode(3, 0, 3);
    // Labels depend on the mode. Mode 1 with side 2 gives English mold names in language 1.
    store->getCopyParamDescri(2, 0, a, b);
    EXPECT_EQ(a, QString::fromUtf8("2次检测"));
    EXPECT_EQ(b, QString::fromUtf8("0次检测"));
    setMode(1, 2, 4);
    store->getCopyParamDescri(1, 3, a, b);
    EXPECT_EQ(a, QString("Left mold"));
    EXPECT_EQ(b, QString("Right mold"));
    setMode(0, 0);
    store->getCopyParamDescri(0, 1, a, b);
    EXPECT_EQ(a, QString::fromUtf8("成品检测"));
    EXPECT_EQ(b, QString::fromUtf8("模腔检测"));
}

class CopyContent : public CopyTest
{
protected:
    // Mode 0 pairs detection 0 with detection 1. Detection 0 has two ROIs and detection 1 has
    // three, so the copy must shrink the target. Rect 0 of detection 0 is selected, output 0 is
    // set, and the editing masks of detection 0 are filled.
    void SetUp() override
    {
        CopyTest::SetUp();
        setMode(0, 0);
        store->SetAllROIs({
            roiObject(0, 0, "rect", {100, 100, 50, 50}, {1, 2, 3, 4}),
            roiObject(0, 1, "polygon", {QJsonArray{300, 300}, QJsonArray{600, 300}, QJsonArray{450, 600}}, {5, 6, 7, 8}, 1),
            roiObject(1, 0, "circle", {600, 500, 20, 90}, {9, 9, 9, 9}, 2),
            roiObject(1, 1, "rect", {10, 10, 10, 10}, {9, 9, 9, 9}),
            roiObject(1, 2, "rect", {20, 20, 10, 10}, {9, 9, 9, 9}),
        });
        store->rects[0][0].SetSelected(true);
        store->roiOutput[0] = 3;
        view.roiMaskBak[0][0] = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255));
        view.roiMaskBak[0][1] = cv::Mat(5, 5, CV_8UC1, cv::Scalar(255));
    }
};

TEST_F(CopyContent, DeclinedQuestionChangesNothing)
{
    const CammerSingleton before = *store;
    // The faked question is answered no, and its text is recorded.
    qntest::prompts().expectQuestion(false);
    store->copyParam(0);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{QString::fromUtf8("确定要同步成品检测参数到模腔检测吗？")});
    // A copy of the whole store taken before the call compares equal afterwards, so nothing
    // changed.
    EXPECT_TRUE(*store == before);
    EXPECT_EQ(store->roiType[1][0], CammerSingleton::kRoiCircle);
}

TEST_F(CopyContent, ConfirmedCopyReplacesTheTargetsRois)
{
    // Answers yes, so the copy goes ahead.
    qntest::prompts().expectQuestion(true);
    store->copyParam(0);
    // The target's count becomes the source's count of 2, so its third ROI falls outside the
    // count.
    EXPECT_EQ(store->roiCount[1], 2);
    EXPECT_EQ(store->roiType[1][0], CammerSingleton::kRoiRect);
    EXPECT_EQ(store->rects[1][0].rect, store->rects[0][0].rect);
    // Selection stays with the source and is not copied.
    EXPECT_FALSE(store->rects[1][0].IsSelected());
    EXPECT_TRUE(store->rects[0][0].IsSelected());
    EXPECT_TRUE(store->polygons[1][1] == store->polygons[0][1]);
    EXPECT_EQ(store->funcIndex[1][1], 1);
    EXPECT_EQ(store->GetFuncParams(1, 0), QJsonArray({1, 2, 3, 9}));  // the fourth stays
    // Outputs are not part of the copy.
    EXPECT_EQ(store->roiOutput[0], 3);
    // The editing masks are shared with the source.
    EXPECT_EQ(view.roiMaskBak[1][0].data, view.roiMaskBak[0][0].data);
    EXPECT_EQ(view.roiMaskBak[1][1].data, view.roiMaskBak[0][1].data);
    // Slots beyond the count keep their content.
    EXPECT_EQ(store->rects[1][2].rect, QRect(QPoint(20, 20), QPoint(30, 30)));
}

TEST_F(CopyContent, CopyFromAnEmptyDetectionEmptiesTheTarget)
{
    // With three detections in mode 3, detection 2 pairs with 0 and wraps around.
    setMode(3, 0, 3);
    qntest::prompts().expectQuestion(true);
    store->copyParam(2);  // detection 2 has no ROIs; its pair is 0
    EXPECT_EQ(store->roiCount[0], 0);
}

}  // namespace
