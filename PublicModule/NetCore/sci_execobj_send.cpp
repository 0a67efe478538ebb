/*
 * Serializes a CTask_FormData record onto a connected QTcpSocket as one HTTP message.
 * SerializeWrite holds the socket only for the length of its call and chooses a writer by
 * getTaskPkgType: JSON for 1, multipart with images for 2, a file or raw bytes for 3, and an empty
 * message otherwise. Each Integrality_ method builds the head with buildHead, with a
 * Content-Length that matches the body exactly, and then writes the body. Files and SendFixLand go
 * through pumpChunks, which writes chunk by chunk inside a nested event loop under a time-out and
 * aborts the connection when a body would stay short. Image sends are timed into process-wide
 * statistics that are logged every 100 sends.
 */
#include "sci_execobj.h"

#include <functional>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <opencv2/core.hpp>

#include "publictools.h"

namespace {

Q_LOGGING_CATEGORY(lcTcpWriter, "quarnel.netcore.tcp.writer")

const QByteArray kCrlf("\r\n");
// Sent as msg, with code 1, when the requested file does not exist or cannot be opened.
const QString kMissingFileMsg = QStringLiteral("未查询到需要获取的图片文件");

// Time-out shared by every file stream in the process. It is atomic so that setFileTimeoutMs may
// run on any thread.
QAtomicInt gFileTimeoutMs(SCI_ExecObj_Send::kFileTimeoutMs);

// Image-send statistics; more than one reactor thread may send images.
struct ImageSendStats
{
    // Guards every field below. SerializeWrite and imageSendCount both take it.
    QMutex mutex;
    // Image sends counted since start. It is never reset, and a report is due at each multiple of
    // 100.
    int sendtimes = 0;
    // Seconds spent in Integrality_Mat since the last report.
    double storage_all = 0.0;
    // 0.0 means no sample since the last report, for this field and max_time.
    double min_time = 0.0;
    double max_time = 0.0;
    // Millisecond stamp of the start of the current round of 100 sends; 0 until the first send.
    qint64 roundtimes = 0;
};

ImageSendStats& imageStats()
{
    // A function-local static, built once and shared by every thread that sends.
    static ImageSendStats stats;
    return stats;
}

bool isConnected(const QTcpSocket* socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// {"code","msg","result"}; QJsonObject keeps its keys sorted, which is
// exactly the order the peers expect.
QByteArray envelope(const CTask_FormData& task, const QJsonObject& result)
{
    QJsonObject object;
    object.insert(QStringLiteral("code"), task.code);
    object.insert(QStringLiteral("msg"), task.msg);
    object.insert(QStringLiteral("result"), result);
    return compactJson(object);
}

QByteArray buildHead(const QString& firstLine, const CTask_FormData& task, const QTcpSocket* socket,
                     const QString* contentType, qint64 contentLength)
{
    // The peer's address, with the "::ffff:" prefix of an IPv4-mapped address removed.
    QString peer = socket->peerAddress().toString();
    peer.remove(QStringLiteral("::ffff:"));

    QString head;
    head += firstLine + QStringLiteral("\r\n");
    head += QStringLiteral("HOST: %1:%2\r\n").arg(peer).arg(socket->peerPort());
    // Names and values may come from the peer (an answer echoes its User-Agent):
    // a line break in them would let it add header lines of its own.
    const auto line = [&head](const QString& name, const QString& value) {
        const auto breaks = [](const QString& text) {
            return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
        };
        if (breaks(name) || breaks(value)) {
            qCWarning(lcTcpWriter) << "header" << name.left(64) << "left out: it holds a line break";
            return;
        }
        head += name + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    // The receiving side reads User-Agent back as the uuid, which is how an answer finds its
    // request.
    line(QStringLiteral("User-Agent"), task.uuid);
    if (contentType)
        line(QStringLiteral("Content-Type"), *contentType);
    if (!task.device_id.isEmpty())
        line(QStringLiteral("Device-ID"), task.device_id);
    // Content-Length is written directly from the caller's count. A body that differs from that
    // count would break the message framing for the peer.
    head += QStringLiteral("Content-Length: %1\r\n").arg(contentLength);
    for (auto it = task.headers.cbegin(); it != task.headers.cend(); ++it)
        line(it.key(), it.value());
    // The blank line ends the head. Callers write the body separately or append it.
    head += QStringLiteral("\r\n");
    return head.toUtf8();
}

QByteArray dispositionHead(const QString& name, const char* type)
{
    // Each part begins with kBoundary itself, without a leading "--". The reader splits on the
    // same text, taken from the Content-Type.
    QByteArray part(SCI_ExecObj_Send::kBoundary);
    part += kCrlf;
    part += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"";
    part += kCrlf;
    part += QByteArray("Content-Type: ") + type;
    part += kCrlf;
    part += kCrlf;
    return part;
}

// The pixels as 8-bit, continuous rows: cols x rows x channels bytes that lie
// inside the image's own data.
cv::Mat continuousBytes(const cv::Mat& image)
{
    // Assigning a cv::Mat shares its data, so a continuous 8-bit image is used without a copy.
    // convertTo keeps the channel count, so CV_32FC3 becomes CV_8UC3, with values saturated to
    // 0..255. clone makes a region of a larger image continuous.
    cv::Mat bytes = image;
    if (bytes.depth() != CV_8U)
        bytes.convertTo(bytes, CV_MAKETYPE(CV_8U, bytes.channels()));
    if (!bytes.isContinuous())
        bytes = bytes.clone();
    return bytes;
}

// How a pump ended: every byte handed to the socket, time ran out, the source or a write failed,
// or the connection went away.
enum class PumpEnd { Done, TimedOut, Failed, Closed };

// Writes `total` bytes taken from `next`, one chunk per report of bytes
// written, in a local event loop bounded by `timeoutMs`.
PumpEnd pumpChunks(QTcpSocket* socket, qint64 total, int timeoutMs, bool firstAtOnce,
                   const std::function<QByteArray(qint64)>& next)
{
    // The QPointer becomes null if the socket is destroyed during the nested loop, so step never
    // touches a deleted socket.
    QPointer<QTcpSocket> guard(socket);
    qint64 remaining = total;
    bool finished = false;
    PumpEnd end = PumpEnd::TimedOut;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);

    // Only the first cause counts. Later signals, such as a disconnect after a time-out, change
    // nothing.
    auto finish = [&](PumpEnd how) {
        if (finished)
            return;
        finished = true;
        end = how;
        timer.stop();
        loop.quit();
    };
    auto step = [&]() {
        if (finished)
            return;
        // remaining reaches 0 once every byte has been accepted by the socket. Done is only
        // noticed on the bytesWritten that follows.
        if (remaining < 1) {
            finish(PumpEnd::Done);
            return;
        }
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            finish(PumpEnd::Closed);
            return;
        }
        const QByteArray chunk = next(qMin<qint64>(remaining, SCI_ExecObj_Send::kChunkBytes));
        // An empty chunk means the source ended early, for example a file that was shorter than
        // its reported size.
        if (chunk.isEmpty()) {
            finish(PumpEnd::Failed);
            return;
        }
        const qint64 written = guard->write(chunk);
        if (written <= 0) {
            finish(PumpEnd::Failed);
            return;
        }
        // write reports the bytes it took, and the next chunk waits for the next bytesWritten.
        // This keeps only about one chunk buffered at a time.
        remaining -= written;
    };

    // step runs only on bytesWritten. Without firstAtOnce, some earlier write on the socket, such
    // as the head, must set off the first report.
    QObject::connect(socket, &QTcpSocket::bytesWritten, &loop, [&](qint64) { step(); });
    QObject::connect(socket, &QTcpSocket::disconnected, &loop, [&]() { finish(PumpEnd::Closed); });
    QObject::connect(socket, &QObject::destroyed, &loop, [&]() { finish(PumpEnd::Closed); });
    // The single-shot timer bounds the whole transfer, not each chunk.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&]() { finish(PumpEnd::TimedOut); });

    timer.start(timeoutMs);
    if (firstAtOnce)
        step();
    // quit() before exec() has no effect. If step already finished, for example when total is 0,
    // entering the loop would block until the time-out.
    if (!finished)
        loop.exec();
    timer.stop();

    // A short body on a connection that stays open would make the peer
    // take the next message as the rest of this one.
    if ((end == PumpEnd::TimedOut || end == PumpEnd::Failed) && remaining > 0 && guard) {
        qCWarning(lcTcpWriter).noquote()
            << QStringLiteral("transfer of %1 bytes stopped with %2 left (%3), closing the connection")
                   .arg(total)
                   .arg(remaining)
                   .arg(end == PumpEnd::TimedOut ? QStringLiteral("time-out") : QStringLiteral("write error"));
        // abort closes at once and drops buffered bytes, so the peer sees a closed connection
        // instead of a short message.
        guard->abort();
    }
    return end;
}

}  // namespace

// Counter shared by all senders. Generated ids count from 1 across the process.
QAtomicInt SCI_ExecObj_Send::_increase_index_task;

SCI_ExecObj_Send::SCI_ExecObj_Send(const CTask_FormData& task_)
    : task(task_)
{
    // The generated id is "darevevo#" followed by a millisecond timestamp, '#', and the next
    // counter value.
    if (task.uuid.isEmpty()) {
        task.uuid = QStringLiteral("darevevo#%1#%2")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")))
                        .arg(_increase_index_task.fetchAndAddOrdered(1) + 1);
    }
    create_timing = gettimeofday_ms();
}

void SCI_ExecObj_Send::setFileTimeoutMs(int ms)
{
    // A value of zero or below restores the default, kFileTimeoutMs.
    gFileTimeoutMs.storeRelaxed(ms > 0 ? ms : kFileTimeoutMs);
}

int SCI_ExecObj_Send::imageSendCount()
{
    ImageSendStats& stats = imageStats();
    QMutexLocker locker(&stats.mutex);
    return stats.sendtimes;
}

void SCI_ExecObj_Send::SerializeWrite(QTcpSocket* socket_)
{
    // Every Integrality_ method and SendFixLand read this member. It is cleared at the end of this
    // call, so no socket is held after SerializeWrite returns.
    socket = socket_;
    switch (task.getTaskPkgType()) {
    case 1:
        task.content_type = QStringLiteral("application/json");
        Integrality_Json(task);
        break;
    case 2: {
        task.content_type = QStringLiteral("multipart/form-data");
        QElapsedTimer clock;
        clock.start();
        Integrality_Mat(task);
        // Milliseconds converted to seconds, covering how long the multipart writes took.
        const double seconds = clock.elapsed() / 1000.0;

        ImageSendStats& stats = imageStats();
        QMutexLocker locker(&stats.mutex);
        // The first image send starts the round clock.
        if (stats.roundtimes == 0)
            stats.roundtimes = gettimeofday_ms();
        stats.storage_all += seconds;
        stats.min_time = stats.min_time == 0.0 ? seconds : qMin(stats.min_time, seconds);
        stats.max_time = stats.max_time == 0.0 ? seconds : qMax(stats.max_time, seconds);
        ++stats.sendtimes;
        // Every 100th send logs the mean seconds per send, the min and max, and a rate from wall
        // time. For example, 100 sends over 2000 ms give perSend 20 ms and fps 50.
        if (stats.sendtimes % 100 == 0) {
            const qint64 previous = stats.roundtimes;
            stats.roundtimes = gettimeofday_ms();
            // 100 sends within the same millisecond must not divide by zero.
            const double perSend = qMax<qint64>(1, stats.roundtimes - previous) / 100.0;
            qCInfo(lcTcpWriter).noquote()
                << "ImgSend_Report --send:" << QStringLiteral("(%1)").arg(stats.storage_all / 100, 0, 'f', 3)
                << "--min/max:"
                << QStringLiteral("(%1 / %2)").arg(stats.min_time, 0, 'f', 3).arg(stats.max_time, 0, 'f', 3)
                << "--fps:" << 1000.0 / perSend;
            // The sums are cleared for the next round. roundtimes was just set to the start of
            // that round.
            stats.storage_all = 0.0;
            stats.min_time = 0.0;
            stats.max_time = 0.0;
        }
        break;
    }
    case 3: {
        // Only the first block is used. Its key is a file path, or empty for raw bytes as the
        // receiving side stores them.
        const QString path = task.blocks.firstKey();
        const QByteArray bytes = task.blocks.first();
        if (task.content_type.isEmpty())
            task.content_type = QStringLiteral("application/octet-stream");
        // An existing file is streamed and an empty path with bytes is sent as is. Anything else
        // is answered as a JSON error with code 1.
        if (!path.isEmpty() && QFile::exists(path)) {
            Integrality_File(task);
        } else if (path.isEmpty() && !bytes.isEmpty()) {
            Integrality_BinaryStream(task);
        } else {
            task.code = 1;
            task.msg = kMissingFileMsg;
            task.content_type = QStringLiteral("application/json");
            Integrality_Json(task);
        }
        break;
    }
    default:
        Integrality_Empty(task);
        break;
    }
    socket = nullptr;
}

void SCI_ExecObj_Send::Integrality_Empty(CTask_FormData& task_)
{
    if (!isConnected(socket))
        return;
    const QString firstLine = task_.getResponseFirstLine();
    // When url is empty, the message carries the {code,msg,result} envelope with an empty result.
    // With a url it goes with no body and Content-Length 0.
    const QByteArray body = task_.url.isEmpty() ? envelope(task_, QJsonObject()) : QByteArray();
    // Head and body are joined into one write.
    socket->write(buildHead(firstLine, task_, socket, nullptr, body.size()) + body);
}

void SCI_ExecObj_Send::Integrality_Json(CTask_FormData& task_)
{
    if (!isConnected(socket))
        return;
    const QString firstLine = task_.getResponseFirstLine();
    // A refusal (404, 503) carries no result, whatever the record held.
    const bool refusal = task_.status == 404 || task_.status == 503;
    // With an empty url the json becomes the envelope's result; with a url the json object itself
    // is the body.
    const QByteArray body = task_.url.isEmpty() ? envelope(task_, refusal ? QJsonObject() : task_.json)
                                                : compactJson(task_.json);
    socket->write(buildHead(firstLine, task_, socket, &task_.content_type, body.size()) + body);
}

void SCI_ExecObj_Send::Integrality_BinaryStream(CTask_FormData& task_)
{
    if (!isConnected(socket) || task_.blocks.isEmpty())
        return;
    const QByteArray bytes = task_.blocks.first();
    if (bytes.isEmpty())
        return;
    const QString firstLine = task_.getResponseFirstLine();
    // The bytes are written in one call after the head, without the pump or a time-out.
    socket->write(buildHead(firstLine, task_, socket, &task_.content_type, bytes.size()));
    socket->write(bytes);
}

void SCI_ExecObj_Send::Integrality_Mat(CTask_FormData& task_)
{
    if (!isConnected(socket))
        return;
    const QString firstLine = task_.getResponseFirstLine();

    // Pieces are written one by one; a pixel piece is the image itself, not
    // a copy joined into one buffer.
    struct Piece
    {
        // Each piece uses exactly one of these fields. The other stays empty.
        QByteArray bytes;
        cv::Mat pixels;
    };
    QList<Piece> pieces;
    qint64 length = 0;

    // Only JSON-object variants are sent. Variants of any other type are left out of the message.
    for (auto it = task_.variants.cbegin(); it != task_.variants.cend(); ++it) {
        if (it.value().userType() != QMetaType::QJsonObject)
            continue;
        QByteArray part = dispositionHead(it.key(), "application/json");
        part += compactJson(it.value().toJsonObject());
        part += kCrlf;
        length += part.size();
        pieces.append({part, cv::Mat()});
    }
    for (auto it = task_.images.cbegin(); it != task_.images.cend(); ++it) {
        const cv::Mat pixels = continuousBytes(it.value());
        QJsonObject info;
        // These keys match what the reader checks before rebuilding the image: channels,
        // size_width, size_height, datakey, and the presence of data_type. The part name ends in
        // "-info".
        info.insert(QStringLiteral("channels"), pixels.channels());
        info.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        info.insert(QStringLiteral("datakey"), it.key());
        info.insert(QStringLiteral("size_height"), pixels.rows);
        info.insert(QStringLiteral("size_width"), pixels.cols);

        QByteArray heads = dispositionHead(it.key() + QStringLiteral("-info"), "application/json");
        heads += compactJson(info);
        heads += kCrlf;
        heads += dispositionHead(it.key(), "application/octet-stream");
        length += heads.size();
        pieces.append({heads, cv::Mat()});

        // The count must equal the bytes written below. The reader, in turn, rebuilds only when
        // width × height × channels equals the raw size.
        length += qint64(pixels.total()) * pixels.channels();
        pieces.append({QByteArray(), pixels});

        // The CRLF after the pixels is the one the reader chops from each part's content.
        length += kCrlf.size();
        pieces.append({kCrlf, cv::Mat()});
    }
    // Closing boundary. The reader finds nothing after it and stops.
    QByteArray closing(kBoundary);
    closing += kCrlf;
    length += closing.size();
    pieces.append({closing, cv::Mat()});

    // The result is "multipart/form-data;boundary=" followed by kBoundary. The reader takes the
    // text after '=' as the boundary.
    const QString contentType = task_.content_type + QStringLiteral(";boundary=") + QLatin1String(kBoundary);
    // length was summed before any byte goes out, so it must match exactly the pieces written
    // below.
    socket->write(buildHead(firstLine, task_, socket, &contentType, length));
    for (const Piece& piece : pieces) {
        if (!piece.pixels.empty()) {
            // Written straight from the Mat's data. The Mat stays alive in pieces until this loop
            // ends.
            socket->write(reinterpret_cast<const char*>(piece.pixels.data),
                          qint64(piece.pixels.total()) * piece.pixels.channels());
        } else if (!piece.bytes.isEmpty()) {
            socket->write(piece.bytes);
        }
    }
}

void SCI_ExecObj_Send::Integrality_File(CTask_FormData& task_)
{
    if (!isConnected(socket) || task_.blocks.isEmpty())
        return;
    // The file path is the key of the first block.
    QFile file(task_.blocks.firstKey());
    if (!file.open(QIODevice::ReadOnly)) {
        // The peer is waiting for an answer: tell it like a missing file.
        qCWarning(lcTcpWriter).noquote() << "cannot open" << file.fileName() << file.errorString();
        task_.code = 1;
        task_.msg = kMissingFileMsg;
        task_.content_type = QStringLiteral("application/json");
        // The peer is waiting for an answer, so it gets the same JSON error as for a missing file.
        Integrality_Json(task_);
        return;
    }
    const qint64 size = file.size();
    const QString firstLine = task_.getResponseFirstLine();
    socket->write(buildHead(firstLine, task_, socket, &task_.content_type, size));
    // The head's bytesWritten sets off the first chunk, so firstAtOnce is false. A short transfer
    // is already handled inside pumpChunks.
    pumpChunks(socket, size, gFileTimeoutMs.loadRelaxed(), false, [&file](qint64 bytes) { return file.read(bytes); });
    if (file.isOpen())
        file.close();
}

void SCI_ExecObj_Send::SendFixLand(const QByteArray& data)
{
    if (!isConnected(socket) || data.isEmpty())
        return;
    int offset = 0;
    // Nothing was written before this call to report bytes written, so the first chunk goes out at
    // once.
    pumpChunks(socket, data.size(), kFixLandTimeoutMs, true, [&data, &offset](qint64 bytes) {
        // offset advances by the chunk handed out; mid stops at the end of data.
        const QByteArray chunk = data.mid(offset, int(bytes));
        offset += chunk.size();
        return chunk;
    });
}
