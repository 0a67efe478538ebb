// One pass of the detection cycle (a posted Pass, `Run`) on the real main window
// with 8 simulated 1280x1024 colour cameras in machine mode 0, nothing due:
// without new frames (the goal: under 0.5 ms) and with a new frame on every
// camera. Heap allocations made by the pass on the GUI thread are counted by
// replacing the global operator new (the goal: none). The bench checks that
// the passes ran and that the frames arrived, so it cannot time a no-op.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "cameramanager.h"
#include "camerainterface.h"
#include "cammerwidget.h"
#include "detectioncycle.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "stationsettings.h"
#include "timingreporter.h"
#include "stationbench.h"
#include "wizardpara.h"
#include "zoredavoro.h"

// ---- Allocation count: only what the GUI thread allocates while counting ----

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};

void* allocate(std::size_t size)
{
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCameras = 8;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr double kGoalMs = 0.5;

QString serial(int c)
{
    return QStringLiteral("BENCHCYC%1").arg(c, 4, 10, QLatin1Char('0'));
}

// The plug-in's cameras deliver a stored picture (a copy per frame), frames
// only on a software trigger; "SN.db" lists them in order.
bool prepareFolder(const QString& folder)
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
    if (!picture.save(folder + QStringLiteral("/frame.png")))
        return false;
    QJsonArray cameras;
    for (int c = 0; c < kCameras; ++c)
        cameras.append(QJsonObject{{"sn", serial(c)},
                                   {"remark", "RGBCamera"},
                                   {"color", true},
                                   {"width", kWidth},
                                   {"height", kHeight},
                                   {"fps", 0},
                                   {"images", QJsonArray{"frame.png"}}});
    QFile config(folder + QStringLiteral("/simcameras.json"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QJsonDocument(QJsonObject{{"type", 1}, {"cameras", cameras}}).toJson());
    config.close();
    qputenv("QUARNEL_SIM_CAMERA_CONFIG", config.fileName().toUtf8());

    QStringList serials;
    for (int c = 0; c < kCameras; ++c)
        serials << serial(c);
    return stationbench::writeCameraOrder(folder, serials);
}

ZoReDavoro* gWindow = nullptr;
QApplication* gApp = nullptr;

enum Case { kFollowing, kHeld, kNewFrames, kCases };
const char* const kCaseNames[kCases] = {
    "CyclePass/8x1280x1024_colour/without_new_frames",
    "CyclePass/8x1280x1024_colour/without_new_frames_display_held",
    "CyclePass/8x1280x1024_colour/with_new_frames",
};
long gPassAllocations[kCases] = {};
long gPasses[kCases] = {};

// One pass per iteration, timed alone; between passes the event loop runs
// (repaints, queued calls) as on the station, outside the timing.
void BM_Pass(benchmark::State& state, Case which)
{
    gSource = which == kHeld ? 0 : -1;  // 0: the editor shows a template, the views copy nothing
    long allocations = 0;
    long passes = 0;
    for (auto _ : state) {
        if (which == kNewFrames) {
            for (int c = 0; c < kCameras; ++c)
                gWindow->cammerWidgets[c]->pCamera->SoftWareTrig();
        }
        // Not the timers: a pass of the window's own timer would take the frame.
        gApp->processEvents(QEventLoop::X11ExcludeTimers);
        const long before = gAllocations.load();
        const auto start = std::chrono::steady_clock::now();
        tCounting = true;
        gWindow->cycle->post(CycleEvent::Pass);
        tCounting = false;
        const auto end = std::chrono::steady_clock::now();
        allocations += gAllocations.load() - before;
        ++passes;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    gSource = -1;
    gPassAllocations[which] += allocations;
    gPasses[which] += passes;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gApp = &app;

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-cycle-bench-XXXXXX"));
    if (!folder.isValid())
        return 2;
    QDir::setCurrent(folder.path());
    PlatformPaths::setProgramDir(folder.path());
    if (!QFile::link(QStringLiteral(QUARNEL_BUILD_DIR "/Plugins"), folder.filePath(QStringLiteral("Plugins")))
        || !prepareFolder(folder.path())) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 2;
    }
    // No board here: the pass publishes into the words alone.
    StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                               folder.filePath(QStringLiteral("no-board/ttyS%1")));

    main_init();
    gLan = 0;
    WizardPara live;
    WizardPara bak;
    for (WizardPara* para : {&live, &bak}) {
        para->sysFun = 0;
        para->sysFunNext = 0;
        para->isUse0 = 1;
        for (int c = 0; c < kCameras; ++c) {
            para->isColors[c] = 1;
            para->isCameraEnable[c] = 1;
        }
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
    gWindow = new ZoReDavoro(nullptr);
    gWindow->show();
    app.processEvents();

    bool ready = numCamera == kCameras;
    for (int c = 0; ready && c < kCameras; ++c) {
        const CammerWidget* view = gWindow->cammerWidgets[c];
        ready = view && view->cameraOpened && view->channel().colorMode && view->channel().imageWidth == kWidth
                && view->channel().imageHeight == kHeight;
    }
    if (!ready) {
        std::fprintf(stderr, "expected %d open colour cameras of %dx%d, got %d (sim_camera_plugin built?)\n",
                     kCameras, kWidth, kHeight, numCamera);
        return 2;
    }
    // The passes run from here only: no timer of the window fires meanwhile.
    gWindow->cycle->runTimer->stop();

    // Warm-up: the first passes settle the outputs and the views' buffers.
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < kCameras; ++c)
            gWindow->cammerWidgets[c]->pCamera->SoftWareTrig();
        gWindow->cycle->post(CycleEvent::Pass);
        gWindow->cycle->post(CycleEvent::Pass);
    }
    app.processEvents();

    const quint64 runsBefore = gWindow->cycle->runCount;
    int framesBefore[kCameras];
    for (int c = 0; c < kCameras; ++c)
        framesBefore[c] = gWindow->cycle->cameraFrameCount[c];

    for (int which = 0; which < kCases; ++which)
        benchmark::RegisterBenchmark(kCaseNames[which], BM_Pass, Case(which))
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
    // Where the allocations of a pass come from: the parts measured alone.
    const auto allocationsOf = [](const std::function<void()>& part) {
        const long before = gAllocations.load();
        for (int i = 0; i < 100; ++i) {
            gApp->processEvents(QEventLoop::X11ExcludeTimers);
            tCounting = true;
            part();
            tCounting = false;
        }
        return double(gAllocations.load() - before) / 100.0;
    };
    const double perRepaint = allocationsOf([] { gWindow->cammerWidgets[0]->update(); });
    const double perFetch = allocationsOf([] { gWindow->cammerWidgets[0]->UpdateImage(); });

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Every pass ran, and only the passes with new frames took a frame, one
    // on every camera each.
    long all = 0;
    for (long n : gPasses)
        all += n;
    bool ok = gWindow->cycle->runCount - runsBefore == quint64(all) && gPasses[kFollowing] > 0 && gPasses[kHeld] > 0
              && gPasses[kNewFrames] > 0;
    for (int c = 0; c < kCameras; ++c)
        ok = ok && gWindow->cycle->cameraFrameCount[c] - framesBefore[c] == gPasses[kNewFrames];

    std::printf("\none Run pass, %d simulated %dx%d colour cameras, machine mode 0, nothing due\n", kCameras, kWidth,
                kHeight);
    for (int which = 0; which < kCases; ++which) {
        const auto found = reporter.times.find(std::string(kCaseNames[which]) + "/manual_time");
        const double ms = found != reporter.times.end() ? found->second / 1000.0 : -1.0;
        std::printf("%-62s %8.4f ms per pass%s, %.3f heap allocations per pass (goal 0)\n", kCaseNames[which], ms,
                    which == kNewFrames ? "" : (ms < kGoalMs ? " (goal < 0.5 ms: met)" : " (goal < 0.5 ms: missed)"),
                    gPasses[which] ? double(gPassAllocations[which]) / double(gPasses[which]) : -1.0);
    }
    std::printf("of which outside the cycle: one camera view's UpdateImage with the display following %.2f, "
                "its repaint request alone %.2f\n", perFetch, perRepaint);
    if (!ok) {
        std::fprintf(stderr, "the passes did not run as counted or the frames did not arrive\n");
        return 1;
    }
    benchmark::Shutdown();
    // The station never ends its window; neither does the bench (its
    // threads and views end with the process).
    std::fflush(stdout);
    std::_Exit(0);
}
