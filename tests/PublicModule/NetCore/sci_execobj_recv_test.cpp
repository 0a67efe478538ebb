// The HTTP/1.1 reader: head lines, body kinds by content type, both
// multipart layouts and images rebuilt from their info and pixel parts.
#include <gtest/gtest.h>

#include <optional>

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>


#include <opencv2/core.hpp>

#include "logcapture.h"
#include "sci_execobj.h"

namespace {

// The separator line of this engine's own multipart layout, taken from the writer's constant so
// reader and writer agree on it without a copy of its text here.
const QByteArray kOwnBoundary(SCI_ExecObj_Send::kBoundary);

// One part in this engine's layout: boundary line, head, content, CRLF.
QByteArray ownPart(const QByteArray& disposition, const QByteArray& type, const QByteArray& content)
{
    // Each part opens with the whole boundary and CRLF; nothing like the standard leading dashes
    // is added.
    QByteArray part = kOwnBoundary + "\r\n";
    // An empty disposition or type leaves that header line out, which lets rows build parts with
    // no name or no type at all.
    if (!disposition.isEmpty())
        part += "Content-Disposition: " + disposition + "\r\n";
    if (!type.isEmpty())
        part += "Content-Type: " + type + "\r\n";
    // The blank line ends the part head; one CRLF follows the content before the next boundary
    // line.
    return part + "\r\n" + content + "\r\n";
}

// This layout closes with the bare boundary line again, with no trailing dashes.
QByteArray ownClose()
{
    return kOwnBoundary + "\r\n";
}

// Keys come out in sorted order, matching the description text the writer sends; the numbers are
// spliced in raw, so rows can pass a fraction, a negative or a quoted string.
QByteArray infoJson(const QByteArray& key, const QByteArray& channels, const QByteArray& width,
                    const QByteArray& height)
{
    return R"({"channels":)" + channels + R"(,"data_type":"data_type","datakey":")" + key
           + R"(","size_height":)" + height + R"(,"size_width":)" + width + "}";
}

// The description part is named key plus "-info" and the pixel part carries the key itself; the
// description's datakey must name the pixel part for the reader to pair them.
QByteArray imageParts(const QString& key, const QByteArray& info, const QByteArray& pixels)
{
    return ownPart("form-data; name=\"" + key.toUtf8() + "-info\"", "application/json", info)
           + ownPart("form-data; name=\"" + key.toUtf8() + "\"", "application/octet-stream", pixels);
}

// Byte i is i*7+1 cut to a char (1, 8, 15, ...), so a shifted, dropped or repeated byte shows up
// as a mismatch.
QByteArray pattern(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i * 7 + 1));
    return bytes;
}

struct Decoded
{
    // The value analysisIntegrality returned; the record is kept even when this is false.
    bool ok = false;
    CTask_FormData task;
};

// The whole body goes in with one addBody call. getFormData is read even after a failed decode, so
// rows can check what a failure leaves behind.
Decoded decode(const QByteArray& head, const QByteArray& body, int session = 1)
{
    SCI_ExecObj_Recv reader(head, session);
    reader.addBody(body);
    const bool ok = reader.analysisIntegrality();
    return Decoded{ok, reader.getFormData()};
}

QByteArray multipartHead(const QByteArray& boundary, int length)
{
    // The head has no closing blank line, the form the reader is given. Callers set the length to
    // the exact body size, since decoding only runs once that many bytes have arrived.
    return "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary
           + "\r\nContent-Length: " + QByteArray::number(length);
}

}  // namespace

// ---- head ---------------------------------------------------------------------

TEST(TcpReader, HeadLinesGiveMethodUrlIdsAndLength)
{
    // One head and everything the reader and its record should make of it.
    struct Row
    {
        const char* name;
        QByteArray head;
        QString method;
        QString rawUrl;    // the reader's url, query included
        QString taskUrl;   // the record's url after decoding
        QString uuid;      // empty: the generated default
        QString userId;
        QString contentType;
        int contentLength;
        QMap<QString, QString> query;
    };
    // A char array keeps the embedded NUL; the row builds its head from sizeof minus the
    // terminator, so the NUL is inside the bytes.
    static const char kNulHead[] = "POST /g HTTP/1.1\r\nUser-Agent: ab\0cd\r\nUser-ID: x";
    // Header names match in any case and only at the start of a line after blanks; values lose
    // every space but keep colons; a length that is not a number or does not fit an int reads as
    // 0; a later duplicate wins. In the query the last repeat wins, a bare name, an empty name or
    // a second '=' inside a value drops the pair (d=5=6), yet c==4 still yields 4.
    const Row rows[] = {
        {"request with query and spaced id", "POST /inline/x?a=1&b=2&c HTTP/1.1\r\nUser-Agent: my id",
         QStringLiteral("POST"), QStringLiteral("/inline/x?a=1&b=2&c"), QStringLiteral("/inline/x"),
         QStringLiteral("myid"), QString(), QString(), 0, {{"a", "1"}, {"b", "2"}}},
        {"status line makes a response", "HTTP/1.1 503 Service Unavailable\r\nUser-Agent: r1",
         QStringLiteral("Response"), QString(), QString(), QStringLiteral("r1"), QString(), QString(), 0, {}},
        {"no user agent", "GET /g HTTP/1.1\r\nHost: x", QStringLiteral("GET"), QStringLiteral("/g"),
         QStringLiteral("/g"), QString(), QString(), QString(), 0, {}},
        {"empty user agent", "POST /g HTTP/1.1\r\nUser-Agent:", QStringLiteral("POST"), QStringLiteral("/g"),
         QStringLiteral("/g"), QString(), QString(), QString(), 0, {}},
        {"names in any case", "POST /g HTTP/1.1\r\nuser-agent: low\r\ncontent-length: 5\r\nUSER-ID: u\r\n"
         "CONTENT-type: application/json",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("low"), QStringLiteral("u"),
         QStringLiteral("application/json"), 5, {}},
        {"a name inside another header is not that header",
         "POST /g HTTP/1.1\r\nUser-Agent: real\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
         "Access-Control-Allow-Headers: Content-Type, User-Agent, User-ID\r\nX-Content-Type-Options: nosniff\r\n"
         "X-Content-Length: 9\r\nX-Note: Content-Length: 7",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("real"), QString(),
         QStringLiteral("application/json"), 2, {}},
        {"blanks around a name", "POST /g HTTP/1.1\r\n User-Agent : t\r\n\tContent-Length\t: 3",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("t"), QString(),
         QString(), 3, {}},
        {"value keeps its colons, loses spaces", "POST /g HTTP/1.1\r\nUser-Agent: a: b c:d",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("a:bc:d"), QString(),
         QString(), 0, {}},
        {"user id and content type without spaces",
         "POST /g HTTP/1.1\r\nUser-ID: u 1\r\nContent-Type: application/ json; charset=utf-8\r\nUser-Agent: t",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("t"),
         QStringLiteral("u1"), QStringLiteral("application/json;charset=utf-8"), 0, {}},
        {"length with spaces", "POST /g HTTP/1.1\r\nContent-Length:   12  \r\nUser-Agent: t",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("t"), QString(),
         QString(), 12, {}},
        {"length not a number", "POST /g HTTP/1.1\r\nContent-Length: abc\r\nUser-Agent: t", QStringLiteral("POST"),
         QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("t"), QString(), QString(), 0, {}},
        {"length past int", "POST /g HTTP/1.1\r\nContent-Length: 99999999999\r\nUser-Agent: t",
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("t"), QString(),
         QString(), 0, {}},
        {"later line wins", "POST /g HTTP/1.1\r\nUser-Agent: first\r\nUser-Agent: second", QStringLiteral("POST"),
         QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("second"), QString(), QString(), 0, {}},
        {"head ends at a NUL", QByteArray(kNulHead, sizeof(kNulHead) - 1),
         QStringLiteral("POST"), QStringLiteral("/g"), QStringLiteral("/g"), QStringLiteral("ab"), QString(),
         QString(), 0, {}},
        {"request line of two words is no request", "POST HTTP/1.1\r\nUser-Agent: t", QString(), QString(),
         QString(), QStringLiteral("t"), QString(), QString(), 0, {}},
        {"query: repeats, bare names, extra equals", "POST /q?a=1&a=2&b&=3&c==4&d=5=6&&e=7 HTTP/1.1\r\nUser-Agent: t",
         QStringLiteral("POST"), QStringLiteral("/q?a=1&a=2&b&=3&c==4&d=5=6&&e=7"), QStringLiteral("/q"),
         QStringLiteral("t"), QString(), QString(), 0, {{"a", "2"}, {"c", "4"}, {"e", "7"}}},
        {"second question mark stays in the query", "POST /q?a=1?b=2&c=3 HTTP/1.1\r\nUser-Agent: t",
         QStringLiteral("POST"), QStringLiteral("/q?a=1?b=2&c=3"), QStringLiteral("/q"), QStringLiteral("t"),
         QString(), QString(), 0, {{"c", "3"}}},
    };
    // The generated id is the literal prefix, a date_time_millisecond stamp and the session
    // number, here 3 as passed below.
    const QRegularExpression generated(QStringLiteral("^defalut#\\d{8}_\\d{6}_\\d{3}#3$"));
    for (const Row& row : rows) {
        // Session 3 must also come back as the record's target_session.
        SCI_ExecObj_Recv reader(row.head, 3);
        EXPECT_EQ(reader.method, row.method) << row.name;
        EXPECT_EQ(reader.url, row.rawUrl) << row.name;
        if (row.uuid.isEmpty())
            EXPECT_TRUE(generated.match(reader.uuid).hasMatch()) << row.name << " " << reader.uuid.toStdString();
        else
            EXPECT_EQ(reader.uuid, row.uuid) << row.name;
        EXPECT_EQ(reader.user_id, row.userId) << row.name;
        EXPECT_EQ(reader.content_type, row.contentType) << row.name;
        EXPECT_EQ(reader.content_length, row.contentLength) << row.name;

        // The body is sized to exactly content_length so decoding runs: raw 'x' bytes with no
        // type, else "{}" padded with spaces, which is still valid JSON.
        reader.addBody(row.contentType.isEmpty() ? QByteArray(row.contentLength, 'x')
                                                 : QByteArray("{}").leftJustified(row.contentLength, ' '));
        ASSERT_TRUE(reader.analysisIntegrality()) << row.name;
        const CTask_FormData task = reader.getFormData();
        // The record's url drops the query that the reader's url keeps, e.g. "/inline/x?a=1&b=2&c"
        // becomes "/inline/x".
        EXPECT_EQ(task.url, row.taskUrl) << row.name;
        EXPECT_EQ(task.uuid, reader.uuid) << row.name;
        EXPECT_EQ(task.user_id, row.userId) << row.name;
        EXPECT_EQ(task.target_session, 3) << row.name;
        EXPECT_EQ(task.query, row.query) << row.name;
        // Fields the reader leaves alone.
        EXPECT_EQ(task.method, QStringLiteral("POST")) << row.name;
        // 200 and an empty content type are the record's defaults, which the reader does not
        // touch.
        EXPECT_EQ(task.status, 200) << row.name;
        EXPECT_TRUE(task.content_type.isEmpty()) << row.name;
    }
}

TEST(TcpReader, PeerAddressLosesTheMappedPrefix)
{
    // A status line makes this a response; the record can be read without any body.
    SCI_ExecObj_Recv reader("HTTP/1.1 200 OK\r\nUser-Agent: p", 2);
    // A v4-mapped IPv6 peer is stored as its plain IPv4 text; a plain IPv4 address passes
    // unchanged and the port is kept as given, up to 65535.
    reader.setDuplex_Info(QHostAddress(QStringLiteral("::ffff:10.0.0.5")), 5000);
    EXPECT_EQ(reader.getFormData().peer_ip, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(reader.getFormData().peer_port, 5000);
    reader.setDuplex_Info(QHostAddress(QStringLiteral("127.0.0.1")), 65535);
    EXPECT_EQ(reader.getFormData().peer_ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reader.getFormData().peer_port, 65535);
}

TEST(TcpReader, BodyIsDecodedOnlyOnceComplete)
{
    SCI_ExecObj_Recv reader("POST /j HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7", 1);
    // getNeedLength counts down from Content-Length by bytes added: 7, then 3 after four bytes,
    // then 0.
    EXPECT_EQ(reader.getNeedLength(), 7);
    reader.addBody("{\"a\"");
    EXPECT_EQ(reader.getNeedLength(), 3);
    // Three bytes are still missing, so decoding refuses and leaves json empty.
    EXPECT_FALSE(reader.analysisIntegrality());
    EXPECT_TRUE(reader.getFormData().json.isEmpty());
    reader.addBody(":1}");
    EXPECT_EQ(reader.getNeedLength(), 0);
    // showBody returns the joined chunks and showHead keeps the request line.
    EXPECT_EQ(reader.showBody(), QByteArray(R"({"a":1})"));
    EXPECT_TRUE(reader.showHead().startsWith(QStringLiteral("POST /j HTTP/1.1")));
    ASSERT_TRUE(reader.analysisIntegrality());
    EXPECT_EQ(reader.getFormData().json.value(QStringLiteral("a")).toInt(), 1);
}

// ---- body kinds ---------------------------------------------------------------

TEST(TcpReader, ContentTypeChoosesTheDecoder)
{
    // Which record field should carry the body: json, blocks, body, or none of them.
    enum Kind { Json, Blocks, Body, Nothing };
    struct Row
    {
        const char* name;
        QByteArray type;  // empty: no Content-Type line
        QByteArray body;
        bool ok;
        Kind kind;
        const char* name_ = "Content-Type";  // the header's name as sent
    };
    // JSON is read only for the type application/json itself, in any case, bare or with a UTF-8
    // charset; other parameters or suffixes make it a plain body. File types go to blocks only
    // when bare. A JSON array decodes but leaves json empty, and multipart with no boundary fails.
    const Row rows[] = {
        {"json", "application/json", R"({"a":1})", true, Json},
        {"json with charset", "application/json; charset=utf-8", R"({"a":1})", true, Json},
        {"json as browsers send it", "application/json;charset=UTF-8", R"({"a":1})", true, Json},
        {"json under a lower-case name", "application/json", R"({"a":1})", true, Json, "content-type"},
        {"json under a capitalised name", "Application/JSON", R"({"a":1})", true, Json, "CONTENT-TYPE"},
        {"json in another charset is not read", "application/json; charset=gbk", R"({"a":1})", false, Nothing},
        {"json only as a parameter is no json", "text/plain; a=application/json", R"({"a":1})", true, Body},
        {"jsonp is no json", "application/jsonp", R"({"a":1})", true, Body},
        {"json array gives an empty object", "application/json", "[1,2]", true, Nothing},
        {"bad json", "application/json", "{bad", false, Nothing},
        // Qt's parser leaks when a repeated key replaces an array or object.
        {"repeated key", "application/json", R"({"a":[1],"a":{}})", false, Nothing},
        {"octet stream", "application/octet-stream", QByteArray("a\0b", 3), true, Blocks},
        {"jpeg", "image/jpeg", "jpegbytes", true, Blocks},
        {"jpeg with parameter is no file type", "image/jpeg; q=1", "jpegbytes", true, Body},
        {"type in any case", "Application/JSON", R"({"a":1})", true, Json},
        {"file type in any case", "IMAGE/JPEG", "jpegbytes", true, Blocks, "content-type"},
        {"text", "text/plain", "hello", true, Body},
        {"no type", "", "hello", true, Body},
        {"multipart without boundary", "multipart/form-data", "whatever", false, Nothing},
    };
    for (const Row& row : rows) {
        // Content-Length always matches the body, so every row reaches its decoder.
        QByteArray head = "POST /k HTTP/1.1\r\nUser-Agent: t\r\nContent-Length: " + QByteArray::number(row.body.size());
        if (!row.type.isEmpty())
            head += "\r\n" + QByteArray(row.name_) + ": " + row.type;
        // A fresh capture each row, so the warning count below belongs to this row alone.
        qntest::LogCapture logs;
        const Decoded d = decode(head, row.body);
        EXPECT_EQ(d.ok, row.ok) << row.name;
        EXPECT_EQ(!d.task.json.isEmpty(), row.kind == Json) << row.name;
        if (row.kind == Json) {
            EXPECT_EQ(d.task.json.value(QStringLiteral("a")).toInt(), 1) << row.name;
        }
        if (row.kind == Blocks) {
            ASSERT_EQ(d.task.blocks.size(), 1) << row.name;
            // A file type stores the raw bytes, NUL included, under the empty key.
            EXPECT_EQ(d.task.blocks.value(QString()), row.body) << row.name;
        } else {
            EXPECT_TRUE(d.task.blocks.isEmpty()) << row.name;
        }
        // Only the Body rows put the bytes into body; every other row leaves it empty.
        EXPECT_EQ(d.task.body, row.kind == Body ? row.body : QByteArray()) << row.name;
        EXPECT_TRUE(d.task.variants.isEmpty() && d.task.images.isEmpty()) << row.name;

        const int warnings = logs.count(QtWarningMsg, QStringLiteral("analysisIntegrality_json"));
        // A failing non-multipart row logs exactly one warning (charset gbk, bad JSON, repeated
        // key); multipart without a boundary fails with none under this tag, and succeeding rows
        // log none.
        EXPECT_EQ(warnings, row.ok ? 0 : row.kind == Nothing && !row.type.startsWith("multipart") ? 1 : 0)
            << row.name << logs.dump();
        if (warnings == 1) {
            const QString line = logs.find(QtWarningMsg, QStringLiteral("analysisIntegrality_json")).first();
            // The warning carries the JSON error text and the request's url.
            EXPECT_TRUE(line.contains(QStringLiteral("json error:")) && line.contains(QStringLiteral("/k")))
                << line.toStdString();
        }
    }
}

TEST(TcpReader, FileBodyReplacesEarlierBlocks)
{
    CTask_FormData task;
    // A block left from before, under a different key, must not survive the file decoder.
    task.blocks.insert(QStringLiteral("/old"), QByteArray("x"));
    ASSERT_TRUE(SCI_ExecObj_Recv::analysisIntegrality_file("new", task));
    ASSERT_EQ(task.blocks.size(), 1);
    EXPECT_EQ(task.blocks.value(QString()), QByteArray("new"));
}

// ---- multipart ----------------------------------------------------------------

TEST(TcpReader, OwnMultipartLayoutFillsVariants)
{
    // The parts test each rule: a filename names the variant over the name, a part with no name is
    // dropped, broken JSON is dropped, octet-stream with no description is dropped, a head with no
    // blank line is dropped, and a JSON array becomes an empty object.
    const QByteArray body =
        ownPart("form-data; name=\"meta\"", "application/json", R"({"id":7})")
        + ownPart("form-data; name=\"note\"", "text/plain", "hello")
        + ownPart("form-data; name=\"plain\"", "", QByteArray("up to\0nul", 9))
        + ownPart("form-data; name=\"file\"; filename=\"f.bin\"", "text/plain", "named by file")
        + ownPart("form-data", "text/plain", "no name")
        + ownPart("form-data; name=\"broken\"", "application/json", "{nope")
        + ownPart("form-data; name=\"loose\"", "application/octet-stream", "raw without info")
        + kOwnBoundary + "\r\nContent-Disposition: form-data; name=\"nohead\"\r\nno head end\r\n"
        + ownPart("form-data; name=\"arr\"", "application/json", "[1]")
        + ownClose();

    CTask_FormData task;
    task.variants.insert(QStringLiteral("kept"), 1);  // added to, never cleared
    // The bare boundary is passed as the separator, the engine's own layout.
    ASSERT_TRUE(SCI_ExecObj_Recv::analysisIntegrality_multipart(kOwnBoundary, body, task));

    const QStringList expectedKeys = {QStringLiteral("arr"),  QStringLiteral("f.bin"), QStringLiteral("kept"),
                                      QStringLiteral("meta"), QStringLiteral("note"),  QStringLiteral("plain")};
    // QMap keys come back sorted, so this list also shows nothing was added twice.
    EXPECT_EQ(task.variants.keys(), expectedKeys);
    // JSON parts are stored as QJsonObject variants, text parts as QString.
    EXPECT_EQ(task.variants.value(QStringLiteral("meta")).userType(), int(QMetaType::QJsonObject));
    EXPECT_EQ(task.variants.value(QStringLiteral("meta")).toJsonObject().value(QStringLiteral("id")).toInt(), 7);
    EXPECT_EQ(task.variants.value(QStringLiteral("note")), QVariant(QStringLiteral("hello")));
    // An untyped part is read as text that stops at the first NUL: "up to\0nul" gives "up to".
    EXPECT_EQ(task.variants.value(QStringLiteral("plain")), QVariant(QStringLiteral("up to")));
    EXPECT_EQ(task.variants.value(QStringLiteral("f.bin")), QVariant(QStringLiteral("named by file")));
    EXPECT_TRUE(task.variants.value(QStringLiteral("arr")).toJsonObject().isEmpty());
    EXPECT_TRUE(task.images.isEmpty());
    EXPECT_TRUE(task.blocks.isEmpty());
}

// Part heads under the content-type rule of the whole message: names in any
// case, JSON in any case with parameters, JSON in another charset skipped
// like JSON that does not parse.
TEST(TcpReader, PartHeadsAreReadInAnyCase)
{
    const QByteArray body =
        kOwnBoundary + "\r\ncontent-disposition: form-data; name=\"low\"\r\n"
                       "content-type: Application/JSON; charset=UTF-8\r\n\r\n{\"id\":1}\r\n"
        + kOwnBoundary + "\r\nCONTENT-DISPOSITION: form-data; name=\"gbk\"\r\n"
                         "CONTENT-TYPE: application/json; charset=gbk\r\n\r\n{\"id\":2}\r\n"
        + kOwnBoundary + "\r\nContent-Disposition: form-data; name=\"raw\"\r\n"
                         "Content-Type: Application/Octet-Stream\r\n\r\nbytes\r\n"
        + ownClose();
    CTask_FormData task;
    ASSERT_TRUE(SCI_ExecObj_Recv::analysisIntegrality_multipart(kOwnBoundary, body, task));
    // Only "low" is kept: the gbk JSON is skipped like broken JSON, and the octet-stream part has
    // no description to pair with.
    EXPECT_EQ(task.variants.keys(), QStringList{QStringLiteral("low")});
    EXPECT_EQ(task.variants.value(QStringLiteral("low")).toJsonObject().value(QStringLiteral("id")).toInt(), 1);
}

TEST(TcpReader, StandardMultipartLayoutKeepsLineEndsAndLosesDashes)
{
    const QByteArray boundary = "XyZ";
    // The standard layout puts "--" before the boundary and closes with "--XyZ--".
    const QByteArray body = "--XyZ\r\n"
                            "Content-Disposition: form-data; name=\"a\"\r\n"
                            "Content-Type: text/plain\r\n\r\n"
                            "alpha\r\n"
                            "--XyZ\r\n"
                            "Content-Disposition: form-data; name=\"j\"\r\n"
                            "Content-Type: application/json\r\n\r\n"
                            "{\"k\":2}\r\n"
                            "--XyZ--\r\n";
    // The head names the short boundary, so the reader works with the dashed lines and not the
    // engine's own separator.
    const Decoded d = decode(multipartHead(boundary, body.size()), body);
    ASSERT_TRUE(d.ok);
    // A text part keeps the CRLF that precedes the next delimiter, so "alpha" reads back as
    // "alpha\r\n"; the JSON part parses with it as well.
    EXPECT_EQ(d.task.variants.value(QStringLiteral("a")), QVariant(QStringLiteral("alpha\r\n")));
    EXPECT_EQ(d.task.variants.value(QStringLiteral("j")).toJsonObject().value(QStringLiteral("k")).toInt(), 2);
    // The closing "--XyZ--" line adds no variant of its own.
    EXPECT_EQ(d.task.variants.size(), 2);
}

TEST(TcpReader, ImagesAreRebuiltOnlyFromExactlyFittingParts)
{
    struct Row
    {
        const char* name;
        QByteArray info;
        int pixelBytes;
        std::optional<int> type;  // the rebuilt image's type, or none stored
    };
    // An image is stored only when channels times width times height equals the pixel part's size
    // exactly: 3*2*2=12 makes CV_8UC3, while 11 or 9 bytes store nothing. Negative sizes whose
    // product is 8, a 65536*65536 product that wraps to 0 against a 0-byte part, fractions, quoted
    // numbers and 600 channels are all refused.
    const Row rows[] = {
        {"one channel", infoJson("cam", "1", "4", "2"), 8, CV_8UC1},
        {"three channels", infoJson("cam", "3", "2", "2"), 12, CV_8UC3},
        {"four channels keep four", infoJson("cam", "4", "3", "2"), 24, CV_8UC4},
        {"two channels never read past the part", infoJson("cam", "2", "5", "3"), 30, CV_8UC2},
        {"one byte short", infoJson("cam", "3", "2", "2"), 11, std::nullopt},
        {"one byte over", infoJson("cam", "1", "4", "2"), 9, std::nullopt},
        {"zero channels", infoJson("cam", "0", "4", "2"), 8, std::nullopt},
        {"negative sizes whose product fits", infoJson("cam", "1", "-2", "-4"), 8, std::nullopt},
        {"product that wraps to 0 in 32 bits", infoJson("cam", "1", "65536", "65536"), 0, std::nullopt},
        {"fraction", infoJson("cam", "1.5", "4", "2"), 12, std::nullopt},
        {"channels as text", infoJson("cam", "\"1\"", "4", "2"), 8, std::nullopt},
        {"more channels than an image can hold", infoJson("cam", "600", "1", "1"), 600, std::nullopt},
        {"datakey without pixel part", infoJson("other", "1", "4", "2"), 8, std::nullopt},
    };
    for (const Row& row : rows) {
        const QByteArray pixels = pattern(row.pixelBytes);
        const QByteArray body = imageParts(QStringLiteral("cam"), row.info, pixels) + ownClose();
        // The head names the engine's own boundary, so the reader splits by the bare separator
        // line.
        const Decoded d = decode(multipartHead(kOwnBoundary, body.size()), body);
        ASSERT_TRUE(d.ok) << row.name;
        // The description goes nowhere but into images, the pixels nowhere
        // but into the image.
        EXPECT_TRUE(d.task.variants.isEmpty()) << row.name;
        // The image is keyed by the description's part name, "cam-info", not by the pixel part's
        // name.
        EXPECT_FALSE(d.task.images.contains(QStringLiteral("cam"))) << row.name;
        if (!row.type) {
            EXPECT_TRUE(d.task.images.isEmpty()) << row.name;
            continue;
        }
        ASSERT_TRUE(d.task.images.contains(QStringLiteral("cam-info"))) << row.name;
        const cv::Mat image = d.task.images.value(QStringLiteral("cam-info"));
        EXPECT_EQ(image.type(), *row.type) << row.name;
        // The rebuilt image holds exactly the part's bytes, e.g. 4*2*1 = 8 for one channel, in the
        // same order.
        EXPECT_EQ(qint64(image.total() * image.elemSize()), pixels.size()) << row.name;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.data), pixels.size()), pixels) << row.name;
    }
}

TEST(TcpReader, DescriptionsThatAreNoImagesStayVariants)
{
    // A description like the others but without "data_type".
    const QByteArray noDataType = R"({"channels":1,"datakey":"cam","size_height":1,"size_width":1})";
    // "desc" points at "px" through its datakey but lacks "-info" in its name; "px" and "cam" are
    // pixel parts that no description claims.
    const QByteArray body =
        ownPart("form-data; name=\"cam-info\"", "application/json", noDataType)
        + ownPart("form-data; name=\"desc\"", "application/json", infoJson("px", "1", "1", "1"))
        + ownPart("form-data; name=\"px\"", "application/octet-stream", "p")
        + ownPart("form-data; name=\"cam\"", "application/octet-stream", "q")
        + ownClose();
    const Decoded d = decode(multipartHead(kOwnBoundary, body.size()), body);
    ASSERT_TRUE(d.ok);
    // Without "data_type", or without "-info" in its name, a description is
    // an ordinary JSON part.
    EXPECT_EQ(d.task.variants.keys(), (QStringList{QStringLiteral("cam-info"), QStringLiteral("desc")}));
    // With no description accepted, both pixel parts are dropped and no image is built.
    EXPECT_TRUE(d.task.images.isEmpty());
}
