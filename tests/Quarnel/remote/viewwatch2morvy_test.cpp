// The monitor agent link against a python3 stand-in agent on loopback: the
// messages the hub's calls produce (path, gate, body, task id), the link's
// states, the restart back-off with the agent absent, the alarm phases, the
// working-time records, and one start of the stand-in through the real
// process runner.
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

#include <atomic>
#include <functional>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "agenttestutil.h"
#include "algorithmparam.h"
#include "globals.h"
#include "platformmode.h"
#include "qvx_netmn.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "tcpreactor.h"
#include "testsupport.h"
#include "videoshare.h"
#include "viewwatch2morvy.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

namespace {

const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");
const QString kRecord = QStringLiteral("/inline/bymain/recordoperate");
const QString kAlarmStart = QStringLiteral("/inline/bymain/alarm_starttiming");
const QString kAlarmFinish = QStringLiteral("/inline/bymain/alarm_finishtiming");
const QString kTempList = QStringLiteral("/inline/bymain/synctemplist");
const QString kWorkingTime = QStringLiteral("/inline/bymain/working_time_record");
const QString kVideoMem = QStringLiteral("/inline/bymain/offervideomem");
const QString kAlarmPicture = QStringLiteral("/inline/bymain/alarmpicture");
const QString kDetectOnce = QStringLiteral("/inline/bymain/detectonceinfo");

const QByteArray kAllowed = R"({"result": {"cntserver": true, "register": true}})";
const QString kAlarmId = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");

using agenttest::StandinFolder;
using agenttest::standinScript;

// Starts of the agent: the runner's only detached commands.
int agentStarts()
{
    int starts = 0;
    for (const qntest::RecordedCommand& call : qntest::commands().calls())
        starts += call.detached ? 1 : 0;
    return starts;
}

class AgentLinkTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        port = qntest::freeTcpPort();
        StationSettings settings;
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kAgentPort), int(port)));
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), programDir.path()));
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/sys/kernel/random/uuid"),
                                         kAlarmId.toLatin1() + "\n"));
        numCamera = 3;
        hub = std::make_unique<QVX_NETMN>(settings);
        link = std::make_unique<ViewWatch2MORVY>(hub.get(), settings);
        AgentLinkApi::install(link.get());
        window.setRunState(1);
    }

    void TearDown() override
    {
        // No segment or semaphore of a failed test stays in the system.
        agenttest::dropLink(link, hub);
        AgentLinkApi::install(nullptr);
        if (standin.state() != QProcess::NotRunning) {
            standin.kill();
            standin.waitForFinished(5000);
        }
        numCamera = 0;
    }

    // Starts the stand-in on the link's port and waits until it listens.
    void startStandin(const QByteArray& reply = kAllowed)
    {
        agent.setReply(reply);
        standin.setProcessChannelMode(QProcess::ForwardedChannels);
        standin.start(QStringLiteral("/usr/bin/python3"),
                      {standinScript(), QStringLiteral("--port"), QString::number(port), QStringLiteral("--dir"),
                       agent.path()});
        ASSERT_TRUE(standin.waitForStarted(5000));
        ASSERT_TRUE(qntest::waitFor([&] { return agent.ready(); }, 10000)) << "the stand-in agent did not listen";
    }

    // Link on, connected, and (with the default reply) allowed to send.
    void bringUp(int expectedPermission = 1)
    {
        hub->setWorkTask(true, false, false);
        link->init();
        // A busy machine may miss init's one short connection wait; the
        // ticks try again, as on the station.
        ASSERT_TRUE(qntest::waitFor(
            [&] {
                if (!link->getSoftCnted())
                    link->SlotTimerHB();
                return link->getSoftCnted();
            },
            10000))
            << "no connection to the stand-in";
        link->sndHeartBeat();
        ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == expectedPermission; }))
            << "permission " << link->isAllowSnd_2_VW();
        link->waitForCommands(5000);
    }

    bool waitForCount(const QString& path, int count, int timeoutMs = 5000)
    {
        return qntest::waitFor([&] { return agent.count(path) >= count; }, timeoutMs);
    }
    // Lets queued answers and stray posts arrive before looking for absence.
    void drain(int ms = 300)
    {
        qntest::waitFor([] { return false; }, ms);
    }
    // The same two without running this thread's events: the link's own
    // one-second tick cannot fire, so only the ticks the test makes count.
    bool waitForCountUnticked(const QString& path, int count, int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        while (agent.count(path) < count) {
            if (waited.hasExpired(timeoutMs))
                return false;
            QThread::msleep(10);
        }
        return true;
    }
    static void drainUnticked(int ms = 300) { QThread::msleep(ms); }

    quint16 port = 0;
    qntest::FakeMainWindow window;
    std::unique_ptr<QVX_NETMN> hub;
    std::unique_ptr<ViewWatch2MORVY> link;
    StandinFolder agent{programDir.filePath(QStringLiteral("standin"))};
    QProcess standin;
};

param_roi roiResult(int camera, int detect, int roi, int funcType, int value, bool ok)
{
    param_roi r;
    r.camera = camera;
    r.detect = detect;
    r.roi = roi;
    r.funcType = funcType;
    r.value = value;
    r.funcName = QStringLiteral("f");
    r.ok = ok;
    return r;
}

}  // namespace

// ---- what the link makes of texts and numbers ---------------------------------------

TEST(AgentLinkRules, DeviceStateFollowsAlarmStateBeforeRunState)
{
    struct Case
    {
        int alarm;
        int run;
        const char* text;
    };
    const Case cases[] = {
        {2, 1, "检测完毕NG"}, {3, 1, "设置区域中"}, {1, 3, "检测完毕OK"}, {0, 2, "模板训练中"},
        {0, 1, "运行中"},     {0, 3, "停止检测"},   {0, 0, "UNKNOW"},     {4, 7, "UNKNOW"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewWatch2MORVY::deviceStateText(c.alarm, c.run), QString::fromUtf8(c.text))
            << "alarm " << c.alarm << " run " << c.run;
}

TEST(AgentLinkRules, HeartbeatReplySetsOnlyFlagsGivenAsBools)
{
    struct Case
    {
        const char* body;
        bool cntserver, registered, needokimg, needvideo;
    };
    const Case cases[] = {
        {R"({"result": {"cntserver": true, "register": true}})", true, true, false, false},
        {R"({"result": {"cntserver": true, "register": true, "needokimg": true, "needvideo": true}})", true,
         true, true, true},
        {R"({"result": {"cntserver": true}})", true, false, false, false},
        {R"({"result": {"cntserver": "true", "register": 1, "needokimg": null}})", false, false, false, false},
        {R"({"result": [true, true]})", false, false, false, false},
        {R"({"result": true})", false, false, false, false},
        {R"({"cntserver": true, "register": true})", false, false, false, false},
        {R"({})", false, false, false, false},
    };
    for (const Case& c : cases) {
        const auto flags = ViewWatch2MORVY::parseHeartbeatReply(QJsonDocument::fromJson(c.body).object());
        EXPECT_EQ(flags.cntserver, c.cntserver) << c.body;
        EXPECT_EQ(flags.registered, c.registered) << c.body;
        EXPECT_EQ(flags.needokimg, c.needokimg) << c.body;
        EXPECT_EQ(flags.needvideo, c.needvideo) << c.body;
    }
}

TEST(AgentLinkRules, DetectTimeDeductsAlarmTimeInWholeTenths)
{
    struct Case
    {
        int tenths;
        bool hasDeduction;
        int deductionMs;
        double seconds;
    };
    const Case cases[] = {
        {123, true, 4567, 7.8},  // 4567 ms are 45 tenths
        {123, true, 4599, 7.8},  // truncated, not rounded
        {123, false, 0, 12.3},   {123, true, 0, 12.3},
        {10, true, -150, 1.1},   // toward zero: -1 tenth
        {0, false, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ViewWatch2MORVY::detectTime(c.tenths, c.hasDeduction ? &c.deductionMs : nullptr), c.seconds)
            << c.tenths << " tenths, " << c.deductionMs << " ms";
}

TEST(AgentLinkRules, ClearMethodTexts)
{
    const QMap<int, QString> texts{{4, QStringLiteral("不检测此模解除")},
                                   {5, QStringLiteral("添加为模板解除")},
                                   {6, QStringLiteral("重新检测切换到模腔检测")},
                                   {7, QStringLiteral("进行重检检测")},
                                   {8, QStringLiteral("重检检测OK")},
                                   {3, QStringLiteral("unknow")},
                                   {9, QStringLiteral("unknow")}};
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        EXPECT_EQ(ViewWatch2MORVY::clearMethodText(it.key()), it.value()) << it.key();
}

TEST(AgentLinkRules, SettingsGiveAgentPortAndVideoKeyPath)
{
    qntest::TempProgramDir dir;
    QVX_NETMN hub{StationSettings()};
    ViewWatch2MORVY defaults(&hub, StationSettings());
    EXPECT_EQ(defaults.agentPort(), 10431);
    EXPECT_EQ(defaults.videoKeyPath(), QStringLiteral("/tmp"));

    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kAgentPort), 20431));
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kVideoKeyPath), dir.path()));
    ViewWatch2MORVY configured(&hub, settings);
    EXPECT_EQ(configured.agentPort(), 20431);
    EXPECT_EQ(configured.videoKeyPath(), dir.path());
    // Built, not started: nothing may be sent and no timer runs.
    EXPECT_EQ(configured.isAllowSnd_2_VW(), -1);
    EXPECT_FALSE(configured.heartbeatRunning());
    EXPECT_FALSE(configured.runningTimeRunning());
}

// ---- the messages --------------------------------------------------------------------------

// Every message the hub's calls produce while the agent is allowed: path,
// body and task id.
TEST_F(AgentLinkTest, HubCallsPostTheirMessages)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    // A fixed clock in the past: the link stays connected (its traffic is
    // newer) and the cycle's business id is known.
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000000));
    const QString businessId = QStringLiteral("V18__18bcfe56800");
    window.setLastCycleTime(123);

    enum TaskId { Generated, Business };
    // Gated: sent only while the agent is connected to its server and
    // registered; the others whenever there is a connection.
    enum Gate { Gated, Always };
    struct Row
    {
        const char* name;
        std::function<void()> act;
        QString path;
        QJsonObject body;
        TaskId taskId;
        Gate gate;
    };
    const QJsonObject record{{"recordtime", "10.11.12"}, {"recorddate", "2026-01-05"},
                             {"recordpassword", "admin"},  {"remarks", "参数组还原为A"},
                             {"recordtype", "info"},       {"uuid", "r-1"}};
    const Row rows[] = {
        {"record", [&] { hub->sndRecordOperate(record); }, kRecord, record, Generated, Gated},
        {"alarm start", [&] { hub->sndAlarmStartTiming(2); }, kAlarmStart,
         QJsonObject{{"alarm_detect", 2}, {"uuid", kAlarmId}}, Generated, Gated},
        {"alarm end",
         [&] {
             hub->setAlarmMark(2);
             hub->sndAlarmFinishTiming();
         },
         kAlarmFinish, QJsonObject{{"clear_method", ""}, {"uuid", kAlarmId}}, Generated, Gated},
        {"templates of the cycle", [&] { hub->syncTempList(QJsonObject{{"camera", 1}, {"detect", 0}}); }, kTempList,
         QJsonObject{{"cameraId", 1}, {"detectId", 0}, {"pagenum", 1}, {"pagesize", 10}}, Generated, Gated},
        {"templates of the editor",
         [&] { hub->syncTempList(QJsonObject{{"camera", QJsonArray{0, 2}}, {"detect", QJsonArray{1, 3}}}); },
         kTempList,
         QJsonObject{{"cameraId", QJsonArray{0, 2}}, {"detectId", QJsonArray{1, 3}}, {"pagenum", 1}, {"pagesize", 10}},
         Generated, Gated},
        {"templates without detection", [&] { hub->syncTempList(QJsonObject{{"camera", 4}}); }, kTempList,
         QJsonObject{{"cameraId", 4}, {"detectId", QJsonValue::Null}, {"pagenum", 1}, {"pagesize", 10}}, Generated, Gated},
        {"cycle result",
         [&] {
             hub->start_PeriodRecord();
             hub->insertRoiCache("0;1;2", roiResult(0, 1, 2, 5, 77, true));
             hub->insertRoiCache("0;1;10", roiResult(0, 1, 10, 6, 12, false));
             hub->insertRoiCache("1;0;0", roiResult(1, 0, 0, 7, 3, true));
             hub->cycleDeduction.setValue(4567);
             hub->finish_PeriodRecord();
         },
         kDetectOnce,
         QJsonObject{
             {"result", false},
             {"dtime", 7.8},
             {"detect_detail",
              QJsonArray{
                  // The cache's key order within a group: ROI 10 before ROI 2.
                  QJsonObject{{"camera", 0},
                              {"detect", 1},
                              {"roi_detail",
                               QJsonArray{QJsonObject{{"roi_id", 10},
                                                      {"algorithm_type", 6},
                                                      {"algorithm_result", 12},
                                                      {"is_alarm", 0}},
                                          QJsonObject{{"roi_id", 2},
                                                      {"algorithm_type", 5},
                                                      {"algorithm_result", 77},
                                                      {"is_alarm", 1}}}}},
                  QJsonObject{{"camera", 1},
                              {"detect", 0},
                              {"roi_detail", QJsonArray{QJsonObject{{"roi_id", 0},
                                                                    {"algorithm_type", 7},
                                                                    {"algorithm_result", 3},
                                                                    {"is_alarm", 1}}}}}}}},
         Business, Gated},
        {"NG picture of the cycle", [&] { hub->add_PeriodRecord_Picture(0, 1, false, "./alarmimage/a.jpg"); },
         kAlarmPicture,
         QJsonObject{{"camera", 0}, {"detect", 1}, {"result", 0}, {"alarmpic_path", "./alarmimage/a.jpg"},
                     {"uuid", kAlarmId}},
         Business, Gated},
        {"heartbeat", [&] { link->sndHeartBeat(); }, kHeartbeat,
         QJsonObject{{"deviceBaseinfo", QStringLiteral("cpu：10%，memory：10%，disk：10%")},
                     {"deviceState", QStringLiteral("运行中")},
                     {"isPutVideo", false},
                     {"cameracount", 3}},
         Generated, Always},
        {"working time", [&] { link->update_running_time(); }, kWorkingTime,
         QJsonObject{{"working_time", 1}, {"stop_time", 0},
                     {"record_timepart", QDateTime::fromMSecsSinceEpoch(1700000000000).toString("yyyy-MM-dd hh:mm:ss")}},
         Generated, Always},
        {"video offer before any share", [&] { link->sndVideoMeminfo(); }, kVideoMem,
         QJsonObject{{"memoryinfo", QJsonArray()}}, Generated, Always},
    };

    QSet<QString> generatedIds;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = agent.count(row.path);
        row.act();
        ASSERT_TRUE(waitForCount(row.path, before + 1));
        const QJsonObject got = agent.requests(row.path).at(before);
        EXPECT_EQ(got.value("method").toString(), QStringLiteral("POST"));
        EXPECT_TRUE(got.value("content_type").toString().contains("application/json"));
        EXPECT_EQ(got.value("body").toObject(), row.body);
        const QString userAgent = got.value("user_agent").toString();
        if (row.taskId == Business) {
            EXPECT_EQ(userAgent, businessId);
        } else {
            // Left to the reactor, which makes a fresh one per message.
            EXPECT_FALSE(userAgent.isEmpty());
            EXPECT_NE(userAgent, businessId);
            EXPECT_FALSE(generatedIds.contains(userAgent)) << userAgent.toStdString();
            generatedIds.insert(userAgent);
        }
    }
    // The OK picture is not wanted (no "needokimg"): nothing more went out.
    hub->add_PeriodRecord_Picture(0, 1, true, "./alarmimage/ok.jpg");
    drain();
    EXPECT_EQ(agent.count(kAlarmPicture), 1);
    // Each call posted exactly one message.
    EXPECT_EQ(agent.count(kTempList), 3);
    EXPECT_EQ(agent.count(kDetectOnce), 1);

    // Connected, but the agent is not registered: the gated messages are
    // dropped, the others still go out. An hour later, so the working time
    // is due again.
    agent.setReply(R"({"result": {"cntserver": true}})");
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == -4; }));
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000000 + 3600000));
    QMap<QString, int> before;
    for (const Row& row : rows)
        before[row.path] = agent.count(row.path);
    for (const Row& row : rows)
        row.act();
    drain();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.gate == Gated)
            EXPECT_EQ(agent.count(row.path), before.value(row.path));
        else
            EXPECT_TRUE(waitForCount(row.path, before.value(row.path) + 1));
    }
    // The end could not be reported, so it stays due.
    EXPECT_EQ(link->alarmPhase, 2);
}

TEST_F(AgentLinkTest, OkPicturesGoOutWhenTheAgentAsksForThem)
{
    ASSERT_NO_FATAL_FAILURE(startStandin(R"({"result": {"cntserver": true, "register": true, "needokimg": true}})"));
    ASSERT_NO_FATAL_FAILURE(bringUp());
    EXPECT_TRUE(link->replyFlags().needokimg);
    hub->start_PeriodRecord();
    hub->finish_PeriodRecord();
    hub->add_PeriodRecord_Picture(2, 0, true, "./ok.jpg");
    ASSERT_TRUE(waitForCount(kAlarmPicture, 1));
    EXPECT_EQ(agent.requests(kAlarmPicture).first().value("body").toObject().value("result").toInt(), 1);
    // No alarm yet: the last alarm's id is empty.
    EXPECT_EQ(agent.requests(kAlarmPicture).first().value("body").toObject().value("uuid").toString(), QString());
}

// The heartbeat reply decides the permission; a reply without the flags as
// bools counts as "not connected to the server".
TEST_F(AgentLinkTest, RepliesDecideThePermission)
{
    struct Case
    {
        const char* reply;
        int permission;
    };
    const Case cases[] = {
        {R"({"result": {"cntserver": true, "register": true}})", 1},
        {R"({"result": {"cntserver": true}})", -4},
        {R"({"result": {"register": true}})", -3},
        {R"({"result": {"cntserver": "true", "register": true}})", -3},
        {R"(not json)", -3},
    };
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        agent.setReply(c.reply);
        const int before = agent.count(kHeartbeat);
        link->sndHeartBeat();
        ASSERT_TRUE(waitForCount(kHeartbeat, before + 1));
        EXPECT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == c.permission; }))
            << link->isAllowSnd_2_VW();
    }
}

// The agent's answer read by the HTTP/1.1 stack under the content-type rule
// of the server engine: header names in any case, JSON in any case with
// parameters, as other HTTP servers write them; JSON in another charset is
// not read (the permission stays "no answer").
TEST_F(AgentLinkTest, AnswersAreReadWhateverTheCaseOfTheirHeaderNames)
{
    const struct
    {
        const char* row;
        QByteArray head;
        int permission;
    } rows[] = {
        {"lower-case names, a charset", "HTTP/1.1 200 OK\r\ncontent-type: application/json; charset=utf-8\r\n"
                                        "user-agent: %(ua)s\r\ncontent-length: %(length)d\r\n\r\n", 1},
        {"capitals everywhere", "HTTP/1.1 200 OK\r\nCONTENT-TYPE: Application/JSON;charset=UTF-8\r\n"
                                "USER-AGENT: %(ua)s\r\nCONTENT-LENGTH: %(length)d\r\n\r\n", 1},
        {"names only inside other headers' values",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nUser-Agent: %(ua)s\r\n"
         "Content-Length: %(length)d\r\nAccess-Control-Allow-Headers: Content-Type, User-Agent\r\n"
         "X-Content-Type-Options: nosniff\r\n\r\n", 1},
        {"another charset", "HTTP/1.1 200 OK\r\ncontent-type: application/json; charset=gbk\r\n"
                            "user-agent: %(ua)s\r\ncontent-length: %(length)d\r\n\r\n", -3},
    };
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    agent.setReply(R"({"result": {"cntserver": true, "register": true}})");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // From a permission the answer must set again.
        agent.setHead(QByteArray());
        agent.setReply(R"({"result": {"register": true}})");
        int before = agent.count(kHeartbeat);
        link->sndHeartBeat();
        ASSERT_TRUE(waitForCount(kHeartbeat, before + 1));
        ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == -3; }));

        agent.setHead(row.head);
        agent.setReply(R"({"result": {"cntserver": true, "register": true}})");
        before = agent.count(kHeartbeat);
        link->sndHeartBeat();
        ASSERT_TRUE(waitForCount(kHeartbeat, before + 1));
        if (row.permission == 1) {
            EXPECT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; })) << link->isAllowSnd_2_VW();
        } else {
            QTest::qWait(500);
            EXPECT_EQ(link->isAllowSnd_2_VW(), row.permission);
        }
    }
}

TEST_F(AgentLinkTest, LinkSwitchedOffRefusesAndStopsEverything)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    EXPECT_TRUE(link->heartbeatRunning());
    EXPECT_TRUE(link->runningTimeRunning());

    hub->setWorkTask(false, false, false);
    // Refused from the moment the switch is off.
    EXPECT_EQ(link->isAllowSnd_2_VW(), -1);
    qntest::commands().reset();
    link->init();
    ASSERT_TRUE(link->waitForCommands(5000));
    EXPECT_EQ(qntest::commands().lines(),
              (QStringList{QStringLiteral("killall -9 radov_arorori"), QStringLiteral("killall -9 hls_avmn")}));
    EXPECT_FALSE(link->heartbeatRunning());
    EXPECT_FALSE(link->runningTimeRunning());
    hub->sndRecordOperate(QJsonObject{{"remarks", "x"}});
    link->addClearMethod(0, 4);
    drain();
    EXPECT_EQ(agent.count(kRecord), 0);
    EXPECT_EQ(link->currentClearMethod(), QString());
}

TEST_F(AgentLinkTest, StartKillsBothAgentsThenStartsTheAgentWithoutShell)
{
    hub->setWorkTask(true, false, false);
    link->init();
    ASSERT_TRUE(link->waitForCommands(5000));
    const QList<qntest::RecordedCommand> calls = qntest::commands().calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.at(0).line(), QStringLiteral("killall -9 radov_arorori"));
    EXPECT_FALSE(calls.at(0).detached);
    EXPECT_EQ(calls.at(1).line(), QStringLiteral("killall -9 hls_avmn"));
    EXPECT_TRUE(calls.at(2).detached);
    EXPECT_EQ(calls.at(2).program, programDir.filePath(QStringLiteral("cnt_net/radov_arorori/radov_arorori")));
    EXPECT_EQ(calls.at(2).arguments, QStringList{programDir.filePath(QStringLiteral("cnt_net/config.json"))});
    EXPECT_EQ(calls.at(2).workingDir, programDir.path());
    EXPECT_TRUE(link->heartbeatRunning());
    EXPECT_TRUE(link->runningTimeRunning());
}

// With video on, init offers the one full-HD share it made; switched off,
// init removes its segment and semaphore from the system but keeps listing it.
TEST_F(AgentLinkTest, VideoOnOffersTheShareAndOffRemovesIt)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    hub->setWorkTask(true, true, false);
    link->init();
    ASSERT_TRUE(link->videoShares.contains(0));
    const VideoShareInfo share = link->videoShares.value(0);
    ASSERT_NE(share.shmid, -1);
    ASSERT_NE(share.semid, -1);
    ASSERT_TRUE(waitForCount(kVideoMem, 1));
    const QJsonObject expected{{"shmid", share.shmid}, {"semid", share.semid}, {"cameraid", 0},
                               {"size", 3110400},      {"width", 1920},        {"height", 1080},
                               {"fps", 20}};
    EXPECT_EQ(agent.requests(kVideoMem).first().value("body").toObject(),
              (QJsonObject{{"memoryinfo", QJsonArray{expected}}}));
    link->sndHeartBeat();
    ASSERT_TRUE(waitForCount(kHeartbeat, 1));
    EXPECT_TRUE(agent.requests(kHeartbeat).first().value("body").toObject().value("isPutVideo").toBool());
    EXPECT_FALSE(link->videoThread.isNull());

    const int segmentKey = videoshare::segmentKey(programDir.path(), 0);
    const int semaphoreKey = videoshare::semaphoreKey(programDir.path(), 0);
    EXPECT_NE(shmget(segmentKey, 0, 0), -1);
    hub->setWorkTask(false, true, false);
    link->init();
    EXPECT_TRUE(link->videoThread.isNull());
    EXPECT_EQ(shmget(segmentKey, 0, 0), -1);
    EXPECT_EQ(semget(semaphoreKey, 0, 0), -1);
    // Still offered as it was.
    link->sndVideoMeminfo();
    ASSERT_TRUE(waitForCount(kVideoMem, 2));
    EXPECT_EQ(agent.requests(kVideoMem).at(1).value("body").toObject(),
              (QJsonObject{{"memoryinfo", QJsonArray{expected}}}));
}

// ---- the link's states over ticks ---------------------------------------------------------------

TEST_F(AgentLinkTest, HeartbeatEveryThirdTickAndRestartAtTick1200)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    agent.clear();
    qntest::commands().reset();

    // From here on the test alone ticks: no wait below runs the link's timer.
    // Any nine ticks hold three multiples of three.
    const quint64 first = link->ticks();
    for (int tick = 1; tick <= 9; ++tick)
        link->SlotTimerHB();
    ASSERT_TRUE(waitForCountUnticked(kHeartbeat, 3));
    drainUnticked();
    EXPECT_EQ(agent.count(kHeartbeat), 3);
    EXPECT_EQ(qntest::commands().calls().size(), 0);

    // Up to tick 1199 only heartbeats; tick 1200 restarts the agent instead.
    const int heartbeats = int(1199 / 3 - first / 3);
    while (link->ticks() < 1199)
        link->SlotTimerHB();
    ASSERT_TRUE(waitForCountUnticked(kHeartbeat, heartbeats, 60000));
    EXPECT_EQ(link->ticks(), 1199u);
    EXPECT_EQ(qntest::commands().calls().size(), 0);
    link->SlotTimerHB();
    ASSERT_TRUE(link->waitForCommands(5000));
    EXPECT_EQ(qntest::commands().lines(),
              (QStringList{QStringLiteral("killall -9 radov_arorori"), QStringLiteral("killall -9 hls_avmn"),
                           programDir.filePath(QStringLiteral("cnt_net/radov_arorori/radov_arorori")) + " " +
                               programDir.filePath(QStringLiteral("cnt_net/config.json"))}));
    drainUnticked();
    EXPECT_EQ(agent.count(kHeartbeat), heartbeats);
}

TEST_F(AgentLinkTest, SilentAgentCountsAsLostAndTheNextTickReconnects)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    agent.setMode("silent");
    drain();
    // The last traffic is 8000 ms old: still connected; one more and lost.
    const qint64 lastTraffic = link->reactor()->softCnted();
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(lastTraffic + 8000));
    EXPECT_EQ(link->isAllowSnd_2_VW(), 1);
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(lastTraffic + 8001));
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    // Nine seconds without a message, the socket still open.
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + 9000));
    EXPECT_FALSE(link->getSoftCnted());
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
    agent.clear();
    agent.setMode("answer");
    link->SlotTimerHB();
    // A new connection: the heartbeat and the offer go out at once, and the
    // server flag waits for the next reply.
    ASSERT_TRUE(waitForCount(kHeartbeat, 1));
    ASSERT_TRUE(waitForCount(kVideoMem, 1));
    EXPECT_GT(agent.requests(kHeartbeat).first().value("conn").toInt(), 1);
    StationClock::clearOverride();
    EXPECT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; }));
    // The agent was reached again, so it was not restarted.
    ASSERT_TRUE(link->waitForCommands(5000));
    EXPECT_EQ(agentStarts(), 1);
}

TEST_F(AgentLinkTest, ClosedConnectionCountsAsLost)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    agent.setMode("close");
    link->sndHeartBeat();
    EXPECT_TRUE(qntest::settle([&] { return link->isAllowSnd_2_VW() == -2; }));
    EXPECT_FALSE(link->getSoftCnted());
}

// With no agent at all, a minute of ticks restarts it a bounded number of
// times: each start gets time to listen, and the time doubles.
TEST_F(AgentLinkTest, AbsentAgentIsRestartedWithBackOff)
{
    hub->setWorkTask(true, false, false);
    link->init();
    for (int tick = 0; tick < 60; ++tick)
        link->SlotTimerHB();
    ASSERT_TRUE(link->waitForCommands(10000));
    int starts = 0;
    int kills = 0;
    for (const qntest::RecordedCommand& call : qntest::commands().calls()) {
        if (call.detached)
            ++starts;
        else if (call.program == QLatin1String("killall"))
            ++kills;
    }
    // The start of init, then after 10 and 20 more ticks: three in all.
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(kills, 2 * starts);
    EXPECT_EQ(link->isAllowSnd_2_VW(), -2);
}

TEST_F(AgentLinkTest, AgentThatComesUpLateIsReachedWithoutRestart)
{
    hub->setWorkTask(true, false, false);
    link->init();
    for (int tick = 0; tick < 3; ++tick)
        link->SlotTimerHB();
    ASSERT_NO_FATAL_FAILURE(startStandin());
    // Well within the first start's time to listen.
    for (int tick = 0; tick < 5 && !link->getSoftCnted(); ++tick)
        link->SlotTimerHB();
    ASSERT_TRUE(waitForCount(kHeartbeat, 1));
    EXPECT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; }));
    ASSERT_TRUE(link->waitForCommands(5000));
    EXPECT_EQ(agentStarts(), 1);
}

// ---- alarms --------------------------------------------------------------------------------------

TEST_F(AgentLinkTest, AlarmPhasesFollowPermission)
{
    ASSERT_NO_FATAL_FAILURE(startStandin(R"({"result": {"cntserver": true}})"));
    ASSERT_NO_FATAL_FAILURE(bringUp(-4));
    // A first alarm while allowed fixes the id the later end reports.
    agent.setReply(kAllowed);
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; }));
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000000));
    hub->sndAlarmStartTiming(0);
    EXPECT_EQ(link->alarmPhase, 1);
    ASSERT_TRUE(waitForCount(kAlarmStart, 1));

    // The end comes while sending is not allowed: the phase stays 2.
    StationClock::clearOverride();
    agent.setReply(R"({"result": {"cntserver": false, "register": true}})");
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == -3; }));
    hub->setAlarmMark(2);
    hub->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmPhase, 2);
    // A new alarm raised while not allowed: no message, phase and id stay.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/sys/kernel/random/uuid"), "other-id\n"));
    hub->sndAlarmStartTiming(1);
    EXPECT_EQ(link->alarmPhase, 2);
    EXPECT_EQ(link->currentAlarmId(), kAlarmId);

    // Allowed again: the end goes out with the first alarm's id.
    agent.setReply(kAllowed);
    link->sndHeartBeat();
    ASSERT_TRUE(qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; }));
    hub->sndAlarmFinishTiming();
    EXPECT_EQ(link->alarmPhase, 0);
    ASSERT_TRUE(waitForCount(kAlarmFinish, 1));
    EXPECT_EQ(agent.requests(kAlarmFinish).first().value("body").toObject().value("uuid").toString(), kAlarmId);
    // A second end without a new alarm sends nothing.
    hub->sndAlarmFinishTiming();
    // A new start sets phase 1 whatever the phase was.
    link->alarmPhase = 2;
    hub->sndAlarmStartTiming(1);
    EXPECT_EQ(link->alarmPhase, 1);
    EXPECT_EQ(link->currentAlarmId(), QStringLiteral("other-id"));
    ASSERT_TRUE(waitForCount(kAlarmStart, 2));
    drain();
    EXPECT_EQ(agent.count(kAlarmFinish), 1);
    EXPECT_EQ(agent.count(kAlarmStart), 2);
}

TEST_F(AgentLinkTest, AlarmDurationReplacesOnlyAHeldDeduction)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000000));
    struct Case
    {
        bool held;
        int expected;
    };
    for (const Case& c : {Case{true, 4567}, Case{false, -1}}) {
        if (c.held)
            hub->cycleDeduction.setValue(0);
        else
            hub->cycleDeduction.clear();
        hub->sndAlarmStartTiming(0);
        StationClock::advance(4567);
        hub->setAlarmMark(2);
        hub->sndAlarmFinishTiming();
        const QList<int> held = hub->cycleDeduction.values();
        if (c.held) {
            ASSERT_EQ(held.size(), 1);
            EXPECT_EQ(held.first(), c.expected);
        } else {
            EXPECT_TRUE(held.isEmpty());
        }
    }
}

TEST_F(AgentLinkTest, AlarmIdFallsBackToMillisecondsWithoutTheUuidFile)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    QFile::remove(programDir.rootPath(QStringLiteral("/proc/sys/kernel/random/uuid")));
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000123));
    hub->sndAlarmStartTiming(0);
    EXPECT_EQ(link->currentAlarmId(), QStringLiteral("1700000000123"));
    // A NUL ends the id; line ends are dropped.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("root/proc/sys/kernel/random/uuid"),
                                     QByteArray("ab\ncd\0ef\n", 9)));
    hub->sndAlarmStartTiming(0);
    EXPECT_EQ(link->currentAlarmId(), QStringLiteral("abcd"));
}

TEST_F(AgentLinkTest, ClearMethodCollectsStepsAndEmptiesAtAlarmStart)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    link->addClearMethod(0, 4);
    link->addClearMethod(2, 9);
    EXPECT_EQ(link->currentClearMethod(), QStringLiteral(" 相机1:不检测此模解除 相机3:unknow"));
    hub->sndAlarmStartTiming(0);
    EXPECT_EQ(link->currentClearMethod(), QString());
}

// ---- working time -------------------------------------------------------------------------------

TEST_F(AgentLinkTest, WorkingTimeRecordsAtMostTwelveMinutesNeverAcrossAnHour)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    const QDateTime start(QDate(2026, 1, 5), QTime(10, 47, 0));
    // The last cycle began half a minute before the first count.
    link->cycleStarted(start.addSecs(-30).toMSecsSinceEpoch());
    for (int minute = 0; minute <= 13; ++minute) {
        StationClock::setOverride(start.addSecs(60 * minute));
        link->update_running_time();
    }
    ASSERT_TRUE(waitForCount(kWorkingTime, 3));
    drain();
    const QList<QJsonObject> records = agent.requests(kWorkingTime);
    ASSERT_EQ(records.size(), 3);
    struct Expected
    {
        int working, stopped;
        const char* time;
    };
    // 10:47 opens, 10:59 closes twelve minutes, 11:00 starts a new hour.
    // Counted as working while the cycle is at most three minutes old
    // (10:47, 10:48, 10:49), stopped afterwards.
    const Expected expected[] = {{1, 0, "2026-01-05 10:47:00"}, {2, 10, "2026-01-05 10:59:00"},
                                 {0, 1, "2026-01-05 11:00:00"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject body = records.at(i).value("body").toObject();
        EXPECT_EQ(body.value("working_time").toInt(), expected[i].working) << i;
        EXPECT_EQ(body.value("stop_time").toInt(), expected[i].stopped) << i;
        EXPECT_EQ(body.value("record_timepart").toString(), QString::fromLatin1(expected[i].time)) << i;
    }
}

TEST_F(AgentLinkTest, StoppedRunStateCountsEveryMinuteAsStopped)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0, 0));
    StationClock::setOverride(now);
    link->cycleStarted(now.toMSecsSinceEpoch());
    window.setRunState(3);
    link->update_running_time();
    ASSERT_TRUE(waitForCount(kWorkingTime, 1));
    const QJsonObject body = agent.requests(kWorkingTime).first().value("body").toObject();
    EXPECT_EQ(body.value("working_time").toInt(), 0);
    EXPECT_EQ(body.value("stop_time").toInt(), 1);
}

// ---- threads ----------------------------------------------------------------------------------------

// Records and pictures come from other threads while the GUI thread replaces
// the reactor at every reconnect.
TEST_F(AgentLinkTest, PostsFromOtherThreadsSurviveReconnects)
{
    ASSERT_NO_FATAL_FAILURE(startStandin());
    ASSERT_NO_FATAL_FAILURE(bringUp());
    hub->start_PeriodRecord();
    hub->finish_PeriodRecord();
    std::atomic<bool> stop{false};
    std::atomic<int> allowedSeen{0};
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    pool.start([&] {
        while (!stop.load()) {
            hub->sndRecordOperate(QJsonObject{{"remarks", "from a worker"}});
            if (link->isAllowSnd_2_VW() == 1)
                ++allowedSeen;
        }
    });
    pool.start([&] {
        while (!stop.load())
            hub->add_PeriodRecord_Picture(0, 0, false, "./ng.jpg");
    });
    for (int i = 0; i < 20; ++i) {
        link->SlotTimerHB();
        link->init();
        link->sndHeartBeat();
        QCoreApplication::processEvents();
    }
    stop = true;
    pool.waitForDone();
    EXPECT_TRUE(qntest::waitFor([&] { return agent.count(kRecord) > 0 && agent.count(kAlarmPicture) > 0; }));
    EXPECT_GT(allowedSeen.load(), 0);
}

// ---- the real start ---------------------------------------------------------------------------

namespace {

// Starts the agent for real; everything else (the kills) is only recorded,
// so no process of the host is touched.
class AgentStartingRunner : public CommandRunner
{
public:
    CommandResult run(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QString& workingDir) override
    {
        return recorder.run(program, arguments, timeoutMs, workingDir);
    }
    bool runDetached(const QString& program, const QStringList& arguments, const QString& workingDir) override
    {
        recorder.runDetached(program, arguments, workingDir);
        if (!program.endsWith(QLatin1String("/radov_arorori")))
            return false;
        return real.runDetached(program, arguments, workingDir);
    }
    qntest::FakeCommandRunner recorder;
    ProcessCommandRunner real;
};

}  // namespace

TEST_F(AgentLinkTest, RealRunnerStartsTheAgentFromTheProgramFolder)
{
    // Lay out the agent as the installation does, with the stand-in inside.
    const QString program = programDir.filePath(QStringLiteral("cnt_net/radov_arorori/radov_arorori"));
    QDir().mkpath(QFileInfo(program).absolutePath());
    ASSERT_TRUE(QFile::copy(standinScript(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    agent.setReply(kAllowed);
    const QJsonObject config{{"device_worknetfunc", true},
                             {"standin", QJsonObject{{"port", int(port)}, {"dir", agent.path()}}}};
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/config.json"), QJsonDocument(config).toJson()));

    AgentStartingRunner runner;
    CommandRunner::install(&runner);
    PlatformMode::setStationMode(true);
    hub->setWorkTask(true, false, false);
    link->init();
    const bool listening = qntest::waitFor([&] { return agent.ready(); }, 15000);
    const qint64 pid = agent.pid();
    bool allowed = false;
    if (listening) {
        link->SlotTimerHB();
        allowed = qntest::waitFor([&] { return link->isAllowSnd_2_VW() == 1; });
    }
    link->waitForCommands(5000);
    link.reset();
    CommandRunner::install(&qntest::commands());
    // Ours to end: started by this test.
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);

    ASSERT_TRUE(listening) << "the agent did not start";
    EXPECT_TRUE(allowed);
    EXPECT_EQ(runner.recorder.lines(),
              (QStringList{QStringLiteral("killall -9 radov_arorori"), QStringLiteral("killall -9 hls_avmn"),
                           program + " " + programDir.filePath(QStringLiteral("cnt_net/config.json"))}));
}
