/*
 * Frames Modbus TCP over a byte stream and builds its answers. ModbusFrameBuffer collects arriving
 * bytes, and repeated calls to next() split off one frame at a time by the header's length field
 * until it reports NeedMore. An out-of-range length breaks the buffer for good, and later appends
 * are dropped. parseRequest turns a frame into a read or write of holding registers. The put
 * functions write big-endian answers into caller storage and return their byte counts; readAnswer
 * and writeAnswer wrap them in a QByteArray.
 */
#include "modbusframe.h"

#include <cstring>

#include <QtCore/QtEndian>

namespace {

quint16 be16(const char* p)
{
    return static_cast<quint16>((static_cast<quint8>(p[0]) << 8) | static_cast<quint8>(p[1]));
}

void putBe16(QByteArray* out, quint16 value)
{
    out->append(static_cast<char>(value >> 8));
    out->append(static_cast<char>(value & 0xFF));
}

char* putBe16(char* out, quint16 value)
{
    out[0] = static_cast<char>(value >> 8);
    out[1] = static_cast<char>(value & 0xFF);
    return out + 2;
}

// MBAP header of an answer; `length` counts the unit identifier and the PDU.
char* putAnswerHeader(char* out, const ModbusFrame& request, int length)
{
    // Transaction and protocol identifiers are echoed from the request; the unit is always
    // kUnitId.
    out = putBe16(out, request.transactionId);
    out = putBe16(out, request.protocolId);
    out = putBe16(out, static_cast<quint16>(length));
    *out++ = static_cast<char>(modbus::kUnitId);
    return out;
}

}  // namespace

void ModbusFrameBuffer::append(const QByteArray& bytes)
{
    append(bytes.constData(), bytes.size());
}

void ModbusFrameBuffer::append(const char* data, int size)
{
    if (_broken || size <= 0)
        return;
    // Consumed bytes are dropped before appending, so the buffer holds only pending data.
    if (_offset > 0) {
        _buffer.remove(0, _offset);
        _offset = 0;
    }
    if (_buffer.capacity() == 0)
        _buffer.reserve(kMaxFrameSize);
    _buffer.append(data, size);
}

ModbusFrameBuffer::Result ModbusFrameBuffer::next(ModbusFrame* frame)
{
    if (_broken)
        return Result::Broken;
    const int available = pending();
    // The length field decides as soon as it is complete, so junk is caught
    // without waiting for a seventh byte.
    if (available < kLengthOffset + 2)
        return Result::NeedMore;
    const char* head = _buffer.constData() + _offset;
    // A length outside kMinLength..kMaxLength cannot start a valid frame; the stream has no way to
    // resynchronise, so everything is discarded.
    const int length = be16(head + kLengthOffset);
    if (length < kMinLength || length > kMaxLength) {
        _broken = true;
        _buffer.clear();
        _offset = 0;
        return Result::Broken;
    }
    // The length covers everything after its own field: a length of 6 makes a 12-byte frame.
    const int total = 6 + length;
    if (available < total)
        return Result::NeedMore;

    frame->transactionId = be16(head);
    frame->protocolId = be16(head + 2);
    frame->unitId = static_cast<quint8>(head[6]);
    // A frame reused from one request to the next keeps its PDU's storage.
    frame->pdu.resize(total - kHeaderSize);
    std::memcpy(frame->pdu.data(), head + kHeaderSize, size_t(total - kHeaderSize));
    _offset += total;
    if (_offset == _buffer.size()) {
        // Keeps the storage for the next arrival.
        _buffer.resize(0);
        _offset = 0;
    }
    return Result::Frame;
}

namespace modbus {

ModbusRequest parseRequest(const ModbusFrame& frame)
{
    ModbusRequest request;
    const QByteArray& pdu = frame.pdu;
    // A wrong unit or an empty PDU gives the request's default kind.
    if (frame.unitId != kUnitId || pdu.isEmpty())
        return request;
    const quint8 function = static_cast<quint8>(pdu.at(0));
    if (function != kReadHoldingRegisters && function != kWriteMultipleRegisters) {
        request.kind = ModbusRequest::Kind::Unsupported;
        request.function = function;
        return request;
    }
    // Start and quantity need 5 PDU bytes; fewer gives the default kind.
    if (pdu.size() < 5)
        return request;
    const quint16 start = be16(pdu.constData() + 1);
    const quint16 quantity = be16(pdu.constData() + 3);

    if (function == kReadHoldingRegisters) {
        request.kind = ModbusRequest::Kind::Read;
        request.start = start;
        request.quantity = quantity;
        return request;
    }
    if (function == kWriteMultipleRegisters) {
        // The quantity says how many values follow; the byte count is not
        // looked at. A write cut off inside its values is not acknowledged:
        // these registers are machine commands.
        constexpr int kDataOffset = 6;
        if (quantity > kMaxWriteQuantity || pdu.size() < kDataOffset + 2 * quantity)
            return request;
        request.kind = ModbusRequest::Kind::Write;
        request.start = start;
        request.quantity = quantity;
        request.values.reserve(quantity);
        for (int i = 0; i < quantity; ++i)
            request.values.append(be16(pdu.constData() + kDataOffset + 2 * i));
        return request;
    }
    return request;
}

// Returns -1 when start is past the bank or the clamped count exceeds kMaxReadAnswer. A bank of
// 100 with start 90 and quantity 20 gives 10.
int readAnswerCount(quint16 start, quint16 quantity, int bankSize)
{
    if (start >= bankSize)
        return -1;
    const int count = qMin<int>(quantity, bankSize - start);
    return count <= kMaxReadAnswer ? count : -1;
}

QByteArray readAnswer(const ModbusFrame& request, const QVector<quint16>& values)
{
    QByteArray out(readAnswerSize(values.size()), Qt::Uninitialized);
    putReadAnswer(out.data(), request, values.constData(), values.size());
    return out;
}

QByteArray writeAnswer(const ModbusFrame& request, quint16 start, quint16 quantity)
{
    QByteArray out(kWriteAnswerSize, Qt::Uninitialized);
    putWriteAnswer(out.data(), request, start, quantity);
    return out;
}

int putReadAnswer(char* out, const ModbusFrame& request, const quint16* values, int count)
{
    const int bytes = 2 * count;
    // The length covers unit, function, byte count and data: 4 values give 8 data bytes, a length
    // of 11 and a 17-byte answer.
    char* at = putAnswerHeader(out, request, 3 + bytes);
    *at++ = static_cast<char>(kReadHoldingRegisters);
    *at++ = static_cast<char>(bytes & 0xFF);
    // One swap over the whole block, which the compiler vectorises.
    qToBigEndian<quint16>(values, count, at);
    return int(at - out) + bytes;
}

int putWriteAnswer(char* out, const ModbusFrame& request, quint16 start, quint16 quantity)
{
    // The echoed start and quantity follow the function byte: 12 bytes in all.
    char* at = putAnswerHeader(out, request, 6);
    *at++ = static_cast<char>(kWriteMultipleRegisters);
    at = putBe16(at, start);
    at = putBe16(at, quantity);
    return int(at - out);
}

int putIllegalFunctionAnswer(char* out, const ModbusFrame& request, quint8 function)
{
    return putExceptionAnswer(out, request, function, kIllegalFunction);
}

int putExceptionAnswer(char* out, const ModbusFrame& request, quint8 function, quint8 code)
{
    char* at = putAnswerHeader(out, request, 3);
    *at++ = static_cast<char>(function | kExceptionFlag);
    *at++ = static_cast<char>(code);
    return int(at - out);
}

QByteArray encode(const ModbusFrame& frame)
{
    QByteArray out;
    putBe16(&out, frame.transactionId);
    putBe16(&out, frame.protocolId);
    // The length counts the unit identifier plus the PDU.
    putBe16(&out, static_cast<quint16>(1 + frame.pdu.size()));
    out.append(static_cast<char>(frame.unitId));
    out.append(frame.pdu);
    return out;
}

}  // namespace modbus
