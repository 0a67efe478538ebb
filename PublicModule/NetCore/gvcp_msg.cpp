/*
 * Builds and parses the device-discovery datagrams. Each builder starts from a zero-filled frame:
 * the 8-byte header holds key and flags, a big-endian code, the payload length and id 1. Payload
 * fields are then written at fixed offsets counted from the start of the datagram, so any bytes
 * left unwritten stay zero. The readers check for a full header and copy the payload into a zeroed
 * packed record, limited by the claimed length, the record size and the bytes received. They then
 * sort the message into the kinds the device side or the controller side acts on.
 */
#include "gvcp_msg.h"

#include <QtCore/QtEndian>

#include <arpa/inet.h>
#include <cstring>

#include "publictools.h"

namespace gvcp {

namespace {

// Most significant byte first: 0x1234 puts 0x12 at `offset` and 0x34 at `offset + 1`.
void putBig16(std::string& out, int offset, quint16 value)
{
    out[offset] = char(value >> 8);
    out[offset + 1] = char(value & 0xff);
}

// Least significant byte first: value 1 writes 0x01 at `offset` and zeros in the seven bytes after
// it.
void putLittle64(std::string& out, int offset, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out[offset + i] = char((value >> (8 * i)) & 0xff);
}

void putAddress(std::string& out, int offset, const char* text)
{
    // A null text is parsed as an empty one. inet_addr's result is already in network order, so
    // its four bytes are copied as they sit in memory.
    const quint32 address = ::inet_addr(text ? text : "");
    std::memcpy(&out[offset], &address, 4);
}

// At most `width` bytes; texts other than the instance id keep room for
// their terminator.
void putText(std::string& out, int offset, int width, const char* text)
{
    // A null text leaves the field as the frame made it, all zeros.
    if (!text)
        return;
    // No terminator is written; the zero-filled frame supplies one whenever the text is shorter
    // than the field.
    const std::size_t n = ::strnlen(text, std::size_t(width));
    std::memcpy(&out[offset], text, n);
}

void putMac(std::string& out, int offset, const char* text)
{
    unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
    // A null text is passed on as an empty one. `mac` starts zeroed, so the field keeps zeros for
    // any bytes the parser does not set.
    string2ethaddr(QString::fromLatin1(text ? text : ""), mac);
    std::memcpy(&out[offset], mac, 6);
}

std::string frame(quint8 first, quint8 second, quint16 code, int payloadSize)
{
    // Every byte starts at zero, which gives reserved fields and text terminators their zeros.
    std::string out(std::size_t(kHeaderSize + payloadSize), '\0');
    out[0] = char(first);
    out[1] = char(second);
    putBig16(out, 2, code);
    // The length counts only the bytes after the header, cut to 16 bits.
    putBig16(out, 4, quint16(payloadSize));
    putBig16(out, 6, 1);
    return out;
}

std::string commandFrame(quint16 code, int payloadSize)
{
    return frame(kCommandKey, kCommandFlags, code, payloadSize);
}

std::string ackFrame(quint16 code, int payloadSize)
{
    // Key and flags are zero; per the Header comment, the key byte of an ack is the high byte of
    // its status.
    return frame(0, 0, code, payloadSize);
}

// The part the discovery and force-IP acknowledgements share (offsets 8 to 31).
void putInterface(std::string& out, const char* requesterIp, const char* ip, const char* mask,
                  const char* gateway, const char* mac)
{
    // The offsets are payload offsets plus the 8-byte header: mac at payload offset 0 lands at 8,
    // and requesterIp at payload offset 8 lands at 16.
    putMac(out, 8, mac);
    putAddress(out, 16, requesterIp);
    putAddress(out, 20, ip);
    putAddress(out, 24, mask);
    putAddress(out, 28, gateway);
}

}  // namespace

std::string discoverCommand()
{
    // Header only; a discovery command carries no payload.
    return commandFrame(kDiscoveryCmd, 0);
}

std::string forceIpCommand(const char* ip, const char* mask, const char* gateway,
                           const char* instanceId)
{
    std::string out = commandFrame(kForceIpCmd, int(sizeof(gvcp_forceip_cmd_payload)));
    // Payload offset 12, after the 12 reserved bytes, lands at 20.
    putAddress(out, 20, ip);
    putAddress(out, 24, mask);
    putAddress(out, 28, gateway);
    putText(out, 32, kIdFieldSize, instanceId);
    return out;
}

std::string regWriteCommand(quint64 subCommand, quint64 value)
{
    std::string out = commandFrame(kRegWriteCmd, int(sizeof(gvcp_regwrite_payload)));
    putLittle64(out, 8, subCommand);
    putLittle64(out, 16, value);
    return out;
}

std::string discoverAck(const char* instanceId, const char* requesterIp, const char* ip,
                        const char* mask, const char* gateway, const char* mac)
{
    std::string out = ackFrame(kDiscoveryAck, int(sizeof(gvcp_discover_ack_payload)));
    putInterface(out, requesterIp, ip, mask, gateway, mac);
    // Width 31 inside 32-byte fields (47 inside 48) always leaves the last byte zero. The id alone
    // may fill all 32 bytes.
    putText(out, 32, 31, kProtocolTag);
    putText(out, 64, 31, kModel);
    putText(out, 96, 31, kVersion);
    putText(out, 128, 47, kDeviceName);
    putText(out, 176, kIdFieldSize, instanceId);
    return out;
}

std::string forceIpAck(const char* instanceId, const char* requesterIp, const char* ip,
                       const char* mask, const char* gateway, const char* mac)
{
    std::string out = ackFrame(kForceIpAck, int(sizeof(gvcp_forceip_ack_payload)));
    putInterface(out, requesterIp, ip, mask, gateway, mac);
    putText(out, 32, kIdFieldSize, instanceId);
    return out;
}

std::string regWriteAck(quint64 subCommand, qint64 timeMs)
{
    std::string out = ackFrame(kRegWriteAck, int(sizeof(gvcp_regwrite_payload)));
    putLittle64(out, 8, subCommand);
    // A negative time is stored as its two's-complement bit pattern.
    putLittle64(out, 16, quint64(timeMs));
    return out;
}

bool readHeader(const QByteArray& datagram, Header* header)
{
    if (datagram.size() < kHeaderSize)
        return false;
    const auto* d = reinterpret_cast<const uchar*>(datagram.constData());
    header->key = d[0];
    header->flags = d[1];
    header->code = qFromBigEndian<quint16>(d + 2);
    header->length = qFromBigEndian<quint16>(d + 4);
    header->id = qFromBigEndian<quint16>(d + 6);
    return true;
}

bool readPayload(const QByteArray& datagram, void* record, int recordSize)
{
    // Zeroed before the header check, so the record is all zeros even when false is returned.
    std::memset(record, 0, std::size_t(recordSize));
    Header header;
    if (!readHeader(datagram, &header))
        return false;
    // A length past the record reads the record's size; a datagram cut short
    // gives only what it holds.
    int n = qMin(int(header.length), recordSize);
    // Example: a claimed length of 100, a 56-byte record and a 40-byte datagram give min(100, 56)
    // = 56, then min(56, 32) = 32 bytes copied; the last 24 stay zero.
    n = qMin(n, datagram.size() - kHeaderSize);
    if (n > 0)
        std::memcpy(record, datagram.constData() + kHeaderSize, std::size_t(n));
    return true;
}

QByteArray fieldText(const char* field, int fieldSize)
{
    // strnlen stops at the field's end, so a 32-character id with no terminator yields all 32
    // bytes.
    return QByteArray(field, int(::strnlen(field, std::size_t(fieldSize))));
}

quint32 deviceSubCommand(const gvcp_regwrite_payload& payload)
{
    // Only the low four of the eight little-endian bytes are read: a sub-command of 0x100000002
    // reads as 2.
    return qFromLittleEndian<quint32>(payload.subCommand);
}

quint64 littleEndian64(const quint8* bytes)
{
    return qFromLittleEndian<quint64>(bytes);
}

QString dotted(quint32 networkOrder)
{
    return QString::fromStdString(nint2string(networkOrder));
}

DeviceCommand readDeviceCommand(const QByteArray& datagram)
{
    DeviceCommand cmd;
    Header header;
    // A datagram shorter than the header keeps the default kind, kNotAMessage.
    if (!readHeader(datagram, &header))
        return cmd;
    if (header.key != kCommandKey) {
        cmd.kind = DeviceCommand::kForeign;
        return cmd;
    }
    switch (header.code) {
    case kDiscoveryCmd:
        cmd.kind = DeviceCommand::kDiscover;
        break;
    case kForceIpCmd:
        cmd.kind = DeviceCommand::kForceIp;
        // The header already passed, so readPayload cannot fail here; a short payload leaves the
        // rest of the record zero.
        readPayload(datagram, &cmd.forceIp);
        cmd.id = fieldText(cmd.forceIp.instanceId);
        break;
    case kRegWriteCmd: {
        cmd.kind = DeviceCommand::kRegWrite;
        gvcp_regwrite_payload payload;
        readPayload(datagram, &payload);
        cmd.subCommand = deviceSubCommand(payload);
        cmd.value = littleEndian64(payload.value);
        break;
    }
    default:
        cmd.kind = DeviceCommand::kUnknown;
        break;
    }
    return cmd;
}

ControllerAck readControllerAck(const QByteArray& datagram)
{
    ControllerAck ack;
    Header header;
    // No key check here, unlike the device side: the first byte of an ack is status, not a fixed
    // key.
    if (!readHeader(datagram, &header))
        return ack;
    if (header.code == kDiscoveryAck) {
        ack.kind = ControllerAck::kDiscoverAck;
        readPayload(datagram, &ack.discover);
        ack.id = fieldText(ack.discover.instanceId);
    } else if (header.code == kForceIpAck) {
        ack.kind = ControllerAck::kForceIpAck;
        readPayload(datagram, &ack.forceIp);
        ack.id = fieldText(ack.forceIp.instanceId);
    } else {
        ack.kind = ControllerAck::kOther;
    }
    return ack;
}

}  // namespace gvcp
