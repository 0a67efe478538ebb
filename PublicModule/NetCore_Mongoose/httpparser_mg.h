#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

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

// Incremental parser of the requests of one connection: the head first, then,
// as its owner decides, the body into memory or piece by piece to a sink. The
// bytes after a request stay with the caller for the next one.
class HttpRequestParser_MG
{
public:
    enum Step {
        NeedMore,  // every given byte was taken; the request goes on
        HeadDone,  // the head is complete; message() holds all but the body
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

    // After HeadDone: the body goes into message().body, failing beyond `limit`
    // bytes (at once when the head announces more); an announced body takes
    // its length at its first byte, one without a length grows with what
    // comes; each growth passes `grow` when given,
    void readBodyToMemory(quint64 limit, GrowGate grow = nullptr);
    // or each decoded piece goes to `sink`, without a limit. A sink returning
    // false fails the request.
    void streamBody(std::function<bool(const char*, std::size_t)> sink);

    const HttpMessage_MG& message() const;
    // Memory taken by a body read into memory, until reset().
    std::size_t bodyBytesHeld() const;
    // The last put failed because the body's gate refused it more room.
    bool bodyRefused() const;
    // Why the last put failed.
    QString errorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
