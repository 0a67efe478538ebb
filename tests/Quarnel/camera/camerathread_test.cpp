// The frame helpers of the camera source files.
#include <QtCore/QByteArray>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "camerathread.h"

namespace {

// FindMagicNo gives the offset of the first complete four-byte magic lying wholly inside the first
// length bytes, or -1. A partial start before it must not hide it, and a null buffer or a length
// that is not positive gives -1.
TEST(FindMagicNo, FindsTheFirstMagicWithinTheLength)
{
    const QByteArray magic("\x73\x77\x82\x70", 4);
    struct Case
    {
        const char* name;
        QByteArray buffer;
        int length;  // -2: the buffer's size
        int expected;
    };
    const Case cases[] = {
        {"at the start", magic + "tail", -2, 0},
        {"after other bytes", "abc" + magic, -2, 3},
        {"first of two", "x" + magic + magic, -2, 1},
        {"partial match before it", QByteArray("\x73\x77", 2) + magic, -2, 2},
        {"first byte repeated", QByteArray("\x73", 1) + magic, -2, 1},
        {"cut by the length", "ab" + magic, 5, -1},
        {"exactly within the length", "ab" + magic, 6, 2},
        {"only three bytes of it", "ab" + magic.left(3), -2, -1},
        {"absent", QByteArray(64, '\x73'), -2, -1},
        {"zero length", magic, 0, -1},
        {"negative length", magic, -1, -1},
    };
    for (const Case& c : cases) {
        QByteArray buffer = c.buffer;
        // -2 stands for the whole buffer, e.g. 8 for magic + "tail". With "ab" + magic, a length
        // of 5 ends one byte short of the magic and finds nothing, while 6 finds it at offset 2.
        const int length = c.length == -2 ? buffer.size() : c.length;
        EXPECT_EQ(FindMagicNo(buffer.data(), length), c.expected) << c.name;
    }
    EXPECT_EQ(FindMagicNo(nullptr, 16), -1);
}

// TimeFilter must match the step-by-step reference exactly, including its rounding and its
// saturation to 8 bits after each step, and must keep the frames' own type.
TEST(TimeFilter, WeighsFiveFramesInTheirOwnType)
{
    // A fixed seed makes the frames, and so the reference, the same on every run.
    cv::RNG rng(7);
    QList<cv::Mat> frames;
    for (int i = 0; i < 5; ++i) {
        cv::Mat m(13, 17, CV_8UC3);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        frames.append(m);
    }
    // Reference: the same sums with OpenCV's weighted addition, one at a time.
    cv::Mat reference;
    cv::addWeighted(frames[0], 0.065, frames[1], 0.135, 0, reference);
    cv::addWeighted(reference, 1.0, frames[2], 0.6, 0, reference);
    cv::addWeighted(reference, 1.0, frames[3], 0.135, 0, reference);
    cv::addWeighted(reference, 1.0, frames[4], 0.065, 0, reference);

    cv::Mat result;
    TimeFilter(frames, result);
    ASSERT_EQ(result.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(result, reference, cv::NORM_INF), 0.0);

    // A steady scene stays as it is (the weights add up to 1).
    QList<cv::Mat> steady;
    for (int i = 0; i < 5; ++i)
        steady.append(cv::Mat(4, 4, CV_8UC1, cv::Scalar(200)));
    TimeFilter(steady, result);
    EXPECT_EQ(cv::norm(result, steady[0], cv::NORM_INF), 0.0);
}

// With two frames the earlier result keeps both its size and its value.
TEST(TimeFilter, FewerThanFiveFramesLeaveTheResultAlone)
{
    QList<cv::Mat> frames{cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)), cv::Mat(2, 2, CV_8UC1, cv::Scalar(9))};
    cv::Mat result(1, 1, CV_8UC1, cv::Scalar(42));
    TimeFilter(frames, result);
    EXPECT_EQ(result.at<unsigned char>(0, 0), 42);
}

}  // namespace
