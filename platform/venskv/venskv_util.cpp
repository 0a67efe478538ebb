/*
 * Matches rows of binary descriptors by Hamming distance with a cross check, turns 8-bit images
 * into one grey channel and masks into 0/255, and lays a grey image onto an output grid through
 * the inverse of a 2x3 affine warp, in fixed point. nearestRows finds the nearest rows in both
 * directions and, for 32-byte rows, picks an AVX-512, AVX2 or plain loop at run time;
 * crossCheckedHammingMatches then keeps the pairs that chose each other. coveredByWarp marks the
 * output pixels that a nearest-neighbour warp takes from inside the image. warpLinearWhere
 * computes bilinear values only where a `where` mask is set and can also gather sums of the warped
 * and live pixels. Both warps start from inverseWarp, so callers pass the forward warp as
 * cv::warpAffine takes it.
 */
#include "venskv_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "simdpath.h"

namespace venskv {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Target attributes let these functions use AVX-512 or AVX2 instructions in a build that does not
// enable them; they are called only after a simdpath check has reported the feature.
#define VENSKV_AVX512_POPCOUNT __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vpopcntdq,popcnt")))
#define VENSKV_AVX2 __attribute__((target("avx2,popcnt")))

// ORB's 32-byte rows, the query rows packed as four words each: the nearest
// rows both ways, as the plain loop finds them. A lane of the vector forms
// sees every eighth (or fourth) query row, strictly nearer only, so each
// lane keeps its first of equals. The end of train row i: the lanes joined by
// distance, then row; the query rows from `from` on, after the vector form's
// share, one by one; and the answers stored.
__attribute__((target("popcnt"))) inline void finishTrainRow(const int* distance, const int* query, int lanes,
                                                             const cv::Mat& train, int i, const uint64_t* words,
                                                             int from, int queries, int* queryBest, int* trainOfQuery,
                                                             int* queryOfTrain, int* distanceOfTrain)
{
    // best starts at the int maximum, so any lane that saw a query row replaces it; on equal
    // distances the lower query index wins, which matches the plain loop keeping the first of
    // equals.
    int best = std::numeric_limits<int>::max();
    int bestQuery = 0;
    for (int k = 0; k < lanes; ++k) {
        if (distance[k] < best || (distance[k] == best && query[k] < bestQuery)) {
            best = distance[k];
            bestQuery = query[k];
        }
    }
    // The train row's four words are copied out so that a row with any alignment can be read as
    // uint64_t.
    uint64_t t[4];
    std::memcpy(t, train.ptr<uchar>(i), sizeof t);
    // Rows from `from` on come after every row the lanes saw, so a strictly-nearer test alone
    // keeps the first of equals here.
    for (int q = from; q < queries; ++q) {
        const uint64_t* other = words + 4 * size_t(q);
        const int d = __builtin_popcountll(t[0] ^ other[0]) + __builtin_popcountll(t[1] ^ other[1])
                      + __builtin_popcountll(t[2] ^ other[2]) + __builtin_popcountll(t[3] ^ other[3]);
        if (d < best) {
            best = d;
            bestQuery = q;
        }
        // Train rows arrive in increasing i, so strict < leaves each query row with the first
        // train row at its least distance.
        if (d < queryBest[q]) {
            queryBest[q] = d;
            trainOfQuery[q] = i;
        }
    }
    queryOfTrain[i] = bestQuery;
    distanceOfTrain[i] = best;
}

// The counts of the four words of two rows (eight words from `rows`) against t.
VENSKV_AVX512_POPCOUNT inline __m512i wordCounts(__m512i t, const uint64_t* rows)
{
    // Each 64-bit lane holds the bit count of one word of the XOR: lanes 0-3 belong to the first
    // row of the pair and lanes 4-7 to the second, because t holds the train row twice.
    return _mm512_popcnt_epi64(_mm512_xor_si512(t, _mm512_loadu_si512(rows)));
}

// The counts of the four words of one row against t, from a table of nibbles.
VENSKV_AVX2 inline __m256i wordCounts(__m256i t, const uint64_t* row, __m256i table, __m256i nibble)
{
    // Each byte of the XOR is split into its low and high nibble, each is looked up in the table
    // and the two results are added; sad against zero then adds the eight byte results of each
    // 64-bit word into that word's lane.
    const __m256i x = _mm256_xor_si256(t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)));
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256());
}

// Eight query rows at a time: the XOR of two rows per register, a count per
// word, the four words of each row added by two rounds of even and odd lanes.
VENSKV_AVX512_POPCOUNT void nearestRows32Avx512(const uint64_t* words, int queries, const cv::Mat& train,
                                                int* queryOfTrain, int* distanceOfTrain, int* trainOfQuery,
                                                int* queryBest)
{
    // whole is the largest multiple of eight not above queries, and the rest (fewer than eight
    // rows) is left to finishTrainRow. With 13 query rows, whole is 8 and rows 8-12 are counted
    // one by one.
    const int whole = queries / 8 * 8;
    const __m512i even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    const __m256i eight = _mm256_set1_epi32(8);
    for (int i = 0; i < train.rows; ++i) {
        const __m256i trainRow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(train.ptr<uchar>(i)));
        // The 32-byte train row is broadcast to both halves of the 512-bit register, so one XOR
        // serves two query rows.
        const __m512i t = _mm512_maskz_broadcast_i64x4(0xFF, trainRow);
        const __m256i row = _mm256_set1_epi32(i);
        // These hold the nearest distance and query index of each lane for this train row; lane k
        // sees query rows k, k+8, k+16 and so on, and `lane` carries their indices.
        __m256i bestD = _mm256_set1_epi32(std::numeric_limits<int>::max());
        __m256i bestQ = _mm256_setzero_si256();
        __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (int q = 0; q < whole; q += 8, lane = _mm256_add_epi32(lane, eight)) {
            const uint64_t* rows = words + 4 * size_t(q);
            // c0 holds rows q and q+1, c1 rows q+2 and q+3, c2 rows q+4 and q+5, and c3 rows q+6
            // and q+7, with four word counts per row.
            const __m512i c0 = wordCounts(t, rows);
            const __m512i c1 = wordCounts(t, rows + 8);
            const __m512i c2 = wordCounts(t, rows + 16);
            const __m512i c3 = wordCounts(t, rows + 24);
            // Adding the even and odd lanes of c0:c1 sums adjacent words, so s01 holds words 0+1
            // and 2+3 of rows q..q+3 in turn and s23 does the same for rows q+4..q+7. One more
            // round gives d64, one total per row in query order q..q+7.
            const __m512i s01 = _mm512_add_epi64(_mm512_permutex2var_epi64(c0, even, c1),
                                                 _mm512_permutex2var_epi64(c0, odd, c1));
            const __m512i s23 = _mm512_add_epi64(_mm512_permutex2var_epi64(c2, even, c3),
                                                 _mm512_permutex2var_epi64(c2, odd, c3));
            const __m512i d64 = _mm512_add_epi64(_mm512_permutex2var_epi64(s01, even, s23),
                                                 _mm512_permutex2var_epi64(s01, odd, s23));
            // Each total is at most 256, so narrowing the 64-bit sums to 32-bit lanes loses
            // nothing.
            const __m256i d = _mm512_maskz_cvtepi64_epi32(0xFF, d64);
            const __m256i known = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(queryBest + q));
            // The test is strictly less, so a query row keeps the earlier train row on an equal
            // distance; its best distance and train row are written back together.
            const __mmask8 nearerForQuery = _mm256_cmplt_epi32_mask(d, known);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(queryBest + q),
                                _mm256_mask_mov_epi32(known, nearerForQuery, d));
            const __m256i chosen = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(trainOfQuery + q));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(trainOfQuery + q),
                                _mm256_mask_mov_epi32(chosen, nearerForQuery, row));
            // This is the lane's own minimum for this train row, again strictly nearer only.
            const __mmask8 nearer = _mm256_cmplt_epi32_mask(d, bestD);
            bestD = _mm256_mask_mov_epi32(bestD, nearer, d);
            bestQ = _mm256_mask_mov_epi32(bestQ, nearer, lane);
        }
        int distance[8];
        int query[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(distance), bestD);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(query), bestQ);
        // This joins the eight lane minima, counts the leftover rows and stores the answers for
        // this train row.
        finishTrainRow(distance, query, 8, train, i, words, whole, queries, queryBest, trainOfQuery, queryOfTrain,
                       distanceOfTrain);
    }
}

// Four query rows at a time: bits counted by nibbles from a table, bytes
// added per word, the words of each row added across the lanes.
VENSKV_AVX2 void nearestRows32Avx2(const uint64_t* words, int queries, const cv::Mat& train, int* queryOfTrain,
                                   int* distanceOfTrain, int* trainOfQuery, int* queryBest)
{
    // Four query rows are handled per step; the remainder, at most three rows, is finished one by
    // one.
    const int whole = queries / 4 * 4;
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i evenWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i four = _mm_set1_epi32(4);
    for (int i = 0; i < train.rows; ++i) {
        // Each train row fills one 256-bit register and is XORed against one query row per
        // wordCounts call.
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(train.ptr<uchar>(i)));
        const __m128i row = _mm_set1_epi32(i);
        __m128i bestD = _mm_set1_epi32(std::numeric_limits<int>::max());
        __m128i bestQ = _mm_setzero_si128();
        __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        for (int q = 0; q < whole; q += 4, lane = _mm_add_epi32(lane, four)) {
            const uint64_t* rows = words + 4 * size_t(q);
            // c0..c3 hold the four word counts of query rows q..q+3, one 64-bit lane per word.
            const __m256i c0 = wordCounts(t, rows, table, nibble);
            const __m256i c1 = wordCounts(t, rows + 4, table, nibble);
            const __m256i c2 = wordCounts(t, rows + 8, table, nibble);
            const __m256i c3 = wordCounts(t, rows + 12, table, nibble);
            // Per 128-bit half: rows 0 and 1 (2 and 3), words 0+1 below, 2+3 above.
            const __m256i a = _mm256_add_epi64(_mm256_unpacklo_epi64(c0, c1), _mm256_unpackhi_epi64(c0, c1));
            const __m256i b = _mm256_add_epi64(_mm256_unpacklo_epi64(c2, c3), _mm256_unpackhi_epi64(c2, c3));
            // 0x20 joins the low halves of a and b and 0x31 the high halves, so their sum holds
            // the four row totals as 64-bit lanes in query order q..q+3.
            const __m256i sums = _mm256_add_epi64(_mm256_permute2x128_si256(a, b, 0x20),
                                                  _mm256_permute2x128_si256(a, b, 0x31));
            // This gathers the low 32 bits of each 64-bit total into the first four ints.
            const __m128i d = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sums, evenWords));
            const __m128i known = _mm_loadu_si128(reinterpret_cast<const __m128i*>(queryBest + q));
            // cmpgt(known, d) means d < known, the same strictly-nearer rule as the plain loop.
            const __m128i nearerForQuery = _mm_cmpgt_epi32(known, d);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(queryBest + q), _mm_blendv_epi8(known, d, nearerForQuery));
            const __m128i chosen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trainOfQuery + q));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(trainOfQuery + q),
                             _mm_blendv_epi8(chosen, row, nearerForQuery));
            const __m128i nearer = _mm_cmpgt_epi32(bestD, d);
            bestD = _mm_blendv_epi8(bestD, d, nearer);
            bestQ = _mm_blendv_epi8(bestQ, lane, nearer);
        }
        int distance[4];
        int query[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(distance), bestD);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(query), bestQ);
        finishTrainRow(distance, query, 4, train, i, words, whole, queries, queryBest, trainOfQuery, queryOfTrain,
                       distanceOfTrain);
    }
}
#endif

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
    // These are the whole 8-byte words per row for the general path; any bytes past them are
    // counted one at a time.
    const int words = query.cols / 8;
    const int queries = query.rows;
    // queryBest holds each query row's least distance so far. trainOfQuery starts at 0, so a query
    // row never beaten below the int maximum keeps train row 0.
    std::vector<int> queryBest(size_t(queries), std::numeric_limits<int>::max());
    for (int q = 0; q < queries; ++q)
        trainOfQuery[q] = 0;
    // The packed path needs exactly 32 bytes per row in one continuous block, so the rows can be
    // copied out as four uint64_t each; any other width or a strided matrix takes the general
    // loop.
    if (query.cols == 32 && query.isContinuous()) {
        // ORB's 32-byte rows: the query rows as words side by side, the train
        // row's four words held while every query row passes.
        std::vector<uint64_t> words(size_t(queries) * 4);
        // Because the matrix is continuous, query.data holds the rows back to back, rows x 32
        // bytes, which is exactly the vector's size.
        std::memcpy(words.data(), query.data, words.size() * sizeof(uint64_t));
        int* queryBestData = queryBest.data();
#if defined(__x86_64__) && defined(__GNUC__)
        // The choice is made at run time: AVX-512 with vector popcount first, then AVX2, then the
        // plain loop. Every form keeps the same first-of-equals rule.
        if (simdpath::hasAvx512Popcount()) {
            nearestRows32Avx512(words.data(), queries, train, queryOfTrain, distanceOfTrain, trainOfQuery,
                                queryBestData);
            return;
        }
        if (simdpath::hasAvx2()) {
            nearestRows32Avx2(words.data(), queries, train, queryOfTrain, distanceOfTrain, trainOfQuery,
                              queryBestData);
            return;
        }
#endif
        // The plain form makes one pass per train row over all query rows and updates both
        // directions at once.
        for (int i = 0; i < train.rows; ++i) {
            uint64_t t[4];
            std::memcpy(t, train.ptr<uchar>(i), sizeof t);
            int best = std::numeric_limits<int>::max();
            int bestQuery = 0;
            const uint64_t* other = words.data();
            for (int q = 0; q < queries; ++q, other += 4) {
                const int d = __builtin_popcountll(t[0] ^ other[0]) + __builtin_popcountll(t[1] ^ other[1])
                              + __builtin_popcountll(t[2] ^ other[2]) + __builtin_popcountll(t[3] ^ other[3]);
                // These are the same selects and first-of-equals rule as the general loop below.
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
    // The general path works for any width: rows are read as 8-byte words through memcpy, so no
    // alignment is needed.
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
            // With 36-byte rows, words is 4 and bytes 32-35 are counted here one at a time.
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
    // For a 2x2 part [a b; d e] with determinant D, the inverse is [e -b; -d a] / D. A singular
    // part makes every entry 0, so every output pixel then maps to source (0, 0).
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1. / d : 0;
    const double a11 = m[4] * d;
    const double a22 = m[0] * d;
    m[0] = a11;
    m[1] *= -d;
    m[3] *= -d;
    m[4] = a22;
    // The new offset is minus the inverse times the old offset. For example, a shift by (5, 3), [1
    // 0 5; 0 1 3], has D = 1 and becomes [1 0 -5; 0 1 -3].
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;
}

}  // namespace

// Returns no matches for empty input, a type other than CV_8UC1, or rows of unequal width.
// Otherwise it gives one DMatch per query row whose nearest train row also chose that query row,
// carrying queryIdx, trainIdx and the distance.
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
    // Train rows are visited in order with strict <, so among the train rows that choose q at the
    // same distance the first one wins.
    for (size_t i = 0; i < trains; ++i) {
        const size_t q = size_t(queryOfTrain[i]);
        if (distanceOfTrain[i] < partnerDistance[q]) {
            partnerDistance[q] = distanceOfTrain[i];
            partner[q] = int(i);
        }
    }
    for (size_t q = 0; q < queries; ++q) {
        // The check passes only when train row trainOfQuery[q] chose q; that row is then the
        // nearest to q of all train rows and the first of its equals, so partner[q] is that same
        // row. For example, if query 0's nearest is train 2 and train 2's nearest is query 0, the
        // result is match (0, 2); if train 2's nearest were query 1, query 0 would get none.
        if (partner[q] >= 0 && queryOfTrain[size_t(trainOfQuery[q])] == int(q))
            matches.emplace_back(int(q), partner[q], float(partnerDistance[q]));
    }
    return matches;
}

cv::Mat toGray(const cv::Mat& image)
{
    // Only 8-bit depth is accepted. One channel returns the input header itself, sharing its
    // pixels; three and four channels are read as BGR and BGRA; any other channel count gives an
    // empty Mat.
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
    // An empty mask means compare everywhere, so a mask of the requested size filled with 255 is
    // returned.
    if (mask.empty())
        return cv::Mat(size, CV_8UC1, cv::Scalar(255));
    // A mask of another size or type is refused with an empty Mat.
    if (mask.size() != size || mask.type() != CV_8UC1)
        return cv::Mat();
    cv::Mat binary;
    // Any non-zero value becomes 255, and zero stays 0.
    cv::compare(mask, 0, binary, cv::CMP_NE);
    return binary;
}

// This form returns a freshly allocated mask.
cv::Mat coveredByWarp(const cv::Mat& warp, cv::Size size)
{
    cv::Mat covered;
    coveredByWarp(warp, size, covered);
    return covered;
}

void coveredByWarp(const cv::Mat& warp, cv::Size size, cv::Mat& covered)
{
    // covered is allocated to size and cleared first, so a bad warp or an empty size leaves it all
    // 0.
    covered.create(size, CV_8UC1);
    covered.setTo(0);
    if (warp.rows != 2 || warp.cols != 3 || warp.type() != CV_64FC1 || size.empty())
        return;
    // OpenCV's fixed-point steps for nearest-neighbour warps: 10 fraction
    // bits, half a pixel added before the shift.
    double m[6];
    // The warp is inverted once, so each output pixel's source point is m applied to (x, y).
    inverseWarp(warp, m);
    constexpr int kBits = 10;
    constexpr int kScale = 1 << kBits;
    std::vector<int> dx(size_t(size.width));
    std::vector<int> dy(size_t(size.width));
    for (int x = 0; x < size.width; ++x) {
        // These are per-column steps in 1/1024 pixel; a row's source point is the row's start plus
        // these.
        dx[size_t(x)] = cv::saturate_cast<int>(m[0] * x * kScale);
        dy[size_t(x)] = cv::saturate_cast<int>(m[3] * x * kScale);
    }
    // Each source coordinate moves one way along a row (dx and dy are
    // monotonic in x), so the pixels a row takes from the image form one run:
    // found by bisection, the same test per pixel as the warp makes.
    const auto run = [&](int base, const std::vector<int>& delta, int limit, bool rising) {
        // source(x) is the source coordinate of column x after the shift drops the 10 fraction
        // bits, truncated to short as the warp does.
        const auto source = [&](int x) { return int(cv::saturate_cast<short>((base + delta[size_t(x)]) >> kBits)); };
        // First x in [0, width] where pred holds, pred false then true along the row.
        const auto firstWhere = [&](auto pred) {
            // Bisection over [0, width] returns width when pred holds nowhere.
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
        // When rising, the run goes from the first column whose source reaches 0 to the first that
        // reaches limit; when falling, from the first below limit to the first below 0. The source
        // image is taken to be `size` as well, so limit is the output's width or height.
        if (rising)
            return cv::Range(firstWhere([&](int x) { return source(x) >= 0; }),
                             firstWhere([&](int x) { return source(x) >= limit; }));
        return cv::Range(firstWhere([&](int x) { return source(x) < limit; }),
                         firstWhere([&](int x) { return source(x) < 0; }));
    };
    for (int y = 0; y < size.height; ++y) {
        // Half a pixel (512) is added so that the shift rounds to nearest. For example, with width
        // 10 and a shift of 5 to the right, m[2] is -5 and x0 = -5120 + 512 = -4608, so source(x)
        // = (-4608 + 1024x) >> 10 is -1 at x = 4 and 0 at x = 5, and alongX is [5, 10).
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kScale) + kScale / 2;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kScale) + kScale / 2;
        // m[0] >= 0 selects the rising test. When m[0] is 0 the source does not change along the
        // row, so the run covers either the whole row or none of it.
        const cv::Range alongX = run(x0, dx, size.width, m[0] >= 0);
        const cv::Range alongY = run(y0, dy, size.height, m[3] >= 0);
        // A pixel is covered only when both its source x and its source y fall inside, so the two
        // runs are intersected.
        const int from = std::max(alongX.start, alongY.start);
        const int to = std::min(alongX.end, alongY.end);
        if (from < to)
            std::memset(covered.ptr<uchar>(y) + from, 255, size_t(to - from));
    }
}

namespace {

// Adds the sums of one row's int32 lanes to the 64-bit totals.
#if CV_SIMD128
struct LaneSums {
    // Each sum has four int32 lanes, reduced after every row by addTo. Each dot product adds two
    // products of at most 255 x 255, so a lane holds one row's sums without overflow for rows
    // below about 132,000 pixels.
    cv::v_int32x4 count = cv::v_setzero_s32();
    cv::v_int32x4 live = cv::v_setzero_s32();
    cv::v_int32x4 liveSq = cv::v_setzero_s32();
    cv::v_int32x4 moved = cv::v_setzero_s32();
    cv::v_int32x4 movedSq = cv::v_setzero_s32();
    cv::v_int32x4 product = cv::v_setzero_s32();

    // Adds each lane group's total into the 64-bit fields of s.
    void addTo(CoveredSums& s) const
    {
        s.count += cv::v_reduce_sum(count);
        s.live += cv::v_reduce_sum(live);
        s.liveSq += cv::v_reduce_sum(liveSq);
        s.moved += cv::v_reduce_sum(moved);
        s.movedSq += cv::v_reduce_sum(movedSq);
        s.product += cv::v_reduce_sum(product);
    }
};
#endif

#if defined(__x86_64__) && defined(__GNUC__)
VENSKV_AVX2 inline __m256i loadInts(const int* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The eight int32 lanes are added as 64-bit values, so the total itself cannot overflow.
VENSKV_AVX2 inline int64_t laneTotal(__m256i v)
{
    int lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    int64_t total = 0;
    for (int k = 0; k < 8; ++k)
        total += lanes[k];
    return total;
}

// Sixteen output pixels at a time while all sixteen points lie on one source
// row a pixel apart with every corner inside (a template laid on a part that
// barely turned): the row's seventeen bytes and those of the row below, the
// same 16-bit weights and pairwise sums as the SSE form. Returns where it
// stopped: the first block of sixteen that is not such a run, or the last
// whole block. With Sum, adds the sums over the taken pixels.
template <bool Sum>
VENSKV_AVX2 int warpRunsAvx2(const uchar* pixels, size_t step, int w, int h, int x0, int y0, const int* dx,
                             const int* dy, const uchar* take, const uchar* live, uchar* out, int x, int end,
                             CoveredSums& sums)
{
    // kTabBits gives 5 bits (1/32 pixel) of sub-pixel position per axis, and kCoefBits gives
    // weights in 1/32768.
    constexpr int kTabBits = 5;
    constexpr int kTab = 1 << kTabBits;
    constexpr int kCoefBits = 15;
    const __m256i vx0 = _mm256_set1_epi32(x0);
    const __m256i vy0 = _mm256_set1_epi32(y0);
    const __m256i fraction = _mm256_set1_epi32(kTab - 1);
    const __m256i half = _mm256_set1_epi32(1 << (kCoefBits - 1));
    const __m256i rowStep = _mm256_set1_epi32(int(step));
    // Unsigned compares through the sign bit: negative coordinates fail too.
    const __m256i sign = _mm256_set1_epi32(std::numeric_limits<int>::min());
    // lastX is w - 1 with its sign bit flipped, so cmpgt(lastX, sx ^ sign) is the unsigned test sx
    // < w - 1. Both sx and sx + 1 then lie in the image, and a negative sx, read as a huge value,
    // fails.
    const __m256i lastX = _mm256_set1_epi32(int(unsigned(w - 1) ^ 0x80000000u));
    const __m256i lastY = _mm256_set1_epi32(int(unsigned(h - 1) ^ 0x80000000u));
    const __m256i lowEight = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i highEight = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i whole16 = _mm256_set1_epi16(kTab);
    const __m256i one16 = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i count = zero;
    __m256i liveSum = zero;
    __m256i liveSq = zero;
    __m256i movedSum = zero;
    __m256i movedSq = zero;
    __m256i product = zero;
    for (; x + 16 <= end; x += 16) {
        // Map points in 1/32 pixel, as the SSE form rounds them.
        const __m256i fx0 = _mm256_srai_epi32(_mm256_add_epi32(vx0, loadInts(dx + x)), 5);
        const __m256i fx1 = _mm256_srai_epi32(_mm256_add_epi32(vx0, loadInts(dx + x + 8)), 5);
        const __m256i fy0 = _mm256_srai_epi32(_mm256_add_epi32(vy0, loadInts(dy + x)), 5);
        const __m256i fy1 = _mm256_srai_epi32(_mm256_add_epi32(vy0, loadInts(dy + x + 8)), 5);
        // This is the whole source pixel of each point; the low five bits of fx are its fraction
        // in 1/32.
        const __m256i sx0 = _mm256_srai_epi32(fx0, kTabBits);
        const __m256i sx1 = _mm256_srai_epi32(fx1, kTabBits);
        const __m256i sy0 = _mm256_srai_epi32(fy0, kTabBits);
        const __m256i sy1 = _mm256_srai_epi32(fy1, kTabBits);
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(lastX, _mm256_xor_si256(sx0, sign)),
                             _mm256_cmpgt_epi32(lastX, _mm256_xor_si256(sx1, sign))),
            _mm256_and_si256(_mm256_cmpgt_epi32(lastY, _mm256_xor_si256(sy0, sign)),
                             _mm256_cmpgt_epi32(lastY, _mm256_xor_si256(sy1, sign))));
        const __m256i offset0 = _mm256_add_epi32(_mm256_mullo_epi32(sy0, rowStep), sx0);
        const __m256i offset1 = _mm256_add_epi32(_mm256_mullo_epi32(sy1, rowStep), sx1);
        // This is the source offset of the block's first point; the run test asks that the sixteen
        // offsets be start, start+1, ..., start+15.
        const int start = _mm256_cvtsi256_si32(offset0);
        const __m256i base = _mm256_set1_epi32(start);
        const __m256i run = _mm256_and_si256(_mm256_cmpeq_epi32(offset0, _mm256_add_epi32(base, lowEight)),
                                             _mm256_cmpeq_epi32(offset1, _mm256_add_epi32(base, highEight)));
        // All 32 mask bytes set means every point is inside and in the run. Otherwise the function
        // stops at this x and leaves the block to the caller's narrower loop.
        if (_mm256_movemask_epi8(_mm256_and_si256(inside, run)) != -1)
            break;
        // Weights of the sixteen pixels in order, 16 bits each.
        const __m256i ax = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_and_si256(fx0, fraction), _mm256_and_si256(fx1, fraction)), 0xD8);
        // packs works inside each 128-bit half and leaves fx0 low, fx1 low, fx0 high, fx1 high;
        // 0xD8 swaps the middle quarters back to pixel order 0..15. The same holds for ax above.
        const __m256i ay = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_and_si256(fy0, fraction), _mm256_and_si256(fy1, fraction)), 0xD8);
        const __m256i bx = _mm256_sub_epi16(whole16, ax);
        const __m256i by = _mm256_sub_epi16(whole16, ay);
        // The whole-pixel point: 32767 and 1 in place of 32768 and 0.
        const __m256i onPixel = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(ax, ay), zero), one16);
        // On a whole-pixel point by x bx is 32 x 32, and the shift gives 32768, which wraps to
        // -32768 in 16 bits; subtracting onPixel wraps it to 32767, and w11 becomes 0 + 1.
        const __m256i w00 = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_mullo_epi16(by, bx), kTabBits), onPixel);
        const __m256i w01 = _mm256_slli_epi16(_mm256_mullo_epi16(by, ax), kTabBits);
        const __m256i w10 = _mm256_slli_epi16(_mm256_mullo_epi16(ay, bx), kTabBits);
        const __m256i w11 = _mm256_add_epi16(_mm256_slli_epi16(_mm256_mullo_epi16(ay, ax), kTabBits), onPixel);
        // Within each 128-bit half: low = pixels 0-3 (8-11), high = 4-7 (12-15).
        const uchar* p = pixels + start;
        // These widen the sixteen bytes from p and from p + 1 (bytes p..p+16), and the same one
        // row down; inside guarantees that row and column exist for every point.
        const __m256i top = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
        const __m256i topNext = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + 1)));
        const __m256i bottom = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + step)));
        const __m256i bottomNext = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + step + 1)));
        // madd pairs each pixel with its right neighbour and w00 with w01 (w10 with w11 for the
        // bottom row), so a lane gets top-left x w00 + top-right x w01. Adding the bottom pair and
        // half (16384) before the shift by 15 rounds to nearest.
        const __m256i low = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(top, topNext), _mm256_unpacklo_epi16(w00, w01)),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(bottom, bottomNext),
                                               _mm256_unpacklo_epi16(w10, w11))),
            half);
        const __m256i high = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(top, topNext), _mm256_unpackhi_epi16(w00, w01)),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(bottom, bottomNext),
                                               _mm256_unpackhi_epi16(w10, w11))),
            half);
        // Back in pixel order, 0 where the pixel is not taken.
        const __m256i taken = _mm256_xor_si256(
            _mm256_cmpeq_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(take + x))), zero),
            _mm256_set1_epi16(-1));
        // The values are shifted down by 15, packed to 16 bits back in pixel order, and zeroed
        // where take is 0.
        const __m256i values = _mm256_and_si256(
            _mm256_packs_epi32(_mm256_srai_epi32(low, kCoefBits), _mm256_srai_epi32(high, kCoefBits)), taken);
        // packus leaves the sixteen bytes in quarters 0 and 2; 0xD8 moves them into the low 128
        // bits, which are stored.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(values, values), 0xD8);
        _mm_storeu_si128((__m128i*)(out + x), _mm256_castsi256_si128(bytes));
        if (Sum) {
            const __m256i l =
                _mm256_and_si256(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(live + x))), taken);
            // For count, taken & 1 is 1 per taken pixel and madd adds them in pairs. l and values
            // are already zero at untaken pixels, so the other sums cover taken pixels only.
            count = _mm256_add_epi32(count, _mm256_madd_epi16(_mm256_and_si256(taken, one16), one16));
            liveSum = _mm256_add_epi32(liveSum, _mm256_madd_epi16(l, one16));
            liveSq = _mm256_add_epi32(liveSq, _mm256_madd_epi16(l, l));
            movedSum = _mm256_add_epi32(movedSum, _mm256_madd_epi16(values, one16));
            movedSq = _mm256_add_epi32(movedSq, _mm256_madd_epi16(values, values));
            product = _mm256_add_epi32(product, _mm256_madd_epi16(l, values));
        }
    }
    if (Sum) {
        sums.count += laneTotal(count);
        sums.live += laneTotal(liveSum);
        sums.liveSq += laneTotal(liveSq);
        sums.moved += laneTotal(movedSum);
        sums.movedSq += laneTotal(movedSq);
        sums.product += laneTotal(product);
    }
    // The caller resumes at x and handles a block that did not qualify in its 8-pixel loop.
    return x;
}
#endif

// The warp of warpLinearWhere into `moved`; with Sum, also the sums over the
// taken pixels with `live`.
template <bool Sum>
void warpTaken(const cv::Mat& image, const double m[6], const cv::Mat& where, const cv::Mat& live, cv::Mat& moved,
               CoveredSums& sums)
{
    // OpenCV's fixed-point bilinear warp: map points in 1/32 pixel (10
    // fraction bits, rounded to 5), weights in 1/32768 from a table of
    // (32 - fy)(32 - fx) x 32 and the like; the weight 32768 of a whole-pixel
    // point is kept as a short (32767 and 1 on the far corner).
    constexpr int kBits = 10;
    constexpr int kScale = 1 << kBits;
    constexpr int kTabBits = 5;
    constexpr int kTab = 1 << kTabBits;
    // kRound = 16 is half of a 1/32 step in 1/1024 units; adding it makes the shift by 5 round the
    // map point to the nearest 1/32.
    constexpr int kRound = kScale / kTab / 2;
    constexpr int kCoefBits = 15;
    const int width = where.cols;
    // columns keeps the vector sizes valid if width were negative.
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
        // The shift by 5 gives the whole pixel, saturated to short as the warp does, and the low
        // five bits give the fraction.
        const int sx = cv::saturate_cast<short>(fx >> kTabBits);
        const int sy = cv::saturate_cast<short>(fy >> kTabBits);
        const int ax = fx & (kTab - 1);
        const int ay = fy & (kTab - 1);
        // For example, fractions ax = 8 and ay = 16 give w00 = 16 x 24 x 32 = 12288, w01 = 16 x 8
        // x 32 = 4096, w10 = 12288 and w11 = 4096, which sum to 32768.
        int w00 = (kTab - ay) * (kTab - ax) * kTab;
        const int w01 = (kTab - ay) * ax * kTab;
        const int w10 = ay * (kTab - ax) * kTab;
        int w11 = ay * ax * kTab;
        // On a whole-pixel point w00 would be 32768, too large for the 16-bit weights of the
        // vector forms; 32767 and 1 keep this path giving the same result as those forms.
        if (ax == 0 && ay == 0) {
            w00 = (1 << kCoefBits) - 1;
            w11 = 1;
        }
        // Unsigned compares make negative coordinates fail, so a corner outside the image adds
        // nothing.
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
        // Adding 16384 rounds half up before the 15 weight bits are dropped.
        return cv::saturate_cast<uchar>((sum + kHalf) >> kCoefBits);
    };
    // Read once per call; only x86-64 GCC builds use it.
    [[maybe_unused]] const bool avx2 = simdpath::hasAvx2();
    for (int y = 0; y < where.rows; ++y) {
        const uchar* take = where.ptr<uchar>(y);
        const uchar* liveRow = Sum ? live.ptr<uchar>(y) : nullptr;
        uchar* out = moved.ptr<uchar>(y);
        // first and end bound the taken pixels of the row, and everything outside them is written
        // as 0 at once. A row with nothing taken has first = end = width and is zeroed whole.
        int first = 0;
        while (first < width && !take[first])
            ++first;
        int end = width;
        while (end > first && !take[end - 1])
            --end;
        std::memset(out, 0, size_t(first));
        std::memset(out + end, 0, size_t(width - end));
        // This is the row's source start in 1/1024 pixel plus kRound; x0 + dx[x] shifted by 5 is
        // the 1/32 point of column x.
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kScale) + kRound;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kScale) + kRound;
        // One pixel outside the vector loop: 0 where not taken.
        const auto single = [&](int x) {
            if (!take[x]) {
                out[x] = 0;
                return;
            }
            const uchar v = one((x0 + dx[size_t(x)]) >> (kBits - kTabBits), (y0 + dy[size_t(x)]) >> (kBits - kTabBits));
            out[x] = v;
            // Sums cover taken pixels only; with Sum false, liveRow is null and never read.
            if (Sum) {
                const int l = liveRow[x];
                ++sums.count;
                sums.live += l;
                sums.liveSq += l * l;
                sums.moved += v;
                sums.movedSq += v * v;
                sums.product += l * v;
            }
        };
        int x = first;
#if CV_SIMD128
        // Eight pixels at a time where all four corners of each lie inside.
        LaneSums lanes;
        const cv::v_int32x4 vx0 = cv::v_setall_s32(x0);
        const cv::v_int32x4 vy0 = cv::v_setall_s32(y0);
        const cv::v_int32x4 fraction = cv::v_setall_s32(kTab - 1);
        const cv::v_int32x4 half = cv::v_setall_s32(kHalf);
        const cv::v_int32x4 rowStep = cv::v_setall_s32(int(step));
        const cv::v_uint32x4 lastX = cv::v_setall_u32(unsigned(w - 1));
        const cv::v_uint32x4 lastY = cv::v_setall_u32(unsigned(h - 1));
        const cv::v_int32x4 firstFour(0, 1, 2, 3);
        const cv::v_int32x4 lastFour(4, 5, 6, 7);
        const cv::v_int16x8 ones = cv::v_setall_s16(1);
        while (x + 8 <= end) {
#if defined(__x86_64__) && defined(__GNUC__)
            // The AVX2 form is tried while sixteen pixels remain. If it took no block (stopped ==
            // x), these eight pixels go through the loop below instead, and the next pass tries
            // AVX2 again.
            if (avx2 && x + 16 <= end) {
                const int stopped = warpRunsAvx2<Sum>(pixels, step, w, h, x0, y0, dx.data(), dy.data(), take, liveRow,
                                                      out, x, end, sums);
                if (stopped != x) {
                    x = stopped;
                    continue;
                }
            }
#endif
            cv::v_int32x4 fx[2];
            cv::v_int32x4 fy[2];
            cv::v_int32x4 offset[2];
            // inside holds only if every one of the eight points has both corner columns and both
            // corner rows in the image.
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
            // A single point near or past the edge sends all eight through single, which handles
            // missing corners one pixel at a time.
            if (!inside) {
                for (int k = 0; k < 8; ++k)
                    single(x + k);
                x += 8;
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
            // v_sub_wrap and v_add_wrap keep the 16-bit wrap: 32768 wraps to -32768, and
            // subtracting 1 then gives 32767.
            const cv::v_int16x8 w00 = cv::v_sub_wrap(cv::v_shl<kTabBits>(by * bx), onPixel);
            const cv::v_int16x8 w01 = cv::v_shl<kTabBits>(by * ax);
            const cv::v_int16x8 w10 = cv::v_shl<kTabBits>(ay * bx);
            const cv::v_int16x8 w11 = cv::v_add_wrap(cv::v_shl<kTabBits>(ay * ax), onPixel);
            cv::v_int16x8 topWeights[2];
            cv::v_int16x8 bottomWeights[2];
            // zip interleaves w00 and w01 per pixel, so each pair of lanes meets its top-left and
            // top-right pixel in v_dotprod.
            cv::v_zip(w00, w01, topWeights[0], topWeights[1]);
            cv::v_zip(w10, w11, bottomWeights[0], bottomWeights[1]);
            // Each corner pair, left and right, as neighbouring 16-bit lanes:
            // [0] the four pixels of the first half, [1] of the second.
            cv::v_int16x8 top[2];
            cv::v_int16x8 bottom[2];
            const int start = cv::v_extract_n<0>(offset[0]);
            const cv::v_int32x4 base = cv::v_setall_s32(start);
            // Offsets start..start+7 mean the eight points are consecutive source pixels of one
            // row.
            if (cv::v_check_all((offset[0] == base + firstFour) & (offset[1] == base + lastFour))) {
                // The eight points lie on one source row, a pixel apart: the
                // row's nine bytes from there, read as two runs.
                const uchar* p = pixels + start;
                cv::v_uint16x8 a;
                cv::v_uint16x8 b;
                // Zipping bytes p..p+7 with p+1..p+8 places each pixel next to its right
                // neighbour: a holds pixels 0-3 and b holds pixels 4-7.
                cv::v_zip(cv::v_load_expand(p), cv::v_load_expand(p + 1), a, b);
                top[0] = cv::v_reinterpret_as_s16(a);
                top[1] = cv::v_reinterpret_as_s16(b);
                cv::v_zip(cv::v_load_expand(p + step), cv::v_load_expand(p + step + 1), a, b);
                bottom[0] = cv::v_reinterpret_as_s16(a);
                bottom[1] = cv::v_reinterpret_as_s16(b);
            } else {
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
                    // The top pairs of the four points fill the low eight bytes and the bottom
                    // pairs the high eight; v_expand splits them into the top and bottom vectors.
                    const cv::v_uint16x8 pairs(pair(p0), pair(p1), pair(p2), pair(p3), pair(p0 + step),
                                               pair(p1 + step), pair(p2 + step), pair(p3 + step));
                    cv::v_uint16x8 topPixels;
                    cv::v_uint16x8 bottomPixels;
                    cv::v_expand(cv::v_reinterpret_as_u8(pairs), topPixels, bottomPixels);
                    top[part] = cv::v_reinterpret_as_s16(topPixels);
                    bottom[part] = cv::v_reinterpret_as_s16(bottomPixels);
                }
            }
            cv::v_int32x4 value[2];
#pragma GCC unroll 2
            for (int part = 0; part < 2; ++part) {
                // The bottom pair times its weights plus half, then the top pair, shifted by 15:
                // the same rounding as single.
                value[part] = cv::v_shr<kCoefBits>(
                    cv::v_dotprod(top[part], topWeights[part], cv::v_dotprod(bottom[part], bottomWeights[part], half)));
            }
            // 0 where the pixel is not taken.
            const cv::v_uint16x8 taken = cv::v_load_expand(take + x) != cv::v_setzero_u16();
            // The values are packed to 16 bits and masked; v_pack_u_store then saturates them to
            // bytes.
            const cv::v_int16x8 values = cv::v_pack(value[0], value[1]) & cv::v_reinterpret_as_s16(taken);
            cv::v_pack_u_store(out + x, values);
            if (Sum) {
                const cv::v_int16x8 l = cv::v_reinterpret_as_s16(cv::v_load_expand(liveRow + x) & taken);
                lanes.count += cv::v_dotprod(cv::v_reinterpret_as_s16(taken) & ones, ones);
                lanes.live += cv::v_dotprod(l, ones);
                lanes.liveSq += cv::v_dotprod(l, l);
                lanes.moved += cv::v_dotprod(values, ones);
                lanes.movedSq += cv::v_dotprod(values, values);
                lanes.product += cv::v_dotprod(l, values);
            }
            x += 8;
        }
        // lanes is created anew for each row, so its sums are added into the totals here, once per
        // row.
        if (Sum)
            lanes.addTo(sums);
#endif
        // Pixels past the last whole group of eight, and every pixel of a short row, are handled
        // one by one.
        for (; x < end; ++x)
            single(x);
    }
}

}  // namespace

void warpLinearWhere(const cv::Mat& image, const cv::Mat& warp, const cv::Mat& where, const cv::Mat& live,
                     cv::Mat& moved, CoveredSums& sums)
{
    // sums is reset first, so an early return reports zero sums. moved takes where's size, and
    // because every pixel of each row is written, create need not clear it.
    sums = CoveredSums{};
    moved.create(where.size(), CV_8UC1);
    // Refused input gives an all-0 moved and zero sums. The image and where may differ in size;
    // the where grid is the output.
    if (image.empty() || image.type() != CV_8UC1 || where.type() != CV_8UC1 || live.type() != CV_8UC1
        || live.size() != where.size() || warp.rows != 2 || warp.cols != 3 || warp.type() != CV_64FC1) {
        moved.setTo(0);
        return;
    }
    double m[6];
    inverseWarp(warp, m);
    // With Sum set, moved and the sums of the taken pixels are produced in one pass.
    warpTaken<true>(image, m, where, live, moved, sums);
}

cv::Mat warpLinearWhere(const cv::Mat& image, const cv::Mat& warp, const cv::Mat& where)
{
    // moved starts zeroed, so refused input returns all 0; this form has no live image and gathers
    // no sums.
    cv::Mat moved = cv::Mat::zeros(where.size(), CV_8UC1);
    if (image.empty() || image.type() != CV_8UC1 || where.type() != CV_8UC1 || warp.rows != 2 || warp.cols != 3
        || warp.type() != CV_64FC1)
        return moved;
    double m[6];
    inverseWarp(warp, m);
    CoveredSums unused;
    // An empty live Mat is passed because warpTaken with Sum false never reads it.
    warpTaken<false>(image, m, where, cv::Mat(), moved, unused);
    return moved;
}

}  // namespace venskv
