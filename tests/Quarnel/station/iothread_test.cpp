// One pass of the board loop at a time, against a pseudo-terminal whose far
// end the test plays as the board: polls, replies, resends, temperatures,
// the watchdog and the silent board.
#include <memory>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "iotestsupport.h"
#include "iothread.h"
#include "mainio.h"
#include "posix_qextserialport.h"
#include "waitfor.h"

namespace {

using iotest::PtyBoard;
using iotest::Request;

// Drives IOThread one runPass at a time with no thread running, except in the last two tests, so
// each test can send replies, run a pass and then read the frames that pass wrote.
class BoardLink : public iotest::IoTest
{
protected:
    void SetUp() override
    {
        iotest::IoTest::SetUp();
        ASSERT_TRUE(board.isValid());
        useSerialDevice(board.path());
        // A nonzero gIOID lets the thread exchange frames;
        // NoTrafficBeforeTheMachineIoObjectIsReady sets it back to 0.
        gIOID = 1;
    }

    std::unique_ptr<IOThread> makeThread()
    {
        // ComInit opens the device named by the serial setting from SetUp. The heartbeat is
        // stamped so that the first pass is not treated as stale.
        auto thread = std::make_unique<IOThread>(ComInit());
        EXPECT_TRUE(thread->hasPort());
        thread->refreshHeartbeat();
        return thread;
    }

    // Runs `count` passes, collecting the request types; the board reads
    // as it goes so the line never fills.
    QList<int> runPasses(IOThread& thread, int count)
    {
        QList<int> types;
        for (int i = 0; i < count; ++i) {
            // Every pass that is not stale returns kPassMs, and requests(1) waits up to two
            // seconds for at least one frame, reading whatever the pass wrote.
            EXPECT_EQ(thread.runPass(), IOThread::kPassMs);
            for (const Request& r : board.requests(1))
                types << r.type;
        }
        return types;
    }

    PtyBoard board;
};

}  // namespace

TEST_F(BoardLink, EveryPassSendsOnePollFrame)
{
    auto thread = makeThread();
    EXPECT_EQ(thread->runPass(), IOThread::kPassMs);
    // One poll frame: start 5f, type 02, value 0000, checksum 0x5F + 0x02 = 0x61, end f5.
    EXPECT_EQ(board.receive(6).toHex(), QByteArray("5f02000061f5"));
    EXPECT_EQ(thread->runPass(), IOThread::kPassMs);
    EXPECT_EQ(board.receive(6).toHex(), QByteArray("5f02000061f5"));
}

TEST_F(BoardLink, NoTrafficBeforeTheMachineIoObjectIsReady)
{
    // With gIOID 0 a waiting reply is neither read nor answered: no frame goes out and gDataIn
    // stays 0.
    gIOID = 0;
    auto thread = makeThread();
    board.send(PtyBoard::inputReply(0x005, 0));
    EXPECT_EQ(thread->runPass(), IOThread::kPassMs);
    EXPECT_TRUE(board.receive(0, 100).isEmpty());
    EXPECT_EQ(gDataIn, 0);
}

TEST_F(BoardLink, MissingDeviceLeavesTheLinkIdle)
{
    iotest::LogCapture log;
    const QString missing = programDir.filePath(QStringLiteral("no-board/ttyS%1"));
    useSerialDevice(missing);
    // gisCOM fills the %1 in the path, so the info line names ttyS4. A device that does not exist
    // gives no critical line, and the pass still returns kPassMs.
    gisCOM = 4;
    IOThread thread(ComInit());
    thread.refreshHeartbeat();
    EXPECT_FALSE(thread.hasPort());
    EXPECT_EQ(thread.runPass(), IOThread::kPassMs);
    EXPECT_EQ(gDataIn, 0);
    EXPECT_EQ(log.count(QtInfoMsg, programDir.filePath(QStringLiteral("no-board/ttyS4"))), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("does not open")), 0);
}

TEST_F(BoardLink, DeviceThatExistsButDoesNotOpenIsReported)
{
    iotest::LogCapture log;
    // A plain file at the path exists but is not a terminal, so ComInit returns null and one
    // critical line names both the path and the reason.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("ttyS0"), "a plain file"));
    useSerialDevice(programDir.filePath(QStringLiteral("ttyS%1")));
    EXPECT_EQ(ComInit(), nullptr);
    const QStringList reported = log.find(QtCriticalMsg, QStringLiteral("exists but does not open"));
    ASSERT_EQ(reported.size(), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(reported.first().contains(programDir.filePath(QStringLiteral("ttyS0"))));
    EXPECT_TRUE(reported.first().contains(QStringLiteral("not a terminal")));
}

TEST_F(BoardLink, PortNumberFillsTheConfiguredPath)
{
    // ttyS3 is a link to the pseudo-terminal, so filling the path with gisCOM 3 opens the board's
    // line; the single byte written below shows the port works.
    ASSERT_TRUE(QFile::link(board.path(), programDir.filePath(QStringLiteral("ttyS3"))));
    useSerialDevice(programDir.filePath(QStringLiteral("ttyS%1")));
    gisCOM = 3;
    auto port = ComInit();
    ASSERT_TRUE(port);
    EXPECT_EQ(port->portName(), programDir.filePath(QStringLiteral("ttyS3")));
    EXPECT_EQ(port->baudRate(), BAUD115200);
    EXPECT_EQ(port->flowControl(), FLOW_OFF);
    EXPECT_EQ(port->timeout(), 1);
    EXPECT_EQ(port->queryMode(), QextSerialBase::Polling);
    ASSERT_EQ(port->write("\x5F", 1), 1);
    EXPECT_EQ(board.receive(1), QByteArray("\x5F", 1));
}

TEST_F(BoardLink, InputWordIsStoredAndSignalledOnlyWhenItChanges)
{
    auto thread = makeThread();
    QSignalSpy changes(thread.get(), &IOThread::sigIOChange);
    struct Step
    {
        const char* name;
        QByteArray bytes;
        int inputs;
        int signalCount;
    };
    // Signal counts add up across the steps. Byte 3 = 0xFF keeps only its two low bits, giving
    // 0x300. Two words in one read move 0x005 to 0x001 to 0x002, which is two changes, so the
    // count goes from 2 to 4. A type-7 reply changes nothing.
    const Step steps[] = {
        {"first word", PtyBoard::inputReply(0x005, 0), 0x005, 1},
        {"same word again", PtyBoard::inputReply(0x005, 0), 0x005, 1},
        {"byte 3 = 0xFF", PtyBoard::reply(2, 0x00, 0xFF, 0x00, 0x00), 0x300, 2},
        {"two words in one read: one signal per change", PtyBoard::inputReply(0x001, 0) + PtyBoard::inputReply(0x002, 0), 0x002, 4},
        {"a reply of another type", PtyBoard::reply(7, 1, 1, 1, 1), 0x002, 4},
    };
    for (const Step& s : steps) {
        board.send(s.bytes);
        thread->runPass();
        EXPECT_EQ(gDataIn, s.inputs) << s.name;
        EXPECT_EQ(changes.count(), s.signalCount) << s.name;
    }
}

TEST_F(BoardLink, BrokenAndSplitRepliesStillBringTheirInputs)
{
    QByteArray badSum = PtyBoard::inputReply(0x0AA, 0);
    // Flipping the lowest bit of byte 6, the checksum, makes the frame invalid.
    badSum[6] = static_cast<char>(badSum[6] ^ 0x01);
    const QByteArray in7 = PtyBoard::inputReply(0x007, 0);
    struct Case
    {
        const char* name;
        QList<QByteArray> reads;  // one pass after each
        QList<int> inputsAfter;
        int signalCount;
    };
    // Each case starts a new thread with gDataIn 0. A wrong checksum or a partial frame is dropped
    // without losing the whole reply after it. The case with a good reply inside a broken one
    // needs the parser to restart at the inner 0x5F.
    const Case cases[] = {
        {"split 5 + 3", {in7.left(5), in7.mid(5)}, {0, 7}, 1},
        {"three garbage bytes first", {QByteArray::fromHex("13ff5f") + in7}, {7}, 1},
        {"wrong sum, then a good reply", {badSum + in7}, {7}, 1},
        {"good reply inside a broken one", {QByteArray::fromHex("5f02") + in7}, {7}, 1},
        {"wrong sum alone", {badSum}, {0}, 0},
        {"garbage split across reads", {QByteArray::fromHex("5f02") + in7.left(3), in7.mid(3)}, {0, 7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDataIn = 0;
        auto thread = makeThread();
        QSignalSpy changes(thread.get(), &IOThread::sigIOChange);
        for (int i = 0; i < c.reads.size(); ++i) {
            board.send(c.reads[i]);
            thread->runPass();
            EXPECT_EQ(gDataIn, c.inputsAfter[i]) << "after read " << i;
        }
        EXPECT_EQ(changes.count(), c.signalCount);
        // Drains the polls this case's thread sent, so the next case's reads start empty.
        board.receive(0, 50);
    }
}

TEST_F(BoardLink, DisagreeingEchoesBringTheOutputsOncePerPass)
{
    auto thread = makeThread();
    // This is the word each echo is compared against.
    gDataOut = 0x2F5;
    // Two replies in one read, both echoing old outputs: one resend.
    board.send(PtyBoard::inputReply(0, 0) + PtyBoard::inputReply(0, 0x001));
    thread->runPass();
    QList<Request> sent = board.requests(2);
    // The single resend comes before the pass's own poll.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].type, 1);
    EXPECT_EQ(sent[0].value, 0x2F5);
    EXPECT_EQ(sent[1].type, 2);

    // The board agrees: polls only.
    board.send(PtyBoard::inputReply(0, 0x2F5));
    thread->runPass();
    sent = board.requests(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].type, 2);

    // No reply at all: nothing to compare, no resend.
    gDataOut = 0x001;
    thread->runPass();
    sent = board.requests(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].type, 2);
}

TEST_F(BoardLink, TemperatureRequestsKeepTheirPlaceInTheRhythm)
{
    auto thread = makeThread();
    // 410 frames for 410 passes means each pass sends exactly one frame. Passes 200 and 410 send
    // type 3 and pass 210 sends type 4 in place of the poll, while pass 209, for example, is a
    // plain poll.
    const QList<int> types = runPasses(*thread, 410);
    ASSERT_EQ(types.size(), 410);
    for (int pass = 1; pass <= 410; ++pass) {
        const int expected = (pass == 200 || pass == 410) ? 3 : pass == 210 ? 4 : 2;
        EXPECT_EQ(types[pass - 1], expected) << "pass " << pass;
    }
}

TEST_F(BoardLink, SurplusTemperatureRepliesNeverPassTheLastChannel)
{
    auto thread = makeThread();
    runPasses(*thread, 200);  // the 200th asked for channels 0-7
    QByteArray first;
    for (int i = 0; i < 9; ++i)
        first += PtyBoard::temperatureReply(3, i == 1 ? -250 : 100 + i);
    board.send(first);
    runPasses(*thread, 10);  // the 210th asks for channels 8-15
    for (int ch = 0; ch <= 8; ++ch)
        EXPECT_EQ(thread->temperature(ch), ch == 1 ? -250 : 100 + ch) << "channel " << ch;

    QByteArray second;
    for (int i = 0; i < 9; ++i)
        second += PtyBoard::temperatureReply(4, 200 + i);
    board.send(second);
    runPasses(*thread, 1);
    for (int ch = 8; ch < 16; ++ch)
        EXPECT_EQ(thread->temperature(ch), 200 + (ch - 8)) << "channel " << ch;
    EXPECT_EQ(thread->temperature(0), 100);  // the ninth reply went nowhere
    EXPECT_EQ(thread->temperature(16), 0);
}

TEST_F(BoardLink, StaleHeartbeatStopsTrafficUntilRefreshed)
{
    iotest::LogCapture log;
    auto thread = makeThread();
    board.send(PtyBoard::inputReply(0x003, 0));

    // A heartbeat eleven units old is stale: each pass returns kStalePauseMs, sends nothing, reads
    // nothing and logs one warning. Ten units old, below, is not stale yet, so the waiting reply
    // is read (gDataIn 3) and one poll goes out.
    thread->protectTiming = IOThread::heartbeatNow() - 11;
    EXPECT_EQ(thread->runPass(), IOThread::kStalePauseMs);
    EXPECT_EQ(thread->runPass(), IOThread::kStalePauseMs);
    EXPECT_TRUE(board.receive(0, 100).isEmpty());
    EXPECT_EQ(gDataIn, 0);  // nothing read either
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("controlport_thread - main_thread > 10s will timeout exit")), 2);

    thread->protectTiming = IOThread::heartbeatNow() - 10;
    EXPECT_EQ(thread->runPass(), IOThread::kPassMs);
    EXPECT_EQ(gDataIn, 3);
    EXPECT_EQ(board.requests(1).size(), 1);
}

TEST_F(BoardLink, SilentBoardIsReportedOncePerSilence)
{
    iotest::LogCapture log;
    auto thread = makeThread();
    // Silence is reported on the 200th unanswered pass, not the 199th, and only once however long
    // it lasts. One answer logs an info line and rearms the report, so 200 more silent passes warn
    // again.
    runPasses(*thread, 199);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no board answer")), 0);
    runPasses(*thread, 1);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no board answer")), 1);
    runPasses(*thread, 250);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no board answer")), 1);

    // An answer ends the silence; a new one is reported again.
    board.send(PtyBoard::inputReply(0, 0));
    runPasses(*thread, 1);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("answers again")), 1);
    runPasses(*thread, 200);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("no board answer")), 2);
}

// A published word goes out between the passes: without waiting for the
// next reply's echo, which a board that stopped answering never sends.
TEST_F(BoardLink, PublishedWordGoesOutAtOnceUnlessTheBoardShowsItOrTheLinkIsHeld)
{
    struct Row
    {
        const char* name;
        int echo;         // outputs in the board's last reply
        bool stale;       // the watchdog holds the link
        bool back;        // the word goes back to the echo at once (a short pulse)
        QList<int> sent;
    };
    // The last row sets the word back as soon as the first word is seen, so both words go out with
    // no echo in between. The rows with a matching echo or a stale heartbeat send none.
    const Row rows[] = {
        {"a new word", 0x000, false, false, {0x005}},
        {"the word the board already shows", 0x005, false, false, {}},
        {"while the watchdog holds the link", 0x000, true, false, {}},
        {"a pulse shorter than a pass: on, then off again", 0x000, false, true, {0x005, 0x000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            QMutexLocker lock(pMutexIO);
            gDataIn = 0;
            gDataOut = 0;
        }
        auto thread = makeThread();
        // The thread runs its own loop here; the board answers one poll with inputs 0x001 and the
        // row's echo.
        thread->start();
        // One answer, then the board falls silent.
        ASSERT_GE(board.requests(1, 3000).size(), 1);
        board.write(PtyBoard::inputReply(0x001, row.echo));
        ASSERT_TRUE(qntest::waitFor([] {
            QMutexLocker lock(pMutexIO);
            return gDataIn == 0x001;
        }));
        if (row.stale) {
            thread->protectTiming = IOThread::heartbeatNow() - 30;
            QThread::msleep(50);  // the pass under way ends
        }
        // Drops the frames sent so far, so only those after the change are collected.
        board.receive(0, 50);

        {
            QMutexLocker lock(pMutexIO);
            gDataOut = 0x005;
        }
        QList<int> words;
        const auto collect = [&](int waitMs) {
            for (const Request& r : board.requests(0, waitMs)) {
                if (r.type == 1)
                    words << r.value;
            }
        };
        // Called after gDataOut is set under pMutexIO. Only type-1 frames are counted, so the
        // polls that keep running do not disturb the comparison.
        thread->outputsChanged();
        if (row.back) {
            // Off again once the first word is out.
            QElapsedTimer timer;
            timer.start();
            while (words.isEmpty() && timer.elapsed() < 2000) {
                QThread::msleep(2);
                collect(0);
            }
            {
                QMutexLocker lock(pMutexIO);
                gDataOut = row.echo;
            }
            thread->outputsChanged();
        }
        QThread::msleep(300);  // the polls go on meanwhile, unanswered
        collect(0);
        EXPECT_EQ(words, row.sent);
        // Stops the loop and drains its frames before the next row builds a new thread on the same
        // line.
        thread->stop();
        board.receive(0, 50);
    }
}

TEST_F(BoardLink, StopEndsTheLoopAlsoDuringTheWatchdogPause)
{
    auto thread = makeThread();
    thread->start();
    // Three polls show the loop is running before the stop is timed.
    ASSERT_GE(board.requests(3, 3000).size(), 3);

    QElapsedTimer timer;
    timer.start();
    thread->stop();
    EXPECT_TRUE(thread->isFinished());
    EXPECT_LT(timer.elapsed(), 900);

    // run() stamps the heartbeat itself; with a stale one it pauses a
    // second per pass, and a stop still ends it at once.
    auto stale = makeThread();
    stale->start();
    ASSERT_GE(board.requests(1, 3000).size(), 1);
    stale->protectTiming = IOThread::heartbeatNow() - 30;
    QThread::msleep(50);
    timer.restart();
    stale->stop();
    EXPECT_TRUE(stale->isFinished());
    EXPECT_LT(timer.elapsed(), 900);  // not the watchdog's one-second pause
}
