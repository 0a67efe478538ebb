// An NG frame of a station with eight 1280 x 960 grey cameras, each with ten
// 160 x 160 similarity ROIs on a textured part (ten templates, minimum score
// 80) that all fail on a stuck part (a third of the ROI's side): the time from the frame in
// the grab buffers to every camera's verdict, as the detection cycle takes it
// (each camera's frame copied into its measured frame, then all cameras
// measured together). Run it on two cores (`taskset -c 2,3`); the goal is a
// p99 of 25 ms there. Four live frames with their own sensor noise take
// turns. Every output is checked before it is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QVector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "benchcores.h"
#include "recogbench.h"

namespace {

using recogbench::Camera;

constexpr int kCameras = 8;
constexpr int kRoisPerCamera = 10;
constexpr int kTemplates = 10;
constexpr int kMinScore = 80;
constexpr int kLiveFrames = 4;
constexpr int kWarmUpFrames = 5;
constexpr int kFrames = 300;
constexpr double kGoalP99Ms = 25.0;
constexpr int kGoalCores = 2;
constexpr int kRoiSide = 160;
constexpr int kAreaPerPart = 1400;  // texture enough for keypoints in every ROI
const cv::Size kFrameSize(1280, 960);

// Two rows of five ROIs.
std::vector<cv::Rect> places()
{
    std::vector<cv::Rect> rois;
    for (int i = 0; i < kRoisPerCamera; ++i)
        rois.emplace_back(40 + (i % 5) * 240, 100 + (i / 5) * 400, kRoiSide, kRoiSide);
    return rois;
}

// Processor time of the whole process so far, all threads.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

bool check(bool ok, const std::string& what)
{
    if (!ok)
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
    return ok;
}

struct Station {
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::vector<cv::Mat>> frames;  // per camera, the live frames that take turns
    QVector<CammerRecong*> engines;
};

Station build()
{
    Station s;
    const std::vector<int> similarity(kRoisPerCamera, 6);
    for (int i = 0; i < kCameras; ++i) {
        s.cameras.push_back(recogbench::makeCamera(i, kFrameSize, false, kTemplates, uint64(80 + i), similarity,
                                                   [](size_t) { return false; }, places(), kAreaPerPart));
        Camera& c = *s.cameras.back();
        s.engines.append(c.engine.get());
        std::vector<cv::Mat> frames;
        for (int f = 0; f < kLiveFrames; ++f) {
            cv::Mat live = benchsupport::scene(kFrameSize, false, uint64(80 + i), 7 + f, kAreaPerPart);
            for (const cv::Rect& r : c.rois)
                cv::rectangle(live, cv::Rect(r.x + r.width / 4, r.y + r.height / 4, r.width / 3, r.height / 3),
                              cv::Scalar::all(250), cv::FILLED);
            frames.push_back(live);
        }
        s.frames.push_back(frames);
    }
    return s;
}

void showFrame(Station& s, int f)
{
    for (size_t i = 0; i < s.cameras.size(); ++i) {
        Camera& c = *s.cameras[i];
        const cv::Mat& live = s.frames[i][size_t(f % kLiveFrames)];
        std::memcpy(c.view->grabBuffer.data(), live.data, size_t(c.view->frameBytes));
    }
}

// Frame to verdict: the measured frames, then every camera's ROIs.
void judge(Station& s)
{
    for (CammerRecong* e : s.engines)
        e->ShapeMatch(0);
    CammerRecong::RunCameras(s.engines, 0);
}

std::vector<int> values(const Camera& c)
{
    return std::vector<int>(c.view->roiValue[0], c.view->roiValue[0] + kRoisPerCamera);
}

// Every ROI fails on its score, each camera is NG, and the cameras measured
// together give what each gives alone.
bool checkOutputs(Station& s)
{
    bool ok = true;
    for (int f = 0; f < kLiveFrames; ++f) {
        showFrame(s, f);
        std::vector<std::vector<int>> alone;
        for (auto& c : s.cameras) {
            c->engine->ShapeMatch(0);
            c->engine->Run(0);
            alone.push_back(values(*c));
        }
        judge(s);
        for (size_t i = 0; i < s.cameras.size(); ++i) {
            const Camera& c = *s.cameras[i];
            const std::string name = "frame " + std::to_string(f) + " camera " + std::to_string(i);
            ok &= check(!c.view->allOK, name + " is NG");
            ok &= check(values(c) == alone[i], name + " alone and together");
            for (int r = 0; r < kRoisPerCamera; ++r) {
                const int v = c.view->roiValue[0][r];
                ok &= check(!c.view->roiOK[0][r] && v >= 0 && v < kMinScore,
                            name + " ROI " + std::to_string(r) + " fails on its score (" + std::to_string(v) + ")");
            }
        }
    }
    return ok;
}

}  // namespace

int main()
{
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.recognition.info=false"));
    recogbench::setUpParameters();
    Station s = build();
    for (const auto& c : s.cameras) {
        for (int r = 0; r < kRoisPerCamera; ++r) {
            if (!c->engine->surf[0][r].IsValid()) {
                std::fprintf(stderr, "camera %d ROI %d has no similarity model\n", c->view->cameraIndex, r);
                return 1;
            }
        }
    }
    if (!checkOutputs(s)) {
        std::fprintf(stderr, "outputs are wrong; not timing them\n");
        return 1;
    }

    for (int f = 0; f < kWarmUpFrames; ++f) {
        showFrame(s, f);
        judge(s);
    }
    std::vector<double> ms;
    ms.reserve(kFrames);
    const double cpuBefore = cpuMs();
    for (int f = 0; f < kFrames; ++f) {
        showFrame(s, f);
        const auto start = std::chrono::steady_clock::now();
        judge(s);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpuPerFrame = (cpuMs() - cpuBefore) / kFrames;
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    const int cores = benchsupport::usableCores();
    std::printf("NG frame, %d cameras %dx%d grey x %d failing %dx%d similarity ROIs (%d templates), "
                "%d frames; cores: %d usable of %u, OpenCV threads %d\n",
                kCameras, kFrameSize.width, kFrameSize.height, kRoisPerCamera, kRoiSide, kRoiSide, kTemplates, kFrames,
                cores, std::thread::hardware_concurrency(), cv::getNumThreads());
    std::printf("frame -> verdict: median %.2f ms, p99 %.2f ms, max %.2f ms; processor time %.2f ms per frame "
                "(all threads; what the frame costs whatever else the cores run)\n",
                median, p99, ms.back(), cpuPerFrame);
    if (cores != kGoalCores)
        std::printf("the goal is set for %d cores (run under taskset -c with two cores); this run had %d\n",
                    kGoalCores, cores);
    std::printf("NG frame -> verdict p99 %.2f ms (goal at most %.0f ms on %d cores): %s\n", p99, kGoalP99Ms,
                kGoalCores, cores == kGoalCores && p99 <= kGoalP99Ms ? "met" : "missed");
    return 0;
}
