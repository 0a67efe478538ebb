/*
 * Gathers small helpers for the station: clock readings and stamps, IPv4 and MAC text conversions,
 * interface and default-gateway lookup, random ports, request ids, bit and list texts, recursive
 * file listing, device-id sources, and a front end to Qt's JSON parser. parseJson works as a
 * pipeline: withoutOpeningMarks strips the U+FEFF marks that open strings and records each cut,
 * jsonLeakingRepeatOffset refuses keys Qt would let replace an object or array, and only then does
 * QJsonDocument::fromJson parse. Offsets are mapped back through offsetBeforeCuts. readWhole and
 * untilZero feed the readers of files and command output.
 */
#include "publictools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkInterface>

#include "commandrunner.h"
#include "netroutes.h"
#include "platformpaths.h"
#include "stationclock.h"

Q_LOGGING_CATEGORY(lcPublicTools, "quarnel.public.tools")

namespace {

constexpr int kBlkidTimeoutMs = 1000;
// Keeps the stamp to nine decimal digits, so it fits an int.
constexpr int kStampModulo = 1000000000;
constexpr int kPortFloor = 10000;            // ports up to here are left alone
constexpr int kReservedPortFirst = 10410;    // kept for the station's own services
constexpr int kReservedPortLast = 10419;
// The most bits the bit helpers read or write; shifting a 32-bit value further is undefined.
constexpr int kMaxBits = 32;

void copyText(char* out, const std::string& text)
{
    // Callers have checked that every buffer holds kIfAddrTextSize bytes, more
    // than the longest text written here.
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// The gateway of the first default route (destination 0) in the kernel's
// route table text, or false when it lists none.
bool defaultGatewayFromRouteTable(const QByteArray& table, quint32* gateway)
{
    // Each line is tab-separated: interface, destination and gateway, the last two in hexadecimal.
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) {  // the first line is the heading
        const QList<QByteArray> fields = lines.at(i).split('\t');
        // Skips short lines and lines with no interface name, such as the empty piece after the
        // final line break.
        if (fields.size() < 3 || fields.at(0).trimmed().isEmpty())
            continue;
        bool destOk = false;
        bool gwOk = false;
        const uint destination = fields.at(1).trimmed().toUInt(&destOk, 16);
        // For example, "0101A8C0" becomes 0x0101A8C0, whose bytes on a little-endian host read
        // 192.168.1.1.
        const uint gw = fields.at(2).trimmed().toUInt(&gwOk, 16);
        if (!destOk || !gwOk)
            continue;
        if (destination == 0) {
            // The kernel prints the address as it lies in memory, so it is
            // already in network byte order.
            *gateway = gw;
            return true;
        }
    }
    return false;
}

// A depth-first walk. descent holds the resolved paths of the folders on the current path, so a
// link back to an ancestor is skipped rather than followed forever.
void collectFiles(QList<QFileInfo>& files, const QString& folder, QSet<QString>& descent)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A folder that cannot be resolved, such as a missing one, adds nothing.
    if (canonical.isEmpty())
        return;
    descent.insert(canonical);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (descent.contains(entry.canonicalFilePath())) {
                qCInfo(lcPublicTools) << "not following" << entry.absoluteFilePath()
                                      << "back into" << entry.canonicalFilePath();
                continue;
            }
            collectFiles(files, entry.absoluteFilePath(), descent);
        } else {
            files.append(QFileInfo(entry.absoluteFilePath()));
        }
    }
    // The folder leaves the path on the way back up, so the same folder reached through another
    // branch is still listed there.
    descent.remove(canonical);
}

}  // namespace

// ---- time -------------------------------------------------------------------

qint64 gettimeofday_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 gettimeofday_us()
{
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    // Whole seconds and microseconds combined; for example 12 s and 345 µs give 12000345.
    return qint64(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int curtime_qint64_2_int()
{
    // Hundredths of a second modulo 10^9: the stamp wraps about every 115 days and stays
    // non-negative for a clock after the epoch.
    return int((gettimeofday_ms() / 10) % kStampModulo);
}

// ---- addresses ----------------------------------------------------------------

std::string nint2string(quint32 addr)
{
    // inet_ntop writes what inet_ntoa would, without its shared static buffer.
    in_addr a;
    // The address is taken as it stands, already in network byte order.
    a.s_addr = addr;
    char text[INET_ADDRSTRLEN] = {};
    // Empty text when inet_ntop fails.
    if (!::inet_ntop(AF_INET, &a, text, sizeof(text)))
        return std::string();
    return std::string(text);
}

quint32 string2nint(const std::string& text)
{
    // The result is in network byte order; inet_addr gives INADDR_NONE for text it cannot read.
    return ::inet_addr(text.c_str());
}

std::string ethaddr2string(const unsigned char* mac)
{
    if (!mac)
        return std::string();
    char text[kIfAddrTextSize];
    // Six pairs and five colons take 17 characters plus the terminator.
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return std::string(text);
}

int string2ethaddr(const QString& text, unsigned char* mac)
{
    // Empty parts are kept, so "aa::bb:cc:dd:ee" still counts as six parts, and the empty one
    // becomes 0.
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 6 || !mac)
        return 0;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const qulonglong value = parts.at(i).toULongLong(&ok, 16);
        // A part that does not parse gives 0, and a larger number keeps only its low byte: "1ff"
        // gives 0xff.
        mac[i] = ok ? static_cast<unsigned char>(value & 0xff) : 0;
    }
    return 0;
}

// ---- sockets and interfaces -----------------------------------------------------

int set_socket_nonblock(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    // The other status flags are kept; the result is fcntl's, -1 on failure.
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int RandPort()
{
    for (;;) {
        // Non-negative like the C library's numbers; the generator is seeded
        // by the system, so two stations do not pick the same ports.
        const int value = int(QRandomGenerator::global()->generate() >> 1);
        const int port = value & 0xffff;
        // Only the low 16 bits are judged. They must be above 10000 and outside 10410 to 10419, so
        // 10415 is drawn again and 10420 is taken.
        if (port > kPortFloor && (port < kReservedPortFirst || port > kReservedPortLast))
            return value;
    }
}

int GetIfAddr(const char* ifname, char* addr, char* netmask, char* gateway, char* mac,
              std::size_t bufferSize)
{
    // Every output needs kIfAddrTextSize bytes, and the name must fit in IFNAMSIZ with its
    // terminator. The negative results tell the failing step apart: -1 socket, -2 hardware
    // address, -4 address, -5 netmask, -6 route table, -7 second socket, -8 route change.
    if (!ifname || !addr || !netmask || !gateway || !mac || bufferSize < kIfAddrTextSize
        || ::strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) {
        qCWarning(lcPublicTools) << "GetIfAddr: interface name too long or output buffer too small"
                                 << (ifname ? QByteArray(ifname, int(::strnlen(ifname, 64)))
                                            : QByteArray())
                                 << bufferSize;
        return kIfAddrBadArgument;
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qWarning("socket error");
        return -1;
    }

    ifreq request;
    std::memset(&request, 0, sizeof(request));
    // The request was zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name keeps its
    // terminator.
    std::strncpy(request.ifr_name, ifname, IFNAMSIZ - 1);
    request.ifr_addr.sa_family = AF_INET;
    // One request serves every ioctl; each call overwrites the address union, so each result is
    // copied out before the next call.
    if (::ioctl(fd, SIOCGIFHWADDR, &request) < 0) {
        ::close(fd);
        qWarning("ioctl SIOCGIFHWADDR error");
        return -2;
    }
    // mac is written first, so a later failure returns with mac filled and the other outputs
    // untouched.
    copyText(mac, ethaddr2string(reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data)));

    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fd, SIOCGIFADDR, &request) < 0) {
        ::close(fd);
        return -4;
    }
    // Kept in network byte order; it is reused as the gateway if no default route exists.
    const quint32 ownAddress = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr;
    copyText(addr, nint2string(ownAddress));

    if (::ioctl(fd, SIOCGIFNETMASK, &request) < 0) {
        ::close(fd);
        return -5;
    }
    copyText(netmask, nint2string(reinterpret_cast<const sockaddr_in*>(&request.ifr_netmask)->sin_addr.s_addr));
    ::close(fd);

    bool opened = false;
    const QByteArray table = readWhole(PlatformPaths::path(QStringLiteral("/proc/net/route")), &opened);
    if (!opened)
        return -6;
    quint32 defaultGateway = 0;
    // The kernel's first default route wins and nothing is changed.
    if (defaultGatewayFromRouteTable(table, &defaultGateway)) {
        copyText(gateway, nint2string(defaultGateway));
        return 0;
    }

    // No default route: send everything through this interface's own address.
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -7;
    int err = NetRoutes::instance().deleteDefaultRoute();
    // ESRCH means there was no default route to delete, which is not a failure here.
    if (err != 0 && err != ESRCH) {
        ::close(fd);
        return -8;
    }
    if (ownAddress != INADDR_ANY)
        err = NetRoutes::instance().addDefaultRoute(ownAddress);
    ::close(fd);
    // Without an address of its own nothing is added, and "no such route"
    // then stays a failure.
    if (err != 0)
        return -8;
    copyText(gateway, nint2string(ownAddress));
    return 0;
}

bool FirstFoundBaseIP()
{
    // True when any interface that is up, other than "lo", has an IPv4 address outside 169.254.
    // (link-local).
    bool found = false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.isValid() || !iface.flags().testFlag(QNetworkInterface::IsUp)) {
            qInfo("iface: NO Valid");
            continue;
        }
        if (iface.name() == QLatin1String("lo"))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = ip.toString();
            // The break leaves only this interface's addresses, but found stays true for the rest
            // of the scan.
            if (!text.isEmpty() && !text.contains(QLatin1String("169.254."))) {
                found = true;
                break;
            }
        }
    }
    return found;
}

// ---- ids and texts ------------------------------------------------------------------

namespace {

// "yyyyMMdd_hhmmss" of one second in local time, kept per thread: ids are
// made per HTTP request, and each turn of the clock into local time looks at
// the time zone file again.
const QString& localSecondText(qint64 second)
{
    // The lowest qint64 stands for "nothing cached", and no real second matches it.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedText;
    if (second != cachedSecond) {
        cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyyMMdd_hhmmss"));
        cachedSecond = second;
    }
    return cachedText;
}

}  // namespace

// Mode 1 gives eight lower-case hexadecimal digits. Any other mode gives "SC_#", those digits,
// "_#", the local "yyyyMMdd_hhmmss" and three millisecond digits: 32 characters in all.
QString new_uuid(int mode)
{
    // The first group of a random (version 4) UUID: 32 random bits, in
    // lower-case hexadecimal as QUuid writes them.
    static const char digits[] = "0123456789abcdef";
    const quint32 random = QRandomGenerator::global()->generate();
    QChar group[8];
    for (int i = 0; i < 8; ++i)
        group[i] = QLatin1Char(digits[(random >> (28 - 4 * i)) & 0xf]);
    if (mode == 1)
        return QString(group, 8);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Division rounds down for times before the epoch, so ms stays in 0 to 999: now = -1 gives
    // second -1 and ms 999.
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    const int ms = int(now - second * 1000);
    const QString& secondText = localSecondText(second);
    QString id;
    id.reserve(4 + 8 + 2 + secondText.size() + 3);
    id += QLatin1String("SC_#");
    id.append(group, 8);
    id += QLatin1String("_#");
    id += secondText;
    id += QLatin1Char(char('0' + ms / 100));
    id += QLatin1Char(char('0' + ms / 10 % 10));
    id += QLatin1Char(char('0' + ms % 10));
    return id;
}

bool setIPLast(QString& address, int last)
{
    QStringList parts = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    parts[3] = QString::number(last);
    address = parts.join(QLatin1Char('.'));
    return true;
}

QString getSubNet(const QString& address, const QString& netmask)
{
    const QStringList a = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList m = netmask.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (a.size() != 4 || m.size() != 4)
        return QString();
    QStringList net;
    for (int i = 0; i < 4; ++i) {
        bool okA = false;
        bool okM = false;
        const int partA = a.at(i).toInt(&okA);
        const int partM = m.at(i).toInt(&okM);
        if (!okA || !okM)
            return QString();
        net << QString::number(partA & partM);
    }
    return net.join(QLatin1Char('.'));
}

QString TRANS_LANG(const QString& lang, const QString_TL& texts)
{
    const auto it = texts.texts.constFind(lang);
    if (it != texts.texts.constEnd())
        return it.value();
    // A missing language falls back to "zh-CN", and an empty text results when that is missing
    // too.
    return texts.texts.value(QStringLiteral("zh-CN"));
}

// ---- bits and lists -------------------------------------------------------------------

QString ChgIO_Int2ASCII(int value)
{
    QString text;
    // Bit 0 comes first and only the low 8 bits are written: 5 gives "10100000".
    for (int i = 0; i < 8; ++i)
        text += (value >> i) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

int ChgIO_ASCII2Int(const QString& text)
{
    quint32 value = 0;
    // Character i sets bit i, and characters after the 32nd are ignored, so "10100000" gives 5. A
    // character that is not a digit adds nothing.
    const int count = std::min(int(text.size()), kMaxBits);
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            value |= quint32(c.unicode() - '0') << i;
    }
    return int(value);
}

QList<int> ChgIntBitToList(int value, int count)
{
    QList<int> bits;
    // The count is clipped to 32, and a count of zero or less gives an empty list. Value 6 with
    // count 4 gives [0, 1, 1, 0].
    const int n = std::min(count, kMaxBits);
    for (int i = 0; i < n; ++i)
        bits << int((quint32(value) >> i) & 1u);
    return bits;
}

QString listint_2_string(const QList<int>& values)
{
    QString text;
    // Each number is followed by ';': [1, 2] gives "1;2;", and an empty list gives "".
    for (int v : values)
        text += QString::number(v) + QLatin1Char(';');
    return text;
}

QList<int> string_2_listint(const QString& text)
{
    QList<int> values;
    // Empty parts are skipped, so the trailing ';' does no harm. Parts that do not parse are
    // dropped: "1;x;3;" gives [1, 3].
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (ok)
            values << v;
    }
    return values;
}

// ---- files ----------------------------------------------------------------------------

void FoundAllFile(QList<QFileInfo>& files, const QString& folder)
{
    // Each call starts with an empty path set. Files are appended to the list, which is not
    // cleared first.
    QSet<QString> descent;
    collectFiles(files, folder, descent);
}

void SortFileByTime(QList<QFileInfo>& files)
{
    // Oldest first; files with equal times keep their listing order.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
}

// ---- device identity ----------------------------------------------------------------------

QString getlocal_deviceid()
{
    // The clock reading is the fallback when /proc/cpuinfo is absent. A "Serial" line takes
    // precedence, then an ext4 UUID from blkid.
    QString id = QString::number(StationClock::currentMSecsSinceEpoch());
    const QString cpuinfo = PlatformPaths::path(QStringLiteral("/proc/cpuinfo"));
    if (!QFileInfo::exists(cpuinfo))
        return id;

    static const QRegularExpression serial(QStringLiteral("^Serial\\s+:\\s+(\\S+)"));
    bool fromSerial = false;
    const QStringList lines = QString::fromUtf8(readWhole(cpuinfo)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = serial.match(line);
        if (m.hasMatch()) {
            // Each later matching line overrides an earlier one, so the last Serial wins.
            id = m.captured(1);
            fromSerial = true;
        }
    }
    if (!fromSerial) {
        const QString uuid = found_diskuuid_by_blkid();
        if (!uuid.isEmpty())
            id = uuid;
    }

    id.remove(QLatin1Char(';'));
    // Only the text after the last '-' is kept, so "ab-cd-ef" gives "ef"; a text without '-' is
    // returned whole.
    return id.split(QLatin1Char('-'), Qt::KeepEmptyParts).last();
}

QString found_diskuuid_by_blkid()
{
    // blkid is run directly; no shell is needed to list the file systems.
    const CommandResult listing = CommandRunner::instance().run(QStringLiteral("blkid"), {},
                                                                kBlkidTimeoutMs);
    return diskuuid_from_blkid(listing.output);
}

QString diskuuid_from_blkid(const QByteArray& listing)
{
    // Output after the first zero byte is ignored.
    const QString output = QString::fromLatin1(untilZero(listing));

    // The UUID must follow a blank, so PARTUUID= does not match; the greedy start takes the last
    // such UUID on the line.
    static const QRegularExpression uuidOf(QStringLiteral("^.*\\s+UUID=\"(\\S+)\".*"));
    QString uuid;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Only lines with exactly one "TYPE=", and "ext4" after it, count. The UUID of the last
        // such line wins.
        const QStringList parts = line.split(QStringLiteral("TYPE="), Qt::SkipEmptyParts);
        if (parts.size() != 2 || !parts.at(1).contains(QLatin1String("ext4")))
            continue;
        const QRegularExpressionMatch m = uuidOf.match(line);
        if (m.hasMatch())
            uuid = m.captured(1);
    }
    return uuid;
}

QString found_diskuuid_by_etc_fstab()
{
    bool opened = false;
    // /etc/assign_uuid, when it can be opened, takes precedence over fstab; its line breaks are
    // removed.
    const QByteArray assigned = readWhole(PlatformPaths::path(QStringLiteral("/etc/assign_uuid")), &opened);
    if (opened)
        return QString::fromUtf8(untilZero(assigned)).remove(QLatin1Char('\n'));

    QString uuid;
    const QByteArray fstab = readWhole(PlatformPaths::path(QStringLiteral("/etc/fstab")), &opened);
    if (!opened)
        return uuid;
    // A line must start with UUID= and mention ext4 somewhere; the last one wins.
    static const QRegularExpression uuidLine(QStringLiteral("^UUID=(\\S+)\\s+.*"));
    const QStringList lines = QString::fromLatin1(untilZero(fstab)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String("ext4")))
            continue;
        const QRegularExpressionMatch m = uuidLine.match(line);
        if (m.hasMatch())
            uuid = m.captured(1);
    }
    return uuid;
}

namespace {

// The parser's own nesting limit: it refuses anything deeper.
constexpr std::size_t kJsonDepthLimit = 1024;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsJsonWord(char c)
{
    // The bytes that end a number or literal, a zero byte among them.
    return isJsonSpace(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"' ||
           c == '\0';
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool byteOrderMarkAt(const QByteArray& text, int i)
{
    // The bounds are checked before comparing, so a mark cut short at the end never matches.
    return i + 3 <= text.size() && std::memcmp(text.constData() + i, kByteOrderMark, 3) == 0;
}

bool escapedByteOrderMarkAt(const QByteArray& text, int i)
{
    return i + 6 <= text.size() && text.at(i) == '\\' && text.at(i + 1) == 'u' &&
           QByteArray::fromRawData(text.constData() + i + 2, 4).toLower() == "feff";
}

// QString::fromUtf8 drops a U+FEFF that opens its input; inside a string the
// parser keeps it.
void appendUtf8(QString* out, const QByteArray& text, int from, int to)
{
    // Only marks at the very start of the run are turned into U+FEFF by hand; fromUtf8 then takes
    // the rest.
    while (byteOrderMarkAt(text, from) && from + 3 <= to) {
        out->append(QChar(0xFEFF));
        from += 3;
    }
    out->append(QString::fromUtf8(text.constData() + from, to - from));
}

// Index just past the JSON string that opens at `i`, decoded into `out` as
// parseJson reads it; -1 when it does not end or has an escape the parser refuses.
int decodeJsonString(const QByteArray& text, int i, QString* out)
{
    out->clear();
    // chunk marks the start of the raw bytes not yet decoded; they are flushed at each escape and
    // at the closing quote.
    int chunk = i + 1;
    for (++i; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            appendUtf8(out, text, chunk, i);
            // U+FEFF characters that open the decoded value are removed, as Qt drops them when a
            // string is read.
            int marks = 0;
            while (marks < out->size() && out->at(marks) == QChar(0xFEFF))
                ++marks;
            out->remove(0, marks);
            return i + 1;
        }
        if (c != '\\')
            continue;
        appendUtf8(out, text, chunk, i);
        if (++i >= text.size())
            return -1;
        switch (const char e = text.at(i)) {
        case 'b': out->append(QLatin1Char('\b')); break;
        case 'f': out->append(QLatin1Char('\f')); break;
        case 'n': out->append(QLatin1Char('\n')); break;
        case 'r': out->append(QLatin1Char('\r')); break;
        case 't': out->append(QLatin1Char('\t')); break;
        case 'u': {
            ushort unit = 0;
            for (int k = 0; k < 4; ++k) {
                if (++i >= text.size())
                    return -1;
                const char h = text.at(i);
                int digit = -1;
                if (h >= '0' && h <= '9')
                    digit = h - '0';
                else if (h >= 'a' && h <= 'f')
                    digit = h - 'a' + 10;
                else if (h >= 'A' && h <= 'F')
                    digit = h - 'A' + 10;
                if (digit < 0)
                    return -1;
                unit = ushort(unit << 4 | digit);
            }
            out->append(QChar(unit));
            break;
        }
        // Any other escaped byte stands for itself, as the parser takes it.
        default: out->append(QLatin1Char(e)); break;
        }
        chunk = i + 1;
    }
    // The text ended inside the string.
    return -1;
}

}  // namespace

bool jsonHasRepeatedKey(const QByteArray& text)
{
    struct Level
    {
        bool object;
        bool expectKey;
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    QString string;
    for (int i = 0; i < text.size();) {
        const char c = text.at(i);
        if (c == '"') {
            i = decodeJsonString(text, i, &string);
            if (i < 0)
                return false;
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                if (levels.back().keys.contains(string))
                    return true;
                levels.back().keys.insert(string);
                levels.back().expectKey = false;
            }
            continue;
        }
        if (c == '{')
            levels.push_back({true, true, {}});
        else if (c == '[')
            levels.push_back({false, false, {}});
        else if ((c == '}' || c == ']') && !levels.empty())
            levels.pop_back();
        else if (c == ',' && !levels.empty() && levels.back().object)
            levels.back().expectKey = true;
        ++i;
    }
    return false;
}

// A strict state machine that returns the offset of a key's opening quote when the key holds a raw
// zero byte, or repeats a key whose previous value was an object or array. Any other text gives
// -1, malformed text included, which is left to the parser. In {"a":{},"a":1} the second key is at
// offset 8; {"a":1,"a":{}} gives -1.
int jsonLeakingRepeatOffset(const QByteArray& text)
{
    struct Frame
    {
        bool object;
        QString key;
        // Per key: whether its last value was an object or an array.
        QHash<QString, bool> container;
    };
    enum class Want { Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose };

    std::vector<Frame> frames;
    Want want = Want::Value;
    QString string;
    const int n = text.size();
    // A raw byte order mark before the whole document is skipped.
    int i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (i < n && isJsonSpace(text.at(i)))
            ++i;
        if (i >= n)
            return -1;
        const char c = text.at(i);
        bool close = false;
        switch (want) {
        case Want::KeyOrClose:
            if (c == '}') {
                close = true;
                break;
            }
            [[fallthrough]];
        case Want::Key: {
            if (c != '"')
                return -1;
            const int at = i;
            i = decodeJsonString(text, i, &string);
            if (i < 0)
                return -1;
            // Qt compares keys written without escapes only up to a raw zero
            // byte, so such a key may replace an object that differs after it.
            if (std::memchr(text.constData() + at + 1, '\0', size_t(i - at - 2)))
                return at;
            Frame& frame = frames.back();
            // Only the key's previous value counts, since each value overwrites the flag.
            if (frame.container.value(string, false))
                return at;
            frame.key = string;
            want = Want::Colon;
            continue;
        }
        case Want::Colon:
            if (c != ':')
                return -1;
            ++i;
            want = Want::Value;
            continue;
        case Want::ValueOrClose:
            if (c == ']') {
                close = true;
                break;
            }
            [[fallthrough]];
        case Want::Value: {
            const bool container = c == '{' || c == '[';
            // The top level must be an object or an array; anything else is left to the parser.
            if (frames.empty() && !container)
                return -1;
            if (!frames.empty() && frames.back().object)
                frames.back().container.insert(frames.back().key, container);
            if (container) {
                // Deeper nesting is left for the parser to refuse.
                if (frames.size() >= kJsonDepthLimit)
                    return -1;
                frames.push_back({c == '{', QString(), {}});
                ++i;
                want = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
                continue;
            }
            if (c == '"') {
                i = decodeJsonString(text, i, &string);
                if (i < 0)
                    return -1;
            } else {
                // A number or a literal; the parser judges its spelling.
                const int start = i;
                while (i < n && !endsJsonWord(text.at(i)))
                    ++i;
                if (i == start)
                    return -1;
            }
            want = Want::CommaOrClose;
            continue;
        }
        case Want::CommaOrClose:
            if (c == ',') {
                ++i;
                // After a comma the next token must be a key or a value, so a trailing comma such
                // as {"a":1,} gives -1.
                want = frames.back().object ? Want::Key : Want::Value;
                continue;
            }
            if (c != (frames.back().object ? '}' : ']'))
                return -1;
            close = true;
            break;
        }
        if (close) {
            ++i;
            frames.pop_back();
            // Whatever follows the document is the parser's to judge; it builds nothing from it.
            if (frames.empty())
                return -1;
            want = Want::CommaOrClose;
        }
    }
}

namespace {

// Qt 5.15 keeps a string that opens with U+FEFF as its raw bytes but drops
// that U+FEFF whenever the string is read: such a value differs from itself
// written and read again, and two keys that read the same stay apart. Every
// U+FEFF that opens a string (raw or escaped) goes before parsing; `cuts` gets,
// per cut, its offset in the result and the bytes dropped there.
QByteArray withoutOpeningMarks(const QByteArray& text, std::vector<std::pair<int, int>>* cuts)
{
    if (!text.contains(kByteOrderMark) && !text.contains("\\uf") && !text.contains("\\uF"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    const int n = text.size();
    bool inString = false;
    for (int i = 0; i < n;) {
        const char c = text.at(i);
        if (!inString) {
            out.append(c);
            ++i;
            if (c != '"')
                continue;
            inString = true;
            const int from = i;
            for (;;) {
                if (byteOrderMarkAt(text, i))
                    i += 3;
                else if (escapedByteOrderMarkAt(text, i))
                    i += 6;
                else
                    break;
            }
            // The cut is recorded at the offset in the result where the skipped bytes stood.
            if (i > from)
                cuts->emplace_back(out.size(), i - from);
            continue;
        }
        out.append(c);
        ++i;
        if (c == '"') {
            inString = false;
        } else if (c == '\\' && i < n) {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

int offsetBeforeCuts(int offset, const std::vector<std::pair<int, int>>& cuts)
{
    // Adds the bytes dropped by every cut at or before the offset. With the cut (1, 6), offset 1
    // in the result maps to 7 in the input.
    int original = offset;
    for (const auto& [at, dropped] : cuts)
        if (at <= offset)
            original += dropped;
    return original;
}

}  // namespace

QJsonDocument parseJson(const QByteArray& bytes, QJsonParseError* error)
{
    std::vector<std::pair<int, int>> cuts;
    const QByteArray text = withoutOpeningMarks(bytes, &cuts);
    const int repeat = jsonLeakingRepeatOffset(text);
    // A repeated key is reported as IllegalValue at its offset in the text as it came, and the
    // document is null.
    if (repeat >= 0) {
        if (error) {
            error->offset = offsetBeforeCuts(repeat, cuts);
            error->error = QJsonParseError::IllegalValue;
        }
        return QJsonDocument();
    }
    QJsonDocument document = QJsonDocument::fromJson(text, error);
    // A text refused without its marks is refused with them, where and why
    // the parser says of the text as it came: a dropped mark can change why
    // a broken string fails. Its keys repeat no more than without the marks.
    if (error && error->error != QJsonParseError::NoError && !cuts.empty())
        QJsonDocument::fromJson(bytes, error);
    return document;
}

QByteArray readWhole(const QString& path, bool* opened)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly);
    // opened is optional, and it is set on failure too.
    if (opened)
        *opened = ok;
    return ok ? file.readAll() : QByteArray();
}

QByteArray untilZero(const QByteArray& data)
{
    const int zero = data.indexOf('\0');
    // The whole array when it holds no zero byte.
    return zero < 0 ? data : data.left(zero);
}

QString withSlash(const QString& folder)
{
    // "log" becomes "log/", and a folder already ending in '/' is returned unchanged.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
