#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(lcPublicTools)

// Small stateless helpers shared by the network core and the remote services:
// time stamps, address texts, interface addresses, ids, bit and list texts,
// and the device identity.

// Texts of one message in several languages, by language code ("zh-CN").
struct QString_TL
{
    QMap<QString, QString> texts;
};

// ---- time -------------------------------------------------------------------

qint64 gettimeofday_ms();
qint64 gettimeofday_us();
// Hundredths of a second since the epoch, modulo 1 000 000 000: the liveness
// stamp of the network loops (compare as a signed int difference).
int curtime_qint64_2_int();

// ---- addresses ----------------------------------------------------------------

// Dotted text of an IPv4 address in network byte order.
std::string nint2string(quint32 addr);
// The address in network byte order; all bits set when the text is no address.
quint32 string2nint(const std::string& text);
// "00:11:22:33:44:ff" from six bytes.
std::string ethaddr2string(const unsigned char* mac);
// Six ":"-separated hexadecimal parts into six bytes; any other count leaves
// the output untouched. Always 0.
int string2ethaddr(const QString& text, unsigned char* mac);

// ---- sockets and interfaces -----------------------------------------------------

int set_socket_nonblock(int fd);
// A random number whose low 16 bits make a local port above 10000, outside
// 10410..10419 (kept free for the station's own services).
int RandPort();

// Smallest output buffer GetIfAddr writes into: a MAC text of 17 characters
// and its terminating zero.
static constexpr std::size_t kIfAddrTextSize = 18;
// GetIfAddr's result when the interface name does not fit an interface request
// (16 bytes with its zero) or an output buffer is missing or too small.
static constexpr int kIfAddrBadArgument = -9;

// Address, netmask, default gateway and MAC address of an interface as texts.
// Every output buffer holds `bufferSize` bytes, at least kIfAddrTextSize.
// When no default route is listed, one is set through the interface's own
// address, which is then reported as the gateway. Results: 0; -1 no socket;
// -2 no hardware address; -4 no address; -5 no netmask; -6 no route table;
// -7 no socket for the route change; -8 the route change failed;
// kIfAddrBadArgument. Buffers written before a failure keep their texts.
int GetIfAddr(const char* ifname, char* addr, char* netmask, char* gateway, char* mac,
              std::size_t bufferSize);

// The usual call with four text arrays: their sizes are checked when compiling.
template <std::size_t A, std::size_t N, std::size_t G, std::size_t M>
int GetIfAddr(const char* ifname, char (&addr)[A], char (&netmask)[N], char (&gateway)[G],
              char (&mac)[M])
{
    static_assert(A >= kIfAddrTextSize && N >= kIfAddrTextSize && G >= kIfAddrTextSize
                      && M >= kIfAddrTextSize,
                  "GetIfAddr needs output buffers of at least 18 bytes");
    return GetIfAddr(ifname, addr, netmask, gateway, mac, std::min({A, N, G, M}));
}

// Whether any interface other than "lo" is up with a routable IPv4 address
// (not link-local 169.254.x.x).
bool FirstFoundBaseIP();

// ---- ids and texts ------------------------------------------------------------------

// Mode 1: the first group of a fresh UUID (8 hex digits). Otherwise
// "SC_#<group>_#<yyyyMMdd_hhmmsszzz>".
QString new_uuid(int mode);
// Replaces the last part of a four-part dotted address; false leaves it as it was.
bool setIPLast(QString& address, int last);
// Address AND netmask, part by part; empty when either is not four numbers.
QString getSubNet(const QString& address, const QString& netmask);
// The text for the language code, else the "zh-CN" text, else empty.
QString TRANS_LANG(const QString& lang, const QString_TL& texts);

// ---- bits and lists -------------------------------------------------------------------

// Eight "0"/"1" characters, bit 0 first.
QString ChgIO_Int2ASCII(int value);
// Digit d at position i adds d << i; other characters and positions from 32 on
// are ignored.
int ChgIO_ASCII2Int(const QString& text);
// min(count, 32) entries, entry i being bit i of the value.
QList<int> ChgIntBitToList(int value, int count);
// "1;2;3;"
QString listint_2_string(const QList<int>& values);
// Numbers between ";", skipping parts that are not numbers.
QList<int> string_2_listint(const QString& text);

// ---- files ----------------------------------------------------------------------------

// Appends every file below `folder`, depth first, each folder's entries in
// name order ignoring case. Links to folders are followed, except a link that
// leads back into a folder of the current descent (which would never end).
void FoundAllFile(QList<QFileInfo>& files, const QString& folder);
// Oldest modification time first; equal times keep their order.
void SortFileByTime(QList<QFileInfo>& files);

// ---- device identity ----------------------------------------------------------------------

// The processor serial of "/proc/cpuinfo", else the UUID of the last ext4 file
// system blkid lists, else the time in milliseconds; without ";" and only the
// part after the last "-".
QString getlocal_deviceid();
// UUID of the last ext4 file system in blkid's listing, or empty.
QString found_diskuuid_by_blkid();
// The same, from what blkid printed (up to the first zero byte).
QString diskuuid_from_blkid(const QByteArray& listing);
// "/etc/assign_uuid" without line breaks when it exists, else the UUID of the
// last ext4 line of "/etc/fstab", or empty.
QString found_diskuuid_by_etc_fstab();

// ---- files and tool output ---------------------------------------------------

// The whole file, or nothing when it does not open (`opened` says which).
QByteArray readWhole(const QString& path, bool* opened = nullptr);
// Up to the first zero byte, as the files and tools print text.
QByteArray untilZero(const QByteArray& data);
// The folder with one trailing "/", as the outside tools take folders.
QString withSlash(const QString& folder);

// Whether an object of a JSON text names a key twice (keys compared decoded,
// as the parser would). Qt 5.15's parser loses memory when a repeated key
// replaces an object or an array, and a peer may send that as often as it
// likes: texts from outside are checked before they are parsed. A text that
// is not JSON gives false; the parser refuses it.
bool jsonHasRepeatedKey(const QByteArray& text);

// QJsonDocument::fromJson for bytes from outside the station. An object that
// names a key again after an object or an array as its value would make Qt
// 5.15's parser lose that value's memory; such a text never reaches the parser
// and is refused as `QJsonParseError::IllegalValue` at the repeated key. So is
// a key holding a raw zero byte (JSON allows none), which Qt compares only up
// to that byte.
// Everything else, a key repeated after a plain value included (the last one
// counts), is parsed and refused exactly as the parser does, except that a
// U+FEFF opening a string is dropped: Qt drops it whenever the string is read
// but keeps it inside, so the value would differ from itself written and read
// again.
QJsonDocument parseJson(const QByteArray& bytes, QJsonParseError* error = nullptr);
// Offset of the first key that repeats a key whose last value was an object or
// an array, or that holds a raw zero byte, or -1; -1 too once the text stops
// being JSON, as the parser stops there.
int jsonLeakingRepeatOffset(const QByteArray& bytes);

