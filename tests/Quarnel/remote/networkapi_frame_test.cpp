// Every route of the station's API server behind its frame: refused without
// hub and while the API is switched off, before the route does anything; the
// bearer token and, for the routes that change the station, JSON POSTs only,
// one at a time, addressed to the station by name; keep-alive clients are
// never turned away as a repeat of the same URL, nor a PLC's poll by other
// hosts that take every place.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtNetwork/QHostInfo>

#include "fakes.h"
#include "fakewindow.h"
#include "globals.h"
#include "networkapi_server.h"
#include "rawhttpclient.h"
#include "systemactions.h"
#include "testsupport.h"
#include "waitfor.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {

const char* const kRoutes[] = {
    "/v18/http/get_product_infos",   "/v18/http/production_count_bytime",
    "/v18/http/get_last_detectinfo", "/v18/http/get_detected_picture",
    "/v18/http/get_records",         "/v18/http/get_project_list",
    "/v18/http/set_clear_curcount",  "/v18/http/set_localclock",
    "/v18/http/change_project",      "/v18/http/subscriber_baseinfo",
};

// A body every route would act on if it got past the frame.
const QByteArray kActingBody =
    "{\"starttime\":\"2024-05-01 00:00:00\",\"finishtime\":\"2024-05-02 00:00:00\","
    "\"camera_index\":0,\"detect_index\":0,\"detect_result\":true,\"picture_name\":\"x.jpg\","
    "\"datetime_start\":\"2024-05-01 00:00:00\",\"datetime_end\":\"2024-05-02 00:00:00\","
    "\"datetime\":\"2024-05-01 08:00:00\",\"project_name\":\"Line_A\","
    "\"subscriber\":[{\"subscriber_ip\":\"127.0.0.1\",\"subscriber_port\":9,"
    "\"subscriber_topic\":\"detected_info\"}]}";

QByteArray forbidden(const char* text)
{
    const QByteArray body(text);
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The routes that change the station, and what each answers once a request
// got past the frame with kActingBody (the project named does not exist).
struct ChangeRoute
{
    const char* path;
    int servedStatus;
};
const ChangeRoute kChangeRoutes[] = {
    {"/v18/http/set_clear_curcount", 200},
    {"/v18/http/set_localclock", 200},
    {"/v18/http/change_project", 403},
    {"/v18/http/subscriber_baseinfo", 200},
};

// One request as a client or a web page would send it.
QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& contentType,
                   const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: qntest\r\n";
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    if (!body.isEmpty())
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + extraHeaders + "\r\n" + body;
}

template <class Done>
bool spinUntil(Done done, int timeoutMs = 60000)
{
    return qntest::waitFor(done, timeoutMs);
}

struct Exchange
{
    RawHttpResponse response;
    bool closed = false;
};

Exchange exchangeServed(quint16 port, const QByteArray& request)
{
    auto pending = std::async(std::launch::async, [port, request] {
        Exchange e;
        RawHttpClient client;
        if (client.connectTo(port) && client.send(request) && client.readResponse(&e.response))
            e.closed = client.waitClosed(5000);
        return e;
    });
    spinUntil([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    return pending.get();
}

class ApiFrameTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        SystemActions::install(&actions);
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
        for (int i = 0; i < kMaxCameras; ++i)
            gAllNum[i] = 7;
    }
    void TearDown() override
    {
        SystemActions::install(nullptr);
        for (int i = 0; i < kMaxCameras; ++i)
            gAllNum[i] = 0;
    }
    HttpBusiness_MG_Config config() const
    {
        return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                      HttpBusiness_MG::defaultCacheFolder()};
    }

    // The hub's workspace, for the server's subscriber file.
    void prepareHub()
    {
        hub.setWorkspace(programDir.path() + QStringLiteral("/"));
    }

    quint16 port = 0;
    qntest::FakeSystemActions actions;
    qntest::FakeNetworkHub hub;
    qntest::FakeMainWindow window;
};

// The engine that serves without a hub, as init does with one.
class UnhubbedServer : public NetWorkApi_Server
{
public:
    using NetWorkApi_Server::NetWorkApi_Server;
    bool startWithoutHub() { return start(); }
};

// Adds a station route that goes on working after its answer, as a project
// change does (swap, sync, record, flush after the 200).
class LingeringServer : public NetWorkApi_Server
{
    Q_OBJECT

public:
    using NetWorkApi_Server::NetWorkApi_Server;

public slots:
    void httpapi__test_linger(const CTask_FormData_Mongoose& formdata)
    {
        CTask_FormData_Mongoose reply = callback_inherit(formdata);
        reply.tfmdata.json = QJsonObject{{"ok", true}};
        reactor->finishWorkAction(reply);
        QThread::msleep(3);
    }
    void WITH_REGISTER_httpapi__test_linger()
    {
        registerRoute(QStringLiteral("/v18/http/test_linger"), &LingeringServer::httpapi__test_linger,
                      kStationRoute);
    }
};

}  // namespace

TEST_F(ApiFrameTest, EveryRouteIsRefusedWithoutHubOrWithTheApiOff)
{
    prepareHub();
    struct Setting
    {
        const char* name;
        bool withHub;
        const char* text;
    };
    const Setting settings[] = {
        {"no hub", false, "应用程序出错"},
        {"API off", true, "未启用API服务"},
    };
    for (const Setting& s : settings) {
        hub.setApiEnabled(false);
        UnhubbedServer server(config(), s.withHub ? &hub : nullptr);
        ASSERT_TRUE(server.startWithoutHub()) << s.name;
        for (const char* route : kRoutes) {
            const Exchange e = exchangeServed(
                port, RawHttpClient::post(route, "application/json", kActingBody));
            EXPECT_EQ(e.response.raw, forbidden(s.text)) << s.name << " " << route;
            EXPECT_TRUE(e.closed) << s.name << " " << route;
        }
        server.reactor->stopEngine();
    }
    // Nothing acted: no clock, sync or reboot, counters kept, no flush.
    EXPECT_TRUE(actions.actions().isEmpty()) << actions.actions().join(", ").toStdString();
    EXPECT_EQ(int(gAllNum[0]), 7);
    EXPECT_TRUE(window.calls().filter(QStringLiteral("clearCounts")).isEmpty());
    EXPECT_TRUE(window.calls().filter(QStringLiteral("FLushAll")).isEmpty());
}

TEST_F(ApiFrameTest, KeepAliveClientIsNeverTurnedAwayAsARepeat)
{
    prepareHub();
    LingeringServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_TRUE(server.reactor->get_limit_onlyurl());

    struct Case
    {
        const char* name;
        QByteArray request;
        int requests;
    };
    const Case cases[] = {
        // A station route with the hop to this thread, answered without acting.
        {"clock route", RawHttpClient::post("/v18/http/set_localclock", "application/json", "{}"),
         10000},
        // The next request arrives while the handler still works.
        {"route working on", RawHttpClient::get("/v18/http/test_linger"), 300},
    };
    for (const Case& c : cases) {
        auto client = std::async(std::launch::async, [this, c] {
            QMap<int, int> statuses;
            RawHttpClient http;
            if (!http.connectTo(port))
                return statuses;
            for (int i = 0; i < c.requests; ++i) {
                RawHttpResponse r;
                if (!http.send(c.request) || !http.readResponse(&r)) {
                    ++statuses[0];
                    break;
                }
                ++statuses[r.status];
                if (r.status != 200)
                    break;
            }
            return statuses;
        });
        ASSERT_TRUE(spinUntil(
            [&] { return client.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
            300000))
            << c.name;
        const QMap<int, int> statuses = client.get();
        EXPECT_EQ(statuses.value(503), 0) << c.name;
        EXPECT_EQ(statuses.value(200), c.requests) << c.name;
    }
    EXPECT_TRUE(actions.actions().isEmpty());
}

TEST_F(ApiFrameTest, TokenMethodAndContentTypeDecideWhoGetsThrough)
{
    prepareHub();
    const QByteArray token = "s3cret-Token-0123";
    struct TokenCase
    {
        const char* name;
        QByteArray serverToken;   // empty: none set
        QByteArray authorization;  // the header line, empty: none sent
        bool passes;
    };
    const TokenCase tokens[] = {
        {"no token set", "", "", true},
        {"no token set, one sent", "", "Authorization: Bearer whatever\r\n", true},
        {"right token", token, "Authorization: Bearer s3cret-Token-0123\r\n", true},
        {"scheme in lower case", token, "Authorization: bearer s3cret-Token-0123\r\n", true},
        {"missing", token, "", false},
        {"wrong", token, "Authorization: Bearer s3cret-Token-0124\r\n", false},
        {"a prefix of it", token, "Authorization: Bearer s3cret-Token\r\n", false},
        {"longer", token, "Authorization: Bearer s3cret-Token-01234\r\n", false},
        {"without scheme", token, "Authorization: s3cret-Token-0123\r\n", false},
        {"basic", token, "Authorization: Basic czNjcmV0LVRva2VuLTAxMjM=\r\n", false},
    };
    struct Row
    {
        const char* name;
        QByteArray method;
        QByteArray contentType;
        QByteArray extra;
        int changeStatus;  // 0: the route is reached
        bool foreignOrigin;  // refused with 403 unless a token vouches for it
    };
    const QByteArray preflight =
        "Origin: http://intranet.example\r\nAccess-Control-Request-Method: POST\r\n"
        "Access-Control-Request-Headers: content-type\r\n";
    const Row rows[] = {
        {"GET", "GET", "", "", 405, false},
        {"GET with JSON", "GET", "application/json", "", 405, false},
        {"preflight of a web page", "OPTIONS", "", preflight, 405, true},
        {"PUT with JSON", "PUT", "application/json", "", 405, false},
        {"lower-case post", "post", "application/json", "", 405, false},
        {"POST without type", "POST", "", "", 415, false},
        {"POST form", "POST", "application/x-www-form-urlencoded", "", 415, false},
        {"POST multipart", "POST", "multipart/form-data; boundary=x", "", 415, false},
        {"POST text", "POST", "text/plain", "", 415, false},
        {"POST JSON-like text", "POST", "application/jsonp", "", 415, false},
        {"POST JSON in another charset", "POST", "application/json; charset=iso-8859-1", "", 415, false},
        {"POST JSON with charset", "POST", "application/json; charset=utf-8", "", 0, false},
        {"POST JSON, header name in lower case", "POST", "", "content-type: application/json;charset=UTF-8\r\n", 0,
         false},
        {"POST JSON", "POST", "application/json", "", 0, false},
        {"POST JSON from a page of this origin", "POST", "application/json", "Origin: http://127.0.0.1\r\n", 0,
         false},
        {"POST JSON from a page of another origin", "POST", "application/json",
         "Origin: http://intranet.example\r\n", 0, true},
    };
    const QByteArray readPaths[] = {"/v18/http/get_product_infos", "/v18/http/get_project_list"};
    const QByteArray body = QByteArray(kActingBody).replace("\"project_name\"", "\"change_project\"");
    const QByteArray projectBody = QByteArray(body).replace("Line_A", "nothing");

    int subscriberPort = 1000;
    for (const TokenCase& t : tokens) {
        NetWorkApi_Server server(config(), &hub);
        server.bearer_token = t.serverToken;
        ASSERT_TRUE(server.init()) << t.name;
        for (const Row& row : rows) {
            for (const ChangeRoute& route : kChangeRoutes) {
                const QString trace = QStringLiteral("%1 / %2 / %3").arg(t.name, row.name, route.path);
                SCOPED_TRACE(trace.toStdString());
                for (int i = 0; i < kMaxCameras; ++i)
                    gAllNum[i] = 7;
                actions.reset();
                const int clearsBefore = window.calls().count(QStringLiteral("clearCounts"));
                ++subscriberPort;
                const QByteArray path(route.path);
                QByteArray payload = path.endsWith("change_project") ? projectBody : body;
                payload.replace("\"subscriber_port\":9", "\"subscriber_port\":" + QByteArray::number(subscriberPort));

                const RawHttpResponse r = RawHttpClient::exchangeServed(
                    port, request(row.method, path, row.contentType, payload, t.authorization + row.extra));
                const bool foreign = row.foreignOrigin && t.serverToken.isEmpty();
                const int expected = !t.passes                          ? 401
                                     : foreign                          ? 403
                                     : row.changeStatus                 ? row.changeStatus
                                                                        : route.servedStatus;
                EXPECT_EQ(r.status, expected);
                EXPECT_TRUE(r.header("Access-Control-Allow-Origin").isNull());
                EXPECT_TRUE(r.header("Access-Control-Allow-Methods").isNull());
                if (expected == 401) {
                    EXPECT_EQ(r.header("WWW-Authenticate"), QByteArray("Bearer"));
                }
                if (expected == 405) {
                    EXPECT_EQ(r.header("Allow"), QByteArray("POST"));
                }
                // A request served does what it asks (the project named does
                // not exist); a refusal changes nothing.
                const bool acted = t.passes && !foreign && !row.changeStatus && route.servedStatus == 200;
                const bool clears = acted && path.endsWith("set_clear_curcount");
                EXPECT_EQ(int(gAllNum[0]), clears ? 0 : 7);
                EXPECT_EQ(window.calls().count(QStringLiteral("clearCounts")), clearsBefore + (clears ? 1 : 0));
                EXPECT_EQ(actions.actions(), acted && path.endsWith("set_localclock")
                                                 ? QStringList{QStringLiteral("setClock 2024-05-01 08:00:00")}
                                                 : QStringList());
                bool subscribed = false;
                for (const Skt_Session& s : server.getSubscriber_FromTopic(QStringLiteral("detected_info")))
                    subscribed = subscribed || s.port == subscriberPort;
                EXPECT_EQ(subscribed, acted && path.endsWith("subscriber_baseinfo"));
            }
        }
        // Reads keep working with any method, as before, for whoever has the token.
        for (const QByteArray& path : readPaths) {
            for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST"), QByteArray("OPTIONS")}) {
                SCOPED_TRACE((QString::fromLatin1(t.name) + " / " + method + " " + path).toStdString());
                const RawHttpResponse r = RawHttpClient::exchangeServed(
                    port, request(method, path, "", "", t.authorization + preflight));
                EXPECT_EQ(r.status, t.passes ? 200 : 401);
                if (t.passes) {
                    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), QByteArray("*"));
                }
            }
        }
        server.reactor->stopEngine();
    }
}

TEST_F(ApiFrameTest, PageOfAnotherNameCannotChangeTheStationWithoutAToken)
{
    prepareHub();
    hub.setDevicename(QStringLiteral("press7"));
    const QByteArray p = QByteArray::number(port);
    const QByteArray hostName = QHostInfo::localHostName().toUtf8();
    const QByteArray token = "Zq7x91Kp3mW8vT2a";
    struct Case
    {
        const char* name;
        QByteArray host;    // empty: no Host line
        QByteArray origin;  // empty: no Origin line
        bool withToken;     // the server has a token and the client sends it
        int status;
    };
    const Case cases[] = {
        {"a rebound name, its own origin", "evil.example:" + p, "http://evil.example:" + p, false, 403},
        {"a rebound name", "evil.example:" + p, "", false, 403},
        {"the station's address, no origin", "127.0.0.1:" + p, "", false, 200},
        {"the station's address, its own origin", "127.0.0.1:" + p, "http://127.0.0.1:" + p, false, 200},
        {"localhost", "localhost:" + p, "http://localhost:" + p, false, 200},
        {"the host name", hostName + ":" + p, "", false, 200},
        {"the device name", "PRESS7:" + p, "", false, 200},
        {"the station's address, another origin", "127.0.0.1:" + p, "http://evil.example:" + p, false, 403},
        {"an opaque origin", "127.0.0.1:" + p, "null", false, 403},
        {"another machine's address", "192.0.2.7:" + p, "", false, 403},
        {"a rebound name with the token", "evil.example:" + p, "http://evil.example:" + p, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorkApi_Server server(config(), &hub);
        server.bearer_token = c.withToken ? token : QByteArray();
        ASSERT_TRUE(server.init());
        for (int i = 0; i < kMaxCameras; ++i)
            gAllNum[i] = 7;
        const int clearsBefore = window.calls().count(QStringLiteral("clearCounts"));
        // The lines that name the client's page and the station.
        QByteArray naming;
        if (!c.host.isEmpty())
            naming += "Host: " + c.host + "\r\n";
        if (!c.origin.isEmpty())
            naming += "Origin: " + c.origin + "\r\n";
        if (c.withToken)
            naming += "Authorization: Bearer " + token + "\r\n";
        const RawHttpResponse r = RawHttpClient::exchangeServed(
            port, "POST /v18/http/set_clear_curcount HTTP/1.1\r\n" + naming +
                      "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        EXPECT_EQ(r.status, c.status);
        const bool changed = c.status == 200;
        EXPECT_EQ(int(gAllNum[0]), changed ? 0 : 7);
        EXPECT_EQ(window.calls().count(QStringLiteral("clearCounts")), clearsBefore + (changed ? 1 : 0));
        // Reads are answered whatever name the client used.
        EXPECT_EQ(RawHttpClient::exchangeServed(port, "GET /v18/http/get_product_infos HTTP/1.1\r\n" + naming + "\r\n")
                      .status,
                  200);
        server.reactor->stopEngine();
    }
}

TEST_F(ApiFrameTest, PlcPollIsServedWhileOtherHostsFillEveryPlace)
{
    static const QByteArray kYearOfRecords =
        RawHttpClient::post("/v18/http/get_records", "application/json",
                            R"({"datetime_start":"2023-01-01 00:00:00","datetime_end":"2023-12-31 23:59:59"})");
    prepareHub();
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2048) {
        files.rlim_cur = std::min<rlim_t>(2048, files.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    const char* const hosts[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                 "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
    struct Case
    {
        const char* name;
        QByteArray request;  // sent by each of them, the connection left open
    };
    const Case cases[] = {
        {"bodies that stopped after their first byte",
         "POST /v18/http/get_records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: 40\r\n\r\n{"},
        // Each refusal keeps its place while its client may still be sending;
        // here longer than the 2 s the station allows, as a client repeating
        // them about 130 times a second keeps every place taken.
        {"refusals left open", RawHttpClient::get("/nope")},
        // Every place holds a read waiting for its answer: the busiest
        // address gives one up, answered 503.
        {"pipelined searches of a year without records",
         QByteArray(kYearOfRecords) + kYearOfRecords + kYearOfRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetWorkApi_Server server(config(), &hub);
        HttpLimits_MG limits = server.reactor->get_connection_limits();
        limits.drainMs = 600000;
        server.reactor->set_connection_limits(limits);
        ASSERT_TRUE(server.init());
        std::vector<std::unique_ptr<RawHttpClient>> others;
        for (int i = 0; i < limits.maxConnections; ++i) {
            others.push_back(std::make_unique<RawHttpClient>());
            others.back()->setSourceAddress(hosts[i % 8]);
            ASSERT_TRUE(others.back()->connectTo(port)) << i;
            ASSERT_TRUE(others.back()->send(c.request)) << i;
        }
        ASSERT_TRUE(spinUntil([&] { return server.reactor->connectionCount() == limits.maxConnections; }, 10000));
        QThread::msleep(100);
        // The PLC comes while this thread serves none of their requests.
        const quint64 madeRoom = server.reactor->limitClosures().overCap;
        RawHttpClient plc;
        ASSERT_TRUE(plc.connectTo(port));
        for (int i = 0; i < 5000 && server.reactor->limitClosures().overCap == madeRoom; ++i)
            QThread::msleep(1);
        auto answered = std::async(std::launch::async, [&plc] {
            RawHttpResponse r;
            if (plc.send(RawHttpClient::get("/v18/http/get_product_infos")))
                plc.readResponse(&r, 5000);
            return r;
        });
        spinUntil([&] { return answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        const RawHttpResponse poll = answered.get();
        EXPECT_EQ(poll.status, 200);
        EXPECT_TRUE(QJsonDocument::fromJson(poll.body).object().value("result").toObject().contains("camera_count"));
        server.reactor->stopEngine();
    }
}

TEST_F(ApiFrameTest, OneHostsLargeBodiesLeaveRoomForAnothersChange)
{
    prepareHub();
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const HttpLimits_MG limits = server.reactor->get_connection_limits();
    auto head = [](qint64 length) {
        return "POST /v18/http/get_records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               QByteArray::number(length) + "\r\n\r\n";
    };
    // 127.0.0.2 announces three bodies of 20 MB - 1 and sends none of them.
    std::vector<std::unique_ptr<RawHttpClient>> large;
    auto announce = [&](qint64 length) {
        large.push_back(std::make_unique<RawHttpClient>());
        large.back()->setSourceAddress("127.0.0.2");
        return large.back()->connectTo(port) && large.back()->send(head(length));
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(announce(20971519)) << i;
    ASSERT_TRUE(spinUntil([&] { return server.reactor->receivedBytesHeld() >= 2 * 20971519; }, 10000));
    QThread::msleep(200);  // the third is taken in, or told to come back
    // And one sized to what the budget has left (its own head counted),
    // within the largest body.
    const qint64 held = server.reactor->receivedBytesHeld();
    qint64 rest = std::min<qint64>(limits.receiveBudget - held, 20971519);
    for (int i = 0; i < 3; ++i)
        rest = std::min<qint64>(limits.receiveBudget - held - head(rest).size(), 20971519);
    ASSERT_TRUE(announce(rest));
    QThread::msleep(200);

    // 127.0.0.1 clears the counters.
    const RawHttpResponse clear = RawHttpClient::exchangeServed(
        port, RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}"));
    EXPECT_EQ(clear.status, 200);
    EXPECT_EQ(int(gAllNum[0]), 0);
    // 127.0.0.2 holds two of them; the other two are told to come back.
    for (int i = 2; i < 4; ++i) {
        RawHttpResponse r;
        ASSERT_TRUE(large[std::size_t(i)]->readResponse(&r, 2000)) << i;
        EXPECT_EQ(r.status, 503) << i;
        EXPECT_EQ(r.header("Retry-After"), QByteArray("5")) << i;
    }
    EXPECT_LE(server.reactor->receivedBytesHeld(), limits.receiveMostPerAddress + 64 * 1024);
    server.reactor->stopEngine();
}

TEST_F(ApiFrameTest, SecondChangeInFlightIsRefusedAndTheFirstServed)
{
    prepareHub();
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QByteArray clear = RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}");
    // This thread serves no events yet: the first clear waits for it, marked
    // from its admission, so the second is in flight beside it.
    auto first = std::async(std::launch::async, [&] { return RawHttpClient::exchange(port, clear); });
    auto marked = [&] {
        QMutexLocker lock(&server.reactor->mutex_queue);
        return server.reactor->list_workingurl.contains(QStringLiteral("/v18/http/set_clear_curcount"));
    };
    for (int i = 0; i < 5000 && !marked(); ++i)
        QThread::msleep(1);
    auto second = std::async(std::launch::async, [&] { return RawHttpClient::exchange(port, clear); });
    const bool refusedAtOnce = second.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(refusedAtOnce);
    ASSERT_TRUE(spinUntil([&] {
        return first.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready &&
               second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    const RawHttpResponse a = first.get();
    const RawHttpResponse b = second.get();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 503);
    EXPECT_EQ(b.body, QByteArray("The previous same url task has not been completed."));
    EXPECT_EQ(int(gAllNum[0]), 0);
    EXPECT_EQ(window.calls().count(QStringLiteral("clearCounts")), 1);
    // Once answered, the next one is served.
    EXPECT_EQ(RawHttpClient::exchangeServed(port, clear).status, 200);
}

TEST_F(ApiFrameTest, ManyKeepAliveReadersAreAllServed)
{
    prepareHub();
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    constexpr int kClients = 64;
    constexpr int kRequests = 40;
    const QByteArray read = RawHttpClient::get("/v18/http/get_product_infos");
    std::vector<std::future<QMap<int, int>>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::async(std::launch::async, [this, read] {
            QMap<int, int> statuses;
            RawHttpClient http;
            if (!http.connectTo(port))
                return QMap<int, int>{{-1, 1}};
            for (int i = 0; i < kRequests; ++i) {
                RawHttpResponse r;
                if (!http.send(read) || !http.readResponse(&r, 60000)) {
                    ++statuses[0];
                    break;
                }
                ++statuses[r.status];
            }
            return statuses;
        }));
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](std::future<QMap<int, int>>& f) {
                return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            });
        },
        300000));
    QMap<int, int> all;
    for (auto& f : clients) {
        const QMap<int, int> statuses = f.get();
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            all[it.key()] += it.value();
    }
    EXPECT_EQ(all, (QMap<int, int>{{200, kClients * kRequests}}));
}

#include "networkapi_frame_test.moc"
