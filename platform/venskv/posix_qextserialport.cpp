/*
 * Drives a termios serial device as an unbuffered, sequential QIODevice. open() opens the path
 * without blocking, refuses anything that is not a terminal, saves the line settings it finds,
 * applies Settings through applySettings(), drops any bytes already waiting and, in EventDriven
 * mode with reading allowed, forwards descriptor readiness to readyRead(). Each setter stores its
 * value in Settings and calls applySettings(), which does nothing while the port is closed, so
 * settings given before open() take effect there. readData() and writeData() loop over
 * non-blocking calls and use poll() to wait up to Timeout_Millisec. close() puts the saved
 * settings back before releasing the descriptor.
 */
#include "posix_qextserialport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>

namespace {

// Each enumerator has its case; 9600 is returned only for a value outside the enum.
speed_t speedOf(BaudRateType rate)
{
    switch (rate) {
    case BAUD1200: return B1200;
    case BAUD2400: return B2400;
    case BAUD4800: return B4800;
    case BAUD9600: return B9600;
    case BAUD19200: return B19200;
    case BAUD38400: return B38400;
    case BAUD57600: return B57600;
    case BAUD115200: return B115200;
    }
    return B9600;
}

// As with speedOf, the CS8 fallback is reached only by a value outside the enum.
tcflag_t sizeOf(DataBitsType bits)
{
    switch (bits) {
    case DATA_5: return CS5;
    case DATA_6: return CS6;
    case DATA_7: return CS7;
    case DATA_8: return CS8;
    }
    return CS8;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

Posix_QextSerialPort::Posix_QextSerialPort(const QString& name, QextSerialBase::QueryMode mode)
    : QextSerialBase(name, mode)
{
}

Posix_QextSerialPort::Posix_QextSerialPort(const QString& name, const PortSettings& settings,
                                           QextSerialBase::QueryMode mode)
    : QextSerialBase(name, mode)
{
    Settings = settings;
}

Posix_QextSerialPort::~Posix_QextSerialPort()
{
    if (isOpen())
        close();
}

bool Posix_QextSerialPort::open(OpenMode mode)
{
    if (isOpen())
        return true;
    int access = O_RDWR;
    // Only the read/write bits count: ReadOnly gives O_RDONLY, WriteOnly O_WRONLY, and both or
    // neither stay O_RDWR.
    if ((mode & ReadWrite) == ReadOnly)
        access = O_RDONLY;
    else if ((mode & ReadWrite) == WriteOnly)
        access = O_WRONLY;

    const QByteArray path = QFile::encodeName(port);
    // Non-blocking, so a port without carrier does not hang the open, and
    // reads wait only as long as the timeout says.
    _fd = ::open(path.constData(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (_fd < 0) {
        // errno is copied before any other call can overwrite it.
        const int error = errno;
        const ulong code = error == ENOENT ? E_NO_DEVICE
                           : (error == EACCES || error == EPERM) ? E_PERMISSION
                                                                 : E_OPEN_FAILED;
        setLastError(code, port + QStringLiteral(": ") + systemText(error));
        return false;
    }
    if (!::isatty(_fd)) {
        setLastError(E_NOT_A_TERMINAL, port + QStringLiteral(": not a terminal device"));
        ::close(_fd);
        _fd = -1;
        return false;
    }
    // Recorded so that close() restores settings only when they could be read.
    _haveSaved = ::tcgetattr(_fd, &_saved) == 0;
    if (!applySettings()) {
        ::close(_fd);
        _fd = -1;
        _haveSaved = false;
        return false;
    }
    // Bytes that waited before we came are not ours to answer.
    ::tcflush(_fd, TCIOFLUSH);
    // Unbuffered means every read and write goes straight to readData and writeData.
    QIODevice::open(mode | Unbuffered);
    setLastError(E_NO_ERROR, QString());
    // The notifier is parented to the port and exists only while it is open.
    if (queryMode() == EventDriven && (mode & ReadOnly)) {
        _notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, &QIODevice::readyRead);
    }
    return true;
}

void Posix_QextSerialPort::close()
{
    // A port that never opened still gets its QIODevice state reset.
    if (_fd < 0) {
        QIODevice::close();
        return;
    }
    QIODevice::close();
    // The notifier watches _fd, so it is deleted before the descriptor is closed.
    delete _notifier;
    _notifier = nullptr;
    if (_haveSaved)
        ::tcsetattr(_fd, TCSANOW, &_saved);
    ::close(_fd);
    _fd = -1;
    _haveSaved = false;
}

void Posix_QextSerialPort::flush()
{
    if (_fd >= 0)
        ::tcdrain(_fd);
}

bool Posix_QextSerialPort::applySettings()
{
    // Reports success while closed, so a setter only records the value until open() applies it.
    if (_fd < 0)
        return true;  // applied at open()
    termios t{};
    if (::tcgetattr(_fd, &t) != 0) {
        setLastError(E_SETTINGS_REJECTED, port + QStringLiteral(": ") + systemText(errno));
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Every bit the switches below may set is cleared first, so a change such as PAR_ODD to
    // PAR_NONE leaves no PARODD or INPCK behind.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= sizeOf(Settings.DataBits);
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    switch (Settings.Parity) {
    case PAR_NONE:
        break;
    case PAR_ODD:
        t.c_cflag |= PARENB | PARODD;
        t.c_iflag |= INPCK;
        break;
    case PAR_EVEN:
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        break;
    case PAR_SPACE:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (Settings.StopBits == STOP_2)
        t.c_cflag |= CSTOPB;
    switch (Settings.FlowControl) {
    case FLOW_OFF:
        break;
    case FLOW_HARDWARE:
        t.c_cflag |= CRTSCTS;
        break;
    case FLOW_XONXOFF:
        t.c_iflag |= IXON | IXOFF;
        break;
    }
    // Reads never block in the kernel; the timeout is waited for in readData.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(Settings.BaudRate);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(_fd, TCSANOW, &t) != 0) {
        setLastError(E_SETTINGS_REJECTED, port + QStringLiteral(": ") + systemText(errno));
        return false;
    }
    return true;
}

void Posix_QextSerialPort::setBaudRate(BaudRateType rate)
{
    Settings.BaudRate = rate;
    applySettings();
}

void Posix_QextSerialPort::setDataBits(DataBitsType bits)
{
    Settings.DataBits = bits;
    applySettings();
}

void Posix_QextSerialPort::setParity(ParityType parity)
{
    Settings.Parity = parity;
    applySettings();
}

void Posix_QextSerialPort::setStopBits(StopBitsType bits)
{
    Settings.StopBits = bits;
    applySettings();
}

void Posix_QextSerialPort::setFlowControl(FlowType flow)
{
    Settings.FlowControl = flow;
    applySettings();
}

void Posix_QextSerialPort::setTimeout(long millisec)
{
    Settings.Timeout_Millisec = millisec < 0 ? 0 : millisec;
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    if (_fd < 0)
        return 0;
    int waiting = 0;
    // A failed query counts as nothing waiting.
    if (::ioctl(_fd, FIONREAD, &waiting) != 0)
        return 0;
    // Adds whatever the QIODevice base still holds, such as bytes pushed back with ungetChar().
    return waiting + QIODevice::bytesAvailable();
}

bool Posix_QextSerialPort::waitFor(short events, long millisec) const
{
    pollfd p{_fd, events, 0};
    int rc;
    do {
        // Retries on EINTR; true only when an asked event arrived before the timeout ran out.
        rc = ::poll(&p, 1, static_cast<int>(millisec));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

qint64 Posix_QextSerialPort::readData(char* data, qint64 maxSize)
{
    if (_fd < 0)
        return -1;
    if (maxSize <= 0)
        return 0;
    bool hungUp = false;
    // At most two reads with one wait between them: with a 10 ms timeout and an idle line, the
    // first read gives 0, poll waits 10 ms, and 0 is returned.
    for (bool waited = false;;) {
        // A raw line without VMIN/VTIME gives 0 (not EAGAIN) when empty.
        const ssize_t n = ::read(_fd, data, static_cast<size_t>(maxSize));
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setLastError(E_READ_FAILED, port + QStringLiteral(": ") + systemText(errno));
            return -1;
        }
        // Set only after poll reported a hang-up or error; if the read after that still finds
        // nothing, the line is treated as gone.
        if (hungUp) {
            setLastError(E_READ_FAILED, port + QStringLiteral(": the line hung up"));
            return -1;
        }
        // A timeout of 0 never waits, so an empty line returns 0 at once.
        if (waited || Settings.Timeout_Millisec <= 0)
            return 0;
        pollfd p{_fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, static_cast<int>(Settings.Timeout_Millisec));
        } while (rc < 0 && errno == EINTR);
        // A poll timeout is not an error: the caller gets 0 bytes.
        if (rc <= 0)
            return 0;
        hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        waited = true;
    }
}

qint64 Posix_QextSerialPort::writeData(const char* data, qint64 maxSize)
{
    if (_fd < 0)
        return -1;
    qint64 written = 0;
    // Partial writes continue from the offset reached.
    while (written < maxSize) {
        const ssize_t n = ::write(_fd, data + written, static_cast<size_t>(maxSize - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setLastError(E_WRITE_FAILED, port + QStringLiteral(": ") + systemText(errno));
            // Bytes already sent are reported in place of -1, so the caller knows how far it got.
            return written > 0 ? written : -1;
        }
        // The line is full: wait for room as long as a read would wait.
        if (!waitFor(POLLOUT, qMax(1L, Settings.Timeout_Millisec)))
            break;
    }
    // A wait for room that timed out ends here with fewer bytes than asked, possibly 0; a zero
    // timeout still waits 1 ms per stall.
    return written;
}
