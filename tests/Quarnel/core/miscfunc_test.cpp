/*
 * Checks the pixel conversions from miscfunc.h. These turn 4-byte pixels into grey or hue, spread
 * grey back into pixels, split and join byte planes, and convert semi-planar YUV, YV12 and Bayer
 * mosaics; one more test covers the generated grey-table source. Most tests build frames with
 * OpenCV and compare them either with an OpenCV conversion, within a stated tolerance, or with a
 * per-pixel reference written here; the exhaustive tests run all 2^24 colours or YUV triples. The
 * PixelForms suite converts each frame on the active vector path and again under
 * simdpath::ScopedPath Plain, and the bytes must match. Refusal tests prefill outputs with a
 * marker byte and check that nothing changed.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "miscfunc.h"
#include "simdpath.h"
#include "testsupport.h"

// The conversions treat a 4-byte pixel as an int with byte 0 least
// significant; the tests lay pixels out in cv::Mat bytes, so they assume the
// little-endian machines the station runs on.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {

// Table rows print as their names in failure messages.
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    // The decltype takes part in overload resolution, so this template only exists for row types
    // that have a name member; the comma makes the return type the stream reference. Every
    // parameter table below gets readable failure output this way.
    return os << row.name;
}

// Reads a CV_8UC4 Mat's bytes as one int per pixel. With the little-endian assertion above,
// channel 0 becomes the int's low byte.
int* asPixels(cv::Mat& rgba)
{
    return reinterpret_cast<int*>(rgba.data);
}

// Byte 3 is left 0. For example, packPixel(255, 0, 1) is 0x0100ff.
int packPixel(int b0, int b1, int b2)
{
    return b0 | (b1 << 8) | (b2 << 16);
}

// Random colours plus every corner of the colour cube and a few greys, so
// the extremes and the ties between channels are covered too.
cv::Mat testColours(int rows, int cols)
{
    // cv::randu fills all four channels, so every pixel after the fixed ones carries a random byte
    // 3. The grey and hue comparisons with OpenCV therefore also check that byte 3 is ignored.
    cv::Mat image(rows, cols, CV_8UC4);
    cv::randu(image, 0, 256);
    const int fixed[][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                            {255, 255, 0}, {0, 255, 255},   {255, 0, 255}, {128, 128, 128}, {1, 0, 0},
                            {255, 0, 1},   {254, 255, 255}, {7, 7, 8}};
    // The fixed colours go in row-major order from pixel 0, using k / cols and k % cols. The image
    // needs at least 13 pixels.
    int k = 0;
    for (const auto& c : fixed) {
        auto& p = image.at<cv::Vec4b>(k / cols, k % cols);
        p = cv::Vec4b(c[0], c[1], c[2], 0);
        ++k;
    }
    return image;
}

// minMaxLoc takes only single-channel input, so reshape(1) spreads the channels into one channel.
// The result is the largest difference over every byte, and 0 means the images are identical.
// absdiff needs both Mats to have the same size and type.
double maxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double maxValue = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxValue);
    return maxValue;
}

// ---- grey ----

struct GrayRow {
    const char* name;
    // The three bytes of the pixel, least significant first. The expected value is the table grey,
    // truncated.
    int b0, b1, b2;
    int expected;
};

// Has no members of its own; it only gives TEST_P a parameter type.
class RGB2GrayRows : public ::testing::TestWithParam<GrayRow>
{
};

TEST_P(RGB2GrayRows, GivesTheTableWeightedGrey)
{
    const GrayRow& row = GetParam();
    // 0x5a << 24 still fits a positive int, and a nonzero byte 3 shows whether the conversions
    // read it.
    int pixel = packPixel(row.b0, row.b1, row.b2) | (0x5a << 24);  // byte 3 is ignored
    // Both conversions are checked one after the other, and each starts from 99 so a call that
    // writes nothing fails.
    uchar gray = 99;
    RGB2Gray(&gray, &pixel, 1, 1);
    EXPECT_EQ(gray, row.expected);
    gray = 99;
    RGBA2Gray(&gray, &pixel, 1, 1);
    EXPECT_EQ(gray, row.expected);
}

// Expected values trace through the table. Red is gaRGB2Gray[255] / 1024 = 78074 / 1024 = 76.2, so
// 76. White is (78074 + 153277 + 29767) / 1024 = 261118 / 1024 = 254.99, which truncates to 254
// rather than 255.
INSTANTIATE_TEST_SUITE_P(Miscfunc, RGB2GrayRows,
                         ::testing::Values(GrayRow{"White", 255, 255, 255, 254},
                                           GrayRow{"Black", 0, 0, 0, 0},
                                           GrayRow{"RedIsByteZero", 255, 0, 0, 76},
                                           GrayRow{"Green", 0, 255, 0, 149},
                                           GrayRow{"Blue", 0, 0, 255, 29}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table is three 256-entry blocks indexed by channel × 256 + byte value, and their sum over
// 1024 is the grey. Entry 1 of each block is 306, 601 and 116. The entries are not multiples of
// those: entry 255 is 78074, not 255 × 306 = 78030, so each entry is truncated on its own.
TEST(Miscfunc, GrayTableHoldsTheTruncatedSinglePrecisionWeights)
{
    EXPECT_EQ(gaRGB2Gray[0], 0);
    EXPECT_EQ(gaRGB2Gray[1], 306);
    EXPECT_EQ(gaRGB2Gray[257], 601);
    EXPECT_EQ(gaRGB2Gray[513], 116);
    EXPECT_EQ(gaRGB2Gray[255], 78074);
    EXPECT_EQ(gaRGB2Gray[511], 153277);
    EXPECT_EQ(gaRGB2Gray[767], 29767);
}

// OpenCV rounds its fixed-point sum, the table truncates: at most 1 apart.
TEST(Miscfunc, GrayIsWithinOneOfOpenCvWithByteZeroAsRed)
{
    cv::Mat image = testColours(48, 64);
    cv::Mat rgb;
    // Dropping byte 3 and then using COLOR_RGB2GRAY makes OpenCV treat byte 0 as red, the same
    // order the table uses.
    cv::cvtColor(image, rgb, cv::COLOR_RGBA2RGB);
    cv::Mat reference;
    cv::cvtColor(rgb, reference, cv::COLOR_RGB2GRAY);

    // The prefill of 7 only matters if a pixel is never written; it then shows up as a large
    // difference.
    cv::Mat ours(image.size(), CV_8UC1, cv::Scalar(7));
    RGBA2Gray(ours.data, asPixels(image), image.cols, image.rows);
    EXPECT_LE(maxAbsDiff(ours, reference), 1.0);
}

// Whole frames use fixed-point weights; every colour must still give the
// table's grey.
TEST(Miscfunc, GrayOfEveryColourFollowsTheTable)
{
    // Each pass holds every pair of bytes 0 and 1 (k & 0xff and k >> 8) with a fixed byte 2. Over
    // 256 passes all 2^24 colours go through a 256 × 256 frame.
    std::vector<int> pixels(1 << 16);
    std::vector<uchar> gray(pixels.size());
    for (int b2 = 0; b2 < 256; ++b2) {
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = int(k) | (b2 << 16);
        RGBA2Gray(gray.data(), pixels.data(), 256, 256);
        for (size_t k = 0; k < pixels.size(); ++k) {
            // Integer division truncates here, which is the rule the whole-frame path must
            // reproduce exactly, not merely within 1.
            const int expected = (gaRGB2Gray[k & 0xff] + gaRGB2Gray[256 + (k >> 8)] + gaRGB2Gray[512 + b2]) / 1024;
            ASSERT_EQ(gray[k], expected) << "bytes " << (k & 0xff) << ", " << (k >> 8) << ", " << b2;
        }
    }
}

// Byte 3 carries no colour: frames that come with it set (Qt's 0xffRRGGBB)
// give the same grey and hue. 70 pixels run through the frame loops and their
// plain ends.
TEST(Miscfunc, GrayAndHueIgnoreByteThree)
{
    cv::Mat noAlpha(1, 70, CV_8UC4);
    cv::randu(noAlpha, 0, 256);
    // The two frames share every colour byte. One has byte 3 at 0 and the clone has it at 255.
    noAlpha.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
    cv::Mat opaque = noAlpha.clone();
    opaque.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
    // Both conversions take the same argument list, so one loop runs them both. Each gets fresh
    // outputs prefilled with different values, so unwritten bytes would also differ.
    for (auto convert : {&RGBA2Gray, &RGBA2Hue}) {
        cv::Mat a(1, 70, CV_8UC1, cv::Scalar(1));
        cv::Mat b(1, 70, CV_8UC1, cv::Scalar(2));
        convert(a.data, asPixels(noAlpha), 70, 1);
        convert(b.data, asPixels(opaque), 70, 1);
        EXPECT_EQ(cv::countNonZero(a != b), 0);
        const cv::Vec4b last = noAlpha.at<cv::Vec4b>(0, 69);
        // Equality alone would pass if both frames were wrong in the same way. Checking the last
        // pixel against the scalar formula ties the result to the reference.
        EXPECT_EQ(a.at<uchar>(0, 69), convert == &RGBA2Hue ? RGB2HueByte(last[0], last[1], last[2])
                                                            : (gaRGB2Gray[last[0]] + gaRGB2Gray[256 + last[1]]
                                                               + gaRGB2Gray[512 + last[2]]) / 1024);
    }
}

// ---- hue ----

struct HueRow {
    const char* name;
    // The expected hue is on the 0..254 circle.
    int r, g, b;
    int expected;
};

class RGB2HueByteRows : public ::testing::TestWithParam<HueRow>
{
};

TEST_P(RGB2HueByteRows, GivesTheHueOnA255StepCircle)
{
    const HueRow& row = GetParam();
    EXPECT_EQ(RGB2HueByte(row.r, row.g, row.b), row.expected);
    int pixel = packPixel(row.r, row.g, row.b);
    uchar hue = 99;
    RGBA2Hue(&hue, &pixel, 1, 1);
    EXPECT_EQ(hue, row.expected);
}

// Traced through hueReference. Yellow 255,255,0 takes the red case because r is tested first: h =
// 255 / 255 = 1, then 42.5 truncates to 42. Cyan takes the green case: h = 3, 127.5 gives 127.
// Magenta gives (0 − 255) / 255 + 6 = 5, and 212.5 gives 212. DarkOrange gives h = 1 / 2, and
// 21.25 gives 21.
INSTANTIATE_TEST_SUITE_P(Miscfunc, RGB2HueByteRows,
                         ::testing::Values(HueRow{"Red", 255, 0, 0, 0},
                                           HueRow{"Green", 0, 255, 0, 85},
                                           HueRow{"Blue", 0, 0, 255, 170},
                                           HueRow{"RedTowardsBlueWrapsTo254", 255, 0, 1, 254},
                                           HueRow{"Grey", 128, 128, 128, 0},
                                           HueRow{"Black", 0, 0, 0, 0},
                                           HueRow{"YellowTieTakesRedCase", 255, 255, 0, 42},
                                           HueRow{"CyanTieTakesGreenCase", 0, 255, 255, 127},
                                           HueRow{"Magenta", 255, 0, 255, 212},
                                           HueRow{"DarkOrange", 2, 1, 0, 21}),
                         [](const auto& info) { return std::string(info.param.name); });

// OpenCV's full-range hue H_cv spans 256 steps per turn, ours 255, so
// ours ~ H_cv * 255 / 256. OpenCV rounds and we truncate, so the two are
// compared on the 255-step circle with a tolerance of 2.
TEST(Miscfunc, HueIsWithinTwoOfOpenCvFullRangeHueScaledTo255Steps)
{
    cv::Mat image = testColours(48, 64);
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_RGBA2RGB);
    cv::Mat hsv;
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);

    // 255 is outside what the conversion produces, so the check at 220 catches any pixel left
    // unwritten.
    cv::Mat ours(image.size(), CV_8UC1, cv::Scalar(255));
    RGBA2Hue(ours.data, asPixels(image), image.cols, image.rows);

    double worst = 0;
    for (int i = 0; i < image.rows; ++i) {
        for (int j = 0; j < image.cols; ++j) {
            const int mine = ours.at<uchar>(i, j);
            // In the formula h stays below 6, so h × 42.5 stays below 255 and truncates to at most
            // 254.
            ASSERT_LE(mine, 254) << "at " << i << "," << j;
            const double scaled = hsv.at<cv::Vec3b>(i, j)[0] * 255.0 / 256.0;
            // This is the distance around the circle. For example, ours 254 against OpenCV 0 gives
            // diff 254, and min(254, 255 − 254) = 1.
            double diff = std::fmod(std::abs(mine - scaled), 255.0);
            diff = std::min(diff, 255.0 - diff);
            worst = std::max(worst, diff);
            EXPECT_LE(diff, 2.0) << "at " << i << "," << j << " ours " << mine << " OpenCV "
                                 << int(hsv.at<cv::Vec3b>(i, j)[0]);
        }
    }
    // Records the largest difference seen in the test's XML output, even when every pixel passes.
    RecordProperty("worstHueDifference", std::to_string(worst));
}

// The formula as written, one colour at a time: float quotient, the
// product with 42.5 truncated.
int hueReference(int r, int g, int b)
{
    const int maxValue = std::max({r, g, b});
    const int minValue = std::min({r, g, b});
    // Grey and black have no hue and get 0, as the Grey and Black rows expect.
    if (maxValue == 0 || maxValue == minValue)
        return 0;
    const float d = float(maxValue - minValue);
    float h;
    if (r == maxValue) {
        h = (g - b) / d;
        // Only the red case can go negative. When g < b the quotient lies in [−1, 0), and adding 6
        // moves it into [5, 6).
        if (g < b)
            h += 6;
    } else if (g == maxValue) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    // h is never negative, so int() truncation is a floor. The whole-frame path must match it bit
    // for bit, float quotient included.
    return int(h * 42.5);
}

TEST(Miscfunc, HueOfEveryColourFollowsTheFormula)
{
    std::vector<int> pixels(1 << 16);
    std::vector<uchar> hue(pixels.size());
    for (int b2 = 0; b2 < 256; ++b2) {
        for (size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = int(k) | (b2 << 16);
        RGBA2Hue(hue.data(), pixels.data(), 256, 256);
        for (size_t k = 0; k < pixels.size(); ++k) {
            const int r = int(k & 0xff);
            const int g = int(k >> 8);
            ASSERT_EQ(hue[k], hueReference(r, g, b2)) << "colour " << r << ", " << g << ", " << b2;
        }
        // Also drives the scalar RGB2HueByte with a colour that changes every pass. At b2 = 0 that
        // colour is 0,255,0, giving 85.
        ASSERT_EQ(RGB2HueByte(uchar(b2), uchar(255 - b2), uchar(b2 / 3)), hueReference(b2, 255 - b2, b2 / 3));
    }
}

// ---- packing ----

// Gray2RGBA feeds the view's 32-bit RGB pictures, which Qt reads as
// 0xffRRGGBB: byte 3 is 255 there (with 0 grabs came out transparent).
// Gray2RGB keeps byte 3 at 0.
TEST(Miscfunc, GrayToPixelsRepeatsTheGreyOpaqueForQtAndWithByteThreeZeroOtherwise)
{
    struct Row
    {
        const char* name;
        // Both packers share this pointer type, so one table drives them.
        void (*convert)(uchar*, int*, int, int);
        uchar byte3;
    };
    const Row rows[] = {{"Gray2RGBA", &Gray2RGBA, 255}, {"Gray2RGB", &Gray2RGB, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uchar gray = 18;
        // -1 sets all four bytes to 0xff, so any byte the conversion skips would show as 255
        // rather than the expected grey.
        int pixel = -1;
        row.convert(&gray, &pixel, 1, 1);
        uchar bytes[4];
        // memcpy reads the int as bytes without breaking aliasing rules.
        std::memcpy(bytes, &pixel, 4);
        EXPECT_EQ(bytes[0], 18);
        EXPECT_EQ(bytes[1], 18);
        EXPECT_EQ(bytes[2], 18);
        EXPECT_EQ(bytes[3], row.byte3);

        cv::Mat grayImage(6, 10, CV_8UC1);
        cv::randu(grayImage, 0, 256);
        // The extremes 255 and 0 are forced into the random picture.
        grayImage.at<uchar>(0, 0) = 255;
        grayImage.at<uchar>(0, 1) = 0;
        cv::Mat reference;
        cv::cvtColor(grayImage, reference, cv::COLOR_GRAY2RGBA);  // byte 3 is 255
        const uchar byte3 = row.byte3;
        // OpenCV's byte 3 is replaced with the one each packer must write. The lambda captures a
        // copy because row.byte3 belongs to the loop variable.
        reference.forEach<cv::Vec4b>([byte3](cv::Vec4b& p, const int*) { p[3] = byte3; });
        cv::Mat ours(grayImage.size(), CV_8UC4, cv::Scalar::all(77));
        row.convert(grayImage.data, asPixels(ours), grayImage.cols, grayImage.rows);
        EXPECT_EQ(maxAbsDiff(ours, reference), 0.0);
    }
}

TEST(Miscfunc, ThreeBytePixelsAndPlanesMatchOpenCvSplitAndMerge)
{
    cv::Mat rgb(5, 7, CV_8UC3);
    cv::randu(rgb, 0, 256);

    cv::Mat first(rgb.size(), CV_8UC1, cv::Scalar(1));
    // Gray24To8 must keep byte 0 of every 3-byte pixel, the same as extractChannel 0.
    Gray24To8(first.data, rgb.data, rgb.cols, rgb.rows);
    cv::Mat channel0;
    cv::extractChannel(rgb, channel0, 0);
    EXPECT_EQ(maxAbsDiff(first, channel0), 0.0);

    cv::Mat swapped(rgb.size(), CV_8UC4, cv::Scalar::all(1));
    // The reference reverses the order of bytes 0..2 and sets byte 3 to 0, so RGB2RGBA must do the
    // same. The prefill of 1 shows any pixel left unwritten.
    RGB2RGBA(swapped.data, rgb.data, rgb.cols, rgb.rows);
    cv::Mat reference;
    cv::cvtColor(rgb, reference, cv::COLOR_RGB2BGRA);
    reference.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 0; });
    EXPECT_EQ(maxAbsDiff(swapped, reference), 0.0);

    cv::Mat rgba(5, 7, CV_8UC4);
    cv::randu(rgba, 0, 256);
    cv::Mat planes[3] = {cv::Mat(rgba.size(), CV_8UC1), cv::Mat(rgba.size(), CV_8UC1),
                         cv::Mat(rgba.size(), CV_8UC1)};
    // Bytes 0, 1 and 2 of each pixel go to the three planes, and byte 3 is dropped. The planes are
    // checked against cv::split and then reused as GenRGBA's input.
    ExtractRGBA(planes[0].data, planes[1].data, planes[2].data, rgba.data, rgba.cols, rgba.rows);
    std::vector<cv::Mat> split;
    cv::split(rgba, split);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(maxAbsDiff(planes[k], split[k]), 0.0) << "plane " << k;

    cv::Mat joined(rgba.size(), CV_8UC4, cv::Scalar::all(9));
    // Joining the planes again must write byte 3 as 0. That is why the expected image merges in a
    // zero plane, and the prefill of 9 shows any pixel left unwritten.
    GenRGBA(planes[0].data, planes[1].data, planes[2].data, joined.data, rgba.cols, rgba.rows);
    cv::Mat expected;
    cv::merge(std::vector<cv::Mat>{split[0], split[1], split[2], cv::Mat::zeros(rgba.size(), CV_8UC1)},
              expected);
    EXPECT_EQ(maxAbsDiff(joined, expected), 0.0);
}

TEST(Miscfunc, ConversionsIgnoreMissingBuffersAndEmptySizes)
{
    uchar bytes[16];
    std::memset(bytes, 0xab, sizeof bytes);
    // Each pixel here is 0x10203, so a conversion that wrote back into this array, as Gray2RGBA
    // would, shows up in the second loop.
    int pixels[4] = {0x10203, 0x10203, 0x10203, 0x10203};
    // Each call has one bad argument: zero width, negative height, null input, null output, or
    // negative width. Each must return without touching either buffer.
    RGBA2Gray(bytes, pixels, 0, 4);
    RGBA2Gray(bytes, pixels, 2, -2);
    RGBA2Hue(bytes, nullptr, 2, 2);
    RGBA2Gray(nullptr, pixels, 2, 2);
    Gray2RGBA(bytes, pixels, -1, 1);
    for (uchar b : bytes)
        EXPECT_EQ(b, 0xab);
    for (int p : pixels)
        EXPECT_EQ(p, 0x10203);
}

// ---- semi-planar YUV ----

TEST(Miscfunc, SemiPlanarYuvCopiesOpenCvsPictureOfTwoThirdsTheRows)
{
    // Six rows of four bytes hold a 4 × 4 luma plane followed by two rows of interleaved chroma,
    // one pair for each 2 × 2 block. The converted picture is two thirds of the rows.
    cv::Mat yuv(6, 4, CV_8UC1);  // a 4 x 4 picture
    cv::randu(yuv, 0, 256);
    struct Case {
        void (*convert)(cv::Mat, uchar*);
        int code;
        int bytesPerPixel;
    };
    const Case cases[] = {{&yuv420sp2rgb, cv::COLOR_YUV420sp2RGB, 3},
                          {&yuv420sp2rgba, cv::COLOR_YUV420sp2RGBA, 4},
                          {&yuv420sp2gray, cv::COLOR_YUV2GRAY_420, 1}};
    for (const Case& c : cases) {
        cv::Mat reference;
        cv::cvtColor(yuv, reference, c.code);
        ASSERT_EQ(reference.rows, 4);
        // 4 × 4 pixels times 3, 4 or 1 bytes gives 48, 64 or 16. The 8 marker bytes after that
        // catch any write past the picture.
        const size_t size = 4 * 4 * c.bytesPerPixel;
        std::vector<uchar> out(size + 8, 0xcd);
        c.convert(yuv, out.data());
        EXPECT_EQ(std::memcmp(out.data(), reference.data, size), 0) << "code " << c.code;
        for (size_t k = size; k < out.size(); ++k)
            EXPECT_EQ(out[k], 0xcd) << "code " << c.code << " wrote past the picture";
    }
}

TEST(Miscfunc, SemiPlanarYuvOfAnUnconvertibleShapeWritesNothing)
{
    std::vector<uchar> out(64, 0xcd);
    // One call per refused shape. The last two refuse a 3-channel Mat and a null output, and none
    // may write.
    yuv420sp2rgb(cv::Mat(5, 4, CV_8UC1, cv::Scalar(1)), out.data());   // rows not 1.5 x even
    yuv420sp2rgba(cv::Mat(6, 3, CV_8UC1, cv::Scalar(1)), out.data());  // odd width
    yuv420sp2gray(cv::Mat(), out.data());
    yuv420sp2rgb(cv::Mat(6, 4, CV_8UC3, cv::Scalar::all(1)), out.data());
    yuv420sp2rgb(cv::Mat(6, 4, CV_8UC1, cv::Scalar(1)), nullptr);
    for (uchar b : out)
        EXPECT_EQ(b, 0xcd);
}

// ---- YV12 ----

// Straight from the formula, pixel by pixel, in double precision.
std::vector<uchar> yv12Reference(const std::vector<uchar>& yv12, int width, int height, bool flip)
{
    // Output is 3 bytes per pixel in the order B, G, R, which values[] follows.
    std::vector<uchar> out(static_cast<size_t>(width) * height * 3);
    const size_t lumaSize = static_cast<size_t>(width) * height;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            // Each 2 × 2 block of luma shares one chroma sample. The index halves both the row and
            // the column.
            const size_t chroma = (i / 2) * (width / 2) + j / 2;
            const double y = yv12[i * width + j];
            // V comes right after the luma plane and U after V, each plane a quarter of the luma
            // size.
            const double v = yv12[lumaSize + chroma] - 128;
            const double u = yv12[lumaSize + lumaSize / 4 + chroma] - 128;
            // int() truncates toward zero before the clamp. So −0.39 becomes 0 and −6.9 becomes
            // −6, and only then is clamped to 0.
            const int values[3] = {int(y + 1.732446 * u), int(y - 0.698001 * u - 0.703125 * v),
                                   int(y + 1.370705 * v)};
            // With flip, source row i lands on output row height − 1 − i.
            const int row = flip ? height - 1 - i : i;
            for (int k = 0; k < 3; ++k)
                out[(row * width + j) * 3 + k] = uchar(std::clamp(values[k], 0, 255));
        }
    }
    return out;
}

struct Yv12Row {
    const char* name;
    int y, u, v;
    // Expected bytes are listed in output order, blue first.
    int b, g, r;
};

class Yv12Rows : public ::testing::TestWithParam<Yv12Row>
{
};

TEST_P(Yv12Rows, ConvertsOneColour)
{
    const Yv12Row& row = GetParam();
    constexpr int kW = 4;
    constexpr int kH = 2;
    // A 4 × 2 frame has two 2 × 2 blocks, so each chroma plane is 2 bytes and every pixel gets the
    // same colour.
    std::vector<uchar> yv12(kW * kH, uchar(row.y));
    yv12.insert(yv12.end(), kW * kH / 4, uchar(row.v));  // V plane first
    yv12.insert(yv12.end(), kW * kH / 4, uchar(row.u));
    std::vector<uchar> out(kW * kH * 3, 0xcd);
    ASSERT_TRUE(YV12_to_RGB24(yv12.data(), out.data(), kW, kH, false, false));
    for (int p = 0; p < kW * kH; ++p) {
        EXPECT_EQ(out[3 * p], row.b) << "pixel " << p;
        EXPECT_EQ(out[3 * p + 1], row.g) << "pixel " << p;
        EXPECT_EQ(out[3 * p + 2], row.r) << "pixel " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Miscfunc, Yv12Rows,
    ::testing::Values(Yv12Row{"NeutralGrey", 128, 128, 128, 128, 128, 128},
                      // B 224.736, G 104.587, R -6.915
                      Yv12Row{"RedClampsAtZero", 100, 200, 50, 224, 104, 0},
                      // B 470.0, G 72.06, R 424.1
                      Yv12Row{"ClampsAt255", 250, 255, 255, 255, 72, 255},
                      // B -0.39 truncates to 0, G 14.19, R 10
                      Yv12Row{"SmallNegativeTruncatesToZero", 10, 122, 128, 0, 14, 10},
                      // B 2.68, G 18.54, R 36.45
                      Yv12Row{"TruncatesTowardZero", 20, 118, 140, 2, 18, 36}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Miscfunc, Yv12MatchesTheFormulaPixelByPixelAndFlips)
{
    // 10 x 6 converts plainly; 54 x 4 also runs the frame loop (16 pixels a
    // step) and finishes its rows plainly.
    for (const cv::Size size : {cv::Size(10, 6), cv::Size(54, 4)}) {
        const int kW = size.width;
        const int kH = size.height;
        // Random bytes fill a whole frame, w × h × 3 / 2 bytes.
        cv::Mat random(1, kW * kH * 3 / 2, CV_8UC1);
        cv::randu(random, 0, 256);
        const std::vector<uchar> yv12(random.data, random.data + random.total());
        for (bool flip : {false, true}) {
            // Each flip pass gets its own copy of the same input, so both see identical bytes.
            std::vector<uchar> in = yv12;
            // Four marker bytes after the picture; the first one is checked after the conversion.
            std::vector<uchar> out(kW * kH * 3 + 4, 0xcd);
            ASSERT_TRUE(YV12_to_RGB24(in.data(), out.data(), kW, kH, true, flip));
            const std::vector<uchar> expected = yv12Reference(yv12, kW, kH, flip);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << kW << " flip " << flip;
            EXPECT_EQ(out[kW * kH * 3], 0xcd) << "wrote past the picture";
        }
    }
}

// Every luma with every chroma pair: a 512 x 512 picture holds each (U, V)
// pair once per 2 x 2 block, and 64 such pictures run through all lumas.
TEST(Miscfunc, Yv12OfEveryLumaAndChromaFollowsTheFormula)
{
    constexpr int kW = 512;
    constexpr int kH = 512;
    std::vector<uchar> yv12(kW * kH * 3 / 2);
    // The planes are laid out V then U, as the reference reads them. U follows the chroma column
    // and V the chroma row, so 256 × 256 chroma samples hold every pair once.
    uchar* v = yv12.data() + kW * kH;
    uchar* u = v + kW * kH / 4;
    for (int row = 0; row < kH / 2; ++row) {
        for (int col = 0; col < kW / 2; ++col) {
            u[row * (kW / 2) + col] = uchar(col);
            v[row * (kW / 2) + col] = uchar(row);
        }
    }
    std::vector<uchar> out(kW * kH * 3);
    for (int lumaBase = 0; lumaBase < 256; lumaBase += 4) {
        for (int i = 0; i < kH; ++i)
            for (int j = 0; j < kW; ++j)
                yv12[i * kW + j] = uchar(lumaBase + (i % 2) * 2 + j % 2);
        ASSERT_TRUE(YV12_to_RGB24(yv12.data(), out.data(), kW, kH, false, false));
        const std::vector<uchar> expected = yv12Reference(yv12, kW, kH, false);
        for (size_t k = 0; k < out.size(); ++k) {
            const size_t pixel = k / 3;
            // The failure message recovers U and V from the pixel position, as they were laid out
            // above.
            ASSERT_EQ(out[k], expected[k]) << "Y " << int(yv12[pixel]) << " U " << (pixel % kW) / 2 << " V "
                                           << (pixel / kW) / 2 << " byte " << k % 3;
        }
    }
}

struct Yv12Refusal {
    const char* name;
    // Each row says whether to pass a real buffer or null, and which size to pass.
    bool haveInput, haveOutput;
    int width, height;
};

class Yv12Refusals : public ::testing::TestWithParam<Yv12Refusal>
{
};

TEST_P(Yv12Refusals, ReturnFalseAndWriteNothing)
{
    const Yv12Refusal& row = GetParam();
    std::vector<uchar> in(64, 128);
    std::vector<uchar> out(256, 0xcd);
    EXPECT_FALSE(YV12_to_RGB24(row.haveInput ? in.data() : nullptr, row.haveOutput ? out.data() : nullptr,
                               row.width, row.height, false, false));
    for (uchar b : out)
        EXPECT_EQ(b, 0xcd);
}

// Each row breaks exactly one condition. The buffers are large enough for every size listed, so a
// wrong write would land in the checked output.
INSTANTIATE_TEST_SUITE_P(Miscfunc, Yv12Refusals,
                         ::testing::Values(Yv12Refusal{"WidthOne", true, true, 1, 4},
                                           Yv12Refusal{"ZeroHeight", true, true, 4, 0},
                                           Yv12Refusal{"NegativeHeight", true, true, 4, -2},
                                           Yv12Refusal{"NoInput", false, true, 4, 4},
                                           Yv12Refusal{"NoOutput", true, false, 4, 4},
                                           // Odd sizes would read past the quarter-size planes.
                                           Yv12Refusal{"OddWidth", true, true, 3, 4},
                                           Yv12Refusal{"OddHeight", true, true, 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bayer ----

// Row 0 reads G, B, G, B ..., row 1 R, G, R, G ...; colours index B, G, R.
int mosaicColour(int row, int col)
{
    // Even rows: green on even columns, blue on odd. Odd rows: red on even columns, green on odd.
    if (row % 2 == 0)
        return col % 2 == 0 ? 1 : 0;
    return col % 2 == 0 ? 2 : 1;
}

// Keeps, for each pixel, only the channel its mosaic position samples.
cv::Mat mosaicOf(const cv::Mat& bgr)
{
    cv::Mat mosaic(bgr.size(), CV_8UC1);
    for (int i = 0; i < bgr.rows; ++i)
        for (int j = 0; j < bgr.cols; ++j)
            mosaic.at<uchar>(i, j) = bgr.at<cv::Vec3b>(i, j)[mosaicColour(i, j)];
    return mosaic;
}

// Bayer2RGBA writes 4 bytes per pixel, and the 0xcd prefill shows any pixel it skips.
cv::Mat demosaic(const cv::Mat& mosaic)
{
    cv::Mat out(mosaic.size(), CV_8UC4, cv::Scalar::all(0xcd));
    Bayer2RGBA(mosaic.data, out.data, mosaic.cols, mosaic.rows);
    return out;
}

// The mean of whichever nearest pixels of each colour exist: green from the
// four direct neighbours, the other colours from the 3 x 3 neighbourhood.
cv::Vec4b neighbourMean(const cv::Mat& mosaic, int row, int col)
{
    // A pixel's own colour comes straight from the mosaic. Only the other two colours are
    // averaged.
    const int own = mosaicColour(row, col);
    int sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int r = row + dy;
            const int c = col + dx;
            if (r < 0 || c < 0 || r >= mosaic.rows || c >= mosaic.cols)
                continue;
            const int colour = mosaicColour(r, c);
            // Green diagonals are skipped, so green uses only the direct neighbours. Blue and red
            // use the whole 3 × 3 block, for example four diagonals for red at a blue pixel.
            if (colour == own || (colour == 1 && dx != 0 && dy != 0))
                continue;
            sum[colour] += mosaic.at<uchar>(r, c);
            ++count[colour];
        }
    }
    cv::Vec4b out(0, 0, 0, 0);
    for (int k = 0; k < 3; ++k) {
        if (k == own)
            out[k] = mosaic.at<uchar>(row, col);
        else if (count[k] == 3)
            out[k] = (sum[k] + 1) / 3;
        else
            out[k] = uchar(std::lround(double(sum[k]) / count[k]));  // halves round up
    }
    return out;
}

// COLOR_BayerGR2BGR is OpenCV's name for the layout whose second row reads
// R, G at columns 1 and 2 (the letters name the second row, second and third
// pixels); it is bilinear too, and the interior must agree to within 1.
TEST(Miscfunc, BayerInteriorIsWithinOneOfOpenCvBayerGR)
{
    cv::Mat colour(24, 30, CV_8UC3);
    cv::randu(colour, 0, 256);
    const cv::Mat mosaic = mosaicOf(colour);

    cv::Mat reference;
    cv::cvtColor(mosaic, reference, cv::COLOR_BayerGR2BGR);
    cv::Mat ours;
    // Byte 3 is dropped so the output matches OpenCV's 3-channel layout.
    cv::cvtColor(demosaic(mosaic), ours, cv::COLOR_BGRA2BGR);
    // Border pixels are left out; only the interior has to agree.
    const cv::Rect interior(1, 1, mosaic.cols - 2, mosaic.rows - 2);
    EXPECT_LE(maxAbsDiff(ours(interior), reference(interior)), 1.0);

    // The spare byte is 0 everywhere.
    const cv::Mat out = demosaic(mosaic);
    cv::Mat alpha;
    cv::extractChannel(out, alpha, 3);
    EXPECT_EQ(cv::countNonZero(alpha), 0);
}

TEST(Miscfunc, BayerEveryPixelIsTheRoundedMeanOfTheNeighboursThatExist)
{
    // Wide rows run through the frame loop in blocks of 16 pixels and finish
    // plainly; 83 columns leave a tail of either parity on the two kinds of row.
    for (const cv::Size size : {cv::Size(8, 6), cv::Size(7, 5), cv::Size(2, 2), cv::Size(3, 2), cv::Size(2, 3),
                                cv::Size(83, 7), cv::Size(66, 6), cv::Size(18, 4), cv::Size(17, 3)}) {
        cv::Mat mosaic(size, CV_8UC1);
        cv::randu(mosaic, 0, 256);
        // Every pixel of every size, borders and corners included, must equal the reference
        // exactly.
        const cv::Mat out = demosaic(mosaic);
        for (int i = 0; i < size.height; ++i)
            for (int j = 0; j < size.width; ++j)
                ASSERT_EQ(out.at<cv::Vec4b>(i, j), neighbourMean(mosaic, i, j))
                    << size.width << "x" << size.height << " at row " << i << " column " << j;
    }
}

// A flat colour must come back unchanged everywhere, corners included; a
// border that divides by the wrong count or reads a missing neighbour shows.
TEST(Miscfunc, BayerOfAFlatColourIsThatColourOnEveryBorder)
{
    for (const cv::Size size : {cv::Size(6, 4), cv::Size(5, 5), cv::Size(2, 2)}) {
        // Each channel differs, so a colour taken from the wrong mosaic position would show.
        const cv::Mat colour(size, CV_8UC3, cv::Scalar(200, 60, 17));
        const cv::Mat out = demosaic(mosaicOf(colour));
        for (int i = 0; i < size.height; ++i)
            for (int j = 0; j < size.width; ++j)
                ASSERT_EQ(out.at<cv::Vec4b>(i, j), cv::Vec4b(200, 60, 17, 0))
                    << size.width << "x" << size.height << " at row " << i << " column " << j;
    }
}

TEST(Miscfunc, BayerBorderMeansOfThreeRoundToNearest)
{
    // Row 0 column 1 is blue: its green comes from row 0 columns 0 and 2 and
    // row 1 column 1: (10 + 11 + 11 + 1) / 3 = 11, where a plain mean gives 10.
    uchar mosaic[4 * 4] = {10, 50, 11, 50,  //
                           90, 11, 90, 12,  //
                           20, 50, 20, 50,  //
                           90, 20, 90, 20};
    uchar out[4 * 4 * 4];
    // The output is 4 bytes per pixel, so out[4 × column + channel] reads row 0.
    Bayer2RGBA(mosaic, out, 4, 4);
    EXPECT_EQ(out[4 * 1 + 1], 11);
    // Row 0 column 3 (blue, right border): green from the left and below
    // only, (11 + 12 + 1) >> 1 = 12; red from one diagonal, 90.
    EXPECT_EQ(out[4 * 3 + 1], 12);
    EXPECT_EQ(out[4 * 3 + 2], 90);
}

TEST(Miscfunc, BayerSmallerThanTwoByTwoWritesNothing)
{
    uchar mosaic[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uchar> out(64, 0xcd);
    // Frames one pixel wide or high and a null mosaic must leave the output untouched, and so must
    // the two BorderBayer2RGBA calls.
    Bayer2RGBA(mosaic, out.data(), 1, 8);
    Bayer2RGBA(mosaic, out.data(), 8, 1);
    Bayer2RGBA(nullptr, out.data(), 2, 2);
    BorderBayer2RGBA(mosaic, mosaic + 4, out.data(), 1, 1, 1);
    BorderBayer2RGBA(mosaic, nullptr, out.data(), 4, 1, 1);
    for (uchar b : out)
        EXPECT_EQ(b, 0xcd);
}

// ---- every vector form against the plain one ----

// A whole camera frame of one conversion's input, and what the conversion
// makes of it.
enum class Conversion { RGB2Gray, RGBA2Hue, Gray2RGB, Gray2RGBA, YV12, YV12Flipped, Bayer };

struct FormRow {
    const char* name;
    Conversion conversion;
    // A frame size in pixels; each conversion works out its own buffer sizes from it.
    cv::Size size;
};

// Input bytes per frame: 4 per pixel for the pixel-to-byte conversions, 1.5 for YV12, and 1 for
// grey and Bayer. For example, YV12 at 1280 × 960 needs 1843200 bytes.
size_t inputBytes(Conversion c, cv::Size size)
{
    const size_t area = size_t(size.area());
    switch (c) {
    case Conversion::RGB2Gray:
    case Conversion::RGBA2Hue:
        return 4 * area;
    case Conversion::YV12:
    case Conversion::YV12Flipped:
        return area * 3 / 2;
    default:
        return area;
    }
}

// Each output buffer is prefilled with 0x5a. A byte one path writes and the other skips therefore
// differs between the two runs.
std::vector<uchar> convert(Conversion c, std::vector<uchar>& in, cv::Size size)
{
    const size_t area = size_t(size.area());
    int* inPixels = reinterpret_cast<int*>(in.data());
    std::vector<uchar> out;
    // Sizes the output at 4 bytes per pixel and returns it as ints for the packers.
    auto outPixels = [&] {
        out.assign(4 * area, 0x5a);
        return reinterpret_cast<int*>(out.data());
    };
    switch (c) {
    case Conversion::RGB2Gray:
        out.assign(area, 0x5a);
        RGB2Gray(out.data(), inPixels, size.width, size.height);
        break;
    case Conversion::RGBA2Hue:
        out.assign(area, 0x5a);
        RGBA2Hue(out.data(), inPixels, size.width, size.height);
        break;
    case Conversion::Gray2RGB:
        Gray2RGB(in.data(), outPixels(), size.width, size.height);
        break;
    case Conversion::Gray2RGBA:
        Gray2RGBA(in.data(), outPixels(), size.width, size.height);
        break;
    case Conversion::YV12:
    case Conversion::YV12Flipped:
        out.assign(3 * area, 0x5a);
        // EXPECT_TRUE inside this helper records a refusal against the calling test.
        EXPECT_TRUE(YV12_to_RGB24(in.data(), out.data(), size.width, size.height, false,
                                  c == Conversion::YV12Flipped));
        break;
    case Conversion::Bayer:
        // Called only to size the buffer, since Bayer2RGBA takes the output as bytes.
        outPixels();
        Bayer2RGBA(in.data(), out.data(), size.width, size.height);
        break;
    }
    return out;
}

// Has no members of its own; it only gives TEST_P a parameter type.
class PixelForms : public ::testing::TestWithParam<FormRow>
{
};

// The ctest entries run this once per vector form (QUARNEL_SIMD); the plain
// form must give the same bytes. Odd sizes leave each form a rest of the
// frame to the plain loop.
TEST_P(PixelForms, WholeFrameConvertsToTheSameBytesAsOnThePlainForm)
{
    const FormRow& row = GetParam();
    const size_t bytes = inputBytes(row.conversion, row.size);
    std::vector<uchar> input(bytes);
    // This Mat wraps input's own bytes, so randu writes straight into the vector.
    cv::Mat noise(1, int(bytes), CV_8UC1, input.data());
    cv::randu(noise, 0, 256);
    // Saturated and flat stretches beside the noise: clamping and ties.
    std::fill(input.begin(), input.begin() + ptrdiff_t(bytes / 8), uchar(255));
    std::fill(input.begin() + ptrdiff_t(bytes / 8), input.begin() + ptrdiff_t(bytes / 4), uchar(0));
    const std::vector<uchar> here = convert(row.conversion, input, row.size);
    std::vector<uchar> plain;
    {
        // The braces end the plain-path scope before the comparison. Both runs use the same input
        // vector.
        simdpath::ScopedPath use(simdpath::Path::Plain);
        plain = convert(row.conversion, input, row.size);
    }
    ASSERT_EQ(here.size(), plain.size());
    // Reports the index of the first byte that differs, not just whether the outputs match.
    const auto first = std::mismatch(here.begin(), here.end(), plain.begin());
    EXPECT_TRUE(first.first == here.end()) << "first different byte " << (first.first - here.begin()) << " of "
                                           << here.size();
}

// Odd sizes appear wherever the conversion accepts them. The flipped YV12 row uses 1286 × 962
// because YV12 refuses odd sizes.
INSTANTIATE_TEST_SUITE_P(Rows, PixelForms,
                         ::testing::Values(FormRow{"RGB2Gray", Conversion::RGB2Gray, {1280, 960}},
                                           FormRow{"RGB2Gray_odd", Conversion::RGB2Gray, {1283, 961}},
                                           FormRow{"RGBA2Hue", Conversion::RGBA2Hue, {1283, 961}},
                                           FormRow{"Gray2RGB", Conversion::Gray2RGB, {1283, 961}},
                                           FormRow{"Gray2RGBA", Conversion::Gray2RGBA, {1280, 960}},
                                           FormRow{"Gray2RGBA_odd", Conversion::Gray2RGBA, {1283, 961}},
                                           FormRow{"YV12_to_RGB24", Conversion::YV12, {1280, 960}},
                                           FormRow{"YV12_to_RGB24_flipped", Conversion::YV12Flipped, {1286, 962}},
                                           FormRow{"Bayer2RGBA", Conversion::Bayer, {1280, 960}},
                                           FormRow{"Bayer2RGBA_odd", Conversion::Bayer, {1283, 961}}),
                         [](const ::testing::TestParamInfo<FormRow>& info) { return std::string(info.param.name); });

// ---- table source ----

class GenRGB2GrayTest : public qntest::ProgramDirTest
{
};

TEST_F(GenRGB2GrayTest, WritesTheTableAsSourceReplacingAnOldFile)
{
    // The old file of 5000 'x' bytes is longer than the table text, so any leftover content would
    // show.
    ASSERT_TRUE(programDir.writeFile("a.c", QByteArray(5000, 'x')));
    GenRGB2Gray();
    const QByteArray text = programDir.readFile("a.c");

    // The first row shows the separate truncation: entry 6 is 1837, not 6 × 306 = 1836.
    EXPECT_TRUE(text.startsWith("int gaRGB2Gray[] = {\n    0, 306, 612, 918, 1224, 1530, 1837, 2143, \n    "))
        << text.left(120).constData();
    EXPECT_TRUE(text.endsWith("29767, \n};")) << text.right(40).constData();
    // No 'x' left means the file was truncated and not just overwritten in place.
    EXPECT_FALSE(text.contains('x'));

    const QList<QByteArray> lines = text.split('\n');
    // 768 entries at 8 per row make 96 rows, plus the declaration line and the closing "};". The
    // closing line has no newline after it, so there is no empty part.
    ASSERT_EQ(lines.size(), 1 + 96 + 1);
    QStringList numbers;
    for (int k = 1; k <= 96; ++k) {
        EXPECT_TRUE(lines[k].startsWith("    ") && lines[k].endsWith(", ")) << k;
        // Every row ends in ", ", so SkipEmptyParts drops the empty piece after it. The four-space
        // indent stays on the first number until trimmed() removes it.
        numbers += QString::fromLatin1(lines[k]).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    }
    // Every parsed number must equal the compiled table, entry by entry.
    ASSERT_EQ(numbers.size(), 768);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(numbers[i].trimmed().toInt(), gaRGB2Gray[i]) << "entry " << i;
}

}  // namespace
