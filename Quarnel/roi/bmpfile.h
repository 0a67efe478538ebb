#pragma once

class QImage;
class QString;

// Templates and ignore masks are written whole: under a temporary name,
// flushed, then renamed, so a failure or a power cut leaves the old file or
// the whole new one. Colour pictures (Format_RGB32) are kept as 32-bit BMP
// files, which Qt's writer would store with 24 bits per pixel: an
// uncompressed BMP, rows bottom-up, four bytes per pixel (blue, green, red,
// 0). Other pictures (8-bit indexed) go through Qt's BMP writer. False, with
// the reason in `error` and the old file as it was, when the file cannot be
// written whole.
bool writeBmpWhole(const QImage& image, const QString& path, QString* error = nullptr);
