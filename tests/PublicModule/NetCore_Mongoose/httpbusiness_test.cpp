// Route registration, the demo route, the working-URL guard and the cache
// folder of a business object.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include "httpbusiness_mg.h"
#include "mgtestutil.h"
#include "testsupport.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {

// Tests HttpBusiness_MG, which owns a reactor, fills its route table when started and answers a
// built-in "/demo" route. PlantServer derives from it: start() runs each WITH_REGISTER_ slot that
// takes no argument, once per start, and that slot inserts into reactor->map_urlfunc a lambda that
// calls back into the object, so the engine has to stop before the object goes. The other cases
// read the reactor's limits, cache path and config fields right after construction. They also
// drive CLimit_List_WorkingUrl guards against reactor->list_workingurl, which is read under
// reactor->mutex_queue.
class PlantServer : public HttpBusiness_MG
{
    Q_OBJECT

public:
    using HttpBusiness_MG::HttpBusiness_MG;
    // Stops the engine while the derived part still exists: the registered lambda holds this and
    // calls plant_state, so no worker may reach it once PlantServer is being destroyed.
    ~PlantServer() override { reactor->stopEngine(); }
    int registered = 0;
    int withArgument = 0;

public slots:
    // Route handler: the reply inherits from the request, which is what finishWorkAction needs to
    // send it back for that request, and the json becomes the envelope's result,
    // {"code":0,"msg":"OK","result":{"state":3}} as checked below.
    void plant_state(const CTask_FormData_Mongoose& formdata)
    {
        CTask_FormData_Mongoose reply;
        reply.inherit(formdata);
        reply.tfmdata.json = QJsonObject{{"state", 3}};
        reactor->finishWorkAction(reply);
    }
    // Found by its prefix and called on each start, so the counter shows how many starts ran it.
    void WITH_REGISTER_plant_state()
    {
        ++registered;
        // insert replaces an entry with the same path, so a second start still leaves one handler
        // for "/v1/plant/state".
        reactor->map_urlfunc.insert(QStringLiteral("/v1/plant/state"),
                                    [this](const CTask_FormData_Mongoose& r) { plant_state(r); });
    }
    // Takes an argument, so it is no registrar.
    void WITH_REGISTER_not_a_route(int) { ++withArgument; }
};

HttpBusiness_MG_Config localConfig(quint16 port, const QString& cache)
{
    return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true, cache};
}

class HttpBusinessTest : public qntest::ProgramDirTest
{
protected:
    // The folder the built-in configuration also uses under the program folder, so every business
    // object in these tests shares one cache path.
    QString cache() const { return programDir.filePath(QStringLiteral("cnt_net/workspace/httpcache")); }
};

}  // namespace

// start() must add the base class's "/demo" beside the derived route and run only the registrar
// that takes no argument.
TEST_F(HttpBusinessTest, DerivedRoutesComeWithTheDemoRoute)
{
    const quint16 port = qntest::freeTcpPort();
    PlantServer server(localConfig(port, cache()));
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.reactor->map_urlfunc.keys(),
              QStringList({QStringLiteral("/demo"), QStringLiteral("/v1/plant/state")}));
    EXPECT_EQ(server.registered, 1);
    EXPECT_EQ(server.withArgument, 0);

    const RawHttpResponse r = RawHttpClient::exchange(port, RawHttpClient::get("/v1/plant/state"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("{\"code\":0,\"msg\":\"OK\",\"result\":{\"state\":3}}"));

    // A restart registers again, keeps one handler per path and serves on.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.registered, 2);
    EXPECT_EQ(server.reactor->map_urlfunc.size(), 2);
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/v1/plant/state")).status, 200);
}

TEST_F(HttpBusinessTest, DemoAnswers400OnTheObjectsThreadAndCloses)
{
    const quint16 port = qntest::freeTcpPort();
    HttpBusiness_MG server(localConfig(port, cache()));
    ASSERT_TRUE(server.start());
    // The client runs on another thread because the demo answer is made on this object's thread
    // and needs this thread's event loop turning; a blocking exchange here would wait for an
    // answer that cannot be made.
    auto pending = std::async(std::launch::async, [port] {
        RawHttpClient client;
        RawHttpResponse r;
        if (client.connectTo(port) && client.send(RawHttpClient::get("/demo?x=1")))
            client.readResponse(&r);
        const bool closed = client.waitClosed();
        return std::make_pair(r, closed);
    });
    // The answer needs this thread's event loop: the handler hops here.
    ASSERT_TRUE(mgtest::spinFor(pending));
    const auto result = pending.get();
    // Content-Length counts this text's UTF-8 bytes, which QByteArray::size gives, not its
    // characters.
    const QByteArray text = "json参数错误smon_daemon_main_runstate";
    EXPECT_EQ(result.first.raw, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                "Content-Length: " + QByteArray::number(text.size()) + "\r\n\r\n" + text);
    // The demo reply ends its connection after the 400.
    EXPECT_TRUE(result.second);
}

// Each row builds a new object; only the port decides the same-URL limit, while the flag is only
// stored in config_flag.
TEST_F(HttpBusinessTest, PortZeroSwitchesTheSameUrlLimitOff)
{
    struct Case
    {
        const char* name;
        quint16 port;
        bool flag;
        bool limit;
    };
    const Case cases[] = {
        {"port 0", 0, true, false},
        {"port 0, flag off", 0, false, false},
        {"a port", 10418, true, true},
        {"a port, flag off", 10418, false, true},
    };
    for (const Case& c : cases) {
        // No start(): the constructor alone applies the config to the reactor.
        HttpBusiness_MG server(HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), c.port,
                                                      7, c.flag, cache()});
        EXPECT_EQ(server.reactor->get_limit_onlyurl(), c.limit) << c.name;
        EXPECT_EQ(server.reactor->get_limit_max_recvdatas(), 7) << c.name;
        EXPECT_EQ(server.config_flag, c.flag) << c.name;
    }
}

TEST_F(HttpBusinessTest, BuiltInConfigurationUsesTheProgramFolder)
{
    // A stale file inside the cache folder and a marker in its parent show that construction
    // empties the folder and nothing above it.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/httpcache/old"), "x"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/marker"), "keep"));
    // Default constructor: the built-in port, any address, a queue limit of 50 and the cache under
    // the program folder.
    HttpBusiness_MG server;
    EXPECT_EQ(server.port, HttpBusiness_MG::kBuiltInPort);
    EXPECT_EQ(server.address, QHostAddress(QHostAddress::Any));
    EXPECT_EQ(server.max_recvdatas, 50);
    EXPECT_EQ(server.reactor->get_cachefile_path(), cache());
    EXPECT_FALSE(QFileInfo::exists(cache() + QStringLiteral("/old")));
    EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net/workspace/marker")), QByteArray("keep"));
}

// Guards for one URL share a single entry, and the first guard to end removes it for all of them.
TEST_F(HttpBusinessTest, WorkingUrlGuardListsEachUrlOnce)
{
    HttpReactor_MG reactor;
    auto listed = [&reactor] {
        // list_workingurl belongs to mutex_queue, so the copy is taken under that lock.
        QMutexLocker lock(&reactor.mutex_queue);
        return reactor.list_workingurl;
    };
    {
        CLimit_List_WorkingUrl first(&reactor, QStringLiteral("/a"));
        auto second = std::make_unique<CLimit_List_WorkingUrl>(&reactor, QStringLiteral("/a"));
        CLimit_List_WorkingUrl other(&reactor, QStringLiteral("/b"));
        EXPECT_EQ(listed(), QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
        // The first guard to end takes the URL off although the other still works.
        second.reset();
        EXPECT_EQ(listed(), QStringList({QStringLiteral("/b")}));
    }
    // first and other ended at the closing brace; first found "/a" already gone and the list ends
    // up empty.
    EXPECT_TRUE(listed().isEmpty());
}

// The answer ends the mark before it goes out; the guard that made the mark
// then leaves alone the mark of the request that came after.
TEST_F(HttpBusinessTest, AnswerEndsTheWorkingMarkAndTheGuardKeepsALaterOne)
{
    HttpReactor_MG reactor;
    auto listed = [&reactor] {
        QMutexLocker lock(&reactor.mutex_queue);
        return reactor.list_workingurl;
    };
    // A record for "/a": both ways of answering it end the mark of the URL this record names.
    CTask_FormData_Mongoose request;
    request.tfmdata.uri = QStringLiteral("/a");
    struct Case
    {
        const char* name;
        std::function<void()> answer;
    };
    // The normal reply and finishWorkAction_ParamError with status 400 must behave alike here.
    const Case cases[] = {
        {"reply", [&] { reactor.finishWorkAction(request); }},
        {"error page", [&] { reactor.finishWorkAction_ParamError(request, 400, QStringLiteral("x")); }},
    };
    for (const Case& c : cases) {
        // Held by unique_ptr so it can end inside the loop, after a newer guard for "/a" has been
        // made.
        auto first = std::make_unique<CLimit_List_WorkingUrl>(&reactor, QStringLiteral("/a"));
        CLimit_List_WorkingUrl other(&reactor, QStringLiteral("/b"));
        c.answer();
        EXPECT_EQ(listed(), QStringList({QStringLiteral("/b")})) << c.name;
        {
            // A new guard for the same URL, made after the answer removed the mark, appends "/a"
            // again behind "/b".
            CLimit_List_WorkingUrl next(&reactor, QStringLiteral("/a"));
            // The older guard ends now; it must leave the newer guard's mark in place.
            first.reset();
            EXPECT_EQ(listed(), QStringList({QStringLiteral("/b"), QStringLiteral("/a")})) << c.name;
        }
        // next has ended, so its mark is gone; other stays until this pass of the loop ends.
        EXPECT_EQ(listed(), QStringList({QStringLiteral("/b")})) << c.name;
    }
}

#include "httpbusiness_test.moc"
