#include "miscfunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

#include <opencv2/imgproc.hpp>

#include "platformpaths.h"
#include "simdpath.h"

// Some frame loops also have forms written with vector intrinsics (YV12 and
// Bayer with SSE4.1, grey with AVX2, grey to pixels with AVX2 or AVX-512),
// and the plain loops that the compiler vectorises also get an AVX2 build;
// each is taken when the processor has it and QUARNEL_SIMD allows it. The
// plain loops stay as the fallback and for the ends of rows, and every form
// gives the same bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PIXEL_SSE41 1
#define SSE41_LOOP __attribute__((target("sse4.1")))
#define AVX2_LOOP __attribute__((target("avx2")))
// A plain loop inlined into both its builds.
#define PLAIN_LOOP inline __attribute__((always_inline))
#else
#define PLAIN_LOOP inline
#endif

namespace {

Q_LOGGING_CATEGORY(lcPixel, "quarnel.core.pixel")

// The weights are single-precision floats; the products are truncated.
constexpr int grayEntry(int index)
{
    constexpr float kWeights[3] = {0.299f, 0.587f, 0.114f};
    const float value = static_cast<float>(index % 256) * kWeights[index / 256] * 1024.0f;
    return static_cast<int>(value);
}

constexpr std::array<int, 768> makeGrayTable()
{
    std::array<int, 768> table{};
    for (int i = 0; i < 768; ++i)
        table[i] = grayEntry(i);
    return table;
}

// Each block of the grey table is floor(i x w) for a single weight w, so a
// frame can use fixed-point weights in place of three lookups per pixel and
// vectorise; the static_assert below ties them to the table entry by entry.
constexpr int kGrayWeights[3] = {1254097, 4924113, 1912603};
constexpr int kGrayShifts[3] = {12, 13, 14};

constexpr int fixedGrayTerm(int block, uint32_t value)
{
    return static_cast<int>((value * static_cast<uint32_t>(kGrayWeights[block])) >> kGrayShifts[block]);
}

// The buffers hold width x height pixels; a non-positive size is nothing to do.
bool pixelCount(int width, int height, size_t* count)
{
    if (width <= 0 || height <= 0)
        return false;
    *count = static_cast<size_t>(width) * static_cast<size_t>(height);
    return true;
}

inline int clampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Hue without branches, so a frame's loop vectorises: the case order (red,
// then green, then blue as the largest) and the float steps are those of
// the plain formula, h = numerator / d + offset with h in [0, 6).
PLAIN_LOOP uchar hueOf(int r, int g, int b)
{
    const int maxValue = std::max(r, std::max(g, b));
    const int minValue = std::min(r, std::min(g, b));
    const int range = maxValue - minValue;
    // All-ones masks pick the case; exactly one is set.
    const int redMax = -static_cast<int>(r == maxValue);
    const int greenMax = ~redMax & -static_cast<int>(g == maxValue);
    const int blueMax = ~(redMax | greenMax);
    const int numerator = (redMax & (g - b)) | (greenMax & (b - r)) | (blueMax & (r - g));
    const int offset = (redMax & (6 * static_cast<int>(g < b))) | (greenMax & 2) | (blueMax & 4);
    const float d = static_cast<float>(range | static_cast<int>(range == 0));
    const float h = static_cast<float>(numerator) / d + static_cast<float>(offset);
    // The product is exact in double, so only the truncation rounds.
    const int value = static_cast<int>(static_cast<double>(h) * 42.5);
    return static_cast<uchar>(value & -static_cast<int>(range != 0));
}

using simdpath::hasAvx2;
using simdpath::hasAvx512bw;
using simdpath::hasSse41;

// Rounded mean of the 1 to 4 nearest pixels of one colour.
inline int meanOf(int sum, int count)
{
    switch (count) {
    case 1:
        return sum;
    case 2:
        return (sum + 1) >> 1;
    case 3:
        return (sum + 1) / 3;
    default:
        return (sum + 2) >> 2;
    }
}

// One 4-byte store instead of four byte stores.
inline void putBgr0(uchar* out, int b, int g, int r)
{
    const uchar bytes[4] = {static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r), 0};
    std::memcpy(out, bytes, 4);
}

// Colour of mosaic position (row, col): 0 blue, 1 green, 2 red.
inline int bayerColour(int row, int col)
{
    if ((row & 1) == 0)
        return (col & 1) == 0 ? 1 : 0;
    return (col & 1) == 0 ? 2 : 1;
}

// One pixel from whatever neighbours exist; used where the fast interior
// loop would step outside the mosaic.
void demosaicPixel(const uchar* bayer, int width, int height, int row, int col, uchar* out)
{
    int sums[3] = {0, 0, 0};
    int counts[3] = {0, 0, 0};
    const int own = bayerColour(row, col);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int r = row + dy;
            const int c = col + dx;
            if ((dx == 0 && dy == 0) || r < 0 || r >= height || c < 0 || c >= width)
                continue;
            const int colour = bayerColour(r, c);
            // Green is taken from the four direct neighbours only; on a green
            // pixel the diagonals are green too and are not used.
            if (colour == own)
                continue;
            if (colour == 1 && dx != 0 && dy != 0)
                continue;
            sums[colour] += bayer[static_cast<size_t>(r) * width + c];
            ++counts[colour];
        }
    }
    const int ownValue = bayer[static_cast<size_t>(row) * width + col];
    int value[3];
    for (int k = 0; k < 3; ++k)
        value[k] = k == own ? ownValue : meanOf(sums[k], counts[k]);
    putBgr0(out, value[0], value[1], value[2]);
}

// Interior of one mosaic row, columns from (odd) .. width - 2, two columns a
// step. On a blue row the odd columns are blue, on a red row the even ones red.
template <bool kBlueRow>
void demosaicInteriorRow(const uchar* up, const uchar* cur, const uchar* down, uchar* out, int width, int from)
{
    auto green = [&](int j) {
        const int side = (cur[j - 1] + cur[j + 1] + 1) >> 1;
        const int vertical = (up[j] + down[j] + 1) >> 1;
        if (kBlueRow)
            putBgr0(out + 4 * static_cast<size_t>(j), side, cur[j], vertical);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), vertical, cur[j], side);
    };
    auto other = [&](int j) {
        const int cross = (up[j] + down[j] + cur[j - 1] + cur[j + 1] + 2) >> 2;
        const int diagonal = (up[j - 1] + up[j + 1] + down[j - 1] + down[j + 1] + 2) >> 2;
        if (kBlueRow)
            putBgr0(out + 4 * static_cast<size_t>(j), cur[j], cross, diagonal);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), diagonal, cross, cur[j]);
    };
    int j = from;
    for (; j + 1 < width - 1; j += 2) {
        if (kBlueRow) {
            other(j);
            green(j + 1);
        } else {
            green(j);
            other(j + 1);
        }
    }
    if (j < width - 1) {
        if (kBlueRow)
            other(j);
        else
            green(j);
    }
}

#ifdef PIXEL_SSE41

// Rounded mean of four bytes per lane from two rounded means of two:
// (a + b + c + d + 2) >> 2 is avg(avg(a, b), avg(c, d)) less one where both
// halves rounded up or one did and the two means differ in their last bit.
SSE41_LOOP inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i ab, __m128i cd)
{
    const __m128i odd = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i fix = _mm_and_si128(_mm_and_si128(odd, _mm_xor_si128(ab, cd)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), fix);
}

// Interior of one mosaic row, 16 pixels a step from column 1; returns the
// (odd) column it stopped at.
template <bool kBlueRow>
SSE41_LOOP int demosaicInteriorRowSse41(const uchar* up, const uchar* cur, const uchar* down, uchar* out, int width)
{
    auto load = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Lanes 0, 2, 4 ... are the odd columns: blue on a blue row, green on a red one.
    const __m128i evenLanes = _mm_set1_epi16(0x00ff);
    const __m128i other = kBlueRow ? evenLanes : _mm_set1_epi16(static_cast<short>(0xff00));
    const __m128i zero = _mm_setzero_si128();
    int j = 1;
    for (; j + 16 <= width - 1; j += 16) {
        const __m128i left = load(cur + j - 1);
        const __m128i centre = load(cur + j);
        const __m128i right = load(cur + j + 1);
        const __m128i upLeft = load(up + j - 1);
        const __m128i upCentre = load(up + j);
        const __m128i upRight = load(up + j + 1);
        const __m128i downLeft = load(down + j - 1);
        const __m128i downCentre = load(down + j);
        const __m128i downRight = load(down + j + 1);
        const __m128i side = _mm_avg_epu8(left, right);
        const __m128i vertical = _mm_avg_epu8(upCentre, downCentre);
        const __m128i cross = mean4(upCentre, downCentre, left, right, vertical, side);
        const __m128i diagonal = mean4(upLeft, upRight, downLeft, downRight, _mm_avg_epu8(upLeft, upRight),
                                       _mm_avg_epu8(downLeft, downRight));
        // Green pixels take the two-neighbour means, the others the four-neighbour ones.
        const __m128i green = _mm_blendv_epi8(centre, cross, other);
        __m128i blue;
        __m128i red;
        if (kBlueRow) {
            blue = _mm_blendv_epi8(side, centre, other);
            red = _mm_blendv_epi8(vertical, diagonal, other);
        } else {
            blue = _mm_blendv_epi8(vertical, diagonal, other);
            red = _mm_blendv_epi8(side, centre, other);
        }
        const __m128i bgLow = _mm_unpacklo_epi8(blue, green);
        const __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
        const __m128i r0Low = _mm_unpacklo_epi8(red, zero);
        const __m128i r0High = _mm_unpackhi_epi8(red, zero);
        __m128i* dst = reinterpret_cast<__m128i*>(out + 4 * static_cast<size_t>(j));
        _mm_storeu_si128(dst, _mm_unpacklo_epi16(bgLow, r0Low));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(bgLow, r0Low));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(bgHigh, r0High));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(bgHigh, r0High));
    }
    return j;
}

#endif  // PIXEL_SSE41

// Chroma terms of the YV12 formula as integer offsets to Y. Y is an integer,
// so truncating Y + x toward zero and then clamping at 0 gives the same byte
// as clamping Y + floor(x). The green term is kept in 1/64 units: its V
// weight 0.703125 is exactly 45/64, so floor((64 x U term - 45 V) / 64) is
// the floor of the whole sum. None of these sums lies within rounding
// distance of an integer except at U = 0, where they are exact.
struct Yv12Tables {
    int blue[256];
    int green64[256];
    int red[256];
};

const Yv12Tables& yv12Tables()
{
    static const Yv12Tables tables = [] {
        Yv12Tables t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            t.blue[i] = static_cast<int>(std::floor(1.732446 * c));
            t.green64[i] = static_cast<int>(std::floor(-(0.698001 * c) * 64.0));
            t.red[i] = static_cast<int>(std::floor(1.370705 * c));
        }
        return t;
    }();
    return tables;
}

// The chroma terms again, by multiplications a vector unit can make: the
// floors of 1.732446 c and 1.370705 c are (c x 28384) >> 14 and
// (c x 22458) >> 14, and the floor of -0.698001 u - 0.703125 v is
// (8 (-22872 u - 23040 v) - u) >> 18, for every chroma byte (checked below).
constexpr int floorOf(double x)
{
    const int t = static_cast<int>(x);
    return t > x ? t - 1 : t;
}

constexpr bool fixedChromaMatchesFormula()
{
    for (int u = -128; u < 128; ++u) {
        if (((u * 28384) >> 14) != floorOf(1.732446 * u) || ((u * 22458) >> 14) != floorOf(1.370705 * u))
            return false;
        const int green64 = floorOf(-(0.698001 * u) * 64.0);
        for (int v = -128; v < 128; ++v) {
            if (((8 * (-22872 * u - 23040 * v) - u) >> 18) != ((green64 - 45 * v) >> 6))
                return false;
        }
    }
    return true;
}
static_assert(fixedChromaMatchesFormula());

// Both rows of a YV12 row pair from chroma column `from` to `to`, plainly.
void yv12PairPlain(const uchar* luma0, const uchar* luma1, const uchar* vRow, const uchar* uRow, uchar* dst0,
                   uchar* dst1, int from, int to)
{
    const Yv12Tables& t = yv12Tables();
    for (int c = from; c < to; ++c) {
        const int u = uRow[c];
        const int v = vRow[c];
        const int db = t.blue[u];
        const int dg = (t.green64[u] - 45 * (v - 128)) >> 6;
        const int dr = t.red[v];
        for (int k = 0; k < 2; ++k) {
            const int y0 = luma0[2 * c + k];
            const int y1 = luma1[2 * c + k];
            uchar* p0 = dst0 + 3 * static_cast<size_t>(2 * c + k);
            uchar* p1 = dst1 + 3 * static_cast<size_t>(2 * c + k);
            p0[0] = static_cast<uchar>(clampByte(y0 + db));
            p0[1] = static_cast<uchar>(clampByte(y0 + dg));
            p0[2] = static_cast<uchar>(clampByte(y0 + dr));
            p1[0] = static_cast<uchar>(clampByte(y1 + db));
            p1[1] = static_cast<uchar>(clampByte(y1 + dg));
            p1[2] = static_cast<uchar>(clampByte(y1 + dr));
        }
    }
}

#ifdef PIXEL_SSE41

// The B, G and R offsets of 8 chroma samples, 16 bits each.
struct ChromaTerms {
    __m128i blue, green, red;
};

SSE41_LOOP inline ChromaTerms chromaTerms(const uchar* uRow, const uchar* vRow)
{
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i u = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow))), bias);
    const __m128i v = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow))), bias);
    ChromaTerms t;
    t.blue = _mm_mulhi_epi16(_mm_slli_epi16(u, 2), _mm_set1_epi16(28384));
    t.red = _mm_mulhi_epi16(_mm_slli_epi16(v, 2), _mm_set1_epi16(22458));
    // Pairs (u, v) in 32-bit lanes, u in the low half.
    const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(-23040)) << 16)
                                                            | static_cast<uint16_t>(-22872)));
    auto green = [&](__m128i uv) {
        const __m128i sum = _mm_slli_epi32(_mm_madd_epi16(uv, weights), 3);
        const __m128i uOnly = _mm_srai_epi32(_mm_slli_epi32(uv, 16), 16);
        return _mm_srai_epi32(_mm_sub_epi32(sum, uOnly), 18);
    };
    t.green = _mm_packs_epi32(green(_mm_unpacklo_epi16(u, v)), green(_mm_unpackhi_epi16(u, v)));
    return t;
}

// Shuffles that spread 16 blue, green and red bytes over 48 bytes B, G, R.
struct Interleave3 {
    __m128i masks[3][3];  // [output block][channel]
};

SSE41_LOOP Interleave3 makeInterleave3()
{
    Interleave3 m;
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel) {
            alignas(16) int8_t bytes[16];
            for (int j = 0; j < 16; ++j) {
                const int k = 16 * block + j;
                bytes[j] = static_cast<int8_t>(k % 3 == channel ? k / 3 : -1);
            }
            m.masks[block][channel] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        }
    }
    return m;
}

SSE41_LOOP inline void store3(uchar* out, __m128i b, __m128i g, __m128i r, const Interleave3& m)
{
    for (int block = 0; block < 3; ++block) {
        const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, m.masks[block][0]),
                                                        _mm_shuffle_epi8(g, m.masks[block][1])),
                                           _mm_shuffle_epi8(r, m.masks[block][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), bytes);
    }
}

// A row pair, 16 pixels a step; returns the chroma column it stopped at.
SSE41_LOOP int yv12PairSse41(const uchar* luma0, const uchar* luma1, const uchar* vRow, const uchar* uRow,
                             uchar* dst0, uchar* dst1, int chromaWidth)
{
    const Interleave3 m = makeInterleave3();
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    for (; c + 8 <= chromaWidth; c += 8) {
        const ChromaTerms t = chromaTerms(uRow + c, vRow + c);
        const __m128i blue[2] = {_mm_unpacklo_epi16(t.blue, t.blue), _mm_unpackhi_epi16(t.blue, t.blue)};
        const __m128i green[2] = {_mm_unpacklo_epi16(t.green, t.green), _mm_unpackhi_epi16(t.green, t.green)};
        const __m128i red[2] = {_mm_unpacklo_epi16(t.red, t.red), _mm_unpackhi_epi16(t.red, t.red)};
        const uchar* lumas[2] = {luma0 + 2 * c, luma1 + 2 * c};
        uchar* dsts[2] = {dst0 + 6 * static_cast<size_t>(c), dst1 + 6 * static_cast<size_t>(c)};
        for (int row = 0; row < 2; ++row) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lumas[row]));
            const __m128i y0 = _mm_unpacklo_epi8(y, zero);
            const __m128i y1 = _mm_unpackhi_epi8(y, zero);
            // packus clamps to 0..255 as the formula does.
            const __m128i b = _mm_packus_epi16(_mm_add_epi16(y0, blue[0]), _mm_add_epi16(y1, blue[1]));
            const __m128i g = _mm_packus_epi16(_mm_add_epi16(y0, green[0]), _mm_add_epi16(y1, green[1]));
            const __m128i r = _mm_packus_epi16(_mm_add_epi16(y0, red[0]), _mm_add_epi16(y1, red[1]));
            store3(dsts[row], b, g, r, m);
        }
    }
    return c;
}

#endif  // PIXEL_SSE41

bool convertSemiPlanar(const cv::Mat& yuv, uchar* out, int code)
{
    // OpenCV needs an even width and 3 x (half the picture height) rows.
    if (!out || yuv.empty() || yuv.type() != CV_8UC1 || yuv.rows % 3 != 0 || yuv.cols % 2 != 0) {
        qCWarning(lcPixel) << "semi-planar YUV frame not converted:" << yuv.cols << "x" << yuv.rows
                           << "type" << yuv.type();
        return false;
    }
    cv::Mat picture;
    cv::cvtColor(yuv, picture, code);
    std::memcpy(out, picture.data, picture.total() * picture.elemSize());
    return true;
}

}  // namespace

constexpr std::array<int, 768> gaRGB2Gray = makeGrayTable();
static_assert(gaRGB2Gray[1] == 306 && gaRGB2Gray[257] == 601 && gaRGB2Gray[513] == 116);

namespace {
constexpr bool fixedGrayMatchesTable()
{
    for (int i = 0; i < 768; ++i) {
        if (fixedGrayTerm(i / 256, static_cast<uint32_t>(i % 256)) != gaRGB2Gray[i])
            return false;
    }
    return true;
}
}  // namespace
static_assert(fixedGrayMatchesTable());

static_assert(cv::COLOR_YUV420sp2RGB == 92 && cv::COLOR_YUV420sp2RGBA == 96
              && cv::COLOR_YUV2GRAY_420 == 106);

#ifdef PIXEL_SSE41
namespace {

// Each grey term is a whole multiple of the channel plus a small remainder:
// (v x W) >> S = A v + ((v x (W - A 2^S)) >> S) for the whole part A of W / 2^S,
// and the remainders are products a 16-bit multiply-high gives exactly.
constexpr int kGrayWhole[3] = {306, 601, 116};
constexpr int kGrayRest[3] = {kGrayWeights[0] - (306 << 12), kGrayWeights[1] - (601 << 13),
                              kGrayWeights[2] - (116 << 14)};
static_assert(kGrayRest[0] == 721 && kGrayRest[1] == 721 && kGrayRest[2] == 12059);

constexpr bool splitGrayMatchesTable()
{
    for (int v = 0; v < 256; ++v) {
        // The vector loop's multiply-highs: (v << 4) x 721, (v << 3) x 721, (v << 2) x 12059, each >> 16.
        const int rests[3] = {((v << 4) * 721) >> 16, ((v << 3) * 721) >> 16, ((v << 2) * 12059) >> 16};
        for (int k = 0; k < 3; ++k) {
            if (kGrayWhole[k] * v + rests[k] != fixedGrayTerm(k, static_cast<uint32_t>(v)))
                return false;
        }
    }
    return true;
}
static_assert(splitGrayMatchesTable());

// The grey of 8 pixels in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i grayOf8(const int* p)
{
    // Per pixel, 16-bit lanes: (byte 0, byte 1) and (byte 2, 0); byte 3 is dropped.
    const __m256i pickRg = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1,
                                            4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i pickB = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1,
                                           -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i rg = _mm256_shuffle_epi8(px, pickRg);
    const __m256i b = _mm256_shuffle_epi8(px, pickB);
    const __m256i rests = _mm256_mulhi_epu16(_mm256_mullo_epi16(rg, _mm256_set1_epi32((8 << 16) | 16)),
                                             _mm256_set1_epi16(721));
    const __m256i restOfB = _mm256_mulhi_epu16(_mm256_slli_epi16(b, 2), _mm256_set1_epi16(12059));
    const __m256i whole = _mm256_add_epi32(
        _mm256_madd_epi16(rg, _mm256_set1_epi32((kGrayWhole[1] << 16) | kGrayWhole[0])),
        _mm256_madd_epi16(b, _mm256_set1_epi32(kGrayWhole[2])));
    const __m256i rest = _mm256_add_epi32(_mm256_madd_epi16(rests, _mm256_set1_epi16(1)), restOfB);
    return _mm256_srli_epi32(_mm256_add_epi32(whole, rest), 10);
}

// 32 pixels a step; returns the pixels done.
__attribute__((target("avx2"))) size_t grayOfPixelsAvx2(uchar* gray, const int* pixels, size_t count)
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i words0 = _mm256_packus_epi32(grayOf8(pixels + i), grayOf8(pixels + i + 8));
        const __m256i words1 = _mm256_packus_epi32(grayOf8(pixels + i + 16), grayOf8(pixels + i + 24));
        // The packs work per 128-bit lane; put the 32 bytes back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words0, words1), 0xd8);
        const __m256i ordered = _mm256_shuffle_epi32(bytes, 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + i), ordered);
    }
    return i;
}

}  // namespace
#endif

void RGB2Gray(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
    size_t i = 0;
#ifdef PIXEL_SSE41
    if (hasAvx2())
        i = grayOfPixelsAvx2(gray, pixels, count);
#endif
    for (; i < count; ++i) {
        const auto p = static_cast<uint32_t>(pixels[i]);
        gray[i] = static_cast<uchar>((fixedGrayTerm(0, p & 0xff) + fixedGrayTerm(1, (p >> 8) & 0xff)
                                      + fixedGrayTerm(2, (p >> 16) & 0xff))
                                     >> 10);
    }
}

void RGBA2Gray(uchar* gray, int* pixels, int width, int height)
{
    RGB2Gray(gray, pixels, width, height);
}

namespace {

PLAIN_LOOP void grayToPixels(const uchar* gray, int* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pixels[i] = gray[i] * 65793;
}

#ifdef PIXEL_SSE41
AVX2_LOOP void grayToPixelsAvx2(const uchar* gray, int* pixels, size_t count)
{
    grayToPixels(gray, pixels, count);
}
#endif

}  // namespace

void Gray2RGB(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
#ifdef PIXEL_SSE41
    if (hasAvx2()) {
        grayToPixelsAvx2(gray, pixels, count);
        return;
    }
#endif
    grayToPixels(gray, pixels, count);
}

#ifdef PIXEL_SSE41
namespace {

// 16 grey bytes a step to 16 opaque pixels: each 128-bit lane spreads 4 of the
// bytes over 16, three copies and 255; returns the pixels done.
__attribute__((target("avx2"))) size_t grayToOpaqueAvx2(const uchar* gray, int* pixels, size_t count)
{
    const __m256i spread[2] = {
        _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7,
                         7, 7, -1),
        _mm256_setr_epi8(8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1, 12, 12, 12, -1, 13, 13, 13, -1,
                         14, 14, 14, -1, 15, 15, 15, -1),
    };
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + i));
        // The 16 bytes in both lanes; each shuffle picks from its own lane.
        const __m256i both = _mm256_broadcastsi128_si256(bytes);
        __m256i* out = reinterpret_cast<__m256i*>(pixels + i);
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_shuffle_epi8(both, spread[0]), opaque));
        _mm256_storeu_si256(out + 1, _mm256_or_si256(_mm256_shuffle_epi8(both, spread[1]), opaque));
    }
    return i;
}


// The same with a whole cache line of pixels a store.
__attribute__((target("avx512bw"))) size_t grayToOpaqueAvx512(const uchar* gray, int* pixels, size_t count)
{
    const __m512i spread = _mm512_set_epi32(0x800f0f0f, 0x800e0e0e, 0x800d0d0d, 0x800c0c0c, 0x800b0b0b, 0x800a0a0a,
                                            0x80090909, 0x80080808, 0x80070707, 0x80060606, 0x80050505, 0x80040404,
                                            0x80030303, 0x80020202, 0x80010101, 0x80000000);
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i bytes = _mm512_maskz_broadcast_i32x4(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + i)));
        _mm512_storeu_si512(pixels + i, _mm512_or_si512(_mm512_shuffle_epi8(bytes, spread), opaque));
    }
    return i;
}
}  // namespace
#endif

void Gray2RGBA(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
    size_t i = 0;
#ifdef PIXEL_SSE41
    if (hasAvx512bw())
        i = grayToOpaqueAvx512(gray, pixels, count);
    else if (hasAvx2())
        i = grayToOpaqueAvx2(gray, pixels, count);
#endif
    // Opaque: the view hands these pixels to Qt, which reads them as 0xffRRGGBB.
    for (; i < count; ++i)
        pixels[i] = static_cast<int>(0xFF000000u | (gray[i] * 65793u));
}

void Gray24To8(uchar* gray, uchar* rgb, int width, int height)
{
    size_t count = 0;
    if (!gray || !rgb || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i)
        gray[i] = rgb[3 * i];
}

uchar RGB2HueByte(uchar r, uchar g, uchar b)
{
    return hueOf(r, g, b);
}

namespace {

PLAIN_LOOP void hueOfPixels(uchar* hue, const int* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const auto p = static_cast<uint32_t>(pixels[i]);
        hue[i] = hueOf(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
    }
}

#ifdef PIXEL_SSE41
AVX2_LOOP void hueOfPixelsAvx2(uchar* hue, const int* pixels, size_t count)
{
    hueOfPixels(hue, pixels, count);
}
#endif

}  // namespace

void RGBA2Hue(uchar* hue, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!hue || !pixels || !pixelCount(width, height, &count))
        return;
#ifdef PIXEL_SSE41
    if (hasAvx2()) {
        hueOfPixelsAvx2(hue, pixels, count);
        return;
    }
#endif
    hueOfPixels(hue, pixels, count);
}

void RGB2RGBA(uchar* out, uchar* rgb, int width, int height)
{
    size_t count = 0;
    if (!out || !rgb || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        out[4 * i] = rgb[3 * i + 2];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i];
        out[4 * i + 3] = 0;
    }
}

void ExtractRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height)
{
    size_t count = 0;
    if (!plane0 || !plane1 || !plane2 || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        plane0[i] = pixels[4 * i];
        plane1[i] = pixels[4 * i + 1];
        plane2[i] = pixels[4 * i + 2];
    }
}

void GenRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height)
{
    size_t count = 0;
    if (!plane0 || !plane1 || !plane2 || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        pixels[4 * i] = plane0[i];
        pixels[4 * i + 1] = plane1[i];
        pixels[4 * i + 2] = plane2[i];
        pixels[4 * i + 3] = 0;
    }
}

void yuv420sp2rgb(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV420sp2RGB);
}

void yuv420sp2rgba(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV420sp2RGBA);
}

void yuv420sp2gray(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV2GRAY_420);
}

bool YV12_to_RGB24(uchar* yv12, uchar* out, int width, int height, bool, bool flip)
{
    if (!yv12 || !out || width < 2 || height < 1)
        return false;
    // Each chroma sample covers 2 x 2 pixels; an odd size would read past
    // the quarter-size planes.
    if (width % 2 != 0 || height % 2 != 0)
        return false;

    const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uchar* vPlane = yv12 + lumaSize;
    const uchar* uPlane = vPlane + lumaSize / 4;
    const int chromaWidth = width / 2;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
#ifdef PIXEL_SSE41
    const bool sse41 = hasSse41();
#endif

    for (int i = 0; i < height; i += 2) {
        const uchar* luma = yv12 + static_cast<size_t>(i) * width;
        const uchar* vRow = vPlane + static_cast<size_t>(i / 2) * chromaWidth;
        const uchar* uRow = uPlane + static_cast<size_t>(i / 2) * chromaWidth;
        uchar* dst0 = out + static_cast<size_t>(flip ? height - 1 - i : i) * rowBytes;
        uchar* dst1 = out + static_cast<size_t>(flip ? height - 2 - i : i + 1) * rowBytes;
        int done = 0;
#ifdef PIXEL_SSE41
        if (sse41)
            done = yv12PairSse41(luma, luma + width, vRow, uRow, dst0, dst1, chromaWidth);
#endif
        yv12PairPlain(luma, luma + width, vRow, uRow, dst0, dst1, done, chromaWidth);
    }
    return true;
}

void BorderBayer2RGBA(const uchar* row, const uchar* neighbourRow, uchar* out, int width,
                      int startWithGreen, int blueLine)
{
    if (!row || !neighbourRow || !out || width < 2)
        return;
    // The row's own non-green colour (X) sits beside the greens; the other
    // one (Y) appears only in the neighbour row.
    for (int j = 0; j < width; ++j) {
        const bool green = ((j & 1) == 0) == (startWithGreen != 0);
        int sideSum = 0;
        int sideCount = 0;
        if (j > 0) {
            sideSum += row[j - 1];
            ++sideCount;
        }
        if (j < width - 1) {
            sideSum += row[j + 1];
            ++sideCount;
        }
        int g, x, y;
        if (green) {
            g = row[j];
            x = meanOf(sideSum, sideCount);
            y = neighbourRow[j];
        } else {
            x = row[j];
            g = meanOf(sideSum + neighbourRow[j], sideCount + 1);
            int diagonalSum = 0;
            int diagonalCount = 0;
            if (j > 0) {
                diagonalSum += neighbourRow[j - 1];
                ++diagonalCount;
            }
            if (j < width - 1) {
                diagonalSum += neighbourRow[j + 1];
                ++diagonalCount;
            }
            y = meanOf(diagonalSum, diagonalCount);
        }
        if (blueLine)
            putBgr0(out + 4 * static_cast<size_t>(j), x, g, y);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), y, g, x);
    }
}

void Bayer2RGBA(const uchar* bayer, uchar* out, int width, int height)
{
    // Every missing colour needs a neighbour of that colour.
    if (!bayer || !out || width < 2 || height < 2)
        return;
    const size_t stride = static_cast<size_t>(width);
    const size_t outStride = stride * 4;
#ifdef PIXEL_SSE41
    const bool sse41 = hasSse41();
#endif

    BorderBayer2RGBA(bayer, bayer + stride, out, width, 1, 1);
    for (int i = 1; i < height - 1; ++i) {
        const uchar* cur = bayer + i * stride;
        uchar* dst = out + i * outStride;
        demosaicPixel(bayer, width, height, i, 0, dst);
        const bool blueRow = (i & 1) == 0;
        int from = 1;
#ifdef PIXEL_SSE41
        if (sse41) {
            from = blueRow ? demosaicInteriorRowSse41<true>(cur - stride, cur, cur + stride, dst, width)
                           : demosaicInteriorRowSse41<false>(cur - stride, cur, cur + stride, dst, width);
        }
#endif
        if (blueRow)
            demosaicInteriorRow<true>(cur - stride, cur, cur + stride, dst, width, from);
        else
            demosaicInteriorRow<false>(cur - stride, cur, cur + stride, dst, width, from);
        demosaicPixel(bayer, width, height, i, width - 1, dst + 4 * (stride - 1));
    }
    const int last = height - 1;
    const int lastFlags = (last & 1) == 0 ? 1 : 0;
    BorderBayer2RGBA(bayer + last * stride, bayer + (last - 1) * stride, out + last * outStride, width,
                     lastFlags, lastFlags);
}

void GenRGB2Gray()
{
    QByteArray text("int gaRGB2Gray[] = {");
    for (int i = 0; i < 768; ++i) {
        if (i % 8 == 0)
            text += "\n    ";
        text += QByteArray::number(grayEntry(i));
        text += ", ";
    }
    text += "\n};";
    QFile file(PlatformPaths::programPath(QStringLiteral("a.c")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qCWarning(lcPixel) << "cannot write a.c:" << file.errorString();
}
