// Start, stop and reset of detection and the ends of the output pulses, on
// the real window with the board simulator behind the real serial link:
// outputs are checked as the board receives them.

#include <functional>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "cameramanager.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "ioboardsim.h"
#include "logcapture.h"
#include "mainio.h"
#include "stationsettings.h"
#include "boardwindowtest.h"

// Stand-in for the settings screen, handed to the window as start-up hands it
// the real one.
class WizardParaWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

namespace {

using wintest::simCamera;

// Row numbers handed to lanStr; the caption, the stop question and the operate records are
// compared with the text of these rows, so each check expects whatever text sits at its row.
constexpr int kRowStopped = 136;    // "开始检测"
constexpr int kRowDetecting = 127;  // "停止检测"
constexpr int kRowAskStop = 140;
constexpr int kRowStoppedByHand = 141;
constexpr int kRowStartedByHand = 142;
// Bit index into the global led mask that lampOn reads; the operator tests switch it on before the
// toggle and expect a stop to clear it and a start to set it again.
constexpr int kLampDetecting = 4;
// Each pulse timer is started with this length; quiet rows wait twice this long, and published
// rows expect at least 90 % of it, 270 ms for 300.
constexpr int kPulseMs = 300;
// Written to register 0 before a toggle, so a check that still finds it there proves the stop or
// start never wrote register 0.
constexpr int kUntouched = 7;  // a register value the station never writes here

using Outputs = QVector<int>;  // output indexes that are on

// Adds helpers on top of BoardWindowTest that turn a set of active outputs into the 8-bit word the
// simulated board must see, taking the polarities in live.trigOut into account, and wait for the
// serial link to deliver it.
class StationControlTest : public wintest::BoardWindowTest
{
protected:
    // A window over `cameras` simulated cameras in the mode set before, its
    // board thread talking to the simulator.
    ZoReDavoro* start(int cameras = 1)
    {
        // Builds one simulated camera per index, with serials SIMCTL001, SIMCTL002 and so on,
        // since arg pads i + 1 to three decimal digits with zeros.
        QJsonArray list;
        QStringList saved;
        for (int i = 0; i < cameras; ++i) {
            const QString sn = QStringLiteral("SIMCTL%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            list.append(simCamera(sn));
            saved << sn;
        }
        // The saved serials match the simulated ones, so every camera in the list is the one the
        // window opens.
        useCameras(list, 1, saved);
        // Returns the built window, or null when the build fails, which every caller checks with
        // ASSERT_NE.
        return startWithBoard();
    }

    // The word the board receives for these outputs on, by the polarities.
    int word(const Outputs& on) const
    {
        // Bit i is set when the wanted state of output i differs from its polarity: a normal
        // output is 1 when on, an inverted one is 1 when off. For example, on = {0} with
        // trigOut[2] = 1 and the rest 0 gives bits 0 and 2, that is 0x5.
        int w = 0;
        for (int i = 0; i < 8; ++i)
            if (on.contains(i) != (live.trigOut[i] != 0))
                w |= 1 << i;
        return w;
    }
    // Only the low eight bits, the eight outputs, take part in any comparison.
    int boardWord() const { return board.outputWord() & 0xFF; }
    bool boardHas(const Outputs& on, int timeoutMs = 5000)
    {
        // The expected word is computed once, then the board is polled until it matches; the
        // result is false if the timeout passes first.
        const int expected = word(on);
        return qntest::waitFor([&] { return boardWord() == expected; }, timeoutMs);
    }
    // Publishes exactly these outputs and waits until the board has them.
    void publish(const Outputs& on)
    {
        // Resetting first makes the set exact: outputs from an earlier publish are switched off,
        // and nothing reaches the board until IOFlashOut.
        gpControlIO->IOResetAllOut();
        for (int i : on)
            gpControlIO->IOSetOut(i, 1);
        gpControlIO->IOFlashOut();
        // An ASSERT inside a void helper returns only from this helper, so a caller goes on
        // running after a failed publish; the failure is still recorded.
        ASSERT_TRUE(boardHas(on)) << "board word " << boardWord();
    }
    // Lowercase hex without a prefix, used only in failure messages.
    QString hex(int w) const { return QString::number(w, 16); }

    // Reads one bit of the global led mask set through LEDOnOff.
    static bool lampOn(int lamp) { return (led >> lamp) & 1; }

    // Records the calls made to the hub; the operator tests count "clearCycleCache" calls before
    // and after a toggle.
    qntest::FakeNetworkHub hub;
};

// ---- Start of detection ----

struct StartRow
{
    const char* name;
    // Passed to setMode before the options are applied.
    int mode;
    // Edits the live settings before CheckParamRange and before the window is built.
    std::function<void(WizardPara&)> options;
    // The board must show exactly these outputs active, both after the build and after the restart
    // from the dirty state.
    Outputs on;  // after the start
    // Expected curDetect after the restart; for mode 3 the row's value is ignored and the old 5 is
    // expected instead.
    int curDetect;
};

TEST_F(StationControlTest, StartDetectPutsOutputsAndCycleInTheirStartState)
{
    // Builds an options function: sets detectNum, fills CurOutDetectNo and CutOutputMode from
    // index 0 with the given lists, and maps CurDetectTrigin[k] to k for all eight entries. The
    // vectors are captured by value, so the returned function outlives this call.
    const auto mode3 = [](int detections, std::vector<int> rows, std::vector<int> cuts) {
        return [=](WizardPara& p) {
            p.detectNum = detections;
            int i = 0;
            for (int r : rows)
                p.CurOutDetectNo[i++] = r;
            i = 0;
            for (int c : cuts)
                p.CutOutputMode[i++] = c;
            for (int k = 0; k < 8; ++k)
                p.CurDetectTrigin[k] = k;
        };
    };
    // Mode 3 outputs: detection x drives OutputNo[x] - 1, the last one
    // OutputNo[7] - 1 (0, the clamp).
    const StartRow rows[] = {
        {"no options: every output inactive", 0, [](WizardPara&) {}, {}, 0},
        {"isCloseCut cuts the ejector", 0, [](WizardPara& p) { p.isCloseCut = 1; }, {1}, 0},
        {"isClosePulse with pulse1 cuts the clamp", 0,
         [](WizardPara& p) {
             p.isClosePulse = 1;
             p.pulse1 = 10;
         },
         {0}, 0},
        {"isClosePulse without pulse1 cuts nothing", 0, [](WizardPara& p) { p.isClosePulse = 1; }, {}, 0},
        {"isThimblePulse with pulse0 cuts the ejector", 0,
         [](WizardPara& p) {
             p.isThimblePulse = 1;
             p.pulse0 = 5;
         },
         {1}, 0},
        {"inverted alarm output rests at 1", 0, [](WizardPara& p) { p.trigOut[2] = 1; }, {}, 0},
        {"no product detection: the cycle begins with the cavity", 0, [](WizardPara& p) { p.isUse0 = 0; }, {}, 1},
        {"turntable, right pair: the right product first", 2, [](WizardPara& p) { p.isLeftR = 1; }, {}, 2},
        {"mode 3, rows {0,0,1}, row 0 cuts itself: detections 0 and 1", 3, mode3(3, {0, 0, 1}, {3, 2}),
         {OutputNo[0] - 1, OutputNo[1] - 1}, 0},
        {"mode 3, rows {0,-1,1}, row 0 cuts all: detections 0 and 2", 3, mode3(3, {0, -1, 1}, {4, 2}),
         {OutputNo[0] - 1, OutputNo[7] - 1}, 0},
        {"mode 3, no cut mode: nothing", 3, mode3(3, {0, 0, 1}, {2, 2}), {}, 0},
    };
    // Each row builds its own window and drops it at the end, resetting live and bak there, so no
    // row's options carry into the next.
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(row.mode);
        row.options(live);
        // Runs on the edited settings before the window is built, so the window starts from the
        // settings as they stand after it.
        live.CheckParamRange();
        // Detection starts as the window is built, so the first board check needs no Start event.
        ASSERT_NE(start(), nullptr);
        // The window starts detection as it is built.
        EXPECT_TRUE(boardHas(row.on)) << "board " << hex(boardWord()).toStdString() << ", expected "
                                        << hex(word(row.on)).toStdString();

        // Again from a dirty state: an alarm, every output on, re-checks left.
        publish({0, 1, 2, 3, 4, 5, 6, 7});
        // The values are chosen so that a Start which skipped any of these resets would leave a
        // number the checks can see.
        wintest::setState(window->cycle).alarmState = 2;
        wintest::setState(window->cycle).runState = ZoReDavoro::kRunStateStopped;
        wintest::setState(window->cycle).isReCheck = 1;
        for (int& left : wintest::setState(window->cycle).reCheckLeft)
            left = 2;
        wintest::setState(window->cycle).input2EdgeCount = 3;
        wintest::setState(window->cycle).curDetect = 5;
        // Cleared so the caption check below proves Start wrote it again.
        window->startStopCaption.clear();
        // The state checks after this line read without waiting, so they rely on Start being
        // handled before post returns; only the board check waits.
        window->cycle->post(CycleEvent::Start);
        EXPECT_TRUE(boardHas(row.on)) << "board " << hex(boardWord()).toStdString();
        EXPECT_EQ(window->cycle->state().alarmState, 0);
        EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        EXPECT_EQ(window->cycle->state().isReCheck, 0);
        for (int left : window->cycle->state().reCheckLeft)
            EXPECT_EQ(left, 0);
        EXPECT_EQ(window->cycle->state().input2EdgeCount, 0);
        // A mode-3 Start leaves curDetect as it was, so the dirty 5 must survive; other modes set
        // it by the options, as in the row's column.
        if (row.mode != 3)
            EXPECT_EQ(window->cycle->state().curDetect, row.curDetect);
        else
            EXPECT_EQ(window->cycle->state().curDetect, 5) << "mode 3 keeps its detection";
        EXPECT_EQ(window->startStopCaption, lanStr(kRowDetecting));
        // Dropped here so the next row builds its window from its own settings.
        dropWindow();
        live = WizardPara();
        bak = WizardPara();
    }
}

TEST_F(StationControlTest, ResetRunMarksEveryResultGood)
{
    ASSERT_NE(start(2), nullptr);
    for (int c = 0; c < 2; ++c) {
        // Each camera's results are made bad, at the first and at index 99 of every detection's
        // ROI arrays, so the check below proves the whole range is reset.
        CammerWidget* v = window->cammerWidgets[c];
        v->channel().allOK = false;
        v->channel().detectOK = false;
        v->channel().resultValid = false;
        for (int d = 0; d < gDNum; ++d) {
            v->channel().roiOK[d][0] = false;
            v->channel().roiOK[d][99] = false;
            v->channel().roiValue[d][0] = 17;
            v->channel().roiValue[d][99] = -3;
        }
    }
    // A pending delay on every detection, which the skip must clear to 0.
    for (int d = 0; d < gDNum; ++d)
        wintest::setState(window->cycle).detectDelayLeft[d] = 1.5f;

    // Every camera passes: the results are reset to good.
    window->cycle->post(CycleEvent::SkipDetection);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const CammerWidget* v = window->cammerWidgets[c];
        EXPECT_TRUE(v->channel().allOK);
        EXPECT_TRUE(v->channel().detectOK);
        EXPECT_TRUE(v->channel().resultValid);
        for (int d = 0; d < gDNum; ++d) {
            EXPECT_TRUE(v->channel().roiOK[d][0] && v->channel().roiOK[d][99]) << "detection " << d;
            EXPECT_EQ(v->channel().roiValue[d][0], 0);
            EXPECT_EQ(v->channel().roiValue[d][99], 0);
        }
    }
    for (int d = 0; d < gDNum; ++d)
        EXPECT_EQ(window->cycle->state().detectDelayLeft[d], 0.0f);
}

TEST_F(StationControlTest, PublishedOutputsAreMirroredInRegisters10To17)
{
    ASSERT_NE(start(), nullptr);
    // With every polarity normal the board word is simply the bit mask of the active outputs, so
    // {0, 2} gives 0x5.
    for (int i = 0; i < 8; ++i)
        live.trigOut[i] = 0;
    publish({0, 2});
    ASSERT_EQ(boardWord(), 0x5);
    const int expected[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    // Registers 10 to 17 hold one 0 or 1 per output, in output order.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(registers.status(10 + n), expected[n]) << "register " << 10 + n;
    // publish resets all outputs first, so outputs 0 and 2 must read 0 again and only register 17
    // reads 1.
    publish({7});
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(registers.status(10 + n), n == 7 ? 1 : 0) << "register " << 10 + n;
}

// ---- Ends of the output pulses ----

struct PulseRow
{
    const char* name;
    // Rows are grouped by mode, since a window is built anew only when the mode changes.
    int mode;
    std::function<void(WizardPara&)> options;
    // Forced into the cycle state before the timer runs, so the handler sees detection running or
    // stopped as the row needs.
    int runState;
    // Member pointer choosing which timer of the cycle state the row starts.
    QTimer* DetectionCycleState::*timer;
    // Published and confirmed at the board before the timer starts.
    Outputs before;
    Outputs after;  // == before: the handler changes nothing
    bool delayedMark = false;     // mode 3: an output waits for its re-cut
    bool publishesAnyway = false;  // publishes even when nothing changes
};

TEST_F(StationControlTest, PulseTimersEndOnceAfterTheirTimeAtTheBoard)
{
    const int detecting = ZoReDavoro::kRunStateDetecting;
    const int stopped = ZoReDavoro::kRunStateStopped;
    const auto none = [](WizardPara&) {};
    const PulseRow rows[] = {
        {"NG pulse: ejector and NG outputs off", 0, none, detecting, &DetectionCycleState::outNGTimer,
         {0, 1, 2, 4, 5, 6, 7}, {0, 2}},
        {"NG pulse with isNG0NoCut: the ejector stays cut", 0, [](WizardPara& p) { p.isNG0NoCut = 1; }, detecting,
         &DetectionCycleState::outNGTimer, {1, 2, 4, 6}, {1, 2}},
        {"clamp pulse with isNG1OK2: clamp, ejector and alarm off", 0, [](WizardPara& p) { p.isNG1OK2 = 1; },
         detecting, &DetectionCycleState::notAllowCloseTimer, {0, 1, 2, 3}, {3}},
        {"clamp pulse with isNG1Pulse: clamp and alarm off", 0, [](WizardPara& p) { p.isNG1Pulse = 1; }, detecting,
         &DetectionCycleState::notAllowCloseTimer, {0, 1, 2}, {1}},
        {"clamp pulse while detecting: the clamp is cut again", 0, none, detecting,
         &DetectionCycleState::notAllowCloseTimer, {}, {0}},
        {"clamp pulse while stopped: the clamp stays free", 0, none, stopped, &DetectionCycleState::notAllowCloseTimer, {},
         {}},
        {"ejector pulse with isNG1OK2: clamp and ejector off", 0, [](WizardPara& p) { p.isNG1OK2 = 1; }, detecting,
         &DetectionCycleState::notAllowThimbleTimer, {0, 1, 2}, {2}},
        {"ejector pulse while detecting: the ejector is cut again", 0, none, detecting,
         &DetectionCycleState::notAllowThimbleTimer, {}, {1}},
        {"ejector pulse while stopped: the ejector stays free", 0, none, stopped,
         &DetectionCycleState::notAllowThimbleTimer, {}, {}, false, true},
        {"output reset: ejector and alarm off", 0, none, detecting, &DetectionCycleState::outputResetTimer, {0, 1, 2}, {0}},
        {"reserve output: output 4 off", 0, none, detecting, &DetectionCycleState::reserveOutputTimer, {0, 3}, {0}},
        {"delayed output 5 on", 0, none, detecting, &DetectionCycleState::delayOutput3Timer, {0}, {0, 4}},
        {"mode 3 re-cut outside mode 3: nothing", 0, none, detecting, &DetectionCycleState::sysFunc4OutputTimer, {}, {},
         true},
        {"mode 3 re-cut switches the remembered output on", 3, none, detecting, &DetectionCycleState::sysFunc4OutputTimer,
         {}, {5}, true},
        {"mode 3 re-cut without the delayed mark: nothing", 3, none, detecting, &DetectionCycleState::sysFunc4OutputTimer,
         {}, {}},
    };
    // Rows of one mode share a window, so each row must restore live at its end or its options
    // would reach the next row.
    int builtMode = -1;
    for (const PulseRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.mode != builtMode) {
            dropWindow();
            live = WizardPara();
            bak = WizardPara();
            setMode(row.mode, 1, 0, 3);
            ASSERT_NE(start(), nullptr);
            builtMode = row.mode;
        }
        // Copy of the settings restored at the end of the row, undoing row.options.
        const WizardPara defaults = live;
        row.options(live);
        wintest::setState(window->cycle).runState = row.runState;
        // The delayed mark and output 5 are set for every row; only the mode-3 re-cut rows read
        // them.
        wintest::setState(window->cycle).isDelayedOutput = row.delayedMark ? 1 : 0;
        wintest::setState(window->cycle).delayedOutputNo = 5;
        publish(row.before);

        // Without a pass of the cycle, a change the handler leaves pending
        // shows whether it published: output 6 waits unpublished.
        const bool quiet = row.before == row.after;
        // For a quiet row the board cannot show a change, so the test stops the cycle's pass timer
        // and leaves output 6 set but unflashed: if the handler publishes anyway, output 6 reaches
        // the board, and otherwise nothing moves.
        if (quiet) {
            QCoreApplication::processEvents();  // the pass the publication asked for
            window->cycle->state().runTimer->stop();
            gpControlIO->IOSetOut(6, 1);
        }
        // The timer is fetched from the window's cycle state after the row's setup, then started
        // with the pulse length.
        QTimer* timer = window->cycle->state().*row.timer;
        QElapsedTimer clock;
        clock.start();
        timer->start(kPulseMs);
        if (quiet) {
            // Quiet rows wait past twice the pulse length, so the handler has surely run before
            // the board is checked.
            ASSERT_TRUE(qntest::waitFor([&] { return clock.elapsed() > 2 * kPulseMs; }, 5000));
        } else {
            ASSERT_TRUE(boardHas(row.after)) << "board " << hex(boardWord()).toStdString() << ", expected "
                                               << hex(word(row.after)).toStdString();
            // Qt timers may fire up to 5 % early.
            EXPECT_GE(clock.elapsed(), kPulseMs * 9 / 10) << "the pulse ended early";
        }
        // Each handler must stop its own timer, or a repeating QTimer would end the pulse again
        // every 300 ms.
        EXPECT_FALSE(timer->isActive()) << "the handler stops its timer: one end per start";
        if (quiet) {
            // Only the waiting output 6 may have moved.
            const int waiting = word({6}) ^ word({});
            // A change within 300 ms means the handler published; only the ejector-stopped row
            // expects that.
            const bool published = qntest::waitFor([&] { return boardWord() != word(row.before); }, 300);
            EXPECT_EQ(published, row.publishesAnyway) << "board " << hex(boardWord()).toStdString();
            // Apart from output 6, the board must still hold the outputs published before, whether
            // or not the handler published.
            EXPECT_EQ(boardWord() & ~waiting, word(row.before) & ~waiting) << hex(boardWord()).toStdString();
            // Output 6 is switched off and published, and the pass timer restarted, so the next
            // row begins from a running cycle.
            gpControlIO->IOSetOut(6, 0);
            gpControlIO->IOFlashOut();
            window->cycle->state().runTimer->start(DetectionCycle::kPassMs);
        }
        // A mode-3 re-cut that used the delayed mark must clear it and set the remembered output
        // back to -1.
        if (row.timer == &DetectionCycleState::sysFunc4OutputTimer && row.mode == 3 && row.delayedMark) {
            EXPECT_EQ(window->cycle->state().isDelayedOutput, 0);
            EXPECT_EQ(window->cycle->state().delayedOutputNo, -1);
        }
        // Undoes row.options on the shared window's live settings.
        live = defaults;
    }
}

// ---- Start and stop by the operator ----

struct RightsRow
{
    const char* name;
    // Copied into live.isPswUsed before the toggle.
    int isPswUsed;
    int guard;     // 0 none installed, 1 grants, 2 refuses
    // When not -1, one answer is queued with the prompts, and exactly the stop question must be
    // shown.
    int question;  // -1 not asked, 0 declined, 1 confirmed
    bool stops;
    // The actions the guard must have been asked for; checked only when a guard is installed.
    QList<int> loginActions;
    // Whether a warning containing "0x802" must appear in the captured log.
    bool refusalLogged;
};

TEST_F(StationControlTest, StopAsksForTheRightAndAConfirmationStartAsksNothing)
{
    const RightsRow rows[] = {
        {"no accounts in use, confirmed: stops", 0, 0, 1, true, {}, false},
        {"no accounts in use, declined: keeps detecting", 0, 0, 0, false, {}, false},
        {"accounts in use, no account manager: refused and logged, nothing asked", 1, 0, -1, false, {}, true},
        {"accounts in use, right granted, confirmed: stops", 1, 1, 1, true, {stopDetect}, false},
        {"accounts in use, right granted, declined: keeps detecting", 1, 1, 0, false, {stopDetect}, false},
        {"accounts in use, right refused: nothing asked", 1, 2, -1, false, {stopDetect}, false},
        {"no accounts in use, manager installed: asked for no right", 0, 2, 1, true, {noneAction}, false},
    };
    // One window serves every row; a row that stops starts again at its end, so each row begins
    // while detecting, as the ASSERT below requires.
    ASSERT_NE(start(), nullptr);
    for (const RightsRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        live.isPswUsed = row.isPswUsed;
        // The guard lives only for this row and is destroyed at the end of the iteration, so the
        // next row starts with none unless it installs its own.
        std::unique_ptr<qntest::FakeAccountGuard> guard;
        if (row.guard != 0) {
            guard = std::make_unique<qntest::FakeAccountGuard>();
            guard->setLoginResult(row.guard == 1);
        }
        if (row.question >= 0)
            qntest::prompts().expectQuestion(row.question == 1);
        // Baselines for this row: register 0, the lamp, the record count and the clearCycleCache
        // count, so the checks see only what this toggle changed.
        registers.writeData(0, kUntouched);
        LEDOnOff(kLampDetecting, 1);
        const int recordsBefore = records->records().size();
        const int clearsBefore = hub.hubCalls().count(QStringLiteral("clearCycleCache"));

        // Captures the log from here to the end of the iteration, covering the stop and the
        // restart.
        qntest::LogCapture log;
        window->SlotStartStop();

        EXPECT_EQ(qntest::prompts().shownTexts(),
                  row.question >= 0 ? QStringList{lanStr(kRowAskStop)} : QStringList{});
        // Fails if a queued answer was never used, then clears the prompts for the next toggle.
        qntest::prompts().verifyAndReset();
        if (guard) {
            EXPECT_EQ(guard->loginActions(), row.loginActions);
        }
        EXPECT_EQ(log.has(QtWarningMsg, QStringLiteral("0x802")), row.refusalLogged) << log.dump();
        // The records added by this toggle alone, after the baseline.
        const QList<qntest::FakeRecordSink::Record> added = records->records().mid(recordsBefore);
        // A refused or declined stop must leave every effect undone: state, register, records,
        // lamp, cache and caption.
        if (!row.stops) {
            EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
            EXPECT_EQ(registers.status(0), kUntouched);
            EXPECT_TRUE(added.isEmpty());
            EXPECT_TRUE(lampOn(kLampDetecting));
            EXPECT_EQ(hub.hubCalls().count(QStringLiteral("clearCycleCache")), clearsBefore);
            EXPECT_EQ(window->startStopCaption, lanStr(kRowDetecting));
            continue;
        }
        // A stop writes 0 to register 0, adds one operate record, clears the lamp and makes one
        // clearCycleCache call.
        EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
        EXPECT_EQ(registers.status(0), 0);
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(added[0].text, lanStr(kRowStoppedByHand));
        EXPECT_EQ(added[0].type, QStringLiteral("operate"));
        EXPECT_FALSE(lampOn(kLampDetecting));
        EXPECT_EQ(hub.hubCalls().count(QStringLiteral("clearCycleCache")), clearsBefore + 1);
        EXPECT_EQ(window->startStopCaption, lanStr(kRowStopped));

        // Starting again needs neither right nor confirmation.
        wintest::setState(window->cycle).startCycleCount = 5;
        window->SlotStartStop();
        EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
        if (guard) {
            EXPECT_EQ(guard->loginActions(), row.loginActions) << "no right asked to start";
        }
        EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        EXPECT_EQ(window->cycle->state().startCycleCount, 0);
        EXPECT_EQ(registers.status(0), 1);
        // Two records since the baseline: the stop's and this start's.
        ASSERT_EQ(records->records().size(), recordsBefore + 2);
        EXPECT_EQ(records->records().last().text, lanStr(kRowStartedByHand));
        EXPECT_EQ(records->records().last().type, QStringLiteral("operate"));
        EXPECT_TRUE(lampOn(kLampDetecting));
        EXPECT_EQ(window->startStopCaption, lanStr(kRowDetecting));
    }
}

struct StopOutputsRow
{
    const char* name;
    int isCloseAllow;
    int isStopNoEjector;
    int isStopCutOutput4;
    // Copied into live.trigOut[3]. With it set, a cut output 4 puts 0 on the board: word({3}) is 0
    // for that row, and a start that frees output 4 puts bit 3, 0x8, back.
    int invertOutput4;
    Outputs stopped;
};

TEST_F(StationControlTest, StopPutsOutputsInStoppedLevelsAndForgetsTheCycle)
{
    const StopOutputsRow rows[] = {
        {"no options: every output inactive", 0, 0, 0, 0, {}},
        {"clamp and ejector kept cut", 1, 1, 0, 0, {0, 1}},
        {"and output 4 cut too", 1, 1, 1, 0, {0, 1, 3}},
        {"output 4 cut with inverted polarity", 0, 0, 1, 1, {3}},
    };
    // One window for all rows; each row sets every option it uses, including the polarity of
    // output 4, and ends detecting again.
    ASSERT_NE(start(2), nullptr);
    for (const StopOutputsRow& row : rows) {
        SCOPED_TRACE(row.name);
        live.isCloseAllow = row.isCloseAllow;
        live.isStopNoEjector = row.isStopNoEjector;
        live.isStopCutOutput4 = row.isStopCutOutput4;
        live.trigOut[3] = row.invertOutput4;
        // All outputs on first, so the stop must actively put every output into its stopped level.
        publish({0, 1, 2, 3, 4, 5, 6, 7});

        // A cycle in progress.
        for (int c = 0; c < 2; ++c) {
            // Detect state 2 is mirrored in registers 20 and 21, one per camera; the stop must put
            // both back to 1.
            window->cammerWidgets[c]->setDetectState(2);
            window->cammerWidgets[c]->channel().reTrainPending[1] = true;
            ASSERT_EQ(registers.status(20 + c), 2);
        }
        wintest::setState(window->cycle).inputTriggered[2] = true;
        wintest::setState(window->cycle).input8Triggered = true;
        // Left running for 5 s, far past the checks, so only the stop can make it inactive.
        window->cycle->state().inputDebounceTimers[3]->start(5000);
        wintest::setState(window->cycle).detectPendingCams[0] = 3;
        wintest::setState(window->cycle).detectPendingCams[1] = 2;
        // Shorter than the 300 ms wait below, so if the stop left it running, the delayed output 5
        // would reach the board within the wait.
        window->cycle->state().delayOutput3Timer->start(kPulseMs / 3);

        // Without a queued confirmation the stop question would go unanswered and the stop would
        // not happen.
        qntest::prompts().expectQuestion(true);
        window->SlotStartStop();
        ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
        EXPECT_TRUE(boardHas(row.stopped)) << "board " << hex(boardWord()).toStdString() << ", expected "
                                             << hex(word(row.stopped)).toStdString();
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(window->cammerWidgets[c]->detectState, 1);
            EXPECT_EQ(registers.status(20 + c), 1);
            EXPECT_FALSE(window->cammerWidgets[c]->channel().reTrainPending[1]);
        }
        EXPECT_FALSE(window->cycle->state().inputTriggered[2]);
        EXPECT_FALSE(window->cycle->state().input8Triggered);
        EXPECT_FALSE(window->cycle->state().inputDebounceTimers[3]->isActive());
        for (int pending : window->cycle->state().detectPendingCams)
            EXPECT_EQ(pending, 0);
        EXPECT_FALSE(window->cycle->state().delayOutput3Timer->isActive());
        // The delayed output 5 never comes after a stop.
        QElapsedTimer clock;
        clock.start();
        qntest::waitFor([&] { return clock.elapsed() > kPulseMs; }, 2000);
        EXPECT_EQ(boardWord(), word(row.stopped));

        // A start asks nothing, so no answer is queued; it must free every output, output 4
        // included.
        window->SlotStartStop();
        EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        EXPECT_TRUE(boardHas({})) << "a start frees output 4 again; board " << hex(boardWord()).toStdString();
    }
}

// What the cycle had still to come when the operator stopped: the levels of
// the stop hold at the board until Start, and a start measures nothing the
// stopped station was asked for.
struct StopHoldRow
{
    const char* name;
    // Passed to setMode; each row builds a fresh window in this mode.
    int mode;
    std::function<void(WizardPara&)> options;  // on the live and the working set
    int restWord;                              // outputs 0-3 once detection runs
    // Leaves a pulse, a reset or a re-cut running when the stop comes.
    std::function<void()> beforeStop;
    // When beforeStop is set, this timer must be running before the stop is made.
    QTimer* DetectionCycleState::*pending;
    // Runs after the stop levels are confirmed and the seen words cleared.
    std::function<void()> whileStopped;
    int stopLevels;  // outputs 0-3 the stop puts and holds
    // Text that must appear in the log captured from before the stop until after the Start.
    const char* logged;
    // Number of simulated cameras the row's window is built with.
    int cameras = 1;
    // Right before the Start; after it, with the detections it is to measure
    // (records of every camera).
    std::function<void()> beforeStart = nullptr;
    std::function<void()> afterStart = nullptr;
    // Detect records that afterStart must add, no more and no fewer.
    int measuredAfterStart = 0;
};

TEST_F(StationControlTest, StopLevelsHoldUntilStart)
{
    using wintest::kClamp;
    using wintest::kEjector;
    using wintest::kMachineOutputs;
    // Zeroes both trigInDelay entries; every row uses these options except the mode-3 row.
    const auto noDelays = [](WizardPara& p) {
        p.trigInDelay[0] = 0;
        p.trigInDelay[1] = 0;
    };
    // Every camera takes a picture, as the machine triggers it; back once
    // the passes have fetched them all.
    const auto everyCameraDelivers = [this] {
        std::vector<int> before;
        for (int c = 0; c < numCamera; ++c) {
            before.push_back(window->cycle->state().cameraFrameCount[c]);
            window->cammerWidgets[c]->pCamera->SoftWareTrig();
        }
        ASSERT_TRUE(qntest::waitFor([&] {
            for (int c = 0; c < numCamera; ++c)
                if (window->cycle->state().cameraFrameCount[c] == before[size_t(c)])
                    return false;
            return true;
        })) << "every camera delivers";
    };
    // The first four rows leave a pulse, a reset or a re-cut running at the stop; the others act
    // only while stopped or around the Start.
    const StopHoldRow rows[] = {
        {"isCloseAllow, cavity NG with isNG1Pulse: the clamp pulse's end", 0,
         [&](WizardPara& p) {
             noDelays(p);
             p.isCloseAllow = 1;
             p.isNG1Pulse = 1;
             p.pulse1 = 20;
         },
         0, [this] { addFailingRoi(0, 1); pulse(0); }, &DetectionCycleState::notAllowCloseTimer, nullptr, kClamp,
         "clamp pulse"},
        {"isStopNoEjector, product NG with isNG0Pulse: the NG pulse's end", 0,
         [&](WizardPara& p) {
             noDelays(p);
             p.isStopNoEjector = 1;
             p.isNG0Pulse = 1;
             p.pulse0 = 20;
         },
         0, [this] { addFailingRoi(0, 0); pulse(0); }, &DetectionCycleState::outNGTimer, nullptr, kEjector,
         "product NG pulse"},
        {"isStopNoEjector, good product with isOK0NotStop: the output reset", 0,
         [&](WizardPara& p) {
             noDelays(p);
             p.isStopNoEjector = 1;
             p.isOK0NotStop = 1;
             p.pulse0 = 20;
         },
         0, [this] { pulse(0); }, &DetectionCycleState::outputResetTimer, nullptr, kEjector, "output reset"},
        // Column 0 drives machine output 2 (the ejector's), the last column machine output 1.
        {"mode 3, cut with duration: the re-cut of a good detection's output", 3,
         [](WizardPara& p) {
             p.CurOutDetectNo[0] = 0;
             p.CurOutDetectNo[1] = 1;
             p.CurDetectTrigin[0] = 0;
             p.CurDetectTrigin[1] = 2;
             p.CutOutputMode[0] = 4;  // "全切时长"
             p.CutOutputMode[1] = 4;
             p.isOrderdetect = 0;
             p.pulse1 = 20;
         },
         kClamp | kEjector, [this] { pulse(0); }, &DetectionCycleState::sysFunc4OutputTimer, nullptr, 0,
         "re-cut of output 2"},
        {"a snapshot asked for while stopped", 0, noDelays, 0, nullptr, nullptr,
         [this] { window->SlotManualTrig(1); }, 0, "manual trigger of detection 2 refused"},
        // The machine goes on triggering the cameras while the station is
        // stopped: those pictures start nothing at Start; the next full set
        // runs the cavity detection once.
        {"triggered cameras: pictures taken while stopped", 0,
         [&](WizardPara& p) {
             noDelays(p);
             p.isUse0 = 0;
             p.sysUsage = 1;
         },
         0, nullptr, nullptr, everyCameraDelivers, 0, "dropped: detection is stopped", 2, nullptr,
         everyCameraDelivers, 2},
        // The mould opened while stopped; its edge is still being debounced
        // when the operator starts.
        {"an edge seen while stopped, debounced after Start", 0,
         [&](WizardPara& p) {
             noDelays(p);
             p.minInTime = 5;
         },
         0, nullptr, nullptr, nullptr, 0, "start dropped: debounce of input 1", 1,
         [this] {
             setInput(0, true);
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().inputDebounceTimers[0]->isActive(); }));
         },
         [this] { setInput(0, false); }, 0},
    };
    for (const StopHoldRow& row : rows) {
        SCOPED_TRACE(row.name);
        dropWindow();
        live = WizardPara();
        bak = WizardPara();
        setMode(row.mode);
        // Applied to live and bak alike, so both sets the window reads hold the row's options.
        for (WizardPara* p : {&live, &bak})
            row.options(*p);
        ASSERT_NE(start(row.cameras), nullptr);
        // Waits for outputs 0 to 3 at their resting levels, so the row's actions start from a
        // settled board.
        waitAtRest(row.restWord);
        qntest::LogCapture log;
        if (row.beforeStop) {
            row.beforeStop();
            // The stop is meaningful only if the row's timer is running when it arrives.
            ASSERT_TRUE(qntest::waitFor([&] { return (window->cycle->state().*row.pending)->isActive(); }))
                << "nothing pending at the stop";
        }

        qntest::prompts().expectQuestion(true);
        window->SlotStartStop();
        ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
        ASSERT_TRUE(boardShows(kMachineOutputs, row.stopLevels)) << "board " << hex(boardWord()).toStdString();
        // From here the board's received words are recorded, so any word published while stopped
        // can be checked.
        clearWords();
        if (row.whileStopped)
            row.whileStopped();
        // Past every pulse that was under way.
        QTest::qWait(2500);
        // Each word the board received during the stop must keep the stop levels on the machine
        // outputs, so a pulse end that published while stopped is caught.
        for (int w : words())
            EXPECT_EQ(w & kMachineOutputs, row.stopLevels) << "board saw " << hex(w).toStdString();
        EXPECT_EQ(board.outputWord() & kMachineOutputs, row.stopLevels);

        // Detect records before the Start; the Start alone must add none.
        const int measured = records->detectRecordCount();
        if (row.beforeStart)
            row.beforeStart();
        window->SlotStartStop();
        ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
        QTest::qWait(1000);
        EXPECT_EQ(records->detectRecordCount(), measured) << "a start measured by itself";
        EXPECT_TRUE(log.contains(QLatin1String(row.logged))) << log.dump();
        // Waits until at least the expected number of records is reached, then waits 500 ms more
        // and requires the exact count, so an extra run is caught. In the triggered-cameras row
        // the two cameras must give two records.
        if (row.afterStart) {
            row.afterStart();
            EXPECT_TRUE(qntest::waitFor(
                [&] { return records->detectRecordCount() >= measured + row.measuredAfterStart; }));
            QTest::qWait(500);
            EXPECT_EQ(records->detectRecordCount(), measured + row.measuredAfterStart);
        }
    }
}

TEST_F(StationControlTest, StopInModeThreeLeavesTheLastDetectionSoTheNextCycleBeginsAtTheFirst)
{
    // The checks below depend on five detections, as the ASSERT on gDNum confirms before the
    // window is built.
    setMode(3, 1, 0, 5);
    // Every detection drives its own row and its own input, and all five use cut mode 2.
    for (int i = 0; i < 5; ++i) {
        live.CurOutDetectNo[i] = i;
        live.CurDetectTrigin[i] = i;
        live.CutOutputMode[i] = 2;
    }
    live.CheckParamRange();
    ASSERT_EQ(gDNum, 5);
    ASSERT_NE(start(), nullptr);
    // After the third of five detections.
    wintest::setState(window->cycle).curMultiDetect = 2;
    wintest::setState(window->cycle).curDetect = 2;
    wintest::setState(window->cycle).detectPendingCams[3] = 1;
    wintest::setState(window->cycle).detectPendingCams[4] = 1;
    qntest::prompts().expectQuestion(true);
    window->SlotStartStop();
    ASSERT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    // Both counters move to 4, the last index, and the pending pictures are dropped.
    EXPECT_EQ(window->cycle->state().curDetect, 4);
    EXPECT_EQ(window->cycle->state().curMultiDetect, 4);
    for (int pending : window->cycle->state().detectPendingCams)
        EXPECT_EQ(pending, 0);
}

TEST_F(StationControlTest, StartStopIsIgnoredWhileTheSettingsScreenCoversTheViews)
{
    ASSERT_NE(start(), nullptr);
    window->show();
    // A child of the window, so the window owns and deletes it; start-stop is decided by whether
    // this page is visible.
    auto* settings = new WizardParaWidget(window);
    settings->hide();
    window->wizardParaWidget = settings;

    // On show before the click: nothing asked, nothing changes.
    settings->show();
    window->SlotStartStop();
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
    settings->hide();

    // Opened while the question was on show: the confirmation is void.
    class OpensSettings : public PromptHook
    {
    public:
        explicit OpensSettings(QWidget* page) : _page(page) {}
        // Records the prompt text, shows the settings page while the question is open, and answers
        // with 1 as the confirmation.
        PromptAnswer prompt(const PromptRequest& request) override
        {
            texts << request.text;
            _page->show();
            return {1, QString()};
        }
        QStringList texts;

    private:
        QWidget* _page;
    } hook(settings);
    PromptHook::install(&hook);
    registers.writeData(0, kUntouched);
    window->SlotStartStop();
    PromptHook::install(&qntest::prompts());
    EXPECT_EQ(hook.texts, QStringList{lanStr(kRowAskStop)});
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateDetecting);
    // Register 0 still holding kUntouched proves the confirmed stop was dropped after the page was
    // opened.
    EXPECT_EQ(registers.status(0), kUntouched);

    // Stopped, the start is ignored the same way.
    settings->hide();
    // Posted to the cycle directly, with the page hidden, to reach the stopped state without a
    // prompt.
    window->cycle->post(CycleEvent::Stop);
    settings->show();
    window->SlotStartStop();
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    EXPECT_EQ(window->startStopCaption, lanStr(kRowStopped));
}

// ---- Stop of the running delays ----

TEST_F(StationControlTest, SetStopDetectStopsARunningDelayAndALaterEdgeStartsItAnew)
{
    live.trigInDelay[0] = 30;
    live.trigInDelay[1] = 60;
    ASSERT_NE(start(), nullptr);
    // The product delay's timer; it runs while the delay counts down.
    QTimer* tick = window->cycle->state().timerUpTimers[0];

    // Bit 0 of the board's inputs set, the edge that starts the product delay.
    board.setInputWord(1);  // mould open end
    ASSERT_TRUE(qntest::waitFor([&] { return tick->isActive(); })) << "the product delay runs";
    window->cycle->post(CycleEvent::Stop);
    // The stop must stop the timer at once and clear what was left of the delay.
    EXPECT_FALSE(tick->isActive());
    EXPECT_EQ(window->cycle->state().detectDelayLeft[0], 0.0f);
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    // The input falls and 300 ms pass: the stopped timer must not be restarted by this.
    board.setInputWord(0);
    QElapsedTimer clock;
    clock.start();
    qntest::waitFor([&] { return clock.elapsed() > 300; }, 2000);
    EXPECT_FALSE(tick->isActive()) << "the stopped delay runs on";

    window->cycle->post(CycleEvent::Start);
    board.setInputWord(1);
    ASSERT_TRUE(qntest::waitFor([&] { return tick->isActive(); })) << "a later edge starts the delay again";
    // A delay continuing from what was left before the stop, 0, would show no more than that; a
    // fresh start shows more than 2.5.
    EXPECT_GT(window->cycle->state().detectDelayLeft[0], 2.5f) << "counted from its start, not from what was left";
    // Stopped so the running delay does not outlive the test.
    window->cycle->post(CycleEvent::Stop);
}


// ---- Through the cycle ----

TEST_F(StationControlTest, ClampPulseAfterAGoodCavityCutsAgainOnlyWhileDetecting)
{
    // With pulse1 = 5 tenths, the clamp stays free for about 500 ms.
    live.isClosePulse = 1;
    live.pulse1 = 5;  // tenths
    ASSERT_NE(start(), nullptr);
    // The clamp is bit 0 of the board word, active high with the default polarities.
    const auto clamp = [&] { return (boardWord() & 1) != 0; };
    ASSERT_TRUE(qntest::waitFor(clamp)) << "cut from the start of detection";

    // A cycle without ROIs: both detections good at once. The clock starts
    // before the edge: the pulse cannot start earlier, and seeing the clamp
    // free may come late on a busy machine.
    QElapsedTimer clock;
    // Started before the edge, so the measured time can only be longer than the pulse, never
    // shorter.
    clock.start();
    board.setInputWord(1);
    ASSERT_TRUE(qntest::waitFor([&] { return !clamp(); })) << "a good cavity frees the clamp";
    ASSERT_TRUE(qntest::waitFor(clamp, 5000)) << "and the pulse's end cuts it again";
    // 90 % of 500 ms, that is 450 ms, to allow for early firing.
    EXPECT_GE(clock.elapsed(), 500 * 9 / 10);
    EXPECT_FALSE(window->cycle->state().notAllowCloseTimer->isActive());

    // The same, stopped while the pulse runs: the clamp stays free.
    board.setInputWord(0);
    // Waits until both the board and the station see input 0 low again, so the next rise is a new
    // edge.
    ASSERT_TRUE(qntest::waitFor([&] { return (board.inputWord() & 1) == 0 && gpControlIO->IOState(0, 0) == 0; }));
    board.setInputWord(1);
    ASSERT_TRUE(qntest::waitFor([&] { return !clamp(); }));
    // The pulse must be running when the stop is posted.
    ASSERT_TRUE(window->cycle->state().notAllowCloseTimer->isActive());
    window->cycle->post(CycleEvent::Stop);
    // The stop must end the pulse timer; the wait allows the event to be handled.
    ASSERT_TRUE(qntest::waitFor([&] { return !window->cycle->state().notAllowCloseTimer->isActive(); }, 5000));
    clock.restart();
    // 200 ms more, in which a late re-cut published after the stop would show at the board.
    qntest::waitFor([&] { return clock.elapsed() > 200; }, 2000);
    EXPECT_FALSE(clamp()) << "cut again although detection is stopped";
}

}  // namespace

#include "zoredavoro_control_test.moc"
