// Times the thermal cameras' YV12 conversions at the largest resolution the
// plug-in knows (2688 x 1520) against the 30 ms frame period, with OpenCV's
// YV12 to BGRA conversion in the same process as a yardstick, and checks the
// output against the per-pixel formula so it cannot time a no-op.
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
constexpr int kRuns = 25;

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

    const double rgbMs = medianMs([&] { YV12_to_RGB32(src, rgb.data(), kWidth, kHeight, false); });
    const double greyMs = medianMs([&] { YV12_to_Gray(src, grey.data(), kWidth, kHeight, false); });
    cv::setNumThreads(1);
    const double cvMs = medianMs([&] { cv::cvtColor(yv12, bgra, cv::COLOR_YUV2BGRA_YV12); });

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

    std::printf("YV12 %dx%d, median of %d runs after %d warm-up runs, one thread\n", kWidth, kHeight, kRuns,
                kWarmUpRuns);
    std::printf("  YV12_to_RGB32          %7.2f ms  (%4.1f %% of the %.0f ms frame period)\n", rgbMs,
                100.0 * rgbMs / kFramePeriodMs, kFramePeriodMs);
    std::printf("  YV12_to_Gray           %7.2f ms  (%4.1f %% of the %.0f ms frame period)\n", greyMs,
                100.0 * greyMs / kFramePeriodMs, kFramePeriodMs);
    std::printf("  OpenCV YUV2BGRA_YV12   %7.2f ms  (ours RGB32 / OpenCV = %.2f)\n", cvMs, rgbMs / cvMs);
    std::printf("  sampled pixels off the formula: %d of 20000\n", wrong);
    const bool ok = wrong == 0 && rgbMs < kFramePeriodMs && greyMs < kFramePeriodMs;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
