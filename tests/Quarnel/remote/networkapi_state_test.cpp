// The station-state routes against the real server on loopback: production
// summary, production counts of a range, the last detection and result
// pictures, with their hostile inputs; and the parameter readers themselves.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThreadPool>
#include <QtCore/QTime>
#include <QtCore/QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include "fakestatistics.h"
#include "guiprobe.h"
#include "fakewindow.h"
#include "globals.h"
#include "loopbackapi.h"
#include "networkapi_params.h"
#include "networkapi_server.h"
#include "rawhttpclient.h"
#include "residentmemory.h"
#include "resstatistics.h"
#include "saveimageworker.h"
#include "testsupport.h"
#include "waitfor.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {

class StateServer : public NetWorkApi_Server
{
public:
    using NetWorkApi_Server::NetWorkApi_Server;
    ~StateServer() override { reactor->stopEngine(); }
};

QByteArray postJson(const QByteArray& path, const QByteArray& body)
{
    return RawHttpClient::post("/v18/http/" + path, "application/json", body);
}

QJsonObject resultOf(const RawHttpResponse& r)
{
    const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(envelope.value("code").toInt(-1), 0) << r.body.constData();
    EXPECT_EQ(envelope.value("msg").toString(), QStringLiteral("OK"));
    return envelope.value("result").toObject();
}

QJsonObject errorObject(const char* text)
{
    return QJsonObject{{"errorstring", QString::fromUtf8(text)}};
}

class StateRoutesTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        saved = {numCamera, gDNum, gDeviceID};
        numCamera = 2;
        gDNum = 3;
        gDeviceID = QStringLiteral("DEV-7");
        resetCounters();
        hub.setDevicename(QStringLiteral("Press 4"));
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
        server.reset(new StateServer(
            HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                   HttpBusiness_MG::defaultCacheFolder()},
            &hub));
        ASSERT_TRUE(server->init());
    }
    void TearDown() override
    {
        server.reset();
        numCamera = saved.cameras;
        gDNum = saved.detects;
        gDeviceID = saved.deviceId;
        resetCounters();
    }
    static void resetCounters()
    {
        for (int i = 0; i < kMaxCameras; ++i) {
            gAllNum[i].storeRelaxed(0);
            gFailNum[i].storeRelaxed(0);
            gAllCycleNum[i].storeRelaxed(0);
        }
        gSyncNGCycleNum.storeRelaxed(0);
    }
    RawHttpResponse post(const QByteArray& route, const QByteArray& body)
    {
        return RawHttpClient::exchangeServed(port, postJson(route, body));
    }

    // A JPEG written by the station's image saver, as its bytes.
    QByteArray saveJpeg(int camera, int detect, bool ok, const QString& name)
    {
        SaveImageWorker worker(5, 5);
        stru_saveImage job;
        job.camera = camera;
        job.index = detect;
        job.isOK = ok;
        job.name = name;
        job.dir = programDir.filePath(QStringLiteral("alarmimage/camera%1/detect%2/%3")
                                          .arg(camera + 1)
                                          .arg(detect + 1)
                                          .arg(ok ? "OK" : "NG"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(ok ? Qt::green : Qt::red);
        job.image = image;
        if (!QDir().mkpath(job.dir))
            return QByteArray();
        worker.enqueue(job);
        std::async(std::launch::async, [&worker] { worker.processQueue(); }).get();
        return programDir.readFile(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4.jpg")
                                       .arg(camera + 1)
                                       .arg(detect + 1)
                                       .arg(ok ? "OK" : "NG", name));
    }

    struct Saved
    {
        int cameras;
        int detects;
        QString deviceId;
    } saved{};
    quint16 port = 0;
    qntest::FakeNetworkHub hub;
    qntest::FakeMainWindow window;
    qntest::FakeStatistics statistics;
    std::unique_ptr<StateServer> server;
};

}  // namespace

// ---- get_product_infos ----

TEST_F(StateRoutesTest, ProductInfosAnswerByteExactWithTheCounters)
{
    gAllNum[0].storeRelaxed(12);
    gAllNum[1].storeRelaxed(9);
    gFailNum[1].storeRelaxed(4);
    gAllCycleNum[0].storeRelaxed(5);
    gAllCycleNum[5].storeRelaxed(11);  // beyond numCamera: still counted
    gSyncNGCycleNum.storeRelaxed(3);
    const RawHttpResponse r = RawHttpClient::exchangeServed(port, RawHttpClient::get("/v18/http/get_product_infos"));
    const QByteArray body =
        "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":2,\"detect_all\":11,"
        "\"detect_all_detail\":[12,9],\"detect_ng\":3,\"detect_ng_detail\":[0,4],"
        "\"detect_status\":0,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}";
    EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: *\r\n"
                     "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
                     "Device-ID: DEV-7\r\nUser-Agent: qntest\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

TEST_F(StateRoutesTest, ProductInfosStatusTable)
{
    struct Row
    {
        const char* what;
        int runState, alarmState, curDetect, cameras, cycleValue;
        int runStatus, detectStatus, detectAll, details;
    };
    const Row rows[] = {
        {"detecting, no alarm", 1, 0, 2, 2, 7, 1, 0, 7, 2},
        {"stopped, no alarm", 3, 0, 0, 2, 7, 0, 0, 7, 2},
        {"result on show is no NG alarm", 1, 1, 0, 2, 7, 1, 0, 7, 2},
        {"NG alarm at the first detection", 1, 2, 0, 2, 7, 1, 1, 7, 2},
        {"NG alarm at the second detection", 1, 2, 1, 2, 7, 1, 2, 7, 2},
        {"negative cycle counters give 0", 1, 0, 0, 2, -5, 1, 0, 0, 2},
        {"no cameras: empty details", 1, 0, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window.setRunState(row.runState);
        window.setAlarmState(row.alarmState);
        window.setCurDetect(row.curDetect);
        numCamera = row.cameras;
        for (int i = 0; i < kMaxCameras; ++i)
            gAllCycleNum[i].storeRelaxed(row.cycleValue);
        const QJsonObject result = resultOf(post("get_product_infos", "{}"));
        EXPECT_EQ(result.value("run_status").toInt(-1), row.runStatus);
        EXPECT_EQ(result.value("detect_status").toInt(-1), row.detectStatus);
        EXPECT_EQ(result.value("detect_all").toInt(-1), row.detectAll);
        EXPECT_EQ(result.value("camera_count").toInt(-1), row.cameras);
        EXPECT_EQ(result.value("detect_all_detail").toArray().size(), row.details);
        EXPECT_EQ(result.value("detect_ng_detail").toArray().size(), row.details);
    }
}

TEST_F(StateRoutesTest, ProductInfosAnswersStayByteForByteAcrossStates)
{
    // Whole answers recorded for fixed states; the rows run one after another
    // on one server, so an answer kept from an earlier state shows here.
    struct Row
    {
        const char* what;
        int runState, alarmState, curDetect, cameras;
        const char* devicename;
        const char* deviceId;
        int counterBase;
        const char* body;  // the envelope recorded for the state
    };
    const Row rows[] = {
        {"detecting, two cameras", 1, 0, 0, 2, "Press 4", "DEV-7", 10,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":2,\"detect_all\":10,\"detect_all_detail\":[10,11],\"detect_ng\":3,\"detect_ng_detail\":[5,4],\"detect_status\":0,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}"},
        {"same state again", 1, 0, 0, 2, "Press 4", "DEV-7", 10,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":2,\"detect_all\":10,\"detect_all_detail\":[10,11],\"detect_ng\":3,\"detect_ng_detail\":[5,4],\"detect_status\":0,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}"},
        {"one counter more", 1, 0, 0, 2, "Press 4", "DEV-7", 11,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":2,\"detect_all\":11,\"detect_all_detail\":[11,12],\"detect_ng\":3,\"detect_ng_detail\":[5,4],\"detect_status\":0,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}"},
        {"NG alarm at the second detection", 1, 2, 1, 2, "Press 4", "DEV-7", 11,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":2,\"detect_all\":11,\"detect_all_detail\":[11,12],\"detect_ng\":3,\"detect_ng_detail\":[5,4],\"detect_status\":2,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}"},
        {"stopped, names to escape", 3, 0, 0, 3, "压机 \"4\"\\\t/", "DEV-\u00e9", -3,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":3,\"detect_all\":0,\"detect_all_detail\":[-3,-2,-1],\"detect_ng\":-1,\"detect_ng_detail\":[-1,-2,-3],\"detect_status\":0,\"device_id\":\"压机 \\\"4\\\"\\\\\\t/\",\"device_sn\":\"DEV-é\",\"run_status\":0}}"},
        {"eight cameras, NG alarm at the first detection", 1, 2, 0, 8, "", "", 2147483000,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":8,\"detect_all\":2147483000,\"detect_all_detail\":[2147483000,2147483001,2147483002,2147483003,2147483004,2147483005,2147483006,2147483007],\"detect_ng\":715827666,\"detect_ng_detail\":[1073741500,1073741499,1073741498,1073741497,1073741496,1073741495,1073741494,1073741493],\"detect_status\":1,\"device_id\":\"\",\"device_sn\":\"\",\"run_status\":1}}"},
        {"no cameras", 1, 0, 0, 0, "Press 4", "DEV-7", 0,
         "{\"code\":0,\"msg\":\"OK\",\"result\":{\"camera_count\":0,\"detect_all\":0,\"detect_all_detail\":[],\"detect_ng\":0,\"detect_ng_detail\":[],\"detect_status\":0,\"device_id\":\"Press 4\",\"device_sn\":\"DEV-7\",\"run_status\":1}}"},
    };
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window.setRunState(row.runState);
        window.setAlarmState(row.alarmState);
        window.setCurDetect(row.curDetect);
        numCamera = row.cameras;
        hub.setDevicename(QString::fromUtf8(row.devicename));
        gDeviceID = QString::fromUtf8(row.deviceId);
        for (int i = 0; i < kMaxCameras; ++i) {
            gAllNum[i].storeRelaxed(row.counterBase + i);
            gFailNum[i].storeRelaxed(row.counterBase / 2 - i);
            gAllCycleNum[i].storeRelaxed(row.counterBase - 3 * i);
        }
        gSyncNGCycleNum.storeRelaxed(row.counterBase / 3);
        // Keep-alive, as a polling client does; served while this thread runs its events.
        ASSERT_TRUE(client.send(RawHttpClient::get("/v18/http/get_product_infos")));
        RawHttpResponse r;
        auto pending = std::async(std::launch::async, [&client, &r] { return client.readResponse(&r); });
        ASSERT_TRUE(qntest::waitFor(
            [&pending] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
            15000));
        ASSERT_TRUE(pending.get());
        const QByteArray body(row.body);
        EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: *\r\n"
                         "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
                         "Device-ID: " + QByteArray(row.deviceId) + "\r\nUser-Agent: qntest\r\n"
                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
}

TEST_F(StateRoutesTest, ProductInfosShowEachFinishedGuiEventWhileTheGuiThreadIsBusy)
{
    // In the station every change comes within an event of the GUI thread.
    // Each row changes the state in one event; the next event keeps the GUI
    // thread busy until the answer is in, so the answer cannot have waited
    // for it, and must show the change all the same.
    struct Row
    {
        const char* what;
        std::function<void()> change;
        int status;
        const char* part;  // in the answer's body
    };
    const Row rows[] = {
        {"counters",
         [] {
             gAllNum[0].storeRelaxed(40);
             gAllCycleNum[1].storeRelaxed(41);
         },
         200, "\"detect_all\":41,\"detect_all_detail\":[40,0]"},
        {"stopped", [this] { window.setRunState(3); }, 200, "\"run_status\":0"},
        {"NG alarm at the second detection",
         [this] {
             window.setRunState(1);
             window.setAlarmState(2);
             window.setCurDetect(1);
         },
         200, "\"detect_status\":2"},
        {"device renamed", [this] { hub.setDevicename(QStringLiteral("Press 9")); }, 200,
         "\"device_id\":\"Press 9\""},
        {"API switched off", [this] { hub.setApiEnabled(false); }, 403, "未启用API服务"},
        {"API switched on again", [this] { hub.setApiEnabled(true); }, 200, "\"device_sn\":\"DEV-7\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QEventLoop loop;
        RawHttpResponse answer;
        bool answeredWhileBusy = false;
        QMetaObject::invokeMethod(&loop, row.change, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                auto pending = std::async(std::launch::async, [this] {
                    return RawHttpClient::exchange(port, RawHttpClient::get("/v18/http/get_product_infos"), 3000);
                });
                answeredWhileBusy = pending.wait_for(std::chrono::milliseconds(qntest::scaled(2500))) ==
                                    std::future_status::ready;
                answer = pending.get();
                loop.quit();
            },
            Qt::QueuedConnection);
        loop.exec();
        EXPECT_TRUE(answeredWhileBusy) << "the answer waited for the GUI thread";
        EXPECT_EQ(answer.status, row.status) << answer.raw.constData();
        EXPECT_TRUE(answer.body.contains(row.part)) << answer.body.constData();
    }
}

// A hub whose record takes a second to copy: a request behind a change in
// one batch keeps the GUI thread busy after the change's answer left.
class SlowRecordHub : public qntest::FakeNetworkHub
{
public:
    QJsonObject lastDetectInfo(QString* businessId) const override
    {
        QThread::msleep(1000);
        return FakeNetworkHub::lastDetectInfo(businessId);
    }
};

// The answer of set_clear_curcount left before the snapshot was made again:
// an MES that cleared and then read the production summary saw the old
// counts while the rest of the batch ran.
TEST_F(StateRoutesTest, ACounterClearIsInTheSnapshotWhenItsAnswerArrives)
{
    SlowRecordHub slowHub;
    slowHub.setDevicename(QStringLiteral("Press 4"));
    slowHub.setLastDetect(QJsonObject{{"detect_result", true}}, QStringLiteral("cycle-1"));
    const quint16 slowPort = qntest::freeTcpPort();
    ASSERT_NE(slowPort, 0);
    StateServer slow(qntest::loopbackHttpConfig(slowPort), &slowHub);
    ASSERT_TRUE(slow.init());
    gAllNum[0].storeRelaxed(12);
    gFailNum[1].storeRelaxed(4);
    gAllCycleNum[0].storeRelaxed(5);
    gSyncNGCycleNum.storeRelaxed(3);
    ASSERT_EQ(resultOf(RawHttpClient::exchangeServed(slowPort, RawHttpClient::get("/v18/http/get_product_infos")))
                  .value("detect_all")
                  .toInt(),
              5);

    struct Seen
    {
        RawHttpResponse clear;
        RawHttpResponse infos;
        RawHttpResponse last;
        qint64 lastAfterClearMs = -1;
    };
    QEventLoop loop;
    std::future<Seen> client;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            client = std::async(std::launch::async, [slowPort] {
                Seen seen;
                RawHttpClient clear;
                RawHttpClient last;
                if (!clear.connectTo(slowPort) || !last.connectTo(slowPort))
                    return seen;
                clear.send(RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}"));
                QThread::msleep(200);
                last.send(RawHttpClient::get("/v18/http/get_last_detectinfo"));
                // As soon as the clear is answered.
                if (!clear.readResponse(&seen.clear))
                    return seen;
                QElapsedTimer sinceClear;
                sinceClear.start();
                seen.infos = RawHttpClient::exchange(slowPort, RawHttpClient::get("/v18/http/get_product_infos"),
                                                     3000);
                if (last.readResponse(&seen.last))
                    seen.lastAfterClearMs = sinceClear.elapsed();
                return seen;
            });
            // Both requests come while the GUI thread is busy: one batch.
            QThread::msleep(qntest::scaled(600));
        },
        Qt::QueuedConnection);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (client.valid() && client.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(qntest::scaled(20000), &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(client.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    const Seen seen = client.get();

    ASSERT_EQ(seen.clear.status, 200) << seen.clear.raw.constData();
    EXPECT_EQ(resultOf(seen.clear), QJsonObject());
    ASSERT_EQ(seen.infos.status, 200) << seen.infos.raw.constData();
    const QJsonObject infos = resultOf(seen.infos);
    EXPECT_EQ(infos.value("detect_all").toInt(-1), 0) << seen.infos.body.constData();
    EXPECT_EQ(infos.value("detect_ng").toInt(-1), 0);
    EXPECT_EQ(infos.value("detect_all_detail").toArray(), (QJsonArray{0, 0}));
    EXPECT_EQ(infos.value("detect_ng_detail").toArray(), (QJsonArray{0, 0}));
    // The batch's other request kept the GUI thread busy after the clear's answer.
    EXPECT_EQ(seen.last.status, 200) << seen.last.raw.constData();
    EXPECT_GE(seen.lastAfterClearMs, 500);
}

// ---- production_count_bytime ----

TEST_F(StateRoutesTest, ProductionCountAlwaysAnswersTable)
{
    struct Row
    {
        const char* body;
        const char* error;  // null: the counts are loaded
        const char* loaded;
    };
    const Row rows[] = {
        {R"({"starttime":"2024-03-01 00:00:00","finishtime":"2024-03-02 12:30:00"})", nullptr,
         "loadCount(2024-03-01 00:00:00,2024-03-02 12:30:00,)"},
        {R"({"starttime":"2024-03-01 08:00:00","finishtime":"2024-03-01 08:00:00"})", nullptr,
         "loadCount(2024-03-01 08:00:00,2024-03-01 08:00:00,)"},
        // 2024 is a leap year: 366 days exactly is the longest range.
        {R"({"starttime":"2024-01-01 00:00:00","finishtime":"2025-01-01 00:00:00"})", nullptr,
         "loadCount(2024-01-01 00:00:00,2025-01-01 00:00:00,)"},
        {R"({"starttime":"2024-01-01 00:00:00","finishtime":"2025-01-01 00:00:01"})", "参数错误", nullptr},
        {R"({"starttime":"1970-01-01 00:00:00","finishtime":"2100-01-01 00:00:00"})", "参数错误", nullptr},
        {R"({})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-03-01 00:00:00"})", "错误的时间格式", nullptr},
        {R"({"finishtime":"2024-03-01 00:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":20240301,"finishtime":20240302})", "错误的时间格式", nullptr},
        {R"({"starttime":null,"finishtime":"2024-03-01 00:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-13-01 00:00:00","finishtime":"2024-12-01 00:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-02-30 00:00:00","finishtime":"2024-03-01 00:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-1-5 08:00:00","finishtime":"2024-01-06 08:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-01-05T08:00:00","finishtime":"2024-01-06 08:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":" 2024-01-05 08:00:00","finishtime":"2024-01-06 08:00:00"})", "错误的时间格式", nullptr},
        {R"({"starttime":"2024-03-02 00:00:00","finishtime":"2024-03-01 23:59:59"})", "错误的时间格式", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        statistics.clear();
        const RawHttpResponse r = post("production_count_bytime", row.body);
        ASSERT_EQ(r.status, 200);
        const QJsonObject result = resultOf(r);
        if (row.error) {
            EXPECT_EQ(result, errorObject(row.error));
            EXPECT_TRUE(statistics.calls().isEmpty());
            continue;
        }
        EXPECT_EQ(statistics.calls(), QStringList{QString::fromUtf8(row.loaded)});
        EXPECT_EQ(result.value("device_sn").toString(), QStringLiteral("DEV-7"));
        EXPECT_EQ(result.value("device_id").toString(), QStringLiteral("Press 4"));
        for (const char* key : {"detect_all", "detect_ng", "detect_all_detail", "detect_ng_detail",
                                "every_detect"})
            EXPECT_TRUE(result.contains(QLatin1String(key))) << key;
    }
}

namespace {

// Counts on a job that blocks until released, noting the threads involved.
class SlowStatistics : public qntest::FakeStatistics
{
public:
    std::function<void(QJsonObject&)> loadCountJob(const QString& start, const QString& finish,
                                                   const QString& groupName) override
    {
        preparedOn = QThread::currentThread();
        ++prepared;
        return [this, start, finish, groupName](QJsonObject& answer) {
            walkedOn = QThread::currentThread();
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
            answer.insert("detect_all", QJsonArray{5});
            answer.insert("every_detect", start + "/" + finish + "/" + groupName);
        };
    }
    ~SlowStatistics() override
    {
        // A failed test must not leave the job waiting on a gone object.
        releaseWalk();
        QThreadPool::globalInstance()->waitForDone(20000);
    }
    void releaseWalk()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        released.notify_all();
    }
    std::atomic<QThread*> preparedOn{nullptr};
    std::atomic<QThread*> walkedOn{nullptr};
    std::atomic<int> prepared{0};

private:
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
};

}  // namespace

TEST_F(StateRoutesTest, ProductionCountWalksOnAPoolThreadWhileTheStationServes)
{
    SlowStatistics slow;
    auto pending = std::async(std::launch::async, [this] {
        return RawHttpClient::exchange(
            port, postJson("production_count_bytime",
                           R"({"starttime":"2024-01-01 00:00:00","finishtime":"2024-12-31 23:59:59"})"),
            20000);
    });
    ASSERT_TRUE(qntest::waitFor([&] { return slow.walkedOn.load() != nullptr; }, 10000));
    EXPECT_EQ(slow.preparedOn.load(), QThread::currentThread());
    EXPECT_NE(slow.walkedOn.load(), QThread::currentThread());
    // The server's thread is free while the walk runs.
    EXPECT_EQ(post("get_product_infos", "{}").status, 200);
    EXPECT_NE(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    slow.releaseWalk();
    ASSERT_TRUE(qntest::waitFor(
        [&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        15000));
    const QJsonObject result = resultOf(pending.get());
    EXPECT_EQ(result, (QJsonObject{{"detect_all", QJsonArray{5}},
                                   {"every_detect", "2024-01-01 00:00:00/2024-12-31 23:59:59/"},
                                   {"device_sn", "DEV-7"},
                                   {"device_id", "Press 4"}}));
}

TEST_F(StateRoutesTest, ManyLongCountsLeaveTheGlobalPoolToTheStationsJobs)
{
    SlowStatistics slow;
    // Should the test end early, the walks end before the statistics go.
    struct StopFirst
    {
        SlowStatistics& slow;
        std::unique_ptr<StateServer>& server;
        ~StopFirst()
        {
            slow.releaseWalk();
            server.reset();
        }
    } stopFirst{slow, server};
    // Two hundred counts over a year, from several hosts, every walk held.
    constexpr int kCounts = 200;
    std::vector<std::future<RawHttpResponse>> answers;
    for (int i = 0; i < kCounts; ++i) {
        const QByteArray source = "127.0.0." + QByteArray::number(2 + i % 8);
        answers.push_back(std::async(std::launch::async, [this, source] {
            return RawHttpClient::exchange(
                port,
                postJson("production_count_bytime",
                         R"({"starttime":"2024-01-01 00:00:00","finishtime":"2024-12-31 23:59:59"})"),
                60000, source);
        }));
    }
    ASSERT_TRUE(qntest::waitFor([&] { return slow.prepared.load() == kCounts; }, 30000)) << slow.prepared.load();

    // A wait box's job (the wait box runs it on the global pool) still
    // starts at once.
    auto started = std::make_shared<std::atomic<bool>>(false);
    QtConcurrent::run(QThreadPool::globalInstance(), [started] { *started = true; });
    EXPECT_TRUE(qntest::waitFor([&] { return started->load(); }, 1000));

    slow.releaseWalk();
    ASSERT_TRUE(qntest::waitFor(
        [&] {
            return std::all_of(answers.begin(), answers.end(), [](std::future<RawHttpResponse>& a) {
                return a.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            });
        },
        60000));
    for (int i = 0; i < kCounts; ++i) {
        const RawHttpResponse r = answers[i].get();
        ASSERT_EQ(r.status, 200) << i;
        EXPECT_EQ(resultOf(r).value("detect_all"), QJsonArray{5}) << i;
    }
    EXPECT_TRUE(qntest::waitFor([&] { return started->load(); }, 20000)) << "the job ran at last";
}

namespace {

// One stored statistics day of the "default" group: two cameras of three
// detections, OK and NG counts distinct per camera, detection and hour.
QJsonObject storedDay(const QString& date)
{
    QJsonArray cameras;
    for (int c = -1; c < 2; ++c) {
        QJsonArray detections;
        for (int d = -1; d < 3; ++d) {
            QJsonArray ok;
            QJsonArray ng;
            for (int hour = 0; hour < 24; ++hour) {
                ok.append(100 * (c + 2) + 10 * (d + 2) + hour);
                ng.append((c + d + hour + 3) % 4);
            }
            detections.append(QJsonObject{{"detectID", d}, {"OK", ok}, {"NG", ng}});
        }
        cameras.append(QJsonObject{{"cameraID", c}, {"data", detections}});
    }
    const QJsonObject group{{"groupName", "default"}, {"morningStart", 8}, {"nightStart", 20},
                            {"cameraCount", 2},       {"detectCount", 3}, {"datas", cameras}};
    return QJsonObject{{"date", date}, {"groups", QJsonArray{group}}};
}

bool writeStoredDay(const QString& path, const QJsonObject& day)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool written = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("state-day"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            written = q.exec(QStringLiteral("CREATE TABLE resstatistics (name TEXT PRIMARY KEY, "
                                            "value1 TEXT NOT NULL, value2 TEXT NOT NULL )")) &&
                      q.prepare(QStringLiteral("INSERT INTO resstatistics VALUES ('statisticsjson', ?, '')"));
            q.addBindValue(QString::fromUtf8(QJsonDocument(day).toJson()));
            written = written && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("state-day"));
    return written;
}

}  // namespace

TEST_F(StateRoutesTest, ProductionCountReadsTheStatisticsDayFiles)
{
    ASSERT_TRUE(writeStoredDay(programDir.filePath(QStringLiteral("ResStatistics/2024-05-01.db")),
                               storedDay(QStringLiteral("2024-05-01"))));
    struct DropModel
    {
        ~DropModel() { delete ResStatisticsParam::instance; }  // nulls the pointer itself
    } dropModel;
    StatisticsApi::install(ResStatisticsParam::getInstance());
    const QString start = QStringLiteral("2024-05-01 09:00:00");
    const QString finish = QStringLiteral("2024-05-01 18:00:00");
    QJsonObject direct;
    ResStatisticsDatabase::loadCount(start, finish, direct, QString());

    const QJsonObject result = resultOf(post(
        "production_count_bytime",
        R"({"starttime":"2024-05-01 09:00:00","finishtime":"2024-05-01 18:00:00"})"));

    QJsonObject expected = direct;
    expected.insert("device_sn", "DEV-7");
    expected.insert("device_id", "Press 4");
    EXPECT_EQ(result, expected);
    int counted = 0;
    for (const QJsonValue& v : result.value("detect_all").toArray())
        counted += v.toInt();
    EXPECT_GT(counted, 0) << "the day file was not read";
}

// ---- get_last_detectinfo ----

TEST_F(StateRoutesTest, LastDetectInfoRefusesWithoutARecordAndAnswersItOtherwise)
{
    const QByteArray empty = "获取列表为空，需要先检测后获取信息。";
    RawHttpResponse r = RawHttpClient::exchangeServed(port, RawHttpClient::get("/v18/http/get_last_detectinfo"));
    EXPECT_EQ(r.raw, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=UTF-8\r\n"
                     "Content-Length: " + QByteArray::number(empty.size()) + "\r\n\r\n" + empty);

    // The handler's own name is no route.
    r = RawHttpClient::exchangeServed(port, RawHttpClient::get("/v18/http/get_last_detailinfo"));
    EXPECT_NE(r.status, 200);

    const QJsonObject info{
        {"business_id", "b-1"},
        {"pictures", QJsonArray{QJsonObject{{"camera_index", 0}, {"detect_index", 1},
                                            {"detect_result", false},
                                            {"picture_name", "2024-03-15_10.00.00.000.jpg"}}}}};
    hub.setLastDetect(info, QStringLiteral("b-1"));
    r = post("get_last_detectinfo", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), QByteArray("*"));
    EXPECT_EQ(resultOf(r), info);

    // An open, unfinished cycle.
    hub.setLastDetect(QJsonObject{{"pictures", QJsonArray()}}, QString());
    EXPECT_EQ(resultOf(post("get_last_detectinfo", "{}")), (QJsonObject{{"pictures", QJsonArray()}}));
}

// ---- get_detected_picture ----

TEST_F(StateRoutesTest, DetectedPictureSendsTheSaversFileByteForByte)
{
    const QString name = QStringLiteral("2024-03-15_10.00.00.000");
    const QByteArray ng = saveJpeg(0, 1, false, name);
    const QByteArray ok = saveJpeg(1, 2, true, name);
    ASSERT_TRUE(ng.startsWith("\xFF\xD8"));
    ASSERT_TRUE(ok.startsWith("\xFF\xD8"));
    ASSERT_NE(ng, ok);

    RawHttpResponse r = post("get_detected_picture",
                             R"({"camera_index":0,"detect_index":1,"detect_result":false,)"
                             R"("picture_name":"2024-03-15_10.00.00.000.jpg"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, ng);
    // A missing detect_result is NG.
    r = post("get_detected_picture", R"({"camera_index":0,"detect_index":1,)"
                                     R"("picture_name":"2024-03-15_10.00.00.000.jpg"})");
    EXPECT_EQ(r.body, ng);
    r = post("get_detected_picture",
             R"({"camera_index":1,"detect_index":2,"detect_result":true,)"
             R"("picture_name":"2024-03-15_10.00.00.000.jpg"})");
    EXPECT_EQ(r.body, ok);
}

TEST_F(StateRoutesTest, DetectedPictureHostileInputTable)
{
    const QString name = QStringLiteral("2024-03-15_10.00.00.000");
    ASSERT_FALSE(saveJpeg(0, 0, false, name).isEmpty());
    const QString folder = programDir.filePath(QStringLiteral("alarmimage/camera1/detect1/NG/"));
    // A saver-named link in the folder pointing out of it, and one to a folder.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("secret.jpg"), "\xFF\xD8secret"));
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("secret.jpg")),
                            folder + QStringLiteral("2024-03-15_10.00.00.001.jpg")));
    ASSERT_TRUE(QDir().mkpath(programDir.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("elsewhere")),
                            folder + QStringLiteral("2024-03-15_10.00.00.002.jpg")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("PARAM.db"), "param"));

    const QByteArray longName(10 * 1024, 'a');
    struct Row
    {
        QByteArray body;
        const char* error;
    };
    const auto picture = [](const QByteArray& quotedName) {
        return R"({"camera_index":0,"detect_index":0,"detect_result":false,"picture_name":)" +
               quotedName + "}";
    };
    const Row rows[] = {
        {picture(R"("../../PARAM.db")"), "未查询到图片"},
        {picture(R"("../../../../PARAM.db")"), "未查询到图片"},
        {picture(R"("..")"), "未查询到图片"},
        {picture(R"(".")"), "未查询到图片"},
        {picture(R"("")"), "未查询到图片"},
        {picture(R"("a/b.jpg")"), "未查询到图片"},
        {picture(R"("/etc/passwd")"), "未查询到图片"},
        {picture(R"("\u002e\u002e/x")"), "未查询到图片"},
        {picture(R"("2024-03-15_10.00.00.000.jpg\u0000.png")"), "未查询到图片"},
        {picture(R"("2024-03-15_10.00.00.000.jpg/")"), "未查询到图片"},
        {picture(R"("./2024-03-15_10.00.00.000.jpg")"), "未查询到图片"},
        {picture(R"("2024-03-15_10.00.00.001.jpg")"), "未查询到图片"},  // link out of the folder
        {picture(R"("2024-03-15_10.00.00.002.jpg")"), "未查询到图片"},  // link to a folder
        {picture(R"("2024-03-15_10.00.00.003.jpg")"), "未查询到图片"},  // not there
        {picture("\"" + longName + "\""), "未查询到图片"},
        {picture("12"), "未查询到图片"},
        {picture("null"), "未查询到图片"},
        // The right name under the OK flag is another folder.
        {R"({"camera_index":0,"detect_index":0,"detect_result":true,"picture_name":"2024-03-15_10.00.00.000.jpg"})",
         "未查询到图片"},
        {R"({"camera_index":"0","detect_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":"0","picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":-1,"detect_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":-1,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":2,"detect_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":0,"detect_index":3,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":0.5,"detect_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
        {R"({"camera_index":4294967296,"detect_index":0,"picture_name":"2024-03-15_10.00.00.000.jpg"})", "参数错误"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.left(200).constData());
        const RawHttpResponse r = post("get_detected_picture", row.body);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(resultOf(r), errorObject(row.error));
        EXPECT_FALSE(r.body.contains("secret"));
    }
}

TEST_F(StateRoutesTest, UnreadPicturesStayWithinTheReplyBudgetAndOffTheScreensThread)
{
    // One picture of 5 MiB, more than a socket that is not read takes in,
    // under a name of its own for every request (links to one file), so
    // each request reads its own.
    const QString folder = programDir.filePath(QStringLiteral("alarmimage/camera1/detect1/OK"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray picture(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    picture[0] = char(0xFF);
    picture[1] = char(0xD8);
    auto nameOf = [](int i) {
        return QStringLiteral("2024-03-15_") + QTime(10, 0).addMSecs(i).toString(QStringLiteral("hh.mm.ss.zzz")) +
               QStringLiteral(".jpg");
    };
    auto ask = [&](int i) {
        return postJson("get_detected_picture", R"({"camera_index":0,"detect_index":0,"detect_result":true,)"
                                                R"("picture_name":")" +
                                                    nameOf(i).toUtf8() + "\"}");
    };
    constexpr int kHosts = 4;
    constexpr int kEach = 64;
    const QByteArray first = QFile::encodeName(folder + QLatin1Char('/') + nameOf(0));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("alarmimage/camera1/detect1/OK/") + nameOf(0), picture));
    for (int i = 1; i <= kHosts * kEach + 1; ++i)
        ASSERT_EQ(::link(first.constData(), QFile::encodeName(folder + QLatin1Char('/') + nameOf(i)).constData()), 0)
            << i;
    const HttpLimits_MG limits = server->reactor->get_connection_limits();
    const qint64 before = qntest::residentBytes();

    // 64 clients from each of 127.0.0.2-5 ask and never read.
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int h = 0; h < kHosts; ++h) {
        for (int i = 0; i < kEach; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>());
            clients.back()->setSourceAddress("127.0.0." + QByteArray::number(2 + h));
            ASSERT_TRUE(clients.back()->connectTo(port));
            ASSERT_TRUE(clients.back()->send(ask(1 + h * kEach + i)));
        }
    }
    // The screen's thread serves the requests while they are answered; a
    // thread of the test watches the memory and the answers.
    std::atomic<bool> settled{false};
    std::atomic<qint64> most{before};
    auto watching = std::async(std::launch::async, [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < qntest::scaled(60000)) {
            most = std::max(most.load(), qntest::residentBytes());
            const qint64 held = server->reactor->replyBytesHeld() / picture.size();
            if (held + qint64(server->reactor->limitClosures().replies) == kHosts * kEach) {
                settled = true;
                return;
            }
            QThread::msleep(5);
        }
    });
    qntest::GuiProbe probe;
    EXPECT_TRUE(qntest::waitFor([&] { return settled.load(); }, 60000));
    probe.stop();
    watching.get();
    std::cout << "resident memory grew by " << (most - before) / 1024 << " KiB; " << probe.longestGap()
              << " ms without the screen's events\n";
    EXPECT_LT(most - before, limits.replyBudget + 32 * 1024 * 1024);
    EXPECT_LE(server->reactor->replyBytesHeld(), limits.replyBudget);
    EXPECT_LT(probe.longestGap(), qntest::scaled(100));

    // 127.0.0.1 gets its picture, byte for byte.
    const RawHttpResponse mine = post("get_detected_picture", R"({"camera_index":0,"detect_index":0,)"
                                                              R"("detect_result":true,"picture_name":")" +
                                                                  nameOf(kHosts * kEach + 1).toUtf8() + "\"}");
    EXPECT_EQ(mine.status, 200);
    EXPECT_TRUE(mine.body == picture);
}

// ---- the readers ----

TEST(NetworkApiParamsTest, TimeTexts)
{
    const struct
    {
        QJsonValue value;
        bool valid;
    } rows[] = {
        {QStringLiteral("2024-03-01 08:05:09"), true},
        {QStringLiteral("2024-02-29 23:59:59"), true},
        {QStringLiteral("2023-02-29 00:00:00"), false},
        {QStringLiteral("2024-13-01 00:00:00"), false},
        {QStringLiteral("2024-01-01 24:00:00"), false},
        {QStringLiteral("2024-1-5 08:00:00"), false},
        {QStringLiteral("2024-01-05 8:00:00"), false},
        {QStringLiteral("2024-01-05T08:00:00"), false},
        {QStringLiteral("2024-01-05 08:00:00 "), false},
        {QStringLiteral("2024-01-05 08:00:00; reboot"), false},
        {QStringLiteral("$(reboot)"), false},
        {QString(), false},
        {QJsonValue(20240105), false},
        {QJsonValue(QJsonValue::Null), false},
        {QJsonValue(QJsonValue::Undefined), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        EXPECT_EQ(NetworkApiParams::readTimeText(row.value).isValid(), row.valid);
    }
}

TEST(NetworkApiParamsTest, IndexesAndPictureNames)
{
    EXPECT_EQ(NetworkApiParams::readIndex(QJsonValue(3)), 3);
    EXPECT_EQ(NetworkApiParams::readIndex(QJsonValue(0)), 0);
    EXPECT_EQ(NetworkApiParams::readIndex(QJsonValue(-4)), -4);
    for (const QJsonValue& bad : {QJsonValue(QStringLiteral("1")), QJsonValue(1.5), QJsonValue(true),
                                  QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined),
                                  QJsonValue(3e12), QJsonValue(-3e12)})
        EXPECT_EQ(NetworkApiParams::readIndex(bad), -1);

    EXPECT_TRUE(NetworkApiParams::isSavedPictureName(QStringLiteral("2024-03-15_10.00.00.000.jpg")));
    EXPECT_TRUE(NetworkApiParams::isSavedPictureName(QStringLiteral("2024-12-31_23.59.59.999.jpg")));
    for (const char* bad : {"2024-03-15_10.00.00.jpg", "2024-03-15_10.00.00.000.JPG",
                            "2024-02-30_10.00.00.000.jpg", "2024-03-15_25.00.00.000.jpg",
                            "x2024-03-15_10.00.00.000.jpg", "2024-03-15_10.00.00.000.jpg\n",
                            "../2024-03-15_10.00.00.000.jpg", "2024-03-15_10.00.00.000.jpg.png",
                            "", "..", "/etc/passwd"})
        EXPECT_FALSE(NetworkApiParams::isSavedPictureName(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(NetworkApiParams::isSavedPictureName(
        QStringLiteral("2024-03-15_10.00.00.000.jpg") + QChar(0) + QStringLiteral(".png")));
}
