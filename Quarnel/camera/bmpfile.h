#pragma once

class QImage;
class QString;

// Colour templates are kept as 32-bit BMP files. Qt's writer stores 32-bit
// pictures with 24 bits per pixel, so the file is written here: an
// uncompressed BMP, rows bottom-up, four bytes per pixel (blue, green, red, 0).
// False when the file cannot be written whole.
bool writeBmp32(const QImage& image, const QString& path);
