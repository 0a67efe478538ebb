#include "venskv_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace venskv {

namespace {

// The nearest rows both ways by Hamming distance, the first of equals: for each
// train row its nearest query row and that distance, for each query row its
// nearest train row. The population count by the processor's instruction
// where it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
void nearestRows(const cv::Mat& query, const cv::Mat& train, int* queryOfTrain, int* distanceOfTrain,
                 int* trainOfQuery)
{
    const int words = query.cols / 8;
    const int queries = query.rows;
    std::vector<int> queryBest(size_t(queries), std::numeric_limits<int>::max());
    for (int q = 0; q < queries; ++q)
        trainOfQuery[q] = 0;
    if (query.cols == 32 && query.isContinuous()) {
        // ORB's 32-byte rows: the query rows as words side by side, the train
        // row's four words held while every query row passes.
        std::vector<uint64_t> words(size_t(queries) * 4);
        std::memcpy(words.data(), query.data, words.size() * sizeof(uint64_t));
        int* queryBestData = queryBest.data();
        for (int i = 0; i < train.rows; ++i) {
            uint64_t t[4];
            std::memcpy(t, train.ptr<uchar>(i), sizeof t);
            int best = std::numeric_limits<int>::max();
            int bestQuery = 0;
            const uint64_t* other = words.data();
            for (int q = 0; q < queries; ++q, other += 4) {
                const int d = __builtin_popcountll(t[0] ^ other[0]) + __builtin_popcountll(t[1] ^ other[1])
                              + __builtin_popcountll(t[2] ^ other[2]) + __builtin_popcountll(t[3] ^ other[3]);
                const bool nearer = d < best;
                best = nearer ? d : best;
                bestQuery = nearer ? q : bestQuery;
                const bool nearerForQuery = d < queryBestData[q];
                queryBestData[q] = nearerForQuery ? d : queryBestData[q];
                trainOfQuery[q] = nearerForQuery ? i : trainOfQuery[q];
            }
            queryOfTrain[i] = bestQuery;
            distanceOfTrain[i] = best;
        }
        return;
    }
    for (int i = 0; i < train.rows; ++i) {
        const uchar* row = train.ptr<uchar>(i);
        int best = std::numeric_limits<int>::max();
        int bestQuery = 0;
        for (int q = 0; q < queries; ++q) {
            const uchar* other = query.ptr<uchar>(q);
            int d = 0;
            for (int w = 0; w < words; ++w) {
                uint64_t a;
                uint64_t b;
                std::memcpy(&a, row + 8 * w, 8);
                std::memcpy(&b, other + 8 * w, 8);
                d += __builtin_popcountll(a ^ b);
            }
            for (int k = 8 * words; k < query.cols; ++k)
                d += __builtin_popcount(unsigned(row[k] ^ other[k]));
            // Strictly nearer only, so the first of equals stays; as selects, not branches.
            const bool nearer = d < best;
            best = nearer ? d : best;
            bestQuery = nearer ? q : bestQuery;
            const bool nearerForQuery = d < queryBest[size_t(q)];
            queryBest[size_t(q)] = nearerForQuery ? d : queryBest[size_t(q)];
            trainOfQuery[q] = nearerForQuery ? i : trainOfQuery[q];
        }
        queryOfTrain[i] = bestQuery;
        distanceOfTrain[i] = best;
    }
}

// The map from output to image pixels, as cv::warpAffine inverts the warp.
void inverseWarp(const cv::Mat& warp, double m[6])
{
    const double* w = warp.ptr<double>(0);
    const double* w1 = warp.ptr<double>(1);
    m[0] = w[0];
    m[1] = w[1];
    m[2] = w[2];
    m[3] = w1[0];
    m[4] = w1[1];
    m[5] = w1[2];
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1. / d : 0;
    const double a11 = m[4] * d;
    const double a22 = m[0] * d;
    m[0] = a11;
    m[1] *= -d;
    m[3] *= -d;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;
}

}  // namespace

std::vector<cv::DMatch> crossCheckedHammingMatches(const cv::Mat& query, const cv::Mat& train)
{
    std::vector<cv::DMatch> matches;
    if (query.empty() || train.empty() || query.type() != CV_8UC1 || train.type() != CV_8UC1
        || query.cols != train.cols)
        return matches;
    const size_t queries = size_t(query.rows);
    const size_t trains = size_t(train.rows);
    std::vector<int> queryOfTrain(trains);
    std::vector<int> distanceOfTrain(trains);
    std::vector<int> trainOfQuery(queries);
    nearestRows(query, train, queryOfTrain.data(), distanceOfTrain.data(), trainOfQuery.data());
    // A query row takes the nearest of the train rows that chose it, and keeps
    // it when its own nearest train row chose it back.
    std::vector<int> partner(queries, -1);
    std::vector<int> partnerDistance(queries, std::numeric_limits<int>::max());
    for (size_t i = 0; i < trains; ++i) {
        const size_t q = size_t(queryOfTrain[i]);
        if (distanceOfTrain[i] < partnerDistance[q]) {
            partnerDistance[q] = distanceOfTrain[i];
            partner[q] = int(i);
        }
    }
    for (size_t q = 0; q < queries; ++q) {
        if (partner[q] >= 0 && queryOfTrain[size_t(trainOfQuery[q])] == int(q))
            matches.emplace_back(int(q), partner[q], float(partnerDistance[q]));
    }
    return matches;
}

cv::Mat toGray(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U)
        return cv::Mat();
    switch (image.channels()) {
    case 1:
        return image;
    case 3: {
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        return gray;
    }
    case 4: {
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
        return gray;
    }
    default:
        return cv::Mat();
    }
}

cv::Mat binaryMask(const cv::Mat& mask, cv::Size size)
{
    if (mask.empty())
        return cv::Mat(size, CV_8UC1, cv::Scalar(255));
    if (mask.size() != size || mask.type() != CV_8UC1)
        return cv::Mat();
    cv::Mat binary;
    cv::compare(mask, 0, binary, cv::CMP_NE);
    return binary;
}

cv::Mat coveredByWarp(const cv::Mat& warp, cv::Size size)
{
    cv::Mat covered = cv::Mat::zeros(size, CV_8UC1);
    if (warp.rows != 2 || warp.cols != 3 || warp.type() != CV_64FC1 || size.empty())
        return covered;
    // OpenCV's fixed-point steps for nearest-neighbour warps: 10 fraction
    // bits, half a pixel added before the shift.
    double m[6];
    inverseWarp(warp, m);
    constexpr int kBits = 10;
    constexpr int kScale = 1 << kBits;
    std::vector<int> dx(size_t(size.width));
    std::vector<int> dy(size_t(size.width));
    for (int x = 0; x < size.width; ++x) {
        dx[size_t(x)] = cv::saturate_cast<int>(m[0] * x * kScale);
        dy[size_t(x)] = cv::saturate_cast<int>(m[3] * x * kScale);
    }
    // Each source coordinate moves one way along a row (dx and dy are
    // monotonic in x), so the pixels a row takes from the image form one run:
    // found by bisection, the same test per pixel as the warp makes.
    const auto run = [&](int base, const std::vector<int>& delta, int limit, bool rising) {
        const auto source = [&](int x) { return int(cv::saturate_cast<short>((base + delta[size_t(x)]) >> kBits)); };
        // First x in [0, width] where pred holds, pred false then true along the row.
        const auto firstWhere = [&](auto pred) {
            int lo = 0;
            int hi = size.width;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (pred(mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return lo;
        };
        if (rising)
            return cv::Range(firstWhere([&](int x) { return source(x) >= 0; }),
                             firstWhere([&](int x) { return source(x) >= limit; }));
        return cv::Range(firstWhere([&](int x) { return source(x) < limit; }),
                         firstWhere([&](int x) { return source(x) < 0; }));
    };
    for (int y = 0; y < size.height; ++y) {
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kScale) + kScale / 2;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kScale) + kScale / 2;
        const cv::Range alongX = run(x0, dx, size.width, m[0] >= 0);
        const cv::Range alongY = run(y0, dy, size.height, m[3] >= 0);
        const int from = std::max(alongX.start, alongY.start);
        const int to = std::min(alongX.end, alongY.end);
        if (from < to)
            std::memset(covered.ptr<uchar>(y) + from, 255, size_t(to - from));
    }
    return covered;
}

cv::Mat warpLinearWhere(const cv::Mat& image, const cv::Mat& warp, const cv::Mat& where)
{
    cv::Mat moved = cv::Mat::zeros(where.size(), CV_8UC1);
    if (image.empty() || image.type() != CV_8UC1 || where.type() != CV_8UC1 || warp.rows != 2 || warp.cols != 3
        || warp.type() != CV_64FC1)
        return moved;
    double m[6];
    inverseWarp(warp, m);
    // OpenCV's fixed-point bilinear warp: map points in 1/32 pixel (10
    // fraction bits, rounded to 5), weights in 1/32768 from a table of
    // (32 - fy)(32 - fx) x 32 and the like; the weight 32768 of a whole-pixel
    // point is kept as a short (32767 and 1 on the far corner).
    constexpr int kBits = 10;
    constexpr int kScale = 1 << kBits;
    constexpr int kTabBits = 5;
    constexpr int kTab = 1 << kTabBits;
    constexpr int kRound = kScale / kTab / 2;
    constexpr int kCoefBits = 15;
    const int width = where.cols;
    const size_t columns = size_t(std::max(width, 0));
    std::vector<int> dx(columns);
    std::vector<int> dy(columns);
    for (int x = 0; x < width; ++x) {
        dx[size_t(x)] = cv::saturate_cast<int>(m[0] * x * kScale);
        dy[size_t(x)] = cv::saturate_cast<int>(m[3] * x * kScale);
    }
    const int w = image.cols;
    const int h = image.rows;
    const uchar* const pixels = image.data;
    const size_t step = image.step[0];
    constexpr int kHalf = 1 << (kCoefBits - 1);
    // One output pixel; corners outside the image count as the border grey 0.
    const auto one = [&](int fx, int fy) {
        const int sx = cv::saturate_cast<short>(fx >> kTabBits);
        const int sy = cv::saturate_cast<short>(fy >> kTabBits);
        const int ax = fx & (kTab - 1);
        const int ay = fy & (kTab - 1);
        int w00 = (kTab - ay) * (kTab - ax) * kTab;
        const int w01 = (kTab - ay) * ax * kTab;
        const int w10 = ay * (kTab - ax) * kTab;
        int w11 = ay * ax * kTab;
        if (ax == 0 && ay == 0) {
            w00 = (1 << kCoefBits) - 1;
            w11 = 1;
        }
        const bool left = unsigned(sx) < unsigned(w);
        const bool right = unsigned(sx + 1) < unsigned(w);
        const bool top = unsigned(sy) < unsigned(h);
        const bool bottom = unsigned(sy + 1) < unsigned(h);
        int sum = 0;
        if (top && left)
            sum += pixels[size_t(sy) * step + size_t(sx)] * w00;
        if (top && right)
            sum += pixels[size_t(sy) * step + size_t(sx + 1)] * w01;
        if (bottom && left)
            sum += pixels[size_t(sy + 1) * step + size_t(sx)] * w10;
        if (bottom && right)
            sum += pixels[size_t(sy + 1) * step + size_t(sx + 1)] * w11;
        return cv::saturate_cast<uchar>((sum + kHalf) >> kCoefBits);
    };
    for (int y = 0; y < where.rows; ++y) {
        const uchar* take = where.ptr<uchar>(y);
        uchar* out = moved.ptr<uchar>(y);
        int first = 0;
        while (first < width && !take[first])
            ++first;
        int end = width;
        while (end > first && !take[end - 1])
            --end;
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kScale) + kRound;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kScale) + kRound;
        int x = first;
#if CV_SIMD128
        // Eight pixels at a time where all four corners of each lie inside.
        const cv::v_int32x4 vx0 = cv::v_setall_s32(x0);
        const cv::v_int32x4 vy0 = cv::v_setall_s32(y0);
        const cv::v_int32x4 fraction = cv::v_setall_s32(kTab - 1);
        const cv::v_int32x4 half = cv::v_setall_s32(kHalf);
        const cv::v_int32x4 rowStep = cv::v_setall_s32(int(step));
        const cv::v_uint32x4 lastX = cv::v_setall_u32(unsigned(w - 1));
        const cv::v_uint32x4 lastY = cv::v_setall_u32(unsigned(h - 1));
        for (; x + 8 <= end; x += 8) {
            cv::v_int32x4 fx[2];
            cv::v_int32x4 fy[2];
            cv::v_int32x4 offset[2];
            bool inside = true;
#pragma GCC unroll 2
            for (int part = 0; part < 2; ++part) {
                fx[part] = cv::v_shr<kBits - kTabBits>(vx0 + cv::v_load(dx.data() + x + 4 * part));
                fy[part] = cv::v_shr<kBits - kTabBits>(vy0 + cv::v_load(dy.data() + x + 4 * part));
                const cv::v_int32x4 sx = cv::v_shr<kTabBits>(fx[part]);
                const cv::v_int32x4 sy = cv::v_shr<kTabBits>(fy[part]);
                // Unsigned compares: negative coordinates fail too.
                inside = inside
                         && cv::v_check_all((cv::v_reinterpret_as_u32(sx) < lastX)
                                            & (cv::v_reinterpret_as_u32(sy) < lastY));
                offset[part] = sy * rowStep + sx;
            }
            if (!inside) {
                for (int k = 0; k < 8; ++k)
                    out[x + k] = one((x0 + dx[size_t(x + k)]) >> (kBits - kTabBits),
                                     (y0 + dy[size_t(x + k)]) >> (kBits - kTabBits));
                continue;
            }
            // Weights in 16 bits as OpenCV keeps them, summed in pairs.
            const cv::v_int16x8 ax = cv::v_pack(fx[0] & fraction, fx[1] & fraction);
            const cv::v_int16x8 ay = cv::v_pack(fy[0] & fraction, fy[1] & fraction);
            const cv::v_int16x8 whole16 = cv::v_setall_s16(kTab);
            const cv::v_int16x8 bx = whole16 - ax;
            const cv::v_int16x8 by = whole16 - ay;
            // The whole-pixel point: 32767 and 1 in place of 32768 (which
            // wraps to -32768) and 0.
            const cv::v_int16x8 onPixel = cv::v_reinterpret_as_s16(
                cv::v_reinterpret_as_u16((ax | ay) == cv::v_setzero_s16()) & cv::v_setall_u16(1));
            const cv::v_int16x8 w00 = cv::v_sub_wrap(cv::v_shl<kTabBits>(by * bx), onPixel);
            const cv::v_int16x8 w01 = cv::v_shl<kTabBits>(by * ax);
            const cv::v_int16x8 w10 = cv::v_shl<kTabBits>(ay * bx);
            const cv::v_int16x8 w11 = cv::v_add_wrap(cv::v_shl<kTabBits>(ay * ax), onPixel);
            cv::v_int16x8 topWeights[2];
            cv::v_int16x8 bottomWeights[2];
            cv::v_zip(w00, w01, topWeights[0], topWeights[1]);
            cv::v_zip(w10, w11, bottomWeights[0], bottomWeights[1]);
            cv::v_int32x4 value[2];
#pragma GCC unroll 2
            for (int part = 0; part < 2; ++part) {
                const uchar* p0 = pixels + cv::v_extract_n<0>(offset[part]);
                const uchar* p1 = pixels + cv::v_extract_n<1>(offset[part]);
                const uchar* p2 = pixels + cv::v_extract_n<2>(offset[part]);
                const uchar* p3 = pixels + cv::v_extract_n<3>(offset[part]);
                // Each corner pair is two neighbouring bytes: one 16-bit load.
                const auto pair = [](const uchar* p) {
                    ushort v;
                    std::memcpy(&v, p, sizeof v);
                    return v;
                };
                const cv::v_uint16x8 pairs(pair(p0), pair(p1), pair(p2), pair(p3), pair(p0 + step), pair(p1 + step),
                                           pair(p2 + step), pair(p3 + step));
                cv::v_uint16x8 topPixels;
                cv::v_uint16x8 bottomPixels;
                cv::v_expand(cv::v_reinterpret_as_u8(pairs), topPixels, bottomPixels);
                const cv::v_int16x8 top = cv::v_reinterpret_as_s16(topPixels);
                const cv::v_int16x8 bottom = cv::v_reinterpret_as_s16(bottomPixels);
                value[part] = cv::v_shr<kCoefBits>(
                    cv::v_dotprod(top, topWeights[part], cv::v_dotprod(bottom, bottomWeights[part], half)));
            }
            cv::v_pack_u_store(out + x, cv::v_pack(value[0], value[1]));
        }
#endif
        for (; x < end; ++x)
            out[x] = one((x0 + dx[size_t(x)]) >> (kBits - kTabBits), (y0 + dy[size_t(x)]) >> (kBits - kTabBits));
        for (x = first; x < end; ++x) {
            if (!take[x])
                out[x] = 0;
        }
    }
    return moved;
}

}  // namespace venskv
