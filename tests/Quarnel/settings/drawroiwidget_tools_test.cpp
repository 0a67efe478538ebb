// Drawing tools and saving of the ROI editor: the buttons arm the modes, the
// views draw from touches on a simulated 960 x 540 grey camera shown full
// screen, and "完成设定" saves into "PARAM.db" with "set" records in
// "RECORD.db", both read back with sqlite3.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "camerachannel.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "logcapture.h"
#include "parametermanager.h"
#include "roieditorapi.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "textrows.h"

namespace {

// Drives the ROI editor page against two simulated grey cameras through a gtest fixture whose
// SetUp builds the databases and cameras, turns the continuous modes off and installs a fresh
// DrawROIWidget as the RoiEditorApi target, so that view 0's touches reach it. Helpers send QTest
// mouse events to the shown view, teach ROIs straight into a view's saved store (pSingleton) and
// copy them into the editing store (pSingletonBak). Further helpers read the stored row and the
// set records back with sqlite. Each case calls the page's slots or drives touches, then compares
// the editing and saved stores, button states, prompt texts, mask files and records. The order
// SetUp keeps matters: the page is installed before any slot runs, and view 0 is shown and raised
// before the first event.
constexpr int kW = 960;
constexpr int kH = 540;
// ROI type codes are taken from CammerSingleton, so comparisons with roiType use whatever values
// the store itself defines.
constexpr int kRect = CammerSingleton::kRoiRect;
constexpr int kCircle = CammerSingleton::kRoiCircle;
constexpr int kPolygon = CammerSingleton::kRoiPolygon;

// Texts without line feeds: captions are broken where they do not fit.
QString flat(QString text) { return text.remove(QLatin1Char('\n')); }
// Language row r with its line feeds removed; captions and prompt texts are flattened the same
// way, so breaks inserted to fit a button do not fail the comparisons.
QString row(int r) { return flat(lanStr(r)); }
// Translates in the "DrawROIWidget" context, so the expected caption follows the translation that
// setLanguage installed; where no translation exists, QCoreApplication::translate gives back the
// source text.
QString tr(const char* text) { return flat(QCoreApplication::translate("DrawROIWidget", text)); }
QString caption(const QAbstractButton* button) { return flat(button->text()); }

// Only for reading a stored row back into a store.
class DetachedView : public CameraChannel
{
public:
    // Only size and scale are set: 1920 / 960 = 2.0 and 1080 / 540 = 2.0. This matches the 1920 x
    // 1080 geometry that SetUp gives the views over the 960 x 540 image, so shapes read from a row
    // get the same screen geometry as those being compared.
    DetachedView()
    {
        imageWidth = kW;
        imageHeight = kH;
        fullScaleX = 1920.0f / kW;
        fullScaleY = 1080.0f / kH;
    }
};

// Fixture owning one DrawROIWidget per case and the shown view cam; it sits on
// SettingsScreenTest's window, views, live flags and database helpers, and its public store
// accessors and teach helpers are reused by the lambdas of the record case table.
class DrawToolsTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // Each stage stops on a fatal failure, so later steps never run against half-built
        // databases or cameras.
        if (HasFatalFailure())
            return;
        useDatabases();
        if (HasFatalFailure())
            return;
        // Two simulated cameras of kW x kH pixels, not in colour.
        useCameras(2, 0, QJsonObject{{"width", kW}, {"height", kH}, {"color", false}});
        if (HasFatalFailure())
            return;
        // Both detections are marked as used, and continuous drawing and copying are off, so each
        // tool arms a single shape unless a case sets these flags itself.
        live.sysFun = 0;
        live.detectUsed[0] = 1;
        live.detectUsed[1] = 1;
        live.isContinueDraw = 0;
        live.isContinueCopy = 0;
        // Every view covers the full 1920 x 1080 screen and is hidden; touch points in the cases
        // are therefore screen positions, twice the image coordinates.
        for (CammerWidget* v : views) {
            v->setGeometry(0, 0, 1920, 1080);
            v->hide();
        }
        page = new DrawROIWidget(window.get());
        // The page installs itself; make sure the views reach this one.
        if (RoiEditorApi::instance() != page)
            RoiEditorApi::install(page);
        page->hide();
        // Editing state reset: camera 0, detection 0, edit mode 0 (idle), no freehand, no copy, no
        // alarm.
        window->setCurCamera(0);
        window->setEditDetect(0);
        window->setEditMode(0);
        window->setIsHandDraw(false);
        window->setIsCopyArea(false);
        window->setAlarmState(0);
        // gSource 0 is the source under which the cases expect the tools to act; see
        // ToolsDoNothingOutsideTheTemplateOfASingleCamera for the values where they must not.
        gSource = 0;
        cam = view(0);
        cam->show();
        cam->raise();
        // Processes the pending show and raise before the first injected event arrives.
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // The instance is cleared only if it is still this page, so another installed editor is
        // left alone.
        if (RoiEditorApi::instance() == page)
            RoiEditorApi::install(nullptr);
        // The page is a child of window; deleting it here, before the base tears the window down,
        // removes it from its parent, so it is not deleted a second time.
        delete page;
        page = nullptr;
        SettingsScreenTest::TearDown();
    }

    // ---- Touch input on the shown view ----
    void press(QPoint p) { QTest::mousePress(cam, Qt::LeftButton, Qt::NoModifier, p); }
    void release(QPoint p) { QTest::mouseRelease(cam, Qt::LeftButton, Qt::NoModifier, p); }
    void tap(QPoint p) { QTest::mouseClick(cam, Qt::LeftButton, Qt::NoModifier, p); }
    // Built by hand so that the event carries LeftButton in its buttons; the view then sees a drag
    // with the button held. sendEvent delivers it synchronously.
    void move(QPoint p)
    {
        QMouseEvent event(QEvent::MouseMove, p, cam->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cam, &event);
    }
    // Moves in equal steps before the release; for (100, 100) to (300, 200) with 4 steps the moves
    // land at (150, 125), (200, 150), (250, 175) and (300, 200).
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }
    // Taps spaced beyond the double-tap time, so each adds a point.
    void slowTaps(const QVector<QPoint>& points)
    {
        for (const QPoint& p : points) {
            tap(p);
            // Waits kDoubleTapMs + 100 ms after every tap, the last one included.
            QTest::qWait(CammerWidget::kDoubleTapMs + 100);
        }
    }

public:
    // Used by the case tables too.
    CammerSingleton& edit(int camera = 0) { return *view(camera)->channel().pSingletonBak; }
    CammerSingleton& saved(int camera = 0) { return *view(camera)->channel().pSingleton; }

    // A rectangle ROI put into the saved and the editing store of a view, as
    // if it had been taught before the editor was opened.
    void teachRect(int camera, int d, const QRect& rect, int function, int p1, int p2, int p3)
    {
        CammerWidget* v = view(camera);
        CammerSingleton& s = saved(camera);
        const int n = s.roiCount[d];
        s.rects[d][n] = ClustomRect();
        s.rects[d][n].rect = rect;
        // Scale from screen to image, 2.0 on both axes here, so the image rect becomes half of the
        // screen rect.
        s.rects[d][n].setShowA(v->channel().fullScaleX, v->channel().fullScaleY);
        s.rects[d][n].setImageRect();
        v->channel().roiMask[d][n] = s.rects[d][n].UpdateMask();
        s.roiType[d][n] = kRect;
        s.funcIndex[d][n] = function;
        s.funcParam1[d][n] = p1;
        s.funcParam2[d][n] = p2;
        s.funcParam3[d][n] = p3;
        s.roiCount[d] = n + 1;
    }
    // Same steps as teachRect for a polygon, with parameters fixed at 7, 8 and 9.
    void teachPolygon(int camera, int d, QVector<QPoint> points, int function)
    {
        CammerWidget* v = view(camera);
        CammerSingleton& s = saved(camera);
        const int n = s.roiCount[d];
        s.polygons[d][n] = RePolygon(points.size(), points.data());
        s.polygons[d][n].setShowA(v->channel().fullScaleX, v->channel().fullScaleY);
        s.polygons[d][n].setImageRect();
        v->channel().roiMask[d][n] = s.polygons[d][n].UpdateMask();
        s.roiType[d][n] = kPolygon;
        s.funcIndex[d][n] = function;
        s.funcParam1[d][n] = 7;
        s.funcParam2[d][n] = 8;
        s.funcParam3[d][n] = 9;
        s.roiCount[d] = n + 1;
    }
    // Image geometry of an edited shape, as the view's own edits leave it.
    void refreshShape(int camera, int d, int r)
    {
        CammerWidget* v = view(camera);
        CammerSingleton& e = edit(camera);
        switch (e.roiType[d][r]) {
        case kRect:
            e.rects[d][r].setShowA(v->channel().fullScaleX, v->channel().fullScaleY);
            e.rects[d][r].setImageRect();
            break;
        case kCircle:
            e.circles[d][r].setShowA(v->channel().fullScaleX, v->channel().fullScaleY);
            e.circles[d][r].setImageRect();
            break;
        // Polygons, and any other type code, take this branch.
        default:
            e.polygons[d][r].setShowA(v->channel().fullScaleX, v->channel().fullScaleY);
            e.polygons[d][r].setImageRect();
            break;
        }
    }

protected:
    // Two rectangles taught on detection 0, the editor entered on them: one
    // round (500, 500), one round (1100, 200) on the screen.
    void editTwoRects()
    {
        teachRect(0, 0, QRect(QPoint(400, 400), QPoint(599, 599)), 0, 20, 30, 5);
        teachRect(0, 0, QRect(QPoint(1000, 100), QPoint(1199, 299)), 0, 21, 31, 6);
        // gSource is set to -1 first, so the assert below shows that Reset itself put it back to 0
        // when it entered the editor.
        gSource = -1;
        page->Reset(false);
        ASSERT_EQ(gSource, 0);
        // Raised again so the view stays on top of anything Reset showed.
        cam->raise();
    }

    // What entering the editor does to the stores: editing := saved.
    void enterEditor()
    {
        for (CammerWidget* v : views) {
            *v->channel().pSingletonBak = *v->channel().pSingleton;
            v->BackMask();
        }
    }
    // The stored row "camera<n>" as text, and read back into a store.
    QString storedRow(int camera) const
    {
        return sqlite(paramDb(), QStringLiteral("SELECT replace(replace(value, char(10), ' '), char(13), ' ') "
                                                "FROM cameraparam WHERE name = 'camera%1';")
                                     .arg(camera))
            .join(QString());
    }
    // Parses the row, rejects it when it has no "rois" key (an empty or missing row included),
    // rebuilds a store from that array on a DetachedView, and compares it with operator==.
    bool storedRowEquals(int camera, const CammerSingleton& expected)
    {
        const QJsonObject root = QJsonDocument::fromJson(storedRow(camera).toUtf8()).object();
        if (!root.contains(QStringLiteral("rois")))
            return false;
        DetachedView detached;
        CammerSingleton read(&detached, camera);
        read.SetAllROIs(root.value(QStringLiteral("rois")).toArray());
        return read == expected;
    }
    // sqlite3 joins the columns with '|', so each entry reads "uuid|remarks"; section('|', 0, 0)
    // gives the uuid.
    QStringList setRecordsWithUuid() const
    {
        return sqlite(recordDb(), QStringLiteral("SELECT uuid, remarks FROM RECORD WHERE recordtype = 'set' ORDER BY rowid;"));
    }

    // The five mode buttons in the order rectangle, circle, polygon, freehand, copy.
    QVector<ColorButton*> modeButtons() const
    {
        // The order is used by index in the checkable table and matches its letters R, C, P, H and
        // Y.
        return {page->btnDrawRect, page->btnDrawCircle, page->btnDrawPolygon, page->btnDrawHand, page->btnCopyArea};
    }
    // Continuous-mode cases check this first, so that a null button fails an assertion instead of
    // being dereferenced.
    bool buttonsBuilt() const
    {
        const QVector<ColorButton*> b = modeButtons();
        return std::all_of(b.begin(), b.end(), [](ColorButton* x) { return x != nullptr; });
    }

    DrawROIWidget* page = nullptr;
    CammerWidget* cam = nullptr;
};

// ---- Drawing by touches ----

TEST_F(DrawToolsTest, EachSingleShotToolArmsOneShapeThatTheViewDrawsFromTouches)
{
    // Single-shot rectangle: edit mode 1 is armed, but the page does not count as drawing.
    page->SlotDrawRect();
    EXPECT_EQ(window->editMode(), 1);
    EXPECT_FALSE(page->isDrawing());
    // The screen drag from (100, 100) to (300, 200) becomes ROI 0 of detection 0.
    drag(QPoint(100, 100), QPoint(300, 200));
    ASSERT_EQ(edit().roiCount[0], 1);
    EXPECT_EQ(edit().roiType[0][0], kRect);
    EXPECT_EQ(window->editMode(), 0);  // one shape, the view ends the mode

    // The circle tool arms edit mode 4.
    page->SlotDrawCircle();
    EXPECT_EQ(window->editMode(), 4);
    drag(QPoint(700, 500), QPoint(900, 700));
    ASSERT_EQ(edit().roiCount[0], 2);
    EXPECT_EQ(edit().roiType[0][1], kCircle);

    page->SlotDrawPloygn();
    EXPECT_EQ(window->editMode(), 2);
    EXPECT_FALSE(window->isHandDraw());
    // Four taps spaced beyond the double-tap time add four points; the polygon is not stored until
    // the button is pressed again.
    slowTaps({QPoint(1200, 200), QPoint(1600, 220), QPoint(1560, 600), QPoint(1240, 560)});
    page->SlotDrawPloygn();  // pressed again: the polygon is stored
    ASSERT_EQ(edit().roiCount[0], 3);
    EXPECT_EQ(edit().roiType[0][2], kPolygon);
    EXPECT_EQ(edit().polygons[0][2].count, 4);
    EXPECT_FALSE(edit().polygons[0][2].getHand());
    EXPECT_EQ(window->editMode(), 0);

    page->SlotDrawHand();
    EXPECT_EQ(window->editMode(), 2);
    EXPECT_TRUE(window->isHandDraw());
    // The freehand stroke moves x from 200 to 750 in steps of 50, while y cycles through 700, 800
    // and 900.
    press(QPoint(200, 700));
    for (int i = 0; i < 12; ++i)
        move(QPoint(200 + 50 * i, 700 + (i % 3) * 100));
    release(QPoint(750, 900));
    ASSERT_EQ(edit().roiCount[0], 4);
    EXPECT_TRUE(edit().polygons[0][3].getHand());

    // Drawing changed only the editing store.
    EXPECT_EQ(saved().roiCount[0], 0);
}

TEST_F(DrawToolsTest, CopyAndDeleteActOnTheTouchedRoi)
{
    // Leaves ROI 0 round (500, 500) and ROI 1 round (1100, 200) on the screen, with funcParam1
    // values of 20 and 21.
    ASSERT_NO_FATAL_FAILURE(editTwoRects());

    tap(QPoint(500, 500));
    ASSERT_EQ(cam->curRoi, 0);
    // Copy arms with edit mode 0; only isCopyArea marks it.
    page->SlotCopyArea();
    EXPECT_TRUE(window->isCopyArea());
    EXPECT_EQ(window->editMode(), 0);
    // The copy asks one question, answered yes; the tap then places the copy of ROI 0 centred at
    // (900, 800) as ROI 2.
    qntest::prompts().expectQuestion(true);
    tap(QPoint(900, 800));
    ASSERT_EQ(edit().roiCount[0], 3);
    EXPECT_EQ(edit().rects[0][2].rect.center(), QPoint(900, 800));
    EXPECT_FALSE(window->isCopyArea());

    // No selection: a message, nothing deleted.
    cam->DeselectROI();
    cam->prevRoi = -1;
    qntest::prompts().expectMessage();
    page->SlotDeleteROI();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), row(65));
    EXPECT_EQ(edit().roiCount[0], 3);

    // Declined: nothing deleted.
    tap(QPoint(1100, 200));
    // This tap selects ROI 1.
    ASSERT_EQ(cam->curRoi, 1);
    qntest::prompts().expectQuestion(false);
    page->SlotDeleteROI();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), row(66));
    EXPECT_EQ(edit().roiCount[0], 3);

    qntest::prompts().expectQuestion(true);
    page->SlotDeleteROI();
    ASSERT_EQ(edit().roiCount[0], 2);
    // After ROI 1 is removed, the copy of ROI 0 (funcParam1 20) moves from slot 2 down to slot 1.
    EXPECT_EQ(edit().funcParam1[0][1], 20);  // the copy moved down
    EXPECT_EQ(cam->curRoi, -1);
    // Deleting touches only the editing store; the saved store keeps its two taught ROIs.
    EXPECT_EQ(saved().roiCount[0], 2);
}

TEST_F(DrawToolsTest, DeleteAllClearsOnlyTheShownDetectionAndSavesItsIgnoreMaskAtOnce)
{
    // Detection 0 gets one ROI and detection 1 two.
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 20, 30, 5);
    teachRect(0, 1, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 20, 30, 5);
    teachRect(0, 1, QRect(QPoint(500, 100), QPoint(699, 299)), 0, 20, 30, 5);
    enterEditor();
    // Each detection's mask is kW x kH bytes, with the first 1000 set to 255, and is written to
    // its file through SaveIgnorePoint.
    for (int d = 0; d < 2; ++d) {
        cam->channel().ignoreMask[d].assign(size_t(kW * kH), 0);
        std::fill_n(cam->channel().ignoreMask[d].begin(), 1000, 255);
        cam->SaveIgnorePoint(d);
    }
    const QString before = storedRow(0);
    // Delete all works on the detection being edited, here detection 1.
    window->setEditDetect(1);

    qntest::prompts().expectQuestion(false);
    // Declined: neither the ROIs nor the marks change.
    page->SlotDeleteAllROI();
    EXPECT_EQ(edit().roiCount[1], 2);
    EXPECT_EQ(std::count(cam->channel().ignoreMask[1].begin(), cam->channel().ignoreMask[1].end(), 255), 1000);

    qntest::prompts().expectQuestion(true);
    page->SlotDeleteAllROI();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), row(67));
    EXPECT_EQ(edit().roiCount[1], 0);
    EXPECT_EQ(edit().roiCount[0], 1);
    // Only detection 1's marks are zeroed; detection 0 keeps its 1000 marked bytes.
    EXPECT_EQ(std::count(cam->channel().ignoreMask[1].begin(), cam->channel().ignoreMask[1].end(), 255), 0);
    EXPECT_EQ(std::count(cam->channel().ignoreMask[0].begin(), cam->channel().ignoreMask[0].end(), 255), 1000);

    // The ROIs are declined at the save, the cleared mask file stays.
    qntest::prompts().expectQuestion(false);
    // The save is declined, so the saved store and the stored row stay as they were, while the
    // mask file for detection 1 was already rewritten by the delete.
    EXPECT_FALSE(page->SlotSaveData());
    EXPECT_EQ(saved().roiCount[1], 2);
    EXPECT_EQ(storedRow(0), before);
    // cammer12 holds detection 1's marks and cammer11 detection 0's, as read back here.
    const QImage mask1(QStringLiteral("cammer12/ignorepoint.bmp"));
    const QImage mask0(QStringLiteral("cammer11/ignorepoint.bmp"));
    ASSERT_FALSE(mask1.isNull());
    ASSERT_FALSE(mask0.isNull());
    EXPECT_EQ(mask1.pixelIndex(0, 0), 0);
    EXPECT_EQ(mask0.pixelIndex(0, 0), 255);
}

// The ignore marks of deleted ROIs cannot be stored (a folder stands in the
// mask file's place): deleting one ROI or all of them says so and keeps the
// ROIs and the marks, as the next start would load them.
TEST_F(DrawToolsTest, DeletionsWhoseIgnoreMarksCannotBeStoredKeepTheRois)
{
    ASSERT_NO_FATAL_FAILURE(editTwoRects());
    // Marks covering the whole image, restored before each case so both buttons start alike.
    const std::vector<unsigned char> marks(size_t(kW * kH), 255);
    QFile::remove(QStringLiteral("cammer11/ignorepoint.bmp"));
    // A folder with a child at the mask file's path, so the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer11/ignorepoint.bmp/keep")));
    struct Case
    {
        const char* name;
        QAbstractButton* button;
        int question;
    };
    const Case cases[] = {
        {"delete the touched ROI", page->btnDeleteROI, 66},
        {"delete all ROIs", page->btnDeleteAllROI, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam->channel().ignoreMask[0] = marks;
        tap(QPoint(500, 500));
        ASSERT_EQ(cam->curRoi, 0);
        // One question answered yes, then one message box; shownTexts must hold exactly the
        // question row followed by the notice.
        qntest::prompts().expectQuestion(true);
        qntest::prompts().expectMessage();
        c.button->click();
        EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{row(c.question), lanStr(textrow::kIgnoreNotSaved)}));
        // Clears the recorded prompts, so the second case checks only its own.
        qntest::prompts().verifyAndReset();
        EXPECT_EQ(edit().roiCount[0], 2);
        // The in-memory marks are kept equal to those the next start would load.
        EXPECT_TRUE(cam->channel().ignoreMask[0] == marks) << "the marks stay";
        EXPECT_TRUE(QFileInfo(QStringLiteral("cammer11/ignorepoint.bmp/keep")).isDir());
    }
}

TEST_F(DrawToolsTest, DeleteAllWithoutLoadedMarksStillWritesAClearMaskFile)
{
    // An old marks file on disk, none loaded in the view.
    QImage old(kW, kH, QImage::Format_Indexed8);
    QVector<QRgb> grey;
    for (int i = 0; i < 256; ++i)
        grey << qRgb(i, i, i);
    old.setColorTable(grey);
    old.fill(255);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer11")));
    ASSERT_TRUE(old.save(QStringLiteral("cammer11/ignorepoint.bmp"), "BMP"));
    // No marks loaded, so delete all has nothing in memory to clear, yet the file must still be
    // rewritten.
    cam->channel().ignoreMask[0].clear();

    qntest::prompts().expectQuestion(true);
    page->SlotDeleteAllROI();
    const QImage now(QStringLiteral("cammer11/ignorepoint.bmp"));
    ASSERT_FALSE(now.isNull());
    // Index 0 at (10, 10) means the file was replaced with a cleared mask.
    EXPECT_EQ(now.pixelIndex(10, 10), 0);
}

TEST_F(DrawToolsTest, ToolsDoNothingOutsideTheTemplateOfASingleCamera)
{
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 20, 30, 5);
    enterEditor();
    // A selected ROI gives delete a target, so a delete that did act would show its question.
    cam->setCurRoi(0);
    const struct
    {
        int source;
        int camera;
    } rows[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {-1, 0}, {0, 2}, {0, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "source " << r.source << " camera " << r.camera);
        gSource = r.source;
        window->setCurCamera(r.camera);
        // Edit mode and copy are reset on each row, so a tool armed on one row cannot hide a
        // failure on the next.
        window->setEditMode(0);
        window->setIsCopyArea(false);
        page->SlotDrawRect();
        page->SlotDrawCircle();
        page->SlotDrawPloygn();
        page->SlotDrawHand();
        page->SlotCopyArea();
        page->SlotDeleteROI();  // no box may show: the script would fail
        page->SlotDeleteAllROI();
        EXPECT_EQ(window->editMode(), 0);
        EXPECT_FALSE(window->isCopyArea());
        EXPECT_FALSE(page->isDrawing());
        EXPECT_EQ(edit().roiCount[0], 1);
    }
    // No prompt was shown in any row.
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
}

// ---- Continuous modes ----

TEST_F(DrawToolsTest, ContinuousRectangleStaysArmedForSeveralShapesUntilPressedAgain)
{
    ASSERT_TRUE(buttonsBuilt());
    // With continuous drawing on, the rectangle tool keeps the page drawing and locks every other
    // mode button.
    live.isContinueDraw = 1;
    page->SlotDrawRect();
    EXPECT_TRUE(page->isDrawing());
    EXPECT_EQ(window->editMode(), 1);
    EXPECT_EQ(caption(page->btnDrawRect), tr("结束画四边形"));
    EXPECT_TRUE(page->btnDrawRect->isChecked());
    EXPECT_TRUE(page->btnDrawRect->isEnabled());
    for (ColorButton* b : {page->btnDrawCircle, page->btnDrawPolygon, page->btnDrawHand, page->btnCopyArea})
        EXPECT_FALSE(b->isEnabled());

    // Two drags give two rectangles while edit mode stays at 1.
    drag(QPoint(100, 100), QPoint(300, 200));
    drag(QPoint(500, 100), QPoint(700, 200));
    EXPECT_EQ(edit().roiCount[0], 2);
    EXPECT_EQ(window->editMode(), 1);

    // A second press ends the mode, restores the idle caption (row 49) and re-enables and unchecks
    // all five buttons.
    page->SlotDrawRect();
    EXPECT_FALSE(page->isDrawing());
    EXPECT_EQ(window->editMode(), 0);
    EXPECT_EQ(caption(page->btnDrawRect), row(49));
    for (ColorButton* b : modeButtons()) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->isChecked());
    }
}

TEST_F(DrawToolsTest, ContinuousPolygonStoresEachPolygonAndEndsWhenPressedWithoutPoints)
{
    ASSERT_TRUE(buttonsBuilt());
    live.isContinueDraw = 1;
    page->SlotDrawPloygn();
    // Row 33 is the caption while the mode waits for a first point.
    EXPECT_EQ(caption(page->btnDrawPolygon), row(33));
    EXPECT_TRUE(page->isDrawing());

    slowTaps({QPoint(200, 200), QPoint(600, 220), QPoint(560, 600)});
    // The view told the page when the first point was placed.
    EXPECT_EQ(caption(page->btnDrawPolygon), row(670));
    // Pressing with three points stores the polygon and keeps the mode running.
    page->SlotDrawPloygn();
    ASSERT_EQ(edit().roiCount[0], 1);
    EXPECT_EQ(window->editMode(), 2);
    EXPECT_TRUE(page->isDrawing());
    EXPECT_EQ(caption(page->btnDrawPolygon), row(33));

    slowTaps({QPoint(1200, 200), QPoint(1600, 220), QPoint(1560, 600), QPoint(1240, 560)});
    page->SlotDrawPloygn();
    ASSERT_EQ(edit().roiCount[0], 2);
    EXPECT_EQ(edit().polygons[0][1].count, 4);

    // Pressing with no points placed ends the mode and restores caption row 53.
    page->SlotDrawPloygn();  // no points: the mode ends
    EXPECT_EQ(edit().roiCount[0], 2);
    EXPECT_EQ(window->editMode(), 0);
    EXPECT_FALSE(page->isDrawing());
    EXPECT_EQ(caption(page->btnDrawPolygon), row(53));

    // Freehand pressed while the polygon mode runs switches to freehand.
    page->SlotDrawPloygn();
    page->SlotDrawHand();
    EXPECT_EQ(window->editMode(), 2);
    EXPECT_TRUE(window->isHandDraw());
    EXPECT_EQ(caption(page->btnDrawHand), tr("结束手势区域"));
    // The polygon button returns to its idle caption and is disabled while freehand runs.
    EXPECT_EQ(caption(page->btnDrawPolygon), row(53));
    EXPECT_TRUE(page->btnDrawHand->isChecked());
    EXPECT_FALSE(page->btnDrawPolygon->isEnabled());
    page->SlotDrawHand();
    EXPECT_EQ(window->editMode(), 0);
    EXPECT_FALSE(window->isHandDraw());
    // Row 104 is the idle freehand caption.
    EXPECT_EQ(caption(page->btnDrawHand), row(104));
}

TEST_F(DrawToolsTest, ContinuousCopyTogglesWithItsCaption)
{
    ASSERT_TRUE(buttonsBuilt());
    live.isContinueCopy = 1;
    page->SlotCopyArea();
    EXPECT_TRUE(window->isCopyArea());
    EXPECT_EQ(caption(page->btnCopyArea), tr("结束区域复制"));
    EXPECT_TRUE(page->btnCopyArea->isChecked());
    EXPECT_FALSE(page->btnDrawRect->isEnabled());
    // The second press with continuous copy ends the copy and brings back caption row 9.
    page->SlotCopyArea();
    EXPECT_FALSE(window->isCopyArea());
    EXPECT_EQ(caption(page->btnCopyArea), row(9));
    EXPECT_TRUE(page->btnDrawRect->isEnabled());

    // Without the continuous copy every press arms one copy.
    live.isContinueCopy = 0;
    page->SlotCopyArea();
    // Both presses arm copy; without the flag a second press does not end it, and the button is
    // not checkable.
    page->SlotCopyArea();
    EXPECT_TRUE(window->isCopyArea());
    EXPECT_FALSE(page->btnCopyArea->isCheckable());
}

TEST_F(DrawToolsTest, CheckableCheckedAndEnabledFollowTheParametersAndTheRunningMode)
{
    ASSERT_TRUE(buttonsBuilt());
    // Buttons: R rectangle, C circle, P polygon, H freehand, Y copy.
    // enabled / checked list the buttons in that state.
    const struct
    {
        int draw;
        int copy;
        int mode;
        bool hand;
        bool copying;
        const char* enabled;
        const char* checked;
    } rows[] = {
        {0, 0, 1, false, true, "RCPHY", ""},
        {1, 0, 0, false, false, "RCPHY", ""},
        {1, 0, 1, false, false, "R", "R"},
        {1, 0, 4, false, false, "C", "C"},
        {1, 0, 2, false, false, "P", "P"},
        {1, 0, 2, true, false, "H", "H"},
        {1, 1, 0, false, true, "Y", "Y"},
        {0, 1, 0, false, true, "Y", "Y"},
        {0, 1, 0, false, false, "RCPHY", ""},
        {0, 1, 1, false, false, "RCPHY", ""},  // single-shot drawing leaves all usable
        {1, 1, 4, false, false, "C", "C"},
    };
    const QString names = QStringLiteral("RCPHY");
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "draw " << r.draw << " copy " << r.copy << " mode " << r.mode << " hand "
                                        << r.hand << " copying " << r.copying);
        live.isContinueDraw = r.draw;
        live.isContinueCopy = r.copy;
        window->setEditMode(r.mode);
        window->setIsHandDraw(r.hand);
        window->setIsCopyArea(r.copying);
        page->setCheckable();
        const QVector<ColorButton*> b = modeButtons();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(names.at(i).toLatin1());
            // The four drawing buttons are checkable only under continuous drawing, and copy only
            // under continuous copy.
            EXPECT_EQ(b[i]->isCheckable(), i < 4 ? r.draw != 0 : r.copy != 0);
            EXPECT_EQ(b[i]->isEnabled(), QString::fromLatin1(r.enabled).contains(names.at(i)));
            EXPECT_EQ(b[i]->isChecked(), QString::fromLatin1(r.checked).contains(names.at(i)));
        }
    }
}

TEST_F(DrawToolsTest, ArmedCaptionsFitTheirButtonsInEveryLanguage)
{
    ASSERT_TRUE(buttonsBuilt());
    // Both continuous flags are on, so each arm toggles and its armed caption stays shown.
    live.isContinueDraw = 1;
    live.isContinueCopy = 1;
    const struct
    {
        const char* name;
        // Pointers to the slot that arms a mode and to the member holding its button, so one loop
        // covers all four modes.
        void (DrawROIWidget::*arm)();
        ColorButton* DrawROIWidget::*button;
        const char* caption;
    } modes[] = {
        {"rect", &DrawROIWidget::SlotDrawRect, &DrawROIWidget::btnDrawRect, "结束画四边形"},
        {"circle", &DrawROIWidget::SlotDrawCircle, &DrawROIWidget::btnDrawCircle, "结束画圆形"},
        {"hand", &DrawROIWidget::SlotDrawHand, &DrawROIWidget::btnDrawHand, "结束手势区域"},
        {"copy", &DrawROIWidget::SlotCopyArea, &DrawROIWidget::btnCopyArea, "结束区域复制"},
    };
    for (int lan = 0; lan < kLanguages; ++lan) {
        setLanguage(lan);
        // The page reads its captions when it is built, as the station's is
        // built in its language.
        delete page;
        // A new page per language, since captions are read when the page is built; it is installed
        // as the editor instance and shown so that visibility and fit can be checked.
        page = new DrawROIWidget(window.get());
        RoiEditorApi::install(page);
        page->show();
        page->SlotChangePage();
        for (const auto& m : modes) {
            SCOPED_TRACE(testing::Message() << "language " << lan << " " << m.name);
            // std::invoke, not `->*`: GCC 12's sanitizer build checks the object of a
            // fixture member's `->*` call against a value it sets only for virtual functions.
            std::invoke(m.arm, page);
            ColorButton* button = page->*m.button;
            ASSERT_TRUE(button->isVisible());
            EXPECT_EQ(caption(button), tr(m.caption));
            // In language 0 the caption is the source text, so the translation and fit checks are
            // made only for the other languages.
            if (lan != 0) {
                EXPECT_NE(caption(button), flat(QString::fromUtf8(m.caption)));  // translated
            EXPECT_EQ(textFitFailures(page), "");
            }
            // Every text on the page must have glyphs in the current font.
            EXPECT_TRUE(textsWithoutGlyphs(page).isEmpty()) << textsWithoutGlyphs(page).join('\n').toStdString();
            if (m.button == &DrawROIWidget::btnDrawHand)
                render(page, QStringLiteral("drawroiwidget_tools_armed_hand"));
            // A second call on the armed mode ends it, so the next mode starts from idle.
            std::invoke(m.arm, page);  // ends the mode
        }
    }
    // Language 0 is restored for the cases that follow.
    setLanguage(0);
}

// ---- Saving ----

TEST_F(DrawToolsTest, FinishYesSavesTheRowAndWritesOneSetRecordPerChangedRoi)
{
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 10, 30, 5);
    teachRect(0, 0, QRect(QPoint(500, 100), QPoint(699, 299)), 0, 20, 30, 5);
    gSource = -1;
    // Reset(false) must set gSource back from -1 to 0 and copy both taught ROIs into the editing
    // store.
    page->Reset(false);  // entering copies the saved stores for editing
    ASSERT_EQ(gSource, 0);
    ASSERT_EQ(edit().roiCount[0], 2);
    cam->raise();
    // With no differences SlotSaveData returns false and asks no question.
    ASSERT_TRUE(page->SlotSaveData() == false);  // nothing differs: no question

    // ROI 2: sensitivity 20 -> 35 by the parameter, not moved.
    edit().funcParam1[0][1] = 35;
    // ROI 3 drawn by touch with the tool.
    page->SlotDrawRect();
    drag(QPoint(900, 500), QPoint(1100, 700));
    ASSERT_EQ(edit().roiCount[0], 3);
    // The drawn ROI's parameter values come from the tool, so the expected record text is built
    // from them.
    const int p1 = edit().funcParam1[0][2], p2 = edit().funcParam2[0][2], p3 = edit().funcParam3[0][2];
    ASSERT_EQ(edit().funcIndex[0][2], 0);

    qntest::prompts().expectQuestion(true);
    EXPECT_TRUE(page->SlotSaveData());
    // The only prompt is the save question, row 72.
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{row(72)});

    // After a yes, the saved store equals the editing store and the stored row reads back equal
    // too.
    EXPECT_TRUE(saved() == edit());
    EXPECT_TRUE(storedRowEquals(0, edit()));
    // Two set records: ROI 2's sensitivity changed from 20 to 35, and ROI 3 added. In the added
    // text the placeholders take funcParam1, then funcParam3, then funcParam2.
    const QStringList remarks = recordRemarks(QStringLiteral("set"), 2);
    EXPECT_EQ(remarks, (QStringList{
                           QStringLiteral("1号相机成品检测修改了矩形区域2，功能是缺陷检测，灵敏度从20改为35"),
                           QStringLiteral("1号相机成品检测增加了矩形区域3，功能是缺陷检测，灵敏度为%1，过滤尺寸为%2，报警面积为%3")
                               .arg(p1)
                               .arg(p3)
                               .arg(p2),
                       }));
    // Both records are copies of one operation record.
    const QStringList rows = setRecordsWithUuid();
    ASSERT_EQ(rows.size(), 2);
    // Both records carry the same uuid, that of one operation.
    EXPECT_EQ(rows[0].section('|', 0, 0), rows[1].section('|', 0, 0));

    // A second save asks nothing.
    EXPECT_FALSE(page->SlotSaveData());
}

TEST_F(DrawToolsTest, RecordTextsOfAddedDeletedMovedAndChangedRois)
{
    // Captured by reference in a lambda below; it outlives the loop that calls it.
    const QVector<QPoint> triangle{QPoint(1200, 200), QPoint(1600, 220), QPoint(1560, 600)};
    const struct Case
    {
        const char* name;
        int mode;
        int camera;
        int detect;
        std::function<void(DrawToolsTest&, int, int)> teach;
        std::function<void(DrawToolsTest&, int, int)> change;
        QStringList expected;
    } cases[] = {
        {"added spot circle, mode 3, second detection", 3, 1, 1,
         [](DrawToolsTest& t, int c, int d) {
             t.teachRect(c, d, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 1, 2, 3);
             t.teachRect(c, d, QRect(QPoint(400, 100), QPoint(599, 299)), 0, 1, 2, 3);
         },
         [](DrawToolsTest& t, int c, int d) {
             CammerSingleton& e = t.edit(c);
             e.circles[d][2] = Circle();
             e.circles[d][2].rect = QRect(QPoint(800, 400), QPoint(999, 599));
             e.circles[d][2].UpdateAll();
             e.roiType[d][2] = kCircle;
             e.funcIndex[d][2] = 1;
             e.funcParam1[d][2] = 50;
             e.funcParam2[d][2] = 900;
             // (200 << 8) | 10 = 51210; the record reads 10 and 200 from its two low bytes.
             e.funcParam3[d][2] = (200 << 8) | 10;  // minimum 10 in byte 0, maximum 200 in byte 1
             e.roiCount[d] = 3;
             t.refreshShape(c, d, 2);
         },
         {QStringLiteral("2号相机二次检测增加了圆形区域3，功能是斑点检测，最小灰度为10，最大灰度为200，最小面积为50，最大面积为900")}},
        {"deleted the last of three", 0, 0, 0,
         [](DrawToolsTest& t, int c, int d) {
             t.teachRect(c, d, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 1, 2, 3);
             t.teachRect(c, d, QRect(QPoint(400, 100), QPoint(599, 299)), 0, 1, 2, 3);
             t.teachRect(c, d, QRect(QPoint(700, 100), QPoint(899, 299)), 3, 1, 2, 3);
         },
         [](DrawToolsTest& t, int c, int d) { t.edit(c).roiCount[d] = 2; },
         {QStringLiteral("1号相机成品检测删除了矩形区域3，功能是目标定位")}},
        {"moved polygon", 0, 0, 1,
         [&triangle](DrawToolsTest& t, int c, int d) { t.teachPolygon(c, d, triangle, 0); },
         [](DrawToolsTest& t, int c, int d) {
             // Every point moves 50 screen pixels to the right; refreshShape then updates the
             // image geometry.
             RePolygon& p = t.edit(c).polygons[d][0];
             for (int i = 0; i < p.count; ++i)
                 p.points[i] += QPoint(50, 0);
             t.refreshShape(c, d, 0);
         },
         {QStringLiteral("1号相机模腔检测修改了多边形区域1，功能是缺陷检测，检测位置被修改")}},
        {"spot grey bounds as the store keeps them", 0, 0, 0,
         [](DrawToolsTest& t, int c, int d) {
             t.teachRect(c, d, QRect(QPoint(100, 100), QPoint(299, 299)), 1, 50, 900, (200 << 8) | 10);
         },
         [](DrawToolsTest& t, int c, int d) { t.edit(c).funcParam3[d][0] = (180 << 8) | 30; },
         {QStringLiteral("1号相机成品检测修改了矩形区域1，功能是斑点检测，最小灰度从10改为30最大灰度从200改为180")}},
        {"function changed with its values", 1, 0, 2,
         [](DrawToolsTest& t, int c, int d) {
             t.teachRect(c, d, QRect(QPoint(100, 100), QPoint(299, 299)), 1, 50, 900, 3);
         },
         [](DrawToolsTest& t, int c, int d) {
             // Both the function and funcParam2 change, and the record reports the two together.
             t.edit(c).funcIndex[d][0] = 0;
             t.edit(c).funcParam2[d][0] = 60;
         },
         {QStringLiteral("1号相机右成品检测修改了矩形区域1，功能从斑点检测改为缺陷检测，面积从900改为60")}},
        {"spot to ignore area, not moved: no record", 0, 0, 0,
         [](DrawToolsTest& t, int c, int d) {
             t.teachRect(c, d, QRect(QPoint(100, 100), QPoint(299, 299)), 1, 50, 900, 3);
         },
         [](DrawToolsTest& t, int c, int d) { t.edit(c).funcIndex[d][0] = 2; },
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // sysFun is set per case, with gDNum 4 for modes 1 and 2 and 2 otherwise; these affect how
        // the records name the camera and detection.
        live.sysFun = k.mode;
        gDNum = k.mode == 1 || k.mode == 2 ? 4 : 2;
        // Every view's saved count is zeroed and copied into editing, so no case sees ROIs left
        // over from the one before.
        for (CammerWidget* v : views) {
            std::fill(std::begin(v->channel().pSingleton->roiCount), std::end(v->channel().pSingleton->roiCount), 0);
            *v->channel().pSingletonBak = *v->channel().pSingleton;
        }
        k.teach(*this, k.camera, k.detect);
        enterEditor();
        k.change(*this, k.camera, k.detect);
        // Set records that existed before this case's save.
        const int before = recordRemarks(QStringLiteral("set")).size();

        qntest::prompts().expectQuestion(true);
        EXPECT_TRUE(page->SlotSaveData());
        EXPECT_TRUE(saved(k.camera) == edit(k.camera));
        EXPECT_TRUE(storedRowEquals(k.camera, edit(k.camera)));
        // A marker record closes each case, so its records are all written.
        ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("set"));
        // Asks for before + expected + 1 rows, so it waits for the end marker, after which all of
        // this case's records have been written.
        const QStringList remarks = recordRemarks(QStringLiteral("set"), before + k.expected.size() + 1);
        EXPECT_EQ(remarks.mid(before), k.expected + QStringList{QStringLiteral("end")});
    }
}

// A store that cannot be saved: the operator is told, the log says so and
// no "set" record claims the change; the edit holds until the next start.
TEST_F(DrawToolsTest, FailedStoreSaveIsShownAndLoggedWithoutARecord)
{
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 10, 30, 5);
    // The ROI is first written to PARAM.db, so the later save has a row to replace.
    ASSERT_TRUE(saved().SaveDatatoDB());
    enterEditor();
    edit().funcParam1[0][0] = 35;
    // The table vanished under the open connection.
    sqlite(paramDb(), QStringLiteral("DROP TABLE cameraparam;"));
    const int before = recordRemarks(QStringLiteral("set")).size();

    qntest::LogCapture log;
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    EXPECT_TRUE(page->SlotSaveData());
    // After the yes comes a second box with row 721, telling the operator that storing failed.
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(72), lanStr(721)}));
    EXPECT_GE(log.count(QtWarningMsg, "ROI edits not stored"), 1) << log.dump();
    // The saved store in memory holds the edit even though the database write failed.
    EXPECT_EQ(saved().funcParam1[0][0], 35) << "the edit holds in memory";

    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("set"));
    // Only the end marker follows the earlier records, so the failed save wrote no set record.
    EXPECT_EQ(recordRemarks(QStringLiteral("set"), before + 1).mid(before), QStringList{QStringLiteral("end")});
}

TEST_F(DrawToolsTest, FinishNoLeavesParamDbAndStillRetrainsMarkedCameras)
{
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 10, 30, 5);
    ASSERT_TRUE(saved().SaveDatatoDB());
    enterEditor();
    const QString before = storedRow(0);
    ASSERT_FALSE(before.isEmpty());
    // Camera 2's recogniser must exist for the retraining to be observed.
    ASSERT_NE(view(1)->pRecong, nullptr);

    edit().funcParam1[0][0] = 99;
    page->needRetrain[1] = true;  // a template action on camera 2
    // Emptying validMask on both cameras makes retraining visible: only a retrained camera gets it
    // filled again.
    view(0)->pRecong->validMask[0].release();
    view(1)->pRecong->validMask[0].release();

    qntest::prompts().expectQuestion(false);
    // No leaves the row and the saved store unchanged, yet the camera marked in needRetrain is
    // still retrained and its flag cleared.
    EXPECT_FALSE(page->SlotSaveData());
    EXPECT_EQ(storedRow(0), before);
    EXPECT_EQ(saved().funcParam1[0][0], 10);
    EXPECT_EQ(edit().funcParam1[0][0], 99);  // edits kept until the next entry
    EXPECT_FALSE(page->needRetrain[1]);
    EXPECT_FALSE(view(1)->pRecong->validMask[0].empty());  // retrained
    EXPECT_TRUE(view(0)->pRecong->validMask[0].empty());   // not marked
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("set"));
    // Asking for exactly one set record finds only the end marker, so No wrote no record.
    EXPECT_EQ(recordRemarks(QStringLiteral("set"), 1), QStringList{QStringLiteral("end")});

    // Nothing differs: no question, marked cameras still retrained.
    enterEditor();
    page->needRetrain[0] = true;
    EXPECT_FALSE(page->SlotSaveData());
    EXPECT_FALSE(view(0)->pRecong->validMask[0].empty());
    EXPECT_FALSE(page->needRetrain[0]);
}

TEST_F(DrawToolsTest, RecordsOfASaveDuringAnAlarmKeepTheAlarmsUuid)
{
    teachRect(0, 0, QRect(QPoint(100, 100), QPoint(299, 299)), 0, 10, 30, 5);
    enterEditor();
    ParameterManager* m = ParameterManager::instance;
    // Creates the alarm's operation record, whose uuid the save made during the alarm must reuse.
    m->createNewRecordInfo(QStringLiteral("alarm"), QStringLiteral("operate"));
    const QString alarmUuid = m->recordInfo.uuid;

    // While alarm state 2 is set, the save keeps the current recordInfo uuid.
    window->setAlarmState(2);
    edit().funcParam1[0][0] = 11;
    qntest::prompts().expectQuestion(true);
    EXPECT_TRUE(page->SlotSaveData());
    EXPECT_EQ(m->recordInfo.uuid, alarmUuid);

    // Outside an alarm a save starts an operation of its own.
    window->setAlarmState(0);
    edit().funcParam1[0][0] = 12;
    qntest::prompts().expectQuestion(true);
    EXPECT_TRUE(page->SlotSaveData());

    // Waits until both set records are written before reading their uuids.
    recordRemarks(QStringLiteral("set"), 2);
    const QStringList rows = setRecordsWithUuid();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].section('|', 0, 0), alarmUuid);
    // The save made outside the alarm gets a new uuid.
    EXPECT_NE(rows[1].section('|', 0, 0), alarmUuid);
}

}  // namespace
