// The main window's camera view layout and zoom, camera supervision and the
// capture-mode switch, on the real window with simulated cameras.

#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include "cameramanager.h"
#include "alarmwarnbox.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "controlport.h"
#include "dialog.h"
#include "globals.h"
#include "ioboardsim.h"
#include "kitglobals.h"
#include "panels.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "stationlanguage.h"
#include "stationsettings.h"
#include "textfit.h"
#include "textrows.h"
#include "windowtestsupport.h"

// Stand-ins for the settings screen and the ROI editor, handed to the window
// as start-up hands it the real pages.
class WizardParaWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

class DrawROIWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

namespace {

using wintest::simCamera;

// The screen the layouts are checked against, so that every cell divides exactly: 1920 / 2 = 960,
// 1920 / 3 = 640, 1920 / 4 = 480 and 1080 / 2 = 540.
constexpr int kW = 1920;
constexpr int kH = 1080;
// The text row expected when "isCameraDisconnect" is 1, in place of textrow::kCameraLost.
constexpr int kLostCameraBoxRow = 657;  // the lost-camera box
// Filled with the 1-based camera number and then the loss count, so view(1)'s first loss reads as
// arg(2).arg(1).
constexpr int kLossRecordRow = 655;     // "%1 号相机第%2 次丢失！"

// A serial for simulated camera i, 1-based and padded to three digits: i = 0 gives "SIMVIEW001"
// and i = 7 gives "SIMVIEW008".
QString serial(int i)
{
    return QStringLiteral("SIMVIEW%1").arg(i + 1, 3, 10, QLatin1Char('0'));
}

// The window-test fixture with builders for camera sets and a simulated I/O board; tests that
// build more than one window call dropWindow between builds.
class StationViewTest : public wintest::WindowTest
{
protected:
    // A window over `count` simulated cameras; the cameras in `disabled`
    // have "isCameraEnable" 0.
    ZoReDavoro* buildWith(int count, const QVector<int>& disabled = {}, const QJsonObject& more = {})
    {
        QJsonArray cameras;
        QStringList saved;
        // Every camera gets the same extra settings `more`, and each serial is also listed as
        // saved.
        for (int i = 0; i < count; ++i) {
            cameras.append(simCamera(serial(i), more));
            saved << serial(i);
        }
        useCameras(cameras, 1, saved);
        // All eight slots are rewritten on each build, including those beyond `count`, so a
        // disabled list from an earlier row never carries over into the next.
        for (int i = 0; i < 8; ++i)
            live.isCameraEnable[i] = disabled.contains(i) ? 0 : 1;
        return build();
    }

    // The window and its camera manager go, so the next build starts afresh.
    void dropWindow()
    {
        // The window goes first, then the manager it was built over; clearing the static instance
        // leaves no dangling pointer for the next build.
        destroyWindow();
        delete manager;
        manager = nullptr;
        CameraManager::_instance = nullptr;
    }

    // The station's board on a pseudo-terminal; call before build().
    void useBoard()
    {
        std::string error;
        // ASSERT_* can only return from a void function, which is why this helper returns nothing;
        // a failed start ends the test with the board's error text.
        ASSERT_TRUE(board.start(-1, &error)) << error;
        // The window reads this setting when it is built, which is why the board must be started
        // first.
        ASSERT_TRUE(StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                                               QString::fromStdString(board.ptsPath())));
    }

    // The word the board last received has output 0 (clamp cut) as `on`.
    bool boardClampCut(bool on, int timeoutMs = 5000)
    {
        // Polls until bit 0 of the board's last output word matches `on`; gives false if that does
        // not happen within the timeout.
        return qntest::waitFor([&] { return ((board.outputWord() & 1) != 0) == on; }, timeoutMs);
    }

    // Not bounds-checked; callers keep i below numCamera.
    CammerWidget* view(int i) const { return window->cammerWidgets[i]; }

    // The arguments of each logged call named `op`, in call order; for example, two
    // CameraChangeTrig toggles give [[true], [false]].
    static QJsonArray cameraCalls(const CammerWidget* v, const QString& op)
    {
        QJsonArray args;
        for (const QJsonValue& call : camtest::callLog(v->pCamera)) {
            const QJsonObject c = call.toObject();
            if (c.value(QLatin1String("op")).toString() == op)
                args.append(c.value(QLatin1String("args")));
        }
        return args;
    }

    IoBoardSim board;
};

QString describe(const QRect& r)
{
    // A null rect reads as "hidden", so expected tables can use a default QRect for a hidden view
    // and compare strings; QRect(960, 0, 960, 1080) gives "960,0 960x1080".
    return r.isNull() ? QStringLiteral("hidden")
                      : QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a view is: its geometry, or hidden.
QString placeOf(const CammerWidget* v)
{
    // A hidden view reads as "hidden" whatever geometry it still holds.
    return v->isHidden() ? QStringLiteral("hidden") : describe(v->geometry());
}

// ---- Layout ----

struct LayoutRow
{
    const char* name;
    int cameras;
    QVector<int> disabled;
    // The camera count stands for the overview, and a camera index means that camera alone on the
    // screen.
    int curCamera;           // after construction
    QVector<QRect> places;   // per view; a null rect: hidden
};

QRect cell(int x, int y, int w, int h)
{
    return QRect(x, y, w, h);
}

TEST_F(StationViewTest, ChangeCammerGivesEachCameraCountItsCells)
{
    // A default-constructed QRect is null, which describe() turns into "hidden".
    const QRect hidden;
    const QRect full = cell(0, 0, kW, kH);
    // With one camera, or one enabled camera, curCamera is that camera's index; otherwise it
    // equals the camera count. This holds even when no camera is enabled, as in the last row,
    // where it is 2.
    const LayoutRow rows[] = {
        {"one camera fills the screen", 1, {}, 0, {full}},
        {"two side by side", 2, {}, 2, {cell(0, 0, 960, 1080), cell(960, 0, 960, 1080)}},
        {"three leave the fourth cell empty", 3, {}, 3,
         {cell(0, 0, 960, 540), cell(960, 0, 960, 540), cell(0, 540, 960, 540)}},
        {"four in 2 x 2", 4, {}, 4,
         {cell(0, 0, 960, 540), cell(960, 0, 960, 540), cell(0, 540, 960, 540), cell(960, 540, 960, 540)}},
        {"five in 3 x 2", 5, {}, 5,
         {cell(0, 0, 640, 540), cell(640, 0, 640, 540), cell(1280, 0, 640, 540), cell(0, 540, 640, 540),
          cell(640, 540, 640, 540)}},
        {"six in 3 x 2", 6, {}, 6,
         {cell(0, 0, 640, 540), cell(640, 0, 640, 540), cell(1280, 0, 640, 540), cell(0, 540, 640, 540),
          cell(640, 540, 640, 540), cell(1280, 540, 640, 540)}},
        {"seven in 4 x 2", 7, {}, 7,
         {cell(0, 0, 480, 540), cell(480, 0, 480, 540), cell(960, 0, 480, 540), cell(1440, 0, 480, 540),
          cell(0, 540, 480, 540), cell(480, 540, 480, 540), cell(960, 540, 480, 540)}},
        {"eight in 4 x 2", 8, {}, 8,
         {cell(0, 0, 480, 540), cell(480, 0, 480, 540), cell(960, 0, 480, 540), cell(1440, 0, 480, 540),
          cell(0, 540, 480, 540), cell(480, 540, 480, 540), cell(960, 540, 480, 540), cell(1440, 540, 480, 540)}},
        {"five with camera 2 disabled: the others close up in 2 x 2", 5, {2}, 5,
         {cell(0, 0, 960, 540), cell(960, 0, 960, 540), hidden, cell(0, 540, 960, 540), cell(960, 540, 960, 540)}},
        {"three with only camera 1 enabled: it fills the screen", 3, {0, 2}, 1, {hidden, full, hidden}},
        {"two, none enabled: nothing is tiled", 2, {0, 1}, 2, {hidden, hidden}},
    };

    // Each row builds its own window and drops it at the end, so rows do not share views or scale
    // factors.
    for (const LayoutRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(buildWith(row.cameras, row.disabled), nullptr);
        ASSERT_EQ(numCamera, row.cameras);
        EXPECT_EQ(window->curCamera, row.curCamera);
        for (int i = 0; i < row.cameras; ++i) {
            SCOPED_TRACE(QStringLiteral("camera %1").arg(i).toStdString());
            EXPECT_EQ(placeOf(view(i)), describe(row.places[i]));
            const QRect place = row.places[i];
            // Hidden and full-screen views skip the scale checks; only the tiled cells are
            // compared.
            if (place.isNull() || place == full)
                continue;
            // The views draw with the cell's factors.
            EXPECT_FLOAT_EQ(view(i)->showScaleX, float(place.width()) / float(view(i)->channel().imageWidth));
            EXPECT_FLOAT_EQ(view(i)->showScaleY, float(place.height()) / float(view(i)->channel().imageHeight));
            EXPECT_FLOAT_EQ(view(i)->winScaleX, float(place.width()) / float(kW));
            EXPECT_FLOAT_EQ(view(i)->winScaleY, float(place.height()) / float(kH));
        }
        dropWindow();
    }
}

// No camera of the list opens; the simulated cameras stand in for them and
// are laid out like real ones, every view on the screen.
TEST_F(StationViewTest, SimulatedCamerasStandingInAllLieOnTheScreen)
{
    const QRect screen(0, 0, kW, kH);
    for (const int count : {3, 5, 8}) {
        SCOPED_TRACE(QStringLiteral("%1 simulated cameras").arg(count).toStdString());
        QJsonArray cameras;
        for (int i = 0; i < count; ++i)
            cameras.append(simCamera(serial(i)));
        // The cameras are registered with no saved list, unlike buildWith.
        useCameras(cameras, 0);
        // The manager is built by hand rather than through build(), so its camera list can be
        // replaced before the window is constructed.
        manager = new CameraManager;
        CameraManager::_instance = manager;
        manager->init();
        // The one camera found is gone by the time the window opens it.
        manager->cameraList = {camtest::record(QStringLiteral("SIMGONE0001"), QStringLiteral("RGBCamera"),
                                               QStringLiteral("no.such.plugin"))};
        window = new ZoReDavoro(&registers);
        ASSERT_EQ(numCamera, count);
        // The window must have switched to the simulated cameras because the listed one could not
        // be opened.
        EXPECT_TRUE(manager->isSimulateCamera);
        EXPECT_EQ(window->curCamera, count) << "the overview";
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(QStringLiteral("camera %1").arg(i + 1).toStdString());
            EXPECT_FALSE(view(i)->isHidden());
            // The whole geometry must lie within the screen, not just its corner.
            EXPECT_TRUE(screen.contains(view(i)->geometry())) << placeOf(view(i)).toStdString();
        }
        dropWindow();
    }
}

TEST_F(StationViewTest, PressOnOverviewShowsThatCameraAloneAndReturnTilesAgain)
{
    // Zooming has to be enabled for the slider to appear on a single full-screen camera.
    live.isUseMScale = 1;
    ASSERT_NE(buildWith(3), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->scaleSlider->isHidden()) << "no zoom on the overview";

    // A press inside view 1 selects camera 1 alone.
    QTest::mouseClick(view(1), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(window->curCamera, 1);
    EXPECT_EQ(placeOf(view(1)), describe(cell(0, 0, kW, kH)));
    EXPECT_TRUE(view(0)->isHidden());
    EXPECT_TRUE(view(2)->isHidden());
    EXPECT_FALSE(window->scaleSlider->isHidden()) << "one camera full screen can be zoomed";
    EXPECT_FLOAT_EQ(view(1)->winScaleX, 1.0f);

    // Going back tiles all three views again, with curCamera at the overview index 3.
    window->SlotReturn();
    EXPECT_EQ(window->curCamera, 3);
    EXPECT_EQ(placeOf(view(0)), describe(cell(0, 0, 960, 540)));
    EXPECT_EQ(placeOf(view(1)), describe(cell(960, 0, 960, 540)));
    EXPECT_EQ(placeOf(view(2)), describe(cell(0, 540, 960, 540)));
    EXPECT_TRUE(window->scaleSlider->isHidden());
}

TEST_F(StationViewTest, ReturnDoesNothingWhileSettingsOrEditorCoverTheViews)
{
    ASSERT_NE(buildWith(2), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* settings = new WizardParaWidget(window);
    auto* editor = new DrawROIWidget(window);
    window->wizardParaWidget = settings;
    window->drawROIWidget = editor;

    for (QWidget* page : {static_cast<QWidget*>(settings), static_cast<QWidget*>(editor)}) {
        SCOPED_TRACE(page->metaObject()->className());
        settings->hide();
        editor->hide();
        // Each pass starts from camera 0 full screen, with both pages hidden.
        window->curCamera = 0;
        window->ChangeCammer();
        page->show();
        // While a page is shown, Return leaves the single-camera view as it is.
        window->SlotReturn();
        EXPECT_EQ(window->curCamera, 0);
        EXPECT_TRUE(view(1)->isHidden());

        page->hide();
        // Once the page is hidden, Return restores the overview of two.
        window->SlotReturn();
        EXPECT_EQ(window->curCamera, 2);
        EXPECT_FALSE(view(1)->isHidden());
    }
}

TEST_F(StationViewTest, ReturnWithOneCameraKeepsItFullScreenAndDropsTheZoom)
{
    live.isUseMScale = 1;
    ASSERT_NE(buildWith(1), nullptr);
    window->scaleCenterX = 400;
    window->scaleCenterY = 300;
    // The slider value is the zoom in hundredths: 300 gives scale 3.0.
    window->scaleSlider->slider()->setValue(300);
    ASSERT_DOUBLE_EQ(window->scale, 3.0);

    window->SlotReturn();
    EXPECT_EQ(window->curCamera, 0);
    EXPECT_DOUBLE_EQ(window->scale, 1.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetX, 0.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetY, 0.0);
    // 100 on the slider matches the reset scale of 1.0.
    EXPECT_EQ(window->scaleSlider->slider()->value(), 100) << "the slider shows the zoom it gave up";
    EXPECT_EQ(placeOf(view(0)), describe(cell(0, 0, kW, kH)));
}

// The texts the views paint over their pictures, each on the room it has:
// the status line up to the counters, the counters to the screen's edge
// (display coordinates; the views scale both alike).
QStringList viewTextFaults(const ZoReDavoro* window, int lan)
{
    QFont font;
    font.setWeight(QFont::Normal);
    // Measured at the same pixel size for every language.
    font.setPixelSize(30);
    // Each status is tried in turn, because any one of them may be the widest in a given language.
    const int statuses[] = {529, 312, 528, 311};  // waiting, detecting, done, stopped
    // Detection names by machine mode: standard, two-colour and turntable, multi.
    const int mode = gpWPara->sysFun;
    // Modes 1 and 2 share row 372; the view adds the current detection's index to this base row.
    const int names = mode == 0 ? 263 : (mode == 3 ? 477 : 372);
    QStringList faults;
    for (int i = 0; i < numCamera; ++i) {
        const CammerWidget* v = window->cammerWidgets[i];
        // Hidden views paint nothing, so only visible ones are checked.
        if (!v || v->isHidden())
            continue;
        const QString where = QStringLiteral("camera %1").arg(i + 1);
        for (int status : statuses) {
            const QString line = lanStr(313).arg(i + 1).arg(lanStr(names + window->cycle->state().curDetect)).arg(lanStr(status));
            // The status line starts at x = 5 and must end before 750, where the counters begin.
            const QString fault = qntest::checkPaintedLine(lan, where + QStringLiteral(" status"), font, QPoint(5, 40),
                                                           750, line);
            if (!fault.isEmpty())
                faults << fault;
        }
        // Wide sample numbers stand for the longest counters the view can show.
        const QString counters = lanStr(316).arg(99999).arg(999999).arg(30);
        // The counters run from x = 750 to the right edge of the screen.
        const QString fault = qntest::checkPaintedLine(lan, where + QStringLiteral(" counters"), font,
                                                       QPoint(750, 40), kW, counters);
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

TEST_F(StationViewTest, LayoutsOfOneToEightCamerasInEveryLanguageFit)
{
    // The views load their pictures from the build's images folder.
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    // The old font is kept so it can be restored at the end, together with language 0, after the
    // language loop.
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    // Passed to every simulated camera, so each view has real 640 x 480 colour frames to draw.
    const QJsonObject frames{{"width", 640}, {"height", 480}, {"color", true}, {"fps", 20}};
    // With the grid shown, its widget takes part in the fit check.
    live.isShowGrid = 1;

    for (int lan = 0; lan < kLanguages; ++lan) {
        qntest::useStationLanguage(lan, translators);
        for (int count = 1; count <= 8; ++count) {
            // Each machine mode twice, for its name on the mode label.
            const int mode = (count - 1) % 4;
            SCOPED_TRACE(QStringLiteral("%1, %2 cameras, mode %3")
                             .arg(qntest::languageName(lan))
                             .arg(count)
                             .arg(mode)
                             .toStdString());
            setMode(mode);
            ASSERT_NE(buildWith(count, {}, frames), nullptr);
            window->showFullScreen();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Every view shows a frame of its camera.
            ASSERT_TRUE(qntest::waitFor(
                [&] {
                    bool all = true;
                    for (int i = 0; i < numCamera; ++i) {
                        // A view that has no frame yet is asked to update, and the check is
                        // repeated for up to 10 s.
                        if (view(i)->frameCount == 0)
                            view(i)->UpdateImage();
                        all = all && view(i)->frameCount > 0;
                    }
                    return all;
                },
                10000));
            // The screenshot is saved under the count, mode and language, to be looked at when a
            // fit check fails.
            const QImage shot = window->grab().toImage();
            EXPECT_TRUE(shot.save(qntest::artifactPath(
                QStringLiteral("station/layout_%1cam_mode%2_lang%3.png").arg(count).arg(mode).arg(lan))));

            // Faults in the window's own widgets are combined with those in the text the views
            // paint.
            QStringList faults = qntest::checkTextFit(window, lan);
            faults << viewTextFaults(window, lan);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            dropWindow();
        }
    }
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

// ---- Zoom ----

struct ScaleRow
{
    const char* name;
    double fromScale, fromX, fromY;
    int anchorX, anchorY;
    // The target scale itself, not a multiplier: going from 2.0 with factor 4.0 gives 4.0.
    float factor;
    double scale, offsetX, offsetY;
};

TEST_F(StationViewTest, MScaleZoomsAroundTheAnchor)
{
    ASSERT_NE(buildWith(1), nullptr);
    // In every row the new offset equals anchor × (1 − new scale); for example, 100 × (1 − 4) =
    // −300 and 50 × (1 − 1.5) = −25.
    const ScaleRow rows[] = {
        {"2x from rest keeps the anchor in place", 1.0, 0, 0, 100, 50, 2.0f, 2.0, -100, -50},
        {"from 2x to 4x around the same anchor", 2.0, -100, -50, 100, 50, 4.0f, 4.0, -300, -150},
        {"zoomed out to 1.5x", 4.0, -300, -150, 100, 50, 1.5f, 1.5, -50, -25},
        {"exactly 1 resets the offsets", 3.0, -300, -200, 500, 500, 1.0f, 1.0, 0, 0},
        {"5x, the slider's top", 1.0, 0, 0, 100, 50, 5.0f, 5.0, -400, -200},
        // The views store the anchor in image pixels; it is taken as it is.
        {"an anchor of a large image beyond the screen", 1.0, 0, 0, 2400, 2000, 2.0f, 2.0, -2400, -2000},
    };
    for (const ScaleRow& row : rows) {
        SCOPED_TRACE(row.name);
        window->scale = row.fromScale;
        window->scaleOffsetX = row.fromX;
        window->scaleOffsetY = row.fromY;
        window->scaleCenterX = row.anchorX;
        window->scaleCenterY = row.anchorY;
        // The starting scale and offsets are set directly, so each row is independent of the one
        // before it.
        window->MScale(row.factor);
        EXPECT_DOUBLE_EQ(window->scale, row.scale);
        EXPECT_DOUBLE_EQ(window->scaleOffsetX, row.offsetX);
        EXPECT_DOUBLE_EQ(window->scaleOffsetY, row.offsetY);
    }
}

struct PanRow
{
    const char* name;
    double scale, fromX, fromY;
    // The last drag position, against which the next move is measured.
    int lastX, lastY;
    int toX, toY;
    double offsetX, offsetY;
    int lastAfterX, lastAfterY;
};

TEST_F(StationViewTest, DragPansOnlyWhileZoomed)
{
    live.isUseMScale = 1;
    ASSERT_NE(buildWith(1), nullptr);
    // A zoomed pan adds the move since the last position to the offset, unscaled: −500 + (60 −
    // 100) = −540, and −7600 + (0 − 500) = −8100 even at 5x. When not zoomed, the last position
    // stays unchanged.
    const PanRow rows[] = {
        {"not zoomed: nothing moves", 1.0, 0, 0, 10, 10, 300, 200, 0, 0, 10, 10},
        {"the first drag counts from (0, 0)", 2.0, -500, -300, 0, 0, 30, 20, -470, -280, 30, 20},
        {"a drag follows the finger", 2.0, -500, -300, 100, 100, 60, 150, -540, -250, 60, 150},
        {"at 5x a drag moves as far", 5.0, -7600, -4300, 500, 500, 0, 0, -8100, -4800, 0, 0},
    };
    for (const PanRow& row : rows) {
        SCOPED_TRACE(row.name);
        window->scale = row.scale;
        window->scaleOffsetX = row.fromX;
        window->scaleOffsetY = row.fromY;
        window->dragLastX = row.lastX;
        window->dragLastY = row.lastY;
        // Stopped first, so that isActive afterwards shows whether this pan started the timer
        // again.
        window->scaleSlider->fallBackTimer()->stop();
        window->updateMScale(row.toX, row.toY);
        EXPECT_DOUBLE_EQ(window->scaleOffsetX, row.offsetX);
        EXPECT_DOUBLE_EQ(window->scaleOffsetY, row.offsetY);
        EXPECT_EQ(window->dragLastX, row.lastAfterX);
        EXPECT_EQ(window->dragLastY, row.lastAfterY);
        // A pan keeps the zoom around for another 30 s.
        EXPECT_EQ(window->scaleSlider->fallBackTimer()->isActive(), row.scale > 1.0);
    }
}

TEST_F(StationViewTest, SliderDrivesTheZoomAndEveryLayoutDropsIt)
{
    live.isUseMScale = 1;
    ASSERT_NE(buildWith(2), nullptr);
    // Camera 1 alone, full screen, so the slider applies.
    window->curCamera = 1;
    window->ChangeCammer();
    window->scaleCenterX = 200;
    window->scaleCenterY = 100;

    // 250 gives scale 2.5 around the anchor (200, 100): the offsets are 200 × (1 − 2.5) = −300 and
    // 100 × (1 − 2.5) = −150.
    window->scaleSlider->slider()->setValue(250);
    EXPECT_DOUBLE_EQ(window->scale, 2.5);
    EXPECT_DOUBLE_EQ(window->scaleOffsetX, -300.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetY, -150.0);

    // Any relayout drops the zoom and moves the slider back to 100.
    window->ChangeCammer();
    EXPECT_DOUBLE_EQ(window->scale, 1.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetX, 0.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetY, 0.0);
    EXPECT_EQ(window->scaleSlider->slider()->value(), 100);

    // The editor's way back to no zoom, also when the slider already sits
    // at its minimum.
    window->scaleSlider->slider()->setValue(400);
    window->MScaleSetToMin();
    EXPECT_DOUBLE_EQ(window->scale, 1.0);
    EXPECT_EQ(window->scaleSlider->slider()->value(), 100);
    // Here the slider already reads 100, so setting it would not change anything; MScaleSetToMin
    // must reset the scale and offset itself.
    window->scale = 2.0;
    window->scaleOffsetX = -10;
    window->MScaleSetToMin();
    EXPECT_DOUBLE_EQ(window->scale, 1.0);
    EXPECT_DOUBLE_EQ(window->scaleOffsetX, 0.0);
}

TEST_F(StationViewTest, ZoomSliderShowsOnlyWhereZoomingMakesSense)
{
    struct Row
    {
        const char* name;
        int useZoom;
        int cameras;
        bool overview;
        bool shown;
    } const rows[] = {
        {"one camera", 1, 1, false, true},
        {"one of two full screen", 1, 2, false, true},
        {"overview of two", 1, 2, true, false},
        {"zoom switched off", 0, 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        live.isUseMScale = row.useZoom;
        ASSERT_NE(buildWith(row.cameras), nullptr);
        // The overview is the index numCamera, and 0 is the first camera alone.
        window->curCamera = row.overview ? numCamera : 0;
        window->ChangeCammer();
        EXPECT_EQ(!window->scaleSlider->isHidden(), row.shown);
        // The editor's call with the opposite value, to show it overrides the layout's choice.
        window->showhideMscale(!row.shown);
        EXPECT_EQ(!window->scaleSlider->isHidden(), !row.shown) << "the editor's switch is unconditional";
        dropWindow();
    }
}

TEST_F(StationViewTest, EditorHidesAndShowsHelpGridAndLabels)
{
    // The grid must be on for its widget to start out visible.
    live.isShowGrid = 1;
    ASSERT_NE(buildWith(1), nullptr);
    // showhideVersion covers both the version and mode labels, so three calls switch these four
    // widgets.
    const QList<QWidget*> strip = {window->helpButton, window->gridWidget, window->versionLabel, window->modeLabel};
    for (QWidget* w : strip)
        ASSERT_FALSE(w->isHidden());
    window->showhideHelp(false);
    window->showhideGrid(false);
    window->showhideVersion(false);
    for (QWidget* w : strip)
        EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
    window->showhideHelp(true);
    window->showhideGrid(true);
    window->showhideVersion(true);
    for (QWidget* w : strip)
        EXPECT_FALSE(w->isHidden()) << w->metaObject()->className();
}

// ---- Camera supervision ----

TEST_F(StationViewTest, LostCameraCutsTheClampOnlyWhileDetectingAndWarns)
{
    // The board must be running before the window is built, so the window opens it.
    useBoard();
    struct Row
    {
        const char* name;
        int runState;
        int lostBox;  // "isCameraDisconnect"
        bool clampCut;
        int textRow;
    } const rows[] = {
        {"detecting, plain warning", ZoReDavoro::kRunStateDetecting, 0, true, textrow::kCameraLost},
        {"detecting, lost-camera box", ZoReDavoro::kRunStateDetecting, 1, true, kLostCameraBoxRow},
        {"stopped: outputs left alone", ZoReDavoro::kRunStateStopped, 0, false, textrow::kCameraLost},
    };
    ASSERT_NE(buildWith(1), nullptr);
    // Starts the thread that talks to the board, so output words actually reach it.
    gpControlIO->InitIOThread();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        live.isCameraDisconnect = row.lostBox;
        // Each row starts with both boxes closed and the prompt record cleared.
        gpWarnBox->hide();
        gpLostCameraWarnBox->hide();
        qntest::prompts().verifyAndReset();
        // Output 0 is cleared and flushed, and the test waits until the board has seen it off.
        gpControlIO->IOSetOut(0, 0);
        gpControlIO->IOFlashOut();
        ASSERT_TRUE(boardClampCut(false));

        wintest::setState(window->cycle).runState = row.runState;
        window->LostCamera();
        // Published before LostCamera returns, not left to a later pass.
        EXPECT_EQ(gpControlIO->IOState(1, 0), row.clampCut ? 1 : 0);
        EXPECT_TRUE(boardClampCut(row.clampCut));
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(row.textRow)});
        // Exactly one of the two boxes is shown, depending on "isCameraDisconnect".
        EXPECT_EQ(gpWarnBox->isVisible(), row.lostBox == 0);
        EXPECT_EQ(gpLostCameraWarnBox->isVisible(), row.lostBox == 1);

        // Shown again while on show: only refreshed.
        window->LostCamera();
        // The second call adds no second prompt.
        EXPECT_EQ(qntest::prompts().shownTexts().size(), 1);
    }
    // The run state is put back to detecting for whatever follows.
    wintest::setState(window->cycle).runState = ZoReDavoro::kRunStateDetecting;
}

TEST_F(StationViewTest, LostCameraReturnsWithoutRunningPendingEvents)
{
    ASSERT_NE(buildWith(1), nullptr);
    // With the cycle's timer stopped, only the test's own queued call is pending.
    window->cycle->state().runTimer->stop();
    bool ran = false;
    // A zero-delay call that only an event loop can run; it must still be pending when LostCamera
    // returns, and it runs later in the test's wait.
    QTimer::singleShot(0, window, [&] { ran = true; });
    window->LostCamera();
    EXPECT_FALSE(ran) << "a pass of the cycle could run inside the view's loss handler";
    EXPECT_TRUE(qntest::waitFor([&] { return ran; }));
}

// The board thread stops talking to the board once the window's heartbeat
// is 11 s old; a long loss with the product alarm standing must not get
// there.
TEST_F(StationViewTest, LongCameraLossDuringTheProductAlarmKeepsTheBoardPolled)
{
    constexpr int kFailedRestarts = 15;  // one a second: lost for about 16 s
    useBoard();
    ASSERT_NE(buildWith(2), nullptr);
    gpControlIO->InitIOThread();
    CammerWidget* lost = view(1);
    // The simulated camera fails this many restarts before one succeeds.
    lost->pCamera->SetParams(kFailedRestarts,
                             static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
    gpControlIO->IOSetOut(0, 0);
    gpControlIO->IOFlashOut();
    ASSERT_TRUE(boardClampCut(false));
    // The board is polled before the loss starts, so later poll counts have a baseline.
    ASSERT_TRUE(board.waitForRequests(2, 3, std::chrono::seconds(5))) << "the board is polled";
    // The product alarm is raised and its box is on show before the camera is lost.
    wintest::setState(window->cycle).isProductAlarm = 1;
    ASSERT_TRUE(qntest::waitFor([&] { return gpProductAlarmWarnBox->isVisible(); }));

    lost->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    // Seen from this loop while the camera is still away: the view's
    // handler returned instead of waiting in a loop of its own.
    ASSERT_TRUE(qntest::waitFor([&] { return !lost->cameraConnected; }));
    // A single lost camera is enough to make the check false.
    EXPECT_FALSE(window->CameraCheck());
    EXPECT_TRUE(view(0)->cameraConnected);
    EXPECT_TRUE(boardClampCut(true));
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(lanStr(textrow::kCameraLost)));
    // The loss record names camera 2, the 1-based number of view(1), and its first loss.
    EXPECT_TRUE(records->texts().contains(lanStr(kLossRecordRow).arg(2).arg(1)));

    // Past the board thread's 11 s: still lost, still polled.
    QTest::qWait(12500);
    ASSERT_FALSE(lost->cameraConnected) << "the loss ended too early to show anything";
    // Over one more second, more than five polls must arrive while the camera is still lost.
    const std::uint64_t pollsLate = board.counters().polls;
    QTest::qWait(1000);
    EXPECT_FALSE(lost->cameraConnected);
    EXPECT_GT(board.counters().polls, pollsLate + 5) << "the board went unpolled during the loss";
    EXPECT_TRUE(boardClampCut(true));

    // Then it is back, after one attempt a second.
    ASSERT_TRUE(qntest::waitFor([&] { return lost->cameraConnected; }, 15000));
    EXPECT_TRUE(window->CameraCheck());
    // 15 failed restarts plus the one that succeeds gives 16 calls.
    EXPECT_EQ(cameraCalls(lost, QStringLiteral("CameraRestart")).size(), kFailedRestarts + 1);
    EXPECT_EQ(window->cycle->state().isProductAlarm, 1) << "the product alarm waits for the operator";
}

TEST_F(StationViewTest, CameraRestartFromTheWindowBringsLostCamerasBack)
{
    ASSERT_NE(buildWith(2), nullptr);
    CammerWidget* lost = view(0);
    // The view's own attempts keep failing until the test says otherwise.
    lost->pCamera->SetParams(1000, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
    lost->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    ASSERT_TRUE(qntest::waitFor([&] { return !lost->cameraConnected; }));
    // Stopped, so that its state after each restart shows whether CameraRestart started it again.
    window->fpsTimer->stop();

    // This attempt still fails, so the warning and the stopped timer remain.
    window->CameraRestart();
    EXPECT_FALSE(lost->cameraConnected);
    EXPECT_TRUE(gpWarnBox->isVisible()) << "still lost: the warning stays";
    EXPECT_FALSE(window->fpsTimer->isActive());

    // With no failures left, the window's next restart succeeds.
    lost->pCamera->SetParams(0, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
    // Camera 2's restart count is taken before, to show the window skips connected cameras.
    const int restartsBefore = cameraCalls(view(1), QStringLiteral("CameraRestart")).size();
    window->CameraRestart();
    EXPECT_TRUE(lost->cameraConnected);
    EXPECT_TRUE(window->CameraCheck());
    EXPECT_FALSE(gpWarnBox->isVisible());
    EXPECT_TRUE(window->fpsTimer->isActive());
    EXPECT_EQ(cameraCalls(view(1), QStringLiteral("CameraRestart")).size(), restartsBefore)
        << "a connected camera is left alone";
}

TEST_F(StationViewTest, CameraCheckIsTrueWithoutCameras)
{
    // An empty camera list and an empty saved list.
    useCameras(QJsonArray{}, 1, {});
    ASSERT_NE(build(), nullptr);
    ASSERT_EQ(numCamera, 0);
    EXPECT_TRUE(window->CameraCheck());
    // Each of these must run through with zero cameras without touching a view.
    window->ChangeCammer();  // nothing to lay out
    window->CameraSetSpeed();
    window->CameraChangeTrig();
}

TEST_F(StationViewTest, SpeedReachesEveryCameraRestartedInCameraOrder)
{
    ASSERT_NE(buildWith(3), nullptr);
    live.speed = 2;
    // Clearing the logs leaves only the calls made by CameraSetSpeed.
    for (int i = 0; i < 3; ++i)
        view(i)->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetClearCallLog));
    window->CameraSetSpeed();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QStringList ops;
        for (const QJsonValue& call : camtest::callLog(view(i)->pCamera))
            ops << call.toObject().value(QLatin1String("op")).toString();
        // Each camera is stopped, given the speed, then started again, in that order.
        EXPECT_EQ(ops, (QStringList{"CameraStop", "CameraSetSpeed", "CameraStart"}));
        EXPECT_EQ(cameraCalls(view(i), QStringLiteral("CameraSetSpeed")), (QJsonArray{QJsonArray{2}}));
    }
}

// ---- Capture mode ----

int storedSysUsage()
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("dbIn")));
    // Gives −1 when the query fails, when there is no saved row, or when the key is absent, so −1
    // is not mistaken for mode 0.
    if (!query.exec(QStringLiteral("select value from sysparam where name='paramsjson'")) || !query.next())
        return -1;
    return QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object().value(QLatin1String("sysUsage")).toInt(-1);
}

TEST_F(StationViewTest, CaptureModeToggleChangesTheLiveSetOnlyAndIsNotSaved)
{
    QSqlQuery create(parameters->dbIn);
    // Gives SaveDatatoDB a table to write the parameters into.
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)")));
    // Both the live set and the settings' copy start at 0, and this is saved.
    live.sysUsage = 0;
    bak.sysUsage = 0;
    ASSERT_TRUE(live.SaveDatatoDB());
    ASSERT_EQ(storedSysUsage(), 0);
    ASSERT_NE(buildWith(2), nullptr);

    // Each toggle flips the live mode and sends the new trigger flag to every camera.
    window->CameraChangeTrig();
    EXPECT_EQ(live.sysUsage, 1);
    EXPECT_EQ(bak.sysUsage, 0) << "the settings' working copy is not touched";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cameraCalls(view(i), QStringLiteral("CameraChangeTrig")), (QJsonArray{QJsonArray{true}}));
    // The toggle writes nothing to the database.
    EXPECT_EQ(storedSysUsage(), 0);

    window->CameraChangeTrig();
    EXPECT_EQ(live.sysUsage, 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cameraCalls(view(i), QStringLiteral("CameraChangeTrig")),
                  (QJsonArray{QJsonArray{true}, QJsonArray{false}}));

    // A restart reads the saved mode again.
    window->CameraChangeTrig();
    // gDNum is kept and put back around the load, so loading a fresh WizardPara leaves that global
    // as the window had it.
    const int detections = gDNum;
    WizardPara restarted;
    restarted.LoadDatafromDB();
    gDNum = detections;
    // The loaded copy shows the saved 0, while the live set keeps its toggled 1.
    EXPECT_EQ(restarted.sysUsage, 0);
    EXPECT_EQ(live.sysUsage, 1);
}

}  // namespace

#include "zoredavoro_view_test.moc"
