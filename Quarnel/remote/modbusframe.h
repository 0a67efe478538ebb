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
        Unsupported,  // another function code for unit 1: exception 01
    };
    Kind kind = Kind::None;
    quint16 start = 0;
    quint16 quantity = 0;
    QVector<quint16> values;  // Write: the register values, `quantity` of them
    quint8 function = 0;      // Unsupported: the code asked for
};

namespace modbus {

constexpr quint8 kUnitId = 1;
constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kWriteMultipleRegisters = 0x10;
constexpr quint8 kExceptionFlag = 0x80;
constexpr quint8 kIllegalFunction = 0x01;
// The request is understood but cannot be carried out now; the client may
// send it again later.
constexpr quint8 kServerDeviceBusy = 0x06;
// The largest quantities the Modbus standard allows (clients keep to them).
constexpr int kMaxReadQuantity = 125;
constexpr int kMaxWriteQuantity = 123;
// The most registers one read answer carries: its byte count and the low byte
// of its length are one byte each (3 + 2 * 126 = 255).
constexpr int kMaxReadAnswer = 126;

// Unit 1, function 3 or 16, a PDU holding every field; a write also needs its
// byte-count field and `quantity` values after it, whatever that field says.
// Any other function code for unit 1 is Unsupported: clients waiting for an
// answer to it would otherwise run into their time-out. Anything else (another
// unit, a cut-off read or write) is None and gets no answer.
ModbusRequest parseRequest(const ModbusFrame& frame);

// How many registers a read answer carries for a bank of `bankSize`: the
// requested ones up to the end of the bank, or -1 (no answer) for a start
// beyond the bank or more than kMaxReadAnswer registers.
int readAnswerCount(quint16 start, quint16 quantity, int bankSize);

// Answer to a read: the request's transaction and protocol identifiers, unit 1,
// function 3, the byte count and the values (high byte first).
QByteArray readAnswer(const ModbusFrame& request, const QVector<quint16>& values);
// Answer to a write: start and quantity as requested.
QByteArray writeAnswer(const ModbusFrame& request, quint16 start, quint16 quantity);

// The same answers written in place, for the server's hot path: `out` has room
// for readAnswerSize(count) or kWriteAnswerSize bytes; returns the bytes written.
constexpr int kWriteAnswerSize = 12;
constexpr int readAnswerSize(int count) { return 9 + 2 * count; }
int putReadAnswer(char* out, const ModbusFrame& request, const quint16* values, int count);
int putWriteAnswer(char* out, const ModbusFrame& request, quint16 start, quint16 quantity);
// Exception answer "illegal function": the request's code with the high bit set, then 01.
constexpr int kExceptionAnswerSize = 9;
int putIllegalFunctionAnswer(char* out, const ModbusFrame& request, quint8 function);
// Exception answer `code` to `function`: the code with the high bit set, then `code`.
int putExceptionAnswer(char* out, const ModbusFrame& request, quint8 function, quint8 code);

// A frame in wire form (for clients, tests and the fuzz target).
QByteArray encode(const ModbusFrame& frame);

}  // namespace modbus
