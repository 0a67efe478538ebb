#pragma once

#include <termios.h>

#include "qextserialbase.h"

class QSocketNotifier;

// A serial port on termios: a real "/dev/ttyS<n>", a USB adapter or a
// pseudo-terminal. The device path is opened as given. The line is raw
// (no echo, no line editing, no character translation), so every byte value
// passes unchanged.
class Posix_QextSerialPort : public QextSerialBase
{
    Q_OBJECT

public:
    explicit Posix_QextSerialPort(const QString& name = QString(),
                                  QextSerialBase::QueryMode mode = QextSerialBase::EventDriven);
    Posix_QextSerialPort(const QString& name, const PortSettings& settings,
                         QextSerialBase::QueryMode mode = QextSerialBase::EventDriven);
    ~Posix_QextSerialPort() override;

    // Opens the device and applies the settings; false with lastError() and
    // errorString() telling why (missing, not a terminal, refused settings).
    bool open(OpenMode mode) override;
    // Restores the line settings found at open() and closes the device.
    void close() override;
    // Waits until everything written has left the port.
    void flush();

    void setBaudRate(BaudRateType rate) override;
    void setDataBits(DataBitsType bits) override;
    void setParity(ParityType parity) override;
    void setStopBits(StopBitsType bits) override;
    void setFlowControl(FlowType flow) override;
    void setTimeout(long millisec) override;

    qint64 bytesAvailable() const override;
    qint64 size() const override { return bytesAvailable(); }

    // The descriptor of the open device, -1 when closed.
    int handle() const { return _fd; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool applySettings();
    bool waitFor(short events, long millisec) const;

    int _fd = -1;
    termios _saved{};
    bool _haveSaved = false;
    QSocketNotifier* _notifier = nullptr;
};
