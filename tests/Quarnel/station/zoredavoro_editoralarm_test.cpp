// Resolving an NG alarm through the editor page and the alarm bar on the real
// window: the board simulator behind the real serial link, two simulated
// cameras with real recognition, the record database. The NG is raised by
// the real cycle; outputs are checked as the board sees them, the alarm for
// the PLC in status register 1, the records in "RECORD.db".

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

#include <algorithm>

#include <opencv2/core.hpp>

#include "alarmwidget.h"
#include "boardwindowtest.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "simcameraprotocol.h"

namespace {

using namespace wintest;

constexpr int kCameras = 2;
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

class EditorAlarmTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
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

    // The last accepted re-check is remembered for the whole process: a
    // test's first press waits until a second has passed since any other.
    static void settleReCheck() { QTest::qWait(1050); }

    static QString serial(int i) { return QStringLiteral("SIMEDIT%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    // The window with the editor page and the alarm bar wired as start-up
    // wires them, at rest.
    void start()
    {
        ASSERT_NE(startWithBoard(), nullptr);
        ASSERT_EQ(numCamera, kCameras);
        editor = new DrawROIWidget(window->api());
        editor->hide();
        window->drawROIWidget = editor;
        bar = new AlarmWidget(window);
        bar->hide();
        window->alarmWidget = bar;
        QObject::connect(bar, &AlarmWidget::btnsToggled, editor, [this](AlarmWidget::BTN_TYPE type) {
            switch (type) {
            case AlarmWidget::NoCheck: editor->SlotNoCheckCur(); break;
            case AlarmWidget::ReCheck: editor->SlotReCheck(); break;
            case AlarmWidget::AddTemp: editor->SlotAddTemp(); break;
            case AlarmWidget::IgnoreAlarm: editor->SlotIgnoreAlarmPoint(); break;
            }
        });
        waitAtRest();
    }

    // A cycle whose cavity detection fails on camera 2: the alarm stands
    // and the page is open on the live image.
    void raiseCavityAlarm()
    {
        addFailingRoi(1, 1);
        pulse(0);
        ASSERT_TRUE(qntest::waitFor([&] { return window->alarmState == 2; }, 5000)) << "the alarm is raised";
        ASSERT_TRUE(boardShows(kClamp | kAlarm, kClamp | kAlarm));
        ASSERT_EQ(registers.status(1), 2);
        ASSERT_FALSE(editor->isHidden());
        ASSERT_EQ(gSource, 1);
        clearWords();
    }

    // The alarm is gone everywhere: board, PLC, page.
    void expectCleared()
    {
        EXPECT_NE(window->alarmState, 2);
        EXPECT_TRUE(boardShows(kClamp | kAlarm, 0)) << "board " << board.outputWord();
        EXPECT_EQ(registers.status(1), 0);
        EXPECT_TRUE(editor->isHidden());
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(gSource, -1);
    }

    void expectStanding()
    {
        EXPECT_EQ(window->alarmState, 2);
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
};

TEST_F(EditorAlarmTest, AlarmOpensThePageOnTheLiveImageWithTheBar)
{
    start();
    raiseCavityAlarm();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(window->curCamera, kCameras);  // all cameras shown
    EXPECT_EQ(records("run", 1), QStringList{alarmText({2})});
}

TEST_F(EditorAlarmTest, PassAllCamerasFromTheBarClearsTheAlarm)
{
    start();
    raiseCavityAlarm();
    qntest::prompts().expectQuestion(true);
    bar->btnAlarmPass->click();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(102));
    expectCleared();
    EXPECT_EQ(records("operate", 1), QStringList{lanStr(103)});
}

TEST_F(EditorAlarmTest, PassTheAlarmingCameraFromTheEditor)
{
    start();
    raiseCavityAlarm();
    editor->cmbCamera->setCurrentIndex(1);
    ASSERT_EQ(window->curCamera, 1);
    qntest::prompts().expectQuestion(true);
    editor->btnNoCheck->click();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(105).arg(2));
    expectCleared();
    EXPECT_TRUE(window->cammerWidgets[1]->forcedOK[1]);
    EXPECT_EQ(records("operate", 1), QStringList{lanStr(106).arg(2)});
}

TEST_F(EditorAlarmTest, PassingAnOKCameraIsRefused)
{
    start();
    raiseCavityAlarm();
    editor->cmbCamera->setCurrentIndex(0);
    qntest::prompts().expectMessage();
    editor->btnNoCheck->click();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(107));
    expectStanding();
}

TEST_F(EditorAlarmTest, ReCheckFromTheBarStandsWhileHotAndClearsWhenCool)
{
    start();
    raiseCavityAlarm();
    settleReCheck();
    bar->btnAlarmReCheck->click();
    expectStanding();
    EXPECT_EQ(records("operate", 1), QStringList{QStringLiteral("信号复检1次NG")});
    EXPECT_EQ(records("run", 2).value(1), lanStr(151).arg(2).chopped(1) + QStringLiteral("复检报警"));

    setHot(1, 1, false);
    QTest::qWait(1050);  // past the debounce
    editor->clickBtnReCheck();  // what the machine inputs press
    expectCleared();
    EXPECT_EQ(records("operate", 2).value(1), QStringLiteral("复检2次后通过"));
}

TEST_F(EditorAlarmTest, ReChecksWithinASecondRunOnce)
{
    start();
    raiseCavityAlarm();
    settleReCheck();
    QElapsedTimer since;
    bar->btnAlarmReCheck->click();
    since.start();
    QTest::qWait(500);
    const bool withinSecond = since.elapsed() <= 999;
    bar->btnAlarmReCheck->click();
    while (since.elapsed() < 1050)
        QTest::qWait(20);
    bar->btnAlarmReCheck->click();
    const QStringList texts = records("operate", 2);
    if (withinSecond)
        EXPECT_EQ(texts, (QStringList{QStringLiteral("信号复检1次NG"), QStringLiteral("信号复检2次NG")}));
    expectStanding();
}

// The bar's button and the editor's own do the same.
TEST_F(EditorAlarmTest, AddTemplatePassesTheCamera)
{
    for (const bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "alarm bar" : "editor");
        start();
        raiseCavityAlarm();
        editor->cmbCamera->setCurrentIndex(1);
        const QDir folder(QStringLiteral("./cammer22"));
        const int before = folder.entryList(QStringList{QStringLiteral("template*.bmp")}, QDir::Files).size();
        qntest::prompts().expectQuestion(true);
        (fromBar ? bar->btnAlarmAddTemp : editor->btnAddTemp)->click();
        EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(108));
        EXPECT_EQ(folder.entryList(QStringList{QStringLiteral("template*.bmp")}, QDir::Files).size(), before + 1);
        expectCleared();
        qntest::prompts().verifyAndReset();
        dropWindow();
    }
}

TEST_F(EditorAlarmTest, IgnorePointsMarkTheMeasuredNGAndLetItPass)
{
    start();
    addDefectRoi(1, 1);
    serveImage(1, SimCameraProtocol::kImageStuckPart);
    // The cycle measures the newest frame: let the part reach it first.
    const auto frames = window->cameraFrameCount[1];
    ASSERT_TRUE(qntest::waitFor([&] { return window->cameraFrameCount[1] >= frames + 3; }, 3000));
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->alarmState == 2; }, 5000)) << "the stuck part alarms";
    CammerWidget* v = window->cammerWidgets[1];
    editor->cmbCamera->setCurrentIndex(1);

    // A limit below the alarm area: the message and nothing marked.
    live.ignoreArea = 1;
    ASSERT_GT(v->roiValue[1][0], 1);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    bar->btnAlarmIgnore->click();
    EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(115).arg(1));
    EXPECT_EQ(std::count(v->ignoreMask[1].begin(), v->ignoreMask[1].end(), 255), 0);

    // Within the limit: exactly the NG pixels inside the NG boxes.
    live.ignoreArea = 1000000;
    std::vector<unsigned char> expected(size_t(v->pixelCount), 0);
    const auto& boxes = v->roiBoxes[1][0];
    ASSERT_GT(v->boxCount(1, 0), 0);
    for (int b = 1; b <= v->boxCount(1, 0); ++b)
        for (int y = boxes[b][1]; y <= boxes[b][3]; ++y)
            for (int x = boxes[b][0]; x <= boxes[b][2]; ++x) {
                const size_t at = size_t(y) * size_t(v->imageWidth) + size_t(x);
                if (v->monoBuffer[at])
                    expected[at] = 255;
            }
    ASSERT_GT(std::count(expected.begin(), expected.end(), 255), 0);
    qntest::prompts().expectQuestion(true);
    bar->btnAlarmIgnore->click();
    EXPECT_TRUE(v->ignoreMask[1] == expected);
    EXPECT_TRUE(QFile::exists(QStringLiteral("./cammer22/ignorepoint.bmp")));
    EXPECT_EQ(records("operate", 2), (QStringList{lanStr(114).arg(2), lanStr(114).arg(2)}));

    // The part is still there, but its pixels are ignored now.
    QTest::qWait(1050);
    bar->btnAlarmReCheck->click();
    expectCleared();
}

}  // namespace
