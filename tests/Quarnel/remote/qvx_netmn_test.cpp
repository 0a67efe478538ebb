// The network hub: "cnt_net/config.json", the detection-cycle record fed by
// the ROI store and the image saver, the last-detection object with its
// picture list, the first-cycle rule for the agent's cycle time, the clock
// sync against a time server on loopback, and the dialogs it is given.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QThreadPool>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QWidget>

#include "agentlinkapi.h"
#include "globals.h"
#include "guiprobe.h"
#include "logcapture.h"
#include "networkapi_server.h"
#include "qvx_netmn.h"
#include "rawhttpclient.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "testsupport.h"

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// PrintTo sits in Qt's namespace so that googletest finds it by argument-dependent lookup and
// prints QString values in failed expectations.
QT_END_NAMESPACE

namespace {

// Every test runs with the station clock fixed at this value. In hex it is 18bcfe56800, the tail
// of the expected cycle id "V18_press7_18bcfe56800".
constexpr qint64 kCycleStartMs = 1700000000000;

// Records what the hub hands the agent link, with the hub's view at the time.
class RecordingLink : public AgentLinkApi
{
public:
    // Keeps the hub so the callbacks can read the hub's state at the moment it calls them.
    explicit RecordingLink(QVX_NETMN* hub) : hub(hub) {}

    void init() override { calls << QStringLiteral("init"); }
    int isAllowSnd_2_VW() const override { return 1; }
    void cycleStarted(qint64 ms) override { calls << QStringLiteral("cycleStarted %1").arg(ms); }
    // Stores the deduction as the hub held it at this call; each call overwrites the stored value,
    // so a test sees what the last call saw.
    void sndDetectOnceInfo() override
    {
        // Reads the deduction before the hub updates it, and may take the cache lock.
        QMutexLocker lock(&hub->cacheLock);
        deductionSeen = hub->cycleDeduction.values();
        calls << QStringLiteral("sndDetectOnceInfo");
    }
    void sndAlarmPicture(int camera, int detect, bool isOK, const QString& path) override
    {
        // The bool argument formats as 0 or 1, so an NG picture of camera 0, detection 0 is
        // recorded as "sndAlarmPicture 0 0 0 <path>".
        calls << QStringLiteral("sndAlarmPicture %1 %2 %3 %4").arg(camera).arg(detect).arg(isOK).arg(path);
    }
    void sndRecordOperate(const QJsonObject&) override { calls << QStringLiteral("sndRecordOperate"); }
    void sndAlarmStartTiming(int detect) override { calls << QStringLiteral("sndAlarmStartTiming %1").arg(detect); }
    void sndAlarmFinishTiming() override { calls << QStringLiteral("sndAlarmFinishTiming"); }
    void setAlarmMark(int mark) override { calls << QStringLiteral("setAlarmMark %1").arg(mark); }
    void syncTempList(const QJsonObject&) override { calls << QStringLiteral("syncTempList"); }

    QVX_NETMN* hub;
    QStringList calls;
    QList<int> deductionSeen;
};

// Builds one ROI result. funcType 3 and funcName "gray" are the same for every result, so the
// detail JSON always shows roi_func 3.
param_roi roiResult(int camera, int detect, int roi, bool ok, int value = 0,
                    QVector<algorithm_param> params = {})
{
    param_roi r;
    r.camera = camera;
    r.detect = detect;
    r.roi = roi;
    r.funcType = 3;
    r.value = value;
    r.funcName = QStringLiteral("gray");
    r.params = params;
    r.ok = ok;
    return r;
}

// Formats the store key as "camera;detect;roi", so camera 0, detection 1, ROI 10 gives "0;1;10".
QString roiKey(const param_roi& r)
{
    return QStringLiteral("%1;%2;%3").arg(r.camera).arg(r.detect).arg(r.roi);
}

// Wraps the literal as the value of "v", so any JSON value, scalars included, parses as a
// document; a malformed literal fails the calling test.
QJsonValue parseJson(const char* text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + text + "}");
    EXPECT_FALSE(doc.isNull()) << text;
    return doc.object().value(QStringLiteral("v"));
}

// Compact text makes comparisons ignore the whitespace in raw literals and shows a readable diff.
// QJsonObject keeps its keys sorted, so key order in a literal does not matter.
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Compact));
}

// Each test gets a program folder from ProgramDirTest and a hub built from station settings but
// not yet started.
class NetHubTest : public qntest::ProgramDirTest
{
protected:
    // Freezes the clock and sets the device serial. The hub then gets a loopback address and a
    // free port for the API server that initStart starts.
    void SetUp() override
    {
        StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(kCycleStartMs));
        gDeviceID = QStringLiteral("SN-4711");
        StationSettings settings;
        // The API server starts with every initStart: loopback and a free port only.
        ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpPort), int(qntest::freeTcpPort())));
        hub.reset(new QVX_NETMN(settings));
    }
    // The link is removed before the hub is destroyed. Pool jobs such as the clock sync finish
    // before the clock override is cleared.
    void TearDown() override
    {
        AgentLinkApi::install(nullptr);
        hub.reset();
        QThreadPool::globalInstance()->waitForDone(5000);
        StationClock::clearOverride();
        gDeviceID.clear();
    }

    void writeConfig(const QJsonObject& config)
    {
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/config.json"), QJsonDocument(config).toJson()));
    }
    // Writes a configuration with the name and the two switches, then lets initStart read it. The
    // name "press7" ends up inside the cycle id.
    void startWith(bool net, bool api, const QString& devicename = QStringLiteral("press7"))
    {
        writeConfig({{"devicename", devicename}, {"device_worknetfunc", net}, {"device_workapifunc", api}});
        hub->initStart();
    }
    // lastDetect holds at most one record; hasRecord() tells whether one is held.
    QVX_NETMN::sAPI_LastDetect_Info record() { return hub->lastDetect.getValue(); }
    bool hasRecord() { return !hub->lastDetect.values().isEmpty(); }

    std::unique_ptr<QVX_NETMN> hub;
};

// ---- The cycle record ----

TEST_F(NetHubTest, CycleRecordCarriesBusinessIdTimesAndSummary)
{
    startWith(false, true);
    hub->start_PeriodRecord();
    ASSERT_TRUE(hasRecord());
    // The id is "V18_", the device name, and the cycle start in hex milliseconds.
    EXPECT_EQ(record().uuid, QStringLiteral("V18_press7_18bcfe56800"));
    const QString start = QDateTime::fromMSecsSinceEpoch(kCycleStartMs).toString("yyyy-MM-dd hh:mm:ss.zzz");
    EXPECT_EQ(record().starttime, start);
    EXPECT_TRUE(record().detectInfo.isEmpty());

    hub->insertRoiCache("0;0;0", roiResult(0, 0, 0, true));
    // Advancing the clock by 1234 ms makes the finish time kCycleStartMs + 1234.
    StationClock::advance(1234);
    hub->finish_PeriodRecord();

    const QJsonObject summary = record().detectInfo;
    // The keys are listed in QJsonObject's sorted order.
    EXPECT_EQ(QStringList(summary.keys()),
              (QStringList{"curProjectName", "detail", "detect_result", "device_id", "device_sn", "finishtime",
                           "starttime", "uuid"}));
    EXPECT_EQ(summary.value("device_id").toString(), "press7");
    EXPECT_EQ(summary.value("device_sn").toString(), "SN-4711");
    EXPECT_TRUE(summary.value("curProjectName").isString());
    EXPECT_EQ(summary.value("starttime").toString(), start);
    EXPECT_EQ(summary.value("finishtime").toString(),
              QDateTime::fromMSecsSinceEpoch(kCycleStartMs + 1234).toString("yyyy-MM-dd hh:mm:ss.zzz"));
    EXPECT_EQ(summary.value("uuid").toString(), "V18_press7_18bcfe56800");
    // The cycle passes because its only ROI passed.
    EXPECT_TRUE(summary.value("detect_result").toBool());

    // The next cycle starts empty.
    StationClock::advance(1000);
    // The clock now stands 2234 ms after the first start. 0x8ba = 2234 moves the id tail from
    // 18bcfe56800 to 18bcfe570ba, and starting the cycle empties the ROI store and the summary.
    hub->start_PeriodRecord();
    EXPECT_TRUE(hub->roiCache.isEmpty());
    EXPECT_TRUE(record().detectInfo.isEmpty());
    EXPECT_EQ(record().uuid, QStringLiteral("V18_press7_18bcfe570ba"));
}

TEST_F(NetHubTest, DetailFollowsTheRoiStore)
{
    // A name, minimum, value and maximum, shown in the detail as name, min, value and max.
    const algorithm_param limits{QStringLiteral("灰度"), 5, 40, 90};
    struct Case
    {
        const char* name;
        QList<param_roi> inserts;
        const char* detail;
        bool result;
    };
    // Groups follow the text order of "camera;detect", so "0;10" comes before "0;9", while ROIs
    // inside a group follow their numeric index, so 2 comes before 10. A group fails when any of
    // its ROIs failed, and the cycle fails when any group failed.
    const QList<Case> cases{
        {"no ROI measured", {}, "[]", true},
        {"ROIs by index, groups by text key",
         {roiResult(1, 0, 0, true), roiResult(0, 1, 10, true, 7), roiResult(0, 1, 2, true, 9)},
         R"([{"camera_index":0,"detect_index":1,"detect_result":true,"rois":[
               {"roi_index":2,"roi_result":true,"roi_func":3,"roi_value":9,"roi_algorithm":[]},
               {"roi_index":10,"roi_result":true,"roi_func":3,"roi_value":7,"roi_algorithm":[]}]},
             {"camera_index":1,"detect_index":0,"detect_result":true,"rois":[
               {"roi_index":0,"roi_result":true,"roi_func":3,"roi_value":0,"roi_algorithm":[]}]}])",
         true},
        {"a later result of the same ROI replaces the earlier",
         {roiResult(0, 0, 1, false, 3), roiResult(0, 0, 1, true, 4, {limits})},
         R"([{"camera_index":0,"detect_index":0,"detect_result":true,"rois":[
               {"roi_index":1,"roi_result":true,"roi_func":3,"roi_value":4,
                "roi_algorithm":[{"name":"灰度","min":5,"value":40,"max":90}]}]}])",
         true},
        {"one NG ROI fails its group and the cycle only",
         {roiResult(0, 0, 0, true), roiResult(2, 3, 0, false, 11)},
         R"([{"camera_index":0,"detect_index":0,"detect_result":true,"rois":[
               {"roi_index":0,"roi_result":true,"roi_func":3,"roi_value":0,"roi_algorithm":[]}]},
             {"camera_index":2,"detect_index":3,"detect_result":false,"rois":[
               {"roi_index":0,"roi_result":false,"roi_func":3,"roi_value":11,"roi_algorithm":[]}]}])",
         false},
        {"detection 10 sorts as text", {roiResult(0, 10, 0, true), roiResult(0, 9, 0, true)},
         R"([{"camera_index":0,"detect_index":10,"detect_result":true,"rois":[
               {"roi_index":0,"roi_result":true,"roi_func":3,"roi_value":0,"roi_algorithm":[]}]},
             {"camera_index":0,"detect_index":9,"detect_result":true,"rois":[
               {"roi_index":0,"roi_result":true,"roi_func":3,"roi_value":0,"roi_algorithm":[]}]}])",
         true},
    };
    // One started hub serves every case, since each start_PeriodRecord begins an empty cycle.
    startWith(false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->start_PeriodRecord();
        for (const param_roi& r : c.inserts)
            hub->insertRoiCache(roiKey(r), r);
        hub->finish_PeriodRecord();
        const QJsonObject summary = record().detectInfo;
        EXPECT_EQ(compact(summary.value("detail")), compact(parseJson(c.detail)));
        EXPECT_EQ(summary.value("detect_result").toBool(), c.result);
    }
}

// Four threads each insert 200 distinct ROIs of their own camera. Any lost insert would leave a
// group with fewer than 200.
TEST_F(NetHubTest, RoiStoreFromManyThreadsLosesNothing)
{
    startWith(false, true);
    hub->start_PeriodRecord();
    std::vector<std::thread> writers;
    for (int camera = 0; camera < 4; ++camera) {
        writers.emplace_back([this, camera] {
            for (int roi = 0; roi < 200; ++roi) {
                const param_roi r = roiResult(camera, 0, roi, true);
                hub->insertRoiCache(roiKey(r), r);
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    hub->finish_PeriodRecord();
    const QJsonArray detail = record().detectInfo.value("detail").toArray();
    ASSERT_EQ(detail.size(), 4);
    for (const QJsonValue& group : detail)
        EXPECT_EQ(group.toObject().value("rois").toArray().size(), 200);
}

// ---- Switches ----

TEST_F(NetHubTest, SwitchesDecideWhetherARecordIsKept)
{
    struct Case
    {
        bool net, api;
    };
    // Each pass first has a record made with net and API on, then restarts with the pass's
    // switches, so each result depends on those switches alone.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(QStringLiteral("net %1 api %2").arg(c.net).arg(c.api).toStdString());
        // The arguments are net, video and API, in that order, as the checks in the next test
        // show.
        hub->setWorkTask(true, false, true);
        hub->start_PeriodRecord();
        hub->finish_PeriodRecord();
        ASSERT_TRUE(hasRecord());

        startWith(c.net, c.api);
        RecordingLink link(hub.get());
        AgentLinkApi::install(&link);
        // A record is kept when either switch is on.
        const bool kept = c.net || c.api;

        hub->start_PeriodRecord();
        EXPECT_EQ(hasRecord(), kept);
        hub->insertRoiCache("0;0;0", roiResult(0, 0, 0, false));
        hub->finish_PeriodRecord();
        EXPECT_EQ(hasRecord(), kept);
        // With a switch on, finishing keeps the ROI store filled; with both off, finishing empties
        // it.
        EXPECT_EQ(hub->roiCache.isEmpty(), !kept);
        EXPECT_EQ(!record().detectInfo.isEmpty(), kept);

        hub->insertRoiCache("0;0;1", roiResult(0, 0, 1, false));
        hub->add_PeriodRecord_Picture(0, 0, false, "./alarmimage/camera1/detect1/NG/a.jpg");
        // The cycle has finished, so a picture is counted whenever a record is kept.
        EXPECT_EQ(record().pictures.size(), kept ? 1 : 0);
        EXPECT_EQ(hub->roiCache.isEmpty(), !kept) << "both off: a picture only clears";

        // The link hears of the cycle's result and picture only with its switch on.
        EXPECT_EQ(link.calls.contains("sndDetectOnceInfo"), c.net);
        EXPECT_EQ(link.calls.contains("sndAlarmPicture 0 0 0 ./alarmimage/camera1/detect1/NG/a.jpg"), c.net);
        AgentLinkApi::install(nullptr);
    }
}

TEST_F(NetHubTest, SetWorkTaskHoldsUntilTheNextInitStart)
{
    startWith(false, false);
    // setWorkTask changes only the switches in memory; the following initStart reads them again
    // from the configuration, which has them all off.
    hub->setWorkTask(true, true, true);
    EXPECT_TRUE(hub->device_worknetfunc());
    EXPECT_TRUE(hub->device_workvideo());
    EXPECT_TRUE(hub->device_workapifunc());
    EXPECT_EQ(hub->devicename(), "press7") << "only the switches change";
    hub->initStart();
    EXPECT_FALSE(hub->device_worknetfunc());
    EXPECT_FALSE(hub->device_workvideo());
    EXPECT_FALSE(hub->device_workapifunc());
}

// ---- Pictures and the last detection ----

TEST_F(NetHubTest, PicturesCountOnlyAfterTheCycleFinished)
{
    startWith(false, true);
    QString id;
    // Without a record the answer is an empty object.
    EXPECT_EQ(hub->lastDetectInfo(&id), QJsonObject()) << "no record";

    hub->start_PeriodRecord();
    // A picture added before the cycle finished is not kept.
    hub->add_PeriodRecord_Picture(0, 1, false, "./alarmimage/camera1/detect2/NG/early.jpg");
    EXPECT_TRUE(record().pictures.isEmpty());
    // An unfinished cycle still answers with an empty picture list and gives its id through the
    // pointer.
    EXPECT_EQ(hub->lastDetectInfo(&id), (QJsonObject{{"pictures", QJsonArray()}}));
    EXPECT_EQ(id, "V18_press7_18bcfe56800");

    hub->finish_PeriodRecord();
    // Pictures are keyed "camera;detect;result" with result 0 for NG and 1 for OK. The second NG
    // picture replaces the first under "0;1;0".
    hub->add_PeriodRecord_Picture(0, 1, false, "./alarmimage/camera1/detect2/NG/first.jpg");
    hub->add_PeriodRecord_Picture(0, 1, true, "./alarmimage/camera1/detect2/OK/ok.jpg");
    hub->add_PeriodRecord_Picture(0, 1, false, "./alarmimage/camera1/detect2/NG/second.jpg");
    const QMap<QString, QString> expected{{"0;1;0", "./alarmimage/camera1/detect2/NG/second.jpg"},
                                          {"0;1;1", "./alarmimage/camera1/detect2/OK/ok.jpg"}};
    EXPECT_EQ(record().pictures, expected);
    EXPECT_FALSE(record().detectInfo.isEmpty()) << "the summary stays with the pictures";

    // The answer is the summary plus a "pictures" array that holds only each picture's file name.
    const QJsonObject info = hub->lastDetectInfo(&id);
    EXPECT_EQ(compact(info.value("pictures")),
              compact(parseJson(R"([{"camera_index":0,"detect_index":1,"detect_result":false,"picture_name":"second.jpg"},
                                    {"camera_index":0,"detect_index":1,"detect_result":true,"picture_name":"ok.jpg"}])")));
    QJsonObject withoutPictures = info;
    withoutPictures.remove("pictures");
    EXPECT_EQ(withoutPictures, record().detectInfo);

    // Clearing the cycle cache drops the record, so the answer is empty again.
    hub->clearCycleCache();
    EXPECT_FALSE(hasRecord());
    EXPECT_EQ(hub->lastDetectInfo(&id), QJsonObject());
}

TEST_F(NetHubTest, PictureListRule)
{
    // Pictures are read in the map's text order, and ';' sorts after the digits. Empty and
    // non-numeric fields read as 0, and any third field other than 1 counts as NG. Only the file
    // name of "/abs/path/d.jpg" is kept, and keys with two or four parts are skipped.
    const QMap<QString, QString> pictures{
        {"0;1;1", "./alarmimage/camera1/detect2/OK/a.jpg"},
        {"1;2", "b.jpg"},                   // two parts: left out
        {"1;2;0;4", "c.jpg"},               // four parts: left out
        {"2;0;0", "/abs/path/d.jpg"},
        {"x;1;1", "e.jpg"},                 // not a number: 0
        {"3;3;2", "f.jpg"},                 // neither 1 nor 0: NG
        {";;1", "g.jpg"},                   // ";" sorts after the digits
    };
    EXPECT_EQ(compact(QVX_NETMN::pictureList(pictures)), compact(parseJson(R"([
        {"camera_index":0,"detect_index":1,"detect_result":true,"picture_name":"a.jpg"},
        {"camera_index":2,"detect_index":0,"detect_result":false,"picture_name":"d.jpg"},
        {"camera_index":3,"detect_index":3,"detect_result":false,"picture_name":"f.jpg"},
        {"camera_index":0,"detect_index":0,"detect_result":true,"picture_name":"g.jpg"},
        {"camera_index":0,"detect_index":1,"detect_result":true,"picture_name":"e.jpg"}])")));
}

// A second thread keeps adding pictures while 200 cycles run. Every snapshot must hold the rule
// that pictures appear only together with a finished summary.
TEST_F(NetHubTest, PicturesFromTheSaverThreadWhileCyclesRun)
{
    startWith(false, true);
    hub->start_PeriodRecord();
    hub->finish_PeriodRecord();
    std::atomic<bool> stop{false};
    std::thread saver([this, &stop] {
        int n = 0;
        while (!stop.load()) {
            hub->add_PeriodRecord_Picture(n % 3, 0, true, QStringLiteral("p%1.jpg").arg(n));
            ++n;
        }
    });
    for (int i = 0; i < 200; ++i) {
        hub->start_PeriodRecord();
        hub->insertRoiCache("0;0;0", roiResult(0, 0, 0, true));
        hub->finish_PeriodRecord();
        // A picture is never in a cycle that has not finished.
        const QVX_NETMN::sAPI_LastDetect_Info r = record();
        EXPECT_TRUE(r.pictures.isEmpty() || !r.detectInfo.isEmpty());
    }
    stop = true;
    saver.join();
}

// ---- First cycle and the agent's deduction ----

TEST_F(NetHubTest, FirstFinishedCycleFixesTheDeductionRule)
{
    struct Case
    {
        const char* name;
        QList<bool> results;
        // cycleDeduction after each cycle end: -1 empty
        QList<int> deduction;
    };
    const QList<Case> cases{
        {"first NG: every end sets 0", {false, true, true, false}, {0, 0, 0, 0}},
        {"first OK: every end empties", {true, false, false}, {0, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the fixture so the first-result rule starts unset, and it tears the
        // fixture down at the end of the case.
        SetUp();
        startWith(true, false);
        RecordingLink link(hub.get());
        AgentLinkApi::install(&link);
        EXPECT_TRUE(hub->firstResult.values().isEmpty());
        for (int i = 0; i < c.results.size(); ++i) {
            hub->start_PeriodRecord();
            hub->insertRoiCache("0;0;0", roiResult(0, 0, 0, c.results[i]));
            // The link adds alarm time while the cycle runs.
            if (!hub->cycleDeduction.values().isEmpty())
                hub->cycleDeduction.setValue(750);
            hub->finish_PeriodRecord();
            const QList<int> held = hub->cycleDeduction.values();
            EXPECT_EQ(held.isEmpty() ? -1 : held.first(), c.deduction[i]) << "cycle " << i;
            // firstResult keeps only the first finished cycle's result, whatever follows.
            EXPECT_EQ(hub->firstResult.values(), QList<bool>{c.results.first()});
        }
        // The link read the deduction before the hub reset it.
        EXPECT_EQ(link.deductionSeen, c.results.first() ? QList<int>() : QList<int>{750});
        AgentLinkApi::install(nullptr);
        TearDown();
    }
}

// ---- "cnt_net/config.json" ----

TEST_F(NetHubTest, ConfigurationForms)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        QString devicename;
        bool net, video, api;
        QString workspace;
    };
    // Unreadable JSON, a top-level array, or a key repeated after an object value each give an
    // empty configuration with defaults. A key repeated after text keeps the last value. A value
    // of the wrong type takes its default, and a workspace gets a trailing slash.
    const QList<Case> cases{
        {"all keys",
         R"({"devicename":"press7","device_worknetfunc":true,"device_workvideo":true,"device_workapifunc":true,
             "workspace":"./ws/a/b/","version":"1.2","camcount":2})",
         "press7", true, true, true, "./ws/a/b/"},
        {"not JSON: an empty object", "{\"devicename\":", "", false, false, false, "./cnt_net/workspace/"},
        {"an array: an empty object", "[true]", "", false, false, false, "./cnt_net/workspace/"},
        {"a key repeated after an object: an empty object",
         R"({"devicename":{},"devicename":"press7","device_workvideo":true})", "", false, false, false,
         "./cnt_net/workspace/"},
        {"a key repeated after text: the last one", R"({"devicename":"a","devicename":"press7"})", "press7", false,
         false, false, "./cnt_net/workspace/"},
        {"wrong types take the defaults",
         R"({"devicename":7,"device_worknetfunc":"true","device_workvideo":1,"device_workapifunc":null,"workspace":5})",
         "", false, false, false, "./cnt_net/workspace/"},
        {"an empty workspace is not the root folder", R"({"workspace":""})", "", false, false, false,
         "./cnt_net/workspace/"},
        {"workspace without a trailing slash", R"({"workspace":"./ws/c","device_workvideo":true})", "", false, true,
         false, "./ws/c/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All switches are set on before each case, so a false result must come from initStart's
        // defaults and not from what an earlier case left.
        hub->setWorkTask(true, true, true);
        ASSERT_TRUE(programDir.writeFile("cnt_net/config.json", c.content));
        hub->initStart();
        EXPECT_EQ(hub->devicename(), c.devicename);
        EXPECT_EQ(hub->device_worknetfunc(), c.net);
        EXPECT_EQ(hub->device_workvideo(), c.video);
        EXPECT_EQ(hub->device_workapifunc(), c.api);
        EXPECT_EQ(hub->workspace(), c.workspace);
        // initStart creates the workspace folder, the default one included.
        EXPECT_TRUE(QFileInfo(c.workspace).isDir());
    }
}

TEST_F(NetHubTest, UnreadableConfigurationChangesNothing)
{
    startWith(true, true);
    hub->start_PeriodRecord();
    RecordingLink link(hub.get());
    AgentLinkApi::install(&link);

    // A missing file and a folder at the file's path must both leave everything as it was.
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "a folder in its place" : "missing");
        QFile::remove(programDir.filePath("cnt_net/config.json"));
        if (asFolder) {
            ASSERT_TRUE(QDir().mkpath(programDir.filePath("cnt_net/config.json")));
        }
        hub->initStart();
        EXPECT_EQ(hub->devicename(), "press7");
        EXPECT_TRUE(hub->device_worknetfunc());
        EXPECT_TRUE(hub->device_workapifunc());
        EXPECT_TRUE(hasRecord()) << "the open cycle stays";
        // The link was installed after the first initStart, so an empty call list shows the later
        // calls neither started nor stopped it.
        EXPECT_TRUE(link.calls.isEmpty()) << "the link is neither started nor stopped";
    }
}

TEST_F(NetHubTest, InitStartRestartsLinkAndServerAndEmptiesTheCycle)
{
    // The link is installed before the first initStart, so its init call is recorded even though
    // only the API is on.
    RecordingLink link(hub.get());
    AgentLinkApi::install(&link);
    startWith(false, true);
    EXPECT_EQ(link.calls, QStringList{"init"}) << "the link stops itself when switched off";
    hub->start_PeriodRecord();
    hub->insertRoiCache("0;0;0", roiResult(0, 0, 0, true));
    hub->initStart();
    EXPECT_FALSE(hasRecord());
    EXPECT_TRUE(hub->roiCache.isEmpty());
    // Each initStart starts the link again, and it also restarts the API server, which the next
    // check confirms.
    EXPECT_EQ(link.calls.count("init"), 2);
    EXPECT_TRUE(hub->apiServer()->reactor && hub->apiServer()->port > 0);
}

TEST_F(NetHubTest, ServesUntilTheStationStops)
{
    auto connects = [this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, hub->apiServer()->port);
        return socket.waitForConnected(2000);
    };
    // Before initStart nothing listens on the configured port.
    EXPECT_FALSE(connects()) << "nothing listens before initStart";
    startWith(false, true);
    EXPECT_TRUE(connects());
    hub->stopServing();
    EXPECT_FALSE(connects());
}

TEST_F(NetHubTest, ListensOnlyWhileTheApiIsSwitchedOn)
{
    const quint16 port = hub->apiServer()->port;
    // The connection outcome and, once connected, whether an HTTP answer came.
    auto probe = [port] {
        qntest::RawHttpClient client;
        if (!client.connectTo(port, 500))
            return QStringLiteral("refused");
        client.close();
        const qntest::RawHttpResponse r = qntest::RawHttpClient::exchangeServed(
            port, qntest::RawHttpClient::get("/v18/http/get_product_infos"), 5000);
        return QStringLiteral("answered %1").arg(r.status);
    };
    startWith(false, false);
    EXPECT_EQ(probe(), QStringLiteral("refused")) << "off";
    startWith(false, true);
    EXPECT_EQ(probe(), QStringLiteral("answered 200")) << "on";
    startWith(false, false);
    EXPECT_EQ(probe(), QStringLiteral("refused")) << "off again";
}

TEST_F(NetHubTest, TokenWrittenAnyOtherWayThanOneBearerWordRefusesEveryone)
{
    const quint16 port = hub->apiServer()->port;
    // The port is kept and the hub destroyed so each case can build a new hub from its own
    // station.ini on the same port.
    hub.reset();
    struct Case
    {
        const char* row;
        QByteArray line;  // as written in station.ini
        bool usable;
    };
    // A comma makes QSettings read a list, and "@Invalid()" is how QSettings writes an invalid
    // value. Only one bearer word long enough counts as usable.
    const Case cases[] = {
        {"a list, as QSettings reads a comma", "token=abcdefghij,klmnopqrst", false},
        {"a comment mark", "token=abcdefghij;klmnopqrst", false},
        {"too short", "token=short", false},
        {"quoted with a blank", "token=\"abcdefghij klmnopqrst\"", false},
        {"one bearer word", "token=Zq7x91Kp3mW8vT2a+/==", true},
        // No text at all: not read as no token, which would open the API.
        {"no text", "token=@Invalid()", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("station.ini"),
                                         "[http]\naddress=127.0.0.1\nport=" + QByteArray::number(port) + "\n" +
                                             c.line + "\n"));
        qntest::LogCapture log;
        hub.reset(new QVX_NETMN(StationSettings()));
        startWith(false, true);
        EXPECT_EQ(log.has(QtWarningMsg, QStringLiteral("bearer token set is not usable")), !c.usable)
            << log.dump();
        // Setting every counter to 7 lets the test see whether a clear went through.
        for (int i = 0; i < kMaxCameras; ++i)
            gAllNum[i] = 7;
        const QByteArray clear = qntest::RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}");
        // A request without Authorization gets 401 in every case.
        EXPECT_EQ(qntest::RawHttpClient::exchangeServed(port, clear).status, 401);
        EXPECT_EQ(int(gAllNum[0]), 7) << "counters kept";
        // Only a usable token, sent as written, opens the station.
        const QByteArray sent = "Authorization: Bearer " + c.line.mid(6) + "\r\n";
        const qntest::RawHttpResponse r = qntest::RawHttpClient::exchangeServed(
            port, qntest::RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}", sent));
        EXPECT_EQ(r.status, c.usable ? 200 : 401);
        EXPECT_EQ(int(gAllNum[0]), c.usable ? 0 : 7);
        hub.reset();
    }
    // Counters go back to 0, and a hub is built again for the fixture's TearDown.
    for (int i = 0; i < kMaxCameras; ++i)
        gAllNum[i] = 0;
    hub.reset(new QVX_NETMN(StationSettings()));
}

TEST_F(NetHubTest, GetConfigValue)
{
    ASSERT_TRUE(programDir.writeFile("cnt_net/config.json",
                                     R"({"serveraddr":"127.0.0.1","serverport":10440,"flag":true,"name":"x"})"));
    // The file is read on each call. JSON numbers come back as doubles, and a missing key,
    // unreadable JSON or a missing file give an invalid QVariant.
    EXPECT_EQ(QVX_NETMN::getConfigValue("serveraddr"), QVariant(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(QVX_NETMN::getConfigValue("serverport").type(), QVariant::Double);
    EXPECT_EQ(QVX_NETMN::getConfigValue("flag"), QVariant(true));
    EXPECT_FALSE(QVX_NETMN::getConfigValue("missing").isValid());

    ASSERT_TRUE(programDir.writeFile("cnt_net/config.json", R"({"name":"x",)"));
    EXPECT_FALSE(QVX_NETMN::getConfigValue("name").isValid());
    QFile::remove(programDir.filePath("cnt_net/config.json"));
    EXPECT_FALSE(QVX_NETMN::getConfigValue("name").isValid());
}

// ---- Clock sync ----

class ClockSyncTest : public NetHubTest
{
protected:
    // The time server is killed before the base teardown waits for pool jobs.
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
        NetHubTest::TearDown();
    }
    // Starts the time server; its port goes into the configuration.
    void startServer(const char* mode, const QByteArray& body)
    {
        port = qntest::freeTcpPort();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start("/usr/bin/python3", {qntest::sourceDir() + "/tests/Quarnel/remote/time_server.py",
                                          QString::fromLatin1(mode), QString::number(port),
                                          programDir.filePath("requests.txt"), QString::fromUtf8(body)});
        ASSERT_TRUE(server.waitForReadyRead(10000));
        ASSERT_TRUE(server.readLine().startsWith("ready"));
    }
    // One logged request line per request the time server received.
    QStringList requests() const
    {
        return QString::fromLatin1(programDir.readFile("requests.txt")).split('\n', Qt::SkipEmptyParts);
    }

    QProcess server;
    quint16 port = 0;
};

TEST_F(ClockSyncTest, SetsTheClockFromTheTimeServer)
{
    startServer("answer", R"({"result":{"time":1700000000987}})");
    writeConfig({{"serveraddr", "127.0.0.1"}, {"serverport", QString::number(port)}});
    // The time server answers 1700000000987 ms; formatting to whole seconds drops the 987 ms, so
    // the expected clock setting is the same second as kCycleStartMs.
    QVX_NETMN::getNTP_Timing_sync();
    EXPECT_EQ(requests(), QStringList{"GET /monitor17/api/time HTTP/1.1"});
    // Set on the clock's thread.
    const QStringList set{"setClock " + QDateTime::fromMSecsSinceEpoch(kCycleStartMs).toString("yyyy-MM-dd hh:mm:ss")};
    // The clock is set on another thread, so the test waits for the action.
    EXPECT_TRUE(qntest::waitFor([&] { return qntest::actions().actions() == set; }))
        << qntest::actions().actions().join(' ').toStdString();
}

// The real clock steps in station mode, "date" answering and "hwclock"
// hanging to its limit: the sync holds its thread (the global pool's) no
// longer than the time server's answer, the clock is set on the clock's
// own thread meanwhile, and the log says that the hardware clock kept the
// old time. No command reaches the host.
TEST_F(ClockSyncTest, AHungHwclockHoldsNoPoolThreadAndIsLoggedAsNotSaved)
{
    startServer("answer", R"({"result":{"time":1700000000987}})");
    writeConfig({{"device_worknetfunc", true}, {"serveraddr", "127.0.0.1"}, {"serverport", QString::number(port)}});
    // In station mode the clock steps become "date" and "hwclock" commands, which the handler
    // records instead of running.
    qntest::StationModeActions stationMode(&qntest::actions());
    std::atomic<bool> hwclockEnded{false};
    // hwclockEnded turns true only after the hung hwclock handler returns, so false later means
    // the command is still hanging.
    qntest::commands().setHandler([&hwclockEnded, hung = qntest::hungHwclock()](const qntest::RecordedCommand& c) {
        const CommandResult result = hung(c);
        hwclockEnded = hwclockEnded || c.program == QLatin1String("hwclock");
        return result;
    });

    qntest::LogCapture log;
    // GuiProbe measures how long this thread goes without handling events; a gap under 100 ms
    // (scaled) shows nothing blocked it.
    qntest::GuiProbe probe;
    hub->initStart();
    ASSERT_TRUE(qntest::waitFor([this] { return requests().size() == 1; }));
    ASSERT_TRUE(qntest::waitFor([] { return qntest::commands().ran(QStringLiteral("hwclock")); }));
    // The pool's job is done while "hwclock" still hangs.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(1000));
    EXPECT_FALSE(hwclockEnded.load());
    ASSERT_TRUE(qntest::waitFor([&] { return log.contains(QLatin1String("hardware clock not saved")); }, 10000))
        << log.dump();
    probe.stop();
    EXPECT_LT(probe.longestGap(), qntest::scaled(100));
    const QString time = QDateTime::fromMSecsSinceEpoch(kCycleStartMs).toString("yyyy-MM-dd hh:mm:ss");
    QStringList clockSteps;
    for (const qntest::RecordedCommand& c : qntest::commands().calls())
        if (c.program == QLatin1String("date") || c.program == QLatin1String("hwclock"))
            clockSteps << c.line();
    // The steps are setting the system clock to the server's second, then saving it to the
    // hardware clock.
    EXPECT_EQ(clockSteps, (QStringList{"date -s " + time, "hwclock --systohc"}));
}

TEST_F(ClockSyncTest, LeavesTheClockAlone)
{
    struct Case
    {
        const char* name;
        const char* mode;
        QByteArray body;
        bool portAsNumber;
        bool asked;
    };
    // A port written as a JSON number means no request is made. A time given as text, a missing
    // result object, non-JSON, or a "result" repeated after an array are each requested but leave
    // the clock alone.
    const QList<Case> cases{
        {"port as a number", "answer", R"({"result":{"time":1700000000000}})", true, false},
        {"time as text", "answer", R"({"result":{"time":"1700000000000"}})", false, true},
        {"no result object", "answer", R"({"time":1700000000000})", false, true},
        {"not JSON", "answer", "<html>", false, true},
        // Refused as not JSON: the parser would lose the first "result".
        {"result repeated after an array", "answer", R"({"result":[1],"result":{"time":1700000000000}})", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.mode, c.body);
        QJsonObject config{{"serveraddr", "127.0.0.1"}};
        config.insert("serverport", c.portAsNumber ? QJsonValue(int(port)) : QJsonValue(QString::number(port)));
        writeConfig(config);
        QVX_NETMN::getNTP_Timing_sync();
        EXPECT_EQ(requests().size(), c.asked ? 1 : 0);
        EXPECT_TRUE(qntest::actions().actions().isEmpty());
        // Each case gets its own server and an empty request log, so the counts belong to the
        // case.
        server.kill();
        server.waitForFinished(3000);
        QFile::remove(programDir.filePath("requests.txt"));
    }

    // Host or port that would change the request: not asked at all.
    for (const char* host : {"127.0.0.1/evil?", "user@127.0.0.1"}) {
        writeConfig({{"serveraddr", host}, {"serverport", "80"}});
        QElapsedTimer timer;
        timer.start();
        QVX_NETMN::getNTP_Timing_sync();
        EXPECT_LT(timer.elapsed(), 500) << host;
    }
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

TEST_F(ClockSyncTest, GivesUpOnASilentServerAfterASecond)
{
    startServer("hang", "");
    writeConfig({{"serveraddr", "127.0.0.1"}, {"serverport", QString::number(port)}});
    QElapsedTimer timer;
    timer.start();
    QVX_NETMN::getNTP_Timing_sync();
    // Coarse timers fire up to 5 % early; busy machines make it later.
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), qntest::scaled(5000));
    EXPECT_EQ(requests().size(), 1);
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

TEST_F(ClockSyncTest, InitStartSyncsOnlyWithTheLinkOn)
{
    startServer("answer", R"({"result":{"time":1700000000000}})");
    for (const bool net : {false, true}) {
        SCOPED_TRACE(net ? "link on" : "link off");
        writeConfig({{"device_worknetfunc", net},
                     {"serveraddr", "127.0.0.1"},
                     {"serverport", QString::number(port)}});
        hub->initStart();
        QThreadPool::globalInstance()->waitForDone(5000);
        EXPECT_EQ(requests().size(), net ? 1 : 0);
        // Set on the clock's thread.
        qntest::waitFor([&] { return qntest::actions().actions().size() == (net ? 1 : 0); }, net ? 5000 : 300);
        EXPECT_EQ(qntest::actions().actions().size(), net ? 1 : 0);
    }
}

TEST_F(ClockSyncTest, InitStartDoesNotWaitForTheTimeServer)
{
    startServer("hang", "");
    writeConfig({{"device_worknetfunc", true}, {"serveraddr", "127.0.0.1"}, {"serverport", QString::number(port)}});
    QElapsedTimer timer;
    timer.start();
    // The sync runs in the pool while initStart returns; the pool is drained before the check that
    // the clock stayed alone.
    hub->initStart();
    // The sync waits a whole second for this server; initStart must not.
    EXPECT_LT(timer.elapsed(), 800);
    ASSERT_TRUE(qntest::waitFor([this] { return requests().size() == 1; }));
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

// ---- The settings screen's dialogs ----

// Records what the hub asks of its dialogs.
class RecordingDialogs : public QVX_NETMN::Dialogs
{
public:
    // Writes into the test's list; the destructor's "gone" shows when the hub destroys the
    // dialogs.
    explicit RecordingDialogs(QStringList* calls) : _calls(calls) {}
    ~RecordingDialogs() override { _calls->append(QStringLiteral("gone")); }
    // The widget is mutable so this const method can return a non-const pointer to it.
    QWidget* netDialog() const override { return &_netDialog; }
    int execNetDialog() override
    {
        _calls->append(QStringLiteral("execNetDialog"));
        return 1;
    }
    int openVersionDialog(QWidget* mainWindow) override
    {
        _calls->append(QStringLiteral("openVersionDialog ") + mainWindow->objectName());
        // The distinct value 7 shows the hub returns the dialog's result unchanged.
        return 7;
    }

private:
    QStringList* _calls;
    mutable QWidget _netDialog;
};

TEST_F(NetHubTest, OpensTheDialogsItWasGivenAndNoneWithout)
{
    // Without dialogs nothing is shown: no network dialog, a cancel, an
    // unreadable listing.
    EXPECT_EQ(hub->gpNetDialog(), nullptr);
    EXPECT_EQ(hub->execNetDialog(), 0);
    EXPECT_EQ(hub->openVersionDialog(nullptr), NetworkHubApi::kVersionListingFailed);

    QStringList calls;
    auto dialogs = std::make_unique<RecordingDialogs>(&calls);
    // The pointer is taken before ownership moves into the hub.
    const QWidget* netDialog = dialogs->netDialog();
    hub->setDialogs(std::move(dialogs));
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("main"));
    EXPECT_EQ(hub->gpNetDialog(), netDialog);
    EXPECT_EQ(hub->execNetDialog(), 1);
    EXPECT_EQ(hub->openVersionDialog(&mainWindow), 7);
    EXPECT_EQ(calls, QStringList({"execNetDialog", "openVersionDialog main"}));
    // The hub owns them.
    hub.reset();
    EXPECT_EQ(calls.last(), QStringLiteral("gone"));
}

// ---- Start-up ----

TEST_F(NetHubTest, GetInstanceCreatesAndInstallsOneHub)
{
    // getInstance creates the hub on the first call, returns it on every later call, and installs
    // it as NetworkHubApi's instance.
    QVX_NETMN* first = QVX_NETMN::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QVX_NETMN::getInstance(), first);
    EXPECT_EQ(NetworkHubApi::instance(), first);
    EXPECT_FALSE(first->device_workapifunc()) << "switches stay off until initStart";
    // Start-up gives it its dialogs.
    EXPECT_EQ(first->gpNetDialog(), nullptr);
    EXPECT_EQ(first->openVersionDialog(nullptr), NetworkHubApi::kVersionListingFailed);
    // The process hub lives on; later tests install their own.
    NetworkHubApi::install(nullptr);
}

}  // namespace
