#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtCore/QtGlobal>

// Modbus TCP framing of one client connection and the two requests the station
// understands. Pure byte work, shared by the server and its fuzz target.

// One MBAP frame: the header fields and the PDU (function code first).
struct ModbusFrame
{
    quint16 transactionId = 0;
    quint16 protocolId = 0;
    quint8 unitId = 0;
    QByteArray pdu;
};

// Receive buffer of one connection. Bytes go in as they arrive; complete frames
// come out in order, cut by the MBAP length, so split and pipelined requests
// both work. A length no Modbus frame can have means the stream has lost its
// framing: the buffer reports Broken from then on and the connection is closed.
class ModbusFrameBuffer
{
public:
    static constexpr int kHeaderSize = 7;       // MBAP header including the unit identifier
    static constexpr int kLengthOffset = 4;
    static constexpr int kMinLength = 2;        // unit identifier and function code
    static constexpr int kMaxLength = 254;      // unit identifier and a 253-byte PDU
    static constexpr int kMaxFrameSize = 6 + kMaxLength;

    enum class Result { Frame, NeedMore, Broken };

    void append(const QByteArray& bytes);
    void append(const char* data, int size);
    // Takes the next complete frame out of the buffer.
    Result next(ModbusFrame* frame);
    // Bytes received but not yet taken out as frames.
    int pending() const { return _buffer.size() - _offset; }
    bool isBroken() const { return _broken; }

private:
    QByteArray _buffer;
    int _offset = 0;
    bool _broken = false;
};

// What one frame asks of the register banks.
struct ModbusRequest
{
    enum class Kind {
        None,   // not for us or malformed: no answer
        Read,   // function code 3
        Write,  // function code 16
    };
    Kind kind = Kind::None;
    quint16 start = 0;
    quint16 quantity = 0;
    QVector<quint16> values;  // Write: the register values, `quantity` of them
};

namespace modbus {

constexpr quint8 kUnitId = 1;
constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kWriteMultipleRegisters = 0x10;
// The largest quantities whose request and answer fit a frame.
constexpr int kMaxReadQuantity = 125;
constexpr int kMaxWriteQuantity = 123;

// Unit 1, function 3 or 16, a PDU holding every field; a write also needs a
// byte count of twice its quantity and all its values. Anything else is None
// and gets no answer.
ModbusRequest parseRequest(const ModbusFrame& frame);

// Answer to a read: the request's transaction and protocol identifiers, unit 1,
// function 3, the byte count and the values (high byte first).
QByteArray readAnswer(const ModbusFrame& request, const QVector<quint16>& values);
// Answer to a write: start and quantity as requested.
QByteArray writeAnswer(const ModbusFrame& request, quint16 start, quint16 quantity);

// A frame in wire form (for clients, tests and the fuzz target).
QByteArray encode(const ModbusFrame& frame);

}  // namespace modbus
