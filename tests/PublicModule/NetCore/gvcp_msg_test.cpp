// Discovery messages byte for byte: every builder against hand-written bytes,
// and the readers on short, foreign, cut and over-long datagrams.
#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>

#include <cstring>
#include <string>

#include "gvcp_msg.h"
#include "udp_acam_client.h"
#include "udp_acam_server.h"

namespace {

// "42 11 00 02" -> bytes.
QByteArray hex(const char* spaced)
{
    // Spaces are stripped first, so fromHex sees an unbroken run of hex digits.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// A text padded with zero bytes to its field.
QByteArray field(const char* text, int width)
{
    QByteArray out(text);
    // Pads up to `width`; a text that is exactly `width` bytes long gets no padding.
    out.append(zeros(width - out.size()));
    return out;
}

QByteArray bytesOf(const std::string& s)
{
    // Built from data and size rather than as a C string, so zero bytes inside a message are kept.
    return QByteArray(s.data(), int(s.size()));
}

QByteArray littleEndian(quint64 v)
{
    // Lowest byte first: littleEndian(1) is 01 followed by seven zero bytes.
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

// 32 characters, as new_uuid makes them: no room for a terminator.
const char kId[] = "SC_#1a2b3c4d_#20240131_235959123";
// 33 counting the terminator, so the id is exactly 32 characters and fills its 32-byte field with
// no zero after it.
static_assert(sizeof(kId) == 33, "a full-length instance id");

}  // namespace

TEST(GvcpMessages, BuildersWriteTheWireBytes)
{
    struct Row
    {
        const char* name;
        std::string built;
        QByteArray expected;
    };
    // The payload the discovery acknowledgement must carry, in the order the builder writes it:
    // the six hardware-address bytes of the last argument, two zero bytes, the four addresses, the
    // padded text fields, then the id and 16 closing zero bytes.
    const QByteArray discoverAckPayload =
        hex("00 1b 2c 3d 4e 5f") + zeros(2) + hex("c0 a8 01 0a") + hex("c0 a8 01 32")
        + hex("ff ff ff 00") + hex("c0 a8 01 01") + field("GEV", 32) + field(gvcp::kModel, 32)
        + field("V2.8.6 180210 143913", 32) + field("QVX MONITOR", 48) + QByteArray(kId)
        + zeros(16);
    // Each row pairs a builder's output with the bytes it must produce. A short id is padded with
    // zeros, an id longer than 32 characters is cut to kId, and a five-part hardware address
    // leaves its field as zeros.
    const Row rows[] = {
        {"discovery command", UDP_ACam_Client::gvcp_cmd_discover(), hex("42 11 00 02 00 00 00 01")},
        {"force-IP command",
         UDP_ACam_Client::gvcp_cmd_forceip("192.168.1.20", "255.255.255.0", "192.168.1.20", kId),
         hex("42 11 00 04 00 38 00 01") + zeros(12) + hex("c0 a8 01 14 ff ff ff 00 c0 a8 01 14")
             + QByteArray(kId)},
        {"force-IP command, short id",
         UDP_ACam_Client::gvcp_cmd_forceip("10.0.0.5", "255.0.0.0", "10.0.0.1", "dev-7"),
         hex("42 11 00 04 00 38 00 01") + zeros(12) + hex("0a 00 00 05 ff 00 00 00 0a 00 00 01")
             + field("dev-7", 32)},
        {"force-IP command, id past its field",
         UDP_ACam_Client::gvcp_cmd_forceip("10.0.0.5", "255.0.0.0", "10.0.0.1",
                                           "SC_#1a2b3c4d_#20240131_235959123-tail"),
         hex("42 11 00 04 00 38 00 01") + zeros(12) + hex("0a 00 00 05 ff 00 00 00 0a 00 00 01")
             + QByteArray(kId)},
        {"restart the daemon", UDP_ACam_Client::gvcp_cmd_rebootdaemon(),
         hex("42 11 00 82 00 10 00 01 02") + zeros(15)},
        {"set the clock", gvcp::regWriteCommand(gvcp::kSetClock, 1700000000123ull),
         hex("42 11 00 82 00 10 00 01") + littleEndian(1) + littleEndian(1700000000123ull)},
        {"discovery acknowledgement",
         UDP_ACam_Server::gvcp_ack_discover(kId, "192.168.1.10", "192.168.1.50", "255.255.255.0",
                                            "192.168.1.1", "00:1b:2c:3d:4e:5f"),
         hex("00 00 00 03 00 d8 00 01") + discoverAckPayload},
        {"acknowledgement with a five-part hardware address",
         gvcp::forceIpAck(kId, "192.168.1.10", "192.168.1.51", "255.255.255.0", "192.168.1.1",
                          "00:1b:2c:3d:4e"),
         hex("00 00 00 05 00 38 00 01") + zeros(8)
             + hex("c0 a8 01 0a c0 a8 01 33 ff ff ff 00 c0 a8 01 01") + QByteArray(kId)},
        {"force-IP acknowledgement",
         UDP_ACam_Server::gvcp_ack_forceip(kId, "192.168.1.10", "192.168.1.51", "255.255.255.0",
                                           "192.168.1.1", "02:00:00:00:00:0A"),
         hex("00 00 00 05 00 38 00 01 02 00 00 00 00 0a 00 00")
             + hex("c0 a8 01 0a c0 a8 01 33 ff ff ff 00 c0 a8 01 01") + QByteArray(kId)},
        {"register-write acknowledgement", gvcp::regWriteAck(gvcp::kRebootDaemon, 42),
         hex("00 00 00 83 00 10 00 01") + littleEndian(2) + littleEndian(42)},
    };
    for (const Row& row : rows) {
        // Compared as spaced hex, so a failure prints both sides with every byte position
        // readable, tagged with the row name.
        EXPECT_EQ(bytesOf(row.built).toHex(' '), row.expected.toHex(' ')) << row.name;
    }
}

TEST(GvcpMessages, TimeCarryingMessagesTakeTheCurrentTime)
{
    struct Row
    {
        const char* name;
        // Builders without arguments: these read the clock themselves.
        std::string (*build)();
        QByteArray head;
    };
    const Row rows[] = {
        {"set-the-clock command", &UDP_ACam_Client::gvcp_cmd_uptime,
         hex("42 11 00 82 00 10 00 01") + littleEndian(1)},
        {"clock acknowledgement", &UDP_ACam_Server::gvcp_ack_updatetime,
         hex("00 00 00 83 00 10 00 01") + littleEndian(1)},
        {"daemon acknowledgement", &UDP_ACam_Server::gvcp_ack_rebootdaemon,
         hex("00 00 00 83 00 10 00 01") + littleEndian(2)},
    };
    for (const Row& row : rows) {
        // The clock is read on both sides of the build, so the embedded time must fall between
        // before and after even when a millisecond passes during the call.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QByteArray built = bytesOf(row.build());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // 24 bytes: an 8-byte header, 8 bytes of sub-command and an 8-byte time value; only the
        // first 16 are fixed.
        ASSERT_EQ(built.size(), 24) << row.name;
        EXPECT_EQ(built.left(16).toHex(' '), row.head.toHex(' ')) << row.name;
        // The last 8 bytes are read back little-endian as milliseconds since the epoch.
        const auto t = qint64(gvcp::littleEndian64(reinterpret_cast<const quint8*>(built.constData() + 16)));
        EXPECT_GE(t, before) << row.name;
        EXPECT_LE(t, after) << row.name;
    }
}

TEST(GvcpMessages, ReadersTakeWhatTheLengthFieldCoversWithinTheDatagram)
{
    const QByteArray forceIp =
        bytesOf(UDP_ACam_Client::gvcp_cmd_forceip("192.168.1.20", "255.255.255.0", "192.168.1.1", kId));
    // Overwrites offsets 4 and 5, high byte first, leaving every other byte of the datagram as
    // built.
    auto withLength = [](QByteArray d, quint16 length) {
        d[4] = char(length >> 8);
        d[5] = char(length & 0xff);
        return d;
    };
    // As the listener hands it over: zero-padded to 2048 bytes, here with
    // bytes after the message that must not leak into the id.
    QByteArray padded = forceIp + QByteArray(8, 'X');
    // Pads the whole datagram to 2048 bytes, with the eight 'X' bytes right after the id.
    padded.append(zeros(2048 - padded.size()));

    struct Row
    {
        const char* name;
        QByteArray datagram;
        bool message;
        quint16 code;
        const char* ip;
        const char* gateway;
        QByteArray id;
    };
    const Row rows[] = {
        {"whole command", forceIp, true, gvcp::kForceIpCmd, "192.168.1.20", "192.168.1.1", kId},
        {"padded to 2048 with trailing bytes", padded, true, gvcp::kForceIpCmd, "192.168.1.20",
         "192.168.1.1", kId},
        {"length 24 leaves the id empty", withLength(forceIp, 24), true, gvcp::kForceIpCmd,
         "192.168.1.20", "192.168.1.1", ""},
        {"length 14 stops inside the address", withLength(forceIp, 14), true, gvcp::kForceIpCmd,
         "192.168.0.0", "0.0.0.0", ""},
        {"length 0 reads nothing", withLength(forceIp, 0), true, gvcp::kForceIpCmd, "0.0.0.0",
         "0.0.0.0", ""},
        {"length past the payload reads the payload", withLength(padded, 0xffff), true,
         gvcp::kForceIpCmd, "192.168.1.20", "192.168.1.1", kId},
        {"datagram cut inside the id", forceIp.left(40), true, gvcp::kForceIpCmd, "192.168.1.20",
         "192.168.1.1", QByteArray(kId).left(8)},
        {"header only", forceIp.left(8), true, gvcp::kForceIpCmd, "0.0.0.0", "0.0.0.0", ""},
        {"seven bytes", forceIp.left(7), false, 0, "0.0.0.0", "0.0.0.0", ""},
        {"empty", QByteArray(), false, 0, "0.0.0.0", "0.0.0.0", ""},
    };
    for (const Row& row : rows) {
        gvcp::Header header;
        // A header needs 8 bytes: seven bytes and the empty datagram are no message, while a bare
        // header is a message with an empty payload.
        EXPECT_EQ(gvcp::readHeader(row.datagram, &header), row.message) << row.name;
        gvcp_forceip_cmd_payload payload;
        std::memset(&payload, 0x5a, sizeof(payload));
        EXPECT_EQ(gvcp::readPayload(row.datagram, &payload), row.message) << row.name;
        if (row.message) {
            EXPECT_EQ(header.key, 0x42) << row.name;
            EXPECT_EQ(header.code, row.code) << row.name;
        }
        EXPECT_EQ(gvcp::dotted(payload.ip), QString::fromLatin1(row.ip)) << row.name;
        EXPECT_EQ(gvcp::dotted(payload.gateway), QString::fromLatin1(row.gateway)) << row.name;
        EXPECT_EQ(gvcp::fieldText(payload.instanceId), row.id) << row.name;
        // The reserved bytes must come back zero in every row, including rows where they were
        // never read.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(payload.reserved0), 12), zeros(12)) << row.name;
    }
}

TEST(GvcpMessages, DiscoveryAcknowledgementReadsBackWhole)
{
    const QByteArray ack = bytesOf(UDP_ACam_Server::gvcp_ack_discover(
        kId, "192.168.1.10", "10.0.0.5", "255.0.0.0", "10.0.0.1", "02:00:00:00:00:01"));
    // 224 bytes: the 8-byte header plus the 216 that the length field declares.
    ASSERT_EQ(ack.size(), 224);
    gvcp::Header header;
    ASSERT_TRUE(gvcp::readHeader(ack, &header));
    EXPECT_EQ(header.code, gvcp::kDiscoveryAck);
    EXPECT_EQ(header.length, 216);
    gvcp_discover_ack_payload p;
    ASSERT_TRUE(gvcp::readPayload(ack, &p));
    // The six hardware-address bytes come straight from the colon-separated text.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.mac), 6), hex("02 00 00 00 00 01"));
    EXPECT_EQ(gvcp::dotted(p.requesterIp), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(gvcp::dotted(p.deviceIp), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(gvcp::dotted(p.mask), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(gvcp::dotted(p.gateway), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(gvcp::fieldText(p.protocolTag), QByteArray("GEV"));
    EXPECT_EQ(gvcp::fieldText(p.version), QByteArray("V2.8.6 180210 143913"));
    EXPECT_EQ(gvcp::fieldText(p.deviceName), QByteArray("QVX MONITOR"));
    EXPECT_EQ(gvcp::fieldText(p.model), QByteArray(gvcp::kModel));
    // The id fills its field; the reader stops at the field's end, not at
    // the zero bytes after it.
    EXPECT_EQ(gvcp::fieldText(p.instanceId), QByteArray(kId));
}

TEST(GvcpMessages, DeviceTakesTheSubCommandFromFourBytes)
{
    struct Row
    {
        const char* name;
        QByteArray datagram;
        quint32 subCommand;
        quint64 value;
    };
    // The sub-command comes from four little-endian bytes, so "02 00 00 00 ff ff ff ff" yields 2
    // and the ff bytes are ignored. A length of 4 covers only the sub-command, so the value reads
    // 0 although 99 follows in the datagram.
    const Row rows[] = {
        {"set the clock", hex("42 11 00 82 00 10 00 01") + littleEndian(1) + littleEndian(1234),
         1, 1234},
        {"high half ignored", hex("42 11 00 82 00 10 00 01 02 00 00 00 ff ff ff ff") + zeros(8), 2, 0},
        {"sub-command 3", hex("42 11 00 82 00 10 00 01") + littleEndian(3) + zeros(8), 3, 0},
        {"length 4 cuts the value", hex("42 11 00 82 00 04 00 01") + littleEndian(1) + littleEndian(99),
         1, 0},
    };
    for (const Row& row : rows) {
        gvcp_regwrite_payload p;
        ASSERT_TRUE(gvcp::readPayload(row.datagram, &p)) << row.name;
        EXPECT_EQ(gvcp::deviceSubCommand(p), row.subCommand) << row.name;
        EXPECT_EQ(gvcp::littleEndian64(p.value), row.value) << row.name;
    }
}

TEST(GvcpMessages, EachEndpointClassifiesDatagrams)
{
    using D = gvcp::DeviceCommand;
    using C = gvcp::ControllerAck;
    const QByteArray discover = bytesOf(UDP_ACam_Client::gvcp_cmd_discover());
    const QByteArray ack = bytesOf(UDP_ACam_Server::gvcp_ack_discover(
        kId, "192.168.1.10", "192.168.1.50", "255.255.255.0", "192.168.1.1", "02:00:00:00:00:01"));
    QByteArray foreign = discover;
    // Only the first byte differs from a discovery command: the device calls it foreign and the
    // controller other.
    foreign[0] = 0x43;
    QByteArray unknownCode = discover;
    // A code byte that none of the commands uses, so the device reports it as unknown.
    unknownCode[3] = char(0x99);
    QByteArray ackWithStatus = ack;
    // Puts non-zero bytes into the first two header bytes of an acknowledgement; the controller
    // still classifies it.
    ackWithStatus[0] = char(0x80);
    ackWithStatus[1] = 0x01;
    QByteArray ackShortLength = ack;
    // Length 8 ends the payload before the id, which is then read as empty.
    ackShortLength[5] = 8;

    struct Row
    {
        const char* name;
        QByteArray datagram;
        D::Kind device;
        C::Kind controller;
        QByteArray id;
    };
    // Each datagram goes to both readers: commands count as other for the controller,
    // acknowledgements as foreign for the device, and seven bytes as no message for either.
    const Row rows[] = {
        {"seven bytes", discover.left(7), D::kNotAMessage, C::kNotAMessage, ""},
        {"discovery command", discover, D::kDiscover, C::kOther, ""},
        {"0x43 first byte", foreign, D::kForeign, C::kOther, ""},
        {"unknown code", unknownCode, D::kUnknown, C::kOther, ""},
        {"force-IP command",
         bytesOf(UDP_ACam_Client::gvcp_cmd_forceip("10.0.0.5", "255.0.0.0", "10.0.0.1", kId)),
         D::kForceIp, C::kOther, kId},
        {"register-write command", bytesOf(UDP_ACam_Client::gvcp_cmd_rebootdaemon()), D::kRegWrite,
         C::kOther, ""},
        {"discovery acknowledgement", ack, D::kForeign, C::kDiscoverAck, kId},
        {"acknowledgement status not looked at", ackWithStatus, D::kForeign, C::kDiscoverAck, kId},
        {"acknowledgement length 8 leaves the id empty", ackShortLength, D::kForeign,
         C::kDiscoverAck, ""},
        {"force-IP acknowledgement",
         bytesOf(UDP_ACam_Server::gvcp_ack_forceip(kId, "1.2.3.4", "1.2.3.5", "255.0.0.0", "1.2.3.4",
                                                   "02:00:00:00:00:01")),
         D::kForeign, C::kForceIpAck, kId},
    };
    for (const Row& row : rows) {
        const D device = gvcp::readDeviceCommand(row.datagram);
        const C controller = gvcp::readControllerAck(row.datagram);
        EXPECT_EQ(device.kind, row.device) << row.name;
        EXPECT_EQ(controller.kind, row.controller) << row.name;
        // The id is compared only for the kinds that carry one.
        if (device.kind == D::kForceIp) {
            EXPECT_EQ(device.id, row.id) << row.name;
        }
        if (controller.kind == C::kDiscoverAck || controller.kind == C::kForceIpAck) {
            EXPECT_EQ(controller.id, row.id) << row.name;
        }
    }
    // The daemon restart carries sub-command 2 and a zero value, matching its 02 byte and the
    // zeros after it.
    const D reboot = gvcp::readDeviceCommand(bytesOf(UDP_ACam_Client::gvcp_cmd_rebootdaemon()));
    EXPECT_EQ(reboot.subCommand, 2u);
    EXPECT_EQ(reboot.value, 0u);
}
