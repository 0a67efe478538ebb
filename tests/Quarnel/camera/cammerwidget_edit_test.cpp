// ROI editing on the camera view, driven by touch (mouse) input on a view of
// a simulated 960 x 540 grey camera on the full 1920 x 1080 screen, so one
// image pixel is two display pixels in each direction.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "cammersingleton.h"
#include "colorbutton.h"
#include "globals.h"
#include "roiparapanel.h"
#include "shapescale.h"
#include "viewtestsupport.h"

namespace {

using camtest::simCamera;

// The image width is also the row stride for the flat per-pixel buffers. For example,
// ignoreMask[1][5 * kW + 7] is image pixel (7, 5), and showBuffer[100 * kW + 60] is pixel (60,
// 100).
constexpr int kW = 960;
constexpr int kH = 540;
// The ROI type codes are taken from CammerSingleton, so checks on roiType compare against the
// store's own values rather than copies of them.
constexpr int kRect = CammerSingleton::kRoiRect;
constexpr int kPolygon = CammerSingleton::kRoiPolygon;
constexpr int kCircle = CammerSingleton::kRoiCircle;
// This is the funcIndex value these tests give temperature ROIs. They set it on preset ROIs and
// expect it on ROIs created while only live.isUseTemperature is on.
constexpr int kTemperature = 11;
// The same serial is handed to simCamera and to makeView, so the configured camera and the opened
// view refer to one device.
const QString kSn = QStringLiteral("SIMEDIT0001");

// This is the expected prompt when a temperature polygon gets an eleventh point. It is looked up
// through QCoreApplication::translate with the CammerWidget context, so it equals what is shown
// whether or not a translator is installed.
QString tempPolygonText()
{
    return QCoreApplication::translate("CammerWidget", "注意：温度检测算法最多有10个顶点！");
}

// Each test runs with one simulated camera on a 1920 x 1080 window, with a fake ROI editor that
// records the calls the view makes on it. The view and its working store are set by openView and
// are null until then.
class RoiEditTest : public camtest::ViewTest
{
protected:
    // The global numCamera is saved before it is forced to 1 so that TearDown can put it back for
    // later suites.
    void SetUp() override
    {
        ViewTest::SetUp();
        // After a fatal failure in the base setup the window may be unusable, so nothing here is
        // configured.
        if (HasFatalFailure())
            return;
        _oldNumCamera = numCamera;
        numCamera = 1;
        // With gSource 0, touches edit ROIs. The panning and overview tests set it to 1
        // themselves.
        gSource = 0;
        live.isUseThreshold = 1;  // a new first ROI gets the spot function
        // The fake editor is created fresh for each test, so its call log starts empty.
        editor = std::make_unique<qntest::FakeRoiEditor>();
        window->setGeometry(0, 0, 1920, 1080);
        window->show();
    }

    // The fake editor is released before the base teardown, and the saved camera count is
    // restored.
    void TearDown() override
    {
        editor.reset();
        numCamera = _oldNumCamera;
        ViewTest::TearDown();
    }

    // The view of one camera of the given type and size, full screen.
    void openView(int cameraType = 0, QSize size = QSize(kW, kH))
    {
        // Camera type 2 opens a thermal view (see the thermal tests, which expect thermalCamera
        // exactly when the type is 2). Type 0 opens a plain grey one.
        configure(QJsonArray{simCamera(kSn, QJsonObject{{"width", size.width()},
                                                        {"height", size.height()},
                                                        {"color", false}})},
                  cameraType);
        view = makeView(kSn);
        ASSERT_TRUE(view && view->cameraOpened);
        view->setGeometry(0, 0, 1920, 1080);
        view->show();
        // The edits in these tests go to the working store pSingletonBak. The live store
        // pSingleton is only touched by CopyPara below.
        store = view->channel().pSingletonBak;
        ASSERT_NE(store, nullptr);
    }

    // ---- Touch input ----
    void press(QPoint p) { QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p); }
    void release(QPoint p) { QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p); }
    // A tap is a press and release at one point, with no move in between.
    void tap(QPoint p) { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p); }
    // QTest moves only the cursor of a widget; a drag needs the button held.
    void move(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // The changed button is Qt::NoButton and `buttons` is the held set. Passing Qt::NoButton
        // for `buttons` therefore sends a hover move, as the cursor test does.
        QMouseEvent event(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // The intermediate points use integer QPoint arithmetic. For example, from (100, 120) to (300,
    // 220) in 4 steps, the moves go to (150, 145), (200, 170), (250, 195) and finally exactly
    // (300, 220).
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }
    // Release, then a second press delivered as a double click, then release.
    void doubleTap(QPoint p)
    {
        // The tests that run rounds of double taps wait 900 ms between rounds, so one round's taps
        // are not paired with the next.
        tap(p);
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, p);
        release(p);
    }

    // ---- Store ----
    int count(int d = 0) const { return store->roiCount[d]; }
    // A rectangle ROI put straight into the working store, with its mask.
    void addRect(int d, const QRect& rect, int function = 1)
    {
        // The current count is the next free slot. Nothing checks it against CameraChannel::kRois,
        // so callers stop at 100 ROIs.
        const int n = store->roiCount[d];
        // The slot is reset to a default shape first, so geometry or selection left by an earlier
        // row or test does not leak into the new ROI.
        store->rects[d][n] = ClustomRect();
        store->rects[d][n].rect = rect;
        putShape(d, n, kRect, function);
    }
    void addCircle(int d, const QRect& box, int function = 1)
    {
        const int n = store->roiCount[d];
        store->circles[d][n] = Circle();
        store->circles[d][n].rect = box;
        // The centre and radius are derived from the box. The box (400, 400)-(599, 599) gives
        // centre (500, 500) and radius 100.
        store->circles[d][n].UpdateAll();
        putShape(d, n, kCircle, function);
    }
    void addPolygon(int d, QVector<QPoint> points, int function = 1)
    {
        const int n = store->roiCount[d];
        store->polygons[d][n] = RePolygon(points.size(), points.data());
        putShape(d, n, kPolygon, function);
    }
    // The parameters are stamped with the slot number so that later moves can be traced. After
    // deleting slot 2 of five, slot 3 must hold funcParam1 104, which came from slot 4. Selecting
    // slot 1 must make selectParam1 101.
    void putShape(int d, int n, int type, int function)
    {
        store->roiType[d][n] = type;
        store->funcIndex[d][n] = function;
        store->funcParam1[d][n] = 100 + n;
        store->funcParam2[d][n] = 200 + n;
        store->funcParam3[d][n] = 300 + n;
        store->funcParam4[d][n] = 400 + n;
        switch (type) {
        case kRect:
            // The order matters: the image rect is computed from the display-to-image scale, and
            // the mask from the image rect. The mask goes into roiMaskBak, which pairs with the
            // working store.
            store->rects[d][n].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store->rects[d][n].setImageRect();
            view->channel().roiMaskBak[d][n] = store->rects[d][n].UpdateMask();
            break;
        case kCircle:
            store->circles[d][n].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store->circles[d][n].setImageRect();
            view->channel().roiMaskBak[d][n] = store->circles[d][n].UpdateMask();
            break;
        default:
            store->polygons[d][n].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store->polygons[d][n].setImageRect();
            view->channel().roiMaskBak[d][n] = store->polygons[d][n].UpdateMask();
            break;
        }
        // The count is raised only after the shape and mask are complete.
        store->roiCount[d] = n + 1;
    }
    // Only the first `count` vertices are copied, so whole polygons can be compared as vectors.
    QVector<QPoint> polygonPoints(int d, int r) const
    {
        QVector<QPoint> points;
        for (int i = 0; i < store->polygons[d][r].count; ++i)
            points << QPoint(store->polygons[d][r].points[i]);
        return points;
    }

    // repaint() paints synchronously, so the grab shows the state just asserted rather than an
    // earlier frame.
    void saveArtifact(const QString& state)
    {
        view->repaint();
        view->grab().save(qntest::artifactPath(QStringLiteral("camera/edit_%1.png").arg(state)));
    }

    // Prompts are compared with lanStr rows, so the expectations hold in any interface language.
    static QString row(int r) { return lanStr(r); }

    CammerWidget* view = nullptr;
    CammerSingleton* store = nullptr;
    std::unique_ptr<qntest::FakeRoiEditor> editor;

private:
    // This holds the global camera count from before SetUp, and TearDown restores it.
    int _oldNumCamera = 0;
};

// ---- Rectangles and circles ----

TEST_F(RoiEditTest, TapInRectangleModeCreatesNothingAndEndsTheModeUnlessContinuous)
{
    openView();
    // Both settings are tried. With continuous drawing on, a tap that creates nothing must still
    // leave mode 1 active.
    for (int continuous : {0, 1}) {
        SCOPED_TRACE(continuous);
        live.isContinueDraw = continuous;
        window->setEditMode(1);
        tap(QPoint(500, 500));
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(window->editMode(), continuous ? 1 : 0);
        EXPECT_EQ(view->editState, 0);
        EXPECT_FALSE(view->workValid);
        EXPECT_EQ(view->curRoi, -1);
        // Without this wait, the tap of the next round would be within the double-tap time of this
        // one and would end the mode instead.
        QTest::qWait(900);  // no double tap with the next round
    }
}

TEST_F(RoiEditTest, DrawnRectangleIsCreatedWhicheverWayItWasDraggedWhenLargeEnough)
{
    struct Row
    {
        const char* name;
        QPoint from, to;
        bool created;
    };
    // The minimum size is 10 display pixels in each direction. x from 100 to 109 is refused and to
    // 110 is accepted, and a height of 9 is refused even when the width is 300.
    const Row rows[] = {
        {"top-left to bottom-right", QPoint(100, 120), QPoint(300, 220), true},
        {"bottom-right to top-left", QPoint(300, 220), QPoint(100, 120), true},
        {"bottom-left to top-right", QPoint(100, 220), QPoint(300, 120), true},
        {"9 wide", QPoint(100, 120), QPoint(109, 320), false},
        {"10 wide", QPoint(100, 120), QPoint(110, 320), true},
        {"9 high", QPoint(100, 120), QPoint(400, 129), false},
    };
    openView();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from an empty detection with no selection, so any created rectangle
        // lands in slot 0.
        store->roiCount[0] = 0;
        view->setCurRoi(-1);
        window->setEditMode(1);
        drag(r.from, r.to);
        EXPECT_EQ(window->editMode(), 0);  // one shape, then back to selecting
        EXPECT_EQ(view->editState, 0);
        EXPECT_FALSE(view->workValid);
        if (!r.created) {
            EXPECT_EQ(count(), 0);
            continue;
        }
        ASSERT_EQ(count(), 1);
        const ClustomRect& rect = store->rects[0][0];
        // The stored rectangle is normalised whatever the drag direction. Dragging from (300, 220)
        // to (100, 120) gives (100, 120)-(300, 220).
        const QRect expected(QPoint(std::min(r.from.x(), r.to.x()), std::min(r.from.y(), r.to.y())),
                             QPoint(std::max(r.from.x(), r.to.x()), std::max(r.from.y(), r.to.y())));
        EXPECT_EQ(rect.rect, expected);
        // At a scale of 2 the image corner is the display corner halved, so (100, 120) becomes
        // (50, 60).
        EXPECT_EQ(rect.imageRect.topLeft(), expected.topLeft() / 2);
        EXPECT_TRUE(rect.IsSelected());
        EXPECT_EQ(store->roiType[0][0], kRect);
        EXPECT_EQ(view->curRoi, 0);
        EXPECT_EQ(view->channel().roiMaskBak[0][0].rows, rect.imageRect.height());
        EXPECT_EQ(view->channel().roiMaskBak[0][0].cols, rect.imageRect.width());
        // A rectangle's mask covers its whole image rect, so every element is non-zero.
        EXPECT_EQ(cv::countNonZero(view->channel().roiMaskBak[0][0]), rect.imageRect.width() * rect.imageRect.height());
    }
    saveArtifact(QStringLiteral("rect_selected"));
}

TEST_F(RoiEditTest, FirstRoiGetsTheFirstEnabledFunctionAndTheNextCopiesThePrevious)
{
    openView();
    // Both switches are on, yet the first ROI must still get function 1. The spot switch wins
    // because it comes first in the order used for new ROIs.
    live.isUseBlackArea = 1;  // after the spot switch in the order of new ROIs
    window->setEditMode(1);
    drag(QPoint(100, 100), QPoint(300, 200));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->funcIndex[0][0], 1);
    EXPECT_EQ(store->funcParam1[0][0], 80);
    EXPECT_EQ(store->funcParam2[0][0], 500);
    EXPECT_EQ(store->funcParam3[0][0], 12800);
    EXPECT_EQ(store->funcParam4[0][0], 0);
    EXPECT_EQ(store->roiOutput[0], 0);

    // Tuned by the operator, then a second ROI.
    store->funcIndex[0][0] = 4;
    store->funcParam1[0][0] = 11;
    store->funcParam2[0][0] = 22;
    store->funcParam3[0][0] = 33;
    store->funcParam4[0][0] = 44;
    // The value of the slot about to be used is preset, to show that creating the ROI clears it to
    // 0.
    view->channel().roiValue[0][1] = 77;
    // Mode 4 draws circles. The new circle must inherit the function and all four parameters from
    // the ROI before it.
    window->setEditMode(4);
    drag(QPoint(600, 300), QPoint(800, 500));
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(store->roiType[0][1], kCircle);
    EXPECT_EQ(store->funcIndex[0][1], 4);
    EXPECT_EQ(store->funcParam1[0][1], 11);
    EXPECT_EQ(store->funcParam2[0][1], 22);
    EXPECT_EQ(store->funcParam3[0][1], 33);
    EXPECT_EQ(store->funcParam4[0][1], 44);
    EXPECT_EQ(view->channel().roiValue[0][1], 0);
    EXPECT_EQ(view->curRoi, 1);
    // The earlier selection is dropped.
    EXPECT_FALSE(store->rects[0][0].IsSelected());
    EXPECT_TRUE(store->circles[0][1].IsSelected());
}

TEST_F(RoiEditTest, DrawnCircleIsFittedIntoTheDraggedBox)
{
    openView();
    window->setEditMode(4);
    // The box runs from x 500 to 700 and y 400 to 500, inclusive. The radius is half the smaller
    // side, 101 / 2 = 50, and the centre is the top-left plus the radius: (500 + 50, 400 + 50).
    drag(QPoint(700, 500), QPoint(500, 400));  // 201 x 101 box, dragged up and left
    ASSERT_EQ(count(), 1);
    const Circle& circle = store->circles[0][0];
    EXPECT_EQ(circle.radius, 50);
    EXPECT_EQ(circle.cx, 550);
    EXPECT_EQ(circle.cy, 450);
    // The image radius is 50 / 2 = 25, and the mask is 2 * 25 = 50 rows high.
    EXPECT_EQ(circle.imageRadius, 25);
    EXPECT_EQ(view->channel().roiMaskBak[0][0].rows, 50);
    EXPECT_TRUE(circle.IsSelected());
    saveArtifact(QStringLiteral("circle_selected"));
}

TEST_F(RoiEditTest, HundredRoisRefuseAnotherRectangleAndKeepTheModeOn)
{
    openView();
    for (int i = 0; i < CameraChannel::kRois; ++i)
        addRect(0, QRect(QPoint(10 + i * 18, 900), QPoint(20 + i * 18, 920)));
    window->setEditMode(1);
    // One message box is queued to be answered. Row 36 is the text of the ROI limit.
    qntest::prompts().expectMessage();
    drag(QPoint(100, 100), QPoint(300, 200));
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(36)});
    EXPECT_EQ(count(), 100);
    // The refused shape leaves rectangle mode on, so the operator can try again after deleting an
    // ROI.
    EXPECT_EQ(window->editMode(), 1);
    EXPECT_FALSE(view->workValid);
}

TEST_F(RoiEditTest, RectangleBecomesAFourVertexPolygonWithRectToPolygon)
{
    openView();
    live.isRectToPolygon = 1;
    window->setEditMode(1);
    drag(QPoint(300, 220), QPoint(100, 120));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->roiType[0][0], kPolygon);
    EXPECT_TRUE(store->polygons[0][0].IsSelected());
    EXPECT_FALSE(store->polygons[0][0].getHand());
    // Corners of the box as dragged.
    EXPECT_EQ(polygonPoints(0, 0),
              (QVector<QPoint>{QPoint(300, 220), QPoint(100, 220), QPoint(100, 120), QPoint(300, 120)}));
    EXPECT_GT(cv::countNonZero(view->channel().roiMaskBak[0][0]), 0);
}

TEST_F(RoiEditTest, ShapeBeingDrawnFollowsTheFingerAndLaterStepsAreClampedToTheScreen)
{
    openView();
    window->setEditMode(1);
    press(QPoint(400, 300));
    // The press alone already opens a working shape, with state 5, before any move has arrived.
    EXPECT_EQ(view->editState, 5);
    EXPECT_TRUE(view->workValid);
    // Even a point at the screen edge is taken as it is on the first step, and the state changes
    // to 1.
    move(QPoint(1919, 1));  // the first step is taken as it is
    EXPECT_EQ(view->editState, 1);
    EXPECT_EQ(view->drawRect.rect, QRect(QPoint(400, 300), QPoint(1919, 1)));
    move(QPoint(1919, 1));
    // The same point on a later step is pulled 2 pixels inside the 1920 x 1080 view, so (1919, 1)
    // becomes (1917, 3).
    EXPECT_EQ(view->drawRect.rect, QRect(QPoint(400, 300), QPoint(1917, 3)));
    move(QPoint(700, 500));
    saveArtifact(QStringLiteral("rect_drawing"));
    release(QPoint(700, 500));
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(400, 300), QPoint(700, 500)));

    window->setEditMode(4);
    press(QPoint(1200, 700));
    move(QPoint(1000, 400));
    // Fitted into the box between press and finger, whichever way it goes.
    EXPECT_EQ(view->drawCircle.radius, 100);
    EXPECT_EQ(QPoint(view->drawCircle.cx, view->drawCircle.cy), QPoint(1100, 500));
    saveArtifact(QStringLiteral("circle_drawing"));
    release(QPoint(1000, 400));
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(QPoint(store->circles[0][1].cx, store->circles[0][1].cy), QPoint(1100, 500));
}

TEST_F(RoiEditTest, HoverShowsTheHandleUnderTheFinger)
{
    openView();
    addRect(0, QRect(QPoint(400, 400), QPoint(800, 700)));
    addRect(0, QRect(QPoint(1200, 400), QPoint(1400, 600)));
    // Selecting the first rectangle makes its corner and edge handles active. The second rectangle
    // stays unselected, so only its body is hit-tested.
    tap(QPoint(600, 550));
    ASSERT_EQ(view->curRoi, 0);
    const struct
    {
        const char* name;
        QPoint at;
        Qt::CursorShape cursor;
    } rows[] = {
        {"top-left corner", QPoint(405, 405), Qt::SizeFDiagCursor},
        {"bottom-right corner", QPoint(795, 695), Qt::SizeFDiagCursor},
        {"top-right corner", QPoint(800, 400), Qt::SizeBDiagCursor},
        {"top edge", QPoint(600, 410), Qt::SizeVerCursor},
        {"right edge", QPoint(790, 550), Qt::SizeHorCursor},
        {"body of another ROI", QPoint(1300, 500), Qt::SizeAllCursor},
        {"nothing", QPoint(1000, 900), Qt::ArrowCursor},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // With no button held, the move is a hover, which only changes the cursor.
        move(r.at, Qt::NoButton);
        EXPECT_EQ(view->cursor().shape(), r.cursor);
    }
}

// ---- Selecting ----

TEST_F(RoiEditTest, TapOutsideTheSelectedRoiOnlyDeselectsAndASecondTapSelectsAnother)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(300, 300)));
    addRect(0, QRect(QPoint(800, 100), QPoint(1000, 300)));

    // The first tap on an ROI with nothing selected selects it.
    tap(QPoint(200, 200));
    EXPECT_EQ(view->curRoi, 0);
    EXPECT_TRUE(store->rects[0][0].IsSelected());
    EXPECT_EQ(view->curObject, 0);

    // While an ROI is selected, a tap elsewhere only deselects. The deselected index is remembered
    // in prevRoi.
    tap(QPoint(900, 200));  // on the other ROI, while the first is selected
    EXPECT_EQ(view->curRoi, -1);
    EXPECT_EQ(view->prevRoi, 0);
    EXPECT_FALSE(store->rects[0][0].IsSelected());
    EXPECT_FALSE(store->rects[0][1].IsSelected());

    tap(QPoint(900, 200));
    EXPECT_EQ(view->curRoi, 1);
    EXPECT_TRUE(store->rects[0][1].IsSelected());
    EXPECT_EQ(store->selectRoi, 1);  // baseline of the parameter sync
    // 101 is slot 1's funcParam1 (100 + 1), copied into the store's selection baseline.
    EXPECT_EQ(store->selectParam1, 101);
}

TEST_F(RoiEditTest, TapSelectsTheSmallerOfOverlappingRoisAndNextRoiCyclesToTheOther)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(700, 700)));   // large
    addCircle(0, QRect(QPoint(300, 300), QPoint(500, 500)));  // small, inside it
    addRect(0, QRect(QPoint(1200, 100), QPoint(1400, 300)));  // elsewhere

    // The tap hits both the large rectangle and the circle, and the smaller area wins. The tap
    // point is kept as selectPoint for SlotNextROI.
    tap(QPoint(400, 400));
    EXPECT_EQ(view->curRoi, 1);
    EXPECT_TRUE(store->circles[0][1].IsSelected());
    EXPECT_EQ(view->selectPoint, QPoint(400, 400));

    // SlotNextROI alternates between the two ROIs under the tap point. The third rectangle, away
    // from (400, 400), is never chosen.
    view->SlotNextROI();
    EXPECT_EQ(view->curRoi, 0);
    EXPECT_TRUE(store->rects[0][0].IsSelected());
    EXPECT_FALSE(store->circles[0][1].IsSelected());

    view->SlotNextROI();
    EXPECT_EQ(view->curRoi, 1);
    EXPECT_TRUE(store->circles[0][1].IsSelected());
    EXPECT_FALSE(store->rects[0][0].IsSelected());
    saveArtifact(QStringLiteral("overlap_selected"));
}

TEST_F(RoiEditTest, OfEqualAreasTheRoiMetLaterIsSelected)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(300, 300)));
    addRect(0, QRect(QPoint(150, 150), QPoint(350, 350)));  // same size, overlapping
    // Both squares are 200 x 200 and contain (200, 200). With equal areas the higher index, slot
    // 1, is selected.
    tap(QPoint(200, 200));
    EXPECT_EQ(view->curRoi, 1);
}

// ---- Moving and resizing ----

TEST_F(RoiEditTest, DraggingTheSelectedRectangleMovesItPastTheDeadZoneAndRebuildsItsImageRect)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(300, 300)));
    tap(QPoint(200, 200));
    ASSERT_EQ(view->curRoi, 0);

    // Below 3 image pixels (6 display pixels) in both axes: nothing moves.
    press(QPoint(200, 200));
    move(QPoint(205, 195));
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(100, 100), QPoint(300, 300)));
    // A move of (+60, +40) from the press shifts the rectangle by the same amount.
    move(QPoint(260, 240));
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(160, 140), QPoint(360, 340)));
    // Over the left border: shifted back inside, size kept.
    move(QPoint(50, 240));
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(3, 140), QPoint(203, 340)));
    EXPECT_EQ(store->rects[0][0].imageRect.topLeft(), QPoint(50, 50));  // not yet rebuilt
    release(QPoint(50, 240));
    EXPECT_EQ(view->editState, 0);
    // On release the image rect is rebuilt from the display rect: 3 / 2 = 1.5 rounds to 2 and 140
    // / 2 = 70. The mask is rebuilt to the new width.
    EXPECT_EQ(store->rects[0][0].imageRect.topLeft(), QPoint(2, 70));  // rint(1.5) = 2
    EXPECT_EQ(view->channel().roiMaskBak[0][0].cols, store->rects[0][0].imageRect.width());
}

TEST_F(RoiEditTest, DraggingACornerResizesAndCrossingTheOppositeSideSwapsThem)
{
    openView();
    addRect(0, QRect(QPoint(400, 400), QPoint(600, 600)));
    tap(QPoint(500, 500));
    ASSERT_EQ(view->curRoi, 0);

    // The press at the bottom-right corner of the selected rectangle grabs that handle, so only
    // this corner follows the finger.
    drag(QPoint(600, 600), QPoint(700, 650));  // bottom-right handle
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(400, 400), QPoint(700, 650)));
    // With 2 steps the corner passes through (500, 650) and then (300, 650). Once it is left of x
    // 400, the right side becomes x 400 and the dragged corner becomes the left side.
    drag(QPoint(700, 650), QPoint(300, 650), 2);  // past the left side
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(300, 400), QPoint(400, 650)));
    // 101 x 251 display pixels: widths rint(50.5) = 50 and rint(125.5) = 126.
    EXPECT_EQ(store->rects[0][0].imageRect, QRect(QPoint(150, 200), QPoint(199, 325)));
}

TEST_F(RoiEditTest, DraggingTheOutlineOfASelectedCircleSetsItsRadius)
{
    openView();
    addCircle(0, QRect(QPoint(400, 400), QPoint(599, 599)));  // centre (500, 500), radius 100
    tap(QPoint(500, 500));
    ASSERT_EQ(view->curRoi, 0);
    // The press lies on the outline, 100 pixels right of the centre. The radius becomes the
    // distance from the centre to the release point, 650 - 500 = 150, and the centre stays put.
    drag(QPoint(600, 500), QPoint(650, 500));
    EXPECT_EQ(store->circles[0][0].radius, 150);
    EXPECT_EQ(store->circles[0][0].cx, 500);
    EXPECT_EQ(store->circles[0][0].imageRadius, 75);
    // The image radius is 150 / 2 = 75, and the mask is 2 * 75 = 150 rows high.
    EXPECT_EQ(view->channel().roiMaskBak[0][0].rows, 150);
}

TEST_F(RoiEditTest, DraggingASelectedPolygonStopsAtTheViewBorder)
{
    openView();
    addPolygon(0, {QPoint(100, 100), QPoint(400, 100), QPoint(250, 400)});
    tap(QPoint(250, 200));
    ASSERT_EQ(view->curRoi, 0);
    press(QPoint(250, 200));
    // The finger moved by (+50, +50), and every vertex moved by the same amount.
    move(QPoint(300, 250));
    EXPECT_EQ(polygonPoints(0, 0), (QVector<QPoint>{QPoint(150, 150), QPoint(450, 150), QPoint(300, 450)}));
    // The offset from the press is now (-150, +50). Because one vertex would leave the view, the
    // whole step is refused and no vertex moves, not even in y.
    move(QPoint(100, 250));  // the first vertex would reach x = -50
    EXPECT_EQ(polygonPoints(0, 0), (QVector<QPoint>{QPoint(150, 150), QPoint(450, 150), QPoint(300, 450)}));
    release(QPoint(100, 250));
    // On release the image rect is rebuilt from the moved vertices: (150, 150) / 2 = (75, 75).
    EXPECT_EQ(store->polygons[0][0].imageRect.topLeft(), QPoint(75, 75));
}

TEST_F(RoiEditTest, DraggingAPolygonVertexReshapesIt)
{
    openView();
    addPolygon(0, {QPoint(100, 100), QPoint(400, 100), QPoint(250, 400)});
    tap(QPoint(250, 200));
    ASSERT_EQ(view->curRoi, 0);
    // The press lands on the third vertex, so only that vertex moves. It goes via (250, 500) to
    // (250, 600).
    drag(QPoint(250, 400), QPoint(250, 600), 2);
    EXPECT_EQ(QPoint(store->polygons[0][0].points[2]), QPoint(250, 600));
    // The lowest vertex at display y 600 gives an image bottom of 600 / 2 - 1 = 299.
    EXPECT_EQ(store->polygons[0][0].imageRect.bottom(), 299);
}

// The automatic region keeps camera pixels its screen vertices do not give
// back (a camera wider than the screen) until the operator moves it: then
// they are rounded back from the new screen vertices and the store writes
// none.
TEST_F(RoiEditTest, MovingARegionRoundsItsCameraPixelsBackFromTheScreen)
{
    // A 2448 x 2048 camera on a 1920 x 1080 view scales differently in x and y, so screen vertices
    // cannot give back the exact camera pixels.
    openView(0, QSize(2448, 2048));
    const struct
    {
        const char* name;
        std::function<void()> move;
        QPoint step;
    } rows[] = {
        {"dragged", [this] { drag(QPoint(970, 500), QPoint(1010, 530)); }, QPoint(40, 30)},
        {"move button", [this] { view->SlotMoveR(); }, QPoint(1, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QVector<QPoint> image{{707, 509}, {1807, 511}, {1207, 1701}};
        QVector<QPoint> screen;
        for (const QPoint& p : image)
            screen << RePolygon::screenPoint(p, view->channel().fullScaleX, view->channel().fullScaleY);
        addPolygon(0, screen);
        RePolygon& polygon = store->polygons[0][0];
        ASSERT_TRUE(polygon.setExactImagePoints(image, QSize(2448, 2048)));
        ASSERT_TRUE(polygon.hasExactImagePoints());
        QJsonArray rois;
        store->GetAllROIs(rois);
        // While exact camera pixels are held, the store exports them as "image_points".
        ASSERT_TRUE(rois.at(0).toObject().contains(QStringLiteral("image_points")));
        // (970, 500) lies inside the mapped triangle, so the tap selects slot 0 before each way of
        // moving it.
        tap(QPoint(970, 500));
        ASSERT_EQ(view->curRoi, 0);

        row.move();

        // The first vertex has moved by exactly the step of the row: (40, 30) for the drag and (1,
        // 0) for one press of the move-right button.
        ASSERT_EQ(QPoint(polygon.points[0]), screen[0] + row.step);
        for (int i = 0; i < polygon.count; ++i) {
            const QPoint p = polygon.points[i];
            // After the move, each camera pixel is recomputed from its new screen vertex with
            // roishape::toImage, so the original exact values are gone.
            EXPECT_EQ(QPoint(polygon.imagePoints[i]), QPoint(roishape::toImage(p.x(), view->channel().fullScaleX),
                                                             roishape::toImage(p.y(), view->channel().fullScaleY)));
        }
        EXPECT_FALSE(polygon.hasExactImagePoints());
        rois = QJsonArray();
        store->GetAllROIs(rois);
        EXPECT_FALSE(rois.at(0).toObject().contains(QStringLiteral("image_points")));
        // The detection is emptied, so the next row's polygon lands in slot 0 again.
        store->roiCount[0] = 0;
    }
}

TEST_F(RoiEditTest, MoveButtonsMoveTheSelectedRoiOrAllAndStopAtAPolygonNearTheBorder)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(200, 200)));
    addPolygon(0, {QPoint(4, 500), QPoint(100, 500), QPoint(50, 600)});
    addRect(0, QRect(QPoint(800, 100), QPoint(900, 200)));
    tap(QPoint(150, 150));
    ASSERT_EQ(view->curRoi, 0);

    // These two single-step moves shift only the selected rectangle by (1, 1). The unselected
    // rectangle in slot 2 stays put.
    view->SlotMoveR();
    view->SlotMoveB();
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(101, 101), QPoint(201, 201)));
    EXPECT_EQ(store->rects[0][2].rect, QRect(QPoint(800, 100), QPoint(900, 200)));

    // Two presses of the move-all button step the scope from 0 through 1 to 2, where every ROI
    // moves.
    view->SlotMoveAll();
    view->SlotMoveAll();
    ASSERT_EQ(view->moveMode, 2);
    view->SlotMoveL();
    // Step one moves all three ROIs left by 1, and the polygon vertex goes from 4 to 3. In step
    // two slot 0 is moved before the polygon refuses, and slot 2 after it is left alone. Slot 0
    // therefore ends 2 pixels left and slot 2 only 1.
    view->SlotMoveL();  // the polygon's vertex at x 3 would reach x 2
    EXPECT_EQ(store->rects[0][0].rect, QRect(QPoint(99, 101), QPoint(199, 201)));
    EXPECT_EQ(QPoint(store->polygons[0][1].points[0]), QPoint(3, 500));
    EXPECT_EQ(store->rects[0][2].rect, QRect(QPoint(799, 100), QPoint(899, 200)));
    // Moving with the buttons also rebuilds the mask of a moved rectangle to its new image width.
    EXPECT_EQ(view->channel().roiMaskBak[0][0].cols, store->rects[0][0].imageRect.width());
}

TEST_F(RoiEditTest, MoveAllCyclesTheMoveScopeAndItsCaption)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(200, 200)));
    // With nothing selected the scope cannot be changed, so the mode stays 0.
    view->SlotMoveAll();  // nothing selected
    EXPECT_EQ(view->moveMode, 0);
    tap(QPoint(150, 150));
    ASSERT_EQ(view->curRoi, 0);
    ASSERT_NE(view->roiParaPanel, nullptr);
    const struct
    {
        int mode;
        int textRow;
    } steps[] = {{1, 32}, {2, 34}, {0, 12}};
    for (const auto& step : steps) {
        view->SlotMoveAll();
        EXPECT_EQ(view->moveMode, step.mode);
        EXPECT_EQ(view->roiParaPanel->btnMoveAll->text(), row(step.textRow));
    }
}

// ---- Polygons and freehand areas ----

TEST_F(RoiEditTest, DoubleTapStoresAClickPolygonWithoutTheDoubleTapsPoints)
{
    openView();
    live.isContinueDraw = 1;
    // The editor page stores the polygon and keeps the mode for the next one.
    editor->setCallObserver([this](const QString& call) {
        if (call == QLatin1String("SlotDrawPloygn"))
            view->SavePolygon();
    });
    window->setEditMode(2);
    const QVector<QPoint> corners{QPoint(200, 200), QPoint(600, 220), QPoint(560, 600), QPoint(240, 560)};
    for (const QPoint& p : corners)
        tap(p);
    EXPECT_EQ(view->polygonPointCount, 4);
    EXPECT_TRUE(view->polygonDrawing);
    // The centre is the middle of the bounding box, not the mean: x (200 + 600) / 2 = 400 and y
    // (200 + 600) / 2 = 400.
    EXPECT_EQ(view->getPointsCenter(), QPoint(400, 400));
    EXPECT_EQ(editor->calls().count(QStringLiteral("startDrawPloygn")), 1);
    saveArtifact(QStringLiteral("polygon_drawing"));

    // The double tap is far from the corners. Its presses add no vertices, and it makes the view
    // call SlotDrawPloygn on the editor.
    doubleTap(QPoint(900, 900));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->roiType[0][0], kPolygon);
    EXPECT_EQ(polygonPoints(0, 0), corners);
    EXPECT_FALSE(store->polygons[0][0].getHand());
    EXPECT_TRUE(store->polygons[0][0].IsSelected());
    EXPECT_EQ(view->polygonPointCount, 0);
    EXPECT_FALSE(view->polygonDrawing);
    // With no vertices left, the centre is reported as (999999, 999999).
    EXPECT_EQ(view->getPointsCenter(), QPoint(999999, 999999));
    EXPECT_TRUE(editor->calls().contains(QStringLiteral("SlotDrawPloygn")));
    saveArtifact(QStringLiteral("polygon_stored"));
}

TEST_F(RoiEditTest, DoubleTapEndsTheContinuousRectangleCircleAndFreehandModes)
{
    openView();
    live.isContinueDraw = 1;
    const struct
    {
        int mode;
        bool hand;
        const char* call;
    } rows[] = {{1, false, "SlotDrawRect"}, {4, false, "SlotDrawCircle"}, {2, true, "SlotDrawHand"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        editor->clearCalls();
        window->setEditMode(r.mode);
        window->setIsHandDraw(r.hand);
        doubleTap(QPoint(700, 700));
        EXPECT_EQ(editor->calls(), QStringList{QString::fromLatin1(r.call)});
        EXPECT_EQ(count(), 0);
        // The wait keeps this round's taps from pairing with the next round's.
        QTest::qWait(900);
    }
    // Two taps far apart are no double tap.
    editor->clearCalls();
    window->setEditMode(1);
    window->setIsHandDraw(false);
    // The two taps 20 pixels apart do not form a double tap, so no editor slot is called.
    tap(QPoint(700, 700));
    tap(QPoint(720, 700));
    EXPECT_TRUE(editor->calls().isEmpty());
}

TEST_F(RoiEditTest, ClickPolygonRefusesMoreThan8096Points)
{
    openView();
    window->setEditMode(2);
    tap(QPoint(100, 100));
    ASSERT_TRUE(view->polygonDrawing);
    // The point count is forced to the maximum directly, instead of tapping 8096 times. The next
    // tap must then be refused with message row 35.
    view->polygonPointCount = CammerWidget::kMaxPolygonPoints;
    qntest::prompts().expectMessage();
    tap(QPoint(300, 300));
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(35)});
    EXPECT_EQ(view->polygonPointCount, CammerWidget::kMaxPolygonPoints);
}

TEST_F(RoiEditTest, TemperaturePolygonStopsAtTenPointsAndTheDoubleTapKeepsThemAll)
{
    openView();
    // With the spot function off and temperature on, a new ROI takes kTemperature, which limits
    // its polygon to ten points.
    live.isUseThreshold = 0;
    live.isUseTemperature = 1;
    live.isContinueDraw = 1;
    editor->setCallObserver([this](const QString& call) {
        if (call == QLatin1String("SlotDrawPloygn"))
            view->SavePolygon();
    });
    window->setEditMode(2);
    QVector<QPoint> points;
    for (int i = 0; i < 10; ++i)
        points << QPoint(100 + 60 * i, i % 2 ? 300 : 200);
    for (const QPoint& p : points)
        tap(p);
    ASSERT_EQ(view->polygonPointCount, 10);

    qntest::prompts().expectMessage();
    // The eleventh point is refused with the temperature prompt, and the count stays at ten.
    tap(QPoint(900, 700));
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{tempPolygonText()});
    EXPECT_EQ(view->polygonPointCount, 10);

    // The double tap's presses added nothing, so nothing is taken off.
    qntest::prompts().expectMessage();
    qntest::prompts().expectMessage();
    doubleTap(QPoint(900, 900));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->funcIndex[0][0], kTemperature);
    // All ten tapped points survive. None is removed as a point added by the double tap.
    EXPECT_EQ(polygonPoints(0, 0), points);
}

TEST_F(RoiEditTest, FreehandAreaIsStoredOnReleaseWhenItHasMoreThanFivePoints)
{
    openView();
    window->setEditMode(2);
    window->setIsHandDraw(true);

    // Five drag points: dropped without a message.
    press(QPoint(200, 200));
    for (int i = 1; i <= 5; ++i)
        move(QPoint(200 + 40 * i, 200 + (i % 2) * 80));
    release(QPoint(400, 280));
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(view->polygonPointCount, 0);
    EXPECT_EQ(window->editMode(), 0);

    window->setEditMode(2);
    press(QPoint(200, 200));
    QVector<QPoint> path;
    for (int i = 0; i < 12; ++i) {
        const QPoint p(200 + 50 * i, 200 + (i % 3) * 100);
        path << p;
        move(p);
    }
    saveArtifact(QStringLiteral("freehand_drawing"));
    release(path.last());
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->roiType[0][0], kPolygon);
    EXPECT_TRUE(store->polygons[0][0].getHand());
    // Twelve moves give exactly twelve vertices, equal to the move points.
    EXPECT_EQ(polygonPoints(0, 0), path);  // the press itself adds no point
    EXPECT_EQ(window->editMode(), 0);
}

TEST_F(RoiEditTest, SavePolygonRefusesAtTheRoiLimitAndDropsShortPolygons)
{
    openView();
    window->setEditMode(2);
    tap(QPoint(100, 100));
    tap(QPoint(300, 100));
    // A polygon of two points is not stored, and the collected points are cleared.
    view->SavePolygon();  // two points
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(view->polygonPointCount, 0);

    for (int i = 0; i < CameraChannel::kRois; ++i)
        addRect(0, QRect(QPoint(10 + i * 18, 900), QPoint(20 + i * 18, 920)));
    tap(QPoint(100, 100));
    tap(QPoint(300, 100));
    // Three points are enough for a polygon. With 100 ROIs present, SavePolygon refuses with the
    // limit message and keeps the three points.
    tap(QPoint(300, 300));
    qntest::prompts().expectMessage();
    view->SavePolygon();
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(36)});
    EXPECT_EQ(count(), 100);
    EXPECT_EQ(view->polygonPointCount, 3);
}

TEST_F(RoiEditTest, FreehandStopsGrowingAndStoredPolygonsKeepAtMost8095Points)
{
    openView();
    window->setEditMode(2);
    window->setIsHandDraw(true);
    press(QPoint(200, 200));
    move(QPoint(210, 200));
    // The count is placed one below the stored-point cap, so the next move fills the cap and the
    // one after that is ignored.
    view->polygonPointCount = CammerWidget::kMaxStoredPoints - 1;
    move(QPoint(220, 200));
    EXPECT_EQ(view->polygonPointCount, CammerWidget::kMaxStoredPoints);
    move(QPoint(230, 200));
    EXPECT_EQ(view->polygonPointCount, CammerWidget::kMaxStoredPoints);

    // A click polygon of 8096 points is stored with its first 8095.
    window->setIsHandDraw(false);
    // The point buffer is filled directly, with x running over 100..1599 and y alternating between
    // 100 and 900, then handed to SavePolygon.
    for (int i = 0; i < CammerWidget::kMaxPolygonPoints; ++i)
        view->polygonPoints[i] = QPoint(100 + i % 1500, i % 2 ? 100 : 900);
    view->polygonPointCount = CammerWidget::kMaxPolygonPoints;
    view->SavePolygon();
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(store->polygons[0][0].count, CammerWidget::kMaxStoredPoints);
    EXPECT_FALSE(store->polygons[0][0].getHand());
    // This ends the press begun at the start of the test, which is still held.
    release(QPoint(230, 200));
}

// ---- Copying ----

TEST_F(RoiEditTest, CopiedCircleIsCentredOnTheTapAndCopiedPolygonStartsThere)
{
    openView();
    addCircle(0, QRect(QPoint(400, 400), QPoint(599, 599)), 5);
    addPolygon(0, {QPoint(1000, 100), QPoint(1200, 150), QPoint(1100, 300)}, 6);
    // Output 2 on the source slot must be carried over to the copy.
    store->roiOutput[0] = 2;

    tap(QPoint(500, 500));
    ASSERT_EQ(view->curRoi, 0);
    window->setIsCopyArea(true);
    // The copy asks for confirmation (row 38), and the answer queued here is yes.
    qntest::prompts().expectQuestion(true);
    tap(QPoint(900, 700));
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(38)});
    EXPECT_FALSE(window->isCopyArea());  // one copy unless isContinueCopy
    ASSERT_EQ(count(), 3);
    const Circle& copy = store->circles[0][2];
    // The box centre (integer division) lands on the tap; the circle's centre
    // is the box's corner plus the radius.
    EXPECT_EQ(copy.rect, QRect(QPoint(801, 601), QPoint(1000, 800)));
    EXPECT_EQ(QPoint(copy.cx, copy.cy), QPoint(901, 701));
    EXPECT_EQ(copy.radius, 100);
    EXPECT_TRUE(copy.IsSelected());
    EXPECT_FALSE(store->circles[0][0].IsSelected());
    EXPECT_EQ(store->roiType[0][2], kCircle);
    EXPECT_EQ(store->funcIndex[0][2], 5);
    // 400 is funcParam4 of source slot 0 (400 + 0), so the copy's parameters come from the source.
    EXPECT_EQ(store->funcParam4[0][2], 400);
    EXPECT_EQ(store->roiOutput[2], 2);
    EXPECT_EQ(view->curRoi, 2);

    // Without a selection the last ROI is copied; a vertex past the border is clamped.
    view->DeselectROI();
    // With no selection and no previously deselected ROI, the copy source is the last ROI, slot 2.
    view->prevRoi = -1;
    live.isContinueCopy = 1;
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(true);
    tap(QPoint(1800, 700));
    // With continuous copying on, copy mode stays active after this copy.
    EXPECT_TRUE(window->isCopyArea());
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(store->roiType[0][3], kCircle);  // the last ROI was the circle copy

    view->DeselectROI();
    view->setCurRoi(1);
    qntest::prompts().expectQuestion(true);
    tap(QPoint(1800, 900));
    ASSERT_EQ(count(), 5);
    // The first vertex lands on the tap, and the others keep their offsets of (+200, +50) and
    // (+100, +200). Those would reach (2000, 950) and (1900, 1100), and are clamped to 1917 and
    // 1077.
    EXPECT_EQ(polygonPoints(0, 4), (QVector<QPoint>{QPoint(1800, 900), QPoint(1917, 950), QPoint(1900, 1077)}));
    saveArtifact(QStringLiteral("copied"));
}

TEST_F(RoiEditTest, CopyAnsweredNoOrAtTheLimitAddsNothing)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(200, 200)));
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(false);
    tap(QPoint(900, 700));
    EXPECT_EQ(count(), 1);

    // The loop adds 99 more rectangles to the existing one, reaching the limit of 100.
    for (int i = 1; i < CameraChannel::kRois; ++i)
        addRect(0, QRect(QPoint(10 + i * 18, 900), QPoint(20 + i * 18, 920)));
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    tap(QPoint(900, 700));
    // The first question, answered no earlier in this test, is still listed. The second is
    // followed by the limit message row 36.
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{row(38), row(38), row(36)}));
    EXPECT_EQ(count(), 100);
}

// A stored kind without geometry ("hand") cannot be copied; the refused copy
// must not leave it selected either, for the panel to take as a polygon.
TEST_F(RoiEditTest, CopyOfAShapelessRoiIsRefusedAndSelectsNothing)
{
    openView();
    addRect(0, QRect(QPoint(100, 100), QPoint(200, 200)));
    // Slot 1 gets the hand type but no geometry. The count is raised by hand, because putShape
    // cannot build a shape for this type.
    store->roiType[0][1] = CammerSingleton::kRoiHand;
    store->funcIndex[0][1] = 1;
    store->roiCount[0] = 2;

    struct Source
    {
        const char* name;
        int prevRoi;  // the last ROI (the shapeless one) when -1
    };
    // The two rows reach the shapeless slot in two ways: as the last ROI when prevRoi is -1, and
    // as the remembered deselected ROI.
    for (const Source& source : {Source{"the last ROI", -1}, Source{"the one deselected before", 1}}) {
        SCOPED_TRACE(source.name);
        view->DeselectROI();
        view->prevRoi = source.prevRoi;
        window->setIsCopyArea(true);
        qntest::prompts().expectQuestion(true);
        tap(QPoint(900, 700));
        EXPECT_EQ(count(), 2);
        EXPECT_EQ(view->curRoi, -1);
        EXPECT_NE(store->selectRoi, 1) << "the shapeless ROI became the baseline of parameter sync";
        EXPECT_FALSE(view->GetSelectedRect());
    }
}

// ---- Deleting and ignore masks ----

TEST_F(RoiEditTest, DeletingTheThirdOfFiveMovesTheRestDownAndClearsItsIgnoreMarks)
{
    openView();
    // Five 200 x 200 rectangles 300 pixels apart, each with funcIndex equal to its slot, so moved
    // slots can be told apart.
    for (int i = 0; i < 5; ++i)
        addRect(0, QRect(QPoint(100 + 300 * i, 100), QPoint(299 + 300 * i, 299)), i);
    store->roiOutput[3] = 3;
    // Every pixel of detection 0 starts marked as ignored, so the cleared area can be counted
    // exactly.
    std::fill(view->channel().ignoreMask[0].begin(), view->channel().ignoreMask[0].end(), 255);

    // Slots 3 and 4 move down to 2 and 3, taking their geometry, function, parameters, output and
    // mask with them.
    view->DeleteROI(2);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(store->rects[0][2].rect, QRect(QPoint(1000, 100), QPoint(1199, 299)));
    EXPECT_EQ(store->rects[0][3].rect, QRect(QPoint(1300, 100), QPoint(1499, 299)));
    EXPECT_EQ(store->funcIndex[0][2], 3);
    EXPECT_EQ(store->funcParam1[0][3], 104);
    EXPECT_EQ(store->roiOutput[2], 3);
    // The mask of the moved rectangle is 200 / 2 = 100 columns wide.
    EXPECT_EQ(view->channel().roiMaskBak[0][3].cols, 100);

    // The deleted ROI covered image pixels (350..449, 50..149).
    QImage saved(QStringLiteral("cammer11/ignorepoint.bmp"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.pixelIndex(350, 50), 0);
    EXPECT_EQ(saved.pixelIndex(449, 149), 0);
    EXPECT_EQ(saved.pixelIndex(349, 50), 255);
    EXPECT_EQ(saved.pixelIndex(450, 150), 255);
    const auto& mask = view->channel().ignoreMask[0];
    // Only those 100 x 100 pixels were cleared. Everything else keeps its mark.
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), 100 * 100);
}

TEST_F(RoiEditTest, IgnoreMasksAreSavedAsEightBitGreyPaletteBmps)
{
    openView();
    view->channel().ignoreMask[1][5 * kW + 7] = 255;
    // Detection 1 is written to cammer12.
    view->SaveIgnorePoint(1);

    QFile file(QStringLiteral("cammer12/ignorepoint.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 1078);
    // These read little-endian 16- and 32-bit header fields straight from the file bytes.
    const auto u16 = [&](int at) { return int(quint8(bytes[at])) | int(quint8(bytes[at + 1])) << 8; };
    const auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // The pixel data starts after the 14-byte file header, the 40-byte info header and 256 palette
    // entries of 4 bytes each, which is byte 1078.
    EXPECT_EQ(u32(10), 14u + 40u + 256u * 4u);  // pixels follow the 256-entry palette
    EXPECT_EQ(u32(18), quint32(kW));
    EXPECT_EQ(u32(22), quint32(kH));
    EXPECT_EQ(u16(28), 8);   // bits per pixel
    EXPECT_EQ(u32(30), 0u);  // no compression
    for (int i : {0, 1, 128, 255}) {
        SCOPED_TRACE(i);
        // Each palette entry is stored as blue, green, red and a spare byte. For a grey table the
        // first three all equal the index.
        EXPECT_EQ(quint8(bytes[54 + 4 * i]), i);
        EXPECT_EQ(quint8(bytes[54 + 4 * i + 1]), i);
        EXPECT_EQ(quint8(bytes[54 + 4 * i + 2]), i);
    }

    const QImage image(file.fileName());
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.size(), QSize(kW, kH));
    EXPECT_EQ(image.colorTable(), window->grayColorTable());
    EXPECT_EQ(image.pixelIndex(7, 5), 255);
    EXPECT_EQ(image.pixelIndex(8, 5), 0);
}

TEST_F(RoiEditTest, IgnoreMasksLoadAtConstructionOnlyWhenShownAndOfTheImageSize)
{
    struct Row
    {
        const char* name;
        QSize fileSize;
        int showIgnore;
        bool kept;
    };
    const Row rows[] = {
        {"loaded", QSize(kW, kH), 1, true},
        {"other size", QSize(kW / 2, kH), 1, false},
        {"not shown", QSize(kW, kH), 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An indexed file with one marked pixel at (10, 20) is written before the view is built,
        // in the size of the row.
        QImage file(r.fileSize, QImage::Format_Indexed8);
        file.setColorTable(window->grayColorTable());
        file.fill(0);
        file.setPixel(10, 20, 255);
        QDir().mkpath(QStringLiteral("cammer12"));
        ASSERT_TRUE(file.save(QStringLiteral("cammer12/ignorepoint.bmp"), "BMP"));
        live.isShowIgnoreAlarm = r.showIgnore;

        openView();
        ASSERT_EQ(view->channel().ignoreMask[1].size(), size_t(kW * kH));
        EXPECT_EQ(view->channel().ignoreMask[1][20 * kW + 10], r.kept ? 255 : 0);
        const QImage after(QStringLiteral("cammer12/ignorepoint.bmp"));
        EXPECT_EQ(after.size(), QSize(kW, kH));
        // Whether loaded or rejected, the file is left in image size. The mark survives only when
        // the mask was kept.
        EXPECT_EQ(after.pixelIndex(10, 20), r.kept ? 255 : 0);
        // Detection 0 had no file: an empty one is written.
        EXPECT_TRUE(QFile::exists(QStringLiteral("cammer11/ignorepoint.bmp")));
        // The view is destroyed, so the next row's openView builds a new one that reads the new
        // file.
        delete view;
        view = nullptr;
    }
}

TEST_F(RoiEditTest, DeleteIgnorePointClearsAndSavesEveryDetectionInUse)
{
    openView();
    view->channel().ignoreMask[0][0] = 255;
    view->channel().ignoreMask[1][kW * kH - 1] = 255;
    view->DeleteIgnorePoint();
    for (const char* path : {"cammer11/ignorepoint.bmp", "cammer12/ignorepoint.bmp"}) {
        SCOPED_TRACE(path);
        const QImage image(QString::fromLatin1(path));
        ASSERT_EQ(image.format(), QImage::Format_Indexed8);
        // Conversion to Grayscale8 turns palette indices into grey values, so rows can be checked
        // as plain bytes.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        bool allZero = true;
        for (int y = 0; y < kH && allZero; ++y) {
            const uchar* line = grey.constScanLine(y);
            allZero = std::all_of(line, line + kW, [](uchar v) { return v == 0; });
        }
        EXPECT_TRUE(allZero);
    }
    // Only the detections in use are saved, so the file for a third one is never written.
    EXPECT_FALSE(QFile::exists(QStringLiteral("cammer13/ignorepoint.bmp")));  // gDNum is 2
}

// ---- Temperature ROIs on thermal cameras ----

TEST_F(RoiEditTest, ThermalCameraRefusesNewTemperatureRoisItCannotMeasure)
{
    struct Row
    {
        const char* name;
        int cameraType;
        int detect;
        int presetRois;  // temperature rectangles already in the detection
        int mode;        // 1 rectangle, 4 circle, 2 freehand
        int points;      // freehand points
        int refusalRow;  // -1: created
    };
    // The refusal rows are the texts for an out-of-range detection, a full set of temperature
    // slots, a circle and a freehand area of more than ten points. A grey camera (type 0) accepts
    // the same inputs.
    const Row rows[] = {
        {"detection 4", 2, 4, 0, 1, 0, 680},
        {"detection 3", 2, 3, 0, 1, 0, -1},
        {"slot 10", 2, 0, 10, 1, 0, 681},
        {"slot 9", 2, 0, 9, 1, 0, -1},
        {"circle", 2, 0, 0, 4, 0, 682},
        {"freehand of 11 points", 2, 0, 0, 2, 11, 683},
        {"freehand of 10 points", 2, 0, 0, 2, 10, -1},
        {"grey camera, detection 4", 0, 4, 0, 1, 0, -1},
        {"grey camera, slot 10", 0, 0, 10, 1, 0, -1},
        {"grey camera, circle", 0, 0, 0, 4, 0, -1},
    };
    live.isUseThreshold = 0;
    live.isUseTemperature = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        openView(r.cameraType);
        EXPECT_EQ(view->thermalCamera, r.cameraType == 2);
        window->setEditDetect(r.detect);
        for (int i = 0; i < r.presetRois; ++i)
            addRect(r.detect, QRect(QPoint(10 + 40 * i, 900), QPoint(40 + 40 * i, 930)), kTemperature);
        window->setEditMode(r.mode);
        window->setIsHandDraw(r.mode == 2);
        if (r.refusalRow >= 0)
            qntest::prompts().expectMessage();
        if (r.mode == 2) {
            press(QPoint(300, 300));
            for (int i = 0; i < r.points; ++i)
                move(QPoint(300 + 40 * i, 300 + (i % 2) * 60));
            // For freehand, the release comes back at the press point. Only the moves add points.
            release(QPoint(300, 300));
        } else {
            drag(QPoint(300, 300), QPoint(500, 500));
        }
        if (r.refusalRow >= 0) {
            EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(r.refusalRow)});
            EXPECT_EQ(count(r.detect), r.presetRois);
        } else {
            EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
            ASSERT_EQ(count(r.detect), r.presetRois + 1);
            EXPECT_EQ(store->funcIndex[r.detect][r.presetRois], kTemperature);
        }
        EXPECT_EQ(window->editMode(), 0);
        EXPECT_EQ(view->editState, 0);
        // Any queued answer not used by this row fails here and is cleared, so it cannot carry
        // into the next row.
        qntest::prompts().verifyAndReset();
        delete view;
        view = nullptr;
    }
}

TEST_F(RoiEditTest, ThermalCameraRefusesCopyingATemperatureRoiItCannotMeasure)
{
    openView(2);
    // A temperature circle from an older store, and ten temperature rectangles in detection 1.
    addCircle(0, QRect(QPoint(400, 400), QPoint(599, 599)), kTemperature);
    addRect(0, QRect(QPoint(800, 100), QPoint(900, 200)), kTemperature);
    view->setCurRoi(0);
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    tap(QPoint(1200, 700));
    // The copy is confirmed, then refused with the circle text, and nothing is added.
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{row(38), row(682)}));
    EXPECT_EQ(count(), 2);

    view->setCurRoi(1);
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(true);
    tap(QPoint(1200, 700));
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(store->roiType[0][2], kRect);
    EXPECT_EQ(store->funcIndex[0][2], kTemperature);

    window->setEditDetect(1);
    // Detection 1 is filled with ten temperature rectangles, so copying its last ROI would exceed
    // the slots a thermal camera can measure.
    for (int i = 0; i < 10; ++i)
        addRect(1, QRect(QPoint(10 + 40 * i, 900), QPoint(40 + 40 * i, 930)), kTemperature);
    view->setCurRoi(-1);
    view->prevRoi = -1;
    window->setIsCopyArea(true);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    tap(QPoint(1200, 700));
    EXPECT_EQ(qntest::prompts().shownTexts().last(), row(681));
    EXPECT_EQ(count(1), 10);
}

// ---- Stores, masks, readouts and the main window ----

TEST_F(RoiEditTest, BackMaskAndRestorMaskShareTheMatrices)
{
    openView();
    view->channel().roiMask[1][7] = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255));
    // cv::Mat assignment shares the buffer, so BackMask makes the backup point at the same data
    // rather than a copy. RestorMask does the same in the other direction.
    view->BackMask();
    EXPECT_EQ(view->channel().roiMaskBak[1][7].data, view->channel().roiMask[1][7].data);
    view->channel().roiMaskBak[0][3] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(255));
    view->RestorMask();
    EXPECT_EQ(view->channel().roiMask[0][3].data, view->channel().roiMaskBak[0][3].data);
}

TEST_F(RoiEditTest, CopyParaCopiesThePairedDetectionsOfTheLiveStoreByMachineMode)
{
    openView();
    CammerSingleton* liveStore = view->channel().pSingleton;
    // Detection d gets d + 1 selected rectangles, with funcIndex d, funcParam4 40 + d and a 1 x 1
    // mask of value d. Each slot therefore shows which detection it came from.
    const auto fill = [&](int d, int n) {
        liveStore->roiCount[d] = n;
        for (int i = 0; i < n; ++i) {
            liveStore->roiType[d][i] = kRect;
            liveStore->rects[d][i].rect = QRect(10 * d, 10 * i, 50, 50);
            liveStore->rects[d][i].SetSelected(true);
            liveStore->funcIndex[d][i] = d;
            liveStore->funcParam4[d][i] = 40 + d;
            view->channel().roiMask[d][i] = cv::Mat(1, 1, CV_8UC1, cv::Scalar(d));
        }
    };
    struct Row
    {
        int mode;
        QVector<QPair<int, int>> copies;  // source, target
    };
    // For each sysFun value these are the copies expected from a source detection to a target.
    // Mode 3 copies nothing.
    const Row rows[] = {{0, {{0, 1}}}, {1, {{1, 3}, {0, 2}}}, {2, {{1, 3}, {0, 2}}}, {3, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        live.sysFun = r.mode;
        for (int d = 0; d < 4; ++d)
            fill(d, d + 1);
        view->CopyPara();
        int expectedCount[4] = {1, 2, 3, 4};
        for (const auto& copy : r.copies)
            expectedCount[copy.second] = copy.first + 1;
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(liveStore->roiCount[d], expectedCount[d]) << d;
            const int source = expectedCount[d] - 1;
            EXPECT_EQ(liveStore->funcIndex[d][0], source) << d;
            EXPECT_EQ(liveStore->funcParam4[d][0], 40 + source) << d;
        }
        for (const auto& copy : r.copies) {
            EXPECT_FALSE(liveStore->rects[copy.second][0].IsSelected());
            // The copied ROIs are deselected, and their masks share the source's buffers.
            EXPECT_EQ(view->channel().roiMask[copy.second][0].data, view->channel().roiMask[copy.first][0].data);
        }
    }
}

TEST_F(RoiEditTest, PixelReadoutFollowsTheZoomAndReadsTheShownFrame)
{
    openView();
    view->channel().showBuffer[100 * kW + 60] = 77;
    window->setZoom(-200.0, -100.0, 2.0);
    // (x + 200) * 960 / (1920 * 2) = 60, (y + 100) * 540 / (1080 * 2) = 100
    window->setEditMode(1);
    // The image pixel is (40 + 200) * 960 / 3840 = 60 and (300 + 100) * 540 / 2160 = 100, so the
    // readout is the 77 placed there.
    press(QPoint(40, 300));
    EXPECT_EQ(window->scaleCenter(), QPoint(60, 100));
    EXPECT_EQ(window->pickedColor(), 77u);
    EXPECT_EQ(window->dragLast(), QPoint(40, 300));
    // ROI points are display coordinates under the zoom.
    EXPECT_EQ(view->lastPoint, QPoint(120, 200));
    release(QPoint(40, 300));

    // Outside the image: position only.
    window->setPickedColor(5);
    // (-300 + 200) * 960 / 3840 = -25, which is outside the image. The position updates and the
    // picked colour keeps its previous value.
    view->MUpdateXYV(-300, 0);
    EXPECT_EQ(window->scaleCenter().x(), -25);
    EXPECT_EQ(window->pickedColor(), 5u);
}

TEST_F(RoiEditTest, DragOnAnotherSourcePansTheZoomedView)
{
    openView();
    gSource = 1;
    window->setZoom(0.0, 0.0, 2.0);
    press(QPoint(500, 500));
    move(QPoint(540, 520));
    release(QPoint(540, 520));
    // With another source shown, the drag of (+40, +20) pans the zoom offsets by the same amount
    // and creates no ROI.
    EXPECT_DOUBLE_EQ(window->scaleOffsetX(), 40.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetY(), 20.0);
    EXPECT_EQ(count(), 0);
}

TEST_F(RoiEditTest, TouchOnTheOverviewShowsThatCameraAndFollowsInTheEditorDuringAnAlarm)
{
    openView();
    // Setting the index to the camera count makes the switch to camera 0 visible after the tap.
    window->setCurCamera(numCamera);
    window->setAlarmState(2);
    gSource = 1;
    tap(QPoint(500, 500));
    EXPECT_EQ(window->curCamera(), 0);
    EXPECT_TRUE(window->calls().contains(QStringLiteral("ChangeCammer")));
    // During alarm state 2, the editor's camera box is also moved to camera 0.
    EXPECT_EQ(editor->calls(), QStringList{QStringLiteral("setCmbCamera(0)")});
}

TEST_F(RoiEditTest, TouchKeepsTheMainButtonPanelAround)
{
    openView();
    QWidget panel(window);
    window->setIndexButton(&panel);
    panel.hide();
    tap(QPoint(500, 500));
    EXPECT_TRUE(panel.isVisible());
    // The first tap shows the hidden panel and restarts its timer. Later taps go to the show or
    // hide check instead.
    EXPECT_TRUE(window->calls().contains(QStringLiteral("indexButtonRestartTimer")));
    tap(QPoint(900, 500));
    EXPECT_TRUE(window->calls().contains(QStringLiteral("indexButtonCheckShowHide")));

    // Not during an NG alarm.
    panel.hide();
    window->setAlarmState(2);
    tap(QPoint(500, 900));
    // With alarm state 2 set, the tap leaves the panel hidden.
    EXPECT_FALSE(panel.isVisible());
    // The panel is a local widget, so the window's pointer to it is cleared before the panel is
    // destroyed at the end of the test.
    window->setIndexButton(nullptr);
}

}  // namespace
