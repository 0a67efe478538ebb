// Subscriptions and the result and picture pushes of the API server, against
// python3 subscribers on loopback that record what reaches them.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLockFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "globals.h"
#include "guiprobe.h"
#include "networkapi_server.h"
#include "pushsubscriber.h"
#include "rawhttpclient.h"
#include "saveimageworker.h"
#include "stationclock.h"
#include "testsupport.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;
using qntest::Received;
using qntest::Subscriber;

namespace {

// Exercises the API server's subscription route and its result and picture pushes, with python3
// subscribers on loopback recording each request they get. PushTest pins the device id and the
// station clock to kNow, gives each test its own workspace and a free port, and reads back what
// the route answers and what subscriber.ini holds. The SubscriptionCaps tests call the server's
// static helpers for address checks, per-owner and overall caps, and trimming without any socket.
// PushDeliveryTest adds a second free port for a subscriber, then drives pushes through
// setLastDetect followed by finish_PeriodRecord, or through send_picture_result. In each test init
// comes before any subscription, since a server reads nothing until then.
const qint64 kNow = 1700000000000;
// Sent back to subscribers both as the business_id query item and as the user-agent header, as the
// delivery tests check.
const QString kBusinessId = QStringLiteral("V18_press7_18bcfe56800");
// The path a result push arrives on at the subscriber; picture pushes use kPicturePath.
const QString kInfoPath = QStringLiteral("/v18/http/post_detected_info");
const QString kPicturePath = QStringLiteral("/v18/http/post_detected_picture");

// Builds one element of the "subscriber" list; ip and port are QJsonValue so cases can pass text,
// fractional or negative ports and non-address strings unchanged.
QJsonObject entry(const QJsonValue& ip, const QJsonValue& port, const QString& topic)
{
    return QJsonObject{{"subscriber_ip", ip}, {"subscriber_port", port}, {"subscriber_topic", topic}};
}

// Gives each test a server config on a fresh loopback port, helpers that post to the subscription
// route, and a reader for the stored list.
class PushTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The workspace, and so subscriber.ini, lives under programDir, so a failed temporary
        // directory would leave nothing to test in.
        ASSERT_TRUE(programDir.isValid());
        // The global is saved before it is overwritten so TearDown can put it back for tests that
        // run later in the same process.
        previousDeviceId = gDeviceID;
        gDeviceID = QStringLiteral("DEV-42");
        // With the clock pinned, every stored renewal time is exactly kNow until a test advances
        // it, which lets tests compare times by equality.
        StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(kNow));
        hub.setWorkspace(programDir.filePath(QStringLiteral("cnt_net/workspace")) + QLatin1Char('/'));
        // Zero means no free port was found; asserting here stops the test before a server is
        // built on port 0.
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp's global changes so the override and device id never leak into the next
        // test.
        StationClock::clearOverride();
        gDeviceID = previousDeviceId;
    }

    HttpBusiness_MG_Config config() const
    {
        // The server listens on loopback only, at the port chosen in SetUp; the other values are
        // passed as they stand.
        return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                      HttpBusiness_MG::defaultCacheFolder()};
    }

    // The subscription route's answer: the JSON of the reply envelope's result.
    QJsonObject subscribe(const QJsonObject& body) const
    {
        // Compact JSON keeps the body identical to what subscribeRaw would send for the same
        // object.
        return subscribeRaw(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    QJsonObject subscribeRaw(const QByteArray& body) const
    {
        // exchangeServed is used here, while the flood and lock tests use exchange from another
        // thread.
        const RawHttpResponse r = RawHttpClient::exchangeServed(
            port, RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json", body), qntest::scaled(30000));
        // Even malformed bodies are expected to get HTTP 200 and code 0; the error, if any,
        // travels inside result.
        EXPECT_EQ(r.status, 200);
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(envelope.value("code").toInt(-1), 0) << r.body.constData();
        // A reply without a result object yields an empty QJsonObject, which callers then compare
        // against.
        return envelope.value("result").toObject();
    }
    QStringList subscribeKeys(const QJsonArray& list) const
    {
        QStringList keys;
        // Any non-string element of subscribe_result becomes an empty string through toString and
        // would show up in the comparison.
        for (const QJsonValue& v : subscribe(QJsonObject{{"subscriber", list}}).value("subscribe_result").toArray())
            keys << v.toString();
        return keys;
    }
    QVariantMap storedMap() const
    {
        // A fresh QSettings is opened on each call so the map reflects the file as the server last
        // wrote it, key to renewal time in ms.
        QSettings ini(hub.workspace() + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
        return ini.value(QStringLiteral("subscriber_groups")).toMap();
    }

    // Holds gDeviceID as it was before SetUp, restored in TearDown.
    QString previousDeviceId;
    quint16 port = 0;
    // Stands in for the station: gives the workspace, the last detect record and the API switch
    // the server reads.
    qntest::FakeNetworkHub hub;
};

TEST_F(PushTest, SubscriptionAcceptsPushTopicsAndAnswersEveryKeyInOrder)
{
    // The hub pointer is passed in, and init must succeed before the route accepts subscriptions.
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());

    // what only names the case; key is the ip;port;topic string expected back, or null where the
    // element must be dropped.
    struct Case
    {
        const char* what;
        QJsonValue element;
        const char* key;  // null: skipped
    };
    // Accepted: a plain IPv4 address, a port from 1 to 65535 given as an integer, and a topic that
    // contains a push topic in the same case. Every other row breaks exactly one of those.
    const Case cases[] = {
        {"result topic", entry("127.0.0.1", 8080, "detected_info"), "127.0.0.1;8080;detected_info"},
        {"picture topic", entry("10.0.0.5", 65535, "detected_picture"), "10.0.0.5;65535;detected_picture"},
        {"topic containing a push topic", entry("10.0.0.5", 1, "detected_info_all"), "10.0.0.5;1;detected_info_all"},
        {"other topic", entry("10.0.0.6", 8080, "status"), nullptr},
        {"topic of other case", entry("10.0.0.6", 8081, "Detected_Info"), nullptr},
        {"no topic", QJsonObject{{"subscriber_ip", "10.0.0.6"}, {"subscriber_port", 8082}}, nullptr},
        {"no port", QJsonObject{{"subscriber_ip", "10.0.0.7"}, {"subscriber_topic", "detected_info"}}, nullptr},
        {"no address", QJsonObject{{"subscriber_port", 8083}, {"subscriber_topic", "detected_info"}}, nullptr},
        {"host name", entry("not-an-ip", 8080, "detected_info"), nullptr},
        {"short address", entry("127.1", 8080, "detected_info"), nullptr},
        {"IPv6 address", entry("::1", 8080, "detected_info"), nullptr},
        {"address with a separator", entry("10.0.0.8;9", 8080, "detected_info"), nullptr},
        {"port 0", entry("10.0.0.9", 0, "detected_info"), nullptr},
        {"port 70000", entry("10.0.0.9", 70000, "detected_info"), nullptr},
        {"negative port", entry("10.0.0.9", -1, "detected_info"), nullptr},
        {"port as text", entry("10.0.0.9", "8080", "detected_info"), nullptr},
        {"fractional port", entry("10.0.0.9", 80.5, "detected_info"), nullptr},
        {"not an object", QJsonValue(42), nullptr},
    };
    QJsonArray list;
    QStringList expected;
    // All elements go in one request, so a bad element must not stop the good ones around it from
    // being taken.
    for (const Case& c : cases) {
        list.append(c.element);
        if (c.key)
            expected << QString::fromLatin1(c.key);
    }
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(subscribeKeys(list), expected);
    const QVariantMap stored = storedMap();
    // The file holds exactly the accepted keys, none of the skipped ones.
    EXPECT_EQ(stored.keys(), expected);
    // Each accepted key is stored with the pinned clock's time.
    for (const QVariant& v : stored)
        EXPECT_EQ(v.toLongLong(), kNow);

    // Stored by substring, matched exactly.
    const QList<Skt_Session> info = server.getSubscriber_FromTopic(QStringLiteral("detected_info"));
    // Only one, although "detected_info_all" is stored too: the lookup compares the topic as a
    // whole.
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.at(0).ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(info.at(0).port, 8080);
    const QList<Skt_Session> pictures = server.getSubscriber_FromTopic(QStringLiteral("detected_picture"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.at(0).port, 65535);
}

// Malformed subscription bodies must neither clear nor change a list that already holds one entry.
TEST_F(PushTest, HostileBodiesLeaveTheListAsItWas)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QStringList one{QStringLiteral("127.0.0.1;8080;detected_info")};
    // Seeds the single entry that every hostile body below must leave in place.
    ASSERT_EQ(subscribeKeys(QJsonArray{entry("127.0.0.1", 8080, "detected_info")}), one);

    struct Case
    {
        const char* what;
        QByteArray body;
    };
    // Each row keeps the "subscriber" key but gives it a value that holds no usable element.
    const Case cases[] = {
        {"object instead of list", R"({"subscriber":{"subscriber_ip":"10.0.0.1","subscriber_port":1,"subscriber_topic":"detected_info"}})"},
        {"text instead of list", R"({"subscriber":"10.0.0.1;1;detected_info"})"},
        {"null", R"({"subscriber":null})"},
        {"list of scalars", R"({"subscriber":[1,"a",null,true,[]]})"},
        {"empty list", R"({"subscriber":[]})"},
    };
    // Each answer still lists the one stored key, showing the route answers from the list it keeps
    // rather than from the body.
    for (const Case& c : cases) {
        const QJsonArray keys = subscribeRaw(c.body).value("subscribe_result").toArray();
        EXPECT_EQ(keys, QJsonArray{one.at(0)}) << c.what;
    }
    // Still only the seeded key, so no hostile body reached the file.
    EXPECT_EQ(storedMap().keys(), one);

    // Without "subscriber" the client gets an answer all the same.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray(R"({"subscribers":[]})"), QByteArray("not json")})
        EXPECT_EQ(subscribeRaw(body), (QJsonObject{{"errorstring", QStringLiteral("参数错误")}})) << body.constData();
    // The bodies answered with the error string leave the file as it was too.
    EXPECT_EQ(storedMap().keys(), one);
}

// Checks the static rule deciding whether a subscriber address may receive pushes given the
// address that asked for it.
TEST(SubscriptionCaps, PushesGoOnlyToOneHostAndToLoopbackOnlyWhenAskedFromIt)
{
    struct Case
    {
        const char* subscriber;
        const char* requester;
        bool pushable;
    };
    const Case cases[] = {
        {"192.168.1.50", "192.168.1.50", true},    // a host subscribing itself
        {"192.168.1.60", "192.168.1.50", true},    // or its listener elsewhere
        {"127.0.0.1", "192.168.1.50", false},      // an outside host aiming at the station's own services
        {"127.0.0.9", "10.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", true},          // a program on the station itself
        {"127.0.0.1", "127.0.0.2", true},
        {"255.255.255.255", "192.168.1.50", false},  // broadcast
        {"224.0.0.1", "192.168.1.50", false},      // multicast
        {"239.255.255.250", "127.0.0.1", false},
        {"0.0.0.0", "127.0.0.1", false},
        {"::1", "127.0.0.1", false},
        {"192.168.001.050", "192.168.1.50", false},  // not the plain form
        {"", "127.0.0.1", false},
    };
    // The message names both addresses, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(NetWorkApi_Server::pushableAddress(QLatin1String(c.subscriber), QLatin1String(c.requester)),
                  c.pushable)
            << c.subscriber << " asked from " << c.requester;
}

// Checks the rule for merging fresh keys into stored times and owners: an owner may replace its
// own oldest entries but never another owner's.
TEST(SubscriptionCaps, EachAddressRenewsAndReplacesOnlyItsOwn)
{
    // The kept lists below are written for these caps, the overall one and the one per owning
    // requester.
    constexpr int kAll = NetWorkApi_Server::kMaxSubscriptions;
    constexpr int kPerAddress = NetWorkApi_Server::kMaxSubscriptionsPerAddress;
    // The key's address changes with the third octet, so key(1, p) and key(2, p) are different
    // subscriber addresses.
    auto key = [](int address, int port) {
        return QStringLiteral("10.0.%1.1;%2;detected_info").arg(address).arg(port);
    };
    // Requesters live in 10.9.9.x, apart from the subscribed addresses, so the owner of a key need
    // not match the address in it.
    auto host = [](int n) { return QStringLiteral("10.9.9.%1").arg(n); };
    struct Entry
    {
        QString key;
        qint64 time;
        QString owner;
    };
    struct Case
    {
        const char* what;
        QList<Entry> before;
        QString requester;
        QStringList fresh;
        QStringList kept;
        QStringList refused;
        // Only the keys listed here have their owner checked after the merge.
        QMap<QString, QString> owners;  // of some kept keys
    };
    QList<Entry> tenOwners;  // kAll entries, one per owner
    // Times kNow - 100 + a make owner 0 the oldest and owner kAll - 1 the newest.
    for (int a = 0; a < kAll; ++a)
        tenOwners << Entry{key(a, 1), kNow - 100 + a, host(a)};
    QStringList tenKeys;
    for (const Entry& e : tenOwners)
        tenKeys << e.key;
    // In the third row host(5) owns key(0,2) to key(0,5) and adds key(0,6) and key(0,7): its two
    // oldest, key(0,2) and key(0,3), go, while key(0,1), owned by host(0), stays although it is
    // older.
    const Case cases[] = {
        {"room left", {{key(0, 1), kNow - 5, host(0)}}, host(1), {key(1, 1)}, {key(0, 1), key(1, 1)}, {},
         {{key(1, 1), host(1)}}},
        {"the requester's own oldest makes room",
         {{key(1, 1), kNow - 9, host(1)}, {key(1, 2), kNow - 8, host(1)}, {key(1, 3), kNow - 7, host(1)},
          {key(1, 4), kNow - 6, host(1)}, {key(2, 1), kNow - 10, host(2)}},
         host(1), {key(1, 5)}, {key(1, 2), key(1, 3), key(1, 4), key(1, 5), key(2, 1)}, {}, {}},
        {"invented keys for another host's address are the inventor's own",
         {{key(0, 1), kNow - 50, host(0)}, {key(0, 2), kNow - 9, host(5)}, {key(0, 3), kNow - 8, host(5)},
          {key(0, 4), kNow - 7, host(5)}, {key(0, 5), kNow - 6, host(5)}},
         host(5), {key(0, 6), key(0, 7)}, {key(0, 1), key(0, 4), key(0, 5), key(0, 6), key(0, 7)}, {},
         {{key(0, 1), host(0)}, {key(0, 7), host(5)}}},
        {"a renewal by another keeps the owner", {{key(0, 1), kNow - 50, host(0)}}, host(5), {key(0, 1)},
         {key(0, 1)}, {}, {{key(0, 1), host(0)}}},
        {"full: a newcomer takes nobody's place", tenOwners, host(99), {key(99, 1)}, tenKeys, {key(99, 1)}, {}},
        {"full: an owner still replaces its own", tenOwners, host(3), {key(3, 2)},
         [&] {
             // Expected result when host(3) adds to the full list: its own key(3,1) goes and
             // key(3,2) takes its place, so the total stays at kAll.
             QStringList k = tenKeys;
             k.removeAll(key(3, 1));
             return k << key(3, 2);
         }(),
         {}, {}},
        {"renewing keeps all", tenOwners, host(0), {key(0, 1)}, tenKeys, {}, {}},
    };
    for (const Case& c : cases) {
        // Rebuilt per row because keepNewestSubscriptions edits both maps in place.
        QVariantMap times;
        QVariantMap owners;
        for (const Entry& e : c.before) {
            times.insert(e.key, e.time);
            owners.insert(e.key, e.owner);
        }
        const QStringList refused =
            NetWorkApi_Server::keepNewestSubscriptions(&times, &owners, c.fresh, c.requester, kNow);
        // Sorted to match the sorted keys of QVariantMap.
        QStringList kept = c.kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(times.keys(), kept) << c.what;
        EXPECT_EQ(owners.keys(), kept) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
        for (const QString& k : c.fresh) {
            // Every fresh key that was not refused carries the current time, renewals included.
            if (!c.refused.contains(k)) {
                EXPECT_EQ(times.value(k).toLongLong(), kNow) << c.what;
            }
        }
        for (auto it = c.owners.cbegin(); it != c.owners.cend(); ++it)
            EXPECT_EQ(owners.value(it.key()).toString(), it.value()) << c.what;
        // Checked on every row whatever its expectations: never more than kAll entries, and no
        // owner above kPerAddress.
        EXPECT_LE(times.size(), kAll);
        QHash<QString, int> perOwner;
        for (const QVariant& owner : owners)
            EXPECT_LE(++perOwner[owner.toString()], kPerAddress) << c.what;
    }
}

// Checks trimming of a list read from file, where entries may lack an owner.
TEST(SubscriptionCaps, AStoredListIsTrimmedPerOwnerAndInAll)
{
    QVariantMap times;
    QVariantMap owners;
    // Address 7 subscribed itself six times, without owners (an older file);
    // ten other owners one each, the newest last.
    for (int p = 1; p <= 6; ++p)
        times.insert(QStringLiteral("10.0.7.1;%1;detected_info").arg(p), kNow + p);
    for (int a = 0; a < 10; ++a) {
        const QString k = QStringLiteral("10.0.%1.2;1;detected_info").arg(20 + a);
        times.insert(k, kNow - 100 + a);
        owners.insert(k, QStringLiteral("10.9.9.%1").arg(a));
    }
    NetWorkApi_Server::trimSubscriptions(&times, &owners);
    QStringList expected;
    for (int p = 3; p <= 6; ++p)
        expected << QStringLiteral("10.0.7.1;%1;detected_info").arg(p);
    for (int a = 4; a < 10; ++a)
        expected << QStringLiteral("10.0.%1.2;1;detected_info").arg(20 + a);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(times.keys(), expected);
    // The owners map must lose every key the times map lost.
    for (const QString& k : owners.keys())
        EXPECT_TRUE(times.contains(k)) << k.toStdString();
}

// Checks how a subscription body is reduced to the keys that count, read from the newest element
// backwards.
TEST(SubscriptionCaps, OnlyTheNewestPushableElementsOfAListAreTaken)
{
    // Wraps entry so each list element is a QJsonValue with a fixed topic.
    auto element = [](const QString& address, int port) { return QJsonValue(entry(address, port, "detected_info")); };
    QJsonArray list;
    for (int a = 0; a < 50; ++a)
        list.append(element(QStringLiteral("10.0.%1.1").arg(a), 1));
    list.append(element(QStringLiteral("10.0.3.1"), 1));  // a repeat counts once
    list.append(element(QStringLiteral("127.0.0.1"), 9));
    list.append(entry("not-an-ip", 1, "detected_info"));
    list.append(element(QStringLiteral("10.0.3.1"), 1));
    const QJsonObject body{{"subscriber", list}};
    // From another host: loopback is skipped, the newest four stay.
    EXPECT_EQ(NetWorkApi_Server::newestSubscriptions(body, QStringLiteral("10.9.9.9")),
              (QStringList{"10.0.47.1;1;detected_info", "10.0.48.1;1;detected_info", "10.0.49.1;1;detected_info",
                           "10.0.3.1;1;detected_info"}));
    // From the station itself loopback counts.
    EXPECT_EQ(NetWorkApi_Server::newestSubscriptions(body, QStringLiteral("127.0.0.1")),
              (QStringList{"10.0.48.1;1;detected_info", "10.0.49.1;1;detected_info", "127.0.0.1;9;detected_info",
                           "10.0.3.1;1;detected_info"}));
}

// Checks that init trims an oversized stored list before the server uses it.
TEST_F(PushTest, AStoredListBeyondTheCapsIsCutAtInit)
{
    {
        QSettings ini(hub.workspace() + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
        QVariantMap many;
        for (int i = 0; i < 5000; ++i)
            many.insert(QStringLiteral("127.1.%1.%2;8080;detected_info").arg(i / 256).arg(i % 256), kNow - 5000 + i);
        // The map is written with no owners, as a file from before owners were kept.
        ini.setValue(QStringLiteral("subscriber_groups"), many);
    }
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QVariantMap stored = storedMap();
    // 5000 entries shrink to the overall cap.
    ASSERT_EQ(stored.size(), NetWorkApi_Server::kMaxSubscriptions);
    for (const QVariant& v : stored)
        EXPECT_GE(v.toLongLong(), kNow - NetWorkApi_Server::kMaxSubscriptions) << "the newest stay";
    // Each kept entry is its own subscriber's, as a file from before owners has it.
    QSettings ini(hub.workspace() + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
    // Trimming must not invent owners for entries that had none.
    EXPECT_TRUE(ini.value(QStringLiteral("subscriber_owners")).toMap().isEmpty());
}

// Checks the subscription lifetime: one hour counted from the last renewal, on the station clock.
TEST_F(PushTest, SubscriptionsLiveAnHourFromTheirLastRenewalByTheStationClock)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QString a = QStringLiteral("127.0.0.1;8080;detected_info");
    const QString b = QStringLiteral("127.0.0.1;8081;detected_picture");
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}), QStringList{a});

    // Half an hour on, renewing a and adding b resets a's time to kNow + 1800000.
    StationClock::advance(1800000);
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info"),
                             entry("127.0.0.1", 8081, "detected_picture")}),
              (QStringList{a, b}));
    EXPECT_EQ(storedMap().value(a).toLongLong(), kNow + 1800000);

    // An hour after the renewal it is still live ...
    StationClock::advance(3600000);
    EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 1);
    EXPECT_EQ(storedMap().keys(), (QStringList{a, b}));

    // ... one millisecond later it is gone from the lookup, the answer and
    // the file (written off the pushing thread).
    StationClock::advance(1);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    // The file is rewritten on another thread, so the test polls instead of reading at once.
    EXPECT_TRUE(qntest::waitFor([&] { return storedMap().isEmpty(); }));
    // An empty list renews nothing, and its answer shows nothing is left.
    EXPECT_TRUE(subscribeKeys({}).isEmpty());
}

// Checks that expired entries are hidden while the API is off but removed only once it is back on.
TEST_F(PushTest, ExpiredEntriesStayWhileTheApiIsOff)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}).size(), 1);
    // One millisecond past the lifetime, so the entry is already expired when the switch goes off.
    StationClock::advance(NetWorkApi_Server::kSubscriptionLifeMs + 1);

    hub.setApiEnabled(false);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    // The file keeps the expired entry as long as the API stays off.
    EXPECT_EQ(storedMap().size(), 1);
    hub.setApiEnabled(true);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    // After the switch is back on, the file loses the expired entry, written off this thread as
    // before.
    EXPECT_TRUE(qntest::waitFor([&] { return storedMap().isEmpty(); }));
}

// Checks that a second init and a new server built on the same workspace both keep the stored
// list.
TEST_F(PushTest, SubscriptionsSurviveARestartAndANewServer)
{
    const QString a = QStringLiteral("127.0.0.1;8080;detected_info");
    {
        NetWorkApi_Server server(config(), &hub);
        ASSERT_TRUE(server.init());
        ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}), QStringList{a});
        // A second init on a running server must keep the list it already holds.
        ASSERT_TRUE(server.init());
        EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 1);
        // An empty body renews nothing and answers with the list as it stands.
        EXPECT_EQ(subscribeKeys({}), QStringList{a});
    }
    // The first server is destroyed at the closing brace before this one is built on the same port
    // and file.
    NetWorkApi_Server again(config(), &hub);
    EXPECT_TRUE(again.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty())
        << "nothing is read before init";
    ASSERT_TRUE(again.init());
    const QList<Skt_Session> live = again.getSubscriber_FromTopic(QStringLiteral("detected_info"));
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.at(0).port, 8080);
}

// Adds a second free port, for the subscriber process that records pushes.
class PushDeliveryTest : public PushTest
{
protected:
    void SetUp() override
    {
        PushTest::SetUp();
        subscriberPort = qntest::freeTcpPort();
        ASSERT_NE(subscriberPort, 0);
    }
    // A free port other than the subscriber's.
    quint16 otherPort() const
    {
        quint16 other = qntest::freeTcpPort();
        while (other == subscriberPort)
            other = qntest::freeTcpPort();
        return other;
    }
    quint16 subscriberPort = 0;
};

// Checks that a huge subscription body neither stalls this thread nor breaks the caps, and that a
// later real subscriber still gets pushed.
TEST_F(PushDeliveryTest, AHundredThousandElementsKeepTheCapsAndALaterSubscriberIsPushed)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());

    // Fakes on loopback addresses where nothing listens: refused at once.
    QJsonArray list;
    for (int i = 0; i < 100000; ++i)
        list.append(entry(QStringLiteral("127.%1.%2.%3").arg(1 + i / 65536).arg((i / 256) % 256).arg(i % 256),
                          1 + i % 60000, "detected_info"));
    const QByteArray body = QJsonDocument(QJsonObject{{"subscriber", list}}).toJson(QJsonDocument::Compact);
    // Sent from another thread so this one stays free to serve the request and to run the probe
    // timer.
    auto flood = std::async(std::launch::async, [&] {
        return RawHttpClient::exchange(
            port, RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json", body), qntest::scaled(30000));
    });
    // This thread runs the station's screens: a probe timer sees how long
    // it is held while the subscription is handled.
    qntest::GuiProbe probe;
    ASSERT_TRUE(qntest::waitFor(
        [&] { return flood.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    probe.stop();
    // The longest pause of this thread while the body was handled.
    EXPECT_LT(probe.longestGap(), qntest::scaled(500));
    QElapsedTimer asking;
    asking.start();
    // A second request, answered within a second, shows the route is not left blocked after the
    // flood.
    EXPECT_EQ(RawHttpClient::exchangeServed(
                  port, RawHttpClient::post("/v18/http/get_product_infos", "application/json", "{}"))
                  .status,
              200);
    EXPECT_LT(asking.elapsed(), qntest::scaled(1000));
    const RawHttpResponse r = flood.get();
    ASSERT_EQ(r.status, 200);
    const QJsonArray answer =
        QJsonDocument::fromJson(r.body).object().value("result").toObject().value("subscribe_result").toArray();
    // One address holds its newest few.
    EXPECT_EQ(answer.size(), NetWorkApi_Server::kMaxSubscriptionsPerAddress);
    EXPECT_TRUE(answer.contains(QStringLiteral("127.2.134.159;40000;detected_info"))) << "the newest";
    EXPECT_EQ(storedMap().size(), NetWorkApi_Server::kMaxSubscriptionsPerAddress);

    // A real subscriber coming later is kept and pushed.
    StationClock::advance(1000);
    const QString real = QStringLiteral("127.0.0.1;%1;detected_info").arg(subscriberPort);
    EXPECT_TRUE(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}).contains(real));
    EXPECT_EQ(storedMap().size(), NetWorkApi_Server::kMaxSubscriptionsPerAddress);
    // A record must be set before a cycle close can push a result.
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(1));
    EXPECT_EQ(subscriber.received().at(0).path, kInfoPath);
}

// Another process (a backup tool, an editor) holding "subscriber.ini"'s lock
// file: `ms` milliseconds from the moment it prints "locked".
QN_TEST_CHILD(HoldSubscriberFileLock)
{
    // A QCoreApplication is needed before QLockFile is used in this child.
    QCoreApplication app(qntest::childArgc(), qntest::childArgv());
    // args 0 is the file, args 1 the hold time; the lock sits at the path the test polls for.
    QLockFile lock(args.value(0) + QStringLiteral(".lock"));
    // Exit code 2 means the lock could not be taken within five seconds, which the test reports
    // through exitCode.
    if (!lock.tryLock(5000))
        return 2;
    std::printf("locked\n");
    std::fflush(stdout);
    // Sleeping keeps the lock held for the whole time asked, here 2000 ms.
    QThread::msleep(args.value(1).toULong());
    return 0;
}

// A subscription held the subscriber lock while its file was written, and
// the result push of a closing cycle takes that lock on the GUI thread: a
// file whose lock another process held stopped the screen.
TEST_F(PushDeliveryTest, ASubscriptionWaitingForTheFileLeavesTheScreenAndThePushesGoing)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QString real = QStringLiteral("127.0.0.1;%1;detected_info").arg(subscriberPort);
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}), QStringList{real});
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);

    const QString file = hub.workspace() + QStringLiteral("subscriber.ini");
    // runChild blocks until the child ends, so it runs on another thread while this one goes on.
    auto holder = std::async(std::launch::async, [&] {
        return qntest::runChild(QStringLiteral("HoldSubscriberFileLock"), {file, QStringLiteral("2000")},
                                programDir.path(), 30000);
    });
    // Once the lock file exists the child holds it, so the subscription below meets a locked file.
    ASSERT_TRUE(qntest::waitFor([&] { return QFileInfo::exists(file + QStringLiteral(".lock")); }, 10000));

    const QString other = QStringLiteral("127.0.0.1;%1;detected_picture").arg(subscriberPort);
    const QByteArray body =
        QJsonDocument(QJsonObject{{"subscriber", QJsonArray{entry("127.0.0.1", subscriberPort, "detected_picture")}}})
            .toJson(QJsonDocument::Compact);
    qntest::GuiProbe probe;
    // Sent from another thread because it is expected to wait until the child lets the lock go.
    auto subscribing = std::async(std::launch::async, [&] {
        return RawHttpClient::exchange(
            port, RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json", body), qntest::scaled(15000));
    });
    // The subscription waits for the file; meanwhile a cycle closes.
    QElapsedTimer waiting;
    waiting.start();
    // About 300 ms, long enough for the subscription to be stuck waiting for the file when the
    // cycle closes.
    qntest::waitFor([&] { return waiting.elapsed() >= 300; }, 1000);
    server.finish_PeriodRecord();
    // The result push has to reach the subscriber while the lock is still held, well before the
    // child's 2000 ms end.
    EXPECT_TRUE(subscriber.waitCount(1, 1500)) << "the result push went while the file was locked";
    ASSERT_TRUE(qntest::waitFor(
        [&] { return subscribing.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 15000));
    probe.stop();
    // This thread, standing for the screen, must never be held for more than about 100 ms
    // throughout.
    EXPECT_LT(probe.longestGap(), qntest::scaled(100));

    // Answered once the file holds it.
    const RawHttpResponse r = subscribing.get();
    ASSERT_EQ(r.status, 200) << r.raw.constData();
    const qntest::ChildResult held = holder.get();
    EXPECT_EQ(held.exitCode, 0) << held.output.constData();
    // After the lock is released the new picture key is stored next to the earlier one.
    EXPECT_EQ(storedMap().keys(), (QStringList{real, other}));
}

// Checks that cycle closes coming within the push delay collapse into one push carrying the newest
// record.
TEST_F(PushDeliveryTest, ThreeCyclesWithinTheDelayGiveOneResultPushOfTheNewest)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // The second key's topic only contains the push topic, so it is stored but never pushed.
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info"),
                             entry("127.0.0.1", subscriberPort, "detected_info_all")})
                  .size(),
              2);

    const QJsonObject older{{"detect_result", false}, {"pictures", QJsonArray()}};
    // The older record has a different business id, so a push of it would show in the query and
    // header checks.
    hub.setLastDetect(older, QStringLiteral("V18_press7_18bcfe567ff"));
    QElapsedTimer sinceClose;
    sinceClose.start();
    const qint64 closedAt = QDateTime::currentMSecsSinceEpoch();
    // Two closes on the older record, then a third on the newest, all before the delay runs out.
    server.finish_PeriodRecord();
    server.finish_PeriodRecord();
    const QJsonObject newest{
        {"detect_result", true},
        {"detail", QJsonArray{QJsonObject{{"camera_index", 0}, {"detect_index", 0}}}},
        {"pictures", QJsonArray{QJsonObject{{"camera_index", 0}, {"detect_index", 0},
                                            {"detect_result", true}, {"picture_name", "a.jpg"}}}}};
    hub.setLastDetect(newest, kBusinessId);
    server.finish_PeriodRecord();

    ASSERT_TRUE(subscriber.waitCount(1));
    // Time for a second push to show up, were there one.
    qntest::waitFor([] { return false; }, 600);
    const QList<Received> got = subscriber.received();
    ASSERT_EQ(got.size(), 1) << "one push, and none for the inexact topic";
    const Received& r = got.at(0);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.path, kInfoPath);
    EXPECT_EQ(r.query, QStringLiteral("business_id=") + kBusinessId);
    // The body is the record as compact JSON, the newest one, not the older one.
    EXPECT_EQ(r.body, QJsonDocument(newest).toJson(QJsonDocument::Compact));
    EXPECT_EQ(r.headers.value("user-agent").toString(), kBusinessId);
    EXPECT_EQ(r.headers.value("device-id").toString(), QStringLiteral("DEV-42"));
    EXPECT_EQ(r.headers.value("content-type").toString(), QStringLiteral("application/json"));
    // content-length is checked against the body the subscriber actually got.
    EXPECT_EQ(r.headers.value("content-length").toString(), QString::number(r.body.size()));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(r.receivedMs - closedAt, 90);
    EXPECT_GE(sinceClose.elapsed(), 95);

    // The next cycle after the push gets its own push.
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(2));
}

// Checks that closes arriving every 30 ms never keep putting the pending push off.
TEST_F(PushDeliveryTest, CyclesClosingFasterThanTheDelayAreStillPushed)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}).size(), 1);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);

    // A close does not put off the push that is already due.
    QElapsedTimer closing;
    closing.start();
    // Keeps closing cycles until a push arrives or three seconds pass; a delay that restarted on
    // each close would never fire.
    while (subscriber.received().isEmpty() && closing.elapsed() < 3000) {
        server.finish_PeriodRecord();
        qntest::waitFor([] { return false; }, 30);
    }
    EXPECT_FALSE(subscriber.received().isEmpty());
}

// Checks the cases where a close must not push: no record yet, the API switched off before the
// close, or switched off after it.
TEST_F(PushDeliveryTest, NoResultPushWithoutRecordOrWithTheApiOff)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}).size(), 1);

    // No record has been set, so the close has nothing to send.
    server.finish_PeriodRecord();  // no record yet
    qntest::waitFor([] { return false; }, 400);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    hub.setApiEnabled(false);
    server.finish_PeriodRecord();
    qntest::waitFor([] { return false; }, 400);
    EXPECT_TRUE(subscriber.received().isEmpty());

    // The switch turned off after the close stops the push as well.
    hub.setApiEnabled(true);
    // Turning the switch off right after the close must stop the push that close scheduled.
    server.finish_PeriodRecord();
    hub.setApiEnabled(false);
    qntest::waitFor([] { return false; }, 400);
    EXPECT_TRUE(subscriber.received().isEmpty());

    hub.setApiEnabled(true);
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(1));
    // Once both record and switch are present, the pushed body is the record as compact JSON.
    EXPECT_EQ(subscriber.received().at(0).body, QByteArray(R"({"pictures":[]})"));
}

// Checks that a server without a hub fails init, and that close, push and lookup calls then do
// nothing.
TEST_F(PushDeliveryTest, NoHubNoPush)
{
    NetWorkApi_Server server(config(), nullptr);
    EXPECT_FALSE(server.init());
    server.finish_PeriodRecord();
    server.send_detected_info();
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    // No push is queued, so calls without a hub go no further.
    EXPECT_EQ(server.queuedPushes(), 0);
}

// The hub's part: every picture the image saver writes goes to the server.
class PicturePushingHub : public qntest::FakeNetworkHub
{
public:
    // Set by the test after the server is built, since the server itself takes the hub at
    // construction.
    NetWorkApi_Server* server = nullptr;
    // Runs on the image saver's thread: records the picture as the fake hub does, then hands it to
    // the server with kBusinessId.
    void add_PeriodRecord_Picture(int camera, int detect, bool isOK, const QString& path) override
    {
        FakeNetworkHub::add_PeriodRecord_Picture(camera, detect, isOK, path);
        server->send_picture_result(
            NetWorkApi_Server::sRequestPictureInfo{camera, detect, isOK, path, kBusinessId});
    }
};

// Checks that a picture written by the image saver reaches a picture subscriber with the file's
// exact bytes and its query items.
TEST_F(PushDeliveryTest, PictureFromTheImageSaverReachesItsSubscriberByteForByte)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    PicturePushingHub pushingHub;
    // Shares the fixture's workspace, so subscriber.ini is the same file storedMap reads.
    pushingHub.setWorkspace(hub.workspace());
    NetWorkApi_Server server(config(), &pushingHub);
    pushingHub.server = &server;
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture"),
                             entry("127.0.0.1", subscriberPort, "detected_info")})
                  .size(),
              2);

    SaveImageWorker worker(5, 5);
    stru_saveImage job;
    job.camera = 0;
    job.index = 1;
    job.isOK = false;
    job.name = QStringLiteral("2024-03-15_10.00.00.000");
    job.dir = programDir.filePath(QStringLiteral("alarmimage/camera1/detect2/NG"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    job.image = image;
    // The saver writes into this directory, so it must exist before the job runs.
    ASSERT_TRUE(QDir().mkpath(job.dir));
    worker.enqueue(job);
    // Written and reported on a thread of its own, as the station's saver does.
    std::async(std::launch::async, [&worker] { worker.processQueue(); }).get();

    // The saver names the file after job.name with a .jpg suffix, under job.dir.
    const QString written = job.dir + QLatin1Char('/') + job.name + ".jpg";
    ASSERT_EQ(pushingHub.pictures().size(), 1);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    ASSERT_FALSE(jpeg.isEmpty());

    ASSERT_TRUE(subscriber.waitCount(1));
    qntest::waitFor([] { return false; }, 300);
    const QList<Received> got = subscriber.received();
    // The result subscription on the same port gets nothing from a picture.
    ASSERT_EQ(got.size(), 1) << "only the picture topic";
    const Received& r = got.at(0);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.path, kPicturePath);
    // camera_index and detect_index come from job.camera and job.index, camera_result is 0 because
    // isOK is false, and picture_name is the file name without its directory.
    EXPECT_EQ(r.query, QStringLiteral("camera_index=0&detect_index=1&camera_result=0&picture_name="
                                      "2024-03-15_10.00.00.000.jpg&business_id=") +
                           kBusinessId);
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.headers.value("content-type").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(r.headers.value("content-length").toString(), QString::number(jpeg.size()));
    EXPECT_EQ(r.headers.value("user-agent").toString(), kBusinessId);
    EXPECT_EQ(r.headers.value("device-id").toString(), QStringLiteral("DEV-42"));
}

// Checks that a picture push made from another thread also removes expired subscriptions from the
// file.
TEST_F(PushDeliveryTest, APicturePushFromAnotherThreadDropsExpiredSubscribersFromTheFile)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // Port 9 gets the first subscription, which will expire before the push.
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 9, "detected_picture")}).size(), 1);
    StationClock::advance(NetWorkApi_Server::kSubscriptionLifeMs);
    // At exactly the lifetime the port 9 entry still counts, so the answer holds two keys.
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture")}).size(), 2);
    // One more millisecond and only the new subscription is still live.
    StationClock::advance(1);

    ASSERT_TRUE(programDir.writeFile(QStringLiteral("p.jpg"), QByteArray("jpeg")));
    std::async(std::launch::async, [&] {
        server.send_picture_result({0, 0, false, programDir.filePath(QStringLiteral("p.jpg")), kBusinessId});
    }).get();
    ASSERT_TRUE(subscriber.waitCount(1));
    const QString live = QStringLiteral("127.0.0.1;%1;detected_picture").arg(subscriberPort);
    // Polled, since the file is rewritten off the calling thread.
    EXPECT_TRUE(qntest::waitFor([&] { return storedMap().keys() == QStringList{live}; }));
}

// Checks that empty, missing and directory paths are dropped before any push is queued.
TEST_F(PushDeliveryTest, EmptyOrMissingPicturesAreNotPushed)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture")}).size(), 1);

    ASSERT_TRUE(programDir.writeFile(QStringLiteral("empty.jpg"), QByteArray()));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("ok.jpg"), QByteArray("\xff\xd8 small \xff\xd9", 11)));
    ASSERT_TRUE(QDir().mkpath(programDir.filePath(QStringLiteral("folder.jpg"))));
    for (const char* name : {"empty.jpg", "missing.jpg", "folder.jpg"})
        server.send_picture_result({0, 0, true, programDir.filePath(QString::fromLatin1(name)), kBusinessId});
    // None of the three bad paths left anything queued.
    EXPECT_EQ(server.queuedPushes(), 0);
    // The publisher takes the queue in order: once this one is in, none came before it.
    server.send_picture_result({1, 2, true, programDir.filePath(QStringLiteral("ok.jpg")), kBusinessId});
    ASSERT_TRUE(subscriber.waitCount(1));
    const QList<Received> got = subscriber.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(QUrlQuery(got.at(0).query).queryItemValue("picture_name"), QStringLiteral("ok.jpg"));
    // camera_result is 1 here because isOK was true.
    EXPECT_EQ(QUrlQuery(got.at(0).query).queryItemValue("camera_result"), QStringLiteral("1"));
    EXPECT_EQ(got.at(0).body, QByteArray("\xff\xd8 small \xff\xd9", 11));
}

// Checks that a subscriber that never answers delays only its own queue, while the others get
// every picture in order.
TEST_F(PushDeliveryTest, AHangingSubscriberFillsOnlyItsOwnLane)
{
    // One subscriber holds every request without answering; three others,
    // on another loopback address, answer.
    Subscriber hanging(programDir.path(), QStringLiteral("hang"), {subscriberPort});
    ASSERT_TRUE(hanging.ready());
    QList<quint16> ports;
    QJsonArray list{entry("127.0.0.1", subscriberPort, "detected_picture")};
    // Three distinct free ports that also differ from the hanging subscriber's.
    while (ports.size() < 3) {
        const quint16 p = qntest::freeTcpPort();
        if (p != subscriberPort && !ports.contains(p)) {
            ports << p;
            list.append(entry("127.0.0.2", p, "detected_picture"));
        }
    }
    Subscriber answering(programDir.path(), QStringLiteral("answer"), ports,
                         QStringList{"127.0.0.2", "127.0.0.2", "127.0.0.2"});
    ASSERT_TRUE(answering.ready());

    auto server = std::make_unique<NetWorkApi_Server>(config(), &hub);
    ASSERT_TRUE(server->init());
    // Sets how long a push waits for an answer; the hanging lane moves on only at this deadline.
    server->setPushWait(qntest::scaled(1000));
    ASSERT_EQ(subscribeKeys(list).size(), 4);

    // More pictures than a lane's queue holds, each once the answering ones
    // have the one before: they never wait for the hanging one.
    constexpr int kPictures = NetWorkApi_Server::kMaxQueuedPushes + 5;
    qntest::LogCapture log;
    QElapsedTimer sending;
    sending.start();
    for (int i = 0; i < kPictures; ++i) {
        // Two-digit names like p07 sort in sending order, which the order check below relies on.
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(programDir.writeFile(name, "jpeg " + name.toUtf8()));
        server->send_picture_result({0, 0, true, programDir.filePath(name), kBusinessId});
        // The hanging lane's queue never grows past its cap, whatever is sent.
        EXPECT_LE(server->queuedPushes(QStringLiteral("127.0.0.1"), subscriberPort),
                  NetWorkApi_Server::kMaxQueuedPushes);
        // Waits until all three answering subscribers have this picture before sending the next.
        ASSERT_TRUE(answering.waitCount(3 * (i + 1), 10000)) << i;
    }
    const qint64 sent = sending.elapsed();
    // Far less than a push wait a picture, which waiting behind the hanging
    // one would cost.
    EXPECT_LT(sent, kPictures * qntest::scaled(1000) / 2);
    QMap<int, QStringList> namesByPort;
    for (const Received& r : answering.received())
        namesByPort[r.port] << QUrlQuery(r.query).queryItemValue("picture_name");
    ASSERT_EQ(namesByPort.size(), 3);
    for (const QStringList& names : namesByPort) {
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names.size(), kPictures);
        // Names sorted equal to names received means each answering lane kept the sending order.
        EXPECT_EQ(names, sorted);
    }
    // Only when everything was sent before the hanging lane's first deadline can its state be
    // known exactly.
    if (sent < qntest::scaled(1000)) {
        // All of it within the hanging one's first push wait: it still holds
        // its first, its queue is full and the rest was dropped.
        EXPECT_LE(hanging.received().size(), 1);
        EXPECT_EQ(server->queuedPushes(QStringLiteral("127.0.0.1"), subscriberPort),
                  NetWorkApi_Server::kMaxQueuedPushes);
    }
    // At its deadline the lane goes on with its next, and says what it dropped.
    ASSERT_TRUE(hanging.waitCount(2));
    ASSERT_TRUE(qntest::waitFor([&] { return log.contains(QStringLiteral("dropped")); }));

    // A stop waits for nothing the hanging one holds.
    QElapsedTimer stopping;
    stopping.start();
    // Destroying the server must not wait for the hanging subscriber's open push.
    server.reset();
    EXPECT_LT(stopping.elapsed(), qntest::scaled(5000));
}

// Checks that a subscriber that accepts and never reads holds back neither the other subscriber's
// pushes nor unbounded memory.
TEST_F(PushDeliveryTest, AStalledSubscriberHoldsNoPushWhileTheOtherGetsEveryOne)
{
    // One subscriber accepts and never reads.
    Subscriber stalled(programDir.path(), QStringLiteral("stall"), {subscriberPort});
    ASSERT_TRUE(stalled.ready());
    // The other answers at once: the engine itself, in this process.
    const quint16 livePort = otherPort();
    // The live receiver runs in this process on the engine's own reactor and records each body's
    // size.
    HttpReactor_MG live;
    live.set_limit_onlyurl(false);
    // The handler runs off this thread, so sizes is guarded by the mutex.
    QMutex sizesMutex;
    QList<int> sizes;
    live.map_urlfunc.insert(kPicturePath, [&](const CTask_FormData_Mongoose& request) {
        {
            QMutexLocker lock(&sizesMutex);
            sizes.append(request.tfmdata.body.size());
        }
        CTask_FormData_Mongoose reply;
        reply.inherit(request);
        // The reply inherits the request so the engine can send it back on the same connection.
        live.finishWorkAction(reply);
    });
    ASSERT_TRUE(live.reAction(QHostAddress(QHostAddress::LocalHost), livePort));
    auto liveCount = [&] {
        QMutexLocker lock(&sizesMutex);
        return sizes.size();
    };

    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // A push on loopback now and then takes a few hundred milliseconds
    // here: the wait leaves room for that, or the answering one would lose it.
    server.setPushWait(qntest::scaled(500));
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture"),
                             entry("127.0.0.1", livePort, "detected_picture")})
                  .size(),
              2);

    // 200 KiB, large enough that a stalled peer fills its socket buffers instead of taking the
    // whole picture at once.
    const int kPicture = 200 * 1024;
    QByteArray picture(kPicture, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("p.jpg"), picture));
    const QString path = programDir.filePath(QStringLiteral("p.jpg"));

    constexpr int kCycles = 300;
    int mostInFlight = 0;
    qint64 mostHeld = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        server.send_picture_result({0, 0, true, path, kBusinessId});
        // Each cycle waits for the live one to get its picture, sampling the in-flight count and
        // held bytes as it polls.
        ASSERT_TRUE(qntest::waitFor(
            [&] {
                mostInFlight = std::max(mostInFlight, server.pushesInFlight());
                mostHeld = std::max(mostHeld, server.pushBytesInFlight() + server.queuedPushBytes());
                return liveCount() > cycle;
            },
            10000))
            << "cycle " << cycle;
    }
    // Each lane has one push in flight: what the server holds stays at the
    // stalled lane's full queue and its push in flight, and the answering
    // lane's push and the next cycle's, whatever the stalled peer does.
    EXPECT_LE(mostInFlight, 2);
    // The stalled lane's full queue plus its push in flight, plus the live lane's push and the
    // next cycle's.
    EXPECT_LE(mostHeld, (NetWorkApi_Server::kMaxQueuedPushes + 3) * kPicture);
    // Once the loop ends, every push in flight has to finish within five seconds and release its
    // bytes.
    EXPECT_TRUE(qntest::waitFor([&] { return server.pushesInFlight() == 0; }, 5000));
    EXPECT_EQ(server.pushBytesInFlight(), 0);

    QMutexLocker lock(&sizesMutex);
    EXPECT_EQ(sizes.size(), kCycles);
    // Every body the live receiver got was the full picture size.
    EXPECT_EQ(std::count(sizes.cbegin(), sizes.cend(), kPicture), sizes.size()) << "every picture whole";
}

// Checks that a subscriber with nothing listening neither delays the live one nor loses its
// subscription.
TEST_F(PushDeliveryTest, ADeadSubscriberDoesNotKeepTheLiveOneWaiting)
{
    Subscriber live(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(live.ready());
    const quint16 dead = otherPort();
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", dead, "detected_info"),
                             entry("127.0.0.1", subscriberPort, "detected_info")})
                  .size(),
              2);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server.finish_PeriodRecord();
    // The live one gets its push within five seconds although the dead port is tried as well.
    ASSERT_TRUE(live.waitCount(1, 5000));
    // A failed push keeps the subscription.
    EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 2);
}

// Checks that a minute of pictures reaches the listener in full while another subscriber holds
// each push until its deadline.
TEST_F(PushDeliveryTest, AnUnroutableSubscriberCostsTheListenerNoPicture)
{
    // The unroutable one: a peer that takes the connection and never reads
    // nor answers, as a host gone from the network holds a push until its
    // deadline.
    Subscriber listener(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(listener.ready());
    const quint16 deadPort = otherPort();
    Subscriber unroutable(programDir.path(), QStringLiteral("stall"), {deadPort});
    ASSERT_TRUE(unroutable.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", deadPort, "detected_picture"),
                             entry("127.0.0.1", subscriberPort, "detected_picture")})
                  .size(),
              2);
    // One 20000-byte file per camera, each filled with a different letter.
    for (int camera = 0; camera < 2; ++camera)
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("c%1.jpg").arg(camera), QByteArray(20000, char('a' + camera))));

    // Two cameras, two cycles a second, for a minute, each cycle's pictures
    // given as the image saver gives them, whatever reached the listener.
    constexpr int kCycles = 120;
    int cycles = 0;
    QTimer cycle;
    // Each tick gives both cameras' pictures, as the saver does, and stops the timer after the
    // last cycle.
    QObject::connect(&cycle, &QTimer::timeout, [&] {
        for (int camera = 0; camera < 2; ++camera)
            server.send_picture_result(
                {camera, 0, true, programDir.filePath(QStringLiteral("c%1.jpg").arg(camera)), kBusinessId});
        if (++cycles == kCycles)
            cycle.stop();
    });
    cycle.start(500);
    // 120 cycles every 500 ms take about a minute; 90 seconds leaves a margin.
    ASSERT_TRUE(qntest::waitFor([&] { return cycles == kCycles; }, 90000));
    // The listener must get both pictures of every cycle, none lost behind the stalled lane.
    ASSERT_TRUE(listener.waitCount(2 * kCycles, 15000)) << listener.received().size();
    const QList<Received> got = listener.received();
    EXPECT_EQ(got.size(), 2 * kCycles);
    EXPECT_EQ(std::count_if(got.cbegin(), got.cend(), [](const Received& r) { return r.path == kPicturePath; }),
              2 * kCycles);
    // The unroutable one's lane never held more than its queue.
    EXPECT_LE(server.queuedPushes(QStringLiteral("127.0.0.1"), deadPort), NetWorkApi_Server::kMaxQueuedPushes);
}

// Checks that keys another host invents at a subscriber's address count against that host and
// leave the real key in place.
TEST_F(PushDeliveryTest, KeysInventedByAnotherHostLeaveTheRealSubscriptionInPlace)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QString real = QStringLiteral("127.0.0.1;%1;detected_info").arg(subscriberPort);
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}), QStringList{real});

    // Another host subscribes ten keys it made up, at the real one's address.
    QJsonArray invented;
    // Ports subscriberPort + 1 to + 10 at the real subscriber's address.
    for (int i = 1; i <= 10; ++i)
        invented.append(entry("127.0.0.1", quint16(subscriberPort + i), "detected_info"));
    const RawHttpResponse r = RawHttpClient::exchangeServed(
        port,
        RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json",
                            QJsonDocument(QJsonObject{{"subscriber", invented}}).toJson(QJsonDocument::Compact)),
        15000, "127.0.0.2");
    ASSERT_EQ(r.status, 200) << r.raw.left(300).constData();
    const QJsonArray keys =
        QJsonDocument::fromJson(r.body).object().value("result").toObject().value("subscribe_result").toArray();
    EXPECT_TRUE(keys.contains(real));
    // The real key plus the per-address cap's newest of the invented ones; the rest are refused.
    EXPECT_EQ(keys.size(), 1 + NetWorkApi_Server::kMaxSubscriptionsPerAddress);
    EXPECT_TRUE(storedMap().contains(real));

    // And the real one still gets its push.
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server.finish_PeriodRecord();
    // The result push still reaches the real subscriber after the invented keys arrive.
    ASSERT_TRUE(subscriber.waitCount(1));
    EXPECT_EQ(subscriber.received().at(0).path, kInfoPath);
}

}  // namespace
