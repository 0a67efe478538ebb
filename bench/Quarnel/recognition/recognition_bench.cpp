// One detection of the recognition engine on a 1280 x 960 grey frame and a
// 2448 x 2048 colour frame with a fixed mix of 80 ROIs (sides 64 to 160; ten
// each of defect, spot, black area, white area, white count, black count,
// similarity and colour spot; 10 templates), without position correction,
// against a plain OpenCV pass doing absdiff, threshold and countNonZero over
// the same ROIs; position correction of every ROI on the grey frame (search
// margin 32, angle 5 degrees) against one whole-frame cv::Canny of that frame;
// training with 1, 10 and 100 templates; and eight grey cameras of one
// detection, one after another and measured together, without and with
// position correction, against the goal of one 100 ms pass on 2 cores (run it
// under `taskset -c 0,1`). Every output is checked before it is timed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QLoggingCategory>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cammerrecongnize.h"
#include "miscfunc.h"
#include "recogbench.h"
#include "timingreporter.h"

namespace {

constexpr int kWarmUpRuns = 2;
constexpr int kTemplates = 10;
constexpr int kCameras = 8;
constexpr double kGoalMs = 100.0;
constexpr int kPlainThreshold = 30;
constexpr double kCannyLow = 50;
constexpr double kCannyHigh = 150;
constexpr double kCorrectionGoal = 3.0;  // position correction of one camera, in whole-frame Cannys
const cv::Point kPartShift(5, 3);        // how far the part moved in the corrected scenes
const int kFunctions[8] = {0, 1, 4, 5, 7, 8, 6, 9};
const char* const kFunctionNames[8] = {"defect", "spot", "black area", "white area",
                                       "white count", "black count", "similarity", "colour spot"};

using recogbench::Camera;

const std::vector<int>& mixedFunctions()
{
    static const std::vector<int> functions = [] {
        std::vector<int> f;
        for (int func : kFunctions)
            f.insert(f.end(), 10, func);
        return f;
    }();
    return functions;
}

// The 80 ROIs of the mix; the live frame has a stuck part in every fifth ROI.
std::unique_ptr<Camera> makeCamera(int index, cv::Size size, bool colour, int templates, uint64 seed)
{
    return recogbench::makeCamera(index, size, colour, templates, seed, mixedFunctions(),
                                  [](size_t i) { return i % 5 == 0; }, recogbench::roiLayout(size));
}

// The plain pass: absdiff to template 0, threshold and countNonZero per ROI.
long long plainPass(const Camera& c)
{
    long long found = 0;
    cv::Mat diff;
    cv::Mat marked;
    for (const cv::Rect& b : c.rois) {
        cv::absdiff(c.live(b), c.templ(b), diff);
        cv::threshold(diff, marked, kPlainThreshold, 255, cv::THRESH_BINARY);
        found += cv::countNonZero(marked.reshape(1));
    }
    return found;
}

bool check(bool ok, const std::string& what)
{
    if (!ok)
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
    return ok;
}

// The detection finds what a plain computation finds.
bool checkDetection(Camera& c, const char* name)
{
    c.engine->Run(0);
    const qntest::TestChannel& v = *c.view;
    bool ok = true;
    int ng = 0;
    for (int r = 0; r < 80; ++r)
        ng += v.roiOK[0][r] ? 0 : 1;
    ok &= check(ng > 0 && ng < 80, std::string(name) + ": some ROIs NG, not all");
    // Defect ROI 0 carries a stuck part; similarity ROI 60 too.
    ok &= check(!v.roiOK[0][0] && v.roiValue[0][0] > 100, std::string(name) + ": stuck part in defect ROI 0");
    ok &= check(!v.roiOK[0][60] && v.roiValue[0][60] < 80, std::string(name) + ": stuck part in similarity ROI 60");
    // Spot ROI 11 against inRange and countNonZero after the opening.
    cv::Mat grey;
    if (v.colorMode) {
        grey.create(v.imageHeight, v.imageWidth, CV_8UC1);
        RGBA2Gray(grey.data, reinterpret_cast<int*>(c.live.data), v.imageWidth, v.imageHeight);
    } else {
        grey = c.live;
    }
    cv::Mat found;
    cv::inRange(grey(c.rois[11]), 0, 60, found);
    cv::morphologyEx(found, found, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    ok &= check(v.roiValue[0][11] == cv::countNonZero(found), std::string(name) + ": spot ROI 11 area");
    ok &= check(plainPass(c) > 0, std::string(name) + ": plain pass finds the stuck parts");
    return ok;
}

struct Scenes {
    std::unique_ptr<Camera> grey;
    std::unique_ptr<Camera> colour;
    std::unique_ptr<Camera> shifted;  // grey, part moved, position correction on
    std::vector<std::unique_ptr<Camera>> eight;
    std::vector<std::unique_ptr<Camera>> eightShifted;  // part moved, stuck parts, position correction on
};

// The live frame of a camera moved by kPartShift.
void shiftLive(Camera& c, const cv::Mat& frame)
{
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, kPartShift.x, 0, 1, kPartShift.y);
    cv::Mat moved;
    cv::warpAffine(frame, moved, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    std::memcpy(c.view->grabBuffer.data(), moved.data, size_t(c.view->frameBytes));
}

Scenes& scenes()
{
    static Scenes s;
    return s;
}

void BM_Detect(benchmark::State& state, Camera* c)
{
    for (int k = 0; k < kWarmUpRuns; ++k)
        c->engine->Run(0);
    for (auto _ : state) {
        c->engine->Run(0);
        benchmark::DoNotOptimize(c->view->roiValue[0][0]);
    }
    if (c->view->allOK)
        state.SkipWithError("nothing found");
}

void BM_Plain(benchmark::State& state, Camera* c)
{
    long long found = 0;
    for (int k = 0; k < kWarmUpRuns; ++k)
        found = plainPass(*c);
    for (auto _ : state) {
        found = plainPass(*c);
        benchmark::DoNotOptimize(found);
    }
    if (found == 0)
        state.SkipWithError("nothing found");
}

void BM_PositionCorrection(benchmark::State& state, Camera* c)
{
    recogbench::parameters().isFindShape = 1;
    for (int k = 0; k < kWarmUpRuns; ++k)
        c->engine->ShapeMatch(0);
    for (auto _ : state) {
        c->engine->ShapeMatch(0);
        benchmark::DoNotOptimize(c->view->detectBuffer.data());
    }
    recogbench::parameters().isFindShape = 0;
    if (std::memcmp(c->view->detectBuffer.data(), c->view->grabBuffer.data(), size_t(c->view->frameBytes)) == 0)
        state.SkipWithError("nothing was moved");
}

void BM_Canny(benchmark::State& state, Camera* c)
{
    const cv::Mat live(c->view->imageHeight, c->view->imageWidth, CV_8UC1, c->view->grabBuffer.data());
    cv::Mat edges;
    for (int k = 0; k < kWarmUpRuns; ++k)
        cv::Canny(live, edges, kCannyLow, kCannyHigh);
    for (auto _ : state) {
        cv::Canny(live, edges, kCannyLow, kCannyHigh);
        benchmark::DoNotOptimize(edges.data);
    }
    if (cv::countNonZero(edges) == 0)
        state.SkipWithError("no edges");
}

// Medians of rounds that each time one position correction of the camera and
// one whole-frame Canny back to back, so that load from elsewhere falls on
// both alike.
std::pair<double, double> pairedCorrectionAndCanny(Camera& c, int rounds)
{
    const cv::Mat live(c.view->imageHeight, c.view->imageWidth, CV_8UC1, c.view->grabBuffer.data());
    cv::Mat edges;
    std::vector<double> corrections;
    std::vector<double> cannys;
    recogbench::parameters().isFindShape = 1;
    using Clock = std::chrono::steady_clock;
    for (int k = 0; k < rounds + kWarmUpRuns; ++k) {
        const auto t0 = Clock::now();
        c.engine->ShapeMatch(0);
        const auto t1 = Clock::now();
        cv::Canny(live, edges, kCannyLow, kCannyHigh);
        const auto t2 = Clock::now();
        if (k < kWarmUpRuns)
            continue;
        corrections.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        cannys.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    recogbench::parameters().isFindShape = 0;
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(corrections), median(cannys)};
}

void BM_Train(benchmark::State& state)
{
    const int templates = int(state.range(0));
    auto c = makeCamera(0, cv::Size(1280, 960), false, templates, 21);
    for (auto _ : state) {
        c->engine->VarTrain(0);
        benchmark::DoNotOptimize(c->engine->templateNorm[0]);
    }
    if (!c->engine->grayMatch[0][0].IsValid() || !c->engine->surf[0][60].IsValid())
        state.SkipWithError("models not trained");
}

void BM_CreateShape(benchmark::State& state, Camera* c)
{
    recogbench::parameters().isFindShape = 1;
    for (auto _ : state)
        c->engine->CreateShape(0);
    recogbench::parameters().isFindShape = 0;
    if (!c->engine->findShape[0][0].IsValid())
        state.SkipWithError("no position model");
}

// One pass of eight cameras as the cycle runs it: each camera's position
// correction (when on), then the measuring, camera by camera or together.
void eightPass(const QVector<CammerRecong*>& engines, bool together, bool corrected)
{
    if (together) {
        if (corrected) {
            for (CammerRecong* e : engines)
                e->ShapeMatch(0);
        }
        CammerRecong::RunCameras(engines, 0);
    } else {
        for (CammerRecong* e : engines) {
            if (corrected)
                e->ShapeMatch(0);
            e->Run(0);
        }
    }
}

void BM_EightCameras(benchmark::State& state, bool together, bool corrected)
{
    std::vector<std::unique_ptr<Camera>>& eight = corrected ? scenes().eightShifted : scenes().eight;
    QVector<CammerRecong*> engines;
    for (auto& c : eight)
        engines.append(c->engine.get());
    recogbench::parameters().isFindShape = corrected ? 1 : 0;
    const auto pass = [&] { eightPass(engines, together, corrected); };
    for (int k = 0; k < kWarmUpRuns; ++k)
        pass();
    for (auto _ : state)
        pass();
    recogbench::parameters().isFindShape = 0;
    for (auto& c : eight) {
        if (c->view->allOK)
            state.SkipWithError("a camera found nothing");
    }
}


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.recognition.info=false"));
    recogbench::setUpParameters();

    Scenes& s = scenes();
    s.grey = makeCamera(0, cv::Size(1280, 960), false, kTemplates, 11);
    s.colour = makeCamera(1, cv::Size(2448, 2048), true, kTemplates, 12);
    bool ok = checkDetection(*s.grey, "grey 1280x960");
    ok &= checkDetection(*s.colour, "colour 2448x2048");

    // Position correction: the whole live frame moved by (5, 3).
    recogbench::parameters().isFindShape = 1;
    s.shifted = makeCamera(2, cv::Size(1280, 960), false, kTemplates, 13);
    {
        Camera& c = *s.shifted;
        shiftLive(c, c.templ);
        c.engine->ShapeMatch(0);
        c.engine->Run(0);
        int models = 0;
        for (int r = 0; r < 80; ++r)
            models += c.engine->findShape[0][r].IsValid() ? 1 : 0;
        ok &= check(models > 40, "position models built");
        ok &= check(c.view->roiOK[0][0] && c.view->roiValue[0][0] <= 100, "moved part put back for defect ROI 0");
    }
    // Eight cameras whose parts moved and carry stuck parts: corrected, the
    // defect ROIs without a stuck part pass and those with one fail, alike
    // camera by camera and together.
    for (int i = 0; i < kCameras; ++i) {
        s.eightShifted.push_back(makeCamera(i, cv::Size(1280, 960), false, kTemplates, uint64(60 + i)));
        shiftLive(*s.eightShifted.back(), s.eightShifted.back()->live);
    }
    {
        QVector<CammerRecong*> engines;
        for (auto& c : s.eightShifted)
            engines.append(c->engine.get());
        std::vector<std::vector<int>> alone;
        eightPass(engines, false, true);
        for (auto& c : s.eightShifted)
            alone.emplace_back(c->view->roiValue[0], c->view->roiValue[0] + 80);
        eightPass(engines, true, true);
        for (size_t i = 0; i < s.eightShifted.size(); ++i) {
            const qntest::TestChannel& v = *s.eightShifted[i]->view;
            const std::string name = "corrected camera " + std::to_string(i);
            ok &= check(std::vector<int>(v.roiValue[0], v.roiValue[0] + 80) == alone[i], name + " alone and together");
            for (int r = 0; r < 10; ++r) {
                const bool stuck = r % 5 == 0;
                ok &= check(v.roiOK[0][r] != stuck,
                            name + " defect ROI " + std::to_string(r) + (stuck ? " finds its stuck part" : " passes"));
            }
        }
    }
    recogbench::parameters().isFindShape = 0;

    for (int i = 0; i < kCameras; ++i)
        s.eight.push_back(makeCamera(i, cv::Size(1280, 960), false, kTemplates, uint64(40 + i)));
    {
        // Measured together, the cameras give what they give one by one.
        std::vector<std::vector<int>> alone;
        for (auto& c : s.eight) {
            c->engine->Run(0);
            alone.emplace_back(c->view->roiValue[0], c->view->roiValue[0] + 80);
        }
        QVector<CammerRecong*> engines;
        for (auto& c : s.eight)
            engines.append(c->engine.get());
        CammerRecong::RunCameras(engines, 0);
        for (size_t i = 0; i < s.eight.size(); ++i) {
            const std::vector<int> together(s.eight[i]->view->roiValue[0], s.eight[i]->view->roiValue[0] + 80);
            ok &= check(together == alone[i], "camera " + std::to_string(i) + " alone and together");
        }
    }
    if (!ok) {
        std::fprintf(stderr, "outputs are wrong; not timing them\n");
        return 1;
    }

    std::printf("OpenCV threads %d; %d templates per detection; ROIs:", cv::getNumThreads(), kTemplates);
    for (const char* name : kFunctionNames)
        std::printf(" 10 %s,", name);
    std::printf(" sides 64-160\n");

    benchmark::RegisterBenchmark("Detect/grey_1280x960", BM_Detect, s.grey.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Plain/grey_1280x960", BM_Plain, s.grey.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Detect/colour_2448x2048", BM_Detect, s.colour.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Plain/colour_2448x2048", BM_Plain, s.colour.get())->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("PositionCorrection/grey_1280x960", BM_PositionCorrection, s.shifted.get())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Canny/grey_1280x960", BM_Canny, s.shifted.get())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PositionModels/grey_1280x960", BM_CreateShape, s.shifted.get())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Train/grey_1280x960", BM_Train)
        ->Arg(1)
        ->Arg(10)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("EightCameras/one_after_another", BM_EightCameras, false, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("EightCameras/together", BM_EightCameras, true, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("EightCameras/corrected_one_after_another", BM_EightCameras, false, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("EightCameras/corrected_together", BM_EightCameras, true, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ratio = [&](const char* ours, const char* plain) {
        const double a = reporter.time(ours);
        const double b = reporter.time(plain);
        if (a > 0 && b > 0)
            std::printf("%-28s %8.2f ms = %6.1f x the plain pass (%.3f ms)\n", ours, a, a / b, b);
    };
    std::printf("\n");
    ratio("Detect/grey_1280x960", "Plain/grey_1280x960");
    ratio("Detect/colour_2448x2048", "Plain/colour_2448x2048");
    {
        const double a = reporter.time("PositionCorrection/grey_1280x960");
        const double b = reporter.time("Canny/grey_1280x960");
        if (a > 0 && b > 0)
            std::printf("%-42s %8.2f ms = %6.2f x one whole-frame Canny (%.3f ms)\n", "PositionCorrection/grey_1280x960",
                        a, a / b, b);
        if (reporter.time("PositionCorrection/grey_1280x960") > 0) {
            const auto [correction, canny] = pairedCorrectionAndCanny(*s.shifted, 60);
            std::printf("%-42s %8.2f ms = %6.2f x one whole-frame Canny (%.3f ms), medians of 60 paired rounds; goal "
                        "%.0f x: %s\n",
                        "PositionCorrection/grey_1280x960 paired", correction, correction / canny, canny,
                        kCorrectionGoal, correction <= kCorrectionGoal * canny ? "met" : "missed");
        }
    }
    for (const char* eight : {"EightCameras/one_after_another", "EightCameras/together",
                              "EightCameras/corrected_one_after_another", "EightCameras/corrected_together"}) {
        const double t = reporter.time(eight);
        if (t > 0)
            std::printf("%-42s %8.2f ms against the %.0f ms goal: %s\n", eight, t, kGoalMs,
                        t <= kGoalMs ? "met" : "missed");
    }
    benchmark::Shutdown();
    return 0;
}
