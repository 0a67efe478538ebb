// The HTTP/1.1 writer, byte for byte, on a real loopback socket pair: every
// package kind, files (missing, unreadable, streamed, stalled), images and
// the image-send report.
#include <gtest/gtest.h>

#include <memory>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>


#include <opencv2/core.hpp>

#include "freeport.h"
#include "logcapture.h"
#include "sci_execobj.h"
#include "waitfor.h"

namespace {

// The writer's separator, so expected bodies here use the same bytes it sends.
const QByteArray kBoundary(SCI_ExecObj_Send::kBoundary);

// A connected socket pair on 127.0.0.1: `client` connected to the server,
// `accepted` its other end.
struct SocketPair
{
    QTcpServer server;
    QTcpSocket client;
    // Filled by open; the server parents it, so it is deleted along with the pair.
    QTcpSocket* accepted = nullptr;

    bool open(const QHostAddress& listenOn = QHostAddress::LocalHost)
    {
        if (!server.listen(listenOn, qntest::freeTcpPort()))
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Polls until the client is connected and the server has the connection queued; a timeout
        // makes open fail.
        if (!qntest::waitFor([&] {
                return client.state() == QAbstractSocket::ConnectedState && server.hasPendingConnections();
            }))
            return false;
        // Null when no connection was queued, which open reports as false.
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
    quint16 serverPort() const { return server.serverPort(); }
};

// Bytes of one message: the head up to its empty line, then Content-Length
// bytes of body. Empty when it does not arrive.
QByteArray readMessage(QTcpSocket* from, int timeoutMs = 5000)
{
    // Bytes keep piling up until the head's blank line and the announced body have arrived: a
    // blank line ending at 100 with length 38 needs 142 bytes. On timeout whatever arrived is
    // returned.
    QByteArray bytes;
    qntest::waitFor(
        [&] {
            bytes += from->readAll();
            const int end = bytes.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QRegularExpression lengthLine(QStringLiteral("Content-Length: (\\d+)\r\n"));
            // The head is cut two bytes past the blank line's start so the last header keeps its
            // CRLF and the pattern matches it too.
            const auto match = lengthLine.match(QString::fromUtf8(bytes.left(end + 2)));
            // A message without Content-Length counts as having no body.
            const qint64 length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            return bytes.size() >= end + 4 + length;
        },
        timeoutMs);
    return bytes;
}

// Everything that arrives within `ms`.
QByteArray collect(QTcpSocket* from, int ms)
{
    QByteArray bytes;
    qntest::waitFor(
        [&] {
            bytes += from->readAll();
            return false;
        },
        ms);
    return bytes + from->readAll();
}

QByteArray bodyOf(const QByteArray& message)
{
    const int end = message.indexOf("\r\n\r\n");
    // Everything after the blank line; empty when there is none.
    return end < 0 ? QByteArray() : message.mid(end + 4);
}

QByteArray headOf(const QByteArray& message)
{
    const int end = message.indexOf("\r\n\r\n");
    // The head includes its blank line; with no blank line the whole message counts as head.
    return end < 0 ? message : message.left(end + 4);
}

QByteArray lines(std::initializer_list<QString> heads)
{
    // Each entry gets CRLF, so an empty last entry yields the blank line that ends a head.
    QByteArray out;
    for (const QString& line : heads)
        out += line.toUtf8() + "\r\n";
    return out;
}

QByteArray writeAndRead(SCI_ExecObj_Send send, QTcpSocket* on, QTcpSocket* peer)
{
    // The writer is taken by value and writes on its own copy; after writing its socket field must
    // be back to null.
    send.SerializeWrite(on);
    EXPECT_EQ(send.socket, nullptr);
    return readMessage(peer);
}

CTask_FormData withUuid(const QString& uuid)
{
    // A fixed uuid makes the User-Agent line predictable; without one the writer generates an id.
    CTask_FormData task;
    task.uuid = uuid;
    return task;
}

QByteArray jsonPart(const QString& name, const QByteArray& json)
{
    // One JSON part in the engine's own layout, as the writer emits it.
    return kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
           + "\"\r\nContent-Type: application/json\r\n\r\n" + json + "\r\n";
}

QByteArray pixelHead(const QString& name)
{
    // Only the pixel part's head; callers append the pixels, CRLF and the closing line.
    return kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
           + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

QByteArray matBytes(const cv::Mat& image)
{
    // A window into a larger image is cloned so its rows are packed; the byte count is total times
    // element size, e.g. 640*480*3 = 921600.
    const cv::Mat whole = image.isContinuous() ? image : image.clone();
    return QByteArray(reinterpret_cast<const char*>(whole.data), int(whole.total() * whole.elemSize()));
}

}  // namespace

// ---- byte-exact messages ------------------------------------------------------

TEST(TcpWriter, WritesTheDocumentedMessagesByteForByte)
{
    SocketPair pair;
    // One connection carries every row, so each message must be exactly its announced length or
    // the next read would start inside leftovers.
    ASSERT_TRUE(pair.open());
    // The writer sends the uppercase HOST line naming the peer of the socket it writes on, here
    // the server's port.
    const QString host = QStringLiteral("HOST: 127.0.0.1:%1").arg(pair.serverPort());

    struct Row
    {
        const char* name;
        CTask_FormData task;
        QByteArray expected;
    };
    std::vector<Row> rows;
    {
        CTask_FormData t = withUuid(QStringLiteral("u1"));
        t.json.insert(QStringLiteral("a"), 1);
        // A record without url is a response; its json is wrapped in the code, msg and result
        // envelope, 38 bytes for {"a":1}.
        rows.push_back({"json response", t,
                        lines({QStringLiteral("HTTP/1.1 200 OK"), host, QStringLiteral("User-Agent: u1"),
                               QStringLiteral("Content-Type: application/json"), QStringLiteral("Content-Length: 38"),
                               QString()})
                            + R"({"code":0,"msg":"OK","result":{"a":1}})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u1"));
        t.json.insert(QStringLiteral("a"), 1);
        t.status = 404;
        // A 404 answer has a fixed body with an empty result, whatever json the record held.
        rows.push_back({"404 response", t,
                        lines({QStringLiteral("HTTP/1.1 404 Not Found"), host, QStringLiteral("User-Agent: u1"),
                               QStringLiteral("Content-Type: application/json"), QStringLiteral("Content-Length: 44"),
                               QString()})
                            + R"({"code":-1,"msg":"no found url","result":{}})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u2"));
        t.url = QStringLiteral("/inline/bymain/heartbeat");
        t.json.insert(QStringLiteral("k"), QStringLiteral("v"));
        t.device_id = QStringLiteral("D1");
        // A url makes a request, whose json goes bare with no envelope; Device-ID sits between
        // Content-Type and Content-Length.
        rows.push_back({"json request with device", t,
                        lines({QStringLiteral("POST /inline/bymain/heartbeat HTTP/1.1"), host,
                               QStringLiteral("User-Agent: u2"), QStringLiteral("Content-Type: application/json"),
                               QStringLiteral("Device-ID: D1"), QStringLiteral("Content-Length: 9"), QString()})
                            + R"({"k":"v"})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u3"));
        t.url = QStringLiteral("/empty");
        t.content_type = QStringLiteral("text/plain");  // the empty writer has no type line
        rows.push_back({"empty request", t,
                        lines({QStringLiteral("POST /empty HTTP/1.1"), host, QStringLiteral("User-Agent: u3"),
                               QStringLiteral("Content-Length: 0"), QString()})});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u4"));
        // An empty response still carries the envelope but no Content-Type line.
        rows.push_back({"empty response", t,
                        lines({QStringLiteral("HTTP/1.1 200 OK"), host, QStringLiteral("User-Agent: u4"),
                               QStringLiteral("Content-Length: 33"), QString()})
                            + R"({"code":0,"msg":"OK","result":{}})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u5"));
        t.status = 503;
        // The length counts the message's UTF-8 bytes, more than its characters, so it is computed
        // from the same bytes.
        rows.push_back({"503 response", t,
                        lines({QStringLiteral("HTTP/1.1 503 Service Unavailable"), host,
                               QStringLiteral("User-Agent: u5"), QStringLiteral("Content-Length: %1")
                                                                     .arg(QByteArray(R"({"code":-1,"msg":"服务器忙碌中","result":{}})").size()),
                               QString()})
                            + R"({"code":-1,"msg":"服务器忙碌中","result":{}})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u6"));
        t.url = QStringLiteral("/h");
        // Both maps are filled in reverse order; the query joins into the url sorted by name, and
        // extra headers follow Content-Length sorted by name.
        t.query.insert(QStringLiteral("b"), QStringLiteral("2"));
        t.query.insert(QStringLiteral("a"), QStringLiteral("1"));
        t.headers.insert(QStringLiteral("X-B"), QStringLiteral("b"));
        t.headers.insert(QStringLiteral("X-A"), QStringLiteral("a"));
        t.json.insert(QStringLiteral("n"), 1);
        rows.push_back({"extra headers sorted after length, no Device-ID", t,
                        lines({QStringLiteral("POST /h?a=1&b=2 HTTP/1.1"), host, QStringLiteral("User-Agent: u6"),
                               QStringLiteral("Content-Type: application/json"), QStringLiteral("Content-Length: 7"),
                               QStringLiteral("X-A: a"), QStringLiteral("X-B: b"), QString()})
                            + R"({"n":1})"});
    }
    {
        CTask_FormData t = withUuid(QStringLiteral("u7"));
        t.json.insert(QStringLiteral("a"), 1);
        t.content_type = QStringLiteral("text/plain");  // json always goes as json
        t.code = 3;
        t.msg = QStringLiteral("busy");
        // A status other than 404 and 503 keeps the record's own code and msg, yet the reason
        // phrase stays "OK".
        t.status = 500;
        rows.push_back({"other status keeps code and message", t,
                        lines({QStringLiteral("HTTP/1.1 500 OK"), host, QStringLiteral("User-Agent: u7"),
                               QStringLiteral("Content-Type: application/json"), QStringLiteral("Content-Length: 40"),
                               QString()})
                            + R"({"code":3,"msg":"busy","result":{"a":1}})"});
    }

    for (const Row& row : rows) {
        // A fresh writer per row, each with its own copy of the record.
        const QByteArray got = writeAndRead(SCI_ExecObj_Send(row.task), &pair.client, pair.accepted);
        EXPECT_EQ(got, row.expected) << row.name << "\n" << got.toStdString();
    }
    // Nothing more than the messages themselves.
    EXPECT_TRUE(collect(pair.accepted, 100).isEmpty());
}

TEST(TcpWriter, HostLineNamesThePeerWithoutMappedPrefix)
{
    // A dual-stack listener sees the IPv4 client as ::ffff:127.0.0.1 where the
    // host supports it; either way the line carries the plain address.
    auto dualStack = std::make_unique<SocketPair>();
    // When listening on any address is refused, the loopback-only pair is used instead.
    if (!dualStack->open(QHostAddress::Any)) {
        dualStack = std::make_unique<SocketPair>();
        ASSERT_TRUE(dualStack->open());
    }
    SocketPair& pair = *dualStack;
    // Kept only for the failure message, to show which address form the listener saw.
    const QString peer = pair.accepted->peerAddress().toString();

    SCI_ExecObj_Send send(withUuid(QStringLiteral("h1")));
    // Written on the accepted side, so the HOST line names the client's address and port.
    const QByteArray got = writeAndRead(send, pair.accepted, &pair.client);
    const QByteArray expectedHost =
        QStringLiteral("\r\nHOST: 127.0.0.1:%1\r\n").arg(pair.client.localPort()).toUtf8();
    EXPECT_TRUE(got.contains(expectedHost)) << peer.toStdString() << "\n" << got.toStdString();
    EXPECT_FALSE(got.contains("::ffff:"));
}

TEST(TcpWriter, GeneratesConsecutiveTaskIdsAndKeepsGivenOnes)
{
    // Two writers without a uuid get generated ids made of the literal prefix, a timestamp and a
    // counter that rises by one per construction.
    const SCI_ExecObj_Send first{CTask_FormData()};
    const SCI_ExecObj_Send second{CTask_FormData()};
    const QRegularExpression form(QStringLiteral("^darevevo#\\d{8}_\\d{6}_\\d{3}#(\\d+)$"));
    const auto a = form.match(first.task.uuid);
    const auto b = form.match(second.task.uuid);
    ASSERT_TRUE(a.hasMatch()) << first.task.uuid.toStdString();
    ASSERT_TRUE(b.hasMatch()) << second.task.uuid.toStdString();
    EXPECT_EQ(b.captured(1).toInt(), a.captured(1).toInt() + 1);
    // The writer stamps its creation time on construction.
    EXPECT_GT(first.create_timing, 0);

    // A uuid already in the record is kept as it is.
    const SCI_ExecObj_Send given(withUuid(QStringLiteral("mine")));
    EXPECT_EQ(given.task.uuid, QStringLiteral("mine"));
    // A copy carries the same id, so every session sends the same one.
    const SCI_ExecObj_Send copy(first);
    EXPECT_EQ(copy.task.uuid, first.task.uuid);
    EXPECT_EQ(copy.create_timing, first.create_timing);
}

TEST(TcpWriter, WritesNothingWithoutAConnectedSocket)
{
    CTask_FormData task = withUuid(QStringLiteral("n1"));
    task.json.insert(QStringLiteral("a"), 1);
    SCI_ExecObj_Send send(task);
    // A null socket writes nothing and leaves the socket field null.
    send.SerializeWrite(nullptr);
    EXPECT_EQ(send.socket, nullptr);

    QTcpSocket unconnected;
    send.SerializeWrite(&unconnected);
    // A socket that never connected gets nothing queued.
    EXPECT_EQ(unconnected.bytesToWrite(), 0);
    EXPECT_EQ(send.socket, nullptr);

    // A socket that was closed after connecting gets nothing either.
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    // Closed from the client side before writing, so the peer must see no bytes at all.
    pair.client.abort();
    send.SerializeWrite(&pair.client);
    EXPECT_TRUE(collect(pair.accepted, 100).isEmpty());
}

// ---- byte blocks and files ----------------------------------------------------

TEST(TcpWriter, ByteBlocksGoAsBytesFileOrMissingFileAnswer)
{
    // The directory and its files are removed when it goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("small.bin"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("file-bytes");
    }
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString folder = dir.filePath(QStringLiteral("a-folder"));  // exists, cannot be read as a file
    ASSERT_TRUE(QDir().mkpath(folder));
    // The reply sent in place of a file that cannot be read.
    const QByteArray missingBody = R"({"code":1,"msg":"未查询到需要获取的图片文件","result":{}})";

    struct Row
    {
        const char* name;
        QString key;
        QByteArray bytes;
        QString contentType;
        QString url;
        QString expectedType;
        QByteArray expectedBody;
    };
    // A non-empty key is a file path whose bytes are ignored; the empty key sends its bytes. A
    // missing or unreadable file, or an empty key with no bytes, gets the reply above, except on a
    // request, which sends its json instead.
    const Row rows[] = {
        {"bytes under the empty key", QString(), QByteArray("raw\0bytes", 9), QString(), QString(),
         QStringLiteral("application/octet-stream"), QByteArray("raw\0bytes", 9)},
        {"bytes keep a named type", QString(), QByteArray("jpg"), QStringLiteral("image/jpeg"), QString(),
         QStringLiteral("image/jpeg"), QByteArray("jpg")},
        {"existing file", existing, QByteArray(), QString(), QString(), QStringLiteral("application/octet-stream"),
         QByteArray("file-bytes")},
        {"empty file", empty, QByteArray(), QString(), QString(), QStringLiteral("application/octet-stream"),
         QByteArray()},
        {"missing file", dir.filePath(QStringLiteral("nope.jpg")), QByteArray("ignored"), QString(), QString(),
         QStringLiteral("application/json"), missingBody},
        {"unreadable file answered like a missing one", folder, QByteArray(), QString(), QString(),
         QStringLiteral("application/json"), missingBody},
        {"empty key and no bytes", QString(), QByteArray(), QString(), QString(), QStringLiteral("application/json"),
         missingBody},
        {"missing file on a request sends its json", dir.filePath(QStringLiteral("nope")), QByteArray(), QString(),
         QStringLiteral("/get"), QStringLiteral("application/json"), QByteArray(R"({"want":"x"})")},
    };

    SocketPair pair;
    ASSERT_TRUE(pair.open());
    QElapsedTimer clock;
    clock.start();
    for (const Row& row : rows) {
        CTask_FormData task = withUuid(QStringLiteral("b1"));
        task.url = row.url;
        task.content_type = row.contentType;
        task.blocks.insert(row.key, row.bytes);
        // '~' sorts after the other keys, so this block proves that only the first block in key
        // order is sent.
        task.blocks.insert(QStringLiteral("~later key"), QByteArray("never sent"));
        if (!row.url.isEmpty())
            task.json.insert(QStringLiteral("want"), QStringLiteral("x"));
        const QByteArray got = writeAndRead(SCI_ExecObj_Send(task), &pair.client, pair.accepted);
        const QByteArray head = headOf(got);
        EXPECT_TRUE(head.contains("\r\nContent-Type: " + row.expectedType.toUtf8() + "\r\n"))
            << row.name << "\n" << head.toStdString();
        // The length line must match the body actually sent, zero for the empty file.
        EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(row.expectedBody.size()) + "\r\n"))
            << row.name;
        EXPECT_EQ(bodyOf(got), row.expectedBody) << row.name;
    }
    // No row waited for the file transfer's time limit.
    EXPECT_LT(clock.elapsed(), SCI_ExecObj_Send::kFileTimeoutMs / 2);
    EXPECT_TRUE(collect(pair.accepted, 100).isEmpty());
}

TEST(TcpWriter, StreamsAFileOfSeveralChunksWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QByteArray contents;
    // Over three full chunks plus 123 bytes; the byte values vary with position, so reordered or
    // repeated chunks would show.
    for (int i = 0; i < 3 * SCI_ExecObj_Send::kChunkBytes + 123; ++i)
        contents.append(char((i * 31) ^ (i >> 8)));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    CTask_FormData task = withUuid(QStringLiteral("f1"));
    task.blocks.insert(path, QByteArray());
    task.content_type = QStringLiteral("image/jpeg");

    // The writer's loop runs on this thread; the peer socket reads meanwhile.
    SCI_ExecObj_Send send(task);
    send.SerializeWrite(&pair.client);
    // Whatever is still in the socket buffers after the write drains here.
    const QByteArray got = readMessage(pair.accepted);
    EXPECT_TRUE(headOf(got).contains("\r\nContent-Type: image/jpeg\r\n"));
    EXPECT_TRUE(headOf(got).contains("\r\nContent-Length: " + QByteArray::number(contents.size()) + "\r\n"));
    EXPECT_EQ(bodyOf(got), contents);
    // A complete transfer leaves the connection open for the next message.
    EXPECT_EQ(pair.client.state(), QAbstractSocket::ConnectedState);
}

// A transfer that runs out of time must not leave a short body on a live
// connection: the peer would read the next message as the rest of this one.
TEST(TcpWriter, StalledFileTransferClosesTheConnection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.bin"));
    // 24 MiB of zeros, far more than the shrunken buffers can hold while the peer does not read.
    const qint64 size = 24LL * 1024 * 1024;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    // The peer stops reading: small kernel buffers and a tiny Qt buffer.
    pair.accepted->setReadBufferSize(4096);
    pair.accepted->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
    pair.client.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8192);

    qntest::LogCapture logs;
    // The limit is cut to 400 ms for this one write and set back to 0 right after.
    SCI_ExecObj_Send::setFileTimeoutMs(400);
    CTask_FormData task = withUuid(QStringLiteral("stall"));
    task.blocks.insert(path, QByteArray());
    SCI_ExecObj_Send send(task);
    send.SerializeWrite(&pair.client);
    SCI_ExecObj_Send::setFileTimeoutMs(0);

    // Running out of time closes the client's socket and logs exactly one warning.
    EXPECT_EQ(pair.client.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(logs.count(QtWarningMsg, QStringLiteral("closing the connection")), 1) << logs.dump();

    // The peer sees the connection end, with less than the announced body.
    QByteArray got;
    // A read buffer of 0 is unlimited, so the peer drains everything until it sees the close.
    pair.accepted->setReadBufferSize(0);
    ASSERT_TRUE(qntest::waitFor([&] {
        got += pair.accepted->readAll();
        return pair.accepted->state() == QAbstractSocket::UnconnectedState;
    }));
    got += pair.accepted->readAll();
    // The head already announced the full size, and the body falls short of it.
    EXPECT_TRUE(headOf(got).contains("\r\nContent-Length: " + QByteArray::number(size) + "\r\n"));
    EXPECT_LT(bodyOf(got).size(), size);
}

TEST(TcpWriter, FixLandWritesItsBytesOnlyWhileASocketIsSet)
{
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    QByteArray data;
    // More than two chunks plus 7 bytes, each byte i mod 251.
    for (int i = 0; i < 2 * SCI_ExecObj_Send::kChunkBytes + 7; ++i)
        data.append(char(i % 251));

    SCI_ExecObj_Send send(withUuid(QStringLiteral("fix")));
    // With no socket set, nothing is written.
    send.SendFixLand(data);
    EXPECT_TRUE(collect(pair.accepted, 100).isEmpty());

    send.socket = &pair.client;
    send.SendFixLand(data);
    // The socket is cleared again right away, so the writer holds no pointer to the pair.
    send.socket = nullptr;
    QByteArray got;
    ASSERT_TRUE(qntest::waitFor([&] {
        got += pair.accepted->readAll();
        return got.size() >= data.size();
    }));
    EXPECT_EQ(got, data);
}

// ---- images -------------------------------------------------------------------

TEST(TcpWriter, ImageRecordIsOneMultipartMessage)
{
    // 640x480 with three channels, 921600 bytes of random pixels.
    cv::Mat image(480, 640, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
    CTask_FormData task = withUuid(QStringLiteral("img"));
    task.images.insert(QStringLiteral("cam0"), image);
    QJsonObject meta;
    meta.insert(QStringLiteral("id"), 7);
    task.variants.insert(QStringLiteral("meta"), QVariant(meta));
    // Only the QJsonObject variant becomes a part; the string and number variants and the record's
    // json stay out of the body.
    task.variants.insert(QStringLiteral("text"), QStringLiteral("not sent"));
    task.variants.insert(QStringLiteral("number"), 42);
    task.json.insert(QStringLiteral("ignored"), true);

    // Order: JSON variants first, then for each image its description part and pixel part, then
    // the bare closing line.
    const QByteArray expectedBody =
        jsonPart(QStringLiteral("meta"), R"({"id":7})")
        + jsonPart(QStringLiteral("cam0-info"),
                   R"({"channels":3,"data_type":"data_type","datakey":"cam0","size_height":480,"size_width":640})")
        + pixelHead(QStringLiteral("cam0")) + matBytes(image) + "\r\n" + kBoundary + "\r\n";

    SocketPair pair;
    ASSERT_TRUE(pair.open());
    const QByteArray got = writeAndRead(SCI_ExecObj_Send(task), &pair.client, pair.accepted);
    const QByteArray head = headOf(got);
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    // The type line has no space before the boundary parameter.
    EXPECT_TRUE(head.contains(
        "\r\nContent-Type: multipart/form-data;boundary=------------------------tcpservreactor\r\n"));
    EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(expectedBody.size()) + "\r\n"));
    EXPECT_EQ(matBytes(image).size(), 921600);
    const QByteArray body = bodyOf(got);
    EXPECT_EQ(body.size(), expectedBody.size());
    EXPECT_TRUE(body == expectedBody);
    EXPECT_FALSE(body.contains("not sent"));

    // What the reader of the other side makes of it.
    SCI_ExecObj_Recv reader(head.left(head.size() - 4), 1);
    reader.addBody(body);
    ASSERT_TRUE(reader.analysisIntegrality());
    const CTask_FormData received = reader.getFormData();
    ASSERT_TRUE(received.images.contains(QStringLiteral("cam0-info")));
    EXPECT_EQ(matBytes(received.images.value(QStringLiteral("cam0-info"))), matBytes(image));
    EXPECT_EQ(received.variants.value(QStringLiteral("meta")).toJsonObject(), meta);
    EXPECT_EQ(received.variants.keys(), QStringList{QStringLiteral("meta")});
    EXPECT_EQ(received.images.size(), 1);
}

TEST(TcpWriter, OddImagesSendExactlyTheirOwnPixels)
{
    cv::Mat wide(10, 12, CV_8UC3);
    cv::randu(wide, cv::Scalar::all(0), cv::Scalar::all(255));
    // A 5x4 window out of 12x10 whose rows are not contiguous; only its own pixels, packed, may be
    // sent.
    const cv::Mat window = wide(cv::Rect(2, 1, 5, 4));  // not continuous
    ASSERT_FALSE(window.isContinuous());
    cv::Mat deep(3, 4, CV_16UC1);
    for (int i = 0; i < 12; ++i)
        deep.at<quint16>(i / 4, i % 4) = quint16(i * 30);  // some above 255
    cv::Mat deep8;
    deep.convertTo(deep8, CV_8U);
    // A four-channel image is sent with four channels, not reduced.
    const cv::Mat four(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4));

    struct Row
    {
        const char* name;
        cv::Mat image;
        QByteArray pixels;
        int channels;
    };
    const Row rows[] = {
        {"window of a larger image", window, matBytes(window), 3},
        {"16-bit image saturated to 8 bits", deep, matBytes(deep8), 1},
        {"four channels", four, matBytes(four), 4},
    };
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    for (const Row& row : rows) {
        CTask_FormData task = withUuid(QStringLiteral("odd"));
        task.images.insert(QStringLiteral("k"), row.image);
        const QByteArray got = writeAndRead(SCI_ExecObj_Send(task), &pair.client, pair.accepted);
        const QByteArray info = QStringLiteral(R"({"channels":%1,"data_type":"data_type","datakey":"k","size_height":%2,"size_width":%3})")
                                    .arg(row.channels)
                                    .arg(row.image.rows)
                                    .arg(row.image.cols)
                                    .toUtf8();
        const QByteArray expectedBody = jsonPart(QStringLiteral("k-info"), info) + pixelHead(QStringLiteral("k"))
                                        + row.pixels + "\r\n" + kBoundary + "\r\n";
        // Bytes sent are rows times cols times channels, e.g. 4*5*3 = 60 for the window.
        EXPECT_EQ(row.pixels.size(), row.image.rows * row.image.cols * row.channels) << row.name;
        EXPECT_TRUE(bodyOf(got) == expectedBody) << row.name;
    }
}

TEST(TcpWriter, EveryHundredthImageSendIsReported)
{
    SocketPair pair;
    ASSERT_TRUE(pair.open());
    CTask_FormData task = withUuid(QStringLiteral("stat"));
    task.images.insert(QStringLiteral("c"), cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)));

    qntest::LogCapture logs;
    // Up to the 99th of the current batch: no report.
    while (SCI_ExecObj_Send::imageSendCount() % 100 != 99) {
        SCI_ExecObj_Send(task).SerializeWrite(&pair.client);
        pair.accepted->readAll();
    }
    EXPECT_EQ(logs.count(QtInfoMsg, QStringLiteral("ImgSend_Report")), 0) << logs.dump();

    // The 100th send of the batch logs exactly one report.
    SCI_ExecObj_Send(task).SerializeWrite(&pair.client);
    const QStringList reports = logs.find(QtInfoMsg, QStringLiteral("ImgSend_Report"));
    ASSERT_EQ(reports.size(), 1) << logs.dump();
    const QRegularExpression form(QStringLiteral(
        "^ImgSend_Report --send: \\(\\d+\\.\\d{3}\\) --min/max: \\(\\d+\\.\\d{3} / \\d+\\.\\d{3}\\) --fps: \\S+$"));
    EXPECT_TRUE(form.match(reports.first()).hasMatch()) << reports.first().toStdString();

    // The next one starts a new batch.
    SCI_ExecObj_Send(task).SerializeWrite(&pair.client);
    EXPECT_EQ(logs.count(QtInfoMsg, QStringLiteral("ImgSend_Report")), 1);
}

// Two reactor threads sending images at once must not lose counts.
TEST(TcpWriter, ImageStatisticsCountSendsFromSeveralThreads)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, qntest::freeTcpPort()));
    const quint16 port = server.serverPort();
    const int before = SCI_ExecObj_Send::imageSendCount();
    // 3 threads times 150 sends, 450 image sends in all.
    constexpr int kThreads = 3;
    constexpr int kSends = 150;

    QAtomicInt failures(0);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([port, &failures] {
            // Each thread owns its socket, created and used only on that thread.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000)) {
                // Connection failures are counted atomically and checked after all threads end.
                failures.ref();
                return;
            }
            CTask_FormData task;
            task.uuid = QStringLiteral("par");
            task.images.insert(QStringLiteral("c"), cv::Mat(1, 1, CV_8UC1, cv::Scalar(1)));
            for (int i = 0; i < kSends; ++i) {
                SCI_ExecObj_Send(task).SerializeWrite(&socket);
                // The thread runs no event loop, so this blocking wait is what pushes each message
                // out.
                socket.waitForBytesWritten(1000);
            }
        }));
        threads.back()->start();
    }
    // Accept and drain, so no sender blocks on a full buffer.
    QList<QTcpSocket*> peers;
    // The main thread accepts and drains every peer while polling, and stops once all threads have
    // finished, for up to 30 seconds.
    const bool done = qntest::waitFor(
        [&] {
            while (server.hasPendingConnections())
                peers.append(server.nextPendingConnection());
            for (QTcpSocket* peer : peers)
                peer->readAll();
            for (const auto& thread : threads)
                if (!thread->isFinished())
                    return false;
            return true;
        },
        30000);
    ASSERT_TRUE(done);
    EXPECT_EQ(failures.loadRelaxed(), 0);
    // The counter must have grown by exactly 450, with no send lost between threads.
    EXPECT_EQ(SCI_ExecObj_Send::imageSendCount() - before, kThreads * kSends);
}
