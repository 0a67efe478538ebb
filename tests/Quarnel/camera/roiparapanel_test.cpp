// The ROI parameter panel of the camera view: packing of every function's
// parameters, the preview, the function button, the thermal limits, the
// placement and the rendered panel in every language, with texts that fit.
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cstdint>

#include "artifacts.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "colorbutton.h"
#include "fakeroieditor.h"
#include "kittextfit.h"
#include "globals.h"
#include "maininit.h"
#include "roiparapanel.h"
#include "slider.h"
#include "stationlanguage.h"
#include "testsupport.h"
#include "viewtestsupport.h"

namespace {

using camtest::simCamera;

// Camera type handed to configure for the thermal cases.
// ThermalCheckGivesTheRowOfTheFirstBrokenLimit asserts that a view made with it reports
// thermalCamera, while a view of type 0 answers -1 for every thermal row.
constexpr int kThermalType = 2;

// Fixture for the panel tests. It builds one simulated camera view and writes ROIs straight into
// the view's working store pSingletonBak. It then finishes their display-to-image scaling and
// masks, and selects them so ShowHideROIPara rebuilds the panel. Tests then drive the panel's
// sliders, buttons and slots and read the stored fields back through param. Every helper takes a
// detection d and returns or uses a slot r into the store's per-detection arrays.
class RoiPanelTest : public camtest::ViewTest
{
protected:
    // Restores the shared globals each test depends on. Detection 0 becomes the edited one, and
    // the defect slider ranges become 0 to 100 and 0 to 1000. The defaults 30, 40 and 3 are the
    // numbers the defect rows of the packing table expect in their untouched fields. They are also
    // the numbers GetFuncInitParam writes for function 12.
    void SetUp() override
    {
        camtest::ViewTest::SetUp();
        // With gSource 1 the copy button is hidden, as
        // CopyButtonIsShownByModeAndNamesThePairedDetection checks, so every test starts from 0.
        gSource = 0;
        window->setEditDetect(0);
        // DefectRoiWithoutShowAllIsOneSliderAndTheButtonRow expects the sensitivity slider's
        // maximum to be 100, the value set here.
        live.defectSensitivityMin = 0;
        live.defectSensitivityMax = 100;
        live.defectAreaMin = 0;
        live.defectAreaMax = 1000;
        live.defectSensitivity = 30;
        live.defectArea = 40;
        live.defect_minWH = 3;
    }

    // A grey camera of the screen's size, so display and image pixels agree.
    CammerWidget* makeScreenView(int type = 0)
    {
        // One grey 1920 by 1080 camera with colour off. The type argument chooses the camera kind,
        // kThermalType giving a thermal view. makeView finds the view by the serial given here.
        configure(QJsonArray{simCamera(QStringLiteral("SIMPANEL01"),
                                       {{"color", false}, {"fps", 0}, {"width", 1920}, {"height", 1080}})},
                  type);
        CammerWidget* view = makeView(QStringLiteral("SIMPANEL01"));
        // A missing view, a closed camera or an absent panel records a failure and returns null,
        // so each caller's ASSERT_NE ends the test there instead of dereferencing.
        if (!view || !view->cameraOpened || !view->roiParaPanel) {
            ADD_FAILURE() << "no view with a panel";
            return nullptr;
        }
        // Pinned to the screen origin and size so placement expectations, such as a panel top of
        // 1080 - 204 - 70, are measured in the same pixels as the ROI rectangles.
        view->setGeometry(0, 0, 1920, 1080);
        return view;
    }

    // Does for slot r of detection d what an edit in the view finishes with. The shape of the
    // stored type takes the channel's full scale factors, recomputes its image rectangle from its
    // display coordinates and hands a new mask to roiMaskBak. Rectangles and circles have their
    // own branches, and the default branch treats every other type as a polygon.
    static void finishShape(CammerWidget* view, int d, int r)
    {
        CammerSingleton& store = *view->channel().pSingletonBak;
        switch (store.roiType[d][r]) {
        case CammerSingleton::kRoiRect:
            store.rects[d][r].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store.rects[d][r].setImageRect();
            view->channel().roiMaskBak[d][r] = store.rects[d][r].UpdateMask();
            break;
        case CammerSingleton::kRoiCircle:
            store.circles[d][r].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store.circles[d][r].setImageRect();
            view->channel().roiMaskBak[d][r] = store.circles[d][r].UpdateMask();
            break;
        default:
            store.polygons[d][r].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
            store.polygons[d][r].setImageRect();
            view->channel().roiMaskBak[d][r] = store.polygons[d][r].UpdateMask();
            break;
        }
    }

    // Appends an ROI of detection d to the working store with the function's
    // initial parameters; returns its slot.
    static int addRoi(CammerWidget* view, int d, int kind, int func)
    {
        CammerSingleton& store = *view->channel().pSingletonBak;
        // The post-increment hands back the old count as the new slot, so ROIs fill slots 0, 1, 2
        // in order. Tests set roiCount[d] back to 0 to reuse slot 0.
        const int r = store.roiCount[d]++;
        store.roiType[d][r] = kind;
        store.funcIndex[d][r] = func;
        // Fills P0 to P3 with the function's starting values, for example 80, 500, 12800 and 0 for
        // function 1, as the packing table's untouched fields show.
        CammerWidget::GetFuncInitParam(func, store.funcParam1[d][r], store.funcParam2[d][r], store.funcParam3[d][r],
                                       store.funcParam4[d][r]);
        return r;
    }
    static int addRect(CammerWidget* view, int d, const QRect& display, int func)
    {
        const int r = addRoi(view, d, CammerSingleton::kRoiRect, func);
        // Display coordinates. finishShape derives the image rectangle and the mask from them.
        view->channel().pSingletonBak->rects[d][r].rect = display;
        finishShape(view, d, r);
        return r;
    }
    static int addCircle(CammerWidget* view, int d, int cx, int cy, int radius, int func)
    {
        const int r = addRoi(view, d, CammerSingleton::kRoiCircle, func);
        Circle& circle = view->channel().pSingletonBak->circles[d][r];
        // The circle is given by its bounding square of side 2 * radius around (cx, cy), so (800,
        // 500, 100) gives QRect(700, 400, 200, 200). UpdateAll is called before finishShape so the
        // circle's other fields follow that square.
        circle.rect = QRect(cx - radius, cy - radius, 2 * radius, 2 * radius);
        circle.UpdateAll();
        finishShape(view, d, r);
        return r;
    }
    static int addPolygon(CammerWidget* view, int d, const QVector<QPoint>& points, int func)
    {
        const int r = addRoi(view, d, CammerSingleton::kRoiPolygon, func);
        // The const argument is copied so data() yields a non-const point array for RePolygon.
        QVector<QPoint> copy = points;
        view->channel().pSingletonBak->polygons[d][r] = RePolygon(copy.size(), copy.data());
        finishShape(view, d, r);
        return r;
    }
    // Zigzag points 40 pixels apart from x = 300, on y = 400 for even indices and y = 300 for odd
    // ones. polygonOf(3) is (300,400), (340,300), (380,400), and 12 points end at x = 740. The
    // thermal and fit tests vary only the vertex count.
    static QVector<QPoint> polygonOf(int count)
    {
        QVector<QPoint> points;
        for (int i = 0; i < count; ++i)
            points << QPoint(300 + 40 * i, i % 2 ? 300 : 400);
        return points;
    }

    // Makes r the current ROI and rebuilds the panel for it. curObject is set back to 0 first so
    // the object button starts at the first corner, radius or vertex instead of keeping a previous
    // ROI's choice.
    static void select(CammerWidget* view, int r)
    {
        view->setCurRoi(r);
        view->curObject = 0;
        view->ShowHideROIPara();
    }

    static RoiParaPanel& panel(CammerWidget* view) { return *view->roiParaPanel; }
    // Maps the slider letters A to D of PackingCase onto indices 0 to 3: sensitivity, area,
    // minimum size and reserve.
    static Slider* slider(CammerWidget* view, int k)
    {
        RoiParaPanel& p = panel(view);
        Slider* sliders[] = {p.sliderSensitivity, p.sliderArea, p.sliderMinWH, p.sliderReserve};
        return sliders[k];
    }
    // Reads field Pk (k from 0 to 3) of slot r straight from the working store. Expectations
    // therefore see what was written, not what the slider shows.
    static int param(CammerWidget* view, int d, int r, int k)
    {
        const CammerSingleton& s = *view->channel().pSingletonBak;
        const int* params[] = {&s.funcParam1[d][r], &s.funcParam2[d][r], &s.funcParam3[d][r], &s.funcParam4[d][r]};
        return *params[k];
    }
    // Turns a packed unsigned expectation into the signed int the store holds, so values with bit
    // 31 set compare equal. For example, 0xFF9Cu << 16 | 120u is 4288413816 unsigned and -6553480
    // once stored.
    static int bits(std::uint32_t value) { return static_cast<std::int32_t>(value); }

    // Clears the twelve function switches listed here, so a test can turn on just the ones whose
    // functions the function button and newROIFunc should reach.
    void allSwitchesOff()
    {
        live.isUseTempMatch = live.isUseThreshold = live.isUseIngore = live.isUseFindShape = 0;
        live.isUseBlackArea = live.isUseWhiteArea = live.isUseSURF = live.isUseWhiteNumber = 0;
        live.isUseBlackNumber = live.isUseColorSpot = live.isUseAiDiff = live.isUseTemperature = 0;
    }
};

// ---- Packing ----

struct PackingCase
{
    // Label for SCOPED_TRACE, so a failing row names itself.
    const char* name;
    // Function index given to addRect, whose defaults fill P0 to P3 before the slider moves.
    int func;
    int slider;       // 0 A, 1 B, 2 C, 3 D
    // When true, the page button is clicked first so the slider edits its second-page field, for
    // example the grey high byte instead of the low one.
    bool secondPage;
    // Value given to setValue. Negative values exercise the signed 16-bit fields.
    int value;
    int expected[4];  // P0 to P3 afterwards
    int shown;        // the value the slider shows afterwards
};

// Each row starts from a fresh slot 0 holding only the function's defaults, moves one slider and
// checks all four stored fields. A row therefore also shows that the other fields, and the other
// half of a packed field, stay as they were. For "spot grey high in byte1", P2 starts at 12800,
// which is 50 in byte1 and 0 in byte0. Writing 60 into byte1 gives 60 * 256 = 15360, while "spot
// grey low" adds 30 to byte0 for 12830.
TEST_F(RoiPanelTest, SlidersPackEveryFunctionsParametersIntoTheirFields)
{
    live.isShowAll = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);

    // Packed defaults read as hi16 << 16 | lo16: 6553601 is 100 << 16 | 1, 131073 is 2 << 16 | 1,
    // 131152 is 2 << 16 | 80, 1310840 is 20 << 16 | 120 and 65536000 is 1000 << 16 | 0. The colour
    // area maximum row needs bits because 40000 << 16 passes 2^31, yet the slider still shows
    // 40000.
    const PackingCase cases[] = {
        {"defect sensitivity", 0, 0, false, 45, {45, 40, 3, 0}, 45},
        {"defect alarm area", 0, 1, false, 700, {30, 700, 3, 0}, 700},
        {"defect filter size", 0, 2, false, 9, {30, 40, 9, 0}, 9},
        {"spot minimum area", 1, 0, false, 1234, {1234, 500, 12800, 0}, 1234},
        {"spot maximum area", 1, 1, false, 999999, {80, 999999, 12800, 0}, 999999},
        {"spot grey low in byte0", 1, 2, false, 30, {80, 500, 12830, 0}, 30},
        {"spot grey high in byte1", 1, 2, true, 60, {80, 500, 15360, 0}, 60},
        {"black area grey limit", 4, 0, false, 77, {77, 0, 1000, 0}, 77},
        {"black area minimum area", 4, 1, false, 4000, {50, 4000, 1000, 0}, 4000},
        {"white area grey limit", 5, 0, false, 12, {12, 0, 1000, 0}, 12},
        {"similarity minimum score", 6, 0, false, 55, {55, 0, 0, 0}, 55},
        {"white count grey limit", 7, 0, false, 200, {200, 6553601, 1, 0}, 200},
        {"white count minimum in lo16", 7, 1, false, 3, {128, bits(100u << 16 | 3u), 1, 0}, 3},
        {"white count opening radius", 7, 2, false, 5, {128, 6553601, 5, 0}, 5},
        {"black count maximum in hi16", 8, 1, true, 42, {128, bits(42u << 16 | 1u), 1, 0}, 42},
        {"colour red minimum", 9, 0, false, 10, {bits(100u << 16 | 10u), 6553601, 6553601, 65536000}, 10},
        {"colour red maximum", 9, 0, true, 250, {bits(250u << 16 | 1u), 6553601, 6553601, 65536000}, 250},
        {"colour green minimum", 9, 1, false, 20, {6553601, bits(100u << 16 | 20u), 6553601, 65536000}, 20},
        {"colour blue maximum", 9, 2, true, 200, {6553601, 6553601, bits(200u << 16 | 1u), 65536000}, 200},
        {"colour area minimum", 9, 3, false, 250, {6553601, 6553601, 6553601, bits(1000u << 16 | 250u)}, 250},
        {"colour area maximum above 32767", 9, 3, true, 40000, {6553601, 6553601, 6553601, bits(40000u << 16)}, 40000},
        {"AI similarity", 10, 0, false, 90, {90, 100, 131073, 0}, 90},
        {"AI alarm area", 10, 1, false, 3000, {75, 3000, 131073, 0}, 3000},
        {"AI layer in lo16", 10, 2, false, 3, {75, 100, bits(2u << 16 | 3u), 0}, 3},
        {"AI divisor in hi16", 10, 2, true, 8, {75, 100, bits(8u << 16 | 1u), 0}, 8},
        {"temperature low limit negative", 11, 0, false, -40, {bits(2u << 16 | 65496u), 1310840, 90, 0}, -40},
        {"temperature high limit", 11, 1, false, 600, {131152, bits(20u << 16 | 600u), 90, 0}, 600},
        {"temperature emissivity", 11, 2, false, 95, {131152, 1310840, 95, 0}, 95},
        {"temperature type in hi16", 11, 0, true, 3, {bits(3u << 16 | 80u), 1310840, 90, 0}, 3},
        {"reflected temperature negative", 11, 1, true, -100, {131152, bits(0xFF9Cu << 16 | 120u), 90, 0}, -100},
        {"temperature offset negative", 11, 2, true, -7, {131152, 1310840, bits(0xFFF9u << 16 | 90u), 0}, -7},
    };

    for (const PackingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the count back to 0 lets addRect reuse slot 0, so no row sees the parameters
        // left by the row before.
        view->channel().pSingletonBak->roiCount[0] = 0;
        const int r = addRect(view, 0, QRect(400, 400, 200, 100), c.func);
        select(view, r);
        if (c.secondPage)
            panel(view).btnChangeParaShow->click();
        // Rows alternate between pages, so this also checks that selecting a new ROI leaves the
        // second page. The assertion stops the loop before a slider is set on the wrong field.
        ASSERT_EQ(panel(view).paraPage, c.secondPage);
        slider(view, c.slider)->setValue(c.value);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(param(view, 0, r, k), c.expected[k]) << "P" << k;
        // The shown value is read back through the same field, for example 3 from the lo16 of 100
        // << 16 | 3, and -40 sign-extended from 65496.
        EXPECT_EQ(slider(view, c.slider)->value(), c.shown);
        // The stored value reads back the same after a refresh on that page.
        view->ShowHideROIPara();
        if (c.secondPage)
            panel(view).btnChangeParaShow->click();
        // Passes only if the read side of the packing matches the write side for that field.
        EXPECT_EQ(slider(view, c.slider)->value(), c.shown);
    }
}

// write replaces only the chosen field and read extracts it. 131152 is 2 << 16 | 80. Writing -40
// into the signed low half stores 65536 - 40 = 65496 there, giving 2 * 65536 + 65496 = 196568 with
// the high 2 untouched. The signed read gives -40 back and the unsigned one 65496.
TEST_F(RoiPanelTest, PackingHelpersKeepTheOtherHalfAndSignExtend)
{
    EXPECT_EQ(roiparam::write(131152, ParamField::SLo16, -40), 196568);
    EXPECT_EQ(roiparam::read(196568, ParamField::SLo16), -40);
    EXPECT_EQ(roiparam::read(196568, ParamField::Lo16), 65496);
    EXPECT_EQ(roiparam::read(196568, ParamField::Hi16), 2);
    // 1310840 is 20 << 16 | 120. -100 goes into the high half as 0xFF9C, so the signed read
    // returns -100, the unsigned read 65436, and the low 120 is kept.
    const int reflected = roiparam::write(1310840, ParamField::SHi16, -100);
    EXPECT_EQ(roiparam::read(reflected, ParamField::SHi16), -100);
    EXPECT_EQ(roiparam::read(reflected, ParamField::Lo16), 120);
    EXPECT_EQ(roiparam::read(reflected, ParamField::Hi16), 0xFF9C);
    // Bytes take only the low 8 bits of the value and keep the rest.
    EXPECT_EQ(roiparam::write(0x12345678, ParamField::Byte1, 0x1FF), 0x1234FF78);
    EXPECT_EQ(roiparam::write(0x12345678, ParamField::Byte0, 0), 0x12345600);
    // Byte1 is bits 8 to 15, which is 0x56 in 0x12345678.
    EXPECT_EQ(roiparam::read(0x12345678, ParamField::Byte1), 0x56);
}

// Function 1 keeps both grey limits in P2: byte0 on page one and byte1 on page two. The default
// 12800 is 0x3200, so slider C shows 0 first and 50 after the page turns. Its caption swaps
// between lanStr(10) and lanStr(11) each time.
TEST_F(RoiPanelTest, NewSpotRoiShowsItsGreyLimitsOnTwoPages)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(400, 400, 200, 100), 1);
    select(view, r);
    EXPECT_EQ(panel(view).sliderMinWH->value(), 0);
    EXPECT_EQ(panel(view).sliderMinWH->objectName(), lanStr(10));
    panel(view).btnChangeParaShow->click();
    EXPECT_EQ(panel(view).sliderMinWH->value(), 50);
    EXPECT_EQ(panel(view).sliderMinWH->objectName(), lanStr(11));
    // Nothing changed by turning the page.
    EXPECT_EQ(param(view, 0, r, 2), 12800);
    panel(view).btnChangeParaShow->click();
    EXPECT_FALSE(panel(view).paraPage);
    EXPECT_EQ(panel(view).sliderMinWH->objectName(), lanStr(10));
}

// P0 of function 11 packs the type in hi16 and the low limit in lo16, so 80 alone means type 0.
// Turning the page shows type 1 and writes it back without any slider moving: P0 becomes 1 << 16 |
// 80 = 65616. The caption changes to lanStr(679).
TEST_F(RoiPanelTest, TemperatureTypeZeroIsStoredAsOneWhenThePageTurns)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(400, 400, 200, 100), 11);
    view->channel().pSingletonBak->funcParam1[0][r] = 80;  // type 0 in hi16
    select(view, r);
    panel(view).btnChangeParaShow->click();
    EXPECT_EQ(panel(view).sliderSensitivity->value(), 1);
    EXPECT_EQ(panel(view).sliderSensitivity->objectName(), lanStr(679));
    EXPECT_EQ(param(view, 0, r, 0), bits(1u << 16 | 80u));
    // The reflected temperature and offset kept their stored values.
    EXPECT_EQ(param(view, 0, r, 1), 1310840);
    EXPECT_EQ(param(view, 0, r, 2), 90);
}

// Functions 4 and 5 use only sliders A and B and have no second page. B writes P1 (4000 in the
// packing table), so P2 keeps its default 1000 when B moves to 77.
TEST_F(RoiPanelTest, AreaRoisShowNoSliderForTheirMaximumArea)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    for (int func : {4, 5}) {
        SCOPED_TRACE(func);
        view->channel().pSingletonBak->roiCount[0] = 0;
        const int r = addRect(view, 0, QRect(400, 400, 200, 100), func);
        select(view, r);
        EXPECT_TRUE(panel(view).sliderSensitivity->isVisibleTo(view));
        EXPECT_TRUE(panel(view).sliderArea->isVisibleTo(view));
        EXPECT_FALSE(panel(view).sliderMinWH->isVisibleTo(view));
        EXPECT_FALSE(panel(view).sliderReserve->isVisibleTo(view));
        EXPECT_FALSE(panel(view).btnChangeParaShow->isVisibleTo(view));
        panel(view).sliderArea->setValue(77);
        EXPECT_EQ(param(view, 0, r, 2), 1000);
    }
}

// ---- Preview ----

TEST_F(RoiPanelTest, SliderMovesPreviewTheRoiThroughRunTest)
{
    // Detection 0 is marked as used and minSpot set before the view is built, so the trained view
    // can run a preview for slot 0.
    live.detectUsed[0] = 1;
    live.minSpot = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    // Trains detection 0 on the view's image. Per the following comment, the template is the white
    // middle half.
    view->pRecong->VarTrain(0);
    // The default template: white middle half (columns 480-1440, rows 270-810) on black.
    const int r = addRect(view, 0, QRect(0, 0, 960, 540), 5);
    select(view, r);
    // Selecting alone runs no preview; only a slider change does.
    EXPECT_FALSE(view->channel().previewShown);

    // With grey limit 128, function 5 counts only the white pixels. The count lands in roiValue,
    // and the matching pixels are set to 255 in the channel's mono buffer.
    panel(view).sliderSensitivity->setValue(128);
    EXPECT_TRUE(view->channel().previewShown);
    EXPECT_EQ(view->channel().roiValue[0][r], 480 * 270);
    const cv::Mat overlay(view->channel().imageHeight, view->channel().imageWidth, CV_8UC1, view->channel().monoBuffer.data());
    EXPECT_EQ(cv::countNonZero(overlay), 480 * 270);
    // at takes (row, column). Row 300, column 500 lies in the white overlap, while (100, 100) is
    // black.
    EXPECT_EQ(overlay.at<unsigned char>(300, 500), 255);
    EXPECT_EQ(overlay.at<unsigned char>(100, 100), 0);

    // A lower limit takes the black part too.
    panel(view).sliderSensitivity->setValue(0);
    // With limit 0 every pixel of the 960 by 540 rectangle counts: 518400.
    EXPECT_EQ(view->channel().roiValue[0][r], 960 * 540);

    // A refresh clears the preview flag; the colour-spot area slider runs no preview.
    view->channel().pSingletonBak->roiCount[0] = 0;
    const int colour = addRect(view, 0, QRect(0, 0, 960, 540), 9);
    select(view, colour);
    EXPECT_FALSE(view->channel().previewShown);
    // A marker value. If it survives the slider move, no preview rewrote roiValue.
    view->channel().roiValue[0][colour] = -5;
    panel(view).sliderReserve->setValue(300);
    EXPECT_FALSE(view->channel().previewShown);
    EXPECT_EQ(view->channel().roiValue[0][colour], -5);
    // Slider D of function 9 writes the area minimum into lo16 of P3, leaving the default maximum
    // 1000 in hi16.
    EXPECT_EQ(param(view, 0, colour, 3), bits(1000u << 16 | 300u));
}

// ---- Function button ----

TEST_F(RoiPanelTest, FunctionButtonCyclesThroughTheSwitchesThatAreOn)
{
    // With switches for functions 1, 6 and 9 on and the ROI at 6, each click takes the next higher
    // function whose switch is on, wrapping past the end: 9, then 1, then 6. Each change also
    // resets P0 to P3 to the new function's defaults, so the 33 put in P0 is gone. It also renames
    // the button and returns to page one.
    allSwitchesOff();
    live.isUseThreshold = 1;
    live.isUseSURF = 1;
    live.isUseColorSpot = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(400, 400, 200, 100), 6);
    view->channel().pSingletonBak->funcParam1[0][r] = 33;
    select(view, r);
    ASSERT_TRUE(panel(view).btnChangeFunc->isVisibleTo(view));

    for (int expected : {9, 1, 6}) {
        SCOPED_TRACE(expected);
        panel(view).btnChangeFunc->click();
        ASSERT_EQ(view->channel().pSingletonBak->funcIndex[0][r], expected);
        int p[4] = {};
        CammerWidget::GetFuncInitParam(expected, p[0], p[1], p[2], p[3]);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(param(view, 0, r, k), p[k]);
        EXPECT_EQ(panel(view).btnChangeFunc->text(), CammerSingleton::GetFuncNameFromIndex(expected));
        EXPECT_FALSE(panel(view).paraPage);
    }
}

// The only switched-on function is the one the ROI already has. The search comes round to it and
// still rewrites the parameters, so 7 and 99 become the defaults 80 and 12800.
TEST_F(RoiPanelTest, FunctionButtonWithOneSwitchResetsTheParameters)
{
    allSwitchesOff();
    live.isUseThreshold = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(400, 400, 200, 100), 1);
    view->channel().pSingletonBak->funcParam1[0][r] = 7;
    view->channel().pSingletonBak->funcParam3[0][r] = 99;
    select(view, r);
    panel(view).btnChangeFunc->click();
    EXPECT_EQ(view->channel().pSingletonBak->funcIndex[0][r], 1);
    EXPECT_EQ(param(view, 0, r, 0), 80);
    EXPECT_EQ(param(view, 0, r, 2), 12800);
}

// With no switch on, the search finds nothing and leaves function 5 and its four fields as they
// were. The slot is therefore called directly, since its button is hidden.
TEST_F(RoiPanelTest, FunctionSearchEndsWithNoSwitchOnAndKeepsTheFunction)
{
    allSwitchesOff();
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(400, 400, 200, 100), 5);
    view->channel().pSingletonBak->funcParam1[0][r] = 17;
    view->channel().pSingletonBak->funcParam2[0][r] = 18;
    view->channel().pSingletonBak->funcParam3[0][r] = 19;
    view->channel().pSingletonBak->funcParam4[0][r] = 20;
    select(view, r);
    // With no switch on the function cannot be chosen on the panel at all.
    EXPECT_FALSE(panel(view).btnChangeFunc->isVisibleTo(view));
    EXPECT_FALSE(panel(view).labelFunc->isVisibleTo(view));

    panel(view).SlotChangeFunc();
    EXPECT_EQ(view->channel().pSingletonBak->funcIndex[0][r], 5);
    EXPECT_EQ(param(view, 0, r, 0), 17);
    EXPECT_EQ(param(view, 0, r, 1), 18);
    EXPECT_EQ(param(view, 0, r, 2), 19);
    EXPECT_EQ(param(view, 0, r, 3), 20);
    EXPECT_EQ(panel(view).btnChangeFunc->text(), CammerSingleton::GetFuncNameFromIndex(5));

    // An unknown function number starts the search at 0.
    live.isUseBlackArea = 1;
    // With only the black-area switch on, the search from 0 ends at function 4.
    view->channel().pSingletonBak->funcIndex[0][r] = 15;
    panel(view).SlotChangeFunc();
    EXPECT_EQ(view->channel().pSingletonBak->funcIndex[0][r], 4);
}

// newROIFunc gives 0 with only the ignore switch on, and 7 once the white-count and temperature
// switches are added. As soon as detection 0 holds an ROI, here with function 11, it follows that
// ROI instead.
TEST_F(RoiPanelTest, NewRoiFunctionFollowsTheLastRoiOrTheFirstSwitch)
{
    allSwitchesOff();
    live.isUseIngore = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->newROIFunc(), 0);
    live.isUseTemperature = 1;
    live.isUseWhiteNumber = 1;
    EXPECT_EQ(view->newROIFunc(), 7);
    addRect(view, 0, QRect(400, 400, 200, 100), 11);
    EXPECT_EQ(view->newROIFunc(), 11);

    int p[4] = {1, 2, 3, 4};
    // For function 12 the call returns false, yet it still writes 30, 40 and 3 into the first
    // three fields and leaves the fourth at its 4.
    EXPECT_FALSE(CammerWidget::GetFuncInitParam(12, p[0], p[1], p[2], p[3]));
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 40);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 4);
}

// ---- Thermal cameras ----

struct ThermalCase
{
    // Label for SCOPED_TRACE.
    const char* name;
    // Detection the ROI belongs to.
    int detect;
    // Slot the ROI takes. In the function-button test the slots before it are filled with spot
    // rectangles.
    int slot;
    int kind;
    // Vertex count for polygons, 0 otherwise.
    int points;
    // lanStr row of the expected refusal text, or -1 when the ROI is accepted.
    int row;
};

// Detection 4, slot 10, a circle and an 11-point polygon each break one limit and have their own
// message rows, 680 to 683. A 10-point polygon at detection 3, slot 9 and a rectangle at detection
// 1, slot 2 pass.
const ThermalCase kThermalCases[] = {
    {"detection 4", 4, 0, CammerSingleton::kRoiRect, 0, 680},
    {"slot 10", 0, 10, CammerSingleton::kRoiRect, 0, 681},
    {"circle", 0, 0, CammerSingleton::kRoiCircle, 0, 682},
    {"polygon of 11 points", 0, 0, CammerSingleton::kRoiPolygon, 11, 683},
    {"polygon of 10 points in the last place", 3, 9, CammerSingleton::kRoiPolygon, 10, -1},
    {"rectangle", 1, 2, CammerSingleton::kRoiRect, 0, -1},
};

// checkThermalTempRoi returns the row of the first limit it finds broken. With only slot and shape
// broken, as in the second extra call, it names the slot (681) before the shape. A view that is
// not thermal returns -1 for every row.
TEST_F(RoiPanelTest, ThermalCheckGivesTheRowOfTheFirstBrokenLimit)
{
    CammerWidget* thermal = makeScreenView(kThermalType);
    ASSERT_NE(thermal, nullptr);
    ASSERT_TRUE(thermal->thermalCamera);
    for (const ThermalCase& c : kThermalCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thermal->checkThermalTempRoi(c.detect, c.slot, c.kind, c.points), c.row);
    }
    // Several broken limits: the detection is named first.
    EXPECT_EQ(thermal->checkThermalTempRoi(5, 12, CammerSingleton::kRoiCircle, 0), 680);
    EXPECT_EQ(thermal->checkThermalTempRoi(0, 12, CammerSingleton::kRoiCircle, 0), 681);
    delete thermal;

    CammerWidget* plain = makeScreenView(0);
    ASSERT_NE(plain, nullptr);
    for (const ThermalCase& c : kThermalCases)
        EXPECT_EQ(plain->checkThermalTempRoi(c.detect, c.slot, c.kind, c.points), -1) << c.name;
}

// The ROI starts as a spot ROI with the switches for functions 1 and 11 on, so one click aims at
// temperature. When the limit check fails, the view shows lanStr(row) and goes on searching,
// wrapping back to 1. Otherwise it lands on 11 with no message. Each case makes a fresh view so
// earlier slots and detections do not carry over.
TEST_F(RoiPanelTest, ThermalCameraRefusesTemperatureOnTheFunctionButton)
{
    allSwitchesOff();
    live.isUseThreshold = 1;
    live.isUseTemperature = 1;
    for (const ThermalCase& c : kThermalCases) {
        SCOPED_TRACE(c.name);
        CammerWidget* view = makeScreenView(kThermalType);
        ASSERT_NE(view, nullptr);
        // The ROIs go into the edited detection, whose current ROI the function button acts on.
        // Filler squares of 15 pixels, 20 apart along y = 10, keep the earlier slots apart from
        // the tested ROI.
        window->setEditDetect(c.detect);
        // Slots before the tested one are spot ROIs.
        for (int i = 0; i < c.slot; ++i)
            addRect(view, c.detect, QRect(10 + 20 * i, 10, 15, 15), 1);
        int r = -1;
        if (c.kind == CammerSingleton::kRoiCircle)
            r = addCircle(view, c.detect, 600, 600, 100, 1);
        else if (c.kind == CammerSingleton::kRoiPolygon)
            r = addPolygon(view, c.detect, polygonOf(c.points), 1);
        else
            r = addRect(view, c.detect, QRect(400, 400, 200, 100), 1);
        ASSERT_EQ(r, c.slot);
        select(view, r);
        // The fake prompt is told to expect the message before the click that shows it.
        // verifyAndReset then checks and clears that expectation for the next case.
        if (c.row >= 0)
            qntest::prompts().expectMessage();
        panel(view).btnChangeFunc->click();
        if (c.row >= 0) {
            EXPECT_EQ(qntest::prompts().shownTexts().value(0), lanStr(c.row));
            // The search goes on past temperature: back to the spot function.
            EXPECT_EQ(view->channel().pSingletonBak->funcIndex[c.detect][r], 1);
        } else {
            EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
            EXPECT_EQ(view->channel().pSingletonBak->funcIndex[c.detect][r], 11);
        }
        qntest::prompts().verifyAndReset();
        delete view;
    }
}

// Copying goes from the edited detection to the detection getCopyParamIndex pairs it with for the
// current sysFun. In the first row, source 3 in mode 3 pairs with 4, hence the detection message
// 680. The target first holds one spot rectangle. Each refused copy must show exactly one message
// and leave the target as it was: one ROI with function 1.
TEST_F(RoiPanelTest, ThermalCameraRefusesCopyingTemperatureRoisToAPlaceItCannotHold)
{
    // Eight detections, so a pair up to detection 4 exists. isUse0 makes the copy button
    // available, as the copy-button test shows.
    gDNum = 8;
    live.isUse0 = 1;
    struct CopyCase
    {
        const char* name;
        int sysFun;
        int detect;  // source; the paired detection follows from the mode
        int slot;
        int kind;
        int points;
        int row;
    };
    const CopyCase cases[] = {
        {"paired detection 4", 3, 3, 0, CammerSingleton::kRoiRect, 0, 680},
        {"slot 10", 0, 0, 10, CammerSingleton::kRoiRect, 0, 681},
        {"circle", 0, 0, 0, CammerSingleton::kRoiCircle, 0, 682},
        {"polygon of 11 points", 0, 1, 0, CammerSingleton::kRoiPolygon, 11, 683},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        live.sysFun = c.sysFun;
        CammerWidget* view = makeScreenView(kThermalType);
        ASSERT_NE(view, nullptr);
        window->setEditDetect(c.detect);
        int paired = 0;
        // paired is an out argument that receives the target detection of the copy.
        view->channel().pSingletonBak->getCopyParamIndex(c.detect, paired);
        // After the refused copy the target must still hold only this ROI.
        addRect(view, paired, QRect(20, 20, 100, 100), 1);  // what the target holds now
        for (int i = 0; i < c.slot; ++i)
            addRect(view, c.detect, QRect(10 + 20 * i, 10, 15, 15), 1);
        if (c.kind == CammerSingleton::kRoiCircle)
            addCircle(view, c.detect, 600, 600, 100, 11);
        else if (c.kind == CammerSingleton::kRoiPolygon)
            addPolygon(view, c.detect, polygonOf(c.points), 11);
        else
            addRect(view, c.detect, QRect(400, 400, 200, 100), 11);

        qntest::prompts().expectMessage();
        panel(view).SlotSyncROI();
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(c.row)});
        EXPECT_EQ(view->channel().pSingletonBak->roiCount[paired], 1);
        EXPECT_EQ(view->channel().pSingletonBak->funcIndex[paired][0], 1);
        qntest::prompts().verifyAndReset();
        delete view;
    }

    // A camera that is not thermal copies after the question.
    live.sysFun = 0;
    CammerWidget* plain = makeScreenView(0);
    ASSERT_NE(plain, nullptr);
    window->setEditDetect(0);
    addCircle(plain, 0, 600, 600, 100, 11);
    // The question is answered yes. The circle arrives in detection 1, the pair of detection 0 in
    // mode 0, keeping function 11.
    qntest::prompts().expectQuestion(true);
    panel(plain).SlotSyncROI();
    EXPECT_EQ(plain->channel().pSingletonBak->roiCount[1], 1);
    EXPECT_EQ(plain->channel().pSingletonBak->funcIndex[1][0], 11);
}

// ---- Parameter sync, copy button, output group ----

TEST_F(RoiPanelTest, SyncParamAddsTheChangeSinceSelectionToRoisOfTheSameFunction)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int first = addRect(view, 0, QRect(100, 100, 200, 100), 1);
    const int second = addRect(view, 0, QRect(600, 100, 200, 100), 1);
    const int other = addRect(view, 0, QRect(1000, 100, 200, 100), 4);
    view->channel().pSingletonBak->funcParam1[0][second] = 100;
    select(view, first);
    panel(view).sliderSensitivity->setValue(90);
    panel(view).btnSyncParam->click();
    EXPECT_EQ(param(view, 0, second, 0), 110);
    EXPECT_EQ(param(view, 0, other, 0), 50);
    panel(view).btnSyncParam->click();
    EXPECT_EQ(param(view, 0, second, 0), 110);
}

// The copy button is shown only while isUse0 is on and gSource is 0, and the panel is refreshed
// after each change to apply that. updateSyncROIText(0) ends the button text with a newline and
// the paired detection's description from getCopyParamDescri.
TEST_F(RoiPanelTest, CopyButtonIsShownByModeAndNamesThePairedDetection)
{
    live.sysFun = 0;
    live.isUse0 = 0;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    view->ShowHideROIPara();
    EXPECT_FALSE(panel(view).btnSyncROI->isVisibleTo(view));
    live.isUse0 = 1;
    view->ShowHideROIPara();
    EXPECT_TRUE(panel(view).btnSyncROI->isVisibleTo(view));
    gSource = 1;
    view->ShowHideROIPara();
    EXPECT_FALSE(panel(view).btnSyncROI->isVisibleTo(view));
    gSource = 0;

    view->updateSyncROIText(0);
    QString name;
    QString paired;
    // Detection 0 and its pair 1 in mode 0. The second name returned is the one the button text
    // must end with.
    view->channel().pSingletonBak->getCopyParamDescri(0, 1, name, paired);
    EXPECT_FALSE(paired.isEmpty());
    EXPECT_TRUE(panel(view).btnSyncROI->text().endsWith(QLatin1Char('\n') + paired));

    // Declined: nothing copied.
    addRect(view, 0, QRect(100, 100, 200, 100), 4);
    // The question is answered no, so detection 1 stays empty.
    qntest::prompts().expectQuestion(false);
    panel(view).btnSyncROI->click();
    EXPECT_EQ(view->channel().pSingletonBak->roiCount[1], 0);
}

// comboOutN is shown only when isNG0Pulse is on and detection 0 is edited. Index 2 shows N3 and
// stores 2 in roiOutput. roiOutput is indexed by slot alone, and the first ROI of detection 0 is
// slot 0. Calling SlotOutN(3) while detection 1 is edited therefore leaves that 2 in place.
TEST_F(RoiPanelTest, OutputGroupComboOnlyForDetectionZeroWithNgPulse)
{
    live.isNG0Pulse = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(100, 100, 200, 100), 1);
    addRect(view, 1, QRect(100, 100, 200, 100), 1);
    select(view, r);
    ASSERT_TRUE(panel(view).comboOutN->isVisibleTo(view));
    panel(view).comboOutN->setCurrentIndex(2);
    EXPECT_EQ(panel(view).comboOutN->currentText(), QStringLiteral("N3"));
    EXPECT_EQ(view->channel().pSingletonBak->roiOutput[r], 2);

    window->setEditDetect(1);
    select(view, 0);
    EXPECT_FALSE(panel(view).comboOutN->isVisibleTo(view));
    panel(view).SlotOutN(3);
    EXPECT_EQ(view->channel().pSingletonBak->roiOutput[0], 2);

    live.isNG0Pulse = 0;
    window->setEditDetect(0);
    select(view, r);
    EXPECT_FALSE(panel(view).comboOutN->isVisibleTo(view));
}

// ---- Object and steps ----

TEST_F(RoiPanelTest, CircleObjectsCycleAndStepRadiiAndCentre)
{
    // The object button cycles the outer radius (lanStr(26)), the inner radius (lanStr(28)) and
    // the centre (lanStr(27)). On the radii the step buttons read +10, +1, -1, -10. On the centre
    // they read Y -1, X -1, Y +1, X +1, which is why btnSub10 moves x by +1 and btnAdd10 moves y
    // by -1. Each step rebuilds the mask, so its width follows imageRect.
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addCircle(view, 0, 800, 500, 100, 1);
    Circle& circle = view->channel().pSingletonBak->circles[0][r];
    select(view, r);
    RoiParaPanel& p = panel(view);
    const QStringList radiusTexts{"+10", "+1", "-1", "-10"};
    const QStringList pointTexts{"Y -1", "X -1", "Y +1", "X +1"};
    const auto stepTexts = [&] {
        return QStringList{p.btnAdd10->text(), p.btnAdd1->text(), p.btnSub1->text(), p.btnSub10->text()};
    };
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(26));
    EXPECT_EQ(stepTexts(), radiusTexts);

    const int radius = circle.radius;
    p.btnAdd10->click();
    EXPECT_EQ(circle.radius, radius + 10);
    p.btnSub1->click();
    EXPECT_EQ(circle.radius, radius + 9);
    EXPECT_EQ(view->channel().roiMaskBak[0][r].cols, circle.imageRect.width());

    p.btnChangeObject->click();
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(28));
    EXPECT_EQ(stepTexts(), radiusTexts);
    p.btnAdd10->click();
    p.btnAdd1->click();
    // 10 + 1 from an inner radius of 0.
    EXPECT_EQ(circle.innerRadius, 11);

    p.btnChangeObject->click();
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(27));
    EXPECT_EQ(stepTexts(), pointTexts);
    const QPoint centre(circle.cx, circle.cy);
    p.btnSub10->click();  // x + 1
    p.btnAdd10->click();  // y - 1
    EXPECT_EQ(QPoint(circle.cx, circle.cy), centre + QPoint(1, -1));

    p.btnChangeObject->click();
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(26));
}

// The object button names vertex n as lanStr(31) with n counted from 1, through all five vertices
// and back to 1. curObject 2 is the third vertex. There btnAdd1 moves x by -1 and btnSub1 moves y
// by +1. The image point moves with the display point because the screen-sized camera keeps both
// in the same pixels.
TEST_F(RoiPanelTest, PolygonObjectNamesEveryVertexAndStepsIt)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addPolygon(view, 0, polygonOf(5), 1);
    select(view, r);
    RoiParaPanel& p = panel(view);
    for (int vertex : {1, 2, 3, 4, 5}) {
        EXPECT_EQ(p.btnChangeObject->text(), lanStr(31).arg(vertex));
        p.btnChangeObject->click();
    }
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(31).arg(1));
    view->curObject = 2;
    const QPoint before = view->channel().pSingletonBak->polygons[0][r].points[2];
    p.btnAdd1->click();   // x - 1
    p.btnSub1->click();   // y + 1
    EXPECT_EQ(QPoint(view->channel().pSingletonBak->polygons[0][r].points[2]), before + QPoint(-1, 1));
    EXPECT_EQ(QPoint(view->channel().pSingletonBak->polygons[0][r].imagePoints[2]), before + QPoint(-1, 1));
}

// The rectangle from (500, 500) to (501, 600) is two columns wide. The first btnSub10 moves its
// left side to 501. The second would put it at 502, past the right side, so the sides swap and the
// rectangle covers columns 501 to 502, with imageRect and the mask following.
TEST_F(RoiPanelTest, RectangleCornerSteppedPastTheOtherSideSwapsThem)
{
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(QPoint(500, 500), QPoint(501, 600)), 1);
    select(view, r);
    RoiParaPanel& p = panel(view);
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(30));
    p.btnSub10->click();  // left side x + 1: onto the right side
    p.btnSub10->click();  // and past it: the sides swap
    const QRect rect = view->channel().pSingletonBak->rects[0][r].rect;
    EXPECT_EQ(rect.left(), 501);
    EXPECT_EQ(rect.right(), 502);
    EXPECT_EQ(view->channel().pSingletonBak->rects[0][r].imageRect, rect);
    EXPECT_EQ(view->channel().roiMaskBak[0][r].cols, 2);

    // The top-left corner is clamped into the drawable area.
    view->channel().pSingletonBak->rects[0][r].rect = QRect(QPoint(3, 3), QPoint(100, 100));
    // At 3 the step is refused and the left side stays at 3.
    p.btnAdd1->click();  // x - 1
    EXPECT_EQ(view->channel().pSingletonBak->rects[0][r].rect.left(), 3);
    // The next object is the other corner, named lanStr(29).
    p.btnChangeObject->click();
    EXPECT_EQ(p.btnChangeObject->text(), lanStr(29));
}

// ---- Visibility and placement ----

TEST_F(RoiPanelTest, DefectRoiWithoutShowAllIsOneSliderAndTheButtonRow)
{
    // Without isShowAll a defect ROI gets only slider A, whose maximum is the 100 set in SetUp. It
    // spans x 400 to 1384 and rows 178 to 222. The button row below it runs from 228 to 272, with
    // btnChangeFunc at x 483 to 602.
    live.isShowAll = 0;
    live.isUseThreshold = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    // Image top at 300: the panel goes above it, 300 - 102 - 20.
    const int r = addRect(view, 0, QRect(600, 300, 400, 200), 0);
    select(view, r);
    RoiParaPanel& p = panel(view);
    EXPECT_TRUE(p.sliderSensitivity->isVisibleTo(view));
    EXPECT_FALSE(p.sliderArea->isVisibleTo(view));
    EXPECT_FALSE(p.sliderMinWH->isVisibleTo(view));
    EXPECT_FALSE(p.sliderReserve->isVisibleTo(view));
    EXPECT_FALSE(p.btnChangeParaShow->isVisibleTo(view));
    EXPECT_EQ(p.sliderSensitivity->geometry(), QRect(QPoint(400, 178), QPoint(1384, 222)));
    EXPECT_EQ(p.btnChangeFunc->geometry(), QRect(QPoint(483, 228), QPoint(602, 272)));
    EXPECT_EQ(p.sliderSensitivity->objectName(), lanStr(23));
    EXPECT_EQ(p.sliderSensitivity->maximum(), 100);
}

// The panel top depends on where the ROI leaves room. A rectangle at 300 puts it above: 300 - 204
// - 20 = 76. Rows 100 to 199 put it below: 200 + 20 = 220. A rectangle filling the height gives
// 120. A polygon with a gap gives 900 - 224 = 676. One reaching 1050 with no gap gives 1080 - 204
// - 70 = 806.
TEST_F(RoiPanelTest, PanelTopFollowsTheRoiShape)
{
    live.isShowAll = 1;  // defect ROIs: three sliders, L = 204, M = 224
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const auto top = [&] { return panel(view).sliderSensitivity->geometry().top(); };

    struct Case
    {
        const char* name;
        int kind;
        QRect rect;            // rectangle
        QVector<QPoint> poly;  // polygon
        int expected;
    };
    const Case cases[] = {
        {"room above", CammerSingleton::kRoiRect, QRect(600, 300, 100, 100), {}, 300 - 204 - 20},
        {"room below", CammerSingleton::kRoiRect, QRect(600, 100, 100, 100), {}, 200 + 20},
        {"fills the height", CammerSingleton::kRoiRect, QRect(600, 100, 100, 970), {}, 120},
        {"polygon gap", CammerSingleton::kRoiPolygon, {}, {{500, 100}, {600, 150}, {700, 900}, {500, 1000}}, 900 - 224},
        {"polygon without gap", CammerSingleton::kRoiPolygon, {}, {{500, 100}, {600, 300}, {700, 500}, {800, 700}, {600, 900}, {500, 1050}}, 1080 - 204 - 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->channel().pSingletonBak->roiCount[0] = 0;
        const int r = c.kind == CammerSingleton::kRoiRect ? addRect(view, 0, c.rect, 0) : addPolygon(view, 0, c.poly, 0);
        select(view, r);
        EXPECT_EQ(top(), c.expected);
        // B and C follow 50 pixels apart, then the button row.
        EXPECT_EQ(panel(view).sliderArea->geometry().top(), c.expected + 50);
        EXPECT_EQ(panel(view).sliderMinWH->geometry().top(), c.expected + 100);
        EXPECT_EQ(panel(view).btnNextROI->geometry().top(), c.expected + 150);
    }

    // A circle that leaves no room above or below: inside it when it is big enough.
    view->channel().pSingletonBak->roiCount[0] = 0;
    // Centred at (900, 540) with radius 500, the circle covers rows 40 to 1040. The panel then
    // sits inside it at cy - 224 = 316.
    const int r = addCircle(view, 0, 900, 540, 500, 0);
    select(view, r);
    const Circle& big = view->channel().pSingletonBak->circles[0][r];
    EXPECT_EQ(top(), big.cy - 224);
}

// The fine-move toggle btnMove shows the five move buttons. btnMoveT moves the rectangle up one
// pixel, and btnMoveAll sets moveMode 1, which hides the sliders. With moveMode 1, or while the
// editor reports drawing, the parameter controls stay hidden but btnMoveAll or btnMove stay.
// Deselecting with setCurRoi(-1) unchecks the toggle and sets moveMode and curObject back to 0.
TEST_F(RoiPanelTest, MoveModesAndDrawingHideTheParameterControls)
{
    qntest::FakeRoiEditor editor;
    live.isUseThreshold = 1;
    CammerWidget* view = makeScreenView();
    ASSERT_NE(view, nullptr);
    const int r = addRect(view, 0, QRect(600, 300, 200, 100), 1);
    select(view, r);
    RoiParaPanel& p = panel(view);
    EXPECT_TRUE(p.btnChangeFunc->isVisibleTo(view));
    EXPECT_TRUE(p.btnMove->isVisibleTo(view));
    // The caption switches between two translated texts with the toggle's checked state.
    EXPECT_EQ(p.btnMove->text(), QCoreApplication::translate("RoiParaPanel", "微调"));
    EXPECT_FALSE(p.btnMoveT->isVisibleTo(view));

    p.btnMove->click();
    EXPECT_TRUE(p.btnMove->isChecked());
    EXPECT_EQ(p.btnMove->text(), QCoreApplication::translate("RoiParaPanel", "隐藏"));
    for (QWidget* w : {static_cast<QWidget*>(p.btnMoveT), static_cast<QWidget*>(p.btnMoveB),
                       static_cast<QWidget*>(p.btnMoveL), static_cast<QWidget*>(p.btnMoveR),
                       static_cast<QWidget*>(p.btnMoveAll)})
        EXPECT_TRUE(w->isVisibleTo(view));
    // The move buttons drive the view's own move slots.
    const QRect before = view->channel().pSingletonBak->rects[0][r].rect;
    p.btnMoveT->click();
    EXPECT_EQ(view->channel().pSingletonBak->rects[0][r].rect, before.translated(0, -1));
    p.btnMoveAll->click();
    EXPECT_EQ(view->moveMode, 1);
    EXPECT_FALSE(p.sliderSensitivity->isVisibleTo(view));

    view->moveMode = 1;
    view->ShowHideROIPara();
    EXPECT_FALSE(p.sliderSensitivity->isVisibleTo(view));
    EXPECT_FALSE(p.btnNextROI->isVisibleTo(view));
    EXPECT_TRUE(p.btnMoveAll->isVisibleTo(view));

    view->moveMode = 0;
    editor.setIsDrawing(true);
    view->ShowHideROIPara();
    EXPECT_FALSE(p.sliderSensitivity->isVisibleTo(view));
    EXPECT_FALSE(p.btnChangeFunc->isVisibleTo(view));
    EXPECT_TRUE(p.btnMove->isVisibleTo(view));
    editor.setIsDrawing(false);

    // Deselecting hides everything and resets the move state.
    view->moveMode = 2;
    view->curObject = 1;
    view->setCurRoi(-1);
    view->ShowHideROIPara();
    EXPECT_FALSE(p.btnMove->isVisibleTo(view));
    EXPECT_FALSE(p.btnMove->isChecked());
    EXPECT_FALSE(p.btnMoveAll->isVisibleTo(view));
    EXPECT_EQ(view->moveMode, 0);
    EXPECT_EQ(view->curObject, 0);
    EXPECT_EQ(p.btnMoveAll->text(), lanStr(12));

    // Slots do nothing without a selection.
    p.SlotSensitivity(5);
    p.SlotChangeFunc();
    EXPECT_EQ(param(view, 0, r, 0), 80);
    EXPECT_EQ(view->channel().pSingletonBak->funcIndex[0][r], 1);
}

// ---- Rendered panel ----

class RoiPanelScreenTest : public RoiPanelTest
{
protected:
    // Saves the application font before setLanguage changes it. It then links the image resources
    // and the built Translator folder into the program directory and runs main_init, which the
    // rendered panel needs.
    void SetUp() override
    {
        RoiPanelTest::SetUp();
        _appFont = QGuiApplication::font();
        const QString images = qntest::sourceDir() + QStringLiteral("/resources/images");
        ASSERT_TRUE(QFile::link(images, programDir.filePath(QStringLiteral("images"))));
        programDir.linkBuildFolder(QStringLiteral("Translator"));
        main_init();
    }
    // Language 0 and the saved font are restored before the base teardown.
    void TearDown() override
    {
        setLanguage(0);
        // Later tests of this program draw with the font they started with.
        QGuiApplication::setFont(_appFont);
        RoiPanelTest::TearDown();
    }
    // Switches the station to language lan, with its translations taken from ./Translator, the
    // folder SetUp linked.
    static void setLanguage(int lan) { qntest::useStationLanguage(lan, QStringLiteral("./Translator")); }
    // Texts of the view's controls that do not fit, the sliders' painted
    // caption and value included, one per line.
    static QString fitFailures(QWidget* view)
    {
        // checkTextFit reports one entry per failing text in language gLan. The entries are joined
        // into one string, so an empty result means every text fits.
        return qntest::checkTextFit(view, gLan, qntest::kitPaintedTexts).join(QLatin1Char('\n'));
    }

private:
    QFont _appFont;
};

// Each language gets a fresh view with a spot ROI at (700, 700), so the three sliders and the
// button row sit above it from y0 = 476 and yb = 626. The layout is fixed except in language 3.
// There btnChangeParaShow is 180 pixels wide instead of 120, and every control after it on that
// row moves 60 pixels right. The bottom row stays at rows 1000 to 1074 in every language.
TEST_F(RoiPanelScreenTest, PanelGeometryAndTextsInEveryLanguage)
{
    live.isShowAll = 1;
    live.isUseThreshold = 1;
    live.isNG0Pulse = 1;
    live.isUse0 = 1;
    window->setGeometry(0, 0, 1920, 1080);
    window->show();
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        // The station builds its main window after the language font is set.
        window->setFont(QGuiApplication::font());
        CammerWidget* view = makeScreenView();
        ASSERT_NE(view, nullptr);
        view->show();
        view->updateSyncROIText(0);
        // A spot ROI low on the screen: the panel goes above it.
        const int r = addRect(view, 0, QRect(700, 700, 300, 200), 1);
        select(view, r);
        RoiParaPanel& p = panel(view);
        // Checking the toggle shows the move buttons so the whole bottom row can be measured.
        p.btnMove->click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        // Three sliders: L = 204, top = 700 - 204 - 20.
        const int y0 = 476;
        const QRect sliderRow(QPoint(400, y0), QPoint(1384, y0 + 44));
        EXPECT_EQ(p.sliderSensitivity->geometry(), sliderRow);
        EXPECT_EQ(p.sliderArea->geometry(), sliderRow.translated(0, 50));
        EXPECT_EQ(p.sliderMinWH->geometry(), sliderRow.translated(0, 100));
        const int yb = y0 + 150;
        // Language 3 gets the wider page button.
        const bool ja = lan == 3;
        const auto row = [yb](int left, int right) { return QRect(QPoint(left, yb), QPoint(right, yb + 44)); };
        EXPECT_EQ(p.labelFunc->geometry(), row(400, 479));
        EXPECT_EQ(p.btnChangeFunc->geometry(), row(483, 602));
        EXPECT_EQ(p.btnChangeParaShow->geometry(), ja ? row(606, 785) : row(606, 725));
        EXPECT_EQ(p.comboOutN->geometry(), ja ? row(789, 853) : row(729, 793));
        EXPECT_EQ(p.btnNextROI->geometry(), ja ? row(857, 1036) : row(797, 916));
        EXPECT_EQ(p.btnChangeObject->geometry(), ja ? row(1040, 1129) : row(920, 1009));
        EXPECT_EQ(p.btnAdd10->geometry(), ja ? row(1133, 1222) : row(1013, 1102));
        EXPECT_EQ(p.btnAdd1->geometry(), ja ? row(1226, 1315) : row(1106, 1195));
        EXPECT_EQ(p.btnSub1->geometry(), ja ? row(1319, 1408) : row(1199, 1288));
        EXPECT_EQ(p.btnSub10->geometry(), ja ? row(1412, 1501) : row(1292, 1381));
        const auto bottom = [](int left, int right) { return QRect(QPoint(left, 1000), QPoint(right, 1074)); };
        EXPECT_EQ(p.btnSyncROI->geometry(), bottom(350, 529));
        EXPECT_EQ(p.btnSyncParam->geometry(), bottom(540, 719));
        EXPECT_EQ(p.btnMove->geometry(), bottom(730, 889));
        EXPECT_EQ(p.btnMoveT->geometry(), bottom(900, 1059));
        EXPECT_EQ(p.btnMoveB->geometry(), bottom(1070, 1229));
        EXPECT_EQ(p.btnMoveL->geometry(), bottom(1240, 1399));
        EXPECT_EQ(p.btnMoveR->geometry(), bottom(1410, 1569));
        EXPECT_EQ(p.btnMoveAll->geometry(), bottom(1580, 1759));

        // Texts of the language.
        EXPECT_EQ(p.labelFunc->text(), lanStr(2));
        EXPECT_EQ(p.btnChangeParaShow->text(), lanStr(3));
        EXPECT_EQ(p.btnNextROI->text(), lanStr(4));
        EXPECT_EQ(p.btnMoveT->text(), lanStr(5));
        EXPECT_EQ(p.btnMoveB->text(), lanStr(6));
        EXPECT_EQ(p.btnMoveL->text(), lanStr(7));
        EXPECT_EQ(p.btnMoveR->text(), lanStr(8));
        EXPECT_EQ(p.btnMoveAll->text(), lanStr(12));
        EXPECT_EQ(p.btnChangeFunc->text(), lanStr(15));
        EXPECT_EQ(p.btnChangeObject->text(), lanStr(30));
        EXPECT_EQ(p.sliderSensitivity->objectName(), lanStr(13));
        EXPECT_EQ(p.sliderArea->objectName(), lanStr(14));
        EXPECT_EQ(p.sliderMinWH->objectName(), lanStr(10));
        EXPECT_EQ(p.labelFunc->font().pixelSize(), 30);
        EXPECT_EQ(p.comboOutN->font().pixelSize(), 20);
        EXPECT_EQ(p.comboOutN->count(), 4);

        // Every shown text has glyphs in its control's font.
        const QList<QWidget*> controls{p.labelFunc, p.btnChangeFunc, p.btnChangeParaShow, p.comboOutN,
                                       p.btnNextROI, p.btnChangeObject, p.btnAdd10, p.btnAdd1, p.btnSub1,
                                       p.btnSub10, p.btnSyncROI, p.btnSyncParam, p.btnMove, p.btnMoveT,
                                       p.btnMoveB, p.btnMoveL, p.btnMoveR, p.btnMoveAll,
                                       p.sliderSensitivity, p.sliderArea, p.sliderMinWH};
        // Each control must be visible, have a non-empty text and have glyphs for all of it in its
        // own font. Sliders carry their caption in objectName.
        for (QWidget* control : controls) {
            ASSERT_TRUE(control->isVisible()) << control->metaObject()->className();
            control->ensurePolished();
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(control))
                text = label->text();
            else if (auto* combo = qobject_cast<QComboBox*>(control))
                text = combo->currentText();
            else
                text = control->objectName();  // a slider's caption
            EXPECT_FALSE(text.isEmpty()) << control->metaObject()->className();
            EXPECT_EQ(qntest::missingGlyphs(control->font(), text), QString()) << text.toStdString();
        }
        EXPECT_EQ(fitFailures(view), QString());

        QApplication::processEvents();
        // The grab must be the full 1920 by 1080, so the pixel boxes below line up with the
        // geometry checked above. The image is also saved per language.
        const QImage image = view->grab().toImage();
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_TRUE(image.save(qntest::artifactPath(QStringLiteral("camera/panel_lang%1.png").arg(lan))));
        // The function label is drawn in green inside its place.
        int green = 0;
        // Counts bright green pixels (green above 200, red and blue below 80) inside the label's
        // box. More than 20 means the text was painted there in green.
        for (int y = yb; y <= yb + 44; ++y) {
            for (int x = 400; x <= 479; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
                    ++green;
            }
        }
        EXPECT_GT(green, 20);
        // The slider caption is drawn green too, at the left of slider A.
        int captionGreen = 0;
        for (int y = y0; y <= y0 + 44; ++y) {
            for (int x = 400; x < 400 + Slider::kCaptionWidth; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
                    ++captionGreen;
            }
        }
        EXPECT_GT(captionGreen, 20);
        delete view;
    }
}

// Every function's sliders on both pages, every object and move text, and the
// copy button of every machine mode: all of them must fit their controls in
// every language.
TEST_F(RoiPanelScreenTest, EveryFunctionsControlsFitInEveryLanguage)
{
    live.isShowAll = 1;
    live.isNG0Pulse = 1;
    live.isUse0 = 1;
    // Every function switch is on, so every function has its button path.
    live.isUseTempMatch = live.isUseThreshold = live.isUseIngore = live.isUseFindShape = 1;
    live.isUseBlackArea = live.isUseWhiteArea = live.isUseSURF = live.isUseWhiteNumber = 1;
    live.isUseBlackNumber = live.isUseColorSpot = live.isUseAiDiff = live.isUseTemperature = 1;
    window->setGeometry(0, 0, 1920, 1080);
    window->show();
    QStringList failures;
    // Splits each report into its lines. Duplicates are dropped at the end, so a text that fails
    // in several states or languages is listed once.
    const auto collect = [&failures](const QString& found) {
        if (!found.isEmpty())
            failures << found.split(QLatin1Char('\n'));
    };
    for (int lan = 0; lan < kLanguages; ++lan) {
        setLanguage(lan);
        window->setFont(QGuiApplication::font());
        CammerWidget* view = makeScreenView();
        ASSERT_NE(view, nullptr);
        view->show();
        RoiParaPanel& p = panel(view);
        const int rect = addRect(view, 0, QRect(700, 700, 300, 200), 0);
        const int circle = addCircle(view, 0, 1300, 350, 150, 0);
        const int polygon = addPolygon(view, 0, polygonOf(12), 0);
        select(view, rect);
        collect(fitFailures(view));  // the fine-move toggle off
        p.btnMove->click();

        CammerSingleton& store = *view->channel().pSingletonBak;
        // Each function from 0 to kFunctions - 1 is written onto the rectangle with its defaults
        // and reselected. Where hasSecondPage says so, its second page is checked too. The colour
        // spot's second page is also saved as an image per language.
        for (int func = 0; func < RoiParaPanel::kFunctions; ++func) {
            store.funcIndex[0][rect] = func;
            CammerWidget::GetFuncInitParam(func, store.funcParam1[0][rect], store.funcParam2[0][rect],
                                           store.funcParam3[0][rect], store.funcParam4[0][rect]);
            select(view, rect);
            collect(fitFailures(view));
            if (RoiParaPanel::hasSecondPage(func)) {
                p.SlotChangeParaShow();
                collect(fitFailures(view));
                // Function 9's second page is saved after processEvents so the grab shows the
                // turned page.
                if (func == 9) {
                    QApplication::processEvents();
                    EXPECT_TRUE(view->grab().toImage().save(
                        qntest::artifactPath(QStringLiteral("camera/panel_colour_spot_page2_lang%1.png").arg(lan))));
                }
            }
        }
        // Names of the corners, radii, centre and vertices.
        for (int r : {rect, circle, polygon}) {
            select(view, r);
            // The rectangle has two corners, the circle its two radii and centre, and the polygon
            // its twelve vertices. SlotChangeObject steps through them.
            const int objects = r == rect ? 2 : r == circle ? 3 : 12;
            for (int object = 0; object < objects; ++object) {
                collect(fitFailures(view));
                p.SlotChangeObject();
            }
        }
        // A vertex with a two-digit number.
        select(view, polygon);
        view->curObject = 98;
        view->ShowHideROIPara();
        collect(fitFailures(view));
        // The three move scopes.
        select(view, rect);
        // Three SlotMoveAll calls step through the three move scopes, checking each caption.
        for (int i = 0; i < 3; ++i) {
            view->SlotMoveAll();
            collect(fitFailures(view));
        }
        // The copy button names the paired detection of every machine mode.
        for (int sysFun : {0, 1, 3}) {
            live.sysFun = sysFun;
            // Detections per mode: 2 for mode 0, 8 for mode 3 and 4 for mode 1.
            const int detections = sysFun == 0 ? 2 : sysFun == 3 ? 8 : 4;
            for (int d = 0; d < detections; ++d) {
                view->updateSyncROIText(d);
                collect(fitFailures(view));
            }
        }
        live.sysFun = 0;
        delete view;
    }
    // A text that failed in several states is reported once.
    failures.removeDuplicates();
    EXPECT_EQ(failures.join(QLatin1Char('\n')), QString());
}

}  // namespace
