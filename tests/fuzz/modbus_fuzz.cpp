// Feeds a byte stream into the receive buffer of one Modbus connection, once
// whole and once cut into pieces (sizes from the first input byte), and checks
// that both give the same frames, that the frames are exactly the bytes taken,
// that the buffer stays bounded, and that every answer built from a frame is a
// well-formed frame of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVector>

#include "modbusframe.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Outcome
{
    QList<QByteArray> frames;  // re-encoded
    bool broken = false;
};

void drain(ModbusFrameBuffer& buffer, Outcome* out)
{
    ModbusFrame frame;
    for (;;) {
        const ModbusFrameBuffer::Result r = buffer.next(&frame);
        if (r == ModbusFrameBuffer::Result::NeedMore) {
            check(buffer.pending() < ModbusFrameBuffer::kMaxFrameSize);
            return;
        }
        if (r == ModbusFrameBuffer::Result::Broken) {
            out->broken = true;
            check(buffer.isBroken());
            check(buffer.pending() == 0);
            return;
        }
        const QByteArray bytes = modbus::encode(frame);
        check(bytes.size() >= ModbusFrameBuffer::kHeaderSize + 1);
        check(bytes.size() <= ModbusFrameBuffer::kMaxFrameSize);
        out->frames.append(bytes);
    }
}

// The answer the server would give, against banks of the server's size.
void checkAnswer(const ModbusFrame& frame, const QVector<quint16>& bank)
{
    const ModbusRequest request = modbus::parseRequest(frame);
    QByteArray answer;
    int expectedSize = 0;
    switch (request.kind) {
    case ModbusRequest::Kind::None:
        return;
    case ModbusRequest::Kind::Unsupported:
        check(request.function != modbus::kReadHoldingRegisters);
        check(request.function != modbus::kWriteMultipleRegisters);
        answer.resize(modbus::kExceptionAnswerSize);
        modbus::putIllegalFunctionAnswer(answer.data(), frame, request.function);
        expectedSize = modbus::kExceptionAnswerSize;
        check(static_cast<quint8>(answer.at(7)) == (request.function | modbus::kExceptionFlag));
        check(static_cast<quint8>(answer.at(8)) == modbus::kIllegalFunction);
        break;
    case ModbusRequest::Kind::Read: {
        const int count = modbus::readAnswerCount(request.start, request.quantity, bank.size());
        if (count < 0)
            return;
        check(count <= modbus::kMaxReadAnswer);
        check(count <= request.quantity);
        check(request.start + count <= bank.size());
        const QVector<quint16> values = bank.mid(request.start, count);
        answer = modbus::readAnswer(frame, values);
        expectedSize = 9 + 2 * values.size();
        check(static_cast<quint8>(answer.at(8)) == 2 * values.size());
        break;
    }
    case ModbusRequest::Kind::Write:
        check(request.values.size() == request.quantity);
        check(request.quantity <= modbus::kMaxWriteQuantity);
        answer = modbus::writeAnswer(frame, request.start, request.quantity);
        expectedSize = 12;
        break;
    }
    check(answer.size() == expectedSize);
    // Read by hand: the longest read answer (length 255) is one byte longer
    // than any request frame the receive buffer takes.
    const auto byte = [&answer](int i) { return static_cast<quint8>(answer.at(i)); };
    check((byte(0) << 8 | byte(1)) == frame.transactionId);
    check((byte(2) << 8 | byte(3)) == frame.protocolId);
    check(byte(4) == 0);
    check(byte(5) == answer.size() - 6);
    check(byte(6) == modbus::kUnitId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));

    ModbusFrameBuffer whole;
    whole.append(stream);
    Outcome reference;
    drain(whole, &reference);

    // Piece sizes 1..16 from a small generator seeded by the first byte.
    ModbusFrameBuffer pieces;
    Outcome split;
    unsigned state = seed * 2654435761u + 1;
    for (int at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int piece = qMin(1 + static_cast<int>((state >> 16) % 16), stream.size() - at);
        pieces.append(stream.constData() + at, piece);
        drain(pieces, &split);
        at += piece;
    }
    check(split.frames == reference.frames);
    check(split.broken == reference.broken);
    check(pieces.pending() == whole.pending());

    // The frames are the stream's first bytes, unchanged.
    const QByteArray taken = reference.frames.join();
    check(stream.startsWith(taken));
    if (!reference.broken)
        check(taken.size() + whole.pending() == stream.size());

    const QVector<quint16> bank(2048, 0x5A5A);
    for (const QByteArray& bytes : reference.frames) {
        ModbusFrameBuffer again;
        again.append(bytes);
        ModbusFrame frame;
        check(again.next(&frame) == ModbusFrameBuffer::Result::Frame);
        checkAnswer(frame, bank);
    }
    return 0;
}
