// The detection cycle while a box is open, on the real window: the board
// simulator behind the real serial link, two simulated cameras with real
// recognition, the record database. A box an operator opens lets the mould
// cycle on (outputs as the board sees them); a box of an alarm action holds
// the other alarm actions; a box a cycle event opens keeps the other events
// out, in order, the output-only ones apart.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "alarmstate.h"
#include "boardwindowtest.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "cycleboxhold.h"
#include "fakeaccountguard.h"
#include "fakeroieditor.h"
#include "globals.h"
#include "logcapture.h"
#include "simcameraprotocol.h"

namespace {

using namespace wintest;

constexpr int kRowStoppedByHand = 141;  // "手动设置停止检测"

// A question box that stays up while `meanwhile` runs in its own loop, then
// gives `answer`; every box it was shown is kept.
class OperatorAtTheBox : public PromptHook
{
public:
    OperatorAtTheBox(int answer, std::function<void()> meanwhile)
        : _answer(answer)
        , _meanwhile(std::move(meanwhile))
    {
        PromptHook::install(this);
    }
    ~OperatorAtTheBox() override { PromptHook::install(&qntest::prompts()); }

    PromptAnswer prompt(const PromptRequest& request) override
    {
        shown << request.text;
        if (request.kind == PromptKind::Question && _meanwhile)
            _meanwhile();
        return PromptAnswer{request.kind == PromptKind::Question ? _answer : 1};
    }

    QStringList shown;

private:
    int _answer;
    std::function<void()> _meanwhile;
};

class BoxTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
        useCameras(QJsonArray{simCamera(serial(0)), simCamera(serial(1))}, 1, {serial(0), serial(1)});
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
    }

    static QString serial(int i) { return QStringLiteral("SIMBOX%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    void start()
    {
        live.CheckParamRange();
        ASSERT_NE(startWithBoard(), nullptr);
        ASSERT_EQ(numCamera, 2);
        waitAtRest(0);
    }

    // Camera 2 stops answering; it comes back after `failures` restarts.
    void loseCamera(int failures)
    {
        CammerWidget* lost = window->cammerWidgets[1];
        lost->pCamera->SetParams(failures, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetRestartFailures));
        lost->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetLoseNow));
    }

    QStringList operateRecords() { return rows("SELECT remarks FROM RECORD WHERE recordtype = 'operate';"); }

    qntest::FakeAccountGuard accounts;
};

// ---- Boxes an operator opens ----

// The mould goes on cycling while a setter types a password or an operator
// reads a question: the cuts of a lost camera and of an NG come at once, and
// what the box was opened for is looked at again afterwards.
struct OperatorBoxRow
{
    const char* name;
    std::function<void()> arrange;
    // Opens the box; `inside` runs while it is open.
    std::function<void(std::function<void()> inside)> open;
    // What happens at the machine while the box is open.
    std::function<void()> meanwhile;
    // Outputs 0-3 the board must show while the box is still open.
    int wordDuring;
    int alarmDuring;
    // The NG alarm stands once the box is gone.
    bool alarmAfter;
    // The camera lost in the box: past the box the clamp stays cut until
    // it answers again.
    bool clampCutWhileAway = false;
};

TEST_F(BoxTest, OperatorBoxesLetTheMouldCycleAndCutAtOnce)
{
    const auto stopButton = [this](std::function<void()> inside) {
        OperatorAtTheBox box(0, inside);  // "no": detection is not stopped
        window->SlotStartStop();
    };
    const auto loginHook = [this](OperateAction action, bool granted, std::function<void()> inside) {
        accounts.setLoginResult(granted);
        accounts.setOnLogin([action, inside](OperateAction asked) {
            if (asked == action)
                inside();
        });
    };
    const OperatorBoxRow rows[] = {
        {"an NG inside the stop question",
         [this] { addFailingRoi(1, 1); },
         stopButton,
         [this] { pulse(0); },
         kClamp | kAlarm, kAlarmNG, true},
        {"a camera lost inside the stop login",
         [this] { live.isPswUsed = 1; },
         [this, loginHook](std::function<void()> inside) {
             loginHook(stopDetect, false, inside);
             window->SlotStartStop();
         },
         [this] { loseCamera(1); },
         kClamp, 0, false, true},
        // A box the cycle's own evaluation opened: every other event of the
        // cycle waits, the lost camera's cut does not.
        {"a camera lost inside the login after resampling",
         [this] {
             live.isPswUsed = 1;
             // "成品模腔OK和NG时各输出脉冲": nothing cuts the clamp but the lost camera.
             live.isNG1OK2 = 1;
             for (int c = 0; c < 2; ++c)
                 for (int d = 0; d < 2; ++d)
                     window->cammerWidgets[c]->channel().reTrainPending[d] = true;
             wintest::setState(window->cycle).detectKind = 1;
         },
         [this, loginHook](std::function<void()> inside) {
             loginHook(adjustArea, false, inside);
             const int before = accounts.loginActions().size();
             pulse(0);
             ASSERT_TRUE(qntest::waitFor([&] { return accounts.loginActions().size() > before; }));
         },
         [this] { loseCamera(1); },
         kClamp, 0, false, true},
        // An NG alarm raised while the login is open has the editor for
        // itself: the login's area adjustment does not take it over.
        {"an NG inside the adjust-area login",
         [this] {
             live.isPswUsed = 1;
             addFailingRoi(1, 1);
         },
         [this, loginHook](std::function<void()> inside) {
             loginHook(adjustArea, true, inside);
             window->SlotAdjustArea();
         },
         [this] { pulse(0); },
         kClamp | kAlarm, kAlarmNG, true},
    };
    for (const OperatorBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        dropWindow();
        live = WizardPara();
        setMode(0);
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
        accounts.setOnLogin(nullptr);
        start();
        if (HasFatalFailure())
            return;
        qntest::FakeRoiEditor editor;
        row.arrange();

        // Every word the station publishes, and whether the camera answered then.
        const CammerWidget* second = window->cammerWidgets[1];
        std::vector<std::pair<int, bool>> published;
        QObject watcher;
        QObject::connect(gpControlIO, &ControlPort::sigOutputChange, &watcher,
                         [&](int word) { published.emplace_back(word, second->cameraConnected); });
        size_t publishedAtClose = 0;
        IoBoardSim::Clock::time_point closedAt;

        bool inside = false;
        bool wordSeen = false;
        int alarmDuring = -1;
        row.open([&] {
            inside = true;
            row.meanwhile();
            // The box stays up until the board shows the cut, or 5 s.
            wordSeen = qntest::boxLoop(
                [&] {
                    return (board.outputWord() & kMachineOutputs) == row.wordDuring
                           && window->cycle->state().alarmState == row.alarmDuring;
                },
                5000);
            alarmDuring = window->cycle->state().alarmState;
            publishedAtClose = published.size();
            closedAt = IoBoardSim::Clock::now();
        });
        ASSERT_TRUE(inside) << "the box opened";
        if (row.clampCutWhileAway) {
            ASSERT_TRUE(qntest::waitFor([&] { return second->cameraConnected; }, 10000)) << "the camera came back";
            const auto backAt = IoBoardSim::Clock::now();
            for (size_t i = publishedAtClose; i < published.size(); ++i) {
                if (!published[i].second) {
                    EXPECT_TRUE(published[i].first & kClamp) << "published " << published[i].first << " without the camera";
                }
            }
            const auto freedAt = boardSawAt(kClamp, 0, closedAt);
            EXPECT_TRUE(!freedAt || *freedAt >= backAt) << "the board let the mould close without the camera";
        }
        EXPECT_TRUE(wordSeen) << "board " << board.outputWord() << " while the box was open";
        EXPECT_EQ(alarmDuring, row.alarmDuring);
        EXPECT_EQ(window->cycle->state().alarmState == kAlarmNG, row.alarmAfter) << window->cycle->state().alarmState;
        EXPECT_EQ(editor.calls().count(QStringLiteral("Reset(0)")), row.alarmAfter ? 1 : 0)
            << editor.calls().join(", ").toStdString();
        EXPECT_FALSE(operateRecords().contains(lanStr(kRowStoppedByHand)));
    }
}

// A confirmed stop forgets the detection whose delay ran while the question
// was open: nothing measures or alarms after it, the board rests at the
// stopped levels.
TEST_F(BoxTest, StopConfirmedWhileADelayRunsLeavesNothingToMeasure)
{
    live.trigInDelay[1] = 30;  // tenths: outlasts the box also where the build runs slowly
    start();
    addFailingRoi(1, 1);
    pulse(0);
    ASSERT_TRUE(waitDetectRows(2)) << "the product detection ran at once";
    ASSERT_TRUE(window->cycle->delayRunning(1)) << "the cavity waits for its delay";

    const auto ticksLeft = [&] { return int(window->cycle->state().detectDelayLeft[1] * 10.0f + 0.5f); };
    int ticksLeftBeforeBox = -1;
    int ticksLeftAfterBox = -1;
    {
        OperatorAtTheBox box(1, [&] {
            ticksLeftBeforeBox = ticksLeft();
            qntest::holdBox(1000);
            ticksLeftAfterBox = ticksLeft();
        });
        window->SlotStartStop();
    }
    ASSERT_GT(ticksLeftAfterBox, 0) << "the delay ended inside the box";
    EXPECT_LE(ticksLeftAfterBox, ticksLeftBeforeBox - 5) << "the delay went on while the question was open";
    EXPECT_EQ(window->cycle->state().runState, DetectionCycle::kRunStateStopped);
    ASSERT_TRUE(qntest::waitFor([&] { return operateRecords().contains(lanStr(kRowStoppedByHand)); }));
    // Well past the cavity's delay.
    QTest::qWait(3500);
    EXPECT_NE(window->cycle->state().alarmState, kAlarmNG);
    EXPECT_EQ(detectRows().size(), 2) << "a detection measured after the stop";
    EXPECT_TRUE(boardShows(kMachineOutputs, 0, 0)) << "board " << board.outputWord();
    EXPECT_TRUE(runRecords().isEmpty());
}

// An edge whose debounce ends inside a box that a pass opened belongs to the
// next pass: the pass clears only the flags it took.
TEST_F(BoxTest, EdgeDebouncedInsideABoxOfAPassRunsItsDetectionAfterTheBox)
{
    live.minInTime = 2;  // tenths: every edge is debounced
    live.safedoorDelay = 0;
    start();
    qntest::FakeRoiEditor editor;
    addFailingRoi(1, 1);
    pulse(0, 400);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == kAlarmNG; }))
        << "the cavity NG raised the alarm";
    ASSERT_TRUE(waitDetectRows(4));
    const int rowsAtAlarm = detectRows().size();
    setHot(1, 1, false);

    // The safety door presses the re-check from inside its pass, and the
    // re-check opens a box. The mould-open end closes and opens again in
    // it, its debounce as the pass that saw the edge left it.
    bool boxed = false;
    bool flagSetInBox = false;
    bool releasedInBox = false;
    editor.setCallObserver([&](const QString& call) {
        if (call != QLatin1String("clickBtnReCheck") || boxed)
            return;
        boxed = true;
        setInput(0, true);
        qntest::boxLoop([&] { return gpControlIO->IOState(0, 0) != 0; }, 5000);
        window->cycle->state().inputDebounceTimers[0]->start(50);
        flagSetInBox = qntest::boxLoop([&] { return window->cycle->state().inputTriggered[0]; }, 5000);
        setInput(0, false);
        releasedInBox = qntest::boxLoop([&] { return gpControlIO->IOState(0, 0) == 0; }, 5000);
        // The re-check's own step: every camera passes, the alarm ends.
        window->cycle->post(CycleEvent::SkipDetection);
    });
    pulse(1, 400);
    ASSERT_TRUE(qntest::waitFor([&] { return boxed; })) << "the door pressed no re-check";
    editor.setCallObserver(nullptr);
    ASSERT_TRUE(flagSetInBox) << "the debounce did not end inside the box";
    ASSERT_TRUE(releasedInBox);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != kAlarmNG; }));
    EXPECT_TRUE(waitDetectRows(rowsAtAlarm + 4)) << "the edge of input 1 ran no cycle: " << detectRows().size();
    QTest::qWait(300);
    EXPECT_EQ(detectRows().mid(rowsAtAlarm), detection(1, QStringLiteral("tt")) + detection(2, QStringLiteral("tt")));
}

// Granted with a right, the stop question counts only while that login
// lasts: a yes given after the automatic logout stops nothing.
TEST_F(BoxTest, StopQuestionAnsweredAfterTheLogoutStopsNothing)
{
    live.isPswUsed = 1;
    start();
    accounts.setLoginResult(true);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().whileShown([this] { accounts.changeAccount(QString(), 0); });
    window->SlotStartStop();
    EXPECT_EQ(accounts.loginActions(), QList<int>{stopDetect});
    EXPECT_EQ(window->cycle->state().runState, DetectionCycle::kRunStateDetecting);
    QTest::qWait(300);
    EXPECT_FALSE(operateRecords().contains(lanStr(kRowStoppedByHand)));
}

// ---- The guard ----

struct Post
{
    CycleEvent event;
    int index;
    bool operator==(const Post& other) const { return event == other.event && index == other.index; }
};

std::vector<std::pair<CycleEvent, int>> gRan;

void noteEvent(CycleEvent event, int index)
{
    gRan.emplace_back(event, index);
}

std::string describe(const std::vector<Post>& posts)
{
    std::string out;
    for (const Post& p : posts)
        out += std::to_string(int(p.event)) + ":" + std::to_string(p.index) + " ";
    return out;
}

enum class Box { Operator, AlarmAction, CycleEvent };

struct GuardRow
{
    const char* name;
    Box box;
    std::vector<Post> inside;     // posted from the box's own loop
    std::vector<Post> own;        // posted by what holds the box, after its loop
    std::vector<Post> after;      // posted once the box is gone, before anything drained
    std::vector<Post> ranInside;  // run while the box was open, its own steps included
    std::vector<Post> ranAfter;   // run afterwards, in this order
    QStringList logged;           // parts of cycle log lines
};

std::vector<Post> repeated(Post post, int times)
{
    return std::vector<Post>(size_t(times), post);
}

std::vector<Post> operator+(std::vector<Post> a, const std::vector<Post>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What runs, what waits and in which order, what is dropped and logged: box
// kind by posts. The events chosen change nothing the next row depends on.
TEST_F(BoxTest, GuardKeepsOrderDedupeAndTheCap)
{
    const Post skipTo1{CycleEvent::SkipTo, 1};
    const Post skipTo0{CycleEvent::SkipTo, 0};
    const Post side0{CycleEvent::MouldSide, 0};
    const Post shown7{CycleEvent::ResultShown, 7};
    const Post pulseEnd{CycleEvent::NGPulseEnd, -1};
    const Post lost{CycleEvent::CameraLost, -1};
    const Post tick5{CycleEvent::DelayTick, 5};
    const Post pass{CycleEvent::Pass, -1};
    const Post judge{CycleEvent::Judge, -1};
    const Post skip{CycleEvent::SkipDetection, -1};
    const Post clear{CycleEvent::ClearNG, -1};
    const Post stop{CycleEvent::Stop, -1};
    const int cap = DetectionCycle::kMaxWaiting;
    const GuardRow rows[] = {
        {"an operator's box holds nothing", Box::Operator,
         {skipTo1, pulseEnd, judge}, {}, {},
         {skipTo1, pulseEnd, judge}, {}, {}},
        {"an alarm action's box holds the other alarm actions only", Box::AlarmAction,
         {judge, skipTo1, skip, shown7}, {}, {},
         {skipTo1, shown7}, {judge}, {"SkipDetection -1 dropped: the NG alarm it was posted for"}},
        {"an alarm action's own steps run at once and void what waited", Box::AlarmAction,
         {clear}, {judge}, {},
         {judge}, {}, {"ClearNG -1 dropped: the NG alarm it was posted for"}},
        {"a cycle event's box keeps all but the outputs out, each tick once", Box::CycleEvent,
         {skipTo1, pulseEnd, tick5, lost, tick5, shown7}, {}, {},
         {pulseEnd, lost}, {skipTo1, tick5, shown7}, {}},
        {"nothing jumps what waits", Box::CycleEvent,
         {skipTo1, side0}, {}, {skipTo0},
         {}, {skipTo1, side0, skipTo0}, {}},
        {"a stop drops the waiting detections", Box::CycleEvent,
         {stop, tick5, clear, skip, skipTo1}, {}, {},
         {}, {stop, skipTo1},
         {"DelayTick 5 dropped: detection stopped", "ClearNG -1 dropped: detection stopped",
          "SkipDetection -1 dropped: detection stopped"}},
        {"the cap refuses passes and ticks only, by name", Box::CycleEvent,
         repeated(skipTo1, cap) + std::vector<Post>{pass, tick5, stop}, {}, {},
         {}, repeated(skipTo1, cap) + std::vector<Post>{stop},
         {QStringLiteral("Pass -1 dropped: %1 events wait").arg(cap),
          QStringLiteral("DelayTick 5 dropped: %1 events wait").arg(cap),
          QStringLiteral("Stop -1 kept although %1 events wait").arg(cap)}},
    };

    start();
    qntest::FakeRoiEditor editor;
    DetectionCycle* cycle = window->cycle;
    DetectionCycle::eventProbe = &noteEvent;
    for (const GuardRow& row : rows) {
        SCOPED_TRACE(row.name);
        // As an NG alarm: the alarm actions have one to act on; the passes
        // and ticks the machine brings are kept out of the rows.
        QTest::qWait(50);
        cycle->state().runTimer->stop();
        window->showTimer->stop();
        wintest::setState(cycle).alarmState = kAlarmNG;
        wintest::setState(cycle).runState = DetectionCycle::kRunStateStopped;
        wintest::setState(cycle).detectDelayLeft[5] = 50.0f;
        std::vector<Post> vocabulary = row.inside + row.own + row.after;
        const auto ranSince = [&](size_t from) {
            std::vector<Post> out;
            for (size_t i = from; i < gRan.size(); ++i) {
                const Post p{gRan[i].first, gRan[i].second};
                if (std::find(vocabulary.begin(), vocabulary.end(), p) != vocabulary.end())
                    out.push_back(p);
            }
            return out;
        };
        qntest::LogCapture log;
        gRan.clear();

        std::vector<Post> ranInside;
        const auto openBox = [&] {
            bool posted = false;
            QElapsedTimer open;
            QTimer::singleShot(0, [&] {
                for (const Post& p : row.inside)
                    cycle->post(p.event, p.index);
                posted = true;
                open.start();
            });
            qntest::boxLoop([&] { return posted && open.elapsed() >= 50; }, 5000);
            for (const Post& p : row.own)
                cycle->post(p.event, p.index);
            ranInside = ranSince(0);
        };
        if (row.box == Box::CycleEvent) {
            // The machine's re-check opens a box inside the cycle's event.
            editor.setCallObserver([&](const QString& call) {
                if (call == QLatin1String("clickBtnReCheck"))
                    openBox();
            });
            cycle->post(CycleEvent::PressReCheck);
            editor.setCallObserver(nullptr);
        } else {
            const CycleBoxHold hold(*cycle, row.box == Box::Operator ? CycleBoxHold::Kind::Operator
                                                                     : CycleBoxHold::Kind::AlarmAction);
            openBox();
        }
        const size_t closedAt = gRan.size();
        for (const Post& p : row.after)
            cycle->post(p.event, p.index);
        ASSERT_TRUE(qntest::waitFor([&] { return cycle->eventsWaiting() == 0; }, 5000));
        QTest::qWait(20);

        EXPECT_EQ(ranInside, row.ranInside) << describe(ranInside);
        const std::vector<Post> ranAfter = ranSince(closedAt);
        EXPECT_EQ(ranAfter, row.ranAfter) << describe(ranAfter);
        for (const QString& part : row.logged)
            EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.dump();
        cycle->post(CycleEvent::Start);
    }
    DetectionCycle::eventProbe = nullptr;
}

}  // namespace
