// Subscriptions and the result and picture pushes of the API server, against
// python3 subscribers on loopback that record what reaches them.
#include <algorithm>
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
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "globals.h"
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

const qint64 kNow = 1700000000000;
const QString kBusinessId = QStringLiteral("V18_press7_18bcfe56800");
const QString kInfoPath = QStringLiteral("/v18/http/post_detected_info");
const QString kPicturePath = QStringLiteral("/v18/http/post_detected_picture");

QJsonObject entry(const QJsonValue& ip, const QJsonValue& port, const QString& topic)
{
    return QJsonObject{{"subscriber_ip", ip}, {"subscriber_port", port}, {"subscriber_topic", topic}};
}

class PushTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        previousDeviceId = gDeviceID;
        gDeviceID = QStringLiteral("DEV-42");
        StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(kNow));
        hub.setWorkspace(programDir.filePath(QStringLiteral("cnt_net/workspace")) + QLatin1Char('/'));
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        StationClock::clearOverride();
        gDeviceID = previousDeviceId;
    }

    HttpBusiness_MG_Config config() const
    {
        return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                      HttpBusiness_MG::defaultCacheFolder()};
    }

    // The subscription route's answer: the JSON of the reply envelope's result.
    QJsonObject subscribe(const QJsonObject& body) const
    {
        return subscribeRaw(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    QJsonObject subscribeRaw(const QByteArray& body) const
    {
        const RawHttpResponse r = RawHttpClient::exchangeServed(
            port, RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json", body), 30000);
        EXPECT_EQ(r.status, 200);
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(envelope.value("code").toInt(-1), 0) << r.body.constData();
        return envelope.value("result").toObject();
    }
    QStringList subscribeKeys(const QJsonArray& list) const
    {
        QStringList keys;
        for (const QJsonValue& v : subscribe(QJsonObject{{"subscriber", list}}).value("subscribe_result").toArray())
            keys << v.toString();
        return keys;
    }
    QVariantMap storedMap() const
    {
        QSettings ini(hub.workspace() + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
        return ini.value(QStringLiteral("subscriber_groups")).toMap();
    }

    QString previousDeviceId;
    quint16 port = 0;
    qntest::FakeNetworkHub hub;
};

TEST_F(PushTest, SubscriptionAcceptsPushTopicsAndAnswersEveryKeyInOrder)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());

    struct Case
    {
        const char* what;
        QJsonValue element;
        const char* key;  // null: skipped
    };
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
    for (const Case& c : cases) {
        list.append(c.element);
        if (c.key)
            expected << QString::fromLatin1(c.key);
    }
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(subscribeKeys(list), expected);
    const QVariantMap stored = storedMap();
    EXPECT_EQ(stored.keys(), expected);
    for (const QVariant& v : stored)
        EXPECT_EQ(v.toLongLong(), kNow);

    // Stored by substring, matched exactly.
    const QList<Skt_Session> info = server.getSubscriber_FromTopic(QStringLiteral("detected_info"));
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.at(0).ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(info.at(0).port, 8080);
    const QList<Skt_Session> pictures = server.getSubscriber_FromTopic(QStringLiteral("detected_picture"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures.at(0).port, 65535);
}

TEST_F(PushTest, HostileBodiesLeaveTheListAsItWas)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QStringList one{QStringLiteral("127.0.0.1;8080;detected_info")};
    ASSERT_EQ(subscribeKeys(QJsonArray{entry("127.0.0.1", 8080, "detected_info")}), one);

    struct Case
    {
        const char* what;
        QByteArray body;
    };
    const Case cases[] = {
        {"object instead of list", R"({"subscriber":{"subscriber_ip":"10.0.0.1","subscriber_port":1,"subscriber_topic":"detected_info"}})"},
        {"text instead of list", R"({"subscriber":"10.0.0.1;1;detected_info"})"},
        {"null", R"({"subscriber":null})"},
        {"list of scalars", R"({"subscriber":[1,"a",null,true,[]]})"},
        {"empty list", R"({"subscriber":[]})"},
    };
    for (const Case& c : cases) {
        const QJsonArray keys = subscribeRaw(c.body).value("subscribe_result").toArray();
        EXPECT_EQ(keys, QJsonArray{one.at(0)}) << c.what;
    }
    EXPECT_EQ(storedMap().keys(), one);

    // Without "subscriber" the client gets an answer all the same.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray(R"({"subscribers":[]})"), QByteArray("not json")})
        EXPECT_EQ(subscribeRaw(body), (QJsonObject{{"errorstring", QStringLiteral("参数错误")}})) << body.constData();
    EXPECT_EQ(storedMap().keys(), one);
}

TEST(SubscriptionCaps, TheOldestGoBeyondTheCapsPerAddressAndInAll)
{
    constexpr int kAll = NetWorkApi_Server::kMaxSubscriptions;
    constexpr int kPerAddress = NetWorkApi_Server::kMaxSubscriptionsPerAddress;
    static_assert(kAll <= NetWorkApi_Server::kMaxQueuedPushes, "one push to all must fit the queue");
    auto key = [](int address, int port) {
        return QStringLiteral("127.0.%1.1;%2;detected_info").arg(address).arg(port);
    };
    struct Case
    {
        const char* what;
        QVariantMap before;
        QStringList fresh;
        QStringList kept;
    };
    QVariantMap full;  // kAll addresses, one each, older by address
    for (int a = 0; a < kAll; ++a)
        full.insert(key(a, 1), kNow - 1000 + a);
    QVariantMap sameTime;
    for (int a = 0; a < kAll; ++a)
        sameTime.insert(key(a, 1), kNow);
    QStringList fullKeys = full.keys();
    const Case cases[] = {
        {"room left", {{key(0, 1), kNow - 5}}, {key(1, 1)}, {key(0, 1), key(1, 1)}},
        {"a new one drops the oldest", full, {key(99, 1)},
         QStringList(fullKeys.mid(1)) << key(99, 1)},
        {"renewing keeps all", full, {key(0, 1)}, fullKeys},
        {"a new one beats older ones of the same time", sameTime, {key(99, 1)},
         [&] {
             QStringList k = sameTime.keys();
             k.removeFirst();  // ties go in key order
             return k << key(99, 1);
         }()},
        {"per address, the oldest of that address",
         {{key(1, 1), kNow - 9}, {key(1, 2), kNow - 8}, {key(1, 3), kNow - 7}, {key(1, 4), kNow - 6},
          {key(2, 1), kNow - 10}},
         {key(1, 5)},
         {key(1, 2), key(1, 3), key(1, 4), key(1, 5), key(2, 1)}},
        {"nothing fresh: a stored list beyond the caps",
         [&] {
             QVariantMap m = full;
             for (int p = 2; p <= 6; ++p)
                 m.insert(key(7, p), kNow + p);
             return m;
         }(),
         {},
         [&] {
             QStringList k;
             for (int a = 3; a < kAll; ++a)
                 if (a != 7)
                     k << key(a, 1);
             for (int p = 3; p <= 6; ++p)
                 k << key(7, p);
             return k;
         }()},
    };
    for (const Case& c : cases) {
        QVariantMap map = c.before;
        NetWorkApi_Server::keepNewestSubscriptions(&map, c.fresh, kNow);
        QStringList kept = c.kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(map.keys(), kept) << c.what;
        for (const QString& k : c.fresh)
            EXPECT_EQ(map.value(k).toLongLong(), kNow) << c.what;
    }
}

TEST(SubscriptionCaps, OnlyTheNewestElementsOfAListAreTaken)
{
    auto element = [](int address, int port) {
        return QJsonValue(entry(QStringLiteral("127.0.%1.1").arg(address), port, "detected_info"));
    };
    auto key = [](int address, int port) {
        return QStringLiteral("127.0.%1.1;%2;detected_info").arg(address).arg(port);
    };
    // Address 0 repeats more often than it may; skipped and repeated elements count for nothing.
    QJsonArray list;
    for (int a = 0; a < 50; ++a)
        list.append(element(a, 1));
    for (int p = 1; p <= 6; ++p)
        list.append(element(0, p));
    list.append(entry("not-an-ip", 1, "detected_info"));
    list.append(element(0, 6));
    list.append(element(49, 1));
    const QStringList keys = NetWorkApi_Server::newestSubscriptions(QJsonObject{{"subscriber", list}});
    // Ten in all; of address 0 its newest four.
    QStringList expected;
    for (int a = 44; a < 49; ++a)
        expected << key(a, 1);
    expected << key(0, 3) << key(0, 4) << key(0, 5) << key(0, 6) << key(49, 1);
    EXPECT_EQ(keys, expected);
}

TEST_F(PushTest, AStoredListBeyondTheCapsIsCutAtInit)
{
    {
        QSettings ini(hub.workspace() + QStringLiteral("subscriber.ini"), QSettings::IniFormat);
        QVariantMap many;
        for (int i = 0; i < 5000; ++i)
            many.insert(QStringLiteral("127.1.%1.%2;8080;detected_info").arg(i / 256).arg(i % 256), kNow - 5000 + i);
        ini.setValue(QStringLiteral("subscriber_groups"), many);
    }
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QVariantMap stored = storedMap();
    ASSERT_EQ(stored.size(), NetWorkApi_Server::kMaxSubscriptions);
    for (const QVariant& v : stored)
        EXPECT_GE(v.toLongLong(), kNow - NetWorkApi_Server::kMaxSubscriptions) << "the newest stay";
}

TEST_F(PushTest, SubscriptionsLiveAnHourFromTheirLastRenewalByTheStationClock)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QString a = QStringLiteral("127.0.0.1;8080;detected_info");
    const QString b = QStringLiteral("127.0.0.1;8081;detected_picture");
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}), QStringList{a});

    StationClock::advance(1800000);
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info"),
                             entry("127.0.0.1", 8081, "detected_picture")}),
              (QStringList{a, b}));
    EXPECT_EQ(storedMap().value(a).toLongLong(), kNow + 1800000);

    // An hour after the renewal it is still live ...
    StationClock::advance(3600000);
    EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 1);
    EXPECT_EQ(storedMap().keys(), (QStringList{a, b}));

    // ... one millisecond later it is gone from the lookup, the answer and the file.
    StationClock::advance(1);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    EXPECT_TRUE(storedMap().isEmpty());
    EXPECT_TRUE(subscribeKeys({}).isEmpty());
}

TEST_F(PushTest, ExpiredEntriesStayWhileTheApiIsOff)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}).size(), 1);
    StationClock::advance(NetWorkApi_Server::kSubscriptionLifeMs + 1);

    hub.setApiEnabled(false);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    EXPECT_EQ(storedMap().size(), 1);
    hub.setApiEnabled(true);
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    EXPECT_TRUE(storedMap().isEmpty());
}

TEST_F(PushTest, SubscriptionsSurviveARestartAndANewServer)
{
    const QString a = QStringLiteral("127.0.0.1;8080;detected_info");
    {
        NetWorkApi_Server server(config(), &hub);
        ASSERT_TRUE(server.init());
        ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 8080, "detected_info")}), QStringList{a});
        ASSERT_TRUE(server.init());
        EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 1);
        EXPECT_EQ(subscribeKeys({}), QStringList{a});
    }
    NetWorkApi_Server again(config(), &hub);
    EXPECT_TRUE(again.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty())
        << "nothing is read before init";
    ASSERT_TRUE(again.init());
    const QList<Skt_Session> live = again.getSubscriber_FromTopic(QStringLiteral("detected_info"));
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.at(0).port, 8080);
}

class PushDeliveryTest : public PushTest
{
protected:
    void SetUp() override
    {
        PushTest::SetUp();
        subscriberPort = qntest::freeTcpPort();
        ASSERT_NE(subscriberPort, 0);
    }
    quint16 subscriberPort = 0;
};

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
    auto flood = std::async(std::launch::async, [&] {
        return RawHttpClient::exchange(
            port, RawHttpClient::post("/v18/http/subscriber_baseinfo", "application/json", body), 30000);
    });
    // The subscription is handled on this thread, which runs the station's
    // screens: a probe timer sees how long it is held.
    QElapsedTimer sinceProbe;
    sinceProbe.start();
    qint64 longestHold = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestHold = std::max(longestHold, sinceProbe.restart());
    });
    probe.start(10);
    ASSERT_TRUE(qntest::waitFor(
        [&] { return flood.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    probe.stop();
    EXPECT_LT(longestHold, 500);
    QElapsedTimer asking;
    asking.start();
    EXPECT_EQ(RawHttpClient::exchangeServed(
                  port, RawHttpClient::post("/v18/http/get_product_infos", "application/json", "{}"))
                  .status,
              200);
    EXPECT_LT(asking.elapsed(), 1000);
    const RawHttpResponse r = flood.get();
    ASSERT_EQ(r.status, 200);
    const QJsonArray answer =
        QJsonDocument::fromJson(r.body).object().value("result").toObject().value("subscribe_result").toArray();
    EXPECT_EQ(answer.size(), NetWorkApi_Server::kMaxSubscriptions);
    EXPECT_TRUE(answer.contains(QStringLiteral("127.2.134.159;40000;detected_info"))) << "the newest";
    EXPECT_EQ(storedMap().size(), NetWorkApi_Server::kMaxSubscriptions);

    // A real subscriber coming later is kept and pushed.
    StationClock::advance(1000);
    const QString real = QStringLiteral("127.0.0.1;%1;detected_info").arg(subscriberPort);
    EXPECT_TRUE(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}).contains(real));
    EXPECT_EQ(storedMap().size(), NetWorkApi_Server::kMaxSubscriptions);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(1));
    EXPECT_EQ(subscriber.received().at(0).path, kInfoPath);
}

TEST_F(PushDeliveryTest, ThreeCyclesWithinTheDelayGiveOneResultPushOfTheNewest)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info"),
                             entry("127.0.0.1", subscriberPort, "detected_info_all")})
                  .size(),
              2);

    const QJsonObject older{{"detect_result", false}, {"pictures", QJsonArray()}};
    hub.setLastDetect(older, QStringLiteral("V18_press7_18bcfe567ff"));
    QElapsedTimer sinceClose;
    sinceClose.start();
    const qint64 closedAt = QDateTime::currentMSecsSinceEpoch();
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
    EXPECT_EQ(r.body, QJsonDocument(newest).toJson(QJsonDocument::Compact));
    EXPECT_EQ(r.headers.value("user-agent").toString(), kBusinessId);
    EXPECT_EQ(r.headers.value("device-id").toString(), QStringLiteral("DEV-42"));
    EXPECT_EQ(r.headers.value("content-type").toString(), QStringLiteral("application/json"));
    EXPECT_EQ(r.headers.value("content-length").toString(), QString::number(r.body.size()));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(r.receivedMs - closedAt, 90);
    EXPECT_GE(sinceClose.elapsed(), 95);

    // The next cycle after the push gets its own push.
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(2));
}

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
    while (subscriber.received().isEmpty() && closing.elapsed() < 3000) {
        server.finish_PeriodRecord();
        qntest::waitFor([] { return false; }, 30);
    }
    EXPECT_FALSE(subscriber.received().isEmpty());
}

TEST_F(PushDeliveryTest, NoResultPushWithoutRecordOrWithTheApiOff)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_info")}).size(), 1);

    server.finish_PeriodRecord();  // no record yet
    qntest::waitFor([] { return false; }, 400);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    hub.setApiEnabled(false);
    server.finish_PeriodRecord();
    qntest::waitFor([] { return false; }, 400);
    EXPECT_TRUE(subscriber.received().isEmpty());

    // The switch turned off after the close stops the push as well.
    hub.setApiEnabled(true);
    server.finish_PeriodRecord();
    hub.setApiEnabled(false);
    qntest::waitFor([] { return false; }, 400);
    EXPECT_TRUE(subscriber.received().isEmpty());

    hub.setApiEnabled(true);
    server.finish_PeriodRecord();
    ASSERT_TRUE(subscriber.waitCount(1));
    EXPECT_EQ(subscriber.received().at(0).body, QByteArray(R"({"pictures":[]})"));
}

TEST_F(PushDeliveryTest, NoHubNoPush)
{
    NetWorkApi_Server server(config(), nullptr);
    EXPECT_FALSE(server.init());
    server.finish_PeriodRecord();
    server.send_detected_info();
    EXPECT_TRUE(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).isEmpty());
    EXPECT_EQ(server.queuedPushes(), 0);
}

// The hub's part: every picture the image saver writes goes to the server.
class PicturePushingHub : public qntest::FakeNetworkHub
{
public:
    NetWorkApi_Server* server = nullptr;
    void add_PeriodRecord_Picture(int camera, int detect, bool isOK, const QString& path) override
    {
        FakeNetworkHub::add_PeriodRecord_Picture(camera, detect, isOK, path);
        server->send_picture_result(
            NetWorkApi_Server::sRequestPictureInfo{camera, detect, isOK, path, kBusinessId});
    }
};

TEST_F(PushDeliveryTest, PictureFromTheImageSaverReachesItsSubscriberByteForByte)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    PicturePushingHub pushingHub;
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
    ASSERT_TRUE(QDir().mkpath(job.dir));
    worker.enqueue(job);
    // Written and reported on a thread of its own, as the station's saver does.
    std::async(std::launch::async, [&worker] { worker.processQueue(); }).get();

    const QString written = job.dir + QLatin1Char('/') + job.name + ".jpg";
    ASSERT_EQ(pushingHub.pictures().size(), 1);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    ASSERT_FALSE(jpeg.isEmpty());

    ASSERT_TRUE(subscriber.waitCount(1));
    qntest::waitFor([] { return false; }, 300);
    const QList<Received> got = subscriber.received();
    ASSERT_EQ(got.size(), 1) << "only the picture topic";
    const Received& r = got.at(0);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.path, kPicturePath);
    EXPECT_EQ(r.query, QStringLiteral("camera_index=0&detect_index=1&camera_result=0&picture_name="
                                      "2024-03-15_10.00.00.000.jpg&business_id=") +
                           kBusinessId);
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.headers.value("content-type").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(r.headers.value("content-length").toString(), QString::number(jpeg.size()));
    EXPECT_EQ(r.headers.value("user-agent").toString(), kBusinessId);
    EXPECT_EQ(r.headers.value("device-id").toString(), QStringLiteral("DEV-42"));
}

TEST_F(PushDeliveryTest, APicturePushFromAnotherThreadDropsExpiredSubscribersFromTheFile)
{
    Subscriber subscriber(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", 9, "detected_picture")}).size(), 1);
    StationClock::advance(NetWorkApi_Server::kSubscriptionLifeMs);
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture")}).size(), 2);
    StationClock::advance(1);

    ASSERT_TRUE(programDir.writeFile(QStringLiteral("p.jpg"), QByteArray("jpeg")));
    std::async(std::launch::async, [&] {
        server.send_picture_result({0, 0, false, programDir.filePath(QStringLiteral("p.jpg")), kBusinessId});
    }).get();
    ASSERT_TRUE(subscriber.waitCount(1));
    const QString live = QStringLiteral("127.0.0.1;%1;detected_picture").arg(subscriberPort);
    EXPECT_TRUE(qntest::waitFor([&] { return storedMap().keys() == QStringList{live}; }));
}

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
    EXPECT_EQ(server.queuedPushes(), 0);
    // The publisher takes the queue in order: once this one is in, none came before it.
    server.send_picture_result({1, 2, true, programDir.filePath(QStringLiteral("ok.jpg")), kBusinessId});
    ASSERT_TRUE(subscriber.waitCount(1));
    const QList<Received> got = subscriber.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(QUrlQuery(got.at(0).query).queryItemValue("picture_name"), QStringLiteral("ok.jpg"));
    EXPECT_EQ(QUrlQuery(got.at(0).query).queryItemValue("camera_result"), QStringLiteral("1"));
    EXPECT_EQ(got.at(0).body, QByteArray("\xff\xd8 small \xff\xd9", 11));
}

TEST_F(PushDeliveryTest, ATenthWaitingPushIsTheLastThatFitsBehindAHangingSubscriber)
{
    // One subscriber holds every request without answering; nine others, on
    // three loopback addresses within the per-address cap, answer.
    Subscriber hanging(programDir.path(), QStringLiteral("hang"), {subscriberPort});
    ASSERT_TRUE(hanging.ready());
    QList<quint16> ports;
    QStringList hosts;
    QMap<quint16, QString> keyOfPort;
    QJsonArray list{entry("127.0.0.1", subscriberPort, "detected_info")};
    while (ports.size() < 9) {
        const quint16 p = qntest::freeTcpPort();
        if (p != subscriberPort && !ports.contains(p)) {
            const QString host = QStringLiteral("127.0.0.%1").arg(2 + ports.size() / 3);
            ports << p;
            hosts << host;
            keyOfPort.insert(p, QStringLiteral("%1;%2;detected_picture").arg(host).arg(p));
            list.append(entry(host, p, "detected_picture"));
        }
    }
    Subscriber answering(programDir.path(), QStringLiteral("answer"), ports, hosts);
    ASSERT_TRUE(answering.ready());

    auto server = std::make_unique<NetWorkApi_Server>(config(), &hub);
    ASSERT_TRUE(server->init());
    ASSERT_EQ(subscribeKeys(list).size(), NetWorkApi_Server::kMaxSubscriptions);

    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server->finish_PeriodRecord();
    ASSERT_TRUE(hanging.waitCount(1));
    // The publisher now waits up to about 1.2 s for an answer that never
    // comes. Two pictures: nine pushes and then one more fit.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("p.jpg"), QByteArray("jpeg")));
    server->send_picture_result({0, 0, true, programDir.filePath(QStringLiteral("p.jpg")), kBusinessId});
    server->send_picture_result({0, 0, true, programDir.filePath(QStringLiteral("p.jpg")), kBusinessId});
    EXPECT_EQ(server->queuedPushes(), NetWorkApi_Server::kMaxQueuedPushes);

    // The ten queued go out once the wait ends, in key order; the others never do.
    ASSERT_TRUE(answering.waitCount(10));
    qntest::waitFor([] { return false; }, 1500);
    QStringList keyOrder = keyOfPort.values();
    std::sort(keyOrder.begin(), keyOrder.end());
    QStringList reached;
    for (const Received& r : answering.received())
        reached << keyOfPort.value(quint16(r.port));
    EXPECT_EQ(reached, QStringList(keyOrder) << keyOrder.first());
    EXPECT_EQ(server->queuedPushes(), 0);

    // A stop waits for the push in progress only. The result push waits
    // until the pictures are out, or a full queue would drop it.
    server->send_picture_result({0, 0, true, programDir.filePath(QStringLiteral("p.jpg")), kBusinessId});
    ASSERT_TRUE(answering.waitCount(19));
    ASSERT_TRUE(qntest::waitFor([&] { return server->queuedPushes() == 0; }));
    server->finish_PeriodRecord();
    ASSERT_TRUE(hanging.waitCount(2));
    QElapsedTimer stopping;
    stopping.start();
    server.reset();
    EXPECT_LT(stopping.elapsed(), 5000);
}

TEST_F(PushDeliveryTest, AStalledSubscriberHoldsNoPushWhileTheOtherGetsEveryOne)
{
    // One subscriber accepts and never reads.
    Subscriber stalled(programDir.path(), QStringLiteral("stall"), {subscriberPort});
    ASSERT_TRUE(stalled.ready());
    // The other answers at once: the engine itself, in this process.
    quint16 livePort = qntest::freeTcpPort();
    while (livePort == subscriberPort)
        livePort = qntest::freeTcpPort();
    HttpReactor_MG live;
    live.set_limit_onlyurl(false);
    QMutex sizesMutex;
    QList<int> sizes;
    live.map_urlfunc.insert(kPicturePath, [&](const CTask_FormData_Mongoose& request) {
        {
            QMutexLocker lock(&sizesMutex);
            sizes.append(request.tfmdata.body.size());
        }
        CTask_FormData_Mongoose reply;
        reply.inherit(request);
        live.finishWorkAction(reply);
    });
    ASSERT_TRUE(live.reAction(QHostAddress(QHostAddress::LocalHost), livePort));
    auto liveCount = [&] {
        QMutexLocker lock(&sizesMutex);
        return sizes.size();
    };

    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // 300 waits of 1.2 s would take six minutes; the rule is the same. A
    // push on loopback now and then takes a few hundred milliseconds here:
    // the wait leaves room for that, or the answering one would lose it.
    server.setPushWait(qntest::scaled(500));
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", subscriberPort, "detected_picture"),
                             entry("127.0.0.1", livePort, "detected_picture")})
                  .size(),
              2);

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
        ASSERT_TRUE(qntest::waitFor(
            [&] {
                mostInFlight = std::max(mostInFlight, server.pushesInFlight());
                mostHeld = std::max(mostHeld, server.pushBytesInFlight() + server.queuedPushBytes());
                return liveCount() > cycle;
            },
            10000))
            << "cycle " << cycle;
    }
    // Each push ends before the next one starts: what the server holds stays
    // at one push in flight, its cycle's other one and the next cycle's two
    // (the next cycle starts once the answering one has the picture, before
    // its push has ended), whatever the stalled peer does.
    EXPECT_LE(mostInFlight, 1);
    EXPECT_LE(mostHeld, 4 * kPicture);
    EXPECT_TRUE(qntest::waitFor([&] { return server.pushesInFlight() == 0; }, 5000));
    EXPECT_EQ(server.pushBytesInFlight(), 0);

    QMutexLocker lock(&sizesMutex);
    EXPECT_EQ(sizes.size(), kCycles);
    EXPECT_EQ(std::count(sizes.cbegin(), sizes.cend(), kPicture), sizes.size()) << "every picture whole";
}

TEST_F(PushDeliveryTest, ADeadSubscriberDoesNotKeepTheLiveOneWaiting)
{
    Subscriber live(programDir.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(live.ready());
    quint16 dead = qntest::freeTcpPort();
    while (dead == subscriberPort)
        dead = qntest::freeTcpPort();
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_EQ(subscribeKeys({entry("127.0.0.1", dead, "detected_info"),
                             entry("127.0.0.1", subscriberPort, "detected_info")})
                  .size(),
              2);
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, kBusinessId);
    server.finish_PeriodRecord();
    ASSERT_TRUE(live.waitCount(1, 5000));
    // A failed push keeps the subscription.
    EXPECT_EQ(server.getSubscriber_FromTopic(QStringLiteral("detected_info")).size(), 2);
}

}  // namespace
