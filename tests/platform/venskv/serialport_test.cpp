// The termios serial port on pseudo-terminals: raw bytes both ways, the line
// settings as the kernel holds them, the read timeout and the failures an
// owner has to report.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "posix_qextserialport.h"
#include "testsupport.h"

namespace {

// The far end of a pseudo-terminal, raw; it also keeps the line up.
class PtyPeer
{
public:
    // If any pseudo-terminal step fails the constructor returns early with _keeper still -1, so
    // isValid() reports it and each test stops at its first assertion.
    PtyPeer()
    {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0)
            return;
        char name[128] = {};
        ::ptsname_r(_master, name, sizeof name);
        _path = QString::fromLocal8Bit(name);
        // The master side is made raw so the bytes the tests write and read there pass unchanged.
        termios t{};
        ::tcgetattr(_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(_master, TCSANOW, &t);
        // Holding the slave open keeps the line up while the port closes and reopens it, and the
        // tests read and set the port's termios through this descriptor.
        _keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyPeer()
    {
        // Only descriptors still open are closed; hangUp sets both to -1 so nothing is closed
        // twice.
        if (_keeper >= 0)
            ::close(_keeper);
        if (_master >= 0)
            ::close(_master);
    }

    bool isValid() const { return _master >= 0 && _keeper >= 0; }
    QString path() const { return _path; }
    int keeper() const { return _keeper; }

    // ASSERT_EQ in a void helper returns from this helper only when the write is short; the
    // calling test carries on.
    void write(const QByteArray& bytes) { ASSERT_EQ(::write(_master, bytes.constData(), bytes.size()), bytes.size()); }
    // What the port sent, waiting up to `waitMs` for `count` bytes.
    QByteArray read(int count, int waitMs = 2000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Polling in 50 ms slices lets the deadline be rechecked; on timeout it returns fewer
        // bytes, and since whole chunks are appended it may return more than count.
        while (out.size() < count && timer.elapsed() < waitMs) {
            pollfd p{_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(_master, chunk, sizeof chunk);
            if (n > 0)
                out.append(chunk, static_cast<int>(n));
        }
        return out;
    }
    // Closes the far end: the port sees the line hang up.
    void hangUp()
    {
        ::close(_keeper);
        _keeper = -1;
        ::close(_master);
        _master = -1;
    }

private:
    int _master = -1;
    int _keeper = -1;
    QString _path;
};

// Waits until the port has `count` bytes waiting (the pseudo-terminal passes
// bytes on asynchronously).
bool waitAvailable(const Posix_QextSerialPort& port, qint64 count, int waitMs = 2000)
{
    QElapsedTimer timer;
    timer.start();
    // Checks every 1 ms and gives up with false once waitMs has passed.
    while (port.bytesAvailable() < count) {
        if (timer.elapsed() > waitMs)
            return false;
        ::usleep(1000);
    }
    return true;
}

QByteArray allByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

std::unique_ptr<Posix_QextSerialPort> openBoardPort(const QString& path)
{
    // Returns null if open fails; otherwise the line is set to 115200 8N1 without flow control and
    // a 1 ms read timeout, the board's settings.
    auto port = std::make_unique<Posix_QextSerialPort>(path, QextSerialBase::Polling);
    if (!port->open(QIODevice::ReadWrite))
        return nullptr;
    port->setBaudRate(BAUD115200);
    port->setDataBits(DATA_8);
    port->setParity(PAR_NONE);
    port->setStopBits(STOP_1);
    port->setFlowControl(FLOW_OFF);
    port->setTimeout(1);
    return port;
}

}  // namespace

TEST(SerialPort, EveryByteValuePassesUnchangedBothWays)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    auto port = openBoardPort(peer.path());
    ASSERT_TRUE(port) << "open failed";
    const QByteArray bytes = allByteValues();

    // Includes CR, LF, XON/XOFF, ^C and ^D, which a cooked line would change.
    ASSERT_EQ(port->write(bytes), bytes.size());
    // The peer returns whatever arrived within its wait, so a short or altered transfer shows up
    // as a mismatch here.
    EXPECT_EQ(peer.read(bytes.size()), bytes);

    peer.write(bytes);
    ASSERT_TRUE(waitAvailable(*port, bytes.size()));
    // After the wait exactly the 256 bytes are pending, none lost or added, and one read drains
    // them to zero.
    EXPECT_EQ(port->bytesAvailable(), bytes.size());
    QByteArray got(bytes.size(), '\0');
    EXPECT_EQ(port->read(got.data(), got.size()), bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(port->bytesAvailable(), 0);
}

TEST(SerialPort, LineSettingsReachTheDevice)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    // Each case pairs the port settings with what the kernel should hold: speed, character size,
    // and the c_cflag and c_iflag bits that must be set or clear.
    struct Case
    {
        const char* name;
        BaudRateType baud;
        DataBitsType bits;
        ParityType parity;
        StopBitsType stop;
        FlowType flow;
        speed_t speed;
        tcflag_t size;
        tcflag_t cflagSet;
        tcflag_t cflagClear;
        tcflag_t iflagSet;
        tcflag_t iflagClear;
    };
    // A pseudo-terminal always carries 8 bits without a parity bit (the
    // kernel resets CSIZE and PARENB), so those two are checked through what
    // the port reports; everything else as the kernel holds it.
    const Case cases[] = {
        {"board line 115200 8N1", BAUD115200, DATA_8, PAR_NONE, STOP_1, FLOW_OFF, B115200, CS8,
         CREAD | CLOCAL, PARODD | CSTOPB | CRTSCTS, 0, IXON | IXOFF | INPCK},
        {"9600 7E2 hardware flow", BAUD9600, DATA_7, PAR_EVEN, STOP_2, FLOW_HARDWARE, B9600, CS8,
         CSTOPB | CRTSCTS, PARODD, INPCK, IXON | IXOFF},
        {"19200 8O1 xon/xoff", BAUD19200, DATA_8, PAR_ODD, STOP_1, FLOW_XONXOFF, B19200, CS8,
         PARODD, CSTOPB | CRTSCTS, IXON | IXOFF | INPCK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port per case on the same peer, so each open starts from the line the previous
        // close left.
        Posix_QextSerialPort port(peer.path(), QextSerialBase::Polling);
        // Settings before open() apply at open(), the rest at once.
        port.setBaudRate(c.baud);
        port.setDataBits(c.bits);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.setParity(c.parity);
        port.setStopBits(c.stop);
        port.setFlowControl(c.flow);

        termios t{};
        ASSERT_EQ(::tcgetattr(peer.keeper(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(t.c_iflag & c.iflagClear, 0u);
        // Raw: no echo, no line editing, no signals, no translation.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(port.baudRate(), c.baud);
        EXPECT_EQ(port.dataBits(), c.bits);
        EXPECT_EQ(port.parity(), c.parity);
        port.close();
    }
}

TEST(SerialPort, CloseRestoresTheLineFoundAtOpen)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    termios before{};
    ASSERT_EQ(::tcgetattr(peer.keeper(), &before), 0);
    // Echo and 4800 baud are values the port's raw 115200 setup replaces, so finding them after
    // close shows the saved line was put back.
    before.c_lflag |= ECHO;
    ::cfsetospeed(&before, B4800);
    ASSERT_EQ(::tcsetattr(peer.keeper(), TCSANOW, &before), 0);

    auto port = openBoardPort(peer.path());
    ASSERT_TRUE(port);
    port->close();
    EXPECT_FALSE(port->isOpen());
    termios after{};
    ASSERT_EQ(::tcgetattr(peer.keeper(), &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B4800));
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

TEST(SerialPort, ReadWaitsNoLongerThanItsTimeout)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    auto port = openBoardPort(peer.path());
    ASSERT_TRUE(port);
    char buffer[16];

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(port->read(buffer, sizeof buffer), 0);  // the board's 1 ms
    // 500 ms is far above the 1 ms timeout and only guards against a read that blocks.
    EXPECT_LT(timer.elapsed(), 500);

    port->setTimeout(200);
    timer.restart();
    EXPECT_EQ(port->read(buffer, sizeof buffer), 0);
    // At least 150 ms, leaving slack below 200 for timer granularity, shows the longer timeout is
    // honoured.
    EXPECT_GE(timer.elapsed(), 150);

    // A byte that comes while the read waits ends the wait.
    port->setTimeout(3000);
    timer.restart();
    // The writer sleeps 100 ms so the read is already waiting; got 1 and an elapsed time under
    // 2500 ms show the byte ended the 3000 ms wait early.
    std::thread late([&peer] {
        ::usleep(100 * 1000);
        peer.write(QByteArray("\x5F", 1));
    });
    const qint64 got = port->read(buffer, sizeof buffer);
    late.join();
    EXPECT_EQ(got, 1);
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST(SerialPort, OpenFailuresSayWhy)
{
    qntest::TempProgramDir dir;
    ASSERT_TRUE(dir.writeFile(QStringLiteral("plain.txt"), "not a line"));
    struct Case
    {
        const char* name;
        QString path;
        ulong error;
    };
    // A missing path, a regular file and a directory each fail open with their own error code.
    const Case cases[] = {
        {"missing device", dir.filePath(QStringLiteral("ttyS7")), E_NO_DEVICE},
        {"a plain file", dir.filePath(QStringLiteral("plain.txt")), E_NOT_A_TERMINAL},
        {"a folder", dir.path(), E_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posix_QextSerialPort port(c.path, QextSerialBase::Polling);
        EXPECT_FALSE(port.open(QIODevice::ReadWrite));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.lastError(), c.error);
        // The message starts with the device path so an owner can report which port failed.
        EXPECT_TRUE(port.errorString().startsWith(c.path)) << port.errorString().toStdString();
        // A port that failed to open reports nothing to read and refuses writes with -1.
        EXPECT_EQ(port.bytesAvailable(), 0);
        EXPECT_EQ(port.write("x", 1), -1);
    }
}

TEST(SerialPort, HangUpOfTheFarEndIsAReadError)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    auto port = openBoardPort(peer.path());
    ASSERT_TRUE(port);
    peer.hangUp();
    char buffer[8];
    qint64 got = 0;
    QElapsedTimer timer;
    timer.start();
    // Reads may still time out with 0 before the hang-up is seen, so the loop retries for up to 2
    // s until one returns non-zero.
    while (got == 0 && timer.elapsed() < 2000)
        got = port->read(buffer, sizeof buffer);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(port->lastError(), static_cast<ulong>(E_READ_FAILED));
}

TEST(SerialPort, EventDrivenPortSignalsWaitingBytes)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    Posix_QextSerialPort port(peer.path(), QextSerialBase::EventDriven);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    // The spy is attached before the peer writes so the signal cannot be missed.
    QSignalSpy ready(&port, &QIODevice::readyRead);
    peer.write("abc");
    ASSERT_TRUE(ready.wait(3000));
    // readyRead can fire before all three bytes have arrived, so the test also waits for
    // bytesAvailable before reading.
    ASSERT_TRUE(waitAvailable(port, 3));
    EXPECT_EQ(port.readAll(), QByteArray("abc"));
}
