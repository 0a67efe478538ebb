// Alarm latency of the whole station: from the board simulator's input edge
// (mould open, input 0) to the output frame carrying the NG alarm (output 2)
// at the simulator. The real main window, the real serial link and I/O thread
// on a pseudo-terminal, simulated grey 1280x960 cameras at 25 frames/s, the
// image saver's thread, the Modbus server and the network hub with the HTTP
// API on loopback (as start-up builds them: the registers and the API's state
// snapshot the verdict writes before its word are part of the road), machine
// mode 0, no trigger delays. The cavity
// detection (detection 2) of every camera carries the recognition bench's mix
// of 80 ROIs over 10 templates; the last camera serves the frame with stuck
// parts, so every cycle ends in the NG alarm. With --hot-roi the cavity
// detection of the last camera has one temperature ROI measured hot instead.
// The alarm is then ended the way the automatic clear ends it
// (SlotClearNGAlarm) and the board waits at rest for the next edge.
// Where the time goes, from stamps taken at the seams of the station's own
// path (the cycle's timing probe, the published word, the simulator):
//   - capture: edge -> the cycle holds the frames it measures;
//   - detection: frames in hand -> every camera's verdict in its view;
//   - verdict: last verdict -> NG word published (IOFlashOut);
//   - output write: NG word published -> its frame at the board.
// Beside them, the input side of the capture:
//   - input: edge -> IOThread::sigIOChange on the board thread (the poll);
//   - input: edge -> the queued report delivered to ControlPort (GUI thread).
// The goal: 99th percentile of the whole at most 60 ms on 2 cores (run it
// under `taskset -c 0,1`). A cycle follows 150 to 190 ms after the station
// cleared the last alarm and rested, far sooner than on a moulding machine:
// the image saver is loaded more.
//   bench_station_alarm_latency [cycles, default 200]
//       hot ROI and ROI mix, 1 and 8 cameras, each case in a process of its own
//   bench_station_alarm_latency --cameras <n> [--hot-roi] [--disk-writer] [cycles]
//       one case; with --disk-writer a thread beside the station writes and
//       flushes 4 MB again and again in the bench's folder, on a core of
//       its own when there is one outside the station's: the verdict road
//       must not wait for the disk (the goal stays).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "benchscene.h"
#include "cameramanager.h"
#include "camerainterface.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "detectioncycle.h"
#include "freeport.h"
#include "globals.h"
#include "ioboardsim.h"
#include "iothread.h"
#include "maininit.h"
#include "modbusserver.h"
#include "networkapi_server.h"
#include "networkhubapi.h"
#include "parametermanager.h"
#include "qvx_netmn.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "simcameraprotocol.h"
#include "stationbench.h"
#include "stationsettings.h"
#include "wizardpara.h"
#include "zoredavoro.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 960;
constexpr int kAlarmBit = 1 << ControlPort::kAlarmOutput;
constexpr int kMachineOutputs = 0x00F;
constexpr double kGoalMs = 60.0;
constexpr int kWarmUp = 5;
// Between the rest after a clear and the next edge, before the random gap.
constexpr int kSettleMs = 150;
constexpr int kTimeoutMs = 5000;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QString serial(int c)
{
    return QStringLiteral("BENCHALM%1").arg(c, 4, 10, QLatin1Char('0'));
}


// ---- The recognition bench's ROI mix on the cavity detection ----

constexpr int kTemplates = 10;
constexpr int kMixRois = 80;
const int kFunctions[8] = {0, 1, 4, 5, 7, 8, 6, 9};  // ten ROIs each, in this order

// A mould-like grey scene of the frame's size.
cv::Mat scene(uint64 seed, int noiseSeed)
{
    return benchsupport::scene(cv::Size(kWidth, kHeight), false, seed, noiseSeed);
}

// Ten ROIs per function, sides 64 to 160, spread over the frame.
std::vector<cv::Rect> roiLayout()
{
    std::vector<cv::Rect> rois;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 10; ++col) {
            const int side = 64 + ((row * 10 + col) * 7 % 10) * 96 / 9;
            rois.emplace_back(col * (kWidth - 160) / 9, row * (kHeight - 160) / 7, side, side);
        }
    }
    return rois;
}

bool saveGrey(const cv::Mat& grey, const QString& path)
{
    QImage image(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8);
    return image.copy().save(path);
}

// Pictures of the mix: templates of the cavity detection for every camera
// ("cammer<c><d>/template<i>.bmp", loaded by the views), the clean frame the
// cameras serve and, for the last camera, the frame with a stuck part in
// every fifth ROI.
bool prepareMixPictures(const QString& folder, int cameras)
{
    const uint64 seed = 11;
    for (int c = 0; c < cameras; ++c) {
        const QString dir = folder + QStringLiteral("/cammer%1%2").arg(c + 1).arg(2);
        if (!QDir().mkpath(dir))
            return false;
        for (int t = 0; t < kTemplates; ++t)
            if (!saveGrey(scene(seed, t == 0 ? 1 : 100 + t), dir + QStringLiteral("/template%1.bmp").arg(t)))
                return false;
    }
    cv::Mat live = scene(seed, 7);
    if (!saveGrey(live, folder + QStringLiteral("/clean.png")))
        return false;
    const std::vector<cv::Rect> rois = roiLayout();
    for (size_t i = 0; i < rois.size(); i += 5) {
        const cv::Rect& b = rois[i];
        cv::rectangle(live, cv::Rect(b.x + b.width / 3, b.y + b.height / 3, b.width / 4, b.height / 4),
                      cv::Scalar::all(250), cv::FILLED);
    }
    return saveGrey(live, folder + QStringLiteral("/stuck.png"));
}

// The 80 ROIs on the cavity detection of a view, with the recognition
// bench's parameters, then trained on the loaded templates.
void addMix(CammerWidget* view, int detect)
{
    CammerSingleton& s = *view->channel().pSingleton;
    const std::vector<cv::Rect> rois = roiLayout();
    for (size_t i = 0; i < rois.size(); ++i) {
        const int func = kFunctions[i / 10];
        const cv::Rect& box = rois[i];
        const int r = s.roiCount[detect]++;
        s.roiType[detect][r] = CammerSingleton::kRoiRect;
        s.rects[detect][r].imageRect = QRect(box.x, box.y, box.width, box.height);
        s.funcIndex[detect][r] = func;
        int p0 = 0, p1 = 0, p2 = 0, p3 = 0;
        switch (func) {
        case 0: p0 = 45, p1 = 100, p2 = 3; break;
        case 1: p0 = 0, p1 = 1000000, p2 = 0 | (60 << 8); break;
        case 4: p0 = 60, p1 = 0, p2 = 1000000; break;
        case 5: p0 = 200, p1 = 0, p2 = 1000000; break;
        case 7: p0 = 200, p1 = 0 | (1000 << 16), p2 = 1; break;
        case 8: p0 = 60, p1 = 0 | (1000 << 16), p2 = 1; break;
        case 6: p0 = 80; break;
        case 9: p0 = 150 | (255 << 16), p1 = 0 | (120 << 16), p2 = 0 | (120 << 16), p3 = 0 | (60000 << 16); break;
        default: break;
        }
        s.funcParam1[detect][r] = p0;
        s.funcParam2[detect][r] = p1;
        s.funcParam3[detect][r] = p2;
        s.funcParam4[detect][r] = p3;
        view->channel().roiMask[detect][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
    }
    view->pRecong->VarTrain(detect);
}

bool prepareFolder(const QString& folder, int cameras, bool mix)
{
    QJsonArray list;
    for (int c = 0; c < cameras; ++c) {
        QJsonObject camera{{"sn", serial(c)},  {"remark", "RGBCamera"}, {"color", false},
                           {"width", kWidth},  {"height", kHeight},     {"fps", 25}};
        if (mix)
            camera.insert(QStringLiteral("images"), QJsonArray{c == cameras - 1 ? "stuck.png" : "clean.png"});
        list.append(camera);
    }
    if (mix && !prepareMixPictures(folder, cameras))
        return false;
    QFile config(folder + QStringLiteral("/simcameras.json"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QJsonDocument(QJsonObject{{"type", 1}, {"cameras", list}}).toJson());
    config.close();
    qputenv(SimCameraProtocol::kConfigEnv, config.fileName().toUtf8());

    QStringList serials;
    for (int c = 0; c < cameras; ++c)
        serials << serial(c);
    return stationbench::writeCameraOrder(folder, serials);
}

// Runs the event loop until `done` holds; false after `timeoutMs`. The run
// timer fires every few ms, so the loop never sleeps long.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs = kTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void pause(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A temperature ROI between 10 and 40 degrees, measured at 90: always NG.
void addHotRoi(ZoReDavoro* window, int cameraIndex, int detect)
{
    constexpr int kFuncTemperature = 11;
    CammerWidget* view = window->cammerWidgets[cameraIndex];
    CammerSingleton& store = *view->channel().pSingleton;
    const int r = store.roiCount[detect];
    store.roiType[detect][r] = CammerSingleton::kRoiRect;
    store.rects[detect][r].imageRect = QRect(4, 4, 16, 16);
    store.funcIndex[detect][r] = kFuncTemperature;
    store.funcParam1[detect][r] = 10;
    store.funcParam2[detect][r] = 40;
    store.funcParam3[detect][r] = 0;
    store.roiOutput[r] = 0;
    store.roiCount[detect] = r + 1;
    view->channel().roiMask[detect][r] = cv::Mat(16, 16, CV_8UC1, cv::Scalar(255));
    QJsonObject temperatures;
    for (int i = 0; i < store.roiCount[detect]; ++i)
        temperatures.insert(QString::number(i), 90);
    view->pCamera->SetParams(QJsonObject{{QString::number(detect), temperatures}},
                             static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetTemperatures));
}

// The cycle's timing probe takes a plain function: it stamps through this.
std::function<void(DetectionCycle::TimingPoint)> gProbe;

void probe(DetectionCycle::TimingPoint point)
{
    if (gProbe)
        gProbe(point);
}

// Calls `stamp` when a queued call event reaches the object it filters.
class MetaCallStamp : public QObject
{
public:
    explicit MetaCallStamp(std::function<void()> stamp) : _stamp(std::move(stamp)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            _stamp();
        return false;
    }

private:
    std::function<void()> _stamp;
};

// How late a plain wait of one poll period wakes, on a thread of its own.
class WakeProbe
{
public:
    WakeProbe()
        : _thread([this] {
              std::mutex m;
              std::condition_variable never;
              Clock::time_point last = Clock::now();
              while (_running) {
                  std::unique_lock<std::mutex> lock(m);
                  never.wait_for(lock, std::chrono::milliseconds(IOThread::kPassMs));
                  const Clock::time_point now = Clock::now();
                  _lateBy.push_back(ms(now - last) - IOThread::kPassMs);
                  last = now;
              }
          })
    {
    }
    ~WakeProbe() { finish(); }
    std::vector<double> finish()
    {
        _running = false;
        if (_thread.joinable())
            _thread.join();
        return _lateBy;
    }

private:
    std::atomic<bool> _running{true};
    std::vector<double> _lateBy;
    std::thread _thread;
};

// Writes and flushes `path` again and again while it lives, on the first
// core outside this process's set when there is one (as a writer on
// another core would), else beside the station.
class DiskWriter
{
public:
    explicit DiskWriter(const QString& path)
        : _path(QFile::encodeName(path).toStdString())
        , _thread([this] { run(); })
    {
    }
    ~DiskWriter() { finish(); }
    void finish()
    {
        _running = false;
        if (_thread.joinable())
            _thread.join();
        ::unlink(_path.c_str());
    }
    double writtenMb() const { return double(_written) / (1024.0 * 1024.0); }
    int core() const { return _core; }

private:
    void run()
    {
        cpu_set_t own;
        CPU_ZERO(&own);
        if (sched_getaffinity(0, sizeof(own), &own) == 0) {
            for (int c = 0; c < int(std::thread::hardware_concurrency()) && c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &own))
                    continue;
                cpu_set_t other;
                CPU_ZERO(&other);
                CPU_SET(c, &other);
                if (sched_setaffinity(0, sizeof(other), &other) == 0)
                    _core = c;
                break;
            }
        }
        std::vector<char> block(4 << 20);
        std::mt19937 random(7);
        for (char& b : block)
            b = char(random());
        while (_running) {
            const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            const ssize_t n = ::write(fd, block.data(), block.size());
            ::fsync(fd);
            ::close(fd);
            if (n > 0)
                _written += size_t(n);
        }
    }

    std::string _path;
    std::atomic<bool> _running{true};
    std::atomic<size_t> _written{0};
    int _core = -1;
    std::thread _thread;
};

// Cores of the machine and of this process, and the load: the figures
// depend on them.
void printMachine()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int pinned = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readLine().trimmed() : QByteArray("?");
    std::printf("machine: %u cores, this process may use %d; load average %s\n",
                std::thread::hardware_concurrency(), pinned, load.constData());
}

struct Stats
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
    s.max = v.back();
    return s;
}

void printRow(int cameras, const char* rois, const char* what, const std::vector<double>& v)
{
    const Stats s = stats(v);
    std::printf("%2d  %-7s  %-44s n=%3zu  median %7.2f  p99 %7.2f  max %7.2f ms\n", cameras, rois, what, v.size(),
                s.median, s.p99, s.max);
}

// One case in this process: the window with `cameras` cameras, `cycles`
// measured alarm cycles. Prints the rows; 0 when the goal was met.
int runCase(QApplication& app, int cameras, int cycles, bool mix, bool diskWriter)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-alarm-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    if (!QFile::link(QStringLiteral(QUARNEL_BUILD_DIR "/Plugins"), folder.filePath(QStringLiteral("Plugins")))
        || !prepareFolder(folder.path(), cameras, mix)) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 2;
    }

    IoBoardSim board;
    std::string error;
    if (!board.start(-1, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 2;
    }
    StationSettings settings;
    settings.setValue(QLatin1String(StationSettings::kSerialDevice), QString::fromStdString(board.ptsPath()));
    settings.setValue(QLatin1String(StationSettings::kModbusAddress), QStringLiteral("127.0.0.1"));
    settings.setValue(QLatin1String(StationSettings::kModbusPort), int(qntest::freeTcpPort()));
    settings.setValue(QLatin1String(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1"));
    settings.setValue(QLatin1String(StationSettings::kHttpPort), int(qntest::freeTcpPort()));
    QFile config(folder.filePath(QStringLiteral("cnt_net/config.json")));
    if (!QDir(folder.path()).mkpath(QStringLiteral("cnt_net")) || !config.open(QIODevice::WriteOnly)
        || config.write(R"({"devicename": "bench", "device_workapifunc": true})") <= 0) {
        std::fprintf(stderr, "cannot write cnt_net/config.json\n");
        return 2;
    }
    config.close();

    main_init();
    gLan = 0;
    WizardPara live;
    WizardPara bak;
    for (WizardPara* para : {&live, &bak}) {
        para->sysFun = 0;
        para->sysFunNext = 0;
        para->isUse0 = 1;
        para->isLeftR = 0;
        para->detectNum = 2;
        para->trigInDelay[0] = 0;
        para->trigInDelay[1] = 0;
        for (int c = 0; c < 8; ++c)
            para->isCameraEnable[c] = 1;
        // The recognition bench's settings.
        para->numTemp = kTemplates;
        para->isFindShape = 0;
        para->isShowAll = 1;
        para->minSpot = 3;
        para->isImageNormalize = 0;
        para->diffAmpl = 0;
        para->angle = 5;
        para->cannyT = 32;
        para->accuracy = 3;
        para->zoomLayers = 3;
        para->isGrayHue = 1;
    }
    live.CheckParamRange();
    gpWPara = &live;
    gpWParaBak = &bak;
    QMutex ioMutex;
    QMutex saveFailMutex;
    pMutexIO = &ioMutex;
    pMutexSaveFail = &saveFailMutex;
    gfLED = -1;
    gSource = -1;
    gDataIn = 0;
    gDataOut = 0;

    stationbench::NoRecords records;
    RecordSinkApi::install(&records);
    auto* parameters = new ParameterManager();
    ParameterManager::instance = parameters;
    parameters->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    parameters->dbIn.setDatabaseName(folder.filePath(QStringLiteral("PARAM.db")));
    parameters->dbIn.open();

    auto* manager = new CameraManager;
    CameraManager::_instance = manager;
    manager->init();
    auto* modbus = new ModbusServer;
    auto* window = new ZoReDavoro(modbus);
    window->show();
    app.processEvents();
    // As start-up has it: the hub starts once the window is built.
    auto* hub = new QVX_NETMN(settings);
    NetworkHubApi::install(hub);
    hub->initStart();
    if (!modbus->isRunning() || !hub->apiServer()->reactor || hub->apiServer()->port <= 0) {
        std::fprintf(stderr, "the Modbus server or the HTTP API does not listen\n");
        return 2;
    }
    if (numCamera != cameras) {
        std::fprintf(stderr, "expected %d cameras, got %d (sim_camera_plugin built?)\n", cameras, numCamera);
        return 2;
    }
    gpControlIO->InitIOThread();
    if (!board.waitForRequests(2, board.counters().polls + 2, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the station does not poll the board\n");
        return 2;
    }
    const bool framed = waitFor([&] {
        for (int c = 0; c < numCamera; ++c)
            if (window->cycle->state().cameraFrameCount[c] == 0)
                return false;
        return true;
    });
    if (!framed || !waitFor([&] { return (board.outputWord() & kMachineOutputs) == 0; })) {
        std::fprintf(stderr, "the station did not come to rest with a frame on every camera\n");
        return 2;
    }
    if (mix) {
        for (int c = 0; c < cameras; ++c) {
            if (window->cammerWidgets[c]->channel().templateCount[1] != kTemplates) {
                std::fprintf(stderr, "camera %d loaded %d templates, not %d\n", c,
                             window->cammerWidgets[c]->channel().templateCount[1], kTemplates);
                return 2;
            }
            addMix(window->cammerWidgets[c], 1);
        }
    } else {
        addHotRoi(window, cameras - 1, 1);
    }
    const char* const what = mix ? "ROI mix" : "hot ROI";
    int ngCameras = -1;
    int ngRois = 0;  // of the last camera's cavity detection

    // Time stamps of the cycle under way, written by the threads that see them.
    std::mutex stampMutex;
    bool armed = false;
    Clock::time_point edgeAt, polledAt, guiAt, framesAt, verdictsAt, publishedAt, arrivedAt;
    gProbe = [&](DetectionCycle::TimingPoint point) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(stampMutex);
        if (!armed || publishedAt != Clock::time_point())
            return;
        if (point == DetectionCycle::TimingPoint::FramesInHand && framesAt == Clock::time_point())
            framesAt = now;
        else if (point == DetectionCycle::TimingPoint::VerdictsIn && framesAt != Clock::time_point())
            verdictsAt = now;
    };
    DetectionCycle::timingProbe = &probe;
    QObject::connect(gpControlIO->ioThread, &IOThread::sigIOChange, gpControlIO->ioThread, [&] {
        const Clock::time_point now = Clock::now();
        int word;
        {
            QMutexLocker lock(pMutexIO);
            word = gDataIn;
        }
        std::lock_guard<std::mutex> lock(stampMutex);
        if (armed && (word & 1) && polledAt == Clock::time_point())
            polledAt = now;
    }, Qt::DirectConnection);
    // The queued report reaches the GUI thread when its call event is
    // delivered to the I/O object, before the station's slot runs.
    MetaCallStamp guiStamp([&] {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(stampMutex);
        if (armed && polledAt != Clock::time_point() && guiAt == Clock::time_point())
            guiAt = now;
    });
    gpControlIO->installEventFilter(&guiStamp);
    QObject guiSide;
    QObject::connect(gpControlIO, &ControlPort::sigOutputChange, &guiSide, [&](int word) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(stampMutex);
        if (armed && (word & kAlarmBit) && publishedAt == Clock::time_point())
            publishedAt = now;
    }, Qt::DirectConnection);
    board.setOutputObserver([&](int word, IoBoardSim::Clock::time_point at) {
        std::lock_guard<std::mutex> lock(stampMutex);
        if (armed && (word & kAlarmBit) && arrivedAt == Clock::time_point())
            arrivedAt = at;
    });

    // Baseline: a plain 5 ms wait on a thread of its own during the same
    // time shows how late this machine wakes a thread at all.
    WakeProbe wakeProbe;
    std::unique_ptr<DiskWriter> writer;
    if (diskWriter)
        writer = std::make_unique<DiskWriter>(folder.filePath(QStringLiteral("diskwriter.bin")));

    std::vector<double> whole, toPoll, toGui, capture, detection, verdict, toBoard;
    std::mt19937 random(20261212u + unsigned(cameras));
    std::uniform_int_distribution<int> gap(20, 40);
    int failures = 0;
    int timerFirst = 0;
    for (int i = 0; i < kWarmUp + cycles; ++i) {
        // The screen work the last clear queued (the views repainted, the
        // result pictures handed over) is done before a machine's next
        // mould; then an edge at random phase to the poll and the frames.
        pause(kSettleMs + gap(random));
        {
            std::lock_guard<std::mutex> lock(stampMutex);
            armed = true;
            polledAt = guiAt = framesAt = verdictsAt = publishedAt = arrivedAt = Clock::time_point();
            edgeAt = Clock::now();
        }
        board.setInputWord(1);
        const bool alarmed = waitFor([&] {
            std::lock_guard<std::mutex> lock(stampMutex);
            return arrivedAt != Clock::time_point();
        });
        bool ok = alarmed && window->cycle->state().alarmState == 2;
        if (ngCameras < 0 && ok) {
            ngCameras = 0;
            for (int c = 0; c < numCamera; ++c)
                ngCameras += window->cammerWidgets[c]->channel().allOK ? 0 : 1;
            const CammerWidget* last = window->cammerWidgets[numCamera - 1];
            for (int r = 0; r < last->channel().pSingleton->roiCount[1]; ++r)
                ngRois += last->channel().roiOK[1][r] ? 0 : 1;
        }
        {
            std::lock_guard<std::mutex> lock(stampMutex);
            armed = false;
            ok = ok && polledAt != Clock::time_point() && publishedAt != Clock::time_point()
                 && framesAt != Clock::time_point() && verdictsAt != Clock::time_point();
            if (ok && i >= kWarmUp) {
                whole.push_back(ms(arrivedAt - edgeAt));
                toPoll.push_back(ms(polledAt - edgeAt));
                capture.push_back(ms(framesAt - edgeAt));
                detection.push_back(ms(verdictsAt - framesAt));
                verdict.push_back(ms(publishedAt - verdictsAt));
                toBoard.push_back(ms(arrivedAt - publishedAt));
                // The run timer's own pass may take the input first.
                if (guiAt != Clock::time_point() && guiAt <= publishedAt)
                    toGui.push_back(ms(guiAt - edgeAt));
                else
                    ++timerFirst;
            }
        }
        if (!ok && i >= kWarmUp)
            ++failures;
        if (!ok) {
            std::lock_guard<std::mutex> lock(stampMutex);
            std::fprintf(stderr, "cycle %d: no NG alarm at the board (alarm state %d, board 0x%03x; seen: poll %d, "
                         "GUI %d, frames %d, verdicts %d, published %d, frame %d)\n", i, window->cycle->state().alarmState,
                         board.outputWord(), polledAt != Clock::time_point(), guiAt != Clock::time_point(),
                         framesAt != Clock::time_point(), verdictsAt != Clock::time_point(),
                         publishedAt != Clock::time_point(), arrivedAt != Clock::time_point());
        }
        // Mould closes; the station must see it before the next edge.
        board.setInputWord(0);
        if (!waitFor([&] { return (gpControlIO->inWord & 1) == 0; })) {
            std::fprintf(stderr, "the station never saw input 0 open\n");
            return 1;
        }
        // The automatic clear's path ends the alarm; the board comes to rest.
        if (window->cycle->state().alarmState == 2)
            window->cycle->post(CycleEvent::ClearNG);
        if (!waitFor([&] { return window->cycle->state().alarmState != 2 && (board.outputWord() & kMachineOutputs) == 0; })) {
            std::fprintf(stderr, "the alarm did not end (board 0x%03x)\n", board.outputWord());
            return 1;
        }
        if (failures > cycles / 20) {
            std::fprintf(stderr, "too many cycles without the alarm\n");
            return 1;
        }
    }
    board.setOutputObserver(nullptr);
    DetectionCycle::timingProbe = nullptr;
    const std::vector<double> lateBy = wakeProbe.finish();
    if (writer) {
        writer->finish();
        std::printf("%2d  %-7s  a disk writer beside: %.0f MB written and flushed in 4 MB files, on core %d\n",
                    cameras, mix ? "ROI mix" : "hot ROI", writer->writtenMb(), writer->core());
    }
    gpControlIO->ioThread->stop();
    pause(500);  // the image saver writes the last pictures before the folder goes

    printRow(cameras, what, "input edge -> NG frame at the board", whole);
    printRow(cameras, what, "  capture: edge -> frames in hand", capture);
    printRow(cameras, what, "    input edge -> IOThread::sigIOChange (poll)", toPoll);
    printRow(cameras, what, "    input edge -> I/O report on GUI thread", toGui);
    printRow(cameras, what, "  detection: frames -> last verdict", detection);
    printRow(cameras, what, "  verdict: last verdict -> NG word published", verdict);
    printRow(cameras, what, "  output write: published -> frame at board", toBoard);
    printRow(cameras, what, "baseline: lateness of a plain 5 ms wait", lateBy);
    std::printf("%2d  %-7s  NG cameras %d, NG ROIs of the last camera %d; the run timer's pass took the input "
                "before the queued report in %d cycles\n", cameras, what, ngCameras, ngRois, timerFirst);
    const Stats s = stats(whole);
    const bool met = s.p99 <= kGoalMs && failures == 0;
    const long slow = std::count_if(whole.begin(), whole.end(), [](double v) { return v > kGoalMs; });
    std::printf("%2d  %-7s  goal: p99 <= %.0f ms: %.2f ms  %s  (%ld cycles over it, %d without the alarm)\n",
                cameras, what, kGoalMs, s.p99, met ? "met" : "missed", slow, failures);
    std::fflush(stdout);
    return met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    int cameras = 0;
    int cycles = 200;
    bool mix = true;
    bool diskWriter = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cameras" && i + 1 < argc)
            cameras = std::atoi(argv[++i]);
        else if (arg == "--hot-roi")
            mix = false;
        else if (arg == "--disk-writer")
            diskWriter = true;
        else
            cycles = std::max(10, std::atoi(argv[i]));
    }

    if (cameras <= 0) {
        // Each case in a process of its own: a window is built once per process.
        QCoreApplication app(argc, argv);
        std::printf("station alarm latency, machine mode 0, no delays, cavity NG, grey %dx%d cameras at 25 fps, "
                    "poll period %d ms, %d cycles, the next edge %d-%d ms after the rest\n",
                    kWidth, kHeight, IOThread::kPassMs, cycles, kSettleMs + 20, kSettleMs + 40);
        printMachine();
        std::printf("cam ROIs     %-44s\n", "path");
        std::fflush(stdout);
        int worst = 0;
        for (const bool hot : {true, false}) {
            for (int n : {1, 8}) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("QUARNEL_BENCH_CHILD"), QStringLiteral("1"));
                child.setProcessEnvironment(env);
                QStringList args{QStringLiteral("--cameras"), QString::number(n), QString::number(cycles)};
                if (hot)
                    args << QStringLiteral("--hot-roi");
                child.start(QCoreApplication::applicationFilePath(), args);
                if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
                    std::fprintf(stderr, "the case with %d cameras crashed\n", n);
                    worst = std::max(worst, 1);
                    continue;
                }
                worst = std::max(worst, child.exitCode());
            }
        }
        return worst;
    }

    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("QUARNEL_BENCH_CHILD"))
        printMachine();
    const int result = runCase(app, std::min(cameras, 8), cycles, mix, diskWriter);
    // The station never ends its window; neither does the bench.
    std::fflush(stdout);
    std::_Exit(result);
}
