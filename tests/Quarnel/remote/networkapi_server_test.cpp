// The API server's request frame with routes of the test's own: the hop to
// the server's thread, the hub and API-switch refusals, the reply envelope,
// start and settings.
#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include "globals.h"
#include "networkapi_server.h"
#include "rawhttpclient.h"
#include "stationsettings.h"
#include "testsupport.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {

class TestApiServer : public NetWorkApi_Server
{
    Q_OBJECT

public:
    using NetWorkApi_Server::NetWorkApi_Server;
    ~TestApiServer() override { reactor->stopEngine(); }

    std::atomic<QThread*> stationThread{nullptr};
    std::atomic<QThread*> projectThread{nullptr};
    std::atomic<bool> guardHeld{false};
    std::atomic<int> stationCalls{0};
    // Run once inside the station handler, on the server's thread.
    std::function<void()> duringStation;

public slots:
    void httpapi__test_station(const CTask_FormData_Mongoose& formdata)
    {
        stationThread = QThread::currentThread();
        {
            QMutexLocker lock(&reactor->mutex_queue);
            guardHeld = reactor->list_workingurl.contains(formdata.tfmdata.uri);
        }
        if (duringStation) {
            // Once: a nested request of the same route must not run it again.
            const std::function<void()> during = std::move(duringStation);
            duringStation = nullptr;
            during();
        }
        ++stationCalls;
        CTask_FormData_Mongoose reply = callback_inherit(formdata);
        reply.addAccessControl();
        reply.tfmdata.json = QJsonObject{{"ok", true}};
        reactor->finishWorkAction(reply);
    }
    void WITH_REGISTER_httpapi__test_station()
    {
        registerRoute(QStringLiteral("/v18/http/test_station"), &TestApiServer::httpapi__test_station,
                      kStationRoute);
    }

    // A route that changes the station, with the same body as the station route.
    void httpapi__test_change(const CTask_FormData_Mongoose& formdata) { httpapi__test_station(formdata); }
    void WITH_REGISTER_httpapi__test_change()
    {
        registerRoute(QStringLiteral("/v18/http/test_change"), &TestApiServer::httpapi__test_change,
                      kStationChange);
    }

    void httpapi__test_project(const CTask_FormData_Mongoose& formdata)
    {
        projectThread = QThread::currentThread();
        CTask_FormData_Mongoose reply = callback_inherit(formdata);
        reply.tfmdata.json = QJsonObject{{"projects", 2}};
        reactor->finishWorkAction(reply);
    }
    void WITH_REGISTER_httpapi__test_project()
    {
        registerRoute(QStringLiteral("/v18/http/test_project"), &TestApiServer::httpapi__test_project,
                      kProjectRoute);
    }
};

template <class Done>
bool spinUntil(Done done, int timeoutMs = 10000)
{
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (!done()) {
        if (QDateTime::currentMSecsSinceEpoch() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// One exchange on another thread, served while this thread runs its event loop.
RawHttpResponse exchangeServed(quint16 port, const QByteArray& request, bool* closed = nullptr)
{
    auto pending = std::async(std::launch::async, [port, request] {
        RawHttpClient client;
        RawHttpResponse r;
        if (client.connectTo(port) && client.send(request))
            client.readResponse(&r);
        return std::make_pair(r, client.waitClosed(r.status == 200 ? 200 : 5000));
    });
    spinUntil([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    const auto result = pending.get();
    if (closed)
        *closed = result.second;
    return result.first;
}

QByteArray forbidden(const char* text)
{
    const QByteArray body(text);
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class ApiServerTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        previousDeviceId = gDeviceID;
        gDeviceID = QStringLiteral("DEV-42");
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { gDeviceID = previousDeviceId; }

    HttpBusiness_MG_Config config() const
    {
        return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                      HttpBusiness_MG::defaultCacheFolder()};
    }

    QString previousDeviceId;
    quint16 port = 0;
    qntest::FakeNetworkHub hub;
};

}  // namespace

TEST_F(ApiServerTest, StationRouteContinuesOnTheServersThreadWithTheEnvelope)
{
    TestApiServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    const RawHttpResponse r = exchangeServed(port, RawHttpClient::get("/v18/http/test_station"));
    const QByteArray body = "{\"code\":0,\"msg\":\"OK\",\"result\":{\"ok\":true}}";
    EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: *\r\n"
                     "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
                     "Device-ID: DEV-42\r\nUser-Agent: qntest\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(server.stationThread.load(), QThread::currentThread());
    EXPECT_FALSE(server.guardHeld) << "a read holds no working mark";

    // A change is marked while it works.
    const RawHttpResponse change =
        exchangeServed(port, RawHttpClient::post("/v18/http/test_change", "application/json", "{}"));
    EXPECT_EQ(change.status, 200);
    EXPECT_TRUE(server.guardHeld);
}

TEST_F(ApiServerTest, ProjectRouteAnswersOnTheWorkerThread)
{
    TestApiServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    // No event loop runs here: the answer cannot come from this thread.
    const RawHttpResponse r = RawHttpClient::exchange(port, RawHttpClient::get("/v18/http/test_project"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Device-ID"), QByteArray("DEV-42"));
    EXPECT_EQ(r.body, QByteArray("{\"code\":0,\"msg\":\"OK\",\"result\":{\"projects\":2}}"));
    ASSERT_NE(server.projectThread.load(), nullptr);
    EXPECT_NE(server.projectThread.load(), QThread::currentThread());
}

TEST_F(ApiServerTest, WorkersAreFreeWhileTheServersThreadIsBusy)
{
    TestApiServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    std::atomic<int> taken{0};
    QObject::connect(server.reactor.data(), &HttpReactor_MG::sigRecvMessage, server.reactor.data(),
                     [&taken](CTask_FormData_Mongoose) { ++taken; }, Qt::DirectConnection);

    constexpr int kRequests = 2 * HttpReactor_MG::kWorkers;
    std::vector<std::future<RawHttpResponse>> pending;
    for (int i = 0; i < kRequests; ++i)
        pending.push_back(std::async(std::launch::async, [this] {
            return RawHttpClient::exchange(port, RawHttpClient::get("/v18/http/test_station"));
        }));
    // This thread serves no events meanwhile; still every request leaves the queue.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 10000;
    while ((taken < kRequests || server.reactor->queuedCount() > 0) &&
           QDateTime::currentMSecsSinceEpoch() < deadline)
        QThread::msleep(5);
    EXPECT_EQ(taken.load(), kRequests);
    EXPECT_EQ(server.reactor->queuedCount(), 0);
    EXPECT_EQ(server.stationCalls.load(), 0);

    ASSERT_TRUE(spinUntil([&] { return server.stationCalls == kRequests; }));
    for (auto& f : pending)
        EXPECT_EQ(f.get().status, 200);
}

TEST_F(ApiServerTest, FrameRefusesWithoutHubOrWhileTheApiIsOff)
{
    struct Case
    {
        const char* name;
        bool hub;
        bool apiOn;
        const char* path;
        QByteArray expected;  // empty: served
    };
    const Case cases[] = {
        {"station route, no hub", false, true, "/v18/http/test_station", forbidden("应用程序出错")},
        {"project route, no hub", false, true, "/v18/http/test_project", forbidden("应用程序出错")},
        {"station route, API off", true, false, "/v18/http/test_station", forbidden("未启用API服务")},
        {"project route, API off", true, false, "/v18/http/test_project", forbidden("未启用API服务")},
        {"station route, API on", true, true, "/v18/http/test_station", QByteArray()},
        {"project route, API on", true, true, "/v18/http/test_project", QByteArray()},
    };
    for (const Case& c : cases) {
        hub.setApiEnabled(c.apiOn);
        TestApiServer server(config(), c.hub ? &hub : nullptr);
        // init() refuses without a hub; the frame is checked all the same.
        ASSERT_TRUE(server.start()) << c.name;
        bool closed = false;
        const RawHttpResponse r = exchangeServed(port, RawHttpClient::get(c.path), &closed);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(r.status, 200) << c.name;
            EXPECT_FALSE(closed) << c.name;
        } else {
            EXPECT_EQ(r.raw, c.expected) << c.name;
            EXPECT_TRUE(closed) << c.name;
            EXPECT_EQ(server.stationCalls.load(), 0) << c.name;
            EXPECT_EQ(server.projectThread.load(), nullptr) << c.name;
        }
    }
}

TEST_F(ApiServerTest, SameChangeIsRefusedWhileItsHandlerWorks)
{
    TestApiServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QByteArray change = RawHttpClient::post("/v18/http/test_change", "application/json", "{}");
    RawHttpResponse inner;
    RawHttpResponse read;
    server.duringStation = [&] {
        inner = std::async(std::launch::async, [&] { return RawHttpClient::exchange(port, change); }).get();
        // Another route is not held up by it.
        read = std::async(std::launch::async, [this] {
                   return RawHttpClient::exchange(port, RawHttpClient::get("/v18/http/test_project"));
               }).get();
    };
    EXPECT_EQ(exchangeServed(port, change).status, 200);
    const QByteArray text = "The previous same url task has not been completed.";
    EXPECT_EQ(inner.raw, "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html; charset=UTF-8\r\n"
                         "Content-Length: " + QByteArray::number(text.size()) + "\r\n\r\n" + text);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(server.stationCalls.load(), 1);
}

TEST_F(ApiServerTest, InitWithoutHubOnlyLogs)
{
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && sink)
                sink->append(text);
        });
    TestApiServer server(config(), nullptr);
    EXPECT_FALSE(server.init());
    qInstallMessageHandler(previous);
    sink = nullptr;
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("init")));
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("QVX_NETMN *context is Null")));
    RawHttpClient client;
    EXPECT_FALSE(client.connectTo(port, 300));
}

TEST_F(ApiServerTest, InitAgainKeepsOneHandlerPerPathAndServes)
{
    TestApiServer server(config(), &hub);
    ASSERT_TRUE(server.init());
    ASSERT_TRUE(server.init());
    // Every path once: the ten API routes and this server's three; the
    // engine base's pattern route "/demo" is none of the station's.
    QStringList paths = {QStringLiteral("/v18/http/change_project"),
                         QStringLiteral("/v18/http/get_detected_picture"),
                         QStringLiteral("/v18/http/get_last_detectinfo"),
                         QStringLiteral("/v18/http/get_product_infos"),
                         QStringLiteral("/v18/http/get_project_list"),
                         QStringLiteral("/v18/http/get_records"),
                         QStringLiteral("/v18/http/production_count_bytime"),
                         QStringLiteral("/v18/http/set_clear_curcount"),
                         QStringLiteral("/v18/http/set_localclock"),
                         QStringLiteral("/v18/http/subscriber_baseinfo"),
                         QStringLiteral("/v18/http/test_change"),
                         QStringLiteral("/v18/http/test_project"),
                         QStringLiteral("/v18/http/test_station")};
    EXPECT_EQ(server.reactor->map_urlfunc.keys(), paths);
    EXPECT_EQ(exchangeServed(port, RawHttpClient::get("/v18/http/test_station")).status, 200);
    // "/demo" is not found on the station's port, like any unknown path.
    const RawHttpResponse demo = exchangeServed(port, RawHttpClient::get("/demo"));
    EXPECT_EQ(demo.status, 404);
    EXPECT_EQ(demo.raw, exchangeServed(port, RawHttpClient::get("/v18/http/nope")).raw);
}

TEST_F(ApiServerTest, ConfigurationComesFromTheStationSettings)
{
    // A desk run keeps the API to itself; the station listens on all addresses.
    const HttpBusiness_MG_Config defaults = NetWorkApi_Server::configFromSettings(StationSettings());
    EXPECT_EQ(defaults.address, QHostAddress(QHostAddress::LocalHost));
    {
        StationSettings station(programDir.filePath(QStringLiteral("station-mode.ini")));
        ASSERT_TRUE(station.setValue(QString::fromLatin1(StationSettings::kMode), QStringLiteral("station")));
        EXPECT_EQ(NetWorkApi_Server::configFromSettings(station).address, QHostAddress(QHostAddress::Any));
    }
    EXPECT_EQ(defaults.port, 10100);
    EXPECT_EQ(defaults.max_recvdatas, 50);
    EXPECT_TRUE(defaults.config_flag);
    EXPECT_EQ(QDir::cleanPath(defaults.cachefile_path),
              programDir.filePath(QStringLiteral("cnt_net/workspace/httpcache")));

    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpAddress),
                                  QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpPort), port));
    const HttpBusiness_MG_Config stored = NetWorkApi_Server::configFromSettings(settings);
    EXPECT_EQ(stored.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(stored.port, port);

    TestApiServer server(stored, &hub);
    ASSERT_TRUE(server.init());
    EXPECT_EQ(exchangeServed(port, RawHttpClient::get("/v18/http/test_station")).status, 200);
    EXPECT_TRUE(QFileInfo(programDir.filePath(QStringLiteral("cnt_net/workspace/httpcache"))).isDir());
}

#include "networkapi_server_test.moc"
