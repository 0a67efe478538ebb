// Feeds arbitrary bytes through the TCP stack's HTTP/1.1 reader: a head and
// a body given in pieces as the session hands them over, the multipart
// decoder on its own, and image description/pixel pairs built around the
// input. Nothing may crash, read past a part, or hang; a rebuilt image holds
// exactly the bytes of its pixel part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <opencv2/core.hpp>

#include "sci_execobj.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const QByteArray kBoundary(SCI_ExecObj_Send::kBoundary);

// Every rebuilt image is an 8-bit image whose bytes came whole from one part
// of `body`.
void checkRecord(const CTask_FormData& task, const QByteArray& body)
{
    for (auto it = task.images.cbegin(); it != task.images.cend(); ++it) {
        const cv::Mat& image = it.value();
        check(it.key().contains(QLatin1String("-info")));
        check(image.depth() == CV_8U);
        check(image.isContinuous());
        const qint64 bytes = qint64(image.total()) * image.channels();
        check(bytes > 0 && bytes <= body.size());
        check(body.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(image.data), int(bytes))));
        check(!task.variants.contains(it.key()));
    }
}

void readMessage(const QByteArray& input, int piece, int session)
{
    int headEnd = input.indexOf("\r\n\r\n");
    if (headEnd < 0)
        headEnd = input.size();
    SCI_ExecObj_Recv reader(input.left(headEnd), session);
    reader.setDuplex_Info(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 4242);
    const QByteArray body = input.mid(headEnd + 4);

    // Like the session: pieces of at most what is still needed.
    int offset = 0;
    while (reader.getNeedLength() > 0 && offset < body.size()) {
        const int take = qMin(qMin(piece, reader.getNeedLength()), body.size() - offset);
        reader.addBody(body.mid(offset, take));
        offset += take;
        if (reader.getNeedLength() > 0)
            check(!reader.analysisIntegrality());
    }
    check(reader.showBody().size() == offset);
    const bool complete = reader.getNeedLength() <= 0;
    const bool ok = reader.analysisIntegrality();
    check(complete || !ok);

    const CTask_FormData task = reader.getFormData();
    check(!task.uuid.isEmpty());
    check(task.target_session == session);
    check(task.peer_ip == QLatin1String("127.0.0.1"));
    check(task.method == QLatin1String("POST"));
    checkRecord(task, reader.showBody());
}

void readMultipart(const QByteArray& input)
{
    // First line: the boundary (this engine's own when the line is empty).
    const int lineEnd = input.indexOf('\n');
    QByteArray boundary = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    if (boundary.isEmpty())
        boundary = kBoundary;
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    CTask_FormData task;
    check(SCI_ExecObj_Recv::analysisIntegrality_multipart(boundary, body, task));
    checkRecord(task, body);
}

// An info part and a pixel part, sizes and pixels taken from the input.
void readImagePair(const QByteArray& input)
{
    if (input.size() < 4)
        return;
    const auto* bytes = reinterpret_cast<const uchar*>(input.constData());
    const int channels = bytes[0] % 8;  // 0 and odd counts included
    const int width = bytes[1] % 32;
    const int height = bytes[2] % 32;
    const int slack = int(bytes[3] % 5) - 2;  // pixel part a little short or long
    QByteArray pixels = input.mid(4);
    const int wanted = qMax(0, width * height * channels + slack);
    while (!pixels.isEmpty() && pixels.size() < wanted)
        pixels += pixels;
    pixels.truncate(wanted);

    const QByteArray info = QByteArray(R"({"channels":)") + QByteArray::number(channels)
                            + R"(,"data_type":"data_type","datakey":"cam0","size_height":)"
                            + QByteArray::number(height) + R"(,"size_width":)" + QByteArray::number(width) + "}";
    const QByteArray body = kBoundary + "\r\nContent-Disposition: form-data; name=\"cam0-info\"\r\n"
                            + "Content-Type: application/json\r\n\r\n" + info + "\r\n" + kBoundary
                            + "\r\nContent-Disposition: form-data; name=\"cam0\"\r\n"
                            + "Content-Type: application/octet-stream\r\n\r\n" + pixels + "\r\n" + kBoundary
                            + "\r\n";
    CTask_FormData task;
    check(SCI_ExecObj_Recv::analysisIntegrality_multipart(kBoundary, body, task));
    checkRecord(task, body);
    if (pixels.contains(kBoundary))
        return;  // the pixels split their own part: no longer a pair
    const bool fits = channels > 0 && width > 0 && height > 0 && pixels.size() == width * height * channels;
    check(task.images.contains(QStringLiteral("cam0-info")) == fits);
    if (fits) {
        const cv::Mat image = task.images.value(QStringLiteral("cam0-info"));
        check(image.rows == height && image.cols == width && image.channels() == channels);
        check(std::memcmp(image.data, pixels.constData(), size_t(pixels.size())) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1 || size > (1u << 22))
        return 0;
    // First byte: which reader, and the size of the pieces a session hands over.
    const unsigned control = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (control & 0x3) {
    case 0:
    case 1:
        readMessage(input, 1 + int(control >> 2) * 97, int(control >> 4) - 1);
        break;
    case 2:
        readMultipart(input);
        break;
    default:
        readImagePair(input);
        break;
    }
    return 0;
}
