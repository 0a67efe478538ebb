// Times SURF::Match on a 160 x 160 similarity ROI with ten templates and the
// keypoint comparison on (minimum score 80, as the engine trains it), on one
// OpenCV thread: a crop that passes on the correlation alone beside crops
// that fall below the minimum and take the keypoint comparison: one with a
// stuck part (fails) and one shifted by a few pixels (the alignment lifts it
// over the minimum). Every call is timed on its own; the median and the 99th
// percentile of each crop are printed beside the passing crop's from the same
// run, and the slow path's p99 against its goal. Run it on one core
// (`taskset -c 3`). Each output is checked before it is timed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "benchcores.h"
#include "benchnoise.h"
#include "surf.h"

namespace {

using venskvbench::noisy;

constexpr int kSide = 160;
constexpr int kTemplates = 10;
constexpr int kTolerance = 50;
constexpr int kMinScore = 80;
constexpr int kWarmUpRuns = 20;
constexpr int kRuns = 3000;
constexpr double kGoalP99Us = 400.0;  // slow path, one core

// A camera-like crop: smooth shading, blobs with corners and edges, noise.
cv::Mat scene(cv::Size size, uint64 seed)
{
    cv::RNG rng(seed);
    cv::Mat m(size, CV_8UC1);
    m.forEach<uchar>([&](uchar& p, const int* pos) { p = uchar(60 + (pos[0] + pos[1]) * 80 / (size.width + size.height)); });
    for (int i = 0; i < 14; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::circle(m, c, rng.uniform(3, size.width / 6), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
        const cv::Rect r(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(6, 30),
                         rng.uniform(6, 30));
        m(r & cv::Rect(0, 0, size.width, size.height)).setTo(rng.uniform(0, 256));
    }
    return m;
}

struct Crops {
    std::vector<cv::Mat> templates;
    cv::Mat mask;
    cv::Mat passing;
    cv::Mat stuck;
    cv::Rect part;
    cv::Mat shifted;
};

Crops makeCrops()
{
    Crops c;
    const cv::Size size(kSide, kSide);
    const cv::Size wide(kSide + 40, kSide + 40);
    const cv::Mat base = scene(wide, 160);
    const cv::Rect at(20, 20, kSide, kSide);
    for (int t = 0; t < kTemplates; ++t)
        c.templates.push_back(noisy(base, uint64(1000 + t))(at).clone());
    c.mask = cv::Mat::zeros(size, CV_8UC1);
    cv::ellipse(c.mask, cv::Point(kSide / 2, kSide / 2), cv::Size(kSide / 2 - 1, kSide / 2 - 1), 0, 0, 360,
                cv::Scalar(255), cv::FILLED);
    c.passing = noisy(base, 77)(at).clone();
    c.stuck = c.passing.clone();
    c.part = cv::Rect(kSide / 3, kSide / 3, kSide / 4, kSide / 5);
    c.stuck(c.part).setTo(250);
    c.shifted = noisy(base, 78)(at + cv::Point(-9, 7)).clone();
    return c;
}

struct Timing {
    double median = 0;
    double p99 = 0;
};

template <typename Run>
Timing timeCalls(Run run)
{
    for (int i = 0; i < kWarmUpRuns; ++i)
        run();
    std::vector<double> us;
    us.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return Timing{us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

bool report(bool ok, const std::string& what, const std::string& detail)
{
    std::printf("check %-22s %s (%s)\n", what.c_str(), ok ? "ok" : "FAILED", detail.c_str());
    return ok;
}

}  // namespace

int main()
{
    cv::setNumThreads(1);
    const Crops c = makeCrops();
    SURF model;
    model.Create(kSide, kSide, c.mask.clone());
    for (const cv::Mat& t : c.templates)
        model.AddTemp(t.clone(), 1, kTolerance, kMinScore);
    model.Train(0, 0, 0, 0);
    SURF correlationOnly;
    correlationOnly.Create(kSide, kSide, c.mask.clone());
    for (const cv::Mat& t : c.templates)
        correlationOnly.AddTemp(t.clone(), 0, kTolerance, kMinScore);
    correlationOnly.Train(0, 0, 0, 0);

    cv::Mat diff;
    bool ok = model.IsValid();
    cv::Mat live = c.passing.clone();
    const float passing = model.Match(live, diff);
    ok &= report(passing >= kMinScore && cv::countNonZero(diff) < 50, "passing crop",
                 "score " + std::to_string(passing));
    live = c.stuck.clone();
    const float stuck = model.Match(live, diff);
    ok &= report(stuck < kMinScore && cv::countNonZero(diff(c.part)) >= c.part.area() * 9 / 10, "stuck part",
                 "score " + std::to_string(stuck) + ", " + std::to_string(cv::countNonZero(diff(c.part)))
                     + " part pixels marked");
    live = c.shifted.clone();
    const float shifted = model.Match(live, diff);
    const float shiftedPlain = correlationOnly.Match(live, diff);
    ok &= report(shiftedPlain < kMinScore && shifted >= kMinScore, "shifted crop",
                 "score " + std::to_string(shifted) + ", correlation alone " + std::to_string(shiftedPlain));
    if (!ok) {
        std::fprintf(stderr, "outputs are not what the crops should give; not timing them\n");
        return 1;
    }

    struct Row {
        const char* name;
        const cv::Mat* crop;
        Timing t;
    };
    Row rows[] = {{"passing", &c.passing, {}}, {"failing, stuck part", &c.stuck, {}},
                  {"below minimum, shifted, aligned", &c.shifted, {}}};
    float sink = 0;
    for (Row& row : rows) {
        cv::Mat in = row.crop->clone();
        row.t = timeCalls([&] { sink += model.Match(in, diff); });
    }
    std::printf("\nSURF::Match, %d x %d ROI, %d templates, minimum score %d, OpenCV threads %d, cores %d usable of "
                "%u, %d calls each (sink %.0f)\n",
                kSide, kSide, kTemplates, kMinScore, cv::getNumThreads(), benchsupport::usableCores(),
                std::thread::hardware_concurrency(), kRuns, double(sink));
    std::printf("%-34s %10s %10s %14s %12s\n", "crop", "median us", "p99 us", "median/passing", "p99/passing");
    for (const Row& row : rows) {
        std::printf("%-34s %10.1f %10.1f %14.2f %12.2f\n", row.name, row.t.median, row.t.p99,
                    row.t.median / rows[0].t.median, row.t.p99 / rows[0].t.p99);
    }
    const double worst = std::max(rows[1].t.p99, rows[2].t.p99);
    std::printf("worst slow-path p99 / passing p99 = %.2f\n", worst / rows[0].t.p99);
    if (benchsupport::usableCores() != 1)
        std::printf("the goal is set for one pinned core (run under taskset -c with one core); this run had %d\n",
                    benchsupport::usableCores());
    std::printf("worst slow-path p99 %.1f us (goal at most %.0f us on one core): %s\n", worst, kGoalP99Us,
                benchsupport::usableCores() == 1 && worst <= kGoalP99Us ? "met" : "missed");
    return 0;
}
