// The main screen's button panel and status strip on the real window with
// simulated cameras and the board simulator: layout, visibility rules,
// auto-hide, captions, wiring, lamps and texts of the strip, and the whole
// screen in every language.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QPushButton>

#include "artifacts.h"
#include "boardwindowtest.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "controlport.h"
#include "copy2movedisk.h"
#include "fittext.h"
#include "globals.h"
#include "indexbutton.h"
#include "iostatuswidget.h"
#include "kittextfit.h"
#include "platformpaths.h"
#include "screensize.h"
#include "settingsapplyapi.h"
#include "stationlanguage.h"
#include "textfit.h"
#include "viewtouchapi.h"

namespace {

using wintest::simCamera;

// Tests the main window's side panel (IndexButton) and bottom status strip (IOStatusWidget) on a
// real ZoReDavoro window built over simulated cameras and the board simulator. StationPanelTest
// loads the lamp pictures in SetUp, builds the window with startWith, shows it full screen where
// pixels or visibility matter, and empties the USB copier's stick list in TearDown. Strip checks
// read both the widget's picture() description (texts, lamps, disk box) and its grabbed pixels,
// which lampsOnRow scans for runs of the lamp pictures' middle colour. Table-driven tests that
// need a fresh window per row call dropWindow before the next row, and the language tests put
// language 0 and the application font back at the end.
constexpr int kW = 1920;
constexpr int kH = 1080;
// The strip is docked at the bottom of the screen. The geometry check below expects a strip height
// of 180, which puts its top at 1080 - 180 = 900.
constexpr int kStripTop = kH - IOStatusWidget::kHeight;

QString serial(int i)
{
    // Zero-padded to two decimal digits: index 0 gives "SIMPANEL01" and index 9 gives
    // "SIMPANEL10". startWith passes the same serials to both the camera list and the saved list.
    return QStringLiteral("SIMPANEL%1").arg(i + 1, 2, 10, QLatin1Char('0'));
}

// A caption as the table has it, whatever line breaks the panel put in.
QString plain(QString text)
{
    // The argument is taken by value, so the removals change only the copy. A caption wrapped over
    // two lines and the table text compare equal once both have their newlines and spaces
    // stripped.
    return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
}

// Fixture over the board-window base: it holds the live and bak parameter sets, the window and the
// simulated board, and adds helpers that turn options on, start the window with N cameras and plug
// a stick into the copier.
class StationPanelTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        // The base setup runs before anything below touches the pixmaps or fonts.
        wintest::BoardWindowTest::SetUp();
        // Loaded once per process from whatever folder the first test had:
        // the lamp pictures of the build for every test here.
        const QString images = qntest::buildDir() + QStringLiteral("/images/");
        *gpPixmapOUT[0] = QPixmap(images + QStringLiteral("OUT1.png"));
        *gpPixmapOUT[1] = QPixmap(images + QStringLiteral("OUT0.png"));
        // Every lamp search below compares pixels against these pictures, so a build without them
        // stops the test here instead of failing later with confusing lamp counts.
        ASSERT_FALSE(gpPixmapOUT[0]->isNull());
        ASSERT_FALSE(gpPixmapOUT[1]->isNull());
        qntest::useStationFonts();
    }

    void TearDown() override
    {
        // The copier is a process-wide instance reached through getInstance. Emptying its list
        // keeps a stick plugged in one test out of the next test's strip, where the disk test
        // expects no icon at the start.
        Copy2MoveDisk::getInstance()->diskInfoChange({});
        wintest::BoardWindowTest::TearDown();
    }

    // Every optional button of the panel on.
    void allOptions()
    {
        // Both parameter sets get the options, so the window has them on whichever set it reads at
        // start-up.
        for (WizardPara* p : {&live, &bak}) {
            p->isShowManTrig = 1;
            p->isShowCaptureMode = 1;
            p->isUseStatistics = 1;
            p->isUseTemperatureWave = 1;
        }
    }

    // The real window over `count` simulated cameras and the board.
    ZoReDavoro* startWith(int count, const QJsonObject& more = {})
    {
        // Each camera gets its serial and the same extra JSON fields (for example a frame size),
        // and the saved list keeps the same order.
        QJsonArray cameras;
        QStringList saved;
        for (int i = 0; i < count; ++i) {
            cameras.append(simCamera(serial(i), more));
            saved << serial(i);
        }
        useCameras(cameras, 1, saved);
        // Returns null when the window could not be built, which every caller checks with
        // ASSERT_NE.
        return startWithBoard();
    }

    void showWindow()
    {
        window->showFullScreen();
        // Waits for the full-screen window to be exposed, so the isVisible and grab checks that
        // follow see a mapped window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // A stick the USB copier takes copies on (no real mount: the copier only
    // follows the stick list).
    void plugStick()
    {
        UPanInfo stick;
        stick.uuid = QStringLiteral("1234-ABCD");
        stick.device = QStringLiteral("/dev/sdz1");
        stick.mountPath = PlatformPaths::mountPoint(0);
        Copy2MoveDisk::getInstance()->diskInfoChange({stick});
        // A non-empty prefix path shows the copier took the listed stick as its target.
        ASSERT_FALSE(Copy2MoveDisk::getInstance()->getPrepath().isEmpty());
    }

    // Both accessors read the window's member on every call, so they follow the window that
    // startWith rebuilds after each dropWindow.
    IndexButton* panel() const { return window->indexButton; }
    IOStatusWidget* strip() const { return window->ioStatusWidget; }
};

// The strip drawn alone, on its plain background.
QImage stripImage(IOStatusWidget* strip)
{
    // Converting to RGB32 drops alpha, so pixel comparisons below work on plain colours of the
    // strip drawn without its parent.
    return strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour at the middle of a lamp picture, where nothing else is drawn.
QRgb lampColour(bool on)
{
    // Index 1 is used for "on", and SetUp loads OUT0.png into that slot. The picture is scaled to
    // the lamp's size so its middle colour matches what the strip paints, and the mask keeps only
    // the 24 colour bits.
    const QImage picture = gpPixmapOUT[on ? 1 : 0]->toImage().scaled(IOStatusWidget::kLampW, IOStatusWidget::kLampH);
    return picture.pixel(IOStatusWidget::kLampW / 2, IOStatusWidget::kLampH / 2) & 0xFFFFFF;
}

// One lamp found in a grabbed strip: where its box starts and whether it showed the "on" picture.
struct FoundLamp
{
    int x;  // left edge of its 70-pixel box
    bool on;
};

// Lamps found along a lamp row (y = row's top): runs of the lamp pictures'
// middle colour, whose middle lies 35 pixels right of the lamp's box.
QVector<FoundLamp> lampsOnRow(const QImage& image, int top)
{
    // Scans a single pixel row through the lamps' vertical middle.
    const int y = top + IOStatusWidget::kLampH / 2;
    const QRgb on = lampColour(true);
    const QRgb off = lampColour(false);
    QVector<FoundLamp> found;
    int start = -1;
    QRgb runColour = 0;
    // The loop runs one step past the last column. There the value 0x1000000 lies outside the
    // 24-bit range and so differs from any run colour, which closes a run that reaches the right
    // edge.
    for (int x = 0; x <= image.width(); ++x) {
        const QRgb c = x < image.width() ? image.pixel(x, y) & 0xFFFFFF : 0x1000000;
        if (start >= 0 && c != runColour) {
            // The run spans start to x - 1, and its middle minus half the lamp width gives the
            // box's left edge. For example, a run from 30 to 54 has its middle at 42, and 42 - 35
            // gives 7 for a 70-pixel lamp.
            found.append({(start + x - 1) / 2 - IOStatusWidget::kLampW / 2, runColour == on});
            start = -1;
        }
        // Only the two lamp colours open a run; every other pixel is ignored. A switch straight
        // from one lamp colour to the other closes the old run and opens the new one at the same
        // x.
        if (start < 0 && (c == on || c == off)) {
            start = x;
            runColour = c;
        }
    }
    return found;
}

QVector<int> xs(const QVector<FoundLamp>& lamps)
{
    QVector<int> out;
    for (const FoundLamp& lamp : lamps)
        out << lamp.x;
    return out;
}

// Evenly spaced lamp positions. With a step of 75, steps(322, 4) gives 322, 397, 472 and 547,
// which are the standard row's outputs.
QVector<int> steps(int first, int count)
{
    QVector<int> out;
    for (int i = 0; i < count; ++i)
        out << first + IOStatusWidget::kLampStep * i;
    return out;
}

bool cyanish(QRgb c)
{
    // Low red with high green and blue counts as the cyan the names are drawn in. Lamp and
    // background colours are expected to fail this test.
    return qRed(c) < 140 && qGreen(c) > 180 && qBlue(c) > 180;
}

// Pixels of the names' cyan inside `box`.
int cyanIn(const QImage& image, const QRect& box)
{
    int n = 0;
    // Clipping keeps boxes that reach past the image from reading outside it.
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += cyanish(image.pixel(x, y)) ? 1 : 0;
    return n;
}

QString describe(const QVector<int>& values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    // Joins values as "7,82,157", so a failed EXPECT_EQ prints both position lists readably.
    return parts.join(QLatin1Char(','));
}

// ---- Panel ----

TEST_F(StationPanelTest, PanelStandsAtTheRightEdgeHiddenUntilShownWithItsColumnInOrder)
{
    // Options have to be on before startWith, because the window is built inside the loop.
    allOptions();
    struct Row
    {
        const char* name;
        int mode;
        int detectNum;
        // Top of each visible row, from the logo down, and the capture button.
        QVector<QPair<QString, int>> column;
    } const rows[] = {
        {"standard: both snapshot buttons", 0, 2,
         {{"btnLogo", 0}, {"btnReturn", 76}, {"btnStartStop", 146}, {"btnSystemPara", 216},
          {"btnReTrain", 286}, {"btnAdjustArea", 356}, {"btnStatistics", 426}, {"btnTempChart", 496},
          {"btnManualTrig1", 566}, {"btnManualTrig0", 636}, {"btnCaptureMode", kH - 160 - 60}}},
        {"multi-detection: capture button and combo box side by side", 3, 4,
         {{"btnLogo", 0}, {"btnReturn", 76}, {"btnStartStop", 146}, {"btnSystemPara", 216},
          {"btnReTrain", 286}, {"btnAdjustArea", 356}, {"btnStatistics", 426}, {"btnTempChart", 496},
          {"btnMultiTrig", 566}, {"cmbTrigDetect", 566}, {"btnCaptureMode", kH - 160 - 60}}},
    };
    // Each row builds its own window with the row's mode and detection count.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(row.mode, 1, 0, row.detectNum);
        ASSERT_NE(startWith(1), nullptr);
        IndexButton* p = panel();
        ASSERT_NE(p, nullptr);
        // The settings API hands out the same panel instance that the window holds.
        EXPECT_EQ(SettingsApplyApi::instance()->indexButton(), p);
        // A column 165 pixels wide, full screen height, at x = 1920 - 165 = 1755.
        EXPECT_EQ(p->geometry(), QRect(kW - 165, 0, 165, kH));
        EXPECT_TRUE(p->hideTimer->isSingleShot());
        // The hide timer is single-shot with 120000 ms, two minutes.
        EXPECT_EQ(p->hideTimer->interval(), 120000);

        showWindow();
        EXPECT_TRUE(p->isHidden()) << "hidden at start";
        EXPECT_FALSE(p->isShown);
        EXPECT_FALSE(p->hideTimer->isActive());

        // Showing the panel starts the hide timer; while it was hidden the timer was idle.
        p->show();
        EXPECT_TRUE(p->isVisible());
        EXPECT_TRUE(p->isShown);
        EXPECT_TRUE(p->hideTimer->isActive());
        for (const auto& entry : row.column) {
            SCOPED_TRACE(entry.first.toStdString());
            auto* w = p->findChild<QWidget*>(entry.first, Qt::FindDirectChildrenOnly);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            // The logo is 66 pixels tall and the other rows 60, spaced 70 apart from 76 down. The
            // capture-mode button sits at 1080 - 160 - 60 = 860. In multi-detection the capture
            // button (x 0, width 65) shares its row with the combo box (x 66, width 100).
            if (w == p->btnLogo)
                EXPECT_EQ(w->geometry(), QRect(0, entry.second, 165, 66));
            else if (w == p->btnMultiTrig)
                EXPECT_EQ(w->geometry(), QRect(0, entry.second, 65, 60));
            else if (w == p->cmbTrigDetect)
                EXPECT_EQ(w->geometry(), QRect(66, entry.second, 100, 60));
            else
                EXPECT_EQ(w->geometry(), QRect(0, entry.second, 165, 60));
        }
        // Counts visible direct children only. findChildren searches the whole tree, so the parent
        // test drops nested widgets.
        int shownButtons = 0;
        for (QWidget* w : p->findChildren<QWidget*>())
            shownButtons += (w->parentWidget() == p && w->isVisible()) ? 1 : 0;
        EXPECT_EQ(shownButtons, row.column.size()) << "nothing else on the panel";
        // Dropped so the next row's mode takes effect in a new window.
        dropWindow();
    }
}

TEST_F(StationPanelTest, OptionalButtonsFollowTheLiveParameters)
{
    ASSERT_NE(startWith(1), nullptr);
    IndexButton* p = panel();
    struct Row
    {
        const char* name;
        int mode;
        int showMode;  // ShowHide's argument
        bool isShown;
        int manTrig, use0, capture, statistics, tempChart;
        bool panelShown;
        QString visible;  // letters: r return/start/settings/retrain/area, 0 1 snapshots, m capture+combo,
                          // c capture mode, s statistics, t chart
    } const rows[] = {
        {"standard, cavity only", 0, 1, true, 1, 0, 0, 0, 0, true, "r1"},
        {"standard, both snapshots", 0, 1, true, 1, 1, 0, 0, 0, true, "r01"},
        {"standard, snapshots off", 0, 1, true, 0, 1, 0, 0, 0, true, "r"},
        {"two-colour: the combo box", 1, 1, true, 1, 1, 0, 0, 0, true, "rm"},
        {"multi-detection: the combo box", 3, 1, true, 1, 1, 0, 0, 0, true, "rm"},
        {"capture mode, statistics and chart", 0, 1, true, 0, 1, 1, 1, 1, true, "rcst"},
        {"statistics off while shown", 0, 1, true, 0, 1, 1, 0, 1, true, "rct"},
        {"folded: the panel and its main buttons go", 0, 1, false, 1, 1, 1, 1, 1, false, "01st"},
        {"mode 0 hides the panel, buttons re-evaluated", 0, 0, true, 1, 1, 1, 1, 1, false, "r01cst"},
        {"any other mode leaves the panel as it is", 0, 2, true, 0, 1, 1, 0, 0, true, "rc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One window serves every row: only live parameters change, and ShowHide re-evaluates
        // them.
        live.sysFun = row.mode;
        live.isShowManTrig = row.manTrig;
        live.isUse0 = row.use0;
        live.isShowCaptureMode = row.capture;
        live.isUseStatistics = row.statistics;
        live.isUseTemperatureWave = row.tempChart;
        // The panel is made visible before each row, so the panel state checked below comes only
        // from ShowHide and isShown.
        p->setVisible(true);
        // Per the table, showMode 1 keeps the panel only while isShown is set, showMode 0 hides
        // it, and 2 leaves it as it is. When folded, the main buttons and the capture-mode button
        // go, while snapshot, statistics and chart buttons still follow their options.
        p->isShown = row.isShown;
        p->ShowHide(row.showMode);
        EXPECT_EQ(!p->isHidden(), row.panelShown);
        // isHidden reads the widget's own flag. The window is never shown in this test, so
        // isVisible would be false for every button.
        const auto shown = [](QWidget* w) { return !w->isHidden(); };
        const bool main = row.visible.contains('r');
        // The five main buttons always show or hide together, marked by the single letter r.
        for (QWidget* w : {p->btnReturn, p->btnStartStop, p->btnSystemPara, p->btnReTrain, p->btnAdjustArea})
            EXPECT_EQ(shown(w), main) << w->objectName().toStdString();
        EXPECT_EQ(shown(p->btnManualTrig0), row.visible.contains('0'));
        EXPECT_EQ(shown(p->btnManualTrig1), row.visible.contains('1'));
        EXPECT_EQ(shown(p->btnMultiTrig), row.visible.contains('m'));
        EXPECT_EQ(shown(p->cmbTrigDetect), row.visible.contains('m'));
        EXPECT_EQ(shown(p->btnCaptureMode), row.visible.contains('c'));
        EXPECT_EQ(shown(p->btnStatistics), row.visible.contains('s'));
        EXPECT_EQ(shown(p->btnTempChart), row.visible.contains('t'));
        // The logo stays in every row, including folded and mode 0.
        EXPECT_FALSE(p->btnLogo->isHidden()) << "the logo stays";
    }
}

TEST_F(StationPanelTest, ComboBoxOffersTheDetectionsOfTheMachineMode)
{
    ASSERT_NE(startWith(1), nullptr);
    IndexButton* p = panel();
    // gDNum is a global read by the panel, so it is saved here and restored after the rows.
    const int detections = gDNum;
    struct Row
    {
        const char* name;
        int mode;
        int dNum;
        int detectNum;
        QVector<int> rows;
        int pixels;
    } const rows[] = {
        {"standard: empty", 0, 2, 2, {}, 25},
        {"two-colour: the four sides", 1, 4, 2, {372, 373, 374, 375}, 20},
        {"turntable: the four sides", 2, 4, 2, {372, 373, 374, 375}, 20},
        {"multi-detection, five", 3, 5, 5, {477, 478, 479, 480, 481}, 25},
        {"multi-detection, eight", 3, 8, 8, {477, 478, 479, 480, 481, 482, 483, 484}, 25},
        {"a stored count beyond eight shows eight", 3, 8, 12, {477, 478, 479, 480, 481, 482, 483, 484}, 25},
        {"a negative stored count shows none", 3, 0, -1, {}, 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        live.sysFun = row.mode;
        live.detectNum = row.detectNum;
        gDNum = row.dNum;
        // Reset rebuilds the combo box from the live mode and counts, and leaves the panel hidden.
        // Per the table, modes 1 and 2 offer four fixed texts at 20 pixels, mode 3 offers one text
        // per detection at 25, and standard offers none.
        p->Reset();
        EXPECT_TRUE(p->isHidden());
        QStringList items;
        for (int i = 0; i < p->cmbTrigDetect->count(); ++i)
            items << p->cmbTrigDetect->itemText(i);
        QStringList expected;
        for (int r : row.rows)
            expected << lanStr(r);
        EXPECT_EQ(items, expected);
        EXPECT_EQ(p->cmbTrigDetect->font().pixelSize(), row.pixels);
        EXPECT_EQ(p->cmbTrigDetect->view()->font().pixelSize(), row.pixels);
        if (expected.isEmpty()) {
            // An empty combo box has no current index, and the panel reports -1.
            EXPECT_EQ(p->CurChooseTrig(), -1);
        } else {
            // Choosing the last item must come back as its index, so CurChooseTrig follows the
            // combo's selection.
            p->cmbTrigDetect->setCurrentIndex(expected.size() - 1);
            EXPECT_EQ(p->CurChooseTrig(), expected.size() - 1);
        }
    }
    gDNum = detections;
}

// Slots of the window whose work comes with other parts of the station:
// the click must reach them.
TEST_F(StationPanelTest, ButtonsReachTheWindowsSlots)
{
    ASSERT_NE(startWith(2), nullptr);
    IndexButton* p = panel();
    using Slot = void (ZoReDavoro::*)();
    const struct Row
    {
        const char* name;
        QAbstractButton* button;
        Slot slot;
    } rows[] = {
        {"return", p->btnReturn, &ZoReDavoro::SlotReturn},
        {"start/stop", p->btnStartStop, &ZoReDavoro::SlotStartStop},
        {"settings", p->btnSystemPara, &ZoReDavoro::SlotSystemPara},
        {"resample", p->btnReTrain, &ZoReDavoro::SlotReTrain},
        {"ROI editor", p->btnAdjustArea, &ZoReDavoro::SlotAdjustArea},
        {"cavity snapshot", p->btnManualTrig1, &ZoReDavoro::SlotManualTrig1},
        {"product snapshot", p->btnManualTrig0, &ZoReDavoro::SlotManualTrig0},
        {"capture with the chosen detection", p->btnMultiTrig, &ZoReDavoro::SlotMuliManualTrig},
        {"capture mode", p->btnCaptureMode, &ZoReDavoro::CameraChangeTrig},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Succeeds only for a connection that was made.
        EXPECT_TRUE(QObject::disconnect(row.button, &QAbstractButton::clicked, window, row.slot));
        // The second disconnect finds nothing to remove, which shows the click was connected to
        // the slot exactly once.
        EXPECT_FALSE(QObject::disconnect(row.button, &QAbstractButton::clicked, window, row.slot)) << "made once";
    }
}

TEST_F(StationPanelTest, ClicksReturnStartAndSwitchCaptureModeWithTheirCaptions)
{
    allOptions();
    // Capture mode starts at 0, so the first caption checked is the external-trigger one.
    live.sysUsage = 0;
    ASSERT_NE(startWith(2), nullptr);
    showWindow();
    IndexButton* p = panel();
    p->show();

    // Return tiles the cameras again.
    window->curCamera = 1;
    // With two cameras the views are 0 and 1, and Return sets curCamera to 2, the value this file
    // treats as the tiled layout.
    window->ChangeCammer();
    QTest::mouseClick(p->btnReturn, Qt::LeftButton);
    EXPECT_EQ(window->curCamera, 2);
    EXPECT_FALSE(window->cammerWidgets[0]->isHidden());

    // The caption follows the run state; starting needs no confirmation.
    EXPECT_EQ(plain(p->btnStartStop->text()), plain(lanStr(127)));
    // Stopping through the cycle changes the caption without any click on the panel.
    window->cycle->post(CycleEvent::Stop);
    EXPECT_EQ(plain(p->btnStartStop->text()), plain(lanStr(136)));
    QTest::mouseClick(p->btnStartStop, Qt::LeftButton);
    // The run state is read right after the click, so starting must not wait on any dialog.
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    EXPECT_EQ(plain(p->btnStartStop->text()), plain(lanStr(127)));

    // Capture mode: twice back where it was.
    EXPECT_EQ(p->btnCaptureMode->text(), QStringLiteral("外部触发"));
    // Each click toggles sysUsage between 0 and 1 and swaps the caption with it.
    QTest::mouseClick(p->btnCaptureMode, Qt::LeftButton);
    EXPECT_EQ(live.sysUsage, 1);
    EXPECT_EQ(p->btnCaptureMode->text(), QStringLiteral("连续采集"));
    QTest::mouseClick(p->btnCaptureMode, Qt::LeftButton);
    EXPECT_EQ(live.sysUsage, 0);
    EXPECT_EQ(p->btnCaptureMode->text(), QStringLiteral("外部触发"));
}

TEST_F(StationPanelTest, StatisticsAndChartButtonsOpenWhatStartUpHandedOver)
{
    allOptions();
    ASSERT_NE(startWith(1), nullptr);
    showWindow();
    IndexButton* p = panel();
    p->show();
    // Nothing handed over yet: a click does nothing more.
    QTest::mouseClick(p->btnStatistics, Qt::LeftButton);
    QTest::mouseClick(p->btnTempChart, Qt::LeftButton);

    int statistics = 0;
    int chart = 0;
    // Counting openers captured by reference show that each click calls only its own opener.
    p->setStatisticsOpener([&] { ++statistics; });
    p->setTempChartOpener([&] { ++chart; });
    QTest::mouseClick(p->btnStatistics, Qt::LeftButton);
    EXPECT_EQ(statistics, 1);
    EXPECT_EQ(chart, 0);
    QTest::mouseClick(p->btnTempChart, Qt::LeftButton);
    EXPECT_EQ(statistics, 1);
    EXPECT_EQ(chart, 1);
    EXPECT_EQ(plain(p->btnStatistics->text()), plain(lanStr(541)));
    EXPECT_EQ(p->btnTempChart->text(), QStringLiteral("温度波形图"));
}

TEST_F(StationPanelTest, ShownPanelHidesAfterItsTimeAndAViewPressBringsItBack)
{
    ASSERT_NE(startWith(2), nullptr);
    showWindow();
    IndexButton* p = panel();
    CammerWidget* view = window->cammerWidgets[0];
    ASSERT_TRUE(p->isHidden());

    // A press on a camera view shows the panel; the full two minutes run.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_TRUE(p->isVisible());
    EXPECT_TRUE(p->isShown);
    ASSERT_TRUE(p->hideTimer->isActive());
    // More than 110000 of the 120000 ms remain, so the timer started fresh on this press.
    EXPECT_GT(p->hideTimer->remainingTime(), 110000);

    // Every press starts the count again.
    p->hideTimer->setInterval(5000);
    QTest::qWait(1500);
    QTest::mousePress(window->cammerWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    QTest::mouseRelease(window->cammerWidgets[0], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_GT(p->hideTimer->remainingTime(), 3600) << "restarted by the press";

    // Its time runs out: folded away.
    p->hideTimer->setInterval(300);
    ASSERT_TRUE(qntest::waitFor([&] { return p->isHidden(); }, 5000));
    EXPECT_FALSE(p->isShown);

    // A press on whichever view brings it back, and Return still works.
    p->hideTimer->setInterval(IndexButton::kHideMs);
    // In the tiled layout (2) view 1 is pressed; otherwise the current camera's view, so the press
    // lands on a view that is on screen.
    view = window->cammerWidgets[window->curCamera == 2 ? 1 : window->curCamera];
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_TRUE(p->isVisible());
    EXPECT_TRUE(p->hideTimer->isActive());
    QTest::mouseClick(p->btnReturn, Qt::LeftButton);
    EXPECT_EQ(window->curCamera, 2);

    // The logo folds it at once; checkShowHide brings it back.
    QTest::mouseClick(p->btnLogo, Qt::LeftButton);
    EXPECT_TRUE(p->isHidden());
    EXPECT_FALSE(p->isShown);
    // The same re-show reached through the view-touch API.
    ViewTouchApi::instance()->indexButtonCheckShowHide();
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->isShown);
    // Already shown: nothing changes.
    p->checkShowHide();
    EXPECT_TRUE(p->isVisible());

    // The settings screen folds it as its own time would.
    p->SlotShowHideTimeout();
    EXPECT_TRUE(p->isHidden());
    EXPECT_FALSE(p->isShown);
}

TEST_F(StationPanelTest, LogoIsThePngOrElseTheBitmap)
{
    ASSERT_NE(startWith(1), nullptr);
    // The logo files are written into the program folder's images folder, which the panel's
    // constructor reads.
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("images")));
    const QColor red(250, 0, 0);
    const QColor blue(0, 0, 250);
    // A solid 200x80 picture in one colour, so any pixel of the button tells which file was used.
    const auto write = [&](const QString& name, const QColor& colour) {
        QImage image(200, 80, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(programDir.filePath(QStringLiteral("images/") + name)));
    };
    struct Row
    {
        const char* name;
        bool png;
        bool bmp;
        QColor shown;  // invalid: no icon
    } const rows[] = {
        {"the PNG", true, false, red},
        {"the bitmap when the PNG is missing", false, true, blue},
        {"the PNG before the bitmap", true, true, red},
        {"neither: no icon", false, false, QColor()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are removed first, so a file from an earlier row cannot decide this one.
        QFile::remove(programDir.filePath(QStringLiteral("images/logo2.png")));
        QFile::remove(programDir.filePath(QStringLiteral("images/logo2.bmp")));
        if (row.png)
            write(QStringLiteral("logo2.png"), red);
        if (row.bmp)
            write(QStringLiteral("logo2.bmp"), blue);
        // A new panel per row, because the logo is chosen when the panel is built. It lives on the
        // stack and goes at the end of the iteration.
        IndexButton panel(window);
        EXPECT_EQ(panel.btnLogo->icon().isNull(), !row.shown.isValid());
        EXPECT_EQ(panel.btnLogo->size(), QSize(165, 66));
        if (!row.shown.isValid())
            continue;
        // The icon is sized to the whole button, and the 200x80 picture is stretched to 165x66.
        // That is why the corner pixel at 5,5 also has the file's colour.
        EXPECT_EQ(panel.btnLogo->iconSize(), QSize(165, 66));
        const QImage shot = panel.btnLogo->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(82, 33)), row.shown);
        EXPECT_EQ(QColor(shot.pixel(5, 5)), row.shown) << "stretched over the whole button";
    }
}

// ---- Status strip ----

struct StripRow
{
    const char* name;
    int mode;
    int detectNum;
    QVector<int> trigChoice;  // "CurDetectTrigin" per row of the I/O panel
    int isNG0Pulse;
    int screenW;
    int inputTop;
    QVector<int> inputs;  // lamp x
    int outputTop;
    QVector<int> outputs;
    int inputNameTop;
    int outputNameTop;
};

TEST_F(StationPanelTest, StripLampsAndNamesSitWhereTheModeSays)
{
    // In two-row layouts inputs sit at 10 and outputs at 95, with names at 70 and 154. In
    // single-row layouts everything is on one row, and the outputs start 90 pixels after the last
    // input lamp rather than one 75-pixel step (232 to 322, and 307 to 397).
    const StripRow rows[] = {
        {"standard at 1920", 0, 2, {}, 0, kW, 98, {7, 82, 157, 232}, 98, {322, 397, 472, 547}, 157, 157},
        {"standard with NG pulses", 0, 2, {}, 1, kW, 98, {7, 82, 157, 232}, 98, steps(322, 8), 157, 157},
        {"two-colour", 1, 2, {}, 0, kW, 98, {7, 82, 157, 232}, 98, {322, 397, 472, 547}, 157, 157},
        // Inputs 1 (door), 0, 2, 3, 4 (triggers 1, 3, 4, 5).
        {"multi-detection, four", 3, 4, {0, 1, 2, 3}, 0, kW, 10, {7, 82, 157, 232, 307}, 95, steps(7, 5), 70, 154},
        {"multi-detection, eight", 3, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 0, kW, 10, {7, 82, 157, 232, 307, 382, 457, 532, 607},
         95, steps(7, 9), 70, 154},
        // Triggers 5 and 7 (inputs 4, 6): with two detections only inputs
        // up to 3 are looked at.
        {"multi-detection, two on later inputs", 3, 2, {3, 5}, 0, kW, 10, {82}, 95, steps(7, 4), 70, 154},
        {"multi-detection on a narrow screen: one row", 3, 4, {0, 1, 2, 3}, 0, 1024, 10, {7, 82, 157, 232, 307}, 10,
         steps(397, 5), 70, 154},
    };
    for (const StripRow& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(row.mode, 1, 0, row.detectNum);
        // Detection i gets output detection i and the row's trigger input choice.
        for (int i = 0; i < row.trigChoice.size(); ++i) {
            live.CurOutDetectNo[i] = i;
            live.CurDetectTrigin[i] = row.trigChoice[i];
        }
        live.isNG0Pulse = row.isNG0Pulse;
        // Clamps the parameters, as the station does after loading them.
        live.CheckParamRange();
        // Short, distinct names (C0, C1, ...) fit every box unshortened, so each name box gets
        // cyan.
        for (int i = 0; i < kIONames; ++i)
            gaName[i] = QStringLiteral("C%1").arg(i);
        ASSERT_NE(startWith(1), nullptr);
        // Geometry is checked before the screen size is overridden. The override below changes
        // only the painted layout.
        ASSERT_EQ(strip()->geometry(), QRect(0, kStripTop, kW, 180));

        // The override holds for this row only, until the object goes out of scope.
        qntest::ScreenSize screen(row.screenW, kH);
        const QImage image = stripImage(strip());
        // Equal tops mean a single row: its lamps are the inputs followed by the outputs.
        const bool oneRow = row.inputTop == row.outputTop;
        QVector<int> found = xs(lampsOnRow(image, row.inputTop));
        QVector<int> expected = row.inputs;
        if (oneRow)
            expected += row.outputs;
        EXPECT_EQ(describe(found), describe(expected)) << "lamps at y " << row.inputTop;
        if (!oneRow) {
            EXPECT_EQ(describe(xs(lampsOnRow(image, row.outputTop))), describe(row.outputs))
                << "lamps at y " << row.outputTop;
        }

        // Names: cyan in every name box of a lamp, nowhere else.
        QVector<QRect> boxes;
        // Each input name is a 70x18 box under its lamp's left edge.
        for (int x : row.inputs)
            boxes << QRect(x, row.inputNameTop, 70, 18);
        // In multi-detection the output names start at x 7 with a 75-pixel step, even on the
        // narrow screen where the output lamps start at 397.
        const int outNameX0 = row.mode == 3 ? 7 : row.outputs.first();
        for (int i = 0; i < row.outputs.size(); ++i)
            boxes << QRect(outNameX0 + 75 * i, row.outputNameTop, 70, 18);
        int inBoxes = 0;
        for (const QRect& box : boxes) {
            const int n = cyanIn(image, box);
            EXPECT_GT(n, 0) << "no name at " << box.x() << "," << box.y();
            inBoxes += n;
        }
        // Cyan over the whole strip must equal the sum inside the boxes, so no name is painted
        // outside a lamp's box.
        EXPECT_EQ(cyanIn(image, image.rect()), inBoxes) << "cyan outside the name boxes";

        // Which names: inputs and outputs by their channels.
        QStringList names;
        for (const IOStatusWidget::Text& t : strip()->picture().texts)
            if (t.what != QLatin1String("cycle time"))
                names << t.text;
        QStringList expectedNames;
        // Input names follow the lamps' channels in lamp order, which covers multi-detection's
        // order of door input first and then the triggers.
        for (const IOStatusWidget::Lamp& lamp : strip()->picture().lamps)
            if (!lamp.isOutput)
                expectedNames << gaName[lamp.channel];
        // With NG pulses, four extra output lamps carry the fixed " N 1 " to " N 4 " names. For
        // example, 8 output lamps minus 4 leave 4 real outputs named from gaName[4] on, or from
        // gaName[9] in multi-detection.
        const int realOutputs = row.outputs.size() - (row.isNG0Pulse ? 4 : 0);
        for (int k = 0; k < realOutputs; ++k)
            expectedNames << gaName[(row.mode == 3 ? 9 : 4) + k];
        if (row.isNG0Pulse)
            expectedNames << " N 1 " << " N 2 " << " N 3 " << " N 4 ";
        EXPECT_EQ(names, expectedNames);
        dropWindow();
    }
}

TEST_F(StationPanelTest, StripLampsShowInputsAfterPolarityAndTheOutputWordsBits)
{
    live.trigIn[2] = 1;  // input 3 inverted
    live.trigOut[3] = 1; // output 4 inverted: its bit rests at 1
    ASSERT_NE(startWith(1), nullptr);
    waitAtRest(wintest::kSpare);
    struct Row
    {
        const char* name;
        int inputWord;
        QVector<bool> inputs;
    } const rows[] = {
        // Input 1 starts a cycle: left open, so the outputs stay at rest.
        {"all open: only the inverted input is active", 0x0, {false, false, true, false}},
        {"input 2 closed", 0x2, {false, true, true, false}},
        {"inverted input 3 closed: inactive", 0x4, {false, false, false, false}},
        {"inputs 2 and 4 closed", 0xA, {false, true, true, true}},
        {"inputs 2, 3 and 4 closed", 0xE, {false, true, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        board.setInputWord(row.inputWord);
        // Waits until the board's word reaches the control port, so the strip is drawn from that
        // word.
        ASSERT_TRUE(qntest::waitFor([&] { return gpControlIO->inWord == row.inputWord; }));
        const QVector<FoundLamp> lamps = lampsOnRow(stripImage(strip()), 98);
        // Four input and four output lamps on the standard row at 98.
        ASSERT_EQ(lamps.size(), 8);
        // An input lamp is the closed bit flipped by its polarity. For example, 0xE closes inputs
        // 2, 3 and 4, and inverted input 3 then reads inactive, giving off, on, off, on.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(lamps[k].on, row.inputs[k]) << "input " << k + 1;
        // Outputs: the bit of the published word.
        const int word = gpControlIO->outWord;
        // Input 1 stays open in every row, so the low four output bits keep their rest value
        // throughout.
        EXPECT_EQ(word & 0xF, wintest::kSpare);
        // Each output lamp shows bit k of the published word as it is. Inverted output 4 therefore
        // lights at rest, because its bit rests at 1.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(lamps[4 + k].on, ((word >> k) & 1) != 0) << "output " << k + 1;
    }
}

TEST_F(StationPanelTest, StripShowsTheCycleTimeAndTheDiskOnlyWithAStick)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    ASSERT_NE(startWith(1), nullptr);
    struct Row
    {
        const char* name;
        int cycleTime;
        QString number;
    } const rows[] = {
        {"tenths", 123, "12.3"},
        {"under a second: blank first", 5, " 0.5"},
        {"nothing yet", 0, " 0.0"},
        {"wider than four", 12345, "1234.5"},
    };
    // The second line is a timestamp in the form YYYY-MM-DD hh.mm.ss, with dots in the time.
    const QRegularExpression dateLine(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}$"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cycle time is in tenths of a second and is written straight into the cycle state.
        // 123 reads "12.3", 5 is padded to " 0.5", and 12345 widens to "1234.5" without being cut.
        wintest::setState(window->cycle).cycleTime = row.cycleTime;
        const IOStatusWidget::Picture picture = strip()->picture();
        // The cycle text is the last text of the picture.
        const IOStatusWidget::Text& cycle = picture.texts.last();
        ASSERT_EQ(cycle.what, QStringLiteral("cycle time"));
        const QStringList lines = cycle.text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("周期 %1 秒").arg(row.number));
        EXPECT_TRUE(dateLine.match(lines[1]).hasMatch()) << lines[1].toStdString();
        // A 500x120 box at 1150, 70, drawn in 28-pixel green.
        EXPECT_EQ(cycle.box, QRect(1150, 70, 500, 120));
        EXPECT_EQ(cycle.font.pixelSize(), 28);
        EXPECT_EQ(cycle.color, QColor(Qt::green));
    }

    // The cycle text is drawn in its box: green to the right of the lamps.
    const auto greenIn = [](const QImage& image, const QRect& box) {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += (qRed(c) < 100 && qGreen(c) > 180 && qBlue(c) < 100) ? 1 : 0;
            }
        return n;
    };
    QImage image = stripImage(strip());
    // The pixel check covers 70 to 179, the strip's last row, and must find the green text there.
    EXPECT_GT(greenIn(image, QRect(1150, 70, 500, 110)), 100);
    // The band from 940 to 1139, left of the text, holds no green.
    EXPECT_EQ(greenIn(image, QRect(940, 0, 200, 180)), 0);

    // Disk icon only while the copier has a stick.
    const QRect disk(1080, 120, 50, 50);
    // The background is sampled before any stick is plugged, to check later that the icon area
    // returns to it.
    const QRgb background = image.pixel(disk.center());
    EXPECT_TRUE(strip()->picture().disk.isNull());
    plugStick();
    // The disk box appears as soon as the copier has a stick.
    EXPECT_EQ(strip()->picture().disk, disk);
    image = stripImage(strip());
    const QImage icon = QImage(QStringLiteral("./images/disk.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());
    // Only the RGB bits of the middle pixel are compared with the icon file's middle pixel.
    EXPECT_EQ(image.pixel(disk.center()) & 0xFFFFFF, icon.pixel(icon.width() / 2, icon.height() / 2) & 0xFFFFFF);
    EXPECT_NE(image.pixel(disk.center()), background);
    // The icon goes away with the last stick, and the drawn pixel returns to the background.
    Copy2MoveDisk::getInstance()->diskInfoChange({});
    EXPECT_TRUE(strip()->picture().disk.isNull());
    EXPECT_EQ(stripImage(strip()).pixel(disk.center()), background);
}

TEST_F(StationPanelTest, AccountButtonSitsInTheStripAndFollowsThePasswordSwitch)
{
    // A fresh window for each value, because the password switch is read when the window is built.
    for (const int pswUsed : {0, 1}) {
        SCOPED_TRACE(pswUsed);
        live.isPswUsed = pswUsed;
        ASSERT_NE(startWith(1), nullptr);
        showWindow();
        // Created without a parent. setAccountButton must reparent it into the strip, and as a Qt
        // child it then goes with the window at dropWindow.
        auto* account = new QPushButton(QStringLiteral("user"));
        strip()->setAccountButton(account);
        EXPECT_EQ(account->parentWidget(), strip());
        EXPECT_EQ(account->geometry(), QRect(700, 100, 200, 75));
        EXPECT_EQ(account->isVisible(), pswUsed != 0) << "as the window's constructor said";
        // Passing the opposite of the switch flips the button's visibility, so showhideAccount
        // acts on the button directly.
        strip()->showhideAccount(pswUsed == 0);
        EXPECT_EQ(account->isVisible(), pswUsed == 0);
        dropWindow();
    }
}

// ---- The whole screen in every language ----

// Texts the strip paints, for the text-fit check.
QVector<qntest::PaintedText> stripTexts(const QWidget* w)
{
    // The strip paints its texts itself rather than through child widgets, so its picture texts
    // are added to the widget texts for the fit check.
    QVector<qntest::PaintedText> texts = qntest::kitPaintedTexts(w);
    if (auto* strip = qobject_cast<const IOStatusWidget*>(w)) {
        for (const IOStatusWidget::Text& t : strip->picture().texts)
            texts.append({t.what, t.font, t.box, t.flags, t.text});
    }
    return texts;
}

// Glyphs the fonts of the panel and the strip cannot draw.
QStringList missingGlyphs(const IndexButton* panel, const IOStatusWidget* strip, int lan)
{
    // Each fault reads as "[language] where: "text" lacks "chars"". Visible buttons, every combo
    // item and every strip text are checked.
    QStringList faults;
    const auto check = [&](const QString& where, const QFont& font, const QString& text) {
        const QString missing = qntest::missingGlyphs(font, text);
        if (!missing.isEmpty())
            faults << QStringLiteral("[%1] %2: \"%3\" lacks \"%4\"")
                          .arg(qntest::languageName(lan), where, text, missing);
    };
    for (const QAbstractButton* b : panel->findChildren<QAbstractButton*>())
        if (b->isVisible())
            check(b->objectName().isEmpty() ? QStringLiteral("button") : b->objectName(), b->font(), b->text());
    for (int i = 0; i < panel->cmbTrigDetect->count(); ++i)
        check(QStringLiteral("combo item"), panel->cmbTrigDetect->font(), panel->cmbTrigDetect->itemText(i));
    for (const IOStatusWidget::Text& t : strip->picture().texts)
        check(t.what, t.font, t.text);
    return faults;
}

// The strip's names over live video: smaller where a language needs it, then
// on two lines, then shortened, but never below the readable size.
TEST_F(StationPanelTest, StripNamesStayReadableInEveryLanguageModeAndWidth)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    static const QString kEllipsis = QStringLiteral("\u2026");
    // For every language, standard, two-colour and multi-detection modes are checked at full and
    // narrow width.
    for (int lan = 0; lan < kLanguages; ++lan) {
        qntest::useStationLanguage(lan, translators);
        for (const int mode : {0, 1, 3}) {
            // Multi-detection uses eight detections, so it has the most lamps and names.
            setMode(mode, 1, 0, mode == 3 ? 8 : 2);
            for (int i = 0; i < 8; ++i) {
                live.CurOutDetectNo[i] = i;
                live.CurDetectTrigin[i] = i;
            }
            // NG pulses only in standard mode, which adds the four " N " names there.
            live.isNG0Pulse = mode == 0 ? 1 : 0;
            live.CheckParamRange();
            // Loads the translated I/O names into gaName, which the known-name check below
            // compares against.
            live.LoadIOName();
            // One window per language and mode, reused for both widths through the screen-size
            // override.
            ASSERT_NE(startWith(1), nullptr);
            for (const int width : {kW, 1024}) {
                SCOPED_TRACE(QStringLiteral("%1, mode %2, %3 px wide")
                                 .arg(qntest::languageName(lan))
                                 .arg(mode)
                                 .arg(width)
                                 .toStdString());
                qntest::ScreenSize screen(width, kH);
                QStringList faults;
                int names = 0;
                for (const IOStatusWidget::Text& t : strip()->picture().texts) {
                    if (t.what == QLatin1String("cycle time"))
                        continue;
                    ++names;
                    EXPECT_GE(t.font.pixelSize(), fittext::kMinReadablePixels) << t.what.toStdString();
                    const QString fault = qntest::checkPaintedText(lan, t.what, t.font, t.box, t.flags, t.text);
                    if (!fault.isEmpty())
                        faults << fault;
                    EXPECT_TRUE(strip()->rect().contains(t.box)) << t.what.toStdString();
                    // The name itself, on one or two lines, or its start.
                    const QString broken = t.text;
                    bool known = false;
                    // A painted name counts as known when it equals a name, equals it after its
                    // line break becomes a space or is removed, or ends in an ellipsis after a
                    // trimmed start of a name. For example, "Door\nopen" matches "Door open".
                    for (const QString& name : gaName) {
                        known = known || broken == name
                                || QString(broken).replace(QLatin1Char('\n'), QLatin1Char(' ')) == name
                                || QString(broken).remove(QLatin1Char('\n')) == name
                                || (broken.endsWith(kEllipsis) && name.startsWith(broken.chopped(1).trimmed()));
                    }
                    known = known || t.text.startsWith(QStringLiteral(" N "));
                    EXPECT_TRUE(known) << t.what.toStdString() << ": " << t.text.toStdString();
                }
                // Standard mode has at least four input and four output names, and the other modes
                // have more.
                EXPECT_GE(names, 8);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                // A picture of each case is saved as an artifact.
                EXPECT_TRUE(stripImage(strip()).save(qntest::artifactPath(
                    QStringLiteral("strip/mode%1_w%2_lang%3.png").arg(mode).arg(width).arg(lan))));
            }
            dropWindow();
        }
    }
    // Language 0 and the application font are put back for the tests that follow.
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

TEST_F(StationPanelTest, StripShortensANameThatFitsNeitherSmallerNorOnTwoLines)
{
    // Standard mode, and the window starts with the names it has at that point.
    setMode(0);
    live.CheckParamRange();
    ASSERT_NE(startWith(1), nullptr);
    // The names are changed after start-up. picture() is read below, so the texts come from these
    // names.
    gaName[0] = QStringLiteral("Khuônđãmởxonghoàntoàn");  // one word: no line break
    gaName[1] = QStringLiteral("Cửa an toàn");
    const QVector<IOStatusWidget::Text> texts = strip()->picture().texts;
    ASSERT_GE(texts.size(), 2);
    const IOStatusWidget::Text& first = texts[0];
    EXPECT_EQ(first.what, QStringLiteral("input 1 name"));
    // The unbreakable name first drops to the readable minimum, and only then is shortened with an
    // ellipsis.
    EXPECT_EQ(first.font.pixelSize(), fittext::kMinReadablePixels);
    EXPECT_TRUE(first.text.endsWith(QStringLiteral("\u2026"))) << first.text.toStdString();
    // The shortened text is the name's own start, with more than three characters kept.
    EXPECT_TRUE(gaName[0].startsWith(first.text.chopped(1))) << first.text.toStdString();
    EXPECT_GT(first.text.size(), 3) << "as much of the name as fits";
    // The shortened text also passes the same painted-text check used for every language.
    EXPECT_EQ(qntest::checkPaintedText(4, first.what, first.font, first.box, first.flags, first.text), "");
    // A name that reads on one line keeps its size and its box.
    EXPECT_EQ(texts[1].text, gaName[1]);
    // The name that fits on one line keeps the normal name box height.
    EXPECT_EQ(texts[1].box.height(), IOStatusWidget::kNameH);
    EXPECT_GE(texts[1].font.pixelSize(), fittext::kMinReadablePixels);
}

TEST_F(StationPanelTest, MainScreenOfEveryCameraCountModeAndLanguageFits)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    // Every simulated camera streams 320x240 colour frames at 20 per second.
    const QJsonObject frames{{"width", 320}, {"height", 240}, {"color", true}, {"fps", 20}};
    allOptions();

    for (const int count : {1, 2, 3, 5, 8}) {
        for (const int mode : {0, 3}) {
            for (int lan = 0; lan < kLanguages; ++lan) {
                SCOPED_TRACE(QStringLiteral("%1, %2 cameras, mode %3")
                                 .arg(qntest::languageName(lan))
                                 .arg(count)
                                 .arg(mode)
                                 .toStdString());
                qntest::useStationLanguage(lan, translators);
                setMode(mode, 1, 0, 8);
                for (int i = 0; i < 8; ++i) {
                    live.CurOutDetectNo[i] = i;
                    live.CurDetectTrigin[i] = i;
                }
                live.isNG0Pulse = mode == 0 ? 1 : 0;
                live.CheckParamRange();
                live.LoadIOName();
                ASSERT_NE(startWith(count, frames), nullptr);
                // A stick so the disk icon is drawn, and an input word with bits 0 and 2 set so
                // some input lamps are lit.
                plugStick();
                board.setInputWord(0x5);
                ASSERT_TRUE(qntest::waitFor([&] { return gpControlIO->inWord == 0x5; }));
                // Reads "12.3" seconds in the cycle text.
                wintest::setState(window->cycle).cycleTime = 123;
                showWindow();
                panel()->show();
                // Waits up to 10 s until each view has a frame. Views still at zero are asked to
                // update on each poll.
                ASSERT_TRUE(qntest::waitFor(
                    [&] {
                        bool all = true;
                        for (int i = 0; i < numCamera; ++i) {
                            CammerWidget* v = window->cammerWidgets[i];
                            if (v->frameCount == 0)
                                v->UpdateImage();
                            all = all && v->frameCount > 0;
                        }
                        return all;
                    },
                    10000));
                // The whole window is grabbed with the panel shown and saved as the case's
                // artifact.
                const QImage shot = window->grab().toImage();
                EXPECT_TRUE(shot.save(qntest::artifactPath(
                    QStringLiteral("mainscreen/%1cam_mode%2_lang%3.png").arg(count).arg(mode).arg(lan))));

                // The panel shows every optional button of the mode.
                EXPECT_TRUE(panel()->btnStatistics->isVisible());
                EXPECT_TRUE(panel()->btnTempChart->isVisible());
                EXPECT_TRUE(panel()->btnCaptureMode->isVisible());
                // Product snapshot only in standard mode, and the combo box only in the others.
                EXPECT_EQ(panel()->btnManualTrig0->isVisible(), mode == 0);
                EXPECT_EQ(panel()->cmbTrigDetect->isVisible(), mode != 0);

                // Text fit over the window, including the strip's own painted texts, plus the
                // glyph check on the panel and the strip.
                QStringList faults = qntest::checkTextFit(window, lan, stripTexts);
                faults << missingGlyphs(panel(), strip(), lan);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                // Dropped so the next language, mode or camera count starts in a new window.
                dropWindow();
            }
        }
    }
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

}  // namespace
