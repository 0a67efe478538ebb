// Counters in "count.ini", their counting by the NG evaluation, and the
// Modbus register map: status registers on the register banks, command
// registers through a real client against the real server.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "flushstandin.h"
#include "logcapture.h"
#include "modbusclient.h"

#include "backgroundwriter.h"
#include "cameramanager.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "iothread.h"
#include "modbusserver.h"
#include "loopbackapi.h"
#include "networkapi_server.h"
#include "paragroupcopy.h"
#include "rawhttpclient.h"
#include "stationsettings.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "textrows.h"
#include "windowtestsupport.h"

namespace {

using wintest::simCamera;


using Counts = std::vector<int>;

Counts counts(const QAtomicInteger<qint32>* counters)
{
    Counts out;
    for (int i = 0; i < kMaxCameras; ++i)
        out.push_back(counters[i].loadRelaxed());
    return out;
}

void setCounts(QAtomicInteger<qint32>* counters, const Counts& values)
{
    for (int i = 0; i < kMaxCameras; ++i)
        counters[i].storeRelaxed(i < static_cast<int>(values.size()) ? values[i] : 0);
}

void setAllCounters(int value)
{
    for (auto* array : {gAllNum, gFailNum, gAllCycleNum, gFailCycleNum})
        setCounts(array, Counts(kMaxCameras, value));
    gSyncNGNum.storeRelaxed(value);
    gSyncNGCycleNum.storeRelaxed(value);
}

class CountTest : public wintest::WindowTest
{
protected:
    void SetUp() override
    {
        wintest::WindowTest::SetUp();
        useCameras(QJsonArray{simCamera(serial(0)), simCamera(serial(1))}, 1, {serial(0), serial(1)});
        setAllCounters(0);
    }
    void TearDown() override
    {
        destroyWindow();
        server.reset();
        wintest::WindowTest::TearDown();
        setAllCounters(0);
    }

    static QString serial(int i) { return QStringLiteral("SIMCOUNT%1").arg(i + 1, 2, 10, QLatin1Char('0')); }

    void start()
    {
        ASSERT_NE(build(), nullptr);
        ASSERT_EQ(numCamera, 2);
    }

    QString countFile() const { return programDir.filePath(QStringLiteral("cnt_net/workspace/count.ini")); }

    // The file as it is on disk now.
    QStringList countLines() const
    {
        return QString::fromUtf8(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Loads the counters from `content` as the station does at start.
    void readCounts(const QByteArray& content)
    {
        QFile::remove(countFile());
        if (!content.isNull()) {
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/count.ini"), content));
        }
        delete window->countSettings;
        window->countSettings = new QSettings(countFile(), QSettings::IniFormat, window);
        setAllCounters(99);
        window->CountRead();
    }

    // The window on the real Modbus server, listening on a free loopback
    // port and wired as start-up wires it.
    void startWithServer()
    {
        port = useModbusOnLoopback();
        server = std::make_unique<ModbusServer>();
        ASSERT_NE(build(server.get()), nullptr);
        ASSERT_EQ(numCamera, 2);
        ASSERT_TRUE(server->isRunning());
        QObject::connect(server.get(), &ModbusServer::sigWriteChange, window, &ZoReDavoro::SlotModbusDataChange);
        // Its wait for the window stretches with the build, as the tests' deadlines do.
        server->setStationWait(qntest::scaled(ModbusServer::kStationWaitMs));
    }

    // Judges detection `detect` with the two cameras' verdicts, as the cycle does.
    void evaluate(int detect, bool ok0, bool ok1)
    {
        wintest::setState(window->cycle).curDetect = detect;
        window->cammerWidgets[0]->channel().allOK = ok0;
        window->cammerWidgets[1]->channel().allOK = ok1;
        window->cycle->post(CycleEvent::Judge, 0);
    }

    // Group folders under "paraGroup", each with its settings and a template.
    void makeGroups(const QStringList& names)
    {
        for (const QString& name : names) {
            ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/%1/cammer11").arg(name)));
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/%1/PARAM.db").arg(name), name.toUtf8()));
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/%1/cammer11/template0.bmp").arg(name),
                                             "template of " + name.toUtf8()));
        }
    }
    QStringList operateRecords() const
    {
        QStringList out;
        for (const auto& r : records->records())
            if (r.type == QLatin1String("operate"))
                out << r.text;
        return out;
    }

    std::unique_ptr<ModbusServer> server;
    quint16 port = 0;
};

// A real client, patient with a window that is busy with its request.
struct Client : qntest::ModbusClient
{
    explicit Client(quint16 port) : qntest::ModbusClient(port, 1, 2000) {}
};

// A write as a PLC makes it, from a thread of its own: its answer may wait
// for the window, which runs its events meanwhile.
bool plcWrite(quint16 port, int start, const QVector<quint16>& values)
{
    auto pending = std::async(std::launch::async, [port, start, values] {
        const Client plc(port);
        return plc.connected() && plc.write(start, values);
    });
    qntest::waitFor([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                    10000);
    return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && pending.get();
}

// ---- "count.ini" ----

// Holds the GUI thread for `stallMs` (raising `stalled` first), then runs
// events until the peer's `done` has its result; false after 15 s.
template <typename T>
bool stallGuiThreadUntil(std::future<T>& done, std::atomic<bool>& stalled, int stallMs)
{
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            stalled = true;
            QThread::msleep(ulong(stallMs));
        },
        Qt::QueuedConnection);
    const auto ready = [&] { return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(qntest::scaled(15000), &loop, &QEventLoop::quit);
    loop.exec();
    return ready();
}

TEST_F(CountTest, CountReadTable)
{
    start();
    struct Case
    {
        const char* row;
        QByteArray content;  // null: no file
        Counts all;
        Counts failCycle;
        int syncNG;
        int syncNGCycle;
        bool surplusLogged;
    };
    const Counts zeros(kMaxCameras, 0);
    const std::vector<Case> cases = {
        {"no file", QByteArray(), zeros, zeros, 0, 0, false},
        {"out of range entries read 0", "[General]\nlist_allnum=5, 100000001, -3\n", {5, 0, 0, 0, 0, 0, 0, 0}, zeros,
         0, 0, false},
        {"the limit itself stays, a short list leaves the rest at 0",
         "[General]\nlist_allnum=100000000, 7\nlist_failcyclenum=1, 2, 3\n", {100000000, 7, 0, 0, 0, 0, 0, 0},
         {1, 2, 3, 0, 0, 0, 0, 0}, 0, 0, false},
        {"no number and beyond 32 bits read 0", "[General]\nlist_allnum=x, 99999999999, 4\n", {0, 0, 4, 0, 0, 0, 0, 0},
         zeros, 0, 0, false},
        {"synchronous counters as read, negative too; lower-case c",
         "[General]\ngSyncNGNum=-7\ngSyncNGcycleNum=123456789\ngSyncNGCycleNum=5\n", zeros, zeros, -7, 123456789,
         false},
        {"surplus entries are ignored and logged", "[General]\nlist_allnum=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n",
         {1, 2, 3, 4, 5, 6, 7, 8}, zeros, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        qntest::LogCapture log;
        readCounts(c.content);
        EXPECT_EQ(counts(gAllNum), c.all);
        EXPECT_EQ(counts(gFailNum), zeros) << "nothing of the old values survives";
        EXPECT_EQ(counts(gFailCycleNum), c.failCycle);
        EXPECT_EQ(gSyncNGNum.loadRelaxed(), c.syncNG);
        EXPECT_EQ(gSyncNGCycleNum.loadRelaxed(), c.syncNGCycle);
        EXPECT_EQ(log.contains(QStringLiteral("are ignored")), c.surplusLogged) << log.dump();
    }
}

TEST_F(CountTest, CountWriteRewritesAllSixKeysAndIsOnDiskAtOnce)
{
    start();
    setCounts(gAllNum, {120, 118});
    setCounts(gFailNum, {3, 0, 0, 0, 0, 0, 0, 1});
    setCounts(gAllCycleNum, {60, 59});
    setCounts(gFailCycleNum, {2});
    gSyncNGNum.storeRelaxed(4);
    gSyncNGCycleNum.storeRelaxed(-2);
    window->CountWrite();

    // No event loop ran: the lines are on disk already.
    const QStringList lines = countLines();
    EXPECT_EQ(lines, (QStringList{"[General]", "gSyncNGNum=4", "gSyncNGcycleNum=-2",
                                  "list_allcyclenum=60, 59, 0, 0, 0, 0, 0, 0",
                                  "list_allnum=120, 118, 0, 0, 0, 0, 0, 0",
                                  "list_failcyclenum=2, 0, 0, 0, 0, 0, 0, 0",
                                  "list_failnum=3, 0, 0, 0, 0, 0, 0, 1"}));

    // And read back as written.
    readCounts(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")));
    EXPECT_EQ(counts(gAllNum), (Counts{120, 118, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts(gFailNum), (Counts{3, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(gSyncNGCycleNum.loadRelaxed(), -2);
}

// The cycle's counts reached "count.ini" only through the file writer. The
// orderly end waited 5 s for it and then synced a store that held nothing
// new: on a slow disk a restart found totals without the last cycles. The
// end writes the counts itself now, after a write of the writer under way,
// so the later of the two holds the newer totals.
TEST_F(CountTest, TheOrderlyEndWritesTheLastCountsWhileTheDiskStalls)
{
    start();
    // The disk takes 6 s over the writer's count write, longer than the
    // end waits for the writers.
    std::atomic<bool> holding{false};
    qntest::FlushStandIn slowDisk([&](int, const QString& path) {
        if (QFileInfo(path).fileName().startsWith(QLatin1String(".count.ini.")) && !holding.exchange(true))
            QThread::msleep(6000);
        return true;
    });
    // A closed cycle, camera 2 NG in it: its write stalls.
    evaluate(0, true, false);
    evaluate(1, true, true);
    ASSERT_TRUE(qntest::waitFor([&] { return holding.load(); })) << "the cycle's end wrote no counts";
    // A product detection of the next cycle, after the writer read the totals.
    evaluate(0, true, true);
    ASSERT_EQ(counts(gAllNum), (Counts{3, 3, 0, 0, 0, 0, 0, 0}));

    StationShutdown shutdown;
    window->addShutdownStep(shutdown);
    shutdown.slotRequestExit(0);
    EXPECT_EQ(shutdown.exec(), 0);

    // What a restart right now finds.
    const QStringList atEnd = countLines();
    EXPECT_TRUE(atEnd.contains(QStringLiteral("list_allcyclenum=1, 1, 0, 0, 0, 0, 0, 0"))) << atEnd.join('\n').toStdString();
    EXPECT_TRUE(atEnd.contains(QStringLiteral("list_failcyclenum=0, 1, 0, 0, 0, 0, 0, 0")));
    EXPECT_TRUE(atEnd.contains(QStringLiteral("gSyncNGcycleNum=1")));
    EXPECT_TRUE(atEnd.contains(QStringLiteral("list_allnum=3, 3, 0, 0, 0, 0, 0, 0"))) << "the newest totals";
    // The stalled write did not land after the end's with its older totals.
    ASSERT_TRUE(window->waitFileWriters(qntest::scaled(5000)));
    EXPECT_EQ(countLines(), atEnd);
}

// A clear while the writer's count write, made with the totals before it,
// is still on its way to the disk: the file ends with the clear's zeros.
TEST_F(CountTest, AClearWhileTheWriterStallsOnTheCountFileEndsWithZeros)
{
    start();
    std::atomic<bool> holding{false};
    qntest::FlushStandIn slowDisk([&](int, const QString& path) {
        if (QFileInfo(path).fileName().startsWith(QLatin1String(".count.ini.")) && !holding.exchange(true))
            QThread::msleep(1000);
        return true;
    });
    evaluate(0, true, false);
    evaluate(1, true, true);
    ASSERT_TRUE(qntest::waitFor([&] { return holding.load(); })) << "the cycle's end wrote no counts";

    window->clearCounts(lanStr(textrow::kCountCleared), QStringLiteral("operate"));
    ASSERT_TRUE(window->waitFileWriters(qntest::scaled(5000)));
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_allcyclenum=0, 0, 0, 0, 0, 0, 0, 0")))
        << countLines().join('\n').toStdString();
    EXPECT_TRUE(countLines().contains(QStringLiteral("gSyncNGcycleNum=0")));
}

// The end writes the counts itself; an end asked while the window is built
// (here the camera check's restart, as the lost-camera box may) comes before
// they are read, and must not put zeros over the stored totals.
TEST_F(CountTest, ARestartAskedWhileTheWindowIsBuiltKeepsTheStoredCounts)
{
    useCameras(QJsonArray{simCamera(serial(0)), simCamera(serial(1))}, 1, {serial(0)});  // one camera more
    const QByteArray stored = "[General]\ngSyncNGcycleNum=3\nlist_allcyclenum=40, 41\n";
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/count.ini"), stored));
    qntest::prompts().expectQuestion(true);
    start();
    ASSERT_TRUE(qntest::actions().actions().contains(QStringLiteral("reboot")))
        << qntest::actions().actions().join(' ').toStdString();

    EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")), stored);
    EXPECT_EQ(counts(gAllCycleNum), (Counts{40, 41, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gSyncNGCycleNum.loadRelaxed(), 3);
}

// A count write that the file writer's full queue refused was not tried
// again before the next cycle's end, which may never come before a power
// cut. It is posted again once the writer has room, and written on the
// writer's thread, never on the GUI thread.
TEST_F(CountTest, ACountWriteTheFullWriterRefusedLandsOnceItHasRoom)
{
    start();
    std::atomic<int> countWritesOnGuiThread{0};
    qntest::FlushStandIn watch([&](int, const QString& path) {
        if (QFileInfo(path).fileName().startsWith(QLatin1String(".count.ini."))
            && QThread::currentThread() == QCoreApplication::instance()->thread())
            ++countWritesOnGuiThread;
        return true;
    });
    // A stalled template write, and the queue full behind it.
    BackgroundWriter& writer = *window->_fileWriter;
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> stalled{false};
    ASSERT_TRUE(writer.post(0, [opened, &stalled] {
        stalled = true;
        opened.wait();
    }));
    ASSERT_TRUE(qntest::waitFor([&] { return stalled.load(); }));
    for (int i = 0; i < writer.capacity(); ++i)
        ASSERT_TRUE(writer.post(0, [] {}));

    qntest::LogCapture log;
    evaluate(0, true, false);
    evaluate(1, true, true);
    ASSERT_EQ(counts(gAllCycleNum), (Counts{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("count.ini write refused"))) << log.dump();
    // While the queue stays full the write waits, without a refusal each time.
    QTest::qWait(1000);
    EXPECT_EQ(writer.droppedCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(countFile()));

    gate.set_value();
    ASSERT_TRUE(qntest::waitFor([&] {
        return countLines().contains(QStringLiteral("list_allcyclenum=1, 1, 0, 0, 0, 0, 0, 0"));
    })) << "the refused write never came";
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_failcyclenum=0, 1, 0, 0, 0, 0, 0, 0")));
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("count.ini write taken"))) << log.dump();
    EXPECT_EQ(countWritesOnGuiThread.load(), 0);
}

// ---- Counting by the NG evaluation ----

TEST_F(CountTest, EvaluationsCountAfterTheStatisticsAndCloseTheCycle)
{
    live.isUseStatistics = 1;
    qntest::FakeTemperatureData temperatures;
    temperatures.setRegularRecording(true);
    start();
    struct Sent
    {
        int detect, hour;
        QList<bool> ok;
        bool last;
        Counts allAtEmit;
    };
    std::vector<Sent> sent;
    QObject::connect(window, &ZoReDavoro::sendRecord, window,
                     [&](int detect, int hour, QList<bool> ok, bool last) {
                         sent.push_back({detect, hour, ok, last, counts(gAllNum)});
                     });
    const auto evaluate = [&](int detect, bool ok0, bool ok1, bool isClearNG = false) {
        wintest::setState(window->cycle).curDetect = detect;
        window->cammerWidgets[0]->channel().allOK = ok0;
        window->cammerWidgets[1]->channel().allOK = ok1;
        window->cycle->post(CycleEvent::Judge, isClearNG ? 1 : 0);
    };

    // Product: camera 2 NG.
    evaluate(0, true, false);
    EXPECT_EQ(counts(gAllNum), (Counts{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts(gFailNum), (Counts{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gSyncNGNum.loadRelaxed(), 1);
    EXPECT_EQ(counts(gAllCycleNum), Counts(kMaxCameras, 0)) << "the cycle is not over";
    EXPECT_TRUE(temperatures.isRegularRecording());

    // The evaluation that clears or re-judges an alarm counts nothing.
    evaluate(0, true, true, true);
    EXPECT_EQ(counts(gAllNum), (Counts{1, 1, 0, 0, 0, 0, 0, 0}));

    // Cavity: both OK; the cycle closes with camera 2 NG in it.
    evaluate(1, true, true);
    EXPECT_EQ(counts(gAllNum), (Counts{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts(gFailNum), (Counts{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gSyncNGNum.loadRelaxed(), 1);
    EXPECT_EQ(counts(gAllCycleNum), (Counts{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts(gFailCycleNum), (Counts{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gSyncNGCycleNum.loadRelaxed(), 1);
    EXPECT_FALSE(temperatures.isRegularRecording()) << "the mark is cleared at the cycle's end";
    EXPECT_EQ(temperatures.clearRegularCalls(), 1);
    // Saved (off the pass) and mirrored at the cycle's end.
    ASSERT_TRUE(window->waitFileWriters(qntest::scaled(5000)));
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_allcyclenum=1, 1, 0, 0, 0, 0, 0, 0")));
    EXPECT_EQ(registers.status(51), 1);
    EXPECT_EQ(registers.status(53), 1);
    EXPECT_EQ(registers.status(63), 1) << "camera 2's NG cycles";

    // The statistics saw each detection before it was counted.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].detect, 0);
    EXPECT_EQ(sent[0].ok, (QList<bool>{true, false}));
    EXPECT_FALSE(sent[0].last);
    EXPECT_EQ(sent[0].allAtEmit, Counts(kMaxCameras, 0));
    EXPECT_EQ(sent[1].detect, 1);
    EXPECT_TRUE(sent[1].last);
    EXPECT_EQ(sent[1].allAtEmit, (Counts{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_GE(sent[1].hour, 0);
    EXPECT_LT(sent[1].hour, 24);

    // A manual detection counts nothing and feeds no statistics.
    wintest::setState(window->cycle).detectKind = 2;
    evaluate(1, true, true);
    EXPECT_EQ(counts(gAllNum), (Counts{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent.size(), 2u);
}

// ---- Status registers ----

TEST_F(CountTest, DetectResultRegisters)
{
    start();
    CammerWidget* view = window->cammerWidgets[1];
    wintest::setState(window->cycle).curDetect = 1;
    // A first result with 30 ROIs fills every register of camera 2.
    view->channel().pSingleton->roiCount[1] = 30;
    for (int i = 0; i < 30; ++i) {
        view->channel().roiOK[1][i] = false;
        view->channel().roiValue[1][i] = 1000 + i;
    }
    window->writeDetectResultToModbus();
    EXPECT_EQ(registers.status(300 + 29), 2);
    EXPECT_EQ(registers.status(748), 0) << "ROI 24's value, high word";
    EXPECT_EQ(registers.status(749), 1024);
    EXPECT_EQ(registers.status(750), -1) << "ROIs from 25 on have no value registers";

    // Now 3 ROIs, ROI 1 NG, values 7, -5 and 70000.
    view->channel().pSingleton->roiCount[1] = 3;
    const bool ok[3] = {true, false, true};
    const int values[3] = {7, -5, 70000};
    for (int i = 0; i < 3; ++i) {
        view->channel().roiOK[1][i] = ok[i];
        view->channel().roiValue[1][i] = values[i];
    }
    view->channel().allOK = false;
    view->channel().detectOK = false;
    view->channel().resultValid = true;
    CammerWidget* first = window->cammerWidgets[0];
    first->channel().pSingleton->roiCount[1] = 0;
    first->channel().allOK = true;
    first->channel().detectOK = true;
    first->channel().resultValid = true;
    window->writeDetectResultToModbus();

    struct Reg
    {
        int index;
        int value;
    };
    const Reg expected[] = {
        {150, 2}, {151, 2}, {152, 1},                          // all cameras
        {153, 1}, {154, 1}, {155, 1}, {156, 2}, {157, 2}, {158, 1},  // per camera
        {300, 1}, {301, 2}, {302, 1}, {303, 0}, {329, 0}, {349, 0},  // camera 2's ROI results
        {250, 0}, {299, 0},                                    // camera 1 has no ROIs
        {700, 0}, {701, 7}, {702, 65535}, {703, 65531}, {704, 1}, {705, 4464},
        {706, 0}, {707, 1003},                                 // beyond the ROI count: left as they were
        {350, -1},                                             // camera 3 does not exist
    };
    for (const Reg& r : expected)
        EXPECT_EQ(registers.status(r.index), r.value) << "register " << r.index;
}

TEST_F(CountTest, StatisticsRegistersTable)
{
    start();
    struct Case
    {
        const char* row;
        Counts allCycle;
        Counts failCycle;
        int syncNGCycle;
        std::vector<int> regs50to67;
    };
    const std::vector<Case> cases = {
        {"32-bit values high word first, negative differences in two's complement",
         {70000, 3, 0, 0, 0, 90000}, {1, 5}, 70001,
         {1, 24464, 1, 4465, 0, 19999,           // 50-55: the largest entry, any camera
          1, 4464, 0, 1, 1, 4463,                // camera 1
          0, 3, 0, 5, 65535, 65534}},            // camera 2
        {"negative entries count as 0 for the largest",
         {-4, -9}, {0, 0}, 0,
         {0, 0, 0, 0, 0, 0, 65535, 65532, 0, 0, 65535, 65532, 65535, 65527, 0, 0, 65535, 65527}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        setCounts(gAllCycleNum, c.allCycle);
        setCounts(gFailCycleNum, c.failCycle);
        gSyncNGCycleNum.storeRelaxed(c.syncNGCycle);
        window->writeStatisticsToModbus();
        for (int i = 0; i < static_cast<int>(c.regs50to67.size()); ++i)
            EXPECT_EQ(registers.status(50 + i), c.regs50to67[i]) << "register " << 50 + i;
        EXPECT_EQ(registers.status(68), -1) << "only cameras in use";
    }
}

// ---- Command registers ----

TEST_F(CountTest, GroupChangeThatChangesNothing)
{
    makeGroups({"Mould7", "a b", "bad", "default"});
    // A group whose copy fails: a pipe in its template folder.
    ASSERT_EQ(::mkfifo(programDir.filePath("paraGroup/bad/cammer11/pipe").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("sysadd.txt"), "0\n"));
    live.groupIndex = 0;
    start();
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("cammer11")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cammer11/template0.bmp"), "station template"));
    const QByteArray paramDb = programDir.readFile(QStringLiteral("PARAM.db"));

    struct Case
    {
        const char* row;
        quint16 index;
        const char* logged;
    };
    const Case cases[] = {
        {"the group in use", 0, "paramgroup index is same, index is 0"},
        {"an index past the folder list", 4, "names no group"},
        {"far past it", 65535, "names no group"},
        {"a folder name that is not allowed", 1, "not allowed"},
        {"a group whose copy fails", 2, "not restored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        qntest::LogCapture log;
        registers.setCommand(1, c.index);
        window->SlotModbusDataChange({1});
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.dump();
        EXPECT_EQ(live.groupIndex, 0);
        EXPECT_EQ(programDir.readFile(QStringLiteral("sysadd.txt")), "0\n");
        EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), paramDb);
        EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), "station template");
        EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(' ').toStdString();
        EXPECT_TRUE(operateRecords().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(paragroup::kStagingFolder)));
    }
}

TEST_F(CountTest, ClearAndGroupChangeInOneRequestThroughTheRealServer)
{
    makeGroups({"Mould7", "default"});
    live.groupIndex = 1;
    startWithServer();
    Client client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read(0, 3), (QVector<quint16>{1, 0, 1})) << "detecting, no alarm, group 1";

    setAllCounters(5);
    window->CountWrite();
    ASSERT_TRUE(plcWrite(port, 0, {9, 0}));
    ASSERT_TRUE(qntest::waitFor([&] { return qntest::actions().actions().contains(QStringLiteral("reboot")); }));

    // The clear reached the file before the restart.
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_allnum=0, 0, 0, 0, 0, 0, 0, 0")));
    EXPECT_TRUE(countLines().contains(QStringLiteral("gSyncNGcycleNum=0")));
    // The group is the station's.
    EXPECT_EQ(live.groupIndex, 0);
    EXPECT_EQ(programDir.readFile(QStringLiteral("sysadd.txt")).trimmed(), "0");
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), "Mould7");
    EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), "template of Mould7");
    EXPECT_EQ(operateRecords(),
              (QStringList{lanStr(textrow::kCountCleared), lanStr(textrow::kGroupRestored).arg(QStringLiteral("Mould7"))}));
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
}

// The API switched the group and its reboot was on its way; a PLC's group
// register then swapped the files again, and the station booted a group
// nobody had been told of. One reboot claim for the whole station now.
TEST_F(CountTest, AGroupSwitchedByTheApiIsNotSwitchedAgainByThePlc)
{
    makeGroups({"Line_B", "Mould7", "default"});
    live.groupIndex = 2;
    startWithServer();
    qntest::FakeNetworkHub hub;
    const quint16 apiPort = qntest::freeTcpPort();
    NetWorkApi_Server api(qntest::loopbackHttpConfig(apiPort), &hub);
    ASSERT_TRUE(api.init());
    const auto changeProject = [apiPort](const QByteArray& name) {
        return qntest::RawHttpClient::exchangeServed(
            apiPort, qntest::RawHttpClient::post("/v18/http/change_project", "application/json",
                                                 R"({"change_project":")" + name + "\"}"));
    };
    Client plc(port);
    ASSERT_TRUE(plc.connected());

    // The reboot is faked: the station runs on after the switch. The PLC
    // is told the station is busy, and nothing of its write is kept.
    EXPECT_EQ(changeProject("Line_B").status, 200);
    EXPECT_FALSE(plc.write(1, {1}));  // Mould7
    EXPECT_EQ(errno, EMBXSBUSY);
    quint16 group = 99;
    server->readData(1, group);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(changeProject("Mould7").status, 503);

    // One swap, one reboot: the station boots what the API was told.
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), "Line_B");
    EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), "template of Line_B");
    EXPECT_EQ(live.groupIndex, 0);
    EXPECT_EQ(programDir.readFile(QStringLiteral("sysadd.txt")).trimmed(), "0");
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
    EXPECT_EQ(operateRecords(), QStringList{lanStr(textrow::kGroupRestored).arg(QStringLiteral("Line_B"))});
}

// A reboot that failed after a group change left the station detecting with
// its databases closed, dropping records and result pictures. Now the
// failure is shown and the program ends in order with the failure's code;
// no pass of the cycle follows.
TEST_F(CountTest, FailedRebootAfterAGroupChangeEndsTheStationWithNoCycleAfter)
{
    makeGroups({"Mould7", "default"});
    live.groupIndex = 1;
    startWithServer();
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().runCount > 2; })) << "the cycle runs";

    StationShutdown shutdown;
    window->addShutdownStep(shutdown);
    shutdown.takeSystemEnds();
    qntest::StationModeActions stationMode(&qntest::actions());
    qntest::commands().setOutput("sync", "");
    qntest::commands().setOutput("reboot", "Failed to talk to init daemon.", 1);
    Client client(port);
    ASSERT_TRUE(client.connected());

    qntest::prompts().expectMessage();
    qntest::LogCapture log;
    QTimer::singleShot(0, &shutdown, [&] { EXPECT_TRUE(client.write(1, {0})); });
    QTimer::singleShot(20000, &shutdown, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(shutdown.exec(), SystemActions::kFailedActionExitCode);
    EXPECT_EQ(qntest::commands().lines(), (QStringList{"sync", "reboot"}));
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(710)});
    EXPECT_TRUE(log.contains("reboot failed")) << log.dump();
    EXPECT_TRUE(log.contains("shutdown step done: FLushAll")) << log.dump();
    EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), "Mould7");

    const quint64 passes = window->cycle->state().runCount;
    QTest::qWait(1000);
    EXPECT_EQ(window->cycle->state().runCount, passes) << "a pass ran after the failed reboot";
}

TEST_F(CountTest, ClearByRegister0ZeroesTheCounterRegistersAtOnce)
{
    startWithServer();
    Client client(port);
    ASSERT_TRUE(client.connected());
    setCounts(gAllCycleNum, {70000, 12});
    setCounts(gFailCycleNum, {4, 2});
    setCounts(gAllNum, {140000, 24});
    gSyncNGCycleNum.storeRelaxed(6);
    window->writeStatisticsToModbus();
    ASSERT_EQ(client.read(50, 2), (QVector<quint16>{1, 4464}));

    ASSERT_TRUE(plcWrite(port, 0, {0}));
    ASSERT_TRUE(qntest::waitFor([&] { return operateRecords().size() == 1; }));
    EXPECT_EQ(client.read(50, 18), QVector<quint16>(18, 0));
    EXPECT_EQ(counts(gAllNum), Counts(kMaxCameras, 0));
    EXPECT_EQ(gSyncNGCycleNum.loadRelaxed(), 0);
    EXPECT_EQ(operateRecords(), QStringList{lanStr(textrow::kCountCleared)});
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_allnum=0, 0, 0, 0, 0, 0, 0, 0")));
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

// The answer to a clear left before the window had cleared: a PLC that
// cleared and then read the counters, over Modbus or the API, saw the old
// ones while the GUI thread was busy.
TEST_F(CountTest, AClearByRegister0IsAnsweredOnceTheCountersReadZero)
{
    startWithServer();
    qntest::FakeNetworkHub hub;
    const quint16 apiPort = qntest::freeTcpPort();
    NetWorkApi_Server api(qntest::loopbackHttpConfig(apiPort), &hub);
    ASSERT_TRUE(api.init());
    setCounts(gAllCycleNum, {70000, 12});
    setCounts(gAllNum, {140000, 24});
    gSyncNGCycleNum.storeRelaxed(6);
    window->writeStatisticsToModbus();

    struct Seen
    {
        bool written = false;
        QVector<quint16> registers;
        qntest::RawHttpResponse infos;
    };
    std::atomic<bool> busy{false};
    auto plc = std::async(std::launch::async, [this, apiPort, &busy] {
        Seen seen;
        const Client client(port);
        for (int waited = 0; !busy && waited < 10000; ++waited)
            QThread::msleep(1);
        if (!client.connected() || !busy)
            return seen;
        // While the GUI thread is busy; then, at once, what the PLC reads.
        seen.written = client.write(0, {0});
        seen.registers = client.read(50, 6);
        seen.infos = qntest::RawHttpClient::exchange(apiPort, qntest::RawHttpClient::get("/v18/http/get_product_infos"),
                                                     3000);
        return seen;
    });
    ASSERT_TRUE(stallGuiThreadUntil(plc, busy, qntest::scaled(500)));
    const Seen seen = plc.get();

    ASSERT_TRUE(seen.written);
    EXPECT_EQ(seen.registers, QVector<quint16>(6, 0));
    ASSERT_EQ(seen.infos.status, 200) << seen.infos.raw.constData();
    const QJsonObject infos =
        QJsonDocument::fromJson(seen.infos.body).object().value(QStringLiteral("result")).toObject();
    EXPECT_EQ(infos.value(QStringLiteral("detect_all")).toInt(-1), 0) << seen.infos.body.constData();
    EXPECT_EQ(infos.value(QStringLiteral("detect_all_detail")).toArray(), (QJsonArray{0, 0}));
}

// The API's clear zeroed the counters and "count.ini" but left registers 50
// on as they were: a PLC read the old totals until the next closed cycle.
// Every clear (screen, PLC, API) is the one clear now.
TEST_F(CountTest, ClearByTheApiZeroesTheCounterRegistersBeforeItsAnswer)
{
    startWithServer();
    qntest::FakeNetworkHub hub;
    const quint16 apiPort = qntest::freeTcpPort();
    NetWorkApi_Server api(qntest::loopbackHttpConfig(apiPort), &hub);
    ASSERT_TRUE(api.init());
    Client plc(port);
    ASSERT_TRUE(plc.connected());

    // A closed cycle, camera 2 NG in it.
    evaluate(0, true, false);
    evaluate(1, true, true);
    ASSERT_TRUE(qntest::waitFor([] { return gAllCycleNum[1].loadRelaxed() == 1; }));
    ASSERT_EQ(plc.read(50, 18), (QVector<quint16>{0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));

    const qntest::RawHttpResponse cleared = qntest::RawHttpClient::exchangeServed(
        apiPort, qntest::RawHttpClient::post("/v18/http/set_clear_curcount", "application/json", "{}"));
    ASSERT_EQ(cleared.status, 200) << cleared.raw.constData();
    EXPECT_EQ(plc.read(50, 18), QVector<quint16>(18, 0));
    EXPECT_EQ(counts(gAllCycleNum), Counts(kMaxCameras, 0));
    EXPECT_TRUE(countLines().contains(QStringLiteral("list_allcyclenum=0, 0, 0, 0, 0, 0, 0, 0")));
    QStringList apiRecords;
    for (const auto& r : records->records())
        if (r.type == QLatin1String("API"))
            apiRecords << r.text;
    EXPECT_EQ(apiRecords, QStringList{QStringLiteral("API: 清除计数")});
    EXPECT_TRUE(operateRecords().isEmpty());
}

// A PLC's clear was answered only once the GUI thread had cleared: a stall
// past the PLC's time-out made it write again, and a cycle counted between
// the two clears was erased. The answer waits for the window a bounded time,
// and a clear written again before the window got to the first is that one.
TEST_F(CountTest, AClearIsAnsweredWhileTheWindowStallsAndARepeatMeanwhileClearsOnce)
{
    startWithServer();
    setCounts(gAllCycleNum, {7, 7});
    window->writeStatisticsToModbus();

    struct Seen
    {
        bool first = false;
        bool second = false;
    };
    std::atomic<bool> stalled{false};
    auto plc = std::async(std::launch::async, [this, &stalled] {
        Seen seen;
        const Client client(port);  // waits 2 s for an answer, scaled
        for (int waited = 0; !stalled && waited < 10000; ++waited)
            QThread::msleep(1);
        if (!client.connected() || !stalled)
            return seen;
        seen.first = client.write(0, {0});
        // A cycle closes once the window gets past the first clear.
        QMetaObject::invokeMethod(
            window,
            [this] {
                evaluate(0, true, true);
                evaluate(1, true, true);
            },
            Qt::QueuedConnection);
        // The PLC clears again, as one that gave up waiting would.
        seen.second = client.write(0, {0});
        return seen;
    });
    // Longer than the PLC waits, and than twice the server waits for the window.
    ASSERT_TRUE(stallGuiThreadUntil(plc, stalled, qntest::scaled(3000)));
    const Seen seen = plc.get();
    EXPECT_TRUE(seen.first) << "the PLC ran into its time-out";
    EXPECT_TRUE(seen.second);

    ASSERT_TRUE(qntest::waitFor([&] { return counts(gAllCycleNum)[0] == 1; }));
    QTest::qWait(300);  // a second clear would come now
    EXPECT_EQ(operateRecords(), QStringList{lanStr(textrow::kCountCleared)});
    EXPECT_EQ(counts(gAllCycleNum), (Counts{1, 1, 0, 0, 0, 0, 0, 0})) << "the cycle after the clear stands";

    // Once the window has cleared, a clear written again clears again.
    ASSERT_TRUE(plcWrite(port, 0, {0}));
    EXPECT_EQ(operateRecords().size(), 2);
    EXPECT_EQ(counts(gAllCycleNum), Counts(kMaxCameras, 0));
}

// A PLC that writes registers 1-12 in one block, group index and virtual
// inputs, got 06 for the whole block while another change held the coming
// restart, even with the index in use: its inputs were lost for the whole
// clock change. Only a write that would switch the group is refused now.
TEST_F(CountTest, DuringARestartClaimOnlyAWriteThatSwitchesTheGroupIsRefused)
{
    makeGroups({"Mould7", "default"});
    live.groupIndex = 1;
    startWithServer();
    gpControlIO->InitIOThread();
    RebootClaim claim;  // another change's restart is on its way
    ASSERT_TRUE(claim);
    // Registers 1-12: the group, then input 0 set (register 10); errno, 0 when acknowledged.
    const auto writeBlock = [this](quint16 group) {
        auto pending = std::async(std::launch::async, [this, group] {
            const Client plc(port);
            QVector<quint16> block(12, 0);
            block[0] = group;
            block[9] = 1;
            if (!plc.connected())
                return -1;
            return plc.write(1, block) ? 0 : errno;
        });
        qntest::waitFor(
            [&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
        return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready ? pending.get() : -2;
    };

    EXPECT_EQ(writeBlock(0), EMBXSBUSY) << "Mould7 would switch the group";
    EXPECT_EQ(server->readData(0, 13), QVector<quint16>(13, 0)) << "nothing of the block is stored";
    QTest::qWait(200);
    EXPECT_EQ(gpControlIO->inWord & 1, 0);

    EXPECT_EQ(writeBlock(1), 0) << "the group in use switches nothing";
    ASSERT_TRUE(qntest::waitFor([&] { return (gpControlIO->inWord & 1) == 1; })) << gpControlIO->inWord;
    const QVector<quint16> stored = server->readData(1, 12);
    EXPECT_EQ(stored.value(0), 1);
    EXPECT_EQ(stored.value(9), 1);
    EXPECT_EQ(live.groupIndex, 1);
    EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(' ').toStdString();
}

TEST_F(CountTest, VirtualInputs10To12InOneRequestGiveOneInputChange)
{
    startWithServer();
    gpControlIO->InitIOThread();
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0x002;  // input 1 closed before
    }
    Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.write(10, {1, 0, 1}));
    ASSERT_TRUE(qntest::waitFor([&] { return gpControlIO->inWord != 0; }));
    QTest::qWait(300);  // nothing more comes
    {
        QMutexLocker lock(pMutexIO);
        EXPECT_EQ(gDataIn, 0x005);
    }
    EXPECT_EQ(gpControlIO->inWord, 0x005) << "the input handler took the word";

    // A client's 0 opens the input again.
    ASSERT_TRUE(client.write(12, {0}));
    ASSERT_TRUE(qntest::waitFor([&] { return gpControlIO->inWord == 0x001; })) << gpControlIO->inWord;
}

// The board thread puts the machine's word back into gDataIn with every
// answer. A client's virtual input reaches the cycle all the same, even when
// an answer comes between the request and the pass.
TEST_F(CountTest, VirtualInputsReachTheCycleWhileTheBoardAnswersInBetween)
{
    startWithServer();
    gpControlIO->InitIOThread();
    Client client(port);
    ASSERT_TRUE(client.connected());
    std::atomic<bool> answering{true};
    std::thread board([&answering] {
        while (answering.load()) {
            QMutexLocker lock(pMutexIO);
            gDataIn = 0x002;  // the machine: input 1 closed
        }
    });
    const struct
    {
        QVector<quint16> values;
        int word;
    } requests[] = {{{1, 0, 1}, 0x005}, {{0, 1, 0}, 0x002}, {{1, 1, 0}, 0x003}, {{0, 0, 0}, 0x000}};
    for (int round = 0; round < 10 && !HasFailure(); ++round) {
        for (const auto& r : requests) {
            EXPECT_TRUE(client.write(10, r.values));
            EXPECT_TRUE(qntest::waitFor([&] { return gpControlIO->inWord == r.word; }))
                << "round " << round << ": the cycle took " << gpControlIO->inWord << " for " << r.word;
        }
    }
    answering = false;
    board.join();
}

}  // namespace
