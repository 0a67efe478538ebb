// The gradients the position search packs for every pixel, on every vector
// form this processor has, against the plain form: every Sobel pair a 3 x 3
// neighbourhood of bytes can give, and whole frames with their pyramids.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "findshape_p.h"
#include "simdpath.h"

namespace {

using simdpath::Path;

constexpr int kMaxSobel = 4 * 255;

const char* nameOf(Path path)
{
    switch (path) {
    case Path::Plain:
        return "plain";
    case Path::Sse:
        return "sse";
    case Path::Avx2:
        return "avx2";
    case Path::Avx512:
        return "avx512";
    }
    return "?";
}

// The vector forms beyond the plain one that this processor runs.
std::vector<Path> vectorForms()
{
    std::vector<Path> forms;
    for (Path path : {Path::Sse, Path::Avx2, Path::Avx512}) {
        simdpath::ScopedPath use(path);
        if (simdpath::widest() == path)
            forms.push_back(path);
    }
    return forms;
}

struct Pairs {
    std::vector<int16_t> gx;
    std::vector<int16_t> gy;
};

const Pairs& everyPair()
{
    static const Pairs pairs = [] {
        Pairs p;
        const size_t side = 2 * kMaxSobel + 1;
        p.gx.reserve(side * side);
        p.gy.reserve(side * side);
        for (int gy = -kMaxSobel; gy <= kMaxSobel; ++gy) {
            for (int gx = -kMaxSobel; gx <= kMaxSobel; ++gx) {
                p.gx.push_back(int16_t(gx));
                p.gy.push_back(int16_t(gy));
            }
        }
        return p;
    }();
    return pairs;
}

std::vector<int> packedOn(Path path, const Pairs& p)
{
    simdpath::ScopedPath use(path);
    std::vector<int> out(p.gx.size());
    venskv::shape::packGradients(p.gx.data(), p.gy.data(), out.data(), out.size());
    return out;
}

TEST(FindShapeGradient, EveryGradientPacksToTheSameBitsOnEveryForm)
{
    const Pairs& p = everyPair();
    ASSERT_EQ(p.gx.size(), size_t(2041) * 2041);
    const std::vector<int> plain = packedOn(Path::Plain, p);
    const std::vector<Path> forms = vectorForms();
    EXPECT_FALSE(forms.empty()) << "an x86-64 processor has at least SSE2";
    for (Path path : forms) {
        const std::vector<int> other = packedOn(path, p);
        size_t differing = 0;
        std::string first;
        for (size_t i = 0; i < plain.size(); ++i) {
            if (other[i] == plain[i])
                continue;
            if (++differing <= 5) {
                first += " (" + std::to_string(p.gx[i]) + ", " + std::to_string(p.gy[i]) + "): "
                         + std::to_string(other[i]) + " != " + std::to_string(plain[i]) + ";";
            }
        }
        EXPECT_EQ(differing, 0u) << nameOf(path) << " differs from plain at" << first;
    }
}

// The formula itself, on the plain form: the magnitude is the nearest whole
// number to the gradient's length, the direction a unit vector scaled to
// kUnit and rounded to within half a step plus float rounding.
TEST(FindShapeGradient, PackedGradientIsTheRoundedLengthAndDirection)
{
    const Pairs& p = everyPair();
    const std::vector<int> plain = packedOn(Path::Plain, p);
    size_t wrongLength = 0;
    size_t wrongDirection = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const long long gx = p.gx[i];
        const long long gy = p.gy[i];
        const long long m2 = std::max(gx * gx + gy * gy, 1LL);
        const long long mag = venskv::shape::packedMagnitude(plain[i]);
        // (mag - 1/2)^2 < m2 < (mag + 1/2)^2, in whole numbers.
        if (!((2 * mag - 1) * (2 * mag - 1) < 4 * m2 && 4 * m2 < (2 * mag + 1) * (2 * mag + 1)))
            ++wrongLength;
        const double r = std::sqrt(double(m2));
        const double ux = venskv::shape::kUnit * double(gx) / r;
        const double uy = venskv::shape::kUnit * double(gy) / r;
        if (std::abs(venskv::shape::packedX(plain[i]) - ux) > 0.5 + 1e-4
            || std::abs(venskv::shape::packedY(plain[i]) - uy) > 0.5 + 1e-4)
            ++wrongDirection;
    }
    EXPECT_EQ(wrongLength, 0u);
    EXPECT_EQ(wrongDirection, 0u);
}

// A 3 x 3 block of bytes whose Sobel pair is (gx, gy), if there is one. With
// X = c0 + c2 - a0 - a2 and Y = a2 + c2 - a0 - c0 from the corners (a0 top
// left, c2 bottom right), gx = X + 2 (c1 - a1) and gy = Y + 2 (b2 - b0):
// the corners take what the edge pixels cannot.
bool blockOf(int gx, int gy, uchar block[3][3])
{
    if ((gx - gy) % 2 != 0)
        return false;
    const int x = gx - std::clamp(gx, -510, 510);
    const int y = gy - std::clamp(gy, -510, 510);
    if (std::abs(x) + std::abs(y) > 510)
        return false;
    const int diagonal = (x + y) / 2;      // c2 - a0
    const int antiDiagonal = (x - y) / 2;  // c0 - a2
    const int across = (gx - x) / 2;       // c1 - a1
    const int down = (gy - y) / 2;         // b2 - b0
    auto split = [](int d, uchar& low, uchar& high) {
        low = uchar(d < 0 ? -d : 0);
        high = uchar(d > 0 ? d : 0);
    };
    split(diagonal, block[0][0], block[2][2]);
    split(antiDiagonal, block[2][0], block[0][2]);
    split(across, block[1][0], block[1][2]);
    split(down, block[0][1], block[2][1]);
    block[1][1] = 128;
    return true;
}

// Every Sobel pair that bytes can give, each in a 3 x 3 block of its own, so
// that the frame loops see all of them, and their edges between the blocks.
TEST(FindShapeGradient, AFrameOfEveryPossibleGradientPacksToTheSameBitsOnEveryForm)
{
    std::vector<std::array<std::array<uchar, 3>, 3>> blocks;
    for (int gy = -kMaxSobel; gy <= kMaxSobel; ++gy) {
        for (int gx = -kMaxSobel; gx <= kMaxSobel; ++gx) {
            uchar b[3][3];
            if (!blockOf(gx, gy, b))
                continue;
            blocks.push_back({{{b[0][0], b[0][1], b[0][2]}, {b[1][0], b[1][1], b[1][2]}, {b[2][0], b[2][1], b[2][2]}}});
        }
    }
    const int across = 1409;  // blocks per row; odd, so that rows have rests
    const int rows = int((blocks.size() + across - 1) / across);
    cv::Mat frame(3 * rows, 3 * across, CV_8UC1, cv::Scalar(0));
    for (size_t k = 0; k < blocks.size(); ++k) {
        const int bx = 3 * int(k % across);
        const int by = 3 * int(k / across);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                frame.at<uchar>(by + r, bx + c) = blocks[k][r][c];
        }
    }
    cv::Mat plain;
    {
        simdpath::ScopedPath use(Path::Plain);
        venskv::shape::packField(frame, plain);
    }
    // Each block's centre has the block's own pair.
    for (size_t k = 0; k < blocks.size(); k += 997) {
        const auto& b = blocks[k];
        const int gx = (b[0][2] - b[0][0]) + 2 * (b[1][2] - b[1][0]) + (b[2][2] - b[2][0]);
        const int gy = (b[2][0] + 2 * b[2][1] + b[2][2]) - (b[0][0] + 2 * b[0][1] + b[0][2]);
        const int v = plain.at<int>(3 * int(k / across) + 1, 3 * int(k % across) + 1);
        ASSERT_EQ(venskv::shape::packedMagnitude(v), cvRound(std::sqrt(double(std::max(gx * gx + gy * gy, 1)))))
            << "block " << k;
    }
    for (Path path : vectorForms()) {
        simdpath::ScopedPath use(path);
        cv::Mat other;
        venskv::shape::packField(frame, other);
        EXPECT_EQ(cv::countNonZero(other != plain), 0) << nameOf(path) << " of " << blocks.size() << " gradients";
    }
}

// A camera-sized frame of an odd width, so that every form also leaves a
// rest of each row to the plain loop, and the levels above it.
TEST(FindShapeGradient, WholeFramesPackToTheSameBitsOnEveryForm)
{
    cv::Mat frame(963, 1283, CV_8UC1);
    cv::RNG rng(42);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    // Smooth areas and sharp edges beside the noise.
    const cv::Rect smooth(0, 0, 640, 480);
    cv::GaussianBlur(frame(smooth), frame(smooth), cv::Size(9, 9), 3);
    cv::rectangle(frame, cv::Rect(700, 200, 300, 250), cv::Scalar(255), cv::FILLED);
    cv::circle(frame, cv::Point(300, 300), 120, cv::Scalar(0), cv::FILLED);
    std::vector<cv::Mat> levels{frame};
    while (std::min(levels.back().cols, levels.back().rows) >= 16) {
        cv::Mat down;
        cv::pyrDown(levels.back(), down);
        levels.push_back(down);
    }
    levels.push_back(cv::Mat(1, 9, CV_8UC1, cv::Scalar(7)));  // a single row: the border mirrors onto itself
    for (size_t l = 0; l < levels.size(); ++l) {
        cv::Mat plain;
        {
            simdpath::ScopedPath use(Path::Plain);
            venskv::shape::packField(levels[l], plain);
        }
        for (Path path : vectorForms()) {
            simdpath::ScopedPath use(path);
            cv::Mat other;
            venskv::shape::packField(levels[l], other);
            EXPECT_EQ(cv::countNonZero(other != plain), 0)
                << nameOf(path) << " level " << l << " " << levels[l].size();
        }
    }
}

}  // namespace
