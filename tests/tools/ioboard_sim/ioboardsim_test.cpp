// The board simulator as the station sees it on its pseudo-terminal, and as a
// person or a test drives it through the control protocol.
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include "ioboardsim.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;

// The station's end of the line, raw.
class StationEnd
{
public:
    // Opens the simulator's pseudo-terminal as the station would. On failure _fd stays negative,
    // which isOpen reports.
    explicit StationEnd(const std::string& path)
    {
        // O_NONBLOCK keeps reads from blocking, since receive waits with poll; O_NOCTTY keeps the
        // terminal from becoming the process's controlling terminal.
        _fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Raw mode passes binary frame bytes through without line editing or character
        // translation.
        termios t{};
        ::tcgetattr(_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(_fd, TCSANOW, &t);
    }
    ~StationEnd() { ::close(_fd); }
    bool isOpen() const { return _fd >= 0; }

    // A short or failed write fails the test at once.
    void send(const QByteArray& bytes) { ASSERT_EQ(::write(_fd, bytes.constData(), bytes.size()), bytes.size()); }
    // Reads until at least count bytes have arrived or waitMs has passed, in 20 ms polls. One read
    // can take up to 512 bytes, so the result can exceed count, and it is shorter after a timeout;
    // tests use a short wait to prove that no answer came.
    QByteArray receive(int count, int waitMs = 2000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < count && timer.elapsed() < waitMs) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(_fd, chunk, sizeof chunk);
            if (n > 0)
                out.append(chunk, static_cast<int>(n));
        }
        return out;
    }

private:
    int _fd = -1;
};

// A six-byte frame: 0x5F, type, value low byte, value high byte, sum of those four mod 256, 0xF5.
// For request(1, 0x2A1) that is 5F 01 A1 02 03 F5, since 0x5F + 1 + 0xA1 + 2 = 0x103.
QByteArray request(int type, int value)
{
    QByteArray f;
    f.append(char(0x5F)).append(char(type)).append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    f.append(char((0x5F + type + (value & 0xFF) + ((value >> 8) & 0xFF)) & 0xFF)).append(char(0xF5));
    return f;
}

// The reply frame has four data bytes, so it is eight bytes long, with the checksum over the six
// before it.
QByteArray reply(int type, int d0, int d1, int d2, int d3)
{
    QByteArray f;
    for (int b : {0x5F, type, d0, d1, d2, d3, (0x5F + type + d0 + d1 + d2 + d3) & 0xFF, 0xF5})
        f.append(static_cast<char>(b));
    return f;
}

class Simulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Started with -1 where the other test passes a control port.
        ASSERT_TRUE(sim.start(-1, &error)) << error;
        station = std::make_unique<StationEnd>(sim.ptsPath());
        ASSERT_TRUE(station->isOpen());
    }

    IoBoardSim sim;
    std::unique_ptr<StationEnd> station;
};

}  // namespace

TEST_F(Simulator, AnswersEachRequestAsTheBoard)
{
    // A poll reply carries the input word low byte first: 0x305 gives 05 03.
    sim.setInputWord(0x305);
    sim.setTemperature(0, -250);
    sim.setTemperature(9, 0x12345678);

    station->send(request(2, 0));
    EXPECT_EQ(station->receive(8).toHex(), reply(2, 0x05, 0x03, 0, 0).toHex());

    station->send(request(1, 0x2A1));
    EXPECT_EQ(station->receive(8).toHex(), reply(1, 0xA1, 0x02, 0, 0).toHex());
    EXPECT_EQ(sim.outputWord(), 0x2A1);
    station->send(request(2, 0));
    // After the output frame, the poll reply also carries the output word in its last two data
    // bytes.
    EXPECT_EQ(station->receive(8).toHex(), reply(2, 0x05, 0x03, 0xA1, 0x02).toHex());

    station->send(request(3, 0));
    // A type-3 request is answered with eight replies. The first is channel 0's -250 as a
    // little-endian 32-bit two's complement value, 0xFFFFFF06.
    QByteArray expected = reply(3, 0x06, 0xFF, 0xFF, 0xFF);
    for (int ch = 1; ch < 8; ++ch)
        expected += reply(3, 0, 0, 0, 0);
    EXPECT_EQ(station->receive(64).toHex(), expected.toHex());

    station->send(request(4, 0));
    const QByteArray second = station->receive(64);
    ASSERT_EQ(second.size(), 64);
    // Type 4 serves the next eight channels, so its second reply is channel 9, 0x12345678
    // little-endian.
    EXPECT_EQ(second.mid(8, 8).toHex(), reply(4, 0x78, 0x56, 0x34, 0x12).toHex());

    // An unknown request is counted and not answered.
    station->send(request(9, 0));
    EXPECT_TRUE(station->receive(1, 200).isEmpty());
    const IoBoardSim::Counters c = sim.counters();
    // Only the two type-2 requests count as polls.
    EXPECT_EQ(c.polls, 2u);
    EXPECT_EQ(c.outputFrames, 1u);
    EXPECT_EQ(c.tempRequests0, 1u);
    EXPECT_EQ(c.tempRequests1, 1u);
    EXPECT_EQ(c.otherFrames, 1u);
}

TEST_F(Simulator, LinesUpAgainAfterBrokenRequests)
{
    QByteArray badSum = request(2, 0);
    badSum[4] = 0;
    // Three stray bytes, then a frame with a bad checksum, then the first four bytes of a valid
    // output frame; the rest follows in a second write, so the parser must resync and join the
    // split frame.
    station->send(QByteArray::fromHex("00f55f") + badSum + request(1, 0x003).left(4));
    station->send(request(1, 0x003).mid(4));
    EXPECT_EQ(station->receive(8).toHex(), reply(1, 0x03, 0, 0, 0).toHex());
    EXPECT_TRUE(sim.waitForRequests(1, 1, 1000ms));
    // The 3 stray bytes plus the 6 bytes of the bad frame make the 9 skipped.
    EXPECT_EQ(sim.counters().skippedBytes, 9u);
    EXPECT_EQ(sim.counters().polls, 0u);
}

TEST_F(Simulator, FaultsOnTheLineAreWhatTheStationHasToSurvive)
{
    // The garbage includes 0x5F, which looks like a frame start to the station.
    sim.setGarbageBeforeReplies({0xAA, 0x5F});
    station->send(request(2, 0));
    EXPECT_EQ(station->receive(10).toHex(), (QByteArray::fromHex("aa5f") + reply(2, 0, 0, 0, 0)).toHex());

    sim.setGarbageBeforeReplies({});
    sim.setSplitReplies(3);
    station->send(request(2, 0));
    // With a split of 3, only the first 5 bytes arrive now; the last 3 are held back.
    EXPECT_EQ(station->receive(5).toHex(), reply(2, 0, 0, 0, 0).left(5).toHex());
    station->send(request(2, 0));
    // The next request releases the held 3 bytes ahead of the first 5 of the new reply.
    EXPECT_EQ(station->receive(8).toHex(), (reply(2, 0, 0, 0, 0).mid(5) + reply(2, 0, 0, 0, 0).left(5)).toHex());

    sim.setSplitReplies(0);
    // Clearing the split still delivers the tail that was held back.
    EXPECT_EQ(station->receive(3).toHex(), reply(2, 0, 0, 0, 0).mid(5).toHex());
    sim.setAnswering(false);
    station->send(request(2, 0));
    EXPECT_TRUE(station->receive(1, 200).isEmpty());
    EXPECT_TRUE(sim.waitForRequests(2, 3, 1000ms));

    sim.setAnswering(true);
    // Output frames are still answered, but the reply and outputWord show 0 instead of the
    // requested word.
    sim.setApplyOutputs(false);
    station->send(request(1, 0x001));
    EXPECT_EQ(station->receive(8).toHex(), reply(1, 0, 0, 0, 0).toHex());
    EXPECT_EQ(sim.outputWord(), 0);
}

TEST_F(Simulator, ReportsOutputFramesWithTheirTime)
{
    std::vector<int> words;
    // Guards words between the observer's calls and the read below.
    std::mutex mutex;
    sim.setOutputObserver([&](int word, IoBoardSim::Clock::time_point) {
        std::lock_guard<std::mutex> lock(mutex);
        words.push_back(word);
    });
    const auto before = IoBoardSim::Clock::now();
    // Two frames in one write must both be parsed and reported in order.
    station->send(request(1, 0x011) + request(1, 0x012));
    ASSERT_TRUE(sim.waitForRequests(1, 2, 2000ms));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(words, (std::vector<int>{0x011, 0x012}));
    }
    const auto requests = sim.takeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[0].at, before);
    EXPECT_EQ(requests[1].value, 0x012);
    // takeRequests empties the list, so a second call finds nothing.
    EXPECT_TRUE(sim.takeRequests().empty());
}

TEST(SimulatorControl, CommandsChangeTheBoard)
{
    IoBoardSim sim;
    struct Case
    {
        const char* line;
        const char* answer;
        int inputs;
    };
    // Inputs are numbered 1 to 10 on bits 0 to 9: "set 10" ORs in 0x200 and "clear 1" clears bit
    // 0. Each rejected line leaves the word at 0x007. 4294967296 is 2^32, just past 32 bits.
    const Case cases[] = {
        {"in 0x005", "ok in=0x005 out=0x000 polls=0", 0x005},
        {"set 10", "ok in=0x205 out=0x000 polls=0", 0x205},
        {"clear 1", "ok in=0x204 out=0x000 polls=0", 0x204},
        {"IN 0b11", "ok in=0x003 out=0x000 polls=0", 0x003},
        {"in 7", "ok in=0x007 out=0x000 polls=0", 0x007},
        {"in 0x400", "error input word must be 0 to 0x3FF", 0x007},
        {"in -1", "error input word must be 0 to 0x3FF", 0x007},
        {"in 12abc", "error input word must be 0 to 0x3FF", 0x007},
        {"set 0", "error input number must be 1 to 10", 0x007},
        {"set 11", "error input number must be 1 to 10", 0x007},
        {"temp 15 -40", "ok temp 15=-40", 0x007},
        {"temp 16 1", "error channel must be 0 to 15", 0x007},
        {"temp 1 4294967296", "error value must be a 32-bit number", 0x007},
        {"silent on", "ok silent on", 0x007},
        {"state", "ok in=0x007 out=0x000 polls=0", 0x007},
        {"", "error empty command", 0x007},
        {"reboot now", "error unknown command: reboot now", 0x007},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim.handleCommand(c.line), c.answer) << c.line;
        EXPECT_EQ(sim.inputWord(), c.inputs) << c.line;
    }
    EXPECT_EQ(sim.temperature(15), -40);
}

TEST(SimulatorControl, OneCommandALineOnTheLoopbackSocket)
{
    IoBoardSim sim;
    const quint16 port = qntest::freeTcpPort();
    std::string error;
    ASSERT_TRUE(sim.start(port, &error)) << error;
    EXPECT_EQ(sim.controlPort(), port);

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(socket.waitForConnected(3000));
    // One complete line ending in CR LF, then a partial "sta" that the next write completes, so
    // commands split across writes are joined.
    socket.write("in 0x00F\r\nsta");
    socket.flush();
    QThread::msleep(50);
    socket.write("te\n");
    QByteArray answers;
    QElapsedTimer timer;
    timer.start();
    // Collects until both answers have arrived or three seconds pass.
    while (answers.count('\n') < 2 && timer.elapsed() < 3000) {
        socket.waitForReadyRead(100);
        answers += socket.readAll();
    }
    EXPECT_EQ(answers, QByteArray("ok in=0x00F out=0x000 polls=0\nok in=0x00F out=0x000 polls=0\n"));
    EXPECT_EQ(sim.inputWord(), 0x00F);

    socket.write("quit\n");
    socket.flush();
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState ||
                socket.waitForDisconnected(3000));

    // An endless line is refused and the connection closed.
    QTcpSocket flood;
    flood.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(flood.waitForConnected(3000));
    // 400 bytes without a newline make the line too long; the answer comes before the disconnect.
    flood.write(QByteArray(400, 'x'));
    flood.flush();
    ASSERT_TRUE(flood.waitForDisconnected(3000) || flood.state() == QAbstractSocket::UnconnectedState);
    EXPECT_EQ(flood.readAll(), QByteArray("error line too long\n"));
}
