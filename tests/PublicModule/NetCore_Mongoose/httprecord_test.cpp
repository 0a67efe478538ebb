// The request path without sockets: bytes through the engine's parser into
// the request record, and the cache-file description.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

#include "httpreactor_mg.h"
#include "mgtestutil.h"

namespace {

struct Parsed
{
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
    for (;;) {
        std::size_t used = 0;
        const auto step = parser.put(buffer.constData(), std::size_t(buffer.size()), &used);
        buffer.remove(0, int(used));
        if (step == HttpRequestParser_MG::HeadDone) {
            parser.readBodyToMemory(quint64(HttpReactor_MG::kMaxRecvSize) - 1);
            continue;
        }
        if (step == HttpRequestParser_MG::Done || step == HttpRequestParser_MG::Failed) {
            out.step = step;
            out.message = parser.message();
            out.rest = buffer + bytes.mid(offset);
            return out;
        }
        if (offset >= bytes.size()) {
            out.step = HttpRequestParser_MG::NeedMore;  // incomplete: told apart from a refusal
            return out;
        }
        buffer += bytes.mid(offset, piece);
        offset += piece;
    }
}

CTask_FormData_Mongoose record(const QByteArray& request)
{
    const Parsed p = parse(request);
    CTask_FormData_Mongoose r;
    HttpReactor_MG::fillRecord(r, p.message);
    return r;
}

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
    const Case cases[] = {
        {"named headers", "User-Agent: ua1\r\nContent-Type: text/x\r\nUser-ID: u7\r\n",
         strings({{"User-Agent", "ua1"}, {"Content-Type", "text/x"}, {"User-ID", "u7"}}), "ua1",
         "text/x", "u7"},
        {"lower-case name is not found", "user-agent: ua1\r\n", strings({{"user-agent", "ua1"}}),
         nullptr, "", ""},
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
            EXPECT_TRUE(r.tfmdata.user_agent.startsWith(QStringLiteral("SC_#"))) << c.name;
            EXPECT_EQ(r.tfmdata.user_agent.size(), 32) << c.name;
        }
        EXPECT_EQ(r.tfmdata.content_type, QString::fromUtf8(c.contentType)) << c.name;
        EXPECT_EQ(r.tfmdata.user_id, QString::fromUtf8(c.userId)) << c.name;
        EXPECT_TRUE(r.tfmdata.device_id.isEmpty()) << c.name;
    }
}

TEST(HttpRecord, BodyIntoJsonOrBytes)
{
    struct Case
    {
        const char* name;
        const char* contentType;
        QByteArray body;
        QJsonObject json;
        QByteArray rawBody;
        bool warns;
    };
    const Case cases[] = {
        {"json object", "application/json", "{\"k\":1}", QJsonObject{{"k", 1}}, "", false},
        {"json with charset stays bytes", "application/json; charset=utf-8", "{\"k\":1}", {},
         "{\"k\":1}", false},
        {"json array gives an empty object", "application/json", "[1,2]", {}, "", false},
        {"truncated json", "application/json", "{\"k\":", {}, "", true},
        {"empty json body", "application/json", "", {}, "", true},
        {"other type", "text/plain", QByteArray("a%d\0b", 5), {}, QByteArray("a%d\0b", 5), false},
        {"upper-case type stays bytes", "Application/JSON", "{}", {}, "{}", false},
        {"repeated key", "application/json", "{\"a\":{\"b\":1},\"a\":2}", {}, "", true},
    };
    for (const Case& c : cases) {
        mgtest::MessageLog log;
        const auto r = record("POST /b HTTP/1.1\r\nContent-Type: " + QByteArray(c.contentType) +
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
    const QByteArray bigHead = "GET / HTTP/1.1\r\nX: " +
                               QByteArray(int(HttpRequestParser_MG::kMaxHeadSize), 'a') + "\r\n\r\n";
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
        for (int piece : {1, 7, 1 << 30}) {
            const Parsed p = parse(c.request, piece);
            EXPECT_EQ(p.step, c.step) << c.name << " piece " << piece;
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
    ASSERT_EQ(parser.put(request.constData(), std::size_t(request.size()), &used),
              HttpRequestParser_MG::HeadDone);
    parser.readBodyToMemory(15);
    const QByteArray rest = request.mid(int(used));
    EXPECT_EQ(parser.put(rest.constData(), std::size_t(rest.size()), &used),
              HttpRequestParser_MG::Failed);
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
                parser.streamBody([&got](const char* d, std::size_t n) {
                    got.append(d, int(n));
                    return true;
                });
                step = HttpRequestParser_MG::NeedMore;
                continue;
            }
            if (step == HttpRequestParser_MG::NeedMore) {
                ASSERT_LT(offset, request.size()) << piece;
                buffer += request.mid(offset, piece);
                offset += piece;
            }
        }
        ASSERT_EQ(step, HttpRequestParser_MG::Done) << piece;
        EXPECT_EQ(got, body) << piece;
        EXPECT_EQ(buffer + request.mid(offset), QByteArray("NEXT")) << piece;
        EXPECT_TRUE(parser.message().body.isEmpty()) << piece;
    }
}

TEST(HttpRecord, AtMostThirtyHeadersAreKept)
{
    QByteArray headers;
    for (int i = 0; i < 40; ++i)
        headers += "H" + QByteArray::number(i) + ": v\r\n";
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
    const QString file = QStringLiteral("/somewhere/mongoose_cachefile_0a1b2c3d");
    const QByteArray description = HttpReactor_MG::cacheDescription(p.message, file);

    const QJsonObject object = QJsonDocument::fromJson(description).object();
    EXPECT_EQ(object.keys(), QStringList({"cache_file", "headers", "method", "query", "url"}));
    for (const QString& key : {QStringLiteral("cache_file"), QStringLiteral("method"), QStringLiteral("url")})
        EXPECT_TRUE(object.value(key).isString()) << key.toStdString();

    CTask_FormData_Mongoose r;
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

TEST(HttpRecord, JsonContentTypeTable)
{
    struct Case
    {
        QByteArray type;
        bool json;
    };
    const Case cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {"application/json;charset=utf-8", true},
        {" application/json ", true},
        {"", false},
        {"application/jsonp", false},
        {"application/json-patch+json", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"text/plain", false},
        {"text/plain; a=application/json", false},
        {"application", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpReactor_MG::isJsonContentType(c.type), c.json) << c.type.constData();
}
