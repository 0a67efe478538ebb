// Times the pixel-format conversions the views and the recognition engine run
// on every frame against the nearest OpenCV call, on one thread and on
// OpenCV's default threads, and prints ours / OpenCV at the end. Each is run
// in several repetitions interleaved at random with the others, and the best
// repetition counts, so a busy machine slows both sides alike.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "miscfunc.h"
#include "timingreporter.h"

namespace {

// Both dimensions are even, which the 2 x 2 chroma blocks of YV12 and the 2 x 2 Bayer tiles need;
// one frame is 2448 * 2048 = 5,013,504 pixels.
constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
constexpr int kWarmUpRuns = 3;

// Every conversion is paired with every runner, giving the 15 benchmarks registered in main.
enum class Conversion { Gray, Hue, Gray2Rgba, Yv12, Bayer };
enum class Runner { Ours, OpenCvOneThread, OpenCvDefault };

// The name goes into each benchmark's name and into the final table; "?" is reached only by a
// value outside the enum.
const char* conversionName(Conversion c)
{
    switch (c) {
    case Conversion::Gray:
        return "RGBA2Gray";
    case Conversion::Hue:
        return "RGBA2Hue";
    case Conversion::Gray2Rgba:
        return "Gray2RGBA";
    case Conversion::Yv12:
        return "YV12_to_RGB24";
    case Conversion::Bayer:
        return "Bayer2RGBA";
    }
    return "?";
}

const char* runnerName(Runner r)
{
    switch (r) {
    case Runner::Ours:
        return "ours";
    case Runner::OpenCvOneThread:
        return "opencv_1_thread";
    case Runner::OpenCvDefault:
        return "opencv_default_threads";
    }
    return "?";
}

// Holds OpenCV's own thread count, read once in main, so each benchmark can put it back when it
// finishes.
int gDefaultThreads = 1;

// One camera frame in every input layout.
struct Frames {
    cv::Mat rgba;   // CV_8UC4, byte 0 red
    cv::Mat gray;   // CV_8UC1
    // The Y plane is kWidth * kHeight bytes, and each chroma plane is a quarter of that (half
    // width, half height); checkOurs finds the planes by these offsets.
    cv::Mat yv12;   // 1.5 x height rows: Y, V, U
    cv::Mat bayer;  // rows G B G B / R G R G
};

// The frames are built on the first call and shared from then on; main calls this before anything
// is timed, so building them is never measured.
Frames& frames()
{
    static Frames f = [] {
        Frames made;
        // A fixed seed gives the same inputs on every run.
        cv::RNG rng(20240611);
        // Smooth shading plus noise, closer to a camera frame than pure noise.
        cv::Mat base(kHeight, kWidth, CV_8UC4);
        // pos[0] is the row and pos[1] the column, so red ramps across the frame, green ramps down
        // it and blue runs diagonally; at column 1224, red is 1224 * 255 / 2448 = 127 after
        // integer division.
        base.forEach<cv::Vec4b>([](cv::Vec4b& p, const int* pos) {
            p = cv::Vec4b(uchar(pos[1] * 255 / kWidth), uchar(pos[0] * 255 / kHeight),
                          uchar((pos[0] + pos[1]) % 256), 0);
        });
        cv::Mat noise(kHeight, kWidth, CV_8UC4);
        // The noise lies in 0..63 because the upper bound is exclusive, and cv::add saturates sums
        // above 255.
        rng.fill(noise, cv::RNG::UNIFORM, 0, 64);
        cv::add(base, noise, made.rgba);
        // The noise also reached byte 3, so it is cleared here after the add.
        made.rgba.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
        // The grey input is the green channel of the colour frame, not a weighted luminance.
        cv::extractChannel(made.rgba, made.gray, 1);
        // The chroma planes are random and the Y plane is a copy of the grey frame.
        made.yv12.create(kHeight * 3 / 2, kWidth, CV_8UC1);
        rng.fill(made.yv12, cv::RNG::UNIFORM, 0, 256);
        made.gray.copyTo(made.yv12.rowRange(0, kHeight));
        made.bayer.create(kHeight, kWidth, CV_8UC1);
        // The mosaic is sampled from the colour frame once. Even rows take green at even columns
        // and blue at odd ones; odd rows take red at even columns and green at odd ones.
        for (int i = 0; i < kHeight; ++i) {
            for (int j = 0; j < kWidth; ++j) {
                const cv::Vec4b p = made.rgba.at<cv::Vec4b>(i, j);  // r, g, b
                const int channel = (i % 2 == 0) ? ((j % 2 == 0) ? 1 : 2) : ((j % 2 == 0) ? 0 : 1);
                made.bayer.at<uchar>(i, j) = p[channel];
            }
        }
        return made;
    }();
    return f;
}

// Outputs are made at their final size and type, so no timed run allocates. OpenCV's hue comes
// inside a 3-channel HSV image with hue in channel 0, while ours writes one byte per pixel.
cv::Mat outputFor(Conversion c, Runner r)
{
    const bool ours = r == Runner::Ours;
    switch (c) {
    case Conversion::Gray:
        return cv::Mat(kHeight, kWidth, CV_8UC1);
    case Conversion::Hue:
        return cv::Mat(kHeight, kWidth, ours ? CV_8UC1 : CV_8UC3);
    case Conversion::Gray2Rgba:
    case Conversion::Bayer:
        return cv::Mat(kHeight, kWidth, CV_8UC4);
    case Conversion::Yv12:
        return cv::Mat(kHeight, kWidth, CV_8UC3);
    }
    return cv::Mat();
}

// Our functions take raw pointers and write into out.data, so out must already have the size and
// type given by outputFor.
void runOnce(Conversion c, Runner r, cv::Mat& out)
{
    Frames& f = frames();
    if (r == Runner::Ours) {
        switch (c) {
        case Conversion::Gray:
            RGBA2Gray(out.data, reinterpret_cast<int*>(f.rgba.data), kWidth, kHeight);
            break;
        case Conversion::Hue:
            RGBA2Hue(out.data, reinterpret_cast<int*>(f.rgba.data), kWidth, kHeight);
            break;
        case Conversion::Gray2Rgba:
            Gray2RGBA(f.gray.data, reinterpret_cast<int*>(out.data), kWidth, kHeight);
            break;
        case Conversion::Yv12:
            YV12_to_RGB24(f.yv12.data, out.data, kWidth, kHeight, false, false);
            break;
        case Conversion::Bayer:
            Bayer2RGBA(f.bayer.data, out.data, kWidth, kHeight);
            break;
        }
        return;
    }
    switch (c) {
    case Conversion::Gray:
        cv::cvtColor(f.rgba, out, cv::COLOR_RGBA2GRAY);
        break;
    case Conversion::Hue:
        cv::cvtColor(f.rgba, out, cv::COLOR_RGB2HSV_FULL);
        break;
    case Conversion::Gray2Rgba:
        cv::cvtColor(f.gray, out, cv::COLOR_GRAY2RGBA);
        break;
    case Conversion::Yv12:
        cv::cvtColor(f.yv12, out, cv::COLOR_YUV2BGR_YV12);
        break;
    case Conversion::Bayer:
        cv::cvtColor(f.bayer, out, cv::COLOR_BayerGR2BGRA);
        break;
    }
}

// Every output as first made and checked; each timed run is compared with it.
std::map<std::pair<Conversion, Runner>, cv::Mat>& references()
{
    static std::map<std::pair<Conversion, Runner>, cv::Mat> made;
    return made;
}

// OpenCV gets one thread only for the single-thread runner; the other two runners run at the
// default count.
void setThreads(Runner r)
{
    cv::setNumThreads(r == Runner::OpenCvOneThread ? 1 : gDefaultThreads);
}

// The buffers are compared as one block, which holds for the continuous matrices made by
// outputFor.
bool sameMat(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type()
           && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// The warm-up runs stay outside the timed loop, and DoNotOptimize with ClobberMemory keeps the
// writes to out from being dropped.
void BM_Convert(benchmark::State& state, Conversion c, Runner r)
{
    setThreads(r);
    cv::Mat out = outputFor(c, r);
    for (int k = 0; k < kWarmUpRuns; ++k)
        runOnce(c, r, out);
    for (auto _ : state) {
        runOnce(c, r, out);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    // Poison the output and run once more: the call must rebuild it.
    out.setTo(cv::Scalar::all(0xcd));
    runOnce(c, r, out);
    // The reference comes from the first run in main, so a run that drifts from it fails the
    // benchmark.
    if (!sameMat(out, references().at({c, r})))
        state.SkipWithError("output differs from the checked reference");
    // Items are pixels, so the reported rate is pixels a second: 5,013,504 for each iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    // This puts back the default count, so the next benchmark does not inherit one thread.
    cv::setNumThreads(gDefaultThreads);
}

// ---- checks of our outputs against OpenCV, made once before timing ----

bool report(bool ok, const char* what, double worst)
{
    std::printf("check %-14s %s (worst difference %.2f)\n", what, ok ? "ok" : "FAILED", worst);
    return ok;
}

// Only our outputs and the single-thread OpenCV references are compared.
bool checkOurs()
{
    const Frames& f = frames();
    auto& ref = references();
    bool ok = true;

    {  // grey: within 1 of OpenCV with byte 0 as red
        double worst = 0;
        cv::Mat diff;
        cv::absdiff(ref.at({Conversion::Gray, Runner::Ours}), ref.at({Conversion::Gray, Runner::OpenCvOneThread}),
                    diff);
        cv::minMaxLoc(diff, nullptr, &worst);
        ok &= report(worst <= 1, "RGBA2Gray", worst);
    }
    {  // hue: OpenCV's 256-step full hue scaled to our 255 steps, circular, within 2
        const cv::Mat& ours = ref.at({Conversion::Hue, Runner::Ours});
        const cv::Mat& hsv = ref.at({Conversion::Hue, Runner::OpenCvOneThread});
        double worst = 0;
        for (int i = 0; i < kHeight; i += 7) {
            for (int j = 0; j < kWidth; j += 5) {
                // The distance wraps at 255. For ours 1 and OpenCV 255: 255 * 255 / 256 = 254.004,
                // the difference is 253.004, and min(253.004, 1.996) gives 1.996, within 2.
                double d = std::fmod(std::abs(ours.at<uchar>(i, j) - hsv.at<cv::Vec3b>(i, j)[0] * 255.0 / 256.0), 255.0);
                worst = std::max(worst, std::min(d, 255.0 - d));
            }
        }
        ok &= report(worst <= 2, "RGBA2Hue", worst);
    }
    {  // grey to pixels: OpenCV's bytes exactly, byte 3 opaque (255) as OpenCV writes it
        const cv::Mat& ours = ref.at({Conversion::Gray2Rgba, Runner::Ours});
        const cv::Mat& cv4 = ref.at({Conversion::Gray2Rgba, Runner::OpenCvOneThread});
        cv::Mat diff;
        // minMaxLoc needs one channel, so each pixel's four bytes become one row of single bytes;
        // byte 3 is compared as well.
        cv::absdiff(ours.reshape(1, kHeight * kWidth), cv4.reshape(1, kHeight * kWidth), diff);
        double worst = 0;
        cv::minMaxLoc(diff, nullptr, &worst);
        ok &= report(worst == 0, "Gray2RGBA", worst);
    }
    {  // YV12: OpenCV uses other coefficients, so sample pixels against our formula
        const cv::Mat& ours = ref.at({Conversion::Yv12, Runner::Ours});
        const uchar* y = f.yv12.data;
        const uchar* v = y + size_t(kWidth) * kHeight;
        const uchar* u = v + size_t(kWidth) * kHeight / 4;
        cv::RNG rng(7);
        double worst = 0;
        for (int n = 0; n < 2000; ++n) {
            const int i = rng.uniform(0, kHeight);
            const int j = rng.uniform(0, kWidth);
            // One chroma sample serves each 2 x 2 block; pixel (5, 9) reads chroma index 2 * 1224
            // + 4 = 2452.
            const size_t c = size_t(i / 2) * (kWidth / 2) + j / 2;
            const double Y = y[size_t(i) * kWidth + j];
            const double U = u[c] - 128.0;
            const double V = v[c] - 128.0;
            // int() truncates toward zero before the clamp, so negative sums become 0. Channel k
            // of our output must equal expected[k] exactly.
            const int expected[3] = {int(Y + 1.732446 * U), int(Y - 0.698001 * U - 0.703125 * V), int(Y + 1.370705 * V)};
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, double(std::abs(ours.at<cv::Vec3b>(i, j)[k] - std::clamp(expected[k], 0, 255))));
        }
        ok &= report(worst == 0, "YV12_to_RGB24", worst);
    }
    {  // Bayer: the interior within 1 of OpenCV's BayerGR (same layout)
        // The 1-pixel border is left out of the comparison, and dropping byte 3 keeps alpha out of
        // it; the other bytes are compared position for position.
        const cv::Rect interior(1, 1, kWidth - 2, kHeight - 2);
        cv::Mat ours, theirs;
        cv::cvtColor(ref.at({Conversion::Bayer, Runner::Ours})(interior), ours, cv::COLOR_BGRA2BGR);
        cv::cvtColor(ref.at({Conversion::Bayer, Runner::OpenCvOneThread})(interior), theirs, cv::COLOR_BGRA2BGR);
        cv::Mat diff;
        cv::absdiff(ours, theirs, diff);
        double worst = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        ok &= report(worst <= 1, "Bayer2RGBA", worst);
    }
    return ok;
}


// The fastest repetition of each benchmark.
class BestOfReporter : public TimingReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // RT_Iteration skips the mean, median and deviation rows that repetitions add, and
            // runs that skipped with an error are ignored.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The adjusted time is in the benchmark's unit, milliseconds here, so the table prints
            // it as it is.
            const double t = run.GetAdjustedRealTime();
            const auto it = best.find(run.benchmark_name());
            if (it == best.end() || t < it->second)
                best[run.benchmark_name()] = t;
        }
        TimingReporter::ReportRuns(runs);
    }

    std::map<std::string, double> best;
};

std::string benchName(Conversion c, Runner r)
{
    return std::string(conversionName(c)) + "/" + runnerName(r);
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults that the command line may override.
    std::vector<char*> args(argv, argv + argc);
    // These are writable arrays because Initialize takes char**. They go right after the program
    // name, so flags given on the command line come later and take precedence.
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // This is read before any setNumThreads call, so it is OpenCV's own default.
    gDefaultThreads = cv::getNumThreads();

    const Conversion conversions[] = {Conversion::Gray, Conversion::Hue, Conversion::Gray2Rgba, Conversion::Yv12,
                                      Conversion::Bayer};
    const Runner runners[] = {Runner::Ours, Runner::OpenCvOneThread, Runner::OpenCvDefault};

    frames();
    for (Conversion c : conversions) {
        for (Runner r : runners) {
            setThreads(r);
            cv::Mat out = outputFor(c, r);
            runOnce(c, r, out);
            // Each reference is made at the thread count its runner is timed with.
            references()[{c, r}] = out;
        }
    }
    cv::setNumThreads(gDefaultThreads);
    std::printf("frame %d x %d, OpenCV default threads %d\n", kWidth, kHeight, gDefaultThreads);
    // Timing stops here if any conversion disagrees with OpenCV.
    if (!checkOurs()) {
        std::fprintf(stderr, "our conversions disagree with the reference; not timing them\n");
        return 1;
    }

    for (Conversion c : conversions) {
        for (Runner r : runners) {
            // c and r are passed through to BM_Convert; real time is used so that OpenCV's worker
            // threads are counted.
            benchmark::RegisterBenchmark(benchName(c, r).c_str(), BM_Convert, c, r)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    BestOfReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nbest repetition of each\n%-14s %12s %16s %16s %20s\n", "conversion", "ours ms", "opencv(1) ms",
                "ours/opencv(1)", "ours/opencv(default)");
    for (Conversion c : conversions) {
        // This tries the name with the "/real_time" suffix first, then without it, and gives -1
        // when neither was reported, for example when a filter left the benchmark out.
        auto time = [&](Runner r) {
            for (const std::string& name : {benchName(c, r) + "/real_time", benchName(c, r)}) {
                const auto it = reporter.best.find(name);
                if (it != reporter.best.end())
                    return it->second;
            }
            return -1.0;
        };
        const double ours = time(Runner::Ours);
        const double one = time(Runner::OpenCvOneThread);
        const double all = time(Runner::OpenCvDefault);
        if (ours < 0 || one <= 0 || all <= 0) {
            std::printf("%-14s %12s\n", conversionName(c), "not run");
            continue;
        }
        // A ratio below 1 means ours is faster: 4.00 ms against 8.00 ms prints 0.50.
        std::printf("%-14s %12.2f %16.2f %16.2f %20.2f\n", conversionName(c), ours, one, ours / one, ours / all);
    }
    return 0;
}
