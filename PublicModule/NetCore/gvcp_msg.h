#pragma once

#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The device-discovery messages: GVCP's 8-byte header, command codes and
// device port, with payloads of our own. Builders return whole datagrams;
// readers take a received datagram (possibly zero-padded) and fill zeroed
// records.

namespace gvcp {

static constexpr int kCommandPort = 3956;   // devices listen here
static constexpr int kAckPort = 10400;      // controllers listen here
static constexpr const char* kBroadcast = "255.255.255.255";
static constexpr int kHeaderSize = 8;
static constexpr quint8 kCommandKey = 0x42;
static constexpr quint8 kCommandFlags = 0x11;

enum Code : quint16 {
    kDiscoveryCmd = 0x0002,
    kDiscoveryAck = 0x0003,
    kForceIpCmd = 0x0004,
    kForceIpAck = 0x0005,
    kRegWriteCmd = 0x0082,
    kRegWriteAck = 0x0083,
};

enum SubCommand : quint64 {
    kSetClock = 1,
    kRebootDaemon = 2,
};

static constexpr int kIdFieldSize = 32;

// Constant texts of the discovery acknowledgement.
static constexpr const char* kProtocolTag = "GEV";
static constexpr const char* kModel = "QVX-MON1";
static constexpr const char* kVersion = "V2.8.6 180210 143913";
static constexpr const char* kDeviceName = "QVX MONITOR";

struct Header
{
    quint8 key = 0;      // command key 0x42, or the high byte of an ack's status
    quint8 flags = 0;
    quint16 code = 0;
    quint16 length = 0;  // bytes after the header, as the sender claims
    quint16 id = 0;
};

}  // namespace gvcp

// Addresses are in network order, as inet_addr stores them.
#pragma pack(push, 1)
struct gvcp_discover_ack_payload
{
    quint8 mac[6];
    quint8 reserved0[2];
    quint32 requesterIp;
    quint32 deviceIp;
    quint32 mask;
    quint32 gateway;
    char protocolTag[32];
    char model[32];
    char version[32];
    char deviceName[48];
    char instanceId[32];  // 32 characters without a terminator fit
    quint8 reserved1[16];
};

struct gvcp_forceip_cmd_payload
{
    quint8 reserved0[12];
    quint32 ip;
    quint32 mask;
    quint32 gateway;
    char instanceId[32];
};

struct gvcp_forceip_ack_payload
{
    quint8 mac[6];
    quint8 reserved0[2];
    quint32 requesterIp;
    quint32 deviceIp;
    quint32 mask;
    quint32 gateway;
    char instanceId[32];
};

// Both payload integers are little-endian on the wire.
struct gvcp_regwrite_payload
{
    quint8 subCommand[8];
    quint8 value[8];
};
#pragma pack(pop)

static_assert(sizeof(gvcp_discover_ack_payload) == 216, "discovery acknowledgement payload");
static_assert(sizeof(gvcp_forceip_cmd_payload) == 56, "force-IP payload");
static_assert(sizeof(gvcp_forceip_ack_payload) == 56, "force-IP acknowledgement payload");
static_assert(sizeof(gvcp_regwrite_payload) == 16, "register-write payload");

namespace gvcp {

// ---- building ---------------------------------------------------------------

std::string discoverCommand();
// Null texts count as empty; the id fills its 32-byte field without a terminator.
std::string forceIpCommand(const char* ip, const char* mask, const char* gateway,
                           const char* instanceId);
std::string regWriteCommand(quint64 subCommand, quint64 value);
std::string discoverAck(const char* instanceId, const char* requesterIp, const char* ip,
                        const char* mask, const char* gateway, const char* mac);
std::string forceIpAck(const char* instanceId, const char* requesterIp, const char* ip,
                       const char* mask, const char* gateway, const char* mac);
std::string regWriteAck(quint64 subCommand, qint64 timeMs);

// ---- reading ----------------------------------------------------------------

// False for a datagram shorter than the header.
bool readHeader(const QByteArray& datagram, Header* header);
// Copies the payload into a zeroed record: as many bytes as the length field
// says, never more than the record or the datagram holds. False when the
// datagram has no header.
bool readPayload(const QByteArray& datagram, void* record, int recordSize);

template <typename Record>
bool readPayload(const QByteArray& datagram, Record* record)
{
    return readPayload(datagram, record, int(sizeof(Record)));
}

// A text field up to its first zero byte, never beyond the field.
QByteArray fieldText(const char* field, int fieldSize);
template <int N>
QByteArray fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

// The register-write sub-command as the device takes it: bytes 8 to 11 alone.
quint32 deviceSubCommand(const gvcp_regwrite_payload& payload);
quint64 littleEndian64(const quint8* bytes);

// Dotted text of an address held in network order.
QString dotted(quint32 networkOrder);

// ---- what each endpoint makes of a datagram ------------------------------------

struct DeviceCommand
{
    enum Kind {
        kNotAMessage,  // shorter than the header
        kForeign,      // first byte not 0x42
        kDiscover,
        kForceIp,
        kRegWrite,
        kUnknown,
    };
    Kind kind = kNotAMessage;
    gvcp_forceip_cmd_payload forceIp{};
    QByteArray id;                // force-IP: the instance id named
    quint32 subCommand = 0;       // register-write
    quint64 value = 0;            // register-write
};
DeviceCommand readDeviceCommand(const QByteArray& datagram);

struct ControllerAck
{
    enum Kind {
        kNotAMessage,
        kDiscoverAck,
        kForceIpAck,
        kOther,
    };
    Kind kind = kNotAMessage;
    gvcp_discover_ack_payload discover{};
    gvcp_forceip_ack_payload forceIp{};
    QByteArray id;
};
ControllerAck readControllerAck(const QByteArray& datagram);

}  // namespace gvcp
