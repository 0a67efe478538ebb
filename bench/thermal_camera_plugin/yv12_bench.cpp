// Times the thermal cameras' YV12 conversions at the largest resolution the
// plug-in knows (2688 x 1520) against the 30 ms frame period and against
// OpenCV on one thread in the same process: YV12_to_RGB32 beside OpenCV's YV12
// to BGRA conversion, YV12_to_Gray beside OpenCV's YV12 to BGR followed by BGR
// to grey (the same work; OpenCV's own YV12 to grey only copies the Y plane).
// The four are timed in turn over several rounds and each keeps its best
// round, so a busy machine slows both sides alike. The output is checked
// against the per-pixel formula so it cannot time a no-op.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "yv12convert.h"

namespace {

constexpr int kWidth = 2688;
constexpr int kHeight = 1520;
constexpr double kFramePeriodMs = 30.0;
constexpr int kWarmUpRuns = 3;
constexpr int kRuns = 15;
constexpr int kRounds = 7;

int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The defining formula for one pixel.
void reference(const unsigned char* src, int r, int c, int out[4])
{
    const int y = src[r * kWidth + c];
    const int idx = (r / 2) * (kWidth / 2) + c / 2;
    const double c1 = src[kWidth * kHeight + idx] - 128;
    const double c2 = src[kWidth * kHeight + (kWidth / 2) * (kHeight / 2) + idx] - 128;
    const int b = clampByte(int(y + 1.732446 * c2));
    const int g = clampByte(int(y - 0.698001 * c2 - 0.703125 * c1));
    const int red = clampByte(int(y + 1.370705 * c1));
    out[0] = b;
    out[1] = g;
    out[2] = red;
    out[3] = int(0.299 * red + 0.587 * g + 0.114 * b);
}

template <typename Run>
double medianMs(Run run)
{
    for (int i = 0; i < kWarmUpRuns; ++i)
        run();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main()
{
    // A camera-like picture: smooth luma with noise, noisy chroma.
    cv::Mat yv12(kHeight * 3 / 2, kWidth, CV_8UC1);
    cv::RNG rng(20240917);
    rng.fill(yv12, cv::RNG::UNIFORM, 0, 256);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            yv12.at<uchar>(r, c) = uchar((r / 8 + c / 11 + rng.uniform(0, 24)) % 256);
    const unsigned char* src = yv12.data;

    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 4);
    std::vector<unsigned char> grey(size_t(kWidth) * kHeight);
    cv::Mat bgra(kHeight, kWidth, CV_8UC4);

    cv::Mat bgr(kHeight, kWidth, CV_8UC3);
    cv::Mat cvGrey(kHeight, kWidth, CV_8UC1);
    cv::setNumThreads(1);
    double rgbMs = 1e9, greyMs = 1e9, cvMs = 1e9, cvGreyMs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        rgbMs = std::min(rgbMs, medianMs([&] { YV12_to_RGB32(src, rgb.data(), kWidth, kHeight, false); }));
        cvMs = std::min(cvMs, medianMs([&] { cv::cvtColor(yv12, bgra, cv::COLOR_YUV2BGRA_YV12); }));
        greyMs = std::min(greyMs, medianMs([&] { YV12_to_Gray(src, grey.data(), kWidth, kHeight, false); }));
        cvGreyMs = std::min(cvGreyMs, medianMs([&] {
                                cv::cvtColor(yv12, bgr, cv::COLOR_YUV2BGR_YV12);
                                cv::cvtColor(bgr, cvGrey, cv::COLOR_BGR2GRAY);
                            }));
    }

    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const int r = rng.uniform(0, kHeight), c = rng.uniform(0, kWidth);
        int expected[4];
        reference(src, r, c, expected);
        const unsigned char* p = &rgb[(size_t(r) * kWidth + c) * 4];
        if (p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2] || p[3] != 0 ||
            grey[size_t(r) * kWidth + c] != expected[3])
            ++wrong;
    }

    std::printf("YV12 %dx%d, best of %d rounds of the median of %d runs after %d warm-up runs, one thread\n", kWidth,
                kHeight, kRounds, kRuns, kWarmUpRuns);
    std::printf("  %-24s %8s %12s %8s %14s\n", "conversion", "ours ms", "opencv ms", "ratio", "frame period");
    std::printf("  %-24s %8.2f %12.2f %8.2f %13.1f%%\n", "YV12_to_RGB32 / BGRA", rgbMs, cvMs, rgbMs / cvMs,
                100.0 * rgbMs / kFramePeriodMs);
    std::printf("  %-24s %8.2f %12.2f %8.2f %13.1f%%\n", "YV12_to_Gray / BGR+grey", greyMs, cvGreyMs,
                greyMs / cvGreyMs, 100.0 * greyMs / kFramePeriodMs);
    std::printf("  sampled pixels off the formula: %d of 20000\n", wrong);
    const bool ok = wrong == 0 && rgbMs < kFramePeriodMs && greyMs < kFramePeriodMs;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
