/*
 * Tests PackedFrame, a packed copy of a frame with 1 or 4 bytes a pixel, and TemplateFrame, which
 * stores a template frame and hands out the 8-bit image the detection reads. makeFrame seeds its
 * fill from the frame's size alone, so every run packs the same bytes. The PackedFrame tests check
 * that frames unpack bit for bit at their exact size, that camera-like frames pack to under half
 * their size, and that bad sizes, null input and wrong output lengths are refused. The
 * TemplateFrame tests switch the global gisGrayHue between hue and grey, with GreyHueGuard
 * restoring it, and check that the image is remade after a switch. They also check that a frame
 * saved to a BMP comes back only while the file still matches it.
 */
#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "framepack.h"
#include "globals.h"
#include "miscfunc.h"

namespace {

// Random gives uniform bytes, Zero all zeros, Gradient wrapped ramps, and Noisy a smooth base with
// Gaussian noise.
enum class Fill { Random, Zero, Gradient, Noisy };

struct FrameCase {
    const char* name;
    int width;
    int height;
    int bytesPerPixel;
    Fill fill;
    bool opaque;  // colour: fourth byte 255 everywhere, as the cameras deliver it
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const FrameCase& c)
{
    return os << c.name;
}

std::vector<unsigned char> makeFrame(const FrameCase& c)
{
    // The products are taken in size_t so a large frame's byte count cannot overflow int.
    std::vector<unsigned char> frame(size_t(c.width) * size_t(c.height) * size_t(c.bytesPerPixel));
    // The seed depends only on width, height and depth, so a case gets the same bytes on every
    // run. For example, a 33x17 grey frame seeds 33*131 + 17*7 + 1 = 4443.
    cv::RNG rng(uint64_t(c.width) * 131 + uint64_t(c.height) * 7 + uint64_t(c.bytesPerPixel));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            for (int ch = 0; ch < c.bytesPerPixel; ++ch) {
                unsigned char v = 0;
                switch (c.fill) {
                case Fill::Random:
                    v = static_cast<unsigned char>(rng.uniform(0, 256));
                    break;
                case Fill::Zero:
                    break;
                case Fill::Gradient:
                    // The value ramps with slope ch+1 along x and 3 along y, wrapped to a byte. At
                    // x=100, y=10, ch=2 that is 300+30 = 330, stored as 330&0xFF = 74.
                    v = static_cast<unsigned char>((x * (ch + 1) + y * 3) & 0xFF);
                    break;
                case Fill::Noisy:
                    // The base runs from 100 to 189 through (x+y)%90, plus Gaussian noise with
                    // sigma 2, and saturate_cast clamps the sum to 0..255.
                    v = cv::saturate_cast<unsigned char>(100 + (x + y) % 90 + rng.gaussian(2.0));
                    break;
                }
                // The layout is row-major with interleaved channels: byte (y*width +
                // x)*bytesPerPixel + ch.
                frame[(size_t(y) * size_t(c.width) + size_t(x)) * size_t(c.bytesPerPixel) + size_t(ch)] = v;
            }
            // This runs after the channel loop, so it overwrites whatever the fill put in the
            // fourth byte; with opaque false that byte keeps the fill.
            if (c.bytesPerPixel == 4 && c.opaque)
                frame[(size_t(y) * size_t(c.width) + size_t(x)) * 4 + 3] = 0xFF;
        }
    }
    return frame;
}

class FramePackRoundTrip : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FramePackRoundTrip, UnpacksBitForBit)
{
    const FrameCase& c = GetParam();
    const std::vector<unsigned char> frame = makeFrame(c);
    PackedFrame packed;
    ASSERT_TRUE(packed.pack(frame.data(), c.width, c.height, c.bytesPerPixel));
    // frameBytes reports the unpacked size, not the packed one.
    EXPECT_EQ(packed.frameBytes(), frame.size());
    // Filled with 0xA5 first, so any byte that unpack leaves unwritten fails the comparison, even
    // for all-zero frames.
    std::vector<unsigned char> back(frame.size(), 0xA5);
    ASSERT_TRUE(packed.unpack(back.data(), back.size()));
    EXPECT_EQ(back, frame);
}

// Sizes around the 16-row bands and the 32-value block pairs; colour with
// and without a uniform fourth byte (the one not stored when uniform).
INSTANTIATE_TEST_SUITE_P(
    Frames, FramePackRoundTrip,
    ::testing::Values(FrameCase{"grey_1x1", 1, 1, 1, Fill::Random, false},
                      FrameCase{"grey_odd_sizes", 33, 17, 1, Fill::Random, false},
                      FrameCase{"grey_band_plus_one", 40, 33, 1, Fill::Gradient, false},
                      FrameCase{"grey_camera_noise", 320, 48, 1, Fill::Noisy, false},
                      FrameCase{"grey_black", 64, 16, 1, Fill::Zero, false},
                      FrameCase{"colour_1x1_opaque", 1, 1, 4, Fill::Random, true},
                      FrameCase{"colour_random_alpha", 31, 19, 4, Fill::Random, false},
                      FrameCase{"colour_opaque_random", 31, 19, 4, Fill::Random, true},
                      FrameCase{"colour_gradient", 130, 35, 4, Fill::Gradient, true},
                      FrameCase{"colour_camera_noise", 320, 48, 4, Fill::Noisy, true},
                      FrameCase{"colour_black_transparent", 16, 16, 4, Fill::Zero, false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(FramePack, CameraPicturesTakeLessMemory)
{
    // Smooth parts pack to a few bits a byte; sensor noise still to well
    // under the raw size, and the uniform fourth byte of colour to nothing.
    for (const FrameCase& c : {FrameCase{"grey_gradient", 640, 64, 1, Fill::Gradient, false},
                               FrameCase{"colour_gradient", 640, 64, 4, Fill::Gradient, true},
                               FrameCase{"colour_noise", 640, 64, 4, Fill::Noisy, true}}) {
        const std::vector<unsigned char> frame = makeFrame(c);
        PackedFrame packed;
        ASSERT_TRUE(packed.pack(frame.data(), c.width, c.height, c.bytesPerPixel));
        // Raw frames here are 640*64 = 40960 bytes grey or 163840 colour, so colour must pack
        // under 81920 bytes.
        EXPECT_LT(packed.packedBytes(), frame.size() / 2) << c.name;
    }
}

TEST(FramePack, RefusesWrongSizesAndDamagedData)
{
    const FrameCase c{"colour", 40, 20, 4, Fill::Noisy, true};
    const std::vector<unsigned char> frame = makeFrame(c);
    PackedFrame packed;
    // None of the refused calls may leave anything packed, which the empty check below confirms.
    EXPECT_FALSE(packed.pack(frame.data(), 40, 20, 3)) << "only 1 or 4 bytes a pixel";
    EXPECT_FALSE(packed.pack(frame.data(), 0, 20, 4));
    EXPECT_FALSE(packed.pack(nullptr, 40, 20, 4));
    EXPECT_TRUE(packed.empty());

    std::vector<unsigned char> out(frame.size());
    // An empty PackedFrame refuses to unpack.
    EXPECT_FALSE(packed.unpack(out.data(), out.size())) << "nothing packed";
    ASSERT_TRUE(packed.pack(frame.data(), 40, 20, 4));
    // The output must be exactly frameBytes long (40*20*4 = 3200 here): one byte short or four
    // bytes over is refused.
    EXPECT_FALSE(packed.unpack(out.data(), out.size() - 1));
    EXPECT_FALSE(packed.unpack(out.data(), out.size() + 4));

    // clear returns the frame to empty with a frame size of 0.
    packed.clear();
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(packed.frameBytes(), 0u);
}

// Saves gisGrayHue on construction and restores it on destruction, so a test that changes it
// leaves it as found even when an ASSERT returns early.
class GreyHueGuard
{
public:
    GreyHueGuard() : _old(gisGrayHue) {}
    ~GreyHueGuard() { gisGrayHue = _old; }

private:
    int _old;
};

// Gives the image a test expects, by running RGBA2Gray or RGBA2Hue on a by-value copy of the
// colour frame read as one int a pixel; the result has w*h bytes.
std::vector<unsigned char> converted(std::vector<unsigned char> colour, int w, int h, bool grey)
{
    std::vector<unsigned char> out(size_t(w) * size_t(h));
    int* pixels = reinterpret_cast<int*>(colour.data());
    if (grey)
        RGBA2Gray(out.data(), pixels, w, h);
    else
        RGBA2Hue(out.data(), pixels, w, h);
    return out;
}

TEST(TemplateFrame, ColourKeepsTheImageTheDetectionReadsAndTheWholeFrame)
{
    GreyHueGuard guard;
    constexpr int w = 48;
    constexpr int h = 20;
    const std::vector<unsigned char> frame = makeFrame({"colour", w, h, 4, Fill::Noisy, true});

    // With gisGrayHue at 0 the image must match RGBA2Hue; with 1, further down, it must match
    // RGBA2Gray.
    gisGrayHue = 0;
    TemplateFrame slot;
    ASSERT_TRUE(slot.store(frame.data(), w, h, 4));
    EXPECT_EQ(slot.frameBytes(), frame.size());
    const unsigned char* image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(image, image + w * h), converted(frame, w, h, false)) << "hue";

    // A changed conversion remakes the image from the packed frame.
    gisGrayHue = 1;
    // There is no new store, so detectImage must check the global on each call and convert again
    // when it changes.
    image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(image, image + w * h), converted(frame, w, h, true)) << "grey";

    std::vector<unsigned char> back(frame.size());
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    EXPECT_EQ(back, frame);
    // A buffer four bytes short (one pixel) is refused.
    EXPECT_FALSE(slot.frame(back.data(), back.size() - 4));
    // The slot keeps less than the 48*20*4 = 3840 raw bytes, so it does not hold the whole colour
    // frame as it came in.
    EXPECT_LT(slot.residentBytes(), frame.size()) << "no whole colour frame is kept";
}

// A colour template that a file holds keeps only the image the detection
// reads; the frame comes back from the file, with the fourth byte the file
// does not keep, and only while the file still holds that frame.
struct FileTemplateCase {
    const char* name;
    unsigned char fourthByte;
};

std::ostream& operator<<(std::ostream& os, const FileTemplateCase& c)
{
    return os << c.name;
}

class TemplateFrameInItsFile : public ::testing::TestWithParam<FileTemplateCase>
{
};

TEST_P(TemplateFrameInItsFile, ReadsTheFrameBackFromTheFileWhileItHoldsIt)
{
    GreyHueGuard guard;
    constexpr int w = 48;
    constexpr int h = 20;
    std::vector<unsigned char> frame = makeFrame({"colour", w, h, 4, Fill::Noisy, true});
    // Every fourth byte gets the case's value, so the frame has a uniform fourth byte of 0xFF, 0
    // or 0x5A.
    for (size_t i = 3; i < frame.size(); i += 4)
        frame[i] = GetParam().fourthByte;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("template3.bmp"));
    // The file is written from the same bytes as the template, so at first it holds exactly that
    // frame.
    ASSERT_TRUE(QImage(frame.data(), w, h, w * 4, QImage::Format_RGB32).save(path, "BMP"));

    gisGrayHue = 0;
    TemplateFrame slot;
    ASSERT_TRUE(slot.store(frame.data(), w, h, 4, path));
    EXPECT_EQ(slot.file(), path);
    // Only the w*h = 960 bytes of the 8-bit image stay in memory, because the file can give the
    // rest back.
    EXPECT_EQ(slot.residentBytes(), size_t(w * h)) << "only the 8-bit image stays in memory";
    EXPECT_EQ(slot.frameBytes(), frame.size());
    const unsigned char* image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(image, image + w * h), converted(frame, w, h, false));
    std::vector<unsigned char> back(frame.size());
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    // The frame read back equals the original, including the fourth byte the file does not keep.
    EXPECT_EQ(back, frame);

    // A changed conversion remakes the image from the file.
    gisGrayHue = 1;
    image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(image, image + w * h), converted(frame, w, h, true));

    // Another picture in the file's place is not the template: black, and
    // the image the detection reads stays.
    std::vector<unsigned char> other = frame;
    // Flips one bit in the second byte of pixel 7, so the new file differs from the template in a
    // single value.
    other[4 * 7 + 1] ^= 0x10;
    ASSERT_TRUE(QImage(other.data(), w, h, w * 4, QImage::Format_RGB32).save(path, "BMP"));
    EXPECT_FALSE(slot.frame(back.data(), back.size()));
    // On a mismatch the output is set to all zeros rather than left partly filled.
    EXPECT_EQ(back, std::vector<unsigned char>(frame.size(), 0));
    image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    // The image the detection reads stays the one made from the template, not from the changed
    // file.
    EXPECT_EQ(std::vector<unsigned char>(image, image + w * h), converted(frame, w, h, true));

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(slot.frame(back.data(), back.size())) << "file gone";
    // A file one pixel wider (49x20) in the right place is refused as well.
    ASSERT_TRUE(QImage(w + 1, h, QImage::Format_RGB32).save(path, "BMP"));
    EXPECT_FALSE(slot.frame(back.data(), back.size())) << "file of another size";
}

INSTANTIATE_TEST_SUITE_P(FourthByte, TemplateFrameInItsFile,
                         ::testing::Values(FileTemplateCase{"opaque", 0xFF}, FileTemplateCase{"zero", 0x00},
                                           FileTemplateCase{"other", 0x5A}),
                         [](const ::testing::TestParamInfo<FileTemplateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TemplateFrame, FrameAFileCannotGiveBackIsKeptPacked)
{
    // A BMP keeps three bytes a pixel: a fourth byte that varies stays in memory.
    constexpr int w = 31;
    constexpr int h = 19;
    const std::vector<unsigned char> frame = makeFrame({"colour", w, h, 4, Fill::Random, false});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("template1.bmp"));
    ASSERT_TRUE(QImage(frame.data(), w, h, w * 4, QImage::Format_RGB32).save(path, "BMP"));
    TemplateFrame slot;
    ASSERT_TRUE(slot.store(frame.data(), w, h, 4, path));
    // An empty file() shows that the slot did not rely on the file, so the frame survives the
    // file's removal.
    EXPECT_TRUE(slot.file().isEmpty());
    ASSERT_TRUE(QFile::remove(path));
    std::vector<unsigned char> back(frame.size());
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    EXPECT_EQ(back, frame);
}

TEST(TemplateFrame, GreyFrameIsKeptAsItIs)
{
    constexpr int w = 21;
    constexpr int h = 9;
    const std::vector<unsigned char> frame = makeFrame({"grey", w, h, 1, Fill::Random, false});
    TemplateFrame slot;
    EXPECT_TRUE(slot.empty());
    // An empty slot gives a null image.
    EXPECT_EQ(slot.detectImage(), nullptr);
    ASSERT_TRUE(slot.store(frame.data(), w, h, 1));
    const unsigned char* image = slot.detectImage();
    ASSERT_NE(image, nullptr);
    // For grey, the detection's image is the frame's own bytes.
    EXPECT_EQ(0, std::memcmp(image, frame.data(), frame.size()));
    std::vector<unsigned char> back(frame.size());
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    EXPECT_EQ(back, frame);

    // The detection's image itself, whatever file holds it.
    ASSERT_TRUE(slot.store(frame.data(), w, h, 1, QStringLiteral("no-such-folder/template0.bmp")));
    EXPECT_TRUE(slot.file().isEmpty());
    std::fill(back.begin(), back.end(), 0);
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    EXPECT_EQ(back, frame);

    // fill stores a uniform 21x9 grey frame of the value 7.
    ASSERT_TRUE(slot.fill(7, w, h, 1));
    ASSERT_TRUE(slot.frame(back.data(), back.size()));
    EXPECT_EQ(back, std::vector<unsigned char>(frame.size(), 7));
    slot.clear();
    EXPECT_TRUE(slot.empty());
    // A cleared slot refuses to give a frame.
    EXPECT_FALSE(slot.frame(back.data(), back.size()));
}

}  // namespace
