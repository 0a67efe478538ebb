// Resolving an NG alarm through the editor page and the alarm bar on the real
// window: the board simulator behind the real serial link, two simulated
// cameras with real recognition, the record database. The NG is raised by
// the real cycle; outputs are checked as the board sees them, the alarm for
// the PLC in status register 1, the records in "RECORD.db".

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <algorithm>

#include <opencv2/core.hpp>

#include "alarmwidget.h"
#include "boardwindowtest.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "childprocess.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "drawroiwidget.h"
#include "fakeaccountguard.h"
#include "globals.h"
#include "logcapture.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "startup.h"
#include "textrows.h"

namespace {

using namespace wintest;

// The re-check debounce clock of the editor, moved on by the tests; each
// test starts far beyond the last, so earlier re-checks never count.
qint64 fakeNow = 0;
qint64 fakeClock() { return fakeNow; }

constexpr int kCameras = 2;
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

class EditorAlarmTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        _oldClock = DrawROIWidget::reCheckClock;
        DrawROIWidget::reCheckClock = &fakeClock;
        fakeNow += 1000000;
        useRecordDatabase();
        live = WizardPara();
        bak = WizardPara();
        setMode(0);
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
        live.numTemp = 5;
        // A still mould: every frame is the same picture, so a taught
        // defect ROI stays good until the stuck part is served.
        QImage good(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                good.scanLine(y)[x] = static_cast<uchar>(20 + (2 * x + y) % 100);
        ASSERT_TRUE(good.save(programDir.filePath(QStringLiteral("good.png"))));
        const QJsonObject still{{"color", false}, {"fps", 25}, {"images", QJsonArray{"good.png"}}};
        useCameras(QJsonArray{simCamera(serial(0), still), simCamera(serial(1), still)}, 1, {serial(0), serial(1)});
    }

    void TearDown() override
    {
        DrawROIWidget::reCheckClock = _oldClock;
        // The window goes as it is, shown, often with the editor page open on
        // a standing alarm: its destructor deletes its children while every
        // member they reach still exists.
        wintest::BoardWindowTest::TearDown();
    }

    static QString serial(int i) { return QStringLiteral("SIMEDIT%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    // The window on show with the editor page and the alarm bar built by
    // start-up's own builders, at rest.
    void start()
    {
        ASSERT_NE(startWithBoard(), nullptr);
        ASSERT_EQ(numCamera, kCameras);
        startup::buildEditorPage(window);
        startup::buildAlarmBar(window);
        editor = qobject_cast<DrawROIWidget*>(window->drawROIWidget);
        bar = qobject_cast<AlarmWidget*>(window->alarmWidget);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(bar, nullptr);
        window->show();
        waitAtRest();
    }

    // The operator can press only what is on show.
    static void press(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        qntest::tap(button);
    }

    // Moves the editor's debounce clock past its second.
    static void pastDebounce() { fakeNow += 1000; }

    // A cycle whose cavity detection fails on camera 2: the alarm stands
    // and the page is open on the live image.
    void raiseCavityAlarm()
    {
        addFailingRoi(1, 1);
        pulse(0);
        ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }, 5000)) << "the alarm is raised";
        ASSERT_TRUE(boardShows(kClamp | kAlarm, kClamp | kAlarm));
        ASSERT_EQ(registers.status(1), 2);
        ASSERT_FALSE(editor->isHidden());
        ASSERT_EQ(gSource, 1);
        clearWords();
    }

    // The alarm is gone everywhere: board, PLC, page.
    void expectCleared()
    {
        EXPECT_NE(window->cycle->state().alarmState, 2);
        EXPECT_TRUE(boardShows(kClamp | kAlarm, 0)) << "board " << board.outputWord();
        EXPECT_EQ(registers.status(1), 0);
        EXPECT_TRUE(editor->isHidden());
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(gSource, -1);
    }

    void expectStanding()
    {
        EXPECT_EQ(window->cycle->state().alarmState, 2);
        EXPECT_TRUE(boardShows(kClamp | kAlarm, kClamp | kAlarm)) << "board " << board.outputWord();
        EXPECT_EQ(registers.status(1), 2);
        EXPECT_FALSE(editor->isHidden());
        EXPECT_EQ(gSource, 1);
    }

    QStringList records(const QString& type, int atLeast)
    {
        const QString sql =
            QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = '%1' ORDER BY rowid;").arg(type);
        QStringList out;
        qntest::waitFor([&] {
            out = rows(sql);
            return out.size() >= atLeast;
        }, 5000);
        return out;
    }

    DrawROIWidget* editor = nullptr;
    AlarmWidget* bar = nullptr;

private:
    qint64 (*_oldClock)() = nullptr;
};

TEST_F(EditorAlarmTest, AlarmOpensThePageOnTheLiveImageWithTheBar)
{
    start();
    raiseCavityAlarm();
    EXPECT_TRUE(bar->isVisible());
    // The bar offers the re-check; passing and adding live on the page.
    EXPECT_TRUE(bar->btnAlarmReCheck->isVisible());
    EXPECT_FALSE(bar->btnAlarmPass->isVisible());
    EXPECT_FALSE(bar->btnAlarmAddTemp->isVisible());
    EXPECT_FALSE(bar->btnAlarmIgnore->isVisible());
    EXPECT_TRUE(editor->btnNoCheck->isVisible());
    EXPECT_TRUE(editor->btnAddTemp->isVisible());
    EXPECT_EQ(window->curCamera, kCameras);  // all cameras shown
    EXPECT_EQ(records("run", 1), QStringList{alarmText({2})});
}

// The window goes while shown, with start-up's editor page open on a standing
// alarm. Qt's own destructor hides a shown window's children once the
// window's members and roles are gone; the window deletes its children first,
// and the page gives the version back only on its own hide: either keeps the
// page from calling into a destroyed window (a fault the sanitizer build
// reports).
TEST_F(EditorAlarmTest, ShownWindowGoesWithTheEditorOpenOnAStandingAlarm)
{
    start();
    raiseCavityAlarm();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(editor->isVisible());
    ASSERT_TRUE(bar->isVisible());
    const QPointer<DrawROIWidget> page(editor);
    const QPointer<AlarmWidget> alarmBar(bar);

    destroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(alarmBar.isNull());
    EXPECT_EQ(gpWin, nullptr);
}

TEST_F(EditorAlarmTest, PassAllCamerasFromTheEditorClearsTheAlarm)
{
    start();
    raiseCavityAlarm();
    ASSERT_EQ(window->curCamera, kCameras);
    qntest::prompts().expectQuestion(true);
    press(editor->btnNoCheck);
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(102));
    expectCleared();
    EXPECT_EQ(records("operate", 1), QStringList{lanStr(textrow::kNoCheckMould)});
}

TEST_F(EditorAlarmTest, PassTheAlarmingCameraFromTheEditor)
{
    start();
    raiseCavityAlarm();
    editor->cmbCamera->setCurrentIndex(1);
    ASSERT_EQ(window->curCamera, 1);
    qntest::prompts().expectQuestion(true);
    press(editor->btnNoCheck);
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(105).arg(2));
    expectCleared();
    EXPECT_TRUE(window->cammerWidgets[1]->channel().forcedOK[1]);
    EXPECT_EQ(records("operate", 1), QStringList{lanStr(106).arg(2)});
}

TEST_F(EditorAlarmTest, PassingAnOKCameraIsRefused)
{
    start();
    raiseCavityAlarm();
    editor->cmbCamera->setCurrentIndex(0);
    qntest::prompts().expectMessage();
    press(editor->btnNoCheck);
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(107));
    expectStanding();
}

TEST_F(EditorAlarmTest, ReCheckFromTheBarStandsWhileHotAndClearsWhenCool)
{
    start();
    raiseCavityAlarm();
    press(bar->btnAlarmReCheck);
    expectStanding();
    EXPECT_EQ(records("operate", 1), QStringList{QStringLiteral("信号复检1次NG")});
    EXPECT_EQ(records("run", 2).value(1), lanStr(textrow::kCameraListItem).arg(2).chopped(1) + QStringLiteral("复检报警"));

    setHot(1, 1, false);
    pastDebounce();
    editor->clickBtnReCheck();  // what the machine inputs press
    expectCleared();
    EXPECT_EQ(records("operate", 2).value(1), QStringLiteral("复检2次后通过"));
}

TEST_F(EditorAlarmTest, ReChecksWithinASecondRunOnce)
{
    start();
    raiseCavityAlarm();
    press(bar->btnAlarmReCheck);
    fakeNow += 500;
    press(bar->btnAlarmReCheck);
    fakeNow += 499;  // 999 ms after the accepted one: still one
    press(bar->btnAlarmReCheck);
    fakeNow += 1;
    press(bar->btnAlarmReCheck);
    EXPECT_EQ(records("operate", 2), (QStringList{QStringLiteral("信号复检1次NG"), QStringLiteral("信号复检2次NG")}));
    // A marker after the presses: nothing else was written meanwhile.
    ParameterManager::instance->InsertRecord(QStringLiteral("end"), QStringLiteral("operate"));
    EXPECT_EQ(records("operate", 3),
              (QStringList{QStringLiteral("信号复检1次NG"), QStringLiteral("信号复检2次NG"), QStringLiteral("end")}));
    expectStanding();
}

TEST_F(EditorAlarmTest, AddTemplatePassesTheCamera)
{
    start();
    raiseCavityAlarm();
    editor->cmbCamera->setCurrentIndex(1);
    const QDir folder(QStringLiteral("./cammer22"));
    const int before = folder.entryList(QStringList{QStringLiteral("template*.bmp")}, QDir::Files).size();
    qntest::prompts().expectQuestion(true);
    press(editor->btnAddTemp);
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(108));
    EXPECT_EQ(folder.entryList(QStringList{QStringLiteral("template*.bmp")}, QDir::Files).size(), before + 1);
    expectCleared();
}

TEST_F(EditorAlarmTest, IgnorePointsMarkTheMeasuredNGAndLetItPass)
{
    live.isShowIgnoreAlarm = 1;  // the page offers the ignore button
    start();
    addDefectRoi(1, 1);
    serveImage(1, SimCameraProtocol::kImageStuckPart);
    // The cycle measures the newest frame: let the part reach it first.
    const auto frames = window->cycle->state().cameraFrameCount[1];
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().cameraFrameCount[1] >= frames + 3; }, 3000));
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }, 5000)) << "the stuck part alarms";
    CammerWidget* v = window->cammerWidgets[1];
    editor->cmbCamera->setCurrentIndex(1);

    // A limit below the alarm area: the message and nothing marked.
    live.ignoreArea = 1;
    ASSERT_GT(v->channel().roiValue[1][0], 1);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    press(editor->btnIgnoreAlarm);
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(115).arg(1));
    EXPECT_EQ(std::count(v->channel().ignoreMask[1].begin(), v->channel().ignoreMask[1].end(), 255), 0);

    // Within the limit: exactly the NG pixels inside the NG boxes.
    live.ignoreArea = 1000000;
    std::vector<unsigned char> expected(size_t(v->channel().pixelCount), 0);
    const auto& boxes = v->channel().roiBoxes[1][0];
    ASSERT_GT(v->channel().boxCount(1, 0), 0);
    for (int b = 1; b <= v->channel().boxCount(1, 0); ++b)
        for (int y = boxes[b][1]; y <= boxes[b][3]; ++y)
            for (int x = boxes[b][0]; x <= boxes[b][2]; ++x) {
                const size_t at = size_t(y) * size_t(v->channel().imageWidth) + size_t(x);
                if (v->channel().monoBuffer[at])
                    expected[at] = 255;
            }
    ASSERT_GT(std::count(expected.begin(), expected.end(), 255), 0);
    qntest::prompts().expectQuestion(true);
    press(editor->btnIgnoreAlarm);
    EXPECT_TRUE(v->channel().ignoreMask[1] == expected);
    EXPECT_TRUE(QFile::exists(QStringLiteral("./cammer22/ignorepoint.bmp")));
    EXPECT_EQ(records("operate", 2), (QStringList{lanStr(114).arg(2), lanStr(114).arg(2)}));

    // The part is still there, but its pixels are ignored now.
    pastDebounce();
    press(bar->btnAlarmReCheck);
    expectCleared();
}

// The setter leaves area adjustment with edits pending, and the mould goes
// on cycling while the save question is up: an NG raises the alarm, which
// opened the page anew over the saved areas. The yes then found nothing
// changed and saved the old areas as if it had saved. Now it saves the edits
// the question asked about, with their masks: in memory, in "PARAM.db" and as
// a "set" record; the alarm stands on the live image.
TEST_F(EditorAlarmTest, YesToTheSaveQuestionSavesTheEditsAnAlarmRaisedMeanwhileReplaced)
{
    start();
    addFailingRoi(1, 1);
    window->SlotAdjustArea();
    ASSERT_FALSE(editor->isHidden());
    ASSERT_EQ(window->cycle->state().alarmState, 3);

    // Camera 2's cavity detection: the failing ROI's lower limit 10 -> 12
    // (still NG at 90 degrees), and an ignore area added with its mask.
    CameraChannel& ch = window->cammerWidgets[1]->channel();
    CammerSingleton& edit = *ch.pSingletonBak;
    ASSERT_EQ(edit.roiCount[1], 1);
    ASSERT_EQ(edit.funcParam1[1][0], 10);
    edit.funcParam1[1][0] = 12;
    edit.roiType[1][1] = CammerSingleton::kRoiRect;
    edit.rects[1][1].imageRect = QRect(40, 40, 20, 20);
    edit.funcIndex[1][1] = 2;
    edit.roiCount[1] = 2;
    const cv::Mat ignoreMask(20, 20, CV_8UC1, cv::Scalar(255));
    ch.roiMaskBak[1][1] = ignoreMask;
    const CammerSingleton edited = edit;

    int alarmDuring = -1;
    qntest::prompts().expectQuestion(true);
    qntest::prompts().whileShown([&] {
        pulse(0);
        qntest::boxLoop([&] { return window->cycle->state().alarmState == 2; }, 5000);
        alarmDuring = window->cycle->state().alarmState;
    });
    press(editor->btnEndSet);
    EXPECT_EQ(alarmDuring, 2) << "the NG came while the question was up";
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(72)});

    EXPECT_TRUE(*ch.pSingleton == edited);
    EXPECT_TRUE(*ch.pSingletonBak == edited);
    EXPECT_EQ(ch.roiMask[1][1].data, ignoreMask.data) << "the added area measures with its own mask";
    EXPECT_EQ(qntest::sqlite(programDir.filePath(QStringLiteral("PARAM.db")),
                             QStringLiteral("SELECT json_array_length(value, '$.rois'), "
                                            "json_extract(value, '$.rois[0].func_params[0]') "
                                            "FROM cameraparam WHERE name = 'camera1';")),
              QStringList{QStringLiteral("2|12")});
    EXPECT_EQ(records(QStringLiteral("set"), 1),
              QStringList{lanStr(73).arg(2).arg(lanStr(264)) + lanStr(80).arg(lanStr(74)).arg(2).arg(lanStr(17))});
    expectStanding();
}

}  // namespace

// The automatic clear of a cavity alarm came due while the login of the alarm
// bar's add-as-template was open and judged the mould inside the login box:
// the alarm went and the clear's record was written under the operator's
// hands. Now the other alarm actions wait until the box of an alarm action
// is gone, and then run in order; the mould cycles on meanwhile.
TEST_F(EditorAlarmTest, AutomaticClearWaitsWhileTheAlarmBarsLoginIsOpen)
{
    live.isNGAlarmPulse1 = 1;
    live.pulse3 = 3;  // tenths: due well inside the login
    live.isPswUsed = 1;
    qntest::FakeAccountGuard accounts;
    accounts.setLoginResult(false);
    start();
    raiseCavityAlarm();
    ASSERT_TRUE(window->cycle->state().clearNGAlarmTimer->isActive()) << "the automatic clear is armed";
    editor->cmbCamera->setCurrentIndex(1);

    bool loginOpen = false;
    int alarmDuring = -1;
    int clearRecordsDuring = -1;
    int waitingDuring = 0;
    accounts.setOnLogin([&](OperateAction) {
        loginOpen = true;
        // The login box runs its own loop for as long as the operator types.
        QEventLoop box;
        QTimer::singleShot(1500, &box, &QEventLoop::quit);
        box.exec();
        alarmDuring = window->cycle->state().alarmState;
        clearRecordsDuring = runRecords().count(lanStr(textrow::kNoCheckMould));
        waitingDuring = window->cycle->eventsWaiting();
        EXPECT_TRUE(boardShows(kClamp | kAlarm, kClamp | kAlarm, 0)) << "board " << board.outputWord();
    });
    emit bar->btnsToggled(AlarmWidget::AddTemp);
    ASSERT_TRUE(loginOpen) << "the add-as-template asks its login";
    EXPECT_EQ(accounts.loginActions(), QList<int>{addTemplate});
    EXPECT_EQ(alarmDuring, 2) << "the mould was judged inside the login";
    EXPECT_EQ(clearRecordsDuring, 0);
    EXPECT_GT(waitingDuring, 0) << "nothing waited for the box";

    // The login was refused: the clear that waited runs now, in order.
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != 2; }, 5000));
    expectCleared();
    EXPECT_TRUE(qntest::waitFor([&] { return runRecords().contains(lanStr(textrow::kNoCheckMould)); }));
}

// The automatic clear came due while the save question of the alarm bar's
// re-check was open: it cleared the alarm under the operator's hands, asked
// the save question a second time, and the re-check then cut the clamp and
// judged anew. Now the clear waits for the re-check, which judges first; the
// clear of an alarm judged again meanwhile is dropped.
TEST_F(EditorAlarmTest, ReCheckInsideItsSaveQuestionKeepsTheAutomaticClearOut)
{
    live.isNGAlarmPulse1 = 1;
    live.pulse3 = 3;  // tenths: due well inside the question
    start();
    raiseCavityAlarm();
    ASSERT_TRUE(window->cycle->state().clearNGAlarmTimer->isActive()) << "the automatic clear is armed";
    // An ROI edit pending in the editor: the re-check asks to save it.
    window->cammerWidgets[1]->channel().pSingletonBak->funcParam1[1][0] += 1;

    int questions = 0;
    int alarmDuring = -1;
    int waitingDuring = 0;
    qntest::prompts().expectQuestion(true);
    qntest::prompts().whileShown([&] {
        ++questions;
        // The operator reads the question for a second.
        qntest::holdBox(1000);
        alarmDuring = window->cycle->state().alarmState;
        waitingDuring = window->cycle->eventsWaiting();
    });
    pastDebounce();
    press(bar->btnAlarmReCheck);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(alarmDuring, 2);
    EXPECT_GT(waitingDuring, 0) << "the clear did not wait for the question";

    // What waited has run (the clear only to be dropped).
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->eventsWaiting() == 0; }));
    QTest::qWait(500);
    expectStanding();
    EXPECT_EQ(qntest::prompts().shownTexts().count(lanStr(72)), 1) << "the save question came again";
    EXPECT_FALSE(runRecords().contains(lanStr(textrow::kNoCheckMould)));
    EXPECT_EQ(records(QStringLiteral("operate"), 1).filter(QStringLiteral("信号复检1次NG")).size(), 1);
}

// The first re-check's delay ran out while a box of the editor's alarm
// actions was open: its re-check waited, and a pass meanwhile took a second
// one from the budget. The alarm came after one re-check and the stray one
// measured during it. Now one re-check is pending at a time: the configured
// two run before the alarm and none after it.
TEST_F(EditorAlarmTest, ReChecksHeldByABoxRunTheConfiguredNumberBeforeTheAlarm)
{
    live.reCheckTimes[1] = 2;
    live.reCheckDelay = 5;
    live.isShowIgnoreAlarm = 1;
    start();
    // The editor open for area adjustment, on the templates.
    window->SlotAdjustArea();
    ASSERT_FALSE(editor->isHidden());
    ASSERT_EQ(window->cycle->state().alarmState, 3);
    addFailingRoi(1, 1);

    qntest::LogCapture log;
    const auto cavityMeasurements = [&] {
        return log.count(QtInfoMsg, QStringLiteral("2号相机 2号检测 算法执行结束"));
    };
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().reCheckDelayTimer->isActive(); }));
    ASSERT_EQ(cavityMeasurements(), 1);

    // Deleting the ignore points asks its login, open well past the delay.
    qntest::FakeAccountGuard accounts;
    bool reCheckWaited = false;
    accounts.setOnLogin([&](OperateAction) {
        qntest::holdBox(1200);
        reCheckWaited = window->cycle->eventsWaiting() > 0 && !window->cycle->state().reCheckDelayTimer->isActive();
    });
    qntest::prompts().expectQuestion(false);
    press(editor->btnDeleteIgnore);
    EXPECT_TRUE(reCheckWaited) << "the re-check did not wait for the box";

    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }, 5000));
    EXPECT_EQ(cavityMeasurements(), 3) << "the first cavity and two re-checks before the alarm";
    QTest::qWait(1500);
    EXPECT_EQ(cavityMeasurements(), 3) << "a re-check measured during the alarm";
    EXPECT_EQ(window->cycle->state().alarmState, 2);
}
