#pragma once

#include <QtCore/QIODevice>
#include <QtCore/QString>

// Line settings of a serial port, in the names the station's code uses.
enum BaudRateType {
    BAUD1200,
    BAUD2400,
    BAUD4800,
    BAUD9600,
    BAUD19200,
    BAUD38400,
    BAUD57600,
    BAUD115200,
};

enum DataBitsType { DATA_5, DATA_6, DATA_7, DATA_8 };

enum ParityType { PAR_NONE, PAR_ODD, PAR_EVEN, PAR_SPACE };

enum StopBitsType { STOP_1, STOP_2 };

enum FlowType { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

struct PortSettings
{
    BaudRateType BaudRate = BAUD9600;
    DataBitsType DataBits = DATA_8;
    ParityType Parity = PAR_NONE;
    StopBitsType StopBits = STOP_1;
    FlowType FlowControl = FLOW_OFF;
    long Timeout_Millisec = 10;
};

// Error codes of lastError().
enum {
    E_NO_ERROR = 0,
    E_INVALID_FD,
    E_NO_DEVICE,
    E_NOT_A_TERMINAL,
    E_PERMISSION,
    E_OPEN_FAILED,
    E_SETTINGS_REJECTED,
    E_READ_FAILED,
    E_WRITE_FAILED,
};

// A serial port as a sequential, unbuffered QIODevice. The settings can be
// given before or after open(); an open port applies them at once.
class QextSerialBase : public QIODevice
{
    Q_OBJECT

public:
    // Polling: the owner asks bytesAvailable() and reads; EventDriven: the
    // port also emits readyRead() from the event loop of its thread.
    enum QueryMode { Polling, EventDriven };

    explicit QextSerialBase(const QString& name = QString(), QueryMode mode = EventDriven);
    ~QextSerialBase() override;

    virtual void setPortName(const QString& name);
    virtual QString portName() const;
    QueryMode queryMode() const { return _queryMode; }
    virtual void setQueryMode(QueryMode mode);

    virtual void setBaudRate(BaudRateType rate) = 0;
    virtual BaudRateType baudRate() const { return Settings.BaudRate; }
    virtual void setDataBits(DataBitsType bits) = 0;
    virtual DataBitsType dataBits() const { return Settings.DataBits; }
    virtual void setParity(ParityType parity) = 0;
    virtual ParityType parity() const { return Settings.Parity; }
    virtual void setStopBits(StopBitsType bits) = 0;
    virtual StopBitsType stopBits() const { return Settings.StopBits; }
    virtual void setFlowControl(FlowType flow) = 0;
    virtual FlowType flowControl() const { return Settings.FlowControl; }
    // How long a read waits for a first byte when none is waiting.
    virtual void setTimeout(long millisec) = 0;
    long timeout() const { return Settings.Timeout_Millisec; }

    bool isSequential() const override { return true; }
    virtual ulong lastError() const { return lastErr; }

protected:
    void setLastError(ulong code, const QString& text);

    PortSettings Settings;
    QString port;
    ulong lastErr = E_NO_ERROR;

private:
    QueryMode _queryMode;
};
