// The board's frames: requests as the station builds them, and the reply
// parser's search for valid 8-byte replies in what the port delivers.
#include <climits>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include "boardframe.h"

namespace {

// Turns a text of hex digit pairs into the bytes they spell, so expected frames read as they
// appear on the wire.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A reply with its checksum worked out here, independently of calcLRC.
QByteArray reply(int type, int d0, int d1, int d2, int d3)
{
    // A reply is eight bytes: head 0x5F, type, four data bytes, the low byte of the sum of the
    // first six, then tail 0xF5. For example, reply(2, 5, 0, 0, 0) gets 0x5F + 2 + 5 = 0x66.
    const int sum = (0x5F + type + d0 + d1 + d2 + d3) & 0xFF;
    QByteArray f;
    for (int b : {0x5F, type, d0, d1, d2, d3, sum, 0xF5})
        f.append(static_cast<char>(b));
    return f;
}

QString describe(const board::Reply& r)
{
    // The type is written in decimal, then each data byte as two lowercase hex digits, so data
    // 0x5F, 0xF5, 0x5F, 0xF5 reads "2:5ff55ff5".
    return QStringLiteral("%1:%2%3%4%5")
        .arg(r.type)
        .arg(r.data[0], 2, 16, QLatin1Char('0'))
        .arg(r.data[1], 2, 16, QLatin1Char('0'))
        .arg(r.data[2], 2, 16, QLatin1Char('0'))
        .arg(r.data[3], 2, 16, QLatin1Char('0'));
}

// Feeds the chunks one after the other, parsing after each as the I/O
// thread does, and lists the replies found.
QStringList parseChunks(BoardReplyParser& parser, const QList<QByteArray>& chunks)
{
    QStringList found;
    for (const QByteArray& chunk : chunks) {
        parser.append(reinterpret_cast<const std::uint8_t*>(chunk.constData()), chunk.size());
        board::Reply r;
        while (parser.next(&r))
            found << describe(r);
        // Compacting after every chunk drops consumed and skipped bytes so the next chunk finds
        // room; the 1024-byte flood case fills an empty buffer exactly.
        parser.compact();
    }
    return found;
}

}  // namespace

TEST(BoardFrame, RequestsCarryTypeValueAndSum)
{
    struct Case
    {
        const char* name;
        int type;
        int value;
        QByteArray expected;
    };
    // A request is six bytes: head, type, value low byte, value high byte, sum, tail. For 0x1F3
    // the sum is 0x5F + 0x01 + 0xF3 + 0x01 = 0x154, kept as 0x54. Type 0x102 and value 0x12345 are
    // cut to 0x02 and 0x2345, so the sum is 0x5F + 0x01 + 0x45 + 0x23 = 0xC8.
    const Case cases[] = {
        {"poll", 2, 0, hex("5f02000061f5")},
        {"set outputs 0x1F3", 1, 0x1F3, hex("5f01f30154f5")},
        {"read channels 0-7", 3, 0, hex("5f03000062f5")},
        {"read channels 8-15", 4, 0, hex("5f04000063f5")},
        {"sum wraps past 255", 1, 0xFFFF, hex("5f01ffff5ef5")},
        {"only the low byte of the type", 0x102, 0, hex("5f02000061f5")},
        {"only 16 bits of the value", 1, 0x12345, hex("5f014523c8f5")},
    };
    for (const Case& c : cases) {
        const auto frame = board::request(c.type, c.value);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data()), 6).toHex(), c.expected.toHex())
            << c.name;
    }
}

TEST(BoardFrame, SumIsModulo256OverTheGivenLength)
{
    const std::uint8_t bytes[] = {0xFF, 0x02, 0x80, 0x80};
    // A zero length sums nothing. 0xFF + 0x02 = 0x101 keeps 0x01, and the two 0x80 bytes add
    // 0x100, which vanishes modulo 256.
    EXPECT_EQ(calcLRC(bytes, 0), 0);
    EXPECT_EQ(calcLRC(bytes, 1), 0xFF);
    EXPECT_EQ(calcLRC(bytes, 2), 0x01);
    EXPECT_EQ(calcLRC(bytes, 4), 0x01);
}

TEST(BoardFrame, ReplyFieldsOnlyTenBitsOfTheWords)
{
    struct Case
    {
        const char* name;
        QByteArray frame;
        int inputs;
        int echo;
        qint32 temperature;
    };
    // The input word is data byte 0 plus the low two bits of data byte 1 as bits 8-9, so 0xFF
    // gives 0x300; the echo is built the same way from bytes 2 and 3, so 0xAB and 0xFE give 0x2AB.
    // The temperature reads all four data bytes as a little-endian signed 32-bit number: 06 FF FF
    // FF is 0xFFFFFF06, that is -250.
    const Case cases[] = {
        {"byte 3 = 0xFF gives 0x300", reply(2, 0x00, 0xFF, 0x00, 0x00), 0x300, 0, 0},
        {"echo from bytes 4 and 5", reply(2, 0x05, 0x00, 0xAB, 0xFE), 0x005, 0x2AB, 0},
        {"negative temperature", reply(3, 0x06, 0xFF, 0xFF, 0xFF), 0x306, 0x3FF, -250},
        {"largest temperature", reply(4, 0xFF, 0xFF, 0xFF, 0x7F), 0x3FF, 0x3FF, INT_MAX},
        {"smallest temperature", reply(4, 0x00, 0x00, 0x00, 0x80), 0, 0, INT_MIN},
    };
    for (const Case& c : cases) {
        BoardReplyParser parser;
        parser.append(reinterpret_cast<const std::uint8_t*>(c.frame.constData()), c.frame.size());
        board::Reply r;
        ASSERT_TRUE(parser.next(&r)) << c.name;
        EXPECT_EQ(r.inputWord(), c.inputs) << c.name;
        EXPECT_EQ(r.outputEcho(), c.echo) << c.name;
        // The type-2 rows carry a temperature of 0 that is never compared.
        if (r.type != 2) {
            EXPECT_EQ(r.temperature(), c.temperature) << c.name;
        }
    }
}

TEST(BoardFrame, ParserFindsValidRepliesAndLinesUpAgain)
{
    const QByteArray in5 = reply(2, 0x05, 0, 0, 0);
    const QByteArray in7 = reply(2, 0x07, 0, 0x01, 0);
    QByteArray badSum = in5;
    badSum[6] = static_cast<char>(badSum[6] + 1);
    QByteArray badTail = in5;
    badTail[7] = 0x00;
    const QByteArray heads = QByteArray(3, char(0x5F));
    struct Case
    {
        const char* name;
        QList<QByteArray> chunks;
        QStringList replies;
        int pending;  // unparsed bytes left at the end
        long long skipped;
    };
    // A frame is taken only where head, sum and tail all agree; anything else is skipped one byte
    // at a time. "wrong sum" skips the head and holds the other seven bytes, too few for a frame,
    // as pending; "broken reply then a good one" skips all eight bytes before in7; 1024 head bytes
    // lose 1017 and keep the last seven. Head and tail values inside the data do not break a valid
    // frame.
    const Case cases[] = {
        {"one reply", {in5}, {"2:05000000"}, 0, 0},
        {"nothing", {QByteArray()}, {}, 0, 0},
        {"two replies in one read", {in5 + in7}, {"2:05000000", "2:07000100"}, 0, 0},
        {"three garbage bytes before a reply", {hex("00ff13") + in5}, {"2:05000000"}, 0, 3},
        {"head bytes as garbage", {heads + in5}, {"2:05000000"}, 0, 3},
        {"reply split 5 + 3", {in5.left(5), in5.mid(5)}, {"2:05000000"}, 0, 0},
        {"reply split 1 + 6 + 1", {in5.left(1), in5.mid(1, 6), in5.mid(7)}, {"2:05000000"}, 0, 0},
        {"wrong sum is not handled", {badSum}, {}, 7, 1},
        {"wrong tail is not handled", {badTail}, {}, 7, 1},
        {"valid reply starting inside a broken one", {hex("5f02") + in7}, {"2:07000100"}, 0, 2},
        {"broken reply then a good one", {badSum + in7}, {"2:07000100"}, 0, 8},
        {"data bytes that look like heads and tails", {reply(2, 0x5F, 0xF5, 0x5F, 0xF5)}, {"2:5ff55ff5"}, 0, 0},
        {"any reply type", {reply(9, 1, 2, 3, 4)}, {"9:01020304"}, 0, 0},
        {"a partial reply waits", {in5 + in7.left(7)}, {"2:05000000"}, 7, 0},
        {"flood of head bytes", {QByteArray(1024, char(0x5F))}, {}, 7, 1017},
    };
    for (const Case& c : cases) {
        // A parser per case, so the pending and skipped counts start from zero.
        BoardReplyParser parser;
        EXPECT_EQ(parseChunks(parser, c.chunks), c.replies) << c.name;
        EXPECT_EQ(parser.pending(), c.pending) << c.name;
        EXPECT_EQ(parser.skippedBytes(), c.skipped) << c.name;
    }
}

TEST(BoardFrame, BufferTakesOnlyWhatFitsAndKeepsTheRestUnparsed)
{
    BoardReplyParser parser;
    const QByteArray noise(1000, char(0x11));
    EXPECT_EQ(parser.append(reinterpret_cast<const std::uint8_t*>(noise.constData()), noise.size()), 1000);
    // 1000 bytes leave 24 free, so the buffer holds 1024.
    EXPECT_EQ(parser.space(), 24);
    const QByteArray more = reply(2, 1, 0, 0, 0) + reply(2, 2, 0, 0, 0) + reply(2, 3, 0, 0, 0) +
                            reply(2, 4, 0, 0, 0);
    // Three whole replies fit in the 24 free bytes; the fourth is refused and stays with the
    // caller.
    EXPECT_EQ(parser.append(reinterpret_cast<const std::uint8_t*>(more.constData()), more.size()), 24);
    EXPECT_EQ(parser.space(), 0);
    board::Reply r;
    QStringList found;
    while (parser.next(&r))
        found << describe(r);
    // None of the 0x11 noise bytes is a head, so all 1000 are skipped before the three replies are
    // found.
    EXPECT_EQ(found, (QStringList{"2:01000000", "2:02000000", "2:03000000"}));
    parser.compact();
    // Compaction removes the skipped noise and the consumed replies, leaving room for the fourth
    // reply's eight bytes.
    EXPECT_EQ(parser.pending(), 0);
    // After compaction the fourth reply fits and is found whole.
    EXPECT_EQ(parser.append(reinterpret_cast<const std::uint8_t*>(more.constData()) + 24, 8), 8);
    ASSERT_TRUE(parser.next(&r));
    EXPECT_EQ(describe(r), QStringLiteral("2:04000000"));
}
