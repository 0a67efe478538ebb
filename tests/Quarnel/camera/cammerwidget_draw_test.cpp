// What the camera view draws for each image source and station state: the
// picture, the pixel overlays, the ROIs and their labels, the verdict, the
// status and counter lines, the countdown, the drawing hints and the grid.
// Views are rendered at screen size (one camera pixel = 10 x 10 view pixels)
// and kept as artifacts in every language; the texts must fit the room the
// screen gives them.
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "drawtestsupport.h"
#include "globals.h"
#include "languagefonts.h"

namespace {

using camtest::boxFit;
using camtest::compareBoxText;
using camtest::compareDrawing;
using camtest::compareText;
using camtest::kFrameGrey;
using camtest::lineFit;
using camtest::missingGlyphs;
using camtest::pixelsOf;
using camtest::rgbAt;
using camtest::viewFont;

// The grey of the picture the frame views show; a view pixel of this colour shows the camera
// picture with nothing drawn over it.
const QColor kFrame(kFrameGrey, kFrameGrey, kFrameGrey);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);
const QColor kDarkBlue(0, 0, 128);
const QColor kAreaColour(0xE9, 0x96, 0x7A);
// Language indices for setLanguage. The record rows below name 2 to 6 as zh_tw, ja, vi, ru and ko,
// and the counter test shows 0 as Chinese and 1 as English.
const int kLanguagesShown[] = {0, 1, 2, 3, 4, 5, 6};
// Alignment used to place the expected ROI labels and legend captions in their boxes.
constexpr int kLabelFlags = Qt::AlignLeft | Qt::AlignVCenter;

// Fills the three placeholders of text row row in turn: camera number, detection name, status. For
// example, cameraLine(313, 1, lanStr(263), lanStr(529)) is the live status line of camera 1.
QString cameraLine(int row, int camera, const QString& detect, const QString& status)
{
    return lanStr(row).arg(camera).arg(detect).arg(status);
}

bool has(const QImage& image, const QRect& area, const QColor& colour)
{
    return !pixelsOf(image, area, colour).isEmpty();
}

// Looks the Chinese source text up in the view's translation context. Without a translation Qt
// returns the source text, so the expectation always follows the same lookup as the view.
QString tr(const char* text)
{
    return QCoreApplication::translate("CammerWidget", text);
}

// Adds to the drawing fixture helpers that set camera pixels and a standard set of ROIs; the four
// indices stay -1 until addLiveRois fills them.
class ViewDrawTest : public camtest::DrawViewTest
{
protected:
    // Mono overlay: a 3 x 3 block of camera pixels around (x, y).
    static void markMono(CammerWidget* view, int x, int y)
    {
        // Writes 255 into the row-major mono buffer at (y + dy) * imageWidth + x + dx with no
        // bounds check, so x and y must lie at least one pixel inside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                view->channel().monoBuffer[size_t((y + dy) * view->channel().imageWidth + x + dx)] = 255;
    }
    // The view pixel at the centre of camera pixel (x, y).
    static QColor atCamera(const QImage& image, int x, int y) { return rgbAt(image, x * 10 + 5, y * 10 + 5); }

    // Four ROIs of detection 0: a defect rectangle (NG), a spot circle (OK),
    // an ignore polygon and a position rectangle.
    void addLiveRois(CammerWidget* view)
    {
        // ROI coordinates are view pixels: the rectangle at 400, 300 of size 400 x 300 covers
        // camera pixels (40, 30) to (79, 59) at the scale of 10.
        CammerSingleton& store = *view->channel().pSingleton;
        ngRect = addRect(store, 0, 0, 400, 300, 400, 300);
        okCircle = addCircle(store, 0, 1, 1200, 450, 100);
        ignore = addPolygon(store, 0, 2, QJsonArray{QJsonArray{200, 700}, QJsonArray{600, 700}, QJsonArray{400, 950}});
        position = addRect(store, 0, 3, 1500, 700, 200, 200);
        // The expected NG label later reads 250, the live.defect_areaMin the test sets, not this
        // 77; the circle's label shows 12--345.
        store.funcParam2[0][ngRect] = 77;
        store.funcParam1[0][okCircle] = 12;
        store.funcParam2[0][okCircle] = 345;
        // Every ROI passes except the NG rectangle, and allOK false makes the verdict NG.
        for (int r = 0; r < store.roiCount[0]; ++r)
            view->channel().roiOK[0][r] = true;
        view->channel().roiOK[0][ngRect] = false;
        view->channel().roiValue[0][ngRect] = 123;
        view->channel().roiValue[0][okCircle] = 9;
        // The backup store is then copied from the live one, so a view that reads either store
        // draws the same four ROIs.
        view->channel().allOK = false;
        *view->channel().pSingletonBak = *view->channel().pSingleton;
    }

    int ngRect = -1;
    int okCircle = -1;
    int ignore = -1;
    int position = -1;
};

// ---- Live picture with a result on show ----

TEST_F(ViewDrawTest, LiveResultShowsVerdictOverlayRoisLabelsAndCounters)
{
    // isShowAll 0 and defect_areaMin 250 decide what the NG label shows; both are set before the
    // view is made.
    live.isShowAll = 0;
    live.defect_areaMin = 250;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    addLiveRois(view);
    markMono(view, 50, 40);  // inside the NG rectangle
    markMono(view, 120, 45);  // inside the OK circle: not marked
    markMono(view, 100, 95);  // outside every ROI
    // Alarm state 1 with a result on show is the layer-table row that draws the verdict and red NG
    // ROIs.
    window->setAlarmState(1);
    window->setResultOnShow(true);
    // 3 failed out of 12 cycles at 7 fps, read back through lanStr(316) with the values in that
    // order.
    gAllCycleNum[0].storeRelaxed(12);
    gFailCycleNum[0].storeRelaxed(3);
    view->fps = 7;

    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        const QImage image = render(view, QStringLiteral("live_result"));
        ASSERT_EQ(image.size(), QSize(1920, 1080));

        // Picture and overlay: red only where an NG ROI found pixels.
        EXPECT_EQ(atCamera(image, 10, 95), kFrame);
        // (10, 95) above is an unmarked pixel. (121, 45) lies in the marked block inside the OK
        // circle and stays grey, because only NG ROIs colour their pixels.
        EXPECT_EQ(atCamera(image, 50, 40), kRed);
        EXPECT_EQ(atCamera(image, 100, 95), kFrame);
        EXPECT_EQ(atCamera(image, 121, 45), kFrame);

        // Verdict in display coordinates.
        EXPECT_EQ(compareText(image, QRect(0, 90, 400, 130), kRed, 100, QPoint(5, 200), QStringLiteral("NG")), "");
        EXPECT_TRUE(pixelsOf(image, QRect(0, 90, 400, 130), kGreen).isEmpty());

        // ROIs in result colours; the ignore area is yellow; the position ROI is not drawn.
        EXPECT_EQ(rgbAt(image, 400, 450), kRed);
        // Each probe sits on an outline: x 400 is the NG rectangle's left edge, x 1300 the
        // circle's right edge (centre 1200, radius 100), y 700 the ignore polygon's top edge and x
        // 1500 the position rectangle's left edge.
        EXPECT_EQ(rgbAt(image, 1300, 450), kGreen);
        EXPECT_EQ(rgbAt(image, 400, 700), kYellow);
        EXPECT_EQ(rgbAt(image, 1500, 800), kFrame);

        // Labels above the anchors: "n: P / V ".
        const QRect ngBox(QPoint(400, 274), QPoint(799, 298));
        // The label band is 25 pixels high, ends two pixels above the rectangle's top at y 300 and
        // is 400 pixels wide. The circle's band sits at the same offsets from its bounding
        // rectangle's top-left corner.
        EXPECT_EQ(compareBoxText(image, ngBox, kRed, 30, ngBox, kLabelFlags, QStringLiteral("1: 250 / 123 ")), "");
        const QPoint circleAnchor = view->channel().pSingleton->circles[0][okCircle].rect.topLeft();
        const QRect okBox(QPoint(circleAnchor.x(), circleAnchor.y() - 26),
                          QPoint(circleAnchor.x() + 399, circleAnchor.y() - 2));
        EXPECT_EQ(compareBoxText(image, okBox, kGreen, 30, okBox, kLabelFlags, QStringLiteral("2: 12--345 / 9 ")), "");
        // The label must fit the band widened by 8 pixels above and below.
        EXPECT_EQ(boxFit(QStringLiteral("ROI label"), 30, okBox.adjusted(0, -8, 0, 8), kLabelFlags,
                         QStringLiteral("2: 12--345 / 9 ")),
                  "");

        // Status and counter lines.
        const QString status = cameraLine(313, 1, lanStr(263), lanStr(529));
        // An empty result from missingGlyphs means the 30 px view font has a glyph for each
        // character of both lines.
        EXPECT_EQ(compareText(image, QRect(0, 0, 745, 50), kGreen, 30, QPoint(5, 40), status), "");
        const QString counters = lanStr(316).arg(3).arg(12).arg(7);
        EXPECT_EQ(compareText(image, QRect(745, 0, 1175, 50), kGreen, 30, QPoint(750, 40), counters), "");
        EXPECT_EQ(missingGlyphs(viewFont(30), status + counters), "") << "language " << lan;
        // The status line must end before x 750, where the counter line starts; the counters must
        // end before the screen edge.
        EXPECT_EQ(lineFit(QStringLiteral("status line"), 30, QPoint(5, 40), 750, status), "");
        EXPECT_EQ(lineFit(QStringLiteral("counter line"), 30, QPoint(750, 40), 1920, counters), "");
    }
}

TEST_F(ViewDrawTest, RoiLabelsKeepTheTailsOfTheirSlashes)
{
    // The 25 px label band is lower than a line of the 30 px font; the slash
    // reaches below it and was cut there.
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingleton;
    // The polygon's top-left vertex (400, 300) anchors its label in the same band as the NG
    // rectangle above, and its edges lie at x 400 and to the left of it.
    const int r = addPolygon(store, 0, 1, QJsonArray{QJsonArray{400, 300}, QJsonArray{400, 600}, QJsonArray{200, 600}});
    store.funcParam1[0][r] = 80;
    store.funcParam2[0][r] = 500;
    view->channel().roiOK[0][r] = true;
    view->channel().roiValue[0][r] = 9;
    view->channel().allOK = true;
    window->setAlarmState(1);
    const QImage image = render(view, QStringLiteral("roi_label_tails"));
    const QRect band(QPoint(400, 274), QPoint(799, 298));
    const QString label = QStringLiteral("1: 80--500 / 9 ");
    // First the band itself, then the 8-pixel strip below it, with the text laid out in the band
    // but not clipped to it. The strip starts at x 405, clear of the polygon's outline.
    EXPECT_EQ(compareBoxText(image, band, kGreen, 30, band, kLabelFlags, label), "");
    // Under the band, right of the polygon's edges, only the tails are green.
    EXPECT_EQ(compareBoxText(image, QRect(405, 299, 395, 8), kGreen, 30, band, kLabelFlags | Qt::TextDontClip, label),
              "");
}

TEST_F(ViewDrawTest, CounterLineWithoutNgCountIsInTheStationLanguage)
{
    // It used to stay Chinese in every language.
    live.isNotShowNGCount = 1;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    gAllCycleNum[0].storeRelaxed(40);
    view->fps = 9;
    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        const QImage image = render(view, QStringLiteral("live_no_ng_count"));
        const QString counters = lanStr(684).arg(40).arg(9);
        EXPECT_EQ(compareText(image, QRect(745, 0, 1175, 50), kGreen, 30, QPoint(750, 40), counters), "")
            << "language " << lan;
        EXPECT_EQ(missingGlyphs(viewFont(30), counters), "") << "language " << lan;
        EXPECT_EQ(lineFit(QStringLiteral("counter line"), 30, QPoint(750, 40), 1920, counters), "");
    }
    // Fixed texts for languages 0 and 1; grab() repaints the view without storing an artifact.
    setLanguage(0);
    EXPECT_EQ(compareText(view->grab().toImage(), QRect(745, 0, 1175, 50), kGreen, 30, QPoint(750, 40),
                          QStringLiteral("总数 40      帧率 9")),
              "");
    setLanguage(1);
    EXPECT_EQ(compareText(view->grab().toImage(), QRect(745, 0, 1175, 50), kGreen, 30, QPoint(750, 40),
                          QStringLiteral("Total 40      FPS 9")),
              "");
}

// ---- Which layers a state shows ----

struct LayerRow
{
    // gSource for the view: the row names use -1 for the camera picture, 0 for the template and 1
    // for the live source.
    int source;
    int alarmState;
    bool verdict;
    bool rois;
    QColor roiColour;  // of the NG rectangle, when drawn
    const char* name;
};

class ViewLayerTest : public ViewDrawTest, public ::testing::WithParamInterface<LayerRow>
{
};

// The same ROI store drives every row, so only gSource and the alarm state change what is drawn.
TEST_P(ViewLayerTest, VerdictAndRoisFollowSourceAndStationState)
{
    const LayerRow row = GetParam();
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    addLiveRois(view);
    gSource = row.source;
    window->setAlarmState(row.alarmState);
    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        const QImage image = render(view, QStringLiteral("layers_%1").arg(row.name));

        const QRect verdictArea(0, 90, 400, 130);
        EXPECT_EQ(!pixelsOf(image, verdictArea, kRed).isEmpty(), row.verdict) << "language " << lan;
        EXPECT_EQ(rgbAt(image, 400, 450), row.rois ? row.roiColour : kFrame) << "language " << lan;
        // Position ROIs show only while the template is edited.
        EXPECT_EQ(rgbAt(image, 1500, 800) != kFrame, row.source == 0) << "language " << lan;
    }
}

// Alarm states by row name: 0 monitoring, 1 result on show, 2 alarm, 3 adjusting. The NG rectangle
// is dark blue while monitoring and red once a result counts. With source -1 an alarm shows
// neither verdict nor ROIs, and adjusting hides them on the live source but not on the template.
// Each name becomes the test suffix and the artifact name layers_<name>.
INSTANTIATE_TEST_SUITE_P(
    States, ViewLayerTest,
    ::testing::Values(LayerRow{-1, 0, false, true, kDarkBlue, "monitoring"},
                      LayerRow{-1, 1, true, true, kRed, "result_on_show"},
                      LayerRow{-1, 2, false, false, kFrame, "alarm_without_editor"},
                      LayerRow{1, 0, true, true, kDarkBlue, "live_source"},
                      LayerRow{1, 2, true, true, kRed, "alarm_live_source"},
                      LayerRow{1, 3, false, false, kFrame, "adjusting_live_source"},
                      LayerRow{0, 3, false, true, kRed, "adjusting_template"}),
    [](const ::testing::TestParamInfo<LayerRow>& info) { return std::string(info.param.name); });

// ---- NG alarm ----

TEST_F(ViewDrawTest, NgAlarmAlternatesTemplateAndLivePictureEverySecond)
{
    // isShowSwitch makes the alarm alternate between pictures; alarmBlink starts at 0, so the
    // first timer call enters the template phase.
    live.isShowSwitch = 1;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    addLiveRois(view);
    markMono(view, 50, 40);
    gSource = 1;
    window->setAlarmState(2);
    view->alarmBlink = 0;

    // The alarm timer toggles the phase; template 0 (white middle half on
    // black) and the live picture with its defect pixels take turns.
    view->TimerShowAlarm();
    // Template 0 is white over the middle half of the frame. Camera (96, 54) is its centre and
    // (10, 95) lies outside it. The marked (50, 40) shows white, since this phase draws no mono
    // overlay, while the verdict and the red ROIs stay.
    ASSERT_EQ(view->alarmBlink, 1);
    QImage image = render(view, QStringLiteral("ng_alarm_template"));
    EXPECT_EQ(atCamera(image, 96, 54), QColor(Qt::white));
    EXPECT_EQ(atCamera(image, 10, 95), QColor(Qt::black));
    EXPECT_EQ(atCamera(image, 50, 40), QColor(Qt::white));
    EXPECT_TRUE(has(image, QRect(0, 90, 400, 130), kRed));
    EXPECT_EQ(rgbAt(image, 400, 450), kRed);

    // A second call returns to phase 0, the live picture with its red defect pixels.
    view->TimerShowAlarm();
    ASSERT_EQ(view->alarmBlink, 0);
    image = render(view, QStringLiteral("ng_alarm_live"));
    EXPECT_EQ(atCamera(image, 10, 95), kFrame);
    EXPECT_EQ(atCamera(image, 50, 40), kRed);

    // Without the switch the live picture stays.
    live.isShowSwitch = 0;
    // Phase 1 without the switch still shows the live picture.
    view->alarmBlink = 1;
    image = view->grab().toImage();
    EXPECT_EQ(atCamera(image, 10, 95), kFrame);
}

// alarmBlink 2 survives TimerShowAlarm and hides the red alarm pixels, which come back only once a
// result goes on show.
TEST_F(ViewDrawTest, HiddenAlarmPointsShowOnlyWhileAResultIsOnShow)
{
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    addLiveRois(view);
    markMono(view, 50, 40);
    gSource = 1;
    window->setAlarmState(2);
    view->alarmBlink = 2;  // the editor hid the alarm points
    view->TimerShowAlarm();
    ASSERT_EQ(view->alarmBlink, 2);

    EXPECT_EQ(atCamera(view->grab().toImage(), 50, 40), kFrame);
    window->setResultOnShow(true);
    EXPECT_EQ(atCamera(view->grab().toImage(), 50, 40), kRed);
}

// ---- Template editing ----

TEST_F(ViewDrawTest, TemplateEditingShowsLegendSquaresIgnoreMarksAndLabels)
{
    // minWH 30 and areaMin 400 give the blue square of side 30 and the area square of side 20.
    // They also give the legend values and the middle numbers of the ROI label.
    live.isShowAll = 0;
    live.defect_minWH = 30;
    live.defect_areaMin = 400;  // square of side 20
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    // Template editing reads the backup store, so the ROI goes into pSingletonBak.
    CammerSingleton& store = *view->channel().pSingletonBak;
    const int r = addRect(store, 0, 0, 400, 300, 400, 300);
    store.funcParam1[0][r] = 55;
    view->channel().roiValue[0][r] = 6;
    // The ignore mask is first sized to the pixel count and cleared, then gets two 3 x 3 blocks:
    // one at (60, 50) inside the ROI and one at (10, 50) outside it.
    view->channel().ignoreMask[0].assign(size_t(view->channel().pixelCount), 0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            view->channel().ignoreMask[0][size_t((50 + dy) * view->channel().imageWidth + 60 + dx)] = 255;
            view->channel().ignoreMask[0][size_t((50 + dy) * view->channel().imageWidth + 10 + dx)] = 255;  // outside every ROI
        }
    gSource = 0;
    gTempTime = QStringLiteral("2024-03-04 05.06.07");
    window->setAlarmState(3);
    // The picked colour 12, 34, 56 feeds the colour readout.
    window->setPickedColor(qRgb(12, 34, 56));

    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        const QImage image = render(view, QStringLiteral("template"));
        // h is the last row, so the legend rows are measured up from the bottom edge.
        const int h = image.height() - 1;

        // Legend: filter size in blue, alarm area in "#E9967A", with values.
        EXPECT_EQ(rgbAt(image, 175, h - 75), kBlue);
        // Probes at x 175 hit the legend squares, which start at x 160.
        EXPECT_EQ(rgbAt(image, 175, h - 30), kAreaColour);
        // Placed by the 30 px rows and drawn whole: a line of the 30 px font
        // is higher than a row, and the values used to lose their lower part.
        const int unclipped = Qt::TextDontClip;
        // Each legend caption and value is laid out in a 30 px row (h - 89 to h - 60, and h - 44
        // to h - 15) but compared over a taller area, because the text is drawn unclipped.
        EXPECT_EQ(compareBoxText(image, QRect(0, h - 100, 160, 50), kBlue, 30,
                                 QRect(QPoint(10, h - 89), QPoint(159, h - 60)), kLabelFlags | unclipped,
                                 QStringLiteral("%1 :").arg(lanStr(22))),
                  "");
        EXPECT_EQ(compareBoxText(image, QRect(200, h - 95, 200, 45), kBlue, 30,
                                 QRect(QPoint(205, h - 89), QPoint(354, h - 60)), Qt::AlignLeft | unclipped,
                                 QStringLiteral("30")),
                  "");
        EXPECT_EQ(compareBoxText(image, QRect(200, h - 50, 200, 50), kAreaColour, 30,
                                 QRect(QPoint(205, h - 44), QPoint(354, h - 15)), Qt::AlignLeft | unclipped,
                                 QStringLiteral("400")),
                  "");

        // Ignore marks inside the ROI only.
        EXPECT_EQ(atCamera(image, 60, 50), kYellow);
        EXPECT_EQ(atCamera(image, 10, 50), kFrame);

        // Size squares beside the centre of the image rectangle (40,30)-(79,59).
        const int cxL = int(float((40 + 79) / 2 - (79 - 40) / 4) * view->channel().fullScaleX);
        // Integer arithmetic: (40 + 79) / 2 = 59 and (79 - 40) / 4 = 9, so the squares centre at
        // camera x 50 and 68 and camera y 44. At a scale of 10 that is view (500, 440) and (680,
        // 440).
        const int cxR = int(float((40 + 79) / 2 + (79 - 40) / 4) * view->channel().fullScaleX);
        const int cy = int(float((30 + 59) / 2) * view->channel().fullScaleY);
        // A 30-pixel blue square at the left point and a 20-pixel area square at the right, each
        // compared within a window twice its side.
        EXPECT_EQ(compareDrawing(image, QRect(cxL - 30, cy - 30, 60, 60), kBlue,
                                 [&](QPainter& p) { p.drawRect(cxL - 15, cy - 15, 30, 30); }),
                  "");
        EXPECT_EQ(compareDrawing(image, QRect(cxR - 20, cy - 20, 40, 40), kAreaColour,
                                 [&](QPainter& p) { p.drawRect(cxR - 10, cy - 10, 20, 20); }),
                  "");

        // Outline green (not dark blue: the editor is open), label above it.
        EXPECT_EQ(rgbAt(image, 400, 450), kGreen);
        // Label fields: funcParam1 55, areaMin 400, minWH 30, then roiValue 6. The band sits three
        // pixels higher than in the live view (271 to 295 against 274 to 298).
        const QString label = QStringLiteral("1: 55, 400, 30 / 6 ");
        const QRect labelBox(QPoint(400, 271), QPoint(799, 295));
        EXPECT_EQ(compareBoxText(image, labelBox, kGreen, 30, labelBox, kLabelFlags, label), "");
        EXPECT_EQ(boxFit(QStringLiteral("ROI label"), 30, labelBox.adjusted(0, -8, 0, 8), kLabelFlags, label), "");

        // Status, template count, colour readout and template time.
        const QString status = tr("%1号相机 %2%3").arg(1).arg(lanStr(263)).arg(tr("模板 设定中"));
        // While editing, the status line is red and ends with the translated editing caption. The
        // template line's third field is empty because no ROI is selected.
        EXPECT_EQ(compareText(image, QRect(0, 0, 800, 50), kRed, 30, QPoint(5, 40), status), "");
        const QString templates = lanStr(315).arg(1).arg(view->channel().templateCount[0]).arg(QString());
        EXPECT_EQ(compareText(image, QRect(845, 0, 1075, 50), kGreen, 30, QPoint(850, 40), templates), "");
        // The readout shows the picked colour, and its room is checked against the widest value,
        // 255, 255, 255.
        EXPECT_EQ(compareText(image, QRect(795, 52, 1125, 40), kGreen, 30, QPoint(800, 80),
                              tr("颜色：") + QStringLiteral("12, 34, 56")),
                  "");
        EXPECT_EQ(compareText(image, QRect(0, 52, 790, 40), kGreen, 30, QPoint(5, 75), gTempTime), "");
        EXPECT_EQ(missingGlyphs(viewFont(30), status + templates + lanStr(22) + lanStr(24) + tr("颜色：")), "")
            << "language " << lan;
        EXPECT_EQ(lineFit(QStringLiteral("status line"), 30, QPoint(5, 40), 850, status), "");
        EXPECT_EQ(lineFit(QStringLiteral("template line"), 30, QPoint(850, 40), 1920, templates), "");
        EXPECT_EQ(lineFit(QStringLiteral("colour line"), 30, QPoint(800, 80), 1920,
                          tr("颜色：") + QStringLiteral("255, 255, 255")),
                  "");
        if (lan == 0) {
            // The lowest strokes of the Chinese caption lie under its row.
            EXPECT_EQ(compareBoxText(image, QRect(10, h - 59, 150, 5), kBlue, 30,
                                     QRect(QPoint(10, h - 89), QPoint(159, h - 60)), kLabelFlags | unclipped,
                                     QStringLiteral("%1 :").arg(lanStr(22))),
                      "");
        }
        // The legend captions end before the coloured squares at x 160.
        for (int row : {22, 24}) {
            EXPECT_EQ(boxFit(QStringLiteral("legend"), 30, QRect(QPoint(10, h - 94), QPoint(159, h - 55)), kLabelFlags,
                             QStringLiteral("%1 :").arg(lanStr(row))),
                      "");
        }
    }
}

// With a ROI and a vertex selected, only that ROI is drawn. curObject 1 picks vertex (700, 700),
// so the ring is there and not at vertex 0, (300, 700).
TEST_F(ViewDrawTest, SelectedPolygonShowsItsVertexAndMovesItsLabelIntoTheTemplateLine)
{
    live.isShowAll = 1;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingletonBak;
    // A rectangle whose left edge passes through (100, 200), the probe that tells whether
    // unselected ROIs are drawn.
    addRect(store, 0, 0, 100, 100, 200, 200);
    const int r = addPolygon(store, 0, 6, QJsonArray{QJsonArray{300, 700}, QJsonArray{700, 700}, QJsonArray{500, 950}});
    store.funcParam1[0][r] = 66;
    view->channel().roiValue[0][r] = 91;
    gSource = 0;
    window->setAlarmState(3);
    view->curRoi = r;
    view->curObject = 1;

    const QImage image = render(view, QStringLiteral("template_selected"));
    // Only the selected ROI is drawn, with a cyan ring around vertex 1.
    EXPECT_EQ(rgbAt(image, 100, 200), kFrame);
    EXPECT_GE(pixelsOf(image, QRect(690, 690, 20, 20), kCyan).size(), 8);
    EXPECT_TRUE(pixelsOf(image, QRect(280, 680, 40, 40), kCyan).isEmpty());
    // No label at the ROI; the template line carries it.
    EXPECT_TRUE(pixelsOf(image, QRect(300, 660, 400, 36), kGreen).isEmpty());
    // The label of the second ROI (index 1, shown as 2), made of funcParam1 66 and roiValue 91,
    // appears as the template line's third field.
    const QString templates = lanStr(315).arg(1).arg(view->channel().templateCount[0]).arg(QStringLiteral("2: 66 / 91 "));
    EXPECT_EQ(compareText(image, QRect(845, 0, 1075, 50), kGreen, 30, QPoint(850, 40), templates), "");

    // Moving every ROI together shows them all.
    view->moveMode = 2;
    EXPECT_EQ(rgbAt(view->grab().toImage(), 100, 200), kGreen);
}

// Both ROIs have type 5. Preview pixels turn cyan only inside the ROI that curRoi names, and go
// back to grey once previewShown is off.
TEST_F(ViewDrawTest, PreviewPixelsOfTheSelectedRoiAreCyan)
{
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingletonBak;
    addRect(store, 0, 5, 400, 300, 400, 300);               // image (40,30)-(79,59)
    const int other = addRect(store, 0, 5, 1000, 300, 400, 300);  // image (100,30)-(139,59)
    markMono(view, 50, 40);
    markMono(view, 110, 40);
    gSource = 0;
    window->setAlarmState(3);
    view->curRoi = 0;
    view->channel().previewShown = true;

    QImage image = render(view, QStringLiteral("template_preview"));
    EXPECT_EQ(atCamera(image, 50, 40), kCyan);
    EXPECT_EQ(atCamera(image, 110, 40), kFrame);
    view->curRoi = other;
    image = view->grab().toImage();
    EXPECT_EQ(atCamera(image, 50, 40), kFrame);
    EXPECT_EQ(atCamera(image, 110, 40), kCyan);
    view->channel().previewShown = false;
    EXPECT_EQ(atCamera(view->grab().toImage(), 110, 40), kFrame);
}

// Edit mode 2 with editState 1 makes the view draw the polygon in progress from the first
// polygonPointCount entries of polygonPoints.
TEST_F(ViewDrawTest, PolygonBeingDrawnShowsItsFirstPointAndTheDoubleTapHint)
{
    live.isContinueDraw = 1;
    live.isDrawPolygonOpen = 0;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    gSource = 0;
    window->setAlarmState(3);
    window->setEditMode(2);
    view->editState = 1;
    view->polygonPoints[0] = QPoint(300, 300);
    view->polygonPoints[1] = QPoint(700, 300);
    view->polygonPointCount = 2;

    // Two points: no hint yet; magenta line and a cyan ring at the first point.
    QImage image = render(view, QStringLiteral("polygon_two_points"));
    // The 7 x 7 box surrounds the first edge's midpoint, (500, 300).
    EXPECT_TRUE(has(image, QRect(497, 297, 7, 7), Qt::magenta));
    EXPECT_GE(pixelsOf(image, QRect(290, 290, 20, 20), kCyan).size(), 8);
    // With only two points there is no green hint below the first edge.
    EXPECT_TRUE(pixelsOf(image, QRect(300, 300, 400, 200), kGreen).isEmpty());

    view->polygonPoints[2] = QPoint(500, 700);
    view->polygonPointCount = 3;
    image = render(view, QStringLiteral("polygon_three_points"));
    // The hint is centred on the points' centre: it starts half its advance to the left, with its
    // baseline half the font height below.
    const QPoint centre = view->getPointsCenter();
    EXPECT_EQ(compareDrawing(image, QRect(centre.x() - 150, centre.y() - 40, 300, 80), kGreen,
                             [&](QPainter& p) {
                                 p.setFont(viewFont(30));
                                 const QFontMetrics m(p.font());
                                 const QString hint = tr("双击结束");
                                 p.drawText(centre.x() - m.horizontalAdvance(hint) / 2, centre.y() + m.height() / 2, hint);
                             }),
              "");
    // Closed outline: the closing edge is drawn too.
    EXPECT_TRUE(has(image, QRect(397, 497, 7, 7), Qt::magenta));
    // isDrawPolygonOpen drops the closing edge from (500, 700) back to (300, 300); the box
    // surrounds that edge's midpoint, (400, 500).
    live.isDrawPolygonOpen = 1;
    EXPECT_FALSE(has(view->grab().toImage(), QRect(397, 497, 7, 7), Qt::magenta));
}

// ---- Recent NG and result records ----

struct RecentRow
{
    // retrain sets reTrainPending and runState goes to the window; statusRow and colour are the
    // status text row and colour expected.
    bool retrain;
    int runState;
    int statusRow;
    QColor colour;
};

// Source 2 shows recent NG records with the centre grey. The status follows the run state (1 gives
// row 312 green, 3 gives row 311 red) unless a retrain is pending (row 310 cyan). 25 stored
// records count as 10, with record 1 on show, all in the 35 px font.
TEST_F(ViewDrawTest, RecentNgShowsTheRingFrameStatusAndCappedCount)
{
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    gSource = 2;
    window->setEditDetect(0);
    view->channel().historyPos[0] = 25;
    view->channel().historyShow = 0;
    view->channel().historyTime[0][0] = QStringLiteral("2024-05-06 07.08.09");
    numCamera = 0;  // the recent-NG source draws whatever the camera count

    const RecentRow rows[] = {{false, 1, 312, kGreen}, {false, 3, 311, kRed}, {true, 3, 310, kCyan}};
    for (const RecentRow& row : rows) {
        view->channel().reTrainPending[0] = row.retrain;
        window->setRunState(row.runState);
        for (int lan : kLanguagesShown) {
            setLanguage(lan);
            const QImage image = render(view, QStringLiteral("recent_ng_status%1").arg(row.statusRow));
            EXPECT_EQ(rgbAt(image, 960, 540), kFrame);
            const QString status = cameraLine(313, 1, lanStr(263), lanStr(row.statusRow));
            EXPECT_EQ(compareText(image, QRect(0, 0, 695, 50), row.colour, 35, QPoint(5, 40), status), "");
            const QString count = lanStr(314).arg(lanStr(263)).arg(1).arg(10);
            EXPECT_EQ(compareText(image, QRect(695, 0, 1225, 50), kGreen, 35, QPoint(700, 40), count), "");
            EXPECT_EQ(compareText(image, QRect(0, 50, 800, 40), kGreen, 35, QPoint(5, 80), view->channel().historyTime[0][0]),
                      "");
            EXPECT_EQ(missingGlyphs(viewFont(35), status + count), "") << "language " << lan;
            EXPECT_EQ(lineFit(QStringLiteral("status line"), 35, QPoint(5, 40), 700, status), "");
            EXPECT_EQ(lineFit(QStringLiteral("recent NG line"), 35, QPoint(700, 40), 1920, count), "");
        }
    }
}

// Source 3 lists OK records and 4 NG ones, as the counter's OK/NG prefix shows; count is the
// number of pictures listed.
struct RecordRow
{
    int source;
    int lan;
    int count;
    const char* name;
};

class ViewRecordTest : public ViewDrawTest, public ::testing::WithParamInterface<RecordRow>
{
};

TEST_P(ViewRecordTest, RecordPicturesShowThePictureAndItsPlace)
{
    const RecordRow row = GetParam();
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    // A 50 x 40 magenta picture; the centre pixel reads magenta when it is shown.
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    editor.setPicture(0, row.count, 1, QStringLiteral("2024-01-02_03.04.05.678"), picture);
    gSource = row.source;
    window->setEditDetect(1);
    setLanguage(row.lan);

    const QImage image = render(view, QStringLiteral("records_%1").arg(row.name));
    // With nothing listed only the texts are drawn.
    EXPECT_EQ(rgbAt(image, 960, 540) == QColor(Qt::magenta), row.count > 0);
    // Even with nothing listed, the centre is not the camera grey: the camera picture is not
    // shown.
    EXPECT_NE(rgbAt(image, 960, 540), kFrame);

    // Row 264 is the second detection's name, which setEditDetect(1) picks.
    const QString detect = lanStr(264);
    // Language 3 (ja) lays out the top line differently, so it gets its own expectations.
    if (row.lan != 3) {
        EXPECT_EQ(compareText(image, QRect(0, 0, 700, 50), kGreen, 35, QPoint(5, 40), lanStr(218).arg(1).arg(detect)),
                  "");
        // Counter: OK or NG, then 2 and the listed count.
        const QString counter = tr("%1图片数 %2 / %3")
                                    .arg(row.source == 3 ? QStringLiteral("OK") : QStringLiteral("NG"))
                                    .arg(2)
                                    .arg(row.count);
        EXPECT_EQ(compareText(image, QRect(700, 0, 500, 50), kGreen, 35, QPoint(705, 40), counter), "");
        EXPECT_EQ(compareText(image, QRect(1200, 0, 720, 50), kGreen, 35, QPoint(1205, 40), editor.picName()), "");
        EXPECT_EQ(lineFit(QStringLiteral("camera line"), 35, QPoint(5, 40), 705, lanStr(218).arg(1).arg(detect)), "");
        EXPECT_EQ(lineFit(QStringLiteral("counter"), 35, QPoint(705, 40), 1205, counter), "");
        EXPECT_EQ(lineFit(QStringLiteral("picture name"), 35, QPoint(1205, 40), 1920, editor.picName()), "");
    } else {
        // Japanese: camera and detection only, no counter; the name goes below.
        EXPECT_EQ(compareText(image, QRect(0, 0, 700, 50), kGreen, 35, QPoint(5, 40), lanStr(218).arg(1).arg(detect)),
                  "");
        EXPECT_TRUE(pixelsOf(image, QRect(700, 0, 1220, 50), kGreen).isEmpty());
        EXPECT_EQ(compareText(image, QRect(650, 52, 1270, 45), kGreen, 35, QPoint(655, 85), editor.picName()), "");
        EXPECT_EQ(lineFit(QStringLiteral("camera line"), 35, QPoint(5, 40), 1920, lanStr(218).arg(1).arg(detect)), "");
    }
    EXPECT_EQ(missingGlyphs(viewFont(35), lanStr(218).arg(1).arg(detect)), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, ViewRecordTest,
                         ::testing::Values(RecordRow{3, 0, 0, "ok_empty"}, RecordRow{4, 0, 3, "ng"},
                                           RecordRow{3, 1, 3, "ok"}, RecordRow{4, 6, 3, "ng_ko"},
                                           RecordRow{3, 3, 3, "ok_ja"}, RecordRow{4, 2, 3, "ng_zh_tw"},
                                           RecordRow{3, 4, 3, "ok_vi"}, RecordRow{4, 5, 3, "ng_ru"}),
                         [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

// ---- Cameras that draw nothing, or a message ----

TEST_F(ViewDrawTest, ViewBeyondTheCameraCountDrawsNothingForCameraSources)
{
    // With numCamera 0, the camera sources -1, 0 and 1 draw neither the picture nor any text: the
    // centre is not grey and the view holds no green.
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    numCamera = 0;
    for (int source : {-1, 0, 1}) {
        gSource = source;
        const QImage image = view->grab().toImage();
        EXPECT_NE(rgbAt(image, 960, 540), kFrame) << "source " << source;
        EXPECT_TRUE(pixelsOf(image, image.rect(), kGreen).isEmpty()) << "source " << source;
    }
}

TEST_F(ViewDrawTest, SimulatedCameraShowsTheConnectionMessageOverTheLivePicture)
{
    // This view's camera is marked simulated, and the connection message is drawn in red in the
    // bold 41 px face of gFontfamily.
    CammerWidget* view = makeFrameView(true, 0);
    ASSERT_TRUE(view && view->cameraOpened);
    ASSERT_TRUE(view->channel().simulatedCamera);
    const QString message = tr(" 当前CCD连接失败,\n请检查连线及相机连接!");

    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        gSource = -1;
        const QImage image = render(view, QStringLiteral("simulated_camera"));
        // Red text centred on the screen.
        const QVector<QPoint> red = pixelsOf(image, QRect(20, 20, 1880, 1040), kRed);
        // More than 500 red pixels, with the centre of their bounding box within 40 pixels of the
        // screen centre.
        ASSERT_GT(red.size(), 500) << "language " << lan;
        QRect bounds(red.first(), red.first());
        for (const QPoint& p : red)
            bounds |= QRect(p, p);
        EXPECT_NEAR(bounds.center().x(), 960, 40) << "language " << lan;
        EXPECT_NEAR(bounds.center().y(), 540, 40) << "language " << lan;
        EXPECT_EQ(missingGlyphs(QFont(gFontfamily, 41, 75), message), "") << "language " << lan;
        // Start-up's gFontfamily is the language's family: every glyph of the
        // view comes from it or its named stand-ins.
        const QStringList families = languagefonts::drawingFamilies(lan);
        EXPECT_EQ(qntest::strayGlyphs(QFont(gFontfamily, 41, 75), message, families).join('\n').toStdString(), "");
        const QStringList stray = qntest::strayGlyphs(view, families);
        EXPECT_TRUE(stray.isEmpty()) << "language " << lan << ": " << stray.join('\n').toStdString();
        // The wrapped, centred message must fit the area it is laid out in.
        EXPECT_EQ(qntest::checkPaintedText(lan, QStringLiteral("camera message"), QFont(gFontfamily, 41, 75),
                                           QRect(20, 20, 1880, 1040), Qt::AlignCenter | Qt::TextWordWrap, message),
                  "");

        // Not while the template is edited.
        gSource = 0;
        EXPECT_TRUE(pixelsOf(view->grab().toImage(), QRect(300, 400, 1320, 280), kRed).isEmpty());
    }
}

TEST_F(ViewDrawTest, SimulatedCameraWithoutATypePlaysAWorkingCameraWithoutTheMessage)
{
    QImage frame(camtest::kFrameW, camtest::kFrameH, QImage::Format_RGB32);
    frame.fill(qRgb(kFrameGrey, kFrameGrey, kFrameGrey));
    ASSERT_TRUE(frame.save(programDir.filePath(QStringLiteral("frame.png"))));
    // The old SimConfig goes first: its destructor clears the variable, so building the new one
    // first would leave the variable unset.
    config.reset();
    // One camera of frame size at fps 0 that plays the grey frame.png; without a type entry the
    // view treats it as a working camera.
    config = std::make_unique<camtest::SimConfig>(
        programDir, QJsonObject{{"cameras", QJsonArray{camtest::simCamera(QStringLiteral("SIMDRAW0001"),
                                                                 {{"width", camtest::kFrameW},
                                                                  {"height", camtest::kFrameH},
                                                                  {"fps", 0},
                                                                  {"images", QJsonArray{"frame.png"}}})}}});
    CammerWidget* view = makeView(QStringLiteral("SIMDRAW0001"));
    ASSERT_TRUE(view && view->cameraOpened);
    EXPECT_FALSE(view->channel().simulatedCamera);
    view->resize(gShowW, gShowH);
    ASSERT_TRUE(pullFrame(view));
    gSource = -1;
    const QImage image = render(view, QStringLiteral("simulated_area_camera"));
    // The grey frame fills the centre and no red message appears.
    EXPECT_EQ(rgbAt(image, 960, 540), kFrame);
    EXPECT_TRUE(pixelsOf(image, QRect(20, 20, 1880, 1040), kRed).isEmpty());
}

// ---- Countdown, re-check and grid ----

struct DelayRow
{
    // Time left and running flag of delays 0 and 1, and the countdown text expected, or null for
    // none.
    float left0;
    bool running0;
    float left1;
    bool running1;
    const char* shown;  // null: no countdown
};

TEST_F(ViewDrawTest, TheFirstRunningDelayShowsWhatIsLeftOfIt)
{
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    // 2.345 shows as "2.35" and 1.5 as "1.5", while 0.02 shows nothing. With delay 0 stopped,
    // delay 1's 2.25 shows. While delay 0 runs with nothing left, delay 1's 3.0 stays hidden.
    const DelayRow rows[] = {
        {1.5f, true, 0.0f, false, "1.5"},
        {2.345f, true, 0.0f, false, "2.35"},
        {0.02f, true, 0.0f, false, nullptr},
        {0.5f, false, 2.25f, true, "2.25"},
        {0.0f, true, 3.0f, true, nullptr},  // the first running one decides alone
    };
    for (const DelayRow& row : rows) {
        window->setDetectDelayLeft(0, row.left0);
        window->setDetectDelayLeft(1, row.left1);
        window->setDelayRunning(0, row.running0);
        window->setDelayRunning(1, row.running1);
        const QImage image = view->grab().toImage();
        // The countdown area below the top line, compared in the 45 px font at (5, 90).
        const QRect area(0, 52, 400, 48);
        if (row.shown)
            EXPECT_EQ(compareText(image, area, kGreen, 45, QPoint(5, 90), QString::fromLatin1(row.shown)), "");
        else
            EXPECT_TRUE(pixelsOf(image, area, kGreen).isEmpty()) << row.left0;
    }
}

TEST_F(ViewDrawTest, StatusTextFollowsTheDetectionStateAndCameraZeroNamesTheProduct)
{
    // A product name other than "default" is shown after the status line in #ff9900.
    live.groupName = QStringLiteral("MouldA");
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    struct Row
    {
        int state;
        QString status;
        QColor colour;
    };
    // Detection states 1, 2 and 4 give the green status rows 529, 312 and 528, and 16, 32 and 64
    // give cyan texts. State 8 gives an empty status, with the rest of the line unchanged.
    const Row rows[] = {
        {1, lanStr(529), kGreen},      {2, lanStr(312), kGreen}, {4, lanStr(528), kGreen},
        {16, tr("等待中"), kCyan},      {32, lanStr(310), kCyan}, {64, tr("取样完"), kCyan},
        {8, QString(), kGreen},  // no status text
    };
    for (const Row& row : rows) {
        view->setDetectState(row.state);
        const QImage image = render(view, QStringLiteral("status_%1").arg(row.state));
        EXPECT_EQ(compareText(image, QRect(0, 0, 420, 50), row.colour, 30, QPoint(5, 40),
                              cameraLine(313, 1, lanStr(263), row.status)),
                  "")
            << "state " << row.state;
        EXPECT_EQ(compareText(image, QRect(420, 0, 325, 50), QColor(QStringLiteral("#ff9900")), 30, QPoint(425, 40),
                              lanStr(557) + QStringLiteral("MouldA")),
                  "")
            << "state " << row.state;
    }

    // The factory group shows no product name.
    live.groupName = QStringLiteral("default");
    EXPECT_TRUE(pixelsOf(view->grab().toImage(), QRect(420, 0, 325, 50), QColor(QStringLiteral("#ff9900"))).isEmpty());
}

// Every status, detection name and counter the view can put into its top
// lines, in every machine mode and language, against the room it has there:
// status line up to the product name, product name up to the counters,
// counters and template line up to the edge of the screen.
TEST_F(ViewDrawTest, TopLinesFitTheirPlacesInEveryLanguage)
{
    // The largest counters the screen must hold: 999999 cycles, 99999 failures, 30 fps.
    live.groupName = QStringLiteral("MouldA");
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    gAllCycleNum[0].storeRelaxed(999999);
    gFailCycleNum[0].storeRelaxed(99999);
    view->fps = 30;
    view->setDetectState(2);

    struct Mode
    {
        int sysFun;
        int firstRow;  // detection names
        int detections;
    };
    // For each mode, the first text row of its detection names and how many there are: 263 to 264,
    // 372 to 375 and 477 to 484.
    const Mode modes[] = {{0, 263, 2}, {1, 372, 4}, {3, 477, 8}};
    QStringList failures;
    // Collects each failure instead of stopping, so one run lists every line that overflows.
    const auto fit = [&failures](const QString& failure) {
        if (!failure.isEmpty())
            failures << failure;
    };
    for (int lan : kLanguagesShown) {
        setLanguage(lan);
        render(view, QStringLiteral("top_lines"));
        const QStringList statuses = {lanStr(529), lanStr(312), lanStr(528), tr("等待中"), lanStr(310), tr("取样完"),
                                      lanStr(311), tr("%1次重检中").arg(3)};
        for (const Mode& mode : modes) {
            for (int d = 0; d < mode.detections; ++d) {
                const QString name = lanStr(mode.firstRow + d);
                // Status lines stop at x 425, where the product name starts.
                for (const QString& status : statuses)
                    fit(lineFit(QStringLiteral("status line"), 30, QPoint(5, 40), 425, cameraLine(313, 8, name, status)));
                fit(lineFit(QStringLiteral("template status line"), 30, QPoint(5, 40), 850,
                            tr("%1号相机 %2%3").arg(8).arg(name).arg(tr("模板 设定中"))));
                for (int row : {310, 311, 312})
                    fit(lineFit(QStringLiteral("recent NG status"), 35, QPoint(5, 40), 700,
                                cameraLine(313, 8, name, lanStr(row))));
                fit(lineFit(QStringLiteral("recent NG line"), 35, QPoint(700, 40), 1920,
                            lanStr(314).arg(name).arg(10).arg(10)));
                // Japanese puts the picture name on the line below, so its camera line may run to
                // the screen edge.
                fit(lineFit(QStringLiteral("record camera line"), 35, QPoint(5, 40), lan == 3 ? 1920 : 705,
                            lanStr(218).arg(8).arg(name)));
            }
        }
        fit(lineFit(QStringLiteral("product name"), 30, QPoint(425, 40), 750, lanStr(557) + live.groupName));
        fit(lineFit(QStringLiteral("counter line"), 30, QPoint(750, 40), 1920,
                    lanStr(316).arg(99999).arg(999999).arg(30)));
        fit(lineFit(QStringLiteral("counter line"), 30, QPoint(750, 40), 1920, lanStr(684).arg(999999).arg(30)));
        fit(lineFit(QStringLiteral("template line"), 30, QPoint(850, 40), 1920,
                    lanStr(315).arg(10).arg(10).arg(QStringLiteral("10: 99999,99999,99999 / 99999 "))));
        fit(lineFit(QStringLiteral("record counter"), 35, QPoint(705, 40), 1205,
                    tr("%1图片数 %2 / %3").arg(QStringLiteral("NG")).arg(9999).arg(9999)));
    }
    EXPECT_EQ(failures.join(QLatin1Char('\n')), QString());
}

TEST_F(ViewDrawTest, RecheckStatusCountsTheRecheckUnderWay)
{
    // Detection 1 allows three re-checks. With two left, the status shows re-check 1 (3 - 2).
    live.reCheckTimes[1] = 3;
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    window->setCurDetect(1);
    window->setIsReCheck(1);
    window->setReCheckLeft(1, 2);  // one of three re-checks used
    const QImage image = render(view, QStringLiteral("recheck"));
    const QString status = cameraLine(313, 1, lanStr(264), tr("%1次重检中").arg(1));
    EXPECT_EQ(compareText(image, QRect(0, 0, 745, 50), kGreen, 30, QPoint(5, 40), status), "");
}

TEST_F(ViewDrawTest, GridLinesStartThreePixelsAfterEachStep)
{
    CammerWidget* view = makeFrameView();
    ASSERT_TRUE(view && view->cameraOpened);
    // 1000 x 500 with 10 divisions gives a step of 100 across and 50 down.
    view->resize(1000, 500);
    window->setGridOn(true);
    window->setGridSize(10);
    const QImage image = render(view, QStringLiteral("grid"));

    // Centres of the yellow runs along a row and down a column.
    const auto runs = [&](bool across) {
        QList<int> centres;
        const int length = across ? image.width() : image.height();
        int start = -1;
        // Walks one line, at y 25 across or x 25 down, and records the centre (start + end) / 2 of
        // each yellow run. The extra index i == length closes a run that reaches the edge.
        for (int i = 0; i <= length; ++i) {
            const bool yellow = i < length && (across ? rgbAt(image, i, 25) : rgbAt(image, 25, i)) == kYellow;
            if (yellow && start < 0)
                start = i;
            if (!yellow && start >= 0) {
                centres << (start + i - 1) / 2;
                start = -1;
            }
        }
        return centres;
    };
    // Lines centre three pixels after each step, with none at 0 or at the far edge: 103 to 903
    // across and 53 to 453 down.
    EXPECT_EQ(runs(true), (QList<int>{103, 203, 303, 403, 503, 603, 703, 803, 903}));
    EXPECT_EQ(runs(false), (QList<int>{53, 103, 153, 203, 253, 303, 353, 403, 453}));

    window->setGridOn(false);
    EXPECT_TRUE(pixelsOf(view->grab().toImage(), QRect(0, 0, 1000, 500), kYellow).isEmpty());

    // A view narrower than the number of divisions has no step: no lines, and
    // the paint ends.
    window->setGridOn(true);
    view->resize(8, 6);
    EXPECT_TRUE(pixelsOf(view->grab().toImage(), QRect(0, 0, 8, 6), kYellow).isEmpty());
}

}  // namespace
