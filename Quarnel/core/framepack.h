#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QtCore/QString>

// Frames kept for showing later (recent NG frames, colour templates no file
// holds) are packed losslessly: a camera frame of 1280x1024 colour pixels is
// 5 MiB, and a station keeps hundreds of them. The packing predicts each byte
// from its left, upper and upper-left neighbours in the same channel and
// stores the differences in blocks of 16 with the fewest bits the block
// needs. It is several times faster than PNG at a similar size on camera
// pictures, and a fourth byte that is the same everywhere (the opaque byte of
// colour frames) costs nothing.
class PackedFrame
{
public:
    // Packs a frame of width x height pixels of `bytesPerPixel` 1 (grey) or 4
    // (colour), rows following each other directly. False, and empty, for
    // any other size.
    bool pack(const unsigned char* frame, int width, int height, int bytesPerPixel);
    // The frame as packed, into `out` of `bytes` bytes; false when empty, when
    // `bytes` is not the frame's size or the packed data is damaged.
    bool unpack(unsigned char* out, size_t bytes) const;

    bool empty() const { return _data.empty(); }
    void clear();
    // Bytes of the frame when unpacked; 0 when empty.
    size_t frameBytes() const;
    // Memory held.
    size_t packedBytes() const { return _data.capacity(); }

private:
    std::vector<unsigned char> _data;
};

// One template slot of a detection. The detection functions read an 8-bit
// image: on a grey camera the frame itself, on a colour camera its grey or
// hue image (by `gisGrayHue`). That image is kept as it is. A colour frame is
// only looked at on the screens that show the template: one held by a template
// file stays there and is decoded when shown; one no file holds (the default
// pattern, a snapshot whose file could not be written) is kept packed.
class TemplateFrame
{
public:
    // Stores a frame of `bytesPerPixel` 1 or 4; the 8-bit image of a colour
    // frame is made at once and the frame kept packed. False, and empty, for
    // any other size.
    bool store(const unsigned char* frame, int width, int height, int bytesPerPixel);
    // The same for a frame that the BMP file `file` holds (it was read from
    // it, or written whole to it): a colour frame is then not kept, only its
    // file and a check sum. A colour frame whose fourth byte is not the same
    // throughout, which a BMP file cannot give back, is kept packed.
    bool store(const unsigned char* frame, int width, int height, int bytesPerPixel, const QString& file);
    // Stores a frame of the given bytes per pixel whose every byte is `value`.
    bool fill(unsigned char value, int width, int height, int bytesPerPixel);
    void clear();
    bool empty() const { return _image.empty(); }

    // The frame as stored, into `out` of `bytes` bytes (the frame's size);
    // false when empty or of another size, and false with `out` black when
    // its file no longer holds it (replaced, removed or damaged since).
    bool frame(unsigned char* out, size_t bytes) const;
    // The 8-bit image the detection reads, width x height bytes; null when
    // empty. A colour template's image is made again when `gisGrayHue`
    // changed since it was made.
    const unsigned char* detectImage() const;
    // Bytes of the frame as stored (width x height x bytes per pixel).
    size_t frameBytes() const;
    // Memory held.
    size_t residentBytes() const { return _image.capacity() + _colour.packedBytes(); }
    // The file a colour frame is read from; empty when it is kept in memory.
    const QString& file() const { return _file; }

private:
    void makeImage(const unsigned char* colour) const;
    bool readFile(unsigned char* out, size_t bytes) const;

    mutable std::vector<unsigned char> _image;  // 8-bit image read by the detection
    PackedFrame _colour;  // colour frames no file holds
    QString _file;        // colour frames a file holds
    uint64_t _fileSum = 0;           // check sum of the frame the file holds
    unsigned char _fourthByte = 0;   // its fourth byte, which the file does not keep
    int _width = 0;
    int _height = 0;
    int _bytesPerPixel = 0;
    mutable int _imageForm = -1;  // `gisGrayHue` the colour image was made with
};
