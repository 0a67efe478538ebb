#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QtGlobal>

// The texts of a parsed head, as the engine reads them.
namespace httptext {
// A view's bytes: null for a view with no data (an absent text), empty for
// an empty one.
QByteArray bytesOf(std::string_view text);
// The same text, ASCII letters in either case.
bool equalsNoCase(std::string_view a, std::string_view b);
}  // namespace httptext

// One request as the engine's parser delivered it: what the server engine
// knew as `mg_http_message`. Texts are the raw bytes of the request.
struct HttpMessage_MG
{
    // Headers kept per message; later ones are not looked at.
    static constexpr int kMaxHeaders = 30;

    QByteArray method;
    QByteArray uri;    // the request target up to "?"
    QByteArray query;  // what follows the first "?", without it
    QList<QPair<QByteArray, QByteArray>> headers;  // in message order
    QByteArray body;   // in memory only; empty for streamed bodies
    bool hasContentLength = false;
    quint64 contentLength = 0;
    bool chunked = false;

    // The value of the first header of that name (case-insensitive), or null.
    QByteArray header(const QByteArray& name) const;
};

// The same request as the engine reads it: views of its texts, which live in
// the parser's storage (HttpRequestParser_MG::parsed), and its body. A text
// is copied only when a record needs it, and then once.
struct HttpHead_MG
{
    struct Field
    {
        std::string_view name;
        std::string_view value;
    };

    std::string_view method;
    std::string_view uri;    // the request target up to "?"
    std::string_view query;  // what follows the first "?", without it
    Field fields[HttpMessage_MG::kMaxHeaders];  // in message order
    int fieldCount = 0;
    QByteArray body;
    bool hasContentLength = false;
    quint64 contentLength = 0;
    bool chunked = false;

    // The value of the first field of that name (case-insensitive); a view
    // with no data when there is none, so an empty value is told apart.
    std::string_view header(std::string_view name) const;
    // Views of `message`'s texts, valid while it lives.
    static HttpHead_MG of(const HttpMessage_MG& message);
};

// What a record took from the fields of the last request on a connection,
// taken again while the fields stay byte for byte the same (a client
// polling a route sends the same ones each time).
struct HttpRecordMemo_MG
{
    QByteArray fields;  // each name and value after its length
    QMap<QString, QVariant> headers;
    bool hasUserAgent = false;
    QString userAgent;
    QString userId;
    QByteArray contentType;  // null when absent
    QString contentTypeText;
};

// A parsed request with the memo of its connection; a request waiting for a
// worker keeps it (and the texts its views show) alive.
struct HttpParsed_MG
{
    HttpHead_MG head;
    HttpRecordMemo_MG memo;
};

// Incremental parser of the requests of one connection: the head first, then,
// as its owner decides, the body into memory or piece by piece to a sink. The
// bytes after a request stay with the caller for the next one.
class HttpRequestParser_MG
{
public:
    enum Step {
        NeedMore,  // every given byte was taken; the request goes on
        HeadDone,  // the head is complete; head() holds all but the body
        Done,      // the request is complete
        Failed,    // malformed, or beyond a limit: the connection cannot go on
    };

    // Largest head accepted.
    static constexpr std::size_t kMaxHeadSize = 65536;

    HttpRequestParser_MG();
    ~HttpRequestParser_MG();
    HttpRequestParser_MG(const HttpRequestParser_MG&) = delete;
    HttpRequestParser_MG& operator=(const HttpRequestParser_MG&) = delete;

    // Ready for the head of the next request.
    void reset();

    // Parses from `data` and sets `*used` to the bytes taken. Stops after the
    // head (HeadDone) and after the request (Done); call again with the rest.
    Step put(const char* data, std::size_t size, std::size_t* used);

    // After HeadDone: whether body bytes follow the head.
    bool bodyFollows() const;
    // Asked before a body in memory takes more room: its capacity now and the
    // one it would take; false refuses (the request fails, bodyRefused()).
    using GrowGate = std::function<bool(std::size_t, std::size_t)>;

    // After HeadDone: the body goes into head().body, failing beyond `limit`
    // bytes (at once when the head announces more); an announced body takes
    // its length at its first byte, one without a length grows with what
    // comes; each growth passes `grow` when given,
    void readBodyToMemory(quint64 limit, GrowGate grow = nullptr);
    // or each decoded piece goes to `sink`, without a limit. A sink returning
    // false fails the request.
    void streamBody(std::function<bool(const char*, std::size_t)> sink);

    // After HeadDone: the head; after Done: the body too.
    const HttpHead_MG& head() const;
    // The same, held for another thread: the parser reads its next request
    // into other memory while this one is held.
    std::shared_ptr<HttpParsed_MG> parsed() const;
    // The request as a message of its own (made on the first call after each
    // request, from the views).
    const HttpMessage_MG& message() const;
    // Memory taken by a body read into memory, until reset().
    std::size_t bodyBytesHeld() const;
    // The last put failed because the body's gate refused it more room.
    bool bodyRefused() const;
    // The last put failed because the body in memory went beyond its limit.
    bool bodyTooLarge() const;
    // Why the last put failed.
    QString errorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
