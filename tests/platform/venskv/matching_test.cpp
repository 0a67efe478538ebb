#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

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

INSTANTIATE_TEST_SUITE_P(Venskv, CrossCheckedMatches,
                         ::testing::Values(MatchRow{"OrbSized", 100, 100, 32, 40},
                                           MatchRow{"ManyTies", 60, 90, 32, 3},
                                           MatchRow{"FewerTrainRows", 80, 12, 32, 8},
                                           MatchRow{"OneTrainRow", 20, 1, 32, 8},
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

// A crop a camera could give: shading, blobs and boxes of any grey, noise.
cv::Mat cameraLike(cv::Size size, uint64 seed)
{
    cv::RNG rng(seed);
    cv::Mat m(size, CV_8UC1);
    m.forEach<uchar>([&](uchar& p, const int* pos) { p = uchar(60 + (pos[0] + pos[1]) * 80 / (size.width + size.height)); });
    for (int i = 0; i < 6 + size.area() / 1500; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::circle(m, c, rng.uniform(2, std::max(3, size.width / 6)), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
        const cv::Rect r(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(4, 30), rng.uniform(4, 30));
        m(r & cv::Rect(0, 0, size.width, size.height)).setTo(rng.uniform(0, 256));
    }
    cv::Mat noise(size, CV_16SC1);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat wide;
    m.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(m, CV_8UC1);
    return m;
}

struct OrbRow {
    const char* name;
    cv::Size size;
    int mask;  // 0 none, 1 ellipse, 2 ellipse with a hole
    int maxKeypoints;
    int fastThreshold;
};

std::ostream& operator<<(std::ostream& os, const OrbRow& row)
{
    return os << row.name;
}

class LevelOrbRows : public ::testing::TestWithParam<OrbRow>
{
};

// The similarity model finds a live crop's keypoints level by level on two
// threads; the keypoint comparison needs exactly what one ORB call gives.
TEST_P(LevelOrbRows, GiveWhatOneOrbCallGives)
{
    const OrbRow& row = GetParam();
    const venskv::LevelOrb orb(row.maxKeypoints, 1.2f, 3, 15, row.fastThreshold);
    cv::Mat mask;
    if (row.mask != 0) {
        mask = cv::Mat::zeros(row.size, CV_8UC1);
        cv::ellipse(mask, cv::Point(row.size.width / 2, row.size.height / 2),
                    cv::Size(row.size.width / 2 - 1, row.size.height / 2 - 1), 0, 0, 360, cv::Scalar(255), cv::FILLED);
        if (row.mask == 2)
            mask(cv::Rect(row.size.width / 3, row.size.height / 4, row.size.width / 5, row.size.height / 3)).setTo(0);
    }
    size_t total = 0;
    for (uint64 seed = 1; seed <= 30; ++seed) {
        const cv::Mat crop = cameraLike(row.size, seed * 7 + uint64(row.size.width));
        std::vector<cv::KeyPoint> expected;
        cv::Mat expectedDescriptors;
        orb.whole()->detectAndCompute(crop, mask, expected, expectedDescriptors);
        std::vector<cv::KeyPoint> ours;
        cv::Mat ourDescriptors;
        orb.detectAndCompute(crop, mask, ours, ourDescriptors);
        total += ours.size();
        ASSERT_EQ(ours.size(), expected.size()) << "seed " << seed;
        for (size_t k = 0; k < ours.size(); ++k) {
            ASSERT_EQ(ours[k].pt, expected[k].pt) << "seed " << seed << " keypoint " << k;
            ASSERT_EQ(ours[k].octave, expected[k].octave) << "seed " << seed << " keypoint " << k;
            ASSERT_EQ(ours[k].size, expected[k].size) << "seed " << seed << " keypoint " << k;
            ASSERT_EQ(ours[k].angle, expected[k].angle) << "seed " << seed << " keypoint " << k;
            ASSERT_EQ(ours[k].response, expected[k].response) << "seed " << seed << " keypoint " << k;
        }
        ASSERT_EQ(ourDescriptors.size(), expectedDescriptors.size()) << "seed " << seed;
        ASSERT_EQ(ourDescriptors.type(), expectedDescriptors.type()) << "seed " << seed;
        if (!ours.empty()) {
            ASSERT_EQ(cv::countNonZero(ourDescriptors != expectedDescriptors), 0) << "seed " << seed;
        }
    }
    if (row.size.area() >= 80 * 80) {
        EXPECT_GE(total, size_t(30 * std::min(row.maxKeypoints, 12) / 2)) << "crops this size carry keypoints";
    }
}

INSTANTIATE_TEST_SUITE_P(Venskv, LevelOrbRows,
                         ::testing::Values(OrbRow{"Roi160Ellipse", {160, 160}, 1, 100, 12},
                                           OrbRow{"Roi160WithHole", {160, 160}, 2, 100, 12},
                                           OrbRow{"Wide97x53NoMask", {97, 53}, 0, 100, 12},
                                           OrbRow{"Large320x240", {320, 240}, 1, 100, 12},
                                           OrbRow{"FewKeypoints", {120, 90}, 1, 7, 20},
                                           OrbRow{"TooSmallForAnyLevel", {24, 24}, 0, 100, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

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
        }
    }
}

}  // namespace
