// Scene packing: the gradient of every pixel of a frame and its pyramid, as
// the coarse search and the fit read them.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "findshape.h"
#include "findshape_p.h"
#include "simdpath.h"
#include "venskv_util.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define FINDSHAPE_AVX2 1
#endif

// The gradient formula gives the same bits on every form only as written
// (the configure step refuses these flags too).
#ifdef __FAST_MATH__
#error "the position search's gradients need IEEE arithmetic: build without -ffast-math or -Ofast"
#endif

namespace venskv::shape {

namespace {

constexpr int kParallelArea = 1 << 17;  // frames from this size on are prepared on all cores

inline int reflect101(int i, int n)
{
    if (n == 1)
        return 0;
    if (i < 0)
        return -i;
    if (i >= n)
        return 2 * n - 2 - i;
    return i;
}

// ---- the gradient of one Sobel pair, on each form ----

// One formula on every form, so that a part is found at the same place on
// every processor: from the whole-number Sobel pair, the squared length (a
// whole number below 2^24, exact in float however it is summed), its square
// root, kUnit over that and each direction times it, each step one correctly
// rounded float operation, the results rounded half to even. The magnitude
// is then the nearest whole number to the length. No step may become an
// estimate (the reciprocal square root) or be fused with the next.
inline int packGradient(int gx, int gy)
{
    const float length = std::sqrt(float(std::max(gx * gx + gy * gy, 1)));
    const float scale = float(kUnit) / length;
    return packed(cvRound(float(gx) * scale), cvRound(float(gy) * scale), cvRound(length));
}

#if CV_SIMD128
inline cv::v_int32x4 packGradientsSse(const cv::v_int32x4& gx, const cv::v_int32x4& gy)
{
    const cv::v_float32x4 fx = cv::v_cvt_f32(gx);
    const cv::v_float32x4 fy = cv::v_cvt_f32(gy);
    const cv::v_float32x4 length = cv::v_sqrt(cv::v_max(fx * fx + fy * fy, cv::v_setall_f32(1.0f)));
    const cv::v_float32x4 scale = cv::v_setall_f32(float(kUnit)) / length;
    const cv::v_int32x4 low = cv::v_setall_s32(0xFF);
    const cv::v_int32x4 ux = cv::v_round(fx * scale) & low;
    const cv::v_int32x4 uy = cv::v_round(fy * scale) & low;
    return ux | cv::v_shl<8>(uy) | cv::v_shl<16>(cv::v_round(length));
}
#endif

#ifdef FINDSHAPE_AVX2
__attribute__((target("avx2"))) inline __m256i packGradientsAvx2(__m256i gx, __m256i gy)
{
    const __m256 fx = _mm256_cvtepi32_ps(gx);
    const __m256 fy = _mm256_cvtepi32_ps(gy);
    const __m256 m2 = _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(fx, fx), _mm256_mul_ps(fy, fy)), _mm256_set1_ps(1.0f));
    const __m256 length = _mm256_sqrt_ps(m2);
    const __m256 scale = _mm256_div_ps(_mm256_set1_ps(float(kUnit)), length);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i ux = _mm256_and_si256(_mm256_cvtps_epi32(_mm256_mul_ps(fx, scale)), low);
    const __m256i uy = _mm256_and_si256(_mm256_cvtps_epi32(_mm256_mul_ps(fy, scale)), low);
    const __m256i mag = _mm256_cvtps_epi32(length);
    return _mm256_or_si256(_mm256_or_si256(ux, _mm256_slli_epi32(uy, 8)), _mm256_slli_epi32(mag, 16));
}
#endif

// ---- one row of a frame, on each form ----

// Plain: pixel x, with the mirrored border.
inline void packAt(const uchar* r0, const uchar* r1, const uchar* r2, int* out, int x, int w)
{
    const int a = reflect101(x - 1, w);
    const int c = reflect101(x + 1, w);
    const int gx = (r0[c] - r0[a]) + 2 * (r1[c] - r1[a]) + (r2[c] - r2[a]);
    const int gy = (r2[a] + 2 * r2[x] + r2[c]) - (r0[a] + 2 * r0[x] + r0[c]);
    out[x] = packGradient(gx, gy);
}

#if CV_SIMD128
// Eight pixels at a time, from x (> 0) while the right neighbours exist;
// returns where the row's remaining pixels start.
int packSpanSse(const uchar* r0, const uchar* r1, const uchar* r2, int* out, int x, int w)
{
    for (; x + 8 < w; x += 8) {
        auto load = [](const uchar* p) { return cv::v_reinterpret_as_s16(cv::v_load_expand(p)); };
        const cv::v_int16x8 a0 = load(r0 + x - 1), b0 = load(r0 + x), c0 = load(r0 + x + 1);
        const cv::v_int16x8 a1 = load(r1 + x - 1), c1 = load(r1 + x + 1);
        const cv::v_int16x8 a2 = load(r2 + x - 1), b2 = load(r2 + x), c2 = load(r2 + x + 1);
        const cv::v_int16x8 d1 = c1 - a1;
        const cv::v_int16x8 gx = (c0 - a0) + d1 + d1 + (c2 - a2);
        const cv::v_int16x8 gy = (a2 + b2 + b2 + c2) - (a0 + b0 + b0 + c0);
        cv::v_int32x4 gx32[2];
        cv::v_int32x4 gy32[2];
        cv::v_expand(gx, gx32[0], gx32[1]);
        cv::v_expand(gy, gy32[0], gy32[1]);
        cv::v_store(out + x, packGradientsSse(gx32[0], gy32[0]));
        cv::v_store(out + x + 4, packGradientsSse(gx32[1], gy32[1]));
    }
    return x;
}
#endif

#ifdef FINDSHAPE_AVX2
__attribute__((target("avx2"))) inline __m256i load(const uchar* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen pixels at a time, likewise.
__attribute__((target("avx2"))) int packSpanAvx2(const uchar* r0, const uchar* r1, const uchar* r2, int* out,
                                                 int x, int w)
{
    for (; x + 16 < w; x += 16) {
        const __m256i a0 = load(r0 + x - 1), b0 = load(r0 + x), c0 = load(r0 + x + 1);
        const __m256i a1 = load(r1 + x - 1), c1 = load(r1 + x + 1);
        const __m256i a2 = load(r2 + x - 1), b2 = load(r2 + x), c2 = load(r2 + x + 1);
        const __m256i d1 = _mm256_sub_epi16(c1, a1);
        const __m256i gx = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(c0, a0), _mm256_add_epi16(d1, d1)),
                                            _mm256_sub_epi16(c2, a2));
        const __m256i gy = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(a2, c2), _mm256_add_epi16(b2, b2)),
                                            _mm256_add_epi16(_mm256_add_epi16(a0, c0), _mm256_add_epi16(b0, b0)));
        for (int k = 0; k < 2; ++k) {
            const __m128i hx = k ? _mm256_extracti128_si256(gx, 1) : _mm256_castsi256_si128(gx);
            const __m128i hy = k ? _mm256_extracti128_si256(gy, 1) : _mm256_castsi256_si128(gy);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * k),
                                packGradientsAvx2(_mm256_cvtepi16_epi32(hx), _mm256_cvtepi16_epi32(hy)));
        }
    }
    return x;
}
#endif

#ifdef FINDSHAPE_AVX2
// A list of Sobel pairs, eight at a time; returns how many were done.
__attribute__((target("avx2"))) size_t packListAvx2(const int16_t* gx, const int16_t* gy, int* out,
                                                    size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + i)));
        const __m256i y = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packGradientsAvx2(x, y));
    }
    return i;
}
#endif

// Rows [begin, end) of the field, each on the widest form allowed and its
// ends plainly.
void packRows(const cv::Mat& image, cv::Mat& field, int begin, int end)
{
    const int w = image.cols;
    const int h = image.rows;
#ifdef FINDSHAPE_AVX2
    const bool avx2 = simdpath::hasAvx2();
#endif
#if CV_SIMD128
    const bool sse = simdpath::allows(simdpath::Path::Sse);
#endif
    for (int y = begin; y < end; ++y) {
        const uchar* r0 = image.ptr<uchar>(reflect101(y - 1, h));
        const uchar* r1 = image.ptr<uchar>(y);
        const uchar* r2 = image.ptr<uchar>(reflect101(y + 1, h));
        int* out = field.ptr<int>(y);
        int x = 0;
        if (w > 0)
            packAt(r0, r1, r2, out, x++, w);
#ifdef FINDSHAPE_AVX2
        if (avx2)
            x = packSpanAvx2(r0, r1, r2, out, x, w);
#endif
#if CV_SIMD128
        if (sse)
            x = packSpanSse(r0, r1, r2, out, x, w);
#endif
        for (; x < w; ++x)
            packAt(r0, r1, r2, out, x, w);
    }
}

}  // namespace

void packField(const cv::Mat& image, cv::Mat& field)
{
    field.create(image.size(), CV_32SC1);
    if (int(image.total()) >= kParallelArea) {
        cv::parallel_for_(cv::Range(0, image.rows),
                          [&](const cv::Range& rows) { packRows(image, field, rows.start, rows.end); });
    } else {
        packRows(image, field, 0, image.rows);
    }
}

void packGradients(const int16_t* gx, const int16_t* gy, int* out, size_t count)
{
    size_t i = 0;
#ifdef FINDSHAPE_AVX2
    if (simdpath::hasAvx2())
        i = packListAvx2(gx, gy, out, count);
#endif
#if CV_SIMD128
    if (simdpath::allows(simdpath::Path::Sse)) {
        for (; i + 4 <= count; i += 4) {
            const cv::v_int32x4 x(gx[i], gx[i + 1], gx[i + 2], gx[i + 3]);
            const cv::v_int32x4 y(gy[i], gy[i + 1], gy[i + 2], gy[i + 3]);
            cv::v_store(out + i, packGradientsSse(x, y));
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = packGradient(gx[i], gy[i]);
}

}  // namespace venskv::shape

void FindShape::Scene::Set(const cv::Mat& frame, int layers)
{
    const cv::Mat gray = venskv::toGray(frame);
    if (gray.empty()) {
        Clear();
        return;
    }
    layers = std::clamp(layers, 0, kMaxLayers);
    int count = 1;
    while (count <= layers && (std::min(gray.cols, gray.rows) >> count) >= venskv::shape::kMinSearchSide)
        ++count;
    _fields.resize(size_t(count));
    _images.resize(size_t(count - 1));
    venskv::shape::packField(gray, _fields[0]);
    for (int l = 1; l < count; ++l) {
        cv::pyrDown(l == 1 ? gray : _images[size_t(l - 2)], _images[size_t(l - 1)]);
        venskv::shape::packField(_images[size_t(l - 1)], _fields[size_t(l)]);
    }
}

void FindShape::Scene::Clear()
{
    _fields.clear();
    _images.clear();
}
