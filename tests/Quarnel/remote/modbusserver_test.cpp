/*
 * Exercises the Modbus TCP server end to end. Each fixture test starts a server on a free loopback
 * port. It drives that server through the libmodbus-based Client, through RawClient (a plain
 * socket that sends exact bytes), or through bare POSIX sockets. It then checks the bytes on the
 * wire and the register banks behind the server. writeData fills the status bank that clients
 * read, and readData returns the command bank that clients write. Write reports arrive as
 * sigWriteChange and are collected by WriteLog on the test's thread, so tests waiting for them
 * process events through waitUntil. Some tests read /proc/net/tcp for the kernel's view of a
 * connection, and one runs the server in a child process with few file descriptors.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>
#include <modbus.h>

#include "modbusclient.h"

#include "modbusserver.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

// Spaces only make the text readable and are removed before decoding, so fields can be grouped
// freely, as in "0001 0000 0006 01 03 0000 0001".
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Polls `done` until it holds or `ms` pass, running pending events in slices of up to 10 ms
// between checks. This lets signals queued to this thread, such as the server's write reports, be
// delivered meanwhile. The result is a final evaluation of `done`, so a condition met just at the
// deadline still counts as reached.
bool waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Without this sleep the loop would spin at full speed whenever processEvents finds
        // nothing to do.
        QThread::msleep(1);
    }
    return done();
}

using Client = qntest::ModbusClient;

// A client on a plain socket, for byte-exact, split and pipelined frames.
class RawClient
{
public:
    // From `source` (127.0.0.x) when given, so the server sees another host.
    bool connectTo(quint16 port, const char* source = nullptr)
    {
        // The bind must come before connectToHost to fix the local address; a failed bind ends the
        // attempt with false and no connection is tried.
        if (source && !_socket.bind(QHostAddress(QString::fromLatin1(source))))
            return false;
        // The server always listens on loopback here; only the source address varies.
        _socket.connectToHost(QHostAddress::LocalHost, port);
        // False also when the server does not accept within 3 s, which tests use to show that
        // nothing is listening.
        return _socket.waitForConnected(3000);
    }
    void send(const QByteArray& bytes)
    {
        // Loops until Qt's write buffer is empty, so the bytes have reached the kernel when send
        // returns; a 3 s stall ends the loop with bytes possibly left unsent.
        _socket.write(bytes);
        while (_socket.bytesToWrite() > 0 && _socket.waitForBytesWritten(3000)) {
        }
    }
    // Exactly `n` bytes, or fewer when they do not come within the time.
    QByteArray receive(int n, int ms = 3000)
    {
        // Waits in 20 ms steps until `n` bytes are buffered or `ms` pass; any bytes beyond `n`
        // stay buffered for the next receive. A short result therefore means the answer was
        // missing or cut.
        QElapsedTimer timer;
        timer.start();
        while (_socket.bytesAvailable() < n && timer.elapsed() < ms)
            _socket.waitForReadyRead(20);
        return _socket.read(n);
    }
    // Nothing arrives within `ms`.
    bool quietFor(int ms)
    {
        // Both checks are needed: bytes already buffered before this call raise no new readyRead,
        // so waitForReadyRead alone would miss them.
        return !_socket.waitForReadyRead(ms) && _socket.bytesAvailable() == 0;
    }
    bool closedByServer(int ms = 3000)
    {
        // A socket already unconnected counts as closed by the server; otherwise the wait gives
        // false if the server has not closed within `ms`.
        if (_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        return _socket.waitForDisconnected(ms);
    }
    // abort resets the connection at once without a graceful close, the way a client that vanishes
    // would.
    void close() { _socket.abort(); }
    // Says it is done and waits until the server has closed its end.
    bool leave() { return ::shutdown(int(_socket.socketDescriptor()), SHUT_WR) == 0 && closedByServer(); }

private:
    // One socket per RawClient; connectTo binds it, so each RawClient connects once.
    QTcpSocket _socket;
};

// Collects sigWriteChange on the test's (GUI) thread, as the main window does.
class WriteLog : public QObject
{
public:
    // The lambda runs in this object's thread, the test's thread, because `this` is given as the
    // context of the connection. offGuiThread notes any call that comes on another thread all the
    // same.
    explicit WriteLog(ModbusServer* server)
    {
        connect(server, &ModbusServer::sigWriteChange, this, [this](const QList<int>& indexes) {
            lists.append(indexes);
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offGuiThread = true;
        });
    }
    // One entry per signal, in the order received; tests count entries to count acknowledged write
    // requests.
    QList<QList<int>> lists;
    bool offGuiThread = false;
};

class ModbusServerTest : public ::testing::Test
{
protected:
    // Each test gets its own server on a newly found port. reAction both binds and starts serving,
    // so the server must report running before any test body starts.
    void SetUp() override
    {
        server = std::make_unique<ModbusServer>();
        port = qntest::freeTcpPort();
        ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, port));
        ASSERT_TRUE(server->isRunning());
    }

    // Register i holds 0x1000 + i, so every value read shows its own address; register 2040
    // (0x07F8), for example, holds 0x17F8.
    QVector<quint16> statusPattern() const
    {
        QVector<quint16> values(ModbusServer::kRegisterCount);
        for (int i = 0; i < values.size(); ++i)
            values[i] = quint16(0x1000 + i);
        return values;
    }

    std::unique_ptr<ModbusServer> server;
    quint16 port = 0;
};

// CRC_Check yields a QVariant, so the test checks both that it holds a quint16 and its value.
// Empty input must leave the initial 0xFFFF untouched, and "123456789" is the usual check string,
// whose CRC-16/MODBUS is 0x4B37.
TEST(CrcCheck, IsCrc16Modbus)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        quint16 crc;
    };
    const Case cases[] = {
        {"nothing", QByteArray(), 0xFFFF},
        {"check string", QByteArray("123456789"), 0x4B37},
        {"rtu read request", hex("01 03 0000 000A"), 0xCDC5},
        {"one zero byte", hex("00"), 0x40BF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast is needed because QByteArray stores char while CRC_Check takes unsigned char.
        const QVariant crc = CRC_Check(reinterpret_cast<const unsigned char*>(c.data.constData()), c.data.size());
        EXPECT_EQ(crc.userType(), qMetaTypeId<quint16>());
        EXPECT_EQ(crc.value<quint16>(), c.crc);
    }
}

class ModbusServerSettingsTest : public qntest::ProgramDirTest
{
};

// With no settings file in programDir, the server falls back to any address and port 502, and
// construction alone opens no listener.
TEST_F(ModbusServerSettingsTest, DefaultsToAllAddressesAndPort502AndListensOnNothing)
{
    const ModbusServer server;
    EXPECT_EQ(server.address(), QHostAddress(QHostAddress::Any));
    EXPECT_EQ(server.port(), 502);
    EXPECT_FALSE(server.isRunning());
}

// The station settings are read when the server is built, but the listener opens only at
// initialize(), so an earlier connect must fail.
TEST_F(ModbusServerSettingsTest, ListensOnTheStationSettingsOnceItsOwnerStartsIt)
{
    const quint16 port = qntest::freeTcpPort();
    {
        // The inner block destroys the QSettings, which writes the file to disk, before
        // ModbusServer reads it.
        QSettings ini(programDir.filePath(StationSettings::kFileName), QSettings::IniFormat);
        ini.setValue(StationSettings::kModbusAddress, "127.0.0.1");
        ini.setValue(StationSettings::kModbusPort, port);
    }
    ModbusServer server;
    EXPECT_EQ(server.address(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(server.port(), port);
    EXPECT_FALSE(server.isRunning());
    {
        RawClient early;
        EXPECT_FALSE(early.connectTo(port));
    }

    ASSERT_TRUE(server.initialize());
    EXPECT_TRUE(server.initialize());  // already running: no second loop
    // writeData fills the status bank, which is what a client reads with function 3.
    server.writeData(3, 0xBEEF);
    Client client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read(3, 1), QVector<quint16>{0xBEEF});
}

// A failed reAction leaves the server stopped with its old listener already closed, so neither
// port answers; a later reAction on a free port still works.
TEST_F(ModbusServerTest, ReActionReportsAListenFailure)
{
    QTcpServer occupant;
    const quint16 busy = qntest::freeTcpPort();
    // The occupant keeps the port bound for the whole test, so the server's listen must fail.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, busy));

    EXPECT_FALSE(server->reAction(QHostAddress::LocalHost, busy));
    EXPECT_FALSE(server->isRunning());
    RawClient oldPort;
    EXPECT_FALSE(oldPort.connectTo(port));  // the previous listener is gone

    const quint16 other = qntest::freeTcpPort();
    ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, other));
    Client client(other);
    EXPECT_TRUE(client.connected());
}

// deinitialize keeps both banks. The status bank filled by writeData and the command bank filled
// by a client survive a stop and a start on another port.
TEST_F(ModbusServerTest, BanksKeepTheirValuesAcrossStopAndStart)
{
    server->writeData(7, 0x0707);
    {
        Client client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.write(9, {0x0909}));
    }
    Client held(port);
    ASSERT_TRUE(held.connected());
    // The stop is checked to drop this socket, so the server must first count it as a connection.
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));

    server->deinitialize();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->connectionCount(), 0);  // the stop drops every client socket
    // The libmodbus read on a connection dropped by the server yields no values.
    EXPECT_TRUE(held.read(7, 1).isEmpty());

    const quint16 other = qntest::freeTcpPort();
    ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, other));
    Client client(other);
    EXPECT_EQ(client.read(7, 1), QVector<quint16>{0x0707});
    quint16 value = 0;
    server->readData(9, value);
    EXPECT_EQ(value, 0x0909);
}

// Only unit 1 is answered; other units get silence, not an exception. The same connection must
// still answer the next frame, which shows the unanswered one was consumed whole.
TEST_F(ModbusServerTest, AnswersUnitOneOnly)
{
    server->writeData(100, {0x0A0A, 0x0B0B});
    struct Case
    {
        const char* name;
        int unit;
        bool answered;
    };
    const Case cases[] = {
        {"unit 1", 1, true},
        {"unit 0", 0, false},
        {"unit 255", 255, false},
        {"unit 2", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port, c.unit);
        ASSERT_TRUE(client.connected());
        // A 300 ms response timeout (0 s plus 300000 µs) keeps each unanswered case short.
        modbus_set_response_timeout(client.ctx(), 0, 300000);
        const QVector<quint16> values = client.read(100, 2);
        if (c.answered) {
            EXPECT_EQ(values, (QVector<quint16>{0x0A0A, 0x0B0B}));
        } else {
            EXPECT_TRUE(values.isEmpty());
            EXPECT_EQ(errno, ETIMEDOUT);
            // The unanswered frame was taken whole: the connection still works.
            modbus_set_slave(client.ctx(), 1);
            // Register 101 holds 0x0B0B from the writeData at 100 above.
            EXPECT_EQ(client.read(101, 1), QVector<quint16>{0x0B0B});
        }
    }
}

// Function 3 reads the status bank and function 16 writes the command bank. After every command
// register is written, the client still reads the status pattern while readData sees the commands.
TEST_F(ModbusServerTest, ClientsReadTheStatusBankAndWriteTheCommandBank)
{
    WriteLog log(server.get());
    const QVector<quint16> status = statusPattern();
    server->writeData(0, status);

    Client client(port);
    ASSERT_TRUE(client.connected());
    QVector<quint16> read;
    // A request can carry at most modbus::kMaxReadQuantity registers, so the bank is read in
    // chunks, with the last one possibly shorter.
    for (int start = 0; start < ModbusServer::kRegisterCount; start += modbus::kMaxReadQuantity) {
        const int count = std::min(modbus::kMaxReadQuantity, ModbusServer::kRegisterCount - start);
        const QVector<quint16> part = client.read(start, count);
        ASSERT_EQ(part.size(), count) << "at " << start << ": " << modbus_strerror(errno);
        read += part;
    }
    EXPECT_EQ(read, status);

    QVector<quint16> commands(ModbusServer::kRegisterCount);
    QList<int> expectedIndexes;
    for (int i = 0; i < commands.size(); ++i) {
        // XOR with multiples of 7 makes the command values differ from each other and from the
        // status pattern.
        commands[i] = quint16(0xC000 ^ (i * 7));
        expectedIndexes.append(i);
    }
    for (int start = 0; start < ModbusServer::kRegisterCount; start += modbus::kMaxWriteQuantity) {
        const int count = std::min(modbus::kMaxWriteQuantity, ModbusServer::kRegisterCount - start);
        ASSERT_TRUE(client.write(start, commands.mid(start, count))) << modbus_strerror(errno);
    }
    EXPECT_EQ(server->readData(0, ModbusServer::kRegisterCount), commands);
    EXPECT_EQ(client.read(0, 3), status.mid(0, 3));  // the banks are separate

    // Every written register is reported, changed or not.
    ASSERT_TRUE(client.write(5, commands.mid(5, 2)));
    // One report is expected per write request: the chunks that cover the bank, counted by ceiling
    // division, plus the rewrite of 5 and 6. For example, 10 registers in chunks of 4 give (10 +
    // 3) / 4 = 3 requests.
    const int writes = (ModbusServer::kRegisterCount + modbus::kMaxWriteQuantity - 1) / modbus::kMaxWriteQuantity + 1;
    ASSERT_TRUE(waitUntil([&] { return log.lists.size() == writes; }));
    QList<int> reported;
    // Joined in order, the reports of all but the last write must list every index exactly once,
    // from 0 upwards.
    for (int i = 0; i + 1 < log.lists.size(); ++i)
        reported += log.lists.at(i);
    EXPECT_EQ(reported, expectedIndexes);
    // Registers 5 and 6 get the same values again and are reported all the same.
    EXPECT_EQ(log.lists.last(), (QList<int>{5, 6}));
    EXPECT_FALSE(log.offGuiThread);
}

// While busy, a write of a guarded register is put to the station with its
// value before anything is stored: the block applies unless the station
// refuses it, or does not decide within the wait; a word that comes later
// changes nothing and the connection goes on in order.
TEST_F(ModbusServerTest, WhileBusyAGuardedWriteIsDecidedByTheStationOnItsValue)
{
    // The longest the server waits for the station's verdict on a guarded write, in ms.
    server->setStationWait(300);
    std::atomic<bool> busy{false};
    QList<QPair<int, quint16>> asked;  // on this (the server object's) thread
    // Registers 1 and 3 are guarded. The verdict callback returns true to refuse, so this station
    // keeps a guarded write only when its value is 5. `busy` is atomic because the test changes it
    // while the server asks it.
    server->refuseWhileBusy({1, 3}, [&busy] { return busy.load(); }, [&asked](int index, quint16 value) {
        asked.append({index, value});
        return value != 5;
    });
    WriteLog log(server.get());
    // Registers 1-4 in one block from a client thread while this thread
    // runs its events; 0 when acknowledged, else errno.
    const auto writeBlock = [this](QVector<quint16> block) {
        std::atomic<int> result{-1};
        std::thread plc([&] {
            const Client client(port, 1, 2000);
            result = !client.connected() ? -2 : client.write(1, block) ? 0 : errno;
        });
        // Runs this thread's events for up to 10 s so the verdict callback can be called while the
        // client thread waits for its answer.
        waitUntil([&] { return result.load() != -1; }, 10000);
        plc.join();
        return result.load();
    };
    struct Case
    {
        const char* name;
        bool busy;
        QVector<quint16> block;
        int result;
        QList<QPair<int, quint16>> asked;
    };
    // Not busy: nothing is asked. Busy with 5 at both guarded registers: each is asked in index
    // order and the block is stored. Busy with 6 at register 3: that value is refused, the client
    // gets the busy exception (EMBXSBUSY), and none of the four values is stored. An unguarded
    // register alone is never put to the station.
    const Case cases[] = {
        {"not busy: not asked", false, {6, 1, 6, 1}, 0, {}},
        {"the values the station keeps", true, {5, 2, 5, 2}, 0, {{1, 5}, {3, 5}}},
        {"one value it refuses", true, {5, 3, 6, 3}, EMBXSBUSY, {{1, 5}, {3, 6}}},
        {"an unguarded register alone", true, {}, 0, {}},
    };
    // `bank` mirrors what the command bank at 0 to 5 should hold and changes only on acknowledged
    // writes.
    QVector<quint16> bank = server->readData(0, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        busy = c.busy;
        asked.clear();
        const int lists = log.lists.size();
        // With no guarded register the server does not wait for the station, so a blocking write
        // from this thread is enough.
        if (c.block.isEmpty()) {
            const Client client(port, 1, 2000);
            ASSERT_TRUE(client.write(5, {7}));
            bank[5] = 7;
        } else {
            EXPECT_EQ(writeBlock(c.block), c.result);
            if (c.result == 0)
                std::copy(c.block.begin(), c.block.end(), bank.begin() + 1);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(server->readData(0, 6), bank);
        // An acknowledged write brings exactly one report and a refused one none; the extra 50 ms
        // wait catches a late or extra report.
        ASSERT_TRUE(waitUntil([&] { return log.lists.size() == lists + (c.result == 0 ? 1 : 0); }, 1000));
        QTest::qWait(50);
        EXPECT_EQ(log.lists.size(), lists + (c.result == 0 ? 1 : 0)) << "nothing told of a refused write";
    }

    // The station does not get to it: refused once the wait is over, nothing
    // stored; its word, when it comes, changes nothing.
    busy = true;
    asked.clear();
    const int lists = log.lists.size();
    // On this thread the verdict cannot be given while the write blocks, since no events run, so
    // the server's wait must run out.
    const Client client(port, 1, 2000);
    ASSERT_TRUE(client.connected());
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(client.write(1, {5, 4}));  // this thread runs no events meanwhile
    EXPECT_EQ(errno, EMBXSBUSY);
    // At least 95 % of the 300 ms wait, that is 285 ms, leaving room for timer rounding.
    EXPECT_GE(waited.elapsed(), 300 * 95 / 100);
    // Running events now lets the delayed question reach the callback after the refusal was sent.
    QTest::qWait(100);
    EXPECT_EQ(asked, (QList<QPair<int, quint16>>{{1, 5}})) << "asked all the same, too late";
    EXPECT_EQ(server->readData(0, 6), bank);
    EXPECT_EQ(log.lists.size(), lists);
    // writeData sets the status bank; reading it on the same connection shows that frames still
    // follow in order after the refusal.
    server->writeData(0, quint16(0x0A0B));
    EXPECT_EQ(client.read(0, 1), QVector<quint16>{0x0A0B}) << "the connection goes on";
}

// The accessors clip to the bank. Writes wholly outside it do nothing, and writes partly outside
// keep only the part inside: writeData(2046, {1, 2, 3, 4}) stores 1 and 2, and writeData(-2, {5,
// 6, 7}) stores only 7 at register 0.
TEST_F(ModbusServerTest, RegisterAccessorsKeepToTheBanks)
{
    server->writeData(-1, 7);
    server->writeData(ModbusServer::kRegisterCount, 7);
    server->writeData(2046, {1, 2, 3, 4});
    server->writeData(-2, {5, 6, 7});
    server->writeData(100, QVector<quint16>());
    QVector<quint16> expected(ModbusServer::kRegisterCount, 0);
    expected[2046] = 1;
    expected[2047] = 2;
    expected[0] = 7;

    Client client(port);
    ASSERT_TRUE(client.connected());
    QVector<quint16> status;
    // Reads the whole status bank in requests of 64 registers to compare it with `expected`.
    for (int start = 0; start < ModbusServer::kRegisterCount; start += 64)
        status += client.read(start, 64);
    EXPECT_EQ(status, expected);

    ASSERT_TRUE(client.write(0, {11, 12, 13, 14}));
    ASSERT_TRUE(client.write(2044, {21, 22, 23, 24}));
    // Single-register reads outside the bank leave `value` as it was, which the preset 99 shows.
    quint16 value = 99;
    server->readData(-1, value);
    EXPECT_EQ(value, 99);
    server->readData(ModbusServer::kRegisterCount, value);
    EXPECT_EQ(value, 99);
    server->readData(2047, value);
    EXPECT_EQ(value, 24);

    struct Case
    {
        const char* name;
        int start;
        int count;
        QVector<quint16> values;
    };
    // Ranged reads always return `count` values when count is positive, with 0 for positions
    // outside the bank. Start -2 with count 4 covers -2, -1, 0 and 1, giving 0, 0, 11, 12. A start
    // at the end, or a count of zero or less, gives nothing.
    const Case cases[] = {
        {"inside", 1, 2, {12, 13}},
        {"over the end", 2046, 4, {23, 24, 0, 0}},
        {"before the start", -2, 4, {0, 0, 11, 12}},
        {"at the end", ModbusServer::kRegisterCount, 1, {}},
        {"nothing", 0, 0, {}},
        {"negative count", 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server->readData(c.start, c.count), c.values);
    }
}

// A read answer over statusPattern(), built by hand.
QByteArray patternAnswer(const char* tid, int start, int count)
{
    // Builds the header (transaction id, protocol 0, a length of 3 + 2 * count for unit, function,
    // byte count and data), then each register i as the two bytes of 0x1000 + i. The length is
    // written as one byte after a zero, so it only holds for counts up to 126: 3 + 2 * 126 = 255.
    QByteArray out = hex(tid) + hex("0000");
    out.append(char(0)).append(char(3 + 2 * count)).append(char(1)).append(char(3)).append(char(2 * count));
    for (int i = start; i < start + count; ++i)
        out.append(char(0x10 + (i >> 8))).append(char(i & 0xFF));
    return out;
}

// Each request is sent together with a probe in one write. The probe's answer must follow the
// request's own answer, or come first when there is none, so an unanswered frame must be consumed
// exactly, no more and no less.
TEST_F(ModbusServerTest, AnswersAreByteExactAndUnansweredFramesDoNotBlockTheNext)
{
    WriteLog log(server.get());
    server->writeData(0, statusPattern());
    struct Case
    {
        const char* name;
        QByteArray request;
        QByteArray answer;  // empty: none
    };
    // Worked cases include the read of 16 from 2040: only 2040 to 2047 exist, so 8 registers come
    // back with length 0x13 = 3 + 16. The long read asks 200 (0xC8) from 1940 (0x794) and gets
    // 2048 - 1940 = 108. The write of 3 at 2047 is acknowledged with quantity 3 but stores only
    // 0xAAAA. A read of 127 gets no answer while 126 does.
    const Case cases[] = {
        {"read 10 from 0", hex("1234 0000 0006 01 03 0000 000A"),
         hex("1234 0000 0017 01 03 14 1000 1001 1002 1003 1004 1005 1006 1007 1008 1009")},
        {"read from 2040 stops at the end of the bank", hex("0002 0000 0006 01 03 07F8 0010"),
         hex("0002 0000 0013 01 03 10 17F8 17F9 17FA 17FB 17FC 17FD 17FE 17FF")},
        {"read of nothing", hex("0003 0000 0006 01 03 0005 0000"), hex("0003 0000 0003 01 03 00")},
        {"protocol identifier is echoed", hex("0004 ABCD 0006 01 03 0001 0001"),
         hex("0004 ABCD 0005 01 03 02 1001")},
        {"write 2 at 10", hex("0005 0000 000B 01 10 000A 0002 04 1111 2222"),
         hex("0005 0000 0006 01 10 000A 0002")},
        {"write at 2047 keeps to the bank", hex("0006 0000 000D 01 10 07FF 0003 06 AAAA BBBB CCCC"),
         hex("0006 0000 0006 01 10 07FF 0003")},
        {"write under transaction 0x0110", hex("0110 0000 000B 01 10 0014 0002 04 3333 4444"),
         hex("0110 0000 0006 01 10 0014 0002")},
        {"write whose byte count disagrees with its quantity", hex("0010 0000 000B 01 10 0050 0002 03 5151 5252"),
         hex("0010 0000 0006 01 10 0050 0002")},
        {"read of 126", hex("000E 0000 0006 01 03 0000 007E"), patternAnswer("000E", 0, 126)},
        {"long read near the end of the bank", hex("0011 0000 0006 01 03 0794 00C8"), patternAnswer("0011", 0x794, 108)},
        {"read at 2048", hex("0007 0000 0006 01 03 0800 0001"), {}},
        {"write at 2048", hex("0008 0000 0009 01 10 0800 0001 02 5555"), {}},
        {"unit 0", hex("0009 0000 0006 00 03 0000 0001"), {}},
        {"unit 255", hex("000A 0000 0006 FF 03 0000 0001"), {}},
        {"unit 2", hex("000B 0000 0006 02 03 0000 0001"), {}},
        // Codes the station does not serve get exception 01 (illegal function)
        // and change nothing; the read after each is still answered.
        {"function 1", hex("0013 0000 0006 01 01 0000 0008"), hex("0013 0000 0003 01 81 01")},
        {"function 2", hex("0014 0000 0006 01 02 0000 0008"), hex("0014 0000 0003 01 82 01")},
        {"function 4", hex("000C 0000 0006 01 04 0000 0001"), hex("000C 0000 0003 01 84 01")},
        {"function 5", hex("0015 0000 0006 01 05 0030 FF00"), hex("0015 0000 0003 01 85 01")},
        {"function 6", hex("000D 0000 0006 01 06 0030 0001"), hex("000D 0000 0003 01 86 01")},
        {"function 15", hex("0016 0000 0008 01 0F 0030 0008 01 FF"), hex("0016 0000 0003 01 8F 01")},
        {"function 23", hex("0017 0000 000D 01 17 0000 0001 0030 0001 02 7777"), hex("0017 0000 0003 01 97 01")},
        {"function 4 for unit 2", hex("0018 0000 0006 02 04 0000 0001"), {}},
        {"read of 127", hex("0012 0000 0006 01 03 0000 007F"), {}},
        {"write cut off inside its data", hex("000F 0000 0009 01 10 0030 0002 04 1111"), {}},
    };
    // Each request goes out together with a probe; the probe's answer must be
    // the next thing after the request's own answer, or the first when none.
    const QByteArray probe = hex("FFFE 0000 0006 01 03 0000 0001");
    // The probe reads register 0, which holds 0x1000 in the pattern.
    const QByteArray probeAnswer = hex("FFFE 0000 0005 01 03 02 1000");
    RawClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.send(c.request + probe);
        const QByteArray expected = c.answer + probeAnswer;
        // Comparing hex text makes a failure show which bytes differ.
        EXPECT_EQ(client.receive(expected.size()).toHex(' '), expected.toHex(' '));
    }
    // Nothing is left over after the last case, so no frame was answered twice.
    EXPECT_TRUE(client.quietFor(50));

    EXPECT_EQ(server->readData(10, 2), (QVector<quint16>{0x1111, 0x2222}));
    EXPECT_EQ(server->readData(20, 2), (QVector<quint16>{0x3333, 0x4444}));
    // The write at 2047 stored only its first value; the other two fell outside the bank.
    EXPECT_EQ(server->readData(2047, 1), QVector<quint16>{0xAAAA});
    // The write whose byte count disagrees with its quantity was stored all the same.
    EXPECT_EQ(server->readData(0x50, 2), (QVector<quint16>{0x5151, 0x5252}));
    EXPECT_EQ(server->readData(0x30, 2), (QVector<quint16>{0, 0}));  // cut-off write not applied
    ASSERT_TRUE(waitUntil([&] { return log.lists.size() >= 4; }));
    // Only the four applied writes are reported, in order; the write at 2047 reports just the
    // index inside the bank.
    EXPECT_EQ(log.lists, (QList<QList<int>>{{10, 11}, {2047}, {20, 21}, {0x50, 0x51}}));
}

// The server answers nothing while a frame is incomplete. The read arrives in 2, 7 and 3 bytes,
// and the write one byte at a time with 2 ms gaps, so several reads of the server's socket see
// partial frames.
TEST_F(ModbusServerTest, SplitFramesAreAnsweredOnceComplete)
{
    server->writeData(0, statusPattern());
    RawClient client;
    ASSERT_TRUE(client.connectTo(port));

    const QByteArray read = hex("0021 0000 0006 01 03 0002 0002");
    client.send(read.left(2));
    EXPECT_TRUE(client.quietFor(50));
    client.send(read.mid(2, 7));
    EXPECT_TRUE(client.quietFor(50));
    client.send(read.mid(9));
    EXPECT_EQ(client.receive(13), hex("0021 0000 0007 01 03 04 1002 1003"));

    const QByteArray write = hex("0022 0000 000B 01 10 0040 0002 04 ABCD EF01");
    for (int i = 0; i < write.size(); ++i) {
        client.send(write.mid(i, 1));
        QThread::msleep(2);
    }
    EXPECT_EQ(client.receive(12), hex("0022 0000 0006 01 10 0040 0002"));
    EXPECT_EQ(server->readData(0x40, 2), (QVector<quint16>{0xABCD, 0xEF01}));
}

// Forty frames alternate between a read of register i (even i) and a write of value i to command
// register 0x100 + i (odd i). pdu[2] is the low address byte and pdu[7] the low value byte. Read
// frames are 12 bytes and write frames 15, so the later 7-byte pieces cut across frame edges.
TEST_F(ModbusServerTest, EveryPipelinedRequestIsAnsweredInOrder)
{
    server->writeData(0, statusPattern());
    QByteArray stream;
    QByteArray answers;
    for (int i = 0; i < 40; ++i) {
        ModbusFrame frame;
        frame.transactionId = quint16(0x0100 + i);
        frame.unitId = 1;
        if (i % 2 == 0) {
            frame.pdu = hex("03 0000 0001");
            frame.pdu[2] = char(i);
            stream += modbus::encode(frame);
            // The expected answer is built by the same helpers the server uses, carrying register
            // i of the pattern, 0x1000 + i.
            answers += modbus::readAnswer(frame, {quint16(0x1000 + i)});
        } else {
            frame.pdu = hex("10 0100 0001 02 0000");
            frame.pdu[2] = char(i);
            frame.pdu[7] = char(i);
            stream += modbus::encode(frame);
            answers += modbus::writeAnswer(frame, quint16(0x0100 + i), 1);
        }
    }
    // All in one arrival, then again in pieces cut across the frames.
    RawClient client;
    ASSERT_TRUE(client.connectTo(port));
    client.send(stream);
    EXPECT_EQ(client.receive(answers.size()).toHex(' '), answers.toHex(' '));
    // The second pass sends the same stream again, so the same answers are expected and the stored
    // values do not change.
    for (int at = 0; at < stream.size(); at += 7) {
        client.send(stream.mid(at, 7));
        QThread::msleep(1);
    }
    EXPECT_EQ(client.receive(answers.size()).toHex(' '), answers.toHex(' '));
    EXPECT_TRUE(client.quietFor(50));
    // Each odd i wrote its own index to register 0x100 + i.
    for (int i = 1; i < 40; i += 2) {
        quint16 value = 0;
        server->readData(0x0100 + i, value);
        EXPECT_EQ(value, i);
    }
}

// Half a frame on connection `a` must neither hold up nor mix with a whole frame on `b`, so each
// connection keeps its own partial bytes.
TEST_F(ModbusServerTest, EachConnectionHasItsOwnReceiveBuffer)
{
    server->writeData(0, statusPattern());
    RawClient a;
    RawClient b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));

    const QByteArray readA = hex("00A1 0000 0006 01 03 0004 0001");
    const QByteArray writeB = hex("00B1 0000 0009 01 10 0050 0001 02 5A5A");
    // The first 8 bytes carry the header and function code but not the address or quantity.
    a.send(readA.left(8));
    QThread::msleep(20);
    b.send(writeB);
    EXPECT_EQ(b.receive(12), hex("00B1 0000 0006 01 10 0050 0001"));
    EXPECT_TRUE(a.quietFor(50));
    a.send(readA.mid(8));
    EXPECT_EQ(a.receive(11), hex("00A1 0000 0005 01 03 02 1004"));
    EXPECT_TRUE(b.quietFor(50));
    EXPECT_EQ(server->readData(0x50, 1), QVector<quint16>{0x5A5A});
}

// Eight threads each run 100 rounds on their own connection. Each writes 10 command registers at
// 1000 + c * 10 and reads back its own status slice at c * 200, filled with c * 1000 + k. The
// slices do not overlap, so any wrong value means answers crossed between connections. Meanwhile
// this thread takes the 800 write reports.
TEST_F(ModbusServerTest, SeveralClientsAtOnce)
{
    WriteLog log(server.get());
    constexpr int kClients = 8;
    constexpr int kRounds = 100;
    constexpr int kSpan = 10;
    for (int c = 0; c < kClients; ++c)
        for (int k = 0; k < kSpan; ++k)
            server->writeData(c * 200 + k, quint16(c * 1000 + k));

    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            if (!client.connected()) {
                ++failures;
                ++finished;
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                QVector<quint16> command(kSpan);
                for (int k = 0; k < kSpan; ++k)
                    command[k] = quint16(c * 1000 + round * kSpan + k);
                if (!client.write(1000 + c * kSpan, command))
                    ++failures;
                const QVector<quint16> status = client.read(c * 200, kSpan);
                for (int k = 0; k < kSpan; ++k)
                    if (status.size() != kSpan || status[k] != quint16(c * 1000 + k))
                        ++failures;
            }
            ++finished;
        });
    }
    // The GUI thread keeps taking the change reports meanwhile.
    waitUntil([&] { return finished == kClients; }, 60000);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    for (int c = 0; c < kClients; ++c)
        for (int k = 0; k < kSpan; ++k) {
            quint16 value = 0;
            server->readData(1000 + c * kSpan + k, value);
            // The last round is 99, so client c's register k holds c * 1000 + 990 + k.
            EXPECT_EQ(value, quint16(c * 1000 + (kRounds - 1) * kSpan + k));
        }
    ASSERT_TRUE(waitUntil([&] { return log.lists.size() == kClients * kRounds; }));
    EXPECT_FALSE(log.offGuiThread);
}

// Aborted connections leave the count, and 20 clients that connect, read once and close each leave
// it again. The surviving connection is still served afterwards.
TEST_F(ModbusServerTest, ADisconnectedClientsSocketIsReleased)
{
    RawClient first;
    RawClient second;
    RawClient third;
    ASSERT_TRUE(first.connectTo(port));
    ASSERT_TRUE(second.connectTo(port));
    ASSERT_TRUE(third.connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 3; }));
    first.close();
    second.close();
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));

    for (int i = 0; i < 20; ++i) {
        Client client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read(0, 1).size(), 1);
    }
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
    third.send(hex("0001 0000 0006 01 03 0000 0001"));
    EXPECT_EQ(third.receive(11).size(), 11);
}

// The header gives length 0, which no frame can have, so the server cannot find where the next
// frame starts. It closes that connection and goes on serving the other.
TEST_F(ModbusServerTest, ALostFramingClosesOnlyThatConnection)
{
    RawClient bad;
    RawClient good;
    ASSERT_TRUE(bad.connectTo(port));
    ASSERT_TRUE(good.connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 2; }));

    bad.send(hex("0001 0000 0000 01 03"));
    EXPECT_TRUE(bad.closedByServer());
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
    good.send(hex("0002 0000 0006 01 03 0000 0001"));
    EXPECT_EQ(good.receive(11).size(), 11);
}

// Bytes the kernel holds unsent or unacknowledged on the loopback connection
// from `localPort` to `remotePort`; -1 when there is none.
qint64 sendQueueOf(quint16 localPort, quint16 remotePort)
{
    // In /proc/net/tcp each row has the local address:port in field 1 and the remote one in field
    // 2, with the port as four uppercase hex digits (port 502 is ":01F6"). Field 4 is
    // "tx_queue:rx_queue" in hex. Only the ports are matched, not the addresses.
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QByteArray(":") + QByteArray::number(localPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = QByteArray(":") + QByteArray::number(remotePort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1].endsWith(local) && fields[2].endsWith(remote))
            return fields[4].split(':').value(0).toLongLong(nullptr, 16);
    }
    return -1;
}

// The client reads nothing until the server's socket send queue stops growing, then sends three
// more batches whose answers must wait inside the server. All answers must then arrive whole and
// in order, and the client must not have been dropped.
TEST_F(ModbusServerTest, AnswersKeptForASlowReaderArriveWholeAndInOrder)
{
    server->writeData(0, statusPattern());
    // A small receive window, so the answers pile up on the server's side.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    sockaddr_in self{};
    socklen_t selfLength = sizeof(self);
    // The local port is needed to find the server's row, whose remote port is this client's.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength), 0);
    const quint16 clientPort = ntohs(self.sin_port);

    // Batches of reads whose start and quantity vary, so an answer out of
    // place or cut shows. Sent until the server's socket takes no more, then
    // three batches further: those answers wait in the server itself, far
    // below what gets a client dropped.
    QByteArray answers;
    int requestCount = 0;
    const auto sendBatch = [&] {
        QByteArray requests;
        for (int k = 0; k < 100; ++k, ++requestCount) {
            ModbusFrame frame;
            frame.transactionId = quint16(requestCount);
            frame.unitId = 1;
            // Starts step by 13 below 1900 and counts run from 100 to 125, so each read stays
            // inside the bank and under the 126 limit. Request 7, for example, asks for 107 from
            // 91.
            const int start = (requestCount * 13) % 1900;
            const int count = 100 + requestCount % 26;
            frame.pdu = hex("03 0000 0000");
            frame.pdu[1] = char(start >> 8);
            frame.pdu[2] = char(start & 0xFF);
            frame.pdu[4] = char(count);
            requests += modbus::encode(frame);
            answers += modbus::readAnswer(frame, statusPattern().mid(start, count));
        }
        // MSG_NOSIGNAL makes a closed connection give an error instead of raising SIGPIPE.
        return ::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL) == requests.size();
    };
    qint64 queued = sendQueueOf(port, clientPort);
    ASSERT_GE(queued, 0);
    bool full = false;
    // The 16 MiB cap ends the loop should the queue never stop changing.
    while (!full && answers.size() < 16 * 1024 * 1024) {
        ASSERT_TRUE(sendBatch());
        QElapsedTimer timer;
        timer.start();
        qint64 now = queued;
        // The queue counts as full when it has not changed within 200 ms of a batch.
        while (now == queued && timer.elapsed() < 200) {
            QThread::msleep(2);
            now = sendQueueOf(port, clientPort);
        }
        full = now == queued;
        queued = now;
    }
    ASSERT_TRUE(full) << "the server's socket took " << answers.size() << " bytes";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sendBatch());
    QThread::msleep(50);

    // A 5 s receive timeout ends the loop if answers stop coming, so a missing tail shows as a
    // size mismatch instead of a hang.
    const timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    QByteArray received;
    char chunk[65536];
    while (received.size() < answers.size()) {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        received.append(chunk, int(n));
    }
    EXPECT_EQ(server->connectionCount(), 1);
    ::close(fd);
    ASSERT_EQ(received.size(), answers.size());
    EXPECT_TRUE(received == answers);
}

// The client sends read after read and never reads. Once its unread answers pile up past the
// server's limit, the server must drop the connection.
TEST_F(ModbusServerTest, AClientThatReadsNoAnswersIsDropped)
{
    // A small receive window, so the answers pile up on the server's side.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));

    // Each 12-byte request asks for a 257-byte answer.
    QByteArray burst;
    for (int i = 0; i < 4000; ++i)
        burst += hex("0001 0000 0006 01 03 0000 007D");
    // With a 200 ms send timeout, a full send buffer makes send fail with EAGAIN instead of
    // blocking; any other error means the server reset the connection.
    const timeval timeout{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    QElapsedTimer timer;
    timer.start();
    while (server->connectionCount() == 1 && timer.elapsed() < 20000) {
        if (::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL) < 0 && errno != EAGAIN)
            break;  // reset by the server
    }
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
    ::close(fd);
}

// The kernel's own view of the server's end of the loopback connection from
// `clientPort` to the server's `port`: its timer ("tr:when", clock ticks).
QByteArray serverSideTimer(quint16 port, quint16 clientPort)
{
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = QByteArray(":") + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1].endsWith(local) && fields[2].endsWith(remote))
            return fields[5];
    }
    return QByteArray();
}

// The 32 clients are served one by one, 3 ms apart, so their idle times fall in index order.
// Client 1 then speaks again, so the two newcomers push out clients 0 and 2, the longest idle,
// while the rest stay.
TEST_F(ModbusServerTest, ThirtyTwoClientsAtMostAndTheLongestIdleMakesRoom)
{
    const QByteArray read = hex("0001 0000 0006 01 03 0000 0001");
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < ModbusServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(port)) << i;
        clients.back()->send(read);
        ASSERT_EQ(clients.back()->receive(11).size(), 11) << i;
        QThread::msleep(3);  // each quiet for longer than the next
    }
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == ModbusServer::kMaxConnections; }));
    // Client 1 speaks again: client 0 is now the longest without a byte.
    clients[1]->send(read);
    ASSERT_EQ(clients[1]->receive(11).size(), 11);
    QThread::msleep(20);

    for (int newcomer = 0; newcomer < 2; ++newcomer) {
        SCOPED_TRACE(newcomer);
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(port));
        clients.back()->send(read);
        EXPECT_EQ(clients.back()->receive(11).size(), 11);
        // A newcomer is served only after an old connection is dropped, so the count never passes
        // the limit.
        EXPECT_LE(server->connectionCount(), ModbusServer::kMaxConnections);
    }
    // Clients 0 and 2 made room; client 1 and the rest are served.
    EXPECT_TRUE(clients[0]->closedByServer());
    EXPECT_TRUE(clients[2]->closedByServer());
    for (int i : {1, 3, ModbusServer::kMaxConnections - 1}) {
        clients[i]->send(read);
        EXPECT_EQ(clients[i]->receive(11).size(), 11) << i;
    }
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == ModbusServer::kMaxConnections; }));
}

// A connection to the server from the loopback address `source`; -1 on failure.
int connectFrom(const char* source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Beyond 32 a newcomer took the longest idle connection of any host: one
// host opening connections in bursts cut the link of a PLC polling on its
// own, and the PLC alarmed.
TEST_F(ModbusServerTest, BurstsFromOneHostNeverCutAPlcThatPolls)
{
    std::atomic<bool> polling{true};
    std::atomic<int> polls{0};
    std::atomic<int> failures{0};
    std::thread plc([&] {
        const Client client(port, 1, 1000);
        if (!client.connected()) {
            ++failures;
            return;
        }
        while (polling) {
            if (client.read(0, 4).size() == 4)
                ++polls;
            else
                ++failures;
            QThread::msleep(200);
        }
    });
    ASSERT_TRUE(waitUntil([&] { return polls > 0 || failures > 0; }));
    // 127.0.0.2: 32 new connections every 100 ms, the round before closed after.
    std::vector<int> previous;
    int opened = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<int> burst;
        for (int i = 0; i < ModbusServer::kMaxConnections; ++i) {
            const int fd = connectFrom("127.0.0.2", port);
            if (fd >= 0) {
                burst.push_back(fd);
                ++opened;
            }
        }
        for (int fd : previous)
            ::close(fd);
        previous = burst;
        QThread::msleep(100);
    }
    for (int fd : previous)
        ::close(fd);
    polling = false;
    plc.join();
    EXPECT_EQ(opened, 30 * ModbusServer::kMaxConnections);
    EXPECT_EQ(failures.load(), 0) << "the polling PLC was cut";
    EXPECT_GE(polls.load(), 10);
}

// The edge: 32 hosts with one connection each. A newcomer from a 33rd takes
// the place of one that never asked anything; when every one of them polls,
// the newcomer is refused (and logged), and all 32 stay served.
TEST_F(ModbusServerTest, WhenEveryConnectionIsTheLastOfAPollingHostANewcomerIsRefused)
{
    const QByteArray read = hex("0001 0000 0006 01 03 0000 0001");
    const auto host = [](int i) { return QByteArray("127.0.0.") + QByteArray::number(10 + i); };
    for (bool lastOnePolls : {false, true}) {
        SCOPED_TRACE(lastOnePolls ? "all poll" : "one never asked");
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < ModbusServer::kMaxConnections; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(clients.back()->connectTo(port, host(i).constData())) << i;
            if (i + 1 < ModbusServer::kMaxConnections || lastOnePolls) {
                clients.back()->send(read);
                ASSERT_EQ(clients.back()->receive(11).size(), 11) << i;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == ModbusServer::kMaxConnections; }));
        qntest::LogCapture log;
        RawClient newcomer;
        ASSERT_TRUE(newcomer.connectTo(port, "127.0.0.99"));
        newcomer.send(read);
        if (lastOnePolls) {
            EXPECT_TRUE(newcomer.closedByServer());
            EXPECT_TRUE(waitUntil([&] { return log.contains(QLatin1String("refusing")); })) << log.dump();
        } else {
            EXPECT_EQ(newcomer.receive(11).size(), 11);
            EXPECT_TRUE(clients.back()->closedByServer()) << "the one that never asked made room";
        }
        const int served = lastOnePolls ? ModbusServer::kMaxConnections : ModbusServer::kMaxConnections - 1;
        for (int i = 0; i < served; ++i) {
            clients[i]->send(read);
            EXPECT_EQ(clients[i]->receive(11).size(), 11) << i;
        }
        EXPECT_LE(server->connectionCount(), ModbusServer::kMaxConnections);
        newcomer.close();
        for (auto& client : clients)
            client->close();
        ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
    }
}

TEST_F(ModbusServerTest, APeerGoneWithoutAWordIsReleased)
{
    // The idle limit of ten minutes, shortened; the rule is the same.
    server->deinitialize();
    server->setIdleLimit(qntest::scaled(1500));
    ASSERT_TRUE(server->reAction(QHostAddress::LocalHost, port));
    const QByteArray read = hex("0001 0000 0006 01 03 0000 0001");
    RawClient gone;
    RawClient polling;
    ASSERT_TRUE(gone.connectTo(port));
    ASSERT_TRUE(polling.connectTo(port));
    gone.send(read);
    ASSERT_EQ(gone.receive(11).size(), 11);
    // The gone one sends nothing more and never closes; the other polls.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qntest::scaled(3500)) {
        polling.send(read);
        ASSERT_EQ(polling.receive(11).size(), 11);
        QThread::msleep(100);
    }
    EXPECT_TRUE(gone.closedByServer(1000));
    EXPECT_EQ(server->connectionCount(), 1);
    polling.send(read);
    EXPECT_EQ(polling.receive(11).size(), 11);
}

// The server's end of a client connection runs a timer of kind 02, the keep-alive timer. It is due
// after more than 50 s and at most kKeepAliveIdleS seconds, counted at 100 ticks per second.
TEST_F(ModbusServerTest, ClientConnectionsProbeTheirPeerAfterAMinuteOfSilence)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(3000));
    ASSERT_TRUE(waitUntil([&] { return server->connectionCount() == 1; }));
    // The server's end runs the keep-alive timer, due within 60 s.
    const QByteArray timer = serverSideTimer(port, client.localPort());
    ASSERT_FALSE(timer.isEmpty());
    const QList<QByteArray> parts = timer.split(':');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], "02") << timer.constData();
    const qint64 ticks = parts[1].toLongLong(nullptr, 16);
    EXPECT_GT(ticks, 50 * 100) << timer.constData();
    EXPECT_LE(ticks, ModbusServer::kKeepAliveIdleS * 100) << timer.constData();
}

// The Modbus server alone in a process whose descriptors run out once a
// dozen more are open.
QN_TEST_CHILD(modbus_few_descriptors)
{
    // The server needs a QCoreApplication, and its event loop runs in app.exec() below.
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    ModbusServer server;
    // The exit codes 2, 3 and 4 tell which setup step failed.
    if (!server.reAction(QHostAddress::LocalHost, quint16(args.value(0).toUInt())))
        return 2;
    const int open = QDir(QStringLiteral("/proc/self/fd"))
                         .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                         .size();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    // Only the soft limit is lowered, to the descriptors open now plus 12, so the server runs out
    // of descriptors after a few clients.
    limit.rlim_cur = rlim_t(open + 12);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 4;
    // The parent waits for "ready" before connecting; fflush makes it reach the pipe at once.
    std::printf("ready\n");
    std::fflush(stdout);
    // The child ends itself after 60 s if the parent never kills it.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

// The test starts its own executable as a child running modbus_few_descriptors on a free port,
// then waits up to 10 s for "ready". It then opens more connections than the child has
// descriptors. Once they close, a new client must be served, and the output must show that
// accepting was paused.
TEST_F(ModbusServerSettingsTest, AcceptingResumesOnceDescriptorsAreFreeAgain)
{
    const quint16 childPort = qntest::freeTcpPort();
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(programDir.path());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--qn-child"), QStringLiteral("modbus_few_descriptors"), QString::number(childPort)});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] {
        child.waitForReadyRead(10);
        return child.peek(4096).contains("ready");
    }, 10000)) << child.readAll().constData();

    // A client served and gone first, as on a station. Under the sanitizers
    // this also lets the runtime check the server's object types once while
    // it can: that check takes two descriptors, and at the limit a failed
    // check passes for a broken object and ends the process.
    const QByteArray read = hex("0001 0000 0006 01 03 0000 0001");
    {
        RawClient first;
        ASSERT_TRUE(first.connectTo(childPort));
        first.send(read);
        ASSERT_EQ(first.receive(11).size(), 11) << child.readAll().constData();
        // leave shuts the write side and waits for the server to close its end, so the child has
        // finished with this connection before the flood starts.
        ASSERT_TRUE(first.leave()) << child.readAll().constData();
    }

    // Connect until it stalls: more clients than the server has descriptors.
    std::vector<std::unique_ptr<RawClient>> clients;
    // These connects succeed because the kernel completes them before the server accepts. The
    // server cannot accept the later ones, so the last one's request gets no answer.
    for (int i = 0; i < 30; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(childPort)) << i;
    }
    clients.back()->send(read);
    EXPECT_TRUE(clients.back()->quietFor(500)) << "the last one was never taken";

    // All close; a PLC that comes now is answered.
    clients.clear();
    Client plc(childPort, 1, 5000);
    const bool connected = plc.connected();
    const int answered = connected ? plc.read(0, 1).size() : 0;
    // Read before kill, so the check shows whether the child survived running out of descriptors.
    const bool alive = child.state() == QProcess::Running;
    child.kill();
    child.waitForFinished(5000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(alive) << output.constData();
    ASSERT_TRUE(connected) << output.constData();
    EXPECT_EQ(answered, 1) << output.constData();
    EXPECT_TRUE(output.contains("accepting paused")) << "the descriptors did run out: " << output.constData();
}

}  // namespace
