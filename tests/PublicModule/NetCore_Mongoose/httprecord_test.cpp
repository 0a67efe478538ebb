// The request path without sockets: bytes through the engine's parser into
// the request record, and the cache-file description.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtNetwork/QHostAddress>

#include "httpreactor_mg.h"
#include "mgtestutil.h"

namespace {

// Runs HTTP requests through HttpRequestParser_MG without a socket and checks what HttpReactor_MG
// builds from the parsed message: the request record, the cache-file description and the record
// read back from it. It also tests pure helpers for repeated JSON keys, bearer tokens and
// Host/Origin checks. The shared loop is parse(): put() consumes part of a buffer and reports a
// step. On HeadDone the caller must choose where the body goes (readBodyToMemory or streamBody)
// before feeding more. Most tests are case tables that stream each case's name into every
// expectation, so a failure names its row.
struct Parsed
{
    // Every return path of parse overwrites this, so the default is never what a test sees.
    HttpRequestParser_MG::Step step = HttpRequestParser_MG::Failed;
    HttpMessage_MG message;
    QByteArray rest;  // bytes after the request
};

// Feeds `bytes` in pieces of `piece` bytes, like reads off a socket.
Parsed parse(const QByteArray& bytes, int piece = 1 << 30)
{
    HttpRequestParser_MG parser;
    QByteArray buffer;
    int offset = 0;
    Parsed out;
    // Each pass first offers what is already buffered (empty on the first pass) and appends the
    // next piece only when the parser reports it is still waiting.
    for (;;) {
        std::size_t used = 0;
        // used counts the bytes the parser consumed. Removing only those keeps a partial token,
        // such as half a chunk-size line, for the next call.
        const auto step = parser.put(buffer.constData(), std::size_t(buffer.size()), &used);
        buffer.remove(0, int(used));
        if (step == HttpRequestParser_MG::HeadDone) {
            // Choosing the body's destination is what lets put() continue past the head. The limit
            // is one below kMaxRecvSize, so an announced length equal to kMaxRecvSize is refused,
            // as ParserBodiesAndLimits expects.
            parser.readBodyToMemory(quint64(HttpReactor_MG::kMaxRecvSize) - 1);
            continue;
        }
        if (step == HttpRequestParser_MG::Done || step == HttpRequestParser_MG::Failed) {
            out.step = step;
            out.message = parser.message();
            // Leftover buffer plus bytes never fed is whatever follows the request, such as a
            // pipelined second request. mid() past the end yields empty, so offset overshooting
            // the size is harmless.
            out.rest = buffer + bytes.mid(offset);
            return out;
        }
        // Every byte was offered and the parser still waits, so the result is reported as NeedMore
        // rather than Failed.
        if (offset >= bytes.size()) {
            out.step = HttpRequestParser_MG::NeedMore;  // incomplete: told apart from a refusal
            return out;
        }
        // With the default piece of 1 << 30, the whole request arrives in one append.
        buffer += bytes.mid(offset, piece);
        offset += piece;
    }
}

// The parse step is not checked, so fillRecord runs on whatever message the parser held even after
// a failure.
CTask_FormData_Mongoose record(const QByteArray& request)
{
    const Parsed p = parse(request);
    CTask_FormData_Mongoose r;
    HttpReactor_MG::fillRecord(r, p.message);
    return r;
}

// Builds the expected map shape for map_query and map_headers: QString keys with QVariant values
// holding QString.
QMap<QString, QVariant> strings(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QMap<QString, QVariant> map;
    for (const auto& p : pairs)
        map.insert(QString::fromUtf8(p.first), QString::fromUtf8(p.second));
    return map;
}

}  // namespace

TEST(HttpRecord, QueryStringIntoMapQuery)
{
    struct Case
    {
        const char* name;
        const char* target;
        const char* uri;
        QMap<QString, QVariant> query;
    };
    // Rows pin the split rules: the query is cut on '&' and each piece on its first '='. Empty
    // pieces and empty keys are dropped, and "=x" yields key x. Values are not percent-decoded, a
    // repeated key keeps its last value, and uri never includes the query.
    const Case cases[] = {
        {"pair and bare key", "/demo?a=1&b", "/demo", strings({{"a", "1"}, {"b", ""}})},
        {"value holding =", "/demo?a=b=c", "/demo", strings({{"a", "b=c"}})},
        {"leading =", "/demo?=x", "/demo", strings({{"x", ""}})},
        {"empty pieces", "/demo?&&a=1&&", "/demo", strings({{"a", "1"}})},
        {"only =", "/demo?=", "/demo", {}},
        {"no query", "/demo", "/demo", {}},
        {"empty query", "/demo?", "/demo", {}},
        {"later key wins", "/q?k=1&k=2", "/q", strings({{"k", "2"}})},
        {"not decoded", "/a%20b?x=%41", "/a%20b", strings({{"x", "%41"}})},
        {"utf-8 path", "/\xe4\xb8\xad?\xe9\x94\xae=\xe5\x80\xbc", "/\xe4\xb8\xad",
         strings({{"\xe9\x94\xae", "\xe5\x80\xbc"}})},
    };
    for (const Case& c : cases) {
        // Each target is wrapped in a minimal GET request with a Host header, so only the target
        // differs between rows.
        const auto r = record(QByteArray("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(r.tfmdata.uri, QString::fromUtf8(c.uri)) << c.name;
        EXPECT_EQ(r.tfmdata.method, QStringLiteral("GET")) << c.name;
        EXPECT_EQ(r.tfmdata.map_query, c.query) << c.name;
    }
}

TEST(HttpRecord, HeadersAndTheNamedOnes)
{
    struct Case
    {
        const char* name;
        const char* headers;
        QMap<QString, QVariant> expected;
        const char* userAgent;  // null: a generated id
        const char* contentType;
        const char* userId;
    };
    // User-Agent and User-ID are looked up by exact spelling, while the content type is found in
    // any case. A header with an empty value ends the header map, yet a content type after it is
    // still found. A repeated name keeps its later value.
    const Case cases[] = {
        {"named headers", "User-Agent: ua1\r\nContent-Type: text/x\r\nUser-ID: u7\r\n",
         strings({{"User-Agent", "ua1"}, {"Content-Type", "text/x"}, {"User-ID", "u7"}}), "ua1",
         "text/x", "u7"},
        {"lower-case name is not found", "user-agent: ua1\r\n", strings({{"user-agent", "ua1"}}),
         nullptr, "", ""},
        // The body's type is judged on it: found in any case, as admission finds it.
        {"content type in lower case", "content-type: application/json\r\n",
         strings({{"content-type", "application/json"}}), nullptr, "application/json", ""},
        {"content type after an empty value", "A: 1\r\nB:\r\nCONTENT-TYPE: text/x\r\n", strings({{"A", "1"}}),
         nullptr, "text/x", ""},
        {"empty value ends the headers", "A: 1\r\nB:\r\nUser-Agent: late\r\n", strings({{"A", "1"}}),
         nullptr, "", ""},
        {"later header replaces", "X: 1\r\nX: 2\r\n", strings({{"X", "2"}}), nullptr, "", ""},
    };
    for (const Case& c : cases) {
        const auto r = record(QByteArray("GET /h HTTP/1.1\r\n") + c.headers + "\r\n");
        EXPECT_EQ(r.tfmdata.map_headers, c.expected) << c.name;
        if (c.userAgent) {
            EXPECT_EQ(r.tfmdata.user_agent, QString::fromUtf8(c.userAgent)) << c.name;
        } else {
            // With no exactly spelled User-Agent, a generated id is stored instead: it starts with
            // "SC_#" and is exactly 32 characters long.
            EXPECT_TRUE(r.tfmdata.user_agent.startsWith(QStringLiteral("SC_#"))) << c.name;
            EXPECT_EQ(r.tfmdata.user_agent.size(), 32) << c.name;
        }
        EXPECT_EQ(r.tfmdata.content_type, QString::fromUtf8(c.contentType)) << c.name;
        EXPECT_EQ(r.tfmdata.user_id, QString::fromUtf8(c.userId)) << c.name;
        // None of these requests carries a device id, so the field stays empty in every row.
        EXPECT_TRUE(r.tfmdata.device_id.isEmpty()) << c.name;
    }
}

TEST(HttpRecord, BodyIntoJsonOrBytes)
{
    struct Case
    {
        const char* name;
        const char* header;  // the Content-Type line
        QByteArray body;
        QJsonObject json;
        QByteArray rawBody;
        bool warns;
    };
    // Only application/json is parsed, with or without a utf-8 charset and in any case and
    // spacing. Another charset or a look-alike type keeps the raw bytes in body, NUL included. A
    // JSON array yields an empty object without a warning. Truncated, empty or repeated-key JSON
    // gives an empty object and a "json error:" warning.
    const Case cases[] = {
        {"json object", "Content-Type: application/json", "{\"k\":1}", QJsonObject{{"k", 1}}, "", false},
        {"json with charset", "Content-Type: application/json; charset=utf-8", "{\"k\":1}",
         QJsonObject{{"k", 1}}, "", false},
        {"as browsers send it", "content-type: application/json;charset=UTF-8", "{\"k\":1}",
         QJsonObject{{"k", 1}}, "", false},
        {"as urllib spells the name", "Content-type: application/json", "{\"k\":1}", QJsonObject{{"k", 1}},
         "", false},
        {"upper-case type", "Content-Type: Application/JSON", "{}", {}, "", false},
        {"other charset stays bytes", "Content-Type: application/json; charset=latin1", "{}", {}, "{}",
         false},
        {"json array gives an empty object", "Content-Type: application/json", "[1,2]", {}, "", false},
        {"truncated json", "Content-Type: application/json", "{\"k\":", {}, "", true},
        {"empty json body", "Content-Type: application/json", "", {}, "", true},
        {"other type", "Content-Type: text/plain", QByteArray("a%d\0b", 5), {}, QByteArray("a%d\0b", 5), false},
        {"json-like type", "Content-Type: application/jsonp", "{}", {}, "{}", false},
        {"repeated key", "Content-Type: application/json", "{\"a\":{\"b\":1},\"a\":2}", {}, "", true},
    };
    for (const Case& c : cases) {
        // Built fresh for each case, so warned() is checked against that case's request alone.
        mgtest::MessageLog log;
        // Content-Length comes from the body's own size, so the five-byte body with a NUL inside
        // is framed exactly.
        const auto r = record("POST /b HTTP/1.1\r\n" + QByteArray(c.header) +
                              "\r\nContent-Length: " + QByteArray::number(c.body.size()) +
                              "\r\n\r\n" + c.body);
        EXPECT_EQ(r.tfmdata.json, c.json) << c.name;
        EXPECT_EQ(r.tfmdata.body, c.rawBody) << c.name;
        EXPECT_EQ(log.warned(QStringLiteral("json error:")), c.warns) << c.name;
    }
}

TEST(HttpRecord, ParserBodiesAndLimits)
{
    struct Case
    {
        const char* name;
        QByteArray request;
        HttpRequestParser_MG::Step step;
        QByteArray body;
        QByteArray rest;
    };
    // The header value alone is kMaxHeadSize bytes, so the start line and line ends push the head
    // past the limit.
    const QByteArray bigHead = "GET / HTTP/1.1\r\nX: " +
                               QByteArray(int(HttpRequestParser_MG::kMaxHeadSize), 'a') + "\r\n\r\n";
    // Rows show framing: a POST with no length has an empty body and leaves the next request as
    // rest. Content-Length 3 takes "abc" and leaves "XYZ". The chunked body joins chunks of 3 and
    // 2 bytes into "abcde". Malformed start lines, versions and chunk sizes fail.
    const Case cases[] = {
        {"post without length has no body", "POST /p HTTP/1.1\r\nHost: h\r\n\r\nGET /n HTTP/1.1\r\n\r\n",
         HttpRequestParser_MG::Done, "", "GET /n HTTP/1.1\r\n\r\n"},
        {"content length", "PUT /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcXYZ",
         HttpRequestParser_MG::Done, "abc", "XYZ"},
        {"chunked", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         HttpRequestParser_MG::Done, "abcde", ""},
        {"http/1.0", "GET /p HTTP/1.0\r\n\r\n", HttpRequestParser_MG::Done, "", ""},
        {"bad start line", "GARBAGE\r\n\r\n", HttpRequestParser_MG::Failed, "", ""},
        {"bad version", "GET / HTTP/9.9\r\n\r\n", HttpRequestParser_MG::Failed, "", ""},
        {"bad chunk size", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         HttpRequestParser_MG::Failed, "", ""},
        {"head too large", bigHead, HttpRequestParser_MG::Failed, "", ""},
        {"announced length one beyond the limit",
         "POST /p HTTP/1.1\r\nContent-Length: " + QByteArray::number(HttpReactor_MG::kMaxRecvSize) +
             "\r\n\r\nabc",
         HttpRequestParser_MG::Failed, "", ""},
        // Found by the fuzzer: nothing may be reserved for an announced length.
        {"announced length of exabytes behind leading zeros",
         "POST /p HTTP/1.1\r\nContent-Length: " + QByteArray(40, '0') +
             "3586866903221301703\r\n\r\nabc",
         HttpRequestParser_MG::Failed, "", ""},
    };
    for (const Case& c : cases) {
        // Each request is fed one byte, seven bytes and all at once, so the result must not depend
        // on where reads split. One-byte pieces split every token.
        for (int piece : {1, 7, 1 << 30}) {
            const Parsed p = parse(c.request, piece);
            EXPECT_EQ(p.step, c.step) << c.name << " piece " << piece;
            // Body and leftover bytes are only defined for a completed request.
            if (c.step != HttpRequestParser_MG::Done)
                continue;
            EXPECT_EQ(p.message.body, c.body) << c.name << " piece " << piece;
            EXPECT_EQ(p.rest, c.rest) << c.name << " piece " << piece;
        }
    }
}

TEST(HttpRecord, BodyBeyondTheLimitFails)
{
    HttpRequestParser_MG parser;
    const QByteArray request =
        "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
    std::size_t used = 0;
    // The whole request is offered, but put() stops at HeadDone. used then counts only the head,
    // so the body is offered again below.
    ASSERT_EQ(parser.put(request.constData(), std::size_t(request.size()), &used),
              HttpRequestParser_MG::HeadDone);
    // The chunk size "10" is hexadecimal 16, one byte beyond this limit of 15, so the body put()
    // fails.
    parser.readBodyToMemory(15);
    const QByteArray rest = request.mid(int(used));
    EXPECT_EQ(parser.put(rest.constData(), std::size_t(rest.size()), &used),
              HttpRequestParser_MG::Failed);
}

TEST(HttpRecord, MemoryBodyTakesItsAnnouncedRoomAtMostAndAsksItsGate)
{
    struct Case
    {
        const char* name;
        QByteArray head;
        QByteArray body;     // as sent after the head
        QByteArray decoded;  // as the message holds it
        std::size_t room;    // the gate refuses capacities beyond
        bool refused;
        std::size_t mostHeld;  // the body's memory never goes beyond
    };
    // 1 << 20 is 1048576, the Content-Length the first two rows announce.
    const QByteArray megabyte(1 << 20, 'm');
    QByteArray chunked;
    // Sixteen chunks of hexadecimal 10000 (65536 bytes) decode to 16 × 65536 = 1 << 20 bytes.
    for (int i = 0; i < 16; ++i)
        chunked += "10000\r\n" + QByteArray(1 << 16, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    // room is the largest capacity the gate allows, and mostHeld bounds the body memory seen. An
    // announced body is reserved once at its length and never doubled. A chunked body may grow to
    // twice its size. With room 300000 the chunked body is refused before holding more than that.
    const Case cases[] = {
        {"announced: exactly its length, never doubled",
         "POST /p HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", megabyte, megabyte, std::size_t(-1), false,
         1 << 20},
        {"announced within the gate's room", "POST /p HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", megabyte,
         megabyte, 1 << 20, false, 1 << 20},
        {"chunked: grows with what comes", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", chunked,
         QByteArray(1 << 20, 'c'), std::size_t(-1), false, 2 << 20},
        {"chunked beyond the gate's room", "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", chunked,
         QByteArray(), 300000, true, 300000},
    };
    for (const Case& c : cases) {
        for (int piece : {4096, 1 << 30}) {
            HttpRequestParser_MG parser;
            std::size_t used = 0;
            ASSERT_EQ(parser.put(c.head.constData(), std::size_t(c.head.size()), &used),
                      HttpRequestParser_MG::HeadDone)
                << c.name;
            std::size_t asked = 0;
            // The gate gets the current and proposed capacities and must see strict growth;
            // returning false refuses the body. asked keeps the largest proposal, so the test can
            // show the gate was consulted.
            parser.readBodyToMemory(quint64(HttpReactor_MG::kMaxRecvSize) - 1,
                                    [&](std::size_t had, std::size_t next) {
                                        EXPECT_GT(next, had) << c.name;
                                        asked = std::max(asked, next);
                                        return next <= c.room;
                                    });
            QByteArray rest = c.body;
            std::size_t mostHeld = 0;
            HttpRequestParser_MG::Step step = HttpRequestParser_MG::NeedMore;
            int offset = 0;
            QByteArray buffer;
            // The loop stops once every byte has been offered. A parser still waiting then leaves
            // step at NeedMore and fails the Done check.
            while (step == HttpRequestParser_MG::NeedMore && offset <= rest.size()) {
                buffer += rest.mid(offset, piece);
                offset += piece;
                step = parser.put(buffer.constData(), std::size_t(buffer.size()), &used);
                buffer.remove(0, int(used));
                // Sampled after every put(), so a transient peak counts, not just the final size.
                mostHeld = std::max(mostHeld, parser.bodyBytesHeld());
            }
            EXPECT_EQ(parser.bodyRefused(), c.refused) << c.name << " piece " << piece;
            EXPECT_LE(mostHeld, c.mostHeld) << c.name << " piece " << piece;
            EXPECT_GT(asked, std::size_t(0)) << c.name;
            if (c.refused) {
                EXPECT_EQ(step, HttpRequestParser_MG::Failed) << c.name << " piece " << piece;
                continue;
            }
            ASSERT_EQ(step, HttpRequestParser_MG::Done) << c.name << " piece " << piece;
            EXPECT_EQ(parser.message().body, c.decoded) << c.name << " piece " << piece;
            // bodyBytesHeld measures allocation: after Done it equals the body's capacity, not its
            // size.
            EXPECT_EQ(parser.bodyBytesHeld(), std::size_t(parser.message().body.capacity())) << c.name;
            // reset() must release the body memory and clear the refusal, so one parser can serve
            // the next request.
            parser.reset();
            EXPECT_EQ(parser.bodyBytesHeld(), std::size_t(0)) << c.name;
            EXPECT_FALSE(parser.bodyRefused()) << c.name;
        }
    }
}

TEST(HttpRecord, StreamedBodyArrivesWholeAndInOrder)
{
    QByteArray body;
    for (int i = 0; i < 300000; ++i)
        body += char('a' + i % 26);
    const QByteArray request = "POST /u HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                               "\r\n\r\n" + body + "NEXT";
    for (int piece : {1000, 65536, 1 << 30}) {
        HttpRequestParser_MG parser;
        QByteArray got;
        QByteArray buffer;
        int offset = 0;
        HttpRequestParser_MG::Step step = HttpRequestParser_MG::NeedMore;
        while (step != HttpRequestParser_MG::Done && step != HttpRequestParser_MG::Failed) {
            std::size_t used = 0;
            step = parser.put(buffer.constData(), std::size_t(buffer.size()), &used);
            buffer.remove(0, int(used));
            if (step == HttpRequestParser_MG::HeadDone) {
                // The sink receives each decoded piece in order and returns true to keep
                // receiving. Forcing the step back to NeedMore makes the loop call put() again on
                // the leftover buffer before fetching more bytes.
                parser.streamBody([&got](const char* d, std::size_t n) {
                    got.append(d, int(n));
                    return true;
                });
                step = HttpRequestParser_MG::NeedMore;
                continue;
            }
            if (step == HttpRequestParser_MG::NeedMore) {
                // Running out of request bytes while the parser still waits aborts the test
                // instead of looping forever.
                ASSERT_LT(offset, request.size()) << piece;
                buffer += request.mid(offset, piece);
                offset += piece;
            }
        }
        ASSERT_EQ(step, HttpRequestParser_MG::Done) << piece;
        EXPECT_EQ(got, body) << piece;
        EXPECT_EQ(buffer + request.mid(offset), QByteArray("NEXT")) << piece;
        // A streamed body goes only to the sink and is not also kept in the message.
        EXPECT_TRUE(parser.message().body.isEmpty()) << piece;
    }
}

TEST(HttpRecord, AtMostThirtyHeadersAreKept)
{
    QByteArray headers;
    for (int i = 0; i < 40; ++i)
        headers += "H" + QByteArray::number(i) + ": v\r\n";
    // Forty headers named H0 to H39 are sent. Only the first kMaxHeaders are kept, and the last
    // kept is H29, so thirty survive and H30 onward are dropped.
    const Parsed p = parse("GET / HTTP/1.1\r\n" + headers + "\r\n");
    ASSERT_EQ(p.step, HttpRequestParser_MG::Done);
    EXPECT_EQ(p.message.headers.size(), HttpMessage_MG::kMaxHeaders);
    EXPECT_EQ(p.message.headers.last().first, QByteArray("H29"));
}

TEST(HttpRecord, CacheDescriptionCarriesTheRequest)
{
    const Parsed p = parse(
        "PUT /upload?name=a.bin&x HTTP/1.1\r\nUser-Agent: up\r\nContent-Type: application/json\r\n"
        "User-ID: u1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(p.step, HttpRequestParser_MG::Done);
    // Any path works here; the description only carries it through to filepath.
    const QString file = QStringLiteral("/somewhere/mongoose_cachefile_0a1b2c3d");
    const QByteArray description = HttpReactor_MG::cacheDescription(p.message, file);

    const QJsonObject object = QJsonDocument::fromJson(description).object();
    // QJsonObject::keys() returns keys sorted, so this checks for exactly these six keys and no
    // others.
    EXPECT_EQ(object.keys(), QStringList({"cache_file", "content_type", "headers", "method", "query", "url"}));
    for (const QString& key : {QStringLiteral("cache_file"), QStringLiteral("method"), QStringLiteral("url")})
        EXPECT_TRUE(object.value(key).isString()) << key.toStdString();

    CTask_FormData_Mongoose r;
    // Reading the description back restores the record: uri without its query, the split query,
    // the named headers and the cache path. json and body stay empty.
    ASSERT_TRUE(HttpReactor_MG::fillRecordFromDescription(r, description));
    EXPECT_EQ(r.tfmdata.uri, QStringLiteral("/upload"));
    EXPECT_EQ(r.tfmdata.method, QStringLiteral("PUT"));
    EXPECT_EQ(r.tfmdata.map_query, strings({{"name", "a.bin"}, {"x", ""}}));
    EXPECT_EQ(r.tfmdata.user_agent, QStringLiteral("up"));
    EXPECT_EQ(r.tfmdata.content_type, QStringLiteral("application/json"));
    EXPECT_EQ(r.tfmdata.user_id, QStringLiteral("u1"));
    EXPECT_EQ(r.tfmdata.filepath, file);
    EXPECT_TRUE(r.tfmdata.json.isEmpty());
    EXPECT_TRUE(r.tfmdata.body.isEmpty());

    // The Content-Type as admission found it, whatever the headers show.
    for (const QByteArray& line : {QByteArray("content-type: application/json;charset=UTF-8\r\n"),
                                   QByteArray("A: 1\r\nB:\r\nContent-type: text/x\r\n")}) {
        // Both lines hide the content type from exact lookup, one by lower case and one after an
        // empty value. The described record must still carry contentTypeOf's answer, and it must
        // not be empty.
        const Parsed q = parse("POST /upload HTTP/1.1\r\n" + line + "Content-Length: 0\r\n\r\n");
        CTask_FormData_Mongoose described;
        ASSERT_TRUE(HttpReactor_MG::fillRecordFromDescription(described,
                                                              HttpReactor_MG::cacheDescription(q.message, file)));
        EXPECT_EQ(described.tfmdata.content_type, QString::fromUtf8(HttpReactor_MG::contentTypeOf(q.message)))
            << line.constData();
        EXPECT_FALSE(described.tfmdata.content_type.isEmpty()) << line.constData();
    }

    // Empty text, a non-object and truncated JSON are each rejected with false.
    for (const QByteArray& bad : {QByteArray(""), QByteArray("[1]"), QByteArray("{\"url\":")}) {
        CTask_FormData_Mongoose none;
        EXPECT_FALSE(HttpReactor_MG::fillRecordFromDescription(none, bad)) << bad.constData();
    }
}

TEST(HttpRecord, RepeatedJsonKeysAreFound)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool repeated;
    };
    // Keys are compared within each object after unescaping, so an escaped spelling repeats its
    // plain one. Equal keys in sibling or nested objects, and equal string values, do not count.
    // Malformed text, such as an unterminated string, non-JSON or empty input, reports false.
    const Case cases[] = {
        {"plain object", R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", false},
        {"same key in sibling objects", R"([{"k":1},{"k":2}])", false},
        {"repeated at the top", R"({"a":1,"b":2,"a":3})", true},
        {"repeated inside", R"({"x":{"a":[1],"a":{}}})", true},
        {"escaped spelling of the same key", R"({"a":1,"\u0061":2})", true},
        {"escaped quote inside a key", R"({"a\"b":1,"a\"c":2})", false},
        {"values are no keys", R"({"a":"a","b":"a","c":["a","a"]})", false},
        {"key after an array value", R"({"a":[1,2],"a":0})", true},
        {"unterminated string", R"({"a":1,"a)", false},
        {"not json", "a,a,a", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpReactor_MG::jsonHasDuplicateKeys(c.text), c.repeated) << c.name;
}

TEST(HttpRecord, BearerTokenTable)
{
    struct Case
    {
        const char* row;
        QByteArray header;
        QByteArray token;
        bool matches;
    };
    // The scheme matches in any case and is followed by one or more blanks. The rest must equal
    // the token exactly: a prefix, a longer string, trailing words or an embedded NUL fail, and an
    // empty configured token never matches.
    const Case cases[] = {
        {"exact", "Bearer s3cret", "s3cret", true},
        {"scheme in any case", "BEARER s3cret", "s3cret", true},
        {"several blanks", "Bearer   s3cret", "s3cret", true},
        {"no header", QByteArray(), "s3cret", false},
        {"scheme only", "Bearer ", "s3cret", false},
        {"scheme without blank", "Bearers3cret", "s3cret", false},
        {"other scheme", "Basic s3cret", "s3cret", false},
        {"one byte off", "Bearer s3creT", "s3cret", false},
        {"prefix", "Bearer s3cre", "s3cret", false},
        {"longer", "Bearer s3crets", "s3cret", false},
        {"token then more", "Bearer s3cret extra", "s3cret", false},
        {"NUL inside", QByteArray("Bearer s3\0cret", 14), "s3cret", false},
        {"no token configured", "Bearer ", QByteArray(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpReactor_MG::bearerMatches(c.header, c.token), c.matches) << c.row;
}

TEST(HttpRecord, UsableBearerTokenTable)
{
    struct Case
    {
        const char* row;
        QByteArray token;
        bool usable;
    };
    // Tokens need at least 16 characters: 15 fail, 16 pass. Letters, digits and - . _ ~ + / are
    // allowed, and '=' only as trailing padding, so padding alone fails. Commas, semicolons,
    // blanks, quotes, non-ASCII bytes and NUL are rejected.
    const Case cases[] = {
        {"letters and digits", "Zq7x91Kp3mW8vT2a", true},
        {"every allowed mark", "a-b.c_d~e+f/g0123", true},
        {"base64 padding at the end", "QmVhcmVyVG9rZW4xMjM0==", true},
        {"empty", "", false},
        {"too short", "short", false},
        {"15 characters", "Zq7x91Kp3mW8vT2", false},
        {"list as QSettings reads it", "abcdefghijk,lmnopqrst", false},
        {"comment mark", "abcdefghijk;lmnopqrst", false},
        {"blank inside", "abcdefghijk lmnopqrst", false},
        {"quoted", "\"abcdefghijklmnopqrst\"", false},
        {"padding inside", "abcdefgh=ijklmnopqrst", false},
        {"padding only", "================", false},
        {"non-ASCII", "abcdefghijklmnop\xc3\xa4", false},
        {"NUL inside", QByteArray("abcdefgh\0ijklmnop", 17), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpReactor_MG::isUsableBearerToken(c.token), c.usable) << c.row;
}

TEST(HttpRecord, AddressedToStationTable)
{
    const QHostAddress local(QStringLiteral("192.168.7.20"));
    const QList<QHostAddress> others{QHostAddress(QStringLiteral("10.1.2.3"))};
    const QStringList names{QStringLiteral("press7"), QStringLiteral("ipc-400")};
    struct Case
    {
        const char* row;
        QByteArray host;    // null: no Host header
        QByteArray origin;  // null: no Origin header
        bool station;
    };
    // Host passes if it names an address of the station, any 127.x or ::1 loopback, localhost, or
    // a configured name in any case with an optional trailing dot; the port is ignored. A missing
    // Host passes, but an empty one fails. A present Origin must be http with Host's own host and
    // port, and it needs a Host to compare against.
    const Case cases[] = {
        {"the address it came in on", "192.168.7.20:10100", QByteArray(), true},
        {"another address of the station", "10.1.2.3:10100", QByteArray(), true},
        {"loopback", "127.0.0.1:10100", QByteArray(), true},
        {"loopback range", "127.0.0.5", QByteArray(), true},
        {"IPv6 loopback", "[::1]:10100", QByteArray(), true},
        {"localhost", "localhost:10100", QByteArray(), true},
        {"host name in any case", "IPC-400:10100", QByteArray(), true},
        {"device name with a trailing dot", "press7.", QByteArray(), true},
        {"no Host at all", QByteArray(), QByteArray(), true},
        {"same origin", "192.168.7.20:10100", "http://192.168.7.20:10100", true},
        {"same origin in other case", "Press7:10100", "HTTP://press7:10100", true},
        {"rebound name", "evil.example:10100", QByteArray(), false},
        {"rebound name, same origin", "evil.example:10100", "http://evil.example:10100", false},
        {"a name ending like the station's", "x.press7", QByteArray(), false},
        {"another machine's address", "192.168.7.21:10100", QByteArray(), false},
        {"empty Host", "", QByteArray(), false},
        {"foreign origin", "192.168.7.20:10100", "http://intranet.example", false},
        {"opaque origin", "192.168.7.20:10100", "null", false},
        {"https origin", "192.168.7.20:10100", "https://192.168.7.20:10100", false},
        {"origin without Host", QByteArray(), "http://192.168.7.20:10100", false},
        {"origin of another port", "192.168.7.20:10100", "http://192.168.7.20:8080", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpReactor_MG::addressedToStation(c.host, c.origin, local, others, names), c.station)
            << c.row;
}
