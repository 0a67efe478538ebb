// Alarm resolution from the editor page and the alarm bar, and ignore points,
// on camera views over the simulated plug-in and the stand-in main window.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "alarmwidget.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "drawroiwidget.h"
#include "editbox.h"
#include "globals.h"
#include "parametermanager.h"
#include "settingsscreentest.h"
#include "stationclock.h"
#include "testsupport.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// The debounce clock of the page: moved on by the tests. Every test starts
// far beyond the last one, so re-checks of earlier tests never count.
qint64 fakeNow = 0;
// Installed as `DrawROIWidget::reCheckClock` in `SetUp`, so in most tests the re-check debounce
// sees only `fakeNow`.
qint64 fakeClock() { return fakeNow; }

// Keeps the calls with the given prefix in their recorded order; the tests compare these sublists
// against exact expected lists.
QStringList startingWith(const QStringList& calls, const QString& prefix)
{
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Camera-view tests of the page's alarm actions. Each test is driven through a recorded
// main-window cycle, a fake clock and a door that starts open.
class DrawROIAlarmTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // The page's clock is saved and replaced; `TearDown` restores it.
        _oldClock = DrawROIWidget::reCheckClock;
        DrawROIWidget::reCheckClock = &fakeClock;
        // 100000 ms is far more than the one-second debounce the tests exercise, so one test's
        // presses never block the next test's first press.
        fakeNow += 100000;
        _oldDoor = gisSafeDoorOpen;
        // The door starts open so door checks pass unless a test closes it; the old value comes
        // back in `TearDown`.
        gisSafeDoorOpen = true;
    }

    void TearDown() override
    {
        // The page goes first, while the window it was built on still exists.
        page.reset();
        DrawROIWidget::reCheckClock = _oldClock;
        gisSafeDoorOpen = _oldDoor;
        SettingsScreenTest::TearDown();
    }

    // Two cameras in an NG alarm of `detect`; both views NG.
    void startAlarm(int detect = 1, int cameras = 2)
    {
        useCameras(cameras);
        useDatabases();
        // Both detections are marked used, since the cycle skips cameras on an unused detection.
        live.detectUsed[0] = live.detectUsed[1] = 1;
        page = std::make_unique<DrawROIWidget>(window.get());
        window->setCurDetect(detect);
        window->setEditDetect(detect);
        // State 2 is the alarm the tests expect to stay on after a failed re-check; a judging
        // cycle sets it to 0 once every view passes.
        window->setAlarmState(2);
        window->setIsAnyCameraNG(true);
        gSource = 1;
        for (CammerWidget* v : views)
            setNG(v, detect);
        // By default the cycle only records, so a test that never calls `judgeWith` cannot clear
        // the alarm.
        standIn(false);
    }

    static void setNG(CammerWidget* v, int detect)
    {
        // Only ROI 0 of `detect` is made NG, with value 40; every other ROI keeps its result.
        v->channel().allOK = false;
        v->channel().roiOK[detect][0] = false;
        v->channel().roiValue[detect][0] = 40;
    }

    // A stand-in for the detection cycle behind the page's posts: a release
    // measures the cameras still NG again (those of `stillNG` stay failing,
    // the others pass), every camera passing resets the results, and each
    // ends in one evaluation that counts nothing and clears the alarm once
    // every view is OK, as the station does.
    void judgeWith(QList<int> stillNG) { standIn(true, stillNG); }
    // `judges` false: the cycle only records what it was asked, measures and
    // decides nothing.
    void standIn(bool judges, QList<int> stillNG = {})
    {
        // `judges` and `stillNG` are captured by value, so the handler keeps them after this call
        // returns.
        window->setOnPost([this, judges, stillNG](CycleEvent event, int index, int) {
            if (event == CycleEvent::Release) {
                for (int c = 0; c < numCamera; ++c) {
                    CammerWidget* v = views[size_t(c)];
                    // Forced-OK cameras, cameras already OK and unused detections are skipped;
                    // `RunAlgorithm` records therefore list exactly the re-measured cameras.
                    if (v->channel().forcedOK[index] || v->channel().allOK || !gpWPara->detectUsed[index])
                        continue;
                    window->recordCall(QStringLiteral("RunAlgorithm(%1,%2)").arg(c).arg(index));
                    // When not judging, `allOK` is left as it was, so an NG camera ends as
                    // `RECHECK_NG_DETECT`.
                    if (judges)
                        v->channel().allOK = !stillNG.contains(c);
                    v->setDetectType(v->channel().allOK ? RECHECK_OK_DETECT : RECHECK_NG_DETECT);
                }
            } else if (event == CycleEvent::SkipDetection) {
                window->recordCall(QStringLiteral("ResetRun"));
                if (judges) {
                    for (CammerWidget* v : views)
                        v->channel().allOK = true;
                }
            } else if (event != CycleEvent::Judge) {
                return;
            }
            window->recordCall(QStringLiteral("CheckNG(1)"));
            const bool allOK = std::all_of(views.begin(), views.end(), [](CammerWidget* v) { return v->channel().allOK; });
            // Only a judging cycle clears the alarm, and only when every view is OK.
            if (judges && allOK)
                window->setAlarmState(0);
        });
    }

    // Counts how often the handler reached its evaluation.
    int evaluations() const { return window->calls().count(QStringLiteral("CheckNG(1)")); }

    std::unique_ptr<DrawROIWidget> page;

private:
    bool _oldDoor = false;

protected:
    qint64 (*_oldClock)() = nullptr;
    // Initialised when the fixture is built, before `SetUp` swaps the clock, so it holds the
    // page's real clock for `ReCheckDebounceIgnoresTheWallClock`.
    qint64 (*_pageClock)() = DrawROIWidget::reCheckClock;
};

// ---------------------------------------------------------------------------
// Releasing the mould: the page posts the release of its detection; which
// output that switches by machine mode is the cycle's (its output table).

TEST_F(DrawROIAlarmTest, ReCheckPostsTheReleaseOfTheDetectionAndSwitchesNoOutput)
{
    // Pairs of machine mode and detection. `gDNum` follows the mode below: 2 for mode 0, 4
    // otherwise.
    const QList<std::pair<int, int>> cases = {{0, 1}, {0, 0}, {1, 3}, {1, 2}, {3, 0}, {3, 3}};
    useCameras(2);
    page = std::make_unique<DrawROIWidget>(window.get());
    for (const auto& [mode, detect] : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1, detection %2").arg(mode).arg(detect).toStdString());
        live.sysFun = mode;
        gDNum = mode == 0 ? 2 : 4;
        // Every detection is used, so no camera is skipped for its detection.
        std::fill(std::begin(live.detectUsed), std::end(live.detectUsed), 1);
        window->setCurDetect(detect);
        window->setAlarmState(2);
        gSource = 1;
        for (CammerWidget* v : views)
            setNG(v, detect);
        // Both cameras stay NG, so every case starts from the same alarm.
        judgeWith({0, 1});
        // Only the calls made by this case's press are compared.
        const int before = window->calls().size();
        // 5000 ms per case takes each press past the previous one's debounce.
        fakeNow += 5000;

        page->SlotReCheck();

        const QStringList calls = window->calls().mid(before);
        EXPECT_TRUE(startingWith(calls, "IOSetOut").isEmpty()) << calls.join(' ').toStdString();
        EXPECT_EQ(startingWith(calls, "postCycle(" + QString::number(int(CycleEvent::Release))),
                  QStringList{qntest::FakeMainWindow::post(CycleEvent::Release, detect, 1)});
        // Every camera checked again, then one evaluation that counts nothing.
        EXPECT_EQ(startingWith(calls, "RunAlgorithm"),
                  (QStringList{QStringLiteral("RunAlgorithm(0,%1)").arg(detect),
                               QStringLiteral("RunAlgorithm(1,%1)").arg(detect)}));
        EXPECT_EQ(calls.count("CheckNG(1)"), 1);
        // Camera 1 was re-measured and stays NG, so it is marked as a failed re-check.
        EXPECT_EQ(views[1]->detectType, RECHECK_NG_DETECT);
    }
}

TEST_F(DrawROIAlarmTest, ReCheckOnlyTheNGCamerasWhenAskedTo)
{
    startAlarm(1);
    // With this option set and camera 0 already OK, only camera 1 is expected to be re-measured,
    // and camera 0's ROI results stay as they were.
    live.isRecheckNotDetectOK = 1;
    views[0]->channel().allOK = true;
    views[0]->channel().roiOK[1][3] = false;  // an OK camera keeps its results
    judgeWith({1});
    page->SlotReCheck();
    EXPECT_EQ(startingWith(window->calls(), "RunAlgorithm"), QStringList{"RunAlgorithm(1,1)"});
    EXPECT_FALSE(views[0]->channel().roiOK[1][3]);
}

// ---------------------------------------------------------------------------
// Re-check: debounce, texts and records

TEST_F(DrawROIAlarmTest, ReCheckPressesWithinASecondRunOnce)
{
    startAlarm(1);
    judgeWith({0, 1});
    // Trace: accepted at t, ignored at t+500 and t+999, accepted at t+1000, then again at t+2000.
    // The second is measured from the last accepted press; the ignored presses do not restart it.
    page->SlotReCheck();
    fakeNow += 500;
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 1);
    fakeNow += 499;  // 999 ms after the accepted one: still ignored
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 1);
    fakeNow += 1;
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 2);
    fakeNow += 1000;
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 3);
}

// The station's wall clock moves (set by the operator, or by a day) between
// two presses: the debounce does not follow it, the page's own clock does.
TEST_F(DrawROIAlarmTest, ReCheckDebounceIgnoresTheWallClock)
{
    startAlarm(1);
    judgeWith({0, 1});
    // The page's real clock comes back, so only elapsed time can open the debounce.
    DrawROIWidget::reCheckClock = _pageClock;
    // With the override in place, `advance` moves only the station's wall clock.
    StationClock::setOverride(QDateTime::currentDateTime());
    QElapsedTimer since;
    // A first press far from any earlier one on the page's clock.
    while (evaluations() == 0) {
        page->SlotReCheck();
        if (evaluations() == 0)
            QTest::qWait(100);
    }
    since.start();
    StationClock::advance(24LL * 3600 * 1000);
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 1) << "a day on the wall clock is no second on the page's";
    // Minus 48 hours from one day ahead leaves the wall clock one day before the first press.
    StationClock::advance(-48LL * 3600 * 1000);
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 1) << "nor is a day back";
    // Qt's coarse timers may fire early: wait until a full second has passed.
    while (since.elapsed() < 1050)
        QTest::qWait(20);
    page->SlotReCheck();
    EXPECT_EQ(evaluations(), 2);
    // `EXPECT_*` does not abort the test, so the override is cleared even after a failed
    // expectation.
    StationClock::clearOverride();
}

TEST_F(DrawROIAlarmTest, FailedAndPassedReCheckTextsAndRecords)
{
    startAlarm(1);
    judgeWith({0, 1});
    // Both cameras stay NG: the alarm and `gSource` are unchanged.
    page->SlotReCheck();
    EXPECT_EQ(window->alarmState(), 2);
    EXPECT_EQ(gSource, 1);
    EXPECT_EQ(page->reCheckCount, 2);

    // One second later the press is accepted, and with every camera passing the alarm clears and
    // `gSource` becomes -1.
    fakeNow += 1000;
    judgeWith({});
    page->SlotReCheck();
    EXPECT_EQ(window->alarmState(), 0);
    EXPECT_EQ(gSource, -1);

    // Built from the list items for cameras 1 and 2; the expected run record drops its last
    // character before the suffix.
    const QString alarmText = lanStr(textrow::kCameraListItem).arg(1) + lanStr(textrow::kCameraListItem).arg(2);
    // One operate record per press, in press order.
    EXPECT_EQ(recordRemarks("operate", 2),
              (QStringList{QStringLiteral("信号复检1次NG"), QStringLiteral("复检2次后通过")}));
    EXPECT_EQ(recordRemarks("run", 1), QStringList{alarmText.left(alarmText.size() - 1) + "复检报警"});
}

TEST_F(DrawROIAlarmTest, ReCheckAsksNoLoginAndIgnoresTheDoor)
{
    startAlarm(1);
    live.isPswUsed = 1;
    live.isSafeDoorDealAlarm = 1;
    gisSafeDoorOpen = false;
    judgeWith({});
    // Pressed through the button: even with passwords on and the door closed, it gives one
    // evaluation and no login request.
    page->clickBtnReCheck();
    EXPECT_EQ(evaluations(), 1);
    EXPECT_TRUE(accounts.loginActions().isEmpty());
}

// ---------------------------------------------------------------------------
// Do not check this mould

TEST_F(DrawROIAlarmTest, NoCheckOnAnOKCameraWhileAnotherIsNG)
{
    startAlarm(1);
    // Camera 0 is selected while it is OK and camera 1 is NG: the page refuses with message 107,
    // switches no output and evaluates nothing. A single login action 0 is still recorded.
    views[0]->channel().allOK = true;
    window->setCurCamera(0);
    qntest::prompts().expectMessage();
    page->SlotNoCheckCur();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(107));
    EXPECT_TRUE(startingWith(window->calls(), "IOSetOut").isEmpty());
    EXPECT_EQ(evaluations(), 0);
    EXPECT_TRUE(accounts.loginActions() == QList<int>{0});
    EXPECT_EQ(accounts.userLoginFlags(), QList<bool>{true});
}

TEST_F(DrawROIAlarmTest, NoCheckOneCameraWithPasswordsAsksOnlyTheLogin)
{
    startAlarm(1);
    live.isPswUsed = 1;
    accounts.setLoginResult(true);
    window->setCurCamera(0);
    judgeWith({1});
    // The page should ask only the login here; a question box would fail the test.
    page->SlotNoCheckCur();  // no question scripted: a box would fail the test

    EXPECT_EQ(accounts.loginActions(), QList<int>{0x202});
    // Camera 0 is forced OK on detection 1: every ROI of that detection is OK and ROI 0's value is
    // zeroed.
    EXPECT_TRUE(views[0]->channel().allOK);
    EXPECT_TRUE(views[0]->channel().forcedOK[1]);
    EXPECT_TRUE(std::all_of(std::begin(views[0]->channel().roiOK[1]), std::end(views[0]->channel().roiOK[1]), [](bool ok) { return ok; }));
    EXPECT_EQ(views[0]->channel().roiValue[1][0], 0);
    EXPECT_EQ(views[0]->detectType, NOCHECK_DETECT);
    // Camera 1 is checked again and stays NG; the page moves on to it.
    EXPECT_EQ(startingWith(window->calls(), "RunAlgorithm"), QStringList{"RunAlgorithm(1,1)"});
    EXPECT_EQ(window->curCamera(), 1);
    EXPECT_TRUE(startingWith(window->calls(), "IOSetOut").isEmpty()) << "the cycle releases the mould";
    EXPECT_TRUE(window->calls().contains(qntest::FakeMainWindow::post(CycleEvent::Release, 1)));
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{lanStr(106).arg(1)});
    ASSERT_FALSE(window->recordOperates().isEmpty());
    // The last operate record has type 2 for a single camera; the all-cameras case below expects
    // 6.
    EXPECT_EQ(window->recordOperates().last().first, 2);
}

TEST_F(DrawROIAlarmTest, NoCheckAllCamerasAfterTheQuestion)
{
    startAlarm(1);
    window->setCurCamera(2);  // all cameras
    // Question 102 is answered yes.
    qntest::prompts().expectQuestion(true);
    page->SlotNoCheckCur();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(102));
    EXPECT_EQ(views[0]->detectType, NOCHECK_DETECT);
    EXPECT_EQ(views[1]->detectType, NOCHECK_DETECT);
    // Passing every camera goes through the skip-detection event (`ResetRun`) and ends in one
    // evaluation.
    EXPECT_EQ(gSource, -1);
    EXPECT_TRUE(window->calls().contains("ResetRun"));
    EXPECT_EQ(evaluations(), 1);
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{lanStr(textrow::kNoCheckMould)});
    ASSERT_FALSE(window->recordOperates().isEmpty());
    EXPECT_EQ(window->recordOperates().last().first, 6);
}

TEST_F(DrawROIAlarmTest, NotCheckcurPassesEveryCameraWithARunRecord)
{
    // Called directly, with no question scripted, it passes every camera and writes a run record.
    startAlarm(0);
    page->notCheckcur();
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(evaluations(), 1);
    EXPECT_TRUE(window->calls().contains("ResetRun"));
    EXPECT_EQ(views[0]->detectType, NOCHECK_DETECT);
    EXPECT_EQ(recordRemarks("run", 1), QStringList{lanStr(textrow::kNoCheckMould)});
}

TEST_F(DrawROIAlarmTest, SafetyDoorMustOpenBeforeNoCheckOrAddingATemplate)
{
    startAlarm(1);
    // With the door rule on and the door closed, both actions show message 195 and change nothing.
    live.isSafeDoorDealAlarm = 1;
    gisSafeDoorOpen = false;
    window->setCurCamera(0);
    qntest::prompts().expectMessage();
    page->SlotNoCheckCur();
    qntest::prompts().expectMessage();
    page->SlotAddTemp();
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(195), lanStr(195)}));
    EXPECT_EQ(evaluations(), 0);
    EXPECT_FALSE(views[0]->channel().allOK);
}

// ---------------------------------------------------------------------------
// Add as template

TEST_F(DrawROIAlarmTest, OneTemplateSlotRefusesToAdd)
{
    startAlarm(1);
    // With a single template slot the add is refused with message 258 and nothing is evaluated.
    gTempNum = 1;
    window->setCurCamera(0);
    qntest::prompts().expectMessage();
    page->SlotAddTemp();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(258));
    EXPECT_EQ(evaluations(), 0);
}

TEST_F(DrawROIAlarmTest, AddingFromRecentNGStoresButDoesNotPass)
{
    startAlarm(1);
    window->setCurCamera(0);
    // With `gSource` 2 the add is expected to take the picture from the history ring rather than
    // pass the live alarm.
    gSource = 2;
    const int before = views[0]->channel().templateCount[1];

    // No NG stored in the ring yet: its slot is empty and nothing is added.
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    page->SlotAddTemp();
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(108), lanStr(720)}));
    // Cleared so the second half is checked against its own prompts only.
    qntest::prompts().verifyAndReset();
    EXPECT_EQ(views[0]->channel().templateCount[1], before);
    EXPECT_FALSE(page->needRetrain[0]);

    // The ring holds an NG picture of the detection shown.
    std::vector<unsigned char> ng(size_t(views[0]->channel().frameBytes), 0);
    // A non-zero first byte makes the stored picture non-empty; `historyPos` and `historyShow` are
    // then set to select it.
    ng[0] = 9;
    ASSERT_TRUE(views[0]->channel().storeHistory(1, 0, ng.data()));
    views[0]->channel().historyPos[1] = 1;
    views[0]->channel().historyShow = 0;
    qntest::prompts().expectQuestion(true);
    page->SlotAddTemp();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(108));
    EXPECT_EQ(views[0]->channel().templateCount[1], before + 1);
    EXPECT_TRUE(page->needRetrain[0]);
    // The template is stored and flagged for retraining, but the camera stays NG, nothing is
    // evaluated and no output switches.
    EXPECT_FALSE(views[0]->channel().allOK);
    EXPECT_EQ(evaluations(), 0);
    EXPECT_TRUE(startingWith(window->calls(), "IOSetOut").isEmpty());
}

TEST_F(DrawROIAlarmTest, AddingOnTheLiveAlarmPassesTheCamera)
{
    startAlarm(1);
    live.isPswUsed = 1;
    accounts.setLoginResult(true);
    window->setCurCamera(1);
    // Camera 0 stays NG, so after camera 1 passes through the add, the page is expected to move on
    // to camera 0.
    judgeWith({0});
    page->SlotAddTemp();
    EXPECT_EQ(accounts.loginActions(), QList<int>{0x102});
    EXPECT_TRUE(views[1]->channel().allOK);
    EXPECT_EQ(views[1]->detectType, ADDTEMP_DETECT);
    EXPECT_EQ(evaluations(), 1);
    EXPECT_EQ(window->curCamera(), 0);  // on to the camera still NG
}

// ---------------------------------------------------------------------------
// Refused rights: nothing changes

TEST_F(DrawROIAlarmTest, RefusedLoginChangesNothing)
{
    startAlarm(1);
    live.isPswUsed = 1;
    accounts.setLoginResult(false);
    window->setCurCamera(0);
    // A mask of 7s shows any change; the mask file is removed so any write would show too.
    views[0]->channel().ignoreMask[1].assign(size_t(views[0]->channel().pixelCount), 7);
    const QString maskFile = QStringLiteral("./cammer12/ignorepoint.bmp");
    QFile::remove(maskFile);
    const int templates = views[0]->channel().templateCount[1];

    page->SlotNoCheckCur();
    page->SlotAddTemp();
    page->SlotIgnoreAlarmPoint();
    page->SlotDeleteIgnorePoint();

    // Each of the four refused actions asks one login, in the order they were called.
    EXPECT_EQ(accounts.loginActions(), (QList<int>{0x202, 0x102, 0x204, 0x204}));
    EXPECT_TRUE(startingWith(window->calls(), "IOSetOut").isEmpty());
    EXPECT_EQ(evaluations(), 0);
    EXPECT_FALSE(views[0]->channel().allOK);
    EXPECT_FALSE(views[0]->channel().forcedOK[1]);
    EXPECT_TRUE(std::all_of(views[0]->channel().ignoreMask[1].begin(), views[0]->channel().ignoreMask[1].end(),
                            [](unsigned char b) { return b == 7; }));
    EXPECT_FALSE(QFile::exists(maskFile));
    EXPECT_EQ(views[0]->channel().templateCount[1], templates);
    EXPECT_TRUE(window->recordOperates().isEmpty());
    // Records are written later: a free re-check's record must be the only one.
    judgeWith({0, 1});
    // No earlier press exists in this test, so the debounce lets this one through.
    page->SlotReCheck();
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{QStringLiteral("信号复检1次NG")});
}

// ---------------------------------------------------------------------------
// Ignore points

TEST_F(DrawROIAlarmTest, MarkingTakesOnlyNGPixelsInsideTheBoxesOfSmallAlarms)
{
    startAlarm(0);
    // ROI 0 (value 80) is above the area limit of 50 and is skipped; ROI 1 (value 30) is taken.
    // Inside ROI 1's box (20,20)-(23,21), only row 20 is NG, at x 20..23: 4 pixels. Row 21 is not
    // NG, so pixel (22,21) keeps its 9.
    live.ignoreArea = 50;
    window->setCurCamera(0);
    CammerWidget* v = views[0];
    const int w = v->channel().imageWidth;
    v->channel().pSingleton->roiCount[0] = 2;
    v->channel().roiOK[0][0] = false;
    v->channel().roiValue[0][0] = 80;  // too large: skipped
    v->channel().roiOK[0][1] = false;
    v->channel().roiValue[0][1] = 30;
    v->channel().roiBoxes[0][0] = {{1, 0, 0, 0}, {0, 0, 9, 9}};
    v->channel().roiBoxes[0][1] = {{1, 0, 0, 0}, {20, 20, 23, 21}};
    v->channel().monoBuffer.assign(size_t(v->channel().pixelCount), 0);
    // Row 20 is NG over x 0..39. Row 5 is NG over x 0..9, inside ROI 0's box, and stays unmarked
    // because ROI 0 is skipped.
    for (int x = 0; x < 40; ++x) {  // NG along row 20 and in ROI 0's box
        v->channel().monoBuffer[size_t(20 * w + x)] = 255;
        v->channel().monoBuffer[size_t(5 * w + (x % 10))] = 255;
    }
    v->channel().ignoreMask[0].assign(size_t(v->channel().pixelCount), 0);
    v->channel().ignoreMask[0][size_t(21 * w + 22)] = 9;  // not NG: keeps its value

    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    page->SlotIgnoreAlarmPoint();

    // Question 113 is answered yes; message 115 then reports the limit of 50.
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(113), lanStr(115).arg(50)}));
    int marked = 0;
    for (size_t i = 0; i < v->channel().ignoreMask[0].size(); ++i)
        marked += v->channel().ignoreMask[0][i] == 255;
    EXPECT_EQ(marked, 4);  // (20..23, 20)
    for (int x = 20; x <= 23; ++x)
        EXPECT_EQ(v->channel().ignoreMask[0][size_t(20 * w + x)], 255) << x;
    EXPECT_EQ(v->channel().ignoreMask[0][size_t(21 * w + 22)], 9);
    EXPECT_EQ(v->channel().ignoreMask[0][size_t(20 * w + 24)], 0);
    EXPECT_EQ(v->channel().ignoreMask[0][size_t(5 * w + 5)], 0);

    QImage saved(QStringLiteral("./cammer11/ignorepoint.bmp"));
    ASSERT_FALSE(saved.isNull());
    // The saved bitmap is white on a marked pixel and black beyond the box.
    EXPECT_EQ(qGray(saved.pixel(21, 20)), 255);
    EXPECT_EQ(qGray(saved.pixel(24, 20)), 0);
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{lanStr(114).arg(1)});
}

TEST_F(DrawROIAlarmTest, MarkingNeedsAnAlarmingCamera)
{
    startAlarm(0);
    // With all cameras selected the page refuses with message 107 before any login and records
    // nothing.
    window->setCurCamera(2);  // all cameras
    qntest::prompts().expectMessage();
    page->SlotIgnoreAlarmPoint();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(107));
    EXPECT_TRUE(accounts.loginActions().isEmpty());
    EXPECT_TRUE(recordRemarks("operate").isEmpty());
}

TEST_F(DrawROIAlarmTest, ClearingActsOnTheEditedDetection)
{
    startAlarm(0);
    window->setCurCamera(1);
    // Only the edited detection's mask is cleared; detection 0's mask keeps its 255s.
    window->setEditDetect(1);
    CammerWidget* v = views[1];
    v->channel().ignoreMask[0].assign(size_t(v->channel().pixelCount), 255);
    v->channel().ignoreMask[1].assign(size_t(v->channel().pixelCount), 255);
    qntest::prompts().expectQuestion(true);
    page->SlotDeleteIgnorePoint();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(116));
    // Passwords are off, so the single login action recorded is 0.
    EXPECT_EQ(accounts.loginActions(), QList<int>{0});
    EXPECT_TRUE(std::all_of(v->channel().ignoreMask[1].begin(), v->channel().ignoreMask[1].end(), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(v->channel().ignoreMask[0].begin(), v->channel().ignoreMask[0].end(), [](unsigned char b) { return b == 255; }));
    EXPECT_TRUE(QFile::exists(QStringLiteral("./cammer22/ignorepoint.bmp")));
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{lanStr(117).arg(2)});
}

// The mask file cannot be stored whole (a folder stands in its place):
// marking or clearing says so, records nothing, retrains nothing, and the
// mask stays as the next start would load it.
TEST_F(DrawROIAlarmTest, IgnorePointsThatCannotBeStoredAreNeitherUsedNorRecorded)
{
    startAlarm(0);
    live.ignoreArea = 50;
    window->setCurCamera(0);
    window->setEditDetect(0);
    CammerWidget* v = views[0];
    const int w = v->channel().imageWidth;
    v->channel().pSingleton->roiCount[0] = 1;
    v->channel().roiOK[0][0] = false;
    v->channel().roiValue[0][0] = 30;
    v->channel().roiBoxes[0][0] = {{1, 0, 0, 0}, {20, 20, 23, 21}};
    v->channel().monoBuffer.assign(size_t(v->channel().pixelCount), 255);
    QFile::remove(QStringLiteral("./cammer11/ignorepoint.bmp"));
    // A folder with a file inside sits where the mask bitmap would be written, so storing it
    // fails.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("./cammer11/ignorepoint.bmp/keep")));
    const std::vector<unsigned char> before(size_t(v->channel().pixelCount), 7);
    // Emptied first, so any retraining would leave it non-empty.
    v->pRecong->validMask[0].release();

    // Each step pairs an action with the number of the question it should ask.
    struct Step
    {
        const char* name;
        void (DrawROIWidget::*slot)();
        int question;
    };
    const Step steps[] = {
        {"marking", &DrawROIWidget::SlotIgnoreAlarmPoint, 113},
        {"clearing", &DrawROIWidget::SlotDeleteIgnorePoint, 116},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Reset before each step, so each one is checked against the same mask.
        v->channel().ignoreMask[0] = before;
        qntest::prompts().expectQuestion(true);
        qntest::prompts().expectMessage();
        // std::invoke, not `->*`: GCC 12's sanitizer build checks the object of a
        // fixture member's `->*` call against a value it sets only for virtual functions.
        std::invoke(step.slot, page);
        EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(step.question), lanStr(733)}));
        qntest::prompts().verifyAndReset();
        EXPECT_EQ(v->channel().ignoreMask[0], before);
        EXPECT_EQ(v->channel().ignoreMask[0][size_t(20 * w + 21)], 7);
        // The stored mask failed, so no retraining may follow.
        EXPECT_TRUE(v->pRecong->validMask[0].empty()) << "not retrained";
        EXPECT_TRUE(QFileInfo(QStringLiteral("./cammer11/ignorepoint.bmp/keep")).isDir());
    }
    // A marker record is written last; exactly one operate record, that marker, proves neither
    // step recorded anything.
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(recordRemarks("operate", 1), QStringList{QStringLiteral("end")});
}

// A yes given after the account that was granted the right left clears
// nothing: the question counted only for that login.
TEST_F(DrawROIAlarmTest, ClearingAnsweredAfterTheLogoutClearsNothing)
{
    startAlarm(0);
    live.isPswUsed = 1;
    accounts.setLoginResult(true);
    window->setCurCamera(1);
    window->setEditDetect(1);
    CammerWidget* v = views[1];
    v->channel().ignoreMask[1].assign(size_t(v->channel().pixelCount), 255);
    qntest::prompts().expectQuestion(true);
    // The account changes while the question is open, so the yes arrives after the granted login
    // has gone.
    qntest::prompts().whileShown([this] { accounts.changeAccount(QString(), 0); });
    page->SlotDeleteIgnorePoint();
    // The right was asked once, yet nothing is cleared and nothing is recorded.
    EXPECT_EQ(accounts.loginActions(), QList<int>{0x204});
    EXPECT_TRUE(
        std::all_of(v->channel().ignoreMask[1].begin(), v->channel().ignoreMask[1].end(), [](unsigned char b) { return b == 255; }));
    EXPECT_TRUE(recordRemarks("operate").isEmpty());
}

// ---------------------------------------------------------------------------
// The alarm bar

TEST_F(DrawROIAlarmTest, AlarmBarButtonsAndSwitch)
{
    useDatabases();
    AlarmWidget bar(window.get());
    QList<int> types;
    QObject::connect(&bar, &AlarmWidget::btnsToggled, [&types](AlarmWidget::BTN_TYPE t) { types << int(t); });
    // At first only the re-check button is visible.
    EXPECT_FALSE(bar.btnAlarmIgnore->isVisibleTo(&bar));
    EXPECT_FALSE(bar.btnAlarmPass->isVisibleTo(&bar));
    EXPECT_FALSE(bar.btnAlarmAddTemp->isVisibleTo(&bar));
    EXPECT_TRUE(bar.btnAlarmReCheck->isVisibleTo(&bar));
    // The buttons are clicked even when hidden; they signal types 1 to 4 in the order Pass,
    // ReCheck, AddTemp, Ignore.
    for (ColorButton* b : {bar.btnAlarmPass, bar.btnAlarmReCheck, bar.btnAlarmAddTemp, bar.btnAlarmIgnore})
        b->click();
    EXPECT_EQ(types, (QList<int>{1, 2, 3, 4}));

    // After `setShowMode(false)`, the switch box sets the option both in `live` and in the stored
    // parameters.
    bar.setShowMode(false);
    bar.autoSwitchBox->click();
    EXPECT_EQ(live.isShowSwitch, 1);
    EXPECT_EQ(storedParams().value("isShowSwitch").toInt(), 1);
}

TEST_F(DrawROIAlarmTest, AlarmBarScreenshotsInEveryLanguage)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        // The bar is built anew after each language change, so it takes that language's texts and
        // font.
        AlarmWidget bar(window.get());
        // The hidden buttons are shown so their texts are rendered and checked too.
        for (ColorButton* b : {bar.btnAlarmIgnore, bar.btnAlarmPass, bar.btnAlarmAddTemp})
            b->show();
        bar.show();
        QCoreApplication::processEvents();
        // The bar is expected at the right edge of the shown area and 35 px above its bottom.
        EXPECT_EQ(bar.x() + bar.width(), gShowW);
        EXPECT_EQ(bar.y() + bar.height(), gShowH - 35);
        render(&bar, QStringLiteral("alarmwidget"));
        // An empty string means nothing overflowed.
        EXPECT_EQ(textFitFailures(&bar), "");
    }
}

}  // namespace
