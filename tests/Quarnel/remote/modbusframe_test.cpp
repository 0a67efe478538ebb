/*
 * These tests check how Modbus TCP bytes are cut into frames and read as requests. Arriving chunks
 * are appended to a ModbusFrameBuffer, and each call to next yields one Frame, NeedMore, or
 * Broken. Each frame is decoded by modbus::parseRequest, and modbus::encode turns it back into
 * bytes so the output can be compared with the input. The framing cases show that a bad MBAP
 * length breaks the buffer for good, keeping only the frames before it. A last group checks
 * modbus::readAnswerCount, which clips register reads to a 2048-register bank and returns -1 where
 * no answer fits.
 */
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVector>

#include <gtest/gtest.h>

#include "modbusframe.h"

namespace {

QByteArray hex(const char* text)
{
    // Spaces are stripped so the hex can be written in readable byte groups.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A frame of the given length field whose PDU is filled up to it.
QByteArray frameOfLength(quint16 tid, int length)
{
    ModbusFrame frame;
    frame.transactionId = tid;
    frame.unitId = 1;
    // The MBAP length counts the unit id plus the PDU, so the PDU holds length - 1 bytes. For
    // example, length 254 gives a 253-byte PDU and a 260-byte frame.
    frame.pdu = QByteArray(length - 1, '\x03');
    return modbus::encode(frame);
}

struct Drained
{
    QList<quint16> tids;
    QList<QByteArray> frames;  // re-encoded
    bool broken = false;
};

// Pulls frames until the buffer needs more bytes or breaks. The earlier result is taken by value
// and extended, so frames pile up across several appends.
Drained drain(ModbusFrameBuffer& buffer, Drained drained = Drained())
{
    ModbusFrame frame;
    for (;;) {
        const ModbusFrameBuffer::Result r = buffer.next(&frame);
        if (r == ModbusFrameBuffer::Result::NeedMore)
            break;
        if (r == ModbusFrameBuffer::Result::Broken) {
            drained.broken = true;
            break;
        }
        drained.tids.append(frame.transactionId);
        drained.frames.append(modbus::encode(frame));
    }
    return drained;
}

// kRead: transaction 1, protocol 0, length 6, unit 1, function 03, start 0, quantity 10, which
// makes 12 bytes. In kWrite0110, the transaction id's bytes 01 10 equal the unit and function
// bytes of a unit-1 write.
const QByteArray kRead = hex("0001 0000 0006 01 03 0000 000A");
const QByteArray kWrite0110 = hex("0110 0000 000B 01 10 000A 0002 04 1234 5678");
const QByteArray kReadUnit2 = hex("0007 0000 0006 02 03 0000 0001");

struct FramingCase
{
    const char* name;
    QList<QByteArray> chunks;
    QList<quint16> tids;
    int pending;
    bool broken;
};

TEST(ModbusFrameBuffer, CutsFramesByTheMbapLength)
{
    // Three reads back to back, 36 bytes, with transaction ids 1, 2 and 3.
    const QByteArray three = kRead + hex("0002 0000 0006 01 03 0005 0001") + hex("0003 0000 0006 01 03 07FF 0001");
    // `pending` is the number of bytes left waiting after draining. For example, kRead plus 8
    // bytes of the next frame leaves those 8. Every broken case expects 0 pending. Lengths 2
    // through 254 frame, and 0, 1, 255 and above break. FFFF breaks as soon as the length field
    // arrives, without waiting for the body.
    const FramingCase cases[] = {
        {"nothing", {}, {}, 0, false},
        {"one read", {kRead}, {1}, 0, false},
        {"three pipelined in one arrival", {three}, {1, 2, 3}, 0, false},
        {"split inside the header", {kRead.left(3), kRead.mid(3)}, {1}, 0, false},
        {"split inside the pdu", {kRead.left(9), kRead.mid(9)}, {1}, 0, false},
        {"the next frame begins in the same arrival",
         {kRead + kWrite0110.left(8)}, {1}, 8, false},
        {"transaction id 0x0110 is only a transaction id", {kWrite0110}, {0x0110}, 0, false},
        {"other units are framed too", {kReadUnit2 + kRead}, {7, 1}, 0, false},
        {"a header without its length waits", {kRead.left(5)}, {}, 5, false},
        {"length 254 is the largest frame", {frameOfLength(9, 254)}, {9}, 0, false},
        {"length 2 is the smallest frame", {frameOfLength(4, 2)}, {4}, 0, false},
        {"length 255 loses the framing", {frameOfLength(9, 255)}, {}, 0, true},
        {"length 1 loses the framing", {hex("0001 0000 0001 01")}, {}, 0, true},
        {"length 0 loses the framing", {hex("0001 0000 0000")}, {}, 0, true},
        {"a length is judged before its frame is complete", {hex("0001 0000 FFFF")}, {}, 0, true},
        {"frames before the bad header still come out, none after",
         {kRead + hex("0009 0000 0100") + kRead}, {1}, 0, true},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModbusFrameBuffer buffer;
        Drained drained;
        for (const QByteArray& chunk : c.chunks) {
            buffer.append(chunk);
            // The drain runs after every chunk, as a socket reader would, not once at the end.
            drained = drain(buffer, drained);
        }
        EXPECT_EQ(drained.tids, c.tids);
        EXPECT_EQ(buffer.pending(), c.pending);
        EXPECT_EQ(drained.broken, c.broken);
        EXPECT_EQ(buffer.isBroken(), c.broken);
    }
}

TEST(ModbusFrameBuffer, AnySplitOfAStreamGivesTheSameFrames)
{
    const QByteArray stream = kRead + kWrite0110 + kReadUnit2 + frameOfLength(0x3344, 254) + kRead;
    ModbusFrameBuffer whole;
    whole.append(stream);
    const Drained reference = drain(whole);
    ASSERT_EQ(reference.tids, (QList<quint16>{1, 0x0110, 7, 0x3344, 1}));
    // Joining the re-encoded frames must rebuild the stream exactly.
    EXPECT_EQ(reference.frames.join(), stream);  // nothing lost, nothing added

    // Every split point, from 1 to size - 1, is tried as two arrivals. Each must give the
    // reference frames and leave nothing pending.
    for (int cut = 1; cut < stream.size(); ++cut) {
        ModbusFrameBuffer buffer;
        buffer.append(stream.left(cut));
        Drained drained = drain(buffer);
        buffer.append(stream.mid(cut));
        drained = drain(buffer, drained);
        ASSERT_EQ(drained.frames, reference.frames) << "cut at " << cut;
        ASSERT_EQ(buffer.pending(), 0);
    }

    ModbusFrameBuffer byteByByte;
    Drained drained;
    for (char byte : stream) {
        byteByByte.append(&byte, 1);
        drained = drain(byteByByte, drained);
        // Because each complete frame is drained at once, the waiting bytes must stay below the
        // largest frame size.
        ASSERT_LT(byteByByte.pending(), ModbusFrameBuffer::kMaxFrameSize);
    }
    EXPECT_EQ(drained.frames, reference.frames);
}

struct ParseCase
{
    const char* name;
    QByteArray adu;
    ModbusRequest::Kind kind;
    quint16 start;
    quint16 quantity;
    QVector<quint16> values;
};

TEST(ModbusRequest, UnderstandsReadsAndWritesOfUnitOneOnly)
{
    using K = ModbusRequest::Kind;
    // Only unit 1 is understood: function 03 is a read and 0x10 a write. Other functions on unit 1
    // are Unsupported, and anything for another unit, or too short, is None. The read quantity is
    // not range checked. A write's byte-count byte is not used; values are taken by quantity, and
    // extra bytes are ignored.
    const ParseCase cases[] = {
        {"read 10 from 0", kRead, K::Read, 0, 10, {}},
        {"read of nothing", hex("0001 0000 0006 01 03 0000 0000"), K::Read, 0, 0, {}},
        {"read of 125", hex("0001 0000 0006 01 03 0010 007D"), K::Read, 16, 125, {}},
        {"read of 126", hex("0001 0000 0006 01 03 0010 007E"), K::Read, 16, 126, {}},
        {"read of 65535 is the server's to judge", hex("0001 0000 0006 01 03 0000 FFFF"), K::Read, 0, 65535, {}},
        {"read past the bank is the server's to clip", hex("0001 0000 0006 01 03 0800 0001"), K::Read, 2048, 1, {}},
        {"read cut inside its quantity", hex("0001 0000 0005 01 03 0000 00"), K::None, 0, 0, {}},
        {"read for unit 0", hex("0001 0000 0006 00 03 0000 0001"), K::None, 0, 0, {}},
        {"read for unit 255", hex("0001 0000 0006 FF 03 0000 0001"), K::None, 0, 0, {}},
        {"read for unit 2", kReadUnit2, K::None, 0, 0, {}},
        {"function 4", hex("0001 0000 0006 01 04 0000 0001"), K::Unsupported, 0, 0, {}},
        {"function 6", hex("0001 0000 0006 01 06 0000 0001"), K::Unsupported, 0, 0, {}},
        {"function 7 alone", hex("0001 0000 0002 01 07"), K::Unsupported, 0, 0, {}},
        {"function 4 for unit 2", hex("0001 0000 0006 02 04 0000 0001"), K::None, 0, 0, {}},
        {"function code alone", hex("0001 0000 0002 01 03"), K::None, 0, 0, {}},
        {"write 2 at 10 under transaction 0x0110", kWrite0110, K::Write, 10, 2, {0x1234, 0x5678}},
        {"write of nothing", hex("0001 0000 0007 01 10 0005 0000 00"), K::Write, 5, 0, {}},
        {"write cut inside its data", hex("0001 0000 000B 01 10 000A 0003 06 1234 5678"), K::None, 0, 0, {}},
        {"write without byte count", hex("0001 0000 0006 01 10 000A 0000"), K::None, 0, 0, {}},
        {"write whose byte count says less", hex("0001 0000 000B 01 10 000A 0002 03 1234 5678"),
         K::Write, 10, 2, {0x1234, 0x5678}},
        {"write whose byte count says more", hex("0001 0000 000B 01 10 000A 0002 FF 1234 5678"),
         K::Write, 10, 2, {0x1234, 0x5678}},
        {"write followed by more bytes than its quantity", hex("0001 0000 000D 01 10 000A 0002 06 1234 5678 9ABC"),
         K::Write, 10, 2, {0x1234, 0x5678}},
        {"write for unit 0", hex("0001 0000 000B 00 10 000A 0002 04 1234 5678"), K::None, 0, 0, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModbusFrameBuffer buffer;
        buffer.append(c.adu);
        ModbusFrame frame;
        ASSERT_EQ(buffer.next(&frame), ModbusFrameBuffer::Result::Frame);
        const ModbusRequest request = modbus::parseRequest(frame);
        EXPECT_EQ(request.kind, c.kind);
        if (c.kind == K::Unsupported) {
            // An Unsupported request carries its function code, taken from the first PDU byte.
            EXPECT_EQ(request.function, quint8(frame.pdu.at(0)));
        }
        // None and Unsupported carry no start, quantity or values to check.
        if (c.kind == K::None || c.kind == K::Unsupported)
            continue;
        EXPECT_EQ(request.start, c.start);
        EXPECT_EQ(request.quantity, c.quantity);
        EXPECT_EQ(request.values, c.values);
    }
}

TEST(ModbusRequest, ReadAnswersKeepToTheBankAndToOneByteOfLength)
{
    struct Case
    {
        const char* name;
        quint16 start;
        quint16 quantity;
        // Any bank of 2048 registers is clipped first, then limited to 126. For example, 2040 + 16
        // clips to 8, and 1922 + 200 clips to 126, which fits. 1921 + 200 clips to 127, which gets
        // no answer, and a start at or past 2048 gets none either.
        int count;  // -1: no answer
    };
    const Case cases[] = {
        {"ten from 0", 0, 10, 10},
        {"nothing", 5, 0, 0},
        {"126 fit one answer", 0, 126, 126},
        {"127 do not", 0, 127, -1},
        {"clipped at the end of the bank", 2040, 16, 8},
        {"a long read near the end is clipped to what fits", 1922, 200, 126},
        {"one register more does not fit", 1921, 200, -1},
        {"the largest quantity from the last register", 2047, 65535, 1},
        {"start at the end of the bank", 2048, 1, -1},
        {"start far beyond", 65535, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modbus::readAnswerCount(c.start, c.quantity, 2048), c.count) << c.name;
}

TEST(ModbusRequest, WriteOfTheLargestQuantityFitsAFrame)
{
    ModbusFrame frame;
    frame.unitId = 1;
    // The fixed PDU head reads as function 0x10, start 0, quantity 0x007B and byte count 0xF6.
    frame.pdu = hex("10 0000 007B F6");
    for (int i = 0; i < modbus::kMaxWriteQuantity; ++i)
        frame.pdu.append(char(0)).append(char(i));
    const QByteArray adu = modbus::encode(frame);
    // The largest write must still fit under the buffer's frame limit, or next would break instead
    // of yielding a frame.
    ASSERT_LE(adu.size(), ModbusFrameBuffer::kMaxFrameSize);

    ModbusFrameBuffer buffer;
    buffer.append(adu);
    ModbusFrame parsed;
    ASSERT_EQ(buffer.next(&parsed), ModbusFrameBuffer::Result::Frame);
    const ModbusRequest request = modbus::parseRequest(parsed);
    ASSERT_EQ(request.kind, ModbusRequest::Kind::Write);
    ASSERT_EQ(request.values.size(), modbus::kMaxWriteQuantity);
    EXPECT_EQ(request.values.last(), modbus::kMaxWriteQuantity - 1);
}

}  // namespace
