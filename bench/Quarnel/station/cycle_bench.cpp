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
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "camerainterface.h"
#include "cammerwidget.h"
#include "detectioncycle.h"
#include "globals.h"
#include "platformpaths.h"
#include "timingreporter.h"
#include "stationbench.h"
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
    // The station lives as long as the process: its threads and views end with it.
    static stationbench::CycleStation station;
    QString error;
    if (!station.start(folder.path(), kCameras, kWidth, kHeight, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    gWindow = station.window;

    // Warm-up: the first passes settle the outputs and the views' buffers.
    for (int i = 0; i < 5; ++i) {
        station.triggerAll();
        gWindow->cycle->post(CycleEvent::Pass);
        gWindow->cycle->post(CycleEvent::Pass);
    }
    app.processEvents();

    const quint64 runsBefore = gWindow->cycle->state().runCount;
    int framesBefore[kCameras];
    for (int c = 0; c < kCameras; ++c)
        framesBefore[c] = gWindow->cycle->state().cameraFrameCount[c];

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
    bool ok = gWindow->cycle->state().runCount - runsBefore == quint64(all) && gPasses[kFollowing] > 0 && gPasses[kHeld] > 0
              && gPasses[kNewFrames] > 0;
    for (int c = 0; c < kCameras; ++c)
        ok = ok && gWindow->cycle->state().cameraFrameCount[c] - framesBefore[c] == gPasses[kNewFrames];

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
