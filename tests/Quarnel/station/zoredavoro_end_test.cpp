// The orderly end of the station while the detection cycle has work pending,
// on the real window: the board simulator behind the real serial link, two
// simulated cameras with real recognition, the record database and the real
// Modbus server that receives the group change.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "boardwindowtest.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "fakeaccountguard.h"
#include "globals.h"
#include "modbusclient.h"
#include "modbusserver.h"
#include "prompthook.h"
#include "startup.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textrows.h"

namespace {

using namespace wintest;

// When the station logged "FLushAll" first, by the board's clock.
std::atomic<bool> gFlushSeen{false};
IoBoardSim::Clock::time_point gFlushAt;
QtMessageHandler gPreviousHandler = nullptr;

void noteFlush(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!gFlushSeen.load() && text == QLatin1String("FLushAll")) {
        gFlushAt = IoBoardSim::Clock::now();
        gFlushSeen.store(true);
    }
    if (gPreviousHandler)
        gPreviousHandler(type, context, text);
}

// A message box as the operator meets it: it stays up for a while, running
// its own event loop, then is confirmed.
class SlowOperator : public PromptHook
{
public:
    QStringList shown;
    // Runs inside a question box in place of the wait.
    std::function<void()> onQuestion;

    PromptAnswer prompt(const PromptRequest& request) override
    {
        shown << request.text;
        if (request.kind == PromptKind::Question && onQuestion) {
            onQuestion();
            return PromptAnswer{1};
        }
        QEventLoop box;
        QTimer::singleShot(1500, &box, &QEventLoop::quit);
        box.exec();
        PromptAnswer answer;
        answer.result = 1;
        return answer;
    }
};

class StationEndTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
        useCameras(QJsonArray{simCamera(serial(0)), simCamera(serial(1))}, 1, {serial(0), serial(1)});
    }

    void TearDown() override
    {
        destroyWindow();
        server.reset();
        wintest::BoardWindowTest::TearDown();
    }

    static QString serial(int i) { return QStringLiteral("SIMEND%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    // The window on the real Modbus server (loopback, a free port) and its
    // board thread, wired as start-up wires them.
    void startWithServerAndBoard()
    {
        port = useModbusOnLoopback();
        server = std::make_unique<ModbusServer>();
        live.CheckParamRange();
        ASSERT_NE(build(server.get()), nullptr);
        ASSERT_EQ(numCamera, 2);
        ASSERT_TRUE(server->isRunning());
        QObject::connect(server.get(), &ModbusServer::sigWriteChange, window, &ZoReDavoro::SlotModbusDataChange);
        gpControlIO->InitIOThread();
        ASSERT_TRUE(board.waitForRequests(2, board.counters().polls + 2, std::chrono::seconds(5)));
        waitAtRest(0);
    }

    // Group folders under "paraGroup", each with its settings.
    void makeGroups(const QStringList& names)
    {
        for (const QString& name : names) {
            ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/%1/cammer11").arg(name)));
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/%1/PARAM.db").arg(name), name.toUtf8()));
        }
    }

    std::unique_ptr<ModbusServer> server;
    quint16 port = 0;
};

// A cavity NG with re-checks left waits for its re-check delay; a group
// change by Modbus then restarts the station, and the restart fails, which a
// box tells the operator. The old end stopped only the pass, delay and
// debounce timers: the re-check's timer fired inside that box, and measured
// and judged the mould, cut the clamp and wrote records against the released
// databases. Now nothing of the cycle runs once "FLushAll" began.
TEST_F(StationEndTest, PendingReCheckDoesNotRunAfterAFailedRebootsFlush)
{
    makeGroups({"Mould7", "default"});
    live.groupIndex = 1;
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    live.reCheckTimes[1] = 2;
    live.reCheckDelay = 5;
    // The clamp is cut by the re-check itself, not by the cycle's start: a
    // re-check that ran shows at the board.
    live.isNG1CutT = 1;
    startWithServerAndBoard();
    addFailingRoi(1, 1);

    StationShutdown shutdown;
    window->addShutdownStep(shutdown);
    shutdown.takeSystemEnds();
    std::optional<qntest::StationModeActions> stationMode;
    stationMode.emplace(&qntest::actions());
    qntest::commands().setOutput("sync", "");
    qntest::commands().setOutput("reboot", "Failed to talk to init daemon.", 1);
    SlowOperator slowOperator;
    PromptHook::install(&slowOperator);
    gFlushSeen.store(false);
    gPreviousHandler = qInstallMessageHandler(noteFlush);

    qntest::ModbusClient client(port, 1, 5000);
    ASSERT_TRUE(client.connected());
    int rowsAtChange = -1;
    QTimer::singleShot(0, &shutdown, [&] {
        pulse(0);
        // The cavity is NG and its first re-check waits for its delay.
        ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().reCheckDelayTimer->isActive(); }, 5000));
        ASSERT_TRUE(waitDetectRows(4));
        rowsAtChange = detectRows().size();
        EXPECT_FALSE(boardShows(kClamp, kClamp, 0)) << "the clamp is free until a re-check";
        EXPECT_TRUE(client.write(1, {0}));  // register 1: group "Mould7"
    });
    QTimer::singleShot(30000, &shutdown, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(shutdown.exec(), SystemActions::kFailedActionExitCode);
    qInstallMessageHandler(gPreviousHandler);
    PromptHook::install(&qntest::prompts());
    stationMode.reset();

    ASSERT_TRUE(gFlushSeen.load()) << "the group change flushed";
    EXPECT_EQ(slowOperator.shown, QStringList{lanStr(710)}) << "the failed reboot was told";
    EXPECT_TRUE(window->cycle->isStopped());
    // Time enough for a re-check that would still come.
    QTest::qWait(1000);
    EXPECT_EQ(rowsAtChange, 4) << "product and cavity of both cameras";
    EXPECT_EQ(detectRows().size(), rowsAtChange) << "a re-check measured after the flush";
    EXPECT_FALSE(boardSawAt(0, 0, gFlushAt).has_value()) << "an output word reached the board after FLushAll";
    EXPECT_FALSE(boardShows(kClamp, kClamp, 0)) << "a re-check cut the clamp after the flush";
}

// An event of the cycle had opened a box when a group change by Modbus
// ended the station, and the reboot failed: the box came back after
// "FLushAll" and its event went on, publishing a word to the PLC, writing
// "count.ini" and records. Now an event resuming after the end does nothing
// more.
struct EndInsideBoxRow
{
    const char* name;
    // Before the mould comes: options, the editor, the marks.
    std::function<void()> arrange;
    // Once the station runs: the mould that brings the box.
    std::function<void()> bring;
};

TEST_F(StationEndTest, EventResumingInsideItsBoxAfterTheEndDoesNothingMore)
{
    const EndInsideBoxRow rows[] = {
        {"the login after resampling, refused",
         [this] {
             live.isPswUsed = 1;
             // "合模时切断顶针输出": detection restarts with the ejector cut,
             // which the evaluation after the login would free.
             live.isCloseCut = 1;
             for (int c = 0; c < 2; ++c)
                 for (int d = 0; d < 2; ++d)
                     window->cammerWidgets[c]->channel().reTrainPending[d] = true;
             wintest::setState(window->cycle).detectKind = 1;
         },
         [this] { pulse(0); }},
        {"the automatic clear's save question",
         [this] {
             live.isNGAlarmPulse1 = 1;
             live.pulse3 = 10;
             startup::buildEditorPage(window);
             addFailingRoi(1, 1);
         },
         [this] {
             pulse(0);
             ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }));
             // An ROI edit pending: the clear asks to save it.
             window->cammerWidgets[1]->channel().pSingletonBak->funcParam1[1][0] += 1;
         }},
    };
    for (const EndInsideBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        dropWindow();
        server.reset();
        live = WizardPara();
        setMode(0);
        makeGroups({"Mould7", "default"});
        live.groupIndex = 1;
        live.trigInDelay[0] = 0;
        live.trigInDelay[1] = 0;
        startWithServerAndBoard();
        if (HasFatalFailure())
            return;
        qntest::FakeAccountGuard accounts;
        accounts.setLoginResult(false);
        row.arrange();

        StationShutdown shutdown;
        window->addShutdownStep(shutdown);
        shutdown.takeSystemEnds();
        std::optional<qntest::StationModeActions> stationMode;
        stationMode.emplace(&qntest::actions());
        qntest::commands().setOutput("sync", "");
        qntest::commands().setOutput("reboot", "Failed to talk to init daemon.", 1);
        qntest::ModbusClient client(port, 1, 5000);
        ASSERT_TRUE(client.connected());

        // Inside the box: the PLC chooses group "Mould7", the station ends
        // and its reboot fails; the box is answered afterwards.
        bool boxOpened = false;
        int rowsInBox = -1;
        QStringList runInBox;
        QByteArray countAtEnd;
        const auto inBox = [&] {
            boxOpened = true;
            rowsInBox = detectRows().size();
            runInBox = runRecords();
            EXPECT_TRUE(client.write(1, {0}));
            qntest::boxLoop([] { return gFlushSeen.load(); }, 10000);
            qntest::holdBox(1500);
            // The end has run (it writes the counts itself); the event
            // resumes after this.
            countAtEnd = programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini"));
        };
        accounts.setOnLogin([&](OperateAction action) {
            if (action == adjustArea)
                inBox();
        });
        SlowOperator slowOperator;
        slowOperator.onQuestion = inBox;
        PromptHook::install(&slowOperator);
        gFlushSeen.store(false);
        gPreviousHandler = qInstallMessageHandler(noteFlush);

        QTimer::singleShot(0, &shutdown, [&] { row.bring(); });
        QTimer::singleShot(30000, &shutdown, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(shutdown.exec(), SystemActions::kFailedActionExitCode);
        qInstallMessageHandler(gPreviousHandler);
        PromptHook::install(&qntest::prompts());
        stationMode.reset();
        SystemActions::releaseReboot();  // the faked reboot is over

        ASSERT_TRUE(boxOpened) << "the event opened its box";
        ASSERT_TRUE(gFlushSeen.load()) << "the group change flushed";
        EXPECT_TRUE(window->cycle->isStopped());
        QTest::qWait(1000);
        EXPECT_FALSE(boardSawAt(0, 0, gFlushAt).has_value()) << "an output word reached the board after FLushAll";
        EXPECT_EQ(detectRows().size(), rowsInBox) << "a detection was recorded after the end";
        EXPECT_EQ(runRecords(), runInBox) << "a record was written after the end";
        EXPECT_FALSE(countAtEnd.isEmpty()) << "the end wrote the counts";
        EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")), countAtEnd)
            << "count.ini was written after the end";
        // The NG blink the cycle started ends with it.
        EXPECT_FALSE(window->cammerWidgets[1]->alarmTimer->isActive());
    }
}

}  // namespace
