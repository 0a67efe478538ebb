/*
 * Turns one received HTTP message into a CTask_FormData record. The constructor decodes the head
 * and takes the method and URL, or marks a response. It also reads the User-Agent, Content-Type,
 * Content-Length and User-ID lines and copies their values into the shared task record. The caller
 * appends body bytes with addBody until getNeedLength falls to zero or below, then calls
 * analysisIntegrality. That splits query pairs off the URL and passes the body to a JSON,
 * multipart, file or default reader, chosen by content type. Each reader fills the task that
 * getFormData returns.
 */
#include "sci_execobj.h"

#include <cstring>
#include <limits>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <opencv2/core.hpp>

#include "httpcontenttype.h"
#include "publictools.h"

namespace {

Q_LOGGING_CATEGORY(lcTcpReader, "quarnel.netcore.tcp.reader")

// Text of `bytes` read as UTF-8, up to the first NUL.
QString utf8UpToNul(const char* data, int size)
{
    // memchr is bounded by size, so the data need not end in a NUL. For example, "ab\0cd" with
    // size 5 gives length 2 and the text "ab".
    const void* nul = std::memchr(data, '\0', size_t(size));
    const int length = nul ? int(static_cast<const char*>(nul) - data) : size;
    return QString::fromUtf8(data, length);
}

QString utf8UpToNul(const QByteArray& bytes)
{
    return utf8UpToNul(bytes.constData(), bytes.size());
}

// Whether the line is a header of that name: the text before its first colon,
// blanks aside, in any case, as HTTP has header names. A name elsewhere in a
// line (another header's value, "X-Content-Type-Options") is not the header.
bool isHeader(const QString& line, QLatin1String name)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    // colon > 0 rejects a line that starts with ':'. The name part is trimmed, so " content-length
    // : 5" still counts as the header.
    return colon > 0 && line.leftRef(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// A "Content-Length" line: its value as a base-10 int into `length`, 0 when
// it is no number; `length` untouched for any other line, or one with nothing
// after its first colon.
void lengthValue(const QString& line, int& length)
{
    if (!isHeader(line, QLatin1String("Content-Length")))
        return;
    // SkipEmptyParts makes "Content-Length:" a single piece, so `length` stays as it was.
    // "Content-Length: 12" splits into "Content-Length" and " 12", and gives 12.
    QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() <= 1)
        return;
    pieces.removeFirst();
    bool ok = false;
    const int value = pieces.join(QLatin1Char(':')).trimmed().toInt(&ok, 10);
    // toInt accepts a sign, so "-5" is stored as -5. Text such as "abc" stores 0.
    length = ok ? value : 0;
}

// "Name: value": the value without spaces into `value`; false, and `value`
// untouched, when the line has nothing after its first colon.
bool headerValue(const QString& line, QString& value)
{
    QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() <= 1)
        return false;
    pieces.removeFirst();
    // Every space is removed, not only those at the ends. For example, "multipart/form-data;
    // boundary=X" becomes "multipart/form-data;boundary=X", which is the form the multipart branch
    // later splits at '='.
    value = pieces.join(QLatin1Char(':')).remove(QLatin1Char(' '));
    return true;
}

// An integral JSON number that fits an int; 0 for anything else.
int jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The test is written in negated form, so NaN, which fails both comparisons, also yields 0.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        return 0;
    const int whole = int(number);
    // For 2.5, whole is 2 and 2.0 != 2.5, so the result is 0. For 7.0 the result is 7.
    return double(whole) == number ? whole : 0;
}

const QRegularExpression& partNamePattern()
{
    // A function-local static: it is built on the first call and shared by every later call. '.'
    // does not cross line breaks, so a match lies within one line.
    static const QRegularExpression pattern(QStringLiteral(".*name=\"(\\S+)\".*"));
    return pattern;
}

}  // namespace

// ---- SCI_ExecObj_Recv_Base --------------------------------------------------

void SCI_ExecObj_Recv_Base::addBody(QByteArray bytes)
{
    // No limit applies here. getNeedLength compares the size of the whole body against
    // content_length.
    body.append(bytes);
}

QByteArray SCI_ExecObj_Recv_Base::showBody()
{
    return body;
}

QString SCI_ExecObj_Recv_Base::showHead()
{
    return head;
}

// ---- SCI_ExecObj_Recv -------------------------------------------------------

SCI_ExecObj_Recv::SCI_ExecObj_Recv(QByteArray head_, int session_id_)
{
    // The head bytes are decoded only up to a NUL, if there is one.
    head = utf8UpToNul(head_);
    session_id = session_id_;

    // Lines split only at CRLF, so a bare "\n" does not end a line. The empty line that ends the
    // head is dropped.
    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // One line may match several tests; a later line wins.
        if (line.contains(QLatin1String("HTTP/1.1"))) {
            // "HTTP/1.1 200 OK" marks a response. "GET /run?a=1 HTTP/1.1" gives method GET and url
            // /run?a=1. The version word must be present, which is why more than two words are
            // required.
            if (line.startsWith(QLatin1String("HTTP/1.1"))) {
                method = QStringLiteral("Response");
            } else {
                const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (words.size() > 2) {
                    method = words.at(0);
                    url = words.at(1);
                }
            }
        }
        if (isHeader(line, QLatin1String("User-Agent"))) {
            // The User-Agent value becomes the record's uuid. The sending side writes the task
            // uuid into User-Agent, so requests and answers carry the same id.
            headerValue(line, uuid);
        }
        if (isHeader(line, QLatin1String("Content-Type"))) {
            headerValue(line, content_type);
        }
        // lengthValue checks the header name itself. Of several Content-Length lines, the last one
        // that holds a value wins.
        lengthValue(line, content_length);
        if (isHeader(line, QLatin1String("User-ID"))) {
            headerValue(line, user_id);
        }
    }

    // With no User-Agent, the id is "defalut#" followed by a millisecond timestamp, '#', and the
    // session id.
    if (uuid.isEmpty()) {
        uuid = QStringLiteral("defalut#%1#%2")
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")))
                   .arg(session_id);
    }
    // task.url keeps the full target for now. analysisIntegrality replaces it with the part before
    // '?' when there is a query.
    task.uuid = uuid;
    task.url = url;
    task.user_id = user_id;
    task.target_session = session_id;
}

// Reads only the Content-Length lines of a head, with the same rules as the constructor. A caller
// can therefore size the body without building a record. The result is 0 when there is no such
// line, and the last line wins when there are several.
int SCI_ExecObj_Recv::contentLengthOf(const QByteArray& head)
{
    int length = 0;
    for (const QString& line : utf8UpToNul(head).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lengthValue(line, length);
    return length;
}

void SCI_ExecObj_Recv::setDuplex_Info(QHostAddress address, quint16 port)
{
    // An IPv4-mapped IPv6 address keeps only its IPv4 text.
    task.peer_ip = address.toString().remove(QStringLiteral("::ffff:"));
    task.peer_port = port;
}

int SCI_ExecObj_Recv::getNeedLength()
{
    // For example, content_length 100 with 60 body bytes gives 40. The value is negative once more
    // bytes than declared have arrived.
    return content_length - body.size();
}

bool SCI_ExecObj_Recv::analysisIntegrality()
{
    // While bytes are still missing this returns false, the same value as a parse failure. A
    // caller tells the two apart with getNeedLength.
    if (getNeedLength() >= 1)
        return false;

    // "/run?a=1&b=2" gives url "/run" and query a=1, b=2. Text after the first '?' is joined
    // again, so later '?' signs stay inside the query. A piece such as "flag", "a=" or "a=b=c"
    // does not split into exactly two parts and is skipped.
    const QStringList target = url.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    if (target.size() > 1) {
        task.url = target.first();
        const QString queryText = target.mid(1).join(QLatin1Char('?'));
        for (const QString& piece : queryText.split(QLatin1Char('&'))) {
            const QStringList pair = piece.split(QLatin1Char('='), Qt::SkipEmptyParts);
            if (pair.size() == 2)
                task.query.insert(pair.at(0), pair.at(1));
        }
    }

    // A message with no body is complete once its query has been read.
    if (body.isEmpty())
        return true;

    // The content-type rule of the server engine too: JSON in any case, with
    // parameters, and only in UTF-8; media types in any case.
    switch (httpcontent::bodyForm(content_type.toUtf8())) {
    case httpcontent::BodyForm::Json:
        return analysisIntegrality_json(body, task);
    case httpcontent::BodyForm::JsonNotUtf8:
        qCWarning(lcTcpReader).noquote() << "analysisIntegrality_json"
                                         << "json error:" << task.url << "charset is not UTF-8:" << content_type;
        return false;
    case httpcontent::BodyForm::Bytes:
        // Neither JSON form: the media-type checks below choose the reader.
        break;
    }
    // The boundary is the text after the first '='. For "multipart/form-data;boundary=XyZ" it is
    // "XyZ".
    if (content_type.contains(QLatin1String("multipart/form-data"), Qt::CaseInsensitive)) {
        const int equals = content_type.indexOf(QLatin1Char('='));
        if (equals < 0)
            return false;
        return analysisIntegrality_multipart(content_type.mid(equals + 1).toUtf8(), body, task);
    }
    // The comparison is exact, so a value with parameters, such as "image/jpeg;q=1", goes to the
    // default reader.
    if (content_type.compare(QLatin1String("application/octet-stream"), Qt::CaseInsensitive) == 0
        || content_type.compare(QLatin1String("image/jpeg"), Qt::CaseInsensitive) == 0)
        return analysisIntegrality_file(body, task);
    // Any other content type is kept as raw bytes in task.body.
    return analysisIntegrality_Default(body, task);
}

CTask_FormData SCI_ExecObj_Recv::getFormData()
{
    return task;
}

bool SCI_ExecObj_Recv::analysisIntegrality_json(const QByteArray& body, CTask_FormData& task)
{
    // The check for repeated keys runs before parsing, so a body with a repeated key is refused
    // even if it parses.
    if (jsonHasRepeatedKey(body)) {
        qCWarning(lcTcpReader).noquote() << "analysisIntegrality_json"
                                         << "json error:" << task.url << "repeated key";
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = parseJson(body, &error);
    if (document.isNull() || error.error != QJsonParseError::NoError) {
        qCWarning(lcTcpReader).noquote() << "analysisIntegrality_json"
                                         << "json error:" << task.url << error.errorString();
        return false;
    }
    // QJsonDocument::object gives an empty object for a top-level array, so such a body is
    // accepted with empty json.
    task.json = document.object();
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                                     CTask_FormData& task)
{
    QMap<QString, QVariant> parts;
    QMap<QString, QByteArray> raw;

    // Expected layout, as the sending side writes it: boundary, CRLF, part head, blank line,
    // content, CRLF, next boundary, and so on up to a closing boundary. The text before the first
    // boundary is an empty segment and is skipped.
    int pos = 0;
    while (pos < body.size()) {
        const int at = body.indexOf(boundary, pos);
        if (at < 0)
            break;
        const QByteArray segment = body.mid(pos, at - pos);
        // The +2 steps over the CRLF that follows each boundary.
        pos = at + boundary.size() + 2;
        if (segment.isEmpty())
            continue;
        const int headEnd = segment.indexOf("\r\n\r\n");
        if (headEnd < 0)
            continue;
        const QString partHead = utf8UpToNul(segment.constData(), headEnd);
        // The content keeps the CRLF that came before the next boundary; chop(2) removes it.
        QByteArray content = segment.mid(headEnd + 4);
        content.chop(2);

        QString name;
        QString type;
        bool named = false;
        for (const QString& line : partHead.split(QStringLiteral("\r\n"))) {
            if (isHeader(line, QLatin1String("Content-Disposition"))) {
                // Only the first Content-Disposition line of a part sets its name.
                if (named)
                    continue;
                named = true;
                // The match runs over the whole part, head first; a match in
                // the head is the leftmost one, so the head alone is tried
                // before the (possibly large) content is decoded.
                QRegularExpressionMatch match = partNamePattern().match(partHead);
                if (!match.hasMatch())
                    match = partNamePattern().match(utf8UpToNul(segment));
                if (match.hasMatch())
                    name = match.captured(1);
            } else if (isHeader(line, QLatin1String("Content-Type"))) {
                // The split must give exactly two pieces, so a type that holds a further ':' is
                // ignored. The kept value still has its leading space.
                const QStringList pieces = line.split(QLatin1Char(':'));
                if (pieces.size() == 2)
                    type = pieces.at(1);
            }
        }
        // A part without a name is dropped.
        if (name.isEmpty())
            continue;

        const httpcontent::BodyForm form = httpcontent::bodyForm(type.toUtf8());
        if (form == httpcontent::BodyForm::JsonNotUtf8)
            continue;  // JSON that cannot be read as UTF-8, like JSON that does not parse
        if (form == httpcontent::BodyForm::Json) {
            const QJsonDocument document =
                jsonHasRepeatedKey(content) ? QJsonDocument() : parseJson(content);
            if (!document.isNull())
                parts.insert(name, QVariant(document.object()));
        } else if (type.contains(QLatin1String("application/octet-stream"), Qt::CaseInsensitive)) {
            raw.insert(name, content);
        } else {
            // Any other type is kept as text, cut at the first NUL.
            parts.insert(name, utf8UpToNul(content));
        }
    }

    // Second pass: raw is complete by now, so an info part finds its pixel part whatever order the
    // two arrived in. A JSON part whose name contains "-info" and that has a "data_type" key
    // describes an image held under its "datakey".
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (value.userType() == QMetaType::QJsonObject && key.contains(QLatin1String("-info"))) {
            const QJsonObject info = value.toJsonObject();
            if (info.contains(QStringLiteral("data_type"))) {
                const qint64 channels = jsonInt(info.value(QStringLiteral("channels")));
                const qint64 width = jsonInt(info.value(QStringLiteral("size_width")));
                const qint64 height = jsonInt(info.value(QStringLiteral("size_height")));
                const QString dataKey = info.value(QStringLiteral("datakey")).toString();
                // Rebuilt only when the raw part holds exactly the described
                // pixels, with the described channel count.
                const auto pixels = raw.constFind(dataKey);
                // The product is formed in qint64, so two int sizes cannot overflow it. For
                // example, width 4, height 2 and 3 channels need exactly 24 raw bytes.
                const qint64 area = width * height;
                if (pixels != raw.cend() && channels > 0 && channels <= CV_CN_MAX && width > 0 && height > 0
                    && area <= pixels->size() && area * channels == qint64(pixels->size())) {
                    // A new CV_8UC(n) Mat holds height × width × channels contiguous bytes, which
                    // the check above made equal to the raw size, so memcpy fills it exactly.
                    cv::Mat image(int(height), int(width), CV_8UC(int(channels)));
                    std::memcpy(image.data, pixels->constData(), size_t(pixels->size()));
                    task.images.insert(key, image);
                }
                // The info entry is used up whether or not an image was built, and never reaches
                // variants. Raw parts reach the task only through such an image.
                continue;
            }
        }
        // JSON objects and text parts end up here, keyed by part name.
        task.variants.insert(key, value);
    }
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_file(const QByteArray& body, CTask_FormData& task)
{
    // A single block with an empty key. SerializeWrite's type-3 branch sends an empty-key block
    // with bytes as a raw binary stream.
    task.blocks.clear();
    task.blocks.insert(QString(), body);
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_Default(const QByteArray& body, CTask_FormData& task)
{
    task.body = body;
    return true;
}
