// The API as common clients call it: Python's urllib (which spells the name
// "Content-type"), requests' json=, curl --json and a browser page's fetch
// passed on with lower-case names and "application/json;charset=UTF-8". Each
// route that changes the station, and the record search, must do what it was
// asked, not merely answer 200.
#include <functional>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include "fakes.h"
#include "fakewindow.h"
#include "globals.h"
#include "networkapi_server.h"
#include "parametermanager.h"
#include "recorddbfixture.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textrows.h"
#include "waitfor.h"
#include "windowroles.h"
#include "wizardpara.h"

namespace {

const QString kSeedRows = QStringLiteral(
    "INSERT INTO RECORD(date, recordtime, recordpassword, remarks, recordtype) VALUES "
    "('2024-05-01', '00.10.00', '操作员', 'early', 'operate'),"
    "('2024-05-01', '12.30.01', '管理员', 'noon', 'set'),"
    "('2024-05-02', '09.00.00', '操作员', 'next day', 'operate');");

// What one client got back.
struct Reply
{
    int status = 0;
    QByteArray body;
    bool unsupported = false;  // this machine's client cannot send it
};

class ClientsTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        rectest::sqliteExec(programDir.filePath(QStringLiteral("PARAM.db")), rectest::kParamTables);
        manager = std::make_unique<ParameterManager>();
        ParameterManager::instance = manager.get();
        manager->init();
        manager->start();
        para = std::make_unique<qntest::ScopedValue<WizardPara*>>(gpWPara, &live);  // the manager set its own
        rectest::sqliteExec(programDir.filePath(QStringLiteral("RECORD.db")), kSeedRows);
        SystemActions::install(&actions);
        hub.setWorkspace(programDir.path() + QStringLiteral("/"));

        // Groups to switch to, each a copy of the settings in use.
        for (const QString& group : {QStringLiteral("default"), QStringLiteral("Line_A"), QStringLiteral("line-b")}) {
            ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/%1/cammer11").arg(group)));
            ASSERT_TRUE(QFile::copy(programDir.filePath(QStringLiteral("PARAM.db")),
                                    programDir.filePath(QStringLiteral("paraGroup/%1/PARAM.db").arg(group))));
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/%1/cammer11/template0.bmp").arg(group),
                                             group.toUtf8()));
        }
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        SystemActions::install(nullptr);
        para.reset();
        if (manager)
            manager->releaseDB();
        manager.reset();
        ParameterManager::instance = nullptr;
        for (int i = 0; i < kMaxCameras; ++i)
            gAllNum[i] = 0;
    }

    // One POST of `body` by `client` (http_clients.py), this thread serving
    // the handlers meanwhile.
    Reply call(const QString& client, const QString& path, const QByteArray& body)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {qntest::sourceDir() + QStringLiteral("/tests/Quarnel/remote/http_clients.py"), client,
                       QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
        Reply reply;
        if (!process.waitForStarted(10000))
            return reply;
        process.write(body);
        process.closeWriteChannel();
        if (!qntest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
            process.kill();
            process.waitForFinished(5000);
            return reply;
        }
        if (process.exitCode() == 77) {
            reply.unsupported = true;
            return reply;
        }
        const QByteArray out = process.readAllStandardOutput();
        const int line = out.indexOf('\n');
        reply.status = out.left(line).toInt();
        reply.body = out.mid(line + 1);
        return reply;
    }

    // One camera with one detection: the template folder "cammer11".
    qntest::ScopedValue<int> cameras{numCamera, 1};
    qntest::ScopedValue<int> detections{gDNum, 1};
    qntest::ScopedValue<int> language{gLan, 0};
    qntest::ScopedValue<QString> restoredText{gaLanStr[textrow::kGroupRestored * kLanguages + 0],
                                              QStringLiteral("参数组还原为%1")};
    std::unique_ptr<qntest::ScopedValue<WizardPara*>> para;
    WizardPara live;
    quint16 port = 0;
    qntest::FakeNetworkHub hub;
    qntest::FakeSystemActions actions;
    qntest::FakeMainWindow window;
    std::unique_ptr<ParameterManager> manager;
};

QJsonObject resultOf(const Reply& r)
{
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("result")).toObject();
}

}  // namespace

TEST_F(ClientsTest, CommonClientsChangeTheStationAndFindRecords)
{
    const QStringList clients{QStringLiteral("urllib"), QStringLiteral("urllib-charset"), QStringLiteral("requests"),
                              QStringLiteral("curl"), QStringLiteral("browser")};
    struct Route
    {
        const char* name;
        const char* path;
        std::function<QByteArray()> body;
        std::function<void()> before;
        // Checks what the route did; `server` is the one that answered.
        std::function<void(const Reply&, NetWorkApi_Server&)> effect;
    };
    int subscriberPort = 40000;
    const Route routes[] = {
        {"counters cleared", "/v18/http/set_clear_curcount", [] { return QByteArray("{}"); },
         [] {
             for (int i = 0; i < kMaxCameras; ++i)
                 gAllNum[i] = 7;
         },
         [&](const Reply& r, NetWorkApi_Server&) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(int(gAllNum[0]), 0);
             EXPECT_EQ(int(gAllNum[kMaxCameras - 1]), 0);
         }},
        {"clock set", "/v18/http/set_localclock", [] { return QByteArray(R"({"datetime":"2024-05-01 08:00:00"})"); },
         [&] { actions.reset(); },
         [&](const Reply& r, NetWorkApi_Server&) {
             EXPECT_EQ(resultOf(r), QJsonObject({{"result", "success"}})) << r.body.constData();
             EXPECT_EQ(actions.actions(), QStringList{"setClock 2024-05-01 08:00:00"});
         }},
        {"subscription stored", "/v18/http/subscriber_baseinfo",
         [&] {
             return R"({"subscriber":[{"subscriber_ip":"127.0.0.1","subscriber_port":)" +
                    QByteArray::number(subscriberPort) + R"(,"subscriber_topic":"detected_info"}]})";
         },
         [] {},
         [&](const Reply& r, NetWorkApi_Server& server) {
             EXPECT_EQ(r.status, 200);
             bool stored = false;
             for (const Skt_Session& s : server.getSubscriber_FromTopic(QStringLiteral("detected_info")))
                 stored = stored || s.port == subscriberPort;
             EXPECT_TRUE(stored);
             ++subscriberPort;
         }},
        {"project switched", "/v18/http/change_project", [] { return QByteArray(R"({"change_project":"Line_A"})"); },
         [&] {
             live.groupIndex = 2;  // "line-b"
             live.SaveAddFile();
             actions.reset();
             SystemActions::releaseReboot();  // the faked reboot of the row before left the claim
         },
         [&](const Reply& r, NetWorkApi_Server&) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral("切换成功，正在重启中！"));
             EXPECT_EQ(live.getCurGroupName(), QStringLiteral("Line_A"));
             EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("Line_A"));
             EXPECT_EQ(actions.actions(), (QStringList{"sync", "reboot"}));
         }},
        {"records found", "/v18/http/get_records",
         [] { return QByteArray(R"({"datetime_start":"2024-05-01 00:00:00","datetime_end":"2024-05-01 23:59:59"})"); },
         [] {},
         [&](const Reply& r, NetWorkApi_Server&) {
             QStringList remarks;
             for (const QJsonValue& row : resultOf(r).value(QStringLiteral("record")).toArray())
                 remarks << row.toArray().at(2).toString();
             EXPECT_EQ(remarks, (QStringList{"early", "noon"})) << r.body.constData();
         }},
    };

    QStringList skipped;
    for (const QString& client : clients) {
        for (const Route& route : routes) {
            SCOPED_TRACE((client + QStringLiteral(" / ") + QString::fromLatin1(route.name)).toStdString());
            // A server of its own: a switched project holds its server until the reboot.
            NetWorkApi_Server server(HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                                            HttpBusiness_MG::defaultCacheFolder()},
                                     &hub);
            ASSERT_TRUE(server.init());
            route.before();
            const Reply r = call(client, QString::fromLatin1(route.path), route.body());
            if (r.unsupported) {
                skipped << client;
                server.reactor->stopEngine();
                break;
            }
            route.effect(r, server);
            server.reactor->stopEngine();
        }
    }
    if (!skipped.isEmpty())
        std::cout << "clients this machine cannot run: " << skipped.join(", ").toStdString() << "\n";
    EXPECT_FALSE(skipped.contains(QStringLiteral("urllib")));
}
