#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "simdpath.h"
#include "venskv_util.h"

namespace {

// Descriptors with only a few bits that may differ, so equal distances and
// contested nearest rows are common.
cv::Mat descriptors(int rows, int cols, int spreadBits, uint64 seed)
{
    cv::RNG rng(seed);
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < rows; ++i)
        for (int b = 0; b < spreadBits; ++b)
            m.at<uchar>(i, rng.uniform(0, cols)) |= uchar(1 << rng.uniform(0, 8));
    return m;
}

struct MatchRow {
    const char* name;
    int queries, trains, cols, spreadBits;
};

class CrossCheckedMatches : public ::testing::TestWithParam<MatchRow>
{
};

// The similarity model's keypoint comparison depends on getting OpenCV's
// cross-checked brute-force matches exactly, ties included.
TEST_P(CrossCheckedMatches, AreOpenCvsBruteForceMatches)
{
    const MatchRow& row = GetParam();
    for (uint64 seed = 1; seed <= 40; ++seed) {
        const cv::Mat query = descriptors(row.queries, row.cols, row.spreadBits, seed);
        const cv::Mat train = descriptors(row.trains, row.cols, row.spreadBits, seed + 1000);
        std::vector<cv::DMatch> expected;
        cv::BFMatcher(cv::NORM_HAMMING, true).match(query, train, expected);
        const std::vector<cv::DMatch> ours = venskv::crossCheckedHammingMatches(query, train);
        ASSERT_EQ(ours.size(), expected.size()) << "seed " << seed;
        for (size_t k = 0; k < ours.size(); ++k) {
            ASSERT_EQ(ours[k].queryIdx, expected[k].queryIdx) << "seed " << seed << " match " << k;
            ASSERT_EQ(ours[k].trainIdx, expected[k].trainIdx) << "seed " << seed << " match " << k;
            ASSERT_EQ(ours[k].distance, expected[k].distance) << "seed " << seed << " match " << k;
        }
    }
}

// Every vector form the processor has gives the plain form's matches, with
// query rows in whole blocks of the vector forms and with rows left over.
TEST_P(CrossCheckedMatches, AreThePlainFormsOnEveryForm)
{
    const MatchRow& row = GetParam();
    for (const simdpath::Path path : {simdpath::Path::Avx512, simdpath::Path::Avx2, simdpath::Path::Sse}) {
        for (uint64 seed = 1; seed <= 20; ++seed) {
            const cv::Mat query = descriptors(row.queries, row.cols, row.spreadBits, seed);
            const cv::Mat train = descriptors(row.trains, row.cols, row.spreadBits, seed + 1000);
            std::vector<cv::DMatch> plain;
            {
                simdpath::ScopedPath use(simdpath::Path::Plain);
                plain = venskv::crossCheckedHammingMatches(query, train);
            }
            simdpath::ScopedPath use(path);
            const std::vector<cv::DMatch> ours = venskv::crossCheckedHammingMatches(query, train);
            const std::string where =
                "form " + std::to_string(int(simdpath::widest())) + " seed " + std::to_string(seed);
            ASSERT_EQ(ours.size(), plain.size()) << where;
            for (size_t k = 0; k < ours.size(); ++k) {
                ASSERT_EQ(ours[k].queryIdx, plain[k].queryIdx) << where;
                ASSERT_EQ(ours[k].trainIdx, plain[k].trainIdx) << where;
                ASSERT_EQ(ours[k].distance, plain[k].distance) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Venskv, CrossCheckedMatches,
                         ::testing::Values(MatchRow{"OrbSized", 100, 100, 32, 40},
                                           MatchRow{"ManyTies", 60, 90, 32, 3},
                                           MatchRow{"FewerTrainRows", 80, 12, 32, 8},
                                           MatchRow{"OneTrainRow", 20, 1, 32, 8},
                                           MatchRow{"QueryRowsNotWholeBlocks", 13, 37, 32, 6},
                                           MatchRow{"OneQueryRow", 1, 20, 32, 8},
                                           MatchRow{"RowsNotWholeWords", 30, 30, 13, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Venskv, CrossCheckedMatchesOfNothingAreNone)
{
    const cv::Mat some = descriptors(5, 32, 8, 1);
    EXPECT_TRUE(venskv::crossCheckedHammingMatches(cv::Mat(), some).empty());
    EXPECT_TRUE(venskv::crossCheckedHammingMatches(some, cv::Mat()).empty());
    EXPECT_TRUE(venskv::crossCheckedHammingMatches(some, descriptors(5, 16, 8, 2)).empty());
}

}  // namespace

namespace {

// The keypoint comparison weighs only the pixels a template laid onto the crop
// covers; that mask must be OpenCV's nearest-neighbour warp of a full image.
TEST(Venskv, CoveredByWarpIsWhatOpenCvsWarpCovers)
{
    cv::RNG rng(77);
    for (const cv::Size size : {cv::Size(160, 160), cv::Size(97, 53), cv::Size(8, 8)}) {
        const cv::Mat whole(size, CV_8UC1, cv::Scalar(255));
        for (int k = 0; k < 300; ++k) {
            const double degrees = rng.uniform(-16.0, 16.0);
            const double scale = rng.uniform(0.88, 1.12);
            const cv::Point2f centre(float(rng.uniform(0.0, double(size.width))),
                                     float(rng.uniform(0.0, double(size.height))));
            cv::Mat warp = cv::getRotationMatrix2D(centre, degrees, scale);
            warp.at<double>(0, 2) += rng.uniform(-size.width / 3.0, size.width / 3.0);
            warp.at<double>(1, 2) += rng.uniform(-size.height / 3.0, size.height / 3.0);
            if (k % 10 == 0)  // whole-pixel shifts put map points exactly on pixel edges
                warp = (cv::Mat_<double>(2, 3) << 1, 0, k / 10 - 15, 0, 1, 7 - k / 20);
            cv::Mat expected;
            cv::warpAffine(whole, expected, warp, size, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
            const cv::Mat ours = venskv::coveredByWarp(warp, size);
            ASSERT_EQ(cv::countNonZero(ours != expected), 0)
                << size.width << "x" << size.height << " case " << k << " warp " << warp;
        }
    }
}

}  // namespace

namespace {

// A template laid onto the crop is weighed only where it covers the crop; the
// values there must be OpenCV's bilinear warp, bit for bit.
TEST(Venskv, WarpLinearWhereIsOpenCvsBilinearWarpThere)
{
    cv::RNG rng(91);
    for (const cv::Size size : {cv::Size(160, 160), cv::Size(97, 53), cv::Size(8, 8)}) {
        cv::Mat image(size, CV_8UC1);
        for (int k = 0; k < 200; ++k) {
            rng.fill(image, cv::RNG::UNIFORM, 0, 256);
            if (k % 3 == 0)
                image.setTo(255);  // the brightest grey where the weights sum highest
            const double degrees = rng.uniform(-16.0, 16.0);
            const double scale = rng.uniform(0.88, 1.12);
            const cv::Point2f centre(float(rng.uniform(0.0, double(size.width))),
                                     float(rng.uniform(0.0, double(size.height))));
            cv::Mat warp = cv::getRotationMatrix2D(centre, degrees, scale);
            warp.at<double>(0, 2) += rng.uniform(-size.width / 3.0, size.width / 3.0);
            warp.at<double>(1, 2) += rng.uniform(-size.height / 3.0, size.height / 3.0);
            if (k % 10 == 0)  // whole-pixel shifts: every point on a pixel, all weight on one corner
                warp = (cv::Mat_<double>(2, 3) << 1, 0, k / 10 - 15, 0, 1, 7 - k / 20);
            if (k % 10 == 5)  // half-pixel shifts
                warp = (cv::Mat_<double>(2, 3) << 1, 0, k / 10 - 9.5, 0, 1, 3.5 - k / 20);
            if (k % 10 == 3)  // shifts by fractions: runs of neighbouring points on one source row
                warp = (cv::Mat_<double>(2, 3) << 1, 0, rng.uniform(-9.0, 9.0), 0, 1, rng.uniform(-9.0, 9.0));
            if (k % 10 == 7) {  // a part that barely moved: runs broken now and then
                warp = cv::getRotationMatrix2D(centre, rng.uniform(-1.0, 1.0), rng.uniform(0.995, 1.005));
                warp.at<double>(0, 2) += rng.uniform(-3.0, 3.0);
            }
            cv::Mat expected;
            cv::warpAffine(image, expected, warp, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            const cv::Mat all(size, CV_8UC1, cv::Scalar(255));
            ASSERT_EQ(cv::countNonZero(venskv::warpLinearWhere(image, warp, all) != expected), 0)
                << size.width << "x" << size.height << " case " << k << " warp " << warp;
            cv::Mat where(size, CV_8UC1);
            rng.fill(where, cv::RNG::UNIFORM, 0, 2);
            const cv::Mat some = venskv::warpLinearWhere(image, warp, where);
            cv::Mat expectedThere = cv::Mat::zeros(size, CV_8UC1);
            expected.copyTo(expectedThere, where);
            ASSERT_EQ(cv::countNonZero(some != expectedThere), 0)
                << size.width << "x" << size.height << " case " << k << " only some pixels";

            // The same warp summing with a live crop in the same pass gives
            // what OpenCV's sums over the taken pixels give.
            cv::Mat live(size, CV_8UC1);
            rng.fill(live, cv::RNG::UNIFORM, 0, 256);
            cv::Mat moved(size, CV_8UC1, cv::Scalar(7));  // a reused buffer holding old pixels
            venskv::CoveredSums sums;
            venskv::warpLinearWhere(image, warp, where, live, moved, sums);
            ASSERT_EQ(cv::countNonZero(moved != expectedThere), 0)
                << size.width << "x" << size.height << " case " << k << " summed";
            cv::Mat taken = cv::Mat::zeros(size, CV_8UC1);
            live.copyTo(taken, where);
            EXPECT_EQ(sums.count, cv::countNonZero(where)) << "case " << k;
            EXPECT_EQ(double(sums.live), cv::sum(taken)[0]) << "case " << k;
            EXPECT_EQ(double(sums.liveSq), taken.dot(taken)) << "case " << k;
            EXPECT_EQ(double(sums.moved), cv::sum(expectedThere)[0]) << "case " << k;
            EXPECT_EQ(double(sums.movedSq), expectedThere.dot(expectedThere)) << "case " << k;
            EXPECT_EQ(double(sums.product), taken.dot(expectedThere)) << "case " << k;
        }
    }
}

}  // namespace
