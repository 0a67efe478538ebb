// The YV12 conversions of the thermal cameras against their defining formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "simdpath.h"
#include "yv12convert.h"

namespace {

// Saturates to the byte range: -3 gives 0, 300 gives 255, and 77 stays 77.
int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One expected pixel in the byte order that the 32-bit output is checked in below (blue at offset
// 0, green at 1, red at 2), plus its grey value.
struct Bgr
{
    int b, g, r, grey;
};

// The formula, pixel by pixel, in double precision.
Bgr reference(int y, int first, int second)
{
    // Both chroma bytes are centred on 128: first feeds red and green, second feeds blue and
    // green, so a neutral pair leaves only luma.
    const double c1 = first - 128;
    const double c2 = second - 128;
    Bgr p;
    // int() truncates toward zero before clamping; with y 10 and both chroma 127, blue is 10 -
    // 1.732446 = 8.27, which becomes 8, as in the "small chroma terms truncate" case.
    p.b = clampByte(int(y + 1.732446 * c2));
    p.g = clampByte(int(y - 0.698001 * c2 - 0.703125 * c1));
    p.r = clampByte(int(y + 1.370705 * c1));
    // Grey is taken from the clamped channels and truncated as well. The weights sum to one, yet
    // the neutral 128 case expects 127, so the double sum lands just under 128.
    p.grey = int(0.299 * p.r + 0.587 * p.g + 0.114 * p.b);
    return p;
}

// A picture whose pixel (r, c) has luma y(r, c) and chroma of block (r / 2, c / 2).
template <typename Luma, typename Chroma>
std::vector<unsigned char> picture(int width, int height, Luma luma, Chroma chroma)
{
    // YV12 layout: a full luma plane, then the first and then the second chroma plane, each with
    // width / 2 by height / 2 entries rounded down; 2 x 2 gives 4 + 2 * 1 = 6 bytes.
    const int cw = width / 2, ch = height / 2;
    std::vector<unsigned char> p(std::size_t(width) * height + 2 * std::size_t(cw) * ch);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            p[std::size_t(r) * width + c] = luma(r, c);
    unsigned char* first = p.data() + std::size_t(width) * height;
    unsigned char* second = first + std::size_t(cw) * ch;
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            // The chroma functor returns a (first, second) pair per block; each value is stored as
            // an unsigned char.
            const auto [u, v] = chroma(r, c);
            first[r * cw + c] = u;
            second[r * cw + c] = v;
        }
    return p;
}

// Each case fills a 2 x 2 picture with one luma and one chroma pair, so all four output pixels
// must equal the row's values.
TEST(Yv12Convert, NamedPixels)
{
    struct Case
    {
        const char* row;
        int y, first, second;
        int b, g, r, grey;
    } cases[] = {
        {"red-ish example", 100, 228, 128, 100, 29, 237, 99},
        {"neutral 128 greys to 127", 128, 128, 128, 128, 128, 128, 127},
        {"neutral 100", 100, 128, 128, 100, 100, 100, 100},
        {"all high saturates", 255, 255, 255, 255, 77, 255, 150},
        {"all low saturates", 0, 0, 0, 0, 179, 0, 105},
        {"small chroma terms truncate", 10, 127, 127, 8, 11, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto src = picture(2, 2, [&](int, int) { return c.y; },
                                 [&](int, int) { return std::pair<int, int>(c.first, c.second); });
        // A 2 x 2 picture needs 4 bytes per pixel for RGB32 (16) and one per pixel for grey (4).
        unsigned char rgb[16], grey[4];
        ASSERT_TRUE(YV12_to_RGB32(src.data(), rgb, 2, 2, false));
        ASSERT_TRUE(YV12_to_Gray(src.data(), grey, 2, 2, false));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rgb[4 * i], c.b);
            EXPECT_EQ(rgb[4 * i + 1], c.g);
            EXPECT_EQ(rgb[4 * i + 2], c.r);
            EXPECT_EQ(rgb[4 * i + 3], 0);
            EXPECT_EQ(grey[i], c.grey);
        }
        // The table itself is checked against the formula, so a hand-typed row cannot disagree
        // with it; e.g. y 100 and first 228 give red 100 + 137.07 = 237.
        const Bgr ref = reference(c.y, c.first, c.second);
        EXPECT_EQ(ref.b, c.b);
        EXPECT_EQ(ref.g, c.g);
        EXPECT_EQ(ref.r, c.r);
        EXPECT_EQ(ref.grey, c.grey);
    }
}

// Every luma with every chroma pair: 64 pictures of 512 x 512, each 2 x 2
// block one chroma pair with four luma values.
TEST(Yv12Convert, EveryInputMatchesTheFormula)
{
    const int w = 512, h = 512;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 4), grey(std::size_t(w) * h);
    // One count checked at the end keeps the report to a single failure, however many pixels
    // differ.
    long wrong = 0;
    // base steps 0, 4, ..., 252 (64 pictures); each block's four luma values are base + 0..3, so
    // every luma 0..255 appears.
    for (int base = 0; base < 256; base += 4) {
        // Block (r, c) gets chroma (r, c) on a 256 x 256 chroma plane, so every first and second
        // pair occurs once in each picture.
        const auto src = picture(w, h, [&](int r, int c) { return base + (r % 2) * 2 + (c % 2); },
                                 [](int r, int c) { return std::pair<int, int>(r, c); });
        ASSERT_TRUE(YV12_to_RGB32(src.data(), rgb.data(), w, h, false));
        ASSERT_TRUE(YV12_to_Gray(src.data(), grey.data(), w, h, false));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // The pixel's chroma is that of its block, (r / 2, c / 2).
                const Bgr ref = reference(base + (r % 2) * 2 + (c % 2), r / 2, c / 2);
                const std::size_t i = std::size_t(r) * w + c;
                if (rgb[4 * i] != ref.b || rgb[4 * i + 1] != ref.g || rgb[4 * i + 2] != ref.r || rgb[4 * i + 3] != 0 ||
                    grey[i] != ref.grey)
                    ++wrong;
            }
    }
    EXPECT_EQ(wrong, 0);
}

// The ctest entries run this once per vector form (QUARNEL_SIMD); the plain
// form must give the same bytes, on the bi-spectrum camera's picture size and
// on an odd one that leaves each form a rest of every row.
TEST(Yv12Convert, WholePicturesConvertToTheSameBytesAsOnThePlainForm)
{
    // A fixed seed gives both runs and every execution the same source bytes.
    std::mt19937 random(7);
    // One even size and one odd size with flipping, so both the flipped path and row rests are
    // compared.
    for (const auto& [w, h, flip] : {std::tuple<int, int, bool>{2688, 1520, false}, {1283, 961, true}}) {
        std::vector<unsigned char> src(std::size_t(yv12Bytes(w, h)));
        for (unsigned char& b : src)
            b = static_cast<unsigned char>(random());
        // Chroma far out on both sides, so that the clamping is taken too.
        std::fill(src.end() - std::ptrdiff_t(src.size() / 8), src.end(), 255);
        // Structured bindings cannot be captured by a lambda in C++17, hence the explicit copies.
        auto convert = [&, w = w, h = h, flip = flip] {
            // Both runs prefill 0x5a, so any byte a conversion leaves untouched compares equal in
            // both.
            std::vector<unsigned char> rgb(std::size_t(w) * h * 4, 0x5a), grey(std::size_t(w) * h, 0x5a);
            EXPECT_TRUE(YV12_to_RGB32(src.data(), rgb.data(), w, h, flip));
            EXPECT_TRUE(YV12_to_Gray(src.data(), grey.data(), w, h, flip));
            return std::make_pair(rgb, grey);
        };
        const auto here = convert();
        // The second conversion runs under this guard, which is set to the plain form.
        simdpath::ScopedPath plain(simdpath::Path::Plain);
        const auto there = convert();
        EXPECT_TRUE(here.first == there.first) << w << " x " << h << " YV12_to_RGB32";
        EXPECT_TRUE(here.second == there.second) << w << " x " << h << " YV12_to_Gray";
    }
}

TEST(Yv12Convert, FlipWritesRowsBottomUp)
{
    const int w = 6, h = 4;
    // Luma 10r + c differs for every pixel and chroma differs for every block, so a misplaced row
    // cannot go unnoticed.
    const auto src = picture(w, h, [](int r, int c) { return 10 * r + c; },
                             [](int r, int c) { return std::pair<int, int>(100 + 20 * r + c, 150 - 10 * c); });
    std::vector<unsigned char> up(w * h * 4), down(w * h * 4), greyUp(w * h), greyDown(w * h);
    ASSERT_TRUE(YV12_to_RGB32(src.data(), up.data(), w, h, false));
    ASSERT_TRUE(YV12_to_RGB32(src.data(), down.data(), w, h, true));
    ASSERT_TRUE(YV12_to_Gray(src.data(), greyUp.data(), w, h, false));
    ASSERT_TRUE(YV12_to_Gray(src.data(), greyDown.data(), w, h, true));
    for (int r = 0; r < h; ++r) {
        // Flipped row h - 1 - r must equal unflipped row r byte for byte.
        EXPECT_EQ(0, std::memcmp(&up[r * w * 4], &down[(h - 1 - r) * w * 4], w * 4)) << "row " << r;
        EXPECT_EQ(0, std::memcmp(&greyUp[r * w], &greyDown[(h - 1 - r) * w], w)) << "row " << r;
    }
    // Output row 0 of the flipped picture is source row 3. Column 5 has luma 35 and chroma block
    // (1, 2): first 100 + 20 + 2 = 122 and second 150 - 20 = 130.
    const Bgr ref = reference(10 * 3 + 5, 100 + 20 * 1 + 2, 150 - 10 * 2);
    // Byte 2 of pixel (0, 5) is its red channel.
    EXPECT_EQ(down[(0 * w + 5) * 4 + 2], ref.r);
}

TEST(Yv12Convert, OddSizesStayInsideThePicture)
{
    // 5 x 3: chroma planes of 2 x 1; the last column and row reuse the
    // chroma before them. The source is exactly as long as the picture.
    const int w = 5, h = 3;
    // The chroma plane is 2 x 1: block 0 has first 60 and block 1 has first 200.
    const auto src = picture(w, h, [](int, int) { return 120; },
                             [](int, int c) { return std::pair<int, int>(c == 0 ? 60 : 200, 128); });
    // 5 x 3 gives 15 + 2 * (2 * 1) = 19 bytes.
    ASSERT_EQ(src.size(), std::size_t(yv12Bytes(w, h)));
    std::vector<unsigned char> rgb(w * h * 4);
    ASSERT_TRUE(YV12_to_RGB32(src.data(), rgb.data(), w, h, false));
    const Bgr left = reference(120, 60, 128), right = reference(120, 200, 128);
    // Columns 0 and 1 use block 0; columns 2 and 3 use block 1, and so does column 4; rows 1 and 2
    // reuse chroma row 0.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(rgb[(r * w + c) * 4 + 2], c < 2 ? left.r : right.r) << r << "," << c;
}

TEST(Yv12Convert, UnusableInputWritesNothing)
{
    // The 0xAB fill lets the check at the end show that no rejected call wrote a byte.
    std::vector<unsigned char> src(64, 128), dst(256, 0xAB);
    struct Case
    {
        const char* row;
        const unsigned char* src;
        unsigned char* dst;
        int w, h;
    } cases[] = {
        {"no source", nullptr, dst.data(), 4, 4}, {"no destination", src.data(), nullptr, 4, 4},
        {"empty", src.data(), dst.data(), 0, 0},  {"one column", src.data(), dst.data(), 1, 8},
        {"one row", src.data(), dst.data(), 8, 1}, {"negative", src.data(), dst.data(), -4, -4},
    };
    // Grey is called with flip true, so the flipped path is also shown to reject every case.
    for (const Case& c : cases) {
        EXPECT_FALSE(YV12_to_RGB32(c.src, c.dst, c.w, c.h, false)) << c.row;
        EXPECT_FALSE(YV12_to_Gray(c.src, c.dst, c.w, c.h, true)) << c.row;
    }
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char b) { return b == 0xAB; }));
    // 640 * 512 = 327680 luma bytes plus half that again for the chroma planes gives 491520.
    EXPECT_EQ(yv12Bytes(640, 512), 640 * 512 * 3 / 2);
    // A single column yields zero chroma bytes, and the size is given as 0.
    EXPECT_EQ(yv12Bytes(1, 8), 0);
}

}  // namespace
