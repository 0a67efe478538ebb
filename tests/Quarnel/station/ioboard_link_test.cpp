// The whole link on a running thread against the board simulator: inputs to
// the machine I/O object and the detection cycle, outputs to the board,
// temperatures, faults on the line, the watchdog and a silent board; and the
// "io" records in the record database.
#include <chrono>
#include <memory>

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "controlport.h"
#include "ioboardsim.h"
#include "iotestsupport.h"
#include "iothread.h"
#include "parametermanager.h"
#include "stationclock.h"

namespace {

using namespace std::chrono_literals;

// Each test runs the station against the board simulator on the simulator's pseudo-terminal. The
// simulator counts polls, output frames and temperature requests, and the tests compare those
// counts before and after a wait.
class BoardOnLine : public iotest::IoTest
{
protected:
    void SetUp() override
    {
        iotest::IoTest::SetUp();
        std::string error;
        // The simulator must be up before the serial setting can point at its terminal path, so
        // that the ControlPort built in startStation finds the board.
        ASSERT_TRUE(sim.start(-1, &error)) << error;
        useSerialDevice(QString::fromStdString(sim.ptsPath()));
        // Naming input 1 lets the records for bit 0x002 carry this name, which is what
        // InputChangeReachesTheMachineIoObjectAndTheCycle looks for.
        gaName[1] = QStringLiteral("安全门");
    }
    void TearDown() override
    {
        // The station goes first, while the simulator still answers. The fixture base is torn down
        // last because it clears globals such as pMutexIO, which the station's I/O thread locks.
        port.reset();
        sim.stop();
        iotest::IoTest::TearDown();
    }

    void startStation()
    {
        port = std::make_unique<ControlPort>();
        port->init();
        port->InitIOThread();
        ASSERT_TRUE(port->ioThread->hasPort());
        // Waits for at least three type-2 requests (polls), so the thread is known to be cycling
        // before a test changes anything.
        ASSERT_TRUE(sim.waitForRequests(2, 3, 5000ms)) << "no polls";
    }

    std::uint64_t polls() const { return sim.counters().polls; }

    IoBoardSim sim;
    qntest::FakeMainWindow window;
    std::unique_ptr<ControlPort> port;
};

}  // namespace

TEST_F(BoardOnLine, InputChangeReachesTheMachineIoObjectAndTheCycle)
{
    startStation();
    // Setting bit 1 changes input 1, the one named in SetUp, so the record text carries that name
    // and the direction of the change; clearing the bit below must give the reverse text.
    sim.setInputWord(0x002);
    ASSERT_TRUE(qntest::waitFor([&] { return (port->inWord) == (0x002); }, 5000));
    EXPECT_GE(window.runCalls(), 1);
    EXPECT_TRUE(records.texts().join('\n').contains(QStringLiteral("安全门由断开转为闭合")))
        << records.texts().join('\n').toStdString();

    sim.setInputWord(0x000);
    ASSERT_TRUE(qntest::waitFor([&] { return (port->inWord) == (0x000); }, 5000));
    EXPECT_TRUE(records.texts().join('\n').contains(QStringLiteral("安全门由闭合转为断开")));
}

TEST_F(BoardOnLine, PublishedOutputsReachTheBoardOnce)
{
    startStation();
    // Outputs 0 and 4 make 0x001 | 0x010 = 0x011, the word the simulator must end up applying.
    port->IOSetOut(0, 1);
    port->IOSetOut(4, 1);
    port->IOFlashOut();
    ASSERT_TRUE(qntest::waitFor([&] { return (sim.outputWord()) == (0x011); }, 5000));
    // Once the echo agrees (replies already on their way settle first), no
    // more output frames.
    QThread::msleep(200);
    const auto frames = sim.counters().outputFrames;
    EXPECT_GE(frames, 1u);
    QThread::msleep(300);
    EXPECT_EQ(sim.counters().outputFrames, frames);
}

TEST_F(BoardOnLine, BoardKeepingOldOutputsIsToldAgainEveryPass)
{
    // The simulator keeps echoing its old outputs however often it is told, so every echo the
    // station sees disagrees.
    sim.setApplyOutputs(false);
    startStation();
    port->IOSetOut(1, 1);
    port->IOFlashOut();
    ASSERT_TRUE(sim.waitForRequests(1, 1, 5000ms));
    const auto start = sim.counters();
    QThread::msleep(500);
    const auto end = sim.counters();
    // One resend with every poll that brings a disagreeing echo.
    EXPECT_GE(end.outputFrames - start.outputFrames, 10u);
    EXPECT_LE(end.outputFrames - start.outputFrames, end.polls - start.polls + 2);
    for (const auto& r : sim.takeRequests()) {
        if (r.type == 1) {
            // Every resend carries the word from IOSetOut(1, 1): bit 1, 0x002.
            EXPECT_EQ(r.value, 0x002);
        }
    }
}

TEST_F(BoardOnLine, GarbageAndSplitRepliesStillDeliverTheInputs)
{
    // Stray bytes, including the frame start and end markers, precede each reply, and the replies
    // arrive split, so the station must resynchronise on every one.
    sim.setGarbageBeforeReplies({0x5F, 0xF5, 0x02});
    sim.setSplitReplies(3);
    startStation();
    // The words cover both input bytes: 0x00F uses only low bits, 0x3F0 reaches into the two high
    // bits, and 0x001 goes back to a single bit.
    for (int word : {0x00F, 0x3F0, 0x001}) {
        sim.setInputWord(word);
        ASSERT_TRUE(qntest::waitFor([&] { return (port->inWord) == (word); }, 5000));
    }
    EXPECT_EQ(sim.counters().skippedBytes, 0u);  // the station's requests stay clean
}

TEST_F(BoardOnLine, TemperatureChannelsArrive)
{
    for (int ch = 0; ch < IoBoardSim::kChannels; ++ch)
        sim.setTemperature(ch, ch * 10 - 40);
    startStation();
    // Only the station's kTempChannels are checked. tempRequests0 and tempRequests1 then show that
    // both kinds of temperature request went out.
    for (int ch = 0; ch < IOThread::kTempChannels; ++ch)
        ASSERT_TRUE(qntest::waitFor([&] { return (port->ioThread->temperature(ch)) == (ch * 10 - 40); }, 5000));
    EXPECT_GE(sim.counters().tempRequests0, 1u);
    EXPECT_GE(sim.counters().tempRequests1, 1u);
}

TEST_F(BoardOnLine, WatchdogSilenceAndRecovery)
{
    iotest::LogCapture log;
    startStation();
    // Twenty heartbeat units back is past the watchdog limit, so the thread stops polling and logs
    // a warning on each stale pass.
    port->ioThread->protectTiming = IOThread::heartbeatNow() - 20;
    QThread::msleep(100);  // a pass under way ends
    const auto silentFrom = polls();
    QThread::msleep(2300);
    // There is no poll at all for 2.3 s. With a pause of about a second per stale pass, two to
    // four warnings are accepted.
    EXPECT_EQ(polls(), silentFrom);
    const int warnings =
        log.count(QtWarningMsg, QStringLiteral("controlport_thread - main_thread > 10s will timeout exit"));
    EXPECT_GE(warnings, 2);
    EXPECT_LE(warnings, 4);

    // The detection cycle's next pass refreshes the heartbeat: polling resumes.
    QElapsedTimer timer;
    timer.start();
    // Polling must resume within a second, reaching five polls past the silent count, and inputs
    // must flow again afterwards.
    port->updateThreadProtectTiming();
    ASSERT_TRUE(sim.waitForRequests(2, silentFrom + 5, 3000ms));
    EXPECT_LT(timer.elapsed(), 1000);
    sim.setInputWord(0x004);
    ASSERT_TRUE(qntest::waitFor([&] { return (port->inWord) == (0x004); }, 5000));
}

TEST_F(BoardOnLine, SilentBoardIsLoggedOnceAndItsReturnNoted)
{
    iotest::LogCapture log;
    // The board is silent from the start. The warning must appear once and not repeat during a
    // further 1.5 s of silence, and one info line must follow when the board answers.
    sim.setAnswering(false);
    startStation();
    ASSERT_TRUE(qntest::waitFor([&] { return (log.count(QtWarningMsg, QStringLiteral("no board answer"))) == (1); }, 5000));
    QThread::msleep(1500);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no board answer")), 1);
    sim.setAnswering(true);
    ASSERT_TRUE(qntest::waitFor([&] { return (log.count(QtInfoMsg, QStringLiteral("answers again"))) == (1); }, 5000));
}

TEST_F(BoardOnLine, RecordsReachTheIoRecordTable)
{
    // PARAM.db is prepared with these two tables before ParameterManager::init, using the sqlite3
    // command-line tool, which must be on the path.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {programDir.filePath(QStringLiteral("PARAM.db")),
                  QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
                                 "CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    ASSERT_EQ(sqlite.exitCode(), 0);
    // The clock is fixed at 07:08:09.045. With the 1500 ms advance below, the insert time becomes
    // 07:08:10.545, which is the expected recordtime, and the remarks give the 1.5 s duration.
    StationClock::setOverride(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45)));

    auto manager = std::make_unique<ParameterManager>();
    ParameterManager::instance = manager.get();
    manager->init();
    manager->start();
    // The loaded set's own polarities; all normal here, so only the two
    // changes below are records.
    for (int& polarity : gpWPara->trigOut)
        polarity = 0;
    // Clearing every other name leaves only inputs 0 and 4 named for the records below.
    for (int i = 0; i < 8; ++i)
        gaName[i].clear();
    gaName[0] = QStringLiteral("开模终止");
    gaName[4] = QStringLiteral("锁模");

    ControlPort station;
    station.init();
    // 1500 ms pass between init and the changes, which the remarks report as 1.5 seconds.
    StationClock::advance(1500);
    station.IOSetOut(0, 1);
    station.IOFlashOut();
    station.inWord = 0x001;
    station.insertRecord();
    // The database is released and the manager destroyed before sqlite3 reads RECORD.db. gpWPara
    // then points back at the fixture's para instead of the manager's loaded set.
    manager->releaseDB();
    manager.reset();
    gpWPara = &para;

    QProcess read;
    read.start(QStringLiteral("sqlite3"),
               {QStringLiteral("-json"), programDir.filePath(QStringLiteral("RECORD.db")),
                QStringLiteral("SELECT date, recordtime, remarks FROM IO_RECORD ORDER BY rowid;")});
    ASSERT_TRUE(read.waitForFinished(10000));
    const QJsonArray rows = QJsonDocument::fromJson(read.readAllStandardOutput()).array();
    // Exactly two rows are expected, the one named by gaName[4] first and then the one named by
    // gaName[0]; the JSON is printed if the count differs.
    ASSERT_EQ(rows.size(), 2) << QJsonDocument(rows).toJson().toStdString();
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first.value("date").toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(first.value("recordtime").toString(), QStringLiteral("07.08.10.545"));
    EXPECT_EQ(first.value("remarks").toString(), QStringLiteral("锁模由断开转为闭合，断开的持续时间为 1.5秒"));
    EXPECT_EQ(rows[1].toObject().value("remarks").toString(),
              QStringLiteral("开模终止由断开转为闭合，断开的持续时间为 1.5秒"));
}
