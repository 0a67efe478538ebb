// Coarse search: every centre and coarse angle on the top pyramid level, then
// a climb through the neighbouring poses on each finer level.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "findshape.h"
#include "findshape_p.h"
#include "simdpath.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define FINDSHAPE_AVX2 1
#endif

namespace venskv::shape {

namespace {

constexpr int kMaxCandidates = 6;
constexpr double kCandidateLead = 0.15;  // score by which a candidate may trail the best and go on
constexpr int kMaxClimbs = 4;            // moves of a candidate's neighbourhood on one level
constexpr size_t kTopPoints = 96;        // edge points scored at every centre of the top level

// Two signed 16-bit values in one word, x low, for multiply-and-add.
inline int pair16(int x, int y)
{
    return int((unsigned(x) & 0xFFFFu) | (unsigned(y) << 16));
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

// ---- scores of one pose and of a 3 x 3 block of centres, on each form ----

// The score of an agreement sum over n points, the same on every form.
inline double scoreOf(long long sum, size_t n)
{
    return double(sum) / (double(kUnit) * kUnit * double(n));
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
        return scoreOf(sum, n);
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

// Plain: each of the 3 x 3 centres around (cx, cy) on its own; -2 off the level.
void scoreBlockPlain(const cv::Mat& field, const Turned& t, int minMagnitude, bool doubled, int cx, int cy,
                     double out[9])
{
    for (int k = 0; k < 9; ++k) {
        const int x = cx + k % 3 - 1;
        const int y = cy + k / 3 - 1;
        out[k] = unsigned(x) < unsigned(field.cols) && unsigned(y) < unsigned(field.rows)
                     ? scoreAt(field, t, minMagnitude, doubled, x, y)
                     : -2.0;
    }
}

#if CV_SIMD128
// The three rows of one point are read four pixels at a time; each pixel's
// two direction bytes are multiplied with the point's and its magnitude
// compared, so one load scores three centres. Only for a block whose points
// all lie inside the level, polarity kept.
void scoreBlockSse(const cv::Mat& field, const Turned& t, int minMagnitude, int cx, int cy, double out[9])
{
    const size_t n = t.offset.size();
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
    for (int k = 0; k < 9; ++k)
        out[k] = scoreOf(sums[(k / 3) * 4 + k % 3], n);
}
#endif

// Scores of the 3 x 3 centres around (cx, cy), row by row.
void scoreBlock(const cv::Mat& field, const Turned& t, int minMagnitude, bool doubled, int cx, int cy, double out[9])
{
#if CV_SIMD128
    const bool inside = cx - 1 + t.box.x >= 0 && cy - 1 + t.box.y >= 0 && cx + 2 + t.box.br().x <= field.cols
                        && cy + 1 + t.box.br().y <= field.rows;
    if (inside && !doubled && !t.offset.empty() && simdpath::allows(simdpath::Path::Sse)) {
        scoreBlockSse(field, t, minMagnitude, cx, cy, out);
        return;
    }
#endif
    scoreBlockPlain(field, t, minMagnitude, doubled, cx, cy, out);
}

// ---- the top level's sums, on each form ----

// Pixels [from, count) of a row of the window of direction pairs (zero where
// the gradient is weak).
void windowRowPlain(const int* in, int* out, int from, int count, int minMagnitude, bool doubled)
{
    for (int i = from; i < count; ++i) {
        const int v = in[i];
        if (packedMagnitude(v) < minMagnitude)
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

#if CV_SIMD128
// Four pixels at a time, polarity kept; returns how many were done.
int windowRowSse(const int* in, int* out, int count, int minMagnitude)
{
    const cv::v_int32x4 weak = cv::v_setall_s32(minMagnitude - 1);
    const cv::v_int32x4 lowHalf = cv::v_setall_s32(0xFFFF);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const cv::v_int32x4 v = cv::v_load(in + i);
        const cv::v_int32x4 ux = cv::v_shr<24>(cv::v_shl<24>(v));
        const cv::v_int32x4 uy = cv::v_shr<24>(cv::v_shl<16>(v));
        const cv::v_int32x4 pairs = (ux & lowHalf) | cv::v_shl<16>(uy);
        cv::v_store(out + i, pairs & (cv::v_shr<16>(v) > weak));
    }
    return i;
}
#endif

// One row of top-level centres: for each of `count` centres (a multiple of
// 8) the sum over the points of the window's pairs times the point's
// direction pair.
void topRowPlain(const int* start, const int* offsets, const int* pairs, size_t n, int count, int* row)
{
    for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (size_t k = 0; k < n; ++k) {
            const int v = start[i + offsets[k]];
            sum += int(int16_t(v & 0xFFFF)) * int(int16_t(pairs[k] & 0xFFFF)) + (v >> 16) * (pairs[k] >> 16);
        }
        row[i] = sum;
    }
}

#if CV_SIMD128
void topRowSse(const int* start, const int* offsets, const int* pairs, size_t n, int count, int* row)
{
    for (int i = 0; i < count; i += 8) {
        cv::v_int32x4 s0 = cv::v_setzero_s32();
        cv::v_int32x4 s1 = cv::v_setzero_s32();
        for (size_t k = 0; k < n; ++k) {
            const cv::v_int16x8 point = cv::v_reinterpret_as_s16(cv::v_setall_s32(pairs[k]));
            const int* q = start + i + offsets[k];
            s0 = cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_load(q)), point, s0);
            s1 = cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_load(q + 4)), point, s1);
        }
        cv::v_store(row + i, s0);
        cv::v_store(row + i + 4, s1);
    }
}
#endif

#ifdef FINDSHAPE_AVX2
__attribute__((target("avx2"))) void topRowAvx2(const int* start, const int* offsets, const int* pairs, size_t n,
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
#endif

}  // namespace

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
#ifdef FINDSHAPE_AVX2
    const bool avx2 = simdpath::hasAvx2();
#endif
#if CV_SIMD128
    const bool sse = simdpath::allows(simdpath::Path::Sse);
#endif
    // Each pixel of the window as a pair of 16-bit direction values, zero
    // where the gradient is weak, for multiply-and-add over both at once.
    std::vector<int> window(size_t(ww) * wh, 0);
    for (int j = 0; j < wh; ++j) {
        const int y = y0 + j;
        if (unsigned(y) >= unsigned(field.rows))
            continue;
        // Window column i reads field column x0 + i.
        const int from = std::max(0, -x0);
        const int to = std::min(ww, field.cols - x0);
        if (from >= to)
            continue;
        const int* in = field.ptr<int>(y) + (x0 + from);
        int* out = window.data() + size_t(j) * ww + from;
        int done = 0;
#if CV_SIMD128
        if (sse && !doubled)
            done = windowRowSse(in, out, to - from, level.minMagnitude);
#endif
        windowRowPlain(in, out, done, to - from, level.minMagnitude, doubled);
    }
    auto sumRow = [&](const int* start, const Turned& t, const int* pairs, int* sums) {
        const size_t n = t.offset.size();
#ifdef FINDSHAPE_AVX2
        if (avx2)
            return topRowAvx2(start, t.offset.data(), pairs, n, nxPadded, sums);
#endif
#if CV_SIMD128
        if (sse)
            return topRowSse(start, t.offset.data(), pairs, n, nxPadded, sums);
#endif
        topRowPlain(start, t.offset.data(), pairs, n, nxPadded, sums);
    };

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
            sumRow(window.data() + size_t(j + reach) * ww + reach, t, pairs.data(), row.data());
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

}  // namespace venskv::shape
