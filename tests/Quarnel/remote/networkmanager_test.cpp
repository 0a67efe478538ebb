// The network-card manager against card files, "/proc/net/dev" and
// "wireless" folders under the test root, with "ifconfig", "iwlist", "ping"
// and the card script played by the recording runner. One rate is measured
// on the kernel's own counters inside a network namespace of its own.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commandrunner.h"
#include "netnamespace.h"
#include "networkmanager.h"
#include "platformpaths.h"
#include "testsupport.h"

namespace {

// Checks how the network-card manager loads card files, turns card records to and from JSON,
// measures receive rates, scans for Wi-Fi names, checks processes and addresses, and runs "ping"
// through its helper. Each fixture test writes system files under a test root inside the program
// folder, and a recording command runner plays or answers every external program. The manager
// singleton and the recorded commands are reset around each test, so no state carries from one
// test to the next. Polling tests drive the manager's own timer and wait for a set number of polls
// or ticks. A final test runs a child process in a network namespace of its own and reads a veth
// pair's real kernel counters.
const char kWired[] = "/etc/netplan/netplan_prejson.txt";
const char kWifi[] = "/etc/netplan/wifi_prejson.txt";
const char kReport[] = "/etc/network/pyreport.txt";
// Message the manager sets when no current wired card can be loaded. It is compared verbatim, so
// the text must match the manager's exactly.
const QString kNoCards = QStringLiteral("无法找到网卡信息 请联系开发人员!!");
// Message the manager sets when a card file lists an entry that is dropped while loading, such as
// a card that is no longer current, loopback, a non-object or a repeated name.
const QString kNicsChanged = QStringLiteral("Warning: Number of nics Changed");

// "/proc/net/dev" as the kernel writes it: two header lines, then one line
// per interface with the received-byte counter first.
QByteArray netDev(const QList<QPair<QString, quint64>>& counters)
{
    QByteArray text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
        "drop fifo colls carrier compressed\n";
    // The name is right-aligned to six columns and the counter to eight, so the counter is always
    // separated from the colon by blanks. The older-kernel row builds its glued form by hand
    // instead.
    for (const auto& c : counters)
        text += QStringLiteral("%1: %2      10    0    0    0     0          0         0     "
                               "1000      10    0    0    0     0       0          0\n")
                    .arg(c.first, 6)
                    .arg(c.second, 8)
                    .toUtf8();
    return text;
}

// Both card files are read in this shape: one object whose "netcard_info" key holds the array.
// toJson writes it in its default indented form.
QByteArray cardFile(const QList<QJsonObject>& cards)
{
    QJsonArray list;
    for (const QJsonObject& c : cards)
        list.append(c);
    return QJsonDocument(QJsonObject{{"netcard_info", list}}).toJson();
}

// Builds a record with every base key. With wifi set it also gets the three keys that only Wi-Fi
// entries carry, which is the shape stu2json writes back for a Wi-Fi card.
QJsonObject card(const QString& name, bool wifi = false)
{
    QJsonObject c{{"name", name},       {"address", "192.168.1.10"}, {"netmask", "255.255.255.0"},
                  {"gateway", "192.168.1.1"}, {"dns", "8.8.8.8"},  {"mac", "00:11:22:33:44:55"},
                  {"status", "up"},     {"describe", "LAN"},         {"isdhcp", false},
                  {"iswifi", wifi},     {"ispriority", false}};
    if (wifi) {
        c.insert("use", true);
        c.insert("hotname", "plant");
        c.insert("passwd", "secret-1");
    }
    return c;
}

// Returns names in array order. An element that is not an object, or has no name, gives an empty
// string.
QStringList names(const QJsonArray& cards)
{
    QStringList out;
    for (const QJsonValue& c : cards)
        out << c.toObject().value("name").toString();
    return out;
}

// ifconfig blocks: name and whether the flags say RUNNING.
QByteArray ifconfigBlock(const QString& name, bool running)
{
    // UP is set in both forms; only RUNNING differs. The parser reports whether a block is running
    // from this flag.
    const QString flags = running ? QStringLiteral("4163<UP,BROADCAST,RUNNING,MULTICAST>")
                                  : QStringLiteral("4099<UP,BROADCAST,MULTICAST>");
    return QStringLiteral("%1: flags=%2  mtu 1500\n"
                          "        inet 192.168.1.10  netmask 255.255.255.0  broadcast 192.168.1.255\n"
                          "        ether 00:11:22:33:44:55  txqueuelen 1000  (Ethernet)\n"
                          "        RX packets 10  bytes 1000 (1000.0 B)\n")
        .arg(name, flags)
        .toUtf8();
}

// Recorded commands are reset before and after each test. TearDown also drops the manager
// singleton, so getInstance in a later test builds a fresh manager.
class NetCardsTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override { qntest::commands().reset(); }
    void TearDown() override
    {
        NetworkManager::resetInstance();
        qntest::commands().reset();
    }

    // Absolute system paths are placed under "root" in the program folder. An ASSERT in this void
    // helper returns only from the helper, and the calling test goes on.
    void writeRoot(const QString& absolute, const QByteArray& content)
    {
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root") + absolute, content)) << absolute.toStdString();
    }
    QByteArray readRoot(const QString& absolute) { return programDir.readFile(QStringLiteral("root") + absolute); }
    // Uses rootPath, the same mapping that writeRoot and readRoot use.
    bool existsRoot(const QString& absolute) { return QFileInfo::exists(programDir.rootPath(absolute)); }

    void setCounters(const QList<QPair<QString, quint64>>& counters) { writeRoot("/proc/net/dev", netDev(counters)); }

    // The usual station: lo, eth0 and wlan0, both card files present.
    void station()
    {
        // Loopback is listed so that every station test also shows it being skipped. The counters
        // 1000 and 2000 are the bases of the first rates computed in the polling tests.
        setCounters({{"lo", 1}, {"eth0", 1000}, {"wlan0", 2000}});
        writeRoot(kWired, cardFile({card("eth0")}));
        writeRoot(kWifi, cardFile({card("wlan0", true)}));
        // A "wireless" folder is what marks wlan0 as Wi-Fi. eth0 gets only its own folder.
        ASSERT_TRUE(QDir().mkpath(programDir.rootPath("/sys/class/net/wlan0/wireless")));
        ASSERT_TRUE(QDir().mkpath(programDir.rootPath("/sys/class/net/eth0")));
    }

    // Runs the poll timer until `count` of `signal` have come, then stops it.
    template <typename Sender, typename Signal>
    static bool runCounting(NetworkManager& m, int count, Sender* sender, Signal signal)
    {
        // The slot stops the timer from inside at the count-th signal, so no further poll or tick
        // starts. The connection is local, so it is removed on every path out.
        int seen = 0;
        const QMetaObject::Connection c = QObject::connect(sender, signal, [&] {
            if (++seen == count)
                m.pollTimer.stop();
        });
        if (!m.pollTimer.isActive())
            m.pollTimer.start();
        // The wait gives up after 10 s. The result is false on timeout, and also when more signals
        // than count arrived.
        const bool done = qntest::waitFor([&] { return seen >= count; }, 10000);
        QObject::disconnect(c);
        // The timer is stopped again in case the wait timed out before the slot stopped it.
        m.pollTimer.stop();
        return done && seen == count;
    }
    // Exactly `count` polls: a poll's result arrives before the next tick may
    // start one, so the observer sees each result.
    static bool runTicks(NetworkManager& m, int count)
    {
        return runCounting(m, count, &m, &NetworkManager::sigPolled);
    }
    // Exactly `count` timer ticks, whatever they do.
    static bool runTimerTicks(NetworkManager& m, int count)
    {
        return runCounting(m, count, &m.pollTimer, &QTimer::timeout);
    }

    // Keeps calls in their recorded order, filtered by program name only.
    QList<qntest::RecordedCommand> callsOf(const QString& program)
    {
        QList<qntest::RecordedCommand> out;
        for (const auto& c : qntest::commands().calls())
            if (c.program == program)
                out << c;
        return out;
    }
};

// ---------------------------------------------------------------- loading

struct LoadRow
{
    const char* name;
    QList<QPair<QString, quint64>> interfaces;  // "/proc/net/dev"
    QByteArray wired;
    QByteArray wifi;  // empty: no Wi-Fi file
    // Card names expected both right after construction and after initnetcard(false).
    QStringList cards;
    QString message;
    // The value initnetcard(false) is expected to return.
    bool result;
    // Whether the report file is expected to be gone after loading. The report is deleted only in
    // rows that load no card.
    bool reportDeleted;
};

TEST_F(NetCardsTest, LoadingKeepsOnlyCurrentInterfacesWiredFirst)
{
    // Rows worth noting. A card gone from the Wi-Fi file raises no message, unlike one gone from
    // the wired file. When no wired card is current, nothing loads, even though the Wi-Fi file
    // lists the current eth1. A repeated "netcard_info" key counts as unreadable JSON.
    const LoadRow rows[] = {
        {"one wired one wifi", {{"lo", 1}, {"eth0", 1}, {"wlan0", 1}}, cardFile({card("eth0")}),
         cardFile({card("wlan0", true)}), {"eth0", "wlan0"}, "", true, false},
        {"wired card gone", {{"lo", 1}, {"eth0", 1}, {"wlan0", 1}}, cardFile({card("eth0"), card("eth9")}),
         cardFile({card("wlan0", true)}), {"eth0", "wlan0"}, kNicsChanged, true, false},
        {"wifi card gone, no message", {{"eth0", 1}}, cardFile({card("eth0")}),
         cardFile({card("wlan0", true)}), {"eth0"}, "", true, false},
        {"all wired cards gone", {{"lo", 1}, {"eth1", 1}}, cardFile({card("eth0"), card("eth9")}),
         cardFile({card("eth1", true)}), {}, kNoCards, false, true},
        {"name in both files comes from the wired file", {{"eth0", 1}, {"wlan0", 1}},
         cardFile({card("eth0"), card("wlan0")}), cardFile({card("wlan0", true)}), {"eth0", "wlan0"}, "",
         true, false},
        {"wired file not JSON", {{"eth0", 1}}, "{\"netcard_info\": [", cardFile({card("eth0", true)}), {},
         kNoCards, false, true},
        {"wired list repeated: not JSON", {{"eth0", 1}},
         "{\"netcard_info\": [], \"netcard_info\": " +
             QJsonDocument(QJsonArray{card("eth0")}).toJson(QJsonDocument::Compact) + "}",
         cardFile({card("eth0", true)}), {}, kNoCards, false, true},
        {"wired list not an array", {{"eth0", 1}}, "{\"netcard_info\": {\"name\": \"eth0\"}}", "", {},
         kNoCards, false, true},
        {"wifi file not JSON", {{"eth0", 1}, {"wlan0", 1}}, cardFile({card("eth0")}), "{oops", {"eth0"}, "",
         true, false},
        {"interface in no file gets no card", {{"eth0", 1}, {"eth1", 1}}, cardFile({card("eth0")}), "",
         {"eth0"}, "", true, false},
        {"loopback is never current", {{"lo", 1}, {"eth0", 1}}, cardFile({card("lo"), card("eth0")}), "",
         {"eth0"}, kNicsChanged, true, false},
        {"an element that is not an object", {{"eth0", 1}}, "{\"netcard_info\": [7, " +
         QJsonDocument(card("eth0")).toJson(QJsonDocument::Compact) + "]}", "", {"eth0"}, kNicsChanged, true,
         false},
        {"a listed name twice keeps the first", {{"eth0", 1}}, cardFile({card("eth0"), card("eth0")}), "",
         {"eth0"}, kNicsChanged, true, false},
        // Older kernels print a large counter against the colon ("eth0:123456789").
        {"busy card on an older kernel", {}, cardFile({card("eth0")}), "", {"eth0"}, "", true, false},
    };
    // Every row stands alone. Commands are reset, the Wi-Fi file is removed and rewritten only
    // when the row has one, and the report file is written afresh.
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        qntest::commands().reset();
        // This row has no interface list. Its counter line is written glued to the colon
        // ("eth0:123456789"), which the netDev helper cannot produce.
        if (QByteArray(row.name) == "busy card on an older kernel")
            writeRoot("/proc/net/dev", netDev({}) + "  eth0:123456789 100 0 0 0 0 0 0 1000 10 0 0 0 0 0 0\n");
        else
            setCounters(row.interfaces);
        writeRoot(kWired, row.wired);
        QFile::remove(programDir.rootPath(kWifi));
        if (!row.wifi.isEmpty())
            writeRoot(kWifi, row.wifi);
        // The report is rewritten for each row, so its deletion is judged per row and not left
        // over from an earlier one.
        writeRoot(kReport, "report");

        // The constructor loads the cards itself. initnetcard(false) must give the same list and
        // must run nothing, because the wired file is present.
        NetworkManager m;
        EXPECT_EQ(names(m.cards), row.cards);
        EXPECT_EQ(m.message, row.message);
        EXPECT_EQ(m.initnetcard(false), row.result);
        EXPECT_EQ(names(m.cards), row.cards);
        EXPECT_EQ(existsRoot(kReport), !row.reportDeleted);
        EXPECT_TRUE(qntest::commands().calls().isEmpty()) << qntest::commands().lines().join("; ").toStdString();
    }
}

// A wired entry is kept exactly as the file has it, including keys the record does not know.
TEST_F(NetCardsTest, WiredEntriesAreKeptAsTheFileHasThem)
{
    station();
    QJsonObject extended = card("eth0");
    extended.insert("describe_netplan", "eno1");
    extended.insert("extra", 5);
    writeRoot(kWired, cardFile({extended}));
    NetworkManager m;
    ASSERT_EQ(m.cards.size(), 2);
    EXPECT_EQ(m.cards.at(0).toObject(), extended);
    EXPECT_EQ(m.cards.at(1).toObject(), card("wlan0", true));
    // readNetInfo returns a QMap, so its keys come sorted by name, not in file order. eth0's
    // description gets the "describe_netplan" value appended in parentheses.
    const QMap<QString, stu_netinfo> info = m.readNetInfo();
    EXPECT_EQ(info.keys(), (QStringList{"eth0", "wlan0"}));
    EXPECT_EQ(info.value("eth0").describe, QStringLiteral("LAN(eno1)"));
    EXPECT_EQ(info.value("wlan0").passwd, QStringLiteral("secret-1"));
}

// The card script, played by the runner: it writes the card files from a
// template and counts its runs.
class CardScriptTest : public NetCardsTest
{
protected:
    // Without station(), no card file exists, so the manager's constructor runs the script.
    // Programs other than python3 get a default result that was never started.
    void SetUp() override
    {
        NetCardsTest::SetUp();
        setCounters({{"lo", 1}, {"eth0", 1}, {"wlan0", 1}});
        qntest::commands().setHandler([this](const qntest::RecordedCommand& c) {
            CommandResult r;
            if (c.program != "python3")
                return r;
            // Counts every script run, whether or not the run writes any files.
            ++runs;
            if (writes) {
                // PlatformPaths::path maps the name under the test root, the same place the
                // manager reads it from. The folder is made because this fixture creates none.
                QFile wired(PlatformPaths::path(kWired));
                QDir().mkpath(QFileInfo(wired).absolutePath());
                wired.open(QIODevice::WriteOnly);
                wired.write(cardFile({card("eth0")}));
                QFile wifi(PlatformPaths::path(kWifi));
                wifi.open(QIODevice::WriteOnly);
                wifi.write(cardFile({card("wlan0", true)}));
            }
            // The run reports itself as started and finished with exit code 0, so the manager
            // takes the run as a success.
            r.started = r.finished = true;
            r.exitCode = 0;
            return r;
        });
    }
    // Atomic because the handler may be called from a thread other than the test's.
    std::atomic<int> runs{0};
    // Setting this to false makes a script run leave the card files exactly as they are.
    std::atomic<bool> writes{true};
};

TEST_F(CardScriptTest, MissingWiredFileRunsTheScriptOnce)
{
    NetworkManager m;
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(names(m.cards), (QStringList{"eth0", "wlan0"}));
    EXPECT_TRUE(m.message.isEmpty());
    const auto calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).program, QStringLiteral("python3"));
    // The script is run by path from the program folder, with the program folder as its working
    // directory.
    EXPECT_EQ(calls.at(0).arguments, QStringList{programDir.filePath("cnt_net/venskmx7_upnetcard.py")});
    EXPECT_EQ(calls.at(0).workingDir, programDir.path());

    // Present and not forced: no run; forced: one run more.
    EXPECT_TRUE(m.initnetcard(false));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(m.initnetcard(true));
    EXPECT_EQ(runs.load(), 2);
}

// The script runs, but no wired file appears afterwards. The load fails with the no-cards message,
// and the cards already held are kept.
TEST_F(CardScriptTest, ScriptLeavingNoWiredFileKeepsTheOldCards)
{
    NetworkManager m;
    ASSERT_EQ(m.cards.size(), 2);
    writes = false;
    QFile::remove(programDir.rootPath(kWired));
    EXPECT_FALSE(m.initnetcard(false));
    // The second run is the one initnetcard made because the wired file was gone.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(m.message, kNoCards);
    EXPECT_EQ(names(m.cards), (QStringList{"eth0", "wlan0"}));
}

// ---------------------------------------------------------------- JSON

TEST(NetCardJson, JsonToRecordTakesOnlyKeysOfTheRightType)
{
    struct Row
    {
        const char* name;
        QJsonObject json;
        stu_netinfo expected;
    };
    stu_netinfo wired;
    wired.name = "eth0";
    wired.address = "192.168.1.10";
    wired.netmask = "255.255.255.0";
    wired.gateway = "192.168.1.1";
    wired.dns = "8.8.8.8";
    wired.mac = "00:11:22:33:44:55";
    wired.status = "up";
    wired.describe = "LAN";
    stu_netinfo wifi = wired;
    wifi.name = "wlan0";
    wifi.iswifi = true;
    wifi.hotname = "plant";
    wifi.passwd = "secret-1";

    // Every field keeps its default because each flag is given with the wrong JSON type. The
    // exception is name, which is real text.
    stu_netinfo strings;  // every flag given as text: defaults
    strings.name = "eth0";
    stu_netinfo netplanOnly;
    // The appended "(eno1)" appears even though there is no base description before it.
    netplanOnly.describe = "(eno1)";
    stu_netinfo extended = wired;
    extended.describe = "LAN(eno1)";
    // Shows that "use" defaults to true, that "isdhcp" and "ispriority" default to false, and that
    // JSON booleans switch them.
    stu_netinfo switchedOff = wifi;
    switchedOff.use = false;
    switchedOff.isdhcp = true;
    switchedOff.ispriority = true;

    // "use", "hotname" and "passwd" are read only when "iswifi" is true. On this wired card they
    // are ignored.
    QJsonObject wiredWithWifiKeys = card("eth0");
    wiredWithWifiKeys.insert("use", false);
    wiredWithWifiKeys.insert("hotname", "x");
    wiredWithWifiKeys.insert("passwd", "y");
    QJsonObject ext = card("eth0");
    ext.insert("describe_netplan", "eno1");
    QJsonObject off = card("wlan0", true);
    off.insert("use", false);
    off.insert("isdhcp", true);
    off.insert("ispriority", true);

    const Row rows[] = {
        {"wired card", card("eth0"), wired},
        {"wifi card", card("wlan0", true), wifi},
        {"wifi keys of a wired card ignored", wiredWithWifiKeys, wired},
        {"flags as text", QJsonObject{{"name", "eth0"}, {"isdhcp", "true"}, {"iswifi", "true"},
                                      {"ispriority", 1}, {"use", "false"}}, strings},
        {"texts as numbers", QJsonObject{{"name", "eth0"}, {"address", 192}, {"mac", QJsonArray{1}}}, strings},
        {"describe_netplan appended", ext, extended},
        {"describe_netplan alone", QJsonObject{{"describe_netplan", "eno1"}}, netplanOnly},
        {"describe_netplan not text", QJsonObject{{"describe", "LAN"}, {"describe_netplan", 3}},
         [] { stu_netinfo s; s.describe = "LAN"; return s; }()},
        {"flags of a wifi card", off, switchedOff},
        {"empty object", QJsonObject(), stu_netinfo()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // json2stu is static and reads only the object it is given.
        const stu_netinfo got = NetworkManager::json2stu(row.json);
        const stu_netinfo& e = row.expected;
        EXPECT_EQ(got.isdhcp, e.isdhcp);
        EXPECT_EQ(got.iswifi, e.iswifi);
        EXPECT_EQ(got.ispriority, e.ispriority);
        EXPECT_EQ(got.name, e.name);
        EXPECT_EQ(got.address, e.address);
        EXPECT_EQ(got.netmask, e.netmask);
        EXPECT_EQ(got.gateway, e.gateway);
        EXPECT_EQ(got.mac, e.mac);
        EXPECT_EQ(got.dns, e.dns);
        EXPECT_EQ(got.status, e.status);
        EXPECT_EQ(got.describe, e.describe);
        EXPECT_EQ(got.use, e.use);
        EXPECT_EQ(got.hotname, e.hotname);
        EXPECT_EQ(got.passwd, e.passwd);
    }
}

TEST(NetCardJson, RecordToJsonWritesWifiKeysOnlyForWifiAndPriorityOnlyForThePriorityCard)
{
    // Keys written for every card. Wi-Fi cards add "hotname", "passwd" and "use".
    const QStringList base = {"address", "describe", "dns", "gateway", "isdhcp", "iswifi",
                              "ispriority", "mac", "name", "netmask", "status"};
    struct Row
    {
        const char* name;
        QJsonObject in;
        bool priority;
        QString priorityName;
        QStringList keys;
        bool writtenPriority;
    };
    const Row rows[] = {
        {"wired", card("eth0"), false, "", base, false},
        {"wifi", card("wlan0", true), false, "", base + QStringList{"hotname", "passwd", "use"}, false},
        {"the priority card", card("eth0"), true, "eth0", base, true},
        {"priority set but another card has it", card("eth0"), true, "eth1", base, false},
        {"priority set, no priority card", card("eth0"), true, "", base, false},
        {"the priority card without the flag", card("eth0"), false, "eth0", base, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The record's own flag is overridden per row. The flag is written as true only when it is
        // set and the priority name equals the card's name.
        stu_netinfo info = NetworkManager::json2stu(row.in);
        info.ispriority = row.priority;
        const QJsonObject out = NetworkManager::stu2json(info, row.priorityName);
        QStringList keys = out.keys();
        QStringList expected = row.keys;
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(out.value("ispriority"), QJsonValue(row.writtenPriority));
        // Apart from "ispriority", the output must equal the input object key for key, so a round
        // trip loses nothing.
        QJsonObject back = row.in;
        back.insert("ispriority", row.writtenPriority);
        EXPECT_EQ(out, back);
    }
}

TEST_F(NetCardsTest, RecordToJsonUsesTheManagersPriorityCard)
{
    station();
    stu_netinfo info = NetworkManager::json2stu(card("eth0"));
    info.ispriority = true;
    // The one-argument form takes the priority name from the singleton. With no manager built yet,
    // it writes false.
    EXPECT_FALSE(NetworkManager::stu2json(info).value("ispriority").toBool());  // no manager yet
    // getInstance builds the singleton here. TearDown resets it after the test.
    NetworkManager::getInstance()->priorityName = "eth0";
    EXPECT_TRUE(NetworkManager::stu2json(info).value("ispriority").toBool());
    NetworkManager::getInstance()->priorityName = "wlan0";
    EXPECT_FALSE(NetworkManager::stu2json(info).value("ispriority").toBool());
    // A description extended by the script is written back extended.
    QJsonObject ext = card("eth0");
    ext.insert("describe_netplan", "eno1");
    // The extended description is written back as one "describe" text, and "describe_netplan"
    // itself is not written out.
    const QJsonObject out = NetworkManager::stu2json(NetworkManager::json2stu(ext));
    EXPECT_EQ(out.value("describe").toString(), QStringLiteral("LAN(eno1)"));
    EXPECT_FALSE(out.contains("describe_netplan"));
}

TEST_F(NetCardsTest, CardFilesAreWrittenWithOnePriorityCardAndThePasswordsOwnerOnly)
{
    station();
    NetworkManager m;
    // All three records set the flag, but only eth1 matches the manager's priority name. Only eth1
    // is expected to keep the flag in the written file.
    m.priorityName = "eth1";
    QList<stu_netinfo> records;
    for (const QJsonObject& c : {card("eth0"), card("eth1"), card("wlan0", true)}) {
        stu_netinfo r = NetworkManager::json2stu(c);
        r.ispriority = true;  // only the manager's priority card keeps it
        records << r;
    }
    QString error;
    // Records are split by their Wi-Fi flag: eth0 and eth1 go to the wired file and wlan0 to the
    // Wi-Fi file.
    ASSERT_TRUE(m.writeCardFiles(records, &error)) << error.toStdString();

    const QByteArray wiredText = readRoot(kWired);
    const QJsonArray wired = QJsonDocument::fromJson(wiredText).object().value("netcard_info").toArray();
    const QJsonArray wifi = QJsonDocument::fromJson(readRoot(kWifi)).object().value("netcard_info").toArray();
    EXPECT_TRUE(wiredText.contains("\n    ")) << "indented";
    EXPECT_EQ(names(wired), (QStringList{"eth0", "eth1"}));
    EXPECT_EQ(names(wifi), QStringList{"wlan0"});
    EXPECT_FALSE(wired.at(0).toObject().value("ispriority").toBool());
    EXPECT_TRUE(wired.at(1).toObject().value("ispriority").toBool());
    EXPECT_FALSE(wifi.at(0).toObject().value("ispriority").toBool());
    EXPECT_FALSE(wired.at(0).toObject().contains("passwd"));
    EXPECT_EQ(wifi.at(0).toObject().value("passwd").toString(), QStringLiteral("secret-1"));

    // The Wi-Fi file holds passwords, so neither group nor others may read or write it, while the
    // owner can read it.
    const QFileDevice::Permissions wifiMode = QFileInfo(programDir.rootPath(kWifi)).permissions();
    EXPECT_EQ(wifiMode & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                          QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(wifiMode & QFileDevice::ReadOwner);

    // Fewer cards than before: the files hold only what was given.
    ASSERT_TRUE(m.writeCardFiles({records.at(0)}));
    EXPECT_EQ(names(QJsonDocument::fromJson(readRoot(kWired)).object().value("netcard_info").toArray()),
              QStringList{"eth0"});
    EXPECT_TRUE(QJsonDocument::fromJson(readRoot(kWifi)).object().value("netcard_info").toArray().isEmpty());
}

TEST_F(NetCardsTest, CardFileThatCannotBeWrittenIsReported)
{
    station();
    NetworkManager m;
    // The netplan folder is a file now: neither card file can be made.
    ASSERT_TRUE(QDir(programDir.rootPath("/etc/netplan")).removeRecursively());
    writeRoot("/etc/netplan", "not a folder");
    QString error;
    EXPECT_FALSE(m.writeCardFiles({NetworkManager::json2stu(card("eth0"))}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------- rates

TEST(NetCardRates, RateAndItsText)
{
    struct Row
    {
        const char* name;
        quint64 last;
        quint64 current;
        const char* text;
    };
    // Each rate is the counter difference divided by 2.5. Values under 1024 b/s are shown in b,
    // values under 1048576 b/s in kb, and anything higher in mb. For example, 5000 / 2.5 = 2000
    // b/s, and 2000 / 1024 = 1.953, shown as 1.95kb/s. 2621439 / 2.5 = 1048575.6 b/s is still kb
    // and rounds to 1024.00. A counter that went backwards gives 0.
    const Row rows[] = {
        {"2000 bytes a second", 1000, 6000, "1.95kb/s"},
        {"difference 500", 1000, 1500, "200.00b/s"},
        {"difference 5242880", 0, 5242880, "2.00mb/s"},
        {"no change", 7000, 7000, "0.00b/s"},
        {"just below a kilobyte a second", 0, 2559, "1023.60b/s"},
        {"one kilobyte a second", 0, 2560, "1.00kb/s"},
        {"just below a megabyte a second", 0, 2621439, "1024.00kb/s"},
        {"one megabyte a second", 0, 2621440, "1.00mb/s"},
        {"counter went backwards", 6000, 1000, "0.00b/s"},
        {"counter reset to zero", Q_UINT64_C(18446744073709551000), 0, "0.00b/s"},
        {"largest counter", 0, Q_UINT64_C(18446744073709551615), "7036874522624.00mb/s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NetworkManager::rateText(NetworkManager::receiveRate(row.last, row.current)),
                  QString::fromLatin1(row.text));
    }
    // A record that was never measured has text in another form ("0 kb/s") from the one rateText
    // makes.
    EXPECT_EQ(stu_speedinfo().speedText, QStringLiteral("0 kb/s"));
}

TEST(NetCardParsers, NetDevCountersAndNames)
{
    // The extra lines cover a 32-bit overflow value and a counter glued to the colon. They also
    // cover names with path parts, an over-long name, a counter too large for 64 bits, a line
    // without a colon and a counter that is not a number.
    const QByteArray text = netDev({{"lo", 55}, {"eth0", 1000}, {"wlan0", 0}}) +
                            "enp3s0f0:4294967296 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "  eth1:123456789012 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "  ../x: 5 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "averyveryverylongname: 5 1 0\n"
                            "  eth2: 99999999999999999999999 1 0\n"
                            "  broken line without colon 5\n"
                            "  eth3: notanumber 1 0\n";
    // Only eth0, wlan0, enp3s0f0 and eth1 keep a counter. Loopback and every malformed line are
    // dropped, and file order is kept.
    const QList<QPair<QString, quint64>> counters = NetworkManager::parseReceiveCounters(text);
    const QList<QPair<QString, quint64>> expected = {{"eth0", 1000},
                                                     {"wlan0", 0},
                                                     {"enp3s0f0", Q_UINT64_C(4294967296)},
                                                     {"eth1", Q_UINT64_C(123456789012)}};
    EXPECT_EQ(counters, expected);
    // A counter too large to read still names a current interface.
    EXPECT_EQ(NetworkManager::parseInterfaceNames(text),
              (QStringList{"eth0", "wlan0", "enp3s0f0", "eth1", "eth2"}));
    EXPECT_TRUE(NetworkManager::parseInterfaceNames("").isEmpty());
}

TEST(NetCardParsers, IfconfigBlocksThatAreUp)
{
    // Blocks are split by blank lines. lo and eth2 are left out: eth2's flags lack UP. eth9 comes
    // after a NUL byte and is not read.
    const QByteArray output = ifconfigBlock("eth0", true) + "\n" + ifconfigBlock("eth1", false) + "\n" +
                              "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n        inet 127.0.0.1\n\n" +
                              "eth2: flags=4098<BROADCAST,MULTICAST>  mtu 1500\n\n" +
                              ifconfigBlock("wlan0", true) + "\n" + QByteArray("\0", 1) +
                              ifconfigBlock("eth9", true);
    const QList<QPair<QString, bool>> expected = {{"eth0", true}, {"eth1", false}, {"wlan0", true}};
    // Each pair gives a block's name and whether its flags say RUNNING.
    EXPECT_EQ(NetworkManager::parseIfconfig(output), expected);
    EXPECT_TRUE(NetworkManager::parseIfconfig("").isEmpty());
}

TEST_F(NetCardsTest, PollingMeasuresOnTheFirstAndEveryFifthTick)
{
    station();
    qntest::commands().setOutput("ifconfig", ifconfigBlock("eth0", true) + "\n" + ifconfigBlock("wlan0", true));
    NetworkManager m;
    // Starts the poll timer at a 5 ms interval. The first tick after a touch measures the
    // counters.
    m.NDSpeed_Touch(true, 5);
    EXPECT_EQ(m.pollTimer.interval(), 5);
    ASSERT_TRUE(runTicks(m, 1));
    // A new entry starts from 0: its first rate is the whole counter / 2.5.
    EXPECT_EQ(m.speeds.value("eth0").curBytes, 1000u);
    EXPECT_EQ(m.speeds.value("eth0").speedText, QStringLiteral("400.00b/s"));
    EXPECT_TRUE(m.speeds.value("eth0").running);
    EXPECT_EQ(m.speeds.value("wlan0").curBytes, 2000u);
    EXPECT_FALSE(m.speeds.contains("lo"));

    setCounters({{"lo", 1}, {"eth0", 6000}, {"wlan0", 2000}});
    // Ticks 1 to 4 run ifconfig only, so the new counter of 6000 is not yet read.
    ASSERT_TRUE(runTicks(m, 4));  // ticks 1 to 4 only look at ifconfig
    EXPECT_EQ(m.speeds.value("eth0").curBytes, 1000u);
    ASSERT_TRUE(runTicks(m, 1));
    // The fifth tick after the first measures: (6000 - 1000) / 2.5 = 2000 b/s, shown as 1.95kb/s.
    // The measured counter also becomes the base for the next difference.
    EXPECT_EQ(m.speeds.value("eth0").curBytes, 6000u);
    EXPECT_EQ(m.speeds.value("eth0").lastBytes, 6000u);
    EXPECT_EQ(m.speeds.value("eth0").speedText, QStringLiteral("1.95kb/s"));
    EXPECT_TRUE(m.speeds.value("eth0").running);
    // wlan0's counter did not change, so its rate is 0. On a measuring tick, running follows the
    // rate even though ifconfig reports wlan0 as RUNNING.
    EXPECT_EQ(m.speeds.value("wlan0").speedText, QStringLiteral("0.00b/s"));
    EXPECT_FALSE(m.speeds.value("wlan0").running);
    // Six polls, and each one runs a plain "ifconfig" once, including the measuring ones.
    EXPECT_EQ(callsOf("ifconfig").size(), 6);
    for (const auto& c : callsOf("ifconfig"))
        EXPECT_TRUE(c.arguments.isEmpty());
    // Reading ifconfig changes nothing, so a desk run polls too.
    EXPECT_FALSE(CommandRunner::changesHost("ifconfig", {}));
}

TEST_F(NetCardsTest, NotRunningAndResetCardsShowNoTraffic)
{
    station();
    // eth1 has a counter but is absent from ifconfig's output.
    setCounters({{"eth0", 1000}, {"wlan0", 50000}, {"eth1", 7}});
    qntest::commands().setOutput("ifconfig", ifconfigBlock("eth0", true) + "\n" + ifconfigBlock("wlan0", true));
    NetworkManager m;
    m.NDSpeed_Touch(true, 5);
    ASSERT_TRUE(runTicks(m, 1));
    ASSERT_TRUE(m.speeds.value("eth0").running);

    // eth0 loses RUNNING: off at once, though its last rate was not zero.
    qntest::commands().setOutput("ifconfig", ifconfigBlock("eth0", false) + "\n" + ifconfigBlock("wlan0", true));
    ASSERT_TRUE(runTicks(m, 1));
    EXPECT_FALSE(m.speeds.value("eth0").running);
    EXPECT_EQ(m.speeds.value("eth0").speedText, QStringLiteral("400.00b/s"));

    // wlan0 was reset: its counter went backwards.
    setCounters({{"eth0", 3500}, {"wlan0", 100}, {"eth1", 9}});
    ASSERT_TRUE(runTicks(m, 4));
    EXPECT_EQ(m.speeds.value("eth0").speedText, QStringLiteral("1000.00b/s"));
    EXPECT_TRUE(m.speeds.value("eth0").running);  // set from the rate again
    EXPECT_EQ(m.speeds.value("wlan0").speedText, QStringLiteral("0.00b/s"));
    EXPECT_FALSE(m.speeds.value("wlan0").running);
    EXPECT_EQ(m.speeds.value("wlan0").lastBytes, 100u);
    // Never seen up: not measured.
    EXPECT_FALSE(m.speeds.contains("eth1"));

    // No "/proc/net/dev": the measuring tick measures nothing.
    QFile::remove(programDir.rootPath("/proc/net/dev"));
    // Touching again restarts the count, so the next tick is a measuring one. With the counter
    // file gone, it leaves eth0's values as they were.
    m.NDSpeed_Touch(true, 5);
    ASSERT_TRUE(runTicks(m, 1));
    EXPECT_EQ(m.speeds.value("eth0").curBytes, 3500u);
}

TEST_F(NetCardsTest, PollTicksDoNothingWhileTheDialogIsHidden)
{
    station();
    qntest::commands().setOutput("ifconfig", ifconfigBlock("eth0", true));
    // The manager checks this hub's net dialog. While the dialog is hidden, touches and ticks do
    // nothing.
    qntest::FakeNetworkHub hub;
    QWidget dialog;
    hub.setNetDialog(&dialog);
    NetworkManager m;

    // Hidden: touching changes nothing.
    m.NDSpeed_Touch(true, 5);
    EXPECT_FALSE(m.pollTimer.isActive());

    dialog.show();
    m.NDSpeed_Touch(true, 5);
    ASSERT_TRUE(m.pollTimer.isActive());
    ASSERT_TRUE(runTicks(m, 3));
    // tick counts the polls since the last touch.
    EXPECT_EQ(m.tick, 3);
    const int ifconfigRuns = callsOf("ifconfig").size();
    EXPECT_EQ(ifconfigRuns, 3);

    // The timer is started by hand because a touch cannot start it while the dialog is hidden.
    m.pollTimer.start();
    dialog.hide();
    m.NDSpeed_Touch(false, 500);  // ignored: the timer keeps going
    EXPECT_TRUE(m.pollTimer.isActive());
    EXPECT_EQ(m.pollTimer.interval(), 5);
    // Timer timeouts are counted here, since no poll happens while the dialog is hidden. Neither
    // tick nor the ifconfig calls move.
    ASSERT_TRUE(runTimerTicks(m, 4));
    EXPECT_EQ(m.tick, 3);
    EXPECT_EQ(callsOf("ifconfig").size(), ifconfigRuns);

    // Shown again: the next touch starts counting from 0.
    dialog.show();
    m.NDSpeed_Touch(true, 5);
    // Touching with the dialog shown resets tick to 0. Touching with false stops the timer.
    EXPECT_EQ(m.tick, 0);
    m.NDSpeed_Touch(false, 5);
    EXPECT_FALSE(m.pollTimer.isActive());
}

// ---------------------------------------------------------------- Wi-Fi

TEST(NetCardParsers, ScanNamesAreUniqueAndNotEmpty)
{
    const QByteArray output =
        "wlan0     Scan completed :\n"
        "          Cell 01 - Address: 00:11:22:33:44:55\n"
        "                    ESSID:\"plant\"\n"
        "          Cell 02 - Address: 00:11:22:33:44:56\n"
        "                    ESSID:\"\"\n"
        "          Cell 03 - Address: 00:11:22:33:44:57\n"
        "                    ESSID:\"office \\\"2\\\"\"\n"
        "                    ESSID:\"plant\"\n"
        "                    ESSID:off/any\n"
        "ESSID:\"no leading blank\"\n"
        "                    ESSID:\"工厂\"\n";
    // Only indented lines with a quoted, non-empty name are taken, and each name only once, in
    // first-seen order. Backslash escapes are kept as written, UTF-8 names are kept, and "off/any"
    // is skipped.
    EXPECT_EQ(NetworkManager::parseEssids(output),
              (QStringList{"plant", "office \\\"2\\\"", QStringLiteral("工厂")}));
    EXPECT_TRUE(NetworkManager::parseEssids("").isEmpty());
}

TEST_F(NetCardsTest, ScanPutsTheCardIntoManagedModeAndListsUniqueNames)
{
    station();
    // Every command succeeds, and only iwlist prints output.
    qntest::commands().setHandler([](const qntest::RecordedCommand& c) {
        CommandResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        if (c.program == "iwlist")
            r.output = "   Cell 01\n        ESSID:\"plant\"\n        ESSID:\"\"\n"
                       "        ESSID:\"office\"\n        ESSID:\"plant\"\n";
        return r;
    });
    NetworkManager m;
    EXPECT_EQ(m.getHotPoints("wlan0"), (QStringList{"plant", "office"}));
    EXPECT_EQ(m.hotPoints, (QStringList{"plant", "office"}));
    EXPECT_EQ(m.scanCard, QStringLiteral("wlan0"));
    // The card is taken down, switched to managed mode and brought up before the scan, in exactly
    // this order.
    EXPECT_EQ(qntest::commands().lines(), (QStringList{"ifconfig wlan0 down", "iwconfig wlan0 mode managed",
                                                       "ifconfig wlan0 up", "iwlist wlan0 scan"}));
    // A scan that finds nothing empties the list of the one before.
    qntest::commands().reset();
    qntest::commands().setOutput("iwlist", "wlan0  No scan results\n");
    EXPECT_TRUE(m.getHotPoints("wlan0").isEmpty());
}

TEST_F(NetCardsTest, ASlowCardCommandDoesNotHoldTheScreen)
{
    // "iwconfig" taking 3 s: the screen's timers keep firing meanwhile.
    station();
    qntest::commands().setHandler([](const qntest::RecordedCommand& c) {
        if (c.program == "iwconfig")
            QThread::msleep(3000);
        CommandResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        if (c.program == "iwlist")
            r.output = "   Cell 01\n        ESSID:\"plant\"\n";
        return r;
    });
    int ticks = 0;
    QTimer probe;
    // The probe runs on the test's thread. It can fire only if that thread's event loop keeps
    // turning while getHotPoints waits for the 3 s "iwconfig".
    QObject::connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start(100);
    NetworkManager m;
    EXPECT_EQ(m.getHotPoints("wlan0"), QStringList{"plant"});
    probe.stop();
    // About 30 on an idle machine; a thread held for 3 s gives at most 1.
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(qntest::commands().lines(), (QStringList{"ifconfig wlan0 down", "iwconfig wlan0 mode managed",
                                                       "ifconfig wlan0 up", "iwlist wlan0 scan"}));
}

TEST_F(NetCardsTest, HostileOrAbsentCardNamesRunNoCommand)
{
    station();
    // The hostile names are even listed as interfaces.
    writeRoot("/proc/net/dev", netDev({{"eth0", 1}, {"wlan0", 1}, {"../x", 1}, {"a/b", 1}}) +
                                   "eth0; reboot: 1 0 0\n");
    ASSERT_TRUE(QDir().mkpath(programDir.rootPath("/sys/class/net/../x/wireless")));
    qntest::commands().setOutput("iwlist", "   ESSID:\"plant\"\n");
    NetworkManager m;
    // "-a" is added after construction, so it is listed at the moment each name is checked.
    writeRoot("/proc/net/dev", readRoot("/proc/net/dev") + "  -a: 1 0 0\n");
    // These include shell text, path parts, a 300-character name, the empty name, an absent card,
    // an option-like name and names with a trailing newline or blank.
    const QString names[] = {"eth0; reboot", "../x", "a/b", QString(300, 'w'), "", "wlan9", "-a",
                             "wlan0\n", "wlan0 ", "."};
    for (const QString& name : names) {
        SCOPED_TRACE(name.left(20).toStdString());
        qntest::commands().reset();
        qntest::commands().setOutput("iwlist", "   ESSID:\"plant\"\n");
        EXPECT_TRUE(m.getHotPoints(name).isEmpty());
        EXPECT_FALSE(NetworkManager::isWifi(name));
        EXPECT_TRUE(qntest::commands().calls().isEmpty()) << qntest::commands().lines().join("; ").toStdString();
        // run_wireless scans the card named in scanCard. For a rejected name it must leave the
        // list empty and run nothing.
        m.scanCard = name;
        m.run_wireless();
        EXPECT_TRUE(m.hotPoints.isEmpty());
        EXPECT_TRUE(qntest::commands().calls().isEmpty()) << qntest::commands().lines().join("; ").toStdString();
    }
}

TEST_F(NetCardsTest, WirelessCardsHaveAWirelessFolder)
{
    station();
    ASSERT_TRUE(QDir().mkpath(programDir.rootPath("/sys/class/net/eth7/wireless")));  // not current
    // A file named "wireless" does not count; only a folder does.
    ASSERT_TRUE(programDir.writeFile("root/sys/class/net/eth0/wireless", "a file, not a folder"));
    const struct
    {
        const char* name;
        bool wifi;
    } rows[] = {{"wlan0", true}, {"eth0", false}, {"eth7", false}, {"lo", false}, {"", false}};
    for (const auto& row : rows)
        EXPECT_EQ(NetworkManager::isWifi(row.name), row.wifi) << row.name;
    // Without the counter file no interface is current, so even wlan0 is not Wi-Fi.
    QFile::remove(programDir.rootPath("/proc/net/dev"));
    EXPECT_FALSE(NetworkManager::isWifi("wlan0"));
}

// ---------------------------------------------------------------- checks

TEST_F(NetCardsTest, ProcessAliveReadsTheProcessTable)
{
    writeRoot("/proc/101/comm", "radov_arorori\n");
    // The explicit lengths keep the embedded NUL separators. The length 42 covers both arguments
    // and their NULs.
    writeRoot("/proc/101/cmdline", QByteArray("./cnt_net/radov_arorori/radov_arorori\0--x\0", 42));
    writeRoot("/proc/202/comm", "python3\n");
    writeRoot("/proc/202/cmdline", QByteArray("python3\0./hls_avmn\0", 19));
    // This process is found through the program name in its cmdline, because its comm holds only
    // the first 15 characters.
    writeRoot("/proc/303/comm", "a_very_long_pro\n");  // the kernel cuts names at 15
    writeRoot("/proc/303/cmdline", QByteArray("/opt/a_very_long_program_name\0", 30));
    // The "self" entry is not a process number, so its name does not count as a running process.
    writeRoot("/proc/self/comm", "selfname\n");
    // grep has no cmdline file, so its comm alone is enough.
    writeRoot("/proc/404/comm", "grep\n");
    const struct
    {
        const char* name;
        bool alive;
    } rows[] = {{"radov_arorori", true}, {"a_very_long_program_name", true}, {"python3", true},
                {"grep", true},          {"hls_avmn", false},                {"radov", false},
                {"arorori", false},      {"selfname", false},               {"", false},
                {"../101", false},       {".*", false},                      {"radov_arorori ", false}};
    for (const auto& row : rows)
        EXPECT_EQ(NetworkManager::getProcessAlive(row.name), row.alive) << row.name;
    // The check reads the process files only and runs no command.
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
}

TEST(NetCardChecks, AddressCheckAndSubnetGroups)
{
    const struct
    {
        const char* text;
        bool ok;
    } addresses[] = {{"192.168.1.10", true}, {"::1", true},          {"", false},
                     {"192.168.1", true},    {"300.1.1.1", false},   {"-c 1 127.0.0.1", false},
                     {"127.0.0.1; reboot", false}, {"example.com", false}};
    for (const auto& a : addresses)
        EXPECT_EQ(NetworkManager::chkIPformat(a.text), a.ok) << a.text;

    // Addresses are grouped by their first three IPv4 parts, and each value is the interface
    // names, each followed by ';'. Loopback and IPv6 addresses are left out. "1.2.3.4.5" has five
    // parts and is not grouped.
    const QMap<QString, QString> groups = NetworkManager::groupBySubnet({{"eth0", "192.168.1.10"},
                                                                         {"lo", "127.0.0.1"},
                                                                         {"eth1", "192.168.1.20"},
                                                                         {"wlan0", "fe80::1"},
                                                                         {"eth2", "10.0.0.5"},
                                                                         {"eth3", "10..0.0.5"},
                                                                         {"eth4", "1.2.3.4.5"}});
    // Empty parts are dropped before the count of four.
    const QMap<QString, QString> expected = {{"192.168.1", "eth0;eth1;"}, {"10.0.0", "eth2;eth3;"}};
    EXPECT_EQ(groups, expected);
}

// ---------------------------------------------------------------- ping

class NetPingTest : public NetCardsTest
{
protected:
    // A finished, successful run that prints the given text.
    static CommandResult pingOutput(const QByteArray& text)
    {
        CommandResult r;
        r.started = r.finished = true;
        r.exitCode = 0;
        r.output = text;
        return r;
    }
};

TEST_F(NetPingTest, OnlyAddressesArePingedWithACount)
{
    qntest::commands().setOutput("ping", "PING 127.0.0.1\n64 bytes from 127.0.0.1: icmp_seq=1\n");
    NetPing ping;
    // Each rejected target starts nothing and leaves the tool idle.
    for (const char* bad : {"", "-f", "127.0.0.1; reboot", "$(reboot)", "localhost", "-c 9 127.0.0.1"}) {
        EXPECT_FALSE(ping.start(bad)) << bad;
        EXPECT_FALSE(ping.isRunning()) << bad;
    }
    EXPECT_TRUE(qntest::commands().calls().isEmpty());

    QStringList lines;
    QObject::connect(&ping, &NetPing::sigLine, [&](const QString& l) { lines << l; });
    bool finished = false;
    QObject::connect(&ping, &NetPing::sigFinished, [&] { finished = true; });
    // Blanks around the address are trimmed before it is checked and passed on.
    ASSERT_TRUE(ping.start(" 127.0.0.1 "));
    EXPECT_TRUE(ping.isRunning());
    ASSERT_TRUE(qntest::waitFor([&] { return finished; }));
    EXPECT_FALSE(ping.isRunning());
    // The count of 4 is always added, so the run ends without being stopped.
    EXPECT_EQ(qntest::commands().lines(), QStringList{"ping -c 4 127.0.0.1"});
    EXPECT_EQ(lines, (QStringList{"PING 127.0.0.1", "64 bytes from 127.0.0.1: icmp_seq=1"}));
    // takeOutput joins the received lines with newlines and then clears them, so a second call
    // gives nothing.
    EXPECT_EQ(ping.takeOutput(), QStringLiteral("PING 127.0.0.1\n64 bytes from 127.0.0.1: icmp_seq=1"));
    EXPECT_TRUE(ping.takeOutput().isEmpty());
}

TEST_F(NetPingTest, SecondPingEndsTheFirstAndStopEndsTheSecond)
{
    QSemaphore firstMayEnd;
    QSemaphore secondMayEnd;
    std::atomic<int> started{0};
    qntest::commands().setHandler([&](const qntest::RecordedCommand& c) {
        // The arguments are "-c", "4" and the target, so the target is at index 2.
        const QString target = c.arguments.value(2);
        ++started;
        if (target == "10.0.0.1") {
            firstMayEnd.acquire();
            return pingOutput("from the first\n");
        }
        secondMayEnd.acquire();
        return pingOutput("from the second\n");
    });
    QStringList lines;
    int finishedCount = 0;
    // Whatever happens below, no worker is left waiting when the tool goes.
    struct Release
    {
        QSemaphore& a;
        QSemaphore& b;
        ~Release()
        {
            // Ten permits is more than any worker here waits for.
            a.release(10);
            b.release(10);
        }
    };
    {
        NetPing ping;
        Release release{firstMayEnd, secondMayEnd};
        QObject::connect(&ping, &NetPing::sigLine, [&](const QString& l) { lines << l; });
        QObject::connect(&ping, &NetPing::sigFinished, [&] { ++finishedCount; });
        ASSERT_TRUE(ping.start("10.0.0.1"));
        ASSERT_TRUE(qntest::waitFor([&] { return started.load() == 1; }));
        ASSERT_TRUE(ping.start("10.0.0.2"));
        ASSERT_TRUE(qntest::waitFor([&] { return started.load() == 2; }));
        // The first run ends only after the second has replaced it. Its line and its finish must
        // both be dropped.
        firstMayEnd.release();
        QThread::msleep(100);
        // Processes events for 200 ms so that any queued signal would have arrived.
        qntest::settle([] { return false; }, 200);
        EXPECT_TRUE(lines.isEmpty()) << lines.join("|").toStdString();
        EXPECT_EQ(finishedCount, 0);
        EXPECT_TRUE(ping.isRunning());

        // Closing the panel or hiding the dialog stops it: nothing more comes.
        ping.stop();
        EXPECT_FALSE(ping.isRunning());
        secondMayEnd.release();
        QThread::msleep(100);
        qntest::settle([] { return false; }, 200);
        EXPECT_TRUE(lines.isEmpty()) << lines.join("|").toStdString();
        EXPECT_EQ(finishedCount, 0);
        EXPECT_TRUE(ping.takeOutput().isEmpty());

        // A fresh ping after a stop works again.
        qntest::commands().reset();
        qntest::commands().setOutput("ping", "again\n");
        ASSERT_TRUE(ping.start("10.0.0.3"));
        ASSERT_TRUE(qntest::waitFor([&] { return finishedCount == 1; }));
        EXPECT_EQ(lines, QStringList{"again"});
    }
}

TEST_F(NetPingTest, DeletingARunningPingWaitsForItsWorker)
{
    QSemaphore mayEnd;
    std::atomic<bool> inside{false};
    // The worker stays inside the handler until mayEnd is released.
    qntest::commands().setHandler([&](const qntest::RecordedCommand&) {
        inside = true;
        mayEnd.acquire();
        return pingOutput("late line\n");
    });
    QStringList lines;
    auto* ping = new NetPing;
    QObject::connect(ping, &NetPing::sigLine, [&](const QString& l) { lines << l; });
    ASSERT_TRUE(ping->start("127.0.0.1"));
    ASSERT_TRUE(qntest::waitFor([&] { return inside.load(); }));
    // A separate thread releases the worker, because the test's own thread is held by the delete.
    QThread* releaser = QThread::create([&] {
        QThread::msleep(300);
        mayEnd.release();
    });
    QElapsedTimer clock;
    clock.start();
    releaser->start();
    delete ping;  // returns once the worker has ended; its late line goes nowhere
    // The release comes after 300 ms, so a delete that waited for the worker takes at least about
    // that long.
    EXPECT_GE(clock.elapsed(), 250);
    releaser->wait();
    delete releaser;
    qntest::settle([] { return false; }, 100);
    // The line printed after the delete reaches no slot.
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(qntest::commands().calls().size(), 1);
}

// ---------------------------------------------------------------- the kernel

// A runner that answers "ifconfig" for the two ends of the pair; the rest is
// the kernel's own.
class VethIfconfig : public CommandRunner
{
public:
    // Only "ifconfig" is answered, reporting both ends as running. Every other program gets a
    // result that never started.
    CommandResult run(const QString& program, const QStringList&, int, const QString&) override
    {
        CommandResult r;
        if (program != QLatin1String("ifconfig"))
            return r;
        r.started = r.finished = true;
        r.exitCode = 0;
        r.output = ifconfigBlock("va", true) + "\n" + ifconfigBlock("vb", true);
        return r;
    }
    bool runDetached(const QString&, const QStringList&, const QString&) override { return false; }
};

// Output goes straight to the child's own output. The run counts as success only if it ends
// normally within 10 s with exit code 0.
bool runTool(const QStringList& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(command.first(), command.mid(1));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs in a network namespace of its own (unshare -n): a veth pair va/vb in
// 10.77.1.0/24, ten 1024-byte frames sent from va to a neighbour behind vb,
// and vb's rate read from the real "/proc/net/dev" by two measuring ticks.
QN_TEST_CHILD(netcards_veth)
{
    // Links are made only where they cannot touch the host's.
    if (!qntest::inOwnNetNamespace(args))
        return qntest::kStillInHostNamespace;
    // The application is made only after the namespace check passes.
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // The second argument is the test root that the parent passed in.
    const QString root = args.value(1);
    // IPv6 would put packets of its own on the new link.
    for (const char* knob : {"/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/default/disable_ipv6"}) {
        QFile f(knob);
        if (f.open(QIODevice::WriteOnly))
            f.write("1");
    }
    // Fixed MAC addresses give vb a known address for the neighbour entry below.
    if (!runTool({"ip", "link", "add", "va", "address", "02:00:00:00:00:0a", "type", "veth", "peer", "name",
                  "vb", "address", "02:00:00:00:00:0b"})) {
        std::printf("skip: no veth pair here\n");
        // Exit code 77 makes the parent skip the test rather than fail it.
        return 77;
    }
    const bool setUp = runTool({"ip", "addr", "add", "10.77.1.1/24", "dev", "va"}) &&
                       runTool({"ip", "addr", "add", "10.77.1.2/24", "dev", "vb"}) &&
                       runTool({"ip", "link", "set", "va", "up"}) && runTool({"ip", "link", "set", "vb", "up"}) &&
                       runTool({"ip", "neigh", "add", "10.77.1.3", "lladdr", "02:00:00:00:00:0b", "nud",
                                "permanent", "dev", "va"});
    if (!setUp) {
        std::printf("error: veth set-up failed\n");
        return 2;
    }

    // The test root sees the kernel's file; everything else stays in the test's folder.
    QDir().mkpath(root + "/proc/net");
    QFile::remove(root + "/proc/net/dev");
    QFile::link("/proc/net/dev", root + "/proc/net/dev");
    PlatformPaths::setRoot(root);
    QDir().mkpath(root + "/etc/netplan");
    // Both ends are listed, so the manager loads va and vb as wired cards.
    QFile wired(root + kWired);
    wired.open(QIODevice::WriteOnly);
    wired.write(cardFile({card("va"), card("vb")}));
    wired.close();
    VethIfconfig runner;
    // From here on the manager runs its commands through this runner. It is removed again before
    // the runner goes out of scope.
    CommandRunner::install(&runner);

    NetworkManager m;
    // One poll from the first, measuring, tick to its result.
    auto measure = [&m] {
        bool polled = false;
        const QMetaObject::Connection c = QObject::connect(&m, &NetworkManager::sigPolled, [&] {
            polled = true;
            m.pollTimer.stop();
        });
        // Each touch restarts the count, so the first tick measures. The 20 ms interval gives the
        // single poll time to report back.
        m.NDSpeed_Touch(true, 20);
        const bool ok = qntest::waitFor([&polled] { return polled; }, 10000);
        QObject::disconnect(c);
        m.pollTimer.stop();
        return ok;
    };
    // The first measure sets vb's counter base before any frame is sent.
    if (names(m.cards) != QStringList({"va", "vb"}) || !measure()) {
        std::printf("error: cards %s\n", qPrintable(names(m.cards).join(",")));
        return 3;
    }
    const quint64 before = m.speeds.value("vb").curBytes;

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The option's length of 3 includes the name's closing NUL.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "va", 3) != 0) {
        std::printf("error: socket\n");
        return 4;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.77.1.3", &to.sin_addr);
    // 1024 - 14 (Ethernet) - 20 (IPv4) - 8 (UDP) leaves 982 payload bytes. Ten frames add 10240 to
    // vb's counter, which is the delta the parent expects.
    const QByteArray payload(1024 - 14 - 20 - 8, 'x');  // a 1024-byte Ethernet frame
    for (int i = 0; i < 10; ++i)
        ::sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    // Gives the kernel time to deliver the frames and update the counter before the second read.
    QThread::msleep(100);

    if (!measure()) {
        std::printf("error: no second tick\n");
        return 5;
    }
    const stu_speedinfo vb = m.speeds.value("vb");
    // The parent matches each printed line exactly, so these formats must match its expected text.
    std::printf("delta=%llu\ntext=%s\nrunning=%d\n", static_cast<unsigned long long>(vb.curBytes - before),
                qPrintable(vb.speedText), vb.running ? 1 : 0);
    // NetInfoChk returns the subnet groups of the loaded cards, printed one line each for the
    // parent to check.
    const QMap<QString, QString> groups = m.NetInfoChk();
    for (auto it = groups.begin(); it != groups.end(); ++it)
        std::printf("group=%s=%s\n", qPrintable(it.key()), qPrintable(it.value()));
    std::fflush(stdout);
    CommandRunner::install(nullptr);
    return 0;
}

TEST_F(NetCardsTest, RateOfARealCardFromTheKernelCounters)
{
    // Skips when the host cannot create network namespaces; the reason is shown.
    const QString reason = qntest::netNamespaceUnavailable();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // The child runs under "unshare -n" with the namespace marker and the test root, and has up to
    // 60 s to finish.
    const qntest::ChildResult r = qntest::runChild("netcards_veth", {qntest::netNamespace(), programDir.root()},
                                                   programDir.path(), 60000,
                                                   {"unshare", "-n"});
    const QString out = QString::fromUtf8(r.output);
    ASSERT_TRUE(r.finished) << out.toStdString();
    // 77 is the child's code for "no veth pair here".
    if (r.exitCode == 77)
        GTEST_SKIP() << out.toStdString();
    ASSERT_EQ(r.exitCode, 0) << out.toStdString();
    const QStringList lines = out.split('\n');
    // 10240 / 2.5 = 4096 b/s, which is exactly 4.00kb/s. The non-zero rate is also what sets
    // running.
    EXPECT_TRUE(lines.contains("delta=10240")) << out.toStdString();
    EXPECT_TRUE(lines.contains("text=4.00kb/s")) << out.toStdString();
    EXPECT_TRUE(lines.contains("running=1")) << out.toStdString();
    // Both ends share one subnet; the order is the kernel's interface order.
    EXPECT_TRUE(lines.contains("group=10.77.1=va;vb;") || lines.contains("group=10.77.1=vb;va;"))
        << out.toStdString();
}

}  // namespace
