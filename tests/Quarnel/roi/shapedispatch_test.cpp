#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cammersingleton.h"
#include "roitestsupport.h"
#include "screensize.h"

namespace {

using roitest::operator<<;

constexpr float kScale = 1.5f;  // 1920 x 1080 screen over a 1280 x 720 camera
constexpr int kNone = -1;

// One kind per row and what each step dispatched by the store gives for it.
// Slot (0, 0) holds a different shape in each of the three tables, so a step
// that picks the wrong table gives the wrong answer.
struct KindRow {
    const char* name;
    int code;
    bool hasShape;
    QRect imageRect;      // after scaling to the image (1.5)
    int maskPixels;       // non-zero pixels of the mask
    QPoint inside;        // a body hit
    QPoint handlePoint;   // a handle hit once selected
    int handle;
    QPoint anchor;        // label anchor on screen
    QPoint movedAnchor;   // after a step of (30, 20)
    bool movesToBorder;   // a step of (0, 800): shifted back inside (true) or refused
    QPoint borderAnchor;
    int dragHandle;
    QPoint dragFrom, dragTo;
    QRect draggedImageRect;
    QPoint placedAnchor;  // placed at (900, 700), as a copy is
    QPoint handleSquare;  // a point with a handle square around it
};

const std::vector<KindRow>& kindRows()
{
    static const std::vector<KindRow> rows = {
        {"rect", CammerSingleton::kRoiRect, true, QRect(200, 133, 200, 133), 200 * 133, {450, 300}, {305, 205}, 0,
         {300, 200}, {330, 220}, true, {330, 878}, 0, {300, 200}, {270, 170}, QRect(180, 113, 220, 153),
         {736, 586}, {300, 200}},
        {"circle", CammerSingleton::kRoiCircle, true, QRect(340, 273, 120, 120), -1, {600, 500}, {690, 500}, 3,
         {510, 410}, {540, 430}, true, {540, 898}, 3, {690, 500}, {600, 400}, QRect(333, 266, 134, 134),
         {801, 601}, {689, 500}},
        {"polygon", CammerSingleton::kRoiPolygon, true, QRect(200, 200, 200, 200), -1, {450, 400}, {598, 302}, 1,
         {300, 300}, {330, 320}, false, {330, 320}, 2, {450, 600}, {450, 630}, QRect(200, 200, 200, 220),
         {900, 700}, {300, 300}},
        {"hand", CammerSingleton::kRoiHand, false, QRect(), 0, {450, 400}, {598, 302}, kNone, {}, {}, false, {}, 0,
         {}, {}, QRect(), {}, {}},
    };
    return rows;
}

class ShapeTable : public ::testing::TestWithParam<KindRow>
{
protected:
    void SetUp() override
    {
        const KindRow& row = GetParam();
        ClustomRect& rect = store->rects[0][0];
        rect.rect = QRect(QPoint(300, 200), QPoint(599, 399));
        Circle& circle = store->circles[0][0];
        circle.cx = 600;
        circle.cy = 500;
        circle.radius = 90;
        circle.innerRadius = 20;
        circle.UpdateRect();
        QPoint triangle[] = {{300, 300}, {600, 300}, {450, 600}};
        store->polygons[0][0] = RePolygon(3, triangle);
        store->roiType[0][0] = row.code;
        store->roiCount[0] = 1;
    }

    // The shape the row's kind uses, whatever the store's dispatch says.
    template <class F>
    void own(F&& f)
    {
        switch (GetParam().code) {
        case CammerSingleton::kRoiRect: f(store->rects[0][0]); break;
        case CammerSingleton::kRoiCircle: f(store->circles[0][0]); break;
        case CammerSingleton::kRoiPolygon: f(store->polygons[0][0]); break;
        default: break;
        }
    }

    QPoint anchor()
    {
        QPoint at;
        store->withShape(0, 0, [&at](const auto& shape) { at = shape.labelAnchor(); });
        return at;
    }

    qntest::ScreenSize screen{1920, 1080};
    std::unique_ptr<CammerSingleton> store = std::make_unique<CammerSingleton>(nullptr, 0);
};

TEST_P(ShapeTable, DispatchReachesOnlyTheKindsShape)
{
    const KindRow& row = GetParam();
    EXPECT_EQ(CammerSingleton::hasShape(row.code), row.hasShape);
    const void* reached = nullptr;
    EXPECT_EQ(store->withShape(0, 0, [&reached](const auto& shape) { reached = &shape; }), row.hasShape);
    const void* expected = nullptr;
    own([&expected](const auto& shape) { expected = &shape; });
    EXPECT_EQ(reached, expected);

    // The view and the engine take every other kind as its polygon.
    reached = nullptr;
    EXPECT_TRUE(store->withShapeOrPolygon(0, 0, [&reached](const auto& shape) { reached = &shape; }));
    EXPECT_EQ(reached, row.code == CammerSingleton::kRoiRect     ? static_cast<const void*>(&store->rects[0][0])
                       : row.code == CammerSingleton::kRoiCircle ? static_cast<const void*>(&store->circles[0][0])
                                                                 : static_cast<const void*>(&store->polygons[0][0]));

    // A slot outside the tables reaches nothing.
    EXPECT_FALSE(store->withShape(8, 0, [](const auto&) { FAIL(); }));
    EXPECT_FALSE(store->withShapeOrPolygon(0, 100, [](const auto&) { FAIL(); }));
}

TEST_P(ShapeTable, ScalesToTheImageWithBoundsAndMask)
{
    const KindRow& row = GetParam();
    const std::optional<cv::Mat> mask = store->scaleShapeToImage(0, 0, kScale, kScale);
    ASSERT_EQ(mask.has_value(), row.hasShape);
    if (!row.hasShape) {
        // Measured as its (empty) polygon.
        EXPECT_TRUE(store->shapeImageRect(0, 0).isEmpty());
        EXPECT_FLOAT_EQ(store->polygons[0][0].scaleX, 1.0f);
        return;
    }
    EXPECT_EQ(store->shapeImageRect(0, 0), row.imageRect);
    EXPECT_EQ(mask->type(), CV_8UC1);
    EXPECT_EQ(mask->cols, row.imageRect.width());
    EXPECT_EQ(mask->rows, row.imageRect.height());
    if (row.maskPixels >= 0)
        EXPECT_EQ(cv::countNonZero(*mask), row.maskPixels);
    else
        EXPECT_GT(cv::countNonZero(*mask), int(mask->total() / 3));
    own([&](auto& shape) {
        EXPECT_FLOAT_EQ(shape.scaleX, kScale);
        const cv::Mat differing = *mask != shape.UpdateMask();
        EXPECT_EQ(cv::countNonZero(differing), 0);
    });
}

TEST_P(ShapeTable, HitsBodyAndHandlesOfTheSelectedShapeOnly)
{
    const KindRow& row = GetParam();
    store->scaleShapeToImage(0, 0, kScale, kScale);
    EXPECT_EQ(store->shapeHit(0, 0, row.inside), row.hasShape);
    EXPECT_FALSE(store->shapeHit(0, 0, QPoint(1500, 900)));

    int handle = 99;
    EXPECT_FALSE(store->shapeHandleAt(0, 0, row.handlePoint, &handle));
    EXPECT_EQ(handle, kNone);
    EXPECT_FALSE(store->isShapeSelected(0, 0));

    store->setShapeSelected(0, 0, true);
    EXPECT_EQ(store->isShapeSelected(0, 0), row.hasShape);
    EXPECT_EQ(store->shapeHandleAt(0, 0, row.handlePoint, &handle), row.hasShape);
    EXPECT_EQ(handle, row.handle);
    // A handle alone is a hit too.
    EXPECT_EQ(store->shapeHit(0, 0, row.handlePoint), row.hasShape);

    store->setShapeSelected(0, 0, false);
    EXPECT_FALSE(store->isShapeSelected(0, 0));
    EXPECT_FALSE(store->rects[0][0].IsSelected() || store->circles[0][0].IsSelected()
                 || store->polygons[0][0].IsSelected());
}

TEST_P(ShapeTable, MovesByAStepAndStaysOnTheScreen)
{
    const KindRow& row = GetParam();
    const QSize view(1920, 1080);
    EXPECT_EQ(anchor(), row.anchor);
    EXPECT_EQ(store->moveShape(0, 0, QPoint(30, 20), view), row.hasShape);
    EXPECT_EQ(anchor(), row.movedAnchor);

    // Far down: a box is shifted back inside, a polygon refuses the step.
    EXPECT_EQ(store->moveShape(0, 0, QPoint(0, 800), view), row.movesToBorder);
    EXPECT_EQ(anchor(), row.borderAnchor);
}

TEST_P(ShapeTable, DragsAHandleAndPlacesACopy)
{
    const KindRow& row = GetParam();
    store->scaleShapeToImage(0, 0, kScale, kScale);
    store->dragShape(0, 0, row.dragHandle, row.dragFrom, row.dragTo, kScale, kScale);
    store->scaleShapeToImage(0, 0, kScale, kScale);
    EXPECT_EQ(store->shapeImageRect(0, 0), row.draggedImageRect);

    store->withShape(0, 0, [](auto& shape) { shape.placeAt(QPoint(900, 700)); });
    EXPECT_EQ(anchor(), row.placedAnchor);
}

TEST_P(ShapeTable, CopiesTheKindsShapeAndComparesIt)
{
    const KindRow& row = GetParam();
    store->scaleShapeToImage(0, 0, kScale, kScale);
    const auto fresh = std::make_unique<const CammerSingleton>(nullptr, 0);

    store->copyShape(0, 0, 1, 5);
    EXPECT_EQ(store->roiType[1][5], row.code);
    EXPECT_TRUE(store->sameShape(*store, 1, 5));
    int copied = 0;
    own([&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        copied += store->shapeAt<Shape>(1, 5) == shape;
    });
    EXPECT_EQ(copied, row.hasShape ? 1 : 0);
    // The other two tables keep what they held.
    const int untouched = int(store->rects[1][5] == fresh->rects[1][5])
                          + int(store->circles[1][5] == fresh->circles[1][5])
                          + int(store->polygons[1][5] == fresh->polygons[1][5]);
    EXPECT_EQ(untouched, row.hasShape ? 2 : 3);

    // Another store: equal while the shapes are, not after one moves.
    auto other = std::make_unique<CammerSingleton>(nullptr, 0);
    other->copyShape(0, 0, 0, 0);  // kind 0 on both sides: no geometry
    EXPECT_FALSE(other->sameShape(*store, 0, 0));
    *other = *store;
    EXPECT_TRUE(other->sameShape(*store, 0, 0));
    other->moveShape(0, 0, QPoint(10, 0), QSize(1920, 1080));
    other->scaleShapeToImage(0, 0, kScale, kScale);
    EXPECT_EQ(other->sameShape(*store, 0, 0), !row.hasShape);
}

TEST_P(ShapeTable, DrawsTheSameHandleSquares)
{
    const KindRow& row = GetParam();
    store->setShapeSelected(0, 0, true);
    QImage image(1000, 800, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::green, 1));
        store->withShape(0, 0, [&painter](const auto& shape) { shape.Draw(painter); });
    }
    if (!row.hasShape) {
        EXPECT_EQ(image, [] {
            QImage black(1000, 800, QImage::Format_RGB32);
            black.fill(Qt::black);
            return black;
        }());
        return;
    }
    const QRgb magenta = QColor(Qt::magenta).rgb() & 0xFFFFFF;
    // Across the square (x - 10 to x + 9, stroked 3 wide: x - 11 to x + 11),
    // a little below its centre, clear of the outline.
    const auto at = [&](int dx) { return image.pixel(row.handleSquare + QPoint(dx, 5)) & 0xFFFFFF; };
    EXPECT_EQ(at(-12), 0u);
    EXPECT_EQ(at(-11), magenta);
    EXPECT_EQ(at(11), magenta);
    EXPECT_EQ(at(12), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShapeTable, ::testing::ValuesIn(kindRows()),
                         [](const ::testing::TestParamInfo<KindRow>& info) { return std::string(info.param.name); });

}  // namespace
