#include "yv12convert.h"

#include <cmath>
#include <cstdint>

#include "simdpath.h"

// SSE2 is part of every x86-64 processor: the frame loops have forms that use
// it directly, and the plain loops remain for the ends of rows, for other
// processors and for QUARNEL_SIMD=plain. The grey conversion's
// double-precision sums also have an AVX2 form, taken when the processor has
// it and the switch allows it.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define YV12_SSE2 1
#endif

namespace {

// Every Y + chroma term lies within these bounds.
constexpr int kClipLow = -384;
constexpr int kClipSize = 1024;

// The chroma terms floored once per chroma value (pair). Y is a whole number,
// so trunc-then-clamp of Y + term equals clamp(Y + floor(term)): below zero
// both give 0, above it floor and trunc agree. No term but 0 is a whole
// number (the factors have a factor 5 in their denominators that a chroma
// value cannot cancel), so the floors are those of the exact products.
struct Tables
{
    int16_t red[256];              // by first-plane byte
    int16_t blue[256];             // by second-plane byte
    int16_t green[256][256];       // by first, second-plane byte
    uint8_t clip[kClipSize];       // value - kClipLow clamped to 0..255
    double greyR[256], greyG[256], greyB[256];

    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            red[i] = int16_t(std::floor(1.370705 * c));
            blue[i] = int16_t(std::floor(1.732446 * c));
            for (int j = 0; j < 256; ++j) {
                const double c2 = j - 128;
                green[i][j] = int16_t(std::floor(0.0 - 0.698001 * c2 - 0.703125 * c));
            }
            greyR[i] = 0.299 * i;
            greyG[i] = 0.587 * i;
            greyB[i] = 0.114 * i;
        }
        for (int v = 0; v < kClipSize; ++v) {
            const int value = v + kClipLow;
            clip[v] = uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

bool usable(const unsigned char* src, const unsigned char* dst, int width, int height)
{
    // One chroma sample needs two rows and two columns; a lower picture has
    // empty chroma planes.
    return src && dst && width >= 2 && height >= 2;
}

#ifdef YV12_SSE2

// The chroma terms by multiplications instead of tables: the floors of
// 1.370705 c and 1.732446 c are (c x 22458) >> 14 and (c x 28384) >> 14, and
// the floor of -0.698001 c2 - 0.703125 c1 is (8 (-22872 c2 - 23040 c1) - c2) >> 18,
// for every chroma byte (checked below against the formula).
constexpr int floorOf(double x)
{
    const int t = static_cast<int>(x);
    return t > x ? t - 1 : t;
}

constexpr bool fixedTermsMatchFormula()
{
    for (int c = -128; c < 128; ++c) {
        if (((c * 22458) >> 14) != floorOf(1.370705 * c) || ((c * 28384) >> 14) != floorOf(1.732446 * c))
            return false;
    }
    for (int c1 = -128; c1 < 128; ++c1) {
        for (int c2 = -128; c2 < 128; ++c2) {
            if (((8 * (-22872 * c2 - 23040 * c1) - c2) >> 18) != floorOf(0.0 - 0.698001 * c2 - 0.703125 * c1))
                return false;
        }
    }
    return true;
}
static_assert(fixedTermsMatchFormula());

// The R, G and B offsets of 8 chroma samples, 16 bits each.
struct Terms
{
    __m128i red, green, blue;
};

inline Terms chromaTerms(const unsigned char* c1Row, const unsigned char* c2Row)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i c1 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1Row)), zero), bias);
    const __m128i c2 = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c2Row)), zero), bias);
    Terms t;
    t.red = _mm_mulhi_epi16(_mm_slli_epi16(c1, 2), _mm_set1_epi16(22458));
    t.blue = _mm_mulhi_epi16(_mm_slli_epi16(c2, 2), _mm_set1_epi16(28384));
    // Pairs (c2, c1) in 32-bit lanes, c2 in the low half.
    const __m128i weights = _mm_set1_epi32(static_cast<int>(
        (static_cast<uint32_t>(static_cast<uint16_t>(-23040)) << 16) | static_cast<uint16_t>(-22872)));
    auto green = [&](__m128i pairs) {
        const __m128i sum = _mm_slli_epi32(_mm_madd_epi16(pairs, weights), 3);
        const __m128i c2Only = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        return _mm_srai_epi32(_mm_sub_epi32(sum, c2Only), 18);
    };
    t.green = _mm_packs_epi32(green(_mm_unpacklo_epi16(c2, c1)), green(_mm_unpackhi_epi16(c2, c1)));
    return t;
}

// B, G, R of 16 pixels of one row from their luma and the terms of their 8
// chroma samples; packus clamps to 0..255 as the formula does.
struct Pixels16
{
    __m128i blue, green, red;
};

inline Pixels16 pixels16(const unsigned char* luma, const Terms& t)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m128i y0 = _mm_unpacklo_epi8(y, zero);
    const __m128i y1 = _mm_unpackhi_epi8(y, zero);
    auto channel = [&](__m128i term) {
        return _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(term, term)),
                                _mm_add_epi16(y1, _mm_unpackhi_epi16(term, term)));
    };
    return Pixels16{channel(t.blue), channel(t.green), channel(t.red)};
}

// Grey of 4 pixels whose channels sit in the low 32-bit lanes' bytes 0..3 of
// each argument, in double precision with the sum in the formula's order.
inline __m128i grey4(__m128i r, __m128i g, __m128i b)
{
    const __m128d wr = _mm_set1_pd(0.299), wg = _mm_set1_pd(0.587), wb = _mm_set1_pd(0.114);
    auto half = [&](__m128i r32, __m128i g32, __m128i b32) {
        const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(r32), wr),
                                                  _mm_mul_pd(_mm_cvtepi32_pd(g32), wg)),
                                       _mm_mul_pd(_mm_cvtepi32_pd(b32), wb));
        return _mm_cvttpd_epi32(sum);
    };
    const __m128i low = half(r, g, b);
    const __m128i high = half(_mm_shuffle_epi32(r, 0x0e), _mm_shuffle_epi32(g, 0x0e), _mm_shuffle_epi32(b, 0x0e));
    return _mm_unpacklo_epi64(low, high);
}

// The luma row and chroma rows of picture row r.
struct RowPlanes
{
    const unsigned char* y;
    const unsigned char* c1;
    const unsigned char* c2;
    int chromaW;
};

RowPlanes rowPlanes(const unsigned char* src, int width, int height, int r)
{
    const int chromaW = width / 2;
    const int chromaH = height / 2;
    const unsigned char* first = src + static_cast<long long>(width) * height;
    const unsigned char* second = first + static_cast<long long>(chromaW) * chromaH;
    // An odd last row reuses the chroma before it.
    const int cr = r / 2 < chromaH ? r / 2 : chromaH - 1;
    return RowPlanes{src + static_cast<long long>(r) * width, first + static_cast<long long>(cr) * chromaW,
                     second + static_cast<long long>(cr) * chromaW, chromaW};
}

// Calls store(column, pixels) for each run of 16 pixels of row r that has a
// whole chroma block under it; returns the first column left over.
template <typename Store>
int forEachRun16(const unsigned char* src, int width, int height, int r, Store store)
{
    const RowPlanes p = rowPlanes(src, width, height, r);
    int c = 0;
    for (; c + 8 <= p.chromaW; c += 8)
        store(2 * c, pixels16(p.y + 2 * c, chromaTerms(p.c1 + c, p.c2 + c)));
    return 2 * c;
}

// The grey of 16 pixels.
inline __m128i grey16(const Pixels16& p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i r16[2] = {_mm_unpacklo_epi8(p.red, zero), _mm_unpackhi_epi8(p.red, zero)};
    const __m128i g16[2] = {_mm_unpacklo_epi8(p.green, zero), _mm_unpackhi_epi8(p.green, zero)};
    const __m128i b16[2] = {_mm_unpacklo_epi8(p.blue, zero), _mm_unpackhi_epi8(p.blue, zero)};
    __m128i grey[4];
    for (int h = 0; h < 2; ++h) {
        grey[2 * h] = grey4(_mm_unpacklo_epi16(r16[h], zero), _mm_unpacklo_epi16(g16[h], zero),
                            _mm_unpacklo_epi16(b16[h], zero));
        grey[2 * h + 1] = grey4(_mm_unpackhi_epi16(r16[h], zero), _mm_unpackhi_epi16(g16[h], zero),
                                _mm_unpackhi_epi16(b16[h], zero));
    }
    return _mm_packus_epi16(_mm_packs_epi32(grey[0], grey[1]), _mm_packs_epi32(grey[2], grey[3]));
}

int greyRunsSse2(const unsigned char* src, int width, int height, int r, unsigned char* row)
{
    const RowPlanes p = rowPlanes(src, width, height, r);
    int c = 0;
    for (; c + 8 <= p.chromaW; c += 8) {
        const __m128i bytes = grey16(pixels16(p.y + 2 * c, chromaTerms(p.c1 + c, p.c2 + c)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * c), bytes);
    }
    return 2 * c;
}

#if !defined(__clang__)
// The same with four doubles a step. AVX2 does not bring FMA, so the products
// and sums round as the plain ones do.
__attribute__((target("avx2"))) int greyRunsAvx2(const unsigned char* src, int width, int height, int r,
                                                 unsigned char* row)
{
    const RowPlanes p = rowPlanes(src, width, height, r);
    const __m256d wr = _mm256_set1_pd(0.299), wg = _mm256_set1_pd(0.587), wb = _mm256_set1_pd(0.114);
    int c = 0;
    for (; c + 8 <= p.chromaW; c += 8) {
        Pixels16 px = pixels16(p.y + 2 * c, chromaTerms(p.c1 + c, p.c2 + c));
        // Four pixels a step: their channels to 32-bit lanes, then to doubles.
        __m128i grey[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i r32 = _mm_cvtepu8_epi32(px.red);
            const __m128i g32 = _mm_cvtepu8_epi32(px.green);
            const __m128i b32 = _mm_cvtepu8_epi32(px.blue);
            const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(r32), wr),
                                                            _mm256_mul_pd(_mm256_cvtepi32_pd(g32), wg)),
                                              _mm256_mul_pd(_mm256_cvtepi32_pd(b32), wb));
            grey[q] = _mm256_cvttpd_epi32(sum);
            px.red = _mm_srli_si128(px.red, 4);
            px.green = _mm_srli_si128(px.green, 4);
            px.blue = _mm_srli_si128(px.blue, 4);
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(grey[0], grey[1]), _mm_packs_epi32(grey[2], grey[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * c), bytes);
    }
    return 2 * c;
}
#endif

#endif  // YV12_SSE2

// Calls pixel(destination index, Y, red, green, blue terms) for the pixels of
// row r from column `from` on.
template <typename Pixel>
void forRowTail(const unsigned char* src, int width, int height, int r, int from, bool flip, Pixel pixel)
{
    const Tables& t = tables();
    const int chromaW = width / 2;
    const int chromaH = height / 2;
    const unsigned char* first = src + static_cast<long long>(width) * height;
    const unsigned char* second = first + static_cast<long long>(chromaW) * chromaH;
    const int cr = r / 2 < chromaH ? r / 2 : chromaH - 1;
    const unsigned char* y = src + static_cast<long long>(r) * width;
    const unsigned char* c1 = first + static_cast<long long>(cr) * chromaW;
    const unsigned char* c2 = second + static_cast<long long>(cr) * chromaW;
    const long long out = static_cast<long long>(flip ? height - 1 - r : r) * width;
    for (int c = from; c < width; ++c) {
        // An odd last column reuses the chroma before it.
        const int k = c / 2 < chromaW ? c / 2 : chromaW - 1;
        const int u = c1[k], v = c2[k];
        pixel(out + c, y[c], t.red[u] - kClipLow, t.green[u][v] - kClipLow, t.blue[v] - kClipLow);
    }
}

}  // namespace

long long yv12Bytes(int width, int height)
{
    if (width < 2 || height < 2)
        return 0;
    return static_cast<long long>(width) * height + 2LL * (width / 2) * (height / 2);
}

bool YV12_to_RGB32(const unsigned char* src, unsigned char* dst, int width, int height, bool flip)
{
    if (!usable(src, dst, width, height))
        return false;
    const uint8_t* clip = tables().clip;
#ifdef YV12_SSE2
    const bool sse2 = simdpath::allows(simdpath::Path::Sse);
#endif
    for (int r = 0; r < height; ++r) {
        unsigned char* row = dst + static_cast<long long>(flip ? height - 1 - r : r) * width * 4;
        int from = 0;
#ifdef YV12_SSE2
        if (sse2) {
            from = forEachRun16(src, width, height, r, [&](int c, const Pixels16& p) {
                const __m128i zero = _mm_setzero_si128();
                const __m128i bgLow = _mm_unpacklo_epi8(p.blue, p.green);
                const __m128i bgHigh = _mm_unpackhi_epi8(p.blue, p.green);
                const __m128i r0Low = _mm_unpacklo_epi8(p.red, zero);
                const __m128i r0High = _mm_unpackhi_epi8(p.red, zero);
                __m128i* out = reinterpret_cast<__m128i*>(row + 4LL * c);
                _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, r0Low));
                _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, r0Low));
                _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, r0High));
                _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, r0High));
            });
        }
#endif
        forRowTail(src, width, height, r, from, flip, [&](long long i, int y, int red, int green, int blue) {
            unsigned char* p = dst + i * 4;
            p[0] = clip[y + blue];
            p[1] = clip[y + green];
            p[2] = clip[y + red];
            p[3] = 0;
        });
    }
    return true;
}

bool YV12_to_Gray(const unsigned char* src, unsigned char* dst, int width, int height, bool flip)
{
    if (!usable(src, dst, width, height))
        return false;
    const Tables& t = tables();
#ifdef YV12_SSE2
    const bool sse2 = simdpath::allows(simdpath::Path::Sse);
#if !defined(__clang__)
    const bool avx2 = simdpath::hasAvx2();
#endif
#endif
    for (int r = 0; r < height; ++r) {
        unsigned char* row = dst + static_cast<long long>(flip ? height - 1 - r : r) * width;
        int from = 0;
#ifdef YV12_SSE2
#if !defined(__clang__)
        if (avx2)
            from = greyRunsAvx2(src, width, height, r, row);
        else if (sse2)
            from = greyRunsSse2(src, width, height, r, row);
#else
        if (sse2)
            from = greyRunsSse2(src, width, height, r, row);
#endif
#endif
        forRowTail(src, width, height, r, from, flip, [&](long long i, int y, int red, int green, int blue) {
            // The sum in this order, in double, as the weights are defined.
            const double grey =
                t.greyR[t.clip[y + red]] + t.greyG[t.clip[y + green]] + t.greyB[t.clip[y + blue]];
            dst[i] = static_cast<unsigned char>(static_cast<int>(grey));
        });
    }
    return true;
}
