#include "framepack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <QtCore/QLoggingCategory>
#include <QtGui/QImage>

#include "globals.h"
#include "miscfunc.h"

Q_LOGGING_CATEGORY(lcFramePack, "quarnel.core.framepack")

namespace {

// Layout: header, then per band of 16 rows and per stored channel the
// differences in pairs of blocks: one byte with the two blocks' bit widths
// (low and high nibble), then each block's 16 values in 2 x width bytes,
// least significant bits first. A band's channel is padded with zeros to a
// whole pair.
constexpr unsigned char kMagic[4] = {'Q', 'P', 'F', '1'};
constexpr size_t kHeaderBytes = 16;
constexpr size_t kBlock = 16;
constexpr size_t kPair = 2 * kBlock;
constexpr int kBandRows = 16;
constexpr unsigned char kConstantLast = 1;  // last channel not stored: every byte is header[14]

struct Header {
    int width = 0;
    int height = 0;
    int channels = 0;
    bool constantLast = false;
    unsigned char lastValue = 0;
};

void putInt(unsigned char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getInt(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool frameSize(int width, int height, int channels, size_t* bytes)
{
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 4))
        return false;
    const uint64_t n = uint64_t(width) * uint64_t(height) * uint64_t(channels);
    if (n > uint64_t(std::numeric_limits<int>::max()))
        return false;
    *bytes = size_t(n);
    return true;
}

// Median edge predictor of a byte from its left (a), upper (b) and
// upper-left (c) neighbours: a + b - c kept between a and b. Branch-free, so
// the compiler can run a whole row at once.
inline unsigned char predict(int a, int b, int c)
{
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const int p = a + b - c;
    return static_cast<unsigned char>(p < lo ? lo : (p > hi ? hi : p));
}

// Difference folded so that small ones of either sign are small numbers:
// 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
inline unsigned char fold(unsigned int difference)
{
    difference &= 0xFF;
    return static_cast<unsigned char>((difference << 1) ^ (0u - (difference >> 7)));
}

inline unsigned char unfold(unsigned int v)
{
    return static_cast<unsigned char>((v >> 1) ^ (0u - (v & 1)));
}

// Folded differences of rows y0 to y1 - 1 of the first `stored` of N
// channels into planes of (y1 - y0) x width bytes, `planeBytes` apart.
// `rowDiff` holds one row.
template <size_t N>
void differences(const unsigned char* frame, int width, int y0, int y1, int stored, unsigned char* planes,
                 size_t planeBytes, unsigned char* rowDiff)
{
    const size_t stride = size_t(width) * N;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = frame + size_t(y) * stride;
        if (y == 0) {
            for (size_t i = 0; i < N; ++i)
                rowDiff[i] = fold(row[i]);
            for (size_t i = N; i < stride; ++i)
                rowDiff[i] = fold(unsigned(row[i]) - row[i - N]);
        } else {
            const unsigned char* up = row - stride;
            for (size_t i = 0; i < N; ++i)
                rowDiff[i] = fold(unsigned(row[i]) - up[i]);
            for (size_t i = N; i < stride; ++i)
                rowDiff[i] = fold(unsigned(row[i]) - predict(row[i - N], up[i], up[i - N]));
        }
        unsigned char* out = planes + size_t(y - y0) * size_t(width);
        if (N == 1) {
            std::memcpy(out, rowDiff, stride);
            continue;
        }
        for (int ch = 0; ch < stored; ++ch) {
            unsigned char* plane = out + size_t(ch) * planeBytes;
            for (size_t x = 0; x < size_t(width); ++x)
                plane[x] = rowDiff[x * N + size_t(ch)];
        }
    }
}

// Rows y0 to y1 - 1 of the first S of N channels rebuilt from their folded
// differences, planes `planeBytes` apart; the rows above are done.
template <size_t N, size_t S>
void rebuild(const unsigned char* planes, size_t planeBytes, int width, int y0, int y1, unsigned char* frame)
{
    const size_t stride = size_t(width) * N;
    for (int y = y0; y < y1; ++y) {
        unsigned char* row = frame + size_t(y) * stride;
        const unsigned char* d[S];
        for (size_t ch = 0; ch < S; ++ch)
            d[ch] = planes + ch * planeBytes + size_t(y - y0) * size_t(width);
        if (y == 0) {
            for (size_t ch = 0; ch < S; ++ch)
                row[ch] = unfold(d[ch][0]);
            for (size_t x = 1; x < size_t(width); ++x)
                for (size_t ch = 0; ch < S; ++ch)
                    row[x * N + ch] = static_cast<unsigned char>(row[(x - 1) * N + ch] + unfold(d[ch][x]));
            continue;
        }
        const unsigned char* up = row - stride;
        for (size_t ch = 0; ch < S; ++ch)
            row[ch] = static_cast<unsigned char>(up[ch] + unfold(d[ch][0]));
        for (size_t x = 1; x < size_t(width); ++x) {
            const size_t i = x * N;
            for (size_t ch = 0; ch < S; ++ch)
                row[i + ch] = static_cast<unsigned char>(predict(row[i + ch - N], up[i + ch], up[i + ch - N])
                                                         + unfold(d[ch][x]));
        }
    }
}

int bitWidth(const unsigned char* block)
{
    unsigned int any = 0;
    for (size_t i = 0; i < kBlock; ++i)
        any |= block[i];
    return any ? 32 - __builtin_clz(any) : 0;
}

// 16 values of W bits into 2 x W bytes; W known at compile time lets the
// compiler unroll the shifts.
template <int W>
unsigned char* putBlockW(const unsigned char* block, unsigned char* out)
{
    uint64_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        acc |= uint64_t(block[i]) << bits;
        bits += W;
        if (bits >= 32) {
            putInt(out, uint32_t(acc));
            out += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    // 16 x W bits is a whole number of 16-bit words.
    for (; bits > 0; bits -= 8, acc >>= 8)
        *out++ = static_cast<unsigned char>(acc);
    return out;
}

template <int W>
void getBlockW(const unsigned char* in, unsigned char* block)
{
    constexpr uint32_t mask = (1u << W) - 1;
    uint64_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        if (bits < W) {  // 16-bit steps read exactly the block's 2 x W bytes
            acc |= uint64_t(in[0] | unsigned(in[1]) << 8) << bits;
            in += 2;
            bits += 16;
        }
        block[i] = static_cast<unsigned char>(acc & mask);
        acc >>= W;
        bits -= W;
    }
}

unsigned char* putBlock(const unsigned char* block, int w, unsigned char* out)
{
    switch (w) {
    case 0: return out;
    case 1: return putBlockW<1>(block, out);
    case 2: return putBlockW<2>(block, out);
    case 3: return putBlockW<3>(block, out);
    case 4: return putBlockW<4>(block, out);
    case 5: return putBlockW<5>(block, out);
    case 6: return putBlockW<6>(block, out);
    case 7: return putBlockW<7>(block, out);
    default: std::memcpy(out, block, kBlock); return out + kBlock;
    }
}

// Reads exactly 2 x w bytes.
void getBlock(const unsigned char* in, int w, unsigned char* block)
{
    switch (w) {
    case 0: std::memset(block, 0, kBlock); break;
    case 1: getBlockW<1>(in, block); break;
    case 2: getBlockW<2>(in, block); break;
    case 3: getBlockW<3>(in, block); break;
    case 4: getBlockW<4>(in, block); break;
    case 5: getBlockW<5>(in, block); break;
    case 6: getBlockW<6>(in, block); break;
    case 7: getBlockW<7>(in, block); break;
    default: std::memcpy(block, in, kBlock); break;
    }
}

bool readHeader(const std::vector<unsigned char>& data, Header& h)
{
    if (data.size() < kHeaderBytes || std::memcmp(data.data(), kMagic, 4) != 0)
        return false;
    h.width = int(getInt(data.data() + 4));
    h.height = int(getInt(data.data() + 8));
    h.channels = data[12];
    h.constantLast = (data[13] & kConstantLast) != 0;
    h.lastValue = data[14];
    size_t bytes = 0;
    return frameSize(h.width, h.height, h.channels, &bytes) && !(h.constantLast && h.channels == 1);
}

// Check sum of a frame: four lanes of multiply and shift over 8-byte words.
// Each step is one-to-one in its word, so a single changed word always shows;
// fast enough to check a template picture each time it is read.
uint64_t frameSum(const unsigned char* data, size_t bytes)
{
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    const auto step = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * k;
        return h ^ (h >> 29);
    };
    uint64_t lane[4] = {k, k + 1, k + 2, k + 3};
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        for (size_t j = 0; j < 4; ++j) {
            uint64_t w = 0;
            std::memcpy(&w, data + i + 8 * j, 8);
            lane[j] = step(lane[j], w);
        }
    }
    uint64_t sum = step(k, uint64_t(bytes));
    for (; i < bytes; ++i)
        sum = step(sum, data[i]);
    for (uint64_t h : lane)
        sum = step(sum, h);
    return sum;
}

// The fourth byte of a colour frame is one value throughout.
bool uniformFourthByte(const unsigned char* frame, size_t bytes)
{
    for (size_t i = 7; i < bytes; i += 4) {
        if (frame[i] != frame[3])
            return false;
    }
    return true;
}

}  // namespace

bool PackedFrame::pack(const unsigned char* frame, int width, int height, int bytesPerPixel)
{
    clear();
    size_t bytes = 0;
    if (!frame || !frameSize(width, height, bytesPerPixel, &bytes))
        return false;

    // Colour frames from the cameras are opaque: their fourth byte is one
    // value throughout and is not stored.
    const bool constantLast = bytesPerPixel == 4 && uniformFourthByte(frame, bytes);
    const int stored = bytesPerPixel == 4 && constantLast ? 3 : bytesPerPixel;

    // Band by band, so the work memory stays small; pages of the worst-case
    // output that are not written are never touched.
    const size_t bandPlane = (size_t(kBandRows) * size_t(width) + kPair - 1) / kPair * kPair;
    const size_t bands = (size_t(height) + kBandRows - 1) / kBandRows;
    const size_t worst = kHeaderBytes + bands * size_t(stored) * (bandPlane / kPair) * (1 + 2 * kBlock);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[worst]);
    std::vector<unsigned char> planes(bandPlane * size_t(stored));
    std::vector<unsigned char> rowDiff(size_t(width) * size_t(bytesPerPixel));

    unsigned char* out = buffer.get();
    std::memcpy(out, kMagic, 4);
    putInt(out + 4, uint32_t(width));
    putInt(out + 8, uint32_t(height));
    out[12] = static_cast<unsigned char>(bytesPerPixel);
    out[13] = constantLast ? kConstantLast : 0;
    out[14] = bytesPerPixel == 4 ? frame[3] : 0;
    out[15] = 0;
    out += kHeaderBytes;
    for (int y0 = 0; y0 < height; y0 += kBandRows) {
        const int y1 = std::min(height, y0 + kBandRows);
        const size_t used = size_t(y1 - y0) * size_t(width);
        const size_t padded = (used + kPair - 1) / kPair * kPair;
        if (bytesPerPixel == 1)
            differences<1>(frame, width, y0, y1, stored, planes.data(), bandPlane, rowDiff.data());
        else
            differences<4>(frame, width, y0, y1, stored, planes.data(), bandPlane, rowDiff.data());
        for (int ch = 0; ch < stored; ++ch) {
            unsigned char* d = planes.data() + size_t(ch) * bandPlane;
            std::memset(d + used, 0, padded - used);
            for (size_t b = 0; b < padded; b += kPair) {
                const int w0 = bitWidth(d + b);
                const int w1 = bitWidth(d + b + kBlock);
                *out++ = static_cast<unsigned char>(w0 | (w1 << 4));
                out = putBlock(d + b, w0, out);
                out = putBlock(d + b + kBlock, w1, out);
            }
        }
    }
    _data.assign(buffer.get(), out);
    return true;
}

bool PackedFrame::unpack(unsigned char* out, size_t bytes) const
{
    Header h;
    size_t expected = 0;
    if (!out || !readHeader(_data, h) || !frameSize(h.width, h.height, h.channels, &expected) || bytes != expected)
        return false;
    const int stored = h.constantLast ? h.channels - 1 : h.channels;
    const size_t bandPlane = (size_t(kBandRows) * size_t(h.width) + kPair - 1) / kPair * kPair;
    std::vector<unsigned char> planes(bandPlane * size_t(stored));
    const unsigned char* in = _data.data() + kHeaderBytes;
    const unsigned char* end = _data.data() + _data.size();
    for (int y0 = 0; y0 < h.height; y0 += kBandRows) {
        const int y1 = std::min(h.height, y0 + kBandRows);
        const size_t padded = (size_t(y1 - y0) * size_t(h.width) + kPair - 1) / kPair * kPair;
        for (int ch = 0; ch < stored; ++ch) {
            unsigned char* plane = planes.data() + size_t(ch) * bandPlane;
            for (size_t b = 0; b < padded; b += kPair) {
                if (in >= end)
                    return false;
                const int w0 = *in & 0x0F;
                const int w1 = *in >> 4;
                ++in;
                if (w0 > 8 || w1 > 8 || size_t(end - in) < size_t(2 * (w0 + w1)))
                    return false;
                getBlock(in, w0, plane + b);
                in += 2 * w0;
                getBlock(in, w1, plane + b + kBlock);
                in += 2 * w1;
            }
        }
        switch (stored) {
        case 1:
            rebuild<1, 1>(planes.data(), bandPlane, h.width, y0, y1, out);
            break;
        case 3:
            rebuild<4, 3>(planes.data(), bandPlane, h.width, y0, y1, out);
            break;
        default:
            rebuild<4, 4>(planes.data(), bandPlane, h.width, y0, y1, out);
            break;
        }
    }
    if (in != end)
        return false;
    if (h.constantLast) {
        for (size_t i = size_t(h.channels - 1); i < bytes; i += size_t(h.channels))
            out[i] = h.lastValue;
    }
    return true;
}

void PackedFrame::clear()
{
    _data.clear();
    _data.shrink_to_fit();
}

size_t PackedFrame::frameBytes() const
{
    Header h;
    size_t bytes = 0;
    return readHeader(_data, h) && frameSize(h.width, h.height, h.channels, &bytes) ? bytes : 0;
}

// ---- Templates ----

bool TemplateFrame::store(const unsigned char* frame, int width, int height, int bytesPerPixel)
{
    clear();
    size_t bytes = 0;
    if (!frame || !frameSize(width, height, bytesPerPixel, &bytes))
        return false;
    _width = width;
    _height = height;
    _bytesPerPixel = bytesPerPixel;
    if (bytesPerPixel == 1) {
        _image.assign(frame, frame + bytes);
        return true;
    }
    if (!_colour.pack(frame, width, height, bytesPerPixel)) {
        clear();
        return false;
    }
    makeImage(frame);
    return true;
}

bool TemplateFrame::store(const unsigned char* frame, int width, int height, int bytesPerPixel, const QString& file)
{
    size_t bytes = 0;
    if (bytesPerPixel != 4 || file.isEmpty() || !frame || !frameSize(width, height, bytesPerPixel, &bytes)
        || !uniformFourthByte(frame, bytes))
        return store(frame, width, height, bytesPerPixel);
    clear();
    _width = width;
    _height = height;
    _bytesPerPixel = bytesPerPixel;
    _file = file;
    _fileSum = frameSum(frame, bytes);
    _fourthByte = frame[3];
    makeImage(frame);
    return true;
}

bool TemplateFrame::fill(unsigned char value, int width, int height, int bytesPerPixel)
{
    size_t bytes = 0;
    if (!frameSize(width, height, bytesPerPixel, &bytes)) {
        clear();
        return false;
    }
    const std::vector<unsigned char> frame(bytes, value);
    return store(frame.data(), width, height, bytesPerPixel);
}

void TemplateFrame::clear()
{
    _image.clear();
    _image.shrink_to_fit();
    _colour.clear();
    _file.clear();
    _fileSum = 0;
    _fourthByte = 0;
    _width = _height = _bytesPerPixel = 0;
    _imageForm = -1;
}

bool TemplateFrame::frame(unsigned char* out, size_t bytes) const
{
    if (empty() || !out || bytes != frameBytes())
        return false;
    if (_bytesPerPixel == 1) {
        std::memcpy(out, _image.data(), bytes);
        return true;
    }
    if (_file.isEmpty())
        return _colour.unpack(out, bytes);
    if (readFile(out, bytes))
        return true;
    // Black rather than a picture the detection does not measure with.
    std::memset(out, 0, bytes);
    return false;
}

bool TemplateFrame::readFile(unsigned char* out, size_t bytes) const
{
    // Decoded as the view loads template files.
    const QImage image(_file);
    if (image.width() != _width || image.height() != _height || image.depth() != 32) {
        qCWarning(lcFramePack).noquote() << "template file unreadable or of another size:" << _file;
        return false;
    }
    const size_t rowBytes = size_t(_width) * 4;
    for (int y = 0; y < _height; ++y)
        std::memcpy(out + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    for (size_t i = 3; i < bytes; i += 4)
        out[i] = _fourthByte;
    if (frameSum(out, bytes) != _fileSum) {
        qCWarning(lcFramePack).noquote() << "template file no longer holds its template:" << _file;
        return false;
    }
    return true;
}

const unsigned char* TemplateFrame::detectImage() const
{
    if (empty())
        return nullptr;
    if (_bytesPerPixel == 4 && _imageForm != gisGrayHue) {
        std::vector<unsigned char> colour(frameBytes());
        if (!frame(colour.data(), colour.size()))
            return nullptr;
        makeImage(colour.data());
    }
    return _image.data();
}

size_t TemplateFrame::frameBytes() const
{
    return empty() ? 0 : size_t(_width) * size_t(_height) * size_t(_bytesPerPixel);
}

void TemplateFrame::makeImage(const unsigned char* colour) const
{
    // The conversions the engine applies to a colour frame it measures.
    _image.resize(size_t(_width) * size_t(_height));
    int* pixels = reinterpret_cast<int*>(const_cast<unsigned char*>(colour));
    if (gisGrayHue != 0)
        RGBA2Gray(_image.data(), pixels, _width, _height);
    else
        RGBA2Hue(_image.data(), pixels, _width, _height);
    _imageForm = gisGrayHue;
}
