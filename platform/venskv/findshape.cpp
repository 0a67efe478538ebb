#include "findshape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "venskv_util.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define FINDSHAPE_AVX2 1
#endif

namespace {

constexpr float kMinAutoContrast = 40.0f;   // Sobel magnitude, above camera noise
constexpr float kAutoContrastShare = 0.4f;  // of the 99th percentile of the template's gradients
constexpr double kMinAngleStep = 0.05;
constexpr double kMaxAngleStep = 20.0;
constexpr int kMaxCandidates = 6;
constexpr double kCandidateFloor = 0.3;  // share of the minimum score a top-level candidate needs
constexpr double kCandidateLead = 0.15;  // score by which a candidate may trail the best and go on
constexpr int kMaxClimbs = 4;            // moves of a candidate's neighbourhood on one level
constexpr size_t kTopPoints = 96;        // edge points scored at every centre of the top level
constexpr int kMinSearchSide = 8;
constexpr int kParallelArea = 1 << 17;   // frames from this size on are prepared on all cores
constexpr int kUnit = 127;               // scale of a unit direction in a packed pixel
constexpr double kMinAgreement = 0.7;    // direction agreement an edge point needs in the fine fit
constexpr int kMinFitPoints = 8;
constexpr size_t kFitPoints = 120;       // edge points of the fine fit

// A scene pixel packs its gradient: direction x and y as signed bytes scaled
// to kUnit, Sobel magnitude in the upper 16 bits. One load gives all three.
inline int packed(int ux, int uy, int magnitude)
{
    return (ux & 0xFF) | ((uy & 0xFF) << 8) | (magnitude << 16);
}
// Two signed 16-bit values in one word, x low, for multiply-and-add.
inline int pair16(int x, int y)
{
    return int((unsigned(x) & 0xFFFFu) | (unsigned(y) << 16));
}
inline int packedX(int v)
{
    return int(int8_t(v & 0xFF));
}
inline int packedY(int v)
{
    return int(int8_t((v >> 8) & 0xFF));
}
inline int packedMagnitude(int v)
{
    return v >> 16;
}

inline int packGradient(int gx, int gy)
{
    const float m2 = float(std::max(gx * gx + gy * gy, 1));
    const float inv = 1.0f / std::sqrt(m2);
    return packed(cvRound(float(gx) * kUnit * inv), cvRound(float(gy) * kUnit * inv), cvRound(m2 * inv));
}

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

#ifdef FINDSHAPE_AVX2
// Sixteen pixels at a time on processors that have AVX2; returns where the
// row's remaining pixels start.
__attribute__((target("avx2,fma"))) int packSpanAvx2(const uchar* r0, const uchar* r1, const uchar* r2, int* out,
                                                     int x, int w)
{
    const __m256 unit = _mm256_set1_ps(float(kUnit));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 threeHalves = _mm256_set1_ps(1.5f);
    const __m256i low = _mm256_set1_epi32(0xFF);
#define FINDSHAPE_LOAD16(p) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
    for (; x + 16 < w; x += 16) {
        const __m256i a0 = FINDSHAPE_LOAD16(r0 + x - 1);
        const __m256i b0 = FINDSHAPE_LOAD16(r0 + x);
        const __m256i c0 = FINDSHAPE_LOAD16(r0 + x + 1);
        const __m256i a1 = FINDSHAPE_LOAD16(r1 + x - 1);
        const __m256i c1 = FINDSHAPE_LOAD16(r1 + x + 1);
        const __m256i a2 = FINDSHAPE_LOAD16(r2 + x - 1);
        const __m256i b2 = FINDSHAPE_LOAD16(r2 + x);
        const __m256i c2 = FINDSHAPE_LOAD16(r2 + x + 1);
        const __m256i d1 = _mm256_sub_epi16(c1, a1);
        const __m256i gx = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(c0, a0), _mm256_add_epi16(d1, d1)),
                                            _mm256_sub_epi16(c2, a2));
        const __m256i gy = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(a2, c2), _mm256_add_epi16(b2, b2)),
                                            _mm256_add_epi16(_mm256_add_epi16(a0, c0), _mm256_add_epi16(b0, b0)));
        for (int k = 0; k < 2; ++k) {
            const __m128i hx = k ? _mm256_extracti128_si256(gx, 1) : _mm256_castsi256_si128(gx);
            const __m128i hy = k ? _mm256_extracti128_si256(gy, 1) : _mm256_castsi256_si128(gy);
            const __m256 fx = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(hx));
            const __m256 fy = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(hy));
            const __m256 m2 = _mm256_max_ps(_mm256_fmadd_ps(fx, fx, _mm256_mul_ps(fy, fy)), one);
            __m256 inv = _mm256_rsqrt_ps(m2);
            inv = _mm256_mul_ps(inv, _mm256_fnmadd_ps(_mm256_mul_ps(_mm256_mul_ps(m2, half), inv), inv, threeHalves));
            const __m256 scale = _mm256_mul_ps(inv, unit);
            const __m256i ux = _mm256_and_si256(_mm256_cvtps_epi32(_mm256_mul_ps(fx, scale)), low);
            const __m256i uy = _mm256_and_si256(_mm256_cvtps_epi32(_mm256_mul_ps(fy, scale)), low);
            const __m256i mag = _mm256_cvtps_epi32(_mm256_mul_ps(m2, inv));
            const __m256i packedPixels =
                _mm256_or_si256(_mm256_or_si256(ux, _mm256_slli_epi32(uy, 8)), _mm256_slli_epi32(mag, 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * k), packedPixels);
        }
    }
#undef FINDSHAPE_LOAD16
    return x;
}

// One row of top-level centres, eight at a time: the sums over the points of
// each centre's pixel pairs times the point's direction pair.
__attribute__((target("avx2,fma"))) void topRowAvx2(const int* start, const int* offsets, const int* pairs, size_t n,
                                                    int count, int* row)
{
    for (int i = 0; i < count; i += 8) {
        __m256i sum = _mm256_setzero_si256();
        for (size_t k = 0; k < n; ++k) {
            const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + i + offsets[k]));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixels, _mm256_set1_epi32(pairs[k])));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), sum);
    }
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

// Sobel (3 x 3, mirrored border) and its packing for rows [begin, end).
void packRows(const cv::Mat& image, cv::Mat& field, int begin, int end)
{
    const int w = image.cols;
    const int h = image.rows;
    for (int y = begin; y < end; ++y) {
        const uchar* r0 = image.ptr<uchar>(reflect101(y - 1, h));
        const uchar* r1 = image.ptr<uchar>(y);
        const uchar* r2 = image.ptr<uchar>(reflect101(y + 1, h));
        int* out = field.ptr<int>(y);
        auto scalarAt = [&](int x) {
            const int a = reflect101(x - 1, w);
            const int c = reflect101(x + 1, w);
            const int gx = (r0[c] - r0[a]) + 2 * (r1[c] - r1[a]) + (r2[c] - r2[a]);
            const int gy = (r2[a] + 2 * r2[x] + r2[c]) - (r0[a] + 2 * r0[x] + r0[c]);
            out[x] = packGradient(gx, gy);
        };
        int x = 0;
        if (w > 0)
            scalarAt(x++);
#ifdef FINDSHAPE_AVX2
        if (hasAvx2())
            x = packSpanAvx2(r0, r1, r2, out, x, w);
#endif
#if CV_SIMD128
        const cv::v_float32x4 unit = cv::v_setall_f32(float(kUnit));
        const cv::v_float32x4 one = cv::v_setall_f32(1.0f);
        const cv::v_int32x4 low = cv::v_setall_s32(0xFF);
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
            for (int k = 0; k < 2; ++k) {
                const cv::v_float32x4 fx = cv::v_cvt_f32(gx32[k]);
                const cv::v_float32x4 fy = cv::v_cvt_f32(gy32[k]);
                const cv::v_float32x4 m2 = cv::v_max(cv::v_muladd(fx, fx, fy * fy), one);
                const cv::v_float32x4 inv = cv::v_invsqrt(m2);
                const cv::v_float32x4 scale = inv * unit;
                const cv::v_int32x4 ux = cv::v_round(fx * scale) & low;
                const cv::v_int32x4 uy = cv::v_round(fy * scale) & low;
                const cv::v_int32x4 mag = cv::v_round(m2 * inv);
                cv::v_store(out + x + 4 * k, ux | cv::v_shl<8>(uy) | cv::v_shl<16>(mag));
            }
        }
#endif
        for (; x < w; ++x)
            scalarAt(x);
    }
}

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

// One edge point of the template: offset from the template's centre, the
// direction it is scored with (angle doubled when polarity is ignored) and
// its plain unit normal.
struct EdgePoint {
    float x;
    float y;
    float dx;
    float dy;
    float nx;
    float ny;
    bool inner;  // clear of the crop's border, where the gradient is its own
};

struct Level {
    std::vector<EdgePoint> points;
    float radius = 0;
    double angleStep = 0;
    float fieldThreshold = 0;
    int minMagnitude = 0;  // packed magnitude a scene pixel needs to count
};

// Parabola vertex through three equally spaced samples, as an offset -0.5..0.5.
double vertex(double before, double at, double after)
{
    const double curve = before - 2 * at + after;
    if (curve >= 0)
        return 0.0;
    return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

inline float bilinear(const cv::Mat& m, double x, double y)
{
    if (x < 0 || y < 0 || x >= m.cols - 1 || y >= m.rows - 1)
        return 0.0f;
    const int ix = int(x);
    const int iy = int(y);
    const float fx = float(x - ix);
    const float fy = float(y - iy);
    const float* r0 = m.ptr<float>(iy) + ix;
    const float* r1 = m.ptr<float>(iy + 1) + ix;
    return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

bool extractLevel(const cv::Mat& image, const cv::Mat& shape, cv::Point2f centre, int contrast, bool doubled,
                  Level& level)
{
    cv::Mat dx16;
    cv::Mat dy16;
    cv::Sobel(image, dx16, CV_16S, 1, 0, 3);
    cv::Sobel(image, dy16, CV_16S, 0, 1, 3);
    cv::Mat dx;
    cv::Mat dy;
    dx16.convertTo(dx, CV_32F);
    dy16.convertTo(dy, CV_32F);
    cv::Mat magnitude;
    cv::magnitude(dx, dy, magnitude);

    float high = float(contrast);
    if (contrast <= 0) {
        std::vector<float> values;
        values.reserve(size_t(image.total()));
        for (int i = 0; i < image.rows; ++i) {
            const uchar* inShape = shape.ptr<uchar>(i);
            const float* m = magnitude.ptr<float>(i);
            for (int j = 0; j < image.cols; ++j) {
                if (inShape[j])
                    values.push_back(m[j]);
            }
        }
        if (values.empty())
            return false;
        const size_t k = values.size() * 99 / 100;
        std::nth_element(values.begin(), values.begin() + k, values.end());
        high = std::max(kMinAutoContrast, kAutoContrastShare * values[k]);
    }
    const float low = high / 2;
    cv::Mat edges;
    cv::Canny(dx16, dy16, edges, low, high, true);
    cv::bitwise_and(edges, shape, edges);

    std::vector<cv::Point> at;
    cv::findNonZero(edges, at);
    const size_t stride = std::max<size_t>(1, (at.size() + FindShape::kMaxPoints - 1) / FindShape::kMaxPoints);
    level.points.clear();
    level.radius = 0;
    for (size_t i = 0; i < at.size(); i += stride) {
        const cv::Point p = at[i];
        const float m = magnitude.at<float>(p);
        const float nx = dx.at<float>(p) / m;
        const float ny = dy.at<float>(p) / m;
        // The edge itself lies where the gradient peaks across it, up to half a
        // pixel from the pixel Canny kept; a point off the edge would pull the
        // fine search by as much.
        const double across = vertex(bilinear(magnitude, p.x - nx, p.y - ny), m,
                                     bilinear(magnitude, p.x + nx, p.y + ny));
        const float ex = float(p.x + across * nx) - centre.x;
        const float ey = float(p.y + across * ny) - centre.y;
        float ux = nx;
        float uy = ny;
        if (doubled) {
            ux = nx * nx - ny * ny;
            uy = 2 * nx * ny;
        }
        const bool inner = p.x >= 2 && p.y >= 2 && p.x < image.cols - 2 && p.y < image.rows - 2;
        const EdgePoint e{ex, ey, ux, uy, nx, ny, inner};
        level.radius = std::max(level.radius, std::hypot(e.x, e.y));
        level.points.push_back(e);
    }
    level.angleStep = std::clamp(std::atan(1.0 / std::max(1.0f, level.radius)) * 180.0 / CV_PI, kMinAngleStep,
                                 kMaxAngleStep);
    level.fieldThreshold = low / 2;
    level.minMagnitude = int(std::ceil(level.fieldThreshold));
    return int(level.points.size()) >= FindShape::kMinPoints;
}

// Angles from centre - span to centre + span by step, inside +/- range.
std::vector<double> anglesAround(double centre, double span, double step, double range)
{
    if (range <= 0)
        return {0.0};
    const int n = std::max(0, int(std::ceil(span / step - 1e-9)));
    std::vector<double> out;
    for (int i = -n; i <= n; ++i)
        out.push_back(std::clamp(centre + i * std::min(step, span), -range, range));
    return out;
}

// The points of a level turned by one angle: whole-pixel offsets, and the
// directions scaled to kUnit for the packed scene.
struct Turned {
    double angle = 0;
    std::vector<int> offset;  // into the scene level, from the centre pixel
    std::vector<int> x;
    std::vector<int> y;
    std::vector<int> tx;
    std::vector<int> ty;
    std::vector<int> pair;  // tx and ty as the two low bytes, as a scene pixel holds them
    cv::Rect box;           // of the offsets
};

void turn(const Level& level, double degrees, bool doubled, int step, Turned& out)
{
    const double r = degrees * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double dc = doubled ? std::cos(2 * r) : c;
    const double ds = doubled ? std::sin(2 * r) : s;
    const size_t n = level.points.size();
    out.angle = degrees;
    out.offset.resize(n);
    out.x.resize(n);
    out.y.resize(n);
    out.tx.resize(n);
    out.ty.resize(n);
    out.pair.resize(n);
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (size_t i = 0; i < n; ++i) {
        const EdgePoint& p = level.points[i];
        const int x = cvRound(c * p.x - s * p.y);
        const int y = cvRound(s * p.x + c * p.y);
        out.x[i] = x;
        out.y[i] = y;
        out.offset[i] = y * step + x;
        out.tx[i] = cvRound(kUnit * (dc * p.dx - ds * p.dy));
        out.ty[i] = cvRound(kUnit * (ds * p.dx + dc * p.dy));
        out.pair[i] = (out.tx[i] & 0xFF) | ((out.ty[i] & 0xFF) << 8);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    out.box = cv::Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

// Mean agreement of the scene's gradient directions with the turned points,
// centred on (cx, cy) of the level; weak pixels and points off the level
// count as disagreement.
double scoreAt(const cv::Mat& field, const Turned& t, int minMagnitude, bool doubled, int cx, int cy)
{
    const size_t n = t.offset.size();
    if (n == 0)
        return 0.0;
    const bool inside = cx + t.box.x >= 0 && cy + t.box.y >= 0 && cx + t.box.br().x <= field.cols
                        && cy + t.box.br().y <= field.rows;
    const int* base = field.ptr<int>(0) + ptrdiff_t(cy) * (field.step1()) + cx;
    if (!doubled) {
        long long sum = 0;
        if (inside) {
            for (size_t i = 0; i < n; ++i) {
                const int v = base[t.offset[i]];
                const int d = packedX(v) * t.tx[i] + packedY(v) * t.ty[i];
                sum += packedMagnitude(v) >= minMagnitude ? d : 0;
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                const int x = cx + t.x[i];
                const int y = cy + t.y[i];
                if (unsigned(x) >= unsigned(field.cols) || unsigned(y) >= unsigned(field.rows))
                    continue;
                const int v = base[t.offset[i]];
                const int d = packedX(v) * t.tx[i] + packedY(v) * t.ty[i];
                sum += packedMagnitude(v) >= minMagnitude ? d : 0;
            }
        }
        return double(sum) / (double(kUnit) * kUnit * double(n));
    }
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int x = cx + t.x[i];
        const int y = cy + t.y[i];
        if (unsigned(x) >= unsigned(field.cols) || unsigned(y) >= unsigned(field.rows))
            continue;
        const int v = base[t.offset[i]];
        if (packedMagnitude(v) < minMagnitude)
            continue;
        const double ux = packedX(v);
        const double uy = packedY(v);
        sum += (ux * ux - uy * uy) * t.tx[i] + 2 * ux * uy * t.ty[i];
    }
    return sum / (double(kUnit) * kUnit * kUnit * double(n));
}

struct Candidate {
    cv::Point pos;  // centre in the current level's pixels
    double angle = 0;
    double score = -1;
};

// Scores of the 3 x 3 centres around (cx, cy), row by row. Inside the level
// the three rows of one point are read four pixels at a time; each pixel's
// two direction bytes are multiplied with the point's and its magnitude
// compared, so one load scores three centres.
void scoreBlock(const cv::Mat& field, const Turned& t, int minMagnitude, bool doubled, int cx, int cy, double out[9])
{
    const size_t n = t.offset.size();
#if CV_SIMD128
    const bool inside = cx - 1 + t.box.x >= 0 && cy - 1 + t.box.y >= 0 && cx + 2 + t.box.br().x <= field.cols
                        && cy + 1 + t.box.br().y <= field.rows;
    if (inside && !doubled && n > 0) {
        const ptrdiff_t step = ptrdiff_t(field.step1());
        const int* base = field.ptr<int>(cy - 1) + (cx - 1);
        const cv::v_int32x4 weak = cv::v_setall_s32(minMagnitude - 1);
        cv::v_int32x4 s0 = cv::v_setzero_s32();
        cv::v_int32x4 s1 = cv::v_setzero_s32();
        cv::v_int32x4 s2 = cv::v_setzero_s32();
        for (size_t i = 0; i < n; ++i) {
            const int* p = base + t.offset[i];
            const cv::v_int8x16 point = cv::v_reinterpret_as_s8(cv::v_setall_s32(t.pair[i]));
            const cv::v_int32x4 r0 = cv::v_load(p);
            const cv::v_int32x4 r1 = cv::v_load(p + step);
            const cv::v_int32x4 r2 = cv::v_load(p + 2 * step);
            s0 += cv::v_dotprod_expand(cv::v_reinterpret_as_s8(r0), point) & (cv::v_shr<16>(r0) > weak);
            s1 += cv::v_dotprod_expand(cv::v_reinterpret_as_s8(r1), point) & (cv::v_shr<16>(r1) > weak);
            s2 += cv::v_dotprod_expand(cv::v_reinterpret_as_s8(r2), point) & (cv::v_shr<16>(r2) > weak);
        }
        int sums[12];
        cv::v_store(sums, s0);
        cv::v_store(sums + 4, s1);
        cv::v_store(sums + 8, s2);
        const double scale = 1.0 / (double(kUnit) * kUnit * double(n));
        for (int k = 0; k < 9; ++k)
            out[k] = sums[(k / 3) * 4 + k % 3] * scale;
        return;
    }
#endif
    for (int k = 0; k < 9; ++k) {
        const int x = cx + k % 3 - 1;
        const int y = cy + k / 3 - 1;
        out[k] = unsigned(x) < unsigned(field.cols) && unsigned(y) < unsigned(field.rows)
                     ? scoreAt(field, t, minMagnitude, doubled, x, y)
                     : -2.0;
    }
}

// Best pose in the 3 x 3 pixels and the angles around a candidate, moved
// along while the best lies on the neighbourhood's side.
void climb(const Level& level, const cv::Mat& field, double range, bool doubled, Candidate& c)
{
    struct Block {
        cv::Point centre;
        double angle;
        double scores[9];
    };
    thread_local std::vector<Turned> cache;
    thread_local std::vector<Block> seen;
    size_t used = 0;
    seen.clear();
    const int step = int(field.step1());
    auto turned = [&](double a) -> const Turned& {
        for (size_t i = 0; i < used; ++i) {
            if (cache[i].angle == a)
                return cache[i];
        }
        if (used == cache.size())
            cache.emplace_back();
        turn(level, a, doubled, step, cache[used]);
        return cache[used++];
    };
    auto block = [&](cv::Point centre, double a) -> const double* {
        for (const Block& b : seen) {
            if (b.centre == centre && b.angle == a)
                return b.scores;
        }
        seen.push_back(Block{centre, a, {}});
        scoreBlock(field, turned(a), level.minMagnitude, doubled, centre.x, centre.y, seen.back().scores);
        return seen.back().scores;
    };
    Candidate best{c.pos, c.angle, -2};
    cv::Point centre = c.pos;
    double around = c.angle;
    for (int move = 0; move < kMaxClimbs; ++move) {
        // The first neighbourhood spans the coarser level's angle step.
        const int reach = move == 0 ? 2 : 1;
        double angles[5] = {around, around, around, around, around};
        int count = 1;
        if (range > 0) {
            for (int k = 1; k <= reach; ++k) {
                for (double a : {around - k * level.angleStep, around + k * level.angleStep}) {
                    a = std::clamp(a, -range, range);
                    if (std::find(angles, angles + count, a) == angles + count)
                        angles[count++] = a;
                }
            }
        }
        Candidate next = best;
        for (int k = 0; k < count; ++k) {
            const double* scores = block(centre, angles[k]);
            for (int i = 0; i < 9; ++i) {
                if (scores[i] > next.score)
                    next = Candidate{cv::Point(centre.x + i % 3 - 1, centre.y + i / 3 - 1), angles[k], scores[i]};
            }
        }
        const bool moved = next.pos != centre || next.angle != around;
        best = next;
        centre = best.pos;
        around = best.angle;
        if (!moved)
            break;
    }
    c = best;
}

}  // namespace

struct FindShape::Model {
    std::vector<Level> levels;  // 0 = full resolution
    cv::Point centre;           // frame position of the template's centre
    cv::Size size;              // template size
    double minScore = kDefaultMinScore;
    double angleRange = 0;
    bool doubled = false;
    int accuracy = 0;
};

struct FindShape::Pose {
    cv::Point2d pos;  // template centre in scene pixels
    double angle = 0;
    double score = -1;
};

namespace {

// Dense search of the top level: every centre of the range and every angle,
// as sums over the turned points of the thresholded direction planes, eight
// centres of a row at a time.
std::vector<Candidate> topCandidates(const Level& full, const cv::Mat& field, cv::Rect centres, double range,
                                     bool doubled, double floor)
{
    // Every centre is scored: a share of the points, spread along the edges,
    // is enough to find the candidates the levels below then judge with all.
    Level sparse;
    const Level* used = &full;
    if (full.points.size() > kTopPoints) {
        sparse = full;
        sparse.points.clear();
        const size_t stride = (full.points.size() + kTopPoints - 1) / kTopPoints;
        for (size_t i = 0; i < full.points.size(); i += stride)
            sparse.points.push_back(full.points[i]);
        used = &sparse;
    }
    const Level& level = *used;
    const int reach = int(std::ceil(level.radius)) + 2;
    const int nx = centres.width;
    const int ny = centres.height;
    const int nxPadded = (nx + 7) / 8 * 8;
    const int ww = nxPadded + 2 * reach;
    const int wh = ny + 2 * reach;
    const int x0 = centres.x - reach;
    const int y0 = centres.y - reach;
    // Each pixel of the window as a pair of 16-bit direction values, zero
    // where the gradient is weak, for multiply-and-add over both at once.
    std::vector<int> window(size_t(ww) * wh, 0);
    for (int j = 0; j < wh; ++j) {
        const int y = y0 + j;
        if (unsigned(y) >= unsigned(field.rows))
            continue;
        const int* row = field.ptr<int>(y);
        const int from = std::max(0, -x0);
        const int to = std::min(ww, field.cols - x0);
        int* out = window.data() + size_t(j) * ww;
        int i = from;
#if CV_SIMD128
        if (!doubled) {
            const cv::v_int32x4 weak = cv::v_setall_s32(level.minMagnitude - 1);
            const cv::v_int32x4 lowHalf = cv::v_setall_s32(0xFFFF);
            for (; i + 4 <= to; i += 4) {
                const cv::v_int32x4 v = cv::v_load(row + x0 + i);
                const cv::v_int32x4 ux = cv::v_shr<24>(cv::v_shl<24>(v));
                const cv::v_int32x4 uy = cv::v_shr<24>(cv::v_shl<16>(v));
                const cv::v_int32x4 pairs = (ux & lowHalf) | cv::v_shl<16>(uy);
                cv::v_store(out + i, pairs & (cv::v_shr<16>(v) > weak));
            }
        }
#endif
        for (; i < to; ++i) {
            const int v = row[x0 + i];
            if (packedMagnitude(v) < level.minMagnitude)
                continue;
            int ux = packedX(v);
            int uy = packedY(v);
            if (doubled) {
                const int c2 = (ux * ux - uy * uy) / kUnit;
                uy = 2 * ux * uy / kUnit;
                ux = c2;
            }
            out[i] = pair16(ux, uy);
        }
    }

    // Angles from the smallest turn out, so that among equal scores the least
    // turn wins; a score map per angle.
    std::vector<double> angles = anglesAround(0.0, range, level.angleStep, range);
    std::stable_sort(angles.begin(), angles.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    const size_t plane = size_t(nx) * ny;
    std::vector<float> scores(plane * angles.size(), -2.0f);
    const float norm = level.points.empty() ? 0.0f : 1.0f / (float(kUnit) * kUnit * float(level.points.size()));
    std::vector<int> row(static_cast<size_t>(nxPadded), 0);
    Turned t;
    for (size_t ai = 0; ai < angles.size(); ++ai) {
        turn(level, angles[ai], doubled, ww, t);
        float* slice = scores.data() + ai * plane;
        const size_t n = t.offset.size();
        std::vector<int> pairs(n);
        for (size_t k = 0; k < n; ++k)
            pairs[k] = pair16(t.tx[k], t.ty[k]);
        for (int j = 0; j < ny; ++j) {
            const int* start = window.data() + size_t(j + reach) * ww + reach;
            int i = 0;
#ifdef FINDSHAPE_AVX2
            if (hasAvx2()) {
                topRowAvx2(start, t.offset.data(), pairs.data(), n, nxPadded, row.data());
                i = nxPadded;
            }
#endif
            for (; i < nxPadded; i += 8) {
#if CV_SIMD128
                cv::v_int32x4 s0 = cv::v_setzero_s32();
                cv::v_int32x4 s1 = cv::v_setzero_s32();
                for (size_t k = 0; k < n; ++k) {
                    const cv::v_int16x8 point = cv::v_reinterpret_as_s16(cv::v_setall_s32(pairs[k]));
                    const int* q = start + i + t.offset[k];
                    s0 = cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_load(q)), point, s0);
                    s1 = cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_load(q + 4)), point, s1);
                }
                cv::v_store(row.data() + i, s0);
                cv::v_store(row.data() + i + 4, s1);
#else
                for (int e = 0; e < 8; ++e) {
                    int sum = 0;
                    for (size_t k = 0; k < n; ++k) {
                        const int v = start[i + e + t.offset[k]];
                        sum += int(int16_t(v & 0xFFFF)) * t.tx[k] + (v >> 16) * t.ty[k];
                    }
                    row[size_t(i + e)] = sum;
                }
#endif
            }
            for (int i = 0; i < nx; ++i)
                slice[size_t(j) * nx + i] = float(row[size_t(i)]) * norm;
        }
    }

    // The best angle of each centre, then its local maxima above the floor,
    // strongest first, kept apart.
    std::vector<float> best(scores.begin(), scores.begin() + ptrdiff_t(plane));
    std::vector<float> bestAngle(plane, float(angles.empty() ? 0.0 : angles[0]));
    for (size_t ai = 1; ai < angles.size(); ++ai) {
        const float* slice = scores.data() + ai * plane;
        for (size_t k = 0; k < plane; ++k) {
            if (slice[k] > best[k]) {
                best[k] = slice[k];
                bestAngle[k] = float(angles[ai]);
            }
        }
    }
    struct Peak {
        int i;
        int j;
        float score;
    };
    std::vector<Peak> peaks;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const float s = best[size_t(j) * nx + i];
            if (s < floor)
                continue;
            bool peak = true;
            for (int v = std::max(0, j - 1); peak && v <= std::min(ny - 1, j + 1); ++v) {
                for (int u = std::max(0, i - 1); u <= std::min(nx - 1, i + 1); ++u) {
                    if (best[size_t(v) * nx + u] > s) {
                        peak = false;
                        break;
                    }
                }
            }
            if (peak)
                peaks.push_back(Peak{i, j, s});
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.score > b.score; });
    const double apart = std::max(2.0, level.radius / 2.0);
    std::vector<Candidate> candidates;
    for (const Peak& p : peaks) {
        const cv::Point at(centres.x + p.i, centres.y + p.j);
        const bool near = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return std::hypot(double(c.pos.x - at.x), double(c.pos.y - at.y)) < apart;
        });
        if (near)
            continue;
        candidates.push_back(Candidate{at, double(bestAngle[size_t(p.j) * nx + p.i]), double(p.score)});
        if (int(candidates.size()) == kMaxCandidates)
            break;
    }
    return candidates;
}

// Candidates well behind the best one, or under the floor, go no further,
// and of candidates that reached the same pose one is enough.
void prune(std::vector<Candidate>& candidates, double floor)
{
    double best = -1;
    for (const Candidate& c : candidates)
        best = std::max(best, c.score);
    std::vector<Candidate> kept;
    for (const Candidate& c : candidates) {
        if (c.score < best - kCandidateLead || c.score < floor)
            continue;
        if (std::none_of(kept.begin(), kept.end(), [&](const Candidate& k) { return k.pos == c.pos && k.angle == c.angle; }))
            kept.push_back(c);
    }
    candidates = std::move(kept);
}

inline bool magnitudeAt(const cv::Mat& field, double x, double y, double& out)
{
    if (x < 0 || y < 0 || x >= field.cols - 1 || y >= field.rows - 1)
        return false;
    const int ix = int(x);
    const int iy = int(y);
    const double fx = x - ix;
    const double fy = y - iy;
    const int* r0 = field.ptr<int>(iy) + ix;
    const int* r1 = field.ptr<int>(iy + 1) + ix;
    out = (1 - fy) * ((1 - fx) * packedMagnitude(r0[0]) + fx * packedMagnitude(r0[1]))
          + fy * ((1 - fx) * packedMagnitude(r1[0]) + fx * packedMagnitude(r1[1]));
    return true;
}

// Sub-pixel pose at full resolution: every edge point that agrees with the
// scene finds the gradient peak across itself, and the position and angle
// that best carry the points onto those peaks are solved by least squares,
// a few times over. A turn smaller than its own uncertainty (or too small to
// move any point by a 32nd of a pixel) is no turn: the position is then
// solved without one.
constexpr double kMaxNoTurn = 0.25;  // degrees at most taken for no turn

struct FitStep {
    cv::Vec3d delta;      // x, y, radians
    double angleSd = 0;   // standard deviation of the turn, radians
    bool ok = false;
};

FitStep fitStep(double cx, double cy, double angle, bool withTurn, const Level& base, const cv::Mat& field,
                bool doubled)
{
    FitStep step;
    const double r = angle * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    double a[3][3] = {};
    double b[3] = {};
    double squares = 0;
    int used = 0;
    // Half the points settle the fit as well as all of them.
    const size_t stride = base.points.size() > kFitPoints ? 2 : 1;
    for (size_t i = 0; i < base.points.size(); i += stride) {
        const EdgePoint& p = base.points[i];
        if (!p.inner)
            continue;
        const double qx = c * p.x - s * p.y;
        const double qy = s * p.x + c * p.y;
        const double px = cx + qx;
        const double py = cy + qy;
        const double nx = c * p.nx - s * p.ny;
        const double ny = s * p.nx + c * p.ny;
        const int ix = cvRound(px);
        const int iy = cvRound(py);
        if (unsigned(ix) >= unsigned(field.cols) || unsigned(iy) >= unsigned(field.rows))
            continue;
        const int v = field.at<int>(iy, ix);
        if (packedMagnitude(v) < base.minMagnitude)
            continue;
        double agree = (packedX(v) * nx + packedY(v) * ny) / kUnit;
        if (doubled)
            agree = std::abs(agree);
        if (agree < kMinAgreement)
            continue;
        // The peak across the edge, found from the nearest pixel as the
        // template's points were, so that an unmoved edge gives d = 0.
        double before = 0;
        double after = 0;
        if (!magnitudeAt(field, ix - nx, iy - ny, before) || !magnitudeAt(field, ix + nx, iy + ny, after))
            continue;
        const double d = nx * (ix - px) + ny * (iy - py) + vertex(before, packedMagnitude(v), after);
        if (std::abs(d) > 1.0)
            continue;
        const double w = (1 - d * d) * (1 - d * d);
        // Moving the centre by (ex, ey) and turning by t radians moves the
        // point along its normal by nx ex + ny ey + (n x q) t.
        const double j[3] = {nx, ny, withTurn ? nx * -qy + ny * qx : 0.0};
        for (int u = 0; u < 3; ++u) {
            b[u] += w * j[u] * d;
            for (int k = 0; k < 3; ++k)
                a[u][k] += w * j[u] * j[k];
        }
        squares += w * d * d;
        ++used;
    }
    if (used < kMinFitPoints)
        return step;
    cv::Matx33d m(a[0][0], a[0][1], a[0][2], a[1][0], a[1][1], a[1][2], a[2][0], a[2][1], a[2][2]);
    if (!withTurn)
        m(2, 2) = 1.0;
    if (!cv::solve(m, cv::Vec3d(b[0], b[1], b[2]), step.delta, cv::DECOMP_CHOLESKY))
        return step;
    if (withTurn) {
        const cv::Matx33d inverse = m.inv(cv::DECOMP_CHOLESKY);
        step.angleSd = std::sqrt(std::max(0.0, squares / std::max(1, used - 3) * inverse(2, 2)));
    }
    step.ok = true;
    return step;
}

void fit(cv::Point2d& pos, double& angleOut, const Level& base, const cv::Mat& field, double range, bool doubled, int rounds)
{
    const cv::Point2d start = pos;
    const double startAngle = angleOut;
    double cx = pos.x;
    double cy = pos.y;
    double angle = angleOut;
    bool withTurn = range > 0;
    double angleSd = 0;
    for (int round = 0; round < rounds; ++round) {
        const FitStep step = fitStep(cx, cy, angle, withTurn, base, field, doubled);
        if (!step.ok)
            return;
        cx += step.delta[0];
        cy += step.delta[1];
        angle += withTurn ? step.delta[2] * 180.0 / CV_PI : 0.0;
        angleSd = step.angleSd;
        if (std::abs(step.delta[0]) < 0.01 && std::abs(step.delta[1]) < 0.01 && std::abs(step.delta[2]) < 1e-4)
            break;
    }
    if (withTurn && std::abs(angle) <= kMaxNoTurn) {
        const double radians = std::abs(angle) * CV_PI / 180.0;
        if (radians <= 2 * angleSd || radians * base.radius <= 1.0 / 32) {
            angle = 0;
            withTurn = false;
            const FitStep step = fitStep(cx, cy, 0.0, false, base, field, doubled);
            if (step.ok) {
                cx += step.delta[0];
                cy += step.delta[1];
            }
        }
    }
    // A pose that wandered off is not trusted over the whole-pixel one.
    if (std::abs(cx - start.x) > 2.0 || std::abs(cy - start.y) > 2.0
        || std::abs(angle - startAngle) > 2.5 * base.angleStep)
        return;
    pos = cv::Point2d(cx, cy);
    angleOut = std::clamp(angle, -range, range);
}

}  // namespace

void FindShape::Scene::Set(const cv::Mat& frame, int layers)
{
    const cv::Mat gray = venskv::toGray(frame);
    if (gray.empty()) {
        Clear();
        return;
    }
    layers = std::clamp(layers, 0, kMaxLayers);
    int count = 1;
    while (count <= layers && (std::min(gray.cols, gray.rows) >> count) >= kMinSearchSide)
        ++count;
    _fields.resize(size_t(count));
    _images.resize(size_t(count - 1));
    packField(gray, _fields[0]);
    for (int l = 1; l < count; ++l) {
        cv::pyrDown(l == 1 ? gray : _images[size_t(l - 2)], _images[size_t(l - 1)]);
        packField(_images[size_t(l - 1)], _fields[size_t(l)]);
    }
}

void FindShape::Scene::Clear()
{
    _fields.clear();
    _images.clear();
}

FindShape::FindShape() = default;
FindShape::~FindShape() = default;

bool FindShape::CreateShape(const cv::Mat& templ, double minScore, int contrast, int angleRange, int centreX,
                            int centreY, bool ignorePolarity, int maskValue, cv::Mat mask, int accuracy,
                            int zoomLayers)
{
    Clear();
    const cv::Mat gray = venskv::toGray(templ);
    if (gray.empty())
        return false;
    cv::Mat shape;
    if (mask.empty()) {
        shape = cv::Mat(gray.size(), CV_8UC1, cv::Scalar(255));
    } else {
        if (mask.size() != gray.size() || mask.type() != CV_8UC1)
            return false;
        cv::compare(mask, maskValue, shape, cv::CMP_EQ);
    }

    auto model = std::make_unique<Model>();
    model->centre = cv::Point(centreX, centreY);
    model->size = gray.size();
    model->minScore = minScore > 0 ? std::min(minScore, 1.0) : kDefaultMinScore;
    model->angleRange = std::clamp(angleRange, 0, 180);
    model->doubled = ignorePolarity;
    model->accuracy = std::clamp(accuracy, 0, kMaxAccuracy);
    const int layers = std::clamp(zoomLayers, 0, kMaxLayers);

    cv::Mat image = gray;
    cv::Point2f centre(float(gray.cols / 2), float(gray.rows / 2));
    for (int l = 0; l <= layers; ++l) {
        if (l > 0) {
            if (std::min(image.cols, image.rows) / 2 < kMinTopSide)
                break;
            cv::Mat down;
            cv::pyrDown(image, down);
            cv::resize(shape, shape, down.size(), 0, 0, cv::INTER_NEAREST);
            image = down;
            centre *= 0.5f;
        }
        Level level;
        if (!extractLevel(image, shape, centre, contrast, ignorePolarity, level))
            break;
        model->levels.push_back(std::move(level));
    }
    if (model->levels.empty())
        return false;
    _model = std::move(model);
    return true;
}

bool FindShape::IsValid() const
{
    return _model != nullptr;
}

int FindShape::Layers() const
{
    return _model ? int(_model->levels.size()) - 1 : -1;
}

void FindShape::SetSearchOrigin(int left, int top)
{
    _origin = cv::Point(left, top);
}

bool FindShape::Find(cv::Mat& image, int minScorePercent, int* x, int* y, double* score, double* angle)
{
    const cv::Mat gray = venskv::toGray(image);
    if (!IsValid() || gray.empty() || std::min(gray.cols, gray.rows) < kMinSearchSide)
        return false;
    const double minScore = minScorePercent > 0 ? std::min(minScorePercent, 100) / 100.0 : _model->minScore;
    Scene scene;
    scene.Set(gray, Layers());
    Pose found;
    if (!search(scene, cv::Rect(0, 0, gray.cols, gray.rows), minScore, found))
        return false;
    report(found, _origin, _origin, x, y, score, angle);
    return true;
}

bool FindShape::Find(const Scene& scene, const cv::Rect& area, int minScorePercent, int* x, int* y, double* score,
                     double* angle) const
{
    const cv::Rect inside = area & cv::Rect(cv::Point(0, 0), scene.size());
    if (!IsValid() || scene.empty() || inside != area || std::min(area.width, area.height) < kMinSearchSide)
        return false;
    const double minScore = minScorePercent > 0 ? std::min(minScorePercent, 100) / 100.0 : _model->minScore;
    Pose found;
    if (!search(scene, area, minScore, found))
        return false;
    report(found, cv::Point(0, 0), area.tl(), x, y, score, angle);
    return true;
}

bool FindShape::search(const Scene& scene, const cv::Rect& area, double minScore, Pose& found) const
{
    const Model& m = *_model;
    int top = std::min(int(m.levels.size()), int(scene._fields.size())) - 1;
    while (top > 0 && (std::min(area.width, area.height) >> top) < kMinSearchSide)
        --top;

    // Centres that keep the template inside the area; an area smaller than
    // the template is searched around its middle.
    const int unit = 1 << top;
    auto centreRange = [&](int start, int length, int size, int centre, int& lo, int& hi) {
        lo = start + centre;
        hi = start + length - (size - centre);
        if (lo > hi)
            lo = hi = start + length / 2;
        lo = int(std::floor(double(lo) / unit));
        hi = int(std::ceil(double(hi) / unit));
    };
    int x0, x1, y0, y1;
    centreRange(area.x, area.width, m.size.width, m.size.width / 2, x0, x1);
    centreRange(area.y, area.height, m.size.height, m.size.height / 2, y0, y1);
    const cv::Mat& topField = scene._fields[size_t(top)];
    const cv::Rect centres =
        cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1) & cv::Rect(0, 0, topField.cols, topField.rows);
    if (centres.empty())
        return false;
    const double floor = kCandidateFloor * minScore;
    const std::vector<Candidate> top0 =
        topCandidates(m.levels[size_t(top)], topField, centres, m.angleRange, m.doubled, floor);

    // Down the pyramid: each candidate climbs to the best pose around it.
    auto descend = [&](std::vector<Candidate> candidates) {
        prune(candidates, floor);
        for (int l = top - 1; l >= 0 && !candidates.empty(); --l) {
            for (Candidate& c : candidates) {
                c.pos *= 2;
                climb(m.levels[size_t(l)], scene._fields[size_t(l)], m.angleRange, m.doubled, c);
            }
            prune(candidates, floor);
        }
        if (top == 0) {
            for (Candidate& c : candidates)
                climb(m.levels[0], scene._fields[0], m.angleRange, m.doubled, c);
        }
        Candidate best;
        for (const Candidate& c : candidates) {
            if (c.score > best.score)
                best = c;
        }
        return best;
    };
    Candidate best = descend(top0);
    if (best.score < minScore && m.angleRange > 0) {
        // The top level tells turns apart poorly: the same places at the
        // other coarse angles get a second chance.
        std::vector<Candidate> others;
        const double step = m.levels[size_t(top)].angleStep;
        for (const Candidate& c : top0) {
            for (double a : anglesAround(0.0, m.angleRange, step, m.angleRange)) {
                if (a != c.angle)
                    others.push_back(Candidate{c.pos, a, c.score});
            }
        }
        const Candidate second = descend(others);
        if (second.score > best.score)
            best = second;
    }
    if (best.score < minScore)
        return false;
    found.pos = cv::Point2d(best.pos);
    found.angle = best.angle;
    found.score = best.score;
    if (m.accuracy > 0)
        fit(found.pos, found.angle, m.levels[0], scene._fields[0], m.angleRange, m.doubled, 2 + m.accuracy / 3);
    return true;
}

void FindShape::report(const Pose& found, cv::Point sceneOrigin, cv::Point searchCorner, int* x, int* y,
                       double* score, double* angle) const
{
    const Model& m = *_model;
    // The shift that, after turning about the template's centre, carries the
    // found centre back onto it: d = -R(angle) (found - centre).
    const double r = found.angle * CV_PI / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double ex = sceneOrigin.x + found.pos.x - m.centre.x;
    const double ey = sceneOrigin.y + found.pos.y - m.centre.y;
    const double shiftX = -(c * ex + s * ey);
    const double shiftY = -(-s * ex + c * ey);
    if (x)
        *x = searchCorner.x + cvRound(shiftX);
    if (y)
        *y = searchCorner.y + cvRound(shiftY);
    if (angle)
        *angle = found.angle;
    if (score)
        *score = found.score;
}

void FindShape::Clear()
{
    _model.reset();
}
