// The reply side of HttpReactor_MG: the four writers, the immediate replies
// and the hand-over of finished replies to the poll thread.
#include "httpreactor_mg.h"

#include <cstring>
#include <limits>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPair>
#include <QtCore/QVarLengthArray>

#include <opencv2/core.hpp>

#include "httplock_mg.h"
#include "publictools.h"

namespace {

// Builds the HTTP/1.1 replies of HttpReactor_MG and passes them on. Each writer turns a
// CTask_FormData_Mongoose record into a HeaderSet and a body. The body is a JSON envelope, raw
// bytes, a multipart of JSON parts and images, or a file read straight into the reply buffer. The
// set then renders the status line, headers, Content-Length and body into one QByteArray, sized up
// front. The finish* methods compose the reply, clear the URL's working mark under mutex_queue,
// then pass the bytes to handOver. A preset reply is built once with a cut where each request's
// User-Agent is spliced in.
const QByteArray kHtmlUtf8 = QByteArrayLiteral("Content-Type: text/html; charset=UTF-8\r\n");
const QByteArray kBoundary = QByteArrayLiteral("------------------------tcpservreactor");
constexpr qint64 kFilePiece = 1024;

// Header lines are sent as given; line breaks would start a header of their
// own. Writes the text at `to`, at most three bytes a character, and returns
// where it ended.
char* putHeaderText(char* to, const QString& text)
{
    const QChar* chars = text.constData();
    const int size = text.size();
    char* const start = to;
    for (int i = 0; i < size; ++i) {
        // Characters below 0x80 are copied one byte each, so a pure ASCII text costs exactly its
        // length.
        const ushort c = chars[i].unicode();
        // On the first non-ASCII character the whole text is rewritten from `start` as UTF-8. The
        // ASCII already written has the same bytes in UTF-8, so nothing is lost by starting over.
        if (c >= 0x80) {
            QByteArray bytes = text.toUtf8();
            // CR and LF are dropped in this path too; both are single bytes in UTF-8, so removing
            // them cannot split a character.
            bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
            std::memcpy(start, bytes.constData(), std::size_t(bytes.size()));
            return start + bytes.size();
        }
        if (c != '\r' && c != '\n')
            *to++ = char(c);
    }
    return to;
}

char* putBytes(char* to, const char* bytes, std::size_t size)
{
    std::memcpy(to, bytes, size);
    return to + size;
}

// A writer's header set: names in ascending order as QString compares them, a
// later entry replacing an earlier one of the same name. A handful of entries:
// kept in place, without a map's nodes.
class HeaderSet
{
public:
    // Linear scan for the first name not less than `name`. QString's ordering is case-sensitive,
    // so "content-type" and "Content-Type" stay two entries. Example: with {Content-Type,
    // User-Agent}, inserting "Device-ID" lands at index 1, and inserting "User-Agent" again
    // replaces its value in place.
    void insert(const QString& name, const QString& value)
    {
        int i = 0;
        while (i < _entries.size() && _entries[i].first < name)
            ++i;
        if (i < _entries.size() && _entries[i].first == name)
            _entries[i].second = value;
        else
            _entries.insert(i, {name, value});
    }
    // The head, then the body: the reply as one buffer, so it leaves in one write.
    QByteArray headAndBody(const QByteArray& body) const
    {
        // room() is an upper bound, so the writes never pass the buffer's end. The truncate below
        // cuts the array to what was actually written.
        QByteArray bytes(int(room(body)), Qt::Uninitialized);
        char* const start = bytes.data();
        char* to = putTail(putHead(start), body);
        bytes.truncate(int(to - start));
        return bytes;
    }
    // The head of a body of `length` bytes, with the room for the body after
    // it: a file is read straight into its place.
    QByteArray headWithRoom(qint64 length) const
    {
        // Unlike headAndBody, the body bytes are not written here; the caller grows the array
        // again by `length` and reads the file into that tail.
        QByteArray bytes(int(room(QByteArray()) + length), Qt::Uninitialized);
        char* const start = bytes.data();
        char* to = putLength(putHead(start), length);
        bytes.truncate(int(to - start));
        return bytes;
    }
    // The same bytes, cut after "User-Agent: ": the agent's value goes between.
    HttpPresetReply_MG split(const QByteArray& body) const
    {
        HttpPresetReply_MG preset;
        QByteArray bytes(int(room(body)), Qt::Uninitialized);
        char* const start = bytes.data();
        char* to = putBytes(start, kStatus, sizeof kStatus - 1);
        char* cut = nullptr;
        for (const auto& entry : _entries) {
            if (entry.first == kAgent) {
                to = putHeaderText(to, entry.first);
                to = putBytes(to, ": ", 2);
                cut = to;
                to = putBytes(to, "\r\n", 2);
                continue;
            }
            to = putEntry(to, entry);
        }
        to = putTail(to, body);
        // Only a set without a User-Agent entry reaches this, and then both halves of the preset
        // stay empty.
        if (!cut)
            return preset;
        preset.beforeAgent = QByteArray(start, int(cut - start));
        preset.afterAgent = QByteArray(cut, int(to - cut));
        return preset;
    }

private:
    // The status line and every header entry.
    char* putHead(char* to) const
    {
        to = putBytes(to, kStatus, sizeof kStatus - 1);
        for (const auto& entry : _entries)
            to = putEntry(to, entry);
        return to;
    }

    static constexpr char kStatus[] = "HTTP/1.1 200 OK\r\n";
    static constexpr char kLength[] = "Content-Length: ";
    static const QString kAgent;

    // Room for the longest form of every text; cut to what was written.
    qint64 room(const QByteArray& body) const
    {
        // The terminating NULs counted by the two sizeofs, plus 24, cover the at most 19 digits of
        // a non-negative qint64 length and its closing "\r\n\r\n". Each entry gets three bytes per
        // UTF-16 unit (putHeaderText's worst case) plus 4 for ": " and "\r\n".
        qint64 room = sizeof kStatus + sizeof kLength + 24 + body.size();
        for (const auto& entry : _entries)
            room += 3 * (qint64(entry.first.size()) + entry.second.size()) + 4;
        return room;
    }
    static char* putEntry(char* to, const QPair<QString, QString>& entry)
    {
        to = putHeaderText(to, entry.first);
        to = putBytes(to, ": ", 2);
        to = putHeaderText(to, entry.second);
        return putBytes(to, "\r\n", 2);
    }
    static char* putLength(char* to, qint64 length)
    {
        to = putBytes(to, kLength, sizeof kLength - 1);
        char digits[24];
        int n = 0;
        // Digits come out lowest first, so they are collected in reverse and emitted backwards.
        // Example: 1234 fills '4','3','2','1' and is written as "1234". The `n == 0` test makes a
        // length of 0 write "0" rather than nothing.
        for (quint64 v = quint64(length); n == 0 || v != 0; v /= 10)
            digits[n++] = char('0' + v % 10);
        while (n > 0)
            *to++ = digits[--n];
        return putBytes(to, "\r\n\r\n", 4);
    }
    static char* putTail(char* to, const QByteArray& body)
    {
        to = putLength(to, body.size());
        return putBytes(to, body.constData(), std::size_t(body.size()));
    }

private:
    QVarLengthArray<QPair<QString, QString>, 8> _entries;
};

const QString HeaderSet::kAgent = QStringLiteral("User-Agent");
const QString kContentType = QStringLiteral("Content-Type");
const QString kUserAgent = QStringLiteral("User-Agent");
const QString kDeviceId = QStringLiteral("Device-ID");

// The writer's header set: its default type, the handler's extra headers, the
// record's own type, then User-Agent and Device-ID.
HeaderSet headerSet(const CTask_FormData_Mongoose& reply, const QString& defaultType)
{
    // Insert order decides which value wins: each later insert of the same name replaces the
    // earlier one. A record's content_type therefore beats a Content-Type in map_headers, which
    // beats the writer's default type.
    const TFM_Data& data = reply.tfmdata;
    HeaderSet set;
    if (!defaultType.isEmpty())
        set.insert(kContentType, defaultType);
    for (auto it = data.map_headers.cbegin(); it != data.map_headers.cend(); ++it)
        set.insert(it.key(), it.value().toString());
    if (!data.content_type.isEmpty())
        set.insert(kContentType, data.content_type);
    // A record without a user agent gets a fresh new_uuid(0) value, so every set carries a
    // User-Agent entry.
    set.insert(kUserAgent, data.user_agent.isEmpty() ? new_uuid(0) : data.user_agent);
    set.insert(kDeviceId, data.device_id);
    return set;
}

QByteArray disposition(const QString& name)
{
    return "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"";
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

// ---- records --------------------------------------------------------------------

void CTask_FormData_Mongoose::inherit(const CTask_FormData_Mongoose& other)
{
    // Only the connection and the request's identity fields are copied. The reply fields (code,
    // msg, body, json, headers, parts, filepath) keep their defaults, so the copy starts out as a
    // blank reply to the same request.
    connection = other.connection;
    message = other.message;
    ip = other.ip;
    tfmdata.uri = other.tfmdata.uri;
    tfmdata.method = other.tfmdata.method;
    tfmdata.user_agent = other.tfmdata.user_agent;
    tfmdata.device_id = other.tfmdata.device_id;
    tfmdata.user_id = other.tfmdata.user_id;
}

void CTask_FormData_Mongoose::addAccessControl()
{
    static const QString origin = QStringLiteral("Access-Control-Allow-Origin");
    static const QString methods = QStringLiteral("Access-Control-Allow-Methods");
    static const QString any = QStringLiteral("*");
    // Most replies have no header of their own yet: they share one map.
    static const QMap<QString, QVariant> both{{origin, any}, {methods, any}};
    // Assigning the function-static map shares its data through QMap's implicit sharing; a later
    // insert on this record detaches its own copy.
    if (tfmdata.map_headers.isEmpty()) {
        tfmdata.map_headers = both;
        return;
    }
    // insert replaces any value already set for these names, so both always end up as "*".
    tfmdata.map_headers.insert(origin, any);
    tfmdata.map_headers.insert(methods, any);
}

// ---- texts ------------------------------------------------------------------------

QByteArray HttpReactor_MG::reasonPhrase(int status)
{
    switch (status) {
    case 100: return QByteArrayLiteral("Continue");
    case 200: return QByteArrayLiteral("OK");
    case 201: return QByteArrayLiteral("Created");
    case 202: return QByteArrayLiteral("Accepted");
    case 204: return QByteArrayLiteral("No Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 304: return QByteArrayLiteral("Not Modified");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 409: return QByteArrayLiteral("Conflict");
    case 411: return QByteArrayLiteral("Length Required");
    case 413: return QByteArrayLiteral("Payload Too Large");
    case 415: return QByteArrayLiteral("Unsupported Media Type");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    case 504: return QByteArrayLiteral("Gateway Timeout");
    // A status missing from this table still gets the phrase "OK". immediateReply always uses this
    // text next to the number.
    default: return QByteArrayLiteral("OK");
    }
}

QString HttpReactor_MG::fileType(const QString& fileName)
{
    static const QMap<QString, QString> types = {
        {QStringLiteral("html"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("htm"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("css"), QStringLiteral("text/css; charset=utf-8")},
        {QStringLiteral("js"), QStringLiteral("text/javascript; charset=utf-8")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("ttf"), QStringLiteral("font/ttf")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("txt"), QStringLiteral("text/plain; charset=utf-8")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("exe"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mpeg"), QStringLiteral("video/mpeg")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("shtml"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("tgz"), QStringLiteral("application/tar-gz")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},
    };
    // Only the text after the last dot is looked up, and the match is case-sensitive. Example:
    // "a.tar.gz" gives "gz", so application/gzip; "A.PNG" and "README" both give an empty string.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return types.value(fileName.mid(dot + 1));
}

QByteArray HttpReactor_MG::immediateReply(int status, const QByteArray& headerLine,
                                          const QByteArray& text)
{
    // headerLine is inserted as it stands, so it must already end with "\r\n" (or be empty).
    // Content-Length is the byte size of `text`.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n" +
           headerLine + "Content-Length: " + QByteArray::number(text.size()) + "\r\n\r\n" + text;
}

// ---- writers ------------------------------------------------------------------------

QByteArray HttpReactor_MG::jsonEnvelope(int code, const QString& msg, const QByteArray& compactResult)
{
    // What QJsonDocument writes for {"code", "msg", "result"}: keys in that
    // (sorted) order, no blanks; the text goes through Qt's own escaping.
    QByteArray msgJson;
    // "OK" has nothing to escape, so it skips building a QJsonDocument.
    if (msg == QLatin1String("OK")) {
        msgJson = QByteArrayLiteral("\"OK\"");
    } else {
        // A one-element array is serialised and its brackets cut off, leaving the message as a
        // quoted JSON string with Qt's escaping. Example: msg `a"b` becomes `["a\"b"]`, then
        // `"a\"b"`.
        msgJson = QJsonDocument(QJsonArray{msg}).toJson(QJsonDocument::Compact);
        msgJson = msgJson.mid(1, msgJson.size() - 2);
    }
    QByteArray body;
    body.reserve(32 + msgJson.size() + compactResult.size());
    body += "{\"code\":";
    body += QByteArray::number(code);
    body += ",\"msg\":";
    body += msgJson;
    body += ",\"result\":";
    // An empty result (an empty object, as jsonParts passes it) is written as {}, so "result" is
    // always an object.
    body += compactResult.isEmpty() ? QByteArrayLiteral("{}") : compactResult;
    body += '}';
    return body;
}

namespace {

// The header set and body of the three writers that build their body in
// memory: JSON envelope, raw bytes, multipart.
HeaderSet jsonParts(const CTask_FormData_Mongoose& reply, QByteArray* body)
{
    static const QString json = QStringLiteral("application/json");
    const QJsonObject& result = reply.tfmdata.json;
    *body = HttpReactor_MG::jsonEnvelope(reply.tfmdata.code, reply.tfmdata.msg,
                                         result.isEmpty() ? QByteArray() : compact(result));
    return headerSet(reply, json);
}

HeaderSet bytesParts(const CTask_FormData_Mongoose& reply, QByteArray* body)
{
    static const QString octets = QStringLiteral("application/octet-stream");
    *body = reply.tfmdata.body;
    return headerSet(reply, octets);
}

HeaderSet multiPartParts(const CTask_FormData_Mongoose& reply, QByteArray* out)
{
    const TFM_Data& data = reply.tfmdata;
    QByteArray body;
    for (auto it = data.map_parts.cbegin(); it != data.map_parts.cend(); ++it) {
        // Only QJsonObject values become parts; any other value in map_parts is skipped without
        // notice.
        if (it.value().userType() != QMetaType::QJsonObject)
            continue;
        body += kBoundary + "\r\n" + disposition(it.key()) + "\r\n" +
                "Content-Type: application/json\r\n\r\n" + compact(it.value().toJsonObject()) +
                "\r\n";
    }
    for (auto it = data.map_images.cbegin(); it != data.map_images.cend(); ++it) {
        const cv::Mat& image = it.value();
        QJsonObject info;
        info.insert(QStringLiteral("channels"), image.channels());
        // Each image is sent as two parts: a JSON "<key>-info" part with its shape, then a part
        // named `key` with the raw pixel bytes.
        info.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        info.insert(QStringLiteral("datakey"), it.key());
        info.insert(QStringLiteral("size_height"), image.rows);
        info.insert(QStringLiteral("size_width"), image.cols);
        body += kBoundary + "\r\n" + disposition(it.key() + QStringLiteral("-info")) + "\r\n" +
                "Content-Type: application/json\r\n\r\n" + compact(info) + "\r\n";

        // Rows without gaps: a view into a larger image is copied first.
        const cv::Mat pixels = image.isContinuous() ? image : image.clone();
        const qint64 wanted = qint64(image.rows) * image.cols * image.channels();
        const qint64 held = qint64(pixels.total() * pixels.elemSize());
        // The byte count is the smaller of rows×cols×channels and the buffer's total()×elemSize().
        // Example: a continuous 2×3 three-channel 8-bit image gives 18 and 18, so 18 bytes are
        // sent.
        const qint64 n = qMin(wanted, held);
        body += kBoundary + "\r\n" + disposition(it.key()) + "\r\n" +
                "Content-Type: application/octet-stream\r\n" + "Content-Length: " +
                QByteArray::number(n) + "\r\n\r\n";
        if (n > 0)
            body.append(reinterpret_cast<const char*>(pixels.data), int(n));
        body += "\r\n";
    }
    // The boundary is written once more after the last part (or alone, if there are no parts),
    // followed only by "\r\n".
    body += kBoundary + "\r\n";
    *out = body;
    const QString type = QStringLiteral("multipart/form-data;boundary=") + QString::fromLatin1(kBoundary);
    return headerSet(reply, type);
}

// The in-memory writer finishWorkAction picks for a record without a file.
HeaderSet memoryParts(const CTask_FormData_Mongoose& reply, QByteArray* body)
{
    const TFM_Data& data = reply.tfmdata;
    // Precedence: raw bytes first, then parts or images, and JSON only when the record has
    // neither.
    if (!data.body.isEmpty())
        return bytesParts(reply, body);
    if (!data.map_parts.isEmpty() || !data.map_images.isEmpty())
        return multiPartParts(reply, body);
    return jsonParts(reply, body);
}

}  // namespace

QByteArray HttpReactor_MG::Reply_Integrality_Json(const CTask_FormData_Mongoose& reply)
{
    QByteArray body;
    return jsonParts(reply, &body).headAndBody(body);
}

QByteArray HttpReactor_MG::Reply_Integrality_Empty(const CTask_FormData_Mongoose& reply)
{
    // An empty reply is written as the JSON envelope, its result {} when the record's json is
    // empty.
    return Reply_Integrality_Json(reply);
}

QByteArray HttpReactor_MG::Reply_Integrality_BinaryStream(const CTask_FormData_Mongoose& reply)
{
    QByteArray body;
    return bytesParts(reply, &body).headAndBody(body);
}

QByteArray HttpReactor_MG::Reply_Integrality_MultiPart(const CTask_FormData_Mongoose& reply)
{
    QByteArray body;
    return multiPartParts(reply, &body).headAndBody(body);
}

QByteArray HttpReactor_MG::Reply_Integrality_File(const CTask_FormData_Mongoose& reply)
{
    QFile file(reply.tfmdata.filepath);
    // Each failure returns an empty array; composeReply turns that into a 500 reply.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    // What one reply of a byte array can hold, its head included.
    if (size > std::numeric_limits<int>::max() - 65536)
        return QByteArray();

    // The file writer's own default comes last, so map_headers cannot change it.
    HeaderSet headers = headerSet(reply, QString());
    QString type = reply.tfmdata.content_type;
    if (type.isEmpty())
        type = fileType(QFileInfo(reply.tfmdata.filepath).fileName());
    if (type.isEmpty())
        type = QStringLiteral("application/octet-stream");
    // Content-Type is chosen in this order: the record's content_type, then the extension's type,
    // then application/octet-stream. It is inserted after headerSet, so it replaces any
    // Content-Type from map_headers.
    headers.insert(kContentType, type);
    // The file goes straight behind its head: one buffer of its size, no copy.
    QByteArray bytes = headers.headWithRoom(size);
    const int head = bytes.size();
    // The head was truncated by headWithRoom; growing it back by `size` gives the tail that the
    // file is read into.
    bytes.resize(head + int(size));
    char* const body = bytes.data() + head;
    qint64 got = 0;
    while (got < size) {
        // Reads at most kFilePiece bytes at a time. A read of 0 or an error stops the loop, and
        // the size check below decides the result.
        const qint64 n = file.read(body + got, qMin(kFilePiece, size - got));
        if (n <= 0)
            break;
        got += n;
    }
    file.close();
    if (got != size)
        return QByteArray();  // shrank while read: never promise bytes we do not have
    return bytes;
}

HttpReply_MG HttpReactor_MG::composeReply(const CTask_FormData_Mongoose& reply)
{
    const TFM_Data& data = reply.tfmdata;
    if (!data.filepath.isEmpty()) {
        // A missing file is answered with a JSON envelope of code 1 and flag false, on the
        // request's own connection, URI and agent.
        if (!QFileInfo::exists(data.filepath)) {
            CTask_FormData_Mongoose missing;
            missing.inherit(reply);
            missing.tfmdata.code = 1;
            missing.tfmdata.msg = QStringLiteral("未查询到需要获取的图片文件");
            missing.tfmdata.content_type = QStringLiteral("application/json");
            return {Reply_Integrality_Json(missing), false};
        }
        QByteArray bytes = Reply_Integrality_File(reply);
        if (bytes.isEmpty()) {
            qCWarning(lcNetCoreMongoose) << "[NT_MONGOOSE]" << "cannot read reply file" << data.filepath;
            // A file that exists but cannot be read, is too large or came up short gets a 500 text
            // reply, flagged true like the other immediate error replies.
            return {immediateReply(500, kHtmlUtf8, QByteArrayLiteral("The requested file cannot be read.")),
                    true};
        }
        return {bytes, false};
    }
    QByteArray body;
    const HeaderSet headers = memoryParts(reply, &body);
    return {headers.headAndBody(body), false};
}

HttpPresetReply_MG HttpReactor_MG::presetReply(const CTask_FormData_Mongoose& reply)
{
    QByteArray body;
    // memoryParts always returns a set built by headerSet, which always holds User-Agent, so split
    // always finds its cut point here.
    return memoryParts(reply, &body).split(body);
}

// ---- answers ---------------------------------------------------------------------------

quint64 HttpReactor_MG::addWorkingMark(const QString& url, bool admission)
{
    // Every call takes a new owner number from the counter, and only a holder of the latest number
    // can end the mark.
    const quint64 owner = ++lastWorkingUrlOwner;
    const auto mark = workingUrlMarks.find(url);
    if (mark == workingUrlMarks.end()) {
        list_workingurl.append(url);
        // A new mark stores its owner, the request it admitted (its owner number, or 0 without
        // admission) and the current workingRun. marksRequest later uses these to match answers to
        // requests.
        workingUrlMarks.insert(url, {owner, admission ? owner : 0, workingRun});
    } else {
        // Whose request it marks, and its run, stay.
        mark->owner = owner;
    }
    workingUrlsChanged();
    return owner;
}

void HttpReactor_MG::endWorkingMark(const QString& url, quint64 owner)
{
    const auto mark = workingUrlMarks.constFind(url);
    // A stale owner does nothing. Example: two adds on one URL return 5, then 6;
    // endWorkingMark(url, 5) keeps the mark, and only endWorkingMark(url, 6) removes it.
    if (mark == workingUrlMarks.cend() || mark->owner != owner)
        return;
    workingUrlMarks.erase(mark);
    list_workingurl.removeAll(url);
    workingUrlsChanged();
}

quint64 HttpReactor_MG::holdWorkingMark(const QString& url, const HttpConnRef_MG& request)
{
    const auto mark = workingUrlMarks.constFind(url);
    // Returns 0 when the URL is marked for a different request. Otherwise the mark is created
    // without admission, or retaken with a new owner number.
    if (mark != workingUrlMarks.cend() && !marksRequest(*mark, request))
        return 0;
    return addWorkingMark(url, false);
}

bool HttpReactor_MG::marksRequest(const WorkingMark& mark, const HttpConnRef_MG& request)
{
    // A request with a nonzero mark matches only the mark it admitted. Without one, it matches a
    // mark that admitted nothing and was set in the same run.
    return request.mark != 0 ? mark.admitted == request.mark : mark.admitted == 0 && mark.run == request.run;
}

void HttpReactor_MG::endWorkingUrl(const HttpConnRef_MG& ref, const QString& url)
{
    // A mark of this request was set before its record reached this thread
    // (under mutex_queue), so the flag shows it; reads hold none.
    if (!_anyWorkingUrl.load(std::memory_order_acquire))
        return;
    // Map lookups and removals happen only under mutex_queue; only the flag test above is done
    // without it.
    HttpSpinLocker_MG lock(&mutex_queue);
    const auto mark = workingUrlMarks.constFind(url);
    if (mark == workingUrlMarks.cend())
        return;
    // An answer of a run before a restart, or a second answer after a
    // later request of the URL was admitted, leaves that request's mark.
    if (marksRequest(*mark, ref))
        endWorkingMark(url, mark->owner);
}

void HttpReactor_MG::finishWorkAction(const CTask_FormData_Mongoose& reply)
{
    if (!reply.tfmdata.filepath.isEmpty()) {
        // A file of a read that the reply budget cannot take now is not read
        // at all: its client is told to come back, as the poll thread would.
        if (reply.connection.read && !replyRoom(reply.ip, QFileInfo(reply.tfmdata.filepath).size())) {
            ++_closedReplies;
            endWorkingUrl(reply.connection, reply.tfmdata.uri);
            // The URL's mark is cleared before the reply is handed over, as in every finisher
            // below.
            handOver(reply.connection,
                     {immediateReply(503, "Retry-After: 5\r\n" + kHtmlUtf8, kRepliesBusyText), true});
            return;
        }
    }
    // composeReply does the file reading or body building before the mark is cleared.
    HttpReply_MG bytes = composeReply(reply);
    endWorkingUrl(reply.connection, reply.tfmdata.uri);
    handOver(reply.connection, std::move(bytes));
}

void HttpReactor_MG::finishPresetAction(const CTask_FormData_Mongoose& request, const HttpPresetReply_MG& preset)
{
    const QString& given = request.tfmdata.user_agent;
    const QString agent = given.isEmpty() ? new_uuid(0) : given;
    // 3 bytes per UTF-16 unit is putHeaderText's worst case, so the splice cannot pass the
    // buffer's end; the truncate cuts off the unused room.
    QByteArray bytes(preset.beforeAgent.size() + 3 * agent.size() + preset.afterAgent.size(), Qt::Uninitialized);
    char* const start = bytes.data();
    char* to = putBytes(start, preset.beforeAgent.constData(), std::size_t(preset.beforeAgent.size()));
    // A request without an agent gets a new UUID, as headerSet gives an unshared reply, so the
    // preset's answer looks the same as a freshly built one.
    to = putHeaderText(to, agent);
    to = putBytes(to, preset.afterAgent.constData(), std::size_t(preset.afterAgent.size()));
    bytes.truncate(int(to - start));
    endWorkingUrl(request.connection, request.tfmdata.uri);
    handOver(request.connection, {std::move(bytes), false});
}

void HttpReactor_MG::finishWorkAction_ParamError(const CTask_FormData_Mongoose& request, int status,
                                                 const QString& text)
{
    endWorkingUrl(request.connection, request.tfmdata.uri);
    // Parameter errors are plain text/html replies with the given status and flag true, without
    // the record's headers or JSON envelope.
    handOver(request.connection, {immediateReply(status, kHtmlUtf8, text.toUtf8()), true});
}
