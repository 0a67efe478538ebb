#include "yv12convert.h"

#include <cmath>
#include <cstdint>

namespace {

// Every Y + chroma term lies within these bounds.
constexpr int kClipLow = -384;
constexpr int kClipSize = 1024;

// The chroma terms floored once per chroma value (pair). Y is a whole number,
// so trunc-then-clamp of Y + term equals clamp(Y + floor(term)): below zero
// both give 0, above it floor and trunc agree. No term but 0 is a whole
// number (the factors have a factor 5 in their denominators that a chroma
// value cannot cancel), so the floors are those of the exact products.
struct Tables
{
    int16_t red[256];              // by first-plane byte
    int16_t blue[256];             // by second-plane byte
    int16_t green[256][256];       // by first, second-plane byte
    uint8_t clip[kClipSize];       // value - kClipLow clamped to 0..255
    double greyR[256], greyG[256], greyB[256];

    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            red[i] = int16_t(std::floor(1.370705 * c));
            blue[i] = int16_t(std::floor(1.732446 * c));
            for (int j = 0; j < 256; ++j) {
                const double c2 = j - 128;
                green[i][j] = int16_t(std::floor(0.0 - 0.698001 * c2 - 0.703125 * c));
            }
            greyR[i] = 0.299 * i;
            greyG[i] = 0.587 * i;
            greyB[i] = 0.114 * i;
        }
        for (int v = 0; v < kClipSize; ++v) {
            const int value = v + kClipLow;
            clip[v] = uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

bool usable(const unsigned char* src, const unsigned char* dst, int width, int height)
{
    // One chroma sample needs two rows and two columns; a lower picture has
    // empty chroma planes.
    return src && dst && width >= 2 && height >= 2;
}

// Calls pixel(destination index, Y, red, green, blue terms) for every pixel.
template <typename Pixel>
void forEachPixel(const unsigned char* src, int width, int height, bool flip, Pixel pixel)
{
    const Tables& t = tables();
    const int chromaW = width / 2;
    const int chromaH = height / 2;
    const unsigned char* first = src + static_cast<long long>(width) * height;
    const unsigned char* second = first + static_cast<long long>(chromaW) * chromaH;
    const int even = width & ~1;
    for (int r = 0; r < height; ++r) {
        // An odd last row or column reuses the chroma before it rather than
        // reading past the plane.
        const int cr = r / 2 < chromaH ? r / 2 : chromaH - 1;
        const unsigned char* y = src + static_cast<long long>(r) * width;
        const unsigned char* c1 = first + static_cast<long long>(cr) * chromaW;
        const unsigned char* c2 = second + static_cast<long long>(cr) * chromaW;
        const long long out = static_cast<long long>(flip ? height - 1 - r : r) * width;
        for (int c = 0; c < even; c += 2) {
            const int u = c1[c / 2], v = c2[c / 2];
            const int red = t.red[u] - kClipLow, green = t.green[u][v] - kClipLow,
                      blue = t.blue[v] - kClipLow;
            pixel(out + c, y[c], red, green, blue);
            pixel(out + c + 1, y[c + 1], red, green, blue);
        }
        if (even < width) {
            const int u = c1[chromaW - 1], v = c2[chromaW - 1];
            pixel(out + even, y[even], t.red[u] - kClipLow, t.green[u][v] - kClipLow,
                  t.blue[v] - kClipLow);
        }
    }
}

}  // namespace

long long yv12Bytes(int width, int height)
{
    if (width < 2 || height < 2)
        return 0;
    return static_cast<long long>(width) * height + 2LL * (width / 2) * (height / 2);
}

bool YV12_to_RGB32(const unsigned char* src, unsigned char* dst, int width, int height, bool flip)
{
    if (!usable(src, dst, width, height))
        return false;
    const uint8_t* clip = tables().clip;
    forEachPixel(src, width, height, flip, [&](long long i, int y, int red, int green, int blue) {
        unsigned char* p = dst + i * 4;
        p[0] = clip[y + blue];
        p[1] = clip[y + green];
        p[2] = clip[y + red];
        p[3] = 0;
    });
    return true;
}

bool YV12_to_Gray(const unsigned char* src, unsigned char* dst, int width, int height, bool flip)
{
    if (!usable(src, dst, width, height))
        return false;
    const Tables& t = tables();
    forEachPixel(src, width, height, flip, [&](long long i, int y, int red, int green, int blue) {
        // The sum in this order, in double, as the weights are defined.
        const double grey = t.greyR[t.clip[y + red]] + t.greyG[t.clip[y + green]] + t.greyB[t.clip[y + blue]];
        dst[i] = static_cast<unsigned char>(static_cast<int>(grey));
    });
    return true;
}
