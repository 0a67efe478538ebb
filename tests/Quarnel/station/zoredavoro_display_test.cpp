// The end of the result display, the heartbeat lamp, the screen-off delay, the
// temperature alarm and the slider hint, on the real window with simulated
// cameras. Lamps and the screen are checked at the (fake) lamp device; the
// alarm output and the full cycle as the board simulator receives them.

#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "dialog.h"
#include "fakeaccountguard.h"
#include "kitglobals.h"
#include "globals.h"
#include "ioboardsim.h"
#include "mainio.h"
#include "stationlanguage.h"
#include "stationsettings.h"
#include "textfit.h"
#include "windowtestsupport.h"

namespace {

using wintest::simCamera;

constexpr int kLedFd = 7;
constexpr unsigned long kLampRequest = 0x5A018000;
constexpr unsigned long kScreenOff = 0x5A018A00;
constexpr unsigned long kRequestKind = 0xFFFFFF00;
constexpr int kLampHeartbeat = 5;
constexpr int kLampOK = 6;
constexpr int kLampNG = 7;
constexpr unsigned char kLampsAtRest = (1u << kLampOK) | (1u << kLampNG);
constexpr int kRegCameraState = 20;
constexpr int kStateWaiting = 1;
constexpr int kStateResample = 16;
constexpr int kAlarmOutput = 2;

bool lampOn(int lamp)
{
    return (led >> lamp) & 1;
}

// Lamp words sent to the lamp device since the last reset.
QList<unsigned char> lampWords()
{
    QList<unsigned char> words;
    for (const qntest::FakeHwAccess::Ioctl& call : qntest::hw().ioctls()) {
        EXPECT_EQ(call.fd, kLedFd);
        if ((call.request & kRequestKind) == kLampRequest)
            words << static_cast<unsigned char>(call.request & 0xFF);
    }
    return words;
}

int requestsOf(unsigned long request)
{
    int n = 0;
    for (const qntest::FakeHwAccess::Ioctl& call : qntest::hw().ioctls())
        n += call.request == request ? 1 : 0;
    return n;
}

class DisplayTest : public wintest::WindowTest
{
protected:
    void SetUp() override
    {
        wintest::WindowTest::SetUp();
        ZoReDavoro::gisReTrain = false;
        ZoReDavoro::gisReShape = false;
        gisTempAlarm = false;
        gDrawHint = 0;
        led = 0xFF;
    }
    void TearDown() override
    {
        wintest::WindowTest::TearDown();
        gfLED = -1;
        ZoReDavoro::gisReTrain = false;
        ZoReDavoro::gisReShape = false;
        gisTempAlarm = false;
        gDrawHint = 0;
    }

    // The lamps reach the (fake) lamp device from here on.
    void watchLamps()
    {
        gfLED = kLedFd;
        qntest::hw().reset();
    }

    // Machine mode with the detections in use; in mode 3 `used` are the
    // detections (of `detections`) that have a row with a trigger input.
    void configure(int mode, int isUse0, int isLeftR, int detections = 2, const std::vector<int>& used = {})
    {
        setMode(mode, isUse0, isLeftR, detections);
        if (mode == 3) {
            for (int i = 0; i < 8; ++i) {
                live.CurOutDetectNo[i] = -1;
                live.CurDetectTrigin[i] = i;
            }
            for (int d : used)
                live.CurOutDetectNo[d] = d;
        }
        live.CheckParamRange();
    }
};

// ---- TimerShow: the next detection, the lamps, the display state ----

struct ShowRow
{
    const char* name;
    int mode;
    int isUse0;
    int isLeftR;
    int detections;
    std::vector<int> used;  // mode 3
    int cur;
    int shown;
    int reCheck;
    int alarm;
    int next;  // curDetect afterwards
};

TEST_F(DisplayTest, TimerShowMovesToTheNextDetectionInUseAndRestsTheLamps)
{
    const ShowRow rows[] = {
        {"mode 0 with the product: after the product the cavity", 0, 1, 0, 2, {}, 0, 0, 0, 1, 1},
        {"mode 0 with the product: after the cavity the product", 0, 1, 0, 2, {}, 1, 1, 0, 1, 0},
        {"mode 0 without the product: the cavity again", 0, 0, 0, 2, {}, 1, 1, 0, 1, 1},
        {"mode 1, right pair, without product: stays on the right cavity", 1, 0, 1, 4, {}, 3, 3, 0, 1, 3},
        {"mode 1, right pair, with product: right cavity to right product", 1, 1, 1, 4, {}, 3, 3, 0, 1, 2},
        {"mode 1, right pair: right product to right cavity", 1, 1, 1, 4, {}, 2, 2, 0, 1, 3},
        {"mode 2, left pair: left cavity to left product", 2, 1, 0, 4, {}, 1, 1, 0, 1, 0},
        {"mode 2, both pairs: left cavity to right product", 2, 1, 3, 4, {}, 1, 1, 0, 1, 2},
        {"mode 2, both pairs: right cavity wraps to left product", 2, 1, 3, 4, {}, 3, 3, 0, 1, 0},
        {"mode 2, both pairs, without product: to the right cavity", 2, 0, 3, 4, {}, 1, 1, 0, 1, 3},
        {"mode 3, 0 and 2 in use: after 2 comes 0", 3, 1, 0, 4, {0, 2}, 2, 2, 0, 1, 0},
        {"mode 3, 0 and 2 in use: after 0 comes 2", 3, 1, 0, 4, {0, 2}, 0, 0, 0, 1, 2},
        {"mode 3, only 1 in use: a whole turn back to 1", 3, 1, 0, 3, {1}, 1, 1, 0, 1, 1},
        {"mode 3, none in use: one pass, then the next index", 3, 1, 0, 4, {}, 1, 1, 0, 1, 2},
        {"re-check running: lamps rest, detection kept", 0, 1, 0, 2, {}, 0, 0, 1, 1, 0},
        {"another detection on show: detection kept", 0, 1, 0, 2, {}, 0, 1, 0, 1, 0},
        {"nothing on show any more (state 0): still moves on", 0, 1, 0, 2, {}, 1, 1, 0, 0, 0},
        {"NG alarm: lamps and detection untouched", 0, 1, 0, 2, {}, 0, 0, 0, 2, 0},
        {"NG alarm in mode 3: detection untouched", 3, 1, 0, 4, {0, 2}, 2, 2, 0, 2, 2},
    };
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    for (const ShowRow& row : rows) {
        SCOPED_TRACE(row.name);
        configure(row.mode, row.isUse0, row.isLeftR, row.detections, row.used);
        wintest::setState(w->cycle).curDetect = row.cur;
        w->showDetect = row.shown;
        wintest::setState(w->cycle).isReCheck = row.reCheck;
        wintest::setState(w->cycle).alarmState = row.alarm;
        led = 0;
        watchLamps();

        w->TimerShow();

        EXPECT_EQ(w->cycle->state().curDetect, row.next);
        EXPECT_EQ(w->cycle->state().alarmState, row.alarm == 1 ? 0 : row.alarm);
        if (row.alarm == 2) {
            EXPECT_EQ(led, 0) << "the evaluation's lamps stay";
            EXPECT_TRUE(lampWords().isEmpty());
        } else {
            EXPECT_EQ(led, kLampsAtRest);
            ASSERT_FALSE(lampWords().isEmpty());
            EXPECT_EQ(lampWords().last(), kLampsAtRest) << "the device has the lamps at rest";
        }
    }
}

TEST_F(DisplayTest, TimerShowMarksEveryCameraWaitingOrResamplingForTheNewDetection)
{
    useCameras(QJsonArray{simCamera(QStringLiteral("SIMSHOW001")), simCamera(QStringLiteral("SIMSHOW002"))}, 1,
               {QStringLiteral("SIMSHOW001"), QStringLiteral("SIMSHOW002")});
    configure(0, 1, 0);
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(numCamera, 2);
    CammerWidget* first = w->cammerWidgets[0];
    CammerWidget* second = w->cammerWidgets[1];
    // A mark for the detection just shown does not count; the one for the
    // detection that comes next does.
    first->channel().reTrainPending[0] = true;
    second->channel().reTrainPending[1] = true;
    first->setDetectState(4);
    second->setDetectState(4);
    wintest::setState(w->cycle).curDetect = 0;
    w->showDetect = 0;
    wintest::setState(w->cycle).alarmState = 1;

    w->TimerShow();

    ASSERT_EQ(w->cycle->state().curDetect, 1);
    EXPECT_EQ(first->detectState, kStateWaiting);
    EXPECT_EQ(second->detectState, kStateResample);
    EXPECT_EQ(registers.status(kRegCameraState), kStateWaiting);
    EXPECT_EQ(registers.status(kRegCameraState + 1), kStateResample);

    // Under an NG alarm the detection stays, the states are still written.
    first->setDetectState(4);
    wintest::setState(w->cycle).alarmState = 2;
    w->TimerShow();
    EXPECT_EQ(w->cycle->state().curDetect, 1);
    EXPECT_EQ(first->detectState, kStateWaiting);
    EXPECT_EQ(registers.status(kRegCameraState), kStateWaiting);
}

TEST_F(DisplayTest, TimerShowRetrainsTheDetectionsInUseOrReshapesDetectionOne)
{
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    CammerWidget* view = w->cammerWidgets[0];
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->channel().imageWidth, 0) << "training needs the frame size";
    CammerRecong* engine = view->pRecong;
    const auto forget = [&] {
        for (cv::Mat& mask : engine->validMask)
            mask.release();
    };
    const auto trained = [&] {
        std::vector<int> out;
        for (int k = 0; k < CammerRecong::kDetections; ++k)
            if (!engine->validMask[k].empty())
                out.push_back(k);
        return out;
    };

    // Both marks under an NG alarm: the retraining of every detection in use
    // runs, the reshape waits for the next display end.
    configure(3, 1, 0, 4, {0, 2});
    forget();
    wintest::setState(w->cycle).alarmState = 2;
    ZoReDavoro::gisReTrain = true;
    ZoReDavoro::gisReShape = true;
    w->TimerShow();
    EXPECT_EQ(trained(), (std::vector<int>{0, 2}));
    EXPECT_FALSE(ZoReDavoro::gisReTrain);
    EXPECT_TRUE(ZoReDavoro::gisReShape);

    configure(0, 1, 0);
    forget();
    wintest::setState(w->cycle).alarmState = 1;
    w->TimerShow();
    EXPECT_EQ(trained(), (std::vector<int>{1}));
    EXPECT_FALSE(ZoReDavoro::gisReShape);

    // No mark: nothing is trained.
    forget();
    w->TimerShow();
    EXPECT_TRUE(trained().empty());
}

// ---- Heartbeat lamp ----

TEST_F(DisplayTest, HeartbeatLampBlinksWhileDetectingAndStaysOnWhenStopped)
{
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->fpsTimer->isActive());
    EXPECT_FALSE(w->fpsTimer->isSingleShot());
    EXPECT_EQ(w->fpsTimer->interval(), 1000);
    watchLamps();

    const auto beat = [&] {
        w->SlotFPS();
        return lampOn(kLampHeartbeat);
    };
    wintest::setState(w->cycle).runState = ZoReDavoro::kRunStateDetecting;
    const bool first = beat();
    EXPECT_EQ(beat(), !first);
    EXPECT_EQ(beat(), first);
    EXPECT_EQ(beat(), !first);

    // Stopped: steady on, whatever the phase.
    wintest::setState(w->cycle).runState = ZoReDavoro::kRunStateStopped;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(beat()) << i;

    // Detecting again: the phase went on where it stood.
    wintest::setState(w->cycle).runState = ZoReDavoro::kRunStateDetecting;
    EXPECT_EQ(beat(), first);
    EXPECT_EQ(beat(), !first);

    const QList<unsigned char> words = lampWords();
    ASSERT_EQ(words.size(), 9) << "one lamp request per beat";
    EXPECT_EQ(bool((words.last() >> kLampHeartbeat) & 1), !first);
}

// ---- Screen-off delay ----

TEST_F(DisplayTest, ScreenGoesDarkOnceAfterTheDelay)
{
    ASSERT_TRUE(live.isSupportLCD()) << "the lamp device switches the screen";
    live.pydNum = 1;
    QElapsedTimer elapsed;
    ZoReDavoro* w = build();
    elapsed.start();
    ASSERT_NE(w, nullptr);
    watchLamps();
    ASSERT_EQ(w->isScreenOff, 0);
    ASSERT_TRUE(w->lcdTimer->isActive());

    ASSERT_TRUE(qntest::waitFor([&] { return w->isScreenOff == 1; }, 6000)) << "screen still on";
    // Qt's coarse timers may fire 5 % early.
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_FALSE(w->lcdTimer->isActive());
    EXPECT_EQ(requestsOf(kScreenOff), 1);

    // It stays dark without asking again until something wakes it.
    QTest::qWait(1500);
    EXPECT_EQ(requestsOf(kScreenOff), 1);
    EXPECT_EQ(w->isScreenOff, 1);
}

// ---- Slider hint ----

// The automatic logout: its timer stops, and the account manager, when
// there is one, logs the account out.
TEST_F(DisplayTest, AutomaticLogoutStopsItsTimerAndLogsTheAccountOut)
{
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    w->logoutTimer->start(60000);
    w->TimerLogout();
    EXPECT_FALSE(w->logoutTimer->isActive()) << "without an account manager";

    qntest::FakeAccountGuard accounts;
    w->logoutTimer->start(60000);
    w->TimerLogout();
    EXPECT_FALSE(w->logoutTimer->isActive());
    EXPECT_EQ(accounts.logouts(), 1);
}

TEST_F(DisplayTest, SliderHintEndsThreeSecondsAfterItsStart)
{
    ZoReDavoro* w = build();
    ASSERT_NE(w, nullptr);
    // A camera view's slider moved.
    gDrawHint = 42;
    QElapsedTimer elapsed;
    w->drawHintTimer->start(3000);
    elapsed.start();
    ASSERT_TRUE(qntest::waitFor([] { return gDrawHint == 0; }, 8000)) << "the hint stays";
    EXPECT_GE(elapsed.elapsed(), 2800);
    EXPECT_FALSE(w->drawHintTimer->isActive()) << "one end per start";
}

// ---- With the board ----

class DisplayBoardTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        std::string error;
        ASSERT_TRUE(board.start(-1, &error)) << error;
        ASSERT_TRUE(StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                                               QString::fromStdString(board.ptsPath())));
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
    }
    void TearDown() override
    {
        destroyWindow();
        DisplayTest::TearDown();
        board.stop();
    }

    ZoReDavoro* start()
    {
        live.CheckParamRange();
        if (!build())
            return nullptr;
        gpControlIO->InitIOThread();
        EXPECT_TRUE(board.waitForRequests(2, 3, std::chrono::seconds(5))) << "the board is polled";
        return window;
    }
    // The raw output bit of `output` switched on, by its polarity.
    int onBit(int output) const { return live.trigOut[output] ? 0 : 1 << output; }
    bool boardShows(int output, bool on, int timeoutMs = 5000)
    {
        const int expected = on ? onBit(output) : (onBit(output) ^ (1 << output));
        return qntest::waitFor([&] { return (board.outputWord() & (1 << output)) == expected; }, timeoutMs);
    }

    IoBoardSim board;
};

TEST_F(DisplayBoardTest, ResultOfATriggeredDetectionShowsForTwoSecondsThenRests)
{
    configure(0, 0, 0);
    ZoReDavoro* w = start();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->cycle->state().curDetect, 1) << "without the product only the cavity runs";
    ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().cameraFrameCount[0] > 0; })) << "the camera delivers";
    watchLamps();

    // Mould open: the cavity detection runs at once and its OK is shown.
    // Timed from before the input, so how late the test saw the result does
    // not shorten what is measured.
    QElapsedTimer shown;
    shown.start();
    board.setInputWord(board.inputWord() | 1);
    ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().alarmState == 1; }, 5000)) << "no result on show";
    board.setInputWord(board.inputWord() & ~1);
    EXPECT_TRUE(w->showTimer->isActive());
    EXPECT_TRUE(lampOn(kLampOK));
    EXPECT_FALSE(lampOn(kLampNG)) << "the evaluation switched the NG lamp for the display";

    ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().alarmState == 0; }, 8000)) << "the display does not end";
    // Two seconds, less the 5 % Qt's coarse timers may fire early.
    EXPECT_GE(shown.elapsed(), 1900);
    EXPECT_TRUE(lampOn(kLampOK));
    EXPECT_TRUE(lampOn(kLampNG));
    EXPECT_EQ(lampWords().last() & kLampsAtRest, kLampsAtRest);
    EXPECT_EQ(w->cycle->state().curDetect, 1);
    EXPECT_EQ(registers.status(kRegCameraState), kStateWaiting);
    EXPECT_EQ(w->cammerWidgets[0]->detectState, kStateWaiting);
}

TEST_F(DisplayBoardTest, TemperatureAlarmSwitchesTheAlarmOutputWithTheNextPublication)
{
    ZoReDavoro* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->checkTempTimer->isActive());
    EXPECT_EQ(w->checkTempTimer->interval(), 5000);
    ASSERT_TRUE(boardShows(kAlarmOutput, false));

    // No alarm: nothing happens.
    w->CheckTemp();
    EXPECT_FALSE(w->resetAlarmTimer->isActive());
    EXPECT_EQ(gpControlIO->IOState(1, kAlarmOutput), onBit(kAlarmOutput) ? 0 : 1);

    gisTempAlarm = true;
    w->CheckTemp();
    EXPECT_EQ(gpControlIO->IOState(1, kAlarmOutput), onBit(kAlarmOutput) ? 1 : 0) << "set in the pending word";
    {
        QMutexLocker lock(pMutexIO);
        EXPECT_EQ(gDataOut & (1 << kAlarmOutput), onBit(kAlarmOutput) ^ (1 << kAlarmOutput))
            << "not published by the check itself";
    }
    EXPECT_TRUE(w->resetAlarmTimer->isActive());
    EXPECT_EQ(w->resetAlarmTimer->interval(), 1000);
    EXPECT_TRUE(boardShows(kAlarmOutput, true, 2000)) << "the next pass publishes it";
}

// The end of the temperature-alarm pulse.
TEST_F(DisplayBoardTest, TemperatureAlarmPulseEndsAfterASecondUnlessAnNGAlarmStands)
{
    ZoReDavoro* w = start();
    ASSERT_NE(w, nullptr);
    gisTempAlarm = true;
    // Timed from the check, which starts the pulse: how late the board saw
    // it go on does not shorten what is measured.
    QElapsedTimer elapsed;
    elapsed.start();
    w->CheckTemp();
    ASSERT_TRUE(boardShows(kAlarmOutput, true, 2000));
    gisTempAlarm = false;
    EXPECT_TRUE(boardShows(kAlarmOutput, false, 4000)) << "the pulse does not end";
    // A second, less the 5 % Qt's coarse timers may fire early.
    EXPECT_GE(elapsed.elapsed(), 950);
    EXPECT_FALSE(w->resetAlarmTimer->isActive());

    // Under an NG alarm the output stays on (called here, so that no pass
    // of the alarm path touches the output in between).
    wintest::setState(w->cycle).alarmState = 2;
    gisTempAlarm = true;
    w->CheckTemp();
    gisTempAlarm = false;
    w->SlotResetAlarm();
    EXPECT_FALSE(w->resetAlarmTimer->isActive());
    EXPECT_EQ(gpControlIO->IOState(1, kAlarmOutput), onBit(kAlarmOutput) ? 1 : 0);
}

// The no-input watchdog: the station never starts its timer, but when it
// runs it cuts the clamp at once, warns once, and the next cycle start takes
// the warning down.
TEST_F(DisplayBoardTest, NoInputWatchdogCutsTheClampWarnsAndTheNextCycleClears)
{
    constexpr int kClampOutput = 0;
    constexpr int kRowNoInput = 335;
    configure(0, 0, 0);
    ZoReDavoro* w = start();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().cameraFrameCount[0] > 0; })) << "the camera delivers";
    ASSERT_TRUE(boardShows(kClampOutput, false)) << "the clamp is free at rest";

    w->noInputTimer->start(60000);
    w->InCheck();
    EXPECT_FALSE(w->noInputTimer->isActive());
    EXPECT_TRUE(boardShows(kClampOutput, true, 2000)) << "published at once";
    EXPECT_TRUE(w->isInCheckAlarm);
    ASSERT_NE(gpWarnBox, nullptr);
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), lanStr(kRowNoInput));
    EXPECT_EQ(records->texts().count(lanStr(kRowNoInput)), 1);

    // Mould open: a cycle starts.
    board.setInputWord(board.inputWord() | 1);
    EXPECT_TRUE(qntest::waitFor([&] { return !w->isInCheckAlarm; }, 5000)) << "the warning stays";
    EXPECT_FALSE(gpWarnBox->isVisible());
    board.setInputWord(board.inputWord() & ~1);
}

// ---- On screen ----

// Pixels of the pen colours the view uses for ROI outlines: green on show,
// dark blue at rest (the simulated frames are grey).
struct Inks
{
    int green = 0;
    int darkBlue = 0;
};

Inks inksOf(const QImage& image)
{
    Inks inks;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            if (g > 180 && r < 80 && b < 80)
                ++inks.green;
            else if (b > 90 && b < 170 && r < 40 && g < 40)
                ++inks.darkBlue;
        }
    }
    return inks;
}

TEST_F(DisplayTest, ResultOnShowAndAfterInEveryLanguage)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        qntest::useStationLanguage(lan, translators);
        configure(0, 0, 0);
        ZoReDavoro* w = build();
        ASSERT_NE(w, nullptr);
        w->showFullScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        CammerWidget* view = w->cammerWidgets[0];
        ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().cameraFrameCount[0] > 0 && view->frameCount > 0; }, 10000));

        // One ROI of the cavity detection, measured OK.
        CammerSingleton& store = *view->channel().pSingleton;
        store.rects[1][0] = ClustomRect();
        store.rects[1][0].rect = QRect(300, 200, 500, 300);
        store.rects[1][0].setShowA(view->channel().fullScaleX, view->channel().fullScaleY);
        store.rects[1][0].setImageRect();
        store.roiType[1][0] = CammerSingleton::kRoiRect;
        store.funcIndex[1][0] = 0;
        store.roiCount[1] = 1;
        view->channel().allOK = true;
        view->channel().roiOK[1][0] = true;

        // The evaluation puts the result on show.
        wintest::setState(w->cycle).alarmState = 1;
        w->showDetect = w->cycle->state().curDetect;
        w->showTimer->start();
        const QImage onShow = w->grab().toImage();
        EXPECT_TRUE(onShow.save(qntest::artifactPath(QStringLiteral("station/result_on_show_lang%1.png").arg(lan))));
        QStringList faults = qntest::checkTextFit(w, lan);
        const Inks showInks = inksOf(onShow);
        EXPECT_GT(showInks.green, 0) << "verdict and outline in green";
        EXPECT_EQ(showInks.darkBlue, 0);

        ASSERT_TRUE(qntest::waitFor([&] { return w->cycle->state().alarmState == 0; }, 6000)) << "the display does not end";
        const QImage after = w->grab().toImage();
        EXPECT_TRUE(after.save(qntest::artifactPath(QStringLiteral("station/result_after_lang%1.png").arg(lan))));
        faults << qntest::checkTextFit(w, lan);
        const Inks restInks = inksOf(after);
        EXPECT_GT(restInks.darkBlue, 0) << "the outline returns to its rest colour";
        EXPECT_LT(restInks.green, showInks.green) << "the verdict went";
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();

        store.roiCount[1] = 0;
        destroyWindow();
        delete manager;
        manager = nullptr;
        CameraManager::_instance = nullptr;
    }
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

}  // namespace
