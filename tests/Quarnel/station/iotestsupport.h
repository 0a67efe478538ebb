#pragma once

// Helpers of the I/O board tests: a pseudo-terminal whose far end the test
// plays as the board, a thread-safe log capture and a fixture that gives the
// I/O globals and a live parameter set fresh values for every test.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include "globals.h"
#include "mainio.h"
#include "stationsettings.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace iotest {

// One request frame the station sent.
struct Request
{
    int type = 0;
    int value = 0;
};

// A pseudo-terminal whose slave the station opens; the test reads the
// station's requests and writes board replies on the master. A second slave
// descriptor keeps the line up and shows what waits for the station.
class PtyBoard
{
public:
    PtyBoard()
    {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0)
            return;
        char name[128] = {};
        ::ptsname_r(_master, name, sizeof name);
        _path = QString::fromLocal8Bit(name);
        termios t{};
        ::tcgetattr(_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(_master, TCSANOW, &t);
        ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
        _keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyBoard()
    {
        if (_keeper >= 0)
            ::close(_keeper);
        if (_master >= 0)
            ::close(_master);
    }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    bool isValid() const { return _master >= 0 && _keeper >= 0; }
    QString path() const { return _path; }

    // Writes to a station whose thread runs: it may read the bytes as soon as
    // they arrive, so the caller waits for their effect instead.
    void write(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(_master, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }

    // Writes to a station driven pass by pass and waits until the bytes wait
    // at its side (the line passes them on asynchronously).
    void send(const QByteArray& bytes)
    {
        const int before = waitingForStation();
        ASSERT_EQ(::write(_master, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        QElapsedTimer timer;
        timer.start();
        while (waitingForStation() < before + bytes.size() && timer.elapsed() < 3000)
            ::usleep(200);
        ASSERT_GE(waitingForStation(), before + bytes.size());
    }
    int waitingForStation() const
    {
        int n = 0;
        ::ioctl(_keeper, FIONREAD, &n);
        return n;
    }

    // Everything the station sent so far, waiting up to `waitMs` for at
    // least `atLeast` bytes.
    QByteArray receive(int atLeast = 0, int waitMs = 2000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::read(_master, chunk, sizeof chunk);
            if (n > 0) {
                _pending.append(chunk, static_cast<int>(n));
                continue;
            }
            if (_pending.size() >= atLeast || timer.elapsed() >= waitMs)
                break;
            pollfd p{_master, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        QByteArray out = _pending;
        _pending.clear();
        return out;
    }

    // The station's requests; a byte stream that is not whole, well-formed
    // requests fails the test.
    QList<Request> requests(int atLeast = 0, int waitMs = 2000)
    {
        const QByteArray bytes = receive(atLeast * 6, waitMs);
        QList<Request> out;
        EXPECT_EQ(bytes.size() % 6, 0) << bytes.toHex().toStdString();
        for (int i = 0; i + 6 <= bytes.size(); i += 6) {
            const auto* f = reinterpret_cast<const unsigned char*>(bytes.constData() + i);
            EXPECT_EQ(f[0], 0x5F);
            EXPECT_EQ(f[5], 0xF5);
            EXPECT_EQ(f[4], (f[0] + f[1] + f[2] + f[3]) & 0xFF) << "request checksum";
            out.append({f[1], f[2] | (f[3] << 8)});
        }
        return out;
    }

    // A board reply, its checksum worked out here.
    static QByteArray reply(int type, int d0, int d1, int d2, int d3)
    {
        QByteArray f;
        f.append(char(0x5F)).append(char(type)).append(char(d0)).append(char(d1)).append(char(d2)).append(char(d3));
        int sum = 0;
        for (char c : f)
            sum += static_cast<unsigned char>(c);
        f.append(char(sum & 0xFF)).append(char(0xF5));
        return f;
    }
    static QByteArray inputReply(int inputs, int echo)
    {
        return reply(2, inputs & 0xFF, (inputs >> 8) & 0x03, echo & 0xFF, (echo >> 8) & 0x03);
    }
    static QByteArray temperatureReply(int type, qint32 value)
    {
        const quint32 v = static_cast<quint32>(value);
        return reply(type, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF);
    }

private:
    int _master = -1;
    int _keeper = -1;
    QString _path;
    QByteArray _pending;
};

using LogCapture = qntest::LogCapture;

// Fresh I/O globals, a live parameter set in machine mode 0 and a record sink.
class IoTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        pMutexIO = &_mutex;
        gDataIn = 0;
        gDataOut = 0;
        gIOID = 0;
        gisCOM = 0;
        gfLED = -1;
        led = 0xFF;
        gisSafeDoorOpen = false;
        gisRunWTD = false;
        gpWPara = &para;
        for (QString& name : gaName)
            name.clear();
        // Never the host's own "/dev/ttyS0".
        useSerialDevice(programDir.filePath(QStringLiteral("no-board/ttyS%1")));
    }
    void TearDown() override
    {
        gpWPara = nullptr;
        pMutexIO = nullptr;
        gIOID = 0;
    }

    // Points the station setting of the serial device at `path`.
    void useSerialDevice(const QString& path)
    {
        ASSERT_TRUE(StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice), path));
    }

    WizardPara para;
    qntest::FakeRecordSink records;

private:
    QMutex _mutex;
};

}  // namespace iotest
