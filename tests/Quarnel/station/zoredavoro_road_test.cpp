// The whole road of a detection cycle through one station: the board
// simulator behind the real serial link and I/O thread, two simulated
// cameras with real recognition, the real Modbus server with a libmodbus
// client, "RECORD.db", the image saver and "count.ini". Each row of the
// table drives the machine and checks what every part of the road shows.

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "modbusclient.h"

#include <opencv2/core.hpp>

#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "fakeroieditor.h"
#include "globals.h"
#include "modbusserver.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "boardwindowtest.h"
#include "textrows.h"

namespace {

using namespace wintest;

constexpr int kCameras = 2;
constexpr quint16 kDetected = 4;  // a camera's state after its detection
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

// One step of what the machine, the PLC and the test do.
struct Step
{
    enum Kind { Pulse, Wait, WaitRows, Cool, Write } kind;
    int a = 0;
    int b = 0;
    QVector<quint16> values = {};
};
Step pulseIn(int input, int ms = wintest::kPulseMs) { return {Step::Pulse, input, ms}; }
Step waitMs(int ms) { return {Step::Wait, ms}; }
Step waitRows(int count) { return {Step::WaitRows, count}; }
// The stuck part falls out: camera a serves the good picture from now on.
Step cool(int cameraIndex) { return {Step::Cool, cameraIndex}; }
// A PLC writes command registers from `start`.
Step plcWrites(int start, QVector<quint16> values) { return {Step::Write, start, 0, std::move(values)}; }

// Counters per camera (cameras 1 and 2) as "count.ini" and registers 50-61 show them.
struct Counts
{
    std::array<int, kCameras> all;
    std::array<int, kCameras> fail;
    std::array<int, kCameras> allCycle;
    std::array<int, kCameras> failCycle;
    int syncNGCycle;
};

struct Row
{
    const char* name;
    int mode;
    int isLeftR;
    std::function<void(WizardPara&)> options;  // on both parameter sets
    std::vector<int> stuck;  // cameras that see a part stuck in the mould
    std::vector<Step> steps;
    QStringList detectRows;
    std::vector<int> words;  // outputs 0-3 at the board: every change, in order, from rest
    int alarmRegister;       // register 1
    QStringList runRecords;
    QStringList operateRecords;
    QStringList pictures;  // "camera/detection OK|NG" per result picture, from 1
    Counts counts;
};

class RoadTest : public wintest::BoardWindowTest
{
protected:
    void SetUp() override
    {
        wintest::BoardWindowTest::SetUp();
        useRecordDatabase();
    }
    void TearDown() override
    {
        destroyWindow();
        server.reset();
        wintest::BoardWindowTest::TearDown();
    }

    static QString serial(int i) { return QStringLiteral("SIMROAD%1").arg(i + 1, 3, 10, QLatin1Char('0')); }

    void machine(const Row& row)
    {
        live = WizardPara();
        bak = WizardPara();
        setMode(row.mode, 1, row.isLeftR);
        for (WizardPara* p : {&live, &bak}) {
            p->trigInDelay[0] = 1;
            p->trigInDelay[1] = 3;
            p->numPicOK = 10;
            p->numPicNG = 10;
            if (row.options)
                row.options(*p);
        }
        live.CheckParamRange();
        // A still mould: every frame is the same picture.
        QImage good(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x)
                good.scanLine(y)[x] = static_cast<uchar>(20 + (2 * x + y) % 100);
        ASSERT_TRUE(good.save(programDir.filePath(QStringLiteral("good.png"))));
        const QJsonObject still{{"color", false}, {"fps", 25}, {"images", QJsonArray{"good.png"}}};
        useCameras(QJsonArray{simCamera(serial(0), still), simCamera(serial(1), still)}, 1, {serial(0), serial(1)});
        QFile::remove(programDir.filePath(QStringLiteral("cnt_net/workspace/count.ini")));
    }

    // The window on the real Modbus server at a free loopback port and the
    // board thread, wired as start-up wires them; at rest, every camera
    // with a frame to measure.
    void start()
    {
        port = qntest::freeTcpPort();
        StationSettings settings;
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kModbusAddress), QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kModbusPort), port));
        server = std::make_unique<ModbusServer>();
        manager = new CameraManager;
        CameraManager::_instance = manager;
        manager->init();
        window = new ZoReDavoro(server.get());
        ASSERT_EQ(numCamera, kCameras);
        ASSERT_TRUE(server->isRunning());
        QObject::connect(server.get(), &ModbusServer::sigWriteChange, window, &ZoReDavoro::SlotModbusDataChange);
        gpControlIO->InitIOThread();
        ASSERT_TRUE(board.waitForRequests(2, board.counters().polls + 2, std::chrono::seconds(5)));
        waitAtRest();
        momentary.clear();
        lastPublished = -1;
        published.start();
        QObject::connect(gpControlIO, &ControlPort::sigOutputChange, window, [this](int word) {
            const qint64 now = published.elapsed();
            if (lastPublished >= 0 && now - lastPublishedAt < qntest::scaled(kMomentaryMs))
                momentary.insert(lastPublished & kMachineOutputs);
            lastPublished = word;
            lastPublishedAt = now;
        });
    }

    // Outputs the station replaced within a few milliseconds, one step of a
    // single evaluation: the board sees them only when its poll happens to
    // fall in between, which a busy machine makes likely. Slower builds
    // stretch the step.
    static constexpr qint64 kMomentaryMs = 5;
    QElapsedTimer published;
    qint64 lastPublishedAt = 0;
    int lastPublished = -1;
    QSet<int> momentary;

    // The board's output changes without the momentary words the row does
    // not name.
    std::vector<int> steadyChanges(const std::vector<int>& expected)
    {
        std::vector<int> out;
        for (int w : outputChanges()) {
            if (momentary.contains(w) && std::find(expected.begin(), expected.end(), w) == expected.end())
                continue;
            if (out.empty() || out.back() != w)
                out.push_back(w);
        }
        return out;
    }

    void restart()
    {
        dropWindow();
        server.reset();
        ASSERT_TRUE(QDir(programDir.filePath(QStringLiteral("alarmimage"))).removeRecursively());
        rows("DELETE FROM DETECT_RECORD; DELETE FROM RECORD;");
        qntest::prompts().verifyAndReset();
    }

    // Outputs 0-3 as the board saw them change, starting from rest.
    std::vector<int> outputChanges()
    {
        std::vector<int> out;
        int last = 0;
        for (int w : words()) {
            if ((w & kMachineOutputs) != last) {
                last = w & kMachineOutputs;
                out.push_back(last);
            }
        }
        return out;
    }

    QStringList pictures()
    {
        QStringList out;
        for (int c = 0; c < numCamera; ++c)
            for (int d = 0; d < ZoReDavoro::kDetections; ++d)
                for (int ok : {1, 0}) {
                    const int n = window->resultDirs[c][d][ok]
                                      .entryList(QStringList{QStringLiteral("*.jpg")}, QDir::Files)
                                      .size();
                    for (int i = 0; i < n; ++i)
                        out << QStringLiteral("%1/%2 %3").arg(c + 1).arg(d + 1).arg(ok ? "OK" : "NG");
                }
        return out;
    }

    QStringList operateRecords()
    {
        return rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = 'operate' ORDER BY rowid;"));
    }

    QStringList countLines() const
    {
        return QString::fromUtf8(programDir.readFile(QStringLiteral("cnt_net/workspace/count.ini")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<ModbusServer> server;
    quint16 port = 0;
};

QString countLine(const char* key, const std::array<int, kCameras>& values)
{
    return QStringLiteral("%1=%2, %3, 0, 0, 0, 0, 0, 0").arg(QLatin1String(key)).arg(values[0]).arg(values[1]);
}

QVector<quint16> split32(int value)
{
    return {quint16(quint32(value) >> 16), quint16(quint32(value) & 0xFFFF)};
}

TEST_F(RoadTest, ScenarioTable)
{
    const auto detection = [](int detect, const char* results) {
        return wintest::BoardWindowTest::detection(detect, QString::fromLatin1(results));
    };
    const auto cycle = [&](const char* cavity = "tt") { return detection(1, "tt") + detection(2, cavity); };
    const auto recheck = [](WizardPara& p) {
        p.reCheckTimes[1] = 2;
        p.reCheckDelay = 5;
    };
    const QStringList allOK{"1/1 OK", "1/2 OK", "2/1 OK", "2/2 OK"};
    const QStringList cavityNG{"1/1 OK", "1/2 OK", "2/1 OK", "2/2 NG"};
    const Counts oneGoodCycle{{2, 2}, {0, 0}, {1, 1}, {0, 0}, 0};
    const Counts oneCavityNG{{2, 2}, {0, 1}, {1, 1}, {0, 1}, 1};
    const Counts none{{0, 0}, {0, 0}, {0, 0}, {0, 0}, 0};

    const std::vector<Row> table = {
        {"OK cycle: cut at the start, product frees the ejector, cavity the clamp", 0, 0, nullptr, {},
         {pulseIn(0), waitRows(4)}, cycle(), {kClamp | kEjector, kClamp, 0}, 0, {}, {}, allOK, oneGoodCycle},
        {"cavity NG on camera 2 of 2: clamp and alarm stay on", 0, 0, nullptr, {1},
         {pulseIn(0), waitRows(4)}, cycle("tf"), {kClamp | kEjector, kClamp, kClamp | kAlarm}, 2,
         {alarmText({2})}, {}, cavityNG, oneCavityNG},
        {"reCheckTimes 2, reCheckDelay 5, the second re-check passes", 0, 0, recheck, {1},
         {pulseIn(0), waitRows(6), cool(1), waitRows(8)},
         cycle("tf") + detection(2, "tf") + detection(2, "tt"),
         {kClamp | kEjector, kClamp, 0}, 0, {}, {}, allOK, oneGoodCycle},
        {"reCheckTimes 2, reCheckDelay 5, every re-check fails", 0, 0, recheck, {1},
         {pulseIn(0), waitRows(8)},
         cycle("tf") + detection(2, "tf") + detection(2, "tf"),
         {kClamp | kEjector, kClamp, kClamp | kAlarm}, 2, {alarmText({2})}, {}, cavityNG, oneCavityNG},
        {"automatic clear: the alarm ends after pulse3 with a forced OK, output 3 stays", 0, 0,
         [](WizardPara& p) {
             p.isNGAlarmPulse1 = 1;
             p.pulse3 = 5;
         },
         {1}, {pulseIn(0), waitRows(4), waitMs(1200)}, cycle("tf"),
         {kClamp | kEjector, kClamp, kClamp | kAlarm | kSpare, kSpare}, 0, {alarmText({2}), lanStr(textrow::kNoCheckMould)},
         // The forced OK counts as a good cavity detection; the mould's cycle
         // was closed by its NG and is not closed a second time.
         {}, cavityNG, Counts{{3, 3}, {0, 1}, {1, 1}, {0, 1}, 1}},
        {"isAllSafeDoor: a door edge runs the cavity detection", 0, 0, [](WizardPara& p) { p.isAllSafeDoor = 1; },
         {}, {pulseIn(1), waitRows(2)}, detection(2, "tt"), {}, 0, {}, {},
         {"1/2 OK", "2/2 OK"}, Counts{{1, 1}, {0, 0}, {1, 1}, {0, 0}, 0}},
        {"virtual inputs 10-12 in one request: input 0 starts the cycle", 0, 0, nullptr, {},
         {plcWrites(10, {1, 0, 1}), waitRows(4)}, cycle(), {kClamp | kEjector, kClamp, 0}, 0, {}, {}, allOK,
         oneGoodCycle},
        {"clear by register 0 after a cycle", 0, 0, nullptr, {},
         {pulseIn(0), waitRows(4), waitMs(300), plcWrites(0, {0}), waitMs(300)}, cycle(),
         {kClamp | kEjector, kClamp, 0}, 0, {}, {lanStr(textrow::kCountCleared)}, allOK, none},
        {"mode 1, right side: inputs 1 and 4 run detections 3 and 4", 1, 1, nullptr, {},
         {pulseIn(0), waitMs(600), pulseIn(3), waitRows(4)},
         detection(3, "tt") + detection(4, "tt"),
         {kClamp | kEjector, kClamp, 0}, 0, {}, {}, {"1/3 OK", "1/4 OK", "2/3 OK", "2/4 OK"}, oneGoodCycle},
        {"mode 3: machine input 9 triggers the first detection, input 1 the second", 3, 0,
         [](WizardPara& p) {
             p.detectNum = 2;
             p.CurOutDetectNo[0] = 0;
             p.CurOutDetectNo[1] = 1;
             p.CurDetectTrigin[0] = 7;  // machine input 9
             p.CurDetectTrigin[1] = 0;  // machine input 1
             p.CutOutputMode[0] = 2;
             p.CutOutputMode[1] = 2;
             p.isOrderdetect = 0;
         },
         {}, {pulseIn(8, 200), waitRows(2), pulseIn(0), waitRows(4)}, cycle(), {}, 0, {}, {}, allOK,
         oneGoodCycle},
    };

    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        machine(row);
        qntest::FakeRoiEditor editor;
        start();
        if (HasFatalFailure())
            return;
        // Both cameras watch the mould on the cavity detection.
        const int cavity = row.mode == 1 ? 3 : 1;
        for (int c = 0; c < kCameras; ++c)
            addDefectRoi(c, cavity);
        for (int c : row.stuck)
            serveImage(c, SimCameraProtocol::kImageStuckPart);
        qntest::ModbusClient client(port, 1, 2000);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read(0, 1), QVector<quint16>{1}) << "detecting";
        for (const Step& step : row.steps) {
            switch (step.kind) {
            case Step::Pulse: pulse(step.a, step.b); break;
            case Step::Wait: QTest::qWait(step.a); break;
            case Step::WaitRows: EXPECT_TRUE(waitDetectRows(step.a)) << "rows " << detectRows().size(); break;
            case Step::Cool: serveImage(step.a, SimCameraProtocol::kImageGood); break;
            case Step::Write: {
                // From the PLC's own thread: a clear is answered once the
                // window has made it, so the window runs its events meanwhile.
                auto written = std::async(std::launch::async, [&] { return client.write(step.a, step.values); });
                EXPECT_TRUE(qntest::waitFor(
                    [&] { return written.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
                EXPECT_TRUE(written.get());
                break;
            }
            }
        }
        EXPECT_TRUE(waitDetectRows(row.detectRows.size()));
        QTest::qWait(400);  // nothing more comes
        EXPECT_EQ(detectRows(), row.detectRows);

        // Outputs: at the board in order, and mirrored in registers 10-17.
        const int rest = row.words.empty() ? 0 : row.words.back();
        EXPECT_TRUE(boardShows(kMachineOutputs, rest)) << "board " << board.outputWord();
        EXPECT_EQ(steadyChanges(row.words), row.words) << "board saw " << ::testing::PrintToString(outputChanges());
        EXPECT_TRUE(qntest::waitFor([&] { return client.outputWord() == (board.outputWord() & 0xFF); }))
            << "registers 10-17 " << client.outputWord() << ", board " << board.outputWord();

        // Registers 1 and 20 + c.
        EXPECT_EQ(client.read(1, 1), QVector<quint16>{quint16(row.alarmRegister)});
        EXPECT_EQ(client.read(20, kCameras), QVector<quint16>(kCameras, kDetected));

        // RECORD.db.
        EXPECT_TRUE(qntest::waitFor([&] { return runRecords().size() >= row.runRecords.size(); }));
        EXPECT_EQ(runRecords(), row.runRecords);
        EXPECT_EQ(operateRecords(), row.operateRecords);

        // The result pictures.
        EXPECT_TRUE(qntest::waitFor([&] { return pictures() == row.pictures; }))
            << pictures().join(", ").toStdString();

        // Counters in "count.ini" (written off the pass) and in registers 50-61.
        ASSERT_TRUE(window->waitFileWriters(qntest::scaled(5000)));
        const Counts& n = row.counts;
        const QStringList lines = countLines();
        for (const QString& line :
             {countLine("list_allnum", n.all), countLine("list_failnum", n.fail),
              countLine("list_allcyclenum", n.allCycle), countLine("list_failcyclenum", n.failCycle),
              QStringLiteral("gSyncNGcycleNum=%1").arg(n.syncNGCycle)})
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in " << lines.join(" | ").toStdString();
        const int most = *std::max_element(n.allCycle.begin(), n.allCycle.end());
        const QVector<quint16> statistics = split32(most) + split32(n.syncNGCycle) +
                                            split32(most - n.syncNGCycle) + split32(n.allCycle[0]) +
                                            split32(n.failCycle[0]) + split32(n.allCycle[0] - n.failCycle[0]);
        EXPECT_EQ(client.read(50, 12), statistics);

        restart();
    }
}

}  // namespace
