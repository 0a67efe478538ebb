// The template and mask writer shared by the camera view and the ROI editor.
#include "bmpfile.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include "filereplace.h"

namespace {

// Builds an uncompressed 32-bit BMP in memory: a 14-byte file header and a 40-byte info header,
// then the pixels.
QByteArray bmp32(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const quint32 width = quint32(rgb.width());
    const quint32 height = quint32(rgb.height());
    // For example, 2 x 3 pixels give 24 pixel bytes and a file size of 78.
    const quint32 pixelBytes = width * height * 4;
    QByteArray data;
    data.reserve(int(54 + pixelBytes));
    const auto put16 = [&data](quint16 v) { data.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto put32 = [&data](quint32 v) {
        for (int i = 0; i < 4; ++i)
            data.append(char((v >> (8 * i)) & 0xff));
    };
    data.append("BM", 2);
    put32(54 + pixelBytes);
    put32(0);
    // Pixels start right after both headers, 14 + 40 = 54 bytes in.
    put32(54);
    put32(40);
    put32(width);
    // A positive height tells readers the rows are stored bottom-up, which the loop below matches.
    put32(height);
    put16(1);
    put16(32);
    put32(0);  // no compression
    put32(pixelBytes);
    put32(2835);  // 72 dpi
    put32(2835);
    put32(0);
    put32(0);
    for (int y = int(height) - 1; y >= 0; --y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (quint32 x = 0; x < width; ++x) {
            data.append(char(qBlue(line[x])));
            data.append(char(qGreen(line[x])));
            data.append(char(qRed(line[x])));
            // The fourth byte is written as 0, so an ARGB32 picture's alpha is not kept.
            data.append(char(0));
        }
    }
    return data;
}

}  // namespace

bool writeBmpWhole(const QImage& image, const QString& path, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("no picture for %1").arg(path);
        return false;
    }
    // Only 32-bit formats take the hand-built path; others are encoded by Qt into memory, so
    // either way the file is written whole.
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return writeFileWhole(path, bmp32(image), error);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) {
        if (error)
            *error = QStringLiteral("cannot encode %1").arg(path);
        return false;
    }
    return writeFileWhole(path, bytes, error);
}
