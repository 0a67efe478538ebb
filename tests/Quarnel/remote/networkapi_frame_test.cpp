// Every route of the station's API server behind its frame: refused without
// hub and while the API is switched off, before the route does anything; and
// a keep-alive client that sends its next request as soon as it holds the
// answer is never turned away as a repeat of the same URL.
#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include "fakes.h"
#include "fakewindow.h"
#include "globals.h"
#include "networkapi_server.h"
#include "rawhttpclient.h"
#include "waitfor.h"
#include "systemactions.h"
#include "testsupport.h"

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
    EXPECT_TRUE(window.calls().filter(QStringLiteral("CountWrite")).isEmpty());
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

#include "networkapi_frame_test.moc"
