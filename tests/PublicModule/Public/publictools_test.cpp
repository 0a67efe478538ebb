/*
 * Checks the public helpers by feeding them prepared input and comparing what they return or
 * write: address and bit text conversions, time stamps and ids, recursive file listing, device
 * identity, interface addresses with the default route, and a JSON reader for outside text.
 * Fixtures built on qntest::ProgramDirTest place files under a test root that the helpers read in
 * place of the real /proc and /etc paths. qntest::commands() and qntest::routes() record or fake
 * external commands and route changes, and they are reset before each case so counts and outputs
 * belong to that case alone. Some checks run as QN_TEST_CHILD functions in a child process, or in
 * a network namespace of their own, so limits and route changes stay out of this process and the
 * host.
 */
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include "netnamespace.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "publictools.h"
#include "stationclock.h"
#include "testsupport.h"

namespace {

// Collects Qt messages while it lives.
class MessageLog
{
public:
    // The handler is installed before current() is set, so the instance becomes visible to
    // handle() only once construction ends. current() holds one pointer, so a second live
    // MessageLog takes over collection, and destroying it leaves current() null.
    MessageLog() : _previous(qInstallMessageHandler(&MessageLog::handle)) { current() = this; }
    ~MessageLog()
    {
        // Putting back the handler that was active before restores normal message output. Clearing
        // current() stops handle() from writing into a destroyed object.
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    // Only warning and info messages are kept. Debug, critical and fatal messages are dropped
    // while the log lives.
    QStringList warnings;
    QStringList infos;

private:
    // A Qt message handler is a plain function pointer with no user data, so handle() finds the
    // live log through this function-local static.
    static MessageLog*& current()
    {
        static MessageLog* log = nullptr;
        return log;
    }
    // Messages are not passed on to _previous, so nothing captured is printed while the log lives.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (MessageLog* log = current()) {
            if (type == QtWarningMsg)
                log->warnings << text;
            else if (type == QtInfoMsg)
                log->infos << text;
        }
    }
    QtMessageHandler _previous;
};

// inet_addr gives the address in network byte order. That is the form nint2string takes and the
// form the route recorder's adds() holds.
quint32 ipv4(const char* dotted)
{
    return ::inet_addr(dotted);
}

// A route table number as the kernel prints it: the address as it lies in memory.
QByteArray kernelHex(const char* dotted)
{
    return QByteArray::number(ipv4(dotted), 16).rightJustified(8, '0').toUpper();
}

// Builds one tab-separated row in /proc/net/route column order: interface, destination and
// gateway, then flags 0003 and zeros for RefCnt, Use, Metric, Mask, MTU, Window and IRTT.
QByteArray routeLine(const char* iface, const QByteArray& destination, const QByteArray& gateway)
{
    return QByteArray(iface) + '\t' + destination + '\t' + gateway
           + "\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
}

// The first line of the route file. The helper skips it, as the case with a route on the first
// line shows.
const QByteArray kRouteHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A byte string literal with the zero bytes inside it.
template <std::size_t N>
QByteArray bytes(const char (&text)[N])
{
    // N - 1 drops the literal's closing zero. The length-taking constructor keeps the zero bytes
    // inside, where a plain const char* constructor would stop at the first one.
    return QByteArray(text, int(N - 1));
}

// ---- pure helpers ---------------------------------------------------------------

TEST(AddressText, DottedTextAndNetworkOrder)
{
    struct Case
    {
        const char* name;
        std::array<unsigned char, 4> bytes;  // first byte on the wire first
        const char* text;
    };
    const Case cases[] = {
        {"loopback", {127, 0, 0, 1}, "127.0.0.1"},
        {"private", {192, 168, 1, 20}, "192.168.1.20"},
        {"any", {0, 0, 0, 0}, "0.0.0.0"},
        {"broadcast", {255, 255, 255, 255}, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        quint32 value = 0;
        std::memcpy(&value, c.bytes.data(), 4);
        EXPECT_EQ(nint2string(value), c.text) << c.name;
        EXPECT_EQ(string2nint(c.text), value) << c.name;
    }
}

TEST(AddressText, TextThatIsNoAddressGivesAllBitsSet)
{
    // Every text that is not four numbers from 0 to 255 reads as 0xffffffff: too few or too many
    // parts, a part over 255, a letter, or nothing at all.
    for (const char* text : {"", "not an address", "1.2.3.4.5", "256.1.1.1", "10.0.0.x"})
        EXPECT_EQ(string2nint(text), 0xffffffffu) << text;
}

TEST(AddressText, HardwareAddressToText)
{
    struct Case
    {
        const char* name;
        unsigned char mac[6];
        const char* text;
    };
    const Case cases[] = {
        {"mixed", {0, 17, 34, 51, 68, 255}, "00:11:22:33:44:ff"},
        {"zero", {0, 0, 0, 0, 0, 0}, "00:00:00:00:00:00"},
        {"lower-case hex", {0xab, 0xcd, 0xef, 0x0a, 0x1b, 0xfe}, "ab:cd:ef:0a:1b:fe"},
    };
    // Each byte is written as two lower-case hex digits joined by colons. A null pointer gives an
    // empty string instead of being read.
    for (const Case& c : cases)
        EXPECT_EQ(ethaddr2string(c.mac), c.text) << c.name;
    EXPECT_EQ(ethaddr2string(nullptr), "");
}

TEST(AddressText, HardwareAddressFromText)
{
    // A fill value that no case expects, so any byte the parser writes shows up as a change.
    constexpr unsigned char kUntouched = 0xaa;
    struct Case
    {
        const char* name;
        const char* text;
        std::array<unsigned char, 6> expected;
    };
    const std::array<unsigned char, 6> untouched = {kUntouched, kUntouched, kUntouched,
                                                   kUntouched, kUntouched, kUntouched};
    // Each of the six colon-separated parts is read as hex, and only its low 8 bits are kept, so
    // "1ff" gives 0xff. An unreadable or empty part gives 0. When the text does not split into
    // exactly six parts, the buffer is left as it was.
    const Case cases[] = {
        {"plain", "00:11:22:33:44:ff", {0, 17, 34, 51, 68, 255}},
        {"upper case and short parts", "AB:cd:0c:1:2:3", {0xab, 0xcd, 0x0c, 1, 2, 3}},
        {"only the low 8 bits", "1ff:100:00:00:00:01", {0xff, 0x00, 0, 0, 0, 1}},
        {"unreadable part is 0", "zz:11:22:33:44:55", {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"six empty parts", ":::::", {0, 0, 0, 0, 0, 0}},
        {"five parts", "00:11:22:33:44", untouched},
        {"seven parts", "00:11:22:33:44:55:66", untouched},
        {"empty", "", untouched},
        {"dashes", "00-11-22-33-44-55", untouched},
    };
    for (const Case& c : cases) {
        std::array<unsigned char, 6> out = untouched;
        // The return value is 0 whether or not anything was written, so only the buffer contents
        // tell the cases apart.
        EXPECT_EQ(string2ethaddr(QString::fromLatin1(c.text), out.data()), 0) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(IpText, SetIPLast)
{
    struct Case
    {
        const char* name;
        const char* address;
        int last;
        bool ok;
        const char* expected;
    };
    // setIPLast replaces whatever follows the last dot, and only when the text has exactly four
    // dot-separated parts. The parts are not checked as numbers. On failure it returns false and
    // leaves the string unchanged.
    const Case cases[] = {
        {"four parts", "10.1.1.10", 64, true, "10.1.1.64"},
        {"empty last part kept", "10.1.1.", 3, true, "10.1.1.3"},
        {"parts are not checked", "a.b.c.d", 7, true, "a.b.c.7"},
        {"three parts", "10.1.1", 5, false, "10.1.1"},
        {"five parts", "1.2.3.4.5", 9, false, "1.2.3.4.5"},
        {"empty", "", 1, false, ""},
    };
    for (const Case& c : cases) {
        QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(setIPLast(address, c.last), c.ok) << c.name;
        EXPECT_EQ(address, QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(IpText, GetSubNet)
{
    struct Case
    {
        const char* name;
        const char* address;
        const char* netmask;
        const char* expected;
    };
    // Each address part is ANDed with its mask part. For the odd mask, 200 is 11001000 and 240 is
    // 11110000, so the third part becomes 11000000, which is 192. Any address or mask that is not
    // four numeric parts gives an empty string.
    const Case cases[] = {
        {"class C mask", "192.168.1.77", "255.255.255.0", "192.168.1.0"},
        {"class A mask", "10.1.2.3", "255.0.0.0", "10.0.0.0"},
        {"odd mask", "172.16.200.9", "255.255.240.0", "172.16.192.0"},
        {"three-part address", "10.1.2", "255.255.255.0", ""},
        {"part not a number", "10.1.x.3", "255.255.255.0", ""},
        {"empty part", "10.1..3", "255.255.255.0", ""},
        {"three-part mask", "10.1.2.3", "255.255.0", ""},
        {"mask not a number", "10.1.2.3", "255.255.255.zero", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getSubNet(QString::fromLatin1(c.address), QString::fromLatin1(c.netmask)),
                  QString::fromLatin1(c.expected))
            << c.name;
}

TEST(LanguageText, FallsBackToSimplifiedChinese)
{
    // TRANS_LANG looks the code up in texts. When the code is absent it falls back to "zh-CN", and
    // when that is absent too it returns an empty string.
    QString_TL both;
    both.texts.insert(QStringLiteral("zh-CN"), QStringLiteral("确定"));
    both.texts.insert(QStringLiteral("en"), QStringLiteral("OK"));
    both.texts.insert(QStringLiteral("ja"), QString());
    QString_TL englishOnly;
    englishOnly.texts.insert(QStringLiteral("en"), QStringLiteral("OK"));

    EXPECT_EQ(TRANS_LANG(QStringLiteral("en"), both), QStringLiteral("OK"));
    EXPECT_EQ(TRANS_LANG(QStringLiteral("ko"), both), QStringLiteral("确定"));
    EXPECT_EQ(TRANS_LANG(QStringLiteral("ja"), both), QString()) << "a present code wins even when empty";
    EXPECT_EQ(TRANS_LANG(QStringLiteral("ko"), englishOnly), QString());
}

TEST(BitText, IoWordToText)
{
    struct Case
    {
        const char* name;
        int value;
        const char* text;
    };
    // Bits 0 to 7 are written lowest first, one character each. For example, 5 is binary 101,
    // which gives "10100000". 259 keeps only its low byte, 3, which gives "11000000". -1 has every
    // bit set.
    const Case cases[] = {
        {"five", 5, "10100000"},
        {"zero", 0, "00000000"},
        {"bit 7", 128, "00000001"},
        {"all eight", 255, "11111111"},
        {"bits above 7 ignored", 256 + 3, "11000000"},
        {"negative", -1, "11111111"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChgIO_Int2ASCII(c.value), QString::fromLatin1(c.text)) << c.name;
}

TEST(BitText, TextToIoWord)
{
    struct Case
    {
        const char* name;
        QString text;
        int value;
    };
    // Character i adds its digit value shifted left by i. In "02" the 2 sits at position 1, giving
    // 4. In "1x1" the x adds nothing but still takes position 1, so the result is 1 + 4 = 5. A 1
    // at position 31 sets the sign bit, giving INT_MIN. The Arabic-Indic digit U+0663 counts as
    // nothing.
    const Case cases[] = {
        {"five", QStringLiteral("10100000"), 5},
        {"empty", QString(), 0},
        {"other characters keep their position", QStringLiteral("1x1"), 5},
        {"digits above 1 are shifted too", QStringLiteral("02"), 4},
        {"bit 31", QString(31, QLatin1Char('0')) + QLatin1Char('1'), INT_MIN},
        {"positions from 32 on ignored", QString(32, QLatin1Char('0')) + QLatin1Char('1'), 0},
        {"non-ASCII digit skipped", QString(QChar(0x0663)), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChgIO_ASCII2Int(c.text), c.value) << c.name;
}

TEST(BitText, BitsToList)
{
    struct Case
    {
        const char* name;
        int value;
        int count;
        QList<int> expected;
    };
    // The count is capped at 32, so -1 with a count of 40 gives 32 ones. topBit is 31 zeros and
    // then a one, since the list runs lowest bit first.
    QList<int> allOnes;
    for (int i = 0; i < 32; ++i)
        allOnes << 1;
    QList<int> topBit;
    for (int i = 0; i < 31; ++i)
        topBit << 0;
    topBit << 1;
    // ChgIntBitToList lists the lowest count bits, lowest first: 5 in four gives 1,0,1,0. A count
    // of zero or less gives an empty list.
    const Case cases[] = {
        {"five in four", 5, 4, {1, 0, 1, 0}},
        {"count 0", 5, 0, {}},
        {"negative count", 5, -3, {}},
        {"count above 32", -1, 40, allOnes},
        {"top bit", INT_MIN, 32, topBit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChgIntBitToList(c.value, c.count), c.expected) << c.name;
}

TEST(ListText, IntListToTextAndBack)
{
    struct Case
    {
        const char* name;
        QList<int> values;
        const char* text;
    };
    const Case cases[] = {
        {"three", {1, 2, 3}, "1;2;3;"},
        {"empty", {}, ""},
        {"negative and zero", {-5, 0}, "-5;0;"},
    };
    // Every value is followed by ';', so an empty list gives an empty string. Each text here must
    // read back to the same list.
    for (const Case& c : cases) {
        EXPECT_EQ(listint_2_string(c.values), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(string_2_listint(QString::fromLatin1(c.text)), c.values) << c.name;
    }
}

TEST(ListText, SkipsWhatDoesNotRead)
{
    struct Case
    {
        const char* name;
        const char* text;
        QList<int> expected;
    };
    // Parts are split on ';'. Empty parts, parts that are not numbers, and parts outside int range
    // are skipped; 99999999999 is larger than INT_MAX, 2147483647.
    const Case cases[] = {
        {"empty and bad parts", "1;;2;x;3", {1, 2, 3}},
        {"no trailing separator", "7;8", {7, 8}},
        {"only separators", ";;;", {}},
        {"too big", "99999999999;4", {4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_2_listint(QString::fromLatin1(c.text)), c.expected) << c.name;
}

// ---- time and ids -----------------------------------------------------------------------

TEST(TimeStamps, AgreeWithTheClock)
{
    // Taking the clock before and after every call gives bounds that each stamp must fall between.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 ms = gettimeofday_ms();
    const qint64 us = gettimeofday_us();
    const int stamp = curtime_qint64_2_int();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    EXPECT_GE(us, before * 1000);
    // The microsecond reading may run up to 999 µs past the millisecond read as after, so the
    // upper bound is the start of the next millisecond, kept exclusive.
    EXPECT_LT(us, (after + 1) * 1000);
    EXPECT_GE(stamp, 0);
    EXPECT_LT(stamp, 1000000000);
    // The stamp is the time in hundredths of a second modulo 1e9, that is ms / 10 % 1000000000.
    // When low is greater than high, the modulo wrapped between the two readings and the range
    // check would be wrong.
    const qint64 low = (before / 10) % 1000000000;
    const qint64 high = (after / 10) % 1000000000;
    if (low <= high) {  // not across the wrap, once every 115 days
        EXPECT_GE(stamp, low);
        EXPECT_LE(stamp, high);
    }
}

TEST(TimeStamps, LivenessStampCountsHundredths)
{
    const qint64 before = gettimeofday_ms();
    const int first = curtime_qint64_2_int();
    QThread::msleep(55);
    const int second = curtime_qint64_2_int();
    const qint64 elapsed = gettimeofday_ms() - before;
    // Hundredths: neither milliseconds nor seconds.
    EXPECT_GE(second - first, 5);
    // A 55 ms sleep moves the stamp at least 5 hundredths. The upper bound allows one more tick,
    // for a hundredth boundary crossed at the start or the end.
    EXPECT_LE(second - first, elapsed / 10 + 1);
}

TEST(RandPort, StaysOutOfReservedPorts)
{
    QSet<int> ports;
    for (int i = 0; i < 20000; ++i) {
        const int value = RandPort();
        // Only the low 16 bits are checked as the port: above 10000, and outside 10410 to 10419.
        const int port = value & 0xffff;
        ASSERT_GE(value, 0);
        ASSERT_GT(port, 10000) << value;
        ASSERT_TRUE(port < 10410 || port > 10419) << value;
        ports.insert(port);
    }
    // Spread over the whole range, not a fixed sequence of a few values.
    EXPECT_GT(ports.size(), 10000);
}

TEST(NewUuid, ShortGroupAndTaskId)
{
    static const QRegularExpression group(QStringLiteral("^[0-9a-f]{8}$"));
    static const QRegularExpression taskId(
        QStringLiteral("^SC_#([0-9a-f]{8})_#(\\d{8}_\\d{9})$"));

    // Mode 1 gives eight lower-case hex digits. Two calls in a row must differ.
    const QString a = new_uuid(1);
    const QString b = new_uuid(1);
    EXPECT_TRUE(group.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);

    for (int mode : {0, 2, -1}) {
        const QDateTime before = QDateTime::currentDateTime();
        const QString id = new_uuid(mode);
        const QDateTime after = QDateTime::currentDateTime();
        const QRegularExpressionMatch m = taskId.match(id);
        ASSERT_TRUE(m.hasMatch()) << mode << " " << id.toStdString();
        // "SC_#" (4) plus 8 hex digits, "_#" (2), an 8-digit date, "_" and a 9-digit time add up
        // to 32 characters.
        EXPECT_EQ(id.size(), 32);
        const QDateTime stamp =
            QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMdd_hhmmsszzz"));
        // The stamp is read back at millisecond resolution and must fall between the two clock
        // readings, with one millisecond of slack below before.
        EXPECT_GE(stamp, before.addMSecs(-1)) << id.toStdString();
        EXPECT_LE(stamp, after) << id.toStdString();
    }
}

TEST(Sockets, SetsNonBlockingAndReportsFailure)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    // O_NONBLOCK is set on that descriptor only; the other end of the pair keeps blocking, as
    // checked next.
    EXPECT_EQ(set_socket_nonblock(fds[0]), 0);
    EXPECT_NE(::fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    // Once closed, the descriptor makes the call fail with -1, as -1 itself does.
    EXPECT_EQ(set_socket_nonblock(fds[0]), -1);
    EXPECT_EQ(set_socket_nonblock(-1), -1);
}

// ---- files --------------------------------------------------------------------------------

class FileListTest : public qntest::ProgramDirTest
{
protected:
    // Every file of these tests lives under "tree" in the program directory, and base() is the
    // folder handed to FoundAllFile.
    QString base() const { return programDir.filePath(QStringLiteral("tree")); }
    QString at(const QString& relative) const { return base() + QLatin1Char('/') + relative; }
    void touch(const QString& relative) const
    {
        // An ASSERT inside a void helper returns from the helper only, so the test goes on after a
        // failed write.
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("tree/") + relative, "x"));
    }
    QStringList relativePaths(const QList<QFileInfo>& files) const
    {
        QStringList out;
        for (const QFileInfo& f : files) {
            // Each listed path must be absolute before it is made relative to base() for
            // comparison.
            EXPECT_TRUE(f.isAbsolute()) << f.filePath().toStdString();
            out << QDir(base()).relativeFilePath(f.filePath());
        }
        return out;
    }
};

TEST_F(FileListTest, DepthFirstInNameOrderIgnoringCase)
{
    touch(QStringLiteral("b.txt"));
    touch(QStringLiteral("A/z.txt"));
    touch(QStringLiteral("A/sub/y.txt"));
    touch(QStringLiteral("c/X.txt"));
    touch(QStringLiteral("c/w.txt"));
    touch(QStringLiteral(".hidden"));
    QDir().mkpath(at(QStringLiteral("empty")));

    // FoundAllFile appends to the list it is given, so an entry already present stays first.
    // Folders are not listed, and an empty folder adds nothing. Files and folders are ordered by
    // name ignoring case, so "sub" comes before "z.txt" and "w.txt" before "X.txt". Files
    // beginning with a dot are included.
    QList<QFileInfo> files{QFileInfo(QStringLiteral("/kept/first"))};
    FoundAllFile(files, base());
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.takeFirst().filePath(), QStringLiteral("/kept/first"));
    EXPECT_EQ(relativePaths(files),
              (QStringList{".hidden", "A/sub/y.txt", "A/z.txt", "b.txt", "c/w.txt", "c/X.txt"}));
}

TEST_F(FileListTest, FollowsFolderLinksButNotBackUp)
{
    touch(QStringLiteral("A/z.txt"));
    touch(QStringLiteral("A/sub/y.txt"));
    touch(QStringLiteral("c/x.txt"));
    // A link to a sibling folder is walked like a folder; links that lead
    // back into a folder above would make the walk endless and are left out.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("A")), at(QStringLiteral("c/toA"))));
    // A link to A inside A is an ancestor, and so is a link to the root, so neither is walked. The
    // file link is listed under its own path.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("A")), at(QStringLiteral("A/sub/up"))));
    ASSERT_TRUE(QFile::link(base(), at(QStringLiteral("c/top"))));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("c/x.txt")), at(QStringLiteral("c/y-link.txt"))));

    QList<QFileInfo> files;
    FoundAllFile(files, base());
    EXPECT_EQ(relativePaths(files),
              (QStringList{"A/sub/y.txt", "A/z.txt", "c/toA/sub/y.txt", "c/toA/z.txt", "c/x.txt",
                           "c/y-link.txt"}));
}

TEST_F(FileListTest, MissingFolderAddsNothing)
{
    QList<QFileInfo> files;
    FoundAllFile(files, at(QStringLiteral("missing")));
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(FileListTest, SortsOldestFirstKeepingOrderOfEqualTimes)
{
    // A fixed base time, offset per file, gives known modification times.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1600000000);
    const struct
    {
        const char* name;
        int seconds;
    } stamps[] = {{"a", 300}, {"b", 100}, {"c", 200}, {"d", 100}, {"e", 300}, {"f", 50}};
    QList<QFileInfo> files;
    for (const auto& s : stamps) {
        touch(QString::fromLatin1(s.name));
        QFile f(at(QString::fromLatin1(s.name)));
        // setFileTime needs an open file, so each file is opened read-write after it is written.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(t0.addSecs(s.seconds), QFileDevice::FileModificationTime));
        f.close();
        files << QFileInfo(f.fileName());
    }
    // The sort is by modification time, oldest first: f(50), b, d(100), c(200), a, e(300).
    SortFileByTime(files);
    QStringList names;
    for (const QFileInfo& f : files)
        names << f.fileName();
    EXPECT_EQ(names, (QStringList{"f", "b", "d", "c", "a", "e"}));
}

// ---- device identity ---------------------------------------------------------------------------

constexpr qint64 kStartMs = 1700000000123;

// Two ext4 rows, on sda1 and sdb1. The sdb1 row is the last ext4 row, so its UUID is the one
// expected from blkid.
const char kBlkidTwoExt4[] =
    "/dev/sda1: UUID=\"3f0a6c2e-1b2d-4c5e-8f90-a1b2c3d4e5f6\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\" "
    "PARTUUID=\"0d5e-01\"\n"
    "/dev/sda2: UUID=\"77aa-88bb\" TYPE=\"swap\" PARTUUID=\"0d5e-02\"\n"
    "/dev/sdb1: UUID=\"9c9c9c9c-0000-1111-2222-333344445555\" TYPE=\"ext4\"\n"
    "/dev/sdc1: LABEL=\"STICK\" UUID=\"A1B2-C3D4\" TYPE=\"vfat\"\n";

class DeviceIdentityTest : public qntest::ProgramDirTest
{
protected:
    // Pinning StationClock makes the time fallback equal to kStartMs. TearDown clears the pin, so
    // later tests see the real clock.
    void SetUp() override { StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(kStartMs)); }
    void TearDown() override { StationClock::clearOverride(); }
};

TEST_F(DeviceIdentityTest, ChoosesSerialThenDiskThenTime)
{
    struct Case
    {
        const char* name;
        const char* cpuinfo;  // nullptr: no "/proc/cpuinfo"
        const char* blkid;    // nullptr: blkid cannot start
        const char* expected;
        bool blkidAsked;
    };
    const QByteArray time = QByteArray::number(kStartMs);
    // Order of choice: the value of the last cpuinfo line that starts with "Serial" and has a
    // value, then the last dash-separated group of the last ext4 UUID from blkid, then the clock
    // in milliseconds. For "ab;c-12;3-x;y;z", dropping ';' gives "abc-123-xyz", and the part after
    // the last '-' is "xyz". Without a cpuinfo file, the time is used and blkid is not run.
    const Case cases[] = {
        {"second Serial line wins",
         "processor\t: 0\nSerial\t\t: 100000003a4b5c6d\nmodel\t: x\nSerial\t\t: 20000000feedbeef\n",
         kBlkidTwoExt4, "20000000feedbeef", false},
        {"serial loses ';' and keeps the part after the last '-'",
         "Serial\t: ab;c-12;3-x;y;z\n", nullptr, "xyz", false},
        {"serial without '-' stays whole", "Serial : 00000000c0ffee01\n", nullptr,
         "00000000c0ffee01", false},
        {"no serial: last group of the last ext4 UUID", "processor\t: 0\n", kBlkidTwoExt4,
         "333344445555", true},
        {"indented Serial does not count", "  Serial : 1234\n", kBlkidTwoExt4, "333344445555", true},
        {"Serial without value does not count", "Serial\t:\n", kBlkidTwoExt4, "333344445555", true},
        {"no serial, blkid cannot start", "processor\t: 0\n", nullptr, time.constData(), true},
        {"no serial, no ext4", "processor\t: 0\n",
         "/dev/sdc1: UUID=\"A1B2-C3D4\" TYPE=\"vfat\"\n", time.constData(), true},
        {"empty cpuinfo", "", kBlkidTwoExt4, "333344445555", true},
        {"no cpuinfo: time without looking further", nullptr, kBlkidTwoExt4, time.constData(),
         false},
    };
    for (const Case& c : cases) {
        // Resetting the commands makes ran() tell only whether this case ran blkid. Without a
        // setOutput call, blkid counts as unable to start.
        qntest::commands().reset();
        const QString cpuinfo = programDir.rootPath(QStringLiteral("/proc/cpuinfo"));
        // Removing the file each time keeps an earlier case's cpuinfo from being read in a case
        // that has none.
        QFile::remove(cpuinfo);
        if (c.cpuinfo) {
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/cpuinfo"), c.cpuinfo));
        }
        if (c.blkid)
            qntest::commands().setOutput(QStringLiteral("blkid"), c.blkid);

        EXPECT_EQ(getlocal_deviceid(), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(qntest::commands().ran(QStringLiteral("blkid")), c.blkidAsked) << c.name;
    }
}

TEST_F(DeviceIdentityTest, TimeIdentityDiffersBetweenStarts)
{
    // The real clock is used here, and the 3 ms sleep makes sure the two millisecond identities
    // differ.
    StationClock::clearOverride();
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/cpuinfo"), "processor\t: 0\n"));
    const QString first = getlocal_deviceid();
    QThread::msleep(3);
    const QString second = getlocal_deviceid();
    bool ok = false;
    const qint64 firstMs = first.toLongLong(&ok);
    ASSERT_TRUE(ok) << first.toStdString();
    EXPECT_NEAR(double(firstMs), double(QDateTime::currentMSecsSinceEpoch()), 5000.0);
    EXPECT_NE(first, second);
}

TEST_F(DeviceIdentityTest, BlkidRunsDirectlyWithoutShell)
{
    qntest::commands().setOutput(QStringLiteral("blkid"), kBlkidTwoExt4);
    // The whole UUID of the last ext4 row comes back. A single recorded call with the program
    // "blkid" and no arguments shows the helper ran it directly.
    EXPECT_EQ(found_diskuuid_by_blkid(), QStringLiteral("9c9c9c9c-0000-1111-2222-333344445555"));
    const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().program, QStringLiteral("blkid"));
    EXPECT_TRUE(calls.first().arguments.isEmpty());
}

TEST_F(DeviceIdentityTest, BlkidListingRows)
{
    struct Case
    {
        const char* name;
        QByteArray output;
        const char* expected;
    };
    // Rows are read up to the first zero byte, and blank lines are passed over. A row counts only
    // with exactly one TYPE= mark equal to ext4 and with a UUID; the loop0 row also has PTTYPE=,
    // so it does not count.
    const Case cases[] = {
        {"last ext4 wins", kBlkidTwoExt4, "9c9c9c9c-0000-1111-2222-333344445555"},
        {"no ext4", "/dev/sdc1: UUID=\"A1B2-C3D4\" TYPE=\"vfat\"\n", ""},
        {"nothing printed", "", ""},
        {"ext4 without UUID is passed over",
         "/dev/sda1: UUID=\"first\" TYPE=\"ext4\"\n/dev/sdd1: PARTUUID=\"only-part\" TYPE=\"ext4\"\n",
         "first"},
        {"two TYPE= marks do not count",
         "/dev/sda1: UUID=\"first\" TYPE=\"ext4\"\n/dev/loop0: UUID=\"other\" PTTYPE=\"dos\" TYPE=\"ext4\"\n",
         "first"},
        {"stops at the first zero byte",
         bytes("/dev/sda1: UUID=\"before\" TYPE=\"ext4\"\n\0/dev/sdb1: UUID=\"after\" TYPE=\"ext4\"\n"),
         "before"},
        {"blank lines skipped", "\n\n/dev/sda1: UUID=\"u-1\" TYPE=\"ext4\"\n\n", "u-1"},
    };
    for (const Case& c : cases) {
        qntest::commands().reset();
        qntest::commands().setOutput(QStringLiteral("blkid"), c.output);
        EXPECT_EQ(found_diskuuid_by_blkid(), QString::fromLatin1(c.expected)) << c.name;
    }

    // A blkid that is still running after a second: what it printed counts.
    qntest::commands().reset();
    CommandResult slow;
    slow.started = true;
    slow.finished = false;
    slow.output = "/dev/sda1: UUID=\"late-uuid\" TYPE=\"ext4\"\n";
    // setResult controls the started and finished flags, which setOutput alone cannot.
    qntest::commands().setResult(QStringLiteral("blkid"), slow);
    EXPECT_EQ(found_diskuuid_by_blkid(), QStringLiteral("late-uuid"));

    qntest::commands().reset();
    // After the reset no output is registered, so blkid does not start and a null string comes
    // back.
    EXPECT_EQ(found_diskuuid_by_blkid(), QString()) << "blkid not started";
}

TEST_F(DeviceIdentityTest, DiskUuidFromEtcFiles)
{
    struct Case
    {
        const char* name;
        bool hasAssign;
        QByteArray assign;
        QByteArray fstab;  // empty: no "/etc/fstab"
        const char* expected;
    };
    const QByteArray fstab =
        "# <file system> <mount point> <type> <options> <dump> <pass>\n"
        "UUID=1111-aaaa / ext4 errors=remount-ro 0 1\n"
        "UUID=2222-bbbb /boot/efi vfat umask=0077 0 1\n"
        "\n"
        "UUID=3333-cccc /data ext4 defaults 0 2\n"
        "/dev/sdb1 /mnt ext4 defaults 0 0\n"
        "#UUID=4444-dddd /old ext4 defaults 0 2\n";
    // /etc/assign_uuid, when present, wins even when empty. Its line breaks are removed and it is
    // cut at the first zero byte. Otherwise the last fstab line for an ext4 file system that
    // starts with UUID= gives the value: the vfat line and the line starting with '#' are passed
    // over, so the result is 3333-cccc.
    const Case cases[] = {
        {"assigned id without line breaks", true, "ab12\ncd34\n", fstab, "ab12cd34"},
        {"empty assigned id wins over fstab", true, "", fstab, ""},
        {"assigned id up to a zero byte", true, bytes("ab\0cd"), fstab, "ab"},
        {"last ext4 UUID line of fstab", false, {}, fstab, "3333-cccc"},
        {"fstab without UUID lines", false, {}, "/dev/sda1 / ext4 defaults 0 1\n", ""},
        {"fstab up to a zero byte", false, {},
         bytes("UUID=early / ext4 defaults 0 1\n\0UUID=late / ext4 defaults 0 1\n"), "early"},
        {"neither file", false, {}, {}, ""},
    };
    for (const Case& c : cases) {
        // Both files are removed each time, so a case sees only the files it writes.
        QFile::remove(programDir.rootPath(QStringLiteral("/etc/assign_uuid")));
        QFile::remove(programDir.rootPath(QStringLiteral("/etc/fstab")));
        if (c.hasAssign) {
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/etc/assign_uuid"), c.assign));
        }
        if (!c.fstab.isEmpty()) {
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/etc/fstab"), c.fstab));
        }
        EXPECT_EQ(found_diskuuid_by_etc_fstab(), QString::fromLatin1(c.expected)) << c.name;
    }
}

// ---- interface addresses ----------------------------------------------------------------------

class IfAddrTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // Every buffer gets 31 'X' characters and a closing zero, so untouched() can tell any
        // write. Loops call SetUp() again to refill the buffers between cases.
        fill(addr);
        fill(netmask);
        fill(gateway);
        fill(mac);
    }
    static void fill(char (&buffer)[32])
    {
        std::memset(buffer, 'X', sizeof(buffer) - 1);
        buffer[sizeof(buffer) - 1] = '\0';
    }
    static bool untouched(const char (&buffer)[32])
    {
        // Any string the helper writes ends with a zero earlier, or changes the first or
        // thirty-first byte, so the check fails.
        return std::strlen(buffer) == 31 && buffer[0] == 'X' && buffer[30] == 'X';
    }
    void writeRoutes(const QByteArray& table)
    {
        // The route table lies under the test root, where GetIfAddr reads /proc/net/route.
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/net/route"), table));
    }
    char addr[32];
    char netmask[32];
    char gateway[32];
    char mac[32];
};

TEST_F(IfAddrTest, RejectsLongNamesAndSmallBuffers)
{
    struct Case
    {
        const char* name;
        const char* ifname;
        std::size_t size;
        int expected;
    };
    // Interface names are limited to 15 characters plus the closing zero. A 15-character name
    // passes the argument checks and fails later with -2, as an unknown interface. Buffers of 17
    // bytes are refused, and so is a null name. Nothing is written in any of these cases.
    const Case cases[] = {
        {"16 characters do not fit", "abcdefghijklmnop", 32, kIfAddrBadArgument},
        {"very long name", "an-interface-name-far-too-long-for-a-request", 32, kIfAddrBadArgument},
        {"15 characters fit (no such interface)", "qnabsentiface15", 32, -2},
        {"17-byte buffers", "lo", 17, kIfAddrBadArgument},
        {"no name", nullptr, 32, kIfAddrBadArgument},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(GetIfAddr(c.ifname, addr, netmask, gateway, mac, c.size), c.expected) << c.name;
        EXPECT_TRUE(untouched(addr) && untouched(netmask) && untouched(gateway) && untouched(mac))
            << c.name;
    }
    // A null gateway buffer is refused too. No route was deleted by any refused call.
    EXPECT_EQ(GetIfAddr("lo", addr, netmask, nullptr, mac, 32), kIfAddrBadArgument);
    EXPECT_EQ(qntest::routes().deletes(), 0);
}

TEST_F(IfAddrTest, UnknownInterfaceLogsAndWritesNothing)
{
    MessageLog log;
    // An unknown interface gives -2 and the warning about SIOCGIFHWADDR, before any buffer is
    // written.
    EXPECT_EQ(GetIfAddr("qnnosuchif0", addr, netmask, gateway, mac), -2);
    EXPECT_TRUE(log.warnings.contains(QStringLiteral("ioctl SIOCGIFHWADDR error")))
        << log.warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(untouched(addr) && untouched(netmask) && untouched(gateway) && untouched(mac));
}

TEST_F(IfAddrTest, GatewayOfTheFirstDefaultRoute)
{
    struct Case
    {
        const char* name;
        QByteArray table;
        const char* gateway;  // nullptr: no default route listed
    };
    const QByteArray zero = "00000000";
    // The gateway comes from the first row after the heading whose destination is 00000000,
    // whatever its interface. Rows that do not read are skipped. With no default route, one route
    // is deleted and a default route is added through the interface's own address, which is also
    // reported as the gateway.
    const Case cases[] = {
        {"default route", kRouteHeading + routeLine("eth0", zero, kernelHex("192.0.2.1")),
         "192.0.2.1"},
        {"first default route, whatever its interface",
         kRouteHeading + routeLine("eth0", kernelHex("192.0.2.0"), zero)
             + routeLine("wlan0", zero, kernelHex("192.168.1.254"))
             + routeLine("eth0", zero, kernelHex("192.0.2.1")),
         "192.168.1.254"},
        {"lines that do not read are skipped",
         kRouteHeading + "garbage\n" + "eth0\tnothex\t01020304\n" + "eth0\t00000000\n"
             + routeLine("eth1", zero, kernelHex("10.20.30.40")),
         "10.20.30.40"},
        {"no default route", kRouteHeading + routeLine("eth0", kernelHex("192.0.2.0"), zero),
         nullptr},
        {"heading only", kRouteHeading, nullptr},
        {"the first line is never read as a route", routeLine("eth0", zero, kernelHex("192.0.2.1")),
         nullptr},
        {"empty file", QByteArray(), nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts with refilled buffers, a cleared route recorder and its own table.
        SetUp();
        qntest::routes().reset();
        writeRoutes(c.table);
        ASSERT_EQ(GetIfAddr("lo", addr, netmask, gateway, mac), 0) << c.name;
        EXPECT_STREQ(addr, "127.0.0.1") << c.name;
        EXPECT_STREQ(netmask, "255.0.0.0") << c.name;
        EXPECT_STREQ(mac, "00:00:00:00:00:00") << c.name;
        if (c.gateway) {
            EXPECT_STREQ(gateway, c.gateway) << c.name;
            EXPECT_EQ(qntest::routes().deletes(), 0) << c.name;
            EXPECT_TRUE(qntest::routes().adds().isEmpty()) << c.name;
        } else {
            // No default route: one is set through the interface's own address.
            EXPECT_STREQ(gateway, "127.0.0.1") << c.name;
            EXPECT_EQ(qntest::routes().deletes(), 1) << c.name;
            // The recorder keeps added gateways in network order, the same order ipv4() gives.
            EXPECT_EQ(qntest::routes().adds(), QList<quint32>{ipv4("127.0.0.1")}) << c.name;
        }
    }
}

TEST_F(IfAddrTest, RouteChangeResults)
{
    struct Case
    {
        const char* name;
        int deleteResult;
        int addResult;
        int expected;
        int adds;
    };
    // ESRCH from the delete means there was no route to remove, and the add goes ahead. Any other
    // delete error gives -8 with no add. A failed add gives -8. The gateway buffer is written only
    // when the result is 0.
    const Case cases[] = {
        {"no route to delete is fine", ESRCH, 0, 0, 1},
        {"delete refused", EPERM, 0, -8, 0},
        {"add refused", 0, EPERM, -8, 1},
        {"add refused after no route to delete", ESRCH, ENETUNREACH, -8, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        qntest::routes().reset();
        qntest::routes().setDeleteResult(c.deleteResult);
        qntest::routes().setAddResult(c.addResult);
        writeRoutes(kRouteHeading);
        EXPECT_EQ(GetIfAddr("lo", addr, netmask, gateway, mac), c.expected) << c.name;
        EXPECT_EQ(qntest::routes().adds().size(), c.adds) << c.name;
        EXPECT_STREQ(addr, "127.0.0.1") << c.name;
        if (c.expected == 0)
            EXPECT_STREQ(gateway, "127.0.0.1") << c.name;
        else
            EXPECT_TRUE(untouched(gateway)) << c.name;
    }
}

TEST_F(IfAddrTest, MissingRouteTableKeepsWhatWasRead)
{
    QFile::remove(programDir.rootPath(QStringLiteral("/proc/net/route")));
    // Without a route table, the call returns -6 after address, netmask and hardware address are
    // written. The gateway is left unwritten and no route is changed.
    EXPECT_EQ(GetIfAddr("lo", addr, netmask, gateway, mac), -6);
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_STREQ(netmask, "255.0.0.0");
    EXPECT_STREQ(mac, "00:00:00:00:00:00");
    EXPECT_TRUE(untouched(gateway));
    EXPECT_EQ(qntest::routes().deletes(), 0);
}

// Without a free descriptor no socket can be opened; the limit is lowered in a
// child so this process keeps its own.
QN_TEST_CHILD(GetIfAddrWithoutDescriptors)
{
    // Exit codes 10 to 12 mark a failed setup, so they cannot be mistaken for the checked result,
    // 1.
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 10;
    limit.rlim_cur = 32;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 11;
    QList<int> spent;
    // Descriptors are opened until open fails, capped at 64 so the loop ends even if the limit
    // does not take hold. The error must then be EMFILE, showing the table is full.
    for (int fd; spent.size() < 64 && (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        spent << fd;
    if (errno != EMFILE)
        return 12;

    char addr[32] = "untouched";
    char mac[32] = "untouched";
    char netmask[32] = "untouched";
    char gateway[32] = "untouched";
    MessageLog log;
    // The spent descriptors are closed right after the call, so the output below is written with
    // descriptors free.
    const int rc = GetIfAddr("lo", addr, netmask, gateway, mac);
    for (int fd : spent)
        ::close(fd);
    std::printf("rc=%d warnings=%s\n", rc, qPrintable(log.warnings.join(QLatin1Char('|'))));
    std::fflush(stdout);
    // Passing needs -1, exactly one warning, "socket error", and addr and mac left as they were.
    const bool ok = rc == -1 && log.warnings == QStringList{QStringLiteral("socket error")}
                    && std::strcmp(addr, "untouched") == 0 && std::strcmp(mac, "untouched") == 0;
    return ok ? 0 : 1;
}

TEST(IfAddr, NoSocketLogsSocketError)
{
    // The named child runs in a process of its own. Exit code 0 means every check in it held, and
    // its printed output is shown on failure.
    const qntest::ChildResult r =
        qntest::runChild(QStringLiteral("GetIfAddrWithoutDescriptors"), {}, QDir::currentPath());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

// ---- the real route table, in a network namespace of its own ------------------------------------

using qntest::ChildChecks;
using qntest::inOwnNetNamespace;
using qntest::kStillInHostNamespace;
using qntest::netNamespaceUnavailable;
using qntest::runInOwnNetNamespace;

bool setLoopbackUp()
{
    // true only when ip exits with 0.
    return QProcess::execute(QStringLiteral("ip"),
                             {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                              QStringLiteral("up")})
           == 0;
}

// The default routes listed in the kernel's table, as "iface gatewayhex".
QStringList defaultRoutes()
{
    QFile file(QStringLiteral("/proc/net/route"));
    QStringList routes;
    if (!file.open(QIODevice::ReadOnly))
        return routes;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Starts at 1 to skip the heading. Destinations are compared after trimming, and rows with
    // fewer than three columns are left out.
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split('\t');
        if (f.size() >= 3 && f.at(1).trimmed() == "00000000")
            routes << QString::fromLatin1(f.at(0).trimmed() + ' ' + f.at(2).trimmed());
    }
    return routes;
}

QN_TEST_CHILD(GetIfAddrInOwnNetNamespace)
{
    // Anywhere but a namespace of its own, the child stops before changing routes, so the host
    // table is never touched.
    if (!inOwnNetNamespace(args))
        return kStillInHostNamespace;
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // The root is the real filesystem, so GetIfAddr reads the namespace's real /proc/net/route.
    PlatformPaths::setRoot(QStringLiteral("/"));
    PlatformMode::setStationMode(true);
    ChildChecks check;
    char addr[32] = "untouched";
    char netmask[32] = "untouched";
    char gateway[32] = "untouched";
    char mac[32] = "untouched";

    // A new namespace's loopback is down and has no address yet.
    int rc = GetIfAddr("lo", addr, netmask, gateway, mac);
    // With lo down the call gives -4. The hardware address is already written as all zeros, but
    // the address is not.
    check.expect(rc == -4, QStringLiteral("lo down: %1").arg(rc));
    check.expect(std::strcmp(mac, "00:00:00:00:00:00") == 0, QStringLiteral("mac %1").arg(mac));
    check.expect(std::strcmp(addr, "untouched") == 0, QStringLiteral("addr %1").arg(addr));

    if (!setLoopbackUp()) {
        std::printf("FAILED: ip link set lo up\n");
        return 1;
    }
    check.expect(defaultRoutes().isEmpty(),
                 QStringLiteral("fresh namespace has routes: ") + defaultRoutes().join(','));

    rc = GetIfAddr("lo", addr, netmask, gateway, mac);
    check.expect(rc == 0, QStringLiteral("GetIfAddr: %1").arg(rc));
    check.expect(std::strcmp(addr, "127.0.0.1") == 0, QStringLiteral("addr %1").arg(addr));
    check.expect(std::strcmp(netmask, "255.0.0.0") == 0, QStringLiteral("netmask %1").arg(netmask));
    check.expect(std::strcmp(gateway, "127.0.0.1") == 0, QStringLiteral("gateway %1").arg(gateway));
    const QString expectedRoute = QStringLiteral("lo ") + QString::fromLatin1(kernelHex("127.0.0.1"));
    check.expect(defaultRoutes() == QStringList{expectedRoute},
                 QStringLiteral("default routes now: ") + defaultRoutes().join(','));

    // The route set above is now read back from the table.
    std::strcpy(gateway, "untouched");
    // Now that a default route exists, it is read back from the table instead of being added
    // again, so the count stays one.
    rc = GetIfAddr("lo", addr, netmask, gateway, mac);
    check.expect(rc == 0 && std::strcmp(gateway, "127.0.0.1") == 0,
                 QStringLiteral("second call: %1 %2").arg(rc).arg(gateway));
    check.expect(defaultRoutes().size() == 1, QStringLiteral("routes: ") + defaultRoutes().join(','));
    return check.exitCode();
}

QN_TEST_CHILD(BaseIpInOwnNetNamespace)
{
    if (!inOwnNetNamespace(args))
        return kStillInHostNamespace;
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    ChildChecks check;
    {
        // This inner log ends with its block, before the second one is made, since only one
        // MessageLog collects at a time.
        MessageLog log;
        check.expect(!FirstFoundBaseIP(), QStringLiteral("true with lo down"));
        check.expect(log.infos.contains(QStringLiteral("iface: NO Valid")),
                     QStringLiteral("infos: ") + log.infos.join('|'));
    }
    if (!setLoopbackUp()) {
        std::printf("FAILED: ip link set lo up\n");
        return 1;
    }
    // Even a routable address does not count on the loopback.
    const int added = QProcess::execute(QStringLiteral("ip"),
                                        {QStringLiteral("addr"), QStringLiteral("add"),
                                         QStringLiteral("10.9.8.7/8"), QStringLiteral("dev"),
                                         QStringLiteral("lo")});
    check.expect(added == 0, QStringLiteral("ip addr add: %1").arg(added));
    MessageLog log;
    check.expect(!FirstFoundBaseIP(), QStringLiteral("true with only lo up"));
    check.expect(log.infos.isEmpty(), QStringLiteral("infos: ") + log.infos.join('|'));
    return check.exitCode();
}

TEST(IfAddrRealRoutes, SetsDefaultRouteInOwnNetNamespace)
{
    // A non-empty reason means a network namespace cannot be made here, and the test is skipped
    // with that reason.
    const QString reason = netNamespaceUnavailable();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const qntest::ChildResult r = runInOwnNetNamespace(QStringLiteral("GetIfAddrInOwnNetNamespace"));
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST(BaseIp, OnlyLoopbackGivesNoBaseAddress)
{
    const QString reason = netNamespaceUnavailable();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const qntest::ChildResult r = runInOwnNetNamespace(QStringLiteral("BaseIpInOwnNetNamespace"));
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

// ---- JSON from outside ------------------------------------------------------------

QByteArray nested(int depth)
{
    // depth opening brackets followed by depth closing ones. The cases show 1024 levels read and
    // 1025 refused.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

TEST(OutsideJson, RepeatedKeyAfterObjectOrArrayIsRefusedAtTheRepeat)
{
    struct Case
    {
        QByteArray text;
        int offset;
    };
    // A repeated key is refused when the value most recently given to that key in the same object
    // is an object or an array. The offset is the opening quote of the repeating key, counted in
    // raw bytes. For {"a":[1],"a":[2]}, the second "a" starts at byte 9. With the 3-byte mark in
    // front, {"a":[1],"a":2} gives 12. A key with a raw zero byte is refused at its own opening
    // quote.
    const Case cases[] = {
        {R"({"a":[1],"a":[2]})", 9},
        {R"({"a":{"b":1},"a":{"c":2}})", 13},
        {R"({"a":[1],"a":2})", 9},
        {R"({"a":{},"a":"x"})", 8},
        // The last value before the repeat counts, not the first.
        {R"({"a":1,"a":[2],"a":3})", 15},
        {R"( { "a" : [ 1 ] , "a" : 2 } )", 17},
        {R"([0,{"x":{"a":[],"a":0}}])", 16},
        // Keys are compared as the parser decodes them.
        {R"({"a":[1],"\u0061":2})", 9},
        {"{\"\xC3\xA9\":[1],\"\\u00e9\":2}", 10},
        {"{\"\xF0\x9F\x98\x80\":[1],\"\\ud83d\\ude00\":2}", 12},
        {R"({"\/":[1],"/":2})", 10},
        {"\xEF\xBB\xBF{\"a\":[1],\"a\":2}", 12},
        // The parser would build that object before it finds the missing bracket.
        {R"([{"a":[1],"a":[2]})", 10},
        // Qt takes these two for one key; a raw zero byte is never JSON.
        {QByteArray("{\"a\0x\":[1],\"a\0y\":[2]}", 21), 1},
        {QByteArray("{\"b\":1,\"a\0x\":2}", 15), 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonLeakingRepeatOffset(c.text), c.offset) << c.text.toStdString();
        QJsonParseError error{};
        // error is filled with values the parser would not leave, so the checks show that
        // parseJson writes both error and offset.
        error.offset = -7;
        const QJsonDocument doc = parseJson(c.text, &error);
        EXPECT_TRUE(doc.isNull()) << c.text.toStdString();
        EXPECT_EQ(error.error, QJsonParseError::IllegalValue) << c.text.toStdString();
        EXPECT_EQ(error.offset, c.offset) << c.text.toStdString();
        // Called without an error pointer, parseJson must refuse the text as well.
        EXPECT_TRUE(parseJson(c.text).isNull()) << c.text.toStdString();
    }
}

TEST(OutsideJson, EverythingElseParsesAsQtDoes)
{
    // Keys repeated after a plain value, keys that differ once decoded, and same-named keys in
    // different objects are all accepted. Each must give the document, and the compact text, that
    // QJsonDocument::fromJson gives.
    const QByteArray accepted[] = {
        R"({"a":1,"a":2})",
        R"({"a":"x","a":[2]})",
        R"({"x":{"a":1,"a":2},"y":[{"b":null,"b":true}]})",
        R"({"a":[1],"b":[2],"A":{},"a ":3})",
        R"([{"a":[1]},{"a":[2]}])",
        R"({"a":{"a":[1]},"b":{"a":[1]}})",
        R"({"a":"a","b":["a","a",{"a":"a"}],"c":"b"})",
        R"({"\"":[1],"\\":[2],"\u0000":{},"":[],"\t":{}})",
        "{\"\xC3\xA9\":[1],\"\\u00e8\":2,\"\xE4\xB8\xAD\":{\"\\u4e2d\":1}}",
        R"({"\ud83d\ude00":[1],"\ud83d\ude01":[2]})",
        R"({"k":"\b\f\n\r\t\/\x"})",
        R"([1.,-0.5e+3,true,false,null,"s"])",
        " \t\r\n[ ] \n",
        "{}",
        "\xEF\xBB\xBF{\"a\":[1],\"b\":2}",
        nested(1024),
    };
    for (const QByteArray& text : accepted) {
        QJsonParseError qt{};
        const QJsonDocument expected = QJsonDocument::fromJson(text, &qt);
        ASSERT_EQ(qt.error, QJsonParseError::NoError) << text.toStdString();
        ASSERT_FALSE(expected.isNull()) << text.toStdString();
        EXPECT_EQ(jsonLeakingRepeatOffset(text), -1) << text.toStdString();
        QJsonParseError error{};
        // A preset error shows that parseJson resets the error to NoError on success.
        error.error = QJsonParseError::GarbageAtEnd;
        const QJsonDocument doc = parseJson(text, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        EXPECT_EQ(doc, expected) << text.toStdString();
        EXPECT_EQ(doc.toJson(QJsonDocument::Compact), expected.toJson(QJsonDocument::Compact)) << text.toStdString();
    }
}

// Qt reads a string without the U+FEFF that opens it but keeps that mark
// inside, and writes it out again; the reader drops it on the way in.
TEST(OutsideJson, AMarkOpeningAStringReadsTheSameWrittenAndReadAgain)
{
    struct Case
    {
        QByteArray text;
        QByteArray compact;  // as written after reading
    };
    const Case cases[] = {
        {"{\"\xEF\xBB\xBFo\":1}", R"({"o":1})"},
        {R"({"\ufeffo":1})", R"({"o":1})"},
        {R"({"o":"\uFEFFs"})", R"({"o":"s"})"},
        {"{\"o\":[\"\xEF\xBB\xBF\xEF\xBB\xBFs\",\"\xEF\xBB\xBF\"]}", R"({"o":["s",""]})"},
        // Two keys that read the same are one key; the last value counts.
        {"{\"\xEF\xBB\xBFo\":1,\"o\":2}", R"({"o":2})"},
        // Inside a string, also after an escape, the mark stays.
        {"{\"o\":\"a\\n\xEF\xBB\xBFs\",\"p\":\"a\xEF\xBB\xBF\"}",
         "{\"o\":\"a\\n\xEF\xBB\xBFs\",\"p\":\"a\xEF\xBB\xBF\"}"},
        {"\xEF\xBB\xBF{\"o\":1}", R"({"o":1})"},
    };
    for (const Case& c : cases) {
        QJsonParseError error{};
        const QJsonDocument doc = parseJson(c.text, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.text.toStdString();
        const QByteArray written = doc.toJson(QJsonDocument::Compact);
        EXPECT_EQ(written, c.compact) << c.text.toStdString();
        const QJsonDocument again = parseJson(written);
        EXPECT_EQ(again, doc) << c.text.toStdString();
        EXPECT_EQ(again.toJson(QJsonDocument::Compact), written) << c.text.toStdString();
    }

    // The key checks read keys as parseJson does.
    EXPECT_TRUE(jsonHasRepeatedKey("{\"\xEF\xBB\xBFo\":1,\"\\ufeffo\":2}"));
    EXPECT_TRUE(jsonHasRepeatedKey("{\"\\ufeff\\ufeffo\":1,\"o\":2}"));
    EXPECT_FALSE(jsonHasRepeatedKey("{\"a\\n\xEF\xBB\xBFs\":1,\"a\\ns\":2}"));
    // A refusal names the offset in the text as it came.
    QJsonParseError error{};
    // Offset 12 counts the raw bytes: the brace, the quote, 3 bytes of mark, "a", the quote, the
    // colon, "[1]" and the comma, up to the second key's quote.
    EXPECT_TRUE(parseJson("{\"\xEF\xBB\xBF" "a\":[1],\"\\ufeffa\":2}", &error).isNull());
    EXPECT_EQ(error.error, QJsonParseError::IllegalValue);
    EXPECT_EQ(error.offset, 12);
    // A failure with no repeated key behind it reports exactly the error and offset that Qt
    // reports for the same text.
    EXPECT_TRUE(parseJson("[\"\xEF\xBB\xBF\",]", &error).isNull());
    QJsonParseError qt{};
    QJsonDocument::fromJson("[\"\xEF\xBB\xBF\",]", &qt);
    EXPECT_EQ(error.error, qt.error);
    EXPECT_EQ(error.offset, qt.offset);
    // A string broken after its mark fails for another reason without the
    // mark (an unfinished escape, an unfinished string): the parser's own.
    for (const QByteArray& text : {QByteArray(R"({"\ufeffs\)"), QByteArray("[\"\xEF\xBB\xBFs\\")}) {
        EXPECT_TRUE(parseJson(text, &error).isNull());
        QJsonDocument::fromJson(text, &qt);
        EXPECT_EQ(error.error, qt.error) << text.toStdString();
        EXPECT_EQ(error.offset, qt.offset) << text.toStdString();
    }
}

TEST(OutsideJson, MalformedTextIsRefusedAsQtRefusesIt)
{
    // Each of these texts must fail in Qt. parseJson must then give a null document with Qt's
    // error code and offset.
    const QByteArray malformed[] = {
        "",
        "   ",
        "1",
        R"("a")",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({"a":[1] "b":2})",
        R"({"a":[1],"b"})",
        R"({1:2})",
        R"(["abc)",
        R"(["\u12"])",
        R"(["\u12g4"])",
        "[tru]",
        "[1x]",
        "[1]x",
        "[1]]",
        R"({"a":[1}})",
        "[,1]",
        "[\"\xC3\"]",
        nested(1025),
    };
    for (const QByteArray& text : malformed) {
        QJsonParseError qt{};
        const QJsonDocument expected = QJsonDocument::fromJson(text, &qt);
        ASSERT_NE(qt.error, QJsonParseError::NoError) << text.toStdString();
        QJsonParseError error{};
        const QJsonDocument doc = parseJson(text, &error);
        EXPECT_TRUE(doc.isNull()) << text.toStdString();
        EXPECT_EQ(error.error, qt.error) << text.toStdString();
        EXPECT_EQ(error.offset, qt.offset) << text.toStdString();
    }
}


}  // namespace
