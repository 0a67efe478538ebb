#include "miscfunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

#include <opencv2/imgproc.hpp>

// The whole-frame loops also get an AVX2 build, chosen when the program loads
// on a processor that has it; the baseline build runs everywhere else.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FRAME_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define FRAME_LOOP
#endif

namespace {

Q_LOGGING_CATEGORY(lcPixel, "quarnel.core.pixel")

// The weights are single-precision floats; the products are truncated.
constexpr int grayEntry(int index)
{
    constexpr float kWeights[3] = {0.299f, 0.587f, 0.114f};
    const float value = static_cast<float>(index % 256) * kWeights[index / 256] * 1024.0f;
    return static_cast<int>(value);
}

constexpr std::array<int, 768> makeGrayTable()
{
    std::array<int, 768> table{};
    for (int i = 0; i < 768; ++i)
        table[i] = grayEntry(i);
    return table;
}

// Each block of the grey table is floor(i x w) for a single weight w, so a
// frame can use fixed-point weights in place of three lookups per pixel and
// vectorise; the static_assert below ties them to the table entry by entry.
constexpr int kGrayWeights[3] = {1254097, 4924113, 1912603};
constexpr int kGrayShifts[3] = {12, 13, 14};

constexpr int fixedGrayTerm(int block, uint32_t value)
{
    return static_cast<int>((value * static_cast<uint32_t>(kGrayWeights[block])) >> kGrayShifts[block]);
}

// The buffers hold width x height pixels; a non-positive size is nothing to do.
bool pixelCount(int width, int height, size_t* count)
{
    if (width <= 0 || height <= 0)
        return false;
    *count = static_cast<size_t>(width) * static_cast<size_t>(height);
    return true;
}

inline int clampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Hue without branches, so a frame's loop vectorises: the case order (red,
// then green, then blue as the largest) and the float steps are those of
// the plain formula, h = numerator / d + offset with h in [0, 6).
inline uchar hueOf(int r, int g, int b)
{
    const int maxValue = std::max(r, std::max(g, b));
    const int minValue = std::min(r, std::min(g, b));
    const int range = maxValue - minValue;
    // All-ones masks pick the case; exactly one is set.
    const int redMax = -static_cast<int>(r == maxValue);
    const int greenMax = ~redMax & -static_cast<int>(g == maxValue);
    const int blueMax = ~(redMax | greenMax);
    const int numerator = (redMax & (g - b)) | (greenMax & (b - r)) | (blueMax & (r - g));
    const int offset = (redMax & (6 * static_cast<int>(g < b))) | (greenMax & 2) | (blueMax & 4);
    const float d = static_cast<float>(range | static_cast<int>(range == 0));
    const float h = static_cast<float>(numerator) / d + static_cast<float>(offset);
    // The product is exact in double, so only the truncation rounds.
    const int value = static_cast<int>(static_cast<double>(h) * 42.5);
    return static_cast<uchar>(value & -static_cast<int>(range != 0));
}

// Rounded mean of the 1 to 4 nearest pixels of one colour.
inline int meanOf(int sum, int count)
{
    switch (count) {
    case 1:
        return sum;
    case 2:
        return (sum + 1) >> 1;
    case 3:
        return (sum + 1) / 3;
    default:
        return (sum + 2) >> 2;
    }
}

// One 4-byte store instead of four byte stores.
inline void putBgr0(uchar* out, int b, int g, int r)
{
    const uchar bytes[4] = {static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r), 0};
    std::memcpy(out, bytes, 4);
}

// Colour of mosaic position (row, col): 0 blue, 1 green, 2 red.
inline int bayerColour(int row, int col)
{
    if ((row & 1) == 0)
        return (col & 1) == 0 ? 1 : 0;
    return (col & 1) == 0 ? 2 : 1;
}

// One pixel from whatever neighbours exist; used where the fast interior
// loop would step outside the mosaic.
void demosaicPixel(const uchar* bayer, int width, int height, int row, int col, uchar* out)
{
    int sums[3] = {0, 0, 0};
    int counts[3] = {0, 0, 0};
    const int own = bayerColour(row, col);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int r = row + dy;
            const int c = col + dx;
            if ((dx == 0 && dy == 0) || r < 0 || r >= height || c < 0 || c >= width)
                continue;
            const int colour = bayerColour(r, c);
            // Green is taken from the four direct neighbours only; on a green
            // pixel the diagonals are green too and are not used.
            if (colour == own)
                continue;
            if (colour == 1 && dx != 0 && dy != 0)
                continue;
            sums[colour] += bayer[static_cast<size_t>(r) * width + c];
            ++counts[colour];
        }
    }
    const int ownValue = bayer[static_cast<size_t>(row) * width + col];
    int value[3];
    for (int k = 0; k < 3; ++k)
        value[k] = k == own ? ownValue : meanOf(sums[k], counts[k]);
    putBgr0(out, value[0], value[1], value[2]);
}

// Interior of one mosaic row, columns 1 .. width - 2, two columns a step.
// On a blue row the odd columns are blue, on a red row the even ones red.
template <bool kBlueRow>
void demosaicInteriorRow(const uchar* up, const uchar* cur, const uchar* down, uchar* out, int width)
{
    auto green = [&](int j) {
        const int side = (cur[j - 1] + cur[j + 1] + 1) >> 1;
        const int vertical = (up[j] + down[j] + 1) >> 1;
        if (kBlueRow)
            putBgr0(out + 4 * static_cast<size_t>(j), side, cur[j], vertical);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), vertical, cur[j], side);
    };
    auto other = [&](int j) {
        const int cross = (up[j] + down[j] + cur[j - 1] + cur[j + 1] + 2) >> 2;
        const int diagonal = (up[j - 1] + up[j + 1] + down[j - 1] + down[j + 1] + 2) >> 2;
        if (kBlueRow)
            putBgr0(out + 4 * static_cast<size_t>(j), cur[j], cross, diagonal);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), diagonal, cross, cur[j]);
    };
    int j = 1;
    for (; j + 1 < width - 1; j += 2) {
        if (kBlueRow) {
            other(j);
            green(j + 1);
        } else {
            green(j);
            other(j + 1);
        }
    }
    if (j < width - 1) {
        if (kBlueRow)
            other(j);
        else
            green(j);
    }
}

// Chroma terms of the YV12 formula as integer offsets to Y. Y is an integer,
// so truncating Y + x toward zero and then clamping at 0 gives the same byte
// as clamping Y + floor(x). The green term is kept in 1/64 units: its V
// weight 0.703125 is exactly 45/64, so floor((64 x U term - 45 V) / 64) is
// the floor of the whole sum. None of these sums lies within rounding
// distance of an integer except at U = 0, where they are exact.
struct Yv12Tables {
    int blue[256];
    int green64[256];
    int red[256];
};

const Yv12Tables& yv12Tables()
{
    static const Yv12Tables tables = [] {
        Yv12Tables t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            t.blue[i] = static_cast<int>(std::floor(1.732446 * c));
            t.green64[i] = static_cast<int>(std::floor(-(0.698001 * c) * 64.0));
            t.red[i] = static_cast<int>(std::floor(1.370705 * c));
        }
        return t;
    }();
    return tables;
}

bool convertSemiPlanar(const cv::Mat& yuv, uchar* out, int code)
{
    // OpenCV needs an even width and 3 x (half the picture height) rows.
    if (!out || yuv.empty() || yuv.type() != CV_8UC1 || yuv.rows % 3 != 0 || yuv.cols % 2 != 0) {
        qCWarning(lcPixel) << "semi-planar YUV frame not converted:" << yuv.cols << "x" << yuv.rows
                           << "type" << yuv.type();
        return false;
    }
    cv::Mat picture;
    cv::cvtColor(yuv, picture, code);
    std::memcpy(out, picture.data, picture.total() * picture.elemSize());
    return true;
}

}  // namespace

constexpr std::array<int, 768> gaRGB2Gray = makeGrayTable();
static_assert(gaRGB2Gray[1] == 306 && gaRGB2Gray[257] == 601 && gaRGB2Gray[513] == 116);

namespace {
constexpr bool fixedGrayMatchesTable()
{
    for (int i = 0; i < 768; ++i) {
        if (fixedGrayTerm(i / 256, static_cast<uint32_t>(i % 256)) != gaRGB2Gray[i])
            return false;
    }
    return true;
}
}  // namespace
static_assert(fixedGrayMatchesTable());

static_assert(cv::COLOR_YUV420sp2RGB == 92 && cv::COLOR_YUV420sp2RGBA == 96
              && cv::COLOR_YUV2GRAY_420 == 106);

FRAME_LOOP
void RGB2Gray(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        const auto p = static_cast<uint32_t>(pixels[i]);
        gray[i] = static_cast<uchar>((fixedGrayTerm(0, p & 0xff) + fixedGrayTerm(1, (p >> 8) & 0xff)
                                      + fixedGrayTerm(2, (p >> 16) & 0xff))
                                     >> 10);
    }
}

void RGBA2Gray(uchar* gray, int* pixels, int width, int height)
{
    RGB2Gray(gray, pixels, width, height);
}

FRAME_LOOP
void Gray2RGB(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i)
        pixels[i] = gray[i] * 65793;
}

FRAME_LOOP
void Gray2RGBA(uchar* gray, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!gray || !pixels || !pixelCount(width, height, &count))
        return;
    // Opaque: the view hands these pixels to Qt, which reads them as 0xffRRGGBB.
    for (size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<int>(0xFF000000u | (gray[i] * 65793u));
}

void Gray24To8(uchar* gray, uchar* rgb, int width, int height)
{
    size_t count = 0;
    if (!gray || !rgb || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i)
        gray[i] = rgb[3 * i];
}

uchar RGB2HueByte(uchar r, uchar g, uchar b)
{
    return hueOf(r, g, b);
}

FRAME_LOOP
void RGBA2Hue(uchar* hue, int* pixels, int width, int height)
{
    size_t count = 0;
    if (!hue || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        const auto p = static_cast<uint32_t>(pixels[i]);
        hue[i] = hueOf(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
    }
}

void RGB2RGBA(uchar* out, uchar* rgb, int width, int height)
{
    size_t count = 0;
    if (!out || !rgb || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        out[4 * i] = rgb[3 * i + 2];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i];
        out[4 * i + 3] = 0;
    }
}

void ExtractRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height)
{
    size_t count = 0;
    if (!plane0 || !plane1 || !plane2 || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        plane0[i] = pixels[4 * i];
        plane1[i] = pixels[4 * i + 1];
        plane2[i] = pixels[4 * i + 2];
    }
}

void GenRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height)
{
    size_t count = 0;
    if (!plane0 || !plane1 || !plane2 || !pixels || !pixelCount(width, height, &count))
        return;
    for (size_t i = 0; i < count; ++i) {
        pixels[4 * i] = plane0[i];
        pixels[4 * i + 1] = plane1[i];
        pixels[4 * i + 2] = plane2[i];
        pixels[4 * i + 3] = 0;
    }
}

void yuv420sp2rgb(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV420sp2RGB);
}

void yuv420sp2rgba(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV420sp2RGBA);
}

void yuv420sp2gray(cv::Mat yuv, uchar* out)
{
    convertSemiPlanar(yuv, out, cv::COLOR_YUV2GRAY_420);
}

FRAME_LOOP
bool YV12_to_RGB24(uchar* yv12, uchar* out, int width, int height, bool, bool flip)
{
    if (!yv12 || !out || width < 2 || height < 1)
        return false;
    // Each chroma sample covers 2 x 2 pixels; an odd size would read past
    // the quarter-size planes.
    if (width % 2 != 0 || height % 2 != 0)
        return false;

    const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uchar* vPlane = yv12 + lumaSize;
    const uchar* uPlane = vPlane + lumaSize / 4;
    const int chromaWidth = width / 2;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const Yv12Tables& t = yv12Tables();

    for (int i = 0; i < height; ++i) {
        const uchar* luma = yv12 + static_cast<size_t>(i) * width;
        const uchar* vRow = vPlane + static_cast<size_t>(i / 2) * chromaWidth;
        const uchar* uRow = uPlane + static_cast<size_t>(i / 2) * chromaWidth;
        uchar* dst = out + static_cast<size_t>(flip ? height - 1 - i : i) * rowBytes;
        for (int c = 0; c < chromaWidth; ++c) {
            const int u = uRow[c];
            const int v = vRow[c];
            const int db = t.blue[u];
            const int dg = (t.green64[u] - 45 * (v - 128)) >> 6;
            const int dr = t.red[v];
            for (int k = 0; k < 2; ++k) {
                const int y = luma[2 * c + k];
                uchar* p = dst + 3 * static_cast<size_t>(2 * c + k);
                p[0] = static_cast<uchar>(clampByte(y + db));
                p[1] = static_cast<uchar>(clampByte(y + dg));
                p[2] = static_cast<uchar>(clampByte(y + dr));
            }
        }
    }
    return true;
}

void BorderBayer2RGBA(const uchar* row, const uchar* neighbourRow, uchar* out, int width,
                      int startWithGreen, int blueLine)
{
    if (!row || !neighbourRow || !out || width < 2)
        return;
    // The row's own non-green colour (X) sits beside the greens; the other
    // one (Y) appears only in the neighbour row.
    for (int j = 0; j < width; ++j) {
        const bool green = ((j & 1) == 0) == (startWithGreen != 0);
        int sideSum = 0;
        int sideCount = 0;
        if (j > 0) {
            sideSum += row[j - 1];
            ++sideCount;
        }
        if (j < width - 1) {
            sideSum += row[j + 1];
            ++sideCount;
        }
        int g, x, y;
        if (green) {
            g = row[j];
            x = meanOf(sideSum, sideCount);
            y = neighbourRow[j];
        } else {
            x = row[j];
            g = meanOf(sideSum + neighbourRow[j], sideCount + 1);
            int diagonalSum = 0;
            int diagonalCount = 0;
            if (j > 0) {
                diagonalSum += neighbourRow[j - 1];
                ++diagonalCount;
            }
            if (j < width - 1) {
                diagonalSum += neighbourRow[j + 1];
                ++diagonalCount;
            }
            y = meanOf(diagonalSum, diagonalCount);
        }
        if (blueLine)
            putBgr0(out + 4 * static_cast<size_t>(j), x, g, y);
        else
            putBgr0(out + 4 * static_cast<size_t>(j), y, g, x);
    }
}

FRAME_LOOP
void Bayer2RGBA(const uchar* bayer, uchar* out, int width, int height)
{
    // Every missing colour needs a neighbour of that colour.
    if (!bayer || !out || width < 2 || height < 2)
        return;
    const size_t stride = static_cast<size_t>(width);
    const size_t outStride = stride * 4;

    BorderBayer2RGBA(bayer, bayer + stride, out, width, 1, 1);
    for (int i = 1; i < height - 1; ++i) {
        const uchar* cur = bayer + i * stride;
        uchar* dst = out + i * outStride;
        demosaicPixel(bayer, width, height, i, 0, dst);
        if ((i & 1) == 0)
            demosaicInteriorRow<true>(cur - stride, cur, cur + stride, dst, width);
        else
            demosaicInteriorRow<false>(cur - stride, cur, cur + stride, dst, width);
        demosaicPixel(bayer, width, height, i, width - 1, dst + 4 * (stride - 1));
    }
    const int last = height - 1;
    const int lastFlags = (last & 1) == 0 ? 1 : 0;
    BorderBayer2RGBA(bayer + last * stride, bayer + (last - 1) * stride, out + last * outStride, width,
                     lastFlags, lastFlags);
}

void GenRGB2Gray()
{
    QByteArray text("int gaRGB2Gray[] = {");
    for (int i = 0; i < 768; ++i) {
        if (i % 8 == 0)
            text += "\n    ";
        text += QByteArray::number(grayEntry(i));
        text += ", ";
    }
    text += "\n};";
    QFile file(QStringLiteral("a.c"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qCWarning(lcPixel) << "cannot write a.c:" << file.errorString();
}
